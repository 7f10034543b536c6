// ShellExecuteEx of programs: a command line for CreateProcess, the shell's error codes in
// hInstApp, and its error box unless the caller asked for none.
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "core/core.h"

namespace {

// Starts programs through CreateProcessW from a shell execute structure. ShellExecuteExA converts
// its texts, runs the W form on a wide copy and brings the results back. ShellExecuteExW checks
// the request, expands variables if asked, builds a quoted command line and starts it. Once the
// structure itself is accepted, failures leave through Fail, which fills hInstApp, shows the box
// and sets the last error.
std::u16string Expand(const std::u16string& s) {
    DWORD n = ExpandEnvironmentStringsW(s.c_str(), nullptr, 0);
    if (!n) return s;
    std::u16string out(n, u'\0');
    // If the variables changed between the calls and the count differs, the text is returned
    // unexpanded.
    if (ExpandEnvironmentStringsW(s.c_str(), out.data(), n) != n) return s;
    out.resize(n - 1);
    return out;
}

// Error codes in hInstApp are 32 or less. An error with no case of its own is reported as file not
// found.
INT_PTR ShellCodeOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND: return SE_ERR_FNF;
        case ERROR_PATH_NOT_FOUND: case ERROR_DIRECTORY: return SE_ERR_PNF;
        case ERROR_ACCESS_DENIED: return SE_ERR_ACCESSDENIED;
        case ERROR_NOT_ENOUGH_MEMORY: return SE_ERR_OOM;
        case ERROR_NO_ASSOCIATION: return SE_ERR_NOASSOC;
        default: return SE_ERR_FNF;
    }
}

BOOL Fail(SHELLEXECUTEINFOW* info, DWORD error) {
    info->hInstApp = reinterpret_cast<HINSTANCE>(ShellCodeOf(error));
    if (!(info->fMask & SEE_MASK_FLAG_NO_UI)) {
        std::u16string file = info->lpFile ? info->lpFile : u"";
        std::u16string text = error == ERROR_NO_ASSOCIATION
                                  ? u"There is no program associated with '" + file + u"' to perform this action."
                                  : u"Windows cannot find '" + file +
                                        u"'. Make sure you typed the name correctly, and then try again.";
        MessageBoxW(info->hwnd, text.c_str(), file.c_str(), MB_OK | MB_ICONERROR);
    }
    // Set last, because showing the box may change the last error.
    SetLastError(error);
    return FALSE;
}

}  // namespace

extern "C" {

BOOL WINAPI ShellExecuteExW(SHELLEXECUTEINFOW* info) {
    if (!info || info->cbSize != sizeof(SHELLEXECUTEINFOW)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Cleared before any other check, so a failed start leaves no old handle for the caller to
    // close.
    info->hProcess = nullptr;
    if (!info->lpFile || !*info->lpFile) return Fail(info, ERROR_FILE_NOT_FOUND);
    std::u16string verb = info->lpVerb ? info->lpVerb : u"";
    // Only A to Z are folded, so "RunAs" matches "runas" independently of the locale.
    for (auto& c : verb) c = (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
    if (!verb.empty() && verb != u"open" && verb != u"runas") return Fail(info, ERROR_NO_ASSOCIATION);

    bool subst = (info->fMask & SEE_MASK_DOENVSUBST) != 0;
    std::u16string file = subst ? Expand(info->lpFile) : std::u16string(info->lpFile);
    std::u16string dir = info->lpDirectory && *info->lpDirectory
                             ? (subst ? Expand(info->lpDirectory) : std::u16string(info->lpDirectory))
                             : std::u16string();
    // The quotes keep a path with blanks in one piece: "C:\My App\a.exe" /p. The parameters follow
    // as given, with the caller's own quoting and without expansion.
    std::u16string cmd = u"\"" + file + u"\"";
    if (info->lpParameters && *info->lpParameters) cmd += u" " + std::u16string(info->lpParameters);

    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = static_cast<WORD>(info->nShow);
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write into the command line, so it gets the string's own writable buffer.
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, dir.empty() ? nullptr : dir.c_str(),
                        &si, &pi)) {
        DWORD e = GetLastError();
        // A file that is there but is no program would open through its association.
        return Fail(info, e == ERROR_BAD_EXE_FORMAT ? ERROR_NO_ASSOCIATION : e);
    }
    // The thread handle is not handed out and is closed here. The process handle passes to the
    // caller only under SEE_MASK_NOCLOSEPROCESS, and the caller must then close it.
    CloseHandle(pi.hThread);
    if (info->fMask & SEE_MASK_NOCLOSEPROCESS) info->hProcess = pi.hProcess;
    else CloseHandle(pi.hProcess);
    // A value above 32 means success to callers that test hInstApp.
    info->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(33));
    SetLastError(NO_ERROR);
    return TRUE;
}

BOOL WINAPI ShellExecuteExA(SHELLEXECUTEINFOA* info) {
    if (!info || info->cbSize != sizeof(SHELLEXECUTEINFOA)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto w = [](LPCSTR s) { return plat::core::FromAnsi(s); };
    // These strings must outlive the call below, since wi only points into them.
    std::u16string verb = w(info->lpVerb), file = w(info->lpFile), params = w(info->lpParameters),
                   dir = w(info->lpDirectory), cls = w(info->lpClass);
    SHELLEXECUTEINFOW wi{};
    wi.cbSize = sizeof wi;
    wi.fMask = info->fMask;
    wi.hwnd = info->hwnd;
    // Null members stay null, so the W form can tell a missing text from an empty one.
    wi.lpVerb = info->lpVerb ? verb.c_str() : nullptr;
    wi.lpFile = info->lpFile ? file.c_str() : nullptr;
    wi.lpParameters = info->lpParameters ? params.c_str() : nullptr;
    wi.lpDirectory = info->lpDirectory ? dir.c_str() : nullptr;
    wi.nShow = info->nShow;
    wi.lpIDList = info->lpIDList;
    wi.lpClass = info->lpClass ? cls.c_str() : nullptr;
    wi.hkeyClass = info->hkeyClass;
    wi.dwHotKey = info->dwHotKey;
    wi.hIcon = info->hIcon;
    BOOL ok = ShellExecuteExW(&wi);
    DWORD e = GetLastError();
    // The W form writes only these two members, so nothing else needs copying back.
    info->hInstApp = wi.hInstApp;
    info->hProcess = wi.hProcess;
    SetLastError(e);
    return ok;
}

}  // extern "C"
