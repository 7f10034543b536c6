// Common controls: up-down with its buddy, trackbar, report-view list view and the tab control.
#include <algorithm>
#include <cstring>
#include <string>

#include "internal/strings.h"
#include "user/user.h"

namespace plat::user {
namespace {

// ---- up-down

struct UpDownData {
    int low = 100, high = 0, pos = 0;  // Windows' default range runs from 100 down to 0
    HWND buddy = nullptr;
    int base = 10;
};

std::u16string Number(int v, bool thousands, int base) {
    std::string s;
    if (base == 16) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "0x%X", static_cast<unsigned>(v));
        s = buf;
    } else {
        s = std::to_string(v < 0 ? -static_cast<long long>(v) : v);
        if (thousands)
            for (int i = static_cast<int>(s.size()) - 3; i > 0; i -= 3) s.insert(static_cast<size_t>(i), ",");
        if (v < 0) s = "-" + s;
    }
    return plat::FromUtf8(s);
}

int Clamp(const UpDownData& u, int v) { return std::clamp(v, std::min(u.low, u.high), std::max(u.low, u.high)); }

void ShowInBuddy(const std::shared_ptr<Window>& w, const std::shared_ptr<UpDownData>& u) {
    if (!(w->style & UDS_SETBUDDYINT) || !u->buddy || !Find(u->buddy)) return;
    SetWindowTextW(u->buddy, Number(u->pos, !(w->style & UDS_NOTHOUSANDS), u->base).c_str());
}

// The buddy's number, when it reads as one.
bool FromBuddy(const std::shared_ptr<UpDownData>& u, int* v) {
    if (!u->buddy || !Find(u->buddy)) return false;
    WCHAR t[64] = {};
    GetWindowTextW(u->buddy, t, 64);
    std::string s;
    for (WCHAR* p = t; *p; ++p)
        if (*p != u',') s += static_cast<char>(*p < 128 ? *p : '?');
    if (s.empty()) return false;
    char* end = nullptr;
    long r = std::strtol(s.c_str(), &end, u->base == 16 ? 16 : 10);
    if (*end) return false;
    *v = static_cast<int>(r);
    return true;
}

void Step(HWND h, int direction) {
    auto w = Find(h);
    if (!w) return;
    auto u = ControlData<UpDownData>(w);
    if (w->style & UDS_SETBUDDYINT) {
        int v;
        if (FromBuddy(u, &v)) u->pos = Clamp(*u, v);
    }
    int delta = (u->high >= u->low ? 1 : -1) * direction;
    NMUPDOWN n{{}, u->pos, delta};
    if (Notify(h, UDN_DELTAPOS, &n.hdr)) return;  // the parent refused the change
    int next = u->pos + n.iDelta;
    int lo = std::min(u->low, u->high), hi = std::max(u->low, u->high);
    if (next < lo || next > hi) {
        if (!(w->style & UDS_WRAP)) next = std::clamp(next, lo, hi);
        else next = next < lo ? hi : lo;
    }
    if (next == u->pos) return;
    u->pos = next;
    ShowInBuddy(w, u);
    HWND parent = GetParent(h);
    UINT scroll = (w->style & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL;
    if (parent) {
        SendMessageW(parent, scroll, MAKEWPARAM(SB_THUMBPOSITION, static_cast<WORD>(next)), reinterpret_cast<LPARAM>(h));
        SendMessageW(parent, scroll, MAKEWPARAM(SB_ENDSCROLL, static_cast<WORD>(next)), reinterpret_cast<LPARAM>(h));
    }
}

LRESULT CALLBACK BuddyKeys(HWND h, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR upDown) {
    if (msg == WM_KEYDOWN && (wParam == VK_UP || wParam == VK_DOWN)) {
        Step(reinterpret_cast<HWND>(upDown), wParam == VK_UP ? 1 : -1);
        return 0;
    }
    return DefSubclassProc(h, msg, wParam, lParam);
}

void SetBuddy(HWND h, const std::shared_ptr<Window>& w, const std::shared_ptr<UpDownData>& u, HWND buddy) {
    if (u->buddy && Find(u->buddy)) RemoveWindowSubclass(u->buddy, BuddyKeys, 1);
    u->buddy = buddy;
    if (!buddy) return;
    if (w->style & UDS_ARROWKEYS) SetWindowSubclass(buddy, BuddyKeys, 1, reinterpret_cast<DWORD_PTR>(h));
    if (w->style & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT)) {
        RECT b;
        GetWindowRect(buddy, &b);
        HWND parent = GetParent(buddy);
        POINT tl{b.left, b.top};
        if (parent) ScreenToClient(parent, &tl);
        RECT mine;
        GetWindowRect(h, &mine);
        int width = mine.right - mine.left ? mine.right - mine.left : 17, height = b.bottom - b.top;
        int bw = b.right - b.left - width;
        if (w->style & UDS_ALIGNRIGHT) {
            MoveWindow(buddy, tl.x, tl.y, bw, height, FALSE);
            MoveWindow(h, tl.x + bw, tl.y, width, height, FALSE);
        } else {
            MoveWindow(h, tl.x, tl.y, width, height, FALSE);
            MoveWindow(buddy, tl.x + width, tl.y, bw, height, FALSE);
        }
    }
    ShowInBuddy(w, u);
}

