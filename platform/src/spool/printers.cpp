// Spooler calls on printers and drivers: open, information levels, enumeration, printer data.
#include <windows.h>
#include <winspool.h>

#include <cstring>

#include "internal/handles.h"
#include "internal/paths.h"
#include "internal/strings.h"
#include "plat/test_ext.h"
#include "spool/store.h"
#include "spool/xcv.h"

namespace plat::spool {
namespace {

struct PrinterHandle : KernelObject {
    bool server = false;
    std::u16string name;
    DWORD access = 0;
};

std::shared_ptr<PrinterHandle> Handle(HANDLE h) { return LookupHandleAs<PrinterHandle>(h); }

// Lays out a record array followed by its texts, as the spooler returns them in one buffer.
class Packer {
public:
    Packer(LPBYTE buf, DWORD size, size_t fixed) : buf_(buf), size_(size), fixed_(fixed) {}
    size_t Needed() const { return fixed_ + texts_; }
    // First pass: count; second pass (after Begin): place.
    LPWSTR Text(const std::u16string& s, bool nullWhenEmpty = false) {
        if (nullWhenEmpty && s.empty()) return nullptr;
        size_t bytes = (s.size() + 1) * sizeof(WCHAR);
        if (!placing_) {
            texts_ += bytes;
            return nullptr;
        }
        auto* p = reinterpret_cast<LPWSTR>(buf_ + at_);
        std::memcpy(p, s.data(), s.size() * sizeof(WCHAR));
        p[s.size()] = 0;
        at_ += bytes;
        return p;
    }
    LPWSTR MultiText(const std::vector<std::u16string>& list) {
        std::u16string joined;
        for (auto& s : list) joined += s + u'\0';
        if (list.empty()) joined += u'\0';
        return Text(joined);  // a second terminator follows
    }
    // A block placed before the texts (call it first), kept 8-aligned.
    LPBYTE Blob(const std::vector<BYTE>& data) {
        if (data.empty()) return nullptr;
        size_t bytes = (data.size() + 7) & ~size_t(7);
        if (!placing_) {
            texts_ += bytes;
            return nullptr;
        }
        LPBYTE p = buf_ + at_;
        std::memcpy(p, data.data(), data.size());
        std::memset(p + data.size(), 0, bytes - data.size());
        at_ += bytes;
        return p;
    }
    bool Fits() const { return Needed() <= size_ && (buf_ || Needed() == 0); }
    void Begin() {
        placing_ = true;
        at_ = fixed_;
    }

private:
    LPBYTE buf_;
    DWORD size_;
    size_t fixed_;
    size_t texts_ = 0;
    size_t at_ = 0;
    bool placing_ = false;
};

size_t LevelSize(DWORD level) {
    switch (level) {
        case 1: return sizeof(PRINTER_INFO_1W);
        case 2: return sizeof(PRINTER_INFO_2W);
        case 4: return sizeof(PRINTER_INFO_4W);
        default: return 0;
    }
}

void PutPrinter(Packer& pk, const Printer& p, DWORD level, LPBYTE rec) {
    switch (level) {
        case 1: {
            PRINTER_INFO_1W r{};
            r.Flags = PRINTER_ENUM_ICON8;
            r.pDescription = pk.Text(p.name + u"," + p.driver + u"," + p.location);
            r.pName = pk.Text(p.name);
            r.pComment = pk.Text(p.comment);
            if (rec) std::memcpy(rec, &r, sizeof r);
            break;
        }
        case 2: {
            PRINTER_INFO_2W r{};
            r.pDevMode = reinterpret_cast<struct _devicemodeW*>(pk.Blob(p.devmode));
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

BOOL PackPrinters(const std::vector<Printer>& list, DWORD level, LPBYTE buf, DWORD cbBuf, LPDWORD pcbNeeded,
                  LPDWORD pcReturned) {
    size_t rec = LevelSize(level);
    Packer pk(buf, cbBuf, rec * list.size());
    for (auto& p : list) PutPrinter(pk, p, level, nullptr);
    *pcbNeeded = static_cast<DWORD>(pk.Needed());
    if (!pk.Fits()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    pk.Begin();
    for (size_t i = 0; i < list.size(); ++i) PutPrinter(pk, list[i], level, buf + i * rec);
    if (pcReturned) *pcReturned = static_cast<DWORD>(list.size());
    return TRUE;
}

std::u16string Str(LPCWSTR s) { return s ? std::u16string(s) : std::u16string(); }

// "name,LocalsplOnly" opens the printer of the local spooler only: the same printer here.
std::u16string WithoutLocalsplOnly(const std::u16string& name) {
    static const std::u16string suffix = u",LocalsplOnly";
    if (name.size() > suffix.size() && EqualsNoCase(name.substr(name.size() - suffix.size()), suffix))
        return name.substr(0, name.size() - suffix.size());
    return name;
}

std::u16string ExpandDriverFile(const std::u16string& f, const Driver& d) {
    if (f.empty() || f.find(u'\\') != std::u16string::npos) return f;
    return DriverFolder(d.environment, d.version) + f;
}

}  // namespace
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
    if (IsXcvName(pPrinterName)) return OpenXcv(pPrinterName, phPrinter, pDefault);
    auto obj = std::make_shared<PrinterHandle>();
    obj->access = pDefault && pDefault->DesiredAccess ? pDefault->DesiredAccess : PRINTER_ACCESS_USE;
    if (!pPrinterName || !*pPrinterName) {
        obj->server = true;
    } else {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        Printer p;
        if (!FindPrinter(WithoutLocalsplOnly(pPrinterName), p)) {
            SetLastError(ERROR_INVALID_PRINTER_NAME);
            return FALSE;
        }
        obj->name = p.name;
    }
    *phPrinter = NewHandle(obj);
    return TRUE;
}

BOOL WINAPI ClosePrinter(HANDLE hPrinter) {
    if (CloseXcv(hPrinter)) return TRUE;
    if (!Handle(hPrinter) || !ReleaseHandle(hPrinter)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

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
    if (!(h->access & PRINTER_ACCESS_ADMINISTER)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    PRINTER_INFO_2W info;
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
        std::memcpy(&size, dm + 68, 2);
        std::memcpy(&extra, dm + 70, 2);
        if (size < 68 + 4) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        p.devmode.assign(dm, dm + size + extra);
    }
    if (info.pPortName) p.port = info.pPortName;
    if (info.pDriverName) p.driver = info.pDriverName;
    if (info.pShareName) p.share = info.pShareName;
    if (info.pComment) p.comment = info.pComment;
    if (info.pLocation) p.location = info.pLocation;
    if (info.pSepFile) p.sepFile = info.pSepFile;
    if (info.pPrintProcessor) p.printProcessor = info.pPrintProcessor;
    if (info.pDatatype) p.datatype = info.pDatatype;
    if (info.pParameters) p.parameters = info.pParameters;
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
    std::vector<Printer> list;
    if ((Flags & (PRINTER_ENUM_LOCAL | PRINTER_ENUM_NAME)) && (!Name || !*Name)) {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        list = LoadPrinters();
    } else if ((Flags & PRINTER_ENUM_NAME) && Name && *Name) {
        SetLastError(ERROR_INVALID_NAME);  // no other print servers on the simulated machine
        return FALSE;
    }
    return PackPrinters(list, Level, pPrinterEnum, cbBuf, pcbNeeded, pcReturned);
}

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
    std::u16string env = pEnvironment && *pEnvironment ? std::u16string(pEnvironment) : u"Windows x64";
    if (!FindPrinter(h->name, p)) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return FALSE;
    }
    if (!FindDriver(p.driver, env, d)) {
        SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER);
        return FALSE;
    }
    size_t fixed = Level == 1 ? sizeof(DRIVER_INFO_1W) : Level == 2 ? sizeof(DRIVER_INFO_2W) : sizeof(DRIVER_INFO_3W);
    Packer pk(pDriverInfo, cbBuf, fixed);
    auto put = [&](bool place) {
        DRIVER_INFO_3W r{};
        r.cVersion = d.version;
        r.pName = pk.Text(d.name);
        if (Level >= 2) {
            r.pEnvironment = pk.Text(d.environment);
            r.pDriverPath = pk.Text(ExpandDriverFile(d.driverPath, d));
            r.pDataFile = pk.Text(ExpandDriverFile(d.dataFile, d));
            r.pConfigFile = pk.Text(ExpandDriverFile(d.configFile, d));
        }
        if (Level >= 3) {
            r.pHelpFile = pk.Text(ExpandDriverFile(d.helpFile, d), true);
            std::vector<std::u16string> deps;
            for (auto& f : d.dependentFiles) deps.push_back(ExpandDriverFile(f, d));
            r.pDependentFiles = pk.MultiText(deps);
            r.pMonitorName = pk.Text(d.monitorName, true);
            r.pDefaultDataType = pk.Text(d.defaultDataType, true);
        }
        if (!place) return;
        if (Level == 1) {
            DRIVER_INFO_1W r1{r.pName};
            std::memcpy(pDriverInfo, &r1, sizeof r1);
        } else if (Level == 2) {
            DRIVER_INFO_2W r2{r.cVersion, r.pName, r.pEnvironment, r.pDriverPath, r.pDataFile, r.pConfigFile};
            std::memcpy(pDriverInfo, &r2, sizeof r2);
        } else {
            std::memcpy(pDriverInfo, &r, sizeof r);
        }
    };
    put(false);
    *pcbNeeded = static_cast<DWORD>(pk.Needed());
    if (!pk.Fits()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    pk.Begin();
    put(true);
    return TRUE;
}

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
    auto key = p.data.find(Str(pKeyName));
    if (key == p.data.end()) return ERROR_FILE_NOT_FOUND;
    auto val = key->second.find(Str(pValueName));
    if (val == key->second.end()) return ERROR_FILE_NOT_FOUND;
    const Value& v = val->second;
    *pcbNeeded = static_cast<DWORD>(v.data.size());
    if (pType) *pType = v.type;
    if (!pData || nSize < v.data.size()) return ERROR_MORE_DATA;
    if (!v.data.empty()) std::memcpy(pData, v.data.data(), v.data.size());
    return ERROR_SUCCESS;
}

DWORD WINAPI GetPrinterDataW(HANDLE hPrinter, LPWSTR pValueName, LPDWORD pType, LPBYTE pData, DWORD nSize,
                             LPDWORD pcbNeeded) {
    return GetPrinterDataExW(hPrinter, u"PrinterDriverData", pValueName, pType, pData, nSize, pcbNeeded);
}

DWORD WINAPI SetPrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName, DWORD Type, LPBYTE pData,
                               DWORD cbData) {
    auto h = Handle(hPrinter);
    if (!h) return ERROR_INVALID_HANDLE;
    if (h->server) return ERROR_NOT_SUPPORTED;
    if (!pKeyName || !*pKeyName || (!pData && cbData)) return ERROR_INVALID_PARAMETER;
    // Changing a printer's data takes the administer right on its handle.
    if (!(h->access & PRINTER_ACCESS_ADMINISTER)) return ERROR_ACCESS_DENIED;
    std::lock_guard<std::recursive_mutex> guard(Lock());
    Printer p;
    if (!FindPrinter(h->name, p)) return ERROR_INVALID_PRINTER_NAME;
    Value v;
    v.type = Type;
    if (cbData) v.data.assign(pData, pData + cbData);
    p.data[Str(pKeyName)][Str(pValueName)] = std::move(v);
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
    d.driverPath = ExpandDriverFile(Str(driverFile), d);
    d.configFile = ExpandDriverFile(Str(configFile), d);
    d.dataFile = ExpandDriverFile(Str(dataFile), d);
    d.helpFile = ExpandDriverFile(Str(helpFile), d);
    std::error_code ec;
    std::filesystem::create_directories(plat::HostPath(DriverFolder()), ec);
    std::lock_guard<std::recursive_mutex> guard(Lock());
    return SaveDriver(d);
}

BOOL PlatTestAddPrinter(LPCWSTR printer, LPCWSTR driver, LPCWSTR driverPath, LPCWSTR port) {
    if (!printer || !*printer) return FALSE;
    std::lock_guard<std::recursive_mutex> guard(Lock());
    if (driver && *driver && driverPath) {
        Driver existing;
        if (!FindDriver(driver, u"Windows x64", existing) &&
            !PlatTestAddDriver(driver, driverPath, nullptr, nullptr, nullptr))
            return FALSE;
    }
    Printer p;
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
    p.attributes = p.server.empty() ? (p.attributes | PRINTER_ATTRIBUTE_LOCAL) & ~PRINTER_ATTRIBUTE_NETWORK
                                    : (p.attributes | PRINTER_ATTRIBUTE_NETWORK) & ~PRINTER_ATTRIBUTE_LOCAL;
    return SavePrinter(p);
}

BOOL PlatTestRemovePrinter(LPCWSTR printer) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    return printer && RemovePrinter(printer);
}

}  // extern "C"
