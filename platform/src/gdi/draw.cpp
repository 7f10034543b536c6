// Drawing on printer DCs: calls become the driver's hooks, or the engine's services where the
// driver does not hook them, clipped to the printable area. GDI's fallbacks: a fill the driver
// refuses becomes spans painted through DrvPaint with a complex clip, a refused stroke-and-fill a
// fill then a stroke, and a wide line a filled outline unless the driver draws wide lines.
#include <algorithm>
#include <cstring>
#include <tuple>

#include "gdi/gdi.h"

using namespace plat::gdi;
namespace eng = plat::eng;

namespace {

// The hook bit on the surface is tested before the function table, so a function that the driver
// exports but did not ask to have called for this surface is not used. Both misses give nullptr,
// and callers then go on to their engine path. The bit is read through dc.so, which must be set;
// Run turns away a DC without a surface before any drawing code gets here.
template <class F>
F Hook(const Dc& dc, ULONG index, FLONG hook) {
    auto* s = eng::FromSurfobj(dc.so);
    if (!(s->hooks & hook)) return nullptr;
    auto it = dc.fn.find(index);
    return it == dc.fn.end() ? nullptr : reinterpret_cast<F>(reinterpret_cast<void*>(it->second));
}

// A clip object for a call whose drawing lies within `bounds`.
struct ClipFor {
    eng::Clip clip;
    ClipFor(const Dc& dc, const RECTL& bounds) {
        // A bitmap DC can have a clip area of several rectangles, so the whole list goes into the
        // clip object and `bounds` plays no part. One rectangle is reported as a plain rectangle,
        // more than one as complex.
        if (dc.OverBitmap()) {
            clip.rects = dc.ClipArea();
            clip.co.rclBounds = BoundsOf(clip.rects);
            clip.co.iMode = TC_RECTANGLES;
            clip.co.iFComplexity = clip.rects.size() > 1 ? FC_COMPLEX : FC_RECT;
            clip.co.iDComplexity = clip.rects.size() > 1 ? DC_COMPLEX : DC_RECT;
            return;
        }
        RECTL area = dc.Clip(), in;
        clip.co.rclBounds = area;
        clip.co.iFComplexity = FC_RECT;
        clip.co.iMode = TC_RECTANGLES;
        // The clip counts as trivial only if intersecting leaves the bounds unchanged. With an
        // area of 0,0 to 100,100, bounds of 10,10 to 20,20 are trivial, while 90,10 to 110,20 is
        // cut to a right edge of 100 and needs DC_RECT. rclBounds holds the area in both cases,
        // not the intersection.
        bool inside = eng::Intersect(bounds, area, in) && in.left == bounds.left && in.top == bounds.top &&
                      in.right == bounds.right && in.bottom == bounds.bottom;
        clip.co.iDComplexity = inside ? DC_TRIVIAL : DC_RECT;
    }
};

// Puts the edges in order, which drops any mirroring. Code that still needs the direction must
// look at the original rectangle.
RECTL Normal(LONG l, LONG t, LONG r, LONG b) { return {std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)}; }

// The pixels a blit's origin and extent cover; a negative extent covers the pixels before the
// origin's next one, and is kept reversed (left > right) to say the image is mirrored.
RECTL Extent(LONG x, LONG y, LONG w, LONG h) {
    RECTL r{x, y, x + w, y + h};
    // With x = 10 and w = -3 this gives left 11 and right 8, so the pixels covered are 8, 9 and
    // 10, the origin included.
    if (w < 0) r = {x + 1, r.top, x + w + 1, r.bottom};
    if (h < 0) r = {r.left, y + 1, r.right, y + h + 1};
    return r;
}

int BppOf(const Dc& dc) { return dc.bitmap ? dc.bitmap->bpp : eng::BitsPerPixel(dc.so->iBitmapFormat); }

// How a source DC's pixel values become the target's: by colour through both palettes, except
// that a monochrome bitmap's 0 and 1 take the target's text and background colours, and on a
// monochrome target the source's background colour becomes white and every other colour black.
struct SourceXlate {
    // xl.xo points into `table` in the indexed case, so this object has to stay in place and
    // outlive the drawing call that uses the translation.
    eng::Xlate xl;
    std::vector<ULONG> table;
    SourceXlate(const Dc& dst, const Dc& src) {
        const eng::Palette& sp = *src.device->palette;
        const eng::Palette& dp = *dst.device->palette;
        int sbpp = BppOf(src), dbpp = BppOf(dst);
        bool srcMono = sbpp == 1 && !src.bitmap->dib;
        bool dstMono = dbpp == 1;
        ULONG white = eng::IndexOfColor(dp, RGB(255, 255, 255)), black = eng::IndexOfColor(dp, RGB(0, 0, 0));
        // The background colour goes to its palette index and back, so that it becomes a colour
        // the source can really hold. Without the round trip, a colour missing from the palette
        // would not compare equal to any pixel below.
        COLORREF key = eng::ColorOfIndex(sp, eng::IndexOfColor(sp, src.st.bkColor & 0xFFFFFF));
        if (sbpp <= 8) {
            ULONG n = 1u << sbpp;
            for (ULONG i = 0; i < n; ++i) {
                // Between two monochrome surfaces the bits pass unchanged; the text and background
                // colours matter only when the target has more colours.
                if (srcMono && dstMono) {
                    table.push_back(i);
                } else if (srcMono) {
                    table.push_back(eng::IndexOfColor(dp, (i ? dst.st.bkColor : dst.st.textColor) & 0xFFFFFF));
                } else {
                    COLORREF c = eng::ColorOfIndex(sp, i);
                    table.push_back(dstMono ? (c == key ? white : black) : eng::IndexOfColor(dp, c));
                }
            }
            xl.xo.flXlate = XO_TABLE;
            xl.xo.cEntries = n;
            // The pointer is taken after the loop because push_back can move the vector's storage
            // while it grows.
            xl.xo.pulXlate = table.data();
        } else if (dstMono) {
            // Above 8 bits per pixel a table would be too large, so the translation works per
            // pixel: the source palette decodes the value and the result is onKey or offKey,
            // depending on whether it matches the key colour.
            xl.src = std::make_shared<eng::Palette>(sp);
            xl.keyed = true;
            xl.key = key;
            xl.onKey = white;
            xl.offKey = black;
        } else if (sbpp == dbpp && sp.mode == dp.mode && sp.red == dp.red && sp.green == dp.green && sp.blue == dp.blue) {
            xl.xo.flXlate = XO_TRIVIAL;
        } else {
            xl.src = std::make_shared<eng::Palette>(sp);
            xl.dst = dst.device->palette;
        }
    }
};

// A brush of the DC's device for a GDI brush (or a pen's colour); realized by the driver when
// it asks.
struct BrushFor {
    // The realize callback set up below captures `this`, and xl can point at xlTable. The object
    // must therefore not be copied or moved while the brush is in use; callers keep it on the
    // stack or behind a unique_ptr until the drawing call returns.
    eng::Brush b;
    std::vector<BYTE> patBits;
    HSURF patSurf = nullptr;
    eng::Xlate xl;
    ULONG xlTable[256];

