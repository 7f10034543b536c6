// The codec's own units behind the exports: exception texts and the cipher's configuration.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <typeinfo>

#include "codec_config.h"
#include "exceptions.h"
#include "machine.h"

namespace {

// The text is built as name(number):ksvcodec exception:message. For example, "MD5" and 12 give
// "MD5(12):ksvcodec exception:" before the message.
TEST(CodecExceptions, TextsAndFamilies) {
    using namespace ksvcodec;
    // Holding the throw in a function lets each row raise its own type while one loop does the
    // checking. The md5 flag says whether the type belongs to the MD5Exception family.
    struct Case {
        std::function<void()> raise;
        const char* what;
        bool md5;
    };
    // The last two rows are the edge cases: 4294967295 must print as an unsigned number and not as
    // -1, and "%s%d" must come out unchanged, so the message may not be used as a format string.
    const Case cases[] = {
        {[] { throw MD5AcquireContextFailure("MD5", 12); }, "MD5(12):ksvcodec exception:CryptAcquireContext failed.", true},
        {[] { throw MD5CreateHashFailure("MD5", 3); }, "MD5(3):ksvcodec exception:CryptCreateHash failed.", true},
        {[] { throw MD5HashDataFailure("MD5", 4); }, "MD5(4):ksvcodec exception:CryptHashData failed.", true},
        {[] { throw MD5GetHashFailure("MD5", 5); }, "MD5(5):ksvcodec exception:CryptGetHashParam failed.", true},
        {[] { throw MD5CreateKeyFailure("MD5Codec", 60); }, "MD5Codec(60):ksvcodec exception:CryptCreateKey failed.",
         true},
        {[] { throw MD5EncryptFailure("MD5Codec", 70); }, "MD5Codec(70):ksvcodec exception:CryptEncrypt failed.", true},
        {[] { throw MD5DecryptFailure("MD5Codec", 80); }, "MD5Codec(80):ksvcodec exception:CryptDecrypt failed.", true},
        {[] { throw InvalidPassword("PasswordCodec", 4294967295u); },
         "PasswordCodec(4294967295):ksvcodec exception:password is invalid.", false},
        {[] { throw Exception("x", 0, "%s%d"); }, "x(0):ksvcodec exception:%s%d", false},
    };
    for (const auto& c : cases) {
        try {
            c.raise();
            // Reached when the row's function returns without throwing; without it such a row
            // would pass unnoticed.
            ADD_FAILURE() << "nothing raised";
        } catch (const ksvcodec::Exception& e) {
            // The exception is caught by reference, which keeps its real type. Caught by value it
            // would be cut down to the base, and the family check below would fail for the MD5
            // rows.
            EXPECT_STREQ(e.what(), c.what);
            EXPECT_EQ(dynamic_cast<const MD5Exception*>(&e) != nullptr, c.md5) << c.what;
            EXPECT_NE(dynamic_cast<const std::domain_error*>(&e), nullptr);
        }
    }
}

// Helpers for writing the cipher's setting in the registry. They report failures with EXPECT, so a
// failed write is recorded and the test goes on.
class CodecConfigTest : public plenaro_test::MachineTest {
protected:
    // Opens the setting's key, creating it if it is not there yet. The caller has to close the
    // handle.
    HKEY Key() {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Qov\\Hollant", 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        return key;
    }
    void SetText(HKEY key, LPCWSTR name, const std::u16string& value) {
        // The size is in bytes and includes the terminator, as REG_SZ data requires: "0001" is
        // stored as 5 units, 10 bytes.
        EXPECT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                 DWORD((value.size() + 1) * sizeof(WCHAR))),
                  ERROR_SUCCESS);
    }
    void SetDword(HKEY key, LPCWSTR name, DWORD value) {
        EXPECT_EQ(RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value),
                  ERROR_SUCCESS);
    }
};

