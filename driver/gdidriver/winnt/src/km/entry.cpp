// Driver entry: enabling, the hook table, the PDEV and its surface, resets and escapes.
#include <cstring>
#include <initializer_list>
#include <new>

#include "raster.h"

// Connects the module to the engine: DrvEnableDriver hands out the hook table, DrvEnablePDEV
// builds a PDEV from the caller's DEVMODE and the stored settings, and DrvEnableSurface gives it
// page and scratch bitmaps, which drawing hooks reach through CheckPdev. DrvCompletePDEV must come
// before DrvEnableSurface, because surfaces are associated through the engine handle it stores.
// DrvResetPDEV moves a running job to a new PDEV, handing over a part-filled sheet or closing the
// old one. g_job is shared by all PDEVs, and the hooks that create, change or free PDEVs and
// surfaces serialize on g_moduleLock.
JobGlobals g_job;
// Null until DrvEnableDriver and again after DrvDisableDriver or process detach. While it is null,
// ModuleLockScope does no locking.
CRITICAL_SECTION* g_moduleLock = nullptr;
LONG g_countryCode = 81;
HMODULE g_module = nullptr;

namespace {

// Storage behind g_moduleLock. Only the pointer tells whether this section is initialized, so use
// it through the pointer.
CRITICAL_SECTION g_lockStorage;

template <class F>
PFN Fn(F f) {
    return reinterpret_cast<PFN>(reinterpret_cast<void*>(f));
}

// The engine gets the address of this array, not a copy, so it needs static lifetime. A new entry
// also changes the count asserted below, and a drawing hook needs its HOOK_ flag in
// DrvEnableSurface as well.
DRVFN g_hooks[] = {
    {INDEX_DrvEnablePDEV, Fn(&DrvEnablePDEV)},
    {INDEX_DrvCompletePDEV, Fn(&DrvCompletePDEV)},
    {INDEX_DrvDisablePDEV, Fn(&DrvDisablePDEV)},
    {INDEX_DrvEnableSurface, Fn(&DrvEnableSurface)},
    {INDEX_DrvDisableSurface, Fn(&DrvDisableSurface)},
    {INDEX_DrvStartDoc, Fn(&DrvStartDoc)},
    {INDEX_DrvEndDoc, Fn(&DrvEndDoc)},
    {INDEX_DrvStartPage, Fn(&DrvStartPage)},
    {INDEX_DrvSendPage, Fn(&DrvSendPage)},
    {INDEX_DrvCopyBits, Fn(&DrvCopyBits)},
    {INDEX_DrvStrokePath, Fn(&DrvStrokePath)},
    {INDEX_DrvTextOut, Fn(&DrvTextOut)},
    {INDEX_DrvResetPDEV, Fn(&DrvResetPDEV)},
    {INDEX_DrvBitBlt, Fn(&DrvBitBlt)},
    {INDEX_DrvStretchBlt, Fn(&DrvStretchBlt)},
    {INDEX_DrvDitherColor, Fn(&DrvDitherColor)},
    {INDEX_DrvRealizeBrush, Fn(&DrvRealizeBrush)},
    {INDEX_DrvFillPath, Fn(&DrvFillPath)},
    {INDEX_DrvStrokeAndFillPath, Fn(&DrvStrokeAndFillPath)},
    {INDEX_DrvPaint, Fn(&DrvPaint)},
    {INDEX_DrvEscape, Fn(&DrvEscape)},
    {INDEX_DrvDrawEscape, Fn(&DrvDrawEscape)},
    {INDEX_DrvStartBanding, Fn(&DrvStartBanding)},
    {INDEX_DrvNextBand, Fn(&DrvNextBand)},
    {INDEX_DrvSetPalette, Fn(&DrvSetPalette)},
};
static_assert(sizeof g_hooks / sizeof g_hooks[0] == 25);

// Accepts a handle only when two tags and the stored size match. Callers treat the null result as
// a failed call, so a PDEV is unusable until DrvEnablePDEV has written these fields.
PDEV* Of(DHPDEV h) {
    auto* p = reinterpret_cast<PDEV*>(h);
    return p && p->Tag == PDEV_TAG_SLOT && p->Size == sizeof(PDEV) && p->Tag4 == PDEV_TAG_SDEV ? p : nullptr;
}

// Takes the pointer by reference and nulls it, so freeing the same field twice does nothing and a
// later null test tells whether a bitmap exists.
void FreeBits(BYTE*& p) {
    if (p) EngFreeMem(p);
    p = nullptr;
}

}  // namespace

