// EngFillPath and EngStrokePath against python3 geometry: pixels sampled at integer points,
// inside tests for fills, distance to the line for wide strokes, one pixel a step for cosmetic
// lines; path enumeration records.
#include <gtest/gtest.h>

#include <sstream>

#include "engtest.h"

using namespace engtest;
using plat::eng::Path;

namespace {

// Draws random polygons, wide polylines, cosmetic lines and a Bezier curve through the engine's
// path calls and judges the pixels with python scripts that work out the geometry on their own.
// MakePath wraps points in a Path, White sets a 1-bpp page to index 1, the engine paints with
// brush index 0, and Compare or a script inside the test judges the result. Points are FIX values
// in sixteenths of a pixel, so 16 * 3 + 8 means 3.5. The last test also walks a path's records
// without drawing.
constexpr LONG W = 160, H = 120;

// Pixel classes from python: 0 outside, 1 inside, 2 too close to the boundary to judge.
const char* kGeometry = R"PY(
import sys, math
mode = sys.argv[1]; W, H = int(sys.argv[2]), int(sys.argv[3])
pts = [tuple(float(v) / 16 for v in p.split(',')) for p in sys.argv[4].split(';')]
arg = float(sys.argv[5])
out = bytearray()
def seg_dist(px, py, a, b):
    ax, ay = a; bx, by = b; dx, dy = bx - ax, by - ay
    l2 = dx * dx + dy * dy
    t = 0 if l2 == 0 else max(0, min(1, ((px - ax) * dx + (py - ay) * dy) / l2))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)
edges = list(zip(pts, pts[1:] + pts[:1]))
for y in range(H):
    for x in range(W):
        if mode in ('evenodd', 'winding'):
            near = min(seg_dist(x, y, a, b) for a, b in edges) < 1e-6
            wind = 0; cross = 0
            for (ax, ay), (bx, by) in edges:
                if (ay <= y < by) or (by <= y < ay):
                    xi = ax + (y - ay) * (bx - ax) / (by - ay)
                    if abs(xi - x) < 1e-6: near = True
                    if xi > x:
                        cross += 1; wind += 1 if by > ay else -1
                elif ay == by == y: near = True
            inside = (cross % 2 == 1) if mode == 'evenodd' else (wind != 0)
            out.append(2 if near else int(inside))
        else:  # wide polyline, round caps and joins, width arg
            d = min(seg_dist(x, y, a, b) for a, b in zip(pts, pts[1:]))
            out.append(2 if abs(d - arg / 2) < 0.2 else int(d <= arg / 2))
open(sys.argv[6], 'wb').write(out)
)PY";

// Writes the raw FIX values as pairs joined by semicolons, such as 325,483;2089,321. The geometry
// script divides by 16 itself, so nothing is rounded on the way.
std::string PointsArg(const std::vector<POINTFIX>& pts) {
    std::ostringstream s;
    for (size_t i = 0; i < pts.size(); ++i) s << (i ? ";" : "") << pts[i].x << "," << pts[i].y;
    return s.str();
}

// Builds a path of one figure. The bezier flags belong to segments, one for each point after the
// first, so six points take five flags; when left out they are zeros and the figure is straight
// lines. pts needs at least one point, because the default flag count size() - 1 wraps round for
// an empty vector.
Path MakePath(const std::vector<POINTFIX>& pts, bool closed, std::vector<BYTE> bez = {}) {
    Path p;
    Path::Sub sub;
    sub.pts = pts;
    sub.bezier = bez.empty() ? std::vector<BYTE>(pts.size() - 1, 0) : bez;
    sub.closed = closed;
    p.subs.push_back(sub);
    p.po.cCurves = static_cast<ULONG>(pts.size());
    return p;
}

