// GDI objects and printer DCs: the driver's enable, PDEV, surface, document, page or band,
// reset and end calls in the order Windows makes them.
#include <cstring>
#include <mutex>

#include "gdi/gdi.h"
#include "plat/testing.h"

namespace plat::gdi {
namespace {

// Holds the GDI handle tables and drives a printer driver through its callbacks. Objects and DCs
// live in maps under one lock, and applications see only handle values. OpenDc opens the printer,
// loads its driver and creates a PDEV; StartDocW adds a spool job and a surface, StartPage and
// EndPage deliver pages or bands, and EndDoc or AbortDoc takes the surface away again. The inDoc
// and inPage flags keep these calls in order, and ResetDCW may swap the PDEV only outside a page.
struct Tables {
    // Recursive because holders call functions that lock again: OpenDc calls Stock and ObjectOf
    // with it held, and SelectObject goes on to the bitmap and region code.
    std::recursive_mutex lock;
    std::map<uintptr_t, std::shared_ptr<Object>> objects;
    std::map<uintptr_t, std::unique_ptr<Dc>> dcs;
    std::map<HMODULE, int> drivers;  // enabled driver modules and their DCs
    // Raised by 4 before each use, so the first handle is 0x40004 and the next 0x40008. It is
    // never lowered, so a deleted handle's value is not given out again.
    uintptr_t next = 0x40000;
    // Stock index to the handle already made for it in objects.
    std::map<int, uintptr_t> stock;
};
// A function-local static is built on first use, so static initializers in other files can call in
// here before this file's own have run.
Tables& T() {
    static Tables t;
    return t;
}

}  // namespace

// Objects and DCs share one run of handle values.
template <class Map, class V>
uintptr_t Insert(Map& map, V value) {
    auto& t = T();
    std::lock_guard<std::recursive_mutex> guard(t.lock);
    uintptr_t id = t.next += 4;
    map[id] = std::move(value);
    return id;
}

HGDIOBJ AddObject(std::shared_ptr<Object> o) { return reinterpret_cast<HGDIOBJ>(Insert(T().objects, std::move(o))); }

// Searches by pointer, in time linear in the number of objects. Null comes back for a null pointer
// or an object whose handle has been deleted.
HGDIOBJ HandleOf(const Object* o) {
    auto& t = T();
    std::lock_guard<std::recursive_mutex> guard(t.lock);
    for (auto& [id, obj] : t.objects)
        if (obj.get() == o) return reinterpret_cast<HGDIOBJ>(id);
    return nullptr;
}

std::recursive_mutex& Lock() { return T().lock; }

HDC AddDc(std::unique_ptr<Dc> dc) { return reinterpret_cast<HDC>(Insert(T().dcs, std::move(dc))); }

// Moves ownership to the caller and then drops the entry, so DcOf no longer finds the handle while
// the caller takes the DC apart.
std::unique_ptr<Dc> TakeDc(HDC h) {
    auto& t = T();
    std::lock_guard<std::recursive_mutex> guard(t.lock);
    auto it = t.dcs.find(reinterpret_cast<uintptr_t>(h));
    if (it == t.dcs.end()) return nullptr;
    auto dc = std::move(it->second);
    t.dcs.erase(it);
    return dc;
}

// Makes each stock object on first request and remembers its handle, so the same index gives the
// same handle every time. An unknown index returns null and leaves nothing in the tables.
HGDIOBJ Stock(int i) {
    auto& t = T();
    std::lock_guard<std::recursive_mutex> guard(t.lock);
    auto it = t.stock.find(i);
    if (it != t.stock.end()) return reinterpret_cast<HGDIOBJ>(it->second);
    auto o = std::make_shared<Object>();
    o->stock = true;
    switch (i) {
        case WHITE_BRUSH: case LTGRAY_BRUSH: case GRAY_BRUSH: case DKGRAY_BRUSH: case BLACK_BRUSH: {
            // The stock index is itself the subscript, since WHITE_BRUSH to BLACK_BRUSH are 0 to
            // 4: DKGRAY_BRUSH is 3 and gives level 64.
            static const BYTE level[] = {255, 192, 128, 64, 0};
            o->kind = Kind::Brush;
            o->color = RGB(level[i], level[i], level[i]);
            break;
        }
        case NULL_BRUSH: o->kind = Kind::Brush; o->brushStyle = BS_NULL; break;
        // The pen cases do not set kind, and BLACK_PEN sets nothing at all, so they rest on the
        // defaults of a fresh Object. Changing those defaults changes the stock pens.
        case WHITE_PEN: o->color = RGB(255, 255, 255); break;
        case BLACK_PEN: break;
        case NULL_PEN: o->penStyle = PS_NULL; break;
        case SYSTEM_FONT: case DEFAULT_GUI_FONT: o->kind = Kind::Font; break;  // the device's default font
        case ANSI_VAR_FONT: case ANSI_FIXED_FONT: case OEM_FIXED_FONT: o->kind = Kind::Font; break;
        case kStockBitmap:  // what a new memory DC holds: one monochrome pixel
            o->kind = Kind::Bitmap;
            o->width = o->height = 1;
            // One pixel still takes a full 16-bit row, hence two bytes, the same row rule as in
            // CreateBitmap.
            o->bits.assign(2, 0);
            break;
        default: return nullptr;
    }
    if (o->kind == Kind::Font) o->lf = text::StockLogFont(i);  // printer DCs still take the device's own
    uintptr_t id = t.next += 4;
    t.objects[id] = o;
    t.stock[i] = id;
    return reinterpret_cast<HGDIOBJ>(id);
}

namespace {

template <class F>
F Fn(const Dc& dc, ULONG index) {
    // A driver lists only the functions it implements, so a missing index is normal. Callers must
    // test the result for null before calling it.
    auto it = dc.fn.find(index);
    return it == dc.fn.end() ? nullptr : reinterpret_cast<F>(reinterpret_cast<void*>(it->second));
}

std::u16string Text(LPCWSTR s) { return s ? std::u16string(s) : std::u16string(); }

// Does nothing without a surface, so teardown paths may call it again after AbortDoc or EndDoc has
// already done so.
void DisableSurface(Dc& dc) {
    if (!dc.hsurf) return;
    // The lock is given up before the driver destroys the surface, because so points into it.
    if (dc.so) EngUnlockSurface(dc.so);
    dc.so = nullptr;
    if (auto f = Fn<PFN_DrvDisableSurface>(dc, INDEX_DrvDisableSurface)) f(dc.dhpdev);
    dc.hsurf = nullptr;
}

// On return hsurf and so are either both set or both null; DisableSurface and ResetDCW test only
// hsurf and rely on that.
bool EnableSurface(Dc& dc) {
    auto f = Fn<PFN_DrvEnableSurface>(dc, INDEX_DrvEnableSurface);
    dc.hsurf = f ? f(dc.dhpdev) : nullptr;
    dc.so = dc.hsurf ? EngLockSurface(dc.hsurf) : nullptr;
    if (!dc.so) {
        dc.hsurf = nullptr;
        return false;
    }
    // Driver calls receive just the SURFOBJ, so it has to lead back to the PDEV and the device.
    dc.so->dhpdev = dc.dhpdev;
    dc.so->hdev = reinterpret_cast<HDEV>(dc.device.get());
    return true;
}

// A new PDEV for the DC's device with a DEVMODE; fills the device's capabilities.
DHPDEV EnablePdev(Dc& dc, eng::Device& dev, const DEVMODEW* pdm) {
    // The new PDEV is returned and not stored in dc.dhpdev, which lets ResetDCW hold the old and
    // the new one at the same time.
    auto enable = Fn<PFN_DrvEnablePDEV>(dc, INDEX_DrvEnablePDEV);
    if (!enable) return nullptr;
    std::vector<BYTE> dm;
    // The driver's private data follows the public part, so both lengths count: dmSize 220 with
    // dmDriverExtra 100 copies 320 bytes. The driver then works on this copy and not on the
    // caller's DEVMODE.
    if (pdm) dm.assign(reinterpret_cast<const BYTE*>(pdm), reinterpret_cast<const BYTE*>(pdm) + pdm->dmSize + pdm->dmDriverExtra);
    HSURF patterns[HS_DDI_MAX] = {};
    // The driver takes writable strings, so it gets local copies and cannot alter the names kept
    // in the DC.
    std::u16string port = dc.port, name = dc.printerName;
    DHPDEV pdev = enable(dm.empty() ? nullptr : reinterpret_cast<DEVMODEW*>(dm.data()), port.data(), HS_DDI_MAX,
                         patterns, sizeof(GDIINFO), reinterpret_cast<ULONG*>(&dev.gdi), sizeof(DEVINFO), &dev.devinfo,
                         reinterpret_cast<HDEV>(&dev), name.data(), dc.printer);
    if (!pdev) return nullptr;
    dev.dhpdev = pdev;
    dev.printer = dc.printer;
    dev.palette = eng::PaletteOf(dev.devinfo.hpalDefault);
    if (!dev.palette) dev.palette = std::make_shared<eng::Palette>();  // PAL_RGB
    if (auto complete = Fn<PFN_DrvCompletePDEV>(dc, INDEX_DrvCompletePDEV))
        complete(pdev, reinterpret_cast<HDEV>(&dev));
    // Stored only once the driver has accepted it, so a failed reset keeps the previous settings.
    dc.devmode = dm;
    return pdev;
}

// Called with the table lock held, since it changes the driver counts without locking.
void ReleaseDriver(HMODULE module) {
    auto& t = T();
    // With two DCs on one module, the first release takes the count from 2 to 1 and stops here;
    // the second reaches 0 and goes on to disable the driver.
    if (--t.drivers[module] > 0) return;
    t.drivers.erase(module);
    // Must come before FreeLibrary, as the function lives in that module.
    if (auto f = reinterpret_cast<PFN_DrvDisableDriver>(reinterpret_cast<void*>(GetProcAddress(module, "DrvDisableDriver"))))
        f();
    FreeLibrary(module);
}

void ResetHook() {
    auto& t = T();
    std::lock_guard<std::recursive_mutex> guard(t.lock);
    t.dcs.clear();
}
// The comma expression runs the registration during static initialization; true merely gives the
// constant its value.
[[maybe_unused]] const bool g_registered = (PlatRegisterResetHook(ResetHook), true);

}  // namespace

// For a printer DC this is the printable area cut down to the surface. A page of 4800 by 6600 with
// a band surface of 4800 by 512 gives 4800 by 512; before StartDocW there is no surface and the
// whole page counts.
RECTL Dc::Clip() const {
    if (OverBitmap()) return BoundsOf(ClipArea());
    RECTL r{0, 0, static_cast<LONG>(device->gdi.ulHorzRes), static_cast<LONG>(device->gdi.ulVertRes)};
    if (so) {
        r.right = std::min(r.right, so->sizlBitmap.cx);
        r.bottom = std::min(r.bottom, so->sizlBitmap.cy);
    }
    return r;
}

// Gives null for an unknown handle and also for one of another kind. The shared reference keeps
// the object alive even if its handle is deleted meanwhile.
std::shared_ptr<Object> ObjectOf(HGDIOBJ h, Kind kind) {
    auto& t = T();
    std::lock_guard<std::recursive_mutex> guard(t.lock);
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(h));
    return it != t.objects.end() && it->second->kind == kind ? it->second : nullptr;
}

