// Arbitrary bytes as RLE4 or RLE8 bits of a small bitmap, stretched onto a 1-bit page: the
// decoder stays inside the data and the bitmap, whatever the runs, deltas and escapes say.
#include <cstdint>
#include <cstring>
#include <vector>

#include "eng/engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    ULONG format = (data[0] & 1) ? BMF_4RLE : BMF_8RLE;
    LONG w = 1 + data[1] % 48, h = 1 + data[2] % 48;
    std::vector<BYTE> bits(data + 3, data + size);
    if (bits.empty()) bits.push_back(0);
    HBITMAP src = EngCreateBitmap(SIZEL{w, h}, static_cast<LONG>(bits.size()), format, (data[0] & 2) ? BMF_TOPDOWN : 0,
                                  bits.data());
    HBITMAP dst = EngCreateBitmap(SIZEL{40, 40}, 0, BMF_1BPP, BMF_TOPDOWN, nullptr);
    SURFOBJ* s = EngLockSurface(reinterpret_cast<HSURF>(src));
    SURFOBJ* d = EngLockSurface(reinterpret_cast<HSURF>(dst));
    RECTL rd{-3, 2, 38, 41}, rs{0, 0, w, h};
    ULONG table[256];
    for (int i = 0; i < 256; ++i) table[i] = i & 1;
    XLATEOBJ xlo{};
    xlo.flXlate = XO_TABLE;
    xlo.cEntries = 256;
    xlo.pulXlate = table;
    EngStretchBlt(d, s, nullptr, nullptr, &xlo, nullptr, nullptr, &rd, &rs, nullptr, COLORONCOLOR);
    POINTL p{static_cast<LONG>(data[1] % 7), 0};
    EngBitBlt(d, s, nullptr, nullptr, &xlo, &rd, &p, nullptr, nullptr, nullptr, 0xCCCC);
    EngUnlockSurface(s);
    EngUnlockSurface(d);
    EngDeleteSurface(reinterpret_cast<HSURF>(src));
    EngDeleteSurface(reinterpret_cast<HSURF>(dst));
    return 0;
}
