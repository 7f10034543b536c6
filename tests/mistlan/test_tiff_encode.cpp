// The multi-page TIFF writer: files read back by libtiff page by page and checked by tiffinfo.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host.h"
#include "machine.h"
#include "oracle.h"

using namespace mistlan_test;

namespace {

// A page together with the dots per inch it is written with, which ExpectPages later compares with
// both resolution tags.
struct TiffPage {
    Page page;
    SHORT resolution;
};

// Appends one page to f through the writer, rows in chunks of `chunk`.
int AddPage(MemFile& f, std::vector<uint8_t>& state, const Page& p, SHORT res, uint32_t chunk) {
    // The block is passed on as the caller left it, not cleared here, so each test decides whether
    // the writer remembers the page before.
    int rc = TiffEncodeInit(state.data(), LONG(p.width), LONG(p.height), 255, ENCODE_CODING_MMR, res, MemWrite,
                            MemRead, MemSeek, f.Handle());
    if (rc != ENCODE_OK) return rc;
    // The last chunk is clipped to the rows left: 77 rows in chunks of 64 go as 64 and 13. The
    // loop ends at the first failed call.
    for (uint32_t y = 0; y < p.height && rc == ENCODE_OK; y += chunk)
        rc = TiffEncodeOut(state.data(), const_cast<uint8_t*>(p.Row(y)), LONG(std::min(chunk, p.height - y)));
    // Called even after a failed row call, so that the block is closed and can take another page.
    // The earlier error is the one returned.
    const int rcFree = TiffEncodeFree(state.data());
    return rc != ENCODE_OK ? rc : rcFree;
}

// The pages differ in size, content and resolution, so a tag or strip taken from the wrong page
// shows up. Width 1001 is not a multiple of 8 and covers rows with padding bits.
std::vector<TiffPage> ThreePages() {
    std::vector<TiffPage> pages;
    pages.push_back({TextPage(2480, 3508, 9), 300});
    pages.push_back({DitheredPage(1728, 1145), 200});
    pages.push_back({CheckerPage(1001, 77), 600});
    return pages;
}

// Reads every page back with libtiff and compares tags and pixels with what was written.
void ExpectPages(const std::vector<uint8_t>& file, const std::vector<TiffPage>& pages) {
    TiffMessages msgs;
    TiffMem mem;
    mem.data = file;
    TIFF* t = mem.Open("r");
    ASSERT_NE(t, nullptr) << msgs.errors;
    size_t n = 0;
    do {
        // An ASSERT here leaves only this function, not the test that called it. It also keeps
        // pages[n] in range.
        ASSERT_LT(n, pages.size()) << "more pages than written";
        const Page& p = pages[n].page;
        // t6 starts at 1 because the expected value is 0; a start value of 0 would hide a tag that
        // was never filled in.
        uint32_t w = 0, h = 0, rps = 0, t6 = 1;
        // photo starts at 9 for the same reason, as PHOTOMETRIC_MINISWHITE is 0.
        uint16_t bps = 0, spp = 0, comp = 0, photo = 9, fill = 0, unit = 0;
        float xres = 0, yres = 0;
        EXPECT_TRUE(TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w));
        EXPECT_TRUE(TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h));
        EXPECT_TRUE(TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &bps));
        EXPECT_TRUE(TIFFGetField(t, TIFFTAG_SAMPLESPERPIXEL, &spp));
        EXPECT_TRUE(TIFFGetField(t, TIFFTAG_COMPRESSION, &comp));
        EXPECT_TRUE(TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photo));
        EXPECT_TRUE(TIFFGetField(t, TIFFTAG_FILLORDER, &fill));
        EXPECT_TRUE(TIFFGetField(t, TIFFTAG_ROWSPERSTRIP, &rps));
        EXPECT_TRUE(TIFFGetField(t, TIFFTAG_RESOLUTIONUNIT, &unit));
        EXPECT_TRUE(TIFFGetField(t, TIFFTAG_XRESOLUTION, &xres));
        EXPECT_TRUE(TIFFGetField(t, TIFFTAG_YRESOLUTION, &yres));
        EXPECT_TRUE(TIFFGetField(t, TIFFTAG_GROUP4OPTIONS, &t6));
        EXPECT_EQ(w, p.width);
        EXPECT_EQ(h, p.height);
        EXPECT_EQ(bps, 1);
        EXPECT_EQ(spp, 1);
        EXPECT_EQ(comp, COMPRESSION_CCITTFAX4);
        EXPECT_EQ(photo, PHOTOMETRIC_MINISWHITE);
        EXPECT_EQ(fill, FILLORDER_MSB2LSB);
        // Rows per strip equal to the height means one strip holds the whole page, which is why
        // reading strip 0 below is enough.
        EXPECT_EQ(rps, p.height);
        EXPECT_EQ(unit, RESUNIT_INCH);
        EXPECT_EQ(xres, float(pages[n].resolution));
        EXPECT_EQ(yres, float(pages[n].resolution));
        EXPECT_EQ(t6, 0u);
        EXPECT_EQ(TIFFNumberOfStrips(t), 1u);
        // TIFF rows are packed to whole bytes, so 1001 pixels take 126 bytes.
        const size_t tb = (p.width + 7) / 8;
        std::vector<uint8_t> rows(tb * p.height);
        EXPECT_EQ(TIFFReadEncodedStrip(t, 0, rows.data(), tmsize_t(rows.size())), tmsize_t(rows.size()));
        EXPECT_TRUE(FromTiffRows(rows.data(), p.width, p.height).SamePixels(p)) << "page " << n;
        ++n;
    } while (TIFFReadDirectory(t));
    TIFFClose(t);
    // Catches a chain that ends too early; the check inside the loop catches only extra pages.
    EXPECT_EQ(n, pages.size());
    EXPECT_EQ(msgs.errors, "");
}

}  // namespace

