// The password cipher against python3's hashlib: the key is MD5(prefix + key text [+ suffix]) and
// that digest XOR the form's mask; the cipher text is the zero-padded password XOR the key in hex.
#include <wincrypt.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <thread>
#include <vector>

#include "calls.h"
#include "machine.h"
#include "oracle.h"
#include "plat/test_crypto.h"
#include "plat/testing.h"

namespace {

using namespace codec_test;

// The values the device has, which the library uses when no setting says otherwise.
const char kPython[] = R"(
import hashlib
PREFIX, SUFFIX, MASKS = b'Pelvorn', b'9461', {'D': 0x5C, 'S': 0x36}
def key(form, text):
    d = hashlib.md5(PREFIX + text + (SUFFIX if form == 'S' else b'')).digest()
    return d + bytes(b ^ MASKS[form] for b in d)
def cipher(form, password, text):
    block = password.ljust(32, b'\0')
    return bytes(a ^ b for a, b in zip(block, key(form, text))).hex().upper().encode()
)";

using PasswordTest = CryptoHandlesTest;

// One round trip to check: the password is enciphered under the key text by the form's functions,
// and deciphered again. The strings carry their own length, so a password may hold zero bytes.
struct CipherCase {
    char form;  // 'D' date, 'S' string
    std::string password;
    std::string keyText;
};

// Builds the full product of 2 forms, 10 passwords and 5 key texts, which is 100 cases. The
// passwords stay within what the cipher accepts, at most 32 ASCII bytes, because the caller
// expects success for each case.
std::vector<CipherCase> Cases() {
    // The fixed seed gives the same passwords on each run, so a failure can be repeated.
    std::mt19937 rng(30);
    // The edge lengths 0 and 32 are both here. The explicit length 3 keeps the zero byte inside
    // "a\0b", which a plain literal would cut to "a".
    std::vector<std::string> passwords{"", "a", "secret", std::string(32, 'Z'), std::string("a\0b", 3)};
    for (int i = 0; i < 5; ++i) {
        std::string p;
        // The remainder runs from 0 to 32, so an empty password and a full block can both come up.
        size_t n = rng() % 33;
        // The remainder by 0x5F is 0 to 0x5E, so the characters run from 0x20 to 0x7E, the
        // printable ASCII range.
        for (size_t k = 0; k < n; ++k) p.push_back(char(0x20 + rng() % 0x5F));
        passwords.push_back(p);
    }
    // The key text has no 32-byte limit: it is hashed, so an empty text and one of 300 bytes both
    // give a key of the same size. The fourth text is UTF-8 with bytes above 0x7F.
    std::vector<std::string> keyTexts{"", "Fri, 18 Dec 2026 18:00:00 GMT", "1234", "\xE3\x81\x82\xE3\x81\x84",
                                      std::string(300, 'k')};
    std::vector<CipherCase> cases;
    for (char form : {'D', 'S'})
        for (const auto& p : passwords)
            for (const auto& k : keyTexts) cases.push_back({form, p, k});
    return cases;
}

// This and the next three helpers map the form letter to an export. Any letter other than 'D'
// selects the string form.
PFN_KSV_PASSWORD_A EncryptA(char form) {
    return form == 'D' ? KsvPasswordEncryptWithDateA : KsvPasswordEncryptWithStringA;
}
PFN_KSV_PASSWORD_A DecryptA(char form) {
    return form == 'D' ? KsvPasswordDecryptWithDateA : KsvPasswordDecryptWithStringA;
}
PFN_KSV_PASSWORD_W EncryptW(char form) {
    return form == 'D' ? KsvPasswordEncryptWithDateW : KsvPasswordEncryptWithStringW;
}
PFN_KSV_PASSWORD_W DecryptW(char form) {
    return form == 'D' ? KsvPasswordDecryptWithDateW : KsvPasswordDecryptWithStringW;
}

