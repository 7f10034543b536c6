// The graphics module's own configuration routines, linked in: a document fitted to the
// installed options, fax items, the connection printer name and the shared-printer test.
#include <gtest/gtest.h>

#include <winspool.h>

#include <cstring>
#include <fstream>

#include "kmjob.h"
#include "pdev.h"
#include "plat/test_ext.h"

namespace {

// Calls the configuration routines directly on a DEVMODE held in the fixture, without loading the
// driver DLL.
class ConfigTest : public kmjob::KmTest {
protected:
    void SetUp() override {
        KmTest::SetUp();
        // The routines are linked into the test program, so the module handle given here is that
        // of the executable, which GetModuleHandleW returns for null.
        UseSettingsModule(&kGraphicsModule, GetModuleHandleW(nullptr));
        // All options start as not installed and all settings as 0, so a test sets only the fields
        // it is about.
        std::memset(&dm_, 0, sizeof dm_);
    }
    // Adds a printer and opens it with full access, which the tests need to write printer data.
    // The caller closes the handle. The checks are EXPECT because an ASSERT cannot be used in a
    // function that returns a value.
    HANDLE Printer(const char16_t* name, const char16_t* port) {
        EXPECT_TRUE(PlatTestAddPrinter(name, u"Qov Plenaro R2760", u"Lumsey.dll", port));
        HANDLE h = nullptr;
        PRINTER_DEFAULTSW def{nullptr, nullptr, PRINTER_ALL_ACCESS};
        EXPECT_TRUE(OpenPrinterW(const_cast<LPWSTR>(name), &h, &def));
        return h;
    }
    DriverDevMode dm_;
};

TEST_F(ConfigTest, DocumentFitsTheInstalledOptions) {
    // Cassette 3 missing: its source prints from the automatic one; the cover from the manual tray.
    dm_.dm.dmDefaultSource = 2;
    // The two sources have different fallbacks: dmDefaultSource goes to DMBIN_AUTO, while
    // CoverSource goes from 3 to 6.
    dm_.s.Job.CoverSource = 3;
    dm_.s.Options.Cassette2 = 1;
    EXPECT_TRUE(FitDocumentToOptions(&dm_));
    EXPECT_EQ(dm_.dm.dmDefaultSource, DMBIN_AUTO);
    EXPECT_EQ(dm_.s.Job.CoverSource, 6);
    // A finisher without the two-bin tray: no rotate-sort, the staple kept.
    std::memset(&dm_, 0, sizeof dm_);
    dm_.s.Options.Finisher = 1;
    // The punch unit is what keeps Punch here; in the next case, with no options set, both Staple
    // and Punch are cleared.
    dm_.s.Options.PunchUnit = 1;
    dm_.s.Job.RotateSort = 1;
    dm_.s.Finishing.Staple = 1;
    dm_.s.Finishing.Punch = 1;
    EXPECT_TRUE(FitDocumentToOptions(&dm_));
    EXPECT_EQ(dm_.s.Job.RotateSort, 0);
    EXPECT_EQ(dm_.s.Finishing.Staple, 1);
    EXPECT_EQ(dm_.s.Finishing.Punch, 1);
    // Nothing installed: duplex, booklet, output tray, shift, staple and punch go.
    std::memset(&dm_, 0, sizeof dm_);
    dm_.s.Layout.Duplex = dm_.s.Layout.Booklet = 1;
    dm_.s.Job.OutputTray = dm_.s.Job.Shift = 1;
    dm_.s.Finishing.Staple = dm_.s.Finishing.Punch = 1;
    EXPECT_TRUE(FitDocumentToOptions(&dm_));
    EXPECT_EQ(dm_.s.Layout.Duplex + dm_.s.Layout.Booklet + dm_.s.Job.OutputTray + dm_.s.Job.Shift +
                  dm_.s.Finishing.Staple + dm_.s.Finishing.Punch,
              0);
    // The result tells whether anything was changed. The call before has already cleared the
    // document, so a second pass finds nothing to do.
    EXPECT_FALSE(FitDocumentToOptions(&dm_));
}

TEST_F(ConfigTest, FaxItemsNeedTheOptionalFunction) {
    HANDLE h = Printer(u"Fax", u"IP_127.0.0.1");
    dm_.s.Fax.Item = 4;
    dm_.s.Fax.SendReport = 1;
    EXPECT_TRUE(ClearUnsupportedFaxItems(&dm_, h));
    EXPECT_EQ(dm_.s.Fax.Item, 0);
    EXPECT_EQ(dm_.s.Fax.SendReport, 0);
    // With this value set to 1 the same call leaves the fax item alone and returns FALSE, so the
    // result reports whether items were cleared.
    DWORD on = 1;
    ASSERT_EQ(SetPrinterDataW(h, const_cast<LPWSTR>(u"OptionalFunction"), REG_DWORD, reinterpret_cast<LPBYTE>(&on), 4),
              static_cast<DWORD>(ERROR_SUCCESS));
    dm_.s.Fax.Item = 3;
    EXPECT_FALSE(ClearUnsupportedFaxItems(&dm_, h));
    EXPECT_EQ(dm_.s.Fax.Item, 3);
    ClosePrinter(h);
}

TEST_F(ConfigTest, ConnectionNameAndSharedPorts) {
    HANDLE local = Printer(u"Local", u"IP_127.0.0.1");
    EXPECT_EQ(GetConnectionPrinterName(local), nullptr);
    EXPECT_FALSE(IsSharedPrinterPort(local));
    HANDLE byAddress = Printer(u"ByAddress", u"\\\\print-server\\shared");
    // The server is given as an address here, and the printer's own name comes back. For ByHost
    // below the server is a host name, and the name has to come from the printer data.
    ASSERT_TRUE(PlatTestSetPrinterServer(u"ByAddress", u"\\\\192.168.10.20"));
    LPWSTR name = GetConnectionPrinterName(byAddress);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::u16string(name), u"ByAddress");
    // The returned string belongs to the caller and is released with LocalFree.
    LocalFree(name);
    EXPECT_TRUE(IsSharedPrinterPort(byAddress));
    HANDLE byHost = Printer(u"ByHost", u"LPT1:");
    ASSERT_TRUE(PlatTestSetPrinterServer(u"ByHost", u"\\\\print-server"));
    EXPECT_EQ(GetConnectionPrinterName(byHost), nullptr);  // no name saved by the printer event
    const char16_t seen[] = u"Office Printer";
    // The size is in bytes and includes the terminator: 15 units of 2 bytes make 30.
    ASSERT_EQ(SetPrinterDataW(byHost, const_cast<LPWSTR>(u"PrinterName_DrvPrinterEvent"), REG_SZ,
                              reinterpret_cast<LPBYTE>(const_cast<char16_t*>(seen)), sizeof seen),
              static_cast<DWORD>(ERROR_SUCCESS));
    name = GetConnectionPrinterName(byHost);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::u16string(name), u"Office Printer");
    LocalFree(name);
    // A server alone does not make the port shared. ByHost has one but prints to LPT1:, while
    // ByAddress has a port that starts with two backslashes.
    EXPECT_FALSE(IsSharedPrinterPort(byHost));
    for (HANDLE h : {local, byAddress, byHost}) ClosePrinter(h);
}