// The pointer is borrowed and the lock is released on return, so it is good only until the DC
// leaves the table through DeleteDC, TakeDc or the reset hook.
Dc* DcOf(HDC h) {
    auto& t = T();
    std::lock_guard<std::recursive_mutex> guard(t.lock);
    auto it = t.dcs.find(reinterpret_cast<uintptr_t>(h));
    return it == t.dcs.end() ? nullptr : it->second.get();
}

}  // namespace plat::gdi

using namespace plat::gdi;

namespace {

// Builds a printer or information DC in stages. Each failure exit releases what the earlier stages
// acquired, and the DC gets a handle only at the very end, so no caller can reach a half-built
// one.
HDC OpenDc(LPCWSTR pszDevice, LPCWSTR pszPort, const DEVMODEW* pdm, DcKind kind) {
    if (!pszDevice || !*pszDevice) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto dc = std::make_unique<Dc>();
    dc->kind = kind;
    if (!OpenPrinterW(const_cast<LPWSTR>(pszDevice), &dc->printer, nullptr)) return nullptr;
    DWORD need = 0;
    // This first call only asks for the size; a size still at zero means the query failed.
    GetPrinterW(dc->printer, 2, nullptr, 0, &need);
    std::vector<BYTE> info(need ? need : 1);
    if (!need || !GetPrinterW(dc->printer, 2, info.data(), need, &need)) {
        ClosePrinter(dc->printer);
        return nullptr;
    }
    auto* pi = reinterpret_cast<PRINTER_INFO_2W*>(info.data());
    dc->printerName = Text(pi->pPrinterName);
    dc->port = pszPort && *pszPort ? Text(pszPort) : Text(pi->pPortName);
    // pdm may now point into info, so that buffer has to live until EnablePdev has copied the
    // settings.
    if (!pdm) pdm = pi->pDevMode;  // the printer's default settings, when the spooler keeps them
    // The driver module named by the printer's driver information.
    GetPrinterDriverW(dc->printer, nullptr, 2, nullptr, 0, &need);
    std::vector<BYTE> drv(need ? need : 1);
    if (!need || !GetPrinterDriverW(dc->printer, nullptr, 2, drv.data(), need, &need)) {
        ClosePrinter(dc->printer);
        return nullptr;
    }
    dc->module = LoadLibraryW(reinterpret_cast<DRIVER_INFO_2W*>(drv.data())->pDriverPath);
    auto enableDriver = dc->module ? reinterpret_cast<PFN_DrvEnableDriver>(
                                         reinterpret_cast<void*>(GetProcAddress(dc->module, "DrvEnableDriver")))
                                   : nullptr;
    DRVENABLEDATA ded{};
    if (!enableDriver || !enableDriver(DDI_DRIVER_VERSION_NT5, sizeof ded, &ded)) {
        // The module is not yet in the driver counts here, so it is freed directly. Once counted
        // below, failures go through ReleaseDriver instead.
        if (dc->module) FreeLibrary(dc->module);
        ClosePrinter(dc->printer);
        SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER);
        return nullptr;
    }
    // The driver's table may be in any order, so entries are keyed by function index for Fn.
    for (ULONG i = 0; i < ded.c; ++i) dc->fn[ded.pdrvfn[i].iFunc] = ded.pdrvfn[i].pfn;
    auto& t = T();
    // Held to the end, through the driver's own enable call, so the count and the new DC change as
    // one step for other threads.
    std::lock_guard<std::recursive_mutex> guard(t.lock);
    ++t.drivers[dc->module];
    dc->device = std::make_unique<plat::eng::Device>();
    dc->dhpdev = EnablePdev(*dc, *dc->device, pdm);
    if (!dc->dhpdev) {
        ReleaseDriver(dc->module);
        ClosePrinter(dc->printer);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // A new DC starts with these stock objects selected, so its pen, brush and font slots are
    // filled from the outset.
    dc->st.pen = ObjectOf(Stock(BLACK_PEN), Kind::Pen);
    dc->st.brush = ObjectOf(Stock(WHITE_BRUSH), Kind::Brush);
    dc->st.font = ObjectOf(Stock(SYSTEM_FONT), Kind::Font);
    uintptr_t id = t.next += 4;
    t.dcs[id] = std::move(dc);
    return reinterpret_cast<HDC>(id);
}

// The surface a call that needs one is given; a PDEV without a surface gets a bare SURFOBJ.
SURFOBJ* SurfaceFor(Dc& dc, SURFOBJ& bare) {
    if (dc.so) return dc.so;
    // The caller supplies the storage, so the result must not be kept beyond the caller's use of
    // bare.
    bare = SURFOBJ{};
    bare.dhpdev = dc.dhpdev;
    bare.hdev = reinterpret_cast<HDEV>(dc.device.get());
    return &bare;
}

}  // namespace

