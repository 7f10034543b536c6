#pragma once
// Drawing pieces the controls share beside user32's own helpers.
#include <windows.h>

#include <string>

namespace plat::user {

// A solid brush of the colour that lives as long as the process (never delete it).
HBRUSH SolidBrush(COLORREF c);
void Fill(HDC hdc, const RECT& r, COLORREF c);
// The arrow of a scroll or combo box button, DFCS_SCROLLUP / DOWN / LEFT / RIGHT / COMBOBOX.
void Arrow(HDC hdc, const RECT& r, int direction, bool inactive);

// The control's font (WM_GETFONT) selected into the DC for as long as this lives.
class UseFont {
public:
    UseFont(HWND h, HDC dc);
    ~UseFont();
    UseFont(const UseFont&) = delete;
    UseFont& operator=(const UseFont&) = delete;

private:
    HDC dc_;
    HGDIOBJ old_ = nullptr;
};

// Sends the control's WM_CTLCOLOR* to its parent, which may set the DC's colours; the brush to
// paint with (the system's when the parent gives none).
HBRUSH ControlColor(HWND h, HDC dc, UINT msg);

// Text in the DC's font, transparent, in the colour given (grayed when disabled).
void DrawLabel(HDC dc, const std::u16string& text, RECT r, UINT format, COLORREF color);

// The rectangle the text takes in the DC's font (DrawTextW's DT_CALCRECT from within's corner).
RECT TextExtent(HDC dc, const std::u16string& text, RECT within, UINT format);

// The height of a line of the DC's font; the width of the first n characters of a text.
int LineHeight(HDC dc);
int TextWidth(HDC dc, const std::u16string& text, size_t n);

}  // namespace plat::user
