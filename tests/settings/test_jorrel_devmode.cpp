// Jorrel.dll's DEVMODE entry points as the spooler calls them: the default DEVMODE read back by
// the python decoder, the size negotiation of DrvConvertDevMode, and the document properties
// path without a sheet.
#include <gtest/gtest.h>
#include <winspool.h>

#include <cstring>

#include "plat/test_locale.h"
#include "modules.h"
#include "settings_fixture.h"

using namespace settings_test;

namespace {

// Calls the DLL's DEVMODE entry points directly and checks what they return. A test that depends
// on the measurement setting, the locale or the driver ini sets it first, then loads the module,
// then makes its calls, so the driver finds that environment in place. Where field values matter,
// the returned bytes go through DecodeDm and ExpectFields compares the decoded text name by name.
// The sizes hang together throughout: 220 public bytes plus 4876 private bytes make the 5096 bytes
// of a full DEVMODE.
class JorrelDevModeTest : public JorrelTest {
protected:
    Fields DecodeDm(const std::vector<BYTE>& dm) { return Decode(Root(), "devmode", dm.data(), dm.size()); }
};

// Both members are text because the decoded map holds strings: numbers are written in decimal, and
// an empty string is a value to match, as for Auth.UserName.
struct Expect {
    const char* field;
    const char* value;
};

// A missing name ends this helper through ASSERT_NE, before the end iterator could be
// dereferenced. It does not end the calling test, and the rest of the list goes unchecked. A wrong
// value is only recorded, so one run shows every mismatch up to that point.
void ExpectFields(const Fields& f, std::initializer_list<Expect> list) {
    for (auto& e : list) {
        auto it = f.find(e.field);
        ASSERT_NE(it, f.end()) << e.field;
        EXPECT_EQ(it->second, e.value) << e.field;
    }
}

TEST_F(JorrelDevModeTest, DefaultDevModeMetricJapan) {
    Metric();
    Load();
    Fields f = DecodeDm(DefaultDevMode());
    // The dmFields value 71427 is 0x11703: orientation, paper size, copies, default source, print
    // quality, duplex and form name. Scale and collate hold values too, but their bits are not
    // set. The versions are decimal as well: 1025 is 0x401 and 1024 is 0x400.
    ExpectFields(f, {{"dmDeviceName", "Dorvane Printer"}, {"dmSpecVersion", "1025"}, {"dmDriverVersion", "1024"},
                     {"dmSize", "220"}, {"dmDriverExtra", "4876"}, {"dmFields", "71427"}, {"dmOrientation", "1"},
                     {"dmPaperSize", "9"}, {"dmPaperLength", "0"}, {"dmPaperWidth", "0"}, {"dmScale", "100"},
                     {"dmCopies", "1"}, {"dmDefaultSource", "7"}, {"dmPrintQuality", "600"}, {"dmColor", "1"},
                     {"dmDuplex", "1"}, {"dmYResolution", "600"}, {"dmTTOption", "1"}, {"dmCollate", "0"},
                     {"dmFormName", "A4"}, {"dmLogPixels", "600"}, {"dmICMMethod", "1"},
                     {"publicZeroElsewhere", "1"}, {"Priority", "1"}, {"ItemCode", "0"}, {"Collate232", "0"},
                     {"ReverseOrder", "0"}, {"CountryCode", "81"}, {"PrivateSize", "4876"}, {"Job.Copies", "1"},
                     {"Job.OriginalSize", "0"}, {"Job.CustomPaperCount", "0"}, {"Job.ListLow", "0"},
                     {"Job.ListHigh", "0"}, {"Job.Source", "0"}, {"Job.Orientation", "1"}, {"Job.OutputSize", "-1"},
                     {"Job.Zoom", "1000"}, {"Job.CoverSource", "6"}, {"Job.SavedOriginalSize", "0"},
                     {"Job.SavedOrientation", "1"}, {"Layout.BindingPosition", "1"}, {"Layout.MarginInch", "0"},
                     {"Quality.ResolutionIndex", "3"}, {"Options.ManualTray", "1"}, {"Options.OptionWord", "16"},
                     {"Options.Cassette2", "0"}, {"Finishing.StaplePosition", "1"}, {"Finishing.StapleUnitInch", "0"},
                     {"Finishing.PunchPosition", "1"}, {"Finishing.PunchUnitInch", "0"}, {"HttpPort", "80"},
                     {"CustomHttpPort", "0"}, {"CustomPaperCount", "0"}, {"Papers.count", "0"},
                     {"Auth.UserName", ""}});
}

TEST_F(JorrelDevModeTest, DefaultDevModeUsMeasureWhenWinIniSaysNothing) {
    // Metric() is left out on purpose here, so the US locale decides: Letter paper and the inch
    // flags for margin, staple and punch. The locale and the ini must both be in place before
    // Load.
    PlatTestSetUserLocale(0x0409);
    DriverIni("[DeviceOption]\r\nCassette3=1\r\nPunchUnit=1\r\nDuplexUnit=1\r\n[RegEntry]\r\nSlowSpeed=5\r\n");
    Load();
    Fields f = DecodeDm(DefaultDevMode());
    // Some options follow from others: the ini names Cassette3 and PunchUnit, yet Cassette2 and
    // Finisher come back as 1 too, while Cassette4 stays 0. SlowSpeed=5 is stored as 1, not as 5.
    ExpectFields(f, {{"dmPaperSize", "1"}, {"dmFormName", "Letter"}, {"Job.OriginalSize", "3"},
                     {"Layout.MarginInch", "1"}, {"Finishing.StapleUnitInch", "1"}, {"Finishing.PunchUnitInch", "1"},
                     {"CountryCode", "1"}, {"Options.Cassette2", "1"}, {"Options.Cassette3", "1"},
                     {"Options.Cassette4", "0"}, {"Options.Finisher", "1"}, {"Options.PunchUnit", "1"},
                     {"Options.DuplexUnit", "1"}, {"Options.TwoBinTray", "0"}, {"Quality.SlowSpeed", "1"}});
}

// Each mode has its own size rule. The 3.51 form needs 188 + 8 = 196 bytes and the driver default
// 5096; a smaller size or a null output fails with ERROR_INSUFFICIENT_BUFFER and writes the needed
// size back, so 9000 without a buffer becomes 5096. CDM_CONVERT instead reports
// ERROR_INVALID_PARAMETER at 5095 bytes and leaves the size as it was, and so does the unknown
// mode 8.
TEST_F(JorrelDevModeTest, ConvertSizeNegotiation) {
    Metric();
    Load();
    std::vector<BYTE> src = DefaultDevMode();
    auto* in = reinterpret_cast<PDEVMODEW>(src.data());
    struct Case {
        DWORD mode;
        LONG size;
        bool withOut;
        BOOL result;
        LONG sizeAfter;
        DWORD error;
    } cases[] = {
        {CDM_CONVERT351, 195, true, FALSE, 196, ERROR_INSUFFICIENT_BUFFER},
        {CDM_CONVERT351, 500, false, FALSE, 196, ERROR_INSUFFICIENT_BUFFER},
        {CDM_CONVERT351, 196, true, TRUE, 196, 0},
        {CDM_DRIVER_DEFAULT, 5095, true, FALSE, 5096, ERROR_INSUFFICIENT_BUFFER},
        {CDM_DRIVER_DEFAULT, 9000, false, FALSE, 5096, ERROR_INSUFFICIENT_BUFFER},
        {CDM_CONVERT, 5095, true, FALSE, 5095, ERROR_INVALID_PARAMETER},
        {CDM_CONVERT, 5096, true, TRUE, 5096, 0},
        {8, 5096, true, FALSE, 5096, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        // The buffer is larger than the largest form and filled with a marker, so a write past the
        // converted form shows up.
        std::vector<BYTE> out(6000, 0xCD);
        auto* o = reinterpret_cast<PDEVMODEW>(out.data());
        // The output header describes a full DEVMODE of this driver before the call, which gives
        // CDM_CONVERT a target format. It is set afresh in each round because the 3.51 conversion
        // overwrites it.
        o->dmDriverVersion = 0x400;
        o->dmSize = 220;
        o->dmDriverExtra = 4876;
        LONG size = c.size;
        // Cleared so that an error code left by the previous round cannot satisfy the check below.
        // The code is compared only after a failure; the 0 in the successful rows is never looked
        // at.
        SetLastError(0);
        BOOL r = convert_(const_cast<LPWSTR>(kPrinter), in, c.withOut ? o : nullptr, &size, c.mode);
        EXPECT_EQ(r, c.result) << c.mode << " " << c.size;
        EXPECT_EQ(size, c.sizeAfter) << c.mode << " " << c.size;
        if (!r) EXPECT_EQ(GetLastError(), c.error) << c.mode << " " << c.size;
        if (r && c.mode == CDM_CONVERT351) {
            EXPECT_EQ(o->dmSpecVersion, 0x320);
            EXPECT_EQ(o->dmDriverVersion, 0x350);
            EXPECT_EQ(o->dmSize, 188);
            EXPECT_EQ(o->dmDriverExtra, 8);
            EXPECT_EQ(std::memcmp(o->dmDeviceName, in->dmDeviceName, 64), 0);
            // The private part moves with the shorter header: its first 8 bytes sit at offset 220
            // in the source and at 188 in the 3.51 form.
            EXPECT_EQ(std::memcmp(out.data() + 188, src.data() + 220, 8), 0);
            EXPECT_EQ(out[196], 0xCD);  // nothing past the 3.51 form
        }
        if (r && c.mode == CDM_CONVERT) EXPECT_EQ(std::memcmp(out.data(), src.data(), 5096), 0);
    }
    LONG size = 5096;
    std::vector<BYTE> out(5096);
    // Buffer and mode are fine here, so the missing size pointer alone causes the refusal.
    EXPECT_FALSE(convert_(const_cast<LPWSTR>(kPrinter), in, reinterpret_cast<PDEVMODEW>(out.data()), nullptr,
                          CDM_DRIVER_DEFAULT));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // The size is sufficient and the input may be null in this mode, so what fails is the printer
    // name, with a different error code from a bad parameter.
    EXPECT_FALSE(convert_(const_cast<LPWSTR>(u"No Such Printer"), nullptr, reinterpret_cast<PDEVMODEW>(out.data()),
                          &size, CDM_DRIVER_DEFAULT));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
}

TEST_F(JorrelDevModeTest, DocumentPropertiesSizeAndDefaultOutput) {
    Metric();
    Load();
    DWORD cb = 0;
    // Without an output buffer and with mode 0 the call returns the size needed, and the same
    // number arrives through cb.
    EXPECT_EQ(DocProps(nullptr, nullptr, 0, &cb), 5096);
    EXPECT_EQ(cb, 5096u);
    std::vector<BYTE> out(5096, 0xEE);
    // With DM_OUT_BUFFER the result is 1, which is IDOK, and no longer a size.
    EXPECT_EQ(DocProps(nullptr, reinterpret_cast<PDEVMODEW>(out.data()), DM_OUT_BUFFER, &cb), 1);
    Fields f = DecodeDm(out);
    ExpectFields(f, {{"dmPaperSize", "9"}, {"dmSize", "220"}, {"PrivateSize", "4876"}, {"dmDuplex", "1"},
                     {"Job.Zoom", "1000"}});
}

TEST_F(JorrelDevModeTest, DocumentPropertiesMergesTheCallersFields) {
    Metric();
    Load();
    std::vector<BYTE> in = DefaultDevMode();
    auto* i = reinterpret_cast<PDEVMODEW>(in.data());
    // The flags name the six members changed below. The driver has to go by these bits, since the
    // rest of the structure still holds the defaults.
    i->dmFields = DM_PAPERSIZE | DM_ORIENTATION | DM_COPIES | DM_PRINTQUALITY | DM_DEFAULTSOURCE | DM_COLLATE;
    i->dmPaperSize = DMPAPER_A3;
    i->dmOrientation = 2;
    i->dmCopies = 3;
    i->dmPrintQuality = 300;
    i->dmDefaultSource = 3;
    i->dmCollate = 1;
    std::vector<BYTE> out(5096);
    EXPECT_EQ(DocProps(i, reinterpret_cast<PDEVMODEW>(out.data()), DM_IN_BUFFER | DM_OUT_BUFFER | DM_IN_PROMPT), 1);
    Fields f = DecodeDm(out);
    // The private record follows the public fields in its own codes: A3 is 8 in dmPaperSize but 6
    // in Job.OriginalSize, and bin 3 becomes Job.Source 2. The y resolution and log pixels become
    // 300 as well, although the caller set only dmPrintQuality.
    ExpectFields(f, {{"dmPaperSize", "8"}, {"dmOrientation", "2"}, {"dmCopies", "3"}, {"dmPrintQuality", "300"},
                     {"dmYResolution", "300"}, {"dmLogPixels", "300"}, {"dmDefaultSource", "3"}, {"dmCollate", "1"},
                     {"Job.OriginalSize", "6"}, {"Job.SavedOriginalSize", "6"}, {"Job.Orientation", "2"},
                     {"Job.SavedOrientation", "2"}, {"Job.Copies", "3"}, {"Job.Source", "2"},
                     {"Quality.ResolutionIndex", "1"}});
    // Without the prompt flag the private fields stay the input's.
    std::vector<BYTE> out2(5096);
    EXPECT_EQ(DocProps(i, reinterpret_cast<PDEVMODEW>(out2.data()), DM_IN_BUFFER | DM_OUT_BUFFER), 1);
    Fields g = DecodeDm(out2);
    ExpectFields(g, {{"dmPaperSize", "8"}, {"Job.OriginalSize", "0"}, {"Job.Copies", "1"}, {"Job.Orientation", "1"}});
}

TEST_F(JorrelDevModeTest, DocumentPropertiesRebuildsAShortInputInItsOwnCopy) {
    Metric();
    Load();
    // A public part only: the driver must neither read nor write behind its 220 bytes.
    std::vector<BYTE> in(220 + 64, 0x5A);
    std::vector<BYTE> def = DefaultDevMode();
    std::memcpy(in.data(), def.data(), 220);
    auto* i = reinterpret_cast<PDEVMODEW>(in.data());
    // The copied header still announces 4876 private bytes. Setting this to 0 makes it true for
    // the buffer, where only 64 marker bytes follow the public part.
    i->dmDriverExtra = 0;
    std::vector<BYTE> before = in;
    std::vector<BYTE> out(5096);
    EXPECT_EQ(DocProps(i, reinterpret_cast<PDEVMODEW>(out.data()), DM_IN_BUFFER | DM_OUT_BUFFER), 1);
    // Comparing the whole vector covers the header and the marker bytes, so neither a corrected
    // dmDriverExtra nor a private part may be written into the caller's memory.
    EXPECT_EQ(in, before);
    Fields f = DecodeDm(out);
    ExpectFields(f, {{"dmDriverExtra", "4876"}, {"PrivateSize", "4876"}, {"dmPaperSize", "9"}});
    // In place with a buffer too small for the driver's DEVMODE: refused, nothing touched.
    EXPECT_EQ(DocProps(i, i, DM_IN_BUFFER | DM_OUT_BUFFER), -1);
    EXPECT_EQ(in, before);
}

TEST_F(JorrelDevModeTest, ThePrintersOwnDevModeIsTheSettingsSource) {
    Metric();
    Load();
    std::vector<BYTE> printerDm = DefaultDevMode();
    auto* p = reinterpret_cast<PDEVMODEW>(printerDm.data());
    // Only the paper code and the copies change; dmFormName still says A4. The result below reads
    // B5, so the name is derived from the code and not copied.
    p->dmPaperSize = DMPAPER_B5;
    p->dmCopies = 7;
    HANDLE h = Open();
    DWORD needed = 0;
    // The first call has no buffer and only yields the size. The structure's strings lie in the
    // same block, so info must stay alive until SetPrinterW has returned.
    GetPrinterW(h, 2, nullptr, 0, &needed);
    std::vector<BYTE> info(needed);
    ASSERT_TRUE(GetPrinterW(h, 2, info.data(), needed, &needed));
    auto* pi = reinterpret_cast<PRINTER_INFO_2W*>(info.data());
    pi->pDevMode = p;
    ASSERT_TRUE(SetPrinterW(h, 2, info.data(), 0));
    ClosePrinter(h);
    std::vector<BYTE> out(5096);
    EXPECT_EQ(DocProps(nullptr, reinterpret_cast<PDEVMODEW>(out.data()), DM_OUT_BUFFER), 1);
    Fields f = DecodeDm(out);
    ExpectFields(f, {{"dmPaperSize", "13"}, {"dmCopies", "7"}, {"dmFormName", "B5"}});
}

TEST_F(JorrelDevModeTest, SheetsWithoutAHeaderAndTheOtherEntryPoints) {
    Load();
    PROPSHEETUI_INFO info{};
    info.cbSize = sizeof info;
    EXPECT_EQ(docSheets_(&info, 0), -1);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(devSheets_(&info, 0), -1);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // Neither a DEVMODE nor an error text buffer is supplied, and the query still answers TRUE.
    DEVQUERYPRINT_INFO q{sizeof q, 1, nullptr, nullptr, nullptr, 0, 0};
    EXPECT_TRUE(query_(&q));
    DRIVER_UPGRADE_INFO_1 up{const_cast<LPWSTR>(kPrinter), nullptr};
    EXPECT_TRUE(upgrade_(1, reinterpret_cast<LPBYTE>(&up)));
    // Same structure, other level: only level 1 is accepted. An unknown printer and a null pointer
    // fail below even at level 1.
    EXPECT_FALSE(upgrade_(2, reinterpret_cast<LPBYTE>(&up)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
    DRIVER_UPGRADE_INFO_1 missing{const_cast<LPWSTR>(u"Gone"), nullptr};
    EXPECT_FALSE(upgrade_(1, reinterpret_cast<LPBYTE>(&missing)));
    EXPECT_FALSE(upgrade_(1, nullptr));
}

}  // namespace
