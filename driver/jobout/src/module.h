#pragma once
// This library's own module handle (its folder holds MLOG and the codec library).
#include <windows.h>

HMODULE KelbrinModule();
// Called from DllMain with the handle the loader gave.
void SetKelbrinModule(HMODULE hModule);
