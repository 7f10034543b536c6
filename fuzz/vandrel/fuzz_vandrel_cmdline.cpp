// Arbitrary UTF-16 text as the command line after the program name: it parses into options or
// is refused as an invalid argument, and the host it gives is always a host address.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "command_line.h"
#include "exceptions.h"
#include "port_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u16string text(size / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    text = text.substr(0, text.find(u'\0'));
    try {
        auto options = Vandrel::parse_command_line(text.c_str());
        Vandrel::command_arguments args = Vandrel::read_arguments(options);
        if (!Vandrel::PortConfig::is_host_address(args.host) || args.host.GetLength() >= 49) std::abort();
    } catch (const Vandrel::invalid_argument&) {
    }
    Vandrel::PortConfig::is_host_address(CStringW(text));
    return 0;
}
