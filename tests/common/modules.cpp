/*
 * Lets tests copy built modules into a folder, list their exports through nm and write class
 * defaults into the registry.
 */
#include "modules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "host.h"
#include "machine.h"

namespace plenaro_test {

void CopyBuiltModule(const std::string& name, const std::filesystem::path& folder) {
    std::filesystem::copy_file(BinDir() / name, folder / name);
}

std::vector<std::string> ExportedNames(const std::string& name) {
    std::string out;
    if (RunCommand("nm -D --defined-only '" + (BinDir() / name).string() + "'", &out) != 0) return {};
    std::vector<std::string> names;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        // The name is what follows the last blank: "0000000000001139 T DrvStartDoc" gives
        // "DrvStartDoc".
        size_t blank = line.find_last_of(' ');
        if (blank != std::string::npos) names.push_back(line.substr(blank + 1));
    }
    std::sort(names.begin(), names.end());
    return names;
}

void SetClassesDefault(const std::u16string& key, const std::u16string& value, DWORD type) {
    HKEY h = nullptr;
    // A failed ASSERT leaves just this function; the caller runs on unless it checks for the
    // failure itself.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
              ERROR_SUCCESS);
    // The size is in bytes and takes in the terminating zero: three characters give (3 + 1) * 2 =
    // 8.
    ASSERT_EQ(RegSetValueExW(h, nullptr, 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR))),
              ERROR_SUCCESS);
    RegCloseKey(h);
}

}  // namespace plenaro_test
