// The sheets' registration, write-back and page frame, with the test in compstui's place: the
// pages each sheet adds, the header it fills, what SET_RESULT writes into pdmOut and printer data
// (read back by the python decoder of the DEVMODE and record layouts), and the page frame's
// apply through real page windows.
#include <gtest/gtest.h>

#include <plat/test_loader.h>
#include <plat/test_user.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "modules.h"
#include "sheet_fixture.h"

using namespace settings_test;
using namespace sheet_test;

namespace sheet_test {
// The page apply test reads this counter before and after one click, so what matters is the
// difference and not its absolute value.
int ChangedCount();
}

namespace {

// StoreOptions takes this as a callback. The duplex tests store the option first so that the
// printer has a unit to turn the sheet with.
void WithDuplexUnit(DeviceOptions& o) { o.DuplexUnit = 1; }
// Installs the extra paper sources for SourceBins. That test asserts that Job.Source comes back
// unchanged before it looks at the bin.
void WithFeeders(DeviceOptions& o) {
    o.DuplexUnit = 1;
    o.ManualTray = 1;
    o.RoofCassette = 1;
    o.LargeCapacityCassette = 1;
    o.Cassette2 = 1;
}

// The number in the ini's Other key decides whether template 123 joins the four standing pages:
// absent or 0 leaves it out, 2 adds it. Each case runs a whole INIT to DESTROY cycle, so no
// context carries over to the next.
TEST_F(SheetTest, DocumentSheetPages) {
    struct Case {
        const char* ini;
        std::vector<int> templates;
    } cases[] = {
        {"", {101, 102, 103, 104}},
        {"[UI]\r\nOther=0\r\n", {101, 102, 103, 104}},
        {"[UI]\r\nOther=2\r\n", {101, 102, 103, 104, 123}},
    };
    const char16_t* titles[] = {u"用紙", u"ページレイアウト", u"印刷品質", u"出力", u"その他"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        DriverIni(c.ini);
        // The library is loaded once, after the first ini is written. The third case gets its
        // fifth page without a reload, which shows that the ini is consulted at INIT and not just
        // at load time.
        if (!jorrel_) Load();
        pages_.clear();
        ASSERT_EQ(DocInit(), 1);
        ASSERT_EQ(pages_.size(), c.templates.size());
        for (size_t i = 0; i < pages_.size(); ++i) {
            PROPSHEETPAGEW* p = pages_[i].Page();
            EXPECT_EQ(pages_[i].Template(), c.templates[i]);
            // 96 bytes is the 64-bit PROPSHEETPAGEW up to and including hActCtx. The size has to
            // reach that far, because PSP_USEFUSIONCONTEXT makes the property sheet read that
            // field.
            EXPECT_EQ(p->dwSize, 96u);
            EXPECT_EQ(p->hInstance, jorrel_);
            // All pages of one sheet carry the same nonzero lParam. It is how the page windows
            // reach their shared context, and the page frame tests find the same value again in
            // DWLP_USER.
            EXPECT_EQ(p->lParam, pages_[0].Page()->lParam);
            EXPECT_NE(p->lParam, 0);
            EXPECT_NE(p->pfnDlgProc, nullptr);
            // The Other page is the one document page without a Help button.
            EXPECT_EQ((p->dwFlags & PSP_HASHELP) != 0, c.templates[i] != 123);
            EXPECT_TRUE(p->dwFlags & PSP_USEFUSIONCONTEXT);
            EXPECT_NE(p->hActCtx, nullptr);
            // PSP_USETITLE makes pszTitle win over the caption in the dialog template, so the tab
            // shows the localised text.
            EXPECT_TRUE(p->dwFlags & PSP_USETITLE);
            EXPECT_EQ(pages_[i].title, titles[i]);
        }
        EXPECT_EQ(info_.Result, 1u);
        // UserData carries the sheet's context from one reason call to the next. It is nonzero
        // from INIT on, and DESTROY sets it back to zero.
        EXPECT_NE(info_.UserData, 0u);
        EXPECT_EQ(DocReason(PROPSHEETUI_REASON_DESTROY, 0), 1);
        EXPECT_EQ(info_.UserData, 0u);
    }
}

// Load(false) leaves the localised texts out. The pages must then clear PSP_USETITLE instead of
// passing a null title with the flag set, and the property sheet falls back to the template's own
// caption. Other=1 gives five pages here, so 1 adds the Other page just as 2 does.
TEST_F(SheetTest, WithoutLocalisedTextsTheTemplatesCaptionsShow) {
    DriverIni("[UI]\r\nOther=1\r\n");
    Load(false);
    ASSERT_EQ(DocInit(), 1);
    ASSERT_EQ(pages_.size(), 5u);
    for (auto& p : pages_) {
        EXPECT_FALSE(p.Page()->dwFlags & PSP_USETITLE);
        EXPECT_EQ(p.Page()->pszTitle, nullptr);
    }
    EXPECT_EQ(DocReason(PROPSHEETUI_REASON_DESTROY, 0), 1);
}

TEST_F(SheetTest, InfoHeader) {
    Load();
    ASSERT_EQ(DocInit(), 1);
    // Everything but the parent window starts at zero, so the size, flags and instance checked
    // below were written by the sheet, while a null title and icon 0 mean that those two were left
    // alone.
    PROPSHEETUI_INFO_HEADER h{};
    h.hWndParent = sheet_;
    EXPECT_EQ(DocReason(PROPSHEETUI_REASON_GET_INFO_HEADER, reinterpret_cast<LPARAM>(&h)), 1);
    // On 64-bit Windows the two leading WORDs are padded to 8 bytes and four 8-byte members
    // follow, which makes 40.
    EXPECT_EQ(h.cbSize, 40);
    EXPECT_EQ(h.Flags, PSUIHDRF_NOAPPLYNOW | PSUIHDRF_PROPTITLE);
    EXPECT_EQ(h.hInst, jorrel_);
    EXPECT_EQ(h.pTitle, nullptr);
    EXPECT_EQ(h.IconID, 0u);
    EXPECT_EQ(DocReason(PROPSHEETUI_REASON_DESTROY, 0), 1);
}

// INIT answers -1 for input it cannot use and must leave no context behind. The cases go from a
// malformed DEVMODE through a header with none at all to a sheet that turns pages away.
TEST_F(SheetTest, RefusedDevModesAndPages) {
    Load();
    in_ = DefaultDevMode();
    // One byte less than the driver's private part is already too short, so the limit is exact.
    In()->dm.dmDriverExtra = DRIVER_PRIVATE_SIZE - 1;
    EXPECT_EQ(DocInit(), -1);
    EXPECT_TRUE(pages_.empty());
    in_ = DefaultDevMode();
    // A full DEVMODEW has 220 bytes of public part. At 200 the private settings would not start
    // where the driver's layout puts them.
    In()->dm.dmSize = 200;
    EXPECT_EQ(DocInit(), -1);
    in_.clear();
    // Neither DEVMODE: nothing to show.
    docHeader_ = {};
    // This INIT call is built by hand because the header must hold neither pdmIn nor pdmOut. The
    // zeroed docHeader_ gets back just its size, printer handle and name before the call.
    info_ = PROPSHEETUI_INFO{sizeof info_, 0x100, 1, PROPSHEETUI_REASON_INIT, hComPropSheet_, ComPropSheet,
                             reinterpret_cast<LPARAM>(&docHeader_), 0, 0};
    docHeader_.cbSize = sizeof docHeader_;
    docHeader_.hPrinter = printer_;
    docHeader_.pszPrinterName = const_cast<LPWSTR>(kPrinter);
    EXPECT_EQ(docSheets_(&info_, 0), -1);
    // compstui refusing a page ends INIT; the context is gone with it.
    refuseFrom_ = 2;
    pages_.clear();
    EXPECT_EQ(DocInit(), -1);
    // With refuseFrom_ at 2 the first two pages are accepted and the third is refused, so two are
    // on record although INIT as a whole failed.
    EXPECT_EQ(pages_.size(), 2u);
    // A zero here leaves nothing for a later DESTROY to release, which is why no DESTROY follows
    // the failed INIT.
    EXPECT_EQ(info_.UserData, 0u);
    // The device sheet adds two pages, so a limit of 1 lets the first through and refuses the
    // second.
    refuseFrom_ = 1;
    pages_.clear();
    EXPECT_EQ(DevInit(), -1);
    EXPECT_EQ(info_.UserData, 0u);
}

// SET_RESULT derives the public dmDuplex from four private settings. Each row gives one
// combination and the value expected, where 1 is simplex, 2 vertical and 3 horizontal.
TEST_F(SheetTest, DuplexOrientationBindingTable) {
    DriverIni("[Citrix]\r\nFCitrix=1\r\n");
    Load();
    StoreOptions(WithDuplexUnit);
    struct Case {
        short orientation;
        LONG binding, nup, duplex;
        // Nup can turn the result round. Portrait with binding 1 gives 2 at Nup 0 but 3 at Nup 1,
        // and landscape with binding 2 goes the other way, from 3 to 2. The last row has Duplex 0
        // and so gives 1 whatever the rest says.
        short want;
    } cases[] = {
        {1, 1, 0, 1, 2}, {1, 1, 1, 1, 3}, {1, 1, 5, 1, 3}, {1, 0, 0, 1, 3}, {1, 3, 1, 1, 2}, {2, 0, 0, 1, 2},
        {2, 0, 3, 1, 2}, {2, 2, 0, 1, 3}, {2, 2, 1, 1, 2}, {1, 1, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "orientation " << c.orientation << " binding " << c.binding << " nup "
                                        << c.nup << " duplex " << c.duplex);
        in_ = DefaultDevMode();
        // The orientation goes into both the public and the private part, so that the two halves
        // of the DEVMODE agree and the result depends on the row alone.
        In()->dm.dmOrientation = c.orientation;
        In()->s.Job.Orientation = c.orientation;
        In()->s.Layout.BindingPosition = c.binding;
        In()->s.Layout.Nup = c.nup;
        In()->s.Layout.Duplex = c.duplex;
        // The private settings stand; the application's own dmDuplex would set them anew.
        In()->dm.dmFields &= ~DM_DUPLEX;
        ASSERT_EQ(DocInit(), 1);
        ASSERT_EQ(DocSetResult(CPSUI_OK), 1);
        Fields f = DecodeOut();
        // The private Duplex must pass through untouched. Had INIT switched it off, a dmDuplex of
        // 1 could look right for the wrong reason.
        EXPECT_EQ(f["Layout.Duplex"], std::to_string(c.duplex));
        EXPECT_EQ(f["dmDuplex"], std::to_string(c.want));
        EXPECT_EQ(DocReason(PROPSHEETUI_REASON_DESTROY, 0), 1);
    }
}

// The same booklet settings run with and without FCitrix=1 in the driver's ini. With the line
// dmDuplex reports 3, and without it dmDuplex reports simplex.
TEST_F(SheetTest, BookletReportsHorizontalAndSwitchOffSimplex) {
    for (const char* ini : {"[Citrix]\r\nFCitrix=1\r\n", ""}) {
        SCOPED_TRACE(ini);
        DriverIni(ini);
        if (!jorrel_) Load();
        StoreOptions(WithDuplexUnit);
        in_ = DefaultDevMode();
        In()->s.Layout.Duplex = 1;
        In()->s.Layout.Booklet = 6;  // A4 booklet: two pages a side, fitted to the sheet
        In()->s.Layout.Nup = 1;
        In()->s.Job.FitToPage = 1;
        In()->s.Job.OutputSizeDiffers = 1;
        In()->s.Layout.BindingPosition = 1;
        In()->dm.dmFields &= ~DM_DUPLEX;
        ASSERT_EQ(DocInit(), 1);
        ASSERT_EQ(DocSetResult(CPSUI_OK), 1);
        Fields f = DecodeOut();
        // The two private values are printed on failure because a changed Booklet or Duplex would
        // explain a wrong dmDuplex.
        EXPECT_EQ(f["dmDuplex"], ini[0] ? "3" : "1") << f["Layout.Booklet"] << " " << f["Layout.Duplex"];
        DocReason(PROPSHEETUI_REASON_DESTROY, 0);
    }
}

// ResolutionIndex 1 stands for 300 dpi and 3 for 600. With FCitrix=1 and no Other page,
// dmPrintQuality carries -2 or -1 in place of the number, while dmYResolution and dmLogPixels go
// on giving the true dpi.
TEST_F(SheetTest, ResolutionAndApplicationDuplexQuality) {
    struct Case {
        const char* ini;
        LONG index;
        const char *quality, *dpi;
    } cases[] = {
        {"", 1, "300", "300"},
        {"", 3, "600", "600"},
        {"[UI]\r\nOther=0\r\n[Citrix]\r\nFCitrix=1\r\n", 1, "-2", "300"},
        {"[UI]\r\nOther=0\r\n[Citrix]\r\nFCitrix=1\r\n", 3, "-1", "600"},
        // With the Other page the switch is the DEVMODE's own application-duplex setting (off here).
        {"[UI]\r\nOther=1\r\n[Citrix]\r\nFCitrix=1\r\n", 1, "300", "300"},
    };
    Load();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ini << " index " << c.index);
        DriverIni(c.ini);
        in_ = DefaultDevMode();
        In()->s.Quality.ResolutionIndex = c.index;
        // The public resolution is set to match the index, 300 for 1 and 600 for 3, so that the
        // input does not contradict itself.
        In()->dm.dmPrintQuality = In()->dm.dmYResolution = c.index == 1 ? 300 : 600;
        ASSERT_EQ(DocInit(), 1);
        ASSERT_EQ(DocSetResult(CPSUI_OK), 1);
        Fields f = DecodeOut();
        EXPECT_EQ(f["dmPrintQuality"], c.quality);
        EXPECT_EQ(f["dmYResolution"], c.dpi);
        EXPECT_EQ(f["dmLogPixels"], c.dpi);
        DocReason(PROPSHEETUI_REASON_DESTROY, 0);
    }
}

