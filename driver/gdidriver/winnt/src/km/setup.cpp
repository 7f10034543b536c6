// PDEV set-up: the DEVMODE taken in, the settings loaded, the page and sheet geometry, and the
// capabilities told to the engine.
#include <algorithm>
#include <cstring>

#include "pdev.h"

namespace {

// Builds the state of a printer device in stages that hand their results on: the caller's DEVMODE
// is taken in and reconciled with a job under way, the settings fill the PDEV, the page geometry
// follows, and the capabilities come last. g_job carries the first page's paper, orientation and
// binding edge across these stages, so that a later page is fitted to the sheet already chosen.
// The order matters: ComputePageContext reads the sheet code and binding edge that
// LoadPdevSettings stores, and FillDeviceCaps takes its dot scale from the LogPixels that
// ComputePageContext sets.
const SHORT kResolutions[2][3] = {{300, 300, 300}, {600, 600, 600}};

bool In(LONG v, LONG lo, LONG hi) { return v >= lo && v <= hi; }
// Exchanges an edge along Y with one along X, as ComputeBindingShifts uses the codes: 0 with 1 and
// 2 with 3. Applying it twice gives the first code back, and other codes pass unchanged.
LONG Swap(LONG code) { return code == 0 ? 1 : code == 1 ? 0 : code == 2 ? 3 : code == 3 ? 2 : code; }

// Width and height in tenths of a millimetre of a paper code in an orientation (1, 2).
void PaperOfCode(LONG code, LONG orientation, LONG* w, LONG* h) {
    GetPaperSize(FindPaperIndex(code), orientation == 2 ? 2 : 1, w, h);
}

bool JobUnderway() { return g_job.PageSentSinceStart || g_job.PagesStarted; }

LONG BookletSheetCode(LONG booklet, LONG fallback) {
    // Zero is a real sheet code here (booklet 6), so -1 marks the gaps. Booklet 3 gives sheet code
    // 4; booklet 14 and values outside the table give the fallback.
    static const LONG kSheet[18] = {-1, 3, 12, 4, 11, 6, 0, 1, 2, 8, 9, 14, 13, 18, -1, 20, 21, -1};
    return booklet > 0 && booklet < 18 && kSheet[booklet] >= 0 ? kSheet[booklet] : fallback;
}

// The N-up grid of a document orientation (columns x rows).
void Grid(LONG cells, bool landscape, LONG* c, LONG* r) {
    switch (cells) {
        case 2: *c = landscape ? 1 : 2; *r = landscape ? 2 : 1; break;
        case 4: *c = 2; *r = 2; break;
        case 8: *c = landscape ? 2 : 4; *r = landscape ? 4 : 2; break;
        default: *c = 1; *r = 1;
    }
}

// With 2 or 8 cells the sheet lies across the document's orientation: two portrait pages stand
// side by side on a landscape sheet. Four cells keep the orientation.
bool Turned(LONG cells) { return cells == 2 || cells == 8; }

bool ContainsNoCase(LPCWSTR text, LPCWSTR part) {
    if (!text || !part || !*part) return false;
    int n = lstrlenW(part), m = lstrlenW(text);
    // A window of n characters slides over the text; a part longer than the text never enters the
    // loop and so is not found.
    for (int i = 0; i + n <= m; ++i)
        if (CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, text + i, n, part, n) == CSTR_EQUAL) return true;
    return false;
}
bool StartsNoCase(LPCWSTR text, LPCWSTR part) {
    int n = lstrlenW(part);
    return text && lstrlenW(text) >= n && CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, text, n, part, n) == CSTR_EQUAL;
}
bool EqualsNoCase(LPCWSTR a, LPCWSTR b) { return a && b && lstrcmpiW(a, b) == 0; }

void CopyText(WCHAR* to, LPCWSTR from, int cap) {
    // The whole target is cleared first, so nothing of an older, longer text stays behind the
    // terminator, and a null source leaves an empty string. At most cap - 1 characters are kept.
    std::memset(to, 0, cap * sizeof(WCHAR));
    if (from) lstrcpynW(to, from, cap);
}

}  // namespace

// ---- Halftone ----

void BuildPdevHalftone(PDEV* pdev) {
    BuildHalftone(&pdev->Halftone, pdev->DitherData, DITHER_DATA_SIZE, pdev->DitherContrast);
}

// ---- DEVMODE intake ----

