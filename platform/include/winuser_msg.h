/*
 * Declares the window, message and dialog part of the Win32 interface: record layouts first, then
 * constants, then exported functions, then macros that give the W functions their unsuffixed
 * names. A program registers a class with a WNDPROC, creates windows of that class, and runs a
 * loop that takes each MSG from its thread's queue and dispatches it to the window's procedure,
 * which hands what it does not handle to DefWindowProcW. Dialogs reuse this path, with a DLGPROC
 * called from the dialog class's own procedure. Layouts and numeric values are part of the
 * contract with callers and must not be reordered or renumbered.
 */
#pragma once
// Windows of this process: classes, window procedures, messages and queues per thread, timers,
// dialogs from templates held in memory, and the standard controls they use. Headless: nothing is
// drawn; state, messages and threads behave as Windows documents them. Top-level windows join the
// list of winuser_wnd.h, so FindWindow and EnumWindows see them.
#include "windef.h"

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
// Unlike a WNDPROC, it returns nonzero for "handled" and zero to ask for default processing. For
// most messages the real result travels separately through DWLP_MSGRESULT.
typedef INT_PTR(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);
typedef void(CALLBACK* TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);

// A null hwnd marks a message posted to the thread itself, as PostThreadMessageW does.
// DispatchMessageW has no procedure to call for it, so the message loop must handle it before
// dispatching.
typedef struct tagMSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
} MSG, *PMSG, *LPMSG;

typedef struct tagWNDCLASSEXW {
    // The caller sets this to sizeof(WNDCLASSEXW) before registering; it is how the record's
    // version is recognised.
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
    HICON hIconSm;
} WNDCLASSEXW, *LPWNDCLASSEXW;

// Lacks cbSize and hIconSm, so its fields sit at other offsets than in WNDCLASSEXW and the two
// records cannot be cast to each other.
typedef struct tagWNDCLASSW {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
} WNDCLASSW, *LPWNDCLASSW;

// WM_NCCREATE and WM_CREATE pass this record in lParam, and lpCreateParams carries the lpParam of
// CreateWindowExW. The fields run in the reverse order of that function's parameters, which is why
// cy comes before cx and y before x.
typedef struct tagCREATESTRUCTW {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCWSTR lpszName;
    LPCWSTR lpszClass;
    DWORD dwExStyle;
} CREATESTRUCTW, *LPCREATESTRUCTW;

// Templates are byte-packed records; the layer reads them field by field.
#pragma pack(push, 2)
typedef struct {
    DWORD style;
    DWORD dwExtendedStyle;
    WORD cdit;
    // Positions and sizes in templates are dialog units based on the dialog's font, not pixels;
    // MapDialogRect converts them.
    short x;
    short y;
    short cx;
    short cy;
} DLGTEMPLATE, *LPDLGTEMPLATEW;
// Each item record starts on a 4-byte boundary within the template, although its fixed part is 18
// bytes and is followed by variable-length class, title and creation data. A reader has to round
// its offset up before every item, for example from 50 to 52.
typedef struct {
    DWORD style;
    DWORD dwExtendedStyle;
    short x;
    short y;
    short cx;
    short cy;
    WORD id;
} DLGITEMTEMPLATE;
#pragma pack(pop)
typedef const DLGTEMPLATE* LPCDLGTEMPLATEW;
typedef LPCDLGTEMPLATEW LPCDLGTEMPLATE;
// The sum is 4 + 4 + 2 + 4 * 2 = 18. With the usual 4-byte alignment of DWORD the compiler would
// pad the record to 20, and everything read after it would be shifted by two bytes.
static_assert(sizeof(DLGTEMPLATE) == 18, "DLGTEMPLATE is 18 bytes");
static_assert(sizeof(DLGITEMTEMPLATE) == 18, "DLGITEMTEMPLATE is 18 bytes");

// Carries a 16-bit number in a pointer type. The result is not an address, so a function taking
// such a name must test IS_INTRESOURCE before reading it as text.
#define MAKEINTRESOURCEW(i) ((LPWSTR)((ULONG_PTR)((WORD)(i))))
#define MAKEINTATOM(i) ((LPWSTR)((ULONG_PTR)((WORD)(i))))
// True when nothing is set above the low 16 bits: 0x8002 >> 16 is 0, while 0x10000 >> 16 is 1. A
// null pointer passes too, so null needs its own test where it has another meaning.
#define IS_INTRESOURCE(r) ((((ULONG_PTR)(r)) >> 16) == 0)
// The DWORD cast comes before the widening so that a high word of 0x8000 or more is not
// sign-extended: l = 1, h = 0x8000 gives 0x80000001 with the upper half of a 64-bit value clear.
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)MAKELONG(l, h))
#define MAKELRESULT(l, h) ((LRESULT)(DWORD)MAKELONG(l, h))
#define WC_DIALOG (MAKEINTATOM(0x8002))

