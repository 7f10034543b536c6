#pragma once
// Test hooks of the screen's fonts: by default Arial (ANSI), Symbol (SYMBOL), MS Gothic
// (SHIFTJIS and ANSI) and Terminal (OEM). PlatTestReset restores them.
#include "../windef.h"

extern "C" {
DECLSPEC_EXPORT void PlatTestClearFonts(void);
DECLSPEC_EXPORT void PlatTestAddFont(LPCWSTR face, BYTE charset);
}
