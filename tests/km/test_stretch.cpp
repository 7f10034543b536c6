// Stretching onto the 1-bit page: integer enlargements against pamenlarge, the step counters'
// sampling cases, colour to gray, flips, clipping, and run-length sources built with python's
// struct against the same pixels uncompressed.
#include <gtest/gtest.h>

#include <random>

#include "kmtest.h"
#include "stretch.h"

namespace {

using kmtest::Page;

const ULONG kBlackWhite[2] = {0x000000, 0xFFFFFF};

// A w x h image of black and white pixels in the given source kind, top row first in memory
// unless bottomUp.
struct Image {
    LONG w, h, bpp, stride;
    std::vector<BYTE> bits;
    // 1 for white. It stays top row first even when bottomUp turns the bits round, so the tests
    // compare against one layout.
    std::vector<int> white;  // w * h, top row first
    bool bottomUp;
    std::vector<ULONG> palette;
    // The generator is shared by reference, so successive images differ while a fixed seed repeats
    // the whole run. The bits start as zero, which the 1 and 4 bpp cases need because they OR
    // their pixels in.
    Image(LONG w_, LONG h_, LONG bpp_, std::mt19937& rng, bool bottomUp_ = false)
        : w(w_), h(h_), bpp(bpp_), stride(((w_ * bpp_ + 31) / 32) * 4), bits(stride * h_), white(w_ * h_),
          bottomUp(bottomUp_) {
        if (bpp <= 8) {
            // Palette: even entries black, odd ones white.
            for (ULONG i = 0; i < (1u << bpp); ++i) palette.push_back((i & 1) ? 0xFFFFFF : 0x000000);
        }
        for (LONG y = 0; y < h; ++y)
            for (LONG x = 0; x < w; ++x) {
                int on = rng() & 1;
                white[y * w + x] = on;
                // Bottom-up storage changes the memory row alone: with h = 23, image row 0 goes to
                // row 22.
                BYTE* row = bits.data() + (bottomUp ? h - 1 - y : y) * stride;
                // Bit 0 picks the colour and three random bits above it spread the index over 0 to
                // 15, so code that skips the palette gives wrong colours. At 1 bpp on is itself
                // the index.
                ULONG idx = on | ((rng() % 8) << 1);  // any index of the pixel's colour
                switch (bpp) {
                    case 1: row[x / 8] |= static_cast<BYTE>(on << (7 - x % 8)); break;
                    case 4: row[x / 2] |= static_cast<BYTE>((idx & 15) << ((x & 1) ? 0 : 4)); break;
                    case 8: row[x] = static_cast<BYTE>(idx); break;
                    case 24: row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = on ? 0xFF : 0; break;
                    // The fourth byte is 0x5A in black pixels and must not lighten their gray.
                    case 32: for (int k = 0; k < 4; ++k) row[4 * x + k] = on ? 0xFF : static_cast<BYTE>(k == 3 ? 0x5A : 0); break;
                }
            }
    }
    // The result points into this Image's vectors, so the Image has to outlive it. pScan0 is the
    // top image row in both layouts: for 20 x 12 at 1 bpp stored bottom-up that is byte 44, with
    // lDelta -4.
    STRETCHSOURCE Source() const {
        STRETCHSOURCE s{};
        s.cBitCount = bpp;
        s.iCompression = STRETCH_RGB;
        s.cx = w;
        s.cy = h;
        s.pScan0 = bottomUp ? bits.data() + (h - 1) * stride : bits.data();
        s.lDelta = bottomUp ? -stride : stride;
        s.bTopDown = !bottomUp;
        s.pPalette = palette.empty() ? nullptr : palette.data();
        s.cPalette = static_cast<ULONG>(palette.size());
        return s;
    }
    // Built from white and not from bits, so the picture given to pamenlarge does not depend on
    // the source format under test. A new Page is white, and the black pixels are cleared in it.
    std::vector<BYTE> Pbm() const {
        Page p(w, h);
        for (LONG y = 0; y < h; ++y)
            for (LONG x = 0; x < w; ++x)
                if (!white[y * w + x]) p.bits[y * p.stride + x / 8] &= static_cast<BYTE>(~(0x80 >> (x % 8)));
        return p.Pbm(0, 0, w, h);
    }
};

TEST(Stretch, IntegerEnlargementsMatchPamenlarge) {
    HALFTONESTATE ht = kmtest::DefaultHalftone();
    std::mt19937 rng(5);
    auto dir = engtest::Scratch();
    struct Case {
        LONG bpp, xs, ys;
        bool bottomUp;
    } cases[] = {{1, 3, 3, true}, {4, 2, 2, false}, {8, 1, 4, true}, {1, 3, 1, false},
                 {24, 3, 3, true}, {32, 2, 5, false}, {24, 1, 1, false}};
    for (const Case& c : cases) {
        // A width of 37 ends part-way through a byte at 1 and 4 bpp, so the row ends are tested as
        // well.
        Image img(37, 23, c.bpp, rng, c.bottomUp);
        engtest::WriteFile(dir / "small.pbm", img.Pbm());
        std::string cmd = "pamenlarge -xscale=" + std::to_string(c.xs) + " -yscale=" + std::to_string(c.ys) + " " +
                          (dir / "small.pbm").string() + " > " + (dir / "big.pbm").string();
        std::string said;
        ASSERT_EQ(plenaro_test::RunCommand(cmd + " 2>&1", &said), 0) << cmd << said;
        auto want = kmtest::ReadPbm(engtest::ReadFile(dir / "big.pbm"));
        ASSERT_EQ(want.w, 37 * c.xs);
        // 11 is not a multiple of 8, so each destination row starts inside a byte whose earlier
        // pixels must stay white.
        LONG ox = 11, oy = 5;
        Page page(200, 130);
        STRETCHSOURCE s = img.Source();
        ASSERT_EQ(StretchBits(&ht, &page.d, ox, oy, want.w, want.h, 0, 0, 37, 23, &s, 0xCC, nullptr, nullptr), 1);
        for (LONG y = 0; y < page.cy; ++y)
            for (LONG x = 0; x < page.cx; ++x) {
                bool in = x >= ox && x < ox + want.w && y >= oy && y < oy + want.h;
                int wantWhite = in ? !want.black[(y - oy) * want.w + (x - ox)] : 1;
                ASSERT_EQ(page.Pixel(x, y), wantWhite) << c.bpp << " bpp x" << c.xs << " y" << c.ys << " at " << x << "," << y;
            }
    }
}

TEST(Stretch, StepCountersSampleAsTheTableSays) {
    struct Case {
        LONG sw, dw;
        // The source pixel shown by each destination pixel. Reducing 10 to 4 agrees with (10 * i +
        // 2) / 4: 0, 3, 5, 8. Enlarging 4 to 10, source pixel k starts at k * 10 / 4: 0, 2, 5, 7,
        // so the widths are 2, 3, 2, 3.
        std::vector<LONG> map;
    } cases[] = {
        {10, 4, {0, 3, 5, 8}},                        // reducing: step 2, remainder 2
        {3, 5, {0, 1, 1, 2, 2}},                      // enlarging: the remainder's extra pixels
        {4, 4, {0, 1, 2, 3}},                         // equal
        {2, 6, {0, 0, 0, 1, 1, 1}},                   // three each
        {7, 3, {0, 2, 5}},                            // reducing: step 2, remainder 1
        {5, 1, {0}},                                  // one pixel
        {1, 4, {0, 0, 0, 0}},
        {4, 10, {0, 0, 1, 1, 1, 2, 2, 3, 3, 3}},      // step 2, remainder 2
    };
    for (const Case& c : cases) {
        std::vector<LONG> got(c.dw);
        StretchStepMap(c.sw, c.dw, 0, c.dw, got.data());
        EXPECT_EQ(got, c.map) << c.sw << " to " << c.dw;
        // Started part-way, the counters agree with the whole run.
        for (LONG d0 = 1; d0 < c.dw; ++d0) {
            // From position 2, 10 to 4 must give 5, 8: the remainder has to be brought up to d0
            // and not started afresh.
            std::vector<LONG> part(c.dw - d0);
            StretchStepMap(c.sw, c.dw, d0, c.dw, part.data());
            EXPECT_EQ(part, std::vector<LONG>(got.begin() + d0, got.end())) << c.sw << " to " << c.dw << " from " << d0;
        }
    }
    // 100 to 300: every source pixel in three destination pixels.
    std::vector<LONG> big(300);
    StretchStepMap(100, 300, 0, 300, big.data());
    for (LONG i = 0; i < 300; ++i) ASSERT_EQ(big[i], i / 3);
}

TEST(Stretch, TheTenToFourCaseOnThePage) {
    HALFTONESTATE ht = kmtest::DefaultHalftone();
    // Source pixel i alone black: which destination pixel shows it.
    for (LONG i = 0; i < 10; ++i) {
        BYTE row[4] = {0xFF, 0xFF, 0xFF, 0xFF};
        row[i / 8] &= static_cast<BYTE>(~(0x80 >> (i % 8)));
        STRETCHSOURCE s{};
        s.cBitCount = 1;
        s.cx = 10;
        s.cy = 1;
        s.pScan0 = row;
        s.lDelta = 4;
        s.bTopDown = TRUE;
        s.pPalette = kBlackWhite;
        s.cPalette = 2;
        Page page(16, 1);
        ASSERT_EQ(StretchBits(&ht, &page.d, 0, 0, 4, 1, 0, 0, 10, 1, &s, 0xCC, nullptr, nullptr), 1);
        LONG at = -1;
        for (LONG x = 0; x < 4; ++x)
            if (!page.Pixel(x, 0)) at = x;
        // Reducing picks single pixels and does not merge them: source pixels 0, 3, 5 and 8 are
        // seen, and a black pixel between them leaves the page white, so at stays -1.
        LONG want = i == 0 ? 0 : i == 3 ? 1 : i == 5 ? 2 : i == 8 ? 3 : -1;
        EXPECT_EQ(at, want) << "source pixel " << i;
    }
}

TEST(Stretch, ColoursBecomeTheirGrayAgainstTheThresholds) {
    HALFTONESTATE ht = kmtest::DefaultHalftone();
    struct Case {
        LONG bpp;
        // Bytes in memory order, blue first; a 16-bit pixel has its low byte first, so 0x00, 0x7C
        // is 0x7C00.
        BYTE px[4];
        // Red, green and blue weigh 3, 6 and 1 tenths: 255 * 3 / 10 = 76, 255 * 6 / 10 = 153, 255
        // / 10 = 25. The brush reduction weighs differently and gets 28 for the same blue.
        ULONG gray;
    } cases[] = {
        {24, {0, 0, 255}, 76},        // red
        {24, {0, 255, 0}, 153},       // green
        {24, {255, 255, 255}, 255},   // white
        {32, {255, 0, 0, 7}, 25},     // blue
        {16, {0xFF, 0x7F}, 248},      // 5-5-5 white: 248 each
        {16, {0x00, 0x7C}, 74},       // 5-5-5 red: 248 * 3 / 10
    };
    for (const Case& c : cases) {
        LONG bytes = c.bpp / 8, stride = ((48 * c.bpp + 31) / 32) * 4;
        std::vector<BYTE> bits(stride * 32);
        for (LONG y = 0; y < 32; ++y)
            for (LONG x = 0; x < 48; ++x) std::memcpy(&bits[y * stride + x * bytes], c.px, bytes);
        STRETCHSOURCE s{};
        s.cBitCount = c.bpp;
        s.cx = 48;
        s.cy = 32;
        s.pScan0 = bits.data();
        s.lDelta = stride;
        s.bTopDown = TRUE;
        // The page starts black, so white pixels have to be drawn. 48 x 32 covers the 16 x 16
        // threshold matrix six times.
        Page page(64, 40, 0x00);
        ASSERT_EQ(StretchBits(&ht, &page.d, 5, 3, 48, 32, 0, 0, 48, 32, &s, 0xCC, nullptr, nullptr), 1);
        // The matrix is tied to the page and not to the destination's corner: the first pixel, at
        // 5,3, uses entry 3 * 16 + 5 = 53. A gray equal to its threshold is white.
        for (LONG y = 3; y < 35; ++y)
            for (LONG x = 5; x < 53; ++x)
                ASSERT_EQ(page.Pixel(x, y), c.gray >= ht.Threshold[(y % 16) * 16 + x % 16] ? 1 : 0)
                    << c.bpp << " bpp gray " << c.gray << " at " << x << "," << y;
    }
    // A 16-bit source with other bit fields is not converted.
    BYTE two[4] = {};
    STRETCHSOURCE s{};
    s.cBitCount = 16;
    s.bBitfields = TRUE;
    s.cx = s.cy = 1;
    s.pScan0 = two;
    s.lDelta = 4;
    Page page(8, 1);
    EXPECT_EQ(StretchBits(&ht, &page.d, 0, 0, 1, 1, 0, 0, 1, 1, &s, 0xCC, nullptr, nullptr), -1);
    // Cleared again, so that the next two refusals come from the empty destination and the empty
    // source rectangle and not from the bit fields.
    s.bBitfields = FALSE;
    EXPECT_EQ(StretchBits(&ht, &page.d, 0, 0, 0, 1, 0, 0, 1, 1, &s, 0xCC, nullptr, nullptr), -1);
    EXPECT_EQ(StretchBits(&ht, &page.d, 0, 0, 1, 1, 0, 0, 1, 0, &s, 0xCC, nullptr, nullptr), -1);
    s.cBitCount = 2;
    EXPECT_EQ(StretchBits(&ht, &page.d, 0, 0, 1, 1, 0, 0, 1, 1, &s, 0xCC, nullptr, nullptr), -1);
}

TEST(Stretch, FlipsMirrorsAndTheClip) {
    HALFTONESTATE ht = kmtest::DefaultHalftone();
    std::mt19937 rng(9);
    for (bool bottomUp : {false, true}) {
        Image img(20, 12, 1, rng, bottomUp);
        STRETCHSOURCE s = img.Source();
        struct Case {
            // With a negative extent, x or y is the edge just past the rectangle: x = 24 with cx =
            // -20 covers columns 4 to 23. The four cases therefore fill the same 20 x 12 pixels.
            LONG x, y, cx, cy;
            bool mx, my;
        } cases[] = {{4, 3, 20, 12, false, false}, {4, 15, 20, -12, false, true}, {24, 3, -20, 12, true, false},
                     {24, 15, -20, -12, true, true}};
        for (const Case& c : cases) {
            Page page(40, 20);
            ASSERT_EQ(StretchBits(&ht, &page.d, c.x, c.y, c.cx, c.cy, 0, 0, 20, 12, &s, 0xCC, nullptr, nullptr), 1);
            for (LONG y = 0; y < 12; ++y)
                for (LONG x = 0; x < 20; ++x) {
                    // Mirrored, source column 0 lands on 4 + 19 = 23 and source row 0 on 3 + 11 =
                    // 14.
                    LONG px = c.mx ? 4 + 19 - x : 4 + x, py = c.my ? 3 + 11 - y : 3 + y;
                    ASSERT_EQ(page.Pixel(px, py), img.white[y * 20 + x]) << bottomUp << " " << c.cx << "," << c.cy;
                }
        }
        // The clip keeps every pixel outside it, also within the first and last bytes.
        Page page(40, 20, 0x00);
        // Right and bottom are exclusive. Columns 9 to 18 begin inside byte 1 and end inside byte
        // 2, so the other pixels of those bytes have to be masked; they must keep the page's
        // initial black.
        RECTL clip{9, 4, 19, 10};
        ASSERT_EQ(StretchBits(&ht, &page.d, 4, 3, 20, 12, 0, 0, 20, 12, &s, 0xCC, nullptr, &clip), 1);
        for (LONG y = 0; y < 20; ++y)
            for (LONG x = 0; x < 40; ++x) {
                bool in = x >= 9 && x < 19 && y >= 4 && y < 10;
                ASSERT_EQ(page.Pixel(x, y), in ? img.white[(y - 3) * 20 + x - 4] : 0) << x << "," << y;
            }
        // A destination beyond every edge of the page, and a source rectangle beyond the source.
        Page small(16, 8);
        // Checked by its return value alone: the call has to cope with a destination larger than
        // the 16 x 8 page and a source rectangle larger than the 20 x 12 image, and still succeed.
        ASSERT_EQ(StretchBits(&ht, &small.d, -7, -5, 60, 30, -3, -2, 30, 20, &s, 0xCC, nullptr, nullptr), 1);
    }
}

TEST(Stretch, RunLengthSourcesEqualTheirPixelsUncompressed) {
    HALFTONESTATE ht = kmtest::DefaultHalftone();
    auto dir = engtest::Scratch();
    std::mt19937 rng(12);
    std::vector<ULONG> palette(256);
    for (auto& c : palette) {
        ULONG g = rng() & 0xFF;
        c = g | (g << 8) | (g << 16);
    }
    struct Case {
        int bits, seed;
        LONG w, h, rows;
    };
    std::vector<Case> cases;
    std::string specs;
    for (int bits : {8, 4})
        for (int seed = 1; seed <= 6; ++seed) {
            LONG w = 29 + seed * 3, h = 17 + seed;
            // Seeds 3 and 6 stop early: seed 3 has h = 20 and rows = 10.
            LONG rows = seed % 3 == 0 ? h / 2 : h;  // some end with the end-of-bitmap escape half-way
            cases.push_back({bits, seed, w, h, rows});
            // The specs go out in the order of cases, because the script's files are found again
            // by that position.
            specs += " " + std::to_string(bits) + ":" + std::to_string(w) + ":" + std::to_string(h) + ":" +
                     std::to_string(seed) + ":" + std::to_string(rows);
        }
    ASSERT_EQ(kmtest::Oracle("rle_build.py", dir.string() + specs), 0);
    for (size_t n = 0; n < cases.size(); ++n) {
            int bits = cases[n].bits, seed = cases[n].seed;
            LONG w = cases[n].w, h = cases[n].h;
            std::string k = std::to_string(n);
            auto rle = engtest::ReadFile(dir / ("rle_" + k + ".bin"));
            auto idx = engtest::ReadFile(dir / ("index_" + k + ".bin"));
            auto text = engtest::ReadFile(dir / ("reached_" + k + ".txt"));
            // How many stored rows the runs got to, counted from the bottom of the image.
            LONG reached = std::stol(std::string(text.begin(), text.end()));
            ASSERT_EQ(idx.size(), static_cast<size_t>(w * h));
            STRETCHSOURCE rs{};
            rs.cBitCount = bits;
            rs.iCompression = bits == 8 ? STRETCH_RLE8 : STRETCH_RLE4;
            rs.cx = w;
            rs.cy = h;
            // Run-length rows have no fixed length, so the source is one block with its size
            // instead of pScan0 and lDelta.
            rs.pBits = rle.data();
            rs.cjBits = static_cast<ULONG>(rle.size());
            rs.pPalette = palette.data();
            rs.cPalette = bits == 8 ? 256 : 16;
            // The same pixels as an 8-bit bottom-up bitmap.
            LONG stride = (w + 3) & ~3;
            std::vector<BYTE> plain(stride * h);
            // The index file holds w bytes a row without padding, so the rows are copied one by
            // one to the padded stride.
            for (LONG r = 0; r < h; ++r) std::memcpy(&plain[r * stride], &idx[r * w], w);
            STRETCHSOURCE ps{};
            ps.cBitCount = 8;
            ps.cx = w;
            ps.cy = h;
            ps.pScan0 = plain.data() + (h - 1) * stride;
            ps.lDelta = -stride;
            ps.pPalette = palette.data();
            ps.cPalette = bits == 8 ? 256 : 16;
            for (LONG scale : {1, 2}) {
                // 0xAA alternates white and black pixels, so a row left alone differs from one
                // painted in a single colour.
                Page a(2 * w + 8, 2 * h + 8, 0xAA), b = a;
                ASSERT_EQ(StretchBits(&ht, &a.d, 3, 2, w * scale, h * scale, 0, 0, w, h, &rs, 0xCC, nullptr, nullptr), 1);
                ASSERT_EQ(StretchBits(&ht, &b.d, 3, 2, w * scale, h * scale, 0, 0, w, h, &ps, 0xCC, nullptr, nullptr), 1);
                Page before(2 * w + 8, 2 * h + 8, 0xAA);
                // Stored row r is image row h - 1 - r: the rows the runs never reached stay as they were.
                LONG firstDrawn = 2 + (h - reached) * scale;
                for (LONG y = 0; y < a.cy; ++y)
                    for (LONG x = 0; x < a.cx; ++x)
                        ASSERT_EQ(a.Pixel(x, y), y >= firstDrawn ? b.Pixel(x, y) : before.Pixel(x, y))
                            << bits << " bits seed " << seed << " scale " << scale << " at " << x << "," << y;
            }
        }
}

TEST(Stretch, RunLengthDecoderStaysInsideBitsAndRow) {
    // Runs longer than the row, deltas past it, absolute runs past the data: nothing is read
    // beyond the bits or written beyond the row.
    const BYTE cases[][12] = {
        {200, 7, 0, 0, 0, 1},                   // a run past the row
        {0, 2, 250, 3, 5, 9, 0, 0, 0, 1},      // a delta past the row and down
        {0, 9, 1, 2, 3},                        // an absolute run cut short
        {0, 2, 1},                              // a delta cut short
        {3},                                    // half a pair
    };
    // The array pads each case with zeros to 12 bytes. These lengths cut the padding off, or the
    // decoder would read it as further escapes and the truncated cases would not be truncated.
    const size_t sizes[] = {6, 10, 5, 3, 1};
    for (int four = 0; four < 2; ++four)
        for (size_t i = 0; i < 5; ++i) {
            std::vector<BYTE> data(cases[i], cases[i] + sizes[i]);
            RLEDECODER d;
            RleStart(&d, data.data(), static_cast<ULONG>(data.size()), 5, four);
            std::vector<BYTE> row(5);
            for (LONG r = 0; r < 8; ++r)
                if (!RleRow(&d, r, row.data())) break;
            EXPECT_LE(d.iPos, data.size());
        }
    RLEDECODER d;
    // Three 7s, end of line, a delta of 1 right and 2 down, two 5s, end of bitmap. Pixels that no
    // run covers come out as 0.
    const BYTE rows[] = {3, 7, 0, 0, 0, 2, 1, 2, 2, 5, 0, 1};
    RleStart(&d, rows, sizeof rows, 4, FALSE);
    BYTE row[4];
    ASSERT_TRUE(RleRow(&d, 0, row));
    EXPECT_EQ(std::vector<BYTE>(row, row + 4), (std::vector<BYTE>{7, 7, 7, 0}));
    ASSERT_TRUE(RleRow(&d, 1, row));  // the delta leaves row 1 at once: (1, 2) down to row 3
    EXPECT_EQ(std::vector<BYTE>(row, row + 4), (std::vector<BYTE>{0, 0, 0, 0}));
    // Row 2 is not asked for: the delta has left the decoder at row 3, column 1, which is where
    // the two 5s start.
    ASSERT_TRUE(RleRow(&d, 3, row));
    EXPECT_EQ(std::vector<BYTE>(row, row + 4), (std::vector<BYTE>{0, 5, 5, 0}));
    EXPECT_FALSE(RleRow(&d, 4, row));
}

}  // namespace
