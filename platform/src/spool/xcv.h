#pragma once
// The port monitors' transceive handles, opened through OpenPrinterW and closed by ClosePrinter.
#include <windows.h>

namespace plat::spool {
// Whether the printer name asks for a transceive handle ("<server>,XcvMonitor <monitor>" or
// "<server>,XcvPort <port>").
bool IsXcvName(LPCWSTR name);
BOOL OpenXcv(LPCWSTR name, LPHANDLE phPrinter, LPPRINTER_DEFAULTSW pDefault);
// True when the handle was a transceive handle (and is closed now).
bool CloseXcv(HANDLE h);
}  // namespace plat::spool
