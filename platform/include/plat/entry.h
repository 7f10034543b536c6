#pragma once
// The layer's side of the program entry (platform/entry): the host main of every program calls
// these before and around the program's WinMain or wWinMain.
#include "../windef.h"

extern "C" {
// Sets up the Windows view of the process from the host arguments: the command line (the one a
// parent of the layer gave, else argv quoted by Windows' rules), __argc/__argv/__wargv and the
// current directory.
DECLSPEC_EXPORT void PlatEntryStart(int argc, char** argv);
// The text after the program name and the blanks that follow it, inside the command line.
DECLSPEC_EXPORT LPWSTR PlatEntryArgumentsW(void);
DECLSPEC_EXPORT LPSTR PlatEntryArgumentsA(void);
}
