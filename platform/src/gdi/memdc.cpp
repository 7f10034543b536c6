// Memory and window DCs over bitmaps, device-dependent bitmaps, DIB sections and the calls that
// read and write their pixels.
#include <algorithm>
#include <cstring>
#include <limits>

#include "gdi/gdi.h"

namespace plat::gdi {
namespace eng = plat::eng;

// Unlocks before deleting, the reverse of how PixelsOf builds it. The surface lies over memory
// owned by the Object, where `pixels` is declared after `bits` and `dib` and is therefore
// destroyed before them.
Pixels::~Pixels() {
    if (so) EngUnlockSurface(so);
    if (h) EngDeleteSurface(h);
}

namespace {

// Depths not listed fall through to 32 bits, so the depth has to be checked before it gets here,
// as CheckHeader does for a caller's DIB.
ULONG FormatOf(int bpp) {
    switch (bpp) {
        case 1: return BMF_1BPP;
        case 4: return BMF_4BPP;
        case 8: return BMF_8BPP;
        case 16: return BMF_16BPP;
        case 24: return BMF_24BPP;
        default: return BMF_32BPP;
    }
}

// Rounds a row up to whole 16-bit words: 17 pixels at 1 bit take 2 words, or 4 bytes. Three pixels
// at 24 bits take 10 bytes, where a DIB row takes 12. The product is 64-bit so that wide rows do
// not overflow before the division.
LONG DdbRowBytes(LONG width, int bpp) { return static_cast<LONG>(((static_cast<long long>(width) * bpp + 15) / 16) * 2); }

}  // namespace

// The colours a bitmap without a colour table shows on a screen of 256 or 16 colours.
std::vector<ULONG> DefaultColors(int bpp) {
    std::vector<ULONG> c;
    if (bpp == 1) return {RGB(0, 0, 0), RGB(255, 255, 255)};
    static const BYTE vga[16][3] = {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                                    {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
                                    {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                                    {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
    for (auto& v : vga) c.push_back(RGB(v[0], v[1], v[2]));
    if (bpp == 4) return c;
    // 8 bits: the sixteen above, then a 6x6x6 cube and grays.
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b) c.push_back(RGB(r * 51, g * 51, b * 51));
    // The first 16 colours and the 216 of the cube make 232, so this adds 24 grays, from 8 up to
    // 238.
    for (int i = 0; c.size() < 256; ++i) c.push_back(RGB(8 + i * 10, 8 + i * 10, 8 + i * 10));
    return c;
}

// Decides what pixel values mean: an index into a table up to 8 bits, bit fields, or plain
// blue-green-red bytes. CopyByColor compares and translates through the result.
std::shared_ptr<eng::Palette> PaletteOf(const Object& o) {
    auto p = std::make_shared<eng::Palette>();
    if (o.bpp <= 8) {
        p->mode = PAL_INDEXED;
        if (o.dib) {
            for (auto& q : o.colors) p->colors.push_back(RGB(q.rgbRed, q.rgbGreen, q.rgbBlue));
            // Fills a short table with black up to the full count, so each possible pixel value
            // has an entry: an 8-bit section with 10 colours gets 246 more.
            p->colors.resize(1u << o.bpp, 0);
        } else {
            p->colors = DefaultColors(o.bpp);
        }
    } else if (o.bpp == 16 || (o.compression == BI_BITFIELDS &&
                               !(o.masks[0] == 0xFF0000 && o.masks[1] == 0xFF00 && o.masks[2] == 0xFF))) {
        // 16-bit pixels without masks of their own are read as 5-5-5. A 32-bit bitmap with the
        // masks FF0000, FF00 and FF is the ordinary layout and takes the branch below instead.
        p->mode = PAL_BITFIELDS;
        bool fields = o.compression == BI_BITFIELDS;
        p->red = fields ? o.masks[0] : 0x7C00;
        p->green = fields ? o.masks[1] : 0x03E0;
        p->blue = fields ? o.masks[2] : 0x001F;
    } else {
        p->mode = PAL_BGR;
    }
    return p;
}

// Makes the surface on first use and then returns the same one. It lies directly over the bitmap's
// own bytes, so drawing changes them in place and the vectors must not be resized afterwards. The
// pointer belongs to the bitmap. The lock is recursive because SelectBitmap already holds it when
// calling this.
Pixels* PixelsOf(Object& o) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    if (o.kind != Kind::Bitmap) return nullptr;
    if (o.pixels) return o.pixels.get();
    auto px = std::make_shared<Pixels>();
    ULONG fmt = FormatOf(o.bpp);
    if (o.dib) {
        px->h = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{o.width, o.height}, eng::RowBytes(fmt, o.width), fmt,
                                                        o.topDown ? BMF_TOPDOWN : 0, o.dib->data()));
    } else {
        // A DDB with fewer bytes than its size calls for gets no surface, since the engine would
        // read past the end of the vector.
        if (o.bits.size() < static_cast<size_t>(DdbRowBytes(o.width, o.bpp)) * o.height) return nullptr;
        px->h = reinterpret_cast<HSURF>(
            EngCreateBitmap(SIZEL{o.width, o.height}, DdbRowBytes(o.width, o.bpp), fmt, BMF_TOPDOWN, o.bits.data()));
    }
    px->so = px->h ? EngLockSurface(px->h) : nullptr;
    if (!px->so) return nullptr;
    px->palette = PaletteOf(o);
    // Stored once everything has succeeded. After an earlier return the destructor frees what was
    // made, and the next call tries again.
    o.pixels = px;
    return px.get();
}

std::shared_ptr<Object> CopyForPattern(Object& bmp) {
    auto o = std::make_shared<Object>();
    o->kind = Kind::Bitmap;
    o->width = bmp.width;
    o->height = bmp.height;
    o->bpp = bmp.bpp;
    if (!bmp.dib) {
        // A DDB already has the wanted layout, so its bytes are copied whole.
        o->bits = bmp.bits;
        return o;
    }
    // A DIB section's rows, top first, in 16-bit multiples.
    LONG row = DdbRowBytes(bmp.width, bmp.bpp), stride = eng::RowBytes(FormatOf(bmp.bpp), bmp.width);
    o->bits.assign(static_cast<size_t>(row) * bmp.height, 0);
    for (LONG y = 0; y < bmp.height; ++y) {
        // In a bottom-up section of height 10, top row 0 is stored as row 9.
        LONG from = bmp.topDown ? y : bmp.height - 1 - y;
        // `row` is at most `stride`, because rounding to 16 bits gives no more than rounding to
        // 32, so the copy stays within the source row.
        std::memcpy(o->bits.data() + static_cast<size_t>(y) * row, bmp.dib->data() + static_cast<size_t>(from) * stride,
                    row);
    }
    return o;
}

namespace {

// Brings the DC's surface, device description and palette in line with `dc.bitmap`. It has to run
// after each change of that bitmap, or drawing would go on to the old surface with the old
// colours.
void Refresh(Dc& dc) {
    Pixels* px = PixelsOf(*dc.bitmap);
    dc.so = px ? px->so : nullptr;
    GDIINFO& g = dc.device->gdi;
    g.ulTechnology = DT_RASDISPLAY;
    g.cBitsPixel = static_cast<ULONG>(dc.bitmap->bpp);
    g.cPlanes = 1;
    g.ulHorzRes = static_cast<ULONG>(std::max(1, GetSystemMetrics(SM_CXSCREEN)));
    g.ulVertRes = static_cast<ULONG>(std::max(1, GetSystemMetrics(SM_CYSCREEN)));
    g.ulLogPixelsX = g.ulLogPixelsY = 96;
    // Millimetres at 96 dots per inch: 254/960 is 25.4/96, so 1920 pixels give 508 mm.
    g.ulHorzSize = g.ulHorzRes * 254 / 960;
    g.ulVertSize = g.ulVertRes * 254 / 960;
    g.ulNumColors = dc.bitmap->bpp <= 8 ? (1u << dc.bitmap->bpp) : 0xFFFFFFFF;
    g.ulAspectX = g.ulAspectY = 36;
    // The diagonal of a 36 by 36 pixel aspect, 36 times the square root of 2, rounded.
    g.ulAspectXY = 51;
    dc.device->palette = px ? px->palette : std::make_shared<eng::Palette>();
    // Cached engine fonts were made for the previous device description, so they are dropped.
    dc.fonts.clear();
}

// Builds a DC with the stock pen, brush and font. The bitmap and device must be in place before
// Refresh uses them. The DC has no handle until the caller passes it to AddDc.
std::unique_ptr<Dc> NewBitmapDc(DcKind kind, std::shared_ptr<Object> bitmap) {
    auto dc = std::make_unique<Dc>();
    dc->kind = kind;
    dc->device = std::make_unique<eng::Device>();
    dc->bitmap = std::move(bitmap);
    dc->st.pen = ObjectOf(Stock(BLACK_PEN), Kind::Pen);
    dc->st.brush = ObjectOf(Stock(WHITE_BRUSH), Kind::Brush);
    dc->st.font = ObjectOf(Stock(SYSTEM_FONT), Kind::Font);
    Refresh(*dc);
    return dc;
}

}  // namespace


HDC OpenSurfaceDc(HBITMAP target, POINT origin, const RECT& clip, HWND window) {
    auto bmp = ObjectOf(target, Kind::Bitmap);
    // PixelsOf is called here to refuse a bitmap without pixels before a DC exists; the surface it
    // makes is the one Refresh then picks up.
    if (!bmp || !PixelsOf(*bmp)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // The DC shares ownership of the bitmap and leaves `selectedIn` alone, so the same bitmap can
    // still be selected into a memory DC.
    auto dc = NewBitmapDc(DcKind::Window, bmp);
    dc->origin = origin;
    // In bitmap coordinates, not relative to `origin`. With origin (10, 20), logical (0, 0) lands
    // on bitmap pixel (10, 20), which must lie inside this rectangle to be drawn.
    dc->limit = {clip.left, clip.top, clip.right, clip.bottom};
    dc->limited = true;
    dc->window = window;
    return AddDc(std::move(dc));
}

// Frees a bitmap DC; `windowOnly` leaves memory DCs (ReleaseDC does not free them).
bool CloseBitmapDc(HDC hdc, bool windowOnly) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    Dc* dc = DcOf(hdc);
    if (!dc || !dc->OverBitmap() || (windowOnly && dc->kind != DcKind::Window)) return false;
    // TakeDc hands over ownership, so the DC is destroyed on return, while the lock is still held.
    auto owned = TakeDc(hdc);
    // Clears the mark so that the bitmap can be selected into another DC.
    if (owned->bitmap && owned->bitmap->selectedIn == hdc) owned->bitmap->selectedIn = nullptr;
    return true;
}

bool CloseSurfaceDc(HDC hdc) { return CloseBitmapDc(hdc, true); }

// Swaps the DC's bitmap and returns the handle of the one it had, which the caller later selects
// back. On failure the DC is left as it was.
HGDIOBJ SelectBitmap(HDC hdc, Dc& dc, const std::shared_ptr<Object>& bmp) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    // A bitmap can be in one memory DC at a time, though selecting it again into the same DC is
    // allowed. Window DCs keep the bitmap they were opened on.
    if (dc.kind != DcKind::Memory || (bmp->selectedIn && bmp->selectedIn != hdc) || !PixelsOf(*bmp)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HGDIOBJ old = HandleOf(dc.bitmap.get());
    // The old mark is cleared before the new one is set. The other way round, selecting the bitmap
    // that is already there would leave it unmarked.
    if (dc.bitmap->selectedIn == hdc) dc.bitmap->selectedIn = nullptr;
    // The stock bitmap is where new memory DCs start, so many hold it at once and it must not be
    // tied to one.
    if (!bmp->stock) bmp->selectedIn = hdc;
    dc.bitmap = bmp;
    Refresh(dc);
    return old;
}

// Returns the number of bytes written, or 0 when the buffer is too small. A null `pv` asks for the
// size, which is that of BITMAP even for a DIB section.
int BitmapObject(const Object& o, int c, void* pv) {
    BITMAP bm{0, o.width, o.height, DdbRowBytes(o.width, o.bpp), 1, static_cast<WORD>(o.bpp), nullptr};
    if (!o.dib) {
        if (!pv) return sizeof bm;
        if (c < static_cast<int>(sizeof bm)) return 0;
        std::memcpy(pv, &bm, sizeof bm);
        return sizeof bm;
    }
    bm.bmWidthBytes = eng::RowBytes(FormatOf(o.bpp), o.width);
    // Non-null for DIB sections only; Resized uses this to recognise them.
    bm.bmBits = o.dib->data();
    DIBSECTION ds{};
    ds.dsBm = bm;
    ds.dsBmih.biSize = sizeof(BITMAPINFOHEADER);
    ds.dsBmih.biWidth = o.width;
    // The sign carries the row order: negative for a top-down section.
    ds.dsBmih.biHeight = o.topDown ? -o.height : o.height;
    ds.dsBmih.biPlanes = 1;
    ds.dsBmih.biBitCount = static_cast<WORD>(o.bpp);
    ds.dsBmih.biCompression = o.compression;
    ds.dsBmih.biSizeImage = static_cast<DWORD>(bm.bmWidthBytes) * o.height;
    ds.dsBmih.biClrUsed = static_cast<DWORD>(o.colors.size());
    std::memcpy(ds.dsBitfields, o.masks, sizeof ds.dsBitfields);
    if (!pv) return sizeof bm;
    // A buffer large enough gets the whole DIBSECTION; a smaller one gets just the BITMAP at its
    // front.
    if (c >= static_cast<int>(sizeof ds)) {
        std::memcpy(pv, &ds, sizeof ds);
        return sizeof ds;
    }
    if (c < static_cast<int>(sizeof bm)) return 0;
    std::memcpy(pv, &bm, sizeof bm);
    return sizeof bm;
}

namespace {

// A DIB described by a BITMAPINFO over caller's memory of `lines` rows.
struct DibView {
    HSURF h = nullptr;
    SURFOBJ* so = nullptr;
    std::shared_ptr<eng::Palette> palette;
    LONG width = 0, height = 0;
    bool topDown = false;
    int bpp = 0;
    // Frees the engine's surface but not the pixel memory, which stays the caller's.
    ~DibView() {
        if (so) EngUnlockSurface(so);
        if (h) EngDeleteSurface(h);
    }
};

// Larger headers pass, while the 12-byte core header and run-length compression do not. The limits
// on width and height let callers negate the height and compute row sizes without checking again.
bool CheckHeader(const BITMAPINFOHEADER& bh) {
    if (bh.biSize < sizeof(BITMAPINFOHEADER) || bh.biWidth <= 0 || bh.biHeight == 0 ||
        bh.biHeight == std::numeric_limits<LONG>::min() || bh.biPlanes != 1)
        return false;
    switch (bh.biBitCount) {
        case 1: case 4: case 8: case 24: return bh.biCompression == BI_RGB;
        case 16: case 32: return bh.biCompression == BI_RGB || bh.biCompression == BI_BITFIELDS;
        default: return false;
    }
}

// The colour table or masks a BITMAPINFO carries, as an object's colour fields.
void ReadColors(const BITMAPINFO* bmi, Object& o) {
    const BITMAPINFOHEADER& bh = bmi->bmiHeader;
    const BYTE* after = reinterpret_cast<const BYTE*>(bmi) + bh.biSize;
    o.compression = bh.biCompression;
    if (bh.biBitCount <= 8) {
        DWORD n = 1u << bh.biBitCount;
        // Zero, or a count at or above the full table, means the full table. With 8 bits and
        // biClrUsed 10, 40 bytes are read; with 0, 1024 bytes, which the caller's memory must
        // hold.
        DWORD used = bh.biClrUsed && bh.biClrUsed < n ? bh.biClrUsed : n;
        o.colors.resize(used);
        std::memcpy(o.colors.data(), after, used * sizeof(RGBQUAD));
    } else if (bh.biCompression == BI_BITFIELDS) {
        // The masks follow a 40-byte header; larger headers hold them at the same place.
        std::memcpy(o.masks, reinterpret_cast<const BYTE*>(bmi) + sizeof(BITMAPINFOHEADER), sizeof o.masks);
    }
}

// Puts a temporary surface over the caller's rows so the engine can copy to or from them. The
// header must have passed CheckHeader, and `bits` must outlive the view. If this fails, the view's
// destructor frees whatever was made.
bool OpenView(DibView& v, const BITMAPINFO* bmi, void* bits, LONG lines) {
    const BITMAPINFOHEADER& bh = bmi->bmiHeader;
    Object desc;
    desc.kind = Kind::Bitmap;
    desc.bpp = bh.biBitCount;
    // Left empty and there just as a marker: PaletteOf uses an object's own colour table only when
    // `dib` is set.
    desc.dib = std::make_shared<std::vector<BYTE>>();
    ReadColors(bmi, desc);
    v.width = bh.biWidth;
    // The number of rows in the buffer, not biHeight, because callers may pass part of a DIB.
    v.height = lines;
    v.topDown = bh.biHeight < 0;
    v.bpp = bh.biBitCount;
    ULONG fmt = FormatOf(v.bpp);
    v.h = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{v.width, lines}, eng::RowBytes(fmt, v.width), fmt,
                                                  v.topDown ? BMF_TOPDOWN : 0, bits));
    v.so = v.h ? EngLockSurface(v.h) : nullptr;
    v.palette = PaletteOf(desc);
    return v.so != nullptr;
}

