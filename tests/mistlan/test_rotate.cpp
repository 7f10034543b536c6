// The 90-degree rotator against pamflip -cw / -ccw on PBM files (PBM 1 = black).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host.h"
#include "machine.h"
#include "oracle.h"

using namespace mistlan_test;

namespace {

enum class Turn { Right, Left };

std::string ToPbm(const Page& p) {
    std::string out = "P4\n" + std::to_string(p.width) + " " + std::to_string(p.height) + "\n";
    const std::vector<uint8_t> rows = ToTiffRows(p);  // 1 = black, ceil(w / 8) bytes a row
    out.append(rows.begin(), rows.end());
    return out;
}

bool FromPbm(const std::string& s, Page* out) {
    std::istringstream in(s);
    std::string magic;
    uint32_t w = 0, h = 0;
    in >> magic >> w >> h;
    if (magic != "P4" || !w || !h) return false;
    in.get();  // the one white space before the raster
    const size_t at = size_t(in.tellg());
    const size_t tb = (w + 7) / 8;
    if (s.size() < at + tb * h) return false;
    *out = FromTiffRows(reinterpret_cast<const uint8_t*>(s.data() + at), w, h);
    return true;
}

class Rotate : public ::testing::Test {
protected:
    void SetUp() override { dir_ = plenaro_test::MakeScratchDir("mistlan-rotate"); }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // What pamflip makes of the page.
    Page Pamflip(const Page& src, Turn turn) {
        const auto in = dir_ / "src.pbm";
        const std::string pbm = ToPbm(src);
        std::ofstream(in, std::ios::binary).write(pbm.data(), std::streamsize(pbm.size()));
        std::string out;
        const int st = plenaro_test::RunCommand(
            std::string("pamflip ") + (turn == Turn::Right ? "-cw " : "-ccw ") + in.string() + " 2>/dev/null", &out);
        Page p(1, 1);
        EXPECT_EQ(st, 0);
        EXPECT_TRUE(FromPbm(out, &p)) << "pamflip output unreadable";
        return p;
    }

    // Our rotator over the raw rows of src in a memory file, rows asked in the given steps
    // (repeating the last step); fills result with the call results.
    static Page Ours(const Page& src, Turn turn, const std::vector<uint32_t>& steps, MemFile* file = nullptr,
                     int* result = nullptr) {
        MemFile own;
        MemFile& f = file ? *file : own;
        if (!file) f.data = src.bits;
        f.pos = 1234;  // RotateInit finds the image at offset 0 by itself
        std::vector<uint8_t> state(ROTATE_STATE_SIZE, 0);
        Page out(src.height, src.width);
        std::fill(out.bits.begin(), out.bits.end(), 0x5A);  // padding must come out white
        int rc = RotateInit(state.data(), LONG(src.width), LONG(src.height), MemRead, MemSeek, f.Handle());
        int worst = rc;
        for (uint32_t y = 0, k = 0; rc == ENCODE_OK || rc == ENCODE_ERROR_READ;) {
            if (y >= out.height) break;
            const uint32_t n = std::min(steps[std::min<size_t>(k++, steps.size() - 1)], out.height - y);
            rc = turn == Turn::Right ? RotateOut(state.data(), out.Row(y), LONG(n))
                                     : LeftRotateOut(state.data(), out.Row(y), LONG(n));
            if (rc != ENCODE_OK) worst = rc;
            y += n;
        }
        if (result) *result = worst;
        return out;
    }

    static bool PaddingWhite(const Page& p) {
        for (uint32_t y = 0; y < p.height; ++y)
            for (size_t x = p.width; x < p.stride * 8; ++x)
                if (!((p.Row(y)[x >> 3] >> (7 - (x & 7))) & 1)) return false;
        return true;
    }

    std::filesystem::path dir_;
};

}  // namespace

TEST_F(Rotate, MatchesPamflipForAlignedAndUnalignedSizes) {
    const std::pair<uint32_t, uint32_t> sizes[] = {
        {1, 1},   {8, 8},     {16, 16},   {16, 8},    {8, 16},     {64, 64},   {7, 13},
        {13, 7},  {17, 33},   {33, 17},   {100, 37},  {255, 129},  {640, 480}, {1001, 333},
        {31, 600}, {600, 31}, {2500, 700}, {700, 2500}, {10500, 70}, {70, 10500},
        // narrower than 8 pixels: fewer turned rows than one 8 x 8 block
        {2, 300}, {5, 9}, {3, 1}, {6, 2000},
    };
    for (auto [w, h] : sizes) {
        Page src = NoisePage(w, h, w * 31 + h);
        src.JunkPadding();
        for (Turn turn : {Turn::Right, Turn::Left}) {
            const char* name = turn == Turn::Right ? "right" : "left";
            const Page expect = Pamflip(src, turn);
            int rc = -1;
            const Page one = Ours(src, turn, {src.width}, nullptr, &rc);
            EXPECT_EQ(rc, ENCODE_OK);
            EXPECT_TRUE(one.SamePixels(expect)) << w << "x" << h << " " << name << " in one call";
            EXPECT_TRUE(PaddingWhite(one)) << w << "x" << h << " " << name;
            const Page pieces = Ours(src, turn, {1, 3, 50, 7});
            EXPECT_TRUE(pieces.SamePixels(expect)) << w << "x" << h << " " << name << " in several calls";
            EXPECT_TRUE(PaddingWhite(pieces)) << w << "x" << h << " " << name;
        }
    }
}

