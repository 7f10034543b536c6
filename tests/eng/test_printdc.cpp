// Printer DCs over a fake printer driver: the driver's calls in Windows' order for a job, with
// banding, resets and aborts; drawing clipped to the printable area; GDI's fallbacks; glyph runs
// against FreeType's own bitmaps; the spooler's short, failing and cancelled writes.
#include <gtest/gtest.h>

#include <winspool.h>

#include <sstream>

#include "engtest.h"
#include "fakedrv.h"
#include "modules.h"
#include "plat/test_ext.h"
#include "plat/test_print.h"

using namespace engtest;

namespace {

// Runs print jobs through GDI on a fake driver and judges them by two records: the text log of the
// driver's calls and the raw 1-bpp pages read back from the spooler's job data. The fixture
// registers the printer and loads the driver module itself to reach its option and log functions.
// A typical test opens a DC, starts a document and a page, draws, calls Finish, and then reads
// Pages, which needs the job number from StartDocW. Reading the log also empties it, so many tests
// call Log() just to drop the calls made so far. A page is 416 / 8 = 52 bytes by 300 rows, 15600
// bytes.
constexpr LONG PW = 416, PH = 300, ROW = PW / 8;  // rows of 32-bit multiples

// Holds the printer, the driver module and its options for one test. opt_ starts zeroed, and a
// test that changes it must call Options() to hand the new values to the driver.
class PrintDcTest : public plenaro_test::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        auto folder = DriveC("Windows/System32/spool/drivers/x64/3");
        std::filesystem::create_directories(folder);
        plenaro_test::CopyBuiltModule("FakeDrv.dll", folder);
        ASSERT_TRUE(PlatTestAddPrinter(u"Test Printer", u"Test Driver", u"FakeDrv.dll", u"IP_127.0.0.1"));
        // The path is that of the copy in the printer's driver folder, so the options and the log
        // are those of the module GDI prints with. The reference held here also keeps the module
        // loaded after the last DC is gone, when tests still read the log.
        module_ = LoadLibraryW(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\FakeDrv.dll");
        ASSERT_NE(module_, nullptr);
        setOptions_ = plenaro_test::Proc<FakeDrvSetOptionsFn>(module_, "FakeDrvSetOptions");
        takeLog_ = plenaro_test::Proc<FakeDrvTakeLogFn>(module_, "FakeDrvTakeLog");
        ASSERT_TRUE(setOptions_ && takeLog_);
        setOptions_(&opt_);
        // Drops what was logged so far, so a test's first Log() starts with its own calls.
        takeLog_();
    }
    void TearDown() override {
        FakeDrvOptions none{};
        // The options go back to zeros before the module is released. Both steps check for null
        // because an assertion in SetUp can leave either member unset.
        if (setOptions_) setOptions_(&none);
        if (module_) FreeLibrary(module_);
        MachineTest::TearDown();
    }
    void Options() { setOptions_(&opt_); }
    std::string Log() { return takeLog_(); }
    HDC Open() { return CreateDCW(nullptr, u"Test Printer", nullptr, nullptr); }
    int Start(HDC dc) {
        DOCINFOW di{sizeof(DOCINFOW), u"Doc", nullptr, nullptr, 0};
        return StartDocW(dc, &di);
    }
    // The pages the driver sent to the spooler.
    std::vector<std::vector<BYTE>> Pages(DWORD job) {
        char path[1024];
        std::vector<std::vector<BYTE>> out;
        // A job without data gives an empty list, so a test must check the number of pages before
        // it indexes them.
        if (!PlatTestJobDataPath(job, path, sizeof path)) return out;
        auto data = ReadFile(path);
        // Cuts the data into whole pages and ignores a shorter rest, so a page whose write broke
        // off is not counted.
        for (size_t at = 0; at + ROW * PH <= data.size(); at += ROW * PH)
            out.emplace_back(data.begin() + at, data.begin() + at + ROW * PH);
        return out;
    }
    static std::vector<BYTE> FreeTypePage(const std::string& text, long x0, long base, int& glyphs,
                                          const char* font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf") {
        // The qualified name is needed: a plain FreeTypePage would find this member, not the
        // helper in the namespace.
        return engtest::FreeTypePage(text, x0, base, PW, PH, ROW, glyphs, font);
    }
    // DejaVu Sans (or another face) with a 32-pixel em, selected into the DC.
    static HFONT SelectFont(HDC dc, std::u16string face = u"DejaVu Sans") {
        LOGFONTW lf{};
        // A negative height asks for the em size; a positive one would set the height of the whole
        // cell and give smaller glyphs.
        lf.lfHeight = -32;
        std::copy(face.begin(), face.end(), lf.lfFaceName);
        HFONT font = CreateFontIndirectW(&lf);
        // The old font is not kept or put back. Callers therefore delete the font after Finish has
        // deleted the DC, since a font should not be deleted while it is selected.
        SelectObject(dc, font);
        return font;
    }
    static void Finish(HDC dc) {
        EndPage(dc);
        EndDoc(dc);
        DeleteDC(dc);
    }
    static bool Black(const std::vector<BYTE>& page, LONG x, LONG y) {
        // The leftmost pixel is the highest bit and a clear bit is black. For x = 10 this reads
        // byte 1 of the row, shifted right by 5.
        return !((page[y * ROW + x / 8] >> (7 - x % 8)) & 1);
    }
    static int CountBlack(const std::vector<BYTE>& page) {
        int n = 0;
        for (LONG y = 0; y < PH; ++y)
            for (LONG x = 0; x < PW; ++x) n += Black(page, x, y);
        return n;
    }
    HMODULE module_ = nullptr;
    FakeDrvSetOptionsFn setOptions_ = nullptr;
    FakeDrvTakeLogFn takeLog_ = nullptr;
    FakeDrvOptions opt_{};
};

