// The standard controls the dialogs use so far: static text, push buttons and check boxes, and
// the progress bar of the common controls.
#include <commctrl.h>

#include <algorithm>

#include "user/user.h"

namespace plat::user {

LRESULT CALLBACK StaticProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) { return DefWindowProcW(h, msg, wParam, lParam); }

LRESULT CALLBACK ButtonProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto w = Find(h);
    if (!w) return 0;
    DWORD type = w->style & 0x0F;
    switch (msg) {
        case BM_CLICK: {
            if (!IsWindowEnabled(h)) return 0;
            if (type == BS_AUTOCHECKBOX) w->check = w->check ? BST_UNCHECKED : BST_CHECKED;
            if (type == BS_AUTORADIOBUTTON) w->check = BST_CHECKED;
            HWND parent = GetParent(h);
            if (parent) SendMessageW(parent, WM_COMMAND, MAKEWPARAM(w->id, BN_CLICKED), reinterpret_cast<LPARAM>(h));
            return 0;
        }
        case BM_GETCHECK: return w->check;
        case BM_SETCHECK: w->check = static_cast<int>(wParam); return 0;
        case BM_GETSTATE: return w->check;
    }
    return DefWindowProcW(h, msg, wParam, lParam);
}

LRESULT CALLBACK ProgressProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto w = Find(h);
    if (!w) return 0;
    std::unique_lock<std::recursive_mutex> guard(Lock());
    auto clamp = [&](int v) { return std::clamp(v, std::min(w->low, w->high), std::max(w->low, w->high)); };
    int old = w->pos;
    switch (msg) {
        case PBM_SETRANGE:
        case PBM_SETRANGE32: {
            LRESULT previous = MAKELRESULT(w->low, w->high);
            if (msg == PBM_SETRANGE) {
                w->low = static_cast<short>(LOWORD(lParam));
                w->high = static_cast<short>(HIWORD(lParam));
            } else {
                w->low = static_cast<int>(wParam);
                w->high = static_cast<int>(lParam);
            }
            w->pos = clamp(w->pos);
            return previous;
        }
        case PBM_SETPOS: w->pos = clamp(static_cast<int>(wParam)); return old;
        case PBM_DELTAPOS: w->pos = clamp(w->pos + static_cast<int>(wParam)); return old;
        case PBM_SETSTEP: {
            int previous = w->step;
            w->step = static_cast<int>(wParam);
            return previous;
        }
        case PBM_STEPIT:
            w->pos += w->step;
            if (w->pos > w->high) w->pos = w->low + (w->pos - w->high);  // starts over from the beginning
            w->pos = clamp(w->pos);
            return old;
        case PBM_GETPOS: return w->pos;
        case PBM_GETRANGE:
            if (lParam) *reinterpret_cast<PBRANGE*>(lParam) = PBRANGE{w->low, w->high};
            return wParam ? w->low : w->high;
    }
    guard.unlock();
    return DefWindowProcW(h, msg, wParam, lParam);
}

}  // namespace plat::user

extern "C" {
void WINAPI InitCommonControls(void) {}
BOOL WINAPI InitCommonControlsEx(const INITCOMMONCONTROLSEX* p) { return p && p->dwSize == sizeof *p; }
}
