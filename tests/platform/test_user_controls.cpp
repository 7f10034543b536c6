// Windows, messages and the controls as Windows documents them: creation and destruction order,
// subclassing, painting, focus, mouse tracking, context help, and Edit, ComboBox, up-down,
// trackbar, list view and tool tips driven by test input on the test clock.
#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "dialog_template.h"
#include "machine.h"
#include "plat/test_kernel.h"
#include "plat/test_user.h"

namespace {

using plenaro_test::Template;

class ControlsTest : public plenaro_test::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        // In SYSTEMTIME the third member is the day of the week; the day of the month comes after
        // it, then the hour.
        SYSTEMTIME t{2026, 12, 6, 19, 9, 0, 0, 0};
        PlatTestSetLocalTime(&t);  // the clock moves only when a test moves it
    }
};

// Filled by Logging, also on behalf of Tracker. Nothing empties it between tests, so a test clears
// it just before the part it compares.
std::vector<std::string> g_log;

// An empty result means the message is not logged. The tests compare the log as a whole, so a new
// case here adds entries to their expected lists.
std::string Name(UINT msg) {
    switch (msg) {
        case WM_NCCREATE: return "NCCREATE";
        case WM_CREATE: return "CREATE";
        case WM_SHOWWINDOW: return "SHOWWINDOW";
        case WM_DESTROY: return "DESTROY";
        case WM_NCDESTROY: return "NCDESTROY";
        case WM_PAINT: return "PAINT";
        case WM_MOUSEHOVER: return "MOUSEHOVER";
        case WM_MOUSELEAVE: return "MOUSELEAVE";
    }
    return "";
}

// An entry is the first character of the window's title, a space and the message name, as in "P
// CREATE". Windows of a class using this procedure therefore need a distinct first letter and a
// title that is not null.
LRESULT CALLBACK Logging(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    std::string n = Name(msg);
    if (!n.empty()) {
        WCHAR t[32] = {};
        // The title is stored by the default handling of WM_NCCREATE, which runs after the logging
        // here, so at creation the letter is read from the CREATESTRUCTW instead.
        if (msg != WM_NCCREATE && msg != WM_CREATE) GetWindowTextW(h, t, 32);
        else t[0] = reinterpret_cast<CREATESTRUCTW*>(lParam)->lpszName[0];
        g_log.push_back(std::string(1, static_cast<char>(t[0])) + " " + n);
    }
    if (msg == WM_PAINT) {
        // The BeginPaint and EndPaint pair validates the window. Without it the update region
        // would stay and WM_PAINT would keep coming.
        PAINTSTRUCT ps;
        BeginPaint(h, &ps);
        EndPaint(h, &ps);
        return 0;
    }
    return DefWindowProcW(h, msg, wParam, lParam);
}

void RegisterLogging() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = Logging;
    wc.lpszClassName = u"Logging";
    RegisterClassW(&wc);
}

