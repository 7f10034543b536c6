// Texts drawn into 32-bpp memory DCs: the test font's boxes at their exact places (TextOutW's
// alignments, current position, lpDx, background modes, ETO_OPAQUE and ETO_CLIPPED; DrawTextW's
// alignments, prefixes, clipping), underline and strikeout, and Japanese texts of the sheets in
// IPA P Gothic pixel for pixel against FreeType's own bitmaps.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ft_ink.h"
#include "gditest.h"
#include "machine.h"
#include "plat/test_gdi.h"

namespace {

constexpr DWORD kWhite = 0xFFFFFF, kBlack = 0;

class TextDrawTest : public plenaro_test::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        PlatTestUseFixedFont(TRUE);
        font_ = Font(-16, u"MS UI Gothic");
        Resize(64, 32);
    }
    void TearDown() override {
        mem_.reset();
        DeleteObject(font_);
        MachineTest::TearDown();
    }
    void Resize(int w, int h) {
        mem_ = std::make_unique<gditest::MemDc>(w, h);
        dc_ = mem_->dc;
        SelectObject(dc_, font_);
        bits_ = static_cast<DWORD*>(mem_->bits);
        w_ = w;
        h_ = h;
    }
    void Clear(DWORD v = kWhite) { std::fill(bits_, bits_ + w_ * h_, v); }
    static HFONT Font(LONG height, const char16_t* face, LONG weight = FW_NORMAL, BYTE underline = 0, BYTE strike = 0) {
        LOGFONTW lf{};
        lf.lfHeight = height;
        lf.lfWeight = weight;
        lf.lfUnderline = underline;
        lf.lfStrikeOut = strike;
        lf.lfCharSet = SHIFTJIS_CHARSET;
        std::u16string f = face;
        std::copy(f.begin(), f.end(), lf.lfFaceName);
        return CreateFontIndirectW(&lf);
    }
    // The picture expected: white, with these rectangles painted in order.
    struct Box {
        RECT r;
        DWORD v;
    };
    ::testing::AssertionResult Is(std::vector<Box> boxes) const {
        std::vector<DWORD> want(static_cast<size_t>(w_) * h_, kWhite);
        for (const Box& b : boxes)
            for (LONG y = std::max<LONG>(0, b.r.top); y < std::min<LONG>(h_, b.r.bottom); ++y)
                for (LONG x = std::max<LONG>(0, b.r.left); x < std::min<LONG>(w_, b.r.right); ++x) want[y * w_ + x] = b.v;
        int bad = 0;
        std::string first;
        for (int y = 0; y < h_; ++y)
            for (int x = 0; x < w_; ++x)
                if (bits_[y * w_ + x] != want[y * w_ + x] && !bad++) {
                    char buf[96];
                    std::snprintf(buf, sizeof buf, "(%d, %d) is %06X, not %06X", x, y, bits_[y * w_ + x], want[y * w_ + x]);
                    first = buf;
                }
        if (!bad) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << bad << " pixels differ, first " << first;
    }
    // A half-width box of the em-16 test font in the cell at (x, y): columns 1-6, rows 2-11.
    static Box Half(LONG x, LONG y, DWORD v = kBlack) { return {{x + 1, y + 2, x + 7, y + 12}, v}; }
    static Box Full(LONG x, LONG y, DWORD v = kBlack) { return {{x + 1, y + 2, x + 15, y + 12}, v}; }

    std::unique_ptr<gditest::MemDc> mem_;
    HDC dc_ = nullptr;
    HFONT font_ = nullptr;
    DWORD* bits_ = nullptr;
    int w_ = 0, h_ = 0;
};

TEST_F(TextDrawTest, TextOutBoxesAndAlignment) {
    SetBkMode(dc_, TRANSPARENT);
    ASSERT_TRUE(TextOutW(dc_, 10, 5, u"A日", 2));
    EXPECT_TRUE(Is({Half(10, 5), Full(18, 5)}));

    Clear();
    SetTextAlign(dc_, TA_RIGHT | TA_BASELINE);
    TextOutW(dc_, 40, 20, u"AB", 2);  // 16 wide, ascent 12
    EXPECT_TRUE(Is({Half(24, 8), Half(32, 8)}));
    Clear();
    SetTextAlign(dc_, TA_CENTER | TA_BOTTOM);
    TextOutW(dc_, 32, 30, u"AB", 2);
    EXPECT_TRUE(Is({Half(24, 14), Half(32, 14)}));

    // The current position moves past what TextOut drew.
    Clear();
    SetTextAlign(dc_, TA_UPDATECP);
    MoveToEx(dc_, 2, 3, nullptr);
    TextOutW(dc_, 50, 50, u"A", 1);
    TextOutW(dc_, 50, 50, u"B", 1);
    POINT p;
    GetCurrentPositionEx(dc_, &p);
    EXPECT_EQ(p.x, 18);
    EXPECT_EQ(p.y, 3);
    EXPECT_TRUE(Is({Half(2, 3), Half(10, 3)}));
    SetTextAlign(dc_, TA_LEFT | TA_TOP);

    // lpDx places each character.
    Clear();
    INT dx[] = {20, 8};
    ExtTextOutW(dc_, 0, 0, 0, nullptr, u"AB", 2, dx);
    EXPECT_TRUE(Is({Half(0, 0), Half(20, 0)}));
}

