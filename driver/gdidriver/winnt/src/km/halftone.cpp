// Halftone cells from the dither data; the built-in data and the hatch patterns.
#include "halftone.h"

#include <array>
#include <cstring>

namespace {

// A 16 x 16 dispersed-dot order: each 2 x 2 step spreads the next four values over the
// quadrants, so every gray level is as even as a 16 x 16 cell allows.
constexpr BYTE OrderAt(int x, int y) {
    // The lowest coordinate bits supply the highest order bits, so neighbours get values far
    // apart: (0,0) is 0, (1,0) is 64, (1,1) is 128 and (0,1) is 192.
    int v = 0;
    for (int level = 0; level < 4; ++level) {
        int xb = (x >> level) & 1, yb = (y >> level) & 1;
        v |= ((xb ^ yb) | (yb << 1)) << (2 * (3 - level));
    }
    return static_cast<BYTE>(v);
}

constexpr std::array<BYTE, DITHER_DATA_SIZE> MakeDefault() {
    std::array<BYTE, DITHER_DATA_SIZE> d{};
    d[0] = DITHER_CELLS & 0xFF;
    d[1] = DITHER_CELLS >> 8;
    // A falling line from 254 at entry 0 to 1 at entry 255, rounded to the nearest step.
    for (int j = 0; j < 256; ++j) d[2 + j] = static_cast<BYTE>(254 - (253 * j + 127) / 255);
    d[258] = DITHER_WIDTH;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) d[260 + y * 16 + x] = OrderAt(x, y);
    return d;
}
constexpr auto kDefault = MakeDefault();

WORD Le16(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }

}  // namespace

const WORD g_HatchPatterns[HATCH_STYLES][16] = {
    {0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff,
     0xffff, 0x0000},
    {0xfffe, 0xfffe, 0xfffe, 0xfffe, 0xfffe, 0xfffe, 0xfffe, 0xfffe, 0xfffe, 0xfffe, 0xfffe, 0xfffe, 0xfffe, 0xfffe,
     0xfffe, 0xfffe},
    {0x7fff, 0xbfff, 0xdfff, 0xefff, 0xf7ff, 0xfbff, 0xfdff, 0xfeff, 0xff7f, 0xffbf, 0xffdf, 0xffef, 0xfff7, 0xfffb,
     0xfffd, 0xfffe},
    {0xfffe, 0xfffd, 0xfffb, 0xfff7, 0xffef, 0xffdf, 0xffbf, 0xff7f, 0xfeff, 0xfdff, 0xfbff, 0xf7ff, 0xefff, 0xdfff,
     0xbfff, 0x7fff},
    {0xfffe, 0xfffe, 0xfffe, 0xfffe, 0xfffe, 0xfffe, 0xfffe, 0xfffe, 0xfffe, 0xfffe, 0xfffe, 0xfffe, 0xfffe, 0xfffe,
     0xfffe, 0x0000},
    {0x7fff, 0xbffe, 0xdffd, 0xeffb, 0xf7f7, 0xfbef, 0xfddf, 0xfebf, 0xff7f, 0xfebf, 0xfddf, 0xfbef, 0xf7f7, 0xeffb,
     0xdffd, 0xbffe},
};

const BYTE* DefaultDitherBase() { return kDefault.data(); }

BOOL DitherDataUsable(const BYTE* pData, ULONG cbData) {
    if (!pData || cbData < DITHER_DATA_SIZE) return FALSE;
    if (Le16(pData) != DITHER_CELLS || Le16(pData + 258) != DITHER_WIDTH) return FALSE;
    // Every order value indexes the 256-entry tone curve; 8-bit values always do.
    return TRUE;
}

// Data that fails the check is replaced as a whole by the built-in set. The curve is copied first,
// so the contrast change never touches the caller's data.
void BuildHalftone(PHALFTONESTATE pht, const BYTE* pData, ULONG cbData, LONG lContrast) {
    const BYTE* d = DitherDataUsable(pData, cbData) ? pData : kDefault.data();
    BYTE curve[DITHER_CELLS];
    std::memcpy(curve, d + 2, sizeof(curve));
    if (lContrast) {
        curve[0] = 254;
        for (int j = 1; j < DITHER_CELLS - 1; ++j) {
            // Inner entries stay within 1 to 254: 250 with contrast 10 becomes 254, and 5 with
            // contrast -10 becomes 1. The ends are fixed, so level 0 still sets no dot and level
            // 254 sets them all.
            LONG v = curve[j] + lContrast;
            curve[j] = static_cast<BYTE>(v >= 255 ? 254 : v <= 0 ? 1 : v);
        }
        curve[DITHER_CELLS - 1] = 1;
    }
    // The order value selects a curve entry. In the built-in data the second pixel has order 64,
    // whose entry is 191, so cell 96 (level 192) is the first to set it.
    for (int i = 0; i < DITHER_CELLS; ++i) pht->Threshold[i] = curve[d[260 + i]];
    BuildHalftoneCells(pht);
}

void BuildHalftoneCells(PHALFTONESTATE pht) {
    for (int k = 0; k < HALFTONE_CELLS; ++k) {
        int level = 2 * k;
        for (int r = 0; r < HALFTONE_ROWS; ++r) {
            unsigned row = 0;
            for (int c = 0; c < 16; ++c)
                if (level >= pht->Threshold[r * 16 + c]) row |= 0x8000u >> c;
            // Storing the low byte on both sides lets a reader take two adjacent bytes in either
            // phase. Row 0x8001 is stored as 01 80 01; the leftmost pixel is the top bit of the
            // middle byte.
            pht->Cells[k][r][0] = static_cast<BYTE>(row);
            pht->Cells[k][r][1] = static_cast<BYTE>(row >> 8);
            pht->Cells[k][r][2] = static_cast<BYTE>(row);
        }
    }
    pht->bBuilt = TRUE;
}

// Weights red, green and blue 3:6:1 with rounding, then halves, as cells stand two levels apart.
// White gives 255 and cell 127; pure red gives 77 and cell 38.
ULONG HalftoneCellOfColor(ULONG ulColor) {
    ULONG r = ulColor & 0xFF, g = (ulColor >> 8) & 0xFF, b = (ulColor >> 16) & 0xFF;
    return ((3 * r + 6 * g + b + 5) / 10) / 2;
}

// One step per full 200 dots an inch, held to 1 through 4: 150 gives 1, 600 gives 3 and 1200 gives
// 4.
LONG PatternMagnification(LONG lLogPixels) {
    LONG a = lLogPixels / 200;
    return a < 1 ? 1 : a > 4 ? 4 : a;
}
