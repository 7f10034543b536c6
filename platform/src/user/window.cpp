// Window classes and windows of this process: creation, destruction, their words, text, state.
#include <algorithm>
#include <cstring>

#include "internal/strings.h"
#include "plat/testing.h"
#include "user/user.h"
#include "wnd/list.h"

namespace plat::user {
namespace {

// Keeps this process's windows and window classes in two containers under one recursive lock, and
// implements the Win32 calls that create, query, change and destroy them. CreateWindowExW looks a
// class up, copies its procedure into a new record, stores that under a fresh handle and only then
// sends the creation messages. DefWindowProcW stores the text and gives the default replies.
// DestroyWindow takes children and owned windows down before the record itself leaves the map.
// Windows without WS_CHILD are mirrored in the plat::wnd list, which is told of their creation,
// title changes and removal.
std::map<HWND, std::shared_ptr<Window>>& Windows() {
    static std::map<HWND, std::shared_ptr<Window>> windows;
    return windows;
}

// A vector, so a lookup is a linear scan in order of registration. Windows hold their class by
// shared_ptr too, so a record outlives its removal from here while something still uses it.
std::vector<std::shared_ptr<WindowClass>>& Classes() {
    static std::vector<std::shared_ptr<WindowClass>> classes;
    return classes;
}

// System classes stay, because RegisterSystemClasses runs its body once per process and would not
// put them back after a reset.
void ResetHook() {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    Windows().clear();
    std::erase_if(Classes(), [](const std::shared_ptr<WindowClass>& c) { return !c->system; });
}
// The comma expression registers the hook during static initialisation and yields true; the
// variable exists only to make that call happen.
[[maybe_unused]] const bool g_registered = (PlatRegisterResetHook(ResetHook), true);

// Turns a class name or atom into the text used for comparison. An atom becomes "#" plus its
// decimal value, so atom 5 gives "#5", and 0x8002, which is 32770, gives "#32770", the name the
// dialog class is stored under. The name must not be null; callers check that first.
std::u16string ClassKey(LPCWSTR name) {
    if (IS_INTRESOURCE(name)) {
        WORD atom = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name));
        if (atom == 0x8002) return u"#32770";
        return u"#" + plat::FromUtf8(std::to_string(atom));
    }
    return name;
}

// Decides whether a window is mirrored in the plat::wnd list. It reads the current style, and
// popups count as top-level like overlapped windows, since only WS_CHILD matters.
bool TopLevel(const Window& w) { return !(w.style & WS_CHILD); }

// Sets the last error and hands back the failure value in one return statement. T comes from the
// argument, hence the typed zeros such as ATOM(0) and HWND(nullptr) at the calls.
template <class T>
T Fail(DWORD error, T value) {
    SetLastError(error);
    return value;
}

}  // namespace

// Recursive because locked code calls other functions here that lock again: UnregisterClassW calls
// FindClass, for instance, and IsWindowVisible calls Find. Release it before calling into
// plat::wnd, whose SetWindowPos holds its own lock while asking for this one; the opposite order
// could deadlock.
std::recursive_mutex& Lock() {
    static std::recursive_mutex lock;
    return lock;
}

// Returns shared ownership, so the record stays valid for the caller even if the window is
// destroyed meanwhile. A null or unknown handle gives nullptr, which lets callers pass an unset
// parent without a check.
std::shared_ptr<Window> Find(HWND h) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto it = Windows().find(h);
    return it == Windows().end() ? nullptr : it->second;
}

// Makes sure the system classes exist before searching, so "Button" resolves on the very first
// call. Names compare without regard to case, and a null name finds nothing.
std::shared_ptr<WindowClass> FindClass(LPCWSTR name) {
    if (!name) return nullptr;
    std::u16string key = ClassKey(name);
    std::lock_guard<std::recursive_mutex> guard(Lock());
    RegisterSystemClasses();
    for (auto& c : Classes())
        if (plat::EqualsNoCase(c->name, key)) return c;
    return nullptr;
}

// Refuses a name that differs from an existing one only by case, which keeps FindClass
// unambiguous. Returns 0 with ERROR_CLASS_ALREADY_EXISTS in that case.
ATOM AddClass(std::shared_ptr<WindowClass> c) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    for (auto& x : Classes())
        if (plat::EqualsNoCase(x->name, c->name)) return Fail(ERROR_CLASS_ALREADY_EXISTS, ATOM(0));
    Classes().push_back(c);
    return static_cast<ATOM>(0xC000 + Classes().size());
}