// Draws black (index 0) on a white page and compares with the python classes.
void Compare(Bitmap& page, const std::string& mode, const std::vector<POINTFIX>& pts, double arg) {
    auto dir = Scratch();
    std::ostringstream a;
    // The points are quoted because a bare semicolon would end the command in a shell.
    a << mode << " " << W << " " << H << " '" << PointsArg(pts) << "' " << arg << " " << (dir / "cls").string();
    ASSERT_EQ(Python(kGeometry, a.str()), 0);
    auto cls = ReadFile(dir / "cls");
    // The script writes one byte per pixel in row order; a shorter file would send the indexing
    // below out of range.
    ASSERT_EQ(cls.size(), size_t(W * H));
    int wrong = 0, judged = 0, in = 0;
    for (LONG y = 0; y < H; ++y)
        for (LONG x = 0; x < W; ++x) {
            BYTE c = cls[y * W + x];
            // So close to an edge, rounding decides the pixel, so either colour is accepted. Past
            // this line c is 0 or 1, which is why it can be added to the inside count.
            if (c == 2) continue;
            ++judged;
            in += c;
            bool black = plat::eng::GetPixel(page.so, x, y) == 0;
            // Mismatches are still counted after the fifth, but no longer reported one by one.
            if (black != (c == 1) && ++wrong <= 5) ADD_FAILURE() << mode << " pixel " << x << "," << y;
        }
    EXPECT_EQ(wrong, 0);
    // A blank page would agree with a class map of zeros, so the case must have inside pixels. The
    // check after it wants more than 17280 of the 19200 pixels judged, or the doubtful band could
    // hide errors.
    EXPECT_GT(in, 200) << "the case draws something";
    EXPECT_GT(judged, W * H * 9 / 10);
}

void White(Bitmap& page) {
    // With one bit per pixel, 0xFF sets eight pixels to index 1. The whole stride is filled,
    // padding included.
    for (LONG y = 0; y < H; ++y) std::memset(page.Row(y), 0xFF, page.Stride());
}

TEST(EngFillPath, PolygonsMatchInsideTests) {
    // The fixed seed gives the same four polygons in each run, so a failing round can be repeated.
    std::mt19937 rng(11);
    for (int round = 0; round < 4; ++round) {
        std::vector<POINTFIX> pts;
        for (int i = 0; i < 7; ++i)
            pts.push_back({static_cast<FIX>(rng() % (W * 16)), static_cast<FIX>(rng() % (H * 16))});
        // The same points go through both rules, since random polygons tend to cross themselves
        // and the rules part there: an area wound twice the same way is outside for evenodd and
        // inside for winding.
        for (const char* mode : {"evenodd", "winding"}) {
            SCOPED_TRACE(std::string(mode) + " round " + std::to_string(round));
            Bitmap page(BMF_1BPP, W, H);
            White(page);
            Path path = MakePath(pts, true);
            auto brush = SolidBrush(0);
            POINTL org{0, 0};
            ASSERT_TRUE(EngFillPath(page.so, &path.po, nullptr, &brush->bo, &org, 0x0D0D,
                                    std::string(mode) == "winding" ? FP_WINDINGMODE : FP_ALTERNATEMODE));
            // The fill modes ignore the width, but the script parses that argument in each mode,
            // so 0 is passed.
            Compare(page, mode, pts, 0);
        }
    }
}

TEST(EngStrokePath, WideLinesCoverTheirWidth) {
    // The corners lie off the pixel grid (20 * 16 + 5 is 20.3125), so an engine that rounded them
    // to whole pixels would shift the edges.
    std::vector<POINTFIX> pts = {{20 * 16 + 5, 30 * 16 + 3}, {130 * 16 + 9, 20 * 16 + 1}, {90 * 16 + 7, 100 * 16 + 11},
                                 {40 * 16 + 2, 80 * 16 + 13}};
    for (float w : {3.0f, 7.5f, 16.0f}) {
        SCOPED_TRACE(w);
        Bitmap page(BMF_1BPP, W, H);
        White(page);
        Path path = MakePath(pts, false);
        // A geometric line takes its width from the float member elWidth.e. Round joins and caps
        // are needed because the script's shape is the set of points within half the width of a
        // segment: for 7.5 the limit is 3.75, and distances between 3.55 and 3.95 are not judged.
        LINEATTRS la{};
        la.fl = LA_GEOMETRIC;
        la.iJoin = JOIN_ROUND;
        la.iEndCap = ENDCAP_ROUND;
        la.elWidth.e = w;
        auto brush = SolidBrush(0);
        POINTL org{0, 0};
        ASSERT_TRUE(EngStrokePath(page.so, &path.po, nullptr, nullptr, &brush->bo, &org, &la, 0x0D0D));
        Compare(page, "wide", pts, w);
    }
}