TEST_F(SheetTest, SourceBins) {
    Load();
    StoreOptions(WithFeeders);
    // Each pair is a private source and the bin expected in dmDefaultSource. 7 is DMBIN_AUTO, 1
    // DMBIN_UPPER, 3 DMBIN_MIDDLE, 4 DMBIN_MANUAL and 11 DMBIN_LARGECAPACITY; 259 lies above
    // DMBIN_USER (256), in the range left to drivers.
    const std::pair<LONG, const char*> cases[] = {{0, "7"}, {1, "1"}, {2, "3"}, {6, "4"}, {7, "11"}, {8, "259"}};
    for (auto [source, bin] : cases) {
        SCOPED_TRACE(source);
        in_ = DefaultDevMode();
        In()->s.Job.Source = source;
        // Cleared like DM_DUPLEX in the duplex tests, so that the private Source is put to the
        // test and not the DEVMODE's public bin.
        In()->dm.dmFields &= ~DM_DEFAULTSOURCE;
        ASSERT_EQ(DocInit(), 1);
        ASSERT_EQ(DocSetResult(CPSUI_OK), 1);
        Fields f = DecodeOut();
        // This is an assertion and not an expectation, because the bin says nothing once the
        // source itself has been changed.
        ASSERT_EQ(f["Job.Source"], std::to_string(source));
        EXPECT_EQ(f["dmDefaultSource"], bin);
        DocReason(PROPSHEETUI_REASON_DESTROY, 0);
    }
}

