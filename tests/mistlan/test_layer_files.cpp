// The encoder, TIFF writer and rotator over real files of the simulated machine, through
// callbacks on the layer's file functions as the job library passes them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host.h"
#include "machine.h"
#include "oracle.h"

using namespace mistlan_test;

namespace {

// WriteFile can succeed with fewer bytes than asked for, so the count is compared as well and a
// partial write reaches the encoder as a failure.
BOOL WINAPI FileWrite(HANDLE h, LPCVOID p, DWORD cb) {
    DWORD done = 0;
    return WriteFile(h, p, cb, &done, nullptr) && done == cb;
}
// At the end of a file ReadFile succeeds with a short count. The comparison turns that into FALSE,
// so a caller gets either the full cb bytes or a failure.
BOOL WINAPI FileRead(HANDLE h, LPVOID p, DWORD cb) {
    DWORD done = 0;
    return ReadFile(h, p, cb, &done, nullptr) && done == cb;
}
// The high part of the distance is null, so positions are plain 32-bit values. A failed
// SetFilePointer returns INVALID_SET_FILE_POINTER, which becomes -1 as a LONG.
LONG WINAPI FileSeek(HANDLE h, LONG d, DWORD origin) { return LONG(SetFilePointer(h, d, nullptr, origin)); }

// Reads through the host's own file system instead of the layer, so the check does not depend on
// the functions under test. A file that cannot be opened gives an empty vector.
std::vector<uint8_t> HostBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class LayerFiles : public plenaro_test::MachineTest {
protected:
    // CREATE_ALWAYS empties a file left from before. The handle needs read access too, because one
    // handle serves the write, read and seek callbacks.
    HANDLE Create(const char16_t* name) {
        return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
};

}  // namespace

// Pages appended to one open file, the state block zeroed before each page.
TEST_F(LayerFiles, MultiPageTiffThroughFileHandles) {
    HANDLE h = Create(u"C:\\pages.tif");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const Page pages[] = {TextPage(1728, 2200, 3), DitheredPage(1728, 1100), BlankPage(1728, 40)};
    uint8_t state[TIFF_ENCODE_STATE_SIZE];
    for (const Page& p : pages) {
        // With nothing remembered from the page before, TiffEncodeInit has to find the end of the
        // page chain through FileRead and FileSeek.
        std::memset(state, 0, sizeof state);
        ASSERT_EQ(TiffEncodeInit(state, LONG(p.width), LONG(p.height), 255, 1, 200, FileWrite, FileRead, FileSeek, h),
                  ENCODE_OK);
        ASSERT_EQ(TiffEncodeOut(state, const_cast<uint8_t*>(p.Row(0)), LONG(p.height)), ENCODE_OK);
        ASSERT_EQ(TiffEncodeFree(state), ENCODE_OK);
    }
    // The handle was opened without sharing and is closed before the host tools look at the file.
    CloseHandle(h);
    const auto host = DriveC("pages.tif");
    std::string info;
    const int st = plenaro_test::RunCommand("tiffinfo -D " + host.string() + " 2>&1", &info);
    EXPECT_EQ(st, 0) << info;
    // Leaving out the first letter matches both "Error" and "error"; stderr is already folded into
    // info.
    EXPECT_EQ(info.find("rror"), std::string::npos) << info;

    TiffMessages msgs;
    TiffMem mem;
    mem.data = HostBytes(host);
    TIFF* t = mem.Open("r");
    ASSERT_NE(t, nullptr);
    size_t n = 0;
    do {
        // Stops before pages[n] is read out of range if the file holds more directories than were
        // written.
        ASSERT_LT(n, std::size(pages));
        const Page& p = pages[n];
        std::vector<uint8_t> rows(size_t((p.width + 7) / 8) * p.height);
        EXPECT_EQ(TIFFReadEncodedStrip(t, 0, rows.data(), tmsize_t(rows.size())), tmsize_t(rows.size()));
        EXPECT_TRUE(FromTiffRows(rows.data(), p.width, p.height).SamePixels(p)) << "page " << n;
        ++n;
    } while (TIFFReadDirectory(t));
    TIFFClose(t);
    EXPECT_EQ(n, std::size(pages));
    EXPECT_EQ(msgs.errors, "");
}

// A landscape page turned through a file and coded, as the job library does for turned pages.
TEST_F(LayerFiles, TurnedPageThroughFileHandles) {
    const Page src = TextPage(3000, 2000, 6);
    HANDLE rot = Create(u"C:\\rot.tmp");
    HANDLE mmr = Create(u"C:\\page.mmr");
    ASSERT_NE(rot, INVALID_HANDLE_VALUE);
    ASSERT_NE(mmr, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(FileWrite(rot, src.bits.data(), DWORD(src.bits.size())));
    uint8_t rstate[ROTATE_STATE_SIZE] = {};
    uint8_t fstate[FAX_ENCODE_STATE_SIZE] = {};
    // Turned: 3000 rows of 2000 pixels.
    ASSERT_EQ(RotateInit(rstate, 3000, 2000, FileRead, FileSeek, rot), ENCODE_OK);
    // The encoder takes the turned size, 2000 wide and 3000 high, since its rows come from the
    // rotator and not from src.
    ASSERT_EQ(FaxEncodeInit(fstate, 2000, 3000, 255, 1, 600, FileWrite, FileRead, FileSeek, mmr), ENCODE_OK);
    Page turned(2000, 3000);
    // The bands are 1024, 1024 and 952 rows. Both state blocks carry their position from one band
    // to the next, so the bands must go in order.
    for (uint32_t y = 0; y < 3000; y += 1024) {
        const LONG n = LONG(std::min(1024u, 3000 - y));
        ASSERT_EQ(LeftRotateOut(rstate, turned.Row(y), n), ENCODE_OK);
        ASSERT_EQ(FaxEncodeOut(fstate, turned.Row(y), n), ENCODE_OK);
    }
    ASSERT_EQ(FaxEncodeFree(fstate), ENCODE_OK);
    CloseHandle(rot);
    CloseHandle(mmr);
    // Pixel (x, y) of the turned page is pixel (srcW - 1 - y, x) of the source.
    Page expect(2000, 3000);
    // For example, turned pixel (0, 0) comes from source pixel (2999, 0), the top right corner,
    // and (1999, 2999) comes from (0, 1999).
    for (uint32_t y = 0; y < 3000; ++y)
        for (uint32_t x = 0; x < 2000; ++x) expect.Set(x, y, !src.White(2999 - y, x));
    EXPECT_TRUE(turned.SamePixels(expect));
    Page back(1, 1);
    std::string err;
    EXPECT_TRUE(DecodeMmr(HostBytes(DriveC("page.mmr")), 2000, 3000, &back, &err)) << err;
    // The rotator's rows were compared above, so a mismatch here alone points to the coding step.
    EXPECT_TRUE(back.SamePixels(expect));
}
