// Arbitrary bytes as the RLE4 or RLE8 bits of a small source, stretched by the graphics module
// onto a small 1-bit page at a size, mirror and clip the input picks: the decoder stays inside
// the bits and the row, and the stretch inside the page.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_halftone.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6) return 0;
    bool four = data[0] & 1;
    LONG w = 1 + data[1] % 40, h = 1 + data[2] % 40;
    LONG dw = static_cast<int8_t>(data[3]), dh = static_cast<int8_t>(data[4]);
    LONG dx = (data[5] & 15) - 4, dy = (data[5] >> 4) - 4;
    std::vector<BYTE> bits(data + 6, data + size);
    ULONG palette[256];
    for (int i = 0; i < 256; ++i) palette[i] = (i * 0x010101u) & 0xFFFFFF;
    STRETCHSOURCE s{};
    s.cBitCount = four ? 4 : 8;
    s.iCompression = four ? STRETCH_RLE4 : STRETCH_RLE8;
    s.cx = w;
    s.cy = h;
    s.pBits = bits.empty() ? nullptr : bits.data();
    s.cjBits = static_cast<ULONG>(bits.size());
    s.bTopDown = (data[0] & 2) != 0;
    s.pPalette = palette;
    s.cPalette = (data[0] & 4) ? 7 : 256;
    const LONG PW = 48, PH = 40, stride = 8;
    std::vector<BYTE> page(stride * PH, 0xFF);
    ROPDEST d{page.data(), PW, PH, stride};
    RECTL clip{(data[0] >> 3) & 7, 1, PW - ((data[0] >> 6) & 3), PH - 2};
    ULONG brush = 0x808080;
    StretchBits(&Halftone(), &d, dx, dy, dw, dh, 0, 0, w, (data[0] & 8) ? -h : h, &s, data[1], (data[0] & 16) ? &brush : nullptr,
                (data[0] & 32) ? &clip : nullptr);
    return 0;
}