TEST_F(PrintDcTest, JobCallsComeInWindowsOrder) {
    HDC dc = Open();
    ASSERT_NE(dc, nullptr);
    // Opening the DC sets up the device but no surface; DrvEnableSurface shows up in the second
    // log, once the document starts.
    EXPECT_EQ(Log(),
              "DrvEnableDriver ok\nDrvEnablePDEV IP_127.0.0.1 Test Printer none\nDrvCompletePDEV\n");
    // The printable area is 396 of the 416 columns, with a margin of 10 on either side.
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), PW - 20);
    EXPECT_EQ(GetDeviceCaps(dc, PHYSICALWIDTH), PW);
    EXPECT_EQ(GetDeviceCaps(dc, PHYSICALOFFSETX), 10);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 300);
    EXPECT_EQ(GetDeviceCaps(dc, TECHNOLOGY), DT_RASPRINTER);
    EXPECT_FALSE(PatBlt(dc, 0, 0, 10, 10, BLACKNESS)) << "no drawing before a document";
    int job = Start(dc);
    ASSERT_GT(job, 0);
    ASSERT_GT(StartPage(dc), 0);
    EXPECT_TRUE(PatBlt(dc, 5, 6, 20, 10, BLACKNESS));
    ASSERT_GT(EndPage(dc), 0);
    ASSERT_GT(StartPage(dc), 0);
    ASSERT_GT(EndPage(dc), 0);
    ASSERT_GT(EndDoc(dc), 0);
    EXPECT_TRUE(DeleteDC(dc));
    // The refused PatBlt left no entry. The second page has no drawing, yet it is started and sent
    // like the first.
    EXPECT_EQ(Log(),
              "DrvEnableSurface\nDrvStartDoc Doc job\nDrvStartPage\nDrvBitBlt 0000 nosource trivial\nDrvSendPage\n"
              "DrvStartPage\nDrvSendPage\nDrvEndDoc 0\nDrvDisableSurface\nDrvDisablePDEV\nDrvDisableDriver\n");
    auto pages = Pages(job);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(CountBlack(pages[0]), 200);
    // Drawing coordinates count from the corner of the printable area and match the stored page
    // directly. Column 25 is 5 + 20, the first one past the rectangle.
    EXPECT_TRUE(Black(pages[0], 5, 6));
    EXPECT_FALSE(Black(pages[0], 25, 6));
    EXPECT_EQ(CountBlack(pages[1]), 0);
    DWORD need = 0;
    HANDLE h;
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Test Printer"), &h, nullptr));
    // This call has no buffer and is made for the size it stores in need; the second call fetches
    // the record.
    GetJobW(h, job, 1, nullptr, 0, &need);
    std::vector<BYTE> buf(need);
    ASSERT_TRUE(GetJobW(h, job, 1, buf.data(), need, &need));
    EXPECT_EQ(reinterpret_cast<JOB_INFO_1W*>(buf.data())->TotalPages, 2u);
    EXPECT_EQ(std::u16string(reinterpret_cast<JOB_INFO_1W*>(buf.data())->pDocument), u"Doc");
    ClosePrinter(h);
}

