// The print host's PNG reader: any bytes give a picture whose rows fit its size, or a reason.
#include <string>

#include "printhost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    printhost::Image img;
    std::string error;
    if (printhost::ReadPng(data, size, &img, &error)) {
        if (img.bits.size() < static_cast<size_t>(img.Stride()) * img.height) __builtin_trap();
    } else if (error.empty()) {
        __builtin_trap();
    }
    return 0;
}
