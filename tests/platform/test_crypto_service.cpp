// The crypto service: MD5 against RFC 1321 and python3's hashlib, RC4 keys derived from MD5 hashes
// against openssl, the providers' key-length and salt rules, key containers and the size protocol.
#include <wincrypt.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "../codec/oracle.h"
#include "machine.h"
#include "plat/test_crypto.h"
#include "plat/testing.h"

namespace {

using codec_test::Hex;

// The tests drive the CryptoAPI calls through contexts, hashes and keys, and compare the results
// with published digests, Python's hashlib and the openssl cipher. SetUp records how many crypto
// handles are open and TearDown expects the same number, so a test has to close what it opens.
// Verify supplies a context that the test itself must release, while Md5 and DeriveAndEncrypt
// borrow that context and destroy their own hashes and keys. The later tests build hashes and keys
// by hand where the state between calls is the point.
class CryptoTest : public plenaro_test::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        // The count is taken after the base class has set up the machine, so handles already open
        // at this point are not charged to the test.
        baseline_ = PlatTestCryptoOpenHandles();
    }
    void TearDown() override {
        // The check comes before the base TearDown, so nothing done there can hide a leak. A
        // failed ASSERT leaves the test body early and skips its closing calls, so a message from
        // here may only be the consequence of an earlier failure.
        EXPECT_EQ(PlatTestCryptoOpenHandles(), baseline_) << "handles left open";
        MachineTest::TearDown();
    }

    // CRYPT_VERIFYCONTEXT asks for a temporary context without a stored key container, so this
    // works before a container has been created. Passing nullptr selects the default provider. A
    // failure is recorded but does not stop the test, which then goes on with whatever prov holds.
    HCRYPTPROV Verify(LPCWSTR provider = MS_DEF_PROV_W) {
        HCRYPTPROV prov = 0;
        EXPECT_TRUE(CryptAcquireContextW(&prov, nullptr, provider, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT))
            << std::hex << GetLastError();
        return prov;
    }

    // Returns the 16 raw digest bytes, not hex text, so that callers can cut off the first 5 or 7
    // bytes as key material. Each call uses a new hash, because reading HP_HASHVAL finishes a hash
    // and no data can be added afterwards.
    std::string Md5(HCRYPTPROV prov, const std::string& data) {
        HCRYPTHASH hash = 0;
        EXPECT_TRUE(CryptCreateHash(prov, CALG_MD5, 0, 0, &hash));
        EXPECT_TRUE(CryptHashData(hash, reinterpret_cast<const BYTE*>(data.data()), DWORD(data.size()), 0));
        BYTE value[16];
        // The size goes both ways: the room in the buffer on entry, the number of bytes of the
        // value on return.
        DWORD size = sizeof value;
        EXPECT_TRUE(CryptGetHashParam(hash, HP_HASHVAL, value, &size, 0));
        EXPECT_EQ(size, 16u);
        EXPECT_TRUE(CryptDestroyHash(hash));
        return std::string(reinterpret_cast<char*>(value), 16);
    }

    // RC4 of data under the key CryptDeriveKey makes from MD5(keyBytes) with the given flags.
    std::string DeriveAndEncrypt(HCRYPTPROV prov, const std::string& keyBytes, DWORD flags, const std::string& data) {
        HCRYPTHASH hash = 0;
        HCRYPTKEY key = 0;
        EXPECT_TRUE(CryptCreateHash(prov, CALG_MD5, 0, 0, &hash));
        EXPECT_TRUE(CryptHashData(hash, reinterpret_cast<const BYTE*>(keyBytes.data()), DWORD(keyBytes.size()), 0));
        // The upper 16 bits of flags carry the key length in bits, and 0 there means the
        // provider's own default. The derivation also finishes the hash, so the key bytes must all
        // have been hashed before this line.
        EXPECT_TRUE(CryptDeriveKey(prov, CALG_RC4, hash, flags, &key)) << std::hex << GetLastError();
        // CryptEncrypt works in place, so it gets a copy and the caller's data stays usable for
        // the openssl comparison. RC4 does not change the length, so a buffer of exactly the
        // data's size is enough.
        std::string buf = data;
        DWORD len = DWORD(buf.size());
        EXPECT_TRUE(CryptEncrypt(key, 0, TRUE, 0, reinterpret_cast<BYTE*>(buf.data()), &len, DWORD(buf.size())));
        EXPECT_EQ(len, data.size());
        EXPECT_TRUE(CryptDestroyKey(key));
        EXPECT_TRUE(CryptDestroyHash(hash));
        return buf;
    }

    // Number of crypto handles open when the test began; TearDown compares against it.
    DWORD baseline_ = 0;
};

