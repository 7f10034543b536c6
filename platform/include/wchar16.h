/*
 * Measures, copies, compares, searches, splits and converts zero-terminated UTF-16 text, mostly
 * inline, and declares the printf family. The plain functions trust the caller for termination and
 * room, while the _s copy and append forms measure with wcsnlen before they write. The integer
 * parsers share Parse, each passing the largest magnitude it accepts and then applying sign and
 * errno itself; the integer writers end in ToText. Sizes and counts are in WCHAR units, not bytes.
 */
#pragma once
// The CRT's wide string functions for WCHAR (UTF-16) under their CRT names, so the system's code
// reads as it does on Windows. The case functions fold ASCII only, as the CRT does in the "C"
// locale; CharUpperW and CompareStringW fold all of Unicode. The _s functions never write past
// the size they are given: on failure the destination is emptied and an errno value returned.
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "windef.h"

#ifndef _ERRNO_T_DEFINED
#define _ERRNO_T_DEFINED
typedef int errno_t;
#endif
#ifndef STRUNCATE
#define STRUNCATE 80
#endif
#ifndef _TRUNCATE
// The largest size_t, so no real count collides with it; wcsncpy_s tests for it before treating
// count as a length.
#define _TRUNCATE ((size_t)-1)
#endif

inline size_t wcslen(const WCHAR* s) {
    const WCHAR* p = s;
    while (*p) ++p;
    return static_cast<size_t>(p - s);
}
// The bound is tested before the character, so s[max] is not read. A result equal to max means no
// terminator was found, which the _s functions use as their test for text that is too long.
inline size_t wcsnlen(const WCHAR* s, size_t max) {
    size_t n = 0;
    while (n < max && s[n]) ++n;
    return n;
}
inline WCHAR* wcscpy(WCHAR* d, const WCHAR* s) {
    WCHAR* r = d;
    while ((*d++ = *s++)) {}
    return r;
}
// When s has n or more units, d gets no terminator: "abcd" with n = 3 writes a, b, c and nothing
// after. A shorter s is padded with zeros up to n.
inline WCHAR* wcsncpy(WCHAR* d, const WCHAR* s, size_t n) {
    size_t i = 0;
    for (; i < n && s[i]; ++i) d[i] = s[i];
    for (; i < n; ++i) d[i] = 0;
    return d;
}
inline WCHAR* wcscat(WCHAR* d, const WCHAR* s) {
    wcscpy(d + wcslen(d), s);
    return d;
}
// Unlike wcsncpy this always terminates, so d needs room for its own text, n units and one more.
inline WCHAR* wcsncat(WCHAR* d, const WCHAR* s, size_t n) {
    WCHAR* p = d + wcslen(d);
    size_t i = 0;
    for (; i < n && s[i]; ++i) p[i] = s[i];
    p[i] = 0;
    return d;
}
inline int wcscmp(const WCHAR* a, const WCHAR* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b ? 0 : (*a < *b ? -1 : 1);
}
inline int wcsncmp(const WCHAR* a, const WCHAR* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
        if (!a[i]) return 0;
    }
    return 0;
}
inline WCHAR towupper(WCHAR c) { return (c >= u'a' && c <= u'z') ? static_cast<WCHAR>(c - 32) : c; }
inline WCHAR towlower(WCHAR c) { return (c >= u'A' && c <= u'Z') ? static_cast<WCHAR>(c + 32) : c; }
// The CRT's wide decimal-digit class: the digits of every script of the BMP, as Windows' character
// types give them, with the Latin-1 superscripts 1, 2 and 3.
inline int iswdigit(WCHAR c) {
    // Each entry starts a run of ten digits, so 0x0665 matches through 0x0660. The number parsers
    // use Digit, which knows ASCII only, so a character accepted here may still stop wcstol.
    static const WCHAR zeros[] = {0x0030, 0x0660, 0x06F0, 0x07C0, 0x0966, 0x09E6, 0x0A66, 0x0AE6, 0x0B66, 0x0BE6,
                                  0x0C66, 0x0CE6, 0x0D66, 0x0DE6, 0x0E50, 0x0ED0, 0x0F20, 0x1040, 0x1090, 0x17E0,
                                  0x1810, 0x1946, 0x19D0, 0x1A80, 0x1A90, 0x1B50, 0x1BB0, 0x1C40, 0x1C50, 0xA620,
                                  0xA8D0, 0xA900, 0xA9D0, 0xA9F0, 0xAA50, 0xABF0, 0xFF10};
    if (c == 0x00B2 || c == 0x00B3 || c == 0x00B9) return 1;
    for (WCHAR z : zeros)
        if (c >= z && c < z + 10) return 1;
    return 0;
}
inline int _wcsicmp(const WCHAR* a, const WCHAR* b) {
    for (;; ++a, ++b) {
        // Folding to lower case decides where punctuation sorts: '_' (0x5F) comes before 'a'
        // (0x61), while upper case would put it after 'A' (0x41).
        WCHAR x = towlower(*a), y = towlower(*b);
        if (x != y) return x < y ? -1 : 1;
        if (!x) return 0;
    }
}
inline int _wcsnicmp(const WCHAR* a, const WCHAR* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        WCHAR x = towlower(a[i]), y = towlower(b[i]);
        if (x != y) return x < y ? -1 : 1;
        if (!x) return 0;
    }
    return 0;
}
inline const WCHAR* wcschr(const WCHAR* s, WCHAR c) {
    for (;; ++s) {
        // The match is tested before the end, so searching for 0 returns the terminator rather
        // than null; wcsrchr keeps the same order.
        if (*s == c) return s;
        if (!*s) return nullptr;
    }
}
inline WCHAR* wcschr(WCHAR* s, WCHAR c) { return const_cast<WCHAR*>(wcschr(static_cast<const WCHAR*>(s), c)); }
inline const WCHAR* wcsrchr(const WCHAR* s, WCHAR c) {
    const WCHAR* r = nullptr;
    for (;; ++s) {
        if (*s == c) r = s;
        if (!*s) return r;
    }
}
inline WCHAR* wcsrchr(WCHAR* s, WCHAR c) { return const_cast<WCHAR*>(wcsrchr(static_cast<const WCHAR*>(s), c)); }
inline const WCHAR* wcsstr(const WCHAR* s, const WCHAR* find) {
    if (!*find) return s;
    for (; *s; ++s) {
        size_t i = 0;
        while (find[i] && s[i] == find[i]) ++i;
        if (!find[i]) return s;
    }
    return nullptr;
}
inline WCHAR* wcsstr(WCHAR* s, const WCHAR* find) {
    return const_cast<WCHAR*>(wcsstr(static_cast<const WCHAR*>(s), find));
}
inline const WCHAR* wcspbrk(const WCHAR* s, const WCHAR* set) {
    for (; *s; ++s)
        for (const WCHAR* k = set; *k; ++k)
            if (*s == *k) return s;
    return nullptr;
}
inline WCHAR* wcspbrk(WCHAR* s, const WCHAR* set) {
    return const_cast<WCHAR*>(wcspbrk(static_cast<const WCHAR*>(s), set));
}
inline WCHAR* _wcsupr(WCHAR* s) {
    for (WCHAR* p = s; *p; ++p) *p = towupper(*p);
    return s;
}
inline WCHAR* _wcslwr(WCHAR* s) {
    for (WCHAR* p = s; *p; ++p) *p = towlower(*p);
    return s;
}
inline WCHAR* wmemcpy(WCHAR* d, const WCHAR* s, size_t n) {
    for (size_t i = 0; i < n; ++i) d[i] = s[i];
    return d;
}
// Copies in the direction that reads each unit before it is overwritten: forwards when d lies
// below s, backwards otherwise. wcscpy_s and wcsncpy_s use it, so an overlapping source is still
// copied whole.
inline WCHAR* wmemmove(WCHAR* d, const WCHAR* s, size_t n) {
    if (d < s) {
        for (size_t i = 0; i < n; ++i) d[i] = s[i];
    } else {
        for (size_t i = n; i-- > 0;) d[i] = s[i];
    }
    return d;
}
inline WCHAR* wmemset(WCHAR* d, WCHAR c, size_t n) {
    for (size_t i = 0; i < n; ++i) d[i] = c;
    return d;
}
inline int wmemcmp(const WCHAR* a, const WCHAR* b, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

namespace plat_wchar16 {
inline bool IsSpace(WCHAR c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }
inline int Digit(WCHAR c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'z') return c - u'a' + 10;
    if (c >= u'A' && c <= u'Z') return c - u'A' + 10;
    // Larger than the highest base, 36, so a character that is no digit ends the loop in Parse.
    return 99;
}
// Parses as strtoull does: the magnitude saturates at `limit` (overflow set) and the sign is returned apart.
inline uint64_t Parse(const WCHAR* s, WCHAR** end, int base, uint64_t limit, bool* negative, bool* overflow) {
    const WCHAR* p = s;
    *negative = false;
    *overflow = false;
    // Set first, so that an invalid base or text without digits leaves *end at the start of s,
    // before any skipped spaces and sign.
    if (end) *end = const_cast<WCHAR*>(s);
    if (base < 0 || base == 1 || base > 36) return 0;
    while (IsSpace(*p)) ++p;
    if (*p == u'+' || *p == u'-') *negative = *p++ == u'-';
    // The prefix counts only when a hex digit follows: "0xg" in base 16 is read as the digit 0,
    // and *end stays on the x.
    if ((base == 0 || base == 16) && p[0] == u'0' && (p[1] == u'x' || p[1] == u'X') && Digit(p[2]) < 16) {
        p += 2;
        base = 16;
    } else if (base == 0) {
        base = p[0] == u'0' ? 8 : 10;
    }
    const WCHAR* digits = p;
    uint64_t v = 0;
    for (int d; (d = Digit(*p)) < base; ++p) {
        // Testing before multiplying keeps v from wrapping. With limit 0xFFFFFFFF, base 10 and v =
        // 429496729, the digit 5 passes but 6 does not, as (limit - 6) / 10 is 429496728. The loop
        // runs on after an overflow so that *end lands behind the whole number.
        if (v > (limit - d) / base) *overflow = true;
        else v = v * base + d;
    }
    if (p == digits) return 0;
    if (end) *end = const_cast<WCHAR*>(p);
    return *overflow ? limit : v;
}
}  // namespace plat_wchar16

