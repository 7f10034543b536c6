// The per-user custom paper file: read into the custom paper list and the paper table.
#include <windows.h>
#include <winspool.h>

#include "fuzz_machine.h"
#include "plat/test_ext.h"
#include "settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Runs on the first input only; later inputs reuse the same machine and printer handle.
    static HANDLE printer = [] {
        PlatTestReset(FuzzRoot().c_str());
        UseSettingsModule(&kUserInterfaceModule, GetModuleHandleW(nullptr));
        PlatTestAddPrinter(u"Fuzz", u"Fuzz Driver", u"Jorrel.dll", u"LPT1:");
        HANDLE h = nullptr;
        PRINTER_DEFAULTSW def{nullptr, nullptr, PRINTER_ALL_ACCESS};
        OpenPrinterW(const_cast<LPWSTR>(u"Fuzz"), &h, &def);
        const char16_t name[] = u"1a2b.PKA";
        // The size is in bytes and counts the terminating null: 9 units, 18 bytes.
        SetPrinterDataW(h, const_cast<LPWSTR>(u"Settings"), REG_SZ, (LPBYTE)name, sizeof name);
        LocalFree(ReadPrinterInfo2(h));
        WCHAR path[1000];
        GetUserSettingsFilePath(path);
        return h;
    }();
    SettingsCallScope scope;
    static WCHAR path[1000];
    static bool located = GetUserSettingsFilePath(path);
    if (!located) return 0;
    // CREATE_ALWAYS empties the file left by the previous input, so a shorter input keeps none of
    // its tail.
    HANDLE f = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return 0;
    DWORD written = 0;
    WriteFile(f, data, static_cast<DWORD>(size), &written, nullptr);
    // Share mode 0 shuts out other opens, so the handle must be closed before BuildPaperTable
    // reads the file.
    CloseHandle(f);
    DriverSettings rec;
    SetDefaultSettings(&rec);
    BuildPaperTable(u"Fuzz", printer, &rec);
    return 0;
}
