#pragma once
// Reduction of a 24-bit brush pattern (bytes blue, green, red) to 1 bit a pixel (white = 1,
// the leftmost pixel in the most significant bit).
#include <windows.h>

// Dot count: a pixel is white when the set bits of its three bytes, as a percentage of 24
// (MulDiv), reach lThreshold.
void ReduceDotCount(const BYTE* pScan0, LONG lDelta, LONG cx, LONG cy, LONG lThreshold, BYTE* pOut, LONG cjOut);

// Gray error diffusion: gray = (77R + 151G + 28B + 128) >> 8, diffused row by row, left to
// right, 5/16 right, 3/16 lower left, 5/16 below, 3/16 lower right (each share truncated toward
// zero); white where the diffused value is 255. FALSE when the work rows cannot be allocated.
BOOL ReduceGrayDiffusion(const BYTE* pScan0, LONG lDelta, LONG cx, LONG cy, BYTE* pOut, LONG cjOut);
