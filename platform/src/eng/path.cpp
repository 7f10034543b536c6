// Paths: enumeration, and the engine's stroking and filling. Coordinates are 28.4 fixed point
// with pixel (x, y) sampled at the point (x, y). Fills light the pixels whose sample point lies
// inside (top and left edges in, bottom and right out); cosmetic lines light one pixel per step
// of their major axis, the last one left out; wide lines are filled outlines.
#include <algorithm>
#include <cmath>

#include "eng/engine.h"

namespace plat::eng {
namespace {

// A point in pixel units. Geometry is worked out in doubles and goes back to 28.4 only in ToFix,
// so the steps of a calculation do not round to sixteenths on the way.
struct PtF {
    double x, y;
};
using Poly = std::vector<PtF>;

// A 28.4 number is the value times 16, so x = 40 becomes 2.5.
PtF F(POINTFIX p) { return {p.x / 16.0, p.y / 16.0}; }

// Each subpath flattened to points (Beziers cut into short lines); closed subpaths repeat their
// first point at the end.
std::vector<std::pair<Poly, bool>> Flatten(const Path& path) {
    // Each pair holds the points and the closed flag. Subpaths without points are dropped, so each
    // polyline returned has at least one point, and EngStrokePath relies on that when it takes
    // front() and back().
    std::vector<std::pair<Poly, bool>> out;
    for (auto& sub : path.subs) {
        Poly poly;
        if (sub.pts.empty()) continue;
        poly.push_back(F(sub.pts[0]));
        size_t i = 1;
        while (i < sub.pts.size()) {
            // bezier[i - 1] describes point i, since the start point has no flag. A curve takes
            // three points (two controls and the end); if fewer are left, the else branch joins
            // them with straight lines and no read goes past the end.
            if (sub.bezier[i - 1] && i + 2 < sub.pts.size()) {
                PtF p0 = poly.back(), p1 = F(sub.pts[i]), p2 = F(sub.pts[i + 1]), p3 = F(sub.pts[i + 2]);
                double len = std::hypot(p1.x - p0.x, p1.y - p0.y) + std::hypot(p2.x - p1.x, p2.y - p1.y) +
                             std::hypot(p3.x - p2.x, p3.y - p2.y);
                // The control polygon is never shorter than the curve, so half its length gives
                // pieces of about two pixels or less: a length of 100 gives 50 lines. The lower
                // clamp keeps tiny curves from collapsing to one line, the upper one bounds the
                // work for huge coordinates.
                int n = std::clamp(static_cast<int>(len / 2), 4, 4096);
                for (int k = 1; k <= n; ++k) {
                    // t runs to exactly 1 at k = n, so the last point is p3 itself and the next
                    // segment starts there without a gap.
                    double t = double(k) / n, u = 1 - t;
                    double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
                    poly.push_back({a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y});
                }
                i += 3;
            } else {
                poly.push_back(F(sub.pts[i]));
                ++i;
            }
        }
        // A lone point is not repeated, so a closed subpath of one point still has no segments.
        if (sub.closed && poly.size() > 1) poly.push_back(poly.front());
        out.emplace_back(std::move(poly), sub.closed);
    }
    return out;
}

// A one bit per pixel coverage bitmap, top row first and leftmost pixel in the high bit. Shapes
// are ORed into it, so pixels covered twice still reach PaintMask once. box says which surface
// pixels the bits stand for.
struct Mask {
    RECTL box{};
    LONG stride = 0;
    std::vector<BYTE> bits;
    // Must succeed before Set or Span is used, since it sizes the bits. False means that area and
    // limit do not meet, which the callers treat as nothing to draw.
    bool Init(const RECTL& area, const RECTL& limit) {
        if (!Intersect(area, limit, box)) return false;
        // Rows are padded to 32 bits: a box 33 pixels wide gives (33 + 31) / 32 = 2 words, 8
        // bytes.
        stride = ((box.right - box.left + 31) / 32) * 4;
        bits.assign(static_cast<size_t>(stride) * (box.bottom - box.top), 0);
        return true;
    }
    void Set(LONG x, LONG y) {
        // Takes surface coordinates and drops those outside the box, so callers such as
        // CosmeticLine need not clip their lines.
        if (x < box.left || x >= box.right || y < box.top || y >= box.bottom) return;
        x -= box.left;
        bits[static_cast<size_t>(y - box.top) * stride + (x >> 3)] |= 0x80 >> (x & 7);
    }
    void Span(LONG x0, LONG x1, LONG y) {
        // Clipping before the loop keeps a span with far-off ends from costing a step per pixel
        // outside the box. x1 is exclusive.
        x0 = std::max(x0, box.left);
        x1 = std::min(x1, box.right);
        for (LONG x = x0; x < x1; ++x) Set(x, y);
    }
};

// Scanline fill of closed polygons into the mask: even-odd or winding.
void FillPolys(Mask& m, const std::vector<Poly>& polys, bool winding) {
    struct Edge {
        double x0, y0, x1, y1;
        int dir;
    };
    std::vector<Edge> edges;
    double top = 1e30, bottom = -1e30;
    for (auto& p : polys) {
        for (size_t i = 0; i < p.size(); ++i) {
            // The modulo joins the last point to the first, so open polylines are closed here.
            // Where the first point is already repeated, the extra edge has equal ends and is
            // dropped as horizontal.
            PtF a = p[i], b = p[(i + 1) % p.size()];
            if (a.y == b.y) continue;
            // Each edge is stored from its upper to its lower end, and dir remembers which way it
            // ran. The crossing test can then assume y0 < y1, and winding still knows the
            // direction.
            if (a.y < b.y)
                edges.push_back({a.x, a.y, b.x, b.y, 1});
            else
                edges.push_back({b.x, b.y, a.x, a.y, -1});
            top = std::min(top, std::min(a.y, b.y));
            bottom = std::max(bottom, std::max(a.y, b.y));
        }
    }
    if (edges.empty()) return;
    // Rounding both limits up gives the rows y with top <= y < bottom: from 1.25 to 3.0 these are
    // rows 2 and 3 - 1 = 2, so just row 2.
    LONG y0 = std::max<LONG>(m.box.top, static_cast<LONG>(std::ceil(top)));
    LONG y1 = std::min<LONG>(m.box.bottom, static_cast<LONG>(std::ceil(bottom)));
    std::vector<std::pair<double, int>> xs;
    for (LONG y = y0; y < y1; ++y) {
        xs.clear();
        // The half-open test counts a vertex shared by two edges once when the outline passes
        // through it downward or upward. With both ends included, such a row would get an extra
        // crossing and the fill would leak sideways.
        for (auto& e : edges)
            if (e.y0 <= y && y < e.y1) xs.push_back({e.x0 + (y - e.y0) * (e.x1 - e.x0) / (e.y1 - e.y0), e.dir});
        std::sort(xs.begin(), xs.end());
        int wind = 0;
        for (size_t i = 0; i < xs.size(); ++i) {
            // At this point wind is the sum of the crossings before i, so it describes the gap
            // between crossings i - 1 and i. For even-odd the same gap is inside when i is odd.
            bool inside = winding ? wind != 0 : (i & 1);
            // Rounding both ends up applies the sampling rule across: crossings at 1.25 and 3.5
            // give the span 2 to 4, pixels 2 and 3. Two shapes sharing an edge thus neither
            // overlap nor leave a gap there.
            if (i > 0 && inside)
                m.Span(static_cast<LONG>(std::ceil(xs[i - 1].first)), static_cast<LONG>(std::ceil(xs[i].first)), y);
            wind += xs[i].second;
        }
    }
}

// The style of a line: lengths of dashes and gaps, and where in them the line starts.
struct Style {
    std::vector<double> lens;
    bool gapFirst = false;
    double pos = 0;
    // Finds the entry that holds pos after whole repeats are taken off. With lens {4, 2} and pos
    // 11, the remainder is 5, which lies in entry 1, a gap unless gapFirst is set. A total of zero
    // counts as solid, which also avoids a division by zero in fmod.
    bool On() const {
        if (lens.empty()) return true;
        double total = 0;
        for (double l : lens) total += l;
        if (total <= 0) return true;
        double p = std::fmod(pos, total);
        size_t i = 0;
        while (p >= lens[i]) {
            p -= lens[i];
            i = (i + 1) % lens.size();
        }
        return ((i & 1) == 0) != gapFirst;
    }
};

// Style entries are read from the float member for geometric lines and from the integer member for
// cosmetic ones, so geometric must match the kind of line that la describes. A null la gives a
// solid line.
Style MakeStyle(const LINEATTRS* la, bool geometric, const Device* dev, bool xMajorHint) {
    Style s;
    if (!la) return s;
    if (la->fl & LA_ALTERNATE) {
        // One step on, one step off: every other pixel of a cosmetic line.
        s.lens = {1, 1};
    } else if ((la->fl & LA_STYLED) && la->cstyle && la->pstyle) {
        double unit = 1;
        // Cosmetic lengths are in style units, which the device's step ratio turns into pixels.
        // With denStyleStep 3 and xStyleStep 1, an entry of 2 becomes 6 pixels. Without a device
        // the unit stays one pixel.
        if (!geometric && dev && dev->gdi.xStyleStep > 0 && dev->gdi.denStyleStep > 0)
            unit = double(dev->gdi.denStyleStep) / (xMajorHint ? dev->gdi.xStyleStep : dev->gdi.yStyleStep);
        for (ULONG i = 0; i < la->cstyle; ++i)
            s.lens.push_back(geometric ? std::max(0.0, double(la->pstyle[i].e)) : std::max<LONG>(0, la->pstyle[i].l) * unit);
        s.gapFirst = (la->fl & LA_STARTGAP) != 0;
        s.pos = geometric ? la->elStyleState.e : 0;
    }
    return s;
}

// Halves go up on both sides of zero, 2.5 to 3 and -0.5 to 0, so a line keeps its shape when it is
// moved across the origin. A plain cast would round toward zero instead.
LONG Round(double v) { return static_cast<LONG>(std::floor(v + 0.5)); }

// From (0,0) to (5,2) there are 5 steps in x, and y is Round(2 * i / 5): 0, 0, 1, 1, 2. The end
// (5,2) stays unlit because the next segment begins there, so the pixel at a joint is not visited
// twice. A line shorter than a pixel can have n = 0 and light nothing; the division by n is then
// never reached.
void CosmeticLine(Mask& m, PtF a, PtF b, Style& st) {
    LONG x0 = Round(a.x), y0 = Round(a.y), x1 = Round(b.x), y1 = Round(b.y);
    LONG dx = x1 - x0, dy = y1 - y0;
    bool xMajor = std::abs(dx) >= std::abs(dy);
    LONG n = xMajor ? std::abs(dx) : std::abs(dy);
    for (LONG i = 0; i < n; ++i) {
        LONG x, y;
        if (xMajor) {
            x = x0 + (dx > 0 ? i : -i);
            y = y0 + Round(double(dy) * i / n);
        } else {
            y = y0 + (dy > 0 ? i : -i);
            x = x0 + Round(double(dx) * i / n);
        }
        if (st.On()) m.Set(x, y);
        // Advances for gaps and for pixels outside the mask too, so clipping does not shift the
        // dashes.
        st.pos += 1;
    }
}

// A polygon with about four sides per unit of radius, 40 for r = 10. The clamp keeps small circles
// round and limits the work for large ones. The first point is repeated because the area sum in
// WidenPath does not close pieces itself.
Poly Circle(PtF c, double r) {
    Poly p;
    int n = std::clamp(static_cast<int>(r * 4), 16, 256);
    for (int i = 0; i < n; ++i) {
        double t = 2 * M_PI * i / n;
        p.push_back({c.x + r * std::cos(t), c.y + r * std::sin(t)});
    }
    p.push_back(p.front());
    return p;
}

// Outline pieces of a wide polyline: a quad per segment, caps at open ends, joins between.
void WidePolyline(std::vector<Poly>& out, const Poly& pts, bool closed, double w, ULONG cap, ULONG join,
                  double miterLimit) {
    // Pieces may overlap and may run in either direction, so they cannot go to one even-odd fill.
    // EngStrokePath fills them one at a time; WidenPath turns them all the same way.
    double h = w / 2;
    size_t n = pts.size();
    // Unit direction of segment i, or zero for a segment without length, which the loops below
    // test for and skip. Needs i + 1 < n.
    auto dir = [&](size_t i) {
        double dx = pts[i + 1].x - pts[i].x, dy = pts[i + 1].y - pts[i].y, l = std::hypot(dx, dy);
        return l > 0 ? PtF{dx / l, dy / l} : PtF{0, 0};
    };
    for (size_t i = 0; i + 1 < n; ++i) {
        PtF a = pts[i], b = pts[i + 1], d = dir(i);
        if (d.x == 0 && d.y == 0) continue;
        // The segment's normal, half a line width long. Adding and subtracting it gives the two
        // long sides of the quad.
        PtF nrm{-d.y * h, d.x * h};
        double ea = 0, eb = 0;
        // A square cap just lengthens the first and last quad by half the width. Segments between
        // them keep their ends, as these are joints.
        if (!closed && cap == ENDCAP_SQUARE) {
            if (i == 0) ea = h;
            if (i + 2 == n) eb = h;
        }
        PtF a2{a.x - d.x * ea, a.y - d.y * ea}, b2{b.x + d.x * eb, b.y + d.y * eb};
        out.push_back({{a2.x + nrm.x, a2.y + nrm.y}, {b2.x + nrm.x, b2.y + nrm.y}, {b2.x - nrm.x, b2.y - nrm.y},
                       {a2.x - nrm.x, a2.y - nrm.y}, {a2.x + nrm.x, a2.y + nrm.y}});
    }
    if (!closed && cap == ENDCAP_ROUND && n >= 1) {
        out.push_back(Circle(pts.front(), h));
        out.push_back(Circle(pts.back(), h));
    }
    // A closed polyline repeats its first point, so its seam is handled once at i = 0, with
    // segment n - 2 as the one before it. An open one has no joint at its first point.
    size_t first = closed ? 0 : 1;
    for (size_t i = first; i + 1 < n || (closed && i + 1 == n); ++i) {
        size_t prev = i == 0 ? n - 2 : i - 1;
        // Leaves before dir(i) would read past the last point.
        if (i + 1 >= n) break;
        PtF d0 = dir(prev), d1 = dir(i), c = pts[i];
        if ((d0.x == 0 && d0.y == 0) || (d1.x == 0 && d1.y == 0)) continue;
        if (join == JOIN_ROUND) {
            out.push_back(Circle(c, h));
            continue;
        }
        double cross = d0.x * d1.y - d0.y * d1.x;
        // No wedge is open when the direction does not change. An exact reversal also has a zero
        // cross product and gets no bevel or miter.
        if (std::fabs(cross) < 1e-12) continue;
        double s = cross > 0 ? -1 : 1;  // the outer side of the turn
        // The outer corners of the two quads that meet at c. Going right and then down, cross is 1
        // and s is -1, so o0 lies h above c and o1 lies h to its right. The triangle c, o0, o1 is
        // the bevel, also used when a miter is too long.
        PtF o0{c.x + s * -d0.y * h, c.y + s * d0.x * h}, o1{c.x + s * -d1.y * h, c.y + s * d1.x * h};
        Poly tri{c, o0, o1, c};
        if (join == JOIN_MITER) {
            double cosT = d0.x * d1.x + d0.y * d1.y;
            // This is one over the cosine of half the turn. At a right angle cosT is 0 and the
            // ratio is 1 / sqrt(0.5), about 1.41; it grows as the turn gets sharper. The floor of
            // 1e-12 keeps the root from reaching zero near a full reversal.
            double ratio = 1 / std::sqrt(std::max(1e-12, (1 + cosT) / 2));
            if (ratio <= std::max(1.0, miterLimit)) {
                PtF bis{o0.x + o1.x - 2 * c.x, o0.y + o1.y - 2 * c.y};
                double bl = std::hypot(bis.x, bis.y);
                if (bl > 0) {
                    // The tip lies on the bisector of the two corners, h * ratio from the vertex,
                    // where the outer sides of both quads meet.
                    PtF tip{c.x + bis.x / bl * h * ratio, c.y + bis.y / bl * h * ratio};
                    tri = {c, o0, tip, o1, c};
                }
            }
        }
        out.push_back(tri);
    }
}

// Splits a polyline into the pieces its style leaves on.
std::vector<Poly> Dashes(const Poly& pts, Style& st) {
    if (st.lens.empty()) return {pts};
    std::vector<Poly> out;
    Poly cur;
    double total = 0;
    for (double l : st.lens) total += l;
    if (total <= 0) return {pts};
    for (size_t i = 0; i + 1 < pts.size(); ++i) {
        PtF a = pts[i], b = pts[i + 1];
        double len = std::hypot(b.x - a.x, b.y - a.y), done = 0;
        while (done < len) {
            // Distance to the next change of the style.
            double p = std::fmod(st.pos, total), acc = 0;
            size_t k = 0;
            while (acc + st.lens[k] <= p) {
                acc += st.lens[k];
                k = (k + 1) % st.lens.size();
            }
            // Stops at the end of the segment or at the end of the current entry, whichever is
            // nearer. With lens {4, 2} and pos 5, acc is 4 and k is 1, leaving 4 + 2 - 5 = 1 of
            // the gap.
            double step = std::min(len - done, acc + st.lens[k] - p);
            // Rounding can leave pos a hair short of a change. The tiny minimum step carries it
            // over, where the loop could otherwise crawl.
            if (step <= 1e-9) step = std::min(len - done, 1e-6);
            bool on = ((k & 1) == 0) != st.gapFirst;
            PtF s{a.x + (b.x - a.x) * done / len, a.y + (b.y - a.y) * done / len};
            PtF e{a.x + (b.x - a.x) * (done + step) / len, a.y + (b.y - a.y) * (done + step) / len};
            if (on) {
                if (cur.empty()) cur.push_back(s);
                cur.push_back(e);
            } else if (!cur.empty()) {
                out.push_back(std::move(cur));
                cur.clear();
            }
            done += step;
            st.pos += step;
        }
    }
    if (!cur.empty()) out.push_back(std::move(cur));
    return out;
}

RECTL Limit(const SURFOBJ* pso, const CLIPOBJ* pco) {
    RECTL lim{0, 0, pso->sizlBitmap.cx, pso->sizlBitmap.cy};
    // Narrows to the clip's bounding rectangle only; the callers pass the same pco on to
    // PaintMask.
    if (pco && pco->iDComplexity != DC_TRIVIAL) Intersect(lim, pco->rclBounds, lim);
    return lim;
}

RECTL Bounds(const std::vector<std::pair<Poly, bool>>& polys, double grow) {
    double l = 1e30, t = 1e30, r = -1e30, b = -1e30;
    for (auto& [p, c] : polys)
        for (auto& q : p) {
            l = std::min(l, q.x);
            t = std::min(t, q.y);
            r = std::max(r, q.x);
            b = std::max(b, q.y);
        }
    // Clamping before the cast keeps the value within a 32-bit LONG, and the width of the
    // resulting box as well. With no points the rectangle comes out inverted, left at 1e9 and
    // right at -1e9, not as a small box at the origin.
    auto clampL = [](double v) { return static_cast<LONG>(std::clamp(v, -1e9, 1e9)); };
    // The extra 1 is there because right and bottom are exclusive: with r = 5 and no growth, right
    // must be 6 to hold column 5.
    return {clampL(std::floor(l - grow)), clampL(std::floor(t - grow)), clampL(std::ceil(r + grow) + 1),
            clampL(std::ceil(b + grow) + 1)};
}

// Rounds to the nearest sixteenth: 2.53 * 16 is 40.48 and is stored as 40.
std::vector<POINTFIX> ToFix(const Poly& p) {
    std::vector<POINTFIX> out;
    for (auto& q : p) out.push_back({static_cast<FIX>(std::lround(q.x * 16)), static_cast<FIX>(std::lround(q.y * 16))});
    return out;
}

}  // namespace

// Turns the stroke into closed outlines. in and out must be different objects, because out is
// emptied before in is read. The outlines overlap at joints, so the result has to be filled in
// winding mode; even-odd would punch holes there.
void WidenPath(const Path& in, const LINEATTRS& la, Path& out) {
    out.subs.clear();
    std::vector<Poly> pieces;
    double w = std::max(1.0, double(la.elWidth.e));
    for (auto& [pts, closed] : Flatten(in)) {
        // A fresh style per subpath, so each one starts its dash pattern anew.
        Style st = MakeStyle(&la, true, nullptr, true);
        auto dashes = Dashes(pts, st);
        // Only an undashed subpath may be joined at its seam. Pieces cut by a style are open lines
        // and get caps at both ends.
        bool whole = dashes.size() == 1 && st.lens.empty();
        for (auto& d : dashes) WidePolyline(pieces, d, closed && whole, w, la.iEndCap, la.iJoin, la.eMiterLimit);
    }
    for (auto& p : pieces) {
        double area = 0;
        for (size_t i = 0; i + 1 < p.size(); ++i) area += p[i].x * p[i + 1].y - p[i + 1].x * p[i].y;
        // Twice the signed area tells which way the piece runs. Giving all pieces the same
        // direction makes their windings add up where they overlap; opposite ones would cancel to
        // zero and leave a hole.
        if (area < 0) std::reverse(p.begin(), p.end());
        Path::Sub sub;
        sub.pts = ToFix(p);
        // One flag per point after the first, all zero for straight lines.
        sub.bezier.assign(sub.pts.size() - 1, 0);
        sub.closed = true;
        out.subs.push_back(std::move(sub));
    }
    out.po.cCurves = static_cast<ULONG>(out.subs.size());
}

// Fills into a mask and reads it back as rectangles one row high, from top to bottom and left to
// right. Runs in neighbouring rows are not merged. A path that misses limit gives an empty list.
std::vector<RECTL> FillSpans(const Path& path, bool winding, const RECTL& limit) {
    auto polys = Flatten(path);
    std::vector<RECTL> out;
    Mask m;
    if (!m.Init(Bounds(polys, 1), limit)) return out;
    std::vector<Poly> closed;
    for (auto& [p, c] : polys) closed.push_back(p);
    FillPolys(m, closed, winding);
    LONG w = m.box.right - m.box.left;
    for (LONG y = m.box.top; y < m.box.bottom; ++y) {
        const BYTE* row = m.bits.data() + static_cast<size_t>(y - m.box.top) * m.stride;
        LONG x = 0;
        while (x < w) {
            while (x < w && !(row[x >> 3] & (0x80 >> (x & 7)))) ++x;
            LONG s = x;
            while (x < w && (row[x >> 3] & (0x80 >> (x & 7)))) ++x;
            // x has stopped one past the run, so the rectangle is half-open. Bits 1 and 2 set in a
            // box starting at 10 give left 11 and right 13. The test drops the empty run at the
            // end of a row.
            if (x > s) out.push_back({m.box.left + s, y, m.box.left + x, y + 1});
        }
    }
    return out;
}

}  // namespace plat::eng

