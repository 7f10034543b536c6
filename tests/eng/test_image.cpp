// LoadImageW and LoadBitmapW: bitmaps from the test's RT_BITMAP resources (compiled by the
// repo's resource compiler) and from .bmp files on the simulated machine, as DDBs, DIB sections
// and monochrome bitmaps, their pixels against netpbm's bmptopnm; damaged files refused.
#include <gtest/gtest.h>

#include <fstream>

#include "engtest.h"
#include "gditest.h"
#include "plat/test_gdi.h"

using namespace engtest;

namespace {

const std::filesystem::path kFixtures = std::filesystem::path(PLENARO_SOURCE_DIR) / "tests/eng/fixtures";

// A PPM of a bitmap's pixels as GDI reads them.
std::vector<BYTE> PpmOf(HBITMAP bm) {
    gditest::MemDc m(bm);
    // The bitmap stays the caller's, which deletes it after the comparison, so m must not clean it
    // up.
    m.bm = nullptr;
    // Callers compare the whole vector, header included, so these bytes must match netpbm's own
    // header. A 5 by 3 bitmap gives 11 header bytes and 45 of pixels.
    std::string head = "P6\n" + std::to_string(m.w) + " " + std::to_string(m.h) + "\n255\n";
    std::vector<BYTE> out(head.begin(), head.end());
    for (LONG y = 0; y < m.h; ++y)
        for (LONG x = 0; x < m.w; ++x) {
            COLORREF c = GetPixel(m.dc, x, y);
            out.insert(out.end(), {GetRValue(c), GetGValue(c), GetBValue(c)});
        }
    return out;
}

// The pixels netpbm reads from a fixture, as a PPM. ppmtoppm turns bitmap or grey output into P6
// too, so that mono.bmp compares with PpmOf. The text in `then` goes in after it, so it must start
// with a pipe and end in a PPM. Each call overwrites want.ppm, but the result is already in
// memory.
std::vector<BYTE> Netpbm(const std::string& file, const std::string& then = "") {
    auto out = Scratch() / "want.ppm";
    std::string log;
    EXPECT_EQ(plenaro_test::RunCommand("bmptopnm " + (kFixtures / file).string() + " 2>/dev/null | ppmtoppm " + then +
                                           " > " + out.string(),
                                       &log),
              0);
    return ReadFile(out);
}

class ImageTest : public plenaro_test::MachineTest {
protected:
    // The fixture copied onto drive C:; its Windows path.
    std::u16string OnMachine(const std::string& file) {
        std::filesystem::create_directories(DriveC("Images"));
        std::filesystem::copy_file(kFixtures / file, DriveC("Images/" + file),
                                   std::filesystem::copy_options::overwrite_existing);
        std::string p = "C:\\Images\\" + file;
        // Widened char by char, which holds for ASCII names only.
        return std::u16string(p.begin(), p.end());
    }
    // Like OnMachine, but from bytes in memory, so a test can alter a file before it is loaded.
    std::u16string Write(const std::string& file, const std::vector<BYTE>& data) {
        std::filesystem::create_directories(DriveC("Images"));
        WriteFile(DriveC("Images/" + file), data);
        std::string p = "C:\\Images\\" + file;
        return std::u16string(p.begin(), p.end());
    }
};

// One image that exists both as a file and as a resource of the test program, with what both must
// load as.
struct Fixture {
    const char* file;
    LPCWSTR resource;
    LONG w, h;
    WORD ddbBpp;  // 1-bit DIBs load as monochrome bitmaps
};
const Fixture kFixturesTable[] = {{"rgb24.bmp", MAKEINTRESOURCEW(1), 5, 3, 32},
                                  {"mono.bmp", MAKEINTRESOURCEW(2), 10, 2, 1},
                                  {"rle8.bmp", MAKEINTRESOURCEW(3), 8, 4, 32},
                                  {"core4.bmp", u"CORE", 3, 2, 32}};

TEST_F(ImageTest, ResourcesAndFilesGiveTheirPixels) {
    HINSTANCE self = GetModuleHandleW(nullptr);
    for (const Fixture& f : kFixturesTable) {
        SCOPED_TRACE(f.file);
        auto want = Netpbm(f.file);
        ASSERT_FALSE(want.empty());
        std::u16string path = OnMachine(f.file);
        // No flags asks for a device-dependent bitmap, the other value for a DIB section. Sizes of
        // 0 keep the image's own.
        for (UINT flags : {0u, static_cast<UINT>(LR_CREATEDIBSECTION)}) {
            HBITMAP fromRes = static_cast<HBITMAP>(LoadImageW(self, f.resource, IMAGE_BITMAP, 0, 0, flags));
            HBITMAP fromFile =
                static_cast<HBITMAP>(LoadImageW(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, flags | LR_LOADFROMFILE));
            ASSERT_TRUE(fromRes && fromFile) << flags;
            for (HBITMAP bm : {fromRes, fromFile}) {
                BITMAP b{};
                GetObjectW(bm, sizeof b, &b);
                EXPECT_EQ(b.bmWidth, f.w);
                EXPECT_EQ(b.bmHeight, f.h);
                // Only a DIB section has bits the program can address.
                EXPECT_EQ(b.bmBits != nullptr, flags == LR_CREATEDIBSECTION);
                // ddbBpp describes the device-dependent load alone, so sections skip this check.
                if (!flags) EXPECT_EQ(b.bmBitsPixel, f.ddbBpp);
                EXPECT_EQ(PpmOf(bm), want) << flags;
                DeleteObject(bm);
            }
        }
    }
    HBITMAP plain = LoadBitmapW(self, MAKEINTRESOURCEW(1));
    EXPECT_EQ(PpmOf(plain), Netpbm("rgb24.bmp"));
    DeleteObject(plain);
}

TEST_F(ImageTest, SizesAndMonochromeOnRequest) {
    HINSTANCE self = GetModuleHandleW(nullptr);
    // 10 by 6 is twice the image's 5 by 3, so each pixel becomes a 2 by 2 block, as pamenlarge 2
    // makes it.
    HBITMAP big = static_cast<HBITMAP>(LoadImageW(self, MAKEINTRESOURCEW(1), IMAGE_BITMAP, 10, 6, LR_CREATEDIBSECTION));
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(PpmOf(big), Netpbm("rgb24.bmp", "| pamenlarge 2 | pamtopnm"));
    DeleteObject(big);
    HBITMAP mono = static_cast<HBITMAP>(LoadImageW(self, MAKEINTRESOURCEW(1), IMAGE_BITMAP, 0, 0, LR_MONOCHROME));
    BITMAP b{};
    GetObjectW(mono, sizeof b, &b);
    EXPECT_EQ(b.bmBitsPixel, 1);
    // Each pixel the nearer of black and white.
    auto px = PpmOf(mono), src = Netpbm("rgb24.bmp");
    ASSERT_EQ(px.size(), src.size());
    // What precedes the 5 * 3 pixels of 3 bytes is the header. The sizes are equal, so the offset
    // serves both images.
    size_t head = src.size() - 5 * 3 * 3;
    for (size_t i = head; i < src.size(); i += 3) {
        // Squared distances to black and to white. For (200, 100, 50) they are 52500 and 69075, so
        // black is nearer. A tie would need the channels to sum to 382.5, so it can't occur.
        long sq0 = long(src[i]) * src[i] + long(src[i + 1]) * src[i + 1] + long(src[i + 2]) * src[i + 2];
        long sq1 = long(255 - src[i]) * (255 - src[i]) + long(255 - src[i + 1]) * (255 - src[i + 1]) +
                   long(255 - src[i + 2]) * (255 - src[i + 2]);
        EXPECT_EQ(px[i], sq0 <= sq1 ? 0 : 255) << i;
    }
    DeleteObject(mono);
}

TEST_F(ImageTest, DamagedOrMissingImagesAreRefused) {
    // Each copy below has one thing wrong, so a refusal points to that check.
    auto good = ReadFile(kFixtures / "rgb24.bmp");
    auto cut = good;
    cut.resize(cut.size() - 1);  // the last row one byte short
    auto badMagic = good;
    badMagic[0] = 'X';
    auto wide = good;
    LONG huge = 0x40000000;
    // Byte 18 is the width, after the 14-byte file header and biSize. At 24 bits a pixel, this
    // width's row size in bits is a multiple of 2^32 and would wrap to 0 in 32 bits.
    std::memcpy(wide.data() + 18, &huge, 4);
    auto colours = ReadFile(kFixtures / "mono.bmp");
    DWORD many = 100000;
    std::memcpy(colours.data() + 14 + 32, &many, 4);  // biClrUsed past any table
    auto offset = good;
    DWORD far = 0x7FFFFFF0;
    // Byte 10 is bfOffBits, where the pixels start: here far past the end, and close enough to the
    // signed limit that adding a row or two overflows.
    std::memcpy(offset.data() + 10, &far, 4);
    auto planes = good;
    // The low byte of biPlanes, which must be 1.
    planes[14 + 12] = 2;
    // The last two end before a 14-byte file header is complete, one of them after a valid magic.
    for (auto& [name, data] : std::vector<std::pair<std::string, std::vector<BYTE>>>{
             {"cut.bmp", cut}, {"magic.bmp", badMagic}, {"wide.bmp", wide}, {"colours.bmp", colours},
             {"offset.bmp", offset}, {"planes.bmp", planes}, {"empty.bmp", {}}, {"short.bmp", {'B', 'M', 1, 2}}}) {
        std::u16string p = Write(name, data);
        EXPECT_EQ(LoadImageW(nullptr, p.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), nullptr) << name;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA)) << name;
    }
    EXPECT_EQ(LoadImageW(nullptr, u"C:\\Images\\none.bmp", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), nullptr);
    HINSTANCE self = GetModuleHandleW(nullptr);
    EXPECT_EQ(LoadImageW(self, MAKEINTRESOURCEW(99), IMAGE_BITMAP, 0, 0, 0), nullptr);
    // Resource 1 exists as a bitmap, but an icon is looked up under another resource type.
    EXPECT_EQ(LoadImageW(self, MAKEINTRESOURCEW(1), IMAGE_ICON, 0, 0, 0), nullptr);
    // Below the test limit of pixels an image is refused too.
    PlatTestSetBitmapPixelLimit(10);
    // The image has 5 * 3 = 15 pixels, over the limit of 10.
    EXPECT_EQ(LoadImageW(self, MAKEINTRESOURCEW(1), IMAGE_BITMAP, 0, 0, 0), nullptr);
    PlatTestSetBitmapPixelLimit(0);
    // The same call as the refused one, now successful, shows that the limit alone was the cause.
    HBITMAP ok = static_cast<HBITMAP>(LoadImageW(self, MAKEINTRESOURCEW(1), IMAGE_BITMAP, 0, 0, 0));
    EXPECT_NE(ok, nullptr);
    DeleteObject(ok);
}

}  // namespace
