// Windows paths onto the simulated machine: drive C:, drive Z: for the host, case, slashes,
// relative names and the current directory.
#include <sys/statvfs.h>

#include <fstream>

#include "internal/paths.h"
#include "machine.h"
#include "winbase.h"
#include "winerror.h"

namespace {

using plenaro_test::MachineTest;
namespace fs = std::filesystem;

// Adds nothing to MachineTest; the tests share its Root() and DriveC() helpers, whose host paths
// are the expected side of most comparisons.
class CorePaths : public MachineTest {};

TEST_F(CorePaths, FreshMachineHasTheStandardLayout) {
    // Called for its effect: the result is dropped, and the folders checked next must be there
    // once it returns.
    plat::MachineRoot();
    for (const char* sub : {"Windows/System32", "Windows/Temp", "ProgramData", "Program Files",
                            "Users/User/Documents", "Users/User/AppData/Roaming", "Users/User/AppData/Local/Temp"})
        EXPECT_TRUE(fs::is_directory(DriveC(sub))) << sub;
    EXPECT_TRUE(fs::is_directory(Root() / "registry"));
    // private to the user running the tests
    auto perms = fs::status(DriveC("Users/User/AppData/Local/Temp")).permissions();
    // The mask keeps only group and other bits, so 0700 gives none, while 0755 would leave 0055
    // and fail.
    EXPECT_EQ(perms & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
}

// Components that exist take their spelling on disk, and the rest keep the one asked for: in
// c:\WINDOWS\system32\X.Dll the folders become Windows/System32 but X.Dll stays. A ".." at the
// drive root goes no higher, so C:\..\..\Windows is still C/Windows.
TEST_F(CorePaths, MapsCaseInsensitivelyAndKeepsTheCaseOfNewComponents) {
    struct Case {
        std::u16string win;
        std::string host;  // relative to the machine root
    } cases[] = {
        {u"C:\\Windows\\System32\\x.dll", "C/Windows/System32/x.dll"},
        {u"c:\\WINDOWS\\system32\\X.Dll", "C/Windows/System32/X.Dll"},
        {u"C:/Windows/Temp/a/b", "C/Windows/Temp/a/b"},
        {u"\\\\?\\C:\\ProgramData\\New Folder", "C/ProgramData/New Folder"},
        {u"C:\\Windows\\..\\programdata\\.\\x", "C/ProgramData/x"},
        {u"C:\\..\\..\\Windows", "C/Windows"},
        {u"C:\\Users\\user\\appdata\\local\\TEMP\\f.txt", "C/Users/User/AppData/Local/Temp/f.txt"},
    };
    for (const auto& c : cases) EXPECT_EQ(plat::HostPath(c.win), Root() / c.host) << c.host;
}

// Names change case on disk between lookups: each lookup finds the file as it is now, whether the
// name asked for is written as on disk or not.
TEST_F(CorePaths, FilesMadeRenamedAndDeletedInOtherCaseStillResolve) {
    // CREATE_NEW makes this fail when the name resolves to an existing file, and the error of
    // CreateFileW is then left for the caller to check.
    auto write = [](LPCWSTR path) {
        HANDLE h = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
        DWORD done = 0;
        bool ok = WriteFile(h, "x", 1, &done, nullptr) && done == 1;
        // CloseHandle comes first in the condition so that the handle is closed even when the
        // write failed.
        return CloseHandle(h) && ok;
    };
    auto exists = [](LPCWSTR path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; };
    ASSERT_TRUE(CreateDirectoryW(u"C:\\ProgramData\\Deep", nullptr));
    // DEEP has to resolve to the Deep just made; on a case-sensitive host a plain join would look
    // for a different folder.
    ASSERT_TRUE(CreateDirectoryW(u"c:\\programdata\\DEEP\\Mid", nullptr));
    EXPECT_EQ(plat::HostPath(u"C:\\PROGRAMDATA\\deep\\mid"), DriveC("ProgramData/Deep/Mid"));

    ASSERT_TRUE(write(u"C:\\ProgramData\\deep\\MID\\File.Txt"));
    EXPECT_TRUE(fs::exists(DriveC("ProgramData/Deep/Mid/File.Txt")));
    EXPECT_FALSE(write(u"C:\\programdata\\Deep\\mid\\FILE.TXT"));  // the same file
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_EXISTS);

    // Source and target differ only in case, so the target name already resolves to the source
    // itself. That must not count as a clash, and the new spelling must reach the disk.
    ASSERT_TRUE(MoveFileW(u"c:\\ProgramData\\DEEP\\mid\\file.txt", u"C:\\ProgramData\\Deep\\Mid\\fILE.tXT"));
    EXPECT_EQ(plat::HostPath(u"C:\\ProgramData\\Deep\\Mid\\File.Txt"), DriveC("ProgramData/Deep/Mid/fILE.tXT"));
    EXPECT_TRUE(exists(u"C:\\ProgramData\\Deep\\Mid\\FILE.TXT"));

    // A folder renamed to other letters: names below it follow.
    ASSERT_TRUE(MoveFileW(u"C:\\ProgramData\\deep\\mid", u"C:\\ProgramData\\Deep\\mID"));
    // Only the folder's spelling changed here; the file keeps fILE.tXT from the earlier rename.
    EXPECT_EQ(plat::HostPath(u"C:\\ProgramData\\Deep\\Mid\\file.txt"), DriveC("ProgramData/Deep/mID/fILE.tXT"));

    ASSERT_TRUE(DeleteFileW(u"C:\\PROGRAMDATA\\DEEP\\MID\\FILE.TXT"));
    EXPECT_FALSE(exists(u"C:\\ProgramData\\Deep\\mID\\fILE.tXT"));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);

