// Glyph runs painted into 32-bpp pixels, and the bounded record of drawn texts.
#include <algorithm>
#include <cstring>
#include <deque>

#include "gdi/text.h"
#include "plat/test_gdi.h"
#include "plat/testing.h"

namespace plat::gdi::text {
namespace {

// Paints pixels of one value; rows of 32-bit pixels directly, other formats through the engine.
struct Painter {
    SURFOBJ* so;
    ULONG v;
    bool words;
    RECT b;  // the clip cut to the surface
    // Reads the surface and the palette at once, so callers must have ruled out a null surface
    // first. The mask drops the top byte of the COLORREF, leaving the three colour bytes for the
    // palette search.
    Painter(const Pixels& px, COLORREF color, const RECT& clip)
        : so(px.so),
          v(eng::IndexOfColor(*px.palette, color & 0xFFFFFF)),
          words(px.so->iBitmapFormat == BMF_32BPP),
          b{std::max<LONG>(clip.left, 0), std::max<LONG>(clip.top, 0), std::min<LONG>(clip.right, px.so->sizlBitmap.cx),
            std::min<LONG>(clip.bottom, px.so->sizlBitmap.cy)} {}
    bool Empty() const { return b.left >= b.right || b.top >= b.bottom; }
    DWORD* Row(long y) const {
        // The row offset is computed as a signed value because lDelta is negative for a surface
        // stored bottom-up.
        return reinterpret_cast<DWORD*>(static_cast<BYTE*>(so->pvScan0) + static_cast<ptrdiff_t>(y) * so->lDelta);
    }
    // Does no bounds check; the pixel must already lie inside b.
    void Put(long x, long y) const {
        if (words)
            Row(y)[x] = v;
        else
            eng::SetPixel(so, x, y, v);
    }
    void Span(long left, long top, long right, long bottom) const {
        // Cutting to b here lets callers pass rectangles that reach far outside the surface.
        left = std::max<long>(left, b.left);
        top = std::max<long>(top, b.top);
        right = std::min<long>(right, b.right);
        bottom = std::min<long>(bottom, b.bottom);
        for (long y = top; y < bottom; ++y) {
            if (words) {
                DWORD* row = Row(y);
                // After cutting, left can exceed right: a span 50 to 60 against a clip ending at
                // 40 leaves 50 and 40. The max makes that an empty range instead of a backward
                // one.
                std::fill(row + left, row + std::max(left, right), static_cast<DWORD>(v));
            } else {
                for (long x = left; x < right; ++x) eng::SetPixel(so, x, y, v);
            }
        }
    }
};

// Once full, each new record pushes out the oldest, so an index then names a different text after
// every draw.
constexpr size_t kMaxRecords = 4096;
std::mutex g_recordLock;
std::deque<Drawn> g_records;

void ResetHook() {
    std::lock_guard<std::mutex> guard(g_recordLock);
    g_records.clear();
}
[[maybe_unused]] const bool g_registered = (PlatRegisterResetHook(ResetHook), true);

}  // namespace

void FillRect(Pixels& px, const RECT& r, COLORREF color, const RECT& clip) {
    if (!px.so) return;
    Painter p(px, color, clip);
    if (!p.Empty()) p.Span(r.left, r.top, r.right, r.bottom);
}

void DrawRun(Pixels& px, Face& f, const Run& run, const RECT& clip) {
    if (!px.so) return;
    Painter p(px, run.color, clip);
    if (p.Empty()) return;
    const RECT& b = p.b;
    // run.y is the top of the cell, while glyph offsets and line positions are measured from the
    // baseline.
    long base = static_cast<long>(run.y) + f.tm.tmAscent;
    long pen = run.x;
    size_t mark = 0;
    for (int i = 0; i < run.n;) {
        int units;
        char32_t c = CodePoint(run.s, run.n, i, &units);
        long adv = 0;
        // A surrogate pair moves the pen by the advances of both its units. Without dx, the font's
        // advance counts once, for the first unit.
        for (int k = 0; k < units; ++k) adv += run.dx ? run.dx[i + k] : (k ? 0 : f.Advance(c));
        // Skips glyphs far outside the clip before they are loaded, with a margin for ink that
        // overhangs its cell. With a maximum width of 16 and a clip starting at 100, a pen at 68
        // is skipped and one at 69 is looked at. The pen still moves on below.
        if (run.glyphs && pen + f.tm.tmMaxCharWidth * 2 > b.left && pen - f.tm.tmMaxCharWidth < b.right) {
            const Glyph& g = f.GlyphOf(c);
            long gx = pen + g.left, gy = base + g.top;
            // Only the rows and columns inside the clip.
            long y0 = std::max<long>(0, b.top - gy), y1 = std::min<long>(g.height, b.bottom - gy);
            // For a glyph at gx = -3 and a clip starting at 0, x0 is 3, so its first three columns
            // are passed over. A glyph wholly outside gives x0 >= x1 and no loop.
            long x0 = std::max<long>(0, b.left - gx), x1 = std::min<long>(g.width, b.right - gx);
            for (long y = y0; y < y1; ++y) {
                const BYTE* m = g.mask.data() + y * g.width;
                if (p.words) {
                    DWORD* row = p.Row(gy + y);
                    for (long x = x0; x < x1; ++x)
                        if (m[x]) row[gx + x] = p.v;
                } else {
                    for (long x = x0; x < x1; ++x)
                        if (m[x]) p.Put(gx + x, gy + y);
                }
            }
        }
        // mark only moves forward, so the list must be in ascending order. An index naming the
        // second unit of a pair matches no i and draws nothing.
        if (run.underlines) {
            while (mark < run.underlines->size() && (*run.underlines)[mark] < i) ++mark;
            if (mark < run.underlines->size() && (*run.underlines)[mark] == i)
                p.Span(pen, base + f.underlinePos, pen + adv, base + f.underlinePos + f.underlineSize);
        }
        pen += adv;
        i += units;
    }
    if (!run.glyphs) return;
    // Negative advances can leave the pen left of the start, so the ends are put in order before
    // the lines are drawn.
    long from = std::min<long>(run.x, pen), to = std::max<long>(run.x, pen);
    if (f.lf.lfUnderline) p.Span(from, base + f.underlinePos, to, base + f.underlinePos + f.underlineSize);
    if (f.lf.lfStrikeOut) p.Span(from, base - f.strikePos, to, base - f.strikePos + f.strikeSize);
}

void Record(Drawn d) {
    std::lock_guard<std::mutex> guard(g_recordLock);
    g_records.push_back(std::move(d));
    // Trimmed under the same lock as the append, so readers do not see more than kMaxRecords
    // entries.
    if (g_records.size() > kMaxRecords) g_records.pop_front();
}

}  // namespace plat::gdi::text

