// Orskell.exe: registers the printer driver and printer from the driver's INF, updates the
// driver, or removes printers, driver and language monitor again. Its only outputs are the
// changes to the system, the result bits as its exit code, and %TEMP%\Orskell.log.
#include "app.h"

static COrskellApp theApp;

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR lpCmdLine, int) { return int(theApp.Run(lpCmdLine)); }