    // With `pen` set only the colour of `br` is used and the result is a solid brush, whatever the
    // object's style. `br` is read at once, so it must not be null. A style that none of the
    // branches handles leaves the brush without a pattern and without a solid colour.
    BrushFor(Dc& dc, const State& st, const Object* br, bool pen = false) {
        const eng::Palette& pal = *dc.device->palette;
        // 0xFFFFFFFF is the DDI's mark for a brush that is not solid; a driver seeing it realizes
        // the pattern instead. The solid branch replaces it with a palette index.
        b.bo.iSolidColor = 0xFFFFFFFF;
        if (pen || br->brushStyle == BS_SOLID) {
            b.bo.iSolidColor = eng::IndexOfColor(pal, br->color);
            b.fore = br->color;
            return;
        }
        // A 1-bit pattern (1 = the foreground colour) or the pattern bitmap's own pixels.
        LONG w = 8, h = 8;
        int bpp = 1;
        // HS_DDI_MAX tells the driver that the brush is not one of the standard hatches, so it has
        // to look at the pattern surface.
        ULONG iHatch = HS_DDI_MAX;
        std::vector<ULONG> colors;
        LONG rowBytes = 2;
        if (br->brushStyle == BS_HATCHED) {
            static const BYTE hatch[6][8] = {
                {0, 0, 0, 0xFF, 0, 0, 0, 0},
                {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10},
                {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},
                {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},
                {0x10, 0x10, 0x10, 0xFF, 0x10, 0x10, 0x10, 0x10},
                {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},
            };
            iHatch = static_cast<ULONG>(br->hatch);
            patBits.assign(16, 0);
            // Each 8-pixel row takes two bytes, matching rowBytes = 2, and the hatch goes into the
            // first. HatchMask reads patBits with the same step of two, so the two must change
            // together.
            for (int y = 0; y < 8; ++y) patBits[y * 2] = hatch[br->hatch][y];
            // Entry 0 colours the gaps and entry 1 the lines, following the set bits of the hatch
            // table.
            colors = {st.bkColor, br->color};
            b.fore = br->color;
            b.back = st.bkColor;
        } else if ((br->brushStyle == BS_PATTERN || br->brushStyle == BS_DIBPATTERN) && br->pattern) {
            const Object& bm = *br->pattern;
            w = bm.width;
            h = bm.height;
            bpp = bm.bpp;
            // Rows of the pattern bitmap are padded to 16 bits. A width of 10 at 4 bits per pixel
            // is 40 bits, which rounds up to 3 words, or 6 bytes.
            rowBytes = static_cast<LONG>(((w * bpp + 15) / 16) * 2);
            patBits = bm.bits;
            if (bpp == 1) colors = {st.textColor, st.bkColor};  // monochrome patterns take the DC's colours
            b.fore = st.textColor;
            b.back = st.bkColor;
        } else {
            return;
        }
        // The engine's copy: device colour indices.
        xl.dst = dc.device->palette;
        if (bpp <= 8) {
            ULONG n = 1u << bpp;
            for (ULONG i = 0; i < n; ++i)
                xlTable[i] = eng::IndexOfColor(pal, i < colors.size() ? colors[i] : (i ? 0xFFFFFF : 0));
            xl.xo.flXlate = XO_TABLE;
            xl.xo.cEntries = n;
            xl.xo.pulXlate = xlTable;
        } else {
            xl.src = std::make_shared<eng::Palette>();
            xl.src->mode = bpp == 16 ? PAL_BITFIELDS : PAL_BGR;
            xl.src->red = 0x7C00;
            xl.src->green = 0x03E0;
            xl.src->blue = 0x001F;
        }
        ULONG fmt = bpp == 1 ? BMF_1BPP : bpp == 4 ? BMF_4BPP : bpp == 8 ? BMF_8BPP : bpp == 16 ? BMF_16BPP
                  : bpp == 24 ? BMF_24BPP : BMF_32BPP;
        // The surface is laid over patBits rather than owning its pixels, so patBits must live as
        // long as patSurf does.
        patSurf = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{w, h}, rowBytes, fmt, BMF_TOPDOWN, patBits.data()));
        SURFOBJ* ps = patSurf ? EngLockSurface(patSurf) : nullptr;
        if (!ps) return;
        b.patW = w;
        b.patH = h;
        // The pattern is kept row by row as device colour indices, so pixel x, y is found at y *
        // patW + x, and the engine can paint with it without translating again.
        for (LONG y = 0; y < h; ++y)
            for (LONG x = 0; x < w; ++x) b.pattern.push_back(XLATEOBJ_iXlate(&xl.xo, eng::GetPixel(ps, x, y)));
        EngUnlockSurface(ps);
        auto realize = dc.fn.find(INDEX_DrvRealizeBrush);
        if (realize != dc.fn.end()) {
            auto f = reinterpret_cast<PFN_DrvRealizeBrush>(reinterpret_cast<void*>(realize->second));
            SURFOBJ* target = dc.so;
            // Realizing is put off until somebody asks for it, and the pattern surface is locked
            // only for the length of the driver's call. The target surface is captured now, so the
            // brush serves the surface it was made for.
            b.realize = [this, f, target, iHatch](eng::Brush& br) {
                SURFOBJ* ps = EngLockSurface(patSurf);
                BOOL ok = f(&br.bo, target, ps, nullptr, &xl.xo, iHatch);
                EngUnlockSurface(ps);
                return ok != FALSE;
            };
        }
    }
    ~BrushFor() {
        // The destructor's body runs before the members are destroyed, so the surface goes while
        // the patBits under it still exist.
        if (patSurf) EngDeleteSurface(patSurf);
    }
    BRUSHOBJ* bo() { return &b.bo; }
};

// A MIX holds the foreground code in its low byte and the background code in the next one. Both
// get the same code here, so R2_COPYPEN (13) becomes 0x0D0D.
MIX MixOf(const State& st) { return static_cast<MIX>(st.rop2 | (st.rop2 << 8)); }

