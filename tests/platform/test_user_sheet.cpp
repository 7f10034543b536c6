// Property sheets, compstui's CommonPropertySheetUIW, the modal responder, the dialog manager's
// keyboard, edit limits, and the HTML Help record.
#include <windows.h>
#include <commctrl.h>
#include <compstui.h>
#include <htmlhelp.h>

#include <functional>
#include <string>
#include <vector>

#include "dialog_template.h"
#include "machine.h"
#include "plat/test_user.h"

namespace {

using plenaro_test::Template;

class SheetTest : public plenaro_test::MachineTest {};

// Page procedures and the sheet function append to this one list, which is what lets a test check
// the order between them. It outlives a single test, so clear it before opening a sheet.
std::vector<std::string> g_log;

std::string Utf8(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}

// The classes 0x80 and 0x81 are the predefined template atoms for Button and Edit. WS_CHILD is
// needed because the page sits inside the sheet. The size of 200 x 120 units is repeated in the OK
// test, which maps the same rectangle to pixels, so change both together.
Template PageTemplate(const std::u16string& title) {
    Template t(true, WS_CHILD | DS_SETFONT | DS_CONTROL, title, 200, 120);
    t.Item(BS_AUTOCHECKBOX | WS_TABSTOP | WS_VISIBLE, 10, 10, 100, 12, 1001, 0x80, nullptr, u"&Check");
    t.Item(ES_NUMBER | WS_TABSTOP | WS_VISIBLE | WS_BORDER, 10, 30, 60, 12, 1002, 0x81, nullptr, u"");
    return t;
}

// What one page should answer and what it saw. Its address travels as the page's lParam, so the
// object must stay in place until the sheet has closed. A null info afterwards means the page did
// not receive WM_INITDIALOG.
struct PageState {
    std::string name;
    PSPINFO* info = nullptr;  // valid while the page lives
    WORD infoSize = 0;
    // A nonzero killActive refuses to leave the page; PSNRET_NOERROR lets the apply go through.
    LRESULT killActive = 0, apply = PSNRET_NOERROR;
};

INT_PTR CALLBACK PageProc(HWND dlg, UINT msg, WPARAM, LPARAM lParam) {
    // Null until WM_INITDIALOG stores the pointer. Messages sent earlier, such as WM_SETFONT,
    // match no case below and so don't touch it.
    auto* st = reinterpret_cast<PageState*>(GetWindowLongPtrW(dlg, DWLP_USER));
    switch (msg) {
        case WM_INITDIALOG: {
            auto* psp = reinterpret_cast<PROPSHEETPAGEW*>(lParam);
            st = reinterpret_cast<PageState*>(psp->lParam);
            SetWindowLongPtrW(dlg, DWLP_USER, psp->lParam);
            // For a page added through compstui, the PSPINFO lies directly behind the page record.
            // Its address is therefore computed from the record's own dwSize and not from the
            // compiled size of PROPSHEETPAGEW.
            st->info = reinterpret_cast<PSPINFO*>(reinterpret_cast<BYTE*>(psp) + psp->dwSize);
            st->infoSize = st->info->cbSize;
            g_log.push_back(st->name + " init");
            return TRUE;
        }
        case WM_NOTIFY: {
            auto* n = reinterpret_cast<NMHDR*>(lParam);
            // A code not listed is still logged, as "other", so an unexpected notification breaks
            // the exact list comparisons instead of going unnoticed.
            const char* what = n->code == PSN_SETACTIVE     ? "setactive"
                               : n->code == PSN_KILLACTIVE  ? "killactive"
                               : n->code == PSN_APPLY       ? "apply"
                               : n->code == PSN_RESET       ? "reset"
                               : n->code == PSN_QUERYCANCEL ? "querycancel"
                               : n->code == PSN_HELP        ? "help"
                                                            : "other";
            g_log.push_back(st->name + " " + what);
            LRESULT r = 0;
            if (n->code == PSN_KILLACTIVE) r = st->killActive;
            if (n->code == PSN_APPLY) {
                r = st->apply;
                // Reporting CPSUI_OK makes compstui call SheetFunction with
                // PROPSHEETUI_REASON_SET_RESULT before this call returns. That is why each "apply"
                // in the expected log is followed at once by "SET_RESULT 1".
                if (st->info && st->info->pfnComPropSheet)
                    st->info->pfnComPropSheet(st->info->hComPropSheet, CPSFUNC_SET_RESULT,
                                              reinterpret_cast<LPARAM>(st->info->hComPropSheet), CPSUI_OK);
            }
            // The TRUE returned by a dialog procedure only says that the message was handled; the
            // answer to the notification has to go into DWLP_MSGRESULT. It is written for every
            // code, so the answer to an earlier one can't linger.
            SetWindowLongPtrW(dlg, DWLP_MSGRESULT, r);
            return TRUE;
        }
        case WM_DESTROY: g_log.push_back(st->name + " destroy"); return TRUE;
    }
    return FALSE;
}

// Template i builds page i, so the two vectors must have equal length. Addresses of the elements
// of pages are handed to the sheet, so don't grow that vector while a sheet is open.
struct Driver {
    std::vector<Template> templates;
    std::vector<PageState> pages;
    std::vector<std::string> reasons;
    LRESULT lastResult = -1;
};

// Called by compstui once for each stage of the sheet: it adds the pages, supplies the header,
// takes over results that pages report and notes the end. A positive return means success, and -1
// reports failure or an unknown reason.
LONG CALLBACK SheetFunction(PPROPSHEETUI_INFO info, LPARAM lParam) {
    auto* d = reinterpret_cast<Driver*>(info->lParamInit);
    switch (info->Reason) {
        case PROPSHEETUI_REASON_INIT:
            g_log.push_back("INIT");
            EXPECT_EQ(info->cbSize, sizeof(PROPSHEETUI_INFO));
            for (size_t i = 0; i < d->pages.size(); ++i) {
                PROPSHEETPAGEW psp{};
                psp.dwSize = sizeof psp;
                psp.dwFlags = PSP_DLGINDIRECT | PSP_USETITLE;
                psp.pResource = d->templates[i].Get();
                psp.pszTitle = u"page";
                psp.pfnDlgProc = PageProc;
                psp.lParam = reinterpret_cast<LPARAM>(&d->pages[i]);
                if (!info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_PROPSHEETPAGEW, reinterpret_cast<LPARAM>(&psp), 0))
                    return -1;
            }
            // A marker that survives only if no page reports a result. The cancel tests expect 7
            // back, while the OK test sees it replaced by CPSUI_OK, which is 1.
            info->Result = 7;
            return 1;
        case PROPSHEETUI_REASON_GET_INFO_HEADER: {
            g_log.push_back("GET_INFO_HEADER");
            auto* h = reinterpret_cast<PROPSHEETUI_INFO_HEADER*>(lParam);
            // With 8-byte pointers the two WORDs are padded to 8 bytes and four pointer-sized
            // members follow: 8 + 4 * 8 = 40.
            EXPECT_EQ(h->cbSize, 40);
            // PSUIHDRF_PROPTITLE makes the sheet extend the title, so "Printer" appears as
            // "Printerのプロパティ". PSUIHDRF_NOAPPLYNOW leaves out the Apply button, which the OK test
            // looks for by its id.
            h->Flags = PSUIHDRF_NOAPPLYNOW | PSUIHDRF_PROPTITLE;
            h->pTitle = const_cast<LPWSTR>(u"Printer");
            return 1;
        }
        case PROPSHEETUI_REASON_SET_RESULT: {
            auto* sr = reinterpret_cast<SETRESULT_INFO*>(lParam);
            // One padded group of WORDs plus a handle and the result, 8 bytes each, gives 24.
            EXPECT_EQ(sr->cbSize, 24);
            g_log.push_back("SET_RESULT " + std::to_string(sr->Result));
            // Passes the page's value on as the sheet's own result; without this line the caller
            // would still receive the 7 from INIT.
            info->Result = static_cast<ULONG_PTR>(sr->Result);
            return 1;
        }
        case PROPSHEETUI_REASON_DESTROY:
            g_log.push_back("DESTROY " + std::to_string(lParam));
            return 1;
    }
    return -1;
}

