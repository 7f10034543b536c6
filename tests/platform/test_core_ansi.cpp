// The ANSI forms at the file boundary (code page 932), special folders and renames left for
// the next restart.
#include <cstdio>
#include <fstream>

#include "machine.h"
#include "plat/test_kernel.h"
#include "shlobj.h"
#include "winbase.h"
#include "winerror.h"
#include "winreg.h"

namespace {

using plenaro_test::MachineTest;
namespace fs = std::filesystem;

// Checks that the ANSI functions take and return code page 932 bytes while the host side keeps
// UTF-8 names, and covers shell folder lookup and file operations put off until a restart.
// Expected ANSI texts come from Cp932, which asks an independent codec, so the layer's own
// conversion is not tested against itself. Results are checked from both sides: through the
// Windows calls and directly on the host files below DriveC. The restart test queues its
// operations, reads the queue from the registry, and only then triggers the restart.
class CoreAnsi : public MachineTest {};

// CP932 bytes of a UTF-8 text, from python3's codec.
std::string Cp932(const std::string& utf8) {
    // The text stands in single quotes on a shell command line, so it must not contain a single
    // quote itself.
    std::string cmd = "python3 -c \"import sys; sys.stdout.buffer.write(sys.argv[1].encode('cp932'))\" '" + utf8 + "'";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // pclose waits for the program and gives its exit status, so a text that the codec cannot
    // convert fails the test here.
    EXPECT_EQ(pclose(p), 0);
    return out;
}

TEST_F(CoreAnsi, DoubleByteNamesMapToUtf8HostNames) {
    // U+8868 is 0x95 0x5C in CP932: its trail byte is a backslash
    std::string dir = "C:\\ProgramData\\" + Cp932("\xE8\xA1\xA8\xE7\xA4\xBA");
    // "C:\ProgramData\" takes 15 bytes, and what follows is the converted name. Its second byte
    // equals a backslash, which a bytewise path split would take for a separator.
    ASSERT_EQ(dir.substr(15), "\x95\x5C\x8E\xA6");
    ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr));
    EXPECT_TRUE(fs::is_directory(DriveC("ProgramData/\xE8\xA1\xA8\xE7\xA4\xBA")));
    std::string file = dir + "\\" + Cp932("\xE6\x97\xA5\xE6\x9C\xAC") + ".txt";
    HANDLE h = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_TRUE(fs::exists(DriveC("ProgramData/\xE8\xA1\xA8\xE7\xA4\xBA/\xE6\x97\xA5\xE6\x9C\xAC.txt")));

    WIN32_FIND_DATAA fd;
    // The folder part of this pattern contains the backslash-valued trail byte too, so the search
    // must split it by characters, not bytes.
    HANDLE f = FindFirstFileA((dir + "\\*.txt").c_str(), &fd);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    EXPECT_EQ(std::string(fd.cFileName), Cp932("\xE6\x97\xA5\xE6\x9C\xAC") + ".txt");
    EXPECT_FALSE(FindNextFileA(f, &fd));
    FindClose(f);

    char full[MAX_PATH];
    LPSTR part = nullptr;
    // The path is already full, so it must come back unchanged, with part pointing at the last
    // name inside the buffer.
    DWORD n = GetFullPathNameA(dir.c_str(), MAX_PATH, full, &part);
    EXPECT_EQ(std::string(full, n), dir);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(std::string(part), "\x95\x5C\x8E\xA6");  // not cut after the trail byte
    EXPECT_NE(GetFileAttributesA(file.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(DeleteFileA(file.c_str()));
    EXPECT_TRUE(RemoveDirectoryA(dir.c_str()));
}

TEST_F(CoreAnsi, TextsAndSizesInBytes) {
    // Two characters that take four bytes in code page 932, so counts in bytes and counts in
    // characters give different numbers below.
    PlatTestSetUserName(u"\u65e5\u672c");
    char buf[MAX_PATH];
    DWORD n = sizeof buf;
    ASSERT_TRUE(GetUserNameA(buf, &n));
    EXPECT_EQ(std::string(buf), Cp932("\xE6\x97\xA5\xE6\x9C\xAC"));
    EXPECT_EQ(n, 5u);  // four bytes and the terminator
    // Four bytes hold the text but not its terminator, so the call fails and reports the 5 it
    // needs.
    n = 4;
    EXPECT_FALSE(GetUserNameA(buf, &n));
    EXPECT_EQ(n, 5u);
    n = GetTempPathA(sizeof buf, buf);
    // The temp path follows the user name set above, so the double-byte text also appears in the
    // middle of a path.
    EXPECT_EQ(std::string(buf, n), "C:\\Users\\" + Cp932("\xE6\x97\xA5\xE6\x9C\xAC") + "\\AppData\\Local\\Temp\\");
    // A buffer that is too small gives the size needed with the terminator, one more than the
    // length returned on success.
    EXPECT_EQ(GetTempPathA(3, buf), n + 1);
    n = GetEnvironmentVariableA("USERNAME", buf, sizeof buf);
    // On success the terminator is not counted here, but ExpandEnvironmentStringsA below does
    // count it: 4 + 1 for the "!" + 1 = 6.
    EXPECT_EQ(n, 4u);
    n = ExpandEnvironmentStringsA("%USERNAME%!", buf, sizeof buf);
    EXPECT_EQ(n, 6u);
    EXPECT_EQ(std::string(buf), Cp932("\xE6\x97\xA5\xE6\x9C\xAC") + "!");
    n = sizeof buf;
    ASSERT_TRUE(GetComputerNameA(buf, &n));
    EXPECT_EQ(std::string(buf, n), "PLENARO-PC");
    // Only the first three letters of the prefix are used. The number 0 asks for a unique name and
    // makes the file, which is why its attributes can be read afterwards.
    UINT u = GetTempFileNameA("C:\\Windows\\Temp", "abcdef", 0, buf);
    ASSERT_NE(u, 0u);
    EXPECT_EQ(std::string(buf).substr(0, 19), "C:\\Windows\\Temp\\abc");
    EXPECT_NE(GetFileAttributesA(buf), INVALID_FILE_ATTRIBUTES);
    n = GetWindowsDirectoryA(buf, sizeof buf);
    EXPECT_EQ(std::string(buf, n), "C:\\Windows");
    PlatTestClearDebugOutput();
    // The text goes in as code page 932 and is kept as UTF-8, so the conversion is visible in the
    // result.
    OutputDebugStringA(Cp932("\xE6\x97\xA5").c_str());
    EXPECT_STREQ(PlatTestDebugOutput(), "\xE6\x97\xA5");
}

TEST_F(CoreAnsi, SpecialFolders) {
    struct Case {
        int csidl;
        std::u16string path;
    } cases[] = {
        {CSIDL_COMMON_APPDATA, u"C:\\ProgramData"},
        {CSIDL_APPDATA, u"C:\\Users\\User\\AppData\\Roaming"},
        {CSIDL_LOCAL_APPDATA, u"C:\\Users\\User\\AppData\\Local"},
        {CSIDL_PERSONAL, u"C:\\Users\\User\\Documents"},
        {CSIDL_WINDOWS, u"C:\\Windows"},
        {CSIDL_SYSTEM, u"C:\\Windows\\system32"},
        {CSIDL_PROGRAM_FILES, u"C:\\Program Files"},
        {CSIDL_PROFILE, u"C:\\Users\\User"},
    };
    for (const auto& c : cases) {
        WCHAR buf[MAX_PATH];
        ASSERT_EQ(SHGetFolderPathW(nullptr, c.csidl, nullptr, SHGFP_TYPE_CURRENT, buf), S_OK) << c.csidl;
        EXPECT_EQ(std::u16string(buf), c.path);
        EXPECT_TRUE(SHGetSpecialFolderPathW(nullptr, buf, c.csidl, FALSE));
    }
    // a folder that is not there yet is made on request only
    WCHAR buf[MAX_PATH];
    // The Win32 error arrives wrapped in an HRESULT, so it cannot be compared with the plain code.
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_COMMON_DOCUMENTS, nullptr, 0, buf), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    // The create flag is combined with the folder id in the same argument.
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_COMMON_DOCUMENTS | CSIDL_FLAG_CREATE, nullptr, 0, buf), S_OK);
    EXPECT_EQ(std::u16string(buf), u"C:\\Users\\Public\\Documents");
    EXPECT_TRUE(fs::is_directory(DriveC("Users/Public/Documents")));
    // An id that the function does not know is an argument error, not a folder that was not found.
    EXPECT_EQ(SHGetFolderPathW(nullptr, 0x77, nullptr, 0, buf), E_INVALIDARG);
    char abuf[MAX_PATH];
    ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, abuf), S_OK);
    EXPECT_STREQ(abuf, "C:\\ProgramData");
}

