// Bitmaps from packed DIBs: a module's RT_BITMAP resources and .bmp files, read within their
// size (headers, colour tables, masks, rows and runs), as DDBs or DIB sections.
#include <algorithm>
#include <cstring>
#include <limits>

#include "gdi/gdi.h"
#include "plat/test_gdi.h"
#include "plat/testing.h"

namespace plat::gdi {
namespace {

// 67,108,864 pixels. The test in ReadPackedDib refuses only what is above the limit, so 8192 by
// 8192 still passes.
constexpr unsigned long long kDefaultPixels = 1ull << 26;
// Kept apart from the default so that a test can lower it; ResetHook puts the default back.
unsigned long long g_pixelLimit = kDefaultPixels;

void ResetHook() { g_pixelLimit = kDefaultPixels; }
// The comma expression registers the hook during static initialisation; the bool exists just to
// give that call a place to run.
[[maybe_unused]] const bool g_registered = (PlatRegisterResetHook(ResetHook), true);

// Copies the value out because fields of a packed DIB can lie at unaligned addresses, such as
// offset 10 of a file. The caller checks beforehand that the bytes are there.
template <class T>
T Read(const BYTE* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace

// `out.bits` points into `data` and is not a copy, so the caller's memory must outlive `out`.
// `bitsAt` counts from the info header, not from a file header. After a false return `out` may be
// partly filled and must not be used.
bool ReadPackedDib(const BYTE* data, size_t size, size_t bitsAt, DibParts& out) {
    out = DibParts{};
    if (!data || size < 12) return false;
    DWORD headerSize = Read<DWORD>(data);
    BITMAPINFOHEADER& h = out.header;
    size_t at;
    bool core = headerSize == 12;
    if (core) {
        // BITMAPCOREHEADER: 16-bit sizes, always bottom-up, RGBTRIPLE colours.
        h.biWidth = Read<WORD>(data + 4);
        h.biHeight = Read<WORD>(data + 6);
        h.biPlanes = Read<WORD>(data + 8);
        h.biBitCount = Read<WORD>(data + 10);
        h.biCompression = BI_RGB;
        at = 12;
    } else {
        // Sizes 13 to 39 fit neither header form. The second test also guarantees the 40 bytes
        // copied next.
        if (headerSize < sizeof(BITMAPINFOHEADER) || headerSize > size) return false;
        std::memcpy(&h, data, sizeof h);
        at = headerSize;
    }
    // Whatever came in, the header handed on is a plain 40-byte one. BitmapFromDib puts the
    // colours right behind it, and ReadColors looks for them `biSize` bytes in.
    h.biSize = sizeof(BITMAPINFOHEADER);
    // The smallest LONG has no positive counterpart, and later code negates the height.
    if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == std::numeric_limits<LONG>::min() || h.biPlanes != 1)
        return false;
    unsigned long long width = static_cast<unsigned long long>(h.biWidth);
    // The magnitude is taken in unsigned 64-bit arithmetic: -5 converts to 2^64 - 5, and 0 minus
    // that wraps to 5.
    unsigned long long height = h.biHeight < 0 ? 0ull - static_cast<long long>(h.biHeight) : h.biHeight;
    if (width * height > g_pixelLimit) return false;
    WORD bpp = h.biBitCount;
    DWORD comp = h.biCompression;
    bool rle = (comp == BI_RLE8 && bpp == 8) || (comp == BI_RLE4 && bpp == 4);
    bool ok = (comp == BI_RGB && (bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32)) || rle ||
              (comp == BI_BITFIELDS && (bpp == 16 || bpp == 32));
    // Run-length data is accepted bottom-up only, which lets BitmapFromDib mark its decoded rows
    // as top-down without looking at the sign.
    if (!ok || (rle && h.biHeight < 0)) return false;
    // Masks follow a 40-byte header; larger headers hold them in the same place.
    if (comp == BI_BITFIELDS) {
        if (size < sizeof(BITMAPINFOHEADER) + 12) return false;
        std::memcpy(out.masks, data + sizeof(BITMAPINFOHEADER), 12);
        // Only with the 40-byte header do the masks push the colour table back, to byte 52; in a
        // larger header they are already inside `headerSize`.
        if (headerSize == sizeof(BITMAPINFOHEADER)) at += 12;
    }
    // The colour table: as many entries as biClrUsed says, else 2^bpp for up to 8 bits.
    unsigned long long entries = core ? 0 : h.biClrUsed;
    if (bpp <= 8 && !entries) entries = 1ull << bpp;
    // Matches the 256 colour slots that BitmapFromDib copies into.
    if (entries > 256) return false;
    size_t entrySize = core ? 3 : 4;
    // `at` is at most `size` on each path here (12, `headerSize`, or 52 after the mask check), so
    // the subtraction cannot wrap.
    if (entries * entrySize > size - at) return false;
    for (size_t i = 0; i < entries && bpp <= 8; ++i) {
        const BYTE* q = data + at + i * entrySize;
        // Entries beyond what the depth can index are passed over but still take up room: a 1-bit
        // DIB with biClrUsed 4 keeps two colours, while the rows start after all 16 bytes.
        if (i < (1u << bpp)) out.colors.push_back(RGBQUAD{q[0], q[1], q[2], 0});
    }
    at += entries * entrySize;
    // Says how many colours were kept, so that ReadColors copies exactly those; it becomes 0 above
    // 8 bits.
    h.biClrUsed = static_cast<DWORD>(out.colors.size());
    if (bitsAt) at = bitsAt;
    if (at > size) return false;
    size_t left = size - at;
    if (rle) {
        // The stated run size counts only when it is set and smaller than what is left; otherwise
        // everything up to the end of the data is taken.
        out.bitsSize = h.biSizeImage && h.biSizeImage < left ? h.biSizeImage : left;
    } else {
        // Uncompressed rows must be present in full. Three pixels at 24 bits take 9 bytes, padded
        // to 12, so two such rows need 24.
        unsigned long long need = static_cast<unsigned long long>(eng::RowBytes(bpp == 1   ? BMF_1BPP
                                                                                : bpp == 4 ? BMF_4BPP
                                                                                : bpp == 8 ? BMF_8BPP
                                                                                : bpp == 16 ? BMF_16BPP
                                                                                : bpp == 24 ? BMF_24BPP
                                                                                            : BMF_32BPP,
                                                                                h.biWidth)) *
                                  height;
        if (need > left) return false;
        out.bitsSize = static_cast<size_t>(need);
    }
    out.bits = data + at;
    return true;
}

// Expects parts that ReadPackedDib accepted: at most 256 colours, a height that can be negated,
// and rows or runs still in memory. The caller owns the returned bitmap.
HBITMAP BitmapFromDib(const DibParts& dib, UINT flags, bool monoDdb) {
    // The header and colours in one BITMAPINFO; run-length rows decoded first.
    struct {
        BITMAPINFOHEADER h;
        RGBQUAD c[256];
    } bi{};
    bi.h = dib.header;
    std::copy(dib.colors.begin(), dib.colors.end(), bi.c);
    // The masks take the place of the colour table, directly after the 40-byte header, where
    // ReadColors reads them. No colours are lost, since this compression goes with 16 or 32 bits.
    if (bi.h.biCompression == BI_BITFIELDS) std::memcpy(bi.c, dib.masks, sizeof dib.masks);
    const void* bits = dib.bits;
    std::vector<BYTE> decoded;
    LONG height = bi.h.biHeight < 0 ? -bi.h.biHeight : bi.h.biHeight;
    // CheckHeader refuses run-length compression, so the runs are expanded here and the header is
    // changed to describe plain rows. `decoded` has to live until the bitmap is filled.
    if (bi.h.biCompression == BI_RLE4 || bi.h.biCompression == BI_RLE8) {
        LONG stride = 0;
        eng::DecodeRle(dib.bits, dib.bitsSize, bi.h.biCompression == BI_RLE4 ? BMF_4RLE : BMF_8RLE, bi.h.biWidth, height,
                       false, decoded, stride);
        bits = decoded.data();
        bi.h.biCompression = BI_RGB;
        bi.h.biHeight = -height;  // decoded top row first
    }
    bi.h.biSizeImage = 0;
    auto* info = reinterpret_cast<BITMAPINFO*>(&bi);
    HBITMAP out;
    // LR_MONOCHROME wins over LR_CREATEDIBSECTION when both are given.
    if (flags & LR_CREATEDIBSECTION && !(flags & LR_MONOCHROME)) {
        void* mem = nullptr;
        out = CreateDIBSection(nullptr, info, DIB_RGB_COLORS, &mem, nullptr, 0);
        if (out) {
            BITMAP bm{};
            GetObjectW(out, sizeof bm, &bm);
            // The section was made from the same header, so row order and padding agree with the
            // source and the rows go over as one block.
            std::memcpy(mem, bits, static_cast<size_t>(bm.bmWidthBytes) * height);
        }
        return out;
    }
    // A monochrome DDB shows black and white whatever the DIB's two colours were. With `monoDdb`
    // false a 1-bit DIB becomes a 32-bit bitmap and keeps its colours.
    bool mono = (flags & LR_MONOCHROME) || (monoDdb && bi.h.biBitCount == 1);
    out = CreateBitmap(bi.h.biWidth, height, 1, mono ? 1 : 32, nullptr);
    // Fewer rows than asked for counts as failure, and the half-made bitmap is deleted.
    if (out && SetDIBits(nullptr, out, 0, static_cast<UINT>(height), bits, info, DIB_RGB_COLORS) != height) {
        DeleteObject(out);
        return nullptr;
    }
    return out;
}

HBITMAP BitmapFromFileBytes(const BYTE* data, size_t size, UINT flags) {
    // BITMAPFILEHEADER: "BM" and where the rows begin.
    DibParts dib;
    if (!data || size < sizeof(BITMAPFILEHEADER) || data[0] != 'B' || data[1] != 'M') {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    DWORD off = Read<DWORD>(data + 10);
    // The file counts the offset from its own start, ReadPackedDib from the info header 14 bytes
    // later: 54 becomes 40. An offset of 14 or less gives 0, meaning the rows follow the colour
    // table.
    size_t bitsAt = off > sizeof(BITMAPFILEHEADER) ? off - sizeof(BITMAPFILEHEADER) : 0;
    if (!ReadPackedDib(data + sizeof(BITMAPFILEHEADER), size - sizeof(BITMAPFILEHEADER), bitsAt, dib)) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    return BitmapFromDib(dib, flags);
}

}  // namespace plat::gdi

using namespace plat::gdi;

namespace {

// A copy of a bitmap at another size, of the same kind.
HBITMAP Resized(HBITMAP bm, int cx, int cy) {
    // Takes over `bm`: the result is either `bm` itself or a new bitmap with `bm` deleted, and on
    // failure both are gone.
    BITMAP b{};
    GetObjectW(bm, sizeof b, &b);
    // A zero width or height keeps that dimension, so 0 by 0 returns the bitmap untouched.
    if ((!cx || cx == b.bmWidth) && (!cy || cy == b.bmHeight)) return bm;
    cx = cx ? cx : b.bmWidth;
    cy = cy ? cy : b.bmHeight;
    HBITMAP out;
    // `bmBits` is set for DIB sections and null for DDBs, which tells the two apart. A resized
    // section has 32 bits per pixel whatever the source had.
    if (b.bmBits) {
        BITMAPINFO bi{};
        bi.bmiHeader = {sizeof(BITMAPINFOHEADER), cx, cy, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* mem = nullptr;
        out = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &mem, nullptr, 0);
    } else {
        out = CreateBitmap(cx, cy, 1, b.bmBitsPixel == 1 ? 1 : 32, nullptr);
    }
    HDC from = CreateCompatibleDC(nullptr), to = CreateCompatibleDC(nullptr);
    HGDIOBJ a = SelectObject(from, bm), c = SelectObject(to, out);
    // Shrinking drops rows and columns instead of combining them, so no colours arise that the
    // source lacked.
    SetStretchBltMode(to, COLORONCOLOR);
    BOOL ok = out && StretchBlt(to, 0, 0, cx, cy, from, 0, 0, b.bmWidth, b.bmHeight, SRCCOPY);
    // GDI wants a bitmap out of its DC before it is deleted, so the earlier bitmaps go back in
    // first.
    SelectObject(from, a);
    SelectObject(to, c);
    DeleteDC(from);
    DeleteDC(to);
    DeleteObject(bm);
    if (!ok && out) DeleteObject(out);
    return ok ? out : nullptr;
}

HBITMAP FromFile(LPCWSTR name, UINT flags) {
    HANDLE f = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return nullptr;
    LARGE_INTEGER size{};
    std::vector<BYTE> data;
    // The cap of 256 MiB also keeps the size within the DWORD that ReadFile takes.
    bool read = GetFileSizeEx(f, &size) && size.QuadPart >= 0 && size.QuadPart <= (1ll << 28);
    if (read) {
        data.resize(static_cast<size_t>(size.QuadPart));
        DWORD got = 0;
        read = ReadFile(f, data.data(), static_cast<DWORD>(data.size()), &got, nullptr) && got == data.size();
    }
    CloseHandle(f);
    if (!read) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    return BitmapFromFileBytes(data.data(), data.size(), flags);
}

HBITMAP FromResource(HINSTANCE module, LPCWSTR name, UINT flags) {
    HRSRC res = FindResourceW(module, name, RT_BITMAP);
    HGLOBAL g = res ? LoadResource(module, res) : nullptr;
    const BYTE* data = g ? static_cast<const BYTE*>(LockResource(g)) : nullptr;
    if (!data) return nullptr;
    DibParts dib;
    // A resource has no file header, so the offset is 0 and the rows are looked for right after
    // the colour table.
    if (!ReadPackedDib(data, SizeofResource(module, res), 0, dib)) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    return BitmapFromDib(dib, flags);
}

}  // namespace

extern "C" {

HANDLE WINAPI LoadImageW(HINSTANCE hInst, LPCWSTR name, UINT type, int cx, int cy, UINT fuLoad) {
    if (type != IMAGE_BITMAP || !name || cx < 0 || cy < 0) {
        SetLastError(type != IMAGE_BITMAP ? ERROR_NOT_SUPPORTED : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // `fuLoad` goes along because BitmapFromDib picks the kind of bitmap from the same flags.
    HBITMAP bm = (fuLoad & LR_LOADFROMFILE) ? FromFile(name, fuLoad) : FromResource(hInst, name, fuLoad);
    return bm ? Resized(bm, cx, cy) : nullptr;
}

HBITMAP WINAPI LoadBitmapW(HINSTANCE hInstance, LPCWSTR lpBitmapName) {
    // With no flags, a 1-bit resource becomes a monochrome DDB and other depths a 32-bit one, at
    // their own size.
    return static_cast<HBITMAP>(LoadImageW(hInstance, lpBitmapName, IMAGE_BITMAP, 0, 0, 0));
}

HBRUSH WINAPI CreateDIBPatternBrushPt(const VOID* lpPackedDIB, UINT iUsage) {
    // The caller's DIB is as long as its header says; its colours stay its own, a 1-bit one too.
    DibParts dib;
    if (!lpPackedDIB || iUsage != DIB_RGB_COLORS ||
        !ReadPackedDib(static_cast<const BYTE*>(lpPackedDIB), std::numeric_limits<size_t>::max() / 2, 0, dib)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // False keeps a 1-bit DIB's two colours by way of a 32-bit bitmap.
    HBITMAP bm = BitmapFromDib(dib, 0, false);
    HBRUSH br = bm ? CreatePatternBrush(bm) : nullptr;
    // The brush keeps its own copy of the pattern, so the bitmap can go.
    if (bm) DeleteObject(bm);
    if (auto o = ObjectOf(br, Kind::Brush)) o->brushStyle = BS_DIBPATTERN;
    return br;
}

void PlatTestSetBitmapPixelLimit(DWORD pixels) {
    // Zero restores the default. The limit applies to ReadPackedDib; CreateDIBSection has a fixed
    // bound of its own.
    plat::gdi::g_pixelLimit = pixels ? pixels : plat::gdi::kDefaultPixels;
}

}  // extern "C"
