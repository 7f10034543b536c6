// DEVMODE bytes from an application, in a buffer of exactly dmSize + dmDriverExtra bytes, through
// the check, the conversions and the document properties path: nothing reads or writes past it.
#include <windows.h>
#include <winddiui.h>

#include <cstring>
#include <vector>

#include "fuzz_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SettingsFuzzSetup();
    SettingsCallScope scope;
    if (size < 72) return 0;
    WORD dmSize, extra;
    std::memcpy(&dmSize, data + 68, 2);
    std::memcpy(&extra, data + 70, 2);
    size_t total = static_cast<size_t>(dmSize) + extra;
    if (total < 72) return 0;
    std::vector<BYTE> in(total, 0);
    std::memcpy(in.data(), data, size < total ? size : total);
    auto* dm = reinterpret_cast<DEVMODEW*>(in.data());

    // The check reads the header first and rejects a short DEVMODE before reading more.
    std::vector<BYTE> checked = in;
    ValidateDevMode(reinterpret_cast<DriverDevMode*>(checked.data()));

    std::vector<BYTE> out(5096, 0);
    auto* o = reinterpret_cast<DEVMODEW*>(out.data());
    o->dmSize = 220;
    o->dmDriverExtra = 4876;
    LONG cb = 5096;
    ConvertDevMode(nullptr, dm, o, &cb, CDM_CONVERT);
    std::vector<BYTE> old(196, 0);
    cb = 196;
    ConvertDevMode(nullptr, dm, reinterpret_cast<DEVMODEW*>(old.data()), &cb, CDM_CONVERT351);

    std::vector<BYTE> result(5096, 0);
    DOCUMENTPROPERTYHEADER h{sizeof h, 0, nullptr, const_cast<LPWSTR>(u"Fuzz"), dm,
                             reinterpret_cast<DEVMODEW*>(result.data()), 0,
                             static_cast<DWORD>(DM_IN_BUFFER | DM_OUT_BUFFER | (data[0] & DM_IN_PROMPT))};
    DocumentPropertiesNoUI(&h);
    if (total >= 5096) {
        h.pdmOut = dm;
        DocumentPropertiesNoUI(&h);
    }
    return 0;
}
