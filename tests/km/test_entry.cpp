// The module's entry: exports, the function table in its order, driver information, escapes,
// and GDIINFO and DEVINFO as the engine receives them, decoded with python's struct.
#include <gtest/gtest.h>

#include <winspool.h>

#include <cstring>

#include "kmjob.h"
#include "modules.h"
#include "settings.h"

using namespace kmjob;

namespace {

// Works on the installed DLL from outside, through its exports and the function table that
// DrvEnableDriver fills in. SetUp loads the module once per test; Caps and ExpectFields then cover
// the way from print options to checked device data.
class EntryTest : public KmTest {
protected:
    void SetUp() override {
        KmTest::SetUp();
        // The install comes first because it puts the DLL into the folder it is loaded from.
        Install();
        module_ = LoadLibraryW(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\Lumsey.dll");
        ASSERT_NE(module_, nullptr);
        enable_ = plenaro_test::Proc<PFN_DrvEnableDriver>(module_, "DrvEnableDriver");
        ASSERT_NE(enable_, nullptr);
    }
    void TearDown() override {
        // The driver is disabled while its code is still loaded, so this has to stay ahead of
        // FreeLibrary.
        if (auto disable = plenaro_test::Proc<PFN_DrvDisableDriver>(module_, "DrvDisableDriver")) disable();
        if (module_) FreeLibrary(module_);
        KmTest::TearDown();
    }
    // Finds a hook by its index, not by its place in the table, and gives null when the table
    // lacks it. The type F has to fit the index, since the cast accepts whatever is asked for.
    template <class F>
    F Hook(const DRVENABLEDATA& d, ULONG index) {
        for (ULONG i = 0; i < d.c; ++i)
            if (d.pdrvfn[i].iFunc == index) return reinterpret_cast<F>(reinterpret_cast<void*>(d.pdrvfn[i].pfn));
        return nullptr;
    }
    // GDIINFO and DEVINFO of a PDEV enabled for the options' DEVMODE on the printer's port.
    void Caps(printhost::Options o, std::vector<BYTE>* gdi, std::vector<BYTE>* dev) {
        // Installs again with these options, because they may name another port than the install
        // in SetUp did.
        if (!o.printer.empty()) Install(o);
        std::vector<uint8_t> dm;
        std::string error;
        // ASSERT needs a function that returns void, so the results come back through the two
        // pointers.
        ASSERT_TRUE(printhost::BuildDevMode(o, &dm, &error)) << error;
        DRVENABLEDATA d{};
        ASSERT_TRUE(enable_(0x20000, sizeof d, &d));
        auto pdev = Hook<PFN_DrvEnablePDEV>(d, INDEX_DrvEnablePDEV);
        auto disable = Hook<PFN_DrvDisablePDEV>(d, INDEX_DrvDisablePDEV);
        HANDLE h = nullptr;
        ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(o.printer.c_str()), &h, nullptr));
        // Filled with 0xEE so that a field the driver leaves unwritten shows up as a wrong value
        // instead of passing as 0.
        gdi->assign(320, 0xEE);
        dev->assign(sizeof(DEVINFO), 0xEE);
        HSURF patterns[HS_DDI_MAX];
        // The fill makes the null check after the call meaningful: the driver itself must have
        // cleared all HS_DDI_MAX entries.
        std::memset(patterns, 0xAB, sizeof patterns);
        // Local copies, because the hook takes the port and printer names as writable strings.
        std::u16string port = o.port, name = o.printer;
        DHPDEV p = pdev(reinterpret_cast<DEVMODEW*>(dm.data()), port.data(), HS_DDI_MAX, patterns, 320,
                        reinterpret_cast<ULONG*>(gdi->data()), sizeof(DEVINFO), reinterpret_cast<DEVINFO*>(dev->data()),
                        nullptr, name.data(), h);
        ASSERT_NE(p, nullptr);
        for (HSURF s : patterns) EXPECT_EQ(s, nullptr);
        // The PDEV goes before the printer handle it was enabled with is closed.
        disable(p);
        ClosePrinter(h);
    }
    // Checks the fields with python struct; `expect` is python source of a dict of field values.
    void ExpectFields(const std::vector<BYTE>& gdi, const std::vector<BYTE>& dev, const std::string& expect) {
        jobtest::WriteFileBytes(Scratch() / "gdi.bin", gdi);
        jobtest::WriteFileBytes(Scratch() / "dev.bin", dev);
        // The offsets in the script follow from the field sizes. The first 27 values take 108
        // bytes, the 30 of ciDevice end at 228, and the 13 after them at 280. In DEVINFO each font
        // record takes 20 + 8 + 64 = 92 bytes, so the three start at 4, 96 and 188 and end at 280.
        // Only the fields named in `expect` are compared, and an unknown name fails the script.
        const std::string script = R"(import struct, sys
g = open(sys.argv[1], 'rb').read(); d = open(sys.argv[2], 'rb').read()
assert len(g) == 320, len(g)
names = ('ulVersion ulTechnology ulHorzSize ulVertSize ulHorzRes ulVertRes cBitsPixel cPlanes ulNumColors '
         'flRaster ulLogPixelsX ulLogPixelsY flTextCaps ulDACRed ulDACGreen ulDACBlue ulAspectX ulAspectY '
         'ulAspectXY xStyleStep yStyleStep denStyleStep physX physY physW physH ulNumPalReg').split()
v = dict(zip(names, struct.unpack_from('<19I3i4iI', g, 0)))
ci = struct.unpack_from('<30i', g, 108)
v['ciDevice'] = ci
ht = struct.unpack_from('<13I', g, 228)
for k, n in enumerate('ulDevicePelsDPI ulPrimaryOrder ulHTPatternSize ulHTOutputFormat flHTFlags ulVRefresh '
                      'ulBltAlignment ulPanningHorzRes ulPanningVertRes'.split()):
    v[n] = ht[k]
def lf(at):
    f = struct.unpack_from('<5i8B32H', d, at)
    face = ''.join(chr(c) for c in f[13:] if c)
    return dict(height=f[0], weight=f[4], charset=f[8], pitch=f[12], face=face)
v['caps'] = struct.unpack_from('<I', d, 0)[0]
v['default'], v['var'], v['fix'] = lf(4), lf(96), lf(188)
v['cFonts'], v['iDitherFormat'] = struct.unpack_from('<2I', d, 280)
v['hpal'] = struct.unpack_from('<Q', d, 296)[0]
want = )" + expect + R"(
bad = [(k, v[k], w) for k, w in want.items() if v[k] != w]
assert not bad, bad
)";
        int rc;
        // Python adds the script's error output to the result, so a failed assert prints its list
        // of field, found and wanted values.
        std::string out = Python(Scratch(), script, (Scratch() / "gdi.bin").string() + " " + (Scratch() / "dev.bin").string(), &rc);
        EXPECT_EQ(rc, 0) << out;
    }
    HMODULE module_ = nullptr;
    PFN_DrvEnableDriver enable_ = nullptr;
};