// Takes no lock of its own; FindClass calls it with Lock() held, which protects both the done flag
// and the class list.
void RegisterSystemClasses() {
    static bool done = false;
    if (done) return;
    done = true;
    // ListBoxProc serves both ListBox and ComboLBox. Only the dialog class asks for extra bytes:
    // DLGWINDOWEXTRA reserves the room in which dialogs keep their own window words.
    struct {
        const char16_t* name;
        WNDPROC proc;
        int extra;
    } system[] = {{u"Static", StaticProc, 0},
                  {u"Button", ButtonProc, 0},
                  {u"msctls_progress32", ProgressProc, 0},
                  {u"#32770", DefDlgProcW, DLGWINDOWEXTRA},
                  {u"Edit", EditProc, 0},
                  {u"ComboBox", ComboProc, 0},
                  {u"ListBox", ListBoxProc, 0},
                  {u"msctls_updown32", UpDownProc, 0},
                  {u"msctls_trackbar32", TrackbarProc, 0},
                  {u"SysListView32", ListViewProc, 0},
                  {u"tooltips_class32", ToolTipProc, 0},
                  {u"SysTabControl32", TabProc, 0},
                  {u"ComboLBox", ListBoxProc, 0}};
    for (auto& s : system) {
        auto c = std::make_shared<WindowClass>();
        c->name = s.name;
        c->proc = s.proc;
        c->wndExtra = s.extra;
        // Protects the class from UnregisterClassW and from ResetHook.
        c->system = true;
        Classes().push_back(c);
    }
}

bool IsLocal(HWND h) { return Find(h) != nullptr; }

// Returns a copy of the handles, so the caller can walk them after the lock is gone while windows
// come and go. Any of them may be dead by the time it is used.
std::vector<HWND> AllWindows() {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    std::vector<HWND> out;
    for (auto& [h, w] : Windows()) out.push_back(h);
    return out;
}

// Copies the list, because DestroyWindow and CreateWindowExW change the original. An unknown
// window yields an empty list, the same as one without children.
std::vector<HWND> ChildrenOf(HWND h) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto w = Find(h);
    return w ? w->children : std::vector<HWND>{};
}

// Tests the class the window was created with; replacing its procedure through GWLP_WNDPROC does
// not change the answer.
bool IsClass(HWND h, const char16_t* name) {
    auto w = Find(h);
    return w && plat::EqualsNoCase(w->cls->name, name);
}

// Finds the deepest visible child under pt, which is given in top's client coordinates. Each round
// looks at the children of the window reached so far, and the loop ends when none contains the
// point. Among overlapping siblings the first one in the children list wins.
HWND HitTest(HWND top, POINT pt, POINT* childClient) {
    HWND at = top;
    for (bool deeper = true; deeper;) {
        deeper = false;
        for (HWND c : ChildrenOf(at)) {
            auto cw = Find(c);
            if (!cw || !(cw->style & WS_VISIBLE)) continue;
            RECT r = cw->rect;
            // static text without SS_NOTIFY and group boxes let the mouse through to their parent
            bool transparent = (IsClass(c, u"Static") && !(cw->style & SS_NOTIFY)) ||
                               (IsClass(c, u"Button") && (cw->style & BS_TYPEMASK) == BS_GROUPBOX);
            // Right and bottom edges are outside, so a child from 10 to 110 takes x = 109 but not
            // 110. On a hit the point is rebased for the next level: (30, 25) in a child at (10,
            // 20) becomes (20, 5).
            if (!transparent && pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom) {
                pt.x -= r.left;
                pt.y -= r.top;
                at = c;
                deeper = true;
                break;
            }
        }
    }
    // Holds the point relative to the window returned; if no child was hit it is still the
    // caller's original point.
    if (childClient) *childClient = pt;
    return at;
}

