// The PNG writer read back by a python reader of our own (zlib and struct only) and by netpbm's
// pngtopam: the same pixels as the bitmap; failed writes (short, or a full disk) are failures
// and leave no file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <thread>

#include "host.h"
#include "machine.h"
#include "plat/png.h"
#include "plat/test_files.h"
#include "windows.h"

namespace {

using plenaro_test::MachineTest;
namespace fs = std::filesystem;

// Pixels as "W H" and one hex line of RGB bytes a row, as png_read.py prints them.
std::string Expected(int w, int h, const std::vector<uint32_t>& bgrx) {
    // Takes pixels row by row from the top, with red in bits 16 to 23 and blue in the lowest byte.
    // The top byte is dropped: 0xABF01020 becomes f01020.
    std::ostringstream out;
    out << w << ' ' << h << '\n';
    char hex[8];
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint32_t p = bgrx[y * w + x];
            std::snprintf(hex, sizeof hex, "%02x%02x%02x", (p >> 16) & 255, (p >> 8) & 255, p & 255);
            out << hex;
        }
        out << '\n';
    }
    return out.str();
}

std::string PythonRead(const fs::path& png) {
    // The single quotes keep the path one argument for the shell.
    return plenaro_test::CommandOutput("python3 " PLENARO_SOURCE_DIR "/tests/platform/helpers/png_read.py '" +
                                       png.string() + "'");
}

// pngtopam's pixels in the same form as png_read.py's.
std::string NetpbmRead(const fs::path& png) {
    // The plain format gives the pixels as decimal text, so they can be read with stream
    // operators.
    std::istringstream in(plenaro_test::CommandOutput("pngtopam '" + png.string() + "' | pamtopnm -plain"));
    std::string magic;
    int w = 0, h = 0, max = 0;
    in >> magic >> w >> h >> max;
    // This text can never equal a pixel listing, so the comparison fails and shows the header.
    // Plain grey or bitmap output would start with P2 or P1 and end here too.
    if (magic != "P3" || max != 255) return "not P3: " + magic;
    std::vector<uint32_t> px(static_cast<size_t>(w) * h);
    for (auto& p : px) {
        int r, g, b;
        in >> r >> g >> b;
        // Packed the way Expected takes pixels apart, so both readers give text of the same form.
        p = (r << 16) | (g << 8) | b;
    }
    return Expected(w, h, px);
}

// A pattern that makes every row filter worth using: gradients, noise and flat runs.
std::vector<uint32_t> Pattern(int w, int h, uint32_t seed) {
    std::vector<uint32_t> px(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The sequence depends on the seed alone, with unsigned wraparound, so the same
            // arguments give the same picture.
            seed = seed * 1103515245u + 12345u;
            // Red grows by 7 a column and wraps at x = 37 (259 becomes 3), green grows by 11 a row
            // and wraps at y = 24, and blue is noise.
            uint32_t r = (x * 7) & 255, g = (y * 11) & 255, b = (seed >> 16) & 255;
            if (y % 5 == 0) r = g = b = 0xF0;
            px[y * w + x] = (r << 16) | (g << 8) | b | 0xAB000000u;  // the unused byte must not matter
        }
    return px;
}

class GdiPng : public MachineTest {};

TEST_F(GdiPng, ThirtyTwoBitBitmapsReadBackPixelForPixel) {
    struct Size {
        int w, h;
    } sizes[] = {{1, 1}, {37, 23}, {256, 3}, {3, 200}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        auto px = Pattern(s.w, s.h, s.w * 31 + s.h);
        HBITMAP bmp = CreateBitmap(s.w, s.h, 1, 32, px.data());
        ASSERT_NE(bmp, nullptr);
        ASSERT_TRUE(PlatSaveBitmapPng(bmp, u"C:\\pic.png"));
        std::string want = Expected(s.w, s.h, px);
        // Two readers that share no code are held to the same pixels. Each size overwrites the
        // file of the one before.
        EXPECT_EQ(PythonRead(DriveC("pic.png")), want);
        EXPECT_EQ(NetpbmRead(DriveC("pic.png")), want);
        DeleteObject(bmp);
    }
}

