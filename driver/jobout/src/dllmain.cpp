// Entry of the library: keeps its module handle for the log and the library loader.
#include <windows.h>

#include "module.h"

DLLEXPORT BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID lpReserved) {
    if (dwReason == DLL_PROCESS_ATTACH) {
        SetKelbrinModule(hInstance);
        DisableThreadLibraryCalls(hInstance);
    }
    return TRUE;
}