// A hatched brush in TRANSPARENT mode on a bitmap DC draws its lines alone: a 1-bit mask of them
// over `bounds` (set where a line is), tiled from the brush origin, leaves the rest as it was.
struct HatchMask {
    std::vector<BYTE> bits;
    SURFOBJ so{};
    POINTL at{0, 0};
    bool active = false;
    // Unless the DC is over a bitmap, the mode is TRANSPARENT and the state's brush is a hatch,
    // `active` stays false and callers take their ordinary path. A null `brush` means that the
    // operation uses no pattern, which also leaves the mask off.
    HatchMask(const Dc& dc, const State& st, const BrushFor* brush, const RECTL& bounds) {
        if (!brush || !dc.OverBitmap() || st.bkMode != TRANSPARENT || !st.brush ||
            st.brush->brushStyle != BS_HATCHED)
            return;
        // At least one pixel each way, so the bit buffer is not empty even for empty bounds.
        LONG w = std::max<LONG>(bounds.right - bounds.left, 1), h = std::max<LONG>(bounds.bottom - bounds.top, 1);
        // Mask rows are padded to 32 bits: a width of 33 takes two words, or 8 bytes.
        LONG stride = ((w + 31) / 32) * 4;
        bits.assign(static_cast<size_t>(stride) * h, 0);
        // C++'s % keeps the sign of its left operand, so a position left of or above the brush
        // origin needs the correction: -3 gives -3, then 5, which is the right column of the tile.
        auto mod8 = [](LONG v) { return ((v % 8) + 8) % 8; };
        for (LONG y = 0; y < h; ++y) {
            // Tiling is worked out from surface coordinates less the brush origin, not from the
            // corner of the bounds, so that neighbouring fills with the same origin join up
            // without a seam.
            BYTE row = brush->patBits[static_cast<size_t>(mod8(bounds.top + y - st.brushOrg.y)) * 2];
            for (LONG x = 0; x < w; ++x)
                if (row & (0x80 >> mod8(bounds.left + x - st.brushOrg.x)))
                    bits[static_cast<size_t>(y) * stride + x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
        }
        so.sizlBitmap = {w, h};
        so.iBitmapFormat = BMF_1BPP;
        // The surface header points into `bits`, so the mask object must stay alive and in place
        // until the blit has returned.
        so.pvBits = so.pvScan0 = bits.data();
        so.lDelta = stride;
        so.cjBits = static_cast<ULONG>(bits.size());
        so.fjBitmap = BMF_TOPDOWN;
        active = true;
    }
    // The code where the mask is clear: the target as it is.
    ROP4 Rop(BYTE code) const { return (0xAAu << 8) | code; }
};

// A missing pen and a PS_NULL pen count the same. The drawing functions treat either as nothing to
// do and report success.
bool HasPen(const State& st) { return st.pen && (st.pen->penStyle & PS_STYLE_MASK) != PS_NULL; }
bool HasBrush(const State& st) { return st.brush && st.brush->brushStyle != BS_NULL; }

// Runs a drawing call now, or keeps it for the bands of a banded page.
BOOL Run(HDC hdc, std::function<BOOL(Dc&)> op) {
    Dc* dc = DcOf(hdc);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!dc->so) return FALSE;  // drawing needs a document
    if (dc->inPage && eng::FromSurfobj(dc->so)->banding) {
        dc->band.push_back(std::move(op));
        return TRUE;
    }
    return op(*dc);
}

// `bez` has one flag for each segment, so one fewer than the points; when it is empty all segments
// are straight lines.
void AddFigure(eng::Path& p, const std::vector<POINT>& pts, bool closed, const std::vector<BYTE>& bez = {}) {
    eng::Path::Sub sub;
    // 28.4 fixed point holds coordinates up to 2^27; farther points are held at that edge.
    auto fix = [](LONG v) { return static_cast<FIX>(std::clamp<LONG>(v, -(1 << 26), 1 << 26) * 16); };
    for (auto& q : pts) sub.pts.push_back({fix(q.x), fix(q.y)});
    sub.bezier = bez.empty() ? std::vector<BYTE>(pts.size() ? pts.size() - 1 : 0, 0) : bez;
    sub.closed = closed;
    p.subs.push_back(std::move(sub));
    p.po.cCurves += static_cast<ULONG>(pts.size());
}

// Rounds outward and adds one to the right and bottom because those edges are exclusive. A path
// from 3.5 to 7.25 with grow 1 gives a left of 3 - 1 = 2 and a right of 8 + 1 + 1 = 10.
RECTL PathBounds(eng::Path& p, LONG grow) {
    RECTFX fx;
    PATHOBJ_vGetBounds(&p.po, &fx);
    return {FXTOLFLOOR(fx.xLeft) - grow, FXTOLFLOOR(fx.yTop) - grow, FXTOLCEILING(fx.xRight) + grow + 1,
            FXTOLCEILING(fx.yBottom) + grow + 1};
}

// Works through a chain: the driver's path fill, then spans given to the driver's paint hook, then
// the engine. FALSE from DrvFillPath is not an error but moves on to the spans, whereas the result
// of a later step is returned as it is.
BOOL FillPathOn(Dc& dc, const State& st, eng::Path& path) {
    if (!HasBrush(st)) return TRUE;
    BrushFor brush(dc, st, st.brush.get());
    ClipFor clip(dc, PathBounds(path, 1));
    POINTL org{st.brushOrg.x, st.brushOrg.y};
    FLONG mode = st.fillMode == WINDING ? FP_WINDINGMODE : FP_ALTERNATEMODE;
    if (auto f = Hook<PFN_DrvFillPath>(dc, INDEX_DrvFillPath, HOOK_FILLPATH))
        if (f(dc.so, &path.po, &clip.clip.co, brush.bo(), &org, MixOf(st), mode)) return TRUE;
    // The spans of the fill as a complex clip, painted with the brush.
    eng::Clip spans;
    spans.rects = eng::FillSpans(path, mode == FP_WINDINGMODE, dc.Clip());
    // FillSpans clips to a single rectangle only, so on a bitmap DC the spans are also intersected
    // with the full clip area, which may have several.
    if (dc.OverBitmap()) spans.rects = CombineRects(spans.rects, dc.ClipArea(), RGN_AND);
    // A fill that is wholly clipped away is a success. The check must also come before front() is
    // called on the list.
    if (spans.rects.empty()) return TRUE;
    RECTL b = spans.rects.front();
    for (auto& r : spans.rects) {
        b.left = std::min(b.left, r.left);
        b.top = std::min(b.top, r.top);
        b.right = std::max(b.right, r.right);
        b.bottom = std::max(b.bottom, r.bottom);
    }
    spans.co.rclBounds = b;
    spans.co.iDComplexity = DC_COMPLEX;
    spans.co.iFComplexity = FC_COMPLEX;
    spans.co.iMode = TC_RECTANGLES;
    if (auto f = Hook<PFN_DrvPaint>(dc, INDEX_DrvPaint, HOOK_PAINT))
        return f(dc.so, &spans.co, brush.bo(), &org, MixOf(st));
    // The mask covers exactly `b`, the same rectangle that is passed as the destination, so its
    // bit 0,0 falls on the top left pixel of the fill.
    HatchMask hm(dc, st, &brush, b);
    if (hm.active)
        return EngBitBlt(dc.so, nullptr, &hm.so, &spans.co, nullptr, &b, nullptr, &hm.at, brush.bo(), &org,
                         hm.Rop(eng::Rop3OfMix(st.rop2)));
    return EngPaint(dc.so, &spans.co, brush.bo(), &org, MixOf(st));
}

