#pragma once
// Test hook of the page exchange: the next `count` encoded page files read as if they could not be
// opened, so tests can reach the path of a page that cannot be sent. 0 turns it off.
#include <windows.h>

DLLEXPORT void WINAPI JobTestFailPageReads(int count);

// The PJL context of the open job (null without one), for tests that look into it.
struct PJLCMD;
DLLEXPORT PJLCMD* WINAPI JobTestPjlContext();