// A cosmetic line lights one pixel per step of its major axis, each within half a pixel (and the
// endpoints' rounding) of the ideal line; the last pixel stays off.
TEST(EngStrokePath, CosmeticLinesStepAlongTheMajorAxis) {
    // The range leaves out its end, which is how the unlit last pixel is expected: the first case
    // runs from x 3 to 150 and must light 147 pixels, 3 to 149.
    const char* check = R"PY(
import sys
x0, y0, x1, y1 = (float(v) / 16 for v in sys.argv[1:5])
lit = set(tuple(map(int, p.split(','))) for p in sys.argv[5].split(';') if p)
xm = abs(round(x1) - round(x0)) >= abs(round(y1) - round(y0))
a0, a1 = (round(x0), round(x1)) if xm else (round(y0), round(y1))
steps = range(a0, a1, 1 if a1 > a0 else -1)
if len(lit) != len(steps): sys.exit('count %d != %d' % (len(lit), len(steps)))
for p in lit:
    major, minor = (p[0], p[1]) if xm else (p[1], p[0])
    if major not in steps: sys.exit('off the range %r' % (p,))
    t = (major - (x0 if xm else y0)) / ((x1 - x0) if xm else (y1 - y0))
    ideal = (y0 + t * (y1 - y0)) if xm else (x0 + t * (x1 - x0))
    if abs(minor - ideal) > 0.5 + 1.0: sys.exit('far %r %f' % (p, ideal))
)PY";
    // The cases cover a line to the right, one up and to the left with a fractional end, a steep
    // one whose major axis is y, and a level one.
    struct Case {
        FIX x0, y0, x1, y1;
    } cases[] = {{16 * 3, 16 * 4, 16 * 150, 16 * 37}, {16 * 150, 16 * 100, 16 * 10 + 7, 16 * 2 + 9},
                 {16 * 50, 16 * 5, 16 * 61, 16 * 115}, {16 * 5, 16 * 60, 16 * 155, 16 * 60}};
    for (auto& c : cases) {
        Bitmap page(BMF_1BPP, W, H);
        White(page);
        Path path = MakePath({{c.x0, c.y0}, {c.x1, c.y1}}, false);
        auto brush = SolidBrush(0);
        POINTL org{0, 0};
        ASSERT_TRUE(EngStrokePath(page.so, &path.po, nullptr, nullptr, &brush->bo, &org, nullptr, 0x0D0D));
        std::ostringstream lit;
        for (LONG y = 0; y < H; ++y)
            for (LONG x = 0; x < W; ++x)
                if (!plat::eng::GetPixel(page.so, x, y)) lit << x << "," << y << ";";
        std::ostringstream a;
        a << c.x0 << " " << c.y0 << " " << c.x1 << " " << c.y1 << " '" << lit.str() << "'";
        EXPECT_EQ(Python(check, a.str()), 0) << c.x0 << "," << c.y0;
    }
    // LA_ALTERNATE lights every other pixel; a clip rectangle keeps the line inside it.
    Bitmap page(BMF_1BPP, W, H);
    White(page);
    Path path = MakePath({{0, 16 * 10}, {16 * 20, 16 * 10}}, false);
    LINEATTRS la{};
    la.fl = LA_ALTERNATE;
    CLIPOBJ* clip = EngCreateClip();
    clip->iDComplexity = DC_RECT;
    // The right edge is exclusive, so columns 4 to 14 may be painted.
    clip->rclBounds = {4, 0, 15, H};
    auto brush = SolidBrush(0);
    ASSERT_TRUE(EngStrokePath(page.so, &path.po, clip, nullptr, &brush->bo, nullptr, &la, 0x0D0D));
    std::string row;
    for (LONG x = 0; x < 20; ++x) row += plat::eng::GetPixel(page.so, x, 10) ? '.' : '#';
    // The line starts at x 0 and lights the even columns; the clip leaves 4, 6, 8, 10, 12 and 14
    // of them.
    EXPECT_EQ(row, "....#.#.#.#.#.#.....");
    EngDeleteClip(clip);
}

