/*
 * Translates between Windows paths and host paths, and lays out on disk the folder tree that
 * stands for drive C:. MapPath normalises its input with FullWinPath, as text only, then picks the
 * drive's host folder and matches the components against the disk; WinPath goes the other way by
 * comparing prefixes. MachineRoot reads the environment on each call and builds the layout when
 * the root differs from the last one. The remembered root, the profiles made in it and the current
 * directory are shared state under one mutex.
 */
#include "internal/paths.h"

#include <sys/stat.h>
#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <set>
#include <vector>

#include "core/core.h"
#include "internal/strings.h"
#include "plat/testing.h"
#include "winerror.h"

namespace fs = std::filesystem;

namespace plat {

namespace {

// Not recursive: a function that takes it must not be called while it is held.
std::mutex g_lock;
std::string g_laidOutRoot;            // the root whose layout was last made
std::set<std::u16string> g_profiles;  // user profiles made in that root
std::u16string g_currentDir;          // empty: the default


}  // namespace

// The next MachineRoot call lays the folders out again, even when the root is the same.
void ResetPathState() {
    std::lock_guard<std::mutex> guard(g_lock);
    g_laidOutRoot.clear();
    g_profiles.clear();
    g_currentDir.clear();
}

namespace {

// An empty variable counts as unset, for PLATFORM_ROOT and HOME alike.
fs::path RootFromEnvironment() {
    if (const char* r = std::getenv("PLATFORM_ROOT"); r && *r) return fs::path(r);
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/tmp") / ".local/share/plenaro/machine";
}

// Folders of the machine are private to the user, like the files the layer makes. A folder that
// is there already costs one call: the parents are made only when it is missing.
void MakeDir(const fs::path& p) {
    // ENOENT means a parent is missing; other failures, such as a folder that is there already,
    // end here.
    if (mkdir(p.c_str(), 0700) == 0 || errno != ENOENT) return;
    fs::path cur;
    // Each pass goes one level deeper. Results are ignored because mkdir fails on the levels that
    // exist.
    for (const auto& part : p) {
        cur /= part;
        mkdir(cur.c_str(), 0700);
    }
}

// Runs with g_lock held. The insert reports whether the user is new to this root, so the disk is
// touched only the first time.
void MakeProfileLocked(const fs::path& root, std::u16string_view user) {
    if (!g_profiles.insert(std::u16string(user)).second) return;
    fs::path home = root / "C" / "Users" / ToUtf8(user);
    for (const char* sub : {"Documents", "Desktop", "AppData/Roaming", "AppData/Local/Temp"}) MakeDir(home / sub);
}

// The system programs the layer stands in for (built beside the layer) are in System32 of
// every machine, as on Windows.
void LayStandIns(const fs::path& root) {
    // Found once per process, from the path of the object that holds this very function.
    static const fs::path folder = [] {
        Dl_info info;
        if (!dladdr(reinterpret_cast<const void*>(&LayStandIns), &info) || !info.dli_fname) return fs::path();
        std::error_code ec;
        return fs::canonical(info.dli_fname, ec).parent_path();
    }();
    if (folder.empty()) return;
    for (const char* name : {"rundll32.exe", "pnputil.exe"}) {
        std::error_code ec;
        fs::path from = folder / name, to = root / "C/Windows/System32" / name;
        if (fs::exists(to, ec) || !fs::is_regular_file(from, ec)) continue;
        // A link costs nothing where the machine shares the build's file system; a copy elsewhere.
        fs::create_hard_link(from, to, ec);
        if (!ec) continue;
        // Copied under a temporary name and then renamed, so that no half-written program shows up
        // under the final name.
        fs::path temp = to;
        temp += ".laying";
        if (fs::copy_file(from, temp, fs::copy_options::overwrite_existing, ec)) fs::rename(temp, to, ec);
        if (ec) fs::remove(temp, ec);
    }
}

bool IsAlpha(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// The backslash is not listed because MapPath has already split the path at it.
bool BadNameChar(char16_t c) {
    return c < 0x20 || c == u'<' || c == u'>' || c == u':' || c == u'"' || c == u'|' || c == u'?' || c == u'*';
}

// Finds the entry of a host folder whose name equals name regardless of case.
bool FindNoCase(const fs::path& dir, const std::u16string& name, std::string& found) {
    // When several entries differ only in case, the first one readdir gives wins. On failure found
    // is left untouched.
    DIR* d = opendir(dir.c_str());
    if (!d) return false;
    bool ok = false;
    while (dirent* e = readdir(d)) {
        if (NamesEqual(FromUtf8(e->d_name), name)) {
            found = e->d_name;
            ok = true;
            break;
        }
    }
    closedir(d);
    return ok;
}

}  // namespace

// Maps one UTF-16 unit to one unit by fixed offsets: 0xE9 becomes 0xC9 and 0x451 becomes 0x401.
// The division sign 0xF7 and the final sigma 0x3C2 are left out of their ranges, as the unit 32
// below is not their capital; 0xFF has its capital outside Latin-1, at 0x178.
char16_t FoldName(char16_t c) {
    if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 32);
    if (c == 0xFF) return 0x178;
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return static_cast<char16_t>(c - 32);
    if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 32);
    if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 80);
    if (c >= 0xFF41 && c <= 0xFF5A) return static_cast<char16_t>(c - 32);
    return c;
}

