// Finding files, full names, the current, Windows, system and temporary folders, temporary
// names and volumes.
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "core/core.h"
#include "internal/handles.h"
#include "internal/paths.h"
#include "internal/strings.h"
#include "winbase.h"
#include "winerror.h"

namespace fs = std::filesystem;

namespace {

// Answers Win32 calls about folders, paths and volumes from the host file system. A Windows name
// goes through plat::FullWinPath or plat::MapPath to become a host path, POSIX calls query that
// path, and the result is reshaped into Windows structures, counts and error codes. A search reads
// and sorts the whole folder when it begins and keeps the result in an object behind a handle, so
// later steps only move an index. Text results share one length convention through
// plat::core::CopyOut.
bool Fail(DWORD error) {
    SetLastError(error);
    return false;
}

// Snapshot of one search. FindFirstFileW fills entries completely before the handle exists, so
// files created or removed later do not change a running search. next is the index of the entry
// that FindNextFileW hands out next; it starts at 1 for a caller because entry 0 was already
// returned.
struct FindObject : plat::KernelObject {
    std::vector<WIN32_FIND_DATAW> entries;
    size_t next = 0;
};

// Windows' wildcard match of a name: '*' any run, '?' one character, regardless of case.
bool WildMatch(std::u16string_view pat, std::u16string_view name) {
    // Greedy match with one remembered star instead of recursion. starP is the last '*' seen and
    // starN the place in the name where its run currently ends; a newer star replaces the older
    // one, which never needs revisiting.
    size_t p = 0, n = 0, starP = std::u16string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pat.size() && (pat[p] == u'?' || plat::FoldName(pat[p]) == plat::FoldName(name[n]))) {
            ++p;
            ++n;
        } else if (p < pat.size() && pat[p] == u'*') {
            starP = p++;
            starN = n;
        } else if (starP != std::u16string_view::npos) {
            // Mismatch after a star: let the star swallow one more character and retry the rest.
            // For "a*c" against "abcc" the star first takes nothing, then "b", then "bc", after
            // which the last "c" matches and both strings end together.
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pat.size() && pat[p] == u'*') ++p;
    // Trailing stars were skipped because they can match nothing; whatever pattern is still left
    // had no character to match, so the name fails.
    return p == pat.size();
}

bool NameMatches(std::u16string_view pat, std::u16string_view name) {
    // "*.*" has to be caught here, since WildMatch would demand a real dot and drop names such as
    // "README".
    if (pat == u"*" || pat == u"*.*") return true;
    // "name." asks for names without an extension
    if (pat.size() > 1 && pat.back() == u'.' && pat[pat.size() - 2] != u'.') {
        // "." and ".." contain dots but are not treated as having an extension, so "*." still
        // lists them along with names like "Makefile".
        if (name.find(u'.') != std::u16string_view::npos && name != u"." && name != u"..") return false;
        return WildMatch(pat.substr(0, pat.size() - 1), name);
    }
    return WildMatch(pat, name);
}

// Strict ordering on folded characters, as std::sort requires. When one name is a prefix of the
// other the shorter comes first, so "AB" sorts before "abc" despite the difference in case.
bool FoldLess(const std::u16string& a, const std::u16string& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        char16_t x = plat::FoldName(a[i]), y = plat::FoldName(b[i]);
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

void FillFindData(WIN32_FIND_DATAW& d, const std::u16string& name, const fs::path& host, const struct stat& st) {
    // The zero fill also ends cFileName: at most MAX_PATH - 1 characters are copied below and no
    // terminator is written separately.
    memset(&d, 0, sizeof d);
    d.dwFileAttributes = plat::core::AttributesOf(host, st);
    d.ftCreationTime = plat::core::CreationTimeOf(host, st);
    d.ftLastAccessTime = plat::core::ToFileTime(st.st_atim);
    d.ftLastWriteTime = plat::core::ToFileTime(st.st_mtim);
    // Folders report size 0 rather than the host's directory size. A file of 5 GiB, 0x140000000
    // bytes, is split into high 1 and low 0x40000000.
    ULONGLONG size = S_ISDIR(st.st_mode) ? 0 : static_cast<ULONGLONG>(st.st_size);
    d.nFileSizeHigh = static_cast<DWORD>(size >> 32);
    d.nFileSizeLow = static_cast<DWORD>(size);
    size_t n = std::min<size_t>(name.size(), MAX_PATH - 1);
    std::copy(name.begin(), name.begin() + static_cast<long>(n), d.cFileName);
}

UINT FolderOut(std::u16string_view text, LPWSTR buffer, UINT size) {
    return plat::core::CopyOut(text, buffer, size);
}

std::u16string WithSlash(std::u16string s) {
    if (s.empty() || s.back() != u'\\') s += u'\\';
    return s;
}

}  // namespace

