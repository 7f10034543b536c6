// File handles with Windows' dispositions, access and share modes, and the file operations
// by name (delete, move, copy, folders, attributes).
#include <sys/stat.h>
#include <sys/xattr.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <vector>

#include "core/core.h"
#include "core/files_testhook.h"
#include "internal/handles.h"
#include "internal/paths.h"
#include "internal/strings.h"
#include "plat/testing.h"
#include "winbase.h"
#include "winerror.h"

namespace fs = std::filesystem;

namespace {

// Name of the extended attribute that StoreAttributes writes and AttributesOf reads, holding the
// kept bits as hexadecimal text. Changing it would make attributes already stored on disk go
// unnoticed. Linux lets ordinary processes write names under "user.".
constexpr const char* kAttrName = "user.plenaro.attributes";
// The bits with no counterpart in a host file's mode. DIRECTORY, and READONLY for files, are left
// out because AttributesOf derives them from the mode, so the two sources cannot disagree.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                  FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED |
                                  FILE_ATTRIBUTE_OFFLINE;

using FileId = std::pair<dev_t, ino_t>;

// Attributes for file systems without user extended attributes: kept for this process only.
std::mutex g_attrLock;
// The map is allocated once and never destroyed, so it stays usable for code that runs during
// static destruction. Hold g_attrLock while using it.
std::map<FileId, DWORD>& FallbackAttributes() {
    static auto* m = new std::map<FileId, DWORD>;
    return *m;
}

// Forgets the attributes kept in memory. Those stored in extended attributes and the table of open
// files are left as they are.
void ResetFiles() {
    std::lock_guard<std::mutex> guard(g_attrLock);
    FallbackAttributes().clear();
}

// The initializer runs for its side effect of registering the hook at load time; the value itself
// is not read.
[[maybe_unused]] const bool g_registered = [] {
    PlatRegisterResetHook(&ResetFiles);
    return true;
}();

// Tells whether an access mask includes reading data. A mask with only attribute rights gives
// false, so such a handle is refused by ReadFile and ignored in share checks.
bool Readable(DWORD access) {
    return access & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA | MAXIMUM_ALLOWED);
}
// MAXIMUM_ALLOWED counts here as well as in Readable, so a handle asked for with it is opened
// O_RDWR.
bool Writable(DWORD access) {
    return access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA | MAXIMUM_ALLOWED);
}
// MAXIMUM_ALLOWED does not count as delete access, so a handle opened with it alone needs no
// FILE_SHARE_DELETE from the others.
bool Deleting(DWORD access) { return access & (DELETE | GENERIC_ALL); }

// One open handle's part in the share checks. The owner is the address of its FileObject, used
// just to find the entry again on close and not dereferenced.
struct OpenEntry {
    DWORD access;
    DWORD share;
    const void* owner;
};

// Every open file of this process by host identity, for the share checks.
std::mutex g_shareLock;
// Hold g_shareLock for every use. Like the attribute map it is never destroyed, because a
// FileObject's destructor may still need it late in the process's life.
std::map<FileId, std::vector<OpenEntry>>& OpenFiles() {
    static auto* m = new std::map<FileId, std::vector<OpenEntry>>;
    return *m;
}

// Opens without data access (attributes only) take no part in sharing.
bool Conflicts(const std::vector<OpenEntry>& opens, DWORD access, DWORD share) {
    // Both sides are filtered in the same way: here the new request, and in the loop each handle
    // already open.
    if (!Readable(access) && !Writable(access) && !Deleting(access)) return false;
    for (const auto& e : opens) {
        if (!Readable(e.access) && !Writable(e.access) && !Deleting(e.access)) continue;
        // First direction: what is asked now must be shared by the handle already open. With a
        // reader open that shares FILE_SHARE_READ alone, a request for GENERIC_WRITE stops at the
        // write check below.
        if (Readable(access) && !(e.share & FILE_SHARE_READ)) return true;
        if (Writable(access) && !(e.share & FILE_SHARE_WRITE)) return true;
        if (Deleting(access) && !(e.share & FILE_SHARE_DELETE)) return true;
        // Second direction: what the open handle may already do must be shared by the new request.
        // An open writer therefore refuses a reader that passes only FILE_SHARE_READ.
        if (Readable(e.access) && !(share & FILE_SHARE_READ)) return true;
        if (Writable(e.access) && !(share & FILE_SHARE_WRITE)) return true;
        if (Deleting(e.access) && !(share & FILE_SHARE_DELETE)) return true;
    }
    return false;
}

// Whether an operation by name with this access may go on beside the open handles (call with g_shareLock).
bool SharingAllowsLocked(const struct stat& st, DWORD access, DWORD share) {
    auto it = OpenFiles().find({st.st_dev, st.st_ino});
    // No entry for this device and inode means that no handle of this process has the file open,
    // so there is nothing to conflict with.
    return it == OpenFiles().end() || !Conflicts(it->second, access, share);
}

// The object behind a file handle. CreateFileW builds one for a named file and StdHandle for the
// three standard streams; the other calls reach it through FileOf. It is held by shared_ptr, so a
// call in progress keeps the descriptor open even if the handle is closed meanwhile.
struct FileObject : plat::KernelObject {
    int fd = -1;
    // False for the standard streams, whose descriptors belong to the process and must outlive the
    // object.
    bool ownsFd = true;
    bool isDir = false;
    bool deleteOnClose = false;
    // The access asked for, plus DELETE for delete-on-close. Reads and writes are checked against
    // this mask, not against the mode of the descriptor.
    DWORD access = 0;
    DWORD type = FILE_TYPE_DISK;
    // Device and inode of the opened file: the key in OpenFiles, and the proof on close that the
    // path still names the same file.
    FileId id{};
    // Set once the entry in OpenFiles exists. The destructor takes g_shareLock when it is true, so
    // an object with it set must not be destroyed while that lock is held.
    bool registered = false;
    fs::path host;