TEST_F(EntryTest, ExportsOnlyTheDriverEntries) {
    // The whole list is compared, so an additional export fails the test just as a missing one
    // does.
    EXPECT_EQ(plenaro_test::ExportedNames("Lumsey.dll"),
              (std::vector<std::string>{"DllMain", "DrvDisableDriver", "DrvEnableDriver", "DrvQueryDriverInfo"}));
}

TEST_F(EntryTest, EnableDriverGivesTheHooksInTableOrder) {
    DRVENABLEDATA d{};
    // Version and size are each refused one below their limit: 0x1FFFF against 0x20000, and 15
    // bytes against 16.
    EXPECT_FALSE(enable_(0x1FFFF, 16, &d));
    EXPECT_FALSE(enable_(0x20000, 15, &d));
    ASSERT_TRUE(enable_(0x20000, 16, &d));
    EXPECT_EQ(d.iDriverVersion, 0x20000u);
    const ULONG order[] = {0, 1, 2, 3, 4, 35, 34, 33, 32, 19, 14, 23, 7, 18, 20, 13, 12, 15, 16, 17, 24, 25, 57, 58, 22};
    // A fatal check, because the loop below reads 25 entries and must not run past a shorter
    // table.
    ASSERT_EQ(d.c, 25u);
    for (ULONG i = 0; i < 25; ++i) {
        EXPECT_EQ(d.pdrvfn[i].iFunc, order[i]) << i;
        EXPECT_NE(d.pdrvfn[i].pfn, nullptr) << i;
    }
    auto draw = Hook<PFN_DrvDrawEscape>(d, INDEX_DrvDrawEscape);
    auto palette = Hook<PFN_DrvSetPalette>(d, INDEX_DrvSetPalette);
    // These two hooks answer without a surface or PDEV, so they can be called with nulls: the
    // escape returns -1 and the palette call returns FALSE.
    EXPECT_EQ(draw(nullptr, 0, nullptr, nullptr, 0, nullptr), static_cast<ULONG>(-1));
    EXPECT_FALSE(palette(nullptr, nullptr, 0, 0, 0));
}