extern "C" {

// Splits the request into a folder and a pattern, lists the folder on the host, then filters,
// sorts and converts the names. The first entry goes straight to the caller and the rest stay
// behind the handle. Nothing is written to lpFindFileData unless at least one entry was found.
HANDLE WINAPI FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData) {
    if (!lpFileName || !lpFindFileData) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::u16string request(lpFileName);
    for (auto& c : request)
        if (c == u'/') c = u'\\';
    if (request.empty() || request.back() == u'\\') {
        SetLastError(request.empty() ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    size_t cut = request.find_last_of(u'\\');
    std::u16string dirPart, pattern;
    if (cut == std::u16string::npos) {
        // A drive without a backslash keeps its drive in the folder part: "C:*.txt" becomes folder
        // "C:" and pattern "*.txt". A bare "*.txt" searches "." instead.
        if (request.size() >= 2 && request[1] == u':') {
            dirPart = request.substr(0, 2);
            pattern = request.substr(2);
        } else {
            dirPart = u".";
            pattern = request;
        }
    } else {
        dirPart = request.substr(0, cut + 1);
        pattern = request.substr(cut + 1);
    }
    std::u16string fullDir;
    if (!plat::FullWinPath(dirPart, fullDir)) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    fs::path dir;
    DWORD err = plat::MapPath(fullDir, dir);
    if (err != ERROR_SUCCESS) {
        SetLastError(err);
        return INVALID_HANDLE_VALUE;
    }
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    if (!S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_DIRECTORY);
        return INVALID_HANDLE_VALUE;
    }
    // A full name of three characters or fewer is a drive root such as "C:\", and the root lists
    // no "." or ".." entries.
    bool root = fullDir.size() <= 3;
    std::vector<std::pair<std::u16string, std::string>> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string raw = e->d_name;
            if (root && (raw == "." || raw == "..")) continue;
            std::u16string name = plat::FromUtf8(raw);
            // A name this long would not fit cFileName with its terminator, so the entry is left
            // out instead of being returned cut short.
            if (name.size() >= MAX_PATH) continue;
            // The raw host bytes travel with the converted name, because the file is looked up
            // below by its bytes and not by a name converted back.
            if (NameMatches(pattern, name)) names.emplace_back(name, raw);
        }
        closedir(d);
    } else {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // readdir promises no order. Ranking puts "." first and ".." second, and the remaining names
    // follow regardless of case, which makes results repeatable.
    std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) {
        auto rank = [](const std::u16string& n) { return n == u"." ? 0 : n == u".." ? 1 : 2; };
        int ra = rank(a.first), rb = rank(b.first);
        if (ra != rb) return ra < rb;
        return FoldLess(a.first, b.first);
    });
    auto find = std::make_shared<FindObject>();
    for (const auto& [name, raw] : names) {
        fs::path host = raw == "." ? dir : raw == ".." ? dir.parent_path() : dir / raw;
        struct stat est;
        // stat follows links, so a link shows its target's data; when the target is gone lstat
        // describes the link itself. If both fail the entry has vanished since it was listed and
        // is skipped.
        if (stat(host.c_str(), &est) != 0 && lstat(host.c_str(), &est) != 0) continue;
        WIN32_FIND_DATAW data;
        FillFindData(data, name, host, est);
        find->entries.push_back(data);
    }
    if (find->entries.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    *lpFindFileData = find->entries[0];
    find->next = 1;
    SetLastError(ERROR_SUCCESS);
    return plat::NewHandle(find);
}

BOOL WINAPI FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData) {
    auto find = plat::LookupHandleAs<FindObject>(hFindFile);
    if (!find) return Fail(ERROR_INVALID_HANDLE);
    if (find->next >= find->entries.size()) return Fail(ERROR_NO_MORE_FILES);
    // A null output pointer is tolerated, and the search still moves on by one entry.
    if (lpFindFileData) *lpFindFileData = find->entries[find->next];
    ++find->next;
    return TRUE;
}

BOOL WINAPI FindClose(HANDLE hFindFile) {
    // The type check comes before the release, so a handle to another kind of object is refused
    // here and stays open.
    if (!plat::LookupHandleAs<FindObject>(hFindFile)) return Fail(ERROR_INVALID_HANDLE);
    plat::ReleaseHandle(hFindFile);
    return TRUE;
}