TEST_F(ControlsTest, CreationAndDestructionComeInWindowsOrder) {
    RegisterLogging();
    g_log.clear();
    HWND p = CreateWindowExW(0, u"Logging", u"P", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    // A and B are made without WS_VISIBLE, so they add no SHOWWINDOW entries. B is a child of A,
    // which gives the destruction three levels to walk.
    HWND a = CreateWindowExW(0, u"Logging", u"A", WS_CHILD, 0, 0, 10, 10, p, nullptr, nullptr, nullptr);
    CreateWindowExW(0, u"Logging", u"B", WS_CHILD, 0, 0, 10, 10, a, nullptr, nullptr, nullptr);
    ASSERT_TRUE(p && a);
    DestroyWindow(p);
    // The second "P SHOWWINDOW" is the hiding that DestroyWindow does first. WM_DESTROY then goes
    // from the parent down, P, A, B, and WM_NCDESTROY from the innermost child back up, B, A, P.
    std::vector<std::string> want = {"P NCCREATE", "P CREATE",    "P SHOWWINDOW", "A NCCREATE", "A CREATE",
                                     "B NCCREATE", "B CREATE",    "P SHOWWINDOW", "P DESTROY",  "A DESTROY",
                                     "B DESTROY",  "B NCDESTROY", "A NCDESTROY",  "P NCDESTROY"};
    EXPECT_EQ(g_log, want);
    EXPECT_FALSE(IsWindow(a));
}

TEST_F(ControlsTest, PaintsComeWhenNothingElseWaitsAndWaitForRedraw) {
    RegisterLogging();
    HWND p = CreateWindowExW(0, u"Logging", u"P", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    // Uses up the paint that comes from creating the window visible, so that the log cleared next
    // holds paints from the invalidation below alone.
    PlatTestPump();
    g_log.clear();
    SendMessageW(p, WM_SETREDRAW, FALSE, 0);
    InvalidateRect(p, nullptr, TRUE);
    PlatTestPump();
    EXPECT_TRUE(g_log.empty()) << "no paint while redraw is off";
    RECT r;
    // The invalid area is remembered although no paint was delivered, which is why turning redraw
    // on is enough below, with no second InvalidateRect.
    EXPECT_TRUE(GetUpdateRect(p, &r, FALSE));
    SendMessageW(p, WM_SETREDRAW, TRUE, 0);
    PlatTestPump();
    EXPECT_EQ(g_log, std::vector<std::string>{"P PAINT"});
    EXPECT_FALSE(GetUpdateRect(p, &r, FALSE)) << "BeginPaint validated the window";
    DestroyWindow(p);
}

// The 1 is the first digit of the number that the subclasses build on top of it.
LRESULT CALLBACK Base(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    return msg == WM_USER ? 1 : DefWindowProcW(h, msg, wParam, lParam);
}

// Calls down the chain first and then appends its own reference value as a decimal digit, so the
// result spells the chain from the class outwards. Reference values have to stay below 10 for the
// digits to remain readable.
LRESULT CALLBACK Sub(HWND h, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR ref) {
    if (msg == WM_USER) return DefSubclassProc(h, msg, wParam, lParam) * 10 + static_cast<LRESULT>(ref);
    return DefSubclassProc(h, msg, wParam, lParam);
    (void)id;
}

TEST_F(ControlsTest, SubclassesRunLastAddedFirstAndComeOffInAnyOrder) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = Base;
    wc.lpszClassName = u"Base";
    RegisterClassW(&wc);
    HWND h = CreateWindowExW(0, u"Base", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(SendMessageW(h, WM_USER, 0, 0), 1);
    // A subclass is identified by its procedure together with its id, so the same procedure can be
    // installed twice. With references 2 and 3 the message gives 1, then 1 * 10 + 2 = 12, then 12
    // * 10 + 3 = 123.
    ASSERT_TRUE(SetWindowSubclass(h, Sub, 1, 2));
    ASSERT_TRUE(SetWindowSubclass(h, Sub, 2, 3));
    EXPECT_EQ(SendMessageW(h, WM_USER, 0, 0), 123) << "id 2 runs first, then id 1, then the class";
    DWORD_PTR ref = 0;
    EXPECT_TRUE(GetWindowSubclass(h, Sub, 1, &ref));
    EXPECT_EQ(ref, 2u);
    // Takes out the inner subclass while the outer one stays. The outer then calls the class
    // directly: 1 * 10 + 3 = 13.
    EXPECT_TRUE(RemoveWindowSubclass(h, Sub, 1));
    EXPECT_EQ(SendMessageW(h, WM_USER, 0, 0), 13);
    EXPECT_TRUE(RemoveWindowSubclass(h, Sub, 2));
    EXPECT_FALSE(RemoveWindowSubclass(h, Sub, 2));
    // With the last subclass gone the window has its own procedure back, not a leftover
    // dispatcher.
    EXPECT_EQ(GetWindowLongPtrW(h, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(Base));
    DestroyWindow(h);
}

// What NotesProc has seen: the notifications as text in order of arrival, the window named by the
// last WM_CONTEXTMENU, and a copy of the last HELPINFO.
struct Notes {
    std::vector<std::string> log;
    HWND contextWindow = nullptr;
    HELPINFO help{};
};
// Shared by NotesProc, which writes it, and the tests, which read it. NotesDialog resets it, so
// one such dialog is meant to be open at a time.
Notes g_notes;

INT_PTR CALLBACK NotesProc(HWND, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        // TRUE lets the dialog manager put the focus on the first tab stop, which is where the
        // first EN_SETFOCUS or a focused first paint comes from.
        case WM_INITDIALOG: return TRUE;
        case WM_COMMAND: {
            // WM_COMMAND carries the control's id in the low word and the notification code in the
            // high word. Codes not named here give an empty string and are left out of the log.
            WORD code = HIWORD(wParam);
            std::string what = code == EN_CHANGE       ? "EN_CHANGE"
                               : code == EN_MAXTEXT    ? "EN_MAXTEXT"
                               : code == EN_SETFOCUS   ? "EN_SETFOCUS"
                               : code == EN_KILLFOCUS  ? "EN_KILLFOCUS"
                               : code == EN_UPDATE     ? ""
                                                       : "";
            // The code alone does not say which kind of control sent it, so the id decides: 300 to
            // 399 are read as combo boxes. A combo box with an id outside that range would leave
            // no CBN entries.
            if (LOWORD(wParam) >= 300 && LOWORD(wParam) < 400) {
                what = code == CBN_SELCHANGE  ? "CBN_SELCHANGE"
                       : code == CBN_DROPDOWN ? "CBN_DROPDOWN"
                       : code == CBN_CLOSEUP  ? "CBN_CLOSEUP"
                       : code == CBN_SELENDOK ? "CBN_SELENDOK"
                                              : "";
            }
            if (!what.empty()) g_notes.log.push_back(std::to_string(LOWORD(wParam)) + " " + what);
            return TRUE;
        }
        case WM_NOTIFY: {
            auto* n = reinterpret_cast<NMHDR*>(lParam);
            // Sent before the position changes: iPos is still the old value and iDelta the step
            // asked for. The TRUE returned below only says the message was handled; the answer to
            // the control is DWLP_MSGRESULT, left untouched here, so the step is not refused.
            if (n->code == UDN_DELTAPOS) {
                auto* ud = reinterpret_cast<NMUPDOWN*>(lParam);
                g_notes.log.push_back("UDN_DELTAPOS " + std::to_string(ud->iPos) + " " + std::to_string(ud->iDelta));
            }
            if (n->code == LVN_ITEMCHANGED) {
                auto* lv = reinterpret_cast<NMLISTVIEW*>(lParam);
                g_notes.log.push_back("LVN_ITEMCHANGED " + std::to_string(lv->iItem) + " " + std::to_string(lv->uNewState));
            }
            // Asked for by a tool added with LPSTR_TEXTCALLBACKW. The literal outlives the
            // message, so handing out a pointer to it is enough.
            if (n->code == TTN_GETDISPINFOW) {
                auto* d = reinterpret_cast<NMTTDISPINFOW*>(lParam);
                d->lpszText = const_cast<LPWSTR>(u"callback text");
            }
            return TRUE;
        }
        case WM_HSCROLL:
        case WM_VSCROLL:
            // The low word is the scroll code and the high word the position, which means
            // something only for the thumb codes. "VSCROLL 4 1000" is a thumb position message at
            // 1000.
            g_notes.log.push_back(std::string(msg == WM_HSCROLL ? "HSCROLL " : "VSCROLL ") +
                                  std::to_string(LOWORD(wParam)) + " " + std::to_string(HIWORD(wParam)));
            return TRUE;
        case WM_CONTEXTMENU: g_notes.contextWindow = reinterpret_cast<HWND>(wParam); return TRUE;
        case WM_DRAWITEM: {
            auto* d = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
            // The order is control id, control type, item state. 0x1234 is the made-up device
            // context that the owner-draw test passes with WM_PRINTCLIENT; the two values must
            // match for " given" to appear.
            g_notes.log.push_back("DRAWITEM " + std::to_string(d->CtlID) + " " + std::to_string(d->CtlType) + " " +
                                  std::to_string(d->itemState) + (d->hDC == reinterpret_cast<HDC>(0x1234) ? " given" : ""));
            return TRUE;
        }
        // The structure is copied because the pointer is good only while the message is being
        // handled.
        case WM_HELP: g_notes.help = *reinterpret_cast<HELPINFO*>(lParam); return TRUE;
    }
    return FALSE;
}

// Creates, shows and pumps a modeless dialog whose messages go to g_notes. The reset comes before
// the creation, so whatever the controls report while starting up is already in the log when this
// returns. The caller destroys the dialog.
HWND NotesDialog(Template& t) {
    g_notes = Notes{};
    HWND dlg = CreateDialogIndirectParamW(nullptr, t.Get(), nullptr, NotesProc, 0);
    ShowWindow(dlg, SW_SHOW);
    PlatTestPump();
    return dlg;
}

TEST_F(ControlsTest, EditLimitsCutTypingButNotReplacementsAndNumbersTakeDigitsOnly) {
    // A limit of 0 means that no limit is set, and the control then has to report its default. In
    // the second case the x is refused by ES_NUMBER and does not use up the limit, so 4, 0, 0
    // still fit into three places.
    struct Case {
        UINT limit;
        DWORD style;
        const char16_t* typed;
        const char16_t* kept;
    } cases[] = {
        {3, ES_NUMBER, u"1234", u"123"},   // copies up to 999
        {3, ES_NUMBER, u"4x00", u"400"},   // zoom up to 400
        {5, 0, u"297.00", u"297.0"},       // a custom size with its separator
        {4, 0, u"25,5mm", u"25,5"},        // a binding margin with a comma
        {0, ES_UPPERCASE, u"abc", u"ABC"},
    };
    for (const auto& c : cases) {
        Template t(false, WS_POPUP | DS_SETFONT, u"Edit", 100, 40);
        t.Item(c.style | WS_TABSTOP | WS_VISIBLE, 5, 5, 60, 12, 100, 0x81, nullptr, u"");
        HWND dlg = NotesDialog(t);
        HWND edit = GetDlgItem(dlg, 100);
        if (c.limit) SendMessageW(edit, EM_LIMITTEXT, c.limit, 0);
        EXPECT_EQ(static_cast<UINT>(SendMessageW(edit, EM_GETLIMITTEXT, 0, 0)), c.limit ? c.limit : 0x7FFFFFFEu);
        SetFocus(edit);
        PlatTestType(c.typed);
        WCHAR text[32] = {};
        GetWindowTextW(edit, text, 32);
        EXPECT_EQ(std::u16string(text), c.kept);
        // EM_GETSEL writes the start and end of the selection through its two pointers; the end is
        // compared with the length of the text kept.
        DWORD a = 0, b = 0;
        SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
        EXPECT_EQ(b, std::u16string(c.kept).size()) << "the caret follows the typing";
        DestroyWindow(dlg);
    }
    // A replacement is not held to the limit; setting the text tells the parent it changed.
    Template t(false, WS_POPUP | DS_SETFONT, u"Edit", 100, 40);
    t.Item(WS_TABSTOP | WS_VISIBLE, 5, 5, 60, 12, 100, 0x81, nullptr, u"");
    HWND dlg = NotesDialog(t);
    HWND edit = GetDlgItem(dlg, 100);
    // The limit of 2 binds typing alone. Setting the text gives 12345, the replacement at the end
    // gives 123456, the typed 7 is refused with EN_MAXTEXT, and the backspace removes the 6.
    SendMessageW(edit, EM_LIMITTEXT, 2, 0);
    SetWindowTextW(edit, u"12345");
    // Puts the caret behind the last character, so that the 6 is appended and the backspace later
    // takes it away again.
    SendMessageW(edit, EM_SETSEL, 5, 5);
    SendMessageW(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(u"6"));
    SetFocus(edit);
    PlatTestType(u"7");
    PlatTestKey(VK_BACK, 0);
    WCHAR text[32] = {};
    GetWindowTextW(edit, text, 32);
    EXPECT_EQ(std::u16string(text), u"12345");
    // the edit took the focus as the dialog's first tab stop
    std::vector<std::string> want = {"100 EN_SETFOCUS", "100 EN_CHANGE", "100 EN_CHANGE", "100 EN_MAXTEXT",
                                     "100 EN_CHANGE"};
    EXPECT_EQ(g_notes.log, want);
    DestroyWindow(dlg);
}

TEST_F(ControlsTest, DropDownListSelectsByKeysAndFromItsOpenList) {
    Template t(false, WS_POPUP | DS_SETFONT, u"Combo", 150, 80);
    t.Item(CBS_DROPDOWNLIST | WS_TABSTOP | WS_VISIBLE, 5, 5, 100, 60, 300, 0x85, nullptr, u"");
    HWND dlg = NotesDialog(t);
    HWND combo = GetDlgItem(dlg, 300);
    for (const char16_t* s : {u"A4", u"A3", u"B5", u"Letter"}) SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    // Marks the fourth entry, so that the choice made by mouse can be recognised by its data as
    // well as by its text.
    SendMessageW(combo, CB_SETITEMDATA, 3, 0x101);
    // The search ignores case, and -1 starts it at the first entry, so "b5" finds "B5" at index 2.
    EXPECT_EQ(SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"b5")), 2);
    // An index past the end fails and leaves nothing selected, as the next line confirms.
    EXPECT_EQ(SendMessageW(combo, CB_SETCURSEL, 9, 0), CB_ERR);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), CB_ERR);
    SendMessageW(combo, CB_SETCURSEL, 0, 0);
    EXPECT_TRUE(g_notes.log.empty()) << "CB_SETCURSEL tells nobody";
    SetFocus(combo);
    // With the list closed the key moves the selection from 0 to 1 directly and reports it, which
    // is the first entry expected below.
    PlatTestKey(VK_DOWN, 0);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 1);
    PlatTestClick(combo);
    EXPECT_TRUE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    // The open list is a top-level window of its own, not a child of the combo box, so it is
    // looked up by its class.
    HWND list = FindWindowW(u"ComboLBox", nullptr);
    ASSERT_NE(list, nullptr);
    // Rows are 16 pixels high, so 3 * 16 + 8 = 56 falls in the middle of the row with index 3,
    // "Letter".
    PlatTestClickAt(list, 10, 3 * 16 + 8);  // the fourth row
    EXPECT_FALSE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    EXPECT_EQ(SendMessageW(combo, CB_GETITEMDATA, SendMessageW(combo, CB_GETCURSEL, 0, 0), 0), 0x101);
    WCHAR text[16] = {};
    GetWindowTextW(combo, text, 16);
    EXPECT_EQ(std::u16string(text), u"Letter");
    // The last four entries come from the mouse: open, accept, close, and only then the changed
    // selection. A handler of CBN_SELCHANGE thus runs with the list already closed.
    std::vector<std::string> want = {"300 CBN_SELCHANGE", "300 CBN_DROPDOWN", "300 CBN_SELENDOK", "300 CBN_CLOSEUP",
                                     "300 CBN_SELCHANGE"};
    EXPECT_EQ(g_notes.log, want);
    DestroyWindow(dlg);
}

