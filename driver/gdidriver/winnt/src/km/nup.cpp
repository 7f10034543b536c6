// N-up and booklet placement: each logical page's drawing moved into its cell of the sheet, and
// the separator frames of the cells.
#include <algorithm>

#include "pdev.h"

namespace {

// Paper, orientation and zoom by which the cells are measured. Holding them together lets Compute
// and DrawSeparators work from the same values, so frames and drawings line up.
struct Reference {
    LONG paperCode;
    LONG orientation;  // 1, 2
    LONG zoom;
};

// From the job's second page on, the first page's paper, orientation and zoom replace this page's,
// so a sheet keeps one layout even when a later page differs. A paper index outside the table
// falls back to row 0, and a first-page zoom of 0 keeps the current one.
Reference RefOf(const PDEV* pdev) {
    Reference r{g_paperTable[pdev->PaperIndex >= 0 && pdev->PaperIndex < g_paperCount ? pdev->PaperIndex : 0].Code,
                pdev->DevMode.dm.dmOrientation == 2 ? 2 : 1, pdev->Zoom};
    if (g_job.PagesStarted > 1 && g_job.First.Orientation) {
        r.paperCode = g_paperTable[DevModeValueToIndex(0, g_job.First.PaperSize)].Code;
        r.orientation = g_job.First.Orientation == 2 ? 2 : 1;
        if (g_job.First.Zoom) r.zoom = g_job.First.Zoom;
    }
    return r;
}

// The upper bound itself is allowed, since a right or bottom edge lies one past the last pixel.
LONG Limit(LONG v, LONG hi) { return v < 0 ? 0 : v > hi ? hi : v; }

// Offsets of the page's drawing within the bitmap: centring in the cell plus the cell's origin.
struct Offsets {
    LONG fx, fy;      // centring
    LONG cw, ch;      // cell size
    LONG col, row;
    bool changed;     // the page's orientation differs from the job's first page's
    bool landscape;   // this page
};

// Depends on PageCount and the job globals, and may store KeptFy there, so the result belongs to
// the current page only.
Offsets Compute(PDEV* pdev) {
    Offsets o{};
    Reference ref = RefOf(pdev);
    LONG k = pdev->LogPixels / 100;
    if (k < 1) k = 1;
    LONG bw = pdev->Bitmap.bmWidth, bh = pdev->Bitmap.bmHeight;
    LONG wd, hd;
    int row = FindPaperIndex(ref.paperCode);
    GetPaperSize(row, ref.orientation, &wd, &hd);
    // Paper size in tenths of a millimetre to pixels, less 18 pixels per 100 dpi on each side. At
    // 600 dpi k is 6, so a width of 2100 gives 4960 - 216 = 4744.
    LONG pw = k * wd * 100 / 254 - 36 * k, ph = k * hd * 100 / 254 - 36 * k;
    LONG e = ref.zoom * pw / 1000, c = ref.zoom * ph / 1000;
    LONG columns, rows;
    SheetGrid(pdev, &columns, &rows);
    o.cw = bw / columns;
    o.ch = bh / rows;
    // Rounds down for negative values too: -3 gives -2, where plain division would give -1. The
    // slack is negative when the scaled page and its margins exceed the cell.
    auto half = [](LONG v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); };
    // Half the slack of one cell. With bw 4960, two columns, e 2000 and k 6: (4960 - 2 * 2216) / 2
    // = 264, so fx is 132.
    o.fx = half((bw - columns * (e + 2 * 18 * k)) / columns);
    o.fy = half((bh - rows * (c + 2 * 18 * k)) / rows);
    o.landscape = pdev->DevMode.dm.dmOrientation == 2;
    o.changed = pdev->CellsPerSheet > 1 && g_job.PagesStarted > 1 && g_job.First.Orientation &&
                (o.landscape ? 2 : 1) != (g_job.First.Orientation == 2 ? 2 : 1);
    if (o.changed) {
        // A portrait page in a landscape job: the reference size is landscape, so its height
        // serves as this page's width and its width as the height.
        if (!o.landscape) {
            LONG fy = (bh - rows * (2 * 18 * k + ref.zoom * pw / 1000)) / rows;
            o.fx = half((bw - columns * (ref.zoom * ph / 1000 + 2 * 18 * k)) / columns);
            // The vertical offset is worked out once and reused for later portrait pages, whatever
            // their own fy would be.
            if (!g_job.HaveKeptFy) {
                g_job.KeptFy = half(fy);
                g_job.HaveKeptFy = 1;
            }
            o.fy = g_job.KeptFy;
        } else {
            LONG w2, h2;
            // A landscape page in a portrait job is measured from its own paper, with the margins
            // taken off separately as the zoomed amount off.
            GetPaperSize(pdev->PaperIndex, 2, &w2, &h2);
            LONG wp = k * w2 * 100 / 254, hp = k * h2 * 100 / 254;
            LONG off = k * ref.zoom * 18 / 1000;
            o.fx = (o.cw - 2 * 18 * k - 2 * off - ref.zoom * wp / 1000) / 2;
            if (o.fx <= 0) o.fx += off;
            o.fy = half((bh - rows * (2 * 18 * k + ref.zoom * hp / 1000 + 2 * off)) / rows);
        }
    }
    LONG t = CellIndex(pdev->PageCount, pdev->CellsPerSheet, pdev->PageOrderCode, columns, rows);
    o.col = t % columns;
    o.row = t / columns;
    return o;
}

}  // namespace

