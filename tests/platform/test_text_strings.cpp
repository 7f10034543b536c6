// UTF-16 string helpers (CRT names), lstr*, and user32's character functions.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include <wchar16.h>
#include <windows.h>

#include "host.h"

namespace {

// Checks wide string functions on char16_t text, the lstr family and the character functions
// against fixed results, and upper and lower case mapping against python3. Buffers are reused from
// one check to the next, so the order matters: several expectations depend on what an earlier call
// left behind. Functions that report errors are checked for the return code or errno and often for
// the emptied destination too. The narrow cases use two-byte characters of code page 932, where a
// second byte can look like an ASCII letter or a backslash.
TEST(TextStrings, CrtWideStringFunctions) {
    WCHAR b[32];
    EXPECT_EQ(wcslen(u""), 0u);
    EXPECT_EQ(wcslen(u"abc\u3042"), 4u);
    // The bound wins when no terminator comes before it; otherwise the length does.
    EXPECT_EQ(wcsnlen(u"abcdef", 3), 3u);
    EXPECT_EQ(wcsnlen(u"ab", 5), 2u);
    wcscpy(b, u"ab");
    wcscat(b, u"cd");
    EXPECT_EQ(std::u16string(b), u"abcd");
    // Appends two units and then a terminator, so the buffer needs room for one more than the
    // count.
    wcsncat(b, u"efgh", 2);
    EXPECT_EQ(std::u16string(b), u"abcdef");
    // The fill shows where the padding ends: the fifth unit must still be '#'.
    wmemset(b, u'#', 8);
    wcsncpy(b, u"xy", 4);  // pads with zeros, as C does
    EXPECT_EQ(std::u16string(b, 5), std::u16string(u"xy\0\0#", 5));
    wcsncpy(b, u"longer", 3);  // and does not terminate when the source is longer
    // The zero after "lon" is padding left by the copy before, not something this call wrote.
    EXPECT_EQ(std::u16string(b, 4), std::u16string(u"lon\0", 4));

    EXPECT_EQ(wcscmp(u"abc", u"abc"), 0);
    EXPECT_LT(wcscmp(u"abc", u"abd"), 0);
    EXPECT_GT(wcscmp(u"\u3042", u"z"), 0);  // unsigned units
    EXPECT_LT(wcscmp(u"ab", u"abc"), 0);
    EXPECT_EQ(wcsncmp(u"abcX", u"abcY", 3), 0);
    EXPECT_EQ(_wcsicmp(u"Hello.DLL", u"hello.dll"), 0);
    EXPECT_LT(_wcsicmp(u"a", u"B"), 0);
    EXPECT_LT(_wcsicmp(u"_", u"A"), 0);  // compared lower case, as the CRT does ('_' < 'a')
    EXPECT_EQ(_wcsnicmp(u"ABCx", u"abcy", 3), 0);
    EXPECT_NE(_wcsicmp(u"\u00E9", u"\u00C9"), 0);  // the "C" locale folds ASCII only

    const WCHAR* s = u"a\\b\\c.txt";
    EXPECT_EQ(wcschr(s, u'\\'), s + 1);
    EXPECT_EQ(wcsrchr(s, u'\\'), s + 3);
    // The terminator counts as part of the string, so searching for it finds the end, at index 9.
    EXPECT_EQ(wcschr(s, u'\0'), s + 9);
    EXPECT_EQ(wcschr(s, u'z'), nullptr);
    EXPECT_EQ(wcsstr(s, u"c.t"), s + 4);
    // An empty search text matches at the start.
    EXPECT_EQ(wcsstr(s, u""), s);
    EXPECT_EQ(wcsstr(s, u"txtx"), nullptr);
    EXPECT_EQ(wcspbrk(s, u".\\"), s + 1);
    EXPECT_EQ(wcspbrk(s, u"#"), nullptr);
    wcscpy(b, u"MiXed\u00E9");
    EXPECT_EQ(std::u16string(_wcsupr(b)), u"MIXED\u00E9");
    EXPECT_EQ(std::u16string(_wcslwr(b)), u"mixed\u00E9");
    EXPECT_EQ(towupper(u'q'), u'Q');
    EXPECT_EQ(towlower(u'Q'), u'q');
    WCHAR m[6] = u"abcde";
    // Source and target overlap. Moving "abc" up by one gives "aabce"; a plain forward copy would
    // spread the first 'a' instead.
    wmemmove(m + 1, m, 3);
    EXPECT_EQ(std::u16string(m), u"aabce");
    wmemcpy(m, u"xy", 2);
    EXPECT_EQ(std::u16string(m), u"xybce");
}

TEST(TextStrings, NumberParsing) {
    // Besides the value, each row gives how many units were consumed, measured from the end
    // pointer, and the errno expected.
    struct Case { const WCHAR* text; int base; long expect; long consumed; int err; };
    // "zz" in base 36 is 35 * 36 + 35 = 1295. "0x" with no digit after it parses as the single
    // "0", so one unit is consumed, and "abc" consumes none. A value out of range is clamped to
    // the limits of a 32-bit long, yet all its digits are consumed: 20 in the last row.
    const Case cases[] = {
        {u"  42xyz", 10, 42, 4, 0},
        {u"-17", 10, -17, 3, 0},
        {u"+8", 10, 8, 2, 0},
        {u"0x1F", 16, 31, 4, 0},
        {u"0x1F", 0, 31, 4, 0},
        {u"017", 0, 15, 3, 0},
        {u"0x", 16, 0, 1, 0},
        {u"zz", 36, 1295, 2, 0},
        {u"abc", 10, 0, 0, 0},
        {u"2147483647", 10, 2147483647L, 10, 0},
        {u"2147483648", 10, 2147483647L, 10, ERANGE},
        {u"-2147483648", 10, -2147483647L - 1, 11, 0},
        {u"-2147483649", 10, -2147483647L - 1, 11, ERANGE},
        {u"99999999999999999999", 10, 2147483647L, 20, ERANGE},
    };
    for (const auto& c : cases) {
        // A successful conversion leaves errno alone, so it must be cleared before each row.
        errno = 0;
        WCHAR* end = nullptr;
        EXPECT_EQ(wcstol(c.text, &end, c.base), c.expect) << std::string(c.text, c.text + wcslen(c.text));
        EXPECT_EQ(end - c.text, c.consumed);
        EXPECT_EQ(errno, c.err);
    }
    errno = 0;
    EXPECT_EQ(wcstoul(u"4294967295", nullptr, 10), 4294967295ul);
    EXPECT_EQ(wcstoul(u"4294967296", nullptr, 10), 4294967295ul);
    EXPECT_EQ(errno, ERANGE);
    // The minus sign is accepted and the value wraps round modulo 2 to the power 32.
    EXPECT_EQ(wcstoul(u"-1", nullptr, 10), 4294967295ul);
    EXPECT_EQ(_wtoi(u" 123abc"), 123);
    EXPECT_EQ(_wtoi(u"-99999999999"), INT_MIN);
    EXPECT_EQ(_wtol(u"x"), 0);
    EXPECT_EQ(_wtoi64(u"-9000000000"), -9000000000LL);
    EXPECT_EQ(_wcstoui64(u"ffffffffffffffff", nullptr, 16), UINT64_MAX);
}

TEST(TextStrings, SpansTokensAndNumbersToText) {
    EXPECT_EQ(wcsspn(u"  \tab", u" \t"), 3u);
    EXPECT_EQ(wcscspn(u"key=value", u"=;"), 3u);
    EXPECT_EQ(wcscspn(u"plain", u"=;"), 5u);
    WCHAR text[] = u",a,,bc;d,";
    WCHAR* ctx = nullptr;
    std::u16string got;
    // The first call passes the text, later ones null, and ctx carries the position between them.
    // Separators at the start, at the end or in a row give no empty tokens. The text is an array
    // because the function writes terminators into it.
    for (WCHAR* t = wcstok_s(text, u",;", &ctx); t; t = wcstok_s(nullptr, u",;", &ctx)) got += std::u16string(t) + u"|";
    EXPECT_EQ(got, u"a|bc|d|");
    WCHAR* dup = _wcsdup(u"copy");
    ASSERT_TRUE(dup);
    EXPECT_EQ(std::u16string(dup), u"copy");
    // The copy is allocated for the caller, who frees it.
    free(dup);

    struct Case { long long v; int radix; std::u16string expect; };
    // INT64_MIN has no positive counterpart in 64 bits, so a conversion that simply negated it
    // first would overflow.
    const Case cases[] = {{0, 10, u"0"}, {-123, 10, u"-123"}, {255, 16, u"ff"}, {5, 2, u"101"}, {35, 36, u"z"},
                          {INT64_MIN, 10, u"-9223372036854775808"}};
    // The longest result, 64 binary digits with a sign and the terminator, needs 66 units.
    WCHAR buf[70];
    for (const auto& c : cases) {
        EXPECT_EQ(_i64tow_s(c.v, buf, 70, c.radix), 0);
        EXPECT_EQ(std::u16string(buf), c.expect);
    }
    // A minus sign appears in base 10 only; in base 16 the int is shown as its 32-bit pattern.
    EXPECT_EQ(std::u16string(_itow(-1, buf, 16)), u"ffffffff");
    EXPECT_EQ(std::u16string(_ultow(4000000000ul, buf, 10)), u"4000000000");
    WCHAR small[3];
    // Three digits and the terminator need four units; two digits, tried below, just fit.
    EXPECT_EQ(_itow_s(123, small, 10), ERANGE);
    EXPECT_EQ(small[0], 0);
    EXPECT_EQ(_itow_s(12, small, 10), 0);
    // The smallest base is 2.
    EXPECT_EQ(_itow_s(1, small, 1), EINVAL);
    WCHAR* end = nullptr;
    // Leading space is skipped and the exponent is read, so the end pointer stops at the 'x'.
    EXPECT_DOUBLE_EQ(wcstod(u" 2.5e3x", &end), 2500.0);
    EXPECT_EQ(*end, u'x');
    EXPECT_DOUBLE_EQ(_wtof(u"-0.125"), -0.125);
    WCHAR up[4] = u"aBc";
    EXPECT_EQ(_wcsupr_s(up, 4), 0);
    EXPECT_EQ(std::u16string(up), u"ABC");
    EXPECT_EQ(_wcslwr_s(up, 3), EINVAL);  // not terminated within its size
    EXPECT_EQ(up[0], 0);
}

TEST(TextStrings, SecureCopiesNeverOverflow) {
    WCHAR d[6];
    // The guard lies directly behind the four units, so a write past the end of buf would change
    // it.
    struct Guarded { WCHAR buf[4]; WCHAR guard[2] = {u'G', u'G'}; } g;
    EXPECT_EQ(wcscpy_s(d, u"abcde"), 0);
    EXPECT_EQ(std::u16string(d), u"abcde");
    // Four characters need five units. The copy is refused as a whole and the destination left
    // empty, not cut short.
    EXPECT_EQ(wcscpy_s(g.buf, u"abcd"), ERANGE);
    EXPECT_EQ(g.buf[0], 0);
    EXPECT_EQ(g.guard[0], u'G');
    EXPECT_EQ(wcscpy_s(d, 6, nullptr), EINVAL);
    EXPECT_EQ(d[0], 0);
    EXPECT_EQ(wcscpy_s(nullptr, 6, u"a"), EINVAL);
    // With a size of 0 there is no unit that could even take a terminator.
    EXPECT_EQ(wcscpy_s(d, 0, u"a"), EINVAL);

    // A count lower than the source length asks for a shorter copy, so this is a success.
    EXPECT_EQ(wcsncpy_s(d, u"abcdefgh", 3), 0);
    EXPECT_EQ(std::u16string(d), u"abc");
    // With _TRUNCATE the copy is cut to what fits, five characters, and the return code reports
    // it.
    EXPECT_EQ(wcsncpy_s(d, u"abcdefgh", _TRUNCATE), STRUNCATE);
    EXPECT_EQ(std::u16string(d), u"abcde");
    // The count of 4 leaves no room for the terminator in four units, so this is an error where
    // _TRUNCATE would have cut.
    EXPECT_EQ(wcsncpy_s(g.buf, u"abcdefgh", 4), ERANGE);
    EXPECT_EQ(g.buf[0], 0);
    EXPECT_EQ(g.guard[0], u'G');
    // A count above the size does no harm as long as the source itself fits.
    EXPECT_EQ(wcsncpy_s(d, u"ab", 10), 0);
    EXPECT_EQ(std::u16string(d), u"ab");

    wcscpy_s(d, u"ab");
    // Two and three characters plus the terminator fill the six units exactly, so one more
    // character is refused below.
    EXPECT_EQ(wcscat_s(d, u"cde"), 0);
    EXPECT_EQ(std::u16string(d), u"abcde");
    EXPECT_EQ(wcscat_s(d, u"f"), ERANGE);
    EXPECT_EQ(d[0], 0);
    wmemset(d, u'x', 6);  // not terminated within its size
    EXPECT_EQ(wcscat_s(d, u"f"), EINVAL);
    EXPECT_EQ(d[0], 0);
}

TEST(TextStrings, LstrFunctions) {
    WCHAR w[8];
    EXPECT_EQ(lstrlenW(u"abc"), 3);
    // A null pointer has length 0 here, where wcslen would read through it.
    EXPECT_EQ(lstrlenW(nullptr), 0);
    EXPECT_EQ(lstrlenA("\x82\xA0"), 2);
    EXPECT_EQ(lstrcpyW(w, u"ab"), w);
    EXPECT_EQ(std::u16string(lstrcatW(w, u"cd")), u"abcd");
    wmemset(w, u'#', 8);
    lstrcpynW(w, u"abcdef", 4);  // three characters and the terminator
    EXPECT_EQ(std::u16string(w), u"abc");
    EXPECT_EQ(w[4], u'#');
    lstrcpynW(w, u"ab", 8);
    EXPECT_EQ(std::u16string(w), u"ab");
    wmemset(w, u'#', 8);
    // With a size of 0 not even a terminator is written.
    lstrcpynW(w, u"ab", 0);
    EXPECT_EQ(w[0], u'#');
    char a[8];
    lstrcpynA(a, "abcdef", 3);
    EXPECT_EQ(std::string(a), "ab");
    lstrcpyA(a, "x");
    EXPECT_EQ(std::string(lstrcatA(a, "yz")), "xyz");

    EXPECT_EQ(lstrcmpW(u"abc", u"abc"), 0);
    EXPECT_LT(lstrcmpW(u"abc", u"abd"), 0);
    EXPECT_NE(lstrcmpW(u"abc", u"ABC"), 0);
    // Unlike _wcsicmp, this comparison folds accented letters as well.
    EXPECT_EQ(lstrcmpiW(u"Printer\u00C9", u"PRINTER\u00E9"), 0);
    EXPECT_GT(lstrcmpiW(u"b", u"A"), 0);
    // Null is accepted and sorts before the empty string.
    EXPECT_LT(lstrcmpW(nullptr, u""), 0);
    EXPECT_EQ(lstrcmpW(nullptr, nullptr), 0);
    EXPECT_EQ(lstrcmpiA("Abc", "aBC"), 0);
    EXPECT_EQ(lstrcmpA("\x82\xA0", "\x82\xA0"), 0);
    EXPECT_NE(lstrcmpiA("\x83\x41", "\x83\x61"), 0);  // KATAKANA A and SMALL TU: trail bytes are not letters
    EXPECT_EQ(lstrcmpiA("\x82\x60", "\x82\x81"), 0);  // full-width A and a are one letter
}

TEST(TextStrings, DbcsStepping) {
    // "a", HIRAGANA A (0x82 0xA0), a trail byte that looks like '\\' (0x95 0x5C), "z".
    const char* s = "a\x82\xA0\x95\x5Cz";
    // The steps are 1, 2, 2 and 1 bytes. Stepping bytewise would stop at index 4, on a byte that
    // looks like a backslash.
    const char* p = s;
    p = CharNextA(p);
    EXPECT_EQ(p, s + 1);
    p = CharNextA(p);
    EXPECT_EQ(p, s + 3);
    p = CharNextA(p);
    EXPECT_EQ(p, s + 5);
    p = CharNextA(p);
    EXPECT_EQ(p, s + 6);
    EXPECT_EQ(CharNextA(p), p);  // stays on the terminator
    // Going back needs the start of the string as well, because a byte such as 0x5C does not tell
    // by itself whether it ends a two-byte character.
    EXPECT_EQ(CharPrevA(s, s + 6), s + 5);
    EXPECT_EQ(CharPrevA(s, s + 5), s + 3);
    EXPECT_EQ(CharPrevA(s, s + 3), s + 1);
    EXPECT_EQ(CharPrevA(s, s), s);
    const char* lone = "\x82";  // a lead byte before the terminator is one character
    EXPECT_EQ(CharNextA(lone), lone + 1);
    // The code page is named here instead of taken from the system; with UTF-8 below, one step
    // covers three bytes.
    EXPECT_EQ(CharNextExA(932, s + 1, 0), s + 3);
    const char* u8 = "\xE3\x81\x82x";
    EXPECT_EQ(CharNextExA(CP_UTF8, u8, 0), u8 + 3);
    EXPECT_EQ(CharPrevExA(CP_UTF8, u8, u8 + 3, 0), u8);
    const WCHAR* w = u"ab";
    EXPECT_EQ(CharNextW(w), w + 1);
    EXPECT_EQ(CharPrevW(w, w + 1), w);
    char up[] = "ab\x82\x61z";  // the trail byte 0x61 stays as it is
    EXPECT_EQ(std::string(CharUpperA(up)), "AB\x82\x61Z");
    // The return value is the number of bytes processed, not of those changed.
    EXPECT_EQ(CharUpperBuffA(up, 2), 2u);
}

// CharUpperW / CharLowerW over the BMP against python3's str.upper / str.lower where those give
// one character.
TEST(TextStrings, CaseMappingAgainstPython) {
    // Python lists just the characters that change and whose mappings are single characters: the
    // German sharp s, whose upper case is "SS", is left out. Surrogates are skipped, as they are
    // not characters on their own.
    std::string out;
    ASSERT_EQ(plenaro_test::RunCommand(
                  "python3 -c \"\n"
                  "for c in range(0x10000):\n"
                  "    if 0xD800 <= c <= 0xDFFF: continue\n"
                  "    u, l = chr(c).upper(), chr(c).lower()\n"
                  "    if len(u) == 1 and len(l) == 1 and (ord(u) != c or ord(l) != c): print('%X %X %X' % (c, ord(u), ord(l)))\n\"",
                  &out),
              0);
    std::istringstream in(out);
    std::string c, u, l;
    int count = 0, differ = 0;
    while (in >> c >> u >> l) {
        ++count;
        WCHAR ch = static_cast<WCHAR>(std::stoul(c, nullptr, 16));
        // A value with a zero high part is taken as a single character, not as a pointer, and the
        // result comes back the same way. Hence the casts in both directions.
        WCHAR up = static_cast<WCHAR>(reinterpret_cast<uintptr_t>(CharUpperW(reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(ch)))));
        WCHAR lo = static_cast<WCHAR>(reinterpret_cast<uintptr_t>(CharLowerW(reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(ch)))));
        // Unicode versions may differ between python and the host tables by a few new letters.
        if (up != std::stoul(u, nullptr, 16) || lo != std::stoul(l, nullptr, 16)) ++differ;
    }
    // Guards the next check: with little or no python output, a small number of differences would
    // prove nothing.
    EXPECT_GT(count, 2000);
    // Under two percent may differ: with 2500 characters, fewer than 50.
    EXPECT_LT(differ, count / 50) << differ << " of " << count;
    WCHAR text[] = u"abc\u00E9\u03B1\u0430\uFF41";
    CharUpperW(text);
    EXPECT_EQ(std::u16string(text), u"ABC\u00C9\u0391\u0410\uFF21");
    // The count limits the change to the first three units; the accented, Greek, Cyrillic and
    // full-width letters stay upper case.
    EXPECT_EQ(CharLowerBuffW(text, 3), 3u);
    EXPECT_EQ(std::u16string(text), u"abc\u00C9\u0391\u0410\uFF21");
    EXPECT_TRUE(IsCharUpperW(u'\u00C9'));
    EXPECT_TRUE(IsCharLowerW(u'a'));
    // A digit has no case, so it is not lower case either.
    EXPECT_FALSE(IsCharLowerW(u'1'));
}

}  // namespace