// The owning thread may enter a critical section again, so a hook that the engine calls from
// inside another one on the same thread does not deadlock. The destructor tests the pointer anew,
// so the lock must not be created or deleted while a scope is alive.
ModuleLockScope::ModuleLockScope() {
    if (g_moduleLock) EnterCriticalSection(g_moduleLock);
}
ModuleLockScope::~ModuleLockScope() {
    if (g_moduleLock) LeaveCriticalSection(g_moduleLock);
}

// Runs when the driver is enabled and when it is disabled, so no page history or kept-bitmap flag
// passes from one enabling to the next.
void ClearJobGlobals() {
    g_job.DocStarted = g_job.PageSentSinceStart = g_job.PagesStarted = g_job.ExtraPages = 0;
    g_job.KeepPageBitmap = g_job.Scaled = 0;
    std::memset(&g_job.First, 0, sizeof g_job.First);
    std::memset(&g_job.Prev, 0, sizeof g_job.Prev);
    g_job.SavedBindingEdge = 0;
    g_job.KeptFy = g_job.HaveKeptFy = 0;
}

// The run-length formats report the depth of their unpacked pixels. Zero marks a format without a
// fixed depth here, and CreateTempSurface refuses it.
ULONG FormatBitsPerPixel(ULONG format) {
    switch (format) {
        case BMF_1BPP: return 1;
        case BMF_4BPP: case BMF_4RLE: return 4;
        case BMF_8BPP: case BMF_8RLE: return 8;
        case BMF_16BPP: return 16;
        case BMF_24BPP: return 24;
        case BMF_32BPP: return 32;
        default: return 0;
    }
}

// Turns a surface into its PDEV, or null when the handle does not match or the job is aborted. An
// abort is also recorded in Flags. LastSurface is set before the abort test, so it names the
// surface even of an aborted call.
PDEV* CheckPdev(SURFOBJ* pso) {
    PDEV* pdev = pso ? Of(pso->dhpdev) : nullptr;
    if (!pdev) return nullptr;
    pdev->LastSurface = pso;
    if (EngCheckAbort(pso)) {
        pdev->Flags |= PDEV_FLAG_ABORTED;
        return nullptr;
    }
    // A fresh device surface has no bits, so the first call attaches the page bitmap. After that
    // pvBits is set and the block is skipped.
    if (!pso->pvBits && !pso->pvScan0 && pso->lDelta == 0 && pdev->PageBits) {
        // Both pointers are equal because the bitmap is top-down: its first byte is also its first
        // scan line.
        pso->pvBits = pso->pvScan0 = pdev->PageBits;
        pso->lDelta = pdev->Bitmap.bmWidthBytes;
        // A changed iUniq keeps anything cached under the old value from being taken for the
        // surface's present contents.
        pso->iUniq += 1;
        // Enhanced mode creates the surface as 24 bits a pixel, but the bitmap attached here holds
        // 1 bit a pixel, so the format is set to match the memory.
        pso->iBitmapFormat = BMF_1BPP;
        pso->fjBitmap |= BMF_TOPDOWN;
        // In enhanced mode the surface keeps its device type and gets only its byte count.
        // Otherwise it becomes a plain bitmap, which the engine can draw on directly.
        if (pdev->Job.GraphicEnhancedMode) pso->cjBits = pdev->PageBytes;
        else pso->iType = STYPE_BITMAP;
    }
    return pdev;
}

