// Input as a user gives it (test hooks), the keyboard state and cursor, mouse tracking, and the
// modal loop with its responder.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "internal/strings.h"
#include "plat/test_kernel.h"
#include "plat/test_user.h"
#include "plat/testing.h"
#include "user/user.h"

namespace plat::user {

void TipsMouseAt(HWND target, POINT screen);  // tooltip.cpp

namespace {

// All the state of the simulated user, read and written under Lock(). The reset hook replaces it
// with a fresh object, so a new field needs only a default value here to be reset too.
struct InputState {
    // A key with no entry counts as up.
    std::map<int, bool> keys;
    POINT cursor{};
    HWND under = nullptr;  // the window the mouse is over
    struct Tracking {
        // The TME_ kinds still waited for. An entry whose flags reach 0 is erased, so a window in
        // the map has at least one kind pending.
        DWORD flags = 0, hoverTime = 0;
    };
    std::map<HWND, Tracking> tracking;
    PlatModalResponder responder = nullptr;
    void* responderContext = nullptr;
    // One line for each modal window that RunModal gave up on.
    std::string cancels;
};

// Built on first use, so it is ready whatever order the static initialisers run in.
InputState& State() {
    static InputState s;
    return s;
}

void ResetHook() {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    State() = InputState{};
}
[[maybe_unused]] const bool g_registered = (PlatRegisterResetHook(ResetHook), true);

// One id serves all windows, because the timer calls take the window as well.
constexpr UINT_PTR kHoverTimer = 0xFFFF0001;
// Limits the responder calls in one RunModal, so a responder that never closes the window cannot
// hang a test.
constexpr int kMaxIdleCalls = 100000;

HWND RootOf(HWND h) { return GetAncestor(h, GA_ROOT); }

// The outermost dialog a window sits in: the one whose dialog manager sees its keys.
HWND DialogOf(HWND h) {
    HWND dlg = nullptr;
    // Does not stop at the first dialog, so a page inside a dialog yields the outer one. The walk
    // ends at the first window without WS_CHILD and does not go on to its owner.
    for (auto w = Find(h); w; w = (w->style & WS_CHILD) ? Find(w->parent) : nullptr)
        if (w->dialog) dlg = w->hwnd;
    return dlg;
}

// The dialog manager sees the message first, for keys such as Tab and Enter. What it handles must
// not be dispatched again, or the control would get it twice.
void Route(MSG& m) {
    HWND dlg = m.hwnd ? DialogOf(m.hwnd) : nullptr;
    if (dlg && IsDialogMessageW(dlg, &m)) return;
    TranslateMessage(&m);
    DispatchMessageW(&m);
}

// The wParam of a mouse message, with Shift and Control only; the caller adds the button.
WPARAM KeyFlags() {
    WPARAM f = 0;
    if (GetKeyState(VK_SHIFT) < 0) f |= MK_SHIFT;
    if (GetKeyState(VK_CONTROL) < 0) f |= MK_CONTROL;
    return f;
}

// Notes the window now under the mouse and ends tracking for the one left. Tracking works once:
// its entry is erased, so the window must ask again to hear of the next leave. The request is
// copied out first because it is needed after the lock is released.
void LeaveTo(HWND next) {
    HWND old;
    InputState::Tracking t;
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        old = State().under;
        State().under = next;
        if (old == next) return;
        auto it = State().tracking.find(old);
        if (it == State().tracking.end()) return;
        t = it->second;
        State().tracking.erase(it);
    }
    KillSystemTimer(old, kHoverTimer);
    if ((t.flags & TME_LEAVE) && Find(old)) PostMessageW(old, WM_MOUSELEAVE, 0, 0);
}

// When the timer fires, the mouse may have moved on or the request may have been cancelled, so
// both are checked again under the lock. The hover flag is cleared before the message is posted,
// so one request gives one WM_MOUSEHOVER.
void StartHover(HWND h, UINT time) {
    SetSystemTimer(h, kHoverTimer, time, [h] {
        bool hover = false;
        {
            std::lock_guard<std::recursive_mutex> guard(Lock());
            auto it = State().tracking.find(h);
            if (it != State().tracking.end() && (it->second.flags & TME_HOVER) && State().under == h) {
                hover = true;
                it->second.flags &= ~static_cast<DWORD>(TME_HOVER);
                if (!it->second.flags) State().tracking.erase(it);
            }
        }
        if (!hover || !Find(h)) return;
        POINT pt = State().cursor;
        ScreenToClient(h, &pt);
        PostMessageW(h, WM_MOUSEHOVER, KeyFlags(), MAKELPARAM(pt.x, pt.y));
    });
}

// The window that takes the mouse at a client point of hWnd, with that point in its own client
// coordinates; the capture window takes it when there is one.
HWND MouseTarget(HWND hWnd, int x, int y, POINT* local, POINT* screen) {
    POINT pt{x, y};
    HWND target = HitTest(hWnd, pt, local);
    *screen = pt;
    ClientToScreen(hWnd, screen);
    // a disabled control takes no mouse input: its parent gets it
    while (target != hWnd && !IsWindowEnabled(target) && (GetWindowLongW(target, GWL_STYLE) & WS_CHILD)) {
        // Climbs until an enabled window or hWnd itself is reached. The local point is worked out
        // again from the screen point, since the old one was measured in the control just left.
        target = GetParent(target);
        *local = *screen;
        ScreenToClient(target, local);
    }
    // Comes last so that capture overrides the hit test. The point may then lie outside the
    // capture window and have negative coordinates.
    if (HWND cap = GetCapture()) {
        target = cap;
        *local = *screen;
        ScreenToClient(cap, local);
    }
    return target;
}

// Moves the mouse there, then presses and releases, pumping after each step so that handlers run
// before the next one. With down at 0 it stops after the move. FALSE means an unknown window or a
// disabled target.
BOOL Mouse(HWND hWnd, int x, int y, UINT down, UINT up, WPARAM downFlags) {
    if (!Find(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    POINT local, screen;
    HWND target = MouseTarget(hWnd, x, y, &local, &screen);
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        State().cursor = screen;
    }
    // Goes before the move is posted, so the old window's WM_MOUSELEAVE is queued ahead of the new
    // window's WM_MOUSEMOVE.
    LeaveTo(target);
    TipsMouseAt(target, screen);
    PostMessageW(target, WM_MOUSEMOVE, KeyFlags(), MAKELPARAM(local.x, local.y));
    PlatTestPump();
    if (!down) return TRUE;
    // Checked after the move was delivered, as its handlers may enable or disable windows. The
    // root counts too: a main window disabled behind a modal dialog takes no clicks.
    if (!IsWindowEnabled(GetAncestor(target, GA_ROOT)) || !IsWindowEnabled(target)) return FALSE;
    // The press reports its own button as held and the release does not: a left click with Shift
    // sends MK_LBUTTON and MK_SHIFT down, then MK_SHIFT up.
    PostMessageW(target, down, downFlags | KeyFlags(), MAKELPARAM(local.x, local.y));
    PlatTestPump();
    // The press may have set the capture or moved windows, so the release looks for its target
    // afresh.
    target = MouseTarget(hWnd, x, y, &local, &screen);
    PostMessageW(target, up, KeyFlags(), MAKELPARAM(local.x, local.y));
    PlatTestPump();
    return TRUE;
}

// A child is aimed at through its parent, so the hit test decides as for a real mouse, and a
// control that is covered or disabled does not get the click. A child of 80 by 20 at 10,30 is hit
// at 50,40 in the parent.
BOOL AtCentre(HWND h, BOOL (*at)(HWND, int, int)) {
    RECT r;
    if (!GetClientRect(h, &r)) return FALSE;
    HWND parent = (GetWindowLongW(h, GWL_STYLE) & WS_CHILD) ? GetParent(h) : nullptr;
    if (!parent) return at(h, r.right / 2, r.bottom / 2);
    POINT p{r.right / 2, r.bottom / 2};
    MapWindowPoints(h, parent, &p, 1);
    return at(parent, p.x, p.y);
}

// Gives 0 for a key without a character here, which includes digits with Shift. Lower case is 32
// above upper case: 'A' is 65 and 'a' is 97.
WCHAR CharOfKey(UINT vk, bool shift) {
    if (vk >= 'A' && vk <= 'Z') return static_cast<WCHAR>(shift ? vk : vk + 32);
    if (vk >= '0' && vk <= '9' && !shift) return static_cast<WCHAR>(vk);
    switch (vk) {
        case VK_SPACE: return u' ';
        case VK_RETURN: return u'\r';
        case VK_ESCAPE: return 0x1B;
        case VK_BACK: return 0x08;
        case VK_TAB: return u'\t';
    }
    return 0;
}

}  // namespace

// Runs until ended() is true or the window has gone. Queued messages come first; only with an
// empty queue is the responder asked. Without a responder it waits if the thread has timers of its
// own, and otherwise cancels, so a dialog nobody answers does not block a test.
void RunModal(HWND modal, const std::function<bool()>& ended, const std::function<void()>& cancel) {
    int idle = 0;
    DWORD me = GetCurrentThreadId();
    while (!ended() && Find(modal)) {
        MSG m;
        if (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (m.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(m.wParam));  // the loop above this one ends too
                cancel();
                return;
            }
            Route(m);
            continue;
        }
        PlatModalResponder responder;
        void* context;
        bool waiting;
        {
            std::lock_guard<std::recursive_mutex> guard(Lock());
            responder = State().responder;
            context = State().responderContext;
            Queue& q = QueueOf(me);
            // Timers marked as system do not count, so a pending one does not keep the loop
            // waiting.
            waiting = std::any_of(q.timers.begin(), q.timers.end(), [](const Timer& t) { return !t.system; });
        }
        bool giveUp;
        if (responder) {
            // The responder runs with no lock held, so it may click, type or close the window.
            // False from it means give up.
            giveUp = !responder(modal, context) || ++idle > kMaxIdleCalls;
        } else if (waiting) {
            // the dialog's own timers may end it: wait for the next message
            WaitMessage();
            continue;
        } else {
            giveUp = true;
        }
        // If the responder has just closed the window, that is a normal end and must not be logged
        // as a cancel.
        if (!giveUp || ended() || !Find(modal)) continue;
        {
            // Class and title are read before cancel(), which may destroy the window.
            WCHAR cls[64] = {}, title[256] = {};
            GetClassNameW(modal, cls, 64);
            GetWindowTextW(modal, title, 256);
            std::lock_guard<std::recursive_mutex> guard(Lock());
            State().cancels += plat::ToUtf8(cls) + " \"" + plat::ToUtf8(title) + "\"\n";
        }
        cancel();
        return;
    }
}

}  // namespace plat::user

