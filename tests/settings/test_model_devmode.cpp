// The settings library's DEVMODE check as a table of cases, run in both modules' settings (the
// user-interface module's and the graphics module's), and the copy helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "settings.h"
#include "settings_fixture.h"

using namespace settings_test;

namespace {

// Selects the module whose settings a test runs under. Each parameterised test builds a valid
// DEVMODE from that module's defaults, and the table then spoils one aspect of a copy at a time
// and states whether ValidateDevMode accepts it and what it leaves in the field. The check both
// judges and repairs: wrong sizes or inconsistent custom paper counts are refused, while many bad
// values are replaced in place. The two modules agree on the verdicts but not on every repaired
// value, so the rows carry an expectation for each. The copy helpers are tested apart, without a
// parameter.
enum Flavour { kUi, kKm };

class ModelDevModeTest : public SettingsMachine, public ::testing::WithParamInterface<Flavour> {
protected:
    void SetUp() override {
        SettingsMachine::SetUp();
        Metric();
        // Must come before the defaults are built, so that good_ carries the values of the module
        // under test, such as driver version 0x400 or 0x500.
        UseSettingsModule(GetParam() == kUi ? &kUserInterfaceModule : &kGraphicsModule, GetModuleHandleW(nullptr));
        DriverSettings rec;
        SetDefaultSettings(&rec);
        std::memset(&good_, 0, sizeof good_);
        // The private size is filled in before the conversion, just as for the other DEVMODE that
        // this file has built from nothing.
        good_.dm.dmDriverExtra = DRIVER_PRIVATE_SIZE;
        SettingsToDevMode(&good_, &rec);
    }
    DriverDevMode good_;
};

// One row: change spoils a copy of the valid DEVMODE, ui and km are the expected verdicts, and
// field reads back one number to compare with uiValue or kmValue. A null field means that only the
// verdict counts. Where two members matter, field packs them into one number.
struct Case {
    const char* name;
    std::function<void(DriverDevMode&)> change;
    BOOL ui, km;  // accepted in each setting
    std::function<LONG(const DriverDevMode&)> field;
    LONG uiValue, kmValue;
};

// Sets both counts, since the check refuses a DEVMODE in which they differ, and numbers the papers
// from firstId upwards: two papers get 257 and 258. Width and height are the same for all of them.
void AddCustom(DriverDevMode& d, int n, LONG firstId = 257) {
    d.s.Job.CustomPaperCount = d.s.CustomPaperCount = n;
    for (int i = 0; i < n; ++i) {
        d.s.Papers[i].Id = firstId + i;
        d.s.Papers[i].Width = 2000;
        d.s.Papers[i].Height = 3000;
    }
}

LONG PaperSize(const DriverDevMode& d) { return d.dm.dmPaperSize; }
LONG Quality(const DriverDevMode& d) { return d.dm.dmPrintQuality; }

const Case kCases[] = {
    {"dmSpecVersion 0x400", [](DriverDevMode& d) { d.dm.dmSpecVersion = 0x400; }, FALSE, FALSE, nullptr, 0, 0},
    {"driver extra 4875", [](DriverDevMode& d) { d.dm.dmDriverExtra = 4875; }, FALSE, FALSE, nullptr, 0, 0},
    {"size 219", [](DriverDevMode& d) { d.dm.dmSize = 219; }, FALSE, FALSE, nullptr, 0, 0},
    {"private size 4875", [](DriverDevMode& d) { d.PrivateSize = 4875; }, FALSE, FALSE, nullptr, 0, 0},
    {"driver version 0x500", [](DriverDevMode& d) { d.dm.dmDriverVersion = 0x500; }, TRUE, TRUE, nullptr, 0, 0},
    {"driver version 0x401", [](DriverDevMode& d) { d.dm.dmDriverVersion = 0x401; }, FALSE, FALSE, nullptr, 0, 0},
    {"quality 450", [](DriverDevMode& d) { d.dm.dmPrintQuality = 450; }, TRUE, TRUE, Quality, 600, 600},
    {"quality 350", [](DriverDevMode& d) { d.dm.dmPrintQuality = 350; }, TRUE, TRUE, Quality, 300, 600},
    {"quality -3", [](DriverDevMode& d) { d.dm.dmPrintQuality = -3; }, TRUE, TRUE, Quality, -3, 600},
    {"quality -2", [](DriverDevMode& d) { d.dm.dmPrintQuality = -2; }, TRUE, TRUE, Quality, -2, 300},
    {"quality 300 sets log pixels in the graphics module",
     [](DriverDevMode& d) {
         d.dm.dmPrintQuality = 300;
         // The odd value 77 shows who writes the field: the user-interface module leaves it, the
         // graphics module replaces it with the quality, 300.
         d.dm.dmLogPixels = 77;
     },
     TRUE, TRUE, [](const DriverDevMode& d) -> LONG { return d.dm.dmLogPixels; }, 77, 300},
    {"y resolution 1000", [](DriverDevMode& d) { d.dm.dmYResolution = 1000; }, TRUE, TRUE,
     [](const DriverDevMode& d) -> LONG { return d.dm.dmYResolution; }, 600, 600},
    {"custom 258 with two papers",
     [](DriverDevMode& d) {
         AddCustom(d, 2);
         // 258 is the second of the two ids, so it is kept. In the next row only 257 exists, and
         // the same code falls back to A4, which is 9.
         d.dm.dmPaperSize = 258;
     },
     TRUE, TRUE, PaperSize, 258, 258},
    {"custom 258 with one paper",
     [](DriverDevMode& d) {
         AddCustom(d, 1);
         d.dm.dmPaperSize = 258;
     },
     TRUE, TRUE, PaperSize, 9, 9},
    {"custom 257 without papers", [](DriverDevMode& d) { d.dm.dmPaperSize = 257; }, TRUE, TRUE, PaperSize, 9, 9},
    {"user size of landscape A4",
     [](DriverDevMode& d) {
         // 256 is DMPAPER_USER and the edges are tenths of a millimetre. 2970 by 2100 is A4 turned
         // on its side, so the user-interface module recognises the paper in either direction and
         // stores 9; the graphics module keeps 256.
         d.dm.dmPaperSize = 256;
         d.dm.dmPaperWidth = 2970;
         d.dm.dmPaperLength = 2100;
     },
     TRUE, TRUE, PaperSize, 9, 256},
    {"user size of portrait B5",
     [](DriverDevMode& d) {
         d.dm.dmPaperSize = 256;
         d.dm.dmPaperWidth = 1820;
         d.dm.dmPaperLength = 2570;
     },
     TRUE, TRUE, PaperSize, 13, 256},
    {"user size matching one edge only",
     [](DriverDevMode& d) {
         d.dm.dmPaperSize = 256;
         d.dm.dmPaperWidth = 2970;
         // 2970 is an edge of A4, but 1234 fits no partner edge. One matching edge is not enough,
         // so the user size stays in both modules.
         d.dm.dmPaperLength = 1234;
     },
     TRUE, TRUE, PaperSize, 256, 256},
    {"original 300 without custom papers", [](DriverDevMode& d) { d.s.Job.OriginalSize = 300; }, TRUE, TRUE,
     [](const DriverDevMode& d) { return d.s.Job.OriginalSize; }, 300, 300},
    {"original 300 with one custom paper",
     [](DriverDevMode& d) {
         AddCustom(d, 1);
         // With a custom paper present, id 300 is looked up and not found. The packed result -1
         // means OriginalSize 0 and OutputSize -1. In the row before, without custom papers, the
         // same 300 is left alone.
         d.s.Job.OriginalSize = 300;
         d.s.Job.OutputSize = 300;
     },
     TRUE, TRUE, [](const DriverDevMode& d) { return d.s.Job.OriginalSize * 1000 + d.s.Job.OutputSize; }, -1, -1},
    {"booklet 3 with nup 0", [](DriverDevMode& d) { d.s.Layout.Booklet = 3; }, TRUE, TRUE,
     [](const DriverDevMode& d) { return d.s.Layout.Booklet; }, 0, 0},
    {"counts 2 and 3",
     [](DriverDevMode& d) {
         AddCustom(d, 2);
         // AddCustom made both counts 2; now the job's count and the record's count disagree,
         // which is refused and not repaired.
         d.s.CustomPaperCount = 3;
     },
     FALSE, FALSE, nullptr, 0, 0},
    {"custom id 307", [](DriverDevMode& d) { AddCustom(d, 1, 307); }, FALSE, FALSE, nullptr, 0, 0},
    {"custom count 51",
     [](DriverDevMode& d) {
         // The counts agree here, so it is their size that gets the DEVMODE refused, not the
         // mismatch of the earlier row.
         d.s.Job.CustomPaperCount = d.s.CustomPaperCount = 51;
         d.dm.dmPaperSize = 300;
     },
     FALSE, FALSE, nullptr, 0, 0},
    {"fit to page recomputes the zoom in the user-interface module",
     [](DriverDevMode& d) {
         // Size 0 is A4 and size 1 is A5. The edges give 1480 / 2100 = 0.7047 and 2100 / 2970 =
         // 0.7070; the smaller ratio, cut to thousandths, is 704. The graphics module does not
         // compute it and ends at 1000, so the 100 set here survives in neither.
         d.s.Job.OriginalSize = 0;
         d.s.Job.OutputSize = 1;
         d.s.Job.FitToPage = 1;
         d.s.Job.Zoom = 100;
     },
     TRUE, TRUE, [](const DriverDevMode& d) { return d.s.Job.Zoom; }, 704, 1000},
    {"booklet binding state for portrait",
     [](DriverDevMode& d) {
         d.s.Layout.Booklet = 6;
         d.s.Layout.Nup = 1;
         d.s.Layout.Duplex = 1;
         d.s.Job.FitToPage = 1;
         d.s.Job.OutputSizeDiffers = 1;
         // The packed result is state * 10 + position. The 1 of the user-interface module means
         // state 0 and position 1; the 20 of the graphics module means that state 2 and position 0
         // were left as set.
         d.s.Layout.BindingState = 2;
         d.s.Layout.BindingPosition = 0;
     },
     TRUE, TRUE, [](const DriverDevMode& d) { return d.s.Layout.BindingState * 10 + d.s.Layout.BindingPosition; }, 1,
     20},
    {"orientation 3 and scale 10",
     [](DriverDevMode& d) {
         // Neither value is valid, as the orientation is 1 or 2. Both return to their defaults: 1
         // * 1000 + 100 = 1100.
         d.dm.dmOrientation = 3;
         d.dm.dmScale = 10;
     },
     TRUE, TRUE, [](const DriverDevMode& d) -> LONG { return d.dm.dmOrientation * 1000 + d.dm.dmScale; }, 1100, 1100},
    {"bins", [](DriverDevMode& d) { d.dm.dmDefaultSource = 5; }, TRUE, TRUE,
     [](const DriverDevMode& d) -> LONG { return d.dm.dmDefaultSource; }, 7, 7},
    {"roof cassette bin kept", [](DriverDevMode& d) { d.dm.dmDefaultSource = 259; }, TRUE, TRUE,
     [](const DriverDevMode& d) -> LONG { return d.dm.dmDefaultSource; }, 259, 259},
    {"copies", [](DriverDevMode& d) { d.dm.dmCopies = 1000; }, TRUE, TRUE,
     [](const DriverDevMode& d) -> LONG { return d.dm.dmCopies; }, 1, 1},
    {"a password too long is emptied",
     [](DriverDevMode& d) {
         // The text is emptied as a whole and not cut to a permitted length, so its first
         // character reads 0.
         for (int i = 0; i < 33; ++i) d.s.Auth.Password[i] = u'x';
     },
     TRUE, TRUE, [](const DriverDevMode& d) -> LONG { return d.s.Auth.Password[0]; }, 0, 0},
    {"a user name without terminator is emptied",
     [](DriverDevMode& d) {
         // Fills the array to its last element, leaving no room for a NUL.
         for (auto& c : d.s.Auth.Info.UserName) c = u'u';
     },
     TRUE, TRUE, [](const DriverDevMode& d) -> LONG { return d.s.Auth.Info.UserName[0]; }, 0, 0},
    {"an invalid option takes the ini value", [](DriverDevMode& d) { d.s.Options.Cassette2 = 7; }, TRUE, TRUE,
     [](const DriverDevMode& d) { return d.s.Options.Cassette2; }, 0, 0},
    {"output order clears the reverse flag",
     [](DriverDevMode& d) {
         d.s.Job.OutputOrder = 4;
         d.ReverseOrder = 1;
     },
     TRUE, TRUE, [](const DriverDevMode& d) { return d.ReverseOrder; }, 0, 0},
    {"the list pointer is written 0",
     [](DriverDevMode& d) { d.s.Job.CustomListPointer[0] = d.s.Job.CustomListPointer[1] = 0xdeadbeef; }, TRUE, TRUE,
     [](const DriverDevMode& d) -> LONG { return d.s.Job.CustomListPointer[0] | d.s.Job.CustomListPointer[1]; }, 0,
     0},
    {"http port held while custom", [](DriverDevMode& d) {
         d.s.CustomHttpPort = 1;
         // Above 65535, the highest TCP port. It returns to 80 even though the custom flag is set.
         d.s.HttpPort = 70000;
     },
     TRUE, TRUE, [](const DriverDevMode& d) { return d.s.HttpPort; }, 80, 80},
};

TEST_P(ModelDevModeTest, ChecksAsATable) {
    bool ui = GetParam() == kUi;
    for (const auto& c : kCases) {
        // Each row starts from a fresh copy, because both the change and the check write into the
        // DEVMODE; otherwise repairs would carry over into the next row.
        DriverDevMode d = good_;
        c.change(d);
        EXPECT_EQ(ValidateDevMode(&d), ui ? c.ui : c.km) << c.name;
        if (c.field) EXPECT_EQ(c.field(d), ui ? c.uiValue : c.kmValue) << c.name;
    }
}

TEST_P(ModelDevModeTest, DefaultDevModeOfEachModule) {
    DriverDevMode d = good_;
    EXPECT_TRUE(ValidateDevMode(&d));
    EXPECT_EQ(d.dm.dmDriverVersion, GetParam() == kUi ? 0x400 : 0x500);
    EXPECT_EQ(d.dm.dmPaperSize, DMPAPER_A4);
    if (GetParam() == kKm) {
        // The graphics module's paper names: its built-in table when the printer has no "PrinterDB",
        // each name on its own paper's row (row 4 is A4).
        EXPECT_EQ(std::u16string(d.dm.dmFormName), u"A4(210×297mm)");
        DriverDevMode named{};
        // Apart from this size the structure is all zero, so the device name found below can only
        // have come from the last argument.
        named.dm.dmDriverExtra = DRIVER_PRIVATE_SIZE;
        BuildDefaultDevMode(&named, 4, 0, FALSE, 1, FALSE, 1, 1, 0, FALSE, u"Caller's Printer");
        EXPECT_EQ(std::u16string(named.dm.dmDeviceName), u"Caller's Printer");
    } else {
        EXPECT_EQ(std::u16string(d.dm.dmDeviceName), u"Dorvane Printer");
    }
}

// The generator gives each parameter a readable test name. Google Test requires such names to be
// unique within the suite.
INSTANTIATE_TEST_SUITE_P(BothModules, ModelDevModeTest, ::testing::Values(kUi, kKm),
                         [](const auto& info) { return info.param == kUi ? "UserInterface" : "Graphics"; });

class ModelCopyTest : public SettingsMachine {};

TEST_F(ModelCopyTest, CopyDevModeHeaderTellsWhatWasCopied) {
    std::vector<BYTE> from(5096, 0x11), to(300, 0x22);
    auto* f = reinterpret_cast<DEVMODEW*>(from.data());
    auto* t = reinterpret_cast<DEVMODEW*>(to.data());
    f->dmSize = 220;
    f->dmDriverExtra = 4876;
    t->dmSize = 220;
    t->dmDriverExtra = 80;
    // The target offers 220 + 80 = 300 bytes against 5096 in the source. Its own sizes must
    // survive the copy: taking over 4876 as dmDriverExtra would make the header promise more than
    // the buffer holds.
    EXPECT_TRUE(CopyDevMode(f, nullptr, t));
    EXPECT_EQ(t->dmSize, 220);
    EXPECT_EQ(t->dmDriverExtra, 80);
    // Parts: the public part up to the smaller size, the private part behind each public part.
    std::vector<BYTE> big(400, 0x33), small(300, 0x44);
    auto* b = reinterpret_cast<DEVMODEW*>(big.data());
    auto* s = reinterpret_cast<DEVMODEW*>(small.data());
    b->dmSize = 240;
    b->dmDriverExtra = 100;
    b->dmDriverVersion = 0x400;
    s->dmSize = 200;
    s->dmDriverExtra = 50;
    s->dmDriverVersion = 0x350;
    // The result counts the copied bytes: the smaller public size, 200, plus the smaller private
    // size, 50. The private parts start at different offsets, 240 in the source and 200 in the
    // target, so one straight copy would not do.
    EXPECT_EQ(CopyDevModeParts(b, s), 250u);
    EXPECT_EQ(s->dmSize, 200);
    EXPECT_EQ(s->dmDriverExtra, 50);
    EXPECT_EQ(s->dmDriverVersion, 0x350);
    // The first byte after the 250 copied ones still has its fill value.
    EXPECT_EQ(small[250], 0x44);
}

}  // namespace
