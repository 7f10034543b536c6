// Engine surfaces, bitmaps, palettes, colour translation, brushes and driver memory.
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "eng/engine.h"
#include "plat/testing.h"
#include "spool/jobs.h"

namespace plat::eng {
namespace {

// One lock guards both maps and the counter. Surfaces and palettes draw their handles from the
// same counter, so a handle of one kind is never found in the map of the other.
struct Tables {
    std::mutex lock;
    std::map<uintptr_t, std::unique_ptr<Surface>> surfaces;
    std::map<uintptr_t, std::shared_ptr<Palette>> palettes;
    uintptr_t next = 0x10000;
};
// Kept to the very end: GDI's bitmaps free their surfaces while statics are destroyed.
Tables& T() {
    static Tables* t = new Tables;
    return *t;
}

// The signs are tested first, so the product is taken of positive numbers in 64 bits. Keeping it
// below 2^31 lets byte sizes and row offsets fit in 32 bits: a stride of 32768 with 65536 rows is
// just too big.
bool SaneSize(LONG w, LONG h, LONG stride) {
    return w > 0 && h > 0 && stride > 0 && static_cast<unsigned long long>(stride) * h < (1ull << 31);
}

}  // namespace

// Run-length formats report the depth of their decoded pixels. Zero marks an unknown format, which
// the creating functions use as their validity test.
int BitsPerPixel(ULONG format) {
    switch (format) {
        case BMF_1BPP: return 1;
        case BMF_4BPP:
        case BMF_4RLE: return 4;
        case BMF_8BPP:
        case BMF_8RLE: return 8;
        case BMF_16BPP: return 16;
        case BMF_24BPP: return 24;
        case BMF_32BPP: return 32;
        default: return 0;
    }
}

// Rows are padded to 32 bits: 10 pixels of 24 bits are 240 bits, rounded up to 8 words or 32
// bytes. The 64-bit product keeps wide rows from overflowing.
LONG RowBytes(ULONG format, LONG width) {
    return static_cast<LONG>(((static_cast<long long>(width) * BitsPerPixel(format) + 31) / 32) * 4);
}

// Valid just for a SURFOBJ that is the head of a Surface. One that stands alone must first be
// checked through FromHandle, as EngCheckAbort does.
Surface* FromSurfobj(SURFOBJ* so) { return reinterpret_cast<Surface*>(so); }

// The lock covers the lookup, not the use: the pointer is good until EngDeleteSurface is called
// for the handle. Unknown handles, null among them, give nullptr.
Surface* FromHandle(HSURF h) {
    auto& t = T();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.surfaces.find(reinterpret_cast<uintptr_t>(h));
    return it == t.surfaces.end() ? nullptr : it->second.get();
}

// The table takes ownership. The handle is written into the SURFOBJ before the move, since s is
// empty afterwards; EngUnlockSurface and EngCheckAbort later use it to find the surface again.
HSURF NewSurface(std::unique_ptr<Surface> s) {
    auto& t = T();
    std::lock_guard<std::mutex> guard(t.lock);
    // The counter is raised before use, so the first handle is 0x10004. Handles are not taken from
    // freed entries.
    uintptr_t id = t.next += 4;
    s->so.hsurf = reinterpret_cast<HSURF>(id);
    t.surfaces[id] = std::move(s);
    return reinterpret_cast<HSURF>(id);
}

// Returns a share of the palette, so a caller can go on using it after EngDeletePalette has
// removed the handle.
std::shared_ptr<Palette> PaletteOf(HPALETTE h) {
    auto& t = T();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.palettes.find(reinterpret_cast<uintptr_t>(h));
    return it == t.palettes.end() ? nullptr : it->second;
}

Device* DeviceOf(HDEV h) { return reinterpret_cast<Device*>(h); }

namespace {
// Takes one channel out of a pixel and scales it to 8 bits. The zero test must come first because
// __builtin_ctz is undefined for 0.
ULONG MaskShiftOut(ULONG v, FLONG mask) {
    if (!mask) return 0;
    int shift = __builtin_ctz(mask);
    ULONG bits = (v & mask) >> shift;
    int width = __builtin_popcount(mask);
    // Wider channels keep their top 8 bits; a 10-bit value is shifted right by 2.
    if (width >= 8) return bits >> (width - 8);
    // Widen to 8 bits by repeating the top bits, as 5-bit 31 becomes 255.
    ULONG out = bits << (8 - width);
    return out | (out >> width);
}
// The reverse of MaskShiftOut: an 8-bit channel is cut to the width of the mask and moved into
// place. With mask 0x7C00, 255 becomes 31 and then 0x7C00.
ULONG MaskShiftIn(ULONG c, FLONG mask) {
    if (!mask) return 0;
    int shift = __builtin_ctz(mask);
    int width = __builtin_popcount(mask);
    ULONG bits = width >= 8 ? c << (width - 8) : c >> (8 - width);
    return (bits << shift) & mask;
}
}  // namespace

// A COLORREF has red in its low byte, while PAL_BGR pixels have blue there, so that mode swaps the
// two ends: 0xFF0000 becomes RGB(255, 0, 0), which is 0x0000FF. An index past the end of the
// palette gives black.
COLORREF ColorOfIndex(const Palette& p, ULONG index) {
    switch (p.mode) {
        case PAL_INDEXED: return index < p.colors.size() ? (p.colors[index] & 0xFFFFFF) : 0;
        case PAL_BGR: return RGB((index >> 16) & 0xFF, (index >> 8) & 0xFF, index & 0xFF);
        case PAL_BITFIELDS:
            return RGB(MaskShiftOut(index, p.red), MaskShiftOut(index, p.green), MaskShiftOut(index, p.blue));
        default: return index & 0xFFFFFF;
    }
}

ULONG IndexOfColor(const Palette& p, COLORREF c) {
    ULONG r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
    switch (p.mode) {
        case PAL_INDEXED: {
            ULONG best = 0;
            long bestD = -1;
            for (size_t i = 0; i < p.colors.size(); ++i) {
                long dr = long(p.colors[i] & 0xFF) - long(r), dg = long((p.colors[i] >> 8) & 0xFF) - long(g),
                     db = long((p.colors[i] >> 16) & 0xFF) - long(b);
                long d = dr * dr + dg * dg + db * db;
                // Nearest entry by squared distance. Against black and white, a grey of 128 is
                // 49152 from black and 48387 from white, so white wins. The strict comparison
                // keeps the first of equal entries; an empty palette gives 0.
                if (bestD < 0 || d < bestD) {
                    bestD = d;
                    best = static_cast<ULONG>(i);
                }
            }
            return best;
        }
        case PAL_BGR: return (r << 16) | (g << 8) | b;
        case PAL_BITFIELDS: return MaskShiftIn(r, p.red) | MaskShiftIn(g, p.green) | MaskShiftIn(b, p.blue);
        default: return c & 0xFFFFFF;
    }
}

// Returns the raw pixel value, not a colour; ColorOfIndex turns it into one. Coordinates are not
// checked, so callers must clip first.
ULONG GetPixel(const SURFOBJ* so, LONG x, LONG y) {
    // pvScan0 is the top row and lDelta is negative for bottom-up bitmaps, so the offset must be
    // computed as a signed number.
    const BYTE* row = static_cast<const BYTE*>(so->pvScan0) + static_cast<ptrdiff_t>(y) * so->lDelta;
    switch (so->iBitmapFormat) {
        // The leftmost pixel is the highest bit of the byte, and in the 4-bit case the high half.
        case BMF_1BPP: return (row[x >> 3] >> (7 - (x & 7))) & 1;
        case BMF_4BPP: return (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
        case BMF_8BPP: return row[x];
        case BMF_16BPP: return row[2 * x] | (row[2 * x + 1] << 8);
        case BMF_24BPP: return row[3 * x] | (row[3 * x + 1] << 8) | (row[3 * x + 2] << 16);
        case BMF_32BPP: {
            ULONG v;
            std::memcpy(&v, row + 4 * x, 4);
            return v;
        }
        default: return 0;
    }
}

// Takes a raw pixel value in the surface's own format, with the same unchecked coordinates as
// GetPixel. Pixels smaller than a byte are merged in so that their neighbours survive. Formats not
// listed, the run-length ones included, are left untouched.
void SetPixel(SURFOBJ* so, LONG x, LONG y, ULONG v) {
    BYTE* row = static_cast<BYTE*>(so->pvScan0) + static_cast<ptrdiff_t>(y) * so->lDelta;
    switch (so->iBitmapFormat) {
        case BMF_1BPP: {
            BYTE bit = static_cast<BYTE>(0x80 >> (x & 7));
            row[x >> 3] = (v & 1) ? (row[x >> 3] | bit) : (row[x >> 3] & ~bit);
            break;
        }
        case BMF_4BPP:
            row[x >> 1] = (x & 1) ? ((row[x >> 1] & 0xF0) | (v & 0x0F)) : ((row[x >> 1] & 0x0F) | ((v & 0x0F) << 4));
            break;
        case BMF_8BPP: row[x] = static_cast<BYTE>(v); break;
        case BMF_16BPP:
            row[2 * x] = static_cast<BYTE>(v);
            row[2 * x + 1] = static_cast<BYTE>(v >> 8);
            break;
        case BMF_24BPP:
            row[3 * x] = static_cast<BYTE>(v);
            row[3 * x + 1] = static_cast<BYTE>(v >> 8);
            row[3 * x + 2] = static_cast<BYTE>(v >> 16);
            break;
        case BMF_32BPP: std::memcpy(row + 4 * x, &v, 4); break;
    }
}

// Expands to plain 4 or 8 bits per pixel with the top row first, whatever the stored order. True
// means that the end marker was met or the rows ran out; false means that the data stopped early,
// and out then holds what was decoded so far. Pixels the data skips stay 0.
bool DecodeRle(const BYTE* data, size_t size, ULONG format, LONG width, LONG height, bool topDown,
               std::vector<BYTE>& out, LONG& stride) {
    bool four = format == BMF_4RLE;
    stride = RowBytes(four ? BMF_4BPP : BMF_8BPP, width);
    out.assign(static_cast<size_t>(stride) * height, 0);
    LONG x = 0, y = 0;  // y counts rows in stored order (bottom-up unless topDown)
    // Writes one pixel and moves right. In a bottom-up bitmap of 10 rows, stored row 0 goes to row
    // 9 of the output.
    auto put = [&](BYTE idx) {
        if (x < width && y < height) {
            LONG row = topDown ? y : height - 1 - y;
            BYTE* p = out.data() + static_cast<size_t>(row) * stride;
            if (four)
                p[x >> 1] = (x & 1) ? ((p[x >> 1] & 0xF0) | (idx & 0x0F)) : ((p[x >> 1] & 0x0F) | (idx << 4));
            else
                p[x] = idx;
        }
        ++x;
    };
    size_t i = 0;
    while (i + 1 < size && y < height) {
        BYTE count = data[i], value = data[i + 1];
        i += 2;
        // Encoded run: count pixels of one value. With 4 bits the two halves alternate, so count 3
        // and value 0x5A give 5, 10, 5. Pixels past the width are dropped, and a full row does not
        // start the next one; an end of line or a delta does.
        if (count) {
            for (BYTE k = 0; k < count && x < width; ++k)
                put(four ? ((k & 1) ? (value & 0x0F) : (value >> 4)) : value);
            continue;
        }
        switch (value) {
            case 0:  // end of line
                x = 0;
                ++y;
                break;
            case 1: return true;  // end of bitmap
            case 2:               // delta: right, then down
                if (i + 1 >= size) return false;
                x += data[i];
                y += data[i + 1];
                i += 2;
                break;
            default: {
                // Absolute run: value pixels stored one by one. Five 4-bit pixels take 3 bytes,
                // and i then moves by 4. The whole run is skipped even if the row was full,
                // otherwise its leftover pixels would be read as codes.
                size_t bytes = four ? (value + 1) / 2 : value;
                if (i + bytes > size) return false;
                for (BYTE k = 0; k < value && x < width; ++k)
                    put(four ? ((k & 1) ? (data[i + k / 2] & 0x0F) : (data[i + k / 2] >> 4)) : data[i + k]);
                i += (bytes + 1) & ~size_t(1);  // absolute runs are padded to 16 bits
                break;
            }
        }
    }
    return y >= height;
}

}  // namespace plat::eng

using namespace plat::eng;

extern "C" {

// Registers a surface that stands for the driver's own dhsurf. No pixel memory is allocated here.
HSURF APIENTRY EngCreateDeviceSurface(DHSURF dhsurf, SIZEL sizl, ULONG iFormatCompat) {
    if (sizl.cx <= 0 || sizl.cy <= 0 || !BitsPerPixel(iFormatCompat)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto s = std::make_unique<Surface>();
    s->so.dhsurf = dhsurf;
    s->so.sizlBitmap = sizl;
    s->so.iBitmapFormat = iFormatCompat;
    s->so.iType = STYPE_DEVICE;
    return NewSurface(std::move(s));
}

// The bitmap is a Surface in the common table, so the returned handle also works as an HSURF once
// cast. Memory passed in pvBits stays the caller's and must outlive the surface; without it the
// surface allocates and owns its bits.
HBITMAP APIENTRY EngCreateBitmap(SIZEL sizl, LONG lWidth, ULONG iFormat, FLONG fl, PVOID pvBits) {
    bool rle = iFormat == BMF_4RLE || iFormat == BMF_8RLE;
    if (!BitsPerPixel(iFormat) || (rle && (!pvBits || lWidth <= 0))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // lWidth is a row length in bytes and counts only together with pvBits; otherwise the row
    // length is worked out from the width.
    LONG stride = pvBits && lWidth > 0 ? lWidth : RowBytes(iFormat, sizl.cx);
    // A caller's stride need not be padded, but must hold a full row: 9 pixels of 1 bit need (9 +
    // 7) / 8 = 2 bytes.
    if (!rle && (!SaneSize(sizl.cx, sizl.cy, stride) || stride < (sizl.cx * BitsPerPixel(iFormat) + 7) / 8)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto s = std::make_unique<Surface>();
    SURFOBJ& so = s->so;
    so.sizlBitmap = sizl;
    so.iBitmapFormat = iFormat;
    so.iType = STYPE_BITMAP;
    so.fjBitmap = static_cast<USHORT>(fl & (BMF_TOPDOWN | BMF_NOZEROINIT | BMF_DONTCACHE | BMF_USERMEM));
    if (rle) {
        // Run-length bitmaps: lWidth is the size of the compressed data.
        so.pvBits = so.pvScan0 = pvBits;
        so.cjBits = static_cast<ULONG>(lWidth);
        so.lDelta = 0;
    } else {
        so.cjBits = static_cast<ULONG>(stride) * sizl.cy;
        if (!pvBits) {
            // Running out of memory becomes an error code, because an exception must not pass
            // through this C interface into a driver.
            try {
                s->own.assign(so.cjBits, 0);
            } catch (...) {
                SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                return nullptr;
            }
            pvBits = s->own.data();
        }
        so.pvBits = pvBits;
        if (fl & BMF_TOPDOWN) {
            so.pvScan0 = pvBits;
            so.lDelta = stride;
        } else {
            // Bottom-up: the top row is the last one in memory. With a stride of 8 and 3 rows,
            // pvScan0 is 16 bytes in and lDelta is -8, so GetPixel and SetPixel need no special
            // case.
            so.pvScan0 = static_cast<BYTE*>(pvBits) + static_cast<size_t>(stride) * (sizl.cy - 1);
            so.lDelta = -stride;
        }
    }
    return reinterpret_cast<HBITMAP>(NewSurface(std::move(s)));
}

// hdev is read as a Device at once, so it has to be a live one. dhpdev is copied now; a later
// change in the device is not seen through the surface.
BOOL APIENTRY EngAssociateSurface(HSURF hsurf, HDEV hdev, FLONG flHooks) {
    Surface* s = FromHandle(hsurf);
    if (!s || !hdev) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    s->device = DeviceOf(hdev);
    s->so.hdev = hdev;
    s->so.dhpdev = s->device->dhpdev;
    s->hooks = flHooks;
    return TRUE;
}

BOOL APIENTRY EngMarkBandingSurface(HSURF hsurf) {
    Surface* s = FromHandle(hsurf);
    if (!s) return FALSE;
    s->banding = true;
    return TRUE;
}

// Does not look at the lock count. Pointers from EngLockSurface or FromHandle die with the
// surface, along with bits it owns, so their users must be finished before this call.
BOOL APIENTRY EngDeleteSurface(HSURF hsurf) {
    auto& t = T();
    std::lock_guard<std::mutex> guard(t.lock);
    return t.surfaces.erase(reinterpret_cast<uintptr_t>(hsurf)) ? TRUE : FALSE;
}

// Locking counts users and hands out the SURFOBJ inside the table's Surface; it does not keep
// other threads out.
SURFOBJ* APIENTRY EngLockSurface(HSURF hsurf) {
    Surface* s = FromHandle(hsurf);
    if (!s) return nullptr;
    ++s->locks;
    return &s->so;
}

VOID APIENTRY EngUnlockSurface(SURFOBJ* pso) {
    // The handle must lead back to this very object, so a SURFOBJ that is not the table's own is
    // ignored and not cast and written to. The count stops at zero.
    if (pso && FromHandle(pso->hsurf) == FromSurfobj(pso) && FromSurfobj(pso)->locks > 0) --FromSurfobj(pso)->locks;
}

BOOL APIENTRY EngEraseSurface(SURFOBJ* pso, RECTL* prcl, ULONG iColor) {
    if (!pso || !prcl || !pso->pvScan0 || !BitsPerPixel(pso->iBitmapFormat) || pso->iBitmapFormat == BMF_4RLE ||
        pso->iBitmapFormat == BMF_8RLE)
        return FALSE;
    RECTL r;
    // The clipped rectangle is what lets SetPixel go without checks. A rectangle wholly outside is
    // a success with nothing to do. iColor is a raw pixel value, not a COLORREF.
    if (!Intersect(*prcl, RECTL{0, 0, pso->sizlBitmap.cx, pso->sizlBitmap.cy}, r)) return TRUE;
    for (LONG y = r.top; y < r.bottom; ++y)
        for (LONG x = r.left; x < r.right; ++x) SetPixel(pso, x, y, iColor);
    return TRUE;
}

BOOL APIENTRY EngCheckAbort(SURFOBJ* pso) {
    if (!pso) return FALSE;
    Device* d = DeviceOf(pso->hdev);
    if (!d) {
        Surface* s = FromSurfobj(pso);
        // Without an hdev the device may still be known to the Surface around pso. That is read
        // after the handle has proved that there is such a Surface; otherwise memory behind a lone
        // SURFOBJ would be read.
        d = FromHandle(pso->hsurf) == s ? s->device : nullptr;
    }
    return d && (d->aborted || plat::spool::JobCancelled(d->job));
}

// Colours are copied, so pulColors may go away after the call. The masks are kept for
// PAL_BITFIELDS alone, and the table is locked only once the palette is complete.
HPALETTE APIENTRY EngCreatePalette(ULONG iMode, ULONG cColors, ULONG* pulColors, FLONG flRed, FLONG flGreen,
                                   FLONG flBlue) {
    auto p = std::make_shared<Palette>();
    p->mode = iMode;
    switch (iMode) {
        case PAL_INDEXED:
            // An indexed palette has at most 256 entries (8 bits a pixel).
            if (cColors > 256 || (cColors && !pulColors)) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return nullptr;
            }
            p->colors.assign(pulColors, pulColors + cColors);
            break;
        case PAL_BITFIELDS:
            p->red = flRed;
            p->green = flGreen;
            p->blue = flBlue;
            break;
        case PAL_RGB:
        case PAL_BGR: break;
        default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
    }
    auto& t = T();
    std::lock_guard<std::mutex> guard(t.lock);
    uintptr_t id = t.next += 4;
    t.palettes[id] = std::move(p);
    return reinterpret_cast<HPALETTE>(id);
}

BOOL APIENTRY EngDeletePalette(HPALETTE hpal) {
    auto& t = T();
    std::lock_guard<std::mutex> guard(t.lock);
    return t.palettes.erase(reinterpret_cast<uintptr_t>(hpal)) ? TRUE : FALSE;
}

ULONG APIENTRY XLATEOBJ_iXlate(XLATEOBJ* pxlo, ULONG iColor) {
    // This case and the next need just the plain XLATEOBJ. The order matters: the cast to Xlate
    // below is for the ones that neither flag settles.
    if (!pxlo || (pxlo->flXlate & XO_TRIVIAL)) return iColor;
    // An index past the table gives 0, so a stray pixel value cannot read beyond it.
    if (pxlo->flXlate & XO_TABLE) return iColor < pxlo->cEntries ? pxlo->pulXlate[iColor] : 0;
    auto* x = reinterpret_cast<Xlate*>(pxlo);
    // The general way goes through a COLORREF: source pixel to colour, then colour to destination
    // pixel. A missing palette on either side means that the value there is already a colour.
    COLORREF c = x->src ? ColorOfIndex(*x->src, iColor) : iColor;
    // Keyed translation has two results: onKey for the key colour and offKey for everything else.
    // The top byte is masked off so that it cannot spoil the match.
    if (x->keyed) return (c & 0xFFFFFF) == x->key ? x->onKey : x->offKey;
    return x->dst ? IndexOfColor(*x->dst, c) : c;
}

// With a null pPal it returns the number of entries, so a caller can size its buffer and call
// again. Otherwise it copies at most cPal entries and returns how many.
ULONG APIENTRY XLATEOBJ_cGetPalette(XLATEOBJ* pxlo, ULONG iPal, ULONG cPal, ULONG* pPal) {
    if (!pxlo) return 0;
    auto* x = reinterpret_cast<Xlate*>(pxlo);
    if (iPal == XO_SRCBITFIELDS || iPal == XO_DESTBITFIELDS) {
        // The red, green and blue masks of a bit-field palette.
        auto& p = iPal == XO_SRCBITFIELDS ? x->src : x->dst;
        if (!p || p->mode != PAL_BITFIELDS) return 0;
        if (!pPal) return 3;
        const ULONG masks[3] = {p->red, p->green, p->blue};
        ULONG n = std::min<ULONG>(cPal, 3);
        for (ULONG i = 0; i < n; ++i) pPal[i] = masks[i];
        return n;
    }
    auto& p = iPal == XO_SRCPALETTE ? x->src : x->dst;
    if (!p) return 0;
    // Palettes made by EngCreatePalette have entries only in indexed mode; the other modes report
    // 0 here.
    if (!pPal) return static_cast<ULONG>(p->colors.size());
    ULONG n = std::min<ULONG>(cPal, static_cast<ULONG>(p->colors.size()));
    for (ULONG i = 0; i < n; ++i) pPal[i] = p->colors[i];
    return n;
}

// The memory is zeroed and belongs to the brush. A second call reuses the same vector, so the
// earlier pointer must no longer be used.
PVOID APIENTRY BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* pbo, ULONG cj) {
    if (!pbo || !cj) return nullptr;
    auto* b = reinterpret_cast<Brush*>(pbo);
    b->realized.assign(cj, 0);
    pbo->pvRbrush = b->realized.data();
    return pbo->pvRbrush;
}

PVOID APIENTRY BRUSHOBJ_pvGetRbrush(BRUSHOBJ* pbo) {
    if (!pbo) return nullptr;
    if (pbo->pvRbrush) return pbo->pvRbrush;
    auto* b = reinterpret_cast<Brush*>(pbo);
    // Realized once, when the driver first asks; a failed realization is not asked again.
    if (b->realize && !b->tried) {
        // Set before the call, so a realize function that asks for the brush again gets the
        // current pointer back and does not recurse.
        b->tried = true;
        // A failed realize may already have called BRUSHOBJ_pvAllocRbrush. Clearing the pointer
        // keeps the half-made brush from being handed out.
        if (!b->realize(*b)) pbo->pvRbrush = nullptr;
    }
    return pbo->pvRbrush;
}

ULONG APIENTRY BRUSHOBJ_ulGetBrushColor(BRUSHOBJ* pbo) {
    if (!pbo) return 0xFFFFFFFF;
    // 0xFFFFFFFF in iSolidColor marks a brush that is not solid; it then answers with its
    // foreground colour. The cast is valid only for a BRUSHOBJ inside a Brush.
    return pbo->iSolidColor != 0xFFFFFFFF ? pbo->iSolidColor : reinterpret_cast<Brush*>(pbo)->fore;
}

// Memory is uninitialized unless FL_ZERO_MEMORY is set. A size of zero gives null and not a unique
// pointer. Blocks must go back through EngFreeMem, which also accepts null.
PVOID APIENTRY EngAllocMem(ULONG Flags, ULONG MemSize, ULONG Tag) {
    if (!MemSize) return nullptr;
    return (Flags & FL_ZERO_MEMORY) ? std::calloc(1, MemSize) : std::malloc(MemSize);
}

VOID APIENTRY EngFreeMem(PVOID Mem) { std::free(Mem); }

}  // extern "C"