// Creates, associates and locks a top-down bitmap, undoing the earlier steps when one fails. With
// non-null bits the bitmap works on the caller's memory, which must outlive it and is not freed
// with it. *phbm stays null on failure; on success, pass both results to DeleteTempSurface.
SURFOBJ* CreateTempSurface(PDEV* pdev, LONG width, LONG height, ULONG format, PVOID bits, HBITMAP* phbm) {
    *phbm = nullptr;
    ULONG bpp = FormatBitsPerPixel(format);
    if (!bpp || width <= 0 || height <= 0) return nullptr;
    // Rounds up to whole bytes, then to a multiple of four. At 24 bits a width of 5 needs 15 bytes
    // and gets 16; at 1 bit a width of 100 needs 13 and also gets 16.
    LONG stride = static_cast<LONG>(((bpp * static_cast<ULONG>(width) + 7) / 8 + 3) & ~3u);
    HBITMAP hbm = EngCreateBitmap(SIZEL{width, height}, stride, format, BMF_TOPDOWN | BMF_NOZEROINIT, bits);
    if (!hbm) return nullptr;
    // No hook flags are passed, so the engine draws on this surface itself instead of calling back
    // into the driver.
    if (!EngAssociateSurface(reinterpret_cast<HSURF>(hbm), pdev->hEngine, 0)) {
        EngDeleteSurface(reinterpret_cast<HSURF>(hbm));
        return nullptr;
    }
    SURFOBJ* so = EngLockSurface(reinterpret_cast<HSURF>(hbm));
    if (!so) {
        EngDeleteSurface(reinterpret_cast<HSURF>(hbm));
        return nullptr;
    }
    *phbm = hbm;
    return so;
}

// The surface must be unlocked before it is deleted. Either argument may be null.
void DeleteTempSurface(SURFOBJ* so, HBITMAP hbm) {
    if (so) EngUnlockSurface(so);
    if (hbm) EngDeleteSurface(reinterpret_cast<HSURF>(hbm));
}

// The login data lives in three places: Auth and both DEVMODE copies. Any further copy must be
// added here. SecureZeroMemory is used because a plain memset just before a free may be optimized
// away.
void WipeSecrets(PDEV* pdev) {
    SecureZeroMemory(&pdev->Auth.Info, sizeof pdev->Auth.Info);
    SecureZeroMemory(pdev->Auth.Password, sizeof pdev->Auth.Password);
    for (DriverDevMode* dm : {&pdev->DevMode, &pdev->PrivateCopy}) {
        SecureZeroMemory(&dm->s.Auth.Info, sizeof dm->s.Auth.Info);
        SecureZeroMemory(dm->s.Auth.Password, sizeof dm->s.Auth.Password);
    }
}

extern "C" {

DECLSPEC_EXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_module = instance;
        UseSettingsModule(&kGraphicsModule, instance);
        // The length is tested first, so a short table is reset without being compared.
        if (g_paperCount < 12 || std::memcmp(g_paperTable, kFixedPapers, sizeof kFixedPapers) != 0)
            ResetFixedPaperTable();
        // Only process attach and detach are handled above, so thread notifications would be
        // wasted calls.
        DisableThreadLibraryCalls(instance);
    } else if (reason == DLL_PROCESS_DETACH) {
        // An engine that never disabled the driver leaves its lock behind.
        if (g_moduleLock) {
            DeleteCriticalSection(g_moduleLock);
            g_moduleLock = nullptr;
        }
        ReleaseSettingsModule();
    }
    return TRUE;
}

DECLSPEC_EXPORT BOOL APIENTRY DrvEnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded) {
    if (iEngineVersion < DDI_DRIVER_VERSION_NT4 || cj < 16 || !pded) return FALSE;
    pded->iDriverVersion = DDI_DRIVER_VERSION_NT4;
    pded->c = sizeof g_hooks / sizeof g_hooks[0];
    pded->pdrvfn = g_hooks;
    ClearJobGlobals();
    // A repeated enable without a disable keeps the existing lock, since initializing a critical
    // section twice is undefined.
    if (!g_moduleLock) {
        InitializeCriticalSection(&g_lockStorage);
        g_moduleLock = &g_lockStorage;
    }
    return TRUE;
}

DECLSPEC_EXPORT VOID APIENTRY DrvDisableDriver(VOID) {
    ClearJobGlobals();
    if (g_moduleLock) {
        DeleteCriticalSection(g_moduleLock);
        g_moduleLock = nullptr;
    }
}

