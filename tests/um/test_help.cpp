// Context help of the pages as the layer's HTML Help records it: the topic of each page, popups
// on "<help file>::/txt\popup.txt" with the whole help map, the [Help] Font text popups, the
// control a right click on a dialog finds, and HTML Help's initialisation across pages.
#include <gtest/gtest.h>

#include <plat/test_ext.h>
#include <plat/test_kernel.h>
#include <plat/test_user.h>

#include <sstream>

#include "sheet_fixture.h"

using namespace settings_test;
using namespace sheet_test;

namespace {

const char16_t kHelpPrinter[] = u"Help printer";
const char kHelpFile[] = "C:\\Windows\\System32\\spool\\drivers\\x64\\3\\Plenaro.chm";

class HelpTest : public SheetTest {
protected:
    void SetUp() override {
        SheetTest::SetUp();
        ASSERT_TRUE(PlatTestAddDriver(u"Qov Plenaro R2760 Help", u"Jorrel.dll", nullptr, nullptr, u"Plenaro.chm"));
        ASSERT_TRUE(PlatTestAddPrinter(kHelpPrinter, u"Qov Plenaro R2760 Help", nullptr, u"LPT1:"));
        ClosePrinter(printer_);
        printer_ = Open(PRINTER_ALL_ACCESS, kHelpPrinter);
        Load();
        PlatTestClearHtmlHelpCalls();
    }
    // Opens the document sheet's pages of these templates (all when empty).
    std::vector<HWND> OpenDocPages() {
        EXPECT_EQ(DocInit(), 1);
        std::vector<HWND> out;
        for (auto& p : pages_) out.push_back(OpenPage(p, sheet_));
        return out;
    }
    static std::string Calls() { return PlatTestHtmlHelpCalls(); }
    static std::string Popup() { return std::string(kHelpFile) + "::/txt\\popup.txt"; }
    void CloseAll(std::vector<HWND>& pages) {
        for (HWND p : pages) DestroyWindow(p);
        pages.clear();
        DocReason(PROPSHEETUI_REASON_DESTROY, 0);
    }
};

TEST_F(HelpTest, EachPageHasItsTopic) {
    DriverIni("[UI]\r\nOther=1\r\n");
    std::vector<HWND> pages = OpenDocPages();
    ASSERT_EQ(pages.size(), 5u);
    PlatTestClearHtmlHelpCalls();
    for (HWND p : pages) Notify(p, PSN_HELP);
    std::string want;
    for (int topic : {1000, 1001, 1002, 1003, 1109})
        want += "HH_HELP_CONTEXT file=" + std::string(kHelpFile) + " id=" + std::to_string(topic) + "\n";
    EXPECT_EQ(Calls(), want);
    CloseAll(pages);
    pages_.clear();
    ASSERT_EQ(DevInit(), 1);
    HWND options = OpenPage(pages_[0], sheet_);
    PlatTestClearHtmlHelpCalls();
    Notify(options, PSN_HELP);
    EXPECT_EQ(Calls(), "HH_HELP_CONTEXT file=" + std::string(kHelpFile) + " id=1004\n");
    DestroyWindow(options);
    DevReason(PROPSHEETUI_REASON_DESTROY, 0);
}

TEST_F(HelpTest, PopupsWithTheWholeMap) {
    std::vector<HWND> pages = OpenDocPages();
    HWND paper = pages[0];
    PlatTestClearHtmlHelpCalls();
    HWND size = GetDlgItem(paper, 1107);
    HELPINFO hi{sizeof hi, HELPINFO_WINDOW, 1107, size, 0, {0, 0}};
    SendMessageW(paper, WM_HELP, 0, reinterpret_cast<LPARAM>(&hi));
    SendMessageW(paper, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(GetDlgItem(paper, 1124)), MAKELPARAM(0, 0));
    EXPECT_EQ(Calls(), "HH_TP_HELP_WM_HELP file=" + Popup() + " control=1107 pairs=135 context=2020\n" +
                           "HH_TP_HELP_CONTEXTMENU file=" + Popup() + " control=1124 pairs=135 context=2120\n");
    CloseAll(pages);
}

TEST_F(HelpTest, RightClickOnTheDialogFindsTheControl) {
    std::vector<HWND> pages = OpenDocPages();
    HWND layout = pages[3];  // the Output page: radio buttons inside group boxes
    auto at = [&](int id, int dx, int dy) {
        RECT r;
        GetWindowRect(GetDlgItem(layout, id), &r);
        return MAKELPARAM(r.left + dx, r.top + dy);
    };
    RECT box;
    GetWindowRect(GetDlgItem(layout, 1253), &box);
    PlatTestClearHtmlHelpCalls();
    // On a radio button inside the group: the radio button. An empty spot of the group: the group.
    SendMessageW(layout, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(layout), at(1254, 2, 2));
    SendMessageW(layout, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(layout),
                 MAKELPARAM(box.left + 3, box.bottom - 3));
    // Outside every control: nothing.
    SendMessageW(layout, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(layout), MAKELPARAM(box.left - 30000, 0));
    EXPECT_EQ(Calls(), "HH_TP_HELP_CONTEXTMENU file=" + Popup() + " control=1254 pairs=135 context=2202\n" +
                           "HH_TP_HELP_CONTEXTMENU file=" + Popup() + " control=1253 pairs=135 context=2200\n");
    CloseAll(pages);
}

TEST_F(HelpTest, FontModeShowsTextPopups) {
    DriverIni("[Help]\r\nFont=MS UI Gothic,9\r\n");
    std::vector<HWND> pages = OpenDocPages();
    HWND paper = pages[0];
    PlatTestClearHtmlHelpCalls();
    RECT r;
    GetWindowRect(GetDlgItem(paper, 1107), &r);
    for (int id : {1107, 1129}) {  // 1129, a picture, is not in the map: no popup
        HELPINFO hi{sizeof hi, HELPINFO_WINDOW, id, GetDlgItem(paper, id), 0, {0, 0}};
        SendMessageW(paper, WM_HELP, 0, reinterpret_cast<LPARAM>(&hi));
    }
    std::ostringstream want;
    want << "HH_DISPLAY_TEXT_POPUP file=" << Popup() << " id=2020 text= pt=" << r.left + (r.right - r.left) / 2 << ","
         << r.top << " fg=0xFFFFFFFF bg=0xFFFFFF margins=-1,-1,-1,-1 font=MS UI Gothic,9\n";
    EXPECT_EQ(Calls(), want.str());
    CloseAll(pages);
}

TEST_F(HelpTest, InitialisedOnceAndClosedByTheLastPage) {
    // Two sheets' Paper pages at once; HTML Help goes down only when the second closes.
    std::vector<HWND> first = OpenDocPages();
    std::vector<AddedPage> firstPages;
    firstPages.swap(pages_);  // the first sheet's page records stay where its pages point
    PROPSHEETUI_INFO firstInfo = info_;
    std::vector<HWND> second = OpenDocPages();
    EXPECT_EQ(Calls(), "HH_INITIALIZE cookie=1\n");
    DestroyWindow(first[0]);
    EXPECT_EQ(Calls(), "HH_INITIALIZE cookie=1\n");
    DestroyWindow(second[0]);
    EXPECT_EQ(Calls(), "HH_INITIALIZE cookie=1\nHH_CLOSE_ALL\nHH_UNINITIALIZE cookie=1\n");
    for (size_t i = 1; i < first.size(); ++i) DestroyWindow(first[i]);
    for (size_t i = 1; i < second.size(); ++i) DestroyWindow(second[i]);
    DocReason(PROPSHEETUI_REASON_DESTROY, 0);
    info_ = firstInfo;
    DocReason(PROPSHEETUI_REASON_DESTROY, 0);
    // Windows XP (5.1) also initialises it; Windows 2000 does not.
    PlatTestClearHtmlHelpCalls();
    PlatTestSetVersion(5, 0, 2195);
    pages_.clear();
    std::vector<HWND> old = OpenDocPages();
    EXPECT_EQ(Calls(), "");
    CloseAll(old);
}

TEST_F(HelpTest, NoHelpFileNoHelp) {
    ClosePrinter(printer_);
    printer_ = Open(PRINTER_ALL_ACCESS, kPrinter);
    std::vector<HWND> pages = OpenDocPages();
    HELPINFO hi{sizeof hi, HELPINFO_WINDOW, 1107, GetDlgItem(pages[0], 1107), 0, {0, 0}};
    SendMessageW(pages[0], WM_HELP, 0, reinterpret_cast<LPARAM>(&hi));
    Notify(pages[0], PSN_HELP);
    CloseAll(pages);
    EXPECT_EQ(Calls(), "");
}

}  // namespace