// ---- trackbar

struct TrackData {
    int low = 0, high = 100, pos = 0, line = 1, page = 20, freq = 1;
};

void TrackNotify(HWND h, const std::shared_ptr<Window>& w, int code, int pos) {
    HWND parent = GetParent(h);
    if (!parent) return;
    UINT scroll = (w->style & TBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
    WORD hi = (code == TB_THUMBPOSITION || code == TB_THUMBTRACK) ? static_cast<WORD>(pos) : 0;
    SendMessageW(parent, scroll, MAKEWPARAM(code, hi), reinterpret_cast<LPARAM>(h));
}

// ---- list view

struct LvItem {
    std::vector<std::u16string> texts;
    UINT state = 0;
    LPARAM lParam = 0;
    int image = 0;
};

struct LvColumn {
    std::u16string text;
    int cx = 0, fmt = 0;
};

struct ListViewData {
    std::vector<LvColumn> columns;
    std::vector<LvItem> items;
    DWORD exStyle = 0;
};

constexpr int kRowHeight = 17, kHeaderHeight = 24;

bool ChangeState(HWND h, const std::shared_ptr<ListViewData>& d, int i, UINT state, UINT mask) {
    LvItem& it = d->items[static_cast<size_t>(i)];
    UINT next = (it.state & ~mask) | (state & mask);
    if (next == it.state) return true;
    NMLISTVIEW n{};
    n.iItem = i;
    n.uNewState = next;
    n.uOldState = it.state;
    n.uChanged = LVIF_STATE;
    n.lParam = it.lParam;
    if (Notify(h, LVN_ITEMCHANGING, &n.hdr)) return false;
    if (!Find(h) || i >= static_cast<int>(d->items.size())) return false;
    d->items[static_cast<size_t>(i)].state = next;
    n.uNewState = next;
    Notify(h, LVN_ITEMCHANGED, &n.hdr);
    Invalidate(h, nullptr, true, false);
    return true;
}

void Select(HWND h, const std::shared_ptr<Window>& w, const std::shared_ptr<ListViewData>& d, int i) {
    if (w->style & LVS_SINGLESEL)
        for (int k = 0; k < static_cast<int>(d->items.size()); ++k)
            if (k != i && (d->items[static_cast<size_t>(k)].state & (LVIS_SELECTED | LVIS_FOCUSED)))
                ChangeState(h, d, k, 0, LVIS_SELECTED | LVIS_FOCUSED);
    if (i >= 0 && i < static_cast<int>(d->items.size()))
        ChangeState(h, d, i, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

int CopyText(const std::u16string& t, LPWSTR out, int max) {
    if (!out || max <= 0) return 0;
    int k = std::min<int>(static_cast<int>(t.size()), max - 1);
    std::memcpy(out, t.data(), k * sizeof(WCHAR));
    out[k] = 0;
    return k;
}

// ---- tab control

struct TabItem {
    std::u16string text;
    LPARAM lParam = 0;
};

struct TabData {
    std::vector<TabItem> items;
    int sel = -1;
};

RECT TabRect(const TabData& t, int i) {
    int x = 2;
    for (int k = 0; k < i; ++k) x += 12 + 7 * static_cast<int>(t.items[static_cast<size_t>(k)].text.size());
    return RECT{x, 2, x + 12 + 7 * static_cast<int>(t.items[static_cast<size_t>(i)].text.size()), 22};
}

void TabChoose(HWND h, const std::shared_ptr<TabData>& t, int i) {
    if (i < 0 || i >= static_cast<int>(t->items.size()) || i == t->sel) return;
    NMHDR n{};
    if (Notify(h, TCN_SELCHANGING, &n)) return;
    t->sel = i;
    Invalidate(h, nullptr, true, false);
    Notify(h, TCN_SELCHANGE, &n);
}

}  // namespace

LRESULT CALLBACK UpDownProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto w = Find(h);
    if (!w) return 0;
    auto u = ControlData<UpDownData>(w);
    switch (msg) {
        case WM_CREATE:
            if (w->style & UDS_AUTOBUDDY) {
                HWND prev = GetWindow(h, GW_HWNDPREV);
                if (prev) SetBuddy(h, w, u, prev);
            }
            return 0;
        case WM_LBUTTONDOWN: {
            RECT r;
            GetClientRect(h, &r);
            int x = static_cast<short>(LOWORD(lParam)), y = static_cast<short>(HIWORD(lParam));
            bool up = (w->style & UDS_HORZ) ? x >= r.right / 2 : y < r.bottom / 2;
            Step(h, up ? 1 : -1);
            return 0;
        }
        case UDM_SETRANGE:
            u->high = static_cast<short>(LOWORD(lParam));
            u->low = static_cast<short>(HIWORD(lParam));
            return 0;
        case UDM_SETRANGE32:
            u->low = static_cast<int>(wParam);
            u->high = static_cast<int>(lParam);
            return 0;
        case UDM_GETRANGE: return MAKELONG(static_cast<WORD>(u->high), static_cast<WORD>(u->low));
        case UDM_GETRANGE32:
            if (wParam) *reinterpret_cast<int*>(wParam) = u->low;
            if (lParam) *reinterpret_cast<int*>(lParam) = u->high;
            return 0;
        case UDM_SETPOS:
        case UDM_SETPOS32: {
            int old = u->pos;
            u->pos = Clamp(*u, msg == UDM_SETPOS ? static_cast<short>(LOWORD(lParam)) : static_cast<int>(lParam));
            ShowInBuddy(w, u);
            return msg == UDM_SETPOS ? static_cast<LRESULT>(static_cast<WORD>(old)) : old;
        }
        case UDM_GETPOS:
        case UDM_GETPOS32: {
            bool error = false;
            if (w->style & UDS_SETBUDDYINT) {
                int v;
                if (FromBuddy(u, &v)) u->pos = Clamp(*u, v);
                else error = u->buddy != nullptr;
            }
            if (msg == UDM_GETPOS32) {
                if (lParam) *reinterpret_cast<BOOL*>(lParam) = error;
                return u->pos;
            }
            return MAKELONG(static_cast<WORD>(u->pos), error ? 1 : 0);
        }
        case UDM_SETBUDDY: {
            HWND old = u->buddy;
            SetBuddy(h, w, u, reinterpret_cast<HWND>(wParam));
            return reinterpret_cast<LRESULT>(old);
        }
        case UDM_GETBUDDY: return reinterpret_cast<LRESULT>(u->buddy);
        case UDM_SETBASE: {
            if (wParam != 10 && wParam != 16) return 0;
            int old = u->base;
            u->base = static_cast<int>(wParam);
            return old;
        }
        case UDM_GETBASE: return u->base;
        case WM_DESTROY:
            if (u->buddy && Find(u->buddy)) RemoveWindowSubclass(u->buddy, BuddyKeys, 1);
            break;
    }
    return DefWindowProcW(h, msg, wParam, lParam);
}

LRESULT CALLBACK TrackbarProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto w = Find(h);
    if (!w) return 0;
    auto t = ControlData<TrackData>(w);
    auto clamp = [&](int v) { return std::clamp(v, t->low, std::max(t->low, t->high)); };
    auto move = [&](int code, int to) {
        to = clamp(to);
        if (to != t->pos) {
            t->pos = to;
            Invalidate(h, nullptr, true, false);
        }
        TrackNotify(h, w, code, t->pos);
    };
    switch (msg) {
        case WM_GETDLGCODE: return DLGC_WANTARROWS;
        case WM_KEYDOWN:
            switch (wParam) {
                case VK_RIGHT:
                case VK_DOWN: move(TB_LINEDOWN, t->pos + t->line); return 0;
                case VK_LEFT:
                case VK_UP: move(TB_LINEUP, t->pos - t->line); return 0;
                case VK_NEXT: move(TB_PAGEDOWN, t->pos + t->page); return 0;
                case VK_PRIOR: move(TB_PAGEUP, t->pos - t->page); return 0;
                case VK_HOME: move(TB_TOP, t->low); return 0;
                case VK_END: move(TB_BOTTOM, t->high); return 0;
            }
            break;
        case WM_KEYUP:
            if (wParam == VK_RIGHT || wParam == VK_DOWN || wParam == VK_LEFT || wParam == VK_UP || wParam == VK_NEXT ||
                wParam == VK_PRIOR || wParam == VK_HOME || wParam == VK_END) {
                TrackNotify(h, w, TB_ENDTRACK, t->pos);
                return 0;
            }
            break;
        case WM_LBUTTONDOWN: {
            if (GetFocus() != h) SetFocus(h);
            RECT r;
            GetClientRect(h, &r);
            bool vert = (w->style & TBS_VERT) != 0;
            int extent = (vert ? r.bottom : r.right) - 16, at = (vert ? static_cast<short>(HIWORD(lParam))
                                                                      : static_cast<short>(LOWORD(lParam))) - 8;
            int to = extent > 0 ? t->low + (std::clamp(at, 0, extent) * (t->high - t->low) + extent / 2) / extent : t->low;
            move(TB_THUMBPOSITION, to);
            TrackNotify(h, w, TB_ENDTRACK, t->pos);
            return 0;
        }
        case TBM_GETPOS: return t->pos;
        case TBM_SETPOS: t->pos = clamp(static_cast<int>(lParam)); if (wParam) Invalidate(h, nullptr, true, false); return 0;
        case TBM_GETRANGEMIN: return t->low;
        case TBM_GETRANGEMAX: return t->high;
        case TBM_SETRANGE:
            t->low = static_cast<short>(LOWORD(lParam));
            t->high = static_cast<short>(HIWORD(lParam));
            t->pos = clamp(t->pos);
            return 0;
        case TBM_SETRANGEMIN: t->low = static_cast<int>(lParam); t->pos = clamp(t->pos); return 0;
        case TBM_SETRANGEMAX: t->high = static_cast<int>(lParam); t->pos = clamp(t->pos); return 0;
        case TBM_SETTICFREQ: t->freq = std::max(1, static_cast<int>(wParam)); return 0;
        case TBM_GETNUMTICS:
            if (w->style & TBS_NOTICKS) return 0;
            return (w->style & TBS_AUTOTICKS) ? (t->high - t->low) / t->freq + 1 : 2;
        case TBM_CLEARTICS: return 0;
        case TBM_SETPAGESIZE: { int old = t->page; t->page = static_cast<int>(lParam); return old; }
        case TBM_GETPAGESIZE: return t->page;
        case TBM_SETLINESIZE: { int old = t->line; t->line = static_cast<int>(lParam); return old; }
        case TBM_GETLINESIZE: return t->line;
    }
    return DefWindowProcW(h, msg, wParam, lParam);
}

