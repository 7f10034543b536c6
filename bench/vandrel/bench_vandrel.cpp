// Reading and checking every profile of a vandrel.ini of 500 profiles (the profile manager's
// create) beside its anchor in the same iteration: one GetPrivateProfileSectionW of every section
// of the same file. The "ratio" counter is our time over the anchor's.
#include <benchmark/benchmark.h>

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "plat/testing.h"
#include "port_config.h"

namespace {

using Clock = std::chrono::steady_clock;

// Holds a DEFAULT section and 499 named ones. The stream is local to the constructor, so the file
// is flushed and closed before the benchmark reads it.
struct Machine {
    std::filesystem::path root;
    CStringW ini = u"C:\\Bench\\vandrel.ini";
    std::vector<CStringW> sections;

    Machine() {
        std::string templ = (std::filesystem::temp_directory_path() / "plenaro-bench-XXXXXX").string();
        root = mkdtemp(templ.data());
        PlatTestReset(root.c_str());
        std::filesystem::create_directories(root / "C" / "Bench");
        std::ofstream out(root / "C" / "Bench" / "vandrel.ini", std::ios::binary);
        out << "[DEFAULT]\r\nPROTOCOL=RAW\r\nSNMP=No\r\nPORTNUMBER=9100\r\nCOMMUNITYNAME=public\r\n";
        for (int i = 0; i < 499; ++i) {
            std::string name = "Qov Plenaro R" + std::to_string(2000 + i);
            // The names are plain ASCII, so widening them character by character is enough.
            sections.push_back(CStringW(std::u16string(name.begin(), name.end())));
            out << "[" << name << "]\r\n";
            // Every third profile is LPR with a full set of keys, 167 of the 499. The others are
            // short RAW ones on port 9101 or 9102, as i % 3 is 1 or 2 there.
            if (i % 3 == 0)
                out << "NAME=LPR_%HOST%_" << i << "\r\nPROTOCOL=LPR\r\nLPRQUEUE=lp" << i
                    << "\r\nDOUBLESPOOL=No\r\nPORTNUMBER=515\r\nSNMP=Yes\r\nSNMPDEVINDEX=1\r\n";
            else
                out << "PROTOCOL=RAW\r\nPORTNUMBER=" << 9100 + i % 3 << "\r\nSNMP=No\r\n";
        }
        // Put in front to match the file, where DEFAULT comes first; this brings the list to 500.
        sections.insert(sections.begin(), u"DEFAULT");
    }
    ~Machine() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

void BM_CreateProfiles(benchmark::State& state) {
    Machine m;
    // One factory serves the whole run and is built untimed, so the measured part is create()
    // alone.
    Vandrel::PortConfig::manager_factory_with_ini_file factory(m.ini);
    std::vector<WCHAR> buf(32768);
    double oursTotal = 0, anchorTotal = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        auto profiles = factory.create();
        benchmark::DoNotOptimize(profiles);
        auto t1 = Clock::now();
        DWORD total = 0;
        for (const CStringW& section : m.sections)
            total += GetPrivateProfileSectionW(section, buf.data(), static_cast<DWORD>(buf.size()), m.ini);
        benchmark::DoNotOptimize(total);
        auto t2 = Clock::now();
        // R2498 is the last section in the file (i = 498), so finding it shows that reading got to
        // the end. The lower-case spelling also needs the lookup to ignore case. Both checks come
        // after t2 and are not timed.
        if (!profiles->has_printer(u"qov plenaro r2498") || total == 0) state.SkipWithError("profiles not read");
        double o = std::chrono::duration<double>(t1 - t0).count();
        oursTotal += o;
        anchorTotal += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(o);
    }
    state.counters["profiles"] = benchmark::Counter(double(m.sections.size()));
    state.counters["anchor_ms"] = benchmark::Counter(1e3 * anchorTotal / double(state.iterations()));
    // Both totals cover the same iterations, so their quotient is also the ratio of the mean
    // times.
    state.counters["ratio"] = benchmark::Counter(anchorTotal > 0 ? oursTotal / anchorTotal : 0);
}
BENCHMARK(BM_CreateProfiles)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