// An A4 page at 600 dpi, as the job library turns landscape pages.
TEST_F(Rotate, A4PageMatchesPamflip) {
    const Page src = TextPage(7040, 4992, 17);
    for (Turn turn : {Turn::Right, Turn::Left}) {
        const Page expect = Pamflip(src, turn);
        MemFile f;
        f.data = src.bits;
        EXPECT_TRUE(Ours(src, turn, {src.width}, &f).SamePixels(expect));
        // The source comes in bands, never as a second full page.
        EXPECT_LE(f.maxRead, 256 * src.stride);
        EXPECT_TRUE(Ours(src, turn, {1000, 2000, 1}).SamePixels(expect));
    }
}

TEST_F(Rotate, MissingSourceBytesAreWhite) {
    // A black page whose file holds only its first 300 rows.
    Page src(1000, 600);
    std::fill(src.bits.begin(), src.bits.end(), 0x00);
    Page expect = src;
    std::fill(expect.bits.begin() + expect.stride * 300, expect.bits.end(), 0xFF);
    for (Turn turn : {Turn::Right, Turn::Left}) {
        const Page want = Pamflip(expect, turn);
        MemFile f;
        f.data.assign(src.bits.begin(), src.bits.begin() + src.stride * 300);
        int rc = ENCODE_OK;
        EXPECT_TRUE(Ours(src, turn, {src.width}, &f, &rc).SamePixels(want));
        EXPECT_EQ(rc, ENCODE_ERROR_READ);
        f.pos = 0;
        EXPECT_TRUE(Ours(src, turn, {5, 300}, &f, &rc).SamePixels(want));
        // A source that cannot be read at all comes out blank.
        MemFile broken;
        broken.data = src.bits;
        broken.readBudget = 0;
        EXPECT_TRUE(Ours(src, turn, {src.width}, &broken, &rc).SamePixels(BlankPage(600, 1000)));
        EXPECT_EQ(rc, ENCODE_ERROR_READ);
    }
}

TEST_F(Rotate, RefusesBadCallsAndRowsPastTheEnd) {
    std::vector<uint8_t> st(ROTATE_STATE_SIZE, 0);
    MemFile f;
    f.data.assign(64 * 2, 0xFF);
    uint8_t dest[64 * 8];
    EXPECT_EQ(RotateInit(nullptr, 16, 64, MemRead, MemSeek, f.Handle()), ENCODE_ERROR_PARAMETER);
    EXPECT_EQ(RotateInit(st.data(), 16, 64, nullptr, MemSeek, f.Handle()), ENCODE_ERROR_PARAMETER);
    EXPECT_EQ(RotateInit(st.data(), 16, 64, MemRead, nullptr, f.Handle()), ENCODE_ERROR_PARAMETER);
    for (auto [h, w] : {std::pair<LONG, LONG>{0, 64}, {16, 0}, {-1, 64}, {16, -64}, {ENCODE_MAX_SIDE + 1, 8}})
        EXPECT_EQ(RotateInit(st.data(), h, w, MemRead, MemSeek, f.Handle()), ENCODE_ERROR_PARAMETER) << h << "x" << w;
    EXPECT_EQ(RotateOut(st.data(), dest, 1), ENCODE_ERROR_STATE);
    EXPECT_EQ(LeftRotateOut(nullptr, dest, 1), ENCODE_ERROR_PARAMETER);
    // A source too big for the seek callback's reach.
    EXPECT_EQ(RotateInit(st.data(), 1000000, 1000000, MemRead, MemSeek, f.Handle()), ENCODE_ERROR_PARAMETER);

    ASSERT_EQ(RotateInit(st.data(), 16, 64, MemRead, MemSeek, f.Handle()), ENCODE_OK);
    EXPECT_EQ(RotateOut(st.data(), nullptr, 1), ENCODE_ERROR_PARAMETER);
    EXPECT_EQ(RotateOut(st.data(), dest, -1), ENCODE_ERROR_PARAMETER);
    EXPECT_EQ(RotateOut(st.data(), dest, 10), ENCODE_OK);
    std::fill(std::begin(dest), std::end(dest), 0x11);
    EXPECT_EQ(RotateOut(st.data(), dest, 20), ENCODE_ERROR_ROWS);  // 6 rows were left
    EXPECT_TRUE(std::all_of(dest, dest + 6 * 8, [](uint8_t b) { return b == 0xFF; }));
    EXPECT_TRUE(std::all_of(dest + 6 * 8, dest + 20 * 8, [](uint8_t b) { return b == 0x11; }));
    EXPECT_EQ(RotateOut(st.data(), dest, 1), ENCODE_ERROR_ROWS);
    // A new page on a block whose last one was left unfinished (its small cache goes with it).
    ASSERT_EQ(RotateInit(st.data(), 16, 64, MemRead, MemSeek, f.Handle()), ENCODE_OK);
    EXPECT_EQ(LeftRotateOut(st.data(), dest, 3), ENCODE_OK);
    ASSERT_EQ(RotateInit(st.data(), 16, 64, MemRead, MemSeek, f.Handle()), ENCODE_OK);
    EXPECT_EQ(LeftRotateOut(st.data(), dest, 16), ENCODE_OK);
}
