#pragma once
// Hooks of the test build of the library (never in the shipped module).
#include <windows.h>

extern "C" {
// The next `count` encoded page files read as if they could not be opened, so tests can reach the
// path of a page that cannot be sent. 0 turns it off.
DLLEXPORT void WINAPI JobTestFailPageReads(int count);

// The PJL context of the open job (null without one), for tests that look into it.
struct PJLCMD;
DLLEXPORT PJLCMD* WINAPI JobTestPjlContext();

// Size of the spool buffer of the next PJL context (0: the shipped 100 MiB), so that a fuzzer can
// run many jobs a second.
DLLEXPORT void WINAPI JobTestSetSpoolSize(DWORD cbSize);

// Largest work block of a page in bytes, in whole rows (0: the shipped 16 MiB), so that a fuzzer
// reaches pages of several blocks without allocating 16 MiB a page.
DLLEXPORT void WINAPI JobTestSetBlockLimit(DWORD cbLimit);

// The debug log's size cap and the size it is cut back to (0: the shipped value).
DLLEXPORT void WINAPI KelbrinTestSetLogLimits(DWORD cbCap, DWORD cbCut);
}
