// Focus, capture, the window tree and its coordinates, properties, subclassing and the system
// metrics of the headless screen.
#include <algorithm>
#include <cstring>

#include "internal/strings.h"
#include "user/user.h"
#include "wnd/list.h"

namespace plat::user {
namespace {

// Sets the last error and hands the value back, so a failing function can do both in one return
// statement. T is taken from the value, which is why callers spell out HWND(nullptr) or
// ULONG_PTR(0).
template <class T>
T Fail(DWORD error, T value) {
    SetLastError(error);
    return value;
}

// Adds up the rectangle corners of the window and its parents. A child at 10,20 in a top-level
// window at 100,50 gives 110,70. No frame or caption is added, so a window's client area starts at
// its rectangle's corner. A handle that is not found gives 0,0.
POINT Origin(HWND h) {  // client origin in screen coordinates
    POINT p{0, 0};
    for (auto w = Find(h); w; w = Find(w->parent)) {
        p.x += w->rect.left;
        p.y += w->rect.top;
        // A window without WS_CHILD already has its rectangle in screen coordinates, so its own
        // corner is the last one added.
        if (!(w->style & WS_CHILD)) break;
    }
    return p;
}

// Integer atoms and string names share one map: atom 5 becomes "#5", the same key as the string
// "#5". Folding ASCII case makes "Name" and "NAME" one property. A null name would pass for atom
// 0, so callers rule it out first.
std::u16string PropKey(LPCWSTR name) {
    std::u16string key = IS_INTRESOURCE(name) ? u"#" + plat::FromUtf8(std::to_string(LOWORD(name))) : name;
    for (auto& c : key) c = plat::FoldAscii(c);
    return key;
}

// Common body of GetPropW and RemovePropW. Null means a missing window, name or property, but also
// a property stored as null. Removal drops only the map entry; the handle goes back to the caller
// and is not closed here.
HANDLE PropOf(HWND hWnd, LPCWSTR name, bool remove) {
    auto w = Find(hWnd);
    if (!w || !name) return nullptr;
    std::u16string key = PropKey(name);
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto it = w->props.find(key);
    if (it == w->props.end()) return nullptr;
    HANDLE v = it->second;
    if (remove) w->props.erase(it);
    return v;
}

// A stack of the subclass calls now running on this thread, innermost last, each with its window
// and its index in that window's list. DefSubclassProc reads it to find out who comes next.
// Entries of several windows mix when one subclass procedure sends a message to another window.
thread_local std::vector<std::pair<HWND, size_t>> t_subclassDepth;

// Stands in the window's procedure slot while it has subclasses and starts with the one added
// last. The entry is copied under the lock and called without it, so the procedure may add or
// remove subclasses, even itself, while it runs.
LRESULT CALLBACK SubclassThunk(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto w = Find(h);
    if (!w) return 0;
    Window::Subclass top{};
    WNDPROC under = nullptr;
    size_t n;
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        n = w->subclasses.size();
        if (n) top = w->subclasses.back();
        under = w->subclassed;
    }
    // An empty list is normal here: the last subclass may go while another procedure set over the
    // thunk still calls it.
    if (!n) return CallWindowProcW(under, h, msg, wParam, lParam);
    // Must be pushed before the call and popped after it, or DefSubclassProc would go on from the
    // wrong place in the chain.
    t_subclassDepth.emplace_back(h, n - 1);
    LRESULT r = top.proc(h, msg, wParam, lParam, top.id, top.ref);
    t_subclassDepth.pop_back();
    return r;
}

}  // namespace