TEST_F(CoreAnsi, RenamesAndDeletionsAtTheNextRestart) {
    std::ofstream(DriveC("ProgramData/help.chm")) << "help";
    std::ofstream(DriveC("ProgramData/new.dll")) << "new";
    std::ofstream(DriveC("ProgramData/old.dll")) << "old";
    // A null target asks for deletion at the restart.
    ASSERT_TRUE(MoveFileExW(u"C:\\ProgramData\\help.chm", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    ASSERT_TRUE(MoveFileExW(u"C:\\ProgramData\\new.dll", u"C:\\ProgramData\\old.dll",
                            MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING));
    EXPECT_TRUE(fs::exists(DriveC("ProgramData/help.chm")));  // nothing happens before the restart
    HKEY k;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_READ, &k),
              ERROR_SUCCESS);
    WCHAR buf[256];
    // cb goes in as the buffer size in bytes and comes back as the size of the stored data.
    DWORD cb = sizeof buf, type = 0;
    ASSERT_EQ(RegQueryValueExW(k, u"PendingFileRenameOperations", nullptr, &type, reinterpret_cast<BYTE*>(buf), &cb),
              ERROR_SUCCESS);
    RegCloseKey(k);
    EXPECT_EQ(type, (DWORD)REG_MULTI_SZ);
    // Built with an explicit length because the list contains zeros, at which a plain construction
    // would stop.
    std::u16string list(buf, cb / 2);
    // The list is made of pairs of source and target. An empty target means deletion, and the "!"
    // before a target means that an existing file may be replaced.
    EXPECT_EQ(list, std::u16string(u"\\??\\C:\\ProgramData\\help.chm\0\0\\??\\C:\\ProgramData\\new.dll\0"
                                   u"!\\??\\C:\\ProgramData\\old.dll\0\0",
                                   cb / 2));
    // Carries out the queued operations in this process: help.chm goes away and new.dll takes the
    // place of old.dll.
    PlatTestReboot();
    EXPECT_FALSE(fs::exists(DriveC("ProgramData/help.chm")));
    EXPECT_FALSE(fs::exists(DriveC("ProgramData/new.dll")));
    std::ifstream in(DriveC("ProgramData/old.dll"));
    std::string content;
    in >> content;
    // old.dll held "old" before, so this text proves the replacement and not just that a file is
    // there.
    EXPECT_EQ(content, "new");
}

}  // namespace
