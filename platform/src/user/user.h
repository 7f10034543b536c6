#pragma once
// The window system's objects: classes, windows and the message queue of each thread.
#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace plat::user {

struct WindowClass {
    std::u16string name;
    WNDPROC proc = nullptr;
    int clsExtra = 0, wndExtra = 0;
    HINSTANCE instance = nullptr;
    UINT style = 0;
    bool system = false;
    HBRUSH background = nullptr;
};

struct Window {
    HWND hwnd = nullptr;
    std::shared_ptr<WindowClass> cls;
    WNDPROC proc = nullptr;
    HWND parent = nullptr, owner = nullptr;
    std::vector<HWND> children;
    LONG_PTR id = 0, userData = 0;
    DWORD style = 0, exStyle = 0;
    HINSTANCE instance = nullptr;
    std::u16string text;
    RECT rect{};
    DWORD thread = 0;
    std::vector<BYTE> extra;
    bool destroying = false;
    // dialogs
    bool dialog = false;
    std::atomic<bool> modalEnded{false};
    INT_PTR modalResult = 0;
    int baseX = 6, baseY = 13;  // dialog base units in pixels
    HFONT dialogFont = nullptr;  // the font the dialog manager made from the template, freed with it
    // control state (progress bar and buttons)
    int low = 0, high = 100, pos = 0, step = 10;
    int check = 0;
    bool pushed = false;
    // the state of a control class that needs more (edit, combo box, list view, tool tip, ...)
    std::shared_ptr<void> control;
    // dialogs: the default push button's id, the control that had the focus
    int defId = 0;
    HWND lastFocus = nullptr;
    std::map<std::u16string, HANDLE> props;
    struct Subclass {
        SUBCLASSPROC proc;
        UINT_PTR id;
        DWORD_PTR ref;
    };
    std::vector<Subclass> subclasses;  // the last one runs first
    WNDPROC subclassed = nullptr;      // the procedure under the subclasses
    DWORD helpId = 0;
    // painting
    bool invalid = false, paintQueued = false, erase = false, noRedraw = false;
    RECT update{};
    HBITMAP backing = nullptr;  // a top-level window's pixels, its window size
    // the common controls version of the activation context the window was created in
    bool commonControls6 = false;
};



struct SentMessage {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result = 0;
    bool done = false;
    DWORD sender = 0;
};

struct Timer {
    HWND hwnd;
    UINT_PTR id;
    UINT elapse;
    TIMERPROC proc;
    ULONGLONG due;
    bool system = false;  // the controls' own timers (tool tip delays, hover): no reason to wait
    std::function<void()> fire;  // a system timer runs this once instead of posting WM_TIMER
};

struct Queue {
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<SentMessage>> sent;
    std::vector<Timer> timers;
    bool quit = false;
    int quitCode = 0;
    std::condition_variable_any wake;
    HWND focus = nullptr, capture = nullptr, active = nullptr;
};

// A dialog template as read.
// A name or an ordinal, as templates hold them.
struct NameOrId {
    std::u16string name;
    WORD id = 0;
    bool isId = false;
    bool empty() const { return !isId && name.empty(); }
};

struct ItemSpec {
    DWORD style = 0, exStyle = 0, id = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    NameOrId cls, title;
    const BYTE* data = nullptr;
};

struct DialogSpec {
    DWORD style = 0, exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    NameOrId menu, cls;
    std::u16string title, font;
    WORD pointSize = 0, weight = 0;
    BYTE italic = 0, charset = DEFAULT_CHARSET;
    std::vector<ItemSpec> items;
    bool ex = false;
};

// Reads a DLGTEMPLATE or DLGTEMPLATEEX of at most limit bytes; false when it runs past them.
bool ParseDialogTemplate(const void* tmpl, size_t limit, DialogSpec& out);
// The base units a dialog made from the template gets, in pixels.
void TemplateBaseUnits(const DialogSpec& d, int& baseX, int& baseY);
// Creates a dialog from a template of at most limit bytes (SIZE_MAX: as long as it says).
// adjust may change the template's styles before the window is made (property pages do).
HWND CreateDialogFrom(HINSTANCE instance, const void* tmpl, size_t limit, HWND owner, DLGPROC proc, LPARAM param,
                      bool modal, const std::function<void(DialogSpec&)>& adjust = {});
