// Any datagram as a discovery reply, parsed through the real Cadwick.dll: a kept record has an
// IPv4 text, every field is terminated within its capacity and holds no control character.
#include <windows.h>

#include <cstdlib>

#include "../codec/fuzz_machine.h"
#include "brimmet.h"

namespace {

void CheckField(const WCHAR* field, int capacity) {
    int n = 0;
    while (n < capacity && field[n]) {
        if (field[n] < 0x20) std::abort();
        ++n;
    }
    if (n == capacity) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CUDPXmlCom* com = [] {
        FuzzMachine();
        return new CUDPXmlCom;
    }();
    static HKSVCMD cmd = com->Functions().CmdCreate(ServerSearchTagTable);
    if (!cmd || size > kDatagramMax) return 0;
    CMfpAddr addr;
    BOOL kept = com->ParseReply(data, DWORD(size), cmd, &addr);
    if (kept && !addr.IPv4[0]) std::abort();
    CheckField(addr.IPv4, 16);
    CheckField(addr.IPv6, 40);
    CheckField(addr.MachineName, 41);
    CheckField(addr.NetBIOSName, 16);
    CheckField(addr.RomVersion, 17);
    return 0;
}
