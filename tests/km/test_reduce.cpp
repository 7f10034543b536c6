// 24-bit brush patterns reduced to 1 bit: dot count and gray error diffusion against python.
#include <gtest/gtest.h>

#include <random>

#include "kmtest.h"
#include "reduce.h"

namespace {

// Holds a 24-bit image and both of its 1-bit results. Rows are padded to whole 32-bit words: w = 5
// gives 120 bits, so stride is 16 and ostride 4.
struct Pattern {
    LONG w, h, stride, ostride;
    std::vector<BYTE> bits, dots, diffused;
    Pattern(LONG w_, LONG h_) : w(w_), h(h_), stride(((w_ * 24 + 31) / 32) * 4), ostride(((w_ + 31) / 32) * 4) {
        bits.assign(stride * h, 0);
        // 0xEE rather than 0 or 0xFF, so that a byte the reducer leaves alone looks neither black
        // nor white.
        dots.assign(ostride * h, 0xEE);
        diffused.assign(ostride * h, 0xEE);
    }
    // The ASSERT returns from Reduce alone; after a failed diffusion the calling test is marked as
    // failed but goes on.
    void Reduce(LONG threshold) {
        ReduceDotCount(bits.data(), stride, w, h, threshold, dots.data(), ostride);
        ASSERT_TRUE(ReduceGrayDiffusion(bits.data(), stride, w, h, diffused.data(), ostride));
    }
    // Bit 7 is the leftmost pixel and 1 means white: x = 11 is bit 4 of the row's second byte.
    int White(const std::vector<BYTE>& b, LONG x, LONG y) const { return (b[y * ostride + x / 8] >> (7 - x % 8)) & 1; }
};

TEST(Reduce, DotCountAndDiffusionMatchPython) {
    std::mt19937 rng(21);
    auto dir = engtest::Scratch();
    struct Case {
        LONG w, h, threshold;
    } cases[] = {{8, 8, 40}, {16, 8, 0}, {5, 13, 63}, {33, 7, 50}};
    std::string args = dir.string();
    int n = 0;
    for (const Case& c : cases) {
        Pattern p(c.w, c.h);
        for (auto& b : p.bits) b = static_cast<BYTE>(rng());
        p.Reduce(c.threshold);
        std::string k = std::to_string(n++);
        engtest::WriteFile(dir / ("pattern_" + k + ".bin"), p.bits);
        engtest::WriteFile(dir / ("dots_" + k + ".bin"), p.dots);
        engtest::WriteFile(dir / ("diffused_" + k + ".bin"), p.diffused);
        std::string shape;
        // The first case becomes 8:8:24:4:40; its place in the argument list matches the number in
        // its file names.
        for (LONG v : {c.w, c.h, p.stride, p.ostride, c.threshold}) shape += (shape.empty() ? "" : ":") + std::to_string(v);
        args += " " + shape;
    }
    EXPECT_EQ(kmtest::Oracle("reduce_oracle.py", args), 0);
}

TEST(Reduce, BlueDiffusesToMostlyBlackAndDotCountsSplitAtTheThreshold) {
    Pattern blue(8, 8);
    for (LONG y = 0; y < 8; ++y)
        for (LONG x = 0; x < 8; ++x) blue.bits[y * blue.stride + 3 * x] = 0xFF;  // gray (28 * 255 + 128) >> 8 = 28
    blue.Reduce(40);
    LONG whites = 0;
    for (LONG y = 0; y < 8; ++y)
        for (LONG x = 0; x < 8; ++x) whites += blue.White(blue.diffused, x, y);
    // At gray 28 of 255 about 7 of the 64 pixels should turn white; 16 leaves room for the way the
    // error spreads.
    EXPECT_LT(whites, 16);
    // 9 set bits: 38 percent, black at threshold 40; 10 bits: 42 percent, white.
    Pattern dots(2, 1);
    dots.bits[0] = 0xFF;
    dots.bits[1] = 0x01;  // 9 bits
    dots.bits[3] = 0xFF;
    dots.bits[4] = 0x03;  // 10 bits
    dots.Reduce(40);
    EXPECT_EQ(dots.White(dots.dots, 0, 0), 0);
    EXPECT_EQ(dots.White(dots.dots, 1, 0), 1);
    // A pattern wider than tall is read back in the order it was written: a white column at 11.
    Pattern wide(16, 8);
    for (LONG y = 0; y < 8; ++y)
        for (int k = 0; k < 3; ++k) wide.bits[y * wide.stride + 3 * 11 + k] = 0xFF;
    // A pixel here has 24 of its 24 bits set or none, 100 or 0 percent, so threshold 90 parts them
    // cleanly.
    wide.Reduce(90);
    for (LONG y = 0; y < 8; ++y)
        for (LONG x = 0; x < 16; ++x) EXPECT_EQ(wide.White(wide.dots, x, y), x == 11 ? 1 : 0) << x << "," << y;
}

}  // namespace
