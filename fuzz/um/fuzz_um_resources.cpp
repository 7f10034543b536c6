// A module's resource image from any bytes: the layer's FindResource, SizeofResource, LoadResource
// and LoadString over it, as Jorrel.dll reads its own and a device profile module's resources.
#include <windows.h>

#include <plat/resources.h>

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The image as a module keeps it: 8-aligned, its own copy.
    std::vector<uint64_t> copy((size + 7) / 8);
    if (size) std::memcpy(copy.data(), data, size);
    PlatRegisterModuleResources(reinterpret_cast<const void*>(&LLVMFuzzerTestOneInput), copy.data(), size);
    HMODULE self = GetModuleHandleW(nullptr);
    volatile unsigned sum = 0;
    for (WORD id : {1, 2, 101, 105, 112, 123}) {
        for (LPCWSTR type : {RT_DIALOG, MAKEINTRESOURCEW(24), RT_RCDATA}) {
            HRSRC r = FindResourceW(self, MAKEINTRESOURCEW(id), type);
            if (!r) continue;
            DWORD n = SizeofResource(self, r);
            auto* p = static_cast<const BYTE*>(LockResource(LoadResource(self, r)));
            for (DWORD i = 0; p && i < n; i += 64) sum += p[i];
        }
    }
    HRSRC named = FindResourceW(self, u"PAGE", u"#10");
    if (named) sum += SizeofResource(self, named);
    WCHAR text[64];
    for (UINT id : {0u, 15u, 16u, 10001u, 11005u, 20500u, 65535u}) sum += LoadStringW(self, id, text, 64);
    const WCHAR* direct = nullptr;
    sum += LoadStringW(self, 10001, reinterpret_cast<LPWSTR>(&direct), 0);
    PlatUnregisterModuleResources(copy.data());
    return 0;
}
