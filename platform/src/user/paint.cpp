// Painting: update regions (kept as one rectangle), WM_PAINT when nothing else waits, and the
// device context BeginPaint hands out.
#include <algorithm>
#include <vector>

#include "gdi/gdi.h"
#include "plat/png.h"
#include "user/user.h"

namespace plat::user {

namespace {

// Windows draw into a bitmap kept by their top-level window, and WindowDc opens a device context
// on the part that belongs to one window. The update state lives in Window: BeginPaint takes and
// clears it, while UpdateWindow and PaintTree send WM_PAINT at once instead of waiting for the
// message loop. PrintWindow repaints a whole tree this way and copies the bitmap out, and
// PlatSaveWindowPng builds on that. State changes happen under Lock(), which is released before a
// message is sent.
RECT Offset(RECT r, LONG dx, LONG dy) {
    OffsetRect(&r, dx, dy);
    return r;
}

}  // namespace

HDC WindowDc(HWND h) {
    HBITMAP backing;
    POINT origin{0, 0};
    RECT clip;
    std::vector<RECT> children;  // what WS_CLIPCHILDREN keeps out
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        auto w = Find(h);
        if (!w) return nullptr;
        // the window in the coordinates of its top-level window, cut by each parent's area
        std::shared_ptr<Window> top = w;
        std::vector<std::shared_ptr<Window>> chain{w};
        // Stops at the first window without WS_CHILD, because a popup has a bitmap of its own.
        while ((top->style & WS_CHILD) && top->parent) {
            auto p = Find(top->parent);
            if (!p) break;
            top = p;
            chain.push_back(p);
        }
        // Adds the offsets of every window below the top one. A button at 10,20 in a panel at
        // 100,50 gets origin 110,70; the top window's screen position is left out, as its bitmap
        // starts at its own corner.
        for (size_t i = 0; i + 1 < chain.size(); ++i) origin.x += chain[i]->rect.left, origin.y += chain[i]->rect.top;
        clip = RECT{0, 0, top->rect.right - top->rect.left, top->rect.bottom - top->rect.top};
        POINT at = origin;
        // The point begins at the window's origin and steps back to each parent's. With the button
        // above 80 wide and the panel 60 wide, the clip runs from x 110 to 160 instead of 190.
        for (const auto& c : chain) {
            if (c == top) break;
            RECT mine = Offset(RECT{0, 0, c->rect.right - c->rect.left, c->rect.bottom - c->rect.top}, at.x, at.y);
            IntersectRect(&clip, &clip, &mine);
            at.x -= c->rect.left, at.y -= c->rect.top;
        }
        // An empty window still gets a bitmap of one pixel.
        int width = std::max<LONG>(1, top->rect.right - top->rect.left);
        int height = std::max<LONG>(1, top->rect.bottom - top->rect.top);
        BITMAP bm{};
        // A changed size replaces the bitmap, so what was drawn before is lost and has to be
        // painted again.
        if (!top->backing || !GetObjectW(top->backing, sizeof bm, &bm) || bm.bmWidth != width || bm.bmHeight != height) {
            if (top->backing) DeleteObject(top->backing);
            top->backing = CreateBitmap(width, height, 1, 32, nullptr);
        }
        backing = top->backing;
        if (w->style & WS_CLIPCHILDREN)
            for (HWND c : w->children)
                if (auto cw = Find(c); cw && (cw->style & WS_VISIBLE)) children.push_back(cw->rect);
    }
    HDC dc = plat::gdi::OpenSurfaceDc(backing, origin, clip, h);
    // Child rectangles are relative to this window, and so are the context's coordinates.
    for (const RECT& r : children) ExcludeClipRect(dc, r.left, r.top, r.right, r.bottom);
    return dc;
}

// Parents paint before their children, so the children end up on top. A hidden window ends the
// walk for its whole branch.
void PaintTree(HWND h) {
    auto w = Find(h);
    if (!w || !(w->style & WS_VISIBLE)) return;
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        // Marked fully invalid so that BeginPaint reports the whole window and asks for the
        // background.
        w->invalid = w->erase = true;
        w->update = RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    }
    SendMessageW(h, WM_PAINT, 0, 0);
    for (HWND c : ChildrenOf(h)) PaintTree(c);
}

void PaintWith(HWND h, UINT msg, WPARAM wParam, const std::function<void(HDC)>& draw) {
    // WM_PRINTCLIENT brings its own context, so the update state stays as it is.
    if (msg == WM_PRINTCLIENT) {
        if (wParam) draw(reinterpret_cast<HDC>(wParam));
        return;
    }
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    if (dc) draw(dc);
    EndPaint(h, &ps);
}

}  // namespace plat::user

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

