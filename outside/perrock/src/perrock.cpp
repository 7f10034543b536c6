// Perrock.dll: answers from Perrock.ini beside the module.
#include <windows.h>

#include "perrock.h"

namespace {

// Answers each query by reading the printer's section of the ini, keeping nothing between calls.
// An exported function checks its arguments, puts a Printer on the stack and calls Open, which
// must come first because it sets the path and section name that the other reads use. Values then
// pass through Text, which tells missing, present and overlong apart, and each function turns that
// into its own last error. Output buffers are cleared early and filled only once everything has
// succeeded.
constexpr DWORD kMaxPassword = 255;  // characters read from the ini
const WCHAR kMissing[] = u"\x01";     // default that no ini value can be

// Perrock.ini in the module's own folder.
bool IniPath(WCHAR (&path)[MAX_PATH]) {
    HMODULE self = nullptr;
    // Looking up this function's own address finds this module and not the host program. The
    // reference count is left alone, so there is no handle to free.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&IniPath), &self))
        return false;
    DWORD n = GetModuleFileNameW(self, path, MAX_PATH);
    // A result equal to MAX_PATH means the path was truncated.
    if (n == 0 || n >= MAX_PATH) return false;
    while (n && path[n - 1] != u'\\' && path[n - 1] != u'/') --n;
    const WCHAR name[] = u"Perrock.ini";
    // The name takes 12 characters with its terminator, so the folder with its trailing slash may
    // have at most 248.
    if (n + sizeof name / sizeof name[0] > MAX_PATH) return false;
    for (size_t i = 0; i < sizeof name / sizeof name[0]; ++i) path[n + i] = name[i];
    return true;
}

// The printer's section: TRUE when it exists (holds at least one key).
struct Printer {
    WCHAR ini[MAX_PATH];
    // Borrowed from the caller, not copied.
    LPCWSTR name;

    bool Open(LPCWSTR printer) {
        name = printer;
        if (!printer || !*printer) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        WCHAR keys[4];
        // A null key asks for the list of key names. Only zero or non-zero matters, so a truncated
        // list in four characters is enough. A failure to build the path gives the same error as a
        // missing section.
        if (!IniPath(ini) || GetPrivateProfileStringW(printer, nullptr, u"", keys, 4, ini) == 0) {
            SetLastError(ERROR_INVALID_PRINTER_NAME);
            return false;
        }
        return true;
    }

    bool Supported() const { return GetPrivateProfileIntW(name, u"Supported", 0, ini) != 0; }

    // A text of at most max characters into out (room for max + 2): 1 read, 0 missing,
    // -1 longer than max.
    int Text(LPCWSTR key, LPWSTR out, DWORD max) const {
        // With max 30 the buffer holds 32: a text of 30 returns 30, while anything longer is cut
        // to 31 and so is recognised as too long.
        DWORD n = GetPrivateProfileStringW(name, key, kMissing, out, max + 2, ini);
        // A key that is present but empty returns 0 characters and counts as read, not as missing.
        if (n == 1 && out[0] == kMissing[0]) {
            out[0] = 0;
            return 0;
        }
        if (n > max) {
            // The password is read through here too, so the cut-off text is wiped.
            SecureZeroMemory(out, (max + 2) * sizeof(WCHAR));
            return -1;
        }
        return 1;
    }
};

BOOL Fail(DWORD err) {
    SetLastError(err);
    return FALSE;
}

// A text field of the record: TRUE when it was read and fits.
bool Field(const Printer& p, LPCWSTR key, LPWSTR field, DWORD max) {
    // Sized for 64 characters, the largest max that may be passed.
    WCHAR buf[AUTH_LOGIN_NAME_MAX + 2] = {};
    int r = p.Text(key, buf, max);
    if (r < 0) return false;
    // Copies no terminator; the field must already be zero-filled. A missing key leaves it empty
    // and still succeeds.
    for (DWORD i = 0; i <= max && buf[i]; ++i) field[i] = buf[i];
    return true;
}

BOOL Answer(BOOL supported) {
    SetLastError(supported ? ERROR_SUCCESS : ERROR_NOT_SUPPORTED);
    return supported;
}

}  // namespace

