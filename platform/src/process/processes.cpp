// Process launch and the process list. A program is a file of the simulated machine, found as
// Windows finds it and run directly as a host process; no shell is ever involved.
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "internal/paths.h"
#include "internal/strings.h"
#include "plat/test_ext.h"
#include "plat/testing.h"
#include "process/cmdline.h"
#include "process/entry.h"
#include "process/host.h"
#include "process/objects.h"

namespace fs = std::filesystem;

namespace plat::proc {
namespace {

// Guards both lists and the id counter. CreateToolhelp32Snapshot takes a ProcState's own mutex
// while holding this one, so code that holds a ProcState mutex must not take g_lock.
std::mutex g_lock;
std::vector<std::shared_ptr<ProcState>> g_started;  // processes the layer started
std::vector<std::shared_ptr<ProcState>> g_seeded;   // entries tests added
// Linux process ids go no higher than 4194304, so seeded ids, counting from 268435456, cannot meet
// the id of a started child.
DWORD g_nextSeededId = 0x10000000;

// Children still running are not killed. Their Reap threads and open handles hold their own
// references, so a ProcState outlives its removal from the lists.
void ResetHook() {
    std::lock_guard<std::mutex> guard(g_lock);
    g_started.clear();
    g_seeded.clear();
    g_nextSeededId = 0x10000000;
}
[[maybe_unused]] const bool g_registered = (PlatRegisterResetHook(ResetHook), true);

// The state of this process, built on first use and kept across resets. It is never marked done,
// and its identity is left unset, so OpenProcessToken asks ProcessIdentity instead.
std::shared_ptr<ProcState> Self() {
    static std::shared_ptr<ProcState> self = [] {
        auto st = std::make_shared<ProcState>();
        st->self = true;
        st->pid = HostPid();
        st->id = static_cast<DWORD>(st->pid);
        st->exeName = FromUtf8(HostExeBaseName());
        return st;
    }();
    return self;
}

bool Fail(DWORD err) {
    SetLastError(err);
    return false;
}

// Shared by process and thread handles. The predicate is checked before blocking, so a process
// that has already ended returns at once and a wait of 0 ms is a plain poll. Nothing is consumed:
// done stays true, so later waits succeed too.
DWORD WaitState(ProcState& st, DWORD ms) {
    std::unique_lock<std::mutex> lock(st.m);
    if (ms == INFINITE) {
        st.cv.wait(lock, [&] { return st.done; });
        return WAIT_OBJECT_0;
    }
    return st.cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return st.done; }) ? WAIT_OBJECT_0
                                                                                          : WAIT_TIMEOUT;
}

// A host exit status as the Windows exit code it stands for.
DWORD ExitCodeOf(bool signaled, int code) {
    if (!signaled) return static_cast<DWORD>(code < 0 ? 1 : code);
    switch (code) {
        case 11: case 7: return 0xC0000005;  // access violation
        case 8: return 0xC0000094;           // division by zero
        case 6: return 3;                    // abort()
        default: return 1;
    }
}

// Runs on a detached thread of its own for each started child and turns the end of the host
// process into done and an exit code. pid and exitFile are read without the lock, because Launch
// sets them before it starts the thread.
void Reap(std::shared_ptr<ProcState> st) {
    bool signaled = false;
    int code = 0;
    HostWaitChild(st->pid, signaled, code);
    DWORD exitCode = ExitCodeOf(signaled, code);
    // The child leaves its full 32-bit code beside the low byte the host keeps.
    std::error_code ec;
    if (!signaled && fs::exists(st->exitFile, ec)) {
        std::ifstream in(st->exitFile);
        unsigned long long full = 0;
        // The host keeps just 8 bits, so the file is believed only if its low byte matches. For
        // ExitProcess(1000) the host status is 1000 & 0xff = 232 and the file says 1000, whose low
        // byte is also 232, so 1000 is reported. If the two disagree, the host status stands.
        if (in >> full && (full & 0xff) == static_cast<unsigned>(code)) exitCode = static_cast<DWORD>(full);
        in.close();
        fs::remove(st->exitFile, ec);
    }
    std::lock_guard<std::mutex> lock(st->m);
    // After TerminateProcess the caller's exit code is already stored and must not be replaced by
    // the one derived from SIGKILL.
    if (!st->terminated) st->exitCode = exitCode;
    st->done = true;
    st->cv.notify_all();
}

