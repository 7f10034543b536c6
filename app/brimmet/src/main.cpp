// Brimmet.exe: finds the devices on the network by one UDP broadcast and lists them in the ini
// file named with /F; its only output is that file and its exit code.
#include <windows.h>

#include "brimmet.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR lpCmdLine, int) { return RunBrimmet(lpCmdLine); }
