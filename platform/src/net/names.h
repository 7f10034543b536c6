#pragma once
// Name resolution of the simulated machine: its hosts file, "localhost" and the computer name.
// Never asks the host's resolver.
#include <cstdint>
#include <string>
#include <vector>

namespace plat::net {

struct HostEntry {
    std::string name;
    std::vector<std::string> aliases;
    std::vector<uint32_t> addrs;  // network order
};

// Dotted IPv4 text with inet_addr's rules (1 to 4 parts, decimal, octal or hex); false when not one.
bool ParseDotted(const std::string& text, uint32_t& addrNet, bool strictFourDecimal = false);
std::string FormatDotted(uint32_t addrNet);
// The local computer name as gethostname gives it.
std::string LocalHostName();
bool ResolveName(const std::string& name, HostEntry& out);
bool ResolveAddress(uint32_t addrNet, HostEntry& out);

}  // namespace plat::net
