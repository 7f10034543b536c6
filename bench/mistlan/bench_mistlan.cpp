// Our MMR encoder against libtiff's G4 encoder on the same A4 600 dpi pages, both writing to
// memory, in one run; prints the time ratio per page kind.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "oracle.h"

using namespace mistlan_test;

namespace {

constexpr uint32_t kWidth = 4992, kHeight = 7040;

struct Fixture {
    Page page;
    std::vector<uint8_t> tiffRows;  // the same pixels, 0 = white, as libtiff codes them
    explicit Fixture(Page p) : page(std::move(p)), tiffRows(ToTiffRows(page)) {}
};

const Fixture& Get(const std::string& kind) {
    static const Fixture text(TextPage(kWidth, kHeight, 7));
    static const Fixture dithered(DitheredPage(kWidth, kHeight));
    return kind == "text" ? text : dithered;
}

struct Sink {
    std::vector<uint8_t> data;
    static BOOL WINAPI Write(HANDLE h, LPCVOID p, DWORD cb) {
        auto* s = static_cast<Sink*>(h);
        const auto* b = static_cast<const uint8_t*>(p);
        s->data.insert(s->data.end(), b, b + cb);
        return TRUE;
    }
};

size_t EncodeOurs(const Fixture& f, Sink& sink) {
    sink.data.clear();
    uint8_t state[FAX_ENCODE_STATE_SIZE] = {};
    FaxEncodeInit(state, kWidth, kHeight, 255, ENCODE_CODING_MMR, 600, Sink::Write, nullptr, nullptr, &sink);
    FaxEncodeOut(state, const_cast<uint8_t*>(f.page.Row(0)), kHeight);
    FaxEncodeFree(state);
    return sink.data.size();
}

size_t EncodeLibtiff(const Fixture& f, TiffMem& mem) {
    mem.data.clear();
    TIFF* t = mem.Open("w");
    SetBilevelFields(t, kWidth, kHeight);
    TIFFWriteEncodedStrip(t, 0, const_cast<uint8_t*>(f.tiffRows.data()), tmsize_t(f.tiffRows.size()));
    TIFFClose(t);
    return mem.data.size();
}

// The page of the fixture encoded again and again into one output: pages a second and the size.
template <class Out>
void EncodePages(benchmark::State& state, const char* kind, size_t (*encode)(const Fixture&, Out&)) {
    const Fixture& f = Get(kind);
    Out out;
    out.data.reserve(32 << 20);
    size_t bytes = 0;
    for (auto _ : state) bytes = encode(f, out);
    state.counters["pages/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["bytes"] = double(bytes);
}

void BM_Ours(benchmark::State& state, const char* kind) { EncodePages(state, kind, EncodeOurs); }
void BM_Libtiff(benchmark::State& state, const char* kind) { EncodePages(state, kind, EncodeLibtiff); }

BENCHMARK_CAPTURE(BM_Ours, text, "text")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Libtiff, text, "text")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Ours, dithered, "dithered")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Libtiff, dithered, "dithered")->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps each run's time per iteration so that the pairs can be compared at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                seconds[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Both coders must say the same before their speed means anything.
    for (const char* kind : {"text", "dithered"}) {
        Sink sink;
        TiffMem mem;
        EncodeOurs(Get(kind), sink);
        const std::vector<uint8_t> theirs = LibtiffG4(Get(kind).page);
        std::printf("%s page: %zu bytes of MMR, %s libtiff's\n", kind, sink.data.size(),
                    sink.data == theirs ? "the same as" : "DIFFERENT FROM");
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* kind : {"text", "dithered"}) {
        const auto ours = reporter.seconds.find(std::string("BM_Ours/") + kind + "/real_time");
        const auto theirs = reporter.seconds.find(std::string("BM_Libtiff/") + kind + "/real_time");
        if (ours == reporter.seconds.end() || theirs == reporter.seconds.end()) continue;
        std::printf("%-8s A4 600 dpi: ours %.2f ms, libtiff G4 %.2f ms, ours / libtiff = %.3f (%.1fx as fast)\n", kind,
                    ours->second, theirs->second, ours->second / theirs->second, theirs->second / ours->second);
    }
    benchmark::Shutdown();
    return 0;
}