extern "C" {

HDC WINAPI CreateDCW(LPCWSTR pwszDriver, LPCWSTR pwszDevice, LPCWSTR pszPort, const DEVMODEW* pdm) {
    // The driver name matters only for this test; a printer is found by its device name alone.
    if (IsDisplayDriver(pwszDriver)) return OpenDisplayDc();
    return OpenDc(pwszDevice, pszPort, pdm, DcKind::Printer);
}

HDC WINAPI CreateICW(LPCWSTR pszDriver, LPCWSTR pszDevice, LPCWSTR pszPort, const DEVMODEW* pdm) {
    // Loads the driver and makes a PDEV just as a printer DC does, but StartDocW refuses this
    // kind, so it can answer queries and never print.
    return OpenDc(pszDevice, pszPort, pdm, DcKind::Info);
}

int WINAPI AbortDoc(HDC hdc);

BOOL WINAPI DeleteDC(HDC hdc) {
    // Display and bitmap DCs have their own teardown; what follows is for printer and information
    // DCs.
    if (CloseDisplayDc(hdc) || CloseBitmapDc(hdc, false)) return TRUE;
    Dc* dc = DcOf(hdc);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Aborting comes first because the driver's end call still needs the surface and the PDEV. It
    // also removes the surface, which makes the next call a no-op.
    if (dc->inDoc) AbortDoc(hdc);
    DisableSurface(*dc);
    if (auto f = Fn<PFN_DrvDisablePDEV>(*dc, INDEX_DrvDisablePDEV)) f(dc->dhpdev);
    ClosePrinter(dc->printer);
    // Copied out because erasing the entry destroys the DC, while ReleaseDriver still needs the
    // module.
    HMODULE module = dc->module;
    auto& t = T();
    std::lock_guard<std::recursive_mutex> guard(t.lock);
    t.dcs.erase(reinterpret_cast<uintptr_t>(hdc));
    ReleaseDriver(module);
    return TRUE;
}

HDC WINAPI ResetDCW(HDC hdc, const DEVMODEW* lpdm) {
    Dc* dc = DcOf(hdc);
    if (!dc || !lpdm) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (dc->inPage) {
        SetLastError(ERROR_INVALID_PARAMETER);  // only between pages
        return nullptr;
    }
    auto dev = std::make_unique<plat::eng::Device>();
    // The new PDEV is made while the old one is still in use, so if the driver refuses the
    // settings the DC carries on unchanged.
    DHPDEV pdev = EnablePdev(*dc, *dev, lpdm);
    if (!pdev) return nullptr;
    // The fresh device knows nothing of a running job, so the number is carried over.
    dev->job = dc->job;
    auto reset = Fn<PFN_DrvResetPDEV>(*dc, INDEX_DrvResetPDEV);
    // Both PDEVs exist at this point, so the driver can carry state from the old to the new. A
    // driver without this function counts as having agreed.
    BOOL ok = reset ? reset(dc->dhpdev, pdev) : TRUE;
    // Read before DisableSurface clears hsurf.
    bool hadSurface = dc->hsurf != nullptr;
    DisableSurface(*dc);
    if (auto f = Fn<PFN_DrvDisablePDEV>(*dc, INDEX_DrvDisablePDEV)) f(dc->dhpdev);
    dc->dhpdev = pdev;
    dc->device = std::move(dev);
    // Entries gathered under the old device go with it.
    dc->fonts.clear();
    // A DC inside a document needs a surface of the new PDEV, and the driver is told of the
    // document again with the same name and job. Outside a document there is no surface to
    // replace.
    if (hadSurface) {
        if (!EnableSurface(*dc)) return nullptr;
        if (dc->inDoc)
            if (auto f = Fn<PFN_DrvStartDoc>(*dc, INDEX_DrvStartDoc)) f(dc->so, dc->docName.data(), dc->job);
    }
    if (!ok) SetLastError(ERROR_CAN_NOT_COMPLETE);
    return hdc;
}

int WINAPI GetDeviceCaps(HDC hdc, int index) {
    Dc* dc = DcOf(hdc);
    if (!dc) return 0;
    // The answers are the values the driver wrote when its PDEV was enabled, so they change after
    // ResetDCW. An unknown index gives 0, as a bad handle does.
    const GDIINFO& g = dc->device->gdi;
    switch (index) {
        case DRIVERVERSION: return static_cast<int>(g.ulVersion);
        case TECHNOLOGY: return static_cast<int>(g.ulTechnology);
        case HORZSIZE: return static_cast<int>(g.ulHorzSize);
        case VERTSIZE: return static_cast<int>(g.ulVertSize);
        case HORZRES: return static_cast<int>(g.ulHorzRes);
        case VERTRES: return static_cast<int>(g.ulVertRes);
        case BITSPIXEL: return static_cast<int>(g.cBitsPixel);
        case PLANES: return static_cast<int>(g.cPlanes);
        case NUMCOLORS: return static_cast<int>(g.ulNumColors);
        case NUMFONTS: return static_cast<int>(dc->device->devinfo.cFonts);
        case LOGPIXELSX: return static_cast<int>(g.ulLogPixelsX);
        case LOGPIXELSY: return static_cast<int>(g.ulLogPixelsY);
        case ASPECTX: return static_cast<int>(g.ulAspectX);
        case ASPECTY: return static_cast<int>(g.ulAspectY);
        case ASPECTXY: return static_cast<int>(g.ulAspectXY);
        case PHYSICALWIDTH: return g.szlPhysSize.cx;
        case PHYSICALHEIGHT: return g.szlPhysSize.cy;
        case PHYSICALOFFSETX: return g.ptlPhysOffset.x;
        case PHYSICALOFFSETY: return g.ptlPhysOffset.y;
        // The raster capabilities are a fixed set, the same for every device, and are not read
        // from the driver.
        case RASTERCAPS: {
            int caps = RC_BITBLT | RC_SCALING | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT | RC_STRETCHDIB;
            return caps | RC_BANDING;
        }
        default: return 0;
    }
}

int WINAPI ExtEscape(HDC hdc, int iEscape, int cjInput, LPCSTR lpInData, int cjOutput, LPSTR lpOutData) {
    Dc* dc = DcOf(hdc);
    auto f = dc ? Fn<PFN_DrvEscape>(*dc, INDEX_DrvEscape) : nullptr;
    // Zero also tells the caller that an escape is not supported, which fits a driver without an
    // escape function.
    if (!f) return 0;
    SURFOBJ bare;
    // SurfaceFor lets escapes work before StartDocW, when there is no surface. Negative sizes
    // become 0 first, since a plain cast would turn -1 into 4294967295.
    return static_cast<int>(f(SurfaceFor(*dc, bare), static_cast<ULONG>(iEscape), static_cast<ULONG>(std::max(0, cjInput)),
                              const_cast<char*>(lpInData), static_cast<ULONG>(std::max(0, cjOutput)), lpOutData));
}

int WINAPI Escape(HDC hdc, int iEscape, int cjIn, LPCSTR pvIn, LPVOID pvOut) {
    // The output size is not known here; the driver is told none beyond what the escape implies.
    int out = iEscape == GETTECHNOLOGY ? 8 : iEscape == SETCOPYCOUNT ? 4 : 0;
    return ExtEscape(hdc, iEscape, cjIn, pvIn, pvOut ? out : 0, static_cast<LPSTR>(pvOut));
}

// The spool job is opened first because the driver is given its number, then the surface is
// enabled, and then the driver starts the document. Information DCs and a second call inside a
// document are refused.
int WINAPI StartDocW(HDC hdc, const DOCINFOW* lpdi) {
    Dc* dc = DcOf(hdc);
    if (!dc || dc->kind != DcKind::Printer || dc->inDoc) {
        SetLastError(dc ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return SP_ERROR;
    }
    // Kept in the DC because ResetDCW passes the name to the driver again later.
    dc->docName = lpdi && lpdi->lpszDocName ? Text(lpdi->lpszDocName) : u"";
    DOC_INFO_1W di{dc->docName.data(), lpdi ? const_cast<LPWSTR>(lpdi->lpszOutput) : nullptr,
                   const_cast<LPWSTR>(u"RAW")};
    dc->job = StartDocPrinterW(dc->printer, 1, reinterpret_cast<LPBYTE>(&di));
    if (!dc->job) return SP_ERROR;
    dc->device->job = dc->job;
    auto startDoc = Fn<PFN_DrvStartDoc>(*dc, INDEX_DrvStartDoc);
    // The order of the tests matters: EnableSurface fills dc->so, which the driver's start call
    // receives.
    if (!EnableSurface(*dc) || !startDoc || !startDoc(dc->so, dc->docName.data(), dc->job)) {
        // Undoes the start in reverse, whichever step failed; with no surface made, this call does
        // nothing.
        DisableSurface(*dc);
        AbortPrinter(dc->printer);
        dc->job = dc->device->job = 0;
        return SP_ERROR;
    }
    // Set only when every step has worked, so StartPage, EndDoc and AbortDoc never act on a
    // document that failed to start.
    dc->inDoc = true;
    return static_cast<int>(dc->job);
}

int WINAPI StartPage(HDC hdc) {
    Dc* dc = DcOf(hdc);
    if (!dc || !dc->inDoc || dc->inPage) return SP_ERROR;
    StartPagePrinter(dc->printer);
    auto f = Fn<PFN_DrvStartPage>(*dc, INDEX_DrvStartPage);
    if (!f || !f(dc->so)) return SP_ERROR;
    dc->inPage = true;
    // Recorded drawing belongs to one page, so nothing from before is replayed on this one.
    dc->band.clear();
    return 1;
}

// Delivers the page in one of two ways, chosen by whether the surface is banding, and closes the
// spooler's page in both cases.
int WINAPI EndPage(HDC hdc) {
    Dc* dc = DcOf(hdc);
    if (!dc || !dc->inPage) return SP_ERROR;
    // Cleared before the driver is called, so a page that fails is closed too and cannot be ended
    // twice.
    dc->inPage = false;
    BOOL ok = TRUE;
    auto* surf = plat::eng::FromSurfobj(dc->so);
    if (surf->banding) {
        auto start = Fn<PFN_DrvStartBanding>(*dc, INDEX_DrvStartBanding);
        auto next = Fn<PFN_DrvNextBand>(*dc, INDEX_DrvNextBand);
        // The driver writes each band's origin here and sets x to -1 when no bands are left.
        POINTL org{0, 0};
        ok = start && next && start(dc->so, &org);
        // A driver that never ends its bands stops after as many bands as the page has rows.
        for (LONG bands = 0; ok && org.x != -1 && bands <= dc->so->sizlBitmap.cy; ++bands) {
            // The surface holds one band at a time, so the whole recorded page is drawn again for
            // each. With three bands, start gives the first origin, the operations run three
            // times, and the third call to next sets x to -1 and ends the loop.
            for (auto& op : dc->band) op(*dc);
            ok = next(dc->so, &org);
        }
        // The loop stopped at its limit and not at the driver's end mark, so the page counts as
        // failed.
        if (ok && org.x != -1) ok = FALSE;
        dc->band.clear();
    } else {
        // Without banding nothing is replayed; the driver gets the whole surface once.
        auto send = Fn<PFN_DrvSendPage>(*dc, INDEX_DrvSendPage);
        ok = send && send(dc->so);
    }
    EndPagePrinter(dc->printer);
    return ok ? 1 : SP_ERROR;
}

int WINAPI EndDoc(HDC hdc) {
    Dc* dc = DcOf(hdc);
    if (!dc || !dc->inDoc) return SP_ERROR;
    // An open page is finished first, so its content still reaches the driver before the document
    // ends.
    if (dc->inPage) EndPage(hdc);
    auto f = Fn<PFN_DrvEndDoc>(*dc, INDEX_DrvEndDoc);
    // Flag 0 is a normal end, where AbortDoc passes ED_ABORTDOC. The surface must still exist, so
    // it is disabled afterwards.
    BOOL ok = f && f(dc->so, 0);
    DisableSurface(*dc);
    // Comes after the driver's end call, so whatever the driver writes there still belongs to the
    // job.
    EndDocPrinter(dc->printer);
    dc->inDoc = false;
    dc->job = dc->device->job = 0;
    return ok ? 1 : SP_ERROR;
}

int WINAPI AbortDoc(HDC hdc) {
    Dc* dc = DcOf(hdc);
    if (!dc || !dc->inDoc) return SP_ERROR;
    dc->device->aborted = true;  // the engine's abort check answers TRUE while the driver ends
    auto f = Fn<PFN_DrvEndDoc>(*dc, INDEX_DrvEndDoc);
    if (f) f(dc->so, ED_ABORTDOC);
    DisableSurface(*dc);
    AbortPrinter(dc->printer);
    // An open page is dropped here without being sent, and its recorded drawing goes with it.
    dc->inDoc = dc->inPage = false;
    dc->band.clear();
    // The device outlives the document, so the flag is lowered for the next StartDocW on this DC.
    dc->device->aborted = false;
    dc->job = dc->device->job = 0;
    return 1;
}

// Objects.
HPEN WINAPI CreatePen(int iStyle, int cWidth, COLORREF color) {
    auto o = std::make_shared<Object>();
    o->kind = Kind::Pen;
    o->penStyle = static_cast<UINT>(iStyle);
    o->penWidth = std::max(0, cWidth);
    // Keeps just the red, green and blue bytes: 0x02FF8000 becomes 0xFF8000.
    o->color = color & 0xFFFFFF;
    return reinterpret_cast<HPEN>(AddObject(o));
}

HBRUSH WINAPI CreateSolidBrush(COLORREF color) {
    auto o = std::make_shared<Object>();
    o->kind = Kind::Brush;
    o->color = color & 0xFFFFFF;
    return reinterpret_cast<HBRUSH>(AddObject(o));
}

HBRUSH WINAPI CreateHatchBrush(int iHatch, COLORREF color) {
    if (iHatch < HS_HORIZONTAL || iHatch > HS_DIAGCROSS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto o = std::make_shared<Object>();
    o->kind = Kind::Brush;
    o->brushStyle = BS_HATCHED;
    o->hatch = static_cast<ULONG_PTR>(iHatch);
    o->color = color & 0xFFFFFF;
    return reinterpret_cast<HBRUSH>(AddObject(o));
}

HBRUSH WINAPI CreatePatternBrush(HBITMAP hbm) {
    auto bmp = ObjectOf(hbm, Kind::Bitmap);
    if (!bmp) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    auto o = std::make_shared<Object>();
    o->kind = Kind::Brush;
    o->brushStyle = BS_PATTERN;
    o->pattern = CopyForPattern(*bmp);  // the brush keeps its own copy
    return reinterpret_cast<HBRUSH>(AddObject(o));
}

HBRUSH WINAPI CreateBrushIndirect(const LOGBRUSH* plbrush) {
    if (!plbrush) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // lbHatch changes meaning with the style: a hatch index, a bitmap handle or a pointer to a
    // packed DIB.
    switch (plbrush->lbStyle) {
        case BS_SOLID: return CreateSolidBrush(plbrush->lbColor);
        // This is the shared stock handle, not a new object; DeleteObject on it reports success
        // and removes nothing.
        case BS_NULL: return reinterpret_cast<HBRUSH>(Stock(NULL_BRUSH));
        case BS_HATCHED: return CreateHatchBrush(static_cast<int>(plbrush->lbHatch), plbrush->lbColor);
        case BS_PATTERN: return CreatePatternBrush(reinterpret_cast<HBITMAP>(plbrush->lbHatch));
        case BS_DIBPATTERNPT:
            // For this style the low word of lbColor is not a colour but tells how the DIB's
            // colour table is to be read.
            return CreateDIBPatternBrushPt(reinterpret_cast<const void*>(plbrush->lbHatch), LOWORD(plbrush->lbColor));
        default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
    }
}

HBITMAP WINAPI CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitCount, const void* lpBits) {
    // The size is multiplied in 64 bits because 65536 by 65536 would overflow an int. 8192 by 8192
    // is exactly 1 << 26 pixels and still passes.
    if (nWidth <= 0 || nHeight <= 0 || nPlanes != 1 ||
        (nBitCount != 1 && nBitCount != 4 && nBitCount != 8 && nBitCount != 16 && nBitCount != 24 && nBitCount != 32) ||
        static_cast<long long>(nWidth) * nHeight > (1 << 26)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto o = std::make_shared<Object>();
    o->kind = Kind::Bitmap;
    o->width = nWidth;
    o->height = nHeight;
    o->bpp = static_cast<int>(nBitCount);
    // Rows are padded to 16 bits, not to 32 as in a DIB: 3 pixels at 24 bits are 72 bits, which
    // round up to 5 words or 10 bytes.
    size_t row = ((static_cast<size_t>(nWidth) * nBitCount + 15) / 16) * 2;
    o->bits.assign(row * nHeight, 0);
    // The caller's buffer must hold all rows with that same padding. With a null pointer the
    // bitmap stays zeroed.
    if (lpBits) std::memcpy(o->bits.data(), lpBits, o->bits.size());
    return reinterpret_cast<HBITMAP>(AddObject(o));
}

HFONT WINAPI CreateFontIndirectW(const LOGFONTW* lplf) {
    if (!lplf) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto o = std::make_shared<Object>();
    o->kind = Kind::Font;
    o->lf = *lplf;
    // The caller's name may fill the whole array, so a terminator is forced at the end.
    o->lf.lfFaceName[LF_FACESIZE - 1] = 0;
    return reinterpret_cast<HFONT>(AddObject(o));
}

HFONT WINAPI CreateFontW(int cHeight, int cWidth, int cEscapement, int cOrientation, int cWeight, DWORD bItalic,
                         DWORD bUnderline, DWORD bStrikeOut, DWORD iCharSet, DWORD iOutPrecision, DWORD iClipPrecision,
                         DWORD iQuality, DWORD iPitchAndFamily, LPCWSTR pszFaceName) {
    LOGFONTW lf{};
    lf.lfHeight = cHeight;
    lf.lfWidth = cWidth;
    lf.lfEscapement = cEscapement;
    lf.lfOrientation = cOrientation;
    lf.lfWeight = cWeight;
    lf.lfItalic = static_cast<BYTE>(bItalic);
    lf.lfUnderline = static_cast<BYTE>(bUnderline);
    lf.lfStrikeOut = static_cast<BYTE>(bStrikeOut);
    lf.lfCharSet = static_cast<BYTE>(iCharSet);
    lf.lfOutPrecision = static_cast<BYTE>(iOutPrecision);
    lf.lfClipPrecision = static_cast<BYTE>(iClipPrecision);
    lf.lfQuality = static_cast<BYTE>(iQuality);
    lf.lfPitchAndFamily = static_cast<BYTE>(iPitchAndFamily);
    // Copies at most LF_FACESIZE - 1 characters. The zeroed structure supplies the terminator, and
    // a null name leaves the face empty.
    for (int i = 0; pszFaceName && pszFaceName[i] && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = pszFaceName[i];
    return CreateFontIndirectW(&lf);
}

HGDIOBJ WINAPI GetStockObject(int i) { return Stock(i); }

// The handle's kind decides which slot is replaced; bitmaps and regions go to their own functions
// because selecting them changes more than a slot.
HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h) {
    Dc* dc = DcOf(hdc);
    auto& t = T();
    std::lock_guard<std::recursive_mutex> guard(t.lock);
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(h));
    if (!dc || it == t.objects.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    std::shared_ptr<Object>* slot = nullptr;
    switch (it->second->kind) {
        case Kind::Pen: slot = &dc->st.pen; break;
        case Kind::Brush: slot = &dc->st.brush; break;
        case Kind::Font: slot = &dc->st.font; break;
        case Kind::Bitmap: return SelectBitmap(hdc, *dc, it->second);
        case Kind::Region:
            // A region yields no old handle: the result is the int from SelectClipRgn, cast to a
            // handle.
            return reinterpret_cast<HGDIOBJ>(static_cast<INT_PTR>(SelectClipRgn(hdc, reinterpret_cast<HRGN>(h))));
        default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
    }
    HGDIOBJ old = nullptr;
    // The slot holds the object and not its handle, so the handle to return is looked up by
    // comparing pointers.
    for (auto& [id, o] : t.objects)
        if (o == *slot) old = reinterpret_cast<HGDIOBJ>(id);
    *slot = it->second;
    return old;
}

BOOL WINAPI DeleteObject(HGDIOBJ ho) {
    auto& t = T();
    std::lock_guard<std::recursive_mutex> guard(t.lock);
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(ho));
    if (it == t.objects.end()) return FALSE;
    // Stock objects are shared by all DCs, so the call succeeds but leaves them in place.
    if (it->second->stock) return TRUE;
    if (it->second->selectedIn) return FALSE;  // a bitmap still in a memory DC
    t.objects.erase(it);  // a DC that has it selected keeps its own reference
    return TRUE;
}

// With a null pv the result is the size needed. Otherwise the structure is copied whole or not at
// all: a 16-byte LOGPEN asked for with c of 8 writes nothing and returns 0.
int WINAPI GetObjectW(HANDLE h, int c, LPVOID pv) {
    auto& t = T();
    std::lock_guard<std::recursive_mutex> guard(t.lock);
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(h));
    if (it == t.objects.end()) return 0;
    const Object& o = *it->second;
    switch (o.kind) {
        case Kind::Pen: {
            LOGPEN lp{o.penStyle, {o.penWidth, 0}, o.color};
            if (pv && c >= static_cast<int>(sizeof lp)) std::memcpy(pv, &lp, sizeof lp);
            return pv ? (c >= static_cast<int>(sizeof lp) ? sizeof lp : 0) : sizeof lp;
        }
        case Kind::Brush: {
            LOGBRUSH lb{o.brushStyle, o.color, o.hatch};
            if (pv && c >= static_cast<int>(sizeof lb)) std::memcpy(pv, &lb, sizeof lb);
            return pv ? (c >= static_cast<int>(sizeof lb) ? sizeof lb : 0) : sizeof lb;
        }
        case Kind::Font:
            if (pv && c >= static_cast<int>(sizeof(LOGFONTW))) std::memcpy(pv, &o.lf, sizeof(LOGFONTW));
            return pv ? (c >= static_cast<int>(sizeof(LOGFONTW)) ? sizeof(LOGFONTW) : 0) : sizeof(LOGFONTW);
        case Kind::Bitmap: return BitmapObject(o, c, pv);
        case Kind::Region: return 0;
    }
    return 0;
}

// State.
#define DC_OR(ret)                              \
    Dc* dc = DcOf(hdc);                         \
    if (!dc) {                                  \
        SetLastError(ERROR_INVALID_HANDLE);     \
        return ret;                             \
    }

}  // extern "C"

