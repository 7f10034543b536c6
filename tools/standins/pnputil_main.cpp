// pnputil.exe: lists, adds and deletes staged driver packages; prints to standard output.
#include <cstdio>
#include <string>

#include "standins.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR lpCmdLine, int) {
    std::u16string out;
    DWORD code = standins::PnpUtil(standins::SplitArguments(lpCmdLine ? lpCmdLine : u""), out);
    int n = WideCharToMultiByte(CP_UTF8, 0, out.data(), static_cast<int>(out.size()), nullptr, 0, nullptr, nullptr);
    std::string text(n > 0 ? n : 0, '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, out.data(), static_cast<int>(out.size()), text.data(), n, nullptr, nullptr);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    return static_cast<int>(code);
}
