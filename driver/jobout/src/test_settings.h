#pragma once
// Values that only the test build's hooks change; the shipped module keeps them as they start.
#include <windows.h>

#pragma GCC visibility push(hidden)
// The next this many encoded page files read as if they could not be opened.
extern int g_nTestFailPageReads;
// Size of the spool buffer of a new PJL context (the shipped 100 MiB).
extern DWORD g_cbPjlSpoolSize;
// Largest work block of a page in bytes (0: the shipped rule of about 16 MiB in whole rows).
extern DWORD g_cbTestBlockLimit;
// The debug log's size cap and the size it is cut back to.
extern DWORD g_cbLogCap;
extern DWORD g_cbLogCut;
#pragma GCC visibility pop
