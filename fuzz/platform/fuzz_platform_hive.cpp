// Arbitrary bytes as the machine hive's file: opening, enumerating and reading stay in bounds.
#include <windows.h>

#include "fuzz_machine.h"

namespace {

// Reads up to 16 values of a key, then calls itself on up to 8 subkeys. Depth 3 still has its
// values read but goes no deeper, so a walk from depth 0 visits at most 1 + 8 + 64 + 512 = 585
// keys.
void Walk(HKEY key, int depth) {
    for (DWORD i = 0; i < 16; ++i) {
        Guarded<WCHAR, 64> name;
        DWORD cch = 64;
        Guarded<BYTE, 64> value;
        DWORD cb = 64, type = 0;
        LONG r = RegEnumValueW(key, i, name.data(), &cch, nullptr, &type, value.data(), &cb);
        name.Check();
        value.Check();
        // Only the end of the list stops the loop; a name or value too big for its buffer fails
        // and the next index is tried.
        if (r == ERROR_NO_MORE_ITEMS) break;
        // On success cch leaves out the terminating zero, so 63 is its most, while cb counts bytes
        // and may fill all 64.
        if (r == ERROR_SUCCESS && (cch >= 64 || cb > 64)) std::abort();
        // The name is only defined when the call succeeded.
        if (r == ERROR_SUCCESS) {
            DWORD need = 0;
            // This call asks only for the size; data of 1 MiB or more is not read, which bounds
            // the allocation.
            if (RegQueryValueExW(key, name.data(), nullptr, &type, nullptr, &need) == ERROR_SUCCESS && need < (1u << 20)) {
                std::string data(need + 1, '\0');
                DWORD got = need;
                RegQueryValueExW(key, name.data(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &got);
                if (got > need) std::abort();
            }
        }
    }
    if (depth >= 3) return;
    for (DWORD i = 0; i < 8; ++i) {
        Guarded<WCHAR, 256> name;
        DWORD cch = 256;
        if (RegEnumKeyExW(key, i, name.data(), &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        name.Check();
        HKEY sub = nullptr;
        if (RegOpenKeyExW(key, name.data(), 0, KEY_READ, &sub) == ERROR_SUCCESS) {
            Walk(sub, depth + 1);
            RegCloseKey(sub);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The reset in here also drops the key that the previous input's run created below.
    FuzzFile("registry/HKEY_LOCAL_MACHINE.reg", data, size);
    Walk(HKEY_LOCAL_MACHINE, 0);
    // A write after a damaged file keeps the hive usable.
    HKEY k = nullptr;
    // Creation may fail, but once the key opens its value must read back.
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Fuzz", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) ==
        ERROR_SUCCESS) {
        DWORD one = 1;
        RegSetValueExW(k, u"One", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
        DWORD back = 0, cb = sizeof back;
        if (RegQueryValueExW(k, u"One", nullptr, nullptr, reinterpret_cast<BYTE*>(&back), &cb) != ERROR_SUCCESS ||
            back != 1)
            std::abort();
        RegCloseKey(k);
    }
    return 0;
}
