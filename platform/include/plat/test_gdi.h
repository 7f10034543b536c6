#pragma once
// Test hooks of GDI's text. The fonts EnumFontFamiliesExW gives: by default the faces the layer
// draws ("MS UI Gothic", "IPAGothic", "IPAPGothic" in SHIFTJIS and ANSI, the DejaVu families in
// ANSI, the test font in both); tests may clear and add. PlatTestReset restores them.
#include "../windef.h"
#include "../wingdi.h"

extern "C" {
DECLSPEC_EXPORT void PlatTestClearFonts(void);
DECLSPEC_EXPORT void PlatTestAddFont(LPCWSTR face, BYTE charset);

// The layer's test font "Plenaro Test Fixed" (always there by name): cell height = em = the
// pixel height, ascent em - em/4, descent em/4, no leading; code points below U+1100 and the
// half-width forms advance em/2, all others em; each inked glyph is a solid box from column 1 to
// advance - 1 and from row em/8 of the cell down to the baseline; underline one row below the
// baseline. While on, the dialog faces ("MS UI Gothic", "MS Shell Dlg", "System", none) and the
// stock fonts map to it; off by default and after PlatTestReset.
DECLSPEC_EXPORT void PlatTestUseFixedFont(BOOL on);

// The record of texts drawn on memory, window and screen DCs (TextOutW, ExtTextOutW, DrawTextW
// and its kin; not DT_CALCRECT), oldest first, the last 4096 kept. `rect` is in device pixels:
// the text's cell box for TextOut/ExtTextOut, the formatting rectangle for DrawText; `text` as
// given (prefixes included), cut to fit with `length` its full length; `height` the selected
// font's lfHeight and `face` the face drawn.
#define PLAT_DRAWN_TEXT_MAX 256
#define PLAT_DRAWN_TEXTOUT 0
#define PLAT_DRAWN_DRAWTEXT 1
typedef struct PlatDrawnText {
    HWND hwnd;
    HDC hdc;
    RECT rect;
    UINT format;  // DT_* of DrawText, ETO_* of ExtTextOut
    int kind;
    LONG height;
    COLORREF color;
    WCHAR face[LF_FACESIZE];
    WCHAR text[PLAT_DRAWN_TEXT_MAX];
    int length;
} PlatDrawnText;
DECLSPEC_EXPORT int PlatTestTextCount(void);
DECLSPEC_EXPORT BOOL PlatTestTextAt(int index, PlatDrawnText* out);
DECLSPEC_EXPORT void PlatTestClearTexts(void);

// The record of bitmaps drawn on memory and window DCs (BitBlt, StretchBlt, StretchDIBits,
// SetDIBitsToDevice; not pattern-only codes), oldest first, the last 4096 kept. `rect` is the
// target in device pixels as the call gave it (a negative extent mirrors: right < left),
// `source` the source DC's bitmap (null for DIB bits) and `sourceRect` its part in its pixels,
// top row first.
typedef struct PlatDrawnBitmap {
    HWND hwnd;  // the window of a window DC
    HDC hdc;
    RECT rect;
    HBITMAP source;
    RECT sourceRect;
    DWORD rop;
} PlatDrawnBitmap;
DECLSPEC_EXPORT int PlatTestBitmapCount(void);
DECLSPEC_EXPORT BOOL PlatTestBitmapAt(int index, PlatDrawnBitmap* out);
DECLSPEC_EXPORT void PlatTestClearBitmaps(void);

// The most pixels a bitmap read from a resource or file may have (0: the layer's own limit,
// 2^26); PlatTestReset restores it.
DECLSPEC_EXPORT void PlatTestSetBitmapPixelLimit(DWORD pixels);
}
