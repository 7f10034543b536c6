// The host main of every program of the package: it gives the program the Windows view of its
// process, calls its wWinMain (else WinMain) and ends through ExitProcess with the 32-bit result,
// which a parent of the layer reads whole through GetExitCodeProcess.
#include <windows.h>

#include <cstdio>

#include "plat/entry.h"

// A program defines one of them; the other stays unresolved.
#pragma weak wWinMain
#pragma weak WinMain

int main(int argc, char** argv) {
    PlatEntryStart(argc, argv);
    HINSTANCE instance = GetModuleHandleW(nullptr);
    int result;
    if (wWinMain) {
        result = wWinMain(instance, nullptr, PlatEntryArgumentsW(), SW_SHOWDEFAULT);
    } else if (WinMain) {
        result = WinMain(instance, nullptr, PlatEntryArgumentsA(), SW_SHOWDEFAULT);
    } else {
        std::fputs("the program defines neither wWinMain nor WinMain\n", stderr);
        result = 1;
    }
    ExitProcess(static_cast<UINT>(result));
}