// Adds a rectangle, or the whole client area when r is null, to the window's pending update and
// wakes its thread's queue. With children set, descendants are invalidated whole, whatever r was.
void Invalidate(HWND h, const RECT* r, bool erase, bool children) {
    auto w = Find(h);
    if (!w) return;
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        RECT all{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
        RECT add = r ? *r : all;
        // The old update rectangle counts only while invalid is set; otherwise it is replaced.
        // While set, the result is the bounding box: {0,0,10,10} plus {5,5,30,8} gives
        // {0,0,30,10}.
        if (!w->invalid) w->update = add;
        else {
            w->update.left = std::min(w->update.left, add.left);
            w->update.top = std::min(w->update.top, add.top);
            w->update.right = std::max(w->update.right, add.right);
            w->update.bottom = std::max(w->update.bottom, add.bottom);
        }
        w->invalid = true;
        w->paintQueued = true;
        // An erase request sticks: a later call with erase false must not cancel a background
        // erase that is still pending.
        w->erase = w->erase || erase;
        QueueOf(w->thread).wake.notify_all();
    }
    // Runs after the guarded block, on the copy ChildrenOf returns, and each child takes the lock
    // for itself.
    if (children)
        for (HWND c : ChildrenOf(h)) Invalidate(c, nullptr, erase, true);
}

// The text is asked for by message, so a window procedure can supply its own instead of the stored
// one. The buffer is emptied first, so it is a valid string even if the procedure writes nothing.
int LocalText(HWND h, LPWSTR out, int max) {
    if (!out || max <= 0) return 0;
    out[0] = 0;
    return static_cast<int>(SendMessageW(h, WM_GETTEXT, static_cast<WPARAM>(max), reinterpret_cast<LPARAM>(out)));
}

int LocalTextLength(HWND h) { return static_cast<int>(SendMessageW(h, WM_GETTEXTLENGTH, 0, 0)); }

// Copies at most max - 1 characters and terminates them: "Button" with max 4 gives "But" and
// returns 3. Returns 0 without touching the buffer if the window is unknown.
int LocalClassName(HWND h, LPWSTR out, int max) {
    auto w = Find(h);
    if (!w || !out || max <= 0) return 0;
    int n = std::min<int>(static_cast<int>(w->cls->name.size()), max - 1);
    std::memcpy(out, w->cls->name.data(), n * sizeof(WCHAR));
    out[n] = 0;
    return n;
}

DWORD LocalThread(HWND h) {
    auto w = Find(h);
    return w ? w->thread : 0;
}

}  // namespace plat::user

using namespace plat::user;

extern "C" {

// Checks the size field, name and procedure, then copies the class data, so the caller's structure
// and name string need not outlive the call. Negative extra sizes are raised to 0, because
// wndExtra later becomes a vector size.
ATOM WINAPI RegisterClassExW(const WNDCLASSEXW* wc) {
    if (!wc || wc->cbSize != sizeof(WNDCLASSEXW) || !wc->lpszClassName || !wc->lpfnWndProc)
        return Fail(ERROR_INVALID_PARAMETER, ATOM(0));
    auto c = std::make_shared<WindowClass>();
    c->name = ClassKey(wc->lpszClassName);
    c->proc = wc->lpfnWndProc;
    c->clsExtra = std::max(0, wc->cbClsExtra);
    c->wndExtra = std::max(0, wc->cbWndExtra);
    c->instance = wc->hInstance;
    c->style = wc->style;
    c->background = wc->hbrBackground;
    return AddClass(c);
}

// Widens the older structure and goes through RegisterClassExW, so both share one set of checks.
// The size is filled in here, and the small icon the older form lacks is null.
ATOM WINAPI RegisterClassW(const WNDCLASSW* wc) {
    if (!wc) return Fail(ERROR_INVALID_PARAMETER, ATOM(0));
    WNDCLASSEXW ex{sizeof ex, wc->style, wc->lpfnWndProc, wc->cbClsExtra, wc->cbWndExtra, wc->hInstance, wc->hIcon,
                   wc->hCursor, wc->hbrBackground, wc->lpszMenuName, wc->lpszClassName, nullptr};
    return RegisterClassExW(&ex);
}

// One lock spans the lookup, the scan and the erase, so no window can be added to the map in
// between. System classes are reported as not existing, and a class with a live window is kept.
BOOL WINAPI UnregisterClassW(LPCWSTR name, HINSTANCE) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto c = FindClass(name);
    if (!c || c->system) return Fail(ERROR_CLASS_DOES_NOT_EXIST, FALSE);
    for (auto& [h, w] : Windows())
        if (w->cls == c) return Fail(ERROR_CLASS_HAS_WINDOWS, FALSE);
    std::erase(Classes(), c);
    return TRUE;
}

