// Regions as lists of disjoint rectangles, the clip region of a DC, its saved states and its
// origins (MM_TEXT: one logical unit is one pixel).
#include <algorithm>
#include <cstring>

#include "gdi/gdi.h"

namespace plat::gdi {
namespace {

// 134217728, far beyond a bitmap's edges, yet small enough that the sum or difference of two such
// values still fits a 32-bit LONG.
constexpr LONG kFar = 1 << 27;
const RECTL kEverything{-kFar, -kFar, kFar, kFar};

bool Empty(const RECTL& r) { return r.left >= r.right || r.top >= r.bottom; }

// Right and bottom edges are outside: a rectangle from 0 to 10 holds 9 but not 10. Rectangles that
// touch therefore share no pixel.
bool Covers(const std::vector<RECTL>& rs, LONG x, LONG y) {
    for (const RECTL& r : rs)
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
    return false;
}

// Judges by the number of rectangles alone, so empty ones must be kept out of the lists.
int Complexity(const std::vector<RECTL>& rs) {
    return rs.empty() ? NULLREGION : rs.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

std::vector<RECTL> Offset(std::vector<RECTL> rs, LONG dx, LONG dy) {
    for (RECTL& r : rs) r = {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
    return rs;
}

}  // namespace

// Starts from the first rectangle, since starting from zeros would pull the origin into the box.
// {10,10,20,20} and {30,5,40,15} give {10,5,40,20}.
RECTL BoundsOf(const std::vector<RECTL>& rects) {
    if (rects.empty()) return {0, 0, 0, 0};
    RECTL b = rects.front();
    for (const RECTL& r : rects) {
        b.left = std::min(b.left, r.left);
        b.top = std::min(b.top, r.top);
        b.right = std::max(b.right, r.right);
        b.bottom = std::max(b.bottom, r.bottom);
    }
    return b;
}

// Returns a new list and leaves its inputs alone, so the caller may assign the result over either
// of them. For {0,0,10,10} and {5,5,15,15}, RGN_OR gives the bands {0,0,10,5}, {0,5,15,10} and
// {5,10,15,15}, while RGN_DIFF gives {0,0,10,5} and {0,5,5,10}.
std::vector<RECTL> CombineRects(const std::vector<RECTL>& a, const std::vector<RECTL>& b, int mode) {
    std::vector<RECTL> out;
    // The second list is ignored here; copying also drops empty rectangles.
    if (mode == RGN_COPY) {
        for (const RECTL& r : a)
            if (!Empty(r)) out.push_back(r);
        return out;
    }
    if (mode == RGN_AND) {
        // Pieces of two sets of disjoint rectangles are disjoint.
        for (const RECTL& p : a)
            for (const RECTL& q : b) {
                RECTL r;
                if (eng::Intersect(p, q, r)) out.push_back(r);
            }
        return out;
    }
    // The grid of all edges: each cell is wholly in or out of either region.
    std::vector<LONG> xs, ys;
    for (const auto* set : {&a, &b})
        for (const RECTL& r : *set)
            if (!Empty(r)) {
                xs.insert(xs.end(), {r.left, r.right});
                ys.insert(ys.end(), {r.top, r.bottom});
            }
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    std::vector<RECTL> prev;  // the previous band's runs, grown downwards while they repeat
    for (size_t j = 0; j + 1 < ys.size(); ++j) {
        std::vector<RECTL> runs;
        for (size_t i = 0; i + 1 < xs.size(); ++i) {
            // No edge runs through the inside of a cell, so its top left corner answers for all
            // its pixels.
            bool inA = Covers(a, xs[i], ys[j]), inB = Covers(b, xs[i], ys[j]);
            // A mode that is neither RGN_OR nor RGN_XOR ends up as a difference, so callers check
            // the range of the mode first.
            bool in = mode == RGN_OR ? (inA || inB) : mode == RGN_XOR ? (inA != inB) : (inA && !inB);
            if (!in) continue;
            // Neighbouring cells in a band join into one run, which keeps the list short.
            if (!runs.empty() && runs.back().right == xs[i])
                runs.back().right = xs[i + 1];
            else
                runs.push_back({xs[i], ys[j], xs[i + 1], ys[j + 1]});
        }
        bool same = runs.size() == prev.size() && !prev.empty() && prev.front().bottom == ys[j];
        for (size_t k = 0; same && k < runs.size(); ++k)
            same = runs[k].left == prev[k].left && runs[k].right == prev[k].right;
        // A band with the same runs as the one above only lengthens it: {0,0,10,10} with
        // {0,10,10,20} under RGN_OR becomes the single {0,0,10,20}, which Complexity then reports
        // as SIMPLEREGION.
        if (same) {
            for (RECTL& r : prev) r.bottom = ys[j + 1];
        } else {
            out.insert(out.end(), prev.begin(), prev.end());
            prev = std::move(runs);
        }
    }
    // A band is written out only when a different one follows, so the last one is still waiting
    // here.
    out.insert(out.end(), prev.begin(), prev.end());
    return out;
}

// The result is in the coordinates of the bitmap: its full size, cut by limit if there is one,
// then by the clip region. An empty list means nothing can be drawn.
std::vector<RECTL> Dc::ClipArea() const {
    if (!so) return {};
    RECTL area{0, 0, so->sizlBitmap.cx, so->sizlBitmap.cy};
    if (limited && !eng::Intersect(area, limit, area)) return {};
    std::vector<RECTL> out{area};
    // The clip region is stored relative to the DC's origin. With the origin at (100,50), a clip
    // of {0,0,20,20} becomes {100,50,120,70}.
    if (st.clipped) out = CombineRects(out, Offset(st.clip, origin.x, origin.y), RGN_AND);
    return out;
}

}  // namespace plat::gdi

using namespace plat::gdi;
namespace eng = plat::eng;

namespace {

// Sets the last error itself, so callers just return their failure value. The shared pointer keeps
// the object alive while the caller works on it.
std::shared_ptr<Object> Region(HRGN h) {
    auto o = ObjectOf(h, Kind::Region);
    if (!o) SetLastError(ERROR_INVALID_HANDLE);
    return o;
}

// Accepts corners in either order: (30,5,10,25) becomes {10,5,30,25}. A rectangle without width or
// height becomes all zeros, which Empty recognises.
RECTL Normal(int l, int t, int r, int b) {
    RECTL n{std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)};
    if (n.left == n.right || n.top == n.bottom) return {0, 0, 0, 0};
    return n;
}

// Logical to device coordinates of the DC (the clip region's coordinates), without a window
// DC's origin in its bitmap.
POINT Device(const Dc& dc, LONG x, LONG y) {
    // With windowOrg.x at 10 and viewportOrg.x at 5, logical 30 becomes 25.
    return {x - dc.st.windowOrg.x + dc.st.viewportOrg.x, y - dc.st.windowOrg.y + dc.st.viewportOrg.y};
}

// Describes the area that can really be drawn on, after the bitmap's size and limit have cut it,
// and not the stored clip region.
int ClipResult(const Dc& dc) { return Complexity(dc.ClipArea()); }

// Combines the DC's clip region with device rectangles.
int CombineClip(HDC hdc, const std::vector<RECTL>& rects, int mode) {
    Dc* dc = DcOf(hdc);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return ERROR;
    }
    if (mode == RGN_COPY) {
        dc->st.clip = CombineRects(rects, {}, RGN_COPY);
    } else {
        // A DC without a clip region counts as unbounded, so that there is something to cut from.
        // Excluding {0,0,10,10} then leaves four rectangles: one above, one on each side and one
        // below.
        std::vector<RECTL> now = dc->st.clipped ? dc->st.clip : std::vector<RECTL>{kEverything};
        dc->st.clip = CombineRects(now, rects, mode);
    }
    // Set even if the list came out empty: clipped with no rectangles means nothing is visible,
    // whereas not clipped means no restriction at all.
    dc->st.clipped = true;
    return ClipResult(*dc);
}

// Combines the clip region with a rectangle in logical units.
int ClipToRect(HDC hdc, int left, int top, int right, int bottom, int mode) {
    Dc* dc = DcOf(hdc);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return ERROR;
    }
    POINT a = Device(*dc, left, top), b = Device(*dc, right, bottom);
    RECTL r = Normal(a.x, a.y, b.x, b.y);
    // An empty rectangle goes on as an empty list, so RGN_AND leaves nothing visible and RGN_DIFF
    // removes nothing.
    return CombineClip(hdc, Empty(r) ? std::vector<RECTL>{} : std::vector<RECTL>{r}, mode);
}

}  // namespace