bool NamesEqual(std::u16string_view a, std::u16string_view b) {
    // Folding keeps the length, so names of different sizes cannot be equal.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldName(a[i]) != FoldName(b[i])) return false;
    return true;
}

fs::path MachineRoot() {
    fs::path root = RootFromEnvironment();
    std::u16string user = core::UserName();
    std::lock_guard<std::mutex> guard(g_lock);
    // A changed root gets its own layout. The noted profiles belong to the old root and are
    // dropped, or they would not be made in the new one.
    if (g_laidOutRoot != root.native()) {
        g_laidOutRoot = root.native();
        g_profiles.clear();
        for (const char* sub : {"C/Windows/System32", "C/Windows/Temp", "C/ProgramData", "C/Program Files",
                                "C/Program Files (x86)", "C/Users/Public", "registry"})
            MakeDir(root / sub);
        LayStandIns(root);
    }
    MakeProfileLocked(root, user);
    return root;
}

void EnsureProfileFolders(std::u16string_view userName) {
    // Takes and releases g_lock itself, so it has to run before the guard below.
    fs::path root = MachineRoot();
    std::lock_guard<std::mutex> guard(g_lock);
    MakeProfileLocked(root, userName);
}

std::u16string CurrentDirectory() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_currentDir.empty() ? std::u16string(u"C:\\Windows\\System32") : g_currentDir;
}

void SetCurrentDirectoryPath(const std::u16string& fullWinPath) {
    // Callers must pass a full path: it is not checked here, and FullWinPath takes its first
    // character as the drive. An empty text brings the default back. Size 3 is a drive root such
    // as C:\, which keeps its backslash.
    std::u16string p = fullWinPath;
    while (p.size() > 3 && p.back() == u'\\') p.pop_back();
    std::lock_guard<std::mutex> guard(g_lock);
    g_currentDir = p;
}

