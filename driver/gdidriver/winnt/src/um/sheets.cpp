// The property sheets' entry points: DrvDocumentPropertySheets, DrvDevicePropertySheets and
// PrinterProperties, the per-sheet context, the page tables and the write-back of the settings.
#include <wchar16.h>

#include <cstring>

#include "sheets.h"

namespace {

// The kind does double duty: it tells the loops which page a row is, and AddPage uses it as the
// index of the title slot in the context.
struct PageRow {
    SheetPageKind kind;
    int templateId;
    DWORD titleId;
    DLGPROC proc;
};

// Pages are added to the sheet in this order. DocumentInit passes over the kOtherPage row when
// GetUIOtherFlag gives 0.
const PageRow kDocumentPages[] = {
    {kPaperPage, 101, 10001, DocumentPageProc}, {kLayoutPage, 102, 10002, DocumentPageProc},
    {kQualityPage, 103, 10003, DocumentPageProc}, {kOutputPage, 104, 10004, DocumentPageProc},
    {kOtherPage, 123, 10017, DocumentPageProc},
};

// Two independent choices give four templates: the ControlRectOPDLG entry picks 121 over 105, then
// a DuplexUnit of 0 swaps 121 for 122 and 105 for 117. The second test compares with 121, so it
// has to run after the first.
int DeviceOptionsTemplate() {
    ControlRect r;
    int id = ReadControlRect(u"ControlRectOPDLG", &r) ? 121 : 105;
    if (DriverIniInt(u"UI", u"DuplexUnit", 0) == 0) id = id == 121 ? 122 : 117;
    return id;
}

// Null text yields an empty string, so a null result means only that the allocation failed. The
// terminator comes from GPTR's zeroed memory: "abc" allocates four WCHARs and copies three. The
// caller owns the block and releases it with GlobalFree.
LPWSTR CopyText(LPCWSTR text) {
    size_t n = text ? wcslen(text) : 0;
    auto* out = static_cast<LPWSTR>(GlobalAlloc(GPTR, (n + 1) * sizeof(WCHAR)));
    if (out && n) std::memcpy(out, text, n * sizeof(WCHAR));
    return out;
}

// Two values mean "no context": null, as in a freshly zeroed SheetContext, and
// INVALID_HANDLE_VALUE, which CreateActCtxW returns on failure.
BOOL ValidActCtx(HANDLE h) { return h && h != INVALID_HANDLE_VALUE; }

// Adds one page; FALSE when compstui refuses it.
BOOL AddPage(SheetContext* ctx, const PageRow& row, int templateId, HINSTANCE instance) {
    PROPSHEETPAGEW page{};
    page.dwSize = sizeof page;
    page.hInstance = instance;
    page.pszTemplate = MAKEINTRESOURCEW(templateId);
    page.pfnDlgProc = row.proc;
    // The page procedure reaches the shared context through this pointer, so the context has to
    // outlive the page. It is freed at DESTROY.
    page.lParam = reinterpret_cast<LPARAM>(ctx);
    if (LocalizedTextsAvailable()) {
        // The title stays the context's until DESTROY: the text buffer is shared by every lookup.
        GlobalFree(ctx->Titles[row.kind]);
        // If the copy fails, PSP_USETITLE stays off and the page shows the caption of its dialog
        // template, just as it does when no localized texts are available.
        ctx->Titles[row.kind] = CopyText(GetLocalizedString(row.titleId));
        if (ctx->Titles[row.kind]) {
            page.dwFlags |= PSP_USETITLE;
            page.pszTitle = ctx->Titles[row.kind];
        }
    }
    // 123 is the template of kOtherPage and 112 that of kAboutPage; these two get no Help button.
    if (templateId != 123 && templateId != 112) page.dwFlags |= PSP_HASHELP;
    if (ValidActCtx(ctx->ActCtx)) {
        page.dwFlags |= PSP_USEFUSIONCONTEXT;
        page.hActCtx = ctx->ActCtx;
    }
    return ctx->pfnComPropSheet(ctx->hComPropSheet, CPSFUNC_ADD_PROPSHEETPAGEW, reinterpret_cast<LPARAM>(&page), 0) !=
           0;
}

// Runs during DocumentInit for a port that IsPortZoomCapable turns down. N-up, separator and
// booklet are reset along with the zoom itself, so none of them stays set while scaling is off.
void DisableZoomFeatures(DriverSettings* s) {
    s->s.Job.FitToPage = 0;
    s->s.Job.Zoom = 1000;
    s->s.Layout.Nup = 0;
    s->s.Layout.Separator = 0;
    s->s.Layout.Booklet = 0;
}

// A null DEVMODE leaves the earlier copy and its flag as they were. The length comes from the
// caller's own size fields, so it is capped at DRIVER_DEVMODE_SIZE, and the buffer is cleared
// first so that a shorter DEVMODE does not keep the tail of a longer one before it.
void KeepInputDevMode(const DEVMODEW* in) {
    if (!in) return;
    size_t n = static_cast<size_t>(in->dmSize) + in->dmDriverExtra;
    if (n > DRIVER_DEVMODE_SIZE) n = DRIVER_DEVMODE_SIZE;
    std::memset(g_lastCallerDevMode, 0, sizeof g_lastCallerDevMode);
    std::memcpy(g_lastCallerDevMode, in, n);
    g_haveLastCallerDevMode = TRUE;
}

// Builds the context, settles the starting settings, then adds the pages. A failure after the
// context exists must free it here, because UserData does not point to it yet and DESTROY could
// not find it.
LONG DocumentInit(PPROPSHEETUI_INFO info, DOCUMENTPROPERTYHEADER* header) {
    auto* in = reinterpret_cast<DriverDevMode*>(header->pdmIn);
    auto* out = reinterpret_cast<DriverDevMode*>(header->pdmOut);
    KeepInputDevMode(header->pdmIn);
    if (!in && !out) return ERR_CPSUI_GETLASTERROR;
    SheetContext* ctx = CreateSheetContext(header->pszPrinterName, header->hPrinter, in);
    if (!ctx) return ERR_CPSUI_GETLASTERROR;
    ctx->Header = header;
    ctx->pfnComPropSheet = info->pfnComPropSheet;
    ctx->hComPropSheet = info->hComPropSheet;
    DriverSettings& s = ctx->Settings;
    // The caller's fields are merged into pdmOut and the settings are read back from there, which
    // takes both buffers. With only one of them, the settings CreateSheetContext loaded remain the
    // starting point.
    if (in && out) {
        MergeDevModeFields(header->fMode, out, in);
        DevModeToSettings(out, &s);
        RefreshAuthUserInfo(header->pszPrinterName, out);
    }
    // The zoom and Shift resets below follow this merge, so nothing it writes can bring back a
    // value they cleared.
    MergeStoredSettings(&s, header->pszPrinterName, header->hPrinter, TRUE);
    RuleInstalledOptions(&s);
    if (!IsPortZoomCapable(header->hPrinter)) DisableZoomFeatures(&s);
    // A negative index means no profile was found, and Shift then keeps its value.
    if (ctx->ProfileIndex >= 0 && GetProfileUIFlag(ctx->ProfileIndex, u"Shift") == 0) s.s.Job.Shift = 0;
    RuleFaxItems(&s, header->hPrinter);
    // A profile's resource module, when it loaded, supplies the dialog templates for all document
    // pages. It must stay loaded while the pages exist, which is why the context holds it until
    // FreeSheetContext.
    HINSTANCE instance = ctx->ProfileResource ? ctx->ProfileResource : SettingsModuleInstance();
    BOOL other = GetUIOtherFlag() != 0;
    for (const PageRow& row : kDocumentPages) {
        if (row.kind == kOtherPage && !other) continue;
        if (!AddPage(ctx, row, row.templateId, instance)) {
            FreeSheetContext(ctx);
            return ERR_CPSUI_GETLASTERROR;
        }
    }
    // Published only once the last page is in, so a failed init never leaves a freed context in
    // UserData.
    info->UserData = reinterpret_cast<ULONG_PTR>(ctx);
    info->Result = 1;
    return 1;
}

LONG DeviceInit(PPROPSHEETUI_INFO info, DEVICEPROPERTYHEADER* header) {
    SheetContext* ctx = CreateSheetContext(header->pszPrinterName, header->hPrinter, nullptr);
    if (!ctx) return ERR_CPSUI_GETLASTERROR;
    // With no document header, ApplySheetSettings writes neither the registry nor a DEVMODE for
    // this sheet. The settings are stored when DrvDevicePropertySheets gets SET_RESULT.
    ctx->Header = nullptr;
    ctx->pfnComPropSheet = info->pfnComPropSheet;
    ctx->hComPropSheet = info->hComPropSheet;
    // Built on each call, unlike kDocumentPages, because the first template depends on the
    // driver's ini values.
    const PageRow rows[] = {{kDevicePage, DeviceOptionsTemplate(), 10005, DevicePageProc},
                            {kAboutPage, 112, 10006, AboutPageProc}};
    for (const PageRow& row : rows) {
        if (!AddPage(ctx, row, row.templateId, SettingsModuleInstance())) {
            // A sheet that lost a page frees its context here; DESTROY then finds none.
            info->UserData = 0;
            FreeSheetContext(ctx);
            return ERR_CPSUI_GETLASTERROR;
        }
        info->UserData = reinterpret_cast<ULONG_PTR>(ctx);
        info->Result = 1;
    }
    return 1;
}

// For this reason code lParam is the header structure to fill in, not the document or device
// header. PSUIHDRF_NOAPPLYNOW removes the Apply button.
LONG InfoHeader(LPARAM lParam) {
    auto* h = reinterpret_cast<PROPSHEETUI_INFO_HEADER*>(lParam);
    if (!h) return ERR_CPSUI_GETLASTERROR;
    // The owner window stays as compstui gave it, so the sheet stays owned by the caller's window.
    h->cbSize = sizeof *h;
    h->Flags = PSUIHDRF_NOAPPLYNOW | PSUIHDRF_PROPTITLE;
    h->pTitle = nullptr;
    h->hInst = SettingsModuleInstance();
    h->IconID = 0;
    return 1;
}

// Sources 2 and 3 cross over because DMBIN_MIDDLE is 3 and DMBIN_LOWER is 2. The values from 257
// up lie above DMBIN_USER (256), the range left to drivers. An unlisted source becomes automatic
// selection.
LONG SourceBin(LONG source) {
    switch (source) {
        case 0: return DMBIN_AUTO;
        case 1: return 1;
        case 2: return 3;
        case 3: return 2;
        case 4: return 257;
        case 5: return 258;
        case 6: return DMBIN_MANUAL;
        case 7: return DMBIN_LARGECAPACITY;
        case 8: return 259;  // the roof cassette: a bin of its own, apart from every other source
        default: return DMBIN_AUTO;
    }
}

// Booklet is decided before binding and orientation are looked at. Otherwise the binding edge
// picks the value, landscape reverses it, and an Nup of 1 or 5 reverses it again. Portrait with
// BindingPosition 1 and Nup 0 gives DMDUP_VERTICAL; the same page with Nup 1 gives
// DMDUP_HORIZONTAL. An unknown orientation ignores Nup.
LONG DuplexValue(const LayoutSettings& l, short orientation, BOOL appDuplex) {
    if (!appDuplex || l.Duplex == 0) return DMDUP_SIMPLEX;
    if (l.Booklet) return DMDUP_HORIZONTAL;
    BOOL twoOrEight = l.Nup == 1 || l.Nup == 5;
    BOOL topBottom = l.BindingPosition == 0 || l.BindingPosition == 3;
    switch (orientation) {
        case DMORIENT_PORTRAIT:
            if (topBottom) return twoOrEight ? DMDUP_VERTICAL : DMDUP_HORIZONTAL;
            return twoOrEight ? DMDUP_HORIZONTAL : DMDUP_VERTICAL;
        case DMORIENT_LANDSCAPE:
            if (topBottom) return twoOrEight ? DMDUP_HORIZONTAL : DMDUP_VERTICAL;
            return twoOrEight ? DMDUP_VERTICAL : DMDUP_HORIZONTAL;
        default: return topBottom ? DMDUP_HORIZONTAL : DMDUP_VERTICAL;
    }
}

// Writes pdmOut only when the result is CPSUI_OK and the caller asked for output in fMode. In
// other cases, such as Cancel, just the result code is passed on and pdmOut stays untouched.
LONG DocumentSetResult(PPROPSHEETUI_INFO info, SheetContext* ctx, const SETRESULT_INFO* result) {
    DOCUMENTPROPERTYHEADER* header = ctx->Header;
    if (!header || !header->pdmOut) return ERR_CPSUI_GETLASTERROR;
    KeepInputDevMode(header->pdmIn);
    if (result->Result == CPSUI_OK && (header->fMode & (DM_OUT_DEFAULT | DM_OUT_BUFFER))) {
        LoadPaperNames();
        // The settings go into the DEVMODE and are read back, so ctx->Settings matches what the
        // DEVMODE carries when the source and resolution are taken from it below.
        SettingsToDevMode(&ctx->DevMode, &ctx->Settings);
        DevModeToSettings(&ctx->DevMode, &ctx->Settings);
        RefreshAuthUserInfo(ctx->PrinterName, &ctx->DevMode);
        CopyDevMode(&ctx->DevMode.dm, header->pdmIn, header->pdmOut);
        // The return value is the number of entries to store, so the registry block is that many
        // PrinterDBEntry records long. No names or no printer handle means no write.
        int names = LoadPaperNames();
        if (names > 0 && ctx->PrinterHandle)
            SetPrinterDataToRegistry(ctx->PrinterHandle, PaperNameCacheSlots(),
                                     static_cast<DWORD>(names) * sizeof(PrinterDBEntry), kPrinterDB);
        DEVMODEW* out = header->pdmOut;
        // The private part of pdmOut when it has one whole, else the working copy it was made from.
        const DriverDevMode* priv = out->dmSize == sizeof(DEVMODEW) && out->dmDriverExtra >= DRIVER_PRIVATE_SIZE
                                        ? reinterpret_cast<const DriverDevMode*>(out)
                                        : &ctx->DevMode;
        BOOL appDuplex = ApplicationDuplexSwitch(priv);
        // The public fields from here on are set after CopyDevMode, which would otherwise write
        // over them. Orientation is read from pdmOut itself, so the duplex value fits the page the
        // caller gets.
        out->dmDuplex = static_cast<short>(DuplexValue(priv->s.Layout, out->dmOrientation, appDuplex));
        out->dmDefaultSource = static_cast<short>(SourceBin(ctx->Settings.s.Job.Source));
        // Index 1 means 300 dpi and every other index 600.
        short dpi = ctx->Settings.s.Quality.ResolutionIndex == 1 ? 300 : 600;
        out->dmPrintQuality = dpi;
        out->dmYResolution = dpi;
        out->dmLogPixels = static_cast<WORD>(dpi);
        // In this case the quality field carries a negative DEVMODE quality code, -1 for 600 and
        // -2 for 300, while dmYResolution and dmLogPixels keep the dpi number.
        if (appDuplex) out->dmPrintQuality = dpi == 600 ? -1 : -2;
    }
    info->Result = static_cast<ULONG_PTR>(result->Result);
    return 1;
}

// The activation context of the module's own manifest (resource 2): common controls 6.
HANDLE CreateModuleActCtx() {
    WCHAR self[MAX_PATH];
    if (!GetModuleFileNameW(SettingsModuleInstance(), self, MAX_PATH)) return INVALID_HANDLE_VALUE;
    ACTCTXW act{};
    act.cbSize = sizeof act;
    // Without this flag CreateActCtxW ignores lpResourceName and does not look for manifest 2
    // inside the module.
    act.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    act.lpSource = self;
    act.lpResourceName = MAKEINTRESOURCEW(2);
    return CreateActCtxW(&act);
}

// Releases the lock on every return path of the entry points. A critical section can be entered
// again by the thread that owns it, so ApplySheetSettings may take the same lock inside such a
// call. Copying is deleted because a copy would leave the lock twice.
struct ModuleLockScope {
    ModuleLockScope() { EnterCriticalSection(ModuleLock()); }
    ~ModuleLockScope() { LeaveCriticalSection(ModuleLock()); }
    ModuleLockScope(const ModuleLockScope&) = delete;
    ModuleLockScope& operator=(const ModuleLockScope&) = delete;
};

// A UserData of 0, as after a failed DeviceInit, is accepted because FreeSheetContext ignores
// null. Clearing it keeps a repeated DESTROY from freeing the context twice.
LONG EndSheet(PPROPSHEETUI_INFO info) {
    FreeSheetContext(reinterpret_cast<SheetContext*>(info->UserData));
    info->UserData = 0;
    return 1;
}

}  // namespace