TEST_F(SheetTest, CancelLeavesPdmOutAsInitLeftIt) {
    Load();
    in_ = DefaultDevMode();
    In()->s.Quality.ResolutionIndex = 1;
    ASSERT_EQ(DocInit(), 1);
    // The snapshot is taken after INIT because INIT may already have filled pdmOut. The rule is
    // that Cancel adds nothing to that, not that the buffer stays blank.
    std::vector<BYTE> afterInit = out_;
    EXPECT_EQ(DocSetResult(CPSUI_CANCEL), 1);
    // The result still reaches the caller through info_.Result, so a cancelled sheet can be told
    // from a confirmed one although the call itself returns 1.
    EXPECT_EQ(info_.Result, static_cast<ULONG_PTR>(CPSUI_CANCEL));
    EXPECT_EQ(out_, afterInit);
    // OK without DM_OUT_BUFFER or DM_OUT_DEFAULT writes nothing either.
    DocReason(PROPSHEETUI_REASON_DESTROY, 0);
    ASSERT_EQ(DocInit(DM_IN_BUFFER | DM_IN_PROMPT), 1);
    afterInit = out_;
    EXPECT_EQ(DocSetResult(CPSUI_OK), 1);
    EXPECT_EQ(out_, afterInit);
    DocReason(PROPSHEETUI_REASON_DESTROY, 0);
    // A set result with no context or no pdmOut is refused.
    ASSERT_EQ(DocInit(), 1);
    // Taking pdmOut away after a good INIT is enough to have the result refused. The header is
    // therefore looked at again at SET_RESULT and has to stay valid for as long as the sheet is
    // open.
    docHeader_.pdmOut = nullptr;
    EXPECT_EQ(DocSetResult(CPSUI_OK), -1);
    DocReason(PROPSHEETUI_REASON_DESTROY, 0);
}

