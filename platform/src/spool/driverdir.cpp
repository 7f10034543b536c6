// GetPrinterDriverDirectory: the folder in which driver files wait before a driver is added.
#include <windows.h>
#include <winspool.h>

#include <cstring>

#include "core/core.h"
#include "internal/strings.h"

namespace {

// Answers which folder belongs to a printer environment, choosing between two fixed strings. The W
// form looks the folder up and passes it to Give, which reports the size and copies the bytes when
// they fit. The A form calls the W form with a local buffer and converts the result, so its size
// counts ANSI bytes.
bool DriverDirectory(LPCWSTR environment, std::u16string& out) {
    std::u16string env = environment && *environment ? environment : u"Windows x64";
    if (plat::EqualsNoCase(env, u"Windows x64")) out = u"C:\\Windows\\System32\\spool\\DRIVERS\\x64";
    else if (plat::EqualsNoCase(env, u"Windows NT x86")) out = u"C:\\Windows\\System32\\spool\\DRIVERS\\W32X86";
    else return false;
    return true;
}

// The size-query protocol: the size always, the bytes when they fit.
BOOL Give(const void* bytes, DWORD needed, LPBYTE buf, DWORD cbBuf, LPDWORD pcbNeeded) {
    // Set before the fit check, so a first call with a null buffer learns how much to allocate.
    if (pcbNeeded) *pcbNeeded = needed;
    if (!buf || cbBuf < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(buf, bytes, needed);
    return TRUE;
}

}  // namespace

extern "C" {

BOOL WINAPI GetPrinterDriverDirectoryW(LPWSTR pName, LPWSTR pEnvironment, DWORD Level, LPBYTE pDriverDirectory,
                                       DWORD cbBuf, LPDWORD pcbNeeded) {
    if (Level != 1) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    std::u16string dir;
    if (!DriverDirectory(pEnvironment, dir)) {
        SetLastError(ERROR_INVALID_ENVIRONMENT);
        return FALSE;
    }
    // The size is in bytes with the terminator: the x64 folder has 37 characters, so 76 bytes.
    return Give(dir.c_str(), DWORD((dir.size() + 1) * sizeof(WCHAR)), pDriverDirectory, cbBuf, pcbNeeded);
}

BOOL WINAPI GetPrinterDriverDirectoryA(LPSTR pName, LPSTR pEnvironment, DWORD Level, LPBYTE pDriverDirectory,
                                       DWORD cbBuf, LPDWORD pcbNeeded) {
    std::u16string env = pEnvironment ? plat::core::FromAnsi(pEnvironment) : std::u16string();
    WCHAR wide[MAX_PATH] = {};
    DWORD wideNeeded = 0;
    // A null environment is passed on as null, leaving the choice of default to the W form.
    if (!GetPrinterDriverDirectoryW(nullptr, pEnvironment ? env.data() : nullptr, Level, reinterpret_cast<LPBYTE>(wide),
                                    sizeof wide, &wideNeeded))
        return FALSE;
    std::string ansi = plat::core::ToAnsi(wide);
    return Give(ansi.c_str(), DWORD(ansi.size() + 1), pDriverDirectory, cbBuf, pcbNeeded);
}
}
