#pragma once
// The window list's side for the window system of platform/src/user: handles, and the top-level
// windows of this process that it keeps in the list beside the seeded ones.
#include <string>

#include "windef.h"

namespace plat::wnd {
HWND NewWindowHandle();
void AddTopLevel(HWND hwnd, const std::u16string& cls, const std::u16string& title, DWORD pid, DWORD tid);
void SetTopLevelTitle(HWND hwnd, const std::u16string& title);
void RemoveTopLevel(HWND hwnd);
// Parent of a seeded window; *known is false when the list has no such window.
HWND SeededParent(HWND hwnd, bool* known);
// The active window GetActiveWindow answers; returns the one before.
HWND SetActive(HWND hwnd);
}  // namespace plat::wnd
