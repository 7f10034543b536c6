// The module's parts linked in: the spool callback's pieces and stops, the page-order table,
// and the dither data the module accepts.
#include <gtest/gtest.h>

#include <winspool.h>

#include <cstring>

#include "kmjob.h"
#include "pdev.h"
#include "plat/test_ext.h"
#include "plat/test_print.h"

namespace {

// Keeps one printer open with a RAW document started on it, so that the tests can hand bytes
// straight to WriteSpoolData and compare them with what reached the job's data file.
class PartsTest : public kmjob::KmTest {
protected:
    // The base set-up runs first. A failed ASSERT leaves at that point and googletest skips the
    // test body but still calls TearDown, which is why printer_ starts as null and is checked
    // there.
    void SetUp() override {
        KmTest::SetUp();
        UseSettingsModule(&kGraphicsModule, GetModuleHandleW(nullptr));
        ASSERT_TRUE(PlatTestAddPrinter(u"Parts", u"Qov Plenaro R2760", u"Lumsey.dll", u"IP_127.0.0.1"));
        PRINTER_DEFAULTSW def{nullptr, nullptr, PRINTER_ALL_ACCESS};
        ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Parts"), &printer_, &def));
        DOC_INFO_1W di{const_cast<LPWSTR>(u"doc"), nullptr, const_cast<LPWSTR>(u"RAW")};
        job_ = StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&di));
        ASSERT_NE(job_, 0u);
    }
    // A test may return with a write fault still set, so it goes back to normal before
    // EndDocPrinter and the base tear-down.
    void TearDown() override {
        PlatTestSetWritePrinterFault(PLAT_WRITE_NORMAL, 0, 0);
        if (printer_) {
            EndDocPrinter(printer_);
            ClosePrinter(printer_);
        }
        KmTest::TearDown();
    }
    std::vector<uint8_t> Spooled() {
        char path[1024];
        EXPECT_TRUE(PlatTestJobDataPath(job_, path, sizeof path));
        return jobtest::ReadFileBytes(path);
    }
    HANDLE printer_ = nullptr;
    DWORD job_ = 0;
};

TEST_F(PartsTest, SpoolDataGoesInPiecesOfAtMost512KiB) {
    // 1060921 bytes make pieces of 524288, 524288 and 12345, hence three calls with 0x80000 as the
    // largest.
    std::vector<uint8_t> data(0x80000 * 2 + 12345);
    // The cycle of i * 7 repeats after 256 bytes; the shifted term moves it on by one every 2048,
    // so neighbouring blocks differ.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + (i >> 11));
    WriteSpoolData(printer_, data.data(), static_cast<DWORD>(data.size()));
    DWORD calls = 0, largest = 0;
    PlatTestWritePrinterStats(&calls, &largest);
    EXPECT_EQ(calls, 3u);
    EXPECT_EQ(largest, 0x80000u);
    EXPECT_EQ(Spooled(), data);
    EXPECT_FALSE(SpoolFailed());
}

TEST_F(PartsTest, ShortWritesAreRepeatedAndAFailedWriteStopsTheOutput) {
    std::vector<uint8_t> data(100000, 0x42);
    PlatTestSetWritePrinterFault(PLAT_WRITE_SHORT, 0, 4096);
    WriteSpoolData(printer_, data.data(), static_cast<DWORD>(data.size()));
    EXPECT_EQ(Spooled().size(), data.size());
    EXPECT_FALSE(SpoolFailed());
    // Nothing in the loop clears the failure between the two modes, so the second pass may make no
    // call at all; the difference may therefore be 0 as well as 1.
    for (DWORD mode : {static_cast<DWORD>(PLAT_WRITE_ZERO), static_cast<DWORD>(PLAT_WRITE_FAIL)}) {
        PlatTestSetWritePrinterFault(mode, 0, 0);
        DWORD before = 0, largest = 0, after = 0;
        PlatTestWritePrinterStats(&before, &largest);
        WriteSpoolData(printer_, data.data(), static_cast<DWORD>(data.size()));
        // This second write has to return without calling WritePrinter, or the difference below
        // would exceed 1.
        WriteSpoolData(printer_, data.data(), static_cast<DWORD>(data.size()));
        PlatTestWritePrinterStats(&after, &largest);
        EXPECT_TRUE(SpoolFailed());
        EXPECT_LE(after - before, 1u) << "the output ends at the first failed write";
    }
}

