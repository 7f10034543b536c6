// The MMR encoder against libtiff: its decoder must give back the rows handed in, and its own
// G4 coder must give the same bytes for the same rows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "host.h"
#include "machine.h"
#include "oracle.h"

using namespace mistlan_test;

namespace {

// Encodes p (in chunks of `chunk` rows), then checks it against libtiff both ways.
void ExpectMatchesLibtiff(const Page& p, uint32_t chunk, const std::string& what) {
    int rc = -1;
    const std::vector<uint8_t> ours = EncodeFax(p, chunk, &rc);
    ASSERT_EQ(rc, ENCODE_OK) << what;
    Page back(1, 1);
    std::string err;
    // EXPECT rather than ASSERT lets the pixel and byte checks below run as well. A failing ASSERT
    // would leave only this helper, not the calling test.
    EXPECT_TRUE(DecodeMmr(ours, p.width, p.height, &back, &err)) << what << ": libtiff says " << err;
    EXPECT_TRUE(back.SamePixels(p)) << what << ": decoded pixels differ";
    std::string g4err;
    const std::vector<uint8_t> theirs = LibtiffG4(p, &g4err);
    ASSERT_FALSE(theirs.empty()) << what << ": " << g4err;
    EXPECT_EQ(ours.size(), theirs.size()) << what;
    if (ours != theirs) {
        // Names one offset instead of printing two long vectors. If one output is a prefix of the
        // other, the offset is the shorter one's size.
        size_t i = 0;
        while (i < ours.size() && i < theirs.size() && ours[i] == theirs[i]) ++i;
        ADD_FAILURE() << what << ": bytes differ from libtiff's G4 coder first at offset " << i;
    }
}

// Holds a builder instead of a Page, so the loops create one page at a time; the largest here,
// 20000 x 20000, takes 50 MB.
struct PageCase {
    const char* name;
    std::function<Page()> make;
};

}  // namespace

TEST(FaxEncode, A4PagesMatchLibtiffInOneCallAndRowByRow) {
    const uint32_t w = 4992, h = 7040;  // A4 at 600 dpi
    const PageCase cases[] = {
        {"blank", [&] { return BlankPage(w, h); }},
        {"text", [&] { return TextPage(w, h, 7); }},
        {"dithered", [&] { return DitheredPage(w, h); }},
        {"checkerboard", [&] { return CheckerPage(w, h); }},
    };
    for (const PageCase& c : cases) {
        const Page p = c.make();
        ExpectMatchesLibtiff(p, 0, std::string(c.name) + " one call");
        // G4 codes a row against the one above, so here that row has to be carried over from call
        // to call.
        ExpectMatchesLibtiff(p, 1, std::string(c.name) + " row by row");
    }
}

TEST(FaxEncode, WidePagesMatchLibtiff) {
    const PageCase cases[] = {
        {"text 10240", [] { return TextPage(10240, 900, 3); }},
        {"dithered 10001", [] { return DitheredPage(10001, 300); }},
        {"checkerboard 10003", [] { return CheckerPage(10003, 64); }},
        {"long runs 20000", [] { return RunsPage(20000, 120, 5); }},
        {"blank 20000 x 20000", [] { return BlankPage(20000, 20000); }},
    };
    for (const PageCase& c : cases) {
        const Page p = c.make();
        ExpectMatchesLibtiff(p, 0, c.name);
        // 37 divides none of these heights, so the last call is a short one: 900 rows end with 12,
        // 64 with 27.
        ExpectMatchesLibtiff(p, 37, std::string(c.name) + " in chunks of 37 rows");
    }
}

// Every width near the word and byte boundaries, with runs of all lengths and random pixels.
TEST(FaxEncode, AllSmallWidthsMatchLibtiff) {
    for (uint32_t w = 1; w <= 200; ++w) {
        ExpectMatchesLibtiff(RunsPage(w, 40, w), 0, "runs width " + std::to_string(w));
        // Twelve rows go in as four calls of 3. The chance of black varies with the width, from 40
        // to 219 in 256.
        ExpectMatchesLibtiff(NoisePage(w, 12, w * 7, 40 + w % 180), 3, "noise width " + std::to_string(w));
        if (::testing::Test::HasFailure()) return;
    }
    // These sit around limits of the run codes: 1728 and 2560 are make-up lengths, 2623 = 2560 +
    // 63 is the longest run that one make-up and one terminating code can give, and 2624 needs a
    // second make-up code.
    for (uint32_t w : {255u, 256u, 257u, 1727u, 1728u, 1729u, 2559u, 2560u, 2561u, 2623u, 2624u, 2625u, 5121u}) {
        ExpectMatchesLibtiff(RunsPage(w, 30, w), 0, "runs width " + std::to_string(w));
        ExpectMatchesLibtiff(CheckerPage(w, 3), 0, "checkerboard width " + std::to_string(w));
    }
}

