/*
 * Runs the python decoder on a port file and turns the "name=value" lines it prints into a map.
 */
#pragma once
// The PortData1 record of a port file, decoded by python3's struct (tests/common/port_record.py).
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "host.h"

namespace plenaro_test {

inline std::map<std::string, std::string> DecodePortRecord(const std::filesystem::path& portFile) {
    std::string out = CommandOutput("PYTHONIOENCODING=utf-8 python3 '" PLENARO_SOURCE_DIR "/tests/common/port_record.py' '" +
                                    portFile.string() + "'");
    std::map<std::string, std::string> fields;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        // The split is at the first '=', so a value may contain more of them; lines without one
        // are skipped, and a repeated name keeps its last value.
        auto eq = line.find('=');
        if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return fields;
}

}  // namespace plenaro_test
