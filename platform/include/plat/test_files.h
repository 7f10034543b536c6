#pragma once
// Test hooks of the file functions. PlatTestReset clears them.
#include "../windef.h"

extern "C" {
// The nth WriteFile from now on (1: the next one) writes only part of its bytes (half, at least one
// byte short) and reports that count with success, as a short write does. 0 turns it off.
DECLSPEC_EXPORT void PlatTestShortWrite(DWORD nth);
// Number of ReadFile calls since the last reset, counted in every thread.
DECLSPEC_EXPORT ULONGLONG PlatTestReadCalls(void);
// Forgets the profile files read so far. With keep TRUE, a file read just after it changed is kept
// too, where a change in the same clock tick could otherwise go unseen: for a caller that alone
// changes its files (a fuzz target reading one file many times).
DECLSPEC_EXPORT void PlatTestKeepFreshProfiles(BOOL keep);
}
