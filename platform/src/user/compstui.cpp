// compstui.dll's CommonPropertySheetUIW: the driver's sheet function adds Win32 pages through
// ComPropSheet, the pages are shown as one property sheet, and each page's CPSFUNC_SET_RESULT
// comes back to the function as PROPSHEETUI_REASON_SET_RESULT.
#include <compstui.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "user/propsheet.h"
#include "user/user.h"

namespace plat::user {
namespace {

struct Group;

// The entry's address is the page handle given to the driver, so it must stay put: the group keeps
// pointers to entries, not the entries themselves.
struct PageEntry {
    Group* group;
    HPROPSHEETPAGE page;
};

struct Group {
    PFNPROPSHEETUI fn = nullptr;
    // One block serves all calls to the driver's function, so what the function stores in it under
    // one reason is still there at the next.
    PROPSHEETUI_INFO info{};
    std::vector<PageEntry*> pages;
    // Index into pages, not a handle; 0 unless CPSFUNC_SET_HSTARTPAGE changes it.
    int start = 0;
};

// Live groups by address. A handle coming from the driver is looked up here and in Entries()
// before it is dereferenced.
std::set<Group*>& Groups() {
    static std::set<Group*> groups;
    return groups;
}

std::set<PageEntry*>& Entries() {
    static std::set<PageEntry*> entries;
    return entries;
}

// The group a handle stands for: a group itself, or the group a page belongs to.
Group* GroupOf(HANDLE h) {
    // Until a set confirms it, the handle is only compared as an address, so a stale or foreign
    // value yields null and is not read through.
    std::lock_guard<std::recursive_mutex> guard(Lock());
    if (Groups().count(static_cast<Group*>(h))) return static_cast<Group*>(h);
    auto* e = static_cast<PageEntry*>(h);
    if (Entries().count(e)) return e->group;
    return nullptr;
}

template <class T>
void Remember(std::set<T*>& set, T* x, bool add) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    if (add) set.insert(x);
    else set.erase(x);
}

// Changes just the reason and keeps the rest of info. The function's own return value is passed
// back untouched for the caller to judge.
LONG Call(Group& g, WORD reason, LPARAM lParam) {
    g.info.Reason = reason;
    return g.fn(&g.info, lParam);
}

// The callback the driver and its pages use to reach their group. The first handle may be either a
// group or a page, since GroupOf resolves both.
LONG_PTR CALLBACK ComPropSheet(HANDLE hComPropSheet, UINT function, LPARAM lParam1, LPARAM lParam2) {
    Group* g = GroupOf(hComPropSheet);
    if (!g) {
        SetLastError(ERROR_INVALID_HANDLE);
        return ERR_CPSUI_GETLASTERROR;
    }
    switch (function) {
        case CPSFUNC_ADD_PROPSHEETPAGEW:
        case CPSFUNC_ADD_HPROPSHEETPAGE: {
            HPROPSHEETPAGE page;
            if (function == CPSFUNC_ADD_PROPSHEETPAGEW) {
                // The trailer is reserved now but filled further down, because PSPINFO needs the
                // entry's address and the entry needs the finished page.
                page = CreatePageWithTrailer(reinterpret_cast<LPCPROPSHEETPAGEW>(lParam1), sizeof(PSPINFO));
            } else {
                // the caller's page gets no PSPINFO: it was made without room for one
                page = reinterpret_cast<HPROPSHEETPAGE>(lParam1);
                if (!PageRecord(page)) page = nullptr;
            }
            // Nothing has been recorded yet, so a refused page leaves the group as it was.
            if (!page) return 0;
            auto* entry = new PageEntry{g, page};
            Remember(Entries(), entry, true);
            g->pages.push_back(entry);
            if (function == CPSFUNC_ADD_PROPSHEETPAGEW) {
                // The page receives its own handle, its group's handle and this callback, which is
                // what its dialog procedure needs to send CPSFUNC_SET_RESULT later.
                PSPINFO info{sizeof(PSPINFO), 0, g, entry, ComPropSheet};
                std::memcpy(PageTrailer(page), &info, sizeof info);
            }
            return reinterpret_cast<LONG_PTR>(entry);
        }
        case CPSFUNC_GET_PAGECOUNT: return static_cast<LONG_PTR>(g->pages.size());
        case CPSFUNC_SET_HSTARTPAGE: {
            auto* entry = reinterpret_cast<PageEntry*>(lParam1);
            // The search covers this group's pages alone and compares addresses, so an entry of
            // another group gives 0 and leaves the start page unchanged.
            auto it = std::find(g->pages.begin(), g->pages.end(), entry);
            if (it == g->pages.end()) return 0;
            g->start = static_cast<int>(it - g->pages.begin());
            return 1;
        }
        case CPSFUNC_SET_RESULT: {
            // An unknown handle falls back to the calling group, while sr still carries the handle
            // exactly as the caller gave it.
            Group* target = GroupOf(reinterpret_cast<HANDLE>(lParam1));
            if (!target) target = g;
            SETRESULT_INFO sr{sizeof(SETRESULT_INFO), 0, reinterpret_cast<HANDLE>(lParam1), lParam2};
            LONG r = Call(*target, PROPSHEETUI_REASON_SET_RESULT, reinterpret_cast<LPARAM>(&sr));
            // Zero and negative answers both reach the page as 0.
            return r > 0 ? r : 0;
        }
    }
    SetLastError(ERROR_NOT_SUPPORTED);
    return ERR_CPSUI_GETLASTERROR;
}

}  // namespace
}  // namespace plat::user

