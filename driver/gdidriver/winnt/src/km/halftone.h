#pragma once
// Halftones of the 1-bit page: the dither data (tone curve and order matrix), the threshold
// matrix, the 128 halftone cells, hatch patterns and the gray level of a colour.
#include <windows.h>

#define DITHER_DATA_SIZE 518
#define DITHER_CELLS 256
#define DITHER_WIDTH 16
#define HALFTONE_CELLS 128
#define HALFTONE_ROWS 16
#define HATCH_STYLES 6

// The built-in dither data: 256 cells, tone curve from 254 down to 1, a 16 x 16 order matrix.
const BYTE* DefaultDitherBase();

// Hatch styles 0 to 5: 16 rows of 16 pixels, most significant bit first, 1 = white.
extern const WORD g_HatchPatterns[HATCH_STYLES][16];

// The halftone state of one PDEV.
typedef struct _HALFTONESTATE {
    BYTE Threshold[DITHER_CELLS];                 // 16 x 16, row by row
    BYTE Cells[HALFTONE_CELLS][HALFTONE_ROWS][3]; // per row: columns 8-15, 0-7, 8-15
    BOOL bBuilt;
} HALFTONESTATE, *PHALFTONESTATE;

// TRUE when dither data can stand for the matrix: 256 cells, width 16, order values below 256.
BOOL DitherDataUsable(const BYTE* pData, ULONG cbData);

// Threshold matrix from dither data (the built-in data when pData is not usable) with the
// contrast adjustment for a non-zero contrast; then the cells.
void BuildHalftone(PHALFTONESTATE pht, const BYTE* pData, ULONG cbData, LONG lContrast);

// The cells from the threshold matrix: pixel white when the cell's level 2k reaches its threshold.
void BuildHalftoneCells(PHALFTONESTATE pht);

// Cell index of a device RGB colour (red in the low byte).
ULONG HalftoneCellOfColor(ULONG ulColor);

// The 16 pixels of a cell's row (row y mod 16 of the page), first pixel in the high bit.
inline WORD HalftoneRow(const HALFTONESTATE* pht, ULONG iCell, LONG y) {
    const BYTE* p = pht->Cells[iCell][y & 15];
    return static_cast<WORD>((p[1] << 8) | p[2]);
}

// The halftone byte of a cell for byte column c of page row y: a 16-pixel row of the
// page-anchored matrix, c mod 2 picks its half.
inline BYTE HalftoneByte(const HALFTONESTATE* pht, ULONG iCell, LONG y, LONG c) {
    const BYTE* p = pht->Cells[iCell][y & 15];
    return (c & 1) ? p[2] : p[1];
}

// Gray of a source colour for the ordered dither: (6G + 3R + B) / 10 without a division.
inline ULONG GrayOfRgb(ULONG r, ULONG g, ULONG b) { return ((6 * g + 3 * r + b) * 52429u) >> 19; }

// Pattern magnification of a resolution: 1 at 300 dpi, 3 at 600 dpi, held to 1..4.
LONG PatternMagnification(LONG lLogPixels);
