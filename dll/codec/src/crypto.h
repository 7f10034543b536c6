#pragma once
// The MD5 digest and the MD5-keyed RC4 cipher, both through the crypto service. Failures raise the
// MD5Exception classes; a crypto call that runs out of memory raises std::bad_alloc.
#include <array>
#include <cstddef>
#include <cstdint>

namespace ksvcodec {

std::array<uint8_t, 16> Md5Digest(const void* data, size_t size);

// RC4 under the key that the base provider derives from MD5(key). The buffer returned is for
// KsvCodecFree; *outLen is the byte count the provider reports.
uint8_t* Md5Encrypt(const uint8_t* data, size_t dataLen, const uint8_t* key, size_t keyLen, int* outLen);
uint8_t* Md5Decrypt(const uint8_t* data, size_t dataLen, const uint8_t* key, size_t keyLen, int* outLen);

// Overwrites memory that held a key, a password or a cipher text.
void Wipe(void* data, size_t size);

}  // namespace ksvcodec
