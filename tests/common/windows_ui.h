#pragma once
// What a test reads of the layer's windows: texts, class names, and a window that another thread
// is about to show.
#include <windows.h>

#include <string>

namespace plenaro_test {

std::u16string WindowText(HWND h);
std::u16string WindowClass(HWND h);
// The visible top-level window with this caption, waiting at most timeoutMs for it; null when
// none came. A dialog is shown once its WM_INITDIALOG is done.
HWND WaitForVisibleWindow(const char16_t* caption, int timeoutMs = 5000);

}  // namespace plenaro_test
