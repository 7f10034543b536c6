// Memory DCs over device-dependent bitmaps and DIB sections: selection, the stock bitmap, device
// capabilities, pixels through GDI and through the bits, DIB transfers, drawing calls, clipping,
// origins, saved states and window DCs over a bitmap.
#include <gtest/gtest.h>

#include <array>
#include <random>

#include "gdi/gdi.h"
#include "gditest.h"
#include "plat/test_gdi.h"

using gditest::Bgr;
using gditest::MemDc;

namespace {

BITMAP ObjectOf(HGDIOBJ h) {
    BITMAP b{};
    GetObjectW(h, sizeof b, &b);
    return b;
}

TEST(MemDc, StartsWithTheStockMonochromePixelAndSelectsOneBitmapAtATime) {
    HDC a = CreateCompatibleDC(nullptr), b = CreateCompatibleDC(nullptr);
    ASSERT_TRUE(a && b);
    HGDIOBJ stock = GetCurrentObject(a, OBJ_BITMAP);
    BITMAP s = ObjectOf(stock);
    EXPECT_EQ(s.bmWidth, 1);
    EXPECT_EQ(s.bmHeight, 1);
    EXPECT_EQ(s.bmBitsPixel, 1);
    EXPECT_EQ(GetCurrentObject(b, OBJ_BITMAP), stock);  // every new DC holds the same one
    EXPECT_EQ(GetDeviceCaps(a, BITSPIXEL), 1);
    EXPECT_EQ(GetObjectType(a), static_cast<DWORD>(OBJ_MEMDC));

    HBITMAP bm = CreateBitmap(10, 4, 1, 32, nullptr);
    EXPECT_EQ(SelectObject(a, bm), stock);
    EXPECT_EQ(GetCurrentObject(a, OBJ_BITMAP), bm);
    EXPECT_EQ(GetDeviceCaps(a, BITSPIXEL), 32);
    EXPECT_EQ(GetDeviceCaps(a, LOGPIXELSX), 96);
    EXPECT_EQ(GetDeviceCaps(a, LOGPIXELSY), 96);
    EXPECT_GT(GetDeviceCaps(a, HORZRES), 0);
    EXPECT_EQ(GetDeviceCaps(a, TECHNOLOGY), DT_RASDISPLAY);
    // Already in a: b cannot take it, until a lets it go.
    EXPECT_EQ(SelectObject(b, bm), nullptr);
    EXPECT_EQ(SelectObject(a, bm), bm);  // again into the same DC is fine
    EXPECT_EQ(SelectObject(a, stock), bm);
    EXPECT_EQ(SelectObject(b, bm), stock);
    EXPECT_FALSE(DeleteObject(bm));  // not while a DC holds it
    EXPECT_TRUE(DeleteDC(b));
    EXPECT_EQ(SelectObject(a, bm), stock);  // deleting b freed it
    EXPECT_TRUE(DeleteDC(a));
    EXPECT_FALSE(DeleteDC(a));
    EXPECT_TRUE(DeleteObject(bm));
}

TEST(MemDc, CompatibleBitmapsTakeTheFormatOfTheDc) {
    HDC screen = GetDC(nullptr);
    HDC mono = CreateCompatibleDC(screen);
    HBITMAP colour = CreateCompatibleBitmap(screen, 30, 20);
    HBITMAP fromMono = CreateCompatibleBitmap(mono, 30, 20);
    HBITMAP empty = CreateCompatibleBitmap(screen, 0, 5);
    EXPECT_EQ(ObjectOf(colour).bmBitsPixel, 32);
    EXPECT_EQ(ObjectOf(colour).bmWidth, 30);
    EXPECT_EQ(ObjectOf(colour).bmWidthBytes, 120);
    EXPECT_EQ(ObjectOf(fromMono).bmBitsPixel, 1);
    EXPECT_EQ(ObjectOf(fromMono).bmWidthBytes, 4);  // 16-bit multiples
    EXPECT_EQ(ObjectOf(empty).bmWidth, 1);
    EXPECT_EQ(ObjectOf(empty).bmBitsPixel, 1);
    SelectObject(mono, colour);
    HBITMAP fromColour = CreateCompatibleBitmap(mono, 8, 8);
    EXPECT_EQ(ObjectOf(fromColour).bmBitsPixel, 32);
    EXPECT_EQ(CreateCompatibleBitmap(reinterpret_cast<HDC>(0x7777), 4, 4), nullptr);
    DeleteDC(mono);
    ReleaseDC(nullptr, screen);
    for (HBITMAP b : {colour, fromMono, empty, fromColour}) DeleteObject(b);
}

// DIB sections of each depth, both row orders: GDI's drawing shows in the bits, the bits'
// changes show in GDI, and GetDIBits gives the same rows.
struct DibCase {
    WORD bpp;
    bool topDown;
};
class DibSectionTest : public ::testing::TestWithParam<DibCase> {};

TEST_P(DibSectionTest, BitsAndGdiSeeTheSamePixels) {
    const DibCase c = GetParam();
    constexpr LONG W = 21, H = 7;
    struct {
        BITMAPINFOHEADER h;
        RGBQUAD colors[256];
    } bi{};
    bi.h = {sizeof(BITMAPINFOHEADER), W, c.topDown ? -H : H, 1, c.bpp, BI_RGB, 0, 0, 0, 0, 0};
    // A palette whose entry i is (i, 255 - i, i / 2), so white and black are not in it except as
    // drawn colours' nearest entries.
    for (int i = 0; i < 256; ++i) bi.colors[i] = {static_cast<BYTE>(i / 2), static_cast<BYTE>(255 - i), static_cast<BYTE>(i), 0};
    if (c.bpp == 1) bi.colors[0] = {0, 0, 0, 0}, bi.colors[1] = {255, 255, 255, 0};
    void* bits = nullptr;
    HBITMAP bm = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_TRUE(bm && bits);
    DIBSECTION ds{};
    ASSERT_EQ(GetObjectW(bm, sizeof ds, &ds), static_cast<int>(sizeof ds));
    LONG stride = ((W * c.bpp + 31) / 32) * 4;
    EXPECT_EQ(ds.dsBm.bmBits, bits);
    EXPECT_EQ(ds.dsBm.bmWidthBytes, stride);
    EXPECT_EQ(ds.dsBmih.biHeight, c.topDown ? -H : H);
    EXPECT_EQ(ds.dsBmih.biSizeImage, static_cast<DWORD>(stride * H));
    MemDc m(bm);
    m.bm = nullptr;  // deleted below
    auto row = [&](LONG y) { return static_cast<BYTE*>(bits) + (c.topDown ? y : H - 1 - y) * stride; };
    // A colour the depth holds exactly.
    COLORREF colour = c.bpp == 1 ? RGB(255, 255, 255) : c.bpp <= 8 ? RGB(5, 250, 2) : RGB(10, 200, 30);
    std::memset(bits, 0, static_cast<size_t>(stride) * H);
    EXPECT_EQ(SetPixel(m.dc, 3, 2, colour), colour);
    // The pixel's value in its row: index 1 for 1 bpp, entry 5 for the palettes, BGR bytes.
    auto value = [&](LONG x, LONG y) -> DWORD {
        const BYTE* r = row(y);
        switch (c.bpp) {
            case 1: return (r[x / 8] >> (7 - x % 8)) & 1;
            case 4: return x % 2 ? r[x / 2] & 15 : r[x / 2] >> 4;
            case 8: return r[x];
            case 24: return r[3 * x] | r[3 * x + 1] << 8 | r[3 * x + 2] << 16;
            default: return r[4 * x] | r[4 * x + 1] << 8 | r[4 * x + 2] << 16;
        }
    };
    DWORD expect = c.bpp == 1 ? 1 : c.bpp <= 8 ? 5 : Bgr(colour);
    EXPECT_EQ(value(3, 2), expect);
    EXPECT_EQ(value(4, 2), 0u);
    EXPECT_EQ(value(3, 3), 0u);
    // A write to the bits is what GetPixel reads.
    if (c.bpp == 8) row(5)[9] = 40;
    if (c.bpp == 32) row(5)[36] = 0x77;  // blue of pixel 9
    if (c.bpp == 8) EXPECT_EQ(GetPixel(m.dc, 9, 5), RGB(40, 215, 20));
    if (c.bpp == 32) EXPECT_EQ(GetPixel(m.dc, 9, 5), RGB(0, 0, 0x77));
    // GetDIBits in the section's own format gives its rows.
    std::vector<BYTE> out(static_cast<size_t>(stride) * H, 0xEE);
    decltype(bi) info = bi;
    EXPECT_EQ(GetDIBits(m.dc, bm, 0, H, out.data(), reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS), H);
    EXPECT_EQ(std::memcmp(out.data(), bits, out.size()), 0);
    if (c.bpp <= 8) EXPECT_EQ(std::memcmp(info.colors, bi.colors, sizeof(RGBQUAD) << c.bpp), 0);
    // And as 32 bpp, bottom-up, from row 2 on: the colours, bottom row first.
    BITMAPINFO as32{};
    as32.bmiHeader = {sizeof(BITMAPINFOHEADER), W, H, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    std::vector<DWORD> px(W * H, 0xDEADBEEF);
    EXPECT_EQ(GetDIBits(m.dc, bm, 2, H, px.data(), &as32, DIB_RGB_COLORS), H - 2);
    for (LONG y = 0; y < H - 2; ++y)
        for (LONG x = 0; x < W; ++x)
            ASSERT_EQ(px[y * W + x] & 0xFFFFFF, Bgr(GetPixel(m.dc, x, H - 1 - 2 - y))) << x << "," << y;
    EXPECT_EQ(px[(H - 2) * W], 0xDEADBEEFu);  // no more rows than were there
    SelectObject(m.dc, m.old);
    EXPECT_TRUE(DeleteObject(bm));
}

INSTANTIATE_TEST_SUITE_P(Depths, DibSectionTest,
                         ::testing::Values(DibCase{1, false}, DibCase{1, true}, DibCase{4, false}, DibCase{8, true},
                                           DibCase{8, false}, DibCase{24, false}, DibCase{24, true},
                                           DibCase{32, false}, DibCase{32, true}));

TEST(DibSection, RefusesWhatItCannotHold) {
    void* bits = reinterpret_cast<void*>(1);
    BITMAPINFO bi{};
    auto make = [&](LONG w, LONG h, WORD bpp, DWORD comp = BI_RGB, UINT usage = DIB_RGB_COLORS) {
        bi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, h, 1, bpp, comp, 0, 0, 0, 0, 0};
        return CreateDIBSection(nullptr, &bi, usage, &bits, nullptr, 0);
    };
    EXPECT_EQ(make(0, 4, 32), nullptr);
    EXPECT_EQ(bits, nullptr);
    EXPECT_EQ(make(4, 0, 32), nullptr);
    EXPECT_EQ(make(4, 4, 7), nullptr);
    EXPECT_EQ(make(4, 4, 8, BI_RLE8), nullptr);
    EXPECT_EQ(make(4, 4, 8, BI_RGB, DIB_PAL_COLORS), nullptr);
    EXPECT_EQ(make(100000, 100000, 32), nullptr);  // more than the layer gives one bitmap
    EXPECT_EQ(make(0x7FFFFFFF, -0x7FFFFFFF, 1), nullptr);
    EXPECT_EQ(CreateDIBSection(nullptr, nullptr, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    struct {
        BITMAPINFOHEADER h;
        DWORD masks[3];
    } fields{{sizeof(BITMAPINFOHEADER), 3, 3, 1, 16, BI_BITFIELDS, 0, 0, 0, 0, 0}, {0xF800, 0x07E0, 0x001F}};
    HBITMAP ok = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&fields), DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(ok, nullptr);
    DIBSECTION ds{};
    GetObjectW(ok, sizeof ds, &ds);
    EXPECT_EQ(ds.dsBitfields[0], 0xF800u);
    MemDc m(ok);
    EXPECT_EQ(SetPixel(m.dc, 0, 0, RGB(255, 0, 0)), RGB(255, 0, 0));
    EXPECT_EQ(*static_cast<WORD*>(bits) & 0xFFFF, 0u);  // bottom-up: row 0 is the last
    EXPECT_EQ(static_cast<WORD*>(bits)[8], 0xF800);      // rows of 8 bytes, the top one at 16
}

TEST(MemDc, BitmapBitsAndDibTransfersRoundTrip) {
    // A 1-bpp bitmap's rows are 16-bit multiples, top row first.
    const BYTE rows[] = {0xF0, 0x0F, 0xAA, 0x55, 0x81, 0x18};
    HBITMAP mono = CreateBitmap(12, 3, 1, 1, rows);
    BYTE back[6] = {};
    EXPECT_EQ(GetBitmapBits(mono, sizeof back, back), 6);
    EXPECT_EQ(std::memcmp(back, rows, 6), 0);
    MemDc m(mono);
    EXPECT_EQ(GetPixel(m.dc, 0, 0), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(m.dc, 4, 0), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(m.dc, 13, 0), CLR_INVALID);  // outside the bitmap
    // GetDIBits with no bits: the description, then the colour table.
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    EXPECT_NE(GetDIBits(m.dc, mono, 0, 3, nullptr, &info, DIB_RGB_COLORS), 0);
    EXPECT_EQ(info.bmiHeader.biBitCount, 1);
    EXPECT_EQ(info.bmiHeader.biWidth, 12);
    EXPECT_EQ(info.bmiHeader.biHeight, 3);
    EXPECT_EQ(info.bmiHeader.biSizeImage, 12u);
    // SetDIBits of a 24-bpp DIB: nearest of black and white.
    BITMAPINFO bi{};
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), 2, -1, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    const BYTE px[8] = {250, 250, 250, 10, 10, 10, 0, 0};
    EXPECT_EQ(SetDIBits(m.dc, mono, 0, 1, px, &bi, DIB_RGB_COLORS), 1);
    EXPECT_EQ(GetPixel(m.dc, 0, 0), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(m.dc, 1, 0), RGB(0, 0, 0));
    EXPECT_EQ(SetDIBits(m.dc, mono, 0, 1, nullptr, &bi, DIB_RGB_COLORS), 0);
    // SetBitmapBits writes the rows back.
    EXPECT_EQ(SetBitmapBits(mono, sizeof rows, rows), 6);
    EXPECT_EQ(GetPixel(m.dc, 1, 0), RGB(255, 255, 255));
}

TEST(MemDc, DibsDrawnOntoAMemoryDcLandAtTheirPlace) {
    MemDc m(16, 8, RGB(0, 0, 0));
    BITMAPINFO bi{};
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), 2, 2, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    const DWORD px[4] = {0x112233, 0x445566, 0x778899, 0xAABBCC};  // bottom row first
    EXPECT_EQ(SetDIBitsToDevice(m.dc, 3, 1, 2, 2, 0, 0, 0, 2, px, &bi, DIB_RGB_COLORS), 2);
    EXPECT_EQ(m.At(3, 1), 0x778899u);
    EXPECT_EQ(m.At(4, 2), 0x445566u);
    // Doubled, and mirrored left to right.
    EXPECT_EQ(StretchDIBits(m.dc, 10, 4, -4, 4, 0, 0, 2, 2, px, &bi, DIB_RGB_COLORS, SRCCOPY), 2);
    EXPECT_EQ(m.At(10, 4), 0x778899u);
    EXPECT_EQ(m.At(7, 4), 0xAABBCCu);
    EXPECT_EQ(m.At(11, 4), 0u);
    EXPECT_EQ(m.At(6, 4), 0u);
    EXPECT_EQ(m.At(9, 7), 0x112233u);
}

