// Rotate*: turns the raw 1-bit page in the caller's file by 90 degrees. The source is read in
// bands of whole rows; each band is cut into 8 x 8 pixel blocks that are transposed straight into
// the destination rows, so no second full page is ever held. Rows asked for in small numbers are
// made a slice at a time into a small cache.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "mmr_encoder.h"
#include "state_block.h"

using namespace mistlan;

namespace {

constexpr size_t kBandBytes = 4u << 20;   // source rows read at once, at most
constexpr size_t kCacheBytes = 1u << 20;  // destination rows made ahead for small requests
constexpr uint32_t kBandRows = 256;

enum Turn { kRight, kLeft };

// Transposes an 8 x 8 block: byte i of the result (from the top) is column i of the input.
inline uint64_t Transpose8(uint64_t x) {
    uint64_t t;
    t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
    x = x ^ t ^ (t << 7);
    t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
    x = x ^ t ^ (t << 14);
    t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
    x = x ^ t ^ (t << 28);
    return x;
}

// Rows made ahead for callers that ask for few rows at a time.
struct RowCache {
    uint32_t first = 0, count = 0;
    Turn turn = kRight;
    std::unique_ptr<uint8_t[]> data;
};

// The whole rotation state lives in the caller's block; only the row cache is on the heap, and
// only between small requests: it goes with the last row, or with the next RotateInit.
struct RotateBlock {
    uint32_t tag;
    uint32_t srcW, srcH;
    uint32_t next;  // next destination row handed out
    EncoderReadCallback read;
    EncoderSeekCallback seek;
    HANDLE file;
    RowCache* cache;
};
static_assert(sizeof(void*) != 8 || sizeof(RotateBlock) == ROTATE_STATE_SIZE);
static_assert(sizeof(RotateBlock) <= ROTATE_STATE_SIZE);

class Rotator {
public:
    explicit Rotator(const RotateBlock& b)
        : b_(b), srcW_(b.srcW), srcH_(b.srcH), dstH_(b.srcW), srcRow_(RowBytes(b.srcW)), dstRow_(RowBytes(b.srcH)) {
        bandRows_ = uint32_t(std::clamp<size_t>(kBandBytes / srcRow_ / 8 * 8, 8, kBandRows));
        // A page narrower than 8 pixels turns into fewer than 8 rows: never more than it has.
        cacheRows_ = uint32_t(std::min<size_t>(std::max<size_t>(kCacheBytes / dstRow_, 8), dstH_));
    }
    const RotateBlock& Block() const { return b_; }

    int Out(Turn turn, LPBYTE dest, LONG rows) {
        if (rows < 0 || (rows > 0 && !dest)) return ENCODE_ERROR_PARAMETER;
        const uint32_t want = uint32_t(rows);
        const uint32_t n = std::min(want, dstH_ - b_.next);
        bool readFailed = false;
        uint32_t done = 0;
        while (done < n) {
            const uint32_t y = b_.next + done;
            RowCache* c = b_.cache;
            if (c && c->count && c->turn == turn && y >= c->first && y < c->first + c->count) {
                const uint32_t k = std::min(n - done, c->first + c->count - y);
                std::memcpy(dest + size_t(done) * dstRow_, c->data.get() + size_t(y - c->first) * dstRow_,
                            size_t(k) * dstRow_);
                done += k;
                continue;
            }
            int rc;
            if (n - done >= cacheRows_) {
                rc = Make(turn, y, n - done, dest + size_t(done) * dstRow_);
                if (rc != ENCODE_ERROR_MEMORY) done = n;
            } else {
                if (!c) {
                    c = new (std::nothrow) RowCache;
                    if (c) c->data.reset(new (std::nothrow) uint8_t[size_t(cacheRows_) * dstRow_]);
                    if (!c || !c->data) {
                        delete c;
                        return ENCODE_ERROR_MEMORY;
                    }
                    b_.cache = c;
                }
                c->first = y;
                c->count = std::min(cacheRows_, dstH_ - y);
                c->turn = turn;
                rc = Make(turn, y, c->count, c->data.get());
                if (rc == ENCODE_ERROR_MEMORY) c->count = 0;
            }
            if (rc == ENCODE_ERROR_MEMORY) return rc;
            readFailed |= rc == ENCODE_ERROR_READ;
        }
        b_.next += n;
        if (b_.next >= dstH_) Release();
        if (readFailed) return ENCODE_ERROR_READ;
        return n < want ? ENCODE_ERROR_ROWS : ENCODE_OK;
    }

    void Release() {
        delete b_.cache;
        b_.cache = nullptr;
    }

private:
    // Reads source rows [first, first + count) into band; what is not read stays white.
    bool ReadBand(uint8_t* band, uint32_t first, uint32_t count) {
        const size_t bytes = size_t(count) * srcRow_;
        std::memset(band, 0xFF, bytes);
        const LONG at = LONG(size_t(first) * srcRow_);
        return b_.seek(b_.file, at, 0) == at && b_.read(b_.file, band, DWORD(bytes));
    }