extern "C" {

HRGN WINAPI CreateRectRgn(int x1, int y1, int x2, int y2) {
    auto o = std::make_shared<Object>();
    o->kind = Kind::Region;
    RECTL r = Normal(x1, y1, x2, y2);
    // An empty rectangle still yields a region object, one with no rectangles, that later calls
    // can fill.
    if (!Empty(r)) o->rects.push_back(r);
    return reinterpret_cast<HRGN>(AddObject(o));
}

HRGN WINAPI CreateRectRgnIndirect(const RECT* lprect) {
    if (!lprect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return CreateRectRgn(lprect->left, lprect->top, lprect->right, lprect->bottom);
}

BOOL WINAPI SetRectRgn(HRGN hrgn, int left, int top, int right, int bottom) {
    auto o = Region(hrgn);
    if (!o) return FALSE;
    std::lock_guard<std::recursive_mutex> guard(Lock());
    // The object is changed in place, so the handle the caller holds keeps referring to it.
    o->rects.clear();
    RECTL r = Normal(left, top, right, bottom);
    if (!Empty(r)) o->rects.push_back(r);
    return TRUE;
}

int WINAPI CombineRgn(HRGN hrgnDst, HRGN hrgnSrc1, HRGN hrgnSrc2, int iMode) {
    auto dst = Region(hrgnDst), a = Region(hrgnSrc1);
    // RGN_COPY has no use for the second source, so the first stands in and a null hrgnSrc2 passes
    // the check below.
    auto b = iMode == RGN_COPY ? a : Region(hrgnSrc2);
    if (!dst || !a || !b || iMode < RGN_AND || iMode > RGN_COPY) return ERROR;
    std::lock_guard<std::recursive_mutex> guard(Lock());
    // The destination may also be one of the sources, because the new list is complete before it
    // is assigned.
    dst->rects = CombineRects(a->rects, b->rects, iMode);
    return Complexity(dst->rects);
}

int WINAPI OffsetRgn(HRGN hrgn, int x, int y) {
    auto o = Region(hrgn);
    if (!o) return ERROR;
    std::lock_guard<std::recursive_mutex> guard(Lock());
    o->rects = Offset(o->rects, x, y);
    return Complexity(o->rects);
}

int WINAPI GetRgnBox(HRGN hrgn, LPRECT lprc) {
    auto o = Region(hrgn);
    if (!o || !lprc) return ERROR;
    std::lock_guard<std::recursive_mutex> guard(Lock());
    // A region without rectangles reports a box of zeros together with NULLREGION.
    RECTL b = BoundsOf(o->rects);
    *lprc = {b.left, b.top, b.right, b.bottom};
    return Complexity(o->rects);
}

BOOL WINAPI PtInRegion(HRGN hrgn, int x, int y) {
    auto o = Region(hrgn);
    std::lock_guard<std::recursive_mutex> guard(Lock());
    return o && Covers(o->rects, x, y);
}

BOOL WINAPI RectInRegion(HRGN hrgn, const RECT* lprect) {
    auto o = Region(hrgn);
    if (!o || !lprect) return FALSE;
    std::lock_guard<std::recursive_mutex> guard(Lock());
    RECTL r = Normal(lprect->left, lprect->top, lprect->right, lprect->bottom), cut;
    for (const RECTL& q : o->rects)
        if (eng::Intersect(q, r, cut)) return TRUE;
    return FALSE;
}

BOOL WINAPI EqualRgn(HRGN hrgn1, HRGN hrgn2) {
    auto a = Region(hrgn1), b = Region(hrgn2);
    if (!a || !b) return ERROR;
    std::lock_guard<std::recursive_mutex> guard(Lock());
    // The exclusive or is empty exactly when both cover the same pixels, so two regions split into
    // different rectangles still compare equal.
    return CombineRects(a->rects, b->rects, RGN_XOR).empty();
}

int WINAPI SelectClipRgn(HDC hdc, HRGN hrgn) { return ExtSelectClipRgn(hdc, hrgn, RGN_COPY); }

int WINAPI ExtSelectClipRgn(HDC hdc, HRGN hrgn, int mode) {
    Dc* dc = DcOf(hdc);
    if (!dc || mode < RGN_AND || mode > RGN_COPY) {
        SetLastError(dc ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return ERROR;
    }
    if (!hrgn) {
        // A null region has a meaning only for RGN_COPY, where it removes the clip region; the
        // other modes have nothing to combine with.
        if (mode != RGN_COPY) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return ERROR;
        }
        dc->st.clipped = false;
        dc->st.clip.clear();
        return ClipResult(*dc);
    }
    auto o = Region(hrgn);
    if (!o) return ERROR;
    // The DC gets its own copy, so changing or deleting the region afterwards does not alter the
    // clipping. The lock is held just for the copy.
    std::vector<RECTL> rects;
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        rects = o->rects;
    }
    return CombineClip(hdc, rects, mode);
}

int WINAPI GetClipRgn(HDC hdc, HRGN hrgn) {
    Dc* dc = DcOf(hdc);
    auto o = Region(hrgn);
    if (!dc || !o) return -1;
    // Returning 0 says there is no clip region, and the caller's region keeps its old content.
    // With a clip region it receives a copy in device coordinates, without the DC's origin.
    if (!dc->st.clipped) return 0;
    std::lock_guard<std::recursive_mutex> guard(Lock());
    o->rects = dc->st.clip;
    return 1;
}

int WINAPI GetClipBox(HDC hdc, LPRECT lprect) {
    Dc* dc = DcOf(hdc);
    if (!dc || !lprect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return ERROR;
    }
    if (!dc->OverBitmap()) {
        RECTL c = dc->Clip();
        *lprect = {c.left, c.top, c.right, c.bottom};
        return SIMPLEREGION;
    }
    auto area = dc->ClipArea();
    RECTL b = BoundsOf(area);
    if (area.empty()) {
        *lprect = {0, 0, 0, 0};
        return NULLREGION;
    }
    // The surface position of logical (0,0), subtracted to get back to logical units. If it is
    // (100,50), bounds of {110,60,150,90} are reported as {10,10,50,40}.
    POINT o = dc->ToSurface(0, 0);
    *lprect = {b.left - o.x, b.top - o.y, b.right - o.x, b.bottom - o.y};
    return Complexity(area);
}

int WINAPI IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
    return ClipToRect(hdc, left, top, right, bottom, RGN_AND);
}