TEST_F(EntryTest, QueryDriverInfoAnswersUserMode) {
    using Query = BOOL(APIENTRY*)(DWORD, PVOID, DWORD, PDWORD);
    auto query = plenaro_test::Proc<Query>(module_, "DrvQueryDriverInfo");
    ASSERT_NE(query, nullptr);
    // Starts as 7 so that the 1 expected below can only have come from the call.
    DWORD value = 7, needed = 0;
    EXPECT_TRUE(query(DRVQUERY_USERMODE, &value, 4, &needed));
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(needed, 4u);
    // Clears the error left by earlier calls, so the code checked below belongs to the query with
    // 3 bytes, one too few for a DWORD.
    SetLastError(0);
    EXPECT_FALSE(query(DRVQUERY_USERMODE, &value, 3, &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_FALSE(query(2, &value, 4, &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(EntryTest, EscapesStayWithinTheirSizes) {
    std::vector<uint8_t> dm;
    std::string error;
    printhost::Options o;
    ASSERT_TRUE(printhost::BuildDevMode(o, &dm, &error)) << error;
    HDC dc = CreateDCW(nullptr, o.printer.c_str(), nullptr, reinterpret_cast<DEVMODEW*>(dm.data()));
    ASSERT_NE(dc, nullptr);
    // The escape asked about is passed as a 2-byte number. GETTECHNOLOGY is reported as 0, yet the
    // call further down still fills its buffer.
    struct Support {
        WORD escape;
        int want;
    } support[] = {{QUERYESCSUPPORT, 1}, {SETCOPYCOUNT, 1}, {GETTECHNOLOGY, 0}, {25, 0}};
    for (auto s : support)
        EXPECT_EQ(ExtEscape(dc, QUERYESCSUPPORT, 2, reinterpret_cast<LPCSTR>(&s.escape), 0, nullptr), s.want) << s.escape;
    // Counts are held between 1 and 999. The last case shows that the input is read as unsigned:
    // 0xFFFFFFFF ends at 999, whereas as a signed -1 it would fall to the lower bound.
    struct Copies {
        DWORD in, kept;
    } copies[] = {{0, 1}, {5, 5}, {999, 999}, {5000, 999}, {0xFFFFFFFF, 999}};
    for (auto c : copies) {
        DWORD out = 0;
        // The return value is 0 even on success; the count that was kept arrives in the output
        // buffer.
        EXPECT_EQ(ExtEscape(dc, SETCOPYCOUNT, 4, reinterpret_cast<LPCSTR>(&c.in), 4, reinterpret_cast<LPSTR>(&out)), 0);
        EXPECT_EQ(out, c.kept) << c.in;
    }
    EXPECT_EQ(ExtEscape(dc, SETCOPYCOUNT, 0, nullptr, 0, nullptr), -1);
    // One byte longer than the answer. "Raster" and two zeros fill 8 bytes, and the ninth must
    // still be 'x' afterwards. With room for only 7 nothing at all is written.
    char tech[9];
    std::memset(tech, 'x', sizeof tech);
    EXPECT_EQ(ExtEscape(dc, GETTECHNOLOGY, 0, nullptr, 7, tech), 0);
    EXPECT_EQ(std::string(tech, 9), "xxxxxxxxx");
    EXPECT_EQ(ExtEscape(dc, GETTECHNOLOGY, 0, nullptr, 8, tech), 1);
    EXPECT_EQ(std::memcmp(tech, "Raster\0\0x", 9), 0);
    EXPECT_EQ(ExtEscape(dc, 4242, 0, nullptr, 0, nullptr), 0);
    DeleteDC(dc);
}

// Text of a python tuple with 30 numbers, compared as a whole with ciDevice, so its length and
// order matter.
const char kColors[] = "(6380, 3350, 0, 2345, 6075, 0, 1410, 932, 0, 2000, 2450, 0, 5210, 2100, 0, 4750, 5100, 0, "
                       "3127, 3290, 0, 12500, 12500, 12500, 585, 120, 0, 0, 0, 10000)";

// The numbers hang together: 4960 - 2 * 108 = 4744 across and 7015 - 2 * 108 = 6799 down. At 600
// dpi that is 200.8 by 287.8 mm, listed as 200 and 287, and the diagonal of 600 by 600 is 848.5,
// listed as 848.
TEST_F(EntryTest, A4At600DpiOneUp) {
    std::vector<BYTE> gdi, dev;
    Caps({}, &gdi, &dev);
    ExpectFields(gdi, dev,
                 std::string("dict(ulVersion=0x400, ulTechnology=2, ulHorzRes=4744, ulVertRes=6799, ulHorzSize=200, "
                             "ulVertSize=287, cBitsPixel=24, cPlanes=1, ulNumColors=256, flRaster=0, ulLogPixelsX=600, "
                             "ulLogPixelsY=600, physX=108, physY=108, physW=4960, physH=7015, ulAspectX=600, "
                             "ulAspectY=600, ulAspectXY=848, xStyleStep=1, yStyleStep=1, denStyleStep=24, "
                             "ulNumPalReg=0, ulHTPatternSize=5, ulHTOutputFormat=0, flHTFlags=2, ciDevice=") +
                     kColors +
                     ", caps=0x811C, default=dict(height=-83, weight=400, charset=128, pitch=0x31, face=''), "
                     "var=dict(height=-83, weight=400, charset=128, pitch=0x31, face=''), cFonts=0, iDitherFormat=5)");
}

TEST_F(EntryTest, GraphicEnhancedModeAndTwoUp) {
    std::vector<BYTE> gdi, dev;
    printhost::Options o;
    o.fields = {{"GraphicEnhancedMode", 1}};
    Caps(o, &gdi, &dev);
    ExpectFields(gdi, dev,
                 "dict(cBitsPixel=1, cPlanes=1, ulNumColors=8, ulNumPalReg=256, ulHTPatternSize=15, flHTFlags=0x28A, "
                 "denStyleStep=24, ulDevicePelsDPI=600, ulPanningHorzRes=200, ulPanningVertRes=287, caps=0x11C, "
                 "var=dict(height=-83, weight=400, charset=128, pitch=0x21, face='CG Times (WN)'), "
                 "fix=dict(height=-83, weight=400, charset=128, pitch=0x31, face='CG Times (WN)'))");
    // 2-up: each page half of the turned sheet, scaled by F = min(Ch / Ph, Cw / Pw) = 693 per mille.
    o.fields = {{"Nup", 1}};
    Caps(o, &gdi, &dev);
    // Every product is cut to a whole number before it is used further: 4744 gives 3287, 6799
    // gives 4711, and 600 dpi gives 415. The margin is 74, so physW is 3287 + 2 * 74 = 3435.
    ExpectFields(gdi, dev,
                 "dict(ulHorzRes=4744 * 693 // 1000, ulVertRes=6799 * 693 // 1000, ulLogPixelsX=693 * 600 // 1000, "
                 "ulLogPixelsY=693 * 600 // 1000, physX=6 * 693 * 18 // 1000, physW=4744 * 693 // 1000 + 2 * (6 * 693 * 18 // 1000))");
}

TEST_F(EntryTest, FilePortPrintsOneUpAtFullSize) {
    std::vector<BYTE> gdi, dev;
    printhost::Options o;
    o.port = u"FILE:";
    // Asks for several pages on a sheet, but with the FILE: port the results equal the one-up
    // values: 4744 wide, 600 dpi, margin 108.
    o.fields = {{"Nup", 3}};
    Caps(o, &gdi, &dev);
    ExpectFields(gdi, dev, "dict(ulHorzRes=4744, ulVertRes=6799, ulLogPixelsX=600, physX=108)");
}

TEST_F(EntryTest, UnknownResolutionPrintsAt600) {
    std::vector<BYTE> gdi, dev;
    printhost::Options o;
    // Both directions ask for 400, and both the width and the dpi come back as for 600.
    o.fields = {{"dmPrintQuality", 400, true}, {"dmYResolution", 400, true}};
    Caps(o, &gdi, &dev);
    ExpectFields(gdi, dev, "dict(ulHorzRes=4744, ulLogPixelsX=600, ulAspectX=600)");
    o.fields = {{"dmPrintQuality", 300}};
    Caps(o, &gdi, &dev);
    // At 300 dpi the margin halves to 54 a side, so 108 is taken off each dimension, leaving 2372
    // by 3399. The style step halves as well, from 24 to 12.
    ExpectFields(gdi, dev, "dict(ulHorzRes=2480 - 108, ulVertRes=3507 - 108, ulLogPixelsX=300, physX=54, denStyleStep=12)");
}

}  // namespace
