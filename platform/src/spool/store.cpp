#include "spool/store.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "internal/paths.h"
#include "internal/strings.h"

namespace fs = std::filesystem;

namespace plat::spool {

bool NoCase::operator()(const std::u16string& a, const std::u16string& b) const {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        char16_t x = FoldAscii(a[i]), y = FoldAscii(b[i]);
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

namespace {

fs::path SpoolDir(const char* sub) {
    fs::path p = MachineRoot() / "spool" / sub;
    std::error_code ec;
    fs::create_directories(p, ec);
    return p;
}

// Texts in the files: '%', '=', brackets, and control characters are written as %XX.
std::string Escape(const std::string& s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (c < 0x20 || c == '%' || c == '=' || c == '[' || c == ']' || c == 0x7f) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string Unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        int hi, lo;
        if (s[i] == '%' && i + 2 < s.size() && (hi = HexDigit(s[i + 1])) >= 0 && (lo = HexDigit(s[i + 2])) >= 0) {
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// A file name for a printer or driver name: letters, digits and a few marks kept, the rest %XX.
std::string FileName(const std::u16string& name) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : ToUtf8(name)) {
        char16_t f = FoldAscii(c);
        if ((f >= 'A' && f <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' || c == '_' || c == '(' || c == ')') {
            out += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);  // one file per name, whatever its case
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    // A long name (each byte of a non-ASCII character takes three) would pass the host's limit
    // of a file name: its start is kept, and a hash of the whole tells such names apart.
    constexpr size_t kKeep = 160;
    if (out.size() > kKeep + 20) {
        uint64_t h = 14695981039346656037ull;
        for (unsigned char c : out) h = (h ^ c) * 1099511628211ull;
        out.resize(kKeep);
        out += '~';
        for (int shift = 60; shift >= 0; shift -= 4) out += hex[(h >> shift) & 15];
    }
    return out + ".txt";
}

const char* TypeName(DWORD type) {
    switch (type) {
        case 0: return "REG_NONE";
        case 1: return "REG_SZ";
        case 2: return "REG_EXPAND_SZ";
        case 3: return "REG_BINARY";
        case 4: return "REG_DWORD";
        case 7: return "REG_MULTI_SZ";
        case 11: return "REG_QWORD";
        default: return nullptr;
    }
}

bool TypeFromName(const std::string& s, DWORD& type) {
    for (DWORD t : {0u, 1u, 2u, 3u, 4u, 7u, 11u})
        if (s == TypeName(t)) {
            type = t;
            return true;
        }
    if (s.rfind("hex(", 0) == 0 && s.back() == ')') {
        type = static_cast<DWORD>(std::stoul(s.substr(4, s.size() - 5), nullptr, 16));
        return true;
    }
    return false;
}

std::string HexBytes(const std::vector<BYTE>& data) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < data.size(); ++i) {
        if (i) out += ' ';
        out += hex[data[i] >> 4];
        out += hex[data[i] & 15];
    }
    return out;
}

std::vector<BYTE> ParseHex(const std::string& s) {
    std::vector<BYTE> out;
    int hi = -1;
    for (char c : s) {
        int d = HexDigit(c);
        if (d < 0) continue;
        if (hi < 0) hi = d;
        else {
            out.push_back(static_cast<BYTE>(hi * 16 + d));
            hi = -1;
        }
    }
    return out;
}

std::u16string Units(const std::vector<BYTE>& data) {
    std::u16string s(data.size() / 2, u'\0');
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    return s;
}

std::vector<BYTE> Bytes(const std::u16string& s) {
    std::vector<BYTE> out;
    for (char16_t c : s) {
        out.push_back(static_cast<BYTE>(c & 0xff));
        out.push_back(static_cast<BYTE>(c >> 8));
    }
    return out;
}

// One value line: name=TYPE:value. Texts are shown as text (NULs as %00) when that keeps every
// byte; anything else as hex.
std::string ValueLine(const std::u16string& name, const Value& v) {
    std::string line = Escape(ToUtf8(name)) + "=";
    const char* tn = TypeName(v.type);
    bool text = (v.type == 1 || v.type == 2 || v.type == 7) && v.data.size() % 2 == 0;
    if (text) {
        std::u16string units = Units(v.data);
        text = FromUtf8(ToUtf8(units)) == units;
        if (text) return line + tn + ":" + Escape(ToUtf8(units));
    }
    if (v.type == 4 && v.data.size() == 4) {
        char buf[16];
        DWORD d = v.data[0] | (v.data[1] << 8) | (v.data[2] << 16) | (static_cast<DWORD>(v.data[3]) << 24);
        std::snprintf(buf, sizeof buf, "0x%08x", d);
        return line + tn + ":" + buf;
    }
    char buf[20];
    std::snprintf(buf, sizeof buf, "hex(%x)", v.type);
    return line + buf + ":" + HexBytes(v.data);
}

bool ParseValue(const std::string& rest, Value& v) {
    auto colon = rest.find(':');
    if (colon == std::string::npos || !TypeFromName(rest.substr(0, colon), v.type)) return false;
    std::string body = rest.substr(colon + 1);
    bool hexForm = rest[0] == 'h';
    if (!hexForm && (v.type == 1 || v.type == 2 || v.type == 7)) {
        v.data = Bytes(FromUtf8(Unescape(body)));
    } else if (!hexForm && v.type == 4) {
        DWORD d = static_cast<DWORD>(std::stoul(body, nullptr, 16));
        v.data = {static_cast<BYTE>(d), static_cast<BYTE>(d >> 8), static_cast<BYTE>(d >> 16), static_cast<BYTE>(d >> 24)};
    } else {
        v.data = ParseHex(body);
    }
    return true;
}

using Fields = std::vector<std::pair<std::string, std::string>>;

// Reads "name=value" lines before the first section and the sections with their value lines.
bool ReadFile(const fs::path& p, Fields& fields, std::vector<std::pair<std::u16string, Fields>>& sections) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[' && line.back() == ']') {
            sections.emplace_back(FromUtf8(Unescape(line.substr(1, line.size() - 2))), Fields{});
            continue;
        }
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        auto& target = sections.empty() ? fields : sections.back().second;
        target.emplace_back(Unescape(line.substr(0, eq)), line.substr(eq + 1));
    }
    return true;
}

