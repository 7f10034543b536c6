// The page frame every page shares: the context in DWLP_USER, the PSPINFO behind the page, the
// property sheet notifications, help, the defaults and About buttons, and PSM_CHANGED; the
// device options page and the About page and dialog.
#include <wchar16.h>

#include <cstring>

#include "sheets.h"

namespace {

// Runs the driver's property pages and the About dialog from tables that tie control ids to texts
// and setting fields. On WM_INITDIALOG, TakePage stores the shared SheetContext in the window and
// records the page kind as a window property; later messages look both up. Clicks and list choices
// go straight into the context's settings, and the parent sheet is told with PSM_CHANGED. A page
// is drawn again from those settings whenever it becomes active, so changes made on another page
// show up. WM_DESTROY removes the property.
const WCHAR kKindProp[] = u"Jorrel.PageKind";

// Pairs a control id with the id of its localised text. Item 0 ends a table, so each table needs
// its closing {0, 0}.
struct TextRow {
    int item;
    DWORD text;
};

// The localised texts of each page's controls (controls a template lacks are passed over).
const TextRow kPaperTexts[] = {{1101, 11101}, {1104, 11102}, {1105, 11103}, {1106, 11104}, {1108, 11105},
                               {1109, 11106}, {1110, 11107}, {1111, 11108}, {1112, 11109}, {1113, 11110},
                               {1116, 11111}, {1117, 11112}, {1119, 11113}, {1120, 11114}, {1121, 11115},
                               {1123, 11116}, {1205, 11202}, {1228, 11210}, {1229, 11211}, {1131, 11117},
                               {1132, 11118}, {1001, 11005}, {1002, 11006}, {0, 0}};
// 1001 and 1002, the defaults and About buttons that DocumentPageProc handles, stand in each of
// the five document tables.
const TextRow kLayoutTexts[] = {{1151, 11151}, {1153, 11153}, {1152, 11152}, {1156, 11154}, {1160, 11155},
                                {1161, 11156}, {1162, 11157}, {1164, 11158}, {1166, 11159}, {1001, 11005},
                                {1002, 11006}, {1171, 11160}, {0, 0}};
const TextRow kQualityTexts[] = {{1201, 11201}, {1202, 11007}, {1203, 11008}, {1205, 11202}, {1211, 11203},
                                 {1212, 11204}, {1219, 11209}, {1213, 11205}, {1215, 11206}, {1216, 11207},
                                 {1217, 11208}, {1228, 11210}, {1229, 11211}, {1230, 11212}, {1001, 11005},
                                 {1002, 11006}, {0, 0}};
// Two controls can share one text: 1254 and 1275 both take 11007, and 1255 and 1276 both take
// 11008.
const TextRow kOutputTexts[] = {{1253, 11252}, {1254, 11007}, {1275, 11007}, {1255, 11008}, {1276, 11008},
                                {1274, 11260}, {1251, 11251}, {1257, 11253}, {1258, 11007}, {1259, 11008},
                                {1261, 11254}, {1262, 11255}, {1265, 11257}, {1266, 11258}, {1001, 11005},
                                {1002, 11006}, {0, 0}};
const TextRow kOtherTexts[] = {{1671, 12600}, {1672, 12601}, {1001, 11005}, {1002, 11006}, {0, 0}};
// 1310 and 1316 have the same text because they are two boxes for one field,
// LargeCapacityCassette.
const TextRow kDeviceTexts[] = {{1317, 11312}, {1301, 11301}, {1303, 11302}, {1304, 11303}, {1305, 11304},
                                {1306, 11305}, {1310, 11306}, {1316, 11306}, {1311, 11307}, {1312, 11308},
                                {1313, 11309}, {1314, 11310}, {1315, 11311}, {0, 0}};

// Indexed by page kind, so the entries must stay in the order of the SheetPageKind values. There
// is no entry for the About page.
const TextRow* const kPageTexts[] = {kPaperTexts, kLayoutTexts, kQualityTexts, kOutputTexts, kOtherTexts,
                                     kDeviceTexts};
// Help topic by page kind, in the same order as kPageTexts; FrameNotify passes it on for PSN_HELP.
const DWORD kTopics[] = {1000, 1001, 1002, 1003, 1109, 1004, 0};
// The control that gets the focus once PageDefaults has reset a page, by page kind.
const int kFirstControl[] = {1102, 1154, 1203, 1255, 1672, 1304, 0};

// Without localised texts the wording of the dialog template stays.
void LocalizeTexts(HWND dialog, const TextRow* rows) {
    if (!LocalizedTextsAvailable()) return;
    for (; rows->item; ++rows)
        if (GetDlgItem(dialog, rows->item)) SetLocalizedItemText(dialog, rows->item, rows->text);
}

// GetPropW answers null for a missing property, so the kind is stored plus one. A page without the
// property yields kPageKinds, which callers treat as no page.
SheetPageKind KindOf(HWND dialog) {
    auto v = reinterpret_cast<ULONG_PTR>(GetPropW(dialog, kKindProp));
    return v ? static_cast<SheetPageKind>(v - 1) : kPageKinds;
}

// Works from the template's resource id. A template given by name counts as 0 and, like any id not
// listed, is taken for the device page; a new page therefore needs its own case here.
SheetPageKind KindOfTemplate(LPCWSTR tmpl) {
    switch (IS_INTRESOURCE(tmpl) ? static_cast<int>(reinterpret_cast<ULONG_PTR>(tmpl)) : 0) {
        case 101:
        case 114: return kPaperPage;
        case 102: return kLayoutPage;
        case 103: return kQualityPage;
        case 104: return kOutputPage;
        case 123: return kOtherPage;
        case 112: return kAboutPage;
        default: return kDevicePage;
    }
}

// The frame's part of WM_INITDIALOG: the context, the PSPINFO behind the page, the page's kind.
SheetContext* TakePage(HWND dialog, LPARAM lParam) {
    // The property sheet passes the page's PROPSHEETPAGEW in lParam, and its own lParam field
    // carries the SheetContext.
    auto* psp = reinterpret_cast<PROPSHEETPAGEW*>(lParam);
    if (!psp) return nullptr;
    auto* ctx = reinterpret_cast<SheetContext*>(psp->lParam);
    SetWindowLongPtrW(dialog, DWLP_USER, psp->lParam);
    SheetPageKind kind = KindOfTemplate(psp->pszTemplate);
    // The stored value is the kind plus one, because kind 0 would otherwise look like a missing
    // property to KindOf.
    SetPropW(dialog, kKindProp, reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(kind) + 1));
    // The PSPINFO lies directly behind the page structure. Its place is found from dwSize, the
    // size the structure states for itself, and not from sizeof.
    if (ctx) ctx->PageInfo[kind] = reinterpret_cast<PSPINFO*>(reinterpret_cast<BYTE*>(psp) + psp->dwSize);
    return ctx;
}

