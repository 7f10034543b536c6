// The small services every page and dialog uses: the context of a dialog, combo boxes through
// the value tables, edit and spin coupling, decimal edits, the environment checks, the layout
// overrides of the driver ini, and context help from the driver's HTML Help file.
#include <htmlhelp.h>
#include <wchar16.h>

#include <cstring>

#include "sheets.h"

// Helper functions that dialog code calls with a window handle, nearly all of them keeping no
// state of their own. Settings are reached through a context pointer kept in the dialog's user
// slot, and combo boxes carry their setting values as item data, so the fill, select and read
// functions translate between list positions and values. Decimal edits hold scaled integers: text
// is filtered first and parsed only if nothing had to be removed. Help requests enter through
// HandleHelp, which finds the help file, takes the module lock and then opens a topic or a popup
// chosen through the table below. The shared state is the HTML Help cookie and its user count,
// both changed only under that lock.
const DWORD kHelpMap[] = {
    1001, 5020, 1002, 5021, 1003, 5020, 1303, 2610, 1304, 2620, 1305, 2630, 1306, 2640, 1310, 2650, 1312, 2660,
    1313, 2680, 1314, 2690, 1315, 2700, 1101, 2000, 1103, 2000, 1102, 2000, 1104, 2000, 1106, 2020, 1107, 2020,
    1108, 2080, 1109, 2080, 1110, 2080, 1112, 2140, 1114, 2140, 1115, 2140, 1116, 2140, 1113, 2160, 1117, 2040,
    1118, 2040, 1119, 2060, 1120, 2060, 1121, 2100, 1122, 2100, 1123, 2120, 1124, 2120, 1131, 2850, 1132, 2860,
    1901, 2870, 1902, 4400, 1151, 2260, 1154, 2260, 1153, 2280, 1152, 2270, 1156, 2340, 1160, 2341, 1161, 2342,
    1162, 2300, 1163, 2300, 1165, 2820, 1166, 2830, 1201, 2370, 1202, 2371, 1203, 2372, 1205, 2390, 1206, 2390,
    1211, 2490, 1217, 2500, 1212, 2501, 1213, 2502, 1219, 2503, 1228, 2480, 1229, 2480, 1230, 2940, 1253, 2200,
    1254, 2202, 1255, 2201, 1257, 2220, 1258, 2222, 1259, 2221, 1274, 2720, 1275, 2722, 1276, 2721, 1251, 2520,
    1252, 2520, 1273, 2520, 1262, 2540, 1263, 2540, 1266, 2570, 1267, 2570, 1651, 2740, 1654, 2750, 1655, 2751,
    1656, 2770, 1601, 2900, 1602, 2901, 1603, 2902, 1604, 2910, 1606, 2911, 1607, 2912, 1608, 2913, 1615, 2914,
    1605, 2915, 1609, 2920, 1610, 2922, 1611, 2921, 1616, 2930, 1618, 2932, 1619, 2931, 1801, 2925, 1402, 3000,
    1403, 3010, 1404, 3012, 1405, 3011, 1406, 3030, 1407, 3030, 1408, 3050, 1409, 3050, 1410, 3050, 1411, 3050,
    1412, 3070, 1413, 3070, 1414, 3070, 1415, 3070, 1419, 3100, 1417, 3091, 1416, 3090, 1451, 4300, 1552, 4130,
    1553, 4120, 1554, 4121, 1556, 4140, 1557, 4140, 1558, 4140, 1559, 4140, 1561, 4160, 1562, 4160, 1563, 4160,
    1564, 4160, 1702, 2880, 1278, 2950, 1280, 2951, 1279, 2952, 1171, 2960, 1,    5501, 2,    5500, 9,    5502,
    0,    0};
// The table holds pairs of control id and help topic id, ended by a pair of zeros that stops both
// HTML Help and the search in ShowHelpPopup. Controls may share a topic, as 1001 and 1003 share
// 5020. The 136 pairs include the terminator, so adding or removing a pair means changing this
// count too.
static_assert(sizeof kHelpMap == 136 * 2 * sizeof(DWORD));

// Reads the pointer from the DWLP_USER slot. The result is null for a null dialog and as long as
// nothing has been stored in the slot, so callers have to check it.
SheetContext* GetSheetContext(HWND dialog) {
    return dialog ? reinterpret_cast<SheetContext*>(GetWindowLongPtrW(dialog, DWLP_USER)) : nullptr;
}

