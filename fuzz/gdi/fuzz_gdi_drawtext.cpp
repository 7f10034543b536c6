// Any text, format, rectangle, margins and tab length through DrawTextExW (the text in a buffer
// of exactly its length plus the four units DT_MODIFYSTRING may add, so a write past it is
// caught), then ExtTextOutW and GetTextExtentExPointW of it, into small 32- and 8-bit memory
// DCs, in the test font or real faces. Layout: format (4 bytes), rectangle (4 x int16), font and
// DC (1), tab length (1), margins (2 x int8), then UTF-16 text.
#include <windows.h>

#include <cstring>
#include <vector>

#include "../platform/fuzz_machine.h"
#include "plat/test_gdi.h"
#include "plat/testing.h"

namespace {

struct Setup {
    HDC dc[2];
    HFONT fonts[4];
    Setup() {
        PlatTestReset(FuzzRoot().c_str());
        for (int i = 0; i < 2; ++i) {
            dc[i] = CreateCompatibleDC(nullptr);
            // The 8-bit one bottom-up with a gray colour table of 256 entries.
            std::vector<BYTE> info(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
            auto* bi = reinterpret_cast<BITMAPINFO*>(info.data());
            bi->bmiHeader = {sizeof(BITMAPINFOHEADER), 48, i ? 20 : -24, 1, static_cast<WORD>(i ? 8 : 32), BI_RGB, 0, 0, 0, 0, 0};
            for (int k = 0; k < 256; ++k) bi->bmiColors[k] = {static_cast<BYTE>(k), static_cast<BYTE>(k), static_cast<BYTE>(k), 0};
            void* bits = nullptr;
            SelectObject(dc[i], CreateDIBSection(dc[i], bi, DIB_RGB_COLORS, &bits, nullptr, 0));
        }
        const struct {
            LONG height;
            LONG weight;
            BYTE italic, underline;
            const char16_t* face;
        } specs[] = {{-8, FW_NORMAL, 0, 0, u"Plenaro Test Fixed"},
                     {16, FW_NORMAL, 0, 1, u"Plenaro Test Fixed"},
                     {-12, FW_NORMAL, 0, 0, u"MS UI Gothic"},
                     {-11, FW_BOLD, 1, 1, u"DejaVu Sans"}};
        for (int i = 0; i < 4; ++i) {
            LOGFONTW lf{};
            lf.lfHeight = specs[i].height;
            lf.lfWeight = specs[i].weight;
            lf.lfItalic = specs[i].italic;
            lf.lfUnderline = specs[i].underline;
            std::u16string f = specs[i].face;
            std::copy(f.begin(), f.end(), lf.lfFaceName);
            fonts[i] = CreateFontIndirectW(&lf);
        }
    }
};

template <class T>
T Read(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup s;
    if (size < 16) return 0;
    UINT format = Read<uint32_t>(data);
    RECT r{Read<int16_t>(data + 4), Read<int16_t>(data + 6), Read<int16_t>(data + 8), Read<int16_t>(data + 10)};
    HDC dc = s.dc[(data[12] >> 2) & 1];
    SelectObject(dc, s.fonts[data[12] & 3]);
    SetBkMode(dc, (data[12] & 8) ? OPAQUE : TRANSPARENT);
    SetTextAlign(dc, (data[12] >> 4) & 0x1F);
    DRAWTEXTPARAMS p{sizeof p, data[13], static_cast<int8_t>(data[14]), static_cast<int8_t>(data[15]), 0};
    int n = static_cast<int>((size - 16) / 2);
    std::vector<WCHAR> text(static_cast<size_t>(n) + 4, u'#');
    if (n) std::memcpy(text.data(), data + 16, static_cast<size_t>(n) * 2);
    RECT calc = r;
    DrawTextExW(dc, text.data(), n, &calc, format, &p);
    ExtTextOutW(dc, r.left, r.top, format & (ETO_OPAQUE | ETO_CLIPPED), &r, text.data(), static_cast<UINT>(n), nullptr);
    int fit = 0;
    std::vector<INT> dx(static_cast<size_t>(n) + 1);
    SIZE sz;
    GetTextExtentExPointW(dc, text.data(), n, r.right - r.left, &fit, dx.data(), &sz);
    PlatTestClearTexts();
    return 0;
}
