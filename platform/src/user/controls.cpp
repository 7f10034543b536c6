// Static text (owner-drawn too), buttons (push, check, radio groups, group box, owner-draw) and
// the progress bar of the common controls.
#include <commctrl.h>

#include <algorithm>

#include "user/draw.h"
#include "user/user.h"

namespace plat::user {

namespace {

// The parent draws an owner-drawn control: into its paint DC, or into the DC WM_PRINTCLIENT gives.
void DrawItem(HWND h, UINT type, UINT state, HDC into = nullptr) {
    auto w = Find(h);
    HWND parent = GetParent(h);
    if (!w || !parent) return;
    PAINTSTRUCT ps;
    // BeginPaint and EndPaint are paired only when no DC was supplied; a DC from WM_PRINTCLIENT
    // belongs to the sender and is left open.
    HDC dc = into ? into : BeginPaint(h, &ps);
    DRAWITEMSTRUCT dis{type, static_cast<UINT>(w->id), 0, ODA_DRAWENTIRE, state, h, dc, {}, 0};
    GetClientRect(h, &dis.rcItem);
    // The message is sent, not posted, so dis and the DC stay valid until the parent has finished
    // drawing.
    SendMessageW(parent, WM_DRAWITEM, static_cast<WPARAM>(w->id), reinterpret_cast<LPARAM>(&dis));
    if (!into) EndPaint(h, &ps);
}

DWORD ButtonType(const std::shared_ptr<Window>& w) { return w->style & BS_TYPEMASK; }

bool IsRadio(DWORD t) { return t == BS_RADIOBUTTON || t == BS_AUTORADIOBUTTON; }

// Copies the text under the lock, so painting can measure and draw it without holding the lock.
std::u16string TextOf(const std::shared_ptr<Window>& w) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    return w->text;
}

// A bitmap drawn at a point of the DC, or centred in r.
void DrawBitmap(HDC dc, HBITMAP bmp, const RECT& r, bool centre) {
    BITMAP bm{};
    // A null handle, or one GetObjectW cannot describe as a bitmap, draws nothing.
    if (!bmp || !GetObjectW(bmp, sizeof bm, &bm)) return;
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(mem, bmp);
    int x = r.left, y = r.top;
    // In a 100-pixel-wide rectangle a 40-pixel bitmap starts 30 pixels in. A bitmap larger than r
    // gets a negative offset and overhangs on both sides.
    if (centre) x += (r.right - r.left - bm.bmWidth) / 2, y += (r.bottom - r.top - bm.bmHeight) / 2;
    BitBlt(dc, x, y, bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
    // The bitmap is taken out of the memory DC before that is deleted, since a bitmap can be
    // selected into just one DC at a time.
    SelectObject(mem, old);
    DeleteDC(mem);
}

// Lines, filled rectangles and frames are drawn and left at once. The other types fill the
// background first, then draw an image or text over it.
void PaintStatic(HWND h, const std::shared_ptr<Window>& w, HDC dc) {
    DWORD style = w->style, type = style & SS_TYPEMASK;
    RECT r;
    GetClientRect(h, &r);
    // Asked before anything is drawn, because the parent may set the DC's text colour in its
    // answer; GetTextColor picks that up below.
    HBRUSH back = ControlColor(h, dc, WM_CTLCOLORSTATIC);
    switch (type) {
        case SS_ETCHEDHORZ: DrawEdge(dc, &r, EDGE_ETCHED, BF_TOP); return;
        case SS_ETCHEDVERT: DrawEdge(dc, &r, EDGE_ETCHED, BF_LEFT); return;
        case SS_ETCHEDFRAME: DrawEdge(dc, &r, EDGE_ETCHED, BF_RECT); return;
        case SS_BLACKRECT: Fill(dc, r, GetSysColor(COLOR_WINDOWFRAME)); return;
        case SS_GRAYRECT: Fill(dc, r, GetSysColor(COLOR_BTNSHADOW)); return;
        case SS_WHITERECT: Fill(dc, r, GetSysColor(COLOR_BTNHIGHLIGHT)); return;
        case SS_BLACKFRAME: FrameRect(dc, &r, GetSysColorBrush(COLOR_WINDOWFRAME)); return;
        case SS_GRAYFRAME: FrameRect(dc, &r, GetSysColorBrush(COLOR_BTNSHADOW)); return;
        case SS_WHITEFRAME: FrameRect(dc, &r, GetSysColorBrush(COLOR_BTNHIGHLIGHT)); return;
    }
    if (back) FillRect(dc, &r, back);
    // BF_ADJUST shrinks r to the inside of the edge, so the image or text that follows does not
    // overwrite it.
    if (style & SS_SUNKEN) DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
    if (type == SS_BITMAP || type == SS_ICON) {
        DrawBitmap(dc, reinterpret_cast<HBITMAP>(GetPropW(h, u"#image")), r, (style & SS_CENTERIMAGE) != 0);
        return;
    }
    UINT format = DT_EXPANDTABS;
    switch (type) {
        case SS_CENTER: format |= DT_CENTER | DT_WORDBREAK; break;
        case SS_RIGHT: format |= DT_RIGHT | DT_WORDBREAK; break;
        case SS_SIMPLE:
        case SS_LEFTNOWORDWRAP: format |= DT_LEFT | DT_SINGLELINE; break;
        default: format |= DT_LEFT | DT_WORDBREAK; break;
    }
    if (style & SS_NOPREFIX) format |= DT_NOPREFIX;
    // DT_VCENTER works only together with DT_SINGLELINE, so word breaking has to be taken out
    // again.
    if (style & SS_CENTERIMAGE) format = (format & ~static_cast<UINT>(DT_WORDBREAK)) | DT_SINGLELINE | DT_VCENTER;
    if (style & SS_ENDELLIPSIS) format = (format & ~static_cast<UINT>(DT_WORDBREAK)) | DT_SINGLELINE | DT_END_ELLIPSIS;
    UseFont font(h, dc);
    // A disabled control turns grey whatever colour the parent chose.
    COLORREF color = IsWindowEnabled(h) ? GetTextColor(dc) : GetSysColor(COLOR_GRAYTEXT);
    DrawLabel(dc, TextOf(w), r, format, color);
}

// Draws one of three shapes: a group box, a push button face, or a box with text beside it.
// BS_PUSHLIKE sends check boxes and radio buttons to the second. Owner-drawn buttons are handled
// in ButtonProc and do not get here.
void PaintButton(HWND h, const std::shared_ptr<Window>& w, HDC dc) {
    DWORD style = w->style, type = style & BS_TYPEMASK;
    RECT r;
    GetClientRect(h, &r);
    bool enabled = IsWindowEnabled(h), focus = GetFocus() == h, pushed = w->pushed;
    std::u16string text = TextOf(w);
    UseFont font(h, dc);
    COLORREF textColor = GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
    bool pushLike = type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON || (style & BS_PUSHLIKE);
    if (type == BS_GROUPBOX) {
        // the caption cuts into the etched frame; the inside is the parent's
        HBRUSH back = ControlColor(h, dc, WM_CTLCOLORSTATIC);
        int th = LineHeight(dc);
        // The top edge runs through the middle of the caption line: with a line height of 16 the
        // frame starts 8 pixels down.
        RECT frame{r.left, r.top + th / 2, r.right, r.bottom};
        DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
        if (text.empty()) return;
        RECT cap{r.left + 9, r.top, r.right - 9, r.top + th + 2};  // room for a mnemonic's underline
        RECT need = TextExtent(dc, text, cap, DT_SINGLELINE);
        // The caption shrinks to its measured width but keeps the right margin when the text is
        // too long.
        cap.right = std::min(cap.right, need.right + 2);
        RECT gap{cap.left - 2, cap.top, cap.right + 2, cap.bottom};
        // Wipes the piece of frame behind the caption, with 2 pixels to spare on each side, so the
        // etched line does not run through the text.
        if (back) FillRect(dc, &gap, back);
        DrawLabel(dc, text, cap, DT_SINGLELINE | DT_LEFT, textColor);
        return;
    }
    if (pushLike) {
        ControlColor(h, dc, WM_CTLCOLORBTN);  // asked for, as Windows does; push buttons keep their face
        // A push-like check box or radio button stays down while checked, not just while it is
        // pressed.
        bool down = pushed || ((style & BS_PUSHLIKE) && w->check == BST_CHECKED);
        RECT face = r;
        if (type == BS_DEFPUSHBUTTON) {
            // The default button gives one pixel on each side to a dark frame, and the face is
            // drawn inside it.
            FrameRect(dc, &face, GetSysColorBrush(COLOR_WINDOWFRAME));
            InflateRect(&face, -1, -1);
        }
        if (down) {
            FrameRect(dc, &face, GetSysColorBrush(COLOR_BTNSHADOW));
            InflateRect(&face, -1, -1);
            Fill(dc, face, GetSysColor(COLOR_BTNFACE));
        } else {
            DrawEdge(dc, &face, EDGE_RAISED, BF_RECT | BF_MIDDLE | BF_ADJUST);
        }
        RECT label = r;
        InflateRect(&label, -4, -2);
        // The label moves with the face, one pixel right and down, when the button is down.
        if (down) OffsetRect(&label, 1, 1);
        UINT format = DT_CENTER | ((style & BS_MULTILINE) ? DT_WORDBREAK : DT_SINGLELINE | DT_VCENTER);
        // DT_VCENTER has no effect on wrapped text, so the block is measured and moved: in a
        // 40-pixel label, text 26 pixels high goes down by 7.
        if ((style & BS_MULTILINE) && !text.empty()) {
            RECT need = TextExtent(dc, text, label, format);
            OffsetRect(&label, 0, ((label.bottom - label.top) - (need.bottom - need.top)) / 2);
        }
        DrawLabel(dc, text, label, format, textColor);
        if (focus) {
            RECT f = r;
            InflateRect(&f, -4, -4);
            DrawFocusRect(dc, &f);
        }
        return;
    }
    // check boxes and radio buttons: the box, then the text beside it
    HBRUSH back = ControlColor(h, dc, WM_CTLCOLORSTATIC);
    if (back) FillRect(dc, &r, back);
    constexpr int kBox = 13;
    bool left = (style & BS_LEFTTEXT) != 0;
    // Centres the box vertically: in a control 21 pixels high it starts at 4. The right and bottom
    // edges follow from the left and top just below.
    RECT box{left ? r.right - kBox : r.left, r.top + (r.bottom - r.top - kBox) / 2, 0, 0};
    box.right = box.left + kBox;
    box.bottom = box.top + kBox;
    UINT state = IsRadio(type) ? DFCS_BUTTONRADIO : DFCS_BUTTONCHECK;
    // The third state is shown for the two three-state types alone; it combines the 3-state look
    // with the check mark.
    if (type == BS_3STATE || type == BS_AUTO3STATE) {
        if (w->check == BST_INDETERMINATE) state |= DFCS_BUTTON3STATE | DFCS_CHECKED;
    }
    if (w->check == BST_CHECKED) state |= DFCS_CHECKED;
    if (!enabled) state |= DFCS_INACTIVE;
    if (pushed) state |= DFCS_PUSHED;
    DrawFrameControl(dc, &box, DFC_BUTTON, state);
    // The text starts 4 pixels from the box, so at 17 when the box is on the left. With
    // BS_LEFTTEXT the same room is kept at the right end.
    RECT label{left ? r.left : r.left + kBox + 4, r.top, left ? r.right - kBox - 4 : r.right, r.bottom};
    UINT format = (style & BS_MULTILINE) ? DT_WORDBREAK : DT_SINGLELINE | DT_VCENTER;
    // BS_CENTER is BS_LEFT and BS_RIGHT together, so both bits are tested to keep it from being
    // taken for right alignment.
    if ((style & BS_RIGHT) == BS_RIGHT && !(style & BS_LEFT)) format |= DT_RIGHT;
    if (!text.empty()) {
        RECT need = TextExtent(dc, text, label, format);
        if (style & BS_MULTILINE) OffsetRect(&label, 0, ((label.bottom - label.top) - (need.bottom - need.top)) / 2);
        DrawLabel(dc, text, label, format, textColor);
        if (focus) {
            int height = need.bottom - need.top;
            RECT f{label.left - 1, label.top + ((label.bottom - label.top) - height) / 2 - 1,
                   std::min(label.right, label.left + (need.right - need.left)) + 1, 0};
            f.bottom = f.top + height + 2;
            DrawFocusRect(dc, &f);
        }
    }
}


// An automatic radio button clears the others of its group when it is chosen.
void ClearGroup(HWND h) {
    HWND parent = GetParent(h);
    if (!parent) return;
    // The group is worked out from the order of the siblings, so that order decides which radio
    // buttons belong together.
    std::vector<HWND> siblings = ChildrenOf(parent);
    auto it = std::find(siblings.begin(), siblings.end(), h);
    if (it == siblings.end()) return;
    // The group runs from the nearest sibling with WS_GROUP, h included, up to but not including
    // the next one that has it. With WS_GROUP on siblings 0 and 3 of six and h at 4, start stops
    // at 3 and end runs to 6.
    size_t i = static_cast<size_t>(it - siblings.begin()), start = i, end = i + 1;
    while (start > 0 && !(GetWindowLongW(siblings[start], GWL_STYLE) & WS_GROUP)) --start;
    while (end < siblings.size() && !(GetWindowLongW(siblings[end], GWL_STYLE) & WS_GROUP)) ++end;
    for (size_t j = start; j < end; ++j) {
        // Other controls may stand among the radio buttons of a group; they are passed over
        // without ending it.
        if (j == i || !IsClass(siblings[j], u"Button")) continue;
        if ((GetWindowLongW(siblings[j], GWL_STYLE) & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
            SendMessageW(siblings[j], BM_SETCHECK, BST_UNCHECKED, 0);
    }
}

// Applies the automatic state change first and then tells the parent, so a handler of BN_CLICKED
// that asks for BM_GETCHECK sees the new state. Types that are not automatic only notify.
void Clicked(HWND h) {
    auto w = Find(h);
    if (!w) return;
    DWORD t = ButtonType(w);
    // Each nonzero state goes to unchecked, zero to checked.
    if (t == BS_AUTOCHECKBOX) SendMessageW(h, BM_SETCHECK, w->check ? BST_UNCHECKED : BST_CHECKED, 0);
    // Cycles through unchecked, checked and indeterminate: 0, 1, 2 and back to 0.
    if (t == BS_AUTO3STATE) SendMessageW(h, BM_SETCHECK, (w->check + 1) % 3, 0);
    if (t == BS_AUTORADIOBUTTON) {
        // The partners are cleared first, so two buttons of the group are not checked at once on
        // the way.
        ClearGroup(h);
        SendMessageW(h, BM_SETCHECK, BST_CHECKED, 0);
    }
    Command(h, BN_CLICKED);
}

}  // namespace

void Command(HWND control, WORD code) {
    auto w = Find(control);
    HWND parent = GetParent(control);
    if (!w || !parent) return;
    // The id goes in the low word and the code in the high word. The call returns after the parent
    // has handled the message, which may by then have changed or destroyed the control.
    SendMessageW(parent, WM_COMMAND, MAKEWPARAM(w->id, code), reinterpret_cast<LPARAM>(control));
}

// Fills in the common header and returns the parent's answer, which some notifications use as a
// decision. The header may be the start of a larger structure, and it must live until the call
// returns. Without a parent the answer is 0 and the header stays untouched.
LRESULT Notify(HWND control, UINT code, NMHDR* header) {
    auto w = Find(control);
    HWND parent = GetParent(control);
    if (!w || !parent) return 0;
    header->hwndFrom = control;
    header->idFrom = static_cast<UINT_PTR>(w->id);
    header->code = code;
    return SendMessageW(parent, WM_NOTIFY, static_cast<WPARAM>(w->id), reinterpret_cast<LPARAM>(header));
}

LRESULT CALLBACK StaticProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    // w is a shared pointer, so the window's record outlives the messages sent below even if a
    // handler destroys the window.
    auto w = Find(h);
    if (!w) return 0;
    DWORD type = w->style & SS_TYPEMASK;
    switch (msg) {
        case WM_GETDLGCODE: return DLGC_STATIC;
        case WM_PAINT:
        case WM_PRINTCLIENT:
            if (type == SS_OWNERDRAW) {
                // For WM_PRINTCLIENT the DC comes in wParam; for WM_PAINT null is passed and
                // DrawItem opens its own.
                DrawItem(h, ODT_STATIC, IsWindowEnabled(h) ? 0 : ODS_DISABLED,
                         msg == WM_PRINTCLIENT ? reinterpret_cast<HDC>(wParam) : nullptr);
                return 0;
            }
            PaintWith(h, msg, wParam, [&](HDC dc) { PaintStatic(h, w, dc); });
            return 0;
        case WM_ERASEBKGND: return 1;  // painted whole with the paint
        case WM_LBUTTONUP:
            // Clicks are reported only by a control created with SS_NOTIFY.
            if (w->style & SS_NOTIFY) Command(h, STN_CLICKED);
            return 0;
        case STM_SETIMAGE:
        case STM_SETICON: {
            // The image is kept as a window property, where PaintStatic finds it. The previous
            // handle goes back to the sender and is not deleted here.
            HANDLE old = GetPropW(h, u"#image");
            // STM_SETICON carries its handle in wParam, STM_SETIMAGE in lParam.
            SetPropW(h, u"#image", reinterpret_cast<HANDLE>(msg == STM_SETICON ? wParam : lParam));
            Invalidate(h, nullptr, true, false);
            return reinterpret_cast<LRESULT>(old);
        }
        case STM_GETIMAGE:
        case STM_GETICON: return reinterpret_cast<LRESULT>(GetPropW(h, u"#image"));
        case WM_SETTEXT: {
            // The default procedure handles the new text first; the repaint is requested after it.
            LRESULT r = DefWindowProcW(h, msg, wParam, lParam);
            Invalidate(h, nullptr, true, false);
            return r;
        }
    }
    return DefWindowProcW(h, msg, wParam, lParam);
}

// Mouse, space bar and BM_CLICK all lead to Clicked, with BM_SETSTATE showing the button down in
// between. Changes go through messages to the window itself, so a subclass procedure sees them
// too.
LRESULT CALLBACK ButtonProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto w = Find(h);
    if (!w) return 0;
    DWORD type = ButtonType(w);
    switch (msg) {
        // The dialog manager reads these codes to move the default button and to handle arrow keys
        // among radio buttons, so each type has to report its own kind.
        case WM_GETDLGCODE:
            if (type == BS_GROUPBOX) return DLGC_STATIC;
            if (IsRadio(type)) return DLGC_BUTTON | DLGC_RADIOBUTTON;
            if (type == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
            if (type == BS_PUSHBUTTON || type == BS_OWNERDRAW) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
            return DLGC_BUTTON;
        case WM_LBUTTONDOWN:
            if (type == BS_GROUPBOX) return 0;
            // With the capture held, the release arrives here even when the mouse has left the
            // button, which makes it possible to back out of a click.
            SetCapture(h);
            if (GetFocus() != h) SetFocus(h);
            SendMessageW(h, BM_SETSTATE, TRUE, 0);
            return 0;
        case WM_LBUTTONUP: {
            // A release whose press began elsewhere, or whose capture was lost in between, is no
            // click.
            if (GetCapture() != h) return 0;
            ReleaseCapture();
            // The button is raised before Clicked, because the parent's handler may run for long
            // or destroy the window.
            SendMessageW(h, BM_SETSTATE, FALSE, 0);
            RECT r;
            GetClientRect(h, &r);
            // The words are read as signed, since a captured mouse can be left of or above the
            // button: 0xFFFF means -1, not 65535.
            int x = static_cast<short>(LOWORD(lParam)), y = static_cast<short>(HIWORD(lParam));
            if (x >= 0 && y >= 0 && x < r.right && y < r.bottom) Clicked(h);
            return 0;
        }
        case WM_KEYDOWN:
            if (wParam == VK_SPACE && type != BS_GROUPBOX) {
                SendMessageW(h, BM_SETSTATE, TRUE, 0);
                return 0;
            }
            break;
        case WM_KEYUP:
            // Clicks only if the press is still on. WM_KILLFOCUS clears pushed, so letting go of
            // the key after the focus was lost and regained does nothing.
            if (wParam == VK_SPACE && w->pushed) {
                SendMessageW(h, BM_SETSTATE, FALSE, 0);
                Clicked(h);
                return 0;
            }
            break;
        case WM_CHAR:
            // The space has already been dealt with as a key, so its character goes no further.
            if (wParam == u' ') return 0;
            break;
        case BM_CLICK: {
            if (!IsWindowEnabled(h) || type == BS_GROUPBOX) return 0;
            RECT r;
            GetClientRect(h, &r);
            // Goes through the same press and release as the mouse, aimed at the centre to pass
            // the hit test in WM_LBUTTONUP. A button of zero size fails that test and is not
            // clicked.
            LPARAM at = MAKELPARAM(r.right / 2, r.bottom / 2);
            SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, at);
            SendMessageW(h, WM_LBUTTONUP, 0, at);
            return 0;
        }
        case BM_GETCHECK: return w->check;
        case BM_SETCHECK: {
            int v = static_cast<int>(wParam);
            // Three-state types limit the value to 0 to 2, so 7 becomes 2; for the others each
            // nonzero value becomes checked.
            if (type == BS_3STATE || type == BS_AUTO3STATE) v = std::clamp(v, 0, 2);
            else v = v ? BST_CHECKED : BST_UNCHECKED;
            // Types without a check mark accept the message but keep their state.
            if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON || type == BS_GROUPBOX || type == BS_OWNERDRAW)
                return 0;
            bool changed = w->check != v;
            w->check = v;
            // a checked radio button is a tab stop, its unchecked partners are not
            if (type == BS_AUTORADIOBUTTON) {
                // The style word is changed by a read and a write, so the lock keeps another
                // thread's change from being lost between them.
                std::lock_guard<std::recursive_mutex> guard(Lock());
                if (v) w->style |= WS_TABSTOP;
                else w->style &= ~static_cast<DWORD>(WS_TABSTOP);
            }
            if (changed) Invalidate(h, nullptr, true, false);
            return 0;
        }
        case BM_GETSTATE:
            // Check state, pressed and focus occupy separate bits, so they can be combined into
            // one value.
            return w->check | (w->pushed ? BST_PUSHED : 0) | (GetFocus() == h ? BST_FOCUS : 0);
        case BM_SETSTATE:
            // A repeat of the current state, as from a held key's repeated WM_KEYDOWN, causes no
            // repaint.
            if (w->pushed != (wParam != 0)) {
                w->pushed = wParam != 0;
                Invalidate(h, nullptr, true, false);
            }
            return 0;
        case BM_SETSTYLE: {
            std::lock_guard<std::recursive_mutex> guard(Lock());
            // The low word holds the button's own styles and is replaced; the high word holds the
            // window styles and stays. A style of 0x50010000 with 1 in wParam becomes 0x50010001.
            w->style = (w->style & ~0xFFFFu) | LOWORD(wParam);
            return 0;
        }
        case BM_SETIMAGE: {
            HANDLE old = GetPropW(h, u"#image");
            SetPropW(h, u"#image", reinterpret_cast<HANDLE>(lParam));
            return reinterpret_cast<LRESULT>(old);
        }
        case BM_GETIMAGE: return reinterpret_cast<LRESULT>(GetPropW(h, u"#image"));
        case WM_SETFOCUS:
            if (w->style & BS_NOTIFY) Command(h, BN_SETFOCUS);
            Invalidate(h, nullptr, true, false);
            return 0;
        case WM_KILLFOCUS:
            // Raises a button still held down, so that the key or mouse release that follows does
            // not find it pressed.
            if (w->pushed) SendMessageW(h, BM_SETSTATE, FALSE, 0);
            if (w->style & BS_NOTIFY) Command(h, BN_KILLFOCUS);
            Invalidate(h, nullptr, true, false);
            return 0;
        case WM_PAINT:
        case WM_PRINTCLIENT:
            if (type == BS_OWNERDRAW) {
                // The parent draws from these flags alone, so disabled, pressed and focused are
                // all passed on.
                UINT state = (IsWindowEnabled(h) ? 0 : ODS_DISABLED) | (w->pushed ? ODS_SELECTED : 0) |
                             (GetFocus() == h ? ODS_FOCUS : 0);
                DrawItem(h, ODT_BUTTON, state, msg == WM_PRINTCLIENT ? reinterpret_cast<HDC>(wParam) : nullptr);
                return 0;
            }
            PaintWith(h, msg, wParam, [&](HDC dc) { PaintButton(h, w, dc); });
            return 0;
        case WM_ERASEBKGND: return 1;  // painted whole with the paint (a group box keeps its inside)
        case WM_SETTEXT: {
            LRESULT r = DefWindowProcW(h, msg, wParam, lParam);
            Invalidate(h, nullptr, true, false);
            return r;
        }
    }
    return DefWindowProcW(h, msg, wParam, lParam);
}

