// user32's drawing helpers over GDI (brushes and PatBlt), and the system colours: the default
// scheme of Windows 7 with its light gray faces.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gdi/gdi.h"
#include "user/draw.h"

namespace plat::user {
namespace {

// Bounds each system colour lookup: valid indexes run from 0 to 30, COLOR_SCROLLBAR to
// COLOR_MENUBAR. Resolve relies on it too, taking handle values 1 to 31 as an index plus one.
constexpr int kColors = 31;

// The position is the COLOR_ index, so the order is fixed and the unused slot 25 has to stay:
// without it COLOR_HOTLIGHT, 26, and the four after it would read the wrong entry.
const COLORREF kScheme[kColors] = {
    RGB(200, 200, 200),  // COLOR_SCROLLBAR
    RGB(0, 0, 0),        // COLOR_BACKGROUND
    RGB(153, 180, 209),  // COLOR_ACTIVECAPTION
    RGB(191, 205, 219),  // COLOR_INACTIVECAPTION
    RGB(240, 240, 240),  // COLOR_MENU
    RGB(255, 255, 255),  // COLOR_WINDOW
    RGB(100, 100, 100),  // COLOR_WINDOWFRAME
    RGB(0, 0, 0),        // COLOR_MENUTEXT
    RGB(0, 0, 0),        // COLOR_WINDOWTEXT
    RGB(0, 0, 0),        // COLOR_CAPTIONTEXT
    RGB(180, 180, 180),  // COLOR_ACTIVEBORDER
    RGB(244, 247, 252),  // COLOR_INACTIVEBORDER
    RGB(171, 171, 171),  // COLOR_APPWORKSPACE
    RGB(51, 153, 255),   // COLOR_HIGHLIGHT
    RGB(255, 255, 255),  // COLOR_HIGHLIGHTTEXT
    RGB(240, 240, 240),  // COLOR_BTNFACE
    RGB(160, 160, 160),  // COLOR_BTNSHADOW
    RGB(109, 109, 109),  // COLOR_GRAYTEXT
    RGB(0, 0, 0),        // COLOR_BTNTEXT
    RGB(67, 78, 84),     // COLOR_INACTIVECAPTIONTEXT
    RGB(255, 255, 255),  // COLOR_BTNHIGHLIGHT
    RGB(105, 105, 105),  // COLOR_3DDKSHADOW
    RGB(227, 227, 227),  // COLOR_3DLIGHT
    RGB(0, 0, 0),        // COLOR_INFOTEXT
    RGB(255, 255, 225),  // COLOR_INFOBK
    RGB(0, 0, 0),        // 25: not used
    RGB(0, 102, 204),    // COLOR_HOTLIGHT
    RGB(185, 209, 234),  // COLOR_GRADIENTACTIVECAPTION
    RGB(215, 228, 242),  // COLOR_GRADIENTINACTIVECAPTION
    RGB(51, 153, 255),   // COLOR_MENUHILIGHT
    RGB(240, 240, 240),  // COLOR_MENUBAR
};

// Held over both the lookup and the creation in KeptBrush, so two threads asking for a new colour
// at once cannot both create a brush for it.
std::mutex g_brushLock;
std::map<COLORREF, HBRUSH> g_brushes;  // solid brushes that live as long as the process, as stock ones do

// Gives the one shared brush of a colour, created on first use. Callers get the same handle again
// and again, so none of them may delete it. If the creation fails, the null stays in the map and
// the next call for that colour tries again.
HBRUSH KeptBrush(COLORREF c) {
    std::lock_guard<std::mutex> guard(g_brushLock);
    auto& b = g_brushes[c];
    if (!b) {
        b = CreateSolidBrush(c);
        // Flagged as stock because the handle is shared between callers and kept in the map.
        if (auto o = plat::gdi::ObjectOf(b, plat::gdi::Kind::Brush)) o->stock = true;
    }
    return b;
}

// FillRect and FrameRect take a system colour index plus one in place of a brush.
HBRUSH Resolve(HBRUSH hbr) {
    auto v = reinterpret_cast<uintptr_t>(hbr);
    // (HBRUSH)(COLOR_WINDOW + 1) arrives as 6 and becomes the brush of index 5, white. Zero is
    // left out of the range, so a null brush passes through unchanged.
    if (v >= 1 && v <= kColors) return GetSysColorBrush(static_cast<int>(v - 1));
    return hbr;
}

// Fills a rectangle with a brush and puts the DC's former brush back, whether or not PatBlt
// worked. An empty or inverted size counts as success with nothing drawn, so callers need not test
// for it. False means the brush could not be selected or PatBlt failed.
bool Pat(HDC hdc, HBRUSH brush, int x, int y, int w, int h, DWORD rop = PATCOPY) {
    if (w <= 0 || h <= 0) return true;
    HGDIOBJ old = SelectObject(hdc, brush);
    if (!old) return false;
    BOOL ok = PatBlt(hdc, x, y, w, h, rop);
    SelectObject(hdc, old);
    return ok != FALSE;
}

COLORREF Sys(int i) { return GetSysColor(i); }

// One border line pair: top and left in tl, bottom and right in br (the corners they share go to br).
void Border(HDC hdc, const RECT& r, COLORREF tl, COLORREF br, UINT flags) {
    int w = r.right - r.left, h = r.bottom - r.top;
    HBRUSH a = KeptBrush(tl), b = KeptBrush(br);
    // Rectangles exclude their right and bottom edges, hence the -1 below. For {0, 0, 10, 5} with
    // BF_RECT the top line takes 9 pixels and the left one 4, while the bottom takes all 10 and
    // the right all 5. Without BF_RIGHT or BF_BOTTOM the top or left line runs to the end, as no
    // other line covers that corner.
    if (flags & BF_TOP) Pat(hdc, a, r.left, r.top, w - ((flags & BF_RIGHT) ? 1 : 0), 1);
    if (flags & BF_LEFT) Pat(hdc, a, r.left, r.top, 1, h - ((flags & BF_BOTTOM) ? 1 : 0));
    if (flags & BF_BOTTOM) Pat(hdc, b, r.left, r.bottom - 1, w, 1);
    if (flags & BF_RIGHT) Pat(hdc, b, r.right - 1, r.top, 1, h);
}

// Moves in the sides that Border has just drawn with the same flags, so the next ring lands
// directly inside. Sides without a flag stay where they are.
void Shrink(RECT& r, UINT flags) {
    if (flags & BF_LEFT) ++r.left;
    if (flags & BF_TOP) ++r.top;
    if (flags & BF_RIGHT) --r.right;
    if (flags & BF_BOTTOM) --r.bottom;
}

void CheckMark(HDC hdc, int x, int y, COLORREF c) {
    // the classic 7 x 7 check mark: three pixels high, stepping down then up
    static const int rise[7] = {2, 3, 4, 3, 2, 1, 0};
    HBRUSH b = KeptBrush(c);
    // Column 0 covers rows 2 to 4, column 2 the lowest rows, 4 to 6, and column 6 the top rows, 0
    // to 2, so the mark is 7 rows high.
    for (int i = 0; i < 7; ++i) Pat(hdc, b, x + i, y + rise[i], 1, 3);
}

// Draws the round button pixel by pixel, choosing a colour from the distance to the centre: two
// shaded rings, then the dot or the inside. Pixels beyond the circle are skipped, so the
// background stays visible in the corners.
void Radio(HDC hdc, const RECT& r, UINT state) {
    int size = std::min(r.right - r.left, r.bottom - r.top);
    // At least 8 pixels, to leave room for both rings and the dot; in a smaller rectangle the
    // circle therefore reaches past the edges.
    size = std::max(size, 8);
    int x0 = r.left + (r.right - r.left - size) / 2, y0 = r.top + (r.bottom - r.top - size) / 2;
    // The centre falls between two pixels when the size is even. For size 13, c is 6 and outer
    // 6.5: pixels farther than 6.2 are left out, the outer ring goes down to 5.2, the inner ring
    // to 4.2, and the dot covers distances under about 2.77.
    double c = (size - 1) / 2.0, outer = size / 2.0;
    bool inactive = (state & DFCS_INACTIVE) != 0;
    COLORREF inside = (inactive || (state & DFCS_PUSHED)) ? Sys(COLOR_BTNFACE) : Sys(COLOR_WINDOW);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            double dx = x - c, dy = y - c, d = std::sqrt(dx * dx + dy * dy);
            if (d > outer - 0.3) continue;
            // Splits the rings along the diagonal. Dark at the upper left and light at the lower
            // right makes the button look sunken.
            bool upperLeft = dx + dy < 0;
            COLORREF col;
            if (d > outer - 1.3) col = upperLeft ? Sys(COLOR_BTNSHADOW) : Sys(COLOR_BTNHIGHLIGHT);
            else if (d > outer - 2.3) col = upperLeft ? Sys(COLOR_3DDKSHADOW) : Sys(COLOR_3DLIGHT);
            else if ((state & DFCS_CHECKED) && d < size / 6.0 + 0.6) col = Sys(inactive ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT);
            else col = inside;
            Pat(hdc, KeptBrush(col), x0 + x, y0 + y, 1, 1);
        }
}

void Check(HDC hdc, const RECT& r, UINT state) {
    // At most 13 pixels and centred: a 20 x 16 rectangle gets a 13 pixel box, 3 from the left and
    // 1 from the top.
    int size = std::min({r.right - r.left, r.bottom - r.top, 13});
    RECT box{r.left + (r.right - r.left - size) / 2, r.top + (r.bottom - r.top - size) / 2, 0, 0};
    box.right = box.left + size;
    box.bottom = box.top + size;
    bool inactive = (state & DFCS_INACTIVE) != 0, three = (state & DFCS_BUTTON3STATE) != 0;
    // BF_ADJUST moves box in past the two rings, from 13 pixels to 9. The fill and the mark below
    // depend on that, or they would paint over the edge.
    DrawEdge(hdc, &box, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
    // A checked three-state box shows the undetermined state: gray inside with a gray mark,
    // instead of a dark mark on the window colour.
    COLORREF inside = (inactive || (state & DFCS_PUSHED) || (three && (state & DFCS_CHECKED))) ? Sys(COLOR_BTNFACE)
                                                                                               : Sys(COLOR_WINDOW);
    Pat(hdc, KeptBrush(inside), box.left, box.top, box.right - box.left, box.bottom - box.top);
    if (state & DFCS_CHECKED) {
        COLORREF mark = inactive || three ? Sys(COLOR_BTNSHADOW) : Sys(COLOR_WINDOWTEXT);
        CheckMark(hdc, box.left + (box.right - box.left - 7) / 2, box.top + (box.bottom - box.top - 7) / 2, mark);
    }
}

}  // namespace

// Draws a triangle as a stack of lines, each two pixels shorter than the one before, centred in r.
// The base runs across the direction of the arrow, so up, down and combo box arrows take their
// size from the width, left and right ones from the height.
void Arrow(HDC hdc, const RECT& r, int direction, bool inactive) {
    int w = r.right - r.left, h = r.bottom - r.top;
    bool vertical = direction == DFCS_SCROLLUP || direction == DFCS_SCROLLDOWN || direction == DFCS_SCROLLCOMBOBOX;
    int span = vertical ? w : h;
    // A span of 17 gives a base of 7 and a depth of 4, so lines of 7, 5, 3 and 1 pixels. The max
    // keeps one pixel even when the span is too small or negative.
    int base = std::max(1, ((span - 2) / 2) | 1);  // odd, so the tip is one pixel
    int depth = (base + 1) / 2;
    int cx = r.left + (w - (vertical ? base : depth)) / 2, cy = r.top + (h - (vertical ? depth : base)) / 2;
    auto draw = [&](int ox, int oy, COLORREF c) {
        HBRUSH b = KeptBrush(c);
        // i counts from the base to the tip. Up and left start at the far end of the depth and
        // work back; right and the default, which serves both down and combo box, start at the
        // near end.
        for (int i = 0; i < depth; ++i) {
            int len = base - 2 * i;
            switch (direction) {
                case DFCS_SCROLLUP: Pat(hdc, b, ox + i, oy + depth - 1 - i, len, 1); break;
                case DFCS_SCROLLLEFT: Pat(hdc, b, ox + depth - 1 - i, oy + i, 1, len); break;
                case DFCS_SCROLLRIGHT: Pat(hdc, b, ox + i, oy + i, 1, len); break;
                default: Pat(hdc, b, ox + i, oy + i, len, 1); break;
            }
        }
    };
    // The light copy, one pixel down and to the right, has to come first: the gray arrow then
    // covers all but its rim, which gives the engraved look.
    if (inactive) draw(cx + 1, cy + 1, Sys(COLOR_BTNHIGHLIGHT));
    draw(cx, cy, Sys(inactive ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
}

void Fill(HDC hdc, const RECT& r, COLORREF c) { Pat(hdc, KeptBrush(c), r.left, r.top, r.right - r.left, r.bottom - r.top); }

HBRUSH SolidBrush(COLORREF c) { return KeptBrush(c); }

// A control with no font of its own answers WM_GETFONT with zero and gets DEFAULT_GUI_FONT. The DC
// must outlive this object, because the destructor selects the old font back into it.
UseFont::UseFont(HWND h, HDC dc) : dc_(dc) {
    auto font = reinterpret_cast<HGDIOBJ>(SendMessageW(h, WM_GETFONT, 0, 0));
    old_ = SelectObject(dc, font ? font : GetStockObject(DEFAULT_GUI_FONT));
}

UseFont::~UseFont() {
    // A null old_ means the selection failed, so there is nothing to put back.
    if (old_) SelectObject(dc_, old_);
}

HBRUSH ControlColor(HWND h, HDC dc, UINT msg) {
    HWND parent = GetParent(h);
    LRESULT b = parent ? SendMessageW(parent, msg, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(h)) : 0;
    // Reached without a parent as well as when the parent answers zero.
    if (!b) b = DefWindowProcW(h, msg, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(h));
    return reinterpret_cast<HBRUSH>(b);
}

// within is taken by value, so the caller's rectangle stays as it was; DT_CALCRECT makes DrawTextW
// measure without drawing.
RECT TextExtent(HDC dc, const std::u16string& text, RECT within, UINT format) {
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &within, format | DT_CALCRECT);
    return within;
}

void DrawLabel(HDC dc, const std::u16string& text, RECT r, UINT format, COLORREF color) {
    if (text.empty()) return;
    // Transparent, so what is already painted under the text, such as the selection bar of the
    // edit control, is kept. The mode and the colour are both put back, so one label does not
    // affect the next.
    int mode = SetBkMode(dc, TRANSPARENT);
    COLORREF old = SetTextColor(dc, color);
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, format);
    SetTextColor(dc, old);
    SetBkMode(dc, mode);
}

int LineHeight(HDC dc) {
    TEXTMETRICW tm{};
    // 16 is the fallback when the DC gives no metrics, so callers still get a usable height.
    return GetTextMetricsW(dc, &tm) ? tm.tmHeight : 16;
}

int TextWidth(HDC dc, const std::u16string& text, size_t n) {
    SIZE size{};
    // n may be larger than the text. A count of zero skips the GDI call and gives a width of 0.
    n = std::min(n, text.size());
    if (n && !GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(n), &size)) return 0;
    return size.cx;
}

}  // namespace plat::user

