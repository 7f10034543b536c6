// The six code-page conversions against python3's cp932 and utf-8 codecs.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "calls.h"
#include "machine.h"
#include "oracle.h"

namespace {

using namespace codec_test;

// Checks the conversions between UTF-16, cp932 and UTF-8 by running python's samples through the
// six exports in both directions. Python supplies each text in the three encodings, so one sample
// serves as input for one export and as expected output for another. Cases where Windows and
// python differ, or where text does not survive the trip, are left out of the samples and checked
// with literals instead. The last test covers lengths and null pointers.
class CharsetTest : public plenaro_test::MachineTest {};

std::u16string FromUtf16Bytes(const std::string& b) {
    std::u16string s;
    // Low byte first: 42 30 becomes U+3042. The uint8_t casts keep bytes from 0x80 up from being
    // sign-extended into the high half. An odd last byte is ignored.
    for (size_t i = 0; i + 1 < b.size(); i += 2) s.push_back(char16_t(uint8_t(b[i]) | uint8_t(b[i + 1]) << 8));
    return s;
}

// Where two byte strings part, for a short failure message.
std::string FirstDifference(const std::string& got, const std::string& want) {
    size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
    // Equal only if both strings end together; if one is a prefix of the other, the difference is
    // reported at the end of the shorter one, whose hex is then empty.
    if (i == got.size() && i == want.size()) return "";
    return "differ at byte " + std::to_string(i) + ": got " + Hex(got.substr(i, 8)) + ", want " +
           Hex(want.substr(i, 8));
}

// Texts python makes from every character that cp932 holds and gives back as itself (no combining
// marks, which the ANSI conversion composes): each text as UTF-16LE, cp932 and UTF-8.
struct Sample {
    // The script stays below 0x10000 and skips surrogates, so one unit is one character and size()
    // counts characters.
    std::u16string wide;
    std::string mbcs;
    std::string utf8;
};
// Makes 44 texts: one with the whole character list, 39 of lengths 1 to 39, two long ones and two
// fixed ones. The seeded generator keeps them reproducible. Three framed items come back per text,
// in the order in which they are put.
std::vector<Sample> PythonSamples() {
    auto items = Unframe(Python(std::string(kPythonFraming) + R"(
import random, unicodedata
chars = []
for c in range(1, 0x10000):
    if 0xD800 <= c <= 0xDFFF or unicodedata.combining(chr(c)):
        continue
    try:
        b = chr(c).encode('cp932')
    except UnicodeEncodeError:
        continue
    # Windows writes the NEC-selected IBM extensions (lead bytes 0xED, 0xEE) with their IBM codes
    # (0xFA-0xFC); python keeps the NEC ones. Those characters are checked on their own below.
    if b.decode('cp932') == chr(c) and b[0] not in (0xED, 0xEE):
        chars.append(chr(c))
rng = random.Random(932)
texts = [''.join(chars)]
for n in list(range(1, 40)) + [1000, 5000]:
    texts.append(''.join(rng.choice(chars) for _ in range(n)))
texts.append('\u3042')
texts.append('ASCII only, with \\ and ~')
for t in texts:
    put(t.encode('utf-16-le'))
    put(t.encode('cp932'))
    put(t.encode('utf-8'))
)",
                                std::string()));
    std::vector<Sample> samples;
    // An incomplete last triple is dropped, so a broken python run shows up as too few samples.
    for (size_t i = 0; i + 2 < items.size(); i += 3)
        samples.push_back({FromUtf16Bytes(items[i]), items[i + 1], items[i + 2]});
    return samples;
}

