// The printer-setup entry that rundll32 runs: installs a printer or its driver from a printer
// INF (models section chosen by the [Manufacturer] decorations, files copied to their
// DestinationDirs, INF staged, monitor and driver added) and deletes printers and drivers.
#include <setupapi.h>
#include <shellapi.h>
#include <winspool.h>

#include <map>
#include <memory>
#include <optional>

#include "standins.h"

namespace standins {

namespace {

std::u16string Lower(std::u16string s) {
    for (auto& c : s) c = (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
    return s;
}

bool Same(const std::u16string& a, const std::u16string& b) { return Lower(a) == Lower(b); }

// An open INF and the readers the installation needs.
class Inf {
public:
    explicit Inf(const std::u16string& path) {
        h_ = SetupOpenInfFileW(path.c_str(), nullptr, INF_STYLE_WIN4, nullptr);
        error_ = h_ == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    }
    ~Inf() {
        if (h_ != INVALID_HANDLE_VALUE) SetupCloseInfFile(h_);
    }
    Inf(const Inf&) = delete;
    Inf& operator=(const Inf&) = delete;
    DWORD Error() const { return error_; }
    HINF Handle() const { return h_; }
    bool Has(const std::u16string& section) const { return SetupGetLineCountW(h_, section.c_str()) >= 0; }
    static std::u16string Field(INFCONTEXT& ctx, DWORD i) {
        WCHAR buf[4096];
        return SetupGetStringFieldW(&ctx, i, buf, 4096, nullptr) ? std::u16string(buf) : std::u16string();
    }
    static std::vector<std::u16string> Fields(INFCONTEXT& ctx) {
        std::vector<std::u16string> out;
        DWORD n = SetupGetFieldCount(&ctx);
        for (DWORD i = 1; i <= n; ++i) out.push_back(Field(ctx, i));
        return out;
    }
    // Every line of the section, with its key (field 0) first.
    std::vector<std::vector<std::u16string>> Lines(const std::u16string& section) const {
        std::vector<std::vector<std::u16string>> out;
        INFCONTEXT ctx;
        for (bool more = SetupFindFirstLineW(h_, section.c_str(), nullptr, &ctx); more;
             more = SetupFindNextLine(&ctx, &ctx)) {
            std::vector<std::u16string> l{Field(ctx, 0)};
            for (auto& f : Fields(ctx)) l.push_back(f);
            out.push_back(std::move(l));
        }
        return out;
    }
    std::optional<std::vector<std::u16string>> Line(const std::u16string& section, const std::u16string& key) const {
        INFCONTEXT ctx;
        if (!SetupFindFirstLineW(h_, section.c_str(), key.c_str(), &ctx)) return std::nullopt;
        return Fields(ctx);
    }
    std::u16string Value(const std::u16string& section, const std::u16string& key) const {
        auto l = Line(section, key);
        return l && !l->empty() ? (*l)[0] : std::u16string();
    }

private:
    HINF h_ = INVALID_HANDLE_VALUE;
    DWORD error_ = 0;
};

struct Os {
    DWORD major = 10, minor = 0;
    BYTE product = VER_NT_WORKSTATION;
};

Os RunningOs() {
    Os os;
    OSVERSIONINFOEXW v{};
    v.dwOSVersionInfoSize = sizeof v;
    if (GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&v))) {
        os.major = v.dwMajorVersion;
        os.minor = v.dwMinorVersion;
        os.product = v.wProductType;
    }
    return os;
}

// How well a models-section decoration ("NTamd64.6.0.1") fits the running 64-bit Windows:
// -1 when it does not, else higher for a more specific fit.
long Fit(const std::u16string& decoration, const Os& os) {
    std::vector<std::u16string> parts;
    size_t start = 0;
    for (size_t dot; (dot = decoration.find(u'.', start)) != std::u16string::npos; start = dot + 1)
        parts.push_back(decoration.substr(start, dot - start));
    parts.push_back(decoration.substr(start));
    if (!Same(parts[0], u"NTamd64")) return -1;
    auto number = [&](size_t i) -> long {
        if (i >= parts.size() || parts[i].empty()) return 0;
        long v = 0;
        for (char16_t c : parts[i]) {
            if (c < u'0' || c > u'9' || v > 100000) return -2;
            v = v * 10 + (c - u'0');
        }
        return v;
    };
    long major = number(1), minor = number(2), product = number(3);
    if (major < 0 || minor < 0 || product < 0) return -1;
    if (major > static_cast<long>(os.major) || (major == static_cast<long>(os.major) && minor > static_cast<long>(os.minor)))
        return -1;
    if (product && product != os.product) return -1;
    return 1 + major * 10000 + minor * 10 + (product ? 1 : 0);
}

struct Model {
    std::u16string manufacturer, section, installBase, hardwareId;
};

// The model's line in the models section the running Windows takes from [Manufacturer].
bool FindModel(const Inf& inf, const std::u16string& model, Model& out) {
    Os os = RunningOs();
    for (const auto& line : inf.Lines(u"Manufacturer")) {
        if (line.size() < 2 || line[1].empty()) continue;
        long best = -1;
        std::u16string section;
        for (size_t i = 2; i < line.size(); ++i) {
            long f = Fit(line[i], os);
            if (f > best) {
                best = f;
                section = line[1] + u"." + line[i];
            }
        }
        if (best < 0 || !inf.Has(section)) continue;  // a 64-bit system takes decorated sections only
        auto entry = inf.Line(section, model);
        if (!entry || entry->empty()) continue;
        out.manufacturer = line[0];
        out.section = section;
        out.installBase = (*entry)[0];
        out.hardwareId = entry->size() > 1 ? (*entry)[1] : std::u16string();
        return true;
    }
    return false;
}

struct FileCopy {
    std::u16string source, folder, name;
};

struct Package {
    std::u16string install, data;
    std::u16string driverFile, dataFile, configFile, helpFile, defaultDataType, monitorName, monitorFile;
    std::vector<FileCopy> files;
    std::vector<std::u16string> dependent;
};

std::u16string FolderOf(const std::u16string& path) {
    size_t k = path.find_last_of(u'\\');
    return k == std::u16string::npos ? std::u16string(u".") : path.substr(0, k);
}

std::u16string TargetOf(const Inf& inf, const std::u16string* section) {
    WCHAR buf[MAX_PATH * 2];
    if (!SetupGetTargetPathW(inf.Handle(), nullptr, section ? section->c_str() : nullptr, buf, MAX_PATH * 2, nullptr))
        return {};
    return buf;
}

// Reads what the model installs; 0 or the error.
DWORD ReadPackage(const Inf& inf, const std::u16string& infPath, const Model& model, Package& pkg) {
    for (const std::u16string& name : {model.installBase + u".NTamd64", model.installBase + u".NT", model.installBase}) {
        if (inf.Has(name)) {
            pkg.install = name;
            break;
        }
    }
    if (pkg.install.empty()) return ERROR_SECTION_NOT_FOUND;
    pkg.data = inf.Value(pkg.install, u"DataSection");
    auto key = [&](const char16_t* k) {
        std::u16string v = inf.Value(pkg.install, k);
        return v.empty() && !pkg.data.empty() ? inf.Value(pkg.data, k) : v;
    };
    pkg.driverFile = key(u"DriverFile");
    pkg.dataFile = key(u"DataFile");
    pkg.configFile = key(u"ConfigFile");
    pkg.helpFile = key(u"HelpFile");
    pkg.defaultDataType = key(u"DefaultDataType");
    auto monitor = inf.Line(pkg.install, u"LanguageMonitor");
    if (!monitor && !pkg.data.empty()) monitor = inf.Line(pkg.data, u"LanguageMonitor");
    if (monitor && !monitor->empty()) {
        pkg.monitorName = (*monitor)[0];
        pkg.monitorFile = monitor->size() > 1 ? (*monitor)[1] : std::u16string();
        // Printer INFs mostly give the pair as one quoted field or one string: "Name,file.dll".
        size_t comma = pkg.monitorName.find(u',');
        if (monitor->size() == 1 && comma != std::u16string::npos) {
            pkg.monitorFile = pkg.monitorName.substr(comma + 1);
            pkg.monitorName.resize(comma);
        }
    }
    if (pkg.driverFile.empty() || pkg.dataFile.empty() || pkg.configFile.empty()) return ERROR_INVALID_DATA;

    std::u16string source = FolderOf(infPath);
    auto add = [&](const std::u16string& target, const std::u16string& name, const std::u16string& from) -> DWORD {
        if (target.empty()) return ERROR_INVALID_DATA;
        if (name.empty() || name.find_first_of(u"\\/:") != std::u16string::npos) return ERROR_INVALID_DATA;
        // A file's subfolder on its disk: the second field of its [SourceDisksFiles.amd64] line.
        auto disk = inf.Line(u"SourceDisksFiles.amd64", from);
        std::u16string subdir = disk && disk->size() > 1 ? (*disk)[1] : std::u16string();
        std::u16string path = source + (subdir.empty() ? u"" : u"\\" + subdir) + u"\\" + from;
        pkg.files.push_back({path, target, name});
        return 0;
    };
    INFCONTEXT ctx;
    for (bool more = SetupFindFirstLineW(inf.Handle(), pkg.install.c_str(), u"CopyFiles", &ctx); more;
         more = SetupFindNextMatchLineW(&ctx, u"CopyFiles", &ctx)) {
        for (const auto& item : Inf::Fields(ctx)) {
            if (item.empty()) continue;
            if (item[0] == u'@') {
                if (DWORD e = add(TargetOf(inf, nullptr), item.substr(1), item.substr(1))) return e;
                continue;
            }
            if (!inf.Has(item)) return ERROR_SECTION_NOT_FOUND;
            std::u16string target = TargetOf(inf, &item);
            for (const auto& line : inf.Lines(item)) {
                std::u16string name = line.size() > 1 ? line[1] : line[0];
                std::u16string from = line.size() > 2 && !line[2].empty() ? line[2] : name;
                if (DWORD e = add(target, name, from)) return e;
            }
        }
    }
    std::u16string driverDir = TargetOf(inf, nullptr);
    WCHAR staging[MAX_PATH];
    DWORD need = 0;
    if (GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(staging), sizeof staging, &need))
        driverDir = staging;
    for (const auto& f : pkg.files) {
        if (!Same(f.folder, driverDir)) continue;
        bool named = Same(f.name, pkg.driverFile) || Same(f.name, pkg.dataFile) || Same(f.name, pkg.configFile) ||
                     Same(f.name, pkg.helpFile);
        if (!named) pkg.dependent.push_back(f.name);
    }
    return 0;
}