int WINAPI ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom) {
    return ClipToRect(hdc, left, top, right, bottom, RGN_DIFF);
}

int WINAPI OffsetClipRgn(HDC hdc, int x, int y) {
    Dc* dc = DcOf(hdc);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return ERROR;
    }
    // Without a clip region there is nothing to move, and the DC stays unclipped.
    if (dc->st.clipped) dc->st.clip = Offset(dc->st.clip, x, y);
    return ClipResult(*dc);
}

BOOL WINAPI PtVisible(HDC hdc, int x, int y) {
    Dc* dc = DcOf(hdc);
    if (!dc) return -1;
    // ClipArea works in surface coordinates, so the logical point has to be converted before the
    // test.
    POINT p = dc->ToSurface(x, y);
    return Covers(dc->ClipArea(), p.x, p.y);
}

BOOL WINAPI RectVisible(HDC hdc, const RECT* lprect) {
    Dc* dc = DcOf(hdc);
    if (!dc || !lprect) return FALSE;
    // Both corners are converted before Normal orders them, and one overlapping piece of the area
    // is enough.
    POINT a = dc->ToSurface(lprect->left, lprect->top), b = dc->ToSurface(lprect->right, lprect->bottom);
    RECTL r = Normal(a.x, a.y, b.x, b.y), cut;
    for (const RECTL& q : dc->ClipArea())
        if (eng::Intersect(q, r, cut)) return TRUE;
    return FALSE;
}