// A confirmed document sheet also writes the table of paper names to printer data. The test takes
// the raw value apart by its byte layout instead of using the driver's own structures.
TEST_F(SheetTest, OkWritesPrinterDbFromThePaperNames) {
    Load();
    ASSERT_EQ(DocInit(), 1);
    ASSERT_EQ(DocSetResult(CPSUI_OK), 1);
    std::vector<BYTE> db = Data(u"PrinterDB");
    ASSERT_FALSE(db.empty());
    // One entry takes 160 bytes: a name field of 128 bytes, which is 64 UTF-16 units, and then
    // five 4-byte values in bytes 128 to 147. The script reads those 20 bytes as a single number,
    // so it prints 0 just when all five are zero.
    ASSERT_EQ(db.size() % 160, 0u);
    std::string names = Python(Root(),
                               "import sys\n"
                               "b = open(sys.argv[1], 'rb').read()\n"
                               "for i in range(0, len(b), 160):\n"
                               "    print(b[i:i + 128].decode('utf-16-le').split('\\0')[0], "
                               "int.from_bytes(b[i + 128:i + 148], 'little'))\n",
                               [&] {
                                   // This lambda is an argument of the call, so the file is
                                   // written and closed before Python starts. It returns the
                                   // quoted path that the script sees as its first argument.
                                   auto p = Root() / "db.bin";
                                   FILE* f = fopen(p.c_str(), "wb");
                                   fwrite(db.data(), 1, db.size(), f);
                                   fclose(f);
                                   return "'" + p.string() + "'";
                               }());
    // Each entry is a paper name of the cache; the five values read zero.
    EXPECT_NE(names.find("A4 0\n"), std::string::npos) << names;
    EXPECT_NE(names.find("はがき 0\n"), std::string::npos) << names;
    DWORD type = 0;
    std::vector<BYTE> size = Data(u"PrinterDBSize", &type);
    ASSERT_EQ(size.size(), 4u);
    DWORD n;
    std::memcpy(&n, size.data(), 4);
    // PrinterDBSize counts bytes and not entries, so two papers would give 320.
    EXPECT_EQ(n, db.size());
    DocReason(PROPSHEETUI_REASON_DESTROY, 0);
}