// A responder that runs a script of steps, one step each time the loop is idle.
struct Script {
    std::vector<std::function<void(HWND)>> steps;
    size_t next = 0;
};

// The context is the Script given to PlatTestSetModalResponder, which must outlive the modal call.
// FALSE tells the loop that the script has nothing left to do.
BOOL Respond(HWND modal, void* context) {
    auto* s = static_cast<Script*>(context);
    if (s->next >= s->steps.size()) return FALSE;
    // The index moves on before the step runs, so a step that causes another idle call gets the
    // next step and not itself again.
    s->steps[s->next++](modal);
    return TRUE;
}

HWND Page(HWND sheet) { return reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0)); }

// All pages start with the default answers, and a test changes those it needs before opening the
// sheet. Page addresses are taken only later, once the returned object has its final place.
Driver ThreePages() {
    Driver d;
    for (const char* n : {"A", "B", "C"}) {
        d.templates.push_back(PageTemplate(u"T"));
        d.pages.push_back(PageState{n});
    }
    return d;
}

TEST_F(SheetTest, CompstuiOkAppliesOnlyVisitedPagesThenDestroysThem) {
    Driver d = ThreePages();
    g_log.clear();
    Script s;
    std::u16string title;
    // Capturing by reference works because the steps run inside CommonPropertySheetUIW, while this
    // function's locals still exist.
    s.steps.push_back([&](HWND sheet) {
        WCHAR t[64] = {};
        GetWindowTextW(sheet, t, 64);
        title = t;
        EXPECT_EQ(GetDlgItem(sheet, ID_APPLY_NOW), nullptr) << "PSUIHDRF_NOAPPLYNOW";
        // The page is its template's size in its own dialog units, and the sheet holds it.
        HWND page = PropSheet_GetCurrentPageHwnd(sheet);
        RECT want{0, 0, 200, 120}, got, frame;
        MapDialogRect(page, &want);
        GetClientRect(page, &got);
        EXPECT_EQ(got.right, want.right);
        EXPECT_EQ(got.bottom, want.bottom);
        GetWindowRect(page, &got);
        GetClientRect(sheet, &frame);
        // These four checks bracket the sheet's client area: it must exceed the page by 14 to 40
        // pixels across and by 60 to 100 pixels down. The lower bounds leave room for the
        // surroundings of the page, the upper ones catch a sheet that is too large.
        EXPECT_LE(got.right - got.left + 14, frame.right);
        EXPECT_LE(got.bottom - got.top + 60, frame.bottom);
        EXPECT_GE(got.right - got.left + 40, frame.right) << "no empty margin beside the page";
        EXPECT_GE(got.bottom - got.top + 100, frame.bottom) << "no empty margin below the page";
        PropSheet_SetCurSel(sheet, nullptr, 1);  // visit B; C is never shown
    });
    s.steps.push_back([&](HWND sheet) { PlatTestClick(GetDlgItem(sheet, IDOK)); });
    PlatTestSetModalResponder(Respond, &s);
    DWORD result = 0;
    LONG r = CommonPropertySheetUIW(nullptr, SheetFunction, reinterpret_cast<LPARAM>(&d), &result);
    // The return value only says that the sheet ran; it is CPSUI_OK after a cancel too. What the
    // user chose arrives through the result parameter.
    EXPECT_EQ(r, CPSUI_OK);
    EXPECT_EQ(result, static_cast<DWORD>(CPSUI_OK)) << "the Result the function left";
    EXPECT_EQ(title, u"Printerのプロパティ");
    // On OK only the current page, B, is asked to give up activation. Then apply goes to A and B
    // in page order, and both windows are destroyed before the function hears DESTROY. C leaves no
    // entry at all.
    std::vector<std::string> want = {"INIT",          "GET_INFO_HEADER", "A init",    "A setactive", "A killactive",
                                     "B init",        "B setactive",     "B killactive", "A apply",     "SET_RESULT 1",
                                     "B apply",       "SET_RESULT 1",    "A destroy", "B destroy",   "DESTROY 1"};
    EXPECT_EQ(g_log, want);
    EXPECT_EQ(d.pages[0].infoSize, sizeof(PSPINFO)) << "behind the page's record";
    EXPECT_EQ(d.pages[2].info, nullptr) << "an unvisited page never got WM_INITDIALOG";
    // An empty record shows that the script closed the sheet, not the automatic cancel used when
    // no responder is set.
    EXPECT_STREQ(PlatTestModalCancels(), "");
}

