// CalcPri counts what the formatter writes; the PJL formatter never cuts a line.
#include <gtest/gtest.h>

#include <windows.h>
#include <wchar16.h>

#include <climits>
#include <cstdarg>
#include <string>

#include "kelbrin_util.h"
#include "pjlcontext.h"

namespace {

// Compares three ways of handling one format string: the length CalcPri predicts, the text the
// platform's formatter writes and the UTF-8 text FormatPjlTextV builds. Calc, Formatted and Pjl
// turn variable arguments into the va_list these functions take. EXPECT_LENGTH runs the first two
// on the same arguments and holds both to a length worked out by hand.
int Calc(LPCWSTR fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = CalcPri(fmt, ap);
    va_end(ap);
    return n;
}

// What the platform's formatter writes for the same format and arguments.
std::u16string Formatted(LPCWSTR fmt, ...) {
    // 65536 units, far above the longest expected text of 12345. One unit is held back from the
    // formatter, which returns a negative number when the text does not fit.
    std::u16string buf(1 << 16, u'\0');
    va_list ap;
    va_start(ap, fmt);
    int n = _vsnwprintf(buf.data(), buf.size() - 1, fmt, ap);
    va_end(ap);
    if (n < 0) return u"<truncated>";
    buf.resize(static_cast<size_t>(n));
    return buf;
}

// A failure comes back as a marker text, so it shows up as a mismatch in the comparison.
std::string Pjl(LPCWSTR fmt, ...) {
    std::string out;
    va_list ap;
    va_start(ap, fmt);
    bool ok = FormatPjlTextV(&out, fmt, ap);
    va_end(ap);
    return ok ? out : "<failed>";
}

// The count, the formatter's length and the expected length agree.
#define EXPECT_LENGTH(expected, ...)                                                              \
    do {                                                                                          \
        int counted = Calc(__VA_ARGS__);                                                          \
        std::u16string written = Formatted(__VA_ARGS__);                                          \
        EXPECT_EQ(counted, (expected)) << #__VA_ARGS__;                                           \
        EXPECT_EQ(static_cast<int>(written.size()), (expected)) << "formatter: " #__VA_ARGS__;    \
        EXPECT_GE(counted, static_cast<int>(written.size())) << "too small: " #__VA_ARGS__;       \
    } while (0)

// EXPECT_LENGTH expands its arguments twice, once for the count and once for the formatter, so a
// case must have no side effects.
TEST(CalcPri, CountsLikeTheFormatter) {
    std::u16string longText(5000, u'a');
    std::u16string japanese = u"\u65e5\u672c\u8a9e\u306e\u6587\u66f8";
    EXPECT_LENGTH(0, u"");
    EXPECT_LENGTH(10, u"@PJL EOJ\r\n");
    EXPECT_LENGTH(1, u"%%");
    EXPECT_LENGTH(8, u"%%-12345X");           // a literal percent sign takes no argument
    EXPECT_LENGTH(9, u"%%-12345X%d", 7);      // so the next directive gets the first argument
    // Escape 1, "%-12345X" 8, "@PJL " 5 and the line end 2 make 16.
    EXPECT_LENGTH(16, u"\x1b%%-12345X@PJL \r\n");
    // With a single percent sign the same characters are a directive: left-aligned hexadecimal,
    // width 12345, so "AB" is padded to that length.
    EXPECT_LENGTH(12345, u"%-12345X", 0xAB);
    EXPECT_LENGTH(12345, u"%12345d", -5);
    EXPECT_LENGTH(8, u"%08d", 42);
    // "-2147483648" is the longest plain int: ten digits and the sign.
    EXPECT_LENGTH(11, u"%d", INT_MIN);
    EXPECT_LENGTH(3, u"%+d", 42);
    EXPECT_LENGTH(3, u"% d", 42);
    EXPECT_LENGTH(2, u"%x", 255);
    EXPECT_LENGTH(8, u"%X", -1);
    EXPECT_LENGTH(4, u"%#x", 255);
    EXPECT_LENGTH(6, u"%.6d", 12);
    EXPECT_LENGTH(1, u"%c", u'A');
    EXPECT_LENGTH(5, u"%5c", u'A');
    EXPECT_LENGTH(6, u"%-5c|", u'A');
    EXPECT_LENGTH(5000, u"%s", longText.c_str());
    EXPECT_LENGTH(5010, u"%5010s", longText.c_str());
    EXPECT_LENGTH(3, u"%.3s", longText.c_str());
    EXPECT_LENGTH(6, u"%s", japanese.c_str());
    // A null string is written as "(null)", six characters.
    EXPECT_LENGTH(6, u"%s", static_cast<const WCHAR*>(nullptr));
    EXPECT_LENGTH(8, u"%f", 3.14159);
    EXPECT_LENGTH(10, u"%10.3f", 3.14159);
    EXPECT_LENGTH(4, u"%.0f", 1234.4);
    // 1e300 has 301 digits before the point; the point and six decimals make 308.
    EXPECT_LENGTH(308, u"%f", 1e300);
    // The star takes its width from the arguments, so 7 is the width and 1 the value.
    EXPECT_LENGTH(7, u"%*d", 7, 1);
    EXPECT_LENGTH(4, u"%.*s", 4, longText.c_str());
    EXPECT_LENGTH(20, u"%I64d", static_cast<long long>(LLONG_MIN));
    EXPECT_LENGTH(32, u"@PJL SET GDILENGTH = %d\r\n", 123456789);
    EXPECT_LENGTH(31, u"@PJL SET FAXSERVERID=%08d\r\n", 12);
}

TEST(CalcPri, LeavesTheCallersArgumentsUntouched) {
    // CalcPri works on a copy of the list: the caller formats from the same list afterwards.
    auto both = [](LPCWSTR fmt, ...) {
        va_list ap;
        va_start(ap, fmt);
        int n = CalcPri(fmt, ap);
        // Zeroed and filled to 63 units at most, so a terminator remains.
        WCHAR buf[64] = {};
        int w = _vsnwprintf(buf, 63, fmt, ap);
        va_end(ap);
        // A negative result, meaning the text did not fit, becomes an empty string.
        return std::make_pair(n, std::u16string(buf, w > 0 ? w : 0));
    };
    auto r = both(u"%d-%s", 12, u"ab");
    EXPECT_EQ(r.first, 5);
    EXPECT_EQ(r.second, u"12-ab");
}

TEST(FormatPjlText, LinesAreUtf8AndWhole) {
    EXPECT_EQ(Pjl(u"\x1b%%-12345X@PJL \r\n"), "\x1b%-12345X@PJL \r\n");
    EXPECT_EQ(Pjl(u"@PJL EOJ\r\n\x1b%%-12345X"), "@PJL EOJ\r\n\x1b%-12345X");
    EXPECT_EQ(Pjl(u"@PJL JOB NAME = \"%s\"\r\n", u"\u65e5\u672c"),
              "@PJL JOB NAME = \"\xe6\x97\xa5\xe6\x9c\xac\"\r\n");
    EXPECT_EQ(Pjl(u"@PJL SET RESOLUTION  = %d\r\n", 600), "@PJL SET RESOLUTION  = 600\r\n");
    // The padding is ASCII, one byte a character in UTF-8, so no byte of the 12345 may be cut.
    EXPECT_EQ(Pjl(u"%-12345X", 0xAB).size(), 12345u);
    std::u16string comment(3000, u'c');
    std::string line = Pjl(u"@PJL SET COVERCOMMENT = %s\r\n", comment.c_str());
    // 24 characters up to and including "= ", the comment, and the line end.
    EXPECT_EQ(line.size(), 24u + 3000u + 2u);
    EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
    // A directive the count does not know still gets a buffer big enough.
    EXPECT_EQ(Pjl(u"%u items", 4000000000u), "4000000000 items");
    EXPECT_EQ(Pjl(u""), "");
}

}  // namespace
