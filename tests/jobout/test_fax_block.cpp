// The fax command block: lines, destination groups, limits and the texts that reach PJL values.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "kelbrin_util.h"
#include "pjlcontext.h"

namespace {

// Checks the text that the fax functions append to a FAXPOOL, a block with a fixed size and a
// count of bytes used. A destination line may be built over several SetPjlCmdFAXParam calls:
// FAXPARAM_FIRST starts it, FAXPARAM_LAST ends it, and the calls between add recipients.
// SetPjlCmdFAX writes the transmission and cover page lines in one go. The fixture gives each test
// a fresh block of 8192 bytes, and the tests compare the exact bytes and mostly the returned
// counts too. The memory tests at the end work without the fixture, because they are about
// creating, filling up and freeing the block.
class FaxBlock : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(CreatePjlCmdFAXBuffer(&pool_, 8192)); }
    void TearDown() override { FreePjlCmdFAXBuffer(&pool_); }
    // Goes by cbUsed and not by a terminator, so a stray zero byte inside the counted text would
    // show up as a difference.
    std::string Text() const { return std::string(reinterpret_cast<const char*>(pool_.lpData), pool_.cbUsed); }
    // Starts zeroed, so that the first create finds no earlier buffer to replace.
    FAXPOOL pool_ = {};
};

// Cuts each text to a limit that leaves the zeroed end of the field in place as a terminator. A
// longer text is shortened without notice, so test data has to stay within 50, 50, 30 and 8
// characters.
FaxAddressEntry Entry(const std::u16string& address, const std::u16string& first = u"",
                      const std::u16string& second = u"", const std::u16string& code = u"") {
    FaxAddressEntry e = {};
    std::char_traits<char16_t>::copy(e.szAddress, address.c_str(), std::min<size_t>(address.size(), 50));
    std::char_traits<char16_t>::copy(e.szFirstName, first.c_str(), std::min<size_t>(first.size(), 50));
    std::char_traits<char16_t>::copy(e.szSecondName, second.c_str(), std::min<size_t>(second.size(), 30));
    std::char_traits<char16_t>::copy(e.szShortCode, code.c_str(), std::min<size_t>(code.size(), 8));
    return e;
}

// The arguments of one SetPjlCmdFAXParam call. As the cases show, kind 0 is a fax number, 1 to 3
// are mail addresses for TO, CC and BCC, 4 is a short fax code, and 5 to 7 are short mail codes
// for TO, CC and BCC.
struct Call {
    int kind;
    std::vector<FaxAddressEntry> entries;
    DWORD flags;
    // Asks for the name parts after a fax number, as in "0311112222:Taro/Yamada". Short codes come
    // out without names even when it is set.
    BOOL names;
};

// The calls build one text together, and expected is the whole block after the last of them.
struct ParamCase {
    const char* name;
    std::vector<Call> calls;
    std::string expected;
};

// Each case from an empty block: the calls' text and the byte counts they give.
template <size_t N>
void RunCasesOn(FAXPOOL* pool, const ParamCase (&cases)[N]) {
    for (const auto& tc : cases) {
        ClearPjlCmdFAXBuffer(pool);
        int total = 0;
        for (const auto& call : tc.calls) {
            // Each call has a list of its own, so the index starts at 0 again. The function moves
            // it past the entries it has dealt with, including those it leaves out, so it must end
            // at the size of the list.
            int index = 0;
            total += SetPjlCmdFAXParam(pool, call.kind, call.entries.data(), static_cast<int>(call.entries.size()),
                                       &index, call.flags, call.names);
            EXPECT_EQ(index, static_cast<int>(call.entries.size())) << tc.name;
        }
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(pool->lpData), pool->cbUsed), tc.expected) << tc.name;
        // The returned counts must add up to the bytes in the block. For "TO then CC" the two
        // results together have to equal the length of the one finished line.
        EXPECT_EQ(total, static_cast<int>(tc.expected.size())) << tc.name;
    }
}

