// Dialogs from a module's compiled resources (fixtures/user_dialogs.rc): CreateDialogParamW and
// DialogBoxParamW find the template with FindResourceW, by number or "#number", and build every
// control the script names with its kind's default style.
#include <windows.h>
#include <commctrl.h>

#include <string>

#include "machine.h"
#include "plat/test_gdi.h"
#include "windows_ui.h"

namespace {

class UserResourceTest : public plenaro_test::MachineTest {};

// Returns TRUE only for WM_INITDIALOG and leaves every other message to the dialog manager. It
// doesn't call EndDialog, so use it for modeless dialogs or for calls that must fail before a
// dialog exists; a modal dialog using it would have no way to end itself.
INT_PTR CALLBACK Plain(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG; }

using plenaro_test::WindowClass;
using plenaro_test::WindowText;

TEST_F(UserResourceTest, DialogExTemplateBuildsEveryControlKind) {
    // The font must be fixed before the dialog is created, because the template's units become
    // pixels by the metrics of the dialog's font. Every pixel figure below depends on it.
    PlatTestUseFixedFont(TRUE);
    HWND dlg = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(100), nullptr, Plain, 0);
    ASSERT_NE(dlg, nullptr) << GetLastError();
    EXPECT_EQ(WindowText(dlg), u"Every kind");
    EXPECT_EQ(WindowClass(dlg), u"#32770");
    // The comparison is exact for the remaining bits, so a style bit added or lost by the template
    // loader fails here. WS_VISIBLE is masked because visibility has its own check.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(dlg, GWL_STYLE)) & ~DWORD(WS_VISIBLE),
              DWORD(DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION));
    EXPECT_FALSE(IsWindowVisible(dlg)) << "modeless without WS_VISIBLE stays hidden";
    RECT client;
    ASSERT_TRUE(GetClientRect(dlg, &client));
    // 8 points of the test font are 11 pixels with Latin letters 5 wide: 5 x 11 base units.
    EXPECT_EQ(client.right, 250) << "200 units at 5 pixels per 4 units";
    EXPECT_EQ(client.bottom, 165) << "120 units at 11 pixels per 8 units";

    // Each row gives the complete style a control must end up with, including the bits its kind
    // supplies by default. The loop compares for equality, not for a subset, so a row has to list
    // every bit.
    struct Item {
        int id;
        const char16_t* cls;
        const char16_t* text;
        DWORD style, exStyle;
        RECT units;  // x, y, cx, cy
    } const items[] = {
        {1000, u"Static", u"Left text", WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT, 0, {7, 7, 100, 8}},
        {1001, u"Static", u"Centred", WS_CHILD | WS_VISIBLE | SS_CENTER, 0, {7, 17, 100, 8}},
        {1002, u"Static", u"Right", WS_CHILD | WS_VISIBLE | WS_GROUP | SS_RIGHT | SS_NOPREFIX, 0, {7, 27, 100, 8}},
        {IDOK, u"Button", u"OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, {90, 100, 50, 14}},
        {IDCANCEL, u"Button", u"Cancel", WS_CHILD | WS_TABSTOP | BS_PUSHBUTTON, 0, {143, 100, 50, 14}},
        {1003, u"Button", u"Check", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 0, {7, 40, 80, 10}},
        {1004, u"Button", u"Group", WS_CHILD | WS_VISIBLE | BS_GROUPBOX, 0, {100, 40, 93, 50}},
        {1005, PROGRESS_CLASSW, u"", WS_CHILD | WS_VISIBLE | WS_BORDER, 0, {7, 60, 80, 8}},
        {1006, u"Button", u"Named button", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, WS_EX_CLIENTEDGE,
         {7, 75, 80, 14}},
    };
    RECT frame;
    // Control rectangles come back in screen coordinates, so the dialog's corner is subtracted
    // below. This matches the mapped units only while the client area begins at the window's
    // top-left corner.
    ASSERT_TRUE(GetWindowRect(dlg, &frame));
    for (const auto& it : items) {
        SCOPED_TRACE(it.id);
        HWND c = GetDlgItem(dlg, it.id);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(WindowClass(c), it.cls);
        EXPECT_EQ(WindowText(c), it.text);
        EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(c, GWL_STYLE)), it.style);
        EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(c, GWL_EXSTYLE)), it.exStyle);
        EXPECT_EQ(GetParent(c), dlg);
        // Position and size each in pixels, as MapDialogRect converts units.
        RECT want = it.units, got;
        // MapDialogRect scales left and right by the horizontal base unit and top and bottom by
        // the vertical one, so it converts a width or height held in right and bottom just as
        // well. For control 1004, x 100 becomes 100 * 5 / 4 = 125 and y 40 becomes 40 * 11 / 8 =
        // 55.
        ASSERT_TRUE(MapDialogRect(dlg, &want));
        ASSERT_TRUE(GetWindowRect(c, &got));
        EXPECT_EQ(got.left - frame.left, want.left);
        EXPECT_EQ(got.top - frame.top, want.top);
        // The two rectangles differ in meaning: got.right is an edge, while want.right is already
        // a width.
        EXPECT_EQ(got.right - got.left, want.right);
        EXPECT_EQ(got.bottom - got.top, want.bottom);
    }
    // IsWindowVisible also requires every ancestor to be visible. Until the dialog is shown, both
    // buttons would report FALSE and the missing style on Cancel could not be told apart.
    ShowWindow(dlg, SW_SHOW);
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(dlg, IDOK)));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(dlg, IDCANCEL))) << "NOT WS_VISIBLE";
    EXPECT_TRUE(DestroyWindow(dlg));
}

