// The drawing hooks handing each call to the engine, drawn on the page bitmap at the page's
// place on the sheet. Colours become black or white by their gray level.
#include "raster.h"

namespace {

// Moves the surface's first scan line to the placed origin for one call. An origin off a byte
// boundary is drawn through a shadow bitmap of the rows the call may touch.
struct PlacedSurface {
    SURFOBJ* so;
    // Scan line pointer, size and stride as they were on entry; the destructor puts them back.
    PVOID scan0;
    SIZEL size;
    LONG delta;
    // Set when there is nothing to draw or no shadow could be allocated; the hooks then skip the
    // engine call and return TRUE.
    bool empty = false;
    POINTL o{0, 0};
    // Rows y0 up to but not including y1 are the ones copied, counted from the placed origin.
    LONG y0 = 0, y1 = 0, shadowBytes = 0;
    BYTE* shadow = nullptr;
    // Moving the surface instead of the coordinates lets the hooks pass paths, clips and
    // rectangles on unchanged.
    PlacedSurface(PDEV* pdev, SURFOBJ* s, CLIPOBJ* pco)
        : so(s), scan0(s->pvScan0), size(s->sizlBitmap), delta(s->lDelta) {
        PlacedOrigin(pdev, &o);
        if (o.x >= size.cx || o.y >= size.cy || o.x < 0 || o.y < 0 || !scan0) {
            empty = true;
            return;
        }
        pdev->Drawn = 1;
        LONG w = size.cx - o.x, h = size.cy - o.y;
        // On a byte boundary the high bit is still the first pixel, so a pointer shift is enough:
        // origin (16, 10) adds ten strides and 2 bytes. The size shrinks by the origin, or drawing
        // could run past the right edge into the next row.
        if (o.x % 8 == 0) {
            so->pvScan0 = static_cast<BYTE*>(scan0) + static_cast<ptrdiff_t>(o.y) * delta + o.x / 8;
            so->sizlBitmap = {w, h};
            return;
        }
        y0 = 0;
        y1 = h;
        // The clip is in the page's own coordinates, as the shadow is, so its bounds give the rows
        // directly. Without a clip the full height is copied.
        if (pco) {
            y0 = pco->rclBounds.top < 0 ? 0 : pco->rclBounds.top;
            y1 = pco->rclBounds.bottom > h ? h : pco->rclBounds.bottom;
        }
        if (y1 <= y0) {
            empty = true;
            return;
        }
        // Rounded up to whole 32-bit units, as engine bitmaps require: 4700 pixels take 588 bytes.
        // The shadow has all h rows even when few are copied, so row numbers need no adjustment.
        shadowBytes = (w + 31) / 32 * 4;
        shadow = static_cast<BYTE*>(EngAllocMem(FL_ZERO_MEMORY, static_cast<ULONG>(shadowBytes) * static_cast<ULONG>(h), 0x64616873));
        if (!shadow) {
            empty = true;
            return;
        }
        // The page's pixels are loaded first because raster operations may read the destination,
        // and untouched pixels must return unchanged.
        for (LONG y = y0; y < y1; ++y) Copy(Row(y), shadow + static_cast<ptrdiff_t>(y) * shadowBytes, w, true);
        so->pvScan0 = so->pvBits = shadow;
        so->lDelta = shadowBytes;
        so->sizlBitmap = {w, h};
    }
    // The widening to ptrdiff_t keeps the row offset from overflowing 32 bits.
    BYTE* Row(LONG y) const { return static_cast<BYTE*>(scan0) + static_cast<ptrdiff_t>(y + o.y) * delta; }
    // Pixels [o.x, o.x + w) of a page row to or from a shadow row starting at pixel 0.
    void Copy(BYTE* page, BYTE* sh, LONG w, bool in) const {
        // Goes pixel by pixel because the two sides have different bit positions: with o.x = 10,
        // shadow pixel 0 (byte 0, 0x80) is page pixel 10 (byte 1, 0x20). Page pixels left of o.x
        // in a shared byte keep their value.
        for (LONG x = 0; x < w; ++x) {
            LONG px = x + o.x;
            BYTE pbit = static_cast<BYTE>(0x80 >> (px & 7)), sbit = static_cast<BYTE>(0x80 >> (x & 7));
            if (in) sh[x >> 3] = (page[px >> 3] & pbit) ? (sh[x >> 3] | sbit) : (sh[x >> 3] & ~sbit);
            else page[px >> 3] = (sh[x >> 3] & sbit) ? (page[px >> 3] | pbit) : (page[px >> 3] & ~pbit);
        }
    }
    // Runs after the engine call has returned. The shadow must be copied back before it is freed,
    // and the surface fields restored so that the next call starts from the whole bitmap.
    ~PlacedSurface() {
        if (shadow) {
            for (LONG y = y0; y < y1; ++y)
                Copy(Row(y), shadow + static_cast<ptrdiff_t>(y) * shadowBytes, size.cx - o.x, false);
            EngFreeMem(shadow);
            so->pvBits = scan0;
            so->lDelta = delta;
        }
        so->pvScan0 = scan0;
        so->sizlBitmap = size;
    }
};

// A solid brush's RGB colour as the page's white (1) or black (0) for one call.
struct MonoBrush {
    BRUSHOBJ* bo;
    ULONG color = 0;
    explicit MonoBrush(BRUSHOBJ* b) : bo(b) {
        // 0xFFFFFFFF marks a brush that is not solid; its pattern is left alone.
        if (!bo || bo->iSolidColor == 0xFFFFFFFF) return;
        color = bo->iSolidColor;
        ULONG r = color & 0xFF, g = (color >> 8) & 0xFF, bl = (color >> 16) & 0xFF;
        // Rounded gray against 128: pure green gives 153 and becomes 1, pure red gives 77 and
        // becomes 0.
        bo->iSolidColor = (3 * r + 6 * g + bl + 5) / 10 >= 128 ? 1 : 0;
    }
    // The brush object belongs to the engine, so its colour is put back after the call.
    ~MonoBrush() {
        if (bo && bo->iSolidColor != 0xFFFFFFFF) bo->iSolidColor = color;
    }
};

// A source's colour table as the page's white (1) or black (0) for one call.
struct MonoXlate {
    XLATEOBJ* xo;
    ULONG saved[256];
    ULONG n = 0;
    explicit MonoXlate(XLATEOBJ* x) : xo(x) {
        // Translations without a table, or with more entries than saved can hold, are left as they
        // are; n stays 0 and the destructor then does nothing.
        if (!xo || !(xo->flXlate & XO_TABLE) || !xo->pulXlate || xo->cEntries > 256) return;
        n = xo->cEntries;
        for (ULONG i = 0; i < n; ++i) {
            // Each entry is saved before it is overwritten, because the table is changed in place
            // and belongs to the caller.
            ULONG c = saved[i] = xo->pulXlate[i];
            ULONG r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
            xo->pulXlate[i] = (3 * r + 6 * g + b + 5) / 10 >= 128 ? 1 : 0;
        }
    }
    ~MonoXlate() {
        for (ULONG i = 0; i < n; ++i) xo->pulXlate[i] = saved[i];
    }
};

}  // namespace