TEST_F(FaxBlock, DestinationCommands) {
    const FaxAddressEntry a = Entry(u"a@example.jp"), b = Entry(u"b@example.jp"), c = Entry(u"c@example.jp"),
                          d = Entry(u"d@example.jp");
    const FaxAddressEntry taro = Entry(u"0311112222", u"Taro", u"Yamada");
    const FaxAddressEntry hanako = Entry(u"0622223333", u"", u"Sato");
    const FaxAddressEntry bare = Entry(u"0455556666");
    const FaxAddressEntry s1 = Entry(u"", u"", u"", u"001"), s2 = Entry(u"", u"", u"", u"002");
    // A call with both flags writes a complete line. With F on the first call and L on the last,
    // the mark TO:, CC: or BCC: appears once per group: a second TO call continues with a comma
    // and no new mark.
    const DWORD F = FAXPARAM_FIRST, L = FAXPARAM_LAST;
    const ParamCase cases[] = {
        {"two TO addresses in one call", {{1, {a, b}, F | L, FALSE}}, "@PJL SET MAILADDRESS=TO:a@example.jp,b@example.jp\r\n"},
        {"TO then CC", {{1, {a}, F, FALSE}, {2, {c}, L, FALSE}}, "@PJL SET MAILADDRESS=TO:a@example.jp,CC:c@example.jp\r\n"},
        {"TO, CC, BCC",
         {{1, {a}, F, FALSE}, {2, {c}, 0, FALSE}, {3, {d}, L, FALSE}},
         "@PJL SET MAILADDRESS=TO:a@example.jp,CC:c@example.jp,BCC:d@example.jp\r\n"},
        {"BCC alone", {{3, {d}, F | L, FALSE}}, "@PJL SET MAILADDRESS=BCC:d@example.jp\r\n"},
        {"CC then BCC", {{2, {c}, F, FALSE}, {3, {d}, L, FALSE}}, "@PJL SET MAILADDRESS=CC:c@example.jp,BCC:d@example.jp\r\n"},
        {"TO twice", {{1, {a}, F, FALSE}, {1, {b}, L, FALSE}}, "@PJL SET MAILADDRESS=TO:a@example.jp,b@example.jp\r\n"},
        {"fax number with names", {{0, {taro}, F | L, TRUE}}, "@PJL SET FAXNUMBER=0311112222:Taro/Yamada\r\n"},
        {"one name part empty", {{0, {hanako}, F | L, TRUE}}, "@PJL SET FAXNUMBER=0622223333:/Sato\r\n"},
        {"no name parts", {{0, {bare}, F | L, TRUE}}, "@PJL SET FAXNUMBER=0455556666\r\n"},
        {"names not asked for", {{0, {taro}, F | L, FALSE}}, "@PJL SET FAXNUMBER=0311112222\r\n"},
        {"fax numbers over two calls", {{0, {taro}, F, FALSE}, {0, {bare}, L, FALSE}},
         "@PJL SET FAXNUMBER=0311112222,0455556666\r\n"},
        {"short fax codes", {{4, {s1, s2}, F | L, TRUE}}, "@PJL SET AFAXNUMBER=001,002\r\n"},
        {"short mail codes TO and CC", {{5, {s1}, F, FALSE}, {6, {s2}, L, FALSE}},
         "@PJL SET AMAILADDRESS=TO:001,CC:002\r\n"},
        {"short BCC code", {{7, {s2}, F | L, FALSE}}, "@PJL SET AMAILADDRESS=BCC:002\r\n"},
        {"no entries", {{1, {}, F | L, FALSE}}, ""},
    };
    RunCasesOn(&pool_, cases);
}

