// The debug log: a UTF-16LE file per library, calling program and day in a folder "MLOG" beside
// the library. Logging is on only while that folder exists. The file is opened and closed for
// every line; the threads of a process take turns, so that the start happens once and no line
// meets the file opened by another thread.
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include <windows.h>
#include <wchar16.h>

#include "kelbrin_util.h"

// Internal to the library: every copy of it logs into its own folder.
#pragma GCC visibility push(hidden)
#include "joblog.h"
#include "module.h"
#include "test_settings.h"

DWORD g_cbLogCap = 0xC800000;  // 200 MiB
DWORD g_cbLogCut = 0xA000000;  // 160 MiB

namespace {

constexpr int kMessageMax = 1024;
constexpr int kUserMax = 29;


struct LogState {
    bool started = false;
    std::u16string moduleName;  // base name of the library without extension
    std::u16string folder;      // "<library folder>\MLOG"
    std::u16string fileName;    // full path of the log file
    std::u16string fileBase;    // the log file's name without the folder
};
LogState g_log;
std::mutex g_logMutex;
thread_local bool t_inCall = false;     // a job call of this thread is running
thread_local bool t_offInCall = false;  // and found no folder

// Logging never changes the last error of the operation that logs.
class KeepLastError {
public:
    KeepLastError() : error_(GetLastError()) {}
    ~KeepLastError() { SetLastError(error_); }

private:
    DWORD error_;
};

// Another process of the same program may hold the file for a moment.
HANDLE OpenLogFile() {
    for (int attempt = 0;; ++attempt) {
        HANDLE h = CreateFileW(g_log.fileName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION || attempt >= 50) return h;
        Sleep(2);
    }
}

std::u16string ModulePath(HMODULE h) {
    WCHAR buf[MAX_PATH + 1] = {};
    DWORD n = GetModuleFileNameW(h, buf, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return {};
    return std::u16string(buf, n);
}

std::u16string BaseNameNoExt(const std::u16string& path) {
    size_t slash = path.find_last_of(u"\\/");
    std::u16string name = slash == std::u16string::npos ? path : path.substr(slash + 1);
    size_t dot = name.find_last_of(u'.');
    if (dot != std::u16string::npos) name.resize(dot);
    return name;
}

std::u16string Widen(const char* ascii) {
    std::u16string out;
    for (; *ascii; ++ascii) out.push_back(static_cast<unsigned char>(*ascii));
    return out;
}

bool IsFolder(const std::u16string& path) {
    DWORD attr = GetFileAttributesW(path.c_str());
    return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY);
}

bool StartsWithNoCase(const std::u16string& s, const std::u16string& prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char16_t a = s[i], b = prefix[i];
        if (a >= u'a' && a <= u'z') a = a - u'a' + u'A';
        if (b >= u'a' && b <= u'z') b = b - u'a' + u'A';
        if (a != b) return false;
    }
    return true;
}

bool EndsWithNoCase(const std::u16string& s, const std::u16string& suffix) {
    if (s.size() < suffix.size()) return false;
    return StartsWithNoCase(s.substr(s.size() - suffix.size()), suffix);
}

