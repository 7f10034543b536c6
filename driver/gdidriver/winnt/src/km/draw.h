#pragma once
// What the drawing hooks share: their view of the PDEV, the clip rectangles of a call, the
// brush of a call as the ternary engine takes it, and the one rectangle step of DrvBitBlt.
#include <windows.h>
#include <winddi.h>

#include <cstddef>

#include "stretch.h"
#include "ternary.h"

extern "C" BOOL APIENTRY DrvBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                                   RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush,
                                   ROP4 rop4);

struct _PDEV;
typedef struct _PDEV* PPDEVDRAW;

// The PDEV of a drawing hook's surface (the PDEV check), or none.
PPDEVDRAW DrawCheck(SURFOBJ* pso);
// The same, and the page is marked drawn.
PPDEVDRAW DrawBegin(SURFOBJ* pso);
// The resolution that sets the hatch and pattern magnification.
LONG DrawLogPixels(PPDEVDRAW ppdev);
// The PDEV's halftone state, built from its dither data when not yet built.
const HALFTONESTATE* DrawHalftone(PPDEVDRAW ppdev);
// Offset of the page's place on its sheet (N-up cell and centring).
POINTL DrawOrigin(PPDEVDRAW ppdev);
// The surface's bits (the page bitmap once checked) as the ternary engine writes them.
ROPDEST DrawPage(PPDEVDRAW ppdev, SURFOBJ* pso);
// Graphic enhanced mode and its values.
BOOL DrawEnhanced(PPDEVDRAW ppdev);
ROP4 DrawEnhancedRop(PPDEVDRAW ppdev);
BOOL DrawEnhancedTransparent(PPDEVDRAW ppdev);
// Brush reduction settings and the next realization serial.
LONG DrawBrushMethod(PPDEVDRAW ppdev);
LONG DrawBrushThreshold(PPDEVDRAW ppdev);
SHORT DrawNextBrushSerial(PPDEVDRAW ppdev);
// The scratch bitmap of the surface (one page, 1 bit a pixel) and a temporary surface over it.
BYTE* DrawScratch(PPDEVDRAW ppdev);
SURFOBJ* DrawTempSurface(PPDEVDRAW ppdev, LONG cx, LONG cy, ULONG iFormat, PVOID pvBits, HBITMAP* phbm);
void DrawTempSurfaceDone(SURFOBJ* pso, HBITMAP hbm);
// The Paint program's zoom (per mille) when the job comes from it and it is not 1000, else 0;
// pbFit tells whether the page is fitted.
LONG DrawPaintZoom(PPDEVDRAW ppdev, BOOL* pbFit);

// Clip rectangles of a call within `bounds`: the bounds alone without a clip or with a trivial
// one, the clip's bounds with DC_RECT, its rectangles (64 a batch) with DC_COMPLEX; the
// enumeration stops when the job is aborted. FALSE from the callback stops it too.
template <class F>
BOOL ForEachClipRect(SURFOBJ* pso, CLIPOBJ* pco, const RECTL& bounds, F&& f);

// A brush as the module realizes it (the engine keeps and frees it).
typedef struct _REALIZEDBRUSH {
    SURFOBJ* psoMask;  // kept, not drawn with
    SHORT iHatch;      // below 6 a standard hatch, else a pattern brush
    SHORT iSerial;
    SHORT sReserved;
    ULONG Color1;  // the colour of the pattern's 1 bits (device RGB)
    ULONG Color0;  // and of its 0 bits
    LONG cxPattern, cyPattern;
    LONG cjRow;
    SHORT iBitmapFormat;
    SHORT fjBitmap;
    PVOID pvPatternFlag;  // non-null for pattern brushes
    SHORT cxPat, cyPat;
    BYTE ajBits[4];  // 8 x 8: 16 rows of 2 bytes (tiled 2 x 2); else rows of cjRow bytes, top first
} REALIZEDBRUSH;
static_assert(offsetof(REALIZEDBRUSH, ajBits) == 52 && sizeof(REALIZEDBRUSH) == 56, "realized brush layout");

// The brush of a call for the ternary engine: none (white), a solid colour's halftone, or a
// realized hatch or pattern. FALSE for a brush that cannot be realized or is of no usable kind.
BOOL DrawBrush(BRUSHOBJ* pbo, ROPBRUSH* pBrush);

// The ternary code of a two-operand mix code (R2_*) in which the pen is the pattern.
BYTE Rop3OfMix(ULONG mix);

// One clipped rectangle of a bit-block transfer with a 1-bit or no source, on the page.
BOOL DrawRect(PPDEVDRAW ppdev, SURFOBJ* pso, const RECTL& rcl, const ROPSOURCE* pSrc, LONG sx, LONG sy, BYTE rop3,
              const ROPBRUSH* pBrush);

// The stretch with a raster operation and a brush colour: DrvBitBlt's colour sources.
BOOL TextStretchBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst, RECTL* prclSrc,
                    const ULONG* pBrushColor, BYTE rop3, const ULONG* pColors, FLONG fl);

// ---------------------------------------------------------------------------------------------

inline BOOL RectIntersect(const RECTL& a, const RECTL& b, RECTL& out) {
    out.left = a.left > b.left ? a.left : b.left;
    out.top = a.top > b.top ? a.top : b.top;
    out.right = a.right < b.right ? a.right : b.right;
    out.bottom = a.bottom < b.bottom ? a.bottom : b.bottom;
    return out.left < out.right && out.top < out.bottom;
}

template <class F>
BOOL ForEachClipRect(SURFOBJ* pso, CLIPOBJ* pco, const RECTL& bounds, F&& f) {
    RECTL r;
    if (!pco || pco->iDComplexity == DC_TRIVIAL) return RectIntersect(bounds, bounds, r) ? f(r) : TRUE;
    if (pco->iDComplexity == DC_RECT) return RectIntersect(pco->rclBounds, bounds, r) ? f(r) : TRUE;
    struct {
        ULONG c;
        RECTL arcl[64];
    } batch;
    CLIPOBJ_cEnumStart(pco, FALSE, CT_RECTANGLES, CD_ANY, 0);
    BOOL more;
    do {
        if (EngCheckAbort(pso)) return FALSE;
        more = CLIPOBJ_bEnum(pco, sizeof(batch), reinterpret_cast<ULONG*>(&batch));
        for (ULONG i = 0; i < batch.c && i < 64; ++i)
            if (RectIntersect(batch.arcl[i], bounds, r) && !f(r)) return FALSE;
    } while (more);
    return TRUE;
}
