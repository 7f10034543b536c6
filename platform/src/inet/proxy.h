#pragma once
// The proxy a request goes through: the session's own list, or for the preconfigured access type
// the user's Internet Settings in the registry. The host's environment is never consulted.
#include <optional>
#include <string>
#include <string_view>

#include "windef.h"

namespace plat::inet {

struct ProxyServer {
    std::string host;
    WORD port = 80;
};

// proxyList: "host:port", "http=host:port;https=host:port" and the like; bypass: names with * and
// "<local>" (names without a dot), separated by ';' or blanks.
std::optional<ProxyServer> ChooseProxy(DWORD accessType, const std::string& proxyList, const std::string& bypass,
                                       const std::string& server, bool secure);

// A bypass entry against a server name: '*' stands for any run of characters (also none), every
// other character for itself without case.
bool WildcardMatch(std::string_view pattern, std::string_view subject);

}  // namespace plat::inet