// Works out the new rectangle on a copy, lets the window change it, stores it, then reports the
// move and size, and shows, hides and repaints last. The lock is held only around reading and
// storing, never during a message, so handlers may call back into this code.
void LocalSetWindowPos(HWND h, int x, int y, int cx, int cy, UINT flags) {
    auto w = Find(h);
    if (!w) return;
    RECT r;
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        r = w->rect;
    }
    if (!(flags & SWP_NOMOVE)) {
        // The far edges move first because they need the old left and top. With left 10 and right
        // 110, a move to x 30 makes right 130 and then left 30, so the width stays 100.
        r.right += x - r.left;
        r.bottom += y - r.top;
        r.left = x;
        r.top = y;
    }
    if (!(flags & SWP_NOSIZE)) {
        // Measured from the left and top just set above, so a combined move and size has to run in
        // this order.
        r.right = r.left + cx;
        r.bottom = r.top + cy;
    }
    // With both SWP_NOMOVE and SWP_NOSIZE set the rectangle stays as it is, so there is nothing to
    // ask the window about.
    if (!(flags & SWP_NOSENDCHANGING) && (flags & (SWP_NOMOVE | SWP_NOSIZE)) != (SWP_NOMOVE | SWP_NOSIZE)) {
        WINDOWPOS pos{h, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, flags};
        SendMessageW(h, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));
        // The handler may have written other numbers into pos, for instance to keep a minimum
        // size, so the rectangle is rebuilt from it.
        r = {pos.x, pos.y, pos.x + pos.cx, pos.y + pos.cy};
    }
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        w->rect = r;
    }
    // Sent after the rectangle is stored, so a handler that asks for the window's place gets the
    // new one.
    if (!(flags & SWP_NOMOVE)) SendMessageW(h, WM_MOVE, 0, MAKELPARAM(r.left, r.top));
    if (!(flags & SWP_NOSIZE)) SendMessageW(h, WM_SIZE, 0, MAKELPARAM(r.right - r.left, r.bottom - r.top));
    if (flags & SWP_SHOWWINDOW) ShowWindow(h, SW_SHOWNA);
    if (flags & SWP_HIDEWINDOW) ShowWindow(h, SW_HIDE);
    if (!(flags & SWP_NOREDRAW)) Invalidate(h, nullptr, true, true);
}

}  // namespace plat::user

using namespace plat::user;

extern "C" {

// Focus belongs to the calling thread's queue, so a window of another thread is refused. Null
// takes the focus away from all of the thread's windows. The return value is the previous focus,
// which can also be null on success.
HWND WINAPI SetFocus(HWND hWnd) {
    if (hWnd && !Find(hWnd)) return Fail(ERROR_INVALID_WINDOW_HANDLE, HWND(nullptr));
    DWORD me = GetCurrentThreadId();
    if (hWnd && LocalThread(hWnd) != me) return Fail(ERROR_ACCESS_DENIED, HWND(nullptr));
    HWND old;
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        Queue& q = QueueOf(me);
        old = q.focus;
        // Setting the focus where it already is sends no messages.
        if (old == hWnd) return old;
        q.focus = hWnd;
        // a dialog remembers where its focus was
        for (auto p = Find(hWnd); p; p = Find(p->parent))
            if (p->dialog) p->lastFocus = hWnd;
    }
    // The queue already holds the new focus and the lock is free here, so the handler sees the new
    // state and may itself move the focus.
    if (old && Find(old)) SendMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hWnd), 0);
    // The WM_KILLFOCUS handler may have destroyed the new window or given the focus to another;
    // then this message would be untrue and is left out.
    if (hWnd && Find(hWnd) && GetFocus() == hWnd) SendMessageW(hWnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    return old;
}

HWND WINAPI GetFocus(void) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    HWND f = QueueOf(GetCurrentThreadId()).focus;
    // A window that has gone may still be noted in the queue; it is reported as no focus.
    return Find(f) ? f : nullptr;
}

HWND WINAPI SetCapture(HWND hWnd) {
    HWND old;
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        Queue& q = QueueOf(GetCurrentThreadId());
        old = q.capture;
        // A null or unknown window clears the capture instead of failing.
        q.capture = Find(hWnd) ? hWnd : nullptr;
    }
    if (old && old != hWnd && Find(old)) SendMessageW(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hWnd));
    return old;
}

