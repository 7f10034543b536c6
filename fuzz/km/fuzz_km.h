#pragma once
// The graphics module's code linked in, on one machine with its printer: each input is one call
// of the module's hooks as the engine makes them.
#include <windows.h>
#include <winspool.h>

#include "fuzz_machine.h"
#include "pdev.h"
#include "plat/test_ext.h"

inline HANDLE KmFuzzPrinter() {
    static HANDLE printer = [] {
        PlatTestReset(FuzzRoot().c_str());
        UseSettingsModule(&kGraphicsModule, GetModuleHandleW(nullptr));
        PlatTestAddPrinter(u"Fuzz Printer", u"Qov Plenaro R2760", u"Lumsey.dll", u"IP_127.0.0.1");
        HANDLE h = nullptr;
        PRINTER_DEFAULTSW def{nullptr, nullptr, PRINTER_ALL_ACCESS};
        OpenPrinterW(const_cast<LPWSTR>(u"Fuzz Printer"), &h, &def);
        DRVENABLEDATA d{};
        DrvEnableDriver(0x20000, sizeof d, &d);
        return h;
    }();
    return printer;
}