TEST_F(SheetTest, CancelResetsTheCreatedPagesAndKillActiveCanRefuseAPageChange) {
    Driver d = ThreePages();
    d.pages[0].killActive = TRUE;  // page A refuses to be left
    g_log.clear();
    Script s;
    s.steps.push_back([&](HWND sheet) {
        HWND tab = PropSheet_GetTabControl(sheet);
        RECT r;
        // Index 2 is the tab of page C. Clicking the middle of its rectangle exercises the real
        // mouse path, where A's refusal must both keep the selection at 0 and prevent C from being
        // created.
        SendMessageW(tab, TCM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&r));
        PlatTestClickAt(tab, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
        EXPECT_EQ(SendMessageW(tab, TCM_GETCURSEL, 0, 0), 0) << "the tab stays on A";
        EXPECT_EQ(d.pages[2].info, nullptr);
        // Escape first asks the page with PSN_QUERYCANCEL, which PageProc answers with 0 to allow
        // it, and then sends PSN_RESET. There is no second killactive in the log.
        PlatTestKey(VK_ESCAPE, 0);
    });
    PlatTestSetModalResponder(Respond, &s);
    DWORD result = 0;
    EXPECT_EQ(CommonPropertySheetUIW(nullptr, SheetFunction, reinterpret_cast<LPARAM>(&d), &result), CPSUI_OK);
    EXPECT_EQ(result, 7u) << "no page set a result";
    std::vector<std::string> want = {"INIT",        "GET_INFO_HEADER", "A init",  "A setactive", "A killactive",
                                     "A querycancel", "A reset",       "A destroy", "DESTROY 1"};
    EXPECT_EQ(g_log, want);
}