using plat::gdi::text::g_recordLock;
using plat::gdi::text::g_records;

extern "C" {

int PlatTestTextCount(void) {
    std::lock_guard<std::mutex> guard(g_recordLock);
    return static_cast<int>(g_records.size());
}

// Index 0 is the oldest text still kept. A bad index or a null out returns FALSE and writes
// nothing.
BOOL PlatTestTextAt(int index, PlatDrawnText* out) {
    std::lock_guard<std::mutex> guard(g_recordLock);
    if (!out || index < 0 || static_cast<size_t>(index) >= g_records.size()) return FALSE;
    const auto& d = g_records[index];
    *out = PlatDrawnText{};
    out->hwnd = d.hwnd;
    out->hdc = d.hdc;
    out->rect = d.rect;
    out->format = d.format;
    out->kind = d.kind;
    out->height = d.height;
    out->color = d.color;
    size_t n = std::min<size_t>(d.face.size(), LF_FACESIZE - 1);
    std::memcpy(out->face, d.face.data(), n * sizeof(WCHAR));
    n = std::min<size_t>(d.text.size(), PLAT_DRAWN_TEXT_MAX - 1);
    std::memcpy(out->text, d.text.data(), n * sizeof(WCHAR));
    // The full length, even when the copied text was cut to PLAT_DRAWN_TEXT_MAX - 1 units, so a
    // test can tell that it was cut.
    out->length = static_cast<int>(d.text.size());
    return TRUE;
}

void PlatTestClearTexts(void) {
    std::lock_guard<std::mutex> guard(g_recordLock);
    g_records.clear();
}

}  // extern "C"