namespace {
// Sets one drawing-state value and gives the old one; `err` for a bad DC or a refused value.
template <class T>
T Exchange(HDC hdc, T State::*member, T value, T err, bool valid = true) {
    Dc* dc = DcOf(hdc);
    // Only a bad handle sets the last error; a refused value just returns err and leaves the state
    // alone.
    if (!dc || !valid) {
        if (!dc) SetLastError(ERROR_INVALID_HANDLE);
        return err;
    }
    // value is a by-value parameter, so after the swap it holds the old setting, which is
    // returned.
    std::swap(dc->st.*member, value);
    return value;
}
}  // namespace

extern "C" {

int WINAPI SetROP2(HDC hdc, int rop2) {
    // The valid codes run from 1 to 16, so the error result 0 cannot be mistaken for an earlier
    // mode.
    return Exchange(hdc, &State::rop2, rop2, 0, rop2 >= R2_BLACK && rop2 <= R2_WHITE);
}
int WINAPI GetROP2(HDC hdc) {
    // The macro declares dc and returns the given value when the handle is bad, so the lines after
    // it can use dc freely.
    DC_OR(0);
    return dc->st.rop2;
}
int WINAPI SetBkMode(HDC hdc, int mode) {
    return Exchange(hdc, &State::bkMode, mode, 0, mode == OPAQUE || mode == TRANSPARENT);
}
COLORREF WINAPI SetBkColor(HDC hdc, COLORREF color) { return Exchange(hdc, &State::bkColor, color, CLR_INVALID); }
COLORREF WINAPI SetTextColor(HDC hdc, COLORREF color) { return Exchange(hdc, &State::textColor, color, CLR_INVALID); }
UINT WINAPI SetTextAlign(HDC hdc, UINT align) { return Exchange(hdc, &State::textAlign, align, (UINT)GDI_ERROR); }
int WINAPI SetPolyFillMode(HDC hdc, int mode) {
    return Exchange(hdc, &State::fillMode, mode, 0, mode == ALTERNATE || mode == WINDING);
}
int WINAPI SetStretchBltMode(HDC hdc, int mode) { return Exchange(hdc, &State::stretchMode, mode, 0, mode >= 1 && mode <= 4); }
BOOL WINAPI SetBrushOrgEx(HDC hdc, int x, int y, LPPOINT lppt) {
    DC_OR(FALSE);
    // The old origin is saved before the new one is stored, and a null lppt means the caller does
    // not want it.
    if (lppt) *lppt = dc->st.brushOrg;
    dc->st.brushOrg = {x, y};
    return TRUE;
}
BOOL WINAPI MoveToEx(HDC hdc, int x, int y, LPPOINT lppt) {
    DC_OR(FALSE);
    // Moves the current position without drawing and hands back the previous one if asked.
    if (lppt) *lppt = dc->st.pos;
    dc->st.pos = {x, y};
    return TRUE;
}
BOOL WINAPI GetCurrentPositionEx(HDC hdc, LPPOINT lppt) {
    DC_OR(FALSE);
    if (!lppt) return FALSE;
    *lppt = dc->st.pos;
    return TRUE;
}

}  // extern "C"
