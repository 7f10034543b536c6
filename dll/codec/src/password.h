#pragma once
// The password cipher: a password of up to 32 ASCII bytes, zero-padded to 32, XOR a key of 32
// bytes (the MD5 of the key material, then that digest XOR the form's mask), written as 64
// upper-case hexadecimal digits.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace ksvcodec {

enum class KeyForm { Date, String };

// 0 valid, 31 more than 32 units, 32 a unit of 0x80 or more.
int CheckPassword(const unsigned char* password, size_t length);
int CheckPassword(const char16_t* password, size_t length);

// The 32-byte key of a form for a key text.
std::array<uint8_t, 32> FormKey(KeyForm form, const char* keyText, size_t keyTextLen);

// Both return buffers for KsvCodecFree, terminated beyond *outLen; InvalidPassword on bad input.
char* Encipher(KeyForm form, const char* password, size_t passwordLen, const char* keyText, size_t keyTextLen,
               int* outLen);
char* Decipher(KeyForm form, const char* cipherText, size_t cipherTextLen, const char* keyText, size_t keyTextLen,
               int* outLen);

}  // namespace ksvcodec
