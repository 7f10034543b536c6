#pragma once
// The command line of the port setup command and the ini file beside the program.
#include <windows.h>
#include <atlstr.h>

#include <boost/program_options/variables_map.hpp>

namespace Vandrel {

struct command_arguments {
    CStringW device;
    CStringW host;
    CStringW rom;
};

// The text after the program name, split by Windows' rules and parsed in Boost's default style
// (--ip4, --name/-n, --rom/-r, --device, each with one value); invalid_argument on any error,
// a positional argument included.
boost::program_options::variables_map parse_command_line(LPCWSTR command_line);
// vandrel.ini in the program's folder, absolute; invalid_argument for a path of 260 or more.
CStringW ini_file_path(LPCWSTR program_path);
// The host (--name, else --ip4), the device and the rom; invalid_argument when the host is not an
// address.
command_arguments read_arguments(const boost::program_options::variables_map& options);

}  // namespace Vandrel