// long is 32 bits on Windows: these return and saturate within LONG / ULONG.
inline long wcstol(const WCHAR* s, WCHAR** end, int base) {
    bool neg, over;
    // The limit is the magnitude of the lowest value, so "-2147483648" passes; the same digits
    // without the minus are caught by the next test and give 2147483647 with ERANGE.
    uint64_t m = plat_wchar16::Parse(s, end, base, 0x80000000ull, &neg, &over);
    if (!neg && m > 0x7FFFFFFFull) {
        errno = ERANGE;
        return 0x7FFFFFFFL;
    }
    if (over) {
        errno = ERANGE;
        return neg ? -0x7FFFFFFFL - 1 : 0x7FFFFFFFL;
    }
    return neg ? -static_cast<long>(m) : static_cast<long>(m);
}
inline unsigned long wcstoul(const WCHAR* s, WCHAR** end, int base) {
    bool neg, over;
    uint64_t m = plat_wchar16::Parse(s, end, base, 0xFFFFFFFFull, &neg, &over);
    if (over) {
        errno = ERANGE;
        return 0xFFFFFFFFul;
    }
    // A minus sign wraps within 32 bits, so "-1" gives 4294967295 without ERANGE, also where long
    // has 64 bits.
    return neg ? static_cast<uint32_t>(0u - static_cast<uint32_t>(m)) : static_cast<unsigned long>(m);
}
inline long long _wcstoi64(const WCHAR* s, WCHAR** end, int base) {
    bool neg, over;
    uint64_t m = plat_wchar16::Parse(s, end, base, 0x8000000000000000ull, &neg, &over);
    if ((!neg && m > 0x7FFFFFFFFFFFFFFFull) || over) {
        errno = ERANGE;
        return neg ? INT64_MIN : INT64_MAX;
    }
    // Negated while unsigned, because m may be 0x8000000000000000, which has no positive signed
    // counterpart.
    return neg ? static_cast<long long>(0 - m) : static_cast<long long>(m);
}
inline unsigned long long _wcstoui64(const WCHAR* s, WCHAR** end, int base) {
    bool neg, over;
    uint64_t m = plat_wchar16::Parse(s, end, base, UINT64_MAX, &neg, &over);
    if (over) {
        errno = ERANGE;
        return UINT64_MAX;
    }
    return neg ? 0 - m : m;
}
inline long _wtol(const WCHAR* s) { return wcstol(s, nullptr, 10); }
inline int _wtoi(const WCHAR* s) { return static_cast<int>(wcstol(s, nullptr, 10)); }
inline long long _wtoi64(const WCHAR* s) { return _wcstoi64(s, nullptr, 10); }

