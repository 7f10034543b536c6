// The record of bitmaps drawn on memory and window DCs.
#include "gdi/gdi.h"
#include "gdi/record.h"
#include "plat/test_gdi.h"
#include "plat/testing.h"

namespace plat::gdi {
namespace {

// Keeps a log of bitmap draws that a test can count, read by index and clear through the C
// functions at the end. RecordBitmap adds the entries to one record, built on first use, and a
// reset hook empties it.
DrawnRecord<PlatDrawnBitmap>& Bitmaps() {
    static DrawnRecord<PlatDrawnBitmap> record;
    return record;
}

[[maybe_unused]] const bool g_registered = (PlatRegisterResetHook([] { Bitmaps().Clear(); }), true);

}  // namespace

void RecordBitmap(const Dc& dc, HDC hdc, const RECTL& dst, const Object* source, const RECTL& src, DWORD rop) {
    if (!dc.OverBitmap()) return;
    PlatDrawnBitmap b{};
    b.hwnd = dc.window;
    b.hdc = hdc;
    b.rect = {dst.left, dst.top, dst.right, dst.bottom};
    b.source = source ? static_cast<HBITMAP>(HandleOf(source)) : nullptr;
    b.sourceRect = {src.left, src.top, src.right, src.bottom};
    b.rop = rop;
    Bitmaps().Add(b);
}

}  // namespace plat::gdi

extern "C" {

int PlatTestBitmapCount(void) { return plat::gdi::Bitmaps().Count(); }

BOOL PlatTestBitmapAt(int index, PlatDrawnBitmap* out) {
    // The copy goes through a local, so out stays untouched when At fails.
    PlatDrawnBitmap b;
    if (!out || !plat::gdi::Bitmaps().At(index, b)) return FALSE;
    *out = b;
    return TRUE;
}

void PlatTestClearBitmaps(void) { plat::gdi::Bitmaps().Clear(); }

}  // extern "C"
