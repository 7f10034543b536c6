// Property sheets: pages made from their records, the sheet window with its tabs and buttons,
// pages created when first shown, and the PSN_ notifications of OK, Apply, Cancel and Help.
#include <algorithm>
#include <cstring>
#include <set>

#include "internal/strings.h"
#include "user/propsheet.h"
#include "user/user.h"

// Turns page records into a tabbed dialog and runs it. CreatePageWithTrailer copies a record and
// registers the handle; PropertySheetW gathers and measures the pages, builds the window from
// SheetTemplate and ties a Sheet to it through a window property. SheetProc finds that Sheet again
// and routes buttons, tab changes and PSM_ messages to Press, SetCurrent and ApplyAll, which ask
// the pages through NotifyPage. A modal sheet runs until ended is set, and its result comes from
// saved, restart and reboot.
struct _PSP {
    std::vector<BYTE> copy;  // the caller's record (dwSize bytes) and any trailer room
    // Points into the vector, so it holds only while copy is not resized.
    PROPSHEETPAGEW* psp() { return reinterpret_cast<PROPSHEETPAGEW*>(copy.data()); }
};

namespace plat::user {
namespace {

// The live page handles. A handle is a plain pointer, so ValidPage looks it up here before
// anything is read through it; Lock() guards the set.
std::set<HPROPSHEETPAGE>& Pages() {
    static std::set<HPROPSHEETPAGE> pages;
    return pages;
}

bool ValidPage(HPROPSHEETPAGE h) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    return Pages().count(h) != 0;
}

const char16_t* const kSheetProp = u"#propsheet";

// One tab of a sheet. hwnd stays null until the page is first shown, changed drives the Apply
// button, and owned means the sheet destroys the page at the end.
struct SheetPage {
    HPROPSHEETPAGE page = nullptr;
    HWND hwnd = nullptr;
    bool changed = false, owned = false;
    std::u16string title;
    int cx = 0, cy = 0;  // pixels
};

struct Sheet {
    HWND hwnd = nullptr, tab = nullptr;
    std::vector<SheetPage> pages;
    // Index into pages and also of the tab; -1 while no page is active.
    int current = -1;
    DWORD flags = 0;
    // ended stops the modal loop. saved stays set once an apply has succeeded, so Apply followed
    // by Cancel still reports a saved change.
    bool ended = false, saved = false, restart = false, reboot = false;
    PFNPROPSHEETCALLBACK callback = nullptr;
};

Sheet* SheetOf(HWND h) { return static_cast<Sheet*>(GetPropW(h, kSheetProp)); }

// Accepts a string or a resource id. Null and an id that cannot be loaded both give an empty
// string; loaded text is cut at 255 characters.
std::u16string ResourceText(HINSTANCE instance, LPCWSTR text) {
    if (!text) return u"";
    if (!IS_INTRESOURCE(text)) return text;
    WCHAR buf[256] = {};
    LoadStringW(instance, LOWORD(text), buf, 256);
    return buf;
}

// The page's template, with its size limit.
const void* PageTemplate(PROPSHEETPAGEW* p, size_t* limit) {
    // A template in memory comes without a length, so there is no limit to give.
    if (p->dwFlags & PSP_DLGINDIRECT) {
        *limit = SIZE_MAX;
        return p->pResource;
    }
    // The limit is left unset when no template is found, so callers must test the pointer first.
    HRSRC res = FindResourceW(p->hInstance, p->pszTemplate, RT_DIALOG);
    if (!res) return nullptr;
    *limit = SizeofResource(p->hInstance, res);
    return LockResource(LoadResource(p->hInstance, res));
}

void MeasurePage(SheetPage& sp) {
    PROPSHEETPAGEW* p = sp.page->psp();
    size_t limit;
    const void* t = PageTemplate(p, &limit);
    DialogSpec d;
    if (t && ParseDialogTemplate(t, limit, d)) {
        int baseX, baseY;
        TemplateBaseUnits(d, baseX, baseY);
        // Dialog units are quarters of the base width and eighths of the base height, and half the
        // divisor is added to round. With base 7 by 15, a page of 200 by 100 units gives 1402 / 4
        // = 350 and 1504 / 8 = 188 pixels.
        sp.cx = (d.cx * baseX + 2) / 4;
        sp.cy = (d.cy * baseY + 4) / 8;
        sp.title = d.title;
    }
    // Comes last so that an explicit title replaces the template's caption.
    if (p->dwFlags & PSP_USETITLE) sp.title = ResourceText(p->hInstance, p->pszTitle);
}

// A page that was never created or is already gone answers 0, which the callers take as consent.
LRESULT NotifyPage(Sheet& s, int index, UINT code, LPARAM lParam) {
    HWND page = s.pages[static_cast<size_t>(index)].hwnd;
    if (!page || !Find(page)) return 0;
    PSHNOTIFY n{{s.hwnd, 0, code}, lParam};
    return SendMessageW(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
}

// Pixel sizes of the frame; kTabTop is the strip of tabs above the page.
constexpr int kMargin = 7, kTabTop = 24, kButtonW = 75, kButtonH = 23, kGap = 6;

// Makes the page's window on first use. On failure hwnd stays null, so a later switch to the page
// tries again.
bool CreatePage(Sheet& s, int index) {
    SheetPage& sp = s.pages[static_cast<size_t>(index)];
    if (sp.hwnd) return true;
    PROPSHEETPAGEW* p = sp.page->psp();
    // The callback can refuse the page by returning zero.
    if ((p->dwFlags & PSP_USECALLBACK) && p->pfnCallback && !p->pfnCallback(nullptr, PSPCB_CREATE, p)) return false;
    size_t limit;
    const void* t = PageTemplate(p, &limit);
    if (!t) return false;
    ULONG_PTR cookie = 0;
    // Records shorter than the V3 size have no activation context field, so the size is tested
    // before it is read.
    bool activated = (p->dwFlags & PSP_USEFUSIONCONTEXT) && p->dwSize >= PROPSHEETPAGEW_V3_SIZE && p->hActCtx &&
                     p->hActCtx != INVALID_HANDLE_VALUE && ActivateActCtx(p->hActCtx, &cookie);
    HWND page = CreateDialogFrom(p->hInstance, t, limit, s.hwnd, p->pfnDlgProc, reinterpret_cast<LPARAM>(p), false,
                                 [](DialogSpec& d) {
                                     // The page loses its frame and popup styles to fit as a
                                     // child, and WS_VISIBLE so that it stays hidden until
                                     // SetCurrent shows it.
                                     d.style &= ~static_cast<DWORD>(WS_POPUP | WS_CAPTION | WS_SYSMENU |
                                                                    WS_THICKFRAME | DS_MODALFRAME | WS_VISIBLE |
                                                                    WS_DISABLED | DS_CENTER | DS_SETFOREGROUND);
                                     d.style |= WS_CHILD | WS_TABSTOP | DS_3DLOOK | DS_CONTROL;
                                 });
    // Done before the failure test, so the activation is undone on that path as well.
    if (activated) DeactivateActCtx(0, cookie);
    if (!page) return false;
    // The page's own start-up code may have closed the sheet.
    if (!Find(s.hwnd)) return false;
    sp.hwnd = page;
    RECT tab;
    GetWindowRect(s.tab, &tab);
    POINT at{tab.left, tab.top};
    ScreenToClient(s.hwnd, &at);
    // The 4 pixels at the side match the 8 that PropertySheetW adds to the tab's width. With the
    // tab at 7,7 the page lands at 11,31.
    SetWindowPos(page, nullptr, at.x + 4, at.y + kTabTop, sp.cx, sp.cy, SWP_NOZORDER | SWP_NOREDRAW);
    return true;
}

// A nonzero answer to PSN_KILLACTIVE means the page wants to stay, for example because its input
// is not valid.
bool KillActive(Sheet& s) {
    if (s.current < 0) return true;
    return NotifyPage(s, s.current, PSN_KILLACTIVE, 0) == 0;
}

// Switches pages and returns false with the old one still current if a step is refused. Callers
// pass check as false when the old page was already asked or must not be able to object.
bool SetCurrent(Sheet& s, int index, bool check) {
    if (index < 0 || index >= static_cast<int>(s.pages.size())) return false;
    if (index == s.current) return true;
    if (check && !KillActive(s)) return false;
    if (!CreatePage(s, index)) return false;
    int old = s.current;
    // Set before PSN_SETACTIVE, so a page that asks for the current page while handling it gets
    // itself.
    s.current = index;
    NotifyPage(s, index, PSN_SETACTIVE, 0);
    if (old >= 0 && s.pages[static_cast<size_t>(old)].hwnd) ShowWindow(s.pages[static_cast<size_t>(old)].hwnd, SW_HIDE);
    HWND page = s.pages[static_cast<size_t>(index)].hwnd;
    // The page may have been destroyed while it handled PSN_SETACTIVE.
    if (page && Find(page)) ShowWindow(page, SW_SHOW);
    SendMessageW(s.tab, TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
    PROPSHEETPAGEW* p = s.pages[static_cast<size_t>(index)].page->psp();
    // The Help button follows the page being shown, not the sheet.
    if (HWND help = GetDlgItem(s.hwnd, IDHELP)) EnableWindow(help, (p->dwFlags & PSP_HASHELP) != 0);
    return true;
}

// Asks the created pages in order and stops at the first that refuses; those before it have
// applied by then. The ok value tells them whether the sheet is closing (TRUE) or staying open
// (FALSE).
bool ApplyAll(Sheet& s, BOOL ok) {
    for (size_t i = 0; i < s.pages.size(); ++i) {
        if (!s.pages[i].hwnd) continue;  // a page never shown gets nothing
        LRESULT r = NotifyPage(s, static_cast<int>(i), PSN_APPLY, ok);
        if (r == PSNRET_INVALID) {
            // Shows the page that refused, without asking the current one for leave.
            SetCurrent(s, static_cast<int>(i), false);
            return false;
        }
        if (r == PSNRET_INVALID_NOCHANGEPAGE) return false;
    }
    s.saved = true;
    for (auto& p : s.pages) p.changed = false;
    if (HWND apply = GetDlgItem(s.hwnd, ID_APPLY_NOW)) EnableWindow(apply, FALSE);
    return true;
}

// Does the work of a button, whether clicked or pressed through PSM_PRESSBUTTON. Closing means
// setting ended, so a refusal simply returns and the sheet stays.
void Press(Sheet& s, int button) {
    switch (button) {
        case PSBTN_OK:
            if (!KillActive(s) || !ApplyAll(s, TRUE)) return;
            s.ended = true;
            return;
        case PSBTN_APPLYNOW:
            if (KillActive(s)) ApplyAll(s, FALSE);
            return;
        case PSBTN_CANCEL:
            // Only the current page can stop a cancel; after that every created page gets
            // PSN_RESET to drop its edits.
            if (s.current >= 0 && NotifyPage(s, s.current, PSN_QUERYCANCEL, 0)) return;
            for (size_t i = 0; i < s.pages.size(); ++i)
                if (s.pages[i].hwnd) NotifyPage(s, static_cast<int>(i), PSN_RESET, FALSE);
            s.ended = true;
            return;
        case PSBTN_HELP:
            if (s.current >= 0) NotifyPage(s, s.current, PSN_HELP, 0);
            return;
    }
}

// Searches by handle or by window; a null key is ignored, so pages without a window do not match a
// null hwnd. Gives -1 if nothing fits.
int IndexOf(Sheet& s, HPROPSHEETPAGE page, HWND hwnd) {
    for (size_t i = 0; i < s.pages.size(); ++i)
        if ((page && s.pages[i].page == page) || (hwnd && s.pages[i].hwnd == hwnd)) return static_cast<int>(i);
    return -1;
}

// Needs the title that MeasurePage fills in, so measuring has to come first.
void AddTab(Sheet& s, int index) {
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = s.pages[static_cast<size_t>(index)].title.data();
    SendMessageW(s.tab, TCM_INSERTITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
}

INT_PTR CALLBACK SheetProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    Sheet* s = SheetOf(h);
    // The property is set only after the window has been created, so messages during creation get
    // the default handling.
    if (!s) return FALSE;
    // A dialog procedure returns TRUE for a handled message and passes the real result through
    // DWLP_MSGRESULT.
    auto answer = [h](LRESULT r) {
        SetWindowLongPtrW(h, DWLP_MSGRESULT, r);
        return TRUE;
    };
    switch (msg) {
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case IDOK: Press(*s, PSBTN_OK); return TRUE;
                case IDCANCEL: Press(*s, PSBTN_CANCEL); return TRUE;
                case ID_APPLY_NOW: Press(*s, PSBTN_APPLYNOW); return TRUE;
                case IDHELP: Press(*s, PSBTN_HELP); return TRUE;
            }
            return FALSE;
        case WM_NOTIFY: {
            auto* n = reinterpret_cast<NMHDR*>(lParam);
            if (n->hwndFrom != s->tab) return FALSE;
            // A nonzero answer makes the tab control keep its old tab.
            if (n->code == TCN_SELCHANGING) return answer(!KillActive(*s));
            if (n->code == TCN_SELCHANGE) {
                int want = static_cast<int>(SendMessageW(s->tab, TCM_GETCURSEL, 0, 0));
                // With current at -1 SetCurrent cannot see the old page, so it is remembered here,
                // to be hidden on success or selected again on failure.
                int had = s->current;
                s->current = -1;  // checked at TCN_SELCHANGING already
                if (!SetCurrent(*s, want, false)) {
                    s->current = had;
                    SendMessageW(s->tab, TCM_SETCURSEL, static_cast<WPARAM>(had), 0);
                } else if (had >= 0 && had != want && s->pages[static_cast<size_t>(had)].hwnd) {
                    ShowWindow(s->pages[static_cast<size_t>(had)].hwnd, SW_HIDE);
                }
            }
            return TRUE;
        }
        case WM_HELP: return TRUE;  // the pages' own help went unanswered
        case PSM_SETCURSEL: {
            // A page handle in lParam takes precedence over the index in wParam.
            int i = lParam ? IndexOf(*s, reinterpret_cast<HPROPSHEETPAGE>(lParam), nullptr) : static_cast<int>(wParam);
            return answer(SetCurrent(*s, i, true));
        }
        case PSM_CHANGED:
        case PSM_UNCHANGED: {
            int i = IndexOf(*s, nullptr, reinterpret_cast<HWND>(wParam));
            if (i >= 0) s->pages[static_cast<size_t>(i)].changed = msg == PSM_CHANGED;
            // Apply stays enabled while at least one page is changed: if A and B are changed and A
            // takes it back, B still keeps it on.
            bool any = std::any_of(s->pages.begin(), s->pages.end(), [](const SheetPage& p) { return p.changed; });
            if (HWND apply = GetDlgItem(h, ID_APPLY_NOW)) EnableWindow(apply, any);
            return answer(0);
        }
        case PSM_RESTARTWINDOWS: s->restart = true; return answer(0);
        case PSM_REBOOTSYSTEM: s->reboot = true; return answer(0);
        case PSM_CANCELTOCLOSE:
            // What has been done can no longer be cancelled, so Cancel is greyed and OK is
            // relabelled as Close.
            if (HWND cancel = GetDlgItem(h, IDCANCEL)) EnableWindow(cancel, FALSE);
            SetDlgItemTextW(h, IDOK, u"閉じる");
            return answer(0);
        case PSM_QUERYSIBLINGS:
            for (auto& p : s->pages)
                if (p.hwnd && Find(p.hwnd))
                    if (LRESULT r = SendMessageW(p.hwnd, PSM_QUERYSIBLINGS, wParam, lParam)) return answer(r);
            return answer(0);
        // Works like the Apply button but also tells the caller whether the pages agreed.
        case PSM_APPLY: return answer(KillActive(*s) && ApplyAll(*s, FALSE));
        case PSM_PRESSBUTTON: Press(*s, static_cast<int>(wParam)); return answer(0);
        case PSM_GETCURRENTPAGEHWND:
            return answer(s->current >= 0 ? reinterpret_cast<LRESULT>(s->pages[static_cast<size_t>(s->current)].hwnd) : 0);
        case PSM_GETTABCONTROL: return answer(reinterpret_cast<LRESULT>(s->tab));
        case PSM_ISDIALOGMESSAGE: return answer(IsDialogMessageW(h, reinterpret_cast<LPMSG>(lParam)));
        case PSM_INDEXTOHWND:
            return answer(wParam < s->pages.size() ? reinterpret_cast<LRESULT>(s->pages[wParam].hwnd) : 0);
        case PSM_HWNDTOINDEX: return answer(IndexOf(*s, nullptr, reinterpret_cast<HWND>(wParam)));
        case PSM_INDEXTOPAGE:
            return answer(wParam < s->pages.size() ? reinterpret_cast<LRESULT>(s->pages[wParam].page) : 0);
        case PSM_PAGETOINDEX: return answer(IndexOf(*s, reinterpret_cast<HPROPSHEETPAGE>(lParam), nullptr));
        // Gives -1 while the sheet is open, which lets the owner of a modeless sheet poll for its
        // end.
        case PSM_GETRESULT: return answer(s->ended ? (s->saved ? 1 : 0) : -1);
        case PSM_SETTITLEW: {
            std::u16string t = ResourceText(nullptr, reinterpret_cast<LPCWSTR>(lParam));
            if (wParam & PSH_PROPTITLE) t += u"のプロパティ";
            SetWindowTextW(h, t.c_str());
            return answer(0);
        }
        case PSM_ADDPAGE: {
            auto page = reinterpret_cast<HPROPSHEETPAGE>(lParam);
            // A refused page stays with the caller; an accepted one is destroyed by the sheet.
            if (!ValidPage(page)) return answer(FALSE);
            SheetPage sp;
            sp.page = page;
            sp.owned = true;
            MeasurePage(sp);
            s->pages.push_back(sp);
            AddTab(*s, static_cast<int>(s->pages.size() - 1));
            return answer(TRUE);
        }
        case PSM_REMOVEPAGE: {
            int i = lParam ? IndexOf(*s, reinterpret_cast<HPROPSHEETPAGE>(lParam), nullptr) : static_cast<int>(wParam);
            if (i < 0 || i >= static_cast<int>(s->pages.size())) return answer(0);
            // A copy, because the entry is erased before its window and page are destroyed.
            SheetPage sp = s->pages[static_cast<size_t>(i)];
            if (i == s->current) {
                s->current = -1;
                // Moves to the next page, or to the previous one if the last is removed, while the
                // indexes are still the old ones.
                int next = i + 1 < static_cast<int>(s->pages.size()) ? i + 1 : i - 1;
                if (next >= 0) SetCurrent(*s, next, false);
            }
            s->pages.erase(s->pages.begin() + i);
            // Pages behind the removed one move down. Removing current page 1 of 0, 1, 2 first
            // makes 2 current, and this turns it into 1.
            if (s->current > i) --s->current;
            SendMessageW(s->tab, TCM_DELETEITEM, static_cast<WPARAM>(i), 0);
            if (s->current >= 0) SendMessageW(s->tab, TCM_SETCURSEL, static_cast<WPARAM>(s->current), 0);
            // The window goes before the page, as its dialog was given a pointer to the page's
            // record.
            if (sp.hwnd && Find(sp.hwnd)) DestroyWindow(sp.hwnd);
            if (sp.owned) DestroyPropertySheetPage(sp.page);
            return answer(0);
        }
        case WM_CLOSE:
            if (s->current >= 0 && NotifyPage(*s, s->current, PSN_QUERYCANCEL, 0)) return TRUE;
            // TRUE tells the pages that the window was closed; the Cancel button sends FALSE.
            for (size_t i = 0; i < s->pages.size(); ++i)
                if (s->pages[i].hwnd) NotifyPage(*s, static_cast<int>(i), PSN_RESET, TRUE);
            s->ended = true;
            return TRUE;
    }
    return FALSE;
}

// An empty dialog template for the sheet window: its controls are placed in pixels.
std::vector<BYTE> SheetTemplate(DWORD style) {
    std::vector<BYTE> t;
    // Writes the low byte first, as the binary dialog template expects.
    auto word = [&](WORD v) { t.push_back(static_cast<BYTE>(v)); t.push_back(static_cast<BYTE>(v >> 8)); };
    auto dword = [&](DWORD v) { word(static_cast<WORD>(v)); word(static_cast<WORD>(v >> 16)); };
    dword(style);
    dword(0);
    for (int i = 0; i < 5; ++i) word(0);  // no items, at 0,0, size set later
    word(0);
    word(0);
    word(0);  // no menu, the dialog class, no title
    // Point size and font name belong here only because the style contains DS_SETFONT; without
    // that flag they must not be present.
    word(8);
    for (char16_t c : std::u16string(u"MS Shell Dlg")) word(c);
    word(0);
    return t;
}

}  // namespace

// Copies the caller's record, so the caller may free its own afterwards, though not the strings
// and templates it points to.
HPROPSHEETPAGE CreatePageWithTrailer(LPCPROPSHEETPAGEW psp, size_t trailer) {
    if (!psp || psp->dwSize < PROPSHEETPAGEW_V1_SIZE || psp->dwSize > 0x10000) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* page = new _PSP;
    // Room for a full structure on top of the record's own size, zero filled, keeps reads of later
    // fields inside the buffer when the caller uses a shorter, older record.
    page->copy.assign(sizeof(PROPSHEETPAGEW) + psp->dwSize + trailer, 0);
    std::memcpy(page->copy.data(), psp, psp->dwSize);
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        Pages().insert(page);
    }
    PROPSHEETPAGEW* p = page->psp();
    // Counts the page in the caller's counter; DestroyPropertySheetPage takes it off again.
    if ((p->dwFlags & PSP_USEREFPARENT) && p->pcRefParent) ++*p->pcRefParent;
    if ((p->dwFlags & PSP_USECALLBACK) && p->pfnCallback) p->pfnCallback(nullptr, PSPCB_ADDREF, p);
    return page;
}

