// Starting programs as the interactive user, and bringing a started program to the front.
#include <string>
#include <vector>

#include <windows.h>
#include <tlhelp32.h>
#include <userenv.h>
#include <wtsapi32.h>

#include "kelbrin_util.h"

#pragma GCC visibility push(hidden)
#include "joblog.h"
#include "util_internal.h"
#pragma GCC visibility pop

namespace {

// Starts command lines under a user's token and brings windows of started programs to the front.
// StartAsUser picks the token source by system version: the token of explorer.exe on Windows 2000,
// else that of the console session or the own one. Both routes meet in StartOnDefaultDesktop and
// yield a process handle, which the exported functions pass on or close. LunchProcessActive
// instead uses CreateProcessW directly and shares g_hFoundWnd with its window enumeration
// callback.
enum OsVersion { OS_UNKNOWN, OS_WIN2000, OS_WINXP, OS_VISTA, OS_NEW };

// Version 5.0 is Windows 2000 and any other 5.x counts as OS_WINXP, so 5.2 does too; all of 6.x is
// OS_VISTA. A failed query gives OS_UNKNOWN, with which StartAsUser still takes the XP route.
OsVersion GetOSVer() {
    OSVERSIONINFOW vi = {};
    vi.dwOSVersionInfoSize = sizeof vi;
    if (!GetVersionExW(&vi)) return OS_UNKNOWN;
    if (vi.dwMajorVersion == 5 && vi.dwMinorVersion == 0) return OS_WIN2000;
    if (vi.dwMajorVersion == 5) return OS_WINXP;
    if (vi.dwMajorVersion == 6) return OS_VISTA;
    if (vi.dwMajorVersion > 6) return OS_NEW;
    return OS_UNKNOWN;
}

// Folds ASCII letters only; other characters must match exactly.
char16_t Upper(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c; }

bool StartsWithNoCase(const std::u16string& s, const std::u16string& prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (Upper(s[i]) != Upper(prefix[i])) return false;
    return true;
}

// Tries the prefix test at each position where part still fits; an empty part is found in any
// text.
bool ContainsNoCase(const std::u16string& s, const std::u16string& part) {
    if (part.size() > s.size()) return false;
    for (size_t i = 0; i + part.size() <= s.size(); ++i)
        if (StartsWithNoCase(s.substr(i), part)) return true;
    return false;
}

// Name of the local system account (S-1-5-18).
std::u16string SystemAccountName() {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID sid = nullptr;
    if (!AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &sid)) return {};
    WCHAR name[256] = {}, domain[256] = {};
    DWORD cchName = 256, cchDomain = 256;
    SID_NAME_USE use;
    std::u16string result;
    if (LookupAccountSidW(nullptr, sid, name, &cchName, domain, &cchDomain, &use)) result = name;
    FreeSid(sid);
    return result;
}

// ImpersonateSelf gives the thread a token of its own, without which OpenThreadToken would have
// nothing to open. The handle stays valid after RevertToSelf. If this way fails, the process token
// is used; the caller closes the result.
HANDLE OwnThreadToken() {
    HANDLE token = nullptr;
    if (ImpersonateSelf(SecurityImpersonation)) {
        if (!OpenThreadToken(GetCurrentThread(), TOKEN_ALL_ACCESS, FALSE, &token)) token = nullptr;
        RevertToSelf();
    }
    if (!token && !OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &token)) token = nullptr;
    return token;
}