// Controls a template lacks are skipped, which lets one table serve several pages.
void Check(HWND dialog, int id, BOOL on) {
    if (GetDlgItem(dialog, id)) CheckDlgButton(dialog, id, on ? BST_CHECKED : BST_UNCHECKED);
}

// The settings a page shows through its radio buttons and check boxes: {id, field, value when
// chosen} (a check box stores 1 when ticked, 0 when not).
struct Choice {
    int id;
    size_t offset;
    LONG value;
    bool check;
};

// Reads a setting by its byte offset in PrivateSettings. The field must be a LONG, since both
// tables read and write through this pointer.
LONG* Field(DriverSettings* s, size_t offset) { return reinterpret_cast<LONG*>(reinterpret_cast<BYTE*>(&s->s) + offset); }

#define AT(member) offsetof(PrivateSettings, member)
// Radio buttons of one group share an offset and differ in value: Orientation 1 marks 1109 and 2
// marks 1110, while any other value marks neither. For check boxes the value column is not read.
const Choice kChoices[] = {
    {1109, AT(Job.Orientation), 1, false},     {1110, AT(Job.Orientation), 2, false},
    {1112, AT(Job.FitToPage), 0, false},       {1113, AT(Job.FitToPage), 1, false},
    {1153, AT(Layout.Separator), 1, true},     {1160, AT(Layout.Duplex), 0, false},
    {1161, AT(Layout.Duplex), 1, false},       {1202, AT(Quality.TonerSave), 1, false},
    {1203, AT(Quality.TonerSave), 0, false},   {1230, AT(Quality.SlowSpeed), 1, true},
    {1254, AT(Job.Collate), 1, false},         {1255, AT(Job.Collate), 0, false},
    {1275, AT(Job.RotateSort), 1, false},      {1276, AT(Job.RotateSort), 0, false},
    {1672, AT(Auth.ApplicationDuplex), 1, true},
};
#undef AT

