/*
 * Turns windows and bitmaps into plain pixel arrays that tests can probe. PrintPicture has a
 * window painted into a temporary bitmap, and BitmapPicture reads that back as 32-bit rows.
 * Failure at either step gives an empty 0 x 0 picture.
 */
#include "picture.h"

namespace plenaro_test {

COLORREF Picture::At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    uint32_t p = pixels[static_cast<size_t>(y) * width + x];
    // The store keeps red in the high byte and COLORREF keeps it in the low one: 0x00FF8000 comes
    // back as 0x000080FF.
    return RGB((p >> 16) & 255, (p >> 8) & 255, p & 255);
}

// Positions outside the picture read as black, so they are counted when c is black.
int Picture::Count(const RECT& r, COLORREF c) const {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) n += At(x, y) == c;
    return n;
}

Picture Picture::Part(const RECT& r) const {
    Picture p;
    p.width = r.right - r.left;
    p.height = r.bottom - r.top;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            COLORREF v = At(x, y);
            p.pixels.push_back((GetRValue(v) << 16) | (GetGValue(v) << 8) | GetBValue(v));
        }
    return p;
}

Picture BitmapPicture(HBITMAP bmp) {
    Picture p;
    BITMAP bm{};
    if (!GetObjectW(bmp, sizeof bm, &bm)) return p;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = bm.bmWidth;
    bi.bmiHeader.biHeight = -bm.bmHeight;  // top row first
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    p.pixels.resize(static_cast<size_t>(bm.bmWidth) * bm.bmHeight);
    HDC screen = GetDC(nullptr);
    int rows = GetDIBits(screen, bmp, 0, bm.bmHeight, p.pixels.data(), &bi, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    if (rows != bm.bmHeight) return Picture{};
    // The fourth byte of a BI_RGB pixel carries no colour; clearing it keeps the 0x00RRGGBB form.
    for (auto& v : p.pixels) v &= 0xFFFFFF;
    p.width = bm.bmWidth;
    p.height = bm.bmHeight;
    return p;
}

Picture PrintPicture(HWND h, UINT flags) {
    RECT r{};
    GetClientRect(h, &r);
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateCompatibleBitmap(screen, r.right, r.bottom);
    HGDIOBJ old = SelectObject(mem, bmp);
    BOOL ok = PrintWindow(h, mem, flags);
    // GetDIBits needs a bitmap that is not selected into a DC, so it is taken out before
    // BitmapPicture reads it.
    SelectObject(mem, old);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    Picture p = ok ? BitmapPicture(bmp) : Picture{};
    DeleteObject(bmp);
    return p;
}

}  // namespace plenaro_test
