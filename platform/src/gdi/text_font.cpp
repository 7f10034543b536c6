// Fonts of memory, window and screen DCs: a LOGFONT realized once into pixel metrics and 1-bit
// glyphs (as on a screen with font smoothing off), from the machine's font files through
// FreeType, or the layer's own test font whose metrics make layouts exact.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>

#include "eng/engine.h"
#include "gdi/text.h"
#include "internal/paths.h"
#include "plat/test_gdi.h"
#include "plat/testing.h"

namespace plat::gdi::text {
namespace {

// Turns a LOGFONT into a shared Face and serves advances and glyph masks from it. Realize cleans
// up the request, decides whether it maps to the test font, looks in the cache and otherwise fills
// the metrics by formula or from a FreeType face. Glyphs and advances are made on first use and
// kept in the Face under its own lock. The cache has a separate lock, and FreeTypeLock covers
// opening and closing FreeType faces. This flag switches the mapping to the test font and is part
// of the cache key.
std::atomic<bool> g_useFixed{false};

// faces and order hold the same keys and must change together under lock; a key missing from order
// would never be evicted.
struct Cache {
    std::mutex lock;
    std::map<std::string, std::shared_ptr<Face>> faces;
    std::vector<std::string> order;  // oldest first
};
// Built on first call, so it is ready even for code that runs during static initialization.
Cache& C() {
    static Cache c;
    return c;
}
constexpr size_t kMaxFaces = 64;

void ResetHook() {
    g_useFixed = false;
    auto& c = C();
    std::lock_guard<std::mutex> guard(c.lock);
    // Faces that callers still hold survive this; the others are destroyed here and take
    // FreeTypeLock while the cache lock is held. Code must therefore not take the cache lock while
    // holding FreeTypeLock.
    c.faces.clear();
    c.order.clear();
}
[[maybe_unused]] const bool g_registered = (PlatRegisterResetHook(ResetHook), true);

std::u16string FaceName(const LOGFONTW& lf) {
    return std::u16string(lf.lfFaceName, std::find(lf.lfFaceName, lf.lfFaceName + LF_FACESIZE, u'\0'));
}

// The faces the test font stands in for while tests ask for it: the dialog faces and the stock
// fonts' names.
bool MapsToFixed(const std::u16string& name) {
    // The test font's own name maps to it whatever the switch says, so it can be selected at any
    // time.
    if (NamesEqual(name, kFixedFace)) return true;
    if (!g_useFixed) return false;
    for (const char16_t* n : {u"", u"MS UI Gothic", u"MS Shell Dlg", u"MS Shell Dlg 2", u"System"})
        if (NamesEqual(name, n)) return true;
    return false;
}

// Two requests share a Face exactly when their keys are equal. Letter case in a to z is ignored,
// and weight counts only as below 600 or not, so 400 and 500 give one key. Fields not listed here,
// such as lfWidth, do not tell fonts apart.
std::string KeyOf(const LOGFONTW& lf, bool fixed) {
    std::u16string name = FaceName(lf);
    for (auto& ch : name)
        if (ch >= u'a' && ch <= u'z') ch = static_cast<char16_t>(ch - 32);
    // The raw bytes of the name may contain zeros, so the length is passed. The tail after it has
    // a fixed size, so a name cannot run into it and imitate another key.
    std::string key(reinterpret_cast<const char*>(name.data()), name.size() * 2);
    LONG v[] = {lf.lfHeight, lf.lfWeight >= 600 ? 700 : 400, lf.lfItalic != 0, lf.lfUnderline != 0,
                lf.lfStrikeOut != 0, lf.lfCharSet, lf.lfPitchAndFamily, fixed};
    key.append(reinterpret_cast<const char*>(v), sizeof v);
    return key;
}

// Decides the test font's advance: U+3042 is full width, while Latin letters and half-width
// katakana such as U+FF71 take half.
bool FullWidth(char32_t c) {
    if (c < 0x1100) return false;
    if (c >= 0xFF61 && c <= 0xFFDC) return false;  // half-width katakana and hangul
    if (c >= 0xFFE8 && c <= 0xFFEE) return false;
    return true;
}

// Controls, the space, the no-break space and the ideographic space get an advance but no box.
bool Blank(char32_t c) { return c <= 0x20 || c == 0xA0 || c == 0x3000 || (c >= 0x7F && c < 0xA0); }

// Uses integer arithmetic on the height alone, with its sign ignored. Height 16 gives ascent 12,
// descent 4, average width 8, maximum width 16 and a strikeout 6 above the baseline.
void FillFixed(Face& f, LONG height) {
    LONG em = height ? std::abs(height) : 12;
    TEXTMETRICW& tm = f.tm;
    tm.tmHeight = em;
    // Taken as the remainder, so ascent and descent add up to the height even when it does not
    // divide by 4: 15 gives 12 and 3.
    tm.tmAscent = em - em / 4;
    tm.tmDescent = em / 4;
    tm.tmAveCharWidth = em / 2;
    tm.tmMaxCharWidth = em;
    f.underlinePos = 1;
    f.underlineSize = std::max<LONG>(1, em / 16);
    f.strikePos = tm.tmAscent / 2;
    f.strikeSize = f.underlineSize;
    f.name = kFixedFace;
    f.fixed = true;
}

// Halves go away from zero: 12.5 becomes 13.
int Round(double v) { return static_cast<int>(std::lround(v)); }

}  // namespace

bool FixedFontInUse() { return g_useFixed; }

std::vector<std::pair<std::u16string, BYTE>> InstalledFaces() {
    std::vector<std::pair<std::u16string, BYTE>> out;
    for (const char16_t* name : {u"MS UI Gothic", u"IPAGothic", u"IPAPGothic", u"DejaVu Sans", u"DejaVu Sans Mono",
                                 u"DejaVu Serif"}) {
        LOGFONTW lf{};
        std::u16string n = name;
        std::copy(n.begin(), n.end(), lf.lfFaceName);
        std::u16string family;
        // FontFileFor may answer with a substitute family; a face is listed only when the file
        // found is really of that name.
        if (eng::FontFileFor(lf, &family, nullptr).empty() || !NamesEqual(family, n)) continue;
        // The DejaVu faces are listed for ANSI only, the others for Shift-JIS and ANSI both.
        if (n.find(u"DejaVu") != 0) out.emplace_back(n, SHIFTJIS_CHARSET);
        out.emplace_back(n, ANSI_CHARSET);
    }
    out.emplace_back(kFixedFace, SHIFTJIS_CHARSET);
    out.emplace_back(kFixedFace, ANSI_CHARSET);
    return out;
}

LOGFONTW StockLogFont(int stock) {
    LOGFONTW lf{};
    lf.lfWeight = FW_NORMAL;
    const char16_t* face = u"";
    switch (stock) {
        case SYSTEM_FONT:
            lf.lfHeight = 16;
            lf.lfCharSet = SHIFTJIS_CHARSET;
            lf.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
            face = u"System";
            break;
        case ANSI_VAR_FONT:
            lf.lfHeight = 12;
            lf.lfCharSet = ANSI_CHARSET;
            lf.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
            face = u"MS Sans Serif";
            break;
        case ANSI_FIXED_FONT:
        case OEM_FIXED_FONT:
            lf.lfHeight = 12;
            lf.lfCharSet = stock == OEM_FIXED_FONT ? OEM_CHARSET : ANSI_CHARSET;
            lf.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
            face = stock == OEM_FIXED_FONT ? u"Terminal" : u"Courier";
            break;
        // Also taken for any stock number not named above. The negative height is an em size: 9
        // points at 96 dpi is 9 * 96 / 72 = 12 pixels.
        default:  // DEFAULT_GUI_FONT: the Japanese dialog face at 9 points
            lf.lfHeight = -12;
            lf.lfCharSet = SHIFTJIS_CHARSET;
            face = u"MS UI Gothic";
            break;
    }
    // Stops one unit short of the array, so the zeroed struct keeps a terminator.
    for (int i = 0; face[i] && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = face[i];
    return lf;
}

Face::~Face() {
    if (!ft_) return;
    // Closing a face changes the shared FreeType library, so it needs the same lock as opening
    // one.
    std::lock_guard<std::mutex> guard(eng::FreeTypeLock());
    FT_Done_Face(static_cast<FT_Face>(ft_));
}

// The caller must hold lock_. That guards the map and also the FreeType face, whose single glyph
// slot is overwritten by each load.
int Face::AdvanceLocked(char32_t c) {
    auto it = advances_.find(c);
    if (it != advances_.end()) return it->second;
    int a;
    if (fixed) {
        a = FullWidth(c) ? tm.tmMaxCharWidth : tm.tmAveCharWidth;
    } else {
        auto face = static_cast<FT_Face>(ft_);
        // FreeType gives advances in 64ths of a pixel: 480 is 7.5 pixels, and (480 + 32) >> 6 is
        // 8. A character that fails to load gets 0, which is cached like any other value.
        a = FT_Load_Char(face, c, FT_LOAD_TARGET_MONO) ? 0 : static_cast<int>((face->glyph->advance.x + 32) >> 6);
        // Matches the extra column that Load adds to bold strokes; zero advances stay zero so that
        // combining marks do not move the pen.
        if (synthBold_ && a) ++a;
    }
    advances_[c] = a;
    return a;
}

int Face::Advance(char32_t c) {
    std::lock_guard<std::mutex> guard(lock_);
    return AdvanceLocked(c);
}

Glyph& Face::Load(char32_t c) {
    auto g = std::make_unique<Glyph>();
    // Must come before the load below, because AdvanceLocked may load the glyph itself and would
    // replace the rendered bitmap in the slot.
    g->advance = AdvanceLocked(c);
    if (fixed) {
        // A solid box inside the cell: one clear column each side, from an eighth of the em
        // below the cell's top down to the baseline.
        if (!Blank(c) && g->advance > 2) {
            int top = static_cast<int>(tm.tmHeight / 8);
            g->left = 1;
            // At height 16 the box starts 2 below the cell's top, so its offset from the baseline
            // is 2 - 12 = -10 and its height is 10.
            g->top = top - static_cast<int>(tm.tmAscent);
            g->width = g->advance - 2;
            g->height = static_cast<int>(tm.tmAscent) - top;
            g->mask.assign(static_cast<size_t>(g->width) * g->height, 1);
        }
    } else {
        auto face = static_cast<FT_Face>(ft_);
        // On failure the glyph stays without pixels but keeps its advance, and is cached so the
        // load is not tried again.
        if (!FT_Load_Char(face, c, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME)) {
            const FT_Bitmap& bm = face->glyph->bitmap;
            int w = static_cast<int>(bm.width), h = static_cast<int>(bm.rows), grow = synthBold_ && w ? 1 : 0;
            g->left = face->glyph->bitmap_left;
            // FreeType counts bitmap_top upward from the baseline, while Glyph counts downward,
            // hence the sign.
            g->top = -face->glyph->bitmap_top;
            g->width = w + grow;
            g->height = h;
            g->mask.assign(static_cast<size_t>(g->width) * h, 0);
            for (int y = 0; y < h; ++y) {
                // Source rows are packed bits, highest bit first, with pitch bytes to a row. Pixel
                // 10 is in byte 1 under mask 0x80 >> 2, or 0x20.
                const unsigned char* row = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
                BYTE* out = g->mask.data() + static_cast<size_t>(y) * g->width;
                for (int x = 0; x < w; ++x)
                    if (row[x >> 3] & (0x80 >> (x & 7))) {
                        out[x] = 1;
                        // The mask is one column wider than the bitmap, so this write stays in the
                        // row: bits 101 become 1111.
                        if (grow) out[x + 1] = 1;  // bold made by doubling each stroke one pixel right
                    }
            }
        }
    }
    Glyph& ref = *g;
    // The map owns each glyph through a pointer, so references handed out stay valid when the map
    // grows.
    glyphs_[c] = std::move(g);
    return ref;
}

// The reference is used after the lock is released. That works because a cached glyph is not
// changed or removed while the Face lives, so the caller must keep its shared_ptr.
const Glyph& Face::GlyphOf(char32_t c) {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = glyphs_.find(c);
    return it != glyphs_.end() ? *it->second : Load(c);
}

std::shared_ptr<Face> Realize(const LOGFONTW& lfIn) {
    LOGFONTW lf = lfIn;
    // Forces a terminator on names that fill the whole array, before the name is used for matching
    // and lookup.
    lf.lfFaceName[LF_FACESIZE - 1] = 0;
    lf.lfHeight = std::clamp<LONG>(lf.lfHeight, -2048, 2048);  // glyphs stay a few megabytes at most
    bool fixed = MapsToFixed(FaceName(lf));
    std::string key = KeyOf(lf, fixed);
    auto& c = C();
    {
        // The lock is given up before the font is built, so a slow file open does not hold up
        // other lookups. Two threads may then build the same face.
        std::lock_guard<std::mutex> guard(c.lock);
        auto it = c.faces.find(key);
        if (it != c.faces.end()) return it->second;
    }
    auto f = std::make_shared<Face>();
    f->lf = lf;
    TEXTMETRICW& tm = f->tm;
    tm.tmWeight = lf.lfWeight ? lf.lfWeight : FW_NORMAL;
    tm.tmItalic = lf.lfItalic ? 1 : 0;
    tm.tmUnderlined = lf.lfUnderline ? 1 : 0;
    tm.tmStruckOut = lf.lfStrikeOut ? 1 : 0;
    tm.tmDigitizedAspectX = tm.tmDigitizedAspectY = 96;
    tm.tmFirstChar = 0x20;
    tm.tmLastChar = 0xFFFC;
    tm.tmDefaultChar = 0x30FB;
    tm.tmBreakChar = 0x20;
    if (fixed) {
        FillFixed(*f, lf.lfHeight);
        tm.tmPitchAndFamily = TMPF_FIXED_PITCH | FF_MODERN;  // the bit set means variable pitch
        tm.tmCharSet = lf.lfCharSet == DEFAULT_CHARSET ? SHIFTJIS_CHARSET : lf.lfCharSet;
    } else {
        std::u16string family;
        bool boldFile = false;
        std::string path = eng::FontFileFor(lf, &family, &boldFile);
        if (path.empty()) return nullptr;
        FT_Face face = nullptr;
        {
            std::lock_guard<std::mutex> guard(eng::FreeTypeLock());
            if (FT_New_Face(static_cast<FT_Library>(eng::FreeTypeLibrary()), path.c_str(), 0, &face)) return nullptr;
        }
        f->ft_ = face;
        f->name = family;
        // Bold is imitated only when the file found is not already bold; otherwise strokes would
        // be thickened twice.
        f->synthBold_ = lf.lfWeight >= 600 && !boldFile;
        double upem = face->units_per_EM ? face->units_per_EM : 2048;
        double asc = face->ascender, desc = -face->descender, avg = upem / 2;
        int strikeUnits = static_cast<int>(upem / 4), strikeSize = face->underline_thickness;
        if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2))) {
            // Windows measures the cell by these OS/2 values, so they replace FreeType's ascender
            // and descender unless both are zero.
            if (os2->usWinAscent + os2->usWinDescent) {
                asc = os2->usWinAscent;
                desc = os2->usWinDescent;
            }
            if (os2->xAvgCharWidth > 0) avg = os2->xAvgCharWidth;
            strikeUnits = os2->yStrikeoutPosition;
            strikeSize = os2->yStrikeoutSize;
        }
        // A negative height is the em, a positive one the cell (ascent and descent); 0 the default.
        double em = lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight == 0 ? 12 : lf.lfHeight * upem / (asc + desc);
        double scale = em / upem;
        tm.tmAscent = Round(asc * scale);
        // For a requested cell height the descent is the remainder, so rounding cannot make
        // tmHeight differ from what was asked.
        tm.tmDescent = lf.lfHeight > 0 ? lf.lfHeight - tm.tmAscent : Round(desc * scale);
        tm.tmHeight = tm.tmAscent + tm.tmDescent;
        tm.tmInternalLeading = std::max<LONG>(0, tm.tmHeight - Round(em));
        double gap = face->height - (face->ascender - face->descender);
        auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
        // Whatever the cell already has beyond the hhea ascent and descent is taken off the line
        // gap; a negative result becomes 0 below. Descender is negative, so subtracting it adds.
        if (hhea) gap = hhea->Line_Gap - ((asc + desc) - (hhea->Ascender - hhea->Descender));
        tm.tmExternalLeading = std::max(0, Round(gap * scale));
        tm.tmAveCharWidth = std::max(1, Round(avg * scale));
        tm.tmMaxCharWidth = std::max(1, Round(face->max_advance_width * scale)) + (f->synthBold_ ? 1 : 0);
        bool mono = FT_IS_FIXED_WIDTH(face);
        // A family named in the request wins; otherwise it follows from whether the file is fixed
        // width.
        BYTE family_ = lf.lfPitchAndFamily & 0xF0 ? lf.lfPitchAndFamily & 0xF0 : mono ? FF_MODERN : FF_SWISS;
        // TMPF_FIXED_PITCH set means variable pitch, so it is added for fonts that are not mono.
        tm.tmPitchAndFamily = static_cast<BYTE>(family_ | TMPF_VECTOR | TMPF_TRUETYPE | (mono ? 0 : TMPF_FIXED_PITCH));
        bool japanese = family.find(u"IPA") == 0 || family.find(u"MS ") == 0;
        tm.tmCharSet = lf.lfCharSet != DEFAULT_CHARSET ? lf.lfCharSet : japanese ? SHIFTJIS_CHARSET : ANSI_CHARSET;
        // FreeType gives the underline position as negative below the baseline. This and the three
        // sizes after it are kept at 1 or more, so small fonts still show their lines.
        f->underlinePos = std::max(1, Round(-face->underline_position * scale));
        f->underlineSize = std::max(1, Round(face->underline_thickness * scale));
        f->strikePos = std::max(1, Round(strikeUnits * scale));
        f->strikeSize = std::max(1, Round(strikeSize * scale));
        // At 72 dpi a point is a pixel, so an em of 16 is passed as 16 * 64 = 1024.
        FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(em * 64)), 72, 72);
        if (lf.lfItalic) {
            FT_Matrix shear{0x10000, 0x0366A, 0, 0x10000};  // about 12 degrees
            // The transform stays with the face and slants each later load. Horizontal advances do
            // not change, since the shear adds only a share of the vertical one.
            FT_Set_Transform(face, &shear, nullptr);
        }
    }
    std::lock_guard<std::mutex> guard(c.lock);
    // If another thread stored this key first, emplace keeps that face, and the one built here is
    // dropped in its favour.
    auto [it, added] = c.faces.emplace(key, f);
    if (added) {
        c.order.push_back(key);
        if (c.order.size() > kMaxFaces) {  // a face in use elsewhere lives on in its holders
            // Eviction goes by age of insertion, not by last use: a cache hit does not move a face
            // back in the order.
            c.faces.erase(c.order.front());
            c.order.erase(c.order.begin());
        }
    }
    return it->second;
}

// Needs i < n. A surrogate without its partner, including a high one at the end of the run, is
// returned as it stands with one unit.
char32_t CodePoint(const char16_t* s, int n, int i, int* units) {
    char32_t c = s[i];
    *units = 1;
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
        // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
        *units = 2;
    }
    return c;
}

int Advances(Face& f, const char16_t* s, int n, std::vector<int>* out) {
    // A negative n gives an empty list and a total of 0. Entries start at zero, so the loop needs
    // to write only the first unit of each code point.
    if (out) out->assign(static_cast<size_t>(std::max(0, n)), 0);
    int total = 0;
    for (int i = 0; i < n;) {
        int units;
        char32_t c = CodePoint(s, n, i, &units);
        int a = f.Advance(c);
        if (out) (*out)[i] = a;
        total += a;
        i += units;
    }
    return total;
}

}  // namespace plat::gdi::text

extern "C" void PlatTestUseFixedFont(BOOL on) {
    // Affects later Realize calls only; a Face already held keeps drawing as before.
    plat::gdi::text::g_useFixed = on != FALSE;  // faces are cached by what they map to
}
