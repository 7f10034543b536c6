// Special folders: where each CSIDL lives in the simulated machine, made on request.
#include <sys/stat.h>

#include "core/core.h"
#include "internal/paths.h"
#include "shlobj.h"
#include "winbase.h"
#include "winerror.h"

namespace {

// Maps a bare CSIDL to a fixed path by switch alone, without touching the disk. The flag bits must
// already be masked off, or no case matches. An unknown id returns false and leaves path as it
// was.
bool FolderOf(int csidl, std::u16string& path) {
    const std::u16string profile = u"C:\\Users\\" + plat::core::UserName();
    switch (csidl) {
        case CSIDL_DESKTOP:
        case CSIDL_DESKTOPDIRECTORY: path = profile + u"\\Desktop"; return true;
        case CSIDL_PERSONAL: path = profile + u"\\Documents"; return true;
        case CSIDL_APPDATA: path = profile + u"\\AppData\\Roaming"; return true;
        case CSIDL_LOCAL_APPDATA: path = profile + u"\\AppData\\Local"; return true;
        case CSIDL_STARTMENU: path = profile + u"\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu"; return true;
        case CSIDL_PROGRAMS:
            path = profile + u"\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs";
            return true;
        case CSIDL_STARTUP:
            path = profile + u"\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup";
            return true;
        case CSIDL_PROFILE: path = profile; return true;
        case CSIDL_COMMON_APPDATA: path = u"C:\\ProgramData"; return true;
        case CSIDL_COMMON_STARTMENU: path = u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu"; return true;
        case CSIDL_COMMON_PROGRAMS: path = u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs"; return true;
        case CSIDL_COMMON_DESKTOPDIRECTORY: path = u"C:\\Users\\Public\\Desktop"; return true;
        case CSIDL_COMMON_DOCUMENTS: path = u"C:\\Users\\Public\\Documents"; return true;
        case CSIDL_WINDOWS: path = u"C:\\Windows"; return true;
        case CSIDL_SYSTEM: path = u"C:\\Windows\\system32"; return true;
        case CSIDL_SYSTEMX86: path = u"C:\\Windows\\SysWOW64"; return true;
        case CSIDL_FONTS: path = u"C:\\Windows\\Fonts"; return true;
        case CSIDL_PROGRAM_FILES: path = u"C:\\Program Files"; return true;
        case CSIDL_PROGRAM_FILESX86: path = u"C:\\Program Files (x86)"; return true;
        case CSIDL_PROGRAM_FILES_COMMON: path = u"C:\\Program Files\\Common Files"; return true;
        default: return false;
    }
}

// Creates every missing level from the top down, since a parent must exist before its child.
// Starting at 3 steps over the drive root, so C:\Users\Public\Desktop is tried at lengths 8, 15
// and 23. Paths must therefore begin with a drive letter, colon and backslash.
bool MakeFolders(const std::u16string& path) {
    // each level through CreateDirectoryW, so the folders get the layer's permissions
    for (size_t i = 3; i <= path.size(); ++i) {
        // The end of the string counts as a separator too, otherwise the last folder would never
        // be made.
        if (i < path.size() && path[i] != u'\\') continue;
        std::u16string part = path.substr(0, i);
        // A level that already exists is passed over, so repeated calls succeed. On failure the
        // last error is left for FolderPath to read.
        if (GetFileAttributesW(part.c_str()) == INVALID_FILE_ATTRIBUTES && !CreateDirectoryW(part.c_str(), nullptr))
            return false;
    }
    return true;
}

// Resolves the id first, then lets the flags decide only when no directory is found there. Path
// may be filled even when the result is an error, so callers copy it out only on S_OK.
HRESULT FolderPath(int csidl, std::u16string& path) {
    if (!FolderOf(csidl & ~CSIDL_FLAG_MASK, path)) return E_INVALIDARG;
    plat::MachineRoot();
    DWORD attrs = GetFileAttributesW(path.c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY)) return S_OK;
    // Create is tested before DONT_VERIFY, so with both flags set the folder is made and a failure
    // is reported.
    if (csidl & CSIDL_FLAG_CREATE) return MakeFolders(path) ? S_OK : HRESULT_FROM_WIN32(GetLastError());
    if (csidl & CSIDL_FLAG_DONT_VERIFY) return S_OK;
    return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
}

}  // namespace

extern "C" {

// The window, token and type arguments are ignored. The buffer must hold MAX_PATH characters.
HRESULT WINAPI SHGetFolderPathW(HWND, int csidl, HANDLE, DWORD, LPWSTR pszPath) {
    if (!pszPath) return E_INVALIDARG;
    // Emptied up front, so a failed lookup leaves an empty string.
    pszPath[0] = 0;
    std::u16string path;
    HRESULT hr = FolderPath(csidl, path);
    if (hr == S_OK) plat::core::CopyOut(path, pszPath, MAX_PATH);
    return hr;
}

HRESULT WINAPI SHGetFolderPathA(HWND, int csidl, HANDLE, DWORD, LPSTR pszPath) {
    if (!pszPath) return E_INVALIDARG;
    pszPath[0] = 0;
    std::u16string path;
    HRESULT hr = FolderPath(csidl, path);
    if (hr == S_OK) plat::core::CopyOutA(plat::core::ToAnsi(path), pszPath, MAX_PATH);
    return hr;
}

// Folds fCreate into the CSIDL flags. Without it a missing folder gives FALSE, unless csidl itself
// carries a flag.
BOOL WINAPI SHGetSpecialFolderPathW(HWND hwnd, LPWSTR pszPath, int csidl, BOOL fCreate) {
    return SHGetFolderPathW(hwnd, csidl | (fCreate ? CSIDL_FLAG_CREATE : 0), nullptr, SHGFP_TYPE_CURRENT, pszPath) == S_OK;
}

BOOL WINAPI SHGetSpecialFolderPathA(HWND hwnd, LPSTR pszPath, int csidl, BOOL fCreate) {
    return SHGetFolderPathA(hwnd, csidl | (fCreate ? CSIDL_FLAG_CREATE : 0), nullptr, SHGFP_TYPE_CURRENT, pszPath) == S_OK;
}

}  // extern "C"
