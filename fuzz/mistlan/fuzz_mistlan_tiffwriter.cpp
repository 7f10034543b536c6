// Drives the TIFF writer, the MMR encoder and the rotator with arbitrary sizes and rows, over a
// file whose callbacks fail, read short or seek to odd places, and whose starting content (the
// file a page is appended to) is arbitrary.
#include <fuzzer/FuzzedDataProvider.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "mistlan.h"
#include "oracle.h"

namespace {

constexpr size_t kMaxFile = 16u << 20;

struct FuzzFile {
    std::vector<uint8_t> data;
    size_t pos = 0;
    int64_t writeBudget = -1;  // bytes before writes fail
    int64_t readBudget = -1;   // bytes before reads come back short
    uint32_t seekLie = 0;      // every n-th seek lands one byte off (0: never)
    uint32_t seekFail = 0;     // every n-th seek fails (0: never)
    uint32_t seeks = 0;
};

FuzzFile* F(HANDLE h) { return static_cast<FuzzFile*>(h); }

BOOL WINAPI Write(HANDLE h, LPCVOID p, DWORD cb) {
    FuzzFile* f = F(h);
    if (f->writeBudget >= 0 && int64_t(cb) > f->writeBudget) return FALSE;
    if (f->pos + cb > kMaxFile) return FALSE;
    if (f->writeBudget >= 0) f->writeBudget -= cb;
    if (f->pos + cb > f->data.size()) f->data.resize(f->pos + cb);
    std::memcpy(f->data.data() + f->pos, p, cb);
    f->pos += cb;
    return TRUE;
}

BOOL WINAPI Read(HANDLE h, LPVOID p, DWORD cb) {
    FuzzFile* f = F(h);
    size_t n = f->pos < f->data.size() ? std::min<size_t>(cb, f->data.size() - f->pos) : 0;
    if (f->readBudget >= 0) {
        n = std::min<size_t>(n, size_t(f->readBudget));
        f->readBudget -= int64_t(n);
    }
    if (n) std::memcpy(p, f->data.data() + f->pos, n);
    f->pos += n;
    return n == cb;
}

LONG WINAPI Seek(HANDLE h, LONG d, DWORD origin) {
    FuzzFile* f = F(h);
    ++f->seeks;
    if (f->seekFail && f->seeks % f->seekFail == 0) return -1;
    const int64_t base = origin == 0 ? 0 : origin == 1 ? int64_t(f->pos) : int64_t(f->data.size());
    int64_t to = base + d;
    if (f->seekLie && f->seeks % f->seekLie == 0) ++to;
    if (to < 0 || to > int64_t(kMaxFile)) return -1;
    f->pos = size_t(to);
    return LONG(to);
}

LONG Side(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange<int>(0, 15)) {
        case 0: {  // a value to be refused; big valid pages would only make runs slow
            const LONG v = in.ConsumeIntegral<LONG>();
            return v > 0 && v <= ENCODE_MAX_SIDE ? ENCODE_MAX_SIDE + 1 : v;
        }
        case 1: return in.ConsumeIntegralInRange<LONG>(1, 3000);
        default: return in.ConsumeIntegralInRange<LONG>(1, 300);
    }
}

void Callbacks(FuzzedDataProvider& in, FuzzFile& f) {
    f.writeBudget = in.ConsumeBool() ? in.ConsumeIntegralInRange<int64_t>(0, 100000) : -1;
    f.readBudget = in.ConsumeBool() ? in.ConsumeIntegralInRange<int64_t>(0, 100000) : -1;
    f.seekLie = in.ConsumeIntegralInRange<uint32_t>(0, 8);
    f.seekFail = in.ConsumeIntegralInRange<uint32_t>(0, 8);
}

