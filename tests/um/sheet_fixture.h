#pragma once
// Jorrel.dll's sheets driven as compstui drives them: the test plays compstui's part (the pages
// it is given, the PSPINFO it places behind each, the SET_RESULT calls of the pages), and opens
// a page as the property sheet would, from its template with its procedure.
#include <windows.h>
#include <compstui.h>
#include <prsht.h>
#include <winddiui.h>

#include <vector>

#include "settings.h"
#include "settings_fixture.h"

namespace sheet_test {

struct AddedPage {
    std::vector<BYTE> bytes;  // the PROPSHEETPAGEW as given, then the PSPINFO behind it
    PROPSHEETPAGEW* Page() { return reinterpret_cast<PROPSHEETPAGEW*>(bytes.data()); }
    int Template() const { return static_cast<int>(reinterpret_cast<ULONG_PTR>(reinterpret_cast<const PROPSHEETPAGEW*>(bytes.data())->pszTemplate)); }
    std::u16string title;
};

class SheetTest : public settings_test::JorrelTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // compstui's side.
    static LONG_PTR CALLBACK ComPropSheet(HANDLE h, UINT function, LPARAM l1, LPARAM l2);
    std::vector<AddedPage> pages_;
    int refuseFrom_ = -1;  // index of the first page compstui refuses
    std::vector<std::pair<LPARAM, LPARAM>> setResults_;
    HANDLE hComPropSheet_ = reinterpret_cast<HANDLE>(0x5151);

    PROPSHEETUI_INFO info_{};
    DOCUMENTPROPERTYHEADER docHeader_{};
    DEVICEPROPERTYHEADER devHeader_{};
    HANDLE printer_ = nullptr;
    std::vector<BYTE> in_, out_;

    // The document sheet's header over in_ (empty: none) and out_ (5096 bytes).
    LONG DocInit(DWORD fMode = DM_IN_BUFFER | DM_OUT_BUFFER | DM_IN_PROMPT, bool withIn = true);
    LONG DocReason(WORD reason, LPARAM lParam);
    LONG DocSetResult(LRESULT result);
    LONG DevInit();
    LONG DevReason(WORD reason, LPARAM lParam);
    // The stored record with these options installed (others default).
    void StoreOptions(void (*set)(DeviceOptions&));
    DriverDevMode* In() { return reinterpret_cast<DriverDevMode*>(in_.data()); }
    settings_test::Fields DecodeOut() { return settings_test::Decode(Root(), "devmode", out_.data(), out_.size()); }

    // A page window as the sheet makes it: the template from the page's instance, its procedure,
    // WM_INITDIALOG with the page record compstui holds.
    HWND OpenPage(AddedPage& p, HWND parent);
    LRESULT Notify(HWND page, UINT code);
    HWND sheet_ = nullptr;  // a stand-in for the property sheet window the pages are children of
};

}  // namespace sheet_test