// Ties a list to the field that holds the value of its chosen item, which is not the item's
// position.
struct ComboRow {
    int id;
    size_t offset;
};
const ComboRow kCombos[] = {{1107, offsetof(PrivateSettings, Job.OriginalSize)},
                            {1122, offsetof(PrivateSettings, Job.Source)},
                            {1124, offsetof(PrivateSettings, Job.MediaType)},
                            {1154, offsetof(PrivateSettings, Layout.Nup)},
                            {1163, offsetof(PrivateSettings, Layout.Booklet)},
                            {1165, offsetof(PrivateSettings, Layout.BindingPosition)},
                            {1206, offsetof(PrivateSettings, Quality.ResolutionIndex)}};

// Copies the settings into whatever controls the page has, so one function serves each document
// page. It also writes back: Zoom is corrected here even if the user touches nothing.
void ShowDocumentPage(HWND dialog, SheetContext* ctx) {
    DriverSettings* s = &ctx->Settings;
    for (const Choice& c : kChoices) {
        LONG v = *Field(s, c.offset);
        Check(dialog, c.id, c.check ? v != 0 : v == c.value);
    }
    for (const ComboRow& c : kCombos)
        if (GetDlgItem(dialog, c.id)) SelectComboValue(GetDlgItem(dialog, c.id), *Field(s, c.offset), 0);
    if (GetDlgItem(dialog, 1102)) {
        SetEditSpinRange(dialog, 1102, 1103, 1, 999, &s->s.Job.Copies);
        SetDlgItemInt(dialog, 1102, static_cast<UINT>(s->s.Job.Copies), FALSE);
    }
    if (GetDlgItem(dialog, 1114)) {
        // Zoom is in tenths of a percent. Values outside 250 to 4000, which is 25 to 400 percent,
        // go back to 100 percent.
        if (s->s.Job.Zoom < 250 || s->s.Job.Zoom > 4000) s->s.Job.Zoom = 1000;
        LONG percent = s->s.Job.Zoom / 10;
        SetEditSpinRange(dialog, 1114, 1115, 25, 400, &percent);
        // The edit field shows whole percents, so 1255 is shown as 125 and stored as 1250. The
        // value is read back after the range call, which gets percent by address.
        s->s.Job.Zoom = percent * 10;
        SetDlgItemInt(dialog, 1114, static_cast<UINT>(percent), FALSE);
    }
}

void InitDocumentPage(HWND dialog, SheetContext* ctx, SheetPageKind kind) {
    LocalizeTexts(dialog, kPageTexts[kind]);
    // The lists must be filled before ShowDocumentPage, which selects an item in them by value.
    for (const ComboRow& c : kCombos)
        if (GetDlgItem(dialog, c.id)) FillComboFromTable(dialog, c.id, *Field(&ctx->Settings, c.offset));
    if (kind == kPaperPage) {
        int os = GetOsKind();
        if (os == 2 || os == 4) HandleHelp(dialog, nullptr, kHelpInit, 0);
    } else {
        RemoveContextHelpStyle(dialog);
    }
    ShowDocumentPage(dialog, ctx);
    if (kind == kPaperPage) {
        // The driver ini may move the paper controls (one set of offsets for the size lists).
        ControlRect r;
        // Controls stay where the template put them when the ini has no rectangle for the key.
        if (ReadControlRect(u"ControlRectDS", &r))
            for (int id : {1107, 1118, 1120, 1122, 1124, 1132}) OffsetControl(dialog, id, r);
        const std::pair<LPCWSTR, int> singles[] = {{u"ControlRectOT", 1108}, {u"ControlRectPR", 1109},
                                                   {u"ControlRectLR", 1110}, {u"ControlRectPI", 1129},
                                                   {u"ControlRectLI", 1130}};
        // Here each key moves one control. The result r is reused, so it may be applied just after
        // a successful read.
        for (auto [key, id] : singles)
            if (ReadControlRect(key, &r)) OffsetControl(dialog, id, r);
    }
}