// Window styles
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_MAXIMIZE 0x01000000L
// Equal to WS_BORDER | WS_DLGFRAME, so a test for a caption must compare the masked value with
// WS_CAPTION; a nonzero result alone may come from a plain border.
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
// WS_GROUP and WS_TABSTOP have the same values as WS_MINIMIZEBOX and WS_MAXIMIZEBOX. Which meaning
// applies depends on whether the window is a control or a captioned window.
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
#define WS_OVERLAPPEDWINDOW (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_POPUPWINDOW (WS_POPUP | WS_BORDER | WS_SYSMENU)
#define WS_EX_DLGMODALFRAME 0x00000001L
#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_TOOLWINDOW 0x00000080L
#define WS_EX_WINDOWEDGE 0x00000100L
#define WS_EX_CLIENTEDGE 0x00000200L
#define WS_EX_CONTROLPARENT 0x00010000L
#define CW_USEDEFAULT ((int)0x80000000)

// Dialog styles
#define DS_ABSALIGN 0x01L
#define DS_SYSMODAL 0x02L
#define DS_LOCALEDIT 0x20L
// With this bit the template has font data after its title. Code walking a template must account
// for it, or it looks for the first item at the wrong offset.
#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L
#define DS_NOIDLEMSG 0x100L
#define DS_SETFOREGROUND 0x200L
#define DS_3DLOOK 0x0004L
#define DS_FIXEDSYS 0x0008L
#define DS_NOFAILCREATE 0x0010L
#define DS_CONTROL 0x0400L
#define DS_CENTER 0x0800L
#define DS_CENTERMOUSE 0x1000L
#define DS_CONTEXTHELP 0x2000L
#define DS_SHELLFONT (DS_SETFONT | DS_FIXEDSYS)

// Static and button styles and notifications
#define SS_LEFT 0x00000000L
#define SS_CENTER 0x00000001L
#define SS_RIGHT 0x00000002L
#define SS_NOPREFIX 0x00000080L
// Button types are numbers in the low bits, not independent flags: BS_AUTOCHECKBOX is 3, which
// also contains the bits of 1 and 2. Mask the type out and compare for equality.
#define BS_PUSHBUTTON 0x00000000L
#define BS_DEFPUSHBUTTON 0x00000001L
#define BS_CHECKBOX 0x00000002L
#define BS_AUTOCHECKBOX 0x00000003L
#define BS_RADIOBUTTON 0x00000004L
#define BS_AUTORADIOBUTTON 0x00000009L
#define BS_GROUPBOX 0x00000007L
#define BN_CLICKED 0
#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
#define BM_GETSTATE 0x00F2
#define BM_SETSTATE 0x00F3
#define BM_SETSTYLE 0x00F4
#define BM_CLICK 0x00F5
#define BST_UNCHECKED 0x0000
#define BST_CHECKED 0x0001

// Window messages
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
// Never reaches a window procedure through the loop: GetMessageW returns 0 when it takes this
// message, and that ends the loop.
#define WM_QUIT 0x0012
#define WM_SHOWWINDOW 0x0018
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
// Numbers from WM_USER up to 0x7FFF belong to the window class that defines them, so the same
// number can mean different things to two classes. Use WM_APP and above for messages shared across
// an application.
#define WM_USER 0x0400
#define WM_APP 0x8000

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10

#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001

// Negative indexes select built-in window fields; zero and above are byte offsets into the
// cbWndExtra bytes of the window.
#define GWLP_WNDPROC (-4)
#define GWLP_HINSTANCE (-6)
#define GWLP_HWNDPARENT (-8)
#define GWLP_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWLP_USERDATA (-21)
#define GWL_ID GWLP_ID
#define GWL_USERDATA GWLP_USERDATA
#define DWLP_MSGRESULT 0
// Offsets follow the pointer size: with 8-byte results and pointers the three slots lie at 0, 8
// and 16 and end at 24, within DLGWINDOWEXTRA. A dialog class with data of its own places it from
// offset DLGWINDOWEXTRA on.
#define DWLP_DLGPROC (DWLP_MSGRESULT + (int)sizeof(LRESULT))
#define DWLP_USER (DWLP_DLGPROC + (int)sizeof(DLGPROC))
#define DLGWINDOWEXTRA 30

