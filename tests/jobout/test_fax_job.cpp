// A fax command block built with the fax exports and handed to the PJL context reaches the job
// header of a fax job after the server id, once.
#include <gtest/gtest.h>

#include <string>

#include <windows.h>

#include "job_testhook.h"
#include "jobtest.h"
#include "kelbrin.h"
#include "machine.h"
#include "pjlcontext.h"

using namespace jobtest;

namespace {

// Each test starts with a zeroed pool and an empty capture, and leaves no block or PJL context
// behind for the next test.
class FaxJob : public plenaro_test::MachineTest {
protected:
    // Runs after the first test has freed its block and after the second, which made none, so the
    // free call must accept both. A context is still there only if an assertion stopped the test
    // before TerminateImage.
    void TearDown() override {
        FreePjlCmdFAXBuffer(&pool_);
        if (JobTestPjlContext()) EndPjlCmd();
        MachineTest::TearDown();
    }
    BOOL Send(int devId) {
        Page page = TextPage(64, 32, 3);
        auto buf = BuildPageBuffer(DefaultInfo(devId), DefaultHeader(page), page);
        return XChgImage(buf.data(), static_cast<DWORD>(buf.size()));
    }
    FAXPOOL pool_ = {};
    Capture capture_;
};

TEST_F(FaxJob, BlockGoesIntoTheHeaderAfterTheServerId) {
    ASSERT_TRUE(CreatePjlCmdFAXBuffer(&pool_, 4096));
    // The subject carries a CR LF and a whole PJL command, to show that a caller's text cannot
    // start a line of its own.
    SetPjlCmdFAX(&pool_, 0, 2, 1, 3, u"Quote\r\n@PJL ENTER LANGUAGE = X", u"Thanks");
    FaxAddressEntry to[2] = {};
    jobtest::SetText(to[0].szAddress, 51, u"a@example.jp");
    jobtest::SetText(to[1].szAddress, 51, u"b@example.jp");
    int index = 0;
    // Both flags in one call make the two addresses a complete group, expected below as a single
    // TO: line.
    SetPjlCmdFAXParam(&pool_, FAXDEST_MAIL_TO, to, 2, &index, FAXPARAM_FIRST | FAXPARAM_LAST, FALSE);
    const std::string block(reinterpret_cast<const char*>(pool_.lpData), pool_.cbUsed);

    ASSERT_TRUE(InitializeImage(u"fax", CaptureSpool, &capture_));
    ASSERT_TRUE(SetPjlFaxCmd(pool_.lpData, pool_.cbUsed));
    // The context holds its own copy: the caller's block may go.
    FreePjlCmdFAXBuffer(&pool_);
    // Two pages, so that a block sent once per page would show up as a repeat.
    ASSERT_TRUE(Send(1));
    ASSERT_TRUE(Send(1));
    ASSERT_TRUE(TerminateImage(nullptr));

    std::string all = capture_.All();
    ParsedStream ps = ParseStream(all);
    ASSERT_TRUE(ps.ok) << ps.error;
    ASSERT_EQ(ps.pages.size(), 2u);
    std::string head;
    for (const auto& l : ps.pages[0].linesBefore) head += l;
    size_t id = head.find("@PJL SET FAXSERVERID=");
    ASSERT_NE(id, std::string::npos) << head;
    // Skips the rest of the server id line; the block must start at the very next byte.
    size_t after = head.find("\r\n", id) + 2;
    EXPECT_EQ(head.substr(after, block.size()), block);
    // Searches again from one byte after the first hit, which the comparison above has already
    // proved to exist.
    EXPECT_EQ(all.find(block, all.find(block) + 1), std::string::npos) << "the block goes out once";
    EXPECT_NE(block.find("@PJL SET MAILADDRESS=TO:a@example.jp,b@example.jp\r\n"), std::string::npos);
    // The subject's line end and command stayed inside its value.
    EXPECT_EQ(CountLines(ps.lines, "@PJL ENTER LANGUAGE = X"), 0);
    EXPECT_EQ(CountLines(ps.lines, "@PJL ENTER LANGUAGE"), 1);
}

TEST_F(FaxJob, HandOverReplacesAnEarlierBlock) {
    ASSERT_TRUE(InitializeImage(u"fax", CaptureSpool, &capture_));
    BYTE first[] = "@PJL SET FAXNUMBER=1\r\n";
    BYTE second[] = "@PJL SET FAXNUMBER=2\r\n";
    // The size leaves out the literal's terminating NUL, so only the command text is handed over.
    ASSERT_TRUE(SetPjlFaxCmd(first, sizeof first - 1));
    ASSERT_TRUE(SetPjlFaxCmd(second, sizeof second - 1));
    ASSERT_TRUE(Send(1));
    ASSERT_TRUE(TerminateImage(nullptr));
    std::string all = capture_.All();
    EXPECT_EQ(all.find("FAXNUMBER=1"), std::string::npos);
    EXPECT_NE(all.find("@PJL SET FAXNUMBER=2\r\n"), std::string::npos);
}

}  // namespace
