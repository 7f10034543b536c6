// Brushes: hatches and patterns realized for the 1-bit page, colour patterns reduced to black
// and white first.
#include <cstring>
#include <new>
#include <vector>

#include "draw.h"
#include "reduce.h"

namespace {

// Turns a GDI pattern into a 1-bit realized brush and later describes that brush to the drawing
// code as solid, hatch or pattern. DrvRealizeBrush uses a 1-bit pattern directly, reduces a deeper
// one in a temporary buffer, and copies the rows into memory from BRUSHOBJ_pvAllocRbrush.
// DrawBrush gets the same memory back from BRUSHOBJ_pvGetRbrush, so the two must agree on its
// fields: iHatch separates hatches from patterns, and a pattern is refused unless pvPatternFlag is
// set.
ULONG GrayOf(ULONG rgb) { return GrayOfRgb(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF); }

// Any pattern that is not 1 bit a pixel, as black and white by the gray of its colours.
void ReduceByGray(SURFOBJ* pso, XLATEOBJ* pxlo, BYTE* pOut, LONG cjOut) {
    LONG cx = pso->sizlBitmap.cx, cy = pso->sizlBitmap.cy;
    for (LONG y = 0; y < cy; ++y) {
        // The offset is computed signed because lDelta is negative for a bottom-up bitmap.
        const BYTE* row = static_cast<const BYTE*>(pso->pvScan0) + static_cast<ptrdiff_t>(y) * pso->lDelta;
        BYTE* o = pOut + static_cast<size_t>(y) * cjOut;
        // Only light pixels set a bit below, so dark pixels and the padding at the row end rely on
        // this clearing.
        std::memset(o, 0, static_cast<size_t>(cjOut));
        for (LONG x = 0; x < cx; ++x) {
            ULONG g;
            switch (pso->iBitmapFormat) {
                // The high nibble is the left pixel: x = 0 reads row[0] >> 4 and x = 1 reads
                // row[0] & 15.
                case BMF_4BPP: g = GrayOf(XLATEOBJ_iXlate(pxlo, (x & 1) ? (row[x >> 1] & 15) : (row[x >> 1] >> 4))); break;
                case BMF_8BPP: g = GrayOf(XLATEOBJ_iXlate(pxlo, row[x])); break;
                case BMF_16BPP: {
                    ULONG v = row[2 * x] | (row[2 * x + 1] << 8);
                    // The word is read as 5-5-5 without pxlo, and each part is scaled by 8, so a
                    // full 31 becomes 248.
                    g = GrayOfRgb(((v >> 10) & 31) << 3, ((v >> 5) & 31) << 3, (v & 31) << 3);
                    break;
                }
                case BMF_24BPP: g = GrayOfRgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]); break;
                // Reducible lets only 32-bit patterns reach this branch; the fourth byte of the
                // pixel is ignored.
                default: g = GrayOfRgb(row[4 * x + 2], row[4 * x + 1], row[4 * x]); break;
            }
            // The leftmost pixel is the top bit: x = 10 goes to byte 1 with mask 0x20.
            if (g >= 128) o[x >> 3] |= static_cast<BYTE>(0x80 >> (x & 7));
        }
    }
}

// Guards the default branch of ReduceByGray, which would read any other format as four bytes a
// pixel.
bool Reducible(ULONG iFormat) {
    return iFormat == BMF_4BPP || iFormat == BMF_8BPP || iFormat == BMF_16BPP || iFormat == BMF_24BPP ||
           iFormat == BMF_32BPP;
}

}  // namespace

