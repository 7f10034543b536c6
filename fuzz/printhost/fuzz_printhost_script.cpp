// The print host's drawing scripts: any text parses into commands or a reason.
#include <string>

#include "printhost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    printhost::Script script;
    std::string error;
    if (!printhost::ParseScript(std::string(reinterpret_cast<const char*>(data), size), &script, &error) &&
        error.empty())
        __builtin_trap();
    return 0;
}
