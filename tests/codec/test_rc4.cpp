// KsvMD5Encrypt / KsvMD5Decrypt: RC4 under the key the base provider derives from MD5(key bytes),
// that is the digest's first 5 bytes and 11 zero bytes, checked with openssl.
#include <wincrypt.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <vector>

#include "calls.h"
#include "machine.h"
#include "oracle.h"
#include "plat/test_crypto.h"
#include "plat/testing.h"

namespace {

using namespace codec_test;

using Rc4Test = CryptoHandlesTest;

// The result of one call with the bytes copied out, so that a test need not free anything. The
// buffer flag keeps whether a pointer was returned, which the bytes cannot tell for an empty
// result.
struct Crypted {
    INT rc = -1;
    std::string bytes;
    bool buffer = false;
};

// Runs either direction, as both exports have the same signature, and gives the library's buffer
// back before returning.
Crypted Crypt(PFN_KSV_MD5_CRYPT fn, const std::string& data, const std::string& key) {
    Crypted r;
    BYTE* out = nullptr;
    INT len = -1;
    r.rc = fn(reinterpret_cast<const BYTE*>(data.data()), INT(data.size()), reinterpret_cast<const BYTE*>(key.data()),
              INT(key.size()), &out, &len);
    r.buffer = out != nullptr;
    // The pointer and length are read on success alone, since a failing call leaves them as they
    // were: null and -1 here, and -1 as a size would be huge.
    if (r.rc == KSVCODEC_SUCCESS) r.bytes.assign(reinterpret_cast<char*>(out), size_t(len));
    KsvCodecFree(out);
    return r;
}

// The 16-byte RC4 key: MD5(key bytes) cut to 40 bits, then 11 zero salt bytes.
std::string DerivedKeyHex(const std::string& keyBytes) {
    std::string digest = Python("import hashlib, sys\nsys.stdout.write(hashlib.md5(sys.stdin.buffer.read()).hexdigest())\n",
                                keyBytes);
    // 10 hex digits are the 5 digest bytes and 22 zeros are the 11 salt bytes, together the 32
    // digits of a 16-byte key. Leaving out the zeros would give RC4 a 5-byte key and another key
    // stream.
    return digest.substr(0, 10) + std::string(22, '0');
}

TEST_F(Rc4Test, MatchesOpensslWithTheDerivedKey) {
    // A fixed seed keeps the random key and data the same from run to run.
    std::mt19937 rng(4);
    const std::vector<std::string> keys{"", "k", "device key", RandomBytes(rng, 40)};
    for (const auto& key : keys) {
        const std::string keyHex = DerivedKeyHex(key);
        // The lengths go from a single byte to 100000, with 31, 32 and 33 lying around a power of
        // two, where a mistake in buffer sizes would show.
        for (size_t n : {1u, 5u, 31u, 32u, 33u, 1000u, 100000u}) {
            std::string data = RandomBytes(rng, n);
            auto enc = Crypt(KsvMD5Encrypt, data, key);
            ASSERT_EQ(enc.rc, KSVCODEC_SUCCESS);
            ASSERT_EQ(enc.bytes.size(), n) << "RC4 keeps the length";
            // Compared as hex so that a mismatch prints readably. The round trip below could not
            // replace this check, as a wrong key used in both directions would still restore the
            // data.
            EXPECT_EQ(Hex(enc.bytes), Hex(OpensslRc4(keyHex, data))) << "key " << Hex(key) << " length " << n;
            auto dec = Crypt(KsvMD5Decrypt, enc.bytes, key);
            ASSERT_EQ(dec.rc, KSVCODEC_SUCCESS);
            EXPECT_EQ(dec.bytes, data);
        }
    }
}

// A caller can rely on a non-null pointer after success even for length 0, and has to free it as
// usual. Null data is accepted because its length is 0.
TEST_F(Rc4Test, EmptyDataStillGivesABuffer) {
    for (auto fn : {KsvMD5Encrypt, KsvMD5Decrypt}) {
        BYTE* out = nullptr;
        INT len = -1;
        EXPECT_EQ(fn(nullptr, 0, reinterpret_cast<const BYTE*>("k"), 1, &out, &len), KSVCODEC_SUCCESS);
        EXPECT_EQ(len, 0);
        EXPECT_NE(out, nullptr);
        KsvCodecFree(out);
    }
}

TEST_F(Rc4Test, BadArgumentsLeaveTheOutputsAlone) {
    const BYTE data[4] = {1, 2, 3, 4};
    for (auto fn : {KsvMD5Encrypt, KsvMD5Decrypt}) {
        // 0x10 is a marker that is not dereferenced. Starting from a value other than null shows a
        // call that clears the pointer as well as one that sets it. The password functions differ
        // here: they set the length to 0 on failure.
        BYTE* out = reinterpret_cast<BYTE*>(0x10);
        INT len = 55;
        EXPECT_EQ(fn(data, -1, data, 1, &out, &len), KSVCODEC_ERROR);
        EXPECT_EQ(fn(data, 4, data, INT_MIN, &out, &len), KSVCODEC_ERROR);
        EXPECT_EQ(fn(nullptr, 4, data, 1, &out, &len), KSVCODEC_ERROR);
        EXPECT_EQ(fn(data, 4, nullptr, 1, &out, &len), KSVCODEC_ERROR);
        EXPECT_EQ(fn(data, 4, data, 1, nullptr, &len), KSVCODEC_ERROR);
        EXPECT_EQ(fn(data, 4, data, 1, &out, nullptr), KSVCODEC_ERROR);
        EXPECT_EQ(out, reinterpret_cast<BYTE*>(0x10));
        EXPECT_EQ(len, 55);
    }
}

// The cipher uses the user's default key container of the base provider: a fresh machine has
// none, so the first call creates it, and later calls open it at once.
TEST_F(Rc4Test, CreatesTheDefaultKeyContainerOnce) {
    EXPECT_EQ(Crypt(KsvMD5Encrypt, "data", "k").rc, KSVCODEC_SUCCESS);
    // The first call takes two acquires, the open that finds no container and the one that creates
    // it.
    EXPECT_EQ(PlatTestCryptoCalls("CryptAcquireContext"), 2u);
    EXPECT_EQ(Crypt(KsvMD5Encrypt, "data", "k").rc, KSVCODEC_SUCCESS);
    // The count runs on from the call before, so 3 means that the second call needed one acquire.
    // A count of 4 would mean that the container was not kept.
    EXPECT_EQ(PlatTestCryptoCalls("CryptAcquireContext"), 3u);
}

TEST_F(Rc4Test, CryptoFailuresGiveTheirCodes) {
    const std::string data = "some data to encipher";
    // Made before any failure is set up. It is what a successful encryption must give and also the
    // input for decryption.
    const std::string expected = Crypt(KsvMD5Encrypt, data, "k").bytes;
    // Both results stand in one row because a failure in CryptEncrypt must not touch decryption,
    // nor one in CryptDecrypt encryption, while the shared steps for context, hash and key break
    // both.
    struct Case {
        const char* function;
        DWORD error;
        DWORD times;
        INT encrypt;  // result of KsvMD5Encrypt
        INT decrypt;  // result of KsvMD5Decrypt
    };
    // NTE_NO_MEMORY from CryptEncrypt leads to another try, so 1 or 3 failures still end in
    // success. ERROR_NOT_ENOUGH_MEMORY ends the call at once with the allocation code, and
    // ERROR_MORE_DATA counts as an ordinary crypto failure. The acquire rows fail without end
    // because one failed open is normally followed by creating the container.
    const Case cases[] = {
        // Out of memory in the provider: the encipherment is tried again in a larger buffer.
        {"CryptEncrypt", NTE_NO_MEMORY, 1, KSVCODEC_SUCCESS, KSVCODEC_SUCCESS},
        {"CryptEncrypt", NTE_NO_MEMORY, 3, KSVCODEC_SUCCESS, KSVCODEC_SUCCESS},
        // ... but not for ever.
        {"CryptEncrypt", NTE_NO_MEMORY, PLAT_CRYPTO_FAIL_ALWAYS, KSVCODEC_ERROR_ALLOCATE_FAILURE, KSVCODEC_SUCCESS},
        {"CryptEncrypt", NTE_BAD_KEY, 1, KSVCODEC_ERROR_MD5_CRYPT_FAILURE, KSVCODEC_SUCCESS},
        {"CryptEncrypt", ERROR_MORE_DATA, 1, KSVCODEC_ERROR_MD5_CRYPT_FAILURE, KSVCODEC_SUCCESS},
        {"CryptEncrypt", ERROR_NOT_ENOUGH_MEMORY, 1, KSVCODEC_ERROR_ALLOCATE_FAILURE, KSVCODEC_SUCCESS},
        {"CryptDecrypt", NTE_BAD_DATA, 1, KSVCODEC_SUCCESS, KSVCODEC_ERROR_MD5_CRYPT_FAILURE},
        {"CryptDecrypt", ERROR_NOT_ENOUGH_MEMORY, 1, KSVCODEC_SUCCESS, KSVCODEC_ERROR_ALLOCATE_FAILURE},
        {"CryptAcquireContext", NTE_KEYSET_NOT_DEF, PLAT_CRYPTO_FAIL_ALWAYS, KSVCODEC_ERROR_MD5_CRYPT_FAILURE,
         KSVCODEC_ERROR_MD5_CRYPT_FAILURE},
        {"CryptAcquireContext", ERROR_NOT_ENOUGH_MEMORY, PLAT_CRYPTO_FAIL_ALWAYS, KSVCODEC_ERROR_ALLOCATE_FAILURE,
         KSVCODEC_ERROR_ALLOCATE_FAILURE},
        {"CryptCreateHash", NTE_BAD_ALGID, PLAT_CRYPTO_FAIL_ALWAYS, KSVCODEC_ERROR_MD5_CRYPT_FAILURE,
         KSVCODEC_ERROR_MD5_CRYPT_FAILURE},
        {"CryptHashData", NTE_BAD_HASH, PLAT_CRYPTO_FAIL_ALWAYS, KSVCODEC_ERROR_MD5_CRYPT_FAILURE,
         KSVCODEC_ERROR_MD5_CRYPT_FAILURE},
        {"CryptDeriveKey", NTE_BAD_ALGID, PLAT_CRYPTO_FAIL_ALWAYS, KSVCODEC_ERROR_MD5_CRYPT_FAILURE,
         KSVCODEC_ERROR_MD5_CRYPT_FAILURE},
        {"CryptDeriveKey", ERROR_NOT_ENOUGH_MEMORY, PLAT_CRYPTO_FAIL_ALWAYS, KSVCODEC_ERROR_ALLOCATE_FAILURE,
         KSVCODEC_ERROR_ALLOCATE_FAILURE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.function) + " " + std::to_string(c.error) + " x" + std::to_string(c.times));
        for (bool encrypt : {true, false}) {
            // Without a reset for each direction, failures left over from the run before could
            // strike this one. It has to come before the new failure is set.
            PlatTestReset(Root().c_str());
            PlatTestCryptoFail(c.function, c.error, 0, c.times);
            BYTE* out = reinterpret_cast<BYTE*>(0x10);
            INT len = 55;
            const std::string& in = encrypt ? data : expected;
            // RC4 keeps the length, so both inputs have the same size, and the key "k" matches the
            // one used to make the expected text.
            INT rc = (encrypt ? KsvMD5Encrypt : KsvMD5Decrypt)(reinterpret_cast<const BYTE*>(in.data()), INT(in.size()),
                                                               reinterpret_cast<const BYTE*>("k"), 1, &out, &len);
            EXPECT_EQ(rc, encrypt ? c.encrypt : c.decrypt) << (encrypt ? "encrypt" : "decrypt");
            if (rc == KSVCODEC_SUCCESS) {
                std::string got(reinterpret_cast<char*>(out), size_t(len));
                // After retries the output must equal that of an undisturbed call, which shows
                // that a new try starts again from the original data and not from a half-finished
                // buffer.
                EXPECT_EQ(got, encrypt ? expected : data);
                KsvCodecFree(out);
            } else {
                // On a crypto failure the outputs are left alone just as for bad arguments, so the
                // caller has nothing to free.
                EXPECT_EQ(out, reinterpret_cast<BYTE*>(0x10));
                EXPECT_EQ(len, 55);
            }
        }
    }
    EXPECT_LT(PlatTestCryptoCalls("CryptEncrypt"), 50u) << "the retries are bounded";
}

}  // namespace
