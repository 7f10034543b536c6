/*
 * Hosts the driver's document and device property sheets inside a test, with no real property
 * sheet dialog. DocInit and DevInit fill a header and info_, then hand them to the sheet function,
 * which adds its pages through ComPropSheet; these collect in pages_, and OpenPage makes windows
 * from them. DocReason and DevReason send later reasons through the same info_, so an Init call
 * has to come first. ComPropSheet is static and finds the fixture through g_current, which is set
 * only between SetUp and TearDown.
 */
#include "sheet_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace sheet_test {
namespace {

SheetTest* g_current = nullptr;
// File-wide because a window procedure gets no fixture pointer; SetUp resets it so that counts do
// not carry over between tests.
int g_changed = 0;

LRESULT CALLBACK SheetStandInProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (msg == PSM_CHANGED) ++g_changed;
    return DefWindowProcW(h, msg, w, l);
}

}  // namespace

int ChangedCount() { return g_changed; }

void SheetTest::SetUp() {
    JorrelTest::SetUp();
    g_current = this;
    g_changed = 0;
    printer_ = Open(PRINTER_ALL_ACCESS);
    WNDCLASSW wc{};
    wc.lpfnWndProc = SheetStandInProc;
    wc.lpszClassName = u"SheetStandIn";
    RegisterClassW(&wc);
    sheet_ = CreateWindowExW(0, u"SheetStandIn", u"sheet", WS_POPUP, 0, 0, 700, 700, nullptr, nullptr, nullptr, nullptr);
}

void SheetTest::TearDown() {
    if (sheet_) DestroyWindow(sheet_);
    if (printer_) ClosePrinter(printer_);
    g_current = nullptr;
    JorrelTest::TearDown();
}

LONG_PTR CALLBACK SheetTest::ComPropSheet(HANDLE h, UINT function, LPARAM l1, LPARAM l2) {
    SheetTest* t = g_current;
    if (!t || h != t->hComPropSheet_) return 0;
    if (function == CPSFUNC_ADD_PROPSHEETPAGEW) {
        auto* page = reinterpret_cast<const PROPSHEETPAGEW*>(l1);
        // With refuseFrom_ at 2, two pages are taken and the third gets 0; the default of -1
        // refuses none.
        if (t->refuseFrom_ >= 0 && static_cast<int>(t->pages_.size()) >= t->refuseFrom_) return 0;
        AddedPage p;
        // Sized by the page's own dwSize, so data the caller appended to the structure is kept and
        // the PSPINFO starts right behind it.
        p.bytes.resize(page->dwSize + sizeof(PSPINFO));
        std::memcpy(p.bytes.data(), page, page->dwSize);
        // Page handles count from 1 and equal the value returned below, which leaves 0 free to
        // mean refusal.
        PSPINFO info{sizeof(PSPINFO), 0, h, reinterpret_cast<HANDLE>(t->pages_.size() + 1), ComPropSheet};
        std::memcpy(p.bytes.data() + page->dwSize, &info, sizeof info);
        if (page->pszTitle) p.title = page->pszTitle;
        // When pages_ grows, its elements are moved and their byte buffers stay where they are, so
        // a Page() pointer already given to a window remains valid.
        t->pages_.push_back(std::move(p));
        return static_cast<LONG_PTR>(t->pages_.size());
    }
    if (function == CPSFUNC_SET_RESULT) {
        t->setResults_.emplace_back(l1, l2);
        return 1;
    }
    return 0;
}