INT_PTR DialogBoxFrom(HINSTANCE instance, const void* tmpl, size_t limit, HWND owner, DLGPROC proc, LPARAM param);

// One lock for the whole window system: windows, classes and queues.
std::recursive_mutex& Lock();
std::shared_ptr<Window> Find(HWND h);
template <class T>
std::shared_ptr<T> ControlData(const std::shared_ptr<Window>& w) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    if (!w->control) w->control = std::make_shared<T>();
    return std::static_pointer_cast<T>(w->control);
}
// Windows of this process in creation order (children in their parent's order: the tab order).
std::vector<HWND> AllWindows();
std::vector<HWND> ChildrenOf(HWND h);
bool IsClass(HWND h, const char16_t* name);
// A DC over the top-level window's pixels with its origin at the window and clipped to what of it
// its parents show.
HDC WindowDc(HWND h);
// Paints the window and its visible descendants now, as a repaint of all of them would.
void PaintTree(HWND h);
// Runs draw on the DC of a paint (WM_PAINT) or of WM_PRINTCLIENT (wParam).
void PaintWith(HWND h, UINT msg, WPARAM wParam, const std::function<void(HDC)>& draw);
// Queues a repaint; ShowWindow and InvalidateRect use it.
void Invalidate(HWND h, const RECT* r, bool erase, bool children);
// The window under a point of the window's client area: the deepest visible child.
HWND HitTest(HWND top, POINT client, POINT* childClient);
// Runs the modal loop of a dialog or sheet until ended() holds. When the thread has nothing to do,
// the test's responder runs; without one (or when it gives up) cancel() runs and is recorded.
void RunModal(HWND modal, const std::function<bool()>& ended, const std::function<void()>& cancel);
// A one-shot system timer (see Timer::system) on the window's thread.
void SetSystemTimer(HWND h, UINT_PTR id, UINT elapse, std::function<void()> fire);
void KillSystemTimer(HWND h, UINT_PTR id);
// The common controls version 6 is active on this thread (an activation context asked for it).
bool CommonControls6Active();
// The character a key gives under the present shift state (0: none).
WCHAR TranslatedChar(UINT vk);
// Sends WM_NOTIFY with this header to the control's parent.
LRESULT Notify(HWND control, UINT code, NMHDR* header);
// A control's WM_COMMAND notification to its parent.
void Command(HWND control, WORD code);
// Template of a module's dialog resource, or null.
LPCDLGTEMPLATEW LoadDialogTemplate(HINSTANCE instance, LPCWSTR name);
// The queue of a thread, made on first use.
Queue& QueueOf(DWORD thread);
void Wake(DWORD thread);
std::shared_ptr<WindowClass> FindClass(LPCWSTR name);
void RegisterSystemClasses();

// Runs sent messages waiting for the current thread; the lock is held on entry and on return.
// No window procedure ever runs with the lock held.
void ServeSent(std::unique_lock<std::recursive_mutex>& guard);
LRESULT Deliver(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// For the window list: windows of this process.
bool IsLocal(HWND h);
int LocalText(HWND h, LPWSTR out, int max);
int LocalTextLength(HWND h);
int LocalClassName(HWND h, LPWSTR out, int max);
DWORD LocalThread(HWND h);
void LocalSetWindowPos(HWND h, int x, int y, int cx, int cy, UINT flags);

// Control window procedures.
LRESULT CALLBACK StaticProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ButtonProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ProgressProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK EditProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ComboProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ListBoxProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK UpDownProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK TrackbarProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ListViewProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ToolTipProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK TabProc(HWND, UINT, WPARAM, LPARAM);

}  // namespace plat::user
