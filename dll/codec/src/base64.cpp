/*
 * Turns a byte range into padded Base64 text in a heap buffer. The constructor keeps just the
 * pointer and length, so the input must stay alive until Encode returns. Encode reserves the full
 * result, writes whole groups straight behind the used bytes, then pads what is left.
 */
#include <cstdint>

#include "buffer.h"
#include "codecs.h"

namespace ksvcodec {

namespace {
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

struct Base64Encodor::PImpl {
    OutBuffer out{512};
    const unsigned char* in;
    size_t inLen;
    uint32_t accumulator = 0;
    int count = 0;  // input bytes in the accumulator, 0 to 2
};

Base64Encodor::Base64Encodor(const unsigned char* in, size_t inLen) : impl_(std::make_shared<PImpl>()) {
    impl_->in = in;
    impl_->inLen = inLen;
}

char* Base64Encodor::Encode(int* outLen) {
    PImpl& s = *impl_;
    size_t groups = s.inLen / 3 + (s.inLen % 3 != 0);
    // The length is handed back as an int, so at most 536870911 groups of four characters are
    // accepted.
    if (groups > size_t(INT32_MAX) / 4) throw std::length_error("result too long");
    s.out.Reserve(groups * 4);

    const unsigned char* p = s.in;
    size_t whole = s.inLen - s.inLen % 3;
    char* o = s.out.Tail();
    for (size_t i = 0; i < whole; i += 3, o += 4) {
        // Three bytes make 24 bits, cut into four 6-bit indices: "Man" is 0x4D616E, giving 19, 22,
        // 5, 46 and so "TWFu".
        uint32_t v = uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8 | p[i + 2];
        o[0] = kAlphabet[v >> 18];
        o[1] = kAlphabet[(v >> 12) & 63];
        o[2] = kAlphabet[(v >> 6) & 63];
        o[3] = kAlphabet[v & 63];
    }
    s.out.Commit(whole / 3 * 4);

    for (size_t i = whole; i < s.inLen; ++i) {
        s.accumulator = (s.accumulator << 8) | p[i];
        ++s.count;
    }
    if (s.count) {
        // The bytes left stand at the top of the 24 bits; "=" fills the group.
        uint32_t v = s.accumulator << (8 * (3 - s.count));
        for (int k = 0; k <= s.count; ++k) s.out.Put(kAlphabet[(v >> (18 - 6 * k)) & 63]);
        for (int k = s.count; k < 3; ++k) s.out.Put('=');
        s.accumulator = 0;
        s.count = 0;
    }
    return s.out.Release(outLen);
}

}  // namespace ksvcodec
