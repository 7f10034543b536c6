// Real processes started from programs of the machine: the program search, the argument split,
// the environment block, waiting, exit codes and the process list.
#include <windows.h>
#include <tlhelp32.h>
#include <userenv.h>
#include <wtsapi32.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "internal/strings.h"
#include "machine.h"
#include "process.h"
#include "plat/test_ext.h"
#include "plat/test_kernel.h"
#include "process/cmdline.h"

namespace fs = std::filesystem;

namespace {

// Starts real child processes from programs installed on the test machine and checks what Windows
// callers would see: the search for the program, the argument split, the environment, tokens, exit
// codes and the process list. The installed child writes its arguments and environment to a file
// whose path it gets in EXT_CHILD_OUT. A typical test calls Start, waits with Finish and only then
// reads that file with Report, since before the child has ended the file may be missing or
// incomplete. Tests that pass their own environment block must put EXT_CHILD_OUT into it
// themselves.
struct ChildReport {
    std::vector<std::string> argv;
    std::map<std::string, std::string> env;
};

class ProcessTest : public plenaro_test::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        Install("Windows/System32/x.exe");
        out_ = Root() / "child-report.txt";
        // Set in the test process itself, so a child started without a block of its own inherits
        // it.
        ASSERT_TRUE(SetEnvironmentVariableW(u"EXT_CHILD_OUT", plat::FromUtf8(out_.string()).c_str()));
    }
    void TearDown() override {
        // A null value deletes the variable, so the path of this test's report doesn't reach
        // children started later by the same process.
        SetEnvironmentVariableW(u"EXT_CHILD_OUT", nullptr);
        MachineTest::TearDown();
    }
    void Install(const std::string& rel) {
        fs::create_directories(DriveC(rel).parent_path());
        // The same child program is copied under whatever path and name a test needs, so the
        // search can be tried with several locations while the report stays the same. An existing
        // copy is replaced, not an error.
        fs::copy_file(fs::path(PLENARO_BIN_DIR) / "ext_child", DriveC(rel), fs::copy_options::overwrite_existing);
    }
    // Starts the command line; false with the error when CreateProcessW fails.
    bool Start(const std::u16string& cmd, PROCESS_INFORMATION& pi, DWORD flags = 0, LPVOID env = nullptr,
               LPCWSTR app = nullptr) {
        // CreateProcessW may write into its command line, so it gets a private copy. An empty
        // command is passed as null, which leaves the application name as the only source of the
        // program.
        std::u16string line = cmd;
        STARTUPINFOW si{};
        si.cb = sizeof si;
        // Removes the report of an earlier run, so that a child that writes nothing gives an empty
        // report and not the previous one's data. A missing file is no error here.
        fs::remove(out_);
        return CreateProcessW(app, line.empty() ? nullptr : line.data(), nullptr, nullptr, FALSE, flags, env, nullptr,
                              &si, &pi);
    }
    // Runs to the end (bounded): the exit code.
    DWORD Finish(PROCESS_INFORMATION& pi) { return plenaro_test::FinishProcess(pi); }
    ChildReport Report() {
        ChildReport r;
        std::ifstream in(out_, std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("argv=", 0) == 0) r.argv.push_back(line.substr(5));
            if (line.rfind("env=", 0) == 0) {
                // The search starts at 4, behind "env=", and takes the first equals sign from
                // there. For env=A=B=C the name is A and the value B=C, so values may contain the
                // sign themselves.
                auto eq = line.find('=', 4);
                r.env[line.substr(4, eq - 4)] = line.substr(eq + 1);
            }
        }
        return r;
    }
    fs::path out_;
};

TEST_F(ProcessTest, StartsWaitsAndKeepsTheFullExitCode) {
    PROCESS_INFORMATION pi{};
    // The exit code is chosen to be too large for the 8 bits of an ordinary Unix exit status,
    // where 70000 would come back as 112. The name "x" has no extension and is found as x.exe, yet
    // argv[0] stays as it was typed.
    ASSERT_TRUE(Start(u"x --exit 70000", pi)) << GetLastError();
    EXPECT_NE(pi.hProcess, nullptr);
    EXPECT_NE(pi.hThread, nullptr);
    EXPECT_NE(pi.dwProcessId, 0u);
    EXPECT_EQ(GetProcessId(pi.hProcess), pi.dwProcessId);
    EXPECT_EQ(WaitForSingleObject(pi.hThread, 20000), WAIT_OBJECT_0) << "the main thread ends with the process";
    EXPECT_EQ(Finish(pi), 70000u);
    auto r = Report();
    EXPECT_EQ(r.argv, (std::vector<std::string>{"x", "--exit", "70000"}));
}

