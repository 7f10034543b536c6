// The module's ternary engine on plain 1-bit buffers: all 256 codes against a python reference,
// partial bytes, halftone and hatch brushes, patterns of any size, cutting at every side.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "kmtest.h"

namespace {

using kmtest::Page;
using kmtest::DefaultHalftone;

ROPBRUSH Solid(ULONG color) {
    ROPBRUSH b{};
    b.iKind = ROPBRUSH_SOLID;
    b.Color = color;
    return b;
}

// An 8 x 8 pattern as a realized brush stores it: 16 rows of 2 bytes, the pattern tiled 2 x 2.
std::vector<BYTE> Tiled8x8(const BYTE (&rows)[8]) {
    std::vector<BYTE> v(32);
    // The row byte goes in twice, repeating the 8 pixels across, and `r % 8` repeats the rows
    // downwards: stored rows 1 and 9 both come from `rows[1]`.
    for (int r = 0; r < 16; ++r) v[2 * r] = v[2 * r + 1] = rows[r % 8];
    return v;
}

TEST(Ternary, All256CodesMatchThePythonReference) {
    // The rectangle ends at x = 83, y = 22 on the page and at 75, 21 in the source, so nothing is
    // cut. Both side edges fall inside a byte, which brings in partial bytes.
    const LONG W = 90, H = 24, X = 13, Y = 3, CX = 70, CY = 19, SX = 5, SY = 2;
    std::mt19937 rng(8);
    Page page(W, H);
    for (auto& b : page.bits) b = static_cast<BYTE>(rng());
    // A source row has 2 bytes more than its 80 pixels need, so stepping by width instead of
    // stride would go wrong.
    LONG sw = 80, sh = 24, sst = 12;
    std::vector<BYTE> src(sst * sh);
    for (auto& b : src) b = static_cast<BYTE>(rng());
    BYTE pat[8];
    for (auto& b : pat) b = static_cast<BYTE>(rng());
    auto stored = Tiled8x8(pat);
    HALFTONESTATE ht = DefaultHalftone();
    ROPSOURCE s{src.data(), sw, sh, sst, 0x000000, 0xFFFFFF, FALSE};
    ROPBRUSH br{};
    br.iKind = ROPBRUSH_PATTERN;
    br.Color0 = 0x000000;
    br.Color1 = 0xFFFFFF;
    br.pBits = stored.data();
    br.cx = br.cy = 8;
    br.cjRow = 2;
    std::vector<BYTE> out;
    for (int code = 0; code < 256; ++code) {
        Page p = page;
        // Points the surface at this copy's own bits, so `page` stays untouched as the start for
        // the next code. Many codes read the destination.
        p.d.pBits = p.bits.data();
        ASSERT_TRUE(TernaryBlt(&ht, 300, &p.d, X, Y, CX, CY, &s, SX, SY, static_cast<BYTE>(code), &br));
        out.insert(out.end(), p.bits.begin(), p.bits.end());
    }
    auto dir = engtest::Scratch();
    engtest::WriteFile(dir / "page.bin", page.bits);
    engtest::WriteFile(dir / "src.bin", src);
    engtest::WriteFile(dir / "pat.bin", std::vector<BYTE>(pat, pat + 8));
    engtest::WriteFile(dir / "out.bin", out);
    std::string args = dir.string();
    for (LONG v : {W, H, page.stride, sst, X, Y, CX, CY, SX, SY}) args += " " + std::to_string(v);
    EXPECT_EQ(kmtest::Oracle("rop3_oracle.py", args), 0);
}

TEST(Ternary, PlainCodesAndPartialBytes) {
    HALFTONESTATE ht = DefaultHalftone();
    struct Case {
        BYTE code;
        BYTE fill;
        LONG x, w;
        int inside;  // expected pixel inside, -1 for "as before"
    } cases[] = {
        {0x00, 0xFF, 13, 2, 0}, {0xFF, 0x00, 13, 2, 1}, {0xAA, 0x5A, 0, 64, -1},
        {0x00, 0xFF, 0, 1, 0},  {0x00, 0xFF, 7, 2, 0},  {0x55, 0xFF, 3, 40, 0},
    };
    for (const Case& c : cases) {
        Page p(64, 4, c.fill);
        Page before = p;
        // These four codes depend on neither source nor pattern, which is why both pointers may be
        // null here.
        ASSERT_TRUE(TernaryBlt(&ht, 600, &p.d, c.x, 1, c.w, 2, nullptr, 0, 0, c.code, nullptr));
        for (LONG y = 0; y < 4; ++y)
            for (LONG x = 0; x < 64; ++x) {
                // Rows 0 and 3 and the pixels beside the span must keep the fill. With x = 7 and w
                // = 2 the span crosses a byte boundary.
                bool in = y >= 1 && y < 3 && x >= c.x && x < c.x + c.w;
                int want = in && c.inside >= 0 ? c.inside : before.Pixel(x, y);
                ASSERT_EQ(p.Pixel(x, y), want) << "code " << int(c.code) << " at " << x << "," << y;
            }
    }
}

TEST(Ternary, SolidGrayInvertsWhereItsHalftoneIsWhite) {
    HALFTONESTATE ht = DefaultHalftone();
    ULONG gray = 0x808080;
    Page fill(48, 32), inv(48, 32, 0x00);
    ROPBRUSH b = Solid(gray);
    // 0xF0 copies the pattern alone, so this page records the halftone of the gray as the
    // reference for the two XOR pages.
    ASSERT_TRUE(TernaryBlt(&ht, 600, &fill.d, 0, 0, 48, 32, nullptr, 0, 0, 0xF0, &b));
    ASSERT_TRUE(TernaryBlt(&ht, 600, &inv.d, 0, 0, 48, 32, nullptr, 0, 0, 0x5A, &b));
    Page onWhite(48, 32);
    ASSERT_TRUE(TernaryBlt(&ht, 600, &onWhite.d, 0, 0, 48, 32, nullptr, 0, 0, 0x5A, &b));
    LONG blacks = 0;
    for (LONG y = 0; y < 32; ++y)
        for (LONG x = 0; x < 48; ++x) {
            ASSERT_EQ(inv.Pixel(x, y), fill.Pixel(x, y));         // pattern XOR black
            ASSERT_EQ(onWhite.Pixel(x, y), !fill.Pixel(x, y));   // pattern XOR white
            blacks += !fill.Pixel(x, y);
        }
    // Both bounds matter: an entirely white or black fill would pass the loop above without
    // showing any halftoning.
    EXPECT_GT(blacks, 0);
    EXPECT_LT(blacks, 48 * 32);
}

TEST(Ternary, SourceColoursTakeTheirHalftones) {
    HALFTONESTATE ht = DefaultHalftone();
    // A red source pixel: gray cell (765 + 5) / 10 / 2 = 38, level 76.
    std::vector<BYTE> zeros(4 * 32, 0x00);
    ROPSOURCE s{zeros.data(), 32, 32, 4, 0x0000FF, 0xFFFFFF, FALSE};
    Page viaSource(32, 32), viaBrush(32, 32);
    ASSERT_TRUE(TernaryBlt(&ht, 600, &viaSource.d, 0, 0, 32, 32, &s, 0, 0, 0xCC, nullptr));
    // Cell 38 times 2 is level 76, or 0x4C in each channel, so the gray brush has to give the same
    // dots as the red source.
    ROPBRUSH level76 = Solid(0x4C4C4C);  // gray 76
    ASSERT_TRUE(TernaryBlt(&ht, 600, &viaBrush.d, 0, 0, 32, 32, nullptr, 0, 0, 0xF0, &level76));
    EXPECT_EQ(viaSource.bits, viaBrush.bits);
    EXPECT_EQ(HalftoneCellOfColor(0x0000FF), 38u);
    LONG blacks = viaSource.Blacks(0, 0, 16, 16);
    LONG want = 0;
    // A pixel turns black where its threshold exceeds the level: 76 stays white, 77 goes black.
    // The 16 x 16 square is expected to hold one full set of thresholds.
    for (BYTE t : ht.Threshold) want += 76 < t;
    EXPECT_EQ(blacks, want);
}

TEST(Ternary, HorizontalHatchAt600DpiIsAThreeRowLineEvery48Rows) {
    HALFTONESTATE ht = DefaultHalftone();
    ROPBRUSH b{};
    b.iKind = ROPBRUSH_HATCH;
    b.iHatch = 0;
    b.Color0 = 0xFFFFFF;  // background
    b.Color1 = 0x000000;  // hatch colour
    Page p(64, 144);
    ASSERT_TRUE(TernaryBlt(&ht, 600, &p.d, 0, 0, 64, 144, nullptr, 0, 0, 0xF0, &b));
    for (LONG y = 0; y < 144; ++y) {
        // The 16-row hatch pattern is tripled to 48 rows, so its last row becomes rows 45 to 47,
        // then 93 to 95 and 141 to 143.
        bool line = y % 48 >= 45;
        EXPECT_EQ(p.Blacks(0, y, 64, 1), line ? 64 : 0) << "row " << y;
    }
    // Vertical hatch: one pattern column (the last of 16) three pixels wide at 600 dpi.
    b.iHatch = 1;
    Page v(96, 4);
    ASSERT_TRUE(TernaryBlt(&ht, 600, &v.d, 0, 0, 96, 4, nullptr, 0, 0, 0xF0, &b));
    for (LONG x = 0; x < 96; ++x) EXPECT_EQ(v.Pixel(x, 0), x % 48 >= 45 ? 0 : 1) << x;
}

TEST(Ternary, PatternsOfAnySizeTileFromThePageOrigin) {
    HALFTONESTATE ht = DefaultHalftone();
    std::mt19937 rng(3);
    for (LONG w : {1, 3, 5, 8, 13, 16, 31, 40}) {
        for (LONG h : {1, 2, 7, 16}) {
            if (w == 8 && h == 8) continue;  // the magnified case, below
            // Adds 0 to 2 spare bytes by width: 5 pixels give 1 + 2 = 3 bytes, 3 pixels give 1 +
            // 0. The engine has to step by `cjRow`, not by a size worked out from `cx`.
            LONG rowBytes = (w + 7) / 8 + (w % 3);  // a row may be longer than its pixels
            std::vector<BYTE> bits(rowBytes * h);
            for (auto& b : bits) b = static_cast<BYTE>(rng());
            ROPBRUSH b{};
            b.iKind = ROPBRUSH_PATTERN;
            b.Color0 = 0;
            b.Color1 = 0xFFFFFF;
            b.pBits = bits.data();
            b.cx = w;
            b.cy = h;
            b.cjRow = rowBytes;
            Page p(100, 20, 0x00);
            ASSERT_TRUE(TernaryBlt(&ht, 600, &p.d, 3, 2, 90, 17, nullptr, 0, 0, 0xF0, &b));
            for (LONG y = 2; y < 19; ++y)
                for (LONG x = 3; x < 93; ++x) {
                    // Indexes with page coordinates, not offsets from the rectangle's corner at
                    // (3, 2). For w = 13 and x = 25 the pattern column is 12, found in byte 1
                    // after a shift of 3.
                    int want = (bits[(y % h) * rowBytes + (x % w) / 8] >> (7 - (x % w) % 8)) & 1;
                    ASSERT_EQ(p.Pixel(x, y), want) << w << "x" << h << " at " << x << "," << y;
                }
        }
    }
}

TEST(Ternary, EightByEightPatternsMagnifyAndTheCheckerboardStays) {
    HALFTONESTATE ht = DefaultHalftone();
    const BYTE diag[8] = {0x7F, 0xBF, 0xDF, 0xEF, 0xF7, 0xFB, 0xFD, 0xFE};
    const BYTE check[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
    for (auto* rows : {&diag, &check}) {
        auto stored = Tiled8x8(*rows);
        ROPBRUSH b{};
        b.iKind = ROPBRUSH_PATTERN;
        b.Color0 = 0;
        b.Color1 = 0xFFFFFF;
        b.pBits = stored.data();
        b.cx = b.cy = 8;
        b.cjRow = 2;
        for (LONG dpi : {300, 600}) {
            Page p(96, 48);
            ASSERT_TRUE(TernaryBlt(&ht, dpi, &p.d, 0, 0, 96, 48, nullptr, 0, 0, 0xF0, &b));
            // Integer division gives 1 at 300 dpi and 3 at 600. The checkerboard is recognised by
            // its array's address and expected at one pixel per cell at both resolutions.
            LONG a = (rows == &check && dpi == 600) ? 1 : dpi / 200;
            for (LONG y = 0; y < 48; ++y)
                for (LONG x = 0; x < 96; ++x) {
                    LONG px = (x / a) % 8, py = (y / a) % 8;
                    ASSERT_EQ(p.Pixel(x, y), ((*rows)[py] >> (7 - px)) & 1) << dpi << " at " << x << "," << y;
                }
        }
    }
}

TEST(Ternary, RectanglesAreCutToThePageAndTheSource) {
    HALFTONESTATE ht = DefaultHalftone();
    // The 12 spare bits after column 20 are black as well, so a copy that ran past the source
    // width would show up on the page.
    std::vector<BYTE> src(4 * 8, 0x00);  // 20 x 8 black source
    ROPSOURCE s{src.data(), 20, 8, 4, 0, 0xFFFFFF, FALSE};
    struct Case {
        LONG x, y, w, h, sx, sy;
        RECTL black;  // what turns black
    } cases[] = {
        {-5, -3, 20, 10, 0, 0, {0, 0, 15, 5}},       // left and top beyond the page: source moves too
        {50, 10, 40, 40, 0, 0, {50, 10, 64, 16}},    // right and bottom beyond the page
        {10, 2, 30, 30, 0, 0, {10, 2, 30, 10}},      // beyond the source's right and bottom
        {10, 2, 10, 4, -4, -2, {14, 4, 20, 6}},      // negative source point
        {10, 2, 10, 4, 25, 0, {0, 0, 0, 0}},         // source point past the source
        {70, 2, 10, 4, 0, 0, {0, 0, 0, 0}},          // wholly right of the page
    };
    for (const Case& c : cases) {
        Page p(64, 16);
        // Cutting is no error: the call must return true even when nothing is left to draw. In the
        // first case 5 columns and 3 rows fall off the page, so the source starts at (5, 3) and 15
        // x 5 pixels remain.
        ASSERT_TRUE(TernaryBlt(&ht, 600, &p.d, c.x, c.y, c.w, c.h, &s, c.sx, c.sy, 0xCC, nullptr));
        for (LONG y = 0; y < 16; ++y)
            for (LONG x = 0; x < 64; ++x) {
                // Right and bottom are exclusive, so the all-zero rectangle of the last two cases
                // contains no pixel and the page must stay white.
                bool in = x >= c.black.left && x < c.black.right && y >= c.black.top && y < c.black.bottom;
                ASSERT_EQ(p.Pixel(x, y), in ? 0 : 1) << c.x << "," << c.y << " at " << x << "," << y;
            }
    }
}

}  // namespace