int WINAPI SaveDC(HDC hdc) {
    Dc* dc = DcOf(hdc);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // Saves the whole of st, including clip region, origins and colours. The returned level is the
    // new depth of the stack, so the first save gives 1 and 0 is free to mean failure.
    dc->saved.push_back(dc->st);
    return static_cast<int>(dc->saved.size());
}

BOOL WINAPI RestoreDC(HDC hdc, int nSavedDC) {
    Dc* dc = DcOf(hdc);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    int n = static_cast<int>(dc->saved.size());
    // Negative values count back from the newest save: with three saved, -1 is level 3 and -3 is
    // level 1. Zero and -4 both fall outside the range and are refused.
    int level = nSavedDC < 0 ? n + nSavedDC + 1 : nSavedDC;
    if (level < 1 || level > n) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    dc->st = dc->saved[static_cast<size_t>(level - 1)];
    // Drops the restored level and everything saved after it, so restoring level 2 of 3 leaves
    // one. The state has to be copied out first, since this destroys it.
    dc->saved.resize(static_cast<size_t>(level - 1));
    return TRUE;
}

int WINAPI SetMapMode(HDC hdc, int iMode) {
    Dc* dc = DcOf(hdc);
    if (!dc || iMode != MM_TEXT) {
        SetLastError(dc ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return 0;
    }
    // MM_TEXT is the only mode accepted, so it is also the previous mode that the caller expects
    // back.
    return MM_TEXT;
}

int WINAPI GetMapMode(HDC hdc) { return DcOf(hdc) ? MM_TEXT : 0; }

}  // extern "C"

