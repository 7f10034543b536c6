// Catalogues written by python from the format table (well formed, and each malformed form), the
// label decorations, the text lookup order, and the decimal text helpers.
#include <gtest/gtest.h>

#include <thread>

#include "plat/test_gdi.h"
#include "settings.h"
#include "settings_fixture.h"

using namespace settings_test;

namespace {

// Tests that make a catalogue current leave it to TearDown to free; tests that only open one free
// it themselves. The current catalogue and the resource module outlive a test, so both are reset
// before the machine goes.
class ModelTextTest : public SettingsMachine {
protected:
    void SetUp() override {
        SettingsMachine::SetUp();
        UseSettingsModule(&kUserInterfaceModule, GetModuleHandleW(nullptr));
    }
    void TearDown() override {
        FreeLrcCatalog(CurrentCatalog());
        SetCurrentCatalog(nullptr);
        SetResourceModule(nullptr);
        SettingsMachine::TearDown();
    }
    // Has python write the catalogue of the given form into the machine's C: drive, then opens it
    // by its Windows path. The result is null when the file is rejected; otherwise the caller owns
    // it.
    LrcCatalog* Write(const std::string& form) {
        auto path = DriveC("catalogues") / (form + ".lrc");
        std::filesystem::create_directories(path.parent_path());
        // The script expects its own command line, so sys.argv is rebuilt with a filler for the
        // program name before it runs as the main module.
        Python(Root(), "import runpy, sys\nsys.argv = ['x', sys.argv[1], sys.argv[2]]\n"
                       "runpy.run_path('" PLENARO_SOURCE_DIR "/tests/settings/lrc_write.py', run_name='__main__')\n",
               "'" + path.string() + "' " + form);
        return OpenLrcCatalog((u"C:\\catalogues\\" + Utf16(form) + u".lrc").c_str());
    }
    // Copies the text and frees it. A null becomes "(none)", so a missing string cannot be taken
    // for an empty one.
    static std::u16string Take(LPWSTR s) {
        std::u16string r = s ? std::u16string(s) : u"(none)";
        LocalFree(s);
        return r;
    }
};

TEST_F(ModelTextTest, WellFormedCatalogueAndItsLabels) {
    LrcCatalog* c = Write("good");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(Take(FindLrcString(c, 100)), u"&Print");
    EXPECT_EQ(Take(FindLrcString(c, 101)), u"Print(&P)");
    EXPECT_EQ(Take(FindLrcString(c, 102)), u"&Open");
    EXPECT_EQ(Take(FindLrcString(c, 103)), u"&Copy...\tCtrl+C");
    EXPECT_EQ(Take(FindLrcString(c, 104)), u"Name :");
    // The mark is still clear after five successful lookups; the first ID that is not there sets
    // it, and the result is null.
    EXPECT_FALSE(c->Missed);
    EXPECT_EQ(Take(FindLrcString(c, 999)), u"(none)");
    EXPECT_TRUE(c->Missed);
    EXPECT_EQ(Take(GetLrcVersionText(c)), u"1.2.3.4 !");
    EXPECT_EQ(Take(GetLrcVersionText(nullptr)), u"-");
    FreeLrcCatalog(c);
}

TEST_F(ModelTextTest, EachMalformedFormIsRejected) {
    for (const char* form : {"magic", "first", "payload", "nomask", "short", "oddtext", "zerotext", "prefix", "one",
                             "count", "fewer", "twobits", "extrabit", "smallheader"}) {
        // Clears any error left by the form before.
        SetLastError(0);
        EXPECT_EQ(Write(form), nullptr) << form;
    }
    // Written and opened once more, because the loop went on to other forms and the last error is
    // no longer that of "short".
    EXPECT_EQ(Write("short"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HANDLE_EOF));
    // A character set without an installed font rejects the file; with one installed it is taken.
    EXPECT_EQ(Write("charset"), nullptr);
    PlatTestAddFont(u"Hangul", 129);
    LrcCatalog* c = Write("charset");
    EXPECT_NE(c, nullptr);
    FreeLrcCatalog(c);
}

TEST_F(ModelTextTest, LookupOrderCatalogueThenOwnTable) {
    LrcCatalog* c = Write("good");
    ASSERT_NE(c, nullptr);
    // From here on the catalogue belongs to TearDown; freeing it in the test as well would free it
    // twice.
    SetCurrentCatalog(c);
    EXPECT_EQ(std::u16string(GetLocalizedString(2004)), u"リーガル");
    EXPECT_EQ(std::u16string(GetLocalizedString(2003)), u"Letter");  // missing there: own table
    EXPECT_EQ(std::u16string(GetLocalizedString(12300)), u"Language 1.2.3.4");
    EXPECT_FALSE(c->Missed);  // the module never marks misses
    WCHAR small[4];
    // Four units hold three characters and the terminator. The text is cut to fit, and the return
    // value counts what was stored, not the full length.
    EXPECT_EQ(LoadLocalizedString(2004, small, 4), 3);
    EXPECT_EQ(std::u16string(small), u"リーガ");
}

TEST_F(ModelTextTest, EmptyCatalogueGivesOnlyTheVersion) {
    LrcCatalog* c = Write("empty");
    ASSERT_NE(c, nullptr);
    SetCurrentCatalog(c);
    // A text the catalogue lacks comes from the module's own table, while the version in the next
    // line is still the catalogue's.
    EXPECT_EQ(std::u16string(GetLocalizedString(11002)), u"mm");
    EXPECT_EQ(std::u16string(GetLocalizedString(12300)), u"Language 1.2.3.4");
}

TEST_F(ModelTextTest, WithoutCatalogueTheOwnTable) {
    EXPECT_EQ(std::u16string(GetLocalizedString(12300)), u"Language -日本語");
    EXPECT_EQ(std::u16string(GetLocalizedString(15006)), u"A4 (210 x 297 mm)");
    // An unknown ID gives an empty text and not null.
    EXPECT_EQ(std::u16string(GetLocalizedString(4242)), u"");
    WCHAR name[80];
    EXPECT_EQ(LoadLocalizedString(2000, name, 80), 2);
    EXPECT_EQ(std::u16string(name), u"A4");
}

TEST_F(ModelTextTest, ResultBufferIsPerThread) {
    // The pointer is kept across a lookup on another thread; with one shared buffer it would read
    // "A4" afterwards. The other thread's text is copied into a string before that thread ends.
    LPCWSTR mine = GetLocalizedString(2003);
    std::u16string other;
    std::thread([&] { other = GetLocalizedString(2000); }).join();
    EXPECT_EQ(std::u16string(mine), u"Letter");
    EXPECT_EQ(other, u"A4");
}

TEST_F(ModelTextTest, DecimalTexts) {
    WCHAR buf[64];
    // Metric sizes are in tenths of a millimetre, 2100 being 210.0; with TRUE they are hundredths
    // of an inch, 850 being 8.50.
    FormatPaperSizeLabel(buf, 64, FALSE, 2100, 2970);
    EXPECT_EQ(std::u16string(buf), u"[210.0x297.0 mm]");
    FormatPaperSizeLabel(buf, 64, TRUE, 850, 1100);
    EXPECT_EQ(std::u16string(buf), u"[8.50x11.00 in]");
    // The fraction keeps its leading zero: 405 is 4.05 and not 4.5.
    FormatPaperSizeLabel(buf, 64, TRUE, 405, 1003);
    EXPECT_EQ(std::u16string(buf), u"[4.05x10.03 in]");
    // The separator takes effect at the next call. Without the key, as in the file written after
    // it, the point is back, which the parses below rely on.
    WriteFile(DriveC("Windows/win.ini"), "[intl]\r\nsDecimal=,\r\n");
    FormatPaperSizeLabel(buf, 64, FALSE, 2100, 2970);
    EXPECT_EQ(std::u16string(buf), u"[210,0x297,0 mm]");
    WriteFile(DriveC("Windows/win.ini"), "[intl]\r\n");
    // Parsing scales to the given number of decimals: "12.3" with 2 is 1230. In "1.2.3" all from
    // the second separator on is ignored. The limit applies after scaling, so 214748364.8 with 1
    // decimal would be 2147483648 and fails. An empty text is a valid 0.
    const struct {
        const char16_t* text;
        int decimals;
        BOOL ok;
        LONG value;
    } parses[] = {{u"12.3", 2, TRUE, 1230}, {u"1.2.3", 1, TRUE, 12},   {u"12", 1, TRUE, 120},
                  {u"1a", 1, FALSE, 0},     {u"-1", 0, FALSE, 0},     {u"2147483647", 0, TRUE, 2147483647},
                  {u"2147483648", 0, FALSE, 0}, {u"99999999999", 0, FALSE, 0}, {u"214748364.8", 1, FALSE, 0},
                  {u"", 0, TRUE, 0}};
    for (auto& p : parses) {
        LONG v = -7;
        EXPECT_EQ(ParseDecimalText(p.text, &v, p.decimals), p.ok) << Utf8(p.text);
        if (p.ok) EXPECT_EQ(v, p.value) << Utf8(p.text);
    }
    // FALSE reports that the text had to be changed. The letter and the first separator both stood
    // before the caret, which moves from 5 to 3.
    WCHAR t[16] = u"1a2.3.4";
    int caret = 5;
    EXPECT_FALSE(FilterDecimalText(t, &caret));
    // The separator after the caret stays the one: the earlier one goes with the letter.
    EXPECT_EQ(std::u16string(t), u"123.4");
    EXPECT_EQ(caret, 3);
    WCHAR clean[16] = u"12.5";
    caret = 4;
    EXPECT_TRUE(FilterDecimalText(clean, &caret));
    // A separator at or after the caret counts as already present.
    WCHAR later[16] = u"1.2.5";
    caret = 2;
    EXPECT_FALSE(FilterDecimalText(later, &caret));
    EXPECT_EQ(std::u16string(later), u"12.5");
    EXPECT_EQ(caret, 1);
}

TEST_F(ModelTextTest, ComboTables) {
    const BYTE* paper = GetComboValueTable(1118);
    ASSERT_NE(paper, nullptr);
    // The first byte is the number of fixed papers. Custom papers are indexed after them, so the
    // second one below gets 11 + 1 = 12.
    EXPECT_EQ(paper[0], 11);
    EXPECT_EQ(GetComboValueTable(1107), paper);
    EXPECT_EQ(GetComboValueTable(4711), nullptr);
    EXPECT_EQ(GetComboIndexForValue(1124, 1), 2);
    EXPECT_EQ(GetComboIndexForValue(1267, 3), 2);
    // A value that is not in the table falls back to index 0.
    EXPECT_EQ(GetComboIndexForValue(1267, 9), 0);
    g_customPapers[0].Id = 257;
    g_customPapers[1].Id = 260;
    EXPECT_EQ(GetComboIndexForValue(1107, 260), 12);
    // The array is global; the IDs are cleared for the tests that follow.
    g_customPapers[0].Id = g_customPapers[1].Id = 0;
}

}  // namespace