// Each side works out this path alone: the ending process from its own pid, the parent from the
// pid that HostSpawn returned. They meet only under the same machine root, which ChildEnvironment
// passes on in PLATFORM_ROOT.
fs::path ExitFile(DWORD pid) { return MachineRoot() / "process" / (std::to_string(pid) + ".exit"); }

// A dot counts only after the last separator: C:\v1.2\tool has no extension, C:\v1.2\tool.exe has
// one.
bool HasExtension(const std::u16string& path) {
    size_t slash = path.find_last_of(u"\\/");
    size_t dot = path.rfind(u'.');
    return dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash);
}

bool HasFolder(const std::u16string& path) { return path.find_first_of(u"\\/:") != std::u16string::npos; }

std::u16string Join(const std::u16string& folder, const std::u16string& name) {
    if (folder.empty()) return name;
    return folder.back() == u'\\' ? folder + name : folder + u"\\" + name;
}

std::u16string CurrentDir() {
    WCHAR buf[MAX_PATH * 4];
    DWORD n = GetCurrentDirectoryW(MAX_PATH * 4, buf);
    return n && n < MAX_PATH * 4 ? std::u16string(buf, n) : u"C:\\Windows\\System32";
}

// The folders Windows searches for a program named without a folder.
std::vector<std::u16string> SearchFolders() {
    std::vector<std::u16string> dirs;
    std::u16string exe = WinPath(fs::path(HostExePath()));
    if (auto slash = exe.rfind(u'\\'); slash != std::u16string::npos) dirs.push_back(exe.substr(0, slash));
    dirs.push_back(CurrentDir());
    dirs.push_back(u"C:\\Windows\\System32");
    dirs.push_back(u"C:\\Windows\\System");
    dirs.push_back(u"C:\\Windows");
    WCHAR path[8192];
    DWORD n = GetEnvironmentVariableW(u"PATH", path, 8192);
    if (n && n < 8192) {
        std::u16string all(path, n);
        size_t start = 0;
        while (start <= all.size()) {
            // For C:\Tools;/usr/bin;\\srv\bin the loop keeps C:\Tools and \\srv\bin. Empty pieces
            // fall out by the length test.
            size_t semi = all.find(u';', start);
            std::u16string d = all.substr(start, semi == std::u16string::npos ? std::u16string::npos : semi - start);
            // Only Windows folders; the host's own search path means nothing inside the machine.
            if (d.size() >= 2 && (d[1] == u':' || (d[0] == u'\\' && d[1] == u'\\'))) dirs.push_back(d);
            if (semi == std::u16string::npos) break;
            start = semi + 1;
        }
    }
    return dirs;
}

// 0 and the program's Windows and host paths, or the Windows error.
DWORD FindProgram(const std::u16string& name, bool appendExe, bool search, std::u16string& winPath,
                  std::string& hostPath) {
    std::u16string file = name;
    if (appendExe && !HasExtension(file)) file += u".exe";
    std::vector<std::u16string> candidates;
    if (HasFolder(file) || !search) {
        candidates.push_back(file);
    } else {
        for (auto& d : SearchFolders()) candidates.push_back(Join(d, file));
    }
    // A lone candidate gets its precise error, path or file not found; when several folders were
    // searched, no single folder's failure says more than file not found.
    DWORD err = ERROR_FILE_NOT_FOUND;
    for (auto& c : candidates) {
        fs::path host = HostPath(c);
        if (host.empty()) {
            if (candidates.size() == 1) err = ERROR_PATH_NOT_FOUND;
            continue;
        }
        switch (HostProgramKind(host.string())) {
            case FileKind::Missing:
                if (candidates.size() == 1) err = MissingError(host);
                continue;
            // A folder or a non-program of the right name ends the search at once, so later
            // folders are not tried.
            case FileKind::NotFile: return ERROR_ACCESS_DENIED;
            case FileKind::NotExecutable: return ERROR_BAD_EXE_FORMAT;
            case FileKind::Executable:
                winPath = c;
                hostPath = host.string();
                return 0;
        }
    }
    return err;
}