TEST_F(SheetTest, PortsWithoutZoom) {
    Load();
    const std::pair<const char16_t*, bool> ports[] = {{u"http://127.0.0.1/ipp", false}, {u"HTTP://host/q", false},
                                                      {u"\\\\server\\queue", false},   {u"file:", false},
                                                      {u"FILE:", false},               {u"LPT1:", true},
                                                      {u"\\server", true},             {u"FILE:x", true}};
    int n = 0;
    for (auto [port, zoom] : ports) {
        SCOPED_TRACE(Utf8(port));
        // Every port gets a printer of its own, named with a letter from A for the first to H for
        // the eighth.
        std::u16string name = u"Port printer " + std::u16string(1, char16_t(u'A' + n++));
        AddPrinter(name.c_str(), port);
        HANDLE h = Open(PRINTER_ALL_ACCESS, name.c_str());
        in_ = DefaultDevMode();
        In()->s.Job.Zoom = 500;
        In()->s.Layout.Nup = 1;
        In()->s.Layout.Separator = 1;
        // DocInit works on the fixture's printer_, so the handle is swapped in for one round. It
        // is put back before h is closed, or the fixture would be left with a closed handle.
        HANDLE keep = printer_;
        printer_ = h;
        ASSERT_EQ(DocInit(), 1);
        // The header stores the pointer and not a copy, so name has to outlive SET_RESULT and
        // DESTROY.
        docHeader_.pszPrinterName = const_cast<LPWSTR>(name.c_str());
        ASSERT_EQ(DocSetResult(CPSUI_OK), 1);
        Fields f = DecodeOut();
        // Zoom counts tenths of a percent, so 500 is 50 % and 1000 is full size. A port without
        // zoom also loses its page layout and separator lines.
        EXPECT_EQ(f["Job.Zoom"], zoom ? "500" : "1000");
        EXPECT_EQ(f["Layout.Nup"], zoom ? "1" : "0");
        EXPECT_EQ(f["Layout.Separator"], zoom ? "1" : "0");
        EXPECT_EQ(f["Job.FitToPage"], "0");
        DocReason(PROPSHEETUI_REASON_DESTROY, 0);
        printer_ = keep;
        ClosePrinter(h);
    }
}

// Two ini settings choose among four option templates. DuplexUnit=1 alone gives 105, a
// ControlRectOPDLG value alone 122, both 121 and neither 117. A rectangle of four zeros still
// counts as given, but a key with nothing after the equals sign does not.
TEST_F(SheetTest, DeviceSheetTemplates) {
    struct Case {
        const char* ini;
        int options;
    } cases[] = {
        {"", 117},
        {"[UI]\r\nDuplexUnit=1\r\n", 105},
        {"[UI]\r\nControlRectOPDLG=0,0,0,0\r\n", 122},
        {"[UI]\r\nControlRectOPDLG=1,2,3,4\r\nDuplexUnit=1\r\n", 121},
        {"[UI]\r\nControlRectOPDLG=\r\nDuplexUnit=1\r\n", 105},
    };
    Load();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        DriverIni(c.ini);
        pages_.clear();
        ASSERT_EQ(DevInit(), 1);
        ASSERT_EQ(pages_.size(), 2u);
        EXPECT_EQ(pages_[0].Template(), c.options);
        EXPECT_EQ(pages_[1].Template(), 112);
        EXPECT_TRUE(pages_[0].Page()->dwFlags & PSP_HASHELP);
        EXPECT_FALSE(pages_[1].Page()->dwFlags & PSP_HASHELP);
        EXPECT_EQ(pages_[0].title, u"装着オプション");
        EXPECT_EQ(pages_[1].title, u"バージョン情報");
        for (auto& p : pages_) EXPECT_EQ(p.Page()->hInstance, jorrel_);
        PROPSHEETUI_INFO_HEADER h{};
        EXPECT_EQ(DevReason(PROPSHEETUI_REASON_GET_INFO_HEADER, reinterpret_cast<LPARAM>(&h)), 1);
        // 6 is PSUIHDRF_NOAPPLYNOW (2) together with PSUIHDRF_PROPTITLE (4), the same pair that
        // the document sheet sets.
        EXPECT_EQ(h.Flags, 6);
        EXPECT_EQ(DevReason(PROPSHEETUI_REASON_DESTROY, 0), 1);
    }
}

// Unlike the document sheet, the device sheet does not wait for OK: SET_RESULT stores the whole
// settings record on Cancel too. Cancel runs first, so the record it finds cannot come from the OK
// round.
TEST_F(SheetTest, DeviceSheetStoresPrinterDataWhateverTheResult) {
    Load();
    for (LRESULT result : {CPSUI_CANCEL, CPSUI_OK}) {
        SCOPED_TRACE(result);
        ASSERT_EQ(DevInit(), 1);
        SETRESULT_INFO r{sizeof r, 0, reinterpret_cast<HANDLE>(1), result};
        EXPECT_EQ(DevReason(PROPSHEETUI_REASON_SET_RESULT, reinterpret_cast<LPARAM>(&r)), 1);
        std::vector<BYTE> rec = Data(u"PrinterData");
        ASSERT_EQ(rec.size(), 4888u);
        Fields f = Decode(Root(), "settings", rec.data(), rec.size());
        EXPECT_EQ(f["Job.Copies"], "1");
        // The stored password field decodes to nothing but zeros.
        EXPECT_EQ(f["Auth.PasswordBytes"], std::string(144, '0'));
        EXPECT_EQ(DevReason(PROPSHEETUI_REASON_DESTROY, 0), 1);
    }
    // A device sheet without its header is refused.
    PROPSHEETUI_INFO bare{sizeof bare, 0x100, 1, PROPSHEETUI_REASON_INIT, hComPropSheet_, ComPropSheet, 0, 0, 0};
    // With lParamInit at zero INIT has no header to read the printer from. The next line goes one
    // step further and passes no info structure at all.
    EXPECT_EQ(devSheets_(&bare, 0), -1);
    EXPECT_EQ(devSheets_(nullptr, 0), -1);
}