using namespace plat::user;

extern "C" {

DWORD WINAPI GetSysColor(int index) { return index >= 0 && index < kColors ? kScheme[index] : 0; }

// Indexes with equal colours share a handle, such as COLOR_MENU and COLOR_BTNFACE. An index out of
// range gives null here, while GetSysColor gives 0, which is also black.
HBRUSH WINAPI GetSysColorBrush(int index) {
    if (index < 0 || index >= kColors) return nullptr;
    return KeptBrush(kScheme[index]);
}

int WINAPI FillRect(HDC hDC, const RECT* r, HBRUSH hbr) {
    // The null test comes before Resolve because 0 is not a colour index. An empty rectangle still
    // returns 1, through Pat.
    if (!r || !hbr) return 0;
    return Pat(hDC, Resolve(hbr), r->left, r->top, r->right - r->left, r->bottom - r->top) ? 1 : 0;
}

int WINAPI FrameRect(HDC hDC, const RECT* r, HBRUSH hbr) {
    if (!r || !hbr) return 0;
    int w = r->right - r->left, h = r->bottom - r->top;
    if (w <= 0 || h <= 0) return 1;
    HBRUSH b = Resolve(hbr);
    // Four lines, one pixel thick, inside the rectangle. The corners are painted twice, which does
    // no harm with a plain copy; the && stops at the first line that fails.
    bool ok = Pat(hDC, b, r->left, r->top, w, 1) && Pat(hDC, b, r->left, r->bottom - 1, w, 1) &&
              Pat(hDC, b, r->left, r->top, 1, h) && Pat(hDC, b, r->right - 1, r->top, 1, h);
    return ok ? 1 : 0;
}

BOOL WINAPI InvertRect(HDC hDC, const RECT* r) {
    if (!r) return FALSE;
    // Inverting is its own reverse, so a second call with the same rectangle restores the pixels.
    return PatBlt(hDC, r->left, r->top, r->right - r->left, r->bottom - r->top, DSTINVERT);
}

BOOL WINAPI DrawFocusRect(HDC hDC, const RECT* r) {
    if (!r) return FALSE;
    // every other pixel of the outline inverted, so a second call takes it away again
    int w = r->right - r->left, h = r->bottom - r->top;
    if (w <= 0 || h <= 0) return TRUE;
    auto dot = [&](int x, int y) {
        // Counting from the rectangle's own corner keeps the pattern the same wherever it lies: a
        // 3 x 3 rectangle gets its four corners and nothing else.
        if (((x - r->left) + (y - r->top)) % 2 == 0) PatBlt(hDC, x, y, 1, 1, DSTINVERT);
    };
    for (int x = r->left; x < r->right; ++x) {
        dot(x, r->top);
        // No pixel may be inverted twice, or it would cancel itself out. So a height of 1 skips
        // the bottom row, the loop below leaves out the corner rows, and a width of 1 skips the
        // right column.
        if (h > 1) dot(x, r->bottom - 1);
    }
    for (int y = r->top + 1; y < r->bottom - 1; ++y) {
        dot(r->left, y);
        if (w > 1) dot(r->right - 1, y);
    }
    return TRUE;
}

// Draws up to two rings, the outer first, moving r in after each so that the inner one lies inside
// it. BF_MONO wins over BF_FLAT, and without either the rings are shaded. EDGE_SUNKEN with BF_RECT
// thus takes 2 pixels from each side.
BOOL WINAPI DrawEdge(HDC hdc, LPRECT qrc, UINT edge, UINT flags) {
    if (!qrc) return FALSE;
    RECT r = *qrc;
    UINT outer = edge & BDR_OUTER, inner = edge & BDR_INNER;
    if (flags & BF_MONO) {
        // The comma joins both calls into one statement, so the if governs the Shrink as well.
        if (outer) Border(hdc, r, Sys(COLOR_WINDOWFRAME), Sys(COLOR_WINDOWFRAME), flags), Shrink(r, flags);
        if (inner) Border(hdc, r, Sys(COLOR_WINDOW), Sys(COLOR_WINDOW), flags), Shrink(r, flags);
    } else if (flags & BF_FLAT) {
        if (outer) Border(hdc, r, Sys(COLOR_BTNSHADOW), Sys(COLOR_BTNSHADOW), flags), Shrink(r, flags);
        if (inner) Border(hdc, r, Sys(COLOR_BTNFACE), Sys(COLOR_BTNFACE), flags), Shrink(r, flags);
    } else {
        // Raised wins if both outer bits are set; the inner pair below follows the same rule.
        if (outer & BDR_RAISEDOUTER) Border(hdc, r, Sys(COLOR_3DLIGHT), Sys(COLOR_3DDKSHADOW), flags);
        else if (outer & BDR_SUNKENOUTER) Border(hdc, r, Sys(COLOR_BTNSHADOW), Sys(COLOR_BTNHIGHLIGHT), flags);
        if (outer) Shrink(r, flags);
        if (inner & BDR_RAISEDINNER) Border(hdc, r, Sys(COLOR_BTNHIGHLIGHT), Sys(COLOR_BTNSHADOW), flags);
        else if (inner & BDR_SUNKENINNER) Border(hdc, r, Sys(COLOR_3DDKSHADOW), Sys(COLOR_3DLIGHT), flags);
        if (inner) Shrink(r, flags);
    }
    // Filled after the shrinking, so the middle does not cover the rings.
    if (flags & BF_MIDDLE) Fill(hdc, r, Sys((flags & BF_MONO) ? COLOR_WINDOW : COLOR_BTNFACE));
    if (flags & BF_ADJUST) *qrc = r;
    return TRUE;
}

BOOL WINAPI DrawFrameControl(HDC hdc, LPRECT r, UINT type, UINT state) {
    if (!r) return FALSE;
    bool pushed = (state & DFCS_PUSHED) != 0;
    switch (type) {
        case DFC_BUTTON:
            if (state & DFCS_BUTTONPUSH) {
                // A copy, because BF_ADJUST would otherwise change the caller's rectangle.
                RECT inner = *r;
                if (pushed) DrawEdge(hdc, &inner, EDGE_SUNKEN, BF_RECT | BF_MIDDLE | BF_ADJUST);
                else DrawEdge(hdc, &inner, EDGE_RAISED, BF_RECT | BF_MIDDLE | BF_ADJUST);
                return TRUE;
            }
            // DFCS_BUTTONCHECK is zero and cannot be tested as a bit, so a check box is what
            // remains once push and radio are ruled out.
            if (state & (DFCS_BUTTONRADIO | DFCS_BUTTONRADIOIMAGE)) Radio(hdc, *r, state);
            else Check(hdc, *r, state);
            return TRUE;
        case DFC_SCROLL: {
            RECT inner = *r;
            DrawEdge(hdc, &inner, pushed ? EDGE_SUNKEN : EDGE_RAISED,
                     BF_RECT | BF_MIDDLE | BF_ADJUST | (pushed ? BF_FLAT : 0));
            // The arrow moves one pixel with the press, so the button seems to go down.
            if (pushed) OffsetRect(&inner, 1, 1);
            // The low byte holds the direction; the mask drops state flags such as DFCS_INACTIVE
            // and DFCS_PUSHED, which lie above it.
            Arrow(hdc, inner, static_cast<int>(state & 0xFF), (state & DFCS_INACTIVE) != 0);
            return TRUE;
        }
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

BOOL WINAPI SetRect(LPRECT r, int left, int top, int right, int bottom) {
    if (!r) return FALSE;
    *r = RECT{left, top, right, bottom};
    return TRUE;
}

BOOL WINAPI SetRectEmpty(LPRECT r) { return SetRect(r, 0, 0, 0, 0); }

BOOL WINAPI CopyRect(LPRECT d, const RECT* s) {
    if (!d || !s) return FALSE;
    *d = *s;
    return TRUE;
}

BOOL WINAPI OffsetRect(LPRECT r, int dx, int dy) {
    if (!r) return FALSE;
    r->left += dx, r->right += dx, r->top += dy, r->bottom += dy;
    return TRUE;
}

// Negative amounts shrink: {10, 10, 20, 20} with -2 and 0 becomes {12, 10, 18, 20}.
BOOL WINAPI InflateRect(LPRECT r, int dx, int dy) {
    if (!r) return FALSE;
    r->left -= dx, r->right += dx, r->top -= dy, r->bottom += dy;
    return TRUE;
}

// Null and inverted rectangles count as empty too.
BOOL WINAPI IsRectEmpty(const RECT* r) { return !r || r->right <= r->left || r->bottom <= r->top; }

BOOL WINAPI IntersectRect(LPRECT d, const RECT* a, const RECT* b) {
    if (!d || !a || !b) return FALSE;
    RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
           std::min(a->bottom, b->bottom)};
    // Rectangles that merely touch have no overlap: {0, 0, 10, 10} and {10, 0, 20, 10} give left
    // and right both 10, so the result is set to all zeros and FALSE is returned. Working in r
    // first lets d be the same rectangle as a or b.
    if (IsRectEmpty(&r)) r = RECT{};
    *d = r;
    return !IsRectEmpty(d);
}

BOOL WINAPI UnionRect(LPRECT d, const RECT* a, const RECT* b) {
    if (!d || !a || !b) return FALSE;
    // An empty rectangle is ignored instead of joined, since its coordinates would otherwise
    // stretch the result, for instance to the origin.
    if (IsRectEmpty(a)) *d = IsRectEmpty(b) ? RECT{} : *b;
    else if (IsRectEmpty(b)) *d = *a;
    else *d = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                   std::max(a->bottom, b->bottom)};
    return !IsRectEmpty(d);
}

// The right and bottom edges are outside: {0, 0, 10, 10} holds (9, 9) but not (10, 10).
BOOL WINAPI PtInRect(const RECT* r, POINT pt) {
    return r && pt.x >= r->left && pt.x < r->right && pt.y >= r->top && pt.y < r->bottom;
}

// Compares coordinates alone, so two empty rectangles at different places are not equal.
BOOL WINAPI EqualRect(const RECT* a, const RECT* b) {
    return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

}  // extern "C"