// The program of a command line without an application name: a quoted first token, or for an
// unquoted one each longer run up to a blank, as Windows tries them.
DWORD ResolveFromCommandLine(const std::u16string& cmd, std::u16string& winPath, std::string& hostPath) {
    size_t i = 0;
    while (i < cmd.size() && (cmd[i] == u' ' || cmd[i] == u'\t')) ++i;
    if (i < cmd.size() && cmd[i] == u'"') {
        size_t end = cmd.find(u'"', i + 1);
        std::u16string token = cmd.substr(i + 1, end == std::u16string::npos ? std::u16string::npos : end - i - 1);
        if (token.empty()) return ERROR_FILE_NOT_FOUND;
        return FindProgram(token, true, true, winPath, hostPath);
    }
    DWORD first = ERROR_FILE_NOT_FOUND;
    bool tried = false;
    // Each blank, and the end of the text, closes a longer candidate. C:\Program Files\App\run.exe
    // -x first tries C:\Program.exe; if that is missing, the next blank gives C:\Program
    // Files\App\run.exe, and if that can run, -x is never looked at. A line of blanks breaks out
    // here with file not found.
    for (size_t j = i; j <= cmd.size(); ++j) {
        if (j < cmd.size() && cmd[j] != u' ' && cmd[j] != u'\t') continue;
        if (j == i) break;
        std::u16string token = cmd.substr(i, j - i);
        DWORD err = FindProgram(token, true, true, winPath, hostPath);
        if (err == 0) return 0;
        if (!tried) first = err, tried = true;
        if (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND) return err;
    }
    return first;
}

std::vector<std::string> BlockEntries(LPVOID env, bool unicode) {
    std::vector<std::string> out;
    if (unicode) {
        for (auto* p = static_cast<const char16_t*>(env); *p; p += Wcslen(p) + 1) out.push_back(ToUtf8(p));
    } else {
        for (auto* p = static_cast<const char*>(env); *p; p += std::strlen(p) + 1) {
            // ANSI texts through the system code page.
            int n = MultiByteToWideChar(CP_ACP, 0, p, -1, nullptr, 0);
            std::u16string w(n > 0 ? n : 0, u'\0');
            if (n > 0) MultiByteToWideChar(CP_ACP, 0, p, -1, w.data(), n);
            // A source length of -1 makes the count include the terminator, which must not end up
            // inside the entry.
            if (!w.empty() && w.back() == 0) w.pop_back();
            out.push_back(ToUtf8(w));
        }
    }
    return out;
}

// The child's host environment: the Windows block (or this process's environment) plus what a
// program of the layer needs to find the same machine.
std::vector<std::string> ChildEnvironment(LPVOID env, bool unicode) {
    std::vector<std::string> entries;
    if (env) {
        entries = BlockEntries(env, unicode);
    } else if (LPWSTR cur = GetEnvironmentStringsW()) {
        for (LPWSTR p = cur; *p; p += Wcslen(p) + 1) entries.push_back(ToUtf8(p));
        FreeEnvironmentStringsW(cur);
    }
    // Inherited copies of the two layer variables must go, because fresh values are added below
    // and in Launch, and with a name present twice the stale value could win. Entries starting
    // with = are the per-drive folders.
    std::erase_if(entries, [](const std::string& e) {
        return e.empty() || e[0] == '=' || e.rfind("PLATFORM_ROOT=", 0) == 0 ||
               e.rfind(std::string(kCommandLineVariable) + "=", 0) == 0;
    });
    entries.push_back("PLATFORM_ROOT=" + MachineRoot().string());
    for (auto& host : HostEnviron()) {
        // Loader and sanitizer settings are taken from the host environment, so that a child finds
        // the same libraries as its parent. A value already in the block takes precedence.
        for (const char* keep : {"LD_LIBRARY_PATH=", "ASAN_OPTIONS=", "UBSAN_OPTIONS=", "LSAN_OPTIONS="}) {
            if (host.rfind(keep, 0) != 0) continue;
            std::string name(keep);
            bool present = false;
            for (auto& e : entries) present = present || e.rfind(name, 0) == 0;
            if (!present) entries.push_back(host);
        }
    }
    return entries;
}

DWORD SpawnError(int e) {
    switch (e) {
        case ENOENT: return ERROR_FILE_NOT_FOUND;
        case ENOTDIR: return ERROR_PATH_NOT_FOUND;
        case EACCES: case EPERM: return ERROR_ACCESS_DENIED;
        case ENOEXEC: return ERROR_BAD_EXE_FORMAT;
        case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
        case E2BIG: return ERROR_BAD_ENVIRONMENT;
        default: return ERROR_GEN_FAILURE;
    }
}

