// The PNG writer: libpng encodes into memory, the layer's file functions write the result, so that
// every failure of the disk is seen where it happens.
#include "gdi/png.h"

#include <png.h>

#include <csetjmp>
#include <vector>

#include "gdi/gdi.h"
#include "plat/png.h"

namespace plat::gdi {
namespace {

// The void pointer that libpng hands back is the vector Encode registered through
// png_set_write_fn, so the two types must stay in step. An exception must not travel through
// libpng's C frames, which is why bad_alloc is turned into a flag here.
void Append(png_structp png, png_bytep data, png_size_t n) {
    auto* out = static_cast<std::vector<BYTE>*>(png_get_io_ptr(png));
    bool full = false;
    try {
        out->insert(out->end(), data, data + n);
    } catch (const std::bad_alloc&) {
        full = true;
    }
    // Raised only after the catch block has ended, because png_error leaves by longjmp and a jump
    // out of the handler would skip the cleanup of the caught exception.
    if (full) png_error(png, "out of memory");
}

void NoFlush(png_structp) {}

// libpng requires that an error handler does not return; the jump lands at the setjmp in Encode.
void Abort(png_structp png, png_const_charp) { std::longjmp(png_jmpbuf(png), 1); }

void Quiet(png_structp, png_const_charp) {}

// Nothing with a destructor lives between setjmp and the calls that may jump back to it.
bool Encode(int width, int height, const std::vector<png_bytep>& rows, std::vector<BYTE>& out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, Abort, Quiet);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    // Reached in two ways: directly when info is null, or a second time when Abort jumps back with
    // 1. Both need the same cleanup.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, Append, NoFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, const_cast<png_bytepp>(rows.data()));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

DWORD WriteWhole(LPCWSTR path, const std::vector<BYTE>& data) {
    HANDLE f = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return GetLastError();
    DWORD error = ERROR_SUCCESS;
    size_t done = 0;
    while (done < data.size()) {
        // Capped at 1 MiB, so the cast to DWORD cannot lose bits; 2.5 MiB goes out as 1, 1 and 0.5
        // MiB.
        DWORD n = 0, want = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1u << 20));
        if (!WriteFile(f, data.data() + done, want, &n, nullptr)) {
            error = GetLastError();
            break;
        }
        if (n < want) {  // a short write means the disk took no more
            error = ERROR_DISK_FULL;
            break;
        }
        done += n;
    }
    // An earlier write error is kept over a close error. The handle was opened without sharing, so
    // it has to be closed before the delete below can work.
    if (!CloseHandle(f) && error == ERROR_SUCCESS) error = GetLastError();
    if (error != ERROR_SUCCESS) DeleteFileW(path);  // half a picture is no picture
    return error;
}

}  // namespace

DWORD WritePng(LPCWSTR path, int width, int height, const BYTE* bgrx, std::ptrdiff_t stride) {
    if (!path || !bgrx || width <= 0 || height <= 0) return ERROR_INVALID_PARAMETER;
    std::vector<BYTE> rgb;
    std::vector<png_bytep> rows;
    try {
        rgb.resize(static_cast<size_t>(width) * 3 * height);
        rows.resize(height);
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    for (int y = 0; y < height; ++y) {
        // The offset is signed, so a negative stride also works when bgrx points at the top row of
        // a bottom-up image.
        const BYTE* s = bgrx + y * stride;
        BYTE* d = rgb.data() + static_cast<size_t>(y) * width * 3;
        // These pointers stay valid because rgb is not resized again. Rows are packed: at width 2
        // they begin at bytes 0, 6, 12.
        rows[y] = d;
        for (int x = 0; x < width; ++x, s += 4, d += 3) {
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
        }
    }
    // Owned here and not in Encode, so that a longjmp there cannot skip its destructor.
    std::vector<BYTE> file;
    if (!Encode(width, height, rows, file)) return ERROR_NOT_ENOUGH_MEMORY;
    return WriteWhole(path, file);
}

}  // namespace plat::gdi

namespace {

// The bitmap's pixels as GetDIBits gives them in 32 bits, rows top first.
bool Pixels32(HBITMAP hbm, int& width, int& height, std::vector<BYTE>& out) {
    BITMAP bm{};
    if (!hbm || GetObjectW(hbm, sizeof bm, &bm) != static_cast<int>(sizeof bm) || bm.bmWidth <= 0 || bm.bmHeight <= 0)
        return false;
    width = bm.bmWidth;
    height = bm.bmHeight;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = width;
    // A negative height asks GDI for the top row first, the order WritePng expects.
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    // Four bytes a pixel keep each row DWORD-aligned without padding, so the stride is exactly
    // width * 4, as PlatSaveBitmapPng passes it on.
    out.assign(static_cast<size_t>(width) * 4 * height, 0);
    HDC screen = GetDC(nullptr);
    int rows = GetDIBits(screen, hbm, 0, static_cast<UINT>(height), out.data(), &bi, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    return rows == height;
}

}  // namespace

extern "C" {

BOOL WINAPI PlatSaveBitmapPng(HBITMAP hbm, LPCWSTR path) {
    int width = 0, height = 0;
    std::vector<BYTE> pixels;
    if (!Pixels32(hbm, width, height, pixels)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    DWORD error = plat::gdi::WritePng(path, width, height, pixels.data(), static_cast<std::ptrdiff_t>(width) * 4);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

}  // extern "C"
