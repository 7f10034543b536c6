#pragma once
// Spooler services that printer drivers call inside the spooler process (spoolss.dll).
#include "windef.h"

extern "C" {
// Runs the thread as the spooler itself; gives the client's token for ImpersonatePrinterClient.
DECLSPEC_EXPORT HANDLE WINAPI RevertToPrinterSelf(void);
// Impersonates the client again and closes the token.
DECLSPEC_EXPORT BOOL WINAPI ImpersonatePrinterClient(HANDLE hToken);
}