BOOL LocalizedTextsAvailable() { return CurrentCatalog() != nullptr || ResourceModule() != nullptr; }

// A negative index or one past the last profile gives null, as does a profile without a Resource
// entry. The caller owns the loaded module and must release it with FreeLibrary.
HMODULE LoadProfileResource(LONG n) {
    if (n < 0 || n >= GetProfileCount()) return nullptr;
    WCHAR name[MAX_PATH], path[MAX_PATH];
    if (!GetMultiDeviceString(n, u"Resource", name, MAX_PATH)) return nullptr;
    MakeModulePath(name, path);
    return LoadLibraryW(path);
}

// Without a profile the flags are left alone, so in a new context they stay at the zero GPTR gave
// them.
void ReadProfileVisibility(SheetContext* ctx) {
    if (GetProfileCount() <= 0 || ctx->ProfileIndex < 0) return;
    LONG n = ctx->ProfileIndex;
    ctx->ShowCassette2 = GetProfileUIFlag(n, u"Cassette2");
    ctx->ShowCassette3 = GetProfileUIFlag(n, u"Cassette3");
    ctx->ShowCassette4 = GetProfileUIFlag(n, u"Cassette4");
    ctx->ShowLargeCapacityCassette = GetProfileUIFlag(n, u"LargeCapacityCassette");
    ctx->ShowDuplexUnit = GetProfileUIFlag(n, u"DuplexUnit");
    ctx->ShowTwoBinTray = GetProfileUIFlag(n, u"2BinTray");
    ctx->ShowFinisher = GetProfileUIFlag(n, u"Finisher");
    ctx->ShowPunchUnit = GetProfileUIFlag(n, u"PunchUnit");
}