// Puts one page back to its defaults, leaving the other pages' own settings to them. The rule
// functions run after the defaults, so that they work on the new values, and the page is redrawn
// after that.
void PageDefaults(HWND dialog, SheetContext* ctx, SheetPageKind kind) {
    DriverSettings* s = &ctx->Settings;
    GetCountryCode();
    switch (kind) {
        case kPaperPage:
            SetPaperPageDefaults(s);
            RulePaperSize(s);
            RuleZoom(s);
            break;
        case kLayoutPage:
            SetLayoutPageDefaults(s);
            RuleNup(s);
            RuleBindingPosition(s);
            break;
        case kQualityPage: SetQualityPageDefaults(s); break;
        case kOutputPage:
            SetOutputPageDefaults(s);
            RuleCollate(s);
            RuleBindingPosition(s);
            break;
        case kOtherPage: s->s.Auth.ApplicationDuplex = 0; break;
        // Device and About pages have no defaults, so they leave before the redraw and the change
        // notice.
        default: return;
    }
    ShowDocumentPage(dialog, ctx);
    // PSM_CHANGED makes the sheet enable its Apply button.
    SendMessageW(GetParent(dialog), PSM_CHANGED, reinterpret_cast<WPARAM>(dialog), 0);
    HWND first = GetDlgItem(dialog, kFirstControl[kind]);
    // A disabled window must not receive the focus, as the keyboard would then reach no usable
    // control.
    if (first && IsWindowEnabled(first)) SetFocus(first);
}

// Answers the sheet's notifications. The return value just says that the message was handled; the
// actual answer goes into DWLP_MSGRESULT.
BOOL FrameNotify(HWND dialog, SheetContext* ctx, SheetPageKind kind, const NMHDR* n) {
    switch (n->code) {
        case PSN_SETACTIVE:
            // The settings may have changed on another page since this one was last shown. The
            // comparison relies on the document pages being numbered ahead of the others, with
            // kOtherPage last among them.
            if (kind <= kOtherPage) ShowDocumentPage(dialog, ctx);
            SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 0);
            return TRUE;
        case PSN_APPLY:
            // The settings are applied before the result is marked as OK. Pages that are not
            // document pages have nothing to apply here.
            if (kind <= kOtherPage) ApplySheetSettings(dialog);
            SetSheetResultOk(ctx, kind);
            SetWindowLongPtrW(dialog, DWLP_MSGRESULT, PSNRET_NOERROR);
            return TRUE;
        case PSN_HELP: HandleHelp(dialog, nullptr, kHelpTopic, kTopics[kind]); return TRUE;
        default: return FALSE;
    }
}

// ---- Device options ----

struct OptionBox {
    int id;
    LONG DeviceOptions::*field;
};
// 1310 and 1316 point to the same field, so a click on one also shows on the other after
// TickOptions, where a page has both.
const OptionBox kOptionBoxes[] = {{1303, &DeviceOptions::Cassette2}, {1304, &DeviceOptions::Cassette3},
                                  {1305, &DeviceOptions::Cassette4}, {1306, &DeviceOptions::Cassette5},
                                  {1310, &DeviceOptions::LargeCapacityCassette},
                                  {1316, &DeviceOptions::LargeCapacityCassette},
                                  {1312, &DeviceOptions::DuplexUnit}, {1313, &DeviceOptions::TwoBinTray},
                                  {1314, &DeviceOptions::Finisher}, {1315, &DeviceOptions::PunchUnit}};

// Shows the stored options. It runs after each click as well, because one option can switch others
// off.
void TickOptions(HWND dialog, const DeviceOptions& o) {
    for (const OptionBox& b : kOptionBoxes) Check(dialog, b.id, o.*b.field != 0);
}

