// Code page and locale queries of a Japanese system, and CompareString.
#include <cstring>
#include <string>

#include "text/lasterror.h"
#include "text/text.h"
#include "windows.h"

using namespace plat::text;

namespace {

// Answers code page and locale questions with fixed values: the system page is 932 and the locale
// Japanese, whatever the host is set to. IsCp932Page maps CP_ACP and its sibling aliases onto 932,
// and UTF-8 is the one other page the queries accept. GetCPInfoExW builds on GetCPInfo, and
// CompareStringA decodes to UTF-16 and hands over to CompareStringW, so folding and ordering live
// in the wide version alone. Nothing here keeps state between calls; failures are reported through
// SetLastErrorInternal.
bool IsCp932Page(UINT cp) { return cp == CP_ACP || cp == CP_OEMCP || cp == CP_MACCP || cp == CP_THREAD_ACP || cp == 932; }

// The high word is zero, so this LCID and the LANGID values cast from it below are the same
// number.
constexpr LCID kJapanese = 0x0411;

}  // namespace

extern "C" BOOL WINAPI IsDBCSLeadByte(BYTE TestChar) { return IsCp932Lead(TestChar) ? TRUE : FALSE; }

extern "C" BOOL WINAPI IsDBCSLeadByteEx(UINT CodePage, BYTE TestChar) {
    if (IsCp932Page(CodePage)) return IsCp932Lead(TestChar) ? TRUE : FALSE;
    // UTF-8 is a known page without double-byte lead bytes, so it answers FALSE and leaves the
    // last error alone.
    if (CodePage != CP_UTF8) SetLastErrorInternal(ERROR_INVALID_PARAMETER);
    return FALSE;
}

extern "C" UINT WINAPI GetACP(void) { return 932; }
extern "C" UINT WINAPI GetOEMCP(void) { return 932; }

extern "C" BOOL WINAPI IsValidCodePage(UINT CodePage) {
    // The aliases are refused here although GetCPInfo takes them: IsValidCodePage(CP_ACP) is FALSE
    // while GetCPInfo(CP_ACP, ...) succeeds.
    return (CodePage == 932 || CodePage == CP_UTF8) ? TRUE : FALSE;
}

