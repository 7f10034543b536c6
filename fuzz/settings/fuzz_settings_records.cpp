// Stored records as they come from printer data: a "PrinterData" settings record turned into a
// DEVMODE and run through the rules, and a "RegistUserInfo" value searched for a port.
#include <windows.h>

#include <cstring>
#include <vector>

#include "fuzz_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SettingsFuzzSetup();
    SettingsCallScope scope;
    if (size == 0) return 0;
    if (data[0] & 1) {
        // A user-info value of exactly the input's size.
        std::vector<BYTE> value(data + 1, data + size);
        AuthUserInfo info;
        WCHAR password[64];
        FindRegisteredUser(value.data(), static_cast<DWORD>(value.size()), u"IP_127.0.0.1", &info, password);
        return 0;
    }
    DriverSettings rec{};
    std::memcpy(&rec, data + 1, size - 1 < sizeof rec ? size - 1 : sizeof rec);
    BuildPaperTable(nullptr, nullptr, &rec);
    std::vector<BYTE> out(5096, 0);
    auto* dm = reinterpret_cast<DriverDevMode*>(out.data());
    dm->dm.dmDriverExtra = DRIVER_PRIVATE_SIZE;
    DriverSettings copy = rec;
    SettingsToDevMode(dm, &copy);
    ValidateDevMode(dm);
    DevModeToSettings(dm, &copy);
    int (*rules[])(DriverSettings*) = {RuleInstalledOptions, RuleCassette3, RuleCassette4, RuleCassette5,
                                       RulePaperSize, RuleOrientation, RuleZoom, RuleSource, RuleMedia, RuleCover,
                                       RuleNup, RuleDuplex, RuleBooklet, RuleBindingPosition, RuleCollate,
                                       RuleRotateSort, RuleShift, RuleOutputTray, RuleStaple, RulePunch};
    for (auto rule : rules) {
        DriverSettings r = rec;
        rule(&r);
    }
    return 0;
}