void OptionClicked(SheetContext* ctx, int id, BOOL on) {
    DriverSettings* s = &ctx->Settings;
    DeviceOptions& o = s->s.Options;
    // The clicked field is stored first; the cases below then adjust the options that depend on
    // it, and the rule functions see the new value.
    for (const OptionBox& b : kOptionBoxes)
        if (b.id == id) o.*b.field = on ? 1 : 0;
    switch (id) {
        case 1303:
            // Cassettes 3 to 5 need cassette 2, so removing it removes them too.
            if (!on) o.Cassette3 = o.Cassette4 = o.Cassette5 = 0;
            break;
        case 1304: RuleCassette3(s); break;
        case 1305: RuleCassette4(s); break;
        case 1306: RuleCassette5(s); break;
        case 1310:
            // The large cassette in this form replaces cassettes 3 to 5; the form behind 1316
            // leaves cassette 3 in place.
            if (on) o.Cassette3 = o.Cassette4 = o.Cassette5 = 0;
            break;
        case 1316:
            if (on) o.Cassette4 = o.Cassette5 = 0;
            break;
        case 1313:
            // The two-bin tray excludes the finisher, and the punch unit goes with the finisher.
            if (on) o.Finisher = o.PunchUnit = 0;
            break;
        case 1314:
            // Adding the finisher drops the two-bin tray; removing it also drops the punch unit,
            // which cannot stand without it.
            if (on) o.TwoBinTray = 0;
            else o.PunchUnit = 0;
            break;
        case 1315:
            // The punch unit brings the finisher along. With the tray ticked, a click here ends
            // with TwoBinTray 0, Finisher 1 and PunchUnit 1.
            if (on) {
                o.TwoBinTray = 0;
                o.Finisher = 1;
            }
            break;
        default: break;
    }
}

void InitDevicePage(HWND dialog, SheetContext* ctx) {
    LocalizeTexts(dialog, kDeviceTexts);
    LONG models = GetProfileCount();
    if (HWND list = GetDlgItem(dialog, 1318)) {
        for (LONG n = 1; n <= models; ++n) {
            WCHAR nick[33];
            // A profile without a readable name is left out of the list, so list positions and
            // profile indices can differ.
            if (!GetMultiDeviceString(n - 1, u"NickName", nick, 33)) continue;
            LRESULT at = SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(nick));
            if (at < 0) continue;
            // The profile index is kept as item data, since the position does not identify the
            // profile. The selection and PSN_APPLY both depend on it.
            SendMessageW(list, CB_SETITEMDATA, static_cast<WPARAM>(at), n - 1);
            if (n - 1 == ctx->ProfileIndex) SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
        }
    }
    TickOptions(dialog, ctx->Settings.s.Options);
    // Users who are not administrators can look at the options and the model but change neither.
    if (!ctx->IsAdmin) {
        for (const OptionBox& b : kOptionBoxes) EnableControl(dialog, b.id, FALSE);
        for (int id : {1301, 1311, 1317, 1318}) EnableControl(dialog, id, FALSE);
    }
    int os = GetOsKind();
    if (os == 2 || os == 4) HandleHelp(dialog, nullptr, kHelpInit, 0);
}

// ---- About ----

void InitAbout(HWND dialog, SheetContext* ctx) {
    // Serves the About page and the About dialog alike, so the OK button is looked for before its
    // text is set.
    if (LocalizedTextsAvailable()) {
        SetWindowTextW(dialog, GetLocalizedString(10006));
        if (GetDlgItem(dialog, IDOK)) SetLocalizedItemText(dialog, IDOK, 11013);
        SetLocalizedItemText(dialog, 1353, 12300);
    }
    // A null context is allowed here and leads to a null printer handle; without printer
    // information the name in the template stays.
    PRINTER_INFO_2W* info = GetPrinterInfo2(ctx ? ctx->PrinterHandle : nullptr);
    if (info && info->pDriverName) SetDlgItemTextW(dialog, 1351, info->pDriverName);
    // The printer information is owned by this function. LocalFree accepts null, so the failed
    // case needs no test.
    LocalFree(info);
}

}  // namespace

// Runs a modal dialog from this module's resources and returns the value given to EndDialog, or -1
// when the template cannot be loaded. The page's DWLP_USER value goes along as the init parameter,
// so the dialog works on the same SheetContext.
INT_PTR OpenModuleDialog(HWND page, int templateId, DLGPROC proc) {
    HMODULE self = SettingsModuleInstance();
    HRSRC r = FindResourceW(self, MAKEINTRESOURCEW(templateId), RT_DIALOG);
    auto* tmpl = r ? static_cast<LPCDLGTEMPLATEW>(LockResource(LoadResource(self, r))) : nullptr;
    if (!tmpl) return -1;
    return DialogBoxIndirectParamW(self, tmpl, page, proc, GetWindowLongPtrW(page, DWLP_USER));
}