BOOL WINAPI GetClassInfoExW(HINSTANCE, LPCWSTR name, LPWNDCLASSEXW wc) {
    auto c = FindClass(name);
    if (!c) return Fail(ERROR_CLASS_DOES_NOT_EXIST, FALSE);
    if (!wc) return Fail(ERROR_INVALID_PARAMETER, FALSE);
    // Zeroing first leaves the menu name, icons and cursor null, since the class record is not
    // read for them.
    std::memset(wc, 0, sizeof *wc);
    wc->cbSize = sizeof *wc;
    wc->style = c->style;
    wc->lpfnWndProc = c->proc;
    wc->cbClsExtra = c->clsExtra;
    wc->cbWndExtra = c->wndExtra;
    wc->hInstance = c->instance;
    wc->hbrBackground = c->background;
    // This is the caller's own pointer or atom, not the stored name, so it is valid only as long
    // as the caller's string.
    wc->lpszClassName = name;
    return TRUE;
}

// Creates the record, publishes it, then lets the window procedure accept or veto it through
// WM_NCCREATE and WM_CREATE. A child needs a parent from this process. The new window belongs to
// the calling thread, the only one DestroyWindow will accept for it.
HWND WINAPI CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int cx,
                            int cy, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    auto cls = FindClass(className);
    if (!cls) return Fail(ERROR_CANNOT_FIND_WND_CLASS, HWND(nullptr));
    auto parentWnd = parent ? Find(parent) : nullptr;
    if ((style & WS_CHILD) && !parentWnd) return Fail(ERROR_INVALID_WINDOW_HANDLE, HWND(nullptr));
    auto w = std::make_shared<Window>();
    w->hwnd = plat::wnd::NewWindowHandle();
    w->cls = cls;
    w->proc = cls->proc;
    w->style = style;
    w->exStyle = exStyle;
    w->instance = instance;
    w->text = windowName && !IS_INTRESOURCE(windowName) ? windowName : u"";
    // CW_USEDEFAULT in x or cx decides for its partner as well, so y or cy is ignored then. With x
    // = CW_USEDEFAULT and a size of 300 by 200 the rectangle is {0, 0, 300, 200}.
    if (x == CW_USEDEFAULT) x = y = 0;
    if (cx == CW_USEDEFAULT) cx = cy = 0;
    w->rect = {x, y, x + cx, y + cy};
    w->thread = GetCurrentThreadId();
    w->commonControls6 = CommonControls6Active();
    w->extra.assign(static_cast<size_t>(cls->wndExtra), 0);
    // For a child the menu argument carries the control id, and rect is relative to the parent.
    // For other windows the parent argument is only an owner, which matters for destruction,
    // WM_HELP and GetParent but not for coordinates.
    if (style & WS_CHILD) {
        w->parent = parent;
        w->id = reinterpret_cast<LONG_PTR>(menu);
    } else {
        w->owner = parent;
    }
    {
        // The record must be in the map before the first message, because the handlers reach it by
        // handle; DefWindowProcW would return 0 for WM_NCCREATE otherwise and creation would fail.
        std::lock_guard<std::recursive_mutex> guard(Lock());
        Windows()[w->hwnd] = w;
        if (parentWnd && (style & WS_CHILD)) parentWnd->children.push_back(w->hwnd);
    }
    if (TopLevel(*w)) plat::wnd::AddTopLevel(w->hwnd, cls->name, w->text, GetCurrentProcessId(), w->thread);
    CREATESTRUCTW cs{param, instance, menu, parent, cy, cx, y, x, static_cast<LONG>(style), windowName, className, exStyle};
    // WM_NCCREATE refuses with 0, WM_CREATE with -1. Either way DestroyWindow clears up, so the
    // procedure also sees WM_DESTROY and WM_NCDESTROY for a window that failed to be created.
    if (!SendMessageW(w->hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) ||
        SendMessageW(w->hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(w->hwnd);
        return Fail(ERROR_CAN_NOT_COMPLETE, HWND(nullptr));
    }
    // WS_VISIBLE is already in the style, so ShowWindow would see no change and do nothing; the
    // message and the first invalidation are therefore issued directly.
    if (style & WS_VISIBLE) {
        SendMessageW(w->hwnd, WM_SHOWWINDOW, TRUE, 0);
        Invalidate(w->hwnd, nullptr, true, false);
    }
    return w->hwnd;
}