TEST_F(ControlsTest, DropDownComboIsItsClosedFieldAndKeepsTheRestForItsList) {
    Template t(false, WS_POPUP | DS_SETFONT, u"Combo", 150, 120);
    t.Item(CBS_DROPDOWNLIST | WS_TABSTOP | WS_VISIBLE, 5, 5, 100, 60, 300, 0x85, nullptr, u"");
    t.Item(CBS_DROPDOWN | WS_TABSTOP | WS_VISIBLE, 5, 70, 100, 40, 301, 0x85, nullptr, u"");
    HWND dlg = NotesDialog(t);
    HWND combo = GetDlgItem(dlg, 300);
    // The template's rectangle in dialog units, as left, top, right and bottom: 5 + 100 = 105 and
    // 5 + 60 = 65. MapDialogRect turns it into pixels for comparison with the real window.
    RECT given{5, 5, 105, 65};
    MapDialogRect(dlg, &given);
    RECT field, dropped;
    GetWindowRect(combo, &field);
    // This rectangle covers the field and the list together, so its top is the field's top and its
    // height the full height given.
    SendMessageW(combo, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
    LONG fieldHeight = field.bottom - field.top;
    EXPECT_GT(fieldHeight, 0);
    EXPECT_LT(fieldHeight, given.bottom - given.top);
    EXPECT_EQ(field.right - field.left, given.right - given.left);
    EXPECT_EQ(dropped.top, field.top);
    EXPECT_EQ(dropped.bottom - dropped.top, given.bottom - given.top) << "the template height is the dropped list's";
    // Below the field is the dialog: a click there opens nothing.
    PlatTestClickAt(dlg, given.left + 10, given.top + fieldHeight + 10);
    EXPECT_FALSE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    // Moved and resized, it keeps its field and takes the new height for its list.
    MoveWindow(combo, 10, 10, 120, 200, FALSE);
    GetWindowRect(combo, &field);
    SendMessageW(combo, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
    EXPECT_EQ(field.bottom - field.top, fieldHeight);
    EXPECT_EQ(field.right - field.left, 120);
    EXPECT_EQ(dropped.bottom - dropped.top, 200);
    PlatTestClick(combo);
    HWND list = FindWindowW(u"ComboLBox", nullptr);
    ASSERT_NE(list, nullptr);
    RECT lr;
    GetWindowRect(list, &lr);
    // The list starts where the field ends and gets what remains of the 200 pixels after the
    // field.
    EXPECT_EQ(lr.top, field.bottom);
    EXPECT_EQ(lr.bottom - lr.top, 200 - fieldHeight);
    PlatTestKey(VK_ESCAPE, 0);
    // A taller selection field grows the window, not the list.
    EXPECT_EQ(SendMessageW(combo, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), 0), CB_ERR);
    // For the item height messages -1 stands for the selection field instead of a list row. A
    // height of 0 is refused and changes nothing.
    EXPECT_EQ(SendMessageW(combo, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), 24), 0);
    EXPECT_EQ(SendMessageW(combo, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0), 24);
    GetWindowRect(combo, &field);
    SendMessageW(combo, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
    EXPECT_GT(field.bottom - field.top, fieldHeight);
    // The dropped rectangle less the field is still 200 - fieldHeight: the list kept its height
    // and the total grew with the field.
    EXPECT_EQ(dropped.bottom - dropped.top - (field.bottom - field.top), 200 - fieldHeight);
    // The drop-down with its own text is a field as well.
    GetWindowRect(GetDlgItem(dlg, 301), &field);
    EXPECT_EQ(field.bottom - field.top, fieldHeight);
    DestroyWindow(dlg);
}

TEST_F(ControlsTest, UpDownStepsItsBuddyWithinItsRange) {
    Template t(false, WS_POPUP | DS_SETFONT, u"Spin", 150, 80);
    // UDS_AUTOBUDDY takes the window just before the up-down in the z-order, so the edit has to
    // come directly before it in the template.
    t.Item(ES_NUMBER | WS_TABSTOP | WS_VISIBLE, 5, 5, 60, 12, 100, 0x81, nullptr, u"");
    t.Item(UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_AUTOBUDDY | UDS_ARROWKEYS | WS_VISIBLE, 0, 0, 10, 12, 101, 0,
           u"msctls_updown32", u"");
    HWND dlg = NotesDialog(t);
    HWND edit = GetDlgItem(dlg, 100), spin = GetDlgItem(dlg, 101);
    EXPECT_EQ(reinterpret_cast<HWND>(SendMessageW(spin, UDM_GETBUDDY, 0, 0)), edit);
    RECT e, s;
    GetWindowRect(edit, &e);
    GetWindowRect(spin, &s);
    // UDS_ALIGNRIGHT places the up-down at the buddy's right edge and narrows the buddy to make
    // room, so the two touch without overlapping.
    EXPECT_EQ(e.right, s.left) << "aligned at the buddy's right edge";
    SendMessageW(spin, UDM_SETRANGE32, 1, 1000);
    // One below the maximum, so that a single step reaches the top and also brings in the
    // thousands separator.
    SendMessageW(spin, UDM_SETPOS32, 0, 999);
    WCHAR text[16] = {};
    GetWindowTextW(edit, text, 16);
    EXPECT_EQ(std::u16string(text), u"999");
    RECT r;
    GetClientRect(spin, &r);
    PlatTestClickAt(spin, r.right / 2, 1);  // the upper arrow
    GetWindowTextW(edit, text, 16);
    EXPECT_EQ(std::u16string(text), u"1,000");
    // The step is still announced with UDN_DELTAPOS, but the position stays at 1000 and no VSCROLL
    // follows.
    PlatTestClickAt(spin, r.right / 2, 1);  // held at the top
    SetFocus(edit);
    // UDS_ARROWKEYS passes the arrow keys from the buddy to the up-down, so the key pressed in the
    // edit steps 1000 down to 999.
    PlatTestKey(VK_DOWN, 0);
    // Starts as TRUE so that the check below proves the control wrote FALSE into it.
    BOOL error = TRUE;
    EXPECT_EQ(SendMessageW(spin, UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(&error)), 999);
    EXPECT_FALSE(error);
    SendMessageW(spin, UDM_SETPOS32, 0, 5000);
    EXPECT_EQ(SendMessageW(spin, UDM_GETPOS32, 0, 0), 1000) << "held to the range";
    // A step that changes the position gives three entries: the announcement, code 4 (thumb
    // position) and code 8 (end of scroll).
    std::vector<std::string> want = {"UDN_DELTAPOS 999 1", "VSCROLL 4 1000", "VSCROLL 8 1000",
                                     "UDN_DELTAPOS 1000 1", "UDN_DELTAPOS 1000 -1", "VSCROLL 4 999",
                                     "VSCROLL 8 999"};
    // The edit's notifications start with its id, "100 ", while the entries of the up-down start
    // with a word.
    std::erase_if(g_notes.log, [](const std::string& l) { return l.rfind("100 ", 0) == 0; });  // the edit's own
    EXPECT_EQ(g_notes.log, want);
    DestroyWindow(dlg);
}

TEST_F(ControlsTest, TrackbarKeysAndClicksTellTheParent) {
    Template t(false, WS_POPUP | DS_SETFONT, u"Track", 150, 80);
    t.Item(WS_TABSTOP | WS_VISIBLE, 5, 5, 116, 20, 110, 0, u"msctls_trackbar32", u"");
    HWND dlg = NotesDialog(t);
    HWND bar = GetDlgItem(dlg, 110);
    SendMessageW(bar, TBM_SETRANGE, TRUE, MAKELPARAM(0, 10));
    // The keys then go from 0 to 1 by a line, to 4 by a page of 3, and to 10 by VK_END.
    SendMessageW(bar, TBM_SETPAGESIZE, 0, 3);
    SetFocus(bar);
    PlatTestKey(VK_RIGHT, 0);
    PlatTestKey(VK_NEXT, 0);
    PlatTestKey(VK_END, 0);
    EXPECT_EQ(SendMessageW(bar, TBM_GETPOS, 0, 0), 10);
    RECT r;
    GetClientRect(bar, &r);
    // One click takes the thumb from 10 straight to 0, not a page at a time.
    PlatTestClickAt(bar, 8, r.bottom / 2);  // the left end of the channel
    EXPECT_EQ(SendMessageW(bar, TBM_GETPOS, 0, 0), 0);
    // Code 8 ends each action; before it come line down, page down, bottom and thumb position. The
    // second number is a position only for the thumb code, so a parent has to ask with TBM_GETPOS
    // after the keys.
    std::vector<std::string> want = {"HSCROLL 1 0", "HSCROLL 8 0", "HSCROLL 3 0",  "HSCROLL 8 0",
                                     "HSCROLL 7 0", "HSCROLL 8 0", "HSCROLL 4 0", "HSCROLL 8 0"};
    EXPECT_EQ(g_notes.log, want);
    DestroyWindow(dlg);
}

TEST_F(ControlsTest, ReportListViewHoldsColumnsAndSelectsOneRow) {
    Template t(false, WS_POPUP | DS_SETFONT, u"List", 200, 120);
    t.Item(LVS_REPORT | LVS_SINGLESEL | WS_TABSTOP | WS_VISIBLE, 5, 5, 180, 100, 120, 0, u"SysListView32", u"");
    HWND dlg = NotesDialog(t);
    HWND lv = GetDlgItem(dlg, 120);
    LVCOLUMNW col{LVCF_TEXT | LVCF_WIDTH, 0, 80, const_cast<LPWSTR>(u"Name")};
    SendMessageW(lv, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&col));
    // The same structure is used again with another text, so both columns are 80 wide.
    col.pszText = const_cast<LPWSTR>(u"Size");
    SendMessageW(lv, LVM_INSERTCOLUMNW, 1, reinterpret_cast<LPARAM>(&col));
    for (int i = 0; i < 3; ++i) {
        std::u16string name = u"Doc" + std::u16string(1, static_cast<char16_t>(u'0' + i));
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = i;
        item.pszText = name.data();
        item.lParam = 100 + i;
        EXPECT_EQ(SendMessageW(lv, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)), i);
        // Column 1 is the second one. LVM_SETITEMTEXTW takes the row from wParam and the column
        // and text from the structure.
        item.iSubItem = 1;
        item.pszText = const_cast<LPWSTR>(u"2 pages");
        SendMessageW(lv, LVM_SETITEMTEXTW, i, reinterpret_cast<LPARAM>(&item));
    }
    EXPECT_EQ(SendMessageW(lv, LVM_GETITEMCOUNT, 0, 0), 3);
    // The header is 24 pixels high and a row 17, so 24 + 17 + 5 = 46 lies 5 pixels into the row
    // with index 1.
    PlatTestClickAt(lv, 10, 24 + 17 + 5);  // the second row under the header
    SetFocus(lv);
    PlatTestKey(VK_DOWN, 0);
    EXPECT_EQ(SendMessageW(lv, LVM_GETSELECTEDCOUNT, 0, 0), 1);
    EXPECT_EQ(SendMessageW(lv, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 2);
    WCHAR text[16] = {};
    LVITEMW get{};
    get.iSubItem = 1;
    get.pszText = text;
    get.cchTextMax = 16;
    SendMessageW(lv, LVM_GETITEMTEXTW, 2, reinterpret_cast<LPARAM>(&get));
    EXPECT_EQ(std::u16string(text), u"2 pages");
    // The second number is the new state, where focused (1) and selected (2) add up to 3. The key
    // first takes both from row 1, giving 0, and then gives them to row 2. Inserting the rows logs
    // nothing.
    std::vector<std::string> want = {"LVN_ITEMCHANGED 1 3", "LVN_ITEMCHANGED 1 0", "LVN_ITEMCHANGED 2 3"};
    EXPECT_EQ(g_notes.log, want);
    DestroyWindow(dlg);
}

