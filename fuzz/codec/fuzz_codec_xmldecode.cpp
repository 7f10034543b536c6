// KsvXMLDecode on arbitrary bytes: the result is terminated, never longer than the input, and
// decoding what the encoder wrote gives the bytes back.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <ksvcodec.h>

#include "fuzz_machine.h"

// Decodes arbitrary bytes and checks the result, then encodes the same bytes and decodes that
// again to compare. The simulated machine is prepared once, before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzMachine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const char* in = reinterpret_cast<const char*>(data);
    LPSTR out = nullptr;
    INT len = -1;
    INT rc = KsvXMLDecode(in, INT(size), &out, &len);
    // Empty input must succeed with no buffer at all, so it skips the checks below, which need
    // one.
    if (size == 0) {
        if (rc != KSVCODEC_SUCCESS || len != 0 || out) std::abort();
        return 0;
    }
    if (rc != KSVCODEC_SUCCESS) {
        // Running out of memory is the only failure accepted, since any bytes count as decodable.
        if (rc != KSVCODEC_ERROR_ALLOCATE_FAILURE || out || len != 0) std::abort();
        return 0;
    }
    if (!out || len < 0 || size_t(len) > size || out[len] != '\0') std::abort();
    KsvCodecFree(out);

    LPSTR enc = nullptr, dec = nullptr;
    INT encLen = 0, decLen = 0;
    if (KsvXMLEncode(in, INT(size), &enc, &encLen) != KSVCODEC_SUCCESS || enc[encLen] != '\0') std::abort();
    if (KsvXMLDecode(enc, encLen, &dec, &decLen) != KSVCODEC_SUCCESS) std::abort();
    // The length is compared first, so memcmp never reads past a shorter result.
    if (size_t(decLen) != size || std::memcmp(dec, in, size) != 0 || dec[decLen] != '\0') std::abort();
    KsvCodecFree(enc);
    KsvCodecFree(dec);
    return 0;
}
