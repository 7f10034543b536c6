// The codec's own units behind the exports: exception texts and the cipher's configuration.
#include <gtest/gtest.h>

#include <functional>
#include <typeinfo>

#include "codec_config.h"
#include "exceptions.h"
#include "machine.h"

namespace {

TEST(CodecExceptions, TextsAndFamilies) {
    using namespace ksvcodec;
    struct Case {
        std::function<void()> raise;
        const char* what;
        bool md5;
    };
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
            ADD_FAILURE() << "nothing raised";
        } catch (const ksvcodec::Exception& e) {
            EXPECT_STREQ(e.what(), c.what);
            EXPECT_EQ(dynamic_cast<const MD5Exception*>(&e) != nullptr, c.md5) << c.what;
            EXPECT_NE(dynamic_cast<const std::domain_error*>(&e), nullptr);
        }
    }
}

class CodecConfigTest : public plenaro_test::MachineTest {};

TEST_F(CodecConfigTest, DeviceValuesWithoutASetting) {
    auto config = ksvcodec::ReadCipherConfig();
    EXPECT_EQ(config.keyPrefix, "Pelvorn");
    EXPECT_EQ(config.keySuffix, "9461");
    EXPECT_EQ(config.dateMask, 0x5C);
    EXPECT_EQ(config.stringMask, 0x36);
}

}  // namespace
