// DrvStretchBlt and the stretch with a raster operation and a brush colour (colour sources of
// DrvBitBlt): sources of every depth stretched and dithered onto the 1-bit page.
#include <algorithm>
#include <cstring>

#include "draw.h"

namespace {

// Turns a GDI source surface and its colour translation into a STRETCHSOURCE and has StretchBits
// draw it onto the 1-bit page, clip rectangle by clip rectangle. TextStretchBlt and DrvStretchBlt
// both end in Stretch, which calls MakeSource, then applies the Paint zoom, then moves everything
// by the page origin. The palette array lives on Stretch's stack and the STRETCHSOURCE points into
// it, so both must last until the final clip rectangle. MakeSource answers false for an unlisted
// format or an indexed source without colours, and Stretch then returns TRUE without drawing.
bool MakeSource(SURFOBJ* pso, XLATEOBJ* pxlo, const ULONG* pColors, STRETCHSOURCE& s, ULONG (&palette)[256]) {
    std::memset(&s, 0, sizeof s);
    switch (pso->iBitmapFormat) {
        case BMF_1BPP: s.cBitCount = 1; break;
        case BMF_4BPP: s.cBitCount = 4; break;
        case BMF_8BPP: s.cBitCount = 8; break;
        case BMF_16BPP: s.cBitCount = 16; break;
        case BMF_24BPP: s.cBitCount = 24; break;
        case BMF_32BPP: s.cBitCount = 32; break;
        case BMF_4RLE: s.cBitCount = 4; s.iCompression = STRETCH_RLE4; break;
        case BMF_8RLE: s.cBitCount = 8; s.iCompression = STRETCH_RLE8; break;
        default: return false;
    }
    s.cx = pso->sizlBitmap.cx;
    s.cy = pso->sizlBitmap.cy;
    s.bTopDown = (pso->fjBitmap & BMF_TOPDOWN) != 0;
    // Run-length data has no fixed row stride, so it is passed as one stream with its length;
    // plain rows need the top row and the signed step between rows.
    if (s.iCompression != STRETCH_RGB) {
        s.pBits = static_cast<const BYTE*>(pso->pvBits);
        s.cjBits = pso->cjBits;
    } else {
        s.pScan0 = static_cast<const BYTE*>(pso->pvScan0);
        s.lDelta = pso->lDelta;
    }
    if (s.cBitCount <= 8) {
        // The translation's colours, at most 2^bpp of them; a 1-bit source without one takes
        // the caller's two colours.
        ULONG n = 1u << s.cBitCount;
        ULONG have = 0;
        if (pxlo && (pxlo->flXlate & XO_TABLE) && pxlo->pulXlate) {
            // The smaller count wins: a 4-bit source copies 16 entries of a 256-entry table, and
            // just 10 of a 10-entry one.
            have = std::min(n, pxlo->cEntries);
            std::memcpy(palette, pxlo->pulXlate, have * sizeof(ULONG));
        } else if (pxlo) {
            for (ULONG i = 0; i < n; ++i) palette[i] = XLATEOBJ_iXlate(pxlo, i);
            have = n;
        } else if (pColors && s.cBitCount == 1) {
            palette[0] = pColors[0];
            palette[1] = pColors[1];
            have = 2;
        } else {
            return false;
        }
        s.pPalette = palette;
        s.cPalette = have;
    } else if (s.cBitCount == 16 && pxlo && !(pxlo->flXlate & (XO_TABLE | XO_TRIVIAL))) {
        // The masks start as 5-5-5. If the query does not return three, bBitfields stays FALSE
        // from the memset; 5-6-5 masks (0xF800, 0x07E0, 0x001F) set it.
        ULONG masks[3] = {0x7C00, 0x03E0, 0x001F};
        if (XLATEOBJ_cGetPalette(pxlo, XO_SRCBITFIELDS, 3, masks) == 3)
            s.bBitfields = !(masks[0] == 0x7C00 && masks[1] == 0x03E0 && masks[2] == 0x001F);
    }
    return true;
}

// A rectangle in (x, y, width, height) form, a negative size for a flipped one.
struct Span {
    LONG x, y, cx, cy;
};
Span SpanOf(const RECTL& r) { return {r.left, r.top, r.right - r.left, r.bottom - r.top}; }

// Puts the edges in order for clipping: left 100 and right 40 become 40 to 100, while SpanOf keeps
// the mirroring as cx = -60.
RECTL Normalized(const RECTL& r) {
    return {std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right), std::max(r.top, r.bottom)};
}