// Returns a complete context or null. GPTR zeroes every pointer, so FreeSheetContext can clean up
// one that is only partly built. The settings come from the store, or from the defaults when
// nothing is stored.
SheetContext* CreateSheetContext(LPCWSTR printerName, HANDLE printer, const DriverDevMode*) {
    auto* ctx = static_cast<SheetContext*>(GlobalAlloc(GPTR, sizeof(SheetContext)));
    if (!ctx) return nullptr;
    ctx->PrinterHandle = printer;
    ctx->ProfileIndex = GetProfileIndex(printer);
    ctx->ProfileResource = LoadProfileResource(ctx->ProfileIndex);
    ctx->PrinterName = CopyText(printerName);
    ctx->ActCtx = INVALID_HANDLE_VALUE;
    if (!ctx->PrinterName) {
        FreeSheetContext(ctx);
        return nullptr;
    }
    if (DriverSettings* stored = ReadStoredSettings(printerName, printer)) {
        ctx->Settings = *stored;
        // The settings include the Auth block, and LocalFree does not clear memory, so the
        // temporary copy is wiped first.
        SecureZeroMemory(stored, sizeof *stored);
        LocalFree(stored);
    } else {
        SetDefaultSettings(&ctx->Settings);
    }
    // This call and the next work on ctx->Settings and must follow the assignment above, which
    // replaces the whole structure.
    ReadDitherContrast(printerName, printer, &ctx->Settings);
    BuildPaperTable(printerName, printer, &ctx->Settings);
    ctx->ActCtx = CreateModuleActCtx();
    HANDLE probe = nullptr;
    // The handle is opened only to learn whether the user has full access to the printer, and is
    // closed at once. The sheet goes on using the caller's handle.
    PRINTER_DEFAULTSW def{nullptr, nullptr, PRINTER_ALL_ACCESS};
    if (OpenPrinterW(const_cast<LPWSTR>(printerName), &probe, &def)) {
        ctx->IsAdmin = 1;
        ClosePrinter(probe);
    }
    ReadProfileVisibility(ctx);
    return ctx;
}

