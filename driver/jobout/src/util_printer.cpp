// Printer driver lookups through the spooler.
#include <cstring>
#include <string>
#include <vector>

#include <windows.h>
#include <winspool.h>

#include "kelbrin_util.h"

#pragma GCC visibility push(hidden)
#include "joblog.h"
#include "util_internal.h"
#pragma GCC visibility pop

namespace {

// Finds a printer's driver folder through the spooler, loads a library from it, and reads one text
// value of the printer's data. A Printer opens its handle in the constructor and closes it in the
// destructor, so every early return gives it back; h stays null after a failed open, and users
// test it first. DriverFolder serves both the exported wrapper and pridrvLoadLibrary, which turns
// to the system directory when the folder or the load fails.
struct Printer {
    HANDLE h = nullptr;
    explicit Printer(LPCWSTR name) {
        if (!OpenPrinterW(const_cast<LPWSTR>(name), &h, nullptr)) h = nullptr;
    }
    ~Printer() {
        if (h) ClosePrinter(h);
    }
};

}  // namespace

namespace {

BOOL DriverFolder(LPCWSTR lpszPrinter, LPWSTR lpBuffer) {
    if (!lpszPrinter || !lpBuffer) return FALSE;
    Printer printer(lpszPrinter);
    if (!printer.h) {
        DebugLogW(u"pridrvGetPrinterDriverFolder(%s): not opened\n", lpszPrinter);
        return FALSE;
    }
    DWORD needed = 0;
    // Size query: without a buffer the call is expected to fail but sets needed, so its result is
    // ignored and a zero size is the failure.
    GetPrinterDriverW(printer.h, nullptr, 2, nullptr, 0, &needed);
    if (needed == 0) return FALSE;
    std::vector<BYTE> buf(needed);
    if (!GetPrinterDriverW(printer.h, nullptr, 2, buf.data(), needed, &needed)) return FALSE;
    const auto* info = reinterpret_cast<const DRIVER_INFO_2W*>(buf.data());
    if (!info->pDriverPath) return FALSE;
    std::u16string path(info->pDriverPath);
    size_t slash = path.find_last_of(u'\\');
    // Cutting after the last backslash turns C:\drv\a.dll into C:\drv\, ready for a file name to
    // follow. The folder and its terminator fit in MAX_PATH characters, the room lpBuffer must
    // have.
    if (slash == std::u16string::npos || slash + 1 >= MAX_PATH) return FALSE;
    path.resize(slash + 1);
    memcpy(lpBuffer, path.c_str(), (path.size() + 1) * sizeof(WCHAR));
    return TRUE;
}

}  // namespace

BOOL WINAPI pridrvGetPrinterDriverFolder(LPCWSTR lpszPrinter, LPWSTR lpBuffer) {
    return DriverFolder(lpszPrinter, lpBuffer);
}

HMODULE WINAPI pridrvLoadLibrary(LPCWSTR lpszPrinter, LPCWSTR lpFileName) {
    if (!lpFileName || !lpFileName[0]) return nullptr;
    WCHAR folder[MAX_PATH] = {};
    if (DriverFolder(lpszPrinter, folder)) {
        std::u16string full = std::u16string(folder) + lpFileName;
        if (HMODULE h = LoadLibraryW(full.c_str())) return h;
    }
    WCHAR sys[MAX_PATH + 1] = {};
    UINT cch = GetSystemDirectoryW(sys, MAX_PATH);
    // A buffer that is too small makes the call return the size it wants, so a count of MAX_PATH
    // or more is a failure too.
    if (cch == 0 || cch >= MAX_PATH) return nullptr;
    std::u16string full(sys, cch);
    if (full.back() != u'\\') full += u'\\';
    full += lpFileName;
    HMODULE h = LoadLibraryW(full.c_str());
    if (!h) DebugLogW(u"pridrvLoadLibrary(%s): not loaded\n", lpFileName);
    return h;
}

BOOL WINAPI pridrvGetPrinterGUID(LPCWSTR lpszPrinter, LPCWSTR lpszValueName, LPWSTR lpBuffer) {
    if (!lpBuffer) return FALSE;
    memset(lpBuffer, 0, 32 * sizeof(WCHAR));
    if (!lpszPrinter || !lpszValueName) return FALSE;
    Printer printer(lpszPrinter);
    if (!printer.h) return FALSE;
    DWORD type = 0, needed = 0;
    DWORD rc = GetPrinterDataW(printer.h, const_cast<LPWSTR>(lpszValueName), &type, nullptr, 0, &needed);
    if ((rc != ERROR_MORE_DATA && rc != ERROR_SUCCESS) || needed == 0) return FALSE;
    std::vector<BYTE> data(needed + sizeof(WCHAR), 0);
    if (GetPrinterDataW(printer.h, const_cast<LPWSTR>(lpszValueName), &type, data.data(), needed, &needed) !=
        ERROR_SUCCESS)
        return FALSE;
    // The caller's buffer holds MAX_PATH characters: a longer value is refused, never cut.
    size_t cch = needed / sizeof(WCHAR);
    const WCHAR* text = reinterpret_cast<const WCHAR*>(data.data());
    // Counting stops at the first null or at the stored size, so data without a terminator is read
    // no further than its end.
    size_t len = 0;
    while (len < cch && text[len]) ++len;
    if (len + 1 > MAX_PATH) return FALSE;
    memcpy(lpBuffer, text, len * sizeof(WCHAR));
    lpBuffer[len] = 0;
    return TRUE;
}