HWND WINAPI GetCapture(void) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    HWND c = QueueOf(GetCurrentThreadId()).capture;
    return Find(c) ? c : nullptr;
}

// The capture is cleared before WM_CAPTURECHANGED goes out. A handler that calls ReleaseCapture
// again finds no old window, so the calls do not go round in a circle.
BOOL WINAPI ReleaseCapture(void) {
    HWND old;
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        Queue& q = QueueOf(GetCurrentThreadId());
        old = q.capture;
        q.capture = nullptr;
    }
    if (old && Find(old)) SendMessageW(old, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

// The active window is swapped first, then the old one is told and after it the new one, each
// getting the other's handle in lParam. Null only deactivates. If nothing changes, no message is
// sent.
HWND WINAPI SetActiveWindow(HWND hWnd) {
    auto w = Find(hWnd);
    if (hWnd && !w) return Fail(ERROR_INVALID_WINDOW_HANDLE, HWND(nullptr));
    HWND old = plat::wnd::SetActive(hWnd);
    if (old == hWnd) return old;
    if (old && Find(old)) SendMessageW(old, WM_ACTIVATE, 0 /* WA_INACTIVE */, reinterpret_cast<LPARAM>(hWnd));
    if (hWnd) SendMessageW(hWnd, WM_ACTIVATE, 1 /* WA_ACTIVE */, reinterpret_cast<LPARAM>(old));
    return old;
}

// The link is kept twice, as the child's parent and in the parent's children list, and both must
// change together: coordinates follow the first, sibling order the second. The child goes to the
// end of its new siblings. WS_CHILD and the rectangle are left as they were.
HWND WINAPI SetParent(HWND child, HWND parent) {
    auto w = Find(child);
    if (!w) return Fail(ERROR_INVALID_WINDOW_HANDLE, HWND(nullptr));
    if (parent && !Find(parent)) return Fail(ERROR_INVALID_WINDOW_HANDLE, HWND(nullptr));
    std::lock_guard<std::recursive_mutex> guard(Lock());
    HWND old = w->parent;
    if (auto p = Find(old)) std::erase(p->children, child);
    w->parent = parent;
    if (auto p = Find(parent)) p->children.push_back(child);
    return old ? old : GetDesktopWindow();
}

// Siblings of a WS_CHILD window are its parent's children in list order; for others they are the
// windows without WS_CHILD, in the order of AllWindows. The ends of the list give null without
// setting an error, while an unknown command sets one.
HWND WINAPI GetWindow(HWND hWnd, UINT cmd) {
    auto w = Find(hWnd);
    if (!w) return Fail(ERROR_INVALID_WINDOW_HANDLE, HWND(nullptr));
    std::lock_guard<std::recursive_mutex> guard(Lock());
    if (cmd == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
    if (cmd == GW_OWNER) return w->owner;
    std::vector<HWND> siblings;
    if (auto p = Find(w->parent); p && (w->style & WS_CHILD)) siblings = p->children;
    else
        for (HWND h : AllWindows())
            if (auto x = Find(h); x && !(x->style & WS_CHILD)) siblings.push_back(h);
    auto it = std::find(siblings.begin(), siblings.end(), hWnd);
    if (it == siblings.end()) return nullptr;
    switch (cmd) {
        case GW_HWNDFIRST: return siblings.front();
        case GW_HWNDLAST: return siblings.back();
        case GW_HWNDNEXT: return it + 1 == siblings.end() ? nullptr : *(it + 1);
        case GW_HWNDPREV: return it == siblings.begin() ? nullptr : *(it - 1);
    }
    return Fail(ERROR_INVALID_PARAMETER, HWND(nullptr));
}

// For a control in dialog D owned by window M, GA_PARENT and GA_ROOT give D and GA_ROOTOWNER gives
// M. Flags other than GA_PARENT and GA_ROOTOWNER act like GA_ROOT.
HWND WINAPI GetAncestor(HWND hWnd, UINT flags) {
    auto w = Find(hWnd);
    if (!w) return nullptr;
    std::lock_guard<std::recursive_mutex> guard(Lock());
    if (flags == GA_PARENT) return (w->style & WS_CHILD) ? w->parent : GetDesktopWindow();
    auto root = w;
    while ((root->style & WS_CHILD) && Find(root->parent)) root = Find(root->parent);
    if (flags == GA_ROOTOWNER)
        while (Find(root->owner)) root = Find(root->owner);
    return root->hwnd;
}

// Climbs from hWnd, so a parent any number of levels up counts. A window is not its own child, and
// the climb ends at a window without WS_CHILD, so an owned popup is not a child of its owner.
BOOL WINAPI IsChild(HWND parent, HWND hWnd) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    for (auto w = Find(hWnd); w && (w->style & WS_CHILD); w = Find(w->parent))
        if (w->parent == parent) return TRUE;
    return FALSE;
}

// The whole tree is listed before the first callback, so the callback may create or destroy
// windows: those gone are skipped and new ones are not visited. With children A and B, and A1
// inside A, the order is A, A1, B. The result is TRUE even when the callback stops early.
BOOL WINAPI EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam) {
    if (!proc) return FALSE;
    std::vector<HWND> all;
    std::vector<HWND> todo = ChildrenOf(parent);
    // depth first, in each parent's order
    std::function<void(HWND)> walk = [&](HWND h) {
        all.push_back(h);
        for (HWND c : ChildrenOf(h)) walk(c);
    };
    for (HWND c : todo) walk(c);
    for (HWND h : all)
        if (Find(h) && !proc(h, lParam)) break;
    return TRUE;
}