using namespace plat::user;

extern "C" {

// Looks twice with a short sleep after each, then returns TRUE even if nothing came, so callers
// must loop. PM_NOREMOVE leaves a found message for them to fetch.
BOOL WINAPI WaitMessage(void) {
    MSG m;
    // A short wait: the tick count may be a frozen test clock.
    for (int i = 0; i < 2; ++i) {
        if (PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE)) return TRUE;
        Sleep(5);
    }
    return TRUE;
}

SHORT WINAPI GetKeyState(int vk) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto it = State().keys.find(vk);
    // 0x8000 is negative as a SHORT, which is why callers test for less than 0. The toggle bit is
    // never set.
    return it != State().keys.end() && it->second ? static_cast<SHORT>(0x8000) : 0;
}

SHORT WINAPI GetAsyncKeyState(int vk) { return GetKeyState(vk); }

BOOL WINAPI GetCursorPos(LPPOINT p) {
    if (!p) return FALSE;
    std::lock_guard<std::recursive_mutex> guard(Lock());
    *p = State().cursor;
    return TRUE;
}

// Changes only the stored position: no WM_MOUSEMOVE is posted and the window under the mouse stays
// as noted.
BOOL WINAPI SetCursorPos(int x, int y) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    State().cursor = {x, y};
    return TRUE;
}

