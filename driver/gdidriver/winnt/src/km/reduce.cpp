// Brush patterns of 24 bits a pixel reduced to black and white.
#include "reduce.h"

#include <cstring>
#include <new>
#include <vector>

namespace {

// Turns 24-bit pixel rows into 1-bit rows in two ways: one judges each pixel alone by its number
// of set bits, the other passes the error of each black or white choice on to neighbours not yet
// visited. Both clear an output row before setting its white bits, so pOut needs cy rows of cjOut
// bytes, with cjOut at least (cx + 7) / 8.
int Bits(BYTE b) { return __builtin_popcount(b); }

// MulDiv: a * b / c rounded half away from zero.
LONG MulDivRound(LONG a, LONG b, LONG c) {
    long long p = static_cast<long long>(a) * b;
    long long q = (p >= 0 ? p + c / 2 : p - c / 2) / c;
    return static_cast<LONG>(q);
}

void SetWhite(BYTE* row, LONG x) { row[x >> 3] |= static_cast<BYTE>(0x80 >> (x & 7)); }

}  // namespace

void ReduceDotCount(const BYTE* pScan0, LONG lDelta, LONG cx, LONG cy, LONG lThreshold, BYTE* pOut, LONG cjOut) {
    for (LONG y = 0; y < cy; ++y) {
        const BYTE* s = pScan0 + static_cast<ptrdiff_t>(y) * lDelta;
        BYTE* o = pOut + static_cast<size_t>(y) * cjOut;
        std::memset(o, 0, static_cast<size_t>(cjOut));
        for (LONG x = 0; x < cx; ++x) {
            // Bits are counted, not brightness: bytes FF, 0F and 00 give n = 12, which is 50
            // percent, so the pixel is white for a threshold up to 50.
            int n = Bits(s[3 * x]) + Bits(s[3 * x + 1]) + Bits(s[3 * x + 2]);
            if (MulDivRound(n, 100, 24) >= lThreshold) SetWhite(o, x);
        }
    }
}

BOOL ReduceGrayDiffusion(const BYTE* pScan0, LONG lDelta, LONG cx, LONG cy, BYTE* pOut, LONG cjOut) {
    std::vector<int> g;
    try {
        g.resize(static_cast<size_t>(cx) * cy);
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    for (LONG y = 0; y < cy; ++y) {
        const BYTE* s = pScan0 + static_cast<ptrdiff_t>(y) * lDelta;
        for (LONG x = 0; x < cx; ++x)
            g[static_cast<size_t>(y) * cx + x] = (77 * s[3 * x + 2] + 151 * s[3 * x + 1] + 28 * s[3 * x] + 128) >> 8;
    }
    // A neighbour outside the pattern gives null and its share of the error is dropped.
    auto at = [&](LONG x, LONG y) -> int* {
        return (x >= 0 && x < cx && y < cy) ? &g[static_cast<size_t>(y) * cx + x] : nullptr;
    };
    for (LONG y = 0; y < cy; ++y)
        for (LONG x = 0; x < cx; ++x) {
            int& v = g[static_cast<size_t>(y) * cx + x];
            // A gray of 100 turns to 0 and leaves err = 100, so 31, 18, 31 and 18 are passed on.
            int after = v >= 128 ? 255 : 0;
            int err = v - after;
            v = after;
            if (int* p = at(x + 1, y)) *p += err * 5 / 16;
            if (int* p = at(x - 1, y + 1)) *p += err * 3 / 16;
            if (int* p = at(x, y + 1)) *p += err * 5 / 16;
            if (int* p = at(x + 1, y + 1)) *p += err * 3 / 16;
        }
    for (LONG y = 0; y < cy; ++y) {
        BYTE* o = pOut + static_cast<size_t>(y) * cjOut;
        std::memset(o, 0, static_cast<size_t>(cjOut));
        for (LONG x = 0; x < cx; ++x)
            if (g[static_cast<size_t>(y) * cx + x] == 255) SetWhite(o, x);
    }
    return TRUE;
}
