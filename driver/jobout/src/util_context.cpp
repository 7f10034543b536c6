// Access to the PJL context that the stream writer owns.
#include <windows.h>

#include "pjlcontext.h"

#pragma GCC visibility push(hidden)
#include "util_internal.h"
#pragma GCC visibility pop

PJLCMD* KelbrinPjlContext() { return g_pBkPjlCmd; }
