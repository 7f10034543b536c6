// Common controls: up-down with its buddy, trackbar, report-view list view and the tab control.
#include <algorithm>
#include <cstring>
#include <string>

#include "internal/strings.h"
#include "user/draw.h"
#include "user/user.h"

namespace plat::user {
namespace {

// ---- up-down

struct UpDownData {
    // Low may lie above high, so code here takes the min and max of the two and never assumes an
    // order. With these defaults and no UDS_WRAP, an up step at 0 asks for -1 and stays at 0,
    // while a down step goes to 1.
    int low = 100, high = 0, pos = 0;  // Windows' default range runs from 100 down to 0
    // May outlive its window: the handle is checked with Find before it is used.
    HWND buddy = nullptr;
    int base = 10;
};

// Builds the text the buddy shows. Base 16 prints the value as unsigned, so -1 becomes 0xFFFFFFFF,
// and ignores the thousands flag.
std::u16string Number(int v, bool thousands, int base) {
    std::string s;
    if (base == 16) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "0x%X", static_cast<unsigned>(v));
        s = buf;
    } else {
        // The sign is dropped while grouping and put back afterwards; otherwise -123 would be
        // grouped as -,123. Widening to long long first lets the smallest int be negated without
        // overflow.
        s = std::to_string(v < 0 ? -static_cast<long long>(v) : v);
        // Commas go in from the right so that the positions still to come do not shift: 1234567
        // becomes 1234,567 at index 4 and then 1,234,567 at index 1.
        if (thousands)
            for (int i = static_cast<int>(s.size()) - 3; i > 0; i -= 3) s.insert(static_cast<size_t>(i), ",");
        if (v < 0) s = "-" + s;
    }
    return plat::FromUtf8(s);
}

// std::clamp needs its lower bound first, and low and high can come in either order, hence the min
// and max.
int Clamp(const UpDownData& u, int v) { return std::clamp(v, std::min(u.low, u.high), std::max(u.low, u.high)); }

// Pushes the position out to the buddy; FromBuddy is the way back and skips the commas written
// here.
void ShowInBuddy(const std::shared_ptr<Window>& w, const std::shared_ptr<UpDownData>& u) {
    if (!(w->style & UDS_SETBUDDYINT) || !u->buddy || !Find(u->buddy)) return;
    SetWindowTextW(u->buddy, Number(u->pos, !(w->style & UDS_NOTHOUSANDS), u->base).c_str());
}

// The buddy's number, when it reads as one.
bool FromBuddy(const std::shared_ptr<UpDownData>& u, int* v) {
    // Fails on a missing or dead buddy and on unreadable text. In those cases *v is not written,
    // so callers use it only after a true result.
    if (!u->buddy || !Find(u->buddy)) return false;
    WCHAR t[64] = {};
    GetWindowTextW(u->buddy, t, 64);
    std::string s;
    // Separators are dropped, and anything outside ASCII becomes a question mark, which strtol
    // cannot parse, so such text is rejected below.
    for (WCHAR* p = t; *p; ++p)
        if (*p != u',') s += static_cast<char>(*p < 128 ? *p : '?');
    // Needed because strtol turns empty text into 0 with nothing left over, which would pass the
    // check on end.
    if (s.empty()) return false;
    char* end = nullptr;
    long r = std::strtol(s.c_str(), &end, u->base == 16 ? 16 : 10);
    // The whole text must be a number: 12a leaves the a behind and fails. In base 16 strtol
    // accepts the 0x prefix that Number writes.
    if (*end) return false;
    *v = static_cast<int>(r);
    return true;
}

