// Printer driver lookups through the spooler: the driver's folder, libraries beside it, printer data.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include <windows.h>
#include <winspool.h>

#include "kelbrin_util.h"
#include "machine.h"
#include "modules.h"
#include "plat/test_ext.h"

namespace fs = std::filesystem;

namespace {

// Adds a printer to the simulated spooler and follows it through the helpers: its driver folder, a
// library loaded from that folder, and a text value stored with the printer. Each lookup is also
// tried with a name that does not exist.
class UtilPrinter : public plenaro_test::MachineTest {};

TEST_F(UtilPrinter, DriverFolderLibraryAndData) {
    ASSERT_TRUE(PlatTestAddPrinter(u"Qov Printer", u"Qov Driver", u"Lumsey.dll", u"LPT1:"));
    WCHAR folder[MAX_PATH] = {};
    ASSERT_TRUE(pridrvGetPrinterDriverFolder(u"Qov Printer", folder));
    // The folder ends in a backslash, so a file name can be appended directly.
    EXPECT_EQ(std::u16string(folder), u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\");
    EXPECT_FALSE(pridrvGetPrinterDriverFolder(u"No Such Printer", folder));

    // A library beside the driver file loads from there.
    plenaro_test::CopyBuiltModule("Hollant.dll", DriveC("Windows/System32/spool/drivers/x64/3"));
    HMODULE h = pridrvLoadLibrary(u"Qov Printer", u"Hollant.dll");
    ASSERT_NE(h, nullptr);
    WCHAR path[MAX_PATH] = {};
    GetModuleFileNameW(h, path, MAX_PATH);
    // The full path proves that the library came from the driver folder and not from elsewhere on
    // the search path.
    EXPECT_EQ(std::u16string(path), u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\Hollant.dll");
    FreeLibrary(h);
    EXPECT_EQ(pridrvLoadLibrary(u"Qov Printer", u"NoSuch.dll"), nullptr);

    HANDLE hp = nullptr;
    PRINTER_DEFAULTSW all = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Qov Printer"), &hp, &all));
    const std::u16string guid = u"{12345678-9ABC-DEF0-1234-56789ABCDEF0}";
    // The size is in bytes and includes the terminator: (38 + 1) * 2 = 78. The call returns an
    // error code, so success is zero.
    ASSERT_EQ(SetPrinterDataW(hp, const_cast<LPWSTR>(u"PrinterGUID"), REG_SZ,
                              reinterpret_cast<LPBYTE>(const_cast<char16_t*>(guid.c_str())),
                              static_cast<DWORD>((guid.size() + 1) * sizeof(WCHAR))),
              static_cast<DWORD>(ERROR_SUCCESS));
    ClosePrinter(hp);
    WCHAR value[MAX_PATH];
    // Filled with 'x' so that the terminator has to come from the helper.
    for (auto& c : value) c = u'x';
    EXPECT_TRUE(pridrvGetPrinterGUID(u"Qov Printer", u"PrinterGUID", value));
    EXPECT_EQ(std::u16string(value), guid);
    for (auto& c : value) c = u'x';
    EXPECT_FALSE(pridrvGetPrinterGUID(u"Qov Printer", u"NoValue", value));
    // A missing value must still clear the start of the buffer, not leave the old text.
    for (int i = 0; i < 32; ++i) EXPECT_EQ(value[i], 0);
}

}  // namespace
