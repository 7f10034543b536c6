// The ANSI forms of the kernel and file functions: texts convert with CP_ACP at the boundary
// and the W forms do the work; sizes and counts are then in bytes of the ANSI text.
#include <algorithm>
#include <vector>

#include "core/core.h"
#include "internal/paths.h"
#include "winbase.h"
#include "winerror.h"
#include "winnls.h"

using plat::core::CopyBytes;

namespace plat::core {

// Converts in two passes, one to measure and one to fill. The explicit length keeps a terminator
// out of the result, and empty text returns early because MultiByteToWideChar treats a length of 0
// as an error. A failed conversion also yields an empty string.
std::u16string FromAnsi(std::string_view s) {
    if (s.empty()) return {};
    int n = MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::u16string out(static_cast<size_t>(n > 0 ? n : 0), u'\0');
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
    return out;
}

// Null and empty text both become an empty string here; callers that must keep them apart use
// WideName.
std::u16string FromAnsi(const char* s) { return s ? FromAnsi(std::string_view(s)) : std::u16string(); }

// The reverse of FromAnsi, with the same two passes. Characters the code page cannot express are
// replaced by its default character, so a round trip may change the text.
std::string ToAnsi(std::u16string_view s) {
    if (s.empty()) return {};
    int n = WideCharToMultiByte(CP_ACP, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_ACP, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// Returns the length without the terminator when the text was copied, and the length with it when
// the buffer is missing or too small. For the 10 bytes of C:\Windows, a size of 11 copies and
// returns 10, while a size of 10 copies nothing and returns 11. The last error is left alone.
DWORD CopyOutA(std::string_view text, LPSTR buffer, DWORD size) {
    if (!buffer || size <= text.size()) return static_cast<DWORD>(text.size() + 1);
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    return static_cast<DWORD>(text.size());
}

size_t AfterLastBackslashA(std::string_view s) {
    size_t after = std::string_view::npos;
    for (size_t i = 0; i < s.size(); ++i) {
        // In code page 932 the second byte of a character can have the value of a backslash, so
        // both bytes are skipped together. A lead byte at the very end has no partner and is
        // treated as a single byte.
        if (IsDBCSLeadByte(static_cast<BYTE>(s[i])) && i + 1 < s.size()) {
            ++i;
            continue;
        }
        if (s[i] == '\\') after = i + 1;
    }
    // An index just past the backslash: 3 for C:\a, the text's size if it ends in one, and npos if
    // there is none.
    return after;
}

}  // namespace plat::core

namespace {

using plat::core::CopyOutA;
using plat::core::FromAnsi;
using plat::core::ToAnsi;

// An ANSI name as a wide one, keeping null as null.
struct WideName {
    std::u16string text;
    bool null;
    explicit WideName(LPCSTR s) : text(FromAnsi(s)), null(s == nullptr) {}
    // The pointer belongs to this object. A temporary WideName inside a call's argument list lives
    // until the whole expression ends, long enough for the W function to use it.
    LPCWSTR get() const { return null ? nullptr : text.c_str(); }
};

// Cuts an ANSI text to at most max bytes without splitting a double-byte character.
std::string CutAnsi(const std::string& s, size_t max) {
    size_t i = 0;
    while (i < s.size()) {
        size_t step = IsDBCSLeadByte(static_cast<BYTE>(s[i])) && i + 1 < s.size() ? 2 : 1;
        // Stops before a character that would cross the limit: with two double-byte characters and
        // max 3, the first brings i to 2, the second would reach 4, so 2 bytes remain.
        if (i + step > max) break;
        i += step;
    }
    return s.substr(0, i);
}

void ToFindDataA(const WIN32_FIND_DATAW& w, LPWIN32_FIND_DATAA a) {
    // The zero fill also supplies the terminators, since only the bytes of the names are copied
    // below.
    memset(a, 0, sizeof *a);
    a->dwFileAttributes = w.dwFileAttributes;
    a->ftCreationTime = w.ftCreationTime;
    a->ftLastAccessTime = w.ftLastAccessTime;
    a->ftLastWriteTime = w.ftLastWriteTime;
    a->nFileSizeHigh = w.nFileSizeHigh;
    a->nFileSizeLow = w.nFileSizeLow;
    // A name that fits as wide text can take more bytes in ANSI, so it is cut again to leave room
    // for the terminator.
    std::string name = CutAnsi(ToAnsi(w.cFileName), MAX_PATH - 1);
    CopyBytes(a->cFileName, name.data(), name.size());
    std::string alt = CutAnsi(ToAnsi(w.cAlternateFileName), 13);
    CopyBytes(a->cAlternateFileName, alt.data(), alt.size());
}

// Runs a W function of the "copy a text out" protocol and gives its whole text.
template <class F>
bool WideText(F f, std::u16string& out) {
    std::vector<WCHAR> buf(MAX_PATH + 1);
    for (int attempt = 0; attempt < 8; ++attempt) {
        DWORD n = f(buf.data(), static_cast<DWORD>(buf.size()));
        // Zero can mean an empty text or a failure, and the last error decides: only ERROR_SUCCESS
        // counts as an empty text.
        if (n == 0) {
            out.clear();
            return GetLastError() == ERROR_SUCCESS;
        }
        // A copied text is always shorter than the buffer because of its terminator, so a result
        // equal to or above the buffer size is a required size. The buffer then grows and the call
        // is repeated, as the text may change in between; after eight attempts it gives up.
        if (n < buf.size()) {
            out.assign(buf.data(), n);
            return true;
        }
        buf.resize(n + 1);
    }
    return false;
}

}  // namespace

extern "C" {

HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode, LPSECURITY_ATTRIBUTES sa,
                          DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
    WideName name(lpFileName);
    return CreateFileW(name.get(), dwDesiredAccess, dwShareMode, sa, dwCreationDisposition, dwFlagsAndAttributes,
                       hTemplateFile);
}

// A null name stays null through WideName, so the W function sees the same argument and decides
// the outcome and last error itself. The other thin wrappers here rely on this too.
BOOL WINAPI DeleteFileA(LPCSTR lpFileName) { return DeleteFileW(WideName(lpFileName).get()); }

BOOL WINAPI MoveFileA(LPCSTR from, LPCSTR to) {
    WideName f(from), t(to);
    return MoveFileW(f.get(), t.get());
}

BOOL WINAPI MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) {
    WideName f(from), t(to);
    return MoveFileExW(f.get(), t.get(), flags);
}

BOOL WINAPI CopyFileA(LPCSTR from, LPCSTR to, BOOL bFailIfExists) {
    WideName f(from), t(to);
    return CopyFileW(f.get(), t.get(), bFailIfExists);
}

BOOL WINAPI CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES sa) {
    return CreateDirectoryW(WideName(lpPathName).get(), sa);
}
BOOL WINAPI RemoveDirectoryA(LPCSTR lpPathName) { return RemoveDirectoryW(WideName(lpPathName).get()); }
DWORD WINAPI GetFileAttributesA(LPCSTR lpFileName) { return GetFileAttributesW(WideName(lpFileName).get()); }
BOOL WINAPI SetFileAttributesA(LPCSTR lpFileName, DWORD attrs) {
    return SetFileAttributesW(WideName(lpFileName).get(), attrs);
}