TEST_F(ControlsTest, BalloonTipShowsAfterItsDelayOnTheTestClockAndPopsLater) {
    Template t(false, WS_POPUP | DS_SETFONT, u"Tips", 150, 80);
    t.Item(BS_AUTOCHECKBOX | WS_TABSTOP | WS_VISIBLE, 5, 5, 60, 12, 130, 0x80, nullptr, u"One");
    t.Item(BS_AUTOCHECKBOX | WS_TABSTOP | WS_VISIBLE, 5, 25, 60, 12, 131, 0x80, nullptr, u"Two");
    t.Item(WS_VISIBLE, 5, 45, 60, 12, 132, 0x82, nullptr, u"None");
    HWND dlg = NotesDialog(t);
    HWND tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_BALLOON | TTS_ALWAYSTIP, 0, 0, 0,
                               0, dlg, nullptr, nullptr, nullptr);
    ASSERT_NE(tip, nullptr);
    TTTOOLINFOW ti{};
    ti.cbSize = sizeof ti;
    // TTF_IDISHWND makes uId a window handle instead of a number, and TTF_SUBCLASS lets the tip
    // see the control's mouse messages itself, so the dialog need not relay them.
    ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    ti.hwnd = dlg;
    ti.uId = reinterpret_cast<UINT_PTR>(GetDlgItem(dlg, 130));
    ti.lpszText = const_cast<LPWSTR>(u"用紙のサイズ");
    EXPECT_TRUE(SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)));
    ti.uId = reinterpret_cast<UINT_PTR>(GetDlgItem(dlg, 131));
    // No text is stored for this tool; it is fetched from the dialog through TTN_GETDISPINFOW,
    // which NotesProc answers with "callback text".
    ti.lpszText = LPSTR_TEXTCALLBACKW;
    SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
    SendMessageW(tip, TTM_SETDELAYTIME, TTDT_AUTOPOP, MAKELPARAM(3000, 0));
    WCHAR text[64];
    // the tick count also runs on its own, so each check stays well clear of a delay's end
    PlatTestHover(GetDlgItem(dlg, 130));
    PlatTestAdvance(400);
    EXPECT_FALSE(PlatTestShownTip(text, 64, nullptr)) << "the initial delay is 500 ms";
    PlatTestAdvance(100);
    HWND shown = nullptr;
    ASSERT_TRUE(PlatTestShownTip(text, 64, &shown));
    EXPECT_EQ(std::u16string(text), u"用紙のサイズ");
    EXPECT_EQ(shown, tip);
    EXPECT_TRUE(IsWindowVisible(tip));
    PlatTestHover(GetDlgItem(dlg, 131));  // another tool: the reshow delay is 100 ms
    EXPECT_FALSE(PlatTestShownTip(text, 64, nullptr));
    PlatTestAdvance(100);
    ASSERT_TRUE(PlatTestShownTip(text, 64, nullptr));
    EXPECT_EQ(std::u16string(text), u"callback text");
    // The display time of 3000 ms counts from when the tip appeared: after 2500 it is still up,
    // and another 500 ends it.
    PlatTestAdvance(2500);
    EXPECT_TRUE(PlatTestShownTip(text, 64, nullptr));
    PlatTestAdvance(500);
    EXPECT_FALSE(PlatTestShownTip(text, 64, nullptr)) << "popped after 3000 ms";
    // The static was never added as a tool. Waiting 1000 ms goes past both the initial and the
    // reshow delay, so a wrong tip would have shown by then.
    PlatTestHover(GetDlgItem(dlg, 132));
    PlatTestAdvance(1000);
    EXPECT_FALSE(PlatTestShownTip(text, 64, nullptr)) << "no tool there";
    DestroyWindow(dlg);
}