BOOL TakeDevModeIn(DriverDevMode* dm, DWORD size, LPCWSTR deviceName) {
    // The size is checked before dm is touched, because the copies below read DRIVER_DEVMODE_SIZE
    // bytes from it.
    if (size < DRIVER_DEVMODE_SIZE) return FALSE;
    // A DEVMODE that fails validation is not refused but rewritten in place from the stored or
    // default settings, with the paper taken from the locale. A printer that cannot be opened only
    // means a null handle for that read.
    if (!ValidateDevMode(dm)) {
        HANDLE h = nullptr;
        if (!deviceName || !OpenPrinterW(const_cast<LPWSTR>(deviceName), &h, nullptr)) h = nullptr;
        DriverSettings rec;
        ReadStoredOrDefaultSettings(deviceName, h, &rec);
        if (h) ClosePrinter(h);
        rec.Basic.PaperIndex = FindPaperIndex(LocaleDefaultPaperCode());
        SettingsToDevMode(dm, &rec);
        dm->s.CustomPaperCount = In(rec.s.Job.CustomPaperCount, 0, MAX_CUSTOM_PAPERS) ? rec.s.Job.CustomPaperCount : 0;
        // The record includes the Auth block, so it is wiped with a call that the optimizer may
        // not drop.
        SecureZeroMemory(&rec, sizeof rec);
    }
    if (JobUnderway() && g_job.HaveSavedDevMode) {
        auto* saved = reinterpret_cast<DriverDevMode*>(g_job.SavedDevMode);
        // Within a job a changed N-up is not accepted: the saved DEVMODE's settings are put back
        // over the new one. A saved Nup of 0 leaves the new DEVMODE as it came.
        if (saved->s.Layout.Nup != 0 && saved->s.Layout.Nup != dm->s.Layout.Nup) {
            // The size, orientation and source belong to the page now being set up, so they are
            // held aside while the rest of the Job block is replaced.
            JobSettings keep = dm->s.Job;
            dm->s.Job = saved->s.Job;
            dm->s.Job.OriginalSize = keep.OriginalSize;
            dm->s.Job.Orientation = keep.Orientation;
            dm->s.Job.SavedOriginalSize = keep.SavedOriginalSize;
            dm->s.Job.SavedOrientation = keep.SavedOrientation;
            dm->s.Job.Source = keep.Source;
            // One copy takes every field from Layout up to Reserved, so the order of the fields in
            // PrivateSettings decides what is restored.
            std::memcpy(&dm->s.Layout, &saved->s.Layout,
                        offsetof(PrivateSettings, Reserved) - offsetof(PrivateSettings, Layout));
            std::memcpy(dm->s.Papers, saved->s.Papers, sizeof dm->s.Papers);
        }
    } else if (!JobUnderway()) {
        // Stored only while no job is under way, so during a job it stays the DEVMODE the job
        // began with.
        std::memcpy(g_job.SavedDevMode, dm, DRIVER_DEVMODE_SIZE);
        g_job.HaveSavedDevMode = TRUE;
    }
    // Both copies are made after the merge above and hold the DEVMODE in effect, not the one
    // passed in.
    std::memcpy(g_job.LastDevMode, dm, DRIVER_DEVMODE_SIZE);
    g_job.HaveLastDevMode = TRUE;
    std::memcpy(g_lastCallerDevMode, dm, DRIVER_DEVMODE_SIZE);
    g_haveLastCallerDevMode = TRUE;
    return TRUE;
}

// ---- Settings ----

void ComputeBindingShifts(PDEV* pdev) {
    LONG front = pdev->Layout.FrontMargin, back = pdev->Layout.BackMargin;
    // Inch margins are in hundredths: 50 becomes (50 * 254 + 50) / 100 = 127 tenths of a
    // millimetre. The limit of 300, or 30 mm, is applied after this, so it is the same for both
    // units.
    if (pdev->Layout.MarginInch) {
        front = (front * 254 + 50) / 100;
        back = (back * 254 + 50) / 100;
    }
    front = front < 0 ? 0 : front > 300 ? 300 : front;
    back = back < 0 ? 0 : back > 300 ? 300 : back;
    pdev->FrontShiftX10 = pdev->FrontShiftY10 = pdev->BackShiftX10 = pdev->BackShiftY10 = 0;
    // The back side moves by the same amount with the opposite sign, so the margin falls on the
    // same physical edge when the sheet is turned over. A booklet or an edge outside 0 to 3 keeps
    // all shifts at zero.
    if (!pdev->Booklet) {
        switch (pdev->BindingEdge) {
            case 0: pdev->FrontShiftY10 = front; pdev->BackShiftY10 = -back; break;
            case 1: pdev->FrontShiftX10 = front; pdev->BackShiftX10 = -back; break;
            case 2: pdev->FrontShiftX10 = -front; pdev->BackShiftX10 = back; break;
            case 3: pdev->FrontShiftY10 = -front; pdev->BackShiftY10 = back; break;
        }
    }
    LONG dpi = pdev->DevMode.dm.dmLogPixels;
    // Integer division cuts toward zero, so a negative shift is rounded as its positive value and
    // negated again; front and back then stay equal in size. At 600 dots an inch, 127 gives 300
    // and -127 gives -300.
    auto px = [dpi](LONG v) { return v >= 0 ? (v * dpi + 127) / 254 : -((-v * dpi + 127) / 254); };
    pdev->FrontShiftX = px(pdev->FrontShiftX10);
    pdev->FrontShiftY = px(pdev->FrontShiftY10);
    pdev->BackShiftX = px(pdev->BackShiftX10);
    pdev->BackShiftY = px(pdev->BackShiftY10);
}