LRESULT CALLBACK ListViewProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto w = Find(h);
    if (!w) return 0;
    auto d = ControlData<ListViewData>(w);
    int n = static_cast<int>(d->items.size());
    int i = static_cast<int>(wParam);
    auto valid = [&](int k) { return k >= 0 && k < n; };
    switch (msg) {
        case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case LVM_GETITEMCOUNT: return n;
        case LVM_INSERTCOLUMNW: {
            auto* c = reinterpret_cast<const LVCOLUMNW*>(lParam);
            if (!c) return -1;
            LvColumn col;
            if ((c->mask & LVCF_TEXT) && c->pszText) col.text = c->pszText;
            if (c->mask & LVCF_WIDTH) col.cx = c->cx;
            if (c->mask & LVCF_FMT) col.fmt = c->fmt;
            int at = std::clamp(i, 0, static_cast<int>(d->columns.size()));
            d->columns.insert(d->columns.begin() + at, col);
            return at;
        }
        case LVM_SETCOLUMNW: {
            auto* c = reinterpret_cast<const LVCOLUMNW*>(lParam);
            if (!c || i < 0 || i >= static_cast<int>(d->columns.size())) return FALSE;
            if ((c->mask & LVCF_TEXT) && c->pszText) d->columns[static_cast<size_t>(i)].text = c->pszText;
            if (c->mask & LVCF_WIDTH) d->columns[static_cast<size_t>(i)].cx = c->cx;
            return TRUE;
        }
        case LVM_GETCOLUMNW: {
            auto* c = reinterpret_cast<LVCOLUMNW*>(lParam);
            if (!c || i < 0 || i >= static_cast<int>(d->columns.size())) return FALSE;
            const LvColumn& col = d->columns[static_cast<size_t>(i)];
            if (c->mask & LVCF_TEXT) CopyText(col.text, c->pszText, c->cchTextMax);
            if (c->mask & LVCF_WIDTH) c->cx = col.cx;
            if (c->mask & LVCF_FMT) c->fmt = col.fmt;
            return TRUE;
        }
        case LVM_DELETECOLUMN:
            if (i < 0 || i >= static_cast<int>(d->columns.size())) return FALSE;
            d->columns.erase(d->columns.begin() + i);
            return TRUE;
        case LVM_SETCOLUMNWIDTH:
            if (i < 0 || i >= static_cast<int>(d->columns.size())) return FALSE;
            d->columns[static_cast<size_t>(i)].cx = static_cast<short>(LOWORD(lParam));
            return TRUE;
        case LVM_GETCOLUMNWIDTH: return i >= 0 && i < static_cast<int>(d->columns.size()) ? d->columns[static_cast<size_t>(i)].cx : 0;
        case LVM_INSERTITEMW: {
            auto* it = reinterpret_cast<const LVITEMW*>(lParam);
            if (!it || it->iSubItem != 0) return -1;
            LvItem item;
            item.texts.resize(1);
            if ((it->mask & LVIF_TEXT) && it->pszText && it->pszText != LPSTR_TEXTCALLBACKW) item.texts[0] = it->pszText;
            if (it->mask & LVIF_PARAM) item.lParam = it->lParam;
            if (it->mask & LVIF_IMAGE) item.image = it->iImage;
            if (it->mask & LVIF_STATE) item.state = it->state & it->stateMask;
            int at = std::clamp(it->iItem, 0, n);
            d->items.insert(d->items.begin() + at, item);
            NMLISTVIEW nm{};
            nm.iItem = at;
            Notify(h, LVN_INSERTITEM, &nm.hdr);
            Invalidate(h, nullptr, true, false);
            return at;
        }
        case LVM_SETITEMW:
        case LVM_SETITEMTEXTW: {
            auto* it = reinterpret_cast<const LVITEMW*>(lParam);
            int k = msg == LVM_SETITEMW ? (it ? it->iItem : -1) : i;
            if (!it || !valid(k) || it->iSubItem < 0) return FALSE;
            LvItem& item = d->items[static_cast<size_t>(k)];
            if ((msg == LVM_SETITEMTEXTW || (it->mask & LVIF_TEXT)) && it->pszText != LPSTR_TEXTCALLBACKW) {
                if (item.texts.size() <= static_cast<size_t>(it->iSubItem)) item.texts.resize(static_cast<size_t>(it->iSubItem) + 1);
                item.texts[static_cast<size_t>(it->iSubItem)] = it->pszText ? it->pszText : u"";
            }
            if (msg == LVM_SETITEMW) {
                if (it->mask & LVIF_PARAM) item.lParam = it->lParam;
                if (it->mask & LVIF_IMAGE) item.image = it->iImage;
                if (it->mask & LVIF_STATE) ChangeState(h, d, k, it->state, it->stateMask);
            }
            Invalidate(h, nullptr, true, false);
            return TRUE;
        }
        case LVM_GETITEMW:
        case LVM_GETITEMTEXTW: {
            auto* it = reinterpret_cast<LVITEMW*>(lParam);
            int k = msg == LVM_GETITEMW ? (it ? it->iItem : -1) : i;
            if (!it || !valid(k)) return msg == LVM_GETITEMW ? FALSE : 0;
            const LvItem& item = d->items[static_cast<size_t>(k)];
            std::u16string t = static_cast<size_t>(std::max(0, it->iSubItem)) < item.texts.size()
                                   ? item.texts[static_cast<size_t>(it->iSubItem)]
                                   : u"";
            if (msg == LVM_GETITEMTEXTW) return CopyText(t, it->pszText, it->cchTextMax);
            if (it->mask & LVIF_TEXT) CopyText(t, it->pszText, it->cchTextMax);
            if (it->mask & LVIF_PARAM) it->lParam = item.lParam;
            if (it->mask & LVIF_IMAGE) it->iImage = item.image;
            if (it->mask & LVIF_STATE) it->state = item.state & it->stateMask;
            return TRUE;
        }
        case LVM_SETITEMSTATE: {
            auto* it = reinterpret_cast<const LVITEMW*>(lParam);
            if (!it) return FALSE;
            if (i == -1) {
                for (int k = 0; k < n; ++k) ChangeState(h, d, k, it->state, it->stateMask);
                return TRUE;
            }
            if (!valid(i)) return FALSE;
            return ChangeState(h, d, i, it->state, it->stateMask);
        }
        case LVM_GETITEMSTATE: return valid(i) ? d->items[static_cast<size_t>(i)].state & static_cast<UINT>(lParam) : 0;
        case LVM_GETNEXTITEM: {
            UINT flags = LOWORD(lParam);
            for (int k = i + 1; k < n; ++k) {
                UINT s = d->items[static_cast<size_t>(k)].state;
                if ((!(flags & LVNI_SELECTED) || (s & LVIS_SELECTED)) && (!(flags & LVNI_FOCUSED) || (s & LVIS_FOCUSED)))
                    return k;
            }
            return -1;
        }
        case LVM_GETSELECTEDCOUNT:
            return std::count_if(d->items.begin(), d->items.end(), [](const LvItem& x) { return x.state & LVIS_SELECTED; });
        case LVM_DELETEITEM: {
            if (!valid(i)) return FALSE;
            NMLISTVIEW nm{};
            nm.iItem = i;
            nm.lParam = d->items[static_cast<size_t>(i)].lParam;
            Notify(h, LVN_DELETEITEM, &nm.hdr);
            d->items.erase(d->items.begin() + i);
            Invalidate(h, nullptr, true, false);
            return TRUE;
        }
        case LVM_DELETEALLITEMS: {
            NMLISTVIEW nm{};
            nm.iItem = -1;
            Notify(h, LVN_DELETEALLITEMS, &nm.hdr);
            d->items.clear();
            Invalidate(h, nullptr, true, false);
            return TRUE;
        }
        case LVM_SETEXTENDEDLISTVIEWSTYLE: {
            DWORD old = d->exStyle;
            DWORD mask = wParam ? static_cast<DWORD>(wParam) : 0xFFFFFFFF;
            d->exStyle = (d->exStyle & ~mask) | (static_cast<DWORD>(lParam) & mask);
            return old;
        }
        case LVM_GETEXTENDEDLISTVIEWSTYLE: return d->exStyle;
        case LVM_ENSUREVISIBLE: return valid(i);
        case WM_LBUTTONDOWN: {
            if (GetFocus() != h) SetFocus(h);
            int top = (w->style & LVS_NOCOLUMNHEADER) ? 0 : kHeaderHeight;
            int y = static_cast<short>(HIWORD(lParam));
            int row = y < top ? -1 : (y - top) / kRowHeight;
            if (row >= 0 && row < n) Select(h, w, d, row);
            NMHDR nm{};
            Notify(h, NM_CLICK, &nm);
            return 0;
        }
        case WM_KEYDOWN: {
            int cur = -1;
            for (int k = 0; k < n; ++k)
                if (d->items[static_cast<size_t>(k)].state & LVIS_FOCUSED) cur = k;
            if (wParam == VK_DOWN) Select(h, w, d, std::min(n - 1, cur + 1));
            else if (wParam == VK_UP) Select(h, w, d, std::max(0, cur - 1));
            else if (wParam == VK_HOME) Select(h, w, d, 0);
            else if (wParam == VK_END) Select(h, w, d, n - 1);
            else break;
            return 0;
        }
    }
    return DefWindowProcW(h, msg, wParam, lParam);
}

