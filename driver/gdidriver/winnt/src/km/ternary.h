#pragma once
// The module's engine for the 256 ternary raster operations on a 1-bit page, a byte (eight
// pixels) at a time: bit (4P + 2S + D) of the code is the result for pattern P, source S and
// destination D.
#include <windows.h>

#include "halftone.h"

// The destination: a 1-bit bitmap, top row first, white = 1.
typedef struct _ROPDEST {
    BYTE* pBits;
    LONG cx, cy;
    LONG cjStride;
} ROPDEST;

// A 1-bit source: row 0 at pBits, the next row lDelta bytes on (negative for bottom-up bits).
// Its 0 and 1 bits take the halftones of Color0 and Color1 (device RGB, red in the low byte),
// or, as a mask (bMask), stay the bits they are.
typedef struct _ROPSOURCE {
    const BYTE* pBits;
    LONG cx, cy;
    LONG lDelta;
    ULONG Color0, Color1;
    BOOL bMask;
} ROPSOURCE;

#define ROPBRUSH_NONE 0
#define ROPBRUSH_SOLID 1
#define ROPBRUSH_HATCH 2
#define ROPBRUSH_PATTERN 3

// A brush: a solid colour, a hatch style (its 0 bits take Color1, its 1 bits Color0) or a 1-bit
// pattern (0 bits Color0, 1 bits Color1; rows of cjRow bytes, top row first).
typedef struct _ROPBRUSH {
    LONG iKind;
    ULONG Color;
    ULONG Color0, Color1;
    LONG iHatch;
    const BYTE* pBits;
    LONG cx, cy;
    LONG cjRow;
} ROPBRUSH;

typedef void (*PFN_ROPROW)(BYTE* pOut, const BYTE* pD, const BYTE* pS, const BYTE* pP, size_t cb);

// The row function of a ternary code: out = code(D, S, P) for cb bytes (out may be pD).
PFN_ROPROW RopRowFunction(BYTE rop3);

// Does the code read the source, the pattern?
inline BOOL RopUsesSource(BYTE rop3) { return (((rop3 >> 2) ^ rop3) & 0x33) != 0; }
inline BOOL RopUsesPattern(BYTE rop3) { return (((rop3 >> 4) ^ rop3) & 0x0F) != 0; }

// Draws one rectangle (x, y, cx, cy of the page) with the code; the source, when the code uses
// one, from (sx, sy). The rectangle is cut to the page and to the source on all four sides.
// lLogPixels gives the hatch and pattern magnification.
BOOL TernaryBlt(const HALFTONESTATE* pht, LONG lLogPixels, const ROPDEST* pDst, LONG x, LONG y, LONG cx, LONG cy,
                const ROPSOURCE* pSrc, LONG sx, LONG sy, BYTE rop3, const ROPBRUSH* pBrush);