// ---- The page frame ----

TEST_F(SheetTest, PageApplyWritesTheDevModeOrThePrintingDefaults) {
    Load();
    // The plain round has to come first, because it expects PrinterData to be empty and the
    // DM_USER_DEFAULT round writes it.
    for (DWORD defaults : {0u, static_cast<DWORD>(DM_USER_DEFAULT)}) {
        SCOPED_TRACE(defaults);
        pages_.clear();
        // Results pile up over the rounds, and the check below wants the one from this apply.
        setResults_.clear();
        in_ = DefaultDevMode();
        ASSERT_EQ(DocInit(DM_IN_BUFFER | DM_OUT_BUFFER | DM_IN_PROMPT | defaults), 1);
        HWND paper = OpenPage(pages_[0], sheet_);
        ASSERT_NE(paper, nullptr);
        EXPECT_EQ(GetWindowLongPtrW(paper, DWLP_USER), pages_[0].Page()->lParam);
        // The user picks landscape.
        CheckRadioButton(paper, 1109, 1110, 1110);
        // Setting the radio buttons by code sends the page no notification. The WM_COMMAND below
        // plays the click, and the page must answer it by reporting exactly one change to the
        // sheet.
        int before = ChangedCount();
        SendMessageW(paper, WM_COMMAND, MAKEWPARAM(1110, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(paper, 1110)));
        EXPECT_EQ(ChangedCount(), before + 1);
        // PSN_APPLY makes the page store its settings and pass CPSUI_OK on to compstui under the
        // sheet's own handle. Where they are stored depends on the round: the printer's record
        // under DM_USER_DEFAULT, pdmOut otherwise.
        EXPECT_EQ(Notify(paper, PSN_APPLY), PSNRET_NOERROR);
        ASSERT_EQ(setResults_.size(), 1u);
        EXPECT_EQ(setResults_[0].first, reinterpret_cast<LPARAM>(hComPropSheet_));
        EXPECT_EQ(setResults_[0].second, CPSUI_OK);
        std::vector<BYTE> rec = Data(u"PrinterData");
        Fields out = DecodeOut();
        if (defaults) {
            ASSERT_EQ(rec.size(), 4888u);
            EXPECT_EQ(Decode(Root(), "settings", rec.data(), rec.size())["Job.Orientation"], "2");
        } else {
            EXPECT_TRUE(rec.empty());
            EXPECT_EQ(out["Job.Orientation"], "2");
            EXPECT_EQ(out["dmOrientation"], "2");
        }
        // The page window goes before the sheet is destroyed, since its DWLP_USER still holds the
        // context that DESTROY drops.
        DestroyWindow(paper);
        ASSERT_EQ(DocSetResult(CPSUI_OK), 1);
        // SET_RESULT writes pdmOut once more after the apply, and in both rounds it must keep the
        // user's choice and not return to the input's orientation.
        EXPECT_EQ(DecodeOut()["dmOrientation"], "2");
        DocReason(PROPSHEETUI_REASON_DESTROY, 0);
    }
}

// The document templates carry both context help styles, as the template tests check. The page
// frame strips them from each window as it opens, except on the Paper page, 101.
TEST_F(SheetTest, PagesKeepTheContextAndDropContextHelpStyles) {
    DriverIni("[UI]\r\nOther=1\r\n");
    Load();
    ASSERT_EQ(DocInit(), 1);
    for (auto& p : pages_) {
        SCOPED_TRACE(p.Template());
        HWND page = OpenPage(p, sheet_);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(GetWindowLongPtrW(page, DWLP_USER), p.Page()->lParam);
        bool keeps = p.Template() == 101;
        EXPECT_EQ((GetWindowLongPtrW(page, GWL_STYLE) & DS_CONTEXTHELP) != 0, keeps);
        EXPECT_EQ((GetWindowLongPtrW(page, GWL_EXSTYLE) & WS_EX_CONTEXTHELP) != 0, keeps);
        // Zero accepts the activation. Another value would keep the user from moving to this page.
        EXPECT_EQ(Notify(page, PSN_SETACTIVE), 0);
        DestroyWindow(page);
    }
    DocReason(PROPSHEETUI_REASON_DESTROY, 0);
}

TEST_F(SheetTest, CopiesAndZoomEditLimits) {
    Load();
    in_ = DefaultDevMode();
    In()->s.Job.Zoom = 200;  // 20 %: shown as the range's minimum
    ASSERT_EQ(DocInit(), 1);
    HWND paper = OpenPage(pages_[0], sheet_);
    ASSERT_NE(paper, nullptr);
    // Three characters are enough for both edit fields, with copies up to 999 and a zoom up to
    // 400.
    EXPECT_EQ(SendDlgItemMessageW(paper, 1102, EM_GETLIMITTEXT, 0, 0), 3);
    EXPECT_EQ(SendDlgItemMessageW(paper, 1114, EM_GETLIMITTEXT, 0, 0), 3);
    BOOL ok = FALSE;
    EXPECT_EQ(GetDlgItemInt(paper, 1114, &ok, FALSE), 100u);  // outside 25..400 the zoom is 100
    DestroyWindow(paper);
    DocReason(PROPSHEETUI_REASON_DESTROY, 0);
}