LRESULT CALLBACK TabProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto w = Find(h);
    if (!w) return 0;
    auto t = ControlData<TabData>(w);
    int n = static_cast<int>(t->items.size());
    int i = static_cast<int>(wParam);
    switch (msg) {
        case WM_GETDLGCODE: return DLGC_WANTARROWS;
        case TCM_INSERTITEMW: {
            auto* it = reinterpret_cast<const TCITEMW*>(lParam);
            if (!it) return -1;
            TabItem item;
            if ((it->mask & TCIF_TEXT) && it->pszText) item.text = it->pszText;
            if (it->mask & TCIF_PARAM) item.lParam = it->lParam;
            int at = std::clamp(i, 0, n);
            t->items.insert(t->items.begin() + at, item);
            if (t->sel < 0) t->sel = 0;
            else if (t->sel >= at && n > 0) ++t->sel;
            Invalidate(h, nullptr, true, false);
            return at;
        }
        case TCM_SETITEMW:
        case TCM_GETITEMW: {
            auto* it = reinterpret_cast<TCITEMW*>(lParam);
            if (!it || i < 0 || i >= n) return FALSE;
            TabItem& item = t->items[static_cast<size_t>(i)];
            if (msg == TCM_SETITEMW) {
                if ((it->mask & TCIF_TEXT) && it->pszText) item.text = it->pszText;
                if (it->mask & TCIF_PARAM) item.lParam = it->lParam;
                Invalidate(h, nullptr, true, false);
            } else {
                if (it->mask & TCIF_TEXT) CopyText(item.text, it->pszText, it->cchTextMax);
                if (it->mask & TCIF_PARAM) it->lParam = item.lParam;
            }
            return TRUE;
        }
        case TCM_DELETEITEM:
            if (i < 0 || i >= n) return FALSE;
            t->items.erase(t->items.begin() + i);
            if (t->sel >= static_cast<int>(t->items.size())) t->sel = static_cast<int>(t->items.size()) - 1;
            return TRUE;
        case TCM_DELETEALLITEMS: t->items.clear(); t->sel = -1; return TRUE;
        case TCM_GETITEMCOUNT: return n;
        case TCM_GETCURSEL: return t->sel;
        case TCM_SETCURSEL: {
            if (i < 0 || i >= n) return -1;
            int old = t->sel;
            t->sel = i;
            Invalidate(h, nullptr, true, false);
            return old;
        }
        case TCM_GETITEMRECT:
            if (i < 0 || i >= n || !lParam) return FALSE;
            *reinterpret_cast<RECT*>(lParam) = TabRect(*t, i);
            return TRUE;
        case TCM_ADJUSTRECT: {
            auto* r = reinterpret_cast<RECT*>(lParam);
            if (!r) return 0;
            int d = wParam ? -1 : 1;
            r->left += 4 * d;
            r->top += 24 * d;
            r->right -= 4 * d;
            r->bottom -= 4 * d;
            return 0;
        }
        case WM_LBUTTONDOWN: {
            int x = static_cast<short>(LOWORD(lParam)), y = static_cast<short>(HIWORD(lParam));
            for (int k = 0; k < n; ++k) {
                RECT r = TabRect(*t, k);
                if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) {
                    TabChoose(h, t, k);
                    return 0;
                }
            }
            return 0;
        }
        case WM_KEYDOWN:
            if (wParam == VK_RIGHT) TabChoose(h, t, t->sel + 1);
            else if (wParam == VK_LEFT) TabChoose(h, t, t->sel - 1);
            else break;
            return 0;
    }
    return DefWindowProcW(h, msg, wParam, lParam);
}

}  // namespace plat::user
