// Page exchange: whole jobs through InitializeImage / XChgImage / TerminateImage, every page decoded
// by libtiff and compared pixel for pixel with the rows handed in.
#include <windows.h>

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "job_testhook.h"
#include "jobtest.h"
#include "kelbrin.h"
#include "host.h"
#include "machine.h"
#include "pjlcontext.h"
#include "plat/test_files.h"
#include "plat/test_kernel.h"

using namespace jobtest;

namespace {

// Runs whole print jobs against the library and reads back what it hands to the spool callback. A
// test builds a Page, packs it with its PageInfo and PageHeader into one buffer and passes that to
// XChgImage between Open and Close, while the callback gathers the output blocks in capture_.
// Parsed splits the gathered stream into PJL lines and page blocks, and ExpectPicdata decodes one
// block and compares its pixels. Blocks pile up in capture_ from job to job, so a test that parses
// several jobs clears them before each. Booklet and TIFF-device pages come out at Close, so their
// output is checked after it.
class ExchangeTest : public plenaro_test::MachineTest {
protected:
    void TearDown() override {
        // The read failure is switched off first, so that neither the TerminateImage below nor a
        // later test runs with it. The job has to end before the base class takes its machine
        // down, and while capture_ still exists to receive the last blocks.
        JobTestFailPageReads(0);
        if (open_) TerminateImage(nullptr);
        plenaro_test::MachineTest::TearDown();
    }
    // A fatal assertion leaves this helper but not the calling test. open_ is set after the
    // assertion, so a job that failed to start is not terminated in TearDown.
    void Open(LPCWSTR name = u"exchange") {
        ASSERT_TRUE(InitializeImage(name, CaptureSpool, &capture_));
        open_ = true;
    }
    // The buffer dies when Send returns. A page held back until TerminateImage must therefore have
    // been copied or written out by the library during the call, and the tests with booklet and
    // TIFF-device pages depend on that.
    BOOL Send(const PageInfo& info, const PageHeader& header, const Page& page) {
        auto buf = BuildPageBuffer(info, header, page);
        return XChgImage(buf.data(), (DWORD)buf.size());
    }
    BOOL Send(const Page& page, int devId = 208) { return Send(DefaultInfo(devId), DefaultHeader(page), page); }
    // If TerminateImage fails, the assertion returns before open_ is cleared, and TearDown tries
    // once more to end the job.
    void Close(LPWSTR digest = nullptr) {
        ASSERT_TRUE(TerminateImage(digest));
        open_ = false;
    }
    // Returns a value, so it can't use a fatal assertion: a stream that does not parse is reported
    // and still returned. Callers that index ps.pages assert its size first.
    ParsedStream Parsed() {
        ParsedStream ps = ParseStream(capture_.All());
        EXPECT_TRUE(ps.ok) << ps.error;
        return ps;
    }
    // The T.6 data carries no dimensions of its own, so the decoder gets width and height from the
    // expected page. A wrong size in the stream's PJL lines would not show here, which is why some
    // tests check those lines separately.
    void ExpectPicdata(const PageBlock& block, const Page& want) {
        ASSERT_EQ(block.opener, "PICDATA[");
        Page got;
        std::string error;
        ASSERT_TRUE(DecodeMmr(block.data, want.width, want.height, &got, &error)) << error;
        EXPECT_EQ(FirstDifference(want, got), "");
    }

