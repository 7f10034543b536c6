// LoadLibrary and friends over dlopen. An HMODULE is the base address of the shared object, as
// on Windows, so handles of modules linked at build time (found with dl_iterate_phdr) work
// with GetProcAddress and GetModuleFileName as well.
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "internal/paths.h"
#include "internal/strings.h"
#include "plat/test_loader.h"
#include "plat/testing.h"
#include "text/lasterror.h"
#include "text/text.h"
#include "windows.h"

namespace fs = std::filesystem;

namespace {

using plat::text::SetLastErrorInternal;
using DllMainProc = BOOL(WINAPI*)(HINSTANCE, DWORD, LPVOID);

// Windows' own modules: what the system's code loads of them is served by the layer itself.
const char16_t* const kSystemModules[] = {
    u"kernel32.dll", u"kernelbase.dll", u"ntdll.dll",   u"advapi32.dll", u"user32.dll",   u"gdi32.dll",
    u"wtsapi32.dll", u"ws2_32.dll",     u"wsock32.dll", u"winspool.drv", u"shell32.dll",  u"shlwapi.dll",
    u"userenv.dll",  u"setupapi.dll",   u"compstui.dll", u"comctl32.dll", u"comdlg32.dll", u"ole32.dll",
    u"oleaut32.dll", u"version.dll",    u"wininet.dll", u"crypt32.dll",  u"rpcrt4.dll",   u"iphlpapi.dll",
    u"netapi32.dll", u"secur32.dll",    u"sti.dll",     u"mpr.dll",      u"imm32.dll",    u"winmm.dll",
    u"uxtheme.dll",  u"hhctrl.ocx",     u"msvcrt.dll",  u"newdev.dll",   u"cfgmgr32.dll", u"spoolss.dll",
    u"gdiplus.dll",  u"dbghelp.dll",    u"psapi.dll",   u"powrprof.dll",
};

// One entry for each module the loader counts. However high refs climbs, dl stays a single dlopen
// reference, closed when the entry leaves the map.
struct Module {
    void* dl = nullptr;   // our dlopen reference
    fs::path host;        // the file
    std::u16string name;  // its file name, for the hooks and GetModuleHandle
    // Raised by LoadLibrary and GetModuleHandleEx, lowered by FreeLibrary.
    long refs = 0;
    bool attached = false;  // DllMain got DLL_PROCESS_ATTACH from us
    // Set by GetModuleHandleExW and not cleared again: FreeLibrary then succeeds without lowering
    // refs.
    bool pinned = false;
    // Null when the module has no DllMain of its own or was in the process before we loaded it.
    DllMainProc entry = nullptr;
};

std::recursive_mutex g_lock;  // recursive: a DllMain may load other modules, as it may on Windows
// A std::map keeps its elements in place on insertion, so a Module pointer survives loads made by
// a DllMain as long as its own entry is not erased.
std::map<HMODULE, Module>& Modules() {
    static std::map<HMODULE, Module> m;
    return m;
}
#ifdef PLAT_LOADER_KEEP_MAPPED
// RTLD_NODELETE leaves an object mapped after its last dlclose, so asking dlopen whether it is
// present no longer tells a first load from a later one. g_freedButMapped makes up for that.
constexpr int kKeepMapped = RTLD_NODELETE;
#else
constexpr int kKeepMapped = 0;
#endif
std::set<HMODULE> g_freedButMapped;  // freed by us, still mapped: a new load is a first load
std::set<std::u16string> g_missingLibs;                              // folded file names
std::set<std::pair<std::u16string, std::string>> g_missingProcs;     // folded file name, function

std::u16string Fold(std::u16string_view s) {
    std::u16string r(s);
    for (auto& c : r) c = plat::text::Lower(c);
    return r;
}

// The colon separates too, so c:foo.dll gives foo.dll. A path that ends in a separator gives an
// empty text.
std::u16string FileNameOf(std::u16string_view path) {
    size_t k = path.find_last_of(u"\\/:");
    return std::u16string(k == std::u16string_view::npos ? path : path.substr(k + 1));
}

// dladdr leads from any address inside an object to the object's base. A null address, or one
// outside every object, gives null.
HMODULE BaseOf(const void* address) {
    Dl_info info;
    if (!address || !dladdr(address, &info) || !info.dli_fbase) return nullptr;
    return static_cast<HMODULE>(info.dli_fbase);
}

// The one handle that all system modules share: the base of the object that holds LoadLibraryW.
HMODULE LayerBase() {
    static HMODULE base = BaseOf(reinterpret_cast<const void*>(&LoadLibraryW));
    return base;
}

// l_ld points at the object's dynamic section, which lies inside its mapping, so BaseOf arrives at
// the same base as for the object's symbols. Handles from here and from dladdr must agree, as they
// are the keys of Modules.
HMODULE BaseOfHandle(void* dl) {
    link_map* map = nullptr;
    if (dlinfo(dl, RTLD_DI_LINKMAP, &map) != 0 || !map) return nullptr;
    return BaseOf(map->l_ld);
}

// program marks the main executable, which dl_iterate_phdr lists without a usable name; its path
// comes from /proc/self/exe.
struct LoadedObject {
    HMODULE base;
    fs::path path;
    bool program;
};

// Every object of the process: the program first, then the shared objects in load order.
// The callback runs under the loader's lock: it only copies what the program headers say
// (dladdr there would deadlock against a dlopen in another thread).
std::vector<LoadedObject> ProcessObjects() {
    struct Raw {
        HMODULE base;
        std::string name;
    };
    std::vector<Raw> raw;
    // Room made beforehand, so the first 64 entries do not make the list grow while the loader's
    // lock is held.
    raw.reserve(64);
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto& list = *static_cast<std::vector<Raw>*>(data);
            const ElfW(Addr) page = static_cast<ElfW(Addr)>(getpagesize());
            bool found = false;
            ElfW(Addr) low = 0;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const auto& ph = info->dlpi_phdr[i];
                if (ph.p_type != PT_LOAD) continue;
                // Segments are mapped from a page boundary: with 4096-byte pages a p_vaddr of
                // 0x1234 starts 0x1000 past dlpi_addr. The lowest start is the object's base.
                ElfW(Addr) start = info->dlpi_addr + (ph.p_vaddr & ~(page - 1));
                if (!found || start < low) low = start;
                found = true;
            }
            const char* name = info->dlpi_name ? info->dlpi_name : "";
            // the program comes first with no name; the vDSO has a name without a folder
            if (!found || (!list.empty() && !strchr(name, '/'))) return 0;
            list.push_back({reinterpret_cast<HMODULE>(low), name});
            // Zero lets the walk go on; another value would end it.
            return 0;
        },
        &raw);
    std::vector<LoadedObject> out;
    out.reserve(raw.size());
    for (auto& r : raw) {
        // Names become paths only now, after the walk, so the file system calls run outside the
        // loader's lock.
        bool program = out.empty();
        std::error_code ec;
        fs::path p = program ? fs::read_symlink("/proc/self/exe", ec) : fs::path(r.name);
        if (!p.empty() && !program) p = fs::absolute(p, ec);
        out.push_back({r.base, p, program});
    }
    return out;
}