TEST_F(ProcessTest, StillActiveUntilTerminated) {
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(Start(u"x.exe --sleep 30000", pi)) << GetLastError();
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
    // The child sleeps for 30 seconds, so a wait of 50 ms has to time out. The code given to
    // TerminateProcess then becomes the exit code in place of STILL_ACTIVE.
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 50), static_cast<DWORD>(WAIT_TIMEOUT));
    ASSERT_TRUE(TerminateProcess(pi.hProcess, 9));
    EXPECT_EQ(Finish(pi), 9u);
}

TEST_F(ProcessTest, ProgramSearchAsWindowsDoes) {
    Install("Program Files/Office Tools/x.exe");
    Install("Windows/Tool Kit.exe");
    // An unquoted path with spaces is tried in growing pieces: C:\Program, then C:\Program
    // Files\Office, then C:\Program Files\Office Tools\x, each with .exe added. "Tool Kit" is
    // found the same way in the Windows folder. With an application name given, the command line
    // no longer picks the program, so "anything at all" can stand there. A missing file and a
    // missing folder or drive give different errors.
    struct Case {
        const char16_t* cmd;
        const char16_t* app;
        DWORD error;  // 0: starts
    } cases[] = {
        {u"X.EXE", nullptr, 0},
        {u"\"C:\\Program Files\\Office Tools\\x.exe\" --exit 3", nullptr, 0},
        {u"C:\\Program Files\\Office Tools\\x --exit 3", nullptr, 0},
        {u"Tool Kit --exit 3", nullptr, 0},
        {u"anything at all", u"C:\\Windows\\System32\\x.exe", 0},
        {u"x", u"C:\\Windows\\System32\\x", ERROR_FILE_NOT_FOUND},  // no extension added to an application name
        {u"nosuch.exe", nullptr, ERROR_FILE_NOT_FOUND},
        {u"C:\\Nowhere\\x.exe", nullptr, ERROR_PATH_NOT_FOUND},
        {u"D:\\x.exe", nullptr, ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(plat::ToUtf8(c.cmd));
        PROCESS_INFORMATION pi{};
        bool ok = Start(c.cmd, pi, 0, nullptr, c.app);
        if (c.error) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(GetLastError(), c.error);
            // A failed start must leave the zeroed structure alone, so no handle is there to be
            // closed by mistake.
            EXPECT_EQ(pi.hProcess, nullptr);
            continue;
        }
        ASSERT_TRUE(ok) << GetLastError();
        Finish(pi);
    }
}

TEST_F(ProcessTest, OnlyHostProgramsRunNeverThroughAShell) {
    auto marker = Root() / "shell-ran";
    fs::create_directories(DriveC("Windows/System32"));
    std::ofstream(DriveC("Windows/System32/script.exe")) << "#!/bin/sh\ntouch " << marker.string() << "\n";
    // The script gets execute permission, so its refusal must come from its format: the host
    // itself would run a file that starts with #!. If it did run, the marker file would appear.
    fs::permissions(DriveC("Windows/System32/script.exe"), fs::perms::owner_all);
    std::ofstream(DriveC("Windows/System32/text.exe")) << "MZ not really a program";
    fs::create_directories(DriveC("Windows/System32/folder.exe"));
    const std::u16string touch = u"touch " + plat::FromUtf8(marker.string());
    struct Case {
        std::u16string cmd;
        DWORD error;
    } cases[] = {
        {u"script.exe", ERROR_BAD_EXE_FORMAT},
        {u"text", ERROR_BAD_EXE_FORMAT},
        {u"folder.exe", ERROR_ACCESS_DENIED},
        {u"x.exe ; " + touch, 0},  // one program and its arguments, nothing more
        {u"x.exe $(" + touch + u")", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(plat::ToUtf8(c.cmd));
        PROCESS_INFORMATION pi{};
        bool ok = Start(c.cmd, pi);
        if (c.error) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(GetLastError(), c.error);
            continue;
        }
        ASSERT_TRUE(ok);
        Finish(pi);
        auto argv = Report().argv;
        // The arguments are split at spaces: "x.exe ; touch path" gives four and "x.exe $(touch
        // path)" gives three, hence at least 3. The last one is whatever follows the final space,
        // in the second case the path with its closing bracket.
        ASSERT_GE(argv.size(), 3u);
        EXPECT_EQ(argv[0], "x.exe");
        EXPECT_EQ(argv.back(), plat::ToUtf8(c.cmd.substr(c.cmd.rfind(u' ') + 1))) << "the rest are plain arguments";
    }
    EXPECT_FALSE(fs::exists(marker));
}