ULONGLONG DayStart(SYSTEMTIME st) {
    st.wHour = st.wMinute = st.wSecond = st.wMilliseconds = 0;
    FILETIME ft;
    if (!SystemTimeToFileTime(&st, &ft)) return 0;
    return (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

// Cuts the file back to its last g_cbLogCut bytes when it grew past g_cbLogCap. h is closed here.
void CutIfTooLarge(HANDLE h) {
    DWORD high = 0;
    DWORD low = GetFileSize(h, &high);
    ULONGLONG size = (static_cast<ULONGLONG>(high) << 32) | low;
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) size = 0;
    if (size <= g_cbLogCap) {
        CloseHandle(h);
        return;
    }
    DWORD keep = g_cbLogCut & ~1u;  // whole UTF-16 units
    if (keep > size) keep = static_cast<DWORD>(size);
    std::unique_ptr<BYTE[]> data(new (std::nothrow) BYTE[keep ? keep : 1]);
    if (!data) {
        CloseHandle(h);
        return;
    }
    LARGE_INTEGER pos;
    pos.QuadPart = static_cast<LONGLONG>(size - keep);
    DWORD got = 0;
    bool ok = SetFilePointerEx(h, pos, nullptr, FILE_BEGIN) && ReadFile(h, data.get(), keep, &got, nullptr) &&
              got == keep;
    CloseHandle(h);
    if (!ok) return;
    DeleteFileW(g_log.fileName.c_str());
    HANDLE hNew = CreateFileW(g_log.fileName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hNew == INVALID_HANDLE_VALUE) return;
    DWORD done = 0;
    WriteFile(hNew, data.get(), keep, &done, nullptr);
    CloseHandle(hNew);
}

void WriteLine(const WCHAR* message, int length) {
    SYSTEMTIME st;
    GetLocalTime(&st);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d %02d:%02d:%02d:%03d[", st.wYear, st.wMonth, st.wDay, st.wHour,
                  st.wMinute, st.wSecond, st.wMilliseconds);
    std::u16string line = Widen(stamp);

    WCHAR user[kUserMax + 1] = {};
    DWORD cchUser = kUserMax + 1;
    if (GetUserNameW(user, &cchUser) && user[0])
        line += std::u16string(user, std::char_traits<char16_t>::length(user));
    else
        line += u"----------";
    line += u"] - ";

    std::u16string msg(message, static_cast<size_t>(length));
    if (!msg.empty() && msg.back() == u'\n' && (msg.size() < 2 || msg[msg.size() - 2] != u'\r'))
        msg.insert(msg.size() - 1, 1, u'\r');
    line += msg;

    HANDLE h = OpenLogFile();
    if (h != INVALID_HANDLE_VALUE) {
        LARGE_INTEGER zero;
        zero.QuadPart = 0;
        DWORD done = 0;
        if (SetFilePointerEx(h, zero, nullptr, FILE_END))
            WriteFile(h, line.data(), static_cast<DWORD>(line.size() * sizeof(WCHAR)), &done, nullptr);
        CutIfTooLarge(h);
    }

    std::u16string dbg = g_log.moduleName + u":" + line;
    OutputDebugStringW(dbg.c_str());
}

// Deletes this module's log files dated ten or more days before today.
void Prune() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    ULONGLONG today = DayStart(now);
    std::u16string pattern = g_log.folder + u"\\" + g_log.moduleName + u"*.LOG";
    WIN32_FIND_DATAW fd;
    HANDLE hFind = FindFirstFileW(pattern.c_str(), &fd);
    if (hFind == INVALID_HANDLE_VALUE) return;
    do {
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        std::u16string name(fd.cFileName, std::char_traits<char16_t>::length(fd.cFileName));
        if (!StartsWithNoCase(name, g_log.moduleName) || !EndsWithNoCase(name, u".LOG")) continue;
        if (StartsWithNoCase(name, g_log.fileBase)) continue;
        FILETIME local;
        SYSTEMTIME st;
        if (!FileTimeToLocalFileTime(&fd.ftLastWriteTime, &local) || !FileTimeToSystemTime(&local, &st)) continue;
        ULONGLONG day = DayStart(st);
        constexpr double kDay = 864000000000.0;
        double days = (static_cast<double>(today) - static_cast<double>(day)) / kDay;
        long long whole = days >= 0 ? static_cast<long long>(days + 0.5) : -static_cast<long long>(-days + 0.5);
        if (whole >= 10) {
            std::u16string path = g_log.folder + u"\\" + name;
            DeleteFileW(path.c_str());
        }
    } while (FindNextFileW(hFind, &fd));
    FindClose(hFind);
}

