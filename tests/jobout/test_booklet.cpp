// Booklet imposition: pairing, AND merge, 180-degree turn of even sides, 90-degree turns.
#include <windows.h>

#include <cstring>
#include <string>

#include "jobtest.h"
#include "kelbrin.h"
#include "machine.h"

using namespace jobtest;

namespace {

class BookletTest : public plenaro_test::MachineTest {
protected:
    // A failed ASSERT can leave a test with its job still open, so the job is ended here, before
    // the base class takes the machine down.
    void TearDown() override {
        if (open_) TerminateImage(nullptr);
        plenaro_test::MachineTest::TearDown();
    }
    // open_ is set only once the job has started, so TearDown does not end a job that never began.
    void Open() {
        ASSERT_TRUE(InitializeImage(u"booklet", CaptureSpool, &capture_));
        open_ = true;
    }
    void SendBooklet(const Page& page, INT16 orient = 0, INT16 rotate = 0, INT16 paper = 0) {
        PageInfo info = DefaultInfo();
        info.BmpRotate = rotate;
        PageHeader h = DefaultHeader(page);
        h.MultPagePrint = PH_MULTPAGE_BOOKLET;
        h.Orient = orient;
        h.Paper = paper;
        auto buf = BuildPageBuffer(info, h, page);
        EXPECT_FALSE(XChgImage(buf.data(), (DWORD)buf.size())) << "booklet pages are only collected";
    }
    // open_ stays true when the call fails, and TearDown then tries once more to end the job.
    void Close() {
        ASSERT_TRUE(TerminateImage(nullptr));
        open_ = false;
    }
    Page Turn(const Page& p, const char* how) {
        Page out;
        std::string error;
        // EXPECT and not ASSERT, because a gtest ASSERT returns without a value and cannot be used
        // in a function that returns a Page.
        EXPECT_TRUE(Pamflip(p, how, Root(), &out, &error)) << error;
        return out;
    }
    // The side the device should print for side k of a booklet of pages.
    Page ExpectedSide(const std::vector<Page>& pages, int k, bool portrait) {
        // M is the page count rounded up to whole sheets of four. Five pages give M = 8, so side 4
        // pairs pages 4 and 5, while the partners of sides 1 to 3 (pages 8, 7 and 6) do not exist.
        const int T = (int)pages.size(), M = (T + 3) / 4 * 4;
        Page side = pages[k - 1];
        // The partner of page k is page M - k + 1, which is index M - k. When it lies past the
        // last page, the side carries page k alone.
        if (M - k + 1 <= T) side = MergePages(side, pages[M - k]);
        // The half turn comes after the merge, so both pages of an even side turn together.
        if (k % 2 == 0 && portrait) side = Turn(side, "-r180");
        return side;
    }
    // The caller gives the number of sides, which must not exceed the number of pages, since
    // ExpectedSide reads page k for side k.
    void ExpectSides(const std::vector<Page>& pages, bool portrait, size_t sides) {
        ParsedStream ps = ParseStream(capture_.All());
        ASSERT_TRUE(ps.ok) << ps.error;
        ASSERT_EQ(ps.pages.size(), sides);
        for (size_t k = 1; k <= sides; ++k) {
            SCOPED_TRACE("side " + std::to_string(k));
            Page want = ExpectedSide(pages, (int)k, portrait);
            Page got;
            std::string error;
            ASSERT_EQ(ps.pages[k - 1].opener, "PICDATA[");
            // Raw T.6 data carries no dimensions, so the expected side supplies the width and
            // height for decoding.
            ASSERT_TRUE(DecodeMmr(ps.pages[k - 1].data, want.width, want.height, &got, &error)) << error;
            EXPECT_EQ(FirstDifference(want, got), "");
        }
        // However many sides there are, the job enters the printer language once and closes with a
        // single trailer.
        EXPECT_EQ(CountLines(ps.lines, "@PJL ENTER LANGUAGE"), 1);
        EXPECT_EQ(ps.trailer, (std::vector<std::string>{"@PJL EOJ\r\n", "\x1b%-12345X"}));
    }