// A primary token of the interactive user: the console session's user when we run as the local
// system account, else our own.
HANDLE GetSessionUserTorken() {
    HANDLE token = nullptr;
    WCHAR user[256] = {};
    DWORD cch = 256;
    std::u16string system = SystemAccountName();
    OsVersion os = GetOSVer();
    // The account name must be checked for empty first, because an empty prefix matches every
    // user. The comparison with OS_WINXP relies on the order of the enum and leaves out
    // OS_UNKNOWN.
    if (GetUserNameW(user, &cch) && !system.empty() && StartsWithNoCase(user, system) && os >= OS_WINXP) {
        typedef DWORD (WINAPI *PFNACTIVE)();
        typedef BOOL (WINAPI *PFNQUERY)(ULONG, PHANDLE);
        HMODULE hKernel = LoadLibraryW(u"kernel32.dll");
        HMODULE hWts = LoadLibraryW(u"wtsapi32.dll");
        // Both functions are looked up at run time, so a system that lacks either one falls back
        // to OwnThreadToken.
        auto pfnActive = hKernel ? ProcAs<PFNACTIVE>(GetProcAddress(hKernel, "WTSGetActiveConsoleSessionId"))
                                 : nullptr;
        auto pfnQuery = hWts ? ProcAs<PFNQUERY>(GetProcAddress(hWts, "WTSQueryUserToken")) : nullptr;
        if (pfnActive && pfnQuery) {
            DWORD session = pfnActive();
            if (!pfnQuery(session, &token)) {
                DebugLogW(u"WTSQueryUserToken failed (%d)\n", static_cast<int>(GetLastError()));
                token = nullptr;
            }
        } else {
            token = OwnThreadToken();
        }
        if (hWts) FreeLibrary(hWts);
        if (hKernel) FreeLibrary(hKernel);
    }
    // Also reached when WTSQueryUserToken failed, for example because nobody is logged on at the
    // console.
    if (!token) token = OwnThreadToken();
    if (!token) return nullptr;
    HANDLE primary = nullptr;
    // CreateProcessAsUserW is given a primary token, while a thread token is an impersonation
    // token, hence the duplicate. The source token is closed here, and the caller closes the
    // duplicate.
    if (!DuplicateTokenEx(token, MAXIMUM_ALLOWED, nullptr, SecurityIdentification, TokenPrimary, &primary))
        primary = nullptr;
    CloseHandle(token);
    return primary;
}

// Starts the command line as the token's user on the interactive desktop; the process handle, or
// nullptr with the error of CreateProcessAsUserW left as the last error.
HANDLE StartOnDefaultDesktop(HANDLE token, LPCWSTR lpszCommandLine, DWORD flags, LPVOID env) {
    std::u16string cmd(lpszCommandLine);
    // CreateProcessAsUserW may write into the command line, so it gets a writable, terminated
    // copy.
    std::vector<WCHAR> cmdBuf(cmd.begin(), cmd.end());
    cmdBuf.push_back(0);
    WCHAR desktop[] = u"Winsta0\\Default";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.lpDesktop = desktop;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessAsUserW(token, nullptr, cmdBuf.data(), nullptr, nullptr, FALSE, flags, env, nullptr, &si, &pi))
        return nullptr;
    // Only the process handle goes back to the caller, so the thread handle has to be closed here.
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

// Runs the command with the user's own environment block. If that block cannot be built, env stays
// null and the new process inherits the caller's environment.
HANDLE LuanchProcessXPandLater(LPCWSTR lpszCommandLine) {
    HANDLE token = GetSessionUserTorken();
    if (!token) {
        DebugLogW(u"LaunchProcess: no user token\n");
        return nullptr;
    }
    LPVOID env = nullptr;
    if (!CreateEnvironmentBlock(&env, token, FALSE)) env = nullptr;
    // CreateEnvironmentBlock returns Unicode text, and the flag must say so whenever the block is
    // passed.
    DWORD flags = DETACHED_PROCESS | (env ? CREATE_UNICODE_ENVIRONMENT : 0);
    HANDLE process = StartOnDefaultDesktop(token, lpszCommandLine, flags, env);
    // The error is read before the cleanup calls below can change it.
    if (!process) DebugLogW(u"CreateProcessAsUserW failed (%d)\n", static_cast<int>(GetLastError()));
    if (env) DestroyEnvironmentBlock(env);
    CloseHandle(token);
    return process;
}