#define ERROR_CLASS_ALREADY_EXISTS 1410L
#define ERROR_CANNOT_FIND_WND_CLASS 1407L
#define ERROR_INVALID_THREAD_ID 1444L
#define ERROR_MESSAGE_SYNC_ONLY 1159L
#define ERROR_CONTROL_ID_NOT_FOUND 1421L
#define ERROR_WINDOW_OF_OTHER_THREAD 1408L
#define ERROR_CLASS_DOES_NOT_EXIST 1411L
#define ERROR_CLASS_HAS_WINDOWS 1412L
#define ERROR_INVALID_INDEX 1413L

extern "C" {
DECLSPEC_EXPORT ATOM WINAPI RegisterClassExW(const WNDCLASSEXW* lpwcx);
DECLSPEC_EXPORT ATOM WINAPI RegisterClassW(const WNDCLASSW* lpWndClass);
DECLSPEC_EXPORT BOOL WINAPI UnregisterClassW(LPCWSTR lpClassName, HINSTANCE hInstance);
DECLSPEC_EXPORT BOOL WINAPI GetClassInfoExW(HINSTANCE hInstance, LPCWSTR lpszClass, LPWNDCLASSEXW lpwcx);
// For a WS_CHILD window hMenu is not a menu but the control's identifier, the one GetDlgItem looks
// for. The window procedure already runs during this call, so it must cope with messages that
// arrive before the caller has the handle.
DECLSPEC_EXPORT HWND WINAPI CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle,
                                            int X, int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu,
                                            HINSTANCE hInstance, LPVOID lpParam);
// Only the thread that created a window may destroy it (ERROR_ACCESS_DENIED otherwise).
DECLSPEC_EXPORT BOOL WINAPI DestroyWindow(HWND hWnd);
DECLSPEC_EXPORT LRESULT WINAPI DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
DECLSPEC_EXPORT LRESULT WINAPI CallWindowProcW(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam,
                                               LPARAM lParam);
DECLSPEC_EXPORT LONG_PTR WINAPI GetWindowLongPtrW(HWND hWnd, int nIndex);
// Returns the previous value, which may itself be 0. To tell that from a failure, clear the last
// error before the call and check it afterwards.
DECLSPEC_EXPORT LONG_PTR WINAPI SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong);
DECLSPEC_EXPORT LONG WINAPI GetWindowLongW(HWND hWnd, int nIndex);
// LONG holds 32 bits, so a pointer or procedure address stored this way is cut in a 64-bit
// process; use SetWindowLongPtrW for those.
DECLSPEC_EXPORT LONG WINAPI SetWindowLongW(HWND hWnd, int nIndex, LONG dwNewLong);
DECLSPEC_EXPORT HWND WINAPI GetParent(HWND hWnd);
DECLSPEC_EXPORT BOOL WINAPI SetWindowTextW(HWND hWnd, LPCWSTR lpString);
// The result tells whether the window was visible before, not whether the call succeeded.
DECLSPEC_EXPORT BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow);
DECLSPEC_EXPORT BOOL WINAPI IsWindowVisible(HWND hWnd);
DECLSPEC_EXPORT BOOL WINAPI EnableWindow(HWND hWnd, BOOL bEnable);
DECLSPEC_EXPORT BOOL WINAPI IsWindowEnabled(HWND hWnd);
DECLSPEC_EXPORT BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect);
DECLSPEC_EXPORT BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect);
DECLSPEC_EXPORT BOOL WINAPI MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint);

// Messages. A message sent to a window of another thread waits until that thread takes messages
// (GetMessage, PeekMessage, a modal loop or its own SendMessage); the sender meanwhile answers
// messages sent to it.
DECLSPEC_EXPORT LRESULT WINAPI SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// Returns without waiting for the message to be handled, so memory that wParam or lParam points to
// must outlive the caller's stack frame.
DECLSPEC_EXPORT BOOL WINAPI PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
DECLSPEC_EXPORT BOOL WINAPI PostThreadMessageW(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam);
DECLSPEC_EXPORT void WINAPI PostQuitMessage(int nExitCode);
// Has three outcomes despite the BOOL type: 0 for WM_QUIT, -1 for an error, and another value for
// a message. A loop that tests only for nonzero keeps running on errors.
DECLSPEC_EXPORT BOOL WINAPI GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
DECLSPEC_EXPORT BOOL WINAPI PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax,
                                         UINT wRemoveMsg);
