// Bit-block transfers: ROP4 (foreground code in the low byte, background code where the mask is
// 0), any source format through the colour translation, brushes, and point-sampled stretching.
// 1-bit targets with 1-bit or no sources run a byte at a time, 32-bit targets a row of words at a
// time; everything else a pixel at a time.
#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "eng/engine.h"

namespace plat::eng {
namespace {

// Bit (4P + 2S + D) of the code gives the result bit.
template <class T>
T EvalRop(unsigned r, T d, T s, T p) {
    // Each line adds one of the eight input combinations, on all bits of T at once. Code 0xCC has
    // bits 2, 3, 6 and 7 set, the four where S is 1, so the result is S; 0xAA likewise gives D.
    T out = 0;
    if (r & 0x01) out |= ~p & ~s & ~d;
    if (r & 0x02) out |= ~p & ~s & d;
    if (r & 0x04) out |= ~p & s & ~d;
    if (r & 0x08) out |= ~p & s & d;
    if (r & 0x10) out |= p & ~s & ~d;
    if (r & 0x20) out |= p & ~s & d;
    if (r & 0x40) out |= p & s & ~d;
    if (r & 0x80) out |= p & s & d;
    return out;
}

using RowFn = void (*)(BYTE* out, const BYTE* d, const BYTE* s, const BYTE* p, size_t n);

template <unsigned R>
void RopRow(BYTE* out, const BYTE* d, const BYTE* s, const BYTE* p, size_t n) {
    // Rows need not be aligned to 8 bytes, so words go through memcpy. Each group is read in full
    // before it is written, which lets out be the same row as d.
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t D, S, P;
        std::memcpy(&D, d + i, 8);
        std::memcpy(&S, s + i, 8);
        std::memcpy(&P, p + i, 8);
        uint64_t v = EvalRop<uint64_t>(R, D, S, P);
        std::memcpy(out + i, &v, 8);
    }
    for (; i < n; ++i) out[i] = EvalRop<BYTE>(R, d[i], s[i], p[i]);
}

// The index is the ROP code, so kRowFns[code] is the row loop built for that code.
template <size_t... I>
constexpr std::array<RowFn, 256> MakeRowTable(std::index_sequence<I...>) {
    return {&RopRow<I>...};
}
constexpr auto kRowFns = MakeRowTable(std::make_index_sequence<256>{});

// Compares the code bits that differ just in S. For 0xCC, (0x33 ^ 0xCC) & 0x33 is 0x33, so the
// source matters; for 0xF0, (0x3C ^ 0xF0) & 0x33 is 0 and a source is not required.
bool UsesSource(unsigned r) { return ((r >> 2) ^ r) & 0x33; }
// The same test for P, whose weight is 4: 0xF0 gives 0x0F and uses the pattern, 0xCC gives 0.
bool UsesPattern(unsigned r) { return ((r >> 4) ^ r) & 0x0F; }

// Relies on the order of the BMF constants. The run-length formats come after BMF_32BPP and are
// refused, so sources go through Readable first.
bool Drawable(const SURFOBJ* so) {
    return so && so->pvScan0 && so->iBitmapFormat >= BMF_1BPP && so->iBitmapFormat <= BMF_32BPP;
}

// C++ keeps the sign of a in a % m, which would index before a pattern: Mod(-1, 8) is 7. m must be
// positive.
LONG Mod(LONG a, LONG m) {
    LONG r = a % m;
    return r < 0 ? r + m : r;
}

// A readable stand-in for a run-length source: decoded to 4 or 8 bits a pixel.
struct Decoded {
    SURFOBJ so{};
    std::vector<BYTE> bits;
};
// The result is src itself or points into tmp, so tmp has to live as long as the result is used.
// Null comes back for a missing source or one without bits, which the callers' Drawable test then
// rejects.
const SURFOBJ* Readable(const SURFOBJ* src, Decoded& tmp) {
    if (!src || (src->iBitmapFormat != BMF_4RLE && src->iBitmapFormat != BMF_8RLE)) return src;
    if (!src->pvBits) return nullptr;
    LONG stride = 0;
    DecodeRle(static_cast<const BYTE*>(src->pvBits), src->cjBits, src->iBitmapFormat, src->sizlBitmap.cx,
              src->sizlBitmap.cy, (src->fjBitmap & BMF_TOPDOWN) != 0, tmp.bits, stride);
    tmp.so = *src;
    tmp.so.iBitmapFormat = src->iBitmapFormat == BMF_4RLE ? BMF_4BPP : BMF_8BPP;
    tmp.so.pvBits = tmp.so.pvScan0 = tmp.bits.data();
    tmp.so.lDelta = stride;
    tmp.so.cjBits = static_cast<ULONG>(tmp.bits.size());
    return &tmp.so;
}

// A copy of a surface's bits, for a source that is also the target.
struct Snapshot {
    SURFOBJ so{};
    std::vector<BYTE> bits;
};
// Rows are stored in order of y with a positive stride, even when the source has a negative
// lDelta. The result points into tmp.
const SURFOBJ* Copy(const SURFOBJ* src, Snapshot& tmp) {
    LONG stride = std::abs(src->lDelta);
    tmp.bits.resize(static_cast<size_t>(stride) * src->sizlBitmap.cy);
    for (LONG y = 0; y < src->sizlBitmap.cy; ++y)
        std::memcpy(tmp.bits.data() + static_cast<size_t>(y) * stride,
                    static_cast<const BYTE*>(src->pvScan0) + static_cast<ptrdiff_t>(y) * src->lDelta, stride);
    tmp.so = *src;
    tmp.so.pvBits = tmp.so.pvScan0 = tmp.bits.data();
    tmp.so.lDelta = stride;
    return &tmp.so;
}

// The defaults describe a solid colour of 0, which is what a code that ignores the pattern runs
// with. brush is borrowed from the caller.
struct PatternSource {
    bool solid = true;
    ULONG color = 0;
    const Brush* brush = nullptr;
    POINTL org{0, 0};
    ULONG At(LONG x, LONG y) const {
        if (solid) return color;
        // The pattern repeats in all directions from org. With width 8 and org.x 3, target column
        // 1 takes pattern column Mod(-2, 8) = 6.
        return brush->pattern[static_cast<size_t>(Mod(y - org.y, brush->patH)) * brush->patW +
                              Mod(x - org.x, brush->patW)];
    }
};

// Eight bits of a 1-bit row starting at bit `pos`; bits outside the row read as 0.
BYTE Bits8(const BYTE* row, LONG rowBytes, LONG pos) {
    // The shift rounds down for negative positions. For pos -3, q is -1 and sh is 5: hi reads as
    // 0, and the result is three 0 bits followed by the first five bits of the row.
    LONG q = pos >> 3;
    int sh = pos & 7;
    unsigned hi = (q >= 0 && q < rowBytes) ? row[q] : 0;
    unsigned lo = (q + 1 >= 0 && q + 1 < rowBytes) ? row[q + 1] : 0;
    return static_cast<BYTE>(((hi << 8 | lo) << sh) >> 8);
}

// Bytes of a 1-bit row from bit `pos` on, shifted to byte boundaries.
void ShiftRow(BYTE* out, size_t n, const BYTE* row, LONG rowBytes, LONG pos) {
    LONG q0 = pos >> 3;
    int sh = pos & 7;
    for (size_t k = 0; k < n; ++k) {
        LONG q = q0 + static_cast<LONG>(k);
        // The direct path needs both neighbouring bytes inside the row. Positions before the row,
        // its last byte and anything beyond go through Bits8, which checks each byte.
        if (q >= 0 && q + 1 < rowBytes)
            out[k] = sh ? static_cast<BYTE>((row[q] << sh) | (row[q + 1] >> (8 - sh))) : row[q];
        else
            out[k] = Bits8(row, rowBytes, pos + static_cast<LONG>(k) * 8);
    }
}

// One prepared transfer, shared by the rectangles of a clip. src and mask are set just when
// needSrc and needMask are, so the row loops test those flags before touching them.
struct Blt {
    SURFOBJ* dst;
    const SURFOBJ* src;
    const SURFOBJ* mask;
    XLATEOBJ* xlo;
    PatternSource pat;
    unsigned fg, bg;
    bool needSrc, needMask;
};

void BltRect1(const Blt& b, const RECTL& r, LONG sx, LONG sy, LONG mx, LONG my) {
    // The span of target bytes that hold the rectangle, both ends included. The row buffers all
    // line up with byte b0, so the operation runs on whole bytes and the edges are repaired at the
    // end.
    LONG b0 = r.left >> 3, b1 = (r.right - 1) >> 3;
    size_t nb = static_cast<size_t>(b1 - b0 + 1);
    std::vector<BYTE> S(nb, 0), P(nb, 0), M(nb, 0xFF), R1(nb), R2(nb);
    int map = 1;  // source bit to target bit: 0 zero, 1 same, 2 inverted, 3 one
    // Only the lowest bit of each translated colour counts. If 0 becomes 1 and 1 becomes 0, map is
    // 2 and the source row is inverted; without a translation the bits pass as they are.
    if (b.needSrc && b.src && b.xlo) {
        ULONG m0 = XLATEOBJ_iXlate(b.xlo, 0) & 1, m1 = XLATEOBJ_iXlate(b.xlo, 1) & 1;
        map = m0 == 0 ? (m1 ? 1 : 0) : (m1 ? 3 : 2);
    }
    LONG srcBytes = b.src ? (b.src->sizlBitmap.cx + 7) / 8 : 0;
    LONG maskBytes = b.mask ? (b.mask->sizlBitmap.cx + 7) / 8 : 0;
    // Pattern rows tiled once per call: a period of lcm(width, 8) pixels.
    std::vector<std::vector<BYTE>> tiles;
    size_t period = 1;
    if (!b.pat.solid) {
        LONG w = b.pat.brush->patW, h = b.pat.brush->patH;
        // Grows to the first multiple of the width that fills whole bytes: width 6 gives 24 pixels
        // or 3 bytes, width 8 gives 1 byte.
        LONG l = w;
        while (l % 8) l += w;
        period = static_cast<size_t>(l / 8);
        tiles.resize(h);
        for (LONG py = 0; py < h; ++py) {
            auto& t = tiles[py];
            // A full period is written even if the rectangle is narrower, so the buffer must hold
            // the larger of the two. It is cut to nb afterwards.
            t.assign(std::max(period, nb), 0);
            // Starts at the first pixel of byte b0, not at r.left, to line up with the other row
            // buffers.
            LONG c = Mod(b0 * 8 - b.pat.org.x, w);
            for (size_t i = 0; i < period * 8; ++i) {
                if (b.pat.brush->pattern[static_cast<size_t>(py) * w + c] & 1) t[i >> 3] |= 0x80 >> (i & 7);
                if (++c == w) c = 0;
            }
            t.resize(nb);
            // After one period the bytes repeat, so the rest is copied from period bytes earlier.
            for (size_t k = period; k < nb; ++k) t[k] = t[k - period];
        }
    } else {
        std::fill(P.begin(), P.end(), (b.pat.color & 1) ? 0xFF : 0x00);
    }
    // The leftmost pixel is the highest bit. Left 3 gives 0x1F and right 13 gives 0xF8. When both
    // edges fall in one byte the masks are combined: left 3 and right 6 give 0x1F & 0xFC = 0x1C,
    // pixels 3 to 5.
    BYTE first = static_cast<BYTE>(0xFF >> (r.left & 7));
    BYTE last = static_cast<BYTE>(0xFF << (7 - ((r.right - 1) & 7)));
    if (nb == 1) first &= last;
    for (LONG y = r.top; y < r.bottom; ++y) {
        BYTE* drow = static_cast<BYTE*>(b.dst->pvScan0) + static_cast<ptrdiff_t>(y) * b.dst->lDelta + b0;
        if (b.needSrc) {
            const BYTE* srow = static_cast<const BYTE*>(b.src->pvScan0) +
                               static_cast<ptrdiff_t>(sy + (y - r.top)) * b.src->lDelta;
            // Backing up by r.left & 7 puts the source pixel for r.left at the same bit position
            // as in the target byte. The start may be negative; ShiftRow yields zeros there, and
            // the edge mask discards them.
            ShiftRow(S.data(), nb, srow, srcBytes, sx - (r.left & 7));
            if (map != 1)
                for (size_t k = 0; k < nb; ++k) S[k] = map == 2 ? static_cast<BYTE>(~S[k]) : map == 0 ? 0 : 0xFF;
        }
        if (b.needMask) {
            const BYTE* mrow = static_cast<const BYTE*>(b.mask->pvScan0) +
                               static_cast<ptrdiff_t>(my + (y - r.top)) * b.mask->lDelta;
            ShiftRow(M.data(), nb, mrow, maskBytes, mx - (r.left & 7));
        }
        const BYTE* prow = b.pat.solid ? P.data() : tiles[Mod(y - b.pat.org.y, b.pat.brush->patH)].data();
        kRowFns[b.fg](R1.data(), drow, S.data(), prow, nb);
        // Both codes are computed for the whole row, then each bit is chosen by the mask: 1 takes
        // the foreground result, 0 the background.
        if (b.needMask) {
            kRowFns[b.bg](R2.data(), drow, S.data(), prow, nb);
            for (size_t k = 0; k < nb; ++k) R1[k] = static_cast<BYTE>((R1[k] & M[k]) | (R2[k] & ~M[k]));
        }
        // The edge bytes are saved before the copy overwrites them, then the pixels outside the
        // rectangle are put back.
        BYTE d0 = drow[0], dn = drow[nb - 1];
        std::memcpy(drow, R1.data(), nb);
        drow[0] = static_cast<BYTE>((R1[0] & first) | (d0 & ~first));
        if (nb > 1) drow[nb - 1] = static_cast<BYTE>((R1[nb - 1] & last) | (dn & ~last));
    }
}

// 32-bit targets: a row at a time over 32-bit words, the source first turned into a row of
// target pixels; a plain copy between 32-bit surfaces is a row copy.
void BltRect32(const Blt& b, const RECTL& r, LONG sx, LONG sy, LONG mx, LONG my) {
    size_t n = static_cast<size_t>(r.right - r.left), bytes = n * 4;
    // Buffers that this transfer does not use stay empty.
    std::vector<ULONG> S(b.needSrc ? n : 0), P(b.pat.solid ? n : 0), R1(b.needMask ? n : 0), R2(b.needMask ? n : 0);
    bool trivial = !b.xlo || (b.xlo->flXlate & XO_TRIVIAL);
    bool same = b.needSrc && b.src->iBitmapFormat == BMF_32BPP && trivial;
    // With a table the colours are looked up here, without a call per pixel.
    const ULONG* table = b.xlo && (b.xlo->flXlate & XO_TABLE) ? b.xlo->pulXlate : nullptr;
    ULONG entries = table ? b.xlo->cEntries : 0;
    // 0xCC is the plain source copy. It qualifies when no translation or mask is involved, and
    // pattern and target are then not read.
    bool copy = same && !b.needMask && b.fg == 0xCC;
    // Pattern rows tiled once per call.
    std::vector<std::vector<ULONG>> tiles;
    if (b.pat.solid) {
        std::fill(P.begin(), P.end(), b.pat.color);
    } else {
        const Brush& br = *b.pat.brush;
        tiles.resize(br.patH);
        for (LONG py = 0; py < br.patH; ++py) {
            tiles[py].resize(n);
            // One word per pixel, so unlike the 1-bit tiles this starts at r.left itself.
            LONG c = Mod(r.left - b.pat.org.x, br.patW);
            for (size_t i = 0; i < n; ++i) {
                tiles[py][i] = br.pattern[static_cast<size_t>(py) * br.patW + c];
                if (++c == br.patW) c = 0;
            }
        }
    }
    for (LONG y = r.top; y < r.bottom; ++y) {
        BYTE* drow = static_cast<BYTE*>(b.dst->pvScan0) + static_cast<ptrdiff_t>(y) * b.dst->lDelta + 4 * r.left;
        const BYTE* srow = nullptr;
        if (b.needSrc) {
            LONG row = sy + (y - r.top);
            srow = static_cast<const BYTE*>(b.src->pvScan0) + static_cast<ptrdiff_t>(row) * b.src->lDelta;
            if (same) {
                // The operation can read the surface directly, as its words already are target
                // pixels.
                srow += 4 * sx;
                if (copy) {
                    std::memmove(drow, srow, bytes);
                    continue;
                }
            } else {
                for (size_t i = 0; i < n; ++i) {
                    ULONG v = GetPixel(b.src, sx + static_cast<LONG>(i), row);
                    // Values beyond the end of the table become 0.
                    S[i] = table ? (v < entries ? table[v] : 0) : trivial ? v : XLATEOBJ_iXlate(b.xlo, v);
                }
                srow = reinterpret_cast<const BYTE*>(S.data());
            }
        }
        const ULONG* prow = b.pat.solid ? P.data() : tiles[Mod(y - b.pat.org.y, b.pat.brush->patH)].data();
        const BYTE* pbytes = reinterpret_cast<const BYTE*>(prow);
        // The row functions load from the source pointer whatever the code, so it must be
        // readable. Without a source the code does not depend on S, and the pattern row serves as
        // filler of the right length.
        const BYTE* sbytes = srow ? srow : pbytes;
        if (!b.needMask) {
            kRowFns[b.fg](drow, drow, sbytes, pbytes, bytes);  // each word is read before it is written
            continue;
        }
        BYTE* out = reinterpret_cast<BYTE*>(R1.data());
        // Both results go to separate buffers because each needs the old target row; it is
        // overwritten after the mask has chosen between them.
        kRowFns[b.fg](out, drow, sbytes, pbytes, bytes);
        kRowFns[b.bg](reinterpret_cast<BYTE*>(R2.data()), drow, sbytes, pbytes, bytes);
        for (size_t i = 0; i < n; ++i)
            if (!GetPixel(b.mask, mx + static_cast<LONG>(i), my + (y - r.top))) R1[i] = R2[i];
        std::memcpy(drow, out, bytes);
    }
}

void BltRectAny(const Blt& b, const RECTL& r, LONG sx, LONG sy, LONG mx, LONG my) {
    for (LONG y = r.top; y < r.bottom; ++y)
        for (LONG x = r.left; x < r.right; ++x) {
            ULONG d = GetPixel(b.dst, x, y);
            // Offsets from the corner of r carry over to the source and the mask, whose start
            // points were already moved to match this clip rectangle.
            ULONG s = b.needSrc ? XLATEOBJ_iXlate(b.xlo, GetPixel(b.src, sx + x - r.left, sy + y - r.top)) : 0;
            ULONG p = b.pat.At(x, y);
            unsigned code = b.fg;
            if (b.needMask && !GetPixel(b.mask, mx + x - r.left, my + y - r.top)) code = b.bg;
            SetPixel(b.dst, x, y, EvalRop<ULONG>(code, d, s, p));
        }
}

bool MakePattern(BRUSHOBJ* pbo, POINTL* pptlBrush, PatternSource& pat) {
    // No brush counts as a solid colour with all bits set.
    if (!pbo) {
        pat.solid = true;
        pat.color = 0xFFFFFFFF;
        return true;
    }
    // 0xFFFFFFFF in iSolidColor marks a patterned brush. Such a BRUSHOBJ must be the start of a
    // Brush, because the cast below reads the fields that follow it.
    if (pbo->iSolidColor != 0xFFFFFFFF) {
        pat.solid = true;
        pat.color = pbo->iSolidColor;
        return true;
    }
    auto* br = reinterpret_cast<const Brush*>(pbo);
    // With this size check the index computed in PatternSource::At stays inside the pattern, and
    // Mod is not given a zero divisor.
    if (br->patW <= 0 || br->patH <= 0 || br->pattern.size() != static_cast<size_t>(br->patW) * br->patH)
        return false;
    pat.solid = false;
    pat.brush = br;
    if (pptlBrush) pat.org = *pptlBrush;
    return true;
}

}  // namespace

