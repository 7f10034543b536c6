#pragma once
// A console reporter that also keeps each benchmark's real time, so that a benchmark can print
// its ratio to the anchor that ran beside it.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace plenaro_bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds;  // by benchmark name, adjusted real time
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0) seconds[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    // Time of one benchmark over another's, or a negative value when either did not run.
    double Ratio(const std::string& a, const std::string& b) const {
        auto x = seconds.find(a), y = seconds.find(b);
        return x == seconds.end() || y == seconds.end() || y->second <= 0 ? -1 : x->second / y->second;
    }
};

// The anchor of the raster benchmarks: memcpy of the same bytes.
template <class Bytes>
void CopyAnchor(benchmark::State& state, const Bytes& from, Bytes& to) {
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * from.size());
}

}  // namespace plenaro_bench
