// DC_PAPERNAMES with 50 per-user custom papers and the document properties without a sheet, each
// beside its anchor in the same run: the spooler reads the query needs (GetPrinterW level 2 and
// GetPrinterDataW "PrinterData", each with its size query). The ratios are printed at the end.
#include <windows.h>
#include <winddiui.h>
#include <winspool.h>

#include <benchmark/benchmark.h>

#include "ratio.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "plat/test_ext.h"
#include "plat/testing.h"

namespace {

const char16_t* const kPrinter = u"Bench Printer";
// Setup fills these four; the benchmarks only read them, and main closes the printer and then
// unloads the module.
HMODULE g_jorrel = nullptr;
PFN_DrvDeviceCapabilities g_caps = nullptr;
PFN_DrvDocumentPropertySheets g_doc = nullptr;
HANDLE g_printer = nullptr;

// Gives null when the export is missing, which Setup checks. The step through void (*)() avoids
// the compiler's warning about casting between unlike function types.
template <class T>
T Bind(const char* name) {
    return reinterpret_cast<T>(reinterpret_cast<void (*)()>(GetProcAddress(g_jorrel, name)));
}

// Builds the machine in dependency order: module files and win.ini first, then the printer, the
// loaded driver, its initialize event and the custom papers. False means that a step failed or the
// papers were not picked up.
bool Setup(const std::filesystem::path& root) {
    auto drivers = root / "C/Windows/System32/spool/drivers/x64/3";
    std::filesystem::create_directories(drivers);
    for (const char* m : {"Jorrel.dll", "Rendolf.dll"})
        std::filesystem::copy_file(std::filesystem::path(PLENARO_BIN_DIR) / m, drivers / m);
    std::ofstream(root / "C/Windows/win.ini") << "[intl]\r\niMeasure=0\r\n";
    const std::u16string dir = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\";
    if (!PlatTestAddPrinter(kPrinter, u"Bench Driver", (dir + u"Jorrel.dll").c_str(), u"IP_127.0.0.1")) return false;
    g_jorrel = LoadLibraryW((dir + u"Jorrel.dll").c_str());
    if (!g_jorrel) return false;
    g_caps = Bind<PFN_DrvDeviceCapabilities>("DrvDeviceCapabilities");
    g_doc = Bind<PFN_DrvDocumentPropertySheets>("DrvDocumentPropertySheets");
    auto event = Bind<PFN_DrvPrinterEvent>("DrvPrinterEvent");
    // The initialize event runs before the printer is opened and "Settings" is read, so whatever
    // the driver stores during it is already there.
    if (!g_caps || !g_doc || !event || !event(const_cast<LPWSTR>(kPrinter), PRINTER_EVENT_INITIALIZE, 0, 0)) return false;
    PRINTER_DEFAULTSW def{nullptr, nullptr, PRINTER_ACCESS_USE};
    if (!OpenPrinterW(const_cast<LPWSTR>(kPrinter), &g_printer, &def)) return false;
    WCHAR name[32] = {};
    DWORD type = 0, needed = 0;
    // The value names the per-user settings file. The size passed is 60 of the buffer's 64 bytes,
    // so the last two units stay zero and the copy loop below ends even if the value comes back
    // unterminated.
    GetPrinterDataW(g_printer, const_cast<LPWSTR>(u"Settings"), &type, reinterpret_cast<LPBYTE>(name), 60, &needed);
    std::string file;
    for (WCHAR* p = name; *p; ++p) file += static_cast<char>(*p);
    auto folder = root / "C/Users/User/AppData/Local/Qov/Bench Driver";
    std::filesystem::create_directories(folder);
    std::ofstream out(folder / file, std::ios::binary);
    out << "[CustomPapers]\r\nNumCustomPapers=50\r\n";
    // Sizes and IDs differ for each paper and the metric flag alternates: i = 49 gives width 1490,
    // height 2480, metric 1 and ID 306. The IDs start at 257, just above DMPAPER_USER (256).
    for (int i = 0; i < 50; ++i)
        out << "CustomPaperName" << i << "=Paper " << i << "\r\nCustomPaperWidth" << i << "=" << 1000 + 10 * i
            << "\r\nCustomPaperHeight" << i << "=" << 1500 + 20 * i << "\r\nCustomMetric" << i << "=" << (i % 2)
            << "\r\nCustomPaperID" << i << "=" << 257 + i << "\r\n";
    // Closed here so that the whole file is on disk before the driver is asked for its papers.
    out.close();
    // With no output buffer the call returns just the count. The 50 custom papers and 11 others
    // make 61, so this also proves that the driver found the file written above.
    DWORD rows = g_caps(g_printer, const_cast<LPWSTR>(kPrinter), DC_PAPERNAMES, nullptr, nullptr);
    return rows == 61;
}

// What the spooler itself does for such a query.
void Anchor() {
    DWORD needed = 0;
    // The first call has no buffer and is there to fill in needed; the second reads into a buffer
    // of that size. The same pair follows for "PrinterData".
    GetPrinterW(g_printer, 2, nullptr, 0, &needed);
    std::vector<BYTE> info(needed);
    GetPrinterW(g_printer, 2, info.data(), needed, &needed);
    DWORD type = 0;
    GetPrinterDataW(g_printer, const_cast<LPWSTR>(u"PrinterData"), &type, nullptr, 0, &needed);
    std::vector<BYTE> data(needed);
    GetPrinterDataW(g_printer, const_cast<LPWSTR>(u"PrinterData"), &type, data.data(), needed, &needed);
    benchmark::DoNotOptimize(data.data());
}

void BM_PaperNames(benchmark::State& state) {
    // DC_PAPERNAMES fills a fixed 64 units per name, so 61 papers take 3,904 of these 4,096.
    std::vector<WCHAR> names(64 * 64);
    for (auto _ : state) {
        DWORD n = g_caps(g_printer, const_cast<LPWSTR>(kPrinter), DC_PAPERNAMES, names.data(), nullptr);
        if (n != 61) state.SkipWithError("wrong paper count");
        benchmark::DoNotOptimize(names.data());
    }
}

void BM_DocumentPropertiesNoUI(benchmark::State& state) {
    std::vector<BYTE> out(5096);
    for (auto _ : state) {
        // Built anew for each call, since the header also has a field for the driver to write. A
        // null first argument to g_doc means no sheet is shown, the null input DEVMODE leaves the
        // driver to its own defaults, and DM_OUT_BUFFER has the result written to out, which must
        // hold the driver's private part too.
        DOCUMENTPROPERTYHEADER h{sizeof h, 0, g_printer, const_cast<LPWSTR>(kPrinter), nullptr,
                                 reinterpret_cast<PDEVMODEW>(out.data()), 0, DM_OUT_BUFFER};
        if (g_doc(nullptr, reinterpret_cast<LPARAM>(&h)) != 1) state.SkipWithError("document properties failed");
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_SpoolerReads(benchmark::State& state) {
    for (auto _ : state) Anchor();
}

BENCHMARK(BM_PaperNames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocumentPropertiesNoUI)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpoolerReads)->Unit(benchmark::kMillisecond);

// Times in milliseconds, the benchmarks' unit.
void PrintRatios(const plenaro_bench::RatioReporter& r) {
    // A command-line filter can leave out any benchmark: without the anchor nothing is printed,
    // and without one of the others just its line is missing.
    auto anchor = r.seconds.find("BM_SpoolerReads");
    if (anchor == r.seconds.end()) return;
    for (const char* name : {"BM_PaperNames", "BM_DocumentPropertiesNoUI"}) {
        auto ours = r.seconds.find(name);
        if (ours == r.seconds.end()) continue;
        // The aim is only printed; a higher ratio does not change the exit code.
        std::printf("%s %.3f ms, spooler reads %.3f ms, ratio %.2f (aim: below 5)\n", name, ours->second,
                    anchor->second, ours->second / anchor->second);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The random suffix keeps runs at the same time out of each other's directories.
    auto root = std::filesystem::temp_directory_path() / ("plenaro-bench-settings-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(root);
    PlatTestReset(root.c_str());
    if (!Setup(root)) {
        std::fprintf(stderr, "bench_settings: set-up failed\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    plenaro_bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatios(reporter);
    benchmark::Shutdown();
    // The handle and the module are released before the directory that holds the module's file is
    // removed.
    ClosePrinter(g_printer);
    FreeLibrary(g_jorrel);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return 0;
}
