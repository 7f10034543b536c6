#pragma once
// Modules of the build placed in the test's machine and bound by name, as their users do.
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

namespace plenaro_test {

// An export of a loaded module as a function of type T (nullptr when it is not there).
template <class T>
T Proc(HMODULE module, const char* name) {
    return reinterpret_cast<T>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// Copies the built module `name` from the build's module folder into a host folder.
void CopyBuiltModule(const std::string& name, const std::filesystem::path& folder);

// The names a built module exports, sorted, as `nm -D --defined-only` lists them (empty when nm fails).
std::vector<std::string> ExportedNames(const std::string& name);

// Stores the default value of a key below HKEY_CLASSES_ROOT, making the key when it is missing.
void SetClassesDefault(const std::u16string& key, const std::u16string& value, DWORD type = REG_SZ);

}  // namespace plenaro_test