// CreateProcessW and CreateProcessAsUserW differ only in the identity they pass here. Every
// refusal comes no later than HostSpawn; once the child exists, no step returns an error. The
// identity is only recorded on the ProcState, where OpenProcessToken reads it.
BOOL Launch(const Identity& identity, LPCWSTR lpApplicationName, LPWSTR lpCommandLine, DWORD dwCreationFlags,
            LPVOID lpEnvironment, LPCWSTR lpCurrentDirectory, LPSTARTUPINFOW lpStartupInfo,
            LPPROCESS_INFORMATION lpProcessInformation) {
    if (!lpStartupInfo || !lpProcessInformation || (!lpApplicationName && !lpCommandLine))
        return Fail(ERROR_INVALID_PARAMETER);
    *lpProcessInformation = PROCESS_INFORMATION{};
    // posix_spawn lets the child run at once, so a suspended or debugged start cannot be honoured
    // and is refused rather than ignored.
    if (dwCreationFlags & (CREATE_SUSPENDED | DEBUG_PROCESS | DEBUG_ONLY_THIS_PROCESS)) return Fail(ERROR_NOT_SUPPORTED);

    // With no command line the application name stands in, quoted so that a path with blanks stays
    // one argument.
    std::u16string cmd = lpCommandLine && *lpCommandLine ? std::u16string(lpCommandLine)
                                                         : u"\"" + std::u16string(lpApplicationName ? lpApplicationName : u"") + u"\"";
    std::u16string winPath;
    std::string hostPath;
    // An application name is taken as given, with no folder search and no .exe added; both happen
    // only for a name taken from the command line.
    DWORD err = lpApplicationName ? FindProgram(lpApplicationName, false, false, winPath, hostPath)
                                  : ResolveFromCommandLine(cmd, winPath, hostPath);
    if (err) return Fail(err);

    std::string cwd;
    if (lpCurrentDirectory) {
        fs::path dir = HostPath(lpCurrentDirectory);
        std::error_code ec;
        if (dir.empty() || !fs::is_directory(dir, ec)) return Fail(ERROR_DIRECTORY);
        cwd = dir.string();
    } else {
        // Unlike a folder the caller named, an unusable current folder is no error: cwd stays
        // empty and the child starts in this process's host directory.
        fs::path dir = HostPath(CurrentDir());
        std::error_code ec;
        if (!dir.empty() && fs::is_directory(dir, ec)) cwd = dir.string();
    }

    std::vector<std::string> argv;
    for (auto& a : SplitCommandLine(cmd)) argv.push_back(ToUtf8(a));
    if (argv.empty()) argv.push_back(ToUtf8(winPath));
    auto env = ChildEnvironment(lpEnvironment, (dwCreationFlags & CREATE_UNICODE_ENVIRONMENT) != 0);
    // Must follow ChildEnvironment, which strips any inherited entry of this name.
    env.push_back(HandDownCommandLine(cmd));  // the child's GetCommandLine gives exactly this text

    int pid = 0;
    if (int e = HostSpawn(hostPath, argv, env, cwd, pid)) return Fail(SpawnError(e));

    auto st = std::make_shared<ProcState>();
    st->pid = pid;
    st->id = static_cast<DWORD>(pid);
    st->parent = static_cast<DWORD>(HostPid());
    st->identity = identity;
    size_t slash = winPath.find_last_of(u"\\/");
    st->exeName = slash == std::u16string::npos ? winPath : winPath.substr(slash + 1);
    st->exitFile = ExitFile(st->id);
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_started.push_back(st);
    }
    // st is complete and listed before the thread starts. The thread holds its own reference, so
    // the exit is still recorded after the caller has closed both handles.
    std::thread(Reap, st).detach();

    auto proc = std::make_shared<ProcessObject>();
    proc->st = st;
    auto thread = std::make_shared<ThreadObject>();
    thread->st = st;
    lpProcessInformation->hProcess = NewHandle(proc);
    lpProcessInformation->hThread = NewHandle(thread);
    lpProcessInformation->dwProcessId = st->id;
    lpProcessInformation->dwThreadId = st->id;  // the main thread of a host process has its pid
    return TRUE;
}

