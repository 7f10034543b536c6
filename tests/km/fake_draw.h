/*
 * Keeps a 1-bit page, the SURFOBJ over it and the settings the drawing hooks ask for in one open
 * struct.
 */
#pragma once
// The stand-in PDEV of the drawing hooks' tests.
#include <windows.h>
#include <winddi.h>

#include <vector>

#include "halftone.h"
#include "kmtest.h"

struct FakePdev {
    ULONG tag = 0x746F6C53;
    LONG cx, cy, stride, dpi;
    std::vector<BYTE> page, scratch;
    SURFOBJ so{};
    HALFTONESTATE ht{};
    LONG contrast = 0;
    POINTL origin{0, 0};
    BOOL drawn = FALSE, enhanced = FALSE, transparent = FALSE, fit = TRUE;
    ROP4 enhancedRop = 0xCCCC;
    LONG method = 0, threshold = 0, paintZoom = 0;
    SHORT serial = 0;
    FakePdev(LONG w, LONG h, LONG dpi);
    // The leftmost pixel is the top bit and 1 is white: x = 10 reads bit 5 of byte 1.
    int Pixel(LONG x, LONG y) const { return (page[y * stride + x / 8] >> (7 - x % 8)) & 1; }
    LONG Blacks(LONG x0, LONG y0, LONG w, LONG h) const { return kmtest::BlackPixels(page, stride, x0, y0, w, h); }
};