HANDLE WINAPI FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData) {
    // Checked before the search is opened, so this failure leaves no find handle behind.
    if (!lpFindFileData) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    WIN32_FIND_DATAW w;
    HANDLE h = FindFirstFileW(WideName(lpFileName).get(), &w);
    if (h != INVALID_HANDLE_VALUE) ToFindDataA(w, lpFindFileData);
    return h;
}

BOOL WINAPI FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData) {
    WIN32_FIND_DATAW w;
    if (!FindNextFileW(hFindFile, &w)) return FALSE;
    // The search has already advanced at this point; without an output record that entry is simply
    // skipped.
    if (lpFindFileData) ToFindDataA(w, lpFindFileData);
    return TRUE;
}

DWORD WINAPI GetFullPathNameA(LPCSTR lpFileName, DWORD nBufferLength, LPSTR lpBuffer, LPSTR* lpFilePart) {
    if (lpFilePart) *lpFilePart = nullptr;
    WideName name(lpFileName);
    std::u16string full;
    // The W function's file part is not requested, because it would point into the temporary wide
    // buffer and wide offsets need not match byte offsets. It is worked out again below from the
    // ANSI text.
    if (!WideText([&](LPWSTR b, DWORD n) { return GetFullPathNameW(name.get(), n, b, nullptr); }, full) || full.empty())
        return 0;
    std::string a = ToAnsi(full);
    DWORD r = CopyOutA(a, lpBuffer, nBufferLength);
    // The result equals the text's length only if the path was copied, so lpFilePart never points
    // into an unfilled buffer. For C:\dir\f.txt the length is 12 and the file part starts at
    // offset 7. A path ending in a backslash leaves it null.
    if (r == a.size() && lpFilePart && a.back() != '\\') {
        size_t after = plat::core::AfterLastBackslashA(a);
        if (after != std::string::npos) *lpFilePart = lpBuffer + after;
    }
    return r;
}

