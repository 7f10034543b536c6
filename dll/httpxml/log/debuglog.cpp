/*
 * Appends diagnostic text to a log file that must already exist. DebugLogSetup stores the module
 * and variant, then DebugLogOpen works out the path, tests the file and sets the switch; until
 * that succeeds, the printing functions return at once. They build their text in memory and hand
 * it to DebugLogWrite, directly or through AppendText, which converts it for a UTF-16 log.
 * DebugLogWrite opens and closes the file on each call, under a mutex in the shared state.
 */
#include "debuglog.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <wchar16.h>

const DebugLogVariant kDebugLogModule = {DEBUGLOG_BESIDE_MODULE, DEBUGLOG_ANSI, 10u * 1024u * 1024u};
// The write test is off here, and with it the size cut, which runs only inside that test. The path
// may have at most MAX_PATH - 1 characters.
const DebugLogVariant kDebugLogProgram = {DEBUGLOG_TEMP_FOLDER, DEBUGLOG_ANSI, 0, FALSE, MAX_PATH - 1,
                                          " ==================== "};

namespace {

struct LogState {
    HMODULE module = nullptr;
    DebugLogVariant variant = kDebugLogModule;
    // Set even when no path could be found, so the search isn't repeated until the next
    // DebugLogSetup.
    bool pathDone = false;
    char path[MAX_PATH + 1] = {};
    std::atomic<bool> on{false};
    // Tick count at which the elapsed time starts; 0 means not set yet, which is why a tick of 0
    // is stored as 1.
    std::atomic<DWORD> origin{0};
    // Threads of one process append in turn: each write opens the file at its end, and two at
    // once would land on the same offset or be refused by the share mode, losing a line.
    std::mutex writing;
};

LogState& State() {
    static LogState state;
    return state;
}

// Replaces the module's extension and, if asked, its folder: C:\app\tool.dll gives
// C:\app\tool.log, or tool.log in the temporary folder.
bool WorkOutPath(LogState& s) {
    char own[MAX_PATH + 1] = {};
    DWORD n = GetModuleFileNameA(s.module, own, MAX_PATH);
    // A result of MAX_PATH means the name was cut short, so it is refused.
    if (n == 0 || n >= MAX_PATH) return false;
    std::string full(own, n);
    size_t slash = full.find_last_of("\\/");
    std::string name = slash == std::string::npos ? full : full.substr(slash + 1);
    // The folder is already gone, so a dot in a folder name can't be taken for the extension.
    size_t dot = name.find_last_of('.');
    if (dot != std::string::npos) name.resize(dot);
    std::string folder;
    if (s.variant.place == DEBUGLOG_TEMP_FOLDER) {
        char temp[MAX_PATH + 1] = {};
        DWORD t = GetTempPathA(MAX_PATH, temp);
        if (t == 0 || t >= MAX_PATH) return false;
        folder.assign(temp, t);
    } else {
        folder = slash == std::string::npos ? std::string() : full.substr(0, slash + 1);
    }
    std::string path = folder + name + ".log";
    // The first limit belongs to the variant, the second protects the array, which has room for
    // MAX_PATH characters and the terminator.
    if (path.size() > s.variant.maxPath || path.size() > MAX_PATH) return false;
    memcpy(s.path, path.c_str(), path.size() + 1);
    return true;
}

// Lines of the UTF-16 variant are converted from the ANSI code page.
void AppendText(const char* text, size_t len) {
    LogState& s = State();
    if (s.variant.charset == DEBUGLOG_ANSI || len == 0) {
        DebugLogWrite(text, DWORD(len), 0);
        return;
    }
    int n = MultiByteToWideChar(CP_ACP, 0, text, int(len), nullptr, 0);
    if (n <= 0) return;
    std::vector<WCHAR> wide(static_cast<size_t>(n));
    MultiByteToWideChar(CP_ACP, 0, text, int(len), wide.data(), n);
    DebugLogWrite(wide.data(), DWORD(n * sizeof(WCHAR)), 0);
}

void AppendText(const std::string& text) { AppendText(text.data(), text.size()); }

std::string FormatV(const char* format, va_list args) {
    // The first pass uses up a copy, because the arguments are needed again when the text doesn't
    // fit.
    va_list copy;
    va_copy(copy, args);
    char small[512];
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) return {};
    // The count excludes the terminator: 511 characters fit in the small buffer, 512 need the
    // second pass.
    if (size_t(n) < sizeof small) return std::string(small, size_t(n));
    std::string big(size_t(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), format, args);
    big.resize(size_t(n));
    return big;
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string s = FormatV(format, args);
    va_end(args);
    return s;
}