// One user step, from a click on the control or an arrow key in the buddy. Direction is 1 for up
// and -1 for down. The order is: read the buddy, ask the parent, move, update the buddy, tell the
// parent.
void Step(HWND h, int direction) {
    auto w = Find(h);
    if (!w) return;
    auto u = ControlData<UpDownData>(w);
    // Picks up what the user typed since the last step, so stepping goes on from the visible
    // number. Unreadable text leaves the stored position as the start.
    if (w->style & UDS_SETBUDDYINT) {
        int v;
        if (FromBuddy(u, &v)) u->pos = Clamp(*u, v);
    }
    // Up means towards high, so a range running downwards flips the sign: from low 100 to high 0,
    // up gives -1.
    int delta = (u->high >= u->low ? 1 : -1) * direction;
    NMUPDOWN n{{}, u->pos, delta};
    if (Notify(h, UDN_DELTAPOS, &n.hdr)) return;  // the parent refused the change
    // The delta is read back from the notification, since the parent may have changed it while
    // handling UDN_DELTAPOS.
    int next = u->pos + n.iDelta;
    int lo = std::min(u->low, u->high), hi = std::max(u->low, u->high);
    // In a range of 0 to 10, going up from 10 gives 11, which becomes 0 with UDS_WRAP and 10
    // without it.
    if (next < lo || next > hi) {
        if (!(w->style & UDS_WRAP)) next = std::clamp(next, lo, hi);
        else next = next < lo ? hi : lo;
    }
    // A step held at the end of the range is not a change, so the buddy is not rewritten and the
    // parent gets no scroll message.
    if (next == u->pos) return;
    u->pos = next;
    ShowInBuddy(w, u);
    HWND parent = GetParent(h);
    UINT scroll = (w->style & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL;
    if (parent) {
        // The position travels in a 16-bit word, so only its low half arrives; a parent using a
        // wider range has to ask with UDM_GETPOS32. The buddy has already been updated by the time
        // this is sent.
        SendMessageW(parent, scroll, MAKEWPARAM(SB_THUMBPOSITION, static_cast<WORD>(next)), reinterpret_cast<LPARAM>(h));
        SendMessageW(parent, scroll, MAKEWPARAM(SB_ENDSCROLL, static_cast<WORD>(next)), reinterpret_cast<LPARAM>(h));
    }
}

// Subclass procedure placed on the buddy. Its reference data is the up-down's handle, so the keys
// step that control while focus stays in the buddy.
LRESULT CALLBACK BuddyKeys(HWND h, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR upDown) {
    if (msg == WM_KEYDOWN && (wParam == VK_UP || wParam == VK_DOWN)) {
        Step(reinterpret_cast<HWND>(upDown), wParam == VK_UP ? 1 : -1);
        // The key is used up here; passing it on would also let the buddy act on it.
        return 0;
    }
    return DefSubclassProc(h, msg, wParam, lParam);
}

// Replaces the buddy: unhook the old one, hook the new one, share out the space, then show the
// number. A null buddy only detaches.
void SetBuddy(HWND h, const std::shared_ptr<Window>& w, const std::shared_ptr<UpDownData>& u, HWND buddy) {
    // The procedure and the id 1 together identify the subclass, so both must match the
    // SetWindowSubclass call below and the removal in WM_DESTROY.
    if (u->buddy && Find(u->buddy)) RemoveWindowSubclass(u->buddy, BuddyKeys, 1);
    u->buddy = buddy;
    if (!buddy) return;
    if (w->style & UDS_ARROWKEYS) SetWindowSubclass(buddy, BuddyKeys, 1, reinterpret_cast<DWORD_PTR>(h));
    if (w->style & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT)) {
        RECT b;
        GetWindowRect(buddy, &b);
        HWND parent = GetParent(buddy);
        POINT tl{b.left, b.top};
        // GetWindowRect answers in screen coordinates, but MoveWindow places a child in its
        // parent's client coordinates. The one converted point serves both windows, which
        // therefore need the same parent.
        if (parent) ScreenToClient(parent, &tl);
        RECT mine;
        GetWindowRect(h, &mine);
        // A control created without a width gets 17. The two windows together keep the buddy's old
        // outline: a buddy 100 wide shrinks to 83 and the up-down takes the other 17, at the
        // buddy's height.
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
    // The frequency must stay at 1 or more, because TBM_GETNUMTICS divides by it; TBM_SETTICFREQ
    // keeps it so.
    int low = 0, high = 100, pos = 0, line = 1, page = 20, freq = 1;
};

// Reports to the parent as a scroll message with the control's handle in lParam. Callers store the
// new position first, so a parent that answers by asking TBM_GETPOS gets the current value.
void TrackNotify(HWND h, const std::shared_ptr<Window>& w, int code, int pos) {
    HWND parent = GetParent(h);
    if (!parent) return;
    UINT scroll = (w->style & TBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
    // Only the thumb codes carry a position, cut to 16 bits; for the others the high word is 0.
    WORD hi = (code == TB_THUMBPOSITION || code == TB_THUMBTRACK) ? static_cast<WORD>(pos) : 0;
    SendMessageW(parent, scroll, MAKEWPARAM(code, hi), reinterpret_cast<LPARAM>(h));
}

// ---- list view

struct LvItem {
    // Entry 0 is the item's own label and entry k belongs to subitem k. The row may be shorter
    // than the column list; missing entries read and paint as empty.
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
    // Holds the LVS_EX bits set by message. The WS_EX window bits are kept apart in w->exStyle.
    DWORD exStyle = 0;
};

// Painting and the click test in WM_LBUTTONDOWN both lay out rows with these values, so the two
// have to change together.
constexpr int kRowHeight = 17, kHeaderHeight = 24;

// Changes only the state bits in mask, asking the parent first and telling it afterwards. Returns
// true when nothing needed changing, and false when the parent refused or the window or item went
// away.
bool ChangeState(HWND h, const std::shared_ptr<ListViewData>& d, int i, UINT state, UINT mask) {
    LvItem& it = d->items[static_cast<size_t>(i)];
    // An item that is selected and focused (3), given state 0 and mask LVIS_SELECTED (2), ends
    // with 1: focus stays because the mask leaves it alone.
    UINT next = (it.state & ~mask) | (state & mask);
    if (next == it.state) return true;
    NMLISTVIEW n{};
    n.iItem = i;
    n.uNewState = next;
    n.uOldState = it.state;
    n.uChanged = LVIF_STATE;
    n.lParam = it.lParam;
    if (Notify(h, LVN_ITEMCHANGING, &n.hdr)) return false;
    // The parent's handler may have destroyed the window or removed items, so both are checked
    // again and the item is looked up afresh instead of through the earlier reference.
    if (!Find(h) || i >= static_cast<int>(d->items.size())) return false;
    d->items[static_cast<size_t>(i)].state = next;
    n.uNewState = next;
    Notify(h, LVN_ITEMCHANGED, &n.hdr);
    Invalidate(h, nullptr, true, false);
    return true;
}

// Moves selection and focus to one item for clicks and keys. The index may be out of range, in
// which case no item is selected.
void Select(HWND h, const std::shared_ptr<Window>& w, const std::shared_ptr<ListViewData>& d, int i) {
    // The others are cleared before the new item is set, so the parent hears of the losses first.
    // The loop reads the size on each round because those notifications may shorten the list.
    if (w->style & LVS_SINGLESEL)
        for (int k = 0; k < static_cast<int>(d->items.size()); ++k)
            if (k != i && (d->items[static_cast<size_t>(k)].state & (LVIS_SELECTED | LVIS_FOCUSED)))
                ChangeState(h, d, k, 0, LVIS_SELECTED | LVIS_FOCUSED);
    // This check also covers an empty list, where End passes -1 and Up passes 0.
    if (i >= 0 && i < static_cast<int>(d->items.size()))
        ChangeState(h, d, i, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

// Copies what fits and ends it with a zero, returning the length without that zero: hello into a
// buffer of 4 gives hel and 3. A null or empty buffer is left alone and gives 0.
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
    int width = 0;  // measured in the control's font; 0 until it has been
};

struct TabData {
    std::vector<TabItem> items;
    // Index of the chosen tab, or -1 while there is none.
    int sel = -1;
};

// Lower edge of the tab row and upper edge of the page frame in PaintTabs.
constexpr int kTabBottom = 22;

// Stands in with an estimate while no width is known: a four-letter label gives 12 + 28 = 40.
int TabWidth(const TabItem& it) { return it.width > 0 ? it.width : 12 + 7 * static_cast<int>(it.text.size()); }

// Adds up the widths to the left, starting at 2. With widths 40 and 50, tab 1 runs from 42 to 92.
// Painting, clicks and TCM_GETITEMRECT share this, so they agree on where a tab is. The index must
// be valid.
RECT TabRect(const TabData& t, int i) {
    int x = 2;
    for (int k = 0; k < i; ++k) x += TabWidth(t.items[static_cast<size_t>(k)]);
    return RECT{x, 2, x + TabWidth(t.items[static_cast<size_t>(i)]), kTabBottom};
}

// A tab is as wide as its text in the control's font, with room on either side.
void MeasureTabs(HWND h, TabData& t) {
    HDC dc = CreateCompatibleDC(nullptr);  // measures in the font selected into it
    // Asks the control itself, so this has to run after a new font is stored; WM_SETFONT keeps
    // that order.
    auto font = reinterpret_cast<HGDIOBJ>(SendMessageW(h, WM_GETFONT, 0, 0));
    HGDIOBJ old = SelectObject(dc, font ? font : GetStockObject(DEFAULT_GUI_FONT));
    for (auto& it : t.items) {
        // An empty label is measured as a space, so its tab still has a width to click on.
        RECT r = TextExtent(dc, it.text.empty() ? u" " : it.text, RECT{}, DT_SINGLELINE);
        // A failed measurement stores 0, which sends TabWidth back to its estimate.
        it.width = r.right > 0 ? r.right + 12 : 0;
    }
    // The earlier font goes back in before the context is deleted, so the control's font is not
    // left selected in it.
    SelectObject(dc, old);
    DeleteDC(dc);
}

// The path for user choices from mouse and keys, with both notifications; TCM_SETCURSEL sets the
// index without them. Callers may pass an index one past either end, which is ignored here.
void TabChoose(HWND h, const std::shared_ptr<TabData>& t, int i) {
    if (i < 0 || i >= static_cast<int>(t->items.size()) || i == t->sel) return;
    NMHDR n{};
    if (Notify(h, TCN_SELCHANGING, &n)) return;
    // Stored before TCN_SELCHANGE goes out, so a parent that asks for TCM_GETCURSEL in its handler
    // gets the new tab.
    t->sel = i;
    Invalidate(h, nullptr, true, false);
    Notify(h, TCN_SELCHANGE, &n);
}

// ---- painting

void PaintUpDown(HWND h, const std::shared_ptr<Window>& w, HDC dc) {
    RECT r;
    GetClientRect(h, &r);
    bool horz = (w->style & UDS_HORZ) != 0;
    UINT inactive = IsWindowEnabled(h) ? 0 : DFCS_INACTIVE;
    RECT a = r, b = r;
    // Both halves take the same middle edge, leaving no gap at odd sizes: a height of 21 splits
    // into 0 to 10 and 10 to 21. WM_LBUTTONDOWN divides the control the same way.
    if (horz) a.right = b.left = (r.left + r.right) / 2;
    else a.bottom = b.top = (r.top + r.bottom) / 2;
    DrawFrameControl(dc, &a, DFC_SCROLL, (horz ? DFCS_SCROLLLEFT : DFCS_SCROLLUP) | inactive);
    DrawFrameControl(dc, &b, DFC_SCROLL, (horz ? DFCS_SCROLLRIGHT : DFCS_SCROLLDOWN) | inactive);
}

// Where the thumb's middle stands: the same scale a click is read on.
int ThumbAt(const TrackData& t, int extent) {
    // An empty or reversed range would divide by zero or run backwards, so the thumb rests at the
    // start of the scale.
    if (t.high <= t.low || extent <= 0) return 8;
    // The product is taken in 64 bits so a large range does not overflow it. For a range of 0 to
    // 100, position 25 and extent 184 this gives 8 + 46 = 54.
    return 8 + static_cast<int>(static_cast<long long>(t.pos - t.low) * extent / (t.high - t.low));
}

void PaintTrackbar(HWND h, const std::shared_ptr<Window>& w, const TrackData& t, HDC dc) {
    RECT r;
    GetClientRect(h, &r);
    HBRUSH back = ControlColor(h, dc, WM_CTLCOLORSTATIC);
    if (back) FillRect(dc, &r, back);
    bool vert = (w->style & TBS_VERT) != 0;
    int length = vert ? r.bottom : r.right, across = vert ? r.right : r.bottom;
    // The scale leaves 8 pixels free at each end, room for half a thumb. The click code in
    // TrackbarProc takes off the same margin.
    int extent = length - 16;
    // channel and thumb run along the middle; ticks sit below (or right of) it
    int mid = std::min(across / 2, 12);
    // Lets the rest be written once for both directions: along follows the track, across is at
    // right angles to it, and a vertical bar swaps the two.
    auto place = [&](int along0, int across0, int along1, int across1) {
        return vert ? RECT{across0, along0, across1, along1} : RECT{along0, across0, along1, across1};
    };
    RECT channel = place(8 - 3, mid - 2, length - 8 + 3, mid + 2);
    // BF_ADJUST shrinks the channel to the inside of its edge, so the fill that follows does not
    // paint over the edge.
    DrawEdge(dc, &channel, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
    Fill(dc, channel, GetSysColor(COLOR_WINDOW));
    if (!(w->style & TBS_NOTICKS) && extent > 0) {
        std::vector<int> ticks;
        if (w->style & TBS_AUTOTICKS) {
            // Ticks start at low and need not reach high: a range of 0 to 10 with frequency 4
            // gives 0, 4 and 8. The step of at least 1 makes the loop end.
            for (int v = t.low; v <= t.high; v += std::max(1, t.freq)) ticks.push_back(v);
        } else {
            ticks = {t.low, t.high};
        }
        HBRUSH ink = GetSysColorBrush(COLOR_BTNTEXT);
        for (int v : ticks) {
            // A copy of the state with the tick's value as its position puts ticks on exactly the
            // scale the thumb uses.
            TrackData at = t;
            at.pos = v;
            int x = ThumbAt(at, extent);
            RECT tick = place(x, mid + 12, x + 1, mid + 15);
            FillRect(dc, &tick, ink);
        }
    }
    if (!(w->style & TBS_NOTHUMB)) {
        int x = ThumbAt(t, extent);
        // The right edge is exclusive, so this covers 11 pixels with x in the middle.
        RECT thumb = place(x - 5, mid - 10, x + 6, mid + 10);
        DrawEdge(dc, &thumb, EDGE_RAISED, BF_RECT | BF_MIDDLE);
    }
    if (GetFocus() == h) DrawFocusRect(dc, &r);
}

void PaintListView(HWND h, const std::shared_ptr<Window>& w, const ListViewData& d, HDC dc) {
    RECT r;
    GetClientRect(h, &r);
    HBRUSH back = GetSysColorBrush(COLOR_WINDOW);
    // BF_ADJUST moves r inside the border, and all that follows is laid out from the smaller
    // rectangle.
    if ((w->style & WS_BORDER) || (w->exStyle & WS_EX_CLIENTEDGE)) DrawEdge(dc, &r, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
    FillRect(dc, &r, back);
    int saved = SaveDC(dc);
    // Keeps columns wider than the control from painting over the border; RestoreDC at the end
    // lifts the clip again.
    IntersectClipRect(dc, r.left, r.top, r.right, r.bottom);
    UseFont font(h, dc);
    int y = r.top;
    auto format = [](int fmt) {
        UINT f = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS;
        // The low two bits of the format hold the alignment; the other bits do not matter here,
        // and 0 means left.
        if ((fmt & 3) == LVCFMT_RIGHT) f |= DT_RIGHT;
        else if ((fmt & 3) == LVCFMT_CENTER) f |= DT_CENTER;
        return f;
    };
    if (!(w->style & LVS_NOCOLUMNHEADER)) {
        int x = r.left;
        for (const auto& c : d.columns) {
            RECT cell{x, y, x + c.cx, y + kHeaderHeight};
            DrawEdge(dc, &cell, EDGE_RAISED, BF_RECT | BF_MIDDLE | BF_SOFT);
            RECT text = cell;
            InflateRect(&text, -6, 0);
            DrawLabel(dc, c.text, text, format(c.fmt), GetSysColor(COLOR_BTNTEXT));
            x += c.cx;
        }
        // Continues the header from the last column to the right edge, and covers the whole strip
        // when there are no columns.
        RECT rest{x, y, r.right, y + kHeaderHeight};
        if (rest.right > rest.left) DrawEdge(dc, &rest, EDGE_RAISED, BF_RECT | BF_MIDDLE | BF_SOFT);
        y += kHeaderHeight;
    }
    bool focused = GetFocus() == h;
    for (const auto& it : d.items) {
        // Only the top of a row is tested, so the last row may be drawn partly and cut by the
        // clip.
        if (y >= r.bottom) break;
        // Without focus the selection is hidden unless LVS_SHOWSELALWAYS is set; then it appears
        // in the face colour with ordinary text.
        bool sel = (it.state & LVIS_SELECTED) && (focused || (w->style & LVS_SHOWSELALWAYS));
        int x = r.left;
        // A list without columns still gets one pass, which draws the label in a cell as wide as
        // the control.
        for (size_t k = 0; k < std::max<size_t>(d.columns.size(), 1); ++k) {
            int cx = d.columns.empty() ? r.right - r.left : d.columns[k].cx;
            RECT cell{x, y, x + cx, y + kRowHeight};
            bool lit = sel && (k == 0 || (d.exStyle & LVS_EX_FULLROWSELECT));
            COLORREF ink = GetSysColor(COLOR_WINDOWTEXT);
            if (lit) {
                Fill(dc, cell, GetSysColor(focused ? COLOR_HIGHLIGHT : COLOR_BTNFACE));
                if (focused) ink = GetSysColor(COLOR_HIGHLIGHTTEXT);
            }
            RECT text = cell;
            InflateRect(&text, -6, 0);
            if (k < it.texts.size()) DrawLabel(dc, it.texts[k], text, format(d.columns.empty() ? 0 : d.columns[k].fmt), ink);
            if (d.exStyle & LVS_EX_GRIDLINES) FrameRect(dc, &cell, GetSysColorBrush(COLOR_BTNFACE));
            x += cx;
        }
        if (focused && (it.state & LVIS_FOCUSED)) {
            // After the loop x is the right end of the last column, so the focus frame spans the
            // whole row.
            RECT row{r.left, y, x, y + kRowHeight};
            DrawFocusRect(dc, &row);
        }
        y += kRowHeight;
    }
    RestoreDC(dc, saved);
}

// Tabs along the top, the chosen one raised above the others and open to the page below it.
void PaintTabs(HWND h, const TabData& t, HDC dc) {
    RECT r;
    GetClientRect(h, &r);
    HBRUSH back = ControlColor(h, dc, WM_CTLCOLORDLG);
    FillRect(dc, &r, back ? back : GetSysColorBrush(COLOR_BTNFACE));
    RECT body{r.left, kTabBottom, r.right, r.bottom};
    DrawEdge(dc, &body, EDGE_RAISED, BF_RECT);
    UseFont font(h, dc);
    COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT), dark = GetSysColor(COLOR_3DDKSHADOW),
             shadow = GetSysColor(COLOR_BTNSHADOW), face = GetSysColor(COLOR_BTNFACE);
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = 0; i < t.items.size(); ++i) {
            bool chosen = static_cast<int>(i) == t.sel;
            if (chosen != (pass == 1)) continue;  // the chosen tab goes on top of its neighbours
            RECT tab = TabRect(t, static_cast<int>(i));
            // The chosen tab grows over its neighbours and down into the page frame: 2, 2, 42, 22
            // becomes 0, 0, 44, 23.
            if (chosen) tab = RECT{tab.left - 2, tab.top - 2, tab.right + 2, tab.bottom + 1};
            Fill(dc, RECT{tab.left + 1, tab.top + 1, tab.right - 1, tab.bottom}, face);
            // Light on the left and top, shadow and dark on the right, each one pixel thick. The
            // sides start two pixels down and single pixels fill the corners, which makes them
            // look rounded.
            Fill(dc, RECT{tab.left, tab.top + 2, tab.left + 1, tab.bottom}, light);
            Fill(dc, RECT{tab.left + 2, tab.top, tab.right - 2, tab.top + 1}, light);
            Fill(dc, RECT{tab.left + 1, tab.top + 1, tab.left + 2, tab.top + 2}, light);
            Fill(dc, RECT{tab.right - 2, tab.top + 2, tab.right - 1, tab.bottom}, shadow);
            Fill(dc, RECT{tab.right - 1, tab.top + 2, tab.right, tab.bottom}, dark);
            Fill(dc, RECT{tab.right - 2, tab.top + 1, tab.right - 1, tab.top + 2}, dark);
            // Wipes the frame's top edge beneath the chosen tab. Its bottom is 23, so rows 22 and
            // 23 are filled, which is where the two-pixel edge lies.
            if (chosen) Fill(dc, RECT{tab.left + 1, tab.bottom - 1, tab.right - 2, tab.bottom + 1}, face);
            RECT text = tab;
            if (!chosen) OffsetRect(&text, 0, 1);
            DrawLabel(dc, t.items[i].text, text, DT_SINGLELINE | DT_CENTER | DT_VCENTER,
                      GetSysColor(COLOR_BTNTEXT));
            if (chosen && GetFocus() == h) {
                RECT f = tab;
                InflateRect(&f, -3, -3);
                DrawFocusRect(dc, &f);
            }
        }
    }
}

}  // namespace

LRESULT CALLBACK UpDownProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    // The pointers w and u are shared and held for the whole call, so the state stays allocated
    // even if a parent destroys the control inside a notification.
    auto w = Find(h);
    if (!w) return 0;
    auto u = ControlData<UpDownData>(w);
    switch (msg) {
        case WM_PAINT:
        case WM_PRINTCLIENT: PaintWith(h, msg, wParam, [&](HDC dc) { PaintUpDown(h, w, dc); }); return 0;
        case WM_ERASEBKGND: return 1;
        case WM_CREATE:
            // The buddy is the sibling just before this control in z-order, so it has to exist
            // before the up-down is created.
            if (w->style & UDS_AUTOBUDDY) {
                HWND prev = GetWindow(h, GW_HWNDPREV);
                if (prev) SetBuddy(h, w, u, prev);
            }
            return 0;
        case WM_LBUTTONDOWN: {
            RECT r;
            GetClientRect(h, &r);
            // Read as signed, since mouse coordinates can be negative.
            int x = static_cast<short>(LOWORD(lParam)), y = static_cast<short>(HIWORD(lParam));
            bool up = (w->style & UDS_HORZ) ? x >= r.right / 2 : y < r.bottom / 2;
            Step(h, up ? 1 : -1);
            return 0;
        }
        // The upper limit sits in the low word and the lower one in the high word, the reverse of
        // TBM_SETRANGE. The position is not touched; the next UDM_SETPOS or step brings it into
        // the new range.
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
            // UDM_SETPOS carries a signed 16-bit value and UDM_SETPOS32 the full int. Either way
            // the parent is not notified.
            u->pos = Clamp(*u, msg == UDM_SETPOS ? static_cast<short>(LOWORD(lParam)) : static_cast<int>(lParam));
            ShowInBuddy(w, u);
            return msg == UDM_SETPOS ? static_cast<LRESULT>(static_cast<WORD>(old)) : old;
        }
        case UDM_GETPOS:
        case UDM_GETPOS32: {
            // Set only when there is a buddy whose text cannot be read; the last known position is
            // still returned. UDM_GETPOS puts the flag in the high word, UDM_GETPOS32 writes it
            // through lParam.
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
            // Unhooks the buddy, which may live on; its arrow keys would otherwise go on being
            // swallowed for a control that is gone.
            if (u->buddy && Find(u->buddy)) RemoveWindowSubclass(u->buddy, BuddyKeys, 1);
            break;
    }
    return DefWindowProcW(h, msg, wParam, lParam);
}

