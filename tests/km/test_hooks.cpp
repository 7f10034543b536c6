// The drawing hooks on a page surface: all 256 ternary codes through DrvBitBlt with a 1-bit
// source and a realized pattern brush (python reference), DrvPaint's mixes and clips, brushes
// realized from 1-, 4- and 24-bit patterns, DrvStretchBlt of colour and run-length sources,
// strokes and fills against python geometry, glyph runs against FreeType's own bitmaps.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>

#include "draw.h"
#include "fake_draw.h"
#include "kmtest.h"

extern "C" {
BOOL APIENTRY DrvBitBlt(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, POINTL*, BRUSHOBJ*, POINTL*,
                        ROP4);
BOOL APIENTRY DrvPaint(SURFOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX);
BOOL APIENTRY DrvRealizeBrush(BRUSHOBJ*, SURFOBJ*, SURFOBJ*, SURFOBJ*, XLATEOBJ*, ULONG);
BOOL APIENTRY DrvStretchBlt(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*, POINTL*, RECTL*,
                            RECTL*, POINTL*, ULONG);
BOOL APIENTRY DrvStrokePath(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, POINTL*, LINEATTRS*, MIX);
BOOL APIENTRY DrvTextOut(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*, POINTL*, MIX);
ULONG APIENTRY DrvDitherColor(DHPDEV, ULONG, ULONG, ULONG*);
}