bool PortExists(const std::u16string& port) {
    DWORD need = 0, count = 0;
    EnumPortsW(nullptr, 1, nullptr, 0, &need, &count);
    std::vector<BYTE> buf(need);
    if (!EnumPortsW(nullptr, 1, buf.data(), need, &need, &count)) return false;
    for (DWORD i = 0; i < count; ++i)
        if (Same(reinterpret_cast<PORT_INFO_1W*>(buf.data())[i].pName, port)) return true;
    return false;
}

bool DriverInstalled(const std::u16string& model) {
    DWORD need = 0, count = 0;
    EnumPrinterDriversW(nullptr, nullptr, 1, nullptr, 0, &need, &count);
    std::vector<BYTE> buf(need);
    if (!EnumPrinterDriversW(nullptr, nullptr, 1, buf.data(), need, &need, &count)) return false;
    for (DWORD i = 0; i < count; ++i)
        if (reinterpret_cast<DRIVER_INFO_1W*>(buf.data())[i].pName == model) return true;
    return false;
}

struct Options {
    std::u16string command;
    std::map<char16_t, std::u16string> values;
    std::map<char16_t, bool> flags;
    std::u16string Get(char16_t k) const {
        auto it = values.find(k);
        return it == values.end() ? std::u16string() : it->second;
    }
};