TEST(TiffEncode, MultiPageFileReadsBackPageByPage) {
    const auto pages = ThreePages();
    MemFile f;
    std::vector<uint8_t> state(TIFF_ENCODE_STATE_SIZE, 0);
    // One block serves all three pages, so from the second page on it already knows the file.
    for (const TiffPage& s : pages) ASSERT_EQ(AddPage(f, state, s.page, s.resolution, 64), ENCODE_OK);
    ASSERT_GE(f.data.size(), 8u);
    // The explicit length of 4 keeps the zero byte, which would otherwise end the literal. These
    // bytes mark a little-endian TIFF.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.data.data()), 4), std::string("II*\0", 4));
    ExpectPages(f.data, pages);

    // tiffinfo reads the same file from disk without a complaint.
    const auto dir = plenaro_test::MakeScratchDir("mistlan-tiff");
    const auto path = dir / "fax.tif";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before tiffinfo opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.data.data()), std::streamsize(f.data.size()));
    std::string info;
    const int st = plenaro_test::RunCommand("tiffinfo -D " + path.string() + " 2>&1", &info);
    std::filesystem::remove_all(dir);
    EXPECT_EQ(st, 0) << info;
    size_t dirs = 0;
    // Counts the directories tiffinfo reports; searching again from at + 1 moves past the match
    // just found.
    for (size_t at = info.find("TIFF Directory at offset"); at != std::string::npos;
         at = info.find("TIFF Directory at offset", at + 1))
        ++dirs;
    EXPECT_EQ(dirs, pages.size()) << info;
    EXPECT_NE(info.find("Compression Scheme: CCITT Group 4"), std::string::npos) << info;
    EXPECT_NE(info.find("Photometric Interpretation: min-is-white"), std::string::npos) << info;
    EXPECT_NE(info.find("Resolution: 300, 300 pixels/inch"), std::string::npos) << info;
    EXPECT_NE(info.find("Resolution: 200, 200 pixels/inch"), std::string::npos) << info;
    for (const char* bad : {"rror", "arning", "Bad ", "Premature"}) EXPECT_EQ(info.find(bad), std::string::npos) << info;
}

