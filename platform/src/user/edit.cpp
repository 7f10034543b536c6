// The Edit control: typing with its limit, ES_NUMBER, the selection and caret, and the EN_
// notifications.
#include <algorithm>
#include <cstring>

#include "user/draw.h"
#include "user/user.h"

namespace plat::user {
namespace {

// The state of one edit control beside its text, which lives in the Window. Typing and deleting go
// through Replace, which cuts the text to the limit, and then Store, which saves the undo text and
// sends the notifications; PaintEdit reads the result. selStart is the fixed end of the selection
// and may lie after selEnd, so code that needs a range sorts the two first.
struct EditData {
    size_t selStart = 0, selEnd = 0;  // selEnd is the caret
    size_t limit = 0x7FFFFFFE;
    bool modified = false, readOnly = false;
    WCHAR password = 0;
    std::u16string undo;
    bool canUndo = false;
};

// Returns a copy taken under the lock, so callers can measure and edit it without holding the
// lock.
std::u16string TextOf(const std::shared_ptr<Window>& w) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    return w->text;
}

// Puts a whole new text in place, with the caret clamped to its length and the selection closed.
// It also sets modified and canUndo, so a caller that wants them otherwise has to reset them
// afterwards.
void Store(HWND h, const std::shared_ptr<Window>& w, const std::shared_ptr<EditData>& e, std::u16string text,
           size_t caret, bool notify) {
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        // The old text has to be saved before the new one is moved over it. There is a single
        // level of undo.
        e->undo = w->text;
        e->canUndo = true;
        w->text = std::move(text);
        e->selStart = e->selEnd = std::min(caret, w->text.size());
        e->modified = true;
    }
    Invalidate(h, nullptr, true, false);
    if (notify) {
        // Sent after the guard's block has ended, so this function does not hold the lock while
        // the handlers run.
        Command(h, EN_UPDATE);
        Command(h, EN_CHANGE);
    }
}

// Replaces the selection with the text, cut to what the limit leaves room for; false when none fit.
bool Replace(HWND h, const std::shared_ptr<Window>& w, const std::shared_ptr<EditData>& e, std::u16string add,
             bool limited) {
    std::u16string text = TextOf(w);
    size_t a = std::min(e->selStart, e->selEnd), b = std::max(e->selStart, e->selEnd);
    // The stored positions may lie beyond the present text, so both are clamped before use.
    a = std::min(a, text.size());
    b = std::min(b, text.size());
    // Room is what the limit leaves once the selection is gone. With a limit of 5, the text "abcd"
    // and two characters selected, 3 fit, so "wxyz" becomes "wxy". The comparison comes first
    // because the text may already exceed the limit, and the unsigned subtraction would wrap.
    size_t room = text.size() - (b - a) >= e->limit ? 0 : e->limit - (text.size() - (b - a));
    bool cut = false;
    if (limited && add.size() > room) {
        add.resize(room);
        cut = true;
    }
    // Nothing fits, so the text and the selection stay as they are. An empty add is never cut,
    // which is why a deletion works even in a full control.
    if (cut && add.empty()) {
        Command(h, EN_MAXTEXT);
        return false;
    }
    text.replace(a, b - a, add);
    Store(h, w, e, text, a + add.size(), true);
    if (cut) Command(h, EN_MAXTEXT);
    return true;
}