// The trailer starts right behind the dwSize bytes of the record.
BYTE* PageTrailer(HPROPSHEETPAGE page) {
    return ValidPage(page) ? page->copy.data() + page->psp()->dwSize : nullptr;
}

PROPSHEETPAGEW* PageRecord(HPROPSHEETPAGE page) { return ValidPage(page) ? page->psp() : nullptr; }

}  // namespace plat::user

using namespace plat::user;

extern "C" {

HPROPSHEETPAGE WINAPI CreatePropertySheetPageW(LPCPROPSHEETPAGEW psp) { return CreatePageWithTrailer(psp, 0); }

BOOL WINAPI DestroyPropertySheetPage(HPROPSHEETPAGE page) {
    if (!ValidPage(page)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    PROPSHEETPAGEW* p = page->psp();
    // The callback runs while the record still exists, since it is handed the copy.
    if ((p->dwFlags & PSP_USECALLBACK) && p->pfnCallback) p->pfnCallback(nullptr, PSPCB_RELEASE, p);
    if ((p->dwFlags & PSP_USEREFPARENT) && p->pcRefParent) --*p->pcRefParent;
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        // Unregistered before it is deleted, so a second destroy fails in ValidPage instead of
        // touching freed memory.
        Pages().erase(page);
    }
    delete page;
    return TRUE;
}

INT_PTR WINAPI PropertySheetW(LPCPROPSHEETHEADERW h) {
    if (!h || h->dwSize < PROPSHEETHEADERW_V1_SIZE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    auto s = std::make_unique<Sheet>();
    s->flags = h->dwFlags;
    if (h->dwFlags & PSH_USECALLBACK) s->callback = h->pfnCallback;
    const BYTE* next = reinterpret_cast<const BYTE*>(h->ppsp);
    for (UINT i = 0; i < h->nPages; ++i) {
        SheetPage sp;
        if (h->dwFlags & PSH_PROPSHEETPAGE) {
            auto* rec = reinterpret_cast<LPCPROPSHEETPAGEW>(next);
            sp.page = CreatePropertySheetPageW(rec);
            sp.owned = true;
            // Without an accepted record there is no size to step by, so the pages read so far are
            // used.
            if (!sp.page) break;
            // Records lie back to back and may differ in size, so the step is the record's own
            // dwSize and not the structure's.
            next += rec->dwSize;
        } else {
            sp.page = h->phpage ? h->phpage[i] : nullptr;
            sp.owned = true;  // the sheet destroys the pages handed to it
            if (!ValidPage(sp.page)) continue;
        }
        MeasurePage(sp);
        s->pages.push_back(sp);
    }
    // The validity test covers a page listed twice: the first round destroys it and the second
    // skips it.
    auto release = [&] {
        for (auto& p : s->pages)
            if (p.owned && ValidPage(p.page)) DestroyPropertySheetPage(p.page);
    };
    if (s->pages.empty()) {
        release();
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    int pageW = 0, pageH = 0;
    for (auto& p : s->pages) {
        pageW = std::max(pageW, p.cx);
        pageH = std::max(pageH, p.cy);
    }
    DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_3DLOOK | DS_SETFONT;
    if (!(h->dwFlags & PSH_NOCONTEXTHELP)) style |= DS_CONTEXTHELP;
    std::vector<BYTE> tmpl = SheetTemplate(style);
    HWND owner = h->hwndParent;
    // A child window cannot own the sheet, so its top-level window takes over.
    if (owner && (GetWindowLongW(owner, GWL_STYLE) & WS_CHILD)) owner = GetAncestor(owner, GA_ROOT);
    bool modeless = (h->dwFlags & PSH_MODELESS) != 0;
    // Remembered so that an owner that was disabled beforehand is not enabled at the end.
    bool ownerWasEnabled = !modeless && owner && IsWindowEnabled(owner);
    // The callback gets the template itself and may change it in place before the window is made.
    if (s->callback) s->callback(nullptr, PSCB_PRECREATE, reinterpret_cast<LPARAM>(tmpl.data()));
    HWND sheet = CreateDialogFrom(h->hInstance, tmpl.data(), tmpl.size(), owner, SheetProc, 0, false);
    if (!sheet) {
        release();
        return -1;
    }
    s->hwnd = sheet;
    SetPropW(sheet, kSheetProp, s.get());
    std::u16string caption = ResourceText(h->hInstance, h->pszCaption);
    if (h->dwFlags & PSH_PROPTITLE) caption += u"のプロパティ";
    SetWindowTextW(sheet, caption.c_str());

    // The largest page sets the size. For 300 by 200 the tab is 308 by 228 and the buttons start
    // at y 241; the width is 332, since four buttons need more than the tab's 322, and the height
    // is 271.
    int tabW = pageW + 8, tabH = pageH + kTabTop + 4;
    int buttonsY = kMargin + tabH + kGap;
    int clientW = std::max(kMargin * 2 + tabW, kMargin * 2 + 4 * kButtonW + 3 * kGap);
    int clientH = buttonsY + kButtonH + kMargin;
    MoveWindow(sheet, 0, 0, clientW, clientH, FALSE);
    s->tab = CreateWindowExW(0, WC_TABCONTROLW, u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPSIBLINGS, kMargin,
                             kMargin, tabW, tabH, sheet, reinterpret_cast<HMENU>(IDC_PROPSHEET_TABCONTROL),
                             h->hInstance, nullptr);
    auto font = static_cast<WPARAM>(SendMessageW(sheet, WM_GETFONT, 0, 0));  // the template's, for the frame's own controls
    if (font) SendMessageW(s->tab, WM_SETFONT, font, FALSE);
    for (size_t i = 0; i < s->pages.size(); ++i) AddTab(*s, static_cast<int>(i));
    // One page with help is enough for the button to exist; SetCurrent then enables it page by
    // page.
    bool help = (h->dwFlags & PSH_HASHELP) ||
                std::any_of(s->pages.begin(), s->pages.end(),
                            [](const SheetPage& p) { return (p.page->psp()->dwFlags & PSP_HASHELP) != 0; });
    struct {
        int id;
        const char16_t* text;
        bool shown;
    } buttons[] = {{IDOK, u"OK", true},
                   {IDCANCEL, u"キャンセル", true},
                   {ID_APPLY_NOW, u"適用(&A)", !(h->dwFlags & PSH_NOAPPLYNOW)},
                   {IDHELP, u"ヘルプ", help}};
    int x = clientW - kMargin;
    // Placed from the right edge inwards, so a button that is not shown leaves no gap. With a
    // width of 332 and all four shown, x runs 250, 169, 88 and 7.
    for (int i = 3; i >= 0; --i) {
        if (!buttons[i].shown) continue;
        x -= kButtonW;
        DWORD bs = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (buttons[i].id == IDOK ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
        HWND b = CreateWindowExW(0, u"Button", buttons[i].text, bs, x, buttonsY, kButtonW, kButtonH, sheet,
                                 reinterpret_cast<HMENU>(static_cast<UINT_PTR>(buttons[i].id)), h->hInstance, nullptr);
        if (b && font) SendMessageW(b, WM_SETFONT, font, FALSE);
        x -= kGap;
    }
    if (HWND apply = GetDlgItem(sheet, ID_APPLY_NOW)) EnableWindow(apply, FALSE);
    SendMessageW(sheet, DM_SETDEFID, IDOK, 0);

    int start = 0;
    if ((h->dwFlags & PSH_USEPSTARTPAGE) && h->pStartPage) {
        std::u16string want = ResourceText(h->hInstance, h->pStartPage);
        // With equal titles the last one wins; with no match the first page is used.
        for (size_t i = 0; i < s->pages.size(); ++i)
            if (plat::EqualsNoCase(s->pages[i].title, want)) start = static_cast<int>(i);
    } else if (h->nStartPage < s->pages.size()) {
        start = static_cast<int>(h->nStartPage);
    }
    if (!SetCurrent(*s, start, false)) {
        // If the wanted page cannot be made, the first one that can is shown instead.
        for (size_t i = 0; i < s->pages.size() && s->current < 0; ++i) SetCurrent(*s, static_cast<int>(i), false);
    }
    if (s->callback) s->callback(sheet, PSCB_INITIALIZED, 0);
    if (s->current >= 0) {
        HWND page = s->pages[static_cast<size_t>(s->current)].hwnd;
        // The first tab stop counts only if it lies inside the page; otherwise the tab control
        // takes the focus.
        if (HWND first = GetNextDlgTabItem(page, nullptr, FALSE); first && IsChild(page, first)) SetFocus(first);
        else SetFocus(s->tab);
    }
    if (ownerWasEnabled) EnableWindow(owner, FALSE);
    ShowWindow(sheet, SW_SHOW);
    if (modeless) {
        s.release();  // lives with its window; see PSM_GETRESULT
        return reinterpret_cast<INT_PTR>(sheet);
    }
    Sheet* raw = s.get();
    // The last function cancels on the user's behalf and ends the sheet even if a page refuses, so
    // the loop cannot be held open by it.
    RunModal(sheet, [raw] { return raw->ended; }, [raw, sheet] {
        Press(*raw, PSBTN_CANCEL);
        if (!raw->ended && Find(sheet)) raw->ended = true;
    });
    // A reboot outranks a restart, and both outrank the saved flag, even if the user cancelled.
    INT_PTR result = s->reboot ? ID_PSREBOOTSYSTEM : s->restart ? ID_PSRESTARTWINDOWS : (s->saved ? 1 : 0);
    // Enabled before the sheet is destroyed, so that activation can go back to the owner and not
    // to another program's window.
    if (ownerWasEnabled) EnableWindow(owner, TRUE);
    // The window must go while the pages and the Sheet still exist, since its dialogs and its
    // property point to them.
    if (Find(sheet)) DestroyWindow(sheet);
    release();
    return result;
}

}  // extern "C"