// Looks at direct children only, and the first one in list order that holds the point wins. A
// point outside the client area gives null; one that hits no child gives the window itself. Left
// and top edges are inside and right and bottom edges outside, so neighbours never share a point.
HWND WINAPI ChildWindowFromPointEx(HWND hwnd, POINT pt, UINT flags) {
    auto w = Find(hwnd);
    if (!w) return nullptr;
    RECT client;
    GetClientRect(hwnd, &client);
    if (pt.x < 0 || pt.y < 0 || pt.x >= client.right || pt.y >= client.bottom) return nullptr;
    for (HWND c : ChildrenOf(hwnd)) {
        auto cw = Find(c);
        if (!cw) continue;
        // A skipped child is passed over as if absent, so a later sibling at the same point can
        // still be found.
        if ((flags & CWP_SKIPINVISIBLE) && !(cw->style & WS_VISIBLE)) continue;
        if ((flags & CWP_SKIPDISABLED) && (cw->style & WS_DISABLED)) continue;
        if ((flags & CWP_SKIPTRANSPARENT) && (cw->exStyle & WS_EX_TRANSPARENT)) continue;
        RECT r = cw->rect;
        if (pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom) return c;
    }
    return hwnd;
}

HWND WINAPI ChildWindowFromPoint(HWND parent, POINT pt) { return ChildWindowFromPointEx(parent, pt, CWP_ALL); }

// The search does not stop at the first hit: the last visible top-level window in the list that
// holds the point wins. HitTest then goes down from that window.
HWND WINAPI WindowFromPoint(POINT pt) {
    HWND found = nullptr;
    for (HWND h : AllWindows()) {
        auto w = Find(h);
        if (!w || (w->style & WS_CHILD) || !(w->style & WS_VISIBLE)) continue;
        RECT r = w->rect;
        if (pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom) {
            // Screen point 130,80 in a window at 100,50 becomes 30,30.
            POINT local{pt.x - r.left, pt.y - r.top};
            found = HitTest(h, local, nullptr);
        }
    }
    return found;
}

BOOL WINAPI ScreenToClient(HWND hWnd, LPPOINT p) {
    if (!Find(hWnd) || !p) return FALSE;
    POINT o = Origin(hWnd);
    p->x -= o.x;
    p->y -= o.y;
    return TRUE;
}

