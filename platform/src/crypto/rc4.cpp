/*
 * Builds the RC4 permutation from a key and XORs the key stream over data in place; the position
 * carries over between Apply calls, and the same operation encrypts and decrypts.
 */
#include <utility>

#include "crypto/primitives.h"

namespace plat::crypto {

Rc4::Rc4(const uint8_t* key, size_t size) {
    for (int k = 0; k < 256; ++k) s_[k] = uint8_t(k);
    if (size == 0) return;
    uint8_t j = 0;
    for (int k = 0; k < 256; ++k) {
        j = uint8_t(j + s_[k] + key[k % size]);
        std::swap(s_[k], s_[j]);
    }
}

void Rc4::Apply(uint8_t* data, size_t size) {
    uint8_t i = i_, j = j_;
    for (size_t n = 0; n < size; ++n) {
        i = uint8_t(i + 1);
        j = uint8_t(j + s_[i]);
        std::swap(s_[i], s_[j]);
        data[n] ^= s_[uint8_t(s_[i] + s_[j])];
    }
    i_ = i;
    j_ = j;
}

}  // namespace plat::crypto
