#pragma once
// Helpers of the engine tests: engine bitmaps, random bits, and python3 as the geometry and
// raster-operation oracle (it reads and writes plain byte files).
#include <windows.h>
#include <winddi.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "eng/engine.h"
#include "ft_ink.h"
#include "host.h"
#include "machine.h"

namespace engtest {

struct Bitmap {
    HSURF h = nullptr;
    SURFOBJ* so = nullptr;
    Bitmap(ULONG format, LONG w, LONG h_, FLONG fl = BMF_TOPDOWN, void* bits = nullptr, LONG stride = 0) {
        h = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{w, h_}, stride, format, fl, bits));
        so = h ? EngLockSurface(h) : nullptr;
    }
    ~Bitmap() {
        if (so) EngUnlockSurface(so);
        if (h) EngDeleteSurface(h);
    }
    BYTE* Row(LONG y) const { return static_cast<BYTE*>(so->pvScan0) + static_cast<ptrdiff_t>(y) * so->lDelta; }
    LONG Stride() const { return std::abs(so->lDelta); }
    // Rows top first, each (width * bpp + 7) / 8 bytes.
    std::vector<BYTE> Packed() const {
        LONG rb = (so->sizlBitmap.cx * plat::eng::BitsPerPixel(so->iBitmapFormat) + 7) / 8;
        std::vector<BYTE> out;
        for (LONG y = 0; y < so->sizlBitmap.cy; ++y) out.insert(out.end(), Row(y), Row(y) + rb);
        return out;
    }
    void Fill(std::mt19937& rng) {
        for (LONG y = 0; y < so->sizlBitmap.cy; ++y)
            for (LONG i = 0; i < Stride(); ++i) Row(y)[i] = static_cast<BYTE>(rng());
    }
};

inline std::filesystem::path Scratch() {
    static std::filesystem::path p = plenaro_test::MakeScratchDir("eng");
    return p;
}

inline void WriteFile(const std::filesystem::path& p, const std::vector<BYTE>& data) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
}
inline void WriteText(const std::filesystem::path& p, const std::string& s) { std::ofstream(p) << s; }
inline std::vector<BYTE> ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

// Runs a python3 script; its exit code.
inline int Python(const std::string& script, const std::string& args = "") {
    auto file = Scratch() / "oracle.py";
    WriteText(file, script);
    std::string out;
    int rc = plenaro_test::RunCommand("python3 " + file.string() + " " + args + " 2>&1", &out);
    if (rc != 0) std::fprintf(stderr, "%s\n", out.c_str());
    return rc;
}

// A white 1-bit page (rows of `stride` bytes) with FreeType's own bitmaps of a text (the
// 32-pixel em of a font file) at the pen positions, the pen moving by the advances from
// (x0, base); `glyphs` counts them. Empty when the glyph tool fails.
inline std::vector<BYTE> FreeTypePage(const std::string& text, long x0, long base, long w, long h, long stride,
                                      int& glyphs,
                                      const char* font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf") {
    std::vector<BYTE> expect(static_cast<size_t>(stride) * h, 0xFF);
    glyphs = plenaro_test::FreeTypeInk(text, x0, base, 32, font, [&](long px, long py) {
        if (px >= 0 && px < w && py >= 0 && py < h) expect[py * stride + px / 8] &= ~(0x80 >> (px % 8));
    });
    if (glyphs < 0) return {};
    return expect;
}

// A brush whose pattern is given as device colour indices.
inline std::unique_ptr<plat::eng::Brush> PatternBrush(LONG w, LONG h, std::vector<ULONG> pattern) {
    auto b = std::make_unique<plat::eng::Brush>();
    b->bo.iSolidColor = 0xFFFFFFFF;
    b->patW = w;
    b->patH = h;
    b->pattern = std::move(pattern);
    return b;
}
inline std::unique_ptr<plat::eng::Brush> SolidBrush(ULONG index) {
    auto b = std::make_unique<plat::eng::Brush>();
    b->bo.iSolidColor = index;
    return b;
}

}  // namespace engtest
