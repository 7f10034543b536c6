// Spooler jobs: documents on a printer handle, WritePrinter into the job's file, job records,
// and the test hooks for failing, short and zero-byte writes and cancelled jobs.
#include <windows.h>
#include <winspool.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "machine.h"
#include "plat/test_ext.h"
#include "plat/test_print.h"

namespace {

// Prints documents through the spooler calls and reads back what was stored for them. SetUp adds a
// printer and opens the handle h_, on which Start begins a document and returns its job id;
// WritePrinter then adds bytes until EndDocPrinter or AbortPrinter closes the document. Data
// fetches the stored bytes and Info the job record, both by job id and also after the document has
// ended. A document has to be open before pages or writes, and closed before the next Start on the
// handle. Hooks make writes fail, fall short or meet a cancelled job.
class JobTest : public plenaro_test::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        ASSERT_TRUE(PlatTestAddPrinter(u"Office MFP", u"Office MFP Driver", u"Lumsey.dll", u"IP_127.0.0.1"));
        // The printer is opened by name, so it has to be added first. The handle then serves the
        // whole test.
        ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Office MFP"), &h_, nullptr));
    }
    void TearDown() override {
        ClosePrinter(h_);
        MachineTest::TearDown();
    }
    // Returns the job id, or 0 if no document could be started. The structure is filled for level
    // 1, and its null second field means no output file is named.
    DWORD Start(const char16_t* name = u"Report") {
        DOC_INFO_1W di{const_cast<LPWSTR>(name), nullptr, const_cast<LPWSTR>(u"RAW")};
        return StartDocPrinterW(h_, 1, reinterpret_cast<LPBYTE>(&di));
    }
    std::string Data(DWORD job) {
        char path[1024];
        // The marker keeps an unknown job apart from a known job whose data is empty, which gives
        // "".
        if (!PlatTestJobDataPath(job, path, sizeof path)) return "<no job>";
        std::ifstream in(path, std::ios::binary);
        // Stream buffer iterators copy raw bytes, white space included.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The first call, with no buffer, must fail and report the size needed; the second fills a
    // buffer of that size. The strings of the returned record lie inside buf, so it must outlive
    // the pointer, and another Info call on the same buffer invalidates the earlier result.
    JOB_INFO_2W* Info(DWORD job, std::vector<BYTE>& buf) {
        DWORD need = 0;
        EXPECT_FALSE(GetJobW(h_, job, 2, nullptr, 0, &need));
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
        buf.assign(need, 0);
        if (!GetJobW(h_, job, 2, buf.data(), need, &need)) return nullptr;
        return reinterpret_cast<JOB_INFO_2W*>(buf.data());
    }
    HANDLE h_ = nullptr;
};

TEST_F(JobTest, DocumentBytesLandInTheJobFile) {
    DWORD job = Start(u"報告書");
    ASSERT_NE(job, 0u);
    EXPECT_TRUE(StartPagePrinter(h_));
    DWORD w = 0;
    EXPECT_TRUE(WritePrinter(h_, (void*)"hello ", 6, &w));
    EXPECT_EQ(w, 6u);
    EXPECT_TRUE(WritePrinter(h_, (void*)"world", 5, &w));
    EXPECT_TRUE(EndPagePrinter(h_));
    // This page gets no bytes but still counts, which is why TotalPages is 2 further down.
    EXPECT_TRUE(StartPagePrinter(h_));
    EXPECT_TRUE(EndPagePrinter(h_));
    std::vector<BYTE> buf;
    auto* ji = Info(job, buf);
    ASSERT_NE(ji, nullptr);
    // The document is still open here, so the job must show as spooling; after EndDocPrinter it
    // must show as printed.
    EXPECT_EQ(ji->Status & JOB_STATUS_SPOOLING, (DWORD)JOB_STATUS_SPOOLING);
    EXPECT_TRUE(EndDocPrinter(h_));
    EXPECT_EQ(Data(job), "hello world");
    // The record is a snapshot, so it is fetched again after the document has ended.
    ji = Info(job, buf);
    ASSERT_NE(ji, nullptr);
    EXPECT_EQ(ji->JobId, job);
    EXPECT_EQ(std::u16string(ji->pDocument), u"報告書");
    EXPECT_EQ(std::u16string(ji->pPrinterName), u"Office MFP");
    EXPECT_EQ(std::u16string(ji->pDriverName), u"Office MFP Driver");
    EXPECT_EQ(std::u16string(ji->pDatatype), u"RAW");
    EXPECT_EQ(ji->TotalPages, 2u);
    EXPECT_EQ(ji->Size, 11u);
    EXPECT_TRUE(ji->Status & JOB_STATUS_PRINTED);
    DWORD need = 0;
    GetJobW(h_, job, 1, nullptr, 0, &need);
    std::vector<BYTE> b1(need);
    ASSERT_TRUE(GetJobW(h_, job, 1, b1.data(), need, &need));
    auto* j1 = reinterpret_cast<JOB_INFO_1W*>(b1.data());
    EXPECT_EQ(j1->TotalPages, 2u);
    EXPECT_EQ(std::u16string(j1->pUserName).empty(), false);
    // A second document gets the next id.
    DWORD job2 = Start();
    EXPECT_EQ(job2, job + 1);
    EXPECT_TRUE(EndDocPrinter(h_));
    EXPECT_EQ(Data(job2), "");
}