// The result points into the context itself, so writes through it change the live settings and it
// must not outlive the context.
DriverSettings* GetSheetSettings(HWND dialog) {
    SheetContext* ctx = GetSheetContext(dialog);
    return ctx ? &ctx->Settings : nullptr;
}

BOOL SetLocalizedItemText(HWND dialog, int item, DWORD textId) {
    return SetDlgItemTextW(dialog, item, GetLocalizedString(textId));
}

void EnableControl(HWND dialog, int id, BOOL enable) {
    HWND c = GetDlgItem(dialog, id);
    // The two negations reduce both BOOLs to 0 or 1, so different non-zero values count as equal.
    // EnableWindow is then called only on a real change, and a control missing from this dialog is
    // ignored.
    if (c && !IsWindowEnabled(c) != !enable) EnableWindow(c, enable);
}

void SetEditSpinRange(HWND dialog, int editId, int spinId, LONG min, LONG max, LONG* value) {
    // A value outside the range goes to min, not to the nearer bound: with 25 to 400, both 10 and
    // 500 become 25. The caller's variable is changed too.
    if (*value < min || *value > max) *value = min;
    int digits = 1;
    // Counts the decimal digits of max: 400 goes to 40 and then 4, giving 3.
    for (LONG v = max; v >= 10; v /= 10) ++digits;
    // These four edits accept one character more than max has digits.
    if (editId == 1409 || editId == 1413 || editId == 1557 || editId == 1562) ++digits;
    SendDlgItemMessageW(dialog, editId, EM_LIMITTEXT, static_cast<WPARAM>(digits), 0);
    SendDlgItemMessageW(dialog, spinId, UDM_SETRANGE32, static_cast<WPARAM>(min), static_cast<LPARAM>(max));
    // The range has to be set first, because the spin control checks a new position against its
    // current range. This message carries the position in 16 bits, although the range is set with
    // 32.
    SendDlgItemMessageW(dialog, spinId, UDM_SETPOS, 0, MAKELPARAM(static_cast<WORD>(*value), 0));
}

// Tries three choices in turn: the first item holding value, the last item holding fallback, then
// item 0. The return value says which setting is now in effect; in the third case it is 0,
// whatever data item 0 carries.
LONG SelectComboValue(HWND combo, LONG value, LONG fallback) {
    int n = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i)
        if (static_cast<LONG>(SendMessageW(combo, CB_GETITEMDATA, i, 0)) == value) {
            SendMessageW(combo, CB_SETCURSEL, i, 0);
            return value;
        }
    for (int i = n - 1; i >= 0; --i)
        if (static_cast<LONG>(SendMessageW(combo, CB_GETITEMDATA, i, 0)) == fallback) {
            SendMessageW(combo, CB_SETCURSEL, i, 0);
            return fallback;
        }
    SendMessageW(combo, CB_SETCURSEL, 0, 0);
    return 0;
}

// Returns a list position without changing the selection. Position 0 means either a match on the
// first item or no match at all.
int FindComboItemByValue(HWND combo, LONG value) {
    int n = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i)
        if (static_cast<LONG>(SendMessageW(combo, CB_GETITEMDATA, i, 0)) == value) return i;
    return 0;
}

// With nothing selected, CB_GETCURSEL gives CB_ERR, and asking for the data of that index gives
// CB_ERR again, so the caller receives -1.
LONG GetComboSelectedValue(HWND dialog, int id) {
    LRESULT sel = SendDlgItemMessageW(dialog, id, CB_GETCURSEL, 0, 0);
    return static_cast<LONG>(SendDlgItemMessageW(dialog, id, CB_GETITEMDATA, static_cast<WPARAM>(sel), 0));
}

// Meant for WM_COMMAND: the high word of wParam is the notification and the low word the combo's
// id. Choosing the item that already matches current does not count as a change.
BOOL IsComboSelectionChanged(HWND dialog, WPARAM wParam, LONG current) {
    return HIWORD(wParam) == CBN_SELCHANGE && GetComboSelectedValue(dialog, LOWORD(wParam)) != current;
}