extern "C" {

BOOL WINAPI GetAuthenticationUserInfoW(LPCWSTR pPrinterName, LPAUTHUSERINFO pInfo) {
    if (!pInfo) return Fail(ERROR_INVALID_PARAMETER);
    std::memset(pInfo, 0, sizeof *pInfo);
    Printer p;
    if (!p.Open(pPrinterName)) return FALSE;
    if (!p.Supported()) return Fail(ERROR_NOT_SUPPORTED);
    // Collected in a local record, so an overlong later field can't leave the caller with half an
    // answer.
    AuthUserInfo info = {};
    if (!Field(p, u"LoginName", info.LoginName, AUTH_LOGIN_NAME_MAX) ||
        !Field(p, u"UserName", info.UserName, AUTH_USER_NAME_MAX) ||
        !Field(p, u"GroupName", info.GroupName, AUTH_GROUP_NAME_MAX))
        return Fail(ERROR_INVALID_DATA);
    // Catches both a missing and an empty UserName; the other two texts may be empty.
    if (!info.UserName[0]) return Fail(ERROR_NO_SUCH_USER);
    *pInfo = info;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL WINAPI GetUserPasswordW(LPCWSTR pPrinterName, LPCWSTR pUserName, LPWSTR pPassword, DWORD cbPassword,
                             LPDWORD pdwResult) {
    if (!pUserName || !pPassword || cbPassword < sizeof(WCHAR)) return Fail(ERROR_INVALID_PARAMETER);
    // Whole characters only: 72 bytes give 36, enough for a password of 35 and its terminator.
    const DWORD cch = cbPassword / sizeof(WCHAR);
    std::memset(pPassword, 0, cch * sizeof(WCHAR));
    if (pdwResult) *pdwResult = 0;
    Printer p;
    if (!p.Open(pPrinterName)) return FALSE;
    if (!p.Supported()) return Fail(ERROR_NOT_SUPPORTED);
    WCHAR user[AUTH_USER_NAME_MAX + 2];
    // The stored user must match, ignoring case, before the password is read. An overlong UserName
    // is reported as no such user as well.
    if (p.Text(u"UserName", user, AUTH_USER_NAME_MAX) <= 0 || !user[0] || lstrcmpiW(user, pUserName) != 0)
        return Fail(ERROR_NO_SUCH_USER);
    WCHAR secret[kMaxPassword + 2];
    int r = p.Text(u"Password", secret, kMaxPassword);
    DWORD err = ERROR_SUCCESS, len = 0;
    if (r < 0) err = ERROR_INVALID_DATA;
    else if (r == 0) err = ERROR_NO_SUCH_USER;
    else {
        while (secret[len]) ++len;
        // len excludes the terminator. An empty password is valid and returns length 0.
        if (len + 1 > cch) err = ERROR_INSUFFICIENT_BUFFER;
        else std::memcpy(pPassword, secret, (len + 1) * sizeof(WCHAR));
    }
    // The outcomes above only set err, so success and failure both pass through this wipe.
    SecureZeroMemory(secret, sizeof secret);
    if (err) return Fail(err);
    if (pdwResult) *pdwResult = len;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

#ifndef PERROCK_NO_EX
BOOL WINAPI IsSupportedPrinterExW(const SUPPORTEDPRINTERQUERY* pQuery) {
    if (!pQuery || pQuery->dwVersion != SUPPORTED_PRINTER_QUERY_VERSION) return Fail(ERROR_INVALID_PARAMETER);
    Printer p;
    if (!p.Open(pQuery->pPrinterName)) return FALSE;
    if (!p.Supported()) return Answer(FALSE);
    const INT any = -1;
    INT protocols = static_cast<INT>(GetPrivateProfileIntW(p.name, u"Protocol", any, p.ini));
    INT ssl = static_cast<INT>(GetPrivateProfileIntW(p.name, u"SSL", any, p.ini));
    // Zero has no bits outside the mask and would pass the next test, so it is refused separately.
    if (pQuery->Protocol == 0) return Answer(FALSE);
    // Every requested bit must be accepted: with Protocol=5, a query of 4 passes, but 6 leaves bit
    // 2 over and is refused.
    if (protocols != any && (pQuery->Protocol & ~static_cast<unsigned>(protocols))) return Answer(FALSE);
    if (ssl != any && pQuery->SSL != ssl) return Answer(FALSE);
    return Answer(TRUE);
}
#endif

BOOL WINAPI IsSupportedPrinterW(LPCWSTR pPrinterName) {
    Printer p;
    // Open has already set the error, so a missing section stays distinct from a printer that
    // isn't supported.
    if (!p.Open(pPrinterName)) return FALSE;
    return Answer(p.Supported());
}

// Doesn't consult Supported: the address is returned for a printer without authentication too.
BOOL WINAPI GetPrinterAddressW(LPCWSTR pPrinterName, LPWSTR pAddress, DWORD cchAddress, LPDWORD pdwResult) {
    if (!pAddress || cchAddress == 0) return Fail(ERROR_INVALID_PARAMETER);
    pAddress[0] = 0;
    if (pdwResult) *pdwResult = 0;
    Printer p;
    if (!p.Open(pPrinterName)) return FALSE;
    WCHAR address[256 + 2];
    int r = p.Text(u"Address", address, 256);
    if (r <= 0 || !address[0]) return Fail(r < 0 ? ERROR_INVALID_DATA : ERROR_NOT_FOUND);
    DWORD len = 0;
    while (address[len]) ++len;
    // An address of 255 characters fits a buffer of 256; one of 256 doesn't, and the buffer then
    // stays an empty string.
    if (len + 1 > cchAddress) return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(pAddress, address, (len + 1) * sizeof(WCHAR));
    if (pdwResult) *pdwResult = len;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

}  // extern "C"