extern "C" BOOL APIENTRY DrvRealizeBrush(BRUSHOBJ* pbo, SURFOBJ* psoTarget, SURFOBJ* psoPattern, SURFOBJ* psoMask,
                                         XLATEOBJ* pxlo, ULONG iHatch) {
    PPDEVDRAW ppdev = DrawCheck(psoTarget);
    if (!ppdev || !pbo || !psoPattern || psoPattern->iType != STYPE_BITMAP || !psoPattern->pvScan0) return FALSE;
    LONG cx = psoPattern->sizlBitmap.cx, cy = psoPattern->sizlBitmap.cy;
    if (cx <= 0 || cy <= 0 || cx > 0x10000 || cy > 0x10000) return FALSE;
    const BYTE* scan0;
    LONG delta;
    ULONG cjPattern;  // bits size of the 1-bit pattern
    // These defaults fit reduced patterns, where a set bit means light. A 1-bit pattern takes its
    // two colours from pxlo when there is one.
    ULONG color0 = 0x000000, color1 = 0xFFFFFF;
    // Must stay alive until the final copy loop, because scan0 may point into it.
    std::vector<BYTE> reduced;
    if (psoPattern->iBitmapFormat == BMF_1BPP) {
        scan0 = static_cast<const BYTE*>(psoPattern->pvScan0);
        delta = psoPattern->lDelta;
        cjPattern = psoPattern->cjBits;
        if (pxlo) {
            color0 = XLATEOBJ_iXlate(pxlo, 0);
            color1 = XLATEOBJ_iXlate(pxlo, 1);
        }
    } else {
        if (!Reducible(psoPattern->iBitmapFormat)) return FALSE;
        // Rows are padded to 32 bits: cx = 33 gives 8 bytes.
        LONG stride = ((cx + 31) / 32) * 4;
        try {
            reduced.assign(static_cast<size_t>(stride) * cy, 0);
        } catch (const std::bad_alloc&) {
            return FALSE;
        }
        BOOL done = FALSE;
        if (psoPattern->iBitmapFormat == BMF_24BPP) {
            LONG method = DrawBrushMethod(ppdev);
            if (method == 1) {
                ReduceDotCount(static_cast<const BYTE*>(psoPattern->pvScan0), psoPattern->lDelta, cx, cy,
                               DrawBrushThreshold(ppdev), reduced.data(), stride);
                done = TRUE;
            } else if (method == 2) {
                // The diffusion may fail; done then stays FALSE and the plain gray threshold takes
                // over.
                done = ReduceGrayDiffusion(static_cast<const BYTE*>(psoPattern->pvScan0), psoPattern->lDelta, cx, cy,
                                           reduced.data(), stride);
            }
        }
        if (!done) ReduceByGray(psoPattern, pxlo, reduced.data(), stride);
        scan0 = reduced.data();
        delta = stride;
        cjPattern = static_cast<ULONG>(reduced.size());
    }
    // An 8 by 8 pattern is stored doubled to 16 by 16, so it needs 16 rows of 2 bytes, 32 in all.
    bool eight = cx == 8 && cy == 8;
    LONG rowBytes = (cx + 7) / 8;
    size_t bits = eight ? 32 : static_cast<size_t>(rowBytes) * cy;
    size_t size = cjPattern < 32 ? 88 : static_cast<size_t>(cjPattern) + 56;
    // cjPattern follows the source's size, not the layout stored here, so the block is enlarged
    // whenever the packed or doubled rows need more room.
    if (size < offsetof(REALIZEDBRUSH, ajBits) + bits) size = offsetof(REALIZEDBRUSH, ajBits) + bits;
    auto* rb = static_cast<REALIZEDBRUSH*>(BRUSHOBJ_pvAllocRbrush(pbo, static_cast<ULONG>(size)));
    if (!rb) return FALSE;
    std::memset(rb, 0, size);
    rb->psoMask = psoMask;
    // Clamped before narrowing: a value such as 65536 cast straight to SHORT would become 0 and
    // pass for a hatch.
    rb->iHatch = static_cast<SHORT>(iHatch < HS_DDI_MAX ? iHatch : HS_DDI_MAX);
    rb->iSerial = DrawNextBrushSerial(ppdev);
    rb->Color1 = color1;
    rb->Color0 = color0;
    rb->cxPattern = cx;
    rb->cyPattern = cy;
    rb->cjRow = eight ? 2 : rowBytes;
    rb->iBitmapFormat = BMF_1BPP;
    rb->fjBitmap = BMF_TOPDOWN;
    if (iHatch >= HS_DDI_MAX) {
        rb->pvPatternFlag = rb;
        rb->cxPat = static_cast<SHORT>(cx);
        rb->cyPat = static_cast<SHORT>(cy);
    }
    // For the doubled tile, row 9 repeats source row 1, and its single byte fills both halves of
    // the row.
    for (LONG y = 0; y < (eight ? 16 : cy); ++y) {
        const BYTE* src = scan0 + static_cast<ptrdiff_t>(eight ? y % 8 : y) * delta;
        if (eight)
            rb->ajBits[2 * y] = rb->ajBits[2 * y + 1] = src[0];
        else
            std::memcpy(rb->ajBits + static_cast<size_t>(y) * rowBytes, src, static_cast<size_t>(rowBytes));
    }
    return TRUE;
}

BOOL DrawBrush(BRUSHOBJ* pbo, ROPBRUSH* pBrush) {
    std::memset(pBrush, 0, sizeof(*pBrush));
    // No brush counts as success and leaves the record all zero.
    if (!pbo) return TRUE;
    // GDI stores 0xFFFFFFFF here when the brush is not a solid colour and has to be realized.
    if (pbo->iSolidColor != 0xFFFFFFFF) {
        pBrush->iKind = ROPBRUSH_SOLID;
        pBrush->Color = pbo->iSolidColor;
        return TRUE;
    }
    auto* rb = static_cast<REALIZEDBRUSH*>(BRUSHOBJ_pvGetRbrush(pbo));
    if (!rb) return FALSE;
    pBrush->Color0 = rb->Color0;
    pBrush->Color1 = rb->Color1;
    if (rb->iHatch >= 0 && rb->iHatch < HATCH_STYLES) {
        pBrush->iKind = ROPBRUSH_HATCH;
        pBrush->iHatch = rb->iHatch;
        return TRUE;
    }
    if (!rb->pvPatternFlag || rb->cxPattern <= 0 || rb->cyPattern <= 0) return FALSE;
    pBrush->iKind = ROPBRUSH_PATTERN;
    // Points into the realized brush rather than a copy, so it is valid only as long as that
    // memory is.
    pBrush->pBits = rb->ajBits;
    pBrush->cx = rb->cxPattern;
    pBrush->cy = rb->cyPattern;
    pBrush->cjRow = rb->cjRow;
    return TRUE;
}