namespace {

// The sunken trough and the blocks of the part done, left to right.
void PaintProgress(HWND h, HDC dc, int low, int high, int pos, DWORD style) {
    RECT r;
    GetClientRect(h, &r);
    DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
    Fill(dc, r, GetSysColor(COLOR_BTNFACE));
    InflateRect(&r, -1, -1);
    int span = r.right - r.left;
    // An empty range would divide by zero below, and a bar too narrow has no room inside its edge;
    // both show the bare trough.
    if (span <= 0 || high == low) return;
    // The product is taken in 64 bits, as span times position can exceed an int. With a span of
    // 200, a range of 0 to 50 and position 10, 40 pixels are filled. A reversed range works as
    // well, because both differences are then negative.
    int done = static_cast<int>(static_cast<long long>(span) * (pos - low) / (high - low));
    done = std::clamp(done, 0, span);
    COLORREF bar = GetSysColor(COLOR_HIGHLIGHT);
    if (style & PBS_SMOOTH) {
        Fill(dc, RECT{r.left, r.top, r.left + done, r.bottom}, bar);
        return;
    }
    // Blocks are two thirds as wide as the bar is high, and at least 2 pixels: a height of 12
    // gives 8 and a step of 10.
    int block = std::max<int>(2, (r.bottom - r.top) * 2 / 3), gap = 2;
    // A block that has begun is drawn whole: with 25 pixels done, blocks start at 0, 10 and 20,
    // and the last reaches 28. Only the right end of the trough cuts one short.
    for (int x = r.left; x < r.left + done; x += block + gap)
        Fill(dc, RECT{x, r.top, std::min<int>(x + block, r.right), r.bottom}, bar);
}

}  // namespace

