// A stand-in PDEV for the drawing hooks' tests before the module's own: a page bitmap, a
// scratch bitmap, the halftone and the settings the hooks read.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "draw.h"
#include "fake_draw.h"

// The constructor stores the object's own address in so.dhpdev, which is how a surface leads back
// to its FakePdev.
FakePdev* FakeOf(SURFOBJ* pso) { return pso ? reinterpret_cast<FakePdev*>(pso->dhpdev) : nullptr; }

// Gives null for a missing surface, a different tag or an aborted job. Callers must test the
// result, because the getters below dereference it without a check.
PPDEVDRAW DrawCheck(SURFOBJ* pso) {
    FakePdev* p = FakeOf(pso);
    if (!p || p->tag != 0x746F6C53) return nullptr;
    if (EngCheckAbort(pso)) return nullptr;
    return reinterpret_cast<PPDEVDRAW>(p);
}
PPDEVDRAW DrawBegin(SURFOBJ* pso) {
    PPDEVDRAW p = DrawCheck(pso);
    if (p) reinterpret_cast<FakePdev*>(p)->drawn = TRUE;
    return p;
}
static FakePdev* F(PPDEVDRAW p) { return reinterpret_cast<FakePdev*>(p); }
LONG DrawLogPixels(PPDEVDRAW p) { return F(p)->dpi; }
const HALFTONESTATE* DrawHalftone(PPDEVDRAW p) {
    // Built on first use and kept while bBuilt is set, so contrast has to be set before the first
    // call.
    if (!F(p)->ht.bBuilt) BuildHalftone(&F(p)->ht, nullptr, 0, F(p)->contrast);
    return &F(p)->ht;
}
POINTL DrawOrigin(PPDEVDRAW p) { return F(p)->origin; }
ROPDEST DrawPage(PPDEVDRAW, SURFOBJ* pso) {
    return {static_cast<BYTE*>(pso->pvBits), pso->sizlBitmap.cx, pso->sizlBitmap.cy, std::abs(pso->lDelta)};
}
BOOL DrawEnhanced(PPDEVDRAW p) { return F(p)->enhanced; }
ROP4 DrawEnhancedRop(PPDEVDRAW p) { return F(p)->enhancedRop; }
BOOL DrawEnhancedTransparent(PPDEVDRAW p) { return F(p)->transparent; }
LONG DrawBrushMethod(PPDEVDRAW p) { return F(p)->method; }
LONG DrawBrushThreshold(PPDEVDRAW p) { return F(p)->threshold; }
SHORT DrawNextBrushSerial(PPDEVDRAW p) {
    // Zero is skipped when the counter wraps: after -1 comes 1.
    if (++F(p)->serial == 0) F(p)->serial = 1;
    return F(p)->serial;
}
BYTE* DrawScratch(PPDEVDRAW p) { return F(p)->scratch.data(); }
SURFOBJ* DrawTempSurface(PPDEVDRAW p, LONG cx, LONG cy, ULONG iFormat, PVOID pvBits, HBITMAP* phbm) {
    LONG bpp = iFormat == BMF_1BPP ? 1 : iFormat == BMF_24BPP ? 24 : 32;
    // Rows are rounded up to whole bytes, then to 4 bytes: 33 pixels at 1 bpp need 5 bytes and get
    // 8.
    LONG stride = ((bpp * cx + 7) / 8 + 3) & ~3;
    HBITMAP h = EngCreateBitmap(SIZEL{cx, cy}, stride, iFormat, BMF_TOPDOWN | BMF_NOZEROINIT, pvBits);
    if (!h) return nullptr;
    SURFOBJ* so = EngLockSurface(reinterpret_cast<HSURF>(h));
    *phbm = h;
    return so;
}
// Unlocks before deleting, and takes either argument as null, so it also fits a DrawTempSurface
// call that made the bitmap but could not lock it.
void DrawTempSurfaceDone(SURFOBJ* pso, HBITMAP hbm) {
    if (pso) EngUnlockSurface(pso);
    if (hbm) EngDeleteSurface(reinterpret_cast<HSURF>(hbm));
}
LONG DrawPaintZoom(PPDEVDRAW p, BOOL* pbFit) {
    *pbFit = F(p)->fit;
    return F(p)->paintZoom;
}

FakePdev::FakePdev(LONG w, LONG h, LONG dpi_) : cx(w), cy(h), stride(((w + 31) / 32) * 4), dpi(dpi_) {
    page.assign(static_cast<size_t>(stride) * h, 0xFF);
    scratch.assign(page.size(), 0);
    // The surface points at this object and into page, so a FakePdev must stay at its address and
    // page must not be resized.
    so.dhpdev = reinterpret_cast<DHPDEV>(this);
    so.sizlBitmap = {w, h};
    so.pvBits = so.pvScan0 = page.data();
    so.lDelta = stride;
    so.iBitmapFormat = BMF_1BPP;
    so.iType = STYPE_BITMAP;
    so.fjBitmap = BMF_TOPDOWN;
    so.cjBits = static_cast<ULONG>(page.size());
}
