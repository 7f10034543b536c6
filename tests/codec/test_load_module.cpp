// Hollant.dll as its users get it: loaded by name from the caller's folder, every export bound by
// name, buffers given back through the bound KsvCodecFree.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include <ksvcodec.h>

#include "machine.h"
#include "modules.h"

namespace {

using plenaro_test::Proc;

class CodecModuleTest : public plenaro_test::MachineTest {};

TEST_F(CodecModuleTest, LoadsAndBindsEveryExportByName) {
    HMODULE module = LoadLibraryW(u"Hollant.dll");
    ASSERT_NE(module, nullptr) << GetLastError();
    const char* names[] = {
        "KsvPasswordEncryptWithDateA", "KsvPasswordEncryptWithDateW", "KsvPasswordEncryptWithStringA",
        "KsvPasswordEncryptWithStringW", "KsvPasswordDecryptWithDateA", "KsvPasswordDecryptWithDateW",
        "KsvPasswordDecryptWithStringA", "KsvPasswordDecryptWithStringW", "KsvIsValidPasswordA",
        "KsvIsValidPasswordW", "KsvWCSToMBCS", "KsvWCSToUTF8", "KsvMBCSToWCS", "KsvUTF8ToWCS", "KsvMBCSToUTF8",
        "KsvUTF8ToMBCS", "KsvBase64Encode", "KsvURLEncode", "KsvXMLEncode", "KsvXMLDecode", "KsvMD5Encrypt",
        "KsvMD5Decrypt", "KsvCodecFree",
    };
    ASSERT_EQ(std::size(names), 23u);
    for (const char* name : names) EXPECT_NE(GetProcAddress(module, name), nullptr) << name;
    EXPECT_EQ(GetProcAddress(module, "KsvNoSuchExport"), nullptr);

    // The entry ran at load and agreed (a failing entry refuses the load).
    EXPECT_NE(GetProcAddress(module, "DllMain"), nullptr);

    auto base64 = Proc<PFN_KSV_BYTES_TO_BYTES>(module, "KsvBase64Encode");
    auto encrypt = Proc<PFN_KSV_PASSWORD_A>(module, "KsvPasswordEncryptWithStringA");
    auto release = Proc<PFN_KSV_CODEC_FREE>(module, "KsvCodecFree");
    ASSERT_TRUE(base64 && encrypt && release);
    LPSTR out = nullptr;
    INT len = 0;
    ASSERT_EQ(base64("user:password", 13, &out, &len), KSVCODEC_SUCCESS);
    EXPECT_EQ(std::string(out, size_t(len)), "dXNlcjpwYXNzd29yZA==");
    release(out);
    ASSERT_EQ(encrypt("", 0, "1024", 4, &out, &len), KSVCODEC_SUCCESS);
    EXPECT_EQ(len, 64);
    release(out);
    release(nullptr);
    EXPECT_TRUE(FreeLibrary(module));
}

}  // namespace