// The first page's orientation decides the grid once a second page has started. Columns times rows
// equals the cell count for 2, 4 and 8; other counts give a single cell.
void SheetGrid(const PDEV* pdev, LONG* columns, LONG* rows) {
    bool landscape = g_job.PagesStarted > 1 && g_job.First.Orientation ? g_job.First.Orientation == 2
                                                                       : pdev->DevMode.dm.dmOrientation == 2;
    switch (pdev->CellsPerSheet) {
        case 2: *columns = landscape ? 1 : 2; *rows = landscape ? 2 : 1; break;
        case 4: *columns = 2; *rows = 2; break;
        case 8: *columns = landscape ? 2 : 4; *rows = landscape ? 4 : 2; break;
        default: *columns = 1; *rows = 1;
    }
}

// Cells are numbered row by row from the top left, l columns by m rows. Page numbers start at 1
// and wrap at each sheet: with 4 cells, page 9 is back at the first position.
LONG CellIndex(LONG page, LONG cells, LONG order, LONG l, LONG m) {
    if (cells < 1 || l < 1 || m < 1) return 0;
    LONG u = ((page >= 1 ? page : 1) - 1) % cells;
    LONG t;
    switch (order) {
        // Down each column, columns left to right: with l = 4 and m = 2, the second page (u = 1)
        // gets cell 4, just below the first.
        case 2: t = u / m + l * (u % m); break;
        // Along each row from the right: with l = 2 the first four pages get cells 1, 0, 3, 2.
        case 3: t = l * (u / l + 1) - (u % l) - 1; break;
        // Down each column, columns right to left: on a 2 x 2 grid the cells are 1, 3, 0, 2.
        case 4: t = l * ((u % m) + 1) - u / m - 1; break;
        case 7: t = cells - u - 1; break;
        default: t = u;
    }
    return t < 0 ? 0 : t >= cells ? cells - 1 : t;
}

void PlacePoint(PDEV* pdev, const POINTL* in, POINTL* out) {
    LONG bw = pdev->Bitmap.bmWidth, bh = pdev->Bitmap.bmHeight;
    if (!pdev->FitFlag) {
        out->x = Limit(in->x, bw);
        out->y = Limit(in->y, bh);
        return;
    }
    Offsets o = Compute(pdev);
    LONG x = in->x + o.fx + o.cw * o.col, y = in->y + o.fy + o.ch * o.row;
    out->x = o.changed && !o.landscape ? x : Limit(x, bw);
    out->y = o.changed && o.landscape ? y : Limit(y, bh);
    // Never outside the bitmap, whatever the orientation.
    out->x = Limit(out->x, bw);
    out->y = Limit(out->y, bh);
}

