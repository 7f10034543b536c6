// An A4 600 dpi page of text printed through the whole driver by the print host's library (GDI,
// the graphics module, the job library and its encoder, the spooler), and, as the outside anchor
// in the same run, libtiff's G4 encoder alone on that same page. The ratio is printed at the end.
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "g4_memory.h"
#include "ratio.h"
#include "plat/testing.h"
#include "printhost.h"

namespace {

std::filesystem::path g_root;
printhost::Options g_options;
int g_width = 0, g_height = 0;
std::vector<uint8_t> g_rows;  // the printed page, 0 = white

std::string TextScript() {
    std::string s = "font 64 DejaVu Sans\n";
    const char* words[] = {"printer", "driver", "page", "stream", "sheet", "graphics", "module", "engine", "text"};
    std::mt19937 rng(3);
    for (int line = 0; line < 80; ++line) {
        std::string text;
        while (text.size() < 70) text += std::string(words[rng() % 9]) + " ";
        s += "text 100 " + std::to_string(80 + line * 82) + " " + text + "\n";
    }
    return s;
}

// The first page of a stream: its size and raw T.6 data.
bool FirstPage(const std::string& s, int* w, int* h, std::vector<uint8_t>* raw) {
    auto value = [&](const char* key, size_t before) {
        size_t at = s.rfind(key, before);
        return at == std::string::npos ? -1L : std::atol(s.c_str() + s.find('=', at) + 1);
    };
    size_t at = s.find("PICDATA[");
    if (at == std::string::npos) return false;
    long len = value("@PJL SET GDILENGTH", at);
    *w = static_cast<int>(value("@PJL SET PAPERWIDTH", at));
    *h = static_cast<int>(value("@PJL SET PAPERLENGTH", at));
    if (len <= 0 || *w <= 0 || *h <= 0 || at + 8 + len > s.size()) return false;
    raw->assign(s.begin() + static_cast<long>(at + 8), s.begin() + static_cast<long>(at + 8 + len));
    return true;
}

void BM_PrintTextPage(benchmark::State& state) {
    std::string error;
    for (auto _ : state)
        if (printhost::Print(g_options, &error) != 0) state.SkipWithError(error.c_str());
}

void BM_LibtiffG4TextPage(benchmark::State& state) {
    for (auto _ : state) bench_common::EncodeG4(g_rows, g_width, g_height);
}

BENCHMARK(BM_PrintTextPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibtiffG4TextPage)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    g_root = std::filesystem::temp_directory_path() / ("plenaro-bench-km-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(g_root / "files");
    PlatTestReset((g_root / "machine").c_str());
    auto script = g_root / "files" / "text.txt";
    std::ofstream(script) << TextScript();
    g_options.inputs = {script.string()};
    g_options.stream = (g_root / "files" / "stream.bin").string();
    std::string error;
    if (printhost::Print(g_options, &error) != 0) {
        std::fprintf(stderr, "print host: %s\n", error.c_str());
        return 1;
    }
    std::ifstream in(g_options.stream, std::ios::binary);
    std::string stream((std::istreambuf_iterator<char>(in)), {});
    std::vector<uint8_t> raw;
    if (!FirstPage(stream, &g_width, &g_height, &raw) || !bench_common::DecodeG4(raw, g_width, g_height, &g_rows)) {
        std::fprintf(stderr, "no page in the stream\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    plenaro_bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ours = reporter.seconds.find("BM_PrintTextPage"), anchor = reporter.seconds.find("BM_LibtiffG4TextPage");
    if (ours != reporter.seconds.end() && anchor != reporter.seconds.end())  // milliseconds, the benchmarks' unit
        std::printf("A4 text page: whole print host job %.2f ms, libtiff G4 encode alone %.2f ms, ratio %.2f\n",
                    ours->second, anchor->second, ours->second / anchor->second);
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(g_root, ec);
    return 0;
}
