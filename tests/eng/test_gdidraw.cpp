// Drawing state on memory DCs: stretch modes when shrinking, pattern, DIB pattern and hatched
// brushes with their origin, wide pens, mix modes; DCs drawn on from several threads at once.
#include <gtest/gtest.h>

#include <thread>

#include "gditest.h"

using gditest::Bgr;
using gditest::MemDc;

namespace {

const COLORREF kWhite = RGB(255, 255, 255), kBlack = RGB(0, 0, 0);

// A row of an 8-pixel monochrome bitmap as a text of 1 (white) and 0, up to 8 of them.
HBITMAP MonoRow(const char* bits) {
    BYTE row[2] = {};
    for (int x = 0; x < 8 && bits[x]; ++x)
        if (bits[x] == '1') row[0] |= 0x80 >> x;
    return CreateBitmap(8, 1, 1, 1, row);
}

std::string Row(HDC dc, int n) {
    std::string s;
    for (int x = 0; x < n; ++x) s += GetPixel(dc, x, 0) == kWhite ? '1' : GetPixel(dc, x, 0) == kBlack ? '0' : '?';
    return s;
}

TEST(GdiDraw, ShrinkingFollowsTheStretchMode) {
    struct Case {
        const char* src;
        int mode, w;
        const char* want;
    } cases[] = {
        {"11101110", BLACKONWHITE, 2, "00"},  // any black in four pixels wins
        {"11101110", WHITEONBLACK, 2, "11"},
        {"00010001", WHITEONBLACK, 2, "11"},
        {"11101110", COLORONCOLOR, 2, "11"},  // the pixel under each centre
        {"11110000", BLACKONWHITE, -2, "01"},  // mirrored
        {"11110000", BLACKONWHITE, 4, "1100"},
        {"10", BLACKONWHITE, 4, "1100"},       // growing samples
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.src + std::string(" ") + std::to_string(c.mode) + " " + std::to_string(c.w));
        MemDc src(MonoRow(c.src)), dst(CreateBitmap(8, 1, 1, 1, nullptr));
        int n = std::abs(c.w);
        EXPECT_EQ(SetStretchBltMode(dst.dc, c.mode), BLACKONWHITE);
        EXPECT_EQ(GetStretchBltMode(dst.dc), c.mode);
        int sw = static_cast<int>(std::strlen(c.src));
        ASSERT_TRUE(StretchBlt(dst.dc, c.w < 0 ? n - 1 : 0, 0, c.w, 1, src.dc, 0, 0, sw, 1, SRCCOPY));
        EXPECT_EQ(Row(dst.dc, n), c.want);
    }
}

TEST(GdiDraw, BrushesTileFromTheBrushOrigin) {
    MemDc m(16, 16);
    // A 1-bit DIB pattern keeps its own colours: 0 red, 1 blue; one set pixel at (1, 0).
    struct {
        BITMAPINFOHEADER h;
        RGBQUAD c[2];
        DWORD rows[8];
    } dib{{sizeof(BITMAPINFOHEADER), 8, -8, 1, 1, BI_RGB, 0, 0, 0, 0, 0}, {{0, 0, 255, 0}, {255, 0, 0, 0}}, {0x40}};
    HBRUSH br = CreateDIBPatternBrushPt(&dib, DIB_RGB_COLORS);
    ASSERT_NE(br, nullptr);
    LOGBRUSH lb{};
    GetObjectW(br, sizeof lb, &lb);
    EXPECT_EQ(lb.lbStyle, static_cast<UINT>(BS_DIBPATTERN));
    SetTextColor(m.dc, RGB(0, 255, 0));
    HGDIOBJ old = SelectObject(m.dc, br);
    SetBrushOrgEx(m.dc, 3, 2, nullptr);
    PatBlt(m.dc, 0, 0, 16, 16, PATCOPY);
    EXPECT_EQ(m.Count(RGB(0, 0, 255)), 4);
    EXPECT_EQ(m.Count(RGB(255, 0, 0)), 256 - 4);
    EXPECT_EQ(GetPixel(m.dc, 4, 2), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(m.dc, 12, 10), RGB(0, 0, 255));
    SelectObject(m.dc, old);
    DeleteObject(br);
    // A hatch in its colour over the background colour.
    HBRUSH hatch = CreateHatchBrush(HS_CROSS, RGB(0, 0, 128));
    SetBkColor(m.dc, RGB(200, 200, 0));
    SetBrushOrgEx(m.dc, 0, 0, nullptr);
    old = SelectObject(m.dc, hatch);
    PatBlt(m.dc, 0, 0, 16, 16, PATCOPY);
    EXPECT_EQ(m.Count(RGB(0, 0, 128)), 2 * 16 + 2 * 16 - 4);  // two rows and two columns, crossing 4 times
    EXPECT_EQ(GetPixel(m.dc, 0, 0), RGB(200, 200, 0));
    EXPECT_EQ(GetPixel(m.dc, 0, 11), RGB(0, 0, 128));
    EXPECT_EQ(GetPixel(m.dc, 11, 0), RGB(0, 0, 128));
    // TRANSPARENT: the lines alone, over what was there, in fills and blits alike.
    m.Fill(RGB(9, 9, 9));
    SetBkMode(m.dc, TRANSPARENT);
    PatBlt(m.dc, 0, 0, 16, 8, PATCOPY);
    SelectObject(m.dc, GetStockObject(NULL_PEN));
    Rectangle(m.dc, 0, 8, 17, 17);
    EXPECT_EQ(m.Count(RGB(0, 0, 128)), 60);
    EXPECT_EQ(m.Count(RGB(9, 9, 9)), 256 - 60);
    SetBkMode(m.dc, OPAQUE);
    SelectObject(m.dc, old);
    DeleteObject(hatch);
    // LOGBRUSH kinds.
    LOGBRUSH solid{BS_SOLID, RGB(1, 2, 3), 0};
    HBRUSH s = CreateBrushIndirect(&solid);
    old = SelectObject(m.dc, s);
    PatBlt(m.dc, 0, 0, 16, 16, PATCOPY);
    EXPECT_EQ(m.At(5, 5), Bgr(RGB(1, 2, 3)));
    SelectObject(m.dc, old);
    DeleteObject(s);
    LOGBRUSH bad{99, 0, 0};
    EXPECT_EQ(CreateBrushIndirect(&bad), nullptr);
}

