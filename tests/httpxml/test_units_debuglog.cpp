// The log library's variants: the temporary folder as its place and UTF-16 lines.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "debuglog.h"
#include "httpxml_test.h"

namespace {

namespace fs = std::filesystem;

// Each test picks one variant with DebugLogSetup, makes the folder of TempLog() and then drives
// the library, so the order setup, file, open matters in every test.
class DebugLogVariantTest : public plenaro_test::MachineTest {
protected:
    fs::path TempLog() {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        char own[MAX_PATH];
        DWORD n = GetModuleFileNameA(nullptr, own, MAX_PATH);
        std::string name(own, n);
        name = name.substr(name.find_last_of("\\/") + 1);
        name = name.substr(0, name.find_last_of('.')) + ".log";
        std::string win = std::string(temp) + name;
        // The machine's drive C under the test's root.
        std::string rel = win.substr(3);
        for (char& c : rel)
            if (c == '\\') c = '/';
        return DriveC(rel);
    }
};

TEST_F(DebugLogVariantTest, TemporaryFolderAnsiLines) {
    const DebugLogVariant v = {DEBUGLOG_TEMP_FOLDER, DEBUGLOG_ANSI, 100};
    DebugLogSetup(nullptr, v);
    fs::path log = TempLog();
    fs::create_directories(log.parent_path());
    // The folder exists but the file does not, so opening fails and the print after it must not
    // create the file. The log is switched on by the file being there.
    EXPECT_FALSE(DebugLogOpen());
    DebugLogPrint(TRUE, "never %d\r\n", 1);
    EXPECT_FALSE(fs::exists(log));

    // One byte over the cut size of 100, so opening has to empty the file.
    httpxml_test::WriteHostFile(log, std::string(101, 'x'));
    EXPECT_TRUE(DebugLogOpen());
    EXPECT_EQ(fs::file_size(log), 0u) << "past its cut size";
    // Puts the time origin at this moment, so that the stamp of the next line can be compared as
    // 0.000.
    DebugLogResetOrigin();
    DebugLogPrint(TRUE, "line %s\r\n", "one");
    DebugLogError(nullptr, 12, 999, "ksvcmd");
    DebugLogSystemError("Hollant.dll", 126, 34);
    // An error code of 0 means no error, and nothing may be written for it.
    DebugLogSystemError("ignored", 0, 34);
    // The last argument is the number of line breaks put after the data: 2 here gives "raw" and
    // two line ends.
    DebugLogWrite("raw", 3, 2);
    std::string text = httpxml_test::ReadHostFile(log);
    EXPECT_EQ(text.substr(0, 1), "[");
    EXPECT_NE(text.find("] line one\r\nksvcmd(12) : Unknown Error(999)\r\nhttpxml(34) : System Error(126)\r\n"
                        "Message: Hollant.dll\r\nraw\r\n\r\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("ignored"), std::string::npos);
    // "[%5.3f] " right after the origin was reset.
    EXPECT_EQ(text.substr(0, 9), "[0.000] l") ;
}

TEST_F(DebugLogVariantTest, Utf16Lines) {
    const DebugLogVariant v = {DEBUGLOG_TEMP_FOLDER, DEBUGLOG_UTF16, 10u << 20};
    DebugLogSetup(nullptr, v);
    fs::path log = TempLog();
    fs::create_directories(log.parent_path());
    httpxml_test::WriteHostFile(log, "");
    ASSERT_TRUE(DebugLogOpen());
    // The text goes in as ANSI bytes and has to come out as UTF-16.
    DebugLogPrint(FALSE, "%s\r\n", httpxml_test::Ansi("日本").c_str());
    DebugLogPrintW(FALSE, u"w%d", 5);
    DebugLogWrite(nullptr, 0, 1);
    std::string text = httpxml_test::ReadHostFile(log);
    std::u16string expected = u"日本\r\nw5\r\n";
    // Equal sizes keep memcmp inside both buffers and also show that no byte order mark was
    // written.
    ASSERT_EQ(text.size(), expected.size() * 2);
    EXPECT_EQ(memcmp(text.data(), expected.data(), text.size()), 0);
}

TEST_F(DebugLogVariantTest, LinesFromManyThreadsAreAllKept) {
    const DebugLogVariant v = {DEBUGLOG_TEMP_FOLDER, DEBUGLOG_ANSI, 10u << 20};
    DebugLogSetup(nullptr, v);
    fs::path log = TempLog();
    fs::create_directories(log.parent_path());
    httpxml_test::WriteHostFile(log, "");
    ASSERT_TRUE(DebugLogOpen());
    constexpr int kThreads = 8, kLines = 150;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) DebugLogPrint(FALSE, "t%d line %d\r\n", t, i);
        });
    for (auto& th : threads) th.join();
    std::string text = httpxml_test::ReadHostFile(log);
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kLines; ++i) {
            std::string line = "t" + std::to_string(t) + " line " + std::to_string(i) + "\r\n";
            ASSERT_NE(text.find(line), std::string::npos) << line;
        }
    // The search above proves that no line is missing, the total that nothing is doubled or added.
    // A thread writes 150 lines of 10 characters plus 340 digits, 1840 bytes, so eight threads
    // give 14720.
    EXPECT_EQ(text.size(), [] {
        size_t n = 0;
        for (int t = 0; t < kThreads; ++t)
            for (int i = 0; i < kLines; ++i)
                n += ("t" + std::to_string(t) + " line " + std::to_string(i) + "\r\n").size();
        return n;
    }());
}

}  // namespace
