#pragma once
// The Standard TCP/IP port monitor's transceive handle, its owner and the "AddPort" call.
#include <windows.h>

#include <boost/shared_ptr.hpp>

#include "port_config.h"

namespace Orbek::Memory {

// Closes a handle of one kind.
class deletor {
public:
    virtual ~deletor();
    virtual void close(HANDLE handle) = 0;
    virtual deletor* clone() const = 0;
};

// For a close function that takes the handle and returns an integer; its exceptions are swallowed.
template <class Close>
class deletor_impl : public deletor {
public:
    explicit deletor_impl(Close close_function) : close_(close_function) {}
    void close(HANDLE handle) override {
        try {
            close_(handle);
        } catch (...) {
        }
    }
    deletor* clone() const override { return new deletor_impl(close_); }

private:
    Close close_;
};

}  // namespace Orbek::Memory

namespace Vandrel {

class standard_tcpip_server {
public:
    // Opens ",XcvMonitor Standard TCP/IP Port" to administer it; open_port_monitor_failure otherwise.
    standard_tcpip_server();
    HANDLE handle() const;
    // Takes the handle, closing the one held before when it differs.
    void reset(HANDLE handle);

private:
    struct impl;
    boost::shared_ptr<impl> p_impl;
};

// Sends the configuration's PORT_DATA_1 with "AddPort": duplicate_port when the port exists,
// add_port_failure for any other refusal.
void add_port(const PortConfig::config& c, const standard_tcpip_server& server);

}  // namespace Vandrel