// A given DEVMODE overrides the stored record, but the record is read in any case, since the paper
// table and sometimes the Auth block come from it. The steps build on each other: later ones read
// values that earlier ones may have reset.
void LoadPdevSettings(PDEV* pdev, DriverDevMode* dm, PRINTER_INFO_2W* info) {
    HANDLE printer = pdev->hPrinter;
    LPCWSTR printerName = info && info->pPrinterName ? info->pPrinterName : nullptr;
    // 1. Country code.
    if (dm) {
        g_countryCode = dm->CountryCode;
    } else {
        DWORD size = 0;
        void* v = printer ? GetPrinterDataFromRegistry(printer, kCountryCodeData, &size) : nullptr;
        // A missing value or one shorter than 4 bytes counts as no country code, which ends as 81
        // below.
        g_countryCode = v && size >= 4 ? *static_cast<LONG*>(v) : -1;
        LocalFree(v);
    }
    if (g_countryCode == -1) g_countryCode = 81;
    // 2. Settings record.
    DriverSettings rec;
    if (!ReadStoredOrDefaultSettings(printerName, printer, &rec)) ResetFixedPaperTable();
    // 3. A DEVMODE's own custom papers.
    if (dm && dm->dm.dmDriverExtra == DRIVER_PRIVATE_SIZE && In(dm->s.CustomPaperCount, 1, MAX_CUSTOM_PAPERS)) {
        TakeDevModeCustomPapers(dm);
        pdev->CustomPaperCount = dm->s.CustomPaperCount;
        std::memcpy(pdev->CustomPapers, dm->s.Papers, sizeof pdev->CustomPapers);
        rec.s.Job.CustomPaperCount = dm->s.CustomPaperCount;
    }
    BuildPaperTable(printerName, printer, &rec);
    // 4. Basic values and blocks.
    const BasicItems& b = rec.Basic;
    pdev->PaperIndex = b.PaperIndex;
    pdev->Landscape = b.Landscape;
    pdev->SourceIndex = b.SourceIndex;
    pdev->Copies = b.Copies;
    pdev->Collate = b.Collate;
    pdev->ReverseOrder = b.ReverseOrder;
    pdev->ResolutionIndex = b.ResolutionIndex;
    pdev->Priority = b.Priority;
    pdev->ItemCode = b.ItemCode;
    // Points at the record or at the DEVMODE's private part, so one set of block copies serves
    // both.
    PrivateSettings* blocks = &rec.s;
    if (dm) {
        pdev->PaperIndex = DevModeValueToIndex(0, dm->dm.dmPaperSize);
        pdev->Landscape = dm->dm.dmOrientation == 2;
        pdev->SourceIndex = DevModeValueToIndex(1, dm->dm.dmDefaultSource);
        pdev->Copies = dm->dm.dmCopies;
        pdev->ResolutionIndex = DevModeValueToIndex(2, dm->dm.dmPrintQuality);
        // The two numberings run in opposite directions: 0 becomes 2, 2 becomes 0, and anything
        // else is the middle value 1.
        pdev->Priority = dm->Priority == 0 ? 2 : dm->Priority == 2 ? 0 : 1;
        LONG item = dm->ItemCode;
        pdev->ItemCode = item == 1 ? 1 : item == 2 ? 2 : item == 3 ? 3 : item == 11 ? 4 : 0;
        pdev->Collate = dm->Collate != 0;
        pdev->ReverseOrder = dm->ReverseOrder != 0;
        // Called before the blocks are copied, so that a change it makes to dm still reaches the
        // PDEV.
        ApplyStoredOptions(dm, printerName, printer);
        blocks = &dm->s;
    }
    pdev->Job = blocks->Job;
    pdev->Layout = blocks->Layout;
    pdev->Quality = blocks->Quality;
    pdev->Options = blocks->Options;
    pdev->Finishing = blocks->Finishing;
    pdev->Fax = blocks->Fax;
    pdev->Auth = blocks->Auth;
    pdev->CustomHttpPort = blocks->CustomHttpPort;
    pdev->HttpPort = blocks->HttpPort;
    // On a shared port a DEVMODE without SecurityPrint gives way to the stored Auth block.
    if (dm && !dm->s.Auth.SecurityPrint && info && IsSharedPort(info->pPortName)) pdev->Auth = rec.s.Auth;
    // The cover's source applies only until the job is under way; later pages keep the source
    // chosen above.
    if (dm && !JobUnderway() && pdev->Job.Cover) pdev->SourceIndex = pdev->Job.CoverSource;
    // 5. Paper names; a paper beyond the table falls back to the default paper.
    LoadPrinterDBNames(printer);
    // The index is used on g_paperTable without another check in step 9, so it must be inside the
    // table from here on.
    if (pdev->PaperIndex < 0 || pdev->PaperIndex >= g_paperCount) pdev->PaperIndex = FindPaperIndex(LocaleDefaultPaperCode());
    // 6. Dither data and contrast.
    std::memcpy(pdev->DitherData, DefaultDitherBase(), DITHER_DATA_SIZE);
    pdev->DitherContrast = 0;
    if (printer) {
        DWORD cs = 0, bs = 0;
        BYTE* contrast = static_cast<BYTE*>(GetPrinterDataFromRegistry(printer, kDitherContrast, &cs));
        BYTE* base = static_cast<BYTE*>(GetPrinterDataFromRegistry(printer, kDitherBase, &bs));
        if (contrast && cs >= 1 && base && DitherDataUsable(base, bs)) {
            // Contrast is a sign bit and seven bits of size, not two's complement: 0x85 means -5.
            LONG c = contrast[0] & 0x7F;
            if (contrast[0] & 0x80) c = -c;
            pdev->DitherContrast = c;
            pdev->Quality.Density = c;
            std::memcpy(pdev->DitherData, base, DITHER_DATA_SIZE);
        }
        LocalFree(contrast);
        LocalFree(base);
    }
    BuildPdevHalftone(pdev);
    // 7. Ports that print 1-up at full size.
    LPCWSTR port = info ? info->pPortName : nullptr;
    // The file port must match as a whole name, the others only by their beginning. Clearing N-up
    // and booklet here, before steps 8 and 11, also makes the binding logic treat the page as a
    // plain one and leaves one cell a sheet.
    if (port && (StartsNoCase(port, u"http://") || StartsNoCase(port, u"\\\\") || EqualsNoCase(port, u"FILE:"))) {
        pdev->Job.Zoom = 1000;
        pdev->Job.FitToPage = 0;
        pdev->Layout.Nup = pdev->Layout.Separator = pdev->Layout.Booklet = 0;
    }
    // 8. Binding edge.
    LONG code = pdev->Layout.BindingState;
    bool oneUpPlain = pdev->Layout.Nup == 0 && !pdev->Layout.Booklet;
    bool duplex = pdev->Layout.Duplex != 0;
    LONG orient = dm ? dm->dm.dmOrientation : (pdev->Landscape ? 2 : 1);
    LONG saved = pdev->Job.SavedOrientation;
    if (!JobUnderway()) {
        // The edge is remembered before any exchange, so later pages of the job start from the
        // user's setting and not from one already turned.
        g_job.SavedBindingEdge = code;
        if (oneUpPlain && duplex && In(saved, 1, 2) && orient != saved) code = Swap(code);
    } else if (g_job.PageSentSinceStart && oneUpPlain) {
        LONG firstOrient = g_job.First.Orientation;
        bool samePaper = dm && dm->dm.dmPaperSize == g_job.Prev.PaperSize;
        if (!duplex) {
            if (orient != firstOrient) code = Swap(code);
        } else if (samePaper && g_job.PagesStarted % 2 == 0) {
            code = g_job.SavedBindingEdge;
            if (In(saved, 1, 2) && orient != saved) code = Swap(code);
        } else if (samePaper) {
            pdev->CorrectionOnce = 1;
            LONG prevCode = g_job.Prev.BindingEdge;
            // Turning from portrait to landscape exchanges the previous edge, 1 to 0 for example.
            // The way back turns 1 to 0 and 2 to 3, but edges 0 and 3 are changed only when the
            // saved orientation is landscape. With no change of orientation the layout's edge
            // stands.
            if (g_job.Prev.Orientation == 1 && orient == 2) {
                code = Swap(prevCode);
            } else if (g_job.Prev.Orientation == 2 && orient == 1) {
                if (prevCode == 1) code = 0;
                else if (prevCode == 2) code = 3;
                else if (saved == 2) code = prevCode == 0 ? 1 : 2;
            }
        } else {
            // A change of paper within a duplex job cannot rely on the previous page, so the edge
            // comes from the saved edge or the layout, chosen by the saved, first and present
            // orientations.
            pdev->CorrectionOnce = 1;
            LONG sc = g_job.SavedBindingEdge;
            bool firstLand = firstOrient == 2;
            if (saved != 2) {
                code = orient == 2 ? Swap(sc) : sc;
            } else if (orient == 2) {
                if (firstLand) code = sc;
                else if (code == 1 || code == 2) {
                    code = code == 1 ? 2 : 1;
                    pdev->MirrorOnce = 1;
                }
            } else if (!firstLand) {
                code = Swap(sc);
            } else {
                // Edges 0 and 3 go where Swap would send them. Edges 1 and 2 go to the opposite
                // side, 1 to 3 instead of 0, and are therefore marked with MirrorOnce.
                switch (code) {
                    case 1: code = 3; pdev->MirrorOnce = 1; break;
                    case 0: code = 1; break;
                    case 2: code = 0; pdev->MirrorOnce = 1; break;
                    case 3: code = 2; break;
                }
            }
        }
    }
    pdev->BindingEdge = code;
    pdev->SavedBindingEdge = g_job.SavedBindingEdge;
    // 9. Sheet paper code.
    LONG paperCode = g_paperTable[pdev->PaperIndex].Code;
    LONG sheet = paperCode;
    // The later choice wins: an output size replaces the document's paper, and a booklet's sheet
    // replaces both where the table has one.
    if (pdev->Job.OutputSizeDiffers && pdev->Job.OutputSize != -1) sheet = pdev->Job.OutputSize;
    if (pdev->Layout.Booklet) sheet = BookletSheetCode(pdev->Layout.Booklet, sheet);
    pdev->SheetPaperCode = static_cast<SHORT>(sheet);
    // 11. N-up, zoom, duplex.
    LONG nup = pdev->Layout.Nup;
    // Codes 1, 3 and 5 mean 2, 4 and 8 cells; a code not listed counts as a single cell.
    pdev->CellsPerSheet = nup == 0 ? 1 : nup == 1 ? 2 : nup == 3 ? 4 : nup == 5 ? 8 : 1;
    if (nup) {
        pdev->Drawn = 1;
        g_job.KeepPageBitmap = 1;
    }
    LONG order = pdev->Layout.PageOrder;
    pdev->PageOrderCode = In(order, 0, 3) ? order + 1 : 1;
    // Zoom is in thousandths, so 1000 is full size, which also replaces values outside 250 to
    // 4000.
    pdev->Zoom = In(pdev->Job.Zoom, 250, 4000) ? pdev->Job.Zoom : 1000;
    pdev->DuplexOn = pdev->Layout.Duplex == 0 ? 0 : 1;
    pdev->Separator = pdev->Layout.Separator == 0 ? 0 : 1;
    pdev->Booklet = pdev->Layout.Booklet != 0;
    // A booklet sets its own page order and overrides the one from the layout.
    if (pdev->Booklet) {
        LONG pos = pdev->Layout.BindingPosition;
        pdev->PageOrderCode = pos == 0 || pos == 2 ? 7 : 1;
    }
    // 12. FitFlag.
    if (pdev->CellsPerSheet > 1) pdev->FitFlag = 1;
    else if (pdev->Job.OutputSizeDiffers == 1) pdev->FitFlag = pdev->Job.FitToPage;
    else pdev->FitFlag = pdev->Zoom == 1000 ? 1 : 0;
    pdev->PaintHost = pdev->Job.PaintHost;
    // 10. Binding shifts (the resolution is known once the DEVMODE copy is built).
    SecureZeroMemory(&rec, sizeof rec);
}

