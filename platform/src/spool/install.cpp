// Installing and removing printer drivers and monitors, the driver enumeration and the ANSI
// forms of the spooler's records.
#include <windows.h>
#include <winspool.h>

#include <cstring>
#include <filesystem>
#include <set>

#include "core/core.h"
#include "internal/paths.h"
#include "internal/strings.h"
#include "spool/pack.h"
#include "spool/store.h"

namespace fs = std::filesystem;

namespace plat::spool {

// Adds, deletes and lists printer drivers and monitors of the local machine, and turns wide
// spooler records into ANSI ones. The ANSI entry points convert their string arguments with
// WideArg and join the wide path. Add and delete calls check the server name, run a worker under
// Lock() and journal the outcome, failures included, before they set the last error. The workers
// return an error code, 0 for success, and validate before they change a stored record. Listing
// measures its records first and writes only when the caller's buffer is large enough.
WideArg::WideArg(LPCSTR s) : text_(s ? core::FromAnsi(s) : std::u16string()), null_(!s) {}

// Works in two passes: the first converts the texts and sums their sizes, the second copies each
// record and puts its texts behind the record array. The offsets name pointer members: strings for
// single texts, multi for lists closed by an empty text, cleared for members set to null in the
// output. The needed size is stored before the fit check, so a short buffer still learns it.
BOOL ToAnsiRecords(const BYTE* wide, DWORD count, size_t recSize, std::initializer_list<size_t> strings,
                   std::initializer_list<size_t> multi, std::initializer_list<size_t> cleared, LPBYTE out,
                   DWORD cbBuf, LPDWORD pcbNeeded) {
    auto textAt = [&](const BYTE* rec, size_t off) {
        LPWSTR p;
        // Copied bytewise because a record inside a byte buffer need not be aligned for a pointer.
        std::memcpy(&p, rec + off, sizeof p);
        return p;
    };
    std::vector<std::vector<std::string>> texts(count);
    size_t need = recSize * count;
    for (DWORD i = 0; i < count; ++i) {
        const BYTE* rec = wide + i * recSize;
        for (size_t off : strings) {
            LPWSTR p = textAt(rec, off);
            // The terminator is stored with the text, so an empty text has size 1 and stays
            // distinct from a null pointer, which has size 0 and stays null.
            texts[i].push_back(p ? core::ToAnsi(p) + '\0' : std::string());
            need += texts[i].back().size();
        }
        for (size_t off : multi) {
            LPWSTR p = textAt(rec, off);
            std::string a;
            if (p) {
                // Each entry keeps its terminator and one more zero closes the list: the entries
                // "a" and "b" take 5 bytes. A list without entries becomes two zeros.
                for (LPWSTR q = p; *q; q += Wcslen(q) + 1) a += core::ToAnsi(q) + '\0';
                if (a.empty()) a += '\0';
                a += '\0';
            }
            texts[i].push_back(a);
            need += a.size();
        }
    }
    *pcbNeeded = static_cast<DWORD>(need);
    // A null buffer is accepted only when nothing is needed, which is the case of no records.
    if (need > cbBuf || (!out && need)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    size_t at = recSize * count;
    for (DWORD i = 0; i < count; ++i) {
        BYTE* rec = out + i * recSize;
        // The copied pointers still refer to the wide buffer until place or the clearing below
        // replaces them, so a record's pointer members must all appear in the three lists.
        std::memcpy(rec, wide + i * recSize, recSize);
        // Counts through texts[i] in the order the first pass filled it, strings before multi.
        // Both passes must keep that order or texts land in the wrong members.
        size_t k = 0;
        auto place = [&](size_t off) {
            const std::string& t = texts[i][k++];
            char* p = nullptr;
            if (!t.empty()) {
                p = reinterpret_cast<char*>(out + at);
                std::memcpy(p, t.data(), t.size());
                at += t.size();
            }
            std::memcpy(rec + off, &p, sizeof p);
        };
        for (size_t off : strings) place(off);
        for (size_t off : multi) place(off);
        for (size_t off : cleared) std::memset(rec + off, 0, sizeof(void*));
    }
    return TRUE;
}

namespace {

std::string J(const std::u16string& s) { return ToUtf8(s); }
std::string Hex(DWORD v) {
    char b[16];
    snprintf(b, sizeof b, "0x%x", static_cast<unsigned>(v));
    return b;
}

BOOL Fail(DWORD e) {
    SetLastError(e);
    return FALSE;
}

// The spooler's environment names; "" (none given) is the machine's own.
bool Environment(LPCWSTR given, std::u16string& env) {
    // The comparison ignores case but the result has one fixed spelling, so "WINDOWS X64" is
    // stored as "Windows x64". On failure env is left as it was.
    std::u16string e = given && *given ? std::u16string(given) : std::u16string(u"Windows x64");
    if (EqualsNoCase(e, u"Windows x64")) env = u"Windows x64";
    else if (EqualsNoCase(e, u"Windows NT x86")) env = u"Windows NT x86";
    else return false;
    return true;
}

// Only a null or empty server name counts as local; callers answer anything else with
// ERROR_INVALID_NAME.
bool LocalServer(LPCWSTR name) { return !name || !*name; }

// The folder new driver files are put in: the environment's driver folder without a version.
std::u16string StagingFolder(const std::u16string& env) {
    std::u16string v = DriverFolder(env, 3);  // ...\x64\3\ -> ...\x64
    // The closing backslash must go first, or the search for the last one would find it and leave
    // the version in the path.
    v.pop_back();
    return v.substr(0, v.find_last_of(u'\\'));
}

std::u16string FileNameOf(const std::u16string& path) {
    // A path that ends in a separator gives an empty name, which AddDriver refuses.
    size_t k = path.find_last_of(u"\\/");
    return k == std::u16string::npos ? path : path.substr(k + 1);
}

// A driver file's name as files are compared: without folder, case folded.
std::u16string FoldPath(const std::u16string& f) {
    std::u16string n = FileNameOf(f);
    for (auto& c : n) c = FoldName(c);
    return n;
}

// Lists a driver's files as recorded, duplicates included; callers pass the entries through
// FoldPath before comparing them.
std::vector<std::u16string> FilesOf(const Driver& d) {
    std::vector<std::u16string> files{d.driverPath, d.dataFile, d.configFile};
    if (!d.helpFile.empty()) files.push_back(d.helpFile);
    for (auto& f : d.dependentFiles) files.push_back(f);
    return files;
}

// Holds its own copies of the texts in one form for W and A callers, so the caller's record is not
// needed once ReadRequest returns.
struct DriverRequest {
    DWORD version = 0;
    std::u16string name, environment, driverPath, dataFile, configFile, helpFile, monitorName, defaultDataType,
        infPath;
    std::vector<std::u16string> dependentFiles;
};

// These overloads let the single Fill template read both wide and ANSI records.
std::u16string Text(LPWSTR p) { return p ? std::u16string(p) : std::u16string(); }
std::u16string Text(LPSTR p) { return p ? core::FromAnsi(p) : std::u16string(); }
size_t Length(LPWSTR p) { return Wcslen(p); }
size_t Length(LPSTR p) { return strlen(p); }

template <class Rec>
void Fill(const Rec& w, DWORD level, DriverRequest& r) {
    r.version = w.cVersion;
    r.name = Text(w.pName);
    r.environment = Text(w.pEnvironment);
    r.driverPath = Text(w.pDriverPath);
    r.dataFile = Text(w.pDataFile);
    r.configFile = Text(w.pConfigFile);
    // A level 2 record ends with the config file, so the members below exist only from level 3 on.
    if (level >= 3) {
        r.helpFile = Text(w.pHelpFile);
        r.monitorName = Text(w.pMonitorName);
        r.defaultDataType = Text(w.pDefaultDataType);
        // Steps over each name and its terminator until an empty name ends the list; a null list
        // adds nothing.
        for (auto q = w.pDependentFiles; q && *q; q += Length(q) + 1) r.dependentFiles.push_back(Text(q));
    }
}

// Levels 2, 3, 4 and 6 in both forms (their leading members are level 3's); level 8 in the W form.
bool ReadRequest(DWORD level, const BYTE* info, bool ansi, DriverRequest& r) {
    if (level != 2 && level != 3 && level != 4 && level != 6 && !(level == 8 && !ansi)) return false;
    // Limits how much is read from the caller, since a level 2 record is shorter than the others.
    // The W sizes serve the ANSI records too, because the two forms differ only in what their
    // pointers refer to.
    size_t size = level == 2 ? sizeof(DRIVER_INFO_2W) : level == 8 ? sizeof(DRIVER_INFO_8W)
                  : level == 6                       ? sizeof(DRIVER_INFO_6W)
                                                     : sizeof(DRIVER_INFO_3W);
    if (ansi) {
        // Zeroed and large enough for the ANSI levels accepted, so members beyond a shorter record
        // read as null.
        DRIVER_INFO_6A a{};
        std::memcpy(&a, info, size);
        Fill(a, level, r);
    } else {
        DRIVER_INFO_8W w{};
        std::memcpy(&w, info, size);
        Fill(w, level, r);
        if (level == 8) r.infPath = Text(w.pszInfPath);
    }
    return true;
}

// Goes through validation, finding each source file, moving or copying, and finally saving the
// record. No file is touched until all wanted files have been found. The caller must hold Lock();
// the result is 0 or a Windows error code.
DWORD AddDriver(const DriverRequest& req, DWORD flags) {
    std::u16string env;
    if (!Environment(req.environment.c_str(), env)) return ERROR_INVALID_ENVIRONMENT;
    // The three main files and the name are required, while help file, monitor, data type and
    // dependent files may be left out.
    if (req.name.empty() || req.driverPath.empty() || req.dataFile.empty() || req.configFile.empty())
        return ERROR_INVALID_PARAMETER;
    if (req.version != 3) return ERROR_INVALID_PARAMETER;
    if (!req.monitorName.empty()) {
        Monitor m;
        if (!FindMonitor(req.monitorName, m)) return ERROR_UNKNOWN_PRINT_MONITOR;
    }
    // Where each file comes from: a bare name from the staging folder, a path as given.
    std::vector<std::u16string> wanted{req.driverPath, req.dataFile, req.configFile};
    if (!req.helpFile.empty()) wanted.push_back(req.helpFile);
    for (auto& f : req.dependentFiles) wanted.push_back(f);
    std::u16string staging = StagingFolder(env), target = DriverFolder(env, req.version);
    fs::path targetHost = HostPath(target);
    std::error_code ec;
    // An error here is not reported at this point; a folder that could not be made shows up when
    // files are put into it.
    fs::create_directories(targetHost, ec);
    struct Move {
        fs::path from, to;
        bool staged;
    };
    std::vector<Move> moves;
    std::set<std::u16string> seen;
    for (const auto& f : wanted) {
        std::u16string name = FileNameOf(f);
        if (name.empty()) return ERROR_INVALID_PARAMETER;
        // A file listed twice, say as config file and as dependent file, is handled once. Without
        // this the second rename would look for a staged file that has already been moved. The
        // first mention decides the source.
        if (!seen.insert(FoldPath(name)).second) continue;
        bool bare = f.find_first_of(u"\\/:") == std::u16string::npos;
        // For x64 and version 3, the bare name "a.dll" is taken from ...\x64\a.dll and goes to
        // ...\x64\3\a.dll.
        fs::path from = HostPath(bare ? staging + u"\\" + f : f), to = HostPath(target + name);
        bool have = !from.empty() && fs::is_regular_file(from, ec);
        if (!have) {
            // Already in the version folder (a driver updated with the same files) is enough.
            if (!to.empty() && fs::is_regular_file(to, ec)) continue;
            return ERROR_FILE_NOT_FOUND;
        }
        // The last member records whether the source came from the staging folder, because such
        // files are moved while files given by path are only copied.
        moves.push_back({from, to, bare});
    }
    for (const auto& m : moves) {
        bool exists = fs::exists(m.to, ec);
        // A missing target is always filled. With APD_COPY_NEW_FILES and without
        // APD_COPY_ALL_FILES, an existing target gives way only to a strictly newer source, and
        // equal times keep it. A staged file that is skipped stays where it was.
        bool copy = !exists || (flags & APD_COPY_ALL_FILES) ||
                    fs::last_write_time(m.from, ec) > fs::last_write_time(m.to, ec) || !(flags & APD_COPY_NEW_FILES);
        if (!copy) continue;
        if (m.staged) {
            // When the rename fails, the copy followed by the removal below reaches the same end
            // state.
            fs::rename(m.from, m.to, ec);
            if (!ec) continue;
        }
        fs::copy_file(m.from, m.to, fs::copy_options::overwrite_existing, ec);
        if (ec) return ERROR_ACCESS_DENIED;
        if (m.staged) fs::remove(m.from, ec);
    }
    Driver d;
    d.name = req.name;
    d.environment = env;
    d.version = req.version;
    // Only bare names are recorded, because the folder follows from environment and version;
    // DeleteDriver rebuilds the paths that way.
    d.driverPath = FileNameOf(req.driverPath);
    d.dataFile = FileNameOf(req.dataFile);
    d.configFile = FileNameOf(req.configFile);
    d.helpFile = FileNameOf(req.helpFile);
    for (auto& f : req.dependentFiles) d.dependentFiles.push_back(FileNameOf(f));
    d.monitorName = req.monitorName;
    d.defaultDataType = req.defaultDataType;
    Driver old;
    // Only level 8 carries an INF path, so an update at another level keeps the path from the
    // driver's earlier record instead of losing it.
    d.infPath = !req.infPath.empty() ? req.infPath : FindDriver(d.name, env, old) ? old.infPath : std::u16string();
    if (!SaveDriver(d)) return ERROR_CANTWRITE;
    return 0;
}

// Shared by the four add entry points, with call naming the one to journal. The checks run in a
// fixed order, server name, null record, then level, and the first failure decides the error.
BOOL AddDriverCall(const char* call, LPWSTR server, DWORD level, LPBYTE info, DWORD flags, bool ansi) {
    DriverRequest req;
    DWORD error = 0;
    if (!LocalServer(server)) error = ERROR_INVALID_NAME;
    else if (!info) error = ERROR_INVALID_PARAMETER;
    else if (!ReadRequest(level, info, ansi, req)) error = ERROR_INVALID_LEVEL;
    if (!error) {
        // Held from the first lookup to the saved record, so two adds cannot interleave their file
        // moves.
        std::lock_guard<std::recursive_mutex> guard(Lock());
        error = AddDriver(req, flags);
    }
    // Written before the last error is set, so that nothing Journal does can alter the code the
    // caller sees. A refused level is journaled with an empty driver name, because the request was
    // never filled.
    Journal(std::string(call) + " driver=" + J(req.name) + " environment=" + J(req.environment) + " level=" +
            std::to_string(level) + " flags=" + Hex(flags) + " result=" + std::to_string(error));
    if (error) return Fail(error);
    SetLastError(NO_ERROR);
    return TRUE;
}

// All refusals come before the record is removed, so a refused call leaves both record and files
// in place. The caller must hold Lock().
DWORD DeleteDriver(const std::u16string& environment, const std::u16string& name, DWORD flags, DWORD version) {
    std::u16string env;
    if (!Environment(environment.c_str(), env)) return ERROR_INVALID_ENVIRONMENT;
    if (name.empty()) return ERROR_INVALID_PARAMETER;
    // Any flag bit beyond these three is refused before the driver is looked up.
    if (flags & ~(DPD_DELETE_UNUSED_FILES | DPD_DELETE_SPECIFIC_VERSION | DPD_DELETE_ALL_FILES))
        return ERROR_INVALID_PARAMETER;
    Driver d;
    if (!FindDriver(name, env, d)) return ERROR_UNKNOWN_PRINTER_DRIVER;
    // The version counts only when its flag is set; the plain delete calls pass 0 for both.
    if ((flags & DPD_DELETE_SPECIFIC_VERSION) && d.version != version) return ERROR_UNKNOWN_PRINTER_DRIVER;
    // The match is by driver name alone, so one printer using the name blocks deletion in either
    // environment.
    for (const auto& p : LoadPrinters())
        if (EqualsNoCase(p.driver, d.name)) return ERROR_PRINTER_DRIVER_IN_USE;
    // Files another driver of the environment still lists.
    std::set<std::u16string> shared;
    // The driver being deleted is left out, or all its own files would look shared. Drivers of
    // another version or environment are left out because their files live in a different folder.
    for (const auto& other : LoadDrivers()) {
        if (EqualsNoCase(other.name, d.name) && EqualsNoCase(other.environment, d.environment)) continue;
        if (other.version != d.version || !EqualsNoCase(other.environment, d.environment)) continue;
        for (auto& f : FilesOf(other)) shared.insert(FoldPath(f));
    }
    // Deleting all files is all or nothing. If two drivers list "ps.dll", this flag refuses the
    // call, while DPD_DELETE_UNUSED_FILES deletes the other files and keeps that one.
    if (flags & DPD_DELETE_ALL_FILES)
        for (auto& f : FilesOf(d))
            if (shared.count(FoldPath(f))) return ERROR_PRINTER_DRIVER_IN_USE;
    // The record goes before the files, and the result of removing a file is not checked, so the
    // call succeeds even when a file stays behind.
    if (!RemoveDriver(d.name, d.environment)) return ERROR_ACCESS_DENIED;
    if (flags & (DPD_DELETE_UNUSED_FILES | DPD_DELETE_ALL_FILES)) {
        std::u16string folder = DriverFolder(d.environment, d.version);
        for (auto& f : FilesOf(d)) {
            if (shared.count(FoldPath(f))) continue;
            std::error_code ec;
            fs::path host = HostPath(folder + FileNameOf(f));
            if (!host.empty()) fs::remove(host, ec);
        }
    }
    return 0;
}

BOOL DeleteDriverCall(const char* call, LPWSTR server, LPWSTR environment, LPWSTR name, DWORD flags, DWORD version) {
    DWORD error = 0;
    // A null name becomes an empty one, which DeleteDriver refuses, while a null environment ends
    // up as the default one.
    std::u16string n = name ? std::u16string(name) : std::u16string();
    std::u16string e = environment ? std::u16string(environment) : std::u16string();
    if (!LocalServer(server)) error = ERROR_INVALID_NAME;
    else {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        error = DeleteDriver(e, n, flags, version);
    }
    Journal(std::string(call) + " driver=" + J(n) + " environment=" + J(e) + " flags=" + Hex(flags) +
            " version=" + std::to_string(version) + " result=" + std::to_string(error));
    if (error) return Fail(error);
    SetLastError(NO_ERROR);
    return TRUE;
}

// Runs PutDriver twice over the same list, first to measure and then to write. The needed size is
// known even when the buffer is too small, and the returned count stays 0 unless the records were
// written.
BOOL EnumDrivers(LPWSTR server, LPWSTR environment, DWORD level, LPBYTE buf, DWORD cbBuf, LPDWORD pcbNeeded,
                 LPDWORD pcReturned) {
    if (!pcbNeeded || !pcReturned) return Fail(ERROR_INVALID_PARAMETER);
    *pcbNeeded = 0;
    *pcReturned = 0;
    if (!LocalServer(server)) return Fail(ERROR_INVALID_NAME);
    if (level < 1 || level > 3) return Fail(ERROR_INVALID_LEVEL);
    // The word "all" skips the environment check and the filter below, so env stays empty and
    // unused in that case.
    bool all = environment && EqualsNoCase(environment, u"all");
    std::u16string env;
    if (!all && !Environment(environment, env)) return Fail(ERROR_INVALID_ENVIRONMENT);
    std::vector<Driver> list;
    {
        // The lock covers only the loading; packing works on the copies in list.
        std::lock_guard<std::recursive_mutex> guard(Lock());
        for (auto& d : LoadDrivers())
            if (all || EqualsNoCase(d.environment, env)) list.push_back(std::move(d));
    }
    size_t rec = DriverLevelSize(level);
    // The packer is told the total size of the fixed records up front, before any text is added.
    Packer pk(buf, cbBuf, rec * list.size());
    for (auto& d : list) PutDriver(pk, d, level, nullptr);
    *pcbNeeded = static_cast<DWORD>(pk.Needed());
    if (!pk.Fits()) return Fail(ERROR_INSUFFICIENT_BUFFER);
    pk.Begin();
    // Records lie side by side, rec bytes apart, from the start of the buffer.
    for (size_t i = 0; i < list.size(); ++i) PutDriver(pk, list[i], level, buf + i * rec);
    *pcReturned = static_cast<DWORD>(list.size());
    return TRUE;
}

// Null texts are treated as empty and refused. Monitors are looked up by name alone, so a name can
// be installed once and not once for each environment. The caller must hold Lock().
DWORD AddMonitorChecked(const MONITOR_INFO_2W& info) {
    std::u16string name = info.pName ? std::u16string(info.pName) : std::u16string();
    std::u16string dll = info.pDLLName ? std::u16string(info.pDLLName) : std::u16string();
    std::u16string env;
    if (name.empty() || dll.empty()) return ERROR_INVALID_PARAMETER;
    if (!Environment(info.pEnvironment, env)) return ERROR_INVALID_ENVIRONMENT;
    Monitor m;
    if (FindMonitor(name, m)) return ERROR_PRINT_MONITOR_ALREADY_INSTALLED;
    // The spooler loads the DLL from the system folder; here it is only looked for there.
    if (dll.find_first_of(u"\\/:") != std::u16string::npos) return ERROR_INVALID_PARAMETER;
    std::error_code ec;
    // Only a bare file name gets this far, so it can be joined to the folder directly.
    fs::path host = HostPath(u"C:\\Windows\\System32\\" + dll);
    if (host.empty() || !fs::is_regular_file(host, ec)) return ERROR_MOD_NOT_FOUND;
    m = Monitor{name, env, dll};
    if (!SaveMonitor(m)) return ERROR_CANTWRITE;
    return 0;
}

// The environment must be a known one but does not select the monitor, which is found by name. A
// port or a driver that names the monitor keeps it from being deleted.
DWORD DeleteMonitorChecked(LPCWSTR environment, const std::u16string& name) {
    std::u16string env;
    if (name.empty()) return ERROR_INVALID_PARAMETER;
    if (!Environment(environment, env)) return ERROR_INVALID_ENVIRONMENT;
    Monitor m;
    if (!FindMonitor(name, m)) return ERROR_UNKNOWN_PRINT_MONITOR;
    for (const auto& p : LoadPorts())
        if (NamesEqual(p.monitor, m.name)) return ERROR_PRINT_MONITOR_IN_USE;
    for (const auto& d : LoadDrivers())
        if (NamesEqual(d.monitorName, m.name)) return ERROR_PRINT_MONITOR_IN_USE;
    if (!RemoveMonitorFile(m.name)) return ERROR_ACCESS_DENIED;
    return 0;
}

}  // namespace

}  // namespace plat::spool

using namespace plat::spool;

extern "C" {

BOOL WINAPI GetPrinterDriverDirectoryW(LPWSTR pName, LPWSTR pEnvironment, DWORD Level, LPBYTE pDriverDirectory,
                                       DWORD cbBuf, LPDWORD pcbNeeded) {
    if (!pcbNeeded) return Fail(ERROR_INVALID_PARAMETER);
    if (!LocalServer(pName)) return Fail(ERROR_INVALID_NAME);
    if (Level != 1) return Fail(ERROR_INVALID_LEVEL);
    std::u16string env;
    if (!Environment(pEnvironment, env)) return Fail(ERROR_INVALID_ENVIRONMENT);
    // Windows spells the folder "DRIVERS" here; names map without regard to case either way.
    std::u16string dir = StagingFolder(env);
    std::error_code ec;
    // Creates the folder so that a caller can put driver files there straight away; an error is
    // not reported.
    fs::create_directories(plat::HostPath(dir), ec);
    // Both spellings have 9 characters, so the length is unchanged. This depends on DriverFolder
    // using the lower-case spelling: if it were not found, replace would throw.
    dir.replace(dir.find(u"\\drivers\\"), 9, u"\\DRIVERS\\");
    DWORD need = static_cast<DWORD>((dir.size() + 1) * sizeof(WCHAR));
    *pcbNeeded = need;
    if (!pDriverDirectory || cbBuf < need) return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(pDriverDirectory, dir.c_str(), need);
    return TRUE;
}

BOOL WINAPI GetPrinterDriverDirectoryA(LPSTR pName, LPSTR pEnvironment, DWORD Level, LPBYTE pDriverDirectory,
                                       DWORD cbBuf, LPDWORD pcbNeeded) {
    if (!pcbNeeded) return Fail(ERROR_INVALID_PARAMETER);
    // Holds a folder of up to 511 characters and its terminator.
    BYTE wide[1024];
    DWORD n = 0;
    // The WideArg temporaries live until the end of this whole expression, which keeps their
    // pointers valid during the call.
    if (!GetPrinterDriverDirectoryW(WideArg(pName).get(), WideArg(pEnvironment).get(), Level, wide, sizeof wide, &n))
        return FALSE;
    // The size is counted again from the converted text, because one wide character can take more
    // than one ANSI byte.
    std::string a = plat::core::ToAnsi(reinterpret_cast<const char16_t*>(wide));
    *pcbNeeded = static_cast<DWORD>(a.size() + 1);
    if (!pDriverDirectory || cbBuf < a.size() + 1) return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(pDriverDirectory, a.c_str(), a.size() + 1);
    return TRUE;
}

BOOL WINAPI AddPrinterDriverExW(LPWSTR pName, DWORD Level, LPBYTE pDriverInfo, DWORD dwFileCopyFlags) {
    return AddDriverCall("AddPrinterDriverEx", pName, Level, pDriverInfo, dwFileCopyFlags, false);
}

BOOL WINAPI AddPrinterDriverW(LPWSTR pName, DWORD Level, LPBYTE pDriverInfo) {
    // The plain form behaves as the Ex form with APD_COPY_NEW_FILES: existing files are replaced
    // only by newer ones.
    return AddDriverCall("AddPrinterDriver", pName, Level, pDriverInfo, APD_COPY_NEW_FILES, false);
}

BOOL WINAPI AddPrinterDriverExA(LPSTR pName, DWORD Level, LPBYTE pDriverInfo, DWORD dwFileCopyFlags) {
    // Only the server name is converted here; the record stays ANSI, and the last argument tells
    // ReadRequest so.
    return AddDriverCall("AddPrinterDriverEx", WideArg(pName).get(), Level, pDriverInfo, dwFileCopyFlags, true);
}

BOOL WINAPI AddPrinterDriverA(LPSTR pName, DWORD Level, LPBYTE pDriverInfo) {
    return AddPrinterDriverExA(pName, Level, pDriverInfo, APD_COPY_NEW_FILES);
}

BOOL WINAPI DeletePrinterDriverExW(LPWSTR pName, LPWSTR pEnvironment, LPWSTR pDriverName, DWORD dwDeleteFlag,
                                   DWORD dwVersionFlag) {
    return DeleteDriverCall("DeletePrinterDriverEx", pName, pEnvironment, pDriverName, dwDeleteFlag, dwVersionFlag);
}

BOOL WINAPI DeletePrinterDriverExA(LPSTR pName, LPSTR pEnvironment, LPSTR pDriverName, DWORD dwDeleteFlag,
                                   DWORD dwVersionFlag) {
    return DeleteDriverCall("DeletePrinterDriverEx", WideArg(pName).get(), WideArg(pEnvironment).get(),
                            WideArg(pDriverName).get(), dwDeleteFlag, dwVersionFlag);
}

BOOL WINAPI DeletePrinterDriverW(LPWSTR pName, LPWSTR pEnvironment, LPWSTR pDriverName) {
    // With no flags the record is removed whatever its version, and the driver's files stay.
    return DeleteDriverCall("DeletePrinterDriver", pName, pEnvironment, pDriverName, 0, 0);
}

BOOL WINAPI DeletePrinterDriverA(LPSTR pName, LPSTR pEnvironment, LPSTR pDriverName) {
    return DeleteDriverCall("DeletePrinterDriver", WideArg(pName).get(), WideArg(pEnvironment).get(),
                            WideArg(pDriverName).get(), 0, 0);
}

BOOL WINAPI EnumPrinterDriversW(LPWSTR pName, LPWSTR pEnvironment, DWORD Level, LPBYTE pDriverInfo, DWORD cbBuf,
                                LPDWORD pcbNeeded, LPDWORD pcReturned) {
    return EnumDrivers(pName, pEnvironment, Level, pDriverInfo, cbBuf, pcbNeeded, pcReturned);
}

BOOL WINAPI EnumPrinterDriversA(LPSTR pName, LPSTR pEnvironment, DWORD Level, LPBYTE pDriverInfo, DWORD cbBuf,
                                LPDWORD pcbNeeded, LPDWORD pcReturned) {
    if (!pcbNeeded || !pcReturned) return Fail(ERROR_INVALID_PARAMETER);
    WideArg server(pName), env(pEnvironment);
    DWORD need = 0, count = 0;
    std::vector<BYTE> wide;
    // The first round passes an empty buffer to learn the size. Further rounds are needed because
    // the lock is not held between calls, so the list can grow after it was measured. With no
    // drivers the first round already succeeds.
    for (int round = 0; round < 8; ++round) {
        if (EnumDrivers(server.get(), env.get(), Level, wide.data(), static_cast<DWORD>(wide.size()), &need, &count))
            break;
        // Other failures, a bad level among them, end here with the last error already set, so
        // Level is 1, 2 or 3 from here on.
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return FALSE;
        wide.resize(need);
    }
    BOOL ok = FALSE;
    *pcReturned = 0;
    size_t rec = DriverLevelSize(Level);
    if (Level == 1) {
        ok = ToAnsiRecords(wide.data(), count, rec, {offsetof(DRIVER_INFO_1W, pName)}, {}, {}, pDriverInfo, cbBuf,
                           pcbNeeded);
    } else if (Level == 2) {
        ok = ToAnsiRecords(wide.data(), count, rec,
                           {offsetof(DRIVER_INFO_2W, pName), offsetof(DRIVER_INFO_2W, pEnvironment),
                            offsetof(DRIVER_INFO_2W, pDriverPath), offsetof(DRIVER_INFO_2W, pDataFile),
                            offsetof(DRIVER_INFO_2W, pConfigFile)},
                           {}, {}, pDriverInfo, cbBuf, pcbNeeded);
    } else {
        // Level 3 is the only one here with a list member, the dependent files, which goes in the
        // second group of offsets.
        ok = ToAnsiRecords(wide.data(), count, rec,
                           {offsetof(DRIVER_INFO_3W, pName), offsetof(DRIVER_INFO_3W, pEnvironment),
                            offsetof(DRIVER_INFO_3W, pDriverPath), offsetof(DRIVER_INFO_3W, pDataFile),
                            offsetof(DRIVER_INFO_3W, pConfigFile), offsetof(DRIVER_INFO_3W, pHelpFile),
                            offsetof(DRIVER_INFO_3W, pMonitorName), offsetof(DRIVER_INFO_3W, pDefaultDataType)},
                           {offsetof(DRIVER_INFO_3W, pDependentFiles)}, {}, pDriverInfo, cbBuf, pcbNeeded);
    }
    if (ok) *pcReturned = count;
    return ok;
}

BOOL WINAPI AddMonitorW(LPWSTR pName, DWORD Level, LPBYTE pMonitors) {
    DWORD error = 0;
    // Zeroed so that the journal line below can be written with empty texts when the record was
    // never read.
    MONITOR_INFO_2W info{};
    if (!LocalServer(pName)) error = ERROR_INVALID_NAME;
    else if (Level != 2) error = ERROR_INVALID_LEVEL;
    else if (!pMonitors) error = ERROR_INVALID_PARAMETER;
    if (!error) {
        std::memcpy(&info, pMonitors, sizeof info);
        std::lock_guard<std::recursive_mutex> guard(Lock());
        error = AddMonitorChecked(info);
    }
    auto s = [](LPWSTR p) { return p ? J(p) : std::string(); };
    Journal("AddMonitor monitor=" + s(info.pName) + " environment=" + s(info.pEnvironment) + " dll=" +
            s(info.pDLLName) + " result=" + std::to_string(error));
    if (error) return Fail(error);
    SetLastError(NO_ERROR);
    return TRUE;
}

BOOL WINAPI AddMonitorA(LPSTR pName, DWORD Level, LPBYTE pMonitors) {
    // Passed on without reading the record, so that the W form reports and journals these errors
    // for both forms.
    if (Level != 2 || !pMonitors) return AddMonitorW(WideArg(pName).get(), Level, pMonitors);
    MONITOR_INFO_2A a;
    std::memcpy(&a, pMonitors, sizeof a);
    // Named objects are needed here: w keeps pointers into them, and temporaries would be gone
    // before AddMonitorW runs.
    WideArg name(a.pName), env(a.pEnvironment), dll(a.pDLLName);
    MONITOR_INFO_2W w{name.get(), env.get(), dll.get()};
    return AddMonitorW(WideArg(pName).get(), 2, reinterpret_cast<LPBYTE>(&w));
}

BOOL WINAPI DeleteMonitorW(LPWSTR pName, LPWSTR pEnvironment, LPWSTR pMonitorName) {
    DWORD error = 0;
    std::u16string name = pMonitorName ? std::u16string(pMonitorName) : std::u16string();
    if (!LocalServer(pName)) error = ERROR_INVALID_NAME;
    else {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        // The environment goes on unconverted, since null there means the default one; only the
        // name is turned into a string.
        error = DeleteMonitorChecked(pEnvironment, name);
    }
    Journal("DeleteMonitor monitor=" + J(name) + " environment=" + (pEnvironment ? J(pEnvironment) : std::string()) +
            " result=" + std::to_string(error));
    if (error) return Fail(error);
    SetLastError(NO_ERROR);
    return TRUE;
}

BOOL WINAPI DeleteMonitorA(LPSTR pName, LPSTR pEnvironment, LPSTR pMonitorName) {
    return DeleteMonitorW(WideArg(pName).get(), WideArg(pEnvironment).get(), WideArg(pMonitorName).get());
}

}  // extern "C"