// Adds the asked kinds to those already pending, removes them with TME_CANCEL, or reports them
// with TME_QUERY, which looks at the window under the mouse and ignores hwndTrack.
BOOL WINAPI TrackMouseEvent(LPTRACKMOUSEEVENT t) {
    if (!t || t->cbSize != sizeof *t) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (t->dwFlags & TME_QUERY) {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        HWND h = State().under;
        auto it = State().tracking.find(h);
        *t = TRACKMOUSEEVENT{sizeof *t, 0, nullptr, 0};
        if (it != State().tracking.end()) *t = TRACKMOUSEEVENT{sizeof *t, it->second.flags, h, it->second.hoverTime};
        return TRUE;
    }
    if (!Find(t->hwndTrack)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    HWND h = t->hwndTrack;
    DWORD kinds = t->dwFlags & (TME_HOVER | TME_LEAVE);
    UINT time = t->dwHoverTime == HOVER_DEFAULT ? 400 : t->dwHoverTime;
    bool over;
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        over = State().under == h;
        // This creates the entry if there is none. Cancelling for a window that was not tracked
        // therefore makes an empty one, which is erased again below.
        auto& tr = State().tracking[h];
        if (t->dwFlags & TME_CANCEL) tr.flags &= ~kinds;
        else tr.flags |= kinds;
        tr.hoverTime = time;
        if (!tr.flags) State().tracking.erase(h);
    }
    if (t->dwFlags & TME_CANCEL) {
        if (kinds & TME_HOVER) KillSystemTimer(h, kHoverTimer);
        return TRUE;
    }
    // the mouse is elsewhere already: the leave comes at once
    if ((kinds & TME_LEAVE) && !over) {
        {
            std::lock_guard<std::recursive_mutex> guard(Lock());
            // The whole entry goes, a hover request included, since the mouse is not over the
            // window.
            State().tracking.erase(h);
        }
        PostMessageW(h, WM_MOUSELEAVE, 0, 0);
        return TRUE;
    }
    if (kinds & TME_HOVER) StartHover(h, time);
    return TRUE;
}