TEST_F(TextDrawTest, BackgroundOpaqueAndClipped) {
    SetTextColor(dc_, RGB(0, 0, 255));
    SetBkColor(dc_, RGB(255, 0, 0));
    SetBkMode(dc_, OPAQUE);
    TextOutW(dc_, 4, 4, u"AB", 2);
    EXPECT_TRUE(Is({{{4, 4, 20, 20}, 0xFF0000}, Half(4, 4, 0x0000FF), Half(12, 4, 0x0000FF)}));

    // ETO_OPAQUE fills the rectangle in the background colour whatever the mode; no text needed.
    Clear();
    SetBkMode(dc_, TRANSPARENT);
    RECT r{1, 2, 30, 9};
    ExtTextOutW(dc_, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
    EXPECT_TRUE(Is({{r, 0xFF0000}}));

    // ETO_CLIPPED keeps the glyphs inside the rectangle.
    Clear();
    RECT clip{0, 0, 12, 9};
    ExtTextOutW(dc_, 0, 0, ETO_CLIPPED, &clip, u"AB", 2, nullptr);
    EXPECT_TRUE(Is({{{1, 2, 7, 9}, 0x0000FF}, {{9, 2, 12, 9}, 0x0000FF}}));

    // Glyphs past the bitmap's edges are cut, not written past it.
    Clear();
    TextOutW(dc_, -4, -6, u"AB", 2);
    TextOutW(dc_, 56, 26, u"AB", 2);
    EXPECT_TRUE(Is({Half(-4, -6, 0x0000FF), Half(4, -6, 0x0000FF), Half(56, 26, 0x0000FF)}));
}

TEST_F(TextDrawTest, UnderlineAndStrikeout) {
    SetBkMode(dc_, TRANSPARENT);
    HFONT u = Font(-16, u"MS UI Gothic", FW_NORMAL, 1, 1);
    HGDIOBJ old = SelectObject(dc_, u);
    TextOutW(dc_, 0, 0, u"AB", 2);
    // Underline one row below the baseline (12), strikeout at half the ascent above it.
    EXPECT_TRUE(Is({Half(0, 0), Half(8, 0), {{0, 13, 16, 14}, kBlack}, {{0, 6, 16, 7}, kBlack}}));
    SelectObject(dc_, old);
    DeleteObject(u);
}

TEST_F(TextDrawTest, DrawTextPlacesLines) {
    SetBkMode(dc_, TRANSPARENT);
    RECT r{0, 0, 64, 32};
    EXPECT_EQ(DrawTextW(dc_, u"OK", -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE), 24);
    EXPECT_TRUE(Is({Half(24, 8), Half(32, 8)}));
    Clear();
    EXPECT_EQ(DrawTextW(dc_, u"OK", -1, &r, DT_RIGHT | DT_BOTTOM | DT_SINGLELINE), 32);
    EXPECT_TRUE(Is({Half(48, 16), Half(56, 16)}));
    // Two lines by word break, centred each.
    Clear();
    RECT thin{0, 0, 24, 32};
    EXPECT_EQ(DrawTextW(dc_, u"AB C", -1, &thin, DT_CENTER | DT_WORDBREAK), 32);
    EXPECT_TRUE(Is({Half(4, 0), Half(12, 0), Half(8, 16)}));

    // Mnemonics: the prefixed character underlined over its advance; hidden; alone.
    Clear();
    DrawTextW(dc_, u"&OK", -1, &r, DT_SINGLELINE);
    EXPECT_TRUE(Is({Half(0, 0), Half(8, 0), {{0, 13, 8, 14}, kBlack}}));
    Clear();
    DrawTextW(dc_, u"O&K", -1, &r, DT_SINGLELINE | DT_HIDEPREFIX);
    EXPECT_TRUE(Is({Half(0, 0), Half(8, 0)}));
    Clear();
    DrawTextW(dc_, u"O&K", -1, &r, DT_SINGLELINE | DT_PREFIXONLY);
    EXPECT_TRUE(Is({{{8, 13, 16, 14}, kBlack}}));

    // The rectangle clips unless DT_NOCLIP.
    Clear();
    RECT narrow{0, 0, 12, 32};
    DrawTextW(dc_, u"AB", -1, &narrow, DT_SINGLELINE);
    EXPECT_TRUE(Is({Half(0, 0), {{9, 2, 12, 12}, kBlack}}));
    Clear();
    DrawTextW(dc_, u"AB", -1, &narrow, DT_SINGLELINE | DT_NOCLIP);
    EXPECT_TRUE(Is({Half(0, 0), Half(8, 0)}));

    // An edit control does not show a partly visible last line.
    Clear();
    RECT low{0, 0, 8, 24};
    DrawTextW(dc_, u"A B", -1, &low, DT_WORDBREAK | DT_EDITCONTROL);
    EXPECT_TRUE(Is({Half(0, 0)}));
    Clear();
    DrawTextW(dc_, u"A B", -1, &low, DT_WORDBREAK);
    EXPECT_TRUE(Is({Half(0, 0), {{1, 18, 7, 24}, kBlack}}));

    // DT_CALCRECT draws nothing.
    Clear();
    DrawTextW(dc_, u"AB", -1, &r, DT_CALCRECT);
    EXPECT_TRUE(Is({}));
}

TEST_F(TextDrawTest, OtherSizesOfTheTestFont) {
    SetBkMode(dc_, TRANSPARENT);
    for (LONG h : {8L, -8L, 13L, -20L}) {
        HFONT f = Font(h, u"Plenaro Test Fixed");
        HGDIOBJ old = SelectObject(dc_, f);
        TEXTMETRICW tm{};
        GetTextMetricsW(dc_, &tm);
        LONG em = std::abs(h);
        EXPECT_EQ(tm.tmHeight, em);
        EXPECT_EQ(tm.tmAscent, em - em / 4);
        Clear();
        TextOutW(dc_, 0, 0, u"a", 1);
        EXPECT_TRUE(Is({{{1, em / 8, em / 2 - 1, em - em / 4}, kBlack}})) << h;
        SelectObject(dc_, old);
        DeleteObject(f);
    }
}

TEST_F(TextDrawTest, OriginClipRegionAndRecord) {
    SetBkMode(dc_, TRANSPARENT);
    PlatTestClearTexts();
    SetViewportOrgEx(dc_, 10, 4, nullptr);
    TextOutW(dc_, 0, 0, u"A", 1);
    EXPECT_TRUE(Is({Half(10, 4)}));
    RECT r{0, 0, 20, 16};
    DrawTextW(dc_, u"B", -1, &r, DT_RIGHT | DT_SINGLELINE);
    EXPECT_TRUE(Is({Half(10, 4), Half(22, 4)}));
    PlatDrawnText d{};
    ASSERT_EQ(PlatTestTextCount(), 2);
    ASSERT_TRUE(PlatTestTextAt(0, &d));
    EXPECT_EQ(d.rect.left, 10);
    EXPECT_EQ(d.rect.top, 4);
    EXPECT_EQ(d.rect.right, 18);
    EXPECT_EQ(d.rect.bottom, 20);
    EXPECT_EQ(d.hwnd, nullptr);
    ASSERT_TRUE(PlatTestTextAt(1, &d));
    EXPECT_EQ(d.rect.left, 10) << "the formatting rectangle in device pixels";
    EXPECT_EQ(d.rect.right, 30);
    SetViewportOrgEx(dc_, 0, 0, nullptr);

    // A clip region with a hole: the glyph is painted around it.
    Clear();
    ExcludeClipRect(dc_, 3, 0, 5, 32);
    TextOutW(dc_, 0, 0, u"A", 1);
    EXPECT_TRUE(Is({{{1, 2, 3, 12}, kBlack}, {{5, 2, 7, 12}, kBlack}}));
    SelectClipRgn(dc_, nullptr);
}

// A monochrome bitmap takes the glyphs through the engine's pixels: black ink, white around.
TEST_F(TextDrawTest, MonochromeBitmap) {
    gditest::MemDc mono(CreateBitmap(16, 16, 1, 1, nullptr));
    PatBlt(mono.dc, 0, 0, 16, 16, WHITENESS);
    SelectObject(mono.dc, font_);
    SetBkMode(mono.dc, TRANSPARENT);
    ASSERT_TRUE(TextOutW(mono.dc, 0, 0, u"AB", 2));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            bool ink = y >= 2 && y < 12 && ((x >= 1 && x < 7) || (x >= 9 && x < 15));
            EXPECT_EQ(GetPixel(mono.dc, x, y), ink ? RGB(0, 0, 0) : RGB(255, 255, 255)) << x << "," << y;
        }
}

