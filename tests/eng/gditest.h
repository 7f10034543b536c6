#pragma once
// Helpers of the memory DC tests: DCs and bitmaps that free themselves, pixel reads.
#include <windows.h>

#include <cstring>
#include <vector>

namespace gditest {

struct MemDc {
    HDC dc = nullptr;
    HBITMAP bm = nullptr;
    HGDIOBJ old = nullptr;
    void* bits = nullptr;
    LONG w = 0, h = 0;
    // A DC over a new top-down 32-bpp DIB section, filled with `fill`.
    MemDc(LONG width, LONG height, COLORREF fill = RGB(255, 255, 255)) : w(width), h(height) {
        dc = CreateCompatibleDC(nullptr);
        BITMAPINFO bi{};
        bi.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        bm = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        old = SelectObject(dc, bm);
        Fill(fill);
    }
    // A DC over a bitmap of the caller's.
    MemDc(HBITMAP bitmap) : bm(bitmap) {
        dc = CreateCompatibleDC(nullptr);
        old = SelectObject(dc, bm);
        BITMAP b{};
        GetObjectW(bm, sizeof b, &b);
        w = b.bmWidth;
        h = b.bmHeight;
    }
    ~MemDc() {
        if (dc && old) SelectObject(dc, old);
        if (dc) DeleteDC(dc);
        if (bm) DeleteObject(bm);
    }
    void Fill(COLORREF c) {
        HBRUSH br = CreateSolidBrush(c);
        HGDIOBJ was = SelectObject(dc, br);
        PatBlt(dc, 0, 0, w, h, PATCOPY);
        SelectObject(dc, was);
        DeleteObject(br);
    }
    // A 32-bpp DIB section's colour: 0x00RRGGBB as stored, without the fourth byte.
    DWORD At(LONG x, LONG y) const {
        DWORD v;
        std::memcpy(&v, static_cast<const BYTE*>(bits) + (static_cast<size_t>(y) * w + x) * 4, 4);
        return v & 0xFFFFFF;
    }
    void Put(LONG x, LONG y, DWORD v) { std::memcpy(static_cast<BYTE*>(bits) + (static_cast<size_t>(y) * w + x) * 4, &v, 4); }
    // Pixels whose colour is `c`, as a count.
    int Count(COLORREF c) const {
        int n = 0;
        for (LONG y = 0; y < h; ++y)
            for (LONG x = 0; x < w; ++x) n += GetPixel(dc, x, y) == c;
        return n;
    }
};

inline DWORD Bgr(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

}  // namespace gditest