// The sunken field, the text in the window's or the face's colours, the selection while focused.
void PaintEdit(HWND h, const std::shared_ptr<Window>& w, const std::shared_ptr<EditData>& e, HDC dc) {
    RECT r;
    GetClientRect(h, &r);
    bool enabled = IsWindowEnabled(h), plain = enabled && !e->readOnly;
    // Must come before GetTextColor, as the parent may set the DC's text colour while handling
    // this message. Disabled and read-only fields ask for the static colours.
    HBRUSH back = ControlColor(h, dc, plain ? WM_CTLCOLOREDIT : WM_CTLCOLORSTATIC);
    COLORREF color = enabled ? GetTextColor(dc) : GetSysColor(COLOR_GRAYTEXT);
    if ((w->style & WS_BORDER) || (w->exStyle & WS_EX_CLIENTEDGE)) DrawEdge(dc, &r, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
    if (back) FillRect(dc, &r, back);
    // Selected before anything is measured, so the widths and the line height belong to the font
    // that is drawn.
    UseFont font(h, dc);
    std::u16string text = TextOf(w);
    // Masked before measuring, so alignment and selection match the characters shown, not the real
    // text.
    if (e->password) text.assign(text.size(), e->password);
    RECT t = r;
    InflateRect(&t, -2, 0);
    if (w->style & ES_MULTILINE) {
        t.top += 1;
        DrawLabel(dc, text, t, DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS, color);
        return;
    }
    int line = LineHeight(dc), width = TextWidth(dc, text, text.size());
    // Text taller or wider than the field starts at its top or left edge; the max calls prevent a
    // negative offset.
    int top = t.top + std::max(0, (static_cast<int>(t.bottom - t.top) - line) / 2);
    int left = t.left;
    if (w->style & ES_CENTER) left += std::max(0, (static_cast<int>(t.right - t.left) - width) / 2);
    else if (w->style & ES_RIGHT) left = std::max<int>(t.left, t.right - width);
    size_t a = std::min({e->selStart, e->selEnd, text.size()}), b = std::min(std::max(e->selStart, e->selEnd), text.size());
    bool shown = a < b && (GetFocus() == h || (w->style & ES_NOHIDESEL));
    // Saves the clip region that the next call narrows. The labels use DT_NOCLIP, so this region
    // is what keeps long text inside the field.
    int saved = SaveDC(dc);
    IntersectClipRect(dc, t.left, t.top, t.right, t.bottom);
    const UINT one = DT_SINGLELINE | DT_NOPREFIX | DT_LEFT | DT_NOCLIP;
    if (!shown) {
        DrawLabel(dc, text, RECT{left, top, left + width + 1, top + line}, one, color);
    } else {
        // The text is drawn in three pieces. With "abcdef" and a selection from 2 to 4, "ab" ends
        // at x0, "cd" stands on the highlight from x0 to x1, and "ef" follows from x1.
        int x0 = left + TextWidth(dc, text, a), x1 = left + TextWidth(dc, text, b);
        Fill(dc, RECT{x0, top, x1, top + line}, GetSysColor(COLOR_HIGHLIGHT));
        DrawLabel(dc, text.substr(0, a), RECT{left, top, x0 + 1, top + line}, one, color);
        DrawLabel(dc, text.substr(a, b - a), RECT{x0, top, x1 + 1, top + line}, one, GetSysColor(COLOR_HIGHLIGHTTEXT));
        DrawLabel(dc, text.substr(b), RECT{x1, top, left + width + 1, top + line}, one, color);
    }
    RestoreDC(dc, saved);
}

}  // namespace