// Each page through a fresh block finds the end of the chain in the file itself.
TEST(TiffEncode, AppendsWithoutTheBlockOfThePageBefore) {
    const auto pages = ThreePages();
    MemFile one, fresh;
    std::vector<uint8_t> state(TIFF_ENCODE_STATE_SIZE, 0);
    for (const TiffPage& s : pages) {
        // This file keeps its block and gets 500 rows a call, while the other gets a new block and
        // single rows. Equal bytes then show that neither the block's memory nor the chunk size
        // changes the output.
        ASSERT_EQ(AddPage(one, state, s.page, s.resolution, 500), ENCODE_OK);
        std::vector<uint8_t> zeroed(TIFF_ENCODE_STATE_SIZE, 0);
        ASSERT_EQ(AddPage(fresh, zeroed, s.page, s.resolution, 1), ENCODE_OK);
    }
    EXPECT_EQ(one.data, fresh.data);
    ExpectPages(fresh.data, pages);

    // The block's note of the chain end no longer fits a file that grew elsewhere: walk the chain.
    one.data.insert(one.data.end(), {0, 0});
    const Page extra = TextPage(640, 480, 1);
    // state still describes the file as it was before the two extra bytes, and the new page must
    // nevertheless be linked behind the third one.
    ASSERT_EQ(AddPage(one, state, extra, 100, 480), ENCODE_OK);
    auto four = pages;
    four.push_back({extra, 100});
    ExpectPages(one.data, four);
}

TEST(TiffEncode, FailedPageIsNotLinkedAndLaterPagesStillAppend) {
    const Page a = TextPage(1200, 900, 5), b = DitheredPage(1200, 900), c = CheckerPage(300, 40);
    MemFile f;
    std::vector<uint8_t> state(TIFF_ENCODE_STATE_SIZE, 0);
    ASSERT_EQ(AddPage(f, state, a, 300, 900), ENCODE_OK);
    // The budget runs out while page b is being written, after page a is already complete in the
    // file.
    f.writeBudget = 5000;
    EXPECT_EQ(AddPage(f, state, b, 300, 100), ENCODE_ERROR_WRITE);
    f.writeBudget = -1;
    // A budget of -1 lifts the limit. The same block is used again straight after the failure,
    // here with 7 rows a call.
    ASSERT_EQ(AddPage(f, state, c, 600, 7), ENCODE_OK);
    // Only a and c may be reachable through the chain, whatever bytes the failed page left in the
    // file.
    ExpectPages(f.data, {{a, 300}, {c, 600}});
}

TEST(TiffEncode, MissingRowsComeOutWhite) {
    const Page p = TextPage(900, 600, 8);
    MemFile f;
    std::vector<uint8_t> state(TIFF_ENCODE_STATE_SIZE, 0);
    ASSERT_EQ(TiffEncodeInit(state.data(), 900, 600, 255, 1, 400, MemWrite, MemRead, MemSeek, f.Handle()), ENCODE_OK);
    // Only 250 of the 600 announced rows are handed over, so TiffEncodeFree has to supply the
    // other 350.
    ASSERT_EQ(TiffEncodeOut(state.data(), const_cast<uint8_t*>(p.Row(0)), 250), ENCODE_OK);
    ASSERT_EQ(TiffEncodeFree(state.data()), ENCODE_OK);
    Page expect = p;
    // stride * 250 is the offset of the first missing row. In a Page a set bit is white, the
    // reverse of the rows libtiff returns.
    std::fill(expect.bits.begin() + expect.stride * 250, expect.bits.end(), 0xFF);
    ExpectPages(f.data, {{expect, 400}});
}

