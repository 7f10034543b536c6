#pragma once
// Shared inside the core area of the layer.
#include <string>
#include <string_view>

#include "windef.h"

namespace plat::core {

// memcpy that takes empty ranges with null pointers.
inline void CopyBytes(void* dst, const void* src, size_t n) {
    if (n) __builtin_memcpy(dst, src, n);
}

std::u16string UserName();
std::u16string ComputerName();
// The simulated process environment; found is false when the name is not set.
std::u16string GetEnv(std::u16string_view name, bool* found = nullptr);

// Windows' common result protocol of the "copy a text out" functions: with room for the text
// and its terminator it is copied and its length returned; else the size needed (with the
// terminator) is returned and nothing is written.
DWORD CopyOut(std::u16string_view text, LPWSTR buffer, DWORD size);

// When a test has set or moved the clock: true, with the current UTC time from that clock, so
// that files written now carry times from the same clock as GetLocalTime.
bool TestClockNow(FILETIME* utc);

// Records a rename (or a deletion when to is empty) for the next restart.
bool RecordPendingRename(const std::u16string& from, const std::u16string& to, bool replace);

}  // namespace plat::core

#include <filesystem>
#include <sys/stat.h>

namespace plat::core {

// 100 ns intervals between 1601-01-01 and 1970-01-01.
constexpr ULONGLONG kUnixEpochTicks = 116444736000000000ULL;

inline FILETIME ToFileTime(const struct timespec& ts) {
    ULONGLONG v = kUnixEpochTicks + static_cast<ULONGLONG>(ts.tv_sec) * 10000000ULL + ts.tv_nsec / 100;
    return FILETIME{static_cast<DWORD>(v), static_cast<DWORD>(v >> 32)};
}
inline struct timespec ToTimespec(const FILETIME& ft) {
    ULONGLONG v = (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    LONGLONG rel = static_cast<LONGLONG>(v - kUnixEpochTicks);
    struct timespec ts;
    ts.tv_sec = rel / 10000000;
    ts.tv_nsec = (rel % 10000000) * 100;
    if (ts.tv_nsec < 0) {
        ts.tv_nsec += 1000000000;
        --ts.tv_sec;
    }
    return ts;
}

// The creation time of a host file: its birth time where the file system keeps one, else its
// last write time.
FILETIME CreationTimeOf(const std::filesystem::path& host, const struct stat& st);

// Windows attributes of a host file (FILE_ATTRIBUTE_*), from its mode and the attributes kept beside it.
DWORD AttributesOf(const std::filesystem::path& host, const struct stat& st);
// Keeps the attributes (READONLY through the host mode, the others beside the file).
bool StoreAttributes(const std::filesystem::path& host, DWORD attributes);

}  // namespace plat::core

namespace plat::core {
// ANSI (CP_ACP) texts at the boundary of the A functions.
std::u16string FromAnsi(const char* s);
std::u16string FromAnsi(std::string_view s);
std::string ToAnsi(std::u16string_view s);
// CopyOut for ANSI texts (sizes in bytes).
DWORD CopyOutA(std::string_view text, LPSTR buffer, DWORD size);
// Offset just past the last backslash of an ANSI path, reading double-byte characters whole
// (a trail byte may be 0x5C); npos when there is none.
size_t AfterLastBackslashA(std::string_view s);
}  // namespace plat::core
