// Localisation catalogue files: the checks of the reader and the label builder of every entry.
#include <windows.h>

#include "fuzz_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SettingsFuzzSetup();
    SettingsCallScope scope;
    LrcCatalog* c = ParseLrcImage(data, static_cast<DWORD>(size));
    if (!c) return 0;
    for (DWORD id : {0u, 1u, 2u, 100u, 12300u, 0xffffffffu}) LocalFree(FindLrcString(c, id));
    if (size >= 152 + 28 + 12) {
        DWORD id;
        std::memcpy(&id, data + 152 + 28, 4);
        LocalFree(FindLrcString(c, id));
    }
    LocalFree(GetLrcVersionText(c));
    FreeLrcCatalog(c);
    return 0;
}