DWORD WINAPI GetFullPathNameW(LPCWSTR lpFileName, DWORD nBufferLength, LPWSTR lpBuffer, LPWSTR* lpFilePart) {
    if (lpFilePart) *lpFilePart = nullptr;
    std::u16string full;
    if (!lpFileName || !*lpFileName || !plat::FullWinPath(lpFileName, full)) {
        SetLastError(ERROR_INVALID_NAME);
        return 0;
    }
    DWORD r = plat::core::CopyOut(full, lpBuffer, nBufferLength);
    // CopyOut returns the bare length only when the text was written, so this equality is the
    // success test. For "C:\a\b.txt" the last backslash is at 4 and the file part points to buffer
    // + 5. A path ending in a backslash has no file part and leaves null.
    if (r == full.size() && lpFilePart && full.back() != u'\\') *lpFilePart = lpBuffer + full.find_last_of(u'\\') + 1;
    return r;
}

DWORD WINAPI GetLongPathNameW(LPCWSTR lpszShortPath, LPWSTR lpszLongPath, DWORD cchBuffer) {
    if (!lpszShortPath) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The path has to exist; its text is then returned as given, with no conversion between long
    // and short spellings.
    if (GetFileAttributesW(lpszShortPath) == INVALID_FILE_ATTRIBUTES) return 0;
    std::u16string path(lpszShortPath);
    // Caller passed one buffer for both: the text is already in place, so only the count is worked
    // out, by the same rule as CopyOut.
    if (lpszLongPath == lpszShortPath) return cchBuffer > path.size() ? static_cast<DWORD>(path.size()) : static_cast<DWORD>(path.size() + 1);
    return plat::core::CopyOut(path, lpszLongPath, cchBuffer);
}

DWORD WINAPI GetShortPathNameW(LPCWSTR lpszLongPath, LPWSTR lpszShortPath, DWORD cchBuffer) {
    return GetLongPathNameW(lpszLongPath, lpszShortPath, cchBuffer);
}

DWORD WINAPI GetCurrentDirectoryW(DWORD nBufferLength, LPWSTR lpBuffer) {
    return plat::core::CopyOut(plat::CurrentDirectory(), lpBuffer, nBufferLength);
}

BOOL WINAPI SetCurrentDirectoryW(LPCWSTR lpPathName) {
    std::u16string full;
    if (!lpPathName || !*lpPathName || !plat::FullWinPath(lpPathName, full)) return Fail(ERROR_INVALID_NAME);
    fs::path host;
    DWORD err = plat::MapPath(full, host);
    if (err != ERROR_SUCCESS) return Fail(err);
    struct stat st;
    if (stat(host.c_str(), &st) != 0) return Fail(plat::MissingError(host));
    if (!S_ISDIR(st.st_mode)) return Fail(ERROR_DIRECTORY);
    // The new folder is stored last, after it has been mapped, found and seen to be a directory,
    // so a failed call leaves the current one unchanged. The Windows name is stored, not the host
    // path.
    plat::SetCurrentDirectoryPath(full);
    return TRUE;
}

// The text has 10 characters: a buffer of 11 or more gets it and the result is 10, while a smaller
// or null one gives 11, the size needed.
UINT WINAPI GetWindowsDirectoryW(LPWSTR lpBuffer, UINT uSize) { return FolderOut(u"C:\\Windows", lpBuffer, uSize); }
UINT WINAPI GetSystemWindowsDirectoryW(LPWSTR lpBuffer, UINT uSize) {
    return FolderOut(u"C:\\Windows", lpBuffer, uSize);
}
UINT WINAPI GetSystemDirectoryW(LPWSTR lpBuffer, UINT uSize) {
    return FolderOut(u"C:\\Windows\\system32", lpBuffer, uSize);
}

DWORD WINAPI GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer) {
    std::u16string dir;
    // First one that is set and not empty wins, so an empty TMP falls through to TEMP. The chosen
    // folder is not checked for existence.
    for (const char16_t* name : {u"TMP", u"TEMP", u"USERPROFILE"}) {
        bool found = false;
        std::u16string v = plat::core::GetEnv(name, &found);
        if (found && !v.empty()) {
            dir = v;
            break;
        }
    }
    std::u16string full;
    if (dir.empty() || !plat::FullWinPath(dir, full)) full = u"C:\\Windows";
    full = WithSlash(full);
    plat::MachineRoot();  // the user's folders exist once a caller may use them
    return plat::core::CopyOut(full, lpBuffer, nBufferLength);
}