// Only the creating thread may destroy a window. The order is: hide, WM_DESTROY, children, owned
// windows, WM_NCDESTROY, then removal from the map. The local shared_ptr keeps the record usable
// after the erase, when the bitmap, list entry and font are released.
BOOL WINAPI DestroyWindow(HWND hWnd) {
    auto w = Find(hWnd);
    if (!w) return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    if (w->thread != GetCurrentThreadId()) return Fail(ERROR_ACCESS_DENIED, FALSE);
    // A handler may call DestroyWindow again on the same window; the flag makes that a successful
    // no-op instead of a second round of messages.
    if (w->destroying) return TRUE;
    w->destroying = true;
    // Hiding first lets ShowWindow drop the focus if it is on this window or inside it.
    if (w->style & WS_VISIBLE) ShowWindow(hWnd, SW_HIDE);
    SendMessageW(hWnd, WM_DESTROY, 0, 0);
    std::vector<HWND> children;
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        // A copy, because each child removes itself from this vector while it is being destroyed.
        children = w->children;
    }
    for (HWND c : children) DestroyWindow(c);
    // Windows this one owns go with it.
    std::vector<HWND> owned;
    {
        // Handles are collected under the lock and destroyed afterwards, since each destruction
        // erases from the map being walked here.
        std::lock_guard<std::recursive_mutex> guard(Lock());
        for (auto& [h, x] : Windows())
            if (x->owner == hWnd) owned.push_back(h);
    }
    for (HWND o : owned) DestroyWindow(o);
    // Sent while the handle still resolves, so the procedure can reach its window data one last
    // time.
    SendMessageW(hWnd, WM_NCDESTROY, 0, 0);
    {
        // Nothing may refer to the handle once it is gone: focus, capture, active window, the
        // parent's child list, timers and posted messages are cleared in the same locked step as
        // the map entry.
        std::lock_guard<std::recursive_mutex> guard(Lock());
        auto& mine = QueueOf(w->thread);
        if (mine.focus == hWnd) mine.focus = nullptr;
        if (mine.capture == hWnd) mine.capture = nullptr;
        if (mine.active == hWnd) mine.active = nullptr;
        if (auto p = Find(w->parent)) std::erase(p->children, hWnd);
        auto& q = QueueOf(w->thread);
        std::erase_if(q.timers, [&](const Timer& t) { return t.hwnd == hWnd; });
        std::erase_if(q.posted, [&](const MSG& m) { return m.hwnd == hWnd; });
        Windows().erase(hWnd);
    }
    if (w->backing) DeleteObject(w->backing);
    if (TopLevel(*w)) plat::wnd::RemoveTopLevel(hWnd);
    if (w->dialogFont) DeleteObject(w->dialogFont);
    return TRUE;
}

