// rundll32.exe: runs printui.dll,PrintUIEntry on the machine; the exit code is 0 or the error.
#include "standins.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR lpCmdLine, int) {
    return static_cast<int>(standins::Rundll32(lpCmdLine ? lpCmdLine : u""));
}