UINT WINAPI GetTempFileNameW(LPCWSTR lpPathName, LPCWSTR lpPrefixString, UINT uUnique, LPWSTR lpTempFileName) {
    if (!lpPathName || !lpTempFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string dir;
    if (!*lpPathName || !plat::FullWinPath(lpPathName, dir)) {
        SetLastError(ERROR_DIRECTORY);
        return 0;
    }
    std::u16string base = WithSlash(dir);
    // At most three characters of the prefix are used, so "report" contributes "rep".
    if (lpPrefixString) base.append(lpPrefixString, std::min<size_t>(plat::Wcslen(lpPrefixString), 3));
    if (base.size() + 4 + 4 >= MAX_PATH) {  // four hex digits, ".tmp" and the terminator must fit MAX_PATH
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return 0;
    }
    auto nameFor = [&](UINT n) {
        char hex[8];
        // The number is not padded: 0x1A gives "1A.tmp" and 0xFFFF gives "FFFF.tmp", the longest
        // ending at eight characters. The length check above counts on that limit.
        snprintf(hex, sizeof hex, "%X", n);
        std::u16string name = base;
        for (const char* p = hex; *p; ++p) name += static_cast<char16_t>(*p);
        return name + u".tmp";
    };
    // There is no size argument, so the caller's buffer must hold MAX_PATH characters; the earlier
    // check keeps the name within that.
    auto give = [&](const std::u16string& name) {
        std::copy(name.begin(), name.end(), lpTempFileName);
        lpTempFileName[name.size()] = 0;
    };
    fs::path hostDir;
    DWORD err = plat::MapPath(dir, hostDir);
    struct stat st;
    if (err != ERROR_SUCCESS || stat(hostDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_DIRECTORY);
        return 0;
    }
    // Only the low 16 bits count. A value such as 0x10000 becomes 0 and so takes the searching
    // path below.
    uUnique &= 0xFFFF;
    // With a number given the name is only composed: no file is created and an existing one is not
    // noticed.
    if (uUnique) {
        give(nameFor(uUnique));
        SetLastError(ERROR_SUCCESS);
        return uUnique;
    }
    // Mixing the process id into the tick count makes programs started at the same moment begin at
    // different numbers. Zero is moved to 1 because a return of 0 means failure.
    UINT start = (GetTickCount() ^ static_cast<UINT>(getpid()) * 7919u) & 0xFFFF;
    if (!start) start = 1;
    UINT n = start;
    do {
        std::u16string name = nameFor(n);
        fs::path host;
        if (plat::MapPath(name, host) == ERROR_SUCCESS) {
            // O_EXCL makes the test for existence and the creation one step, so two programs
            // cannot both claim a name. The file stays behind empty for the caller.
            int fd = open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd >= 0) {
                close(fd);
                give(name);
                SetLastError(ERROR_SUCCESS);
                return n;
            }
            // Only "already exists" is worth another number; other errors would repeat for every
            // name in this folder.
            if (errno != EEXIST) {
                SetLastError(errno == EACCES || errno == EPERM ? ERROR_ACCESS_DENIED : ERROR_DIRECTORY);
                return 0;
            }
        }
        // Wraps from 0xFFFF to 1, skipping 0. The loop ends on returning to start, after 65535
        // candidates.
        n = n == 0xFFFF ? 1 : n + 1;
    } while (n != start);
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}

BOOL WINAPI GetVolumeInformationW(LPCWSTR lpRootPathName, LPWSTR lpVolumeNameBuffer, DWORD nVolumeNameSize,
                                  LPDWORD lpVolumeSerialNumber, LPDWORD lpMaximumComponentLength,
                                  LPDWORD lpFileSystemFlags, LPWSTR lpFileSystemNameBuffer, DWORD nFileSystemNameSize) {
    std::u16string root = lpRootPathName ? std::u16string(lpRootPathName) : plat::CurrentDirectory().substr(0, 3);
    for (auto& c : root)
        if (c == u'/') c = u'\\';
    // Exactly three characters are accepted, such as "C:\" or "C:/"; "C:" without a slash is
    // refused here although GetDriveTypeW takes it.
    if (root.size() != 3 || root[1] != u':' || root[2] != u'\\') return Fail(ERROR_INVALID_NAME);
    char16_t drive = plat::FoldName(root[0]);
    if (drive != u'C' && drive != u'Z') return Fail(ERROR_PATH_NOT_FOUND);
    std::u16string label = drive == u'C' ? u"" : u"host";
    std::u16string fsName = u"NTFS";
    if (lpVolumeNameBuffer) {
        // Room for the terminator is required too: "host" needs 5, and the empty label of C still
        // needs 1.
        if (nVolumeNameSize <= label.size()) return Fail(ERROR_BAD_LENGTH);
        plat::core::CopyOut(label, lpVolumeNameBuffer, nVolumeNameSize);
    }
    if (lpFileSystemNameBuffer) {
        if (nFileSystemNameSize <= fsName.size()) return Fail(ERROR_BAD_LENGTH);
        plat::core::CopyOut(fsName, lpFileSystemNameBuffer, nFileSystemNameSize);
    }
    if (lpVolumeSerialNumber) *lpVolumeSerialNumber = drive == u'C' ? 0x5A3C1E07u : 0x00C0FFEEu;
    if (lpMaximumComponentLength) *lpMaximumComponentLength = 255;
    if (lpFileSystemFlags) *lpFileSystemFlags = FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK | FILE_PERSISTENT_ACLS;
    return TRUE;
}