// la.pstyle points into the caller's `style` vector, which must be empty on entry, outlive the
// returned attributes and not be changed while they are in use.
LINEATTRS LineAttrs(const Dc& dc, const Object& pen, std::vector<FLOAT_LONG>& style) {
    LINEATTRS la{};
    la.iJoin = JOIN_ROUND;
    la.iEndCap = ENDCAP_ROUND;
    la.eMiterLimit = 10;
    bool wide = pen.penWidth > 1;
    // elWidth is a union: a geometric line reads the float member and a cosmetic one the integer.
    // The dash entries below follow the same split, so flag, width and dashes have to agree.
    if (wide) {
        la.fl = LA_GEOMETRIC;
        la.elWidth.e = static_cast<FLOATL>(pen.penWidth);
    } else {
        la.elWidth.l = 1;
    }
    // Dashes in units of the pen (style steps for thin pens, widths for wide ones).
    static const std::vector<LONG> kStyles[] = {{}, {6, 2}, {2, 2}, {6, 2, 2, 2}, {6, 2, 2, 2, 2, 2}};
    UINT s = pen.penStyle & PS_STYLE_MASK;
    if (s >= PS_DASH && s <= PS_DASHDOTDOT) {
        for (LONG v : kStyles[s]) {
            FLOAT_LONG fl;
            if (wide)
                fl.e = static_cast<FLOATL>(v * pen.penWidth);
            else
                fl.l = v;
            style.push_back(fl);
        }
        la.fl |= LA_STYLED;
        la.cstyle = static_cast<ULONG>(style.size());
        la.pstyle = style.data();
    }
    return la;
}

BOOL StrokePathOn(Dc& dc, const State& st, eng::Path& path) {
    if (!HasPen(st)) return TRUE;
    BrushFor brush(dc, st, st.pen.get(), true);
    std::vector<FLOAT_LONG> style;
    LINEATTRS la = LineAttrs(dc, *st.pen, style);
    // The bounds grow by half the pen's width, since a line spreads to both sides of its path,
    // plus two pixels of margin for rounding.
    ClipFor clip(dc, PathBounds(path, st.pen->penWidth / 2 + 2));
    POINTL org{st.brushOrg.x, st.brushOrg.y};
    bool wide = la.fl & LA_GEOMETRIC;
    // Thin lines go to the driver's hook or to EngStrokePath. Wide ones do so only if the device
    // declares GCAPS_GEOMETRICWIDE; otherwise they are widened below.
    if (!wide || (dc.device->devinfo.flGraphicsCaps & GCAPS_GEOMETRICWIDE)) {
        if (auto f = Hook<PFN_DrvStrokePath>(dc, INDEX_DrvStrokePath, HOOK_STROKEPATH))
            return f(dc.so, &path.po, &clip.clip.co, nullptr, brush.bo(), &org, &la, MixOf(st));
        return EngStrokePath(dc.so, &path.po, &clip.clip.co, nullptr, brush.bo(), &org, &la, MixOf(st));
    }
    // A wide line the driver does not draw itself: its outline, filled with the pen's colour.
    eng::Path outline;
    eng::WidenPath(path, la, outline);
    // The state is copied so that the DC's own brush and fill mode stay as they were. Mix, colours
    // and brush origin carry over from the original.
    State fill = st;
    auto penBrush = std::make_shared<Object>();
    penBrush->kind = Kind::Brush;
    penBrush->color = st.pen->color;
    fill.brush = penBrush;
    // The outline of a wide line overlaps itself at joins and crossings. Winding keeps those parts
    // filled, where alternate mode would leave holes in them.
    fill.fillMode = WINDING;
    return FillPathOn(dc, fill, outline);
}

BOOL StrokeAndFill(Dc& dc, const State& st, eng::Path& path) {
    bool pen = HasPen(st), fill = HasBrush(st);
    // The combined hook is tried only when there is both something to stroke and something to
    // fill, and the pen is thin. Wide pens go through StrokePathOn, which knows how to replace
    // them with an outline.
    if (pen && fill && st.pen->penWidth <= 1) {
        if (auto f = Hook<PFN_DrvStrokeAndFillPath>(dc, INDEX_DrvStrokeAndFillPath, HOOK_STROKEANDFILLPATH)) {
            BrushFor penBrush(dc, st, st.pen.get(), true), fillBrush(dc, st, st.brush.get());
            std::vector<FLOAT_LONG> style;
            LINEATTRS la = LineAttrs(dc, *st.pen, style);
            ClipFor clip(dc, PathBounds(path, 2));
            POINTL org{st.brushOrg.x, st.brushOrg.y};
            if (f(dc.so, &path.po, &clip.clip.co, nullptr, penBrush.bo(), &la, fillBrush.bo(), &org, MixOf(st),
                  st.fillMode == WINDING ? FP_WINDINGMODE : FP_ALTERNATEMODE))
                return TRUE;
        }
    }
    // The fill comes first so that the outline ends up on top of it. The stroke is still attempted
    // after a failed fill, but the result is TRUE only if both worked.
    BOOL ok = fill ? FillPathOn(dc, st, path) : TRUE;
    return (pen ? StrokePathOn(dc, st, path) : TRUE) && ok;
}

// Bit-block transfer of a source surface (or none) with a ternary code.
BOOL Blt(Dc& dc, const State& st, SURFOBJ* src, XLATEOBJ* xlo, RECTL dst, POINTL srcPt, DWORD rop) {
    BYTE code = static_cast<BYTE>(rop >> 16);
    // The ternary code sits in bits 16 to 23, so SRCCOPY (0x00CC0020) gives 0xCC. Repeating it in
    // both bytes makes the ROP4 0xCCCC, which does the same with or without a mask.
    ROP4 rop4 = code | (static_cast<ROP4>(code) << 8);
    // In a ternary code the pattern selects between the two nibbles, so equal nibbles mean that
    // the pattern has no effect. 0xCC needs no brush, while 0x5A (PATINVERT) has 5 and A and needs
    // one.
    bool usesPattern = ((code >> 4) ^ code) & 0x0F;
    std::unique_ptr<BrushFor> brush;
    if (usesPattern && HasBrush(st)) brush = std::make_unique<BrushFor>(dc, st, st.brush.get());
    BRUSHOBJ* bo = brush ? brush->bo() : nullptr;
    POINTL org{st.brushOrg.x, st.brushOrg.y};
    ClipFor clip(dc, dst);
    if (src && code == 0xCC)
        if (auto f = Hook<PFN_DrvCopyBits>(dc, INDEX_DrvCopyBits, HOOK_COPYBITS))
            return f(dc.so, src, &clip.clip.co, xlo, &dst, &srcPt);
    if (auto f = Hook<PFN_DrvBitBlt>(dc, INDEX_DrvBitBlt, HOOK_BITBLT))
        return f(dc.so, src, nullptr, &clip.clip.co, xlo, &dst, src ? &srcPt : nullptr, nullptr, bo, &org, rop4);
    // For a code without a pattern `brush` is null, so the mask stays off and a plain copy is not
    // cut down to hatch lines.
    HatchMask hm(dc, st, brush.get(), dst);
    if (hm.active)
        return EngBitBlt(dc.so, src, &hm.so, &clip.clip.co, xlo, &dst, src ? &srcPt : nullptr, &hm.at, bo, &org,
                         hm.Rop(code));
    return EngBitBlt(dc.so, src, nullptr, &clip.clip.co, xlo, &dst, src ? &srcPt : nullptr, nullptr, bo, &org, rop4);
}