std::string Prefix() {
    LogState& s = State();
    DWORD now = GetTickCount();
    DWORD origin = s.origin.load();
    if (origin == 0) {
        s.origin.store(now ? now : 1);
        origin = s.origin.load();
    }
    // The unsigned difference survives the wrap of the tick count: from 0xFFFFFF00 to 0x100 is
    // 0x200, printed as 0.512.
    return Format("[%5.3f] ", double(DWORD(now - origin)) * 0.001);
}

}  // namespace

// Leaves the log off until DebugLogOpen runs. The copied variant keeps only the bannerRule
// pointer, so that string must outlive the log.
void DebugLogSetup(HMODULE module, const DebugLogVariant& variant) {
    LogState& s = State();
    s.module = module;
    s.variant = variant;
    s.pathDone = false;
    s.path[0] = 0;
    s.on = false;
}

BOOL DebugLogOpen() {
    LogState& s = State();
    try {
        if (!s.pathDone) {
            s.pathDone = true;
            if (!WorkOutPath(s)) s.path[0] = 0;
        }
        if (!s.path[0]) {
            s.on = false;
            return FALSE;
        }
        DWORD attrs = GetFileAttributesA(s.path);
        bool on = attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY) &&
                  (!s.variant.writeTest || !(attrs & FILE_ATTRIBUTE_READONLY));
        if (on && s.variant.writeTest) {
            // Opens the file with the same access and sharing as DebugLogWrite, so a file that
            // refuses writing turns the log off here.
            HANDLE h = CreateFileA(s.path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
            if (h == INVALID_HANDLE_VALUE) {
                on = false;
            } else {
                LARGE_INTEGER size;
                if (s.variant.cutSize && GetFileSizeEx(h, &size) && size.QuadPart > LONGLONG(s.variant.cutSize)) {
                    // Cuts the file to zero length but keeps it, since its existence is what holds
                    // the log on.
                    SetFilePointer(h, 0, nullptr, FILE_BEGIN);
                    SetEndOfFile(h);
                }
                CloseHandle(h);
            }
        }
        s.on = on;
        return on ? TRUE : FALSE;
    } catch (...) {
        s.on = false;
        return FALSE;
    }
}

BOOL DebugLogIsOn() { return State().on.load() ? TRUE : FALSE; }

const char* DebugLogPath() { return State().path; }

void DebugLogResetOrigin() {
    DWORD now = GetTickCount();
    State().origin.store(now ? now : 1);
}

// The log is switched on by creating its file, so a write never creates one: a file deleted
// while the log was on just loses the line.
void DebugLogWrite(const void* bytes, DWORD count, int lineBreaks) {
    LogState& s = State();
    if (!s.on.load() || !s.path[0]) return;
    // The file calls below change the thread's last error, so the caller's value is put back at
    // the end.
    DWORD saved = GetLastError();
    std::lock_guard<std::mutex> guard(s.writing);
    HANDLE h = CreateFileA(s.path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        SetFilePointer(h, 0, nullptr, FILE_END);
        DWORD written = 0;
        if (bytes && count) WriteFile(h, bytes, count, &written, nullptr);
        for (int i = 0; i < lineBreaks; ++i) {
            if (s.variant.charset == DEBUGLOG_UTF16) WriteFile(h, u"\r\n", 4, &written, nullptr);
            else WriteFile(h, "\r\n", 2, &written, nullptr);
        }
        CloseHandle(h);
    }
    SetLastError(saved);
}

void DebugLogPrintV(BOOL prefix, const char* format, va_list args) {
    if (!State().on.load() || !format) return;
    try {
        // Prefix and text are joined first, so one write keeps them together when several threads
        // log.
        std::string text = prefix ? Prefix() : std::string();
        text += FormatV(format, args);
        AppendText(text);
    } catch (...) {
    }
}

void DebugLogPrint(BOOL prefix, const char* format, ...) {
    if (!State().on.load()) return;
    va_list args;
    va_start(args, format);
    DebugLogPrintV(prefix, format, args);
    va_end(args);
}