void FillComboFromTable(HWND dialog, int id, LONG value) {
    HWND combo = GetDlgItem(dialog, id);
    const BYTE* table = GetComboValueTable(id);
    if (!combo) return;
    // The old value has to be read before the reset below discards the items and their data.
    LONG before = GetComboSelectedValue(dialog, id);
    // Drawing is switched off while the list is rebuilt, so the combo does not flicker; it must be
    // switched on again before leaving.
    SendMessageW(combo, WM_SETREDRAW, FALSE, 0);
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    if (table) {
        WORD count;
        std::memcpy(&count, table, 2);
        for (WORD i = 0; i < count; ++i) {
            LONG entry[2];
            // Entries start at byte 4 and take 8 bytes each: a text id, then the value. Entry 2 is
            // therefore at 4 + 16 = 20. Copying the bytes avoids relying on the table's alignment.
            std::memcpy(entry, table + 4 + 8 * i, 8);
            LRESULT at = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(GetLocalizedString(entry[0])));
            // The index returned by the insertion is used instead of i, because a sorted combo may
            // place the text elsewhere. A negative result means the string was not added, so there
            // is no item to tag.
            if (at >= 0) SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(at), entry[1]);
        }
    }
    LONG selected = SelectComboValue(combo, value, 0);
    SendMessageW(combo, WM_SETREDRAW, TRUE, 0);
    // Switching drawing on does not repaint by itself. The repaint is skipped if the value stayed
    // the same, except on system kinds 2 and 4, where it is always requested.
    if (selected != before || GetOsKind() == 2 || GetOsKind() == 4) InvalidateRect(combo, nullptr, TRUE);
}

void GetPaperDisplayName(LONG code, LPWSTR buffer, int capacity) {
    if (code > DMPAPER_USER) {
        // The custom list ends at the first entry with Id 0 or at the array's end, so entries must
        // be stored without gaps.
        for (int i = 0; i < MAX_CUSTOM_PAPERS && g_customPapers[i].Id; ++i) {
            const CustomPaper& p = g_customPapers[i];
            if (p.Id != code) continue;
            // The sizes fit together: at most 32 characters of name, a space, 63 of label and the
            // terminator make 97, within the 100 of text. The copy into buffer then cuts to the
            // caller's capacity.
            WCHAR name[33], label[64], text[100];
            lstrcpynW(name, p.Name, 33);
            FormatPaperSizeLabel(label, 64, p.Metric != 0, p.Width, p.Height);
            wsprintfW(text, u"%s %s", name, label);
            lstrcpynW(buffer, text, capacity);
            return;
        }
    }
    for (int i = 0; i < 12; ++i)
        if (kFixedPapers[i].Code == code) {
            lstrcpynW(buffer, GetLocalizedString(kFixedPapers[i].NameId), capacity);
            return;
        }
    // A code found in neither list gets the name of the fixed entry whose code is 0.
    for (int i = 0; i < 12; ++i)
        if (kFixedPapers[i].Code == 0) lstrcpynW(buffer, GetLocalizedString(kFixedPapers[i].NameId), capacity);
}

// Accepts the bounds in either order and returns TRUE only if the value was already inside. With
// bounds 10 and 2, a value of 12 becomes 10 and the result is FALSE.
BOOL ClampValue(LONG* value, LONG a, LONG b) {
    LONG lo = a < b ? a : b, hi = a < b ? b : a;
    if (*value < lo) {
        *value = lo;
        return FALSE;
    }
    if (*value > hi) {
        *value = hi;
        return FALSE;
    }
    return TRUE;
}

void SetDecimalEditValue(HWND edit, LONG value, int decimals) {
    WCHAR sep[2] = {LocaleDecimalSeparator(), 0}, text[32];
    // The value is an integer scaled by 100 or 10: 1275 shows as 12.75 with two decimals and as
    // 127.5 otherwise, using the locale's separator. The zero padding keeps 1205 from appearing as
    // 12.5.
    if (decimals == 2) wsprintfW(text, u"%d%s%02d", value / 100, sep, value % 100);
    else wsprintfW(text, u"%d%s%1d", value / 10, sep, value % 10);
    SetWindowTextW(edit, text);
}

namespace {

// Cleans the edit's text before the caret; FALSE (and the cleaned text put back, the caret where
// it was) when anything had to go.
BOOL CleanEditText(HWND edit, LPWSTR text, int capacity) {
    GetWindowTextW(edit, text, capacity);
    DWORD start = 0, end = 0;
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    int caret = static_cast<int>(end);
    if (FilterDecimalText(text, &caret)) return TRUE;
    SetWindowTextW(edit, text);
    // Setting the text moves the caret to the start, so it is restored afterwards at the position
    // the filter adjusted.
    SendMessageW(edit, EM_SETSEL, static_cast<WPARAM>(caret), caret);
    return FALSE;
}

}  // namespace

