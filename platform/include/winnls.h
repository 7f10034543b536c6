/*
 * Declares the calls that convert text between code pages and UTF-16, compare strings and look up
 * locale data. Conversions take a code page number, while comparisons and lookups take an LCID
 * built from language, sublanguage and sort order by the macros here. CPINFO describes how a code
 * page splits text into characters.
 */
#pragma once
// Code pages, locales and string comparison (kernel32's national language support).
#include "windef.h"

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_MACCP 2
#define CP_THREAD_ACP 3
#define CP_SYMBOL 42
#define CP_UTF7 65000
#define CP_UTF8 65001

#define MB_PRECOMPOSED 0x00000001
#define MB_COMPOSITE 0x00000002
#define MB_USEGLYPHCHARS 0x00000004
#define MB_ERR_INVALID_CHARS 0x00000008

#define WC_DISCARDNS 0x00000010
#define WC_SEPCHARS 0x00000020
#define WC_DEFAULTCHAR 0x00000040
#define WC_ERR_INVALID_CHARS 0x00000080
#define WC_COMPOSITECHECK 0x00000200
#define WC_NO_BEST_FIT_CHARS 0x00000400

#define MAX_LEADBYTES 12
#define MAX_DEFAULTCHAR 2

typedef struct _cpinfo {
    UINT MaxCharSize;
    BYTE DefaultChar[MAX_DEFAULTCHAR];
    // Pairs of first and last lead byte, ended by a pair of zeros. Code page 932 has 81 9F E0 FC
    // 00 00, meaning two ranges.
    BYTE LeadByte[MAX_LEADBYTES];
} CPINFO, *LPCPINFO;

typedef struct _cpinfoexW {
    UINT MaxCharSize;
    BYTE DefaultChar[MAX_DEFAULTCHAR];
    BYTE LeadByte[MAX_LEADBYTES];
    WCHAR UnicodeDefaultChar;
    UINT CodePage;
    WCHAR CodePageName[MAX_PATH];
} CPINFOEXW, *LPCPINFOEXW;

#define LANG_NEUTRAL 0x00
#define LANG_INVARIANT 0x7f
#define LANG_ENGLISH 0x09
#define LANG_JAPANESE 0x11
#define SUBLANG_NEUTRAL 0x00
#define SUBLANG_DEFAULT 0x01
#define SUBLANG_SYS_DEFAULT 0x02
#define SUBLANG_ENGLISH_US 0x01
#define SUBLANG_JAPANESE_JAPAN 0x01
#define SORT_DEFAULT 0x0
// The primary language fills the low 10 bits and the sublanguage the 6 above. Japanese is (0x01 <<
// 10) | 0x11 = 0x411; PRIMARYLANGID and SUBLANGID take it apart into 0x11 and 1.
#define MAKELANGID(p, s) ((((WORD)(s)) << 10) | (WORD)(p))
#define PRIMARYLANGID(lgid) ((WORD)(lgid) & 0x3ff)
#define SUBLANGID(lgid) ((WORD)(lgid) >> 10)
#define MAKELCID(lgid, srtid) ((DWORD)((((DWORD)((WORD)(srtid))) << 16) | ((DWORD)((WORD)(lgid)))))
#define LANGIDFROMLCID(lcid) ((WORD)(lcid))
// Works out to 2 << 10 = 0x800, and the user default below to 0x400. Both are placeholders that
// stand for a configured language, so don't compare them with a concrete identifier.
#define LANG_SYSTEM_DEFAULT MAKELANGID(LANG_NEUTRAL, SUBLANG_SYS_DEFAULT)
#define LANG_USER_DEFAULT MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT)
#define LOCALE_SYSTEM_DEFAULT MAKELCID(LANG_SYSTEM_DEFAULT, SORT_DEFAULT)
#define LOCALE_USER_DEFAULT MAKELCID(LANG_USER_DEFAULT, SORT_DEFAULT)
#define LOCALE_NEUTRAL MAKELCID(MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), SORT_DEFAULT)
#define LOCALE_INVARIANT MAKELCID(MAKELANGID(LANG_INVARIANT, SUBLANG_NEUTRAL), SORT_DEFAULT)

#define NORM_IGNORECASE 0x00000001
#define NORM_IGNORENONSPACE 0x00000002
#define NORM_IGNORESYMBOLS 0x00000004
#define LINGUISTIC_IGNORECASE 0x00000010
#define LINGUISTIC_IGNOREDIACRITIC 0x00000020
#define SORT_STRINGSORT 0x00001000
#define NORM_IGNOREKANATYPE 0x00010000
#define NORM_IGNOREWIDTH 0x00020000
#define NORM_LINGUISTIC_CASING 0x08000000

