// Arbitrary bytes as a module's dialog resource: the template reader stays inside the resource,
// and a property page made from it comes and goes with its sheet without a leak or a hang. The
// buffer is the resource's own size, so a read past it is caught.
#include <windows.h>
#include <commctrl.h>

#include <cstring>
#include <vector>

#include "plat/resources.h"
#include "plat/test_user.h"

namespace {

BOOL PressOk(HWND modal, void*) {
    SendMessageW(modal, PSM_PRESSBUTTON, PSBTN_OK, 0);
    return TRUE;
}

INT_PTR CALLBACK Proc(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One RT_DIALOG resource, 100, holding the input and nothing after it.
    const size_t head = 8 + 20;
    std::vector<uint8_t> image(head + size);
    std::memcpy(image.data(), "PRS1", 4);
    const uint32_t fields[] = {1, 5, 100, 0x411, static_cast<uint32_t>(head), static_cast<uint32_t>(size)};
    std::memcpy(image.data() + 4, fields, sizeof fields);
    if (size) std::memcpy(image.data() + head, data, size);
    PlatRegisterModuleResources(reinterpret_cast<const void*>(&LLVMFuzzerTestOneInput), image.data(), image.size());
    PlatTestSetModalResponder(PressOk, nullptr);

    HINSTANCE self = GetModuleHandleW(nullptr);
    PROPSHEETPAGEW psp{};
    psp.dwSize = sizeof psp;
    psp.hInstance = self;
    psp.pszTemplate = MAKEINTRESOURCEW(100);
    psp.pfnDlgProc = Proc;
    HPROPSHEETPAGE page = CreatePropertySheetPageW(&psp);
    PROPSHEETHEADERW h{};
    h.dwSize = sizeof h;
    h.nPages = 1;
    h.phpage = &page;
    PropertySheetW(&h);

    PlatUnregisterModuleResources(image.data());
    return 0;
}