// A DIB as an engine bitmap with the translation of its colours to the device.
struct Dib {
    HSURF h = nullptr;
    SURFOBJ* so = nullptr;
    eng::Xlate xl;
    ULONG table[256] = {};
    LONG width = 0, height = 0;
    bool topDown = false;
    // The pixels are used where they are, not copied, so `bits` must outlive this object. Likewise
    // xl.xo can point at the `table` member, so a Dib must not be moved once opened. On false the
    // destructor releases whatever had been acquired.
    bool Open(const Dc& dc, const void* bits, const BITMAPINFO* bmi) {
        if (!bits || !bmi) return false;
        const BITMAPINFOHEADER& bh = bmi->bmiHeader;
        width = bh.biWidth;
        height = std::abs(bh.biHeight);
        topDown = bh.biHeight < 0;
        if (width <= 0 || height <= 0 || bh.biPlanes != 1) return false;
        ULONG fmt;
        switch (bh.biBitCount) {
            case 1: fmt = BMF_1BPP; break;
            case 4: fmt = bh.biCompression == BI_RLE4 ? BMF_4RLE : BMF_4BPP; break;
            case 8: fmt = bh.biCompression == BI_RLE8 ? BMF_8RLE : BMF_8BPP; break;
            case 16: fmt = BMF_16BPP; break;
            case 24: fmt = BMF_24BPP; break;
            case 32: fmt = BMF_32BPP; break;
            default: return false;
        }
        bool rle = fmt == BMF_4RLE || fmt == BMF_8RLE;
        if (rle && (!bh.biSizeImage || topDown)) return false;  // run-length DIBs are bottom-up and sized
        // For run-length data there is no fixed row size, so the width argument carries the total
        // count of compressed bytes instead.
        LONG stride = rle ? static_cast<LONG>(bh.biSizeImage) : eng::RowBytes(fmt, width);
        h = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{width, height}, stride, fmt, topDown ? BMF_TOPDOWN : 0,
                                                    const_cast<void*>(bits)));
        so = h ? EngLockSurface(h) : nullptr;
        if (!so) return false;
        xl.dst = dc.device->palette;
        if (bh.biBitCount <= 8) {
            ULONG n = 1u << bh.biBitCount;
            // The colour table holds at most 2^bpp entries, whatever biClrUsed says.
            ULONG used = bh.biClrUsed && bh.biClrUsed < n ? bh.biClrUsed : n;
            for (ULONG i = 0; i < n; ++i) {
                // Entries past the used ones become black instead of being read from beyond the
                // caller's table. A 4-bit DIB with biClrUsed of 5 has entries 5 to 15 black.
                RGBQUAD q = i < used ? bmi->bmiColors[i] : RGBQUAD{0, 0, 0, 0};
                table[i] = eng::IndexOfColor(*xl.dst, RGB(q.rgbRed, q.rgbGreen, q.rgbBlue));
            }
            xl.xo.flXlate = XO_TABLE;
            xl.xo.cEntries = n;
            xl.xo.pulXlate = table;
        } else {
            xl.src = std::make_shared<eng::Palette>();
            if (bh.biBitCount == 16) {
                xl.src->mode = PAL_BITFIELDS;
                // With BI_BITFIELDS the three channel masks lie where a colour table would start.
                // Without it, 16-bit pixels are 5-5-5, which the default masks describe.
                const DWORD* masks = reinterpret_cast<const DWORD*>(bmi->bmiColors);
                bool fields = bh.biCompression == BI_BITFIELDS;
                xl.src->red = fields ? masks[0] : 0x7C00;
                xl.src->green = fields ? masks[1] : 0x03E0;
                xl.src->blue = fields ? masks[2] : 0x001F;
            } else {
                xl.src->mode = PAL_BGR;
            }
        }
        return true;
    }
    ~Dib() {
        // The surface must be unlocked before it is deleted. Each test stands alone because Open
        // can stop between creating and locking.
        if (so) EngUnlockSurface(so);
        if (h) EngDeleteSurface(h);
    }
};

// The source pixels [lo, hi) that target pixel i of n takes from m: all those under it when the
// image shrinks, the one under its centre when it grows.
void Footprint(LONG i, LONG n, LONG m, bool flip, LONG& lo, LONG& hi) {
    if (m > n) {
        lo = static_cast<LONG>(static_cast<long long>(i) * m / n);
        hi = static_cast<LONG>(static_cast<long long>(i + 1) * m / n);
    } else {
        lo = static_cast<LONG>((2LL * i + 1) * m / (2LL * n));
        hi = lo + 1;
    }
    // Mirrors the range inside the source: with m = 10, pixels [0, 2) become [8, 10).
    if (flip) std::tie(lo, hi) = std::make_pair(m - hi, m - lo);
}

// Shrinking in BLACKONWHITE (AND of the pixels a target pixel covers: black wins on a monochrome
// bitmap) or WHITEONBLACK (OR) mode, into a bitmap of the source's format. The source rectangle
// lies inside the source.
BOOL Shrink(SURFOBJ* to, const SURFOBJ* from, RECTL d, RECTL s, bool orMode) {
    // Reversal on both sides cancels out, so the image is mirrored on an axis only if exactly one
    // of the two rectangles is reversed there. This has to be worked out before Normal drops the
    // direction.
    bool flipX = (d.left > d.right) != (s.left > s.right), flipY = (d.top > d.bottom) != (s.top > s.bottom);
    d = Normal(d.left, d.top, d.right, d.bottom);
    s = Normal(s.left, s.top, s.right, s.bottom);
    LONG dw = d.right - d.left, dh = d.bottom - d.top, sw = s.right - s.left, sh = s.bottom - s.top;
    for (LONG y = 0; y < dh; ++y) {
        LONG y0, y1;
        Footprint(y, dh, sh, flipY, y0, y1);
        for (LONG x = 0; x < dw; ++x) {
            LONG x0, x1;
            Footprint(x, dw, sw, flipX, x0, x1);
            // The starting value is neutral for its operator: all ones for AND, zero for OR.
            // Footprint yields at least one pixel on each axis, so the start value does not reach
            // the target by itself.
            ULONG v = orMode ? 0 : ~0u;
            for (LONG sy = y0; sy < y1; ++sy)
                for (LONG sx = x0; sx < x1; ++sx) {
                    ULONG p = eng::GetPixel(from, s.left + sx, s.top + sy);
                    v = orMode ? v | p : v & p;
                }
            eng::SetPixel(to, d.left + x, d.top + y, v);
        }
    }
    return TRUE;
}

