#pragma once
// Shell functions of shell32 the programs use.
#include "windef.h"

extern "C" {
// The arguments of a command line by Windows' rules, in one block freed with LocalFree; an empty
// text gives the program's own path.
DECLSPEC_EXPORT LPWSTR* WINAPI CommandLineToArgvW(LPCWSTR lpCmdLine, int* pNumArgs);
}
