// Spooler calls on printers and drivers: open, information levels, enumeration, printer data.
#include <windows.h>
#include <winspool.h>

#include <cstring>

#include "internal/handles.h"
#include "internal/paths.h"
#include "internal/strings.h"
#include "plat/test_ext.h"
#include "spool/pack.h"
#include "spool/store.h"
#include "spool/xcv.h"

namespace plat::spool {
namespace {

// Carries out printer and driver calls on handles that hold only a printer's name and the rights
// granted at open, not its settings. Calls that need the settings look the printer up by that name
// under the store's lock, so changes and deletions made through another handle are seen. Setters
// edit a local copy of the whole printer and save it before the lock is released. Information
// records are made by running a put function twice over a Packer, once to count and once to place.
// The A calls convert their texts and go through the W calls.
struct PrinterHandle : KernelObject {
    // Set when the handle was opened without a printer name; calls that need a printer refuse such
    // a handle.
    bool server = false;
    // The name as the store spells it, not as the caller typed it; empty on a server handle.
    std::u16string name;
    // Fixed at open; the calls that change or delete a printer test it.
    DWORD access = 0;
};

// Callers treat a null result as an invalid handle. The shared pointer keeps the object alive for
// the length of the call.
std::shared_ptr<PrinterHandle> Handle(HANDLE h) { return LookupHandleAs<PrinterHandle>(h); }

// 0 stands for an unsupported level, so callers use it as the level check too.
size_t LevelSize(DWORD level) {
    switch (level) {
        case 1: return sizeof(PRINTER_INFO_1W);
        case 2: return sizeof(PRINTER_INFO_2W);
        case 4: return sizeof(PRINTER_INFO_4W);
        default: return 0;
    }
}

// With rec null it only counts. An unknown level falls through the switch and writes nothing, so
// callers check the level with LevelSize first.
void PutPrinter(Packer& pk, const Printer& p, DWORD level, LPBYTE rec) {
    switch (level) {
        case 1: {
            PRINTER_INFO_1W r{};
            r.Flags = PRINTER_ENUM_ICON8;
            // One text made of three parts: printer "Office" with driver "Basic" and no location
            // gives "Office,Basic,", keeping both commas.
            r.pDescription = pk.Text(p.name + u"," + p.driver + u"," + p.location);
            r.pName = pk.Text(p.name);
            r.pComment = pk.Text(p.comment);
            if (rec) std::memcpy(rec, &r, sizeof r);
            break;
        }
        case 2: {
            PRINTER_INFO_2W r{};
            r.pDevMode = reinterpret_cast<struct _devicemodeW*>(pk.Blob(p.devmode));
            // An empty server name becomes a null pointer, whereas the other texts of this record
            // become pointers to empty strings.
            r.pServerName = pk.Text(p.server, true);
            r.pPrinterName = pk.Text(p.name);
            r.pShareName = pk.Text(p.share);
            r.pPortName = pk.Text(p.port);
            r.pDriverName = pk.Text(p.driver);
            r.pComment = pk.Text(p.comment);
            r.pLocation = pk.Text(p.location);
            r.pSepFile = pk.Text(p.sepFile);
            r.pPrintProcessor = pk.Text(p.printProcessor);
            r.pDatatype = pk.Text(p.datatype);
            r.pParameters = pk.Text(p.parameters);
            r.Attributes = p.attributes;
            r.Priority = p.priority;
            r.DefaultPriority = p.defaultPriority;
            r.Status = p.status;
            if (rec) std::memcpy(rec, &r, sizeof r);
            break;
        }
        case 4: {
            PRINTER_INFO_4W r{};
            r.pPrinterName = pk.Text(p.name);
            r.Attributes = p.attributes;
            if (rec) std::memcpy(rec, &r, sizeof r);
            break;
        }
    }
}

// The level must have passed LevelSize. One printer "Office" at level 4 needs 24 bytes for the
// record and 14 for the name, 38 in all, with 8-byte pointers.
BOOL PackPrinters(const std::vector<Printer>& list, DWORD level, LPBYTE buf, DWORD cbBuf, LPDWORD pcbNeeded,
                  LPDWORD pcReturned) {
    size_t rec = LevelSize(level);
    Packer pk(buf, cbBuf, rec * list.size());
    // The counting pass sets the needed size, which the caller gets even when its buffer is too
    // small.
    for (auto& p : list) PutPrinter(pk, p, level, nullptr);
    *pcbNeeded = static_cast<DWORD>(pk.Needed());
    if (!pk.Fits()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // Switches the packer from counting to writing; the second pass must pack the same list so
    // that the texts stay within the counted size.
    pk.Begin();
    for (size_t i = 0; i < list.size(); ++i) PutPrinter(pk, list[i], level, buf + i * rec);
    // GetPrinterW passes null here, as it has no count to return.
    if (pcReturned) *pcReturned = static_cast<DWORD>(list.size());
    return TRUE;
}

// Building a string from a null pointer is undefined, so optional text arguments pass through here
// and null becomes empty.
std::u16string Str(LPCWSTR s) { return s ? std::u16string(s) : std::u16string(); }

// "name,LocalsplOnly" opens the printer of the local spooler only: the same printer here.
std::u16string WithoutLocalsplOnly(const std::u16string& name) {
    static const std::u16string suffix = u",LocalsplOnly";
    // The name must be longer than the suffix, so ",LocalsplOnly" alone is not cut down to
    // nothing. "Office,LocalsplOnly" has 19 characters; dropping 13 leaves "Office".
    if (name.size() > suffix.size() && EqualsNoCase(name.substr(name.size() - suffix.size()), suffix))
        return name.substr(0, name.size() - suffix.size());
    return name;
}

// A bare file name is placed in the folder of the driver's environment and version. An empty name,
// or one with a backslash, is returned unchanged, so expanding a path twice does no harm.
std::u16string ExpandDriverFile(const std::u16string& f, const Driver& d) {
    if (f.empty() || f.find(u'\\') != std::u16string::npos) return f;
    return DriverFolder(d.environment, d.version) + f;
}

}  // namespace

// Any level other than 1 and 2 gets the level 3 size, so the level has to be checked beforehand.
size_t DriverLevelSize(DWORD level) {
    return level == 1 ? sizeof(DRIVER_INFO_1W) : level == 2 ? sizeof(DRIVER_INFO_2W) : sizeof(DRIVER_INFO_3W);
}

// Collects the members in a level 3 record whatever the level, then copies out those the requested
// level has. The texts are requested in both passes; the record is written only in the second.
void PutDriver(Packer& pk, const Driver& d, DWORD level, LPBYTE rec) {
    DRIVER_INFO_3W r{};
    r.cVersion = d.version;
    r.pName = pk.Text(d.name);
    // Texts a lower level lacks are skipped, as they would otherwise be counted and take room in
    // the buffer.
    if (level >= 2) {
        r.pEnvironment = pk.Text(d.environment);
        r.pDriverPath = pk.Text(ExpandDriverFile(d.driverPath, d));
        r.pDataFile = pk.Text(ExpandDriverFile(d.dataFile, d));
        r.pConfigFile = pk.Text(ExpandDriverFile(d.configFile, d));
    }
    if (level >= 3) {
        // A missing help file, monitor or default data type is reported as null rather than as an
        // empty string.
        r.pHelpFile = pk.Text(ExpandDriverFile(d.helpFile, d), true);
        std::vector<std::u16string> deps;
        for (auto& f : d.dependentFiles) deps.push_back(ExpandDriverFile(f, d));
        // The list is packed as one block: "a.dll" and "b.dll" become a.dll, null, b.dll, null,
        // null.
        r.pDependentFiles = pk.MultiText(deps);
        r.pMonitorName = pk.Text(d.monitorName, true);
        r.pDefaultDataType = pk.Text(d.defaultDataType, true);
    }
    if (!rec) return;
    if (level == 1) {
        // Level 1 holds only the name, while levels 2 and 3 begin with the version, so its record
        // is built separately instead of copying the start of r.
        DRIVER_INFO_1W r1{r.pName};
        std::memcpy(rec, &r1, sizeof r1);
    } else if (level == 2) {
        DRIVER_INFO_2W r2{r.cVersion, r.pName, r.pEnvironment, r.pDriverPath, r.pDataFile, r.pConfigFile};
        std::memcpy(rec, &r2, sizeof r2);
    } else {
        std::memcpy(rec, &r, sizeof r);
    }
}

}  // namespace plat::spool

using namespace plat::spool;
using plat::NewHandle;
using plat::ReleaseHandle;

extern "C" {

BOOL WINAPI OpenPrinterW(LPWSTR pPrinterName, LPHANDLE phPrinter, LPPRINTER_DEFAULTSW pDefault) {
    if (!phPrinter) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *phPrinter = nullptr;
    // Xcv names are sorted out before the printer lookup. "Office,LocalsplOnly" is not taken for
    // one, as the text after its comma has no Xcv prefix.
    if (IsXcvName(pPrinterName)) return OpenXcv(pPrinterName, phPrinter, pDefault);
    auto obj = std::make_shared<PrinterHandle>();
    // No defaults, or a requested access of 0, give plain use rights, which are not enough to
    // change the printer.
    obj->access = pDefault && pDefault->DesiredAccess ? pDefault->DesiredAccess : PRINTER_ACCESS_USE;
    // No name opens the print server itself, without a look into the store.
    if (!pPrinterName || !*pPrinterName) {
        obj->server = true;
    } else {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        Printer p;
        if (!FindPrinter(WithoutLocalsplOnly(pPrinterName), p)) {
            SetLastError(ERROR_INVALID_PRINTER_NAME);
            return FALSE;
        }
        // Later calls search by this stored name, so the suffix and the caller's spelling no
        // longer matter.
        obj->name = p.name;
    }
    *phPrinter = NewHandle(obj);
    return TRUE;
}

BOOL WINAPI ClosePrinter(HANDLE hPrinter) {
    // Both kinds of handle come in here. CloseXcv returns false for a printer handle, which is
    // then released below.
    if (CloseXcv(hPrinter)) return TRUE;
    if (!Handle(hPrinter) || !ReleaseHandle(hPrinter)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

// The buffer may be null for a size query: the call then fails with ERROR_INSUFFICIENT_BUFFER
// after setting the needed size.
BOOL WINAPI GetPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD cbBuf, LPDWORD pcbNeeded) {
    auto h = Handle(hPrinter);
    if (!h || h->server) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!LevelSize(Level)) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    if (!pcbNeeded) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::recursive_mutex> guard(Lock());
    Printer p;
    if (!FindPrinter(h->name, p)) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);  // deleted since it was opened
        return FALSE;
    }
    return PackPrinters({p}, Level, pPrinter, cbBuf, pcbNeeded, nullptr);
}

