#pragma once
// Test hooks of the user locale: 0x0411 (Japanese, country 81) by default; 0x0409 (United
// States, country 1) is known too. A value set here replaces the locale's own answer for that
// LCTYPE; a null value makes the query fail (ERROR_INVALID_FLAGS). PlatTestReset restores all.
#include "../windef.h"

extern "C" {
DECLSPEC_EXPORT BOOL PlatTestSetUserLocale(LCID lcid);
DECLSPEC_EXPORT void PlatTestSetLocaleValue(DWORD lcType, LPCWSTR value);
}
