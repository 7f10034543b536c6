// The module log: on only while its file beside the module exists and may be written.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>

#include <cadwick.h>

#include "httpxml_test.h"
#include "modules.h"
#include "plat/test_loader.h"

namespace {

namespace fs = std::filesystem;
using httpxml_test::ReadHostFile;
using httpxml_test::WriteHostFile;

// A tag's place in this table is the number the log prints after its name: a is 0, b is 1 and c is
// 2, while a name not listed gets -1. The nullptr ends the list.
const LPCSTR kAbc[] = {"a", "b", "c", nullptr};

class LogTest : public httpxml_test::CopiedCadwickTest {
protected:
    // The module is freed before the loader hooks are cleared and the base fixture is torn down.
    // The test for null is needed because the missing-codec tests never call Load.
    void TearDown() override {
        if (module_) FreeLibrary(module_);
        module_ = nullptr;
        PlatTestClearLoaderHooks();
        CopiedCadwickTest::TearDown();
    }
    // Each document gets a command of its own, so every call also passes through CmdCreate, where
    // the state of the log file is looked at again. The parse result is dropped because malformed
    // documents come through here too.
    void Parse(const std::string& doc) {
        HKSVCMD cmd = x_.CmdCreate(kAbc);
        x_.CmdParseXml(cmd, doc.data(), DWORD(doc.size()));
        x_.CmdDelete(cmd);
    }
};

TEST_F(LogTest, NothingIsWrittenOrCreatedWithoutTheFile) {
    Load();
    Parse("<a>x</a>");
    Parse("<1>");
    EXPECT_FALSE(fs::exists(LogFile()));
    // A log created under another name would be a third entry in the folder and fail here.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
}

TEST_F(LogTest, LoadBannerRepliesAndMalformedDocuments) {
    // The file has to exist before Load, since the banner is written while the module loads.
    WriteHostFile(LogFile(), "");
    Load();
    Parse("<a x=\"1\">x</a>");
    Parse("<A><b/><C>t</C><Unknown/></A>");
    Parse("<1>");
    std::string log = Log();
    EXPECT_NE(log.find(" ========== "), std::string::npos);
    EXPECT_NE(log.find(" Cadwick ========== \r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("] ---- result ----\r\nTAG=a(0) ATTR=x=\"1\" Text=x\r\n["), std::string::npos) << log;
    // Names match the table without regard to case but are logged as the document spells them, so
    // A gives 0 and C gives 2.
    EXPECT_NE(log.find("TAG=A(0)\r\nTAG=b(1)\r\nTAG=C(2) Text=t\r\nTAG=Unknown(-1)\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("] ----------------\r\n"), std::string::npos);
    EXPECT_NE(log.find(" : Process Error\r\nMessage: Invalid XML tag name.\r\n\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("memxfile("), std::string::npos);
    EXPECT_NE(log.find(" : CInvalidArgException Error(0)\r\n"), std::string::npos) << log;
}

TEST_F(LogTest, ReadOnlyFileKeepsTheLogOff) {
    WriteHostFile(LogFile(), "keep");
    // With only the read bit left the file exists but cannot be written, so not even the banner
    // may be added.
    fs::permissions(LogFile(), fs::perms::owner_read);
    Load();
    Parse("<a>x</a>");
    EXPECT_EQ(Log(), "keep");
}

TEST_F(LogTest, FileIsEmptiedPastTenMebibytesWhenACommandIsMade) {
    Load();
    // 10485760 is 10 * 1024 * 1024. A file of exactly that size is kept, and one byte more empties
    // it.
    WriteHostFile(LogFile(), std::string(10485760, 'k'));
    x_.CmdDelete(x_.CmdCreate(kAbc));
    EXPECT_EQ(fs::file_size(LogFile()), 10485760u);
    WriteHostFile(LogFile(), std::string(10485761, 'k'));
    HKSVCMD cmd = x_.CmdCreate(kAbc);
    // The file is emptied, not removed, and making a command writes nothing itself, hence the size
    // of 0.
    EXPECT_EQ(fs::file_size(LogFile()), 0u);
    x_.CmdParseXml(cmd, "<a/>", 4);
    EXPECT_NE(Log().find("TAG=a(0)"), std::string::npos);
    x_.CmdDelete(cmd);
}

TEST_F(LogTest, FileMadeOrRemovedWhileRunningCountsFromTheNextCommand) {
    Load();
    HKSVCMD cmd = x_.CmdCreate(kAbc);
    WriteHostFile(LogFile(), "");
    // This command was made before the file existed, so its parse still logs nothing.
    x_.CmdParseXml(cmd, "<a/>", 4);
    EXPECT_EQ(Log(), "");
    x_.CmdDelete(cmd);
    cmd = x_.CmdCreate(kAbc);
    x_.CmdParseXml(cmd, "<a/>", 4);
    EXPECT_NE(Log().find("TAG=a(0)"), std::string::npos);
    // Removed while on: no write makes it again.
    fs::remove(LogFile());
    x_.CmdParseXml(cmd, "<b/>", 4);
    EXPECT_FALSE(fs::exists(LogFile()));
    x_.CmdDelete(cmd);
}

TEST_F(LogTest, MissingCodecIsNamedInTheLog) {
    fs::remove(dir_ / "Hollant.dll");
    PlatTestMakeLibraryMissing(u"Hollant.dll");
    WriteHostFile(LogFile(), "");
    EXPECT_EQ(LoadLibraryW(u"C:\\Program Files\\Qov\\Cadwick.dll"), nullptr);
    std::string log = Log();
    EXPECT_NE(log.find("httpxml("), std::string::npos) << log;
    // 126 is the Windows code for a module that was not found, and the message names the library.
    EXPECT_NE(log.find(") : System Error(126)\r\nMessage: Hollant.dll\r\n"), std::string::npos) << log;
}

TEST_F(LogTest, MissingCodecFunctionIsNamedInTheLog) {
    PlatTestMakeProcMissing(u"Hollant.dll", "KsvMBCSToUTF8");
    WriteHostFile(LogFile(), "");
    EXPECT_EQ(LoadLibraryW(u"C:\\Program Files\\Qov\\Cadwick.dll"), nullptr);
    EXPECT_NE(Log().find(") : System Error(127)\r\nMessage: KsvMBCSToUTF8\r\n"), std::string::npos) << Log();
}

TEST_F(LogTest, FormAndMultipartBodiesNeverReachTheLog) {
    WriteHostFile(LogFile(), "");
    Load();
    HKSVCMD cmd = x_.CmdCreate(kAbc);
    x_.CmdAddParam(cmd, "Password", "s3cr3t-pw");
    ASSERT_TRUE(x_.CmdBuildBody(cmd));
    x_.CmdAddElement(cmd, 0, "s3cr3t-tree");
    ASSERT_TRUE(x_.CmdBuildBody(cmd));
    ASSERT_TRUE(x_.CmdBuildUsbRequest(cmd, 0, "/ScanBox.cgi", FALSE));
    std::string body = httpxml_test::ReadWholeBody(x_, cmd);
    // Proves that the password really was in the body, so its absence from the log means
    // something.
    EXPECT_NE(body.find("s3cr3t-pw"), std::string::npos);
    // The line break in the name makes CmdBuildBody fail, which checks that the error path keeps
    // the value out of the log as well.
    x_.CmdAddParam(cmd, "bad\r\n", "s3cr3t-bad");
    EXPECT_FALSE(x_.CmdBuildBody(cmd));
    x_.CmdDelete(cmd);
    std::string log = Log();
    EXPECT_EQ(log.find("s3cr3t"), std::string::npos) << log;
}

}  // namespace