// Replaces settings from a level 2 record. Nothing reaches the store until SavePrinter, so an
// error on the way leaves the printer as it was.
BOOL WINAPI SetPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD Command) {
    auto h = Handle(hPrinter);
    if (!h || h->server) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (Level != 2) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    if (!pPrinter || Command != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The right must have been requested at open; a handle opened without defaults has only
    // PRINTER_ACCESS_USE and is refused.
    if (!(h->access & PRINTER_ACCESS_ADMINISTER)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    PRINTER_INFO_2W info;
    // The record is copied because the caller's bytes need not be aligned.
    std::memcpy(&info, pPrinter, sizeof info);
    std::lock_guard<std::recursive_mutex> guard(Lock());
    Printer p;
    if (!FindPrinter(h->name, p)) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return FALSE;
    }
    if (info.pDevMode) {
        const BYTE* dm = reinterpret_cast<const BYTE*>(info.pDevMode);
        WORD size, extra;
        // In a DEVMODEW the 32-character device name takes 64 bytes and two WORDs follow, which
        // puts dmSize at byte 68 and dmDriverExtra at byte 70.
        std::memcpy(&size, dm + 68, 2);
        std::memcpy(&extra, dm + 70, 2);
        // 72 bytes is the smallest size that still contains both of the fields just read.
        if (size < 68 + 4) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        // The driver's private data follows the public part directly, so both are stored as one
        // block: a size of 220 with 100 extra gives 320 bytes.
        p.devmode.assign(dm, dm + size + extra);
    }
    // A null text member keeps the stored value, while an empty string clears it.
    if (info.pPortName) p.port = info.pPortName;
    if (info.pDriverName) p.driver = info.pDriverName;
    if (info.pShareName) p.share = info.pShareName;
    if (info.pComment) p.comment = info.pComment;
    if (info.pLocation) p.location = info.pLocation;
    if (info.pSepFile) p.sepFile = info.pSepFile;
    if (info.pPrintProcessor) p.printProcessor = info.pPrintProcessor;
    if (info.pDatatype) p.datatype = info.pDatatype;
    if (info.pParameters) p.parameters = info.pParameters;
    // The numeric members have no null form, so they are taken as given; a caller changing one
    // text must still fill them with the current values.
    p.attributes = info.Attributes;
    p.priority = info.Priority;
    p.defaultPriority = info.DefaultPriority;
    if (!SavePrinter(p)) {
        SetLastError(ERROR_CANTWRITE);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI EnumPrintersW(DWORD Flags, LPWSTR Name, DWORD Level, LPBYTE pPrinterEnum, DWORD cbBuf, LPDWORD pcbNeeded,
                          LPDWORD pcReturned) {
    // Both are written on the next lines, so neither may be null.
    if (!pcbNeeded || !pcReturned) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *pcReturned = 0;
    *pcbNeeded = 0;
    if (!LevelSize(Level)) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    // Stays empty when Flags asks for neither local nor named printers; the call then succeeds
    // with zero records.
    std::vector<Printer> list;
    // PRINTER_ENUM_LOCAL without PRINTER_ENUM_NAME ignores Name.
    if (((Flags & PRINTER_ENUM_LOCAL) && !(Flags & PRINTER_ENUM_NAME)) ||
        ((Flags & (PRINTER_ENUM_LOCAL | PRINTER_ENUM_NAME)) && (!Name || !*Name))) {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        list = LoadPrinters();
    } else if ((Flags & PRINTER_ENUM_NAME) && Name && *Name) {
        SetLastError(ERROR_INVALID_NAME);  // no other print servers on the simulated machine
        return FALSE;
    }
    return PackPrinters(list, Level, pPrinterEnum, cbBuf, pcbNeeded, pcReturned);
}

// Finds the driver in two steps: the handle gives the printer, and the printer's driver name
// together with the environment gives the driver.
BOOL WINAPI GetPrinterDriverW(HANDLE hPrinter, LPWSTR pEnvironment, DWORD Level, LPBYTE pDriverInfo, DWORD cbBuf,
                              LPDWORD pcbNeeded) {
    auto h = Handle(hPrinter);
    if (!h || h->server) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (Level < 1 || Level > 3) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    if (!pcbNeeded) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::recursive_mutex> guard(Lock());
    Printer p;
    Driver d;
    // A null or empty environment means "Windows x64".
    std::u16string env = pEnvironment && *pEnvironment ? std::u16string(pEnvironment) : u"Windows x64";
    if (!FindPrinter(h->name, p)) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return FALSE;
    }
    if (!FindDriver(p.driver, env, d)) {
        SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER);
        return FALSE;
    }
    Packer pk(pDriverInfo, cbBuf, DriverLevelSize(Level));
    // One lambda serves both passes, so counting and placing see the same driver and level.
    auto put = [&](bool place) { PutDriver(pk, d, Level, place ? pDriverInfo : nullptr); };
    put(false);
    *pcbNeeded = static_cast<DWORD>(pk.Needed());
    if (!pk.Fits()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // Reached only when the buffer holds everything, as placing does no size check of its own.
    pk.Begin();
    put(true);
    return TRUE;
}

// Returns the error code itself; the last error is not set here, and the same goes for the other
// printer data calls.
DWORD WINAPI GetPrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName, LPDWORD pType, LPBYTE pData,
                               DWORD nSize, LPDWORD pcbNeeded) {
    auto h = Handle(hPrinter);
    if (!h) return ERROR_INVALID_HANDLE;
    if (h->server) return ERROR_NOT_SUPPORTED;
    if (!pKeyName || !*pKeyName) return ERROR_INVALID_PARAMETER;
    if (!pcbNeeded) return RPC_X_NULL_REF_POINTER;
    std::lock_guard<std::recursive_mutex> guard(Lock());
    Printer p;
    if (!FindPrinter(h->name, p)) return ERROR_INVALID_PRINTER_NAME;
    // Values are stored in two steps, key and then value name. A null value name is looked up as
    // the empty name.
    auto key = p.data.find(Str(pKeyName));
    if (key == p.data.end()) return ERROR_FILE_NOT_FOUND;
    auto val = key->second.find(Str(pValueName));
    if (val == key->second.end()) return ERROR_FILE_NOT_FOUND;
    const Value& v = val->second;
    *pcbNeeded = static_cast<DWORD>(v.data.size());
    // Type and size are set before the buffer is judged, so a caller that gets ERROR_MORE_DATA
    // already knows both.
    if (pType) *pType = v.type;
    if (!pData || nSize < v.data.size()) return ERROR_MORE_DATA;
    if (!v.data.empty()) std::memcpy(pData, v.data.data(), v.data.size());
    return ERROR_SUCCESS;
}

// The form without a key name works on the "PrinterDriverData" key; the set and delete forms do
// the same.
DWORD WINAPI GetPrinterDataW(HANDLE hPrinter, LPWSTR pValueName, LPDWORD pType, LPBYTE pData, DWORD nSize,
                             LPDWORD pcbNeeded) {
    return GetPrinterDataExW(hPrinter, u"PrinterDriverData", pValueName, pType, pData, nSize, pcbNeeded);
}

DWORD WINAPI SetPrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName, DWORD Type, LPBYTE pData,
                               DWORD cbData) {
    auto h = Handle(hPrinter);
    if (!h) return ERROR_INVALID_HANDLE;
    if (h->server) return ERROR_NOT_SUPPORTED;
    // A null pData is allowed only with a size of 0, which stores an empty value.
    if (!pKeyName || !*pKeyName || (!pData && cbData)) return ERROR_INVALID_PARAMETER;
    // Changing a printer's data takes the administer right on its handle.
    if (!(h->access & PRINTER_ACCESS_ADMINISTER)) return ERROR_ACCESS_DENIED;
    std::lock_guard<std::recursive_mutex> guard(Lock());
    Printer p;
    if (!FindPrinter(h->name, p)) return ERROR_INVALID_PRINTER_NAME;
    Value v;
    v.type = Type;
    if (cbData) v.data.assign(pData, pData + cbData);
    // Creates the key and the value when they are missing and replaces an existing value along
    // with its type.
    p.data[Str(pKeyName)][Str(pValueName)] = std::move(v);
    // The change was made in a local copy, so the store sees it only through this save.
    return SavePrinter(p) ? ERROR_SUCCESS : ERROR_CANTWRITE;
}