// Arguments quoted by python3's subprocess.list2cmdline (the C runtime's rules) come back as
// the same list in the child.
TEST_F(ProcessTest, ArgumentsSplitWithWindowsRules) {
    const std::vector<std::vector<std::string>> lists = {
        {"plain", "two words", ""},
        {"say \"hi\"", "back\\slash", "trail\\"},
        {"trail\\ space\\", "\\\\server\\share\\"},
        {"a\\\\\"b", "tab\there", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xE3\x83\x86\xE3\x82\xAD"},
    };
    std::string script = "import subprocess,sys\nsys.stdout.reconfigure(encoding='utf-8')\nfor a in [";
    for (auto& l : lists) {
        script += "[";
        for (auto& a : l) {
            script += "b'";
            // The bytes must be unsigned: as a signed char, 0xE6 would widen to a negative int and
            // print as ffffffe6. Written as hex codes, quotes and backslashes in the arguments
            // can't end or alter the Python literal.
            for (unsigned char ch : a) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02x", ch);
                script += hex;
            }
            script += "'.decode('utf-8'),";
        }
        script += "],";
    }
    script += "]:\n  print(subprocess.list2cmdline(a))\n";
    auto file = Root() / "quote.py";
    std::ofstream(file) << script;
    // One Python run quotes all the lists and prints one line for each, in the order of the lists,
    // so the loop below reads them in step and closes the pipe only after the last.
    FILE* p = popen(("python3 " + file.string()).c_str(), "r");
    ASSERT_NE(p, nullptr);
    for (auto& l : lists) {
        char line[1024] = {};
        ASSERT_NE(fgets(line, sizeof line, p), nullptr) << "python3 gave no command line";
        std::string quoted(line);
        // Cuts the line end that print added, as it isn't part of the quoted command line. If
        // nothing but line ends was read, the search returns npos, and adding 1 gives 0, which
        // empties the string.
        quoted.erase(quoted.find_last_not_of("\r\n") + 1);
        SCOPED_TRACE(quoted);
        PROCESS_INFORMATION pi{};
        ASSERT_TRUE(Start(u"x.exe " + plat::FromUtf8(quoted), pi)) << GetLastError();
        EXPECT_EQ(Finish(pi), 0u);
        std::vector<std::string> want = {"x.exe"};
        want.insert(want.end(), l.begin(), l.end());
        EXPECT_EQ(Report().argv, want);
    }
    pclose(p);

    // Cases the quoting above never writes.
    struct Case {
        const char16_t* cmd;
        std::vector<std::u16string> args;
    } cases[] = {
        {u"\"C:\\Program Files\\x.exe\"tail a", {u"C:\\Program Files\\x.exe", u"tail", u"a"}},
        {u"x \"a\"\"b\" c", {u"x", u"a\"b", u"c"}},
        {u"x a\"b c\"d", {u"x", u"ab cd"}},
        {u"x \\\\\\\"q", {u"x", u"\\\"q"}},
        {u"  x   \"unterminated arg", {u"x", u"unterminated arg"}},
        {u"C:\\dir\\x.exe\\ next", {u"C:\\dir\\x.exe\\", u"next"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(plat::ToUtf8(c.cmd));
        EXPECT_EQ(plat::proc::SplitCommandLine(c.cmd), c.args);
    }
}

TEST_F(ProcessTest, EnvironmentComesFromTheUnicodeBlock) {
    std::u16string block = u"GREETING=\u3053\u3093\u306B\u3061\u306F";
    // Each entry ends with one zero character and the block with one more, which is why two follow
    // the last entry. They are appended singly because a zero inside a literal would end the
    // string there.
    block += u'\0';
    block += u"EXT_CHILD_OUT=" + plat::FromUtf8(out_.string());
    block += u'\0';
    // A misleading value on purpose: the child must still be given the real root, or it would work
    // on another machine's files.
    block += u"PLATFORM_ROOT=C:\\elsewhere";
    block += u'\0';
    block += u'\0';
    PROCESS_INFORMATION pi{};
    // The Unicode flag tells CreateProcessW that the block is UTF-16; without it the block would
    // be read as ANSI text.
    ASSERT_TRUE(Start(u"x.exe", pi, CREATE_UNICODE_ENVIRONMENT | DETACHED_PROCESS | NORMAL_PRIORITY_CLASS, block.data()))
        << GetLastError();
    Finish(pi);
    auto r = Report();
    EXPECT_EQ(r.env["GREETING"], "\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF");
    EXPECT_EQ(fs::path(r.env["PLATFORM_ROOT"]), Root()) << "the child works on the same machine";
    EXPECT_EQ(r.env.count("PATH"), 0u) << "nothing of this process's environment but the machine";
}

TEST_F(ProcessTest, UserSessionLaunchAsTheSystemAccount) {
    PlatTestSetConsoleUser(u"Hanako");
    PlatTestSetRunAsSystem(TRUE);
    HANDLE user = nullptr;
    // The system account has to be switched on first, as only it may ask for a session user's
    // token. The token is then duplicated as a primary one, the kind a new process is started
    // with.
    ASSERT_TRUE(WTSQueryUserToken(WTSGetActiveConsoleSessionId(), &user)) << GetLastError();
    HANDLE primary = nullptr;
    ASSERT_TRUE(DuplicateTokenEx(user, MAXIMUM_ALLOWED, nullptr, SecurityIdentification, TokenPrimary, &primary));
    CloseHandle(user);
    LPVOID env = nullptr;
    ASSERT_TRUE(CreateEnvironmentBlock(&env, primary, FALSE));
    // The child needs to know where to write; add it to the user's block.
    std::u16string block;
    // Walks the block string by string: each is copied with its closing zero, and the step is its
    // length plus 1. The empty string at the end stops the loop and isn't copied, so another entry
    // can still be added before the block is closed.
    for (auto* p = static_cast<const char16_t*>(env); *p; p += plat::Wcslen(p) + 1) block += std::u16string(p) + u'\0';
    block += u"EXT_CHILD_OUT=" + plat::FromUtf8(out_.string()) + u'\0' + u'\0';
    ASSERT_TRUE(DestroyEnvironmentBlock(env));

    std::u16string cmd = u"x.exe --exit 5";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.lpDesktop = const_cast<LPWSTR>(u"Winsta0\\Default");
    PROCESS_INFORMATION pi{};
    // This launch doesn't go through Start, so the old report has to be removed here.
    fs::remove(out_);
    ASSERT_TRUE(CreateProcessAsUserW(primary, nullptr, cmd.data(), nullptr, nullptr, FALSE,
                                     DETACHED_PROCESS | CREATE_UNICODE_ENVIRONMENT, block.data(), nullptr, &si, &pi))
        << GetLastError();
    // The process runs as the console user.
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(pi.hProcess, TOKEN_QUERY, &token));
    BYTE info[256];
    DWORD len = 0;
    // The SID that TOKEN_USER points to lies in the same buffer, so info must stay in place until
    // the account has been looked up.
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, info, sizeof info, &len));
    WCHAR name[64], domain[64];
    DWORD cn = 64, cd = 64;
    SID_NAME_USE use;
    ASSERT_TRUE(LookupAccountSidW(nullptr, reinterpret_cast<TOKEN_USER*>(info)->User.Sid, name, &cn, domain, &cd, &use));
    EXPECT_EQ(std::u16string(name), u"Hanako");
    CloseHandle(token);
    EXPECT_EQ(Finish(pi), 5u);
    auto r = Report();
    EXPECT_EQ(r.env["USERNAME"], "Hanako");
    EXPECT_EQ(r.env["USERPROFILE"], "C:\\Users\\Hanako");
    CloseHandle(primary);
}