    // Takes the handle out of the share table, carries out a delete on close, then closes the
    // descriptor. The descriptor stays open until the end so that the host cannot give the inode
    // number to another file while the entry is still listed.
    ~FileObject() override {
        if (registered) {
            std::lock_guard<std::mutex> guard(g_shareLock);
            auto it = OpenFiles().find(id);
            if (it != OpenFiles().end()) {
                auto& v = it->second;
                for (size_t i = 0; i < v.size(); ++i)
                    if (v[i].owner == this) {
                        // CreateFileW adds a single entry per object, so the search can stop at
                        // the first match.
                        v.erase(v.begin() + static_cast<long>(i));
                        break;
                    }
                // Empty lists are dropped so that the table holds just the files that are open.
                if (v.empty()) OpenFiles().erase(it);
            }
            if (deleteOnClose) {
                struct stat st;
                // The name may have been moved or reused since the open. It is removed only if it
                // still leads to the same device and inode; otherwise another file would be
                // deleted.
                if (lstat(host.c_str(), &st) == 0 && st.st_dev == id.first && st.st_ino == id.second) {
                    if (isDir)
                        rmdir(host.c_str());
                    else
                        unlink(host.c_str());
                }
            }
        }
        if (ownsFd && fd >= 0) close(fd);
    }
    // A file handle counts as signaled at once, whatever the timeout.
    DWORD Wait(DWORD) override { return WAIT_OBJECT_0; }
};

// Under a test clock, a file written now carries a write time of that clock.
void StampWrite(int fd) {
    // Without a test clock the host's own write time stands. Callers stamp after they have
    // written, because the write itself sets the time again.
    FILETIME now;
    if (!plat::core::TestClockNow(&now)) return;
    // The first entry is the access time, which UTIME_OMIT leaves alone; the second is the write
    // time.
    struct timespec times[2] = {{0, UTIME_OMIT}, plat::core::ToTimespec(now)};
    futimens(fd, times);
}

// Looks up a handle for the calls below. On a null result the last error is already set, so the
// caller just returns its own failure value.
std::shared_ptr<FileObject> FileOf(HANDLE h) {
    auto f = plat::LookupHandleAs<FileObject>(h);
    if (!f) SetLastError(ERROR_INVALID_HANDLE);
    return f;
}

// Translates a host error into the nearest Windows one. Pass errno before another call can change
// it. For names that turn out to be missing, the callers use plat::MissingError instead of the
// ENOENT case here.
DWORD ErrnoToError(int e) {
    switch (e) {
        case ENOENT: return ERROR_FILE_NOT_FOUND;
        case ENOTDIR: return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS: return ERROR_ACCESS_DENIED;
        case EEXIST: return ERROR_ALREADY_EXISTS;
        case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
        case ENOSPC: return ERROR_DISK_FULL;
        case EFBIG: return ERROR_DISK_FULL;  // past the largest file the process may write
        case EMFILE:
        case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
        case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
        case EXDEV: return ERROR_NOT_SAME_DEVICE;
        case EBADF: return ERROR_INVALID_HANDLE;
        case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
        case EINVAL: return ERROR_INVALID_PARAMETER;
        case EBUSY: return ERROR_BUSY;
        default: return ERROR_GEN_FAILURE;
    }
}

// Lets a failing path be written as one return statement. The false converts to FALSE in the
// functions that return BOOL.
bool Fail(DWORD error) {
    SetLastError(error);
    return false;
}

// Maps a name; on failure the last error is set.
bool Map(LPCWSTR name, fs::path& host) {
    // A null name and an empty one give different errors, and both are sorted out before MapPath
    // sees the name.
    if (!name) return Fail(ERROR_INVALID_PARAMETER);
    if (!*name) return Fail(ERROR_PATH_NOT_FOUND);
    DWORD err = plat::MapPath(name, host);
    if (err != ERROR_SUCCESS) return Fail(err);
    return true;
}

// Used before creating a name, so that a missing folder is reported as ERROR_PATH_NOT_FOUND. stat
// follows links, so a link to a folder counts as one.
bool ParentIsFolder(const fs::path& host) {
    struct stat st;
    return stat(host.parent_path().c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Copies from the current position of one descriptor to the other until end of file. On false,
// errno still holds the cause and the target may be partly written.
bool CopyContents(int in, int out) {
    char buf[65536];
    for (;;) {
        ssize_t n = read(in, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        // A write may take less than it was given. If 40000 of 65536 bytes go out, the next round
        // writes the remaining 25536 from that offset.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(out, buf + done, static_cast<size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            done += w;
        }
    }
}

// Copies a file's bytes, times and attributes; the target is made private to the user.
bool CopyHostFile(const fs::path& from, const fs::path& to, const struct stat& st) {
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return Fail(ErrnoToError(errno));
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) {
        // Taken before close, which may change errno.
        DWORD err = ErrnoToError(errno);
        close(in);
        return Fail(err);
    }
    bool ok = CopyContents(in, out);
    // Saved at once, since setting the times and closing below may overwrite the cause of a failed
    // copy.
    int e = errno;
    // The times are set after the contents, because writing would move the write time forward
    // again.
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    futimens(out, times);
    close(in);
    close(out);
    if (!ok) {
        // A failed copy leaves no half-written target behind.
        unlink(to.c_str());
        return Fail(ErrnoToError(e));
    }
    DWORD attrs = plat::core::AttributesOf(from, st);
    // Attributes come last, because a READONLY source takes the write bits off the target's mode.
    // NORMAL stands for no attributes and is dropped once ARCHIVE is added.
    plat::core::StoreAttributes(to, (attrs & ~FILE_ATTRIBUTE_NORMAL) | FILE_ATTRIBUTE_ARCHIVE);
    return true;
}

// Gives the handle for descriptor 0, 1 or 2, making it on first use and returning the same one
// afterwards. These objects are not entered in OpenFiles, so they take no part in share checks.
HANDLE StdHandle(int fd) {
    static std::mutex lock;
    static HANDLE handles[3] = {nullptr, nullptr, nullptr};
    std::lock_guard<std::mutex> guard(lock);
    if (!handles[fd]) {
        auto f = std::make_shared<FileObject>();
        f->fd = fd;
        f->ownsFd = false;
        f->access = fd == 0 ? GENERIC_READ : GENERIC_WRITE;
        struct stat st;
        // Character devices such as terminals become FILE_TYPE_CHAR, pipes and sockets
        // FILE_TYPE_PIPE, and the rest stay FILE_TYPE_DISK, which also stands if fstat fails.
        // ReadFile and SetFilePointerEx behave differently by this type.
        if (fstat(fd, &st) == 0)
            f->type = S_ISCHR(st.st_mode) ? FILE_TYPE_CHAR : S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) ? FILE_TYPE_PIPE : FILE_TYPE_DISK;
        handles[fd] = plat::NewHandle(f);
    }
    return handles[fd];
}

}  // namespace