// Japanese texts of the sheets' templates in IPA P Gothic at 12 pixels, as FreeType renders them.
TEST_F(TextDrawTest, JapaneseTextsMatchFreeType) {
    PlatTestUseFixedFont(FALSE);
    Resize(320, 48);
    HFONT ui = Font(-12, u"MS UI Gothic");
    SelectObject(dc_, ui);
    SetBkMode(dc_, TRANSPARENT);
    TEXTMETRICW tm{};
    ASSERT_TRUE(GetTextMetricsW(dc_, &tm));
    WCHAR face[LF_FACESIZE];
    GetTextFaceW(dc_, LF_FACESIZE, face);
    EXPECT_EQ(std::u16string(face), u"MS UI Gothic");
    const char* ipagp = "/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf";
    struct {
        const char16_t* text;
        const char* utf8;
        int x, y;
    } lines[] = {
        {u"用紙サイズに合わせる", "用紙サイズに合わせる", 4, 4},
        {u"ユーザー設定用紙サイズ: Ａ４ 210 x 297 mm", "ユーザー設定用紙サイズ: Ａ４ 210 x 297 mm", 4, 24},
    };
    std::vector<DWORD> want(static_cast<size_t>(w_) * h_, kWhite);
    for (const auto& l : lines) {
        ASSERT_TRUE(TextOutW(dc_, l.x, l.y, l.text, lstrlenW(l.text)));
        int glyphs = plenaro_test::FreeTypeInk(l.utf8, l.x, l.y + tm.tmAscent, 12, ipagp, [&](long x, long y) {
            if (x >= 0 && x < w_ && y >= 0 && y < h_) want[y * w_ + x] = kBlack;
        });
        ASSERT_GT(glyphs, 0);
    }
    int ink = 0, bad = 0;
    for (int i = 0; i < w_ * h_; ++i) {
        ink += bits_[i] == kBlack;
        bad += bits_[i] != want[i];
    }
    EXPECT_GT(ink, 300);
    EXPECT_EQ(bad, 0);
    // The picture, for people to look at (convert with pnmtopng).
    {
        std::ofstream ppm(Root() / "japanese.ppm", std::ios::binary);
        ppm << "P6\n" << w_ << " " << h_ << "\n255\n";
        for (int i = 0; i < w_ * h_; ++i) {
            char px[3] = {static_cast<char>(bits_[i] >> 16), static_cast<char>(bits_[i] >> 8), static_cast<char>(bits_[i])};
            ppm.write(px, 3);
        }
    }
    if (const char* keep = std::getenv("PLENARO_KEEP_PICTURES")) {
        std::error_code ec;
        std::filesystem::copy_file(Root() / "japanese.ppm", std::filesystem::path(keep) / "japanese.ppm",
                                   std::filesystem::copy_options::overwrite_existing, ec);
    }
    SelectObject(dc_, font_);
    DeleteObject(ui);
}