// Feeds rows to an Out function in pieces; rows come from the input, repeated as needed.
template <typename Out>
void Feed(FuzzedDataProvider& in, LONG width, LONG height, Out out) {
    const size_t stride = ((size_t(std::max<LONG>(width, 1)) + 15) / 16) * 2;
    const LONG rows = std::clamp<LONG>(height, 0, 3000) + in.ConsumeIntegralInRange<LONG>(0, 3);
    std::vector<uint8_t> buf(stride * size_t(std::max<LONG>(rows, 1)) + 16, 0xFF);
    const std::vector<uint8_t> seed = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 4096));
    for (size_t i = 0; !seed.empty() && i < buf.size(); ++i) buf[i] = seed[i % seed.size()] ^ uint8_t(i / seed.size());
    for (LONG y = 0; y < rows;) {
        const LONG n = std::min<LONG>(rows - y, in.ConsumeIntegralInRange<LONG>(0, 200));
        out(buf.data() + stride * size_t(y), n);
        y += std::max<LONG>(n, 1);
        if (in.remaining_bytes() == 0) break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    FuzzFile f;
    switch (in.ConsumeIntegralInRange<int>(0, 2)) {
        case 0: {  // multi-page TIFF, possibly appended to arbitrary bytes; with a sound file, read back
            const bool sound = in.ConsumeBool();
            if (!sound && in.ConsumeBool()) f.data = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 512));
            std::vector<uint8_t> state(TIFF_ENCODE_STATE_SIZE, 0);
            std::vector<mistlan_test::Page> done;     // pages completed, in file order
            std::vector<mistlan_test::Page> pending;  // the page being written, if any
            auto finish = [&] {
                if (TiffEncodeFree(state.data()) == ENCODE_OK && !pending.empty()) done.push_back(pending.back());
                pending.clear();
            };
            const int pages = in.ConsumeIntegralInRange<int>(1, 4);
            for (int p = 0; p < pages; ++p) {
                if (!sound) Callbacks(in, f);
                if (in.ConsumeBool()) {  // a fresh block walks the file to find its last page
                    finish();
                    std::fill(state.begin(), state.end(), 0);
                }
                const LONG w = Side(in), h = Side(in);
                const SHORT coding = in.ConsumeBool() ? SHORT(1) : in.ConsumeIntegral<SHORT>();
                const SHORT res = in.ConsumeIntegral<SHORT>();
                pending.clear();  // a new Init drops an unfinished page
                if (TiffEncodeInit(state.data(), w, h, 255, coding, res, Write, in.ConsumeBool() ? Read : nullptr, Seek,
                                   &f) == ENCODE_OK) {
                    mistlan_test::Page page{uint32_t(w), uint32_t(h)};
                    size_t at = 0;
                    Feed(in, w, h, [&](LPBYTE rows, LONG n) {
                        TiffEncodeOut(state.data(), rows, n);
                        const size_t k = std::min(page.bits.size() - at, page.stride * size_t(n));
                        std::memcpy(page.bits.data() + at, rows, k);
                        at += k;
                    });
                    pending.push_back(std::move(page));
                }
                if (in.ConsumeBool()) finish();
            }
            finish();
            if (sound && !done.empty()) {
                mistlan_test::TiffMessages msgs;
                mistlan_test::TiffMem mem;
                mem.data = f.data;
                TIFF* t = mem.Open("r");
                if (!t) __builtin_trap();
                size_t n = 0;
                do {
                    if (n >= done.size()) __builtin_trap();
                    const mistlan_test::Page& want = done[n++];
                    std::vector<uint8_t> rows(size_t((want.width + 7) / 8) * want.height);
                    if (TIFFReadEncodedStrip(t, 0, rows.data(), tmsize_t(rows.size())) != tmsize_t(rows.size()) ||
                        !mistlan_test::FromTiffRows(rows.data(), want.width, want.height).SamePixels(want))
                        __builtin_trap();
                } while (TIFFReadDirectory(t));
                TIFFClose(t);
                if (n != done.size() || !msgs.errors.empty()) __builtin_trap();
            }
            break;
        }
        case 1: {  // raw MMR; with a sound file, libtiff must decode it to the rows handed in
            const bool sound = in.ConsumeBool();
            if (!sound) Callbacks(in, f);
            std::vector<uint8_t> state(FAX_ENCODE_STATE_SIZE, 0);
            const LONG w = Side(in), h = Side(in);
            std::vector<uint8_t> handed;
            const size_t stride = ((size_t(std::max<LONG>(w, 1)) + 15) / 16) * 2;
            if (FaxEncodeInit(state.data(), w, h, 255, 1, 200, Write, Read, Seek, &f) == ENCODE_OK) {
                Feed(in, w, h, [&](LPBYTE rows, LONG n) {
                    FaxEncodeOut(state.data(), rows, n);
                    handed.insert(handed.end(), rows, rows + stride * size_t(n));
                });
                if (FaxEncodeFree(state.data()) != ENCODE_OK && sound) __builtin_trap();
                if (sound) {
                    mistlan_test::Page expect{uint32_t(w), uint32_t(h)};
                    std::memcpy(expect.bits.data(), handed.data(), std::min(handed.size(), expect.bits.size()));
                    mistlan_test::Page back(1, 1);
                    std::string err;
                    if (!mistlan_test::DecodeMmr(f.data, uint32_t(w), uint32_t(h), &back, &err) ||
                        !back.SamePixels(expect))
                        __builtin_trap();
                }
            }
            FaxEncodeFree(state.data());
            break;
        }
        default: {  // rotation of whatever the file holds; with a sound file, checked pixel by pixel
            const LONG srcW = Side(in), srcH = Side(in);
            f.data = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 65536));
            const bool sound = in.ConsumeBool();
            if (!sound) Callbacks(in, f);
            std::vector<uint8_t> state(ROTATE_STATE_SIZE, 0);
            if (RotateInit(state.data(), srcW, srcH, Read, Seek, &f) != ENCODE_OK) break;
            const size_t srcRow = ((size_t(srcW) + 15) / 16) * 2;
            const size_t dstRow = ((size_t(srcH) + 15) / 16) * 2;
            // Source pixel, white where the file ends; true = white. Plain pointers: this runs for
            // every pixel of a checked page.
            const uint8_t* const file = f.data.data();
            const size_t fileSize = f.data.size();
            auto src = [file, fileSize, srcRow](LONG x, LONG y) {
                const size_t at = size_t(y) * srcRow + size_t(x) / 8;
                return at >= fileSize || ((file[at] >> (7 - x % 8)) & 1);
            };
            LONG y = 0;  // destination rows handed out so far
            while (y < srcW && in.remaining_bytes() > 0) {
                const LONG n = in.ConsumeIntegralInRange<LONG>(0, srcW - y + 2);
                const LONG fit = std::min<LONG>(n, srcW - y);
                const bool right = in.ConsumeBool();
                std::vector<uint8_t> out(dstRow * size_t(std::max<LONG>(n, 1)));
                const int rc = right ? RotateOut(state.data(), out.data(), n) : LeftRotateOut(state.data(), out.data(), n);
                if (sound) {
                    // A file shorter than the source reads short: that is said before too many rows.
                    const bool shortFile = f.data.size() < srcRow * size_t(srcH);
                    if (rc != (n > fit ? ENCODE_ERROR_ROWS : ENCODE_OK) && !(shortFile && rc == ENCODE_ERROR_READ))
                        __builtin_trap();
                    const uint8_t* o = out.data();
                    for (LONG r = 0; r < fit; ++r, o += dstRow) {
                        const LONG dy = y + r;
                        for (LONG x = 0; x < srcH; ++x) {
                            const bool white = (o[x >> 3] >> (7 - (x & 7))) & 1;
                            if (white != (right ? src(dy, srcH - 1 - x) : src(srcW - 1 - dy, x))) __builtin_trap();
                        }
                        for (LONG x = srcH; x < LONG(dstRow * 8); ++x)
                            if (!((o[x >> 3] >> (7 - (x & 7))) & 1)) __builtin_trap();  // padding is white
                    }
                }
                y += fit;
            }
            // A start the rotator refuses releases what the block holds, without turning the rest.
            RotateInit(state.data(), 0, 0, Read, Seek, &f);
            break;
        }
    }
    return 0;
}