TEST(MemDc, DrawingCallsPaintWithPenAndBrush) {
    MemDc m(40, 30);
    const COLORREF white = RGB(255, 255, 255), red = RGB(255, 0, 0), blue = RGB(0, 0, 255);
    HPEN pen = CreatePen(PS_SOLID, 1, red);
    HBRUSH brush = CreateSolidBrush(blue);
    HGDIOBJ oldPen = SelectObject(m.dc, pen), oldBrush = SelectObject(m.dc, brush);
    EXPECT_TRUE(Rectangle(m.dc, 2, 3, 12, 9));
    // The frame on the rectangle's inside edge, the brush within, nothing on right and bottom.
    EXPECT_EQ(GetPixel(m.dc, 2, 3), red);
    EXPECT_EQ(GetPixel(m.dc, 11, 8), red);
    EXPECT_EQ(GetPixel(m.dc, 12, 8), white);
    EXPECT_EQ(GetPixel(m.dc, 11, 9), white);
    EXPECT_EQ(GetPixel(m.dc, 5, 5), blue);
    EXPECT_EQ(m.Count(red), 2 * 10 + 2 * 4);
    EXPECT_EQ(m.Count(blue), 8 * 4);
    // A line leaves out its last point; the position moves to it.
    MoveToEx(m.dc, 0, 20, nullptr);
    EXPECT_TRUE(LineTo(m.dc, 10, 20));
    POINT at{};
    GetCurrentPositionEx(m.dc, &at);
    EXPECT_EQ(at.x, 10);
    EXPECT_EQ(GetPixel(m.dc, 9, 20), red);
    EXPECT_EQ(GetPixel(m.dc, 10, 20), white);
    // A null pen leaves only the fill; an ellipse stays inside its box and fills its centre.
    SelectObject(m.dc, GetStockObject(NULL_PEN));
    m.Fill(white);
    EXPECT_TRUE(Ellipse(m.dc, 20, 10, 36, 26));
    EXPECT_EQ(GetPixel(m.dc, 28, 18), blue);
    EXPECT_EQ(GetPixel(m.dc, 20, 10), white);
    EXPECT_EQ(GetPixel(m.dc, 35, 25), white);
    int inside = m.Count(blue);
    EXPECT_GT(inside, 150);  // about pi/4 of the 15-pixel box
    EXPECT_LT(inside, 200);
    for (LONG y = 0; y < 30; ++y)
        for (LONG x = 0; x < 40; ++x)
            if (GetPixel(m.dc, x, y) == blue) ASSERT_TRUE(x >= 20 && x < 36 && y >= 10 && y < 26);
    // A polygon's fill in the brush.
    m.Fill(white);
    POINT tri[] = {{0, 0}, {10, 0}, {0, 10}};
    EXPECT_TRUE(Polygon(m.dc, tri, 3));
    EXPECT_EQ(GetPixel(m.dc, 2, 2), blue);
    EXPECT_EQ(GetPixel(m.dc, 8, 8), white);
    SelectObject(m.dc, oldPen);
    SelectObject(m.dc, oldBrush);
    DeleteObject(pen);
    DeleteObject(brush);
}