inline errno_t wcscpy_s(WCHAR* d, size_t size, const WCHAR* s) {
    if (!d || !size) return EINVAL;
    if (!s) {
        d[0] = 0;
        return EINVAL;
    }
    // "abc" has n = 3 and fits in size 4; size 3 leaves no room for the terminator and gives
    // ERANGE.
    size_t n = wcsnlen(s, size);
    if (n >= size) {
        d[0] = 0;
        return ERANGE;
    }
    wmemmove(d, s, n);
    d[n] = 0;
    return 0;
}
// Copies at most count units and terminates: from "abcdef" with count 3, size 4 receives "abc",
// while size 3 fails and empties d. With _TRUNCATE the text is cut to size - 1 units and STRUNCATE
// returned, so a nonzero result is not always a failure.
inline errno_t wcsncpy_s(WCHAR* d, size_t size, const WCHAR* s, size_t count) {
    if (!d || !size) return EINVAL;
    if (!s) {
        d[0] = 0;
        return count ? EINVAL : 0;
    }
    size_t n = wcsnlen(s, count == _TRUNCATE ? size : count);
    if (n >= size) {
        if (count == _TRUNCATE) {
            wmemmove(d, s, size - 1);
            d[size - 1] = 0;
            return STRUNCATE;
        }
        d[0] = 0;
        return ERANGE;
    }
    wmemmove(d, s, n);
    d[n] = 0;
    return 0;
}
inline errno_t wcscat_s(WCHAR* d, size_t size, const WCHAR* s) {
    if (!d || !size) return EINVAL;
    // A d without a terminator inside its size gives have == size and is refused. Failures from
    // here on also discard the text already in d.
    size_t have = wcsnlen(d, size);
    if (have == size || !s) {
        d[0] = 0;
        return EINVAL;
    }
    size_t n = wcsnlen(s, size - have);
    if (have + n >= size) {
        d[0] = 0;
        return ERANGE;
    }
    wmemmove(d + have, s, n);
    d[have + n] = 0;
    return 0;
}
template <size_t N>
inline errno_t wcscpy_s(WCHAR (&d)[N], const WCHAR* s) { return wcscpy_s(d, N, s); }
template <size_t N>
inline errno_t wcsncpy_s(WCHAR (&d)[N], const WCHAR* s, size_t count) { return wcsncpy_s(d, N, s, count); }
template <size_t N>
inline errno_t wcscat_s(WCHAR (&d)[N], const WCHAR* s) { return wcscat_s(d, N, s); }

