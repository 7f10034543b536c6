/*
 * Enciphers a short ASCII password as hex text and turns it back. FormKey makes a 32-byte key from
 * an MD5 digest, and Encipher and Decipher both XOR a zero-filled block with it, so the same form
 * and key text must serve both ways. Key material and plain text are wiped once used, and the
 * result is a malloc buffer that passes to the caller.
 */
#include "password.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include <ksvcodec.h>

#include "codec_config.h"
#include "crypto.h"
#include "exceptions.h"

namespace ksvcodec {

namespace {

const char kUnit[] = "PasswordCodec";
const size_t kBlock = KSVCODEC_PASSWORD_MAX;

// Length is tested first, so a password that is both too long and not ASCII reports its length.
// Zero units pass, which lets Decipher accept the padding.
template <class Unit>
int Check(const Unit* password, size_t length) {
    if (length > kBlock) return KSVCODEC_ERROR_PASSWORD_TOO_LONG;
    for (size_t i = 0; i < length; ++i)
        if (uint32_t(password[i]) >= 0x80) return KSVCODEC_ERROR_PASSWORD_NOT_ASCII;
    return KSVCODEC_SUCCESS;
}

// Takes both cases, though Encipher writes capitals; -1 marks a character that is no hex digit.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

char* NewText(size_t length) {
    auto* p = static_cast<char*>(std::malloc(length + 1));
    if (!p) throw std::bad_alloc();
    p[length] = '\0';
    return p;
}

}  // namespace

int CheckPassword(const unsigned char* password, size_t length) { return Check(password, length); }
int CheckPassword(const char16_t* password, size_t length) { return Check(password, length); }

std::array<uint8_t, 32> FormKey(KeyForm form, const char* keyText, size_t keyTextLen) {
    const CipherConfig& config = GetCipherConfig();
    std::string material;
    // Reserving the whole size first keeps the appends from reallocating, which would leave pieces
    // of the key text in freed memory.
    material.reserve(config.keyPrefix.size() + keyTextLen + config.keySuffix.size());
    material += config.keyPrefix;
    material.append(keyText ? keyText : "", keyText ? keyTextLen : 0);
    if (form == KeyForm::String) material += config.keySuffix;
    std::array<uint8_t, 16> digest;
    try {
        digest = Md5Digest(material.data(), material.size());
    } catch (...) {
        Wipe(material.data(), material.size());
        throw;
    }
    Wipe(material.data(), material.size());
    const uint8_t mask = form == KeyForm::Date ? config.dateMask : config.stringMask;
    std::array<uint8_t, 32> key;
    for (size_t i = 0; i < 16; ++i) {
        key[i] = digest[i];
        // The second half is the digest again under the form's mask: with mask 0x5C, a digest byte
        // 0x1F gives 0x1F in the first half and 0x43 in the second.
        key[16 + i] = uint8_t(digest[i] ^ mask);
    }
    Wipe(digest.data(), digest.size());
    return key;
}

char* Encipher(KeyForm form, const char* password, size_t passwordLen, const char* keyText, size_t keyTextLen,
               int* outLen) {
    if (CheckPassword(reinterpret_cast<const unsigned char*>(password), passwordLen) != KSVCODEC_SUCCESS)
        KSVCODEC_RAISE(InvalidPassword, kUnit);
    // Bytes behind the password stay zero, so the cipher text has the same length for each
    // password and does not show how long it is.
    std::array<uint8_t, 32> block{};
    if (passwordLen) std::memcpy(block.data(), password, passwordLen);
    std::array<uint8_t, 32> key = FormKey(form, keyText, keyTextLen);
    char* out = nullptr;
    try {
        out = NewText(2 * kBlock);
    } catch (...) {
        Wipe(block.data(), block.size());
        Wipe(key.data(), key.size());
        throw;
    }
    static const char kHex[] = "0123456789ABCDEF";
    for (size_t i = 0; i < kBlock; ++i) {
        // "A" is 0x41; with key byte 0x1F it becomes 0x5E and is written as "5E".
        uint8_t b = block[i] ^ key[i];
        out[2 * i] = kHex[b >> 4];
        out[2 * i + 1] = kHex[b & 15];
    }
    Wipe(block.data(), block.size());
    Wipe(key.data(), key.size());
    *outLen = int(2 * kBlock);
    return out;
}

char* Decipher(KeyForm form, const char* cipherText, size_t cipherTextLen, const char* keyText, size_t keyTextLen,
               int* outLen) {
    // Two digits make a byte, so an empty, odd or overlong text is refused before a key is formed.
    if (cipherTextLen < 2 || cipherTextLen % 2 || cipherTextLen > 2 * kBlock) KSVCODEC_RAISE(InvalidPassword, kUnit);
    const size_t n = cipherTextLen / 2;
    std::array<uint8_t, 32> block{};
    for (size_t i = 0; i < n; ++i) {
        int hi = HexDigit(cipherText[2 * i]), lo = HexDigit(cipherText[2 * i + 1]);
        if (hi < 0 || lo < 0) KSVCODEC_RAISE(InvalidPassword, kUnit);
        block[i] = uint8_t(hi << 4 | lo);
    }
    std::array<uint8_t, 32> key = FormKey(form, keyText, keyTextLen);
    // Runs over the whole block even for a shorter cipher text; the bytes from n on then hold bare
    // key bytes, which are not copied out and are wiped with the block.
    for (size_t i = 0; i < kBlock; ++i) block[i] ^= key[i];
    Wipe(key.data(), key.size());
    // The cipher text carries no checksum, so this ASCII test is what can reveal a wrong key. A
    // wrong key whose bytes all happen to land below 0x80 passes and gives a wrong password.
    if (CheckPassword(block.data(), n) != KSVCODEC_SUCCESS) {
        Wipe(block.data(), block.size());
        KSVCODEC_RAISE(InvalidPassword, kUnit);
    }
    char* out = nullptr;
    try {
        out = NewText(n);
    } catch (...) {
        // A failed allocation must not leave the plain password on the stack.
        Wipe(block.data(), block.size());
        throw;
    }
    std::memcpy(out, block.data(), n);
    Wipe(block.data(), block.size());
    *outLen = int(n);
    return out;
}

}  // namespace ksvcodec