TEST_F(PrintDcTest, BandedPagesReplayTheirDrawingPerBand) {
    opt_.banding = 1;
    Options();
    HDC dc = Open();
    int job = Start(dc);
    ASSERT_GT(StartPage(dc), 0);
    EXPECT_TRUE(PatBlt(dc, 0, 0, 8, 1, BLACKNESS));
    Log();
    ASSERT_GT(EndPage(dc), 0);
    // The drawing is recorded and played once per band. There are two bands here: the first
    // DrvNextBand moves to the second, and the last one ends the page.
    EXPECT_EQ(Log(), "DrvStartBanding\nDrvBitBlt 0000 nosource trivial\nDrvNextBand\nDrvBitBlt 0000 nosource trivial\n"
                     "DrvNextBand\n");
    EndDoc(dc);
    auto pages = Pages(job);
    ASSERT_EQ(pages.size(), 1u);
    // Two replays still give 8 black pixels, so the page is neither doubled nor shifted by the
    // band.
    EXPECT_EQ(CountBlack(pages[0]), 8);
    // A driver that never ends its bands does not hold the page forever.
    opt_.endlessBands = 1;
    Options();
    Start(dc);
    StartPage(dc);
    // EndPage must give up by itself and report an error; without a bound on the bands this call
    // would hang.
    EXPECT_EQ(EndPage(dc), SP_ERROR);
    EndDoc(dc);
    DeleteDC(dc);
}

TEST_F(PrintDcTest, ResetAndAbortFollowTheDocumentedSequences) {
    HDC dc = Open();
    int job = Start(dc);
    StartPage(dc);
    EndPage(dc);
    Log();
    DEVMODEW dm{};
    dm.dmSize = sizeof dm;
    // dmFields tells which members of the DEVMODEW count, so the width is read only because its
    // flag is set.
    dm.dmFields = DM_PAPERWIDTH;
    dm.dmPaperWidth = PW;
    EXPECT_EQ(ResetDCW(dc, &dm), dc);
    // The new device is ready before DrvResetPDEV, which passes state from the old one to it, so
    // the old one may be disabled only afterwards. The document is then started again on the new
    // surface under the same job.
    EXPECT_EQ(Log(), "DrvEnablePDEV IP_127.0.0.1 Test Printer devmode\nDrvCompletePDEV\nDrvResetPDEV\n"
                     "DrvDisableSurface\nDrvDisablePDEV\nDrvEnableSurface\nDrvStartDoc Doc job\n");
    StartPage(dc);
    EXPECT_EQ(AbortDoc(dc), 1);
    // The open page is not sent, and DrvEndDoc gets 1 where a normal end gives 0. The device
    // itself stays enabled, which lets the DC be reset and used below.
    EXPECT_EQ(Log(), "DrvStartPage\nDrvEndDoc 1\nDrvDisableSurface\n");
    HANDLE h;
    OpenPrinterW(const_cast<LPWSTR>(u"Test Printer"), &h, nullptr);
    DWORD need = 0;
    GetJobW(h, job, 1, nullptr, 0, &need);
    std::vector<BYTE> buf(need);
    ASSERT_TRUE(GetJobW(h, job, 1, buf.data(), need, &need));
    EXPECT_EQ(reinterpret_cast<JOB_INFO_1W*>(buf.data())->Status, (DWORD)JOB_STATUS_DELETED);
    ClosePrinter(h);
    // Between documents a reset has no surface to move.
    EXPECT_EQ(ResetDCW(dc, &dm), dc);
    // Just the devices are exchanged: there is no surface to disable and no document to start
    // again.
    EXPECT_EQ(Log(), "DrvEnablePDEV IP_127.0.0.1 Test Printer devmode\nDrvCompletePDEV\nDrvResetPDEV\nDrvDisablePDEV\n");
    DeleteDC(dc);
}