bool WriteFile(const fs::path& p, const std::string& text) {
    fs::path tmp = p;
    tmp += ".new";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out << text;
        if (!out) return false;
    }
    std::error_code ec;
    fs::rename(tmp, p, ec);
    return !ec;
}

std::string Field(const char* name, const std::u16string& v) { return std::string(name) + "=" + Escape(ToUtf8(v)) + "\n"; }
std::string Field(const char* name, DWORD v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08x", v);
    return std::string(name) + "=" + buf + "\n";
}

std::u16string Text(const std::string& raw) { return FromUtf8(Unescape(raw)); }
DWORD Number(const std::string& raw) {
    try {
        return static_cast<DWORD>(std::stoul(raw, nullptr, 0));
    } catch (...) {
        return 0;
    }
}

bool LoadPrinterFile(const fs::path& p, Printer& pr) {
    Fields fields;
    std::vector<std::pair<std::u16string, Fields>> sections;
    if (!ReadFile(p, fields, sections)) return false;
    for (auto& [k, v] : fields) {
        if (k == "Name") pr.name = Text(v);
        else if (k == "Driver") pr.driver = Text(v);
        else if (k == "Port") pr.port = Text(v);
        else if (k == "Share") pr.share = Text(v);
        else if (k == "Comment") pr.comment = Text(v);
        else if (k == "Location") pr.location = Text(v);
        else if (k == "PrintProcessor") pr.printProcessor = Text(v);
        else if (k == "Datatype") pr.datatype = Text(v);
        else if (k == "SepFile") pr.sepFile = Text(v);
        else if (k == "Parameters") pr.parameters = Text(v);
        else if (k == "Attributes") pr.attributes = Number(v);
        else if (k == "Priority") pr.priority = Number(v);
        else if (k == "DefaultPriority") pr.defaultPriority = Number(v);
        else if (k == "Status") pr.status = Number(v);
        else if (k == "Server") pr.server = Text(v);
        else if (k == "DevMode") pr.devmode = ParseHex(v);
    }
    for (auto& [key, lines] : sections) {
        auto& dk = pr.data[key];
        for (auto& [name, rest] : lines) {
            Value v;
            if (ParseValue(rest, v)) dk[FromUtf8(name)] = std::move(v);
        }
    }
    return !pr.name.empty();
}

bool LoadDriverFile(const fs::path& p, Driver& d) {
    Fields fields;
    std::vector<std::pair<std::u16string, Fields>> sections;
    if (!ReadFile(p, fields, sections)) return false;
    for (auto& [k, v] : fields) {
        if (k == "Name") d.name = Text(v);
        else if (k == "Environment") d.environment = Text(v);
        else if (k == "Version") d.version = Number(v);
        else if (k == "DriverPath") d.driverPath = Text(v);
        else if (k == "DataFile") d.dataFile = Text(v);
        else if (k == "ConfigFile") d.configFile = Text(v);
        else if (k == "HelpFile") d.helpFile = Text(v);
        else if (k == "MonitorName") d.monitorName = Text(v);
        else if (k == "DefaultDataType") d.defaultDataType = Text(v);
        else if (k == "DependentFile") d.dependentFiles.push_back(Text(v));
        else if (k == "InfPath") d.infPath = Text(v);
    }
    return !d.name.empty();
}

