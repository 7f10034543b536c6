// Point-sampled stretching of 1- to 32-bit and run-length sources onto the 1-bit page.
#include "stretch.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

inline void Swap(LONG& a, LONG& b) {
    LONG t = a;
    a = b;
    b = t;
}

// One stored row of a run-length source into pOut; FALSE when no row is left.
BOOL RleNext(RLEDECODER* pd, BYTE* pOut) {
    // Pixels the data skips over keep index 0.
    std::memset(pOut, 0, static_cast<size_t>(pd->cx));
    // Rows skipped by a delta are handed out one per call, even if the data has ended meanwhile.
    if (pd->cEmptyRows > 0) {
        --pd->cEmptyRows;
        ++pd->lRow;
        return TRUE;
    }
    if (pd->bEnd) return FALSE;
    LONG x = pd->lStartX;
    pd->lStartX = 0;
    bool any = false;
    auto put = [&](BYTE v) {
        if (x >= 0 && x < pd->cx) pOut[x] = v;
        ++x;
    };
    for (;;) {
        // Data that stops without an end mark ends the bitmap; what was decoded of the row so far
        // is still returned.
        if (pd->iPos + 2 > pd->cjBits) {
            pd->bEnd = TRUE;
            break;
        }
        BYTE count = pd->pBits[pd->iPos], value = pd->pBits[pd->iPos + 1];
        pd->iPos += 2;
        if (!count && value == 1) {  // end of bitmap: a row begun before it is still drawn
            pd->bEnd = TRUE;
            break;
        }
        // Set for an end-of-line code too, so an empty line counts as a row, while an end mark on
        // its own does not.
        any = true;
        if (count) {
            // Encoded run: in 4-bit data the two nibbles alternate, so count 5 with value 0x3A
            // gives 3, A, 3, A, 3. Pixels past the row's width are dropped.
            for (LONG k = 0; k < count && x < pd->cx; ++k)
                put(pd->bFour ? ((k & 1) ? (value & 0x0F) : (value >> 4)) : value);
            continue;
        }
        if (value == 0) break;  // end of line
        if (value == 2) {  // delta: right, then down
            if (pd->iPos + 2 > pd->cjBits) {
                pd->bEnd = TRUE;
                break;
            }
            LONG dx = pd->pBits[pd->iPos], dy = pd->pBits[pd->iPos + 1];
            pd->iPos += 2;
            x += dx;
            if (dy > 0) {
                // The current row ends here. A delta of 5 right and 3 down from column 10 leaves
                // two empty rows, and the one after them starts at column 15.
                pd->lStartX = std::min(x, pd->cx);
                pd->cEmptyRows = dy - 1;
                break;
            }
            continue;
        }
        // An absolute run of `value` indices, padded to a 16-bit boundary.
        ULONG bytes = pd->bFour ? (value + 1u) / 2 : value;
        if (pd->iPos + bytes > pd->cjBits) {
            pd->bEnd = TRUE;
            break;
        }
        const BYTE* p = pd->pBits + pd->iPos;
        for (LONG k = 0; k < value && x < pd->cx; ++k) put(pd->bFour ? ((k & 1) ? (p[k / 2] & 0x0F) : (p[k / 2] >> 4)) : p[k]);
        // The position moves past the whole run even if its pixels were clipped: five 4-bit
        // indices take 3 bytes and 1 of padding. The position may then pass the end, which the
        // test at the top of the loop catches.
        pd->iPos += (bytes + 1) & ~1u;
    }
    if (!any) return FALSE;
    ++pd->lRow;
    return TRUE;
}

}  // namespace

// The decoder keeps the pointer, so the data must stay valid while rows are read. Null data gets
// length 0, and the first row request then fails.
void RleStart(RLEDECODER* pd, const BYTE* pBits, ULONG cjBits, LONG cx, BOOL bFour) {
    std::memset(pd, 0, sizeof(*pd));
    pd->pBits = pBits;
    pd->cjBits = pBits ? cjBits : 0;
    pd->cx = cx > 0 ? cx : 0;
    pd->bFour = bFour;
}

