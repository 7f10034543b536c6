// Bit-block transfers on the 1-bit page: DrvBitBlt, DrvCopyBits, DrvPaint and DrvDitherColor.
#include <algorithm>
#include <cstring>

#include "draw.h"

namespace {

// Two-operand mix code to the ternary code in which the pen is the pattern.
const BYTE kMixToRop3[16] = {0xFF, 0x00, 0x05, 0x0A, 0x0F, 0x50, 0x55, 0x5A,
                             0x5F, 0xA0, 0xA5, 0xAA, 0xAF, 0xF0, 0xF5, 0xFA};

// A copy of the page surface whose first scan line is the page's place on its sheet, cut to the
// page bitmap, for the engine's own drawing.
SURFOBJ PlacedSurface(PPDEVDRAW ppdev, SURFOBJ* pso) {
    SURFOBJ so = *pso;
    ROPDEST page = DrawPage(ppdev, pso);
    POINTL o = DrawOrigin(ppdev);
    LONG ox = std::clamp<LONG>((o.x + 4) & ~7, 0, page.cx), oy = std::clamp<LONG>(o.y, 0, page.cy);
    so.pvScan0 = page.pBits + static_cast<size_t>(oy) * page.cjStride + ox / 8;
    so.pvBits = so.pvScan0;
    so.lDelta = page.cjStride;
    so.sizlBitmap.cx = std::min(so.sizlBitmap.cx, page.cx - ox);
    so.sizlBitmap.cy = std::min(so.sizlBitmap.cy, page.cy - oy);
    so.iBitmapFormat = BMF_1BPP;
    so.iType = STYPE_BITMAP;
    so.cjBits = static_cast<ULONG>(page.cjStride) * so.sizlBitmap.cy;
    return so;
}

}  // namespace

BYTE Rop3OfMix(ULONG mix) { return kMixToRop3[mix & 15]; }

BOOL DrawRect(PPDEVDRAW ppdev, SURFOBJ* pso, const RECTL& rcl, const ROPSOURCE* pSrc, LONG sx, LONG sy, BYTE rop3,
              const ROPBRUSH* pBrush) {
    ROPDEST page = DrawPage(ppdev, pso);
    POINTL o = DrawOrigin(ppdev);
    return TernaryBlt(DrawHalftone(ppdev), DrawLogPixels(ppdev), &page, rcl.left + o.x, rcl.top + o.y,
                      rcl.right - rcl.left, rcl.bottom - rcl.top, pSrc, sx, sy, rop3, pBrush);
}