DWORD WINAPI GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer) {
    return CopyOutA(ToAnsi(plat::CurrentDirectory()), lpBuffer, nBufferLength);
}

BOOL WINAPI SetCurrentDirectoryA(LPCSTR lpPathName) { return SetCurrentDirectoryW(WideName(lpPathName).get()); }

DWORD WINAPI GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer) {
    std::u16string path;
    if (!WideText([](LPWSTR b, DWORD n) { return GetTempPathW(n, b); }, path)) return 0;
    return CopyOutA(ToAnsi(path), lpBuffer, nBufferLength);
}

UINT WINAPI GetTempFileNameA(LPCSTR lpPathName, LPCSTR lpPrefixString, UINT uUnique, LPSTR lpTempFileName) {
    if (!lpPathName || !lpTempFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    WideName dir(lpPathName);
    // the prefix is up to three bytes of the ANSI text, whole characters only
    std::string prefix = lpPrefixString ? CutAnsi(lpPrefixString, 3) : std::string();
    std::u16string widePrefix = FromAnsi(prefix);
    WCHAR name[MAX_PATH + 16];
    UINT r = GetTempFileNameW(dir.get(), widePrefix.c_str(), uUnique, name);
    if (!r) return 0;
    std::string a = ToAnsi(name);
    // The caller passes no buffer size, so the agreed limit is MAX_PATH bytes with the terminator.
    // A name that grew beyond it in ANSI is refused rather than written.
    if (a.size() >= MAX_PATH) {
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return 0;
    }
    CopyBytes(lpTempFileName, a.c_str(), a.size() + 1);
    return r;
}

UINT WINAPI GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize) { return CopyOutA("C:\\Windows", lpBuffer, uSize); }
UINT WINAPI GetSystemDirectoryA(LPSTR lpBuffer, UINT uSize) {
    // The text has 19 bytes, so a buffer of at least 20 is needed; otherwise 20 is returned and
    // nothing is written.
    return CopyOutA("C:\\Windows\\system32", lpBuffer, uSize);
}
UINT WINAPI GetDriveTypeA(LPCSTR lpRootPathName) { return GetDriveTypeW(WideName(lpRootPathName).get()); }

// The size goes in as the buffer's capacity. On success it comes back without the terminator, on
// ERROR_BUFFER_OVERFLOW with it: a name of 3 bytes gives 3 or 4.
BOOL WINAPI GetComputerNameA(LPSTR lpBuffer, LPDWORD nSize) {
    if (!nSize) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string name = ToAnsi(plat::core::ComputerName());
    if (!lpBuffer || *nSize <= name.size()) {
        *nSize = static_cast<DWORD>(name.size() + 1);
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return FALSE;
    }
    CopyBytes(lpBuffer, name.c_str(), name.size() + 1);
    *nSize = static_cast<DWORD>(name.size());
    return TRUE;
}

