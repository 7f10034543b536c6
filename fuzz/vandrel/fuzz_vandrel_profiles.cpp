// Arbitrary bytes (ANSI, or UTF-16 with its byte-order mark) as vandrel.ini: the profiles are read
// and checked or refused with one of the port setup command's own failures; every accepted
// profile gives a port configuration or a refusal, and a record of exactly 964 bytes.
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "exceptions.h"
#include "fuzz_machine.h"
#include "plat/test_files.h"
#include "port_config.h"
#include "port_data.h"

using namespace Vandrel::PortConfig;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One machine for the run; each input in a file of its own name, so no cached file is reused.
    static const bool machine = (PlatTestReset(FuzzRoot().c_str()), true);
    (void)machine;
    static unsigned counter = 0;
    std::string name = "v" + std::to_string(counter++ % 2) + ".ini";
    std::filesystem::path host = FuzzRoot() / "C" / name;
    {
        std::ofstream out(host, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    // Only this input changes the file: each read need not parse it again.
    PlatTestKeepFreshProfiles(TRUE);
    const CStringW ini = CStringW(u"C:\\") + CStringW(std::u16string(name.begin(), name.end()));
    boost::shared_ptr<manager> profiles;
    std::vector<CStringW> sections;
    try {
        profiles = manager_factory_with_ini_file(ini).create();
        sections = profile_section_names(ini);
    } catch (const invalid_port_config&) {
        return 0;
    } catch (const duplicate_port_config&) {
        return 0;
    }
    for (const CStringW& section : sections) {
        if (!profiles->has_printer(section)) std::abort();
        for (const char16_t* host : {u"192.168.0.10", u"office-mfp"}) {
            try {
                config c = profiles->port_config(section, host);
                if (!is_valid_config(c) || c.name.IsEmpty() || c.name.GetLength() >= 64) std::abort();
                port_data record(c);
                if (record.size() != 964) std::abort();
            } catch (const invalid_port_config&) {
            }
        }
    }
    return 0;
}