// Threads drawing with one font into their own DCs share its glyphs and get the same pixels.
TEST_F(TextDrawTest, ThreadsShareAFont) {
    PlatTestUseFixedFont(FALSE);
    HFONT ui = Font(-12, u"MS UI Gothic");
    auto draw = [ui](std::vector<DWORD>& out, int rounds) {
        gditest::MemDc m(200, 16);
        SelectObject(m.dc, ui);
        RECT r{0, 0, 200, 16};
        for (int i = 0; i < rounds; ++i) {
            m.Fill(RGB(255, 255, 255));
            DrawTextW(m.dc, u"印刷の向き：縦（ポートレート）", -1, &r, DT_SINGLELINE | DT_VCENTER);
        }
        auto* p = static_cast<DWORD*>(m.bits);
        out.assign(p, p + 200 * 16);
    };
    std::vector<DWORD> alone;
    draw(alone, 1);
    std::vector<std::vector<DWORD>> got(4);
    std::vector<std::thread> threads;
    for (auto& g : got) threads.emplace_back([&draw, &g] { draw(g, 200); });
    for (auto& t : threads) t.join();
    int ink = 0;
    for (DWORD v : alone) ink += v == kBlack;
    EXPECT_GT(ink, 150);
    for (auto& g : got) EXPECT_EQ(g, alone);
    DeleteObject(ui);
}

}  // namespace