namespace {

namespace eng = plat::eng;

// A brush whose pattern the hooks realize when they first ask for it.
struct PatternBrush {
    eng::Brush b;
    engtest::Bitmap pattern;
    ULONG table[256] = {};
    XLATEOBJ xlo{};
    // The realize callback holds this object's address and xlo points into its own table, so the
    // object must stay where it was built. A copy would still refer to the first one. At most 256
    // colours fit the table.
    PatternBrush(SURFOBJ* target, ULONG format, LONG w, LONG h, std::vector<ULONG> colors, ULONG hatch = HS_DDI_MAX)
        : pattern(format, w, h) {
        // This value marks a brush without a solid colour, so a hook has to realize the pattern
        // before it can paint.
        b.bo.iSolidColor = 0xFFFFFFFF;
        for (size_t i = 0; i < colors.size(); ++i) table[i] = colors[i];
        xlo.flXlate = XO_TABLE;
        xlo.cEntries = static_cast<ULONG>(colors.size());
        xlo.pulXlate = table;
        b.realize = [this, target, hatch](eng::Brush& br) {
            return DrvRealizeBrush(&br.bo, target, pattern.so, nullptr, colors_ok() ? &xlo : nullptr, hatch) != FALSE;
        };
    }
    // Asked at realization, not in the constructor. With no colours DrvRealizeBrush gets a null
    // translation, as the 24-bit pattern needs.
    bool colors_ok() const { return xlo.cEntries != 0; }
    BRUSHOBJ* bo() { return &b.bo; }
};

// The result keeps the caller's table pointer, so the table must outlive it.
XLATEOBJ TwoColours(ULONG* table, ULONG c0, ULONG c1) {
    table[0] = c0;
    table[1] = c1;
    XLATEOBJ x{};
    x.flXlate = XO_TABLE;
    x.cEntries = 2;
    x.pulXlate = table;
    return x;
}

TEST(Hooks, All256CodesThroughDrvBitBlt) {
    // The target covers x 13 to 82 and y 3 to 21, so it starts inside byte 1 and ends inside byte
    // 10 of a row: both edge bytes are shared with pixels that must survive. The source area ends
    // at 75 x 21, within its 80 x 24 bitmap.
    const LONG W = 90, H = 24, X = 13, Y = 3, CX = 70, CY = 19, SX = 5, SY = 2;
    // A fixed seed gives the same page, source and pattern on every run.
    std::mt19937 rng(81);
    FakePdev dev(W, H, 300);
    for (auto& b : dev.page) b = static_cast<BYTE>(rng());
    std::vector<BYTE> before = dev.page;
    engtest::Bitmap src(BMF_1BPP, 80, 24);
    src.Fill(rng);
    BYTE pat[8];
    for (auto& b : pat) b = static_cast<BYTE>(rng());
    pat[0] = 0x3C;  // not a checkerboard
    PatternBrush brush(&dev.so, BMF_1BPP, 8, 8, {0x000000, 0xFFFFFF});
    // The pattern can still be filled after the brush is built, because realization waits for the
    // first DrvBitBlt.
    for (int y = 0; y < 8; ++y) brush.pattern.Row(y)[0] = pat[y];
    ULONG t[2];
    // Index 0 becomes black and 1 white, the page's own meaning of its bits, so source bits enter
    // the ternary code unchanged.
    XLATEOBJ xlo = TwoColours(t, 0x000000, 0xFFFFFF);
    std::vector<BYTE> out;
    for (int code = 0; code < 256; ++code) {
        // Every code starts from the same page; otherwise the result of one code would be the
        // destination operand of the next.
        dev.page = before;
        RECTL r{X, Y, X + CX, Y + CY};
        POINTL s{SX, SY}, org{0, 0};
        // Both bytes of the ROP4 carry the same code, for example 0xCC becomes 0xCCCC, so
        // foreground and background agree and no mask is needed.
        ASSERT_TRUE(DrvBitBlt(&dev.so, src.so, nullptr, nullptr, &xlo, &r, &s, nullptr, brush.bo(), &org,
                              static_cast<ROP4>(code | (code << 8))));
        // The whole page is kept, not just the target, with the results in code order: code c
        // starts at c times the page size.
        out.insert(out.end(), dev.page.begin(), dev.page.end());
    }
    auto dir = engtest::Scratch();
    engtest::WriteFile(dir / "page.bin", before);
    std::vector<BYTE> srcBits;
    // Rows are written from 0 to 23 with their padding, so row y lies at y * stride in the file,
    // using the source stride passed below.
    for (LONG y = 0; y < 24; ++y) srcBits.insert(srcBits.end(), src.Row(y), src.Row(y) + src.Stride());
    engtest::WriteFile(dir / "src.bin", srcBits);
    engtest::WriteFile(dir / "pat.bin", std::vector<BYTE>(pat, pat + 8));
    engtest::WriteFile(dir / "out.bin", out);
    std::string args = dir.string();
    // The script gets plain numbers without names, so their order here is part of the agreement
    // with it.
    for (LONG v : {W, H, dev.stride, src.Stride(), X, Y, CX, CY, SX, SY}) args += " " + std::to_string(v);
    EXPECT_EQ(kmtest::Oracle("rop3_oracle.py", args), 0);
    EXPECT_TRUE(dev.drawn);
}

TEST(Hooks, PaintMixesAndClips) {
    FakePdev dev(64, 32, 600);
    eng::Clip clip;
    clip.co.iDComplexity = DC_COMPLEX;
    clip.co.iFComplexity = FC_COMPLEX;
    clip.rects = {{2, 1, 10, 5}, {20, 3, 63, 4}, {5, 20, 6, 31}};
    // Adds 70 one-pixel rectangles in column 40, rows 8 to 17, each row seven times. The clip then
    // has 73 rectangles, many of them duplicates, which must not change the outcome.
    for (size_t i = 0; i < 70; ++i) clip.rects.push_back({40, static_cast<LONG>(8 + i % 10), 41, static_cast<LONG>(9 + i % 10)});
    // The bounds enclose all the rectangles above: 63 comes from the second one and 31 from the
    // third.
    clip.co.rclBounds = {2, 1, 63, 31};
    eng::Brush gray;
    gray.bo.iSolidColor = 0x808080;
    POINTL org{0, 0};
    // The low byte is the foreground mix and the high byte the background mix. Both are set alike,
    // so the brush needs no mask. After R2_NOP the page must still be the white it was created
    // with.
    ASSERT_TRUE(DrvPaint(&dev.so, &clip.co, &gray.bo, &org, R2_NOP | (R2_NOP << 8)));
    for (BYTE b : dev.page) ASSERT_EQ(b, 0xFF);
    // R2_BLACK ignores the brush's gray, so every pixel has one exact expected value and no
    // halftone pattern has to be worked out.
    ASSERT_TRUE(DrvPaint(&dev.so, &clip.co, &gray.bo, &org, R2_BLACK | (R2_BLACK << 8)));
    for (LONG y = 0; y < 32; ++y)
        for (LONG x = 0; x < 64; ++x) {
            // A pixel belongs to the clip if one rectangle or more holds it. Right and bottom
            // edges are excluded: {2, 1, 10, 5} covers x 2 to 9 and y 1 to 4.
            bool in = false;
            for (auto& r : clip.rects) in |= x >= r.left && x < r.right && y >= r.top && y < r.bottom;
            ASSERT_EQ(dev.Pixel(x, y), in ? 0 : 1) << x << "," << y;
        }
    EXPECT_EQ(DrvDitherColor(nullptr, DM_DEFAULT, 0x123456, nullptr), static_cast<ULONG>(DCR_HALFTONE));
    // A foreign surface fails every hook.
    SURFOBJ foreign = dev.so;
    FakePdev other(8, 8, 600);
    // The surface is a copy that differs only in its device pointer, and that device has its tag
    // cleared, so the refusal comes from the tag check.
    other.tag = 0;
    foreign.dhpdev = reinterpret_cast<DHPDEV>(&other);
    EXPECT_FALSE(DrvPaint(&foreign, nullptr, &gray.bo, &org, R2_BLACK | (R2_BLACK << 8)));
}

TEST(Hooks, BrushesFromHatchesAndPatternsOfEveryDepth) {
    FakePdev dev(96, 48, 600);
    POINTL org{0, 0};
    RECTL all{0, 0, 96, 48};
    // A hatch (style 0, horizontal) in black on white: 3-pixel lines every 48 rows at 600 dpi.
    PatternBrush hatch(&dev.so, BMF_1BPP, 8, 8, {0xFFFFFF, 0x000000}, HS_HORIZONTAL);
    // 0xF0F0 copies the brush for foreground and background, so no source, translation or source
    // point is passed.
    ASSERT_TRUE(DrvBitBlt(&dev.so, nullptr, nullptr, nullptr, nullptr, &all, nullptr, nullptr, hatch.bo(), &org, 0xF0F0));
    // The page is one 48-row period high, so the line shows once, at rows 45, 46 and 47. One
    // column is enough because the line is horizontal.
    for (LONG y = 0; y < 48; ++y) EXPECT_EQ(dev.Pixel(17, y), y >= 45 ? 0 : 1) << y;
    auto* rb = static_cast<REALIZEDBRUSH*>(hatch.b.bo.pvRbrush);
    ASSERT_NE(rb, nullptr);
    EXPECT_EQ(rb->iHatch, HS_HORIZONTAL);
    // Color1 belongs to the set bits of the pattern and Color0 to the clear ones, in the order of
    // the table given above.
    EXPECT_EQ(rb->Color1, 0x000000u);
    EXPECT_EQ(rb->Color0, 0xFFFFFFu);
    EXPECT_EQ(hatch.b.realized.size(), 88u);

    // A 24-bit pattern reduced by dot count (threshold 40): 9 set bits black, 10 white.
    dev.method = 1;
    dev.threshold = 40;
    PatternBrush dots(&dev.so, BMF_24BPP, 2, 1, {});
    BYTE* p = dots.pattern.Row(0);
    // 9 of 24 bits is 37.5 percent and 10 of 24 is 41.7 percent, so the two pixels lie just on
    // either side of the threshold.
    p[0] = 0xFF, p[1] = 0x01, p[2] = 0x00;  // 9 bits
    p[3] = 0xFF, p[4] = 0x03, p[5] = 0x00;  // 10 bits
    dots.xlo.cEntries = 0;
    // Cleared to black so that the white columns can only come from this brush and not from the
    // hatch painted before.
    std::fill(dev.page.begin(), dev.page.end(), 0x00);
    ASSERT_TRUE(DrvBitBlt(&dev.so, nullptr, nullptr, nullptr, nullptr, &all, nullptr, nullptr, dots.bo(), &org, 0xF0F0));
    // The pattern is two pixels wide, black then white, so even columns read 0 and odd columns 1.
    for (LONG x = 0; x < 96; ++x) EXPECT_EQ(dev.Pixel(x, 5), x % 2) << x;
    rb = static_cast<REALIZEDBRUSH*>(dots.b.bo.pvRbrush);
    // This is the second brush realized on this device, after the hatch.
    EXPECT_EQ(rb->iSerial, 2);

    // A 4-bit pattern is reduced by its colours' gray; a 1-bit one keeps its two colours.
    dev.method = 0;
    PatternBrush four(&dev.so, BMF_4BPP, 4, 2, {0x000000, 0xFFFFFF, 0x202020, 0xE0E0E0});
    // The high half of a byte is the left pixel: 0x01 0x23 gives indices 0, 1, 2, 3, so black,
    // white, dark and light, read back as 0, 1, 0, 1. The second row holds the same indices
    // backwards.
    four.pattern.Row(0)[0] = 0x01, four.pattern.Row(0)[1] = 0x23;
    four.pattern.Row(1)[0] = 0x32, four.pattern.Row(1)[1] = 0x10;
    ASSERT_TRUE(DrvBitBlt(&dev.so, nullptr, nullptr, nullptr, nullptr, &all, nullptr, nullptr, four.bo(), &org, 0xF0F0));
    const int want[2][4] = {{0, 1, 0, 1}, {1, 0, 1, 0}};
    // 8 x 4 pixels show the 4 x 2 pattern twice in each direction, so its repetition is checked
    // too.
    for (LONG y = 0; y < 4; ++y)
        for (LONG x = 0; x < 8; ++x) EXPECT_EQ(dev.Pixel(x, y), want[y % 2][x % 4]) << x << "," << y;

    // A brush that cannot be realized draws nothing and answers TRUE.
    eng::Brush none;
    // Says that the brush is a pattern, but no realize callback is set, so there is nothing to
    // paint with.
    none.bo.iSolidColor = 0xFFFFFFFF;
    std::vector<BYTE> before = dev.page;
    EXPECT_TRUE(DrvBitBlt(&dev.so, nullptr, nullptr, nullptr, nullptr, &all, nullptr, nullptr, &none.bo, &org, 0xF0F0));
    EXPECT_EQ(dev.page, before);
}

TEST(Hooks, StretchBltOfColourAndRunLengthSources) {
    FakePdev dev(64, 48, 600);
    // A 24-bit 100 x 100 source stretched 3 times: 3 x 3 blocks.
    std::mt19937 rng(4);
    // The source is 10 x 8 and the target 30 x 24, which gives the factor of 3 both ways.
    engtest::Bitmap src(BMF_24BPP, 10, 8);
    std::vector<int> white(80);
    for (LONG y = 0; y < 8; ++y)
        for (LONG x = 0; x < 10; ++x) {
            white[y * 10 + x] = rng() & 1;
            // Pixels are fully black or fully white, so the reduction to one bit has one possible
            // result and the test sees only the geometry.
            std::memset(src.Row(y) + 3 * x, white[y * 10 + x] ? 0xFF : 0x00, 3);
        }
    RECTL d{2, 1, 32, 25}, s{0, 0, 10, 8};
    ASSERT_TRUE(DrvStretchBlt(&dev.so, src.so, nullptr, nullptr, nullptr, nullptr, nullptr, &d, &s, nullptr, COLORONCOLOR));
    // Target coordinates are taken back to the source: pixel (8, 4) comes from column (8 - 2) / 3
    // = 2 and row (4 - 1) / 3 = 1, entry 12 of white.
    for (LONG y = 1; y < 25; ++y)
        for (LONG x = 2; x < 32; ++x) ASSERT_EQ(dev.Pixel(x, y), white[((y - 1) / 3) * 10 + (x - 2) / 3]) << x << "," << y;
    // An RLE8 source ending with the end of bitmap after half its rows: the other half stays.
    const BYTE rle[] = {4, 1, 0, 0, 4, 1, 0, 0, 0, 1};  // two bottom rows of index 1 (black), then the end
    // The pair 4, 1 is a run of four pixels of index 1, 0, 0 ends a row and 0, 1 ends the bitmap.
    // Without the top-down flag the first coded row is the bottom one. The bitmap works on the
    // array itself, so rle must live until the surface is deleted.
    HBITMAP h = EngCreateBitmap(SIZEL{4, 4}, sizeof rle, BMF_8RLE, 0, const_cast<BYTE*>(rle));
    SURFOBJ* rs = EngLockSurface(reinterpret_cast<HSURF>(h));
    ULONG t[256] = {0xFFFFFF, 0x000000};
    XLATEOBJ xlo{};
    xlo.flXlate = XO_TABLE;
    xlo.cEntries = 256;
    xlo.pulXlate = t;
    // White beforehand, so rows that the run-length data never reaches read 1.
    std::fill(dev.page.begin(), dev.page.end(), 0xFF);
    RECTL d2{40, 10, 48, 18}, s2{0, 0, 4, 4};
    ASSERT_TRUE(DrvStretchBlt(&dev.so, rs, nullptr, nullptr, &xlo, nullptr, nullptr, &d2, &s2, nullptr, COLORONCOLOR));
    // The 4 x 4 source is doubled to 8 x 8. Its two lower rows land on y 14 to 17; y 10 to 13
    // belong to the rows without data.
    for (LONG y = 10; y < 18; ++y) EXPECT_EQ(dev.Pixel(44, y), y >= 14 ? 0 : 1) << y;
    // The lock is given back before the bitmap is deleted; rs must not be used after this.
    EngUnlockSurface(rs);
    EngDeleteSurface(reinterpret_cast<HSURF>(h));
}

}  // namespace

