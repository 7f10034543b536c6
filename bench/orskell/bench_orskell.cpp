// ParseInf of a printer INF with 2,000 models and 500 strings beside its anchor in the same
// iteration: one GetPrivateProfileSectionA of every section of the same file. The "ratio"
// counter is our time over the anchor's.
#include <benchmark/benchmark.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "parseinf.h"
#include "plat/testing.h"

namespace {

using Clock = std::chrono::steady_clock;

// The fixture lives in a fresh temporary directory that PlatTestReset takes as its root, so the
// path in inf and the file written under root/C/Bench are the same file. The sections list is kept
// for the anchor.
struct Machine {
    std::filesystem::path root;
    std::string inf = "C:\\Bench\\QovMF.inf";
    std::vector<std::string> sections;

    Machine() {
        std::string templ = (std::filesystem::temp_directory_path() / "plenaro-bench-XXXXXX").string();
        root = mkdtemp(templ.data());
        PlatTestReset(root.c_str());
        std::filesystem::create_directories(root / "C" / "Bench");
        std::ofstream out(root / "C" / "Bench" / "QovMF.inf", std::ios::binary);
        // Writes a header and records its name in one step, so the anchor asks for exactly the
        // sections in the file: 3 + 2 * 40 + 3 = 86.
        auto section = [&](const std::string& name) {
            sections.push_back(name);
            out << "\r\n[" << name << "]\r\n";
        };
        section("Version");
        out << "Signature=\"$Windows NT$\"\r\nClass=Printer\r\nProvider=%QOV%\r\n";
        section("Manufacturer");
        out << "%QOV%=QovModels,NTamd64,NTamd64.6.0\r\n";
        section("QovModels.NTamd64");
        // The first 500 models are named through [Strings], the rest literally.
        for (int i = 0; i < 2000; ++i) {
            // Both forms name model i "Qov MF" 1000 + i: i = 498 is %M498%, which [Strings] turns
            // into Qov MF 1498, while i = 499 is written out as Qov MF 1499. Below, i % 40 spreads
            // the models over the install sections QOV0 to QOV39.
            std::string key = i < 499 ? "%M" + std::to_string(i) + "%" : "\"Qov MF " + std::to_string(1000 + i) + "\"";
            out << key << " = QOV" << i % 40 << ", LPTENUM\\QovMF" << 1000 + i << ", USBPRINT\\QovMF" << 1000 + i
                << "\r\n";
        }
        for (int s = 0; s < 40; ++s) {
            section("QOV" + std::to_string(s));
            out << "CopyFiles=QOV_FILES,@QovHelp.chm\r\nDataSection=QOV" << s
                << "_DATA\r\nLanguageMonitor=%MON%\r\nAddReg=QOV_ADDREG\r\n";
            section("QOV" + std::to_string(s) + "_DATA");
            out << "DriverFile=Lumsey.dll\r\nConfigFile=Jorrel.dll\r\nDataFile=Qov" << s << ".ini\r\nHelpFile=QovHelp.chm\r\n";
        }
        section("DestinationDirs");
        out << "DefaultDestDir=66000\r\nQOV_FILES=66000\r\n";
        section("QOV_FILES");
        out << "Lumsey.dll\r\nJorrel.dll\r\n";
        section("Strings");
        out << "QOV=\"Qov\"\r\n";
        for (int i = 0; i < 499; ++i) out << "M" << i << "=\"Qov MF " << 1000 + i << "\"\r\n";
        out.close();
        // The layer keeps a file it read only once it is older than a tick.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ~Machine() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

void BM_ParseInf(benchmark::State& state) {
    Machine m;
    // GetPrivateProfileSectionA cuts off what does not fit. The longest section, 2,000 model lines
    // of under 100 characters each, stays far below 1 MiB.
    std::vector<char> buf(1u << 20);
    double oursTotal = 0, anchorTotal = 0;
    for (auto _ : state) {
        // A new parser for each iteration, built before the clock starts, so no result of the last
        // parse carries over.
        CParseInf parser;
        auto t0 = Clock::now();
        BOOL ok = parser.ParseInf(m.inf.c_str(), 0xA30, "Qov MF 2998");
        auto t1 = Clock::now();
        DWORD total = 0;
        for (const std::string& section : m.sections)
            total += GetPrivateProfileSectionA(section.c_str(), buf.data(), DWORD(buf.size()), m.inf.c_str());
        benchmark::DoNotOptimize(total);
        auto t2 = Clock::now();
        // Qov MF 2998 is model i = 1998, almost the last in the list, and 1998 % 40 = 38 gives
        // QOV38. The check runs after t2, so neither time includes it.
        if (!ok || parser.m_strInstallSection != "QOV38" || total == 0) state.SkipWithError("INF not read");
        double o = std::chrono::duration<double>(t1 - t0).count();
        oursTotal += o;
        anchorTotal += std::chrono::duration<double>(t2 - t1).count();
        // Only the parser's time is reported as the iteration time; the anchor's goes into its own
        // total.
        state.SetIterationTime(o);
    }
    state.counters["sections"] = benchmark::Counter(double(m.sections.size()));
    state.counters["anchor_ms"] = benchmark::Counter(1e3 * anchorTotal / double(state.iterations()));
    state.counters["ratio"] = benchmark::Counter(anchorTotal > 0 ? oursTotal / anchorTotal : 0);
}
BENCHMARK(BM_ParseInf)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