// Subtracting 2 gives the usual negative, zero or positive order. Check for the failure result 0
// first, or it turns into -2 and looks like less than.
#define CSTR_LESS_THAN 1
#define CSTR_EQUAL 2
#define CSTR_GREATER_THAN 3

extern "C" {
// A length of -1 reads up to and including the terminator; an explicit length adds none. "AB"
// gives 3 with -1 and 2 with length 2. A cchWideChar of 0 only returns the size needed.
DECLSPEC_EXPORT int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                                               LPWSTR lpWideCharStr, int cchWideChar);
DECLSPEC_EXPORT int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                                               LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                                               LPBOOL lpUsedDefaultChar);
// Judges a single byte without context. The second byte of a pair can fall in the lead range too,
// so scan from the start of the string rather than from the middle.
DECLSPEC_EXPORT BOOL WINAPI IsDBCSLeadByte(BYTE TestChar);
DECLSPEC_EXPORT BOOL WINAPI IsDBCSLeadByteEx(UINT CodePage, BYTE TestChar);
DECLSPEC_EXPORT UINT WINAPI GetACP(void);
DECLSPEC_EXPORT UINT WINAPI GetOEMCP(void);
DECLSPEC_EXPORT BOOL WINAPI GetCPInfo(UINT CodePage, LPCPINFO lpCPInfo);
DECLSPEC_EXPORT BOOL WINAPI GetCPInfoExW(UINT CodePage, DWORD dwFlags, LPCPINFOEXW lpCPInfoEx);
DECLSPEC_EXPORT BOOL WINAPI IsValidCodePage(UINT CodePage);

DECLSPEC_EXPORT LCID WINAPI GetUserDefaultLCID(void);
DECLSPEC_EXPORT LCID WINAPI GetSystemDefaultLCID(void);
DECLSPEC_EXPORT LCID WINAPI GetThreadLocale(void);
DECLSPEC_EXPORT LANGID WINAPI GetUserDefaultLangID(void);
DECLSPEC_EXPORT LANGID WINAPI GetSystemDefaultLangID(void);
DECLSPEC_EXPORT LANGID WINAPI GetUserDefaultUILanguage(void);
DECLSPEC_EXPORT LANGID WINAPI GetSystemDefaultUILanguage(void);

// Ordinal comparison after the folds the flags ask for (case, width, kana type);
// CSTR_LESS_THAN / CSTR_EQUAL / CSTR_GREATER_THAN, 0 with the last error on bad input.
DECLSPEC_EXPORT int WINAPI CompareStringW(LCID Locale, DWORD dwCmpFlags, LPCWSTR lpString1, int cchCount1,
                                          LPCWSTR lpString2, int cchCount2);
DECLSPEC_EXPORT int WINAPI CompareStringA(LCID Locale, DWORD dwCmpFlags, LPCSTR lpString1, int cchCount1,
                                          LPCSTR lpString2, int cchCount2);
}

// Locale information (GetLocaleInfo). The user locale is Japanese unless a test sets another.
typedef DWORD LCTYPE;
#define LOCALE_NOUSEROVERRIDE 0x80000000
// Combined by OR with a numeric LCTYPE to get a binary DWORD instead of digits. cchData still
// counts WCHARs, so the DWORD takes 2.
#define LOCALE_RETURN_NUMBER 0x20000000
#define LOCALE_ILANGUAGE 0x00000001
#define LOCALE_SLANGUAGE 0x00000002
#define LOCALE_SENGLANGUAGE 0x00001001
#define LOCALE_SABBREVLANGNAME 0x00000003
#define LOCALE_ICOUNTRY 0x00000005
#define LOCALE_SCOUNTRY 0x00000006
#define LOCALE_SENGCOUNTRY 0x00001002
#define LOCALE_SLIST 0x0000000C
#define LOCALE_IMEASURE 0x0000000D
#define LOCALE_SDECIMAL 0x0000000E
#define LOCALE_STHOUSAND 0x0000000F
#define LOCALE_IDEFAULTCODEPAGE 0x0000000B
#define LOCALE_IDEFAULTANSICODEPAGE 0x00001004
#define LOCALE_SISO639LANGNAME 0x00000059
#define LOCALE_SISO3166CTRYNAME 0x0000005A

extern "C" {
// The returned count includes the terminator for strings, and a cchData of 0 asks for the required
// size. A result of 0 means failure.
DECLSPEC_EXPORT int WINAPI GetLocaleInfoW(LCID Locale, LCTYPE LCType, LPWSTR lpLCData, int cchData);
}
#define GetLocaleInfo GetLocaleInfoW