TEST(MemDc, ClipRectanglesRegionsAndSavedStates) {
    MemDc m(20, 10, RGB(0, 0, 0));
    RECT box{};
    EXPECT_EQ(GetClipBox(m.dc, &box), SIMPLEREGION);
    EXPECT_EQ(box.right, 20);
    EXPECT_EQ(box.bottom, 10);
    int level = SaveDC(m.dc);
    EXPECT_EQ(level, 1);
    EXPECT_EQ(IntersectClipRect(m.dc, 2, 2, 12, 8), SIMPLEREGION);
    EXPECT_EQ(ExcludeClipRect(m.dc, 4, 4, 6, 6), COMPLEXREGION);
    EXPECT_EQ(GetClipBox(m.dc, &box), COMPLEXREGION);
    EXPECT_EQ(box.left, 2);
    EXPECT_EQ(box.top, 2);
    EXPECT_EQ(box.right, 12);
    EXPECT_EQ(box.bottom, 8);
    PatBlt(m.dc, 0, 0, 20, 10, WHITENESS);
    EXPECT_EQ(m.Count(RGB(255, 255, 255)), 10 * 6 - 4);
    EXPECT_EQ(m.At(4, 4), 0u);
    EXPECT_EQ(m.At(2, 2), 0xFFFFFFu);
    EXPECT_EQ(m.At(1, 2), 0u);
    EXPECT_EQ(m.At(12, 2), 0u);
    EXPECT_EQ(GetPixel(m.dc, 4, 4), CLR_INVALID);  // outside the clip
    EXPECT_TRUE(RestoreDC(m.dc, -1));
    EXPECT_FALSE(RestoreDC(m.dc, -1));  // nothing left to restore
    EXPECT_EQ(GetClipBox(m.dc, &box), SIMPLEREGION);
    EXPECT_EQ(box.left, 0);
    // A region selected as the clip, offset, and cleared again.
    HRGN a = CreateRectRgn(0, 0, 5, 5), b = CreateRectRgn(3, 3, 8, 8), both = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(CombineRgn(both, a, b, RGN_OR), COMPLEXREGION);
    EXPECT_TRUE(PtInRegion(both, 7, 7));
    EXPECT_FALSE(PtInRegion(both, 7, 1));
    EXPECT_EQ(CombineRgn(both, a, b, RGN_AND), SIMPLEREGION);
    RECT r{};
    EXPECT_EQ(GetRgnBox(both, &r), SIMPLEREGION);
    EXPECT_EQ(r.left, 3);
    EXPECT_EQ(r.right, 5);
    EXPECT_EQ(CombineRgn(both, a, a, RGN_DIFF), NULLREGION);
    EXPECT_EQ(CombineRgn(both, a, b, RGN_XOR), COMPLEXREGION);
    m.Fill(RGB(0, 0, 0));
    EXPECT_EQ(SelectClipRgn(m.dc, both), COMPLEXREGION);
    EXPECT_EQ(OffsetClipRgn(m.dc, 10, 0), COMPLEXREGION);
    PatBlt(m.dc, 0, 0, 20, 10, WHITENESS);
    EXPECT_EQ(m.Count(RGB(255, 255, 255)), 2 * (25 - 4));
    EXPECT_EQ(m.At(10, 0), 0xFFFFFFu);
    EXPECT_EQ(m.At(14, 4), 0u);  // in both squares: out of their XOR
    EXPECT_EQ(m.At(0, 0), 0u);
    HRGN got = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(GetClipRgn(m.dc, got), 1);
    EXPECT_TRUE(PtInRegion(got, 10, 0));
    EXPECT_EQ(SelectClipRgn(m.dc, nullptr), SIMPLEREGION);
    EXPECT_EQ(GetClipRgn(m.dc, got), 0);
    for (HRGN h : {a, b, both, got}) DeleteObject(h);
}

