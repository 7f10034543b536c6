// BitBlt between 1024 x 768 32-bpp memory DCs (a plain copy and mask codes) beside memcpy of the
// same bytes.
#include <windows.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "../common/ratio.h"

namespace {

constexpr LONG kW = 1024, kH = 768;

struct Dcs {
    HDC src = CreateCompatibleDC(nullptr), dst = CreateCompatibleDC(nullptr);
    void* sbits = nullptr;
    void* dbits = nullptr;
    std::vector<BYTE> a, b;
    Dcs() {
        BITMAPINFO bi{};
        // The negative height makes the rows run from the top down; at 4 bytes a pixel they need
        // no padding.
        bi.bmiHeader = {sizeof(BITMAPINFOHEADER), kW, -kH, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        SelectObject(src, CreateDIBSection(src, &bi, DIB_RGB_COLORS, &sbits, nullptr, 0));
        SelectObject(dst, CreateDIBSection(dst, &bi, DIB_RGB_COLORS, &dbits, nullptr, 0));
        std::mt19937 rng(1);
        // Creating the section set sbits, so the pixels can be written straight into the bitmap
        // the DC draws from.
        for (size_t i = 0; i < size_t(kW) * kH; ++i) static_cast<DWORD*>(sbits)[i] = rng();
        // An 8 x 8 pattern brush for the codes that use one.
        std::vector<DWORD> pat(64);
        for (auto& v : pat) v = rng() & 0xFFFFFF;
        HBITMAP pb = CreateBitmap(8, 8, 1, 32, pat.data());
        // The brush stays selected in the destination DC, where BitBlt finds it for codes that
        // involve a pattern.
        SelectObject(dst, CreatePatternBrush(pb));
        DeleteObject(pb);
        a.assign(size_t(kW) * kH * 4, 0x55);
        b.assign(a.size(), 0);
    }
};
// The DCs, bitmaps and buffers are made once, before the first timed loop, and shared by both
// benchmarks.
Dcs& D() {
    static Dcs d;
    return d;
}

void BM_BitBlt(benchmark::State& state) {
    Dcs& d = D();
    DWORD rop = static_cast<DWORD>(state.range(0));
    for (auto _ : state) {
        // The destination is not reset between passes: SRCINVERT restores it on every second pass,
        // while SRCAND changes nothing after the first.
        BitBlt(d.dst, 0, 0, kW, kH, d.src, 0, 0, rop);
        benchmark::DoNotOptimize(d.dbits);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kW * kH * 4);
}

void BM_Memcpy(benchmark::State& state) {
    Dcs& d = D();
    plenaro_bench::CopyAnchor(state, d.a, d.b);
}

// main finds results by these codes, so an entry prints only if the same value is also registered
// as an Arg below.
const std::pair<DWORD, const char*> kCodes[] = {
    {SRCCOPY, "SRCCOPY"}, {SRCAND, "SRCAND"}, {SRCINVERT, "SRCINVERT"}, {0x00B8074A, "0xB8074A"}};

}  // namespace

BENCHMARK(BM_BitBlt)
    ->Arg(SRCCOPY)
    ->Arg(SRCAND)
    ->Arg(SRCINVERT)
    ->Arg(0x00B8074A)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    plenaro_bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (auto& [code, name] : kCodes) {
        // The name holds the code in decimal, so SRCCOPY (0x00CC0020) is found under 13369376.
        std::string key = "BM_BitBlt/" + std::to_string(code) + "/real_time";
        double r = reporter.Ratio(key, "BM_Memcpy/real_time");
        // Ratio gives -1 when either benchmark did not run. Past this test both keys exist, so the
        // lookups by [] insert nothing.
        if (r > 0)
            std::printf("BitBlt %s of 1024 x 768 x 32 bpp: %.3f ms, memcpy of its bytes %.3f ms, ratio %.2f\n", name,
                        reporter.seconds[key], reporter.seconds["BM_Memcpy/real_time"], r);
    }
    benchmark::Shutdown();
    return 0;
}
