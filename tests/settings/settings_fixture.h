#pragma once
// The settings tests' machine: the driver's modules in the machine's driver folder, a printer of
// the driver, the ini files they read, and the python decoder of the stored bytes.
#include <windows.h>
#include <winddiui.h>
#include <winspool.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "machine.h"

namespace settings_test {

using Fields = std::map<std::string, std::string>;

extern const char16_t* const kPrinter;
extern const char16_t* const kDriver;

// Fields of a DEVMODE ("devmode") or settings record ("settings") as the python decoder reads them.
Fields Decode(const std::filesystem::path& scratch, const char* kind, const void* data, size_t size);
// Runs a python3 script (text) with arguments; its output, or fails the test.
std::string Python(const std::filesystem::path& scratch, const std::string& script, const std::string& args = "");
std::string Utf8(const std::u16string& s);
std::u16string Utf16(const std::string& s);

class SettingsMachine : public plenaro_test::MachineTest {
protected:
    void SetUp() override;
    // Host path of the driver folder C:\Windows\System32\spool\drivers\x64\3.
    std::filesystem::path DriverDir() const;
    std::u16string DriverDirWin() const { return u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\"; }
    void WriteFile(const std::filesystem::path& p, const std::string& text) const;
    void DriverIni(const std::string& text) const { WriteFile(DriverDir() / "Sarvik.ini", text); }
    void Metric() const { WriteFile(DriveC("Windows/win.ini"), "[intl]\r\niMeasure=0\r\nsDecimal=.\r\n"); }
    void AddPrinter(const char16_t* name = nullptr, const char16_t* port = u"IP_127.0.0.1") const;
    HANDLE Open(DWORD access = PRINTER_ALL_ACCESS, const char16_t* name = nullptr) const;
    // A printer data value's bytes and type; empty with type 0 when it is missing.
    std::vector<BYTE> Data(const char16_t* value, DWORD* type = nullptr, const char16_t* printer = nullptr) const;
    void SetData(const char16_t* value, DWORD type, const void* data, DWORD size) const;
    void SetDword(const char16_t* value, DWORD v) const { SetData(value, REG_DWORD, &v, 4); }
    // The per-user custom paper file of the printer (after a printer event wrote "Settings").
    std::filesystem::path UserFile() const;
};

// Jorrel.dll copied into the driver folder and loaded from there, as the spooler loads it.
class JorrelTest : public SettingsMachine {
protected:
    void SetUp() override;
    void TearDown() override;
    void Load(bool withRendolf = true);
    HMODULE jorrel_ = nullptr;
    PFN_DrvConvertDevMode convert_ = nullptr;
    PFN_DrvDeviceCapabilities caps_ = nullptr;
    PFN_DrvPrinterEvent event_ = nullptr;
    PFN_DrvUpgradePrinter upgrade_ = nullptr;
    PFN_DevQueryPrintEx query_ = nullptr;
    PFN_DrvDocumentPropertySheets docSheets_ = nullptr;
    PFN_DrvDevicePropertySheets devSheets_ = nullptr;
    // The driver's default DEVMODE through CDM_DRIVER_DEFAULT.
    std::vector<BYTE> DefaultDevMode();
    // DocumentProperties without a sheet.
    LONG DocProps(DEVMODEW* in, DEVMODEW* out, DWORD mode, DWORD* cbOut = nullptr);
};

}  // namespace settings_test