TEST_F(ConfigTest, ShortDevModesAreRefused) {
    std::filesystem::create_directories(DriveC("Windows"));
    std::ofstream(DriveC("Windows/win.ini")) << "[intl]\r\niMeasure=0\r\n";  // metric: A4 by default
    HANDLE h = Printer(u"Short", u"IP_127.0.0.1");
    DRVENABLEDATA d{};
    // The driver is enabled before the first PDEV and disabled after the last one is gone.
    ASSERT_TRUE(DrvEnableDriver(0x20000, sizeof d, &d));
    GDIINFO gi;
    DEVINFO di;
    WCHAR port[] = u"IP_127.0.0.1", name[] = u"Short";
    // The limits are 220 and 4876 bytes, each tested one byte short while the other is met. Only
    // the sizes decide: the contents are zeros in all three cases, and the last one is still
    // accepted.
    struct Case {
        WORD size, extra;
        bool ok;
    } cases[] = {{219, 4876, false}, {220, 4875, false}, {220, 4876, true}};
    for (auto c : cases) {
        // The buffer is exactly as long as the two sizes claim, 5096 bytes in the accepted case.
        std::vector<BYTE> buf(static_cast<size_t>(c.size) + c.extra, 0);
        auto* dm = reinterpret_cast<DEVMODEW*>(buf.data());
        dm->dmSize = c.size;
        dm->dmDriverExtra = c.extra;
        DHPDEV p = DrvEnablePDEV(dm, port, 0, nullptr, sizeof gi, reinterpret_cast<ULONG*>(&gi), sizeof di, &di, nullptr,
                                 name, h);
        EXPECT_EQ(p != nullptr, c.ok) << c.size << " " << c.extra;
        // A DEVMODE that fails the check is rebuilt: A4 at 600 dpi here.
        if (p) {
            EXPECT_EQ(gi.ulHorzRes, 4744u);
            DrvDisablePDEV(p);
        }
    }
    DrvDisableDriver();
    ClosePrinter(h);
}

}  // namespace
