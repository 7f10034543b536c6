// BitBlt between memory DCs with every ternary code against a python3 reference of the ternary
// truth table (bit 4P + 2S + D of the code), over 32-bit and 1-bit targets, with Windows'
// conversions of source pixels (monochrome to colour by the target's text and background
// colours, colour to monochrome by the source's background colour, palettes by colour); the
// mask technique; mirroring and stretching against pamflip and pamenlarge.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "engtest.h"
#include "gditest.h"

using namespace engtest;
using gditest::MemDc;

namespace {

// Checks each code's page against D, the source pixels (raw values, one 32-bit word each,
// turned into target pixels by `src`) and the 8 x 8 pattern (target pixels).
const char* kOracle = R"PY(
import sys, struct
a = dict(x.split('=', 1) for x in sys.argv[1:])
W, H, SW = int(a['W']), int(a['H']), int(a['SW'])
RX, RY, RW, RH, SX, SY, OX, OY = map(int, a['rect'].split(','))
D = open(a['D'], 'rb').read(); R = open(a['R'], 'rb').read()
S = struct.unpack('<%dI' % (len(open(a['S'], 'rb').read()) // 4), open(a['S'], 'rb').read())
P = struct.unpack('<64I', open(a['P'], 'rb').read())
codes = [int(c) for c in a['codes'].split(',')]
kind = a['src']
table = [int(c, 16) for c in a.get('table', '').split(',') if c]
rgb = a['dst'] == 'rgb'
if rgb:
    stride = W * 4; full = 0xFFFFFFFF
    get = lambda b, o, x, y: struct.unpack_from('<I', b, o + y * stride + 4 * x)[0]
else:
    stride = ((W + 15) // 16) * 2; full = 1
    get = lambda b, o, x, y: (b[o + y * stride + x // 8] >> (7 - x % 8)) & 1
def conv(v):
    if kind == 'same': return v
    if kind == 'mono_to_rgb': return int(a['bk'], 16) if v else int(a['text'], 16)
    if kind == 'table': return table[v]
    if kind == 'rgb_to_mono': return 1 if (v & 0xFFFFFF) == int(a['key'], 16) else 0
page = stride * H
bad = 0
for n, r in enumerate(codes):
    o = n * page
    for y in range(H):
        for x in range(W):
            d = get(D, 0, x, y)
            want = d
            if RX <= x < RX + RW and RY <= y < RY + RH:
                s = conv(S[(SY + y - RY) * SW + SX + x - RX])
                p = P[((y - OY) % 8) * 8 + (x - OX) % 8]
                if rgb: p &= 0xFFFFFF
                want = 0
                for i in range(8):
                    if r >> i & 1:
                        want |= (p if i & 4 else ~p) & (s if i & 2 else ~s) & (d if i & 1 else ~d)
                want &= full
            got = get(R, o, x, y)
            if got != want:
                if bad < 5: print('code %02X at %d,%d: got %08X want %08X' % (r, x, y, got, want))
                bad += 1
sys.exit(1 if bad else 0)
)PY";

// Neither width is a multiple of 8, so 1-bit rows end inside a byte: 37 pixels take 6 bytes a row
// and 31 take 4, since CreateBitmap and GetBitmapBits pad rows to 16 bits.
constexpr LONG W = 37, H = 14, SW = 31, SH = 12;
// The rectangle leaves a margin on all four sides of the 37 x 14 target. The oracle expects D
// unchanged there, so a blit that writes past its edges fails as well.
const RECTL kRect{3, 2, 3 + 27, 2 + 10};  // left, top, right, bottom
// The source area, x 2 to 28 and y 1 to 10, must stay inside 31 x 12 or the oracle would index
// outside S. The source starts one pixel left of the target, so 1-bit blits must shift bits. The
// brush origin lies below the rectangle's top: row 2 takes pattern row (2 - 5) % 8 = 5, as
// Python's remainder is never negative here.
constexpr LONG kSX = 2, kSY = 1, kOX = 3, kOY = 5;

std::string All() {
    std::string s;
    for (int r = 0; r < 256; ++r) s += (r ? "," : "") + std::to_string(r);
    return s;
}

// Hex digits without a prefix, read back by the oracle with int(c, 16); a DWORD needs at most
// eight digits and the terminator.
std::string Hex(DWORD v) {
    char b[16];
    std::snprintf(b, sizeof b, "%X", v);
    return b;
}

// An 8 x 8 pattern brush of random 32-bit colours, or of random bits for monochrome targets;
// `raw` gets its pixels as the target sees them.
HBRUSH PatternBrush(bool mono, std::mt19937& rng, std::vector<DWORD>& raw) {
    // Row by row, eight words a row, which is how the oracle unpacks P. The caller owns the
    // returned brush.
    raw.assign(64, 0);
    HBITMAP bm;
    if (mono) {
        std::vector<BYTE> rows(16);
        for (int y = 0; y < 8; ++y) {
            // A monochrome row takes two bytes, but only the first holds pixels. The leftmost
            // pixel is the high bit, so 0xA0 gives 1,0,1,0,0,0,0,0.
            rows[y * 2] = static_cast<BYTE>(rng());
            for (int x = 0; x < 8; ++x) raw[y * 8 + x] = (rows[y * 2] >> (7 - x)) & 1;
        }
        bm = CreateBitmap(8, 8, 1, 1, rows.data());
    } else {
        // The fourth byte is random too, yet the oracle clears it in a 32-bit pattern: code F0,
        // the pattern alone, must leave a zero there.
        for (auto& v : raw) v = rng();
        bm = CreateBitmap(8, 8, 1, 32, raw.data());
    }
    HBRUSH br = CreatePatternBrush(bm);
    // The brush has to keep the pattern by itself from here on, as it is first used after its
    // bitmap is gone.
    DeleteObject(bm);
    return br;
}

// Runs the codes from D over the target and writes the pages, then asks the oracle.
void RunAndCheck(HDC dst, HBITMAP dstBm, bool mono, HDC src, const std::vector<DWORD>& rawSrc, const std::string& kind,
                 const std::string& extra, const std::vector<int>& codes) {
    // A fixed seed, with the pattern drawn before the target bytes, so a failing pixel comes back
    // on the next run.
    std::mt19937 rng(77);
    std::vector<DWORD> pat;
    HBRUSH br = PatternBrush(mono, rng, pat);
    HGDIOBJ old = SelectObject(dst, br);
    SetBrushOrgEx(dst, kOX, kOY, nullptr);
    // With no buffer the call returns the size needed: 37 * 4 * 14 = 2072 bytes at 32 bits, 6 * 14
    // = 84 at one bit.
    LONG size = GetBitmapBits(dstBm, 0, nullptr);
    std::vector<BYTE> d(size);
    for (auto& b : d) b = static_cast<BYTE>(rng());
    std::vector<BYTE> pages;
    std::string list;
    for (int r : codes) {
        // Each code starts from the same D; otherwise the result of the one before would be its
        // destination and the oracle's single D would not fit.
        SetBitmapBits(dstBm, size, d.data());
        // The ternary code sits in bits 16 to 23 and the low word stays zero: 0xCC is passed as
        // 0x00CC0000, where SRCCOPY is 0x00CC0020. The code byte alone must select the operation.
        ASSERT_TRUE(BitBlt(dst, kRect.left, kRect.top, kRect.right - kRect.left, kRect.bottom - kRect.top, src, kSX, kSY,
                           static_cast<DWORD>(r) << 16));
        std::vector<BYTE> got(size);
        GetBitmapBits(dstBm, size, got.data());
        // Pages follow the order of `list`; the oracle finds the page of the n-th code at n times
        // the page size.
        pages.insert(pages.end(), got.begin(), got.end());
        list += (list.empty() ? "" : ",") + std::to_string(r);
    }
    // The brush must leave the DC before it can be deleted.
    SelectObject(dst, old);
    DeleteObject(br);
    auto dir = Scratch();
    WriteFile(dir / "D", d);
    WriteFile(dir / "R", pages);
    WriteFile(dir / "S", std::vector<BYTE>(reinterpret_cast<const BYTE*>(rawSrc.data()),
                                           reinterpret_cast<const BYTE*>(rawSrc.data() + rawSrc.size())));
    WriteFile(dir / "P", std::vector<BYTE>(reinterpret_cast<const BYTE*>(pat.data()),
                                           reinterpret_cast<const BYTE*>(pat.data() + 64)));
    std::ostringstream args;
    // `rect` carries width and height, not the right and bottom edges: 3,2,27,10,2,1,3,5. The
    // oracle splits each argument at its first equals sign; `extra` adds the colours that its
    // conversion of `kind` looks up.
    args << "W=" << W << " H=" << H << " SW=" << SW << " rect=" << kRect.left << "," << kRect.top << ","
         << kRect.right - kRect.left << "," << kRect.bottom - kRect.top << "," << kSX << "," << kSY << "," << kOX << ","
         << kOY << " D=" << (dir / "D").string() << " R=" << (dir / "R").string() << " S=" << (dir / "S").string()
         << " P=" << (dir / "P").string() << " codes=" << list << " src=" << kind << " dst=" << (mono ? "mono" : "rgb")
         << " " << extra;
    // The script exits with 0 only if every pixel of every page agrees, and prints no more than
    // the first five that differ.
    EXPECT_EQ(Python(kOracle, args.str()), 0) << kind;
}

std::vector<int> Codes() {
    std::vector<int> c(256);
    for (int i = 0; i < 256; ++i) c[i] = i;
    return c;
}

// Target DDBs; sources of each kind with their raw pixel values.
struct Target {
    HBITMAP bm;
    HDC dc;
    Target(int bpp) {
        bm = CreateBitmap(W, H, 1, bpp, nullptr);
        dc = CreateCompatibleDC(nullptr);
        // A new memory DC holds a 1 x 1 monochrome bitmap, so nothing can be drawn at the target's
        // size or depth before this.
        SelectObject(dc, bm);
    }
    ~Target() {
        // The DC goes first: a bitmap still selected into a DC can't be deleted.
        DeleteDC(dc);
        DeleteObject(bm);
    }
};

// A monochrome source bitmap of random bits; `raw` gets them, a word a pixel.
HBITMAP RandomMono(unsigned seed, std::vector<DWORD>& raw) {
    std::mt19937 rng(seed);
    // 31 pixels round up to 4 bytes a row. The last bit of each row is random as well but is no
    // pixel, so it never reaches `raw`.
    LONG row = ((SW + 15) / 16) * 2;
    std::vector<BYTE> bits(row * SH);
    for (auto& b : bits) b = static_cast<BYTE>(rng());
    HBITMAP sb = CreateBitmap(SW, SH, 1, 1, bits.data());
    raw.assign(SW * SH, 0);
    for (LONG y = 0; y < SH; ++y)
        for (LONG x = 0; x < SW; ++x) raw[y * SW + x] = (bits[y * row + x / 8] >> (7 - x % 8)) & 1;
    return sb;
}

TEST(GdiRop, EveryCodeOn32BitPixels) {
    Target t(32);
    MemDc src(SW, SH);
    std::mt19937 rng(5);
    std::vector<DWORD> raw(SW * SH);
    // All 32 bits are random and go to both the bitmap and `raw`. The oracle compares whole words
    // here, so the fourth byte must follow the truth table like the colours.
    for (LONG y = 0; y < SH; ++y)
        for (LONG x = 0; x < SW; ++x) src.Put(x, y, raw[y * SW + x] = rng());
    RunAndCheck(t.dc, t.bm, false, src.dc, raw, "same", "", Codes());
}

TEST(GdiRop, EveryCodeOnMonochromePixels) {
    Target t(1);
    std::vector<DWORD> raw;
    MemDc src(RandomMono(6, raw));
    // Between two monochrome bitmaps the bits combine as they are, with no colours in between,
    // hence "same".
    RunAndCheck(t.dc, t.bm, true, src.dc, raw, "same", "", Codes());
}

TEST(GdiRop, MonochromeSourcesTakeTheTargetsTextAndBackgroundColours) {
    Target t(32);
    SetTextColor(t.dc, RGB(0x12, 0x34, 0x56));
    SetBkColor(t.dc, RGB(0xAB, 0xCD, 0xEF));
    std::vector<DWORD> raw;
    MemDc src(RandomMono(7, raw));
    SetTextColor(src.dc, RGB(255, 0, 0));  // the source DC's colours play no part
    // The colours are given as pixels, 0xRRGGBB, while a COLORREF holds red in its low byte. A
    // source bit of 1 becomes ABCDEF, a 0 becomes 123456, both with a zero fourth byte.
    RunAndCheck(t.dc, t.bm, false, src.dc, raw, "mono_to_rgb", "text=123456 bk=ABCDEF", Codes());
}

TEST(GdiRop, ColourSourcesOnMonochromeTargetsKeyOnTheSourcesBackground) {
    Target t(1);
    MemDc src(SW, SH);
    const COLORREF key = RGB(10, 20, 30);
    SetBkColor(src.dc, key);
    std::mt19937 rng(8);
    // Only an exact match gives 1. 0x0A141F, one step of blue away, gives 0, and so does white;
    // 0xFF0A141E gives 1 because the fourth byte is ignored.
    const DWORD choices[] = {0x0A141E, 0x0A141F, 0xFFFFFF, 0x000000, 0xFF0A141E};  // key, near it, white, black, key with a fourth byte
    std::vector<DWORD> raw(SW * SH);
    for (LONG y = 0; y < SH; ++y)
        for (LONG x = 0; x < SW; ++x) src.Put(x, y, raw[y * SW + x] = choices[rng() % 5]);
    RunAndCheck(t.dc, t.bm, true, src.dc, raw, "rgb_to_mono", "key=0A141E", Codes());
}

TEST(GdiRop, PalettedSourcesGoByTheirColours) {
    for (WORD bpp : {WORD(8), WORD(1)}) {
        Target t(32);
        SetTextColor(t.dc, RGB(255, 0, 0));  // a 1-bit DIB has colours of its own
        struct {
            BITMAPINFOHEADER h;
            RGBQUAD c[256];
        } bi{};
        // The negative height makes the rows run top down, so row y starts at y * stride.
        bi.h = {sizeof(BITMAPINFOHEADER), SW, -SH, 1, bpp, BI_RGB, 0, 0, 0, 0, 0};
        std::mt19937 rng(9 + bpp);
        std::string table;
        for (int i = 0; i < (1 << bpp); ++i) {
            DWORD c = rng() & 0xFFFFFF;
            // RGBQUAD starts with blue, so the low byte of `c` goes first and `c` itself reads as
            // the 0xRRGGBB pixel that the oracle's table needs.
            bi.c[i] = {static_cast<BYTE>(c), static_cast<BYTE>(c >> 8), static_cast<BYTE>(c >> 16), 0};
            table += (i ? "," : "") + Hex(c);
        }
        void* bits = nullptr;
        HBITMAP sb = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS, &bits, nullptr, 0);
        MemDc src(sb);
        // DIB rows are padded to 32 bits: 32 bytes for 31 pixels at 8 bits, 4 bytes at one bit.
        LONG stride = ((SW * bpp + 31) / 32) * 4;
        std::vector<DWORD> raw(SW * SH);
        for (LONG y = 0; y < SH; ++y)
            for (LONG x = 0; x < SW; ++x) {
                BYTE* r = static_cast<BYTE*>(bits) + y * stride;
                // `raw` keeps palette indices, which the oracle turns into colours. At one bit
                // only the ones are written, since the bits of a new DIB section start at zero.
                if (bpp == 8)
                    r[x] = static_cast<BYTE>(raw[y * SW + x] = rng() & 0xFF);
                else if ((raw[y * SW + x] = rng() & 1))
                    r[x / 8] |= 0x80 >> (x % 8);
            }
        // The result of each of these codes depends on the source. 0xB8, for one, takes the
        // destination where a source bit is 1 and the pattern where it is 0.
        RunAndCheck(t.dc, t.bm, false, src.dc, raw, "table", "table=" + table, {0xCC, 0x88, 0x66, 0xEE, 0xB8, 0x33, 0xC0});
    }
}

TEST(GdiRop, TheMaskTechniqueDrawsASpriteWithoutItsKeyColour) {
    constexpr LONG N = 24;
    const COLORREF key = RGB(255, 0, 255);
    MemDc sprite(N, N, key), back(N, N), mask(CreateBitmap(N, N, 1, 1, nullptr));
    std::mt19937 rng(10);
    // The sprite is a disc around (12, 12) reaching 7 pixels each way, the rest stays key. Fourth
    // bytes are kept zero: the mask's white is 0x00FFFFFF, and ANDing with it would clear them.
    for (LONG y = 0; y < N; ++y)
        for (LONG x = 0; x < N; ++x) {
            back.Put(x, y, rng() & 0xFFFFFF);
            if ((x - 12) * (x - 12) + (y - 12) * (y - 12) < 64) sprite.Put(x, y, rng() & 0xFFFFFF);
        }
    std::vector<DWORD> before(N * N);
    for (LONG i = 0; i < N * N; ++i) before[i] = back.At(i % N, i / N);
    // This makes the mask 1 on the key and 0 on the sprite. It has to be taken before the next
    // blit, which blackens the key in the sprite itself.
    SetBkColor(sprite.dc, key);
    ASSERT_TRUE(BitBlt(mask.dc, 0, 0, N, N, sprite.dc, 0, 0, SRCCOPY));
    // The sprite with its key made black, then the background cut by the mask and the two merged.
    ASSERT_TRUE(BitBlt(sprite.dc, 0, 0, N, N, mask.dc, 0, 0, 0x220326));  // DSna: text colour black, bk white
    // Outside the disc the mask is white, so the background stays and is later ORed with black.
    // Inside, the background turns black and the OR brings in the sprite's pixel unchanged.
    ASSERT_TRUE(BitBlt(back.dc, 0, 0, N, N, mask.dc, 0, 0, SRCAND));
    ASSERT_TRUE(BitBlt(back.dc, 0, 0, N, N, sprite.dc, 0, 0, SRCPAINT));
    for (LONG y = 0; y < N; ++y)
        for (LONG x = 0; x < N; ++x) {
            bool in = (x - 12) * (x - 12) + (y - 12) * (y - 12) < 64;
            ASSERT_EQ(back.At(x, y), in ? sprite.At(x, y) : before[y * N + x]) << x << "," << y;
        }
}

// A PPM of a DC's pixels.
std::vector<BYTE> Ppm(const MemDc& m) {
    // The files are compared byte for byte, header included, so this must match the layout of the
    // netpbm tools.
    std::string head = "P6\n" + std::to_string(m.w) + " " + std::to_string(m.h) + "\n255\n";
    std::vector<BYTE> out(head.begin(), head.end());
    for (LONG y = 0; y < m.h; ++y)
        for (LONG x = 0; x < m.w; ++x) {
            DWORD v = m.At(x, y);
            out.insert(out.end(), {static_cast<BYTE>(v >> 16), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v)});
        }
    return out;
}

// `sx` and `sy` are 1 or -1 and give the sign of each extent, `scale` is a whole enlargement, and
// `tool` is the pamflip option for the same mirror.
struct MirrorCase {
    int sx, sy, scale;
    const char* tool;
};
class Mirror : public ::testing::TestWithParam<MirrorCase> {};

TEST_P(Mirror, MatchesPamflip) {
    const MirrorCase c = GetParam();
    constexpr LONG MW = 13, MH = 7;
    MemDc src(MW, MH), dst(MW * c.scale, MH * c.scale, RGB(0, 0, 0));
    std::mt19937 rng(11);
    for (LONG y = 0; y < MH; ++y)
        for (LONG x = 0; x < MW; ++x) src.Put(x, y, rng() & 0xFFFFFF);
    // Enlarging by a whole factor in this mode repeats each source pixel, which is what pamenlarge
    // does.
    SetStretchBltMode(dst.dc, COLORONCOLOR);
    // With `sx` -1 and scale 3 the target is 39 wide: the extent is -39 from x = 38, covering 38
    // down to 0.
    LONG w = dst.w * c.sx, h = dst.h * c.sy;
    // A negative extent counts back from its origin: x + w + 1 .. x.
    ASSERT_TRUE(StretchBlt(dst.dc, c.sx < 0 ? dst.w - 1 : 0, c.sy < 0 ? dst.h - 1 : 0, w, h, src.dc, 0, 0, MW, MH, SRCCOPY));
    auto dir = Scratch();
    WriteFile(dir / "src.ppm", Ppm(src));
    std::string cmd = std::string("pamflip ") + c.tool + " " + (dir / "src.ppm").string();
    if (c.scale > 1) cmd += " | pamenlarge " + std::to_string(c.scale);
    // pamtopnm turns the result into a plain PPM that can be compared with Ppm().
    cmd += " | pamtopnm > " + (dir / "want.ppm").string();
    std::string out;
    ASSERT_EQ(plenaro_test::RunCommand(cmd, &out), 0) << out;
    EXPECT_EQ(ReadFile(dir / "want.ppm"), Ppm(dst)) << c.tool;
    // The same mirror from a reversed source extent.
    dst.Fill(RGB(0, 0, 0));
    // Reading runs from x = 12 with extent -13, down to 0, while the target's extents are
    // positive. The target was cleared first, so the earlier picture can't pass for this one.
    ASSERT_TRUE(StretchBlt(dst.dc, 0, 0, dst.w, dst.h, src.dc, c.sx < 0 ? MW - 1 : 0, c.sy < 0 ? MH - 1 : 0, MW * c.sx,
                           MH * c.sy, SRCCOPY));
    EXPECT_EQ(ReadFile(dir / "want.ppm"), Ppm(dst)) << c.tool << " from the source";
}

// Mirroring both ways equals a half turn, hence -r180: the pixel at (0, 0) of 13 x 7 lands on (12,
// 6).
INSTANTIATE_TEST_SUITE_P(Extents, Mirror,
                         ::testing::Values(MirrorCase{-1, 1, 1, "-lr"}, MirrorCase{1, -1, 1, "-tb"},
                                           MirrorCase{-1, -1, 1, "-r180"}, MirrorCase{-1, 1, 3, "-lr"},
                                           MirrorCase{-1, -1, 2, "-r180"}));

}  // namespace