TEST_F(PrintDcTest, DrawingIsClippedToThePrintableArea) {
    HDC dc = Open();
    int job = Start(dc);
    StartPage(dc);
    Log();
    EXPECT_TRUE(PatBlt(dc, -50, -50, 1000, 1000, BLACKNESS));
    // The log says rect where drawings inside the page say trivial: the rectangle reaches past the
    // printable area, so the driver is given a clip.
    EXPECT_EQ(Log(), "DrvBitBlt 0000 nosource rect\n");
    Finish(dc);
    auto pages = Pages(job);
    ASSERT_EQ(pages.size(), 1u);
    // 396 x 280 is 110880 pixels. The last printable one is (395, 279), and column 396 must stay
    // white.
    EXPECT_EQ(CountBlack(pages[0]), (PW - 20) * (PH - 20));
    EXPECT_TRUE(Black(pages[0], PW - 21, PH - 21));
    EXPECT_FALSE(Black(pages[0], PW - 20, 0));
}

TEST_F(PrintDcTest, RefusedFillsBecomeSpansThroughPaint) {
    opt_.refuseFill = 1;
    opt_.refuseStrokeAndFill = 1;
    Options();
    HDC dc = Open();
    int job = Start(dc);
    StartPage(dc);
    SelectObject(dc, GetStockObject(BLACK_BRUSH));
    SelectObject(dc, GetStockObject(NULL_PEN));
    Log();
    // A triangle of 149 lit rows (its apex row has no pixel centre inside) gives 149 spans: three
    // batches of clip rectangles.
    POINT tri[3] = {{20, 10}, {300, 160}, {20, 160}};
    EXPECT_TRUE(Polygon(dc, tri, 3));
    // The lit rows are 11 to 159, one span each, and 64 + 64 + 21 makes 149. The refused
    // DrvFillPath comes first, because GDI falls back to spans after the driver has said no.
    EXPECT_EQ(Log(), "DrvFillPath alternate\nDrvPaint 0D0D complex 64 64 21\n");
    // A wide pen is filled as an outline; a pen and a brush are a fill, then a stroke.
    HPEN wide = CreatePen(PS_SOLID, 9, RGB(0, 0, 0));
    SelectObject(dc, wide);
    SelectObject(dc, GetStockObject(NULL_BRUSH));
    MoveToEx(dc, 320, 20, nullptr);
    EXPECT_TRUE(LineTo(dc, 360, 200));
    std::string wideLog = Log();
    // The 22 characters are the refused fill and the start of the next call's name, so something
    // must follow it. Winding matters for an outline: under the alternate rule, overlapping parts
    // would cancel each other.
    EXPECT_EQ(wideLog.substr(0, 22), "DrvFillPath winding\nDr") << wideLog;
    EXPECT_EQ(wideLog.find("DrvStrokePath"), std::string::npos);
    SelectObject(dc, GetStockObject(BLACK_PEN));
    SelectObject(dc, GetStockObject(GRAY_BRUSH));
    EXPECT_TRUE(Rectangle(dc, 200, 200, 260, 240));
    std::string sf = Log();
    // rfind from position 0 tests that the log begins with this text. The order is the fallback
    // chain: stroke and fill together is refused, then the plain fill is refused and painted as
    // spans, and the border is stroked.
    EXPECT_EQ(sf.rfind("DrvStrokeAndFillPath\nDrvFillPath alternate\n", 0), 0u) << sf;
    EXPECT_NE(sf.find("DrvPaint 0D0D complex"), std::string::npos) << sf;
    EXPECT_NE(sf.find("DrvStrokePath cosmetic"), std::string::npos) << sf;
    Finish(dc);
    DeleteObject(wide);
    auto pages = Pages(job);
    ASSERT_EQ(pages.size(), 1u);
    const auto& page = pages[0];
    // The triangle against python's inside test at the pixels' sample points.
    std::ostringstream bits;
    // The window ends before x 310 and y 170, so the wide line near x 320 and the rectangle at y
    // 200 stay out of the triangle's check. The script relies on the same row length of 310.
    for (LONG y = 0; y < 170; ++y)
        for (LONG x = 0; x < 310; ++x) bits << (Black(page, x, y) ? '1' : '0');
    WriteText(Scratch() / "tri", bits.str());
    const char* script = R"PY(
import sys
s = open(sys.argv[1]).read()
P = [(20, 10), (300, 160), (20, 160)]
bad = 0
for y in range(170):
    for x in range(310):
        c = 0; near = False
        for (ax, ay), (bx, by) in zip(P, P[1:] + P[:1]):
            if (ay <= y < by) or (by <= y < ay):
                xi = ax + (y - ay) * (bx - ax) / (by - ay)
                if abs(xi - x) < 1e-9: near = True
                if xi > x: c += 1
            if ay == by == y: near = True
        if near: continue
        if (c % 2 == 1) != (s[y * 310 + x] == '1'): bad += 1
sys.exit(1 if bad else 0)
)PY";
    EXPECT_EQ(Python(script, (Scratch() / "tri").string()), 0);
    // The rectangle's outline: black border, the gray inside dithered to some black.
    EXPECT_TRUE(Black(page, 200, 200));
    // Rectangle leaves out its right and bottom edges, so the border's last pixel is (259, 239)
    // and column 260 is untouched.
    EXPECT_TRUE(Black(page, 259, 239));
    EXPECT_FALSE(Black(page, 260, 220));
}

