// GetMD5: RC4 keyed by the MD5 of the key text, checked against hashlib and openssl.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <windows.h>

#include "kelbrin_util.h"
#include "host.h"
#include "machine.h"

namespace {

using plenaro_test::CommandOutputLine;

// Checks the cipher text that GetMD5 writes against the same text enciphered by python3 and
// openssl through the shell. OracleCipher derives the key and runs the cipher, and Hex brings
// GetMD5's bytes into the same lowercase form for comparison.
std::string Hex(const unsigned char* p, size_t n) {
    std::string out;
    char b[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", p[i]);
        out += b;
    }
    return out;
}

// The default provider's RC4 key from an MD5 hash: 40 bits of the hash and 11 zero salt bytes.
std::string OracleCipher(const std::string& key, const std::string& text) {
    // Key and text go into the shell command in single quotes, so a case must not contain one.
    // Five hash bytes and eleven zeros give the 16-byte key.
    std::string rc4Key = CommandOutputLine("python3 -c \"import hashlib,sys;print(hashlib.md5(sys.argv[1].encode()).digest()[:5].hex()"
                             " + '00'*11)\" '" + key + "'");
    return CommandOutputLine("printf '%s' '" + text + "' | openssl enc -rc4 -K " + rc4Key +
               " -nosalt -provider legacy -provider default 2>/dev/null | python3 -c "
               "\"import sys;print(sys.stdin.buffer.read().hex())\"");
}

class UtilCrypt : public plenaro_test::MachineTest {};

TEST_F(UtilCrypt, EnciphersLikeOpenssl) {
    // The second text is exactly 32 bytes, the longest that is accepted.
    struct {
        const char* key;
        const char* text;
    } cases[] = {{"secret", "hello"}, {"K", "0123456789abcdef0123456789abcdef"}, {"another key", "x"}};
    for (const auto& c : cases) {
        unsigned char out[64];
        // The fill value reveals stray writes: "hello" must leave out[5] at 0xEE.
        memset(out, 0xEE, sizeof out);
        ASSERT_TRUE(GetMD5(c.key, c.text, out)) << c.key;
        size_t n = strlen(c.text);
        EXPECT_EQ(Hex(out, n), OracleCipher(c.key, c.text)) << c.key;
        EXPECT_EQ(out[n], 0xEE) << "no terminator or more bytes written";
    }
}

TEST_F(UtilCrypt, TextOfMoreThan32BytesFails) {
    unsigned char out[64];
    memset(out, 0xEE, sizeof out);
    // 33 bytes, one too many; the refusal must come before the first byte is written.
    EXPECT_FALSE(GetMD5("key", "0123456789abcdef0123456789abcdefX", out));
    EXPECT_EQ(out[0], 0xEE);
    EXPECT_FALSE(GetMD5(nullptr, "x", out));
    EXPECT_FALSE(GetMD5("key", nullptr, out));
}

}  // namespace