DWORD Parse(const std::vector<std::u16string>& args, Options& o) {
    static const std::u16string commands[] = {u"/if", u"/ia", u"/dl", u"/dd"};
    static const std::u16string valued = u"bfrmnhv", flags = u"zZuqy";
    for (size_t i = 0; i < args.size(); ++i) {
        const std::u16string& a = args[i];
        if (a.size() < 2 || a[0] != u'/') return ERROR_INVALID_PARAMETER;
        bool command = false;
        for (const auto& c : commands) command |= a == c;
        if (command) {
            if (!o.command.empty()) return ERROR_INVALID_PARAMETER;
            o.command = a;
            continue;
        }
        char16_t k = a[1];
        if (valued.find(k) != std::u16string::npos) {
            if (a.size() > 2) o.values[k] = a.substr(2);
            else if (i + 1 < args.size()) o.values[k] = args[++i];
            else return ERROR_INVALID_PARAMETER;
        } else if (flags.find(k) != std::u16string::npos && a.size() == 2) {
            o.flags[k] = true;
        } else {
            return ERROR_INVALID_PARAMETER;
        }
    }
    return o.command.empty() ? ERROR_INVALID_PARAMETER : 0;
}

DWORD Install(const Options& o, bool printer) {
    std::u16string infPath = o.Get(u'f'), model = o.Get(u'm'), port = o.Get(u'r');
    std::u16string name = o.values.count(u'b') ? o.Get(u'b') : model;
    if (infPath.empty() || model.empty() || (printer && (port.empty() || name.empty()))) return ERROR_INVALID_PARAMETER;
    WCHAR full[MAX_PATH * 2];
    if (!GetFullPathNameW(infPath.c_str(), MAX_PATH * 2, full, nullptr)) return GetLastError();
    infPath = full;
    Inf inf(infPath);
    if (inf.Error()) return inf.Error();
    Model m;
    if (!FindModel(inf, model, m)) return ERROR_UNKNOWN_PRINTER_DRIVER;
    Package pkg;
    if (DWORD e = ReadPackage(inf, infPath, m, pkg)) return e;
    // Everything is checked before anything changes.
    for (const auto& f : pkg.files)
        if (GetFileAttributesW(f.source.c_str()) == INVALID_FILE_ATTRIBUTES) return ERROR_FILE_NOT_FOUND;
    if (printer) {
        if (!PortExists(port)) return ERROR_UNKNOWN_PORT;
        HANDLE existing = nullptr;
        if (OpenPrinterW(const_cast<LPWSTR>(name.c_str()), &existing, nullptr)) {
            ClosePrinter(existing);
            return ERROR_PRINTER_ALREADY_EXISTS;
        }
    }
    bool keepDriver = printer && o.flags.count(u'u') && DriverInstalled(model);
    if (!keepDriver) {
        WCHAR published[MAX_PATH];
        if (!SetupCopyOEMInfW(infPath.c_str(), nullptr, SPOST_PATH, 0, published, MAX_PATH, nullptr, nullptr))
            return GetLastError();
        for (const auto& f : pkg.files) {
            CreateDirectoryW(f.folder.c_str(), nullptr);
            std::u16string to = f.folder + u"\\" + f.name;
            if (!CopyFileW(f.source.c_str(), to.c_str(), FALSE)) return GetLastError();
        }
        if (!pkg.monitorName.empty()) {
            MONITOR_INFO_2W mi{const_cast<LPWSTR>(pkg.monitorName.c_str()), const_cast<LPWSTR>(u"Windows x64"),
                               const_cast<LPWSTR>(pkg.monitorFile.c_str())};
            if (!AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&mi)) &&
                GetLastError() != ERROR_PRINT_MONITOR_ALREADY_INSTALLED)
                return GetLastError();
        }
        std::u16string deps;
        for (const auto& d : pkg.dependent) deps += d + u'\0';
        deps += u'\0';
        std::u16string provider = inf.Value(u"Version", u"Provider");
        DRIVER_INFO_8W d{};
        d.cVersion = 3;
        d.pName = const_cast<LPWSTR>(model.c_str());
        d.pEnvironment = const_cast<LPWSTR>(u"Windows x64");
        d.pDriverPath = const_cast<LPWSTR>(pkg.driverFile.c_str());
        d.pDataFile = const_cast<LPWSTR>(pkg.dataFile.c_str());
        d.pConfigFile = const_cast<LPWSTR>(pkg.configFile.c_str());
        d.pHelpFile = pkg.helpFile.empty() ? nullptr : const_cast<LPWSTR>(pkg.helpFile.c_str());
        d.pDependentFiles = deps.data();
        d.pMonitorName = pkg.monitorName.empty() ? nullptr : const_cast<LPWSTR>(pkg.monitorName.c_str());
        d.pDefaultDataType = pkg.defaultDataType.empty() ? nullptr : const_cast<LPWSTR>(pkg.defaultDataType.c_str());
        d.pszMfgName = const_cast<LPWSTR>(m.manufacturer.c_str());
        d.pszHardwareID = const_cast<LPWSTR>(m.hardwareId.c_str());
        d.pszProvider = const_cast<LPWSTR>(provider.c_str());
        d.pszInfPath = published;
        if (!AddPrinterDriverExW(nullptr, 8, reinterpret_cast<LPBYTE>(&d),
                                 printer ? APD_COPY_NEW_FILES : APD_COPY_ALL_FILES))
            return GetLastError();
    }
    if (!printer) return 0;
    PRINTER_INFO_2W p{};
    p.pPrinterName = const_cast<LPWSTR>(name.c_str());
    p.pDriverName = const_cast<LPWSTR>(model.c_str());
    p.pPortName = const_cast<LPWSTR>(port.c_str());
    p.pPrintProcessor = const_cast<LPWSTR>(u"winprint");
    p.pDatatype = const_cast<LPWSTR>(u"RAW");
    p.Attributes = o.flags.count(u'Z') ? PRINTER_ATTRIBUTE_SHARED : 0;
    HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&p));
    if (!h) return GetLastError();
    ClosePrinter(h);
    return 0;
}

