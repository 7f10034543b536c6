// Code page conversions against python3's codecs (cp932, utf-8), and Windows' results for
// sizes, flags and errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <windows.h>

#include "machine.h"


namespace {

// Runs a python3 script and gives its standard output.
std::string RunPython(const std::string& script) {
    // The script and its folder exist only for this call. Failures are recorded with EXPECT_EQ and
    // ADD_FAILURE because the fatal ASSERT macros cannot be used in a function that returns a
    // value. The caller still gets whatever output there was.
    auto dir = plenaro_test::MakeScratchDir("py");
    auto file = dir / "oracle.py";
    // The temporary stream closes at the end of the statement, so python3 finds the whole script
    // on disk.
    std::ofstream(file) << script;
    std::string cmd = "python3 " + file.string();
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    if (p) {
        char buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        // pclose waits for python3 to end and gives its status. A script that stops halfway is
        // reported here even if it printed some lines first.
        int rc = pclose(p);
        EXPECT_EQ(rc, 0) << "python3 oracle failed";
    } else {
        ADD_FAILURE() << "cannot run python3";
    }
    std::filesystem::remove_all(dir);
    return out;
}

// Converts with an explicit length, so no terminator is added and nul bytes inside s are kept. A
// failed call gives an empty string and puts 0 in rc. The last error is cleared first, so what a
// caller reads afterwards comes from this conversion.
std::u16string ToWide(UINT cp, DWORD flags, const std::string& s, int* rc = nullptr) {
    // Two units for each byte plus four is more than the conversions here need, even when
    // MB_COMPOSITE splits a character in two. The two bytes of "a\x81" get room for 8 units.
    std::u16string out(s.size() * 2 + 4, u'\0');
    SetLastError(0);
    int n = MultiByteToWideChar(cp, flags, s.data(), static_cast<int>(s.size()), out.data(), static_cast<int>(out.size()));
    if (rc) *rc = n;
    out.resize(n > 0 ? n : 0);
    return out;
}

// The reverse of ToWide, again with an explicit length and an empty string on failure. It does not
// clear the last error. For UTF-8 the used and def arguments must stay null, since the call
// refuses them there.
std::string ToMulti(UINT cp, DWORD flags, const std::u16string& s, BOOL* used = nullptr, LPCSTR def = nullptr) {
    // UTF-8 needs at most 3 bytes for one unit and 4 for a surrogate pair, so 4 bytes for each
    // unit always fit.
    std::string out(s.size() * 4 + 4, '\0');
    int n = WideCharToMultiByte(cp, flags, s.data(), static_cast<int>(s.size()), out.data(), static_cast<int>(out.size()),
                                def, used);
    out.resize(n > 0 ? n : 0);
    return out;
}

std::string Hex(const std::string& s) {
    std::string r;
    char b[4];
    // Taken as unsigned char because a negative char would be widened with its sign, and 0x82
    // would print as FFFFFF82.
    for (unsigned char c : s) {
        std::snprintf(b, sizeof b, "%02X", c);
        r += b;
    }
    return r;
}

// The two ranges hold 31 and 29 values, 60 lead bytes together. The python script below uses the
// same ranges, and so does the expected table of GetCPInfo.
bool IsLead(unsigned b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// python3's cp932 decoding of every single byte and every lead/trail pair: "<hex> <code point or ->".
TEST(TextCodePage, Cp932DecodesAsPythonOverEverySingleByteAndPair) {
    std::string table = RunPython(R"(
import sys
out = []
def dec(b):
    try:
        s = b.decode('cp932')
        return '%X' % ord(s) if len(s) == 1 else '-'
    except UnicodeDecodeError:
        return '-'
for b in range(256):
    if not (0x81 <= b <= 0x9F or 0xE0 <= b <= 0xFC):
        out.append('%02X %s' % (b, dec(bytes([b]))))
for l in list(range(0x81, 0xA0)) + list(range(0xE0, 0xFD)):
    for t in list(range(0x40, 0x7F)) + list(range(0x80, 0xFD)):
        out.append('%02X%02X %s' % (l, t, dec(bytes([l, t]))))
print('\n'.join(out))
)");
    std::istringstream in(table);
    std::string key, val;
    int lines = 0, defined = 0;
    while (in >> key >> val) {
        ++lines;
        std::string bytes;
        // A key has two or four hex digits: "81E0" becomes the bytes 0x81 0xE0.
        for (size_t i = 0; i < key.size(); i += 2) bytes += static_cast<char>(std::stoi(key.substr(i, 2), nullptr, 16));
        int rc;
        // The strict call comes first and its error is read before the next ToWide, which would
        // clear it.
        std::u16string strict = ToWide(932, MB_ERR_INVALID_CHARS, bytes, &rc);
        if (val == "-") {
            EXPECT_EQ(rc, 0) << key;
            EXPECT_EQ(GetLastError(), (DWORD)ERROR_NO_UNICODE_TRANSLATION) << key;
            // Without the strict flag, an undefined pair turns into one U+30FB for both bytes, not
            // one for each.
            EXPECT_EQ(ToWide(932, 0, bytes), u"\u30FB") << key;
        } else {
            ++defined;
            char16_t expect = static_cast<char16_t>(std::stoul(val, nullptr, 16));
            ASSERT_EQ(strict, std::u16string(1, expect)) << key;
            EXPECT_EQ(ToWide(CP_ACP, 0, bytes), std::u16string(1, expect)) << key;
        }
    }
    // There are 196 single bytes that are not lead bytes, and 60 lead bytes with 188 trail bytes
    // each: 11476 lines. An empty or shortened table would otherwise pass without testing
    // anything.
    EXPECT_EQ(lines, 256 - 60 + 60 * 188);
    EXPECT_GT(defined, 7000);
}

// python3's cp932 encoding of every BMP character. The one documented difference: characters that
// CP932 holds both as NEC-selected (0xED/0xEE) and IBM extensions (0xFA..0xFC) encode to the IBM
// code, as Windows does; python picks the NEC-selected one.
TEST(TextCodePage, Cp932EncodesAsPythonOverTheBmp) {
    std::string table = RunPython(R"(
out = []
for c in range(0x10000):
    if 0xD800 <= c <= 0xDFFF:
        continue
    try:
        out.append('%X %s' % (c, chr(c).encode('cp932').hex().upper()))
    except UnicodeEncodeError:
        out.append('%X -' % c)
print('\n'.join(out))
)");
    std::istringstream in(table);
    std::string key, val;
    int lines = 0, ibm = 0;
    while (in >> key >> val) {
        ++lines;
        std::u16string c(1, static_cast<char16_t>(std::stoul(key, nullptr, 16)));
        // The value -1 is neither TRUE nor FALSE, so the EXPECT_FALSE checks also fail when the
        // call leaves the flag unwritten.
        BOOL used = -1;
        std::string got = Hex(ToMulti(932, 0, c, &used));
        if (val == "-") {
            // 3F is the default character, a question mark. U+003F itself does not come this way:
            // python gives 3F for it, so it takes the last branch, where the flag must be FALSE.
            EXPECT_EQ(got, "3F") << key;
            EXPECT_TRUE(used) << key;
        } else if (val.size() == 4 && (val.compare(0, 2, "ED") == 0 || val.compare(0, 2, "EE") == 0)) {
            ++ibm;
            ASSERT_EQ(got.size(), 4u) << key;
            EXPECT_TRUE(got.compare(0, 2, "FA") == 0 || got.compare(0, 2, "FB") == 0 || got.compare(0, 2, "FC") == 0)
                << key << " " << got;
            // The code differs from python's here and cannot be compared with it. Decoding it back
            // to the same character shows that it is the other code for that character.
            std::string back;
            for (size_t i = 0; i < got.size(); i += 2) back += static_cast<char>(std::stoi(got.substr(i, 2), nullptr, 16));
            EXPECT_EQ(ToWide(932, 0, back), c) << key;
            EXPECT_FALSE(used);
        } else {
            ASSERT_EQ(got, val) << key;
            EXPECT_FALSE(used) << key;
        }
    }
    // All 65536 BMP values less the 2048 surrogates, which the script leaves out.
    EXPECT_EQ(lines, 0x10000 - 0x800);
    EXPECT_GT(ibm, 300);
}

// The bytes and characters where Windows, glibc and python part ways, and what we chose.
TEST(TextCodePage, Cp932DocumentedChoices) {
    struct Decode { const char* bytes; std::u16string wide; };
    const Decode decodes[] = {
        {"\x5C", u"\\"},           // backslash, not the yen sign
        {"\x7E", u"~"},            // tilde, not the overline
        {"\x80", u"\u0080"},       // single bytes Windows defines and glibc does not
        {"\xA0", u"\uF8F0"},
        {"\xFD\xFE\xFF", u"\uF8F1\uF8F2\uF8F3"},
        {"\x87\x90", u"\u2252"},   // NEC row 13 duplicate of 0x81E0
        {"\xED\x40", u"\u7E8A"},   // NEC-selected duplicate of 0xFA5C
        {"\xF0\x40", u"\uE000"},   // user-defined area
        {"\x81\x20", u"\u30FB "},  // lead byte without a trail byte: the next byte stands alone
        {"\x85\x40", u"\u30FB"},   // undefined pair: one default character
        {"a\x81", u"a\u30FB"},     // lead byte at the end
        {"\xDF", u"\uFF9F"},       // half-width katakana
    };
    // Each string is read up to its first nul, so a row with a nul byte would need a counted
    // string in place of the plain pointer.
    for (const auto& d : decodes) EXPECT_EQ(ToWide(932, 0, d.bytes), d.wide) << Hex(d.bytes);

    struct Encode { std::u16string wide; const char* bytes; bool used; };
    const Encode encodes[] = {
        {u"\u00A5", "?", true},    // glibc maps these one way to 0x5C, 0x7E, 0x815C; we do not
        {u"\u203E", "?", true},
        {u"\u2014", "?", true},
        {u"\u2015", "\x81\x5C", false},
        {u"\u0080\uF8F0\uF8F3", "\x80\xA0\xFF", false},
        {u"\u2252", "\x81\xE0", false},   // JIS X 0208 code before NEC row 13
        {u"\u2235", "\x81\xE6", false},
        {u"\uFFE2", "\x81\xCA", false},
        {u"\u2160", "\x87\x54", false},   // NEC row 13 before the IBM extensions
        {u"\u7E8A", "\xFA\x5C", false},   // IBM extensions before the NEC-selected ones
        {u"\U0001F600", "??", true},    // each unit of a pair CP932 cannot hold
        {std::u16string(1, char16_t(0xD800)), "?", true},
    };
    // Best fit as python's one-way mappings, unless the caller asks for none.
    const std::pair<std::u16string, const char*> bestFit[] = {
        {u"\u00A2", "\x81\x91"}, {u"\u00A3", "\x81\x92"}, {u"\u00AC", "\x81\xCA"},
        {u"\u2016", "\x81\x61"}, {u"\u2212", "\x81\x7C"}, {u"\u301C", "\x81\x60"},
    };
    // The same character is converted twice. By default it gets its near equivalent, and that does
    // not count as using the default character; with WC_NO_BEST_FIT_CHARS it becomes a question
    // mark and does count.
    for (const auto& [wide, bytes] : bestFit) {
        BOOL used = -1;
        EXPECT_EQ(Hex(ToMulti(932, 0, wide, &used)), Hex(bytes));
        EXPECT_FALSE(used);
        EXPECT_EQ(ToMulti(932, WC_NO_BEST_FIT_CHARS, wide, &used), "?");
        EXPECT_TRUE(used);
    }
    for (const auto& e : encodes) {
        BOOL used = -1;
        EXPECT_EQ(Hex(ToMulti(932, 0, e.wide, &used)), Hex(e.bytes));
        EXPECT_EQ(used, e.used ? TRUE : FALSE) << Hex(e.bytes);
        // These rows must come out the same with best fit turned off, so a character that depends
        // on best fit belongs in the table above and not in this one.
        EXPECT_EQ(Hex(ToMulti(932, WC_NO_BEST_FIT_CHARS, e.wide)), Hex(e.bytes));
    }
}

TEST(TextCodePage, Cp932DefaultCharacterAndUsedFlag) {
    BOOL used = -1;
    // CP932 has no U+00E9, so the caller's character takes its place and the flag is set.
    EXPECT_EQ(ToMulti(932, 0, u"a\u00E9b", &used, "*"), "a*b");
    EXPECT_TRUE(used);
    // A default character of two bytes is written whole. The literal is split because the b would
    // otherwise be read as another digit of the hex escape.
    EXPECT_EQ(ToMulti(932, 0, u"a\u00E9b", &used, "\x81\x45"), "a\x81\x45" "b");
    EXPECT_EQ(ToMulti(932, 0, u"\u3042\u30A2", &used, "*"), "\x82\xA0\x83\x41");
    // The flag was still TRUE from the earlier calls, so this shows that a conversion without
    // replacements resets it.
    EXPECT_FALSE(used);
    // The default character counts in size queries as it is written.
    EXPECT_EQ(WideCharToMultiByte(932, 0, u"\u00E9\u00E9", 2, nullptr, 0, "\x81\x45", nullptr), 4);
}

// Composite checking pairs kana with a combining sound mark; the pairs are checked against NFC.
TEST(TextCodePage, CompositeKanaAgainstNfc) {
    // Prints only those pairs of a kana and a sound mark that NFC joins into one character; all
    // others are skipped.
    std::string table = RunPython(R"(
import unicodedata
for b in range(0x3040, 0x3100):
    for m in (0x3099, 0x309A):
        s = unicodedata.normalize('NFC', chr(b) + chr(m))
        if len(s) == 1:
            print('%X %X %X' % (b, m, ord(s)))
)");
    std::istringstream in(table);
    std::string b, m, c;
    int pairs = 0;
    while (in >> b >> m >> c) {
        ++pairs;
        std::u16string seq{static_cast<char16_t>(std::stoul(b, nullptr, 16)), static_cast<char16_t>(std::stoul(m, nullptr, 16))};
        std::u16string composed(1, static_cast<char16_t>(std::stoul(c, nullptr, 16)));
        // A composed form CP932 does not hold leaves the pair apart.
        std::string expect = ToMulti(932, 0, composed);
        // U+3046 with U+3099 composes to U+3094, which CP932 lacks. The expected bytes are then
        // those of the separate pair: 0x82 0xA4 and a question mark for the mark.
        if (expect == "?") expect = ToMulti(932, 0, seq);
        EXPECT_EQ(ToMulti(932, WC_COMPOSITECHECK, seq), expect) << b << " " << m;
        // The other direction can be tested only for characters CP932 holds: MB_COMPOSITE must
        // take them apart into the same base and mark.
        if (ToMulti(932, 0, composed) != "?") {
            EXPECT_EQ(ToWide(932, MB_COMPOSITE, ToMulti(932, 0, composed)), seq) << c;
        }
    }
    EXPECT_GT(pairs, 40);
    const std::u16string ka = u"\u30AB\u3099";
    // Without the composite check the mark is converted by itself, and CP932 has no code for it.
    // With the check, the pair becomes 0x83 0x4B, the code right after that of the plain kana.
    EXPECT_EQ(ToMulti(932, 0, ka), "\x83\x4A?");
    EXPECT_EQ(ToMulti(932, WC_COMPOSITECHECK | WC_SEPCHARS, ka), "\x83\x4B");
    // CP932 has no accented e, so the flag decides what becomes of the pair: WC_SEPCHARS converts
    // both parts, WC_DISCARDNS drops the mark and WC_DEFAULTCHAR puts one question mark for both.
    // The x in the next two lines shows that conversion goes on right after the mark.
    EXPECT_EQ(ToMulti(932, WC_COMPOSITECHECK | WC_SEPCHARS, u"e\u0301"), "e?");
    EXPECT_EQ(ToMulti(932, WC_COMPOSITECHECK | WC_DISCARDNS, u"e\u0301x"), "ex");
    EXPECT_EQ(ToMulti(932, WC_COMPOSITECHECK | WC_DEFAULTCHAR, u"e\u0301x"), "?x");
    EXPECT_EQ(ToWide(932, MB_PRECOMPOSED, "\x83\x4B"), u"\u30AC");
}

// Random byte strings, valid and not, through both UTF-8 directions against python3.
TEST(TextCodePage, Utf8AgainstPython) {
    // The seed is fixed and the C++ standard defines this generator's output, so every run tests
    // the same strings and a failure can be repeated.
    std::mt19937 rng(932);
    std::vector<std::string> inputs;
    // The first four pieces are valid sequences of one to four bytes. The others include a stray
    // continuation byte, overlong forms, an encoded surrogate, a value above U+10FFFF and
    // sequences cut short.
    const char* pieces[] = {"a", "\xC3\xA9", "\xE3\x81\x82", "\xF0\x9F\x98\x80", "\x80", "\xC0\xAF", "\xE0\x80\xAF",
                            "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE3\x81", "\xF0\x9F\x98", "\xFF", "\xC2", "\x00"};
    for (int i = 0; i < 400; ++i) {
        std::string s;
        int len = rng() % 12;
        for (int k = 0; k < len; ++k) {
            if (rng() % 3 == 0) s += static_cast<char>(rng() & 0xFF);
            else {
                const char* p = pieces[rng() % std::size(pieces)];
                // The piece "\x00" looks empty as a C string, so its nul byte has to be added
                // explicitly.
                s += *p ? std::string(p) : std::string(1, '\0');
            }
        }
        // An empty input would leave a blank line that split() drops, and each later result would
        // be compared with the wrong string. The conversion call refuses a zero length as well.
        inputs.push_back(s.empty() ? "x" : s);
    }
    // Prints two words for each input: the decoded text as UTF-16 in hex, and whether the strict
    // decoder accepts the bytes. The number of replacement characters is compared too: E3 81 at
    // the end gives one, C0 AF gives two.
    std::string script = "import sys\nfor line in sys.stdin.read().split():\n"
                         "    b = bytes.fromhex(line)\n"
                         "    s = b.decode('utf-8', 'replace')\n"
                         "    try:\n        b.decode('utf-8'); ok = 1\n    except UnicodeDecodeError:\n        ok = 0\n"
                         "    print(s.encode('utf-16-le').hex().upper() or '-', ok)\n";
    auto dir = plenaro_test::MakeScratchDir("utf8");
    {
        // The inner block closes the file before python3 reads it.
        std::ofstream f(dir / "in.txt");
        for (auto& s : inputs) f << Hex(s) << "\n";
    }
    // The pipe to python3 only carries its output back, so the script takes its input from the
    // file by replacing sys.stdin.
    std::string out = RunPython("import sys\nsys.stdin = open(r'" + (dir / "in.txt").string() + "')\n" + script);
    std::filesystem::remove_all(dir);
    std::istringstream in(out);
    for (auto& s : inputs) {
        std::string wideHex, ok;
        // Results come in the order of the inputs. If they run out, the test stops here and does
        // not compare stale words.
        ASSERT_TRUE(in >> wideHex >> ok);
        std::u16string w = ToWide(CP_UTF8, 0, s);
        // Views the units as raw bytes, which agrees with python's utf-16-le on a little-endian
        // machine.
        std::string bytes(reinterpret_cast<const char*>(w.data()), w.size() * 2);
        EXPECT_EQ(Hex(bytes), wideHex == "-" ? "" : wideHex) << Hex(s);
        int rc;
        ToWide(CP_UTF8, MB_ERR_INVALID_CHARS, s, &rc);
        // No input is empty, so valid bytes always give at least one unit and zero can only mean a
        // refusal.
        EXPECT_EQ(rc != 0, ok == "1") << Hex(s);
        // What decodes cleanly encodes back to the same bytes.
        if (ok == "1") {
            EXPECT_EQ(ToMulti(CP_UTF8, WC_ERR_INVALID_CHARS, w), s);
        }
    }
}

TEST(TextCodePage, Utf8UnpairedSurrogates) {
    EXPECT_EQ(Hex(ToMulti(CP_UTF8, 0, std::u16string{u'a', char16_t(0xD800), u'b'})), "61EFBFBD62");
    // A low surrogate before a high one is no pair, so each becomes its own U+FFFD, EF BF BD.
    EXPECT_EQ(Hex(ToMulti(CP_UTF8, 0, std::u16string{char16_t(0xDC00), char16_t(0xD83D)})), "EFBFBDEFBFBD");
    EXPECT_EQ(Hex(ToMulti(CP_UTF8, 0, u"\U0001F600")), "F09F9880");
    char buf[8];
    SetLastError(0);
    // One unpaired surrogate fails the whole call: the result is 0, although the a before it could
    // be converted.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, std::u16string{u'a', char16_t(0xD800)}.c_str(), 2, buf, 8, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_NO_UNICODE_TRANSLATION);
}

TEST(TextCodePage, SizesTerminatorsAndShortBuffers) {
    for (UINT cp : {(UINT)CP_ACP, (UINT)CP_UTF8}) {
        const char* s = cp == CP_UTF8 ? "a\xE3\x81\x82" : "a\x82\xA0";  // "a" + HIRAGANA A
        // With length -1 the terminator is converted and counted: two characters and a nul make 3.
        // With the exact length it is 2.
        EXPECT_EQ(MultiByteToWideChar(cp, 0, s, -1, nullptr, 0), 3) << cp;
        EXPECT_EQ(MultiByteToWideChar(cp, 0, s, (int)strlen(s), nullptr, 0), 2) << cp;
        // Filled with x so that the comparison below proves the terminator was written and not
        // merely left over.
        WCHAR w[3] = {u'x', u'x', u'x'};
        EXPECT_EQ(MultiByteToWideChar(cp, 0, s, -1, w, 3), 3);
        EXPECT_EQ(std::u16string(w, 3), std::u16string(u"a\u3042\0", 3));
        SetLastError(0);
        // Three units are needed and two are offered. The call gives 0, not the number of units
        // that would fit.
        EXPECT_EQ(MultiByteToWideChar(cp, 0, s, -1, w, 2), 0);
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);

        // In UTF-8 the sizes are 1 + 3 and one for the nul, 5 in all; in CP932 they are 1 + 2 + 1,
        // which is 4. The counted call below has no nul and gives 4 and 3.
        EXPECT_EQ(WideCharToMultiByte(cp, 0, u"a\u3042", -1, nullptr, 0, nullptr, nullptr), cp == CP_UTF8 ? 5 : 4);
        char m[8];
        EXPECT_EQ(WideCharToMultiByte(cp, 0, u"a\u3042", 2, m, 8, nullptr, nullptr), cp == CP_UTF8 ? 4 : 3);
        SetLastError(0);
        // Room for "a" and half of the next character is not enough.
        EXPECT_EQ(WideCharToMultiByte(cp, 0, u"a\u3042", 2, m, 2, nullptr, nullptr), 0);
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
    }
    // These code page constants all stand for 932 here: the two bytes count as one character.
    for (UINT cp : {(UINT)CP_OEMCP, (UINT)CP_THREAD_ACP, 932u, (UINT)CP_MACCP})
        EXPECT_EQ(MultiByteToWideChar(cp, 0, "\x82\xA0", 2, nullptr, 0), 1) << cp;
    WCHAR one[1];
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xF0\x9F\x98\x80", 4, one, 1), 0);  // a pair needs two units
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
}

TEST(TextCodePage, ParameterAndFlagErrors) {
    WCHAR w[8];
    char m[8];
    BOOL used;
    struct Case { const char* what; int rc; DWORD error; };
    // Clears the last error, makes the call and saves both results at once. All the calls run
    // while the table below is being built, before the loop checks the first of them, so the error
    // has to be stored with each.
    auto mb = [&](UINT cp, DWORD f, LPCSTR s, int n, LPWSTR o, int on) {
        SetLastError(0);
        int r = MultiByteToWideChar(cp, f, s, n, o, on);
        return Case{"", r, GetLastError()};
    };
    auto wc = [&](UINT cp, DWORD f, LPCWSTR s, int n, LPSTR o, int on, LPCSTR d, LPBOOL u) {
        SetLastError(0);
        int r = WideCharToMultiByte(cp, f, s, n, o, on, d, u);
        return Case{"", r, GetLastError()};
    };
    const std::pair<const char*, Case> cases[] = {
        {"null source", mb(CP_ACP, 0, nullptr, 1, w, 8)},
        {"zero length", mb(CP_ACP, 0, "a", 0, w, 8)},
        {"length below -1", mb(CP_ACP, 0, "a", -2, w, 8)},
        {"negative output size", mb(CP_ACP, 0, "a", 1, w, -1)},
        {"null output with a size", mb(CP_ACP, 0, "a", 1, nullptr, 8)},
        {"same buffer", mb(CP_ACP, 0, reinterpret_cast<LPCSTR>(w), 1, w, 8)},
        {"unknown code page", mb(1252, 0, "a", 1, w, 8)},
        {"UTF-7", mb(CP_UTF7, 0, "a", 1, w, 8)},
        {"UTF-8 precomposed", mb(CP_UTF8, MB_PRECOMPOSED, "a", 1, w, 8)},
        {"precomposed and composite", mb(932, MB_PRECOMPOSED | MB_COMPOSITE, "a", 1, w, 8)},
        {"unknown MB flag", mb(932, 0x100, "a", 1, w, 8)},
        {"W null source", wc(CP_ACP, 0, nullptr, 1, m, 8, nullptr, nullptr)},
        {"W zero length", wc(CP_ACP, 0, u"a", 0, m, 8, nullptr, nullptr)},
        {"W null output with a size", wc(CP_ACP, 0, u"a", 1, nullptr, 8, nullptr, nullptr)},
        {"W unknown code page", wc(1252, 0, u"a", 1, m, 8, nullptr, nullptr)},
        {"W UTF-8 default char", wc(CP_UTF8, 0, u"a", 1, m, 8, "?", nullptr)},
        {"W UTF-8 used flag", wc(CP_UTF8, 0, u"a", 1, m, 8, nullptr, &used)},
        {"W UTF-8 composite", wc(CP_UTF8, WC_COMPOSITECHECK, u"a", 1, m, 8, nullptr, nullptr)},
        {"W UTF-8 no best fit", wc(CP_UTF8, WC_NO_BEST_FIT_CHARS, u"a", 1, m, 8, nullptr, nullptr)},
        {"W 932 invalid chars", wc(932, WC_ERR_INVALID_CHARS, u"a", 1, m, 8, nullptr, nullptr)},
        {"W unknown flag", wc(932, 0x1, u"a", 1, m, 8, nullptr, nullptr)},
    };
    for (const auto& [what, c] : cases) {
        EXPECT_EQ(c.rc, 0) << what;
        // The expected error is chosen from the wording of the label. A row whose label contains
        // one of these phrases must fail with ERROR_INVALID_FLAGS, any other with
        // ERROR_INVALID_PARAMETER, so rewording a label can change what its row expects.
        bool flags = std::string(what).find("UTF-8 precomposed") != std::string::npos ||
                     std::string(what).find("composite") != std::string::npos ||
                     std::string(what).find("flag") != std::string::npos ||
                     std::string(what).find("best fit") != std::string::npos ||
                     std::string(what).find("invalid chars") != std::string::npos;
        // This label contains "flag" but is about the used-flag pointer, which is a parameter and
        // not a flag bit.
        if (std::string(what) == "W UTF-8 used flag") flags = false;
        EXPECT_EQ(c.error, flags ? (DWORD)ERROR_INVALID_FLAGS : (DWORD)ERROR_INVALID_PARAMETER) << what;
    }
    // Flags each code page accepts.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a", 1, w, 8), 1);
    EXPECT_EQ(MultiByteToWideChar(932, MB_PRECOMPOSED | MB_USEGLYPHCHARS | MB_ERR_INVALID_CHARS, "a", 1, w, 8), 1);
    EXPECT_EQ(WideCharToMultiByte(932, WC_COMPOSITECHECK | WC_SEPCHARS | WC_NO_BEST_FIT_CHARS, u"a", 1, m, 8, nullptr,
                                  nullptr), 1);
    // UTF-8 accepts this flag, while the table above shows code page 932 refusing it.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, u"a", 1, m, 8, nullptr, nullptr), 1);
}

TEST(TextCodePage, LeadBytesAndCodePageInfo) {
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(IsDBCSLeadByte(static_cast<BYTE>(b)), IsLead(b) ? TRUE : FALSE) << b;
        EXPECT_EQ(IsDBCSLeadByteEx(932, static_cast<BYTE>(b)), IsLead(b) ? TRUE : FALSE) << b;
        // UTF-8 has sequences of several bytes but no lead bytes in the double-byte sense, so the
        // answer is no for every value.
        EXPECT_FALSE(IsDBCSLeadByteEx(CP_UTF8, static_cast<BYTE>(b)));
    }
    EXPECT_EQ(GetACP(), 932u);
    EXPECT_EQ(GetOEMCP(), 932u);
    CPINFO info;
    ASSERT_TRUE(GetCPInfo(CP_ACP, &info));
    EXPECT_EQ(info.MaxCharSize, 2u);
    EXPECT_EQ(info.DefaultChar[0], '?');
    // The ranges are stored as pairs of first and last byte and end with zeros; the array is
    // compared in full, zeros included.
    const BYTE leads[MAX_LEADBYTES] = {0x81, 0x9F, 0xE0, 0xFC, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, memcmp(info.LeadByte, leads, sizeof leads));
    ASSERT_TRUE(GetCPInfo(CP_UTF8, &info));
    EXPECT_EQ(info.MaxCharSize, 4u);
    EXPECT_FALSE(GetCPInfo(1252, &info));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
    // 0x0411 is the locale of Japanese in Japan, which fits the code page 932 checked above.
    EXPECT_EQ(GetUserDefaultLCID(), 0x0411u);
    EXPECT_EQ(GetSystemDefaultLCID(), 0x0411u);
    EXPECT_EQ(GetUserDefaultUILanguage(), 0x0411);
}

