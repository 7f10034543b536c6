/*
 * Decides which proxy, if any, a request to one server goes through. ChooseProxy first settles on
 * a proxy list and a bypass list, tests the server against the bypass entries, and then has
 * FromList pick the entry for the request's scheme. An empty result means a direct connection; an
 * entry that cannot be parsed is passed over or ends the same way, without an error. Nothing is
 * cached: the preconfigured types read the registry on each call.
 */
#include "inet/proxy.h"

#include <windows.h>
#include <wininet.h>

#include <cstring>
#include <vector>

#include "internal/strings.h"

namespace plat::inet {
namespace {

// Runs of separators leave no empty entries: "a;; b" gives "a" and "b".
std::vector<std::string> Split(const std::string& s) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == ';' || c == ' ' || c == '\t') {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool Bypassed(const std::string& bypass, const std::string& server) {
    for (auto& entry : Split(bypass)) {
        if (entry == "<local>") {
            if (server.find('.') == std::string::npos) return true;
        } else if (entry.size() <= 256 && server.size() <= 256 && WildcardMatch(entry, server)) {
            return true;
        }
    }
    return false;
}

std::optional<ProxyServer> ParseServer(std::string text) {
    if (auto scheme = text.find("://"); scheme != std::string::npos) text = text.substr(scheme + 3);
    while (!text.empty() && text.back() == '/') text.pop_back();
    if (text.empty()) return std::nullopt;
    ProxyServer p;
    size_t colon = text.rfind(':');
    if (colon != std::string::npos) {
        std::string port = text.substr(colon + 1);
        // At most five digits keeps stoul from throwing and leaves the range to the check below.
        if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
        unsigned long v = std::stoul(port);
        if (v == 0 || v > 65535) return std::nullopt;
        p.port = static_cast<WORD>(v);
        text.resize(colon);
    }
    if (text.empty()) return std::nullopt;
    p.host = text;
    return p;
}

// An entry for the request's scheme beats a plain one wherever it stands: "a:80;https=b:81" gives
// b:81 when secure and a:80 otherwise. If that scheme entry does not parse, the result is empty,
// with no return to the plain one.
std::optional<ProxyServer> FromList(const std::string& list, bool secure) {
    std::optional<ProxyServer> plain;
    for (auto& entry : Split(list)) {
        size_t eq = entry.find('=');
        if (eq == std::string::npos) {
            if (!plain) plain = ParseServer(entry);
            continue;
        }
        std::string scheme = entry.substr(0, eq);
        for (auto& c : scheme) c = Lower(c);
        if (scheme == (secure ? "https" : "http")) return ParseServer(entry.substr(eq + 1));
    }
    return plain;
}

std::string ReadString(HKEY key, const char16_t* name) {
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
        return {};
    // size counts bytes; the extra unit stays zero, so the text ends even if the stored value has
    // no terminator.
    std::u16string buf(size / 2 + 1, u'\0');
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(buf.data()), &size) != ERROR_SUCCESS) return {};
    buf.resize(plat::Wcslen(buf.c_str()));
    return plat::ToUtf8(buf);
}

}  // namespace

// One pass with a single back-up point: after a '*' only the latest star can need to take more,
// so a pattern of many stars costs at most pattern x subject steps instead of growing exponentially.
bool WildcardMatch(std::string_view pattern, std::string_view subject) {
    size_t p = 0, s = 0;
    size_t star = std::string_view::npos, resume = 0;
    while (s < subject.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = s;
        } else if (p < pattern.size() && Lower(pattern[p]) == Lower(subject[s])) {
            ++p;
            ++s;
        } else if (star != std::string_view::npos) {
            // "*ab" on "aab": b fails against the second a, so the star takes the first a and
            // matching resumes at the second.
            p = star + 1;
            s = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

std::optional<ProxyServer> ChooseProxy(DWORD accessType, const std::string& proxyList, const std::string& bypass,
                                       const std::string& server, bool secure) {
    std::string list = proxyList, skip = bypass;
    if (accessType == INTERNET_OPEN_TYPE_DIRECT) return std::nullopt;
    if (accessType == INTERNET_OPEN_TYPE_PRECONFIG || accessType == INTERNET_OPEN_TYPE_PRECONFIG_WITH_NO_AUTOPROXY) {
        HKEY key;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", 0,
                          KEY_READ, &key) != ERROR_SUCCESS)
            return std::nullopt;
        DWORD enable = 0, type = 0, size = sizeof enable;
        bool on = RegQueryValueExW(key, u"ProxyEnable", nullptr, &type, reinterpret_cast<LPBYTE>(&enable), &size) ==
                      ERROR_SUCCESS &&
                  type == REG_DWORD && enable != 0;
        // The user's settings replace both strings the caller passed, so a list and a bypass from
        // different sources never mix.
        if (on) {
            list = ReadString(key, u"ProxyServer");
            skip = ReadString(key, u"ProxyOverride");
        }
        RegCloseKey(key);
        if (!on) return std::nullopt;
    }
    if (Bypassed(skip, server)) return std::nullopt;
    return FromList(list, secure);
}

}  // namespace plat::inet