namespace plat::core {

FILETIME CreationTimeOf(const fs::path& host, const struct stat& st) {
    struct statx sx;
    // statx can succeed without knowing the birth time, so the returned mask has to be checked as
    // well.
    if (statx(AT_FDCWD, host.c_str(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME)) {
        struct timespec ts{static_cast<time_t>(sx.stx_btime.tv_sec), static_cast<long>(sx.stx_btime.tv_nsec)};
        return ToFileTime(ts);
    }
    return ToFileTime(st.st_mtim);
}

DWORD AttributesOf(const fs::path& host, const struct stat& st) {
    DWORD kept = 0;
    bool have = false;
    char buf[16] = {};
    // One byte less than the buffer is read. The stored text has no terminator, and the zeroed
    // last byte supplies it for strtoul.
    ssize_t n = getxattr(host.c_str(), kAttrName, buf, sizeof buf - 1);
    if (n > 0) {
        // The text is hexadecimal: HIDDEN (0x2) with ARCHIVE (0x20) is stored as "22" and read
        // back as 0x22.
        kept = static_cast<DWORD>(strtoul(buf, nullptr, 16));
        have = true;
    } else {
        std::lock_guard<std::mutex> guard(g_attrLock);
        auto it = FallbackAttributes().find({st.st_dev, st.st_ino});
        if (it != FallbackAttributes().end()) {
            kept = it->second;
            have = true;
        }
    }
    bool dir = S_ISDIR(st.st_mode);
    // Kept bits are masked again on reading, so nothing outside the known set comes through. With
    // nothing kept, a file counts as ARCHIVE and a folder as having no attributes. A stored "0"
    // differs from nothing stored: it gives a file no ARCHIVE.
    DWORD a = have ? (kept & (kKeptAttributes | (dir ? FILE_ATTRIBUTE_READONLY : 0))) : (dir ? 0 : FILE_ATTRIBUTE_ARCHIVE);
    // For a file READONLY follows the owner's write bit. For a folder it comes from the kept
    // value, as the mode of a folder is not changed for it.
    if (dir) a |= FILE_ATTRIBUTE_DIRECTORY;
    else if (!(st.st_mode & S_IWUSR)) a |= FILE_ATTRIBUTE_READONLY;
    // NORMAL is reported only when no other bit is set, since Windows defines it as valid only
    // alone.
    return a ? a : FILE_ATTRIBUTE_NORMAL;
}

bool StoreAttributes(const fs::path& host, DWORD attributes) {
    struct stat st;
    if (stat(host.c_str(), &st) != 0) return Fail(ErrnoToError(errno));
    bool dir = S_ISDIR(st.st_mode);
    if (!dir && !S_ISREG(st.st_mode)) return true;  // devices and pipes of the host keep their modes
    if (!dir) {
        mode_t mode = st.st_mode & 07777;
        // Setting READONLY removes all three write bits, while clearing it gives back the owner's
        // alone: 0644 becomes 0444, and 0444 becomes 0644.
        mode = (attributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH))
                                                      : (mode | S_IWUSR);
        // chmod is skipped when the mode is already right, because it would fail for a user who
        // does not own the file.
        if (mode != (st.st_mode & 07777) && chmod(host.c_str(), mode) != 0) return Fail(ErrnoToError(errno));
    }
    // A folder's READONLY has to be kept here, as its mode is left alone; a file's is already in
    // the mode.
    DWORD kept = attributes & (kKeptAttributes | (dir ? FILE_ATTRIBUTE_READONLY : 0));
    char buf[16];
    // At most eight digits and a terminator, which fits the buffer.
    snprintf(buf, sizeof buf, "%X", kept);
    if (setxattr(host.c_str(), kAttrName, buf, strlen(buf), 0) != 0) {
        // When the extended attribute cannot be written, the value goes into the map under the
        // same device and inode that AttributesOf looks up.
        std::lock_guard<std::mutex> guard(g_attrLock);
        FallbackAttributes()[{st.st_dev, st.st_ino}] = kept;
    }
    return true;
}

}  // namespace plat::core

