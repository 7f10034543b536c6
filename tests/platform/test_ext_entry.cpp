// The program entry: programs built on it started through CreateProcessW and from a host shell.
// What reaches the program (command line, text after the program name, __argc/__argv/__wargv,
// current directory) and what reaches the parent (the full 32-bit exit code).
#include <windows.h>
#include <shellapi.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "host.h"
#include "internal/strings.h"
#include "machine.h"
#include "process.h"
#include "plat/test_ext.h"
#include "plat/testing.h"
#include "process/cmdline.h"

namespace fs = std::filesystem;

namespace {

// Starts small installed programs with known command lines and compares what they report about
// themselves with what was asked for. SetUp copies the programs onto the machine's C: drive and
// puts the report path in the environment, Run starts one and returns its exit code, and Report
// parses the key=value lines it left into this struct. Text travels as hex, four digits per UTF-16
// unit or two per byte, so odd characters survive. Report must follow the Run it describes,
// because Run deletes the previous file. The last tests start no child and call the command line
// functions in this process.
struct EntryReport {
    std::u16string cmdw, args16;
    std::string cmda, args8;
    std::vector<std::u16string> wargv;
    std::vector<std::string> argv;
    std::u16string cwd;
    std::string pid, handed;
};

// Four hex digits make one UTF-16 unit, so "00410042" becomes "AB". A tail shorter than four
// digits is dropped, and std::stoul throws on a group that does not begin like a number.
std::u16string Units(const std::string& hex) {
    std::u16string s;
    for (size_t i = 0; i + 4 <= hex.size(); i += 4) s += static_cast<char16_t>(std::stoul(hex.substr(i, 4), nullptr, 16));
    return s;
}

// The byte form of the same encoding: "955C" becomes the two bytes 0x95 0x5C.
std::string Bytes(const std::string& hex) {
    std::string s;
    for (size_t i = 0; i + 2 <= hex.size(); i += 2) s += static_cast<char>(std::stoul(hex.substr(i, 2), nullptr, 16));
    return s;
}

// Expected ANSI text comes from the process's own code page rather than from fixed bytes. The
// length is passed, so no terminator is counted. An empty input or a result over 4096 bytes makes
// the conversion return 0, which gives an empty string.
std::string Ansi(const std::u16string& s) {
    char buf[4096];
    int n = WideCharToMultiByte(CP_ACP, 0, s.data(), static_cast<int>(s.size()), buf, sizeof buf, nullptr, nullptr);
    return std::string(buf, n > 0 ? n : 0);
}

class EntryTest : public plenaro_test::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        out_ = Root() / "entry-report.txt";
        // Children inherit this process's environment, which is how they learn where to write the
        // report.
        ASSERT_TRUE(SetEnvironmentVariableW(u"EXT_CHILD_OUT", plat::FromUtf8(out_.string()).c_str()));
        Install("entry_child_w", "Program Files/Office Tools/wide.exe");
        Install("entry_child_a", "Program Files/Office Tools/ansi.exe");
    }
    void TearDown() override {
        // A null value deletes the variable; without this, later tests in the same process would
        // hand the old path and exit code to their children.
        SetEnvironmentVariableW(u"EXT_CHILD_OUT", nullptr);
        SetEnvironmentVariableW(u"ENTRY_EXIT", nullptr);
        MachineTest::TearDown();
    }
    // The installed path contains blanks on purpose, so a caller that gives the full path has to
    // quote it.
    void Install(const std::string& built, const std::string& rel) {
        fs::create_directories(DriveC(rel).parent_path());
        fs::copy_file(plenaro_test::BinDir() / built, DriveC(rel), fs::copy_options::overwrite_existing);
    }
    // Runs the command line to its end: the exit code GetExitCodeProcess gives.
    DWORD Run(const std::u16string& cmd, DWORD exitCode = 0, LPCWSTR dir = nullptr) {
        // The wanted exit code is passed as unsigned decimal text, so 0xFFFFFFFF goes out as
        // "4294967295".
        SetEnvironmentVariableW(u"ENTRY_EXIT", plat::FromUtf8(std::to_string(exitCode)).c_str());
        // With the old report gone, a child that writes nothing shows up as empty fields instead
        // of the previous run's values. Removing a file that does not exist is no error.
        fs::remove(out_);
        return plenaro_test::RunProcess(cmd, dir);
    }
    EntryReport Report() {
        EntryReport r;
        // If the file is missing the stream fails to open, the loop below does not run, and the
        // caller gets an empty report.
        std::ifstream in(out_, std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
            // The split is at the first '='. A line without one ends up whole in both key and
            // value, since npos + 1 wraps to 0.
            auto eq = line.find('=');
            std::string k = line.substr(0, eq), v = line.substr(eq + 1);
            if (k == "cmdw") r.cmdw = Units(v);
            if (k == "cmda") r.cmda = Bytes(v);
            // The key does not say which width the child used, so the value is decoded both ways
            // and the test reads the field that fits the program it started.
            if (k == "args") r.args16 = Units(v), r.args8 = Bytes(v);
            // Repeated lines append in file order. An empty argument still has its line, so it
            // keeps its place in the list.
            if (k == "wargv") r.wargv.push_back(Units(v));
            if (k == "argv") r.argv.push_back(Bytes(v));
            if (k == "cwd") r.cwd = Units(v);
            if (k == "pid") r.pid = v;
            if (k == "handed") r.handed = v;
        }
        return r;
    }
    fs::path out_;
};

