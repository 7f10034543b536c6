// GDI's and user32's text calls on DCs that are not a printer's: metrics and extents of the
// selected font, ExtTextOutW/TextOutW into the DC's pixels, DrawTextW and its kin.
#include <algorithm>
#include <cstring>

#include "gdi/gdi.h"
#include "gdi/text.h"
#include "winnls.h"
#include "winuser_text.h"

namespace plat::gdi::text {
namespace {

// What text needs of a DC: its state, the surface it draws into (none for a DC that only
// measures), the offset of surface pixels from logical units, the clip rectangles (surface
// pixels), and its window.
struct Target {
    Dc* dc = nullptr;
    State* st = nullptr;
    State plain;  // a screen DC's own state: the stock system font, default colours
    Pixels px;
    POINT origin{0, 0};
    std::vector<RECT> clips;
    HWND hwnd = nullptr;
    bool draws = false;  // its texts are drawn (and recorded) here rather than by a printer driver
};

bool TargetOf(HDC hdc, Target& t) {
    if (Dc* dc = DcOf(hdc)) {
        t.dc = dc;
        t.st = &dc->st;
        // A DC with no bitmap keeps draws false and no clip rectangles, so its text can be
        // measured but touches no pixels.
        if (dc->OverBitmap()) {
            t.draws = true;
            t.px.so = dc->so;
            t.px.palette = dc->device->palette.get();
            t.origin = dc->ToSurface(0, 0);
            for (const RECTL& r : dc->ClipArea()) t.clips.push_back({r.left, r.top, r.right, r.bottom});
            t.hwnd = dc->window;
        }
        return true;
    }
    if (IsScreenDc(hdc)) {
        // The pointer aims into this same Target, so a Target must stay where it is once filled: a
        // copy would still point at the old one. Changes to this state end with the call. With no
        // surface and no clips, text on a screen DC is recorded but not painted.
        t.st = &t.plain;
        t.draws = true;
        return true;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
}

std::shared_ptr<Face> FaceFor(const Target& t) {
    const Object* o = t.st->font.get();
    // A stock font object without a face name falls back to the system font; a font that is not
    // stock keeps its LOGFONT even when the name is empty.
    LOGFONTW lf = o && (!o->stock || o->lf.lfFaceName[0]) ? o->lf : StockLogFont(SYSTEM_FONT);
    return Realize(lf);
}

// The opening step of the calls here that need a font: face may be used only after Open returns
// true. On failure the last error is already set, to the invalid handle by TargetOf or to lack of
// memory when no font could be realized.
struct Selected {
    Target t;
    std::shared_ptr<Face> face;
    bool Open(HDC hdc) {
        if (!TargetOf(hdc, t)) return false;
        face = FaceFor(t);
        if (!face) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return face != nullptr;
    }
};

// Limits a coordinate to 2^28 either way, so that adding or subtracting two held values stays
// within 2^29 and cannot overflow a 32-bit LONG. The sums are formed in 64 bits first, hence the
// 0LL in Offset.
LONG Hold(long long v) { return static_cast<LONG>(std::clamp<long long>(v, -(1 << 28), 1 << 28)); }
RECT Offset(const RECT& r, POINT o) {
    return {Hold(0LL + r.left + o.x), Hold(0LL + r.top + o.y), Hold(0LL + r.right + o.x), Hold(0LL + r.bottom + o.y)};
}
RECT Cut(const RECT& a, const RECT& b) {
    // Rectangles that do not meet give left >= right or top >= bottom rather than an error;
    // EachClip tests for that.
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}
// Wider than any value Hold can return, so cutting a held rectangle to it changes nothing.
constexpr RECT kAll{-(1 << 29), -(1 << 29), 1 << 29, 1 << 29};

// Paints through each rectangle of the DC's clip, cut to `also`.
template <class Paint>
void EachClip(const Target& t, const RECT& also, Paint paint) {
    for (const RECT& c : t.clips) {
        RECT r = Cut(c, also);
        if (r.left < r.right && r.top < r.bottom) paint(r);
    }
}

// Called once per text call, outside EachClip, so a text that is wholly clipped away is still
// recorded, and one cut by several clip rectangles is recorded once. The rectangle is in surface
// pixels.
void Note(const Target& t, HDC hdc, const RECT& device, const char16_t* s, int n, UINT format, int kind,
          const Face& f) {
    Drawn d;
    d.hwnd = t.hwnd;
    d.hdc = hdc;
    d.rect = device;
    d.text.assign(s, s + n);
    d.face = f.name;
    d.format = format;
    d.kind = kind;
    // Records the height as the font object asked for it, sign included, rather than the realized
    // cell height.
    d.height = t.st->font ? t.st->font->lf.lfHeight : f.lf.lfHeight;
    d.color = t.st->textColor;
    Record(std::move(d));
}

}  // namespace

bool DrawsText(HDC hdc) {
    Target t;
    // An unknown handle gives false and also leaves ERROR_INVALID_HANDLE as the last error.
    return TargetOf(hdc, t) && t.draws;
}

// Settles advances, then alignment, then the background rectangle, then the glyphs. Alignment
// needs the total width, and the rectangle must be filled before the glyphs or it would cover
// them. The caller must pass a readable s whenever c is not zero.
BOOL TextOutOn(HDC hdc, int x, int y, UINT options, const RECT* rect, const char16_t* s, UINT c, const INT* dx) {
    Selected sel;
    if (!sel.Open(hdc)) return FALSE;
    Target& t = sel.t;
    Face& f = *sel.face;
    State& st = *t.st;
    int n = static_cast<int>(c);
    std::vector<int> adv;
    long long sum = 0;
    if (dx) {
        for (int i = 0; i < n; ++i) adv.push_back(Hold(dx[i]));
        // Summed in 64 bits, since many held advances together can exceed an int.
        for (int v : adv) sum += v;
    } else {
        sum = Advances(f, s, n, &adv);
    }
    int width = Hold(sum);
    bool cp = st.textAlign & TA_UPDATECP;
    // With TA_UPDATECP the arguments x and y are ignored and the DC's current position is the
    // reference point.
    if (cp) {
        x = st.pos.x;
        y = st.pos.y;
    }
    x = Hold(x);
    y = Hold(y);
    // TA_CENTER contains the TA_RIGHT bit, so the masked value is compared as a whole; testing
    // single bits would take centred text for right-aligned. TA_BASELINE contains TA_BOTTOM in the
    // same way.
    UINT h = st.textAlign & TA_CENTER;
    // With x = 100 and width = 40, centred text starts at 80, right-aligned at 60 and left-aligned
    // at 100.
    int left = h == TA_CENTER ? x - width / 2 : h == TA_RIGHT ? x - width : x;
    UINT v = st.textAlign & TA_BASELINE;
    int top = v == TA_BASELINE ? y - f.tm.tmAscent : v == TA_BOTTOM ? y - f.tm.tmHeight : y;
    // The position moves to the far end of the text, so the next call continues there; centred
    // text leaves it alone.
    if (cp && h != TA_CENTER) st.pos.x = h == TA_RIGHT ? x - width : x + width;
    RECT clip = kAll;
    if (rect && (options & ETO_OPAQUE))
        EachClip(t, kAll, [&](const RECT& r) { FillRect(t.px, Offset(*rect, t.origin), st.bkColor, r); });
    if (rect && (options & ETO_CLIPPED)) clip = Offset(*rect, t.origin);
    // Comes after the fill because an empty string with ETO_OPAQUE is a common way to paint a
    // plain rectangle. Such a call is not recorded.
    if (!n) return TRUE;
    RECT cell = Offset({left, top, left + width, top + static_cast<LONG>(f.tm.tmHeight)}, t.origin);
    Run run;
    run.s = s;
    run.n = n;
    run.x = cell.left;
    run.y = cell.top;
    run.dx = adv.data();
    run.color = st.textColor;
    EachClip(t, clip, [&](const RECT& r) {
        if (st.bkMode == OPAQUE) FillRect(t.px, cell, st.bkColor, r);
        DrawRun(t.px, f, run, r);
    });
    Note(t, hdc, cell, s, n, options, 0, f);
    return TRUE;
}

}  // namespace plat::gdi::text

using namespace plat::gdi;
using namespace plat::gdi::text;

extern "C" {

BOOL WINAPI GetTextMetricsW(HDC hdc, LPTEXTMETRICW lptm) {
    Selected sel;
    if (!lptm) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The output is written only after Open succeeds, so a failed call leaves the caller's struct
    // as it was.
    if (!sel.Open(hdc)) return FALSE;
    *lptm = sel.face->tm;
    return TRUE;
}

BOOL WINAPI GetTextExtentExPointW(HDC hdc, LPCWSTR lpszString, int cchString, int nMaxExtent, LPINT lpnFit,
                                  LPINT lpnDx, LPSIZE lpSize) {
    if (cchString < 0 || (!lpszString && cchString) || !lpSize) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Selected sel;
    if (!sel.Open(hdc)) return FALSE;
    std::vector<int> adv;
    int total = Advances(*sel.face, lpszString, cchString, &adv);
    int x = 0, fit = 0;
    for (int i = 0; i < cchString; ++i) {
        x += adv[i];
        if (lpnDx) lpnDx[i] = x;
        // fit grows only while each earlier unit fitted, so it counts an unbroken prefix even if a
        // later sum shrinks. Advances 8, 8, 8 with a limit of 20 give running sums 8, 16, 24 and a
        // fit of 2.
        if (x <= nMaxExtent && fit == i) fit = i + 1;
    }
    if (lpnFit) *lpnFit = fit;
    lpSize->cx = total;
    lpSize->cy = sel.face->tm.tmHeight;
    return TRUE;
}

BOOL WINAPI GetTextExtentPoint32W(HDC hdc, LPCWSTR lpString, int c, LPSIZE psizl) {
    return GetTextExtentExPointW(hdc, lpString, c, 0, nullptr, nullptr, psizl);
}

BOOL WINAPI GetTextExtentPointW(HDC hdc, LPCWSTR lpString, int c, LPSIZE lpsz) {
    return GetTextExtentExPointW(hdc, lpString, c, 0, nullptr, nullptr, lpsz);
}

BOOL WINAPI GetCharWidth32W(HDC hdc, UINT iFirst, UINT iLast, LPINT lpBuffer) {
    // The upper bound also ends the loop below: with iLast at the largest UINT, c <= iLast would
    // hold forever. The buffer needs iLast - iFirst + 1 entries.
    if (!lpBuffer || iLast < iFirst || iLast > 0x10FFFF) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Selected sel;
    if (!sel.Open(hdc)) return FALSE;
    for (UINT c = iFirst; c <= iLast; ++c) lpBuffer[c - iFirst] = sel.face->Advance(c);
    return TRUE;
}

BOOL WINAPI GetCharWidthW(HDC hdc, UINT iFirst, UINT iLast, LPINT lpBuffer) {
    return GetCharWidth32W(hdc, iFirst, iLast, lpBuffer);
}

BOOL WINAPI GetCharABCWidthsW(HDC hdc, UINT wFirst, UINT wLast, LPABC lpABC) {
    if (!lpABC || wLast < wFirst || wLast > 0x10FFFF) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Selected sel;
    if (!sel.Open(hdc)) return FALSE;
    for (UINT c = wFirst; c <= wLast; ++c) {
        const Glyph& g = sel.face->GlyphOf(c);
        ABC& abc = lpABC[c - wFirst];
        if (g.width) {
            abc.abcA = g.left;
            abc.abcB = static_cast<UINT>(g.width);
            // The three parts add up to the advance. A test font letter 8 wide has left 1 and
            // width 6, which leaves 1 here.
            abc.abcC = g.advance - g.left - g.width;
        } else {
            // A glyph with no pixels, such as a space, reports its whole advance as the B width.
            abc = {0, static_cast<UINT>(g.advance), 0};
        }
    }
    return TRUE;
}

int WINAPI GetTextFaceW(HDC hdc, int c, LPWSTR lpName) {
    Selected sel;
    if (!sel.Open(hdc)) return 0;
    const std::u16string& name = sel.face->name;
    int need = static_cast<int>(name.size()) + 1;
    if (!lpName) return need;
    if (c <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Room for the terminator comes out of c: with c = 5 and a name of 9 units, 4 are copied and 5
    // is returned.
    int n = std::min(c - 1, need - 1);
    std::memcpy(lpName, name.data(), n * sizeof(WCHAR));
    lpName[n] = 0;
    return n + 1;
}

UINT WINAPI GetTextAlign(HDC hdc) {
    Target t;
    // Needs only the DC's state, so it works even when no font can be realized.
    return TargetOf(hdc, t) ? t.st->textAlign : GDI_ERROR;
}

int WINAPI DrawTextExW(HDC hdc, LPWSTR lpchText, int cchText, LPRECT lprc, UINT format, LPDRAWTEXTPARAMS lpdtp) {
    if (!lprc || (!lpchText && cchText) || (lpdtp && lpdtp->cbSize != sizeof(DRAWTEXTPARAMS))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Selected sel;
    if (!sel.Open(hdc)) return 0;
    Target& t = sel.t;
    Face& f = *sel.face;
    int n = cchText < 0 ? (lpchText ? lstrlenW(lpchText) : 0) : cchText;
    Margins m;
    if (lpdtp) {
        m.left = lpdtp->iLeftMargin;
        m.right = lpdtp->iRightMargin;
        m.tabLength = lpdtp->iTabLength;
    }
    // Lines are computed once, in the rectangle's own coordinates; measuring and painting below
    // both use this result.
    Layout l = LayOut(f, lpchText, n, *lprc, format, m);
    if (lpdtp) lpdtp->uiLengthDrawn = static_cast<UINT>(l.lengthDrawn);
    if (l.ellipsized && (format & DT_MODIFYSTRING) && lpchText) {
        // The caller's buffer must have room for four units beyond the text. The terminator is
        // written only if it fits in that room.
        size_t room = static_cast<size_t>(n) + 4;
        size_t k = std::min(l.modified.size(), room);
        std::memcpy(lpchText, l.modified.data(), k * sizeof(WCHAR));
        if (k < room) lpchText[k] = 0;
    }
    // With DT_TABSTOP, bits 8 to 15 of the format hold the tab length, and the DT_CALCRECT bit
    // lies among them, so it cannot be read as a request to measure.
    if ((format & DT_CALCRECT) && !(format & DT_TABSTOP)) {
        lprc->right = l.calc.right;
        lprc->bottom = l.calc.bottom;
        return l.height;
    }
    // A DC that only measures still gets the height, and nothing is recorded for it.
    if (!t.draws) return l.height;
    State& st = *t.st;
    RECT device = Offset(*lprc, t.origin);
    RECT clip = (format & DT_NOCLIP) ? kAll : device;
    for (const Line& line : l.lines) {
        // Each line has its own cell, so an opaque background covers the text's width and not the
        // whole rectangle.
        RECT cell = Offset({line.x, line.y, line.x + line.width, line.y + static_cast<LONG>(f.tm.tmHeight)}, t.origin);
        Run run;
        run.s = line.text.data();
        run.n = static_cast<int>(line.text.size());
        run.x = cell.left;
        run.y = cell.top;
        run.dx = line.dx.data();
        run.color = st.textColor;
        run.underlines = &line.underlines;
        run.glyphs = !(format & DT_PREFIXONLY);
        EachClip(t, clip, [&](const RECT& r) {
            if (st.bkMode == OPAQUE && !(format & DT_PREFIXONLY)) FillRect(t.px, cell, st.bkColor, r);
            DrawRun(t.px, f, run, r);
        });
    }
    // Records the text as it stands in the caller's buffer, with its prefixes, rather than the
    // laid-out lines.
    Note(t, hdc, device, lpchText ? lpchText : u"", n, format, 1, f);
    return l.height;
}

int WINAPI DrawTextW(HDC hdc, LPCWSTR lpchText, int cchText, LPRECT lprc, UINT format) {
    // The cast matters with DT_MODIFYSTRING, where DrawTextExW writes into the text: the caller
    // must then pass a writable buffer.
    return DrawTextExW(hdc, const_cast<LPWSTR>(lpchText), cchText, lprc, format, nullptr);
}

int WINAPI DrawTextA(HDC hdc, LPCSTR lpchText, int cchText, LPRECT lprc, UINT format) {
    if (!lpchText && cchText) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int bytes = cchText < 0 ? (lpchText ? lstrlenA(lpchText) : 0) : cchText;
    // Never empty, so data() is a usable pointer even for a null text of length 0.
    std::vector<WCHAR> wide(static_cast<size_t>(bytes) + 5, 0);
    // One unit per byte is enough for the ANSI code page. A failed conversion returns 0 and is
    // laid out as an empty text.
    int n = bytes ? MultiByteToWideChar(CP_ACP, 0, lpchText, bytes, wide.data(), bytes) : 0;
    // Ellipses are not written back into the caller's narrow text.
    return DrawTextExW(hdc, wide.data(), n, lprc, format & ~DT_MODIFYSTRING, nullptr);
}

}  // extern "C"
