/*
 * Converts a checked config into the fixed binary record that the port monitor takes. The
 * constructor fills a local PORT_DATA_1 and copies its bytes to a shared buffer, which data and
 * size then expose for the call.
 */
#include "port_data.h"

#include <tcpxcv.h>

#include <boost/make_shared.hpp>

#include <array>
#include <cstring>

namespace Vandrel::PortConfig {

struct port_data::impl {
    std::array<BYTE, sizeof(PORT_DATA_1)> buffer{};
};

namespace {
// A bounded copy that always terminates inside the field.
template <size_t N>
void Put(WCHAR (&field)[N], const CStringW& text) {
    // With _TRUNCATE a text that is too long is cut instead of raising the runtime's invalid
    // parameter handler.
    wcsncpy_s(field, N, text, _TRUNCATE);
}
}  // namespace

port_data::port_data(const config& c) : p_impl(boost::make_shared<impl>()) {
    PORT_DATA_1 d;
    // Clears the reserved fields and padding too, as the whole record is copied out as bytes.
    std::memset(&d, 0, sizeof d);
    Put(d.sztPortName, c.name);
    d.dwVersion = 1;
    d.dwProtocol = c.protocol == u"RAW" ? PROTOCOL_RAWTCP_TYPE : c.protocol == u"LPR" ? PROTOCOL_LPR_TYPE : 0;
    d.cbSize = sizeof(PORT_DATA_1);
    Put(d.sztHostAddress, c.host_name);
    Put(d.sztSNMPCommunity, c.community_name);
    d.dwDoubleSpool = c.double_spool == u"Yes" ? 1 : 0;
    Put(d.sztQueue, c.lpr_queue);
    Put(d.sztIPAddress, c.ip_address);
    d.dwPortNumber = static_cast<DWORD>(c.port_number);
    d.dwSNMPEnabled = c.snmp == u"Yes" ? 1 : 0;
    d.dwSNMPDevIndex = static_cast<DWORD>(c.snmp_dev_index);
    std::memcpy(p_impl->buffer.data(), &d, sizeof d);
}

// The pointer stays valid while this object or a copy of it lives.
const BYTE* port_data::data() const { return p_impl->buffer.data(); }

DWORD port_data::size() const { return static_cast<DWORD>(p_impl->buffer.size()); }

}  // namespace Vandrel::PortConfig
