// hhctrl.ocx's HtmlHelpW: no viewer, every call recorded decoded for tests to read.
#include <htmlhelp.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "internal/paths.h"
#include "internal/strings.h"
#include "plat/test_user.h"
#include "plat/testing.h"
#include "user/user.h"

namespace plat::user {
namespace {

// One line per call, each ended by a newline, in the order the calls finish. Guarded by Lock(),
// like the counters below.
std::string g_calls;
DWORD g_nextCookie = 1;
DWORD g_liveCookies = 0;

// Cookies start from 1 again as well, so the numbers a test reads do not depend on what ran before
// it.
void ResetHook() {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    g_calls.clear();
    g_nextCookie = 1;
    g_liveCookies = 0;
}
// The constant exists for its initialiser, which registers the hook during static initialisation.
[[maybe_unused]] const bool g_registered = (PlatRegisterResetHook(ResetHook), true);

// A small integer passed as a name is no pointer and must not be read; it gives an empty text, as
// null does.
std::string Text(LPCWSTR s) { return s && !IS_INTRESOURCE(s) ? plat::ToUtf8(s) : std::string(); }

// Pads to at least six digits: 255 becomes 0x0000FF.
std::string Hex(unsigned long v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%06lX", v);
    return buf;
}

// The help file named before "::", as a file of the machine.
bool FileExists(LPCWSTR file) {
    if (!file || IS_INTRESOURCE(file)) return false;
    std::u16string f = file;
    size_t at = f.find(u"::");
    // "help.chm::/intro.htm" is cut to "help.chm"; the part after the colons is a page inside that
    // file, not a path on disk.
    if (at != std::u16string::npos) f.resize(at);
    // With an error code the check answers false for a path that cannot be read, instead of
    // throwing.
    std::error_code ec;
    return std::filesystem::is_regular_file(plat::HostPath(f), ec);
}

// The context id the map gives a control, with the number of pairs before the ending 0, 0.
std::string MapOf(HWND control, const DWORD* map) {
    if (!map) return "pairs=0";
    int id = GetDlgCtrlID(control);
    size_t pairs = 0;
    std::string context = "none";
    // The map is a flat row of id and context pairs. For 10,500, 11,501, 0,0 and control 11 the
    // result is pairs=2 context=501. The first match counts, but the loop runs on to count the
    // rest. The limit stops a map that has no ending pair.
    for (; pairs < 4096 && (map[2 * pairs] || map[2 * pairs + 1]); ++pairs)
        if (static_cast<int>(map[2 * pairs]) == id && context == "none") context = std::to_string(map[2 * pairs + 1]);
    return "control=" + std::to_string(id) + " pairs=" + std::to_string(pairs) + " context=" + context;
}

}  // namespace
}  // namespace plat::user

using namespace plat::user;

extern "C" {

// Builds one log line per call and picks a result the caller can test: 1 for initialise,
// uninitialise and text popups, the desktop window for a display command whose file exists, null
// otherwise.
HWND WINAPI HtmlHelpW(HWND caller, LPCWSTR file, UINT command, DWORD_PTR data) {
    std::string line;
    HWND result = nullptr;
    bool display = false;
    switch (command) {
        case HH_INITIALIZE: {
            std::lock_guard<std::recursive_mutex> guard(Lock());
            DWORD cookie = g_nextCookie++;
            ++g_liveCookies;
            // For this command data is the address that receives the cookie, and it may be null.
            if (data) *reinterpret_cast<DWORD*>(data) = cookie;
            line = "HH_INITIALIZE cookie=" + std::to_string(cookie);
            result = reinterpret_cast<HWND>(static_cast<UINT_PTR>(1));
            break;
        }
        case HH_UNINITIALIZE: {
            std::lock_guard<std::recursive_mutex> guard(Lock());
            if (g_liveCookies) --g_liveCookies;
            line = "HH_UNINITIALIZE cookie=" + std::to_string(data);
            result = reinterpret_cast<HWND>(static_cast<UINT_PTR>(1));
            break;
        }
        case HH_CLOSE_ALL: line = "HH_CLOSE_ALL"; break;
        case HH_DISPLAY_TOPIC:
            line = "HH_DISPLAY_TOPIC file=" + Text(file) + " topic=" + Text(reinterpret_cast<LPCWSTR>(data));
            display = true;
            break;
        case HH_DISPLAY_TOC: line = "HH_DISPLAY_TOC file=" + Text(file); display = true; break;
        case HH_DISPLAY_INDEX: line = "HH_DISPLAY_INDEX file=" + Text(file); display = true; break;
        case HH_DISPLAY_SEARCH: line = "HH_DISPLAY_SEARCH file=" + Text(file); display = true; break;
        case HH_HELP_CONTEXT:
            line = "HH_HELP_CONTEXT file=" + Text(file) + " id=" + std::to_string(data);
            display = true;
            break;
        case HH_TP_HELP_CONTEXTMENU:
        case HH_TP_HELP_WM_HELP:
            // Here caller is the control that help was asked for, and data points to the id map.
            line = std::string(command == HH_TP_HELP_CONTEXTMENU ? "HH_TP_HELP_CONTEXTMENU" : "HH_TP_HELP_WM_HELP") +
                   " file=" + Text(file) + " " + MapOf(caller, reinterpret_cast<const DWORD*>(data));
            display = true;
            break;
        case HH_DISPLAY_TEXT_POPUP: {
            auto* p = reinterpret_cast<const HH_POPUP*>(data);
            line = "HH_DISPLAY_TEXT_POPUP file=" + Text(file);
            if (p) {
                line += " id=" + std::to_string(p->idString) + " text=" + Text(p->pszText) + " pt=" +
                        std::to_string(p->pt.x) + "," + std::to_string(p->pt.y) + " fg=" + Hex(p->clrForeground) +
                        " bg=" + Hex(p->clrBackground) + " margins=" + std::to_string(p->rcMargins.left) + "," +
                        std::to_string(p->rcMargins.top) + "," + std::to_string(p->rcMargins.right) + "," +
                        std::to_string(p->rcMargins.bottom) + " font=" + Text(p->pszFont);
            }
            // a popup from a string id or text needs no file
            result = reinterpret_cast<HWND>(static_cast<UINT_PTR>(1));
            break;
        }
        // Commands without a case are still logged, with the command in hex and data as a plain
        // number, and return null.
        default: line = "HH_" + Hex(command) + " file=" + Text(file) + " data=" + std::to_string(data); break;
    }
    // A missing file changes only the result; the call is logged all the same.
    if (display && FileExists(file)) result = GetDesktopWindow();
    std::lock_guard<std::recursive_mutex> guard(Lock());
    g_calls += line + "\n";
    return result;
}

// Returns a copy owned by the calling thread, so later help calls do not alter it. The pointer
// holds until the same thread calls this again.
const char* PlatTestHtmlHelpCalls(void) {
    static thread_local std::string copy;
    std::lock_guard<std::recursive_mutex> guard(Lock());
    copy = g_calls;
    return copy.c_str();
}

// Empties only the log; cookies go on counting, unlike in ResetHook.
void PlatTestClearHtmlHelpCalls(void) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    g_calls.clear();
}

}  // extern "C"