// Borrows the token of the first explorer.exe in the process list, since the shell runs as the
// logged-on user. Without a running shell nothing is started.
HANDLE LuanchProcess2000(LPCWSTR lpszCommandLine) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return nullptr;
    DWORD pid = 0;
    PROCESSENTRY32W pe = {};
    pe.dwSize = sizeof pe;
    for (BOOL more = Process32FirstW(snapshot, &pe); more; more = Process32NextW(snapshot, &pe)) {
        std::u16string exe(pe.szExeFile);
        // "explorer.exe" has 12 characters, so the length check turns the prefix test into a
        // comparison of the whole name.
        if (exe.size() == 12 && StartsWithNoCase(exe, u"explorer.exe")) {
            pid = pe.th32ProcessID;
            break;
        }
    }
    CloseHandle(snapshot);
    if (!pid) return nullptr;
    HANDLE shell = OpenProcess(PROCESS_ALL_ACCESS, FALSE, pid);
    if (!shell) return nullptr;
    HANDLE token = nullptr;
    BOOL opened = OpenProcessToken(shell, TOKEN_ALL_ACCESS, &token);
    CloseHandle(shell);
    if (!opened) return nullptr;
    WCHAR user[256] = {};
    DWORD cch = 256;
    // Six characters are the five letters of the name and its terminator.
    if (!GetUserNameW(user, &cch)) std::char_traits<char16_t>::copy(user, u"Guest", 6);
    PROFILEINFOW profile = {};
    profile.dwSize = sizeof profile;
    profile.lpUserName = user;
    BOOL loaded = LoadUserProfileW(token, &profile);
    HANDLE process = StartOnDefaultDesktop(token, lpszCommandLine, DETACHED_PROCESS, nullptr);
    if (loaded) UnloadUserProfile(token, profile.hProfile);
    CloseHandle(token);
    return process;
}

HANDLE StartAsUser(LPCWSTR lpszCommandLine) {
    if (!lpszCommandLine || !lpszCommandLine[0]) return nullptr;
    return GetOSVer() == OS_WIN2000 ? LuanchProcess2000(lpszCommandLine) : LuanchProcessXPandLater(lpszCommandLine);
}

// The browser window LunchProcessActive waits for.
HWND g_hFoundWnd = nullptr;

// Compared as prefixes and without regard to ASCII case, so a window title may go on after these
// texts.
const char16_t* const kBrowserTitles[] = {
    u"Quorrin - Microsoft Internet Explorer",
    u"Quorrin - Windows Internet Explorer",
    u"registrieren - Microsoft Internet Explorer",
    u"Qov Device Information - Windows Internet Explorer",
};

// Returning FALSE ends the enumeration at the first match; TRUE moves on to the next window. With
// no match g_hFoundWnd keeps its value, so callers must clear it beforehand.
BOOL CALLBACK FindBrowserWindow(HWND hWnd, LPARAM) {
    WCHAR cls[256] = {}, title[512] = {};
    GetClassNameW(hWnd, cls, 256);
    if (!StartsWithNoCase(cls, u"IEFrame")) return TRUE;
    GetWindowTextW(hWnd, title, 512);
    for (const char16_t* t : kBrowserTitles) {
        if (StartsWithNoCase(title, t)) {
            g_hFoundWnd = hWnd;
            return FALSE;
        }
    }
    return TRUE;
}

// Stores the first window and stops; the caller's variable stays as it was if the thread has no
// window.
BOOL CALLBACK FirstThreadWindow(HWND hWnd, LPARAM lParam) {
    *reinterpret_cast<HWND*>(lParam) = hWnd;
    return FALSE;
}

}  // namespace

// With lphProcess the caller receives the handle and must close it, or null on failure. Without it
// the handle is closed here and the program runs on.
BOOL WINAPI LaunchProcess_0(LPCWSTR lpszCommandLine, HANDLE* lphProcess) {
    DebugLogW(u"LaunchProcess_0(%s)\n", lpszCommandLine ? lpszCommandLine : u"");
    HANDLE h = StartAsUser(lpszCommandLine);
    if (lphProcess) *lphProcess = h;
    else if (h) CloseHandle(h);
    return h ? TRUE : FALSE;
}

