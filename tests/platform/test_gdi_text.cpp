// Text of GDI and user32 on DCs the layer draws itself: the test font's exact metrics, extents,
// DrawTextW's layout rules (alignment, breaks, prefixes, ellipses, tabs, DT_CALCRECT, return
// value), real fonts' metrics, the record of drawn texts, and font enumeration by charset.
#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "machine.h"
#include "plat/test_gdi.h"

namespace {

// Checks text measurement and drawing against a synthetic font whose widths are fixed, so that
// most expected results are exact pixel numbers. The fixture switches that font on, fetches one
// screen DC for the test to measure and draw on, and gives it back before the base class shuts
// down. Layout rules are tested as tables of text, rectangle, flags and expected result. Drawn
// texts are read back from a record which other DCs and threads also write to, so its test empties
// it first. Font enumeration goes through a helper that turns the callback interface into a count
// and a list of names.
class GdiTextTest : public plenaro_test::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        PlatTestUseFixedFont(TRUE);
        screen_ = GetDC(nullptr);  // its font is the stock system font: the test font of em 16
        // A fatal failure in SetUp keeps the test body from running, so no test has to check the
        // DC itself.
        ASSERT_NE(screen_, nullptr);
    }
    void TearDown() override {
        ReleaseDC(nullptr, screen_);
        MachineTest::TearDown();
    }
    HDC screen_ = nullptr;
};

// The count from GetTextFaceW includes the terminating zero, which is why one is taken off: the 18
// letters of the test font's name come back as 19. A result of zero gives an empty string instead
// of a length of minus one.
std::u16string Face(HDC dc) {
    WCHAR name[LF_FACESIZE];
    int n = GetTextFaceW(dc, LF_FACESIZE, name);
    return n > 0 ? std::u16string(name, n - 1) : u"";
}