TEST(PageOrder, CellsOfTheOrderTable) {
    // 4-up, 2 x 2: each order code's cells for pages 1..4.
    struct Case {
        LONG order;
        // Cells count row by row from the top left. Page 2 in order 4 has u = 1, so its cell is 2
        // * (1 + 1) - 0 - 1 = 3, the lower right one.
        LONG cells[4];
    } cases[] = {{1, {0, 1, 2, 3}}, {2, {0, 2, 1, 3}}, {3, {1, 0, 3, 2}}, {4, {1, 3, 0, 2}}, {7, {3, 2, 1, 0}}};
    for (const auto& c : cases)
        for (LONG p = 1; p <= 4; ++p) EXPECT_EQ(CellIndex(p, 4, c.order, 2, 2), c.cells[p - 1]) << c.order << " " << p;
    // 8-up, 4 x 2, top to bottom then right: pages 1, 2 in column 0, 3, 4 in column 1.
    const LONG eight[8] = {0, 4, 1, 5, 2, 6, 3, 7};
    for (LONG p = 1; p <= 8; ++p) EXPECT_EQ(CellIndex(p, 8, 2, 4, 2), eight[p - 1]) << p;
    // A booklet's reverse order puts pages alternately into the right and the left half.
    EXPECT_EQ(CellIndex(1, 2, 7, 2, 1), 1);
    EXPECT_EQ(CellIndex(2, 2, 7, 2, 1), 0);
    // Page numbers run on through the job and wrap at the cell count: page 9 is (9 - 1) % 2 = 0
    // within its sheet, the same cell as page 1.
    EXPECT_EQ(CellIndex(9, 2, 7, 2, 1), 1);
}

TEST_F(PartsTest, PrinterDitherDataOnlyWhenWhole) {
    // "DitherBase" and "DitherContrast" both present and whole: the PDEV takes them and the
    // contrast becomes the density; a matrix of another cell count keeps the built-in data.
    BYTE base[DITHER_DATA_SIZE];
    std::memcpy(base, DefaultDitherBase(), sizeof base);
    base[2] = 200;  // the tone curve's first threshold
    // The top bit is the sign and 5 the amount; as a two's complement byte 0x85 would be -123.
    BYTE contrast = 0x85;  // -5
    // Each value with its size value, as the stores keep them.
    DWORD baseSize = sizeof base, contrastSize = 1;
    SetPrinterDataW(printer_, const_cast<LPWSTR>(u"DitherBaseSize"), REG_DWORD, reinterpret_cast<LPBYTE>(&baseSize), 4);
    SetPrinterDataW(printer_, const_cast<LPWSTR>(u"DitherBase"), REG_BINARY, base, sizeof base);
    SetPrinterDataW(printer_, const_cast<LPWSTR>(u"DitherContrastSize"), REG_DWORD, reinterpret_cast<LPBYTE>(&contrastSize), 4);
    SetPrinterDataW(printer_, const_cast<LPWSTR>(u"DitherContrast"), REG_BINARY, &contrast, 1);
    GDIINFO gi;
    DEVINFO di;
    WCHAR port[] = u"IP_127.0.0.1", name[] = u"Parts";
    auto pdev = reinterpret_cast<PDEV*>(DrvEnablePDEV(nullptr, port, 0, nullptr, sizeof gi, reinterpret_cast<ULONG*>(&gi),
                                                      sizeof di, &di, nullptr, name, printer_));
    ASSERT_NE(pdev, nullptr);
    EXPECT_EQ(pdev->DitherContrast, -5);
    EXPECT_EQ(pdev->Quality.Density, -5);
    EXPECT_EQ(pdev->DitherData[2], 200);
    DrvDisablePDEV(reinterpret_cast<DHPDEV>(pdev));
    base[0] = base[1] = 0;  // N 0
    SetPrinterDataW(printer_, const_cast<LPWSTR>(u"DitherBase"), REG_BINARY, base, sizeof base);
    // The stored values are read when a PDEV is enabled, so the changed matrix needs a new one.
    pdev = reinterpret_cast<PDEV*>(DrvEnablePDEV(nullptr, port, 0, nullptr, sizeof gi, reinterpret_cast<ULONG*>(&gi),
                                                 sizeof di, &di, nullptr, name, printer_));
    ASSERT_NE(pdev, nullptr);
    // The stored contrast is still 0x85, yet 0 is expected: a refused matrix takes the contrast
    // down with it.
    EXPECT_EQ(pdev->DitherContrast, 0);
    EXPECT_EQ(std::memcmp(pdev->DitherData, DefaultDitherBase(), DITHER_DATA_SIZE), 0);
    DrvDisablePDEV(reinterpret_cast<DHPDEV>(pdev));
}

}  // namespace