// Filled in by EndAtOnce through the dialog's init parameter and read by the test after the modal
// call has returned, so it can live on the caller's stack.
struct Seen {
    LPARAM param = 0;
    std::u16string caption, item;
    // Starts as true so that the test's EXPECT_FALSE fails if the handler did not run.
    bool visibleAtInit = true;
};

// Ends the dialog from within WM_INITDIALOG, so the modal call returns without needing any input.
// Everything the test wants to know is copied out first.
INT_PTR CALLBACK EndAtOnce(HWND dlg, UINT msg, WPARAM, LPARAM lParam) {
    if (msg != WM_INITDIALOG) return FALSE;
    auto* seen = reinterpret_cast<Seen*>(lParam);
    seen->param = lParam;
    seen->caption = WindowText(dlg);
    WCHAR buf[32] = {};
    GetDlgItemTextW(dlg, 2000, buf, 32);
    seen->item = buf;
    seen->visibleAtInit = IsWindowVisible(dlg);
    // 42 becomes the result of DialogBoxParamW. It differs from 0 and -1, which that function uses
    // for failure.
    EndDialog(dlg, 42);
    return TRUE;
}

TEST_F(UserResourceTest, ModalDialogByNumberAndByNumberText) {
    for (LPCWSTR name : {static_cast<LPCWSTR>(MAKEINTRESOURCEW(200)), static_cast<LPCWSTR>(u"#200")}) {
        // A new record for each spelling keeps values from the first pass from satisfying the
        // second.
        Seen seen;
        EXPECT_EQ(DialogBoxParamW(nullptr, name, nullptr, EndAtOnce, reinterpret_cast<LPARAM>(&seen)), 42);
        EXPECT_EQ(seen.param, reinterpret_cast<LPARAM>(&seen));
        EXPECT_EQ(seen.caption, u"\u8a2d\u5b9a (\u756a\u53f7\u3067)");  // 設定 (番号で)
        EXPECT_EQ(seen.item, u"\u540d\u524d");
        EXPECT_FALSE(seen.visibleAtInit) << "shown only after WM_INITDIALOG";
    }
    // The modeless 200 (WS_VISIBLE) is shown at once; 100 (without it) is not.
    HWND all = CreateDialogParamW(nullptr, u"#100", nullptr, Plain, 0);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(WindowText(all), u"Every kind");
    EXPECT_FALSE(IsWindowVisible(all));
    DestroyWindow(all);
    HWND settings = CreateDialogW(nullptr, MAKEINTRESOURCEW(200), nullptr, Plain);
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(IsWindowVisible(settings));
    DestroyWindow(settings);
}

TEST_F(UserResourceTest, MissingTemplatesFailWithTheResourceError) {
    // The error code is cleared before each call, so a code left by an earlier failure can't pass
    // the next check.
    SetLastError(0);
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(999), nullptr, Plain, 0), -1);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_NAME_NOT_FOUND));
    SetLastError(0);
    EXPECT_EQ(CreateDialogParamW(nullptr, u"NOSUCH", nullptr, Plain, 0), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_NAME_NOT_FOUND));
    SetLastError(0);
    // Number 100 exists in the program's own module, so this failure shows that the search is
    // confined to the module passed in. The error also differs from that of a module which has
    // resources but not the requested name.
    EXPECT_EQ(CreateDialogParamW(GetModuleHandleW(u"kernel32.dll"), MAKEINTRESOURCEW(100), nullptr, Plain, 0), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_DATA_NOT_FOUND)) << "a module without resources";
}

}  // namespace
