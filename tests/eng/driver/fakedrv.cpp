// A small printer graphics driver for the tests: it records every call GDI makes, renders into a
// 1-bit page bitmap (white = 1) through the engine's services, and writes each finished page's
// rows to the spooler with WritePrinter. Test-only exports set its behaviour and read its log.
#include <windows.h>
#include <winddi.h>
#include <winspool.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fakedrv.h"

namespace {

// Shared by all devices of the loaded driver: entry points append one line per call, and
// FakeDrvTakeLog empties it.
std::string g_log;
FakeDrvOptions g_opt{};

void Log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// An entry is cut at 511 characters; the line end is added afterwards, so a cut entry still ends
// its line.
void Log(const char* fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    g_log += buf;
    g_log += '\n';
}

// Keeps ASCII and writes '?' for each other UTF-16 unit, so a surrogate pair gives two; a null
// string gives an empty one.
std::string Utf8(LPCWSTR s) {
    std::string out;
    for (; s && *s; ++s) out += *s < 0x80 ? static_cast<char>(*s) : '?';
    return out;
}

// One device's state. EnablePDEV makes it and DisablePDEV frees it; in between, CompletePDEV must
// fill hdev before EnableSurface uses it. The printer handle belongs to the caller and is not
// closed here.
struct Pdev {
    HDEV hdev = nullptr;
    HANDLE printer = nullptr;
    HSURF surf = nullptr;
    HPALETTE pal = nullptr;
    LONG width = 0, height = 0;
    int bands = 0;
};

// The surface carries its device handle once EngAssociateSurface has tied it to the hdev in
// EnableSurface.
Pdev* Of(SURFOBJ* so) { return so ? reinterpret_cast<Pdev*>(so->dhpdev) : nullptr; }

const char* Complexity(CLIPOBJ* co) {
    if (!co) return "none";
    return co->iDComplexity == DC_TRIVIAL ? "trivial" : co->iDComplexity == DC_RECT ? "rect" : "complex";
}

// Pages go to the spooler in pieces of at most 512 KiB; a failed or empty write ends the page.
BOOL Send(Pdev* p, SURFOBJ* so) {
    if (EngCheckAbort(so)) {
        Log("abort seen");
        return FALSE;
    }
    const BYTE* bits = static_cast<const BYTE*>(so->pvBits);
    size_t left = so->cjBits;
    while (left) {
        DWORD piece = static_cast<DWORD>(std::min<size_t>(left, 0x80000)), done = 0;
        if (!WritePrinter(p->printer, const_cast<BYTE*>(bits), piece, &done) || done == 0) {
            Log("write stopped with %zu bytes left", left);
            return FALSE;
        }
        // Moves on by what was really written, not by the piece asked for, so a short write is
        // followed by one that starts at the first unsent byte.
        bits += done;
        left -= done;
    }
    return TRUE;
}

DHPDEV APIENTRY EnablePDEV(DEVMODEW* pdm, LPWSTR logAddress, ULONG cPat, HSURF* phsurfPatterns, ULONG cjCaps,
                           ULONG* pdevcaps, ULONG cjDevInfo, DEVINFO* pdi, HDEV hdev, LPWSTR deviceName,
                           HANDLE hDriver) {
    Log("DrvEnablePDEV %s %s %s", Utf8(logAddress).c_str(), Utf8(deviceName).c_str(), pdm ? "devmode" : "none");
    auto* p = new Pdev;
    p->printer = hDriver;
    // The options are read here, so a page size set later has no effect on this device.
    p->width = g_opt.width ? g_opt.width : 416;
    p->height = g_opt.height ? g_opt.height : 300;
    // The paper width is used as a pixel count and wins over the option: 500 gives a page 500
    // pixels wide with 480 printable.
    if (pdm && (pdm->dmFields & DM_PAPERWIDTH)) p->width = pdm->dmPaperWidth;
    GDIINFO gi{};
    gi.ulVersion = 0x400;
    gi.ulTechnology = DT_RASPRINTER;
    gi.ulHorzRes = static_cast<ULONG>(p->width - 20);
    gi.ulVertRes = static_cast<ULONG>(p->height - 20);
    // Pixels at 300 dpi to whole millimetres, 25.4 to the inch: the default width of 416 leaves
    // 396 printable, and 396 * 254 / 3000 = 33.
    gi.ulHorzSize = gi.ulHorzRes * 254 / 3000;
    gi.ulVertSize = gi.ulVertRes * 254 / 3000;
    gi.cBitsPixel = 1;
    gi.cPlanes = 1;
    gi.ulNumColors = 2;
    gi.ulLogPixelsX = gi.ulLogPixelsY = 300;
    gi.ulAspectX = gi.ulAspectY = 300;
    // The diagonal of the 300 x 300 aspect: the square root of 180000, cut to a whole number.
    gi.ulAspectXY = 424;
    gi.xStyleStep = gi.yStyleStep = 1;
    gi.denStyleStep = 3;
    // The printable area starts 10 pixels in from the left and top; with the 20 taken off the
    // resolution this leaves 10 on the far sides too.
    gi.ptlPhysOffset = {10, 10};
    gi.szlPhysSize = {p->width, p->height};
    // The caller may have room for a shorter structure, so at most cjCaps bytes are copied.
    std::memcpy(pdevcaps, &gi, std::min<ULONG>(cjCaps, sizeof gi));
    DEVINFO di{};
    di.flGraphicsCaps = GCAPS_ALTERNATEFILL | GCAPS_WINDINGFILL | (g_opt.geometricWide ? GCAPS_GEOMETRICWIDE : 0);
    di.lfDefaultFont.lfHeight = -40;
    di.iDitherFormat = BMF_1BPP;
    // Index 0 is black and 1 is white. StartPage's erase and the table in TextOut both rely on
    // this order.
    ULONG colors[2] = {0x000000, 0xFFFFFF};
    p->pal = EngCreatePalette(PAL_INDEXED, 2, colors, 0, 0, 0);
    di.hpalDefault = p->pal;
    std::memcpy(pdi, &di, std::min<ULONG>(cjDevInfo, sizeof di));
    for (ULONG i = 0; i < cPat; ++i) phsurfPatterns[i] = nullptr;
    return reinterpret_cast<DHPDEV>(p);
}

VOID APIENTRY CompletePDEV(DHPDEV dhpdev, HDEV hdev) {
    Log("DrvCompletePDEV");
    reinterpret_cast<Pdev*>(dhpdev)->hdev = hdev;
}

VOID APIENTRY DisablePDEV(DHPDEV dhpdev) {
    Log("DrvDisablePDEV");
    auto* p = reinterpret_cast<Pdev*>(dhpdev);
    EngDeletePalette(p->pal);
    delete p;
}

BOOL APIENTRY ResetPDEV(DHPDEV oldp, DHPDEV newp) {
    Log("DrvResetPDEV");
    return TRUE;
}

HSURF APIENTRY EnableSurface(DHPDEV dhpdev) {
    Log("DrvEnableSurface");
    auto* p = reinterpret_cast<Pdev*>(dhpdev);
    // A stride of 0 and no buffer leave the row size and the memory to the engine; top-down order
    // lets Send read the page from pvBits onwards.
    p->surf = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{p->width, p->height}, 0, BMF_1BPP, BMF_TOPDOWN, nullptr));
    FLONG hooks = HOOK_BITBLT | HOOK_STRETCHBLT | HOOK_TEXTOUT | HOOK_PAINT | HOOK_STROKEPATH | HOOK_FILLPATH |
                  HOOK_STROKEANDFILLPATH | HOOK_COPYBITS;
    // A flag taken out by the option makes the engine draw that kind of call itself, so the
    // matching Drv line is then missing from the log.
    EngAssociateSurface(p->surf, p->hdev, hooks & ~g_opt.unhook);
    if (g_opt.banding) EngMarkBandingSurface(p->surf);
    return p->surf;
}