// Copies pixels between two surfaces by colour, through their palettes.
void CopyByColor(SURFOBJ* dst, const eng::Palette& dpal, SURFOBJ* src, const eng::Palette& spal, RECTL to, POINTL from) {
    eng::Xlate xl;
    std::vector<ULONG> table;
    bool same = dpal.mode == spal.mode && dpal.colors == spal.colors && dpal.red == spal.red &&
                dpal.green == spal.green && dpal.blue == spal.blue;
    // Equal palettes alone are not enough: 24-bit and 32-bit pixels can share one yet differ in
    // size. Only when the format matches too are the values copied unchanged.
    if (same && dst->iBitmapFormat == src->iBitmapFormat) {
        xl.xo.flXlate = XO_TRIVIAL;
    } else if (eng::BitsPerPixel(src->iBitmapFormat) <= 8) {
        // Each source index is matched to the destination once, up front: 2 entries for 1 bit, 256
        // for 8. `table` is declared outside the branch because the copy below still reads it.
        ULONG n = 1u << eng::BitsPerPixel(src->iBitmapFormat);
        for (ULONG i = 0; i < n; ++i) table.push_back(eng::IndexOfColor(dpal, eng::ColorOfIndex(spal, i)));
        xl.xo.flXlate = XO_TABLE;
        xl.xo.cEntries = n;
        xl.xo.pulXlate = table.data();
    } else {
        // Sources above 8 bits have too many values for a table, so the translation gets both
        // palettes instead.
        xl.src = std::make_shared<eng::Palette>(spal);
        xl.dst = std::make_shared<eng::Palette>(dpal);
    }
    EngCopyBits(dst, src, nullptr, &xl.xo, &to, &from);
}

