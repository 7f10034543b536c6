/*
 * Computes MD5 digests over data that arrives in pieces of any size, and provides the wiping
 * routine for sensitive buffers. Update collects partial blocks and hands each full 64 bytes to
 * Block, which mixes them into the four state words. Finish sends the padding through Update too,
 * then writes out the state and wipes it, so an object yields one digest.
 */
#include <algorithm>
#include <cstring>

#include "crypto/primitives.h"

namespace plat::crypto {
namespace {

constexpr uint32_t kT[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};
constexpr int kShift[64] = {
    7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
    5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
    4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
    6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21,
};

// n must be 1 to 31, as a shift by 32 is undefined; kShift stays within 4 to 23.
inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

}  // namespace

Md5::Md5() : state_{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476} {}

// Message words are assembled from bytes, low byte first, so neither alignment nor the machine's
// byte order matters.
void Md5::Block(const uint8_t* p) {
    uint32_t x[16];
    for (int k = 0; k < 16; ++k)
        x[k] = uint32_t(p[4 * k]) | uint32_t(p[4 * k + 1]) << 8 | uint32_t(p[4 * k + 2]) << 16 |
               uint32_t(p[4 * k + 3]) << 24;
    uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    for (int k = 0; k < 64; ++k) {
        uint32_t f;
        int g;
        switch (k / 16) {
        case 0: f = (b & c) | (~b & d); g = k; break;
        case 1: f = (d & b) | (~d & c); g = (5 * k + 1) % 16; break;
        case 2: f = b ^ c ^ d; g = (3 * k + 5) % 16; break;
        default: f = c ^ (b | ~d); g = (7 * k) % 16; break;
        }
        uint32_t t = d;
        d = c;
        c = b;
        b = b + Rotl(a + f + kT[k] + x[g], kShift[k]);
        a = t;
    }
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
    Wipe(x, sizeof x);
}

void Md5::Update(const uint8_t* data, size_t size) {
    bytes_ += size;
    if (buffered_) {
        size_t take = std::min(size, sizeof buffer_ - buffered_);
        std::memcpy(buffer_ + buffered_, data, take);
        buffered_ += take;
        data += take;
        size -= take;
        // The block is still not full, so the data waits for the next call.
        if (buffered_ < sizeof buffer_) return;
        Block(buffer_);
        buffered_ = 0;
    }
    for (; size >= 64; data += 64, size -= 64) Block(data);
    if (size) {
        std::memcpy(buffer_, data, size);
        buffered_ = size;
    }
}

std::array<uint8_t, Md5::kDigestSize> Md5::Finish() {
    // Taken before Update adds the padding to bytes_.
    uint64_t bits = bytes_ * 8;
    uint8_t pad[72] = {0x80};
    // Leaves 8 bytes for the length at the end of a block. With 3 bytes buffered, 53 + 8 fill one
    // block; with 60, 60 + 8 reach the end of the next. The largest case, 56 buffered, needs all
    // 72 bytes of pad.
    size_t padLen = (buffered_ < 56) ? 56 - buffered_ : 120 - buffered_;
    for (int k = 0; k < 8; ++k) pad[padLen + k] = uint8_t(bits >> (8 * k));
    Update(pad, padLen + 8);
    std::array<uint8_t, kDigestSize> out;
    for (int k = 0; k < 4; ++k)
        for (int n = 0; n < 4; ++n) out[4 * k + n] = uint8_t(state_[k] >> (8 * n));
    Wipe(state_, sizeof state_);
    Wipe(buffer_, sizeof buffer_);
    return out;
}

void Wipe(void* data, size_t size) {
    // volatile keeps the stores from being dropped as dead writes.
    volatile uint8_t* p = static_cast<volatile uint8_t*>(data);
    while (size--) *p++ = 0;
}

}  // namespace plat::crypto