DWORD WINAPI SetPrinterDataW(HANDLE hPrinter, LPWSTR pValueName, DWORD Type, LPBYTE pData, DWORD cbData) {
    return SetPrinterDataExW(hPrinter, u"PrinterDriverData", pValueName, Type, pData, cbData);
}

DWORD WINAPI DeletePrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName) {
    auto h = Handle(hPrinter);
    if (!h) return ERROR_INVALID_HANDLE;
    if (h->server) return ERROR_NOT_SUPPORTED;
    if (!pKeyName || !*pKeyName) return ERROR_INVALID_PARAMETER;
    if (!(h->access & PRINTER_ACCESS_ADMINISTER)) return ERROR_ACCESS_DENIED;
    std::lock_guard<std::recursive_mutex> guard(Lock());
    Printer p;
    if (!FindPrinter(h->name, p)) return ERROR_INVALID_PRINTER_NAME;
    auto key = p.data.find(Str(pKeyName));
    // The missing key is tested first, because the erase would otherwise go through the end
    // iterator. An erase count of 0 means the value was not there.
    if (key == p.data.end() || !key->second.erase(Str(pValueName))) return ERROR_FILE_NOT_FOUND;
    return SavePrinter(p) ? ERROR_SUCCESS : ERROR_CANTWRITE;
}