namespace {

// Builds a one-piece path of straight lines. Path points are fixed-point with 4 fraction bits, so
// pixel 10 is stored as 160. There is one curve flag per segment, hence one fewer than the points;
// pts must not be empty, or the count would wrap around.
eng::Path Line(std::vector<POINT> pts, bool closed = false) {
    eng::Path p;
    eng::Path::Sub sub;
    for (auto& q : pts) sub.pts.push_back({q.x * 16, q.y * 16});
    sub.bezier.assign(pts.size() - 1, 0);
    sub.closed = closed;
    p.subs.push_back(sub);
    p.po.cCurves = static_cast<ULONG>(pts.size());
    return p;
}

// Hands over the page with its size and stride, then the shapes it should show, separated by
// spaces, each a name with its numbers after colons. 0 means the page agrees.
int Geometry(const FakePdev& dev, const std::string& shapes) {
    auto dir = engtest::Scratch();
    engtest::WriteFile(dir / "page.bin", dev.page);
    return kmtest::Oracle("geometry_oracle.py", dir.string() + " " + std::to_string(dev.cx) + " " +
                                                    std::to_string(dev.cy) + " " + std::to_string(dev.stride) + " " + shapes);
}

TEST(Hooks, StrokesAgainstGeometry) {
    FakePdev dev(160, 120, 600);
    dev.origin = {0, 0};
    eng::Brush black;
    black.bo.iSolidColor = 0x000000;
    POINTL org{0, 0};
    LINEATTRS thin{};
    // Without LA_GEOMETRIC the width is the integer member of the union; the geometric pen below
    // uses the floating-point member instead.
    thin.elWidth.l = 1;
    auto h = Line({{10, 7}, {90, 7}});
    ASSERT_TRUE(DrvStrokePath(&dev.so, &h.po, nullptr, nullptr, &black.bo, &org, &thin, R2_COPYPEN | (R2_COPYPEN << 8)));
    LINEATTRS wide{};
    wide.fl = LA_GEOMETRIC;
    wide.elWidth.e = 9;
    wide.iEndCap = ENDCAP_BUTT;
    wide.iJoin = JOIN_BEVEL;
    wide.eMiterLimit = 10;
    auto d = Line({{20, 30}, {140, 100}});
    ASSERT_TRUE(DrvStrokePath(&dev.so, &d.po, nullptr, nullptr, &black.bo, &org, &wide, R2_COPYPEN | (R2_COPYPEN << 8)));
    // Both strokes are on the same page, so the script must be told of both at once.
    EXPECT_EQ(Geometry(dev, "hline:10:90:7 seg:20:30:140:100:9"), 0);
    // A white pen whitens the stroked pixels only; a pen that leaves the page draws nothing.
    std::fill(dev.page.begin(), dev.page.end(), 0x00);
    eng::Brush white;
    white.bo.iSolidColor = 0xFFFFFF;
    ASSERT_TRUE(DrvStrokePath(&dev.so, &d.po, nullptr, nullptr, &white.bo, &org, &wide, R2_COPYPEN | (R2_COPYPEN << 8)));
    // Inverting turns the white stroke on black into a black stroke on white, the form that the
    // script already checks.
    for (auto& b : dev.page) b = static_cast<BYTE>(~b);
    EXPECT_EQ(Geometry(dev, "seg:20:30:140:100:9"), 0);
    std::vector<BYTE> before = dev.page;
    ASSERT_TRUE(DrvStrokePath(&dev.so, &d.po, nullptr, nullptr, &black.bo, &org, &wide, R2_NOP | (R2_NOP << 8)));
    EXPECT_EQ(dev.page, before);
}

TEST(Hooks, StrokesLandInThePagesPlace) {
    FakePdev dev(160, 120, 600);
    // The origin is added to the path's points: (0, 10) lands at (40, 40) and (60, 10) at (100,
    // 40), the segment named in the check below.
    dev.origin = {40, 30};
    eng::Brush black;
    black.bo.iSolidColor = 0x000000;
    POINTL org{0, 0};
    LINEATTRS wide{};
    wide.fl = LA_GEOMETRIC;
    wide.elWidth.e = 6;
    wide.iEndCap = ENDCAP_BUTT;
    wide.eMiterLimit = 10;
    auto d = Line({{0, 10}, {60, 10}});
    ASSERT_TRUE(DrvStrokePath(&dev.so, &d.po, nullptr, nullptr, &black.bo, &org, &wide, R2_COPYPEN | (R2_COPYPEN << 8)));
    EXPECT_EQ(Geometry(dev, "seg:40:40:100:40:6"), 0);
}

TEST(Hooks, FillsThroughPaintSpansAgainstGeometry) {
    FakePdev dev(120, 100, 600);
    auto tri = Line({{10, 10}, {110, 30}, {40, 95}}, true);
    eng::Clip spans;
    // The triangle is cut into rectangles that become the clip. DrvPaint never sees the path, only
    // this clip and the brush.
    spans.rects = eng::FillSpans(tri, false, RECTL{0, 0, 120, 100});
    ASSERT_FALSE(spans.rects.empty());
    spans.co.iDComplexity = DC_COMPLEX;
    spans.co.iFComplexity = FC_COMPLEX;
    spans.co.rclBounds = {0, 0, 120, 100};
    eng::Brush black;
    black.bo.iSolidColor = 0;
    POINTL org{0, 0};
    ASSERT_TRUE(DrvPaint(&dev.so, &spans.co, &black.bo, &org, R2_COPYPEN | (R2_COPYPEN << 8)));
    EXPECT_EQ(Geometry(dev, "tri:10:10:110:30:40:95"), 0);
}

TEST(Hooks, GlyphRunsMatchFreeTypeAndLeaveTheBackground) {
    FakePdev dev(416, 64, 600);
    LOGFONTW lf{};
    // A negative height asks for the character height without internal leading, here 32 pixels.
    lf.lfHeight = -32;
    std::u16string face = u"DejaVu Sans";
    // lf was zeroed, so the copied name is still followed by a terminating zero.
    std::copy(face.begin(), face.end(), lf.lfFaceName);
    auto font = eng::RealizeFont(lf);
    ASSERT_NE(font, nullptr);
    eng::Text t;
    std::u16string s = u"Glyphs, run: fjord WAVE";
    eng::MakeText(t, font.get(), s.data(), static_cast<int>(s.size()), 6, 4, nullptr);
    LONG ascent, descent;
    // MakeText is given the top of the text line, while FreeTypePage is given the baseline. The
    // ascent joins the two: top 4 plus ascent.
    eng::FontExtent(font.get(), ascent, descent);
    eng::Brush fore;
    fore.bo.iSolidColor = 0x000000;
    POINTL org{0, 0};
    ASSERT_TRUE(DrvTextOut(&dev.so, &t.so, &font->fo, nullptr, nullptr, nullptr, &fore.bo, nullptr, &org,
                           R2_COPYPEN | (R2_COPYPEN << 8)));
    int glyphs = 0;
    auto want = engtest::FreeTypePage("Glyphs, run: fjord WAVE", 6, 4 + ascent, dev.cx, dev.cy, dev.stride, glyphs);
    ASSERT_FALSE(want.empty());
    LONG inked = 0;
    for (LONG y = 0; y < dev.cy; ++y)
        for (LONG x = 0; x < dev.cx; ++x) {
            // The leftmost pixel is the highest bit: x = 10 is byte 1, shifted right by 5. A set
            // bit is white, so ink is 0.
            int w = (want[y * dev.stride + x / 8] >> (7 - x % 8)) & 1;
            ASSERT_EQ(dev.Pixel(x, y), w) << x << "," << y;
            inked += !w;
        }
    // Two blank pages would also match pixel for pixel; this proves that text was really compared.
    EXPECT_GT(inked, 300);
    // Over a gray fill the glyphs' boxes keep the fill: only ink changes the page.
    RECTL all{0, 0, dev.cx, dev.cy};
    eng::Brush gray;
    gray.bo.iSolidColor = 0x808080;
    // The gray becomes a mix of black and white dots, so a glyph box that wiped its background
    // would show.
    ASSERT_TRUE(DrvBitBlt(&dev.so, nullptr, nullptr, nullptr, nullptr, &all, nullptr, nullptr, &gray.bo, &org, 0xF0F0));
    std::vector<BYTE> filled = dev.page;
    ASSERT_TRUE(DrvTextOut(&dev.so, &t.so, &font->fo, nullptr, nullptr, nullptr, &fore.bo, nullptr, &org,
                           R2_COPYPEN | (R2_COPYPEN << 8)));
    for (LONG y = 0; y < dev.cy; ++y)
        for (LONG x = 0; x < dev.cx; ++x) {
            bool ink = !((want[y * dev.stride + x / 8] >> (7 - x % 8)) & 1);
            int was = (filled[y * dev.stride + x / 8] >> (7 - x % 8)) & 1;
            ASSERT_EQ(dev.Pixel(x, y), ink ? 0 : was) << x << "," << y;
        }
    // A fixed pitch: glyph n at the first position plus 50 n in x.
    std::fill(dev.page.begin(), dev.page.end(), 0xFF);
    eng::Text fixed;
    std::u16string ii = u"III";
    eng::MakeText(fixed, font.get(), ii.data(), 3, 10, 4, nullptr);
    fixed.so.ulCharInc = 50;
    fixed.so.flAccel = SO_HORIZONTAL;
    ASSERT_TRUE(DrvTextOut(&dev.so, &fixed.so, &font->fo, nullptr, nullptr, nullptr, &fore.bo, nullptr, &org,
                           R2_COPYPEN | (R2_COPYPEN << 8)));
    // The glyphs start at x 10, 60 and 110. Each window ends where the next glyph starts, so equal
    // counts mean that the same shape was drawn at each step of 50.
    LONG first = dev.Blacks(0, 0, 60, dev.cy), second = dev.Blacks(60, 0, 50, dev.cy), third = dev.Blacks(110, 0, 50, dev.cy);
    // Without this, three empty windows would pass as equal.
    EXPECT_GT(first, 0);
    EXPECT_EQ(first, second);
    EXPECT_EQ(second, third);
    // An opaque rectangle with a TrueType (not raster) font is painted, and the call fails.
    font->fo.flFontType = FO_TYPE_TRUETYPE;
    RECTL opaque{300, 10, 340, 30};
    eng::Brush back;
    back.bo.iSolidColor = 0x000000;
    EXPECT_FALSE(DrvTextOut(&dev.so, &t.so, &font->fo, nullptr, nullptr, &opaque, &fore.bo, &back.bo, &org,
                            R2_COPYPEN | (R2_COPYPEN << 8)));
    // Text and background brushes are both black, so the count is 800 whether or not glyphs fall
    // inside the rectangle.
    EXPECT_EQ(dev.Blacks(300, 10, 40, 20), 40 * 20);
}

}  // namespace

