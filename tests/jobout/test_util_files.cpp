// Memory and folder helpers on the simulated machine.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <windows.h>

#include "kelbrin_util.h"
#include "machine.h"

namespace fs = std::filesystem;

namespace {

// Tries the memory, folder and file helpers on a simulated drive C, where DriveC gives the host
// path behind a Windows path. The tests thus prepare and inspect files directly while the helpers
// see only Windows names.
class UtilFiles : public plenaro_test::MachineTest {};

TEST_F(UtilFiles, MakeFolderCreatesEveryMissingLevel) {
    EXPECT_TRUE(MakeFolder(u"C:\\Data\\One\\Two\\Three"));
    EXPECT_TRUE(fs::is_directory(DriveC("Data/One/Two/Three")));
    // Existing folders (empty or not) are fine, a trailing backslash too.
    EXPECT_TRUE(MakeFolder(u"C:\\Data\\One\\Two\\Three"));
    EXPECT_TRUE(MakeFolder(u"C:\\Data\\One\\"));
    // Differs from the existing folders only in case, which must not matter.
    EXPECT_TRUE(MakeFolder(u"c:\\data\\one\\two"));
    // A file in the way cannot become a folder.
    { std::ofstream(DriveC("Data/file")) << "x"; }
    EXPECT_FALSE(MakeFolder(u"C:\\Data\\file\\sub"));
    // Longer than 255 characters.
    std::u16string longPath = u"C:\\" + std::u16string(253, u'a');
    EXPECT_FALSE(MakeFolder(longPath.c_str()));
    EXPECT_FALSE(MakeFolder(u""));
    EXPECT_FALSE(MakeFolder(nullptr));
}

TEST_F(UtilFiles, MemoryBlocksAreZeroedAndFreedOnce) {
    auto* p = static_cast<unsigned char*>(kMemAlloc(100));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(p[i], 0);
    // kMemFree takes the address of the pointer and sets it to null, which makes the second call
    // on v harmless. The address itself may be null too.
    LPVOID v = p;
    kMemFree(&v);
    EXPECT_EQ(v, nullptr);
    kMemFree(&v);
    kMemFree(nullptr);
}

TEST_F(UtilFiles, FileDataLength) {
    { std::ofstream(DriveC("len.bin"), std::ios::binary) << std::string(1234, 'z'); }
    EXPECT_EQ(GetFileDataLength(u"C:\\len.bin"), 1234u);
    // Works while another handle holds the file open for writing.
    HANDLE h = CreateFileW(u"C:\\len.bin", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileDataLength(u"C:\\len.bin"), 1234u);
    CloseHandle(h);
    // A missing file gives 0, not an error value of its own.
    EXPECT_EQ(GetFileDataLength(u"C:\\missing.bin"), 0u);
}

TEST_F(UtilFiles, CallingProgramParts) {
    WCHAR folder[MAX_PATH], name[256], ext[256];
    EXPECT_EQ(GetCurrentFolderAndModuleName(folder, name, ext), 0);
    WCHAR full[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, full, MAX_PATH);
    ASSERT_GT(n, 0u);
    // The parts must join back into the full path, so the folder keeps its trailing backslash.
    // This program's file has no extension, hence the empty third part.
    EXPECT_EQ(std::u16string(folder) + name + ext, std::u16string(full, n));
    EXPECT_EQ(std::u16string(folder).back(), u'\\');
    EXPECT_EQ(std::u16string(name), u"jobout_test_util_files");
    EXPECT_EQ(std::u16string(ext), u"");
    // Parts that are not wanted may be null.
    EXPECT_EQ(GetCurrentFolderAndModuleName(nullptr, name, nullptr), 0);
}

}  // namespace
