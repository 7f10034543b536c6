// Reading replies into trees, writing trees, the searches and the number texts; replies made from
// python models are compared with ElementTree's reading of the same bytes.
#include <windows.h>

#include <gtest/gtest.h>

#include <sstream>

#include "host.h"
#include "httpxml_test.h"

namespace {

using httpxml_test::CadwickTest;

// A name's position is its tag, so "a" is 0, "b" is 1 and "c" is 2. The null ends the table, and
// names in a document match it in either case.
const LPCSTR kAbc[] = {"a", "b", "c", nullptr};

// Holds one command at a time in cmd_. Tests fill it through Parse or with CmdCreate, and it is
// deleted at the end of the test.
class XmlTest : public CadwickTest {
protected:
    void TearDown() override {
        // The deletion goes through x_, so it has to come before the base class is torn down.
        if (cmd_) x_.CmdDelete(cmd_);
        CadwickTest::TearDown();
    }
    // Replaces the command of an earlier call, so nodes taken from that one must not be used
    // afterwards. The command stays in cmd_ when parsing fails, which lets tests look at the error
    // and the partial tree. The length is passed on its own, so a document may contain a zero
    // byte.
    BOOL Parse(const std::string& doc, const LPCSTR* table = kAbc) {
        if (cmd_) x_.CmdDelete(cmd_);
        cmd_ = x_.CmdCreate(table);
        return x_.CmdParseXml(cmd_, doc.data(), DWORD(doc.size()));
    }
    std::string Written() {
        EXPECT_TRUE(x_.CmdBuildXmlBody(cmd_));
        return httpxml_test::ReadWholeBody(x_, cmd_, 1000);
    }
    HKSVCMD cmd_ = nullptr;
};

TEST_F(XmlTest, SmallDocumentGivesItsTree) {
    ASSERT_TRUE(Parse("<A><B>x</B><C/></A>"));
    // A tag of -1 matches every element, so this is the first one in the document.
    HXMLNODE a = x_.CmdFindFirst(cmd_, -1);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(x_.NodeGetTag(a), 0);
    EXPECT_STREQ(x_.NodeGetText(a), "");
    ASSERT_EQ(x_.NodeGetChildCount(a), 2u);
    EXPECT_EQ(x_.NodeGetTag(x_.NodeGetChild(a, 0)), 1);
    EXPECT_STREQ(x_.NodeGetText(x_.NodeGetChild(a, 0)), "x");
    EXPECT_EQ(x_.NodeGetTag(x_.NodeGetChild(a, 1)), 2);
    // The top element has a parent too: a root node above the document's own elements.
    EXPECT_EQ(x_.NodeGetChildCount(x_.NodeGetParent(a)), 1u);
}

struct Case {
    const char* doc;
    bool ok;
    const char* text;  // text of the first element when ok
};

TEST_F(XmlTest, TokenizerCases) {
    // The accepted rows fix how text is kept: runs of white space shrink to one space and the ends
    // are trimmed, CDATA is kept exactly, and text after a CDATA section or a child element is
    // dropped. A second top element is allowed, but a document without any element is refused.
    const Case cases[] = {
        {"<A>  x \t\r\n y  </A>", true, "x y"},
        {"<A><![CDATA[ 1 ]] 2 ]]></A>", true, " 1 ]] 2 "},
        {"<A><![CDATA[a]]b]]]></A>", true, "a]]b]"},
        {"<A>\n  <![CDATA[ keep ]]>tail</A>", true, " keep "},
        {"<A>x<B/>skipped</A>", true, "x"},
        {"<?xml version=\"1.0\"?><!-- c --><!DOCTYPE a><A>v</A>", true, "v"},
        {"<A>&lt;&amp;&gt;&quot;&apos;&#65;</A>", true, "<&>\"'A"},
        {"<A>x</a>", true, "x"},
        {"<A x=\"1\"   y='2'>t</A >", true, "t"},
        {"<A/>", true, ""},
        {"<A></>", false, nullptr},
        {"<A><B></C></A>", false, nullptr},
        {"</A>", false, nullptr},
        {"<1>", false, nullptr},
        {"< A>", false, nullptr},
        {"<A>< B/></A>", false, nullptr},
        {"<A\t>x</A>", true, "x"},
        {"<>", false, nullptr},
        {"<?xml version=\"1.0\"?>", false, nullptr},
        {"<?xml version=\"1.0\" ><A/>", false, nullptr},
        {"", false, nullptr},
        {"text only", false, nullptr},
        {"<A><B>x</B>", false, nullptr},
        {"<A/><B", false, nullptr},
        {"<A x=\"1", false, nullptr},
        {"<A>x</A><B/>", true, "x"},
        {"<A>a\0b</A>", false, nullptr},
    };
    for (const Case& c : cases) {
        std::string doc(c.doc);
        if (doc.find("a") == 3 && doc.size() == 5) doc = std::string("<A>a\0b</A>", 10);
        BOOL ok = Parse(doc);
        EXPECT_EQ(bool(ok), c.ok) << c.doc;
        if (c.ok && ok) {
            EXPECT_STREQ(x_.NodeGetText(x_.CmdFindFirst(cmd_, -1)), c.text) << c.doc;
            EXPECT_EQ(x_.CmdGetLastError(cmd_), 0u);
        } else if (!ok) {
            // Every refused document reports the same error, whatever broke it.
            EXPECT_EQ(x_.CmdGetLastError(cmd_), 160u) << c.doc;
        }
    }
    // The explicit length of 10 (3 for the start tag, 3 for the text, 4 for the end tag) keeps the
    // zero byte and what follows it in the string.
    std::string nul("<A>a\0b</A>", 10);
    EXPECT_FALSE(Parse(nul));
    EXPECT_EQ(x_.CmdGetLastError(cmd_), 160u);
}

TEST_F(XmlTest, AttributesStayRawAndEndTagsCloseByAnyCase) {
    ASSERT_TRUE(Parse("<B id=\"7\"  name=\"x&amp;y\" >t</b>"));
    HXMLNODE b = x_.CmdFindFirst(cmd_, 1);
    ASSERT_NE(b, nullptr);
    // The quotes stay, the two spaces between the attributes become one, the space before the
    // bracket goes, and the entity is decoded.
    EXPECT_STREQ(x_.NodeGetAttributes(b), "id=\"7\" name=\"x&y\"");
}

TEST_F(XmlTest, NodesBeforeAFailureStay) {
    EXPECT_FALSE(Parse("<A><B>1</B><C></A>"));
    HXMLNODE a = x_.CmdFindFirst(cmd_, 0);
    ASSERT_NE(a, nullptr);
    // Both B and the still open C hang under A, although the end tag that does not match C stopped
    // the parser.
    EXPECT_EQ(x_.NodeGetChildCount(a), 2u);
}

TEST_F(XmlTest, NestingIsCappedAtOneThousandTwentyFour) {
    // Builds a chain of elements, each the only child of the one before, so the number is exactly
    // the depth.
    auto nested = [](int depth) {
        std::string d;
        for (int i = 0; i < depth; ++i) d += "<a>";
        for (int i = 0; i < depth; ++i) d += "</a>";
        return d;
    };
    ASSERT_TRUE(Parse(nested(1024)));
    // The deep tree writes and deletes without running out of stack.
    std::string w = Written();
    // The declaration with its line break takes 40 bytes, each element 7 for its start and end
    // tags, and the last line break 2: 7210 in all.
    EXPECT_EQ(w.size(), 40 + 1024 * 7 + 2);
    EXPECT_FALSE(Parse(nested(1025)));
    EXPECT_EQ(x_.CmdGetLastError(cmd_), 160u);

    // A tree built through the exports stops at the same depth.
    HKSVCMD c = x_.CmdCreate(kAbc);
    int made = 0;
    while (made < 2000 && x_.CmdOpenElement(c, 0)) ++made;
    // The open call gives null once the limit is reached. The bound of 2000 only ends the loop if
    // the limit is missing.
    EXPECT_EQ(made, 1024);
    // This command is not held in cmd_, so TearDown would not delete it.
    x_.CmdDelete(c);
}

TEST_F(XmlTest, WriterGivesDeclarationElementsAndLineBreaks) {
    cmd_ = x_.CmdCreate(kAbc);
    x_.CmdAddElement(cmd_, 0, "x");
    EXPECT_EQ(Written(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<a>x</a>\r\n");
    // Empties the command for reuse; the element x must not show up in the second text.
    x_.CmdReset(cmd_);
    HXMLNODE a = x_.CmdOpenElement(cmd_, 0);
    x_.NodeSetAttributes(a, "k=\"v\"");
    x_.CmdAddElement(cmd_, 1, "a b<&");
    // Null text is taken as empty, and an empty element is written with both tags, not in the
    // short form.
    x_.CmdAddElement(cmd_, 2, nullptr);
    // Without this the next element would become a child of a instead of standing beside it.
    x_.CmdCloseElement(cmd_);
    x_.CmdAddElementHex(cmd_, 2, 0x1F, 0x308);
    EXPECT_EQ(Written(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
              "<a k=\"v\"><b>a&#x20;b&lt;&amp;</b><c></c></a><c>0x0000001F</c>\r\n");
}

TEST_F(XmlTest, NumberTexts) {
    cmd_ = x_.CmdCreate(kAbc);
    // The rows sit on both edges of the 32-bit range and one step past them. A sign needs digits
    // after it, and a trailing space or letter spoils the whole text.
    struct {
        const char* text;
        bool ok;
        INT value;
    } decimals[] = {{"-12", true, -12}, {"+7", true, 7}, {"0", true, 0}, {"2147483647", true, 2147483647},
                    {"-2147483648", true, INT(0x80000000u)}, {"2147483648", false, 0}, {"-2147483649", false, 0},
                    {"99999999999", false, 0}, {"12 ", false, 0}, {"", false, 0}, {"+", false, 0}, {"1a", false, 0}};
    // One node serves all rows, as its text is replaced before each reading.
    HXMLNODE n = x_.CmdAddElement(cmd_, 0, "");
    for (const auto& d : decimals) {
        x_.NodeSetText(n, d.text);
        INT v = 12345;
        EXPECT_EQ(bool(x_.NodeGetTextInt(n, &v)), d.ok) << d.text;
        if (d.ok) {
            EXPECT_EQ(v, d.value) << d.text;
        }
    }
    // A prefix may be "0x" or "x" but not "0X", and needs a digit after it. More than eight digits
    // are no error: the top ones are shifted out, so 123456789 reads as 0x23456789.
    struct {
        const char* text;
        bool ok;
        DWORD value;
    } hexes[] = {{"1f", true, 0x1F}, {"0x1F", true, 0x1F}, {"x1F", true, 0x1F}, {"FFFFFFFF", true, 0xFFFFFFFFu},
                 {"123456789", true, 0x23456789}, {"0x", false, 0}, {"1g", false, 0}, {"", false, 0},
                 {"0X1F", false, 0}};
    for (const auto& h : hexes) {
        x_.NodeSetText(n, h.text);
        DWORD v = 0;
        EXPECT_EQ(bool(x_.NodeGetTextHex(n, &v)), h.ok) << h.text;
        if (h.ok) {
            EXPECT_EQ(v, h.value) << h.text;
        }
    }
    // In these rows the last hex digit of the format is the least number of digits, 0x100 puts "x"
    // in front and 0x300 puts "0x". The width pads but does not cut: 0xFFFFFFFF with a width of 4
    // keeps its eight digits.
    struct {
        DWORD value, format;
        const char* text;
    } formats[] = {{0x1F, 0x308, "0x0000001F"}, {0x1F, 0x100, "x1F"}, {0xABC, 0, "ABC"}, {0, 0, "0"},
                   {0x5, 0x2, "05"}, {0xFFFFFFFF, 0x304, "0xFFFFFFFF"}};
    for (const auto& f : formats) EXPECT_STREQ(x_.NodeGetText(x_.CmdAddElementHex(cmd_, 1, f.value, f.format)), f.text);
    // The lowest INT is written as a difference because 2147483648 does not fit an int before the
    // minus applies.
    EXPECT_STREQ(x_.NodeGetText(x_.CmdAddElementInt(cmd_, 1, -2147483647 - 1)), "-2147483648");
}

TEST_F(XmlTest, SearchesFollowDocumentOrder) {
    ASSERT_TRUE(Parse("<a><b>1</b><c><b>2</b><x/></c></a><b>3</b>"));
    std::string all;
    for (HXMLNODE n = x_.CmdFindFirst(cmd_, -1); n; n = x_.CmdFindNext(cmd_, -1))
        all += std::to_string(x_.NodeGetTag(n)) + x_.NodeGetText(n) + " ";
    // Each item is the tag followed directly by the text: "12" is tag 1 with text 2, and "-1" is
    // the element x, whose name is not in the table.
    EXPECT_EQ(all, "0 11 2 12 -1 13 ");
    std::string bs;
    for (HXMLNODE n = x_.CmdFindFirst(cmd_, 1); n; n = x_.CmdFindNext(cmd_, 1)) bs += x_.NodeGetText(n);
    EXPECT_EQ(bs, "123");
    // After the last match the cursor is back at the root.
    EXPECT_EQ(x_.CmdFindNext(cmd_, 1), nullptr);
    // A search that finds nothing also leaves no match to go on from.
    EXPECT_EQ(x_.CmdFindFirst(cmd_, 5), nullptr);
    EXPECT_EQ(x_.CmdFindNext(cmd_, -1), nullptr);
}

// Asks the script for the names its models use, one on each line, in tag order. The result of the
// run is not looked at here; a failed run shows as a list that is too short.
std::vector<std::string> ModelTable() {
    std::string out;
    plenaro_test::RunCommand("python3 " PLENARO_SOURCE_DIR "/tests/httpxml/xml_oracle.py table", &out);
    std::vector<std::string> names;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);)
        if (!l.empty()) names.push_back(l);
    return names;
}

TEST_F(XmlTest, RepliesFromModelsMatchElementTree) {
    std::vector<std::string> names = ModelTable();
    ASSERT_GT(names.size(), 10u);
    std::vector<LPCSTR> table;
    // The table points into the strings of names, so that vector must stay unchanged for as long
    // as the table is in use.
    for (const auto& n : names) table.push_back(n.c_str());
    table.push_back(nullptr);
    auto dir = Root();
    // The arguments are the first seed and the number of models. Each seed leaves a document and a
    // dump of the tree ElementTree read from it.
    ASSERT_EQ(httpxml_test::RunOracle("models 1 60 " + dir.string()), 0);
    for (int seed = 1; seed <= 60; ++seed) {
        auto doc = dir / ("m" + std::to_string(seed) + ".xml");
        auto dump = dir / ("m" + std::to_string(seed) + ".txt");
        std::string bytes = httpxml_test::ReadHostFile(doc);
        ASSERT_TRUE(Parse(bytes, table.data())) << seed << "\n" << bytes;
        std::string expected = httpxml_test::ReadHostFile(dump);
        EXPECT_EQ(httpxml_test::DumpTree(x_, cmd_), expected) << seed << "\n" << bytes;

        // Search order: ElementTree's document order, filtered by one tag.
        for (int tag : {-1, 0, 7}) {
            std::string ours, theirs;
            for (HXMLNODE n = x_.CmdFindFirst(cmd_, tag); n; n = x_.CmdFindNext(cmd_, tag))
                ours += std::to_string(x_.NodeGetTag(n)) + " ";
            std::istringstream lines(expected);
            for (std::string l; std::getline(lines, l);) {
                // The tag is the second field of a dump line, between the first two tabs.
                std::string t = l.substr(l.find('\t') + 1);
                t = t.substr(0, t.find('\t'));
                if (tag == -1 || std::stoi(t) == tag) theirs += t + " ";
            }
            EXPECT_EQ(ours, theirs) << seed << " tag " << tag;
        }
    }
}

TEST_F(XmlTest, WrittenTreeReadsBackEqual) {
    std::vector<std::string> names = ModelTable();
    std::vector<LPCSTR> table;
    for (const auto& n : names) table.push_back(n.c_str());
    table.push_back(nullptr);
    ASSERT_EQ(httpxml_test::RunOracle("models 100 40 " + Root().string()), 0);
    for (int seed = 100; seed < 140; ++seed) {
        auto doc = Root() / ("m" + std::to_string(seed) + ".xml");
        ASSERT_TRUE(Parse(httpxml_test::ReadHostFile(doc), table.data()));
        // The dump is kept as text because the next Parse deletes the tree it came from.
        std::string first = httpxml_test::DumpTree(x_, cmd_);
        // Attributes are written as held, so only documents without markup in them can go round.
        if (first.find('&') != std::string::npos) continue;
        // Has to run before Parse, which deletes the command being written.
        std::string again = Written();
        ASSERT_TRUE(Parse(again, table.data())) << again;
        EXPECT_EQ(httpxml_test::DumpTree(x_, cmd_), first) << seed;
    }
}

}  // namespace
