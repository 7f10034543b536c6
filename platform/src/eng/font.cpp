// Text for drivers: TrueType fonts from the host's Debian font packages, rasterised by FreeType
// into 1-bit glyph bitmaps and shown to the driver as a raster font.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

#include "eng/engine.h"
#include "internal/paths.h"

namespace plat::eng {
namespace {

// Picks a font file for a LOGFONT, opens it with FreeType and turns strings into placed 1-bit
// glyphs that a driver can enumerate or the engine can paint. RealizeFont makes the Font, MakeText
// maps a string to glyph positions through the cache behind Font::Get, and TextOutEngine paints
// them through PaintMask. This lock is not recursive, so code holding it must not call a function
// that takes it. Glyph positions point into the font's cache, so the Font must outlive the Text.
std::mutex g_ftLock;
FT_Library Library() {
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        FT_Init_FreeType(&l);
        return l;
    }();
    return lib;
}

struct FaceFile {
    const char16_t* name;
    const char* file;
    const char* bold;
};
const FaceFile kFaces[] = {
    {u"DejaVu Sans", "truetype/dejavu/DejaVuSans.ttf", "truetype/dejavu/DejaVuSans-Bold.ttf"},
    {u"DejaVu Sans Mono", "truetype/dejavu/DejaVuSansMono.ttf", "truetype/dejavu/DejaVuSansMono-Bold.ttf"},
    {u"DejaVu Serif", "truetype/dejavu/DejaVuSerif.ttf", "truetype/dejavu/DejaVuSerif-Bold.ttf"},
    {u"IPAGothic", "opentype/ipafont-gothic/ipag.ttf", nullptr},
    {u"IPAゴシック", "opentype/ipafont-gothic/ipag.ttf", nullptr},
    {u"IPAPGothic", "opentype/ipafont-gothic/ipagp.ttf", nullptr},
    {u"IPAPゴシック", "opentype/ipafont-gothic/ipagp.ttf", nullptr},
    // The Japanese dialog faces of the driver's templates.
    {u"MS UI Gothic", "opentype/ipafont-gothic/ipagp.ttf", nullptr},
    {u"MS Shell Dlg", "opentype/ipafont-gothic/ipagp.ttf", nullptr},
};

const FaceFile* PickFace(const LOGFONTW& lf) {
    // A name that fills lfFaceName has no terminator, so the search is bounded by LF_FACESIZE.
    std::u16string name(lf.lfFaceName, std::find(lf.lfFaceName, lf.lfFaceName + LF_FACESIZE, u'\0'));
    for (auto& f : kFaces)
        if (NamesEqual(name, f.name)) return &f;
    // Unknown names: the Japanese gothic for Japanese text, else the sans-serif face.
    if (lf.lfCharSet == SHIFTJIS_CHARSET) return &kFaces[3];
    // The low two bits hold the pitch and the high four the family. This test comes first, so a
    // fixed-pitch Roman request gets the monospaced face.
    if ((lf.lfPitchAndFamily & 3) == FIXED_PITCH || (lf.lfPitchAndFamily & 0xF0) == FF_MODERN) return &kFaces[1];
    if ((lf.lfPitchAndFamily & 0xF0) == FF_ROMAN) return &kFaces[2];
    return &kFaces[0];
}

ULONG g_uniq = 0;

std::string Existing(const char* rel) {
    for (const char* root : {"/usr/share/fonts/", "/usr/local/share/fonts/"}) {
        std::string path = std::string(root) + rel;
        if (std::filesystem::exists(path)) return path;
    }
    return {};
}

}  // namespace

std::mutex& FreeTypeLock() { return g_ftLock; }
void* FreeTypeLibrary() { return Library(); }

std::string FontFileFor(const LOGFONTW& lf, std::u16string* family, bool* boldFile) {
    const FaceFile* ff = PickFace(lf);
    bool bold = lf.lfWeight >= 600 && ff->bold;
    std::string path = Existing(bold ? ff->bold : ff->file);
    // A missing bold file falls back to the regular one, and clearing the flag tells the caller
    // that the path is not bold.
    if (path.empty() && bold) {
        bold = false;
        path = Existing(ff->file);
    }
    if (family) *family = ff->name;
    if (boldFile) *boldFile = bold;
    return path;
}