LONG SheetTest::DocInit(DWORD fMode, bool withIn) {
    // A filled in_ is kept, so a test can edit In() before calling this.
    if (withIn && in_.empty()) in_ = DefaultDevMode();
    out_.assign(DRIVER_DEVMODE_SIZE, 0);
    auto* o = reinterpret_cast<DEVMODEW*>(out_.data());
    o->dmSize = sizeof(DEVMODEW);
    o->dmDriverExtra = DRIVER_PRIVATE_SIZE;
    docHeader_ = DOCUMENTPROPERTYHEADER{sizeof docHeader_, 0, printer_, const_cast<LPWSTR>(settings_test::kPrinter),
                                        withIn ? reinterpret_cast<PDEVMODEW>(in_.data()) : nullptr,
                                        reinterpret_cast<PDEVMODEW>(out_.data()), DRIVER_DEVMODE_SIZE, fMode};
    // Opening a second sheet overwrites info_; a test with two sheets open must save it and put it
    // back before ending the first.
    info_ = PROPSHEETUI_INFO{sizeof info_, PROPSHEETUI_INFO_VERSION, PSUIINFO_UNICODE, PROPSHEETUI_REASON_INIT,
                             hComPropSheet_, ComPropSheet, reinterpret_cast<LPARAM>(&docHeader_), 0, 0};
    return docSheets_(&info_, 0);
}

LONG SheetTest::DocReason(WORD reason, LPARAM lParam) {
    info_.Reason = reason;
    return docSheets_(&info_, lParam);
}

LONG SheetTest::DocSetResult(LRESULT result) {
    SETRESULT_INFO r{sizeof r, 0, reinterpret_cast<HANDLE>(1), result};
    return DocReason(PROPSHEETUI_REASON_SET_RESULT, reinterpret_cast<LPARAM>(&r));
}

LONG SheetTest::DevInit() {
    devHeader_ = DEVICEPROPERTYHEADER{sizeof devHeader_, 0, printer_, const_cast<LPWSTR>(settings_test::kPrinter)};
    info_ = PROPSHEETUI_INFO{sizeof info_, PROPSHEETUI_INFO_VERSION, PSUIINFO_UNICODE, PROPSHEETUI_REASON_INIT,
                             hComPropSheet_, ComPropSheet, reinterpret_cast<LPARAM>(&devHeader_), 0, 0};
    return devSheets_(&info_, 0);
}

LONG SheetTest::DevReason(WORD reason, LPARAM lParam) {
    info_.Reason = reason;
    return devSheets_(&info_, lParam);
}

void SheetTest::StoreOptions(void (*set)(DeviceOptions&)) {
    ASSERT_TRUE(event_(const_cast<LPWSTR>(settings_test::kPrinter), PRINTER_EVENT_INITIALIZE, 0, 0));
    std::vector<BYTE> rec = Data(u"PrinterData");
    ASSERT_EQ(rec.size(), sizeof(DriverSettings));
    auto* s = reinterpret_cast<DriverSettings*>(rec.data());
    set(s->s.Options);
    SetData(u"PrinterData", REG_BINARY, rec.data(), static_cast<DWORD>(rec.size()));
}

HWND SheetTest::OpenPage(AddedPage& p, HWND parent) {
    PROPSHEETPAGEW* page = p.Page();
    HRSRC r = FindResourceW(page->hInstance, page->pszTemplate, RT_DIALOG);
    // EXPECT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_NE(r, nullptr);
    if (!r) return nullptr;
    auto* tmpl = static_cast<LPCDLGTEMPLATEW>(LockResource(LoadResource(page->hInstance, r)));
    // The window is given a pointer into p.bytes, so p's buffer must outlive it.
    return CreateDialogIndirectParamW(page->hInstance, tmpl, parent, page->pfnDlgProc, reinterpret_cast<LPARAM>(page));
}

LRESULT SheetTest::Notify(HWND page, UINT code) {
    PSHNOTIFY n{};
    n.hdr.hwndFrom = sheet_;
    n.hdr.code = code;
    SendMessageW(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
    // A dialog procedure's own return value only says whether it handled the message; the answer
    // itself is left in DWLP_MSGRESULT.
    return GetWindowLongPtrW(page, DWLP_MSGRESULT);
}

}  // namespace sheet_test
