// Activation contexts from a module's manifest: what the layer takes from one is whether it asks
// for the common controls version 6; each thread keeps a stack of active contexts.
#include <algorithm>
#include <map>
#include <string>

#include "internal/strings.h"
#include "plat/test_user.h"
#include "plat/testing.h"
#include "user/user.h"

namespace plat::user {
namespace {

// Turns a module's manifest resource into a reference-counted context and tracks which context is
// active on each thread. CreateActCtxW reads the resource, has WellFormed check it and list its
// tags, and stores the result in Contexts() under a new handle. ActivateActCtx pushes that handle
// with a cookie on t_stack and takes a reference; DeactivateActCtx finds the cookie, pops and
// releases. CommonControls6Active reads the top of the stack. The map and both counters are shared
// and used under Lock(), while t_stack belongs to its thread and needs no lock.
struct ActCtx {
    long refs = 1;
    bool commonControls6 = false;
};

// A function-local static is built on first use, so it does not depend on the order in which
// globals are initialised. Callers hold Lock() while they use the returned reference.
std::map<HANDLE, ActCtx>& Contexts() {
    static std::map<HANDLE, ActCtx> contexts;
    return contexts;
}
// Handles are plain numbers, 4 apart, and not pointers. ResetHook does not rewind the counter, so
// a handle from before a reset does not match a later context.
ULONG_PTR g_next = 0x7C000;

thread_local std::vector<std::pair<HANDLE, ULONG_PTR>> t_stack;
ULONG_PTR g_nextCookie = 1;

// Stacks are left as they are. A handle still on one is then missing from the map, which
// CommonControls6Active reads as "not active".
void ResetHook() {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    Contexts().clear();
}
// The comma expression exists for its side effect: the hook is registered while globals are
// initialised.
[[maybe_unused]] const bool g_registered = (PlatRegisterResetHook(ResetHook), true);

// Well-formed enough to be a manifest: balanced elements, one root "assembly".
bool WellFormed(const std::string& x, std::vector<std::string>& elements) {
    std::vector<std::string> open;
    size_t i = 0;
    bool root = false;
    while ((i = x.find('<', i)) != std::string::npos) {
        size_t end = x.find('>', i);
        if (end == std::string::npos) return false;
        std::string tag = x.substr(i + 1, end - i - 1);
        i = end + 1;
        if (tag.empty()) return false;
        // Declarations and comments neither nest nor count as elements.
        if (tag[0] == '?' || tag[0] == '!') continue;
        bool closing = tag[0] == '/';
        bool selfClosing = tag.back() == '/';
        std::string name = tag.substr(closing ? 1 : 0);
        // Cuts the name off at the first blank or slash, so "dependency/" and "dependency a=..."
        // both give "dependency".
        name = name.substr(0, name.find_first_of(" \t\r\n/"));
        if (name.empty()) return false;
        if (closing) {
            if (open.empty() || open.back() != name) return false;
            open.pop_back();
            continue;
        }
        // An element met with nothing open is a root, and a second one is refused. The name only
        // has to contain "assembly", so a namespace prefix passes.
        if (open.empty()) {
            if (root) return false;
            root = true;
            if (name.find("assembly") == std::string::npos) return false;
        }
        // The whole tag is kept, attributes included, because CreateActCtxW searches them. A
        // self-closing tag is listed but not opened, as no closing tag will pop it.
        elements.push_back(tag);
        if (!selfClosing) open.push_back(name);
    }
    return root && open.empty();
}

}  // namespace

bool CommonControls6Active() {
    // Only the innermost entry counts. A null handle on top is not in the map and so hides an
    // outer context that asks for version 6.
    if (t_stack.empty()) return false;
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto it = Contexts().find(t_stack.back().first);
    return it != Contexts().end() && it->second.commonControls6;
}

}  // namespace plat::user

using namespace plat::user;

