/*
 * Opens the port monitor through the print spooler and asks it to add a port. The server object
 * keeps the handle together with its closer in a shared impl, so copies use one handle and the
 * last one closes it. add_port packs the config into a record, sends it through that handle and
 * turns the monitor's answer into an exception.
 */
#include "tcpip_server.h"

#include <winspool.h>

#include <boost/make_shared.hpp>

#include <memory>

#include "exceptions.h"
#include "port_data.h"

namespace Orbek::Memory {
deletor::~deletor() = default;
}

namespace Vandrel {
namespace {

const WCHAR kMonitor[] = u"Standard TCP/IP Port";
using printer_closer = Orbek::Memory::deletor_impl<BOOL(WINAPI*)(HANDLE)>;

bool Held(HANDLE h) { return h && h != INVALID_HANDLE_VALUE; }

}  // namespace

struct standard_tcpip_server::impl {
    HANDLE handle = nullptr;
    std::unique_ptr<Orbek::Memory::deletor> closer;
    ~impl() {
        if (Held(handle) && closer) closer->close(handle);
    }
};

standard_tcpip_server::standard_tcpip_server() : p_impl(boost::make_shared<impl>()) {
    CStringW name = CStringW(u",XcvMonitor ") + kMonitor;
    // Adding a port needs administer access, so it is requested when the handle is opened.
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, SERVER_ACCESS_ADMINISTER};
    HANDLE h = nullptr;
    if (!OpenPrinterW(name.GetBuffer(name.GetLength()), &h, &defaults))
        VANDREL_THROW(open_port_monitor_failure, CStringW(), kMonitor);
    reset(h);
}

HANDLE standard_tcpip_server::handle() const { return p_impl->handle; }

void standard_tcpip_server::reset(HANDLE handle) {
    // Passing the handle already held must not close it, or the object would keep a dead handle.
    if (handle != p_impl->handle) {
        if (Held(p_impl->handle) && p_impl->closer) p_impl->closer->close(p_impl->handle);
        p_impl->handle = handle;
    }
    p_impl->closer = std::make_unique<printer_closer>(&ClosePrinter);
}

void add_port(const PortConfig::config& c, const standard_tcpip_server& server) {
    PortConfig::port_data record(c);
    DWORD needed = 0, status = 0;
    // The return value tells whether the call itself worked, status what the monitor answered;
    // success needs both. status starts at 0, so a failed call that leaves it unset ends as
    // add_port_failure.
    BOOL ok = XcvDataW(server.handle(), u"AddPort", const_cast<PBYTE>(record.data()), record.size(), nullptr, 0,
                       &needed, &status);
    if (ok && status == ERROR_SUCCESS) return;
    if (status == ERROR_ALREADY_EXISTS) VANDREL_THROW(duplicate_port, c.host_name, c.name);
    VANDREL_THROW(add_port_failure, c.host_name, c.name);
}

}  // namespace Vandrel
