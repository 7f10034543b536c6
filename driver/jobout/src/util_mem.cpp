// Memory, folder and file helpers.
#include <cstring>
#include <string>

#include <windows.h>

#include "kelbrin_util.h"

#pragma GCC visibility push(hidden)
#include "joblog.h"
#include "util_internal.h"
#pragma GCC visibility pop

namespace {

// Provides helpers that keep no state between calls. The exported memory functions log and then
// pass to their Kelbrin counterparts, which can be called directly without that entry line.
// MakeFolder normalises a path and lets MakeFolderLevel create it from the top down. The rest
// split the executable's path, end a path in a backslash, cut text or read a file's size.
constexpr size_t kFolderMax = 255;

// Even an empty subfolder matches the pattern through its "." entry. The attributes decide where
// the search finds nothing, as in an empty drive root or a folder that may not be listed.
bool FolderFound(const std::u16string& folder) {
    std::u16string pattern = folder + u"\\*.*";
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(pattern.c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        FindClose(h);
        return true;
    }
    DWORD attr = GetFileAttributesW(folder.c_str());
    return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsDriveRoot(const std::u16string& path) { return path.size() == 2 && path[1] == u':'; }

// Creates missing parents first: for C:\a\b it calls itself with C:\a, whose parent C: is a drive
// and is left alone. The parent's result is not needed, since creating this level fails anyway if
// the parent is missing.
BOOL MakeFolderLevel(const std::u16string& folder) {
    if (folder.empty()) return FALSE;
    if (FolderFound(folder)) return TRUE;
    size_t slash = folder.find_last_of(u'\\');
    if (slash != std::u16string::npos && slash > 0) {
        std::u16string parent = folder.substr(0, slash);
        if (!IsDriveRoot(parent)) MakeFolderLevel(parent);
    }
    if (CreateDirectoryW(folder.c_str(), nullptr)) return TRUE;
    // Made meanwhile by someone else: it exists, which is what the caller wants.
    return GetLastError() == ERROR_ALREADY_EXISTS && FolderFound(folder);
}

// A null dst means the caller does not want this part and counts as success. Text that does not
// fit leaves an empty string, not a cut one.
bool CopyOut(LPWSTR dst, size_t cch, const std::u16string& src) {
    if (!dst) return true;
    if (src.size() + 1 > cch) {
        dst[0] = 0;
        return false;
    }
    memcpy(dst, src.c_str(), (src.size() + 1) * sizeof(WCHAR));
    return true;
}

}  // namespace

LPVOID KelbrinMemAlloc(SIZE_T cbSize) {
    // GPTR gives zeroed, fixed memory, so the returned handle is itself the pointer and GlobalFree
    // accepts it.
    LPVOID p = GlobalAlloc(GPTR, cbSize);
    if (!p) DebugLogW(u"kMemAlloc: %d bytes not available\n", static_cast<int>(cbSize));
    return p;
}

// Takes the address of the pointer so that it can be cleared; a second call then does nothing.
void KelbrinMemFree(LPVOID* lppMem) {
    if (!lppMem || !*lppMem) return;
    GlobalFree(*lppMem);
    *lppMem = nullptr;
}

LPVOID WINAPI kMemAlloc(SIZE_T cbSize) {
    DebugLogW(u"kMemAlloc(%d)\n", static_cast<int>(cbSize));
    return KelbrinMemAlloc(cbSize);
}

void WINAPI kMemFree(LPVOID* lppMem) {
    DebugLogW(u"kMemFree\n");
    KelbrinMemFree(lppMem);
}

BOOL WINAPI MakeFolder(LPCWSTR lpszFolder) {
    if (!lpszFolder) return FALSE;
    size_t n = 0;
    while (lpszFolder[n]) ++n;
    if (n == 0 || n > kFolderMax) {
        DebugLogW(u"MakeFolder: bad length %d\n", static_cast<int>(n));
        return FALSE;
    }
    std::u16string folder(lpszFolder, n);
    for (auto& c : folder)
        if (c == u'/') c = u'\\';
    // "C:\a\\" becomes "C:\a", but "C:\" keeps its backslash.
    while (folder.size() > 1 && folder.back() == u'\\' && !IsDriveRoot(folder.substr(0, folder.size() - 1)))
        folder.pop_back();
    BOOL ok = MakeFolderLevel(folder);
    DebugLogW(u"MakeFolder(%s) = %d\n", folder.c_str(), ok);
    return ok;
}

// Describes the executable of the process: C:\x\app.exe gives "C:\x\", "app" and ".exe". The
// buffers must hold MAX_PATH, 256 and 256 characters. The result counts the parts that did not
// fit, or is 1 with all parts empty if the path could not be read.
int WINAPI GetCurrentFolderAndModuleName(LPWSTR lpszFolder, LPWSTR lpszName, LPWSTR lpszExt) {
    WCHAR path[MAX_PATH + 1] = {};
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) {
        if (lpszFolder) lpszFolder[0] = 0;
        if (lpszName) lpszName[0] = 0;
        if (lpszExt) lpszExt[0] = 0;
        return 1;
    }
    std::u16string full(path, n);
    size_t slash = full.find_last_of(u"\\/");
    std::u16string folder = slash == std::u16string::npos ? std::u16string() : full.substr(0, slash + 1);
    std::u16string file = slash == std::u16string::npos ? full : full.substr(slash + 1);
    size_t dot = file.find_last_of(u'.');
    std::u16string name = dot == std::u16string::npos ? file : file.substr(0, dot);
    std::u16string ext = dot == std::u16string::npos ? std::u16string() : file.substr(dot);
    int failed = 0;
    DebugLogW(u"GetCurrentFolderAndModuleName(%s)\n", full.c_str());
    if (!CopyOut(lpszFolder, MAX_PATH, folder)) ++failed;
    if (!CopyOut(lpszName, 256, name)) ++failed;
    if (!CopyOut(lpszExt, 256, ext)) ++failed;
    return failed;
}

