// Ports and port monitors of the spooler: the enumerations (A and W, levels 1 and 2) and the
// Standard TCP/IP monitor's transceive interface with its "AddPort" command.
#include <windows.h>
#include <winspool.h>
#include <tcpxcv.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "internal/handles.h"
#include "internal/paths.h"
#include "internal/strings.h"
#include "plat/test_ext.h"
#include "plat/testing.h"
#include "spool/store.h"
#include "spool/xcv.h"

namespace plat::spool {
namespace {

// Lists ports and port monitors in both text forms, and opens and serves Xcv handles, through
// which a Standard TCP/IP port can be added. Both lists run through Enumerate, which checks the
// arguments and loads the items under the store's lock, and then Pack, which runs one put function
// twice per item: first to count bytes, then to place them. OpenXcv stores the monitor, port and
// requested rights in the handle, and XcvDataW later judges AddPort by them before AddTcpPort
// turns the input into a saved port. Two atomics let tests refuse or fail these calls until the
// reset hook clears them.
constexpr char16_t kTcpMonitor[] = u"Standard TCP/IP Port";
// Read only while an Xcv handle is being opened, so handles that are already open keep their
// rights when it changes.
std::atomic<bool> g_refuseAdminister{false};
// A nonzero value becomes the status of XcvDataW commands without running them; 0 switches this
// off.
std::atomic<DWORD> g_xcvFailure{0};

void ResetHook() {
    g_refuseAdminister = false;
    g_xcvFailure = 0;
}
// The comma expression registers the hook during static initialization and then yields true; the
// variable exists only to make that call happen.
[[maybe_unused]] const bool g_registered = (PlatRegisterResetHook(ResetHook), true);

// Filled by OpenXcv and not changed afterwards. A non-empty port marks a port handle, on which
// AddPort is not supported.
struct XcvHandle : KernelObject {
    std::u16string monitor;  // the monitor that answers
    std::u16string port;     // empty for a monitor handle
    // The rights asked for at open, 0 when no defaults were passed; AddPort needs
    // SERVER_ACCESS_ADMINISTER among them.
    DWORD access = 0;
};

// Asks for the byte count first, then converts. The explicit length keeps the terminator out of
// the result, and an empty or failed conversion gives an empty string.
std::string Ansi(const std::u16string& s) {
    int n = WideCharToMultiByte(CP_ACP, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n : 0, '\0');
    if (n > 0) WideCharToMultiByte(CP_ACP, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// Records first, their texts after them, in the caller's one buffer; C is the text unit.
template <class C>
class TextPacker {
public:
    // at_ starts behind the records, so after the counting pass it is already the size of records
    // and texts together.
    TextPacker(LPBYTE buf, DWORD size, size_t fixed) : buf_(buf), size_(size), fixed_(fixed), at_(fixed) {}
    // Returns null while counting and the text's place in the caller's buffer while placing.
    // "LPT1:" takes 12 bytes as UTF-16 and 6 as ANSI, terminator included.
    C* Text(const std::u16string& s) {
        std::basic_string<C> t;
        if constexpr (sizeof(C) == 1)
            t = Ansi(s);
        else
            t = s;
        size_t bytes = (t.size() + 1) * sizeof(C);
        C* p = placing_ ? reinterpret_cast<C*>(buf_ + at_) : nullptr;
        if (p) {
            std::memcpy(p, t.data(), t.size() * sizeof(C));
            p[t.size()] = 0;
        }
        // Advances in both passes, so placing ends exactly where counting did as long as both make
        // the same Text calls.
        at_ += bytes;
        return p;
    }
    size_t Needed() const { return at_; }
    bool Fits() const { return at_ <= size_ && buf_; }
    // Rewinds to the first text position. Call it only after Fits has returned true, since Text
    // then writes without a bounds check.
    void Begin() {
        placing_ = true;
        at_ = fixed_;
    }

private:
    LPBYTE buf_;
    DWORD size_;
    size_t fixed_, at_;
    bool placing_ = false;
};

// Maps the text unit to the matching A or W record types, so that one template serves both forms
// of a call.
template <class C>
struct Records;
template <>
struct Records<char16_t> {
    using Port1 = PORT_INFO_1W;
    using Port2 = PORT_INFO_2W;
    using Monitor1 = MONITOR_INFO_1W;
    using Monitor2 = MONITOR_INFO_2W;
};
template <>
struct Records<char> {
    using Port1 = PORT_INFO_1A;
    using Port2 = PORT_INFO_2A;
    using Monitor1 = MONITOR_INFO_1A;
    using Monitor2 = MONITOR_INFO_2A;
};

BOOL Fail(DWORD err) {
    SetLastError(err);
    return FALSE;
}

// The size-query protocol of the enumerations: FALSE with ERROR_INSUFFICIENT_BUFFER and the
// needed size until the buffer holds every record.
template <class Rec, class Item, class C, class Put>
BOOL Pack(const std::vector<Item>& items, LPBYTE buf, DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned, Put put) {
    TextPacker<C> pk(buf, cbBuf, sizeof(Rec) * items.size());
    // The counting pass hands put a null record, so put must make its Text calls before testing
    // the pointer. One port "LPT1:" at level 1 in the W form needs 8 + 12 = 20 bytes with 8-byte
    // pointers.
    for (auto& it : items) put(pk, it, static_cast<Rec*>(nullptr));
    *pcbNeeded = static_cast<DWORD>(pk.Needed());
    if (!pk.Fits()) return Fail(ERROR_INSUFFICIENT_BUFFER);
    pk.Begin();
    for (size_t i = 0; i < items.size(); ++i) {
        // The record is built in a local and copied, because the caller's byte buffer need not be
        // aligned for Rec.
        Rec r{};
        put(pk, items[i], &r);
        std::memcpy(buf + i * sizeof(Rec), &r, sizeof r);
    }
    *pcReturned = static_cast<DWORD>(items.size());
    return TRUE;
}

// Both enumerations: the common checks, then the records of the level.
template <class Rec1, class Rec2, class C, class Item, class Put1, class Put2>
BOOL Enumerate(const C* pName, DWORD Level, LPBYTE buf, DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned,
               std::vector<Item> (*load)(), Put1 put1, Put2 put2) {
    // Checked first because the next lines write through both pointers, which leaves zeros behind
    // on later errors.
    if (!pcbNeeded || !pcReturned) return Fail(ERROR_INVALID_PARAMETER);
    *pcbNeeded = 0;
    *pcReturned = 0;
    if (Level != 1 && Level != 2) return Fail(ERROR_INVALID_LEVEL);
    if (pName && *pName) return Fail(ERROR_INVALID_NAME);  // no other print servers on the simulated machine
    std::vector<Item> items;
    {
        // The lock covers only the loading; packing works on the loaded copy and needs no lock.
        std::lock_guard<std::recursive_mutex> guard(Lock());
        items = load();
    }
    if (Level == 1) return Pack<Rec1, Item, C>(items, buf, cbBuf, pcbNeeded, pcReturned, put1);
    return Pack<Rec2, Item, C>(items, buf, cbBuf, pcbNeeded, pcReturned, put2);
}

template <class C>
BOOL EnumPortsT(const C* pName, DWORD Level, LPBYTE pPort, DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned) {
    using R = Records<C>;
    return Enumerate<typename R::Port1, typename R::Port2>(
        pName, Level, pPort, cbBuf, pcbNeeded, pcReturned, &LoadPorts,
        [](TextPacker<C>& pk, const Port& p, typename R::Port1* r) {
            C* name = pk.Text(p.name);
            if (r) r->pName = name;
        },
        [](TextPacker<C>& pk, const Port& p, typename R::Port2* r) {
            // All three texts are requested before the null test, so the counting pass sees the
            // same sizes as the placing pass.
            C* name = pk.Text(p.name);
            C* monitor = pk.Text(p.monitor);
            C* description = pk.Text(p.description);
            if (!r) return;
            r->pPortName = name;
            r->pMonitorName = monitor;
            r->pDescription = description;
            r->fPortType = p.type;
        });
}

template <class C>
BOOL EnumMonitorsT(const C* pName, DWORD Level, LPBYTE pMonitor, DWORD cbBuf, LPDWORD pcbNeeded,
                   LPDWORD pcReturned) {
    using R = Records<C>;
    return Enumerate<typename R::Monitor1, typename R::Monitor2>(
        pName, Level, pMonitor, cbBuf, pcbNeeded, pcReturned, &LoadMonitors,
        [](TextPacker<C>& pk, const Monitor& m, typename R::Monitor1* r) {
            C* name = pk.Text(m.name);
            if (r) r->pName = name;
        },
        [](TextPacker<C>& pk, const Monitor& m, typename R::Monitor2* r) {
            // The same order as for ports: texts first, then the record if there is one.
            C* name = pk.Text(m.name);
            C* env = pk.Text(m.environment);
            C* dll = pk.Text(m.dll);
            if (!r) return;
            r->pName = name;
            r->pEnvironment = env;
            r->pDLLName = dll;
        });
}

// "<server>,XcvMonitor <name>" or "<server>,XcvPort <name>": the kind and the name; false otherwise.
bool ParseXcvName(const std::u16string& full, bool& monitor, std::u16string& name, std::u16string& server) {
    // Splits at the first comma. ",XcvMonitor Standard TCP/IP Port" gives an empty server, monitor
    // true and the name "Standard TCP/IP Port". The prefixes are matched with exact case and
    // include one space.
    size_t comma = full.find(u',');
    if (comma == std::u16string::npos) return false;
    server = full.substr(0, comma);
    std::u16string rest = full.substr(comma + 1);
    for (auto [prefix, isMonitor] : {std::pair{std::u16string(u"XcvMonitor "), true}, std::pair{std::u16string(u"XcvPort "), false}}) {
        if (rest.compare(0, prefix.size(), prefix) == 0) {
            monitor = isMonitor;
            name = rest.substr(prefix.size());
            return true;
        }
    }
    return false;
}

// Bounded text of a record field; false when it has no terminator inside the field.
bool FieldText(const WCHAR* field, size_t units, std::u16string& out) {
    // Without a terminator the whole field is still handed out, so a caller may accept it by
    // ignoring the result.
    for (size_t i = 0; i < units; ++i)
        if (!field[i]) {
            out.assign(field, i);
            return true;
        }
    out.assign(field, units);
    return false;
}

std::string Decimal(DWORD v) { return std::to_string(v); }

// Returns a status code for XcvDataW to pass on rather than setting the last error.
DWORD AddTcpPort(const BYTE* input, DWORD size) {
    // Longer input is accepted, but only the leading PORT_DATA_1 is used. It is copied out because
    // the input bytes need not be aligned.
    if (!input || size < sizeof(PORT_DATA_1)) return ERROR_INVALID_PARAMETER;
    PORT_DATA_1 d;
    std::memcpy(&d, input, sizeof d);
    if (d.cbSize != sizeof(PORT_DATA_1) || d.dwVersion != 1 ||
        (d.dwProtocol != PROTOCOL_RAWTCP_TYPE && d.dwProtocol != PROTOCOL_LPR_TYPE))
        return ERROR_INVALID_PARAMETER;
    std::u16string name, host, community, queue, ip;
    // A port needs a terminated, non-empty name and host address; the three fields after them may
    // be empty or fill their field completely.
    if (!FieldText(d.sztPortName, MAX_PORTNAME_LEN, name) || name.empty()) return ERROR_INVALID_PARAMETER;
    if (!FieldText(d.sztHostAddress, MAX_NETWORKNAME_LEN, host) || host.empty()) return ERROR_INVALID_PARAMETER;
    FieldText(d.sztSNMPCommunity, MAX_SNMP_COMMUNITY_STR_LEN, community);
    FieldText(d.sztQueue, MAX_QUEUENAME_LEN, queue);
    FieldText(d.sztIPAddress, MAX_IPADDR_STR_LEN, ip);

    Port p;
    p.name = name;
    p.monitor = p.description = kTcpMonitor;
    p.type = PORT_TYPE_WRITE | PORT_TYPE_READ;
    p.info = {
        {"Protocol", d.dwProtocol == PROTOCOL_RAWTCP_TYPE ? "RAW" : "LPR"},
        {"HostAddress", ToUtf8(host)},
        {"IPAddress", ToUtf8(ip)},
        {"PortNumber", Decimal(d.dwPortNumber)},
        {"Queue", ToUtf8(queue)},
        {"DoubleSpool", Decimal(d.dwDoubleSpool)},
        {"SNMPEnabled", Decimal(d.dwSNMPEnabled)},
        {"SNMPCommunity", ToUtf8(community)},
        {"SNMPDevIndex", Decimal(d.dwSNMPDevIndex)},
    };
    // The raw record is kept beside the decoded values, cut to the structure's size even if the
    // caller passed more.
    p.portData1.assign(input, input + sizeof(PORT_DATA_1));
    std::lock_guard<std::recursive_mutex> guard(Lock());
    DWORD error = 0;
    return AddPortFile(p, error) ? ERROR_SUCCESS : error;
}

}  // namespace

// Judges only the form of the name; whether the monitor or port exists is decided in OpenXcv.
bool IsXcvName(LPCWSTR name) {
    bool monitor;
    std::u16string n, server;
    return name && ParseXcvName(name, monitor, n, server);
}

// Expects a name that IsXcvName accepted, since the parse result is not checked again, and a
// non-null phPrinter. OpenPrinterW ensures both.
BOOL OpenXcv(LPCWSTR pName, LPHANDLE phPrinter, LPPRINTER_DEFAULTSW pDefault) {
    bool isMonitor = false;
    std::u16string name, server;
    ParseXcvName(pName, isMonitor, name, server);
    if (!server.empty()) return Fail(ERROR_INVALID_PRINTER_NAME);
    auto obj = std::make_shared<XcvHandle>();
    obj->access = pDefault ? pDefault->DesiredAccess : 0;
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        if (isMonitor) {
            Monitor m;
            if (!FindMonitor(name, m)) return Fail(ERROR_INVALID_PRINTER_NAME);
            obj->monitor = m.name;
        } else {
            Port p;
            if (!FindPort(name, p)) return Fail(ERROR_INVALID_PRINTER_NAME);
            // A port handle also carries the monitor that owns the port.
            obj->monitor = p.monitor;
            obj->port = p.name;
        }
    }
    // Administering a monitor takes an administrator.
    if ((obj->access & SERVER_ACCESS_ADMINISTER) && g_refuseAdminister) return Fail(ERROR_ACCESS_DENIED);
    *phPrinter = NewHandle(obj);
    return TRUE;
}

// False for a handle that is not an Xcv handle, which lets ClosePrinter go on and try it as a
// printer handle.
bool CloseXcv(HANDLE h) { return LookupHandleAs<XcvHandle>(h) && ReleaseHandle(h); }

}  // namespace plat::spool

using namespace plat::spool;

extern "C" {

BOOL WINAPI EnumPortsW(LPWSTR pName, DWORD Level, LPBYTE pPort, DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned) {
    return EnumPortsT<char16_t>(pName, Level, pPort, cbBuf, pcbNeeded, pcReturned);
}

BOOL WINAPI EnumPortsA(LPSTR pName, DWORD Level, LPBYTE pPort, DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned) {
    return EnumPortsT<char>(pName, Level, pPort, cbBuf, pcbNeeded, pcReturned);
}

BOOL WINAPI EnumMonitorsW(LPWSTR pName, DWORD Level, LPBYTE pMonitor, DWORD cbBuf, LPDWORD pcbNeeded,
                          LPDWORD pcReturned) {
    return EnumMonitorsT<char16_t>(pName, Level, pMonitor, cbBuf, pcbNeeded, pcReturned);
}

BOOL WINAPI EnumMonitorsA(LPSTR pName, DWORD Level, LPBYTE pMonitor, DWORD cbBuf, LPDWORD pcbNeeded,
                          LPDWORD pcReturned) {
    return EnumMonitorsT<char>(pName, Level, pMonitor, cbBuf, pcbNeeded, pcReturned);
}

// TRUE means only that the command was answered; its outcome is in *pdwStatus. FALSE with a last
// error is kept for a bad handle or missing arguments.
BOOL WINAPI XcvDataW(HANDLE hXcv, LPCWSTR pszDataName, PBYTE pInputData, DWORD cbInputData, PBYTE pOutputData,
                     DWORD cbOutputData, PDWORD pcbOutputNeeded, PDWORD pdwStatus) {
    auto h = plat::LookupHandleAs<XcvHandle>(hXcv);
    if (!h) return Fail(ERROR_INVALID_HANDLE);
    if (!pszDataName || !pdwStatus) return Fail(ERROR_INVALID_PARAMETER);
    if (pcbOutputNeeded) *pcbOutputNeeded = 0;
    // Comes after the argument checks, so a forced failure does not hide an invalid handle.
    if (DWORD failure = g_xcvFailure) {
        *pdwStatus = failure;
        return TRUE;
    }
    std::u16string command = pszDataName;
    // Only a monitor handle qualifies, because a port handle has a non-empty port. The command
    // name itself must match exactly, including case.
    bool tcpMonitor = h->port.empty() && plat::NamesEqual(h->monitor, kTcpMonitor);
    if (tcpMonitor && command == u"AddPort") {
        *pdwStatus = (h->access & SERVER_ACCESS_ADMINISTER) ? AddTcpPort(pInputData, cbInputData) : ERROR_ACCESS_DENIED;
        return TRUE;
    }
    *pdwStatus = ERROR_NOT_SUPPORTED;
    return TRUE;
}

void PlatTestRefuseServerAdminister(BOOL refuse) { g_refuseAdminister = refuse != FALSE; }
void PlatTestFailXcvData(DWORD status) { g_xcvFailure = status; }

}  // extern "C"
