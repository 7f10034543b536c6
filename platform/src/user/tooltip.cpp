// Tool tips (balloons too): tools, the delays on the test clock, TTN_ notifications and the
// shown tip's text.
#include <algorithm>
#include <cstring>
#include <set>

#include "plat/test_user.h"
#include "user/draw.h"
#include "user/user.h"

namespace plat::user {
namespace {

// A tool is known by the pair hwnd and id, which FindTool compares. Its text comes from one of
// three sources: callback asks the owner each time, resource names a string in hinst, and
// otherwise text holds a copy.
struct Tool {
    UINT flags = 0;
    HWND hwnd = nullptr;
    // With TTF_IDISHWND this holds a window handle, which MouseAt and Show cast back.
    UINT_PTR id = 0;
    RECT rect{};
    HINSTANCE hinst = nullptr;
    std::u16string text;
    bool callback = false;
    UINT_PTR resource = 0;
    LPARAM lParam = 0;
};

// The state of one tip window. Timer callbacks hold it by shared_ptr, so it stays alive while one
// of them is pending.
struct TipData {
    std::vector<Tool> tools;
    // An index into tools, or -1 for none. TTM_POPUP and TTM_TRACKACTIVATE set it too, and
    // deleting a tool has to adjust it.
    int current = -1;  // the tool under the mouse
    bool shown = false, active = true, tracking = false;
    // Milliseconds, in the ratio TTDT_AUTOMATIC keeps: autopop is ten times initial, reshow a
    // fifth of it.
    UINT initial = 500, autopop = 5000, reshow = 100;
    // Zero or less means no limit: the text then stays on one line.
    int maxWidth = -1;
    std::u16string title;
    int icon = 0;
    POINT trackAt{};
};

constexpr UINT_PTR kShowTimer = 1, kPopTimer = 2;

// Shared by all threads, so each access is made under Lock().
std::set<HWND>& Tips() {
    static std::set<HWND> tips;
    return tips;
}

// The tool tip windows of the process with their state.
std::vector<std::pair<HWND, std::shared_ptr<TipData>>> TipWindows() {
    std::vector<HWND> tips;
    {
        // The handles are copied under the lock and used after it is released, because callers go
        // on to send messages and no window procedure may run with the lock held. A window
        // destroyed in between fails Find and is left out.
        std::lock_guard<std::recursive_mutex> guard(Lock());
        tips.assign(Tips().begin(), Tips().end());
    }
    std::vector<std::pair<HWND, std::shared_ptr<TipData>>> out;
    for (HWND tip : tips)
        if (auto w = Find(tip)) out.emplace_back(tip, ControlData<TipData>(w));
    return out;
}

size_t InfoSize(const TTTOOLINFOW* ti) { return ti ? ti->cbSize : 0; }

int FindTool(const TipData& d, const TTTOOLINFOW* ti) {
    for (size_t i = 0; i < d.tools.size(); ++i)
        if (d.tools[i].hwnd == ti->hwnd && d.tools[i].id == ti->uId) return static_cast<int>(i);
    return -1;
}

// Leaves lpszText alone; TTM_GETTEXTW is the way to read the text. lParam is written only when
// cbSize says the caller's record has room for it.
void Fill(const Tool& t, TTTOOLINFOW* ti) {
    ti->uFlags = t.flags;
    ti->hwnd = t.hwnd;
    ti->uId = t.id;
    ti->rect = t.rect;
    ti->hinst = t.hinst;
    if (InfoSize(ti) >= TTTOOLINFOW_V2_SIZE) ti->lParam = t.lParam;
}

// Replaces the whole tool. A string is copied, so the caller's buffer may go away afterwards.
void SetTool(Tool& t, const TTTOOLINFOW* ti) {
    t.flags = ti->uFlags;
    t.hwnd = ti->hwnd;
    t.id = ti->uId;
    t.rect = ti->rect;
    t.hinst = ti->hinst;
    // The callback marker is a special pointer value, not a string, so it must be recognised
    // before lpszText is read as text.
    t.callback = ti->lpszText == LPSTR_TEXTCALLBACKW;
    t.resource = 0;
    t.text.clear();
    if (!t.callback && ti->lpszText) {
        if (IS_INTRESOURCE(ti->lpszText)) t.resource = reinterpret_cast<UINT_PTR>(ti->lpszText);
        else t.text = ti->lpszText;
    }
    if (InfoSize(ti) >= TTTOOLINFOW_V2_SIZE) t.lParam = ti->lParam;
}

// The notified window of a tool: its hwnd member (the parent when the tool is a window).
std::u16string TextOf(HWND tip, const Tool& t) {
    // The owner is asked on every call and its answer is not kept. This sends a message, so the
    // owner's code may change the tools or destroy the tip before it returns.
    if (t.callback) {
        NMTTDISPINFOW n{};
        n.hdr = {tip, t.id, TTN_GETDISPINFOW};
        n.uFlags = static_cast<int>(t.flags);
        n.lParam = t.lParam;
        SendMessageW(t.hwnd, WM_NOTIFY, t.id, reinterpret_cast<LPARAM>(&n));
        if (n.lpszText && IS_INTRESOURCE(n.lpszText) && n.hinst) {
            WCHAR buf[512] = {};
            LoadStringW(n.hinst, LOWORD(n.lpszText), buf, 512);
            return buf;
        }
        if (n.lpszText && !IS_INTRESOURCE(n.lpszText)) return n.lpszText;
        // Reached when the owner left lpszText null, or gave a resource id without a module. An
        // owner that answers nothing yields an empty string, since the record starts zeroed.
        return n.szText;
    }
    if (t.resource) {
        WCHAR buf[512] = {};
        LoadStringW(t.hinst, static_cast<UINT>(t.resource), buf, 512);
        return buf;
    }
    return t.text;
}

// Both timers go even when the tip is hidden, or a pending delay would still show it. current is
// left as it is because TTN_POP needs it; callers change it afterwards.
void Pop(HWND tip, const std::shared_ptr<TipData>& d) {
    KillSystemTimer(tip, kPopTimer);
    KillSystemTimer(tip, kShowTimer);
    if (!d->shown) return;
    // Cleared before any message goes out, so a Pop made from a handler returns early and TTN_POP
    // is not sent twice.
    d->shown = false;
    ShowWindow(tip, SW_HIDE);
    if (d->current >= 0 && d->current < static_cast<int>(d->tools.size())) {
        const Tool& t = d->tools[static_cast<size_t>(d->current)];
        NMHDR n{tip, t.id, TTN_POP};
        SendMessageW(t.hwnd, WM_NOTIFY, t.id, reinterpret_cast<LPARAM>(&n));
    }
}

constexpr int kPad = 4, kBalloonPad = 8;

bool Balloon(HWND tip) { return (GetWindowLongW(tip, GWL_STYLE) & TTS_BALLOON) != 0; }

// The text's lines within the widest a tip may be (TTM_SETMAXTIPWIDTH breaks them), title above.
RECT TextBox(HWND tip, HDC dc, const TipData& d, const std::u16string& text) {
    UseFont font(tip, dc);
    RECT r = TextExtent(dc, text, RECT{0, 0, d.maxWidth > 0 ? d.maxWidth : 600, 0},
                        DT_NOPREFIX | (d.maxWidth > 0 ? DT_WORDBREAK : DT_SINGLELINE));
    if (!d.title.empty()) {
        RECT t = TextExtent(dc, d.title, RECT{0, 0, r.right, 0}, DT_NOPREFIX | DT_SINGLELINE);
        // The box takes the wider of the two and stacks their heights with a gap of 2: text of 80
        // by 13 under a title of 100 by 13 gives 100 by 28.
        r.right = std::max(r.right, t.right);
        r.bottom += t.bottom + 2;
    }
    return r;
}

SIZE TipSize(HWND tip, const TipData& d, const std::u16string& text) {
    HDC dc = CreateCompatibleDC(nullptr);  // measures in the font selected into it
    RECT r = TextBox(tip, dc, d, text);
    DeleteDC(dc);
    int pad = Balloon(tip) ? kBalloonPad : kPad;
    // The extra 2 is the one-pixel frame on both sides. A text box of 100 by 13 makes a plain tip
    // of 110 by 23 and a balloon of 118 by 31. PaintTip insets by pad + 1 to match.
    return SIZE{r.right + 2 * pad + 2, r.bottom + 2 * pad + 2};
}

// The tip's colours, a frame, the title (when set) over the text.
void PaintTip(HWND tip, const TipData& d, HDC dc) {
    RECT r;
    GetClientRect(tip, &r);
    // Qualified because the Fill for tools above hides the drawing one.
    plat::user::Fill(dc, r, GetSysColor(COLOR_INFOBK));
    FrameRect(dc, &r, GetSysColorBrush(COLOR_INFOTEXT));
    WCHAR buf[1024] = {};
    GetWindowTextW(tip, buf, 1024);
    std::u16string text = buf;
    int pad = (Balloon(tip) ? kBalloonPad : kPad) + 1;
    InflateRect(&r, -pad, -pad);
    UseFont font(tip, dc);
    COLORREF ink = GetSysColor(COLOR_INFOTEXT);
    // Must be the same format TextBox measured with, or the lines would break differently from the
    // size chosen.
    UINT format = DT_NOPREFIX | (d.maxWidth > 0 ? DT_WORDBREAK : DT_SINGLELINE);
    if (!d.title.empty()) {
        int line = LineHeight(dc);
        DrawLabel(dc, d.title, RECT{r.left, r.top, r.right, r.top + line}, DT_NOPREFIX | DT_SINGLELINE, ink);
        r.top += line + 2;
    }
    DrawLabel(dc, text, r, format, ink);
}

void Show(HWND tip, const std::shared_ptr<TipData>& d) {
    if (d->current < 0 || d->current >= static_cast<int>(d->tools.size()) || !d->active) return;
    // A copy, since the owner may change the tools vector while TextOf waits for its answer.
    Tool t = d->tools[static_cast<size_t>(d->current)];
    std::u16string text = TextOf(tip, t);
    // The owner may have destroyed the tip while answering. An empty text means no tip and no
    // TTN_SHOW.
    if (!Find(tip) || text.empty()) return;
    SetWindowTextW(tip, text.c_str());
    POINT at;
    if (d->tracking) at = d->trackAt;
    else GetCursorPos(&at);
    // Takes the middle of the tool window's bottom edge in place of the cursor or tracking point.
    if (t.flags & TTF_CENTERTIP) {
        RECT r{};
        if (t.flags & TTF_IDISHWND) GetWindowRect(reinterpret_cast<HWND>(t.id), &r);
        at = {(r.left + r.right) / 2, r.bottom};
    }
    SIZE size = TipSize(tip, *d, text);
    SetWindowPos(tip, HWND_TOPMOST, at.x, at.y + 20, size.cx, size.cy, SWP_NOACTIVATE);
    d->shown = true;
    ShowWindow(tip, SW_SHOWNA);
    NMHDR n{tip, t.id, TTN_SHOW};
    SendMessageW(t.hwnd, WM_NOTIFY, t.id, reinterpret_cast<LPARAM>(&n));
    // A tracked tip gets no autopop timer and stays up until something pops it.
    if (!d->tracking) SetSystemTimer(tip, kPopTimer, d->autopop, [tip, d] { Pop(tip, d); });
}

// The mouse is over target (screen point): a tool there starts its delay, leaving a tool hides it.
void MouseAt(HWND tip, const std::shared_ptr<TipData>& d, HWND target, POINT screen) {
    int found = -1;
    for (size_t i = 0; i < d->tools.size(); ++i) {
        const Tool& t = d->tools[i];
        // Tracked tools appear through TTM_TRACKACTIVATE, not by hovering.
        if (t.flags & TTF_TRACK) continue;
        if (t.flags & TTF_IDISHWND) {
            HWND tool = reinterpret_cast<HWND>(t.id);
            if (target == tool || IsChild(tool, target)) found = static_cast<int>(i);
        } else if (t.hwnd == target) {
            POINT p = screen;
            ScreenToClient(target, &p);
            // Right and bottom are exclusive: a rect from 0 to 10 takes 9 but not 10. Where tools
            // overlap, the first in the list wins.
            if (p.x >= t.rect.left && p.x < t.rect.right && p.y >= t.rect.top && p.y < t.rect.bottom)
                found = static_cast<int>(i);
        }
        if (found >= 0) break;
    }
    // Moving within one tool neither restarts its delay nor brings back a tip that has timed out;
    // the mouse must leave first.
    if (found == d->current) return;
    // Read before Pop clears it. Going straight from a shown tip to another tool waits reshow (100
    // by default) instead of initial (500).
    bool wasShown = d->shown;
    // Must come before current changes, so that TTN_POP names the tool being left.
    Pop(tip, d);
    d->current = found;
    if (found < 0 || !d->active) return;
    SetSystemTimer(tip, kShowTimer, wasShown ? d->reshow : d->initial, [tip, d] { Show(tip, d); });
}

}  // namespace

void TipsMouseAt(HWND target, POINT screen) {
    // the mouse messages TTF_SUBCLASS or TTM_RELAYEVENT would hand a tool tip
    for (auto& [tip, d] : TipWindows()) MouseAt(tip, d, target, screen);
}

LRESULT CALLBACK ToolTipProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto w = Find(h);
    if (!w) return 0;
    auto d = ControlData<TipData>(w);
    // Only meaningful for the messages that carry a tool record; the others read lParam in their
    // own way.
    auto* ti = reinterpret_cast<TTTOOLINFOW*>(lParam);
    switch (msg) {
        case WM_CREATE: {
            std::lock_guard<std::recursive_mutex> guard(Lock());
            Tips().insert(h);
            return 0;
        }
        case WM_PAINT:
        case WM_PRINTCLIENT: PaintWith(h, msg, wParam, [&](HDC dc) { PaintTip(h, *d, dc); }); return 0;
        // PaintTip fills the whole client area, so no separate erase is needed.
        case WM_ERASEBKGND: return 1;
        case WM_DESTROY: {
            KillSystemTimer(h, kShowTimer);
            KillSystemTimer(h, kPopTimer);
            std::lock_guard<std::recursive_mutex> guard(Lock());
            Tips().erase(h);
            break;
        }
        case TTM_ADDTOOLW: {
            if (!ti || InfoSize(ti) < TTTOOLINFOW_V1_SIZE) return FALSE;
            Tool t;
            SetTool(t, ti);
            int at = FindTool(*d, ti);
            // Adding a known tool replaces it in place, which keeps the indices, and so current,
            // valid.
            if (at >= 0) d->tools[static_cast<size_t>(at)] = t;
            else d->tools.push_back(t);
            return TRUE;
        }
        case TTM_DELTOOLW: {
            if (!ti) return 0;
            int at = FindTool(*d, ti);
            if (at < 0) return 0;
            if (at == d->current) {
                // Pop needs the tool still in the list to send TTN_POP, so the erase comes last.
                Pop(h, d);
                d->current = -1;
            } else if (at < d->current) {
                // Later tools move down by one: with current 2, deleting tool 0 makes it 1.
                --d->current;
            }
            d->tools.erase(d->tools.begin() + at);
            return 0;
        }
        case TTM_NEWTOOLRECTW:
        case TTM_SETTOOLINFOW:
        case TTM_UPDATETIPTEXTW: {
            if (!ti) return 0;
            int at = FindTool(*d, ti);
            if (at < 0) return 0;
            Tool& t = d->tools[static_cast<size_t>(at)];
            if (msg == TTM_NEWTOOLRECTW) t.rect = ti->rect;
            else if (msg == TTM_SETTOOLINFOW) SetTool(t, ti);
            else {
                // SetTool works on a copy so that only the text source is taken over; flags, rect
                // and lParam keep their values. hinst changes only when the caller gives one.
                Tool copy = t;
                SetTool(copy, ti);
                t.text = copy.text;
                t.callback = copy.callback;
                t.resource = copy.resource;
                if (copy.hinst) t.hinst = copy.hinst;
            }
            if (d->shown && at == d->current) SetWindowTextW(h, TextOf(h, t).c_str());
            return 0;
        }
        case TTM_GETTOOLINFOW: {
            if (!ti) return FALSE;
            int at = FindTool(*d, ti);
            if (at < 0) return FALSE;
            Fill(d->tools[static_cast<size_t>(at)], ti);
            return TRUE;
        }
        case TTM_GETTEXTW: {
            if (!ti || !ti->lpszText) return 0;
            int at = FindTool(*d, ti);
            if (at < 0) {
                ti->lpszText[0] = 0;
                return 0;
            }
            std::u16string t = TextOf(h, d->tools[static_cast<size_t>(at)]);
            // wParam is the buffer's size in characters with the terminator, 80 when zero. A size
            // of 10 copies at most 9 characters.
            size_t max = wParam ? static_cast<size_t>(wParam) : 80;
            size_t n = std::min(t.size(), max - 1);
            std::memcpy(ti->lpszText, t.data(), n * sizeof(WCHAR));
            ti->lpszText[n] = 0;
            return 0;
        }
        case TTM_GETTOOLCOUNT: return static_cast<LRESULT>(d->tools.size());
        case TTM_GETCURRENTTOOLW:
            // A tool still waiting for its delay does not count as current here. A null record
            // just asks whether there is one.
            if (d->current < 0 || !d->shown) return FALSE;
            if (ti) Fill(d->tools[static_cast<size_t>(d->current)], ti);
            return TRUE;
        case TTM_ACTIVATE:
            d->active = wParam != 0;
            if (!d->active) {
                Pop(h, d);
                d->current = -1;
            }
            return 0;
        case TTM_SETDELAYTIME: {
            // The low word is signed, and a negative value restores the defaults, which derive
            // from the double-click time.
            int v = static_cast<short>(LOWORD(lParam));
            bool reset = v < 0;
            switch (wParam) {
                case TTDT_AUTOMATIC: {
                    UINT base = reset ? GetDoubleClickTime() : static_cast<UINT>(v);
                    // A base of 400 gives 400, 4000 and 80.
                    d->initial = base;
                    d->autopop = base * 10;
                    d->reshow = base / 5;
                    break;
                }
                case TTDT_INITIAL: d->initial = reset ? GetDoubleClickTime() : static_cast<UINT>(v); break;
                case TTDT_AUTOPOP: d->autopop = reset ? GetDoubleClickTime() * 10 : static_cast<UINT>(v); break;
                case TTDT_RESHOW: d->reshow = reset ? GetDoubleClickTime() / 5 : static_cast<UINT>(v); break;
            }
            return 0;
        }
        case TTM_GETDELAYTIME:
            switch (wParam) {
                case TTDT_INITIAL: return d->initial;
                case TTDT_AUTOPOP: return d->autopop;
                case TTDT_RESHOW: return d->reshow;
            }
            // TTDT_AUTOMATIC and unknown kinds report the initial delay.
            return d->initial;
        case TTM_SETMAXTIPWIDTH: {
            int old = d->maxWidth;
            d->maxWidth = static_cast<int>(lParam);
            return old;
        }
        case TTM_GETMAXTIPWIDTH: return d->maxWidth;
        case TTM_SETTITLEW:
            d->icon = static_cast<int>(wParam);
            d->title = lParam ? reinterpret_cast<LPCWSTR>(lParam) : u"";
            return TRUE;
        case TTM_POP: Pop(h, d); return 0;
        case TTM_POPUP:
            // With no tool under the mouse the first one is used. Show then runs at once, without
            // the delay.
            if (d->current < 0 && !d->tools.empty()) d->current = 0;
            Show(h, d);
            return 0;
        case TTM_TRACKPOSITION: d->trackAt = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))}; return 0;
        case TTM_TRACKACTIVATE: {
            if (!ti) return 0;
            int at = FindTool(*d, ti);
            if (!wParam) {
                if (at == d->current) Pop(h, d);
                d->tracking = false;
                return 0;
            }
            if (at < 0) return 0;
            // The old tip is popped while current still names its tool. tracking is set before
            // Show, which uses it to choose trackAt and skip the autopop timer.
            Pop(h, d);
            d->current = at;
            d->tracking = true;
            Show(h, d);
            return 0;
        }
        case TTM_RELAYEVENT: {
            auto* m = reinterpret_cast<const MSG*>(lParam);
            if (m && m->message == WM_MOUSEMOVE && m->hwnd) {
                // Signed words keep negative coordinates. The point is relative to the message's
                // window, while MouseAt expects screen coordinates.
                POINT p{static_cast<short>(LOWORD(m->lParam)), static_cast<short>(HIWORD(m->lParam))};
                ClientToScreen(m->hwnd, &p);
                MouseAt(h, d, m->hwnd, p);
            }
            return 0;
        }
    }
    return DefWindowProcW(h, msg, wParam, lParam);
}

}  // namespace plat::user

using namespace plat::user;

// Reports the first shown tip found. Either output may be null; when no tip is shown, those given
// are cleared.
extern "C" BOOL PlatTestShownTip(LPWSTR text, int cchMax, HWND* tipWindow) {
    for (auto& [tip, d] : TipWindows()) {
        if (!d->shown) continue;
        if (text && cchMax > 0) GetWindowTextW(tip, text, cchMax);
        if (tipWindow) *tipWindow = tip;
        return TRUE;
    }
    if (text && cchMax > 0) text[0] = 0;
    if (tipWindow) *tipWindow = nullptr;
    return FALSE;
}
