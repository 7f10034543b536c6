// The executable associated with a file extension.
#include <string>

#include <windows.h>
#include <shlwapi.h>

#include "kelbrin_util.h"

#pragma GCC visibility push(hidden)
#include "joblog.h"
#include "util_internal.h"
#pragma GCC visibility pop

// Finds the program that opens files of an extension, given with or without its dot: "pdf" becomes
// ".pdf", while a lone dot is refused.
BOOL WINAPI GetExecutable(LPCWSTR lpszExtension, LPWSTR lpBuffer) {
    if (!lpszExtension || !lpBuffer) return FALSE;
    std::u16string ext(lpszExtension);
    if (ext.empty() || ext == u".") return FALSE;
    if (ext[0] != u'.') ext.insert(ext.begin(), u'.');
    // lpBuffer must hold MAX_PATH characters; ASSOCF_NOTRUNCATE makes a longer path fail instead
    // of being cut.
    DWORD cch = MAX_PATH;
    HRESULT hr = AssocQueryStringW(ASSOCF_NOTRUNCATE, ASSOCSTR_EXECUTABLE, ext.c_str(), u"open", lpBuffer, &cch);
    DebugLogW(u"GetExecutable(%s) = %x\n", ext.c_str(), static_cast<int>(hr));
    if (hr != S_OK) return FALSE;
    return lpBuffer[0] ? TRUE : FALSE;
}