// Serves the document pages; the tables decide what each one does. The context and kind are looked
// up ahead of the switch, so messages that arrive before WM_INITDIALOG find neither, and the
// notification and command cases then return FALSE.
INT_PTR CALLBACK DocumentPageProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    SheetContext* ctx = GetSheetContext(dialog);
    SheetPageKind kind = KindOf(dialog);
    switch (msg) {
        case WM_INITDIALOG:
            ctx = TakePage(dialog, lParam);
            // The kind is asked for again because the copy read at the top dates from before
            // TakePage stored it.
            if (ctx) InitDocumentPage(dialog, ctx, KindOf(dialog));
            return TRUE;
        case WM_NOTIFY:
            return ctx && kind < kPageKinds ? FrameNotify(dialog, ctx, kind, reinterpret_cast<NMHDR*>(lParam)) : FALSE;
        case WM_HELP: HandleHelp(dialog, nullptr, kHelpWmHelp, lParam); return TRUE;
        case WM_CONTEXTMENU: HandleHelp(dialog, reinterpret_cast<HWND>(wParam), kHelpContextMenu, lParam); return TRUE;
        case WM_COMMAND: {
            if (!ctx || kind >= kPageKinds) return FALSE;
            int id = LOWORD(wParam);
            if (HIWORD(wParam) == BN_CLICKED) {
                if (id == 1001) {
                    PageDefaults(dialog, ctx, kind);
                    return TRUE;
                }
                if (id == 1002) {
                    OpenModuleDialog(dialog, 106, AboutDialogProc);
                    return TRUE;
                }
                for (const Choice& c : kChoices) {
                    if (c.id != id) continue;
                    LONG* f = Field(&ctx->Settings, c.offset);
                    // A check box stores its present tick, a radio button the value of its row:
                    // 1113 stores FitToPage = 1.
                    LONG v = c.check ? (IsDlgButtonChecked(dialog, id) == BST_CHECKED ? 1 : 0) : c.value;
                    // Clicking the radio button that is already chosen changes nothing, and the
                    // sheet is not marked as changed.
                    if (*f != v) {
                        *f = v;
                        SendMessageW(GetParent(dialog), PSM_CHANGED, reinterpret_cast<WPARAM>(dialog), 0);
                    }
                    return TRUE;
                }
            }
            if (HIWORD(wParam) == CBN_SELCHANGE) {
                for (const ComboRow& c : kCombos) {
                    if (c.id != id) continue;
                    LONG* f = Field(&ctx->Settings, c.offset);
                    // The list is compared with the stored value, so choosing the same item again
                    // does not mark the sheet as changed.
                    if (IsComboSelectionChanged(dialog, wParam, *f)) {
                        *f = GetComboSelectedValue(dialog, id);
                        SendMessageW(GetParent(dialog), PSM_CHANGED, reinterpret_cast<WPARAM>(dialog), 0);
                    }
                    return TRUE;
                }
            }
            return FALSE;
        }
        case WM_DESTROY:
            if (kind == kPaperPage) HandleHelp(dialog, nullptr, kHelpClose, 0);
            // Windows requires a window's properties to be removed before it is gone. The kind was
            // read at the top, so the help test above does not depend on this order.
            RemovePropW(dialog, kKindProp);
            return FALSE;
        default: return FALSE;
    }
}