TEST_F(JobTest, CallsOutOfOrderAndBadArgumentsFail) {
    // A nonzero start value makes the later check meaningful: the failing WritePrinter has to set
    // the count to 0 itself.
    DWORD w = 7;
    // The calls run while this array is being filled, in the order listed and before any document
    // exists. The loop below just reports their results.
    struct Case {
        const char* what;
        BOOL ok;
    } cases[] = {
        {"WritePrinter", WritePrinter(h_, (void*)"x", 1, &w)},
        {"StartPagePrinter", StartPagePrinter(h_)},
        {"EndPagePrinter", EndPagePrinter(h_)},
        {"EndDocPrinter", EndDocPrinter(h_)},
        {"AbortPrinter", AbortPrinter(h_)},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(c.ok);
    }
    EXPECT_EQ(w, 0u);
    SetLastError(0);
    // The call is repeated because the error code of its first run may have been replaced by the
    // calls after it.
    EXPECT_FALSE(EndDocPrinter(h_));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_SPL_NO_STARTDOC);
    // The level is reported as wrong even though the document pointer is null too, and in the next
    // call the bad handle is what counts.
    EXPECT_EQ(StartDocPrinterW(h_, 4, nullptr), 0u);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_LEVEL);
    EXPECT_EQ(StartDocPrinterW((HANDLE)0x7777, 1, nullptr), 0u);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
    DWORD job = Start();
    ASSERT_NE(job, 0u);
    EXPECT_EQ(Start(), 0u) << "one document at a time on a handle";
    // A null buffer is an error when bytes are announced, but the zero-byte write that follows is
    // accepted.
    EXPECT_FALSE(WritePrinter(h_, nullptr, 3, &w));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(WritePrinter(h_, nullptr, 0, &w));
    EXPECT_TRUE(EndDocPrinter(h_));
    DWORD need = 0;
    // An unknown job must be told apart from a buffer that is too small, which is what Info
    // expects for a known one.
    EXPECT_FALSE(GetJobW(h_, job + 50, 1, nullptr, 0, &need));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(GetJobW(h_, job, 3, nullptr, 0, &need));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_LEVEL);
}

TEST_F(JobTest, AbortRemovesTheJobsData) {
    DWORD job = Start();
    DWORD w = 0;
    EXPECT_TRUE(WritePrinter(h_, (void*)"abc", 3, &w));
    EXPECT_TRUE(AbortPrinter(h_));
    std::vector<BYTE> buf;
    auto* ji = Info(job, buf);
    ASSERT_NE(ji, nullptr);
    // The record outlives the abort with exactly this status. Data gives "" rather than its
    // marker, so the job is still known but holds no bytes.
    EXPECT_EQ(ji->Status, (DWORD)JOB_STATUS_DELETED);
    EXPECT_EQ(ji->Size, 0u);
    EXPECT_EQ(Data(job), "");
    // The abort also ended the document, so the handle takes no more bytes.
    EXPECT_FALSE(WritePrinter(h_, (void*)"abc", 3, &w));
}

