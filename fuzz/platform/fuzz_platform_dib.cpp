// Arbitrary bytes as a .bmp file and as a module's RT_BITMAP resource: the DIB reader stays
// inside them and every bitmap it makes (DDB, DIB section, monochrome) is freed. The resource is
// exactly the input's size, so a read past it is caught; images are held to 2^16 pixels.
#include <windows.h>

#include <cstring>
#include <vector>

#include "gdi/gdi.h"
#include "plat/resources.h"
#include "plat/test_gdi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PlatTestSetBitmapPixelLimit(1u << 16);
    std::vector<uint8_t> copy(data, data + size);
    for (UINT flags : {0u, static_cast<UINT>(LR_CREATEDIBSECTION), static_cast<UINT>(LR_MONOCHROME)})
        if (HBITMAP bm = plat::gdi::BitmapFromFileBytes(copy.data(), copy.size(), flags)) DeleteObject(bm);
    // One RT_BITMAP resource, 100, holding the input and nothing after it.
    const size_t head = 8 + 20;
    std::vector<uint8_t> image(head + size);
    std::memcpy(image.data(), "PRS1", 4);
    const uint32_t fields[] = {1, 2, 100, 0, static_cast<uint32_t>(head), static_cast<uint32_t>(size)};
    std::memcpy(image.data() + 4, fields, sizeof fields);
    if (size) std::memcpy(image.data() + head, data, size);
    PlatRegisterModuleResources(reinterpret_cast<const void*>(&LLVMFuzzerTestOneInput), image.data(), image.size());
    HINSTANCE self = GetModuleHandleW(nullptr);
    for (UINT flags : {0u, static_cast<UINT>(LR_CREATEDIBSECTION)})
        if (HANDLE bm = LoadImageW(self, MAKEINTRESOURCEW(100), IMAGE_BITMAP, 0, 0, flags)) DeleteObject(bm);
    PlatUnregisterModuleResources(image.data());
    return 0;
}