BOOL WINAPI ClientToScreen(HWND hWnd, LPPOINT p) {
    if (!Find(hWnd) || !p) return FALSE;
    POINT o = Origin(hWnd);
    p->x += o.x;
    p->y += o.y;
    return TRUE;
}

// Every point shifts by the difference of the two origins; null stands for the screen. From origin
// 110,70 to origin 100,50 the shift is 10,20, so 5,5 becomes 15,25. The result packs the
// horizontal shift in the low word and the vertical in the high word.
int WINAPI MapWindowPoints(HWND from, HWND to, LPPOINT pts, UINT count) {
    POINT a = from ? Origin(from) : POINT{0, 0}, b = to ? Origin(to) : POINT{0, 0};
    LONG dx = a.x - b.x, dy = a.y - b.y;
    for (UINT i = 0; pts && i < count; ++i) {
        pts[i].x += dx;
        pts[i].y += dy;
    }
    // A shift of 0 is a valid result, so the last error is cleared to let callers tell it from a
    // failure.
    SetLastError(ERROR_SUCCESS);
    return MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy));
}

BOOL WINAPI SetPropW(HWND hWnd, LPCWSTR name, HANDLE data) {
    auto w = Find(hWnd);
    if (!w || !name) return Fail(ERROR_INVALID_PARAMETER, FALSE);
    std::u16string key = PropKey(name);
    std::lock_guard<std::recursive_mutex> guard(Lock());
    // A second call with the same name replaces the value.
    w->props[key] = data;
    return TRUE;
}

HANDLE WINAPI GetPropW(HWND hWnd, LPCWSTR name) { return PropOf(hWnd, name, false); }

HANDLE WINAPI RemovePropW(HWND hWnd, LPCWSTR name) { return PropOf(hWnd, name, true); }

// Only the class procedure and background brush are answered; other indexes give 0 without
// touching the last error.
ULONG_PTR WINAPI GetClassLongPtrW(HWND hWnd, int index) {
    auto w = Find(hWnd);
    if (!w) return Fail(ERROR_INVALID_WINDOW_HANDLE, ULONG_PTR(0));
    if (index == GCLP_WNDPROC) return reinterpret_cast<ULONG_PTR>(w->cls->proc);
    if (index == GCLP_HBRBACKGROUND) return reinterpret_cast<ULONG_PTR>(w->cls->background);
    return 0;
}

BOOL WINAPI SetWindowContextHelpId(HWND hWnd, DWORD id) {
    auto w = Find(hWnd);
    if (!w) return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    w->helpId = id;
    return TRUE;
}

DWORD WINAPI GetWindowContextHelpId(HWND hWnd) {
    auto w = Find(hWnd);
    return w ? w->helpId : 0;
}

// A subclass is known by its procedure and id together. Setting the same pair again changes only
// its reference value and keeps its place; a new pair goes to the end of the list and so runs
// first.
BOOL WINAPI SetWindowSubclass(HWND hWnd, SUBCLASSPROC proc, UINT_PTR id, DWORD_PTR ref) {
    auto w = Find(hWnd);
    if (!w || !proc) return FALSE;
    if (w->thread != GetCurrentThreadId()) return FALSE;  // only the window's own thread may
    std::lock_guard<std::recursive_mutex> guard(Lock());
    for (auto& s : w->subclasses)
        if (s.proc == proc && s.id == id) {
            s.ref = ref;
            return TRUE;
        }
    // The thunk goes in once, with the first subclass. Were it saved as the procedure beneath
    // itself, it would call itself without end.
    if (w->subclasses.empty() && w->proc != SubclassThunk) {
        w->subclassed = w->proc;
        w->proc = SubclassThunk;
    }
    w->subclasses.push_back({proc, id, ref});
    return TRUE;
}

