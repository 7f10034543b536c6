#pragma once
// Test settings of the kernel part of the layer. PlatTestReset clears every one of them.
#include "windef.h"

extern "C" {
// Freezes the clock and the tick count at this local time; from then on both move only by
// PlatTestAdvanceClock, so timers and delays of the window system are exact.
DECLSPEC_EXPORT void PlatTestSetLocalTime(const SYSTEMTIME* localTime);
// Moves the clock (and the tick count) forward; works on the real clock too.
DECLSPEC_EXPORT void PlatTestAdvanceClock(ULONGLONG milliseconds);
// Bias in minutes as Windows keeps it (UTC = local + bias); JST is -540. Default: the host's.
DECLSPEC_EXPORT void PlatTestSetTimeZoneBias(LONG biasMinutes);
// The version GetVersionEx reports (default 10.0.19045). It is kept in the machine
// (system/version.txt), so the programs the test starts report it too.
DECLSPEC_EXPORT void PlatTestSetVersion(DWORD major, DWORD minor, DWORD build);
// The product type of OSVERSIONINFOEX (VER_NT_WORKSTATION, the default, VER_NT_SERVER or
// VER_NT_DOMAIN_CONTROLLER), kept in the machine the same way.
DECLSPEC_EXPORT void PlatTestSetProductType(BYTE productType);
// Names of the machine and its user (defaults "PLENARO-PC" and "User"). The user's profile
// folder follows the user name. A computer name with a control character is refused
// (FALSE, ERROR_INVALID_PARAMETER) and the name stays as it was.
DECLSPEC_EXPORT BOOL PlatTestSetComputerName(LPCWSTR name);
DECLSPEC_EXPORT void PlatTestSetUserName(LPCWSTR name);
// What OutputDebugString wrote since the last clear, as UTF-8: the last whole lines of at most 1 MiB.
DECLSPEC_EXPORT const char* PlatTestDebugOutput(void);
DECLSPEC_EXPORT void PlatTestClearDebugOutput(void);
// Carries out the renames and deletions that MoveFileEx recorded for the next restart.
DECLSPEC_EXPORT void PlatTestReboot(void);
}