VOID APIENTRY DisableSurface(DHPDEV dhpdev) {
    Log("DrvDisableSurface");
    auto* p = reinterpret_cast<Pdev*>(dhpdev);
    EngDeleteSurface(p->surf);
    p->surf = nullptr;
}

BOOL APIENTRY StartDoc(SURFOBJ* so, LPWSTR name, DWORD job) {
    Log("DrvStartDoc %s %s", Utf8(name).c_str(), job ? "job" : "nojob");
    return TRUE;
}

BOOL APIENTRY EndDoc(SURFOBJ* so, FLONG fl) {
    Log("DrvEndDoc %u", fl);
    return TRUE;
}

// The same bitmap serves page after page, so each one starts by being filled with index 1, white.
BOOL APIENTRY StartPage(SURFOBJ* so) {
    Log("DrvStartPage");
    RECTL all{0, 0, so->sizlBitmap.cx, so->sizlBitmap.cy};
    return EngEraseSurface(so, &all, 1);
}

BOOL APIENTRY SendPage(SURFOBJ* so) {
    Log("DrvSendPage");
    return Send(Of(so), so);
}

BOOL APIENTRY StartBanding(SURFOBJ* so, POINTL* org) {
    Log("DrvStartBanding");
    // The count starts again for each page; without this a second page would end after its first
    // band.
    Of(so)->bands = 0;
    *org = {0, 0};
    return TRUE;
}