TEST_F(EntryTest, FullExitCodeReachesTheParent) {
    for (const char16_t* program : {u"wide", u"ansi"}) {
        // 256 and 0x2000000 have a zero low byte and would look like success if the code were cut
        // to 8 bits; the last two values cover the sign bit.
        for (DWORD code : {0u, 1u, 255u, 256u, 0x2000000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
            SCOPED_TRACE(testing::Message() << plat::ToUtf8(program) << " " << code);
            EXPECT_EQ(Run(std::u16string(u"\"C:\\Program Files\\Office Tools\\") + program + u".exe\" x", code), code);
            EXPECT_TRUE(fs::is_empty(Root() / "process")) << "the parent that read the exit file removes it";
        }
    }
}

TEST_F(EntryTest, CommandLineArrivesExactly) {
    const std::u16string prog = u"\"C:\\Program Files\\Office Tools\\wide.exe\"";
    // One row holds three views of a command line. White space before the first argument is
    // dropped from args, while inner and trailing white space stays: " \t  a   b\t" gives "a
    // b\t". In the split, three backslashes and a quote give one backslash and a literal quote,
    // two backslashes before a closing quote give one, and a doubled quote inside quotes gives one
    // quote.
    struct Case {
        std::u16string rest;  // after the program name as the parent wrote it
        std::u16string args;  // lpCmdLine
        std::vector<std::u16string> argv;
    } cases[] = {
        {u"", u"", {}},
        {u"   ", u"", {}},
        {u" --ip4 192.168.0.10", u"--ip4 192.168.0.10", {u"--ip4", u"192.168.0.10"}},
        {u" \t  a   b\t", u"a   b\t", {u"a", u"b"}},
        {u" \"two words\" \"\" x", u"\"two words\" \"\" x", {u"two words", u"", u"x"}},
        {u" a\\\\\\\"b \"c\\\\\" d\\e", u"a\\\\\\\"b \"c\\\\\" d\\e", {u"a\\\"b", u"c\\", u"d\\e"}},
        {u" \"say \"\"hi\"\"\"", u"\"say \"\"hi\"\"\"", {u"say \"hi\""}},
        {u" --name \u8868\u793a\" x\"", u"--name \u8868\u793a\" x\"", {u"--name", u"\u8868\u793a x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(plat::ToUtf8(c.rest));
        ASSERT_EQ(Run(prog + c.rest), 0u);
        EntryReport r = Report();
        EXPECT_EQ(r.cmdw, prog + c.rest);
        EXPECT_EQ(r.cmda, Ansi(prog + c.rest));
        EXPECT_EQ(r.args16, c.args);
        // The expected first argument is the program path without the quotes that the command line
        // carries.
        std::vector<std::u16string> argv = {u"C:\\Program Files\\Office Tools\\wide.exe"};
        argv.insert(argv.end(), c.argv.begin(), c.argv.end());
        EXPECT_EQ(r.wargv, argv);
        std::vector<std::string> ansi;
        for (auto& a : argv) ansi.push_back(Ansi(a));
        EXPECT_EQ(r.argv, ansi) << "each argument converted after the wide split";
        EXPECT_EQ(r.handed, "0") << "the hand-over variable is not in the program's environment";
    }
}

TEST_F(EntryTest, AnsiEntryGetsTheTextAfterTheProgramName) {
    // U+8868 is 0x95 0x5C in the ANSI code page: its trail byte is no backslash before the quote.
    const std::u16string cmd = u"ansi.exe  --device \"\u8868\" -r 1.0";
    // The first eight units are "ansi.exe". The closing quote goes in after them, and the
    // remainder keeps its two leading blanks, which the expected text below no longer has.
    ASSERT_EQ(Run(u"\"C:\\Program Files\\Office Tools\\" + cmd.substr(0, 8) + u"\"" + cmd.substr(8)), 0u);
    EntryReport r = Report();
    EXPECT_EQ(r.args8, Ansi(u"--device \"\u8868\" -r 1.0"));
    // Program, --device, the quoted character, -r and 1.0 make five. Splitting the ANSI bytes
    // instead would take 0x5C as an escape for the closing quote and run the last arguments
    // together.
    ASSERT_EQ(r.argv.size(), 5u);
    EXPECT_EQ(r.argv[2], "\x95\x5C");
    EXPECT_EQ(r.argv[4], "1.0");
}

TEST_F(EntryTest, ProgramNameAndFolderAsStarted) {
    fs::create_directories(DriveC("Work"));
    // Windows looks for a bare program name in the parent's current directory.
    ASSERT_TRUE(SetCurrentDirectoryW(u"C:\\Program Files\\Office Tools"));
    // No directory is passed here, so the child takes over the current directory set above.
    ASSERT_EQ(Run(u"wide.exe a"), 0u);
    EntryReport r = Report();
    ASSERT_FALSE(r.wargv.empty());
    EXPECT_EQ(r.wargv[0], u"wide.exe") << "argv[0] as typed";
    EXPECT_EQ(r.cwd, u"C:\\Program Files\\Office Tools");

    // The directory argument now differs from the parent's current directory, which shows that the
    // child's folder comes from the argument. The program needs its full path because it is not in
    // C:\Work.
    ASSERT_EQ(Run(u"\"C:\\Program Files\\Office Tools\\wide.exe\"", 0, u"C:\\Work"), 0u);
    r = Report();
    EXPECT_EQ(r.cwd, u"C:\\Work");
    EXPECT_EQ(r.args16, u"");
}

TEST_F(EntryTest, FromAHostShellArgumentsAreQuotedByWindowsRules) {
    fs::path program = DriveC("Program Files/Office Tools/wide.exe");
    std::vector<std::string> args = {"plain", "two words", "", "quo\"te", "back\\\\", "tab\there", "\\\"", "\xE8\xA1\xA8"};
    // Assignments in front of a shell command apply to that command alone. A command line variable
    // is preset as well, yet the checks below expect the line built from the shell's own
    // arguments.
    std::string shell = "PLATFORM_ROOT='" + Root().string() + "' EXT_CHILD_OUT='" + out_.string() +
                        "' ENTRY_EXIT=4294967295 PLATFORM_COMMAND_LINE=1:0041 '" + program.string() + "'";
    for (auto& a : args) {
        // Inside single quotes the shell changes nothing, so quotes and backslashes pass through
        // unaltered and an empty argument becomes ''. A single quote itself would have to close
        // the text, be escaped, and open it again.
        std::string q = "'";
        for (char c : a) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        shell += " " + q + "'";
    }
    std::string ignored;
    EXPECT_EQ(plenaro_test::RunCommand(shell, &ignored), 255) << "the host keeps the low byte";
    EntryReport r = Report();
    ASSERT_EQ(r.wargv.size(), args.size() + 1);
    EXPECT_EQ(r.wargv[0], u"C:\\Program Files\\Office Tools\\wide.exe") << "the host path in its Windows form";
    for (size_t i = 0; i < args.size(); ++i) EXPECT_EQ(r.wargv[i + 1], plat::FromUtf8(args[i])) << i;
    // Splitting the rebuilt line must give back the same arguments, whichever way they were
    // quoted. The prefix check after it pins the style: plain words stay bare, while blanks and
    // empty arguments get quotes.
    EXPECT_EQ(plat::proc::SplitCommandLine(r.cmdw), r.wargv);
    const std::u16string head = u"\"C:\\Program Files\\Office Tools\\wide.exe\" plain \"two words\" \"\" ";
    EXPECT_EQ(r.cmdw.substr(0, head.size()), head);
    // A shell finds the full code by the child's pid.
    std::ifstream exitFile(Root() / "process" / (r.pid + ".exit"));
    // The parent here is a shell, so the exit file is still there, unlike in the first test. It
    // holds the code in decimal, where the shell saw 4294967295 mod 256 = 255.
    std::string text;
    exitFile >> text;
    EXPECT_EQ(text, "4294967295");
}

TEST_F(EntryTest, CommandLineToArgvWSplitsByWindowsRules) {
    // The first argument has its own rule: leading white space ends it at once, so "  a b" gives
    // an empty name and then a and b. Later on, two backslashes before a quote give one backslash
    // and the quote opens a quoted part, so a\\"b c" becomes a\b c. Trailing white space adds no
    // argument.
    struct Case {
        std::u16string cmd;
        std::vector<std::u16string> args;
    } cases[] = {
        {u"x.exe", {u"x.exe"}},
        {u"\"C:\\a b\\x.exe\" \"c d\" e", {u"C:\\a b\\x.exe", u"c d", u"e"}},
        {u"C:\\x\\y.exe a\\\\\"b c\"", {u"C:\\x\\y.exe", u"a\\b c"}},
        {u"p a\\\\\\\"b", {u"p", u"a\\\"b"}},
        {u"p a\\b\\ \"\"", {u"p", u"a\\b\\", u""}},
        {u"p --ip4 192.168.0.10 -nhost", {u"p", u"--ip4", u"192.168.0.10", u"-nhost"}},
        {u"  a b", {u"", u"a", u"b"}},
        {u"\t\"a b\"", {u"", u"a b"}},
        {u"a b \t ", {u"a", u"b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(plat::ToUtf8(c.cmd));
        // Starting at -1 exposes a call that leaves the count unset.
        int n = -1;
        LPWSTR* argv = CommandLineToArgvW(c.cmd.c_str(), &n);
        ASSERT_NE(argv, nullptr);
        // This has to stop the test on a mismatch, because the loop below indexes the expected
        // list with n.
        ASSERT_EQ(n, static_cast<int>(c.args.size()));
        for (int i = 0; i < n; ++i) EXPECT_EQ(std::u16string(argv[i]), c.args[i]);
        EXPECT_EQ(argv[n], nullptr);
        // The strings lie in the same block as the pointer array, so they must be compared before
        // this call. LocalFree returns null on success.
        EXPECT_EQ(LocalFree(argv), nullptr) << "one block from LocalAlloc";
    }
    int n = 0;
    LPWSTR* self = CommandLineToArgvW(u"", &n);
    ASSERT_NE(self, nullptr);
    ASSERT_EQ(n, 1);
    WCHAR module[MAX_PATH];
    GetModuleFileNameW(nullptr, module, MAX_PATH);
    EXPECT_EQ(std::u16string(self[0]), module) << "an empty text gives the program's own path";
    LocalFree(self);
    // Clearing the error first ensures that the code read below was set by the failing call.
    SetLastError(0);
    EXPECT_EQ(CommandLineToArgvW(u"x", nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(EntryTest, TestsSetTheCommandLineOfAProgramCalledInProcess) {
    PlatTestSetCommandLine(u"\"C:\\Program Files\\Vandrel.exe\" --ip4 10.1.2.3");
    EXPECT_EQ(std::u16string(GetCommandLineW()), u"\"C:\\Program Files\\Vandrel.exe\" --ip4 10.1.2.3");
    EXPECT_EQ(std::string(GetCommandLineA()), "\"C:\\Program Files\\Vandrel.exe\" --ip4 10.1.2.3");
    // The quoted path counts as one argument, so path, option and address make three. The index
    // checks below depend on this count.
    ASSERT_EQ(__argc, 3);
    EXPECT_EQ(std::u16string(__wargv[0]), u"C:\\Program Files\\Vandrel.exe");
    EXPECT_EQ(std::string(__argv[2]), "10.1.2.3");
    EXPECT_EQ(__wargv[3], nullptr);
    PlatTestSetCommandLine(nullptr);
    EXPECT_NE(std::u16string(GetCommandLineW()).find(u"test_ext_entry"), std::u16string::npos)
        << "back to the host arguments";
    // This override is left in place on purpose, so that the reset on the next line is what has to
    // remove it.
    PlatTestSetCommandLine(u"x.exe --left-over");
    PlatTestReset(Root().c_str());
    EXPECT_EQ(std::u16string(GetCommandLineW()).find(u"--left-over"), std::u16string::npos)
        << "a test's command line does not outlive its machine";
}

}  // namespace
