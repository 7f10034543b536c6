#pragma once
// Test input of the window system: mouse, keys and typing as a user gives them, the modal
// responder, and what tests read back (shown tool tips, HTML Help calls, cancelled modal loops).
// PlatTestReset clears every one of them.
#include "../windef.h"

// Called when a modal loop (DialogBox*, PropertySheetW, CommonPropertySheetUIW) of this process has
// nothing left to do; it acts through the input below. FALSE: it gives up and the loop is cancelled.
typedef BOOL (*PlatModalResponder)(HWND modal, void* context);

extern "C" {
// Null: a modal loop that has nothing to do ends as if Cancel were pressed, and is recorded.
DECLSPEC_EXPORT void PlatTestSetModalResponder(PlatModalResponder responder, void* context);
// Modal loops ended so since the last reset, one line each: "<class> \"<title>\"", UTF-8.
DECLSPEC_EXPORT const char* PlatTestModalCancels(void);

// The mouse at a point of a window's client area (the deepest visible child there takes it).
// Click: button down and up; a disabled window takes nothing. Right click: button down and up,
// which gives WM_CONTEXTMENU. Hover: a move there (tool tips and mouse tracking see it).
DECLSPEC_EXPORT BOOL PlatTestClickAt(HWND hWnd, int x, int y);
DECLSPEC_EXPORT BOOL PlatTestRightClickAt(HWND hWnd, int x, int y);
DECLSPEC_EXPORT BOOL PlatTestHoverAt(HWND hWnd, int x, int y);
// The same at the centre of the window.
DECLSPEC_EXPORT BOOL PlatTestClick(HWND hWnd);
DECLSPEC_EXPORT BOOL PlatTestRightClick(HWND hWnd);
DECLSPEC_EXPORT BOOL PlatTestHover(HWND hWnd);
// A key pressed and released at the focus window, through the dialog manager as the message loop
// would run it; modifiers are VK_SHIFT / VK_CONTROL / VK_MENU bits: 1, 2, 4.
DECLSPEC_EXPORT BOOL PlatTestKey(UINT vk, UINT modifiers);
// Characters typed at the focus window (WM_CHAR each).
DECLSPEC_EXPORT BOOL PlatTestType(LPCWSTR text);
// Moves the test clock and runs what is then due on this thread (timers, posted messages, paints).
DECLSPEC_EXPORT void PlatTestAdvance(ULONGLONG milliseconds);
// Runs the messages waiting for this thread; returns how many ran.
DECLSPEC_EXPORT int PlatTestPump(void);

// The text of the tool tip shown now (any tool tip window of the process), or FALSE when none is.
DECLSPEC_EXPORT BOOL PlatTestShownTip(LPWSTR text, int cchMax, HWND* tipWindow);

// HTML Help calls since the last reset, one decoded line each, UTF-8.
DECLSPEC_EXPORT const char* PlatTestHtmlHelpCalls(void);
DECLSPEC_EXPORT void PlatTestClearHtmlHelpCalls(void);

// Whether the window was made under an activation context that asks for common controls 6.
DECLSPEC_EXPORT BOOL PlatTestUsesCommonControls6(HWND hWnd);
}