extern "C" {

// Opens or creates a file, or opens a folder. It maps the name, then under g_shareLock treats
// three cases (folder, existing file, missing file), and finally records the new object for later
// share checks. The security attributes and the template handle are ignored.
HANDLE WINAPI CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode, LPSECURITY_ATTRIBUTES,
                          DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, HANDLE) {
    // The five dispositions are consecutive numbers from CREATE_NEW to TRUNCATE_EXISTING, so two
    // comparisons cover them.
    if (dwCreationDisposition < CREATE_NEW || dwCreationDisposition > TRUNCATE_EXISTING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // The device name NUL is replaced by a path to the host's null device, which then goes through
    // Map like other names.
    if (lpFileName && plat::NamesEqual(lpFileName, u"NUL")) lpFileName = u"Z:\\dev\\null";
    fs::path host;
    if (!Map(lpFileName, host)) return INVALID_HANDLE_VALUE;
    // A name ending in a separator names no file; only a folder opened as one may be written so.
    if (size_t n = plat::Wcslen(lpFileName); n && (lpFileName[n - 1] == u'\\' || lpFileName[n - 1] == u'/')) {
        struct stat dirSt;
        if (!(dwFlagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) || stat(host.c_str(), &dirSt) != 0 ||
            !S_ISDIR(dirSt.st_mode)) {
            SetLastError(ERROR_INVALID_NAME);
            return INVALID_HANDLE_VALUE;
        }
    }

    DWORD access = dwDesiredAccess;
    // Delete on close counts as delete access, so the open is refused if the file is read-only or
    // if another data handle does not share FILE_SHARE_DELETE.
    if (dwFlagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) access |= DELETE;
    const bool wantRead = Readable(access);
    const bool wantWrite = Writable(access);
    // With append as the sole write right, the descriptor gets O_APPEND and the host puts each
    // write at the end of the file.
    const bool appendOnly = (access & FILE_APPEND_DATA) && !(access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA));
    if (dwCreationDisposition == TRUNCATE_EXISTING && !wantWrite) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }

    // Held from the first look at the file until its entry is in the table. Otherwise two opens in
    // this process could both pass the share check before either is listed.
    std::lock_guard<std::mutex> guard(g_shareLock);
    struct stat st;
    bool exists = stat(host.c_str(), &st) == 0;
    int flags = O_CLOEXEC | (wantWrite ? (wantRead ? O_RDWR : O_WRONLY) : O_RDONLY);
    if (appendOnly) flags |= O_APPEND;
    auto file = std::make_shared<FileObject>();
    // Reported on success. It becomes ERROR_ALREADY_EXISTS when CREATE_ALWAYS or OPEN_ALWAYS finds
    // the file there, which is how callers tell opened from created.
    DWORD lastError = ERROR_SUCCESS;

    if (exists && S_ISDIR(st.st_mode)) {
        if (dwCreationDisposition == CREATE_NEW) {
            SetLastError(ERROR_FILE_EXISTS);
            return INVALID_HANDLE_VALUE;
        }
        // A folder can be opened only with FILE_FLAG_BACKUP_SEMANTICS, without write access and
        // with a disposition that would not replace it.
        if (!(dwFlagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) || wantWrite ||
            dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == TRUNCATE_EXISTING) {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        file->isDir = true;
        file->fd = open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } else if (exists) {
        if (dwCreationDisposition == CREATE_NEW) {
            SetLastError(ERROR_FILE_EXISTS);
            return INVALID_HANDLE_VALUE;
        }
        DWORD attrs = plat::core::AttributesOf(host, st);
        bool replacing = dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == TRUNCATE_EXISTING;
        // Checked here, not left to the host, because a process with enough privilege could open
        // the file for writing despite its mode.
        if ((attrs & FILE_ATTRIBUTE_READONLY) && (wantWrite || replacing || Deleting(access))) {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        // replacing a hidden or system file needs the same attributes asked again
        if (dwCreationDisposition == CREATE_ALWAYS &&
            (attrs & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) &
                ~(dwFlagsAndAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM))) {
            // An existing file with HIDDEN and ARCHIVE leaves 0x2 over when the caller does not
            // pass HIDDEN, so the call is refused. With HIDDEN passed nothing is left and it goes
            // on.
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        // This check must come before the open below, since O_TRUNC would already have emptied a
        // file that another handle protects.
        if (!SharingAllowsLocked(st, access, dwShareMode)) {
            SetLastError(ERROR_SHARING_VIOLATION);
            return INVALID_HANDLE_VALUE;
        }
        file->fd = open(host.c_str(), flags | (replacing ? O_TRUNC : 0));
        // CREATE_ALWAYS gives the file the attributes of this call in place of its old ones. The
        // other dispositions leave them as they were.
        if (file->fd >= 0 && dwCreationDisposition == CREATE_ALWAYS)
            plat::core::StoreAttributes(host, (dwFlagsAndAttributes & kKeptAttributes) | FILE_ATTRIBUTE_ARCHIVE);
        if (dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == OPEN_ALWAYS)
            lastError = ERROR_ALREADY_EXISTS;
    } else {
        if (dwCreationDisposition == OPEN_EXISTING || dwCreationDisposition == TRUNCATE_EXISTING) {
            SetLastError(plat::MissingError(host));
            return INVALID_HANDLE_VALUE;
        }
        if (!ParentIsFolder(host)) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        // O_EXCL makes the open fail if another process has created the name since the stat, so a
        // file that is not ours is not taken for a new one.
        file->fd = open(host.c_str(), flags | O_CREAT | O_EXCL, 0600);
        if (file->fd >= 0) {
            // Set after the open, so a file created with READONLY can still be written through
            // this handle: the host checks the mode at open time.
            DWORD attrs = (dwFlagsAndAttributes & (kKeptAttributes | FILE_ATTRIBUTE_READONLY)) | FILE_ATTRIBUTE_ARCHIVE;
            // ARCHIVE alone is what AttributesOf reports for a file with nothing kept, so it need
            // not be stored.
            if (attrs != FILE_ATTRIBUTE_ARCHIVE) plat::core::StoreAttributes(host, attrs);
        }
    }
    // errno is still that of the failed open, because the attribute calls above run only when the
    // open succeeded.
    if (file->fd < 0) {
        SetLastError(ErrnoToError(errno));
        return INVALID_HANDLE_VALUE;
    }
    if (!exists || dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == TRUNCATE_EXISTING)
        StampWrite(file->fd);
    // Taken from the descriptor, so the identity is that of the file really opened, including one
    // created just now.
    if (fstat(file->fd, &st) == 0) {
        file->id = {st.st_dev, st.st_ino};
        if (S_ISCHR(st.st_mode)) file->type = FILE_TYPE_CHAR;
        if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) file->type = FILE_TYPE_PIPE;
    }
    file->access = access;
    file->host = host;
    file->deleteOnClose = (dwFlagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) != 0;
    // Folders are listed too. This lets MoveFileExW refuse to rename a folder held open for
    // reading without FILE_SHARE_DELETE.
    OpenFiles()[file->id].push_back(OpenEntry{access, dwShareMode, file.get()});
    file->registered = true;
    HANDLE h = plat::NewHandle(file);
    // Set after everything else, so that no earlier call can leave its own code behind.
    SetLastError(lastError);
    return h;
}

