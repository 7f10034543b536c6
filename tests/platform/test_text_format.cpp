// The formatters: numeric directives against python3's % formatting, and Windows' meanings
// of the text directives, sizes and result conventions as a table.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <wchar16.h>
#include <windows.h>

#include "host.h"
#include "machine.h"

namespace {

// Formats values through the CRT-style and wsprintf-style printf families, narrow and wide, and
// compares the text, return value and buffer contents with what is expected. Small variadic
// wrappers turn each call into a string, so most checks become plain comparisons. The numeric test
// builds random directives, sends them through a file to python3, then reads the answers back in
// the same order and runs the same cases through both character widths. The other tests use fixed
// expectations, and those about buffers first fill them with '#', so that a unit that was not
// written can be told from one that was.
std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The result is built from the returned count, not from a terminator, because an output that fills
// the buffer exactly has none. A negative count becomes a marker text, so a failed call shows up
// as an ordinary mismatch.
std::string FormatA(const char* fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    int n = _vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return n < 0 ? "<overflow>" : std::string(buf, n);
}

std::u16string FormatW(const WCHAR* fmt, ...) {
    WCHAR buf[512];
    va_list ap;
    va_start(ap, fmt);
    int n = _vsnwprintf(buf, 512, fmt, ap);
    va_end(ap);
    return n < 0 ? u"<overflow>" : std::u16string(buf, n);
}

// The buffer is larger than the 1024 characters wsprintf may produce. The check inside compares
// the terminator's position with the returned count, so each caller tests both.
std::u16string Wsp(const WCHAR* fmt, ...) {
    WCHAR buf[1100];
    va_list ap;
    va_start(ap, fmt);
    int n = wvsprintfW(buf, fmt, ap);
    va_end(ap);
    EXPECT_EQ(std::u16string(buf).size(), static_cast<size_t>(n));
    return std::u16string(buf, n);
}

std::string WspA(const char* fmt, ...) {
    char buf[1100];
    va_list ap;
    va_start(ap, fmt);
    int n = wvsprintfA(buf, fmt, ap);
    va_end(ap);
    return std::string(buf, n);
}

// One directive with its argument. The kind tells which of i and d is set, and so which type must
// be passed through the variable arguments.
struct NumCase {
    std::string fmt;
    enum Kind { Int, Double } kind;
    long long i;
    double d;
    bool hasStar = false;
    int star = 0;  // the '*' width given before the value
};

// Random directives with python3 as the oracle. Negative values only for signed directives,
// where both agree; left out where python differs from C: precision 0 of a zero, "#o", '#' on
// a zero, '+' or ' ' on an unsigned conversion, and '0' with a precision (C ignores the '0').
TEST(TextFormat, NumericDirectivesAgainstPython) {
    // A fixed seed gives the same cases on each run, so a failure can be reproduced. Adding or
    // removing a draw changes all the cases after it.
    std::mt19937 rng(1024);
    std::vector<NumCase> cases;
    const char* flagSets[] = {"", "-", "+", " ", "#", "0", "-+", "+0", " 0", "#0", "-#", "0-"};
    const char ints[] = {'d', 'i', 'u', 'x', 'X', 'o'};
    const char dbls[] = {'f', 'e', 'E', 'g', 'G'};
    const long long values[] = {0, 1, 7, 42, 255, 4096, 65535, 123456789, 2147483647};
    const double doubles[] = {0.0, 1.0, -1.5, 3.14159265358979, 1e-5, 123456.789, -9.87654e10, 0.5, 2.5, 1e300};
    // This counts attempts, not cases: a combination on which python and C disagree is skipped
    // with continue, so fewer than 1500 remain.
    for (int n = 0; n < 1500; ++n) {
        NumCase c;
        std::string flags = flagSets[rng() % std::size(flagSets)];
        // Two draws in three leave the width out. A width drawn as 0 reads as a '0' flag without a
        // width, which pads nothing.
        std::string width = rng() % 3 ? "" : std::to_string(rng() % 25);
        std::string prec = rng() % 3 ? "" : "." + std::to_string(rng() % 12);
        // The star takes the place of the width in the directive, so it is allowed only where no
        // width was drawn.
        bool star = rng() % 10 == 0 && width.empty();
        if (rng() % 3) {
            char t = ints[rng() % std::size(ints)];
            // For 15, python writes 0o17 where C writes 017.
            if (t == 'o' && flags.find('#') != std::string::npos) continue;
            bool sign = flags.find('+') != std::string::npos || flags.find(' ') != std::string::npos;
            if (sign && t != 'd' && t != 'i') continue;  // C signs only signed conversions, python all
            if (!prec.empty() && flags.find('0') != std::string::npos) continue;  // C drops '0' then
            c.kind = NumCase::Int;
            c.i = values[rng() % std::size(values)];
            // Gives -v or -v - 1, so 2147483647 can become -2147483648, the lowest value that
            // still fits the int passed later. A drawn 0 stays 0 or becomes -1, which is why the
            // tests for zero come after this line.
            if ((t == 'd' || t == 'i') && rng() % 2) c.i = -c.i - (rng() % 2);
            // C prints nothing at all here, python prints 0.
            if (c.i == 0 && prec == ".0") continue;
            // For "%#x" C prints a bare 0, python 0x0.
            if (c.i == 0 && flags.find('#') != std::string::npos) continue;
            c.fmt = "%" + flags + (star ? "*" : width) + prec + t;
        } else {
            char t = dbls[rng() % std::size(dbls)];
            c.kind = NumCase::Double;
            c.d = doubles[rng() % std::size(doubles)];
            c.fmt = "%" + flags + (star ? "*" : width) + prec + t;
        }
        if (star) {
            c.hasStar = true;
            // The width runs from -5 to 14. The cast comes before the subtraction because the
            // generator's values are unsigned. A negative width means left-justified: -5 with the
            // value 7 gives "7" and four spaces.
            c.star = static_cast<int>(rng() % 20) - 5;
        }
        cases.push_back(c);
    }
    auto dir = plenaro_test::MakeScratchDir("fmt");
    {
        // The inner block closes the stream, so the file is complete on disk before python opens
        // it.
        std::ofstream f(dir / "cases.txt");
        for (auto& c : cases) {
            // Tabs separate the fields because a directive may contain a space as a flag. Doubles
            // are written with 17 significant digits, enough for python to read back the identical
            // value.
            f << c.fmt << "\t" << (c.kind == NumCase::Int ? "i" : "d") << "\t";
            if (c.kind == NumCase::Int) f << c.i;
            else { char b[64]; std::snprintf(b, sizeof b, "%.17g", c.d); f << b; }
            // The star column is written even when unused, so that each line splits into four
            // fields.
            f << "\t" << c.star << "\n";
        }
    }
    // Results come back as hexadecimal, one per line, because padding spaces would be lost when
    // the output is read word by word. A "-" stands for an empty result and keeps the lines in
    // step with the cases.
    std::string cmd = "python3 -c \"\nimport sys\nfor line in open(sys.argv[1]):\n"
                      "    fmt, kind, v, star = line.rstrip('\\n').split('\\t')\n"
                      "    v = int(v) if kind == 'i' else float(v)\n"
                      "    fmt = fmt.replace('%u', '%d').replace('u', 'd') if fmt.endswith('u') else fmt\n"
                      "    r = fmt % ((int(star), v) if '*' in fmt else v)\n"
                      "    print(r.encode().hex() or '-')\n\" " + (dir / "cases.txt").string();
    std::string out;
    ASSERT_EQ(plenaro_test::RunCommand(cmd, &out), 0);
    std::filesystem::remove_all(dir);
    std::istringstream in(out);
    for (auto& c : cases) {
        std::string hex;
        // A missing word ends the test, since no later answer could be matched to its case.
        ASSERT_TRUE(in >> hex);
        std::string expect;
        // Each pair of digits is one character: "2b37" becomes "+7".
        if (hex != "-")
            for (size_t k = 0; k < hex.size(); k += 2) expect += static_cast<char>(std::stoi(hex.substr(k, 2), nullptr, 16));
        std::string a;
        std::u16string w;
        std::u16string wf = Wide(c.fmt);
        if (c.kind == NumCase::Int) {
            // The directives carry no size prefix, so the formatter fetches an int; passing the
            // long long itself would not match that.
            int v = static_cast<int>(c.i);
            a = c.hasStar ? FormatA(c.fmt.c_str(), c.star, v) : FormatA(c.fmt.c_str(), v);
            w = c.hasStar ? FormatW(wf.c_str(), c.star, v) : FormatW(wf.c_str(), v);
        } else {
            a = c.hasStar ? FormatA(c.fmt.c_str(), c.star, c.d) : FormatA(c.fmt.c_str(), c.d);
            w = c.hasStar ? FormatW(wf.c_str(), c.star, c.d) : FormatW(wf.c_str(), c.d);
        }
        EXPECT_EQ(a, expect) << c.fmt << " star " << c.star << " value " << (c.kind == NumCase::Int ? c.i : c.d);
        EXPECT_EQ(Narrow(w), expect) << c.fmt;
    }
}

TEST(TextFormat, TextDirectivesAndSizes) {
    const char* narrowKana = "\x82\xA0\x83\x41";  // HIRAGANA A, KATAKANA A in code page 932
    // Both members are finished strings: the formatting happens while the table is being built,
    // and the loop below only compares and reports the row's index.
    struct Case { std::u16string got, expect; };
    // Some rows need arithmetic. With %hd 70000 keeps its low 16 bits, 70000 - 65536 = 4464, and
    // with %hhd 300 keeps its low 8, 300 - 256 = 44. A precision switches off '0' for numbers, so
    // "%08.3d" of -7 is -007 behind four spaces, while "%05s" does pad text with zeros. 0.25 lies
    // exactly between two one-digit results and goes to the even one, 0.2.
    const Case cases[] = {
        {FormatW(u"%s|%S", u"wide", "narrow"), u"wide|narrow"},
        {FormatW(u"%hs|%ls|%ws", "h", u"l", u"w"), u"h|l|w"},
        {FormatW(u"%S", narrowKana), u"\u3042\u30A2"},
        {FormatW(u"%.2S", narrowKana), u"\u3042"},
        {FormatW(u"%.3S", narrowKana), u"\u3042"},  // never half a character
        {FormatW(u"%c%C%hc%lc", u'\u3042', 'b', 'c', u'd'), u"\u3042bcd"},
        {FormatW(u"[%5s][%-5s][%.2s][%05s]", u"ab", u"ab", u"abc", u"ab"), u"[   ab][ab   ][ab][000ab]"},
        {FormatW(u"%s|%S", (const WCHAR*)nullptr, (const char*)nullptr), u"(null)|(null)"},
        {FormatW(u"%.3s", (const WCHAR*)nullptr), u"(nu"},
        {FormatW(u"%I64d %I64u %lld %llx", -5000000000LL, 18446744073709551615ULL, 9000000000LL, 0xABCDEF123LL),
         u"-5000000000 18446744073709551615 9000000000 abcdef123"},
        {FormatW(u"%ld %lu %lx", (LONG)-1, (DWORD)0xFFFFFFFF, (DWORD)0xDEADBEEF), u"-1 4294967295 deadbeef"},
        {FormatW(u"%hd %hu %hhd", 70000, 70000, 300), u"4464 4464 44"},
        {FormatW(u"%Iu %zu", (SIZE_T)12345678901ULL, (size_t)7), u"12345678901 7"},
        {FormatW(u"%p", (void*)0x1234), sizeof(void*) == 8 ? u"0000000000001234" : u"00001234"},
        {FormatW(u"100%%"), u"100%"},
        {FormatW(u"%*d|%-*d|%.*d", 4, 7, 4, 7, 3, 7), u"   7|7   |007"},
        {FormatW(u"%q"), u"q"},
        {FormatW(u"[%08.3d][%#012.4x]", -7, 255), u"[    -007][      0x00ff]"},
        {FormatW(u"%.1f %e %g", 0.25, 12345.678, 0.0001), u"0.2 1.234568e+04 0.0001"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].got, cases[i].expect) << i;

    // A precision bounds what is read of an unterminated buffer.
    const char unterminated[3] = {'a', '\x82', '\xA0'};
    // The first takes 'a' and the two-byte character, exactly three bytes. The second has one byte
    // left after 'a', so the character is dropped whole.
    EXPECT_EQ(FormatW(u"%.3S|%.2S", unterminated, unterminated), u"a\u3042|a");
    const WCHAR wideUnterminated[2] = {u'x', u'y'};
    // The array has no terminator either, so reading a third unit would pass its end.
    EXPECT_EQ(FormatA("%.2S|%.1ls", wideUnterminated, wideUnterminated), "xy|x");

    // The narrow formatters take narrow text with %s and wide text with %S.
    EXPECT_EQ(FormatA("%s|%S|%hs|%ls", "a", u"\u3042", "b", u"c"), "a|\x82\xA0|b|c");
    // One wide character can become two bytes of output.
    EXPECT_EQ(FormatA("%c%C", 'x', u'\u30A2'), "x\x83\x41");
    // Code page 932 has no such letter, so the default character stands in for it.
    EXPECT_EQ(FormatA("%S", u"\u00E9"), "?");
    int written = 12345;
    EXPECT_EQ(FormatA("a%nb", &written), "ab");  // %n writes nothing
    EXPECT_EQ(written, 12345);
}

TEST(TextFormat, WsprintfAsUser32) {
    EXPECT_EQ(Wsp(u"%d|%u|%x|%X|%05d|%-4d|%#x|%.3d", -12, 12u, 255, 255, 42, 7, 255, 5),
              u"-12|12|ff|FF|00042|7   |0xff|005");
    EXPECT_EQ(Wsp(u"%s %S %c %C", u"w", "n", u'W', 'N'), u"w n W N");
    // 1LL << 40 needs more than 32 bits, so a formatter that took a plain int for %I64d would
    // print something else.
    EXPECT_EQ(Wsp(u"%ls %hs %lu %I64d", u"l", "h", (DWORD)4000000000u, 1LL << 40), u"l h 4000000000 1099511627776");
    EXPECT_EQ(Wsp(u"%s", (const WCHAR*)nullptr), u"(null)");
    EXPECT_EQ(Wsp(u"%f|%d", 7), u"f|7");       // no floating point: the directive's letter, no argument taken
    EXPECT_EQ(Wsp(u"%+d", 5), u"+d");           // '+' is not a wsprintf flag
    EXPECT_EQ(WspA("%s|%S|%c|%C", "n", u"\u3042", 'c', u'w'), "n|\x82\xA0|c|w");
    // user32's "#": hexadecimal values get 0x or 0X, zero included; the CRT's leaves a zero bare.
    EXPECT_EQ(Wsp(u"%#x|%#X|%#x|%#06x", 0, 0, 26, 0), u"0x0|0X0|0x1a|0x0000");
    EXPECT_EQ(WspA("%#x|%#X", 0, 0), "0x0|0X0");
    EXPECT_EQ(FormatW(u"%#x|%#X", 0, 0), u"0|0");
    // An ANSI precision counts bytes: a double-byte character that would pass it is left out.
    struct PrecisionCase {
        const char* fmt;
        const char16_t* arg;
        const char* want;
    } precision[] = {
        {"[%.1S]", u"\u3042\u3044", "[]"},
        {"[%.2S]", u"\u3042\u3044", "[\x82\xA0]"},
        {"[%.3S]", u"\u3042\u3044", "[\x82\xA0]"},
        {"[%.4S]", u"\u3042\u3044", "[\x82\xA0\x82\xA2]"},
        {"[%.3S]", u"a\u3042b", "[a\x82\xA0]"},
        {"[%.2S]", u"a\u3042b", "[a]"},
        {"[%.0S]", u"\u3042", "[]"},
        {"[%5.1S]", u"\u3042x", "[     ]"},
    };
    // Both narrow families must agree on each row.
    for (const auto& c : precision) {
        SCOPED_TRACE(c.fmt);
        EXPECT_EQ(WspA(c.fmt, c.arg), c.want);
        EXPECT_EQ(FormatA(c.fmt, c.arg), c.want);
    }
    // At most 1024 characters with the terminator.
    std::u16string longText(3000, u'x');
    // Room beyond the limit lets an overrun show up at index 1024 instead of damaging the stack.
    WCHAR buf[1100];
    wmemset(buf, u'#', 1100);
    EXPECT_EQ(wsprintfW(buf, u"%s", longText.c_str()), 1023);
    EXPECT_EQ(buf[1023], 0);
    EXPECT_EQ(buf[1024], u'#');
    char abuf[1100];
    memset(abuf, '#', sizeof abuf);
    // The limit holds for bytes as well: 1023 of them and the terminator.
    EXPECT_EQ(wsprintfA(abuf, "%s", std::string(2000, 'y').c_str()), 1023);
    EXPECT_EQ(abuf[1023], 0);
    EXPECT_EQ(abuf[1024], '#');
}

TEST(TextFormat, CountedAndSecureResults) {
    WCHAR w[8];
    wmemset(w, u'#', 8);
    // Fits with room: terminated.
    EXPECT_EQ(_snwprintf(w, 8, u"%d", 1234), 4);
    EXPECT_EQ(std::u16string(w), u"1234");
    // Fills exactly: no terminator.
    wmemset(w, u'#', 8);
    EXPECT_EQ(_snwprintf(w, 4, u"%d", 1234), 4);
    EXPECT_EQ(w[4], u'#');
    // Does not fit: -1, the count written, no terminator, nothing beyond.
    wmemset(w, u'#', 8);
    EXPECT_EQ(_snwprintf(w, 3, u"%d", 1234), -1);
    EXPECT_EQ(std::u16string(w, 4), u"123#");
    char a[8];
    memset(a, '#', 8);
    EXPECT_EQ(_snprintf(a, 3, "%s", "abcdef"), -1);
    EXPECT_EQ(std::string(a, 4), "abc#");
    // With a null buffer and size 0 the call just measures: 12345 has five digits.
    EXPECT_EQ(_snprintf(nullptr, 0, "%d", 12345), 5);

    EXPECT_EQ(_scwprintf(u"%s-%d", u"abc", 12345), 9);
    // The narrow count is in bytes, two for each of the two characters.
    EXPECT_EQ(_scprintf("%S", u"\u3042\u3044"), 4);
    EXPECT_EQ(_scprintf("%0100d", 1), 100);

    wmemset(w, u'#', 8);
    // The size comes from the array type: seven characters and the terminator fill all eight
    // units.
    EXPECT_EQ(swprintf_s(w, u"%s", u"1234567"), 7);
    EXPECT_EQ(std::u16string(w), u"1234567");
    // Cleared first, so that the ERANGE checked below must come from the next call.
    errno = 0;
    EXPECT_EQ(swprintf_s(w, u"%s", u"12345678"), -1);  // no room for the terminator
    EXPECT_EQ(w[0], 0);
    EXPECT_EQ(errno, ERANGE);
    EXPECT_EQ(swprintf_s(nullptr, 8, u"x"), -1);
    EXPECT_EQ(errno, EINVAL);
    char s8[4];
    EXPECT_EQ(sprintf_s(s8, "%d", 123), 3);
    EXPECT_EQ(sprintf_s(s8, "%d", 1234), -1);
    EXPECT_EQ(s8[0], 0);

    wmemset(w, u'#', 8);
    // _TRUNCATE keeps what fits, seven characters and the terminator, and still returns -1 to
    // report the loss.
    EXPECT_EQ(_snwprintf_s(w, 8, _TRUNCATE, u"%s", u"abcdefghij"), -1);
    EXPECT_EQ(std::u16string(w), u"abcdefg");
    // A count below the size also cuts and terminates: three characters are kept.
    EXPECT_EQ(_snwprintf_s(w, 8, 3, u"%s", u"abcdefghij"), -1);
    EXPECT_EQ(std::u16string(w), u"abc");
    EXPECT_EQ(_snwprintf_s(w, 8, _TRUNCATE, u"%s", u"ab"), 2);
    // Here the count of 20 permits more than the buffer holds, so the ten characters are an error,
    // not a truncation, and the buffer is emptied.
    EXPECT_EQ(_snwprintf_s(w, 8, 20, u"%s", u"abcdefghij"), -1);
    EXPECT_EQ(w[0], 0);
}

}  // namespace