// A copy of the list as it was when taken, with a read cursor; processes that start or end later
// do not change it.
struct Snapshot : KernelObject {
    std::vector<PROCESSENTRY32W> entries;
    size_t next = 0;
};

PROCESSENTRY32W EntryOf(const ProcState& st) {
    PROCESSENTRY32W e{};
    e.dwSize = sizeof e;
    e.th32ProcessID = st.id;
    e.th32ParentProcessID = st.parent;
    e.cntThreads = 1;
    e.pcPriClassBase = 8;
    size_t n = std::min<size_t>(st.exeName.size(), MAX_PATH - 1);
    std::copy_n(st.exeName.begin(), n, e.szExeFile);
    return e;
}

BOOL NextEntry(HANDLE hSnapshot, LPPROCESSENTRY32W lppe, bool first) {
    auto snap = LookupHandleAs<Snapshot>(hSnapshot);
    if (!snap) return Fail(ERROR_INVALID_HANDLE);
    if (!lppe || lppe->dwSize < sizeof(PROCESSENTRY32W)) return Fail(ERROR_BAD_LENGTH);
    if (first) snap->next = 0;
    if (snap->next >= snap->entries.size()) return Fail(ERROR_NO_MORE_FILES);
    *lppe = snap->entries[snap->next++];
    return TRUE;
}

}  // namespace

DWORD ProcessObject::Wait(DWORD ms) { return WaitState(*st, ms); }
DWORD ThreadObject::Wait(DWORD ms) { return WaitState(*st, ms); }

std::shared_ptr<ProcState> ProcessOf(HANDLE h) {
    if (h == GetCurrentProcess()) return Self();
    auto p = LookupHandleAs<ProcessObject>(h);
    return p ? p->st : nullptr;
}

}  // namespace plat::proc

using namespace plat::proc;

extern "C" {

DWORD PlatTestAddProcessEntry(LPCWSTR exeName, LPCWSTR user) {
    auto st = std::make_shared<ProcState>();
    st->seeded = true;
    st->exeName = exeName ? exeName : u"";
    st->identity = user && *user ? IdentityOfUser(user) : ProcessIdentity();
    std::lock_guard<std::mutex> guard(g_lock);
    st->id = g_nextSeededId;
    g_nextSeededId += 4;
    g_seeded.push_back(st);
    return st->id;
}

BOOL WINAPI CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine, LPSECURITY_ATTRIBUTES lpProcessAttributes,
                           LPSECURITY_ATTRIBUTES lpThreadAttributes, BOOL bInheritHandles, DWORD dwCreationFlags,
                           LPVOID lpEnvironment, LPCWSTR lpCurrentDirectory, LPSTARTUPINFOW lpStartupInfo,
                           LPPROCESS_INFORMATION lpProcessInformation) {
    return Launch(CallerIdentity(), lpApplicationName, lpCommandLine, dwCreationFlags, lpEnvironment,
                  lpCurrentDirectory, lpStartupInfo, lpProcessInformation);
}

BOOL WINAPI CreateProcessAsUserW(HANDLE hToken, LPCWSTR lpApplicationName, LPWSTR lpCommandLine,
                                 LPSECURITY_ATTRIBUTES lpProcessAttributes, LPSECURITY_ATTRIBUTES lpThreadAttributes,
                                 BOOL bInheritHandles, DWORD dwCreationFlags, LPVOID lpEnvironment,
                                 LPCWSTR lpCurrentDirectory, LPSTARTUPINFOW lpStartupInfo,
                                 LPPROCESS_INFORMATION lpProcessInformation) {
    auto token = plat::LookupHandleAs<TokenObject>(hToken);
    if (!token) return Fail(ERROR_INVALID_HANDLE);
    if (token->type != TokenPrimary) return Fail(ERROR_BAD_TOKEN_TYPE);
    // Starting a process as somebody else takes the system account's rights.
    Identity caller = CallerIdentity();
    // Any one of three is enough: the token is for the caller's own account, the calling thread
    // acts as SYSTEM, or the process runs as SYSTEM, which still holds while it impersonates a
    // user.
    if (token->id.sid != caller.sid && !plat::sec::IsSystem(caller.sid) &&
        !plat::sec::IsSystem(ProcessIdentity().sid))
        return Fail(ERROR_PRIVILEGE_NOT_HELD);
    return Launch(token->id, lpApplicationName, lpCommandLine, dwCreationFlags, lpEnvironment, lpCurrentDirectory,
                  lpStartupInfo, lpProcessInformation);
}