bool Start() {
    if (g_log.started) return true;
    // The library's own file does not move: its name and folder are looked up once, so that a
    // line costs no more than the check of the folder while logging is off.
    static std::u16string s_name, s_folder;
    if (s_name.empty()) {
        std::u16string libPath = ModulePath(KelbrinModule());
        std::u16string name = BaseNameNoExt(libPath);
        if (name.empty()) {
            g_log.moduleName = u"Non-Name";
            return false;
        }
        size_t slash = libPath.find_last_of(u"\\/");
        s_folder = (slash == std::u16string::npos ? std::u16string() : libPath.substr(0, slash + 1)) + u"MLOG";
        s_name = name;
    }
    const std::u16string& name = s_name;
    const std::u16string& folder = s_folder;
    g_log.moduleName = name;
    if (t_offInCall) return false;
    if (!IsFolder(folder)) {
        t_offInCall = t_inCall;
        return false;
    }
    g_log.folder = folder;

    std::u16string program = ModulePath(nullptr);
    SYSTEMTIME st;
    GetLocalTime(&st);
    char date[16];
    std::snprintf(date, sizeof date, "%04d%02d%02d", st.wYear, st.wMonth, st.wDay);
    g_log.fileBase = name + u" Call " + BaseNameNoExt(program) + u" " + Widen(date) + u".LOG";
    g_log.fileName = folder + u"\\" + g_log.fileBase;
    g_log.started = true;

    std::u16string first = u"Start LogOut - Call Module=" + program + u"\n";
    WriteLine(first.c_str(), static_cast<int>(first.size()));
    Prune();
    return true;
}

}  // namespace

void DebugLogCallBegin() {
    t_inCall = true;
    t_offInCall = false;
}

void DebugLogCallEnd() {
    t_inCall = false;
    t_offInCall = false;
}

void DebugLogW(LPCWSTR fmt, ...) {
    if (!fmt) return;
    KeepLastError keep;
    std::lock_guard<std::mutex> guard(g_logMutex);
    if (!Start()) return;
    WCHAR msg[kMessageMax + 1];
    va_list args;
    va_start(args, fmt);
    int n = _vsnwprintf(msg, kMessageMax, fmt, args);
    va_end(args);
    if (n < 0 || n > kMessageMax) {
        // Cut to the limit; the line keeps its end so the next one starts on its own.
        n = kMessageMax;
        msg[n - 1] = u'\n';
    }
    msg[n] = 0;
    WriteLine(msg, static_cast<int>(std::char_traits<char16_t>::length(msg)));
}

void DebugLogA(LPCSTR fmt, ...) {
    if (!fmt) return;
    KeepLastError keep;
    std::lock_guard<std::mutex> guard(g_logMutex);
    if (!Start()) return;
    char msg[kMessageMax + 1];
    va_list args;
    va_start(args, fmt);
    int n = _vsnprintf(msg, kMessageMax, fmt, args);
    va_end(args);
    if (n < 0 || n > kMessageMax) {
        n = kMessageMax;
        msg[n - 1] = '\n';
    }
    msg[n] = 0;
    int len = static_cast<int>(std::char_traits<char>::length(msg));
    WCHAR wide[2 * kMessageMax + 1];
    int w = len ? MultiByteToWideChar(CP_ACP, 0, msg, len, wide, 2 * kMessageMax) : 0;
    if (w < 0) w = 0;
    wide[w] = 0;
    WriteLine(wide, w);
}

void DebugLogDump(LPCSTR label, const void* data, int count) {
    KeepLastError keep;
    {
        std::lock_guard<std::mutex> guard(g_logMutex);
        if (!Start()) return;
    }
    DebugLogA("%s(%d)\n", label ? label : "", count);
    if (!data || count <= 0) return;
    const BYTE* p = static_cast<const BYTE*>(data);
    static const char kHex[] = "0123456789ABCDEF";
    for (int off = 0; off < count; off += 16) {
        int n = count - off < 16 ? count - off : 16;
        char line[16 * 3 + 16 + 2];
        int k = 0;
        for (int i = 0; i < 16; ++i) {
            if (i < n) {
                line[k++] = kHex[p[off + i] >> 4];
                line[k++] = kHex[p[off + i] & 15];
                line[k++] = ' ';
            } else {
                line[k++] = ' ';
                line[k++] = ' ';
                line[k++] = ' ';
            }
        }
        for (int i = 0; i < n; ++i) {
            BYTE b = p[off + i];
            line[k++] = (b >= 0x20 && b <= 0x7E) ? static_cast<char>(b) : ' ';
        }
        line[k++] = '\n';
        line[k] = 0;
        DebugLogA("%s", line);
    }
}

#pragma GCC visibility pop