int WINAPI SetLastDelimiterA(LPSTR lpszPath) {
    DebugLogW(u"SetLastDelimiterA\n");
    if (!lpszPath) return 0;
    // The last character, stepping over double-byte characters whose trail byte may be 0x5C.
    size_t len = 0;
    bool endsInBackslash = false;
    while (len < MAX_PATH && lpszPath[len]) {
        // A lead byte right before the terminator counts as a single byte, so the step of two
        // cannot jump past the end.
        if (IsDBCSLeadByte(static_cast<BYTE>(lpszPath[len])) && lpszPath[len + 1]) {
            endsInBackslash = false;
            len += 2;
        } else {
            endsInBackslash = lpszPath[len] == '\\';
            ++len;
        }
    }
    // Added only while the backslash and terminator stay within MAX_PATH; the caller's buffer
    // needs that room. An empty path becomes "\".
    if (!endsInBackslash && len + 1 < MAX_PATH) {
        lpszPath[len] = '\\';
        lpszPath[len + 1] = 0;
    }
    return 0;
}

int WINAPI SetLastDelimiterW(LPWSTR lpszPath) {
    DebugLogW(u"SetLastDelimiterW\n");
    if (!lpszPath) return 0;
    size_t len = 0;
    while (len < MAX_PATH && lpszPath[len]) ++len;
    if ((len == 0 || lpszPath[len - 1] != u'\\') && len + 1 < MAX_PATH) {
        lpszPath[len] = u'\\';
        lpszPath[len + 1] = 0;
    }
    return 0;
}

// Copies at most nLength bytes and terminates them, so the buffer needs nLength + 1. Null text or
// a length of zero or less gives an empty string, and memmove allows cutting a text in place.
LPSTR WINAPI strLeft(LPCSTR lpszText, LPSTR lpszBuffer, int nLength) {
    DebugLogW(u"strLeft(%d)\n", nLength);
    if (!lpszBuffer) return lpszBuffer;
    size_t n = 0;
    if (lpszText && nLength > 0) n = strnlen(lpszText, static_cast<size_t>(nLength));
    if (n) memmove(lpszBuffer, lpszText, n);
    lpszBuffer[n] = 0;
    return lpszBuffer;
}

DWORD WINAPI GetFileDataLength(LPCWSTR lpszFile) {
    if (!lpszFile) return 0;
    // Zero access is enough to ask for the size and does not require read permission for the
    // contents.
    HANDLE h = CreateFileW(lpszFile, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DebugLogW(u"GetFileDataLength(%s): not opened\n", lpszFile);
        return 0;
    }
    DWORD size = GetFileSize(h, nullptr);
    CloseHandle(h);
    // A result of 0 can mean an empty file as well as a failure.
    return size == INVALID_FILE_SIZE ? 0 : size;
}