// Picks the cheapest route: a plain Blt when nothing is scaled, a direct stretch for SRCCOPY, and
// otherwise a temporary bitmap. Both rectangles may be reversed to ask for mirroring.
BOOL StretchSurface(Dc& dc, const State& st, RECTL dst, RECTL src, SURFOBJ* so, XLATEOBJ* xo, DWORD rop) {
    LONG dw = dst.right - dst.left, dh = dst.bottom - dst.top;
    LONG sw = src.right - src.left, sh = src.bottom - src.top;
    // An empty source or target draws nothing and counts as success; it also keeps zero sizes out
    // of the divisions in Footprint.
    if (!dw || !dh || !sw || !sh) return TRUE;
    if (dw == sw && dh == sh && dw > 0 && dh > 0) return Blt(dc, st, so, xo, dst, {src.left, src.top}, rop);
    // Source and target are reversed alike on both axes, so the mirroring cancels and an ordinary
    // copy between the ordered rectangles gives the same picture.
    if (dw == sw && dh == sh && dw < 0 && dh < 0) {
        RECTL d = Normal(dst.left, dst.top, dst.right, dst.bottom), s = Normal(src.left, src.top, src.right, src.bottom);
        return Blt(dc, st, so, xo, d, {s.left, s.top}, rop);
    }
    RECTL bounds = Normal(dst.left, dst.top, dst.right, dst.bottom);
    ClipFor clip(dc, bounds);
    RECTL from = Normal(src.left, src.top, src.right, src.bottom);
    // Combining is chosen if at least one axis shrinks. Shrink reads source pixels directly, so
    // the source rectangle must lie within the surface and the format must not be run-length
    // coded; a case that fails these tests uses the ordinary stretch.
    bool combine = dc.OverBitmap() && (st.stretchMode == BLACKONWHITE || st.stretchMode == WHITEONBLACK) &&
                   (std::abs(sw) > std::abs(dw) || std::abs(sh) > std::abs(dh)) && from.left >= 0 && from.top >= 0 &&
                   from.right <= so->sizlBitmap.cx && from.bottom <= so->sizlBitmap.cy &&
                   so->iBitmapFormat != BMF_4RLE && so->iBitmapFormat != BMF_8RLE;
    if ((rop >> 16) == 0xCC && !combine) {
        if (auto f = Hook<PFN_DrvStretchBlt>(dc, INDEX_DrvStretchBlt, HOOK_STRETCHBLT))
            return f(dc.so, so, nullptr, &clip.clip.co, xo, nullptr, nullptr, &dst, &src, nullptr,
                     static_cast<ULONG>(st.stretchMode));
        return EngStretchBlt(dc.so, so, nullptr, &clip.clip.co, xo, nullptr, nullptr, &dst, &src, nullptr,
                             static_cast<ULONG>(st.stretchMode));
    }
    // Other codes: stretched into a bitmap of the source's kind first, then combined.
    ULONG fmt = so->iBitmapFormat == BMF_4RLE ? BMF_4BPP : so->iBitmapFormat == BMF_8RLE ? BMF_8BPP
              : so->iBitmapFormat;
    LONG bw = bounds.right - bounds.left, bh = bounds.bottom - bounds.top;
    HSURF tmp = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{bw, bh}, 0, fmt, BMF_TOPDOWN, nullptr));
    SURFOBJ* ts = tmp ? EngLockSurface(tmp) : nullptr;
    if (!ts) return FALSE;
    // The target is moved to the bitmap's origin with its direction kept: left 20 and right 10
    // become 10 and 0, so mirroring happens in this first step and the final Blt uses the ordered
    // bounds.
    RECTL local{dst.left - bounds.left, dst.top - bounds.top, dst.right - bounds.left, dst.bottom - bounds.top};
    // The temporary bitmap keeps the source's own pixel values. The real translation is applied
    // once, in the Blt that follows; applying it here too would translate the colours twice.
    XLATEOBJ ident{};
    ident.flXlate = XO_TRIVIAL;
    // Blt is skipped if the stretch fails, but the temporary surface is unlocked and deleted
    // either way.
    BOOL ok = (combine ? Shrink(ts, so, local, src, st.stretchMode == WHITEONBLACK)
                       : EngStretchBlt(ts, so, nullptr, nullptr, &ident, nullptr, nullptr, &local, &src, nullptr,
                                       COLORONCOLOR)) &&
              Blt(dc, st, ts, xo, bounds, {0, 0}, rop);
    EngUnlockSurface(ts);
    EngDeleteSurface(tmp);
    return ok;
}

// Realized fonts are cached in the DC under the font object's address, and the DC's map owns them;
// the returned pointer is borrowed. A failure is not stored, so the next call tries again.
eng::Font* FontOf(Dc& dc, const State& st) {
    Object* key = st.font.get();
    auto it = dc.fonts.find(key);
    if (it != dc.fonts.end()) return it->second.get();
    // A stock font, or no font at all, gives the device's own default font.
    LOGFONTW lf = st.font && !st.font->stock ? st.font->lf : dc.device->devinfo.lfDefaultFont;
    auto f = eng::RealizeFont(lf);
    if (!f) return nullptr;
    f->fo.sizLogResPpi = {static_cast<LONG>(dc.device->gdi.ulLogPixelsX), static_cast<LONG>(dc.device->gdi.ulLogPixelsY)};
    return (dc.fonts[key] = std::move(f)).get();
}

// A polygon (filled and outlined), a polyline or a run of Beziers.
BOOL Figure(HDC hdc, std::vector<POINT> pts, bool closed, bool beziers) {
    return Run(hdc, [pts = std::move(pts), closed, beziers](Dc& dc) {
        eng::Path p;
        std::vector<POINT> at;
        for (const POINT& q : pts) at.push_back(dc.ToSurface(q.x, q.y));
        AddFigure(p, at, closed, std::vector<BYTE>(at.size() - 1, beziers ? 1 : 0));
        return closed ? StrokeAndFill(dc, dc.st, p) : StrokePathOn(dc, dc.st, p);
    });
}

}  // namespace

extern "C" {

BOOL WINAPI PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop) {
    return Run(hdc, [=](Dc& dc) {
        POINT p = dc.ToSurface(x, y);
        // Only the origin is converted; width and height are added in surface pixels. Normal then
        // gives Blt the ordered rectangle it needs, even for negative sizes.
        return Blt(dc, dc.st, nullptr, nullptr, Normal(p.x, p.y, p.x + w, p.y + h), {0, 0}, rop);
    });
}

BOOL WINAPI BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop) {
    // Source and target get equal extents, so StretchSurface finds nothing to scale and passes the
    // work to Blt.
    return StretchBlt(hdc, x, y, cx, cy, hdcSrc, x1, y1, cx, cy, rop);
}