TEST_F(PrintDcTest, GlyphRunsMatchFreeTypesBitmaps) {
    HDC dc = Open();
    int job = Start(dc);
    StartPage(dc);
    HFONT font = SelectFont(dc);
    // With baseline alignment the y given to TextOutW is the baseline FreeTypePage also starts
    // from; the default would place the top of the cell there.
    SetTextAlign(dc, TA_BASELINE);
    SetBkMode(dc, TRANSPARENT);
    Log();
    const LONG x0 = 17, base = 100;
    EXPECT_TRUE(TextOutW(dc, x0, base, u"Wavy fig.", 9));
    EXPECT_EQ(Log(), "DrvTextOut 9 raster transparent\n");
    Finish(dc);
    DeleteObject(font);
    auto pages = Pages(job);
    ASSERT_EQ(pages.size(), 1u);
    int glyphs = 0;
    auto expect = FreeTypePage("Wavy fig.", x0, base, glyphs);
    EXPECT_EQ(glyphs, 9);
    // Two blank pages would compare equal, so the expected page must hold ink. The comparison
    // after it covers all bytes and would also catch stray ink away from the text.
    EXPECT_GT(CountBlack(expect), 500);
    EXPECT_EQ(pages[0], expect);
}

TEST_F(PrintDcTest, StretchedDibsAndPatternBrushes) {
    HDC dc = Open();
    int job = Start(dc);
    StartPage(dc);
    // A 24-bit 4 x 2 DIB (bottom-up) of black and white pixels, enlarged 8 x 4.
    struct {
        BITMAPINFOHEADER h;
    } bi{{sizeof(BITMAPINFOHEADER), 4, 2, 1, 24, BI_RGB, 0, 0, 0, 0, 0}};
    // Four pixels of three bytes fill 12 bytes, already a multiple of four, so the rows need no
    // padding.
    BYTE bits[2][12];
    const BYTE level[2][4] = {{0, 255, 255, 0}, {255, 0, 255, 0}};  // top row, bottom row
    for (int x = 0; x < 4; ++x) {
        std::memset(&bits[1][3 * x], level[0][x], 3);  // stored last: the top row
        std::memset(&bits[0][3 * x], level[1][x], 3);  // stored first: the bottom row
    }
    Log();
    // The result counts source rows, 2, and not the 8 rows painted.
    EXPECT_EQ(StretchDIBits(dc, 40, 40, 32, 8, 0, 0, 4, 2, bits, reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS,
                            SRCCOPY),
              2);
    EXPECT_EQ(Log(), "DrvStretchBlt trivial\n");
    // A monochrome 8 x 8 pattern brush (a checkerboard) through PatBlt.
    WORD rows[8];
    // CreateBitmap wants rows of whole 16-bit words. The eight pixels sit in the first byte, which
    // is the low one here.
    for (int y = 0; y < 8; ++y) rows[y] = (y & 1) ? 0x55 : 0xAA;
    HBITMAP bm = CreateBitmap(8, 8, 1, 1, rows);
    HBRUSH pat = CreatePatternBrush(bm);
    SelectObject(dc, pat);
    EXPECT_TRUE(PatBlt(dc, 100, 100, 16, 16, PATCOPY));
    std::string log = Log();
    // The brush is realized after DrvBitBlt is entered, because the driver asks for it while it
    // paints.
    EXPECT_EQ(log, "DrvBitBlt F0F0 nosource trivial\nDrvRealizeBrush 6 8x8\n") << log;
    Finish(dc);
    DeleteObject(pat);
    DeleteObject(bm);
    auto pages = Pages(job);
    ASSERT_EQ(pages.size(), 1u);
    const auto& page = pages[0];
    for (LONG y = 0; y < 8; ++y)
        for (LONG x = 0; x < 32; ++x) {
            // Each source pixel covers 8 x 4 device pixels. Offset (9, 5) falls on level[1][1],
            // which is 0, so it must be black.
            bool black = level[y / 4][x / 8] == 0;
            EXPECT_EQ(Black(page, 40 + x, 40 + y), black) << x << "," << y;
        }
    int black = 0;
    for (LONG y = 100; y < 116; ++y)
        for (LONG x = 100; x < 116; ++x) {
            black += Black(page, x, y);
            // Pattern bit 0 takes the text colour (black), anchored at the brush origin (0, 0).
            EXPECT_EQ(Black(page, x, y), !((rows[y % 8] >> (7 - x % 8)) & 1)) << x << "," << y;
        }
    EXPECT_EQ(black, 128);
}