// The rectangle is not looked at: the whole update area is cleared, and a WM_PAINT still waiting
// in Take is withdrawn with it.
BOOL WINAPI ValidateRect(HWND hWnd, const RECT*) {
    auto w = Find(hWnd);
    if (!w) return FALSE;
    std::lock_guard<std::recursive_mutex> guard(Lock());
    w->invalid = w->paintQueued = w->erase = false;
    w->update = {};
    return TRUE;
}

// Only reads the state; a null rectangle just asks whether there is something to paint.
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
            // The list grows while it is walked, which puts parents before their children.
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
        // Keeps Take from producing a second WM_PAINT for the same change. The update area itself
        // stays for BeginPaint.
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
        // Cleared before any drawing, so an invalidation made during painting counts as new and
        // leads to another WM_PAINT.
        w->invalid = w->paintQueued = w->erase = false;
        w->update = {};
    }
    ps->hdc = WindowDc(hWnd);
    // A zero answer means the background was not erased, and fErase passes that job to the
    // painter.
    if (erase) ps->fErase = !SendMessageW(hWnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(ps->hdc), 0);
    return ps->hdc;
}

BOOL WINAPI EndPaint(HWND hWnd, const PAINTSTRUCT* ps) {
    if (ps && ps->hdc) ReleaseDC(hWnd, ps->hdc);
    return TRUE;
}

HDC WINAPI GetDC(HWND hWnd) {
    if (!hWnd) return plat::gdi::OpenDisplayDc();
    if (!Find(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return WindowDc(hWnd);
}

// These windows have no frame: the window is its client area.
HDC WINAPI GetWindowDC(HWND hWnd) { return GetDC(hWnd); }

// The handle is tried as a display context first, then as a window's.
int WINAPI ReleaseDC(HWND, HDC hDC) { return plat::gdi::CloseDisplayDc(hDC) || plat::gdi::CloseSurfaceDc(hDC) ? 1 : 0; }

BOOL WINAPI PrintWindow(HWND hwnd, HDC hdcBlt, UINT) {
    if (!Find(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    PaintTree(hwnd);
    RECT r;
    GetClientRect(hwnd, &r);
    HDC from = WindowDc(hwnd);
    if (!from) return FALSE;
    BOOL ok = BitBlt(hdcBlt, 0, 0, r.right, r.bottom, from, 0, 0, SRCCOPY);
    DeleteDC(from);
    // Popups are added only for a top-level window.
    if (!ok || GetAncestor(hwnd, GA_ROOT) != hwnd) return ok;
    // what shows over a top-level window of its own: an open combo box list, a shown tool tip
    RECT mine;
    GetWindowRect(hwnd, &mine);
    for (HWND p : AllWindows()) {
        auto w = Find(p);
        if (!w || p == hwnd || (w->style & WS_CHILD) || !(w->style & WS_VISIBLE)) continue;
        if (!IsClass(p, u"ComboLBox") && !IsClass(p, TOOLTIPS_CLASSW)) continue;
        HWND owner = GetWindow(p, GW_OWNER);
        // The popup may belong to the window itself or to a control inside it.
        if (owner != hwnd && !IsChild(hwnd, owner)) continue;
        RECT theirs;
        GetWindowRect(p, &theirs);
        PaintTree(p);
        HDC pop = WindowDc(p);
        // Both rectangles are in screen coordinates: a list at 150,230 over a window at 100,200
        // lands at 50,30.
        BitBlt(hdcBlt, theirs.left - mine.left, theirs.top - mine.top, theirs.right - theirs.left,
               theirs.bottom - theirs.top, pop, 0, 0, SRCCOPY);
        DeleteDC(pop);
    }
    return ok;
}

BOOL WINAPI PlatSaveWindowPng(HWND hWnd, LPCWSTR path) {
    RECT r;
    if (!GetClientRect(hWnd, &r)) return FALSE;
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateBitmap(std::max<LONG>(1, r.right), std::max<LONG>(1, r.bottom), 1, 32, nullptr);
    HGDIOBJ old = SelectObject(mem, bmp);
    BOOL ok = PrintWindow(hWnd, mem, 0);
    // The bitmap is deselected before its context goes, and before it is read for saving.
    SelectObject(mem, old);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    if (ok) ok = PlatSaveBitmapPng(bmp, path);
    // DeleteObject could change the last error, so the one from printing or saving is kept across
    // it.
    DWORD error = GetLastError();
    DeleteObject(bmp);
    SetLastError(error);
    return ok;
}

}  // extern "C"
