// RC4 over a buffer, keyed by the base provider's derivation from the MD5 of the key bytes.
#include <windows.h>
#include <wincrypt.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "crypto.h"
#include "exceptions.h"

namespace ksvcodec {

namespace {

const char kUnit[] = "MD5Codec";
// How often an encipherment that ran out of memory in the provider is tried again.
const int kNoMemoryRetries = 8;

bool OutOfMemory() { return GetLastError() == DWORD(ERROR_NOT_ENOUGH_MEMORY); }

// Holds what one call acquires and releases it on return or throw: the key and hash first, the
// provider they belong to last. A copy would release the same handles twice.
struct Session {
    HCRYPTPROV prov = 0;
    HCRYPTHASH hash = 0;
    HCRYPTKEY key = 0;
    uint8_t* buffer = nullptr;  // until handed out

    ~Session() {
        std::free(buffer);
        if (key) CryptDestroyKey(key);
        if (hash) CryptDestroyHash(hash);
        if (prov) CryptReleaseContext(prov, 0);
    }

    // Hashes the key bytes with MD5 and derives the RC4 key from that hash. It must run before the
    // cipher calls, and once per Session, since it overwrites the handles without releasing them.
    void Open(const uint8_t* keyBytes, size_t keyLen) {
        // The base provider is named because its default key length shapes the cipher text; a
        // provider with another default would give other bytes. Flags of 0 open the user's default
        // key container, and the second try below creates it when it does not exist.
        if (!CryptAcquireContextW(&prov, nullptr, MS_DEF_PROV_W, PROV_RSA_FULL, 0)) {
            prov = 0;
            if (OutOfMemory()) throw std::bad_alloc();
            if (!CryptAcquireContextW(&prov, nullptr, MS_DEF_PROV_W, PROV_RSA_FULL, CRYPT_NEWKEYSET)) {
                prov = 0;
                if (OutOfMemory()) throw std::bad_alloc();
                KSVCODEC_RAISE(MD5AcquireContextFailure, kUnit);
            }
        }
        if (!CryptCreateHash(prov, CALG_MD5, 0, 0, &hash)) {
            hash = 0;
            if (OutOfMemory()) throw std::bad_alloc();
            KSVCODEC_RAISE(MD5CreateHashFailure, kUnit);
        }
        if (!CryptHashData(hash, keyBytes, DWORD(keyLen), 0)) {
            if (OutOfMemory()) throw std::bad_alloc();
            KSVCODEC_RAISE(MD5HashDataFailure, kUnit);
        }
        // No length in the flags: the provider's default RC4 key length and salt.
        if (!CryptDeriveKey(prov, CALG_RC4, hash, CRYPT_EXPORTABLE, &key)) {
            key = 0;
            if (OutOfMemory()) throw std::bad_alloc();
            KSVCODEC_RAISE(MD5CreateKeyFailure, kUnit);
        }
    }

    void Allocate(size_t size) {
        // malloc(0) may return null, which would look like a lack of memory, so at least one byte
        // is asked for.
        buffer = static_cast<uint8_t*>(std::malloc(std::max<size_t>(size, 1)));
        if (!buffer) throw std::bad_alloc();
    }
};

// The crypto service takes lengths as DWORD; longer ones are refused here instead of being cut by
// the casts that follow.
void CheckLengths(size_t dataLen, size_t keyLen) {
    if (dataLen > 0xFFFFFFFFu - 64 || keyLen > 0xFFFFFFFFu) throw std::length_error("too long");
}

}  // namespace

// Works in place on a copy, so the caller's data stays as it was.
uint8_t* Md5Encrypt(const uint8_t* data, size_t dataLen, const uint8_t* key, size_t keyLen, int* outLen) {
    CheckLengths(dataLen, keyLen);
    Session s;
    s.Open(key, keyLen);
    // The buffer may be larger than the data: 5 bytes get 32, and len says how many count.
    size_t size = std::max<size_t>(dataLen, 32);
    s.Allocate(size);
    if (dataLen) std::memcpy(s.buffer, data, dataLen);
    DWORD len = DWORD(dataLen);
    for (int attempt = 0;; ++attempt) {
        // CryptEncrypt writes to len, so each attempt sets it again.
        len = DWORD(dataLen);
        if (CryptEncrypt(s.key, 0, TRUE, 0, s.buffer, &len, DWORD(size))) break;
        DWORD error = GetLastError();
        if (error == DWORD(ERROR_NOT_ENOUGH_MEMORY)) throw std::bad_alloc();
        // NTE_NO_MEMORY alone leads to another try with a larger buffer; other errors end the call
        // at once.
        if (error != NTE_NO_MEMORY) KSVCODEC_RAISE(MD5EncryptFailure, kUnit);
        // Attempts run from 0 to 8, so there are at most nine calls and eight growths: a 32-byte
        // buffer reaches 288 bytes.
        if (attempt == kNoMemoryRetries) throw std::bad_alloc();
        // The old block stays with the session until realloc succeeds, so the destructor can still
        // free it after a failure.
        auto* grown = static_cast<uint8_t*>(std::realloc(s.buffer, size + 32));
        if (!grown) throw std::bad_alloc();
        s.buffer = grown;
        size += 32;
    }
    *outLen = int(len);
    uint8_t* out = s.buffer;
    // Detaching the buffer keeps the destructor from freeing the result.
    s.buffer = nullptr;
    return out;
}

// Derives the same RC4 key as Md5Encrypt. RC4 carries no check of its content, so a wrong key
// gives different bytes rather than an error.
uint8_t* Md5Decrypt(const uint8_t* data, size_t dataLen, const uint8_t* key, size_t keyLen, int* outLen) {
    CheckLengths(dataLen, keyLen);
    Session s;
    s.Open(key, keyLen);
    // The deciphered bytes take no more room than the input, so no slack is added.
    s.Allocate(dataLen);
    if (dataLen) std::memcpy(s.buffer, data, dataLen);
    DWORD len = DWORD(dataLen);
    if (!CryptDecrypt(s.key, 0, TRUE, 0, s.buffer, &len)) {
        if (OutOfMemory()) throw std::bad_alloc();
        KSVCODEC_RAISE(MD5DecryptFailure, kUnit);
    }
    *outLen = int(len);
    uint8_t* out = s.buffer;
    s.buffer = nullptr;
    return out;
}

}  // namespace ksvcodec