// Freeing a face changes the shared library's list of faces, hence the lock; a Font must therefore
// not be destroyed by code that holds FreeTypeLock.
Font::~Font() {
    std::lock_guard<std::mutex> guard(g_ftLock);
    if (face) FT_Done_Face(static_cast<FT_Face>(face));
}

// Returns the cached glyph, or renders it at the face's current size and adds it. A failed load
// gives null and is not remembered, so the next call tries again. Returned pointers survive growth
// of the cache because the vector holds unique_ptrs, not the glyphs themselves.
GLYPHDATA* Font::Get(HGLYPH hg) {
    for (size_t i = 0; i < cacheIds.size(); ++i)
        if (cacheIds[i] == hg) return &cache[i]->data;
    std::lock_guard<std::mutex> guard(g_ftLock);
    auto f = static_cast<FT_Face>(face);
    if (FT_Load_Glyph(f, hg, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME)) return nullptr;
    FT_GlyphSlot slot = f->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    auto g = std::make_unique<Glyph>();
    LONG w = static_cast<LONG>(bm.width), h = static_cast<LONG>(bm.rows);
    LONG rowBytes = (w + 7) / 8;
    // An empty glyph (a space) is shown as one clear pixel, as raster fonts give it.
    LONG sw = w ? w : 1, sh = h ? h : 1, srow = w ? rowBytes : 1;
    g->bits.assign(offsetof(GLYPHBITS, aj) + static_cast<size_t>(srow) * sh + 4, 0);
    auto* gb = reinterpret_cast<GLYPHBITS*>(g->bits.data());
    // FreeType measures bitmap_top upward from the baseline while device y runs down, hence the
    // minus sign.
    gb->ptlOrigin = {w ? slot->bitmap_left : 0, w ? -slot->bitmap_top : 0};
    gb->sizlBitmap = {sw, sh};
    for (LONG y = 0; y < h; ++y)
        std::memcpy(gb->aj + static_cast<size_t>(y) * rowBytes, bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch,
                    rowBytes);
    GLYPHDATA& d = g->data;
    d.gdf.pgb = gb;
    d.hg = hg;
    d.fxD = static_cast<FIX>(slot->advance.x >> 2);  // 26.6 to 28.4
    d.fxA = static_cast<FIX>(slot->bitmap_left * 16);
    d.fxAB = static_cast<FIX>((slot->bitmap_left + w) * 16);
    // With bitmap_top 10 and 12 rows the ink runs from -160 to 32 in 28.4, ten pixels above the
    // baseline to two below.
    d.fxInkTop = static_cast<FIX>(-slot->bitmap_top * 16);
    d.fxInkBottom = static_cast<FIX>((h - slot->bitmap_top) * 16);
    d.rclInk = {gb->ptlOrigin.x, gb->ptlOrigin.y, gb->ptlOrigin.x + sw, gb->ptlOrigin.y + sh};
    // 26.6 to 32.32: 96, a pixel and a half, becomes 1.5 times 2 to the 32nd.
    d.ptqD.x.QuadPart = static_cast<LONGLONG>(slot->advance.x) << 26;
    cacheIds.push_back(hg);
    cache.push_back(std::move(g));
    return &cache.back()->data;
}