// Asks again on each move because a request is spent once its hover or leave has been delivered.
// The logging is left to Logging, so entries land in g_log.
LRESULT CALLBACK Tracker(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_MOUSEMOVE) {
        TRACKMOUSEEVENT t{sizeof t, TME_HOVER | TME_LEAVE, h, HOVER_DEFAULT};
        TrackMouseEvent(&t);
    }
    return Logging(h, msg, wParam, lParam);
}

TEST_F(ControlsTest, MouseTrackingGivesHoverAfterItsTimeAndLeaveOnceMovedOff) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = Tracker;
    wc.lpszClassName = u"Tracker";
    RegisterClassW(&wc);
    HWND p = CreateWindowExW(0, u"Tracker", u"P", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
    HWND c = CreateWindowExW(0, u"Tracker", u"C", WS_CHILD | WS_VISIBLE, 10, 10, 50, 50, p, nullptr, nullptr, nullptr);
    PlatTestPump();
    g_log.clear();
    // The point is given in P's coordinates but lies inside C, which covers 10 to 60 both ways, so
    // C gets the move and starts the tracking.
    PlatTestHoverAt(p, 20, 20);
    PlatTestAdvance(300);
    EXPECT_TRUE(g_log.empty()) << "the hover time is 400 ms";
    PlatTestAdvance(100);
    // Outside C but still on P. C gets its leave, and P's own hover time has only just begun, so P
    // adds no entry.
    PlatTestHoverAt(p, 150, 50);
    std::vector<std::string> want = {"C MOUSEHOVER", "C MOUSELEAVE"};
    EXPECT_EQ(g_log, want);
    DestroyWindow(p);
    (void)c;
}