// Mix codes run from 1 to 16, and 16 wraps to entry 0. R2_COPYPEN is 13 and gives 0xF0, the
// pattern itself. None of the entries depends on S, so a mix needs no source surface.
BYTE Rop3OfMix(ULONG r2) {
    static const BYTE map[16] = {0xFF, 0x00, 0x05, 0x0A, 0x0F, 0x50, 0x55, 0x5A,
                                 0x5F, 0xA0, 0xA5, 0xAA, 0xAF, 0xF0, 0xF5, 0xFA};
    return map[r2 & 15];
}

BOOL PaintMask(SURFOBJ* pso, const std::vector<BYTE>& mask, LONG stride, const RECTL& bounds, CLIPOBJ* pco,
               BRUSHOBJ* pbo, POINTL* pptlBrush, MIX mix) {
    // Wraps the caller's mask bits in a temporary surface the size of bounds, so that mask pixel
    // (0, 0) falls on the top left corner of bounds. The const_cast is for the field's type; the
    // transfer only reads a mask.
    SURFOBJ m{};
    m.sizlBitmap = {bounds.right - bounds.left, bounds.bottom - bounds.top};
    m.iBitmapFormat = BMF_1BPP;
    m.pvBits = m.pvScan0 = const_cast<BYTE*>(mask.data());
    m.lDelta = stride;
    m.cjBits = static_cast<ULONG>(mask.size());
    m.fjBitmap = BMF_TOPDOWN;
    RECTL trg = bounds;
    POINTL org{0, 0};
    // The background code 0xAA keeps the target where the mask is 0. Mix 13 gives 0xAAF0: brush
    // where the mask is set, no change elsewhere.
    ROP4 rop = (0xAAu << 8) | Rop3OfMix(mix & 0xFF);
    return EngBitBlt(pso, nullptr, &m, pco, nullptr, &trg, nullptr, &org, pbo, pptlBrush, rop);
}

}  // namespace plat::eng

