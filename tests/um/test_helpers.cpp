// The control helpers the pages and dialogs share, on the module's own templates: edit limits and
// spin ranges, decimal edits with the user's separator, combo selection by value, clamping and
// the ControlRect texts of the driver ini.
#include <gtest/gtest.h>

#include <commctrl.h>

#include <fstream>

#include "machine.h"
#include "sheets.h"

namespace {

// Builds dialogs from the templates in the test executable itself and calls the helpers on their
// controls directly. The dialogs get a procedure with no page logic, so what a test reads back
// from a control comes from the helper or the control alone.
class HelperTest : public plenaro_test::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        // Must come before a test calls the helpers, and is paired with ReleaseSettingsModule in
        // TearDown.
        UseSettingsModule(&kUserInterfaceModule, GetModuleHandleW(nullptr));
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"HelperParent";
        RegisterClassW(&wc);
        parent_ = CreateWindowExW(0, u"HelperParent", u"", WS_POPUP, 0, 0, 800, 800, nullptr, nullptr, nullptr, nullptr);
    }
    void TearDown() override {
        // Dialogs go before their parent: destroying the parent first would take them with it and
        // leave stale handles in dialogs_.
        for (HWND d : dialogs_) DestroyWindow(d);
        DestroyWindow(parent_);
        ReleaseSettingsModule();
        MachineTest::TearDown();
    }
    // TRUE for WM_INITDIALOG lets the dialog manager set the initial focus; FALSE for the rest
    // leaves them to default handling.
    static INT_PTR CALLBACK Proc(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG; }
    // The dialog is recorded in dialogs_, so TearDown destroys it and tests must not.
    HWND Dialog(int id) {
        HMODULE self = GetModuleHandleW(nullptr);
        HRSRC r = FindResourceW(self, MAKEINTRESOURCEW(id), RT_DIALOG);
        EXPECT_NE(r, nullptr) << id;
        auto* t = static_cast<LPCDLGTEMPLATEW>(LockResource(LoadResource(self, r)));
        HWND d = CreateDialogIndirectParamW(self, t, parent_, Proc, 0);
        EXPECT_NE(d, nullptr) << id;
        dialogs_.push_back(d);
        return d;
    }
    // Replaces the whole win.ini. A test may call it again halfway, which works only as long as
    // the helpers read the separator afresh.
    void Separator(const char* sep) {
        std::ofstream(DriveC("Windows/win.ini"), std::ios::binary) << "[intl]\r\nsDecimal=" << sep << "\r\n";
    }
    static std::u16string Text(HWND w) {
        WCHAR buf[64];
        GetWindowTextW(w, buf, 64);
        return buf;
    }
    HWND parent_ = nullptr;
    std::vector<HWND> dialogs_;
};

TEST_F(HelperTest, EditLimitsAndSpinRanges) {
    struct Case {
        int dialog, edit, spin;
        // value goes in and shown is what must come back. Out of range on either side gives min,
        // not the nearer bound: 500 in 25..400 becomes 25, and 119 in 0..118 becomes 0. This
        // differs from ClampValue, which would give 400 and 118.
        LONG min, max, value, shown;
        LRESULT limit;
    } cases[] = {
        {101, 1102, 1103, 1, 999, 5, 5, 3},       // copies: the digits of 999
        {101, 1114, 1115, 25, 400, 20, 25, 3},    // zoom: 20 % below the range shows its minimum
        {101, 1114, 1115, 25, 400, 500, 25, 3},   // and so does one above it
        {107, 1409, 1410, 900, 4200, 2100, 2100, 5},  // custom size: four digits and the separator
        {107, 1413, 1414, 354, 1653, 1100, 1100, 5},
        {110, 1557, 1558, 0, 300, 25, 25, 4},     // binding margin: three digits and the separator
        {111, 1562, 1563, 0, 118, 119, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dialog << " " << c.edit << " " << c.value);
        HWND d = Dialog(c.dialog);
        // A copy, because SetEditSpinRange writes the corrected value back through the pointer.
        LONG v = c.value;
        SetEditSpinRange(d, c.edit, c.spin, c.min, c.max, &v);
        EXPECT_EQ(v, c.shown);
        EXPECT_EQ(SendDlgItemMessageW(d, c.edit, EM_GETLIMITTEXT, 0, 0), c.limit);
        int lo = 0, hi = 0;
        SendDlgItemMessageW(d, c.spin, UDM_GETRANGE32, reinterpret_cast<WPARAM>(&lo), reinterpret_cast<LPARAM>(&hi));
        EXPECT_EQ(lo, c.min);
        EXPECT_EQ(hi, c.max);
        // The spin control must hold the corrected value too, not the one passed in.
        EXPECT_EQ(static_cast<LONG>(SendDlgItemMessageW(d, c.spin, UDM_GETPOS32, 0, 0)), c.shown);
    }
}

