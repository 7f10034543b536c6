// Document and page cycle: documents, pages, bands, the heater-on prelude and the spool callback.
#include <cstring>

#include "kelbrin.h"
#include "pdev.h"

namespace {

// Runs a print job from document start to end and passes its bytes to the spooler. DrvStartDoc
// opens the image stream with WriteSpoolData as its output, DrvStartPage prepares a sheet and
// marks it pending, DrvSendPage or DrvNextBand sends it, and DrvEndDoc sends what is left and
// resets the job. PagePending links these steps: it is cleared before the sheet is sent, so no
// second call sends it again. Job-wide counters live in g_job, and the first failed write blocks
// later output until the failure flag is reset.
const char kHeaterOn[] = "\x1b%-12345X@PJL\r\n@PJL ENTER LANGUAGE = GDIP\r\n";
const char kSecurityOn[] = "@PJL SET SECURITY = ON\r\n";
const char kSecurityOff[] = "@PJL SET SECURITY = OFF\r\n";
const char kComment[] = "@PJL COMMENT ";
// The lengths exclude the terminating zero, which must not reach the printer.
static_assert(sizeof kHeaterOn - 1 == 43 && sizeof kSecurityOn - 1 == 24 && sizeof kSecurityOff - 1 == 25 &&
              sizeof kComment - 1 == 13);

// Keeps the prelude to one per job when DrvStartDoc is called again before the first page.
LONG g_heaterSent = 0;
// Stays set after a failed write, so that later data is not appended behind a gap.
LONG g_spoolFailed = 0;

// Writes all bytes or none more: a failed or empty write ends the job's output.
bool WriteAll(HANDLE printer, const BYTE* data, DWORD size) {
    while (size && !g_spoolFailed) {
        // Output goes in pieces of at most 0x80000 bytes: 0x90000 bytes become one full piece and
        // one of 0x10000.
        DWORD piece = size < 0x80000 ? size : 0x80000;
        while (piece) {
            DWORD done = 0;
            // A short write is fine and the loop continues after it. Zero progress would loop
            // forever, and a count above the piece would wrap the unsigned sizes.
            if (!WritePrinter(printer, const_cast<BYTE*>(data), piece, &done) || done == 0 || done > piece) {
                g_spoolFailed = 1;
                return false;
            }
            data += done;
            size -= done;
            piece -= done;
        }
    }
    return !g_spoolFailed;
}

void SendHeaterOn(PDEV* pdev) {
    LPWSTR connection = GetConnectionPrinterName(pdev->hPrinter);
    LPCWSTR name = connection ? connection : pdev->PrinterName;
    AuthUserBlock block{};
    // Secure printing is switched off unless authentication is supported and a user name is found.
    if (!IsAuthSupported(name) || !GetAuthUserInfo(name, &block) || !block.Info.UserName[0])
        pdev->Auth.SecurityPrint = 0;
    SecureZeroMemory(&block, sizeof block);
    // Freed only here because name may point to the same string.
    if (connection) LocalFree(connection);
    const char* security = pdev->Auth.SecurityPrint == 1 ? kSecurityOn : kSecurityOff;
    WriteAll(pdev->hPrinter, reinterpret_cast<const BYTE*>(kHeaterOn), sizeof kHeaterOn - 1);
    WriteAll(pdev->hPrinter, reinterpret_cast<const BYTE*>(security), static_cast<DWORD>(std::strlen(security)));
    // This prefix has no line end, so whatever is written next continues the comment line.
    WriteAll(pdev->hPrinter, reinterpret_cast<const BYTE*>(kComment), sizeof kComment - 1);
}

bool SheetComplete(const PDEV* pdev) {
    // With 4 cells a sheet, page 4 completes it and page 3 does not. In booklet mode every page
    // counts as complete here.
    return pdev->CellsPerSheet <= 1 || pdev->Booklet || (pdev->PageCount % pdev->CellsPerSheet) == 0;
}

bool CoverBackSkipped(const PDEV* pdev) {
    return pdev->CellsPerSheet == 1 && pdev->DuplexOn && !pdev->Booklet && pdev->Job.Cover && pdev->Layout.Duplex &&
           ReadNoBlankPaperOutMode() == 2;
}

// The cover rule after a sheet went out: the cover's back side is not printed.
void SkipCoverBack(PDEV* pdev) {
    // Counting the skipped back as page 2 makes the next page number 3, on a front side. Callers
    // must flip BackSide before this call, or the flip would undo the reset.
    if (CoverBackSkipped(pdev) && pdev->PageCount == 1) {
        ++g_job.PagesStarted;
        ++g_job.ExtraPages;
        pdev->PageCount = 2;
        pdev->BackSide = 0;
        pdev->BackSideRotate = 0;
    }
}

// Sends a pending sheet when its band check passes; a sheet that fails it is dropped.
BOOL SendPending(PDEV* pdev, SURFOBJ* pso, BOOL dropped) {
    // dropped is the result when nothing is sent: DrvSendPage passes FALSE, DrvEndDoc passes TRUE.
    BOOL ok = dropped;
    if (pdev->PagePending && pdev->BandLimit > pdev->BandBase) {
        pdev->PagePending = 0;
        ok = SendSheet(pdev, pso);
    }
    pdev->BandLimit = 0;
    pdev->PageStarted = 0;
    pdev->PagePending = 0;
    return ok;
}

}  // namespace

