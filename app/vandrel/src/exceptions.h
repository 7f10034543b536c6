#pragma once
// The failure classes of the port setup command. Each what() text names the source place and
// the failure; it only travels to the exit code and is never shown or written.
#include <atlstr.h>

#include <stdexcept>
#include <string>

namespace Orbek {
class exception : public std::domain_error {
public:
    exception(const char* file, unsigned line, const std::string& message);
};
}  // namespace Orbek

namespace Vandrel {

class exception : public std::domain_error {
public:
    exception(const char* file, unsigned line, const std::string& message);
};

class add_port_failure : public exception {
public:
    add_port_failure(const char* file, unsigned line, const CStringW& host, const CStringW& printer);
};

class duplicate_port : public exception {
public:
    duplicate_port(const char* file, unsigned line, const CStringW& host, const CStringW& printer);
};

class invalid_argument : public exception {
public:
    invalid_argument(const char* file, unsigned line);
};

class open_port_monitor_failure : public exception {
public:
    open_port_monitor_failure(const char* file, unsigned line, const CStringW& host, const CStringW& printer);
};

namespace PortConfig {

class duplicate_port_config : public Vandrel::exception {
public:
    duplicate_port_config(const char* file, unsigned line, const CStringW& printer);
};

class invalid_port_config : public Vandrel::exception {
public:
    invalid_port_config(const char* file, unsigned line, const CStringW& printer);
};

class missing_config_ini_file : public Vandrel::exception {
public:
    missing_config_ini_file(const char* file, unsigned line, const CStringW& path);
};

}  // namespace PortConfig
}  // namespace Vandrel

// Throws the class with the source file's name and line in front of its own arguments.
#define VANDREL_THROW(cls, ...) throw cls(__FILE_NAME__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)