HMODULE ProgramBase() {
    auto objects = ProcessObjects();
    return objects.empty() ? nullptr : objects.front().base;
}

fs::path ProgramFolder() {
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec).parent_path();
}

// The table is in lower case, so the name must have gone through Fold.
bool IsSystemName(const std::u16string& folded) {
    for (const char16_t* n : kSystemModules)
        if (folded == n) return true;
    return false;
}

// A system module's name, plain or in the system folders ("C:\Windows\System32\shell32.dll").
bool IsSystemModule(const std::u16string& name, bool plain, const std::u16string& folded) {
    if (!IsSystemName(folded)) return false;
    if (plain) return true;
    // Comparing host folders makes slashes and the case of existing folders irrelevant. A system
    // name in some other folder, such as C:\Temp\version.dll, is not a system module and is looked
    // for as an ordinary file.
    fs::path folder = plat::HostPath(name).parent_path();
    if (folder.empty()) return false;
    for (const char16_t* dir : {u"C:\\Windows\\System32", u"C:\\Windows\\SysWOW64", u"C:\\Windows"})
        if (plat::HostPath(dir) == folder) return true;
    return false;
}

// The file of this name in a host folder, matching the name case-insensitively.
fs::path FindInFolder(const fs::path& folder, const std::u16string& name) {
    std::error_code ec;
    if (folder.empty()) return {};
    // The name as written is tried first and saves reading the folder.
    fs::path exact = folder / plat::ToUtf8(name);
    if (fs::is_regular_file(exact, ec)) return exact;
    std::u16string want = Fold(name);
    // A folder that cannot be opened sets ec, so the loop does not start and the result is empty.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (Fold(plat::FromUtf8(it->path().filename().string())) == want && it->is_regular_file(ec)) return it->path();
    }
    return {};
}