// Releases what the context owns. The printer handle, the document header and the PSPINFO blocks
// belong to others and are left alone. The Auth blocks are wiped with SecureZeroMemory because a
// plain memset just before a free may be optimized away.
void FreeSheetContext(SheetContext* ctx) {
    if (!ctx) return;
    GlobalFree(ctx->PrinterName);
    for (LPWSTR& t : ctx->Titles) GlobalFree(t);
    if (ValidActCtx(ctx->ActCtx)) ReleaseActCtx(ctx->ActCtx);
    if (ctx->ProfileResource) FreeLibrary(ctx->ProfileResource);
    SecureZeroMemory(&ctx->Settings.s.Auth, sizeof ctx->Settings.s.Auth);
    SecureZeroMemory(&ctx->DevMode.s.Auth, sizeof ctx->DevMode.s.Auth);
    GlobalFree(ctx);
}

// compstui answers this call by sending PROPSHEETUI_REASON_SET_RESULT to the sheet's entry point,
// where the settings are written back. A page with no PSPINFO recorded is passed over.
void SetSheetResultOk(SheetContext* ctx, SheetPageKind kind) {
    PSPINFO* info = ctx ? ctx->PageInfo[kind] : nullptr;
    if (info && info->pfnComPropSheet)
        info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_SET_RESULT, reinterpret_cast<LPARAM>(info->hComPropSheet),
                              CPSUI_OK);
}