TEST(MemDc, OriginsMoveDrawingAndTheClipBox) {
    MemDc m(20, 10, RGB(0, 0, 0));
    POINT old{};
    EXPECT_TRUE(SetViewportOrgEx(m.dc, 5, 2, &old));
    EXPECT_EQ(old.x, 0);
    EXPECT_TRUE(SetWindowOrgEx(m.dc, 1, 1, nullptr));
    // Logical (1, 1) is device (5, 2).
    EXPECT_EQ(SetPixel(m.dc, 1, 1, RGB(255, 255, 255)), RGB(255, 255, 255));
    EXPECT_EQ(m.At(5, 2), 0xFFFFFFu);
    RECT box{};
    GetClipBox(m.dc, &box);
    EXPECT_EQ(box.left, -4);
    EXPECT_EQ(box.top, -1);
    EXPECT_EQ(box.right, 16);
    // The clip rectangle is taken in logical units and stays where it was put.
    IntersectClipRect(m.dc, 1, 1, 3, 3);
    OffsetViewportOrgEx(m.dc, 1, 0, nullptr);
    PatBlt(m.dc, -100, -100, 200, 200, WHITENESS);
    EXPECT_EQ(m.Count(RGB(255, 255, 255)), 4);
    EXPECT_EQ(m.At(6, 3), 0xFFFFFFu);
    POINT p{1, 1};
    LPtoDP(m.dc, &p, 1);
    EXPECT_EQ(p.x, 6);
    DPtoLP(m.dc, &p, 1);
    EXPECT_EQ(p.x, 1);
    EXPECT_EQ(SetMapMode(m.dc, MM_TEXT), MM_TEXT);
    EXPECT_EQ(SetMapMode(m.dc, MM_ANISOTROPIC), 0);
}