// Differs from GetComputerNameA in two ways that callers can see: the size counts the terminator
// on success too, and a short buffer reports ERROR_INSUFFICIENT_BUFFER.
BOOL WINAPI GetUserNameA(LPSTR lpBuffer, LPDWORD pcbBuffer) {
    if (!pcbBuffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string name = ToAnsi(plat::core::UserName());
    if (!lpBuffer || *pcbBuffer <= name.size()) {
        *pcbBuffer = static_cast<DWORD>(name.size() + 1);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    CopyBytes(lpBuffer, name.c_str(), name.size() + 1);
    *pcbBuffer = static_cast<DWORD>(name.size() + 1);
    return TRUE;
}

DWORD WINAPI GetEnvironmentVariableA(LPCSTR lpName, LPSTR lpBuffer, DWORD nSize) {
    if (!lpName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    bool found = false;
    std::u16string value = plat::core::GetEnv(FromAnsi(lpName), &found);
    if (!found) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    DWORD r = CopyOutA(ToAnsi(value), lpBuffer, nSize);
    // Zero here means the variable exists but is empty. Clearing the last error lets the caller
    // tell this from ERROR_ENVVAR_NOT_FOUND.
    if (r == 0) SetLastError(ERROR_SUCCESS);
    return r;
}

BOOL WINAPI SetEnvironmentVariableA(LPCSTR lpName, LPCSTR lpValue) {
    // Null must survive for the value as well: a null value deletes the variable, while an empty
    // text is a value.
    WideName name(lpName), value(lpValue);
    return SetEnvironmentVariableW(name.get(), value.get());
}

DWORD WINAPI ExpandEnvironmentStringsA(LPCSTR lpSrc, LPSTR lpDst, DWORD nSize) {
    if (!lpSrc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string src = FromAnsi(lpSrc);
    DWORD need = ExpandEnvironmentStringsW(src.c_str(), nullptr, 0);
    std::u16string out(need, u'\0');
    ExpandEnvironmentStringsW(src.c_str(), out.data(), need);
    // The wide count includes the terminator, which is dropped before conversion so that it is not
    // counted twice. An expansion to two single-byte characters gives need 3, a text of 2 and a
    // result of 3.
    out.resize(need ? need - 1 : 0);
    std::string a = ToAnsi(out);
    // A short or missing buffer is left untouched. The result is the full size with the terminator
    // either way, so the caller compares it with nSize to learn whether the text was copied.
    if (lpDst && nSize > a.size()) CopyBytes(lpDst, a.c_str(), a.size() + 1);
    return static_cast<DWORD>(a.size() + 1);
}

void WINAPI OutputDebugStringA(LPCSTR lpOutputString) {
    if (!lpOutputString) return;
    OutputDebugStringW(FromAnsi(lpOutputString).c_str());
}

HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES sa, BOOL bManualReset, BOOL bInitialState, LPCSTR lpName) {
    // Without a name the pointer stays null and the object is created unnamed, private to whoever
    // holds or inherits its handle.
    WideName name(lpName);
    return CreateEventW(sa, bManualReset, bInitialState, name.get());
}

HANDLE WINAPI CreateSemaphoreA(LPSECURITY_ATTRIBUTES sa, LONG lInitialCount, LONG lMaximumCount, LPCSTR lpName) {
    WideName name(lpName);
    return CreateSemaphoreW(sa, lInitialCount, lMaximumCount, name.get());
}

HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES sa, BOOL bInitialOwner, LPCSTR lpName) {
    WideName name(lpName);
    return CreateMutexW(sa, bInitialOwner, name.get());
}

}  // extern "C"