DWORD DeleteLocalPrinter(const Options& o) {
    std::u16string name = o.Get(u'n');
    if (name.empty()) return ERROR_INVALID_PARAMETER;
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE h = nullptr;
    if (!OpenPrinterW(const_cast<LPWSTR>(name.c_str()), &h, &all)) return GetLastError();
    BOOL ok = DeletePrinter(h);
    DWORD e = ok ? 0 : GetLastError();
    ClosePrinter(h);
    return e;
}

DWORD DeleteDriver(const Options& o) {
    std::u16string model = o.Get(u'm'), arch = o.Get(u'h'), version = o.Get(u'v');
    if (model.empty()) return ERROR_INVALID_PARAMETER;
    std::u16string env;
    if (arch.empty() || Same(arch, u"x64")) env = u"Windows x64";
    else if (Same(arch, u"x86") || Same(arch, u"Intel")) env = u"Windows NT x86";
    else return ERROR_INVALID_ENVIRONMENT;
    DWORD v = 3;
    if (!version.empty() && version != u"3" && !Same(version, u"Type 3 - User Mode")) return ERROR_INVALID_PARAMETER;
    if (!DeletePrinterDriverExW(nullptr, const_cast<LPWSTR>(env.c_str()), const_cast<LPWSTR>(model.c_str()),
                                DPD_DELETE_SPECIFIC_VERSION | DPD_DELETE_UNUSED_FILES, v))
        return GetLastError();
    return 0;
}

}  // namespace