// Gives the default answer for messages a window procedure passes on. Unlisted messages return 0,
// which for WM_CREATE means success, as only -1 stops creation.
LRESULT WINAPI DefWindowProcW(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto w = Find(hWnd);
    if (!w) return 0;
    switch (msg) {
        // Creation stops on a zero reply, so a procedure that forwards everything here still gets
        // its window.
        case WM_NCCREATE: return TRUE;
        case WM_SETTEXT: {
            auto* text = reinterpret_cast<LPCWSTR>(lParam);
            {
                std::lock_guard<std::recursive_mutex> guard(Lock());
                w->text = text ? text : u"";
            }
            // The list keeps its own copy of the title, which FindWindowW searches. The call is
            // made after the guarded block because it takes the list's lock.
            if (TopLevel(*w)) plat::wnd::SetTopLevelTitle(hWnd, w->text);
            return TRUE;
        }
        case WM_GETTEXT: {
            auto* out = reinterpret_cast<LPWSTR>(lParam);
            int max = static_cast<int>(wParam);
            if (!out || max <= 0) return 0;
            std::lock_guard<std::recursive_mutex> guard(Lock());
            // One place is kept for the terminator: a five-letter text with wParam 4 copies three
            // characters and returns 3.
            int n = std::min<int>(static_cast<int>(w->text.size()), max - 1);
            std::memcpy(out, w->text.data(), n * sizeof(WCHAR));
            out[n] = 0;
            return n;
        }
        case WM_GETTEXTLENGTH: {
            std::lock_guard<std::recursive_mutex> guard(Lock());
            return static_cast<LRESULT>(w->text.size());
        }
        case WM_CLOSE: DestroyWindow(hWnd); return 0;
        case WM_SETREDRAW: {
            std::lock_guard<std::recursive_mutex> guard(Lock());
            w->noRedraw = !wParam;
            return 0;
        }
        case WM_PAINT: {
            PAINTSTRUCT ps;
            BeginPaint(hWnd, &ps);
            EndPaint(hWnd, &ps);
            return 0;
        }
        case WM_ERASEBKGND: {
            HBRUSH b = w->cls->background;
            // Without a class brush nothing is painted, and the 0 reply says the background was
            // not erased.
            if (!b) return 0;
            RECT r;
            GetClientRect(hWnd, &r);
            FillRect(reinterpret_cast<HDC>(wParam), &r, b);
            return 1;
        }
        // The font handle is only remembered as a window property, which WM_GETFONT reads back;
        // ownership stays with the sender.
        case WM_SETFONT: SetPropW(hWnd, u"#font", reinterpret_cast<HANDLE>(wParam)); return 0;
        case WM_GETFONT: return reinterpret_cast<LRESULT>(GetPropW(hWnd, u"#font"));
        case WM_RBUTTONUP: {
            // The casts to short keep the sign, so a low word of 0xFFF6 is -10 and not 65526.
            // Coordinates can be negative while the mouse is captured.
            POINT pt{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
            ClientToScreen(hWnd, &pt);
            SendMessageW(hWnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hWnd), MAKELPARAM(pt.x, pt.y));
            return 0;
        }
        case WM_CONTEXTMENU:
            // Sent on with wParam unchanged, so an ancestor still sees which window was clicked.
            // The climb ends at the first window without WS_CHILD.
            if ((w->style & WS_CHILD) && w->parent) return SendMessageW(w->parent, msg, wParam, lParam);
            return 0;
        case WM_HELP: {
            // Unlike WM_CONTEXTMENU, help also passes from a top-level window to its owner, so a
            // dialog's owner can answer F1.
            HWND up = (w->style & WS_CHILD) ? w->parent : w->owner;
            if (up) return SendMessageW(up, msg, wParam, lParam);
            return 0;
        }
        case WM_KEYDOWN:
            if (wParam == VK_F1) {
                HELPINFO hi{sizeof hi, HELPINFO_WINDOW, static_cast<int>(w->id), hWnd, w->helpId, {}};
                GetCursorPos(&hi.MousePos);
                SendMessageW(hWnd, WM_HELP, 0, reinterpret_cast<LPARAM>(&hi));
            }
            return 0;
        case WM_KEYUP:
            if (wParam == VK_APPS)
                SendMessageW(hWnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hWnd), static_cast<LPARAM>(-1));
            return 0;
        case WM_SYSCOMMAND:
            // The low four bits of wParam are reserved by Windows and must be masked off: 0xF062
            // still counts as close. WM_CLOSE is sent, not DestroyWindow called, so the procedure
            // can refuse.
            if ((wParam & 0xFFF0) == 0xF060) SendMessageW(hWnd, WM_CLOSE, 0, 0);  // SC_CLOSE
            return 0;
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX: {
            // the system's colours: a window's white for edits and lists, the face for the rest
            int back = (msg == WM_CTLCOLOREDIT || msg == WM_CTLCOLORLISTBOX) ? COLOR_WINDOW : COLOR_BTNFACE;
            auto dc = reinterpret_cast<HDC>(wParam);
            SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
            SetBkColor(dc, GetSysColor(back));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(back));
        }
    }
    return 0;
}

// Used with the old procedure that SetWindowLongPtrW returned for GWLP_WNDPROC, to pass messages
// on from a replacement. A null procedure gives 0.
LRESULT WINAPI CallWindowProcW(WNDPROC proc, HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return proc ? proc(hWnd, msg, wParam, lParam) : 0;
}

