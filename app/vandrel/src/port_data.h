#pragma once
// The Standard TCP/IP port monitor's PORT_DATA_1 record, filled from a port configuration.
#include <windows.h>

#include <boost/shared_ptr.hpp>

#include "port_config.h"

namespace Vandrel::PortConfig {

class port_data {
public:
    explicit port_data(const config& c);
    const BYTE* data() const;
    DWORD size() const;

private:
    struct impl;
    boost::shared_ptr<impl> p_impl;
};

}  // namespace Vandrel::PortConfig
