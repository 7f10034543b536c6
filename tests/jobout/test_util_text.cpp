// Address checks, small string helpers and the text conversions (checked against python3's codecs).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <windows.h>

#include "kelbrin_util.h"
#include "host.h"
#include "machine.h"

namespace {

std::string Hex(const void* data, size_t n) {
    std::string out;
    char b[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", static_cast<const unsigned char*>(data)[i]);
        out += b;
    }
    return out;
}

// python3 encodes the UTF-16 units (given as hex of UTF-16LE) into a code page; hex out.
std::string PyEncode(const std::u16string& text, const char* codec) {
    std::string cmd = "python3 -c \"import sys;print(bytes.fromhex(sys.argv[1]).decode('utf-16-le').encode('";
    cmd += codec;
    cmd += "').hex())\" " + Hex(text.data(), text.size() * 2);
    return plenaro_test::CommandOutputLine(cmd);
}

TEST(ChkIPv4, Table) {
    struct {
        const char* text;
        bool wide;   // ChkIPv4W: one to three digits a group
        bool ansi;   // ChkIPv4: any number of digits a group
    } cases[] = {
        {"192.168.0.1", true, true},
        {"999.1.1.1", true, true},
        {"999.999.999.999", true, true},
        {"0.0.0.0", true, true},
        {"1.2.3", false, false},
        {"1.2.3.4.", false, false},
        {"1.2.3.4.5", false, false},
        {"1234.1.1.1", false, true},
        {"1.2.3.12345", false, true},
        {"1..2.3", false, false},
        {".1.2.3", false, false},
        {"1.2.3.4 ", false, false},
        {" 1.2.3.4", false, false},
        {"1.2.3.a", false, false},
        {"1.2.3.-4", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        std::u16string w(c.text, c.text + strlen(c.text));
        EXPECT_EQ(ChkIPv4W(w.c_str()), c.wide ? TRUE : FALSE) << c.text;
        EXPECT_EQ(ChkIPv4(c.text), c.ansi ? TRUE : FALSE) << c.text;
    }
    EXPECT_FALSE(ChkIPv4W(nullptr));
    EXPECT_FALSE(ChkIPv4(nullptr));
}

TEST(StrLeft, CopiesTheFirstBytes) {
    char buf[16];
    memset(buf, 'x', sizeof buf);
    EXPECT_EQ(strLeft("abcdef", buf, 3), buf);
    EXPECT_STREQ(buf, "abc");
    EXPECT_STREQ(strLeft("ab", buf, 5), "ab");
    EXPECT_STREQ(strLeft("abcdef", buf, 0), "");
    EXPECT_STREQ(strLeft("abcdef", buf, 6), "abcdef");
}

TEST(SetLastDelimiter, AppendsABackslashOnce) {
    char a[MAX_PATH] = "C:\\Temp";
    SetLastDelimiterA(a);
    EXPECT_STREQ(a, "C:\\Temp\\");
    SetLastDelimiterA(a);
    EXPECT_STREQ(a, "C:\\Temp\\");
    // A double-byte character whose trail byte is 0x5C does not count as a backslash.
    char dbcs[MAX_PATH] = "C:\\\x95\x5c";  // the character U+8868 in code page 932
    SetLastDelimiterA(dbcs);
    EXPECT_STREQ(dbcs, "C:\\\x95\x5c\\");
    WCHAR w[MAX_PATH] = u"C:\\Temp";
    SetLastDelimiterW(w);
    EXPECT_EQ(std::u16string(w), u"C:\\Temp\\");
    SetLastDelimiterW(w);
    EXPECT_EQ(std::u16string(w), u"C:\\Temp\\");
    // A full buffer is left alone.
    char full[MAX_PATH];
    memset(full, 'a', MAX_PATH - 1);
    full[MAX_PATH - 1] = 0;
    SetLastDelimiterA(full);
    EXPECT_EQ(strlen(full), static_cast<size_t>(MAX_PATH - 1));
}

TEST(Conversions, AgreeWithPython) {
    const std::u16string texts[] = {
        u"plain ASCII", u"\u65e5\u672c\u8a9e\u30c6\u30ad\u30b9\u30c8", u"\uff71\uff72\uff73 half-width kana",
        u"\u8868\u793a \u80fd\u529b", u"\u2460\u2161 NEC row 13",
    };
    for (const auto& t : texts) {
        char sjis[256];
        int n = UTF16toSJIS(t.c_str(), sjis, sizeof sjis);
        ASSERT_GT(n, 0);
        EXPECT_EQ(sjis[n - 1], 0);
        EXPECT_EQ(Hex(sjis, static_cast<size_t>(n - 1)), PyEncode(t, "cp932"));

        char utf8[256];
        int m = UTF16toUTF8(t.c_str(), utf8, sizeof utf8);
        ASSERT_GT(m, 0);
        EXPECT_EQ(Hex(utf8, static_cast<size_t>(m - 1)), PyEncode(t, "utf-8"));

        // Back again, and from code page 932 straight to UTF-8.
        WCHAR wide[128];
        EXPECT_EQ(SJIStoUTF16(sjis, wide, 128), static_cast<int>(t.size() + 1));
        EXPECT_EQ(std::u16string(wide), t);
        EXPECT_EQ(UTF8toUTF16(utf8, wide, 128), static_cast<int>(t.size() + 1));
        EXPECT_EQ(std::u16string(wide), t);
        char utf8b[256];
        EXPECT_EQ(SJIStoUTF8(sjis, utf8b, sizeof utf8b), m);
        EXPECT_STREQ(utf8b, utf8);
    }
}

TEST(Conversions, EmptyNullAndShortBuffers) {
    char buf[8];
    memset(buf, 'x', sizeof buf);
    EXPECT_EQ(UTF16toSJIS(u"", buf, sizeof buf), 0);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(SJIStoUTF8(nullptr, buf, sizeof buf), 0);
    // A text that does not fit leaves a terminated (empty) buffer, never a cut one without end.
    memset(buf, 'x', sizeof buf);
    EXPECT_EQ(UTF16toSJIS(u"\u65e5\u672c\u8a9e\u65e5\u672c\u8a9e", buf, 4), 0);
    EXPECT_EQ(buf[0], 0);
    memset(buf, 'x', sizeof buf);
    EXPECT_EQ(UTF16toUTF8(u"\u65e5\u672c\u8a9e", buf, 4), 0);
    EXPECT_EQ(buf[0], 0);
    WCHAR w[2] = {u'x', u'x'};
    EXPECT_EQ(UTF8toUTF16("abc", w, 2), 0);
    EXPECT_EQ(w[0], 0);
}

}  // namespace