// Windows adds ".dll" to a name without an extension; a trailing dot means "no extension".
std::u16string WithExtension(std::u16string name) {
    // Only the file name is examined, so a dot in a folder does not count: a.b\foo becomes
    // a.b\foo.dll, "foo." becomes foo, and winspool.drv stays as it is.
    std::u16string file = FileNameOf(name);
    if (!file.empty() && file.back() == u'.') {
        name.pop_back();
    } else if (file.find(u'.') == std::u16string::npos) {
        name += u".dll";
    }
    return name;
}

// The pointer is good until its entry is erased, which a DllMain can bring about by freeing the
// module.
Module* Find(HMODULE h) {
    auto it = Modules().find(h);
    return it == Modules().end() ? nullptr : &it->second;
}

// The dlopen handle of any object of the process by its base, with one reference the caller drops.
void* OpenExisting(HMODULE h) {
    for (const auto& o : ProcessObjects()) {
        if (o.base != h) continue;
        // RTLD_NOLOAD yields a handle only if the object is still in the process and does not load
        // it anew. The program is opened with a null name instead of by path.
        return o.program ? dlopen(nullptr, RTLD_LAZY) : dlopen(o.path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    }
    return nullptr;
}

fs::path PathOf(HMODULE h) {
    // For a module of ours, the path it was opened by answers without walking the process.
    if (Module* m = Find(h)) return m->host;
    for (const auto& o : ProcessObjects())
        if (o.base == h) return o.path;
    return {};
}

// A symbol of this very object, not one of the objects it depends on.
void* OwnSymbol(void* dl, HMODULE base, const char* name) {
    dlerror();
    void* sym = dlsym(dl, name);
    // dlsym also searches the object's dependencies. Comparing bases turns down a DllMain that
    // belongs to a linked library and would otherwise be called for the wrong module.
    if (!sym || BaseOf(sym) != base) return nullptr;
    return sym;
}

// Runs with g_lock held. The name is completed, checked against the missing and the system names,
// resolved to a host file, and the file is then opened and counted. A successful load adds one
// reference for FreeLibrary to give back, except that system names return the layer's base
// uncounted.
HMODULE Load(const std::u16string& requested, DWORD flags) {
    std::u16string name = WithExtension(requested);
    std::u16string file = FileNameOf(name);
    std::u16string folded = Fold(file);
    if (file.empty()) {
        SetLastErrorInternal(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // Tested before the system names, so a test can make one of those missing as well.
    if (g_missingLibs.count(folded)) {
        SetLastErrorInternal(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    bool plain = name.find_first_of(u"\\/:") == std::u16string::npos;
    if (IsSystemModule(name, plain, folded)) return LayerBase();

    fs::path host;
    if (plain) {
        // A module of that name already loaded is the one a plain name gets.
        for (auto& [h, m] : Modules()) {
            if (Fold(m.name) == folded) {
                host = m.host;
                break;
            }
        }
        // So is a module of that name already in the process (linked at build time).
        for (const auto& o : ProcessObjects()) {
            if (!host.empty()) break;
            if (!o.program && !o.path.empty() && Fold(plat::FromUtf8(o.path.filename().string())) == folded) {
                host = o.path;
                break;
            }
        }
        // The order for a plain name that is not loaded yet: the program's folder, System32,
        // Windows, then the current directory. Each step runs only while host is still empty.
        if (host.empty()) host = FindInFolder(ProgramFolder(), name);
        for (const char16_t* dir : {u"C:\\Windows\\System32", u"C:\\Windows"}) {
            if (!host.empty()) break;
            host = FindInFolder(plat::HostPath(dir), name);
        }
        if (host.empty()) {
            fs::path p = plat::HostPath(name);  // relative to the current directory
            if (!p.empty()) host = FindInFolder(p.parent_path(), name);
        }
    } else {
        fs::path p = plat::HostPath(name);
        std::error_code ec;
        if (!p.empty() && fs::is_regular_file(p, ec)) host = p;
        else if (!p.empty()) host = FindInFolder(p.parent_path(), FileNameOf(name));
    }
    if (host.empty()) {
        SetLastErrorInternal(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }

    // Already in the process (linked at build time, or loaded before): no entry call from us.
    bool present = false;
    // Has to come before the real dlopen, after which the object would be present in any case. The
    // reference gained by asking is dropped at once.
    if (void* existing = dlopen(host.c_str(), RTLD_LAZY | RTLD_NOLOAD)) {
        present = true;
        dlclose(existing);
    }
    // RTLD_NOW resolves the imports here, so a missing function fails the load instead of a later
    // call. RTLD_LOCAL keeps the module's symbols from serving objects loaded after it.
    void* dl = dlopen(host.c_str(), RTLD_NOW | RTLD_LOCAL | kKeepMapped);
    if (!dl) {
        // As Windows reports it: a missing dependency, a missing import, or not a module at all.
        const char* e = dlerror();
        // dlerror offers only text, so the cause is told from the wording; what matches neither
        // phrase stays ERROR_BAD_EXE_FORMAT.
        std::string why = e ? e : "";
        DWORD error = ERROR_BAD_EXE_FORMAT;
        if (why.find("cannot open shared object file") != std::string::npos) error = ERROR_MOD_NOT_FOUND;
        else if (why.find("undefined symbol") != std::string::npos) error = ERROR_PROC_NOT_FOUND;
        SetLastErrorInternal(error);
        return nullptr;
    }
    HMODULE base = BaseOfHandle(dl);
    // Present only because an earlier free left it mapped: it counts as a first load, so its
    // DllMain hears of the attach again.
    if (g_freedButMapped.erase(base)) present = false;
    if (Module* m = Find(base)) {
        dlclose(dl);  // our first reference holds it
        ++m->refs;
        // An earlier load with one of these flags registers the module without running DllMain.
        // The first ordinary load then makes up for it here.
        if (!m->attached && m->entry && !(flags & (LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE |
                                                   LOAD_LIBRARY_AS_IMAGE_RESOURCE | DONT_RESOLVE_DLL_REFERENCES))) {
            if (!m->entry(reinterpret_cast<HINSTANCE>(base), DLL_PROCESS_ATTACH, nullptr)) {
                m->entry(reinterpret_cast<HINSTANCE>(base), DLL_PROCESS_DETACH, nullptr);
                // Gives back only the reference of this load; earlier data file loads keep the
                // module listed.
                if (--m->refs <= 0) {
                    // Copied out first, as erasing the entry destroys the Module that holds it.
                    void* held = m->dl;
                    Modules().erase(base);
                    if (kKeepMapped) g_freedButMapped.insert(base);
                    dlclose(held);
                }
                SetLastErrorInternal(ERROR_DLL_INIT_FAILED);
                return nullptr;
            }
            m->attached = true;
        }
        return base;
    }
    Module m;
    m.dl = dl;
    m.host = host;
    // Taken from the file on disk, so it may differ in case from the requested name; comparisons
    // go through Fold.
    m.name = plat::FromUtf8(host.filename().string());
    m.refs = 1;
    m.entry = reinterpret_cast<DllMainProc>(OwnSymbol(dl, base, "DllMain"));
    bool run = !present && m.entry &&
               !(flags & (LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE | LOAD_LIBRARY_AS_IMAGE_RESOURCE |
                          DONT_RESOLVE_DLL_REFERENCES));
    // Its start-up was not ours to run. Without an entry, later loads send no attach and
    // FreeLibrary sends no detach.
    if (present) m.entry = nullptr;
    // Listed before the entry runs, so that a DllMain asking for its own module by name or handle
    // finds it.
    Modules()[base] = m;
    if (run) {
        if (!m.entry(reinterpret_cast<HINSTANCE>(base), DLL_PROCESS_ATTACH, nullptr)) {
            // Refused: Windows tells the module it is going and unloads it.
            m.entry(reinterpret_cast<HINSTANCE>(base), DLL_PROCESS_DETACH, nullptr);
            Modules().erase(base);
            if (kKeepMapped) g_freedButMapped.insert(base);
            dlclose(dl);
            SetLastErrorInternal(ERROR_DLL_INIT_FAILED);
            return nullptr;
        }
        // Written to the map because m is only a copy, and DllMain may have changed the stored
        // reference count meanwhile.
        Modules()[base].attached = true;
    }
    return base;
}

// Accepts the search flags too, though Load keeps its one search order and looks only at the data
// file and DONT_RESOLVE_DLL_REFERENCES bits.
bool ValidFlags(DWORD flags) {
    const DWORD known = DONT_RESOLVE_DLL_REFERENCES | LOAD_LIBRARY_AS_DATAFILE | LOAD_WITH_ALTERED_SEARCH_PATH |
                        LOAD_IGNORE_CODE_AUTHZ_LEVEL | LOAD_LIBRARY_AS_IMAGE_RESOURCE |
                        LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE | LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR |
                        LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_USER_DIRS |
                        LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;
    return !(flags & ~known);
}

// A known module's handle by name: ours, the layer's system names, or any object of the process.
HMODULE HandleByName(const std::u16string& requested) {
    std::u16string name = WithExtension(requested);
    std::u16string folded = Fold(FileNameOf(name));
    bool plain = name.find_first_of(u"\\/:") == std::u16string::npos;
    if (IsSystemModule(name, plain, folded)) return LayerBase();
    fs::path host;
    if (!plain) host = plat::HostPath(name);
    for (auto& [h, m] : Modules()) {
        if (plain ? Fold(m.name) == folded : m.host == host) return h;
    }
    for (const auto& o : ProcessObjects()) {
        // Without this, a name that could not be mapped, whose host is empty, would match an
        // object without a path.
        if (o.path.empty()) continue;
        if (plain ? Fold(plat::FromUtf8(o.path.filename().string())) == folded : o.path == host) return o.base;
    }
    return nullptr;
}

std::u16string WindowsPathOf(HMODULE h) {
    // The shared handle does not tell which system module was asked for, so they all answer as
    // kernel32.dll.
    if (h == LayerBase()) return u"C:\\Windows\\System32\\kernel32.dll";
    fs::path p = PathOf(h);
    if (p.empty()) return {};
    return plat::WinPath(p);
}

// Forgets only what tests made missing; loaded modules and their counts stay.
void ResetHooks() {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    g_missingLibs.clear();
    g_missingProcs.clear();
}

// Constructed during static initialisation, so that PlatTestReset also clears the names made
// missing here.
struct RegisterReset {
    RegisterReset() { PlatRegisterResetHook(ResetHooks); }
} g_registerReset;

std::u16string FromAnsi(LPCSTR s) { return plat::text::DecodeCp932(s); }

}  // namespace

extern "C" HMODULE WINAPI LoadLibraryExW(LPCWSTR lpLibFileName, HANDLE hFile, DWORD dwFlags) {
    // hFile is reserved on Windows and has to be null.
    if (!lpLibFileName || hFile || !ValidFlags(dwFlags)) {
        SetLastErrorInternal(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Held through the whole load, DllMain included, so other threads wait here until the module
    // has been attached or refused.
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    return Load(lpLibFileName, dwFlags);
}

extern "C" HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName) { return LoadLibraryExW(lpLibFileName, nullptr, 0); }

extern "C" HMODULE WINAPI LoadLibraryExA(LPCSTR lpLibFileName, HANDLE hFile, DWORD dwFlags) {
    if (!lpLibFileName) {
        SetLastErrorInternal(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return LoadLibraryExW(FromAnsi(lpLibFileName).c_str(), hFile, dwFlags);
}

extern "C" HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName) { return LoadLibraryExA(lpLibFileName, nullptr, 0); }

extern "C" BOOL WINAPI FreeLibrary(HMODULE hLibModule) {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    // The shared system handle is not counted, so freeing it succeeds however often it is done.
    if (hLibModule && hLibModule == LayerBase()) return TRUE;
    Module* m = Find(hLibModule);
    if (!m) {
        SetLastErrorInternal(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // pinned is tested first, so the count of a pinned module is not lowered.
    if (m->pinned || --m->refs > 0) return TRUE;
    // The module is still listed while its entry hears of the detach, as on Windows.
    if (m->attached && m->entry) {
        // Cleared before the call: a FreeLibrary made inside the detach sends no second one, and a
        // load made there attaches the module afresh.
        m->attached = false;
        m->entry(reinterpret_cast<HINSTANCE>(hLibModule), DLL_PROCESS_DETACH, nullptr);
    }
    // The detach may have erased the entry, so the old pointer must not be used any more.
    m = Find(hLibModule);
    if (!m || m->refs > 0) return TRUE;  // loaded again from its own detach
    void* dl = m->dl;
    // Unlisted before dlclose, which may run the module's destructors, and these may call back
    // into the loader.
    Modules().erase(hLibModule);
    if (kKeepMapped) g_freedButMapped.insert(hLibModule);
    dlclose(dl);
    return TRUE;
}

extern "C" FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
    // Ordinals are not served. Such a name is a small number in place of a pointer and must be
    // refused before it is read as text.
    if (!lpProcName || IS_INTRESOURCE(lpProcName)) {
        SetLastErrorInternal(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    HMODULE h = hModule ? hModule : ProgramBase();
    // From here on an empty file name stands for the layer's own handle; an unknown module has
    // been turned away by the next test.
    std::u16string file = h == LayerBase() ? std::u16string() : plat::FromUtf8(PathOf(h).filename().string());
    if (h != LayerBase() && file.empty()) {
        SetLastErrorInternal(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    if (!file.empty() && g_missingProcs.count({Fold(file), lpProcName})) {
        SetLastErrorInternal(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    // The system modules share one handle: a function made missing in any of them is missing.
    if (file.empty()) {
        for (const auto& [lib, proc] : g_missingProcs) {
            if (proc == lpProcName && IsSystemName(lib)) {
                SetLastErrorInternal(ERROR_PROC_NOT_FOUND);
                return nullptr;
            }
        }
    }
    void* sym = nullptr;
    if (Module* m = Find(h)) {
        // A module we hold is asked through its kept handle. Any other object is opened just for
        // the lookup, and closing it again does not unload it, as whoever brought it in still
        // holds it.
        sym = OwnSymbol(m->dl, h, lpProcName);
    } else if (void* dl = OpenExisting(h)) {
        sym = OwnSymbol(dl, h, lpProcName);
        dlclose(dl);
    }
    if (!sym) {
        SetLastErrorInternal(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(sym);
}

// The handle comes without a reference, so it is good only as long as somebody else keeps the
// module loaded.
extern "C" HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName) {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    if (!lpModuleName) return ProgramBase();
    HMODULE h = HandleByName(lpModuleName);
    if (!h) SetLastErrorInternal(ERROR_MOD_NOT_FOUND);
    return h;
}

extern "C" HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName) {
    if (!lpModuleName) return GetModuleHandleW(nullptr);
    return GetModuleHandleW(FromAnsi(lpModuleName).c_str());
}

extern "C" BOOL WINAPI GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule) {
    const DWORD known = GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT |
                        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS;
    // Cleared before the checks, so the caller gets null on every failure.
    if (phModule) *phModule = nullptr;
    if (!phModule || (dwFlags & ~known) ||
        ((dwFlags & GET_MODULE_HANDLE_EX_FLAG_PIN) && (dwFlags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT))) {
        SetLastErrorInternal(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    HMODULE h;
    if (dwFlags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) {
        // Here the argument is not a text but an address inside the module, of a function or of
        // data.
        h = BaseOf(lpModuleName);
    } else {
        h = lpModuleName ? HandleByName(lpModuleName) : ProgramBase();
    }
    if (!h) {
        SetLastErrorInternal(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    if (!(dwFlags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT) && h != LayerBase()) {
        Module* m = Find(h);
        if (!m) {
            // First counted reference to a module we did not load: hold it with a reference of our own.
            fs::path p = PathOf(h);
            // The program, and an object without a known path, is not held: the call still
            // succeeds, but nothing is counted.
            void* dl = p.empty() || h == ProgramBase() ? nullptr : dlopen(p.c_str(), RTLD_LAZY | RTLD_NOLOAD);
            if (dl) {
                // entry stays null, so a module linked at build time gets neither attach nor
                // detach from us. refs starts at 0 and is raised below.
                Module nm;
                nm.dl = dl;
                nm.host = p;
                nm.name = plat::FromUtf8(p.filename().string());
                Modules()[h] = nm;
                // Points at the stored entry, as changes to nm would no longer reach the map.
                m = &Modules()[h];
            }
        }
        if (m) {
            ++m->refs;
            if (dwFlags & GET_MODULE_HANDLE_EX_FLAG_PIN) m->pinned = true;
        }
    }
    *phModule = h;
    return TRUE;
}

extern "C" BOOL WINAPI GetModuleHandleExA(DWORD dwFlags, LPCSTR lpModuleName, HMODULE* phModule) {
    // An address must pass through unconverted; decoding it would read the module's bytes as a
    // name.
    if (dwFlags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS || !lpModuleName)
        return GetModuleHandleExW(dwFlags, reinterpret_cast<LPCWSTR>(lpModuleName), phModule);
    return GetModuleHandleExW(dwFlags, FromAnsi(lpModuleName).c_str(), phModule);
}

extern "C" DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
    std::u16string path;
    {
        // The lock covers only the lookup; the caller's buffer is filled after it is released.
        std::lock_guard<std::recursive_mutex> guard(g_lock);
        path = WindowsPathOf(hModule ? hModule : ProgramBase());
    }
    if (path.empty()) {
        SetLastErrorInternal(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    if (!lpFilename || nSize == 0) {
        SetLastErrorInternal(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // Equal sizes do not fit either, as the terminator needs a place: a path of 10 characters with
    // nSize 10 gives 9 characters, a terminator and a result of 10.
    if (path.size() >= nSize) {
        std::copy(path.begin(), path.begin() + (nSize - 1), lpFilename);
        lpFilename[nSize - 1] = 0;
        SetLastErrorInternal(ERROR_INSUFFICIENT_BUFFER);
        return nSize;
    }
    std::copy(path.begin(), path.end(), lpFilename);
    lpFilename[path.size()] = 0;
    return static_cast<DWORD>(path.size());
}

extern "C" DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
    std::u16string wide;
    {
        std::lock_guard<std::recursive_mutex> guard(g_lock);
        wide = WindowsPathOf(hModule ? hModule : ProgramBase());
    }
    if (wide.empty()) {
        SetLastErrorInternal(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    // Encoded before the size checks, because nSize and the result count bytes here, not
    // characters.
    std::string path = plat::text::EncodeCp932(wide);
    if (!lpFilename || nSize == 0) {
        SetLastErrorInternal(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (path.size() >= nSize) {
        // Truncated, never in the middle of a double-byte character.
        size_t keep = 0;
        // With nSize 3 and a single-byte character before a double-byte one, keep stops at 1,
        // since 1 + 2 exceeds the 2 bytes left beside the terminator. The result is still nSize.
        while (keep < nSize - 1) {
            size_t step = plat::text::IsCp932Lead(static_cast<unsigned char>(path[keep])) ? 2 : 1;
            if (keep + step > nSize - 1) break;
            keep += step;
        }
        std::copy(path.begin(), path.begin() + keep, lpFilename);
        lpFilename[keep] = 0;
        SetLastErrorInternal(ERROR_INSUFFICIENT_BUFFER);
        return nSize;
    }
    std::copy(path.begin(), path.end(), lpFilename);
    lpFilename[path.size()] = 0;
    return static_cast<DWORD>(path.size());
}

extern "C" BOOL WINAPI DisableThreadLibraryCalls(HMODULE hLibModule) {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    // Only checks that the handle names something in the process, whether counted by us or not.
    if (!hLibModule || (!Find(hLibModule) && PathOf(hLibModule).empty() && hLibModule != LayerBase())) {
        SetLastErrorInternal(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;  // the layer sends no thread notifications anyway
}

extern "C" void PlatTestMakeLibraryMissing(LPCWSTR fileName) {
    if (!fileName) return;
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    // Stored in the form Load compares, so "Foo" and "C:\x\foo.dll" both block foo.dll in any
    // folder. Modules already loaded stay, and GetModuleHandle still finds them.
    g_missingLibs.insert(Fold(FileNameOf(WithExtension(fileName))));
}

extern "C" void PlatTestMakeProcMissing(LPCWSTR fileName, LPCSTR procName) {
    if (!fileName || !procName) return;
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    // The file name is folded but the function name is matched exactly. For a system module the
    // function becomes missing from the shared handle, whichever system name is given here.
    g_missingProcs.insert({Fold(FileNameOf(WithExtension(fileName))), procName});
}

extern "C" void PlatTestClearLoaderHooks(void) { ResetHooks(); }