// The needed size is written before the buffer is tested, so a caller can pass a null buffer first
// to learn it. Any mode other than DRVQUERY_USERMODE is refused.
DECLSPEC_EXPORT BOOL APIENTRY DrvQueryDriverInfo(DWORD dwMode, PVOID pBuffer, DWORD cbBuf, PDWORD pcbNeeded) {
    if (dwMode != DRVQUERY_USERMODE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (pcbNeeded) *pcbNeeded = 4;
    if (!pBuffer || cbBuf < 4) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    *static_cast<DWORD*>(pBuffer) = TRUE;
    return TRUE;
}

DHPDEV APIENTRY DrvEnablePDEV(DEVMODEW* pdm, LPWSTR pwszLogAddress, ULONG cPat, HSURF* phsurfPatterns, ULONG cjCaps,
                              ULONG* pdevcaps, ULONG cjDevInfo, DEVINFO* pdi, HDEV hdev, LPWSTR pwszDeviceName,
                              HANDLE hDriver) {
    ModuleLockScope lock;
    SettingsCallScope scope;
    // The caller's DEVMODE is taken into a whole copy of ours.
    DriverDevMode* dm = nullptr;
    DriverDevMode taken;
    if (pdm) {
        // Both parts must be at least as long as this module's own, or the copies below would read
        // past the caller's data.
        if (pdm->dmSize < sizeof(DEVMODEW) || pdm->dmDriverExtra < DRIVER_PRIVATE_SIZE) return nullptr;
        std::memset(&taken, 0, sizeof taken);
        std::memcpy(&taken, pdm, sizeof(DEVMODEW));
        // The private part begins at the caller's dmSize, which may exceed sizeof(DEVMODEW). With
        // a public part 8 bytes longer, it is read 8 bytes further on but still lands directly
        // behind the public part of the copy.
        std::memcpy(reinterpret_cast<BYTE*>(&taken) + sizeof(DEVMODEW), reinterpret_cast<BYTE*>(pdm) + pdm->dmSize,
                    DRIVER_PRIVATE_SIZE);
        // The sizes now describe the repacked copy rather than the caller's layout.
        taken.dm.dmSize = sizeof(DEVMODEW);
        taken.dm.dmDriverExtra = DRIVER_PRIVATE_SIZE;
        if (!TakeDevModeIn(&taken, sizeof taken, pwszDeviceName)) return nullptr;
        dm = &taken;
    }
    // Zeroed memory matters: bitmap pointers, handles and page counters not set below are later
    // tested against null or zero.
    auto* pdev = static_cast<PDEV*>(EngAllocMem(FL_ZERO_MEMORY, sizeof(PDEV), 0x50446576));
    if (!pdev) {
        SecureZeroMemory(&taken, sizeof taken);
        return nullptr;
    }
    pdev->hPrinter = hDriver;
    pdev->BrushColorReductionMethod = static_cast<SHORT>(DriverIniInt(u"RegEntry", u"BrushColorReductionMethod", 0));
    pdev->BrushColorReductionThreshold =
        static_cast<SHORT>(DriverIniInt(u"RegEntry", u"BrushColorReductionThreshold", 0));
    pdev->GraphicEnhanceModeTransparent = DriverIniInt(u"RegEntry", u"GraphicEnhanceModeTransparent", 0);
    pdev->GraphicEnhanceModeRop = DriverIniInt(u"RegEntry", u"GraphicEnhanceModeRop", 52428);
    PRINTER_INFO_2W* info = ReadPrinterInfo2(hDriver);
    if (info) {
        CopyJobText(pdev->PrinterName, info->pPrinterName);
        CopyJobText(pdev->PortName, info->pPortName);
        CopyJobText(pdev->ServerName, info->pServerName);
    }
    // Without a port the PDEV still gets the stored settings' geometry, as an information context.
    LoadPdevSettings(pdev, dm, info && info->pPortName && info->pPortName[0] ? info : nullptr);
    // Of tests Tag, Size and Tag4. Without all three, every later hook that gets this handle would
    // reject it.
    pdev->Tag = PDEV_TAG_SLOT;
    pdev->Tag2 = PDEV_TAG_PHCT;
    pdev->Size = sizeof(PDEV);
    pdev->DevKind = PDEV_DEVICE_KIND;
    pdev->Eight = 8;
    pdev->PageTag = PDEV_TAG_PDEV;
    pdev->Tag3 = PDEV_TAG_PHCT;
    pdev->Tag4 = PDEV_TAG_SDEV;
    // The DEVMODE copies from the basic values and blocks, then the caller's public fields.
    DriverSettings rec{};
    rec.Basic.PaperIndex = pdev->PaperIndex;
    rec.Basic.SourceIndex = pdev->SourceIndex;
    rec.Basic.Landscape = pdev->Landscape;
    rec.Basic.Copies = pdev->Copies;
    rec.Basic.Collate = pdev->Collate;
    rec.Basic.ResolutionIndex = pdev->ResolutionIndex;
    rec.Basic.Priority = pdev->Priority;
    rec.Basic.ItemCode = pdev->ItemCode;
    rec.Basic.ReverseOrder = pdev->ReverseOrder;
    rec.s.Job = pdev->Job;
    rec.s.Layout = pdev->Layout;
    rec.s.Quality = pdev->Quality;
    rec.s.Options = pdev->Options;
    rec.s.Finishing = pdev->Finishing;
    rec.s.Fax = pdev->Fax;
    rec.s.Auth = pdev->Auth;
    rec.s.CustomHttpPort = pdev->CustomHttpPort;
    rec.s.HttpPort = pdev->HttpPort;
    rec.s.Job.CustomPaperCount = pdev->CustomPaperCount;
    std::memcpy(rec.s.Papers, pdev->CustomPapers, sizeof rec.s.Papers);
    pdev->DevMode.dm.dmDriverExtra = DRIVER_PRIVATE_SIZE;
    // Held across SettingsToDevMode and written back, so these two fields keep their loaded values
    // whatever the conversion leaves there. PrivateCopy is taken afterwards and so receives them
    // too.
    LONG keepSaved = rec.s.Job.SavedOrientation, keepSavedSize = rec.s.Job.SavedOriginalSize;
    SettingsToDevMode(&pdev->DevMode, &rec);
    pdev->DevMode.s.Job.SavedOrientation = keepSaved;
    pdev->DevMode.s.Job.SavedOriginalSize = keepSavedSize;
    if (pwszDeviceName) lstrcpynW(pdev->DevMode.dm.dmDeviceName, pwszDeviceName, CCHDEVICENAME);
    pdev->PrivateCopy = pdev->DevMode;
    ComputePageContext(pdev);
    if (dm) {
        ResolutionFromTable(&dm->dm);
        std::memcpy(&pdev->DevMode.dm, &dm->dm, sizeof(DEVMODEW));
        std::memcpy(&pdev->PrivateCopy.dm, &dm->dm, sizeof(DEVMODEW));
        // Copies one contiguous run of fields, from Priority up to but not including
        // s.CustomPaperCount. Moving a field across either end of that run in DriverDevMode
        // changes what is taken from the caller.
        std::memcpy(&pdev->PrivateCopy.Priority, &dm->Priority,
                    offsetof(DriverDevMode, s.CustomPaperCount) - offsetof(DriverDevMode, Priority));
        // A count outside 1 to MAX_CUSTOM_PAPERS leaves the custom papers loaded from the settings
        // in place.
        if (dm->dm.dmDriverExtra == DRIVER_PRIVATE_SIZE && dm->s.CustomPaperCount >= 1 &&
            dm->s.CustomPaperCount <= MAX_CUSTOM_PAPERS) {
            pdev->CustomPaperCount = dm->s.CustomPaperCount;
            std::memcpy(pdev->CustomPapers, dm->s.Papers, sizeof pdev->CustomPapers);
        }
        // Computed again because the caller's public fields have just replaced those the first
        // pass worked from.
        ComputePageContext(pdev);
    }
    SecureZeroMemory(&rec, sizeof rec);
    GDIINFO gi;
    DEVINFO di;
    FillDeviceCaps(pdev, pwszLogAddress, &gi, &di);
    // Copies no more than the caller has room for, so an engine with a shorter structure receives
    // just the leading fields.
    if (pdevcaps) std::memcpy(pdevcaps, &gi, cjCaps < sizeof gi ? cjCaps : sizeof gi);
    if (pdi) std::memcpy(pdi, &di, cjDevInfo < sizeof di ? cjDevInfo : sizeof di);
    // No pattern surfaces are supplied; the slots are nulled so that the caller does not read
    // stale handles.
    for (ULONG i = 0; phsurfPatterns && i < cPat; ++i) phsurfPatterns[i] = nullptr;
    // LocalFree accepts null, so a failed printer query needs no branch of its own.
    LocalFree(info);
    SecureZeroMemory(&taken, sizeof taken);
    return reinterpret_cast<DHPDEV>(pdev);
}

// CreateTempSurface and DrvEnableSurface associate their surfaces through this handle.
VOID APIENTRY DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev) {
    ModuleLockScope lock;
    if (PDEV* pdev = Of(dhpdev)) pdev->hEngine = hdev;
}