TEST_F(CharsetTest, AllSixConversionsMatchPython) {
    auto samples = PythonSamples();
    // Has to stop the test before samples[0] is read, because a failed python run yields no
    // samples.
    ASSERT_GT(samples.size(), 40u);
    EXPECT_GT(samples[0].wide.size(), 7000u) << "every character cp932 holds";
    for (size_t i = 0; i < samples.size(); ++i) {
        const auto& s = samples[i];
        // The template arguments name the output unit first, then the input unit.
        auto toMbcs = Call<char, char16_t>(KsvWCSToMBCS, s.wide);
        ASSERT_EQ(toMbcs.rc, KSVCODEC_SUCCESS) << i;
        // Comparing the reported difference with "" keeps a failure to a few bytes instead of
        // printing a text of thousands of characters.
        EXPECT_EQ(FirstDifference(toMbcs.text, s.mbcs), "") << i;
        EXPECT_TRUE(toMbcs.terminated);

        auto toUtf8 = Call<char, char16_t>(KsvWCSToUTF8, s.wide);
        ASSERT_EQ(toUtf8.rc, KSVCODEC_SUCCESS);
        EXPECT_EQ(FirstDifference(toUtf8.text, s.utf8), "") << i;
        EXPECT_TRUE(toUtf8.terminated);

        auto fromMbcs = Call<char16_t, char>(KsvMBCSToWCS, s.mbcs);
        ASSERT_EQ(fromMbcs.rc, KSVCODEC_SUCCESS);
        EXPECT_TRUE(fromMbcs.text == s.wide) << i;
        // The length counts 16-bit units, not bytes.
        EXPECT_EQ(size_t(fromMbcs.len), s.wide.size());
        EXPECT_TRUE(fromMbcs.terminated);

        auto fromUtf8 = Call<char16_t, char>(KsvUTF8ToWCS, s.utf8);
        ASSERT_EQ(fromUtf8.rc, KSVCODEC_SUCCESS);
        EXPECT_TRUE(fromUtf8.text == s.wide) << i;
        EXPECT_TRUE(fromUtf8.terminated);

        // The 8-bit to 8-bit exports are held to the same expected bytes as the two-step route
        // through UTF-16.
        auto mbcsToUtf8 = Call8(KsvMBCSToUTF8, s.mbcs);
        ASSERT_EQ(mbcsToUtf8.rc, KSVCODEC_SUCCESS);
        EXPECT_EQ(FirstDifference(mbcsToUtf8.text, s.utf8), "") << i;
        EXPECT_TRUE(mbcsToUtf8.terminated);

        auto utf8ToMbcs = Call8(KsvUTF8ToMBCS, s.utf8);
        ASSERT_EQ(utf8ToMbcs.rc, KSVCODEC_SUCCESS);
        EXPECT_EQ(FirstDifference(utf8ToMbcs.text, s.mbcs), "") << i;
        EXPECT_TRUE(utf8ToMbcs.terminated);
    }
}

TEST_F(CharsetTest, HiraganaAToUtf8) {
    auto r = Call8(KsvMBCSToUTF8, "\x82\xA0");
    ASSERT_EQ(r.rc, KSVCODEC_SUCCESS);
    // U+3042 splits into the bit groups 0011, 000001 and 000010, which gives E3 81 82.
    EXPECT_EQ(r.text, "\xE3\x81\x82");
    EXPECT_EQ(r.len, 3);
    EXPECT_TRUE(r.terminated);
    auto w = Call<char16_t, char>(KsvMBCSToWCS, std::string("\x82\xA0"));
    EXPECT_EQ(w.len, 1);
    EXPECT_TRUE(w.text == u"\u3042");
    EXPECT_TRUE(w.terminated);
}

