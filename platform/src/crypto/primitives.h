#pragma once
// MD5 (RFC 1321) and the RC4 stream, the two primitives behind the crypto service.
#include <array>
#include <cstddef>
#include <cstdint>

namespace plat::crypto {

class Md5 {
public:
    static constexpr size_t kDigestSize = 16;
    Md5();
    void Update(const uint8_t* data, size_t size);
    std::array<uint8_t, kDigestSize> Finish();

private:
    void Block(const uint8_t* block);
    uint32_t state_[4];
    uint64_t bytes_ = 0;
    uint8_t buffer_[64];
    size_t buffered_ = 0;
};

class Rc4 {
public:
    Rc4() = default;
    Rc4(const uint8_t* key, size_t size);
    void Apply(uint8_t* data, size_t size);

private:
    uint8_t s_[256] = {};
    uint8_t i_ = 0, j_ = 0;
};

// Overwrites a buffer that held key material so that it is not left in freed memory.
void Wipe(void* data, size_t size);

}  // namespace plat::crypto
