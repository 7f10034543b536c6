// Nettrin's reply decoder on arbitrary datagrams: the first byte picks the version the get
// waits for, the rest is the datagram. A reply that decodes gives its value or an error; a
// text never holds a zero unit.
#include <cstdint>
#include <cstdlib>

#include "ber.h"
#include "fuzz_machine.h"
#include "nettrin.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzMachine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 65536) return 0;
    const int version = data[0] & 1;
    static const nettrin::Oid requested = {1, 3, 6, 1, 2, 1, 1, 1, 0};
    nettrin::Reply reply;
    auto kind = nettrin::DecodeReply(data + 1, size - 1, version, "public", 0x1234, reply);
    if (kind != nettrin::ReplyKind::Good) return 0;
    if (reply.valueLength > size || reply.name.size() > nettrin::kMaxOidArcs) std::abort();
    nettrin::Value value;
    DWORD err = nettrin::ConvertReply(reply, requested, value);
    if (err == 0 && value.type == SNMP_TYPE_OCTETSTRING)
        for (char16_t c : value.text)
            if (c == 0) std::abort();
    if (err != 0 && (value.hasText || value.type != 0)) std::abort();
    return 0;
}