TEST_F(GdiTextTest, TestFontMetricsAndExtents) {
    TEXTMETRICW tm{};
    ASSERT_TRUE(GetTextMetricsW(screen_, &tm));
    EXPECT_EQ(tm.tmHeight, 16);
    // Ascent and descent add up to the height, 12 + 4 = 16, with no internal leading, so one line
    // is exactly one em high.
    EXPECT_EQ(tm.tmAscent, 12);
    EXPECT_EQ(tm.tmDescent, 4);
    EXPECT_EQ(tm.tmInternalLeading, 0);
    EXPECT_EQ(tm.tmExternalLeading, 0);
    EXPECT_EQ(tm.tmAveCharWidth, 8);
    EXPECT_EQ(tm.tmMaxCharWidth, 16);
    EXPECT_EQ(tm.tmCharSet, SHIFTJIS_CHARSET);
    EXPECT_EQ(Face(screen_), u"Plenaro Test Fixed");

    SIZE sz{};
    // Two Latin letters, two kanji and two half-width katakana: the katakana count 8 pixels like
    // Latin letters, so the sum is 64.
    ASSERT_TRUE(GetTextExtentPoint32W(screen_, u"OK日本ｶﾅ", 6, &sz));
    EXPECT_EQ(sz.cx, 8 + 8 + 16 + 16 + 8 + 8);
    EXPECT_EQ(sz.cy, 16);
    // Empty text succeeds with no width, while a negative length is refused.
    ASSERT_TRUE(GetTextExtentPoint32W(screen_, u"", 0, &sz));
    EXPECT_EQ(sz.cx, 0);
    EXPECT_FALSE(GetTextExtentPoint32W(screen_, u"x", -1, &sz));

    int fit = -1, dx[4] = {};
    // The limit of 30 only affects the fit count. The running widths are filled for all four
    // characters and the size covers the whole string, even beyond the limit.
    ASSERT_TRUE(GetTextExtentExPointW(screen_, u"ab日c", 4, 30, &fit, dx, &sz));
    EXPECT_EQ(fit, 2);  // 8, 16, then 32 > 30
    EXPECT_EQ(dx[0], 8);
    EXPECT_EQ(dx[1], 16);
    EXPECT_EQ(dx[2], 32);
    EXPECT_EQ(dx[3], 40);
    EXPECT_EQ(sz.cx, 40);
    // A text exactly as wide as the limit still fits, and the array of running widths may be left
    // out.
    ASSERT_TRUE(GetTextExtentExPointW(screen_, u"ab日c", 4, 40, &fit, nullptr, &sz));
    EXPECT_EQ(fit, 4);

    INT w[3];
    // Both ends of the range are included, so A to C fills all three entries; a range whose end
    // lies before its start is refused below.
    ASSERT_TRUE(GetCharWidth32W(screen_, u'A', u'C', w));
    EXPECT_EQ(w[0], 8);
    ASSERT_TRUE(GetCharWidth32W(screen_, 0x3042, 0x3042, w));
    EXPECT_EQ(w[0], 16);
    EXPECT_FALSE(GetCharWidth32W(screen_, 5, 4, w));
    ABC abc[2];
    ASSERT_TRUE(GetCharABCWidthsW(screen_, u'A', u'B', abc));
    // The three parts add up to the advance width, 1 + 6 + 1 = 8.
    EXPECT_EQ(abc[0].abcA, 1);
    EXPECT_EQ(abc[0].abcB, 6u);
    EXPECT_EQ(abc[0].abcC, 1);

    WCHAR small[5];
    // A short buffer receives a cut but terminated name: four letters and the zero, and the count
    // of 5 includes that zero. Without a buffer the call returns the size needed for the whole
    // name.
    EXPECT_EQ(GetTextFaceW(screen_, 5, small), 5);
    EXPECT_EQ(std::u16string(small), u"Plen");
    EXPECT_EQ(GetTextFaceW(screen_, 0, nullptr), 19);
    EXPECT_FALSE(GetTextMetricsW(reinterpret_cast<HDC>(0x7777), &tm));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// One row of the layout table. The name labels failures. In rows without DT_CALCRECT, calc repeats
// rc, because only measuring may change the rectangle.
struct Case {
    const char* name;
    const char16_t* text;
    RECT rc;
    UINT format;
    int height;  // the return value
    RECT calc;   // the rectangle after DT_CALCRECT
};

// The test font of em 16: half-width characters 8 pixels, full-width ones 16, lines 16 high.
TEST_F(GdiTextTest, DrawTextLayoutTable) {
    const UINT C = DT_CALCRECT, S = DT_SINGLELINE, W = DT_WORDBREAK;
    // In "aaaa bb" at width 24 the first word needs 32 pixels: it stays whole and widens the
    // result, but DT_EDITCONTROL splits it into "aaa", "a" and "bb", 3 × 16 = 48. In "あい。う" at
    // width 32 the full stop may not begin a line, so "い" moves down with it, which gives three
    // lines. A tab after "a" jumps to 8 × 8 = 64, and "b" ends at 72. Vertical centring in 40
    // pixels starts at (40 − 16) / 2 = 12 and returns the text's bottom, 28.
    const Case cases[] = {
        {"single line", u"OK", {10, 20, 200, 40}, C | S, 16, {10, 20, 26, 36}},
        {"prefix taken out", u"&OK", {10, 20, 200, 40}, C | S, 16, {10, 20, 26, 36}},
        {"doubled prefix is one ampersand", u"&&OK", {0, 0, 200, 40}, C | S, 16, {0, 0, 24, 16}},
        {"no prefix processing", u"&OK", {0, 0, 200, 40}, C | S | DT_NOPREFIX, 16, {0, 0, 24, 16}},
        {"lone prefix at the end", u"OK&", {0, 0, 200, 40}, C | S, 16, {0, 0, 16, 16}},
        {"hard breaks", u"a\r\nbb\ncc\rd", {0, 0, 200, 10}, C, 64, {0, 0, 16, 64}},
        {"breaks are characters on a single line", u"a\r\nb", {0, 0, 200, 10}, C | S, 16, {0, 0, 32, 16}},
        {"word break at spaces", u"a b c", {0, 0, 24, 10}, C | W, 32, {0, 0, 24, 32}},
        {"a long word stays whole and widens", u"aaaa bb", {0, 0, 24, 10}, C | W, 32, {0, 0, 32, 32}},
        {"edit control breaks a long word", u"aaaa bb", {0, 0, 24, 10}, C | W | DT_EDITCONTROL, 48, {0, 0, 24, 48}},
        {"full-width characters break anywhere", u"あいうえお", {0, 0, 40, 10}, C | W, 48, {0, 0, 32, 48}},
        {"no break before a closing mark", u"あい。う", {0, 0, 32, 10}, C | W, 48, {0, 0, 32, 48}},
        {"no break after an opening mark", u"あ「い", {0, 0, 32, 10}, C | W, 32, {0, 0, 32, 32}},
        {"no full-width break when asked", u"あいうえお", {0, 0, 40, 10}, C | W | DT_NOFULLWIDTHCHARBREAK, 16,
         {0, 0, 80, 16}},
        {"latin then japanese", u"OK日本語", {0, 0, 40, 10}, C | W, 32, {0, 0, 32, 32}},
        {"spaces at a break are dropped", u"ab    cd", {0, 0, 24, 10}, C | W, 32, {0, 0, 16, 32}},
        {"word break with hard breaks", u"a b\r\nc", {0, 0, 8, 10}, C | W, 48, {0, 0, 8, 48}},
        {"empty text is one empty line", u"", {5, 5, 100, 100}, C, 16, {5, 5, 5, 21}},
        {"end ellipsis", u"abcdefgh", {0, 0, 40, 16}, C | S | DT_END_ELLIPSIS, 16, {0, 0, 40, 16}},
        {"ellipsis when all fits changes nothing", u"abcd", {0, 0, 40, 16}, C | S | DT_END_ELLIPSIS, 16,
         {0, 0, 32, 16}},
        {"path ellipsis keeps the file name", u"c:\\dir\\file.txt", {0, 0, 104, 16}, C | S | DT_PATH_ELLIPSIS,
         16, {0, 0, 104, 16}},
        {"word ellipsis", u"abcdefgh", {0, 0, 40, 16}, C | S | DT_WORD_ELLIPSIS, 16, {0, 0, 40, 16}},
        {"tabs expand to eight average widths", u"a\tb", {0, 0, 200, 16}, C | S | DT_EXPANDTABS, 16, {0, 0, 72, 16}},
        {"vertical centre gives the offset to the text's bottom", u"OK", {0, 0, 100, 40}, S | DT_VCENTER, 28,
         {0, 0, 100, 40}},
        {"bottom gives the rectangle's bottom", u"OK", {0, 0, 100, 40}, S | DT_BOTTOM, 40, {0, 0, 100, 40}},
        {"vertical centre needs a single line", u"OK", {0, 0, 100, 40}, DT_VCENTER, 16, {0, 0, 100, 40}},
        {"external leading of the test font is none", u"a\nb", {0, 0, 100, 40}, C | DT_EXTERNALLEADING, 32,
         {0, 0, 8, 32}},
        {"surrogate pair is one full-width character", u"\U00020B9F\U00020B9F", {0, 0, 16, 10}, C | W, 32,
         {0, 0, 16, 32}},
    };
    for (const Case& c : cases) {
        // DrawTextW writes to the rectangle it is given, so each row works on a copy.
        RECT r = c.rc;
        EXPECT_EQ(DrawTextW(screen_, c.text, -1, &r, c.format), c.height) << c.name;
        EXPECT_EQ(r.left, c.calc.left) << c.name;
        EXPECT_EQ(r.top, c.calc.top) << c.name;
        EXPECT_EQ(r.right, c.calc.right) << c.name;
        EXPECT_EQ(r.bottom, c.calc.bottom) << c.name;
    }
}

// The rewritten text is checked together with DT_CALCRECT, so the caller's buffer changes even
// when nothing is drawn.
TEST_F(GdiTextTest, ModifyStringWritesTheShownText) {
    // Five characters fill 40 pixels, hence "ab" and three dots. "c...\file.txt" has 13
    // characters, exactly 104 pixels. At 80 pixels the file name is still kept whole, although
    // "...\file.txt" needs 96. A prefix mark takes no width and survives in the result. Two kanji
    // and the dots take 32 + 24 = 56 of 64 pixels; a third kanji would need 72.
    struct {
        const char16_t* text;
        int width;
        UINT format;
        const char16_t* shown;
    } cases[] = {
        {u"abcdefgh", 40, DT_END_ELLIPSIS, u"ab..."},
        {u"c:\\dir\\file.txt", 104, DT_PATH_ELLIPSIS, u"c...\\file.txt"},
        {u"c:\\dir\\file.txt", 80, DT_PATH_ELLIPSIS, u"...\\file.txt"},
        {u"abcd", 40, DT_END_ELLIPSIS, u"abcd"},
        {u"a&bcdefgh", 40, DT_END_ELLIPSIS, u"a&b..."},
        {u"日本語のテキスト", 64, DT_END_ELLIPSIS, u"日本..."},
    };
    for (const auto& c : cases) {
        // The buffer must be writable because the call edits it in place, and the zero fill
        // terminates the copied text.
        WCHAR buf[64] = {};
        std::u16string in = c.text;
        std::copy(in.begin(), in.end(), buf);
        RECT r{0, 0, c.width, 16};
        EXPECT_EQ(DrawTextW(screen_, buf, -1, &r, DT_SINGLELINE | DT_MODIFYSTRING | DT_CALCRECT | c.format), 16);
        EXPECT_EQ(std::u16string(buf), c.shown) << std::string(in.begin(), in.end());
    }
    // Without DT_MODIFYSTRING the caller's text stays.
    WCHAR buf[16] = u"abcdefgh";
    RECT r{0, 0, 40, 16};
    DrawTextW(screen_, buf, -1, &r, DT_SINGLELINE | DT_END_ELLIPSIS);
    EXPECT_EQ(std::u16string(buf), u"abcdefgh");
}

TEST_F(GdiTextTest, DrawTextExMarginsTabsAndLength) {
    WCHAR text[] = u"a\tb";
    // The fields after the size are a tab length of 2, a left margin of 4, a right margin of 6 and
    // the drawn length, which the call fills in.
    DRAWTEXTPARAMS p{sizeof p, 2, 4, 6, 0};
    RECT r{0, 0, 200, 16};
    EXPECT_EQ(DrawTextExW(screen_, text, -1, &r, DT_CALCRECT | DT_SINGLELINE | DT_EXPANDTABS, &p), 16);
    EXPECT_EQ(r.right, 4 + 8 + 8 + 8 + 6);  // a tab of two average widths from the line's start
    // The length counts characters of the text, with the tab as one.
    EXPECT_EQ(p.uiLengthDrawn, 3u);
    // Word break inside the margins.
    WCHAR words[] = u"aa bb";
    // The margins leave 30 − 10 = 20 pixels. "aa" takes 16 and the whole text 40, so it breaks
    // into two lines, and the measured width counts both margins again.
    RECT w{0, 0, 30, 16};
    DRAWTEXTPARAMS m{sizeof m, 0, 5, 5, 0};
    EXPECT_EQ(DrawTextExW(screen_, words, -1, &w, DT_CALCRECT | DT_WORDBREAK, &m), 32);
    EXPECT_EQ(w.right, 5 + 16 + 5);
    // A structure size that does not match makes the call fail with 0, as do a missing rectangle
    // and an invalid DC below.
    DRAWTEXTPARAMS bad{sizeof bad + 1, 0, 0, 0, 0};
    EXPECT_EQ(DrawTextExW(screen_, words, -1, &w, 0, &bad), 0);
    EXPECT_EQ(DrawTextW(screen_, u"x", 1, nullptr, 0), 0);
    EXPECT_EQ(DrawTextW(reinterpret_cast<HDC>(0x7777), u"x", 1, &w, 0), 0);
    // The rectangle is reset inside the argument so that measuring starts from known values. The
    // four bytes are two double-byte characters of 16 pixels each.
    EXPECT_EQ(DrawTextA(screen_, "\x93\xfa\x96\x7b", -1, &(r = {0, 0, 200, 16}), DT_CALCRECT | DT_SINGLELINE), 16);
    EXPECT_EQ(r.right, 32) << "two characters of code page 932";
}

TEST_F(GdiTextTest, RecordOfDrawnTexts) {
    // The indices and counts below start from zero, so earlier drawing has to be removed first.
    PlatTestClearTexts();
    RECT r{3, 4, 103, 24};
    SetTextColor(screen_, RGB(1, 2, 3));
    DrawTextW(screen_, u"&OK", -1, &r, DT_CENTER | DT_SINGLELINE);
    // Measuring draws nothing and leaves no entry, so three calls give a count of two.
    DrawTextW(screen_, u"measured only", -1, &r, DT_CALCRECT);
    TextOutW(screen_, 5, 6, u"Out", 3);
    ASSERT_EQ(PlatTestTextCount(), 2);
    PlatDrawnText d{};
    ASSERT_TRUE(PlatTestTextAt(0, &d));
    // The record holds what the caller passed: the text with its prefix mark, and the rectangle
    // before centring.
    EXPECT_EQ(std::u16string(d.text), u"&OK");
    EXPECT_EQ(d.kind, PLAT_DRAWN_DRAWTEXT);
    EXPECT_EQ(d.format, static_cast<UINT>(DT_CENTER | DT_SINGLELINE));
    EXPECT_EQ(d.rect.left, 3);
    EXPECT_EQ(d.rect.bottom, 24);
    EXPECT_EQ(std::u16string(d.face), u"Plenaro Test Fixed");
    EXPECT_EQ(d.height, 16);
    ASSERT_TRUE(PlatTestTextAt(1, &d));
    EXPECT_EQ(std::u16string(d.text), u"Out");
    EXPECT_EQ(d.kind, PLAT_DRAWN_TEXTOUT);
    EXPECT_EQ(d.rect.left, 5);
    EXPECT_EQ(d.rect.top, 6);
    // TextOutW takes no rectangle, so the record builds one from the start point and the extent,
    // three letters of 8 pixels by one line of 16.
    EXPECT_EQ(d.rect.right, 5 + 24);
    EXPECT_EQ(d.rect.bottom, 6 + 16);
    EXPECT_FALSE(PlatTestTextAt(2, &d));
    EXPECT_FALSE(PlatTestTextAt(-1, &d));

    // Long texts are cut in the record; the record keeps the newest 4096 from many threads.
    std::u16string longText(400, u'x');
    DrawTextW(screen_, longText.c_str(), -1, &r, 0);
    ASSERT_TRUE(PlatTestTextAt(2, &d));
    // The length field keeps the full 400 although the stored text is cut to leave room for its
    // terminator.
    EXPECT_EQ(d.length, 400);
    EXPECT_EQ(std::u16string(d.text).size(), static_cast<size_t>(PLAT_DRAWN_TEXT_MAX - 1));
    std::vector<std::thread> threads;
    // Four threads with 1500 draws each make 6000 entries, more than the record holds, so the
    // oldest must give way. Each thread uses a DC of its own.
    for (int k = 0; k < 4; ++k)
        threads.emplace_back([k] {
            HDC dc = GetDC(nullptr);
            RECT rr{0, 0, 50, 16};
            std::u16string s = u"t" + std::u16string(1, static_cast<char16_t>(u'0' + k));
            for (int i = 0; i < 1500; ++i) DrawTextW(dc, s.c_str(), -1, &rr, DT_SINGLELINE);
            ReleaseDC(nullptr, dc);
        });
    // All threads must be done before the count is read, or it could still be growing.
    for (auto& t : threads) t.join();
    EXPECT_EQ(PlatTestTextCount(), 4096);
    ASSERT_TRUE(PlatTestTextAt(4095, &d));
    // The order between the threads is open, so only the letter common to all their texts is
    // checked.
    EXPECT_EQ(d.text[0], u't');
    PlatTestClearTexts();
    EXPECT_EQ(PlatTestTextCount(), 0);
}

TEST_F(GdiTextTest, RealFontMetrics) {
    // The DC was fetched while the fixed font was on; the switch has to take effect on it all the
    // same.
    PlatTestUseFixedFont(FALSE);
    // The stock system font: the Japanese gothic with a cell of 16 pixels.
    TEXTMETRICW tm{};
    ASSERT_TRUE(GetTextMetricsW(screen_, &tm));
    EXPECT_EQ(tm.tmHeight, 16);
    EXPECT_EQ(tm.tmAscent + tm.tmDescent, 16);
    EXPECT_GT(tm.tmAscent, tm.tmDescent);
    EXPECT_GE(tm.tmInternalLeading, 0);
    EXPECT_EQ(tm.tmCharSet, SHIFTJIS_CHARSET);
    // This is the face actually in use. The LOGFONT of the same stock font still says "System", as
    // the next test expects.
    EXPECT_EQ(Face(screen_), u"IPAGothic");
    SIZE a{}, b{};
    ASSERT_TRUE(GetTextExtentPoint32W(screen_, u"日本語", 3, &a));
    ASSERT_TRUE(GetTextExtentPoint32W(screen_, u"abc", 3, &b));
    EXPECT_GT(a.cx, b.cx);
    EXPECT_EQ(a.cy, 16);
}

TEST_F(GdiTextTest, StockFontsHaveTheirLogFonts) {
    // A negative height asks for the character height and a positive one for the cell height, so
    // the sign matters as much as the number.
    struct {
        int id;
        LONG height;
        BYTE charset;
        const char16_t* face;
    } stock[] = {
        {DEFAULT_GUI_FONT, -12, SHIFTJIS_CHARSET, u"MS UI Gothic"},
        {SYSTEM_FONT, 16, SHIFTJIS_CHARSET, u"System"},
        {ANSI_VAR_FONT, 12, ANSI_CHARSET, u"MS Sans Serif"},
        {ANSI_FIXED_FONT, 12, ANSI_CHARSET, u"Courier"},
        {OEM_FIXED_FONT, 12, OEM_CHARSET, u"Terminal"},
    };
    for (const auto& s : stock) {
        LOGFONTW lf{};
        // The call returns the number of bytes it wrote. Anything but the full size stops the test
        // before fields that were not filled are compared.
        ASSERT_EQ(GetObjectW(GetStockObject(s.id), sizeof lf, &lf), static_cast<int>(sizeof lf)) << s.id;
        EXPECT_EQ(lf.lfHeight, s.height) << s.id;
        EXPECT_EQ(lf.lfCharSet, s.charset) << s.id;
        EXPECT_EQ(std::u16string(lf.lfFaceName), s.face) << s.id;
    }
}

}  // namespace

