// A small program that the process tests put into the machine as a ".exe": it writes its
// arguments and environment to the file named by EXT_CHILD_OUT, then waits or exits as told:
//   --sleep <ms>   sleep before exiting
//   --exit <code>  exit with the code (through ExitProcess, so codes wider than 8 bits survive)
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

extern char** environ;

int main(int argc, char** argv) {
    if (const char* out = std::getenv("EXT_CHILD_OUT")) {
        std::ofstream f(out, std::ios::binary);
        f << "argc=" << argc << "\n";
        for (int i = 0; i < argc; ++i) f << "argv=" << argv[i] << "\n";
        for (char** e = environ; *e; ++e) f << "env=" << *e << "\n";
    }
    UINT code = 0;
    for (int i = 1; i + 1 < argc; ++i) {
        std::string a = argv[i];
        if (a == "--sleep") std::this_thread::sleep_for(std::chrono::milliseconds(std::strtoul(argv[i + 1], nullptr, 0)));
        if (a == "--exit") code = static_cast<UINT>(std::strtoul(argv[i + 1], nullptr, 0));
    }
    ExitProcess(code);
}
