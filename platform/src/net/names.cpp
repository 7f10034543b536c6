/*
 * Answers name and address lookups from the simulated machine's hosts file, with built-in answers
 * for the loopback address, and converts between dotted text and addresses. ResolveName tries its
 * input as an address, then the hosts file, then the machine's own names; ResolveAddress goes from
 * the file to loopback. Both reread the file through HostsFile, so nothing is cached between
 * calls. Arithmetic on addresses is done in host order, and Net converts at the edges.
 */
#include "net/names.h"

#include <windows.h>

#include <fstream>
#include <iterator>
#include <string_view>
#include <sstream>

#include "internal/paths.h"
#include "internal/strings.h"

namespace plat::net {
namespace {

// Ignores case for ASCII letters only, independent of the locale. Other bytes, such as those of
// UTF-8 letters, must match exactly.
bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

// Reverses the four bytes, so it serves both directions: 0x7f000001 becomes 0x0100007f and back.
// This equals network order only on a little-endian machine.
uint32_t Net(uint32_t host) {
    return ((host & 0xff) << 24) | ((host & 0xff00) << 8) | ((host >> 8) & 0xff00) | (host >> 24);
}

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// One entry per line of the hosts file that holds an IPv4 address. The file is read for every
// lookup, as a change must show at once: one pass over its bytes, no stream per line.
std::vector<HostEntry> HostsFile() {
    std::vector<HostEntry> entries;
    std::ifstream in(HostPath(u"C:\\Windows\\System32\\drivers\\etc\\hosts"), std::ios::binary);
    if (!in) return entries;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The words are views into text, so text must stay alive and unchanged while they are used.
    // The vector is reused to save allocations.
    std::vector<std::string_view> words;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + pos, end - pos);
        // May step one past the end when the last line has no newline; the loop condition then
        // stops.
        pos = end + 1;
        if (auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
        words.clear();
        for (size_t i = 0; i < line.size();) {
            while (i < line.size() && Blank(line[i])) ++i;
            size_t j = i;
            while (j < line.size() && !Blank(line[j])) ++j;
            if (j > i) words.push_back(line.substr(i, j - i));
            i = j;
        }
        uint32_t addr;
        // Skips blank lines, comments, addresses without a name and anything not in four-part
        // decimal form, such as IPv6 entries.
        if (words.size() < 2 || !ParseDotted(std::string(words[0]), addr, true)) continue;
        HostEntry e;
        e.name = words[1];
        // Every entry gets exactly one address, which is why the lookups below can read addrs[0]
        // without a check.
        e.addrs.push_back(addr);
        for (size_t k = 2; k < words.size(); ++k) e.aliases.emplace_back(words[k]);
        entries.push_back(std::move(e));
    }
    return entries;
}

}  // namespace

// Reads up to four numbers split by dots, then packs them so that the last one fills all remaining
// bytes. Strict mode wants four decimal parts of at most three digits. addrNet is written only on
// success.
bool ParseDotted(const std::string& text, uint32_t& addrNet, bool strictFourDecimal) {
    if (text.empty()) return false;
    uint64_t parts[4];
    size_t count = 0;
    size_t i = 0;
    while (true) {
        // Rejects a trailing dot, as in "1.2.": a part must follow each dot.
        if (i >= text.size()) return false;
        uint64_t v = 0;
        int base = 10;
        size_t start = i;
        // A leading 0x selects hex and any other leading 0 octal, so "010" is 8 here but 10 in
        // strict mode.
        if (!strictFourDecimal && text[i] == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
            base = 16;
            i += 2;
            start = i;
        } else if (!strictFourDecimal && text[i] == '0') {
            base = 8;
        }
        while (i < text.size() && text[i] != '.') {
            char c = text[i];
            int d;
            if (c >= '0' && c <= '9') d = c - '0';
            else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
            else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
            else return false;
            // Catches 8 and 9 in an octal part.
            if (d >= base) return false;
            v = v * base + d;
            // Checked after each digit, so v cannot overflow its 64 bits however long the text is.
            if (v > 0xffffffffull) return false;
            ++i;
        }
        // No digits were read: an empty part, as in "1..2", or a bare "0x".
        if (i == start) return false;
        if (strictFourDecimal && (i - start > 3 || v > 255)) return false;
        parts[count++] = v;
        if (i == text.size()) break;
        ++i;  // the dot
        if (count == 4) return false;
    }
    if (strictFourDecimal && count != 4) return false;
    uint32_t host;
    switch (count) {
        case 1: host = static_cast<uint32_t>(parts[0]); break;
        case 2:
            if (parts[0] > 255 || parts[1] > 0xffffff) return false;
            // "10.1" has parts 10 and 1, giving 0x0a000001, which is 10.0.0.1.
            host = static_cast<uint32_t>(parts[0] << 24 | parts[1]);
            break;
        case 3:
            if (parts[0] > 255 || parts[1] > 255 || parts[2] > 0xffff) return false;
            host = static_cast<uint32_t>(parts[0] << 24 | parts[1] << 16 | parts[2]);
            break;
        default:
            for (auto p : parts)  // all four set
                if (p > 255) return false;
            host = static_cast<uint32_t>(parts[0] << 24 | parts[1] << 16 | parts[2] << 8 | parts[3]);
    }
    addrNet = Net(host);
    return true;
}

std::string FormatDotted(uint32_t addrNet) {
    uint32_t h = Net(addrNet);
    return std::to_string(h >> 24) + "." + std::to_string((h >> 16) & 0xff) + "." + std::to_string((h >> 8) & 0xff) +
           "." + std::to_string(h & 0xff);
}

std::string LocalHostName() {
    WCHAR name[MAX_PATH + 1] = {};
    DWORD size = MAX_PATH;
    if (!GetComputerNameW(name, &size)) return "localhost";
    // On success the call has set size to the length without the terminator.
    return ToUtf8(std::u16string_view(name, size));
}

// Matches the main name or an alias, ignoring case. An empty name stands for the local machine.
bool ResolveName(const std::string& name, HostEntry& out) {
    out = HostEntry{};
    uint32_t addr;
    if (ParseDotted(name, addr)) {
        out.name = name;
        out.addrs.push_back(addr);
        return true;
    }
    for (auto& e : HostsFile()) {
        bool match = SameName(e.name, name);
        for (auto& a : e.aliases) match = match || SameName(a, name);
        if (!match) continue;
        // The first matching line supplies name and aliases; later matches only add their
        // addresses.
        if (out.addrs.empty()) {
            out.name = e.name;
            out.aliases = e.aliases;
        }
        out.addrs.push_back(e.addrs[0]);
    }
    if (!out.addrs.empty()) return true;
    std::string local = LocalHostName();
    // Reached only without a match, so a hosts file line for "localhost" or the computer name
    // takes precedence over 127.0.0.1.
    if (SameName(name, "localhost") || SameName(name, local) || name.empty()) {
        out.name = name.empty() || SameName(name, local) ? local : "localhost";
        out.addrs.push_back(Net(0x7f000001));
        return true;
    }
    return false;
}

// The first line with this address wins, unlike ResolveName, which gathers all matches.
bool ResolveAddress(uint32_t addrNet, HostEntry& out) {
    out = HostEntry{};
    for (auto& e : HostsFile()) {
        if (e.addrs[0] == addrNet) {
            out = e;
            return true;
        }
    }
    if (addrNet == Net(0x7f000001)) {
        out.name = LocalHostName();
        out.addrs.push_back(addrNet);
        return true;
    }
    return false;
}

}  // namespace plat::net
