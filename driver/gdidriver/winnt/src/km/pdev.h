#pragma once
// Lumsey.dll, the printer graphics module: the PDEV record, the job globals and the services the
// module's parts give each other.
#include <windows.h>
#include <winddi.h>
#include <winspool.h>

#include <stddef.h>

#include "halftone.h"
#include "settings.h"

#define PDEV_TAG_SLOT 0x746F6C53u  // "Slot"
#define PDEV_TAG_PHCT 0x54434850u  // "PHCT"
#define PDEV_TAG_PDEV 0x56454450u  // "PDEV"
#define PDEV_TAG_SDEV 0x56454453u  // "SDEV"
#define PDEV_DEVICE_KIND 208
#define PDEV_FLAG_ABORTED 0x80000000u

#define PATTERN_BUFFER_BYTES 128  // 16 rows of 8 bytes
#define PAGE_RECORD_BYTES 640     // PageInfo and PageHeader
#define JOB_NAME_CHARS 513

// The 16-bit bitmap description of the page.
struct BITMAP16 {
    SHORT bmType;
    SHORT bmWidth;
    SHORT bmHeight;
    SHORT bmWidthBytes;
    BYTE bmPlanes;
    BYTE bmBitsPixel;
    void* bmBits;
};

// Values kept of a job's first page and of the page sent last.
struct FirstPageValues {
    LONG Landscape;
    LONG SheetRotate;
    LONG PaperSize;    // dmPaperSize
    LONG Orientation;  // dmOrientation
    LONG SheetPaperCode;
    LONG Zoom;
    LONG RecordPaperCode;  // PageHeader.Paper of the first sheet
};
struct PreviousPageValues {
    LONG PaperSize;
    LONG Orientation;
    LONG BindingEdge;
    LONG Width;
    LONG Height;
    LONG Stride;
};

struct PDEV {
    // 1. Header.
    DWORD Tag;       // PDEV_TAG_SLOT
    DWORD Tag2;      // PDEV_TAG_PHCT
    DWORD Size;      // sizeof(PDEV)
    DWORD Flags;     // PDEV_FLAG_ABORTED
    LONG DevKind;    // 208
    HANDLE hPrinter;
    HDEV hEngine;
    HSURF hSurface;
    BYTE* PageBits;
    LONG Eight;
    // 2. Basic values.
    LONG PaperIndex;
    LONG Landscape;
    LONG SourceIndex;
    LONG Copies;
    LONG Collate;
    LONG ReverseOrder;
    LONG ResolutionIndex;
    LONG Priority;
    LONG ItemCode;
    // 3. Settings blocks.
    JobSettings Job;
    LayoutSettings Layout;
    QualitySettings Quality;
    DeviceOptions Options;
    FinishingSettings Finishing;
    FaxSettings Fax;
    AuthUserBlock Auth;
    LONG CustomHttpPort;
    LONG HttpPort;
    // 4. SETCOPYCOUNT.
    DWORD EscapeCopies;
    // 5. Page context.
    DWORD PageTag;  // PDEV_TAG_PDEV
    LONG PagePending;
    LONG PageStarted;
    SHORT PageLandscape;
    LONG PageWidth;
    LONG PageHeight;
    LONG MarginX;
    LONG MarginY;
    LONG PrintableWidth;
    LONG PrintableHeight;
    LONG OffsetX;  // 18 pixels per 100 dpi
    LONG OffsetY;
    SHORT SheetRotate;
    SHORT SourceCode;
    SHORT DmCopies;
    SHORT LogPixels;
    SHORT PageCount;
    SHORT BandBase;
    SHORT BandLimit;
    DWORD JobId;
    BITMAP16 Bitmap;
    DWORD PageBytes;
    DWORD WhiteColor;
    // 6. DEVMODE copy built for this PDEV.
    DriverDevMode DevMode;
    // 7. Page-record working values.
    LONG RecPaper;
    LONG RecSource;
    LONG RecFour;
    LONG RecPriority;
    LONG RecCollate;
    LONG RecReverse;
    LONG RecLandscape;
    LONG RecForty;
    LONG RecItem;
    LONG RecReserved[4];
    // 8. N-up and duplex state.
    LONG CellsPerSheet;  // 1, 2, 4, 8
    LONG PageOrderCode;  // 1-4, 7
    LONG Zoom;           // per mille
    LONG DuplexOn;
    LONG BackSide;
    LONG BackSideRotate;
    LONG MirrorOnce;
    LONG Booklet;
    SHORT SheetPaperCode;
    LONG FitFlag;
    LONG PaintHost;
    LONG Scaled;
    DWORD Drawn;
    BYTE* ScratchBits;
    LONG CellX;
    LONG CellY;
    FirstPageValues First;
    PreviousPageValues Prev;
    LONG FrontShiftX10;  // tenths of a millimetre
    LONG FrontShiftY10;
    LONG BackShiftX10;
    LONG BackShiftY10;
    LONG FrontShiftX;    // pixels
    LONG FrontShiftY;
    LONG BackShiftX;
    LONG BackShiftY;
    LONG BindingEdge;
    LONG SavedBindingEdge;
    LONG Separator;
    LONG Prints;         // not an information context
    LONG PrintsAfterStartDoc;
    // 9. Second copy: public DEVMODE and private part, and the custom papers.
    DriverDevMode PrivateCopy;
    LONG CustomPaperCount;
    CustomPaper CustomPapers[MAX_CUSTOM_PAPERS];
    // 10. Job identity.
    WCHAR ServerName[JOB_NAME_CHARS];
    WCHAR PrinterName[JOB_NAME_CHARS];
    WCHAR PortName[JOB_NAME_CHARS];
    WCHAR DocName[JOB_NAME_CHARS];
    // 11. Temporary surface for a carried page.
    HBITMAP hTempBitmap;
    SURFOBJ* TempSurface;
    LONG BitmapGivenAway;
    LONG SurfaceWidth;
    LONG SurfaceHeight;
    DWORD PageBitsSize;
    LONG Stride;
    // 12. Palette, last surface, drawing options.
    HPALETTE hPalette;
    SURFOBJ* LastSurface;
    SHORT BrushColorReductionMethod;
    SHORT BrushColorReductionThreshold;
    LONG GraphicEnhanceModeTransparent;
    LONG GraphicEnhanceModeRop;
    LONG CorrectionOnce;
    LONG SavedBackSideRotate;
    // Halftone state of this PDEV: the dither data, its contrast, the cells and the pattern buffer.
    BYTE DitherData[DITHER_DATA_SIZE];
    LONG DitherContrast;
    HALFTONESTATE Halftone;
    BYTE PatternBuffer[PATTERN_BUFFER_BYTES];
    // 13. Trailer and the page buffer.
    DWORD Tag3;  // PDEV_TAG_PHCT
    DWORD Tag4;  // PDEV_TAG_SDEV
    BYTE* Buffer;
    DWORD BufferUsed;
    DWORD BufferReserved;
};