// Single runs of every length from 1 to past two longest make-up codes, in both colours: each
// row with a run sits below a plain row, so the run is coded in horizontal mode.
TEST(FaxEncode, EveryRunLengthMatchesLibtiff) {
    const uint32_t w = 5300;
    Page p(w, 2 * (w - 2));
    // Run n covers x = 1 to n in row 2 * (n - 1), with a white pixel left at both ends. The last,
    // 5298 pixels long, lies in row 10594 and exceeds 2 * 2560 = 5120.
    for (uint32_t run = 1; run + 1 < w; ++run) p.FillRect(1, 2 * (run - 1), 1 + run, 2 * (run - 1) + 1);
    ExpectMatchesLibtiff(p, 0, "black runs");
    Page inv = p;
    // Flips the padding too: a row has 664 bytes for 5300 pixels, so its 12 spare bits turn black
    // and must not affect the output.
    for (auto& b : inv.bits) b = uint8_t(~b);
    ExpectMatchesLibtiff(inv, 0, "white runs");
}

TEST(FaxEncode, PaddingBitsAreIgnored) {
    Page clean = TextPage(1001, 400, 11);
    Page junk = clean;
    // 1001 pixels sit in 126-byte rows, which leaves 7 bits a row to fill with junk.
    junk.JunkPadding();
    EXPECT_EQ(EncodeFax(clean), EncodeFax(junk));
    ExpectMatchesLibtiff(junk, 0, "junk padding");
}

// A second oracle: the raw data wrapped as a TIFF file on disk, converted by tifftopnm.
TEST(FaxEncode, TifftopnmDecodesTheData) {
    const Page p = TextPage(2479, 1000, 21);
    const std::vector<uint8_t> raw = EncodeFax(p, 100);
    const auto dir = plenaro_test::MakeScratchDir("mistlan-pnm");
    const std::string tif = (dir / "page.tif").string();
    {
        TiffMessages msgs;
        TIFF* t = TIFFOpen(tif.c_str(), "w");
        ASSERT_NE(t, nullptr);
        SetBilevelFields(t, p.width, p.height);
        TIFFWriteRawStrip(t, 0, const_cast<uint8_t*>(raw.data()), tmsize_t(raw.size()));
        TIFFClose(t);
    }
    std::string pbm;
    const int st = plenaro_test::RunCommand("tifftopnm " + tif + " 2>/dev/null", &pbm);
    // Removed before the status is checked, because a failing ASSERT returns at once and would
    // leave the directory behind.
    std::filesystem::remove_all(dir);
    ASSERT_EQ(st, 0);
    const std::string header = "P4\n2479 1000\n";
    ASSERT_EQ(pbm.compare(0, header.size(), header), 0) << pbm.substr(0, 20);
    const size_t tb = (p.width + 7) / 8;
    // Rows are padded to whole bytes: 13 header bytes + 310 * 1000 = 310013.
    ASSERT_EQ(pbm.size(), header.size() + tb * p.height);
    // PBM: 1 = black
    Page back = FromTiffRows(reinterpret_cast<const uint8_t*>(pbm.data() + header.size()), p.width, p.height);
    EXPECT_TRUE(back.SamePixels(p));
}

