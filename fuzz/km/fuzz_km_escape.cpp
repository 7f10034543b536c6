// DrvEscape with any escape number and input and output buffers of exactly the sizes it is told.
// Input: escape (2 bytes), output size (1 byte), then the input buffer.
#include <cstring>
#include <vector>

#include "fuzz_km.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static DHPDEV pdev = [] {
        HANDLE printer = KmFuzzPrinter();
        static GDIINFO gi;
        static DEVINFO di;
        WCHAR port[] = u"IP_127.0.0.1", name[] = u"Fuzz Printer";
        return DrvEnablePDEV(nullptr, port, 0, nullptr, sizeof gi, reinterpret_cast<ULONG*>(&gi), sizeof di, &di,
                             nullptr, name, printer);
    }();
    if (size < 3) return 0;
    WORD esc;
    std::memcpy(&esc, data, 2);
    std::vector<uint8_t> in(data + 3, data + size), out(data[2]);
    SURFOBJ so{};
    so.dhpdev = pdev;
    DrvEscape(&so, esc % 32, static_cast<ULONG>(in.size()), in.empty() ? nullptr : in.data(),
              static_cast<ULONG>(out.size()), out.empty() ? nullptr : out.data());
    return 0;
}
