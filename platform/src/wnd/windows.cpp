// The list of top-level windows, the foreground window and its lock, and message boxes.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "internal/strings.h"
#include "user/user.h"
#include "wnd/list.h"
#include "plat/test_ext.h"
#include "plat/testing.h"

namespace {

// Holds the z-ordered list of top-level windows, both this process's own and those seeded by
// tests, and answers the Win32 calls that enumerate, find and activate them. One lock guards the
// list and the foreground, thread attachment and message box state beside it. Calls that take a
// handle, such as GetWindowTextW, ask plat::user first and fall back to the record here, so seeded
// windows answer the same API. Callbacks and window procedures are reached without holding the
// lock, from copies where needed. The reset hook returns all of this to its starting values.
struct Window {
    HWND hwnd;
    std::u16string cls, title;
    DWORD pid, tid;
    bool topmost = false;
    RECT rect{};
    HWND parent = nullptr;
};

const DWORD kDefaultLockTimeout = 200000;  // Windows' default foreground lock time-out (ms)

// Guards the variables below. Find and KnownThread do not take it themselves and rely on the
// caller holding it.
std::recursive_mutex g_lock;
std::vector<Window> g_windows;  // in z-order, top first
// One counter serves real and seeded windows, so their handles do not collide. It starts above
// kDesktop, so the desktop's value is not handed out.
UINT_PTR g_next = 0x10020;
HWND g_foreground = nullptr;
DWORD g_lockTimeout = kDefaultLockTimeout;
// The pairs are directed, though SetForegroundWindow accepts either direction.
std::set<std::pair<DWORD, DWORD>> g_attached;  // (attaching thread, attached-to thread)
PlatMessageBoxResponder g_responder = nullptr;
void* g_responderContext = nullptr;
// May name a window that is not in the list; GetActiveWindow checks before answering.
HWND g_active = nullptr;
HWND const kDesktop = reinterpret_cast<HWND>(static_cast<UINT_PTR>(0x10010));

// Handle values start over here, so a handle kept from before a reset may later name a different
// window.
void ResetHook() {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    g_windows.clear();
    g_next = 0x10020;
    g_foreground = nullptr;
    g_active = nullptr;
    g_lockTimeout = kDefaultLockTimeout;
    g_attached.clear();
    g_responder = nullptr;
    g_responderContext = nullptr;
}
[[maybe_unused]] const bool g_registered = (PlatRegisterResetHook(ResetHook), true);

// The pointer goes straight into g_windows and is dead after the next insert or erase, so use it
// only under g_lock and before changing the list.
Window* Find(HWND h) {
    for (auto& w : g_windows)
        if (w.hwnd == h) return &w;
    return nullptr;
}

// The calling thread counts even without a window; any other thread is known only through a window
// in the list.
bool KnownThread(DWORD tid) {
    if (tid == GetCurrentThreadId()) return true;
    for (auto& w : g_windows)
        if (w.tid == tid) return true;
    return false;
}

// Truncates to fit the terminator: "Notepad" with max 5 gives "Note" and returns 4. A null buffer
// or a size of 0 or less copies nothing.
int CopyText(const std::u16string& s, LPWSTR out, int max) {
    if (!out || max <= 0) return 0;
    int n = std::min<int>(static_cast<int>(s.size()), max - 1);
    std::memcpy(out, s.data(), n * sizeof(WCHAR));
    out[n] = 0;
    return n;
}

// Windows matches window classes and titles without regard to case.
bool Matches(LPCWSTR want, const std::u16string& have) {
    // Null means any, which is how FindWindowW leaves out the class or the title.
    if (!want) return true;
    if (reinterpret_cast<UINT_PTR>(want) <= 0xffff) return false;  // class atoms are not kept
    return plat::EqualsNoCase(want, have);
}

}  // namespace

namespace plat::wnd {

// Steps by 4, giving 0x10020, 0x10024 and so on. Child windows draw from it as well, although they
// do not enter the list.
HWND NewWindowHandle() {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    HWND h = reinterpret_cast<HWND>(g_next);
    g_next += 4;
    return h;
}

// The rectangle starts out empty and topmost false, as neither is passed in; SetWindowPos fills
// them later.
void AddTopLevel(HWND hwnd, const std::u16string& cls, const std::u16string& title, DWORD pid, DWORD tid) {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    g_windows.insert(g_windows.begin(), Window{hwnd, cls, title, pid, tid});  // a new window comes on top
}

void SetTopLevelTitle(HWND hwnd, const std::u16string& title) {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    if (Window* w = Find(hwnd)) w->title = title;
}

// Shares the test helper's removal, so the foreground window is cleared along with the entry.
void RemoveTopLevel(HWND hwnd) { PlatTestRemoveWindow(hwnd); }

HWND SeededParent(HWND hWnd, bool* known) {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    Window* w = Find(hWnd);
    *known = w != nullptr;
    if (!w) return nullptr;
    // A parent that has left the list is reported as null, while *known stays true, so the caller
    // can tell "no parent" from "no such window".
    return w->parent && Find(w->parent) ? w->parent : nullptr;
}

}  // namespace plat::wnd