// Two bands of the whole page: the page is sent after the second.
BOOL APIENTRY NextBand(SURFOBJ* so, POINTL* org) {
    Log("DrvNextBand");
    Pdev* p = Of(so);
    if (g_opt.endlessBands) {
        *org = {0, 0};
        return TRUE;
    }
    // The first call raises the count to 1 and asks for another pass at the origin; the second
    // raises it to 2, answers (-1, -1) as the sign that no band is left, and sends the page.
    if (++p->bands < 2) {
        *org = {0, 0};
        return TRUE;
    }
    *org = {-1, -1};
    return Send(p, so);
}

BOOL APIENTRY BitBlt(SURFOBJ* dst, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* co, XLATEOBJ* xlo, RECTL* r, POINTL* ps,
                     POINTL* pm, BRUSHOBJ* bo, POINTL* pb, ROP4 rop) {
    Log("DrvBitBlt %04X %s %s", rop, src ? "source" : "nosource", Complexity(co));
    // 0xFFFFFFFF marks a brush that is not a solid colour. Asking for its realization makes the
    // engine call RealizeBrush, which shows in the log; the result is not needed, since EngBitBlt
    // gets the brush itself.
    if (bo && bo->iSolidColor == 0xFFFFFFFF) BRUSHOBJ_pvGetRbrush(bo);
    return EngBitBlt(dst, src, mask, co, xlo, r, ps, pm, bo, pb, rop);
}

BOOL APIENTRY CopyBits(SURFOBJ* dst, SURFOBJ* src, CLIPOBJ* co, XLATEOBJ* xlo, RECTL* r, POINTL* ps) {
    Log("DrvCopyBits %s", Complexity(co));
    return EngCopyBits(dst, src, co, xlo, r, ps);
}

BOOL APIENTRY StretchBlt(SURFOBJ* dst, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* co, XLATEOBJ* xlo, COLORADJUSTMENT* ca,
                         POINTL* ht, RECTL* rd, RECTL* rs, POINTL* pm, ULONG mode) {
    Log("DrvStretchBlt %s", Complexity(co));
    return EngStretchBlt(dst, src, mask, co, xlo, ca, ht, rd, rs, pm, mode);
}

BOOL APIENTRY Paint(SURFOBJ* so, CLIPOBJ* co, BRUSHOBJ* bo, POINTL* org, MIX mix) {
    std::string batches;
    if (co && co->iDComplexity == DC_COMPLEX) {
        // Laid out like ENUMRECTS but with room for 64 rectangles, so the log shows the batch
        // sizes: 150 rectangles add " 64 64 22".
        struct {
            ULONG c;
            RECTL arcl[64];
        } batch;
        CLIPOBJ_cEnumStart(co, TRUE, CT_RECTANGLES, CD_ANY, 64);
        BOOL more;
        do {
            // FALSE means that nothing is left after this batch, yet the batch itself is filled;
            // the count is therefore added before the test.
            more = CLIPOBJ_bEnum(co, sizeof batch, reinterpret_cast<ULONG*>(&batch));
            batches += " " + std::to_string(batch.c);
        } while (more);
    }
    Log("DrvPaint %04X %s%s", mix, Complexity(co), batches.c_str());
    return EngPaint(so, co, bo, org, mix);
}

BOOL APIENTRY StrokePath(SURFOBJ* so, PATHOBJ* po, CLIPOBJ* co, XFORMOBJ* xo, BRUSHOBJ* bo, POINTL* org,
                         LINEATTRS* la, MIX mix) {
    Log("DrvStrokePath %s %s", la && (la->fl & LA_GEOMETRIC) ? "geometric" : "cosmetic", Complexity(co));
    return EngStrokePath(so, po, co, xo, bo, org, la, mix);
}

