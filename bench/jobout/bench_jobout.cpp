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

#include "kelbrin_job.h"
#include "plat/testing.h"

namespace {

constexpr int kWidth = 4992, kHeight = 7040, kWidthBytes = 624;

std::vector<uint8_t> TextRows() {
    std::vector<uint8_t> rows((size_t)kWidthBytes * kHeight, 0xFF);
    std::mt19937 rng(1);
    auto black = [&](int x, int y) { rows[(size_t)y * kWidthBytes + x / 8] &= (uint8_t)~(0x80 >> (x % 8)); };
    for (int base = 120; base + 40 < kHeight - 120; base += 60)
        for (int x0 = 120; x0 + 26 < kWidth - 120; x0 += 30) {
            if (rng() % 7 == 0) continue;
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
            int gray = (int)((long long)(x + y) * 255 / (kWidth + kHeight));
            if (gray * 17 / 256 <= bayer[y % 4][x % 4]) rows[(size_t)y * kWidthBytes + x / 8] &= (uint8_t)~(0x80 >> (x % 8));
        }
    return rows;
}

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

const std::vector<uint8_t>& Rows(int which) {
    static const std::vector<uint8_t> text = TextRows(), dither = DitherRows();
    return which == 0 ? text : dither;
}

size_t g_pageBlock = 0;
void WINAPI CountSpool(HANDLE, LPVOID, DWORD size) {
    if (size > g_pageBlock) g_pageBlock = size;
}

void BM_XChgImage(benchmark::State& state) {
    auto buf = PageBuffer(Rows((int)state.range(0)));
    g_pageBlock = 0;
    InitializeImage(u"bench", CountSpool, nullptr);
    for (auto _ : state) {
        if (!XChgImage(buf.data(), (DWORD)buf.size())) state.SkipWithError("XChgImage failed");
    }
    TerminateImage(nullptr);
    state.counters["page_block_bytes"] = (double)g_pageBlock;
}

// libtiff writing into memory.
struct MemFile {
    std::vector<uint8_t> data;
    toff_t pos = 0;
};
tsize_t MemRead(thandle_t h, tdata_t buf, tsize_t n) {
    auto* m = static_cast<MemFile*>(h);
    tsize_t avail = (tsize_t)m->data.size() - (tsize_t)m->pos;
    n = std::min(n, std::max<tsize_t>(avail, 0));
    std::memcpy(buf, m->data.data() + m->pos, (size_t)n);
    m->pos += n;
    return n;
}
tsize_t MemWrite(thandle_t h, tdata_t buf, tsize_t n) {
    auto* m = static_cast<MemFile*>(h);
    if (m->pos + n > m->data.size()) m->data.resize(m->pos + n);
    std::memcpy(m->data.data() + m->pos, buf, (size_t)n);
    m->pos += n;
    return n;
}
toff_t MemSeek(thandle_t h, toff_t off, int whence) {
    auto* m = static_cast<MemFile*>(h);
    if (whence == SEEK_SET) m->pos = off;
    else if (whence == SEEK_CUR) m->pos += off;
    else m->pos = m->data.size() + off;
    return m->pos;
}
int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) { return static_cast<MemFile*>(h)->data.size(); }
int MemMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void MemUnmap(thandle_t, tdata_t, toff_t) {}

void BM_LibtiffG4(benchmark::State& state) {
    // WhiteIsZero in the TIFF: the same page with 0 = white.
    std::vector<uint8_t> rows = Rows((int)state.range(0));
    for (auto& b : rows) b = (uint8_t)~b;
    size_t bytes = 0;
    for (auto _ : state) {
        MemFile m;
        m.data.reserve(1 << 22);
        TIFF* t = TIFFClientOpen("mem", "w", &m, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap, MemUnmap);
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, (uint32_t)kWidth);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, (uint32_t)kHeight);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, (uint32_t)kHeight);
        TIFFWriteEncodedStrip(t, 0, rows.data(), (tmsize_t)rows.size());
        TIFFClose(t);
        bytes = m.data.size();
        benchmark::DoNotOptimize(m.data.data());
    }
    state.counters["tiff_bytes"] = (double)bytes;
}

BENCHMARK(BM_XChgImage)->Arg(0)->Arg(1)->ArgName("dither")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibtiffG4)->Arg(0)->Arg(1)->ArgName("dither")->Unit(benchmark::kMillisecond);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs)
            if (r.iterations > 0) seconds_[r.benchmark_name()] = r.real_accumulated_time / (double)r.iterations;
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatios() const {
        for (const char* arg : {"dither:0", "dither:1"}) {
            auto ours = seconds_.find(std::string("BM_XChgImage/") + arg);
            auto anchor = seconds_.find(std::string("BM_LibtiffG4/") + arg);
            if (ours == seconds_.end() || anchor == seconds_.end()) continue;
            std::printf("%s page: XChgImage %.2f ms, libtiff G4 encode alone %.2f ms, ratio %.2f (below 1: faster)\n",
                        std::string(arg) == "dither:0" ? "text-like" : "dithered", ours->second * 1e3,
                        anchor->second * 1e3, ours->second / anchor->second);
        }
    }

private:
    std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
    auto root = std::filesystem::temp_directory_path() / ("plenaro-bench-jobout-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(root);
    PlatTestReset(root.c_str());
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return 0;
}