// Copies the sheet's settings to the process-wide "last used" blocks, then to the registry or the
// caller's DEVMODE, and last to the custom paper store. The lock is entered and left by hand, so a
// return added in between would leave it held.
void ApplySheetSettings(HWND page) {
    SheetContext* ctx = GetSheetContext(page);
    if (!ctx) return;
    DriverSettings& s = ctx->Settings;
    // The copies below are the process's: one sheet at a time writes them.
    EnterCriticalSection(ModuleLock());
    s.Basic.PaperIndex = GetComboIndexForValue(1107, s.s.Job.OriginalSize);
    s.Basic.SourceIndex = GetComboIndexForValue(1122, s.s.Job.Source);
    // Every orientation value except 1 counts as landscape.
    s.Basic.Landscape = s.s.Job.Orientation != 1;
    s.Basic.Copies = s.s.Job.Copies;
    s.Basic.Collate = s.s.Job.Collate;
    s.Basic.ReverseOrder = s.s.Job.OutputOrder;
    s.Basic.ResolutionIndex = GetComboIndexForValue(1206, s.s.Quality.ResolutionIndex);
    // The blocks are copied one by one, and Auth is not among them, so the process-wide copy does
    // not receive it here.
    g_lastDocSettings.Job = s.s.Job;
    g_lastDocSettings.Layout = s.s.Layout;
    g_lastDocSettings.Quality = s.s.Quality;
    g_lastDocSettings.Options = s.s.Options;
    g_lastDocSettings.Finishing = s.s.Finishing;
    g_lastDocSettings.Fax = s.s.Fax;
    g_haveLastDocSettings = TRUE;
    LONG count = s.s.Job.CustomPaperCount;
    // A count outside 0 to MAX_CUSTOM_PAPERS is treated as no custom papers, which keeps a bad
    // value from being stored. With a count of 0 the Papers array is left as it was.
    if (count < 0 || count > MAX_CUSTOM_PAPERS) count = 0;
    s.s.CustomPaperCount = count;
    if (count) std::memcpy(s.s.Papers, g_customPapers, sizeof s.s.Papers);
    DOCUMENTPROPERTYHEADER* header = ctx->Header;
    // DM_USER_DEFAULT sends the settings to the printer's registry data; any other document call
    // sends them to the DEVMODE. A device sheet has no header and takes neither path.
    if (header && (header->fMode & DM_USER_DEFAULT)) {
        SetPrinterDataToRegistry(ctx->PrinterHandle, &s, sizeof s, kPrinterData);
    } else if (header) {
        SettingsToDevMode(&ctx->DevMode, &s);
        DevModeToSettings(&ctx->DevMode, &s);
        if (header->pdmOut) CopyDevMode(&ctx->DevMode.dm, header->pdmIn, header->pdmOut);
    }
    WriteCustomPapers(count);
    g_customPaperCount = count;
    // This runs after either path, so the paper list reaches pdmOut even when the rest went to the
    // registry. It writes through the private layout and therefore asks for exactly this driver's
    // sizes.
    if (header && header->pdmOut && header->pdmOut->dmSize == sizeof(DEVMODEW) &&
        header->pdmOut->dmDriverExtra == DRIVER_PRIVATE_SIZE) {
        auto* out = reinterpret_cast<DriverDevMode*>(header->pdmOut);
        out->s.CustomPaperCount = count;
        if (count >= 1 && count <= MAX_CUSTOM_PAPERS) std::memcpy(out->s.Papers, g_customPapers, sizeof out->s.Papers);
    }
    LeaveCriticalSection(ModuleLock());
}

