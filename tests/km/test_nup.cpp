// N-up sheets through whole jobs: numbered pages of the scaled logical page land in the cells
// of the grid and page-order tables, centred as python works it out from the paper sizes.
#include <gtest/gtest.h>

#include <sstream>

#include "kmjob.h"

using namespace kmjob;

namespace {

// For an A4 portrait document at 600 dpi: the scale F, the logical page size, the sheet's bitmap
// size and where each of the pages lands on the printed sheet (the 108-pixel margin added).
const char kOracle[] = R"(import sys
cells, order, pages = map(int, sys.argv[1:4])
k = 6
W, H = 2100, 2970
Pw, Ph = k * W * 100 // 254 - 36 * k, k * H * 100 // 254 - 36 * k
c, r = {2: (2, 1), 4: (2, 2), 8: (4, 2)}[cells]
Qw, Qh = (H, W) if cells in (2, 8) else (W, H)
tdiv = lambda a, b: int(a / b)
Cw = tdiv(k * Qw * 100 // 254 - 36 * k * c, c)
Ch = tdiv(k * Qh * 100 // 254 - 36 * k * r, r)
F = min(Ch * 1000 // Ph, Cw * 1000 // Pw)
bw = (k * Qw * 1000 // 2539 + 31) // 32 * 32
bh = (k * Qh * 1000 // 2539 + 31) // 32 * 32
E, C = F * Pw // 1000, F * Ph // 1000
Fx = tdiv(bw - c * (E + 36 * k), c) >> 1
Fy = tdiv(bh - r * (C + 36 * k), r) >> 1
cw, ch = bw // c, bh // r
l, m = c, r
def cell(u):
    return {1: u, 2: u // m + l * (u % m), 3: l * (u // l + 1) - (u % l) - 1,
            4: l * ((u % m) + 1) - u // m - 1, 7: cells - u - 1}[order]
print(F, Pw * F // 1000, Ph * F // 1000, bw, bh)
for p in range(1, pages + 1):
    t = cell((p - 1) % cells)
    print((p - 1) // cells, 108 + Fx + cw * (t % c), 108 + Fy + ch * (t // c))
)";

class NupTest : public KmTest {};

TEST_F(NupTest, PagesLandInTheirCells) {
    struct Case {
        int cells, nup, order;
    } cases[] = {{2, 1, 1}, {4, 3, 1}, {4, 3, 2}, {4, 3, 3}, {4, 3, 4}, {8, 5, 1}, {8, 5, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.cells) + "-up, order " + std::to_string(c.order));
        int pages = c.cells + 1;  // the last sheet holds one page and is sent at the end
        int rc;
        std::string out = Python(Scratch(), kOracle,
                                 std::to_string(c.cells) + " " + std::to_string(c.order) + " " + std::to_string(pages), &rc);
        ASSERT_EQ(rc, 0) << out;
        std::istringstream in(out);
        int f, lw, lh, bw, bh;
        in >> f >> lw >> lh >> bw >> bh;
        EXPECT_LT(f, 1000);
        std::vector<Page> sheets(2, jobtest::BlankPage(bw, bh));
        std::vector<std::string> inputs;
        for (int p = 1; p <= pages; ++p) {
            int sheet, x, y;
            in >> sheet >> x >> y;
            Page page = Pattern(lw, lh, 1000 + p);
            inputs.push_back(WritePbm("p" + std::to_string(p) + ".pbm", page));
            for (int yy = 0; yy < lh; ++yy)
                for (int xx = 0; xx < lw; ++xx)
                    if (page.Pixel(xx, yy)) sheets[sheet].SetBlack(x + xx, y + yy);
        }
        printhost::Options o;
        o.fields = {{"Nup", c.nup}, {"PageOrder", c.order - 1}};
        Job job = Print(inputs, o);
        ASSERT_EQ(job.rc, 0) << job.error;
        ASSERT_EQ(job.pages.size(), 2u) << job.decodeError;
        for (int s = 0; s < 2; ++s) EXPECT_EQ(jobtest::FirstDifference(sheets[s], job.pages[s]), "") << "sheet " << s;
    }
}

}  // namespace

namespace {

TEST_F(NupTest, ResetBetweenPagesKeepsTheSheet) {
    // 4-up with ResetDC after pages 1 and 2: the sheet and its cells carry to the new PDEVs.
    int rc;
    std::string out = Python(Scratch(), kOracle, "4 1 4", &rc);
    ASSERT_EQ(rc, 0) << out;
    std::istringstream in(out);
    int f, lw, lh, bw, bh;
    in >> f >> lw >> lh >> bw >> bh;
    Page sheet = jobtest::BlankPage(bw, bh);
    std::string script;
    for (int p = 1; p <= 4; ++p) {
        int s, x, y;
        in >> s >> x >> y;
        Page page = Pattern(lw, lh, 2000 + p);
        WritePbm("r" + std::to_string(p) + ".pbm", page);
        for (int yy = 0; yy < lh; ++yy)
            for (int xx = 0; xx < lw; ++xx)
                if (page.Pixel(xx, yy)) sheet.SetBlack(x + xx, y + yy);
        if (p > 1) script += p <= 3 ? "reset\n" : "newpage\n";
        script += "image 0 0 r" + std::to_string(p) + ".pbm\n";
    }
    printhost::Options o;
    o.fields = {{"Nup", 3}};
    Job job = Print({Write("reset.txt", script)}, o);
    ASSERT_EQ(job.rc, 0) << job.error;
    ASSERT_EQ(job.pages.size(), 1u) << job.decodeError;
    EXPECT_EQ(jobtest::FirstDifference(sheet, job.pages[0]), "");
}

}  // namespace

namespace {

TEST_F(NupTest, BookletPagesGoToTheirHalves) {
    // Binding position 0: the reverse order puts page 1 into the right half; the job library
    // pairs the first page with the last: sides 4 | 1 and 2 | 3.
    int rc;
    std::string out = Python(Scratch(), kOracle, "2 7 4", &rc);
    ASSERT_EQ(rc, 0) << out;
    std::istringstream in(out);
    int f, lw, lh, bw, bh;
    in >> f >> lw >> lh >> bw >> bh;
    std::vector<Page> pages;
    std::vector<std::string> inputs;
    int px[5], py[5];
    for (int p = 1; p <= 4; ++p) {
        int s;
        in >> s >> px[p] >> py[p];
        pages.push_back(Pattern(lw, lh, 3000 + p));
        inputs.push_back(WritePbm("b" + std::to_string(p) + ".pbm", pages.back()));
    }
    EXPECT_GT(px[1], px[2]);
    std::vector<Page> sides(2, jobtest::BlankPage(bw, bh));
    const int side[5] = {0, 0, 1, 1, 0};
    for (int p = 1; p <= 4; ++p)
        for (int y = 0; y < lh; ++y)
            for (int x = 0; x < lw; ++x)
                if (pages[p - 1].Pixel(x, y)) sides[side[p]].SetBlack(px[p] + x, py[p] + y);
    printhost::Options o;
    o.ini = {{u"DeviceOption", u"DuplexUnit", u"1"}};
    o.fields = {{"Booklet", 6}, {"Nup", 1}, {"Duplex", 1}, {"FitToPage", 1}, {"OutputSizeDiffers", 1},
                {"OutputSize", 0}, {"BindingPosition", 0}};
    Job job = Print(inputs, o);
    ASSERT_EQ(job.rc, 0) << job.error;
    ASSERT_EQ(job.pages.size(), 2u) << job.decodeError;
    for (int s = 0; s < 2; ++s) EXPECT_EQ(jobtest::FirstDifference(sides[s], job.pages[s]), "") << "side " << s;
}

}  // namespace