// Handles the device options page. Activation and apply are done here because the options have
// their own table; other notifications, such as help, go on to FrameNotify.
INT_PTR CALLBACK DevicePageProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    SheetContext* ctx = GetSheetContext(dialog);
    switch (msg) {
        case WM_INITDIALOG:
            ctx = TakePage(dialog, lParam);
            if (ctx) InitDevicePage(dialog, ctx);
            return TRUE;
        case WM_NOTIFY: {
            auto* n = reinterpret_cast<NMHDR*>(lParam);
            if (!ctx) return FALSE;
            if (n->code == PSN_SETACTIVE) {
                TickOptions(dialog, ctx->Settings.s.Options);
                SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 0);
                return TRUE;
            }
            if (n->code == PSN_APPLY) {
                SetSheetResultOk(ctx, kDevicePage);
                HWND list = GetDlgItem(dialog, 1318);
                LRESULT sel = list ? SendMessageW(list, CB_GETCURSEL, 0, 0) : CB_ERR;
                // The chosen profile is saved to the printer at this point and not when it is
                // picked in the list. With no profiles or no selection, the saved index is left
                // alone.
                if (GetProfileCount() > 0 && sel != CB_ERR)
                    SetProfileIndex(ctx->PrinterHandle,
                                    static_cast<LONG>(SendMessageW(list, CB_GETITEMDATA, static_cast<WPARAM>(sel), 0)));
                SetWindowLongPtrW(dialog, DWLP_MSGRESULT, PSNRET_NOERROR);
                return TRUE;
            }
            return FrameNotify(dialog, ctx, kDevicePage, n);
        }
        case WM_HELP: HandleHelp(dialog, nullptr, kHelpWmHelp, lParam); return TRUE;
        case WM_CONTEXTMENU: HandleHelp(dialog, reinterpret_cast<HWND>(wParam), kHelpContextMenu, lParam); return TRUE;
        case WM_COMMAND: {
            int id = LOWORD(wParam);
            if (!ctx) return FALSE;
            // Ids in this range without a row in kOptionBoxes change no field in OptionClicked.
            if (HIWORD(wParam) == BN_CLICKED && id >= 1303 && id <= 1316) {
                OptionClicked(ctx, id, IsDlgButtonChecked(dialog, id) == BST_CHECKED);
                // Redraws the whole set, as OptionClicked may have changed boxes other than the
                // clicked one.
                TickOptions(dialog, ctx->Settings.s.Options);
                SendMessageW(GetParent(dialog), PSM_CHANGED, reinterpret_cast<WPARAM>(dialog), 0);
                return TRUE;
            }
            if (id == 1318 && HIWORD(wParam) == CBN_SELCHANGE) {
                LONG model = GetComboSelectedValue(dialog, 1318);
                if (model != ctx->ProfileIndex) {
                    ctx->ProfileIndex = model;
                    // Must follow the new ProfileIndex, as the function is given nothing but the
                    // context to find the profile.
                    ReadProfileVisibility(ctx);
                    SendMessageW(GetParent(dialog), PSM_CHANGED, reinterpret_cast<WPARAM>(dialog), 0);
                }
                return TRUE;
            }
            return FALSE;
        }
        case WM_DESTROY:
            HandleHelp(dialog, nullptr, kHelpClose, 0);
            RemovePropW(dialog, kKindProp);
            return FALSE;
        default: return FALSE;
    }
}

INT_PTR CALLBACK AboutPageProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        // TakePage runs as the argument, so the property and context are in place before the texts
        // are filled in.
        case WM_INITDIALOG: InitAbout(dialog, TakePage(dialog, lParam)); return TRUE;
        case WM_NOTIFY:
            if (reinterpret_cast<NMHDR*>(lParam)->code == PSN_APPLY) {
                // The page holds no settings, so it agrees to the apply without saving anything.
                SetWindowLongPtrW(dialog, DWLP_MSGRESULT, PSNRET_NOERROR);
                return TRUE;
            }
            return FALSE;
        case WM_DESTROY: RemovePropW(dialog, kKindProp); return FALSE;
        default: return FALSE;
    }
}

// Procedure of the modal dialog behind button 1002. Its lParam is the SheetContext itself and not
// a PROPSHEETPAGEW, so TakePage must not be used here.
INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_INITDIALOG:
            // The opening page's context, so the dialog names that sheet's printer.
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            InitAbout(dialog, reinterpret_cast<SheetContext*>(lParam));
            return TRUE;
        case WM_COMMAND:
            // Escape and the close box arrive as IDCANCEL, so both ids have to end the dialog.
            if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
                EndDialog(dialog, LOWORD(wParam));
                return TRUE;
            }
            return FALSE;
        default: return FALSE;
    }
}
