// A page whose file cannot be written whole is never sent: a short write at every position of a
// page (through the layer's hook) and a full disk (RLIMIT_FSIZE in a child process). Nothing of the
// page reaches the spool callback, the call reports FALSE with the reason, and the next page of
// the same job goes out as if nothing had happened.
#include <windows.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "jobtest.h"
#include "kelbrin_job.h"
#include "machine.h"
#include "plat/test_files.h"

using namespace jobtest;

namespace {

constexpr DWORD kMaxWrites = 400;  // more writes than any page here makes

class FullDiskTest : public plenaro_test::MachineTest {
protected:
    void TearDown() override {
        PlatTestShortWrite(0);
        if (open_) TerminateImage(nullptr);
        plenaro_test::MachineTest::TearDown();
    }
    void Open() {
        capture_.blocks.clear();
        ASSERT_TRUE(InitializeImage(u"full", CaptureSpool, &capture_));
        open_ = true;
    }
    BOOL Send(const PageInfo& info, const PageHeader& header, const Page& page) {
        auto buf = BuildPageBuffer(info, header, page);
        return XChgImage(buf.data(), (DWORD)buf.size());
    }
    BOOL Terminate() {
        open_ = false;
        return TerminateImage(nullptr);
    }
    ParsedStream Parsed() {
        ParsedStream ps = ParseStream(capture_.All());
        EXPECT_TRUE(ps.ok) << ps.error;
        return ps;
    }
    void ExpectPage(const PageBlock& block, const Page& want, bool tiff) {
        Page got;
        std::string error;
        if (tiff) {
            std::vector<Page> pages;
            ASSERT_TRUE(DecodeTiff(block.data, &pages, &error)) << error;
            ASSERT_EQ(pages.size(), 1u);
            got = pages[0];
        } else {
            ASSERT_TRUE(DecodeMmr(block.data, want.width, want.height, &got, &error)) << error;
        }
        EXPECT_EQ(FirstDifference(want, got), "");
    }

