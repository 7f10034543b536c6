// EngBitBlt against a python3 ternary-operation reference (bit 4P + 2S + D of the code), masked
// ROP4s, clip enumeration in batches, stretching against pamenlarge, run-length sources.
#include <gtest/gtest.h>

#include <algorithm>

#include "engtest.h"

using namespace engtest;
using plat::eng::Brush;
using plat::eng::Clip;

namespace {

// The width is no multiple of 8: a packed row takes 26 bytes, with 5 unused bits in the last one.
constexpr LONG W = 203, H = 41;

// Applies every code r (with the mask: r as foreground, r ^ 0xFF as background) to D, S and P
// bits of the rectangle and writes the 256 resulting pages.
const char* kRopOracle = R"PY(
import sys
W, H, RX, RY, RW, RH, SX, SY, MX, MY, PW, PH, OX, OY, masked = map(int, sys.argv[1:16])
d = open(sys.argv[16], 'rb').read(); s = open(sys.argv[17], 'rb').read()
m = open(sys.argv[18], 'rb').read(); p = open(sys.argv[19], 'rb').read()
SW = int(sys.argv[20]); SH = int(sys.argv[21])
def bit(buf, rowbytes, x, y): return (buf[y * rowbytes + x // 8] >> (7 - x % 8)) & 1
rb = (W + 7) // 8; srb = (SW + 7) // 8
out = bytearray()
for r in range(256):
    page = bytearray(d)
    for y in range(RY, RY + RH):
        for x in range(RX, RX + RW):
            D = bit(d, rb, x, y)
            S = bit(s, srb, SX + x - RX, SY + y - RY)
            P = p[((y - OY) % PH) * PW + (x - OX) % PW]
            code = r
            if masked and not bit(m, srb, MX + x - RX, MY + y - RY): code = r ^ 0xFF
            v = (code >> (4 * P + 2 * S + D)) & 1
            i = y * rb + x // 8
            if v: page[i] |= 0x80 >> (x % 8)
            else: page[i] &= ~(0x80 >> (x % 8)) & 0xFF
    out += page
open(sys.argv[22], 'wb').write(out)
)PY";

// `src` and `mask` are the pixels that meet the rectangle's top left corner, and `org` is the
// brush origin. `what` becomes part of the test's name, so it must be letters and digits.
struct RopCase {
    const char* what;
    bool masked;
    RECTL rect;
    POINTL src, mask, org;
};

class RopTest : public ::testing::TestWithParam<RopCase> {};

// Has python work out the page for all 256 codes in one run, then lets the engine draw each code
// on a restored page and compares whole pages. Pixels outside the rectangle are compared too, so a
// stray write also fails.
TEST_P(RopTest, AllTernaryCodesMatchTheReference) {
    const RopCase& c = GetParam();
    // A fixed seed gives the same bits in each run, so a failing code can be repeated.
    std::mt19937 rng(0x5EED);
    // Source and mask must cover the rectangle at each case's offset, because the script does not
    // check bounds: "unaligned" reads 167 x 35 pixels from (5, 7), up to (172, 42) in 200 x 50.
    Bitmap page(BMF_1BPP, W, H), src(BMF_1BPP, 200, 50), mask(BMF_1BPP, 200, 50);
    ASSERT_TRUE(page.so && src.so && mask.so);
    page.Fill(rng);
    src.Fill(rng);
    mask.Fill(rng);
    const LONG PW = 8, PH = 5;  // an odd pattern height tiles across rows
    std::vector<ULONG> pat(PW * PH);
    for (auto& v : pat) v = rng() & 1;
    auto brush = PatternBrush(PW, PH, pat);
    auto original = page.Packed();
    // One byte per pattern pixel, row after row, as the script indexes it; the other inputs are
    // packed bits.
    std::vector<BYTE> patBytes(pat.begin(), pat.end());
    auto dir = Scratch();
    WriteFile(dir / "d", original);
    WriteFile(dir / "s", src.Packed());
    WriteFile(dir / "m", mask.Packed());
    WriteFile(dir / "p", patBytes);
    RECTL r = c.rect;
    char args[512];
    // The script reads its arguments by position: these 15 numbers, then the files d, s, m and p,
    // the source size 200 50, and the output file. Both sides must change together.
    std::snprintf(args, sizeof args, "%ld %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld %d", (long)W, (long)H,
                  (long)r.left, (long)r.top, (long)(r.right - r.left), (long)(r.bottom - r.top), (long)c.src.x,
                  (long)c.src.y, (long)c.mask.x, (long)c.mask.y, (long)PW, (long)PH, (long)c.org.x, (long)c.org.y,
                  c.masked ? 1 : 0);
    std::string a = std::string(args) + " " + (dir / "d").string() + " " + (dir / "s").string() + " " +
                    (dir / "m").string() + " " + (dir / "p").string() + " 200 50 " + (dir / "out").string();
    ASSERT_EQ(Python(kRopOracle, a), 0);
    auto expect = ReadFile(dir / "out");
    size_t pageBytes = original.size();
    // One page per code, in code order: 256 times 26 * 41 = 1066 bytes. The comparison below finds
    // a code's page by this offset.
    ASSERT_EQ(expect.size(), 256 * pageBytes);
    XLATEOBJ ident{};
    ident.flXlate = XO_TRIVIAL;
    int bad = 0;
    for (unsigned code = 0; code < 256; ++code) {
        // The target's old bits are an input of the operation, so each code has to start from the
        // original page and not from the last result.
        for (LONG y = 0; y < H; ++y)
            std::memcpy(page.Row(y), original.data() + y * ((W + 7) / 8), (W + 7) / 8);
        // The low byte applies where the mask is 1 and the high byte where it is 0. Masked, code
        // 0xCC becomes 0x33CC; unmasked it is 0xCCCC, which makes the mask irrelevant.
        ROP4 rop = c.masked ? (code | ((code ^ 0xFF) << 8)) : (code | (code << 8));
        POINTL s = c.src, m = c.mask, o = c.org;
        ASSERT_TRUE(EngBitBlt(page.so, src.so, mask.so, nullptr, &ident, &r, &s, &m, &brush->bo, &o, rop));
        auto got = page.Packed();
        if (!std::equal(got.begin(), got.end(), expect.begin() + code * pageBytes)) {
            ADD_FAILURE() << "code 0x" << std::hex << code;
            // Gives up at the sixth wrong code, since a broken engine would otherwise report up to
            // 256.
            if (++bad > 5) break;
        }
    }
}

// "unaligned" starts and ends inside a byte, "narrow" has both edges within one byte (pixels 13
// and 14) and a negative brush origin, and "masked" uses different offsets for source and mask.
INSTANTIATE_TEST_SUITE_P(Cases, RopTest,
                         ::testing::Values(RopCase{"unaligned", false, {13, 3, 180, 38}, {5, 7}, {0, 0}, {3, 2}},
                                           RopCase{"narrow", false, {13, 0, 15, 41}, {9, 1}, {0, 0}, {-1, 0}},
                                           RopCase{"masked", true, {21, 4, 96, 40}, {3, 2}, {11, 9}, {0, 0}}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(EngBitBlt, EdgeCases) {
    struct Case {
        const char* what;
        ROP4 rop;
        LONG x0, x1;
        BYTE first, second;  // the first two bytes of row 0 after the call on a page of 0x0F
    } cases[] = {
        {"black", 0x0000, 0, 16, 0x00, 0x00},
        {"white", 0xFFFF, 0, 16, 0xFF, 0xFF},
        {"leave", 0xAAAA, 0, 16, 0x0F, 0x0F},
        {"invert", 0x5555, 0, 16, 0xF0, 0xF0},
        {"bits 13 and 14", 0xFFFF, 13, 15, 0x0F, 0x0F | 0x06},
        {"one bit", 0x0000, 4, 5, 0x07, 0x0F},
    };
    // The codes in the table use neither source nor pattern, so both may be null. For "one bit", x
    // = 4 is bit 0x08 of the first byte, and clearing it turns 0x0F into 0x07.
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bitmap page(BMF_1BPP, 32, 2);
        for (LONG y = 0; y < 2; ++y) std::memset(page.Row(y), 0x0F, 4);
        // Covers row 0 alone; row 1 is there to show a write that runs too far down.
        RECTL r{c.x0, 0, c.x1, 1};
        ASSERT_TRUE(EngBitBlt(page.so, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, nullptr, nullptr,
                              c.rop));
        EXPECT_EQ(page.Row(0)[0], c.first);
        EXPECT_EQ(page.Row(0)[1], c.second);
        EXPECT_EQ(page.Row(1)[1], 0x0F) << "row 1 untouched";
    }
    // Rectangles beyond any side of the target or the source are cut, never read or written outside.
    Bitmap page(BMF_1BPP, 20, 10), src(BMF_1BPP, 8, 8);
    for (LONG y = 0; y < 8; ++y) src.Row(y)[0] = 0xFF;
    RECTL r{-5, -5, 40, 40};
    // This point belongs to the rectangle's corner (-5, -5), so a target pixel (x, y) reads source
    // (x + 2, y + 3).
    POINTL s{-3, -2};
    XLATEOBJ ident{};
    ident.flXlate = XO_TRIVIAL;
    ASSERT_TRUE(EngBitBlt(page.so, src.so, nullptr, nullptr, &ident, &r, &s, nullptr, nullptr, nullptr, 0xCCCC));
    // Source pixel (0, 0) lands at (-2, -3): target rows 0 to 4 get source rows 3 to 7, columns 0 to 5.
    EXPECT_EQ(page.Row(0)[0], 0xFC);
    EXPECT_EQ(page.Row(4)[0], 0xFC);
    EXPECT_EQ(page.Row(5)[0], 0x00) << "no source row below its last one is read";
    EXPECT_EQ(page.Row(0)[1], 0x00);
    // 0xCC copies the source, so the call has to be refused when there is none.
    EXPECT_FALSE(EngBitBlt(page.so, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, nullptr, nullptr, 0xCCCC))
        << "a source code without a source";
}

TEST(EngBitBlt, AnyFormatGoesThroughTheTranslation) {
    // 24-bit source onto an 8-bit target through a palette translation, code 0x66 (S xor D).
    Bitmap src(BMF_24BPP, 4, 2), dst(BMF_8BPP, 4, 2);
    const ULONG colors[4] = {0x000000, 0x0000FF, 0x00FF00, 0xFFFFFF};  // red in the low byte
    HPALETTE pal = EngCreatePalette(PAL_INDEXED, 4, const_cast<ULONG*>(colors), 0, 0, 0);
    ASSERT_NE(pal, nullptr);
    // The source side describes raw blue-green-red pixels and the target side is the palette.
    // Colours are turned into palette indices first, and the operation then works on those
    // indices.
    plat::eng::Xlate xl;
    xl.src = std::make_shared<plat::eng::Palette>();
    xl.src->mode = PAL_BGR;
    xl.dst = plat::eng::PaletteOf(pal);
    // Pixels blue-green-red bytes: red, green, white, black.
    BYTE row[12] = {0, 0, 255, 0, 255, 0, 255, 255, 255, 0, 0, 0};
    std::memcpy(src.Row(0), row, 12);
    std::memcpy(src.Row(1), row, 12);
    // Row 0 keeps its zeros, so XOR leaves the plain indices 1, 2, 3, 0 there; against 3 in row 1
    // they become 2, 1, 0, 3.
    for (LONG x = 0; x < 4; ++x) dst.Row(1)[x] = 3;
    RECTL r{0, 0, 4, 2};
    POINTL s{0, 0};
    ASSERT_TRUE(EngBitBlt(dst.so, src.so, nullptr, nullptr, &xl.xo, &r, &s, nullptr, nullptr, nullptr, 0x6666));
    EXPECT_EQ((std::vector<BYTE>{dst.Row(0), dst.Row(0) + 4}), (std::vector<BYTE>{1, 2, 3, 0}));
    EXPECT_EQ((std::vector<BYTE>{dst.Row(1), dst.Row(1) + 4}), (std::vector<BYTE>{2, 1, 0, 3}));
    EXPECT_TRUE(EngDeletePalette(pal));
    // The array holds four colours, so the count has to be refused before the entries are read.
    EXPECT_EQ(EngCreatePalette(PAL_INDEXED, 257, const_cast<ULONG*>(colors), 0, 0, 0), nullptr)
        << "at most 256 entries";
}

TEST(ClipObj, EnumeratesInBatchesAndDirections) {
    Clip clip;
    clip.co.iDComplexity = DC_COMPLEX;
    clip.co.iFComplexity = FC_COMPLEX;
    // Fifteen rows of ten rectangles, each 5 x 2, with gaps between them. They are stored left to
    // right and top to bottom, so the last one is {90, 42, 95, 44}, which the bounds below must
    // take in.
    for (LONG i = 0; i < 150; ++i) clip.rects.push_back({(i % 10) * 10, (i / 10) * 3, (i % 10) * 10 + 5, (i / 10) * 3 + 2});
    clip.co.rclBounds = {0, 0, 95, 44};
    // With a limit of 64 for 150 rectangles the count is not worked out and comes back as
    // 0xFFFFFFFF; the later calls with a limit of 200 get the real 150.
    EXPECT_EQ(CLIPOBJ_cEnumStart(&clip.co, TRUE, CT_RECTANGLES, CD_ANY, 64), 0xFFFFFFFFu);
    struct {
        ULONG c;
        RECTL arcl[64];
    } batch;
    std::vector<ULONG> sizes;
    std::vector<RECTL> all;
    BOOL more;
    do {
        // The buffer size sets the batch: room for 64 rectangles gives 64, 64 and the remaining
        // 22. The last call returns FALSE but still delivers its rectangles.
        more = CLIPOBJ_bEnum(&clip.co, sizeof batch, reinterpret_cast<ULONG*>(&batch));
        sizes.push_back(batch.c);
        all.insert(all.end(), batch.arcl, batch.arcl + batch.c);
    } while (more);
    EXPECT_EQ(sizes, (std::vector<ULONG>{64, 64, 22}));
    EXPECT_EQ(all.size(), 150u);
    struct Dir {
        ULONG dir;
        RECTL first;
    } dirs[] = {{CD_RIGHTDOWN, {0, 0, 5, 2}}, {CD_LEFTDOWN, {90, 0, 95, 2}}, {CD_RIGHTUP, {0, 42, 5, 44}},
                {CD_LEFTUP, {90, 42, 95, 44}}};
    for (auto& d : dirs) {
        // Each start begins a new enumeration, so it does not matter that just the first batch is
        // read. The four directions must begin at the four corners of the grid.
        EXPECT_EQ(CLIPOBJ_cEnumStart(&clip.co, TRUE, CT_RECTANGLES, d.dir, 200), 150u);
        CLIPOBJ_bEnum(&clip.co, sizeof batch, reinterpret_cast<ULONG*>(&batch));
        EXPECT_EQ(batch.arcl[0].left, d.first.left) << d.dir;
        EXPECT_EQ(batch.arcl[0].top, d.first.top) << d.dir;
    }
    // DC_RECT enumerates its bounds once.
    CLIPOBJ* rc = EngCreateClip();
    rc->iDComplexity = DC_RECT;
    rc->rclBounds = {3, 4, 10, 12};
    EXPECT_EQ(CLIPOBJ_cEnumStart(rc, TRUE, CT_RECTANGLES, CD_ANY, 64), 1u);
    // FALSE here means that nothing follows, not that nothing came: the single rectangle is in the
    // batch.
    EXPECT_FALSE(CLIPOBJ_bEnum(rc, sizeof batch, reinterpret_cast<ULONG*>(&batch)));
    EXPECT_EQ(batch.c, 1u);
    EXPECT_EQ(batch.arcl[0].right, 10);
    // A buffer for one rectangle takes one at a time.
    CLIPOBJ_cEnumStart(&clip.co, TRUE, CT_RECTANGLES, CD_ANY, 0);
    // ENUMRECTS has space for a single rectangle, so TRUE reports the 149 still to come.
    ENUMRECTS one;
    EXPECT_TRUE(CLIPOBJ_bEnum(&clip.co, sizeof one, reinterpret_cast<ULONG*>(&one)));
    EXPECT_EQ(one.c, 1u);
    // A complex clip paints inside its rectangles only.
    Bitmap page(BMF_1BPP, 100, 45);
    RECTL all_{0, 0, 100, 45};
    // The enumeration above was left after its first rectangle; the blit must still paint all of
    // them.
    ASSERT_TRUE(EngBitBlt(page.so, nullptr, nullptr, &clip.co, nullptr, &all_, nullptr, nullptr, nullptr, nullptr, 0xFFFF));
    int set = 0;
    for (LONG y = 0; y < 45; ++y)
        for (LONG x = 0; x < 100; ++x) set += plat::eng::GetPixel(page.so, x, y);
    // The rectangles do not overlap, so their areas add up: 150 * 5 * 2 = 1500 pixels.
    EXPECT_EQ(set, 150 * 5 * 2);
    EngDeleteClip(rc);
}

// Integer enlargements against pamenlarge: a random PBM enlarged by the engine and by netpbm.
TEST(EngStretchBlt, IntegerEnlargementsMatchPamenlarge) {
    std::mt19937 rng(7);
    const LONG sw = 37, sh = 23;
    Bitmap src(BMF_1BPP, sw, sh);
    src.Fill(rng);
    auto packed = src.Packed();
    // A raw PBM is this short header followed by rows padded to whole bytes, which is the form
    // Packed gives: 37 pixels take 5 bytes. Whether 1 means black or white does not matter, as the
    // bits are just copied.
    std::string pbm = "P4\n" + std::to_string(sw) + " " + std::to_string(sh) + "\n";
    std::vector<BYTE> file(pbm.begin(), pbm.end());
    file.insert(file.end(), packed.begin(), packed.end());
    auto dir = Scratch();
    std::string sink;
    WriteFile(dir / "in.pbm", file);
    struct Case {
        int xs, ys;
    } cases[] = {{1, 1}, {2, 2}, {3, 3}, {3, 2}, {1, 4}};
    XLATEOBJ ident{};
    ident.flXlate = XO_TRIVIAL;
    for (auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.xs) + "x" + std::to_string(c.ys));
        std::string out = (dir / "big.pbm").string();
        ASSERT_EQ(plenaro_test::RunCommand("pamenlarge -xscale " + std::to_string(c.xs) + " -yscale " +
                                               std::to_string(c.ys) + " " + (dir / "in.pbm").string() +
                                               " | pamtopnm > " + out,
                                           &sink),
                  0);
        auto big = ReadFile(out);
        LONG dw = sw * c.xs, dh = sh * c.ys;
        std::string head = "P4\n" + std::to_string(dw) + " " + std::to_string(dh) + "\n";
        ASSERT_GT(big.size(), head.size());
        // The header has to match before its length is used to find the first pixel byte. At 3 x 2
        // it is "P4", "111 46" and two line ends, 10 bytes, followed by 46 rows of 14.
        ASSERT_EQ(std::string(big.begin(), big.begin() + head.size()), head);
        Bitmap dst(BMF_1BPP, dw, dh);
        RECTL d{0, 0, dw, dh}, s{0, 0, sw, sh};
        ASSERT_TRUE(EngStretchBlt(dst.so, src.so, nullptr, nullptr, &ident, nullptr, nullptr, &d, &s, nullptr,
                                  COLORONCOLOR));
        auto got = dst.Packed();
        EXPECT_TRUE(std::equal(got.begin(), got.end(), big.begin() + head.size()));
    }
    // A flipped target draws the source upside down (compared with pamflip).
    ASSERT_EQ(plenaro_test::RunCommand("pamflip -tb " + (dir / "in.pbm").string() + " | pamtopnm > " +
                                           (dir / "flip.pbm").string(),
                                       &sink),
              0);
    auto flip = ReadFile(dir / "flip.pbm");
    Bitmap dst(BMF_1BPP, sw, sh);
    // Top and bottom are swapped in the target rectangle, which asks for a mirror image from top
    // to bottom.
    RECTL d{0, sh, sw, 0}, s{0, 0, sw, sh};
    ASSERT_TRUE(EngStretchBlt(dst.so, src.so, nullptr, nullptr, &ident, nullptr, nullptr, &d, &s, nullptr, COLORONCOLOR));
    auto got = dst.Packed();
    // Counts back from the end of the file, so the header needs no parsing: the pixels are its
    // last 23 * 5 = 115 bytes.
    EXPECT_TRUE(std::equal(got.begin(), got.end(), flip.end() - got.size()));
}

// Run-length bitmaps built with python's struct decode to the same pixels as uncompressed ones.
TEST(EngStretchBlt, RunLengthSourcesMatchUncompressed) {
    // Writes the same random picture twice, run-length coded and plain. A coded run overwrites its
    // pixels in the row with one colour, so the plain copy written later shows what was coded.
    // Lengths below 3 go out as runs, because 0, 1 and 2 after a zero byte are commands and not
    // literal counts.
    const char* script = R"PY(
import struct, random, sys
random.seed(3)
W, H = 21, 9
four = sys.argv[1] == '4'
rows = [[random.randrange(16 if four else 256) for _ in range(W)] for _ in range(H)]
out = b''
for r in reversed(rows):  # bottom-up, as stored
    x = 0
    while x < W:
        n = random.randrange(1, 8)
        if random.random() < 0.5 or n < 3 or x + n > W:
            n = min(n, W - x)
            if four:
                # a run of one colour
                out += struct.pack('BB', n, (r[x] << 4) | r[x]); r[x:x+n] = [r[x]] * n
            else:
                out += struct.pack('BB', n, r[x]); r[x:x+n] = [r[x]] * n
        else:
            vals = r[x:x+n]
            if four:
                body = bytes(((vals[i] << 4) | (vals[i + 1] if i + 1 < n else 0)) for i in range(0, n, 2))
            else:
                body = bytes(vals)
            if len(body) % 2: body += b'\0'
            out += struct.pack('BB', 0, n) + body
        x += n
    out += struct.pack('BB', 0, 0)
out += struct.pack('BB', 0, 1)
open(sys.argv[2], 'wb').write(out)
raw = b''
stride = ((W * (4 if four else 8) + 31) // 32) * 4
for r in rows:  # top first
    if four:
        line = bytes(((r[i] << 4) | (r[i + 1] if i + 1 < W else 0)) for i in range(0, W, 2))
    else:
        line = bytes(r)
    raw += line + b'\0' * (stride - len(line))
open(sys.argv[3], 'wb').write(raw)
)PY";
    for (int bits : {4, 8}) {
        SCOPED_TRACE(bits);
        auto dir = Scratch();
        ASSERT_EQ(Python(script, std::to_string(bits) + " " + (dir / "rle").string() + " " + (dir / "raw").string()), 0);
        auto rle = ReadFile(dir / "rle");
        auto raw = ReadFile(dir / "raw");
        ULONG fmt = bits == 4 ? BMF_4RLE : BMF_8RLE;
        // For run-length formats the stride argument carries the number of data bytes. The bitmap
        // uses the buffer in `rle`, which must therefore outlive it; flags of 0 mean bottom-up
        // rows, as the script stores them.
        Bitmap src(fmt, 21, 9, 0, rle.data(), static_cast<LONG>(rle.size()));
        ASSERT_NE(src.so, nullptr);
        Bitmap dst(bits == 4 ? BMF_4BPP : BMF_8BPP, 21, 9);
        RECTL d{0, 0, 21, 9}, s{0, 0, 21, 9};
        XLATEOBJ ident{};
        ident.flXlate = XO_TRIVIAL;
        ASSERT_TRUE(EngStretchBlt(dst.so, src.so, nullptr, nullptr, &ident, nullptr, nullptr, &d, &s, nullptr, COLORONCOLOR));
        std::vector<BYTE> got;
        // Takes full rows with their padding, which the script writes as zeros: 12 bytes a row at
        // 4 bits and 24 at 8 bits.
        for (LONG y = 0; y < 9; ++y) got.insert(got.end(), dst.Row(y), dst.Row(y) + dst.Stride());
        EXPECT_EQ(got, raw);
    }
    // Cut-short data and an end of bitmap half-way leave the rest 0 and stay inside the buffers.
    const BYTE cut[] = {3, 7, 0, 0, 2, 9, 0, 1, 5, 5};
    std::vector<BYTE> out;
    LONG stride;
    // 3,7 puts three 7s in the bottom row, 0,0 goes up a row, 2,9 puts two 9s there and 0,1 ends
    // the bitmap, so 5,5 must be ignored. The output is top row first: an empty row, then 9 9 0 0,
    // then 7 7 7 0.
    EXPECT_TRUE(plat::eng::DecodeRle(cut, sizeof cut, BMF_8RLE, 4, 3, false, out, stride));
    EXPECT_EQ(out, (std::vector<BYTE>{0, 0, 0, 0, 9, 9, 0, 0, 7, 7, 7, 0}));
    const BYTE absRun[] = {0, 6, 1, 2};
    // The literal run announces 6 pixels but 2 bytes follow; the decoder has to report this and
    // not read on.
    EXPECT_FALSE(plat::eng::DecodeRle(absRun, sizeof absRun, BMF_8RLE, 8, 1, true, out, stride));
}

}  // namespace
