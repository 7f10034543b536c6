#pragma once
// Port profiles of vandrel.ini: one section per device model plus [DEFAULT], read into a
// case-sensitive map; the field checks; the port configuration for a device and a host.
#include <windows.h>
#include <atlstr.h>

#include <boost/shared_ptr.hpp>

#include <map>
#include <utility>
#include <vector>

namespace Vandrel::PortConfig {

struct config {
    CStringW name;
    int port_number = 0;
    CStringW protocol;
    CStringW ip_address;
    CStringW host_name;
    CStringW double_spool;
    CStringW lpr_queue;
    CStringW community_name;
    CStringW snmp;
    int snmp_dev_index = 0;
};

// Ordered by the UTF-16 code units of the section name.
using config_map = std::map<CStringW, config>;

class manager {
public:
    explicit manager(boost::shared_ptr<config_map> configs);
    bool has_printer(const CStringW& device) const;
    // The first profile in key order whose section name equals the device without regard to case.
    config_map::const_iterator find(const CStringW& device) const;
    config_map::const_iterator end() const;
    // The checked port configuration; invalid_port_config naming the device otherwise.
    config port_config(const CStringW& device, const CStringW& host) const;

private:
    boost::shared_ptr<config_map> configs_;
};

class manager_factory {
public:
    virtual ~manager_factory();
    virtual boost::shared_ptr<manager> create() const = 0;
};

class manager_factory_with_ini_file : public manager_factory {
public:
    // missing_config_ini_file when the file does not exist.
    explicit manager_factory_with_ini_file(const CStringW& ini_path);
    // Reads and checks every profile: invalid_port_config or duplicate_port_config.
    boost::shared_ptr<manager> create() const override;

private:
    struct impl;
    boost::shared_ptr<impl> p_impl;
};

bool is_valid_config(const config& c);
bool is_valid_port_name(const config& c);
bool is_ipv4_address(const CStringW& text);
bool is_host_address(const CStringW& text);
bool is_host_name(const CStringW& text);
bool is_yes_no(const CStringW& text);
bool is_valid_queue_name(const CStringW& text);
bool is_valid_community(const CStringW& text);

// The absolute path and its file-name part; Orbek::exception when the system cannot give it.
std::pair<CStringW, CStringW> full_path(const CStringW& path);
// The names of every section in file order.
std::vector<CStringW> profile_section_names(const CStringW& ini_path);
CStringW profile_string(const CStringW& ini_path, LPCWSTR section, LPCWSTR key, LPCWSTR fallback);

}  // namespace Vandrel::PortConfig