// ---- Page context ----

void ComputePageContext(PDEV* pdev) {
    DEVMODEW& d = pdev->DevMode.dm;
    LONG dpi = d.dmLogPixels == 300 ? 300 : 600;
    // Dots in a hundredth of an inch, 3 or 6; a resolution other than 300 is treated as 600.
    LONG k = dpi / 100;
    bool underway = g_job.PagesStarted > 0;
    // Once pages have started, sheet and orientation come from the first page, so the page bitmap
    // keeps its size when a later page has another paper.
    LONG sheetCode = underway ? g_job.First.SheetPaperCode : pdev->SheetPaperCode;
    LONG orient = underway ? g_job.First.Orientation : d.dmOrientation;
    if (orient != 2) orient = 1;
    if (Turned(pdev->CellsPerSheet)) orient = orient == 1 ? 2 : 1;
    LONG sw, sh;
    PaperOfCode(sheetCode, orient, &sw, &sh);
    // Multiplying before dividing keeps the fraction: a width of 2100 at 600 dots an inch is 6 *
    // 2100 * 100 / 254 = 4960 dots. The printable area is 18 * k, or 108 dots, smaller on each
    // side, which leaves 4744.
    pdev->PageWidth = k * sw * 100 / 254;
    pdev->PageHeight = k * sh * 100 / 254;
    pdev->PrintableWidth = pdev->PageWidth - 36 * k;
    pdev->PrintableHeight = pdev->PageHeight - 36 * k;
    pdev->MarginX = pdev->MarginY = pdev->OffsetX = pdev->OffsetY = 18 * k;
    // Both sides are rounded up to a multiple of 32 dots, so each row fills whole 32-bit words:
    // 2100 gives 4962, then 4992 dots or 624 bytes. The bitmap can thus be a little larger than
    // the page.
    LONG bw = ((k * sw * 1000 / 2539) + 31) & ~31L, bh = ((k * sh * 1000 / 2539) + 31) & ~31L;
    pdev->Bitmap.bmType = 0;
    pdev->Bitmap.bmWidth = static_cast<SHORT>(bw);
    pdev->Bitmap.bmHeight = static_cast<SHORT>(bh);
    pdev->Bitmap.bmWidthBytes = static_cast<SHORT>(bw / 8);
    pdev->Bitmap.bmPlanes = 1;
    pdev->Bitmap.bmBitsPixel = 1;
    // Only the shape is set here; no memory for the bits is obtained.
    pdev->Bitmap.bmBits = nullptr;
    pdev->PageBytes = static_cast<DWORD>(bh * (bw / 8));
    pdev->WhiteColor = 0xFFFFFF;
    // For 2 or 8 cells a portrait document counts as landscape, since its sheet is turned.
    pdev->PageLandscape = static_cast<SHORT>(Turned(pdev->CellsPerSheet) ? d.dmOrientation == 1 : d.dmOrientation == 2);
    pdev->SourceCode = static_cast<SHORT>(pdev->SourceIndex);
    pdev->DmCopies = d.dmCopies;
    pdev->LogPixels = static_cast<SHORT>(dpi);
    pdev->PageCount = static_cast<SHORT>(underway ? g_job.PagesStarted : 0);
    pdev->BandBase = 1;
    // The sheet's feed rotation and the start of BackSideRotate.
    const PaperEntry& row = g_paperTable[FindPaperIndex(sheetCode)];
    // The orientation used here is the sheet's, already turned for N-up, not the document's.
    pdev->SheetRotate = orient == 1 ? row.HalfFlag : row.LandHalfFlag;
    LONG code = pdev->BindingEdge;
    // The feed rotation changes which edges need the back side rotated: 1 and 2 on a rotated
    // sheet, 0 and 3 otherwise.
    pdev->BackSideRotate = pdev->SheetRotate ? (code == 1 || code == 2) : (code == 0 || code == 3);
    LONG saved = pdev->Job.SavedOrientation;
    // A page whose orientation differs from the saved one drops the rotation; this comes before
    // the copy below, so the saved value agrees.
    if ((saved == 1 || saved == 2) && d.dmOrientation != saved) pdev->BackSideRotate = 0;
    pdev->SavedBackSideRotate = pdev->BackSideRotate;
    ComputeBindingShifts(pdev);
    // Page-record working values.
    pdev->RecPaper = pdev->SheetPaperCode;
    pdev->RecSource = pdev->SourceIndex;
    pdev->RecFour = 4;
    pdev->RecPriority = pdev->Priority;
    pdev->RecCollate = pdev->Collate;
    pdev->RecReverse = pdev->ReverseOrder;
    pdev->RecLandscape = pdev->PageLandscape;
    pdev->RecForty = 40;
    pdev->RecItem = pdev->ItemCode;
}