// With C:\Windows as current directory, "sub/../x.txt." becomes \Windows\sub\..\x.txt. and ends as
// C:\Windows\x.txt.
bool FullWinPath(std::u16string_view in, std::u16string& full) {
    std::u16string s(in);
    for (auto& c : s)
        if (c == u'/') c = u'\\';
    // Both prefixes are four characters long; what follows them is treated like a plain path.
    if (s.rfind(u"\\\\?\\", 0) == 0 || s.rfind(u"\\??\\", 0) == 0) {
        s.erase(0, 4);
        if (s.rfind(u"UNC\\", 0) == 0) return false;
    } else if (s.rfind(u"\\\\", 0) == 0) {
        return false;  // UNC names and devices are not served
    }
    if (s.empty()) return false;

    std::u16string cwd = CurrentDirectory();
    char16_t drive;
    std::u16string rest;
    if (s.size() >= 2 && IsAlpha(s[0]) && s[1] == u':') {
        drive = FoldName(s[0]);
        rest = s.substr(2);
        // A drive without a backslash is relative: from C:\Windows, c:x means C:\Windows\x. No
        // folder is remembered for other drives, so d:x means D:\x.
        if (rest.empty() || rest[0] != u'\\') {
            if (FoldName(cwd[0]) == drive)
                rest = cwd.substr(2) + u"\\" + rest;
            else
                rest = u"\\" + rest;
        }
    } else if (s[0] == u'\\') {
        drive = FoldName(cwd[0]);
        rest = s;
    } else {
        drive = FoldName(cwd[0]);
        rest = cwd.substr(2) + u"\\" + s;
    }
    bool trailingSlash = rest.size() > 1 && rest.back() == u'\\';

    std::vector<std::u16string> parts;
    size_t i = 0;
    while (i <= rest.size()) {
        size_t j = rest.find(u'\\', i);
        if (j == std::u16string::npos) j = rest.size();
        std::u16string comp = rest.substr(i, j - i);
        i = j + 1;
        if (comp.empty() || comp == u".") continue;
        if (comp == u"..") {
            // At the root there is nothing to remove, so C:\..\a gives C:\a.
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(comp);
    }
    // Windows drops trailing dots and blanks of the last name, and a single trailing dot of the others.
    for (size_t k = 0; k < parts.size(); ++k) {
        auto& p = parts[k];
        bool allDots = p.find_first_not_of(u'.') == std::u16string::npos;
        // A name made only of three or more dots is kept as it stands.
        if (allDots) continue;
        if (k + 1 == parts.size() && !trailingSlash) {
            while (!p.empty() && (p.back() == u'.' || p.back() == u' ')) p.pop_back();
        } else if (p.back() == u'.' && (p.size() < 2 || p[p.size() - 2] != u'.')) {
            p.pop_back();
        }
    }
    full.assign(1, drive);
    full += u":\\";
    for (size_t k = 0; k < parts.size(); ++k) {
        // A last name of blanks alone was trimmed to nothing above and must not leave a double
        // backslash.
        if (parts[k].empty()) continue;
        if (full.back() != u'\\') full += u'\\';
        full += parts[k];
    }
    if (trailingSlash && full.back() != u'\\') full += u'\\';
    return true;
}

// host is empty whenever an error is returned. A path that does not exist still maps: components
// not found on disk keep the caller's spelling.
DWORD MapPath(std::u16string_view winPath, fs::path& host) {
    host.clear();
    std::u16string full;
    if (!FullWinPath(winPath, full)) return ERROR_BAD_PATHNAME;
    fs::path cur;
    if (full[0] == u'C') {
        cur = MachineRoot() / "C";
    } else if (full[0] == u'Z') {
        cur = "/";
    } else {
        return ERROR_PATH_NOT_FOUND;
    }
    std::vector<std::string> names;
    std::vector<std::u16string_view> comps;
    std::u16string_view rest(full);
    // Skips the drive, colon and backslash that FullWinPath puts in front.
    size_t i = 3;
    while (i < rest.size()) {
        size_t j = rest.find(u'\\', i);
        if (j == std::u16string_view::npos) j = rest.size();
        std::u16string_view comp = rest.substr(i, j - i);
        i = j + 1;
        if (comp.empty()) continue;
        for (char16_t c : comp)
            if (BadNameChar(c)) return ERROR_INVALID_NAME;
        comps.push_back(comp);
        names.push_back(ToUtf8(comp));
    }
    // Most names are asked for as they are on disk: the whole path, or its folder, in one call
    // each before any folder is searched for a name in another case.
    struct stat st;
    size_t known = 0;  // leading components known to exist as written
    if (!names.empty()) {
        fs::path exact = cur;
        for (const auto& n : names) exact /= n;
        // lstat does not follow links, so a link with a missing target counts as present.
        if (lstat(exact.c_str(), &st) == 0) {
            host = std::move(exact);
            return ERROR_SUCCESS;
        }
        // For C:\Windows\System32\FOO.DLL with that folder present, known is 2 and only the last
        // name is searched for.
        if (names.size() > 1 && lstat(exact.parent_path().c_str(), &st) == 0) known = names.size() - 1;
    }
    // Once a component is missing in every case, nothing below it can exist, so the rest is
    // appended without asking the disk.
    bool matching = true;
    for (size_t k = 0; k < names.size(); ++k) {
        std::string& name = names[k];
        if (matching && k >= known) {
            if (lstat((cur / name).c_str(), &st) != 0) {
                std::string found;
                if (FindNoCase(cur, std::u16string(comps[k]), found))
                    name = found;
                else
                    matching = false;
            }
        }
        cur /= name;
    }
    host = cur;
    return ERROR_SUCCESS;
}

fs::path HostPath(std::u16string_view winPath) {
    fs::path host;
    return MapPath(winPath, host) == ERROR_SUCCESS ? host : fs::path();
}

// With a root of /m, /m/C/Windows/a becomes C:\Windows\a and /etc/hosts becomes Z:\etc\hosts.
// Paths are normalised as text, without resolving links.
std::u16string WinPath(const fs::path& hostPath) {
    std::error_code ec;
    fs::path p = fs::absolute(hostPath, ec).lexically_normal();
    fs::path driveC = fs::absolute(MachineRoot() / "C", ec).lexically_normal();
    std::string ps = p.native();
    std::string cs = driveC.native();
    while (cs.size() > 1 && cs.back() == '/') cs.pop_back();
    std::u16string out;
    // The separator test keeps a sibling such as /m/Cx out of drive C:.
    if (ps == cs || (ps.size() > cs.size() && ps.compare(0, cs.size(), cs) == 0 && ps[cs.size()] == '/')) {
        out = u"C:" + FromUtf8(ps.substr(cs.size()));
    } else {
        out = u"Z:" + FromUtf8(ps);
    }
    for (auto& c : out)
        if (c == u'/') c = u'\\';
    // The folder of drive C: itself leaves only "C:", which would mean a relative path.
    if (out.size() == 2) out += u'\\';
    while (out.size() > 3 && out.back() == u'\\') out.pop_back();
    return out;
}

DWORD MissingError(const fs::path& hostPath) {
    struct stat st;
    fs::path parent = hostPath.parent_path();
    // stat follows links, so a link to a folder counts as an existing parent.
    if (stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return ERROR_FILE_NOT_FOUND;
    return ERROR_PATH_NOT_FOUND;
}

}  // namespace plat