extern "C" {

DECLSPEC_EXPORT LONG WINAPI DrvDevicePropertySheets(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam);

DECLSPEC_EXPORT LONG WINAPI DrvDocumentPropertySheets(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam) {
    SettingsCallScope scope;
    // Every reason reads or writes the process's copies (names, paper table, input DEVMODE, the
    // last applied blocks): the whole call runs under the module lock.
    ModuleLockScope lock;
    GetCountryCode();
    // A null info pointer is a call without a user interface, and lParam is then the document
    // header itself. With a sheet, the header comes from lParamInit and lParam depends on the
    // reason.
    if (!pPSUIInfo) {
        auto* header = reinterpret_cast<DOCUMENTPROPERTYHEADER*>(lParam);
        if (!header) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return ERR_CPSUI_GETLASTERROR;
        }
        LoadPaperNames();
        return DocumentPropertiesNoUI(header);
    }
    auto* header = reinterpret_cast<DOCUMENTPROPERTYHEADER*>(pPSUIInfo->lParamInit);
    if (!header) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return ERR_CPSUI_GETLASTERROR;
    }
    // Only success matters here: it shows that the printer handle answers a query. The data is
    // freed unread.
    PRINTER_INFO_2W* printer = ReadPrinterInfo2(header->hPrinter);
    if (!printer) return ERR_CPSUI_GETLASTERROR;
    LocalFree(printer);
    auto* in = reinterpret_cast<DriverDevMode*>(header->pdmIn);
    if (in) {
        // The sizes are checked first because the code below treats the buffer as a whole
        // DriverDevMode and may write to it.
        if (in->dm.dmSize < sizeof(DEVMODEW) || in->dm.dmDriverExtra < DRIVER_PRIVATE_SIZE) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return ERR_CPSUI_GETLASTERROR;
        }
        // An invalid input DEVMODE is rebuilt in the caller's own buffer from the stored settings,
        // or from the defaults when there are none, so later steps start from usable values.
        if (!ValidateDevMode(in)) {
            DriverSettings rec;
            DriverSettings* stored = ReadStoredSettings(header->pszPrinterName, header->hPrinter);
            if (!stored) SetDefaultSettings(&rec);
            SettingsToDevMode(in, stored ? stored : &rec);
            if (stored) {
                SecureZeroMemory(stored, sizeof *stored);
                LocalFree(stored);
            }
            SecureZeroMemory(&rec, sizeof rec);
        }
    }
    // All three flags must be present. Setting DM_USER_DEFAULT here makes ApplySheetSettings write
    // to the registry.
    if (IsWindows2000() && (header->fMode & (DM_OUT_BUFFER | DM_IN_PROMPT | DM_IN_BUFFER)) ==
                               (DM_OUT_BUFFER | DM_IN_PROMPT | DM_IN_BUFFER))
        header->fMode |= DM_USER_DEFAULT;
    auto* ctx = reinterpret_cast<SheetContext*>(pPSUIInfo->UserData);
    switch (pPSUIInfo->Reason) {
        case PROPSHEETUI_REASON_INIT: {
            auto* out = reinterpret_cast<DriverDevMode*>(header->pdmOut);
            if (!in && out && !ValidateDevMode(out)) DocumentPropertiesNoUI(header);
            return DocumentInit(pPSUIInfo, header);
        }
        case PROPSHEETUI_REASON_GET_INFO_HEADER: return InfoHeader(lParam);
        case PROPSHEETUI_REASON_SET_RESULT:
            if (!ctx || !lParam) return ERR_CPSUI_GETLASTERROR;
            return DocumentSetResult(pPSUIInfo, ctx, reinterpret_cast<SETRESULT_INFO*>(lParam));
        case PROPSHEETUI_REASON_DESTROY: return EndSheet(pPSUIInfo);
        default: return ERR_CPSUI_GETLASTERROR;
    }
}

