#pragma once
// The graphics engine's own records behind the objects it hands to drivers. Each public object
// (SURFOBJ, CLIPOBJ, XLATEOBJ, BRUSHOBJ, PATHOBJ, STROBJ, FONTOBJ) is the first member of its
// record, so the engine finds its record from the pointer a driver gives back.
#include <windows.h>
#include <winddi.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace plat::eng {

struct Device;

struct Palette {
    ULONG mode = PAL_RGB;
    std::vector<ULONG> colors;  // PAL_INDEXED: 0x00RRGGBB per entry as EngCreatePalette got them
    FLONG red = 0, green = 0, blue = 0;
};

struct Surface {
    SURFOBJ so{};
    std::vector<BYTE> own;  // bits the engine allocated
    Device* device = nullptr;
    FLONG hooks = 0;
    bool banding = false;
    int locks = 0;
};

struct Clip {
    CLIPOBJ co{};
    std::vector<RECTL> rects;  // DC_COMPLEX: the region as disjoint rectangles
    size_t next = 0;           // enumeration position
    ULONG direction = CD_ANY;
    std::vector<RECTL> order;  // rectangles in enumeration order
};

struct Xlate {
    XLATEOBJ xo{};
    std::vector<ULONG> table;
    std::shared_ptr<Palette> src, dst;
    ULONG srcFormat = 0;  // BMF_* of the source when it has no palette table
    // Colour to monochrome: the source colour `key` gives `onKey`, every other `offKey`.
    bool keyed = false;
    COLORREF key = 0;
    ULONG onKey = 0, offKey = 0;
};

// A brush as GDI gives it to the engine: solid, or a pattern of device colour indices.
struct Brush {
    BRUSHOBJ bo{};
    LONG patW = 0, patH = 0;
    std::vector<ULONG> pattern;        // device colour indices, patW x patH, top row first
    std::vector<BYTE> realized;        // the driver's realization (BRUSHOBJ_pvAllocRbrush)
    std::function<bool(Brush&)> realize;  // asks the driver (DrvRealizeBrush); empty: no driver
    bool tried = false;
    COLORREF fore = 0, back = 0xFFFFFF;
};

struct Path {
    PATHOBJ po{};
    struct Sub {
        std::vector<POINTFIX> pts;
        std::vector<BYTE> bezier;  // per point after the first: 1 when it belongs to a Bezier
        bool closed = false;
    };
    std::vector<Sub> subs;
    size_t enumSub = 0;
    size_t enumAt = 0;
    std::vector<POINTFIX> scratch;
};

struct Glyph {
    std::vector<BYTE> bits;  // GLYPHBITS with its rows
    GLYPHDATA data{};
};

struct Font {
    FONTOBJ fo{};
    void* face = nullptr;  // FreeType face
    LONG pixelHeight = 0;
    IFIMETRICS ifi{};
    std::vector<std::unique_ptr<Glyph>> cache;
    std::vector<HGLYPH> cacheIds;
    GLYPHDATA* Get(HGLYPH hg);
    ~Font();
};

struct Text {
    STROBJ so{};
    std::vector<GLYPHPOS> glyphs;
    std::vector<WCHAR> chars;
    Font* font = nullptr;
    ULONG enumAt = 0;
};

// What the engine knows of a device (a printer DC's PDEV): its palette, capabilities and job.
struct Device {
    DHPDEV dhpdev = nullptr;
    std::shared_ptr<Palette> palette;
    GDIINFO gdi{};
    DEVINFO devinfo{};
    HANDLE printer = nullptr;
    DWORD job = 0;
    bool aborted = false;
};

Surface* FromSurfobj(SURFOBJ* so);
Surface* FromHandle(HSURF h);
HSURF NewSurface(std::unique_ptr<Surface> s);
std::shared_ptr<Palette> PaletteOf(HPALETTE h);
Device* DeviceOf(HDEV h);

int BitsPerPixel(ULONG format);
LONG RowBytes(ULONG format, LONG width);
// Device colour index nearest to an RGB colour (0x00BBGGRR) in the palette.
ULONG IndexOfColor(const Palette& p, COLORREF rgb);
// RGB colour (0x00BBGGRR) of a device colour index.
COLORREF ColorOfIndex(const Palette& p, ULONG index);

// Pixels of a surface; the surface must be an uncompressed bitmap.
ULONG GetPixel(const SURFOBJ* so, LONG x, LONG y);
void SetPixel(SURFOBJ* so, LONG x, LONG y, ULONG v);

// An RLE4 or RLE8 bitmap decoded into 4 or 8 bits a pixel, top row first; pixels the runs
// never reach are 0. False for data that is cut short (what was decoded stays).
bool DecodeRle(const BYTE* data, size_t size, ULONG format, LONG width, LONG height, bool topDown,
               std::vector<BYTE>& out, LONG& stride);

// The rectangles a clip object gives for a target rectangle (already cut to the target).
std::vector<RECTL> ClipRects(CLIPOBJ* pco, const RECTL& target);
bool Intersect(const RECTL& a, const RECTL& b, RECTL& out);

// Ternary code of a two-operand mix code (R2_*).
BYTE Rop3OfMix(ULONG r2);

// Paints the pixels set in a coverage mask (1 bit a pixel, rows of `stride` bytes, covering
// `bounds`) with the brush and mix, through the clip.
// A font realized for a device of the given resolution from Debian's TrueType fonts, shown to
// drivers as a raster font; null when no font file can be opened.
std::unique_ptr<Font> RealizeFont(const LOGFONTW& lf);
// Fills a text object for a string drawn with its cell's top-left corner at (x, y); `dx` gives
// the advances when not null. The text's glyph bits stay valid while the font lives.
void MakeText(Text& t, Font* font, const WCHAR* s, int n, LONG x, LONG y, const INT* dx);
// Ascent and descent of a realized font in pixels.
void FontExtent(const Font* font, LONG& ascent, LONG& descent);
// FreeType as the whole layer shares it: one library, and one lock held around every call on it.
std::mutex& FreeTypeLock();
void* FreeTypeLibrary();  // FT_Library
// The font file the layer draws a LOGFONT's face from (the bold file for a bold weight where the
// family has one), with the family's name; empty when no such file is on the machine.
std::string FontFileFor(const LOGFONTW& lf, std::u16string* family, bool* boldFile);

// The outline of a wide stroke as closed polygons of one orientation, to be filled with the
// winding rule.
void WidenPath(const Path& in, const LINEATTRS& la, Path& out);
// The pixel runs a fill of the path lights inside `limit`, one rectangle a run.
std::vector<RECTL> FillSpans(const Path& path, bool winding, const RECTL& limit);
// Text drawn by the engine itself: the opaque rectangle, then each glyph's set bits.
BOOL TextOutEngine(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclOpaque, BRUSHOBJ* pboFore,
                   BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix);

BOOL PaintMask(SURFOBJ* pso, const std::vector<BYTE>& mask, LONG stride, const RECTL& bounds, CLIPOBJ* pco,
               BRUSHOBJ* pbo, POINTL* pptlBrush, MIX mix);

}  // namespace plat::eng