// Sets the error for a bad handle itself. This is why GetDIBits and SetDIBits set
// ERROR_INVALID_PARAMETER only when the object was found.
std::shared_ptr<Object> BitmapOf(HBITMAP hbm) {
    auto o = ObjectOf(hbm, Kind::Bitmap);
    if (!o) SetLastError(ERROR_INVALID_HANDLE);
    return o;
}

}  // namespace

}  // namespace plat::gdi

using namespace plat::gdi;
namespace eng = plat::eng;

extern "C" {

// `hdc` is checked but nothing is taken from it. The new DC starts on the stock bitmap, so a
// bitmap has to be selected before drawing of any real size.
HDC WINAPI CreateCompatibleDC(HDC hdc) {
    if (hdc && !DcOf(hdc) && !IsScreenDc(hdc)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return AddDc(NewBitmapDc(DcKind::Memory, ObjectOf(Stock(kStockBitmap), Kind::Bitmap)));
}

HBITMAP WINAPI CreateCompatibleBitmap(HDC hdc, int cx, int cy) {
    Dc* dc = DcOf(hdc);
    if ((!dc && !IsScreenDc(hdc)) || cx < 0 || cy < 0) {
        SetLastError(hdc ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // An empty size gives a 1 by 1 monochrome bitmap instead of an error.
    if (!cx || !cy) return CreateBitmap(1, 1, 1, 1, nullptr);
    // The result is monochrome only when the DC's own bitmap has 1 bit; for the screen, printers
    // and other depths it has 32.
    bool mono = dc && dc->OverBitmap() && dc->bitmap->bpp == 1;
    return CreateBitmap(cx, cy, 1, mono ? 1 : 32, nullptr);
}

HBITMAP WINAPI CreateDIBSection(HDC hdc, const BITMAPINFO* pbmi, UINT usage, VOID** ppvBits, HANDLE hSection,
                                DWORD offset) {
    // Cleared first, so the caller sees null after any failure.
    if (ppvBits) *ppvBits = nullptr;
    if (!pbmi || !CheckHeader(pbmi->bmiHeader) || usage != DIB_RGB_COLORS || hSection) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const BITMAPINFOHEADER& bh = pbmi->bmiHeader;
    LONG height = bh.biHeight < 0 ? -bh.biHeight : bh.biHeight;
    unsigned long long size = static_cast<unsigned long long>(eng::RowBytes(FormatOf(bh.biBitCount), bh.biWidth)) * height;
    // At most 2^30 bytes and 2^26 pixels: 8192 by 8192 at 32 bits is 2^28 bytes and passes. The
    // sizes are worked out in 64 bits so that the comparison is meaningful.
    if (size > (1ull << 30) || static_cast<unsigned long long>(bh.biWidth) * height > (1ull << 26)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto o = std::make_shared<Object>();
    o->kind = Kind::Bitmap;
    o->width = bh.biWidth;
    o->height = height;
    o->bpp = bh.biBitCount;
    o->topDown = bh.biHeight < 0;
    ReadColors(pbmi, *o);
    // Failed allocation becomes an error code, so no exception leaves through the C interface.
    try {
        o->dib = std::make_shared<std::vector<BYTE>>(static_cast<size_t>(size), 0);
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // The caller writes straight into the vector that PixelsOf later lays its surface over, so
    // both see the same pixels. The pointer is good for as long as the bitmap exists.
    if (ppvBits) *ppvBits = o->dib->data();
    return reinterpret_cast<HBITMAP>(AddObject(o));
}

// Works in three ways: biBitCount 0 asks for a description, a null `lpvBits` for the header and
// colours in the given format, and otherwise rows are converted into the buffer. `hdc` is not
// looked at.
int WINAPI GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits, LPBITMAPINFO lpbmi, UINT usage) {
    auto o = BitmapOf(hbm);
    if (!o || !lpbmi || lpbmi->bmiHeader.biSize < sizeof(BITMAPINFOHEADER) || usage != DIB_RGB_COLORS) {
        if (o) SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    BITMAPINFOHEADER& bh = lpbmi->bmiHeader;
    if (bh.biBitCount == 0) {
        // Only the description of the bitmap.
        bh.biWidth = o->width;
        bh.biHeight = o->topDown ? -o->height : o->height;
        bh.biPlanes = 1;
        bh.biBitCount = static_cast<WORD>(o->bpp);
        bh.biCompression = o->dib ? o->compression : BI_RGB;
        bh.biSizeImage = static_cast<DWORD>(eng::RowBytes(FormatOf(o->bpp), o->width)) * o->height;
        bh.biClrUsed = bh.biClrImportant = 0;
        return lpvBits ? 0 : 1;
    }
    bh.biWidth = o->width;  // the rows are the bitmap's, in the asked format
    // Without a usable height the rows come out bottom-up; otherwise the caller's sign is kept, as
    // it chooses the row order.
    if (bh.biHeight == 0 || bh.biHeight == std::numeric_limits<LONG>::min()) bh.biHeight = o->height;
    bh.biPlanes = 1;
    if (!CheckHeader(bh)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    bh.biSizeImage = static_cast<DWORD>(eng::RowBytes(FormatOf(bh.biBitCount), o->width)) * o->height;
    if (bh.biBitCount <= 8) {
        // The bitmap's own colours when it has as many, else the default ones.
        std::vector<ULONG> colors;
        if (o->bpp == bh.biBitCount) colors = PixelsOf(*o)->palette->colors;
        // Also covers a depth that differs from the bitmap's, where `colors` is still empty.
        if (colors.size() < (1u << bh.biBitCount)) colors = DefaultColors(bh.biBitCount);
        for (UINT i = 0; i < (1u << bh.biBitCount); ++i)
            lpbmi->bmiColors[i] = RGBQUAD{GetBValue(colors[i]), GetGValue(colors[i]), GetRValue(colors[i]), 0};
        // Zero stands for a full table, which was just written and which OpenView reads back
        // through ReadColors.
        bh.biClrUsed = 0;
    }
    if (!lpvBits) return 1;
    if (start >= static_cast<UINT>(o->height)) return 0;
    // Cut to the rows that exist: height 10, start 8 and 5 lines asked for give 2.
    LONG lines = static_cast<LONG>(std::min<UINT>(cLines, static_cast<UINT>(o->height) - start));
    if (lines <= 0) return 0;
    DibView v;
    Pixels* px = PixelsOf(*o);
    if (!px || !OpenView(v, lpbmi, lpvBits, lines)) return 0;
    // Rows counted from the bottom of a bottom-up DIB, from the top of a top-down one.
    LONG top = v.topDown ? static_cast<LONG>(start) : o->height - static_cast<LONG>(start) - lines;
    // The copy writes pixels, not the padding at the end of each row, so the buffer is cleared
    // first.
    std::memset(lpvBits, 0, static_cast<size_t>(eng::RowBytes(FormatOf(v.bpp), o->width)) * lines);
    std::lock_guard<std::recursive_mutex> guard(Lock());
    // With height 10, start 2 and 3 lines, a bottom-up DIB takes bitmap rows 5 to 7 counted from
    // the top, and a top-down one rows 2 to 4.
    CopyByColor(v.so, *v.palette, px->so, *px->palette, RECTL{0, 0, o->width, lines}, POINTL{0, top});
    return lines;
}

// The reverse of GetDIBits: the caller's rows are the source and are converted to the bitmap's own
// format. `hdc` is not used, and BitmapFromDib passes null.
int WINAPI SetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, const VOID* lpBits, const BITMAPINFO* lpbmi,
                     UINT ColorUse) {
    auto o = BitmapOf(hbm);
    if (!o || !lpbmi || !lpBits || !CheckHeader(lpbmi->bmiHeader) || ColorUse != DIB_RGB_COLORS) {
        if (o) SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const BITMAPINFOHEADER& bh = lpbmi->bmiHeader;
    LONG h = bh.biHeight < 0 ? -bh.biHeight : bh.biHeight;
    if (start >= static_cast<UINT>(h) || !cLines) return 0;
    LONG lines = static_cast<LONG>(std::min<UINT>(cLines, static_cast<UINT>(h) - start));
    DibView v;
    Pixels* px = PixelsOf(*o);
    // The const is cast away because the view is also used for writing in GetDIBits; here it
    // serves as the source alone.
    if (!px || !OpenView(v, lpbmi, const_cast<void*>(lpBits), lines)) return 0;
    // The DIB's rows [start, start + lines) land on the same rows of the bitmap, counted the
    // DIB's way; the bitmap is as tall as the DIB says.
    LONG top = v.topDown ? static_cast<LONG>(start) : h - static_cast<LONG>(start) - lines;
    // Nothing is stretched: a 100-pixel DIB on an 80-pixel bitmap loses its last 20 columns, and
    // the reverse leaves the bitmap's last 20 as they were.
    LONG w = std::min(o->width, bh.biWidth);
    std::lock_guard<std::recursive_mutex> guard(Lock());
    CopyByColor(px->so, *px->palette, v.so, *v.palette, RECTL{0, top, w, top + lines}, POINTL{0, 0});
    return lines;
}

// Returns the raw pixel values, top row first in 16-bit row multiples, for DDBs and DIB sections
// alike. With no buffer it returns the size needed.
LONG WINAPI GetBitmapBits(HBITMAP hbit, LONG cb, LPVOID lpvBits) {
    auto o = BitmapOf(hbit);
    if (!o || cb < 0) return 0;
    LONG row = DdbRowBytes(o->width, o->bpp);
    LONG total = row * o->height;
    if (!lpvBits) return total;
    Pixels* px = PixelsOf(*o);
    if (!px) return 0;
    LONG n = std::min(cb, total);
    std::lock_guard<std::recursive_mutex> guard(Lock());
    // `lDelta` steps from one row down to the next and is negative for bottom-up surfaces, so
    // starting at `pvScan0` gives top-first order either way. Output rows are packed by `row`:
    // three 24-bit pixels take 10 bytes, though a section steps by 12. The last row may be
    // partial.
    for (LONG y = 0, done = 0; y < o->height && done < n; ++y, done += row)
        std::memcpy(static_cast<BYTE*>(lpvBits) + done,
                    static_cast<const BYTE*>(px->so->pvScan0) + static_cast<ptrdiff_t>(y) * px->so->lDelta,
                    static_cast<size_t>(std::min(row, n - done)));
    return n;
}

LONG WINAPI SetBitmapBits(HBITMAP hbm, DWORD cb, const VOID* pvBits) {
    auto o = BitmapOf(hbm);
    if (!o || !pvBits) return 0;
    Pixels* px = PixelsOf(*o);
    if (!px) return 0;
    LONG row = DdbRowBytes(o->width, o->bpp);
    // A count beyond the bitmap is cut to its size. The comparison is 64-bit because `cb` can
    // exceed what a LONG holds.
    LONG n = static_cast<LONG>(std::min<unsigned long long>(cb, static_cast<unsigned long long>(row) * o->height));
    std::lock_guard<std::recursive_mutex> guard(Lock());
    // Same walk as in GetBitmapBits with source and destination exchanged; a short `cb` leaves the
    // remaining rows unchanged.
    for (LONG y = 0, done = 0; y < o->height && done < n; ++y, done += row)
        std::memcpy(static_cast<BYTE*>(px->so->pvScan0) + static_cast<ptrdiff_t>(y) * px->so->lDelta,
                    static_cast<const BYTE*>(pvBits) + done, static_cast<size_t>(std::min(row, n - done)));
    return n;
}

COLORREF WINAPI GetPixel(HDC hdc, int x, int y) {
    Dc* dc = DcOf(hdc);
    // Printer and information DCs have no bitmap to read from, so they give CLR_INVALID, as does a
    // point outside the clip.
    if (!dc || !dc->OverBitmap() || !dc->so) return CLR_INVALID;
    POINT p = dc->ToSurface(x, y);
    // Left and top edges belong to a rectangle, right and bottom do not. The rectangles are
    // disjoint, so the first hit settles it.
    for (const RECTL& r : dc->ClipArea())
        if (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom)
            return eng::ColorOfIndex(*dc->device->palette, eng::GetPixel(dc->so, p.x, p.y));
    return CLR_INVALID;
}

COLORREF WINAPI SetPixel(HDC hdc, int x, int y, COLORREF color) {
    Dc* dc = DcOf(hdc);
    if (!dc || !dc->OverBitmap() || !dc->so) return CLR_INVALID;
    POINT p = dc->ToSurface(x, y);
    for (const RECTL& r : dc->ClipArea())
        if (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom) {
            // The top byte of a COLORREF is not part of the colour and is masked off before the
            // palette lookup.
            ULONG index = eng::IndexOfColor(*dc->device->palette, color & 0xFFFFFF);
            eng::SetPixel(dc->so, p.x, p.y, index);
            // Returns the colour that was really stored, which can differ from the one asked for:
            // on a monochrome bitmap it is black or white.
            return eng::ColorOfIndex(*dc->device->palette, index);
        }
    return CLR_INVALID;
}

BOOL WINAPI SetPixelV(HDC hdc, int x, int y, COLORREF color) { return SetPixel(hdc, x, y, color) != CLR_INVALID; }

HGDIOBJ WINAPI GetCurrentObject(HDC hdc, UINT type) {
    Dc* dc = DcOf(hdc);
    if (!dc) return nullptr;
    switch (type) {
        case OBJ_PEN: return HandleOf(dc->st.pen.get());
        case OBJ_BRUSH: return HandleOf(dc->st.brush.get());
        case OBJ_FONT: return HandleOf(dc->st.font.get());
        // Printer and information DCs have no bitmap selected, which gives null.
        case OBJ_BITMAP: return dc->bitmap ? HandleOf(dc->bitmap.get()) : nullptr;
        default: return nullptr;
    }
}

DWORD WINAPI GetObjectType(HGDIOBJ h) {
    // DCs are tried before objects. Window, printer and information DCs all report OBJ_DC; only
    // memory DCs differ.
    if (Dc* dc = DcOf(reinterpret_cast<HDC>(h))) return dc->kind == DcKind::Memory ? OBJ_MEMDC : OBJ_DC;
    if (IsScreenDc(reinterpret_cast<HDC>(h))) return OBJ_DC;
    static const std::pair<Kind, DWORD> kinds[] = {{Kind::Pen, OBJ_PEN},       {Kind::Brush, OBJ_BRUSH},
                                                   {Kind::Font, OBJ_FONT},     {Kind::Bitmap, OBJ_BITMAP},
                                                   {Kind::Region, OBJ_REGION}};
    // ObjectOf finds a handle only under its right kind, so each kind is tried in turn.
    for (auto& [k, t] : kinds)
        if (ObjectOf(h, k)) return t;
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
}

}  // extern "C"