// Process-wide job state, shared by every PDEV of the process.
struct JobGlobals {
    LONG DocStarted;
    LONG PageSentSinceStart;
    LONG PagesStarted;
    LONG ExtraPages;
    LONG KeepPageBitmap;
    LONG Scaled;
    FirstPageValues First;
    PreviousPageValues Prev;
    LONG SavedBindingEdge;
    LONG KeptFy;  // N-up vertical offset of an orientation change
    LONG HaveKeptFy;
    BYTE LastPageRecord[PAGE_RECORD_BYTES];
    LONG HaveLastPageRecord;
    BYTE SavedDevMode[DRIVER_DEVMODE_SIZE];
    LONG HaveSavedDevMode;
    BYTE LastDevMode[DRIVER_DEVMODE_SIZE];
    LONG HaveLastDevMode;
};

extern JobGlobals g_job;
extern CRITICAL_SECTION* g_moduleLock;
extern LONG g_countryCode;
extern HMODULE g_module;

// Module lock around the serialised hooks.
struct ModuleLockScope {
    ModuleLockScope();
    ~ModuleLockScope();
    ModuleLockScope(const ModuleLockScope&) = delete;
    ModuleLockScope& operator=(const ModuleLockScope&) = delete;
};

// ---- Entry (entry.cpp) ----

// The PDEV of a SURFOBJ after its checks, or none (foreign or damaged record, aborted job).
PDEV* CheckPdev(SURFOBJ* pso);
// A locked 1..32-bit engine bitmap over the given bits (or its own), associated with the PDEV's
// device without hooks; none on failure.
SURFOBJ* CreateTempSurface(PDEV* pdev, LONG width, LONG height, ULONG format, PVOID bits, HBITMAP* phbm);
void DeleteTempSurface(SURFOBJ* so, HBITMAP hbm);
ULONG FormatBitsPerPixel(ULONG format);
// Clears the flags and counters of the job globals.
void ClearJobGlobals();

// ---- PDEV set-up (setup.cpp) ----

// Takes a caller's DEVMODE in: the check, the rebuild, the job-wide settings. FALSE refuses it.
BOOL TakeDevModeIn(DriverDevMode* dm, DWORD size, LPCWSTR deviceName);
void LoadPdevSettings(PDEV* pdev, DriverDevMode* dm, PRINTER_INFO_2W* info);
void ComputePageContext(PDEV* pdev);
void ResolutionFromTable(DEVMODEW* d);
void CopyJobText(WCHAR* to, LPCWSTR from);
void FillDeviceCaps(PDEV* pdev, LPCWSTR logAddress, GDIINFO* gi, DEVINFO* di);
// The binding shifts in pixels from the binding edge code and the margins.
void ComputeBindingShifts(PDEV* pdev);
// The halftone cells of a PDEV from its dither data and contrast.
void BuildPdevHalftone(PDEV* pdev);

