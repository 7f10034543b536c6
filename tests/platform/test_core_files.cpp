// File handles and file operations by name, with Windows' results and last errors.
#include <sys/stat.h>

#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "machine.h"
#include "plat/test_kernel.h"
#include "winbase.h"
#include "winerror.h"

namespace {

using plenaro_test::MachineTest;
namespace fs = std::filesystem;

// Exercises opening, sharing, reading, moving, copying, deleting and searching files through the
// Windows calls, and checks both the result and the last error of each. Tests set up and inspect
// files directly on the host with Put, Slurp and DriveC, so a fault in the calls under test cannot
// hide itself. Many tests run a table of cases in which the last error is set to a known value
// first. Handles are closed before the next step because an open handle's share mode affects later
// opens, moves and deletions.
class CoreFiles : public MachineTest {
protected:
    // Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string,
    // so absence has to be checked separately with exists.
    std::string Slurp(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Creates or truncates the host file. The temporary stream closes at the end of the statement,
    // so the data is in the file before the next call looks at it.
    void Put(const fs::path& p, const std::string& data) { std::ofstream(p, std::ios::binary) << data; }
    // Leaves out the security and template arguments, which these tests do not use; flags also
    // carries the file attributes.
    HANDLE Open(const char16_t* name, DWORD access, DWORD share, DWORD disposition, DWORD flags = 0) {
        return CreateFileW(name, access, share, nullptr, disposition, flags, nullptr);
    }
};

TEST_F(CoreFiles, DispositionsGiveWindowsResultsAndLastErrors) {
    const char16_t* name = u"C:\\ProgramData\\d.bin";
    // The steps build on each other: the file is absent for the first two, made by the third and
    // kept from then on, so their order cannot be changed.
    struct Step {
        DWORD disposition;
        bool ok;
        DWORD error;
        const char* contentAfter;  // null when the file is missing after the step
    } steps[] = {
        {OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND, nullptr},
        {TRUNCATE_EXISTING, false, ERROR_FILE_NOT_FOUND, nullptr},
        {CREATE_NEW, true, ERROR_SUCCESS, ""},
        {CREATE_NEW, false, ERROR_FILE_EXISTS, "data"},
        {OPEN_EXISTING, true, ERROR_SUCCESS, "data"},
        {OPEN_ALWAYS, true, ERROR_ALREADY_EXISTS, "data"},
        {CREATE_ALWAYS, true, ERROR_ALREADY_EXISTS, ""},
        {TRUNCATE_EXISTING, true, ERROR_SUCCESS, ""},
    };
    for (const auto& s : steps) {
        // An existing file is refilled before each step, so an empty file afterwards shows that
        // the open truncated it and "data" shows that it did not.
        if (fs::exists(DriveC("ProgramData/d.bin"))) Put(DriveC("ProgramData/d.bin"), "data");
        // An arbitrary value, so a successful open that leaves the last error untouched is caught
        // too.
        SetLastError(12345);
        HANDLE h = Open(name, GENERIC_READ | GENERIC_WRITE, 0, s.disposition);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, s.ok) << s.disposition;
        // OPEN_ALWAYS and CREATE_ALWAYS succeed on an existing file and still report
        // ERROR_ALREADY_EXISTS; the caller learns from this whether the file was there.
        EXPECT_EQ(GetLastError(), s.error) << s.disposition;
        if (h != INVALID_HANDLE_VALUE) {
            // Each handle is opened without sharing, so leaving one open would make the next step
            // fail with a sharing violation.
            EXPECT_TRUE(CloseHandle(h));
        }
        if (s.contentAfter) {
            EXPECT_EQ(Slurp(DriveC("ProgramData/d.bin")), s.contentAfter) << s.disposition;
        } else {
            EXPECT_FALSE(fs::exists(DriveC("ProgramData/d.bin")));
        }
    }
    // OPEN_ALWAYS on a missing file creates it and clears the last error
    SetLastError(12345);
    HANDLE h = Open(u"C:\\ProgramData\\new.bin", GENERIC_WRITE, 0, OPEN_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_SUCCESS);
    CloseHandle(h);
    // the folder must exist
    EXPECT_EQ(Open(u"C:\\NoSuchDir\\x.bin", GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_PATH_NOT_FOUND);
    // Truncating needs write access. The file does not exist either, so the result shows that the
    // arguments are checked before the file is looked up.
    EXPECT_EQ(Open(u"C:\\ProgramData\\x.bin", GENERIC_READ, 0, TRUNCATE_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
    // 9 is none of the defined dispositions.
    EXPECT_EQ(Open(u"C:\\ProgramData\\x.bin", GENERIC_READ, 0, 9), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
}

TEST_F(CoreFiles, NameEndingInABackslashIsInvalid) {
    Put(DriveC("ProgramData/there.bin"), "data");
    // A trailing separator of either kind rules out a file, whether it exists or would be created,
    // and backup semantics do not help. Only a folder opened with backup semantics may be named
    // this way. Without that flag the error is the invalid name, not the access error that a
    // folder gives without the separator.
    struct Case {
        const char16_t* name;
        DWORD disposition, flags;
        bool ok;
    } cases[] = {
        {u"C:\\ProgramData\\there.bin\\", OPEN_EXISTING, 0, false},
        {u"C:\\ProgramData\\there.bin/", OPEN_EXISTING, 0, false},
        {u"C:\\ProgramData\\new.bin\\", CREATE_ALWAYS, 0, false},
        {u"C:\\ProgramData\\new.bin\\", OPEN_ALWAYS, 0, false},
        {u"C:\\ProgramData\\", OPEN_EXISTING, 0, false},
        {u"C:\\ProgramData\\there.bin\\", OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, false},
        {u"C:\\ProgramData\\", OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, true},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        SetLastError(0);
        HANDLE h = Open(c.name, GENERIC_READ, FILE_SHARE_READ, c.disposition, c.flags);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.ok);
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        else EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_NAME);
    }
    // The refused creations must not leave a file behind under the name without its separator, and
    // the existing file must keep its data.
    EXPECT_FALSE(fs::exists(DriveC("ProgramData/new.bin")));
    EXPECT_EQ(Slurp(DriveC("ProgramData/there.bin")), "data");
}

TEST_F(CoreFiles, ReadWriteSeekAndSize) {
    HANDLE h = Open(u"C:\\ProgramData\\rw.bin", GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(h, "hello world", 11, &done, nullptr));
    EXPECT_EQ(done, 11u);
    // A non-zero start value proves that the high part is written even when it is 0.
    DWORD high = 7;
    EXPECT_EQ(GetFileSize(h, &high), 11u);
    EXPECT_EQ(high, 0u);
    // The write left the position at 11, so it has to go back before the text can be read.
    EXPECT_EQ(SetFilePointer(h, 6, nullptr, FILE_BEGIN), 6u);
    char buf[32] = {};
    // Asking for 32 bytes with only 5 left is a success with a short count, so callers must use
    // done and not the size they asked for.
    ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &done, nullptr));
    EXPECT_EQ(done, 5u);
    EXPECT_EQ(std::string(buf, done), "world");
    // at the end: success with nothing read
    ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &done, nullptr));
    EXPECT_EQ(done, 0u);
    // 11 - 5 = 6 from the end, and then 6 - 2 = 4 from the current position.
    EXPECT_EQ(SetFilePointer(h, -5, nullptr, FILE_END), 6u);
    EXPECT_EQ(SetFilePointer(h, -2, nullptr, FILE_CURRENT), 4u);
    // before the start: INVALID_SET_FILE_POINTER, ERROR_NEGATIVE_SEEK, position kept
    EXPECT_EQ(SetFilePointer(h, -100, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_NEGATIVE_SEEK);
    // A move of zero only reports the position, which is still the 4 from before the failed seek.
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 4u);
    // Cuts the file at the current position, 4, leaving "hell".
    ASSERT_TRUE(SetEndOfFile(h));
    LARGE_INTEGER size;
    ASSERT_TRUE(GetFileSizeEx(h, &size));
    EXPECT_EQ(size.QuadPart, 4);
    // the high part: 4 GiB + 16 as a position, without writing there
    LONG hi = 1;
    // A low half of 0xFFFFFFFF can be a valid position and looks like INVALID_SET_FILE_POINTER, so
    // a success must clear the last error for callers to tell them apart.
    SetLastError(99);
    EXPECT_EQ(SetFilePointer(h, 16, &hi, FILE_BEGIN), 16u);
    EXPECT_EQ(hi, 1);
    EXPECT_EQ(GetLastError(), (DWORD)NO_ERROR);
    LARGE_INTEGER dist, now;
    dist.QuadPart = 0;
    ASSERT_TRUE(SetFilePointerEx(h, dist, &now, FILE_CURRENT));
    // The high part counts units of 4 GiB: 1 * 2^32 + 16.
    EXPECT_EQ(now.QuadPart, (1LL << 32) + 16);
    // without the high part a position past 4 GiB cannot be given
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetFileType(h), (DWORD)FILE_TYPE_DISK);
    EXPECT_TRUE(FlushFileBuffers(h));
    // OVERLAPPED offsets on a synchronous handle
    OVERLAPPED ov = {};
    // The offset here takes the place of the file position, which is far beyond the end. Offset 1
    // in "hell" gives "el".
    ov.Offset = 1;
    ASSERT_TRUE(ReadFile(h, buf, 2, &done, &ov));
    EXPECT_EQ(std::string(buf, done), "el");
    EXPECT_TRUE(CloseHandle(h));
    // A closed handle is no longer valid, so a second close and a read through it both fail.
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
    EXPECT_FALSE(ReadFile(h, buf, 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
}

TEST_F(CoreFiles, AccessIsEnforcedOnTheHandle) {
    Put(DriveC("ProgramData/a.txt"), "abc");
    // Both handles in this part share reading and writing, so the refusals below come from the
    // handle's own access and not from sharing.
    HANDLE r = Open(u"C:\\ProgramData\\a.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    ASSERT_NE(r, INVALID_HANDLE_VALUE);
    DWORD done;
    EXPECT_FALSE(WriteFile(r, "x", 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
    // Changing the length counts as writing, so it needs write access as well.
    EXPECT_FALSE(SetEndOfFile(r));
    HANDLE w = Open(u"C:\\ProgramData\\a.txt", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    ASSERT_NE(w, INVALID_HANDLE_VALUE);
    char c;
    // Write access does not include reading.
    EXPECT_FALSE(ReadFile(w, &c, 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
    CloseHandle(r);
    CloseHandle(w);
    // append-only data access writes at the end
    HANDLE a = Open(u"C:\\ProgramData\\a.txt", FILE_APPEND_DATA, 0, OPEN_EXISTING);
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    // Moving to the start must have no effect on an append-only handle: "de" still lands after
    // "abc".
    SetFilePointer(a, 0, nullptr, FILE_BEGIN);
    ASSERT_TRUE(WriteFile(a, "de", 2, &done, nullptr));
    CloseHandle(a);
    EXPECT_EQ(Slurp(DriveC("ProgramData/a.txt")), "abcde");
}

TEST_F(CoreFiles, ShareModesBetweenHandles) {
    const char16_t* name = u"C:\\ProgramData\\s.txt";
    Put(DriveC("ProgramData/s.txt"), "x");
    // Each handle's access must be allowed by the other's share mode, in both directions. In the
    // second row the new handle wants to write but the first shares only reading. In the fourth
    // the first already writes and the second does not agree to that.
    struct Case {
        DWORD firstAccess, firstShare, secondAccess, secondShare;
        bool secondOpens;
    } cases[] = {
        {GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, true},
        {GENERIC_READ, FILE_SHARE_READ, GENERIC_WRITE, FILE_SHARE_READ, false},
        {GENERIC_READ, 0, GENERIC_READ, FILE_SHARE_READ, false},
        {GENERIC_WRITE, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, false},  // second must share writing
        {GENERIC_WRITE, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
        {GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, GENERIC_WRITE,
         FILE_SHARE_READ | FILE_SHARE_WRITE, true},
        {0, 0, GENERIC_READ, 0, true},  // a handle without data access blocks nobody
        {GENERIC_READ, FILE_SHARE_READ, DELETE, FILE_SHARE_READ, false},
        {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, DELETE, FILE_SHARE_READ, true},
    };
    for (const auto& c : cases) {
        HANDLE first = Open(name, c.firstAccess, c.firstShare, OPEN_EXISTING);
        ASSERT_NE(first, INVALID_HANDLE_VALUE);
        HANDLE second = Open(name, c.secondAccess, c.secondShare, OPEN_EXISTING);
        EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.secondOpens) << c.firstAccess << "/" << c.firstShare << " then "
                                                                 << c.secondAccess << "/" << c.secondShare;
        if (second == INVALID_HANDLE_VALUE)
            EXPECT_EQ(GetLastError(), (DWORD)ERROR_SHARING_VIOLATION);
        else
            CloseHandle(second);
        // Closed in each round, so the next row starts with no handle open on the file.
        CloseHandle(first);
    }
    // deleting and moving need the open handles to share deletion
    HANDLE h = Open(name, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    // This handle shares reading only, so the name can be neither removed nor changed while it is
    // open.
    EXPECT_FALSE(DeleteFileW(name));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(MoveFileW(name, u"C:\\ProgramData\\moved.txt"));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_SHARING_VIOLATION);
    CloseHandle(h);
    // Succeeds once the handle is closed, which also shows that the refused move left the file
    // where it was.
    EXPECT_TRUE(DeleteFileW(name));
}

TEST_F(CoreFiles, SharingHoldsAcrossThreads) {
    const char16_t* name = u"C:\\ProgramData\\t.txt";
    HANDLE h = Open(name, GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD error = 0;
    std::thread([&] {
        HANDLE other = Open(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
        // The last error belongs to the thread that made the call, so it is picked up here and
        // handed out through the shared variable. The immediate join makes reading it afterwards
        // sound.
        error = other == INVALID_HANDLE_VALUE ? GetLastError() : 0;
        if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
    }).join();
    EXPECT_EQ(error, (DWORD)ERROR_SHARING_VIOLATION);
    CloseHandle(h);
}

TEST_F(CoreFiles, DeleteOnCloseAndPrivatePermissions) {
    HANDLE h = Open(u"C:\\ProgramData\\gone.tmp", GENERIC_WRITE, 0, CREATE_NEW,
                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(fs::exists(DriveC("ProgramData/gone.tmp")));
    struct stat st;
    // The permissions are read from the host file, since the Windows attributes do not show them.
    ASSERT_EQ(stat(DriveC("ProgramData/gone.tmp").c_str(), &st), 0);
    // No permission bit may be set for the group or for others.
    EXPECT_EQ(st.st_mode & 077, 0u);
    // Closing the only handle removes the file, without any call to delete it.
    CloseHandle(h);
    EXPECT_FALSE(fs::exists(DriveC("ProgramData/gone.tmp")));
}

TEST_F(CoreFiles, AttributesAndReadOnlyFiles) {
    Put(DriveC("ProgramData/f.txt"), "x");
    // A plain host file that never had attributes set is reported as an archive file.
    EXPECT_EQ(GetFileAttributesW(u"C:\\ProgramData\\f.txt"), (DWORD)FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(GetFileAttributesW(u"C:\\ProgramData"), (DWORD)FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributesW(u"C:\\ProgramData\\missing.txt"), INVALID_FILE_ATTRIBUTES);
    // An absent file in an existing folder and an absent folder give different errors, and callers
    // can tell the two cases apart.
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GetFileAttributesW(u"C:\\Missing\\missing.txt"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_PATH_NOT_FOUND);

    // Setting replaces the attributes rather than adding to them, so the archive bit is gone in
    // the next check.
    ASSERT_TRUE(SetFileAttributesW(u"C:\\ProgramData\\f.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(GetFileAttributesW(u"C:\\ProgramData\\f.txt"), (DWORD)(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY));
    // read-only: no writing, no deleting; reading is fine
    EXPECT_EQ(Open(u"C:\\ProgramData\\f.txt", GENERIC_WRITE, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
    EXPECT_FALSE(DeleteFileW(u"C:\\ProgramData\\f.txt"));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
    HANDLE r = Open(u"C:\\ProgramData\\f.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    EXPECT_NE(r, INVALID_HANDLE_VALUE);
    CloseHandle(r);
    // Takes the read-only attribute away again, without which the deletion below would be refused.
    ASSERT_TRUE(SetFileAttributesW(u"C:\\ProgramData\\f.txt", FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetFileAttributesW(u"C:\\ProgramData\\f.txt"), (DWORD)FILE_ATTRIBUTE_NORMAL);
    EXPECT_TRUE(DeleteFileW(u"C:\\ProgramData\\f.txt"));

    WIN32_FILE_ATTRIBUTE_DATA data;
    Put(DriveC("ProgramData/g.txt"), "12345");
    // The name differs in case from the host file, so the lookup must ignore case along the whole
    // path.
    ASSERT_TRUE(GetFileAttributesExW(u"c:\\programdata\\G.TXT", GetFileExInfoStandard, &data));
    EXPECT_EQ(data.nFileSizeLow, 5u);
    EXPECT_EQ(data.dwFileAttributes, (DWORD)FILE_ATTRIBUTE_ARCHIVE);
}

TEST_F(CoreFiles, FileTimes) {
    HANDLE h = Open(u"C:\\ProgramData\\time.txt", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The third member is the day of the week, which the conversion ignores. The value is 15 March
    // 2024, 10:20:30.
    SYSTEMTIME st = {2024, 3, 0, 15, 10, 20, 30, 0};
    FILETIME ft, got;
    ASSERT_TRUE(SystemTimeToFileTime(&st, &ft));
    // Null leaves a time unchanged, so only the last write time is set.
    ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &ft));
    ASSERT_TRUE(GetFileTime(h, nullptr, nullptr, &got));
    EXPECT_EQ(CompareFileTime(&ft, &got), 0);
    CloseHandle(h);
    WIN32_FIND_DATAW fd;
    HANDLE f = FindFirstFileW(u"C:\\ProgramData\\time.txt", &fd);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    // The search must report the same time as the handle did.
    EXPECT_EQ(CompareFileTime(&fd.ftLastWriteTime, &ft), 0);
    FindClose(f);
}

TEST_F(CoreFiles, WritesUnderTheTestClockCarryItsTime) {
    SYSTEMTIME local = {2025, 2, 0, 28, 10, 0, 0, 0};
    // The bias is in minutes and is added to local time to get UTC: 10:00 - 540 minutes = 01:00 on
    // the same day.
    PlatTestSetTimeZoneBias(-540);
    PlatTestSetLocalTime(&local);
    HANDLE h = Open(u"C:\\ProgramData\\clock.log", GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // One minute passes between creating and writing, so 01:01 in the result means the time of the
    // write and not of the creation.
    PlatTestAdvanceClock(60000);
    DWORD done;
    ASSERT_TRUE(WriteFile(h, "x", 1, &done, nullptr));
    FILETIME written;
    ASSERT_TRUE(GetFileTime(h, nullptr, nullptr, &written));
    CloseHandle(h);
    SYSTEMTIME st;
    ASSERT_TRUE(FileTimeToSystemTime(&written, &st));
    EXPECT_EQ(st.wYear, 2025);
    EXPECT_EQ(st.wDay, 28);
    EXPECT_EQ(st.wHour, 1);  // UTC
    EXPECT_EQ(st.wMinute, 1);
    WIN32_FIND_DATAW fd;
    HANDLE f = FindFirstFileW(u"C:\\ProgramData\\clock.log", &fd);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    // The time must outlast the handle and be found again by name.
    EXPECT_EQ(CompareFileTime(&fd.ftLastWriteTime, &written), 0);
    FindClose(f);
}

TEST_F(CoreFiles, DeleteMoveAndCopy) {
    Put(DriveC("ProgramData/a.txt"), "A");
    Put(DriveC("ProgramData/b.txt"), "B");
    EXPECT_FALSE(DeleteFileW(u"C:\\ProgramData\\none.txt"));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
    // A folder is not deleted by the file call, and the error is a refusal rather than a file not
    // found.
    EXPECT_FALSE(DeleteFileW(u"C:\\ProgramData"));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);

    // Without the replace flag an existing target stops the move, and both files stay as they
    // were.
    EXPECT_FALSE(MoveFileW(u"C:\\ProgramData\\a.txt", u"C:\\ProgramData\\b.txt"));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(MoveFileExW(u"C:\\ProgramData\\a.txt", u"C:\\ProgramData\\b.txt", MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(Slurp(DriveC("ProgramData/b.txt")), "A");
    EXPECT_FALSE(fs::exists(DriveC("ProgramData/a.txt")));
    EXPECT_FALSE(MoveFileW(u"C:\\ProgramData\\a.txt", u"C:\\ProgramData\\c.txt"));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
    // a change of case only renames
    EXPECT_TRUE(MoveFileW(u"C:\\ProgramData\\b.txt", u"C:\\ProgramData\\B.TXT"));
    EXPECT_TRUE(fs::exists(DriveC("ProgramData/B.TXT")));
    // Checks the exact spelling on the host, where names that differ only in case are different
    // files.
    EXPECT_FALSE(fs::exists(DriveC("ProgramData/b.txt")));
    // between drive C: and the host (another file system possibly): copied and removed
    fs::path outside = plenaro_test::MakeScratchDir("outside");
    // Drive Z: stands for the host's root, so the absolute host path can follow the drive letter
    // once its slashes are turned round.
    std::u16string target = u"Z:" + std::u16string((outside / "moved.txt").u16string());
    for (auto& c : target)
        if (c == u'/') c = u'\\';
    // A move to another file system cannot be a simple rename, yet it must give the same result
    // for the caller.
    EXPECT_TRUE(MoveFileW(u"C:\\ProgramData\\B.TXT", target.c_str()));
    EXPECT_EQ(Slurp(outside / "moved.txt"), "A");
    fs::remove_all(outside);

    Put(DriveC("ProgramData/src.txt"), "source");
    // The last argument makes the copy fail if the target exists. The first copy finds none, and
    // the same call made again is refused.
    EXPECT_TRUE(CopyFileW(u"C:\\ProgramData\\src.txt", u"C:\\ProgramData\\dst.txt", TRUE));
    EXPECT_EQ(Slurp(DriveC("ProgramData/dst.txt")), "source");
    EXPECT_FALSE(CopyFileW(u"C:\\ProgramData\\src.txt", u"C:\\ProgramData\\dst.txt", TRUE));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_EXISTS);
    // The source gets new content, so the next check can tell an overwritten target from the first
    // copy.
    Put(DriveC("ProgramData/src.txt"), "second");
    EXPECT_TRUE(CopyFileW(u"C:\\ProgramData\\src.txt", u"C:\\ProgramData\\dst.txt", FALSE));
    EXPECT_EQ(Slurp(DriveC("ProgramData/dst.txt")), "second");
    EXPECT_FALSE(CopyFileW(u"C:\\ProgramData\\none.txt", u"C:\\ProgramData\\x.txt", FALSE));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
    // The source is there this time, so the path error comes from the target's folder.
    EXPECT_FALSE(CopyFileW(u"C:\\ProgramData\\src.txt", u"C:\\NoDir\\x.txt", FALSE));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_PATH_NOT_FOUND);
}

TEST_F(CoreFiles, Folders) {
    EXPECT_TRUE(CreateDirectoryW(u"C:\\ProgramData\\Vendor", nullptr));
    // The same folder in other letters counts as existing, even though the host would allow both.
    EXPECT_FALSE(CreateDirectoryW(u"C:\\programdata\\VENDOR", nullptr));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
    // Only the last level is created, so the parent "a" must be there first.
    EXPECT_FALSE(CreateDirectoryW(u"C:\\ProgramData\\a\\b", nullptr));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_PATH_NOT_FOUND);
    Put(DriveC("ProgramData/Vendor/f"), "x");
    EXPECT_FALSE(RemoveDirectoryW(u"C:\\ProgramData\\Vendor"));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_DIR_NOT_EMPTY);
    // Something exists under this name but it is a file, which gives ERROR_DIRECTORY rather than a
    // not-found error.
    EXPECT_FALSE(RemoveDirectoryW(u"C:\\ProgramData\\Vendor\\f"));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_DIRECTORY);
    EXPECT_TRUE(DeleteFileW(u"C:\\ProgramData\\Vendor\\F"));
    // Possible only now that the folder is empty; the spelling again differs from the one it was
    // made with.
    EXPECT_TRUE(RemoveDirectoryW(u"C:\\ProgramData\\vendor"));
    EXPECT_FALSE(RemoveDirectoryW(u"C:\\ProgramData\\vendor"));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
    // a folder opens as a file only with backup semantics
    EXPECT_EQ(Open(u"C:\\ProgramData", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
    // With this flag a folder can be opened as a handle, where the same call without it was
    // refused.
    HANDLE d = Open(u"C:\\ProgramData", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    EXPECT_NE(d, INVALID_HANDLE_VALUE);
    CloseHandle(d);
}

TEST_F(CoreFiles, FindWithWildcards) {
    // The mixed case, the name without a dot and the subfolder each matter to one of the patterns
    // below.
    fs::create_directories(DriveC("Data/Sub"));
    for (const char* n : {"alpha.txt", "Beta.TXT", "gamma.log", "readme", "a1.txt", "a22.txt"})
        Put(DriveC(std::string("Data/") + n), "x");
    // Collects the names in the order in which the search gives them, so the comparisons also fix
    // the order. No match gives an empty list.
    auto list = [](const char16_t* pattern) {
        std::vector<std::u16string> names;
        WIN32_FIND_DATAW fd;
        HANDLE h = FindFirstFileW(pattern, &fd);
        if (h == INVALID_HANDLE_VALUE) return names;
        // FindFirstFileW already returns the first entry, so it is stored before the next one is
        // asked for.
        do names.push_back(fd.cFileName);
        while (FindNextFileW(h, &fd));
        // The loop ends on any failure, and this error shows that the end was reached. It has to
        // be read before FindClose, which could change it.
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_NO_MORE_FILES);
        EXPECT_TRUE(FindClose(h));
        return names;
    };
    using V = std::vector<std::u16string>;
    // The two dot entries come first, then files and folders together, sorted without regard to
    // case: "Beta.TXT" stands between "alpha.txt" and "gamma.log".
    EXPECT_EQ(list(u"C:\\Data\\*"),
              (V{u".", u"..", u"a1.txt", u"a22.txt", u"alpha.txt", u"Beta.TXT", u"gamma.log", u"readme", u"Sub"}));
    // This pattern matches names without a dot as well: six files, one folder and the two dot
    // entries make nine.
    EXPECT_EQ(list(u"C:\\Data\\*.*").size(), 9u);
    EXPECT_EQ(list(u"c:\\data\\*.txt"), (V{u"a1.txt", u"a22.txt", u"alpha.txt", u"Beta.TXT"}));
    // The question mark stands for one character here, so "a22.txt" is left out.
    EXPECT_EQ(list(u"C:\\Data\\a?.txt"), (V{u"a1.txt"}));
    EXPECT_EQ(list(u"C:\\Data\\A*"), (V{u"a1.txt", u"a22.txt", u"alpha.txt"}));
    // A name without wildcards returns the entry in its stored spelling, not as it was asked for.
    EXPECT_EQ(list(u"C:\\Data\\README"), (V{u"readme"}));
    EXPECT_EQ(list(u"C:/Data/sub"), (V{u"Sub"}));
    // Makes sure that the loop after it has entries to check.
    EXPECT_TRUE(list(u"C:\\*").size() > 0);
    for (const auto& n : list(u"C:\\*")) EXPECT_TRUE(n != u"." && n != u"..");  // none at a drive root

    WIN32_FIND_DATAW fd;
    // No match in an existing folder is a file error, while an absent folder is a path error.
    EXPECT_EQ(FindFirstFileW(u"C:\\Data\\*.none", &fd), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(FindFirstFileW(u"C:\\NoData\\*", &fd), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_PATH_NOT_FOUND);
    HANDLE h = FindFirstFileW(u"C:\\Data\\Sub", &fd);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(fd.dwFileAttributes, (DWORD)FILE_ATTRIBUTE_DIRECTORY);
    FindClose(h);
    // The handle value of a failed search is refused, not ignored.
    EXPECT_FALSE(FindClose(INVALID_HANDLE_VALUE));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
}

TEST_F(CoreFiles, TempPathAndTempFileNames) {
    WCHAR buf[MAX_PATH];
    DWORD n = GetTempPathW(MAX_PATH, buf);
    EXPECT_EQ(std::u16string(buf, n), u"C:\\Users\\User\\AppData\\Local\\Temp\\");
    // Too small a buffer gives the size needed with the terminator, one more than the length.
    EXPECT_EQ(GetTempPathW(5, buf), n + 1);
    // TMP is used in preference to TEMP, and the missing backslash at the end is added.
    ASSERT_TRUE(SetEnvironmentVariableW(u"TMP", u"C:\\Windows\\Temp"));
    n = GetTempPathW(MAX_PATH, buf);
    EXPECT_EQ(std::u16string(buf, n), u"C:\\Windows\\Temp\\");
    // A null value removes the variable, so that TEMP is used instead.
    ASSERT_TRUE(SetEnvironmentVariableW(u"TMP", nullptr));
    ASSERT_TRUE(SetEnvironmentVariableW(u"TEMP", u"C:\\ProgramData"));
    n = GetTempPathW(MAX_PATH, buf);
    EXPECT_EQ(std::u16string(buf, n), u"C:\\ProgramData\\");

    // a given number: the name only, nothing made
    WCHAR name[MAX_PATH];
    // The name is made of the first three letters of the prefix and the number in hexadecimal.
    EXPECT_EQ(GetTempFileNameW(u"C:\\ProgramData", u"KELBRIN", 0x1A2B, name), 0x1A2Bu);
    EXPECT_EQ(std::u16string(name), u"C:\\ProgramData\\KEL1A2B.tmp");
    EXPECT_FALSE(fs::exists(DriveC("ProgramData/KEL1A2B.tmp")));
    // 0x10005 & 0xFFFF = 5, and this is also the number returned. A null prefix adds nothing, and
    // the backslash already in the folder name is not doubled.
    EXPECT_EQ(GetTempFileNameW(u"C:\\ProgramData\\", nullptr, 0x10005, name), 5u);  // low 16 bits
    EXPECT_EQ(std::u16string(name), u"C:\\ProgramData\\5.tmp");
    // zero: unique names, each file made empty and private
    std::set<std::u16string> seen;
    for (int i = 0; i < 20; ++i) {
        UINT u = GetTempFileNameW(u"C:\\ProgramData", u"mx", 0, name);
        ASSERT_NE(u, 0u);
        // The insertion fails if the name came up before. The files stay in place, so each round
        // must find a number that is not taken.
        EXPECT_TRUE(seen.insert(name).second);
        // Cuts the 15 characters of "C:\ProgramData\" off to find the same file on the host.
        fs::path host = DriveC("ProgramData") / fs::path(std::u16string(name).substr(15));
        ASSERT_TRUE(fs::exists(host));
        EXPECT_EQ(fs::file_size(host), 0u);
        struct stat st;
        ASSERT_EQ(stat(host.c_str(), &st), 0);
        // The file is open to its owner alone from the moment its name is handed out.
        EXPECT_EQ(st.st_mode & 077, 0u);
    }
    // a folder that is not there fails whatever the number
    for (UINT unique : {0u, 1u, 0x1A2Bu}) {
        // Cleared for each number, so an error left by the previous round cannot satisfy the
        // check.
        SetLastError(0);
        EXPECT_EQ(GetTempFileNameW(u"C:\\NoSuchDir", u"mx", unique, name), 0u) << unique;
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_DIRECTORY) << unique;
    }
    // The path exists but is a file, which gives the same error as a folder that is not there.
    Put(DriveC("ProgramData/plain.txt"), "x");
    EXPECT_EQ(GetTempFileNameW(u"C:\\ProgramData\\plain.txt", u"mx", 7, name), 0u);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_DIRECTORY);
    // 3 + 250 = 253 characters, and a separator, prefix, number and ".tmp" can add 11 more, too
    // many for MAX_PATH. The folder does not exist either, so the length is checked first.
    std::u16string longDir = u"C:\\" + std::u16string(250, u'd');
    EXPECT_EQ(GetTempFileNameW(longDir.c_str(), u"mx", 0, name), 0u);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_BUFFER_OVERFLOW);
}

TEST_F(CoreFiles, StandardHandles) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    ASSERT_NE(out, INVALID_HANDLE_VALUE);
    // Asking again gives the same handle and not a new one, so callers may compare them.
    EXPECT_EQ(out, GetStdHandle(STD_OUTPUT_HANDLE));
    // Tests may run with output going to a terminal, a pipe or a file, so only the unknown type is
    // ruled out.
    EXPECT_NE(GetFileType(out), (DWORD)FILE_TYPE_UNKNOWN);
}

}  // namespace
