// The layer's own UTF-8/UTF-16 helpers, against the byte forms Python's codecs give.
#include <gtest/gtest.h>

#include "internal/strings.h"

namespace {

// Checks the conversions in both directions on the same pairs, then malformed input and name
// comparison.
struct Case {
    std::u16string wide;
    std::string utf8;
};

TEST(InternalStrings, RoundTripsBmpAndSurrogatePairs) {
    const Case cases[] = {
        {u"", ""},
        {u"abc", "abc"},
        {u"\u3042", "\xE3\x81\x82"},
        {u"\u00E9t\u00E9", "\xC3\xA9t\xC3\xA9"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plat::ToUtf8(c.wide), c.utf8);
        EXPECT_EQ(plat::FromUtf8(c.utf8), c.wide);
    }
}

TEST(InternalStrings, BadInputBecomesReplacementCharacter) {
    // The literal is split because "\xFFb" would be read as a single hex escape.
    EXPECT_EQ(plat::FromUtf8("a\xFF" "b"), u"a\uFFFDb");
    // A sequence cut short gives one replacement for each of its two bytes, while the overlong
    // pair below gives one in total.
    EXPECT_EQ(plat::FromUtf8("\xE3\x81"), u"\uFFFD\uFFFD");
    EXPECT_EQ(plat::FromUtf8("\xC0\xAF"), u"\uFFFD");  // overlong '/'
    // A high surrogate without its partner becomes U+FFFD, encoded as EF BF BD.
    EXPECT_EQ(plat::ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(InternalStrings, CaseInsensitiveNames) {
    EXPECT_TRUE(plat::EqualsNoCase(u"Windows", u"WINDOWS"));
    EXPECT_FALSE(plat::EqualsNoCase(u"Windows", u"Window"));
}

}  // namespace