// ---- Configuration (config.cpp) ----

void ApplyStoredOptions(DriverDevMode* dm, LPCWSTR printerName, HANDLE printer);
BOOL FitDocumentToOptions(DriverDevMode* dm);
BOOL ClearUnsupportedFaxItems(DriverDevMode* dm, HANDLE printer);
LPWSTR GetConnectionPrinterName(HANDLE printer);  // LocalFree
BOOL IsSharedPrinterPort(HANDLE printer);
// A port of a shared printer of another computer: two backslashes, a host and a share.
BOOL IsSharedPort(LPCWSTR port);
LONG ReadNoBlankPaperOutMode();
LONG GetProfileShiftFlag(LONG profileIndex);
LONG ReadLandscapeBacksideReverse();
// The paper names of the working table from "PrinterDB", else the built-in names.
void LoadPrinterDBNames(HANDLE printer);
// User name and password of a PDEV and its DEVMODE copies wiped.
void WipeSecrets(PDEV* pdev);

// ---- N-up and booklet placement (nup.cpp) ----

// Moves a point or rectangle of the logical page into the page's cell of the page bitmap.
void PlacePoint(PDEV* pdev, const POINTL* in, POINTL* out);
void PlaceRect(PDEV* pdev, const RECTL* in, RECTL* out);
// The placed origin of the logical point (0, 0): where hooks that let the engine draw move the
// surface's first scan line.
void PlacedOrigin(PDEV* pdev, POINTL* out);
// Grid of the sheet and the cell of a page number.
void SheetGrid(const PDEV* pdev, LONG* columns, LONG* rows);
LONG CellIndex(LONG page, LONG cells, LONG order, LONG columns, LONG rows);
void DrawSeparators(PDEV* pdev, BYTE* rows, LONG rowBytes, LONG height);

// ---- Document and page cycle (doc.cpp) ----

void WINAPI WriteSpoolData(HANDLE PrtDev, LPVOID lpData, DWORD dwSize);
// A write to the spooler failed in this job: the job's output has ended.
BOOL SpoolFailed();

// ---- Sheet hand-over (sheet.cpp) ----

BOOL SendSheet(PDEV* pdev, SURFOBJ* pso);
void ReleasePageBuffer(PDEV* pdev);

extern "C" {
// The module's exports.
DECLSPEC_EXPORT BOOL APIENTRY DrvEnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded);
DECLSPEC_EXPORT VOID APIENTRY DrvDisableDriver(VOID);
DECLSPEC_EXPORT BOOL APIENTRY DrvQueryDriverInfo(DWORD dwMode, PVOID pBuffer, DWORD cbBuf, PDWORD pcbNeeded);
// The hooks of the function table (not exported: the engine takes them from DrvEnableDriver).
DHPDEV APIENTRY DrvEnablePDEV(DEVMODEW* pdm, LPWSTR pwszLogAddress, ULONG cPat, HSURF* phsurfPatterns,
                                              ULONG cjCaps, ULONG* pdevcaps, ULONG cjDevInfo, DEVINFO* pdi,
                                              HDEV hdev, LPWSTR pwszDeviceName, HANDLE hDriver);
VOID APIENTRY DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev);
VOID APIENTRY DrvDisablePDEV(DHPDEV dhpdev);
BOOL APIENTRY DrvResetPDEV(DHPDEV dhpdevOld, DHPDEV dhpdevNew);
HSURF APIENTRY DrvEnableSurface(DHPDEV dhpdev);
VOID APIENTRY DrvDisableSurface(DHPDEV dhpdev);
BOOL APIENTRY DrvStartDoc(SURFOBJ* pso, LPWSTR pwszDocName, DWORD dwJobId);
BOOL APIENTRY DrvEndDoc(SURFOBJ* pso, FLONG fl);
BOOL APIENTRY DrvStartPage(SURFOBJ* pso);
BOOL APIENTRY DrvSendPage(SURFOBJ* pso);
BOOL APIENTRY DrvStartBanding(SURFOBJ* pso, POINTL* pptl);
BOOL APIENTRY DrvNextBand(SURFOBJ* pso, POINTL* pptl);
ULONG APIENTRY DrvEscape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut);
ULONG APIENTRY DrvDrawEscape(SURFOBJ* pso, ULONG iEsc, CLIPOBJ* pco, RECTL* prcl, ULONG cjIn,
                                             PVOID pvIn);
BOOL APIENTRY DrvSetPalette(DHPDEV dhpdev, PALOBJ* ppalo, FLONG fl, ULONG iStart, ULONG cColors);
}
