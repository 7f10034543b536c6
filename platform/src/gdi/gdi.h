#pragma once
// GDI's records: objects (pens, brushes, fonts, bitmaps, regions) and device contexts. A DC has a
// kind: printer DCs drive a printer graphics driver through the engine; memory and window DCs
// draw into a bitmap's engine surface with the engine alone.
#include <windows.h>
#include <winddi.h>
#include <winspool.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "eng/engine.h"

namespace plat::gdi {

enum class Kind { Pen, Brush, Font, Bitmap, Region };

// The engine surface over a bitmap's pixels and the palette its pixel values mean.
struct Pixels {
    HSURF h = nullptr;
    SURFOBJ* so = nullptr;
    std::shared_ptr<eng::Palette> palette;
    Pixels() = default;
    Pixels(const Pixels&) = delete;
    Pixels& operator=(const Pixels&) = delete;
    ~Pixels();
};

struct Object {
    Kind kind = Kind::Pen;
    bool stock = false;
    // Pens.
    UINT penStyle = PS_SOLID;
    LONG penWidth = 0;
    COLORREF color = 0;
    // Brushes.
    UINT brushStyle = BS_SOLID;
    ULONG_PTR hatch = 0;
    std::shared_ptr<Object> pattern;
    // Fonts.
    LOGFONTW lf{};
    // Bitmaps: rows top first, each a multiple of 16 bits as CreateBitmap takes them.
    LONG width = 0, height = 0;
    int bpp = 1;
    std::vector<BYTE> bits;
    // DIB sections keep their pixels in `dib` instead (rows of 32-bit multiples, bottom row first
    // unless `topDown`), with their colour table.
    std::shared_ptr<std::vector<BYTE>> dib;
    bool topDown = false;
    DWORD compression = BI_RGB;
    DWORD masks[3] = {};
    std::vector<RGBQUAD> colors;
    std::shared_ptr<Pixels> pixels;  // made when first drawn on or read
    HDC selectedIn = nullptr;        // the memory DC it is selected into
    // Regions: disjoint rectangles.
    std::vector<RECTL> rects;
};

// The engine surface of a bitmap object (made on first use); null when it has no pixels.
Pixels* PixelsOf(Object& bitmap);

// The drawing state a call is made with; banded pages replay calls with the state they had.
struct State {
    std::shared_ptr<Object> pen, brush, font;
    int rop2 = R2_COPYPEN;
    int bkMode = OPAQUE;
    COLORREF bkColor = RGB(255, 255, 255), textColor = RGB(0, 0, 0);
    UINT textAlign = TA_LEFT | TA_TOP;
    int fillMode = ALTERNATE;
    int stretchMode = BLACKONWHITE;
    POINT pos{0, 0};
    POINT brushOrg{0, 0};
    // Memory and window DCs: logical to device origins (MM_TEXT) and the clip region in device
    // coordinates, none when `clipped` is false.
    POINT viewportOrg{0, 0}, windowOrg{0, 0};
    bool clipped = false;
    std::vector<RECTL> clip;
};

enum class DcKind { Printer, Info, Memory, Window };

struct Dc {
    DcKind kind = DcKind::Printer;
    // The driver and its PDEV.
    HMODULE module = nullptr;
    std::map<ULONG, PFN> fn;
    DHPDEV dhpdev = nullptr;
    std::unique_ptr<eng::Device> device;
    HSURF hsurf = nullptr;
    SURFOBJ* so = nullptr;
    HANDLE printer = nullptr;
    std::u16string printerName, port;
    std::vector<BYTE> devmode;
    // The document.
    bool inDoc = false, inPage = false;
    DWORD job = 0;
    std::u16string docName;
    std::vector<std::function<BOOL(Dc&)>> band;  // drawing of a banded page, replayed per band
    // Drawing.
    State st;
    std::map<Object*, std::unique_ptr<eng::Font>> fonts;
    // Memory and window DCs: the selected bitmap; a window DC's origin in its bitmap and the part
    // of the bitmap it may draw on.
    std::shared_ptr<Object> bitmap;
    POINT origin{0, 0};
    RECTL limit{0, 0, 0, 0};
    bool limited = false;
    HWND window = nullptr;
    std::vector<State> saved;  // SaveDC
    bool OverBitmap() const { return kind == DcKind::Memory || kind == DcKind::Window; }
    // Logical to surface coordinates.
    POINT ToSurface(LONG x, LONG y) const {
        return {x - st.windowOrg.x + st.viewportOrg.x + origin.x, y - st.windowOrg.y + st.viewportOrg.y + origin.y};
    }
    // The bounds of what may be drawn, and for bitmap DCs the clip as disjoint rectangles, in
    // surface coordinates.
    RECTL Clip() const;
    std::vector<RECTL> ClipArea() const;
};

// The screen DC: CreateDCW(L"DISPLAY") and GetDC hand these out; DeleteDC takes them back.
bool IsDisplayDriver(LPCWSTR driver);
HDC OpenDisplayDc();
bool CloseDisplayDc(HDC hdc);
bool IsScreenDc(HDC hdc);

namespace text {
// True for a DC whose texts this GDI draws itself (all but printer and information DCs).
bool DrawsText(HDC hdc);
BOOL TextOutOn(HDC hdc, int x, int y, UINT options, const RECT* rect, const char16_t* s, UINT c, const INT* dx);
LOGFONTW StockLogFont(int stock);
}  // namespace text

std::shared_ptr<Object> ObjectOf(HGDIOBJ h, Kind kind);
Dc* DcOf(HDC h);

// The object and DC tables (dc.cpp).
constexpr int kStockBitmap = 0x100;
HGDIOBJ Stock(int i);
HGDIOBJ AddObject(std::shared_ptr<Object> o);
HGDIOBJ HandleOf(const Object* o);
std::recursive_mutex& Lock();
HDC AddDc(std::unique_ptr<Dc> dc);
std::unique_ptr<Dc> TakeDc(HDC h);

// Bitmaps in memory DCs (memdc.cpp).
HGDIOBJ SelectBitmap(HDC hdc, Dc& dc, const std::shared_ptr<Object>& bitmap);
// A bitmap as a pattern brush keeps it: rows of 16-bit multiples, top row first.
std::shared_ptr<Object> CopyForPattern(Object& bitmap);
int BitmapObject(const Object& bitmap, int c, void* pv);  // GetObjectW
std::shared_ptr<eng::Palette> PaletteOf(const Object& bitmap);
std::vector<ULONG> DefaultColors(int bpp);
bool CloseBitmapDc(HDC hdc, bool windowOnly);

// Notes a bitmap drawn on a memory or window DC for tests (other DCs: nothing); `source` is the
// source DC's bitmap, null for DIB bits.
void RecordBitmap(const Dc& dc, HDC hdc, const RECTL& dst, const Object* source, const RECTL& src, DWORD rop);

// A window DC: draws into `target` with the device origin at `origin` of the bitmap, clipped to
// `clip` (bitmap coordinates). ReleaseDC or DeleteDC frees it. The bitmap may be selected into
// memory DCs and other window DCs at the same time.
HDC OpenSurfaceDc(HBITMAP target, POINT origin, const RECT& clip, HWND window = nullptr);
bool CloseSurfaceDc(HDC hdc);

// A packed DIB (a bitmap file after its file header, or an RT_BITMAP resource) checked against
// its size: the header (a core header widened), the colours, the masks and where the rows or
// runs are. `bitsAt` 0: the rows follow the colour table.
struct DibParts {
    BITMAPINFOHEADER header{};
    std::vector<RGBQUAD> colors;
    DWORD masks[3] = {};
    const BYTE* bits = nullptr;
    size_t bitsSize = 0;
};
bool ReadPackedDib(const BYTE* data, size_t size, size_t bitsAt, DibParts& out);
// A DIB section (LR_CREATEDIBSECTION), a monochrome DDB (LR_MONOCHROME, or a 1-bit DIB when
// `monoDdb`) or a 32-bit DDB of the DIB's pixels.
HBITMAP BitmapFromDib(const DibParts& dib, UINT flags, bool monoDdb = true);
// The same from a whole .bmp file's bytes.
HBITMAP BitmapFromFileBytes(const BYTE* data, size_t size, UINT flags);

// Region rectangles: the region operations on lists of disjoint rectangles.
std::vector<RECTL> CombineRects(const std::vector<RECTL>& a, const std::vector<RECTL>& b, int mode);
RECTL BoundsOf(const std::vector<RECTL>& rects);

}  // namespace plat::gdi
