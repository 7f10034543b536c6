// DrawTextW of a Japanese line of 21 characters in IPA P Gothic (the dialog face, 12 pixels)
// into a 32-bpp memory DC, beside FreeType loading and rendering the same glyphs as 1-bit
// bitmaps; prints the ratio. The layer renders each glyph once per realized font, so it should
// stay near the anchor however often the line is drawn.
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <filesystem>
#include <string>

#include <plat/testing.h>
#include <windows.h>

#include "../common/ratio.h"

namespace {

const char16_t kLine[] = u"用紙サイズとレイアウトの設定を変更します。";

struct Dc {
    HDC dc = nullptr;
    HBITMAP bmp = nullptr;
    HFONT font = nullptr;
    Dc() {
        dc = CreateCompatibleDC(nullptr);
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = 400;
        bi.bmiHeader.biHeight = -20;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        SelectObject(dc, bmp);
        LOGFONTW lf{};
        lf.lfHeight = -12;
        lf.lfCharSet = SHIFTJIS_CHARSET;
        std::u16string face = u"MS UI Gothic";
        std::copy(face.begin(), face.end(), lf.lfFaceName);
        font = CreateFontIndirectW(&lf);
        SelectObject(dc, font);
        SetBkMode(dc, TRANSPARENT);
        PatBlt(dc, 0, 0, 400, 20, WHITENESS);
    }
};

void BM_DrawTextW(benchmark::State& state) {
    static Dc d;
    RECT r{0, 0, 400, 20};
    for (auto _ : state) benchmark::DoNotOptimize(DrawTextW(d.dc, kLine, -1, &r, DT_SINGLELINE | DT_NOPREFIX));
}

void BM_FreeTypeGlyphs(benchmark::State& state) {
    static FT_Library lib = [] {
        FT_Library l;
        FT_Init_FreeType(&l);
        return l;
    }();
    static FT_Face face = [] {
        FT_Face f = nullptr;
        FT_New_Face(lib, "/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf", 0, &f);
        FT_Set_Pixel_Sizes(f, 0, 12);
        return f;
    }();
    if (!face) {
        state.SkipWithError("no IPA P Gothic");
        return;
    }
    for (auto _ : state)
        for (const char16_t* p = kLine; *p; ++p) {
            FT_Load_Char(face, *p, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO);
            benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
        }
}

BENCHMARK(BM_DrawTextW)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_FreeTypeGlyphs)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    auto root = std::filesystem::temp_directory_path() / ("bench_drawtext_" + std::to_string(GetCurrentProcessId()));
    std::filesystem::create_directories(root);
    PlatTestReset(root.c_str());
    benchmark::Initialize(&argc, argv);
    plenaro_bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double r = reporter.Ratio("BM_DrawTextW/real_time", "BM_FreeTypeGlyphs/real_time");
    if (r >= 0) std::printf("DrawTextW of a 21-character Japanese line over FreeType rendering its glyphs: ratio %.2f\n", r);
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return 0;
}