using namespace plat::eng;

extern "C" {

BOOL APIENTRY EngBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                        RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush,
                        ROP4 rop4) {
    if (!Drawable(psoTrg) || !prclTrg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Blt b{};
    b.dst = psoTrg;
    b.fg = rop4 & 0xFF;
    b.bg = (rop4 >> 8) & 0xFF;
    // With equal codes the mask could not change the result, so it is neither required nor read.
    b.needMask = b.fg != b.bg;
    b.needSrc = UsesSource(b.fg) || (b.needMask && UsesSource(b.bg));
    bool needPat = UsesPattern(b.fg) || (b.needMask && UsesPattern(b.bg));
    // b.src may point into either of these, so they have to outlive the loop over the clip
    // rectangles.
    Decoded decoded;
    Snapshot snap;
    if (b.needSrc) {
        b.src = Readable(psoSrc, decoded);
        if (!Drawable(b.src) || !pptlSrc) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        // With shared bits, writing a row could destroy source pixels that are still to be read,
        // so the source is copied first.
        if (b.src->pvScan0 == psoTrg->pvScan0) b.src = Copy(b.src, snap);
        b.xlo = pxlo;
    }
    if (b.needMask) {
        if (!psoMask || psoMask->iBitmapFormat != BMF_1BPP || !psoMask->pvScan0 || !pptlMask) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        b.mask = psoMask;
    }
    if (needPat && !MakePattern(pbo, pptlBrush, b.pat)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    RECTL trg = *prclTrg;
    // Corners given in reverse are put in order; the transfer is not mirrored.
    if (trg.left > trg.right) std::swap(trg.left, trg.right);
    if (trg.top > trg.bottom) std::swap(trg.top, trg.bottom);
    // Every read and write stays inside the target, the source and the mask.
    RECTL limit{0, 0, psoTrg->sizlBitmap.cx, psoTrg->sizlBitmap.cy};
    if (b.needSrc) {
        // Expresses the source's extent in target coordinates. With trg.left 100, source x 10 and
        // width 50, the source covers target columns 90 to 139; outside these there is nothing to
        // read. The mask is treated the same way below.
        LONG dx = trg.left - pptlSrc->x, dy = trg.top - pptlSrc->y;
        RECTL s{dx, dy, dx + b.src->sizlBitmap.cx, dy + b.src->sizlBitmap.cy};
        // Nothing left to draw counts as success, here and in the tests below.
        if (!Intersect(limit, s, limit)) return TRUE;
    }
    if (b.needMask) {
        LONG dx = trg.left - pptlMask->x, dy = trg.top - pptlMask->y;
        RECTL m{dx, dy, dx + b.mask->sizlBitmap.cx, dy + b.mask->sizlBitmap.cy};
        if (!Intersect(limit, m, limit)) return TRUE;
    }
    RECTL cut;
    if (!Intersect(trg, limit, cut)) return TRUE;
    bool fast = psoTrg->iBitmapFormat == BMF_1BPP && (!b.needSrc || b.src->iBitmapFormat == BMF_1BPP);
    for (const RECTL& r : ClipRects(pco, cut)) {
        // Measured from trg.left, not from the clipped rectangle, so cutting the left side moves
        // the source start by the same amount.
        LONG sx = b.needSrc ? pptlSrc->x + (r.left - trg.left) : 0;
        LONG sy = b.needSrc ? pptlSrc->y + (r.top - trg.top) : 0;
        LONG mx = b.needMask ? pptlMask->x + (r.left - trg.left) : 0;
        LONG my = b.needMask ? pptlMask->y + (r.top - trg.top) : 0;
        if (fast)
            BltRect1(b, r, sx, sy, mx, my);
        else if (psoTrg->iBitmapFormat == BMF_32BPP)
            BltRect32(b, r, sx, sy, mx, my);
        else
            BltRectAny(b, r, sx, sy, mx, my);
    }
    return TRUE;
}

BOOL APIENTRY EngCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                          POINTL* pptlSrc) {
    // Both codes are 0xCC, so no mask and no brush are needed.
    return EngBitBlt(psoDest, psoSrc, nullptr, pco, pxlo, prclDest, pptlSrc, nullptr, nullptr, nullptr, 0xCCCC);
}

BOOL APIENTRY EngPaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix) {
    if (!pso) return FALSE;
    // Paints the bounds of the clip, or the whole surface when there is no clip or a trivial one.
    RECTL r = pco && pco->iDComplexity != DC_TRIVIAL ? pco->rclBounds
                                                      : RECTL{0, 0, pso->sizlBitmap.cx, pso->sizlBitmap.cy};
    BYTE code = Rop3OfMix(mix & 0xFF);
    return EngBitBlt(pso, nullptr, nullptr, pco, nullptr, &r, nullptr, nullptr, pbo, pptlBrushOrg,
                     (static_cast<ROP4>(code) << 8) | code);
}