VOID APIENTRY DrvDisablePDEV(DHPDEV dhpdev) {
    ModuleLockScope lock;
    PDEV* pdev = Of(dhpdev);
    if (!pdev) return;
    if (pdev->hPalette) EngDeletePalette(pdev->hPalette);
    ReleasePageBuffer(pdev);
    // After DrvResetPDEV has handed the page bitmap on, the new PDEV owns it and freeing it here
    // would pull it from under that job.
    if (!pdev->BitmapGivenAway) FreeBits(pdev->PageBits);
    FreeBits(pdev->ScratchBits);
    // Wiping must precede the free, as the memory returns to the engine's heap with its contents.
    WipeSecrets(pdev);
    pdev->Tag = 0;
    EngFreeMem(pdev);
}

HSURF APIENTRY DrvEnableSurface(DHPDEV dhpdev) {
    ModuleLockScope lock;
    PDEV* pdev = Of(dhpdev);
    if (!pdev) return nullptr;
    LONG width = pdev->Bitmap.bmWidth, height = pdev->Bitmap.bmHeight;
    if (width <= 0 || height <= 0) return nullptr;
    // Rows are padded to 32 bits: a width of 2480 pixels takes 78 units, or 312 bytes, where 310
    // would hold the pixels.
    ULONG rowBytes = ((static_cast<ULONG>(width) + 31) / 32) * 4;
    ULONG pageBytes = rowBytes * static_cast<ULONG>(height);
    // A bitmap carried over by DrvResetPDEV already holds earlier cells of the sheet and must
    // survive. In every other case the old one is released and a zeroed one allocated.
    if (!(g_job.KeepPageBitmap && pdev->BitmapGivenAway == 0 && pdev->PageBits)) {
        if (pdev->PageBits && !pdev->BitmapGivenAway) FreeBits(pdev->PageBits);
        pdev->PageBits = static_cast<BYTE*>(EngAllocMem(FL_ZERO_MEMORY, pageBytes * 2, 0x50506167));
    }
    pdev->BitmapGivenAway = 0;
    FreeBits(pdev->ScratchBits);
    pdev->ScratchBits = static_cast<BYTE*>(EngAllocMem(FL_ZERO_MEMORY, pageBytes, 0x50536372));
    pdev->CellX = pdev->CellY = 0;
    pdev->SurfaceWidth = width;
    pdev->SurfaceHeight = height;
    pdev->PageBitsSize = pageBytes;
    pdev->Stride = static_cast<LONG>(rowBytes);
    HSURF hs = nullptr;
    // If either allocation failed, hs stays null and the cleanup below handles it together with a
    // failed surface creation.
    if (pdev->PageBits && pdev->ScratchBits) {
        ULONG format = pdev->Job.GraphicEnhancedMode ? BMF_24BPP : BMF_1BPP;
        hs = EngCreateDeviceSurface(reinterpret_cast<DHSURF>(pdev), SIZEL{width, height}, format);
    }
    if (!hs) {
        FreeBits(pdev->PageBits);
        FreeBits(pdev->ScratchBits);
        return nullptr;
    }
    // For a banding surface the engine uses DrvStartBanding and DrvNextBand instead of
    // DrvSendPage. Fitted pages and Paint jobs stay unbanded.
    if (!pdev->FitFlag && !pdev->PaintHost) EngMarkBandingSurface(hs);
    // The engine calls a drawing hook for this surface only if its flag is listed, even when the
    // hook is in g_hooks.
    EngAssociateSurface(hs, pdev->hEngine,
                        HOOK_BITBLT | HOOK_STRETCHBLT | HOOK_TEXTOUT | HOOK_PAINT | HOOK_STROKEPATH | HOOK_FILLPATH |
                            HOOK_STROKEANDFILLPATH | HOOK_COPYBITS);
    pdev->hSurface = hs;
    return hs;
}