    // Its address is given to InitializeImage as the callback's context, so it has to stay in
    // place for as long as the job is open.
    Capture capture_;
    // True between a successful Open and a successful Close; tells TearDown whether a job is left
    // to end.
    bool open_ = false;
};

// The last error is set to 0 before each call, so a value left by earlier code can't pass for the
// one expected. No job is opened, so open_ stays false and TearDown does not call TerminateImage.
TEST_F(ExchangeTest, JobExportsWithoutAJobFail) {
    Page p = BlankPage(32, 8);
    auto buf = BuildPageBuffer(DefaultInfo(), DefaultHeader(p), p);
    SetLastError(0);
    EXPECT_FALSE(XChgImage(buf.data(), (DWORD)buf.size()));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
    SetLastError(0);
    EXPECT_FALSE(TerminateImage(nullptr));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
}

TEST_F(ExchangeTest, A4PagesDecodeToTheRowsHandedIn) {
    const Page pages[] = {BlankPage(4992, 7040), TextPage(4992, 7040), DitherPage(4992, 7040), CheckerPage(4992, 7040)};
    Open();
    for (const auto& p : pages) {
        // One bit per pixel: 4992 / 8 = 624 bytes a row, times 7040 rows gives 4392960. The
        // finished buffer is 702 bytes longer, 4393662, which pins the size of everything that
        // stands before or around the rows.
        ASSERT_EQ(p.rows.size(), 4392960u);
        auto buf = BuildPageBuffer(DefaultInfo(), DefaultHeader(p), p);
        ASSERT_EQ(buf.size(), 4393662u);
        EXPECT_TRUE(XChgImage(buf.data(), (DWORD)buf.size()));
    }
    Close();
    ParsedStream ps = Parsed();
    ASSERT_EQ(ps.pages.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        ExpectPicdata(ps.pages[i], pages[i]);
        // The page data is the encoder's T.6 data as it stands: what libtiff's G4 encoder writes too.
        std::vector<uint8_t> g4;
        std::string error;
        // Decoding alone would accept any valid coding of the same pixels. Comparing with
        // libtiff's own output also catches extra or missing bytes, such as a different ending of
        // the data.
        ASSERT_TRUE(EncodeG4WithLibtiff(pages[i], &g4, &error)) << error;
        EXPECT_TRUE(ps.pages[i].data == g4) << ps.pages[i].data.size() << " bytes, libtiff " << g4.size();
    }
    EXPECT_TRUE(JobTempFiles(Root()).empty());
}

TEST_F(ExchangeTest, WidePagesAndOddWidthsDecode) {
    // The widths 1, 17 and 33 end one pixel past a byte boundary or start, so a mistake in the
    // padding bits of a row shows up as a wrong pixel or a shifted line.
    const Page pages[] = {TextPage(10240, 1200, 3), DitherPage(12000, 300), BlockPage(1, 5, 1), BlockPage(17, 9, 2),
                          CheckerPage(33, 33)};
    Open();
    for (const auto& p : pages) EXPECT_TRUE(Send(p));
    Close();
    ParsedStream ps = Parsed();
    ASSERT_EQ(ps.pages.size(), std::size(pages));
    for (size_t i = 0; i < std::size(pages); ++i) {
        SCOPED_TRACE(i);
        ExpectPicdata(ps.pages[i], pages[i]);
        // A width line is expected before the first page and wherever the width differs from the
        // page before; otherwise FindValue should give an empty text. The test for i == 0 comes
        // first and keeps pages[i - 1] inside the array. The five widths here all differ, so each
        // page expects its line.
        EXPECT_EQ(FindValue(ps.pages[i].linesBefore, "@PJL SET PAPERWIDTH"),
                  i == 0 || pages[i].width != pages[i - 1].width ? std::to_string(pages[i].width) : "");
    }
}

TEST_F(ExchangeTest, TurnedPagesMatchPamflip) {
    struct Case {
        INT16 rotate;
        INT16 paper;
        const char* flip;
    } cases[] = {
        {1, 0, "-ccw"},   // portrait feed of A4: left
        {1, 1, "-cw"},    // A5, JISB5 and HALFLETTER turn right
        {1, 9, "-cw"},
        {1, 12, "-cw"},
        {2, 0, "-ccw"},   // finisher left
        {3, 0, "-cw"},    // finisher right
        {5, 0, "-ccw"},   // anything else: left
    };
    // 203 and 117 are not multiples of 8 (25 bytes and 3 bits, 14 bytes and 5 bits), so the page
    // has padding bits both before and after the turn. Those bits must not wander into the picture
    // when rows become columns.
    const Page pages[] = {BlockPage(200, 120, 4), TextPage(203, 117, 9), BlockPage(4992, 1000, 8)};
    for (const auto& c : cases) {
        for (const auto& page : pages) {
            SCOPED_TRACE(std::string(c.flip) + " rotate " + std::to_string(c.rotate) + " paper " +
                         std::to_string(c.paper) + " width " + std::to_string(page.width));
            // Seven cases times three pages make 21 jobs on one capture. Without this, the check
            // for exactly one page would fail from the second job on.
            capture_.blocks.clear();
            PageInfo info = DefaultInfo();
            info.BmpRotate = c.rotate;
            PageHeader header = DefaultHeader(page);
            header.Paper = c.paper;
            Open();
            EXPECT_TRUE(Send(info, header, page));
            Close();
            ParsedStream ps = Parsed();
            ASSERT_EQ(ps.pages.size(), 1u);
            Page want;
            std::string error;
            ASSERT_TRUE(Pamflip(page, c.flip, Root(), &want, &error)) << error;
            // A quarter turn swaps the sides: the 200 by 120 page must be announced as PAPERWIDTH
            // 120 and PAPERLENGTH 200. The decoder below is given the size of pamflip's result, so
            // these two lines are what ties the announced size to the turned picture.
            EXPECT_EQ(FindValue(ps.lines, "@PJL SET PAPERWIDTH"), std::to_string(page.height));
            EXPECT_EQ(FindValue(ps.lines, "@PJL SET PAPERLENGTH"), std::to_string(page.width));
            ExpectPicdata(ps.pages[0], want);
        }
    }
    EXPECT_TRUE(JobTempFiles(Root()).empty());
}

TEST_F(ExchangeTest, TiffDeviceJobSendsOneTiffAtTheEnd) {
    const Page pages[] = {TextPage(800, 600, 1), DitherPage(640, 480), BlockPage(320, 200, 5)};
    Open();
    for (const auto& p : pages) {
        PageHeader h = DefaultHeader(p);
        h.Resolution = 300;
        // FALSE here means that nothing was sent for this page, not that it was refused. The three
        // pages decoded after Close prove that they were taken.
        EXPECT_FALSE(Send(DefaultInfo(PI_DEVID_TIF), h, p)) << "a TIFF-device page is taken but not sent";
    }
    EXPECT_TRUE(capture_.blocks.empty()) << "nothing before the end of the job";
    Close();
    ASSERT_EQ(capture_.blocks.size(), 2u);
    const auto& tiff = capture_.blocks[0];
    EXPECT_EQ(std::string(capture_.blocks[1].begin(), capture_.blocks[1].end()), "@PJL EOJ\r\n\x1b%-12345X");
    ASSERT_GE(tiff.size(), 8u);
    // The length 4 is given explicitly because the text contains a zero byte; without it the
    // string would stop after "II*" and the comparison would fail.
    EXPECT_EQ(std::string(tiff.begin(), tiff.begin() + 4), std::string("II*\0", 4));

    auto path = Root() / "job.tif";
    WriteFileBytes(path, tiff);
    std::string info;
    // The -D option makes tiffinfo read and decompress the image data besides listing the
    // directories. Its error output is merged into info, so a failing check prints what tiffinfo
    // complained about.
    EXPECT_EQ(plenaro_test::RunCommand("tiffinfo -D '" + path.string() + "' 2>&1", &info), 0) << info;
    size_t dirs = 0;
    // Stepping pos past the start of a hit keeps find from returning the same hit forever. Three
    // pages must give three directories in one file.
    for (size_t pos = 0; (pos = info.find("TIFF Directory", pos)) != std::string::npos; ++pos) ++dirs;
    EXPECT_EQ(dirs, 3u) << info;
    EXPECT_NE(info.find("CCITT Group 4"), std::string::npos) << info;
    std::vector<Page> decoded;
    std::string error;
    ASSERT_TRUE(DecodeTiff(tiff, &decoded, &error)) << error;
    ASSERT_EQ(decoded.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(FirstDifference(pages[i], decoded[i]), "") << i;
    EXPECT_TRUE(JobTempFiles(Root()).empty());
}

// TIFF-device, fax and printer pages in one job, in any order: every page goes out, and no
// temporary file or handle is left.
TEST_F(ExchangeTest, MixedPageKindsLeaveNothingBehind) {
    // The iterator's own descriptor is counted too, but it is there in both counts and cancels out
    // when they are compared.
    auto openFiles = [] {
        size_t n = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
        return n;
    };
    // The code below decodes the block before the last as the job's TIFF file, so an order added
    // here needs at least one PI_DEVID_TIF page.
    const std::vector<int> orders[] = {{3, 1}, {1, 3}, {3, 208, 3}, {208, 3, 1, 3}, {1, 3, 1}};
    for (const auto& order : orders) {
        std::string name;
        for (int d : order) name += std::to_string(d) + " ";
        SCOPED_TRACE("DevIds " + name);
        capture_.blocks.clear();
        // Taken before Open, so that whatever the job opens, from its start to its end, counts
        // against it.
        const size_t before = openFiles();
        Open();
        std::vector<Page> tiffPages, streamPages;
        std::vector<bool> streamFax;
        for (size_t i = 0; i < order.size(); ++i) {
            // Size and seed depend on the position: page 0 is 160 by 100, page 1 is 192 by 110,
            // page 2 is 224 by 120. Two pages that changed places would therefore not compare
            // equal.
            Page p = BlockPage(160 + 32 * (int)i, 100 + 10 * (int)i, 70 + (uint32_t)i);
            PageHeader h = DefaultHeader(p);
            h.Resolution = 300;
            BOOL sent = Send(DefaultInfo(order[i]), h, p);
            EXPECT_EQ(sent, order[i] == PI_DEVID_TIF ? FALSE : TRUE);
            if (order[i] == PI_DEVID_TIF) {
                tiffPages.push_back(p);
            } else {
                streamPages.push_back(p);
                streamFax.push_back(order[i] == PI_DEVID_FAX);
            }
        }
        Close();
        EXPECT_TRUE(JobTempFiles(Root()).empty());
        EXPECT_EQ(openFiles(), before) << "a handle of the job is still open";
        // The TIFF file comes in a block of its own just before the end of the job.
        ASSERT_GE(capture_.blocks.size(), 2u);
        const auto& tiff = capture_.blocks[capture_.blocks.size() - 2];
        std::vector<Page> decoded;
        std::string error;
        ASSERT_TRUE(DecodeTiff(tiff, &decoded, &error)) << error;
        ASSERT_EQ(decoded.size(), tiffPages.size());
        for (size_t i = 0; i < decoded.size(); ++i) EXPECT_EQ(FirstDifference(tiffPages[i], decoded[i]), "");
        std::string rest;
        // Joins all blocks but the TIFF file, which ParseStream is not meant to see. Writing i + 2
        // < size rather than i < size - 2 avoids an unsigned wrap-around for short captures.
        for (size_t i = 0; i + 2 < capture_.blocks.size(); ++i)
            rest.append(capture_.blocks[i].begin(), capture_.blocks[i].end());
        rest.append(capture_.blocks.back().begin(), capture_.blocks.back().end());
        ParsedStream ps = ParseStream(rest);
        ASSERT_TRUE(ps.ok) << ps.error;
        ASSERT_EQ(ps.pages.size(), streamPages.size());
        for (size_t i = 0; i < streamPages.size(); ++i) {
            Page got;
            // A fax page is a TIFF file and states its own size; a printer page is bare T.6 data
            // and needs the size from the page that was sent.
            if (streamFax[i]) {
                std::vector<Page> one;
                ASSERT_TRUE(DecodeTiff(ps.pages[i].data, &one, &error)) << error;
                ASSERT_EQ(one.size(), 1u);
                got = one[0];
            } else {
                ASSERT_TRUE(DecodeMmr(ps.pages[i].data, streamPages[i].width, streamPages[i].height, &got, &error))
                    << error;
            }
            EXPECT_EQ(FirstDifference(streamPages[i], got), "") << i;
        }
    }
}

// The pages of a TIFF-device job are appended without walking the pages before them: the reads of
// a job grow with its page count, not with its square.
TEST_F(ExchangeTest, TiffDeviceJobReadsGrowLinearly) {
    // Returns a number, so it uses EXPECT checks: a fatal assertion needs a function without a
    // result. The count ends before Close, which keeps the reads for sending the finished file out
    // of it.
    auto readsFor = [&](int pages) {
        capture_.blocks.clear();
        Open();
        const Page p = BlockPage(96, 64, 3);
        PageHeader h = DefaultHeader(p);
        h.Resolution = 300;
        const ULONGLONG start = PlatTestReadCalls();
        for (int i = 0; i < pages; ++i) EXPECT_FALSE(Send(DefaultInfo(PI_DEVID_TIF), h, p));
        const ULONGLONG reads = PlatTestReadCalls() - start;
        Close();
        std::vector<Page> decoded;
        std::string error;
        EXPECT_TRUE(DecodeTiff(capture_.blocks.at(0), &decoded, &error)) << error;
        EXPECT_EQ(decoded.size(), (size_t)pages);
        return reads;
    };
    // Reads per page after the first (the first page starts an empty file).
    const double few = readsFor(4) / 3.0, many = readsFor(32) / 31.0;
    EXPECT_LE(many, 1.5 * few + 1) << few << " reads a page for 4 pages, " << many << " for 32";
}

TEST_F(ExchangeTest, FaxPagesAreTiffFilesThatTiffinfoReads) {
    const Page pages[] = {TextPage(1728, 2200, 2), CheckerPage(1728, 100)};
    Open();
    // Unlike TIFF-device pages, fax pages go out at once, so Send gives TRUE and each page becomes
    // a TIFF file of its own with a single directory.
    for (const auto& p : pages) EXPECT_TRUE(Send(p, PI_DEVID_FAX));
    Close();
    ParsedStream ps = Parsed();
    ASSERT_EQ(ps.pages.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(ps.pages[i].opener, "TIFDATA[");
        auto path = Root() / ("fax" + std::to_string(i) + ".tif");
        WriteFileBytes(path, ps.pages[i].data);
        std::string info;
        EXPECT_EQ(plenaro_test::RunCommand("tiffinfo -D '" + path.string() + "' 2>&1", &info), 0) << info;
        std::vector<Page> decoded;
        std::string error;
        ASSERT_TRUE(DecodeTiff(ps.pages[i].data, &decoded, &error)) << error;
        ASSERT_EQ(decoded.size(), 1u);
        EXPECT_EQ(FirstDifference(pages[i], decoded[0]), "");
    }
}

// One way of spoiling a good record. A row changes one property and leaves the rest at zero or
// false, so a record that is accepted points to the one check that let it through.
struct BadRecord {
    const char* name;
    int widthDelta;   // added to the header's Width
    // Needed besides height because 0 is itself one of the heights to try.
    bool setHeight;
    int height;       // the header's Height when setHeight
    int lengthDelta;  // added to Length
    int cbufDelta;    // added to cBuf (a larger buffer is really that much larger)
};

TEST_F(ExchangeTest, RecordsThatDisagreeWithTheBufferAreRefused) {
    const BadRecord cases[] = {
        {"width 0", -64, false, 0, 0, 0},
        {"width negative", -72, false, 0, 0, 0},
        {"height 0", 0, true, 0, 0, 0},
        {"height negative", 0, true, -5, 0, 0},
        {"Length too large", 0, false, 0, 2, 0},
        {"Length too small", 0, false, 0, -2, 0},
        {"cBuf too large", 0, false, 0, 0, 2},
        {"cBuf too small", 0, false, 0, 0, -2},
        {"rows for a wider page", 64, false, 0, 0, 0},
        {"rows for a taller page", 0, true, 33, 0, 0},
    };
    // Each row takes 8 bytes, so the good record holds 256 bytes of rows. Width 128 would need 512
    // bytes and height 33 would need 264, and both must be refused because the buffer does not
    // hold them.
    const Page page = BlockPage(64, 32, 1);
    Open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto buf = BuildPageBuffer(DefaultInfo(), DefaultHeader(page), page);
        PageHeader h;
        // The header is copied out, changed and copied back, since it lies inside a byte buffer
        // where its alignment is not assured.
        std::memcpy(&h, buf.data() + PAGE_HEADER_OFFSET, sizeof(h));
        h.Width = (INT16)(h.Width + c.widthDelta);
        if (c.setHeight) h.Height = (INT16)c.height;
        h.Length += c.lengthDelta;
        std::memcpy(buf.data() + PAGE_HEADER_OFFSET, &h, sizeof(h));
        DWORD cBuf = (DWORD)((long)buf.size() + c.cbufDelta);
        // For a larger cBuf the buffer really grows, so the library may read all the bytes it was
        // promised. For a smaller one the memory stays as it was and only the stated size drops.
        if (c.cbufDelta > 0) buf.resize(cBuf, 0xFF);
        SetLastError(0);
        EXPECT_FALSE(XChgImage(buf.data(), cBuf));
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
    }
    SetLastError(0);
    // One byte less than the 702 that a buffer takes besides its rows, so there is no room for a
    // complete set of headers.
    std::vector<uint8_t> tiny(701, 0);
    EXPECT_FALSE(XChgImage(tiny.data(), 701));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(XChgImage(nullptr, 0));
    EXPECT_TRUE(capture_.blocks.empty());
    EXPECT_TRUE(JobTempFiles(Root()).empty());
    // The job is still open and the next good page is its first.
    EXPECT_TRUE(Send(page));
    Close();
    ParsedStream ps = Parsed();
    ASSERT_EQ(ps.pages.size(), 1u);
    ExpectPicdata(ps.pages[0], page);
}

TEST_F(ExchangeTest, UnusedDeviceKindsTakeThePrinterPathWholly) {
    const Page p = TextPage(256, 128, 8);
    for (int devId : {0, 2, 5, 10}) {
        for (bool booklet : {false, true}) {
            SCOPED_TRACE(std::to_string(devId) + (booklet ? " booklet" : ""));
            capture_.blocks.clear();
            PageHeader h = DefaultHeader(p);
            if (booklet) h.MultPagePrint = PH_MULTPAGE_BOOKLET;
            Open();
            // The booklet side is held back and reported as FALSE, yet it must be in the stream
            // after Close, in the same form as the page sent directly.
            EXPECT_EQ(Send(DefaultInfo(devId), h, p), booklet ? FALSE : TRUE);
            Close();
            ParsedStream ps = Parsed();
            ASSERT_EQ(ps.pages.size(), 1u) << "the page, or the booklet side with its rows";
            EXPECT_EQ(FindValue(ps.lines, "@PJL ENTER LANGUAGE"), "GDIP");
            ExpectPicdata(ps.pages[0], p);
            EXPECT_TRUE(JobTempFiles(Root()).empty()) << "no encoded file is left behind";
        }
    }
}

TEST_F(ExchangeTest, SecondInitializeImageContinuesTheJob) {
    const Page p = BlockPage(64, 16, 3);
    Open(u"first");
    EXPECT_TRUE(Send(p));
    // Called while the first job is still open: it succeeds but starts nothing new. The checks
    // below expect one language line, the first name and one end of job for both pages.
    ASSERT_TRUE(InitializeImage(u"second", CaptureSpool, &capture_));
    EXPECT_TRUE(Send(p));
    Close();
    ParsedStream ps = Parsed();
    ASSERT_EQ(ps.pages.size(), 2u);
    EXPECT_EQ(CountLines(ps.lines, "@PJL ENTER LANGUAGE"), 1);
    EXPECT_EQ(FindValue(ps.lines, "@PJL JOB NAME"), "\"first\"");
    EXPECT_EQ(CountLines(ps.lines, "@PJL EOJ"), 1);
}

TEST_F(ExchangeTest, DigestOfTheFirstPageIsReturned) {
    Open();
    EXPECT_TRUE(Send(TextPage(640, 400)));
    EXPECT_TRUE(Send(TextPage(640, 400, 2)));
    // Parsed while the job is still open; both pages have been handed to the callback by then, so
    // the size of the first one is known.
    ParsedStream ps = Parsed();
    ASSERT_EQ(ps.pages.size(), 2u);
    // The codec library beside the library makes the digest: the test needs it.
    ASSERT_TRUE(std::filesystem::exists(std::filesystem::path(PLENARO_BIN_DIR) / "testbuild" / "Hollant.dll"));
    // Room for 64 characters and the terminator. It starts zeroed, so the loop below ends at once
    // if no digest is written.
    WCHAR digest[65] = {};
    Close(digest);
    // A printer job has no password: the digest of the first page's encoded size is the key itself.
    std::string d;
    for (const WCHAR* p = digest; *p; ++p) d.push_back((char)*p);
    EXPECT_EQ(d, DigestOracle("", (long long)ps.pages[0].data.size()));

    // A booklet job and a job without pages return none.
    for (bool booklet : {true, false}) {
        // The capture is not cleared for these jobs, because they are judged by the returned text
        // alone.
        Open();
        if (booklet) {
            const Page p = BlockPage(64, 32, 1);
            PageHeader h = DefaultHeader(p);
            h.MultPagePrint = PH_MULTPAGE_BOOKLET;
            Send(DefaultInfo(), h, p);
        }
        WCHAR none[65] = {};
        Close(none);
        EXPECT_EQ(none[0], 0) << booklet;
    }
}

TEST_F(ExchangeTest, TemporaryFilesArePrivateAndGoAwayOnEveryPath) {
    const Page p = BlockPage(128, 64, 2);
    Open();
    PageHeader booklet = DefaultHeader(p);
    booklet.MultPagePrint = PH_MULTPAGE_BOOKLET;
    EXPECT_FALSE(Send(DefaultInfo(), booklet, p)) << "a booklet page is taken, nothing sent";
    EXPECT_FALSE(Send(DefaultInfo(), booklet, p));
    auto files = JobTempFiles(Root());
    ASSERT_EQ(files.size(), 2u);
    for (const auto& f : files) {
        struct stat st {};
        ASSERT_EQ(stat(f.c_str(), &st), 0);
        // The mask 077 picks the permission bits of group and others: mode 0600 gives 0, while
        // 0644 would give 044 and fail.
        EXPECT_EQ(st.st_mode & 077, 0u) << f << " is open to other users";
        // A row of 128 pixels is 16 bytes, so 64 rows make 1024 bytes and the file has 1086. The
        // rows are stored unpacked, 62 bytes longer than they were handed in.
        EXPECT_EQ(std::filesystem::file_size(f), 62u + p.rows.size());
    }
    Close();
    EXPECT_TRUE(JobTempFiles(Root()).empty());

    capture_.blocks.clear();
    Open();
    // Switched on after Open, so the job itself starts normally. The turned printer page and the
    // fax page both have to fail and remove what they had written by then.
    JobTestFailPageReads(2);
    PageInfo turned = DefaultInfo();
    turned.BmpRotate = 1;
    EXPECT_FALSE(Send(turned, DefaultHeader(p), p));
    EXPECT_FALSE(Send(p, PI_DEVID_FAX));
    EXPECT_TRUE(JobTempFiles(Root()).empty()) << "a failed page leaves no file behind";
    Close();
}

TEST_F(ExchangeTest, TemporaryFolderFollowsTheSystemVersion) {
    const Page p = BlockPage(64, 16, 2);
    PageHeader booklet = DefaultHeader(p);
    booklet.MultPagePrint = PH_MULTPAGE_BOOKLET;
    auto storedIn = [&](const std::filesystem::path& folder) {
        Open();
        Send(DefaultInfo(), booklet, p);
        // Listed before Close, which deletes the files. The test for exactly one file comes first
        // in the result below and guards files[0].
        auto files = JobTempFiles(Root());
        Close();
        return files.size() == 1 && files[0].parent_path() == folder;
    };
    const auto programData = DriveC("ProgramData"), userTemp = DriveC("Users/User/AppData/Local/Temp");
    EXPECT_TRUE(storedIn(programData)) << "Vista and later: the common application data folder";
    std::filesystem::remove_all(programData);
    EXPECT_TRUE(storedIn(programData)) << "a missing folder is created";
    std::filesystem::remove_all(programData);
    // An ordinary file now has the folder's name, so the folder can be neither used nor created.
    WriteFileBytes(programData, {'x'});
    EXPECT_TRUE(storedIn(userTemp)) << "a folder that cannot be had: the user's temporary folder";
    std::filesystem::remove(programData);
    // The folder is put back before the version changes, so the last check depends on the version
    // and not on a missing folder.
    std::filesystem::create_directories(programData);
    PlatTestSetVersion(5, 1, 2600);
    EXPECT_TRUE(storedIn(userTemp)) << "older systems: the user's temporary folder";
}

TEST_F(ExchangeTest, MarkerUserNameAndPasswordStayOutOfFilesAndStream) {
    const std::u16string user = u"MarkerUser4711", password = u"MarkerPass0815";
    const std::string userUtf8 = "MarkerUser4711", passUtf8 = "MarkerPass0815";
    // Gives the raw bytes of the UTF-16 text, two per character, so a 14-character marker becomes
    // 28 bytes to search for. A search for the plain form would miss such a copy because of the
    // zero bytes in between.
    auto utf16 = [](const std::u16string& s) {
        return std::string(reinterpret_cast<const char*>(s.data()), s.size() * 2);
    };
    const Page p = TextPage(256, 128, 4);
    for (int devId : {208, PI_DEVID_FAX}) {
        // The casts give both values the same type, which a braced list in a range-for needs.
        for (INT16 multi : {(INT16)0, (INT16)PH_MULTPAGE_BOOKLET}) {
            SCOPED_TRACE(std::to_string(devId) + "/" + std::to_string(multi));
            capture_.blocks.clear();
            PageHeader h = DefaultHeader(p);
            h.IsSupportedPrinter = 1;
            h.MultPagePrint = multi;
            SetText(h.FaxUserName, PH_FAXUSERNAME_CHARS, user);
            SetText(h.UserPassword, PH_USERPASSWORD_CHARS, password);
            Open();
            Send(DefaultInfo(devId), h, p);
            Send(DefaultInfo(devId), h, p);
            // Searched before Close as well, since temporary files that exist during the job are
            // gone afterwards.
            for (const auto& marker : {userUtf8, passUtf8, utf16(user), utf16(password)})
                EXPECT_FALSE(TreeContains(Root(), marker)) << "a marker in the machine's files during the job";
            Close();
            for (const auto& marker : {userUtf8, passUtf8, utf16(user), utf16(password)})
                EXPECT_FALSE(TreeContains(Root(), marker)) << "a marker in the machine's files after the job";
            const std::string all = capture_.All();
            EXPECT_EQ(all.find(passUtf8), std::string::npos);
            EXPECT_EQ(all.find(utf16(password)), std::string::npos);
            EXPECT_EQ(all.find(utf16(user)), std::string::npos);
            ParsedStream ps = Parsed();
            size_t inLines = 0;
            for (const auto& l : ps.lines)
                if (l.find(userUtf8) != std::string::npos) {
                    ++inLines;
                    EXPECT_EQ(l, "@PJL SET USERNAME = \"" + userUtf8 + "\"\r\n");
                }
            EXPECT_EQ(inLines, 1u);
            // Counts the name in the whole stream, page data included. Together with the single
            // matching line this shows that the name stands nowhere else, although two pages
            // carried it.
            size_t total = 0;
            for (size_t pos = 0; (pos = all.find(userUtf8, pos)) != std::string::npos; ++pos) ++total;
            EXPECT_EQ(total, 1u);
        }
    }
}

}  // namespace