// On FALSE the edit has been rewritten and *value is untouched, so the caller keeps its old
// number. The buffer takes nine characters plus the terminator.
BOOL GetDecimalEditValue(HWND edit, LONG* value, int decimals) {
    WCHAR text[10];
    if (!CleanEditText(edit, text, 10)) return FALSE;
    // Nine digits may pass 32 bits once scaled: the value is held at the largest one.
    if (!ParseDecimalText(text, value, decimals)) *value = 0x7fffffff;
    return TRUE;
}

BOOL FilterDecimalEdit(HWND edit) {
    DWORD start = 0, end = 0;
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    // With the caret at the very start the text is left alone, and the result is the same FALSE as
    // after a cleaning.
    if (end == 0) return FALSE;
    WCHAR text[64];
    return CleanEditText(edit, text, 64);
}

// ---- Environment ----

BOOL IsWindows2000() {
    OSVERSIONINFOW v{};
    v.dwOSVersionInfoSize = sizeof v;
    return GetVersionExW(&v) && v.dwMajorVersion == 5 && v.dwMinorVersion == 0;
}

BOOL IsWow64() {
    HMODULE k = LoadLibraryW(u"kernel32");
    if (!k) return FALSE;
    using Dir_t = UINT(WINAPI*)(LPWSTR, UINT);
    // The function is looked up at run time because old systems do not export it; a direct import
    // would stop the module from loading there.
    auto dir = reinterpret_cast<Dir_t>(reinterpret_cast<void (*)()>(GetProcAddress(k, "GetSystemWow64DirectoryW")));
    WCHAR path[MAX_PATH] = {};
    // The test is for the SysWOW64 directory, which 64-bit Windows has, so it tells the kind of
    // system rather than the bitness of this process.
    BOOL wow = dir && dir(path, MAX_PATH) && wcsstr(path, u"SysWOW64") != nullptr;
    FreeLibrary(k);
    return wow;
}

// Returns 0 for anything before version 5.1, 1 for the later 5.x versions and 2 for newer major
// versions, with 2 added where IsWow64 holds. Version 6.1 with a SysWOW64 directory gives 4.
int GetOsKind() {
    OSVERSIONINFOW v{};
    v.dwOSVersionInfoSize = sizeof v;
    if (!GetVersionExW(&v) || v.dwPlatformId != VER_PLATFORM_WIN32_NT) return 0;
    if (v.dwMajorVersion < 5 || (v.dwMajorVersion == 5 && v.dwMinorVersion < 1)) return 0;
    BOOL wow = IsWow64();
    if (v.dwMajorVersion == 5) return wow ? 3 : 1;
    return wow ? 4 : 2;
}

BOOL IsPortZoomCapable(HANDLE printer) {
    PRINTER_INFO_2W* info = GetPrinterInfo2(printer);
    // If the printer cannot be queried, the answer is TRUE, as for an ordinary port.
    if (!info) return TRUE;
    BOOL capable = TRUE;
    if (info->pPortName) {
        LPCWSTR port = info->pPortName;
        // The first two tests compare only the start of the name, so any http or network path
        // matches, while FILE: must be the whole name. Case matters in none of them.
        if (_wcsnicmp(port, u"http://", 7) == 0 || wcsncmp(port, u"\\\\", 2) == 0 || _wcsicmp(port, u"FILE:") == 0)
            capable = FALSE;
    }
    LocalFree(info);
    return capable;
}

// ---- Layout ----

BOOL ReadControlRect(LPCWSTR key, ControlRect* out) {
    WCHAR path[MAX_PATH], text[260];
    MakeModulePath(u"Sarvik.ini", path);
    GetPrivateProfileStringW(u"UI", key, u"", text, 260, path);
    // Empty text means no override: out stays as it was and the caller gets FALSE.
    if (!text[0]) return FALSE;
    ParseControlRect(text, out);
    return TRUE;
}