VOID APIENTRY DrvDisableSurface(DHPDEV dhpdev) {
    ModuleLockScope lock;
    PDEV* pdev = Of(dhpdev);
    if (!pdev || !pdev->hSurface) return;
    EngDeleteSurface(pdev->hSurface);
    pdev->hSurface = nullptr;
    // A bitmap given away is only forgotten, since its new owner will free it.
    if (pdev->BitmapGivenAway) {
        pdev->PageBits = nullptr;
        pdev->BitmapGivenAway = 0;
    } else {
        FreeBits(pdev->PageBits);
    }
    FreeBits(pdev->ScratchBits);
}

BOOL APIENTRY DrvResetPDEV(DHPDEV dhpdevOld, DHPDEV dhpdevNew) {
    ModuleLockScope lock;
    PDEV* o = Of(dhpdevOld);
    PDEV* n = Of(dhpdevNew);
    if (!o || !n) return FALSE;
    n->PageCount = o->PageCount;
    n->Scaled = o->Scaled;
    n->First = o->First;
    n->First.Zoom = g_job.First.Zoom;
    n->Prev = o->Prev;
    n->BackSide = o->BackSide;
    n->JobId = o->JobId;
    std::memcpy(n->DocName, o->DocName, sizeof n->DocName);
    n->Auth.Info = o->Auth.Info;
    std::memcpy(n->Auth.Password, o->Auth.Password, sizeof n->Auth.Password);
    n->Auth.SecurityPrint = o->Auth.SecurityPrint;
    // Both DEVMODE copies must agree with Auth; these are the same three places that WipeSecrets
    // clears.
    n->DevMode.s.Auth = n->Auth;
    n->PrivateCopy.s.Auth = n->Auth;
    DWORD optional = 0;
    // The fax entries move on only when the printer reports bit 0 of its optional functions.
    if (GetOptionalFunction(n->hPrinter, &optional) && (optional & 1)) {
        n->Fax.Item = o->Fax.Item;
        n->Fax.TxDocList = o->Fax.TxDocList;
        n->DevMode.s.Fax.Item = o->Fax.Item;
        n->DevMode.s.Fax.TxDocList = o->Fax.TxDocList;
    }
    BOOL result = TRUE;
    bool nup = o->CellsPerSheet != 1;
    // A part-filled sheet can continue only if cell count, bitmap size and page order are
    // unchanged, or later cells would not fit those already drawn.
    bool sameCells = nup && o->CellsPerSheet == n->CellsPerSheet && o->Bitmap.bmWidth == n->Bitmap.bmWidth &&
                     o->Bitmap.bmHeight == n->Bitmap.bmHeight && o->PageOrderCode == n->PageOrderCode;
    // The remainder tells whether cells are still free. With 4 cells a sheet and PageCount 6 it is
    // 2, so the sheet is carried; at 8 it is 0, and the sheet is closed below instead.
    bool carry = sameCells && o->PagePending && o->PageStarted && o->PageBits &&
                 (o->PageCount % o->CellsPerSheet) != 0;
    if (o->PageStarted && o->PagePending && !carry) {
        if (o->TempSurface) return FALSE;
        // Wraps the existing page bits without copying them, so deleting this surface later leaves
        // PageBits intact.
        o->TempSurface = CreateTempSurface(o, o->Bitmap.bmWidth, o->Bitmap.bmHeight, BMF_1BPP, o->PageBits,
                                           &o->hTempBitmap);
        if (!o->TempSurface) {
            o->Flags |= PDEV_FLAG_ABORTED;
            return FALSE;
        }
        // Lets code that is given only this surface find the old PDEV through Of.
        o->TempSurface->dhpdev = dhpdevOld;
        bool complete = o->CellsPerSheet == 1 || (o->PageCount % o->CellsPerSheet) == 0 || o->Booklet;
        if (o->BandLimit > o->BandBase && complete) {
            o->PagePending = 0;
            result = SendSheet(o, o->TempSurface);
        }
        o->PagePending = o->PageStarted = 0;
        DeleteTempSurface(o->TempSurface, o->hTempBitmap);
        o->TempSurface = nullptr;
        o->hTempBitmap = nullptr;
    }
    if (carry) {
        // The new PDEV's own bitmap has to go first, or overwriting the pointer would leak it.
        if (n->PageBits && !n->BitmapGivenAway) FreeBits(n->PageBits);
        n->PageBits = o->PageBits;
        // Ownership passes with the pointer: this flag stops DrvDisableSurface and DrvDisablePDEV
        // from freeing the bitmap through the old PDEV.
        o->BitmapGivenAway = 1;
        n->PagePending = o->PagePending;
        n->PageStarted = o->PageStarted;
        n->BandLimit = o->BandLimit;
        n->Drawn = o->Drawn;
        n->CellX = o->CellX;
        n->CellY = o->CellY;
        // Tells the coming DrvEnableSurface to keep the carried bitmap instead of allocating an
        // empty one.
        g_job.KeepPageBitmap = 1;
    } else if (nup && o->CellsPerSheet != n->CellsPerSheet && (o->PageCount % o->CellsPerSheet) != 0 &&
               o->DevMode.dm.dmPaperSize != n->DevMode.dm.dmPaperSize) {
        g_job.KeepPageBitmap = 0;
    }
    // For single pages in duplex or cover jobs, the new PDEV must know which side of the sheet
    // comes next and what the earlier pages looked like.
    if (!nup && !o->Booklet && (o->DuplexOn || o->Job.Cover)) {
        n->BackSide = o->BackSide;
        n->BackSideRotate = o->BackSideRotate;
        n->First = o->First;
        n->Prev = o->Prev;
    }
    return result;
}