// A field can add neither a recipient nor a field: the separators inside it become blanks, and a
// destination without a number, address or short code is left out with its separator and mark.
TEST_F(FaxBlock, FieldsAddNoRecipientOrField) {
    // blankCode consists of a blank and separators. Once the separators are blanks nothing is left
    // of it, so it has to count as missing, just like the empty entry.
    const FaxAddressEntry none = Entry(u""), blankCode = Entry(u"", u"", u"", u" ,:/");
    const FaxAddressEntry a = Entry(u"a@example.jp"), c = Entry(u"c@example.jp");
    const FaxAddressEntry s1 = Entry(u"", u"", u"", u"001"), s2 = Entry(u"", u"", u"", u"002");
    const DWORD F = FAXPARAM_FIRST, L = FAXPARAM_LAST;
    // In the address case "a@x,CC:b@y" becomes "a@x CC b@y": the comma and the colon turn into
    // blanks, and the text stays one recipient. When all entries are left out, the line is still
    // started and ended, giving "@PJL SET FAXNUMBER=" and a line end; an empty list, in contrast,
    // writes nothing at all.
    const ParamCase cases[] = {
        {"comma in a number", {{0, {Entry(u"0311,0622")}, F | L, FALSE}}, "@PJL SET FAXNUMBER=0311 0622\r\n"},
        {"separators in number and names",
         {{0, {Entry(u"0311:X/Y", u"A,B:C", u"D/E")}, F | L, TRUE}},
         "@PJL SET FAXNUMBER=0311 X/Y:A B C/D E\r\n"},
        {"comma and colon in an address", {{1, {Entry(u"a@x,CC:b@y")}, F | L, FALSE}},
         "@PJL SET MAILADDRESS=TO:a@x CC b@y\r\n"},
        {"separators in a short code", {{4, {Entry(u"", u"", u"", u"0,1:2/3")}, F | L, FALSE}},
         "@PJL SET AFAXNUMBER=0 1 2 3\r\n"},
        {"empty short code between two", {{4, {s1, Entry(u""), s2}, F | L, FALSE}}, "@PJL SET AFAXNUMBER=001,002\r\n"},
        {"short code of separators only", {{5, {blankCode, s1}, F | L, FALSE}}, "@PJL SET AMAILADDRESS=TO:001\r\n"},
        {"empty last entry", {{1, {a, none}, F | L, FALSE}}, "@PJL SET MAILADDRESS=TO:a@example.jp\r\n"},
        {"names without a number", {{0, {Entry(u"", u"Taro", u"Yamada")}, F | L, TRUE}}, "@PJL SET FAXNUMBER=\r\n"},
        {"a group of empty entries sets no mark", {{1, {none}, F, FALSE}, {2, {c}, L, FALSE}},
         "@PJL SET MAILADDRESS=CC:c@example.jp\r\n"},
        {"empty number after a number", {{0, {Entry(u"0311")}, F, FALSE}, {0, {none}, 0, FALSE}, {0, {Entry(u"0622")}, L, FALSE}},
         "@PJL SET FAXNUMBER=0311,0622\r\n"},
    };
    RunCasesOn(&pool_, cases);
}

// A block that fills part-way through a list: the next call goes on without an empty recipient.
TEST_F(FaxBlock, AFullBlockLeavesNoEmptyRecipient) {
    FAXPOOL small = {};
    const std::string head = "@PJL SET FAXNUMBER=0311111111";
    // The head is 29 bytes, so the block has 32. The second number needs 11 bytes with its comma,
    // but the comma alone would fit into the 3 that are left. It must not be written by itself, or
    // the continued list would hold an empty recipient.
    ASSERT_TRUE(CreatePjlCmdFAXBuffer(&small, static_cast<DWORD>(head.size() + 3)));
    FaxAddressEntry list[2] = {Entry(u"0311111111"), Entry(u"0622222222")};
    int index = 0;
    SetPjlCmdFAXParam(&small, 0, list, 2, &index, FAXPARAM_FIRST, FALSE);
    EXPECT_EQ(index, 1) << "the second number does not fit";
    std::string first(reinterpret_cast<const char*>(small.lpData), small.cbUsed);
    EXPECT_EQ(first, head);
    // Replaces the block made in SetUp. The text so far is moved into it together with its count,
    // so the next call finds an unfinished line with enough room behind it.
    ASSERT_TRUE(CreatePjlCmdFAXBuffer(&pool_, 8192));
    std::memcpy(pool_.lpData, small.lpData, small.cbUsed);
    pool_.cbUsed = small.cbUsed;
    FreePjlCmdFAXBuffer(&small);
    // index still holds 1, so this call goes on with the second number. FAXPARAM_FIRST is left
    // out, since it would start another line.
    SetPjlCmdFAXParam(&pool_, 0, list, 2, &index, FAXPARAM_LAST, FALSE);
    EXPECT_EQ(Text(), head + ",0622222222\r\n");
}

