// The MD5 digest through the crypto service.
#include <windows.h>
#include <wincrypt.h>

#include <new>

#include "crypto.h"
#include "exceptions.h"

namespace ksvcodec {

namespace {

const char kUnit[] = "MD5";

// Handles of one call, released on every path.
struct Handles {
    // Zero marks a handle that is not held, which is why failed calls below set it back to zero.
    HCRYPTPROV prov = 0;
    HCRYPTHASH hash = 0;
    ~Handles() {
        // The hash goes before its provider, because it is not valid once the context is released.
        if (hash) CryptDestroyHash(hash);
        if (prov) CryptReleaseContext(prov, 0);
    }
};

// Must be asked right after the failed call, before another API call replaces the last error.
bool OutOfMemory() { return GetLastError() == DWORD(ERROR_NOT_ENOUGH_MEMORY); }

}  // namespace

// Each call opens and closes its own context, so calls share no state.
std::array<uint8_t, 16> Md5Digest(const void* data, size_t size) {
    Handles h;
    // A digest needs no stored keys, so a temporary context without a key container is enough.
    const DWORD flags = CRYPT_VERIFYCONTEXT | CRYPT_MACHINE_KEYSET;
    if (!CryptAcquireContextW(&h.prov, nullptr, nullptr, PROV_RSA_FULL, flags)) {
        if (OutOfMemory()) throw std::bad_alloc();
        if (!CryptAcquireContextW(&h.prov, nullptr, nullptr, PROV_RSA_FULL, flags | CRYPT_NEWKEYSET)) {
            h.prov = 0;
            if (OutOfMemory()) throw std::bad_alloc();
            KSVCODEC_RAISE(MD5AcquireContextFailure, kUnit);
        }
    }
    if (!CryptCreateHash(h.prov, CALG_MD5, 0, 0, &h.hash)) {
        h.hash = 0;
        if (OutOfMemory()) throw std::bad_alloc();
        KSVCODEC_RAISE(MD5CreateHashFailure, kUnit);
    }
    // Empty input skips the call, and the untouched hash then yields the MD5 of no bytes.
    if (size && !CryptHashData(h.hash, static_cast<const BYTE*>(data), DWORD(size), 0)) {
        if (OutOfMemory()) throw std::bad_alloc();
        KSVCODEC_RAISE(MD5HashDataFailure, kUnit);
    }
    std::array<uint8_t, 16> digest{};
    DWORD len = DWORD(digest.size());
    if (!CryptGetHashParam(h.hash, HP_HASHVAL, digest.data(), &len, 0) || len != digest.size()) {
        if (OutOfMemory()) throw std::bad_alloc();
        KSVCODEC_RAISE(MD5GetHashFailure, kUnit);
    }
    return digest;
}

// The volatile pointer keeps the compiler from dropping the writes as dead when the memory is
// freed or goes out of scope next.
void Wipe(void* data, size_t size) {
    volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
    while (size--) *p++ = 0;
}

}  // namespace ksvcodec
