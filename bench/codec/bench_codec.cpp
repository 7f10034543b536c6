// The codec's exports on 1 MiB and 16 MiB inputs, each timed beside its anchor on the same bytes in
// the same iteration: memcpy for the URL and XML encoders, OpenSSL's EVP_EncodeBlock for Base64,
// raw iconv for the code pages. The "ratio" counter is our time over the anchor's.
#include <benchmark/benchmark.h>
#include <iconv.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <ksvcodec.h>

namespace {

using Clock = std::chrono::steady_clock;

std::string RandomBytes(size_t n) {
    std::mt19937 rng(1);
    std::string s(n, '\0');
    for (auto& c : s) c = char(rng());
    return s;
}

// Form text: mostly letters and digits with blanks, marks and some UTF-8, as a request body has.
std::string FormText(size_t n) {
    static const char kPieces[][8] = {"abc", "Name", "42", " ", "&", "<b>", "\xE3\x81\x82", "-_.", "\"q\"", "\n"};
    std::mt19937 rng(2);
    std::string s;
    while (s.size() < n) s += kPieces[rng() % 10];
    s.resize(n);
    return s;
}

// Japanese text of about n UTF-16 units: ASCII, hiragana, katakana and a few kanji.
std::u16string JapaneseText(size_t n) {
    static const char16_t kKanji[] = u"\u65E5\u672C\u8A9E\u5370\u5237\u6587\u66F8\u4E00";
    std::mt19937 rng(3);
    std::u16string s;
    while (s.size() < n) {
        switch (rng() % 4) {
        case 0: s.push_back(char16_t('a' + rng() % 26)); break;
        case 1: s.push_back(char16_t(0x3042 + rng() % 80)); break;
        case 2: s.push_back(char16_t(0x30A2 + rng() % 80)); break;
        default: s.push_back(kKanji[rng() % 8]); break;
        }
    }
    s.resize(n);
    return s;
}

class Iconv {
public:
    Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {
        if (cd_ == iconv_t(-1)) throw std::runtime_error("iconv_open");
    }
    ~Iconv() { iconv_close(cd_); }
    size_t Run(const void* in, size_t inBytes, std::vector<char>& out) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* src = const_cast<char*>(static_cast<const char*>(in));
        char* dst = out.data();
        size_t dstLeft = out.size();
        if (iconv(cd_, &src, &inBytes, &dst, &dstLeft) == size_t(-1)) throw std::runtime_error("iconv");
        return out.size() - dstLeft;
    }

private:
    iconv_t cd_;
};

// Runs ours and the anchor once per iteration; the benchmark's time is ours.
void Measure(benchmark::State& state, size_t bytes, const std::function<void()>& ours,
             const std::function<void()>& anchor) {
    double oursTotal = 0, anchorTotal = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        ours();
        auto t1 = Clock::now();
        anchor();
        auto t2 = Clock::now();
        double o = std::chrono::duration<double>(t1 - t0).count();
        oursTotal += o;
        anchorTotal += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(o);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.counters["anchor_ms"] = benchmark::Counter(1e3 * anchorTotal / double(state.iterations()));
    state.counters["ratio"] = benchmark::Counter(anchorTotal > 0 ? oursTotal / anchorTotal : 0);
}

template <class Fn>
void Bytes8(benchmark::State& state, Fn fn, const std::string& in, bool anchorIsBase64) {
    std::vector<unsigned char> anchorOut(in.size() / 3 * 4 + 8);
    std::vector<char> copy(in.size());
    Measure(
        state, in.size(),
        [&] {
            LPSTR out = nullptr;
            INT len = 0;
            if (fn(in.data(), INT(in.size()), &out, &len) != KSVCODEC_SUCCESS) state.SkipWithError("codec failed");
            benchmark::DoNotOptimize(out);
            KsvCodecFree(out);
        },
        [&] {
            if (anchorIsBase64) {
                benchmark::DoNotOptimize(EVP_EncodeBlock(anchorOut.data(),
                                                         reinterpret_cast<const unsigned char*>(in.data()),
                                                         int(in.size())));
            } else {
                std::memcpy(copy.data(), in.data(), in.size());
                benchmark::DoNotOptimize(copy.data());
            }
            benchmark::ClobberMemory();
        });
}