// The choices of the layer's code pages as the conversions pass them on: characters CP932 cannot
// hold become "?", kana with a combining sound mark are composed, zero units are counted, and only
// the given length is read.
TEST_F(CharsetTest, UnmappableCompositeZeroAndLength) {
    // Neither U+00E9 nor U+4E02 is in cp932, and each becomes one "?".
    auto unmappable = Call<char, char16_t>(KsvWCSToMBCS, std::u16string(u"a\u00E9\u4E02b"));
    EXPECT_EQ(unmappable.text, "a??b");
    // One "?" for the character, not one for each of its two bytes. The literal is split so that
    // the b is not read as another hex digit.
    EXPECT_EQ(Call8(KsvUTF8ToMBCS, "a\xC3\xA9" "b").text, "a?b");
    // U+30AB followed by the combining mark U+3099 is composed to U+30AC, whose cp932 code is 83
    // 4B. Without composing, the mark would have no code of its own.
    auto kana = Call<char, char16_t>(KsvWCSToMBCS, std::u16string(u"\u30AB\u3099"));
    EXPECT_EQ(Hex(kana.text), "834b");
    EXPECT_EQ(Call8(KsvUTF8ToMBCS, "\xE3\x82\xAB\xE3\x82\x99").text, "\x83\x4B");

    // Of the NEC and IBM duplicates Windows writes the IBM code; both read back as the character.
    auto ibm = Call<char, char16_t>(KsvWCSToMBCS, std::u16string(u"\u7E8A\u2252"));
    EXPECT_EQ(Hex(ibm.text), "fa5c81e0");
    // ED 40 and FA 5C both read as U+7E8A, and 87 90 reads as U+2252, though writing that
    // character gives 81 E0. Such codes therefore do not survive a round trip.
    auto nec = Call<char16_t, char>(KsvMBCSToWCS, std::string("\xED\x40\xFA\x5C\x87\x90"));
    EXPECT_TRUE(nec.text == u"\u7E8A\u7E8A\u2252");

    // The explicit size keeps the zero inside the string; a plain literal would end at it.
    auto zero = Call<char16_t, char>(KsvMBCSToWCS, std::string("a\0b", 3));
    EXPECT_EQ(zero.len, 3);
    EXPECT_TRUE(zero.text == std::u16string(u"a\0b", 3));
    auto zero8 = Call8(KsvMBCSToUTF8, std::string("\x82\xA0\0\x82\xA0", 5));
    // Five bytes in, 3 + 1 + 3 = 7 out: the zero is converted like any other character and does
    // not end the text.
    EXPECT_EQ(zero8.text, std::string("\xE3\x81\x82\0\xE3\x81\x82", 7));

    // The input goes on with "d" after the given length, so the terminator has to be added by the
    // export and cannot have been copied.
    auto part = Call<char, char16_t>(KsvWCSToUTF8, std::u16string(u"abcdef"), 3);
    EXPECT_EQ(part.text, "abc");
    EXPECT_TRUE(part.terminated);

    // Bytes that are not UTF-8 become U+FFFD, and the ANSI form then "?".
    auto bad = Call<char16_t, char>(KsvUTF8ToWCS, std::string("a\xFF" "b"));
    // FF cannot occur in UTF-8, so it alone is replaced and the b after it survives. U+FFFD has no
    // cp932 code, hence the "?" in the other form.
    EXPECT_TRUE(bad.text == u"a\uFFFDb");
    EXPECT_EQ(Call8(KsvUTF8ToMBCS, "a\xFF" "b").text, "a?b");
}

TEST_F(CharsetTest, EmptyInputAndBadArguments) {
    using W2B = INT(WINAPI*)(LPCWSTR, INT, LPSTR*, INT*);
    using B2W = INT(WINAPI*)(LPCSTR, INT, LPWSTR*, INT*);
    using B2B = INT(WINAPI*)(LPCSTR, INT, LPSTR*, INT*);
    // Exports with the same signature share one loop, so both must treat edge cases alike.
    for (W2B fn : {W2B(KsvWCSToMBCS), W2B(KsvWCSToUTF8)}) {
        LPSTR out = nullptr;
        INT len = 9;
        // A length of zero succeeds without handing out a buffer, even though the input pointer is
        // valid; the count is still reset from 9 to 0.
        EXPECT_EQ(fn(u"x", 0, &out, &len), KSVCODEC_SUCCESS);
        EXPECT_EQ(len, 0);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(fn(u"x", -1, &out, &len), KSVCODEC_ERROR);
        EXPECT_EQ(fn(nullptr, 1, &out, &len), KSVCODEC_ERROR);
        EXPECT_EQ(fn(u"x", 1, nullptr, &len), KSVCODEC_ERROR);
        EXPECT_EQ(fn(u"x", 1, &out, nullptr), KSVCODEC_ERROR);
        // The failed calls left the pointer null, so there is nothing to free.
        EXPECT_EQ(out, nullptr);
    }
    for (B2W fn : {B2W(KsvMBCSToWCS), B2W(KsvUTF8ToWCS)}) {
        LPWSTR out = nullptr;
        INT len = 9;
        EXPECT_EQ(fn("x", 0, &out, &len), KSVCODEC_SUCCESS);
        EXPECT_EQ(len, 0);
        EXPECT_EQ(out, nullptr);
        // Another negative value than in the other loops, so that not only -1 is known to be
        // refused.
        EXPECT_EQ(fn("x", -5, &out, &len), KSVCODEC_ERROR);
        EXPECT_EQ(fn(nullptr, 1, &out, &len), KSVCODEC_ERROR);
        EXPECT_EQ(out, nullptr);
    }
    for (B2B fn : {B2B(KsvMBCSToUTF8), B2B(KsvUTF8ToMBCS)}) {
        LPSTR out = nullptr;
        INT len = 9;
        EXPECT_EQ(fn("x", 0, &out, &len), KSVCODEC_SUCCESS);
        EXPECT_EQ(len, 0);
        // With an 8-bit type on both sides, a negative length is likewise an error and not a
        // request to measure the text.
        EXPECT_EQ(fn("x", -1, &out, &len), KSVCODEC_ERROR);
        EXPECT_EQ(out, nullptr);
    }
}

}  // namespace