    // Made again in yet another case, by the host as another process would.
    std::ofstream(DriveC("ProgramData/Deep/mID/file.TXT")) << "y";
    // The same name was looked up and missed just above, so a remembered miss would make this
    // fail.
    EXPECT_TRUE(exists(u"C:\\ProgramData\\Deep\\Mid\\File.Txt"));
    EXPECT_EQ(plat::HostPath(u"C:\\programdata\\deep\\mid\\FILE.txt"), DriveC("ProgramData/Deep/mID/file.TXT"));
    // A name that is not there keeps the case asked for, under the folders as they are.
    EXPECT_EQ(plat::HostPath(u"C:\\ProgramData\\DEEP\\Mid\\New\\Sub.txt"), DriveC("ProgramData/Deep/mID/New/Sub.txt"));
    fs::remove_all(DriveC("ProgramData/Deep"));
    EXPECT_FALSE(exists(u"C:\\ProgramData\\Deep\\mID"));
    // The parent folder Deep is gone too, hence the path error; after the DeleteFileW above the
    // parent still stood and the error was file not found.
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_PATH_NOT_FOUND);
}

TEST_F(CorePaths, RefusesOtherDrivesUncAndBadCharacters) {
    fs::path host;
    // MapPath returns the error code and hands the path back through its second argument;
    // HostPath, used below, shows failure only as an empty path.
    EXPECT_EQ(plat::MapPath(u"D:\\x", host), (DWORD)ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(plat::MapPath(u"C:\\a|b", host), (DWORD)ERROR_INVALID_NAME);
    EXPECT_EQ(plat::MapPath(u"C:\\a\"b", host), (DWORD)ERROR_INVALID_NAME);
    EXPECT_NE(plat::MapPath(u"\\\\server\\share\\x", host), (DWORD)ERROR_SUCCESS);
    EXPECT_TRUE(plat::HostPath(u"D:\\x").empty());
    // Cleared first so that the code checked below has to come from GetFileAttributesW and not
    // from an earlier call.
    SetLastError(0);
    EXPECT_EQ(GetFileAttributesW(u"D:\\x"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_PATH_NOT_FOUND);
}

TEST_F(CorePaths, HostPathsOutsideTheMachineAreDriveZ) {
    EXPECT_EQ(plat::WinPath("/work/build/bin/Hollant.dll"), u"Z:\\work\\build\\bin\\Hollant.dll");
    EXPECT_EQ(plat::WinPath(Root() / "C" / "Windows" / "System32"), u"C:\\Windows\\System32");
    // The root keeps its backslash, because a bare C: would mean the current directory on that
    // drive.
    EXPECT_EQ(plat::WinPath(Root() / "C"), u"C:\\");
    EXPECT_EQ(plat::HostPath(u"Z:\\usr\\bin"), fs::path("/usr/bin"));
    // and back: a file seen through Z: is the same host file
    std::ofstream(Root() / "outside.txt") << "x";
    // Only the C folder under Root() is drive C:, so a file directly in Root() is reached through
    // Z: as well.
    EXPECT_NE(GetFileAttributesW(plat::WinPath(Root() / "outside.txt").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(CorePaths, FullPathNamesAndTheCurrentDirectory) {
    WCHAR buf[MAX_PATH];
    LPWSTR part = nullptr;
    DWORD n = GetCurrentDirectoryW(MAX_PATH, buf);
    // The relative rows below are worked out from this directory, so they must run before
    // SetCurrentDirectoryW changes it.
    EXPECT_EQ(std::u16string(buf, n), u"C:\\Windows\\System32");

    struct Case {
        std::u16string in, out;
    } cases[] = {
        {u"a.txt", u"C:\\Windows\\System32\\a.txt"},
        {u"..\\win.ini", u"C:\\Windows\\win.ini"},
        {u"\\ProgramData", u"C:\\ProgramData"},
        {u"c:/x/y/../z", u"C:\\x\\z"},
        {u"C:\\dir\\", u"C:\\dir\\"},
        {u"C:\\name. . ", u"C:\\name"},
        {u"C:relative", u"C:\\Windows\\System32\\relative"},
    };
    for (const auto& c : cases) {
        // The count returned leaves out the terminator and so serves as the string's length. From
        // C:\Windows\System32, ..\win.ini drops System32 and gives C:\Windows\win.ini, while
        // C:relative is added to the whole directory.
        n = GetFullPathNameW(c.in.c_str(), MAX_PATH, buf, &part);
        EXPECT_EQ(std::u16string(buf, n), c.out);
    }
    n = GetFullPathNameW(u"C:\\a\\file.txt", MAX_PATH, buf, &part);
    // Stops the test here on null, since the next check builds a string from this pointer.
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(std::u16string(part), u"file.txt");
    // a buffer too small gives the size needed with the terminator
    EXPECT_EQ(GetFullPathNameW(u"C:\\abc", 6, buf, nullptr), 7u);
    // Six characters and a terminator just fit in 7. Success returns 6, below the buffer size,
    // while the failure above returns 7, above its size of 6; callers can tell the two apart that
    // way.
    EXPECT_EQ(GetFullPathNameW(u"C:\\abc", 7, buf, nullptr), 6u);

    ASSERT_TRUE(SetCurrentDirectoryW(u"c:\\programdata"));
    n = GetCurrentDirectoryW(MAX_PATH, buf);
    // The directory is reported as the caller spelled it, though the file made in it lands in the
    // folder ProgramData on disk.
    EXPECT_EQ(std::u16string(buf, n), u"C:\\programdata");
    HANDLE h = CreateFileW(u"rel.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_TRUE(fs::exists(DriveC("ProgramData/rel.txt")));
    EXPECT_FALSE(SetCurrentDirectoryW(u"C:\\missing"));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
    // Uses the file made above as a name that exists but is no folder, which gives a different
    // error from a missing one.
    EXPECT_FALSE(SetCurrentDirectoryW(u"C:\\ProgramData\\rel.txt"));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_DIRECTORY);
}

TEST_F(CorePaths, FoldersOfTheSystem) {
    WCHAR buf[MAX_PATH];
    UINT n = GetWindowsDirectoryW(buf, MAX_PATH);
    EXPECT_EQ(std::u16string(buf, n), u"C:\\Windows");
    n = GetSystemDirectoryW(buf, MAX_PATH);
    // The comparison is exact: this call reports system32 in lower case, unlike the starting
    // directory and the folder on disk.
    EXPECT_EQ(std::u16string(buf, n), u"C:\\Windows\\system32");
    // C:\Windows has 10 characters, so a buffer of 3 gets back 11, the size needed with the
    // terminator.
    EXPECT_EQ(GetWindowsDirectoryW(buf, 3), 11u);
    EXPECT_EQ(GetDriveTypeW(u"C:\\"), (UINT)DRIVE_FIXED);
    EXPECT_EQ(GetDriveTypeW(u"Q:\\"), (UINT)DRIVE_NO_ROOT_DIR);
    WCHAR fsName[16];
    DWORD serial = 0, maxLen = 0, flags = 0;
    ASSERT_TRUE(GetVolumeInformationW(u"C:\\", nullptr, 0, &serial, &maxLen, &flags, fsName, 16));
    EXPECT_EQ(std::u16string(fsName), u"NTFS");
    EXPECT_EQ(maxLen, 255u);
    // NTFS needs 5 characters with its terminator, so 4 is one too few. The null outputs are
    // allowed and are not the reason for the failure.
    EXPECT_FALSE(GetVolumeInformationW(u"C:\\", nullptr, 0, nullptr, nullptr, nullptr, fsName, 4));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_BAD_LENGTH);
    EXPECT_FALSE(GetVolumeInformationW(u"E:\\", nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0));

    ULARGE_INTEGER avail, total, free;
    ASSERT_TRUE(GetDiskFreeSpaceExW(u"C:\\", &avail, &total, &free));
    // The struct keyword is required, because the function of the same name hides the type.
    struct statvfs v;
    ASSERT_EQ(statvfs(Root().c_str(), &v), 0);  // the host's own figures for the same file system
    // f_blocks counts units of f_frsize, and the cast comes before the product so that it is
    // computed in 64 bits.
    EXPECT_EQ(total.QuadPart, (ULONGLONG)v.f_blocks * v.f_frsize);
    EXPECT_GT(avail.QuadPart, 0u);
    // Free space can change between the two calls, so it is only held within bounds, unlike the
    // total.
    EXPECT_LE(avail.QuadPart, total.QuadPart);
    EXPECT_FALSE(GetDiskFreeSpaceExW(u"Q:\\", &avail, &total, &free));
    DWORD spc = 0, bps = 0, freeClusters = 0, clusters = 0;
    ASSERT_TRUE(GetDiskFreeSpaceW(nullptr, &spc, &bps, &freeClusters, &clusters));
    // Only the cluster size is fixed, not how it splits: 8 sectors of 512 bytes would pass, and so
    // would 1 of 4096.
    EXPECT_EQ(spc * bps, 4096u);
    EXPECT_GE(clusters, freeClusters);
}

}  // namespace
