// The sheet hand-over through whole jobs: the heater-on prelude, blank back pages, turned back
// sides against netpbm's pamflip, binding shifts, spooler writes that fail, and the resolution.
#include <gtest/gtest.h>

#include "kmjob.h"
#include "plat/test_print.h"

using namespace kmjob;

namespace {

class SheetTest : public KmTest {
protected:
    // Builds a duplex job with the margins at zero, so that no binding shift moves a side unless a
    // test asks for it. The fields in more go after these, and a later entry for the same name
    // wins, which the FrontMargin of 300 below relies on.
    printhost::Options Duplex(std::vector<printhost::Field> more = {}) {
        printhost::Options o;
        o.ini = {{u"DeviceOption", u"DuplexUnit", u"1"}};
        o.fields = {{"Duplex", 1}, {"FrontMargin", 0}, {"BackMargin", 0}, {"MarginInch", 0}};
        o.fields.insert(o.fields.end(), more.begin(), more.end());
        return o;
    }
};

// The explicit length is 9 bytes of escape sequence, 6 for the first PJL line and 28 for the
// second, and has to change with the text.
const std::string kPrelude = std::string("\x1b%-12345X@PJL\r\n@PJL ENTER LANGUAGE = GDIP\r\n", 43);

TEST_F(SheetTest, HeaterOnPreludeGoesFirstOncePerJob) {
    Page page = Pattern(300, 200, 3);
    std::string pbm = WritePbm("p.pbm", page);
    Job plain = Print({pbm, pbm});
    ASSERT_EQ(plain.rc, 0) << plain.error;
    EXPECT_NE(plain.stream.substr(0, 43), kPrelude);

    printhost::Options o;
    o.ini = {{u"HeaterOn", u"HeaterOnCommandSend", u"1"}};
    Job heated = Print({pbm, pbm}, o);
    ASSERT_EQ(heated.rc, 0) << heated.error;
    // 43 + 25 + 13 = 81 bytes, the offset at which the job library's own stream is expected below.
    std::string want = kPrelude + "@PJL SET SECURITY = OFF\r\n" + "@PJL COMMENT ";
    ASSERT_GE(heated.stream.size(), want.size() + plain.stream.size());
    EXPECT_EQ(heated.stream.substr(0, want.size()), want);
    // Everything after it is the job library's own stream, the comment line completed by its first line.
    EXPECT_EQ(heated.stream.substr(81, 20), plain.stream.substr(0, 20));
    auto count = [](const std::string& s) {
        size_t n = 0;
        for (size_t at = 0; (at = s.find("@PJL COMMENT ", at)) != std::string::npos; ++at) ++n;
        return n;
    };
    // Two pages were printed, so a single extra COMMENT line shows that the prelude is sent per
    // job and not per page.
    EXPECT_EQ(count(heated.stream), count(plain.stream) + 1);
    ASSERT_EQ(heated.pages.size(), 2u) << heated.decodeError;
    // An aborted job never reaches the job library: no prelude either.
    o.abort = true;
    Job aborted = Print({}, o);
    EXPECT_EQ(aborted.stream.find("GDIP"), std::string::npos);
}

TEST_F(SheetTest, CoverBackSideIsBlankUnlessTheModeSkipsIt) {
    Page a = Pattern(500, 400, 11), b = Pattern(500, 400, 12);
    std::vector<std::string> in = {WritePbm("a.pbm", a), WritePbm("b.pbm", b)};
    struct Case {
        const char16_t* mode;
        // Counts printed sides: modes 0 and 1 put a blank back between the cover and the second
        // page, mode 2 leaves it out.
        size_t sheets;
    } cases[] = {{u"0", 3}, {u"1", 3}, {u"2", 2}};
    for (auto c : cases) {
        SCOPED_TRACE(std::string(1, static_cast<char>(c.mode[0])));
        printhost::Options o = Duplex({{"Cover", 1}});
        o.ini.push_back({u"Paper", u"NoBlankPaperOutMode", c.mode});
        Job job = Print(in, o);
        ASSERT_EQ(job.rc, 0) << job.error;
        ASSERT_EQ(job.pages.size(), c.sheets) << job.decodeError;
        EXPECT_EQ(jobtest::FirstDifference(OnSheet(a, kA4Width, kA4Height, kA4X, kA4Y), job.pages[0]), "");
        if (c.sheets == 3) {
            EXPECT_EQ(jobtest::FirstDifference(jobtest::BlankPage(kA4Width, kA4Height), job.pages[1]), "");
        }
    }
}

TEST_F(SheetTest, TurnedBackSideIsTheFrontTurnedBy180) {
    // 4744 x 6799 is A4 at 600 dpi less a 108-pixel margin on each edge, 4960 - 216 by 7015 - 216.
    // The image fills that area, so a turn about the wrong centre shows up.
    Page page = Pattern(4744, 6799, 21);
    std::string pbm = WritePbm("p.pbm", page);
    Job job = Print({pbm, pbm}, Duplex());
    ASSERT_EQ(job.rc, 0) << job.error;
    ASSERT_EQ(job.pages.size(), 2u) << job.decodeError;
    Page turned;
    std::string error;
    ASSERT_TRUE(jobtest::Pamflip(job.pages[0], "-r180", Scratch(), &turned, &error)) << error;
    EXPECT_EQ(jobtest::FirstDifference(turned, job.pages[1]), "");
    // If the pattern looked the same upside down, the comparison above would prove nothing, so the
    // two sides must differ.
    EXPECT_NE(jobtest::FirstDifference(job.pages[0], job.pages[1]), "");
}

TEST_F(SheetTest, BindingMarginShiftsTheFrontSide) {
    // 300 tenths of a millimetre at 600 dpi: (300 * 600 + 127) / 254 = 709 pixels down, the rows
    // that no longer fit cut off.
    Page page = Pattern(4744, 6799, 5);
    printhost::Options o = Duplex();
    o.fields.push_back({"FrontMargin", 300});
    Job job = Print({WritePbm("p.pbm", page)}, o);
    ASSERT_EQ(job.rc, 0) << job.error;
    ASSERT_EQ(job.pages.size(), 1u) << job.decodeError;
    // The source rows the writer takes start at the top of the page bitmap (12 rows of centring).
    Page want = jobtest::BlankPage(kA4Width, kA4Height);
    // Placed without the 108-pixel margin: 16 is half of 4992 - 4960, and 12 is half of 7040 -
    // 7015, rounded down.
    Page sheet = OnSheet(page, kA4Width, kA4Height, 16, 12);
    // 216 is the margin on two opposite edges. The last row copied, 6114, lands on 6114 + 108 +
    // 709 = 6931, the last one above the bottom margin.
    for (int y = 0; y < 7040 - 216 - 709; ++y)
        for (int x = 0; x < 4992 - 216; ++x)
            if (sheet.Pixel(x, y)) want.SetBlack(x + 108, y + 108 + 709);
    EXPECT_EQ(jobtest::FirstDifference(want, job.pages[0]), "");
}

TEST_F(SheetTest, ResolutionsOfTheTable) {
    // Small enough for both resolutions: at 300 dpi A4 less its margins is 2372 x 3399.
    Page page = Pattern(2000, 3000, 9);
    std::string pbm = WritePbm("p.pbm", page);
    printhost::Options o;
    // 400 dpi is not in the table: the job goes out as 600, with the image where a 600 dpi page
    // has it.
    o.fields = {{"dmPrintQuality", 400, true}, {"dmYResolution", 400, true}};
    Job job = Print({pbm}, o);
    ASSERT_EQ(job.rc, 0) << job.error;
    EXPECT_EQ(jobtest::FindValue(job.parsed.lines, "@PJL SET RESOLUTION"), "600");
    ASSERT_EQ(job.pages.size(), 1u) << job.decodeError;
    EXPECT_EQ(jobtest::FirstDifference(OnSheet(page, kA4Width, kA4Height, kA4X, kA4Y), job.pages[0]), "");
    // 300 dpi: A4 is 2480 x 3507, its bitmap 2496 x 3520, the origin at 54 + 8, 54 + 6.
    o.fields = {{"dmPrintQuality", 300}};
    job = Print({pbm}, o);
    ASSERT_EQ(job.rc, 0) << job.error;
    EXPECT_EQ(jobtest::FindValue(job.parsed.lines, "@PJL SET RESOLUTION"), "300");
    ASSERT_EQ(job.pages.size(), 1u) << job.decodeError;
    EXPECT_EQ(jobtest::FirstDifference(OnSheet(page, 2496, 3520, 54 + 8, 54 + 6), job.pages[0]), "");
}

TEST_F(SheetTest, FilePortPrintsOneUp) {
    Page page = Pattern(800, 600, 4);
    printhost::Options o;
    o.port = u"FILE:";
    // Nup 3 asks for four pages a sheet, yet on this port the page must come out in full size at
    // the one-up origin.
    o.fields = {{"Nup", 3}};
    Job job = Print({WritePbm("p.pbm", page)}, o);
    ASSERT_EQ(job.rc, 0) << job.error;
    ASSERT_EQ(job.pages.size(), 1u) << job.decodeError;
    EXPECT_EQ(jobtest::FirstDifference(OnSheet(page, kA4Width, kA4Height, kA4X, kA4Y), job.pages[0]), "");
}

TEST_F(SheetTest, FailedOrEmptyWritesEndTheJob) {
    Page page = Pattern(1000, 1000, 8);
    std::string pbm = WritePbm("p.pbm", page);
    for (DWORD mode : {static_cast<DWORD>(PLAT_WRITE_FAIL), static_cast<DWORD>(PLAT_WRITE_ZERO)}) {
        SCOPED_TRACE(mode);
        // The fault sets in after 100 bytes, which bounds the stream below. It is cleared straight
        // after Print so that it cannot reach the next job.
        PlatTestSetWritePrinterFault(mode, 100, 0);
        Job job = Print({pbm, pbm});
        PlatTestSetWritePrinterFault(PLAT_WRITE_NORMAL, 0, 0);
        EXPECT_NE(job.rc, 0);
        EXPECT_LE(job.stream.size(), 100u);
    }
    // Short writes: every byte still arrives, in pieces of at most 512 KiB.
    PlatTestSetWritePrinterFault(PLAT_WRITE_SHORT, 0, 1000);
    // This job follows two failed ones, so rc 0 also shows that their failure does not carry over.
    Job shortWrites = Print({pbm});
    PlatTestSetWritePrinterFault(PLAT_WRITE_NORMAL, 0, 0);
    ASSERT_EQ(shortWrites.rc, 0) << shortWrites.error;
    ASSERT_EQ(shortWrites.pages.size(), 1u) << shortWrites.decodeError;
    EXPECT_EQ(jobtest::FirstDifference(OnSheet(page, kA4Width, kA4Height, kA4X, kA4Y), shortWrites.pages[0]), "");
}

}  // namespace