// Each edge is limited by itself, so a rectangle wholly off the bitmap collapses to an empty one
// instead of failing.
void PlaceRect(PDEV* pdev, const RECTL* in, RECTL* out) {
    LONG bw = pdev->Bitmap.bmWidth, bh = pdev->Bitmap.bmHeight;
    LONG dx = 0, dy = 0;
    if (pdev->FitFlag) {
        Offsets o = Compute(pdev);
        dx = o.fx + o.cw * o.col;
        dy = o.fy + o.ch * o.row;
    }
    out->left = Limit(in->left + dx, bw);
    out->right = Limit(in->right + dx, bw);
    out->top = Limit(in->top + dy, bh);
    out->bottom = Limit(in->bottom + dy, bh);
}

// Unlike PlacePoint, the result is not limited to the bitmap; it can be negative or past the edge,
// and PlacedSurface tests for that.
void PlacedOrigin(PDEV* pdev, POINTL* out) {
    if (!pdev->FitFlag) {
        *out = {0, 0};
        return;
    }
    Offsets o = Compute(pdev);
    out->x = o.fx + o.cw * o.col;
    out->y = o.fy + o.ch * o.row;
}

// Clears bits to black in a buffer where the high bit is the leftmost pixel. CellsPerSheet is a
// divisor here and must be at least 1.
void DrawSeparators(PDEV* pdev, BYTE* rows, LONG rowBytes, LONG height) {
    Reference ref = RefOf(pdev);
    LONG k = pdev->LogPixels / 100;
    if (k < 1) k = 1;
    LONG bw = pdev->Bitmap.bmWidth, bh = pdev->Bitmap.bmHeight;
    LONG wd, hd;
    GetPaperSize(FindPaperIndex(ref.paperCode), ref.orientation, &wd, &hd);
    LONG fullW = k * wd * 100 / 254 - 2 * 18 * k, fullH = k * hd * 100 / 254 - 2 * 18 * k;
    LONG columns, rowsN;
    SheetGrid(pdev, &columns, &rowsN);
    LONG kw, jh, fx = 0, fy = 0;
    if (pdev->FitFlag) {
        kw = ref.zoom * fullW / 1000;
        jh = ref.zoom * fullH / 1000;
        auto half = [](LONG v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); };
        fx = half((bw - columns * (kw + 2 * 18 * k)) / columns);
        fy = half((bh - rowsN * (jh + 2 * 18 * k)) / rowsN);
    } else {
        kw = std::min(fullW, pdev->PrintableWidth);
        jh = std::min(fullH, pdev->PrintableHeight);
    }
    // Line width: 3 pixels at 600 dpi, 1 at 300 dpi and never less than 1.
    LONG lw = pdev->LogPixels / 200;
    if (lw < 1) lw = 1;
    LONG cw = bw / columns, ch = bh / rowsN;
    LONG cells = pdev->CellsPerSheet;
    LONG last = pdev->PageCount;
    // First page of the current sheet: with 4 cells and last = 7, 7 - 2 = 5, so pages 5 to 7 get
    // frames and the unused cell stays bare. A booklet frames just the current page.
    LONG first = last - ((last - 1) % cells);
    if (pdev->Booklet) first = last;
    // Blackens pixels x0 up to but not including x1. The limits matter because a negative fx or fy
    // can start a frame outside the buffer.
    auto black = [&](LONG x0, LONG x1, LONG y) {
        if (y < 0 || y >= height) return;
        x0 = std::max<LONG>(x0, 0);
        x1 = std::min<LONG>(x1, rowBytes * 8);
        BYTE* r = rows + static_cast<ptrdiff_t>(y) * rowBytes;
        for (LONG x = x0; x < x1; ++x) r[x >> 3] &= static_cast<BYTE>(~(0x80 >> (x & 7)));
    };
    for (LONG p = first; p <= last; ++p) {
        LONG t = CellIndex(p, cells, pdev->PageOrderCode, columns, rowsN);
        LONG x0 = (t % columns) * cw + fx, y0 = (t / columns) * ch + fy;
        for (LONG y = 0; y < jh; ++y) {
            // The top and bottom lw rows are drawn full width; rows between them get just the left
            // and right edges.
            if (y < lw || y >= jh - lw) {
                black(x0, x0 + kw, y0 + y);
            } else {
                black(x0, x0 + lw, y0 + y);
                black(x0 + kw - lw, x0 + kw, y0 + y);
            }
        }
    }
}
