#pragma once
// Drawing pieces the controls share beside user32's own helpers.
#include <windows.h>

namespace plat::user {

// A solid brush of the colour that lives as long as the process (never delete it).
HBRUSH SolidBrush(COLORREF c);
void Fill(HDC hdc, const RECT& r, COLORREF c);
// The arrow of a scroll or combo box button, DFCS_SCROLLUP / DOWN / LEFT / RIGHT / COMBOBOX.
void Arrow(HDC hdc, const RECT& r, int direction, bool inactive);

}  // namespace plat::user