extern "C" BOOL APIENTRY DrvBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                                   RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush,
                                   ROP4 rop4) {
    PPDEVDRAW ppdev = DrawBegin(psoTrg);
    if (!ppdev || !prclTrg) return FALSE;
    BYTE fg = static_cast<BYTE>(rop4), bg = static_cast<BYTE>(rop4 >> 8);
    if (fg != bg) {
        // Masked operations are the engine's, on the page's place.
        SURFOBJ placed = PlacedSurface(ppdev, psoTrg);
        return EngBitBlt(&placed, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
    }
    RECTL trg = *prclTrg;
    if (trg.left > trg.right) std::swap(trg.left, trg.right);
    if (trg.top > trg.bottom) std::swap(trg.top, trg.bottom);
    bool useSrc = RopUsesSource(fg);
    if (useSrc && (!psoSrc || !pptlSrc)) return FALSE;
    if (useSrc && psoSrc->iBitmapFormat != BMF_1BPP) {
        // Colour sources go through the stretch, 1:1 (or from the source point to the
        // source's end in graphic enhanced mode with a code of its own).
        RECTL src{pptlSrc->x, pptlSrc->y, pptlSrc->x + (trg.right - trg.left), pptlSrc->y + (trg.bottom - trg.top)};
        if (DrawEnhanced(ppdev) && rop4 != 0xCCCC) {
            src.right = psoSrc->sizlBitmap.cx;
            src.bottom = psoSrc->sizlBitmap.cy;
        }
        ROPBRUSH brush;
        if (RopUsesPattern(fg) && !DrawBrush(pbo, &brush)) return TRUE;
        ULONG color = brush.Color, *pColor = nullptr;
        if (RopUsesPattern(fg) && brush.iKind == ROPBRUSH_SOLID) pColor = &color;
        return TextStretchBlt(psoTrg, psoSrc, pco, pxlo, &trg, &src, pColor, fg, nullptr, 0);
    }
    ROPBRUSH brush;
    std::memset(&brush, 0, sizeof brush);
    if (RopUsesPattern(fg) && !DrawBrush(pbo, &brush)) return TRUE;  // an unusable brush draws nothing
    ROPSOURCE src{};
    if (useSrc) {
        if (!psoSrc->pvScan0) return FALSE;
        src.pBits = static_cast<const BYTE*>(psoSrc->pvScan0);
        src.cx = psoSrc->sizlBitmap.cx;
        src.cy = psoSrc->sizlBitmap.cy;
        src.lDelta = psoSrc->lDelta;
        // The colours of the source's 0 and 1 bits.
        if (pxlo && pxlo->cEntries == 2) {
            src.Color0 = XLATEOBJ_iXlate(pxlo, 0);
            src.Color1 = XLATEOBJ_iXlate(pxlo, 1);
        } else if (brush.iKind == ROPBRUSH_HATCH || brush.iKind == ROPBRUSH_PATTERN) {
            src.Color0 = brush.Color0;
            src.Color1 = brush.Color1;
        } else if (brush.iKind == ROPBRUSH_SOLID) {
            src.Color0 = brush.Color;
            src.Color1 = 0xFFFFFF;
        } else {
            src.Color0 = 0x000000;
            src.Color1 = 0xFFFFFF;
        }
    }
    return ForEachClipRect(psoTrg, pco, trg, [&](const RECTL& r) {
        LONG sx = useSrc ? pptlSrc->x + (r.left - trg.left) : 0;
        LONG sy = useSrc ? pptlSrc->y + (r.top - trg.top) : 0;
        return DrawRect(ppdev, psoTrg, r, useSrc ? &src : nullptr, sx, sy, fg, &brush);
    });
}

extern "C" BOOL APIENTRY DrvCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                                     POINTL* pptlSrc) {
    if (!psoDest) return FALSE;
    bool destIsOurs = psoDest->dhpdev != nullptr;
    if (!destIsOurs) {
        // A copy from the page into a bitmap of the engine's.
        if (psoSrc && psoSrc->dhpdev && DrawCheck(psoSrc)) return EngCopyBits(psoDest, psoSrc, pco, pxlo, prclDest, pptlSrc);
        return FALSE;
    }
    PPDEVDRAW ppdev = DrawCheck(psoDest);
    if (!ppdev) return FALSE;
    if (DrawEnhanced(ppdev)) {
        if (psoSrc && psoSrc->iType == STYPE_DEVICE) return EngEraseSurface(psoDest, prclDest, 0xFFFFFFFF);
        if (psoDest->iType != STYPE_DEVICE) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
    }
    DrawBegin(psoDest);
    if (DrawEnhanced(ppdev) && DrawEnhancedTransparent(ppdev) && psoSrc && psoSrc->iBitmapFormat == BMF_24BPP &&
        psoSrc->pvScan0) {
        // White pixels of the source leave the page: the source with every pixel that is not
        // white made black, ANDed; then with every white pixel made black, ORed.
        LONG cx = psoSrc->sizlBitmap.cx, cy = psoSrc->sizlBitmap.cy;
        HBITMAP hbm = nullptr;
        SURFOBJ* tmp = DrawTempSurface(ppdev, cx, cy, BMF_24BPP, nullptr, &hbm);
        if (!tmp) return DrvBitBlt(psoDest, psoSrc, nullptr, pco, pxlo, prclDest, pptlSrc, nullptr, nullptr, nullptr,
                                   DrawEnhancedRop(ppdev));
        BOOL ok = TRUE;
        for (int pass = 0; pass < 2 && ok; ++pass) {
            for (LONG y = 0; y < cy; ++y) {
                const BYTE* s = static_cast<const BYTE*>(psoSrc->pvScan0) + static_cast<ptrdiff_t>(y) * psoSrc->lDelta;
                BYTE* d = static_cast<BYTE*>(tmp->pvScan0) + static_cast<ptrdiff_t>(y) * tmp->lDelta;
                for (LONG x = 0; x < cx; ++x) {
                    bool white = s[3 * x] == 0xFF && s[3 * x + 1] == 0xFF && s[3 * x + 2] == 0xFF;
                    BYTE v = pass == 0 ? (white ? 0xFF : 0x00) : (white ? 0x00 : s[3 * x]);
                    d[3 * x] = v;
                    d[3 * x + 1] = pass == 0 ? v : (white ? 0x00 : s[3 * x + 1]);
                    d[3 * x + 2] = pass == 0 ? v : (white ? 0x00 : s[3 * x + 2]);
                }
            }
            ok = DrvBitBlt(psoDest, tmp, nullptr, pco, pxlo, prclDest, pptlSrc, nullptr, nullptr, nullptr,
                           pass == 0 ? 0x8888 : 0xEEEE);
        }
        DrawTempSurfaceDone(tmp, hbm);
        return ok;
    }
    ROP4 rop = DrawEnhanced(ppdev) ? DrawEnhancedRop(ppdev) : 0xCCCC;
    return DrvBitBlt(psoDest, psoSrc, nullptr, pco, pxlo, prclDest, pptlSrc, nullptr, nullptr, nullptr, rop);
}

extern "C" BOOL APIENTRY DrvPaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix) {
    if (!DrawBegin(pso)) return FALSE;
    RECTL r{0, 0, pso->sizlBitmap.cx, pso->sizlBitmap.cy};
    if (pco && (pco->iDComplexity != DC_TRIVIAL || pco->iFComplexity == FC_RECT)) r = pco->rclBounds;
    // Foreground in the low byte, as Windows lays out ROP4 and mix.
    ROP4 rop4 = Rop3OfMix(mix & 0xFF) | (static_cast<ROP4>(Rop3OfMix((mix >> 8) & 0xFF)) << 8);
    return DrvBitBlt(pso, nullptr, nullptr, pco, nullptr, &r, pptlBrushOrg, nullptr, pbo, pptlBrushOrg, rop4);
}

extern "C" ULONG APIENTRY DrvDitherColor(DHPDEV dhpdev, ULONG iMode, ULONG rgb, ULONG* pul) { return DCR_HALFTONE; }
