// Threads: the utility exports that may be called from any thread, from 16 threads at once with the
// debug log on and off; a second thread calling into a job in progress waits for the call that runs.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "jobtest.h"
#include "kelbrin_job.h"
#include "machine.h"
#include "modules.h"

namespace fs = std::filesystem;
using plenaro_test::Proc;

namespace {

// Calls the library from many threads at once and checks that each answer is the one a single
// thread gets. Bind loads a copy and looks up its exports; Hammer then takes reference answers on
// one thread, lets RunThreads start the others and counts the deviations. The two log tests differ
// in whether an MLOG folder exists before Bind. The job test instead holds one call inside its
// spool callback while a second thread ends the job, then checks the captured stream.
constexpr int kThreads = 16;
// Each round starts a fresh set of threads, so an export called once per pass gets 3 * 16 * 40 =
// 1920 calls.
constexpr int kRounds = 3;
constexpr int kCalls = 40;  // per thread and round
// One deadline for all threads of a round together, not for each thread.
constexpr auto kTimeLimit = std::chrono::seconds(120);

// Runs body(thread) on kThreads threads; false when they did not all finish within the limit.
template <class F>
bool RunThreads(F body) {
    // The threads use these locals and body by reference, so the function may return only after
    // all of them have ended. m guards finished.
    std::mutex m;
    std::condition_variable cv;
    int finished = 0;
    std::vector<std::thread> threads;
    // t is captured by value because the loop goes on changing it while earlier threads already
    // run.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            body(t);
            std::lock_guard<std::mutex> g(m);
            ++finished;
            cv.notify_all();
        });
    std::unique_lock<std::mutex> lock(m);
    // The predicate is tested before the first wait, so threads that finished earlier are not
    // missed, and a spurious wake-up does not end the wait.
    bool done = cv.wait_for(lock, kTimeLimit, [&] { return finished == kThreads; });
    lock.unlock();
    if (!done) {
        // A hang is the failure: report it and end the program rather than wait for ever.
        ADD_FAILURE() << "threads did not finish within the time limit";
        // _Exit need not flush stdio, so the failure message is pushed out first. It also runs no
        // destructors, and destroying a std::thread that is still joinable would call
        // std::terminate.
        std::fflush(nullptr);
        std::_Exit(3);
    }
    // A thread counts itself just before it ends, so the join is still needed even though all have
    // been counted.
    for (auto& th : threads) th.join();
    return done;
}

class UtilityThreads : public jobtest::LoadedCopyTest {
protected:
    // Bind passes these field types to Proc together with a name in text form, so a type here
    // decides how its export is called.
    struct Exports {
        int(WINAPI* folderAndName)(LPWSTR, LPWSTR, LPWSTR);
        int(WINAPI* toSjis)(LPCWSTR, LPSTR, int);
        int(WINAPI* fromSjis)(LPCSTR, LPWSTR, int);
        int(WINAPI* sjisToUtf8)(LPCSTR, LPSTR, int);
        int(WINAPI* toUtf8)(LPCWSTR, LPSTR, int);
        int(WINAPI* fromUtf8)(LPCSTR, LPWSTR, int);
        BOOL(WINAPI* chkW)(LPCWSTR);
        BOOL(WINAPI* chkA)(LPCSTR);
        BOOL(WINAPI* localAddress)(LPSTR);
    };
    void Bind() {
        // A fatal failure leaves only the function it occurs in; this wrapper makes Bind return
        // too, before it uses lib_.
        ASSERT_NO_FATAL_FAILURE(LoadCopy());
        e_.folderAndName = Proc<decltype(e_.folderAndName)>(lib_, "GetCurrentFolderAndModuleName");
        e_.toSjis = Proc<decltype(e_.toSjis)>(lib_, "UTF16toSJIS");
        e_.fromSjis = Proc<decltype(e_.fromSjis)>(lib_, "SJIStoUTF16");
        e_.sjisToUtf8 = Proc<decltype(e_.sjisToUtf8)>(lib_, "SJIStoUTF8");
        e_.toUtf8 = Proc<decltype(e_.toUtf8)>(lib_, "UTF16toUTF8");
        e_.fromUtf8 = Proc<decltype(e_.fromUtf8)>(lib_, "UTF8toUTF16");
        e_.chkW = Proc<decltype(e_.chkW)>(lib_, "ChkIPv4W");
        e_.chkA = Proc<decltype(e_.chkA)>(lib_, "ChkIPv4");
        // The triple d belongs to the exported name.
        e_.localAddress = Proc<decltype(e_.localAddress)>(lib_, "GetIPAdddress");
        ASSERT_TRUE(e_.folderAndName && e_.toSjis && e_.fromSjis && e_.sjisToUtf8 && e_.toUtf8 && e_.fromUtf8 &&
                    e_.chkW && e_.chkA && e_.localAddress);
    }