TEST_F(GdiPng, DrawnDibSectionsAsGetDibitsGivesThem) {
    for (int bpp : {32, 24, 8, 1}) {
        SCOPED_TRACE(bpp);
        // Room for the largest palette, the 256 entries of 8 bits per pixel; the 1-bit bitmap uses
        // the first two.
        std::vector<BYTE> info(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
        auto* bi = reinterpret_cast<BITMAPINFO*>(info.data());
        bi->bmiHeader = {sizeof(BITMAPINFOHEADER), 33, 17, 1, static_cast<WORD>(bpp), BI_RGB, 0, 0, 0, 0, 0};
        for (int i = 0; i < 256; ++i) bi->bmiColors[i] = RGBQUAD{BYTE(i), BYTE(255 - i), BYTE(i * 7), 0};
        // Blue and green add up to 255 in every other entry, so none of them is white. At 1 bit
        // per pixel the only colours are entry 0, pure green, and this one.
        bi->bmiColors[1] = RGBQUAD{255, 255, 255, 0};
        void* bits = nullptr;
        HBITMAP dib = CreateDIBSection(nullptr, bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        ASSERT_NE(dib, nullptr);
        HDC mem = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(mem, dib);
        RECT a{0, 0, 33, 17}, b{5, 3, 20, 12};
        FillRect(mem, &a, reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        HBRUSH red = CreateSolidBrush(RGB(200, 30, 40));
        FillRect(mem, &b, red);
        DeleteObject(red);
        // The bitmap must not be selected into a device context when GetDIBits reads it below.
        SelectObject(mem, old);
        DeleteDC(mem);
        // what GetDIBits gives, top row first
        BITMAPINFO want{};
        // The negative height asks for the top row first, the order Expected needs; the bitmap
        // itself was made bottom-up.
        want.bmiHeader = {sizeof(BITMAPINFOHEADER), 33, -17, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        std::vector<uint32_t> px(33 * 17);
        HDC screen = GetDC(nullptr);
        ASSERT_EQ(GetDIBits(screen, dib, 0, 17, px.data(), &want, DIB_RGB_COLORS), 17);
        ReleaseDC(nullptr, screen);
        ASSERT_TRUE(PlatSaveBitmapPng(dib, u"C:\\dib.png"));
        EXPECT_EQ(PythonRead(DriveC("dib.png")), Expected(33, 17, px));
        // Pixel (6, 4) lies inside the red rectangle and (0, 0) outside it. Without this check a
        // drawing that did nothing could still pass.
        EXPECT_NE(px[4 * 33 + 6], px[0]);  // the fill shows
        DeleteObject(dib);
    }
}

TEST_F(GdiPng, MonochromeBitmapsAreBlackAndWhite) {
    // 10 x 2, rows of 16 bits: 1 is white
    const BYTE bits[] = {0xA5, 0xC0, 0x0F, 0x40};
    HBITMAP bmp = CreateBitmap(10, 2, 1, 1, bits);
    ASSERT_TRUE(PlatSaveBitmapPng(bmp, u"C:\\mono.png"));
    std::vector<uint32_t> px;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 10; ++x) {
            // Each row takes two bytes and the highest bit is the leftmost pixel. For x = 9, y = 0
            // the byte is 0xC0 and the mask 0x40, so the pixel is white.
            int byte = bits[y * 2 + x / 8];
            px.push_back((byte & (0x80 >> (x % 8))) ? 0xFFFFFF : 0);
        }
    EXPECT_EQ(NetpbmRead(DriveC("mono.png")), Expected(10, 2, px));
    DeleteObject(bmp);
}

TEST_F(GdiPng, FailedWritesAreFailuresAndLeaveNoFile) {
    auto px = Pattern(64, 64, 7);
    HBITMAP bmp = CreateBitmap(64, 64, 1, 32, px.data());
    struct Case {
        const char* what;
        const char16_t* path;
        DWORD shortWrite;
        DWORD error;
        const char* left;  // the host file that must not be there afterwards
    } cases[] = {
        {"short write", u"C:\\short.png", 1, ERROR_DISK_FULL, "short.png"},
        {"no folder", u"C:\\nowhere\\x.png", 0, ERROR_PATH_NOT_FOUND, "nowhere/x.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlatTestShortWrite(c.shortWrite);
        // Cleared so that the code checked below must come from this call.
        SetLastError(0);
        EXPECT_FALSE(PlatSaveBitmapPng(bmp, c.path));
        EXPECT_EQ(GetLastError(), c.error);
        if (c.left) {
            EXPECT_FALSE(fs::exists(DriveC(c.left)));
        }
        // Switched off again so that the setting does not reach later writes.
        PlatTestShortWrite(0);
    }
    // a full disk: a file size limit in a child process
    fflush(nullptr);
    // The size limit would hold for the whole process, so it is set in a child. The flush before
    // keeps the child from inheriting output that is still buffered.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Going over the limit would otherwise end the process by signal; ignored, it makes the
        // write fail with an error.
        signal(SIGXFSZ, SIG_IGN);
        // The limit is 1000 bytes. The picture has 51 noisy rows of 64 pixels, 3264 bytes of blue
        // noise, so its file cannot fit.
        struct rlimit limit = {1000, 1000};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(10);
        SetLastError(0);
        if (PlatSaveBitmapPng(bmp, u"C:\\full.png")) _exit(11);
        if (GetLastError() != ERROR_DISK_FULL) _exit(12);
        // The exit code tells the parent which step failed: 10 the limit, 11 a save that
        // succeeded, 12 the wrong error, 13 a file left behind. _exit skips the exit handlers
        // copied from the parent.
        _exit(fs::exists(DriveC("full.png")) ? 13 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    SetLastError(0);
    EXPECT_FALSE(PlatSaveBitmapPng(nullptr, u"C:\\x.png"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    DeleteObject(bmp);
}

TEST_F(GdiPng, ThreadsWriteTheirOwnPicturesAtOnce) {
    constexpr int kThreads = 6;
    std::vector<std::vector<uint32_t>> pics;
    std::vector<HBITMAP> bmps;
    for (int i = 0; i < kThreads; ++i) {
        // A different seed for each picture, so pixels mixed up between threads would show.
        pics.push_back(Pattern(40, 30, i + 1));
        bmps.push_back(CreateBitmap(40, 30, 1, 32, pics.back().data()));
    }
    std::vector<std::thread> threads;
    // Each thread adds to its own element only, so no lock is needed; the results are read after
    // the joins.
    std::vector<int> ok(kThreads, 0);
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            std::u16string path = u"C:\\t" + std::u16string(1, static_cast<char16_t>(u'0' + i)) + u".png";
            // Five saves to the same path, so each thread also replaces its own earlier file while
            // the others are writing.
            for (int n = 0; n < 5; ++n) ok[i] += PlatSaveBitmapPng(bmps[i], path.c_str()) ? 1 : 0;
        });
    for (auto& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(ok[i], 5);
        EXPECT_EQ(PythonRead(DriveC("t" + std::to_string(i) + ".png")), Expected(40, 30, pics[i]));
        DeleteObject(bmps[i]);
    }
}

}  // namespace