TEST_F(SheetTest, WithoutAResponderTheSheetEndsWithCancelAndIsRecorded) {
    Driver d = ThreePages();
    g_log.clear();
    DWORD result = 0;
    EXPECT_EQ(CommonPropertySheetUIW(nullptr, SheetFunction, reinterpret_cast<LPARAM>(&d), &result), CPSUI_OK);
    EXPECT_EQ(result, 7u);
    // The record holds the window class, the title in quotes and a line end, encoded as UTF-8. The
    // escaped bytes are the same title suffix that the OK test compares as UTF-16.
    EXPECT_STREQ(PlatTestModalCancels(), "#32770 \"Printer\xe3\x81\xae\xe3\x83\x97\xe3\x83\xad\xe3\x83\x91\xe3\x83\x86\xe3\x82\xa3\"\n");
    EXPECT_EQ(g_log.back(), "DESTROY 1");
}

TEST_F(SheetTest, PropertySheetReturnsWhetherChangesWereSavedAndReleasesEveryPage) {
    struct Case {
        int button;
        INT_PTR result;
    } cases[] = {{PSBTN_OK, 1}, {PSBTN_CANCEL, 0}};
    for (const auto& c : cases) {
        Driver d = ThreePages();
        std::vector<HPROPSHEETPAGE> pages;
        // The callback below has to convert to a plain function pointer, so its lambda can't
        // capture and the counter must be static. A static keeps its value between cases, hence
        // the reset on the next line.
        static int released;
        released = 0;
        for (size_t i = 0; i < 3; ++i) {
            PROPSHEETPAGEW psp{};
            psp.dwSize = sizeof psp;
            psp.dwFlags = PSP_DLGINDIRECT | PSP_USECALLBACK;
            psp.pResource = d.templates[i].Get();
            psp.pfnDlgProc = PageProc;
            psp.lParam = reinterpret_cast<LPARAM>(&d.pages[i]);
            // PSP_USECALLBACK in dwFlags is what makes the sheet use this function. The return
            // value matters for PSPCB_CREATE, where 0 would prevent the page from being created.
            psp.pfnCallback = [](HWND, UINT msg, PROPSHEETPAGEW*) -> UINT {
                if (msg == PSPCB_RELEASE) ++released;
                return 1;
            };
            pages.push_back(CreatePropertySheetPageW(&psp));
        }
        PROPSHEETHEADERW h{};
        h.dwSize = sizeof h;
        h.pszCaption = u"Sheet";
        h.nPages = 3;
        // Zero-based, so the sheet opens on C. Starting away from the first page lets the log show
        // that A was not created first.
        h.nStartPage = 2;
        h.phpage = pages.data();
        Script s;
        int button = c.button;
        s.steps.push_back([&](HWND sheet) {
            EXPECT_EQ(Page(sheet), reinterpret_cast<HWND>(SendMessageW(sheet, PSM_INDEXTOHWND, 2, 0)));
            // Marks the page as changed, which enables Apply. Both cases do this, so the result of
            // 0 after Cancel shows that a pending change alone doesn't count as saved.
            PropSheet_Changed(sheet, Page(sheet));
            EXPECT_TRUE(IsWindowEnabled(GetDlgItem(sheet, ID_APPLY_NOW)));
            SendMessageW(sheet, PSM_PRESSBUTTON, button, 0);
        });
        PlatTestSetModalResponder(Respond, &s);
        g_log.clear();
        EXPECT_EQ(PropertySheetW(&h), c.result);
        EXPECT_EQ(released, 3) << "the sheet destroys every page it was given";
        EXPECT_EQ(g_log.front(), "C init") << "the start page is the only one made";
    }
}