// Negative indexes name fixed fields; others are byte offsets into the extra bytes the class asked
// for. A stored value can itself be 0, so the result alone does not show a failure.
LONG_PTR WINAPI GetWindowLongPtrW(HWND hWnd, int index) {
    auto w = Find(hWnd);
    if (!w) return Fail(ERROR_INVALID_WINDOW_HANDLE, LONG_PTR(0));
    std::lock_guard<std::recursive_mutex> guard(Lock());
    switch (index) {
        case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
        case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
        case GWLP_HWNDPARENT: return reinterpret_cast<LONG_PTR>(w->parent ? w->parent : w->owner);
        case GWLP_ID: return w->id;
        case GWL_STYLE: return static_cast<LONG>(w->style);
        case GWL_EXSTYLE: return static_cast<LONG>(w->exStyle);
        case GWLP_USERDATA: return w->userData;
    }
    // The whole LONG_PTR must fit. With 16 extra bytes and 8-byte values, offset 8 is the last
    // valid one. Testing for a negative index first matters, because the cast would turn it into a
    // huge number.
    if (index < 0 || static_cast<size_t>(index) + sizeof(LONG_PTR) > w->extra.size())
        return Fail(ERROR_INVALID_INDEX, LONG_PTR(0));
    LONG_PTR v;
    // memcpy, since an offset need not be aligned for LONG_PTR.
    std::memcpy(&v, w->extra.data() + index, sizeof v);
    return v;
}

// Stores the value and returns the previous one. It sends no messages and requests no repaint, so
// after a style change here the caller must invalidate the window itself.
LONG_PTR WINAPI SetWindowLongPtrW(HWND hWnd, int index, LONG_PTR value) {
    auto w = Find(hWnd);
    if (!w) return Fail(ERROR_INVALID_WINDOW_HANDLE, LONG_PTR(0));
    std::lock_guard<std::recursive_mutex> guard(Lock());
    LONG_PTR old;
    switch (index) {
        case GWLP_WNDPROC:
            old = reinterpret_cast<LONG_PTR>(w->proc);
            w->proc = reinterpret_cast<WNDPROC>(value);
            return old;
        case GWLP_HINSTANCE:
            old = reinterpret_cast<LONG_PTR>(w->instance);
            w->instance = reinterpret_cast<HINSTANCE>(value);
            return old;
        case GWLP_HWNDPARENT:
            old = reinterpret_cast<LONG_PTR>(w->owner);
            if (!(w->style & WS_CHILD)) w->owner = reinterpret_cast<HWND>(value);
            return old;
        case GWLP_ID: old = w->id; w->id = value; return old;
        case GWL_STYLE: old = static_cast<LONG>(w->style); w->style = static_cast<DWORD>(value); return old;
        case GWL_EXSTYLE: old = static_cast<LONG>(w->exStyle); w->exStyle = static_cast<DWORD>(value); return old;
        case GWLP_USERDATA: old = w->userData; w->userData = value; return old;
    }
    if (index < 0 || static_cast<size_t>(index) + sizeof(LONG_PTR) > w->extra.size())
        return Fail(ERROR_INVALID_INDEX, LONG_PTR(0));
    std::memcpy(&old, w->extra.data() + index, sizeof old);
    std::memcpy(w->extra.data() + index, &value, sizeof value);
    return old;
}

LONG WINAPI GetWindowLongW(HWND hWnd, int index) { return static_cast<LONG>(GetWindowLongPtrW(hWnd, index)); }
LONG WINAPI SetWindowLongW(HWND hWnd, int index, LONG value) {
    return static_cast<LONG>(SetWindowLongPtrW(hWnd, index, value));
}

// Gives a child's parent or another window's owner, and null with no error set if there is
// neither.
HWND WINAPI GetParent(HWND hWnd) {
    auto w = Find(hWnd);
    if (!w) {
        // A window seeded into the list by a test has no window of its own here.
        bool known = false;
        HWND parent = plat::wnd::SeededParent(hWnd, &known);
        if (!known) return Fail(ERROR_INVALID_WINDOW_HANDLE, HWND(nullptr));
        return parent;
    }
    return w->parent ? w->parent : w->owner;
}

// Goes through WM_SETTEXT so the window procedure can react to the new text; DefWindowProcW is
// what stores it and updates the list's title.
BOOL WINAPI SetWindowTextW(HWND hWnd, LPCWSTR text) {
    if (!Find(hWnd)) return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    return static_cast<BOOL>(SendMessageW(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)));
}