    Capture capture_;
    bool open_ = false;
};

// Printer pages plain and turned, and fax pages: the nth write of the first page is short.
TEST_F(FullDiskTest, APageCutShortIsNotSentAndTheNextGoesOut) {
    struct Case {
        const char* name;
        int devId;
        INT16 rotate;
    } cases[] = {{"printer page", 208, 0}, {"turned printer page", 208, 1}, {"fax page", PI_DEVID_FAX, 0}};
    const Page first = DitherPage(1200, 700), second = TextPage(800, 600, 3);
    for (const auto& c : cases) {
        PageInfo info = DefaultInfo(c.devId);
        info.BmpRotate = c.rotate;
        Page turned;
        if (c.rotate) {
            std::string error;
            ASSERT_TRUE(Pamflip(first, "-ccw", Root(), &turned, &error)) << error;
        }
        DWORD n = 1;
        for (; n <= kMaxWrites; ++n) {
            SCOPED_TRACE(std::string(c.name) + ", write " + std::to_string(n) + " short");
            Open();
            PlatTestShortWrite(n);
            SetLastError(0);
            BOOL sent = Send(info, DefaultHeader(first), first);
            DWORD error = GetLastError();
            PlatTestShortWrite(0);
            if (sent) {
                // The page made fewer writes than n: every write position has been tried.
                EXPECT_TRUE(Terminate());
                ParsedStream ps = Parsed();
                ASSERT_EQ(ps.pages.size(), 1u);
                ExpectPage(ps.pages[0], c.rotate ? turned : first, c.devId == PI_DEVID_FAX);
                break;
            }
            EXPECT_EQ(error, (DWORD)ERROR_DISK_FULL);
            EXPECT_TRUE(capture_.blocks.empty()) << "nothing of the cut page, not even the job header";
            EXPECT_TRUE(JobTempFiles(Root()).empty());
            EXPECT_TRUE(Send(DefaultInfo(c.devId), DefaultHeader(second), second));
            EXPECT_TRUE(Terminate());
            ParsedStream ps = Parsed();
            ASSERT_EQ(ps.pages.size(), 1u);
            EXPECT_EQ(CountLines(ps.lines, "@PJL ENTER LANGUAGE"), 1);
            EXPECT_EQ(FindValue(ps.pages[0].linesBefore, "@PJL SET PAPERWIDTH"), "800");
            ExpectPage(ps.pages[0], second, c.devId == PI_DEVID_FAX);
            EXPECT_TRUE(JobTempFiles(Root()).empty());
            if (HasFatalFailure()) return;
        }
        EXPECT_GT(n, 2u) << c.name << ": the page's writes were cut";
        EXPECT_LE(n, kMaxWrites);
    }
}

// The TIFF-device job: a page cut short is left out of the job's TIFF file (or, when the file's
// page chain cannot be made sure, the file is not sent); TerminateImage reports it.
TEST_F(FullDiskTest, TiffDevicePageCutShort) {
    const Page pages[] = {TextPage(640, 400, 1), DitherPage(600, 300), BlockPage(320, 200, 5)};
    DWORD n = 1;
    for (; n <= kMaxWrites; ++n) {
        SCOPED_TRACE("write " + std::to_string(n) + " short");
        Open();
        PageHeader h = DefaultHeader(pages[0]);
        h.Resolution = 300;
        EXPECT_FALSE(Send(DefaultInfo(PI_DEVID_TIF), h, pages[0]));
        h = DefaultHeader(pages[1]);
        h.Resolution = 300;
        PlatTestShortWrite(n);
        SetLastError(0);
        EXPECT_FALSE(Send(DefaultInfo(PI_DEVID_TIF), h, pages[1]));
        DWORD error = GetLastError();
        const bool cut = error != NO_ERROR;
        PlatTestShortWrite(0);
        h = DefaultHeader(pages[2]);
        h.Resolution = 300;
        EXPECT_FALSE(Send(DefaultInfo(PI_DEVID_TIF), h, pages[2]));
        EXPECT_TRUE(capture_.blocks.empty());
        SetLastError(0);
        BOOL ended = Terminate();
        EXPECT_EQ(ended, cut ? FALSE : TRUE);
        if (cut) {
            EXPECT_EQ(GetLastError(), (DWORD)ERROR_DISK_FULL);
        }
        EXPECT_TRUE(JobTempFiles(Root()).empty());
        const std::string eoj = "@PJL EOJ\r\n\x1b%-12345X";
        ASSERT_GE(capture_.blocks.size(), 1u);
        EXPECT_EQ(std::string(capture_.blocks.back().begin(), capture_.blocks.back().end()), eoj);
        if (capture_.blocks.size() == 2) {
            std::vector<Page> decoded;
            std::string e;
            ASSERT_TRUE(DecodeTiff(capture_.blocks[0], &decoded, &e)) << e;
            std::vector<const Page*> want = {&pages[0], &pages[1], &pages[2]};
            if (cut) want.erase(want.begin() + 1);
            ASSERT_EQ(decoded.size(), want.size());
            for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(FirstDifference(*want[i], decoded[i]), "") << i;
        } else {
            EXPECT_TRUE(cut) << "only a failed page may keep the file back";
            EXPECT_EQ(capture_.blocks.size(), 1u);
        }
        if (!cut) break;
    }
    EXPECT_GT(n, 2u);
    EXPECT_LE(n, kMaxWrites);
}

// Booklet sides are made at TerminateImage: a side cut short is not sent, nor any side after it;
// the sides before it are whole. A booklet page cut short while it is collected is reported too.
TEST_F(FullDiskTest, BookletSideCutShort) {
    std::vector<Page> pages;
    for (int i = 0; i < 3; ++i) pages.push_back(BlockPage(320, 200, 40 + i));
    // Sides of three pages: (1, none) and (2, 3), the second turned by 180 degrees.
    std::vector<Page> sides = {pages[0], MergePages(pages[1], pages[2])};
    {
        std::string error;
        ASSERT_TRUE(Pamflip(sides[1], "-r180", Root(), &sides[1], &error)) << error;
    }
    DWORD n = 1;
    for (; n <= kMaxWrites; ++n) {
        SCOPED_TRACE("write " + std::to_string(n) + " short");
        Open();
        for (const auto& p : pages) {
            PageHeader h = DefaultHeader(p);
            h.MultPagePrint = PH_MULTPAGE_BOOKLET;
            EXPECT_FALSE(Send(DefaultInfo(), h, p));
        }
        PlatTestShortWrite(n);
        SetLastError(0);
        BOOL ended = Terminate();
        DWORD error = GetLastError();
        PlatTestShortWrite(0);
        EXPECT_TRUE(JobTempFiles(Root()).empty());
        ParsedStream ps = Parsed();
        EXPECT_EQ(ps.trailer, (std::vector<std::string>{"@PJL EOJ\r\n", "\x1b%-12345X"}));
        if (ended) {
            ASSERT_EQ(ps.pages.size(), 2u);
        } else {
            EXPECT_EQ(error, (DWORD)ERROR_DISK_FULL);
            EXPECT_LT(ps.pages.size(), 2u);
        }
        for (size_t k = 0; k < ps.pages.size(); ++k) ExpectPage(ps.pages[k], sides[k], false);
        if (ended) break;
    }
    EXPECT_GT(n, 2u);
    EXPECT_LE(n, kMaxWrites);

    // The second of three booklet pages cut short while collected: it is not stored.
    Open();
    for (size_t i = 0; i < pages.size(); ++i) {
        PageHeader h = DefaultHeader(pages[i]);
        h.MultPagePrint = PH_MULTPAGE_BOOKLET;
        if (i == 1) PlatTestShortWrite(2);
        SetLastError(0);
        EXPECT_FALSE(Send(DefaultInfo(), h, pages[i]));
        EXPECT_EQ(GetLastError(), i == 1 ? (DWORD)ERROR_DISK_FULL : (DWORD)NO_ERROR);
        PlatTestShortWrite(0);
    }
    SetLastError(0);
    EXPECT_FALSE(Terminate());
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_DISK_FULL);
    EXPECT_TRUE(JobTempFiles(Root()).empty());
}

