// Text conversions between UTF-16, UTF-8 and the ANSI code page, and the IPv4 text checks.
#include <cstring>
#include <vector>

#include <windows.h>

#include "kelbrin_util.h"

#pragma GCC visibility push(hidden)
#include "joblog.h"
#include "util_internal.h"
#pragma GCC visibility pop

namespace {

// A conversion's result: its count, or 0 with an empty text left in the buffer; logged under the
// conversion's own line.
template <class Char>
int Converted(LPCWSTR logFormat, int n, Char* buffer) {
    if (n <= 0) buffer[0] = 0;
    DebugLogW(logFormat, n > 0 ? n : 0);
    return n > 0 ? n : 0;
}

}  // namespace

// Converts to the system's ANSI code page, whichever that is. The count includes the terminator,
// so abc gives 4 on success, while an empty text gives 0. The whole buffer is cleared first, so no
// old bytes remain after the text.
int WINAPI UTF16toSJIS(LPCWSTR lpszText, LPSTR lpBuffer, int cbBuffer) {
    if (!lpBuffer || cbBuffer <= 0) return 0;
    memset(lpBuffer, 0, static_cast<size_t>(cbBuffer));
    if (!lpszText || !lpszText[0]) return 0;
    int n = WideCharToMultiByte(CP_ACP, 0, lpszText, -1, lpBuffer, cbBuffer, nullptr, nullptr);
    if (n <= 0) memset(lpBuffer, 0, static_cast<size_t>(cbBuffer));  // never a cut, unterminated text
    return Converted(u"UTF16toSJIS: %d\n", n, lpBuffer);
}

// Null arguments return before the buffer is touched; a conversion that fails, as with too small a
// buffer, leaves an empty text instead.
int WINAPI SJIStoUTF16(LPCSTR lpszText, LPWSTR lpBuffer, int cchBuffer) {
    if (!lpszText || !lpBuffer || cchBuffer <= 0) return 0;
    int n = MultiByteToWideChar(CP_ACP, 0, lpszText, -1, lpBuffer, cchBuffer);
    return Converted(u"SJIStoUTF16: %d\n", n, lpBuffer);
}

// Goes through UTF-16, as the Windows calls convert only to or from it. The first call measures
// the text with its terminator; a failure before the last step returns 0 with lpBuffer unchanged
// and nothing logged.
int WINAPI SJIStoUTF8(LPCSTR lpszText, LPSTR lpBuffer, int cbBuffer) {
    if (!lpszText || !lpBuffer || cbBuffer <= 0) return 0;
    int cch = MultiByteToWideChar(CP_ACP, 0, lpszText, -1, nullptr, 0);
    if (cch <= 0) return 0;
    std::vector<WCHAR> wide(static_cast<size_t>(cch));
    if (MultiByteToWideChar(CP_ACP, 0, lpszText, -1, wide.data(), cch) <= 0) return 0;
    int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), -1, lpBuffer, cbBuffer, nullptr, nullptr);
    return Converted(u"SJIStoUTF8: %d\n", n, lpBuffer);
}

int WINAPI UTF16toUTF8(LPCWSTR lpszText, LPSTR lpBuffer, int cbBuffer) {
    if (!lpszText || !lpBuffer || cbBuffer <= 0) return 0;
    int n = WideCharToMultiByte(CP_UTF8, 0, lpszText, -1, lpBuffer, cbBuffer, nullptr, nullptr);
    return Converted(u"UTF16toUTF8: %d\n", n, lpBuffer);
}

int WINAPI UTF8toUTF16(LPCSTR lpszText, LPWSTR lpBuffer, int cchBuffer) {
    if (!lpszText || !lpBuffer || cchBuffer <= 0) return 0;
    int n = MultiByteToWideChar(CP_UTF8, 0, lpszText, -1, lpBuffer, cchBuffer);
    return Converted(u"UTF8toUTF16: %d\n", n, lpBuffer);
}

namespace {

// Taking an int lets char and WCHAR share the test. Only ASCII digits pass, not full-width ones.
bool IsDigitA(int c) { return c >= '0' && c <= '9'; }

// Four groups of digits with three dots between and nothing after; maxDigits 0 is unlimited.
template <class Char>
bool FourGroups(const Char* text, int maxDigits) {
    if (!text) return false;
    const Char* p = text;
    for (int group = 0; group < 4; ++group) {
        int digits = 0;
        while (IsDigitA(*p)) {
            ++digits;
            ++p;
            // Tested while counting, so with a limit of 3 the text 1234.1.1.1 is refused at its
            // fourth digit.
            if (maxDigits && digits > maxDigits) return false;
        }
        // Refuses an empty group, as in 1..2.3, where the second group starts on a dot.
        if (digits == 0) return false;
        if (group < 3) {
            if (*p != '.') return false;
            ++p;
        }
    }
    // Whatever follows the fourth group fails here, be it a blank or the dot of 1.2.3.4.5.
    return *p == 0;
}

}  // namespace

// Allows at most three digits a group and looks at the form, not the value: 0001.2.3.4 fails here
// but passes ChkIPv4, which sets no limit. Null text gives FALSE.
BOOL WINAPI ChkIPv4W(LPCWSTR lpszText) {
    BOOL ok = FourGroups(lpszText, 3) ? TRUE : FALSE;
    DebugLogW(u"ChkIPv4W(%s) = %d\n", lpszText ? lpszText : u"", ok);
    return ok;
}

BOOL WINAPI ChkIPv4(LPCSTR lpszText) {
    BOOL ok = FourGroups(lpszText, 0) ? TRUE : FALSE;
    DebugLogA("ChkIPv4(%s) = %d\n", lpszText ? lpszText : "", ok);
    return ok;
}
