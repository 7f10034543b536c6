// Ternary raster operations on the 1-bit page, a row of bytes at a time; halftone, hatch and
// pattern bytes anchored to the page.
#include "ternary.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// Combines page, source and pattern bits under one of 256 raster operation codes. TernaryBlt cuts
// the rectangle, then for each row gathers three byte runs covering the same page columns: the
// page itself, the source aligned by ShiftRow and coloured by Choose, and the bytes from Pattern.
// A row function from kRows merges them as whole bytes, after which TernaryBlt puts back the edge
// bits outside the rectangle. Halftone and brush bytes are picked by page row and column, so
// adjoining rectangles continue the same pattern.
template <class T>
constexpr T Eval(unsigned r, T d, T s, T p) {
    T out = 0;
    // Each code bit adds the term for one combination of p, s and d. 0xCC has bits 2, 3, 6 and 7
    // set, the four terms containing s, so the result is s itself.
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

template <unsigned R>
void RopRow(BYTE* out, const BYTE* d, const BYTE* s, const BYTE* p, size_t n) {
    size_t i = 0;
    // Takes eight bytes a step and the rest singly: 11 bytes are one word and three bytes. Each
    // step loads its inputs before it stores, which is why out may be the same row as d.
    for (; i + 8 <= n; i += 8) {
        uint64_t D, S, P;
        // memcpy lets the rows start at any address. Byte order does not matter, as the operation
        // treats each bit separately.
        std::memcpy(&D, d + i, 8);
        std::memcpy(&S, s + i, 8);
        std::memcpy(&P, p + i, 8);
        uint64_t v = Eval<uint64_t>(R, D, S, P);
        std::memcpy(out + i, &v, 8);
    }
    for (; i < n; ++i) out[i] = Eval<BYTE>(R, d[i], s[i], p[i]);
}

template <size_t... I>
constexpr std::array<PFN_ROPROW, 256> MakeTable(std::index_sequence<I...>) {
    return {&RopRow<I>...};
}
constexpr auto kRows = MakeTable(std::make_index_sequence<256>{});

// 16 pixels spread a times across into 2a bytes, most significant first.
void Spread(WORD bits, LONG a, BYTE* out) {
    // The row is cleared first because the loop can just set bits.
    std::memset(out, 0, static_cast<size_t>(2 * a));
    for (LONG i = 0; i < 16; ++i)
        if (bits & (0x8000u >> i))
            for (LONG k = 0; k < a; ++k) {
                // With a = 3, source pixel 1 covers pixels 3 to 5, so bits 0x4000 gives 0x1C in
                // the first byte.
                LONG px = i * a + k;
                out[px >> 3] |= static_cast<BYTE>(0x80 >> (px & 7));
            }
}

// Picks bit by bit: where bits is 1 the result comes from ifOne, elsewhere from ifZero.
inline BYTE Choose(BYTE bits, BYTE ifOne, BYTE ifZero) {
    return static_cast<BYTE>((bits & ifOne) | (~bits & ifZero));
}

// The pattern bytes of a brush for byte columns b0 .. b0 + cb - 1, row by row of the page.
class Pattern {
public:
    // A null brush becomes ROPBRUSH_NONE, whose rows are white. The halftone and brush are kept as
    // pointers and must outlive the object.
    Pattern(const HALFTONESTATE* pht, LONG lLogPixels, const ROPBRUSH* pb, LONG b0, size_t cb)
        : m_pht(pht), m_pb(pb), m_a(PatternMagnification(lLogPixels)), m_b0(b0), m_cb(cb) {
        m_kind = pb ? pb->iKind : ROPBRUSH_NONE;
        if (m_kind == ROPBRUSH_SOLID) {
            m_cell1 = HalftoneCellOfColor(pb->Color);
        } else if (m_kind == ROPBRUSH_HATCH || m_kind == ROPBRUSH_PATTERN) {
            // The colour a pattern's 1 bits take, and its 0 bits.
            bool hatch = m_kind == ROPBRUSH_HATCH;
            m_cell1 = HalftoneCellOfColor(hatch ? pb->Color0 : pb->Color1);
            m_cell0 = HalftoneCellOfColor(hatch ? pb->Color1 : pb->Color0);
        }
        LONG period = 1;
        if (m_kind == ROPBRUSH_SOLID) period = 16;
        if (m_kind == ROPBRUSH_HATCH) {
            for (int r = 0; r < 16; ++r) Spread(g_HatchPatterns[pb->iHatch][r], m_a, m_wide[r]);
            m_wideBytes = 2 * m_a;
            m_wideRows = 16;
            m_magnify = m_a;
            // 16 pattern rows, each repeated m_a times, and also a multiple of the halftone's 16
            // rows: 48 rows for m_a = 3.
            period = 16 * m_a;
        } else if (m_kind == ROPBRUSH_PATTERN) {
            if (pb->cx == 8 && pb->cy == 8 && m_a == 3 && IsCheckerboard()) {
                // At 600 dpi a 50 % checkerboard stays at device resolution.
                for (int r = 0; r < 8; ++r) std::memset(m_wide[r], pb->pBits[r * pb->cjRow], 8);
                // An 8-pixel row repeats in each byte, so one byte column is enough. The period is
                // 16, not 8, because the halftone needs 16 rows.
                m_wideBytes = 1;
                m_wideRows = 8;
                m_magnify = 1;
                period = 16;
            } else if (pb->cx == 8 && pb->cy == 8) {
                // The stored 16 x 16 rows (an 8 x 8 pattern tiled), spread A times.
                for (int r = 0; r < 16; ++r) {
                    // An 8 x 8 brush must therefore supply 16 rows of at least two bytes;
                    // TernaryBlt checks the row size before it builds the Pattern.
                    const BYTE* row = pb->pBits + r * pb->cjRow;
                    Spread(static_cast<WORD>((row[0] << 8) | row[1]), m_a, m_wide[r]);
                }
                m_wideBytes = 2 * m_a;
                m_wideRows = 16;
                m_magnify = m_a;
                period = 16 * m_a;
            } else {
                m_magnify = 0;  // any other size: its own pixels, tiled from the page's origin
                // The period must be a multiple of both the height and 16: height 32 stays 32,
                // height 24 becomes 384.
                period = pb->cy % 16 == 0 ? pb->cy : pb->cy * 16;
            }
        }
        // Rows repeat with the period of the pattern and of the halftone (16 rows); keep them
        // when they fit, else make each row when it is asked for.
        if (static_cast<size_t>(period) * cb <= (1u << 20)) {
            m_period = period;
            m_rows.resize(static_cast<size_t>(period) * cb);
            for (LONG y = 0; y < period; ++y) Make(y, &m_rows[static_cast<size_t>(y) * cb]);
        } else {
            // Period 0 tells Row that nothing is stored and each row has to be made.
            m_period = 0;
            m_rows.resize(cb);
        }
    }

    // y must not be negative, which the cut in TernaryBlt ensures. Without stored rows the next
    // call overwrites the returned buffer, so a row must be used before another is asked for.
    const BYTE* Row(LONG y) {
        if (m_period) return &m_rows[static_cast<size_t>(y % m_period) * m_cb];
        Make(y, m_rows.data());
        return m_rows.data();
    }

private:
    // True when the first byte of the eight rows alternates between 0xAA and 0x55, whichever comes
    // first.
    bool IsCheckerboard() const {
        const BYTE* p = m_pb->pBits;
        BYTE first = p[0];
        if (first != 0xAA && first != 0x55) return false;
        for (int r = 0; r < 8; ++r)
            if (p[r * m_pb->cjRow] != ((r & 1) ? static_cast<BYTE>(~first) : first)) return false;
        return true;
    }

    // Fills one row of page row y. White and solid rows are finished at once; hatches and patterns
    // first put their raw bits in out, and the last loop turns those bits into the halftones of
    // their two colours.
    void Make(LONG y, BYTE* out) {
        if (m_kind == ROPBRUSH_NONE) {
            std::memset(out, 0xFF, m_cb);
            return;
        }
        if (m_kind == ROPBRUSH_SOLID) {
            for (size_t k = 0; k < m_cb; ++k) out[k] = HalftoneByte(m_pht, m_cell1, y, m_b0 + static_cast<LONG>(k));
            return;
        }
        if (m_magnify) {
            // With a magnification of 3, page rows 0 to 2 take pattern row 0, and row 48 starts
            // over.
            const BYTE* row = m_wide[(y / m_magnify) % m_wideRows];
            for (size_t k = 0; k < m_cb; ++k) out[k] = row[(m_b0 + static_cast<LONG>(k)) % m_wideBytes];
        } else {
            // Pixel X of the page takes pattern pixel X mod width, whatever the width.
            const BYTE* row = m_pb->pBits + static_cast<size_t>(y % m_pb->cy) * m_pb->cjRow;
            LONG w = m_pb->cx;
            // The pattern pixel under the first page byte: byte column 3 is page pixel 24, which
            // for a width of 10 is pattern pixel 4. From there px wraps at the width, even in the
            // middle of a byte.
            LONG px = static_cast<LONG>((static_cast<long long>(m_b0) * 8) % w);
            for (size_t k = 0; k < m_cb; ++k) {
                BYTE v = 0;
                for (int i = 0; i < 8; ++i) {
                    if (row[px >> 3] & (0x80 >> (px & 7))) v |= static_cast<BYTE>(0x80 >> i);
                    if (++px == w) px = 0;
                }
                out[k] = v;
            }
        }
        for (size_t k = 0; k < m_cb; ++k) {
            LONG c = m_b0 + static_cast<LONG>(k);
            out[k] = Choose(out[k], HalftoneByte(m_pht, m_cell1, y, c), HalftoneByte(m_pht, m_cell0, y, c));
        }
    }

    const HALFTONESTATE* m_pht;
    const ROPBRUSH* m_pb;
    LONG m_a, m_b0;
    size_t m_cb;
    LONG m_kind = ROPBRUSH_NONE;
    ULONG m_cell1 = 0, m_cell0 = 0;
    // Eight bytes hold 16 pixels spread up to 4 times; a larger magnification needs wider rows.
    BYTE m_wide[16][8] = {};
    LONG m_wideBytes = 1, m_wideRows = 1, m_magnify = 1;
    LONG m_period = 0;
    std::vector<BYTE> m_rows;
};

// Bytes of a 1-bit row from pixel pos on, shifted to byte boundaries; bytes outside the row
// read as 0.
void ShiftRow(BYTE* out, size_t n, const BYTE* row, LONG rowBytes, LONG pos) {
    // pos may be negative. For -3, q0 is -1 and sh is 5, so the first byte gets three 0 bits and
    // then the first five pixels of the row.
    LONG q0 = pos >> 3;
    int sh = pos & 7;
    auto edge = [&](size_t k) {
        LONG q = q0 + static_cast<LONG>(k);
        unsigned hi = (q >= 0 && q < rowBytes) ? row[q] : 0;
        unsigned lo = (sh && q + 1 >= 0 && q + 1 < rowBytes) ? row[q + 1] : 0;
        out[k] = static_cast<BYTE>(((hi << 8 | lo) << sh) >> 8);
    };
    // Bytes k whose two source bytes both lie in the row take the plain loop.
    LONG lo = std::max<LONG>(0, -q0), hi = std::min<LONG>(static_cast<LONG>(n), rowBytes - 1 - q0);
    // Without a shift no second byte is read, so the row's last byte can join the plain loop: 10
    // bytes from q0 = 2 give 8 instead of 7.
    if (!sh) hi = std::min<LONG>(static_cast<LONG>(n), rowBytes - q0);
    // No output byte lies fully inside the row, so each one goes through the checked path.
    if (lo >= hi) {
        for (size_t k = 0; k < n; ++k) edge(k);
        return;
    }
    for (LONG k = 0; k < lo; ++k) edge(k);
    const BYTE* r = row + q0;
    if (!sh) {
        std::memcpy(out + lo, r + lo, static_cast<size_t>(hi - lo));
    } else {
        for (LONG k = lo; k < hi; ++k) out[k] = static_cast<BYTE>((r[k] << sh) | (r[k + 1] >> (8 - sh)));
    }
    for (size_t k = static_cast<size_t>(hi); k < n; ++k) edge(k);
}

}  // namespace