BOOL WINAPI GetDiskFreeSpaceExW(LPCWSTR lpDirectoryName, PULARGE_INTEGER lpFreeBytesAvailableToCaller,
                                PULARGE_INTEGER lpTotalNumberOfBytes, PULARGE_INTEGER lpTotalNumberOfFreeBytes) {
    std::u16string dir = lpDirectoryName ? std::u16string(lpDirectoryName) : plat::CurrentDirectory();
    fs::path host;
    DWORD err = plat::MapPath(dir, host);
    if (err != ERROR_SUCCESS) return Fail(err);
    struct statvfs v;
    if (statvfs(host.c_str(), &v) != 0) return Fail(plat::MissingError(host));
    // statvfs counts blocks in f_frsize units; f_bsize stands in when that is zero. f_bavail
    // leaves out blocks reserved for the superuser and f_bfree includes them, hence the two
    // separate free values.
    ULONGLONG unit = v.f_frsize ? v.f_frsize : v.f_bsize;
    if (lpFreeBytesAvailableToCaller) lpFreeBytesAvailableToCaller->QuadPart = v.f_bavail * unit;
    if (lpTotalNumberOfBytes) lpTotalNumberOfBytes->QuadPart = v.f_blocks * unit;
    if (lpTotalNumberOfFreeBytes) lpTotalNumberOfFreeBytes->QuadPart = v.f_bfree * unit;
    return TRUE;
}

BOOL WINAPI GetDiskFreeSpaceW(LPCWSTR lpRootPathName, LPDWORD lpSectorsPerCluster, LPDWORD lpBytesPerSector,
                              LPDWORD lpNumberOfFreeClusters, LPDWORD lpTotalNumberOfClusters) {
    ULARGE_INTEGER avail, total, free;
    if (!GetDiskFreeSpaceExW(lpRootPathName, &avail, &total, &free)) return FALSE;
    // 4 KiB clusters of 512-byte sectors; the cluster counts stop at what a DWORD holds, as on Windows
    constexpr ULONGLONG kCluster = 4096;
    auto clusters = [](ULONGLONG bytes) {
        ULONGLONG c = bytes / kCluster;
        // The cap takes effect from 16 TiB upward. 10 GiB gives 2621440 clusters, well below it.
        return static_cast<DWORD>(c > 0xFFFFFFFFULL ? 0xFFFFFFFFULL : c);
    };
    if (lpSectorsPerCluster) *lpSectorsPerCluster = 8;
    if (lpBytesPerSector) *lpBytesPerSector = 512;
    // Uses the space available to the caller, not the total free space, so reserved blocks do not
    // appear as usable.
    if (lpNumberOfFreeClusters) *lpNumberOfFreeClusters = clusters(avail.QuadPart);
    if (lpTotalNumberOfClusters) *lpTotalNumberOfClusters = clusters(total.QuadPart);
    return TRUE;
}

// Decides from the text alone and never asks the host. "C:", "C:\" and "C:/" are accepted, while a
// longer path counts as having no root.
UINT WINAPI GetDriveTypeW(LPCWSTR lpRootPathName) {
    std::u16string root = lpRootPathName ? std::u16string(lpRootPathName) : plat::CurrentDirectory().substr(0, 3);
    if (root.size() < 2 || root[1] != u':' || (root.size() > 2 && root[2] != u'\\' && root[2] != u'/') ||
        root.size() > 3)
        return DRIVE_NO_ROOT_DIR;
    char16_t drive = plat::FoldName(root[0]);
    return drive == u'C' || drive == u'Z' ? DRIVE_FIXED : DRIVE_NO_ROOT_DIR;
}

}  // extern "C"