using namespace plat::eng;

extern "C" {

// Puts the cursor, which is kept in the path itself, back to the start; two enumerations of one
// path therefore disturb each other. The cast needs the PATHOBJ to be at the very start of a Path.
VOID APIENTRY PATHOBJ_vEnumStart(PATHOBJ* ppo) {
    if (!ppo) return;
    auto* p = reinterpret_cast<Path*>(ppo);
    p->enumSub = 0;
    p->enumAt = 0;
}

// The result tells whether more records follow, so the last record comes with FALSE and callers
// must look at count before they stop. A start point, two lines and a Bezier give two records:
// three points with PD_BEGINSUBPATH, then three with PD_BEZIERS and PD_ENDSUBPATH.
BOOL APIENTRY PATHOBJ_bEnum(PATHOBJ* ppo, PATHDATA* ppd) {
    if (!ppo || !ppd) return FALSE;
    auto* p = reinterpret_cast<Path*>(ppo);
    ppd->count = 0;
    ppd->flags = 0;
    ppd->pptfx = nullptr;
    while (p->enumSub < p->subs.size() && p->subs[p->enumSub].pts.empty()) ++p->enumSub;
    if (p->enumSub >= p->subs.size()) return FALSE;
    auto& sub = p->subs[p->enumSub];
    // One record per run of lines or of Beziers; the first record holds the start point.
    size_t start = p->enumAt;
    // The start point has no flag of its own, so the kind of the first run is read from point 1.
    size_t from = start == 0 ? 1 : start;
    bool bez = from < sub.pts.size() && sub.bezier[from - 1];
    size_t end = from;
    while (end < sub.pts.size() && (sub.bezier[end - 1] != 0) == bez) ++end;
    // Keeps to whole curves of three points each.
    if (bez) end = from + (end - from) / 3 * 3;
    if (end == from && from < sub.pts.size()) end = std::min(sub.pts.size(), from + 1);
    // The record points into scratch, which the next call overwrites; a caller that wants to keep
    // the points must copy them first.
    p->scratch.assign(sub.pts.begin() + start, sub.pts.begin() + end);
    ppd->pptfx = p->scratch.data();
    ppd->count = static_cast<ULONG>(p->scratch.size());
    if (start == 0) ppd->flags |= PD_BEGINSUBPATH | PD_RESETSTYLE;
    if (bez) ppd->flags |= PD_BEZIERS;
    p->enumAt = end;
    if (end >= sub.pts.size()) {
        ppd->flags |= PD_ENDSUBPATH;
        if (sub.closed) ppd->flags |= PD_CLOSEFIGURE;
        ++p->enumSub;
        p->enumAt = 0;
    }
    // Looks ahead without moving the cursor, so trailing empty subpaths do not promise a record
    // that will not come.
    size_t s = p->enumSub;
    while (s < p->subs.size() && p->subs[s].pts.empty()) ++s;
    return s < p->subs.size();
}

// Bounds of the stored points in 28.4. Bezier control points count too, so the box can be larger
// than the curve but never smaller. A path without points gives all zeros.
VOID APIENTRY PATHOBJ_vGetBounds(PATHOBJ* ppo, PRECTFX prectfx) {
    if (!ppo || !prectfx) return;
    auto* p = reinterpret_cast<Path*>(ppo);
    RECTFX r{0x7FFFFFFF, 0x7FFFFFFF, -0x7FFFFFFF, -0x7FFFFFFF};
    bool any = false;
    for (auto& s : p->subs)
        for (auto& q : s.pts) {
            any = true;
            r.xLeft = std::min(r.xLeft, q.x);
            r.yTop = std::min(r.yTop, q.y);
            r.xRight = std::max(r.xRight, q.x);
            r.yBottom = std::max(r.yBottom, q.y);
        }
    *prectfx = any ? r : RECTFX{0, 0, 0, 0};
}

BOOL APIENTRY EngStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo,
                            POINTL* pptlBrushOrg, LINEATTRS* plineattrs, MIX mix) {
    if (!pso || !pso->pvScan0 || !ppo) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto polys = Flatten(*reinterpret_cast<Path*>(ppo));
    bool geometric = plineattrs && (plineattrs->fl & LA_GEOMETRIC);
    double w = geometric ? std::max(0.0, double(plineattrs->elWidth.e)) : 1;
    Mask m;
    // Nothing to paint is success, not an error.
    if (!m.Init(Bounds(polys, w / 2 + 2), Limit(pso, pco))) return TRUE;
    Device* dev = DeviceOf(pso->hdev);
    if (!geometric) {
        for (auto& [pts, closed] : polys) {
            PtF d{pts.back().x - pts.front().x, pts.back().y - pts.front().y};
            // The style is made once per subpath, with the axis judged from its first to its last
            // point, and is then carried from segment to segment.
            Style st = MakeStyle(plineattrs, false, dev, std::fabs(d.x) >= std::fabs(d.y));
            for (size_t i = 0; i + 1 < pts.size(); ++i) CosmeticLine(m, pts[i], pts[i + 1], st);
        }
    } else {
        std::vector<Poly> pieces;
        for (auto& [pts, closed] : polys) {
            Style st = MakeStyle(plineattrs, true, dev, true);
            auto dashes = Dashes(pts, st);
            bool whole = dashes.size() == 1 && st.lens.empty();
            for (auto& d : dashes)
                WidePolyline(pieces, d, closed && whole, w, plineattrs->iEndCap, plineattrs->iJoin,
                             plineattrs->eMiterLimit);
        }
        // Each piece is filled by itself and ORed into the mask, so pieces that run in opposite
        // directions cannot cancel each other as they would in one common winding fill.
        for (auto& piece : pieces) FillPolys(m, {piece}, true);
    }
    return PaintMask(pso, m.bits, m.stride, m.box, pco, pbo, pptlBrushOrg, mix);
}

BOOL APIENTRY EngFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
                          FLONG flOptions) {
    if (!pso || !pso->pvScan0 || !ppo) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto polys = Flatten(*reinterpret_cast<Path*>(ppo));
    Mask m;
    if (!m.Init(Bounds(polys, 1), Limit(pso, pco))) return TRUE;
    std::vector<Poly> closed;
    // All subpaths go in, open ones too, since FillPolys closes them. They share one fill, so an
    // inner subpath can cut a hole in an outer one.
    for (auto& [p, c] : polys) closed.push_back(p);
    FillPolys(m, closed, (flOptions & FP_WINDINGMODE) != 0);
    return PaintMask(pso, m.bits, m.stride, m.box, pco, pbo, pptlBrushOrg, mix);
}

}  // extern "C"