    // Every export gives in every thread what it gives alone; the count of wrong answers.
    int Hammer() {
        // The same text in three encodings: 11 UTF-16 units, 18 Shift-JIS bytes (7 * 2 + 4) and 25
        // UTF-8 bytes (7 * 3 + 4). The converters count the terminator as well, hence 12, 19 and
        // 26 below.
        const std::u16string text = u"\u65E5\u672C\u8A9E\u30C6\u30AD\u30B9\u30C8 abc";
        const std::string sjis = "\x93\xfa\x96\x7b\x8c\xea\x83\x65\x83\x4c\x83\x58\x83\x67 abc";
        const std::string utf8 = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x83\x86\xe3\x82\xad\xe3\x82\xb9\xe3\x83\x88 abc";
        WCHAR folder0[MAX_PATH] = {}, name0[256] = {}, ext0[256] = {};
        // The reference answers are taken before any thread starts and are only read afterwards,
        // so they need no lock.
        e_.folderAndName(folder0, name0, ext0);
        char address0[32] = {};
        // The result is kept along with the address: a lookup that fails is accepted as long as it
        // fails alike in every thread.
        const BOOL resolved0 = e_.localAddress(address0);
        std::atomic<int> wrong{0};
        for (int round = 0; round < kRounds; ++round) {
            RunThreads([&](int t) {
                for (int i = 0; i < kCalls; ++i) {
                    // Each thread has its own buffers, so a wrong answer points to state shared
                    // inside the exports. The longest result, 26 bytes, fits.
                    char a[64];
                    WCHAR w[64];
                    // The length is tested first; the buffer, which starts uninitialised, is
                    // compared only when the length is right.
                    if (e_.toSjis(text.c_str(), a, sizeof a) != (int)sjis.size() + 1 || sjis != a) ++wrong;
                    if (e_.fromSjis(sjis.c_str(), w, 64) != (int)text.size() + 1 || text != w) ++wrong;
                    if (e_.sjisToUtf8(sjis.c_str(), a, sizeof a) != (int)utf8.size() + 1 || utf8 != a) ++wrong;
                    if (e_.toUtf8(text.c_str(), a, sizeof a) != (int)utf8.size() + 1 || utf8 != a) ++wrong;
                    if (e_.fromUtf8(utf8.c_str(), w, 64) != (int)text.size() + 1 || text != w) ++wrong;
                    if (!e_.chkW(u"192.168.0.1") || e_.chkW(u"1234.1.1.1")) ++wrong;
                    // The narrow check is expected to accept the four-digit part that the wide one
                    // refuses, but not an address of three parts.
                    if (!e_.chkA("1234.1.1.1") || e_.chkA("1.2.3")) ++wrong;
                    WCHAR folder[MAX_PATH] = {}, name[256] = {}, ext[256] = {};
                    if (e_.folderAndName(folder, name, ext) != 0 || std::u16string(folder) != folder0 ||
                        std::u16string(name) != name0 || std::u16string(ext) != ext0)
                        ++wrong;
                    // Each i matches one thread in a round, so there are 40 lookups a round
                    // instead of 640: threads 0 to 7 make three (thread 0 at 0, 16 and 32), the
                    // others two.
                    if (i % 16 == t % 16) {
                        char address[32] = {};
                        if (e_.localAddress(address) != resolved0 || std::strcmp(address, address0) != 0) ++wrong;
                    }
                }
            });
        }
        return wrong;
    }

    Exports e_{};
};

TEST_F(UtilityThreads, SixteenThreadsWithoutTheLog) {
    Bind();
    EXPECT_EQ(Hammer(), 0);
    // The calls must not create the log folder themselves.
    EXPECT_FALSE(fs::exists(folder_ / "MLOG"));
}

