#pragma once
// What the rest of the layer (GDI, the engine's abort check) asks of the spooler's jobs.
#include <windows.h>

namespace plat::spool {

// The job of the document open on a printer handle, 0 when none is open.
DWORD OpenJobOf(HANDLE hPrinter);
// The job was cancelled or deleted from the queue.
bool JobCancelled(DWORD jobId);

}  // namespace plat::spool