TEST(GdiDraw, PensWideAndMixed) {
    MemDc m(40, 20, kBlack);
    HPEN wide = CreatePen(PS_SOLID, 5, kWhite);
    HGDIOBJ old = SelectObject(m.dc, wide);
    MoveToEx(m.dc, 10, 10, nullptr);
    LineTo(m.dc, 30, 10);
    int column = 0;
    for (LONG y = 0; y < 20; ++y) column += GetPixel(m.dc, 20, y) == kWhite;
    EXPECT_EQ(column, 5);
    EXPECT_EQ(GetPixel(m.dc, 20, 8), kWhite);
    EXPECT_EQ(GetPixel(m.dc, 20, 12), kWhite);
    SelectObject(m.dc, old);
    DeleteObject(wide);
    // XOR twice gives back what was there; R2_NOT inverts.
    m.Fill(RGB(10, 20, 30));
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(0xF0, 0x0F, 0xFF));
    old = SelectObject(m.dc, pen);
    EXPECT_EQ(SetROP2(m.dc, R2_XORPEN), R2_COPYPEN);
    MoveToEx(m.dc, 0, 3, nullptr);
    LineTo(m.dc, 40, 3);
    EXPECT_EQ(m.At(7, 3), Bgr(RGB(10 ^ 0xF0, 20 ^ 0x0F, 30 ^ 0xFF)));
    MoveToEx(m.dc, 0, 3, nullptr);
    LineTo(m.dc, 40, 3);
    EXPECT_EQ(m.At(7, 3), Bgr(RGB(10, 20, 30)));
    SetROP2(m.dc, R2_NOT);
    MoveToEx(m.dc, 0, 4, nullptr);
    LineTo(m.dc, 40, 4);
    EXPECT_EQ(m.At(7, 4), Bgr(RGB(245, 235, 225)));
    EXPECT_EQ(SetROP2(m.dc, 0), 0);  // not a mix
    SelectObject(m.dc, old);
    DeleteObject(pen);
}

// Each thread its own DC, bitmap, brush and pen, all at once: the same picture as alone.
void Picture(MemDc& m, int seed) {
    HBRUSH br = CreateHatchBrush(HS_DIAGCROSS, RGB(seed * 40, 0, 255));
    HPEN pen = CreatePen(PS_SOLID, 3, RGB(0, seed * 50, 0));
    HGDIOBJ ob = SelectObject(m.dc, br), op = SelectObject(m.dc, pen);
    for (int i = 0; i < 40; ++i) {
        Rectangle(m.dc, i, i / 2, 60 - i, 40 - i / 3);
        Ellipse(m.dc, i * 2, 0, 64 - i, 48);
        MemDc other(8, 8, RGB(seed, i, 7));
        BitBlt(m.dc, i, i, 8, 8, other.dc, 0, 0, SRCINVERT);
    }
    SelectObject(m.dc, ob);
    SelectObject(m.dc, op);
    DeleteObject(br);
    DeleteObject(pen);
}

TEST(GdiDraw, DcsOfSeveralThreadsDrawAtOnce) {
    constexpr int N = 4;
    std::vector<std::vector<DWORD>> alone(N), together(N);
    auto grab = [](MemDc& m) {
        std::vector<DWORD> v;
        for (LONG y = 0; y < m.h; ++y)
            for (LONG x = 0; x < m.w; ++x) v.push_back(m.At(x, y));
        return v;
    };
    for (int t = 0; t < N; ++t) {
        MemDc m(64, 48);
        Picture(m, t);
        alone[t] = grab(m);
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < N; ++t)
        threads.emplace_back([&, t] {
            MemDc m(64, 48);
            Picture(m, t);
            together[t] = grab(m);
        });
    for (auto& th : threads) th.join();
    for (int t = 0; t < N; ++t) EXPECT_EQ(alone[t], together[t]) << t;
}

}  // namespace