// Reads forward only: lRow in the decoder is the next row to come, so asking for an earlier or the
// same row again gives FALSE. Skipped rows are decoded into pIndices as scratch, which needs room
// for cx bytes.
BOOL RleRow(RLEDECODER* pd, LONG lRow, BYTE* pIndices) {
    if (lRow < pd->lRow) return FALSE;
    while (pd->lRow < lRow)
        if (!RleNext(pd, pIndices)) return FALSE;
    return RleNext(pd, pIndices);
}

// Writes the source index for destination positions d0 to d1 - 1 of a stretch from sw to dw.
// Starting in the middle gives the same indices as a run from 0, so clipping does not shift the
// picture. Integer steps with a carried remainder replace a division per pixel.
void StretchStepMap(LONG sw, LONG dw, LONG d0, LONG d1, LONG* pOut) {
    if (sw <= 0 || dw <= 0 || d0 >= d1) return;
    long long S = sw, D = dw;
    // Enlarging: a source pixel covers q or q + 1 positions. From 3 to 8 the starts are 0, 2 and
    // 5, giving 0 0 1 1 1 2 2 2.
    if (dw >= sw) {
        long long q = D / S, r = D % S;
        auto start = [&](long long i) { return i * q + (i * r) / S; };
        // A first estimate; the two loops move it to the source pixel whose span contains d0.
        long long i = (static_cast<long long>(d0) * S) / D;
        while (i + 1 < S && start(i + 1) <= d0) ++i;
        while (i > 0 && start(i) > d0) --i;
        long long next = start(i + 1), sum = ((i + 1) * r) % S;
        for (LONG d = d0; d < d1; ++d) {
            if (d >= next) {
                ++i;
                long long cnt = q;
                sum += r;
                if (sum >= S) {
                    ++cnt;
                    sum -= S;
                }
                next += cnt;
            }
            *pOut++ = static_cast<LONG>(i);
        }
    } else {
        // Shrinking: from 8 to 3, q and r are both 2 and the indices are 0, 3, 6. The last index
        // is sw - q, so it stays inside the source.
        long long q = S / D, r = S % D;
        long long pos = d0 * q + ((d0 + 1LL) * r) / D, sum = ((d0 + 1LL) * r) % D;
        for (LONG d = d0; d < d1; ++d) {
            *pOut++ = static_cast<LONG>(pos);
            pos += q;
            sum += r;
            if (sum >= D) {
                ++pos;
                sum -= D;
            }
        }
    }
}

