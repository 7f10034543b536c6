#pragma once
// Stretching of source bitmaps of any depth onto the 1-bit page: point sampling on integer step
// counters, ordered dither of each source colour's gray against the page-anchored threshold
// matrix, and a ternary operation with the page.
#include <windows.h>

#include "ternary.h"

// Source kinds: the bits per pixel, and run-length sources.
#define STRETCH_RGB 0
#define STRETCH_RLE8 1
#define STRETCH_RLE4 2

// A source bitmap. Uncompressed rows: image row 0 (the top) at pScan0, the next lDelta bytes on.
// Run-length sources: cjBits bytes at pBits, stored bottom row first unless bTopDown.
typedef struct _STRETCHSOURCE {
    LONG cBitCount;     // 1, 4, 8, 16, 24 or 32
    LONG iCompression;  // STRETCH_RGB, STRETCH_RLE8, STRETCH_RLE4
    LONG cx, cy;        // pixels
    const BYTE* pScan0;
    LONG lDelta;
    const BYTE* pBits;
    ULONG cjBits;
    BOOL bTopDown;
    BOOL bBitfields;    // 16 bits a pixel with masks other than 5-5-5: not converted
    const ULONG* pPalette;  // device RGB colours (red in the low byte) of 1, 4 and 8-bit sources
    ULONG cPalette;         // at most 2^bpp entries are used; missing ones read as black
} STRETCHSOURCE;

// Source index of each destination index d0 .. d1 - 1 when sw source pixels are stretched to dw
// (dw >= sw: each source pixel gets dw / sw destination pixels and the remainder is spread by a
// running sum; dw < sw: each destination pixel takes one and skips sw / dw, the remainder
// likewise). The remainder is added before the sum is compared.
void StretchStepMap(LONG sw, LONG dw, LONG d0, LONG d1, LONG* pOut);

// Stretches source rectangle (sx, sy, scx, scy) onto destination rectangle (x, y, cx, cy) of
// the page (a negative width or height mirrors), inside the clip rectangle, with the code and,
// with pBrushColor, its halftone as the pattern (else white). -1 when a size is 0 or the source
// kind is not converted; 1 otherwise.
LONG StretchBits(const HALFTONESTATE* pht, const ROPDEST* pDst, LONG x, LONG y, LONG cx, LONG cy, LONG sx, LONG sy,
                 LONG scx, LONG scy, const STRETCHSOURCE* pSrc, BYTE rop3, const ULONG* pBrushColor,
                 const RECTL* prclClip);

// Run-length decoding, a stored row at a time; every read stays inside the bits and every
// write inside the row.
typedef struct _RLEDECODER {
    const BYTE* pBits;
    ULONG cjBits;
    ULONG iPos;
    LONG cx;
    BOOL bFour;
    LONG lRow;        // stored row the decoder stands on
    LONG lStartX;     // column a delta left the next row at
    LONG cEmptyRows;  // rows a delta passes over
    BOOL bEnd;        // end of bitmap or of the data
} RLEDECODER;

void RleStart(RLEDECODER* pd, const BYTE* pBits, ULONG cjBits, LONG cx, BOOL bFour);
// Decodes the stored row lRow into cx colour indices (indices no run reaches are 0); rows
// before it are passed over. FALSE when the bitmap ended before that row.
BOOL RleRow(RLEDECODER* pd, LONG lRow, BYTE* pIndices);