TEST_F(PrintDcTest, SpoolerWriteFaultsEndThePageWithoutLooping) {
    // A short write must be carried on until the whole page of 15600 bytes is out. A write that
    // fails or takes nothing must end the page with an error; repeating a zero-byte write would
    // never finish.
    struct Case {
        const char* what;
        DWORD mode;
        DWORD limit;
        int endPage;
        size_t pages;
    } cases[] = {
        {"short writes", PLAT_WRITE_SHORT, 1000, 1, 1},
        {"failing write", PLAT_WRITE_FAIL, 0, SP_ERROR, 0},
        {"zero-byte write", PLAT_WRITE_ZERO, 0, SP_ERROR, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlatTestSetWritePrinterFault(c.mode, 0, c.limit);
        HDC dc = Open();
        int job = Start(dc);
        StartPage(dc);
        PatBlt(dc, 0, 0, 9, 9, BLACKNESS);
        EXPECT_EQ(EndPage(dc), c.endPage);
        EndDoc(dc);
        DeleteDC(dc);
        auto pages = Pages(job);
        EXPECT_EQ(pages.size(), c.pages);
        if (c.pages) {
            EXPECT_EQ(CountBlack(pages[0]), 81);
        }
    }
    // The setting lasts from one job to the next, so it is put back before the cancelled job,
    // which must fail for its own reason.
    PlatTestSetWritePrinterFault(PLAT_WRITE_NORMAL, 0, 0);
    // A job cancelled from the queue: the engine's abort check tells the driver.
    HDC dc = Open();
    int job = Start(dc);
    StartPage(dc);
    // The job is cancelled while its page is open, so the driver meets the abort inside
    // DrvSendPage, where it logs that it saw it.
    ASSERT_TRUE(PlatTestCancelJob(job));
    Log();
    EXPECT_EQ(EndPage(dc), SP_ERROR);
    EXPECT_EQ(Log(), "DrvSendPage\nabort seen\n");
    EndDoc(dc);
    DeleteDC(dc);
}

TEST_F(PrintDcTest, EscapesAndBadArguments) {
    HDC dc = Open();
    char tech[8] = {};
    EXPECT_EQ(ExtEscape(dc, GETTECHNOLOGY, 0, nullptr, sizeof tech, tech), 1);
    EXPECT_STREQ(tech, "Raster");
    EXPECT_EQ(CreateDCW(nullptr, u"No Printer", nullptr, nullptr), nullptr);
    EXPECT_EQ(CreateDCW(nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(StartPage(dc), SP_ERROR) << "no page outside a document";
    EXPECT_EQ(EndDoc(dc), SP_ERROR);
    EXPECT_EQ(CreateHatchBrush(9, 0), nullptr);
    EXPECT_EQ(CreateBitmap(0, 5, 1, 1, nullptr), nullptr);
    POINT two[1] = {{0, 0}};
    // A Bezier needs a start and three more points, so a single point is refused.
    EXPECT_FALSE(PolyBezier(dc, two, 1));
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_FALSE(DeleteDC(dc));
}

TEST_F(PrintDcTest, DisplayAndPrinterDcsLiveSideBySide) {
    HDC printer = Open();
    HDC screen = CreateDCW(u"display", nullptr, nullptr, nullptr);
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(printer, nullptr);
    EXPECT_NE(screen, printer);
    LOGFONTW lf{};
    lf.lfCharSet = DEFAULT_CHARSET;
    int seen = 0;
    EXPECT_NE(EnumFontFamiliesExW(
                  screen, &lf,
                  [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM p) {
                      ++*reinterpret_cast<int*>(p);
                      // A result other than zero keeps the enumeration going; zero would stop it
                      // at the first font.
                      return 1;
                  },
                  reinterpret_cast<LPARAM>(&seen), 0),
              0);
    EXPECT_GT(seen, 0);
    EXPECT_TRUE(DeleteDC(screen));
    EXPECT_FALSE(DeleteDC(screen));
    // Deleting the screen DC, and trying it twice, must leave the printer's handle valid.
    EXPECT_EQ(GetDeviceCaps(printer, TECHNOLOGY), DT_RASPRINTER) << "the printer DC is untouched";
    EXPECT_TRUE(DeleteDC(printer));
}

TEST_F(PrintDcTest, EngineDrawsWhatTheDriverDoesNotHook) {
    // With these hooks off, GDI has to draw text, lines and blits into the driver's surface
    // itself, so the log must stay empty while the page fills.
    opt_.unhook = HOOK_TEXTOUT | HOOK_STROKEPATH | HOOK_BITBLT;
    Options();
    HDC dc = Open();
    int job = Start(dc);
    StartPage(dc);
    HFONT font = SelectFont(dc);
    SetTextAlign(dc, TA_BASELINE);
    SetBkMode(dc, TRANSPARENT);
    Log();
    EXPECT_TRUE(TextOutW(dc, 17, 100, u"Wavy fig.", 9));
    // A dashed thin pen: dashes of 6 and gaps of 2 style units, 3 pixels each.
    HPEN dash = CreatePen(PS_DASH, 1, RGB(0, 0, 0));
    SelectObject(dc, dash);
    MoveToEx(dc, 10, 200, nullptr);
    EXPECT_TRUE(LineTo(dc, 100, 200));
    EXPECT_EQ(Log(), "") << "no hook was called";
    Finish(dc);
    DeleteObject(font);
    DeleteObject(dash);
    auto pages = Pages(job);
    ASSERT_EQ(pages.size(), 1u);
    int glyphs = 0;
    auto expect = FreeTypePage("Wavy fig.", 17, 100, glyphs);
    EXPECT_EQ(glyphs, 9);
    std::string dashes;
    for (LONG x = 10; x < 100; ++x) {
        dashes += Black(pages[0], x, 200) ? '#' : '.';
        // The dashes are checked on their own, so their bytes are copied into the expected page,
        // which holds text alone. Without this the comparison of whole pages would fail on row
        // 200.
        expect[200 * ROW + x / 8] = pages[0][200 * ROW + x / 8];
    }
    std::string want;
    // A dash of 6 units is 18 pixels and a gap of 2 is 6, a period of 24. The 90 pixels are three
    // periods and one more dash; column 100, the line's end, is not drawn.
    for (int i = 0; i < 90; ++i) want += (i % 24) < 18 ? '#' : '.';
    EXPECT_EQ(dashes, want);
    EXPECT_EQ(pages[0], expect);
}

TEST_F(PrintDcTest, OpaqueTextTakesTheDcsColours) {
    opt_.unhook = HOOK_TEXTOUT;
    Options();
    HDC dc = Open();
    int job = Start(dc);
    StartPage(dc);
    HFONT font = SelectFont(dc);
    SetTextColor(dc, RGB(255, 255, 255));
    SetBkColor(dc, RGB(0, 0, 0));
    // No background mode or alignment is set, so the defaults apply: the cell is filled, and its
    // top left corner is (30, 20).
    EXPECT_TRUE(TextOutW(dc, 30, 20, u"Hi", 2));
    Finish(dc);
    DeleteObject(font);
    auto pages = Pages(job);
    ASSERT_EQ(pages.size(), 1u);
    // White ink on the black cell: every black pixel lies in the cell, and the cell has white ink.
    int black = 0, whiteInCell = 0;
    for (LONG y = 0; y < PH; ++y)
        for (LONG x = 0; x < PW; ++x) {
            bool inCell = x >= 30 && y >= 20 && y < 20 + 38 && x < 30 + 60;
            if (Black(pages[0], x, y)) {
                ++black;
                EXPECT_TRUE(inCell) << x << "," << y;
            } else if (inCell && x < 45) {
                ++whiteInCell;
            }
        }
    EXPECT_GT(black, 1000);
    EXPECT_GT(whiteInCell, 30);
}

TEST_F(PrintDcTest, JapaneseGlyphsComeFromTheGothicFont) {
    HDC dc = Open();
    int job = Start(dc);
    StartPage(dc);
    HFONT font = SelectFont(dc, u"IPAゴシック");
    SetTextAlign(dc, TA_BASELINE);
    SetBkMode(dc, TRANSPARENT);
    // The count is in UTF-16 units. The five Japanese characters, the space, A and 4 take one unit
    // each, which makes 8; in the UTF-8 text below the Japanese ones take several bytes.
    EXPECT_TRUE(TextOutW(dc, 9, 150, u"印刷の試験 A4", 8));
    Finish(dc);
    DeleteObject(font);
    auto pages = Pages(job);
    ASSERT_EQ(pages.size(), 1u);
    int glyphs = 0;
    auto expect = FreeTypePage("印刷の試験 A4", 9, 150, glyphs, "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf");
    // The expected page must hold a glyph for each of the 8 characters, the space included, before
    // it can serve as the model for the byte comparison.
    EXPECT_EQ(glyphs, 8);
    EXPECT_GT(CountBlack(expect), 1500);
    EXPECT_EQ(pages[0], expect);
}

}  // namespace
