// Reading a registry hive file: a small hive and one 16 times its size, of the same kinds of
// keys (512-level chains, text, numbers and binary values continued over many lines), parsed
// in the same iteration. The "ratio" counter is the large hive's cost per byte over the small
// one's: near 1 when reading is linear in the size of the file. Times are the process's CPU
// time, so a busy machine does not skew the ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <plat/testing.h>
#include <windows.h>

namespace {

namespace fs = std::filesystem;

// chains of 511 levels below HKLM\Bench\c<n>, each level with three values
std::string HiveText(int chains) {
    std::string t = "Windows Registry Editor Version 5.00\n\n";
    for (int c = 0; c < chains; ++c) {
        t += "[HKEY_LOCAL_MACHINE\\Bench\\c" + std::to_string(c) + "]\n\n";
        for (int level = 2; level < 512; ++level) {
            t += "[\\" + std::to_string(level) + "\\level " + std::to_string(level) + "]\n";
            t += "\"Name\"=\"text of level " + std::to_string(level) + "\"\n";
            t += "\"Count\"=dword:" + std::to_string(10000000 + level) + "\n";
            t += "\"Bin\"=hex:00,01,02,03,04,05,06,07";
            for (int line = 0; line < 16; ++line) t += ",\\\n  08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,17";
            t += "\n\n";
        }
    }
    return t;
}

class Machine {
public:
    Machine() {
        root_ = fs::temp_directory_path() / ("bench_hive_" + std::to_string(GetCurrentProcessId()));
        fs::create_directories(root_);
        PlatTestReset(root_.c_str());
    }
    ~Machine() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    fs::path Hive() const { return root_ / "registry" / "HKEY_LOCAL_MACHINE.reg"; }

private:
    fs::path root_;
};

// Puts this text in the hive file with a time of its own, so that the next call reads it again.
void WriteHive(const fs::path& file, const std::string& text) {
    static int stamp = 0;
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << text;
    }
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(1) + std::chrono::seconds(++stamp));
}

// Seconds to read the hive from this text. The tree read before is dropped first, untimed.
double ParseSeconds(const fs::path& file, const std::string& text, benchmark::State& state) {
    WriteHive(file, "");
    HKEY none = nullptr;
    RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Bench", 0, KEY_READ, &none);
    WriteHive(file, text);
    std::clock_t t0 = std::clock();
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Bench\\c0", 0, KEY_READ, &k) != ERROR_SUCCESS) state.SkipWithError("no key");
    std::clock_t t1 = std::clock();
    if (k) RegCloseKey(k);
    return double(t1 - t0) / CLOCKS_PER_SEC;
}

void BM_ParseHive(benchmark::State& state) {
    Machine machine;
    const std::string small = HiveText(1), large = HiveText(16);
    double smallTotal = 0, largeTotal = 0;
    for (auto _ : state) {
        smallTotal += ParseSeconds(machine.Hive(), small, state);
        double l = ParseSeconds(machine.Hive(), large, state);
        largeTotal += l;
        state.SetIterationTime(l);
    }
    double n = double(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(large.size()));
    state.counters["small_bytes"] = benchmark::Counter(double(small.size()));
    state.counters["large_bytes"] = benchmark::Counter(double(large.size()));
    state.counters["small_ms"] = benchmark::Counter(1e3 * smallTotal / n);
    state.counters["ratio"] =
        benchmark::Counter(smallTotal > 0 ? (largeTotal / double(large.size())) / (smallTotal / double(small.size())) : 0);
}
BENCHMARK(BM_ParseHive)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
