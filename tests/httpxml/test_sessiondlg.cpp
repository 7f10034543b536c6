// The session's progress dialog through Cadwick.dll's exports against the emulator: it opens only
// after its delay, follows the transfer, hides Cancel for an empty text, Cancel ends the request
// with 12017, and it closes by itself with the session.
#include <windows.h>
#include <commctrl.h>
#include <wininet.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "emulator.h"
#include "httpxml_test.h"
#include "plat/test_kernel.h"
#include "windows_ui.h"

namespace {

namespace fs = std::filesystem;
using plenaro_test::Emulator;

const LPCSTR kTable[] = {"Request", "Name", nullptr};
const char16_t kCaption[] = u"\u6587\u66f8\u3092\u53d7\u4fe1\u4e2d";  // "文書を受信中"
const char16_t kMessage[] = u"\u30c7\u30d0\u30a4\u30b9\u304b\u3089\u53d7\u4fe1\u3057\u3066\u3044\u307e\u3059 (1/3)";

std::string Ansi(const char16_t* text) {
    char buf[256] = {};
    WideCharToMultiByte(CP_ACP, 0, text, -1, buf, sizeof buf, nullptr, nullptr);
    return buf;
}

using plenaro_test::WindowText;

HWND WaitForDialog(int ms) { return plenaro_test::WaitForVisibleWindow(kCaption, ms); }

// One exchange on a thread of its own, as a data source's worker makes it.
class Exchange {
public:
    explicit Exchange(std::function<BOOL()> call) : thread_([this, call] {
        ok_ = call();
        done_ = true;
    }) {}
    ~Exchange() { thread_.join(); }
    // Waits at most ms for the exchange to end.
    bool Wait(int ms) {
        for (int waited = 0; !done_ && waited < ms; waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return done_;
    }
    bool Done() const { return done_; }
    BOOL Ok() const { return ok_; }

private:
    std::atomic<bool> done_{false};
    std::atomic<BOOL> ok_{FALSE};
    std::thread thread_;
};

// The bar's positions as another thread reads them until the exchange ends; each in 0..100 and
// none below the one before.
std::vector<LRESULT> WatchBar(HWND bar, const Exchange& ex) {
    std::vector<LRESULT> seen;
    for (int i = 0; i < 3000 && !ex.Done(); ++i) {
        LRESULT pos = SendMessageW(bar, PBM_GETPOS, 0, 0);
        if (IsWindow(bar)) seen.push_back(pos);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_GE(seen[i], 0);
        EXPECT_LE(seen[i], 100);
        if (i) {
            EXPECT_GE(seen[i], seen[i - 1]) << i;
        }
    }
    return seen;
}

bool AnyBetween(const std::vector<LRESULT>& seen, LRESULT low, LRESULT high) {
    for (LRESULT v : seen)
        if (v > low && v < high) return true;
    return false;
}

class SessionDialogTest : public httpxml_test::NetTest {
protected:
    SessionDialogTest() : NetTest(kTable) {}
    void Dialog(DWORD delayMs, const char16_t* cancel) {
        x_.NetSetProgressDialog(net_, delayMs, Ansi(kCaption).c_str(), Ansi(kMessage).c_str(), Ansi(cancel).c_str());
    }
};

TEST_F(SessionDialogTest, OpensOnlyAfterItsDelayFollowsTheReplyAndClosesWithTheSession) {
    Emulator emu;
    // The head after 500 ms, then 600,000 bytes in 30 pieces 100 ms apart.
    ASSERT_TRUE(emu.Start("{\"responses\": [{\"delay_ms\": 500, \"body_size\": 600000, \"chunk_size\": 20000,"
                          " \"chunk_delay_ms\": 100}]}"));
    x_.NetSetTimeouts(net_, 0, 0, 600000, 600000);
    Dialog(60000, u"\u4e2d\u6b62");  // "中止"
    Exchange ex([&] { return x_.NetGetToFile(net_, emu.Port(), "/loadimg.cgi", cmd_, "C:\\page.bin", FALSE); });
    ASSERT_TRUE(emu.WaitRequests(1));
    // The request is under way and its watchdog runs, but a minute has not passed.
    EXPECT_EQ(WaitForDialog(300), nullptr);
    PlatTestAdvanceClock(60000);
    HWND dlg = WaitForDialog(5000);
    ASSERT_NE(dlg, nullptr);
    ASSERT_FALSE(ex.Done()) << "the reply lasts three seconds";

    EXPECT_EQ(WindowText(dlg), kCaption);
    EXPECT_EQ(WindowText(GetDlgItem(dlg, 2000)), kMessage);
    HWND cancel = GetDlgItem(dlg, IDCANCEL), bar = GetDlgItem(dlg, 2001);
    ASSERT_TRUE(cancel && bar);
    EXPECT_EQ(WindowText(cancel), u"\u4e2d\u6b62");
    EXPECT_TRUE(IsWindowVisible(cancel));
    EXPECT_TRUE(IsWindowEnabled(cancel));
    EXPECT_EQ(plenaro_test::WindowClass(bar), PROGRESS_CLASSW);

    // The bar as another thread reads it while the reply comes in: 50 once the head is in, then up
    // with the bytes received.
    std::vector<LRESULT> seen = WatchBar(bar, ex);
    ASSERT_TRUE(ex.Wait(30000));
    EXPECT_TRUE(ex.Ok()) << x_.NetGetLastError(net_);
    EXPECT_EQ(fs::file_size(DriveC("page.bin")), 600000u);
    EXPECT_EQ(FindWindowW(nullptr, kCaption), nullptr) << "the dialog closed before the call returned";
    EXPECT_TRUE(AnyBetween(seen, 50, 100)) << "no position between 50 and 100 while receiving";
}

// A paced upload runs the bar below 50, the announced reply from 50 on.
TEST_F(SessionDialogTest, SendingRunsTheBarToFiftyAndReceivingOnToAHundred) {
    Emulator emu;
    // The reply is read in pieces of 512 KiB, so the bar moves three times while it comes in.
    ASSERT_TRUE(emu.Start("{\"responses\": [{\"read_delay_ms\": 5, \"body_size\": 1500000, \"chunk_size\": 50000,"
                          " \"chunk_delay_ms\": 40}]}"));
    httpxml_test::WriteHostFile(DriveC("upload.bin"), std::string(6 << 20, '\x5A'));
    x_.NetSetTimeouts(net_, 0, 0, 600000, 600000);
    Dialog(100, u"Stop");
    x_.CmdSetUploadFile(cmd_, "C:\\upload.bin");
    ASSERT_TRUE(x_.NetOpenSession(net_, emu.Port()));
    // Step by step on the worker; the session stays open, and so does its dialog, until closed here.
    Exchange ex([&] { return x_.NetSendRequest(net_, 0, "/upload.cgi", cmd_) && x_.NetReceiveToFile(net_, "C:\\reply.bin"); });
    HWND dlg = WaitForDialog(10000);
    ASSERT_NE(dlg, nullptr);
    std::vector<LRESULT> seen = WatchBar(GetDlgItem(dlg, 2001), ex);
    ASSERT_TRUE(ex.Wait(60000));
    EXPECT_TRUE(ex.Ok()) << x_.NetGetLastError(net_);
    EXPECT_NE(FindWindowW(nullptr, kCaption), nullptr);
    x_.NetCloseSession(net_);
    EXPECT_EQ(FindWindowW(nullptr, kCaption), nullptr);
    EXPECT_EQ(fs::file_size(DriveC("reply.bin")), 1500000u);
    EXPECT_TRUE(AnyBetween(seen, 0, 50)) << "no position below 50 while sending";
    EXPECT_TRUE(AnyBetween(seen, 50, 100)) << "no position above 50 while receiving";
    ASSERT_TRUE(emu.WaitRequests(1));
    EXPECT_EQ(emu.Requests().at(0).body.size(), size_t(6 << 20));
}

TEST_F(SessionDialogTest, EmptyCancelTextHidesAndDisablesCancel) {
    Emulator emu;
    ASSERT_TRUE(emu.Start("{\"responses\": [{\"delay_ms\": 1500, \"body\": \"<Request><Name>kept</Name></Request>\"}]}"));
    Dialog(200, u"");
    x_.CmdAddElement(cmd_, 1, "x");
    Exchange ex([&] { return x_.NetPostCommand(net_, emu.Port(), "/ScanBox.cgi", cmd_); });
    HWND dlg = WaitForDialog(5000);
    ASSERT_NE(dlg, nullptr);
    HWND cancel = GetDlgItem(dlg, IDCANCEL);
    ASSERT_NE(cancel, nullptr);
    EXPECT_FALSE(IsWindowVisible(cancel));
    EXPECT_FALSE(IsWindowEnabled(cancel));
    SendMessageW(cancel, BM_CLICK, 0, 0);  // a disabled button does not click
    ASSERT_TRUE(ex.Wait(30000));
    EXPECT_TRUE(ex.Ok()) << x_.NetGetLastError(net_);
    EXPECT_STREQ(x_.NodeGetText(x_.CmdFindFirst(cmd_, 1)), "kept");
    EXPECT_EQ(FindWindowW(nullptr, kCaption), nullptr);
}

TEST_F(SessionDialogTest, CancelEndsTheRequestWithOperationCancelled) {
    enum How { kPostedCommand, kButtonClick };
    for (How how : {kPostedCommand, kButtonClick}) {
        SCOPED_TRACE(how == kPostedCommand ? "WM_COMMAND IDCANCEL posted" : "BM_CLICK on Cancel");
        Emulator emu;
        ASSERT_TRUE(emu.Start("{\"responses\": [{\"delay_ms\": 30000, \"body\": \"<a/>\"}]}"));
        x_.NetSetTimeouts(net_, 0, 0, 600000, 600000);
        Dialog(200, u"Stop");
        x_.CmdAddElement(cmd_, 1, "x");
        auto t0 = std::chrono::steady_clock::now();
        Exchange ex([&] { return x_.NetPostCommand(net_, emu.Port(), "/ScanBox.cgi", cmd_); });
        HWND dlg = WaitForDialog(5000);
        ASSERT_NE(dlg, nullptr);
        HWND cancel = GetDlgItem(dlg, IDCANCEL);
        EXPECT_EQ(WindowText(cancel), u"Stop");
        EXPECT_TRUE(IsWindowVisible(cancel));
        EXPECT_FALSE(ex.Done());
        if (how == kPostedCommand)
            EXPECT_TRUE(PostMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel)));
        else
            SendMessageW(cancel, BM_CLICK, 0, 0);
        ASSERT_TRUE(ex.Wait(10000)) << "the blocked call did not end";
        EXPECT_FALSE(ex.Ok());
        EXPECT_EQ(x_.NetGetLastError(net_), DWORD(ERROR_INTERNET_OPERATION_CANCELLED));
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(15));
        EXPECT_EQ(FindWindowW(nullptr, kCaption), nullptr);
        x_.NetReset(net_);
    }
}

TEST_F(SessionDialogTest, TimeOutClosesTheOpenDialog) {
    Emulator emu;
    ASSERT_TRUE(emu.Start("{\"responses\": [{\"delay_ms\": 30000, \"body\": \"<a/>\"}]}"));
    x_.NetSetTimeouts(net_, 0, 0, 1500, 1500);
    Dialog(100, u"Stop");
    x_.CmdAddElement(cmd_, 1, "x");
    Exchange ex([&] { return x_.NetPostCommand(net_, emu.Port(), "/ScanBox.cgi", cmd_); });
    EXPECT_NE(WaitForDialog(5000), nullptr);
    ASSERT_TRUE(ex.Wait(15000));
    EXPECT_FALSE(ex.Ok());
    EXPECT_EQ(x_.NetGetLastError(net_), DWORD(ERROR_INTERNET_TIMEOUT));
    EXPECT_EQ(FindWindowW(nullptr, kCaption), nullptr);
}

}  // namespace
