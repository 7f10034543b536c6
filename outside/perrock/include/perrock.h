#pragma once
// Perrock.dll: device user authentication. Callers load the module by its full path and bind
// these functions by name; the typedefs are the pointer types to bind them with.
//
// The answers come from Perrock.ini beside the module, one section per printer name:
//   [<printer name>]
//   Supported=1          0 or missing: the printer has no user authentication
//   Protocol=7           protocol bits the device accepts; a query's Protocol must be non-zero
//                        and within them (missing: any)
//   SSL=0                the SSL value the device expects (missing: any)
//   Address=127.0.0.1    the printer's network address, "host[:port]"
//   LoginName=, UserName=, GroupName=   the AuthUserInfo texts (64, 64 and 30 characters)
//   Password=            the user's password (stand-in of the device's user store)
// Last errors on FALSE: ERROR_INVALID_PARAMETER (null or bad argument), ERROR_INVALID_PRINTER_NAME
// (no section), ERROR_NOT_SUPPORTED (not supported, or the query does not match),
// ERROR_NO_SUCH_USER (no user, or another one), ERROR_NOT_FOUND (no address),
// ERROR_INVALID_DATA (a text of the ini longer than its field), ERROR_INSUFFICIENT_BUFFER.
#include <windows.h>

#define AUTH_LOGIN_NAME_MAX 64
#define AUTH_USER_NAME_MAX 64
#define AUTH_GROUP_NAME_MAX 30

typedef struct AuthUserInfo {
    WCHAR LoginName[68];  // up to 64 characters, zero-filled
    WCHAR UserName[68];   // up to 64 characters
    WCHAR GroupName[32];  // up to 30 characters
} AUTHUSERINFO, *LPAUTHUSERINFO;
static_assert(sizeof(AuthUserInfo) == 336, "AuthUserInfo is 336 bytes");
static_assert(offsetof(AuthUserInfo, LoginName) == 0, "first text at 0");
static_assert(offsetof(AuthUserInfo, UserName) == 136, "UserName at 136");
static_assert(offsetof(AuthUserInfo, GroupName) == 272, "third text at 272");

#define SUPPORTED_PRINTER_QUERY_VERSION 7

typedef struct SupportedPrinterQuery {
    DWORD dwVersion;       // SUPPORTED_PRINTER_QUERY_VERSION
    DWORD dwReserved;      // 0
    LPCWSTR pPrinterName;
    WORD Protocol;
    WORD SSL;
    BYTE Reserved[4];      // 0
} SUPPORTEDPRINTERQUERY, *LPSUPPORTEDPRINTERQUERY;
static_assert(sizeof(SupportedPrinterQuery) == 24, "SupportedPrinterQuery is 24 bytes");
static_assert(offsetof(SupportedPrinterQuery, pPrinterName) == 8, "printer name at 8");
static_assert(offsetof(SupportedPrinterQuery, Protocol) == 16, "Protocol at 16");
static_assert(offsetof(SupportedPrinterQuery, SSL) == 18, "SSL at 18");
static_assert(offsetof(SupportedPrinterQuery, Reserved) == 20, "reserved at 20");

// Fills the whole record (zero-filled texts) for a printer with authentication and a user.
typedef BOOL(WINAPI* PFN_GetAuthenticationUserInfoW)(LPCWSTR pPrinterName, LPAUTHUSERINFO pInfo);
// cbPassword is the buffer's size in bytes (the driver gives 72); the password and its
// terminator must fit, else nothing is written. *pdwResult: the password's length in characters.
typedef BOOL(WINAPI* PFN_GetUserPasswordW)(LPCWSTR pPrinterName, LPCWSTR pUserName, LPWSTR pPassword,
                                           DWORD cbPassword, LPDWORD pdwResult);
typedef BOOL(WINAPI* PFN_IsSupportedPrinterExW)(const SUPPORTEDPRINTERQUERY* pQuery);
typedef BOOL(WINAPI* PFN_IsSupportedPrinterW)(LPCWSTR pPrinterName);
// cchAddress in characters (the driver gives 256); *pdwResult: the address's length.
typedef BOOL(WINAPI* PFN_GetPrinterAddressW)(LPCWSTR pPrinterName, LPWSTR pAddress, DWORD cchAddress,
                                             LPDWORD pdwResult);

#ifdef PERROCK_EXPORTS
extern "C" {
DECLSPEC_EXPORT BOOL WINAPI GetAuthenticationUserInfoW(LPCWSTR pPrinterName, LPAUTHUSERINFO pInfo);
DECLSPEC_EXPORT BOOL WINAPI GetUserPasswordW(LPCWSTR pPrinterName, LPCWSTR pUserName, LPWSTR pPassword,
                                             DWORD cbPassword, LPDWORD pdwResult);
#ifndef PERROCK_NO_EX
DECLSPEC_EXPORT BOOL WINAPI IsSupportedPrinterExW(const SUPPORTEDPRINTERQUERY* pQuery);
#endif
DECLSPEC_EXPORT BOOL WINAPI IsSupportedPrinterW(LPCWSTR pPrinterName);
DECLSPEC_EXPORT BOOL WINAPI GetPrinterAddressW(LPCWSTR pPrinterName, LPWSTR pAddress, DWORD cchAddress,
                                               LPDWORD pdwResult);
}
#endif
