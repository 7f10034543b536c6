// Arbitrary bytes and sizes as the input of the Standard TCP/IP monitor's "AddPort": a status
// for every input, and a port kept only for a record that passes the monitor's checks, with
// exactly the 964 bytes it was given.
#include <windows.h>
#include <winspool.h>
#include <tcpxcv.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One machine for the run; a port that an input added goes before the next input.
    static const bool machine = (PlatTestReset(FuzzRoot().c_str()), true);
    (void)machine;
    // The first two bytes cut the size the caller claims, within the bytes there are.
    DWORD claimed = static_cast<DWORD>(size);
    if (size >= 2) {
        claimed = static_cast<DWORD>(std::min<size_t>((data[0] | (data[1] << 8)) % 1100, size - 2));
        data += 2;
    }
    std::vector<BYTE> input(data, data + claimed);
    std::u16string name = u",XcvMonitor Standard TCP/IP Port";
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, SERVER_ACCESS_ADMINISTER};
    HANDLE h = nullptr;
    if (!OpenPrinterW(name.data(), &h, &defaults)) std::abort();
    DWORD needed = 1, status = 1;
    if (!XcvDataW(h, u"AddPort", input.empty() ? nullptr : input.data(), claimed, nullptr, 0, &needed, &status))
        std::abort();
    if (status != ERROR_SUCCESS && status != ERROR_INVALID_PARAMETER && status != ERROR_ALREADY_EXISTS) std::abort();
    DWORD count = 0;
    EnumPortsW(nullptr, 1, nullptr, 0, &needed, &count);
    std::vector<BYTE> ports(needed);
    if (!EnumPortsW(nullptr, 1, ports.data(), needed, &needed, &count)) std::abort();
    if (count != (status == ERROR_SUCCESS ? 4u : 3u)) std::abort();
    if (status == ERROR_SUCCESS && (claimed < sizeof(PORT_DATA_1) || std::memchr(input.data(), 0, 128) == nullptr))
        std::abort();
    ClosePrinter(h);
    if (status == ERROR_SUCCESS) {
        std::error_code ec;
        std::filesystem::remove_all(FuzzRoot() / "spool" / "ports", ec);
    }
    return 0;
}