TEST(PathObj, EnumeratesLinesAndBeziersAsRecords) {
    std::vector<POINTFIX> pts = {{0, 0}, {16, 0}, {32, 16}, {48, 16}, {64, 0}, {80, 80}};
    // The flags make a line to the second point, one Bezier through the next three, and a line to
    // the last, so the enumeration must give three records.
    Path path = MakePath(pts, true, {0, 1, 1, 1, 0});
    PATHOBJ_vEnumStart(&path.po);
    PATHDATA pd;
    EXPECT_TRUE(PATHOBJ_bEnum(&path.po, &pd));
    EXPECT_EQ(pd.flags, (FLONG)(PD_BEGINSUBPATH | PD_RESETSTYLE));
    // The first record counts the figure's start point as well as the line's end. Later records
    // hold new points only and go on from where the previous one stopped.
    EXPECT_EQ(pd.count, 2u);
    EXPECT_TRUE(PATHOBJ_bEnum(&path.po, &pd));
    EXPECT_EQ(pd.flags, (FLONG)PD_BEZIERS);
    EXPECT_EQ(pd.count, 3u);
    EXPECT_EQ(pd.pptfx[2].x, 64);
    // FALSE means that no record follows, not that this one is empty: pd still receives the last
    // line, so a loop must handle the record before it stops.
    EXPECT_FALSE(PATHOBJ_bEnum(&path.po, &pd));
    EXPECT_EQ(pd.flags, (FLONG)(PD_ENDSUBPATH | PD_CLOSEFIGURE));
    EXPECT_EQ(pd.count, 1u);
    RECTFX b;
    PATHOBJ_vGetBounds(&path.po, &b);
    EXPECT_EQ(b.xRight, 80);
    EXPECT_EQ(b.yBottom, 80);
    // A Bezier stroke stays within a pixel of the curve.
    Bitmap page(BMF_1BPP, W, H);
    White(page);
    std::vector<POINTFIX> curve = {{16 * 10, 16 * 100}, {16 * 40, 16 * 0}, {16 * 120, 16 * 0}, {16 * 150, 16 * 110}};
    Path bz = MakePath(curve, false, {1, 1, 1});
    auto brush = SolidBrush(0);
    ASSERT_TRUE(EngStrokePath(page.so, &bz.po, nullptr, nullptr, &brush->bo, nullptr, nullptr, 0x0D0D));
    std::ostringstream lit;
    int n = 0;
    for (LONG y = 0; y < H; ++y)
        for (LONG x = 0; x < W; ++x)
            if (!plat::eng::GetPixel(page.so, x, y)) {
                lit << x << "," << y << ";";
                ++n;
            }
    // The script below measures from lit pixels to the curve and would not notice a gap. The count
    // covers that: the curve spans 140 columns, and its steep ends need more than one pixel in
    // some of them.
    EXPECT_GT(n, 150);
    // The 4001 samples lie less than 0.1 pixel apart, so the nearest one stands for the curve
    // itself. The limit is 1.5 pixels, compared as squares.
    const char* check = R"PY(
import sys
(x0, y0), (x1, y1), (x2, y2), (x3, y3) = [(10, 100), (40, 0), (120, 0), (150, 110)]
curve = []
for i in range(4001):
    t = i / 4000; u = 1 - t
    curve.append((u**3*x0 + 3*u*u*t*x1 + 3*u*t*t*x2 + t**3*x3, u**3*y0 + 3*u*u*t*y1 + 3*u*t*t*y2 + t**3*y3))
for p in sys.argv[1].split(';'):
    if not p: continue
    x, y = map(int, p.split(','))
    if min((x - cx) ** 2 + (y - cy) ** 2 for cx, cy in curve) > 1.5 ** 2: sys.exit('far %d,%d' % (x, y))
)PY";
    EXPECT_EQ(Python(check, "'" + lit.str() + "'"), 0);
}

}  // namespace