TEST(FaxEncode, MissingRowsAreWhiteAndExtraRowsIgnored) {
    const Page p = TextPage(800, 300, 2);
    // Only the first 120 rows: the rest of the page comes out white.
    MemFile f;
    std::vector<uint8_t> st(FAX_ENCODE_STATE_SIZE, 0);
    ASSERT_EQ(FaxEncodeInit(st.data(), 800, 300, 255, 1, 600, MemWrite, MemRead, MemSeek, f.Handle()), ENCODE_OK);
    ASSERT_EQ(FaxEncodeOut(st.data(), const_cast<uint8_t*>(p.Row(0)), 120), ENCODE_OK);
    // FaxEncodeFree completes the page: the 180 rows that were not handed in have to be coded as
    // white before the data decodes as 300 rows.
    ASSERT_EQ(FaxEncodeFree(st.data()), ENCODE_OK);
    Page expect = p;
    std::fill(expect.bits.begin() + expect.stride * 120, expect.bits.end(), 0xFF);
    Page back(1, 1);
    std::string err;
    EXPECT_TRUE(DecodeMmr(f.data, 800, 300, &back, &err)) << err;
    EXPECT_TRUE(back.SamePixels(expect));

    // Rows beyond the height: those that fit are coded, the rest refused.
    Page big(800, 310);
    std::copy(p.bits.begin(), p.bits.end(), big.bits.begin());
    MemFile g;
    ASSERT_EQ(FaxEncodeInit(st.data(), 800, 300, 255, 1, 600, MemWrite, MemRead, MemSeek, g.Handle()), ENCODE_OK);
    // The error does not undo the call: rows 0 to 299 are coded, and the comparison below shows
    // that neither the ten extra rows nor the next call added anything.
    EXPECT_EQ(FaxEncodeOut(st.data(), big.Row(0), 310), ENCODE_ERROR_ROWS);
    EXPECT_EQ(FaxEncodeOut(st.data(), big.Row(0), 1), ENCODE_ERROR_ROWS);
    ASSERT_EQ(FaxEncodeFree(st.data()), ENCODE_OK);
    EXPECT_EQ(g.data, EncodeFax(p));
}

TEST(FaxEncode, BadArgumentsAreRefused) {
    MemFile f;
    std::vector<uint8_t> st(FAX_ENCODE_STATE_SIZE, 0);
    struct Args {
        const char* what;
        LPVOID state;
        LONG w, h;
        SHORT coding;
        EncoderWriteCallback write;
    } cases[] = {
        {"null state", nullptr, 100, 100, 1, MemWrite},
        {"null write", st.data(), 100, 100, 1, nullptr},
        {"zero width", st.data(), 0, 100, 1, MemWrite},
        {"zero height", st.data(), 100, 0, 1, MemWrite},
        {"negative width", st.data(), -8, 100, 1, MemWrite},
        {"negative height", st.data(), 100, -1, 1, MemWrite},
        {"huge width", st.data(), ENCODE_MAX_SIDE + 1, 10, 1, MemWrite},
        {"huge height", st.data(), 10, 0x7FFFFFFF, 1, MemWrite},
        {"other coding", st.data(), 100, 100, 2, MemWrite},
        {"no coding", st.data(), 100, 100, 0, MemWrite},
    };
    for (const Args& a : cases)
        EXPECT_EQ(FaxEncodeInit(a.state, a.w, a.h, 255, a.coding, 600, a.write, MemRead, MemSeek, f.Handle()),
                  ENCODE_ERROR_PARAMETER)
            << a.what;
    // A refused Init leaves no page behind.
    uint8_t row[16] = {};
    // Init refused this block, so a valid pointer gets the state error, while a null one below
    // gets the parameter error.
    EXPECT_EQ(FaxEncodeOut(st.data(), row, 1), ENCODE_ERROR_STATE);
    EXPECT_EQ(FaxEncodeFree(st.data()), ENCODE_ERROR_STATE);
    EXPECT_EQ(FaxEncodeOut(nullptr, row, 1), ENCODE_ERROR_PARAMETER);
    EXPECT_EQ(FaxEncodeFree(nullptr), ENCODE_ERROR_PARAMETER);
    // Null read and seek callbacks are accepted here; the null write callback above was not.
    ASSERT_EQ(FaxEncodeInit(st.data(), 100, 4, 255, 1, 600, MemWrite, nullptr, nullptr, f.Handle()), ENCODE_OK);
    EXPECT_EQ(FaxEncodeOut(st.data(), nullptr, 1), ENCODE_ERROR_PARAMETER);
    EXPECT_EQ(FaxEncodeOut(st.data(), row, -1), ENCODE_ERROR_PARAMETER);
    EXPECT_EQ(FaxEncodeOut(st.data(), nullptr, 0), ENCODE_OK);
    EXPECT_EQ(FaxEncodeFree(st.data()), ENCODE_OK);
    EXPECT_EQ(FaxEncodeFree(st.data()), ENCODE_ERROR_STATE);
    // No row was accepted, so the file equals a blank 100 x 4 page. `f` also served the refused
    // Init calls, which therefore wrote nothing.
    EXPECT_EQ(f.data, EncodeFax(BlankPage(100, 4)));
}

