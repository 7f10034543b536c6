#pragma once
// The [UI] ControlRect texts of the driver ini: offsets and size changes of a control or dialog.
#include <windows.h>

struct ControlRect {
    LONG Left, Top, Width, Height;
};
// The four numbers of a text "left,top,width,height", each as _wtoi reads it, held to 32 bits;
// missing numbers read 0.
void ParseControlRect(LPCWSTR text, ControlRect* out);
