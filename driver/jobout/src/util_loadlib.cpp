// Library loading from this library's own folder first.
#include <string>

#include <windows.h>

#include "kelbrin_util.h"

#pragma GCC visibility push(hidden)
#include "joblog.h"
#include "module.h"
#include "util_internal.h"
#pragma GCC visibility pop

// Tries three places in turn and returns the first handle that loads: the module's folder, the
// system directory, then the bare name through the system's own search. A folder that cannot be
// determined only skips its step.
HMODULE KelbrinLoadLibraryMyF(LPCWSTR lpFileName) {
    if (!lpFileName || !lpFileName[0]) return nullptr;
    DebugLogW(u"LoadLibraryMyF(%s)\n", lpFileName);
    WCHAR path[MAX_PATH + 1] = {};
    DWORD n = GetModuleFileNameW(KelbrinModule(), path, MAX_PATH);
    // A cut path is reported as the full buffer size, so a length of MAX_PATH counts as failure.
    if (n > 0 && n < MAX_PATH) {
        std::u16string own(path, n);
        size_t slash = own.find_last_of(u"\\/");
        if (slash != std::u16string::npos) {
            std::u16string full = own.substr(0, slash + 1) + lpFileName;
            if (HMODULE h = LoadLibraryW(full.c_str())) return h;
        }
    }
    WCHAR sys[MAX_PATH + 1] = {};
    UINT cch = GetSystemDirectoryW(sys, MAX_PATH);
    if (cch > 0 && cch < MAX_PATH) {
        std::u16string full(sys, cch);
        // The separator is added only if the directory does not already end in one.
        if (full.back() != u'\\') full += u'\\';
        full += lpFileName;
        if (HMODULE h = LoadLibraryW(full.c_str())) return h;
    }
    HMODULE h = LoadLibraryW(lpFileName);
    if (!h) DebugLogW(u"LoadLibraryMyF: %s not loaded (%d)\n", lpFileName, static_cast<int>(GetLastError()));
    return h;
}

HMODULE WINAPI LoadLibraryMyF(LPCWSTR lpFileName) { return KelbrinLoadLibraryMyF(lpFileName); }