void OffsetControl(HWND dialog, int id, const ControlRect& r) {
    HWND c = GetDlgItem(dialog, id);
    RECT rc;
    if (!c || !GetWindowRect(c, &rc)) return;
    // SetWindowPos wants coordinates relative to the parent, while GetWindowRect gives screen
    // ones. Both corners are converted in one call.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rc), 2);
    // The members of r are added to the present rectangle, not put in its place: a control at left
    // 20 and 50 wide, with Left 5 and Width -10, ends at 25 and 40 wide. Repeated calls add up,
    // and the caller has to repaint since redrawing is suppressed.
    SetWindowPos(c, nullptr, rc.left + r.Left, rc.top + r.Top, rc.right - rc.left + r.Width,
                 rc.bottom - rc.top + r.Height, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
}

// The title bar's question mark depends on the extended style, which dialog creation derives from
// DS_CONTEXTHELP, so both bits are cleared.
void RemoveContextHelpStyle(HWND dialog) {
    SetWindowLongPtrW(dialog, GWL_STYLE, GetWindowLongPtrW(dialog, GWL_STYLE) & ~static_cast<LONG_PTR>(DS_CONTEXTHELP));
    SetWindowLongPtrW(dialog, GWL_EXSTYLE,
                      GetWindowLongPtrW(dialog, GWL_EXSTYLE) & ~static_cast<LONG_PTR>(WS_EX_CONTEXTHELP));
}

// ---- Context help ----

namespace {

// Filled by HH_INITIALIZE and needed again by HH_UNINITIALIZE; guarded by the module lock, like
// the count below.
DWORD_PTR g_helpCookie = 0;
LONG g_helpUsers = 0;  // pages that initialised HTML Help and have not closed yet
// This window property marks a dialog as counted, so a repeated init or close from the same dialog
// cannot shift g_helpUsers.
const WCHAR kHelpProp[] = u"Jorrel.HelpInit";

BOOL HelpFile(SheetContext* ctx, LPWSTR out /* MAX_PATH */) {
    out[0] = 0;
    if (!ctx || !ctx->PrinterHandle) return FALSE;
    DWORD needed = 0;
    // The first call has no buffer and serves only to learn the size needed.
    GetPrinterDriverW(ctx->PrinterHandle, nullptr, 3, nullptr, 0, &needed);
    if (!needed) return FALSE;
    auto* info = static_cast<DRIVER_INFO_3W*>(LocalAlloc(LPTR, needed));
    if (!info) return FALSE;
    if (GetPrinterDriverW(ctx->PrinterHandle, nullptr, 3, reinterpret_cast<LPBYTE>(info), needed, &needed)) {
        if (info->pHelpFile && info->pHelpFile[0]) {
            lstrcpynW(out, info->pHelpFile, MAX_PATH);
        } else {
            // Without a help file of its own, the driver's dependent files are searched for the
            // first .chm. The list is a run of strings closed by an empty one, so each step skips
            // a string and its terminator.
            for (LPCWSTR f = info->pDependentFiles; f && *f; f += wcslen(f) + 1) {
                size_t n = wcslen(f);
                if (n >= 4 && _wcsicmp(f + n - 4, u".chm") == 0) {
                    lstrcpynW(out, f, MAX_PATH);
                    break;
                }
            }
        }
    }
    // The strings lie inside this block, so the chosen name has to be copied out before it is
    // freed.
    LocalFree(info);
    return out[0] != 0;
}

void ShowHelpPopup(HWND control, LPCWSTR file, UINT command) {
    WCHAR path[MAX_PATH + 32], font[64], ini[MAX_PATH];
    wsprintfW(path, u"%s::/txt\\popup.txt", file);
    MakeModulePath(u"Sarvik.ini", ini);
    GetPrivateProfileStringW(u"Help", u"Font", u"", font, 64, ini);
    if (!font[0]) {
        // With no font configured, HTML Help receives the whole table and looks up the control's
        // id itself. Otherwise the code below does the lookup and passes its own popup structure,
        // and command is not used.
        HtmlHelpW(control, path, command, reinterpret_cast<DWORD_PTR>(kHelpMap));
        return;
    }
    int id = GetDlgCtrlID(control);
    // Controls without a usable id have no topic: GetDlgCtrlID returns 0 on failure, and -1 is
    // common for static text.
    if (id <= 0) return;
    DWORD context = 0;
    for (const DWORD* p = kHelpMap; p[0] || p[1]; p += 2)
        if (p[0] == static_cast<DWORD>(id)) {
            context = p[1];
            break;
        }
    if (!context) return;
    HH_POPUP popup{};
    popup.cbStruct = sizeof popup;
    popup.idString = context;
    RECT rc;
    // The popup is anchored at the middle of the control's top edge: left 100 and right 180 give x
    // 140. The mouse position stands in if the rectangle cannot be read.
    if (GetWindowRect(control, &rc)) popup.pt = POINT{rc.left + (rc.right - rc.left) / 2, rc.top};
    else GetCursorPos(&popup.pt);
    // Here and in the margins, -1 asks HTML Help for its defaults.
    popup.clrForeground = static_cast<COLORREF>(-1);
    popup.clrBackground = 0xFFFFFF;
    popup.rcMargins = RECT{-1, -1, -1, -1};
    popup.pszFont = font;
    HtmlHelpW(control, path, HH_DISPLAY_TEXT_POPUP, reinterpret_cast<DWORD_PTR>(&popup));
}

// The control under a point of the screen: group boxes, check boxes and radio buttons give way to
// a later control that also holds the point.
HWND ControlAt(HWND dialog, POINT pt) {
    HWND found = nullptr;
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        RECT rc;
        if (!GetWindowRect(c, &rc) || pt.x < rc.left || pt.x >= rc.right || pt.y < rc.top || pt.y >= rc.bottom)
            continue;
        found = c;
        WCHAR cls[16];
        GetClassNameW(c, cls, 16);
        // The low three bits are zero for a plain push button, which ends the search at once. A
        // default push button has type 1, so the search goes on, but it remains the result unless
        // a later control holds the point too.
        if (!(_wcsicmp(cls, u"Button") == 0 && (GetWindowLongPtrW(c, GWL_STYLE) & 7))) break;
    }
    return found;
}

}  // namespace

