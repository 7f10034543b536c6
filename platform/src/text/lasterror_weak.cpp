// Stand-in last error until the kernel area's own definitions are linked in beside it:
// weak, so the kernel's strong definitions win in the same library.
#include "text/lasterror.h"

namespace {
thread_local DWORD g_lastError = 0;
}

extern "C" __attribute__((weak)) void WINAPI SetLastError(DWORD dwErrCode) { g_lastError = dwErrCode; }
extern "C" __attribute__((weak)) DWORD WINAPI GetLastError(void) { return g_lastError; }