inline size_t wcsspn(const WCHAR* s, const WCHAR* set) {
    size_t n = 0;
    for (; s[n]; ++n) {
        const WCHAR* k = set;
        while (*k && *k != s[n]) ++k;
        if (!*k) break;
    }
    return n;
}
inline size_t wcscspn(const WCHAR* s, const WCHAR* set) {
    size_t n = 0;
    for (; s[n]; ++n)
        for (const WCHAR* k = set; *k; ++k)
            if (*k == s[n]) return n;
    return n;
}
// Splits s in place, writing 0 over the delimiter that ends each token. Pass s first, then null
// with the same context. "a,,b" with "," gives "a", then "b", then null: runs of delimiters are
// skipped, so empty fields do not appear. The tokens point into s, which must outlive them.
inline WCHAR* wcstok_s(WCHAR* s, const WCHAR* delim, WCHAR** context) {
    if (!delim || !context || (!s && !*context)) {
        errno = EINVAL;
        return nullptr;
    }
    WCHAR* p = s ? s : *context;
    p += wcsspn(p, delim);
    if (!*p) {
        *context = p;
        return nullptr;
    }
    WCHAR* end = p + wcscspn(p, delim);
    if (*end) *end++ = 0;
    *context = end;
    return p;
}
// Freed with free().
inline WCHAR* _wcsdup(const WCHAR* s) {
    if (!s) return nullptr;
    size_t n = wcslen(s) + 1;
    auto* d = static_cast<WCHAR*>(std::malloc(n * sizeof(WCHAR)));
    if (d) wmemcpy(d, s, n);
    return d;
}
inline errno_t _wcsupr_s(WCHAR* s, size_t size) {
    if (!s || !size) return EINVAL;
    // The terminator is looked for first, since _wcsupr runs until it finds one and would
    // otherwise write past the buffer.
    if (wcsnlen(s, size) == size) {
        s[0] = 0;
        return EINVAL;
    }
    _wcsupr(s);
    return 0;
}
inline errno_t _wcslwr_s(WCHAR* s, size_t size) {
    if (!s || !size) return EINVAL;
    if (wcsnlen(s, size) == size) {
        s[0] = 0;
        return EINVAL;
    }
    _wcslwr(s);
    return 0;
}

