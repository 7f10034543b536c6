// Path helpers on UTF-16 Windows paths in caller buffers of MAX_PATH characters.
#include <windows.h>
#include <shlwapi.h>

#include <cstring>

#include "internal/strings.h"

namespace {
// Scans and edits path strings in place, counting both backslash and slash as separators. The
// finders return pointers into the caller's own string, while the editors write a terminator or
// separator into it. No state is kept between calls, and only the existence check touches the file
// system.
bool IsSep(WCHAR c) { return c == u'\\' || c == u'/'; }
}  // namespace

extern "C" {

BOOL WINAPI PathFileExistsW(LPCWSTR pszPath) {
    if (!pszPath || !*pszPath) return FALSE;
    return GetFileAttributesW(pszPath) != INVALID_FILE_ATTRIBUTES;
}

LPWSTR WINAPI PathFindFileNameW(LPCWSTR pszPath) {
    if (!pszPath) return nullptr;
    LPCWSTR name = pszPath;
    // The name moves only when an ordinary character follows the separator or colon, so "C:\dir\"
    // yields "dir\" and not an empty name.
    for (LPCWSTR p = pszPath; *p; ++p)
        if ((IsSep(*p) || *p == u':') && p[1] && !IsSep(p[1])) name = p + 1;
    return const_cast<LPWSTR>(name);
}

LPWSTR WINAPI PathFindExtensionW(LPCWSTR pszPath) {
    if (!pszPath) return nullptr;
    LPCWSTR dot = nullptr, p = pszPath;
    for (; *p; ++p) {
        // A dot before a separator or space is forgotten, so "a.b\c" has no extension and the
        // result points at the terminator.
        if (IsSep(*p) || *p == u' ') dot = nullptr;
        else if (*p == u'.') dot = p;
    }
    return const_cast<LPWSTR>(dot ? dot : p);
}

BOOL WINAPI PathRemoveFileSpecW(LPWSTR pszPath) {
    if (!pszPath || !*pszPath) return FALSE;
    size_t n = plat::Wcslen(pszPath);
    // Keep a root: "C:\", "\" and "\\server" parts stay.
    size_t cut = 0;
    bool found = false;
    // Ends with the last separator: "C:\a\b" gives cut 4 and leaves "C:\a".
    for (size_t i = 0; i < n; ++i)
        if (IsSep(pszPath[i])) cut = i, found = true;
    if (!found) {
        if (n >= 2 && pszPath[1] == u':') {
            if (n == 2) return FALSE;
            pszPath[2] = 0;
            return TRUE;
        }
        pszPath[0] = 0;
        return TRUE;
    }
    if (cut == 2 && pszPath[1] == u':') {  // "C:\name" -> "C:\"
        if (n == 3) return FALSE;
        pszPath[3] = 0;
        return TRUE;
    }
    if (cut == 0) {  // "\name" -> "\"
        if (n == 1) return FALSE;
        pszPath[1] = 0;
        return TRUE;
    }
    if (cut == 1 && IsSep(pszPath[0])) return FALSE;  // "\\server"
    pszPath[cut] = 0;
    return TRUE;
}

LPWSTR WINAPI PathAddBackslashW(LPWSTR pszPath) {
    if (!pszPath) return nullptr;
    size_t n = plat::Wcslen(pszPath);
    if (n && IsSep(pszPath[n - 1])) return pszPath + n;
    // Room is needed for the separator and the terminator, so 258 characters is the longest path
    // accepted.
    if (n + 1 >= MAX_PATH) return nullptr;
    pszPath[n] = u'\\';
    pszPath[n + 1] = 0;
    return pszPath + n + 1;
}

BOOL WINAPI PathAppendW(LPWSTR pszPath, LPCWSTR pszMore) {
    if (!pszPath || !pszMore) return FALSE;
    while (IsSep(*pszMore)) ++pszMore;
    // With its leading separators skipped, pszMore is joined below pszPath even when it began as a
    // rooted path.
    size_t n = plat::Wcslen(pszPath), m = plat::Wcslen(pszMore);
    bool sep = n && !IsSep(pszPath[n - 1]) && m;
    if (n + (sep ? 1 : 0) + m >= MAX_PATH) return FALSE;  // the buffer holds MAX_PATH characters
    if (sep) pszPath[n++] = u'\\';
    std::memcpy(pszPath + n, pszMore, (m + 1) * sizeof(WCHAR));
    return TRUE;
}

}  // extern "C"