HANDLE WINAPI OpenProcess(DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwProcessId) {
    std::shared_ptr<ProcState> found;
    // Only this process and those in the two lists can be opened; another host process gives
    // ERROR_INVALID_PARAMETER, as does id 0.
    if (dwProcessId && dwProcessId == Self()->id) found = Self();
    {
        std::lock_guard<std::mutex> guard(g_lock);
        for (auto& list : {&g_started, &g_seeded})
            for (auto& st : *list)
                if (!found && st->id == dwProcessId) found = st;
    }
    if (!found) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto proc = std::make_shared<ProcessObject>();
    proc->st = found;
    return plat::NewHandle(proc);
}

BOOL WINAPI GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode) {
    auto st = ProcessOf(hProcess);
    if (!st) return Fail(ERROR_INVALID_HANDLE);
    if (!lpExitCode) return Fail(ERROR_INVALID_PARAMETER);
    // Until the process ends or is terminated this reads STILL_ACTIVE (259), the value ProcState
    // starts with. The lock is needed because Reap writes from another thread.
    std::lock_guard<std::mutex> lock(st->m);
    *lpExitCode = st->exitCode;
    return TRUE;
}

BOOL WINAPI TerminateProcess(HANDLE hProcess, UINT uExitCode) {
    auto st = ProcessOf(hProcess);
    if (!st) return Fail(ERROR_INVALID_HANDLE);
    if (st->self) {
        std::error_code ec;
        fs::create_directories(ExitFile(st->id).parent_path(), ec);
        // The temporary stream is closed at the end of this statement, which matters because the
        // _Exit below need not flush open streams. _Exit also skips atexit handlers and static
        // destructors, as a terminated process runs none.
        std::ofstream(ExitFile(st->id)) << uExitCode;
        std::_Exit(static_cast<int>(uExitCode & 0xff));
    }
    std::lock_guard<std::mutex> lock(st->m);
    if (st->done) return Fail(ERROR_ACCESS_DENIED);
    // Set before the kill and under the lock, so that Reap, which takes the same lock once the
    // child is gone, keeps uExitCode.
    st->terminated = true;
    st->exitCode = uExitCode;
    // A seeded entry has no host process and no Reap thread, so its end is declared here.
    if (st->seeded) {
        st->done = true;
        st->cv.notify_all();
        return TRUE;
    }
    HostKill(st->pid);
    return TRUE;
}

DWORD WINAPI GetProcessId(HANDLE Process) {
    auto st = ProcessOf(Process);
    if (!st) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return st->id;
}

void WINAPI ExitProcess(UINT uExitCode) {
    std::error_code ec;
    // The full code has to be in the file before the process ends, since the parent's Reap looks
    // for it as soon as its wait returns. If the file cannot be written, the parent sees only the
    // low 8 bits.
    fs::path file = ExitFile(static_cast<DWORD>(HostPid()));
    fs::create_directories(file.parent_path(), ec);
    { std::ofstream(file) << uExitCode; }
    std::exit(static_cast<int>(uExitCode & 0xff));
}

HANDLE WINAPI CreateToolhelp32Snapshot(DWORD dwFlags, DWORD th32ProcessID) {
    if (!(dwFlags & TH32CS_SNAPPROCESS)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return INVALID_HANDLE_VALUE;
    }
    auto snap = std::make_shared<Snapshot>();
    snap->entries.push_back(EntryOf(*Self()));
    {
        std::lock_guard<std::mutex> guard(g_lock);
        for (auto& list : {&g_seeded, &g_started})
            for (auto& st : *list) {
                std::lock_guard<std::mutex> lock(st->m);
                if (!st->done) snap->entries.push_back(EntryOf(*st));
            }
    }
    return plat::NewHandle(snap);
}

BOOL WINAPI Process32FirstW(HANDLE hSnapshot, LPPROCESSENTRY32W lppe) { return NextEntry(hSnapshot, lppe, true); }
BOOL WINAPI Process32NextW(HANDLE hSnapshot, LPPROCESSENTRY32W lppe) { return NextEntry(hSnapshot, lppe, false); }

}  // extern "C"