BOOL APIENTRY FillPath(SURFOBJ* so, PATHOBJ* po, CLIPOBJ* co, BRUSHOBJ* bo, POINTL* org, MIX mix, FLONG fl) {
    Log("DrvFillPath %s", fl & FP_WINDINGMODE ? "winding" : "alternate");
    // Logged before the refusal, so a test can see that the driver was asked first.
    if (g_opt.refuseFill) return FALSE;
    return EngFillPath(so, po, co, bo, org, mix, fl);
}

BOOL APIENTRY StrokeAndFillPath(SURFOBJ* so, PATHOBJ* po, CLIPOBJ* co, XFORMOBJ* xo, BRUSHOBJ* pen, LINEATTRS* la,
                                BRUSHOBJ* fill, POINTL* org, MIX mix, FLONG fl) {
    Log("DrvStrokeAndFillPath");
    if (g_opt.refuseStrokeAndFill) return FALSE;
    // The fill comes first so that the outline lies on top of it; if the fill fails, the stroke is
    // not tried.
    return EngFillPath(so, po, co, fill, org, mix, fl) && EngStrokePath(so, po, co, xo, pen, org, la, mix);
}

// Glyphs through the text object's enumeration and the font's glyph bits, each drawn as a 1-bit
// source whose set bits blacken the page.
BOOL APIENTRY TextOut(SURFOBJ* so, STROBJ* str, FONTOBJ* fo, CLIPOBJ* co, RECTL* extra, RECTL* opaque,
                      BRUSHOBJ* fore, BRUSHOBJ* back, POINTL* org, MIX mix) {
    Log("DrvTextOut %u %s %s", str->cGlyphs, fo->flFontType & FO_TYPE_RASTER ? "raster" : "other",
        opaque ? "opaque" : "transparent");
    // 0xF0F0 copies the pattern, here the background brush, and must run before the glyphs or it
    // would cover them.
    if (opaque && !EngBitBlt(so, nullptr, nullptr, co, nullptr, opaque, nullptr, nullptr, back, org, 0xF0F0))
        return FALSE;
    STROBJ_vEnumStart(str);
    ULONG n = 0;
    GLYPHPOS* gp = nullptr;
    BOOL more;
    do {
        more = STROBJ_bEnum(str, &n, &gp);
        for (ULONG i = 0; i < n; ++i) {
            GLYPHDATA* gd = nullptr;
            HGLYPH hg = gp[i].hg;
            // Glyphs are fetched one at a time, so any count but 1 is a failure and ends the text.
            if (FONTOBJ_cGetGlyphs(fo, FO_GLYPHBITS, 1, &hg, reinterpret_cast<PVOID*>(&gd)) != 1) return FALSE;
            GLYPHBITS* gb = gd->gdf.pgb;
            LONG w = gb->sizlBitmap.cx, h = gb->sizlBitmap.cy;
            // Glyph rows are padded to whole bytes, not to four: a glyph 10 pixels wide has rows
            // of 2 bytes. The bitmap is laid over the font's own bits.
            HSURF gs = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{w, h}, (w + 7) / 8, BMF_1BPP, BMF_TOPDOWN, gb->aj));
            SURFOBJ* g = EngLockSurface(gs);
            // The glyph's origin is its top left corner seen from the pen: a pen at (100, 50) with
            // origin (1, -20) puts the corner at (101, 30).
            RECTL r{gp[i].ptl.x + gb->ptlOrigin.x, gp[i].ptl.y + gb->ptlOrigin.y, 0, 0};
            r.right = r.left + w;
            r.bottom = r.top + h;
            ULONG table[2] = {1, 0};  // ink (1) becomes black (0)
            XLATEOBJ xl{};
            xl.flXlate = XO_TABLE;
            xl.cEntries = 2;
            xl.pulXlate = table;
            POINTL s{0, 0};
            // 0x8888 is source AND target. Through the table ink arrives as 0 and blackens the
            // pixel, while blank parts arrive as 1 and keep what is there.
            BOOL ok = EngBitBlt(so, g, nullptr, co, &xl, &r, &s, nullptr, nullptr, nullptr, 0x8888);
            EngUnlockSurface(g);
            EngDeleteSurface(gs);
            // Tested after the unlock and the delete, so a failed draw does not leave the glyph's
            // surface behind.
            if (!ok) return FALSE;
        }
    } while (more);
    return TRUE;
}

