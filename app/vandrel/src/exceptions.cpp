/*
 * Builds the message texts of the failure classes. The derived constructors prepare a detail text,
 * with wide arguments converted to ANSI, and pass it to their base class, where What puts the
 * source place and the kind in front. std::domain_error keeps the finished string, so the classes
 * need no fields of their own.
 */
#include "exceptions.h"

#include <boost/format.hpp>

namespace {

std::string What(const char* kind, const char* file, unsigned line, const std::string& message) {
    return (boost::format("%s(%u):%s exception:%s") % file % line % kind % message).str();
}

// Wide texts enter a message in the ANSI code page.
std::string Ansi(const CStringW& text) { return std::string(CW2A(text.GetString())); }

// The format must hold exactly two placeholders, host first: Boost throws its own exception when
// the number of arguments differs.
std::string HostPrinter(const char* format, const CStringW& host, const CStringW& printer) {
    return (boost::format(format) % Ansi(host) % Ansi(printer)).str();
}

std::string Printer(const char* format, const CStringW& printer) { return (boost::format(format) % Ansi(printer)).str(); }

}  // namespace

namespace Orbek {
// Shares only std::domain_error with Vandrel::exception, so a handler for one does not catch the
// other.
exception::exception(const char* file, unsigned line, const std::string& message)
    : std::domain_error(What("Orbek", file, line, message)) {}
}  // namespace Orbek

namespace Vandrel {

exception::exception(const char* file, unsigned line, const std::string& message)
    : std::domain_error(What("Vandrel", file, line, message)) {}

add_port_failure::add_port_failure(const char* file, unsigned line, const CStringW& host, const CStringW& printer)
    : exception(file, line, HostPrinter("add port failed.:host(%s)printer(%s)", host, printer)) {}

duplicate_port::duplicate_port(const char* file, unsigned line, const CStringW& host, const CStringW& printer)
    : exception(file, line, HostPrinter("attempt to add duplicate port.:host(%s)printer(%s)", host, printer)) {}

invalid_argument::invalid_argument(const char* file, unsigned line) : exception(file, line, "invalid argument") {}

// The server's constructor passes an empty host, which gives "host()printer(Standard TCP/IP
// Port)".
open_port_monitor_failure::open_port_monitor_failure(const char* file, unsigned line, const CStringW& host,
                                                     const CStringW& printer)
    : exception(file, line,
                HostPrinter("open standard tcp/ip port monitor server failed.:host(%s)printer(%s)", host, printer)) {}

namespace PortConfig {

duplicate_port_config::duplicate_port_config(const char* file, unsigned line, const CStringW& printer)
    : Vandrel::exception(file, line, Printer("dublicate port config.:printer(%s)", printer)) {}

invalid_port_config::invalid_port_config(const char* file, unsigned line, const CStringW& printer)
    : Vandrel::exception(file, line, Printer("invalid port config.:printer(%s)", printer)) {}

// The path goes through Printer because that helper fills a format with one placeholder, whatever
// the text means.
missing_config_ini_file::missing_config_ini_file(const char* file, unsigned line, const CStringW& path)
    : Vandrel::exception(file, line, Printer("missing config ini file.:file(%s)", path)) {}

}  // namespace PortConfig
}  // namespace Vandrel