template <class T, class F>
std::vector<T> LoadAll(const char* sub, F load) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(SpoolDir(sub), ec))
        if (e.path().extension() == ".txt") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::vector<T> out;
    for (auto& f : files) {
        T item;
        if (load(f, item)) out.push_back(std::move(item));
    }
    return out;
}

}  // namespace

std::u16string DriverFolder(const std::u16string& environment, DWORD version) {
    std::u16string arch = EqualsNoCase(environment, u"Windows NT x86") ? u"W32X86" : u"x64";
    return u"C:\\Windows\\System32\\spool\\drivers\\" + arch + u"\\" + FromUtf8(std::to_string(version)) + u"\\";
}

std::recursive_mutex& Lock() {
    static std::recursive_mutex m;
    return m;
}

std::vector<Printer> LoadPrinters() { return LoadAll<Printer>("printers", LoadPrinterFile); }

bool FindPrinter(const std::u16string& name, Printer& out) {
    Printer p;
    if (!LoadPrinterFile(SpoolDir("printers") / FileName(name), p) || !EqualsNoCase(p.name, name)) return false;
    out = std::move(p);
    return true;
}

bool SavePrinter(const Printer& p) {
    std::string t = "; printer of the simulated spooler\n";
    t += Field("Name", p.name) + Field("Driver", p.driver) + Field("Port", p.port) + Field("Share", p.share) +
         Field("Comment", p.comment) + Field("Location", p.location) + Field("PrintProcessor", p.printProcessor) +
         Field("Datatype", p.datatype) + Field("SepFile", p.sepFile) + Field("Parameters", p.parameters) +
         Field("Attributes", p.attributes) + Field("Priority", p.priority) +
         Field("DefaultPriority", p.defaultPriority) + Field("Status", p.status);
    if (!p.server.empty()) t += Field("Server", p.server);
    if (!p.devmode.empty()) t += "DevMode=" + HexBytes(p.devmode) + "\n";
    for (auto& [key, values] : p.data) {
        t += "\n[" + Escape(ToUtf8(key)) + "]\n";
        for (auto& [name, v] : values) t += ValueLine(name, v) + "\n";
    }
    return WriteFile(SpoolDir("printers") / FileName(p.name), t);
}

bool RemovePrinter(const std::u16string& name) {
    std::error_code ec;
    return fs::remove(SpoolDir("printers") / FileName(name), ec);
}

std::vector<Driver> LoadDrivers() { return LoadAll<Driver>("drivers", LoadDriverFile); }

bool FindDriver(const std::u16string& name, const std::u16string& environment, Driver& out) {
    Driver d;
    if (!LoadDriverFile(SpoolDir("drivers") / FileName(environment + u"\\" + name), d) || !EqualsNoCase(d.name, name) ||
        !EqualsNoCase(d.environment, environment))
        return false;
    out = std::move(d);
    return true;
}

bool SaveDriver(const Driver& d) {
    std::string t = "; printer driver of the simulated spooler\n";
    t += Field("Name", d.name) + Field("Environment", d.environment) + Field("Version", d.version) +
         Field("DriverPath", d.driverPath) + Field("DataFile", d.dataFile) + Field("ConfigFile", d.configFile) +
         Field("HelpFile", d.helpFile) + Field("MonitorName", d.monitorName) +
         Field("DefaultDataType", d.defaultDataType);
    for (auto& f : d.dependentFiles) t += Field("DependentFile", f);
    if (!d.infPath.empty()) t += Field("InfPath", d.infPath);
    return WriteFile(SpoolDir("drivers") / FileName(d.environment + u"\\" + d.name), t);
}