extern "C++" {
// The file offset an OVERLAPPED names, or -1 for the handle's own position.
static off_t OverlappedOffset(const OVERLAPPED* o) {
    // The high part is widened before the shift, which would be undefined on 32 bits. OffsetHigh 1
    // with Offset 0 gives 4294967296.
    return o ? static_cast<off_t>((static_cast<ULONGLONG>(o->OffsetHigh) << 32) | o->Offset) : -1;
}
}

// Reads until the buffer is full or the file ends, either at the handle's position or at the one
// in the OVERLAPPED. The call completes before returning in both cases.
BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                     LPOVERLAPPED lpOverlapped) {
    // Cleared first, so the count is defined on the failing paths as well.
    if (lpNumberOfBytesRead) *lpNumberOfBytesRead = 0;
    auto f = FileOf(hFile);
    if (!f) return FALSE;
    if (f->isDir) return Fail(ERROR_INVALID_FUNCTION);
    if (!Readable(f->access)) return Fail(ERROR_ACCESS_DENIED);
    if (nNumberOfBytesToRead && !lpBuffer) return Fail(ERROR_INVALID_PARAMETER);
    // Comes after the checks, so refused calls are not counted.
    plat::core::CountRead();
    auto* p = static_cast<char*>(lpBuffer);
    off_t offset = OverlappedOffset(lpOverlapped);
    DWORD done = 0;
    while (done < nNumberOfBytesToRead) {
        ssize_t n = offset >= 0 ? pread(f->fd, p + done, nNumberOfBytesToRead - done, offset + done)
                                : read(f->fd, p + done, nNumberOfBytesToRead - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (lpNumberOfBytesRead) *lpNumberOfBytesRead = done;
            return Fail(errno == EPIPE ? ERROR_BROKEN_PIPE : ErrnoToError(errno));
        }
        // End of file is a success with a short count; a read that starts there reports zero
        // bytes.
        if (n == 0) break;
        done += static_cast<DWORD>(n);
        if (f->type != FILE_TYPE_DISK) break;  // a pipe or console gives what it has
    }
    // pread does not move the file position, so it is set here to just past the bytes read, where
    // a later call without an OVERLAPPED goes on.
    if (offset >= 0) lseek(f->fd, offset + done, SEEK_SET);
    if (lpNumberOfBytesRead) *lpNumberOfBytesRead = done;
    return TRUE;
}

BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
                      LPOVERLAPPED lpOverlapped) {
    if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = 0;
    auto f = FileOf(hFile);
    if (!f) return FALSE;
    if (f->isDir || !Writable(f->access)) return Fail(ERROR_ACCESS_DENIED);
    if (nNumberOfBytesToWrite && !lpBuffer) return Fail(ERROR_INVALID_PARAMETER);
    // The number returned replaces the caller's. If it is smaller, the call still succeeds and
    // reports the smaller count.
    nNumberOfBytesToWrite = plat::core::TestWriteLimit(nNumberOfBytesToWrite);
    const auto* p = static_cast<const char*>(lpBuffer);
    off_t offset = OverlappedOffset(lpOverlapped);
    DWORD done = 0;
    while (done < nNumberOfBytesToWrite) {
        ssize_t n = offset >= 0 ? pwrite(f->fd, p + done, nNumberOfBytesToWrite - done, offset + done)
                                : write(f->fd, p + done, nNumberOfBytesToWrite - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = done;
            // A pipe without a reader gives ERROR_NO_DATA here, while ReadFile reports EPIPE as
            // ERROR_BROKEN_PIPE.
            return Fail(errno == EPIPE ? ERROR_NO_DATA : ErrnoToError(errno));
        }
        done += static_cast<DWORD>(n);
    }
    if (offset >= 0) lseek(f->fd, offset + done, SEEK_SET);
    if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = done;
    // Nothing is stamped when no byte was written, nor for pipes and consoles.
    if (done && f->type == FILE_TYPE_DISK) StampWrite(f->fd);
    return TRUE;
}