TEST_F(ControlsTest, ContextMenuAndF1NameTheControlUnderTheCursorOrWithTheFocus) {
    Template t(false, WS_POPUP | DS_SETFONT, u"Help", 200, 100);
    t.Item(BS_GROUPBOX | WS_VISIBLE, 5, 5, 150, 60, 140, 0x80, nullptr, u"Group");
    t.Item(BS_AUTOCHECKBOX | WS_TABSTOP | WS_VISIBLE, 15, 20, 60, 12, 141, 0x80, nullptr, u"Inside");
    HWND dlg = NotesDialog(t);
    HWND group = GetDlgItem(dlg, 140), check = GetDlgItem(dlg, 141);
    RECT g;
    GetWindowRect(group, &g);
    // Five pixels in from the group's lower right corner: inside the group box and clear of the
    // check box. The point is on the screen and has to be converted to the dialog's client area
    // for the click.
    POINT empty{g.right - 5, g.bottom - 5};
    ScreenToClient(dlg, &empty);
    PlatTestRightClickAt(dlg, empty.x, empty.y);
    EXPECT_EQ(g_notes.contextWindow, dlg) << "a group box lets the click through to the dialog";
    // The check box does not handle WM_CONTEXTMENU itself. It goes up to the dialog with wParam
    // still naming the check box, which is how NotesProc can record it.
    PlatTestRightClick(check);
    EXPECT_EQ(g_notes.contextWindow, check) << "a check box inside it";
    EXPECT_EQ(SendMessageW(check, BM_GETCHECK, 0, 0), BST_UNCHECKED) << "a right click does not click";
    SetFocus(check);
    PlatTestKey(VK_F1, 0);
    EXPECT_EQ(g_notes.help.cbSize, sizeof(HELPINFO));
    EXPECT_EQ(g_notes.help.iCtrlId, 141);
    EXPECT_EQ(g_notes.help.hItemHandle, check);
    EXPECT_EQ(g_notes.help.iContextType, HELPINFO_WINDOW);
    DestroyWindow(dlg);
}