void DebugLogPrintW(BOOL prefix, const WCHAR* format, ...) {
    if (!State().on.load() || !format) return;
    try {
        std::vector<WCHAR> buffer(1024);
        for (;;) {
            va_list args;
            // Each round must restart the argument list, because the formatting call consumes it.
            va_start(args, format);
            int n = _vsnwprintf(buffer.data(), buffer.size() - 1, format, args);
            va_end(args);
            if (n >= 0 && size_t(n) < buffer.size() - 1) {
                buffer.resize(size_t(n));
                break;
            }
            // A negative result doesn't tell the needed size, so the buffer doubles from 1024
            // units. The last size tried is 2097152, which also ends the loop for a format that
            // always fails.
            if (buffer.size() > (1u << 20)) return;
            buffer.assign(buffer.size() * 2, 0);
        }
        std::string pre = prefix ? Prefix() : std::string();
        if (State().variant.charset == DEBUGLOG_UTF16) {
            AppendText(pre);
            DebugLogWrite(buffer.data(), DWORD(buffer.size() * sizeof(WCHAR)), 0);
        } else {
            int n = WideCharToMultiByte(CP_ACP, 0, buffer.data(), int(buffer.size()), nullptr, 0, nullptr, nullptr);
            std::string ansi(size_t(n > 0 ? n : 0), '\0');
            if (n > 0) WideCharToMultiByte(CP_ACP, 0, buffer.data(), int(buffer.size()), ansi.data(), n, nullptr, nullptr);
            AppendText(pre + ansi);
        }
    } catch (...) {
    }
}

void DebugLogBanner(const char* name) {
    if (!State().on.load()) return;
    try {
        SYSTEMTIME t;
        GetLocalTime(&t);
        const char* rule = State().variant.bannerRule ? State().variant.bannerRule : "";
        std::string text = "\r\n" + Prefix() + rule +
                           Format(" %04u/%02u/%02u %02u:%02u:%02u ", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                                  t.wSecond) +
                           (name ? name : "") + rule + "\r\n";
        AppendText(text);
    } catch (...) {
    }
}

std::string DebugLogSystemMessage(DWORD code) {
    char message[1024] = {};
    DWORD n = 0;
#ifdef FORMAT_MESSAGE_FROM_SYSTEM
    // No arguments are passed, so placeholders such as %1 must be left as they are.
    n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, message,
                       sizeof message - 1, nullptr);
#endif
    std::string m(message, n < sizeof message ? n : 0);
    while (!m.empty() && (m.back() == '\n' || m.back() == '\r')) m.pop_back();
    return m;
}

// Code 0 logs nothing. A given name replaces the system's text; without either, the message is the
// bare number.
void DebugLogSystemError(const char* name, DWORD code, int line) {
    if (!State().on.load() || code == 0) return;
    try {
        std::string text = Format("%s(%d) : System Error(%u)\r\n", "httpxml", line, code);
        text += "Message: ";
        if (name) {
            text += name;
        } else {
            std::string m = DebugLogSystemMessage(code);
            text += m.empty() ? Format("%u", code) : m;
        }
        text += "\r\n";
        AppendText(text);
    } catch (...) {
    }
}

void DebugLogError(const char* function, int line, DWORD code, const char* source) {
    if (!State().on.load()) return;
    try {
        AppendText(Format("%s(%d) : %s Error(%u)\r\n", source ? source : "", line,
                          function && *function ? function : "Unknown", code));
    } catch (...) {
    }
}

void DebugLogProcessError(int line, const char* message) {
    if (!State().on.load()) return;
    try {
        AppendText(Format("%s(%d) : Process Error\r\nMessage: %s\r\n", "memxfile", line, message ? message : ""));
    } catch (...) {
    }
}

void DebugLogException(const char* className, DWORD code, const char* message, int line, const char* source) {
    if (!State().on.load()) return;
    try {
        std::string text = Format("%s(%d) : %s Error(%u)\r\n", source ? source : "", line,
                                  className ? className : "CException", code);
        if (message && *message) {
            // Takes at most 1024 characters and reads no further, even if no terminator has been
            // met.
            std::string m(message, strnlen(message, 1024));
            text += "Message: " + m + "\r\n";
        }
        AppendText(text);
    } catch (...) {
    }
}
