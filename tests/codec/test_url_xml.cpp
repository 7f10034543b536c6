// KsvURLEncode against urllib.parse, KsvXMLEncode / KsvXMLDecode against the rules and xml.etree.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "calls.h"
#include "machine.h"
#include "oracle.h"

namespace {

using namespace codec_test;

class UrlXmlTest : public plenaro_test::MachineTest {};

// The counter is an int because a char could never reach 256. The string starts with a zero byte,
// so it has to travel with its length and not as a C string.
std::string AllBytes() {
    std::string s;
    for (int c = 0; c < 256; ++c) s.push_back(char(c));
    return s;
}

TEST_F(UrlXmlTest, UrlEncodeExamples) {
    // A blank becomes "+", so a real "+" has to be escaped as "%2B" to stay distinct from it. The
    // case with a zero byte names its length, since a string built from the bare literal would end
    // after "a".
    const std::pair<std::string, std::string> cases[] = {
        {"a b&c", "a+b%26c"},
        {"*~", "%2A%7E"},
        {"\xE3\x81\x82", "%E3%81%82"},
        {std::string("a\0b", 3), "a%00b"},
        {"AZaz09-._", "AZaz09-._"},
        {"+/=%", "%2B%2F%3D%25"},
        {"  ", "++"},
    };
    for (const auto& [in, out] : cases) {
        auto r = Call8(KsvURLEncode, in);
        EXPECT_EQ(r.rc, KSVCODEC_SUCCESS);
        EXPECT_EQ(r.text, out) << in;
        EXPECT_TRUE(r.terminated);
    }
}

// urllib.parse.quote_plus(safe='-._') keeps "~" as well (RFC 3986 unreserved); the encoder writes
// every byte but letters, digits and "-._" as "%XX", so "~" becomes "%7E". Beside that one byte
// python gives exactly our rule.
TEST_F(UrlXmlTest, UrlEncodeMatchesQuotePlusButForTilde) {
    // A fixed seed gives the same inputs on each run, so a failing index can be reproduced.
    std::mt19937 rng(42);
    std::vector<std::string> inputs{AllBytes(), "~", "a~b c"};
    // Lengths 1, 8, 15 and so on up to 197, then one long input whose escaped form can reach three
    // times its 300000 bytes.
    for (size_t n = 1; n < 200; n += 7) inputs.push_back(RandomBytes(rng, n));
    inputs.push_back(RandomBytes(rng, 300000));
    // One python run answers for the whole list, with one put per item, so expected[i] belongs to
    // inputs[i].
    auto expected = Unframe(Python(std::string(kPythonFraming) +
                                       "import urllib.parse\n"
                                       "for b in items():\n"
                                       "    put(urllib.parse.quote_plus(b, safe='-._').encode('ascii'))\n",
                                   Frame(inputs)));
    // The loop below indexes both lists together, so a short answer from python has to end the
    // test here.
    ASSERT_EQ(expected.size(), inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
        std::string py = expected[i];
        // The replacement holds no "~", so searching from the start each time still comes to an
        // end. For "a~b c" python gives "a~b+c", which becomes "a%7Eb+c".
        for (size_t p; (p = py.find('~')) != std::string::npos;) py.replace(p, 1, "%7E");
        auto r = Call8(KsvURLEncode, inputs[i]);
        ASSERT_EQ(r.rc, KSVCODEC_SUCCESS);
        EXPECT_EQ(r.text, py) << i;
        EXPECT_TRUE(r.terminated);
    }
}

TEST_F(UrlXmlTest, XmlEncodeExamples) {
    // Blanks and control characters are expected as hex references with capital digits and no
    // leading zero: 0x09 gives "&#x9;" and 0x1F gives "&#x1F;". A zero byte and the bytes from
    // 0x80 up are expected unchanged.
    const std::pair<std::string, std::string> cases[] = {
        {"a<b c", "a&lt;b&#x20;c"},
        {"\t", "&#x9;"},
        {"'", "&apos;"},
        {"&<>\"'", "&amp;&lt;&gt;&quot;&apos;"},
        {"\n\r\x1F\x7F", "&#xA;&#xD;&#x1F;&#x7F;"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
        {"\xE3\x81\x82\x80\xFF", "\xE3\x81\x82\x80\xFF"},
        {"plain text", "plain&#x20;text"},
    };
    for (const auto& [in, out] : cases) {
        auto r = Call8(KsvXMLEncode, in);
        EXPECT_EQ(r.rc, KSVCODEC_SUCCESS);
        EXPECT_EQ(r.text, out) << in;
        EXPECT_TRUE(r.terminated);
    }
}

TEST_F(UrlXmlTest, XmlDecodeExamples) {
    // A number is expected to decode to its own bytes, highest first and without leading zeros,
    // not to UTF-8: 0x3042 gives 30 42 and 0x10203 gives 01 02 03. Names and the "x" count only in
    // lower case, while hex digits may have either case. Anything that is not a full reference
    // stays as it is, and a failed "&" does not swallow the next one, so "&&lt;" gives "&<".
    // Decoded text is not scanned again: "&amp;lt;" ends as "&lt;".
    const std::pair<std::string, std::string> cases[] = {
        {"&#65;&#x41;&#x4a;", "AAJ"},
        {"&amp;lt;", "&lt;"},
        {"&AMP;", "&AMP;"},
        {"&foo;", "&foo;"},
        {"a & b", "a & b"},
        {"&&lt;", "&<"},
        {"&x41;", "&x41;"},
        {"&#X41;", "&#X41;"},
        {"&#x3042;", "\x30\x42"},
        {"&#x10203;", "\x01\x02\x03"},
        {"&#4294967295;", "\xFF\xFF\xFF\xFF"},
        {"&#99999999999;", "\xFF\xFF\xFF\xFF"},  // saturates as a 32-bit conversion does
        {"&#;&#x;", "&#;&#x;"},
        {"&#1a;&#x1g;", "&#1a;&#x1g;"},
        {"&#+1;&#-1;&# 1;", "&#+1;&#-1;&# 1;"},
        {"a;b", "a;b"},
        {"&lt", "&lt"},
        {"x&amp", "x&amp"},
        {"&quot;&apos;&gt;", "\"'>"},
        {"&lt;&#x20;&amp;", "< &"},
    };
    for (const auto& [in, out] : cases) {
        auto r = Call8(KsvXMLDecode, in);
        EXPECT_EQ(r.rc, KSVCODEC_SUCCESS);
        EXPECT_EQ(Hex(r.text), Hex(out)) << in;
        EXPECT_TRUE(r.terminated);
    }
}

// A reference to 0 gives one zero byte in the counted output; what follows it is kept.
TEST_F(UrlXmlTest, XmlDecodeKeepsZeroByteAndWhatFollows) {
    for (const std::string in : {"a&#0;b&lt;c", "a&#x0;b&lt;c", "a&#x00000;b&lt;c"}) {
        auto r = Call8(KsvXMLDecode, in);
        ASSERT_EQ(r.rc, KSVCODEC_SUCCESS);
        // The five bytes are "a", zero, "b", "<" and "c"; the count shows that decoding went on
        // after the zero, which a C string length would hide.
        EXPECT_EQ(r.len, 5) << in;
        EXPECT_EQ(r.text, std::string("a\0b<c", 5)) << in;
        EXPECT_TRUE(r.terminated);
    }
}

TEST_F(UrlXmlTest, XmlDecodeUndoesEncodeForEveryByte) {
    std::mt19937 rng(7);
    // Some inputs look like references already. Encoding turns "&#x41;" into "&amp;#x41;", so
    // decoding has to return the six characters and not "A".
    std::vector<std::string> inputs{AllBytes(), "&amp;", "&#x41;", "&&;;"};
    for (int i = 0; i < 200; ++i) inputs.push_back(RandomBytes(rng, rng() % 300));
    for (const auto& in : inputs) {
        auto enc = Call8(KsvXMLEncode, in);
        ASSERT_EQ(enc.rc, KSVCODEC_SUCCESS);
        // Random lengths run from 0 to 299, so an empty input can occur; its encoding is still
        // checked above, but there is no text to decode.
        if (in.empty()) continue;
        auto dec = Call8(KsvXMLDecode, enc.text);
        ASSERT_EQ(dec.rc, KSVCODEC_SUCCESS);
        EXPECT_EQ(Hex(dec.text), Hex(in));
    }
}

// The escaped text read back by xml.etree as an element's text and as an attribute value gives the
// input again, for the characters XML allows (tab, line feed and printable ones; a carriage
// return stays one since it is written as a reference).
TEST_F(UrlXmlTest, XmlEncodeRoundTripsThroughElementTree) {
    std::mt19937 rng(1);
    std::string allowed = "\t\n\r";
    for (int c = 0x20; c < 0x7F; ++c) allowed.push_back(char(c));
    // A parser turns a raw tab or line feed in an attribute into a blank, and a raw CR LF in text
    // into one line feed. These inputs survive only because the encoder writes such characters as
    // references.
    std::vector<std::string> inputs{allowed, "  lead and trail  ", "\r\n", "a\tb", "&amp; is not decoded twice"};
    // UTF-8 text with characters beyond ASCII, passed through as bytes.
    inputs.push_back("\xE3\x81\x82\xE3\x81\x84 \xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80");
    for (int i = 0; i < 50; ++i) {
        std::string s;
        size_t n = rng() % 60;
        for (size_t k = 0; k < n; ++k) s.push_back(allowed[rng() % allowed.size()]);
        inputs.push_back(s);
    }
    std::vector<std::string> escaped;
    for (const auto& in : inputs) {
        auto r = Call8(KsvXMLEncode, in);
        ASSERT_EQ(r.rc, KSVCODEC_SUCCESS);
        escaped.push_back(r.text);
    }
    // Each item gives two answers, first the text and then the attribute, so input 3 is found at 6
    // and 7. ElementTree gives None for the text of an empty element, hence the "or ''". The
    // attribute stands in double quotes, so an unescaped quote would break the parse.
    auto parsed = Unframe(Python(std::string(kPythonFraming) +
                                     "import xml.etree.ElementTree as ET\n"
                                     "for b in items():\n"
                                     "    t = b.decode('utf-8')\n"
                                     "    e = ET.fromstring('<r a=\"' + t + '\">' + t + '</r>')\n"
                                     "    put((e.text or '').encode('utf-8'))\n"
                                     "    put(e.get('a').encode('utf-8'))\n",
                                 Frame(escaped)));
    ASSERT_EQ(parsed.size(), 2 * inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
        EXPECT_EQ(parsed[2 * i], inputs[i]) << "text of " << escaped[i];
        EXPECT_EQ(parsed[2 * i + 1], inputs[i]) << "attribute of " << escaped[i];
    }
}

// The three functions share one signature, so one loop holds them to the same contract.
TEST_F(UrlXmlTest, EmptyInputAndBadArguments) {
    using Fn = INT(WINAPI*)(LPCSTR, INT, LPSTR*, INT*);
    for (Fn fn : {Fn(KsvURLEncode), Fn(KsvXMLEncode), Fn(KsvXMLDecode)}) {
        LPSTR out = nullptr;
        // The length starts at 5 so that a 0 afterwards proves the call wrote it; it is set to 5
        // again before the error case for the same reason.
        INT len = 5;
        EXPECT_EQ(fn("x", 0, &out, &len), KSVCODEC_SUCCESS);
        EXPECT_EQ(len, 0);
        // Length 0 is a success without a buffer, even though the input pointer is valid.
        EXPECT_EQ(out, nullptr);
        len = 5;
        EXPECT_EQ(fn("x", -1, &out, &len), KSVCODEC_ERROR);
        EXPECT_EQ(len, 0);
        EXPECT_EQ(fn(nullptr, 1, &out, &len), KSVCODEC_ERROR);
        EXPECT_EQ(fn("x", 1, nullptr, &len), KSVCODEC_ERROR);
        EXPECT_EQ(fn("x", 1, &out, nullptr), KSVCODEC_ERROR);
        // The output pointer is still null after the failing calls, so an error hands the caller
        // no buffer.
        EXPECT_EQ(out, nullptr);
    }
}

}  // namespace
