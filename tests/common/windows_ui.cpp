/*
 * Reads window texts and class names into fixed buffers, cutting longer ones, and polls every 10
 * ms for a window to show; with a timeout of 0 it still looks once.
 */
#include "windows_ui.h"

#include <chrono>
#include <thread>

namespace plenaro_test {

std::u16string WindowText(HWND h) {
    WCHAR buf[256] = {};
    GetWindowTextW(h, buf, 256);
    return buf;
}

std::u16string WindowClass(HWND h) {
    WCHAR buf[64] = {};
    GetClassNameW(h, buf, 64);
    return buf;
}

HWND WaitForVisibleWindow(const char16_t* caption, int timeoutMs) {
    for (int waited = 0;; waited += 10) {
        HWND h = FindWindowW(nullptr, caption);
        if (h && IsWindowVisible(h)) return h;
        if (waited >= timeoutMs) return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace plenaro_test