BOOL WINAPI _TrackMouseEvent(LPTRACKMOUSEEVENT t) { return TrackMouseEvent(t); }

// The context is handed back to the responder as given and must stay valid while it is set. A null
// responder brings back the default of waiting or cancelling.
void PlatTestSetModalResponder(PlatModalResponder responder, void* context) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    State().responder = responder;
    State().responderContext = context;
}

const char* PlatTestModalCancels(void) {
    static thread_local std::string copy;
    std::lock_guard<std::recursive_mutex> guard(Lock());
    copy = State().cancels;
    return copy.c_str();
}

BOOL PlatTestClickAt(HWND hWnd, int x, int y) { return Mouse(hWnd, x, y, WM_LBUTTONDOWN, WM_LBUTTONUP, MK_LBUTTON); }
BOOL PlatTestRightClickAt(HWND hWnd, int x, int y) {
    return Mouse(hWnd, x, y, WM_RBUTTONDOWN, WM_RBUTTONUP, MK_RBUTTON);
}
BOOL PlatTestHoverAt(HWND hWnd, int x, int y) { return Mouse(hWnd, x, y, 0, 0, 0); }
BOOL PlatTestClick(HWND hWnd) { return AtCentre(hWnd, PlatTestClickAt); }
BOOL PlatTestRightClick(HWND hWnd) { return AtCentre(hWnd, PlatTestRightClickAt); }
BOOL PlatTestHover(HWND hWnd) { return AtCentre(hWnd, PlatTestHoverAt); }

// Bit 0 of modifiers is Shift, bit 1 Control and bit 2 Alt, so 3 holds Shift and Control, and 4
// sends the WM_SYSKEY messages. Modifiers change only the key state and post no messages of their
// own. Without a focus the active window gets the key.
BOOL PlatTestKey(UINT vk, UINT modifiers) {
    HWND target = GetFocus();
    if (!target) target = GetActiveWindow();
    if (!target || !Find(target)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    const int mods[] = {VK_SHIFT, VK_CONTROL, VK_MENU};
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        // Set before the message is posted, so handlers that call GetKeyState see the keys held.
        for (int i = 0; i < 3; ++i) State().keys[mods[i]] = (modifiers >> i) & 1;
        State().keys[static_cast<int>(vk)] = true;
    }
    UINT down = (modifiers & 4) ? WM_SYSKEYDOWN : WM_KEYDOWN, up = (modifiers & 4) ? WM_SYSKEYUP : WM_KEYUP;
    PostMessageW(target, down, vk, 1);
    PlatTestPump();
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        State().keys[static_cast<int>(vk)] = false;
    }
    // The press may have moved the focus, as Tab does, or closed the window, so the release goes
    // to whichever window has the focus now.
    HWND now = GetFocus() ? GetFocus() : target;
    if (Find(now)) PostMessageW(now, up, vk, static_cast<LPARAM>(0xC0000001));
    PlatTestPump();
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        for (int m : mods) State().keys[m] = false;
    }
    return TRUE;
}

// Posts WM_CHAR alone, without key messages or key state. The focus is read again for each
// character, since a handler may move it. If it is lost midway, the result is FALSE but the
// earlier characters have been delivered.
BOOL PlatTestType(LPCWSTR text) {
    if (!text) return FALSE;
    for (const WCHAR* p = text; *p; ++p) {
        HWND target = GetFocus();
        if (!target) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        PostMessageW(target, WM_CHAR, *p, 1);
        PlatTestPump();
    }
    return TRUE;
}

// The clock moves first, so the pump can deliver timers that have come due.
void PlatTestAdvance(ULONGLONG ms) {
    PlatTestAdvanceClock(ms);
    PlatTestPump();
}

// Returns how many messages were routed. The limit ends the loop when handlers keep posting new
// ones. WM_QUIT is posted again for an outer loop, and the pump must stop there or it would fetch
// the same message once more.
int PlatTestPump(void) {
    int n = 0;
    MSG m;
    while (n < 100000 && PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(m.wParam));
            break;
        }
        Route(m);
        ++n;
    }
    return n;
}

}  // extern "C"

// TranslateMessage: the characters of the keys the test input presses.
namespace plat::user {
// Makes CharOfKey reachable outside the unnamed namespace and takes Shift from the simulated keys,
// so 'A' gives 'a' unless Shift is held.
WCHAR TranslatedChar(UINT vk) { return CharOfKey(vk, GetKeyState(VK_SHIFT) < 0); }
}  // namespace plat::user