// Works out the absolute target from the chosen base and the signed distance, then seeks there. A
// target past the end is accepted and does not make the file longer by itself.
BOOL WINAPI SetFilePointerEx(HANDLE hFile, LARGE_INTEGER liDistanceToMove, PLARGE_INTEGER lpNewFilePointer,
                             DWORD dwMoveMethod) {
    auto f = FileOf(hFile);
    if (!f) return FALSE;
    if (f->type != FILE_TYPE_DISK) return Fail(ERROR_INVALID_FUNCTION);
    LONGLONG base;
    if (dwMoveMethod == FILE_BEGIN) {
        base = 0;
    } else if (dwMoveMethod == FILE_CURRENT) {
        base = lseek(f->fd, 0, SEEK_CUR);
    } else if (dwMoveMethod == FILE_END) {
        struct stat st;
        if (fstat(f->fd, &st) != 0) return Fail(ErrnoToError(errno));
        base = st.st_size;
    } else {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    LONGLONG target;
    // With the position at 10, a distance of -20 gives -10 and is refused. A sum too large for 64
    // bits is caught by the same test.
    if (__builtin_add_overflow(base, liDistanceToMove.QuadPart, &target) || target < 0)
        return Fail(ERROR_NEGATIVE_SEEK);
    if (lseek(f->fd, target, SEEK_SET) < 0) return Fail(ErrnoToError(errno));
    if (lpNewFilePointer) lpNewFilePointer->QuadPart = target;
    return TRUE;
}

DWORD WINAPI SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod) {
    LARGE_INTEGER dist;
    // With a high part, the two halves form one signed 64-bit distance: high -1 and low -16 give
    // -16. Without one, the low part alone is signed, so it can also move backwards.
    if (lpDistanceToMoveHigh)
        dist.QuadPart = static_cast<LONGLONG>((static_cast<ULONGLONG>(static_cast<DWORD>(*lpDistanceToMoveHigh)) << 32) |
                                              static_cast<DWORD>(lDistanceToMove));
    else
        dist.QuadPart = lDistanceToMove;
    auto f = FileOf(hFile);
    if (!f) return INVALID_SET_FILE_POINTER;
    LARGE_INTEGER before;
    // Remembered because SetFilePointerEx moves the position before it is known whether the result
    // can be returned.
    before.QuadPart = lseek(f->fd, 0, SEEK_CUR);
    LARGE_INTEGER result;
    if (!SetFilePointerEx(hFile, dist, &result, dwMoveMethod)) return INVALID_SET_FILE_POINTER;
    if (!lpDistanceToMoveHigh && result.QuadPart > 0xFFFFFFFFLL) {
        // the position does not fit the one part the caller can receive
        lseek(f->fd, before.QuadPart, SEEK_SET);
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (lpDistanceToMoveHigh) *lpDistanceToMoveHigh = result.HighPart;
    // A valid low part can equal INVALID_SET_FILE_POINTER, for example at position 0xFFFFFFFF.
    // Clearing the last error lets callers tell that from a failure.
    SetLastError(NO_ERROR);
    return result.LowPart;
}

BOOL WINAPI GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize) {
    auto f = FileOf(hFile);
    if (!f) return FALSE;
    struct stat st;
    if (fstat(f->fd, &st) != 0) return Fail(ErrnoToError(errno));
    // Folders report size 0, not the size the host gives for the directory itself.
    if (lpFileSize) lpFileSize->QuadPart = f->isDir ? 0 : st.st_size;
    return TRUE;
}

DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(hFile, &size)) return INVALID_FILE_SIZE;
    if (lpFileSizeHigh) *lpFileSizeHigh = static_cast<DWORD>(size.HighPart);
    // A low part of 0xFFFFFFFF looks like INVALID_FILE_SIZE, so success is marked by a cleared
    // last error.
    SetLastError(NO_ERROR);
    return size.LowPart;
}

// Makes the current position the end of the file. At 100, a file of 300 bytes is cut to 100, and
// one of 40 grows to 100 with zero bytes.
BOOL WINAPI SetEndOfFile(HANDLE hFile) {
    auto f = FileOf(hFile);
    if (!f) return FALSE;
    if (f->isDir || !Writable(f->access)) return Fail(ERROR_ACCESS_DENIED);
    off_t pos = lseek(f->fd, 0, SEEK_CUR);
    if (pos < 0 || ftruncate(f->fd, pos) != 0) return Fail(ErrnoToError(errno));
    StampWrite(f->fd);
    return TRUE;
}

BOOL WINAPI FlushFileBuffers(HANDLE hFile) {
    auto f = FileOf(hFile);
    if (!f) return FALSE;
    if (!Writable(f->access)) return Fail(ERROR_ACCESS_DENIED);
    // Pipes and consoles have no stored data to bring to disk, so they succeed without a sync.
    if (f->type == FILE_TYPE_DISK) fdatasync(f->fd);
    return TRUE;
}