DWORD WINAPI DeletePrinterDataW(HANDLE hPrinter, LPWSTR pValueName) {
    return DeletePrinterDataExW(hPrinter, u"PrinterDriverData", pValueName);
}

// Test seeding.
BOOL PlatTestAddDriver(LPCWSTR driver, LPCWSTR driverFile, LPCWSTR configFile, LPCWSTR dataFile, LPCWSTR helpFile) {
    if (!driver || !*driver) return FALSE;
    Driver d;
    d.name = driver;
    // Bare names become full paths before saving, and a null argument becomes an empty path.
    d.driverPath = ExpandDriverFile(Str(driverFile), d);
    d.configFile = ExpandDriverFile(Str(configFile), d);
    d.dataFile = ExpandDriverFile(Str(dataFile), d);
    d.helpFile = ExpandDriverFile(Str(helpFile), d);
    // With an error code the call does not throw. A folder that cannot be made is not reported
    // here; the result comes from SaveDriver alone.
    std::error_code ec;
    std::filesystem::create_directories(plat::HostPath(DriverFolder()), ec);
    std::lock_guard<std::recursive_mutex> guard(Lock());
    return SaveDriver(d);
}

BOOL PlatTestAddPrinter(LPCWSTR printer, LPCWSTR driver, LPCWSTR driverPath, LPCWSTR port) {
    if (!printer || !*printer) return FALSE;
    // Held across the call to PlatTestAddDriver, which takes the same lock again; this works
    // because the mutex is recursive.
    std::lock_guard<std::recursive_mutex> guard(Lock());
    // A driver is seeded only when a path comes with it and none of that name exists; otherwise
    // the name is stored without a check.
    if (driver && *driver && driverPath) {
        Driver existing;
        if (!FindDriver(driver, u"Windows x64", existing) &&
            !PlatTestAddDriver(driver, driverPath, nullptr, nullptr, nullptr))
            return FALSE;
    }
    Printer p;
    // The result is ignored on purpose of reuse: an existing printer keeps its other settings, and
    // only name, driver and port are overwritten.
    FindPrinter(printer, p);
    p.name = printer;
    p.driver = Str(driver);
    p.port = Str(port);
    return SavePrinter(p);
}

