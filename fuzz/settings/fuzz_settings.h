#pragma once
// One machine for every input, and the settings library in the user-interface module's setting;
// each input runs as one entry call of the module (SettingsCallScope), as the module's exports do.
#include <windows.h>

#include "fuzz_machine.h"
#include "settings.h"

inline void SettingsFuzzSetup() {
    static bool once = [] {
        PlatTestReset(FuzzRoot().c_str());
        UseSettingsModule(&kUserInterfaceModule, GetModuleHandleW(nullptr));
        return true;
    }();
    (void)once;
}
