// The Windows view of a process's start: its command line, the C runtime's argument arrays and
// its current directory. A parent of the layer hands its child the exact command line it gave
// CreateProcess; a program started from a host shell gets its arguments quoted by Windows' rules.
#include <windows.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "internal/paths.h"
#include "internal/strings.h"
#include "plat/entry.h"
#include "plat/test_ext.h"
#include "plat/testing.h"
#include "process/cmdline.h"
#include "process/entry.h"
#include "process/host.h"

extern "C" {
DECLSPEC_EXPORT int __argc = 0;
DECLSPEC_EXPORT char** __argv = nullptr;
DECLSPEC_EXPORT WCHAR** __wargv = nullptr;
}

namespace plat::proc {
namespace {

struct StartState {
    bool set = false;
    std::u16string wide;
    std::string ansi;
    size_t wideArgs = 0, ansiArgs = 0;  // where the text after the program name begins
    std::vector<std::u16string> wargs;
    std::vector<std::string> aargs;
    std::vector<WCHAR*> wptrs;
    std::vector<char*> aptrs;
};

std::mutex g_startLock;
StartState g_start;

// A test's command line does not outlive its machine.
void ResetHook() {
    std::lock_guard<std::mutex> guard(g_startLock);
    g_start.set = false;
}
[[maybe_unused]] const bool g_registered = (PlatRegisterResetHook(ResetHook), true);

std::string Ansi(const std::u16string& s) {
    if (s.empty()) return {};
    int n = WideCharToMultiByte(CP_ACP, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n : 0, '\0');
    if (n > 0) WideCharToMultiByte(CP_ACP, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// Past the program name (quoted: to its closing quote; else to the first blank), then the blanks.
template <class C>
size_t ArgumentsStart(const std::basic_string<C>& s) {
    size_t i = 0, n = s.size();
    if (i < n && s[i] == C('"')) {
        ++i;
        while (i < n && s[i] != C('"')) ++i;
        if (i < n) ++i;
    } else {
        while (i < n && s[i] != C(' ') && s[i] != C('\t')) ++i;
    }
    while (i < n && (s[i] == C(' ') || s[i] == C('\t'))) ++i;
    return i;
}

void SetLocked(const std::u16string& cmd) {
    StartState& st = g_start;
    st.set = true;
    st.wide = cmd;
    st.ansi = Ansi(cmd);
    st.wideArgs = ArgumentsStart(st.wide);
    st.ansiArgs = ArgumentsStart(st.ansi);
    // Split the wide text, then convert each argument: a trail byte 0x5C of the ANSI code page is
    // never taken for a backslash before a quote.
    st.wargs = SplitCommandLine(cmd);
    st.aargs.clear();
    for (auto& a : st.wargs) st.aargs.push_back(Ansi(a));
    st.wptrs.clear();
    st.aptrs.clear();
    for (auto& a : st.wargs) st.wptrs.push_back(a.data());
    for (auto& a : st.aargs) st.aptrs.push_back(a.data());
    st.wptrs.push_back(nullptr);
    st.aptrs.push_back(nullptr);
    __argc = static_cast<int>(st.wargs.size());
    __wargv = st.wptrs.data();
    __argv = st.aptrs.data();
}

// argv[0] in Windows form: a host path becomes its machine path (C: inside the machine, Z: outside);
// a bare name, found through the host's search path, stays as typed.
std::u16string ProgramArgument(const std::string& arg0) {
    if (arg0.find('/') == std::string::npos) return FromUtf8(arg0);
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(arg0, ec);
    return WinPath((ec ? std::filesystem::path(arg0) : p).lexically_normal());
}

std::u16string FromHostArguments(const std::vector<std::string>& argv) {
    std::vector<std::u16string> args;
    for (auto& a : argv) args.push_back(FromUtf8(a));
    if (!argv.empty()) args[0] = ProgramArgument(argv[0]);
    return JoinCommandLine(args);
}

// "<parent pid>:<UTF-16 units in hex>", as the layer's CreateProcess leaves it for its child.
bool DecodeHandedDown(const char* value, std::u16string& cmd) {
    std::string v = value;
    size_t colon = v.find(':');
    if (colon == std::string::npos) return false;
    try {
        if (std::stoll(v.substr(0, colon)) != HostParentPid()) return false;
    } catch (...) {
        return false;
    }
    std::string hex = v.substr(colon + 1);
    if (hex.size() % 4) return false;
    cmd.clear();
    for (size_t i = 0; i < hex.size(); i += 4) {
        unsigned unit = 0;
        for (size_t k = 0; k < 4; ++k) {
            char c = hex[i + k];
            int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (d < 0) return false;
            unit = unit * 16 + static_cast<unsigned>(d);
        }
        cmd += static_cast<char16_t>(unit);
    }
    return true;
}

StartState& Started() {
    if (!g_start.set) SetLocked(FromHostArguments(HostArguments()));
    return g_start;
}

}  // namespace

std::string HandDownCommandLine(const std::u16string& cmd) {
    static const char* hex = "0123456789abcdef";
    std::string out = std::string(kCommandLineVariable) + "=" + std::to_string(HostPid()) + ":";
    for (char16_t c : cmd)
        for (int shift = 12; shift >= 0; shift -= 4) out += hex[(c >> shift) & 15];
    return out;
}

std::u16string QuoteArgument(const std::u16string& arg) {
    if (!arg.empty() && arg.find_first_of(u" \t\n\v\"") == std::u16string::npos) return arg;
    std::u16string out = u"\"";
    for (size_t i = 0;; ++i) {
        size_t slashes = 0;
        while (i < arg.size() && arg[i] == u'\\') ++slashes, ++i;
        if (i == arg.size()) {
            out.append(slashes * 2, u'\\');  // before the closing quote
            break;
        }
        if (arg[i] == u'"') {
            out.append(slashes * 2 + 1, u'\\');
        } else {
            out.append(slashes, u'\\');
        }
        out += arg[i];
    }
    return out + u"\"";
}

std::u16string JoinCommandLine(const std::vector<std::u16string>& args) {
    std::u16string cmd;
    for (size_t i = 0; i < args.size(); ++i) {
        if (i) cmd += u' ';
        // The program name ends at its closing quote and knows no escapes.
        if (i == 0)
            cmd += args[0].find_first_of(u" \t") == std::u16string::npos && !args[0].empty() ? args[0]
                                                                                                : u"\"" + args[0] + u"\"";
        else
            cmd += QuoteArgument(args[i]);
    }
    return cmd;
}

}  // namespace plat::proc

using namespace plat::proc;

extern "C" {

void PlatEntryStart(int argc, char** argv) {
    std::u16string cmd;
    const char* handed = std::getenv(kCommandLineVariable);
    bool fromParent = handed && DecodeHandedDown(handed, cmd);
    // The variable is the layer's, never part of the program's environment.
    ::unsetenv(kCommandLineVariable);
    if (!fromParent) {
        std::vector<std::string> args;
        for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
        cmd = FromHostArguments(args);
    }
    {
        std::lock_guard<std::mutex> guard(g_startLock);
        SetLocked(cmd);
    }
    std::error_code ec;
    std::filesystem::path cwd = std::filesystem::current_path(ec);
    if (!ec) SetCurrentDirectoryW(plat::WinPath(cwd).c_str());
}

LPWSTR PlatEntryArgumentsW(void) {
    std::lock_guard<std::mutex> guard(g_startLock);
    StartState& st = Started();
    return st.wide.data() + st.wideArgs;
}

LPSTR PlatEntryArgumentsA(void) {
    std::lock_guard<std::mutex> guard(g_startLock);
    StartState& st = Started();
    return st.ansi.data() + st.ansiArgs;
}

void PlatTestSetCommandLine(LPCWSTR commandLine) {
    std::lock_guard<std::mutex> guard(g_startLock);
    if (commandLine)
        SetLocked(commandLine);
    else
        g_start.set = false;
}

LPWSTR WINAPI GetCommandLineW(void) {
    std::lock_guard<std::mutex> guard(g_startLock);
    return Started().wide.data();
}

LPSTR WINAPI GetCommandLineA(void) {
    std::lock_guard<std::mutex> guard(g_startLock);
    return Started().ansi.data();
}

}  // extern "C"
