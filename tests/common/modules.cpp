#include "modules.h"

#include <gtest/gtest.h>

#include "machine.h"

namespace plenaro_test {

void CopyBuiltModule(const std::string& name, const std::filesystem::path& folder) {
    std::filesystem::copy_file(BinDir() / name, folder / name);
}

void SetClassesDefault(const std::u16string& key, const std::u16string& value, DWORD type) {
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(h, nullptr, 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR))),
              ERROR_SUCCESS);
    RegCloseKey(h);
}

}  // namespace plenaro_test