namespace {

// Counts the fonts reported for a charset and face, and collects their names when a list is given.
// An empty face asks for every family.
int Enum(HDC dc, BYTE charset, const char16_t* face, std::vector<std::u16string>* names = nullptr) {
    LOGFONTW lf{};
    lf.lfCharSet = charset;
    std::u16string f = face;
    // The copy brings no terminator; the zeroed LOGFONTW supplies it, so the face must be shorter
    // than LF_FACESIZE.
    std::copy(f.begin(), f.end(), lf.lfFaceName);
    // The callback is a plain function pointer and cannot capture, so its results travel through
    // the LPARAM. The enumeration ends before the call returns, which lets this live on the stack.
    struct Ctx {
        int n = 0;
        std::vector<std::u16string>* names;
    } ctx{0, names};
    EnumFontFamiliesExW(
        dc, &lf,
        [](const LOGFONTW* l, const TEXTMETRICW* tm, DWORD type, LPARAM p) -> int {
            auto* c = reinterpret_cast<Ctx*>(p);
            EXPECT_EQ(type, static_cast<DWORD>(TRUETYPE_FONTTYPE));
            EXPECT_EQ(l->lfCharSet, tm->tmCharSet);
            EXPECT_GT(tm->tmHeight, 0);
            if (c->names) c->names->push_back(l->lfFaceName);
            ++c->n;
            // Any value but zero continues the enumeration; zero would stop after the first font.
            return 1;
        },
        reinterpret_cast<LPARAM>(&ctx), 0);
    return ctx.n;
}

TEST_F(GdiTextTest, FontsEnumeratedByCharset) {
    std::vector<std::u16string> jp;
    EXPECT_EQ(Enum(screen_, SHIFTJIS_CHARSET, u"", &jp), 4);
    EXPECT_EQ(jp[0], u"MS UI Gothic");
    // Family names match without regard to case. DEFAULT_CHARSET does not filter, so a family is
    // reported once for each charset it has.
    EXPECT_EQ(Enum(screen_, DEFAULT_CHARSET, u"ms ui gothic"), 2) << "each set of a named family";
    EXPECT_EQ(Enum(screen_, ANSI_CHARSET, u"DejaVu Sans"), 1);
    EXPECT_EQ(Enum(screen_, SHIFTJIS_CHARSET, u"DejaVu Sans"), 0);
    EXPECT_EQ(Enum(screen_, DEFAULT_CHARSET, u"Plenaro Test Fixed"), 2);
    EXPECT_EQ(Enum(screen_, HANGEUL_CHARSET, u""), 0);
    // The charset had no font just before, so the count of one comes from this addition alone.
    PlatTestAddFont(u"Hangul Face", HANGEUL_CHARSET);
    EXPECT_EQ(Enum(screen_, HANGEUL_CHARSET, u""), 1);
    // Clearing removes the built-in fonts as well as the added one, so even the widest query finds
    // nothing.
    PlatTestClearFonts();
    EXPECT_EQ(Enum(screen_, DEFAULT_CHARSET, u""), 0);
}

}  // namespace