extern "C" BOOL WINAPI GetCPInfo(UINT CodePage, LPCPINFO lpCPInfo) {
    if (!lpCPInfo) {
        SetLastErrorInternal(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Clearing first also terminates LeadByte, which is read in pairs up to a zero pair.
    std::memset(lpCPInfo, 0, sizeof *lpCPInfo);
    if (IsCp932Page(CodePage)) {
        lpCPInfo->MaxCharSize = 2;
        lpCPInfo->DefaultChar[0] = '?';
        // Two inclusive ranges, first and last byte. They must stay in step with IsCp932Lead, or
        // callers that split text by this table would disagree with IsDBCSLeadByte.
        const BYTE leads[] = {0x81, 0x9F, 0xE0, 0xFC};
        std::memcpy(lpCPInfo->LeadByte, leads, sizeof leads);
        return TRUE;
    }
    if (CodePage == CP_UTF8) {
        lpCPInfo->MaxCharSize = 4;
        lpCPInfo->DefaultChar[0] = '?';
        return TRUE;
    }
    SetLastErrorInternal(ERROR_INVALID_PARAMETER);
    return FALSE;
}

extern "C" BOOL WINAPI GetCPInfoExW(UINT CodePage, DWORD dwFlags, LPCPINFOEXW lpCPInfoEx) {
    if (!lpCPInfoEx) {
        SetLastErrorInternal(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Working on a local copy leaves the caller's structure untouched for an unknown page;
    // GetCPInfo has already set the error.
    CPINFO base;
    if (!GetCPInfo(CodePage, &base)) return FALSE;
    std::memset(lpCPInfoEx, 0, sizeof *lpCPInfoEx);
    lpCPInfoEx->MaxCharSize = base.MaxCharSize;
    std::memcpy(lpCPInfoEx->DefaultChar, base.DefaultChar, sizeof base.DefaultChar);
    std::memcpy(lpCPInfoEx->LeadByte, base.LeadByte, sizeof base.LeadByte);
    bool utf8 = CodePage == CP_UTF8;
    lpCPInfoEx->UnicodeDefaultChar = utf8 ? u'\uFFFD' : kCp932DefaultUnicode;
    lpCPInfoEx->CodePage = utf8 ? CP_UTF8 : 932;
    const char16_t* name = utf8 ? u"65001 (UTF-8)" : u"932   (ANSI/OEM - Japanese Shift-JIS)";
    // Stops one short of MAX_PATH, so a zero from the memset stays as terminator.
    for (size_t i = 0; name[i] && i + 1 < MAX_PATH; ++i) lpCPInfoEx->CodePageName[i] = name[i];
    return TRUE;
}

extern "C" LCID WINAPI GetUserDefaultLCID(void) { return kJapanese; }
extern "C" LCID WINAPI GetSystemDefaultLCID(void) { return kJapanese; }
extern "C" LCID WINAPI GetThreadLocale(void) { return kJapanese; }
extern "C" LANGID WINAPI GetUserDefaultLangID(void) { return static_cast<LANGID>(kJapanese); }
extern "C" LANGID WINAPI GetSystemDefaultLangID(void) { return static_cast<LANGID>(kJapanese); }
extern "C" LANGID WINAPI GetUserDefaultUILanguage(void) { return static_cast<LANGID>(kJapanese); }
extern "C" LANGID WINAPI GetSystemDefaultUILanguage(void) { return static_cast<LANGID>(kJapanese); }

namespace {

char16_t Fold(char16_t c, DWORD flags) {
    // Width goes first so that the case step sees ordinary letters: U+FF41 minus 0xFEE0 is 0x61,
    // 'a', which Upper then makes 'A'. The ideographic space lies outside that range and needs its
    // own branch.
    if (flags & NORM_IGNOREWIDTH) {
        if (c >= 0xFF01 && c <= 0xFF5E) c = static_cast<char16_t>(c - 0xFEE0);
        else if (c == 0x3000) c = u' ';
    }
    // Katakana sits 0x60 above the matching hiragana: U+3042 becomes U+30A2.
    if ((flags & NORM_IGNOREKANATYPE) && c >= 0x3041 && c <= 0x3096) c = static_cast<char16_t>(c + 0x60);
    if (flags & (NORM_IGNORECASE | LINGUISTIC_IGNORECASE)) c = Upper(c);
    return c;
}

}  // namespace

extern "C" int WINAPI CompareStringW(LCID Locale, DWORD dwCmpFlags, LPCWSTR lpString1, int cchCount1,
                                     LPCWSTR lpString2, int cchCount2) {
    // 0 means failure and is distinct from the three CSTR_ results, which start at 1. A count of
    // -1 stands for a NUL-terminated string.
    if (!lpString1 || !lpString2 || cchCount1 < -1 || cchCount2 < -1) {
        SetLastErrorInternal(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const DWORD known = NORM_IGNORECASE | NORM_IGNORENONSPACE | NORM_IGNORESYMBOLS | LINGUISTIC_IGNORECASE |
                        LINGUISTIC_IGNOREDIACRITIC | SORT_STRINGSORT | NORM_IGNOREKANATYPE | NORM_IGNOREWIDTH |
                        NORM_LINGUISTIC_CASING;
    if (dwCmpFlags & ~known) {
        SetLastErrorInternal(ERROR_INVALID_FLAGS);
        return 0;
    }
    size_t n1 = cchCount1 < 0 ? Length16(lpString1) : static_cast<size_t>(cchCount1);
    size_t n2 = cchCount2 < 0 ? Length16(lpString2) : static_cast<size_t>(cchCount2);
    // A counted string ends at its first NUL, as Windows compares it.
    for (size_t i = 0; i < n1; ++i) if (!lpString1[i]) { n1 = i; break; }
    for (size_t i = 0; i < n2; ++i) if (!lpString2[i]) { n2 = i; break; }
    // Folded units are compared by value, so the order is that of UTF-16 codes and Locale has no
    // influence. When the common part is equal the shorter string is less: "ab" against "abc"
    // gives CSTR_LESS_THAN.
    size_t n = n1 < n2 ? n1 : n2;
    for (size_t i = 0; i < n; ++i) {
        char16_t a = Fold(lpString1[i], dwCmpFlags), b = Fold(lpString2[i], dwCmpFlags);
        if (a != b) return a < b ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
    }
    return n1 == n2 ? CSTR_EQUAL : (n1 < n2 ? CSTR_LESS_THAN : CSTR_GREATER_THAN);
}

extern "C" int WINAPI CompareStringA(LCID Locale, DWORD dwCmpFlags, LPCSTR lpString1, int cchCount1, LPCSTR lpString2,
                                     int cchCount2) {
    // CompareStringW repeats this check, but the length and decoding steps below already read both
    // strings.
    if (!lpString1 || !lpString2 || cchCount1 < -1 || cchCount2 < -1) {
        SetLastErrorInternal(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t n1 = cchCount1 < 0 ? std::strlen(lpString1) : static_cast<size_t>(cchCount1);
    size_t n2 = cchCount2 < 0 ? std::strlen(lpString2) : static_cast<size_t>(cchCount2);
    // Counts are bytes before decoding and UTF-16 units after it, so the decoded sizes are passed
    // on. Undefined CP932 input becomes U+30FB on both sides and so compares equal.
    std::u16string a = DecodeCp932(std::string_view(lpString1, n1));
    std::u16string b = DecodeCp932(std::string_view(lpString2, n2));
    return CompareStringW(Locale, dwCmpFlags, a.c_str(), static_cast<int>(a.size()), b.c_str(),
                          static_cast<int>(b.size()));
}