// Does all its work in a single step, ending with Enter. The counter is static, so calling it with
// a null window resets it; without that, a second run would start past step 0 and do nothing.
BOOL RadioAndTabScript(HWND dlg, void*) {
    static int step = 0;
    if (!dlg) {
        step = 0;
        return TRUE;
    }
    HWND first = GetDlgItem(dlg, 10), second = GetDlgItem(dlg, 11), third = GetDlgItem(dlg, 12);
    HWND edit = GetDlgItem(dlg, 20);
    switch (step++) {
        case 0:
            EXPECT_EQ(GetFocus(), first) << "the first tab stop";
            PlatTestKey(VK_DOWN, 0);
            EXPECT_EQ(GetFocus(), second);
            EXPECT_EQ(SendMessageW(second, BM_GETCHECK, 0, 0), BST_CHECKED);
            EXPECT_EQ(SendMessageW(first, BM_GETCHECK, 0, 0), BST_UNCHECKED);
            PlatTestKey(VK_DOWN, 0);
            PlatTestKey(VK_DOWN, 0);  // wraps within the group
            EXPECT_EQ(GetFocus(), first);
            // Checks Three, although One is the button that carries WS_TABSTOP in the template.
            // Shift+Tab further down can then prove that focus returns to the checked button and
            // not to the first of the group.
            PlatTestClick(third);
            EXPECT_EQ(IsDlgButtonChecked(dlg, 12), BST_CHECKED);
            EXPECT_EQ(IsDlgButtonChecked(dlg, 10), BST_UNCHECKED);
            PlatTestKey(VK_TAB, 0);
            EXPECT_EQ(GetFocus(), edit);
            // The letter is refused by ES_NUMBER, then 1, 2, 3 and 4 fill the limit, and 5 and 6
            // are dropped.
            PlatTestType(u"12a3456");
            {
                WCHAR t[16];
                GetWindowTextW(edit, t, 16);
                EXPECT_EQ(std::u16string(t), u"1234") << "ES_NUMBER and a limit of 4";
            }
            PlatTestKey(VK_TAB, 1);  // Shift+Tab goes back to the checked radio button
            EXPECT_EQ(GetFocus(), third);
            // Focus is on a radio button here, so Enter has to reach the default button, whose
            // IDOK command makes KeysProc end the dialog with 100.
            PlatTestKey(VK_RETURN, 0);
            return TRUE;
    }
    return FALSE;
}

