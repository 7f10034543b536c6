/*
 * Runs shell command lines through popen and reads their standard output to its end before closing
 * the pipe. ReadPipe does this for all the callers here; RunCommand turns the wait status into an
 * exit code, while the output functions ignore it.
 */
#include "host.h"

#include <sys/wait.h>

#include <cstdio>

namespace plenaro_test {

namespace {

// Reads the command's whole standard output; false when it could not start.
bool ReadPipe(const std::string& command, std::string* output, int* status) {
    output->clear();
    FILE* p = popen(command.c_str(), "r");
    if (!p) return false;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) output->append(buf, n);
    *status = pclose(p);
    return true;
}

}  // namespace

int RunCommand(const std::string& command, std::string* output) {
    int status = 0;
    if (!ReadPipe(command, output, &status)) return -1;
    // A command killed by a signal gives -1, just like one that could not start.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string CommandOutput(const std::string& command) {
    std::string out;
    int status = 0;
    if (!ReadPipe(command, &out, &status)) return "<popen failed>";
    return out;
}

std::string CommandOutputLine(const std::string& command) {
    std::string out = CommandOutput(command);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

std::string DefinedExports(const std::string& path) {
    // The third column of nm is the name, after address and type; tr then joins the sorted lines
    // into one.
    return CommandOutput("nm -D --defined-only '" + path + "' | awk '{print $3}' | sort | tr '\\n' ' '");
}

}  // namespace plenaro_test