TEST(MemDc, WindowDcsDrawAtTheirOriginWithinTheirClip) {
    HBITMAP backing = CreateBitmap(30, 20, 1, 32, nullptr);
    MemDc view(backing);
    view.bm = nullptr;
    HDC w = plat::gdi::OpenSurfaceDc(backing, POINT{10, 5}, RECT{8, 4, 20, 12});
    HDC w2 = plat::gdi::OpenSurfaceDc(backing, POINT{0, 0}, RECT{0, 0, 30, 20});  // the bitmap twice at once
    ASSERT_TRUE(w && w2);
    EXPECT_EQ(SelectObject(w, CreateBitmap(2, 2, 1, 32, nullptr)), nullptr);  // its bitmap is fixed
    PatBlt(w, -5, -5, 100, 100, WHITENESS);
    RECT box{};
    EXPECT_EQ(GetClipBox(w, &box), SIMPLEREGION);
    EXPECT_EQ(box.left, -2);
    EXPECT_EQ(box.top, -1);
    EXPECT_EQ(box.right, 10);
    EXPECT_EQ(box.bottom, 7);
    EXPECT_EQ(view.Count(RGB(255, 255, 255)), 12 * 8);
    EXPECT_EQ(GetPixel(view.dc, 8, 4), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(view.dc, 7, 4), RGB(0, 0, 0));
    // Its own clip region is taken relative to its origin and inside its limit.
    SelectClipRgn(w, nullptr);
    HRGN rgn = CreateRectRgn(0, 0, 2, 2);
    SelectClipRgn(w, rgn);
    PatBlt(w2, 0, 0, 30, 20, BLACKNESS);
    PatBlt(w, -5, -5, 100, 100, WHITENESS);
    EXPECT_EQ(view.Count(RGB(255, 255, 255)), 4);
    EXPECT_EQ(GetPixel(view.dc, 10, 5), RGB(255, 255, 255));
    EXPECT_EQ(ReleaseDC(nullptr, w), 1);
    EXPECT_EQ(GetClipBox(w, &box), ERROR);
    EXPECT_TRUE(DeleteDC(w2));
    SelectObject(view.dc, view.old);
    EXPECT_TRUE(DeleteObject(backing));
    DeleteObject(rgn);
}

