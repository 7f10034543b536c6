// The drawing hooks' view of the module's PDEV.
#include <atomic>
#include <cstdlib>

#include "draw.h"
#include "raster.h"

namespace {

// Lets the drawing hooks work on a PDEV through the opaque PPDEVDRAW handle, which the functions
// here cast back to the full structure. A hook first gets its handle from DrawCheck or DrawBegin,
// both of which go through CheckPdev and can return null. The accessors below dereference the
// handle without testing it, so they must run only after that check succeeded.
PDEV* P(PPDEVDRAW p) { return reinterpret_cast<PDEV*>(p); }

}  // namespace

PPDEVDRAW DrawCheck(SURFOBJ* pso) { return reinterpret_cast<PPDEVDRAW>(CheckPdev(pso)); }

PPDEVDRAW DrawBegin(SURFOBJ* pso) {
    PDEV* pdev = CheckPdev(pso);
    if (pdev) pdev->Drawn = 1;
    return reinterpret_cast<PPDEVDRAW>(pdev);
}

LONG DrawLogPixels(PPDEVDRAW p) { return P(p)->LogPixels; }

const HALFTONESTATE* DrawHalftone(PPDEVDRAW p) {
    // Built on first use, so a PDEV that never needs halftones skips the work; later calls reuse
    // the cells.
    if (!P(p)->Halftone.bBuilt) BuildPdevHalftone(P(p));
    return &P(p)->Halftone;
}

POINTL DrawOrigin(PPDEVDRAW p) {
    POINTL out{0, 0};
    PlacedOrigin(P(p), &out);
    return out;
}

ROPDEST DrawPage(PPDEVDRAW, SURFOBJ* pso) {
    return {static_cast<BYTE*>(pso->pvBits), pso->sizlBitmap.cx, pso->sizlBitmap.cy, std::abs(pso->lDelta)};
}

BOOL DrawEnhanced(PPDEVDRAW p) { return P(p)->Job.GraphicEnhancedMode ? TRUE : FALSE; }
ROP4 DrawEnhancedRop(PPDEVDRAW p) { return static_cast<ROP4>(P(p)->GraphicEnhanceModeRop); }
BOOL DrawEnhancedTransparent(PPDEVDRAW p) { return P(p)->GraphicEnhanceModeTransparent ? TRUE : FALSE; }
LONG DrawBrushMethod(PPDEVDRAW p) { return P(p)->BrushColorReductionMethod; }
LONG DrawBrushThreshold(PPDEVDRAW p) { return P(p)->BrushColorReductionThreshold; }

SHORT DrawNextBrushSerial(PPDEVDRAW) {
    // Serials only tell realizations apart; zero is never handed out.
    static std::atomic<unsigned short> serial{0};
    // The first serial is 1. After 65535 the counter wraps to 0 and is stepped again; serials
    // above 32767 come out negative as SHORT.
    unsigned short s = ++serial;
    if (s == 0) s = ++serial;
    return static_cast<SHORT>(s);
}

BYTE* DrawScratch(PPDEVDRAW p) { return P(p)->ScratchBits; }

SURFOBJ* DrawTempSurface(PPDEVDRAW p, LONG cx, LONG cy, ULONG iFormat, PVOID pvBits, HBITMAP* phbm) {
    return CreateTempSurface(P(p), cx, cy, iFormat, pvBits, phbm);
}

void DrawTempSurfaceDone(SURFOBJ* pso, HBITMAP hbm) { DeleteTempSurface(pso, hbm); }

LONG DrawPaintZoom(PPDEVDRAW p, BOOL* pbFit) {
    *pbFit = P(p)->FitFlag ? TRUE : FALSE;
    return P(p)->PaintHost && P(p)->Zoom != 1000 ? P(p)->Zoom : 0;
}
