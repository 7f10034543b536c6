// Paths: strokes drawn by the engine onto the scratch bitmap and composited onto the page;
// fills left to the engine, which breaks them into DrvPaint calls.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "draw.h"

namespace {

// The part of the surface a stroke can reach: the path's bounds grown by the pen, within the
// clip's bounds and the surface.
bool StrokeBounds(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, const LINEATTRS* pla, RECTL& out) {
    RECTFX fx;
    PATHOBJ_vGetBounds(ppo, &fx);
    double grow = 2;
    if (pla && (pla->fl & LA_GEOMETRIC)) {
        double w = std::max(0.0f, pla->elWidth.e);
        grow += w / 2 * std::max(1.0f, pla->eMiterLimit);
    }
    auto lo = [&](FIX v) { return static_cast<LONG>(std::floor(v / 16.0 - grow)); };
    auto hi = [&](FIX v) { return static_cast<LONG>(std::ceil(v / 16.0 + grow)) + 1; };
    RECTL r{lo(fx.xLeft), lo(fx.yTop), hi(fx.xRight), hi(fx.yBottom)};
    RECTL surf{0, 0, pso->sizlBitmap.cx, pso->sizlBitmap.cy};
    if (!RectIntersect(r, surf, out)) return false;
    if (pco && pco->iDComplexity != DC_TRIVIAL && !RectIntersect(out, pco->rclBounds, out)) return false;
    return true;
}

void FillRect1(SURFOBJ* pso, const RECTL& r, BYTE v) {
    for (LONG y = r.top; y < r.bottom; ++y) {
        BYTE* row = static_cast<BYTE*>(pso->pvScan0) + static_cast<ptrdiff_t>(y) * pso->lDelta;
        LONG b0 = r.left >> 3, b1 = (r.right - 1) >> 3;
        BYTE first = static_cast<BYTE>(0xFF >> (r.left & 7)), last = static_cast<BYTE>(0xFF << (7 - ((r.right - 1) & 7)));
        if (b0 == b1) {
            BYTE m = first & last;
            row[b0] = static_cast<BYTE>((row[b0] & ~m) | (v & m));
            continue;
        }
        row[b0] = static_cast<BYTE>((row[b0] & ~first) | (v & first));
        if (b1 > b0 + 1) std::memset(row + b0 + 1, v, static_cast<size_t>(b1 - b0 - 1));
        row[b1] = static_cast<BYTE>((row[b1] & ~last) | (v & last));
    }
}

}  // namespace

extern "C" BOOL APIENTRY DrvStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo,
                                       POINTL* pptlBrushOrg, LINEATTRS* plineattrs, MIX mix) {
    PPDEVDRAW ppdev = DrawCheck(pso);
    if (!ppdev || !ppo) return FALSE;
    if (Rop3OfMix(mix & 0xFF) == 0xAA) return TRUE;  // the pen leaves the page
    DrawBegin(pso);
    BYTE* scratch = DrawScratch(ppdev);
    if (!scratch) return FALSE;
    RECTL area;
    if (!StrokeBounds(pso, ppo, pco, plineattrs, area)) return TRUE;
    HBITMAP hbm = nullptr;
    SURFOBJ* tmp = DrawTempSurface(ppdev, pso->sizlBitmap.cx, pso->sizlBitmap.cy, BMF_1BPP, scratch, &hbm);
    if (!tmp) return FALSE;
    // A pattern brush or a white pen strokes white, any other colour black; the scratch starts
    // as the other colour, and the stroke is ANDed (black) or ORed (white) onto the page.
    ULONG color = pbo ? pbo->iSolidColor : 0;
    bool white = color == 0xFFFFFFFF || (color & 0xFFFFFF) == 0xFFFFFF;
    BRUSHOBJ pen{};
    pen.iSolidColor = white ? 0xFFFFFF : 0;
    FillRect1(tmp, area, white ? 0x00 : 0xFF);
    CLIPOBJ* clip = pco;
    BOOL ok = EngStrokePath(tmp, ppo, clip, pxo, &pen, pptlBrushOrg, plineattrs, mix);
    if (ok) {
        ROPSOURCE src{};
        src.pBits = static_cast<const BYTE*>(tmp->pvScan0);
        src.cx = tmp->sizlBitmap.cx;
        src.cy = tmp->sizlBitmap.cy;
        src.lDelta = tmp->lDelta;
        src.bMask = TRUE;
        ok = DrawRect(ppdev, pso, area, &src, area.left, area.top, white ? 0xEE : 0x88, nullptr);
    }
    DrawTempSurfaceDone(tmp, hbm);
    return ok;
}

extern "C" BOOL APIENTRY DrvFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                                     MIX mix, FLONG flOptions) {
    DrawBegin(pso);
    return FALSE;
}

extern "C" BOOL APIENTRY DrvStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo,
                                              BRUSHOBJ* pboStroke, LINEATTRS* plineattrs, BRUSHOBJ* pboFill,
                                              POINTL* pptlBrushOrg, MIX mixFill, FLONG flOptions) {
    // The engine fills and strokes through DrvPaint and DrvStrokePath, which place their own
    // drawing; the surface's first scan line stays where it is.
    DrawBegin(pso);
    return FALSE;
}