std::unique_ptr<Font> RealizeFont(const LOGFONTW& lf) {
    const FaceFile* ff = PickFace(lf);
    const char* rel = lf.lfWeight >= FW_BOLD && ff->bold ? ff->bold : ff->file;
    std::lock_guard<std::mutex> guard(g_ftLock);
    FT_Face face = nullptr;
    for (const char* root : {"/usr/share/fonts/", "/usr/local/share/fonts/"}) {
        std::string path = std::string(root) + rel;
        if (std::filesystem::exists(path) && !FT_New_Face(Library(), path.c_str(), 0, &face)) break;
        // A failed open must leave null here, since the test after the loop relies on it.
        face = nullptr;
    }
    if (!face) return nullptr;
    auto f = std::make_unique<Font>();
    f->face = face;
    // A zero height becomes 12 and, not being positive, is taken as the em size below.
    LONG h = lf.lfHeight ? std::abs(lf.lfHeight) : 12;
    if (lf.lfHeight > 0) {
        // A positive height is the cell (ascent plus descent), a negative one the em.
        FT_Size_RequestRec req{FT_SIZE_REQUEST_TYPE_REAL_DIM, 0, h * 64, 0, 0};
        FT_Request_Size(face, &req);
    } else {
        FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(h));
    }
    f->pixelHeight = h;
    FONTOBJ& fo = f->fo;
    fo.iUniq = ++g_uniq;
    fo.iFace = 1;
    fo.cxMax = static_cast<ULONG>(face->size->metrics.max_advance >> 6);
    fo.flFontType = FO_TYPE_RASTER;
    fo.iTTUniq = fo.iUniq;
    IFIMETRICS& ifi = f->ifi;
    ifi.cjThis = sizeof(IFIMETRICS);
    ifi.jWinCharSet = lf.lfCharSet;
    ifi.jWinPitchAndFamily = lf.lfPitchAndFamily;
    ifi.usWinWeight = static_cast<USHORT>(lf.lfWeight ? lf.lfWeight : FW_NORMAL);
    ifi.flInfo = FM_INFO_TECH_BITMAP | FM_INFO_1BPP;
    ifi.fwdUnitsPerEm = static_cast<SHORT>(face->units_per_EM);
    ifi.fwdWinAscender = static_cast<SHORT>(face->ascender);
    ifi.fwdWinDescender = static_cast<SHORT>(-face->descender);
    ifi.fwdMaxCharInc = static_cast<SHORT>(face->max_advance_width);
    ifi.wcFirstChar = 0x20;
    ifi.wcLastChar = 0xFFFF;
    ifi.wcDefaultChar = u'?';
    ifi.wcBreakChar = u' ';
    return f;
}

void FontExtent(const Font* font, LONG& ascent, LONG& descent) {
    auto face = static_cast<FT_Face>(font->face);
    // The 26.6 metrics round up so that no partial row is lost: 848, or 13.25 pixels, gives 14.
    // FreeType's descender is negative below the baseline, so the next line negates it first.
    ascent = static_cast<LONG>((face->size->metrics.ascender + 63) >> 6);
    descent = static_cast<LONG>((-face->size->metrics.descender + 63) >> 6);
}

// Walks the string with a pen in 28.4, so without dx the fractional advances add up and only the
// drawn position is rounded: from 160, an advance of 120 leads to 280, drawn at pixel 18.
void MakeText(Text& t, Font* font, const WCHAR* s, int n, LONG x, LONG y, const INT* dx) {
    t.font = font;
    t.chars.assign(s, s + n);
    t.chars.push_back(0);
    t.glyphs.clear();
    LONG ascent, descent;
    FontExtent(font, ascent, descent);
    auto face = static_cast<FT_Face>(font->face);
    FIX pen = x * 16;
    LONG base = y + ascent;
    for (int i = 0; i < n; ++i) {
        char32_t c = s[i];
        // A surrogate pair makes one glyph, so there may be fewer glyphs than n: D83D DE00 becomes
        // 0x1F600. An unpaired half is looked up as it stands.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        }
        HGLYPH hg;
        {
            std::lock_guard<std::mutex> guard(g_ftLock);
            // The lock ends with this block because Get takes it again and would otherwise
            // deadlock.
            hg = FT_Get_Char_Index(face, c);
        }
        GLYPHDATA* gd = font->Get(hg);
        GLYPHPOS gp{};
        gp.hg = hg;
        // A glyph that cannot be rendered keeps its entry with a null pgdf, which TextOutEngine
        // skips.
        gp.pgdf = gd ? &gd->gdf : nullptr;
        gp.ptl = {FXTOLROUND(pen), base};
        t.glyphs.push_back(gp);
        pen += dx ? dx[i] * 16 : (gd ? gd->fxD : 0);
    }
    STROBJ& so = t.so;
    so.cGlyphs = static_cast<ULONG>(t.glyphs.size());
    so.flAccel = SO_HORIZONTAL | (dx ? 0 : SO_FLAG_DEFAULT_PLACEMENT);
    so.ulCharInc = 0;
    so.rclBkGround = {x, y, FXTOLROUND(pen), base + descent};
    // Taken only after the loop, since push_back may move the array; adding glyphs later could
    // leave this pointer stale.
    so.pgp = t.glyphs.empty() ? nullptr : t.glyphs.data();
    so.pwszOrg = t.chars.data();
    t.enumAt = 0;
}