// Integer to text in a base of 2 to 36; the _s form empties the buffer and gives ERANGE when it is short.
namespace plat_wchar16 {
inline errno_t ToText(unsigned long long v, WCHAR* buf, size_t size, int radix, bool negative) {
    if (!buf || !size) return EINVAL;
    if (radix < 2 || radix > 36) {
        buf[0] = 0;
        return EINVAL;
    }
    // Holds the longest text, 64 binary digits, and a sign. Digits are gathered lowest first and
    // reversed below: -42 is stored as 2, 4, - and needs size 4 with the terminator.
    WCHAR tmp[72];
    size_t n = 0;
    // Runs at least once, so that 0 gives "0".
    do {
        unsigned d = static_cast<unsigned>(v % radix);
        tmp[n++] = static_cast<WCHAR>(d < 10 ? u'0' + d : u'a' + d - 10);
        v /= radix;
    } while (v);
    if (negative) tmp[n++] = u'-';
    if (n + 1 > size) {
        buf[0] = 0;
        return ERANGE;
    }
    for (size_t i = 0; i < n; ++i) buf[i] = tmp[n - 1 - i];
    buf[n] = 0;
    return 0;
}
}  // namespace plat_wchar16
inline errno_t _ui64tow_s(unsigned long long v, WCHAR* buf, size_t size, int radix) {
    return plat_wchar16::ToText(v, buf, size, radix, false);
}
inline errno_t _i64tow_s(long long v, WCHAR* buf, size_t size, int radix) {
    // Only base 10 writes a minus sign; elsewhere the 64-bit pattern is written, so -1 in base 16
    // gives sixteen f's. Negating unsigned also covers the lowest value.
    bool neg = radix == 10 && v < 0;
    unsigned long long m = neg ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    return plat_wchar16::ToText(m, buf, size, radix, neg);
}
inline errno_t _itow_s(int v, WCHAR* buf, size_t size, int radix) {
    // Outside base 10 a negative int is written as its 32-bit pattern, as the CRT does.
    if (radix != 10) return _ui64tow_s(static_cast<uint32_t>(v), buf, size, radix);
    return _i64tow_s(v, buf, size, radix);
}
inline errno_t _ultow_s(unsigned long v, WCHAR* buf, size_t size, int radix) {
    // The cast drops the upper half where long has 64 bits.
    return _ui64tow_s(static_cast<uint32_t>(v), buf, size, radix);
}
// The unchecked forms: the caller's buffer must hold 33 characters (65 for the 64-bit ones).
inline WCHAR* _itow(int v, WCHAR* buf, int radix) { _itow_s(v, buf, 33, radix); return buf; }
inline WCHAR* _ultow(unsigned long v, WCHAR* buf, int radix) { _ultow_s(v, buf, 33, radix); return buf; }
inline WCHAR* _i64tow(long long v, WCHAR* buf, int radix) { _i64tow_s(v, buf, 66, radix); return buf; }
inline WCHAR* _ui64tow(unsigned long long v, WCHAR* buf, int radix) { _ui64tow_s(v, buf, 66, radix); return buf; }
template <size_t N>
inline errno_t _itow_s(int v, WCHAR (&buf)[N], int radix) { return _itow_s(v, buf, N, radix); }

