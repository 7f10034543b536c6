// Static text (owner-drawn too), buttons (push, check, radio groups, group box, owner-draw) and
// the progress bar of the common controls.
#include <commctrl.h>

#include <algorithm>

#include "user/user.h"

namespace plat::user {

namespace {

// The parent draws an owner-drawn control: into its paint DC, or into the DC WM_PRINTCLIENT gives.
void DrawItem(HWND h, UINT type, UINT state, HDC into = nullptr) {
    auto w = Find(h);
    HWND parent = GetParent(h);
    if (!w || !parent) return;
    PAINTSTRUCT ps;
    HDC dc = into ? into : BeginPaint(h, &ps);
    DRAWITEMSTRUCT dis{type, static_cast<UINT>(w->id), 0, ODA_DRAWENTIRE, state, h, dc, {}, 0};
    GetClientRect(h, &dis.rcItem);
    SendMessageW(parent, WM_DRAWITEM, static_cast<WPARAM>(w->id), reinterpret_cast<LPARAM>(&dis));
    if (!into) EndPaint(h, &ps);
}

DWORD ButtonType(const std::shared_ptr<Window>& w) { return w->style & BS_TYPEMASK; }

bool IsRadio(DWORD t) { return t == BS_RADIOBUTTON || t == BS_AUTORADIOBUTTON; }

// An automatic radio button clears the others of its group when it is chosen.
void ClearGroup(HWND h) {
    HWND parent = GetParent(h);
    if (!parent) return;
    std::vector<HWND> siblings = ChildrenOf(parent);
    auto it = std::find(siblings.begin(), siblings.end(), h);
    if (it == siblings.end()) return;
    size_t i = static_cast<size_t>(it - siblings.begin()), start = i, end = i + 1;
    while (start > 0 && !(GetWindowLongW(siblings[start], GWL_STYLE) & WS_GROUP)) --start;
    while (end < siblings.size() && !(GetWindowLongW(siblings[end], GWL_STYLE) & WS_GROUP)) ++end;
    for (size_t j = start; j < end; ++j) {
        if (j == i || !IsClass(siblings[j], u"Button")) continue;
        if ((GetWindowLongW(siblings[j], GWL_STYLE) & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
            SendMessageW(siblings[j], BM_SETCHECK, BST_UNCHECKED, 0);
    }
}

void Clicked(HWND h) {
    auto w = Find(h);
    if (!w) return;
    DWORD t = ButtonType(w);
    if (t == BS_AUTOCHECKBOX) SendMessageW(h, BM_SETCHECK, w->check ? BST_UNCHECKED : BST_CHECKED, 0);
    if (t == BS_AUTO3STATE) SendMessageW(h, BM_SETCHECK, (w->check + 1) % 3, 0);
    if (t == BS_AUTORADIOBUTTON) {
        ClearGroup(h);
        SendMessageW(h, BM_SETCHECK, BST_CHECKED, 0);
    }
    Command(h, BN_CLICKED);
}

}  // namespace

void Command(HWND control, WORD code) {
    auto w = Find(control);
    HWND parent = GetParent(control);
    if (!w || !parent) return;
    SendMessageW(parent, WM_COMMAND, MAKEWPARAM(w->id, code), reinterpret_cast<LPARAM>(control));
}

LRESULT Notify(HWND control, UINT code, NMHDR* header) {
    auto w = Find(control);
    HWND parent = GetParent(control);
    if (!w || !parent) return 0;
    header->hwndFrom = control;
    header->idFrom = static_cast<UINT_PTR>(w->id);
    header->code = code;
    return SendMessageW(parent, WM_NOTIFY, static_cast<WPARAM>(w->id), reinterpret_cast<LPARAM>(header));
}

LRESULT CALLBACK StaticProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto w = Find(h);
    if (!w) return 0;
    DWORD type = w->style & SS_TYPEMASK;
    switch (msg) {
        case WM_GETDLGCODE: return DLGC_STATIC;
        case WM_PAINT:
        case WM_PRINTCLIENT:
            if (type == SS_OWNERDRAW) {
                DrawItem(h, ODT_STATIC, IsWindowEnabled(h) ? 0 : ODS_DISABLED,
                         msg == WM_PRINTCLIENT ? reinterpret_cast<HDC>(wParam) : nullptr);
                return 0;
            }
            break;
        case WM_LBUTTONUP:
            if (w->style & SS_NOTIFY) Command(h, STN_CLICKED);
            return 0;
        case STM_SETIMAGE:
        case STM_SETICON: {
            HANDLE old = GetPropW(h, u"#image");
            SetPropW(h, u"#image", reinterpret_cast<HANDLE>(msg == STM_SETICON ? wParam : lParam));
            Invalidate(h, nullptr, true, false);
            return reinterpret_cast<LRESULT>(old);
        }
        case STM_GETIMAGE:
        case STM_GETICON: return reinterpret_cast<LRESULT>(GetPropW(h, u"#image"));
        case WM_SETTEXT: {
            LRESULT r = DefWindowProcW(h, msg, wParam, lParam);
            Invalidate(h, nullptr, true, false);
            return r;
        }
    }
    return DefWindowProcW(h, msg, wParam, lParam);
}

LRESULT CALLBACK ButtonProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto w = Find(h);
    if (!w) return 0;
    DWORD type = ButtonType(w);
    switch (msg) {
        case WM_GETDLGCODE:
            if (type == BS_GROUPBOX) return DLGC_STATIC;
            if (IsRadio(type)) return DLGC_BUTTON | DLGC_RADIOBUTTON;
            if (type == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
            if (type == BS_PUSHBUTTON || type == BS_OWNERDRAW) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
            return DLGC_BUTTON;
        case WM_LBUTTONDOWN:
            if (type == BS_GROUPBOX) return 0;
            SetCapture(h);
            if (GetFocus() != h) SetFocus(h);
            SendMessageW(h, BM_SETSTATE, TRUE, 0);
            return 0;
        case WM_LBUTTONUP: {
            if (GetCapture() != h) return 0;
            ReleaseCapture();
            SendMessageW(h, BM_SETSTATE, FALSE, 0);
            RECT r;
            GetClientRect(h, &r);
            int x = static_cast<short>(LOWORD(lParam)), y = static_cast<short>(HIWORD(lParam));
            if (x >= 0 && y >= 0 && x < r.right && y < r.bottom) Clicked(h);
            return 0;
        }
        case WM_KEYDOWN:
            if (wParam == VK_SPACE && type != BS_GROUPBOX) {
                SendMessageW(h, BM_SETSTATE, TRUE, 0);
                return 0;
            }
            break;
        case WM_KEYUP:
            if (wParam == VK_SPACE && w->pushed) {
                SendMessageW(h, BM_SETSTATE, FALSE, 0);
                Clicked(h);
                return 0;
            }
            break;
        case WM_CHAR:
            if (wParam == u' ') return 0;
            break;
        case BM_CLICK: {
            if (!IsWindowEnabled(h) || type == BS_GROUPBOX) return 0;
            RECT r;
            GetClientRect(h, &r);
            LPARAM at = MAKELPARAM(r.right / 2, r.bottom / 2);
            SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, at);
            SendMessageW(h, WM_LBUTTONUP, 0, at);
            return 0;
        }
        case BM_GETCHECK: return w->check;
        case BM_SETCHECK: {
            int v = static_cast<int>(wParam);
            if (type == BS_3STATE || type == BS_AUTO3STATE) v = std::clamp(v, 0, 2);
            else v = v ? BST_CHECKED : BST_UNCHECKED;
            if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON || type == BS_GROUPBOX || type == BS_OWNERDRAW)
                return 0;
            bool changed = w->check != v;
            w->check = v;
            // a checked radio button is a tab stop, its unchecked partners are not
            if (type == BS_AUTORADIOBUTTON) {
                std::lock_guard<std::recursive_mutex> guard(Lock());
                if (v) w->style |= WS_TABSTOP;
                else w->style &= ~static_cast<DWORD>(WS_TABSTOP);
            }
            if (changed) Invalidate(h, nullptr, true, false);
            return 0;
        }
        case BM_GETSTATE:
            return w->check | (w->pushed ? BST_PUSHED : 0) | (GetFocus() == h ? BST_FOCUS : 0);
        case BM_SETSTATE:
            if (w->pushed != (wParam != 0)) {
                w->pushed = wParam != 0;
                Invalidate(h, nullptr, true, false);
            }
            return 0;
        case BM_SETSTYLE: {
            std::lock_guard<std::recursive_mutex> guard(Lock());
            w->style = (w->style & ~0xFFFFu) | LOWORD(wParam);
            return 0;
        }
        case BM_SETIMAGE: {
            HANDLE old = GetPropW(h, u"#image");
            SetPropW(h, u"#image", reinterpret_cast<HANDLE>(lParam));
            return reinterpret_cast<LRESULT>(old);
        }
        case BM_GETIMAGE: return reinterpret_cast<LRESULT>(GetPropW(h, u"#image"));
        case WM_SETFOCUS:
            if (w->style & BS_NOTIFY) Command(h, BN_SETFOCUS);
            Invalidate(h, nullptr, true, false);
            return 0;
        case WM_KILLFOCUS:
            if (w->pushed) SendMessageW(h, BM_SETSTATE, FALSE, 0);
            if (w->style & BS_NOTIFY) Command(h, BN_KILLFOCUS);
            Invalidate(h, nullptr, true, false);
            return 0;
        case WM_PAINT:
        case WM_PRINTCLIENT:
            if (type == BS_OWNERDRAW) {
                UINT state = (IsWindowEnabled(h) ? 0 : ODS_DISABLED) | (w->pushed ? ODS_SELECTED : 0) |
                             (GetFocus() == h ? ODS_FOCUS : 0);
                DrawItem(h, ODT_BUTTON, state, msg == WM_PRINTCLIENT ? reinterpret_cast<HDC>(wParam) : nullptr);
                return 0;
            }
            break;
        case WM_SETTEXT: {
            LRESULT r = DefWindowProcW(h, msg, wParam, lParam);
            Invalidate(h, nullptr, true, false);
            return r;
        }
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