namespace {

std::string HexRun(const std::vector<BYTE>& data) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (BYTE b : data) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

std::string PortText(const Port& p) {
    std::string t = "; port of the simulated spooler\n";
    t += Field("Name", p.name) + Field("Monitor", p.monitor) + Field("Description", p.description) +
         Field("Type", p.type);
    for (auto& [k, v] : p.info) t += k + "=" + Escape(v) + "\n";
    if (!p.portData1.empty()) t += "PortData1=" + HexRun(p.portData1) + "\n";
    return t;
}

bool LoadPortFile(const fs::path& path, Port& p) {
    Fields fields;
    std::vector<std::pair<std::u16string, Fields>> sections;
    if (!ReadFile(path, fields, sections)) return false;
    for (auto& [k, v] : fields) {
        if (k == "Name") p.name = Text(v);
        else if (k == "Monitor") p.monitor = Text(v);
        else if (k == "Description") p.description = Text(v);
        else if (k == "Type") p.type = Number(v);
        else if (k == "PortData1") p.portData1 = ParseHex(v);
        else p.info.emplace_back(k, Unescape(v));
    }
    return !p.name.empty();
}

bool LoadMonitorFile(const fs::path& path, Monitor& m) {
    Fields fields;
    std::vector<std::pair<std::u16string, Fields>> sections;
    if (!ReadFile(path, fields, sections)) return false;
    for (auto& [k, v] : fields) {
        if (k == "Name") m.name = Text(v);
        else if (k == "Environment") m.environment = Text(v);
        else if (k == "Driver") m.dll = Text(v);
    }
    return !m.name.empty();
}

std::string MonitorText(const Monitor& m) {
    return "; port monitor of the simulated spooler\n" + Field("Name", m.name) + Field("Environment", m.environment) +
           Field("Driver", m.dll);
}

std::string UniqueSuffix() {
    static std::atomic<unsigned> counter{0};
    return "." + std::to_string(::getpid()) + "." + std::to_string(counter++) + ".new";
}

// The folder with its first contents: made aside and moved in whole, so that processes starting
// at once see either nothing or all of it.
fs::path SeededDir(const char* sub, const std::vector<std::pair<std::string, std::string>>& files) {
    fs::path dir = MachineRoot() / "spool" / sub;
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return dir;
    fs::path tmp = dir;
    tmp += UniqueSuffix();
    fs::create_directories(tmp, ec);
    for (auto& [name, text] : files) std::ofstream(tmp / name, std::ios::binary) << text;
    fs::rename(tmp, dir, ec);
    if (ec) fs::remove_all(tmp, ec);
    return dir;
}

fs::path PortsDir() {
    std::vector<std::pair<std::string, std::string>> files;
    for (const char16_t* name : {u"FILE:", u"LPT1:", u"COM1:"}) {
        Port p;
        p.name = name;
        p.monitor = p.description = u"Local Port";
        p.type = name[0] == u'F' ? 0x1 : 0x3;  // write; write and read
        files.emplace_back(FileName(p.name), PortText(p));
    }
    return SeededDir("ports", files);
}

fs::path MonitorsDir() {
    std::vector<std::pair<std::string, std::string>> files;
    Monitor local{u"Local Port", u"Windows x64", u"localspl.dll"};
    Monitor tcp{u"Standard TCP/IP Port", u"Windows x64", u"tcpmon.dll"};
    for (auto& m : {local, tcp}) files.emplace_back(FileName(m.name), MonitorText(m));
    return SeededDir("monitors", files);
}

template <class T>
bool FindNamed(std::vector<T> items, const std::u16string& name, T& out) {
    for (auto& item : items)
        if (NamesEqual(item.name, name)) {
            out = std::move(item);
            return true;
        }
    return false;
}

}  // namespace

std::vector<Port> LoadPorts() {
    PortsDir();
    return LoadAll<Port>("ports", LoadPortFile);
}

bool FindPort(const std::u16string& name, Port& out) { return FindNamed(LoadPorts(), name, out); }

bool AddPortFile(const Port& p, DWORD& error) {
    Port existing;
    if (FindPort(p.name, existing)) {
        error = ERROR_ALREADY_EXISTS;
        return false;
    }
    fs::path file = PortsDir() / FileName(p.name);
    fs::path tmp = file;
    tmp += UniqueSuffix();
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << PortText(p);
        if (!out) {
            error = ERROR_CANTWRITE;
            return false;
        }
    }
    // A link never replaces a file: of two processes adding one name, one gets it.
    std::error_code ec;
    fs::create_hard_link(tmp, file, ec);
    std::error_code ignored;
    fs::remove(tmp, ignored);
    if (ec) {
        error = ec == std::errc::file_exists ? ERROR_ALREADY_EXISTS : ERROR_CANTWRITE;
        return false;
    }
    return true;
}

std::vector<Monitor> LoadMonitors() {
    MonitorsDir();
    return LoadAll<Monitor>("monitors", LoadMonitorFile);
}

bool FindMonitor(const std::u16string& name, Monitor& out) { return FindNamed(LoadMonitors(), name, out); }

}  // namespace plat::spool

namespace plat::spool {

bool SaveMonitor(const Monitor& m) { return WriteFile(MonitorsDir() / FileName(m.name), MonitorText(m)); }

bool RemoveMonitorFile(const std::u16string& name) {
    std::error_code ec;
    return fs::remove(MonitorsDir() / FileName(name), ec) && !ec;
}

bool RemoveDriver(const std::u16string& name, const std::u16string& environment) {
    std::error_code ec;
    return fs::remove(SpoolDir("drivers") / FileName(environment + u"\\" + name), ec) && !ec;
}

void Journal(const std::string& line) {
    fs::path file = MachineRoot() / "spool" / "journal.txt";
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    std::ofstream(file, std::ios::binary | std::ios::app) << line << "\n";
}

}  // namespace plat::spool