    // Destination rows [y0, y0 + n) into out (n rows of dstRow_ bytes).
    int Make(Turn turn, uint32_t y0, uint32_t n, uint8_t* out) {
        std::unique_ptr<uint8_t[]> band(new (std::nothrow) uint8_t[size_t(bandRows_) * srcRow_]);
        if (!band) return ENCODE_ERROR_MEMORY;
        bool readOk = true;
        std::memset(out, 0xFF, size_t(n) * dstRow_);
        // Source columns that become these rows, as bytes of a source row.
        const uint32_t c0 = turn == kRight ? y0 : srcW_ - y0 - n;
        const uint32_t c1 = turn == kRight ? y0 + n - 1 : srcW_ - 1 - y0;
        const uint32_t b0 = c0 / 8, b1 = c1 / 8;
        const uint32_t groups = (srcH_ + 7) / 8;  // destination bytes holding pixels
        const uint32_t perBand = bandRows_ / 8;
        for (uint32_t k0 = 0; k0 < groups; k0 += perBand) {
            const uint32_t k1 = std::min(groups, k0 + perBand);
            // Destination byte k takes source rows r(k, j), j = 0..7 from its leftmost bit.
            int64_t lo, hi;  // source rows of the band, [lo, hi)
            if (turn == kRight) {
                lo = std::max<int64_t>(0, int64_t(srcH_) - 8 * int64_t(k1));
                hi = int64_t(srcH_) - 8 * int64_t(k0);
            } else {
                lo = 8 * int64_t(k0);
                hi = std::min<int64_t>(srcH_, 8 * int64_t(k1));
            }
            readOk &= ReadBand(band.get(), uint32_t(lo), uint32_t(hi - lo));
            for (uint32_t k = k0; k < k1; ++k) {
                const uint8_t* rows[8];
                for (int j = 0; j < 8; ++j) {
                    const int64_t r = turn == kRight ? int64_t(srcH_) - 1 - 8 * int64_t(k) - j : 8 * int64_t(k) + j;
                    rows[j] = (r >= lo && r < hi) ? band.get() + size_t(r - lo) * srcRow_ : nullptr;
                }
                for (uint32_t b = b0; b <= b1; ++b) {
                    uint64_t x = 0;
                    for (int j = 0; j < 8; ++j) x = (x << 8) | (rows[j] ? rows[j][b] : 0xFFu);
                    x = Transpose8(x);
                    // Column i of this byte is destination row y = c (right) or srcW - 1 - c (left),
                    // c = 8b + i; only the rows in [y0, y0 + n) are wanted.
                    const int64_t c0 = int64_t(b) * 8;
                    const int64_t lo = turn == kRight ? int64_t(y0) - c0 : int64_t(srcW_) - c0 - y0 - n;
                    const int64_t hi = turn == kRight ? int64_t(y0) + n - c0 : int64_t(srcW_) - c0 - y0;
                    const int i0 = int(std::max<int64_t>(0, lo)), i1 = int(std::min<int64_t>(8, hi));
                    for (int i = i0; i < i1; ++i) {
                        const int64_t y = turn == kRight ? c0 + i : int64_t(srcW_) - 1 - c0 - i;
                        out[size_t(y - y0) * dstRow_ + k] = uint8_t(x >> (56 - 8 * i));
                    }
                }
            }
        }
        return readOk ? ENCODE_OK : ENCODE_ERROR_READ;
    }

    RotateBlock b_;
    uint32_t srcW_, srcH_, dstH_;
    size_t srcRow_, dstRow_;
    uint32_t bandRows_ = 0, cacheRows_ = 0;
};

RotateBlock LoadBlock(const void* p) {
    RotateBlock b;
    std::memcpy(&b, p, sizeof b);
    return b;
}

void StoreBlock(void* p, const RotateBlock& b) { std::memcpy(p, &b, sizeof b); }

int TurnOut(LPVOID pState, Turn turn, LPBYTE dest, LONG rows) {
    if (!pState) return ENCODE_ERROR_PARAMETER;
    const RotateBlock b = LoadBlock(pState);
    if (b.tag != kLiveTag) return ENCODE_ERROR_STATE;
    Rotator r(b);
    const int rc = r.Out(turn, dest, rows);
    StoreBlock(pState, r.Block());
    return rc;
}

}  // namespace

DLLEXPORT int WINAPI RotateInit(LPVOID pState, LONG lRotHeight, LONG lRotWidth, EncoderReadCallback pfnRead,
                                EncoderSeekCallback pfnSeek, HANDLE hFile) {
    if (!pState) return ENCODE_ERROR_PARAMETER;
    RotateBlock old = LoadBlock(pState);
    if (old.tag == kLiveTag) delete old.cache;
    StoreBlock(pState, RotateBlock{});
    if (!pfnRead || !pfnSeek) return ENCODE_ERROR_PARAMETER;
    if (lRotHeight <= 0 || lRotWidth <= 0 || lRotHeight > ENCODE_MAX_SIDE || lRotWidth > ENCODE_MAX_SIDE)
        return ENCODE_ERROR_PARAMETER;
    const uint32_t srcW = uint32_t(lRotHeight), srcH = uint32_t(lRotWidth);
    // The whole source must lie within what the seek callback can reach.
    if (uint64_t(RowBytes(srcW)) * srcH > 0x7FFFFFFFull) return ENCODE_ERROR_PARAMETER;
    StoreBlock(pState, RotateBlock{kLiveTag, srcW, srcH, 0, pfnRead, pfnSeek, hFile, nullptr});
    return pfnSeek(hFile, 0, 0) == 0 ? ENCODE_OK : ENCODE_ERROR_SEEK;
}

DLLEXPORT int WINAPI RotateOut(LPVOID pState, LPBYTE lpDest, LONG lRows) {
    return TurnOut(pState, kRight, lpDest, lRows);
}

DLLEXPORT int WINAPI LeftRotateOut(LPVOID pState, LPBYTE lpDest, LONG lRows) {
    return TurnOut(pState, kLeft, lpDest, lRows);
}
