#pragma once
// String resources of a module (user32's LoadString).
#include "windef.h"

extern "C" {
// cchBufferMax 0: *lpBuffer receives a read-only pointer to the text (not terminated) and the
// result is its length.
DECLSPEC_EXPORT int WINAPI LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax);
}
#define LoadString LoadStringW