TEST_F(ControlsTest, OwnerDrawnControlsAreDrawnByTheirParentWhenPaintedOrPrinted) {
    Template t(false, WS_POPUP | DS_SETFONT, u"Owner", 150, 80);
    t.Item(BS_OWNERDRAW | WS_TABSTOP | WS_VISIBLE, 5, 5, 60, 14, 150, 0x80, nullptr, u"");
    t.Item(SS_OWNERDRAW | WS_VISIBLE, 5, 25, 60, 30, 151, 0x82, nullptr, u"");
    HWND dlg = NotesDialog(t);
    // The types are 4 for a button and 5 for a static; the state 16 is the focus.
    std::vector<std::string> shown = {"DRAWITEM 150 4 16", "DRAWITEM 151 5 0"};
    EXPECT_EQ(g_notes.log, shown) << "the first paint of each; the button has the focus";
    g_notes.log.clear();
    // Disabling only invalidates the button, so its drawing waits for the pump. The print message
    // below is sent and drawn at once, which puts the static's entry first. The button then shows
    // state 4, disabled, with the focus bit gone.
    EnableWindow(GetDlgItem(dlg, 150), FALSE);
    // The value is handed on as it is and NotesProc merely compares it; drawing with it would
    // fail, as it is no real device context.
    SendMessageW(GetDlgItem(dlg, 151), WM_PRINTCLIENT, 0x1234, PRF_CLIENT);
    PlatTestPump();
    std::vector<std::string> want = {"DRAWITEM 151 5 0 given", "DRAWITEM 150 4 4"};
    EXPECT_EQ(g_notes.log, want);
    DestroyWindow(dlg);
}

