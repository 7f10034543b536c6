// PBM and PNG pictures for the print host.
#include <png.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "printhost.h"

namespace printhost {

namespace {

// Decodes PBM and PNG bytes into an Image laid out as a top-down DIB and draws it with
// StretchDIBits. ReadImage picks the decoder by the first bytes, and each decoder fills a local
// Image that reaches *out only when complete. Pictures of pure black and white become one bit per
// pixel, other grays eight and colours 24. DrawImage relies on the row padding and palette the
// decoders set up.
constexpr long kMaxSide = 32768;
// Holds together with the side limit: 32768 by 2048 is exactly 67108864 pixels and passes, one
// more row does not.
constexpr long long kMaxPixels = 64LL * 1024 * 1024;

bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// Starts with every bit set, which is white, so a decoder only has to clear the black pixels.
// Width and depth are set before Stride() is asked for.
void Bilevel(Image* out, int w, int h) {
    out->width = w;
    out->height = h;
    out->bpp = 1;
    out->bits.assign(static_cast<size_t>(out->Stride()) * h, 0xFF);
    // The order gives the bits their meaning: 0 is black and 1 is white.
    out->palette = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
}

void SetBlack(Image* img, int x, int y) {
    // The leftmost pixel is the highest bit: x = 10 is in byte 1 with the mask 0x20. The caller
    // keeps x and y inside the picture.
    img->bits[static_cast<size_t>(y) * img->Stride() + x / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
}

// Skips blanks and comments of a PBM header.
void SkipSpace(const uint8_t* d, size_t n, size_t& at) {
    while (at < n) {
        // The comment is skipped up to its line end, which the next round takes as a blank.
        if (d[at] == '#') {
            while (at < n && d[at] != '\n' && d[at] != '\r') ++at;
        } else if (d[at] == ' ' || d[at] == '\t' || d[at] == '\n' || d[at] == '\r' || d[at] == '\v' || d[at] == '\f') {
            ++at;
        } else {
            break;
        }
    }
}

bool Number(const uint8_t* d, size_t n, size_t& at, long* v) {
    SkipSpace(d, n, at);
    if (at >= n || d[at] < '0' || d[at] > '9') return false;
    long x = 0;
    while (at < n && d[at] >= '0' && d[at] <= '9') {
        x = x * 10 + (d[at++] - '0');
        // Tested after each digit, so a long row of digits is refused before x can overflow.
        if (x > kMaxSide) return false;
    }
    *v = x;
    return true;
}

}  // namespace

bool ReadPbm(const uint8_t* d, size_t n, Image* out, std::string* error) {
    if (n < 2 || d[0] != 'P' || (d[1] != '1' && d[1] != '4')) return Fail(error, "not a PBM picture");
    bool raw = d[1] == '4';
    size_t at = 2;
    long w = 0, h = 0;
    if (!Number(d, n, at, &w) || !Number(d, n, at, &h)) return Fail(error, "bad PBM size");
    if (w < 1 || h < 1 || static_cast<long long>(w) * h > kMaxPixels) return Fail(error, "PBM size out of range");
    // The data must be there before the picture is made: a plain pixel takes a byte at least.
    size_t rowBytes = static_cast<size_t>((w + 7) / 8);
    // The first test keeps the unsigned subtraction from wrapping. A picture of 10 by 3 needs 6
    // bytes raw and at least 30 plain after the blank.
    if (at >= n || n - at - 1 < (raw ? rowBytes : static_cast<size_t>(w)) * static_cast<size_t>(h))
        return Fail(error, "PBM cut short");
    Image img;
    Bilevel(&img, static_cast<int>(w), static_cast<int>(h));
    if (raw) {
        ++at;  // the one blank after the height
        for (long y = 0; y < h; ++y) {
            // Source rows are packed while DIB rows are padded to four bytes, so 10 pixels take 2
            // bytes there and 4 here.
            uint8_t* row = img.bits.data() + static_cast<size_t>(y) * img.Stride();
            const uint8_t* src = d + at + y * rowBytes;
            for (size_t i = 0; i < rowBytes; ++i) row[i] = static_cast<uint8_t>(~src[i]);  // PBM: 1 = black
            // Unused bits at the row's end are made white whatever the file holds: for width 10
            // the mask is 0x3F, the low six bits.
            if (w % 8) row[rowBytes - 1] |= static_cast<uint8_t>(0xFF >> (w % 8));
        }
    } else {
        for (long y = 0; y < h; ++y)
            for (long x = 0; x < w; ++x) {
                // Blanks between plain pixels are optional. Blanks and comments can use up the
                // bytes counted above, so the end is tested again for each pixel.
                SkipSpace(d, n, at);
                if (at >= n || (d[at] != '0' && d[at] != '1')) return Fail(error, "PBM cut short");
                if (d[at++] == '1') SetBlack(&img, static_cast<int>(x), static_cast<int>(y));
            }
    }
    *out = std::move(img);
    return true;
}

bool ReadPng(const uint8_t* d, size_t n, Image* out, std::string* error) {
    png_image png;
    // libpng wants the structure zeroed and its version set before the first call.
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, d, n)) return Fail(error, std::string("PNG: ") + png.message);
    if (png.width < 1 || png.height < 1 || png.width > kMaxSide || png.height > kMaxSide ||
        static_cast<long long>(png.width) * png.height > kMaxPixels) {
        // From a successful begin on, libpng holds memory for the image, so leaving early has to
        // free it.
        png_image_free(&png);
        return Fail(error, "PNG size out of range");
    }
    bool gray = (png.format & PNG_FORMAT_FLAG_COLOR) == 0;
    // Gray stays at one byte per pixel, and colour is asked for as blue, green, red, the byte
    // order of a 24-bit DIB.
    png.format = gray ? PNG_FORMAT_GRAY : PNG_FORMAT_BGR;
    int channels = gray ? 1 : 3;
    // Rounded up to four bytes as a DIB row needs: 5 colour pixels are 15 bytes and take 16.
    png_int_32 stride = static_cast<png_int_32>((png.width * channels + 3) & ~3u);
    std::vector<uint8_t> pixels(static_cast<size_t>(stride) * png.height);
    png_color white{255, 255, 255};
    // Neither format has alpha, so transparent parts are blended onto the white given here.
    if (!png_image_finish_read(&png, &white, pixels.data(), stride, nullptr)) {
        std::string why = png.message;
        png_image_free(&png);
        return Fail(error, "PNG: " + why);
    }
    Image img;
    img.width = static_cast<int>(png.width);
    img.height = static_cast<int>(png.height);
    bool bilevel = gray;
    // One gray between 0 and 255 settles it and ends the loop. Padding bytes past the width are
    // not judged.
    for (size_t i = 0; bilevel && i < pixels.size(); ++i)
        if (pixels[i] != 0 && pixels[i] != 255 && (i % stride) < png.width) bilevel = false;
    if (bilevel) {
        Bilevel(&img, img.width, img.height);
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x)
                if (!pixels[static_cast<size_t>(y) * stride + x]) SetBlack(&img, x, y);
    } else {
        img.bpp = gray ? 8 : 24;
        // The rows already have the DIB padding, so the buffer is taken over as it is.
        img.bits = std::move(pixels);
        if (gray)
            for (int i = 0; i < 256; ++i)
                img.palette.push_back(RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0});
    }
    *out = std::move(img);
    return true;
}

