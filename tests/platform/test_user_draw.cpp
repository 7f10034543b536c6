// user32's drawing helpers: the system colours and their brushes, and the rectangle functions.
#include <gtest/gtest.h>

#include "machine.h"
#include "windows.h"

namespace {

using plenaro_test::MachineTest;

// Checks fixed system colours, the brushes made from them, and the arithmetic of the rectangle
// functions. The brush test walks the colour indices and tries to delete what it gets; the
// rectangle test runs a table of pairs and then changes one rectangle step by step, so its later
// expectations depend on the earlier calls.
class UserDraw : public MachineTest {};

bool Same(const RECT& a, const RECT& b) { return EqualRect(&a, &b) != FALSE; }

TEST_F(UserDraw, SystemBrushesHaveTheSystemColoursAndOutliveDeleteObject) {
    // the light gray faces and the 3-D shades a dialog is drawn with
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(240, 240, 240));
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(255, 255, 255));
    EXPECT_EQ(GetSysColor(COLOR_BTNSHADOW), RGB(160, 160, 160));
    EXPECT_EQ(GetSysColor(COLOR_BTNHIGHLIGHT), RGB(255, 255, 255));
    EXPECT_EQ(GetSysColor(COLOR_3DDKSHADOW), RGB(105, 105, 105));
    EXPECT_EQ(GetSysColor(COLOR_3DLIGHT), RGB(227, 227, 227));
    EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHT), RGB(51, 153, 255));
    for (int i = 0; i <= COLOR_MENUBAR; ++i) {
        SCOPED_TRACE(i);
        HBRUSH b = GetSysColorBrush(i);
        ASSERT_NE(b, nullptr);
        // Asking again must give the same handle, not a new brush.
        EXPECT_EQ(GetSysColorBrush(i), b);
        LOGBRUSH lb{};
        ASSERT_EQ(GetObjectW(b, sizeof lb, &lb), static_cast<int>(sizeof lb));
        EXPECT_EQ(lb.lbStyle, static_cast<UINT>(BS_SOLID));
        EXPECT_EQ(lb.lbColor, GetSysColor(i));
        // Deleting a system brush reports success but has no effect, as the next read of the brush
        // shows.
        EXPECT_TRUE(DeleteObject(b));
        EXPECT_EQ(GetObjectW(b, sizeof lb, &lb), static_cast<int>(sizeof lb));
    }
    EXPECT_EQ(GetSysColorBrush(-1), nullptr);
    // One past COLOR_MENUBAR, the last index.
    EXPECT_EQ(GetSysColorBrush(31), nullptr);
}

TEST_F(UserDraw, RectangleFunctions) {
    RECT a, b{5, 5, 15, 15}, r;
    SetRect(&a, 0, 0, 10, 10);
    struct Case {
        RECT x, y;
        bool meets;
        RECT inter, uni;
    } cases[] = {
        {{0, 0, 10, 10}, {5, 5, 15, 15}, true, {5, 5, 10, 10}, {0, 0, 15, 15}},
        {{0, 0, 10, 10}, {10, 0, 20, 10}, false, {0, 0, 0, 0}, {0, 0, 20, 10}},  // touching edges only
        {{0, 0, 0, 0}, {2, 3, 4, 5}, false, {0, 0, 0, 0}, {2, 3, 4, 5}},        // empty ones add nothing
        {{3, 3, 1, 1}, {0, 0, 0, 0}, false, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IntersectRect(&r, &c.x, &c.y) != FALSE, c.meets);
        // Checked even when nothing meets: r must then be set to zeros, not keep the previous
        // row's values.
        EXPECT_TRUE(Same(r, c.inter));
        UnionRect(&r, &c.x, &c.y);
        EXPECT_TRUE(Same(r, c.uni));
    }
    OffsetRect(&a, 3, -2);
    EXPECT_TRUE(Same(a, {3, -2, 13, 8}));
    // A negative amount shrinks: 3 and 13 move in by 4 to 7 and 9, while -2 and 8 move out by 1 to
    // -3 and 9.
    InflateRect(&a, -4, 1);
    EXPECT_TRUE(Same(a, {7, -3, 9, 9}));
    EXPECT_TRUE(PtInRect(&b, POINT{5, 14}));
    EXPECT_FALSE(PtInRect(&b, POINT{15, 5}));  // right and bottom edges are outside
    // Zero width is enough to be empty, whatever the height.
    const RECT thin{1, 1, 1, 9};
    EXPECT_TRUE(IsRectEmpty(&thin));
    CopyRect(&r, &b);
    EXPECT_TRUE(Same(r, b));
    SetRectEmpty(&r);
    EXPECT_TRUE(IsRectEmpty(&r));
}

}  // namespace