extern "C" {

// Seeded windows go to the bottom, so the first one seeded lies above the later ones; AddTopLevel
// puts its windows on top instead.
HWND PlatTestAddWindow(LPCWSTR className, LPCWSTR title, DWORD processId, DWORD threadId) {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    Window w{reinterpret_cast<HWND>(g_next), className ? className : u"", title ? title : u"", processId, threadId};
    g_next += 4;
    g_windows.push_back(w);
    return w.hwnd;
}

void PlatTestRemoveWindow(HWND hWnd) {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    std::erase_if(g_windows, [&](const Window& w) { return w.hwnd == hWnd; });
    // A stale foreground handle must not remain. g_active needs no such step, since
    // GetActiveWindow looks it up in the list first.
    if (g_foreground == hWnd) g_foreground = nullptr;
}

void PlatTestSetMessageBoxResponder(PlatMessageBoxResponder responder, void* context) {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    g_responder = responder;
    g_responderContext = context;
}

BOOL PlatTestIsTopmost(HWND hWnd) {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    Window* w = Find(hWnd);
    return w && w->topmost;
}

void PlatTestSetActiveWindow(HWND hWnd) {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    g_active = hWnd;
}

// Swaps the active window and returns the raw old value, without checking that either is still in
// the list.
static HWND SetActiveWindowOfList(HWND hWnd) {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    HWND old = g_active;
    g_active = hWnd;
    return old;
}

void PlatTestSetWindowParent(HWND child, HWND parent) {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    if (Window* w = Find(child)) w->parent = parent;
}

HWND WINAPI GetActiveWindow(void) {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    return g_active && Find(g_active) ? g_active : nullptr;
}


BOOL WINAPI EnumWindows(WNDENUMPROC lpEnumFunc, LPARAM lParam) {
    if (!lpEnumFunc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The handles are copied so that the callback runs without the lock and may create or destroy
    // windows. IsWindow then skips those an earlier callback destroyed. A callback returning FALSE
    // ends the walk and becomes the result.
    std::vector<HWND> list;
    {
        std::lock_guard<std::recursive_mutex> guard(g_lock);
        for (auto& w : g_windows) list.push_back(w.hwnd);
    }
    for (HWND h : list)
        if (IsWindow(h) && !lpEnumFunc(h, lParam)) return FALSE;
    return TRUE;
}

BOOL WINAPI EnumThreadWindows(DWORD dwThreadId, WNDENUMPROC lpfn, LPARAM lParam) {
    if (!lpfn) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<HWND> list;
    {
        std::lock_guard<std::recursive_mutex> guard(g_lock);
        for (auto& w : g_windows)
            if (w.tid == dwThreadId) list.push_back(w.hwnd);
    }
    if (list.empty()) return FALSE;  // Windows: no window of the thread is a failure
    for (HWND h : list)
        if (IsWindow(h) && !lpfn(h, lParam)) return FALSE;
    return TRUE;
}

// Searches from the top of the z-order, so of several matches the uppermost is returned. Child
// windows are not in the list and are not found.
HWND WINAPI FindWindowW(LPCWSTR lpClassName, LPCWSTR lpWindowName) {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    for (auto& w : g_windows)
        if (Matches(lpClassName, w.cls) && Matches(lpWindowName, w.title)) return w.hwnd;
    // Clears the last error, so that finding nothing can be told from a real failure.
    SetLastError(ERROR_SUCCESS);
    return nullptr;
}

// This process's windows are answered by plat::user, which also knows child windows; the record
// here serves the seeded ones.
int WINAPI GetClassNameW(HWND hWnd, LPWSTR lpClassName, int nMaxCount) {
    if (plat::user::IsLocal(hWnd)) return plat::user::LocalClassName(hWnd, lpClassName, nMaxCount);
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    Window* w = Find(hWnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return CopyText(w->cls, lpClassName, nMaxCount);
}

int WINAPI GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount) {
    // Done before taking g_lock, because this sends WM_GETTEXT and the window procedure may call
    // back into these functions.
    if (plat::user::IsLocal(hWnd)) return plat::user::LocalText(hWnd, lpString, nMaxCount);
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    Window* w = Find(hWnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        // Leaves an empty string, so a caller that ignores the 0 result does not read an unset
        // buffer.
        if (lpString && nMaxCount > 0) lpString[0] = 0;
        return 0;
    }
    return CopyText(w->title, lpString, nMaxCount);
}

int WINAPI GetWindowTextLengthW(HWND hWnd) {
    if (plat::user::IsLocal(hWnd)) return plat::user::LocalTextLength(hWnd);
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    Window* w = Find(hWnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return static_cast<int>(w->title.size());
}

// Returns the thread and, if asked, the process. For an unknown window the process variable is
// left as it was.
DWORD WINAPI GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId) {
    if (plat::user::IsLocal(hWnd)) {
        if (lpdwProcessId) *lpdwProcessId = GetCurrentProcessId();
        return plat::user::LocalThread(hWnd);
    }
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    Window* w = Find(hWnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (lpdwProcessId) *lpdwProcessId = w->pid;
    return w->tid;
}

BOOL WINAPI IsWindow(HWND hWnd) {
    if (plat::user::IsLocal(hWnd)) return TRUE;
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    // The desktop has no record in the list, so its handle is accepted explicitly.
    return hWnd == kDesktop || Find(hWnd) != nullptr;
}

HWND WINAPI GetDesktopWindow(void) { return kDesktop; }

HWND WINAPI GetForegroundWindow(void) {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    return g_foreground;
}

// Applies the foreground lock. The change is allowed if the time-out is 0, there is no live
// foreground window, or that window belongs to the caller's thread or process or to a thread
// attached to the caller's. With the default of 200000 and another process's window in front, an
// unattached caller is refused.
BOOL WINAPI SetForegroundWindow(HWND hWnd) {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    Window* w = Find(hWnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    DWORD me = GetCurrentThreadId();
    bool allowed = g_lockTimeout == 0 || !g_foreground;
    if (Window* fg = Find(g_foreground)) {
        allowed = allowed || fg->tid == me || fg->pid == GetCurrentProcessId() || g_attached.count({me, fg->tid}) ||
                  g_attached.count({fg->tid, me});
    } else {
        // The foreground handle is null or no longer in the list, so there is nobody to protect.
        allowed = true;
    }
    if (!allowed) return FALSE;  // Windows flashes the window's button instead
    g_foreground = hWnd;
    // The window comes to the top of the z-order.
    Window moved = *w;
    // w points into the vector being changed, which is why the record was copied to moved first;
    // after the erase w must not be used.
    std::erase_if(g_windows, [&](const Window& x) { return x.hwnd == hWnd; });
    g_windows.insert(g_windows.begin(), moved);
    return TRUE;
}

// Attaching a pair twice keeps one entry, so a single detach undoes it. Detaching needs the same
// order: after attaching 7 to 9, detaching 9 from 7 fails.
BOOL WINAPI AttachThreadInput(DWORD idAttach, DWORD idAttachTo, BOOL fAttach) {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    if (idAttach == idAttachTo || !KnownThread(idAttach) || !KnownThread(idAttachTo)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto key = std::make_pair(idAttach, idAttachTo);
    if (fAttach) {
        g_attached.insert(key);
        return TRUE;
    }
    if (!g_attached.erase(key)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags) {
    // Moves the real window before g_lock is taken, so its handlers can run freely; the code below
    // then updates the list's copy of a top-level window.
    if (plat::user::IsLocal(hWnd)) plat::user::LocalSetWindowPos(hWnd, X, Y, cx, cy, uFlags);
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    if (plat::user::IsLocal(hWnd) && !Find(hWnd)) return TRUE;  // a child window
    Window* w = Find(hWnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (!(uFlags & SWP_NOMOVE)) {
        // Right and bottom shift by the distance moved and must be computed before left and top
        // are overwritten. Moving {10,10,110,60} to X = 30 gives a right edge of 130, so the width
        // stays 100.
        w->rect.right += X - w->rect.left;
        w->rect.bottom += Y - w->rect.top;
        w->rect.left = X;
        w->rect.top = Y;
    }
    // Comes after the move, so the size is measured from the new corner.
    if (!(uFlags & SWP_NOSIZE)) {
        w->rect.right = w->rect.left + cx;
        w->rect.bottom = w->rect.top + cy;
    }
    if (!(uFlags & SWP_NOZORDER)) {
        if (hWndInsertAfter == HWND_TOPMOST) w->topmost = true;
        if (hWndInsertAfter == HWND_NOTOPMOST) w->topmost = false;
    }
    return TRUE;
}

BOOL WINAPI SystemParametersInfoW(UINT uiAction, UINT uiParam, PVOID pvParam, UINT fWinIni) {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    switch (uiAction) {
        case SPI_GETFOREGROUNDLOCKTIMEOUT:
            // A null pointer leaves the switch and ends in ERROR_INVALID_PARAMETER, like an
            // unsupported action.
            if (!pvParam) break;
            *static_cast<DWORD*>(pvParam) = g_lockTimeout;
            return TRUE;
        case SPI_SETFOREGROUNDLOCKTIMEOUT:
            // The new value travels in the pointer argument itself.
            g_lockTimeout = static_cast<DWORD>(reinterpret_cast<UINT_PTR>(pvParam));
            return TRUE;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

// Shows nothing: the registered responder picks the button, and without one the answer is IDOK
// whatever buttons uType asks for. The responder gets non-null strings, with "Error" for a null
// caption as in Windows.
int WINAPI MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
    PlatMessageBoxResponder responder;
    void* context;
    {
        // Function and context are copied together under the lock, so they match, and the
        // responder is called after its release and may use window functions itself.
        std::lock_guard<std::recursive_mutex> guard(g_lock);
        responder = g_responder;
        context = g_responderContext;
    }
    if (!responder) return IDOK;
    return responder(hWnd, lpText ? lpText : u"", lpCaption ? lpCaption : u"Error", uType, context);
}

}  // extern "C"

namespace plat::wnd {
HWND SetActive(HWND hWnd) { return SetActiveWindowOfList(hWnd); }
}  // namespace plat::wnd
