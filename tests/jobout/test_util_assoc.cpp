// The executable of a file extension through HKEY_CLASSES_ROOT.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include <windows.h>
#include <winspool.h>

#include "kelbrin_util.h"
#include "machine.h"
#include "plat/test_ext.h"

namespace fs = std::filesystem;

namespace {

void SetDefault(const std::u16string& key, const std::u16string& value) {
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(h, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR))),
              ERROR_SUCCESS);
    RegCloseKey(h);
}

class UtilAssoc : public plenaro_test::MachineTest {};

TEST_F(UtilAssoc, ExecutableOfAnExtension) {
    SetDefault(u".qdoc", u"Qov.Document");
    SetDefault(u"Qov.Document\\shell\\open\\command", u"\"C:\\Viewer\\Doc View.exe\" \"%1\"");
    WCHAR buf[MAX_PATH] = {};
    EXPECT_TRUE(GetExecutable(u".qdoc", buf));
    EXPECT_EQ(std::u16string(buf), u"C:\\Viewer\\Doc View.exe");
    memset(buf, 0, sizeof buf);
    EXPECT_TRUE(GetExecutable(u"qdoc", buf));
    EXPECT_EQ(std::u16string(buf), u"C:\\Viewer\\Doc View.exe");
    EXPECT_FALSE(GetExecutable(u".", buf));
    EXPECT_FALSE(GetExecutable(u"", buf));
    EXPECT_FALSE(GetExecutable(nullptr, buf));
    EXPECT_FALSE(GetExecutable(u".none", buf));
}

}  // namespace