LRESULT CALLBACK TrackbarProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto w = Find(h);
    if (!w) return 0;
    auto t = ControlData<TrackData>(w);
    // The upper bound is raised to low when the limits are crossed, as std::clamp needs. Setting a
    // minimum of 150 while the maximum is still 100 puts the position at 150.
    auto clamp = [&](int v) { return std::clamp(v, t->low, std::max(t->low, t->high)); };
    // Common path for keys and clicks. The parent is told even when the position did not move, for
    // example on a key press at the end of the range.
    auto move = [&](int code, int to) {
        to = clamp(to);
        if (to != t->pos) {
            t->pos = to;
            Invalidate(h, nullptr, true, false);
        }
        TrackNotify(h, w, code, t->pos);
    };
    switch (msg) {
        case WM_PAINT:
        case WM_PRINTCLIENT: PaintWith(h, msg, wParam, [&](HDC dc) { PaintTrackbar(h, w, *t, dc); }); return 0;
        case WM_ERASEBKGND: return 1;
        case WM_SETFOCUS:
        case WM_KILLFOCUS: Invalidate(h, nullptr, true, false); return 0;
        // Without this a dialog would take the arrow keys to move between controls.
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
                // Letting go of the key closes the run of messages that its presses began.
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
            // The reverse of ThumbAt, rounded to the nearest value by adding half the extent. For
            // a range of 0 to 10 and extent 184, a click at 118 gives at = 110 and (1100 + 92) /
            // 184 = 6. Clicks beyond the scale land on its ends.
            int to = extent > 0 ? t->low + (std::clamp(at, 0, extent) * (t->high - t->low) + extent / 2) / extent : t->low;
            move(TB_THUMBPOSITION, to);
            TrackNotify(h, w, TB_ENDTRACK, t->pos);
            return 0;
        }
        case TBM_GETPOS: return t->pos;
        // Setting the position by message sends the parent nothing, and wParam decides whether to
        // repaint.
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
            // Matches the ticks painted: a range of 0 to 10 with frequency 4 gives 10 / 4 + 1 = 3.
            // Without TBS_AUTOTICKS only the two ends are marked.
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
    // The count is taken on entry, before any change this message makes. For messages that carry
    // an index in wParam, i is that index and valid checks it.
    int n = static_cast<int>(d->items.size());
    int i = static_cast<int>(wParam);
    auto valid = [&](int k) { return k >= 0 && k < n; };
    switch (msg) {
        case WM_PAINT:
        case WM_PRINTCLIENT: PaintWith(h, msg, wParam, [&](HDC dc) { PaintListView(h, w, *d, dc); }); return 0;
        case WM_ERASEBKGND: return 1;
        case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case LVM_GETITEMCOUNT: return n;
        case LVM_INSERTCOLUMNW: {
            auto* c = reinterpret_cast<const LVCOLUMNW*>(lParam);
            if (!c) return -1;
            LvColumn col;
            if ((c->mask & LVCF_TEXT) && c->pszText) col.text = c->pszText;
            if (c->mask & LVCF_WIDTH) col.cx = c->cx;
            if (c->mask & LVCF_FMT) col.fmt = c->fmt;
            // An index past the end appends and a negative one goes to the front, so the caller
            // should use the returned index.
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
            // Gives each item a label entry from the start, even when no text was passed.
            item.texts.resize(1);
            // LPSTR_TEXTCALLBACKW is a marker value and not a string, so it must be ruled out
            // before the pointer is read.
            if ((it->mask & LVIF_TEXT) && it->pszText && it->pszText != LPSTR_TEXTCALLBACKW) item.texts[0] = it->pszText;
            if (it->mask & LVIF_PARAM) item.lParam = it->lParam;
            if (it->mask & LVIF_IMAGE) item.image = it->iImage;
            if (it->mask & LVIF_STATE) item.state = it->state & it->stateMask;
            int at = std::clamp(it->iItem, 0, n);
            d->items.insert(d->items.begin() + at, item);
            NMLISTVIEW nm{};
            nm.iItem = at;
            // Sent after the insertion, so the parent can already use the index.
            Notify(h, LVN_INSERTITEM, &nm.hdr);
            Invalidate(h, nullptr, true, false);
            return at;
        }
        case LVM_SETITEMW:
        case LVM_SETITEMTEXTW: {
            auto* it = reinterpret_cast<const LVITEMW*>(lParam);
            // LVM_SETITEMW carries the index in the structure and LVM_SETITEMTEXTW in wParam. A
            // null structure becomes -1 and is turned away below.
            int k = msg == LVM_SETITEMW ? (it ? it->iItem : -1) : i;
            if (!it || !valid(k) || it->iSubItem < 0) return FALSE;
            LvItem& item = d->items[static_cast<size_t>(k)];
            if ((msg == LVM_SETITEMTEXTW || (it->mask & LVIF_TEXT)) && it->pszText != LPSTR_TEXTCALLBACKW) {
                // Writing subitem 3 of a row with one text makes it four long, with 1 and 2 left
                // empty.
                if (item.texts.size() <= static_cast<size_t>(it->iSubItem)) item.texts.resize(static_cast<size_t>(it->iSubItem) + 1);
                item.texts[static_cast<size_t>(it->iSubItem)] = it->pszText ? it->pszText : u"";
            }
            if (msg == LVM_SETITEMW) {
                if (it->mask & LVIF_PARAM) item.lParam = it->lParam;
                if (it->mask & LVIF_IMAGE) item.image = it->iImage;
                // State comes last because ChangeState notifies the parent, which may alter the
                // list; the item reference is not used after it.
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
            // Index -1 applies the change to the whole list, and the result is TRUE even if the
            // parent refused some of it.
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
            // The search starts after i, so -1 begins at the top and passing each result back in
            // walks through the matches. When both flags are given an item must have both states.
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
            // Sent while the item is still in the list, with its lParam, so the parent can release
            // what it attached.
            Notify(h, LVN_DELETEITEM, &nm.hdr);
            d->items.erase(d->items.begin() + i);
            Invalidate(h, nullptr, true, false);
            return TRUE;
        }
        case LVM_DELETEALLITEMS: {
            NMLISTVIEW nm{};
            // One notification with index -1 stands for the whole list; no LVN_DELETEITEM is sent
            // for the single items.
            nm.iItem = -1;
            Notify(h, LVN_DELETEALLITEMS, &nm.hdr);
            d->items.clear();
            Invalidate(h, nullptr, true, false);
            return TRUE;
        }
        case LVM_SETEXTENDEDLISTVIEWSTYLE: {
            DWORD old = d->exStyle;
            // A mask of 0 means all bits. With style 0x21, mask 0x20 and value 0, only the 0x20
            // bit is cleared and 0x01 stays.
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
            // The header is tested first because division rounds towards zero: y = 20 would give
            // -4 / 17 = 0 and select the first row. Below it, y = 60 gives 36 / 17 = 2.
            int row = y < top ? -1 : (y - top) / kRowHeight;
            if (row >= 0 && row < n) Select(h, w, d, row);
            NMHDR nm{};
            Notify(h, NM_CLICK, &nm);
            return 0;
        }
        case WM_KEYDOWN: {
            // Stays -1 when no item has focus, so both Down and Up then go to the first item.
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
            MeasureTabs(h, *t);
            // The first tab becomes the chosen one without a notification. Later insertions at or
            // before the chosen tab move its index along: with 1 chosen, inserting at 0 makes it
            // 2.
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
                // The text may have changed, and with it the width of this tab and the place of
                // those after it.
                MeasureTabs(h, *t);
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
            // Brings an index past the end back to the last tab: with three tabs and 2 chosen, a
            // deletion gives 1. When the last tab goes it becomes -1.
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
            // With wParam 0 a window rectangle shrinks to its page area, so 0, 0, 200, 100 becomes
            // 4, 24, 196, 96. Any other wParam does the reverse and turns a page area into the
            // window needed around it.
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
                // Right and bottom are exclusive, so a click on the line between two tabs belongs
                // to the right one.
                if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) {
                    TabChoose(h, t, k);
                    return 0;
                }
            }
            return 0;
        }
        case WM_SETFONT:
            // The default handler runs first to store the font, because MeasureTabs asks for it
            // with WM_GETFONT.
            DefWindowProcW(h, msg, wParam, lParam);
            MeasureTabs(h, *t);
            return 0;
        case WM_PAINT:
        case WM_PRINTCLIENT: PaintWith(h, msg, wParam, [&](HDC dc) { PaintTabs(h, *t, dc); }); return 0;
        case WM_ERASEBKGND: return 1;
        case WM_SETFOCUS:
        case WM_KILLFOCUS: Invalidate(h, nullptr, true, false); return 0;
        case WM_KEYDOWN:
            // No range check is needed, as TabChoose ignores an index beyond either end and the
            // selection stays put.
            if (wParam == VK_RIGHT) TabChoose(h, t, t->sel + 1);
            else if (wParam == VK_LEFT) TabChoose(h, t, t->sel - 1);
            else break;
            return 0;
    }
    return DefWindowProcW(h, msg, wParam, lParam);
}

}  // namespace plat::user
