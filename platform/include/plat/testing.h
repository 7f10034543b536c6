#pragma once
// Hooks for tests: point the layer at a fresh simulated machine and forget cached state.
#include "windef.h"

extern "C" {
// Sets PLATFORM_ROOT to hostRoot (created if missing) and runs every area's reset hook.
DECLSPEC_EXPORT void PlatTestReset(const char* hostRoot);
// An area of the layer registers the hook that PlatTestReset runs (clears its caches and test settings).
DECLSPEC_EXPORT void PlatRegisterResetHook(void (*hook)());
}