BOOL APIENTRY EngStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                            COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc,
                            POINTL* pptlMask, ULONG iMode) {
    Decoded decoded;
    Snapshot snap;
    const SURFOBJ* src = Readable(psoSrc, decoded);
    if (!Drawable(psoDest) || !Drawable(src) || !prclDest || !prclSrc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (src->pvScan0 == psoDest->pvScan0) src = Copy(src, snap);
    RECTL d = *prclDest, s = *prclSrc;
    // Mirrors when exactly one of the two rectangles is reversed; two reversals cancel out. This
    // must be found before the corners are put in order.
    bool flipX = (d.left > d.right) != (s.left > s.right);
    bool flipY = (d.top > d.bottom) != (s.top > s.bottom);
    if (d.left > d.right) std::swap(d.left, d.right);
    if (d.top > d.bottom) std::swap(d.top, d.bottom);
    if (s.left > s.right) std::swap(s.left, s.right);
    if (s.top > s.bottom) std::swap(s.top, s.bottom);
    LONG dw = d.right - d.left, dh = d.bottom - d.top, sw = s.right - s.left, sh = s.bottom - s.top;
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return TRUE;
    RECTL cut;
    if (!Intersect(d, RECTL{0, 0, psoDest->sizlBitmap.cx, psoDest->sizlBitmap.cy}, cut)) return TRUE;
    // Source column of each target column: the source pixel under the target pixel's centre.
    std::vector<LONG> cols(dw), rows(dh);
    for (LONG i = 0; i < dw; ++i) {
        // Stretching 2 source columns to 4 gives (2i + 1) * 2 / 8 = 0, 0, 1, 1, or 1, 1, 0, 0 when
        // mirrored. The result stays below sw, since 2i + 1 is less than 2 * dw. The 64-bit
        // product avoids overflow.
        LONG k = static_cast<LONG>((static_cast<long long>(2 * i + 1) * sw) / (2LL * dw));
        cols[i] = s.left + (flipX ? sw - 1 - k : k);
    }
    for (LONG i = 0; i < dh; ++i) {
        LONG k = static_cast<LONG>((static_cast<long long>(2 * i + 1) * sh) / (2LL * dh));
        rows[i] = s.top + (flipY ? sh - 1 - k : k);
    }
    for (const RECTL& r : ClipRects(pco, cut))
        for (LONG y = r.top; y < r.bottom; ++y) {
            // r lies within d, so the index is in range. A source position outside the surface is
            // skipped and leaves the target pixel as it was.
            LONG sy = rows[y - d.top];
            if (sy < 0 || sy >= src->sizlBitmap.cy) continue;
            for (LONG x = r.left; x < r.right; ++x) {
                LONG sx = cols[x - d.left];
                if (sx < 0 || sx >= src->sizlBitmap.cx) continue;
                SetPixel(psoDest, x, y, XLATEOBJ_iXlate(pxlo, GetPixel(src, sx, sy)));
            }
        }
    return TRUE;
}

}  // extern "C"