TEST_F(UtilityThreads, SixteenThreadsWithTheLogLoseNoLine) {
    fs::create_directory(folder_ / "MLOG");
    Bind();
    EXPECT_EQ(Hammer(), 0);
    // One "ChkIPv4W(" line per call: two a call, kCalls calls a thread and round.
    std::string text;
    for (const auto& f : fs::directory_iterator(folder_ / "MLOG")) {
        auto bytes = jobtest::ReadFileBytes(f.path());
        // Takes the file as little-endian 16-bit units and keeps those with a zero high byte;
        // others become '?', so U+65E5 (bytes E5 65) is one '?'. An odd last byte is dropped.
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) text.push_back(bytes[i + 1] ? '?' : (char)bytes[i]);
    }
    auto count = [&](const std::string& what) {
        size_t n = 0;
        for (size_t pos = 0; (pos = text.find(what, pos)) != std::string::npos; pos += what.size()) ++n;
        return n;
    };
    EXPECT_EQ(count("Start LogOut - Call Module="), 1u) << "the log starts once";
    // The pattern runs from the closing bracket to the line end, so a line broken up by another
    // thread would not be counted.
    EXPECT_EQ(count("] - ChkIPv4W(192.168.0.1) = 1\r\n"), (size_t)kRounds * kThreads * kCalls);
    EXPECT_EQ(count("] - ChkIPv4W(1234.1.1.1) = 0\r\n"), (size_t)kRounds * kThreads * kCalls);
    EXPECT_EQ(count("] - UTF16toUTF8: "), (size_t)kRounds * kThreads * kCalls);
}

// A second thread that calls into a job while a call of it runs waits for that call; a job call
// made from inside the spool callback is refused.
class JobThreads : public plenaro_test::MachineTest {
protected:
    static void WINAPI SlowSpool(HANDLE dev, LPVOID data, DWORD size) {
        // dev is the fixture itself, handed to InitializeImage as its last argument.
        auto* self = static_cast<JobThreads*>(dev);
        // exchange sets the flag and returns the old value in one step, so of two callbacks
        // entering together one is sure to see true.
        if (self->inside_.exchange(true)) self->overlap_ = true;
        self->capture_.blocks.emplace_back(static_cast<BYTE*>(data), static_cast<BYTE*>(data) + size);
        // Calls back into the job from the callback are refused, not run under the call.
        SetLastError(0);
        // The last error was cleared just before, so ERROR_BUSY must come from this call.
        if (TerminateImage(nullptr) || GetLastError() != ERROR_BUSY) self->reentered_ = true;
        // Only the first callback sleeps. entered_ is set before the sleep, which gives the test
        // 300 ms to start its second thread while the page call still runs.
        if (!self->entered_.exchange(true)) std::this_thread::sleep_for(std::chrono::milliseconds(300));
        self->inside_ = false;
    }
    jobtest::Capture capture_;
    std::atomic<bool> inside_{false}, entered_{false}, overlap_{false}, reentered_{false};
};

TEST_F(JobThreads, ASecondThreadWaitsForTheCallInProgress) {
    ASSERT_TRUE(InitializeImage(u"threads", SlowSpool, this));
    const jobtest::Page page = jobtest::TextPage(640, 400, 4);
    auto buf = jobtest::BuildPageBuffer(jobtest::DefaultInfo(), jobtest::DefaultHeader(page), page);
    std::atomic<BOOL> sent{FALSE}, ended{FALSE};
    std::thread a([&] { sent = XChgImage(buf.data(), (DWORD)buf.size()); });
    for (int i = 0; i < 2000 && !entered_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(entered_) << "the page reached the callback";
    // Issued while the first thread is held in the callback, so it has to wait for the page to be
    // finished.
    std::thread b([&] { ended = TerminateImage(nullptr); });
    a.join();
    b.join();
    EXPECT_TRUE(sent);
    EXPECT_TRUE(ended);
    EXPECT_FALSE(overlap_) << "the callback never runs twice at once";
    EXPECT_FALSE(reentered_);
    jobtest::ParsedStream ps = jobtest::ParseStream(capture_.All());
    ASSERT_TRUE(ps.ok) << ps.error;
    ASSERT_EQ(ps.pages.size(), 1u);
    // The closing lines after one whole page show that the job was ended after the page, not in
    // the middle of it.
    EXPECT_EQ(ps.trailer, (std::vector<std::string>{"@PJL EOJ\r\n", "\x1b%-12345X"}));
    EXPECT_TRUE(jobtest::JobTempFiles(Root()).empty());
}

}  // namespace