BOOL WINAPI GetWindowSubclass(HWND hWnd, SUBCLASSPROC proc, UINT_PTR id, DWORD_PTR* ref) {
    auto w = Find(hWnd);
    if (!w) return FALSE;
    std::lock_guard<std::recursive_mutex> guard(Lock());
    for (auto& s : w->subclasses)
        if (s.proc == proc && s.id == id) {
            if (ref) *ref = s.ref;
            return TRUE;
        }
    // For a pair that is not set the value is zeroed, but for an unknown window it is left
    // untouched.
    if (ref) *ref = 0;
    return FALSE;
}

BOOL WINAPI RemoveWindowSubclass(HWND hWnd, SUBCLASSPROC proc, UINT_PTR id) {
    auto w = Find(hWnd);
    if (!w) return FALSE;
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto it = std::find_if(w->subclasses.begin(), w->subclasses.end(),
                           [&](const Window::Subclass& s) { return s.proc == proc && s.id == id; });
    if (it == w->subclasses.end()) return FALSE;
    // Matched by procedure and id together, so the same procedure set under another id stays.
    w->subclasses.erase(it);
    // the thunk stays while a call runs through it; it passes straight down once the list is empty
    if (w->subclasses.empty() && w->proc == SubclassThunk) w->proc = w->subclassed;
    return TRUE;
}

// Passes the message one step down from the subclass now running. With A at index 0 and B at 1,
// the thunk runs B; B's call here finds 1, notes 0 and runs A; A's call finds 0 and reaches the
// window's original procedure.
LRESULT WINAPI DefSubclassProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto w = Find(hWnd);
    if (!w) return 0;
    size_t depth = 0;
    bool inChain = false;
    // Searched from the innermost call outwards: a window may be on the stack more than once when
    // a subclass sends its own window a message, and the newest entry is the one calling.
    for (auto it = t_subclassDepth.rbegin(); it != t_subclassDepth.rend(); ++it)
        if (it->first == hWnd) {
            depth = it->second;
            inChain = true;
            break;
        }
    Window::Subclass next{};
    WNDPROC under;
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        under = w->subclassed;
        // The list may have shrunk since the index was noted, so the index is checked again. If it
        // no longer fits, next stays empty and the original procedure gets the message.
        if (inChain && depth > 0 && depth <= w->subclasses.size()) next = w->subclasses[depth - 1];
    }
    if (!next.proc) return CallWindowProcW(under, hWnd, msg, wParam, lParam);
    t_subclassDepth.emplace_back(hWnd, depth - 1);
    LRESULT r = next.proc(hWnd, msg, wParam, lParam, next.id, next.ref);
    t_subclassDepth.pop_back();
    return r;
}

// Fixed numbers, so layouts come out the same on each machine. An index not listed gives 0 and
// sets no error.
int WINAPI GetSystemMetrics(int index) {
    switch (index) {
        case SM_CXSCREEN: return 1920;
        case SM_CYSCREEN: return 1080;
        case SM_CXVSCROLL:
        case SM_CYHSCROLL: return 17;
        case SM_CYCAPTION: return 23;
        case SM_CXBORDER:
        case SM_CYBORDER: return 1;
        case SM_CXDLGFRAME:
        case SM_CYDLGFRAME: return 3;
        case SM_CXEDGE:
        case SM_CYEDGE: return 2;
    }
    return 0;
}

UINT WINAPI GetDoubleClickTime(void) { return 500; }

BOOL WINAPI IsWindowUnicode(HWND hWnd) { return Find(hWnd) != nullptr; }

BOOL WINAPI IsIconic(HWND hWnd) {
    auto w = Find(hWnd);
    return w && (w->style & WS_MINIMIZE);
}

// Low word is the horizontal base, high word the vertical. Dialog units are quarters of the first
// and eighths of the second, so 50 by 14 units make 100 by 28 pixels.
LONG WINAPI GetDialogBaseUnits(void) { return MAKELONG(8, 16); }

}  // extern "C"