bool ReadImage(const uint8_t* data, size_t size, Image* out, std::string* error) {
    // All other data goes to ReadPbm, so unknown or empty input is reported as not being a PBM
    // picture.
    if (size >= 8 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0) return ReadPng(data, size, out, error);
    return ReadPbm(data, size, out, error);
}

bool ReadImageFile(const std::string& path, Image* out, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Fail(error, "cannot read " + path);
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), {});
    return ReadImage(data.data(), data.size(), out, error);
}

bool DrawImage(HDC dc, const Image& img, long x, long y, long w, long h, DWORD rop, std::string* error) {
    // Room for 256 colours, the most an 8-bit picture uses, with unset header fields left at zero.
    std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
    auto* bmi = reinterpret_cast<BITMAPINFO*>(info.data());
    bmi->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi->bmiHeader.biWidth = img.width;
    // A negative height marks the first row as the top one, the order in which the decoders store
    // them.
    bmi->bmiHeader.biHeight = -img.height;
    bmi->bmiHeader.biPlanes = 1;
    bmi->bmiHeader.biBitCount = static_cast<WORD>(img.bpp);
    bmi->bmiHeader.biCompression = BI_RGB;
    bmi->bmiHeader.biClrUsed = static_cast<DWORD>(img.palette.size());
    for (size_t i = 0; i < img.palette.size() && i < 256; ++i) bmi->bmiColors[i] = img.palette[i];
    // The whole picture is the source, so a w or h other than its own size scales it.
    int rows = StretchDIBits(dc, static_cast<int>(x), static_cast<int>(y), static_cast<int>(w), static_cast<int>(h), 0,
                             0, img.width, img.height, img.bits.data(), bmi, DIB_RGB_COLORS, rop);
    if (rows <= 0) return Fail(error, "StretchDIBits failed (" + std::to_string(GetLastError()) + ")");
    return true;
}

}  // namespace printhost