BOOL WINAPI GetFileTime(HANDLE hFile, LPFILETIME lpCreationTime, LPFILETIME lpLastAccessTime,
                        LPFILETIME lpLastWriteTime) {
    auto f = FileOf(hFile);
    if (!f) return FALSE;
    struct statx sx;
    // The empty path with AT_EMPTY_PATH asks about the descriptor itself, so the answer is right
    // even after the file has been renamed.
    if (statx(f->fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return Fail(ErrnoToError(errno));
    auto conv = [](const struct statx_timestamp& t) {
        struct timespec ts{static_cast<time_t>(t.tv_sec), static_cast<long>(t.tv_nsec)};
        return plat::core::ToFileTime(ts);
    };
    // Falls back to the write time in the same way as CreationTimeOf, so both ways of asking
    // agree.
    if (lpCreationTime) *lpCreationTime = conv((sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_mtime);
    if (lpLastAccessTime) *lpLastAccessTime = conv(sx.stx_atime);
    if (lpLastWriteTime) *lpLastWriteTime = conv(sx.stx_mtime);
    return TRUE;
}

BOOL WINAPI SetFileTime(HANDLE hFile, const FILETIME*, const FILETIME* lpLastAccessTime,
                        const FILETIME* lpLastWriteTime) {
    auto f = FileOf(hFile);
    if (!f) return FALSE;
    // FILE_WRITE_ATTRIBUTES is enough on its own, since setting times does not touch the data.
    if (!Writable(f->access) && !(f->access & FILE_WRITE_ATTRIBUTES)) return Fail(ERROR_ACCESS_DENIED);
    // the creation time is not kept by the host; a zero or all-ones time leaves a time as it is
    auto pick = [](const FILETIME* ft) {
        // UTIME_OMIT is the starting value, so a null pointer also leaves its time unchanged.
        struct timespec ts{0, UTIME_OMIT};
        if (ft && !(ft->dwLowDateTime == 0 && ft->dwHighDateTime == 0) &&
            !(ft->dwLowDateTime == 0xFFFFFFFF && ft->dwHighDateTime == 0xFFFFFFFF))
            ts = plat::core::ToTimespec(*ft);
        return ts;
    };
    struct timespec times[2] = {pick(lpLastAccessTime), pick(lpLastWriteTime)};
    if (futimens(f->fd, times) != 0) return Fail(ErrnoToError(errno));
    return TRUE;
}

DWORD WINAPI GetFileType(HANDLE hFile) {
    auto f = FileOf(hFile);
    if (!f) return FILE_TYPE_UNKNOWN;
    // Cleared so that a caller can tell this result from the FILE_TYPE_UNKNOWN of an invalid
    // handle, which sets an error.
    SetLastError(NO_ERROR);
    return f->type;
}

HANDLE WINAPI GetStdHandle(DWORD nStdHandle) {
    if (nStdHandle == STD_INPUT_HANDLE) return StdHandle(0);
    if (nStdHandle == STD_OUTPUT_HANDLE) return StdHandle(1);
    if (nStdHandle == STD_ERROR_HANDLE) return StdHandle(2);
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_HANDLE_VALUE;
}

// Removes a file name after the attribute and share checks. If the open handles share deletion,
// the name goes at once while their descriptors go on working.
BOOL WINAPI DeleteFileW(LPCWSTR lpFileName) {
    fs::path host;
    if (!Map(lpFileName, host)) return FALSE;
    std::lock_guard<std::mutex> guard(g_shareLock);
    struct stat st;
    // lstat looks at the name itself, so a link is removed and not the file it leads to.
    if (lstat(host.c_str(), &st) != 0) return Fail(plat::MissingError(host));
    if (S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    if (plat::core::AttributesOf(host, st) & FILE_ATTRIBUTE_READONLY) return Fail(ERROR_ACCESS_DENIED);
    // Everything is shared on this side, so the only thing that can refuse the call is an open
    // data handle without FILE_SHARE_DELETE.
    if (!SharingAllowsLocked(st, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE))
        return Fail(ERROR_SHARING_VIOLATION);
    if (unlink(host.c_str()) != 0) return Fail(ErrnoToError(errno));
    // Taken after AttributesOf has returned, because that function may lock the same non-recursive
    // mutex. The order is g_shareLock first, then g_attrLock; the reverse elsewhere could
    // deadlock.
    std::lock_guard<std::mutex> attrGuard(g_attrLock);
    // The link count dates from before the unlink, so 1 means the last name is gone. The host may
    // then reuse the inode number, and a leftover entry would give a new file the old attributes.
    if (st.st_nlink <= 1) FallbackAttributes().erase({st.st_dev, st.st_ino});
    return TRUE;
}

// Renames a file or folder, or records the request for the next restart. Where the host cannot
// rename across file systems, a file may be copied and its source deleted instead.
BOOL WINAPI MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags) {
    if (dwFlags & MOVEFILE_DELAY_UNTIL_REBOOT) {
        if (!lpExistingFileName) return Fail(ERROR_INVALID_PARAMETER);
        std::u16string from, to;
        if (!plat::FullWinPath(lpExistingFileName, from)) return Fail(ERROR_INVALID_NAME);
        // A null or empty new name leaves the target empty, which records a deletion.
        if (lpNewFileName && *lpNewFileName && !plat::FullWinPath(lpNewFileName, to)) return Fail(ERROR_INVALID_NAME);
        return plat::core::RecordPendingRename(from, to, (dwFlags & MOVEFILE_REPLACE_EXISTING) != 0) ? TRUE : FALSE;
    }
    fs::path src, dst;
    if (!Map(lpExistingFileName, src) || !Map(lpNewFileName, dst)) return FALSE;
    std::lock_guard<std::mutex> guard(g_shareLock);
    struct stat sst, dstSt;
    if (lstat(src.c_str(), &sst) != 0) return Fail(plat::MissingError(src));
    if (!SharingAllowsLocked(sst, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE))
        return Fail(ERROR_SHARING_VIOLATION);
    if (!ParentIsFolder(dst)) return Fail(ERROR_PATH_NOT_FOUND);
    // the new name keeps the case it was given, also when only the case changes
    std::u16string newName(lpNewFileName);
    size_t cut = newName.find_last_of(u"\\/");
    std::u16string last = cut == std::u16string::npos ? newName : newName.substr(cut + 1);
    std::u16string lastFull;
    // Where the full form can be built, its last part is used in place of the text as typed.
    if (plat::FullWinPath(newName, lastFull)) last = lastFull.substr(lastFull.find_last_of(u'\\') + 1);
    // The folder comes from the mapped path but the last part from the caller, so a change from
    // "a.txt" to "A.txt" reaches the host as a real rename.
    fs::path target = dst.parent_path() / plat::ToUtf8(last);
    if (lstat(dst.c_str(), &dstSt) == 0) {
        // The same device and inode means the file is being renamed onto itself, as in a change of
        // case, so the rules for replacing do not apply.
        bool same = dstSt.st_dev == sst.st_dev && dstSt.st_ino == sst.st_ino;
        if (!same) {
            if (!(dwFlags & MOVEFILE_REPLACE_EXISTING)) return Fail(ERROR_ALREADY_EXISTS);
            if (S_ISDIR(dstSt.st_mode) || S_ISDIR(sst.st_mode)) return Fail(ERROR_ACCESS_DENIED);
            if (plat::core::AttributesOf(dst, dstSt) & FILE_ATTRIBUTE_READONLY) return Fail(ERROR_ACCESS_DENIED);
            // An open target gives ERROR_ACCESS_DENIED, whereas an open source gives
            // ERROR_SHARING_VIOLATION above.
            if (!SharingAllowsLocked(dstSt, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE))
                return Fail(ERROR_ACCESS_DENIED);
            // When the existing name is spelled differently, rename would not replace it and two
            // names differing only in case would remain.
            if (dst != target) unlink(dst.c_str());
        }
    }
    if (rename(src.c_str(), target.c_str()) == 0) return TRUE;
    if (errno != EXDEV) return Fail(ErrnoToError(errno));
    if (!(dwFlags & MOVEFILE_COPY_ALLOWED)) return Fail(ERROR_NOT_SAME_DEVICE);
    if (S_ISDIR(sst.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    if (!CopyHostFile(src, target, sst)) return FALSE;
    // The source goes only after the copy has succeeded, so a failed copy leaves it in place.
    unlink(src.c_str());
    return TRUE;
}

BOOL WINAPI MoveFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName) {
    // Without MOVEFILE_REPLACE_EXISTING, a different file that already has the new name makes the
    // move fail.
    return MoveFileExW(lpExistingFileName, lpNewFileName, MOVEFILE_COPY_ALLOWED);
}

// Copies under g_shareLock to the end, so opens, deletes and moves in this process wait until the
// copy is complete.
BOOL WINAPI CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists) {
    fs::path src, dst;
    if (!Map(lpExistingFileName, src) || !Map(lpNewFileName, dst)) return FALSE;
    std::lock_guard<std::mutex> guard(g_shareLock);
    struct stat sst, dstSt;
    if (stat(src.c_str(), &sst) != 0) return Fail(plat::MissingError(src));
    if (S_ISDIR(sst.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    // FILE_SHARE_WRITE is left out, so a source that another handle has open for writing is
    // refused.
    if (!SharingAllowsLocked(sst, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE))
        return Fail(ERROR_SHARING_VIOLATION);
    if (stat(dst.c_str(), &dstSt) == 0) {
        if (bFailIfExists) return Fail(ERROR_FILE_EXISTS);
        // Must be caught before copying: opening the target with O_TRUNC would empty the source.
        if (dstSt.st_dev == sst.st_dev && dstSt.st_ino == sst.st_ino) return Fail(ERROR_SHARING_VIOLATION);
        if (S_ISDIR(dstSt.st_mode)) return Fail(ERROR_ACCESS_DENIED);
        if (plat::core::AttributesOf(dst, dstSt) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN))
            return Fail(ERROR_ACCESS_DENIED);
        // Nothing is shared here, so a target that is open for data through any handle of this
        // process is refused.
        if (!SharingAllowsLocked(dstSt, GENERIC_WRITE, 0)) return Fail(ERROR_SHARING_VIOLATION);
    } else if (!ParentIsFolder(dst)) {
        return Fail(ERROR_PATH_NOT_FOUND);
    }
    return CopyHostFile(src, dst, sst) ? TRUE : FALSE;
}

BOOL WINAPI CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES) {
    fs::path host;
    if (!Map(lpPathName, host)) return FALSE;
    struct stat st;
    // Any existing name counts, whether a file, a folder or a link.
    if (lstat(host.c_str(), &st) == 0) return Fail(ERROR_ALREADY_EXISTS);
    if (!ParentIsFolder(host)) return Fail(ERROR_PATH_NOT_FOUND);
    if (mkdir(host.c_str(), 0700) != 0) return Fail(ErrnoToError(errno));
    return TRUE;
}

BOOL WINAPI RemoveDirectoryW(LPCWSTR lpPathName) {
    fs::path host;
    if (!Map(lpPathName, host)) return FALSE;
    struct stat st;
    if (lstat(host.c_str(), &st) != 0) return Fail(plat::MissingError(host));
    if (!S_ISDIR(st.st_mode)) return Fail(ERROR_DIRECTORY);
    // POSIX allows either code for a folder that is not empty, so both give the same error.
    if (rmdir(host.c_str()) != 0) return Fail(errno == ENOTEMPTY || errno == EEXIST ? ERROR_DIR_NOT_EMPTY : ErrnoToError(errno));
    return TRUE;
}

DWORD WINAPI GetFileAttributesW(LPCWSTR lpFileName) {
    fs::path host;
    if (!Map(lpFileName, host)) return INVALID_FILE_ATTRIBUTES;
    struct stat st;
    // stat follows links, so a link whose target is gone is reported as missing.
    if (stat(host.c_str(), &st) != 0) {
        SetLastError(plat::MissingError(host));
        return INVALID_FILE_ATTRIBUTES;
    }
    return plat::core::AttributesOf(host, st);
}

BOOL WINAPI GetFileAttributesExW(LPCWSTR lpFileName, GET_FILEEX_INFO_LEVELS fInfoLevelId, LPVOID lpFileInformation) {
    if (fInfoLevelId != GetFileExInfoStandard || !lpFileInformation) return Fail(ERROR_INVALID_PARAMETER);
    fs::path host;
    if (!Map(lpFileName, host)) return FALSE;
    struct stat st;
    if (stat(host.c_str(), &st) != 0) return Fail(plat::MissingError(host));
    auto* info = static_cast<LPWIN32_FILE_ATTRIBUTE_DATA>(lpFileInformation);
    info->dwFileAttributes = plat::core::AttributesOf(host, st);
    info->ftCreationTime = plat::core::CreationTimeOf(host, st);
    info->ftLastAccessTime = plat::core::ToFileTime(st.st_atim);
    info->ftLastWriteTime = plat::core::ToFileTime(st.st_mtim);
    ULONGLONG size = S_ISDIR(st.st_mode) ? 0 : static_cast<ULONGLONG>(st.st_size);
    // The size is split into two halves: 5368709120 bytes give a high part of 1 and a low part of
    // 1073741824.
    info->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    info->nFileSizeLow = static_cast<DWORD>(size);
    return TRUE;
}

BOOL WINAPI SetFileAttributesW(LPCWSTR lpFileName, DWORD dwFileAttributes) {
    fs::path host;
    if (!Map(lpFileName, host)) return FALSE;
    struct stat st;
    if (stat(host.c_str(), &st) != 0) return Fail(plat::MissingError(host));
    // NORMAL means no attributes and is ignored beside others. Passing it alone gives 0, which
    // also makes a read-only file writable again.
    DWORD a = dwFileAttributes == FILE_ATTRIBUTE_NORMAL ? 0 : dwFileAttributes & ~FILE_ATTRIBUTE_NORMAL;
    return plat::core::StoreAttributes(host, a) ? TRUE : FALSE;
}

}  // extern "C"