BOOL WINAPI StretchBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc, int xSrc, int ySrc,
                       int wSrc, int hSrc, DWORD rop) {
    BYTE code = static_cast<BYTE>(rop >> 16);
    // In a ternary code the source selects between neighbouring pairs of bits, so equal pairs mean
    // that the source is not used. 0xF0 gives (0x3C ^ 0xF0) & 0x33 = 0 and goes to PatBlt without
    // looking at hdcSrc, while 0xCC gives 0x33 and needs a source.
    if (!(((code >> 2) ^ code) & 0x33)) return PatBlt(hdcDest, xDest, yDest, wDest, hDest, rop);
    Dc* src = DcOf(hdcSrc);
    if (!src || !src->OverBitmap() || !src->so) {
        SetLastError(ERROR_INVALID_HANDLE);  // sources are memory and window DCs
        return FALSE;
    }
    return Run(hdcDest, [=](Dc& dc) {
        // The source is looked up again by its handle because a queued operation may run after the
        // DC has gone; the pointer found before Run could be stale by then.
        Dc* s = DcOf(hdcSrc);
        if (!s || !s->so) return FALSE;
        SourceXlate xl(dc, *s);
        POINT d = dc.ToSurface(xDest, yDest), f = s->ToSurface(xSrc, ySrc);
        RECTL to = Extent(d.x, d.y, wDest, hDest), from = Extent(f.x, f.y, wSrc, hSrc);
        RecordBitmap(dc, hdcDest, to, s->bitmap.get(), from, rop);
        return StretchSurface(dc, dc.st, to, from, s->so, &xl.xl.xo, rop);
    });
}

