// Text: glyph runs of raster fonts drawn as glyph bitmaps per clip rectangle.
#include <algorithm>
#include <cstring>

#include "draw.h"

namespace {

bool AllZero(const RECTL& r) { return !r.left && !r.top && !r.right && !r.bottom; }

// A glyph's bits give no ink: empty, or one clear pixel.
bool Blank(const GLYPHBITS* gb) {
    if (gb->sizlBitmap.cx <= 0 || gb->sizlBitmap.cy <= 0) return true;
    return gb->sizlBitmap.cx == 1 && gb->sizlBitmap.cy == 1 && !(gb->aj[0] & 0x80);
}

// Draws the run into one clip rectangle: the ink of each glyph through the foreground's
// halftone; the glyph's background leaves the page.
BOOL DrawRun(PPDEVDRAW ppdev, SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, const RECTL& clip, const ROPBRUSH& fore) {
    POINTL pos{0, 0};
    bool first = true;
    GLYPHPOS* pgp = nullptr;
    ULONG c = 0;
    bool batches = pstro->pgp == nullptr;
    if (batches) STROBJ_vEnumStart(pstro);
    BOOL more = TRUE;
    do {
        if (batches) {
            more = STROBJ_bEnum(pstro, &c, &pgp);
            if (!pgp && c) return FALSE;
        } else {
            pgp = pstro->pgp;
            c = pstro->cGlyphs;
            more = FALSE;
        }
        for (ULONG i = 0; i < c; ++i) {
            if (EngCheckAbort(pso)) return FALSE;
            GLYPHBITS* gb = pgp[i].pgdf ? pgp[i].pgdf->pgb : nullptr;
            if (pfo) {
                HGLYPH hg = pgp[i].hg;
                GLYPHDATA* gd = nullptr;
                if (FONTOBJ_cGetGlyphs(pfo, FO_GLYPHBITS, 1, &hg, reinterpret_cast<PVOID*>(&gd)) != 1 || !gd) return FALSE;
                gb = gd->gdf.pgb;
            }
            // Position: the first glyph's own; then by the fixed pitch, by the glyph's size
            // when advances equal the bearings, else each glyph's own.
            if (first || (!pstro->ulCharInc && !(pstro->flAccel & SO_CHAR_INC_EQUAL_BEARINGS))) {
                pos = pgp[i].ptl;
            }
            first = false;
            if (gb && !Blank(gb)) {
                RECTL box{pos.x + gb->ptlOrigin.x, pos.y + gb->ptlOrigin.y, 0, 0};
                box.right = box.left + gb->sizlBitmap.cx;
                box.bottom = box.top + gb->sizlBitmap.cy;
                RECTL r;
                if (RectIntersect(box, clip, r)) {
                    ROPSOURCE src{};
                    src.pBits = gb->aj;
                    src.cx = gb->sizlBitmap.cx;
                    src.cy = gb->sizlBitmap.cy;
                    src.lDelta = (gb->sizlBitmap.cx + 7) / 8;
                    src.bMask = TRUE;
                    // Ink (1 bits) takes the pattern, the rest keeps the page: S ? P : D.
                    if (!DrawRect(ppdev, pso, r, &src, r.left - box.left, r.top - box.top, 0xE2, &fore)) return FALSE;
                }
            }
            LONG dx = 0, dy = 0;
            if (pstro->ulCharInc) {
                dx = dy = static_cast<LONG>(pstro->ulCharInc);
            } else if ((pstro->flAccel & SO_CHAR_INC_EQUAL_BEARINGS) && gb) {
                dx = gb->sizlBitmap.cx;
                dy = gb->sizlBitmap.cy;
            }
            if (pstro->flAccel & SO_HORIZONTAL) dy = 0;
            if (pstro->flAccel & SO_VERTICAL) dx = 0;
            if (pstro->flAccel & SO_REVERSED) {
                dx = -dx;
                dy = -dy;
            }
            pos.x += dx;
            pos.y += dy;
        }
    } while (more);
    return TRUE;
}

}  // namespace

extern "C" BOOL APIENTRY DrvTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra,
                                    RECTL* prclOpaque, BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg,
                                    MIX mix) {
    ROP4 rop4 = Rop3OfMix(mix & 0xFF) | (static_cast<ROP4>(Rop3OfMix((mix >> 8) & 0xFF)) << 8);
    PPDEVDRAW ppdev = DrawBegin(pso);
    if (!ppdev || !pstro) return FALSE;
    if (pfo && (pfo->flFontType & FO_TYPE_DEVICE)) return FALSE;
    bool raster = !pfo || (pfo->flFontType & FO_TYPE_RASTER);
    if (!raster) FONTOBJ_pifi(pfo);
    if (prclOpaque && !DrvBitBlt(pso, nullptr, nullptr, pco, nullptr, prclOpaque, nullptr, nullptr, pboOpaque, pptlOrg,
                                 0xF0F0))
        return FALSE;
    if (prclExtra)
        for (RECTL* r = prclExtra; !AllZero(*r); ++r)
            if (!DrvBitBlt(pso, nullptr, nullptr, pco, nullptr, r, nullptr, nullptr, pboFore, pptlOrg, rop4)) return FALSE;
    if (!raster) return FALSE;
    ROPBRUSH fore{};
    fore.iKind = ROPBRUSH_SOLID;
    fore.Color = pboFore ? BRUSHOBJ_ulGetBrushColor(pboFore) : 0;
    if (fore.Color == 0xFFFFFFFF) fore.Color = 0;
    // Without a clip the surface bounds the run: glyph ink may pass the background rectangle.
    RECTL all{0, 0, pso->sizlBitmap.cx, pso->sizlBitmap.cy};
    return ForEachClipRect(pso, pco, all, [&](const RECTL& r) {
        return DrawRun(ppdev, pso, pstro, pfo, r, fore);
    });
}
