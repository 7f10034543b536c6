#pragma once
// Runs host command lines (python3, openssl, libtiff and netpbm tools) as test oracles.
#include <string>

namespace plenaro_test {

// Runs a command line through the host shell and collects its standard output; gives the exit
// code, or -1 when the command could not start or did not exit normally.
int RunCommand(const std::string& command, std::string* output);

// The standard output of a command line; "<popen failed>" when it could not start.
std::string CommandOutput(const std::string& command);

// The same without the CR and LF characters at its end: the line a one-line oracle prints.
std::string CommandOutputLine(const std::string& command);

// The names a shared object exports (nm -D --defined-only), sorted, each followed by a blank.
std::string DefinedExports(const std::string& path);

}  // namespace plenaro_test