TEST(TextCodePage, CompareString) {
    struct Case { DWORD flags; std::u16string a, b; int expect; };
    const Case cases[] = {
        {0, u"abc", u"abc", CSTR_EQUAL},
        {0, u"abc", u"ABC", CSTR_GREATER_THAN},
        {NORM_IGNORECASE, u"abc", u"ABC", CSTR_EQUAL},
        {NORM_IGNORECASE, u"\u00E9t\u00E9", u"\u00C9T\u00C9", CSTR_EQUAL},
        {NORM_IGNORECASE, u"\uFF41", u"\uFF21", CSTR_EQUAL},
        {NORM_IGNORECASE, u"ab", u"abc", CSTR_LESS_THAN},
        {NORM_IGNORECASE, u"abd", u"ABC", CSTR_GREATER_THAN},
        {NORM_IGNOREWIDTH | NORM_IGNORECASE, u"\uFF21b", u"aB", CSTR_EQUAL},
        {NORM_IGNOREKANATYPE, u"\u3042", u"\u30A2", CSTR_EQUAL},
    };
    // Each row is compared twice, once up to the terminators and once with explicit lengths, and
    // both must agree.
    for (const auto& c : cases) {
        EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, c.flags, c.a.c_str(), -1, c.b.c_str(), -1), c.expect)
            << c.flags;
        EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, c.flags, c.a.data(), (int)c.a.size(), c.b.data(), (int)c.b.size()),
                  c.expect);
    }
    // The length of 3 ends the comparison before the characters that differ.
    EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, 0, u"abcX", 3, u"abcY", 3), CSTR_EQUAL);
    // In the ANSI form the first two bytes are one kana, so ignoring case may only affect the x
    // after it.
    EXPECT_EQ(CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, "\x82\xA0x", -1, "\x82\xA0X", -1), CSTR_EQUAL);
    SetLastError(0);
    // Failure is 0, which none of the three comparison results uses, so it cannot be mistaken for
    // an answer.
    EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, 0, nullptr, -1, u"a", -1), 0);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
    EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, 0x40000000, u"a", -1, u"a", -1), 0);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_FLAGS);
}

}  // namespace
