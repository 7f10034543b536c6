#pragma once
// Test and benchmark pages: 1-bit rows, 1 = white, most significant bit leftmost, rows of
// ((width + 15) / 16) * 2 bytes. Padding bits may be set to junk to show they are ignored.
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace mistlan_test {

struct Page {
    uint32_t width = 0, height = 0;
    size_t stride = 0;
    std::vector<uint8_t> bits;

    Page(uint32_t w, uint32_t h) : width(w), height(h), stride(((size_t(w) + 15) / 16) * 2), bits(stride * h, 0xFF) {}
    uint8_t* Row(uint32_t y) { return bits.data() + stride * y; }
    const uint8_t* Row(uint32_t y) const { return bits.data() + stride * y; }
    bool White(uint32_t x, uint32_t y) const { return (Row(y)[x >> 3] >> (7 - (x & 7))) & 1; }
    void Set(uint32_t x, uint32_t y, bool black) {
        uint8_t& b = Row(y)[x >> 3];
        const uint8_t m = uint8_t(0x80 >> (x & 7));
        b = black ? uint8_t(b & ~m) : uint8_t(b | m);
    }
    void FillRect(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
        for (uint32_t y = y0; y < y1 && y < height; ++y)
            for (uint32_t x = x0; x < x1 && x < width; ++x) Set(x, y, true);
    }
    // Puts an alternating pattern into the bits beyond the width.
    void JunkPadding() {
        for (uint32_t y = 0; y < height; ++y)
            for (size_t x = width; x < stride * 8; ++x) {
                uint8_t& b = Row(y)[x >> 3];
                const uint8_t m = uint8_t(0x80 >> (x & 7));
                b = ((x + y) & 1) ? uint8_t(b | m) : uint8_t(b & ~m);
            }
    }
    bool SamePixels(const Page& o) const {
        if (o.width != width || o.height != height) return false;
        for (uint32_t y = 0; y < height; ++y) {
            const size_t full = width / 8;
            if (std::memcmp(Row(y), o.Row(y), full) != 0) return false;
            if (width % 8) {
                const uint8_t m = uint8_t(0xFF00 >> (width % 8));
                if ((Row(y)[full] ^ o.Row(y)[full]) & m) return false;
            }
        }
        return true;
    }
};

inline Page BlankPage(uint32_t w, uint32_t h) { return Page(w, h); }

// Lines of glyph-like shapes: strokes, bowls and gaps, as printed text at 600 dpi.
inline Page TextPage(uint32_t w, uint32_t h, uint32_t seed = 1) {
    Page p(w, h);
    std::mt19937 rng(seed);
    const uint32_t margin = w / 12 + 1;
    for (uint32_t top = h / 14; top + 70 < h - h / 14; top += 100) {
        for (uint32_t x = margin; x + 50 < w - margin;) {
            const uint32_t cw = 28 + rng() % 24;
            if (rng() % 6 == 0) {  // word gap
                x += cw;
                continue;
            }
            const uint32_t strokes = 2 + rng() % 4;
            for (uint32_t s = 0; s < strokes; ++s) {
                if (rng() % 2) {  // vertical stem
                    const uint32_t sx = x + rng() % (cw - 6);
                    const uint32_t sy = top + rng() % 20;
                    p.FillRect(sx, sy, sx + 5 + rng() % 3, sy + 30 + rng() % 30);
                } else {  // bar
                    const uint32_t sy = top + rng() % 55;
                    p.FillRect(x + rng() % 6, sy, x + cw - rng() % 6, sy + 4 + rng() % 3);
                }
            }
            // a bowl: ring of a few pixels
            if (rng() % 3 == 0) {
                const int cx = int(x + cw / 2), cy = int(top + 40), r = int(cw / 2 - 2);
                for (int dy = -r; dy <= r; ++dy)
                    for (int dx = -r; dx <= r; ++dx) {
                        const int d2 = dx * dx + dy * dy;
                        if (d2 <= r * r && d2 >= (r - 5) * (r - 5)) p.Set(uint32_t(cx + dx), uint32_t(cy + dy), true);
                    }
            }
            x += cw + 6;
        }
    }
    return p;
}

// A photograph-like gray field halftoned against a 16 x 16 ordered threshold matrix.
inline Page DitheredPage(uint32_t w, uint32_t h) {
    Page p(w, h);
    int m[16][16];
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            int v = 0, xx = x, yy = y ^ x;
            for (int bit = 0; bit < 4; ++bit) {
                v = (v << 2) | ((yy & 1) << 1) | (xx & 1);
                xx >>= 1;
                yy >>= 1;
            }
            m[y][x] = v;  // 0..255
        }
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const double fx = double(x) / w, fy = double(y) / h;
            const double dx = fx - 0.4, dy = fy - 0.5;
            int gray = int(255 * (0.5 + 0.35 * (fx - fy) + 0.3 * (dx * dx + dy * dy < 0.04 ? 1 : 0) - 0.15));
            gray = gray < 0 ? 0 : gray > 255 ? 255 : gray;
            if (gray <= m[y & 15][x & 15]) p.Set(x, y, true);
        }
    return p;
}

// Pixels alternate in both directions: the most changes a page can have.
inline Page CheckerPage(uint32_t w, uint32_t h) {
    Page p(w, h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = (y & 1); x < w; x += 2) p.Set(x, y, true);
    return p;
}

// Independent pixels, black with probability black/256.
inline Page NoisePage(uint32_t w, uint32_t h, uint32_t seed, uint32_t black = 128) {
    Page p(w, h);
    std::mt19937 rng(seed);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) p.Set(x, y, (rng() & 255) < black);
    return p;
}

// Runs of random length (some beyond the longest make-up code), rows often close to the one above.
inline Page RunsPage(uint32_t w, uint32_t h, uint32_t seed) {
    Page p(w, h);
    std::mt19937 rng(seed);
    for (uint32_t y = 0; y < h; ++y) {
        if (y > 0 && rng() % 3 == 0) {
            std::memcpy(p.Row(y), p.Row(y - 1), p.stride);
            for (int k = 0; k < 3; ++k) {
                const uint32_t x = rng() % w;
                p.Set(x, y, p.White(x, y));
            }
            continue;
        }
        bool black = rng() & 1;
        for (uint32_t x = 0; x < w;) {
            const uint32_t kind = rng() % 8;
            uint32_t run = kind < 5 ? 1 + rng() % 70 : kind < 7 ? 1 + rng() % 3000 : 1 + rng() % 9000;
            for (uint32_t k = 0; k < run && x < w; ++k, ++x) p.Set(x, y, black);
            black = !black;
        }
    }
    return p;
}

}  // namespace mistlan_test