TEST(MemDc, BitmapsDrawnOnBitmapDcsAreRecordedWithTheirPlaceAndSource) {
    PlatTestClearBitmaps();
    MemDc src(8, 6, RGB(0, 0, 255)), dst(40, 30);
    HBITMAP backing = CreateBitmap(40, 30, 1, 32, nullptr);
    HWND window = reinterpret_cast<HWND>(static_cast<UINT_PTR>(0x1234));
    HDC w = plat::gdi::OpenSurfaceDc(backing, POINT{10, 5}, RECT{0, 0, 40, 30}, window);
    ASSERT_TRUE(w);
    SetViewportOrgEx(dst.dc, 3, 2, nullptr);
    EXPECT_TRUE(BitBlt(dst.dc, 1, 1, 8, 6, src.dc, 0, 0, SRCCOPY));
    EXPECT_TRUE(StretchBlt(w, 20, 0, -16, 12, src.dc, 2, 1, 4, 3, SRCAND));
    EXPECT_TRUE(PatBlt(dst.dc, 0, 0, 4, 4, PATCOPY)) << "a pattern alone draws no bitmap";
    DWORD px[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    BITMAPINFO bi{};
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), 2, 2, 1, 32, BI_RGB, 0, 0, 0, 0, 0};  // bottom-up
    EXPECT_EQ(StretchDIBits(dst.dc, 0, 0, 4, 4, 0, 0, 2, 1, px, &bi, DIB_RGB_COLORS, SRCCOPY), 1);
    ASSERT_EQ(PlatTestBitmapCount(), 3);
    struct Want {
        HWND hwnd;
        HDC hdc;
        RECT rect;
        HBITMAP source;
        RECT sourceRect;
        DWORD rop;
    } const want[] = {
        {nullptr, dst.dc, {4, 3, 12, 9}, src.bm, {0, 0, 8, 6}, SRCCOPY},
        {window, w, {31, 5, 15, 17}, src.bm, {2, 1, 6, 4}, SRCAND},  // mirrored: right < left
        {nullptr, dst.dc, {3, 2, 7, 6}, nullptr, {0, 1, 2, 2}, SRCCOPY},  // the bottom row, top first
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        PlatDrawnBitmap b{};
        ASSERT_TRUE(PlatTestBitmapAt(i, &b));
        EXPECT_EQ(b.hwnd, want[i].hwnd);
        EXPECT_EQ(b.hdc, want[i].hdc);
        EXPECT_EQ(b.rect.left, want[i].rect.left);
        EXPECT_EQ(b.rect.top, want[i].rect.top);
        EXPECT_EQ(b.rect.right, want[i].rect.right);
        EXPECT_EQ(b.rect.bottom, want[i].rect.bottom);
        EXPECT_EQ(b.source, want[i].source);
        EXPECT_EQ(b.sourceRect.left, want[i].sourceRect.left);
        EXPECT_EQ(b.sourceRect.top, want[i].sourceRect.top);
        EXPECT_EQ(b.sourceRect.right, want[i].sourceRect.right);
        EXPECT_EQ(b.sourceRect.bottom, want[i].sourceRect.bottom);
        EXPECT_EQ(b.rop, want[i].rop);
    }
    EXPECT_FALSE(PlatTestBitmapAt(3, nullptr));
    // The record keeps the latest 4096.
    for (int i = 0; i < 4100; ++i) BitBlt(dst.dc, i % 30, 0, 1, 1, src.dc, 0, 0, SRCCOPY);
    EXPECT_EQ(PlatTestBitmapCount(), 4096);
    PlatDrawnBitmap last{};
    ASSERT_TRUE(PlatTestBitmapAt(4095, &last));
    EXPECT_EQ(last.rect.left, 4099 % 30 + 3);
    PlatTestClearBitmaps();
    EXPECT_EQ(PlatTestBitmapCount(), 0);
    EXPECT_TRUE(DeleteDC(w));
    DeleteObject(backing);
}

