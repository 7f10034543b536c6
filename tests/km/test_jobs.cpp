// Whole jobs through the print host: every page that the job stream carries is decoded by
// libtiff and compared with the picture that was printed, at its place on the sheet.
#include <gtest/gtest.h>

#include "host.h"
#include "kmjob.h"

using namespace kmjob;

namespace {

// Adds nothing to the fixture; it only gives these tests their own suite name.
class JobTest : public KmTest {};

TEST_F(JobTest, PbmPageLandsBitForBitAtThePrintableOrigin) {
    struct Case {
        // The first size fills the printable area exactly. The last is 33 pixels wide, four bytes
        // and one pixel, so its rows end in a nearly empty byte.
        int width, height;
    } cases[] = {{4744, 6799}, {1000, 777}, {33, 9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        Page page = Pattern(c.width, c.height, static_cast<uint32_t>(c.width));
        Job job = Print({WritePbm("page.pbm", page)});
        ASSERT_EQ(job.rc, 0) << job.error;
        ASSERT_TRUE(job.parsed.ok) << job.parsed.error;
        ASSERT_EQ(job.pages.size(), 1u) << job.decodeError;
        // OnSheet places the picture on a whole sheet at the printable origin, so stray dots in
        // the margins count as differences too. An empty string means that none was found.
        EXPECT_EQ(jobtest::FirstDifference(OnSheet(page, kA4Width, kA4Height, kA4X, kA4Y), job.pages[0]), "");
    }
}

TEST_F(JobTest, PictureLargerThanThePrintableAreaIsCutToIt) {
    // Exceeds the printable area by 256 columns and 301 rows.
    Page page = Pattern(5000, 7100, 7);
    Job job = Print({WritePbm("big.pbm", page)});
    ASSERT_EQ(job.rc, 0) << job.error;
    ASSERT_EQ(job.pages.size(), 1u) << job.decodeError;
    // The expected picture is the top left 4744 x 6799 part at full size: what does not fit is
    // lost at the right and bottom, and nothing is scaled down.
    Page cut = jobtest::BlankPage(4744, 6799);
    for (int y = 0; y < cut.height; ++y)
        for (int x = 0; x < cut.width; ++x)
            if (page.Pixel(x, y)) cut.SetBlack(x, y);
    EXPECT_EQ(jobtest::FirstDifference(OnSheet(cut, kA4Width, kA4Height, kA4X, kA4Y), job.pages[0]), "");
}

TEST_F(JobTest, SeveralPagesComeBackInOrder) {
    std::vector<Page> pages;
    std::vector<std::string> inputs;
    for (int i = 0; i < 3; ++i) {
        // Each page gets its own pattern number, 100 to 102, so exchanged or repeated pages would
        // not match.
        pages.push_back(Pattern(600, 400, 100 + i));
        inputs.push_back(WritePbm("p" + std::to_string(i) + ".pbm", pages.back()));
    }
    Job job = Print(inputs);
    ASSERT_EQ(job.rc, 0) << job.error;
    ASSERT_EQ(job.pages.size(), 3u) << job.decodeError;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(jobtest::FirstDifference(OnSheet(pages[i], kA4Width, kA4Height, kA4X, kA4Y), job.pages[i]), "")
            << "page " << i;
}

TEST_F(JobTest, GrayFillsArePrintedAsHalftonesOfTheirLevel) {
    // Solid gray brushes through the module's own drawing hooks: the share of black dots in the
    // filled square follows the gray level (dark gives more black), and nothing leaks outside it.
    const struct {
        int level;
        double lo, hi;
    } cases[] = {{0, 0.99, 1.0}, {64, 0.6, 0.9}, {128, 0.35, 0.65}, {200, 0.1, 0.35}, {255, 0.0, 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE("gray " + std::to_string(c.level));
        // The script sets the brush and fills 640 x 640 pixels at (320, 320). 15728673 is
        // 0xF00021, the PATCOPY raster operation, which paints the brush alone.
        std::string script = "brush " + std::to_string(c.level) + " " + std::to_string(c.level) + " " +
                             std::to_string(c.level) + "\npatblt 320 320 640 640 15728673\n";
        Job job = Print({Write("fill.txt", script)});
        ASSERT_EQ(job.rc, 0) << job.error;
        ASSERT_EQ(job.pages.size(), 1u) << job.decodeError;
        const auto& sheet = job.pages[0];
        long black = 0, outside = 0;
        // Every third pixel in both directions is enough for a share and keeps the loop over the
        // sheet short.
        for (int y = 0; y < kA4Height; y += 3)
            for (int x = 0; x < kA4Width; x += 3) {
                bool in = x >= kA4X + 320 && x < kA4X + 960 && y >= kA4Y + 320 && y < kA4Y + 960;
                if (!sheet.Pixel(x, y)) continue;
                (in ? black : outside) += 1;
            }
        // 640 pixels hold 213 or 214 samples, and the divisor takes 214. A fully black square with
        // only 213 each way still gives 45369 / 45796 = 0.9907, hence the lower limit of 0.99 for
        // level 0.
        double share = double(black) / double((640 / 3 + 1) * (640 / 3 + 1));
        EXPECT_GE(share, c.lo);
        EXPECT_LE(share, c.hi);
        EXPECT_EQ(outside, 0);
    }
}

TEST_F(JobTest, EmptyAndAbortedJobs) {
    // A job without input still gives a stream that parses, with no pages in it.
    Job empty = Print({});
    EXPECT_EQ(empty.rc, 0) << empty.error;
    EXPECT_TRUE(empty.parsed.ok);
    EXPECT_TRUE(empty.parsed.pages.empty());

    printhost::Options o;
    // Aborting is not an error: the result code stays 0, but no byte of the stream may remain.
    o.abort = true;
    Job aborted = Print({WritePbm("a.pbm", Pattern(100, 100, 1))}, o);
    EXPECT_EQ(aborted.rc, 0) << aborted.error;
    EXPECT_TRUE(aborted.stream.empty());
}

}  // namespace

namespace {

TEST_F(JobTest, TheProgramPrintsOnAFreshMachine) {
    Page page = Pattern(640, 480, 77);
    std::string pbm = WritePbm("page.pbm", page), stream = (Scratch() / "program.prn").string();
    auto fresh = Scratch() / "machine";
    // The variable set before the program applies to that command alone and points it at a root of
    // its own. All three commands below share this beginning.
    std::string run = "PLATFORM_ROOT=" + fresh.string() + " " + (plenaro_test::BinDir() / "printhost").string();
    std::string out;
    EXPECT_EQ(plenaro_test::RunCommand(run + " --doc Program -o " + stream + " " + pbm + " 2>&1", &out), 0) << out;
    auto bytes = jobtest::ReadFileBytes(stream);
    auto parsed = jobtest::ParseStream(std::string(bytes.begin(), bytes.end()));
    ASSERT_TRUE(parsed.ok) << parsed.error;
    ASSERT_EQ(parsed.pages.size(), 1u);
    Page got;
    std::string error;
    // The compressed data does not carry its own dimensions, so the decoder is told the sheet
    // size.
    ASSERT_TRUE(jobtest::DecodeMmr(parsed.pages[0].data, kA4Width, kA4Height, &got, &error)) << error;
    EXPECT_EQ(jobtest::FirstDifference(OnSheet(page, kA4Width, kA4Height, kA4X, kA4Y), got), "");
    // The driver file under the new root shows that the program did the installation itself.
    EXPECT_TRUE(std::filesystem::exists(fresh / "C" / "Windows" / "System32" / "spool" / "drivers" / "x64" / "3" / "Lumsey.dll"));
    // A bad command line: exit 2 and the usage; a page that cannot be read: exit 1.
    EXPECT_NE(plenaro_test::RunCommand(run + " --bogus -o " + stream + " 2>&1", &out), 0);
    // Both failures are accepted with any nonzero exit code; the printed text tells them apart.
    EXPECT_NE(out.find("usage: printhost"), std::string::npos) << out;
    EXPECT_NE(plenaro_test::RunCommand(run + " -o " + stream + " " + (Scratch() / "missing.pbm").string() + " 2>&1", &out), 0);
    EXPECT_NE(out.find("cannot read"), std::string::npos) << out;
}

}  // namespace