// Opens the Paper page with and without rectangle keys in the ini and compares where the controls
// land. The four numbers are changes to left, top, width and height, not absolute positions.
TEST_F(SheetTest, ControlRectMovesTheSizeListsTogether) {
    Load();
    auto rects = [&](const char* ini) {
        DriverIni(ini);
        pages_.clear();
        // An assertion macro cannot be used here because it returns without a value, and this
        // lambda returns the rectangles.
        EXPECT_EQ(DocInit(), 1);
        HWND paper = OpenPage(pages_[0], sheet_);
        std::vector<RECT> out;
        // The order matters to the checks below: the first five follow ControlRectDS, the sixth
        // follows ControlRectOT, and the last two must stay where they are.
        for (int id : {1107, 1118, 1120, 1122, 1124, 1108, 1109, 1106}) {
            RECT r{};
            GetWindowRect(GetDlgItem(paper, id), &r);
            out.push_back(r);
        }
        DestroyWindow(paper);
        DocReason(PROPSHEETUI_REASON_DESTROY, 0);
        return out;
    };
    std::vector<RECT> plain = rects("");
    std::vector<RECT> moved = rects("[UI]\r\nControlRectDS=0,10,0,0\r\nControlRectOT=3,0,5,0\r\n");
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(moved[i].top, plain[i].top + 10) << i;
        EXPECT_EQ(moved[i].left, plain[i].left) << i;
        EXPECT_EQ(moved[i].bottom - moved[i].top, plain[i].bottom - plain[i].top) << i;
    }
    EXPECT_EQ(moved[5].left, plain[5].left + 3);
    // The right edge moves by the shift and the growth together: 3 + 5 = 8.
    EXPECT_EQ(moved[5].right, plain[5].right + 8);
    EXPECT_EQ(moved[6].top, plain[6].top);  // 1109 has its own key
    EXPECT_EQ(moved[7].top, plain[7].top);
}

TEST_F(SheetTest, DeviceOptionsPageAndItsApply) {
    Load();
    ASSERT_EQ(DevInit(), 1);
    HWND opts = OpenPage(pages_[0], sheet_);
    ASSERT_NE(opts, nullptr);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(opts, 1304)));
    // CheckDlgButton changes the box without telling the page, so the click notification has to be
    // sent by hand as well.
    CheckDlgButton(opts, 1304, BST_CHECKED);
    SendMessageW(opts, WM_COMMAND, MAKEWPARAM(1304, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(opts, 1304)));
    EXPECT_EQ(Notify(opts, PSN_APPLY), PSNRET_NOERROR);
    ASSERT_EQ(setResults_.size(), 1u);
    EXPECT_EQ(setResults_[0].second, CPSUI_OK);
    // The page's apply reports its result to compstui, and the record is read after the sheet's
    // own SET_RESULT, which is the call that stores it.
    SETRESULT_INFO r{sizeof r, 0, reinterpret_cast<HANDLE>(1), CPSUI_OK};
    ASSERT_EQ(DevReason(PROPSHEETUI_REASON_SET_RESULT, reinterpret_cast<LPARAM>(&r)), 1);
    std::vector<BYTE> rec = Data(u"PrinterData");
    Fields f = Decode(Root(), "settings", rec.data(), rec.size());
    EXPECT_EQ(f["Options.Cassette3"], "1");
    // Cassette 3 needs cassette 2 (the rule).
    EXPECT_EQ(f["Options.Cassette2"], "1");
    DestroyWindow(opts);
    HWND about = OpenPage(pages_[1], sheet_);
    ASSERT_NE(about, nullptr);
    WCHAR text[100];
    GetDlgItemTextW(about, 1351, text, 100);
    // The template's fixed text in 1351 is replaced with the name of the installed driver when the
    // page opens.
    EXPECT_EQ(std::u16string(text), kDriver);
    GetDlgItemTextW(about, 1353, text, 100);
    // The template holds just the part up to the hyphen; the language name is appended at run
    // time.
    EXPECT_EQ(std::u16string(text), u"Language -日本語");
    DestroyWindow(about);
    DevReason(PROPSHEETUI_REASON_DESTROY, 0);
}