TEST_F(FaxBlock, EntriesOfOneArrayOverSeveralCalls) {
    FaxAddressEntry list[3] = {Entry(u"a@x"), Entry(u"b@x"), Entry(u"c@x")};
    int index = 0;
    SetPjlCmdFAXParam(&pool_, 1, list, 2, &index, FAXPARAM_FIRST, FALSE);
    EXPECT_EQ(index, 2);
    // The count is the end of the array and not the number of entries to add: with index at 2 and
    // a count of 3, this call writes the third address alone.
    SetPjlCmdFAXParam(&pool_, 1, list, 3, &index, FAXPARAM_LAST, FALSE);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(Text(), "@PJL SET MAILADDRESS=TO:a@x,b@x,c@x\r\n");
    // Kinds outside 0 to 7 write nothing and give 0.
    EXPECT_EQ(SetPjlCmdFAXParam(&pool_, 8, list, 3, &index, FAXPARAM_FIRST, FALSE), 0);
    EXPECT_EQ(SetPjlCmdFAXParam(&pool_, -1, list, 3, &index, FAXPARAM_FIRST, FALSE), 0);
}

// Fills the fields to the last character, so nothing but the field size can stop the reading. The
// result must hold exactly 51, 51 and 31 characters; a read up to the next zero would run on into
// the neighbouring field.
TEST_F(FaxBlock, FieldsAreReadWithinTheirBounds) {
    FaxAddressEntry e = {};
    for (auto& ch : e.szAddress) ch = u'9';  // no terminator in the field
    for (auto& ch : e.szFirstName) ch = u'F';
    for (auto& ch : e.szSecondName) ch = u'S';
    int index = 0;
    SetPjlCmdFAXParam(&pool_, 0, &e, 1, &index, FAXPARAM_FIRST | FAXPARAM_LAST, TRUE);
    EXPECT_EQ(Text(), "@PJL SET FAXNUMBER=" + std::string(51, '9') + ":" + std::string(51, 'F') + "/" +
                          std::string(31, 'S') + "\r\n");
}