TEST(MemDc, BitBltCopiesBetweenDcsAndMirrors) {
    MemDc src(6, 4, RGB(0, 0, 0)), dst(12, 8, RGB(0, 0, 0));
    for (LONG y = 0; y < 4; ++y)
        for (LONG x = 0; x < 6; ++x) src.Put(x, y, static_cast<DWORD>(y * 16 + x + 1));
    EXPECT_TRUE(BitBlt(dst.dc, 2, 1, 6, 4, src.dc, 0, 0, SRCCOPY));
    EXPECT_EQ(dst.At(2, 1), 1u);
    EXPECT_EQ(dst.At(7, 4), static_cast<DWORD>(3 * 16 + 6));
    EXPECT_EQ(dst.At(8, 4), 0u);
    // Partly off the source: only what the source has is copied.
    dst.Fill(RGB(0, 0, 0));
    EXPECT_TRUE(BitBlt(dst.dc, 0, 0, 12, 8, src.dc, 4, 2, SRCCOPY));
    EXPECT_EQ(dst.At(0, 0), static_cast<DWORD>(2 * 16 + 5));
    EXPECT_EQ(dst.At(2, 0), 0u);
    // Negative widths mirror: the destination's x + w + 1 .. x.
    dst.Fill(RGB(0, 0, 0));
    EXPECT_TRUE(StretchBlt(dst.dc, 5, 0, -6, 4, src.dc, 0, 0, 6, 4, SRCCOPY));
    EXPECT_EQ(dst.At(5, 0), 1u);
    EXPECT_EQ(dst.At(0, 0), 6u);
    EXPECT_EQ(dst.At(6, 0), 0u);
    EXPECT_FALSE(BitBlt(dst.dc, 0, 0, 2, 2, reinterpret_cast<HDC>(0x1234), 0, 0, SRCCOPY));
}

}  // namespace