using namespace plat::user;

extern "C" {

// Runs the function through INIT, GET_INFO_HEADER and DESTROY, with SET_RESULT calls arriving
// through ComPropSheet. After INIT has been sent, each way out goes through finish, which sends
// DESTROY and frees the entries.
LONG WINAPI CommonPropertySheetUIW(HWND hWndOwner, PFNPROPSHEETUI fn, LPARAM lParam, LPDWORD pResult) {
    if (!fn) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return ERR_CPSUI_GETLASTERROR;
    }
    auto g = std::make_unique<Group>();
    g->fn = fn;
    g->info = PROPSHEETUI_INFO{sizeof(PROPSHEETUI_INFO), PROPSHEETUI_INFO_VERSION, PSUIINFO_UNICODE,
                               PROPSHEETUI_REASON_INIT, g.get(), ComPropSheet, lParam, 0, 0};
    // Must come before INIT: the function adds its pages during that call, and ComPropSheet
    // rejects a group that is not registered.
    Remember(Groups(), g.get(), true);
    auto finish = [&](LPARAM destroyParam) {
        // DESTROY goes first, while the group and page handles still resolve. Result is read after
        // it, so a value set during DESTROY counts too.
        Call(*g, PROPSHEETUI_REASON_DESTROY, destroyParam);
        if (pResult) *pResult = static_cast<DWORD>(g->info.Result);
        for (PageEntry* e : g->pages) {
            if (PageRecord(e->page)) DestroyPropertySheetPage(e->page);  // pages the sheet never took
            Remember(Entries(), e, false);
            delete e;
        }
        Remember(Groups(), g.get(), false);
    };
    if (Call(*g, PROPSHEETUI_REASON_INIT, lParam) <= 0) {
        finish(0);
        return CPSUI_CANCEL;
    }
    PROPSHEETUI_INFO_HEADER header{};
    header.cbSize = sizeof header;
    LONG got = Call(*g, PROPSHEETUI_REASON_GET_INFO_HEADER, reinterpret_cast<LPARAM>(&header));
    // A refused header counts as a cancel, but a group left without pages is reported as an error.
    if (got <= 0 || g->pages.empty()) {
        finish(0);
        return got <= 0 ? CPSUI_CANCEL : ERR_CPSUI_GETLASTERROR;
    }
    std::vector<HPROPSHEETPAGE> pages;
    for (PageEntry* e : g->pages) pages.push_back(e->page);
    PROPSHEETHEADERW psh{};
    psh.dwSize = sizeof psh;
    psh.dwFlags = PSH_NOCONTEXTHELP;
    if (header.Flags & PSUIHDRF_NOAPPLYNOW) psh.dwFlags |= PSH_NOAPPLYNOW;
    if (header.Flags & PSUIHDRF_PROPTITLE) psh.dwFlags |= PSH_PROPTITLE;
    // The driver's header can name its own owner window; otherwise the caller's is used.
    psh.hwndParent = header.hWndParent ? header.hWndParent : hWndOwner;
    psh.hInstance = header.hInst;
    psh.pszCaption = header.pTitle ? header.pTitle : u"";
    psh.nPages = static_cast<UINT>(pages.size());
    psh.nStartPage = static_cast<UINT>(g->start);
    psh.phpage = pages.data();
    INT_PTR shown = PropertySheetW(&psh);
    // the sheet destroyed the pages it was given
    for (PageEntry* e : g->pages) e->page = nullptr;
    // The page handles were cleared just above, so finish does not destroy them a second time. The
    // 1 tells the function that the sheet was put up; the earlier exits pass 0.
    finish(1);
    if (shown < 0) return ERR_CPSUI_GETLASTERROR;
    if (shown == ID_PSREBOOTSYSTEM) return CPSUI_REBOOTSYSTEM;
    if (shown == ID_PSRESTARTWINDOWS) return CPSUI_RESTARTWINDOWS;
    return CPSUI_OK;
}

}  // extern "C"
