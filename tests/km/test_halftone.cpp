// Halftone cells: every gray level painted with a solid brush against the dither data's
// thresholds (python), with and without contrast; dither data that cannot stand for the matrix.
#include <gtest/gtest.h>

#include "kmtest.h"

namespace {

// Each gray 0..255 painted into its own 48 x 32 block, the blocks one below the other.
std::vector<BYTE> PaintLevels(const HALFTONESTATE& ht) {
    // A row of 48 pixels is 6 whole bytes, so the blocks join without padding: each takes 6 * 32 =
    // 192 bytes, and level g starts at byte 192 * g of the result.
    const LONG W = 48, H = 32, stride = W / 8;
    std::vector<BYTE> all;
    for (ULONG g = 0; g < 256; ++g) {
        std::vector<BYTE> block(stride * H, 0x00);
        ROPDEST d{block.data(), W, H, stride};
        ROPBRUSH b{};
        b.iKind = ROPBRUSH_SOLID;
        b.Color = g | (g << 8) | (g << 16);
        // 0xF0 copies the brush and reads neither source nor destination, so the source may be
        // null and the zero-filled block cannot affect the result.
        TernaryBlt(&ht, 600, &d, 0, 0, W, H, nullptr, 0, 0, 0xF0, &b);
        all.insert(all.end(), block.begin(), block.end());
    }
    return all;
}

// Returns 0 when the script agrees. The script gets the raw dither bytes and the contrast rather
// than the built table, so BuildHalftone is checked from outside.
int Oracle(const std::vector<BYTE>& dither, const HALFTONESTATE& ht, LONG contrast) {
    auto dir = engtest::Scratch();
    engtest::WriteFile(dir / "dither.bin", dither);
    engtest::WriteFile(dir / "levels.bin", PaintLevels(ht));
    return kmtest::Oracle("halftone_oracle.py", dir.string() + " " + std::to_string(contrast));
}

std::vector<BYTE> Default() { return std::vector<BYTE>(DefaultDitherBase(), DefaultDitherBase() + DITHER_DATA_SIZE); }

TEST(Halftone, EveryGrayLevelFollowsTheThresholds) {
    for (LONG contrast : {0, 20, -30, 300}) {
        HALFTONESTATE ht{};
        BuildHalftone(&ht, nullptr, 0, contrast);
        EXPECT_EQ(Oracle(Default(), ht, contrast), 0) << "contrast " << contrast;
    }
}

TEST(Halftone, ExtremesAndTheDefaultCurve) {
    HALFTONESTATE ht{};
    BuildHalftone(&ht, nullptr, 0, 0);
    for (int r = 0; r < 16; ++r) {
        // The second argument is half the gray level: 127 asks for level 254.
        EXPECT_EQ(HalftoneRow(&ht, 127, r), 0xFFFF) << "level 254 is all white";
        EXPECT_EQ(HalftoneRow(&ht, 0, r), 0x0000) << "level 0 is all black";
    }
    const BYTE* d = DefaultDitherBase();
    EXPECT_EQ(d[2], 254);
    EXPECT_EQ(d[2 + 255], 1);
    // The 256 curve bytes lie at 2 to 257 and may repeat but never rise.
    for (int j = 1; j < 256; ++j) EXPECT_LE(d[2 + j], d[1 + j]);
    // The order matrix holds each value once.
    std::vector<int> seen(256, 0);
    // The matrix fills bytes 260 to 515. With 256 values and 256 counters, a count of 1 everywhere
    // means none is missing or doubled.
    for (int i = 0; i < 256; ++i) ++seen[d[260 + i]];
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 256);
}

TEST(Halftone, DitherDataFromThePrinterAndDataThatCannotBeUsed) {
    // Usable data of the printer: a coarse curve and a reversed order.
    auto own = Default();
    // Falls from 200 at j = 0 to 50 at j = 255; for j = 128 it gives 200 - 75 = 125.
    for (int j = 0; j < 256; ++j) own[2 + j] = static_cast<BYTE>(200 - (j * 150) / 255);
    for (int i = 0; i < 256; ++i) own[260 + i] = static_cast<BYTE>(255 - i);
    HALFTONESTATE ht{};
    BuildHalftone(&ht, own.data(), static_cast<ULONG>(own.size()), 0);
    EXPECT_EQ(Oracle(own, ht, 0), 0);

    HALFTONESTATE def{};
    BuildHalftone(&def, nullptr, 0, 0);
    struct Bad {
        const char* what;
        size_t at;
        BYTE value;
        size_t size;
    } bad[] = {{"255 cells", 0, 255, DITHER_DATA_SIZE}, {"512 cells", 1, 2, DITHER_DATA_SIZE},
               {"width 8", 258, 8, DITHER_DATA_SIZE},    {"width 0", 258, 0, DITHER_DATA_SIZE},
               {"short", 0, 0, 517},                    {"empty", 0, 0, 0}};
    for (const Bad& b : bad) {
        auto data = own;
        // Only the full-size rows damage a byte. The short and empty rows keep good bytes, so
        // their size alone must cause the refusal.
        if (b.size == DITHER_DATA_SIZE) data[b.at] = b.value;
        HALFTONESTATE h{};
        BuildHalftone(&h, b.size ? data.data() : nullptr, static_cast<ULONG>(b.size), 0);
        EXPECT_FALSE(DitherDataUsable(data.data(), static_cast<ULONG>(b.size))) << b.what;
        EXPECT_EQ(std::memcmp(h.Threshold, def.Threshold, sizeof h.Threshold), 0) << b.what << ": the built-in data";
    }
}

TEST(Halftone, GrayOfAColourWithoutDivision) {
    for (ULONG r = 0; r < 256; r += 5)
        for (ULONG g = 0; g < 256; g += 3)
            for (ULONG b = 0; b < 256; ++b) ASSERT_EQ(GrayOfRgb(r, g, b), (6 * g + 3 * r + b) / 10);
    // The quotient is cut, not rounded: 3 * 255 / 10 = 76.5 gives 76.
    EXPECT_EQ(GrayOfRgb(255, 0, 0), 76u);
    EXPECT_EQ(GrayOfRgb(0, 255, 0), 153u);
    EXPECT_EQ(GrayOfRgb(255, 255, 255), 255u);
    EXPECT_EQ(PatternMagnification(300), 1);
    EXPECT_EQ(PatternMagnification(600), 3);
    EXPECT_EQ(PatternMagnification(0), 1);
}

}  // namespace
