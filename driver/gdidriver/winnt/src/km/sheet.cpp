// Sheet hand-over: blank back pages, the page record, turning of duplex sides, and the rows with
// the binding shifts, in one page buffer for the job output library.
#include <cstdlib>
#include <initializer_list>
#include <cstring>

#include "kelbrin.h"
#include "pdev.h"

namespace {

// Linear search for the short code lists used below; an empty list gives false.
bool In(LONG v, std::initializer_list<LONG> set) {
    for (LONG s : set)
        if (v == s) return true;
    return false;
}

// Bytes of a 1-bit row padded to 32 bits, as bitmap rows must be: 32 pixels take 4 bytes, 33 take
// 8.
LONG RowBytesOf(LONG width) { return (width + 31) / 32 * 4; }

// Room for n more bytes at the end of the page buffer, zero-filled; none on failure.
BYTE* Grow(PDEV* pdev, DWORD n) {
    // The 32-bit sum can wrap, which shows as a value below BufferUsed; that counts as failure and
    // leaves the buffer untouched.
    DWORD need = pdev->BufferUsed + n;
    if (need < pdev->BufferUsed) return nullptr;
    if (need > pdev->BufferReserved) {
        // The block grows to exactly the size needed, so BufferReserved stays its true size, which
        // ReleasePageBuffer needs for wiping. realloc may move the block, so a pointer from an
        // earlier Grow is dead after a call that grows it. On failure pdev still owns the old
        // block.
        BYTE* p = static_cast<BYTE*>(std::realloc(pdev->Buffer, need));
        if (!p) return nullptr;
        pdev->Buffer = p;
        pdev->BufferReserved = need;
    }
    BYTE* at = pdev->Buffer + pdev->BufferUsed;
    std::memset(at, 0, n);
    pdev->BufferUsed = need;
    return at;
}

// `data` must not point into the page buffer, because Grow may move the block before the copy is
// made.
bool Append(PDEV* pdev, const void* data, DWORD n) {
    BYTE* at = Grow(pdev, n);
    if (!at) return false;
    std::memcpy(at, data, n);
    return true;
}

bool AppendBitmapHeader(PDEV* pdev, LONG width, LONG height) {
    PageBitmapHeader h{};
    DWORD rows = static_cast<DWORD>(height) * static_cast<DWORD>(RowBytesOf(width));
    h.bfType[0] = 'B';
    h.bfType[1] = 'M';
    // 62 is 14 bytes of file header, 40 of info header and 8 for the two palette entries; the rows
    // start right after them.
    h.bfSize = 62 + rows;
    h.bfOffBits = 62;
    h.biSize = 40;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = 1;
    h.biCompression = 0;
    h.biSizeImage = rows;
    // Pixels per metre: 7874 is 200 dots per inch.
    h.biXPelsPerMeter = h.biYPelsPerMeter = 7874;
    // Entry 0 is black and entry 1 white, so a set bit is white paper. That is why blank rows are
    // filled with 0xFF and CopyRow draws by clearing bits.
    const BYTE colors[8] = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0};
    std::memcpy(h.bmiColors, colors, 8);
    return Append(pdev, &h, sizeof h);
}

// Eight bits of a row from bit `pos`; bits outside [0, limit) read white.
inline BYTE Bits8(const BYTE* row, LONG limit, LONG pos) {
    // Fast path: all eight bits lie inside the row. At pos 3 the result is the low five bits of
    // byte 0 followed by the top three of byte 1. An aligned position returns early, so the byte
    // after the row's last one is not read.
    if (pos >= 0 && pos + 8 <= limit) {
        LONG q = pos >> 3;
        int sh = pos & 7;
        if (!sh) return row[q];
        return static_cast<BYTE>((row[q] << sh) | (row[q + 1] >> (8 - sh)));
    }
    // Slow path at the edges, bit by bit. With pos -3 the first three bits come out white and the
    // other five are pixels 0 to 4.
    BYTE out = 0;
    for (int i = 0; i < 8; ++i) {
        LONG p = pos + i;
        bool white = p < 0 || p >= limit || ((row[p >> 3] >> (7 - (p & 7))) & 1);
        if (white) out |= static_cast<BYTE>(0x80 >> i);
    }
    return out;
}

