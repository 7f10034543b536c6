// Painting: update regions (kept as one rectangle), WM_PAINT when nothing else waits, and the
// device context BeginPaint hands out.
#include <algorithm>

#include "user/user.h"

using namespace plat::user;

extern "C" {

BOOL WINAPI InvalidateRect(HWND hWnd, const RECT* rect, BOOL erase) {
    if (!hWnd) return TRUE;  // the whole screen: nothing of ours to repaint alone
    if (!Find(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    Invalidate(hWnd, rect, erase != FALSE, false);
    return TRUE;
}

BOOL WINAPI ValidateRect(HWND hWnd, const RECT*) {
    auto w = Find(hWnd);
    if (!w) return FALSE;
    std::lock_guard<std::recursive_mutex> guard(Lock());
    w->invalid = w->paintQueued = w->erase = false;
    w->update = {};
    return TRUE;
}

BOOL WINAPI GetUpdateRect(HWND hWnd, LPRECT rect, BOOL) {
    auto w = Find(hWnd);
    if (!w) return FALSE;
    std::lock_guard<std::recursive_mutex> guard(Lock());
    if (rect) *rect = w->invalid ? w->update : RECT{};
    return w->invalid;
}

BOOL WINAPI RedrawWindow(HWND hWnd, const RECT* rect, HRGN, UINT flags) {
    auto w = Find(hWnd);
    if (!w) return FALSE;
    bool children = (flags & RDW_ALLCHILDREN) != 0;
    if (flags & RDW_INVALIDATE) Invalidate(hWnd, rect, (flags & RDW_ERASE) != 0, children);
    if (flags & RDW_VALIDATE) ValidateRect(hWnd, rect);
    if (flags & RDW_UPDATENOW) {
        std::vector<HWND> todo{hWnd};
        if (children) {
            for (size_t i = 0; i < todo.size(); ++i)
                for (HWND c : ChildrenOf(todo[i])) todo.push_back(c);
        }
        for (HWND h : todo) UpdateWindow(h);
    }
    return TRUE;
}

BOOL WINAPI UpdateWindow(HWND hWnd) {
    auto w = Find(hWnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    bool paint;
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        paint = w->invalid && !w->noRedraw && (w->style & WS_VISIBLE);
        if (paint) w->paintQueued = false;
    }
    if (paint) SendMessageW(hWnd, WM_PAINT, 0, 0);
    return TRUE;
}

HDC WINAPI BeginPaint(HWND hWnd, LPPAINTSTRUCT ps) {
    auto w = Find(hWnd);
    if (!w || !ps) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    bool erase;
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        *ps = PAINTSTRUCT{};
        ps->rcPaint = w->invalid ? w->update : RECT{};
        erase = w->erase;
        w->invalid = w->paintQueued = w->erase = false;
        w->update = {};
    }
    ps->hdc = GetDC(hWnd);
    if (erase) ps->fErase = !SendMessageW(hWnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(ps->hdc), 0);
    return ps->hdc;
}

BOOL WINAPI EndPaint(HWND hWnd, const PAINTSTRUCT* ps) {
    if (ps && ps->hdc) ReleaseDC(hWnd, ps->hdc);
    return TRUE;
}

HDC WINAPI GetWindowDC(HWND hWnd) { return GetDC(hWnd); }

}  // extern "C"