TEST(FaxEncode, SecondInitStartsAFreshPage) {
    const Page a = DitheredPage(640, 200), b = TextPage(900, 150, 4);
    MemFile fa, fb;
    std::vector<uint8_t> st(FAX_ENCODE_STATE_SIZE, 0);
    ASSERT_EQ(FaxEncodeInit(st.data(), 640, 200, 255, 1, 600, MemWrite, MemRead, MemSeek, fa.Handle()), ENCODE_OK);
    ASSERT_EQ(FaxEncodeOut(st.data(), const_cast<uint8_t*>(a.Row(0)), 50), ENCODE_OK);
    // The unfinished page is dropped; the block now codes page b.
    ASSERT_EQ(FaxEncodeInit(st.data(), 900, 150, 255, 1, 600, MemWrite, MemRead, MemSeek, fb.Handle()), ENCODE_OK);
    ASSERT_EQ(FaxEncodeOut(st.data(), const_cast<uint8_t*>(b.Row(0)), 150), ENCODE_OK);
    ASSERT_EQ(FaxEncodeFree(st.data()), ENCODE_OK);
    // Equality shows that neither the size nor the last rows of page a leaked into page b.
    EXPECT_EQ(fb.data, EncodeFax(b));
}

TEST(FaxEncode, FailedWritesAreReportedAndStopThePage) {
    const Page p = DitheredPage(4992, 2000);
    const size_t full = EncodeFax(p).size();
    // Covers a failure at the first write, early on, midway and, one byte short, at the very last
    // write.
    for (int64_t budget : {int64_t(0), int64_t(1000), int64_t(full / 2), int64_t(full - 1)}) {
        MemFile f;
        f.writeBudget = budget;
        std::vector<uint8_t> st(FAX_ENCODE_STATE_SIZE, 0);
        ASSERT_EQ(FaxEncodeInit(st.data(), 4992, 2000, 255, 1, 600, MemWrite, MemRead, MemSeek, f.Handle()), ENCODE_OK);
        int rc = ENCODE_OK;
        for (uint32_t y = 0; y < p.height && rc == ENCODE_OK; y += 100)
            rc = FaxEncodeOut(st.data(), const_cast<uint8_t*>(p.Row(y)), 100);
        const int rcFree = FaxEncodeFree(st.data());
        // Output is buffered, so the failure may show up in a later FaxEncodeOut or not until
        // FaxEncodeFree flushes the rest; either will do.
        EXPECT_TRUE(rc == ENCODE_ERROR_WRITE || rcFree == ENCODE_ERROR_WRITE) << budget;
        EXPECT_LE(f.data.size(), size_t(budget));
    }
}

TEST(FaxEncode, DataLeavesInLargeBlocks) {
    MemFile f;
    const Page p = DitheredPage(4992, 7040);
    std::vector<uint8_t> st(FAX_ENCODE_STATE_SIZE, 0);
    ASSERT_EQ(FaxEncodeInit(st.data(), 4992, 7040, 255, 1, 600, MemWrite, MemRead, MemSeek, f.Handle()), ENCODE_OK);
    // One row per call is the hardest case for buffering: 7040 calls must not turn into 7040
    // writes.
    for (uint32_t y = 0; y < p.height; ++y) ASSERT_EQ(FaxEncodeOut(st.data(), const_cast<uint8_t*>(p.Row(y)), 1), ENCODE_OK);
    ASSERT_EQ(FaxEncodeFree(st.data()), ENCODE_OK);
    // Allows one write per full 64 KiB and two more: 200000 bytes would give 3 + 2 = 5.
    EXPECT_LE(size_t(f.writes), f.data.size() / 65536 + 2) << f.data.size() << " bytes";
}