DECLSPEC_EXPORT BOOL WINAPI TranslateMessage(const MSG* lpMsg);
DECLSPEC_EXPORT LRESULT WINAPI DispatchMessageW(const MSG* lpMsg);
// Timers run on the tick count (GetTickCount64), so a frozen test clock holds them until advanced.
DECLSPEC_EXPORT UINT_PTR WINAPI SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc);
DECLSPEC_EXPORT BOOL WINAPI KillTimer(HWND hWnd, UINT_PTR uIDEvent);

// Dialogs from DLGTEMPLATE or DLGTEMPLATEEX records in memory.
DECLSPEC_EXPORT HWND WINAPI CreateDialogIndirectParamW(HINSTANCE hInstance, LPCDLGTEMPLATEW lpTemplate,
                                                       HWND hWndParent, DLGPROC lpDialogFunc, LPARAM dwInitParam);
// Blocks in a message loop of its own until EndDialog supplies the result returned here. A
// modeless dialog from CreateDialogIndirectParamW instead depends on the caller's loop and is
// ended with DestroyWindow.
DECLSPEC_EXPORT INT_PTR WINAPI DialogBoxIndirectParamW(HINSTANCE hInstance, LPCDLGTEMPLATEW hDialogTemplate,
                                                       HWND hWndParent, DLGPROC lpDialogFunc, LPARAM dwInitParam);
// Dialogs from a module's DIALOG or DIALOGEX resource (FindResourceW with RT_DIALOG).
DECLSPEC_EXPORT HWND WINAPI CreateDialogParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent,
                                               DLGPROC lpDialogFunc, LPARAM dwInitParam);
DECLSPEC_EXPORT INT_PTR WINAPI DialogBoxParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent,
                                               DLGPROC lpDialogFunc, LPARAM dwInitParam);
DECLSPEC_EXPORT BOOL WINAPI EndDialog(HWND hDlg, INT_PTR nResult);
// Meant for window procedures of private dialog classes. A DLGPROC must return FALSE instead of
// calling this, since this function calls the DLGPROC and would recurse.
DECLSPEC_EXPORT LRESULT WINAPI DefDlgProcW(HWND hDlg, UINT Msg, WPARAM wParam, LPARAM lParam);
// TRUE means the message has been processed already, so the loop must not also translate and
// dispatch it.
DECLSPEC_EXPORT BOOL WINAPI IsDialogMessageW(HWND hDlg, LPMSG lpMsg);
DECLSPEC_EXPORT HWND WINAPI GetDlgItem(HWND hDlg, int nIDDlgItem);
DECLSPEC_EXPORT int WINAPI GetDlgCtrlID(HWND hWnd);
DECLSPEC_EXPORT BOOL WINAPI SetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPCWSTR lpString);
DECLSPEC_EXPORT UINT WINAPI GetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPWSTR lpString, int cchMax);
DECLSPEC_EXPORT LRESULT WINAPI SendDlgItemMessageW(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam);
DECLSPEC_EXPORT BOOL WINAPI MapDialogRect(HWND hDlg, LPRECT lpRect);
}

#define RegisterClassEx RegisterClassExW
#define RegisterClass RegisterClassW
#define CreateWindowEx CreateWindowExW
#define CreateWindowW(c, n, s, x, y, w, h, p, m, i, l) CreateWindowExW(0, c, n, s, x, y, w, h, p, m, i, l)
#define DefWindowProc DefWindowProcW
#define CallWindowProc CallWindowProcW
#define GetWindowLongPtr GetWindowLongPtrW
#define SetWindowLongPtr SetWindowLongPtrW
#define GetWindowLong GetWindowLongW
#define SetWindowLong SetWindowLongW
#define SetWindowText SetWindowTextW
#define SendMessage SendMessageW
#define PostMessage PostMessageW
#define PostThreadMessage PostThreadMessageW
#define GetMessage GetMessageW
#define PeekMessage PeekMessageW
#define DispatchMessage DispatchMessageW
#define CreateDialogIndirectParam CreateDialogIndirectParamW
#define DialogBoxIndirectParam DialogBoxIndirectParamW
#define CreateDialogParam CreateDialogParamW
#define DialogBoxParam DialogBoxParamW
#define CreateDialogW(i, t, p, f) CreateDialogParamW(i, t, p, f, 0L)
#define DialogBoxW(i, t, p, f) DialogBoxParamW(i, t, p, f, 0L)
#define CreateDialog CreateDialogW
#define DialogBox DialogBoxW
#define DefDlgProc DefDlgProcW
#define IsDialogMessage IsDialogMessageW
#define SetDlgItemText SetDlgItemTextW
#define GetDlgItemText GetDlgItemTextW
#define SendDlgItemMessage SendDlgItemMessageW