TEST_F(FaxBlock, OutsideTextCannotEndTheValueOrTheLine) {
    // The address tries to close a quoted value, start a PJL line of its own and leave PJL by the
    // escape sequence. Each quote or control character becomes one blank, so the CR and LF after
    // the 2 turn into two blanks and the rest stays on the line as harmless text.
    FaxAddressEntry e = Entry(u"1\"2\r\n@PJL ENTER LANGUAGE = X\x1b%-12345X", u"A\tB", u"C\x7f");
    int index = 0;
    SetPjlCmdFAXParam(&pool_, 0, &e, 1, &index, FAXPARAM_FIRST | FAXPARAM_LAST, TRUE);
    std::string text = Text();
    EXPECT_EQ(text, "@PJL SET FAXNUMBER=1 2  @PJL ENTER LANGUAGE = X %-12345X:A B/C \r\n");
    ClearPjlCmdFAXBuffer(&pool_);
    // The cover page is switched on here because subject and comment are not written without it.
    SetPjlCmdFAX(&pool_, 0, 0, 1, 1, u"S\"ub\rj\nect\x1b", u"line1\r\nline2");
    text = Text();
    EXPECT_NE(text.find("@PJL SET COVERSUBJECT = S ub j ect \r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("@PJL SET COVERCOMMENT = line1  line2\r\n"), std::string::npos) << text;
    // An escape character starts the sequence that ends PJL, so not one may be left anywhere in
    // the block.
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
}

TEST_F(FaxBlock, TransmissionAndCoverPage) {
    // The first four numbers are passed on as they are. Report 0 means ON and 1 means OFF; format
    // 0, 1 and 2 give TIFF, TIFF-S and PDF. With cover 0 the number, subject and comment lines are
    // missing, so null texts are allowed there.
    struct Case {
        int report, format, cover, number;
        const char16_t* subject;
        const char16_t* comment;
        std::string expected;
    };
    const std::string head0 = "@PJL SET FAXTXREPORT = ON\r\n@PJL SET FAXFILEFORMAT = TIFF\r\n";
    // Page numbers up to 999 are kept, while 1000 and -1 become 0. The number is cut to 16 bits
    // before that limit applies: 65536 + 7 gives 7, where a check of the full value would have
    // given 0.
    const Case cases[] = {
        {0, 0, 0, 5, u"x", u"y", head0 + "@PJL SET COVERPAGE = OFF\r\n"},
        {1, 1, 0, 0, nullptr, nullptr,
         "@PJL SET FAXTXREPORT = OFF\r\n@PJL SET FAXFILEFORMAT = TIFF-S\r\n@PJL SET COVERPAGE = OFF\r\n"},
        {1, 2, 1, 5, u"Subj", u"Comm",
         "@PJL SET FAXTXREPORT = OFF\r\n@PJL SET FAXFILEFORMAT = PDF\r\n@PJL SET COVERPAGE = ON\r\n"
         "@PJL SET COVERPAGENO = 5\r\n@PJL SET COVERSUBJECT = Subj\r\n@PJL SET COVERCOMMENT = Comm\r\n"},
        {0, 0, 1, 999, u"", u"",
         head0 + "@PJL SET COVERPAGE = ON\r\n@PJL SET COVERPAGENO = 999\r\n@PJL SET COVERSUBJECT = \r\n"
                 "@PJL SET COVERCOMMENT = \r\n"},
        {0, 0, 1, 1000, u"", u"",
         head0 + "@PJL SET COVERPAGE = ON\r\n@PJL SET COVERPAGENO = 0\r\n@PJL SET COVERSUBJECT = \r\n"
                 "@PJL SET COVERCOMMENT = \r\n"},
        {0, 0, 1, -1, u"", u"",
         head0 + "@PJL SET COVERPAGE = ON\r\n@PJL SET COVERPAGENO = 0\r\n@PJL SET COVERSUBJECT = \r\n"
                 "@PJL SET COVERCOMMENT = \r\n"},
        {0, 0, 1, 65536 + 7, u"", u"",
         head0 + "@PJL SET COVERPAGE = ON\r\n@PJL SET COVERPAGENO = 7\r\n@PJL SET COVERSUBJECT = \r\n"
                 "@PJL SET COVERCOMMENT = \r\n"},
        {0, 0, 1, 3, u"\u65e5\u672c", u"", 
         head0 + "@PJL SET COVERPAGE = ON\r\n@PJL SET COVERPAGENO = 3\r\n"
                 "@PJL SET COVERSUBJECT = \xe6\x97\xa5\xe6\x9c\xac\r\n@PJL SET COVERCOMMENT = \r\n"},
        // Values outside the lists take the first entry.
        {7, 9, 0, 0, nullptr, nullptr, head0 + "@PJL SET COVERPAGE = OFF\r\n"},
    };
    for (const auto& tc : cases) {
        ClearPjlCmdFAXBuffer(&pool_);
        int n = SetPjlCmdFAX(&pool_, tc.report, tc.format, tc.cover, tc.number, tc.subject, tc.comment);
        EXPECT_EQ(Text(), tc.expected) << tc.number;
        // The result counts bytes after the conversion to UTF-8, not characters: the two Japanese
        // characters of the subject add 6.
        EXPECT_EQ(n, static_cast<int>(tc.expected.size()));
    }
}

TEST_F(FaxBlock, SubjectAndCommentAreCut) {
    // Both texts are longer than their limits of 80 and 1024 characters. The searches below
    // include the line end, which proves that the value stops exactly there, and the block is
    // large enough that its size plays no part in the cut.
    std::u16string subject(200, u's'), comment(2000, u'c');
    SetPjlCmdFAX(&pool_, 0, 0, 1, 1, subject.c_str(), comment.c_str());
    std::string text = Text();
    EXPECT_NE(text.find("@PJL SET COVERSUBJECT = " + std::string(80, 's') + "\r\n"), std::string::npos);
    EXPECT_NE(text.find("@PJL SET COVERCOMMENT = " + std::string(1024, 'c') + "\r\n"), std::string::npos);
}

TEST(FaxBlockMemory, CreateClearFreeAndLimits) {
    FAXPOOL pool = {};
    ASSERT_TRUE(CreatePjlCmdFAXBuffer(&pool, 40));
    ASSERT_NE(pool.lpData, nullptr);
    EXPECT_EQ(pool.cbSize, 40u);
    EXPECT_EQ(pool.cbUsed, 0u);
    for (DWORD i = 0; i < 40; ++i) EXPECT_EQ(pool.lpData[i], 0);
    // The first line (27 bytes) fits, the second does not and is left out whole.
    EXPECT_EQ(SetPjlCmdFAX(&pool, 0, 0, 0, 0, nullptr, nullptr), 27);
    EXPECT_EQ(pool.cbUsed, 27u);
    // "ab=12;" takes the count from 27 to 33. That leaves 7 bytes, so the ten digits of the next
    // call are refused whole: it gives 0 and the count stays at 33.
    EXPECT_EQ(out_text_calc(&pool, u"%s=%d;", u"ab", 12), 6);
    EXPECT_EQ(out_text_calc(&pool, u"%s", u"0123456789"), 0);
    EXPECT_EQ(pool.cbUsed, 33u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(pool.lpData), 33), "@PJL SET FAXTXREPORT = ON\r\nab=12;");
    // Clearing empties the block but keeps its memory and size, unlike freeing, which also resets
    // the pointer and cbSize.
    ClearPjlCmdFAXBuffer(&pool);
    EXPECT_EQ(pool.cbUsed, 0u);
    EXPECT_EQ(pool.cbSize, 40u);
    for (DWORD i = 0; i < 40; ++i) EXPECT_EQ(pool.lpData[i], 0);
    // A new buffer replaces the old one.
    ASSERT_TRUE(CreatePjlCmdFAXBuffer(&pool, 16));
    EXPECT_EQ(pool.cbSize, 16u);
    FreePjlCmdFAXBuffer(&pool);
    EXPECT_EQ(pool.lpData, nullptr);
    EXPECT_EQ(pool.cbSize, 0u);
    EXPECT_EQ(pool.cbUsed, 0u);
    // Null blocks and blocks without data are only logged.
    FreePjlCmdFAXBuffer(nullptr);
    ClearPjlCmdFAXBuffer(nullptr);
    // The block was freed just above, so its data pointer is null here and in the first
    // out_text_calc call below.
    ClearPjlCmdFAXBuffer(&pool);
    EXPECT_EQ(out_text_calc(&pool, u"x"), 0);
    EXPECT_EQ(out_text_calc(nullptr, u"x"), 0);
}

TEST(FaxBlockContext, NoContextNoHandOver) {
    BYTE data[] = "@PJL SET X=1\r\n";
    // The size leaves out the terminator that the array carries, so 14 bytes of text are offered.
    // The result must be FALSE, since this test sets up no context to take them.
    EXPECT_FALSE(SetPjlFaxCmd(data, sizeof data - 1));
}

}  // namespace