TEST_F(HelperTest, DecimalEditsWithTheUsersSeparator) {
    Separator(",");
    HWND d = Dialog(110);
    HWND edit = GetDlgItem(d, 1557);
    // Values are whole numbers scaled by the decimals: 105 with two decimals reads 1,05 and 25
    // with one reads 2,5. Zero is still padded to 0,00.
    const struct {
        LONG value;
        int decimals;
        const char16_t* text;
    } shown[] = {{25, 1, u"2,5"}, {300, 1, u"30,0"}, {105, 2, u"1,05"}, {118, 2, u"1,18"}, {0, 2, u"0,00"}};
    for (auto& s : shown) {
        SetDecimalEditValue(edit, s.value, s.decimals);
        EXPECT_EQ(Text(edit), s.text);
        // Starts at -1, which is none of the values in the table, so a read that stores nothing is
        // noticed.
        LONG back = -1;
        EXPECT_TRUE(GetDecimalEditValue(edit, &back, s.decimals));
        EXPECT_EQ(back, s.value);
    }
    Separator(".");
    SetDecimalEditValue(edit, 25, 1);
    EXPECT_EQ(Text(edit), u"2.5");
}

TEST_F(HelperTest, DecimalEditsCleanTheirTextAndHoldNineDigits) {
    HWND d = Dialog(107);
    HWND edit = GetDlgItem(d, 1409);
    SendMessageW(edit, EM_SETLIMITTEXT, 20, 0);
    SetWindowTextW(edit, u"12a3");
    // The caret goes behind the last character, because filtering is skipped when it stands at the
    // start.
    SendMessageW(edit, EM_SETSEL, 4, 4);
    LONG v = -1;
    // FALSE reports that the text had to be cleaned: the letter is removed and "12a3" becomes
    // "123". The caller has to read again to get a value.
    EXPECT_FALSE(GetDecimalEditValue(edit, &v, 1));
    EXPECT_EQ(Text(edit), u"123");
    DWORD start = 0, end = 0;
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    // The caret follows the removed letter, from 4 to 3, so typing goes on at the same place.
    EXPECT_EQ(end, 3u);
    // The text is clean now, so the read succeeds: 123 without a separator counts as 123,0, which
    // is 1230 in tenths.
    EXPECT_TRUE(GetDecimalEditValue(edit, &v, 1));
    EXPECT_EQ(v, 1230);
    // Nine digits scaled by a hundred pass 32 bits: the value is held at the largest.
    SetWindowTextW(edit, u"999999999");
    SendMessageW(edit, EM_SETSEL, 9, 9);
    EXPECT_TRUE(GetDecimalEditValue(edit, &v, 2));
    EXPECT_EQ(v, 0x7fffffff);
    // The caret at the start: nothing is filtered.
    SetWindowTextW(edit, u"x1");
    SendMessageW(edit, EM_SETSEL, 0, 0);
    EXPECT_FALSE(FilterDecimalEdit(edit));
    EXPECT_EQ(Text(edit), u"x1");
}

