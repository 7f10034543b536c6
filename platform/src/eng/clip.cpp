// Clip objects: trivial, rectangle and complex (a list of disjoint rectangles), enumerated in
// batches in the direction the driver asks for.
#include <algorithm>
#include <cstring>

#include "eng/engine.h"

namespace plat::eng {

// Cuts target rectangles to a clip and serves a clip's rectangles to drivers in batches. Intersect
// treats rectangles as half-open, so two that merely share an edge do not meet, and ClipRects uses
// it to leave out empty pieces. For drivers, CLIPOBJ_cEnumStart must run first: it builds the
// ordered copy and resets the position that CLIPOBJ_bEnum then advances. Both live in the Clip
// record, so a clip carries one enumeration at a time.
bool Intersect(const RECTL& a, const RECTL& b, RECTL& out) {
    out.left = std::max(a.left, b.left);
    out.top = std::max(a.top, b.top);
    out.right = std::min(a.right, b.right);
    out.bottom = std::min(a.bottom, b.bottom);
    return out.left < out.right && out.top < out.bottom;
}

std::vector<RECTL> ClipRects(CLIPOBJ* pco, const RECTL& target) {
    std::vector<RECTL> out;
    RECTL r;
    if (!pco || pco->iDComplexity == DC_TRIVIAL) {
        // Intersecting the target with itself changes nothing but rejects an empty or inverted
        // one.
        if (Intersect(target, target, r)) out.push_back(r);
    } else if (pco->iDComplexity == DC_RECT) {
        if (Intersect(pco->rclBounds, target, r)) out.push_back(r);
    } else {
        for (auto& c : reinterpret_cast<Clip*>(pco)->rects)
            if (Intersect(c, target, r)) out.push_back(r);
    }
    return out;
}

}  // namespace plat::eng

using namespace plat::eng;

extern "C" {

CLIPOBJ* APIENTRY EngCreateClip(VOID) {
    auto* c = new Clip;
    c->co.iDComplexity = DC_TRIVIAL;
    c->co.iFComplexity = FC_RECT;
    c->co.iMode = TC_RECTANGLES;
    return &c->co;
}

VOID APIENTRY EngDeleteClip(CLIPOBJ* pco) { delete reinterpret_cast<Clip*>(pco); }

ULONG APIENTRY CLIPOBJ_cEnumStart(CLIPOBJ* pco, BOOL bAll, ULONG iType, ULONG iDirection, ULONG cLimit) {
    if (!pco) return 0;
    auto* c = reinterpret_cast<Clip*>(pco);
    c->order.clear();
    c->next = 0;
    c->direction = iDirection;
    if (pco->iDComplexity == DC_COMPLEX)
        c->order = c->rects;
    else if (pco->rclBounds.left < pco->rclBounds.right && pco->rclBounds.top < pco->rclBounds.bottom)
        c->order.push_back(pco->rclBounds);
    // Top edges decide first and left edges break ties: corners (0, 0), (10, 0), (0, 5) come out
    // under CD_LEFTUP as (0, 5), (10, 0), (0, 0).
    bool up = iDirection == CD_RIGHTUP || iDirection == CD_LEFTUP;
    bool left = iDirection == CD_LEFTDOWN || iDirection == CD_LEFTUP;
    if (iDirection != CD_ANY)
        std::stable_sort(c->order.begin(), c->order.end(), [&](const RECTL& a, const RECTL& b) {
            if (a.top != b.top) return up ? a.top > b.top : a.top < b.top;
            return left ? a.left > b.left : a.left < b.left;
        });
    return c->order.size() > cLimit ? 0xFFFFFFFF : static_cast<ULONG>(c->order.size());
}

BOOL APIENTRY CLIPOBJ_bEnum(CLIPOBJ* pco, ULONG cj, ULONG* pul) {
    if (!pco || !pul || cj < sizeof(ULONG)) return FALSE;
    auto* c = reinterpret_cast<Clip*>(pco);
    auto* er = reinterpret_cast<ENUMRECTS*>(pul);
    // Only whole rectangles count: 40 bytes less the 4-byte count leave room for two.
    size_t room = (cj - offsetof(ENUMRECTS, arcl)) / sizeof(RECTL);
    size_t n = std::min(room, c->order.size() - std::min(c->next, c->order.size()));
    for (size_t i = 0; i < n; ++i) std::memcpy(&er->arcl[i], &c->order[c->next + i], sizeof(RECTL));
    er->c = static_cast<ULONG>(n);
    c->next += n;
    // FALSE comes with the last batch, not after it: five rectangles at two a call return TRUE,
    // TRUE, FALSE.
    return c->next < c->order.size();
}

}  // extern "C"
