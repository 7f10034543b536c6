#pragma once
// Test hooks of the file functions. PlatTestReset clears them.
#include "../windef.h"

extern "C" {
// The nth WriteFile from now on (1: the next one) writes only part of its bytes (half, at least one
// byte short) and reports that count with success, as a short write does. 0 turns it off.
DECLSPEC_EXPORT void PlatTestShortWrite(DWORD nth);
// Number of ReadFile calls since the last reset, counted in every thread.
DECLSPEC_EXPORT ULONGLONG PlatTestReadCalls(void);
// Profile files are kept as read even when they changed just now (the caller writes each file
// once, under a name of its own): fuzz targets that read one fresh file many times.
DECLSPEC_EXPORT void PlatTestProfileKeepFresh(BOOL keep);
}