TEST_F(CryptoTest, Md5MatchesRfc1321Suite) {
    const std::pair<const char*, const char*> suite[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    HCRYPTPROV prov = Verify();
    // The whole suite runs on one context, with a separate hash for each text, so no digest
    // depends on the text before it. The first row also covers hashing zero bytes.
    for (const auto& [text, digest] : suite) EXPECT_EQ(Hex(Md5(prov, text)), digest) << text;
    EXPECT_TRUE(CryptReleaseContext(prov, 0));
}

TEST_F(CryptoTest, Md5MatchesHashlibOverManyLengthsAndChunkings) {
    // The fixed seed gives the same random sequence on each run, so a failure can be repeated.
    std::mt19937 rng(1321);
    std::vector<std::string> inputs;
    // This range crosses MD5's padding limits. A 64-byte block must also hold one marker byte and
    // an 8-byte length, so 55 bytes still fit in one block while 56 need a second; the same step
    // comes at 119 to 120 and at 183 to 184.
    for (size_t n = 0; n <= 200; ++n) inputs.push_back(codec_test::RandomBytes(rng, n));
    // The longer inputs run over many blocks: 4096 bytes are exactly 64 of them, while 100003
    // bytes are 1562 full blocks and 35 bytes left over.
    for (size_t n : {511u, 512u, 513u, 4096u, 100003u}) inputs.push_back(codec_test::RandomBytes(rng, n));
    // All inputs go to Python in one run, framed so that their lengths survive. The script puts
    // one digest per item in input order, which is why inputs and digests can be paired by index
    // below.
    std::string expected = codec_test::Python(std::string(codec_test::kPythonFraming) +
                                                  "import hashlib\n"
                                                  "for b in items(): put(hashlib.md5(b).digest())\n",
                                              codec_test::Frame(inputs));
    auto digests = codec_test::Unframe(expected);
    // This must be fatal, since the loop indexes digests by the position of the input.
    ASSERT_EQ(digests.size(), inputs.size());
    HCRYPTPROV prov = Verify();
    for (size_t i = 0; i < inputs.size(); ++i) {
        ASSERT_EQ(Hex(Md5(prov, inputs[i])), Hex(digests[i])) << "length " << inputs[i].size();
        // The same bytes fed in uneven pieces.
        HCRYPTHASH hash = 0;
        ASSERT_TRUE(CryptCreateHash(prov, CALG_MD5, 0, 0, &hash));
        const std::string& in = inputs[i];
        // The piece sizes run 1, 4, 13, 40, 24, 73, 26 and so on. The added 1 keeps a step from
        // becoming 0, which would loop forever, and the remainder keeps it at 97 or less. An input
        // of 10 bytes is fed as 1, 4 and 5. An empty input makes no CryptHashData call at all and
        // must still give the digest of no data.
        for (size_t pos = 0, step = 1; pos < in.size(); pos += step, step = step * 3 % 97 + 1) {
            // The last step may reach past the end, so the piece is cut to what is left.
            size_t take = std::min(step, in.size() - pos);
            ASSERT_TRUE(CryptHashData(hash, reinterpret_cast<const BYTE*>(in.data() + pos), DWORD(take), 0));
        }
        BYTE value[16];
        DWORD size = 16;
        ASSERT_TRUE(CryptGetHashParam(hash, HP_HASHVAL, value, &size, 0));
        EXPECT_EQ(Hex(value, 16), Hex(digests[i])) << "pieces, length " << in.size();
        CryptDestroyHash(hash);
    }
    CryptReleaseContext(prov, 0);
}

TEST_F(CryptoTest, HashParamSizeProtocolAndState) {
    HCRYPTPROV prov = Verify();
    HCRYPTHASH hash = 0;
    ASSERT_TRUE(CryptCreateHash(prov, CALG_MD5, 0, 0, &hash));
    ASSERT_TRUE(CryptHashData(hash, reinterpret_cast<const BYTE*>("abc"), 3, 0));

    DWORD size = 0;
    // A null buffer only asks for the size. This must not finish the hash, because "d" is still to
    // be added further down.
    EXPECT_TRUE(CryptGetHashParam(hash, HP_HASHVAL, nullptr, &size, 0));
    EXPECT_EQ(size, 16u);
    BYTE small[8];
    size = sizeof small;
    SetLastError(0);
    // Eight bytes are too few for the digest, so the call fails but still reports the 16 it needs.
    // The last error was cleared first, so the code checked next must come from this call.
    EXPECT_FALSE(CryptGetHashParam(hash, HP_HASHVAL, small, &size, 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MORE_DATA));
    EXPECT_EQ(size, 16u);

    DWORD word = 0;
    size = sizeof word;
    EXPECT_TRUE(CryptGetHashParam(hash, HP_HASHSIZE, reinterpret_cast<BYTE*>(&word), &size, 0));
    EXPECT_EQ(word, 16u);
    // The call before may have changed size, so it is set again before each read.
    size = sizeof word;
    EXPECT_TRUE(CryptGetHashParam(hash, HP_ALGID, reinterpret_cast<BYTE*>(&word), &size, 0));
    EXPECT_EQ(word, DWORD(CALG_MD5));

    // Still open after the failed reads: more data changes the value.
    ASSERT_TRUE(CryptHashData(hash, reinterpret_cast<const BYTE*>("d"), 1, 0));
    BYTE value[16];
    size = 16;
    ASSERT_TRUE(CryptGetHashParam(hash, HP_HASHVAL, value, &size, 0));
    EXPECT_EQ(Hex(value, 16), "e2fc714c4727ee9395f324cd2e7f331f");  // MD5("abcd")
    // Reading the value finishes the hash; reading it again gives the same value.
    EXPECT_FALSE(CryptHashData(hash, reinterpret_cast<const BYTE*>("e"), 1, 0));
    EXPECT_EQ(GetLastError(), DWORD(NTE_BAD_HASH_STATE));
    size = 16;
    ASSERT_TRUE(CryptGetHashParam(hash, HP_HASHVAL, value, &size, 0));
    EXPECT_EQ(Hex(value, 16), "e2fc714c4727ee9395f324cd2e7f331f");

    // An unknown parameter number gives an error about the type, even though this hash is finished
    // and its value can still be read.
    EXPECT_FALSE(CryptGetHashParam(hash, 0x7777, value, &size, 0));
    EXPECT_EQ(GetLastError(), DWORD(NTE_BAD_TYPE));
    CryptDestroyHash(hash);
    CryptReleaseContext(prov, 0);
}

TEST_F(CryptoTest, ErrorsOfBadArgumentsAndHandles) {
    HCRYPTPROV prov = Verify();
    HCRYPTHASH hash = 0;
    HCRYPTKEY key = 0;
    BYTE buf[4] = {};
    DWORD len = 4;
    struct Case {
        const char* what;
        std::function<BOOL()> call;
        DWORD error;
    };
    // The lambdas capture by reference and run only in the loop below, so they share prov, hash,
    // key, buf and len. Every row is expected to fail, which is why no hash or key is destroyed
    // afterwards. One row passes a live context where a hash belongs: a handle must be of the
    // right kind, not merely open.
    const Case cases[] = {
        {"sha1 hash", [&] { return CryptCreateHash(prov, CALG_SHA1, 0, 0, &hash); }, NTE_BAD_ALGID},
        {"rc4 as hash", [&] { return CryptCreateHash(prov, CALG_RC4, 0, 0, &hash); }, NTE_BAD_ALGID},
        {"hash on bad context", [&] { return CryptCreateHash(prov + 1, CALG_MD5, 0, 0, &hash); }, NTE_BAD_UID},
        {"hash flags", [&] { return CryptCreateHash(prov, CALG_MD5, 0, 1, &hash); }, NTE_BAD_FLAGS},
        {"hash no result", [&] { return CryptCreateHash(prov, CALG_MD5, 0, 0, nullptr); }, ERROR_INVALID_PARAMETER},
        {"hash data bad handle", [&] { return CryptHashData(12345, buf, 4, 0); }, NTE_BAD_HASH},
        {"context as hash", [&] { return CryptHashData(prov, buf, 4, 0); }, NTE_BAD_HASH},
        {"get param bad handle", [&] { return CryptGetHashParam(12345, HP_HASHVAL, buf, &len, 0); }, NTE_BAD_HASH},
        {"destroy bad hash", [&] { return CryptDestroyHash(12345); }, NTE_BAD_HASH},
        {"derive from bad hash", [&] { return CryptDeriveKey(prov, CALG_RC4, 12345, 0, &key); }, NTE_BAD_HASH},
        {"encrypt bad key", [&] { return CryptEncrypt(12345, 0, TRUE, 0, buf, &len, 4); }, NTE_BAD_KEY},
        {"decrypt bad key", [&] { return CryptDecrypt(12345, 0, TRUE, 0, buf, &len); }, NTE_BAD_KEY},
        {"destroy bad key", [&] { return CryptDestroyKey(12345); }, NTE_BAD_KEY},
        {"release bad context", [&] { return CryptReleaseContext(12345, 0); }, NTE_BAD_UID},
        {"release with flags", [&] { return CryptReleaseContext(prov, 1); }, NTE_BAD_FLAGS},
    };
    for (const auto& c : cases) {
        SetLastError(0);
        EXPECT_FALSE(c.call()) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    // The table's release with flags was refused, so the context must still be open here. The
    // second release then shows that a closed handle is no longer accepted.
    EXPECT_TRUE(CryptReleaseContext(prov, 0));
    EXPECT_FALSE(CryptReleaseContext(prov, 0)) << "released twice";
}

TEST_F(CryptoTest, ProvidersTypesAndFlags) {
    struct Case {
        LPCWSTR provider;
        DWORD type;
        DWORD flags;
        DWORD error;  // 0: succeeds
    };
    // Provider names match without regard to case, and a null name takes the default for the type.
    // The same unsuitable type gives different errors depending on whether a provider was named.
    // CRYPT_NEWKEYSET is tolerated beside CRYPT_VERIFYCONTEXT, but creating and deleting in one
    // call is refused.
    const Case cases[] = {
        {nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT, 0},
        {MS_DEF_PROV_W, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT, 0},
        {u"microsoft base cryptographic provider v1.0", PROV_RSA_FULL, CRYPT_VERIFYCONTEXT, 0},
        {MS_ENHANCED_PROV_W, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT | CRYPT_MACHINE_KEYSET, 0},
        {MS_DEF_PROV_W, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT | CRYPT_MACHINE_KEYSET | CRYPT_NEWKEYSET, 0},
        {u"No Such Provider", PROV_RSA_FULL, CRYPT_VERIFYCONTEXT, NTE_KEYSET_NOT_DEF},
        {MS_DEF_PROV_W, 24, CRYPT_VERIFYCONTEXT, NTE_PROV_TYPE_NO_MATCH},
        {nullptr, 24, CRYPT_VERIFYCONTEXT, NTE_PROV_TYPE_NOT_DEF},
        {MS_DEF_PROV_W, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT | 0x100, NTE_BAD_FLAGS},
        {MS_DEF_PROV_W, PROV_RSA_FULL, CRYPT_NEWKEYSET | CRYPT_DELETEKEYSET, NTE_BAD_FLAGS},
    };
    for (const auto& c : cases) {
        HCRYPTPROV prov = 0;
        SetLastError(0);
        BOOL ok = CryptAcquireContextW(&prov, nullptr, c.provider, c.type, c.flags);
        // The comparison is with a bool, so success has to be exactly 1; another non-zero value
        // would fail here.
        EXPECT_EQ(ok, c.error == 0) << std::hex << c.flags;
        if (ok) {
            EXPECT_NE(prov, 0u);
            EXPECT_TRUE(CryptReleaseContext(prov, 0));
        } else {
            EXPECT_EQ(GetLastError(), c.error) << std::hex << c.flags;
        }
    }
    // Without a place to put the handle the call must fail, even though its other arguments are
    // valid.
    EXPECT_FALSE(CryptAcquireContextW(nullptr, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));

    HCRYPTPROV prov = 0;
    ASSERT_TRUE(CryptAcquireContextA(&prov, nullptr, MS_ENHANCED_PROV_A, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
    EXPECT_TRUE(CryptReleaseContext(prov, 0));
}

TEST_F(CryptoTest, KeyContainersNeedCreatingAndAreKeptOnTheMachine) {
    HCRYPTPROV prov = 0;
    // The default container and a named one do not exist on a fresh machine.
    EXPECT_FALSE(CryptAcquireContextW(&prov, nullptr, MS_DEF_PROV_W, PROV_RSA_FULL, 0));
    EXPECT_EQ(GetLastError(), DWORD(NTE_BAD_KEYSET));
    EXPECT_FALSE(CryptAcquireContextW(&prov, u"Jobs", MS_DEF_PROV_W, PROV_RSA_FULL, 0));
    EXPECT_EQ(GetLastError(), DWORD(NTE_BAD_KEYSET));

    // CRYPT_NEWKEYSET creates the default container and opens it in one call. The container
    // outlives the released handle, so the plain open that follows succeeds and a second creation
    // reports that it exists.
    ASSERT_TRUE(CryptAcquireContextW(&prov, nullptr, MS_DEF_PROV_W, PROV_RSA_FULL, CRYPT_NEWKEYSET));
    EXPECT_TRUE(CryptReleaseContext(prov, 0));
    ASSERT_TRUE(CryptAcquireContextW(&prov, nullptr, MS_DEF_PROV_W, PROV_RSA_FULL, 0));
    EXPECT_TRUE(CryptReleaseContext(prov, 0));
    EXPECT_FALSE(CryptAcquireContextW(&prov, nullptr, MS_DEF_PROV_W, PROV_RSA_FULL, CRYPT_NEWKEYSET));
    EXPECT_EQ(GetLastError(), DWORD(NTE_EXISTS));

    // Named containers: case-insensitive, separate per provider and per machine or user store.
    ASSERT_TRUE(CryptAcquireContextW(&prov, u"Jobs/..\\x", MS_DEF_PROV_W, PROV_RSA_FULL, CRYPT_NEWKEYSET));
    EXPECT_TRUE(CryptReleaseContext(prov, 0));
    ASSERT_TRUE(CryptAcquireContextA(&prov, "JOBS/..\\X", MS_DEF_PROV_A, PROV_RSA_FULL, 0));
    EXPECT_TRUE(CryptReleaseContext(prov, 0));
    // ANSI names are CP932: the same container as its UTF-16 name.
    ASSERT_TRUE(CryptAcquireContextW(&prov, u"\u5370\u5237", MS_DEF_PROV_W, PROV_RSA_FULL, CRYPT_NEWKEYSET));
    EXPECT_TRUE(CryptReleaseContext(prov, 0));
    // These four bytes are the two characters created just above, at two CP932 bytes each. If the
    // ANSI call used another code page, it would look for a different name and fail.
    ASSERT_TRUE(CryptAcquireContextA(&prov, "\x88\xF3\x8D\xFC", MS_DEF_PROV_A, PROV_RSA_FULL, 0));
    EXPECT_TRUE(CryptReleaseContext(prov, 0));
    // The container exists only for the base provider in the user store. Changing the provider, or
    // asking for the machine store as the next call does, must not find it.
    EXPECT_FALSE(CryptAcquireContextW(&prov, u"Jobs/..\\x", MS_ENHANCED_PROV_W, PROV_RSA_FULL, 0));
    EXPECT_EQ(GetLastError(), DWORD(NTE_BAD_KEYSET));
    EXPECT_FALSE(CryptAcquireContextW(&prov, u"Jobs/..\\x", MS_DEF_PROV_W, PROV_RSA_FULL, CRYPT_MACHINE_KEYSET));
    EXPECT_EQ(GetLastError(), DWORD(NTE_BAD_KEYSET));
    // The containers are kept below the test machine's root, apart from those of the system that
    // runs the tests.
    EXPECT_TRUE(std::filesystem::exists(Root() / "crypto"));

    // Deleting gives no handle; a second delete finds nothing.
    prov = 99;
    // prov was set to 99 beforehand, so the 0 expected next shows that the call wrote it and did
    // not just leave the variable alone.
    EXPECT_TRUE(CryptAcquireContextW(&prov, u"jobs/..\\x", MS_DEF_PROV_W, PROV_RSA_FULL, CRYPT_DELETEKEYSET));
    EXPECT_EQ(prov, 0u);
    EXPECT_FALSE(CryptAcquireContextW(&prov, u"jobs/..\\x", MS_DEF_PROV_W, PROV_RSA_FULL, CRYPT_DELETEKEYSET));
    EXPECT_EQ(GetLastError(), DWORD(NTE_BAD_KEYSET));
}

// The RC4 keys the providers derive from an MD5 hash, checked with openssl on the key bytes.
TEST_F(CryptoTest, DerivedRc4KeysMatchOpenssl) {
    std::mt19937 rng(4);
    const std::string data = codec_test::RandomBytes(rng, 1000);
    const std::string keyBytes = "key material";
    HCRYPTPROV base = Verify(MS_DEF_PROV_W);
    HCRYPTPROV enhanced = Verify(MS_ENHANCED_PROV_W);
    // The MD5 value does not depend on the provider, so one digest from the base context serves
    // the expected keys of both.
    const std::string digest = Md5(base, keyBytes);
    const std::string first5 = Hex(digest.substr(0, 5));
    const std::string first7 = Hex(digest.substr(0, 7));
    struct Case {
        const char* what;
        HCRYPTPROV prov;
        DWORD flags;
        std::string opensslKey;
    };
    // Lengths are given in bits above bit 15: 40 << 16 asks for 5 key bytes, or 10 hex digits. The
    // 22 zeros add 11 bytes and make 16; for 56 bits, 7 bytes and 18 zeros also make 16. The zeros
    // matter because RC4 repeats its key during setup, so 5 bytes alone give another stream than
    // the same 5 bytes padded to 16. CRYPT_NO_SALT leaves the padding out.
    const Case cases[] = {
        // Base provider, no length: 40 bits followed by 11 zero salt bytes.
        {"base default", base, 0, first5 + std::string(22, '0')},
        {"base exportable", base, CRYPT_EXPORTABLE, first5 + std::string(22, '0')},
        {"base 40 bits given", base, (40u << 16) | CRYPT_EXPORTABLE, first5 + std::string(22, '0')},
        {"base 56 bits", base, 56u << 16, first7 + std::string(18, '0')},
        {"base without salt", base, CRYPT_NO_SALT, first5},
        {"enhanced default", enhanced, CRYPT_EXPORTABLE, Hex(digest)},
        // A 40-bit key of the enhanced provider gets the base provider's 11 zero salt bytes.
        {"enhanced 40 bits", enhanced, 40u << 16, first5 + std::string(22, '0')},
        {"enhanced 40 bits without salt", enhanced, (40u << 16) | CRYPT_NO_SALT, first5},
    };
    // Each case derives a new key from the same key bytes, so only the provider and the flags
    // account for a different cipher text.
    for (const auto& c : cases) {
        std::string ours = DeriveAndEncrypt(c.prov, keyBytes, c.flags, data);
        EXPECT_EQ(Hex(ours), Hex(codec_test::OpensslRc4(c.opensslKey, data))) << c.what;
    }

    HCRYPTHASH hash = 0;
    HCRYPTKEY key = 0;
    ASSERT_TRUE(CryptCreateHash(base, CALG_MD5, 0, 0, &hash));
    // The rows above show 40 and 56 bits accepted. Here 128 is too long, 32 too short, and 44 is
    // no whole number of bytes. The last row is refused for asking for a random salt.
    const std::pair<DWORD, DWORD> refused[] = {
        {128u << 16, NTE_BAD_FLAGS},  // beyond the base provider's RC4 lengths
        {32u << 16, NTE_BAD_FLAGS},
        {44u << 16, NTE_BAD_FLAGS},
        {CRYPT_CREATE_SALT, NTE_BAD_FLAGS},
    };
    for (const auto& [flags, error] : refused) {
        // One hash serves all the refused calls, and the expected codes blame the flags or the
        // algorithm, not the hash.
        EXPECT_FALSE(CryptDeriveKey(base, CALG_RC4, hash, flags, &key)) << std::hex << flags;
        EXPECT_EQ(GetLastError(), error);
    }
    EXPECT_FALSE(CryptDeriveKey(base, CALG_RC2, hash, 0, &key));
    EXPECT_EQ(GetLastError(), DWORD(NTE_BAD_ALGID));
    CryptDestroyHash(hash);
    CryptReleaseContext(base, 0);
    CryptReleaseContext(enhanced, 0);
}

TEST_F(CryptoTest, DefaultProviderCanBeChangedByTests) {
    const std::string data = "sixteen bytes!!!";
    // This changes only what a null provider name selects, so the test must open its contexts with
    // Verify(nullptr) to see the effect.
    PlatTestCryptoSetDefaultProvider(MS_ENHANCED_PROV_W);
    HCRYPTPROV prov = Verify(nullptr);
    std::string ours = DeriveAndEncrypt(prov, "k", 0, data);
    // The cipher text reveals which provider was chosen: the enhanced one uses all 16 digest bytes
    // as the key, while the base one, checked below, uses 5 bytes and 11 zeros.
    EXPECT_EQ(Hex(ours), Hex(codec_test::OpensslRc4(Hex(Md5(prov, "k")), data)));
    CryptReleaseContext(prov, 0);

    PlatTestReset(Root().c_str());  // back to the base provider
    prov = Verify(nullptr);
    ours = DeriveAndEncrypt(prov, "k", 0, data);
    EXPECT_EQ(Hex(ours), Hex(codec_test::OpensslRc4(Hex(Md5(prov, "k").substr(0, 5)) + std::string(22, '0'), data)));
    CryptReleaseContext(prov, 0);
}

TEST_F(CryptoTest, EncryptSizeProtocolStreamAndFinal) {
    HCRYPTPROV prov = Verify();
    HCRYPTHASH hash = 0;
    HCRYPTKEY key = 0;
    ASSERT_TRUE(CryptCreateHash(prov, CALG_MD5, 0, 0, &hash));
    ASSERT_TRUE(CryptHashData(hash, reinterpret_cast<const BYTE*>("pw"), 2, 0));
    ASSERT_TRUE(CryptDeriveKey(prov, CALG_RC4, hash, CRYPT_EXPORTABLE, &key));

    // Size query: RC4 keeps the length.
    DWORD len = 40;
    // A null buffer asks how much room 40 bytes of plain text need once encrypted.
    EXPECT_TRUE(CryptEncrypt(key, 0, TRUE, 0, nullptr, &len, 0));
    EXPECT_EQ(len, 40u);
    BYTE buf[64] = {};
    len = 40;
    // A buffer of 39 bytes is one short. The call fails and reports the needed 40 in len.
    EXPECT_FALSE(CryptEncrypt(key, 0, TRUE, 0, buf, &len, 39));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MORE_DATA));
    EXPECT_EQ(len, 40u);
    EXPECT_FALSE(CryptEncrypt(key, 0, TRUE, 3, buf, &len, 64));
    EXPECT_EQ(GetLastError(), DWORD(NTE_BAD_FLAGS));

    // Final resets the stream: the same plain text gives the same cipher text each time.
    std::string plain(40, 'x');
    std::string one = plain, two = plain;
    len = 40;
    ASSERT_TRUE(CryptEncrypt(key, 0, TRUE, 0, reinterpret_cast<BYTE*>(one.data()), &len, 40));
    len = 40;
    ASSERT_TRUE(CryptEncrypt(key, 0, TRUE, 0, reinterpret_cast<BYTE*>(two.data()), &len, 40));
    // The first text was encrypted after the size query and the two refused calls. Equal results
    // therefore also show that none of those had moved the key stream on.
    EXPECT_EQ(one, two);
    EXPECT_NE(one, plain);

    // Without Final the stream goes on: two halves give what one call gives.
    std::string halves = plain;
    len = 17;
    // FALSE keeps the key's position, so the second call goes on at stream byte 17 and the pieces
    // of 17 and 23 bytes make up the 40. Its TRUE then returns the key to the start, which the
    // decryption below relies on.
    ASSERT_TRUE(CryptEncrypt(key, 0, FALSE, 0, reinterpret_cast<BYTE*>(halves.data()), &len, 17));
    len = 23;
    ASSERT_TRUE(CryptEncrypt(key, 0, TRUE, 0, reinterpret_cast<BYTE*>(halves.data() + 17), &len, 23));
    EXPECT_EQ(halves, one);

    // Decrypting gives the plain text back; an empty buffer is fine.
    len = 40;
    ASSERT_TRUE(CryptDecrypt(key, 0, TRUE, 0, reinterpret_cast<BYTE*>(one.data()), &len));
    EXPECT_EQ(one, plain);
    // Zero bytes with a buffer size of 0 must succeed and not be taken for a buffer that is too
    // small.
    len = 0;
    EXPECT_TRUE(CryptEncrypt(key, 0, TRUE, 0, buf, &len, 0));
    EXPECT_EQ(len, 0u);
    EXPECT_TRUE(CryptDecrypt(key, 0, TRUE, 0, buf, &len));

    // The hash was finished by the derivation.
    EXPECT_FALSE(CryptHashData(hash, buf, 1, 0));
    EXPECT_EQ(GetLastError(), DWORD(NTE_BAD_HASH_STATE));
    EXPECT_TRUE(CryptDestroyKey(key));
    EXPECT_TRUE(CryptDestroyHash(hash));
    EXPECT_TRUE(CryptReleaseContext(prov, 0));
}

TEST_F(CryptoTest, EncryptCanHashThePlainText) {
    HCRYPTPROV prov = Verify();
    HCRYPTHASH keyHash = 0, encHash = 0, decHash = 0;
    HCRYPTKEY key = 0;
    ASSERT_TRUE(CryptCreateHash(prov, CALG_MD5, 0, 0, &keyHash));
    // No data was added to keyHash, so the key comes from the MD5 of an empty input. Any key would
    // do, because the hashes checked below cover the plain text.
    ASSERT_TRUE(CryptDeriveKey(prov, CALG_RC4, keyHash, 0, &key));
    ASSERT_TRUE(CryptCreateHash(prov, CALG_MD5, 0, 0, &encHash));
    ASSERT_TRUE(CryptCreateHash(prov, CALG_MD5, 0, 0, &decHash));
    std::string text = "message digest";
    DWORD len = DWORD(text.size());
    // Encryption adds the text to encHash before changing it, and decryption adds it to decHash
    // after restoring it. Both hashes thus see the same 14 bytes and must give the known digest of
    // "message digest". Final is TRUE here, so the decryption starts at the beginning of the
    // stream.
    ASSERT_TRUE(CryptEncrypt(key, encHash, TRUE, 0, reinterpret_cast<BYTE*>(text.data()), &len, len));
    ASSERT_TRUE(CryptDecrypt(key, decHash, TRUE, 0, reinterpret_cast<BYTE*>(text.data()), &len));
    EXPECT_EQ(text, "message digest");
    for (HCRYPTHASH h : {encHash, decHash}) {
        BYTE value[16];
        DWORD size = 16;
        ASSERT_TRUE(CryptGetHashParam(h, HP_HASHVAL, value, &size, 0));
        EXPECT_EQ(Hex(value, 16), "f96b697d7cb7938d525a2f31aaf161d0");
        CryptDestroyHash(h);
    }
    CryptDestroyKey(key);
    CryptDestroyHash(keyHash);
    CryptReleaseContext(prov, 0);
}

TEST_F(CryptoTest, TestHookFailsNamedCallsAndIsClearedByReset) {
    // The last two numbers are calls to let through and calls to fail: one succeeds, the next two
    // fail, and the fourth succeeds again.
    PlatTestCryptoFail("CryptAcquireContext", NTE_BAD_KEYSET, 1, 2);
    HCRYPTPROV prov = 0;
    ASSERT_TRUE(CryptAcquireContextW(&prov, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));  // skipped
    CryptReleaseContext(prov, 0);
    for (int i = 0; i < 2; ++i) {
        SetLastError(0);
        EXPECT_FALSE(CryptAcquireContextA(&prov, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
        EXPECT_EQ(GetLastError(), DWORD(NTE_BAD_KEYSET));
    }
    ASSERT_TRUE(CryptAcquireContextW(&prov, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
    // The count covers the W and A forms under one name and includes the failed calls: 1 + 2 + 1 =
    // 4.
    EXPECT_EQ(PlatTestCryptoCalls("CryptAcquireContext"), 4u);

    PlatTestCryptoFail("CryptEncrypt", NTE_NO_MEMORY, 0, PLAT_CRYPTO_FAIL_ALWAYS);
    HCRYPTHASH hash = 0;
    HCRYPTKEY key = 0;
    // The failure is tied to CryptEncrypt by name, so creating the hash and deriving the key still
    // work.
    ASSERT_TRUE(CryptCreateHash(prov, CALG_MD5, 0, 0, &hash));
    ASSERT_TRUE(CryptDeriveKey(prov, CALG_RC4, hash, 0, &key));
    BYTE buf[4] = {1, 2, 3, 4};
    DWORD len = 4;
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(CryptEncrypt(key, 0, TRUE, 0, buf, &len, 4));
        EXPECT_EQ(GetLastError(), DWORD(NTE_NO_MEMORY));
    }
    EXPECT_EQ(buf[0], 1) << "a failed call leaves the data alone";

    // The reset drops the failure and the call counts but leaves open handles alone, as the next
    // encryption with the same key shows. The handles must therefore still be closed below.
    PlatTestReset(Root().c_str());
    EXPECT_EQ(PlatTestCryptoCalls("CryptAcquireContext"), 0u);
    EXPECT_TRUE(CryptEncrypt(key, 0, TRUE, 0, buf, &len, 4));
    CryptDestroyKey(key);
    CryptDestroyHash(hash);
    CryptReleaseContext(prov, 0);
}

}  // namespace