DECLSPEC_EXPORT LONG WINAPI DrvDevicePropertySheets(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam) {
    SettingsCallScope scope;
    auto* header = pPSUIInfo ? reinterpret_cast<DEVICEPROPERTYHEADER*>(pPSUIInfo->lParamInit) : nullptr;
    if (!header) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return ERR_CPSUI_GETLASTERROR;
    }
    // The name slot and the paper table the context builds are the process's.
    ModuleLockScope lock;
    // lstrcpynW cuts a long name to MAX_PATH - 1 characters and always terminates it; a null name
    // becomes an empty string.
    lstrcpynW(g_printerName, header->pszPrinterName ? header->pszPrinterName : u"", MAX_PATH);
    auto* ctx = reinterpret_cast<SheetContext*>(pPSUIInfo->UserData);
    switch (pPSUIInfo->Reason) {
        case PROPSHEETUI_REASON_INIT: return DeviceInit(pPSUIInfo, header);
        case PROPSHEETUI_REASON_GET_INFO_HEADER: return InfoHeader(lParam);
        case PROPSHEETUI_REASON_SET_RESULT:
            if (!ctx) return ERR_CPSUI_GETLASTERROR;
            MergeStoredSettings(&ctx->Settings, ctx->PrinterName, ctx->PrinterHandle, FALSE);
            SetPrinterDataToRegistry(ctx->PrinterHandle, &ctx->Settings, sizeof ctx->Settings, kPrinterData);
            return 1;
        case PROPSHEETUI_REASON_DESTROY: return EndSheet(pPSUIInfo);
        default: return ERR_CPSUI_GETLASTERROR;
    }
}