int WINAPI StretchDIBits(HDC hdc, int xDest, int yDest, int DestWidth, int DestHeight, int xSrc, int ySrc,
                         int SrcWidth, int SrcHeight, const void* lpBits, const BITMAPINFO* lpbmi, UINT iUsage,
                         DWORD rop) {
    if (!lpbmi || !lpBits || iUsage != DIB_RGB_COLORS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The call keeps its own copy of the bits and header for a banded page's replay.
    const BITMAPINFOHEADER& bh = lpbmi->bmiHeader;
    // Counts the 4-byte entries after the header: 2, 16 or 256 colours for indexed images, three
    // channel masks for BI_BITFIELDS, otherwise none.
    size_t colors = bh.biBitCount <= 8 ? (1u << bh.biBitCount) : (bh.biCompression == BI_BITFIELDS ? 3 : 0);
    std::vector<BYTE> info(sizeof(BITMAPINFOHEADER) + colors * sizeof(RGBQUAD));
    // The buffer has room for the full table, but only the entries that biClrUsed promises are
    // read from the caller. With 8 bits and biClrUsed of 2, that is 8 bytes of table out of 1024,
    // and the rest stays zero.
    std::memcpy(info.data(), lpbmi, std::min(info.size(), sizeof(BITMAPINFOHEADER) +
                                                             (bh.biClrUsed && bh.biClrUsed < colors ? bh.biClrUsed : colors) *
                                                                 sizeof(RGBQUAD)));
    LONG h = std::abs(bh.biHeight);
    size_t size = (bh.biCompression == BI_RLE4 || bh.biCompression == BI_RLE8)
                      ? bh.biSizeImage
                      : static_cast<size_t>(eng::RowBytes(bh.biBitCount == 1 ? BMF_1BPP : bh.biBitCount == 4 ? BMF_4BPP
                                                          : bh.biBitCount == 8 ? BMF_8BPP : bh.biBitCount == 16 ? BMF_16BPP
                                                          : bh.biBitCount == 24 ? BMF_24BPP : BMF_32BPP,
                                                          bh.biWidth)) * h;
    // The sizes are checked before anything is copied: dimensions must be positive and the pixel
    // data at most 1 GiB.
    if (bh.biWidth <= 0 || h <= 0 || size > (1u << 30)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Shared pointers let the operation be copied, as std::function requires, without duplicating
    // the pixels; the last copy to go frees them.
    auto bits = std::make_shared<std::vector<BYTE>>(static_cast<const BYTE*>(lpBits), static_cast<const BYTE*>(lpBits) + size);
    auto hdr = std::make_shared<std::vector<BYTE>>(std::move(info));
    BOOL ok = Run(hdc, [=](Dc& dc) {
        Dib dib;
        if (!dib.Open(dc, bits->data(), reinterpret_cast<const BITMAPINFO*>(hdr->data()))) return FALSE;
        // ySrc counts from the bottom row of a bottom-up DIB.
        LONG top = dib.topDown ? ySrc : dib.height - ySrc - SrcHeight;
        RECTL src = Extent(xSrc, top, SrcWidth, SrcHeight);
        POINT at = dc.ToSurface(xDest, yDest);
        RECTL to = Extent(at.x, at.y, DestWidth, DestHeight);
        RecordBitmap(dc, hdc, to, nullptr, src, rop);
        return StretchSurface(dc, dc.st, to, src, dib.so, &dib.xl.xo, rop);
    });
    return ok ? SrcHeight : 0;
}

int WINAPI SetDIBitsToDevice(HDC hdc, int xDest, int yDest, DWORD w, DWORD h, int xSrc, int ySrc, UINT StartScan,
                             UINT cLines, const void* lpvBits, const BITMAPINFO* lpbmi, UINT ColorUse) {
    // The whole image has to come in one call: the first scan line is 0 and cLines covers the full
    // height, so a 100-row DIB passed with cLines of 50 is refused.
    if (StartScan != 0 || !lpbmi || cLines < static_cast<UINT>(std::abs(lpbmi->bmiHeader.biHeight))) {
        SetLastError(ERROR_INVALID_PARAMETER);  // bands of a DIB are not taken
        return 0;
    }
    return StretchDIBits(hdc, xDest, yDest, static_cast<int>(w), static_cast<int>(h), xSrc, ySrc, static_cast<int>(w),
                         static_cast<int>(h), lpvBits, lpbmi, ColorUse, SRCCOPY) ? static_cast<int>(cLines) : 0;
}

BOOL WINAPI Rectangle(HDC hdc, int left, int top, int right, int bottom) {
    return Run(hdc, [=](Dc& dc) {
        POINT a = dc.ToSurface(left, top), b = dc.ToSurface(right, bottom);
        RECTL r = Normal(a.x, a.y, b.x, b.y);
        eng::Path p;
        // The right and bottom edges are exclusive, so the outline runs along the last pixels
        // inside: surface edges 10 and 20 put the corners at 10 and 19.
        AddFigure(p, {{r.left, r.top}, {r.right - 1, r.top}, {r.right - 1, r.bottom - 1}, {r.left, r.bottom - 1}}, true);
        return StrokeAndFill(dc, dc.st, p);
    });
}

BOOL WINAPI Ellipse(HDC hdc, int left, int top, int right, int bottom) {
    return Run(hdc, [=](Dc& dc) {
        POINT a = dc.ToSurface(left, top), b = dc.ToSurface(right, bottom);
        RECTL r = Normal(a.x, a.y, b.x - 1, b.y - 1);
        // Four Beziers, the usual circle constant.
        double cx = (r.left + r.right) / 2.0, cy = (r.top + r.bottom) / 2.0, rx = (r.right - r.left) / 2.0,
               ry = (r.bottom - r.top) / 2.0, k = 0.5522847498;
        eng::Path p;
        eng::Path::Sub sub;
        // Thirteen points: a start at the rightmost point and three for each quarter. The last one
        // repeats the first, so the twelve segments form four complete curves.
        std::vector<std::pair<double, double>> q = {
            {cx + rx, cy},          {cx + rx, cy + k * ry}, {cx + k * rx, cy + ry}, {cx, cy + ry},
            {cx - k * rx, cy + ry}, {cx - rx, cy + k * ry}, {cx - rx, cy},          {cx - rx, cy - k * ry},
            {cx - k * rx, cy - ry}, {cx, cy - ry},          {cx + k * rx, cy - ry}, {cx + rx, cy - k * ry},
            {cx + rx, cy}};
        // 67108864 is 2^26, the same limit that AddFigure uses. Fractions survive in steps of 1/16
        // pixel, so 2.76 becomes 44.
        auto fix = [](double v) { return static_cast<FIX>(std::clamp(v, -67108864.0, 67108864.0) * 16); };
        for (auto& [x, y] : q) sub.pts.push_back({fix(x), fix(y)});
        sub.bezier.assign(sub.pts.size() - 1, 1);
        sub.closed = true;
        p.subs.push_back(sub);
        return StrokeAndFill(dc, dc.st, p);
    });
}

BOOL WINAPI Polygon(HDC hdc, const POINT* apt, int cpt) {
    if (!apt || cpt < 2) return FALSE;
    return Figure(hdc, std::vector<POINT>(apt, apt + cpt), true, false);
}

BOOL WINAPI Polyline(HDC hdc, const POINT* apt, int cpt) {
    if (!apt || cpt < 2) return FALSE;
    return Figure(hdc, std::vector<POINT>(apt, apt + cpt), false, false);
}

BOOL WINAPI PolyBezier(HDC hdc, const POINT* apt, DWORD cpt) {
    // One starting point plus three for each curve, so 4, 7 or 10 points are accepted and 5 is
    // not.
    if (!apt || cpt < 4 || (cpt - 1) % 3) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return Figure(hdc, std::vector<POINT>(apt, apt + cpt), false, true);
}

BOOL WINAPI LineTo(HDC hdc, int x, int y) {
    Dc* dc = DcOf(hdc);
    if (!dc) return FALSE;
    POINT from = dc->st.pos;
    // The position moves at the time of the call, even if the drawing is queued or fails. Both end
    // points travel with the figure, so a later LineTo cannot change where this line starts.
    dc->st.pos = {x, y};
    return Figure(hdc, {from, {x, y}}, false, false);
}

BOOL WINAPI ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* lprect, LPCWSTR lpString, UINT c,
                        const INT* lpDx) {
    if (!lpString && c) return FALSE;
    if (text::DrawsText(hdc)) return text::TextOutOn(hdc, x, y, options, lprect, lpString, c, lpDx);
    // String, spacing and rectangle are all copied, because the caller's memory may be gone when a
    // queued operation runs. A null string gets here only with a count of zero.
    std::u16string text(lpString ? lpString : u"", c);
    std::vector<INT> dx(lpDx ? lpDx : nullptr, lpDx ? lpDx + c : nullptr);
    std::unique_ptr<RECT> rect(lprect ? new RECT(*lprect) : nullptr);
    std::shared_ptr<RECT> rc(rect.release());
    return Run(hdc, [=](Dc& dc) {
        const State& st = dc.st;
        POINT at = dc.ToSurface(x, y);
        eng::Font* font = FontOf(dc, st);
        if (!font) return FALSE;
        LONG ascent, descent;
        eng::FontExtent(font, ascent, descent);
        eng::Text t;
        eng::MakeText(t, font, text.data(), static_cast<int>(text.size()), at.x, at.y, dx.empty() ? nullptr : dx.data());
        // Alignment moves the run: its baseline or bottom at y, its right end or centre at x.
        LONG width = t.so.rclBkGround.right - t.so.rclBkGround.left;
        // TA_CENTER contains the TA_RIGHT bit, so the full centre value must be tested first; a
        // width of 50 moves the run by -25 or -50. TA_BASELINE and TA_BOTTOM overlap in the same
        // way: ascent 12 and descent 3 give -12 or -15.
        LONG sx = (st.textAlign & TA_CENTER) == TA_CENTER ? -width / 2 : (st.textAlign & TA_RIGHT) ? -width : 0;
        LONG sy = (st.textAlign & TA_BASELINE) == TA_BASELINE ? -ascent : (st.textAlign & TA_BOTTOM) ? -(ascent + descent) : 0;
        // The run has to be laid out once before its width is known, so an alignment that moves it
        // means building it again at the shifted origin.
        if (sx || sy) eng::MakeText(t, font, text.data(), static_cast<int>(text.size()), at.x + sx, at.y + sy,
                                    dx.empty() ? nullptr : dx.data());
        // The `pen` argument is used only to get a solid brush; its colour index is then replaced
        // by the text colour, and by the background colour for the second brush. The state's brush
        // must still exist, since its colour is read first.
        BrushFor fore(dc, st, st.brush.get(), true);
        fore.b.bo.iSolidColor = eng::IndexOfColor(*dc.device->palette, st.textColor);
        BrushFor back(dc, st, st.brush.get(), true);
        back.b.bo.iSolidColor = eng::IndexOfColor(*dc.device->palette, st.bkColor);
        // The background box is that of the text itself, unless ETO_OPAQUE comes with a rectangle,
        // which then replaces it. The box is passed on only when paintBack is set; a null pointer
        // leaves the background as it is.
        RECTL opaque = t.so.rclBkGround;
        if (rc && (options & ETO_OPAQUE)) {
            POINT a = dc.ToSurface(rc->left, rc->top), b = dc.ToSurface(rc->right, rc->bottom);
            opaque = {a.x, a.y, b.x, b.y};
        }
        bool paintBack = st.bkMode == OPAQUE || (options & ETO_OPAQUE);
        ClipFor clip(dc, t.so.rclBkGround);
        POINTL org{st.brushOrg.x, st.brushOrg.y};
        // Text is drawn with a plain copy, so the DC's rop2 has no effect on it.
        MIX mix = R2_COPYPEN | (R2_COPYPEN << 8);
        if (auto f = Hook<PFN_DrvTextOut>(dc, INDEX_DrvTextOut, HOOK_TEXTOUT))
            return f(dc.so, &t.so, &font->fo, &clip.clip.co, nullptr, paintBack ? &opaque : nullptr, fore.bo(),
                     back.bo(), &org, mix);
        return eng::TextOutEngine(dc.so, &t.so, &font->fo, &clip.clip.co, paintBack ? &opaque : nullptr, fore.bo(),
                                  back.bo(), &org, mix);
    });
}

BOOL WINAPI TextOutW(HDC hdc, int x, int y, LPCWSTR lpString, int c) {
    // A negative count would turn into a huge unsigned length in the call below.
    if (c < 0) return FALSE;
    return ExtTextOutW(hdc, x, y, 0, nullptr, lpString, static_cast<UINT>(c), nullptr);
}

}  // extern "C"