extern "C" {

BOOL APIENTRY DrvCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                          POINTL* pptlSrc) {
    PDEV* pdev = CheckPdev(psoDest);
    if (!pdev) return FALSE;
    // The guards are destroyed in reverse order when the hook returns, after the engine's result
    // has been taken: colours first, then the surface.
    PlacedSurface placed(pdev, psoDest, pco);
    MonoXlate mono(pxlo);
    return placed.empty || EngCopyBits(psoDest, psoSrc, pco, pxlo, prclDest, pptlSrc);
}

BOOL APIENTRY DrvStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo,
                            POINTL* pptlBrushOrg, LINEATTRS* plineattrs, MIX mix) {
    PDEV* pdev = CheckPdev(pso);
    if (!pdev) return FALSE;
    PlacedSurface placed(pdev, pso, pco);
    MonoBrush mono(pbo);
    return placed.empty || EngStrokePath(pso, ppo, pco, pxo, pbo, pptlBrushOrg, plineattrs, mix);
}

BOOL APIENTRY DrvTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                         BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) {
    PDEV* pdev = CheckPdev(pso);
    if (!pdev) return FALSE;
    PlacedSurface placed(pdev, pso, pco);
    MonoBrush fore(pboFore), back(pboOpaque);
    return placed.empty ||
           EngTextOut(pso, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix);
}