void WINAPI WriteSpoolData(HANDLE PrtDev, LPVOID lpData, DWORD dwSize) {
    // The callback returns nothing, so a failure shows only through SpoolFailed.
    if (lpData) WriteAll(PrtDev, static_cast<const BYTE*>(lpData), dwSize);
}

BOOL SpoolFailed() { return g_spoolFailed != 0; }

extern "C" {

BOOL APIENTRY DrvStartDoc(SURFOBJ* pso, LPWSTR pwszDocName, DWORD dwJobId) {
    ModuleLockScope lock;
    PDEV* pdev = CheckPdev(pso);
    if (!pdev) return FALSE;
    if (pwszDocName && dwJobId) CopyJobText(pdev->DocName, pwszDocName);
    BuildPdevHalftone(pdev);
    if (dwJobId) pdev->JobId = dwJobId;
    // A call with no job id and no started page opens no stream and sends no prelude.
    bool opens = pdev->JobId != 0 || g_job.PagesStarted > 0;
    // DocStarted is still set if DrvStartDoc is repeated before the first page, which keeps the
    // flags of the running job.
    if (g_job.PagesStarted == 0 && !g_job.DocStarted) {
        g_spoolFailed = 0;
        g_heaterSent = 0;
    }
    // The prelude goes only before a job stream that is really opened, once a job.
    if (opens && g_job.PagesStarted == 0 && !g_heaterSent && DriverIniInt(u"HeaterOn", u"HeaterOnCommandSend", 0)) {
        SendHeaterOn(pdev);
        g_heaterSent = 1;
    }
    if (opens) InitializeImage(pdev->DocName, WriteSpoolData, pdev->hPrinter);
    g_job.DocStarted = 1;
    if (pdev->PrintsAfterStartDoc) pdev->Prints = 1;
    return TRUE;
}

BOOL APIENTRY DrvStartPage(SURFOBJ* pso) {
    ModuleLockScope lock;
    PDEV* pdev = CheckPdev(pso);
    if (!pdev) return FALSE;
    g_job.PageSentSinceStart = 0;
    g_job.DocStarted = 0;
    if (!pdev->PageBits) return FALSE;
    ++pdev->PageCount;
    ++g_job.PagesStarted;
    // The job-wide count wins over the device's own, so numbering continues even if the device's
    // count differs.
    pdev->PageCount = static_cast<SHORT>(g_job.PagesStarted);
    // The first page's layout values are kept both in the device and in the job globals.
    if (g_job.PagesStarted == 1) {
        FirstPageValues f{};
        f.Landscape = pdev->PageLandscape;
        f.SheetRotate = pdev->SheetRotate;
        f.PaperSize = pdev->DevMode.dm.dmPaperSize;
        f.Orientation = pdev->DevMode.dm.dmOrientation;
        f.SheetPaperCode = pdev->SheetPaperCode;
        f.Zoom = pdev->Zoom;
        f.RecordPaperCode = pdev->RecPaper;
        pdev->First = f;
        g_job.First = f;
    }
    // The cover source applies to page 1 only; other pages convert the document's default source
    // to an index.
    LONG source = pdev->Job.Cover && pdev->PageCount == 1 ? pdev->Job.CoverSource
                                                          : DevModeValueToIndex(1, pdev->DevMode.dm.dmDefaultSource);
    pdev->SourceCode = static_cast<SHORT>(source);
    pdev->RecSource = source;
    // With 4 cells a sheet, pages 1, 5 and 9 start one. The pages between draw onto the same bits,
    // so those must not be cleared.
    bool startsSheet = pdev->CellsPerSheet <= 1 || pdev->Booklet || (pdev->PageCount - 1) % pdev->CellsPerSheet == 0;
    if (startsSheet) {
        if (pdev->ScratchBits) std::memset(pdev->ScratchBits, 0xFF, pdev->PageBytes);
        // PageBits must hold at least twice PageBytes.
        std::memset(pdev->PageBits, 0xFF, static_cast<size_t>(pdev->PageBytes) * 2);
        pdev->PageStarted = 1;
        pdev->PagePending = 1;
        pdev->Drawn = 0;
        // One above the base is enough to pass the band check in SendPending.
        pdev->BandLimit = static_cast<SHORT>(pdev->BandBase + 1);
    }
    return TRUE;
}

BOOL APIENTRY DrvSendPage(SURFOBJ* pso) {
    ModuleLockScope lock;
    PDEV* pdev = CheckPdev(pso);
    if (!pdev) return FALSE;
    g_job.PageSentSinceStart = 1;
    if (!pdev->PageBits) return FALSE;
    // An unfinished sheet stays pending for the next page or for DrvEndDoc.
    if (!SheetComplete(pdev)) return TRUE;
    BOOL ok = SendPending(pdev, pso, FALSE);
    if (pdev->DuplexOn) {
        // Booklet jobs leave before the side flip and the cover rule.
        if (pdev->Booklet) return ok;
        pdev->BackSide = !pdev->BackSide;
    }
    SkipCoverBack(pdev);
    return ok;
}

BOOL APIENTRY DrvEndDoc(SURFOBJ* pso, FLONG fl) {
    ModuleLockScope lock;
    if (fl & ED_ABORTDOC) SetLastError(ERROR_PRINT_CANCELLED);
    PDEV* pdev = CheckPdev(pso);
    BOOL ok = TRUE;
    if (!pdev) {
        SetLastError(ERROR_PRINT_CANCELLED);
        PDEV* raw = pso ? reinterpret_cast<PDEV*>(pso->dhpdev) : nullptr;
        // A device that fails the check is still cleaned up if its tag and size match, but its
        // pending sheet is discarded and the result is FALSE.
        if (!raw || raw->Tag != PDEV_TAG_SLOT || raw->Size != sizeof(PDEV)) return FALSE;
        pdev = raw;
        ok = FALSE;
        pdev->PagePending = pdev->PageStarted = pdev->BandLimit = 0;
    } else if (pdev->PagePending) {
        // Catches a partly filled last sheet: 6 pages at 4 cells a sheet leave pages 5 and 6
        // waiting here.
        ok = SendPending(pdev, pso, TRUE);
    }
    WCHAR digest[65] = {};  // 130 zero bytes
    TerminateImage(digest);
    pdev->Scaled = 0;
    pdev->BitmapGivenAway = pdev->BitmapGivenAway && g_job.KeepPageBitmap;
    pdev->JobId = 0;
    ClearJobGlobals();
    WipeSecrets(pdev);
    // Read after TerminateImage, whose last writes may still fail, and before the flag is reset
    // for the next job.
    if (g_spoolFailed) ok = FALSE;
    g_spoolFailed = 0;
    g_heaterSent = 0;
    if (!pdev->PageBits) return FALSE;
    return ok;
}

BOOL APIENTRY DrvStartBanding(SURFOBJ* pso, POINTL* pptl) {
    PDEV* pdev = CheckPdev(pso);
    if (!pdev || !pptl) return FALSE;
    // With the limit at zero, SendPending would refuse the sheet until DrvNextBand or a new sheet
    // raises it.
    pdev->BandLimit = 0;
    *pptl = {0, 0};
    return TRUE;
}

BOOL APIENTRY DrvNextBand(SURFOBJ* pso, POINTL* pptl) {
    ModuleLockScope lock;
    PDEV* pdev = CheckPdev(pso);
    if (!pdev || !pptl) return FALSE;
    // The position -1, -1 tells GDI that no band follows, so the whole page is handled as a single
    // band.
    pdev->BandLimit = static_cast<SHORT>(pdev->BandBase + 1);
    *pptl = {-1, -1};
    if (!pdev->PageBits || !pdev->PagePending) return TRUE;
    // Cleared before sending, so a later DrvSendPage does not print the same sheet again.
    pdev->PagePending = 0;
    BOOL ok = SendSheet(pdev, pso);
    if (pdev->DuplexOn) {
        if (pdev->Booklet) {
            g_job.PageSentSinceStart = 1;
            pdev->BandLimit = pdev->PageStarted = pdev->PagePending = 0;
            return ok;
        }
        pdev->BackSide = !pdev->BackSide;
    }
    SkipCoverBack(pdev);
    g_job.PageSentSinceStart = 1;
    pdev->BandLimit = pdev->PageStarted = pdev->PagePending = 0;
    return ok;
}

}  // extern "C"