void BM_KsvBase64Encode(benchmark::State& state) {
    Bytes8(state, KsvBase64Encode, RandomBytes(size_t(state.range(0))), true);
}
void BM_KsvURLEncode(benchmark::State& state) { Bytes8(state, KsvURLEncode, FormText(size_t(state.range(0))), false); }
void BM_KsvXMLEncode(benchmark::State& state) { Bytes8(state, KsvXMLEncode, FormText(size_t(state.range(0))), false); }

using FromWideFn = INT (*)(LPCWSTR, INT, LPSTR*, INT*);
using ToWideFn = INT (*)(LPCSTR, INT, LPWSTR*, INT*);

// The Japanese text from UTF-16 to `charset`, against iconv; at most bytesPerUnit bytes a unit.
void FromWide(benchmark::State& state, FromWideFn fn, const char* charset, size_t bytesPerUnit) {
    std::u16string in = JapaneseText(size_t(state.range(0)) / 2);
    Iconv cv(charset, "UTF-16LE");
    std::vector<char> out(in.size() * bytesPerUnit + 16);
    Measure(
        state, in.size() * 2,
        [&] {
            LPSTR o = nullptr;
            INT len = 0;
            if (fn(in.data(), INT(in.size()), &o, &len) != KSVCODEC_SUCCESS) state.SkipWithError("codec");
            KsvCodecFree(o);
        },
        [&] { benchmark::DoNotOptimize(cv.Run(in.data(), in.size() * 2, out)); });
}

void BM_KsvWCSToUTF8(benchmark::State& state) { FromWide(state, KsvWCSToUTF8, "UTF-8", 3); }
void BM_KsvWCSToMBCS(benchmark::State& state) { FromWide(state, KsvWCSToMBCS, "CP932", 2); }

// Bytes of the given form for about n input bytes: UTF-8 or CP932 of the Japanese text.
std::string Encoded(FromWideFn fn, size_t n) {
    std::u16string text = JapaneseText(n / 2);
    LPSTR o = nullptr;
    INT len = 0;
    if (fn(text.data(), INT(text.size()), &o, &len) != KSVCODEC_SUCCESS) throw std::runtime_error("codec");
    std::string s(o, size_t(len));
    KsvCodecFree(o);
    return s;
}

// The Japanese text in `charset` (as `encode` writes it) to UTF-16, against iconv.
void ToWide(benchmark::State& state, ToWideFn fn, FromWideFn encode, const char* charset) {
    std::string in = Encoded(encode, size_t(state.range(0)));
    Iconv cv("UTF-16LE", charset);
    std::vector<char> out(in.size() * 2 + 16);
    Measure(
        state, in.size(),
        [&] {
            LPWSTR o = nullptr;
            INT len = 0;
            if (fn(in.data(), INT(in.size()), &o, &len) != KSVCODEC_SUCCESS) state.SkipWithError("codec");
            KsvCodecFree(o);
        },
        [&] { benchmark::DoNotOptimize(cv.Run(in.data(), in.size(), out)); });
}

void BM_KsvUTF8ToWCS(benchmark::State& state) { ToWide(state, KsvUTF8ToWCS, KsvWCSToUTF8, "UTF-8"); }
void BM_KsvMBCSToWCS(benchmark::State& state) { ToWide(state, KsvMBCSToWCS, KsvWCSToMBCS, "CP932"); }

#define CODEC_BENCH(fn) BENCHMARK(fn)->Arg(1 << 20)->Arg(16 << 20)->UseManualTime()->Unit(benchmark::kMillisecond)
CODEC_BENCH(BM_KsvBase64Encode);
CODEC_BENCH(BM_KsvURLEncode);
CODEC_BENCH(BM_KsvXMLEncode);
CODEC_BENCH(BM_KsvWCSToUTF8);
CODEC_BENCH(BM_KsvUTF8ToWCS);
CODEC_BENCH(BM_KsvWCSToMBCS);
CODEC_BENCH(BM_KsvMBCSToWCS);

}  // namespace

BENCHMARK_MAIN();