DECLSPEC_EXPORT BOOL WINAPI PrinterProperties(HWND hWnd, HANDLE hPrinter) {
    SettingsCallScope scope;
    DEVICEPROPERTYHEADER header{};
    header.cbSize = sizeof header;
    header.hPrinter = hPrinter;
    WCHAR name[MAX_PATH] = {};
    EnterCriticalSection(ModuleLock());
    DWORD one = 1;
    // The write doubles as a test of the caller's rights: if it fails, the sheet is opened with
    // DPS_NOPERMISSION.
    if (SetPrinterDataW(hPrinter, const_cast<LPWSTR>(u"Permission"), REG_DWORD, reinterpret_cast<LPBYTE>(&one),
                        sizeof one) != ERROR_SUCCESS)
        header.Flags |= DPS_NOPERMISSION;
    // The context reads the stored settings by the printer's name: the header carries it.
    if (PRINTER_INFO_2W* info = ReadPrinterInfo2(hPrinter)) {
        lstrcpynW(name, info->pPrinterName ? info->pPrinterName : u"", MAX_PATH);
        LocalFree(info);
    }
    // The lock is given up before the sheet opens. CommonPropertySheetUIW does not return until
    // the sheet closes, and holding the lock that long would block other threads' driver calls.
    LeaveCriticalSection(ModuleLock());
    // The header points at this local buffer, which stays valid because the sheet call is modal.
    header.pszPrinterName = name;
    // Activated before compstui.dll is loaded so that it and the sheet bind to common controls 6.
    HANDLE act = CreateModuleActCtx();
    ULONG_PTR cookie = 0;
    BOOL active = ValidActCtx(act) && ActivateActCtx(act, &cookie);
    HMODULE compstui = LoadLibraryW(u"compstui.dll");
    using Sheet_t = LONG(WINAPI*)(HWND, PFNPROPSHEETUI, LPARAM, LPDWORD);
    auto sheet = compstui ? reinterpret_cast<Sheet_t>(
                                reinterpret_cast<void (*)()>(GetProcAddress(compstui, "CommonPropertySheetUIW")))
                          : nullptr;
    // Saved now because the cleanup calls below can change the thread's last error.
    DWORD error = GetLastError();
    BOOL ok = FALSE;
    if (sheet) {
        DWORD result = 0;
        sheet(hWnd, DrvDevicePropertySheets, reinterpret_cast<LPARAM>(&header), &result);
        // A result of 0 is CPSUI_CANCEL, so closing the sheet with Cancel also returns FALSE.
        ok = result != 0;
        error = ok ? ERROR_SUCCESS : GetLastError();
    }
    if (compstui) FreeLibrary(compstui);
    // The context must be deactivated on this thread before its last reference is released.
    if (active) DeactivateActCtx(0, cookie);
    if (ValidActCtx(act)) ReleaseActCtx(act);
    // If the sheet function was not found and no error was recorded, ERROR_PROC_NOT_FOUND stands
    // in, so that failure never reports success.
    SetLastError(sheet ? error : (error ? error : ERROR_PROC_NOT_FOUND));
    return ok;
}

}  // extern "C"
