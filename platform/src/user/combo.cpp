// ComboBox (drop-down list and drop-down with its own text) and the ListBox its list is.
#include <algorithm>
#include <cstring>

#include "internal/strings.h"
#include "user/draw.h"
#include "user/user.h"

namespace plat::user {
namespace {

// Implements both controls on one list model. ListBoxProc and ComboProc handle input, painting and
// text themselves and pass the remaining list messages to ListMessage, which works on a ListData.
// A combo box keeps its items in ComboData; DropDown opens a popup whose own ListData merely
// points back at the combo box, so ListBoxProc then shows and changes the combo box's items.
// CloseUp ends that state, whether by a pick, a key or loss of focus, and sends the closing
// notifications. The selection from before the drop is kept for cancelling and for detecting a
// change.
struct Item {
    std::u16string text;
    ULONG_PTR data = 0;
};

struct ListData {
    std::vector<Item> items;
    // -1 means no selection. Code that inserts or deletes items has to shift this index so that it
    // stays on the same item.
    int sel = -1;
    int itemHeight = 16;
    HWND combo = nullptr;  // a combo box's dropped list
};

// State of one combo box. dropped and popup describe the open list, and selBefore is meaningful
// only while it is open. A droppedWidth of 0 lets the list take the width of the field, since
// DropDown uses the larger of the two.
struct ComboData {
    ListData list;
    bool dropped = false;
    int selBefore = -1;
    HWND popup = nullptr;
    int droppedWidth = 0;
    // Counted in UTF-16 units and applied to typed characters in WM_CHAR.
    size_t limit = 0x7FFFFFFE;
    // The window is the closed field; the height it was given beyond that is the dropped list's.
    int fieldItemHeight = 16;
    int droppedHeight = 0;
    int minVisible = 30;
    // The 6 extra pixels surround the text row: the default item height of 16 gives a field of 22.
    int FieldHeight() const { return fieldItemHeight + 6; }
};

// The dropped list's height: with common controls 6 as many rows as fit the minimum visible
// count, otherwise the height the combo box was given (at least one row).
int ListHeight(const Window& w, const ComboData& c) {
    int rowsHeight = std::max<int>(c.list.itemHeight, 1);
    if (w.commonControls6 && !(w.style & CBS_NOINTEGRALHEIGHT)) {
        // The inner max keeps the upper bound of clamp at or above the lower one. The 2 added
        // below is the one-pixel frame on both sides: 5 items of 16 pixels give 82, an empty list
        // gives 18.
        int rows = std::clamp<int>(static_cast<int>(c.list.items.size()), 1, std::max(1, c.minVisible));
        return rows * rowsHeight + 2;
    }
    return std::max(c.droppedHeight, rowsHeight + 2);
}

bool Prefix(const std::u16string& text, const char16_t* want, bool exact) {
    size_t n = plat::Wcslen(want);
    // The length test comes first so that the substr comparison covers all of want. In an exact
    // match both lengths are equal; otherwise an empty want matches every item.
    if (exact ? text.size() != n : text.size() < n) return false;
    return plat::EqualsNoCase(std::u16string_view(text).substr(0, n), std::u16string_view(want, n));
}

int FindItem(const ListData& l, int after, const char16_t* want, bool exact) {
    if (!want) return -1;
    int n = static_cast<int>(l.items.size());
    for (int k = 1; k <= n; ++k) {
        // Starts behind after, wraps round and tries after itself last: with 4 items and after 2
        // the order is 3, 0, 1, 2. With after -1 it starts at 0. An empty list never enters the
        // loop, so there is no division by zero.
        int i = (after + k + n) % n;
        // A start outside the list means a plain search from the top.
        if (after < -1 || after >= n) i = k - 1;
        if (Prefix(l.items[static_cast<size_t>(i)].text, want, exact)) return i;
    }
    return -1;
}

int Insert(ListData& l, int at, const char16_t* text, bool sorted) {
    Item it{text ? text : u"", 0};
    if (sorted) {
        // Sorting ignores the requested position. The <= places a new item behind equal ones, so
        // duplicates keep their order of arrival. The order is by UTF-8 bytes and therefore
        // case-sensitive, unlike the searches.
        at = 0;
        while (at < static_cast<int>(l.items.size()) &&
               plat::ToUtf8(l.items[static_cast<size_t>(at)].text) <= plat::ToUtf8(it.text))
            ++at;
    }
    // -1 and positions past the end append.
    if (at < 0 || at > static_cast<int>(l.items.size())) at = static_cast<int>(l.items.size());
    l.items.insert(l.items.begin() + at, it);
    // Keeps the selection on the same item: with item 2 selected, an insert at 1 makes it 3. No
    // selection, -1, is below any position and stays.
    if (l.sel >= at) ++l.sel;
    return at;
}

// The list messages both controls answer; handled says whether msg was one of them.
LRESULT ListMessage(ListData& l, UINT msg, WPARAM wParam, LPARAM lParam, bool combo, bool sorted, bool& handled) {
    handled = true;
    int n = static_cast<int>(l.items.size());
    int i = static_cast<int>(wParam);
    auto valid = [&](int k) { return k >= 0 && k < n; };
    const LRESULT err = combo ? CB_ERR : LB_ERR;
    switch (msg) {
        case CB_ADDSTRING:
        case LB_ADDSTRING: return Insert(l, -1, reinterpret_cast<LPCWSTR>(lParam), sorted);
        case CB_INSERTSTRING:
        case LB_INSERTSTRING:
            // -1 appends, and n itself is allowed because it is the place behind the last item.
            // Inserting at a position bypasses sorting even in a sorted control.
            if (i != -1 && (i < 0 || i > n)) return err;
            return Insert(l, i, reinterpret_cast<LPCWSTR>(lParam), false);
        case CB_DELETESTRING:
        case LB_DELETESTRING:
            if (!valid(i)) return err;
            l.items.erase(l.items.begin() + i);
            // Deleting the chosen item clears the selection; deleting one above it moves the index
            // down with its item.
            if (l.sel == i) l.sel = -1;
            else if (l.sel > i) --l.sel;
            // n was counted before the erase, so this is the number of items left.
            return n - 1;
        case CB_RESETCONTENT:
        case LB_RESETCONTENT: l.items.clear(); l.sel = -1; return 0;
        case CB_GETCOUNT:
        case LB_GETCOUNT: return n;
        case CB_GETCURSEL:
        case LB_GETCURSEL: return l.sel;
        case CB_SETCURSEL:
        case LB_SETCURSEL:
            // An invalid index, -1 included, clears the selection and still returns the error
            // value, so callers that deselect get err back.
            if (!valid(i)) {
                l.sel = -1;
                return err;
            }
            l.sel = i;
            return i;
        case CB_GETLBTEXT:
        case LB_GETTEXT: {
            if (!valid(i) || !lParam) return err;
            const auto& t = l.items[static_cast<size_t>(i)].text;
            // Copies the terminator too. The message carries no buffer size, so the caller must
            // provide the text length plus one.
            std::memcpy(reinterpret_cast<WCHAR*>(lParam), t.c_str(), (t.size() + 1) * sizeof(WCHAR));
            return static_cast<LRESULT>(t.size());
        }
        case CB_GETLBTEXTLEN:
        case LB_GETTEXTLEN: return valid(i) ? static_cast<LRESULT>(l.items[static_cast<size_t>(i)].text.size()) : err;
        case CB_GETITEMDATA:
        case LB_GETITEMDATA: return valid(i) ? static_cast<LRESULT>(l.items[static_cast<size_t>(i)].data) : err;
        case CB_SETITEMDATA:
        case LB_SETITEMDATA:
            if (!valid(i)) return err;
            l.items[static_cast<size_t>(i)].data = static_cast<ULONG_PTR>(lParam);
            return 0;
        case CB_FINDSTRING: return FindItem(l, i, reinterpret_cast<LPCWSTR>(lParam), false);
        case CB_FINDSTRINGEXACT: return FindItem(l, i, reinterpret_cast<LPCWSTR>(lParam), true);
        case CB_SELECTSTRING: {
            int k = FindItem(l, i, reinterpret_cast<LPCWSTR>(lParam), false);
            // A search without a match leaves the selection as it was.
            if (k >= 0) l.sel = k;
            return k;
        }
        case CB_SETITEMHEIGHT: l.itemHeight = static_cast<int>(lParam); return 0;
        case CB_GETITEMHEIGHT: return l.itemHeight;
    }
    handled = false;
    return 0;
}

void PaintRows(HWND h, HDC dc, const ListData& l, RECT r) {
    UseFont font(h, dc);
    int y = r.top;
    // Rows begin with item 0 at the top and stop at the bottom edge. ListBoxProc turns a click
    // into a row on the same assumption, so scrolling would have to change both.
    for (size_t i = 0; i < l.items.size() && y < r.bottom; ++i, y += l.itemHeight) {
        RECT row{r.left, y, r.right, y + l.itemHeight};
        bool sel = static_cast<int>(i) == l.sel;
        if (sel) Fill(dc, row, GetSysColor(COLOR_HIGHLIGHT));
        RECT text = row;
        text.left += 2;
        DrawLabel(dc, l.items[i].text, text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_LEFT,
                  GetSysColor(sel ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    }
}

// A list box, or a combo box's dropped list with its frame.
void PaintList(HWND h, const std::shared_ptr<Window>& w, const ListData& l, bool dropped, HDC dc) {
    RECT r;
    GetClientRect(h, &r);
    // The dropped list uses the system window colour; a list box on its own asks for its brush
    // with WM_CTLCOLORLISTBOX.
    HBRUSH back = dropped ? GetSysColorBrush(COLOR_WINDOW) : ControlColor(h, dc, WM_CTLCOLORLISTBOX);
    // The frame is drawn first and r shrunk past it, so the background fill below does not paint
    // over it. BF_ADJUST does the same for the sunken edge.
    if (dropped || (w->style & WS_BORDER)) {
        FrameRect(dc, &r, GetSysColorBrush(COLOR_WINDOWFRAME));
        InflateRect(&r, -1, -1);
    } else if (w->exStyle & WS_EX_CLIENTEDGE) {
        DrawEdge(dc, &r, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
    }
    if (back) FillRect(dc, &r, back);
    PaintRows(h, dc, l, r);
}

// The sunken field with the chosen text and the arrow button; a focused drop-down list shows its
// text selected.
void PaintCombo(HWND h, const std::shared_ptr<Window>& w, const std::shared_ptr<ComboData>& c, HDC dc) {
    RECT r;
    GetClientRect(h, &r);
    bool enabled = IsWindowEnabled(h), list = (w->style & 0x3) == CBS_DROPDOWNLIST;
    HBRUSH back = ControlColor(h, dc, enabled ? WM_CTLCOLOREDIT : WM_CTLCOLORSTATIC);
    // Read after ControlColor, because the answer to the colour message may have set the text
    // colour on dc.
    COLORREF color = enabled ? GetTextColor(dc) : GetSysColor(COLOR_GRAYTEXT);
    DrawEdge(dc, &r, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
    int arrow = GetSystemMetrics(SM_CXVSCROLL);
    // The max keeps the button inside a window narrower than the arrow, where the field becomes
    // empty.
    RECT button{std::max<LONG>(r.left, r.right - arrow), r.top, r.right, r.bottom};
    RECT field{r.left, r.top, button.left, r.bottom};
    if (back) FillRect(dc, &field, back);
    UINT state = DFCS_SCROLLCOMBOBOX | (c->dropped ? DFCS_PUSHED : 0) | (enabled ? 0 : DFCS_INACTIVE);
    DrawFrameControl(dc, &button, DFC_SCROLL, state);
    std::u16string text;
    // A drop-down list has no text of its own and shows the chosen item. The other styles show the
    // window text, which is shared and so copied under the lock.
    if (list) {
        if (c->list.sel >= 0 && c->list.sel < static_cast<int>(c->list.items.size()))
            text = c->list.items[static_cast<size_t>(c->list.sel)].text;
    } else {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        text = w->text;
    }
    RECT inner = field;
    InflateRect(&inner, -1, -1);
    // While the list is open, the highlight belongs to the row there and not to the field.
    bool focused = list && enabled && GetFocus() == h && !c->dropped;
    if (focused) {
        Fill(dc, inner, GetSysColor(COLOR_HIGHLIGHT));
        color = GetSysColor(COLOR_HIGHLIGHTTEXT);
    }
    UseFont font(h, dc);
    RECT t = inner;
    t.left += 2;
    DrawLabel(dc, text, t, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_LEFT, color);
    if (focused) DrawFocusRect(dc, &inner);
}

void CloseUp(HWND combo, const std::shared_ptr<ComboData>& c, bool accept) {
    if (!c->dropped) return;
    // The state is cleared before the popup is destroyed and the parent is notified, so a call
    // back into CloseUp from either returns at once.
    c->dropped = false;
    HWND popup = c->popup;
    c->popup = nullptr;
    if (popup && Find(popup)) DestroyWindow(popup);
    // Keys move the selection while the list is open; cancelling puts the old one back.
    if (!accept) c->list.sel = c->selBefore;
    Command(combo, accept ? CBN_SELENDOK : CBN_SELENDCANCEL);
    Command(combo, CBN_CLOSEUP);
    // Sent last and only for an accepted pick that differs from selBefore. Moves made while the
    // list was open were not reported, so this is their single notification.
    if (accept && c->list.sel != c->selBefore) Command(combo, CBN_SELCHANGE);
    Invalidate(combo, nullptr, true, false);
}

void DropDown(HWND combo, const std::shared_ptr<Window>& w, const std::shared_ptr<ComboData>& c) {
    if (c->dropped) return;
    // Sent before anything is measured, so a parent that fills the list in response has its items
    // counted by ListHeight and its selection kept in selBefore.
    Command(combo, CBN_DROPDOWN);
    c->dropped = true;
    c->selBefore = c->list.sel;
    RECT r;
    GetWindowRect(combo, &r);
    int width = std::max<int>(c->droppedWidth, r.right - r.left);
    // owned by the combo box's top-level window, whose picture shows it while it is open
    HWND popup = CreateWindowExW(WS_EX_TOOLWINDOW, u"ComboLBox", u"", WS_POPUP | WS_BORDER, r.left, r.bottom, width,
                                 ListHeight(*w, *c), GetAncestor(combo, GA_ROOT), nullptr, w->instance, nullptr);
    if (popup) {
        auto lw = Find(popup);
        auto ld = ControlData<ListData>(lw);
        // This link makes ListBoxProc work on the combo box's items instead of the popup's own
        // empty list.
        ld->combo = combo;
        c->popup = popup;
        // Shown without activation. If the popup took the focus, WM_KILLFOCUS in ComboProc would
        // close it again as cancelled.
        ShowWindow(popup, SW_SHOWNA);
    }
}

}  // namespace

LRESULT CALLBACK ListBoxProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto w = Find(h);
    if (!w) return 0;
    auto l = ControlData<ListData>(w);
    // a combo box's dropped list shows and picks the combo box's items
    std::shared_ptr<ComboData> c;
    if (l->combo) {
        auto cw = Find(l->combo);
        // The popup can receive messages after its combo box is gone; without items to show, they
        // get default handling.
        if (!cw) return DefWindowProcW(h, msg, wParam, lParam);
        c = ControlData<ComboData>(cw);
    }
    ListData& items = c ? c->list : *l;
    switch (msg) {
        case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP: {
            // HIWORD is unsigned, and the cast restores the sign for points above the window. The
            // max guards against a zero item height. At 16 pixels a row, y = 40 gives row 2.
            int row = static_cast<short>(HIWORD(lParam)) / std::max(1, items.itemHeight);
            if (row < 0 || row >= static_cast<int>(items.items.size())) return 0;
            if (msg == WM_LBUTTONDOWN) {
                // Only a list box on its own takes the focus; the combo box has to keep it while
                // its list is open.
                if (!c && GetFocus() != h) SetFocus(h);
                return 0;
            }
            bool changed = items.sel != row;
            items.sel = row;
            Invalidate(h, nullptr, true, false);
            // The pick is made on button up. CloseUp destroys this window and compares with
            // selBefore to decide on CBN_SELCHANGE, so the combo case needs no use of changed, and
            // h is not used afterwards.
            if (c) CloseUp(l->combo, c, true);
            else if (changed && (w->style & LBS_NOTIFY)) Command(h, LBN_SELCHANGE);
            return 0;
        }
        case WM_PAINT:
        case WM_PRINTCLIENT:
            PaintWith(h, msg, wParam, [&](HDC dc) { PaintList(h, w, items, c != nullptr, dc); });
            return 0;
        // Painting fills the background itself, so the default erase is suppressed.
        case WM_ERASEBKGND: return 1;
        case WM_KEYDOWN: {
            int n = static_cast<int>(items.items.size());
            int to = items.sel;
            if (wParam == VK_DOWN) to = std::min(n - 1, to + 1);
            else if (wParam == VK_UP) to = std::max(0, to - 1);
            else return 0;
            if (to != items.sel && to >= 0) {
                items.sel = to;
                if (w->style & LBS_NOTIFY) Command(h, LBN_SELCHANGE);
            }
            return 0;
        }
    }
    bool handled;
    LRESULT r = ListMessage(items, msg, wParam, lParam, false, (w->style & 0x0002) != 0 /* LBS_SORT */, handled);
    if (handled) return r;
    return DefWindowProcW(h, msg, wParam, lParam);
}

LRESULT CALLBACK ComboProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto w = Find(h);
    if (!w) return 0;
    auto c = ControlData<ComboData>(w);
    // The low two bits hold the kind of combo box: CBS_SIMPLE 1, CBS_DROPDOWN 2, CBS_DROPDOWNLIST
    // 3. They must be compared as a value, as 3 contains both other bits.
    bool list = (w->style & 0x3) == CBS_DROPDOWNLIST;
    bool drops = (w->style & 0x3) != CBS_SIMPLE;
    // Writes the rectangle directly. Sizing through a window position message would reach
    // WM_WINDOWPOSCHANGING with the closed height and reduce droppedHeight to 0.
    auto setFieldHeight = [&] {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        w->rect.bottom = w->rect.top + c->FieldHeight();
    };
    auto selectAndNotify = [&](int to) {
        // Filters out unchanged and impossible targets, so callers may pass the -1 of a failed
        // search or any index computed from an empty list.
        if (to == c->list.sel || to < 0 || to >= static_cast<int>(c->list.items.size())) return;
        c->list.sel = to;
        Invalidate(h, nullptr, true, false);
        // While the list is open the change stays silent; CloseUp reports it when it is accepted.
        if (!c->dropped) Command(h, CBN_SELCHANGE);
    };
    switch (msg) {
        // While open, all keys are claimed so that a dialog does not take Enter and Escape, which
        // close the list.
        case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS | (c->dropped ? DLGC_WANTALLKEYS : 0);
        case WM_CREATE:
            if (drops) {
                // The height given at creation covers field and list: 122 with a field of 22
                // leaves 100 for the list.
                c->droppedHeight = std::max(0, reinterpret_cast<const CREATESTRUCTW*>(lParam)->cy - c->FieldHeight());
                setFieldHeight();
            }
            return 0;
        case WM_WINDOWPOSCHANGING: {
            auto* pos = reinterpret_cast<WINDOWPOS*>(lParam);
            if (drops && pos && !(pos->flags & SWP_NOSIZE)) {
                c->droppedHeight = std::max(0, pos->cy - c->FieldHeight());
                // Changes the proposed size in place, so the window gets only the field height.
                // With SWP_NOSIZE cy has no meaning and must not be recorded.
                pos->cy = c->FieldHeight();
            }
            return 0;
        }
        case WM_LBUTTONDOWN:
            if (GetFocus() != h) SetFocus(h);
            if (c->dropped) CloseUp(h, c, true);
            else DropDown(h, w, c);
            return 0;
        case WM_KEYDOWN: {
            int n = static_cast<int>(c->list.items.size());
            switch (wParam) {
                case VK_DOWN:
                    if (GetKeyState(VK_MENU) < 0) DropDown(h, w, c);
                    else selectAndNotify(c->list.sel < 0 ? 0 : std::min(n - 1, c->list.sel + 1));
                    return 0;
                case VK_UP: selectAndNotify(std::max(0, c->list.sel - 1)); return 0;
                case VK_HOME: selectAndNotify(0); return 0;
                case VK_END: selectAndNotify(n - 1); return 0;
                case VK_F4:
                    if (c->dropped) CloseUp(h, c, true);
                    else DropDown(h, w, c);
                    return 0;
                case VK_RETURN:
                    if (c->dropped) CloseUp(h, c, true);
                    return 0;
                case VK_ESCAPE:
                    if (c->dropped) CloseUp(h, c, false);
                    return 0;
            }
            break;
        }
        case WM_CHAR: {
            WCHAR ch = static_cast<WCHAR>(wParam);
            // Enter and Escape have done their work in WM_KEYDOWN; their characters must not reach
            // the search or the text.
            if (ch == u'\r' || ch == 0x1B) return 0;
            if (list) {
                // The search starts behind the current item, so repeating a letter cycles through
                // its matches: in "Apple", "Avocado", "Berry" with item 0 chosen, 'a' selects 1
                // and the next 'a' returns to 0.
                const char16_t want[2] = {ch, 0};
                selectAndNotify(FindItem(c->list, c->list.sel, want, false));
                return 0;
            }
            std::u16string t;
            {
                std::lock_guard<std::recursive_mutex> guard(Lock());
                t = w->text;
            }
            // Backspace is tested before the limit, so text can still be shortened when it is
            // full. Other control characters are swallowed.
            if (ch == 0x08) {
                if (t.empty()) return 0;
                t.pop_back();
            } else if (ch >= u' ') {
                if (t.size() >= c->limit) return 0;
                t += ch;
            } else {
                return 0;
            }
            DefWindowProcW(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(t.c_str()));
            Command(h, CBN_EDITUPDATE);
            Command(h, CBN_EDITCHANGE);
            return 0;
        }
        case WM_KILLFOCUS:
            // Losing the focus cancels the open list, and its closing notifications reach the
            // parent before CBN_KILLFOCUS.
            if (c->dropped) CloseUp(h, c, false);
            Command(h, CBN_KILLFOCUS);
            return 0;
        case WM_SETFOCUS:
            Invalidate(h, nullptr, true, false);
            Command(h, CBN_SETFOCUS);
            return 0;
        case WM_PAINT:
        case WM_PRINTCLIENT: PaintWith(h, msg, wParam, [&](HDC dc) { PaintCombo(h, w, c, dc); }); return 0;
        case WM_ERASEBKGND: return 1;
        case WM_GETTEXT:
        case WM_GETTEXTLENGTH:
            if (list) {
                std::u16string t = c->list.sel >= 0 ? c->list.items[static_cast<size_t>(c->list.sel)].text : u"";
                if (msg == WM_GETTEXTLENGTH) return static_cast<LRESULT>(t.size());
                auto* out = reinterpret_cast<LPWSTR>(lParam);
                int max = static_cast<int>(wParam);
                if (!out || max <= 0) return 0;
                // wParam counts the terminator, so one unit less is copied: a text of 8 units with
                // wParam 5 gives 4 units, a NUL and the result 4.
                int k = std::min<int>(static_cast<int>(t.size()), max - 1);
                std::memcpy(out, t.data(), k * sizeof(WCHAR));
                out[k] = 0;
                return k;
            }
            break;
        case WM_SETTEXT:
            if (list) {
                // Setting the text of a drop-down list means choosing the item that equals it,
                // ignoring case. Without one the selection stays and CB_ERR is returned.
                int k = FindItem(c->list, -1, reinterpret_cast<LPCWSTR>(lParam), true);
                if (k < 0) return CB_ERR;
                c->list.sel = k;
                return TRUE;
            }
            break;
        case CB_SHOWDROPDOWN:
            if (wParam) DropDown(h, w, c);
            else CloseUp(h, c, true);
            return TRUE;
        case CB_GETDROPPEDSTATE: return c->dropped;
        case CB_GETDROPPEDCONTROLRECT: {
            auto* r = reinterpret_cast<RECT*>(lParam);
            if (!r) return CB_ERR;
            GetWindowRect(h, r);
            // Field and list together, computed from the current items whether or not the list is
            // open.
            r->bottom += ListHeight(*w, *c);
            return TRUE;
        }
        case CB_SETITEMHEIGHT:
            // Only -1 addresses the field; other values go on to ListMessage, which sets the
            // height of the list rows.
            if (static_cast<int>(wParam) != -1) break;
            if (static_cast<int>(lParam) <= 0 || static_cast<int>(lParam) > 255) return CB_ERR;
            c->fieldItemHeight = static_cast<int>(lParam);
            if (drops) setFieldHeight();
            Invalidate(h, nullptr, true, false);
            return 0;
        case CB_GETITEMHEIGHT:
            if (static_cast<int>(wParam) == -1) return c->fieldItemHeight;
            break;
        case CB_SETMINVISIBLE:
            if (static_cast<int>(wParam) <= 0) return FALSE;
            c->minVisible = static_cast<int>(wParam);
            return TRUE;
        case CB_GETMINVISIBLE: return c->minVisible;
        case CB_SETDROPPEDWIDTH: c->droppedWidth = static_cast<int>(wParam); return c->droppedWidth;
        case CB_GETDROPPEDWIDTH: return c->droppedWidth;
        // 0 restores the default limit.
        case CB_LIMITTEXT: c->limit = wParam ? wParam : 0x7FFFFFFE; return TRUE;
        case CB_SETCURSEL:
        case CB_SELECTSTRING: {
            bool handled;
            // The selection is settled first, then copied into the text of a combo box with its
            // own field. These two messages are handled here because the closed field must be
            // redrawn as well.
            LRESULT r = ListMessage(c->list, msg, wParam, lParam, true, false, handled);
            if (!list && c->list.sel >= 0)
                DefWindowProcW(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(c->list.items[static_cast<size_t>(c->list.sel)].text.c_str()));
            Invalidate(h, nullptr, true, false);
            return r;
        }
        case WM_DESTROY:
            // The popup is owned by the top-level window and would otherwise outlive the combo box
            // it points to.
            if (c->popup && Find(c->popup)) DestroyWindow(c->popup);
            c->popup = nullptr;
            break;
    }
    bool handled;
    // Messages that left the switch by break also arrive here. CBS_SORT matters for CB_ADDSTRING,
    // the one combo message that inserts in order.
    LRESULT r = ListMessage(c->list, msg, wParam, lParam, true, (w->style & CBS_SORT) != 0, handled);
    if (handled) return r;
    return DefWindowProcW(h, msg, wParam, lParam);
}

}  // namespace plat::user
