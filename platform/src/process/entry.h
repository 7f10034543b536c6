#pragma once
// How a parent of the layer hands its exact command line to the child it starts.
#include <string>
#include <vector>

namespace plat::proc {
inline constexpr const char* kCommandLineVariable = "PLATFORM_COMMAND_LINE";
// The host environment entry that carries the command line to a child of this process.
std::string HandDownCommandLine(const std::u16string& cmd);
// An argument quoted so that Windows' split gives it back unchanged.
std::u16string QuoteArgument(const std::u16string& arg);
// The arguments as one command line (the program name quoted only when it holds blanks).
std::u16string JoinCommandLine(const std::vector<std::u16string>& args);
}  // namespace plat::proc