namespace {
// The pointer to member picks which origin in State to change, so the window and viewport calls
// share one body.
BOOL MoveOrigin(HDC hdc, POINT State::*which, int x, int y, LPPOINT old, bool relative) {
    Dc* dc = DcOf(hdc);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    POINT& p = dc->st.*which;
    // Must come before the assignment, as p refers to the live origin and the caller wants the
    // former one.
    if (old) *old = p;
    p = relative ? POINT{p.x + x, p.y + y} : POINT{x, y};
    return TRUE;
}
BOOL ReadOrigin(HDC hdc, POINT State::*which, LPPOINT out) {
    Dc* dc = DcOf(hdc);
    if (!dc || !out) return FALSE;
    *out = dc->st.*which;
    return TRUE;
}
}  // namespace

extern "C" {

BOOL WINAPI SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT lppt) {
    return MoveOrigin(hdc, &State::viewportOrg, x, y, lppt, false);
}
BOOL WINAPI OffsetViewportOrgEx(HDC hdc, int x, int y, LPPOINT lppt) {
    return MoveOrigin(hdc, &State::viewportOrg, x, y, lppt, true);
}
BOOL WINAPI GetViewportOrgEx(HDC hdc, LPPOINT lppoint) { return ReadOrigin(hdc, &State::viewportOrg, lppoint); }
BOOL WINAPI SetWindowOrgEx(HDC hdc, int x, int y, LPPOINT lppt) {
    return MoveOrigin(hdc, &State::windowOrg, x, y, lppt, false);
}
BOOL WINAPI OffsetWindowOrgEx(HDC hdc, int x, int y, LPPOINT lppt) {
    return MoveOrigin(hdc, &State::windowOrg, x, y, lppt, true);
}
BOOL WINAPI GetWindowOrgEx(HDC hdc, LPPOINT lppoint) { return ReadOrigin(hdc, &State::windowOrg, lppoint); }

BOOL WINAPI LPtoDP(HDC hdc, LPPOINT lppt, int c) {
    Dc* dc = DcOf(hdc);
    if (!dc || (c && !lppt)) return FALSE;
    for (int i = 0; i < c; ++i) lppt[i] = Device(*dc, lppt[i].x, lppt[i].y);
    return TRUE;
}

BOOL WINAPI DPtoLP(HDC hdc, LPPOINT lppt, int c) {
    Dc* dc = DcOf(hdc);
    if (!dc || (c && !lppt)) return FALSE;
    // The device position of logical (0,0); subtracting it undoes Device. With windowOrg.x at 10
    // and viewportOrg.x at 5 it is -5, so device 25 returns to logical 30.
    POINT o = Device(*dc, 0, 0);
    for (int i = 0; i < c; ++i) lppt[i] = {lppt[i].x - o.x, lppt[i].y - o.y};
    return TRUE;
}

COLORREF WINAPI GetBkColor(HDC hdc) {
    Dc* dc = DcOf(hdc);
    // CLR_INVALID cannot be mistaken for a colour, whereas 0 would be black.
    return dc ? dc->st.bkColor : CLR_INVALID;
}
COLORREF WINAPI GetTextColor(HDC hdc) {
    Dc* dc = DcOf(hdc);
    return dc ? dc->st.textColor : CLR_INVALID;
}
int WINAPI GetBkMode(HDC hdc) {
    Dc* dc = DcOf(hdc);
    // 0 is neither TRANSPARENT nor OPAQUE, so it can stand for failure.
    return dc ? dc->st.bkMode : 0;
}
int WINAPI GetStretchBltMode(HDC hdc) {
    Dc* dc = DcOf(hdc);
    return dc ? dc->st.stretchMode : 0;
}
BOOL WINAPI GetBrushOrgEx(HDC hdc, LPPOINT lppt) { return ReadOrigin(hdc, &State::brushOrg, lppt); }

}  // extern "C"