BOOL APIENTRY DrvBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                        RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush,
                        ROP4 rop4) {
    PDEV* pdev = CheckPdev(psoTrg);
    if (!pdev) return FALSE;
    PlacedSurface placed(pdev, psoTrg, pco);
    MonoBrush mono(pbo);
    // Brush and source carry colours separately, so both need converting for this one call.
    MonoXlate monoSource(pxlo);
    return placed.empty ||
           EngBitBlt(psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
}

BOOL APIENTRY DrvStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                            COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc,
                            POINTL* pptlMask, ULONG iMode) {
    PDEV* pdev = CheckPdev(psoDest);
    if (!pdev) return FALSE;
    PlacedSurface placed(pdev, psoDest, pco);
    MonoXlate mono(pxlo);
    return placed.empty ||
           EngStretchBlt(psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc, pptlMask, iMode);
}

// Hands the colour back for the engine to halftone; pul is not written.
ULONG APIENTRY DrvDitherColor(DHPDEV dhpdev, ULONG iMode, ULONG rgb, ULONG* pul) { return DCR_HALFTONE; }

// No realization of its own: the engine's pattern is used as it stands.
BOOL APIENTRY DrvRealizeBrush(BRUSHOBJ* pbo, SURFOBJ* psoTarget, SURFOBJ* psoPattern, SURFOBJ* psoMask,
                              XLATEOBJ* pxlo, ULONG iHatch) {
    return FALSE;
}

BOOL APIENTRY DrvFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
                          FLONG flOptions) {
    PDEV* pdev = CheckPdev(pso);
    if (!pdev) return FALSE;
    PlacedSurface placed(pdev, pso, pco);
    MonoBrush mono(pbo);
    return placed.empty || EngFillPath(pso, ppo, pco, pbo, pptlBrushOrg, mix, flOptions);
}

BOOL APIENTRY DrvStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pboStroke,
                                   LINEATTRS* plineattrs, BRUSHOBJ* pboFill, POINTL* pptlBrushOrg, MIX mixFill,
                                   FLONG flOptions) {
    PDEV* pdev = CheckPdev(pso);
    if (!pdev) return FALSE;
    PlacedSurface placed(pdev, pso, pco);
    // Tested once here because two engine calls follow.
    if (placed.empty) return TRUE;
    BOOL ok;
    {
        // The fill's conversion ends before the stroke's begins. If both were the same brush, a
        // converted white of 1 would be read as a colour with red 1, gray 0, and the stroke would
        // turn black.
        MonoBrush fill(pboFill);
        ok = EngFillPath(pso, ppo, pco, pboFill, pptlBrushOrg, mixFill, flOptions);
    }
    MonoBrush stroke(pboStroke);
    // The stroke comes second so that it lies over the fill, and is left out if the fill failed.
    // The same mix serves both.
    return ok && EngStrokePath(pso, ppo, pco, pxo, pboStroke, pptlBrushOrg, plineattrs, mixFill);
}

BOOL APIENTRY DrvPaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix) {
    PDEV* pdev = CheckPdev(pso);
    if (!pdev) return FALSE;
    // The clip is the shape being painted here, so its bounds also limit the rows a shadow has to
    // copy.
    PlacedSurface placed(pdev, pso, pco);
    MonoBrush mono(pbo);
    return placed.empty || EngPaint(pso, pco, pbo, pptlBrushOrg, mix);
}

}  // extern "C"