// ---- GDIINFO and DEVINFO ----

void FillDeviceCaps(PDEV* pdev, LPCWSTR logAddress, GDIINFO* gi, DEVINFO* di) {
    const DEVMODEW& d = pdev->DevMode.dm;
    bool enhanced = pdev->Job.GraphicEnhancedMode != 0;
    LONG quality = d.dmPrintQuality, yres = d.dmYResolution;
    LONG k = pdev->LogPixels / 100;
    std::memset(gi, 0, sizeof *gi);
    gi->ulVersion = 0x400;
    gi->ulTechnology = DT_RASPRINTER;
    gi->cBitsPixel = enhanced ? 1 : 24;
    gi->cPlanes = 1;
    gi->ulNumColors = enhanced ? 8 : 256;
    LONG dw, dh;
    GetPaperSize(pdev->PaperIndex, d.dmOrientation == 2 ? 2 : 1, &dw, &dh);
    // Measures the document's own page less its margins, not the sheet. Both results are divisors
    // in the scale below, so they are kept at 1 or more.
    LONG pw = k * dw * 100 / 254 - 36 * k, ph = k * dh * 100 / 254 - 36 * k;
    if (pw < 1) pw = 1;
    if (ph < 1) ph = 1;
    // Scale F of the N-up cell.
    bool landscape = d.dmOrientation == 2;
    LONG c, r;
    Grid(pdev->CellsPerSheet, landscape, &c, &r);
    LONG qOrient = landscape ? 2 : 1;
    if (Turned(pdev->CellsPerSheet)) qOrient = qOrient == 1 ? 2 : 1;
    LONG qw, qh;
    PaperOfCode(pdev->SheetPaperCode, qOrient, &qw, &qh);
    // Every cell gives up its own margin of 36 * k before the division. Two A4 portrait pages at
    // 600 dots an inch: cw = (7015 - 432) / 2 = 3291 and ch = 4744. The page is 4744 by 6799, so
    // the ratios are 693 and 697, and the smaller one, 693, fits both ways.
    LONG cw = (k * qw * 100 / 254 - 36 * k * c) / c, ch = (k * qh * 100 / 254 - 36 * k * r) / r;
    LONG f = std::min(ch * 1000 / ph, cw * 1000 / pw);
    // A later N-up page must fit the cells of the first page's sheet, so the scale is corrected by
    // the ratio of that sheet's cell to this page's, in thousandths. A zero cell side leaves the
    // scale alone instead of being divided by.
    if (pdev->CellsPerSheet > 1 && JobUnderway() && g_job.PagesStarted > 0) {
        LONG fo = g_job.First.Orientation == 2 ? 2 : 1;
        LONG c1, r1;
        Grid(pdev->CellsPerSheet, fo == 2, &c1, &r1);
        LONG q1o = Turned(pdev->CellsPerSheet) ? (fo == 1 ? 2 : 1) : fo;
        LONG w1, h1;
        PaperOfCode(g_job.First.SheetPaperCode, q1o, &w1, &h1);
        LONG cw1 = (k * w1 * 100 / 254 - 36 * k * c1) / c1, ch1 = (k * h1 * 100 / 254 - 36 * k * r1) / r1;
        bool samePaper = d.dmPaperSize == g_job.First.PaperSize, sameOrient = d.dmOrientation == fo;
        LONG fw = cw ? f * (1000 * cw1 / cw) / 1000 : f, fh = ch ? f * (1000 * ch1 / ch) / 1000 : f;
        // If only the paper or only the orientation differs, the smaller correction is taken. If
        // both differ, the first page's orientation picks the axis: width for portrait, height for
        // landscape.
        if (samePaper && !sameOrient) f = std::min(fw, fh);
        else if (!samePaper && sameOrient) {
            if (!(pdev->Job.OutputSizeDiffers == 1 && pdev->Job.FitToPage)) f = std::min(fw, fh);
        } else if (!samePaper && !sameOrient) {
            f = fo == 1 ? fw : fh;
        }
    }
    if (!pdev->FitFlag) f = pdev->Zoom;
    if (f < 1) f = 1;
    // From here Zoom holds the scale in use, whether computed or set by the user.
    pdev->Zoom = f;
    // Whether the PDEV prints: the logical address names the printer's port.
    LPCWSTR port = pdev->PortName;
    bool known = port[0] != 0;
    pdev->Prints = 0;
    pdev->PrintsAfterStartDoc = 0;
    if (known) {
        LPCWSTR addr = logAddress ? logAddress : u"";
        // A match with the port name or the port mark sets Prints. An empty address does so only
        // after pages were sent and started; otherwise PrintsAfterStartDoc is set. With no port
        // name both stay 0.
        if (ContainsNoCase(addr, u", Port") || (addr[0] && ContainsNoCase(addr, port))) {
            pdev->Prints = 1;
            if (addr[0] == '\\' && addr[1] == '\\') {
                const WCHAR* slash = addr + 2;
                while (*slash && *slash != '\\') ++slash;
                if (*slash) {
                    WCHAR server[JOB_NAME_CHARS] = {};
                    // The length includes the two leading backslashes, and one more is added for
                    // the terminator, so the server name keeps its backslashes but loses the
                    // share. Long names are cut to the buffer.
                    int n = static_cast<int>(slash - addr);
                    lstrcpynW(server, addr, n + 1 < JOB_NAME_CHARS ? n + 1 : JOB_NAME_CHARS);
                    CopyText(pdev->ServerName, server, JOB_NAME_CHARS);
                }
            }
        } else if (!addr[0] && g_job.PageSentSinceStart && g_job.PagesStarted) {
            pdev->Prints = 1;
        } else {
            pdev->PrintsAfterStartDoc = 1;
        }
    }
    bool scaled = pdev->PaintHost || (pdev->Prints && (pdev->CellsPerSheet > 1 || f != 1000));
    if (!scaled) {
        gi->ulHorzRes = static_cast<ULONG>(pw);
        gi->ulVertRes = static_cast<ULONG>(ph);
        // Dots become whole millimetres: 4744 * 2539 / 60000 = 200.
        gi->ulHorzSize = static_cast<ULONG>(pw * 2539 / (k * 10000));
        gi->ulVertSize = static_cast<ULONG>(ph * 2539 / (k * 10000));
        gi->ptlPhysOffset = {18 * k, 18 * k};
        gi->szlPhysSize = {pw + 36 * k, ph + 36 * k};
        gi->ulLogPixelsX = static_cast<ULONG>(quality);
        gi->ulLogPixelsY = static_cast<ULONG>(yres);
    } else {
        // Size and dots an inch shrink by the same factor, so text and drawings keep their logical
        // size on the page. With f = 693, 4744 dots become 3287 and 600 dots an inch become 415.
        LONG sw = pw * f / 1000, sh = ph * f / 1000;
        // The margin shrinks too: 6 * 693 * 18 / 1000 = 74 dots, with one dot less for 8 cells.
        LONG o = k * f * 18 / 1000 - (pdev->CellsPerSheet == 8 ? 1 : 0);
        gi->ulHorzRes = static_cast<ULONG>(sw);
        gi->ulVertRes = static_cast<ULONG>(sh);
        gi->ulHorzSize = static_cast<ULONG>(pw * 2539 / (k * 10000) * f / 1000);
        gi->ulVertSize = static_cast<ULONG>(ph * 2539 / (k * 10000) * f / 1000);
        gi->ptlPhysOffset = {o, o};
        gi->szlPhysSize = {sw + 2 * o, sh + 2 * o};
        gi->ulLogPixelsX = static_cast<ULONG>(f * quality / 1000);
        gi->ulLogPixelsY = static_cast<ULONG>(f * yres / 1000);
        pdev->Scaled = 1;
        g_job.Scaled = 1;
        if (pdev->CellsPerSheet > 1) pdev->Drawn = 1;
    }
    gi->ulAspectX = static_cast<ULONG>(quality);
    gi->ulAspectY = static_cast<ULONG>(yres);
    // The diagonal is the side times the square root of 2: 6 * 1414 / 10 = 848 at 600 dots an
    // inch.
    gi->ulAspectXY = static_cast<ULONG>(k * 1414 / 10);
    gi->xStyleStep = gi->yStyleStep = 1;
    gi->denStyleStep = quality / 25;
    COLORINFO& ci = gi->ciDevice;
    if (!enhanced) {
        // Colour coordinates and gammas are in ten-thousandths, so a gamma of 12500 means 1.25.
        ci.Red = {6380, 3350, 0};
        ci.Green = {2345, 6075, 0};
        ci.Blue = {1410, 932, 0};
        ci.Cyan = {2000, 2450, 0};
        ci.Magenta = {5210, 2100, 0};
        ci.Yellow = {4750, 5100, 0};
        ci.AlignmentWhite = {3127, 3290, 0};
        ci.RedGamma = ci.GreenGamma = ci.BlueGamma = 12500;
        ci.MagentaInCyanDye = 585;
        ci.YellowInCyanDye = 120;
        ci.MagentaInYellowDye = 10000;
        gi->ulHTPatternSize = HT_PATSIZE_6x6_M;
        gi->ulHTOutputFormat = HT_FORMAT_1BPP;
        gi->flHTFlags = HT_FLAG_HAS_BLACK_DYE;
    } else {
        gi->denStyleStep = static_cast<LONG>(quality / 25.0 + 0.5);
        gi->ulNumPalReg = 256;
        ci.Red = {6700, 3300, 0};
        ci.Green = {2100, 7100, 0};
        ci.Blue = {1400, 800, 0};
        ci.AlignmentWhite = {3127, 3290, 0};
        ci.RedGamma = ci.GreenGamma = ci.BlueGamma = 20000;
        // Here dmScale is a percentage: 50 at a quality of 600 gives 300. Adding 0.5 rounds to the
        // nearest whole number.
        gi->ulDevicePelsDPI = static_cast<ULONG>(d.dmScale * quality / 100.0 + 0.5);
        gi->ulHTPatternSize = HT_PATSIZE_16x16_M;
        gi->ulHTOutputFormat = HT_FORMAT_1BPP;
        gi->flHTFlags = 0x28A;
        gi->ulPanningHorzRes = gi->ulHorzSize;
        gi->ulPanningVertRes = gi->ulVertSize;
    }
    std::memset(di, 0, sizeof *di);
    di->flGraphicsCaps = enhanced ? 0x11C : 0x811C;
    LOGFONTW& lf = di->lfDefaultFont;
    // Ten points in dots, (6000 + 36) / 72 = 83 at 600. The negative sign asks GDI for character
    // height instead of cell height.
    lf.lfHeight = -((10 * quality + 36) / 72);
    lf.lfWeight = 400;
    lf.lfCharSet = 128;
    lf.lfPitchAndFamily = 0x31;
    di->lfAnsiVarFont = lf;
    di->lfAnsiFixFont = lf;
    if (enhanced) {
        lstrcpynW(di->lfAnsiVarFont.lfFaceName, u"CG Times (WN)", LF_FACESIZE);
        lstrcpynW(di->lfAnsiFixFont.lfFaceName, u"CG Times (WN)", LF_FACESIZE);
        di->lfAnsiVarFont.lfPitchAndFamily = 0x21;
        di->lfAnsiFixFont.lfPitchAndFamily = 0x31;
    }
    di->iDitherFormat = BMF_24BPP;
    // A palette the PDEV already has is used again, so a repeated call does not create a second
    // one.
    if (!pdev->hPalette) pdev->hPalette = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
    di->hpalDefault = pdev->hPalette;
}

// Resolution fields from the table: an unknown quality takes the 600 row.
void ResolutionFromTable(DEVMODEW* d) {
    // All three fields are rewritten together, so dmLogPixels ends as 300 or 600, the two values
    // ComputePageContext tells apart.
    const SHORT* row = d->dmPrintQuality == 300 ? kResolutions[0] : kResolutions[1];
    d->dmPrintQuality = row[0];
    d->dmYResolution = row[1];
    d->dmLogPixels = static_cast<WORD>(row[2]);
}

// The target must hold JOB_NAME_CHARS characters, because CopyText clears all of them even for a
// short text.
void CopyJobText(WCHAR* to, LPCWSTR from) { CopyText(to, from, JOB_NAME_CHARS); }