ULONG APIENTRY DrvEscape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
    switch (iEsc) {
        case QUERYESCSUPPORT: {
            if (!pvIn || cjIn < 2) return FALSE;
            WORD asked;
            // Copied rather than dereferenced, because the caller's buffer need not be aligned.
            std::memcpy(&asked, pvIn, 2);
            return asked == QUERYESCSUPPORT || asked == SETCOPYCOUNT;
        }
        case SETCOPYCOUNT: {
            if (!pvIn || cjIn < 4) return static_cast<ULONG>(-1);
            DWORD n;
            std::memcpy(&n, pvIn, 4);
            // Limits the count to 1 through 999: 0 becomes 1 and 1200 becomes 999. The adjusted
            // value is stored and reported back.
            n = n == 0 ? 1 : n > 999 ? 999 : n;
            PDEV* pdev = pso ? Of(pso->dhpdev) : nullptr;
            if (pdev) pdev->EscapeCopies = n;
            if (pvOut && cjOut >= 4) std::memcpy(pvOut, &n, 4);
            return 0;
        }
        case GETTECHNOLOGY:
            // "Raster" and its terminator: eight bytes.
            if (!pvOut || cjOut < 8) return 0;
            std::memcpy(pvOut, "Raster\0", 8);
            return 1;
        default: return 0;
    }
}

ULONG APIENTRY DrvDrawEscape(SURFOBJ* pso, ULONG iEsc, CLIPOBJ* pco, RECTL* prcl, ULONG cjIn, PVOID pvIn) {
    return static_cast<ULONG>(-1);
}

BOOL APIENTRY DrvSetPalette(DHPDEV dhpdev, PALOBJ* ppalo, FLONG fl, ULONG iStart, ULONG cColors) { return FALSE; }

}  // extern "C"
