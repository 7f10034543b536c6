/*
 * Turns the text after the program name into a host, a device and a rom, and works out where the
 * ini file lies. parse_command_line splits the text and lets Boost read the options into a
 * variables_map, from which read_arguments later picks the values and checks the host. Text goes
 * from wide to ANSI for Boost and back to wide in the results. ini_file_path stands apart and
 * needs only the program's path.
 */
#include "command_line.h"

#include <shellapi.h>
#include <shlwapi.h>

#include <boost/program_options.hpp>

#include <string>
#include <vector>

#include "exceptions.h"
#include "port_config.h"

namespace po = boost::program_options;

namespace Vandrel {
namespace {

po::options_description Options() {
    po::options_description desc("option", 80);
    desc.add_options()
        ("ip4", po::value<std::string>(), "IP address v4")
        ("name,n", po::value<std::string>(), "host name or net BIOS name")
        ("rom,r", po::value<std::string>(), "rom version")
        ("device", po::value<std::string>(), "device name");
    return desc;
}

// Split as wide text, then each argument in the ANSI code page: a trail byte 0x5C is no backslash.
std::vector<std::string> Arguments(LPCWSTR command_line) {
    // A program name in front, so that the first argument follows the rules of the others.
    CStringW line = CStringW(u"Vandrel.exe ") + (command_line ? command_line : u"");
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(line, &count);
    if (!argv) throw std::runtime_error("CommandLineToArgvW failed");
    std::vector<std::string> args;
    // Index 0 is the program name put in front above, so the real arguments start at 1.
    for (int i = 1; i < count; ++i) args.emplace_back(CW2A(argv[i]));
    LocalFree(argv);
    return args;
}

CStringW Value(const po::variables_map& options, const char* name) {
    return options.count(name) ? CStringW(CA2W(options[name].as<std::string>().c_str())) : CStringW();
}

}  // namespace

po::variables_map parse_command_line(LPCWSTR command_line) {
    try {
        // The parsed result keeps a pointer to desc, so desc must live until store has run.
        po::options_description desc = Options();
        po::parsed_options parsed = po::command_line_parser(Arguments(command_line)).options(desc).run();
        // Boost's store skips arguments without an option name; here they are an error.
        for (const auto& option : parsed.options)
            if (option.string_key.empty() || option.position_key >= 0) throw po::too_many_positional_options_error();
        po::variables_map options;
        // An option given twice makes store throw, which ends as invalid_argument.
        po::store(parsed, options);
        po::notify(options);
        return options;
    } catch (...) {
        VANDREL_THROW(invalid_argument);
    }
}

CStringW ini_file_path(LPCWSTR program_path) {
    // 259 characters and the terminator just fill the buffer below.
    if (!program_path || wcslen(program_path) >= MAX_PATH) VANDREL_THROW(invalid_argument);
    WCHAR folder[MAX_PATH];
    wcscpy_s(folder, program_path);
    PathRemoveFileSpecW(folder);
    CStringW path = folder;
    // A bare Vandrel.exe leaves no folder; the ini name then stays relative and full_path resolves
    // it against the current directory.
    if (!path.IsEmpty()) path += u"\\";
    path += u"vandrel.ini";
    return PortConfig::full_path(path).first;
}

command_arguments read_arguments(const po::variables_map& options) {
    command_arguments args;
    // With neither option the host is empty, which the address check refuses.
    args.host = options.count("name") ? Value(options, "name") : Value(options, "ip4");
    if (!PortConfig::is_host_address(args.host)) VANDREL_THROW(invalid_argument);
    args.rom = Value(options, "rom");
    args.device = Value(options, "device");
    return args;
}

}  // namespace Vandrel