// No key is written here, so all four values come from the library's defaults. The Python script
// of the password tests repeats them, so a changed default has to be changed there as well.
TEST_F(CodecConfigTest, DeviceValuesWithoutASetting) {
    auto config = ksvcodec::ReadCipherConfig();
    EXPECT_EQ(config.keyPrefix, "Pelvorn");
    EXPECT_EQ(config.keySuffix, "9461");
    EXPECT_EQ(config.dateMask, 0x5C);
    EXPECT_EQ(config.stringMask, 0x36);
}

TEST_F(CodecConfigTest, SettingReplacesTheValues) {
    HKEY key = Key();
    SetText(key, u"KeyPrefix", u"Abcdefg");
    SetText(key, u"KeySuffix", u"0001");
    SetDword(key, u"DateMask", 0xA5);
    // 0 is a valid mask and must not be taken for a missing value, which would give 0x36 again.
    SetDword(key, u"StringMask", 0);
    RegCloseKey(key);
    auto config = ksvcodec::ReadCipherConfig();
    EXPECT_EQ(config.keyPrefix, "Abcdefg");
    EXPECT_EQ(config.keySuffix, "0001");
    EXPECT_EQ(config.dateMask, 0xA5);
    EXPECT_EQ(config.stringMask, 0);
}

// A value of the wrong form or type keeps the device's value for that item alone.
TEST_F(CodecConfigTest, MalformedValuesFallBackOneByOne) {
    // Each row writes its values through set and names the whole configuration expected
    // afterwards, so side effects on the other items show too.
    struct Case {
        const char* what;
        std::function<void(HKEY)> set;
        ksvcodec::CipherConfig expect;
    };
    const ksvcodec::CipherConfig device{"Pelvorn", "9461", 0x5C, 0x36};
    // Returns a copy of the device's values with one change applied, so a row states just what
    // differs from them.
    auto with = [&](auto change) {
        auto c = device;
        change(c);
        return c;
    };
    // The prefix is refused for its length, a digit, a character outside ASCII or a numeric type,
    // and the suffix for a letter or a fifth digit. 0x100 is the first value that no longer fits a
    // byte mask; cut to a byte it would silently become 0.
    const Case cases[] = {
        {"short prefix", [&](HKEY k) { SetText(k, u"KeyPrefix", u"Short"); }, device},
        {"prefix with a digit", [&](HKEY k) { SetText(k, u"KeyPrefix", u"Abcdef1"); }, device},
        {"non-ASCII prefix", [&](HKEY k) { SetText(k, u"KeyPrefix", u"Abcdef\u00E9"); }, device},
        {"prefix as a number", [&](HKEY k) { SetDword(k, u"KeyPrefix", 7); }, device},
        {"suffix with a letter", [&](HKEY k) { SetText(k, u"KeySuffix", u"12a4"); }, device},
        {"long suffix", [&](HKEY k) { SetText(k, u"KeySuffix", u"12345"); }, device},
        {"mask beyond a byte", [&](HKEY k) { SetDword(k, u"DateMask", 0x100); }, device},
        {"mask as text", [&](HKEY k) { SetText(k, u"StringMask", u"54"); }, device},
        {"good suffix beside bad prefix",
         [&](HKEY k) {
             // The refused prefix "x" falls back to "Pelvorn" while the suffix "7777" is still
             // taken, so one bad item does not discard the others.
             SetText(k, u"KeyPrefix", u"x");
             SetText(k, u"KeySuffix", u"7777");
         },
         with([](auto& c) { c.keySuffix = "7777"; })},
    };
    for (const auto& c : cases) {
        // Clears what the row before wrote, so that each row is judged on its own values. In the
        // first round there is nothing to delete, so the result is not checked.
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Qov\\Hollant");
        HKEY key = Key();
        c.set(key);
        RegCloseKey(key);
        auto got = ksvcodec::ReadCipherConfig();
        EXPECT_EQ(got.keyPrefix, c.expect.keyPrefix) << c.what;
        EXPECT_EQ(got.keySuffix, c.expect.keySuffix) << c.what;
        EXPECT_EQ(got.dateMask, c.expect.dateMask) << c.what;
        EXPECT_EQ(got.stringMask, c.expect.stringMask) << c.what;
    }
}

}  // namespace
