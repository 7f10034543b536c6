// Hooks of the test build of the library.
#include "job_testhook.h"

#include "pjlcontext.h"
#include "test_settings.h"

// Stores or returns globals for tests. Zero restores a default for the spool size and log limits,
// while the failure count and block limit are stored as given.
void WINAPI JobTestFailPageReads(int count) { g_nTestFailPageReads = count; }

PJLCMD* WINAPI JobTestPjlContext() { return g_pBkPjlCmd; }

void WINAPI JobTestSetSpoolSize(DWORD cbSize) { g_cbPjlSpoolSize = cbSize ? cbSize : PJL_SPOOL_SIZE; }

void WINAPI JobTestSetBlockLimit(DWORD cbLimit) { g_cbTestBlockLimit = cbLimit; }

void WINAPI KelbrinTestSetLogLimits(DWORD cbCap, DWORD cbCut) {
    g_cbLogCap = cbCap ? cbCap : 0xC800000;
    g_cbLogCut = cbCut ? cbCut : 0xA000000;
}