// Returns whether the window was visible before, not whether the call worked. Only SW_HIDE is told
// apart from other commands, and nothing is sent if the visibility stays the same.
BOOL WINAPI ShowWindow(HWND hWnd, int cmd) {
    auto w = Find(hWnd);
    if (!w) return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    bool was = (w->style & WS_VISIBLE) != 0;
    bool show = cmd != SW_HIDE;
    if (show != was) {
        {
            // The style changes before WM_SHOWWINDOW goes out, so a handler that asks already sees
            // the new state.
            std::lock_guard<std::recursive_mutex> guard(Lock());
            if (show) w->style |= WS_VISIBLE;
            else w->style &= ~static_cast<DWORD>(WS_VISIBLE);
        }
        SendMessageW(hWnd, WM_SHOWWINDOW, show, 0);
        // Showing repaints the whole subtree, as children become visible with it. Hiding gives up
        // the focus if this window or a descendant has it, so keys do not go to something unseen.
        if (show) Invalidate(hWnd, nullptr, true, true);
        else if (GetFocus() && (GetFocus() == hWnd || IsChild(hWnd, GetFocus()))) SetFocus(nullptr);
    }
    return was;
}

// Climbs the parent chain and fails at the first hidden window, so a child with WS_VISIBLE inside
// a hidden parent is not visible. The final lookup tells a finished climb from a handle that was
// unknown at the start.
BOOL WINAPI IsWindowVisible(HWND hWnd) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    for (auto w = Find(hWnd); w; w = Find(w->parent))
        if (!(w->style & WS_VISIBLE)) return FALSE;
    return Find(hWnd) != nullptr;
}

BOOL WINAPI EnableWindow(HWND hWnd, BOOL enable) {
    auto w = Find(hWnd);
    if (!w) return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    bool wasDisabled = (w->style & WS_DISABLED) != 0;
    // True only for a real change: disabled and asked to enable, or enabled and asked to disable.
    // Otherwise no message is sent. The return value is the earlier disabled state.
    if (wasDisabled == !!enable) {
        {
            std::lock_guard<std::recursive_mutex> guard(Lock());
            if (enable) w->style &= ~static_cast<DWORD>(WS_DISABLED);
            else w->style |= WS_DISABLED;
        }
        // A disabled window must not keep input, so focus and capture are released before
        // WM_ENABLE is sent.
        if (!enable && GetFocus() == hWnd) SetFocus(nullptr);
        if (!enable && GetCapture() == hWnd) ReleaseCapture();
        SendMessageW(hWnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
        Invalidate(hWnd, nullptr, true, false);
    }
    return wasDisabled;
}

BOOL WINAPI IsWindowEnabled(HWND hWnd) {
    auto w = Find(hWnd);
    return w && !(w->style & WS_DISABLED);
}

BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT rect) {
    auto w = Find(hWnd);
    if (!w) return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    if (!rect) return Fail(ERROR_INVALID_PARAMETER, FALSE);
    std::lock_guard<std::recursive_mutex> guard(Lock());
    RECT r = w->rect;
    // Child rectangles are relative to their parent, so each ancestor's origin is added. A child
    // at {10,20,60,40} in a window at (100,200) gives {110,220,160,240}. Owners are not followed,
    // because owned windows are already in screen coordinates.
    for (auto p = Find(w->parent); p; p = Find(p->parent)) {  // screen coordinates
        r.left += p->rect.left;
        r.right += p->rect.left;
        r.top += p->rect.top;
        r.bottom += p->rect.top;
    }
    *rect = r;
    return TRUE;
}

BOOL WINAPI GetClientRect(HWND hWnd, LPRECT rect) {
    auto w = Find(hWnd);
    if (!w) return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    if (!rect) return Fail(ERROR_INVALID_PARAMETER, FALSE);
    std::lock_guard<std::recursive_mutex> guard(Lock());
    *rect = {0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    return TRUE;
}

BOOL WINAPI MoveWindow(HWND hWnd, int x, int y, int cx, int cy, BOOL bRepaint) {
    if (!Find(hWnd)) return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    // Position and size are both applied, while z-order and activation are left alone; a false
    // bRepaint becomes SWP_NOREDRAW.
    LocalSetWindowPos(hWnd, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE | (bRepaint ? 0 : SWP_NOREDRAW));
    return TRUE;
}

}  // extern "C"