LRESULT CALLBACK EditProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    // w is held for the whole message, so the Window stays in memory even if a notification
    // handler destroys the window.
    auto w = Find(h);
    if (!w) return 0;
    auto e = ControlData<EditData>(w);
    bool multiline = (w->style & ES_MULTILINE) != 0;
    switch (msg) {
        case WM_CREATE:
            e->readOnly = (w->style & ES_READONLY) != 0;
            if (w->style & ES_PASSWORD) e->password = u'*';
            if (multiline) e->limit = 0xFFFFFFFF;
            return 0;
        case WM_GETDLGCODE: {
            LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
            // Lets Enter reach the control inside a dialog instead of pressing the default button.
            if (multiline && (w->style & ES_WANTRETURN)) code |= DLGC_WANTALLKEYS;
            return code;
        }
        case WM_SETTEXT: {
            auto* t = reinterpret_cast<LPCWSTR>(lParam);
            Store(h, w, e, t ? t : u"", 0, true);
            // After Store, which has just set both flags: text set by the program counts as
            // neither modified nor undoable.
            e->modified = false;
            e->canUndo = false;
            return TRUE;
        }
        case WM_CHAR: {
            WCHAR c = static_cast<WCHAR>(wParam);
            if (e->readOnly) return 0;
            if (c == 0x08) {  // backspace
                if (e->selStart == e->selEnd) {
                    if (e->selEnd == 0) return 0;
                    // With nothing selected, the character before the caret is selected first and
                    // then removed like any selection: a caret at 3 deletes the character at index
                    // 2.
                    e->selStart = e->selEnd - 1;
                }
                Replace(h, w, e, u"", false);
                return 0;
            }
            if (c == u'\r' && multiline) {
                Replace(h, w, e, u"\r\n", true);
                return 0;
            }
            // Drops the remaining control characters, including Enter in a single-line control.
            if (c < u' ') return 0;
            if ((w->style & ES_NUMBER) && (c < u'0' || c > u'9')) return 0;  // refused, as typed
            if (w->style & ES_UPPERCASE && c >= u'a' && c <= u'z') c = static_cast<WCHAR>(c - 32);
            if (w->style & ES_LOWERCASE && c >= u'A' && c <= u'Z') c = static_cast<WCHAR>(c + 32);
            Replace(h, w, e, std::u16string(1, c), true);
            return 0;
        }
        case WM_KEYDOWN: {
            size_t n = TextOf(w).size();
            bool shift = GetKeyState(VK_SHIFT) < 0;
            size_t caret = e->selEnd;
            switch (wParam) {
                case VK_LEFT: caret = caret ? caret - 1 : 0; break;
                case VK_RIGHT: caret = std::min(caret + 1, n); break;
                case VK_HOME: caret = 0; break;
                case VK_END: caret = n; break;
                case VK_DELETE:
                    if (e->readOnly) return 0;
                    if (e->selStart == e->selEnd) {
                        if (e->selEnd >= n) return 0;
                        // Selects the character after the caret, as backspace does with the one
                        // before it.
                        e->selEnd = e->selStart + 1;
                    }
                    Replace(h, w, e, u"", false);
                    return 0;
                default: return DefWindowProcW(h, msg, wParam, lParam);
            }
            e->selEnd = caret;
            // With Shift held the start stays as the anchor: from 2, two presses of Right give a
            // selection from 2 to 4. Without Shift the selection closes at the caret.
            if (!shift) e->selStart = caret;
            return 0;
        }
        case WM_LBUTTONDOWN:
            if (GetFocus() != h) SetFocus(h);
            e->selStart = e->selEnd = TextOf(w).size();
            return 0;
        case WM_SETFOCUS:
            Invalidate(h, nullptr, true, false);
            Command(h, EN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            Invalidate(h, nullptr, true, false);
            Command(h, EN_KILLFOCUS);
            return 0;
        case WM_PAINT:
        case WM_PRINTCLIENT: PaintWith(h, msg, wParam, [&](HDC dc) { PaintEdit(h, w, e, dc); }); return 0;
        case WM_ERASEBKGND: return 1;  // painted whole with the paint
        case EM_GETSEL: {
            // Sorted, so the caller cannot tell at which end the caret is. The pointers receive
            // full positions, while the packed return value holds at most 65535 for each.
            auto a = static_cast<DWORD>(std::min(e->selStart, e->selEnd)), b = static_cast<DWORD>(std::max(e->selStart, e->selEnd));
            if (wParam) *reinterpret_cast<DWORD*>(wParam) = a;
            if (lParam) *reinterpret_cast<DWORD*>(lParam) = b;
            return MAKELONG(std::min<DWORD>(a, 0xFFFF), std::min<DWORD>(b, 0xFFFF));
        }
        case EM_SETSEL: {
            size_t n = TextOf(w).size();
            auto start = static_cast<int>(wParam), end = static_cast<int>(lParam);
            if (start == -1) {  // no selection: the caret stays
                e->selStart = e->selEnd;
                return 0;
            }
            size_t a = std::min<size_t>(static_cast<size_t>(std::max(start, 0)), n);
            // A negative end means the end of the text, so 0 and -1 select everything. The two are
            // not sorted: 5 and 2 leave the caret at 2.
            size_t b = end < 0 ? n : std::min<size_t>(static_cast<size_t>(end), n);
            e->selStart = a;
            e->selEnd = b;
            Invalidate(h, nullptr, true, false);
            return 0;
        }
        case EM_REPLACESEL: {
            auto* t = reinterpret_cast<LPCWSTR>(lParam);
            // Not limited, unlike typed text. Replace marks the change as undoable, so the flag is
            // cleared after it when wParam is zero.
            Replace(h, w, e, t ? t : u"", false);
            if (!wParam) e->canUndo = false;
            return 0;
        }
        case EM_LIMITTEXT:
            // Zero asks for the largest limit of the control's kind. Text already longer is kept;
            // Replace just finds no room in it.
            e->limit = wParam ? static_cast<size_t>(wParam) : (multiline ? 0xFFFFFFFF : 0x7FFFFFFE);
            return 0;
        case EM_GETLIMITTEXT: return static_cast<LRESULT>(e->limit);
        case EM_GETMODIFY: return e->modified;
        case EM_SETMODIFY: e->modified = wParam != 0; return 0;
        case EM_SETREADONLY: {
            e->readOnly = wParam != 0;
            // The flag steers typing and painting here; the style bit is changed with it so that
            // both agree.
            std::lock_guard<std::recursive_mutex> guard(Lock());
            if (e->readOnly) w->style |= ES_READONLY;
            else w->style &= ~static_cast<DWORD>(ES_READONLY);
            return TRUE;
        }
        case EM_SETPASSWORDCHAR: e->password = static_cast<WCHAR>(wParam); return 0;
        case EM_GETPASSWORDCHAR: return e->password;
        case EM_CANUNDO: return e->canUndo;
        case EM_UNDO:
        case WM_UNDO: {
            if (!e->canUndo) return FALSE;
            std::u16string back = e->undo;
            // Store saves the present text as the new undo text, so a second undo brings back what
            // the first took away.
            Store(h, w, e, back, back.size(), true);
            return TRUE;
        }
        case EM_EMPTYUNDOBUFFER: e->canUndo = false; return 0;
        case EM_SCROLLCARET: return TRUE;
        case EM_GETLINECOUNT: {
            std::u16string t = TextOf(w);
            // Counts line feeds, so "a\r\nb" gives 2 and an empty text 1.
            return multiline ? 1 + std::count(t.begin(), t.end(), u'\n') : 1;
        }
        case WM_CLEAR:
            if (!e->readOnly && e->selStart != e->selEnd) Replace(h, w, e, u"", false);
            return 0;
    }
    return DefWindowProcW(h, msg, wParam, lParam);
}

}  // namespace plat::user
