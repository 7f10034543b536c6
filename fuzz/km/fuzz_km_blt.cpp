// Arbitrary bytes as a source bitmap of any kind (1 to 32 bits a pixel, either row order, any
// palette size), rectangles, a code and a brush: the graphics module's stretch and ternary
// engines stay inside the page, the source, the palette and the brush pattern.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_halftone.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 16) return 0;
    static const LONG kBpp[] = {1, 4, 8, 16, 24, 32, 2, 0};
    LONG bpp = kBpp[data[0] & 7];
    LONG w = 1 + data[1] % 33, h = 1 + data[2] % 33;
    LONG stride = ((w * (bpp ? bpp : 1) + 31) / 32) * 4;
    std::vector<BYTE> bits(static_cast<size_t>(stride) * h);
    size_t n = size - 16;
    for (size_t i = 0; i < bits.size(); ++i) bits[i] = n ? data[16 + i % n] : 0;
    ULONG palette[256];
    for (int i = 0; i < 256; ++i) palette[i] = data[(i % 13) + 3] * 0x010203u & 0xFFFFFF;
    bool topDown = data[0] & 8;
    STRETCHSOURCE s{};
    s.cBitCount = bpp;
    s.cx = w;
    s.cy = h;
    s.pScan0 = topDown ? bits.data() : bits.data() + static_cast<size_t>(stride) * (h - 1);
    s.lDelta = topDown ? stride : -stride;
    s.bTopDown = topDown;
    s.bBitfields = (data[0] & 16) != 0;
    s.pPalette = palette;
    s.cPalette = data[3];
    const LONG PW = 64, PH = 40, PS = 8;
    std::vector<BYTE> page(PS * PH, 0x5A);
    ROPDEST d{page.data(), PW, PH, PS};
    auto c = [&](int i) { return static_cast<LONG>(static_cast<int8_t>(data[i])); };
    RECTL clip{c(9) & 31, c(10) & 31, 64 - (c(11) & 15), 40 - (c(12) & 15)};
    ULONG brush = palette[data[13]];
    StretchBits(&Halftone(), &d, c(4), c(5), c(6), c(7), c(8) % 8, c(9) % 8, w - (c(10) & 3), (data[0] & 32) ? -h : h, &s,
                data[14], (data[0] & 64) ? &brush : nullptr, (data[0] & 128) ? &clip : nullptr);
    if (bpp == 1) {
        // The same bits as a 1-bit source and a pattern of any size through the ternary engine.
        ROPSOURCE src{s.pScan0, w, h, s.lDelta, palette[0], palette[1], (data[15] & 1) != 0};
        ROPBRUSH b{};
        b.iKind = data[15] >> 6;
        b.Color = brush;
        b.Color0 = palette[2];
        b.Color1 = palette[3];
        b.iHatch = data[15] % 7;
        b.pBits = bits.data();
        b.cx = 1 + data[13] % w;
        b.cy = 1 + data[14] % h;
        b.cjRow = stride;
        if (b.cx == 8 && b.cy == 8 && h < 16) b.cy = 7;  // an 8 x 8 pattern brings 16 stored rows
        TernaryBlt(&Halftone(), (data[15] & 2) ? 600 : 300, &d, c(4), c(5), c(6), c(7), &src, c(8), c(9), data[14], &b);
    }
    return 0;
}
