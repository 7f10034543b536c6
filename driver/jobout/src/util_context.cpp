// Access to the PJL context that the stream writer owns.
#include <windows.h>

#include "pjlcontext.h"

#pragma GCC visibility push(hidden)
#include "util_internal.h"
#pragma GCC visibility pop

// Weak until the stream writer is linked in: a build without it has no context.
#pragma weak g_pBkPjlCmd

PJLCMD* KelbrinPjlContext() {
    PJLCMD** slot = &g_pBkPjlCmd;
    return slot ? *slot : nullptr;
}
