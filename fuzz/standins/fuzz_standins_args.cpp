// Arbitrary argument texts for rundll32's printer-setup entry and for pnputil. The first byte
// picks the program; the rest is the command line as UTF-16LE.
#include <string>

#include "../platform/fuzz_machine.h"
#include "standins.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A machine with one printer INF and its files; the arguments may name them.
    static const bool ready = [] {
        PlatTestReset(FuzzRoot().c_str());
        auto dir = FuzzRoot() / "C" / "d";
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "p.inf", std::ios::binary)
            << "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=Printer\r\n[Manufacturer]\r\nQ=Q,NTamd64\r\n"
               "[Q.NTamd64]\r\n\"M\"=I,USBPRINT\\M1\r\n[I]\r\nCopyFiles=F\r\nDriverFile=a.dll\r\nDataFile=b.gpd\r\n"
               "ConfigFile=c.dll\r\n[F]\r\na.dll\r\nb.gpd\r\nc.dll\r\n[DestinationDirs]\r\nDefaultDestDir=66000\r\n";
        for (const char* f : {"a.dll", "b.gpd", "c.dll"}) std::ofstream(dir / f) << f;
        return true;
    }();
    (void)ready;
    if (size < 1) return 0;
    std::u16string text;
    for (size_t i = 1; i + 1 < size; i += 2) {
        char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        if (c == 0) break;
        text += c;
    }
    if (data[0] & 1) {
        std::u16string out;
        standins::PnpUtil(standins::SplitArguments(text), out);
    } else {
        standins::Rundll32(text);
    }
    return 0;
}