BOOL PlatTestSetPrinterServer(LPCWSTR printer, LPCWSTR server) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    Printer p;
    if (!printer || !FindPrinter(printer, p)) return FALSE;
    p.server = Str(server);
    // Keeps the LOCAL and NETWORK attributes exclusive: a server name sets NETWORK and clears
    // LOCAL, an empty one does the reverse.
    p.attributes = p.server.empty() ? (p.attributes | PRINTER_ATTRIBUTE_LOCAL) & ~PRINTER_ATTRIBUTE_NETWORK
                                    : (p.attributes | PRINTER_ATTRIBUTE_NETWORK) & ~PRINTER_ATTRIBUTE_LOCAL;
    return SavePrinter(p);
}

BOOL PlatTestRemovePrinter(LPCWSTR printer) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    return printer && RemovePrinter(printer);
}

}  // extern "C"

namespace {

std::string JournalText(const std::u16string& s) { return plat::ToUtf8(s); }

// A printer name the spooler takes: not empty, no backslash or comma, at most 220 characters.
bool ValidPrinterName(const std::u16string& name) {
    return !name.empty() && name.size() <= 220 && name.find_first_of(u"\\,") == std::u16string::npos;
}

// Returns 0 or an error code and fills p only after the checks have passed. The caller holds the
// lock, so the name cannot be taken between the check and the save.
DWORD AddPrinterChecked(const PRINTER_INFO_2W& info, Printer& p) {
    std::u16string name = Str(info.pPrinterName);
    if (!ValidPrinterName(name)) return ERROR_INVALID_PRINTER_NAME;
    Printer existing;
    if (FindPrinter(name, existing)) return ERROR_PRINTER_ALREADY_EXISTS;
    Driver d;
    if (!info.pDriverName || !FindDriver(info.pDriverName, u"Windows x64", d)) return ERROR_UNKNOWN_PRINTER_DRIVER;
    std::u16string ports = Str(info.pPortName);
    if (ports.empty()) return ERROR_UNKNOWN_PORT;
    // Each port in the comma-separated list must exist. For "LPT1:," the first round finds "LPT1:"
    // and sets start to 6, the length of the text; the loop still runs and rejects the empty last
    // entry.
    for (size_t start = 0; start <= ports.size();) {
        size_t comma = ports.find(u',', start);
        std::u16string one = ports.substr(start, comma == std::u16string::npos ? std::u16string::npos : comma - start);
        Port port;
        if (one.empty() || !FindPort(one, port)) return ERROR_UNKNOWN_PORT;
        if (comma == std::u16string::npos) break;
        start = comma + 1;
    }
    // "winprint" in any case is the only processor accepted; null or empty is fine as well.
    if (info.pPrintProcessor && *info.pPrintProcessor && !plat::EqualsNoCase(info.pPrintProcessor, u"winprint"))
        return ERROR_UNKNOWN_PRINTPROCESSOR;
    p.name = name;
    p.driver = d.name;
    p.port = ports;
    p.share = Str(info.pShareName);
    p.comment = Str(info.pComment);
    p.location = Str(info.pLocation);
    p.sepFile = Str(info.pSepFile);
    // A missing data type leaves the one p already has.
    if (info.pDatatype && *info.pDatatype) p.datatype = info.pDatatype;
    p.parameters = Str(info.pParameters);
    // A printer added here is local whatever the caller's attributes say.
    p.attributes = (info.Attributes & ~PRINTER_ATTRIBUTE_NETWORK) | PRINTER_ATTRIBUTE_LOCAL;
    // A priority of 0 is stored as 1.
    p.priority = info.Priority ? info.Priority : 1;
    p.defaultPriority = info.DefaultPriority;
    if (!SavePrinter(p)) return ERROR_CANTWRITE;
    return 0;
}

}  // namespace