// A real full disk: the child may write files of at most 64 KiB. The large page does not fit, the
// small pages before and after it do.
TEST_F(FullDiskTest, FileSizeLimitInAChildProcess) {
    const Page small1 = TextPage(400, 300, 1), large = DitherPage(2400, 2000), small2 = BlockPage(300, 200, 2);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {64 * 1024, 64 * 1024};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(10);
        Capture capture;
        if (!InitializeImage(u"limit", CaptureSpool, &capture)) _exit(11);
        auto send = [](const Page& p) {
            auto buf = BuildPageBuffer(DefaultInfo(), DefaultHeader(p), p);
            return XChgImage(buf.data(), (DWORD)buf.size());
        };
        if (!send(small1)) _exit(12);
        SetLastError(0);
        if (send(large)) _exit(13);
        if (GetLastError() != ERROR_DISK_FULL) _exit(14);
        if (!send(small2)) _exit(15);
        if (!TerminateImage(nullptr)) _exit(16);
        ParsedStream ps = ParseStream(capture.All());
        if (!ps.ok || ps.pages.size() != 2) _exit(17);
        const Page* want[] = {&small1, &small2};
        for (int i = 0; i < 2; ++i) {
            Page got;
            std::string error;
            if (!DecodeMmr(ps.pages[i].data, want[i]->width, want[i]->height, &got, &error)) _exit(18);
            if (!FirstDifference(*want[i], got).empty()) _exit(19);
        }
        if (!JobTempFiles(Root()).empty()) _exit(20);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "see the _exit codes of the child";
}

}  // namespace