TEST_F(SheetTest, PrinterPropertiesThroughCompstui) {
    Load();
    auto props = plenaro_test::Proc<BOOL(WINAPI*)(HWND, HANDLE)>(jorrel_, "PrinterProperties");
    ASSERT_NE(props, nullptr);
    // Nobody answers the sheet: the layer ends it as Cancel. The device sheet's result stays the
    // one its INIT gave, so the call reports success; "Permission" was written first.
    EXPECT_TRUE(props(nullptr, printer_));
    // #32770 is the window class of dialogs. Finding it in the list of cancelled windows proves
    // that a sheet really came up.
    EXPECT_NE(std::string(PlatTestModalCancels()).find("#32770"), std::string::npos) << PlatTestModalCancels();
    std::vector<BYTE> permission = Data(u"Permission");
    ASSERT_EQ(permission.size(), 4u);
    EXPECT_EQ(permission[0], 1);
    // Without compstui the call fails with the loader's reason.
    PlatTestMakeLibraryMissing(u"compstui.dll");
    EXPECT_FALSE(props(nullptr, printer_));
    // The error is read before the loader hooks are cleared, so that no later call can overwrite
    // it.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    // The library must load again before the next hook is set, or the missing function could not
    // be what makes the second call fail.
    PlatTestClearLoaderHooks();
    // A compstui without the sheet function: the same, with the loader's reason for it.
    PlatTestMakeProcMissing(u"compstui.dll", "CommonPropertySheetUIW");
    EXPECT_FALSE(props(nullptr, printer_));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    PlatTestClearLoaderHooks();
}

// The print system may open sheets on several threads at once: each sheet keeps its own
// settings, and the process-wide copies are touched under the module lock.
std::atomic<int> g_pagesAdded{0};
LONG_PTR CALLBACK CountingComPropSheet(HANDLE, UINT function, LPARAM, LPARAM) {
    if (function == CPSFUNC_ADD_PROPSHEETPAGEW) return ++g_pagesAdded;
    return 1;
}

// Every sheet carries values of its own from INIT to SET_RESULT while the other threads do the
// same. A setting kept in a shared place would turn up in another thread's output.
TEST_F(SheetTest, SheetsOnSeveralThreadsKeepTheirOwnSettings) {
    Load();
    std::vector<BYTE> base = DefaultDevMode();
    constexpr int kThreads = 8, kRounds = 12;
    // The threads just count what went wrong, and the main thread checks the total after joining
    // them.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The loop variable t is captured by value because the loop moves on while the thread
        // runs. The rest is shared by reference and outlives the threads, which are joined before
        // the test ends.
        threads.emplace_back([&, t] {
            HANDLE h = nullptr;
            PRINTER_DEFAULTSW def{nullptr, nullptr, PRINTER_ACCESS_USE};
            if (!OpenPrinterW(const_cast<LPWSTR>(kPrinter), &h, &def)) {
                ++wrong;
                return;
            }
            for (int r = 0; r < kRounds; ++r) {
                std::vector<BYTE> in = base, out(DRIVER_DEVMODE_SIZE);
                auto* dm = reinterpret_cast<DriverDevMode*>(in.data());
                // Neighbouring threads in the same round use different resolutions, and each
                // thread switches from round to round, so mixed-up settings show in
                // dmPrintQuality.
                bool low = (t + r) % 2 == 0;
                dm->s.Quality.ResolutionIndex = low ? 1 : 3;
                dm->dm.dmPrintQuality = dm->dm.dmYResolution = low ? 300 : 600;
                // The number of copies is unique to one sheet. Thread 2 in round 3 uses 1 + 2 * 12
                // + 3 = 28, and the last thread ends at 96.
                dm->s.Job.Copies = dm->dm.dmCopies = static_cast<short>(1 + t * kRounds + r);
                DOCUMENTPROPERTYHEADER hdr{sizeof hdr, 0, h, const_cast<LPWSTR>(kPrinter),
                                           reinterpret_cast<PDEVMODEW>(in.data()),
                                           reinterpret_cast<PDEVMODEW>(out.data()), DRIVER_DEVMODE_SIZE,
                                           DM_IN_BUFFER | DM_OUT_BUFFER | DM_IN_PROMPT};
                PROPSHEETUI_INFO info{sizeof info, 0x100, 1, PROPSHEETUI_REASON_INIT, reinterpret_cast<HANDLE>(1),
                                      CountingComPropSheet, reinterpret_cast<LPARAM>(&hdr), 0, 0};
                if (docSheets_(&info, 0) != 1) ++wrong;
                SETRESULT_INFO sr{sizeof sr, 0, nullptr, CPSUI_OK};
                info.Reason = PROPSHEETUI_REASON_SET_RESULT;
                if (docSheets_(&info, reinterpret_cast<LPARAM>(&sr)) != 1) ++wrong;
                info.Reason = PROPSHEETUI_REASON_DESTROY;
                docSheets_(&info, 0);
                auto* o = reinterpret_cast<DriverDevMode*>(out.data());
                // Looks at one public and one private value, so a mix-up in either part of the
                // output is noticed.
                if (o->dm.dmPrintQuality != (low ? 300 : 600) || o->s.Job.Copies != 1 + t * kRounds + r) ++wrong;
            }
            ClosePrinter(h);
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
    // 8 threads with 12 rounds and 4 pages a sheet make 384 pages. The Other page is not among
    // them, as no ini asks for it.
    EXPECT_EQ(g_pagesAdded.load(), kThreads * kRounds * 4);
}

}  // namespace
