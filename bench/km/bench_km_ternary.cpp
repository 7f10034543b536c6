// The graphics module's ternary engine on a full A4 600 dpi 1-bit page (4992 x 7040) with
// source copy (0xCC), a halftone brush (0xF0, a 50 % gray) and 0xB8 (source through the
// halftone onto the page), beside memcpy of the same bytes in the same run; prints the ratios.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "../common/ratio.h"
#include "ternary.h"

namespace {

constexpr LONG kW = 4992, kH = 7040, kStride = kW / 8;

struct Pages {
    std::vector<BYTE> page, src, a, b;
    HALFTONESTATE ht{};
    Pages() : page(kStride * kH, 0xFF), src(kStride * kH), a(kStride * kH, 0x55), b(kStride * kH) {
        std::mt19937 rng(1);
        for (auto& v : src) v = static_cast<BYTE>(rng());
        BuildHalftone(&ht, nullptr, 0, 0);
    }
};
Pages& P() {
    static Pages p;
    return p;
}

void BM_Ternary(benchmark::State& state) {
    Pages& p = P();
    BYTE code = static_cast<BYTE>(state.range(0));
    ROPDEST d{p.page.data(), kW, kH, kStride};
    ROPSOURCE s{p.src.data(), kW, kH, kStride, 0x000000, 0xFFFFFF, FALSE};
    ROPBRUSH gray{};
    gray.iKind = ROPBRUSH_SOLID;
    gray.Color = 0x808080;
    for (auto _ : state) {
        TernaryBlt(&p.ht, 600, &d, 0, 0, kW, kH, &s, 0, 0, code, &gray);
        benchmark::DoNotOptimize(p.page.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * p.page.size());
}

void BM_Memcpy(benchmark::State& state) {
    Pages& p = P();
    plenaro_bench::CopyAnchor(state, p.a, p.b);
}

BENCHMARK(BM_Ternary)->Arg(0xCC)->Arg(0xF0)->Arg(0xB8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    plenaro_bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (int code : {0xCC, 0xF0, 0xB8}) {
        std::string name = "BM_Ternary/" + std::to_string(code) + "/real_time";
        double r = reporter.Ratio(name, "BM_Memcpy/real_time");
        if (r >= 0)
            std::printf("ternary engine 0x%02X on A4 600 dpi 1-bit: %.2f ms, memcpy of the page %.2f ms, ratio %.2f\n",
                        code, reporter.seconds[name], reporter.seconds["BM_Memcpy/real_time"], r);
    }
    benchmark::Shutdown();
    return 0;
}
