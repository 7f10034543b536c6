/*
 * Reads port profiles from an ini file, checks them and completes one for a given host. The
 * factory's constructor checks that the file exists; create then reads the fallbacks, turns each
 * section into a config and hands the map to a manager. The manager finds a profile by device name
 * and fills in port name, address and host on a copy. is_valid_config runs twice, on the bare
 * profile and on the completed copy, so it accepts empty name and host fields.
 */
#include "port_config.h"

#include <shlwapi.h>

#include <boost/make_shared.hpp>
#include <boost/xpressive/xpressive_static.hpp>

#include <string>

#include "exceptions.h"

namespace Vandrel::PortConfig {
namespace {

namespace xp = boost::xpressive;

const WCHAR kDefault[] = u"DEFAULT";

bool IsLetter(WCHAR c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

std::string Ansi(const CStringW& text) { return std::string(CW2A(text.GetString())); }

const xp::sregex& Ipv4Expression() {
    using namespace boost::xpressive;
    // One octet from 0 to 255 without leading zeros: 249 matches as prefix 24 and digit 9, while
    // 256 and 07 leave a digit over and fail.
    static const sregex octet = (as_xpr("25") >> range('0', '5')) |
                                (!((as_xpr('2') >> range('0', '4')) | (as_xpr('1') >> _d) | range('1', '9')) >> _d);
    static const sregex address = repeat<3>(octet >> '.') >> octet;
    return address;
}

const xp::sregex& HostNameExpression() {
    using namespace boost::xpressive;
    // A label starts and ends with a letter or digit; '_' and '-' may stand only between them. The
    // second branch covers a single character.
    static const sregex label = (alnum >> *(alnum | '_' | '-') >> alnum) | alnum;
    static const sregex host = *(label >> '.') >> label;
    return host;
}

// A profile section: the keys read by protocol, with the fallbacks of [DEFAULT].
config ReadProfile(const CStringW& ini, const CStringW& section, const config& fallback) {
    auto text = [&](LPCWSTR key, const CStringW& def) { return profile_string(ini, section, key, def); };
    // A key that is present but not numeric gives 0, not the fallback; for RAW the range check
    // then refuses it.
    auto number = [&](LPCWSTR key, int def) {
        return static_cast<int>(GetPrivateProfileIntW(section, key, def, ini));
    };
    config c;
    // NAME, PROTOCOL and SNMP take nothing from [DEFAULT]. A missing PROTOCOL or SNMP fails the
    // later check, while a missing NAME is allowed and port_config derives one.
    c.name = text(u"NAME", u"");
    c.protocol = text(u"PROTOCOL", u"");
    if (c.protocol == u"RAW") {
        c.port_number = number(u"PORTNUMBER", fallback.port_number);
    } else if (c.protocol == u"LPR") {
        c.double_spool = text(u"DOUBLESPOOL", fallback.double_spool);
        c.lpr_queue = text(u"LPRQUEUE", fallback.lpr_queue);
        c.port_number = number(u"PORTNUMBER", fallback.port_number);
    }
    c.snmp = text(u"SNMP", u"");
    c.community_name = text(u"COMMUNITYNAME", fallback.community_name);
    c.snmp_dev_index = number(u"SNMPDEVINDEX", fallback.snmp_dev_index);
    return c;
}

// The community and queue rule: a letter, then letters, digits, '_' and '.', under 33 in all.
bool IsIdentifier(const CStringW& text) {
    if (text.IsEmpty() || !IsLetter(text[0]) || text.GetLength() >= 33) return false;
    for (int i = 0; i < text.GetLength(); ++i) {
        WCHAR c = text[i];
        if (!iswdigit(c) && !IsLetter(c) && c != u'_' && c != u'.') return false;
    }
    return true;
}

}  // namespace

// Shares ownership of the map, which must not be null because the lookups dereference it
// unchecked.
manager::manager(boost::shared_ptr<config_map> configs) : configs_(std::move(configs)) {}

config_map::const_iterator manager::find(const CStringW& device) const {
    // The map's own lookup is case-sensitive, so the entries are walked one by one.
    for (auto it = configs_->begin(); it != configs_->end(); ++it)
        if (_wcsicmp(it->first, device) == 0) return it;
    return configs_->end();
}

config_map::const_iterator manager::end() const { return configs_->end(); }

bool manager::has_printer(const CStringW& device) const { return find(device) != end(); }

config manager::port_config(const CStringW& device, const CStringW& host) const {
    auto found = find(device);
    if (found == end()) VANDREL_THROW(invalid_port_config, device);
    // Works on a copy, so the stored profile keeps its %HOST% placeholder.
    config c = found->second;
    bool ipv4 = is_ipv4_address(host);
    if (c.name.IsEmpty()) {
        c.name = ipv4 ? CStringW(u"IP_") + host : host;
    } else {
        c.name.Replace(u"%HOST%", host);
    }
    if (ipv4) c.ip_address = host;
    c.host_name = host;
    // Checked again after the host is filled in, because the expanded name may have grown too
    // long; the fields that is_valid_config lets stay empty are required here.
    bool accepted = is_valid_config(c) && !c.name.IsEmpty() && !c.host_name.IsEmpty() &&
                    (!is_ipv4_address(c.host_name) || !c.ip_address.IsEmpty());
    if (!accepted) VANDREL_THROW(invalid_port_config, device);
    return c;
}

manager_factory::~manager_factory() = default;

struct manager_factory_with_ini_file::impl {
    CStringW ini_path;
};

manager_factory_with_ini_file::manager_factory_with_ini_file(const CStringW& ini_path)
    : p_impl(boost::make_shared<impl>()) {
    // The profile calls do not report a missing file but return their defaults, so it is tested
    // here before any read.
    if (!PathFileExistsW(ini_path)) VANDREL_THROW(missing_config_ini_file, ini_path);
    p_impl->ini_path = ini_path;
}

boost::shared_ptr<manager> manager_factory_with_ini_file::create() const {
    const CStringW& ini = p_impl->ini_path;
    // These values stand in for keys a section leaves out; a key missing here too becomes 0 or
    // empty.
    config fallback;
    fallback.port_number = static_cast<int>(GetPrivateProfileIntW(kDefault, u"PORTNUMBER", 0, ini));
    fallback.double_spool = profile_string(ini, kDefault, u"DOUBLESPOOL", u"");
    fallback.lpr_queue = profile_string(ini, kDefault, u"LPRQUEUE", u"");
    fallback.community_name = profile_string(ini, kDefault, u"COMMUNITYNAME", u"");
    fallback.snmp_dev_index = static_cast<int>(GetPrivateProfileIntW(kDefault, u"SNMPDEVINDEX", 0, ini));

    auto configs = boost::make_shared<config_map>();
    // The names include [DEFAULT] when the file has that section, so it must pass the same check
    // as a device profile. One bad section fails the whole load, whichever device is wanted.
    for (const CStringW& section : profile_section_names(ini)) {
        config c = ReadProfile(ini, section, fallback);
        if (!is_valid_config(c)) VANDREL_THROW(invalid_port_config, section);
        // emplace does not overwrite, so a section name that occurs twice in the same spelling is
        // reported here.
        if (!configs->emplace(section, c).second) VANDREL_THROW(duplicate_port_config, section);
    }
    return boost::make_shared<manager>(configs);
}

// The match is exact, so "yes" is refused; port_data compares with the same spelling.
bool is_yes_no(const CStringW& text) { return text == u"Yes" || text == u"No"; }

bool is_valid_community(const CStringW& text) { return IsIdentifier(text); }

bool is_valid_queue_name(const CStringW& text) { return IsIdentifier(text); }

// Up to 63 characters starting with a letter. Text between two '%' signs is not checked, so
// LP_%HOST% passes, but a NAME of %HOST% alone fails on its first character.
bool is_valid_port_name(const config& c) {
    const CStringW& name = c.name;
    if (name.IsEmpty() || !IsLetter(name[0]) || name.GetLength() >= 64) return false;
    bool inside = false;
    for (int i = 0; i < name.GetLength(); ++i) {
        WCHAR ch = name[i];
        if (ch == u'%') {
            inside = !inside;
            continue;
        }
        if (inside) continue;
        if (!iswdigit(ch) && !IsLetter(ch) && ch != u'-' && ch != u'_' && ch != u'.' && ch != u' ' && ch != u':')
            return false;
    }
    // An unpaired '%' leaves inside set, so LP_100% is refused.
    return !inside;
}

bool is_ipv4_address(const CStringW& text) {
    return text.GetLength() < 16 && xp::regex_match(Ansi(text), Ipv4Expression());
}

bool is_host_name(const CStringW& text) {
    std::string ansi = Ansi(text);
    return ansi.size() <= 255 && xp::regex_match(ansi, HostNameExpression());
}

bool is_host_address(const CStringW& text) {
    // The 48-character limit also covers host names, so it takes effect before the 255 bytes of
    // is_host_name.
    return text.GetLength() < 49 && (is_ipv4_address(text) || is_host_name(text));
}

bool is_valid_config(const config& c) {
    if (c.protocol != u"RAW" && c.protocol != u"LPR") return false;
    // A raw port needs a TCP port: a missing or out-of-range number would make a port on 0.
    if (c.protocol == u"RAW" && (c.port_number < 1 || c.port_number > 65535)) return false;
    if (!is_yes_no(c.snmp)) return false;
    // The community matters only with SNMP on; with "No" its text is left unchecked.
    if (c.snmp == u"Yes" && !is_valid_community(c.community_name)) return false;
    if (c.protocol == u"LPR" && (!is_valid_queue_name(c.lpr_queue) || !is_yes_no(c.double_spool))) return false;
    // An empty name, address or host passes, because a profile fresh from the ini file has no host
    // yet.
    if (!c.name.IsEmpty() && !is_valid_port_name(c)) return false;
    if (!c.ip_address.IsEmpty() && !is_ipv4_address(c.ip_address)) return false;
    if (!c.host_name.IsEmpty() && !is_host_address(c.host_name)) return false;
    return true;
}

std::pair<CStringW, CStringW> full_path(const CStringW& path) {
    LPWSTR file_part = nullptr;
    // With no buffer the call returns the size including the terminator; the second call returns
    // the length without it. So n >= size means that the path no longer fitted.
    DWORD size = GetFullPathNameW(path, 0, nullptr, nullptr);
    CStringW full;
    DWORD n = size ? GetFullPathNameW(path, size, full.GetBuffer(static_cast<int>(size)), &file_part) : 0;
    if (n == 0 || n >= size) {
        std::string message = "GetFullPathName failed.:path(" + Ansi(path) + ")size(" + std::to_string(size) + ")";
        throw Orbek::exception(__FILE_NAME__, __LINE__, message);
    }
    // file_part points into the buffer of full, so its text is copied out first. It is null when
    // the path ends in a backslash.
    CStringW name = file_part ? CStringW(file_part) : CStringW();
    full.ReleaseBuffer(static_cast<int>(n));
    return {full, name};
}

std::vector<CStringW> profile_section_names(const CStringW& ini_path) {
    std::u16string buf(1024, u'\0');
    DWORD n;
    // A result of size minus 2 means the list was cut off, so the buffer grows until it fits.
    while ((n = GetPrivateProfileSectionNamesW(buf.data(), static_cast<DWORD>(buf.size()), ini_path)) ==
           buf.size() - 2)
        buf.resize(buf.size() + 256);
    std::vector<CStringW> names;
    // The names are separated by null characters: "A", null, "BC", null gives n = 5, and the loop
    // takes 0 to 1, then 2 to 4, and stops at 5.
    for (size_t start = 0; start < n;) {
        size_t end = buf.find(u'\0', start);
        if (end == std::u16string::npos || end > n) end = n;
        if (end > start) names.emplace_back(buf.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

CStringW profile_string(const CStringW& ini_path, LPCWSTR section, LPCWSTR key, LPCWSTR fallback) {
    std::u16string buf(1024, u'\0');
    DWORD n;
    // A single value is cut off at size minus 1: 1023 leads to a retry with 1280. This holds only
    // for a non-null section and key, since a null one makes the call return a list.
    while ((n = GetPrivateProfileStringW(section, key, fallback, buf.data(), static_cast<DWORD>(buf.size()),
                                         ini_path)) == buf.size() - 1)
        buf.resize(buf.size() + 256);
    return CStringW(buf.data(), static_cast<int>(n));
}

}  // namespace Vandrel::PortConfig