// Returns -1 for arguments or formats it does not handle, before touching the page, and 1
// otherwise, even when nothing is visible or run-length data ends early.
LONG StretchBits(const HALFTONESTATE* pht, const ROPDEST* pDst, LONG x, LONG y, LONG cx, LONG cy, LONG sx, LONG sy,
                 LONG scx, LONG scy, const STRETCHSOURCE* pSrc, BYTE rop3, const ULONG* pBrushColor,
                 const RECTL* prclClip) {
    if (!pht || !pDst || !pDst->pBits || !pSrc) return -1;
    if (!cx || !cy || !scx || !scy) return -1;
    bool rle = pSrc->iCompression == STRETCH_RLE8 || pSrc->iCompression == STRETCH_RLE4;
    LONG bpp = pSrc->cBitCount;
    if (rle) {
        if (bpp != (pSrc->iCompression == STRETCH_RLE8 ? 8 : 4) || !pSrc->pBits) return -1;
    } else {
        if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return -1;
        if (!pSrc->pScan0) return -1;
        // The 16-bit reader below assumes five bits per colour, so sources with their own bit
        // masks are refused.
        if (bpp == 16 && pSrc->bBitfields) return -1;
    }
    if (pSrc->cx <= 0 || pSrc->cy <= 0) return -1;

    // Mirrors: a negative destination size, a negative source size; a top-down source is read
    // from its top, a bottom-up one from its bottom row.
    bool mirror = false, flip = false;
    // The rectangle is rewritten to the same area with a positive size: x 200 with cx -100 becomes
    // x 100 with cx 100. Negative sizes on both sides cancel out.
    if (cx < 0) {
        x += cx;
        cx = -cx;
        mirror = !mirror;
    }
    if (cy < 0) {
        y += cy;
        cy = -cy;
        flip = !flip;
    }
    if (scx < 0) {
        sx += scx;
        scx = -scx;
        mirror = !mirror;
    }
    if (scy < 0) {
        sy += scy;
        scy = -scy;
        flip = !flip;
    }
    bool fromTop = pSrc->bTopDown != FALSE;
    if (fromTop) flip = !flip;

    RECTL vis{std::max<LONG>(x, 0), std::max<LONG>(y, 0), std::min<LONG>(x + cx, pDst->cx), std::min<LONG>(y + cy, pDst->cy)};
    if (prclClip) {
        vis.left = std::max(vis.left, prclClip->left);
        vis.top = std::max(vis.top, prclClip->top);
        vis.right = std::min(vis.right, prclClip->right);
        vis.bottom = std::min(vis.bottom, prclClip->bottom);
    }
    if (vis.left >= vis.right || vis.top >= vis.bottom) return 1;

    // Source column of each visible destination column; -1 outside the source.
    LONG vw = vis.right - vis.left, vh = vis.bottom - vis.top;
    std::vector<LONG> cols(vw), rows(vh);
    StretchStepMap(scx, cx, vis.left - x, vis.right - x, cols.data());
    LONG cmin = pSrc->cx, cmax = -1;
    for (LONG& c : cols) {
        // Mirrored columns count back from the right edge: with sx 0 and scx 10, step 0 reads
        // column 9.
        c = mirror ? sx + scx - 1 - c : sx + c;
        if (c < 0 || c >= pSrc->cx)
            c = -1;
        else {
            // The range of columns in use limits the gray conversion to what the page needs.
            cmin = std::min(cmin, c);
            cmax = std::max(cmax, c);
        }
    }
    if (cmax < 0) return 1;
    // Rows in the order they are drawn: from the destination's last row up, or with the flip
    // from its first row down; index k of that order takes source row j of the source's order.
    LONG k0 = flip ? vis.top - y : (y + cy - 1) - (vis.bottom - 1);
    StretchStepMap(scy, cy, k0, k0 + vh, rows.data());
    for (LONG& j : rows) {
        // With this choice the stored row number never decreases as k grows, for either source
        // direction. RleRow depends on that because it cannot go back.
        LONG r = fromTop ? sy + j : sy + scy - 1 - j;
        j = (r < 0 || r >= pSrc->cy) ? -1 : r;
    }

    // Gray of each palette entry; entries the palette lacks read as black.
    BYTE palGray[256] = {};
    if (bpp <= 8) {
        ULONG n = std::min<ULONG>(pSrc->pPalette ? pSrc->cPalette : 0, 1u << bpp);
        for (ULONG i = 0; i < n; ++i) {
            ULONG c = pSrc->pPalette[i];
            palGray[i] = static_cast<BYTE>(GrayOfRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
        }
    }
    RLEDECODER dec;
    std::vector<BYTE> indices;
    if (rle) {
        RleStart(&dec, pSrc->pBits, pSrc->cjBits, pSrc->cx, pSrc->iCompression == STRETCH_RLE4);
        indices.resize(pSrc->cx);
    }
    std::vector<BYTE> gray(pSrc->cx);
    LONG b0 = vis.left >> 3, b1 = (vis.right - 1) >> 3;
    size_t nb = static_cast<size_t>(b1 - b0 + 1);
    // P stays at 0xFF without a brush. M marks the pixels that have a source.
    std::vector<BYTE> S(nb), M(nb), P(nb, 0xFF), R(nb);
    PFN_ROPROW fn = RopRowFunction(rop3);
    ULONG brushCell = pBrushColor ? HalftoneCellOfColor(*pBrushColor) : 0;
    LONG grayRow = -1;

    for (LONG k = 0; k < vh; ++k) {
        LONG dy = flip ? vis.top + k : vis.bottom - 1 - k;
        LONG r = rows[k];
        if (r < 0) continue;
        // Enlarging repeats source rows, so the gray row is reused. For run-length data this is
        // required: RleRow refuses a row it has already delivered.
        if (r != grayRow) {
            if (rle) {
                // Run-length rows are numbered in stored order, which for a bottom-up source
                // starts at the last row.
                LONG stored = fromTop ? r : pSrc->cy - 1 - r;
                if (!RleRow(&dec, stored, indices.data())) break;  // the bitmap ended: the rest stays
                for (LONG c = cmin; c <= cmax; ++c) gray[c] = palGray[indices[c]];
            } else {
                const BYTE* row = pSrc->pScan0 + static_cast<ptrdiff_t>(r) * pSrc->lDelta;
                for (LONG c = cmin; c <= cmax; ++c) {
                    ULONG g;
                    switch (bpp) {
                        case 1: g = palGray[(row[c >> 3] >> (7 - (c & 7))) & 1]; break;
                        case 4: g = palGray[(c & 1) ? (row[c >> 1] & 0x0F) : (row[c >> 1] >> 4)]; break;
                        case 8: g = palGray[row[c]]; break;
                        case 16: {
                            // Low byte first, then five bits per colour scaled by 8, so the
                            // brightest value is 248.
                            ULONG v = row[2 * c] | (row[2 * c + 1] << 8);
                            g = GrayOfRgb(((v >> 10) & 0x1F) << 3, ((v >> 5) & 0x1F) << 3, (v & 0x1F) << 3);
                            break;
                        }
                        // Blue is stored first, so the bytes are passed in reverse order.
                        case 24: g = GrayOfRgb(row[3 * c + 2], row[3 * c + 1], row[3 * c]); break;
                        default: g = GrayOfRgb(row[4 * c + 2], row[4 * c + 1], row[4 * c]); break;
                    }
                    gray[c] = static_cast<BYTE>(g);
                }
            }
            grayRow = r;
        }
        // Eight pixels a byte, dithered against the page-anchored threshold row.
        const BYTE* thr = pht->Threshold + (dy & 15) * 16;
        std::fill(S.begin(), S.end(), 0);
        std::fill(M.begin(), M.end(), 0);
        for (LONG px = vis.left; px < vis.right; ++px) {
            LONG c = cols[px - vis.left];
            // Columns without a source keep their mask bit clear, so the page shows through.
            if (c < 0) continue;
            size_t byte = static_cast<size_t>((px >> 3) - b0);
            BYTE bit = static_cast<BYTE>(0x80 >> (px & 7));
            M[byte] |= bit;
            if (gray[c] >= thr[px & 15]) S[byte] |= bit;
        }
        // The brush pattern depends on the page row, so it is built again for each one.
        if (pBrushColor)
            for (size_t i = 0; i < nb; ++i) P[i] = HalftoneByte(pht, brushCell, dy, b0 + static_cast<LONG>(i));
        BYTE* d = pDst->pBits + static_cast<size_t>(dy) * pDst->cjStride + b0;
        fn(R.data(), d, S.data(), P.data(), nb);
        // The raster operation works on whole bytes, so its result goes to R first and the mask
        // then picks pixels: with M 0x3F the top two bits of the page byte survive.
        for (size_t i = 0; i < nb; ++i) d[i] = static_cast<BYTE>((R[i] & M[i]) | (d[i] & ~M[i]));
    }
    return 1;
}