PFN_ROPROW RopRowFunction(BYTE rop3) { return kRows[rop3]; }

// Returns FALSE for arguments it cannot use and TRUE when the cut leaves nothing to draw. Source
// and brush are checked just when the code reads them, so 0xF0 works with a null source and 0xCC
// ignores the brush.
BOOL TernaryBlt(const HALFTONESTATE* pht, LONG lLogPixels, const ROPDEST* pDst, LONG x, LONG y, LONG cx, LONG cy,
                const ROPSOURCE* pSrc, LONG sx, LONG sy, BYTE rop3, const ROPBRUSH* pBrush) {
    if (!pht || !pDst || !pDst->pBits) return FALSE;
    bool useSrc = RopUsesSource(rop3);
    if (useSrc && (!pSrc || !pSrc->pBits)) return FALSE;
    bool usePat = RopUsesPattern(rop3);
    if (usePat && pBrush && pBrush->iKind == ROPBRUSH_HATCH && (pBrush->iHatch < 0 || pBrush->iHatch >= HATCH_STYLES))
        return FALSE;
    if (usePat && pBrush && pBrush->iKind == ROPBRUSH_PATTERN &&
        (!pBrush->pBits || pBrush->cx <= 0 || pBrush->cy <= 0 || pBrush->cjRow < (pBrush->cx + 7) / 8 ||
         (pBrush->cx == 8 && pBrush->cy == 8 && pBrush->cjRow < 2)))
        return FALSE;
    // Cut to the page, and to the source, on every side.
    auto cut = [](LONG& a, LONG& b, LONG& n) {
        // A negative start moves the partner coordinate along with it: x = -5, sx = 2, cx = 20
        // becomes x = 0, sx = 7, cx = 15.
        if (a < 0) {
            b -= a;
            n += a;
            a = 0;
        }
    };
    cut(x, sx, cx);
    cut(y, sy, cy);
    cx = std::min(cx, pDst->cx - x);
    cy = std::min(cy, pDst->cy - y);
    if (useSrc) {
        // The same cut with the roles swapped: a start left of or above the source pushes the page
        // position on instead.
        cut(sx, x, cx);
        cut(sy, y, cy);
        cx = std::min(cx, pSrc->cx - sx);
        cy = std::min(cy, pSrc->cy - sy);
    }
    if (cx <= 0 || cy <= 0) return TRUE;

    // The byte columns touched: x = 13 and cx = 10 cover pixels 13 to 22, which are bytes 1 and 2.
    LONG b0 = x >> 3, b1 = (x + cx - 1) >> 3;
    size_t nb = static_cast<size_t>(b1 - b0 + 1);
    Pattern pattern(pht, lLogPixels, usePat ? pBrush : nullptr, b0, nb);
    std::vector<BYTE> S(nb, 0), R(nb);
    ULONG cell0 = 0, cell1 = 0;
    if (useSrc) {
        cell0 = HalftoneCellOfColor(pSrc->Color0);
        cell1 = HalftoneCellOfColor(pSrc->Color1);
    }
    // Masks of the pixels inside the rectangle. For pixels 13 to 22 they are 0x07 and 0xFE; when
    // one byte holds both edges, the masks are joined.
    BYTE first = static_cast<BYTE>(0xFF >> (x & 7));
    BYTE last = static_cast<BYTE>(0xFF << (7 - ((x + cx - 1) & 7)));
    if (nb == 1) first &= last;
    PFN_ROPROW fn = kRows[rop3];
    LONG srcBytes = useSrc ? (pSrc->cx + 7) / 8 : 0;
    for (LONG r = 0; r < cy; ++r) {
        LONG py = y + r;
        BYTE* d = pDst->pBits + static_cast<size_t>(py) * pDst->cjStride + b0;
        if (useSrc) {
            const BYTE* srow = pSrc->pBits + static_cast<ptrdiff_t>(sy + r) * pSrc->lDelta;
            // Starting x & 7 pixels early puts source pixel sx under page pixel x. Any source
            // pixels this brings in ahead of sx are masked off below.
            ShiftRow(S.data(), nb, srow, srcBytes, sx - (x & 7));
            // Two bytes per colour are enough as k & 1 selects between them, which relies on the
            // halftone repeating every two byte columns.
            BYTE h0[2] = {HalftoneByte(pht, cell0, py, b0), HalftoneByte(pht, cell0, py, b0 + 1)};
            BYTE h1[2] = {HalftoneByte(pht, cell1, py, b0), HalftoneByte(pht, cell1, py, b0 + 1)};
            // Skipped for masks, and when the 0 bits are plain black and the 1 bits plain white,
            // since the source bits are then already the result.
            if (!pSrc->bMask && (h0[0] || h0[1] || h1[0] != 0xFF || h1[1] != 0xFF))
                for (size_t k = 0; k < nb; ++k) S[k] = Choose(S[k], h1[k & 1], h0[k & 1]);
        }
        // The edge bytes are saved first because the row function overwrites them whole; the masks
        // then restore the pixels outside the rectangle.
        BYTE d0 = d[0], dn = d[nb - 1];
        fn(d, d, S.data(), pattern.Row(py), nb);
        d[0] = static_cast<BYTE>((d[0] & first) | (d0 & ~first));
        if (nb > 1) d[nb - 1] = static_cast<BYTE>((d[nb - 1] & last) | (dn & ~last));
    }
    return TRUE;
}