// A dialog procedure's return value says only whether it handled the message. The result that
// SendMessageW gives the sender is set through DWLP_MSGRESULT, and the senders count nothing but a
// 1.
INT_PTR CALLBACK CountingProc(HWND dlg, UINT msg, WPARAM, LPARAM) {
    if (msg == WM_INITDIALOG) return TRUE;
    if (msg == WM_USER) {
        SetWindowLongPtrW(dlg, DWLP_MSGRESULT, 1);
        return TRUE;
    }
    return FALSE;
}

TEST_F(ControlsTest, ThreadsSendToAModalDialogWhileItsResponderWaits) {
    Template t(false, WS_POPUP | WS_CAPTION | DS_SETFONT, u"Busy", 100, 40);
    // Both are touched by the sender threads and by the thread that runs the dialog, hence atomic.
    // The senders hold references to them, so they must be joined before this function returns.
    std::atomic<int> answered{0};
    std::atomic<HWND> dialog{nullptr};
    struct Ctx {
        std::atomic<int>* answered;
        std::atomic<HWND>* dialog;
    } ctx{&answered, &dialog};
    std::vector<std::thread> senders;
    for (int k = 0; k < 4; ++k)
        senders.emplace_back([&] {
            // The senders start before the dialog exists and wait for the responder to store its
            // handle, for 500 rounds of at least 2 ms, so that a dialog that never opens does not
            // hang them.
            for (int i = 0; i < 500 && !dialog.load(); ++i) Sleep(2);
            for (int i = 0; i < 50 && dialog.load(); ++i)
                if (SendMessageW(dialog.load(), WM_USER, 0, 0) == 1) ++answered;
        });
    PlatTestSetModalResponder(
        [](HWND modal, void* c) -> BOOL {
            // The responder lambda captures nothing, so its state comes in through the context
            // pointer.
            auto* x = static_cast<Ctx*>(c);
            x->dialog->store(modal);
            static int spins;
            // Four senders with 50 messages make 200. The dialog closes when all are counted, or
            // after 200000 calls, so that a lost send ends in a failed check instead of an endless
            // wait.
            if (x->answered->load() >= 200 || ++spins > 200000) EndDialog(modal, 5);
            else Sleep(0);
            return TRUE;
        },
        &ctx);
    // Does not return until the responder has called EndDialog; ctx lives in this frame and so
    // stays valid for all its calls.
    INT_PTR r = DialogBoxIndirectParamW(nullptr, t.Get(), nullptr, CountingProc, 0);
    // Tells senders that are still looping that the window is gone. It has to come before the
    // joins, so that they stop instead of sending to a dead handle.
    dialog = nullptr;
    for (auto& s : senders) s.join();
    EXPECT_EQ(r, 5);
    EXPECT_EQ(answered.load(), 200) << "every send was answered on the dialog's thread";
}

}  // namespace