namespace {

extern "C" BOOL APIENTRY DrvCopyBits(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*);

TEST(Hooks, CopyBitsPlainAndTransparent) {
    FakePdev dev(32, 8, 600);
    // A 24-bit source: black on the left half, white on the right.
    engtest::Bitmap src(BMF_24BPP, 16, 4);
    for (LONG y = 0; y < 4; ++y)
        for (LONG x = 0; x < 16; ++x) std::memset(src.Row(y) + 3 * x, x < 8 ? 0x00 : 0xFF, 3);
    XLATEOBJ ident{};
    ident.flXlate = XO_TRIVIAL;
    RECTL r{8, 2, 24, 6};
    POINTL s{0, 0};
    // On a black page only the copied white half can show: source columns 8 to 15 land on x 16 to
    // 23.
    std::fill(dev.page.begin(), dev.page.end(), 0x00);
    ASSERT_TRUE(DrvCopyBits(&dev.so, src.so, nullptr, &ident, &r, &s));
    for (LONG x = 0; x < 32; ++x) EXPECT_EQ(dev.Pixel(x, 3), x >= 16 && x < 24 ? 1 : 0) << x;
    // Graphic enhanced mode, transparent: white source pixels leave the page as it was.
    dev.enhanced = dev.transparent = TRUE;
    // The enhanced mode wants a device surface as target; the end of this test shows the refusal
    // of a bitmap.
    dev.so.iType = STYPE_DEVICE;
    // Even rows get 0x0F and odd rows 0xF0, so both halves of the source lie over black and white
    // pixels alike.
    for (size_t i = 0; i < dev.page.size(); ++i) dev.page[i] = (i / dev.stride) % 2 ? 0xF0 : 0x0F;
    std::vector<BYTE> before = dev.page;
    ASSERT_TRUE(DrvCopyBits(&dev.so, src.so, nullptr, &ident, &r, &s));
    for (LONG y = 0; y < 8; ++y)
        for (LONG x = 0; x < 32; ++x) {
            int was = (before[y * dev.stride + x / 8] >> (7 - x % 8)) & 1;
            bool blackSource = x >= 8 && x < 16 && y >= 2 && y < 6;
            EXPECT_EQ(dev.Pixel(x, y), blackSource ? 0 : was) << x << "," << y;
        }
    // In that mode a source that is the device surface erases the rectangle to white, and a
    // target that is not the device surface is refused.
    SURFOBJ device = dev.so;
    ASSERT_TRUE(DrvCopyBits(&dev.so, &device, nullptr, &ident, &r, &s));
    EXPECT_EQ(dev.Blacks(8, 2, 16, 4), 0);
    dev.so.iType = STYPE_BITMAP;
    // Cleared first, so that an error left by an earlier call cannot satisfy the check.
    SetLastError(0);
    EXPECT_FALSE(DrvCopyBits(&dev.so, src.so, nullptr, &ident, &r, &s));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace

namespace {

TEST(Hooks, StretchOfThePaintProgramFollowsItsZoom) {
    engtest::Bitmap src(BMF_24BPP, 20, 10);
    for (LONG y = 0; y < 10; ++y) std::memset(src.Row(y), y < 5 ? 0xFF : 0x00, 60);  // white above black
    XLATEOBJ ident{};
    ident.flXlate = XO_TRIVIAL;
    // The field black is the only area expected to be black. The white upper half of the source
    // looks like the empty page, so place and size are judged by the lower half.
    struct Case {
        LONG zoom;
        BOOL fit;
        RECTL black;
    } cases[] = {
        {0, TRUE, {10, 20, 50, 30}},     // not the Paint program: as given
        {500, TRUE, {5, 10, 25, 15}},    // half size, fitted
        {2000, FALSE, {10, 10, 50, 30}}, // enlarged, not fitted: the source's lower half fills the place
    };
    for (const Case& c : cases) {
        // A new device for each case gives a white page, so nothing of the case before can remain.
        FakePdev dev(64, 40, 600);
        dev.paintZoom = c.zoom;
        dev.fit = c.fit;
        // The target is twice the source size. As given, the black rows 5 to 9 land on y 20 to 29.
        // At zoom 500 position and size are both halved, so y 20 becomes 10 and x 50 becomes 25.
        RECTL d{10, 10, 50, 30}, s{0, 0, 20, 10};
        ASSERT_TRUE(DrvStretchBlt(&dev.so, src.so, nullptr, nullptr, &ident, nullptr, nullptr, &d, &s, nullptr, COLORONCOLOR));
        for (LONG y = 0; y < 40; ++y)
            for (LONG x = 0; x < 64; ++x) {
                bool in = x >= c.black.left && x < c.black.right && y >= c.black.top && y < c.black.bottom;
                ASSERT_EQ(dev.Pixel(x, y), in ? 0 : 1) << c.zoom << " at " << x << "," << y;
            }
    }
}

}  // namespace
