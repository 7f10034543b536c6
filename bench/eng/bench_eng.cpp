// EngBitBlt on a full A4 600 dpi 1-bit page (4992 x 7040) with source copy (0xCC), a halftone
// pattern brush (0xF0) and 0xB8 (source through the pattern onto the page), beside memcpy of the
// same bytes in the same run; prints the time ratios.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "../common/ratio.h"
#include "eng/engine.h"

namespace {

// 4992 is a multiple of 32, so a row takes 624 bytes without padding and the page 4,392,960.
constexpr LONG kW = 4992, kH = 7040;

struct Pages {
    HSURF dst, src;
    SURFOBJ *d, *s;
    plat::eng::Brush brush;
    std::vector<BYTE> a, b;
    Pages() {
        dst = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{kW, kH}, 0, BMF_1BPP, BMF_TOPDOWN, nullptr));
        src = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{kW, kH}, 0, BMF_1BPP, BMF_TOPDOWN, nullptr));
        d = EngLockSurface(dst);
        s = EngLockSurface(src);
        // The fixed seed gives every run the same source bits.
        std::mt19937 rng(1);
        for (ULONG i = 0; i < s->cjBits; ++i) static_cast<BYTE*>(s->pvBits)[i] = static_cast<BYTE>(rng());
        // A 16 x 16 ordered-dither cell of a 50 % gray.
        brush.bo.iSolidColor = 0xFFFFFFFF;
        brush.patW = brush.patH = 16;
        // Neighbours alternate between 0 and 1, so 128 of the 256 entries are set.
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) brush.pattern.push_back((x + y) & 1);
        // Filling both buffers here touches their memory before the copy is timed.
        a.assign(s->cjBits, 0x55);
        b.assign(s->cjBits, 0);
    }
};
// Built on the first call, which each benchmark makes before its loop, so the set-up stays out of
// the timing.
Pages& P() {
    static Pages p;
    return p;
}

void BM_EngBitBlt(benchmark::State& state) {
    Pages& p = P();
    ROP4 rop = static_cast<ROP4>(state.range(0));
    // A ROP4 holds the foreground code in its low byte and the background code in the next one.
    // 0xCC becomes 0xCCCC, the same code for every pixel, which suits a call without a mask.
    rop |= rop << 8;
    RECTL r{0, 0, kW, kH};
    POINTL s{0, 0}, o{0, 0};
    XLATEOBJ ident{};
    ident.flXlate = XO_TRIVIAL;
    for (auto _ : state) {
        EngBitBlt(p.d, p.s, nullptr, nullptr, &ident, &r, &s, nullptr, &p.brush.bo, &o, rop);
        benchmark::DoNotOptimize(p.d->pvBits);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * p.d->cjBits);
}

void BM_Memcpy(benchmark::State& state) {
    Pages& p = P();
    plenaro_bench::CopyAnchor(state, p.a, p.b);
}

// With 0xB8 a source bit of 1 keeps the page's bit and a 0 takes the pattern's.
BENCHMARK(BM_EngBitBlt)->Arg(0xCC)->Arg(0xF0)->Arg(0xB8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    plenaro_bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto mem = reporter.seconds.find("BM_Memcpy/real_time");
    // Benchmark names carry the argument in decimal: 0xCC is 204, 0xF0 is 240 and 0xB8 is 184.
    // UseRealTime adds the suffix.
    for (const char* code : {"204", "240", "184"}) {
        auto it = reporter.seconds.find(std::string("BM_EngBitBlt/") + code + "/real_time");
        // A benchmark filter can leave either side out, and then there is no ratio to print.
        if (it == reporter.seconds.end() || mem == reporter.seconds.end()) continue;
        std::printf("EngBitBlt 0x%02X on A4 600 dpi 1-bit: %.2f ms, memcpy of the page %.2f ms, ratio %.2f\n",
                    std::atoi(code), it->second, mem->second, it->second / mem->second);
    }
    benchmark::Shutdown();
    return 0;
}