BOOL APIENTRY RealizeBrush(BRUSHOBJ* bo, SURFOBJ* target, SURFOBJ* pattern, SURFOBJ* mask, XLATEOBJ* xlo,
                           ULONG iHatch) {
    Log("DrvRealizeBrush %u %ldx%ld", iHatch, (long)pattern->sizlBitmap.cx, (long)pattern->sizlBitmap.cy);
    // The 16 bytes are not filled in; getting them is enough to report the brush as realized.
    return BRUSHOBJ_pvAllocRbrush(bo, 16) != nullptr;
}

ULONG APIENTRY Escape(SURFOBJ* so, ULONG esc, ULONG cjIn, PVOID in, ULONG cjOut, PVOID out) {
    Log("DrvEscape %u %u %u", esc, cjIn, cjOut);
    if (esc == GETTECHNOLOGY && cjOut >= 7) {
        // Six letters and the terminating zero make the 7 bytes asked for above; other escapes
        // answer 0, not supported.
        std::memcpy(out, "Raster", 7);
        return 1;
    }
    return 0;
}

template <class F>
PFN Fn(F f) {
    // The casts hide the signature from the compiler, so an entry placed under the wrong index in
    // the table still builds and fails when it is called.
    return reinterpret_cast<PFN>(reinterpret_cast<void*>(f));
}

// The engine finds the driver's functions through this table alone. A HOOK_ flag set in
// EnableSurface needs its function here.
DRVFN g_fns[] = {
    {INDEX_DrvEnablePDEV, Fn(&EnablePDEV)},
    {INDEX_DrvCompletePDEV, Fn(&CompletePDEV)},
    {INDEX_DrvDisablePDEV, Fn(&DisablePDEV)},
    {INDEX_DrvEnableSurface, Fn(&EnableSurface)},
    {INDEX_DrvDisableSurface, Fn(&DisableSurface)},
    {INDEX_DrvResetPDEV, Fn(&ResetPDEV)},
    {INDEX_DrvStartDoc, Fn(&StartDoc)},
    {INDEX_DrvEndDoc, Fn(&EndDoc)},
    {INDEX_DrvStartPage, Fn(&StartPage)},
    {INDEX_DrvSendPage, Fn(&SendPage)},
    {INDEX_DrvStartBanding, Fn(&StartBanding)},
    {INDEX_DrvNextBand, Fn(&NextBand)},
    {INDEX_DrvBitBlt, Fn(&BitBlt)},
    {INDEX_DrvCopyBits, Fn(&CopyBits)},
    {INDEX_DrvStretchBlt, Fn(&StretchBlt)},
    {INDEX_DrvPaint, Fn(&Paint)},
    {INDEX_DrvStrokePath, Fn(&StrokePath)},
    {INDEX_DrvFillPath, Fn(&FillPath)},
    {INDEX_DrvStrokeAndFillPath, Fn(&StrokeAndFillPath)},
    {INDEX_DrvTextOut, Fn(&TextOut)},
    {INDEX_DrvRealizeBrush, Fn(&RealizeBrush)},
    {INDEX_DrvEscape, Fn(&Escape)},
};

}  // namespace

extern "C" {

DECLSPEC_EXPORT BOOL APIENTRY DrvEnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded) {
    Log("DrvEnableDriver %s", iEngineVersion >= DDI_DRIVER_VERSION_NT4 ? "ok" : "old");
    if (cj < sizeof(DRVENABLEDATA)) return FALSE;
    pded->iDriverVersion = DDI_DRIVER_VERSION_NT4;
    pded->c = sizeof g_fns / sizeof g_fns[0];
    pded->pdrvfn = g_fns;
    return TRUE;
}

DECLSPEC_EXPORT VOID APIENTRY DrvDisableDriver(VOID) { Log("DrvDisableDriver"); }

// Copies the options. Page size and wide lines are read in EnablePDEV, hooks and banding in
// EnableSurface, so set those before the device is made; the refusals and endless bands are looked
// up at each call.
DECLSPEC_EXPORT void FakeDrvSetOptions(const FakeDrvOptions* o) { g_opt = *o; }

DECLSPEC_EXPORT const char* FakeDrvTakeLog() {
    // Holds the text after the log is cleared. The returned pointer is good until the next call,
    // which overwrites it.
    static std::string taken;
    taken = g_log;
    g_log.clear();
    return taken.c_str();
}

}  // extern "C"
