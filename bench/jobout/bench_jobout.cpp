// A full XChgImage of an A4 600 dpi page (text-like and dithered), and, as the outside anchor in the
// same run, libtiff's own G4 encoder writing the same page to memory. The ratio is printed at the end.
#include <windows.h>

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "g4_memory.h"
#include "ratio.h"
#include "kelbrin_job.h"
#include "plat/testing.h"

namespace {

constexpr int kWidth = 4992, kHeight = 7040, kWidthBytes = 624;

// Imitates print with random strokes in cells of 30 x 60 pixels. The farthest stroke ends at x =
// 4881 and y = 6881, inside the page, so black needs no bounds check; larger strokes or smaller
// margins would need one.
std::vector<uint8_t> TextRows() {
    std::vector<uint8_t> rows((size_t)kWidthBytes * kHeight, 0xFF);
    std::mt19937 rng(1);
    // A set bit is white, so black clears one. For x = 10 that is byte 1 with mask 0x20, turning
    // 0xFF into 0xDF.
    auto black = [&](int x, int y) { rows[(size_t)y * kWidthBytes + x / 8] &= (uint8_t)~(0x80 >> (x % 8)); };
    for (int base = 120; base + 40 < kHeight - 120; base += 60)
        for (int x0 = 120; x0 + 26 < kWidth - 120; x0 += 30) {
            // About one cell in seven stays blank, like the gaps between words.
            if (rng() % 7 == 0) continue;
            // Two to four strokes a cell, each 4 pixels thick and 10 to 33 long.
            for (int s = 0, n = 2 + (int)(rng() % 3); s < n; ++s) {
                bool vertical = rng() % 2;
                int len = 10 + (int)(rng() % 24), sx = x0 + (int)(rng() % 20), sy = base + (int)(rng() % 10);
                for (int t = 0; t < len; ++t)
                    for (int k = 0; k < 4; ++k) black(vertical ? sx + k : sx + t, vertical ? sy + t : sy + k);
            }
        }
    return rows;
}

std::vector<uint8_t> DitherRows() {
    static const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    std::vector<uint8_t> rows((size_t)kWidthBytes * kHeight, 0xFF);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // Brightens along the diagonal, from 0 at the top left to 254 at the bottom right.
            int gray = (int)((long long)(x + y) * 255 / (kWidth + kHeight));
            // The gray becomes a level from 0 to 16 and a pixel is black where the level does not
            // exceed its matrix entry. Level 0 blackens all 16 entries, gray 128 gives level 8 and
            // blackens 8, and level 16 leaves the cell white.
            if (gray * 17 / 256 <= bayer[y % 4][x % 4]) rows[(size_t)y * kWidthBytes + x / 8] &= (uint8_t)~(0x80 >> (x % 8));
        }
    return rows;
}

// Builds what XChgImage takes: the info at the start, the header at its offset and the rows after
// the record. Bytes between them stay zero.
std::vector<uint8_t> PageBuffer(const std::vector<uint8_t>& rows) {
    std::vector<uint8_t> buf(PAGE_RECORD_SIZE + rows.size());
    PageInfo info{};
    info.DevId = 208;
    info.dmLogPixels = 600;
    PageHeader h{};
    h.Length = (INT32)(62 + rows.size());
    h.Resolution = 600;
    h.Width = kWidth;
    h.Height = kHeight;
    h.CopyNum = 1;
    std::memcpy(buf.data(), &info, sizeof(info));
    std::memcpy(buf.data() + PAGE_HEADER_OFFSET, &h, sizeof(h));
    std::memcpy(buf.data() + PAGE_RECORD_SIZE, rows.data(), rows.size());
    return buf;
}

// Both pages are drawn on the first call, before any timed loop, and then reused.
const std::vector<uint8_t>& Rows(int which) {
    static const std::vector<uint8_t> text = TextRows(), dither = DitherRows();
    return which == 0 ? text : dither;
}

// The largest block spooled since the last reset, which is reported as the page's size.
size_t g_pageBlock = 0;
void WINAPI CountSpool(HANDLE, LPVOID, DWORD size) {
    if (size > g_pageBlock) g_pageBlock = size;
}

void BM_XChgImage(benchmark::State& state) {
    auto buf = PageBuffer(Rows((int)state.range(0)));
    // The library may run this function several times, and the other page uses it too, so an
    // earlier maximum must not carry over.
    g_pageBlock = 0;
    InitializeImage(u"bench", CountSpool, nullptr);
    for (auto _ : state) {
        if (!XChgImage(buf.data(), (DWORD)buf.size())) state.SkipWithError("XChgImage failed");
    }
    TerminateImage(nullptr);
    state.counters["page_block_bytes"] = (double)g_pageBlock;
}

void BM_LibtiffG4(benchmark::State& state) {
    // WhiteIsZero in the TIFF: the same page with 0 = white.
    std::vector<uint8_t> rows = Rows((int)state.range(0));
    for (auto& b : rows) b = (uint8_t)~b;
    size_t bytes = 0;
    // Each pass also opens and closes a TIFF in memory, so that work is part of the anchor.
    for (auto _ : state) bytes = bench_common::EncodeG4(rows, kWidth, kHeight);
    state.counters["tiff_bytes"] = (double)bytes;
}

// ArgName makes the names end in dither:0 and dither:1, which PrintRatios looks up. Without
// UseRealTime no suffix follows.
BENCHMARK(BM_XChgImage)->Arg(0)->Arg(1)->ArgName("dither")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibtiffG4)->Arg(0)->Arg(1)->ArgName("dither")->Unit(benchmark::kMillisecond);

// Times in milliseconds, the benchmarks' unit.
void PrintRatios(const plenaro_bench::RatioReporter& r) {
    for (const char* arg : {"dither:0", "dither:1"}) {
        auto ours = r.seconds.find(std::string("BM_XChgImage/") + arg), anchor = r.seconds.find(std::string("BM_LibtiffG4/") + arg);
        // A page is left out when a filter dropped either of its two benchmarks.
        if (ours == r.seconds.end() || anchor == r.seconds.end()) continue;
        std::printf("%s page: XChgImage %.2f ms, libtiff G4 encode alone %.2f ms, ratio %.2f (below 1: faster)\n",
                    std::string(arg) == "dither:0" ? "text-like" : "dithered", ours->second, anchor->second,
                    ours->second / anchor->second);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The random suffix keeps runs at the same time from sharing a directory.
    auto root = std::filesystem::temp_directory_path() / ("plenaro-bench-jobout-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(root);
    PlatTestReset(root.c_str());
    benchmark::Initialize(&argc, argv);
    plenaro_bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatios(reporter);
    benchmark::Shutdown();
    std::error_code ec;
    // With an error code the removal does not throw, so leftover files cannot fail a finished run.
    std::filesystem::remove_all(root, ec);
    return 0;
}