TEST_F(HelperTest, ComboSelectionByValue) {
    HWND d = Dialog(101);
    HWND combo = GetDlgItem(d, 1124);
    // The last argument is the value to select, here 2, as the next checks confirm.
    FillComboFromTable(d, 1124, 2);
    EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 4);
    EXPECT_EQ(GetComboSelectedValue(d, 1124), 2);
    WCHAR text[40];
    SendMessageW(combo, CB_GETLBTEXT, SendMessageW(combo, CB_GETCURSEL, 0, 0), reinterpret_cast<LPARAM>(text));
    EXPECT_EQ(std::u16string(text), u"厚紙");
    EXPECT_EQ(SelectComboValue(combo, 3, 0), 3);
    EXPECT_EQ(SelectComboValue(combo, 99, 1), 1);  // falls back
    EXPECT_EQ(GetComboSelectedValue(d, 1124), 1);
    EXPECT_EQ(SelectComboValue(combo, 99, 98), 0);  // neither: the first item
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(FindComboItemByValue(combo, 3), 3);
    // An unknown value also gives 0, the same as a match on the first item, so the result alone
    // cannot tell a caller that the value is missing.
    EXPECT_EQ(FindComboItemByValue(combo, 77), 0);
    SelectComboValue(combo, 0, 0);
    // TRUE needs both a CBN_SELCHANGE notification and a selected value other than the one passed.
    // With 0 selected, 2 counts as changed and 0 does not, and CBN_DROPDOWN is ignored even
    // against 2.
    EXPECT_TRUE(IsComboSelectionChanged(d, MAKEWPARAM(1124, CBN_SELCHANGE), 2));
    EXPECT_FALSE(IsComboSelectionChanged(d, MAKEWPARAM(1124, CBN_SELCHANGE), 0));
    EXPECT_FALSE(IsComboSelectionChanged(d, MAKEWPARAM(1124, CBN_DROPDOWN), 2));
    // A control without a value table stays empty.
    FillComboFromTable(d, 1122 + 1000, 0);
}

TEST_F(HelperTest, ClampValue) {
    // Bounds are inclusive and may come in either order: 10 against 9 and 1 becomes 9, and -3 lies
    // inside 0 and -5. The result tells whether the value was already inside, so FALSE means it
    // was changed.
    const struct {
        LONG in, a, b, out;
        BOOL inside;
    } cases[] = {{5, 1, 9, 5, TRUE}, {0, 1, 9, 1, FALSE}, {10, 1, 9, 9, FALSE}, {10, 9, 1, 9, FALSE},
                 {-3, 0, -5, -3, TRUE}, {1, 1, 1, 1, TRUE}};
    for (auto& c : cases) {
        LONG v = c.in;
        EXPECT_EQ(ClampValue(&v, c.a, c.b), c.inside) << c.in;
        EXPECT_EQ(v, c.out) << c.in;
    }
}

TEST_F(HelperTest, ControlRectTexts) {
    const struct {
        const char16_t* text;
        // Each field gives its leading number and ignores what follows, so "8 9" is 8 and "7px" is
        // 7. Fields that are missing, empty or not numeric are 0, a fifth is ignored, and numbers
        // too large are held at the limits of LONG. The smallest LONG is written as -0x7fffffff -
        // 1 because its magnitude does not fit in an int.
        ControlRect want;
    } cases[] = {
        {u"0,10,0,0", {0, 10, 0, 0}},
        {u"-5, +3 ,x,7", {-5, 3, 0, 7}},
        {u"12", {12, 0, 0, 0}},
        {u"", {0, 0, 0, 0}},
        {u"1,2,3,4,5", {1, 2, 3, 4}},
        {u"99999999999,-99999999999,2147483647,-2147483648", {0x7fffffff, -0x7fffffff - 1, 0x7fffffff, -0x7fffffff - 1}},
        {u"7px,8 9,,4", {7, 8, 0, 4}},
    };
    for (auto& c : cases) {
        // Preset to -1 so that a field the parser leaves unwritten shows up, above all with the
        // empty text, which must still set all four to 0.
        ControlRect r{-1, -1, -1, -1};
        ParseControlRect(c.text, &r);
        EXPECT_EQ(r.Left, c.want.Left);
        EXPECT_EQ(r.Top, c.want.Top);
        EXPECT_EQ(r.Width, c.want.Width);
        EXPECT_EQ(r.Height, c.want.Height);
    }
}

TEST_F(HelperTest, ContextHelpStylesRemoved) {
    HWND d = Dialog(102);
    // The template has to carry the style to begin with, or the checks after the removal would
    // prove nothing.
    ASSERT_TRUE(GetWindowLongPtrW(d, GWL_STYLE) & DS_CONTEXTHELP);
    RemoveContextHelpStyle(d);
    EXPECT_FALSE(GetWindowLongPtrW(d, GWL_STYLE) & DS_CONTEXTHELP);
    EXPECT_FALSE(GetWindowLongPtrW(d, GWL_EXSTYLE) & WS_EX_CONTEXTHELP);
    // The other style bits must survive; WS_CHILD stands for them here.
    EXPECT_TRUE(GetWindowLongPtrW(d, GWL_STYLE) & WS_CHILD);
}

}  // namespace