std::vector<std::u16string> SplitArguments(const std::u16string& commandLine) {
    std::vector<std::u16string> out;
    size_t start = commandLine.find_first_not_of(u" \t");
    if (start == std::u16string::npos) return out;
    // Leading blanks would make an empty first argument.
    int n = 0;
    LPWSTR* argv = CommandLineToArgvW(commandLine.c_str() + start, &n);
    if (!argv) return out;
    for (int i = 0; i < n; ++i) out.emplace_back(argv[i]);
    LocalFree(argv);
    return out;
}

DWORD PrintUIEntry(const std::vector<std::u16string>& args) {
    Options o;
    if (DWORD e = Parse(args, o)) return e;
    if (o.command == u"/if") return Install(o, true);
    if (o.command == u"/ia") return Install(o, false);
    if (o.command == u"/dl") return DeleteLocalPrinter(o);
    return DeleteDriver(o);
}

DWORD Rundll32(const std::u16string& commandLine) {
    // "<dll>,<entry> <arguments>": the module and entry, then the entry's own text.
    size_t start = commandLine.find_first_not_of(u" \t");
    if (start == std::u16string::npos) return ERROR_INVALID_PARAMETER;
    size_t end = commandLine.find_first_of(u" \t", start);
    std::u16string target = commandLine.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
    std::u16string rest = end == std::u16string::npos ? std::u16string() : commandLine.substr(end);
    size_t comma = target.find(u',');
    if (comma == std::u16string::npos) return ERROR_INVALID_PARAMETER;
    std::u16string dll = target.substr(0, comma), entry = target.substr(comma + 1);
    size_t slash = dll.find_last_of(u"\\/");
    std::u16string file = Lower(slash == std::u16string::npos ? dll : dll.substr(slash + 1));
    if (file != u"printui.dll" && file != u"printui") return ERROR_MOD_NOT_FOUND;
    if (entry != u"PrintUIEntry" && entry != u"PrintUIEntryW") return ERROR_PROC_NOT_FOUND;
    return PrintUIEntry(SplitArguments(rest));
}

}  // namespace standins