extern "C" {

HANDLE WINAPI AddPrinterW(LPWSTR pName, DWORD Level, LPBYTE pPrinter) {
    DWORD error = 0;
    Printer p;
    // Zeroed so that the journal line below can read its texts even when the checks fail before
    // the record is copied.
    PRINTER_INFO_2W info{};
    if (pName && *pName) error = ERROR_INVALID_NAME;  // no other print servers
    else if (Level != 2) error = ERROR_INVALID_LEVEL;
    else if (!pPrinter) error = ERROR_INVALID_PARAMETER;
    if (!error) {
        std::memcpy(&info, pPrinter, sizeof info);
        std::lock_guard<std::recursive_mutex> guard(Lock());
        error = AddPrinterChecked(info, p);
    }
    // Written for failures as well as successes, after the lock has been released.
    Journal("AddPrinter printer=" + JournalText(Str(info.pPrinterName)) + " driver=" +
            JournalText(Str(info.pDriverName)) + " port=" + JournalText(Str(info.pPortName)) +
            " result=" + std::to_string(error));
    if (error) {
        SetLastError(error);
        return nullptr;
    }
    auto obj = std::make_shared<PrinterHandle>();
    obj->name = p.name;
    // The creator gets full access, so the returned handle can change or delete the printer at
    // once.
    obj->access = PRINTER_ALL_ACCESS;
    SetLastError(NO_ERROR);
    return NewHandle(obj);
}

HANDLE WINAPI AddPrinterA(LPSTR pName, DWORD Level, LPBYTE pPrinter) {
    // The W call reads the record only at level 2, so here it can take the ANSI pointer unread and
    // set the matching error.
    if (Level != 2 || !pPrinter) return AddPrinterW(WideArg(pName).get(), Level, pPrinter ? pPrinter : nullptr);
    PRINTER_INFO_2A a;
    std::memcpy(&a, pPrinter, sizeof a);
    // These objects own the converted texts that w points to, so they must live until AddPrinterW
    // returns.
    WideArg server(a.pServerName), printer(a.pPrinterName), share(a.pShareName), port(a.pPortName),
        driver(a.pDriverName), comment(a.pComment), location(a.pLocation), sep(a.pSepFile),
        processor(a.pPrintProcessor), datatype(a.pDatatype), params(a.pParameters);
    // Members that are not copied, the DEVMODE and the security descriptor, stay null.
    PRINTER_INFO_2W w{};
    w.pServerName = server.get();
    w.pPrinterName = printer.get();
    w.pShareName = share.get();
    w.pPortName = port.get();
    w.pDriverName = driver.get();
    w.pComment = comment.get();
    w.pLocation = location.get();
    w.pSepFile = sep.get();
    w.pPrintProcessor = processor.get();
    w.pDatatype = datatype.get();
    w.pParameters = params.get();
    w.Attributes = a.Attributes;
    w.Priority = a.Priority;
    w.DefaultPriority = a.DefaultPriority;
    return AddPrinterW(WideArg(pName).get(), 2, reinterpret_cast<LPBYTE>(&w));
}

// Either the administer or the delete right is enough. The handle is not released here, so the
// caller still has to close it.
BOOL WINAPI DeletePrinter(HANDLE hPrinter) {
    auto h = Handle(hPrinter);
    DWORD error = 0;
    std::u16string name;
    if (!h || h->server) {
        error = ERROR_INVALID_HANDLE;
    } else if (!(h->access & (PRINTER_ACCESS_ADMINISTER | DELETE))) {
        error = ERROR_ACCESS_DENIED;
    } else {
        name = h->name;
        std::lock_guard<std::recursive_mutex> guard(Lock());
        Printer p;
        // The printer may have been deleted through another handle since this one was opened.
        if (!FindPrinter(name, p)) error = ERROR_INVALID_PRINTER_NAME;
        else if (!RemovePrinter(p.name)) error = ERROR_ACCESS_DENIED;
    }
    // A handle that is not a printer's leaves no journal line; the other outcomes do.
    if (error != ERROR_INVALID_HANDLE)
        Journal("DeletePrinter printer=" + JournalText(name) + " result=" + std::to_string(error));
    if (error) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI OpenPrinterA(LPSTR pPrinterName, LPHANDLE phPrinter, LPPRINTER_DEFAULTSA pDefault) {
    // Holds the converted name, which must outlive the OpenPrinterW call.
    WideArg name(pPrinterName);
    if (!pDefault) return OpenPrinterW(name.get(), phPrinter, nullptr);
    // The ANSI DEVMODE is not taken over; the access and data type are.
    WideArg datatype(pDefault->pDatatype);
    PRINTER_DEFAULTSW w{datatype.get(), nullptr, pDefault->DesiredAccess};
    return OpenPrinterW(name.get(), phPrinter, &w);
}

BOOL WINAPI EnumPrintersA(DWORD Flags, LPSTR Name, DWORD Level, LPBYTE pPrinterEnum, DWORD cbBuf, LPDWORD pcbNeeded,
                          LPDWORD pcReturned) {
    if (!pcbNeeded || !pcReturned) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    WideArg name(Name);
    DWORD need = 0, count = 0;
    std::vector<BYTE> wide;
    // The list may change between the two calls: ask again while it grew.
    for (int round = 0; round < 8; ++round) {
        // The first round passes an empty buffer. With the single printer "Office" at level 4 it
        // fails with a need of 38 bytes, and the next round fills a buffer of that size.
        if (EnumPrintersW(Flags, name.get(), Level, wide.data(), static_cast<DWORD>(wide.size()), &need, &count)) break;
        // Any other error ends the call with both outputs at zero and the last error as the W call
        // set it.
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
            *pcbNeeded = 0;
            *pcReturned = 0;
            return FALSE;
        }
        wide.resize(need);
    }
    // An unsupported level has already left through the error path above, so this is not 0.
    size_t rec = LevelSize(Level);
    BOOL ok = FALSE;
    *pcReturned = 0;
    // Each level names the offsets of its text pointers, since ToAnsiRecords knows nothing of the
    // record types.
    switch (Level) {
        case 1:
            ok = ToAnsiRecords(wide.data(), count, rec,
                               {offsetof(PRINTER_INFO_1W, pDescription), offsetof(PRINTER_INFO_1W, pName),
                                offsetof(PRINTER_INFO_1W, pComment)},
                               {}, {}, pPrinterEnum, cbBuf, pcbNeeded);
            break;
        case 2:
            // The DEVMODE pointer refers to the local wide buffer, which is gone once this call
            // returns, so it has to be cleared in the ANSI records.
            ok = ToAnsiRecords(wide.data(), count, rec,
                               {offsetof(PRINTER_INFO_2W, pServerName), offsetof(PRINTER_INFO_2W, pPrinterName),
                                offsetof(PRINTER_INFO_2W, pShareName), offsetof(PRINTER_INFO_2W, pPortName),
                                offsetof(PRINTER_INFO_2W, pDriverName), offsetof(PRINTER_INFO_2W, pComment),
                                offsetof(PRINTER_INFO_2W, pLocation), offsetof(PRINTER_INFO_2W, pSepFile),
                                offsetof(PRINTER_INFO_2W, pPrintProcessor), offsetof(PRINTER_INFO_2W, pDatatype),
                                offsetof(PRINTER_INFO_2W, pParameters)},
                               {}, {offsetof(PRINTER_INFO_2W, pDevMode), offsetof(PRINTER_INFO_2W, pSecurityDescriptor)},
                               pPrinterEnum, cbBuf, pcbNeeded);
            break;
        case 4:
            ok = ToAnsiRecords(wide.data(), count, rec,
                               {offsetof(PRINTER_INFO_4W, pPrinterName), offsetof(PRINTER_INFO_4W, pServerName)}, {},
                               {}, pPrinterEnum, cbBuf, pcbNeeded);
            break;
    }
    // The count is reported only with the records; when the caller's buffer is too small it stays
    // 0.
    if (ok) *pcReturned = count;
    return ok;
}

}  // extern "C"