// With bWait the call blocks without a time limit until the program ends. TRUE then means that it
// started and ended; its exit code is not looked at.
BOOL WINAPI LaunchProcess(LPCWSTR lpszCommandLine, BOOL bWait) {
    DebugLogW(u"LaunchProcess(%s, %d)\n", lpszCommandLine ? lpszCommandLine : u"", bWait);
    HANDLE h = StartAsUser(lpszCommandLine);
    if (!h) return FALSE;
    BOOL ok = TRUE;
    if (bWait && WaitForSingleObject(h, INFINITE) != WAIT_OBJECT_0) ok = FALSE;
    CloseHandle(h);
    return ok;
}

namespace {

// Joins the input queues of the window's thread and the foreground thread and sets the foreground
// lock timeout to zero, as Windows otherwise may refuse the switch. The old timeout is put back
// and the queues are parted afterwards. The result is that of the parting call.
BOOL BringToFront(HWND hWnd) {
    HWND hFore = GetForegroundWindow();
    DWORD foreThread = GetWindowThreadProcessId(hFore, nullptr);
    DWORD thread = GetWindowThreadProcessId(hWnd, nullptr);
    AttachThreadInput(thread, foreThread, TRUE);
    DWORD timeout = 0;
    SystemParametersInfoW(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &timeout, 0);
    SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, nullptr, 0);
    SetForegroundWindow(hWnd);
    // This setting takes the number itself in the pointer argument, not the address of a variable.
    SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, reinterpret_cast<LPVOID>(static_cast<DWORD_PTR>(timeout)), 0);
    return AttachThreadInput(thread, foreThread, FALSE);
}

}  // namespace

BOOL WINAPI SetForegroundWindow2(HWND hWnd) { return BringToFront(hWnd); }

void WINAPI LunchProcessActive(LPCWSTR lpszProgram, LPCWSTR lpszArgument) {
    if (!lpszProgram) return;
    DebugLogW(u"LunchProcessActive(%s)\n", lpszProgram);
    // Both parts are quoted so that blanks do not split them; a null argument is still passed, as
    // an empty "".
    std::u16string cmd = u"\"" + std::u16string(lpszProgram) + u"\" \"" +
                         std::u16string(lpszArgument ? lpszArgument : u"") + u"\"";
    std::vector<WCHAR> cmdBuf(cmd.begin(), cmd.end());
    cmdBuf.push_back(0);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(nullptr, cmdBuf.data(), nullptr, nullptr, TRUE, NORMAL_PRIORITY_CLASS, nullptr, nullptr, &si,
                        &pi)) {
        DebugLogW(u"LunchProcessActive: not started (%d)\n", static_cast<int>(GetLastError()));
        return;
    }
    // The browser's window is searched by class and title among all top-level windows, not just
    // those of the started process. The loop looks once a second, so the caller may be held for
    // about two minutes.
    if (ContainsNoCase(lpszProgram, u"iexplore")) {
        g_hFoundWnd = nullptr;
        for (int tries = 0; tries < 120 && !g_hFoundWnd; ++tries) {
            Sleep(1000);
            EnumWindows(FindBrowserWindow, 0);
        }
        if (g_hFoundWnd) {
            // After a second's pause the window is looked up afresh, so a handle that has gone
            // stale meanwhile is not used.
            Sleep(1000);
            g_hFoundWnd = nullptr;
            EnumWindows(FindBrowserWindow, 0);
            if (g_hFoundWnd) {
                SetWindowPos(g_hFoundWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
                BringToFront(g_hFoundWnd);
            }
        }
    } else {
        // Other programs get a single look at the windows of their first thread: if there is none
        // yet, nothing is raised.
        HWND hWnd = nullptr;
        EnumThreadWindows(pi.dwThreadId, FirstThreadWindow, reinterpret_cast<LPARAM>(&hWnd));
        if (hWnd) BringToFront(hWnd);
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}
