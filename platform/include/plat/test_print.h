#pragma once
// Test hooks of the spooler's jobs and the graphics engine. Everything set here is cleared by
// PlatTestReset.
#include "../windef.h"

// How WritePrinter behaves once `afterBytes` bytes of the process's jobs have been written.
#define PLAT_WRITE_NORMAL 0
#define PLAT_WRITE_FAIL 1   // FALSE with ERROR_WRITE_FAULT, nothing written
#define PLAT_WRITE_SHORT 2  // TRUE, at most `limit` bytes written per call
#define PLAT_WRITE_ZERO 3   // TRUE, nothing written

extern "C" {
DECLSPEC_EXPORT void PlatTestSetWritePrinterFault(DWORD mode, ULONGLONG afterBytes, DWORD limit);
// Cancels a job as a user would from the queue: its writes fail with ERROR_PRINT_CANCELLED and
// the engine's abort check answers TRUE for it.
DECLSPEC_EXPORT BOOL PlatTestCancelJob(DWORD jobId);
// The host path of a job's spooled data (UTF-8); FALSE when the job is unknown or the buffer short.
DECLSPEC_EXPORT BOOL PlatTestJobDataPath(DWORD jobId, char* path, DWORD size);
// Number of WritePrinter calls and the largest byte count of one call since the reset.
DECLSPEC_EXPORT void PlatTestWritePrinterStats(DWORD* calls, DWORD* largest);
}