// Widens byte by byte without decoding, so the result is right for ASCII alone. UTF-8 text such as
// the \xE3 key text must not pass through here. The iterator pair keeps zero bytes, which the
// padded passwords contain.
std::u16string Widen(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

TEST_F(PasswordTest, EncipherAndDecipherMatchHashlib) {
    auto cases = Cases();
    // Three frames go in for each case, in the order form, password, key text. The script takes
    // them in that same order, so the two must change together. One Python run answers for the
    // whole list.
    std::vector<std::string> frames;
    for (const auto& c : cases) {
        frames.push_back(std::string(1, c.form));
        frames.push_back(c.password);
        frames.push_back(c.keyText);
    }
    auto expected = Unframe(Python(std::string(kPythonFraming) + kPython +
                                       "it = items()\n"
                                       "for form in it:\n"
                                       "    p, t = next(it), next(it)\n"
                                       "    put(cipher(form.decode(), p, t))\n",
                                   Frame(frames)));
    // The results are matched to the cases by index alone, so a differing count has to stop the
    // test before the loop reads expected[i].
    ASSERT_EQ(expected.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(std::string(1, c.form) + " '" + c.password + "' '" + c.keyText + "'");
        auto enc = CallCipher(EncryptA(c.form), c.password, c.keyText);
        ASSERT_EQ(enc.rc, KSVCODEC_SUCCESS);
        EXPECT_EQ(enc.text, expected[i]);
        // The length counts the hex digits, two for each of the 32 block bytes, and leaves out the
        // terminator, which is checked apart.
        EXPECT_EQ(enc.len, 64);
        EXPECT_TRUE(enc.terminated);

        auto dec = CallCipher(DecryptA(c.form), enc.text, c.keyText);
        ASSERT_EQ(dec.rc, KSVCODEC_SUCCESS);
        // The cipher text does not record the password's length, so deciphering gives the whole
        // 32-byte block. "secret" comes back as 6 letters and 26 zero bytes.
        std::string padded = c.password;
        padded.resize(32, '\0');
        EXPECT_EQ(dec.text, padded);
        EXPECT_EQ(dec.len, 32);
        EXPECT_TRUE(dec.terminated);

        // The UTF-16 forms give the same digits; the key text goes through UTF-8.
        if (c.keyText.find('\xE3') == std::string::npos) {
            // Narrow and wide calls share the expected digits, since an ASCII key text has the
            // same bytes in UTF-8. The key text with \xE3 is left out because Widen cannot decode
            // it; it is checked after the loop.
            auto encW = CallCipher(EncryptW(c.form), Widen(c.password), Widen(c.keyText));
            ASSERT_EQ(encW.rc, KSVCODEC_SUCCESS);
            EXPECT_TRUE(encW.text == Widen(expected[i]));
            EXPECT_EQ(encW.len, 64);
            EXPECT_TRUE(encW.terminated);
            auto decW = CallCipher(DecryptW(c.form), encW.text, Widen(c.keyText));
            ASSERT_EQ(decW.rc, KSVCODEC_SUCCESS);
            EXPECT_TRUE(decW.text == Widen(padded));
            EXPECT_EQ(decW.len, 32);
            EXPECT_TRUE(decW.terminated);
        }
    }
    // The same two characters are given once as UTF-16 and once as their six UTF-8 bytes. Equal
    // cipher texts show that the wide form hashes the UTF-8 bytes and not the UTF-16 units.
    auto japaneseKey = CallCipher(EncryptW('S'), Widen("pw"), std::u16string(u"\u3042\u3044"));
    EXPECT_TRUE(japaneseKey.text == Widen(CallCipher(EncryptA('S'), std::string("pw"),
                                                     std::string("\xE3\x81\x82\xE3\x81\x84")).text));
}

// An empty password is padded to 32 zero bytes, and zero XOR a key byte is that key byte. The
// cipher text is therefore the key itself in hex, which shows the digest half and the masked half
// directly.
TEST_F(PasswordTest, EmptyPasswordGivesTheKeyAndFormsDiffer) {
    std::string keys = Python(std::string(kPython) +
                                  "import sys\n"
                                  "sys.stdout.write(key('D', b'20261218').hex().upper() + ' ' + "
                                  "key('S', b'20261218').hex().upper())\n",
                              "");
    auto date = CallCipher(KsvPasswordEncryptWithDateA, std::string(), std::string("20261218"));
    auto str = CallCipher(KsvPasswordEncryptWithStringA, std::string(), std::string("20261218"));
    EXPECT_EQ(date.text + " " + str.text, keys);
    // Same password and key text, but the suffix and the mask differ between the forms, so text
    // made by one form is not interchangeable with the other's.
    EXPECT_NE(CallCipher(KsvPasswordEncryptWithDateA, std::string("pw"), std::string("k")).text,
              CallCipher(KsvPasswordEncryptWithStringA, std::string("pw"), std::string("k")).text);
}

// A cipher text shorter than 64 digits is accepted as long as it consists of whole pairs, and it
// gives one byte for each pair.
TEST_F(PasswordTest, DecipherOfShortAndLowerCaseTexts) {
    auto full = CallCipher(KsvPasswordEncryptWithDateA, std::string("Hello"), std::string("k")).text;
    // The first pairs alone give the first bytes; lower-case digits read as well.
    for (size_t pairs : {1u, 2u, 5u, 6u, 31u}) {
        auto dec = CallCipher(KsvPasswordDecryptWithDateA, full.substr(0, 2 * pairs), std::string("k"));
        ASSERT_EQ(dec.rc, KSVCODEC_SUCCESS) << pairs;
        // The expected text is "Hello" followed by zeros, cut to the number of pairs: 2 pairs give
        // "He", 6 give "Hello" and one zero byte.
        EXPECT_EQ(dec.text, std::string("Hello").append(32, '\0').substr(0, pairs));
        EXPECT_EQ(size_t(dec.len), pairs);
        EXPECT_TRUE(dec.terminated);
    }
    std::string lower = full;
    // The cast is needed because std::tolower is undefined for negative values other than EOF, and
    // char may be signed.
    for (auto& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(CallCipher(KsvPasswordDecryptWithDateA, lower, std::string("k")).text.substr(0, 5), "Hello");
}

// A valid password has 0 to 32 characters, each below 0x80, and control characters such as zero
// and 0x7F pass. A negative length, or a null pointer with a length above 0, gives the general
// error instead of a password error.
TEST_F(PasswordTest, ValidityCheck) {
    struct Case {
        std::string password;
        INT result;
    };
    const Case cases[] = {
        {"", 0},
        {std::string(32, 'a'), 0},
        {std::string("\0\x7F", 2), 0},
        {std::string(33, 'a'), KSVCODEC_ERROR_PASSWORD_TOO_LONG},
        {std::string(33, '\x80'), KSVCODEC_ERROR_PASSWORD_TOO_LONG},  // the length is checked first
        {"\x80", KSVCODEC_ERROR_PASSWORD_NOT_ASCII},
        {"abc\xE9", KSVCODEC_ERROR_PASSWORD_NOT_ASCII},
        {"\xFF", KSVCODEC_ERROR_PASSWORD_NOT_ASCII},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KsvIsValidPasswordA(c.password.data(), INT(c.password.size())), c.result) << Hex(c.password);
        std::u16string w;
        // Going through unsigned char turns the byte 0x80 into U+0080. With a signed char it would
        // be extended to U+FF80, and the wide check would be tested with another character than
        // the narrow one.
        for (char ch : c.password) w.push_back(char16_t(static_cast<unsigned char>(ch)));
        EXPECT_EQ(KsvIsValidPasswordW(w.data(), INT(w.size())), c.result) << Hex(c.password);
    }
    EXPECT_EQ(KsvIsValidPasswordW(u"\u3042", 1), KSVCODEC_ERROR_PASSWORD_NOT_ASCII);
    EXPECT_EQ(KsvIsValidPasswordW(u"a\u00E9", 2), KSVCODEC_ERROR_PASSWORD_NOT_ASCII);
    // A null pointer is accepted when the length is 0, as an empty password.
    EXPECT_EQ(KsvIsValidPasswordA(nullptr, 0), 0);
    EXPECT_EQ(KsvIsValidPasswordA("a", -1), KSVCODEC_ERROR);
    EXPECT_EQ(KsvIsValidPasswordA(nullptr, 3), KSVCODEC_ERROR);
    EXPECT_EQ(KsvIsValidPasswordW(u"a", INT_MIN), KSVCODEC_ERROR);
}

TEST_F(PasswordTest, RejectedPasswordsAndCipherTexts) {
    // A real cipher text serves as the base for the bad ones: good plus "00" is one pair too long,
    // and its first 63 digits end in half a pair. Its first pair also reveals the key byte used
    // further down.
    const std::string good = CallCipher(KsvPasswordEncryptWithStringA, std::string("pw"), std::string("k")).text;
    ASSERT_EQ(good.size(), 64u);
    struct Case {
        const char* what;
        PFN_KSV_PASSWORD_A fn;
        std::string text;
    };
    const Case cases[] = {
        {"33-byte password", KsvPasswordEncryptWithStringA, std::string(33, 'a')},
        {"non-ASCII password", KsvPasswordEncryptWithDateA, "caf\xE9"},
        {"66 digits", KsvPasswordDecryptWithStringA, good + "00"},
        {"empty cipher text", KsvPasswordDecryptWithStringA, ""},
        {"odd length", KsvPasswordDecryptWithStringA, good.substr(0, 63)},
        {"one digit", KsvPasswordDecryptWithStringA, "4"},
        {"not hex", KsvPasswordDecryptWithStringA, "G1"},
        {"blank in pair", KsvPasswordDecryptWithStringA, " 1"},
        {"sign in pair", KsvPasswordDecryptWithStringA, "+1"},
        {"zero in pair", KsvPasswordDecryptWithStringA, std::string("4\0", 2)},
        {"deciphers to 0x80 or more", KsvPasswordDecryptWithStringA, "FF"},
    };
    for (const auto& c : cases) {
        LPSTR out = nullptr;
        // The start value 77 shows that the call itself writes the 0 expected below.
        INT len = 77;
        // "FF" deciphers to FF ^ key[0]; pick the byte that gives 0x80 or more under this key.
        std::string text = c.text;
        if (std::string(c.what) == "deciphers to 0x80 or more") {
            // The first cipher byte is 'p' XOR key byte 0, so XOR with 'p' again leaves the key
            // byte. Enciphering 0xC1 by hand then gives a text that deciphers to 0xC1, which is
            // not ASCII. With a key byte of 0x20, for example, the text is "E1", and 0xE1 XOR 0x20
            // is 0xC1.
            unsigned first = std::stoul(good.substr(0, 2), nullptr, 16) ^ unsigned('p');  // key byte 0
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02X", (first ^ 0xC1) & 0xFF);
            text = hex;
        }
        EXPECT_EQ(c.fn(text.data(), INT(text.size()), "k", 1, &out, &len), KSVCODEC_ERROR_INVALID_PASSWORD)
            << c.what;
        EXPECT_EQ(len, 0) << c.what;
        EXPECT_EQ(out, nullptr) << c.what;
    }
    // Under another key text the text gives other bytes or is refused, never the password.
    auto other = CallCipher(KsvPasswordDecryptWithStringA, good, std::string("K"));
    // Both outcomes have to be allowed: whether the wrong key yields a byte of 0x80 or more, and
    // so a refusal, depends on the digest.
    EXPECT_TRUE(other.rc == KSVCODEC_ERROR_INVALID_PASSWORD ||
                (other.rc == KSVCODEC_SUCCESS && other.text.substr(0, 2) != "pw"));
    // The UTF-16 forms refuse the same.
    EXPECT_EQ(CallCipher(KsvPasswordEncryptWithDateW, std::u16string(33, u'a'), std::u16string(u"k")).rc,
              KSVCODEC_ERROR_INVALID_PASSWORD);
    EXPECT_EQ(CallCipher(KsvPasswordEncryptWithDateW, std::u16string(u"caf\u00E9"), std::u16string(u"k")).rc,
              KSVCODEC_ERROR_INVALID_PASSWORD);
    // 32 characters are the longest password accepted, the counterpart of the 33 refused above.
    auto w32 = CallCipher(KsvPasswordEncryptWithDateW, std::u16string(32, u'a'), std::u16string(u"k"));
    EXPECT_EQ(w32.rc, KSVCODEC_SUCCESS);
    EXPECT_EQ(CallCipher(KsvPasswordDecryptWithDateW, std::u16string(u"\u3042\u3042"), std::u16string(u"k")).rc,
              KSVCODEC_ERROR_INVALID_PASSWORD);
    EXPECT_EQ(CallCipher(KsvPasswordDecryptWithDateW, std::u16string(), std::u16string(u"k")).rc,
              KSVCODEC_ERROR_INVALID_PASSWORD);
}

// Faulty arguments give KSVCODEC_ERROR, apart from the invalid password code of well-formed calls
// with bad content. The length is set to 0 when it can be written, and the output pointer stays
// null.
TEST_F(PasswordTest, BadLengthsAndPointers) {
    LPSTR out = nullptr;
    INT len = 77;
    EXPECT_EQ(KsvPasswordEncryptWithDateA("pw", -1, "k", 1, &out, &len), KSVCODEC_ERROR);
    EXPECT_EQ(len, 0);
    // Reset to 77, since the call before left 0 and the next check would otherwise pass without
    // the call writing anything.
    len = 77;
    EXPECT_EQ(KsvPasswordEncryptWithDateA("pw", 2, "k", -1, &out, &len), KSVCODEC_ERROR);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(KsvPasswordDecryptWithDateA("41", INT_MIN, "k", 1, &out, &len), KSVCODEC_ERROR);
    EXPECT_EQ(KsvPasswordDecryptWithDateA("41", 2, nullptr, 5, &out, &len), KSVCODEC_ERROR);
    EXPECT_EQ(KsvPasswordEncryptWithStringA("pw", 2, "k", 1, nullptr, &len), KSVCODEC_ERROR);
    EXPECT_EQ(KsvPasswordEncryptWithStringA("pw", 2, "k", 1, &out, nullptr), KSVCODEC_ERROR);
    EXPECT_EQ(out, nullptr);
    LPWSTR wout = nullptr;
    EXPECT_EQ(KsvPasswordEncryptWithDateW(u"pw", -2, u"k", 1, &wout, &len), KSVCODEC_ERROR);
    EXPECT_EQ(KsvPasswordDecryptWithStringW(u"41", 2, u"k", -3, &wout, &len), KSVCODEC_ERROR);
    EXPECT_EQ(wout, nullptr);
    // A null key text of length 0 is an empty key text.
    auto a = CallCipher(KsvPasswordEncryptWithDateA, std::string("pw"), std::string());
    LPSTR nullKey = nullptr;
    // The length decides, not the pointer: a null key text with length 5 is refused above, while
    // with length 0 it gives the same cipher text as an empty string.
    ASSERT_EQ(KsvPasswordEncryptWithDateA("pw", 2, nullptr, 0, &nullKey, &len), KSVCODEC_SUCCESS);
    EXPECT_EQ(std::string(nullKey, size_t(len)), a.text);
    KsvCodecFree(nullKey);
}

// The digest's crypto calls failing: 100 for a crypto failure, 1 when it ran out of memory; the
// context is tried once more with a new key set unless memory ran out.
TEST_F(PasswordTest, CryptoFailuresGiveTheirCodes) {
    // Each row makes one crypto function fail the given number of times with the given error. It
    // states the code the export must return and how often the context may be asked for.
    struct Case {
        const char* function;
        DWORD error;
        DWORD times;
        INT result;
        DWORD acquireCalls;
    };
    // With one NTE_BAD_KEYSET the second attempt succeeds, and with two the call gives up after 2
    // attempts. Of the errors here, ERROR_NOT_ENOUGH_MEMORY alone becomes the allocation code;
    // NTE_NO_MEMORY from CryptCreateHash counts as a crypto failure.
    const Case cases[] = {
        {"CryptAcquireContext", NTE_BAD_KEYSET, 1, KSVCODEC_SUCCESS, 2},
        {"CryptAcquireContext", NTE_BAD_KEYSET, 2, KSVCODEC_ERROR_MD5_CRYPT_FAILURE, 2},
        {"CryptAcquireContext", ERROR_NOT_ENOUGH_MEMORY, 1, KSVCODEC_ERROR_ALLOCATE_FAILURE, 1},
        {"CryptAcquireContext", NTE_BAD_KEYSET, 1, KSVCODEC_SUCCESS, 2},
        {"CryptCreateHash", NTE_BAD_ALGID, 1, KSVCODEC_ERROR_MD5_CRYPT_FAILURE, 1},
        {"CryptCreateHash", NTE_NO_MEMORY, 1, KSVCODEC_ERROR_MD5_CRYPT_FAILURE, 1},
        {"CryptCreateHash", ERROR_NOT_ENOUGH_MEMORY, 1, KSVCODEC_ERROR_ALLOCATE_FAILURE, 1},
        {"CryptHashData", NTE_BAD_HASH, 1, KSVCODEC_ERROR_MD5_CRYPT_FAILURE, 1},
        {"CryptHashData", ERROR_NOT_ENOUGH_MEMORY, 1, KSVCODEC_ERROR_ALLOCATE_FAILURE, 1},
        {"CryptGetHashParam", NTE_BAD_HASH_STATE, 1, KSVCODEC_ERROR_MD5_CRYPT_FAILURE, 1},
        {"CryptGetHashParam", ERROR_NOT_ENOUGH_MEMORY, 1, KSVCODEC_ERROR_ALLOCATE_FAILURE, 1},
    };
    // Made before any failure is set up, because form 1 needs a genuine cipher text to decipher.
    const std::string expected = CallCipher(KsvPasswordEncryptWithDateA, std::string("pw"), std::string("k")).text;
    for (const auto& c : cases) {
        for (int form = 0; form < 4; ++form) {
            // The reset comes first so that the failure set next applies to this call alone, and
            // so that the acquire count checked at the end belongs to one call.
            PlatTestReset(Root().c_str());
            PlatTestCryptoFail(c.function, c.error, 0, c.times);
            INT rc;
            LPSTR out = nullptr;
            LPWSTR wout = nullptr;
            INT len = 77;
            switch (form) {
            case 0: rc = KsvPasswordEncryptWithDateA("pw", 2, "k", 1, &out, &len); break;
            case 1: rc = KsvPasswordDecryptWithDateA(expected.data(), 64, "k", 1, &out, &len); break;
            case 2: rc = KsvPasswordEncryptWithDateW(u"pw", 2, u"k", 1, &wout, &len); break;
            // "4142" was not enciphered under this key, so its two bytes decipher to whatever the
            // key makes of them. It still reaches the digest, which is what the failure needs.
            default: rc = KsvPasswordDecryptWithStringW(u"4142", 4, u"k", 1, &wout, &len); break;
            }
            SCOPED_TRACE(std::string(c.function) + " form " + std::to_string(form));
            if (c.result == KSVCODEC_SUCCESS) {
                // Form 3 may end with an invalid password even when the crypto calls recover,
                // because its made-up text can decipher to bytes of 0x80 or more. That code still
                // proves that the key was derived.
                EXPECT_TRUE(rc == KSVCODEC_SUCCESS || (form == 3 && rc == KSVCODEC_ERROR_INVALID_PASSWORD)) << rc;
            } else {
                EXPECT_EQ(rc, c.result);
                EXPECT_EQ(len, 0);
                EXPECT_EQ(out, nullptr);
                EXPECT_EQ(wout, nullptr);
            }
            EXPECT_EQ(PlatTestCryptoCalls("CryptAcquireContext"), c.acquireCalls);
            // A form fills at most one of the two pointers. The other is still null, which
            // KsvCodecFree accepts.
            KsvCodecFree(out);
            KsvCodecFree(wout);
        }
    }
}

// 8 threads make 200 calls each and compare with a result computed beforehand on one thread, so
// state shared between calls would show up as a differing text.
TEST_F(PasswordTest, CallsFromManyThreadsAgree) {
    const std::string expected = CallCipher(KsvPasswordEncryptWithStringA, std::string("pw"), std::string("100")).text;
    std::vector<std::thread> threads;
    // Each thread counts in its own element and the vector is not resized while they run, so no
    // lock is needed. The counts are read after the joins.
    std::vector<int> bad(8, 0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // The thread number t is captured by value because the loop goes on changing it; the
            // rest is captured by reference and outlives the threads through the join.
            for (int i = 0; i < 200; ++i)
                if (CallCipher(KsvPasswordEncryptWithStringA, std::string("pw"), std::string("100")).text != expected)
                    ++bad[t];
        });
    for (auto& th : threads) th.join();
    for (int t = 0; t < 8; ++t) EXPECT_EQ(bad[t], 0);
}

}  // namespace