inline double wcstod(const WCHAR* s, WCHAR** end) {
    std::string ascii;
    size_t i = 0;
    // Stops at the first unit outside ASCII. One unit becomes one char, so the offset where strtod
    // stopped also holds in s; if it read nothing, *end is s. The decimal point follows the
    // process's C locale.
    for (; s[i] && s[i] < 0x80; ++i) ascii += static_cast<char>(s[i]);
    char* stop = nullptr;
    double v = std::strtod(ascii.c_str(), &stop);
    if (end) *end = const_cast<WCHAR*>(s + (stop - ascii.c_str()));
    return v;
}
inline double _wtof(const WCHAR* s) { return wcstod(s, nullptr); }

// The CRT's formatters. _snwprintf/_snprintf: the count of units, no terminator when the text
// fills the buffer exactly, -1 when it does not fit. The _s forms always terminate and return -1
// with an empty buffer when the text does not fit. _scwprintf/_scprintf: the length only.
// Directives follow wsprintf's meanings (see winuser_text.h) and add %o %e %f %g %a %p, '+', ' ',
// '*' for width and precision, and the sizes hh, ll, I64, z, j, t.
extern "C" {
DECLSPEC_EXPORT int _vsnwprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list args);
DECLSPEC_EXPORT int _snwprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...);
DECLSPEC_EXPORT int _vsnwprintf_s(WCHAR* buffer, size_t sizeOfBuffer, size_t count, const WCHAR* format, va_list args);
DECLSPEC_EXPORT int _snwprintf_s(WCHAR* buffer, size_t sizeOfBuffer, size_t count, const WCHAR* format, ...);
DECLSPEC_EXPORT int vswprintf_s(WCHAR* buffer, size_t sizeOfBuffer, const WCHAR* format, va_list args);
DECLSPEC_EXPORT int swprintf_s(WCHAR* buffer, size_t sizeOfBuffer, const WCHAR* format, ...);
// A va_list read here cannot be used again for the formatting call, so take a va_copy before
// measuring. The buffer needs one unit more than the length.
DECLSPEC_EXPORT int _vscwprintf(const WCHAR* format, va_list args);
DECLSPEC_EXPORT int _scwprintf(const WCHAR* format, ...);
DECLSPEC_EXPORT int _vsnprintf(char* buffer, size_t count, const char* format, va_list args);
DECLSPEC_EXPORT int _snprintf(char* buffer, size_t count, const char* format, ...);
DECLSPEC_EXPORT int vsprintf_s(char* buffer, size_t sizeOfBuffer, const char* format, va_list args);
DECLSPEC_EXPORT int sprintf_s(char* buffer, size_t sizeOfBuffer, const char* format, ...);
DECLSPEC_EXPORT int _vscprintf(const char* format, va_list args);
DECLSPEC_EXPORT int _scprintf(const char* format, ...);
}

// Takes the size from an array; a plain pointer needs the form with an explicit size. The
// four-argument call below reaches the exported function, since the array form of vswprintf_s
// takes three.
template <size_t N>
inline int swprintf_s(WCHAR (&buffer)[N], const WCHAR* format, ...) {
    va_list ap;
    va_start(ap, format);
    int r = vswprintf_s(buffer, N, format, ap);
    va_end(ap);
    return r;
}
template <size_t N>
inline int vswprintf_s(WCHAR (&buffer)[N], const WCHAR* format, va_list args) {
    return vswprintf_s(buffer, N, format, args);
}
template <size_t N>
inline int sprintf_s(char (&buffer)[N], const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    int r = vsprintf_s(buffer, N, format, ap);
    va_end(ap);
    return r;
}