void HandleHelp(HWND dialog, HWND item, int kind, LPARAM value) {
    WCHAR file[MAX_PATH];
    // The file is looked up before the lock is taken, so the spooler calls do not hold it and this
    // early return has nothing to release.
    if (!HelpFile(GetSheetContext(dialog), file)) return;
    EnterCriticalSection(ModuleLock());
    switch (kind) {
        case kHelpInit:
            if (!GetPropW(dialog, kHelpProp)) {
                // Only the first page starts HTML Help; later ones just raise the count. A dialog
                // that is already marked does neither.
                if (g_helpUsers++ == 0) HtmlHelpW(nullptr, nullptr, HH_INITIALIZE, reinterpret_cast<DWORD_PTR>(&g_helpCookie));
                SetPropW(dialog, kHelpProp, reinterpret_cast<HANDLE>(1));
            }
            break;
        case kHelpClose:
            // Only the last page that initialised it takes HTML Help down.
            if (RemovePropW(dialog, kHelpProp) && --g_helpUsers == 0) {
                // Open help windows have to be closed before the library is uninitialised with the
                // cookie it handed out.
                HtmlHelpW(nullptr, nullptr, HH_CLOSE_ALL, 0);
                HtmlHelpW(nullptr, nullptr, HH_UNINITIALIZE, g_helpCookie);
                g_helpCookie = 0;
            }
            break;
        case kHelpTopic: HtmlHelpW(dialog, file, HH_HELP_CONTEXT, static_cast<DWORD_PTR>(value)); break;
        case kHelpContextMenu: {
            HWND target = item;
            // The dialog itself or a control with id 0 identifies no topic, so the control under
            // the mouse is looked up instead.
            if (item && (item == dialog || GetDlgCtrlID(item) == 0)) {
                // The casts to short keep the sign, since screen coordinates can be negative with
                // several monitors: 0xFFF6 has to become -10, not 65526.
                POINT pt{static_cast<short>(LOWORD(value)), static_cast<short>(HIWORD(value))};
                target = ControlAt(dialog, pt);
            }
            if (target) ShowHelpPopup(target, file, HH_TP_HELP_CONTEXTMENU);
            break;
        }
        case kHelpWmHelp: {
            auto* info = reinterpret_cast<const HELPINFO*>(value);
            if (info && info->hItemHandle) ShowHelpPopup(static_cast<HWND>(info->hItemHandle), file, HH_TP_HELP_WM_HELP);
            break;
        }
        default: break;
    }
    LeaveCriticalSection(ModuleLock());
}
