#pragma once
// GDI's records: objects (pens, brushes, fonts, bitmaps) and device contexts. A DC has a kind;
// printer DCs drive a printer graphics driver through the engine. Memory and window DCs over
// 32-bpp buffers are meant to join as further kinds with their own surfaces.
#include <windows.h>
#include <winddi.h>
#include <winspool.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "eng/engine.h"

namespace plat::gdi {

enum class Kind { Pen, Brush, Font, Bitmap };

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
};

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
};

enum class DcKind { Printer, Info };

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
    RECTL Clip() const;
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

}  // namespace plat::gdi