// The range, position and step are read and changed under the lock. It is released before painting
// and before the default procedure, which may call out to other code.
LRESULT CALLBACK ProgressProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto w = Find(h);
    if (!w) return 0;
    std::unique_lock<std::recursive_mutex> guard(Lock());
    // The ends are sorted first, because the range may be set with low above high and std::clamp
    // requires its bounds in order.
    auto clamp = [&](int v) { return std::clamp(v, std::min(w->low, w->high), std::max(w->low, w->high)); };
    // Taken before the switch, since the messages that move the bar answer with the position it
    // had before.
    int old = w->pos;
    switch (msg) {
        case PBM_SETRANGE:
        case PBM_SETRANGE32: {
            // The former range goes back packed into two 16-bit halves, so it has to be read
            // before the new one is stored.
            LRESULT previous = MAKELRESULT(w->low, w->high);
            if (msg == PBM_SETRANGE) {
                // The 16-bit form carries signed limits, so 0xFFF6 means -10.
                w->low = static_cast<short>(LOWORD(lParam));
                w->high = static_cast<short>(HIWORD(lParam));
            } else {
                w->low = static_cast<int>(wParam);
                w->high = static_cast<int>(lParam);
            }
            // A narrower range can leave the position outside it, so it is pulled back in.
            w->pos = clamp(w->pos);
            return previous;
        }
        case PBM_SETPOS: w->pos = clamp(static_cast<int>(wParam)); return old;
        // The amount is read as a signed int, so a negative one moves the bar back.
        case PBM_DELTAPOS: w->pos = clamp(w->pos + static_cast<int>(wParam)); return old;
        case PBM_SETSTEP: {
            int previous = w->step;
            w->step = static_cast<int>(wParam);
            return previous;
        }
        case PBM_STEPIT:
            w->pos += w->step;
            // With a range of 0 to 100, position 95 and step 10, 105 becomes 5. The clamp after it
            // catches steps larger than the range and negative steps that fall below low.
            if (w->pos > w->high) w->pos = w->low + (w->pos - w->high);  // starts over from the beginning
            w->pos = clamp(w->pos);
            return old;
        case PBM_GETPOS: return w->pos;
        case PBM_GETRANGE:
            // The structure is optional. The return value is one end by itself: low if wParam is
            // nonzero, high otherwise.
            if (lParam) *reinterpret_cast<PBRANGE*>(lParam) = PBRANGE{w->low, w->high};
            return wParam ? w->low : w->high;
        case WM_PAINT:
        case WM_PRINTCLIENT: {
            // Values are copied while locked, so the bar is painted from one consistent set and
            // other threads need not wait for the drawing.
            int low = w->low, high = w->high, pos = w->pos;
            DWORD style = w->style;
            guard.unlock();
            PaintWith(h, msg, wParam, [&](HDC dc) { PaintProgress(h, dc, low, high, pos, style); });
            return 0;
        }
        case WM_ERASEBKGND: return 1;
    }
    guard.unlock();
    return DefWindowProcW(h, msg, wParam, lParam);
}

}  // namespace plat::user

extern "C" {
void WINAPI InitCommonControls(void) {}
// Succeeds for a structure of exactly the expected size, whichever classes it asks for; null or
// another size gives FALSE.
BOOL WINAPI InitCommonControlsEx(const INITCOMMONCONTROLSEX* p) { return p && p->dwSize == sizeof *p; }
}