INT_PTR CALLBACK KeysProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
    if (msg == WM_INITDIALOG) {
        // The limit must be set before the script types, and WM_INITDIALOG comes before the loop's
        // first idle step. Returning TRUE afterwards lets the dialog manager place the focus on
        // the first tab stop, which the script checks first.
        SendDlgItemMessageW(dlg, 20, EM_LIMITTEXT, 4, 0);
        CheckRadioButton(dlg, 10, 12, 10);
        return TRUE;
    }
    if (msg == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        // 100 and 200 differ from the button ids, so the test can tell that the dialog was ended
        // by this handler.
        EndDialog(dlg, LOWORD(wParam) == IDOK ? 100 : 200);
        return TRUE;
    }
    return FALSE;
}

TEST_F(SheetTest, DialogManagerMovesThroughRadioGroupsTabStopsAndEditLimits) {
    Template t(false, WS_POPUP | WS_CAPTION | DS_SETFONT, u"Keys", 200, 100);
    t.Item(BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 10, 10, 60, 10, 10, 0x80, nullptr, u"One");
    t.Item(BS_AUTORADIOBUTTON | WS_VISIBLE, 10, 22, 60, 10, 11, 0x80, nullptr, u"Two");
    t.Item(BS_AUTORADIOBUTTON | WS_VISIBLE, 10, 34, 60, 10, 12, 0x80, nullptr, u"Three");
    // WS_GROUP here closes the radio group begun by One. Without it the group would run on into
    // the edit control, and Down from Three would not wrap straight to One.
    t.Item(ES_NUMBER | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 10, 50, 60, 12, 20, 0x81, nullptr, u"");
    t.Item(BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP | WS_VISIBLE, 120, 80, 50, 14, IDOK, 0x80, nullptr, u"OK");
    // Resets the script's static step before the dialog opens.
    RadioAndTabScript(nullptr, nullptr);
    PlatTestSetModalResponder(RadioAndTabScript, nullptr);
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, t.Get(), nullptr, KeysProc, 0), 100) << "Enter pressed the default button";
}

TEST_F(SheetTest, HtmlHelpRecordsEachCallDecoded) {
    DWORD cookie = 0;
    // HH_INITIALIZE writes the cookie through the pointer, whereas HH_UNINITIALIZE below takes it
    // by value.
    HtmlHelpW(nullptr, nullptr, HH_INITIALIZE, reinterpret_cast<DWORD_PTR>(&cookie));
    EXPECT_NE(cookie, 0u);
    EXPECT_EQ(HtmlHelpW(nullptr, u"C:\\help\\none.chm", HH_HELP_CONTEXT, 1000), nullptr) << "no such file";
    // The unset values are deliberate inputs for the decoder: the null text must be recorded as an
    // empty "text=", the foreground of -1 as 0xFFFFFFFF, and the margins as plain -1.
    HH_POPUP p{sizeof p, nullptr, 2020, nullptr, {50, 60}, static_cast<COLORREF>(-1), 0xFFFFFF, {-1, -1, -1, -1},
               u"MS UI Gothic, 9"};
    HtmlHelpW(nullptr, u"C:\\help\\none.chm::/txt\\popup.txt", HH_DISPLAY_TEXT_POPUP, reinterpret_cast<DWORD_PTR>(&p));
    HtmlHelpW(nullptr, nullptr, HH_CLOSE_ALL, 0);
    HtmlHelpW(nullptr, nullptr, HH_UNINITIALIZE, cookie);
    // One line is expected per call, in call order, and the failed topic lookup is recorded like
    // the others. The cookie is inserted at run time because the test only knows that it isn't 0.
    std::string want = "HH_INITIALIZE cookie=" + std::to_string(cookie) +
                       "\nHH_HELP_CONTEXT file=C:\\help\\none.chm id=1000\n"
                       "HH_DISPLAY_TEXT_POPUP file=C:\\help\\none.chm::/txt\\popup.txt id=2020 text= pt=50,60 "
                       "fg=0xFFFFFFFF bg=0xFFFFFF margins=-1,-1,-1,-1 font=MS UI Gothic, 9\n"
                       "HH_CLOSE_ALL\nHH_UNINITIALIZE cookie=" + std::to_string(cookie) + "\n";
    EXPECT_EQ(PlatTestHtmlHelpCalls(), want);
}

}  // namespace