BOOL Stretch(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst, RECTL* prclSrc,
             const ULONG* pBrushColor, BYTE rop3, const ULONG* pColors) {
    PPDEVDRAW ppdev = DrawBegin(psoDst);
    if (!ppdev || !prclDst || !prclSrc || !psoSrc) return FALSE;
    STRETCHSOURCE s;
    ULONG palette[256];
    if (!MakeSource(psoSrc, pxlo, pColors, s, palette)) return TRUE;  // not converted: nothing drawn
    Span d = SpanOf(*prclDst), src = SpanOf(*prclSrc);
    RECTL bounds = Normalized(*prclDst);
    BOOL fit = FALSE;
    if (LONG zoom = DrawPaintZoom(ppdev, &fit)) {
        // The Paint program's zoom: the page scaled, or the source cut to what the page holds.
        if (fit || zoom <= 1000) {
            // The zoom is in thousandths, so 5000 at 500 gives 2500. The product is formed in 64
            // bits because it can pass the LONG range.
            auto scale = [zoom](LONG v) { return static_cast<LONG>(static_cast<long long>(v) * zoom / 1000); };
            d = {scale(d.x), scale(d.y), scale(d.cx), scale(d.cy)};
            bounds = {scale(bounds.left), scale(bounds.top), scale(bounds.right), scale(bounds.bottom)};
        } else {
            LONG cx = static_cast<LONG>(static_cast<long long>(src.cx) * 1000 / zoom);
            LONG cy = static_cast<LONG>(static_cast<long long>(src.cy) * 1000 / zoom);
            // Keeps the far end of the source rows: y 0, cy 800 at zoom 2000 becomes y 400, cy
            // 400. The columns are cut on the right, as src.x stays.
            src.y += src.cy - cy;
            src.cx = cx;
            src.cy = cy;
        }
    }
    ROPDEST page = DrawPage(ppdev, psoDst);
    POINTL o = DrawOrigin(ppdev);
    const HALFTONESTATE* ht = DrawHalftone(ppdev);
    LONG result = 1;
    BOOL ok = ForEachClipRect(psoDst, pco, bounds, [&](const RECTL& r) {
        // The clip and the destination must move by the same origin, or the clip would cut the
        // wrong part.
        RECTL clip{r.left + o.x, r.top + o.y, r.right + o.x, r.bottom + o.y};
        result = StretchBits(ht, &page, d.x + o.x, d.y + o.y, d.cx, d.cy, src.x, src.y, src.cx, src.cy, &s, rop3,
                             pBrushColor, &clip);
        return result >= 0;
    });
    return ok || result < 0;  // zero sizes and unconverted kinds draw nothing and still answer TRUE
}

}  // namespace

BOOL TextStretchBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst, RECTL* prclSrc,
                    const ULONG* pBrushColor, BYTE rop3, const ULONG* pColors, FLONG fl) {
    // Without a translation or a colour pair, the top bit of fl lets the call through; MakeSource
    // still turns away sources of 8 bits or less.
    if (!pxlo && !pColors && !(fl & 0x80000000u)) return FALSE;
    return Stretch(psoDst, psoSrc, pco, pxlo, prclDst, prclSrc, pBrushColor, rop3, pColors);
}

extern "C" BOOL APIENTRY DrvStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                                       XLATEOBJ* pxlo, COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest,
                                       RECTL* prclSrc, POINTL* pptlMask, ULONG iMode) {
    if (!DrawBegin(psoDest)) return FALSE;
    // A surface with neither pointer has no bits to read here, so GDI does the stretch.
    if (psoSrc && !psoSrc->pvBits && !psoSrc->pvScan0)
        return EngStretchBlt(psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc, pptlMask, iMode);
    Stretch(psoDest, psoSrc, pco, pxlo, prclDest, prclSrc, nullptr, 0xCC, nullptr);
    return TRUE;
}
