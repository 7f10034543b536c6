#pragma once
// A window's picture as PrintWindow paints it, read back pixel by pixel.
#include <windows.h>

#include <cstdint>
#include <vector>

namespace plenaro_test {

struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB, rows top first
    // The pixel as a COLORREF; black outside the picture.
    COLORREF At(int x, int y) const;
    // How many pixels of the rectangle have the colour.
    int Count(const RECT& r, COLORREF c) const;
    // The pixels of a rectangle as a picture of its own.
    Picture Part(const RECT& r) const;
};

// PrintWindow into a 32-bit DIB section of the window's size.
Picture PrintPicture(HWND h, UINT flags = 0);

// The bitmap's pixels as GetDIBits gives them in 32 bits.
Picture BitmapPicture(HBITMAP bmp);

}  // namespace plenaro_test
