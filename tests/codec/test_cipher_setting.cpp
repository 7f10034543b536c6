// The cipher takes its key values from the machine's setting when it first needs them. This
// program holds this one test, so that its first cipher call is the one that reads the setting.
#include <windows.h>

#include <gtest/gtest.h>

#include "calls.h"
#include "machine.h"
#include "oracle.h"

namespace {

using namespace codec_test;

class CipherSettingTest : public plenaro_test::MachineTest {};

TEST_F(CipherSettingTest, KeyValuesComeFromTheSetting) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Qov\\Hollant", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    const std::u16string prefix = u"Testkey", suffix = u"0042";
    RegSetValueExW(key, u"KeyPrefix", 0, REG_SZ, reinterpret_cast<const BYTE*>(prefix.c_str()),
                   DWORD((prefix.size() + 1) * 2));
    RegSetValueExW(key, u"KeySuffix", 0, REG_SZ, reinterpret_cast<const BYTE*>(suffix.c_str()),
                   DWORD((suffix.size() + 1) * 2));
    DWORD dateMask = 0x11, stringMask = 0x22;
    RegSetValueExW(key, u"DateMask", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dateMask), 4);
    RegSetValueExW(key, u"StringMask", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&stringMask), 4);
    RegCloseKey(key);

    auto date = CallCipher(KsvPasswordEncryptWithDateA, std::string("pw"), std::string("k"));
    auto str = CallCipher(KsvPasswordEncryptWithStringA, std::string("pw"), std::string("k"));
    std::string expected = Python(R"(
import hashlib, sys
def cipher(material, mask):
    d = hashlib.md5(material).digest()
    k = d + bytes(b ^ mask for b in d)
    return bytes(a ^ b for a, b in zip(b'pw'.ljust(32, b'\0'), k)).hex().upper()
sys.stdout.write(cipher(b'Testkeyk', 0x11) + ' ' + cipher(b'Testkeyk0042', 0x22))
)",
                                  "");
    EXPECT_EQ(date.text + " " + str.text, expected);
}

}  // namespace