// Mirrors the bit order by swapping nibbles, then pairs, then single bits: 0x13 becomes 0x31, 0xC4
// and finally 0xC8.
BYTE Reverse(BYTE b) {
    b = static_cast<BYTE>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = static_cast<BYTE>((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return static_cast<BYTE>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// Copies n pixels of a source row from bit s0 to the white output row at bit d0 (mirrored: the
// first source pixel lands at d0 and the next ones to its left).
void CopyRow(BYTE* out, LONG outBits, const BYTE* src, LONG srcBits, LONG s0, LONG d0, LONG n, bool mirrored) {
    if (n <= 0) return;
    LONG lo = mirrored ? d0 - n + 1 : d0, hi = mirrored ? d0 + 1 : d0 + n;  // output pixels [lo, hi)
    // Clipping moves just the output range. The source position is worked out from the output
    // position further down, so the pixels that remain keep their place.
    if (lo < 0) lo = 0;
    if (hi > outBits) hi = outBits;
    for (LONG j = lo >> 3; j <= (hi - 1) >> 3 && lo < hi; ++j) {
        LONG p = j * 8;
        // Mirrored, output pixel x takes source pixel s0 + d0 - x, so the byte at p needs the
        // eight source bits that end at s0 + d0 - p, in reverse. With s0 0 and d0 15, output byte
        // 0 is source bits 8 to 15 reversed.
        BYTE v = mirrored ? Reverse(Bits8(src, srcBits, s0 + d0 - p - 7)) : Bits8(src, srcBits, s0 + p - d0);
        BYTE mask = 0xFF;
        // The masks keep pixels outside [lo, hi) unchanged in the first and last byte: lo 10 in
        // the byte at 8 gives 0x3F, hi 13 gives 0xF8.
        if (p < lo) mask &= static_cast<BYTE>(0xFF >> (lo - p));
        if (p + 8 > hi) mask &= static_cast<BYTE>(0xFF << (p + 8 - hi));
        // The AND can only turn white pixels black, so the output row must have been filled with
        // white first.
        out[j] &= static_cast<BYTE>(v | ~mask);
    }
}

// Appends one side's rows: the binding shifts, the margins, and the turn of a back side.
bool WriteRows(PDEV* pdev, LONG width, LONG height, LONG stride, BYTE* source) {
    LONG d, h, t;
    if (pdev->BackSide) {
        d = pdev->BackShiftY;
        h = pdev->BackShiftX;
        t = pdev->BackSideRotate ? 1 : 0;
        if (t) d = -d;
    } else {
        d = pdev->FrontShiftY;
        h = pdev->FrontShiftX;
        t = 0;
        // MirrorOnce turns a front side for one page; a back side goes by BackSideRotate instead.
        if (pdev->MirrorOnce) {
            d = -d;
            t = 1;
        }
    }
    LONG m = pdev->MarginY, hm = pdev->MarginX;
    // Separators go into the source before it is copied, so they are shifted and turned together
    // with the page.
    if (pdev->Separator && source) DrawSeparators(pdev, source, stride, height);
    LONG rowBytes = RowBytesOf(width);
    DWORD total = static_cast<DWORD>(height) * static_cast<DWORD>(rowBytes);
    BYTE* out = Grow(pdev, total);
    if (!out) return false;
    std::memset(out, 0xFF, total);
    LONG ad = d < 0 ? -d : d, ah = h < 0 ? -h : h;
    // Rows that still fit after both margins and the shift. Unturned, with height 100, margin 5
    // and shift 10, l is 80 and source rows 0 to 79 land on 15 to 94; with shift -10, source rows
    // 10 to 89 land on 5 to 84.
    LONG l = height - ad - 2 * m;
    LONG n = width - 2 * hm - ah;
    // A negative sideways shift skips source pixels at the left, a positive one moves the landing
    // point. Either way n has already been shortened by the same amount.
    LONG s0 = h < 0 ? -h : 0;
    LONG hp = h > 0 ? h : 0;
    LONG first = m + (d > 0 ? d : 0);
    LONG srcTop = d < 0 ? ad : 0;
    // A source narrower than the page has no bits past its stride; with this limit Bits8 gives
    // white there instead of reading the next row.
    LONG srcBits = stride * 8 < width ? stride * 8 : width;
    for (LONG j = 0; source && j < l; ++j) {
        LONG orow = first + j;
        LONG srow = t ? srcTop + l - 1 - j : srcTop + j;
        // Margins or shifts too large for the page can push rows outside either bitmap; such rows
        // are skipped.
        if (orow < 0 || orow >= height || srow < 0 || srow >= height) continue;
        const BYTE* s = source + static_cast<ptrdiff_t>(srow) * stride;
        BYTE* o = out + static_cast<ptrdiff_t>(orow) * rowBytes;
        if (t) CopyRow(o, width, s, srcBits, s0, width - hp - hm - 1, n, true);
        else CopyRow(o, width, s, srcBits, s0, hp + hm, n, false);
    }
    // Cleared after a back side too, so a pending turn does not outlive the next page written.
    pdev->MirrorOnce = 0;
    return true;
}

// Fills the fixed-size record that precedes the bitmap in the buffer: a PageInfo directly followed
// by a PageHeader. SendSheet calls it after blank pages and turning are settled, because it reads
// PageCount and BindingEdge as they then stand.
void FillRecord(PDEV* pdev, LONG width, LONG height, LONG bmpRotate, LONG orient, BYTE record[PAGE_RECORD_BYTES]) {
    // Fields that are not set below, and any padding, go out as zero.
    std::memset(record, 0, PAGE_RECORD_BYTES);
    auto* info = reinterpret_cast<PageInfo*>(record);
    auto* ph = reinterpret_cast<PageHeader*>(record + sizeof(PageInfo));
    const DEVMODEW& d = pdev->DevMode.dm;
    info->DevId = PDEV_DEVICE_KIND;
    info->iBmpHdr.bmType = 0;
    info->iBmpHdr.bmWidth = pdev->Bitmap.bmWidth;
    info->iBmpHdr.bmHeight = pdev->Bitmap.bmHeight;
    info->iBmpHdr.bmWidthBytes = pdev->Bitmap.bmWidthBytes;
    info->iBmpHdr.bmPlanes = 1;
    info->iBmpHdr.bmBitsPixel = 1;
    info->BmpRotate = static_cast<INT16>(bmpRotate);
    info->dmLogPixels = static_cast<INT16>(d.dmLogPixels);
    lstrcpynW(info->DriverName, u"Qov Plenaro R2760", 46);
    // The same sum as bfSize in the bitmap header: headers plus padded rows.
    ph->Length = 62 + height * RowBytesOf(width);
    ph->Resolution = static_cast<INT16>(d.dmLogPixels);
    ph->Width = static_cast<INT16>(width);
    ph->Height = static_cast<INT16>(height);
    ph->CopyNum = d.dmCopies;
    LONG sheet = pdev->SheetPaperCode;
    // Sheet codes from 256 up are recorded as 16. With several cells on a sheet the code comes
    // from the job's first page, otherwise the sheet's own code is used.
    ph->Paper = static_cast<INT16>(sheet >= 256 ? 16 : pdev->CellsPerSheet > 1 ? g_job.First.RecordPaperCode : sheet);
    ph->Orient = static_cast<INT16>(orient);
    ph->Casset = pdev->SourceCode;
    // Several copies with Duplex equal to 1 are recorded as collated whatever RecCollate says.
    ph->Collated = static_cast<INT16>(d.dmCopies > 1 && pdev->Layout.Duplex == 1 ? 1 : pdev->RecCollate);
    ph->Priority = static_cast<INT16>(pdev->RecPriority);
    ph->Outbin = static_cast<INT16>(pdev->Job.OutputTray);
    ph->PaperType = static_cast<INT16>(pdev->Job.MediaType);
    ph->TonerSaving = static_cast<INT16>(pdev->Quality.TonerSave);
    ph->OutputOder = static_cast<INT16>(pdev->Job.OutputOrder);
    ph->Stack = static_cast<INT16>(pdev->Job.Shift);
    ph->Duplex = static_cast<INT16>(pdev->Layout.Duplex);
    LONG code = pdev->BindingEdge;
    bool land = pdev->PageLandscape != 0;
    // Edge codes 0 and 3 give 1 on a portrait page and 0 on a landscape one; codes 1 and 2 give
    // the opposite.
    ph->DuplexBinding = static_cast<INT16>(code == 0 || code == 3 ? !land : land);
    ph->MultPagePrint = static_cast<INT16>(pdev->Booklet ? PH_MULTPAGE_BOOKLET : pdev->Layout.Nup);
    ph->MultPageBorder = static_cast<INT16>(pdev->Layout.Separator);
    ph->MultPageOrder = static_cast<INT16>(pdev->Layout.PageOrder);
    ph->Zoom = static_cast<INT16>(pdev->Job.FitToPage);
    ph->ZoomOutputPaper = static_cast<INT16>(pdev->Job.OutputSize);
    // Integer division drops the last digit: 125 is recorded as 12.
    ph->ZoomNumber = static_cast<INT16>(pdev->Job.Zoom / 10);
    ph->SecurityPrint = static_cast<INT16>(pdev->Auth.SecurityPrint);
    ph->IsSupportedPrinter = 1;
    // Mode 2 sends no blank page after the cover; the record carries a mark instead, 1 on page 1
    // and 2 on page 3. In other cases the field stays 0.
    if (pdev->CellsPerSheet == 1 && pdev->DuplexOn && !pdev->Booklet && pdev->Job.Cover && pdev->Layout.Duplex &&
        ReadNoBlankPaperOutMode() == 2)
        ph->LetterHeadPageDuplex = static_cast<INT16>(pdev->PageCount == 1 ? 1 : pdev->PageCount == 3 ? 2 : 0);
    ph->SlowSpeedUI = static_cast<INT16>(DriverIniInt(u"UI", u"SlowSpeed", 0));
    ph->SlowSpeed = static_cast<INT16>(pdev->Quality.SlowSpeed);
    ph->DriverNupPJLCommandSend = static_cast<INT16>(DriverIniInt(u"RegEntry", u"DriverNupPJLCommandSend", 0));
    ph->PrinterRotatePJLCommandSend = static_cast<INT16>(DriverIniInt(u"RegEntry", u"PrinterRotatePJLCommandSend", 0));
    ph->FaxTxDocList = static_cast<INT16>(pdev->Fax.TxDocList);
    ph->FaxBrowser = static_cast<INT16>(pdev->Fax.Browser);
    ph->FaxItem = static_cast<INT16>(pdev->Fax.Item);
    ph->CRISSCROSS = static_cast<INT16>(pdev->Job.RotateSort);
    ph->PageRotate180 = static_cast<INT16>(pdev->Layout.Rotate180);
    // Both copies take the full size of the destination field, so the source fields must be at
    // least that long.
    std::memcpy(ph->FaxUserName, pdev->Auth.Info.UserName, sizeof ph->FaxUserName);
    std::memcpy(ph->UserPassword, pdev->Auth.Password, sizeof ph->UserPassword);
}

// The turn of a 1-up page: BmpRotate and SheetRotate.
void TurnOneUp(PDEV* pdev, LONG* bmpRotate, LONG* sheetRotate) {
    const DEVMODEW& d = pdev->DevMode.dm;
    bool applies = (pdev->Job.OutputSizeDiffers == 1 && pdev->Job.OutputSize != -1) ||
                   In(d.dmPaperSize, {1, 9, 11, 13, 120});
    if (applies) {
        auto turn = [&](LONG v) {
            *bmpRotate = v;
            *sheetRotate = 1;
        };
        LONG orient = d.dmOrientation == 2 ? 2 : 1;
        bool landscape = orient == 2;
        // This is a default: a turn() further down can still replace it.
        if (landscape && In(pdev->SheetPaperCode, {0, 1, 3, 9, 21})) *bmpRotate = 0;
        if (pdev->DuplexOn) {
            LONG so = pdev->Job.SavedOrientation, code = pdev->BindingEdge;
            LONG firstOrient = g_job.First.Orientation == 2 ? 2 : 1;
            bool firstLand = firstOrient == 2;
            bool samePaper = d.dmPaperSize == g_job.Prev.PaperSize;
            LONG prevOrient = g_job.Prev.Orientation == 2 ? 2 : 1;
            bool b12 = code == 1 || code == 2, b03 = code == 0 || code == 3;
            // Odd pages are fronts and are compared with the first page. With saved orientation 1,
            // a portrait first page and edge code 1, a landscape page 3 gets BmpRotate 3 and
            // SheetRotate 1.
            if (pdev->PageCount % 2 == 1) {
                if (so == 1) {
                    if (orient != firstOrient) turn(b12 ? 3 : 2);
                } else if (so == 2) {
                    if (samePaper && orient != firstOrient) {
                        turn(b12 ? 3 : 2);
                    } else if (!samePaper && !firstLand && landscape) {
                        // Edge codes 1 and 2 change places, and both sideways shifts change sign
                        // for every code. This stays in pdev after the call, and the record and
                        // the previous-page values see the new code.
                        if (code == 1 || code == 2) pdev->BindingEdge = code == 1 ? 2 : 1;
                        pdev->FrontShiftX = -pdev->FrontShiftX;
                        pdev->BackShiftX = -pdev->BackShiftX;
                        turn(2);
                    } else if (!samePaper && firstLand && !landscape) {
                        turn(b12 ? 3 : 2);
                    }
                }
            } else if (samePaper) {
                if (so == 2) {
                    if (prevOrient == 1 && !firstLand) {
                        if (!landscape) {
                            if (b03) pdev->BackSideRotate = 1;
                        } else {
                            turn(2);
                            pdev->BackSideRotate = 0;
                        }
                    } else if (prevOrient == 1) {
                        if (!landscape) turn(2);
                        else pdev->BackSideRotate = b03 ? 1 : 0;
                    } else if (!firstLand) {
                        if (!landscape) pdev->BackSideRotate = b03 ? 1 : 0;
                        else {
                            turn(2);
                            pdev->BackSideRotate = 0;
                        }
                    } else {
                        if (!landscape) turn(2);
                        else if (b12) pdev->BackSideRotate = 0;
                    }
                } else {
                    if (prevOrient == 2 && firstLand) {
                        if (!landscape) turn(2);
                    } else if (prevOrient == 1 && !firstLand) {
                        // BmpRotate changes without turn(), so SheetRotate keeps the value it came
                        // in with.
                        if (landscape) *bmpRotate = 1;
                    } else if (orient == firstOrient) {
                        if (b03) pdev->BackSideRotate = 1;
                    } else if (b12) {
                        *bmpRotate = 1;
                    } else {
                        turn(3);
                    }
                }
            }
        }
    }
    // Without a bitmap rotation the sheet is not turned either, even if pdev's default asked for
    // it.
    if (*bmpRotate == 0) *sheetRotate = 0;
}

// Sends a white page with the previous page's record and size, so the blank side has the same
// settings as its front. Without a previous page there is nothing to match, and it reports
// success.
bool SendBlank(PDEV* pdev) {
    if (!g_job.HaveLastPageRecord || g_job.Prev.Width <= 0 || g_job.Prev.Height <= 0) return true;
    ReleasePageBuffer(pdev);
    LONG width = g_job.Prev.Width, height = g_job.Prev.Height;
    DWORD rows = static_cast<DWORD>(height) * static_cast<DWORD>(RowBytesOf(width));
    if (!Append(pdev, g_job.LastPageRecord, PAGE_RECORD_BYTES) || !AppendBitmapHeader(pdev, width, height)) {
        ReleasePageBuffer(pdev);
        return false;
    }
    BYTE* at = Grow(pdev, rows);
    if (!at) {
        ReleasePageBuffer(pdev);
        return false;
    }
    std::memset(at, 0xFF, rows);
    // FALSE is a plain failure here: SendSheet asks for blanks in plain duplex only, so the
    // booklet answer it handles for itself cannot occur.
    BOOL ok = XChgImage(pdev->Buffer, pdev->BufferUsed);
    ReleasePageBuffer(pdev);
    return ok && !SpoolFailed();
}

}  // namespace

void ReleasePageBuffer(PDEV* pdev) {
    if (pdev->Buffer) {
        // The record in the buffer holds the user name and password, so the whole block is wiped
        // before it is freed. Calling this with no buffer is harmless.
        SecureZeroMemory(pdev->Buffer, pdev->BufferReserved);
        std::free(pdev->Buffer);
    }
    pdev->Buffer = nullptr;
    pdev->BufferUsed = pdev->BufferReserved = 0;
}

BOOL SendSheet(PDEV* pdev, SURFOBJ* pso) {
    ReleasePageBuffer(pdev);
    const DEVMODEW& d = pdev->DevMode.dm;
    bool plainDuplex = pdev->CellsPerSheet == 1 && pdev->DuplexOn && !pdev->Booklet;
    // Blank back pages.
    if (plainDuplex && pdev->PageCount % 2 == 0) {
        LONG mode = ReadNoBlankPaperOutMode();
        // A back on different paper cannot share the sheet, so this page becomes the next front:
        // page 2 is counted as 3. The counters move in every mode, but the blank is sent in mode 0
        // only. Clearing BackSide makes WriteRows use the front shifts.
        if (d.dmPaperSize != g_job.Prev.PaperSize && g_job.Prev.PaperSize) {
            ++g_job.PagesStarted;
            ++g_job.ExtraPages;
            ++pdev->PageCount;
            if (mode == 0 && !SendBlank(pdev)) return FALSE;
            pdev->BackSide = pdev->BackSideRotate = 0;
        } else if (pdev->PageCount == 2 && pdev->Job.Cover && (mode == 0 || mode == 1)) {
            if (!SendBlank(pdev)) return FALSE;
            ++g_job.PagesStarted;
            ++g_job.ExtraPages;
            ++pdev->PageCount;
            pdev->BackSide = pdev->BackSideRotate = 0;
        }
    }
    LONG width = pso->sizlBitmap.cx, height = pso->sizlBitmap.cy;
    // Turning.
    LONG bmpRotate = pdev->SheetRotate, sheetRotate = pdev->SheetRotate, orient;
    if (pdev->CellsPerSheet == 1) {
        TurnOneUp(pdev, &bmpRotate, &sheetRotate);
        // A turned sheet swaps the recorded orientation: a landscape page with SheetRotate 1 is
        // recorded as 0.
        orient = sheetRotate ^ (pdev->PageLandscape ? 1 : 0);
    } else {
        // A sheet with several cells follows the job's first page, not the page that happens to
        // complete it.
        LONG firstLand = g_job.First.Landscape ? 1 : 0;
        if (In(pdev->SheetPaperCode, {0, 1, 3, 9, 21})) {
            bmpRotate = 0;
            orient = firstLand;
            pdev->BackSideRotate = pdev->BindingEdge == 0 || pdev->BindingEdge == 3;
        } else {
            LONG fr = g_job.First.SheetRotate ? 1 : 0;
            orient = firstLand ^ fr;
            if (firstLand && fr) bmpRotate = 2;
        }
    }
    // The back side's turn after an orientation change on the same paper.
    if (plainDuplex && pdev->PageCount % 2 == 0 && pdev->PageCount > 1 && d.dmPaperSize == g_job.Prev.PaperSize) {
        LONG prevCode = g_job.Prev.BindingEdge;
        bool land = d.dmOrientation == 2;
        if (g_job.Prev.Orientation == 1 && land && (prevCode == 0 || prevCode == 3) && ReadLandscapeBacksideReverse()) {
            pdev->BackSideRotate = 1;
        } else if (g_job.Prev.Orientation == 2) {
            if (!land && (prevCode == 1 || prevCode == 2) && g_job.First.Orientation == 2) pdev->BackSideRotate = 0;
            else if (land && (prevCode == 0 || prevCode == 3) &&
                     !(g_job.First.Orientation == 1 && pdev->Job.SavedOrientation == 2))
                pdev->BackSideRotate = 1;
        }
    }
    BYTE record[PAGE_RECORD_BYTES];
    FillRecord(pdev, width, height, bmpRotate, orient, record);
    // Previous page values.
    PreviousPageValues prev{d.dmPaperSize, d.dmOrientation, pdev->BindingEdge, width, height, pso->lDelta};
    pdev->Prev = prev;
    g_job.Prev = prev;
    std::memcpy(g_job.LastPageRecord, record, PAGE_RECORD_BYTES);
    g_job.HaveLastPageRecord = 1;
    // The order in the buffer is record, bitmap header, rows; the first failure skips the rest.
    bool ok = Append(pdev, record, PAGE_RECORD_BYTES) && AppendBitmapHeader(pdev, width, height) &&
              WriteRows(pdev, width, height, pso->lDelta > 0 ? pso->lDelta : RowBytesOf(width),
                        static_cast<BYTE*>(pso->pvScan0));
    SecureZeroMemory(record, sizeof record);
    // The one-shot binding correction is undone once the page is written.
    if (pdev->CorrectionOnce) {
        LONG code = g_job.SavedBindingEdge;
        LONG so = pdev->Job.SavedOrientation;
        if ((so == 1 || so == 2) && d.dmOrientation != so)
            code = code == 0 ? 1 : code == 1 ? 0 : code == 2 ? 3 : code == 3 ? 2 : code;
        pdev->BindingEdge = code;
        pdev->BackSideRotate = pdev->SavedBackSideRotate;
        pdev->CorrectionOnce = 0;
        ComputeBindingShifts(pdev);
    }
    if (!ok) {
        ReleasePageBuffer(pdev);
        return FALSE;
    }
    BOOL sent = TRUE;
    // A pending page is not sent; its buffer is dropped and the call succeeds.
    if (!pdev->PagePending) {
        // The job library keeps a booklet page for the end of the job and answers FALSE with
        // NO_ERROR for it: that page was taken.
        SetLastError(NO_ERROR);
        sent = XChgImage(pdev->Buffer, pdev->BufferUsed);
        // The error code was cleared before the call, because a stale one would make a kept
        // booklet page look like a failure.
        if (!sent && pdev->Booklet && GetLastError() == NO_ERROR) sent = TRUE;
        sent = sent && !SpoolFailed();
    }
    ReleasePageBuffer(pdev);
    return sent;
}