TEST(TiffEncode, RefusesWhatItCannotWrite) {
    std::vector<uint8_t> state(TIFF_ENCODE_STATE_SIZE, 0);
    MemFile f;
    // Each case spoils one argument and keeps the others valid, so a refusal can be traced to the
    // argument that what names.
    struct Args {
        const char* what;
        LONG w, h;
        SHORT coding, res;
        EncoderWriteCallback write;
        EncoderSeekCallback seek;
    } cases[] = {
        {"zero width", 0, 10, 1, 200, MemWrite, MemSeek},      {"negative height", 10, -10, 1, 200, MemWrite, MemSeek},
        {"other coding", 10, 10, 3, 200, MemWrite, MemSeek},   {"zero resolution", 10, 10, 1, 0, MemWrite, MemSeek},
        {"negative resolution", 10, 10, 1, -200, MemWrite, MemSeek},
        {"null write", 10, 10, 1, 200, nullptr, MemSeek},      {"null seek", 10, 10, 1, 200, MemWrite, nullptr},
    };
    for (const Args& a : cases) {
        EXPECT_EQ(TiffEncodeInit(state.data(), a.w, a.h, 255, a.coding, a.res, a.write, MemRead, a.seek, f.Handle()),
                  ENCODE_ERROR_PARAMETER)
            << a.what;
        // The refusal has to come before the first write, or a rejected page would leave a stray
        // header behind.
        EXPECT_TRUE(f.data.empty()) << a.what;
    }
    EXPECT_EQ(TiffEncodeInit(nullptr, 10, 10, 255, 1, 200, MemWrite, MemRead, MemSeek, f.Handle()), ENCODE_ERROR_PARAMETER);
    // No Init has succeeded on this block yet, so the answer is a state error even though the row
    // pointer is null as well.
    EXPECT_EQ(TiffEncodeOut(state.data(), nullptr, 0), ENCODE_ERROR_STATE);
    EXPECT_EQ(TiffEncodeFree(state.data()), ENCODE_ERROR_STATE);

    // Not a TIFF file: nothing is appended to it.
    MemFile text;
    const std::string hello = "hello, this is not an image file";
    text.data.assign(hello.begin(), hello.end());
    EXPECT_EQ(TiffEncodeInit(state.data(), 10, 10, 255, 1, 200, MemWrite, MemRead, MemSeek, text.Handle()),
              ENCODE_ERROR_FORMAT);
    // The header is checked before anything is written, so the foreign file keeps its exact bytes.
    EXPECT_EQ(std::string(text.data.begin(), text.data.end()), hello);

    // A chain that points backwards or past the end is not followed.
    MemFile loop;
    // The first directory is at offset 8, has no entries and names offset 8 as the next one.
    // Following it would never end.
    loop.data = {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 8, 0, 0, 0};
    EXPECT_EQ(TiffEncodeInit(state.data(), 10, 10, 255, 1, 200, MemWrite, MemRead, MemSeek, loop.Handle()),
              ENCODE_ERROR_FORMAT);
    // Here the first directory offset is 0xFFF0, far past the end of a 10-byte file.
    loop.data = {'I', 'I', 42, 0, 0xF0, 0xFF, 0, 0, 0, 0};
    EXPECT_EQ(TiffEncodeInit(state.data(), 10, 10, 255, 1, 200, MemWrite, MemRead, MemSeek, loop.Handle()),
              ENCODE_ERROR_FORMAT);

    // Appending needs the read callback when the block knows nothing of the file.
    MemFile g;
    ASSERT_EQ(AddPage(g, state, BlankPage(16, 16), 200, 16), ENCODE_OK);
    std::vector<uint8_t> zeroed(TIFF_ENCODE_STATE_SIZE, 0);
    // The null read callback is refused here because g already holds a page and the zeroed block
    // cannot say where its chain ends.
    EXPECT_EQ(TiffEncodeInit(zeroed.data(), 10, 10, 255, 1, 200, MemWrite, nullptr, MemSeek, g.Handle()),
              ENCODE_ERROR_PARAMETER);

    MemFile broken;
    broken.seekFails = true;
    // Even an empty file needs a working seek, and its failure is reported under its own code, not
    // as a bad format or parameter.
    EXPECT_EQ(TiffEncodeInit(state.data(), 10, 10, 255, 1, 200, MemWrite, MemRead, MemSeek, broken.Handle()),
              ENCODE_ERROR_SEEK);
}
