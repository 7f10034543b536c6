// The program's variant of the debug log: %TEMP%\<program>.log, on while the file exists,
// never emptied, its banner, and a path over 259 characters that leaves it off.
#include <gtest/gtest.h>

#include <regex>

#include "debuglog.h"
#include "orskell.h"
#include "orskell_test.h"

namespace {

using orskell_test::LogPath;
using orskell_test::ReadWinFile;
using orskell_test::WinFileExists;

// The fixture adds nothing to its base; what sets the tests apart is whether the log file exists
// before OrskellLogOpen, which decides if later lines are written.
class LogTest : public plenaro_test::MachineTest {};

TEST_F(LogTest, OffWithoutTheFile) {
    OrskellLogOpen();
    OrskellLog("COrskellApp::Install Start\r\n");
    EXPECT_FALSE(DebugLogIsOn());
    EXPECT_FALSE(WinFileExists(LogPath()));
}

TEST_F(LogTest, BannerAndLinesAppendedRunAfterRun) {
    orskell_test::EnableLog();
    for (int run = 0; run < 2; ++run) {
        // Opening again in each pass stands for a new run: the second open must add a banner after
        // the first run's lines.
        OrskellLogOpen();
        OrskellLog("COrskellApp::Update Start\r\n");
        OrskellLogError("COrskellApp::ParseCmdLine", "Inf Not Found");
    }
    std::string text = ReadWinFile(LogPath());
    // The banner's bracketed number has to begin with 0, while later lines may carry any number of
    // digits, so a slow pass still matches.
    const std::string run = "\r\n\\[0\\.\\d{3}\\]  ==================== "
                            " \\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2}  ==================== \r\n"
                            "\\[\\d+\\.\\d{3}\\] COrskellApp::Update Start\r\n"
                            "\\[\\d+\\.\\d{3}\\] COrskellApp::ParseCmdLine Error\t\"Inf Not Found\"\r\n";
    // regex_match covers the whole text, so a stray or missing line fails as well.
    EXPECT_TRUE(std::regex_match(text, std::regex("(" + run + "){2}"))) << text;
}

TEST_F(LogTest, NeverEmptiedAndNoWriteTest) {
    // 11u << 20 is 11,534,336 bytes, above the 10,485,760 of 10 MiB.
    std::string big(11u << 20, 'x');
    ASSERT_TRUE(orskell_test::WriteWinFile(LogPath(), big));
    OrskellLogOpen();
    OrskellLog("COrskellApp::Install Start\r\n");
    std::string text = ReadWinFile(LogPath());
    EXPECT_EQ(text.compare(0, big.size(), big), 0) << "kept past 10 MiB";
    EXPECT_NE(text.find("COrskellApp::Install Start\r\n", big.size()), std::string::npos);

    ASSERT_TRUE(SetFileAttributesA(LogPath().c_str(), FILE_ATTRIBUTE_READONLY));
    OrskellLogOpen();
    EXPECT_TRUE(DebugLogIsOn()) << "the switch is the file's existence alone";
    OrskellLog("lost\r\n");
    EXPECT_EQ(ReadWinFile(LogPath()).find("lost"), std::string::npos);
}

TEST_F(LogTest, PathOver259CharactersLeavesTheLogOff) {
    std::string name = GetModulePath(nullptr, ORSKL_PATH_NAME) + ".log";
    for (size_t total : {size_t(259), size_t(260)}) {
        // C:\T<x...>\ + name is total characters long.
        std::string folder = "C:\\T" + std::string(total - name.size() - 5, 'x') + "\\";
        // C:\T and the closing backslash are the 5 taken off: with an 11-character name and a
        // total of 259, 243 x remain, and 4 + 243 + 1 + 11 = 259.
        ASSERT_EQ(folder.size() + name.size(), total);
        ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
        ASSERT_TRUE(SetEnvironmentVariableA("TMP", folder.c_str()));
        // The file exists in both passes, so at 260 only the length can keep the log off.
        ASSERT_TRUE(orskell_test::WriteWinFile(folder + name, ""));
        OrskellLogOpen();
        OrskellLog("COrskellApp::Install Start\r\n");
        EXPECT_EQ(DebugLogIsOn(), total == 259 ? TRUE : FALSE) << total;
        EXPECT_EQ(ReadWinFile(folder + name).find("Install Start") != std::string::npos, total == 259) << total;
    }
    SetEnvironmentVariableA("TMP", nullptr);
}

}  // namespace