BOOL TextOutEngine(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclOpaque, BRUSHOBJ* pboFore,
                   BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) {
    if (!pso || !pstro) return FALSE;
    // 0xF0F0 copies the brush whatever the destination holds, so this must come before the glyphs
    // or it would cover them.
    if (prclOpaque && pboOpaque &&
        !EngBitBlt(pso, nullptr, nullptr, pco, nullptr, prclOpaque, nullptr, nullptr, pboOpaque, pptlOrg, 0xF0F0))
        return FALSE;
    auto* t = reinterpret_cast<Text*>(pstro);
    for (auto& gp : t->glyphs) {
        if (!gp.pgdf || !gp.pgdf->pgb) continue;
        const GLYPHBITS* gb = gp.pgdf->pgb;
        LONG w = gb->sizlBitmap.cx, h = gb->sizlBitmap.cy, rb = (w + 7) / 8;
        // Glyph rows are packed to whole bytes but mask rows to 32 bits: 9 pixels take 2 bytes in
        // the glyph and 4 in the mask.
        LONG stride = ((w + 31) / 32) * 4;
        std::vector<BYTE> mask(static_cast<size_t>(stride) * h, 0);
        for (LONG y = 0; y < h; ++y) std::memcpy(mask.data() + static_cast<size_t>(y) * stride, gb->aj + y * rb, rb);
        RECTL box{gp.ptl.x + gb->ptlOrigin.x, gp.ptl.y + gb->ptlOrigin.y, 0, 0};
        box.right = box.left + w;
        box.bottom = box.top + h;
        if (!PaintMask(pso, mask, stride, box, pco, pboFore, pptlOrg, mix)) return FALSE;
    }
    return TRUE;
}

}  // namespace plat::eng

using namespace plat::eng;

extern "C" {

VOID APIENTRY STROBJ_vEnumStart(STROBJ* pstro) {
    if (pstro) reinterpret_cast<Text*>(pstro)->enumAt = 0;
}

// FALSE means that nothing follows, so even the call that hands out the glyphs returns it and the
// caller must go by the count. Further calls give zero and null until STROBJ_vEnumStart rewinds.
BOOL APIENTRY STROBJ_bEnum(STROBJ* pstro, ULONG* pc, PGLYPHPOS* ppgpos) {
    if (!pstro || !pc || !ppgpos) return FALSE;
    auto* t = reinterpret_cast<Text*>(pstro);
    // All glyphs come in one batch.
    if (t->enumAt >= t->glyphs.size()) {
        *pc = 0;
        *ppgpos = nullptr;
        return FALSE;
    }
    *pc = static_cast<ULONG>(t->glyphs.size() - t->enumAt);
    *ppgpos = t->glyphs.data() + t->enumAt;
    t->enumAt = static_cast<ULONG>(t->glyphs.size());
    return FALSE;
}

// Serves one glyph bitmap a call and gives 0 for other modes or counts. The pointer handed out
// leads into the font's cache, so the font keeps ownership and the caller must not free it.
ULONG APIENTRY FONTOBJ_cGetGlyphs(FONTOBJ* pfo, ULONG iMode, ULONG cGlyph, HGLYPH* phg, PVOID* ppvGlyph) {
    if (!pfo || !phg || !ppvGlyph || cGlyph != 1 || iMode != FO_GLYPHBITS) return 0;
    GLYPHDATA* gd = reinterpret_cast<Font*>(pfo)->Get(*phg);
    if (!gd) return 0;
    *ppvGlyph = gd;
    return 1;
}

BOOL APIENTRY EngTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                         BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) {
    return TextOutEngine(pso, pstro, pfo, pco, prclOpaque, pboFore, pboOpaque, pptlOrg, mix);
}

IFIMETRICS* APIENTRY FONTOBJ_pifi(FONTOBJ* pfo) { return pfo ? &reinterpret_cast<Font*>(pfo)->ifi : nullptr; }

}  // extern "C"