TEST_F(ProcessTest, StartingAsAnotherUserTakesTheSystemAccount) {
    PlatTestSetRunAsSystem(TRUE);
    PlatTestSetConsoleUser(u"Hanako");
    HANDLE user = nullptr;
    ASSERT_TRUE(WTSQueryUserToken(1, &user));
    // The token was fetched as the system account, and now the account is switched off. The token
    // itself is good, so the refusal comes from the caller's missing privilege.
    PlatTestSetRunAsSystem(FALSE);
    std::u16string cmd = u"x.exe";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    EXPECT_FALSE(CreateProcessAsUserW(user, nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRIVILEGE_NOT_HELD));
    HANDLE impersonation = nullptr;
    ASSERT_TRUE(DuplicateTokenEx(user, 0, nullptr, SecurityImpersonation, TokenImpersonation, &impersonation));
    // With the privilege back, the only thing wrong is the kind of token: an impersonation token
    // can't start a process. Left switched off, this call could fail for the privilege and never
    // show the second error.
    PlatTestSetRunAsSystem(TRUE);
    EXPECT_FALSE(CreateProcessAsUserW(impersonation, nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                      &si, &pi));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_TOKEN_TYPE));
    CloseHandle(impersonation);
    CloseHandle(user);
}

TEST_F(ProcessTest, ProcessListShowsRunningChildrenAndSeededEntries) {
    DWORD shell = PlatTestAddProcessEntry(u"explorer.exe", u"Hanako");
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(Start(u"x.exe --sleep 30000", pi));
    auto list = [] {
        std::map<std::u16string, DWORD> found;
        HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        EXPECT_NE(snap, INVALID_HANDLE_VALUE);
        PROCESSENTRY32W e{};
        // Process32FirstW needs the structure's size in advance and fails without it.
        e.dwSize = sizeof e;
        for (BOOL more = Process32FirstW(snap, &e); more; more = Process32NextW(snap, &e)) found[e.szExeFile] = e.th32ProcessID;
        // The end of the list is reported as an error code too, which tells it apart from a real
        // failure. It is read before CloseHandle, which could change it.
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
        CloseHandle(snap);
        return found;
    };
    auto before = list();
    EXPECT_EQ(before[u"explorer.exe"], shell);
    // The map is keyed by program name, so of two processes with the same name only the later one
    // would stay. The test therefore runs a single x.exe.
    EXPECT_EQ(before[u"x.exe"], pi.dwProcessId);
    EXPECT_EQ(before.count(plat::FromUtf8("platform_test_ext_process")), 1u) << "this process is listed too";

    // The shell's token is its user's.
    HANDLE h = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, shell);
    ASSERT_NE(h, nullptr);
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(h, TOKEN_QUERY | TOKEN_DUPLICATE, &token));
    BYTE info[256];
    DWORD len;
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, info, sizeof info, &len));
    WCHAR name[64], domain[64];
    DWORD cn = 64, cd = 64;
    SID_NAME_USE use;
    ASSERT_TRUE(LookupAccountSidW(nullptr, reinterpret_cast<TOKEN_USER*>(info)->User.Sid, name, &cn, domain, &cd, &use));
    EXPECT_EQ(std::u16string(name), u"Hanako");
    CloseHandle(token);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(h, &code));
    // The entry added by the test counts as a running process: it can be opened, has a token for
    // its user and reports no exit code yet.
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
    CloseHandle(h);
    EXPECT_EQ(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, 0x7ffffff0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    TerminateProcess(pi.hProcess, 1);
    Finish(pi);
    // Each call of list takes a new snapshot, so this one is made after Finish has seen the child
    // end. The lookup uses count because indexing would add the missing name.
    EXPECT_EQ(list().count(u"x.exe"), 0u) << "an ended process leaves the list";
}

TEST_F(ProcessTest, UnsupportedRequestsFail) {
    PROCESS_INFORMATION pi{};
    // A suspended start is refused outright; were the flag ignored, the child would run before the
    // caller had resumed it.
    EXPECT_FALSE(Start(u"x.exe", pi, CREATE_SUSPENDED));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    std::u16string cmd = u"x.exe";
    // Calls the API directly because Start passes no working folder. The program exists here and
    // only the folder is missing, which has its own error, distinct from the one for a program's
    // missing path.
    EXPECT_FALSE(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, u"C:\\Missing", &si, &pi));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
}

}  // namespace
