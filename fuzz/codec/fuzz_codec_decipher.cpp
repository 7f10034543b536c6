// The decipher exports, 8-bit and UTF-16, on arbitrary cipher and key texts. The first byte picks
// the export and where the input splits into cipher text and key text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <ksvcodec.h>

#include "fuzz_machine.h"

// Runs the four password decipher exports on fuzz input and aborts when a result breaks their
// contract. The initializer prepares the simulated machine before the first input; each run then
// picks one export, splits the bytes and has Check judge the outcome before the buffer is freed.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzMachine();
    return 0;
}

namespace {

// Success needs terminated 7-bit text of 1 to KSVCODEC_PASSWORD_MAX units; a listed error needs a
// null out and zero len. Callers start len at -1, so an export that leaves it unset is caught.
template <class Unit>
void Check(INT rc, const Unit* out, INT len) {
    switch (rc) {
    case KSVCODEC_SUCCESS:
        if (!out || len < 1 || len > KSVCODEC_PASSWORD_MAX || out[len] != 0) std::abort();
        for (INT i = 0; i < len; ++i)
            if (uint32_t(out[i]) >= 0x80) std::abort();
        break;
    case KSVCODEC_ERROR_INVALID_PASSWORD:
    case KSVCODEC_ERROR_MD5_CRYPT_FAILURE:
    case KSVCODEC_ERROR_ALLOCATE_FAILURE:
    case KSVCODEC_ERROR:
        if (out || len != 0) std::abort();
        break;
    default:
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096) return 0;
    const uint8_t selector = data[0];
    ++data;
    --size;
    // The upper six bits, 0 to 63, scale the split from nothing to the full size: selector 128
    // gives 32, and 10 bytes split at 320 / 63 = 5.
    size_t split = size ? (size_t(selector >> 2) * size) / 63 : 0;
    if (split > size) split = size;
    const bool stringForm = selector & 1;
    const bool wide = selector & 2;
    if (!wide) {
        const char* cipher = reinterpret_cast<const char*>(data);
        const char* key = cipher + split;
        LPSTR out = nullptr;
        INT len = -1;
        INT rc = (stringForm ? KsvPasswordDecryptWithStringA : KsvPasswordDecryptWithDateA)(
            cipher, INT(split), key, INT(size - split), &out, &len);
        Check(rc, out, len);
        KsvCodecFree(out);
    } else {
        // Copying aligns the units, and the extra one keeps data() usable for empty input. An odd
        // last byte is dropped.
        std::vector<WCHAR> units(size / 2 + 1);
        if (size / 2) std::memcpy(units.data(), data, size / 2 * 2);
        size_t n = size / 2, cut = split / 2;
        LPWSTR out = nullptr;
        INT len = -1;
        INT rc = (stringForm ? KsvPasswordDecryptWithStringW : KsvPasswordDecryptWithDateW)(
            units.data(), INT(cut), units.data() + cut, INT(n - cut), &out, &len);
        Check(rc, out, len);
        KsvCodecFree(out);
    }
    return 0;
}