    Capture capture_;
    bool open_ = false;
};

// Each page gets its own seed, so a side built from the wrong pair of pages shows up as a pixel
// difference.
std::vector<Page> MakePages(int count, int width, int height) {
    std::vector<Page> pages;
    for (int i = 0; i < count; ++i) pages.push_back(BlockPage(width, height, 100 + i));
    return pages;
}

TEST_F(BookletTest, Rotate180ReversesBytesAndBits) {
    HANDLE src = CreateFileW(u"C:\\r180-src.bin", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE dst = CreateFileW(u"C:\\r180-dst.bin", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(src, INVALID_HANDLE_VALUE);
    ASSERT_NE(dst, INVALID_HANDLE_VALUE);
    const BYTE bytes[] = {0x01, 0x02, 0x03};
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(src, bytes, 3, &done, nullptr));
    BYTE w1[2], w2[2];
    // With 2-byte buffers the 3-byte file takes one full and one partial block. The write above
    // left src's file pointer at the end, so the result also depends on Rotate180 positioning the
    // file itself.
    EXPECT_TRUE(Rotate180(src, dst, w1, w2, 2));  // blocks smaller than the file
    CloseHandle(src);
    CloseHandle(dst);
    // The last byte comes first and each byte's bits are mirrored: 0x03 becomes 0xC0, 0x02 becomes
    // 0x40 and 0x01 becomes 0x80.
    EXPECT_EQ(ReadFileBytes(DriveC("r180-dst.bin")), (std::vector<uint8_t>{0xC0, 0x40, 0x80}));
}

// Rotate 0 leaves the angle alone. In the other cases a left turn adds 270 and a right turn adds
// 90, modulo 360: {1, 0, 90} gives 90 + 270 = 360, so 0, and {1, 9, 90} gives 180. For rotate 1
// the paper picks the direction, with paper 0 going left and 1, 9 and 12 going right.
TEST_F(BookletTest, AngleCorrectionFollowsTheTurnDirection) {
    struct Case {
        INT16 rotate, paper, angle, result;
    } cases[] = {
        {0, 0, 90, 90},   {1, 0, 0, 270},   {1, 0, 90, 0},    {1, 1, 270, 0},  {1, 9, 90, 180},
        {1, 12, 180, 270}, {2, 1, 0, 270},   {3, 0, 270, 0},   {3, 0, 0, 90},   {4, 0, 180, 90},
        {-1, 0, 0, 270},
    };
    for (const auto& c : cases) {
        PageInfo info = DefaultInfo();
        info.BmpRotate = c.rotate;
        PageHeader h = DefaultHeader(BlankPage(16, 16));
        h.Paper = c.paper;
        h.Angle = c.angle;
        RotateLeftRightAngle(&info, &h);
        EXPECT_EQ(h.Angle, c.result) << c.rotate << "/" << c.paper << "/" << c.angle;
    }
}

// The counts cover a lone page (one side), two pages without partners, partly filled sheets (5 and
// 6) and a full set of 8, where each of the four sides is a merged pair.
TEST_F(BookletTest, BookletsPairMergeAndTurnEvenSides) {
    struct Case {
        int pages;
        size_t sides;
    } cases[] = {{1, 1}, {5, 4}, {6, 4}, {8, 4}, {2, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.pages) + " pages");
        capture_.blocks.clear();
        auto pages = MakePages(c.pages, 320, 200);
        Open();
        for (const auto& p : pages) SendBooklet(p);
        EXPECT_TRUE(capture_.blocks.empty()) << "the sides are made at the end of the job";
        Close();
        ExpectSides(pages, true, c.sides);
        EXPECT_TRUE(JobTempFiles(Root()).empty());
    }
}

TEST_F(BookletTest, PagesLargerThanOneWorkBlock) {
    // 10240 x 14000 pixels are 17.9 MB of rows: merge, 180-degree turn and encoding take two blocks.
    auto pages = MakePages(3, 10240, 14000);
    ASSERT_GT(pages[0].rows.size(), 0x1000000u);
    Open();
    for (const auto& p : pages) SendBooklet(p);
    Close();
    ExpectSides(pages, true, 2);
    EXPECT_TRUE(JobTempFiles(Root()).empty());
}

TEST_F(BookletTest, LandscapeBookletTurnsNoSide) {
    auto pages = MakePages(6, 320, 200);
    Open();
    // Orient 1 marks the pages as landscape. Six pages still pair into four sides, but the even
    // ones keep their direction.
    for (const auto& p : pages) SendBooklet(p, 1);
    Close();
    ExpectSides(pages, false, 4);
}

// A page that cannot join the collected booklet pages (another size, or a plain page) sends them
// as a booklet of their own first; the pages after it make the next booklet.
TEST_F(BookletTest, APageThatCannotJoinSendsTheCollectedSidesFirst) {
    struct Case {
        const char* name;
        std::vector<Page> pages;
        std::vector<bool> booklet;  // per page
        // the booklets and plain pages in stream order: indexes of their pages
        std::vector<std::vector<int>> parts;
    };
    auto small = MakePages(6, 320, 200);
    const Page other = BlockPage(320, 240, 9);
    const Page plain = BlockPage(256, 100, 10);
    // Each entry of parts is one booklet, or one plain page written as its negated index. Since -0
    // is just 0, the booklet flags are what tell a plain first page from a booklet of one.
    const Case cases[] = {
        {"another size last", {small[0], small[1], small[2], small[3], small[4], other},
         {true, true, true, true, true, true}, {{0, 1, 2, 3, 4}, {5}}},
        {"another size between", {small[0], small[1], other, small[3]}, {true, true, true, true},
         {{0, 1}, {2}, {3}}},
        {"plain page after booklet pages", {small[0], small[1], small[2], plain}, {true, true, true, false},
         {{0, 1, 2}, {-3}}},
        {"plain page before booklet pages", {plain, small[0], small[1], small[2]}, {false, true, true, true},
         {{-0}, {1, 2, 3}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        capture_.blocks.clear();
        Open();
        for (size_t i = 0; i < c.pages.size(); ++i) {
            PageHeader h = DefaultHeader(c.pages[i]);
            if (c.booklet[i]) h.MultPagePrint = PH_MULTPAGE_BOOKLET;
            auto buf = BuildPageBuffer(DefaultInfo(), h, c.pages[i]);
            // A booklet page returns FALSE because it is only collected, even when its arrival
            // sends an earlier booklet; a plain page returns TRUE.
            EXPECT_EQ(XChgImage(buf.data(), (DWORD)buf.size()), c.booklet[i] ? FALSE : TRUE);
        }
        Close();
        std::vector<Page> want;
        for (const auto& part : c.parts) {
            if (part.size() == 1 && part[0] <= 0 && !c.booklet[(size_t)-part[0]]) {
                want.push_back(c.pages[(size_t)-part[0]]);  // a plain page as it was
                continue;
            }
            std::vector<Page> pages;
            for (int i : part) pages.push_back(c.pages[(size_t)i]);
            // A booklet has half as many sides as its rounded page count, so 5 pages give 8 / 2 =
            // 4. One page would give 2 by that rule, but there is no second page to print, so it
            // counts as 1.
            const int T = (int)pages.size(), sides = T == 1 ? 1 : (T + 3) / 4 * 2;
            for (int k = 1; k <= sides; ++k) want.push_back(ExpectedSide(pages, k, true));
        }
        ParsedStream ps = ParseStream(capture_.All());
        ASSERT_TRUE(ps.ok) << ps.error;
        ASSERT_EQ(ps.pages.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            Page got;
            std::string error;
            ASSERT_TRUE(DecodeMmr(ps.pages[i].data, want[i].width, want[i].height, &got, &error)) << error;
            EXPECT_EQ(FirstDifference(want[i], got), "") << "block " << i;
        }
        // Sending a booklet early does not split the job: the stream still has one language entry
        // and one trailer.
        EXPECT_EQ(CountLines(ps.lines, "@PJL ENTER LANGUAGE"), 1);
        EXPECT_EQ(ps.trailer, (std::vector<std::string>{"@PJL EOJ\r\n", "\x1b%-12345X"}));
        EXPECT_TRUE(JobTempFiles(Root()).empty());
    }
}

// The sides of a booklet sent early are turned by their own pages, not by the page that came after.
TEST_F(BookletTest, SidesTurnByTheirOwnPages) {
    auto pages = MakePages(2, 320, 192);
    const Page other = BlockPage(160, 96, 11);
    Open();
    for (const auto& p : pages) SendBooklet(p, 0, 1, 0);  // portrait feed of A4: left
    SendBooklet(other, 0, 3, 0);                          // finisher right
    Close();
    ParsedStream ps = ParseStream(capture_.All());
    ASSERT_TRUE(ps.ok) << ps.error;
    ASSERT_EQ(ps.pages.size(), 3u);
    // The quarter turn is applied to the finished side, after the merge and the half turn of side
    // 2.
    const Page want[] = {Turn(ExpectedSide(pages, 1, true), "-ccw"), Turn(ExpectedSide(pages, 2, true), "-ccw"),
                         Turn(ExpectedSide({other}, 1, true), "-cw")};
    for (size_t i = 0; i < 3; ++i) {
        Page got;
        std::string error;
        ASSERT_TRUE(DecodeMmr(ps.pages[i].data, want[i].width, want[i].height, &got, &error)) << error;
        EXPECT_EQ(FirstDifference(want[i], got), "") << "side " << i;
    }
    // linesBefore holds only the lines since the previous block, so each check sees the settings
    // of its own part. The quarter turn makes the old height the paper width: 192 for the first
    // booklet, 96 for the other page.
    EXPECT_EQ(FindValue(ps.pages[0].linesBefore, "@PJL SET PAPERWIDTH"), "192");
    EXPECT_EQ(FindValue(ps.pages[2].linesBefore, "@PJL SET PAPERWIDTH"), "96");
}

TEST_F(BookletTest, TurnedBookletSides) {
    struct Case {
        // Rotate 1 turns left on paper 0 and right on paper 1, while rotate 3 turns right.
        INT16 rotate, paper;
        const char* flip;
    } cases[] = {{1, 0, "-ccw"}, {1, 1, "-cw"}, {3, 0, "-cw"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flip);
        capture_.blocks.clear();
        auto pages = MakePages(3, 320, 192);
        Open();
        for (const auto& p : pages) SendBooklet(p, 0, c.rotate, c.paper);
        Close();
        ParsedStream ps = ParseStream(capture_.All());
        ASSERT_TRUE(ps.ok) << ps.error;
        ASSERT_EQ(ps.pages.size(), 2u);
        for (int k = 1; k <= 2; ++k) {
            Page want = Turn(ExpectedSide(pages, k, true), c.flip);
            Page got;
            std::string error;
            ASSERT_TRUE(DecodeMmr(ps.pages[k - 1].data, want.width, want.height, &got, &error)) << error;
            EXPECT_EQ(FirstDifference(want, got), "") << "side " << k;
        }
        EXPECT_EQ(FindValue(ps.lines, "@PJL SET PAPERWIDTH"), "192");
        EXPECT_EQ(FindValue(ps.lines, "@PJL SET PAPERLENGTH"), "320");
    }
}

TEST_F(BookletTest, AShortPageFileReadsAsWhite) {
    auto pages = MakePages(3, 320, 200);
    Open();
    for (const auto& p : pages) SendBooklet(p);
    // Cut the stored third page after its first 100 rows.
    bool cut = false;
    for (const auto& f : JobTempFiles(Root())) {
        auto bytes = ReadFileBytes(f);
        // Identifies the stored third page by content, as its rows start at offset 62 of the file.
        // The size test comes first and keeps std::equal within the bytes read.
        if (bytes.size() == 62 + pages[2].rows.size() && std::equal(pages[2].rows.begin(), pages[2].rows.end(), bytes.begin() + 62)) {
            std::filesystem::resize_file(f, 62 + pages[2].rows.size() / 2);
            cut = true;
        }
    }
    // Without this check the test could go on with no file shortened and prove nothing about short
    // reads.
    ASSERT_TRUE(cut);
    Close();
    Page third = pages[2];
    // The rows are 40 bytes wide, so half of the 8000 bytes is 100 rows. As white is 1, the lost
    // half leaves page 2 unchanged in the AND merge of side 2.
    std::fill(third.rows.begin() + (long)third.rows.size() / 2, third.rows.end(), 0xFF);
    pages[2] = third;
    ExpectSides(pages, true, 2);
}

}  // namespace