TEST_F(JobTest, FaultHooksShapeTheWrites) {
    // The byte threshold acts differently by mode. With failure after 6, the first 4 bytes fit and
    // the second write would reach 8, so it is refused whole. With zero after 5, the second write
    // takes 1 byte and later ones succeed with 0. The short mode takes 3 of 4 bytes from each
    // write.
    struct Case {
        const char* what;
        DWORD mode;
        ULONGLONG after;
        DWORD limit;
        std::vector<std::pair<BOOL, DWORD>> results;  // for four writes of 4 bytes
        std::string data;
    } cases[] = {
        {"fail after 6", PLAT_WRITE_FAIL, 6, 0, {{TRUE, 4}, {FALSE, 0}, {FALSE, 0}, {FALSE, 0}}, "AAAA"},
        {"short, 3 a call", PLAT_WRITE_SHORT, 0, 3, {{TRUE, 3}, {TRUE, 3}, {TRUE, 3}, {TRUE, 3}}, "AAABBBCCCDDD"},
        {"zero after 5", PLAT_WRITE_ZERO, 5, 0, {{TRUE, 4}, {TRUE, 1}, {TRUE, 0}, {TRUE, 0}}, "AAAAB"},
        {"normal", PLAT_WRITE_NORMAL, 0, 0, {{TRUE, 4}, {TRUE, 4}, {TRUE, 4}, {TRUE, 4}}, "AAAABBBBCCCCDDDD"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The hook is set before the document starts, and the byte count begins anew for each
        // case.
        PlatTestSetWritePrinterFault(c.mode, c.after, c.limit);
        DWORD job = Start();
        ASSERT_NE(job, 0u);
        const char* chunks[] = {"AAAA", "BBBB", "CCCC", "DDDD"};
        for (int i = 0; i < 4; ++i) {
            DWORD w = 99;
            BOOL ok = WritePrinter(h_, (void*)chunks[i], 4, &w);
            EXPECT_EQ(ok, c.results[i].first) << i;
            EXPECT_EQ(w, c.results[i].second) << i;
            if (!ok) {
                EXPECT_EQ(GetLastError(), (DWORD)ERROR_WRITE_FAULT);
            }
        }
        EXPECT_TRUE(EndDocPrinter(h_));
        EXPECT_EQ(Data(job), c.data);
    }
    DWORD calls = 0, largest = 0;
    PlatTestWritePrinterStats(&calls, &largest);
    // Four cases of four writes make 16, so refused and zero-byte calls are counted too.
    EXPECT_EQ(calls, 16u);
    EXPECT_EQ(largest, 4u);
}

TEST_F(JobTest, CancelledJobRefusesWrites) {
    DWORD job = Start();
    DWORD w = 0;
    EXPECT_TRUE(WritePrinter(h_, (void*)"ab", 2, &w));
    EXPECT_TRUE(PlatTestCancelJob(job));
    EXPECT_FALSE(WritePrinter(h_, (void*)"cd", 2, &w));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_PRINT_CANCELLED);
    EXPECT_EQ(w, 0u);
    // Cancelling refuses further writes but leaves the document open on the handle, so it still
    // has to be ended, and that succeeds.
    EXPECT_TRUE(EndDocPrinter(h_));
    std::vector<BYTE> buf;
    auto* ji = Info(job, buf);
    ASSERT_NE(ji, nullptr);
    // A cancelled job is marked as deleting, not as deleted like an aborted one, and ending its
    // document must not mark it printed.
    EXPECT_TRUE(ji->Status & JOB_STATUS_DELETING);
    EXPECT_FALSE(ji->Status & JOB_STATUS_PRINTED);
    EXPECT_FALSE(PlatTestCancelJob(job + 9));
}

}  // namespace
