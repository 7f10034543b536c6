// A program built on the layer's program entry (wWinMain, or WinMain with ENTRY_ANSI). It writes
// what its entry gave it to the file named by EXT_CHILD_OUT, one "key=hex" line each (UTF-16
// units or ANSI bytes as hex), and returns the code in ENTRY_EXIT (any 32-bit value).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

std::string Hex(const WCHAR* s) {
    std::string out;
    char buf[8];
    for (; s && *s; ++s) {
        std::snprintf(buf, sizeof buf, "%04x", static_cast<unsigned>(*s));
        out += buf;
    }
    return out;
}

std::string Hex(const char* s) {
    std::string out;
    char buf[4];
    for (; s && *s; ++s) {
        std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned char>(*s));
        out += buf;
    }
    return out;
}

// The host environment: a program started from a shell has a Windows environment of its own.
std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

int Report(const std::string& args) {
    std::string out = Env("EXT_CHILD_OUT");
    if (!out.empty()) {
        std::ofstream f(out, std::ios::binary);
        f << "cmdw=" << Hex(GetCommandLineW()) << "\n";
        f << "cmda=" << Hex(GetCommandLineA()) << "\n";
        f << "args=" << args << "\n";
        f << "argc=" << __argc << "\n";
        for (int i = 0; i < __argc; ++i) f << "wargv=" << Hex(__wargv[i]) << "\n";
        for (int i = 0; i < __argc; ++i) f << "argv=" << Hex(__argv[i]) << "\n";
        WCHAR cwd[MAX_PATH];
        GetCurrentDirectoryW(MAX_PATH, cwd);
        f << "cwd=" << Hex(cwd) << "\n";
        f << "pid=" << GetCurrentProcessId() << "\n";
        f << "handed=" << (GetEnvironmentVariableW(u"PLATFORM_COMMAND_LINE", cwd, MAX_PATH) || std::getenv("PLATFORM_COMMAND_LINE") ? 1 : 0)
          << "\n";
    }
    return static_cast<int>(std::strtoul(Env("ENTRY_EXIT").c_str(), nullptr, 0));
}

}  // namespace

#ifdef ENTRY_ANSI
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR lpCmdLine, int) { return Report(Hex(lpCmdLine)); }
#else
int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR lpCmdLine, int) { return Report(Hex(lpCmdLine)); }
#endif