extern "C" {

HANDLE WINAPI CreateActCtxW(PCACTCTXW a) {
    if (!a || a->cbSize < offsetof(ACTCTXW, lpResourceName) || !(a->lpSource || (a->dwFlags & ACTCTX_FLAG_HMODULE_VALID))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    HMODULE module = nullptr;
    bool loaded = false;
    // hModule is read only when cbSize says the caller's structure reaches that far.
    if ((a->dwFlags & ACTCTX_FLAG_HMODULE_VALID) && a->cbSize >= sizeof(ACTCTXW)) {
        module = a->hModule;
    } else {
        // A module already in the process is borrowed and must not be freed; only one loaded here
        // as a data file sets loaded.
        module = GetModuleHandleW(a->lpSource);
        if (!module) {
            module = LoadLibraryExW(a->lpSource, nullptr, LOAD_LIBRARY_AS_DATAFILE);
            loaded = module != nullptr;
        }
        if (!module) return INVALID_HANDLE_VALUE;  // the loader's error
    }
    LPCWSTR name = (a->dwFlags & ACTCTX_FLAG_RESOURCE_NAME_VALID) ? a->lpResourceName : MAKEINTRESOURCEW(1);
    HRSRC res = FindResourceW(module, name, RT_MANIFEST);
    std::string text;
    if (res) {
        // The text is copied because the resource memory belongs to the module, which may be freed
        // a few lines down.
        auto* data = static_cast<const char*>(LockResource(LoadResource(module, res)));
        text.assign(data ? data : "", data ? SizeofResource(module, res) : 0);
    }
    // Saved before FreeLibrary, which could replace the error of a failed FindResourceW.
    DWORD error = GetLastError();
    if (loaded) FreeLibrary(module);
    if (!res) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    std::vector<std::string> elements;
    if (!WellFormed(text, elements)) {
        SetLastError(ERROR_SXS_CANT_GEN_ACTCTX);
        return INVALID_HANDLE_VALUE;
    }
    ActCtx ctx;
    for (const auto& e : elements) {
        if (e.rfind("assemblyIdentity", 0) != 0) continue;
        if (e.find("Microsoft.Windows.Common-Controls") != std::string::npos && e.find("version=\"6.") != std::string::npos)
            ctx.commonControls6 = true;
    }
    std::lock_guard<std::recursive_mutex> guard(Lock());
    HANDLE h = reinterpret_cast<HANDLE>(g_next);
    g_next += 4;
    Contexts()[h] = ctx;
    return h;
}

void WINAPI AddRefActCtx(HANDLE h) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto it = Contexts().find(h);
    // An unknown or null handle is ignored, which lets ActivateActCtx call this without a test.
    if (it != Contexts().end()) ++it->second.refs;
}

void WINAPI ReleaseActCtx(HANDLE h) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto it = Contexts().find(h);
    // CreateActCtxW starts the count at 1 and each activation adds one, so a context released by
    // its creator lives on until it is deactivated.
    if (it != Contexts().end() && --it->second.refs <= 0) Contexts().erase(it);
}

BOOL WINAPI ActivateActCtx(HANDLE h, ULONG_PTR* cookie) {
    if (!cookie) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        // Null and INVALID_HANDLE_VALUE skip the lookup and are pushed as entries without a
        // context.
        if (h && h != INVALID_HANDLE_VALUE && !Contexts().count(h)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        *cookie = g_nextCookie++;
    }
    AddRefActCtx(h);
    t_stack.emplace_back(h, *cookie);
    return TRUE;
}

BOOL WINAPI DeactivateActCtx(DWORD flags, ULONG_PTR cookie) {
    // The search covers this thread's stack alone, so a cookie from another thread is an invalid
    // deactivation.
    auto it = std::find_if(t_stack.begin(), t_stack.end(), [&](const auto& e) { return e.second == cookie; });
    if (it == t_stack.end()) {
        SetLastError(ERROR_SXS_INVALID_DEACTIVATION);
        return FALSE;
    }
    // Only the innermost may go, unless the caller forces the ones above it off too.
    if (it + 1 != t_stack.end() && !(flags & DEACTIVATE_ACTCTX_FLAG_FORCE_EARLY_DEACTIVATION)) {
        SetLastError(ERROR_SXS_INVALID_DEACTIVATION);
        return FALSE;
    }
    // With cookies 1, 2, 3 stacked, forcing 2 off removes 2 and 3 and leaves 1. The handles are
    // collected before the erase because each entry holds a reference that must be given back.
    std::vector<HANDLE> gone;
    for (auto j = it; j != t_stack.end(); ++j) gone.push_back(j->first);
    t_stack.erase(it, t_stack.end());
    for (HANDLE h : gone) ReleaseActCtx(h);
    return TRUE;
}

BOOL WINAPI GetCurrentActCtx(HANDLE* h) {
    if (!h) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *h = t_stack.empty() ? nullptr : t_stack.back().first;
    // The caller receives a reference of its own and has to release it. An empty stack gives null
    // and still succeeds.
    if (*h) AddRefActCtx(*h);
    return TRUE;
}

BOOL PlatTestUsesCommonControls6(HWND hWnd) {
    auto w = Find(hWnd);
    return w && w->commonControls6;
}

}  // extern "C"
