// The headless window system: dialogs from templates in memory, the progress bar, messages
// across threads, timers and the modal loop.
#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "dialog_template.h"
#include "machine.h"
#include "windows_ui.h"
#include "plat/test_gdi.h"
#include "plat/test_kernel.h"

namespace {

// Drives windows, dialogs and timers through the window system and checks what the calls report. A
// template and a Progress record go into a dialog call; ProgressProc keeps the record in the
// dialog's user data, fills the controls from it and notes thread ids in it for the test to
// compare. Where a second thread owns the window, the test thread waits for the handle, works on
// it by sent and posted messages, and joins the thread before it reads the outcome. The timer test
// moves a clock by hand instead of waiting for real time.
class UserTest : public plenaro_test::MachineTest {};

using plenaro_test::Template;

// The progress dialog's layout: Cancel, a progress bar and a text.
Template ProgressTemplate(bool ex, const std::u16string& title) {
    // Without WS_VISIBLE, a modal call still shows the dialog, while a modeless one leaves it
    // hidden until ShowWindow.
    Template t(ex, WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT, title, 195, 80);
    t.Item(BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 70, 60, 50, 14, IDCANCEL, 0x80, nullptr, u"Cancel");
    t.Item(WS_VISIBLE, 10, 45, 175, 8, 2001, 0, u"msctls_progress32", u"");
    t.Item(SS_LEFT | WS_VISIBLE, 10, 10, 175, 30, 2000, 0x82, nullptr, u"");
    return t;
}

// The caller owns this record and must keep it alive as long as the dialog, which holds only a
// pointer to it. The strings are set before the dialog starts; the numbers are atomic because the
// dialog's thread may write them while the test runs on another.
struct Progress {
    std::u16string caption, message, cancel;
    std::atomic<int> initThread{0}, cancelThread{0}, ticks{0};
};

INT_PTR CALLBACK ProgressProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Null until WM_INITDIALOG has stored the record. Messages that come earlier, such as
    // WM_SETFONT, must fall through to the final return without touching p.
    auto* p = reinterpret_cast<Progress*>(GetWindowLongPtrW(dlg, DWLP_USER));
    switch (msg) {
        case WM_INITDIALOG:
            p = reinterpret_cast<Progress*>(lParam);
            SetWindowLongPtrW(dlg, DWLP_USER, lParam);
            p->initThread = static_cast<int>(GetCurrentThreadId());
            SetWindowTextW(dlg, p->caption.c_str());
            SetDlgItemTextW(dlg, 2000, p->message.c_str());
            // An empty cancel text stands for a dialog that offers no Cancel button.
            if (p->cancel.empty()) {
                ShowWindow(GetDlgItem(dlg, IDCANCEL), SW_HIDE);
                EnableWindow(GetDlgItem(dlg, IDCANCEL), FALSE);
            } else {
                SetDlgItemTextW(dlg, IDCANCEL, p->cancel.c_str());
            }
            // The timer goes to this procedure as WM_TIMER because no callback is given, so the
            // modal loop has to run for the bar to move.
            SetTimer(dlg, 1, 20, nullptr);
            return TRUE;
        case WM_TIMER:
            // Ten ticks move the bar through 10, 20 and so on to 100. Later ticks are still
            // handled but change nothing, so the position never passes 100.
            if (wParam == 1 && p->ticks < 10) {
                ++p->ticks;
                SendDlgItemMessageW(dlg, 2001, PBM_SETPOS, p->ticks * 10, 0);
            }
            return TRUE;
        case WM_COMMAND:
            if (LOWORD(wParam) == IDCANCEL) {
                p->cancelThread = static_cast<int>(GetCurrentThreadId());
                KillTimer(dlg, 1);
                // Sets the value that DialogBoxIndirectParamW returns. For a modeless dialog this
                // only hides the window, and its owner must still destroy it.
                EndDialog(dlg, IDCANCEL);
                return TRUE;
            }
            return FALSE;
    }
    return FALSE;
}

HWND WaitForWindow(const char16_t* caption) { return plenaro_test::WaitForVisibleWindow(caption); }

std::u16string Text(HWND h) { return plenaro_test::WindowText(h); }

// The dialog runs its modal loop on a thread of its own while this thread inspects it from
// outside, once for each template format.
TEST_F(UserTest, ModalProgressDialogIsFoundReadAndCancelledFromAnotherThread) {
    for (bool ex : {false, true}) {
        SCOPED_TRACE(ex ? "DLGTEMPLATEEX" : "DLGTEMPLATE");
        Template t = ProgressTemplate(ex, u"placeholder");
        Progress p;
        // Differs from the template's title, so finding the window by this caption also shows that
        // WM_INITDIALOG has replaced the title.
        p.caption = u"\u30c7\u30fc\u30bf\u53d7\u4fe1\u4e2d";  // Japanese caption
        p.message = u"Receiving the document...";
        p.cancel = u"Stop";
        std::atomic<INT_PTR> result{0};
        // The thread uses t, p and result by reference, so the join below has to come before the
        // loop body ends.
        std::thread ui([&] { result = DialogBoxIndirectParamW(nullptr, t.Get(), nullptr, ProgressProc,
                                                              reinterpret_cast<LPARAM>(&p)); });
        HWND dlg = WaitForWindow(p.caption.c_str());
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(Text(dlg), p.caption);
        WCHAR cls[32];
        GetClassNameW(dlg, cls, 32);
        EXPECT_EQ(std::u16string(cls), u"#32770");
        EXPECT_TRUE(IsWindowVisible(dlg));
        HWND text = GetDlgItem(dlg, 2000), bar = GetDlgItem(dlg, 2001), cancel = GetDlgItem(dlg, IDCANCEL);
        ASSERT_TRUE(text && bar && cancel);
        EXPECT_EQ(Text(text), p.message);
        EXPECT_EQ(Text(cancel), u"Stop");
        WCHAR item[64];
        // The returned length leaves out the terminating null: 25 for this message.
        EXPECT_EQ(GetDlgItemTextW(dlg, 2000, item, 64), p.message.size());
        EXPECT_TRUE(IsWindowVisible(cancel));
        EXPECT_TRUE(IsWindowEnabled(cancel));
        EXPECT_EQ(GetParent(bar), dlg);
        EXPECT_EQ(GetDlgCtrlID(bar), 2001);
        LRESULT pos = 0;
        // Polls for at least 2.5 seconds before it gives up, and stops early once three ticks have
        // brought the bar to 30.
        for (int i = 0; i < 500 && pos < 30; ++i) {
            pos = SendMessageW(bar, PBM_GETPOS, 0, 0);  // answered on the dialog's thread
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_GE(pos, 30);
        EXPECT_EQ(pos % 10, 0);
        RECT r;
        ASSERT_TRUE(GetClientRect(dlg, &r));
        // Horizontal units are quarters of the base width, here 7 pixels: 195 * 7 = 1365, plus 2
        // for rounding is 1367, and a quarter of that is 341.
        EXPECT_EQ(r.right, (195 * 7 + 2) / 4) << "dialog units of a 9-point font";
        // Posted rather than sent, so the dialog's own loop picks it up and this thread does not
        // wait for the dialog to end.
        ASSERT_TRUE(PostMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel)));
        // The modal call destroys the window before it returns, so after the join both the result
        // and the missing window can be checked.
        ui.join();
        EXPECT_EQ(result.load(), IDCANCEL);
        EXPECT_EQ(p.cancelThread.load(), p.initThread.load()) << "Cancel ran on the dialog's own thread";
        EXPECT_NE(p.initThread.load(), static_cast<int>(GetCurrentThreadId()));
        EXPECT_FALSE(IsWindow(dlg));
        EXPECT_EQ(FindWindowW(nullptr, p.caption.c_str()), nullptr);
    }
}

// Leaves p.cancel empty, which takes the hiding branch of ProgressProc, and then ends the dialog
// without the button.
TEST_F(UserTest, EmptyCancelTextHidesAndDisablesTheButton) {
    Template t = ProgressTemplate(true, u"hidden cancel");
    Progress p;
    p.caption = u"Sending";
    p.message = u"Please wait";
    std::thread ui([&] { DialogBoxIndirectParamW(nullptr, t.Get(), nullptr, ProgressProc, reinterpret_cast<LPARAM>(&p)); });
    HWND dlg = WaitForWindow(u"sending");  // captions match without regard to case
    ASSERT_NE(dlg, nullptr);
    HWND cancel = GetDlgItem(dlg, IDCANCEL);
    EXPECT_FALSE(IsWindowVisible(cancel));
    EXPECT_FALSE(IsWindowEnabled(cancel));
    EXPECT_TRUE(IsWindowVisible(dlg));
    // Closing the dialog asks its procedure for Cancel, as the default dialog handling does.
    PostMessageW(dlg, WM_CLOSE, 0, 0);
    ui.join();
    EXPECT_FALSE(IsWindow(dlg));
}

// The rows run in order on one bar, so each starts from the position, range and step that the rows
// before it left.
TEST_F(UserTest, ProgressBarMessages) {
    HWND bar = CreateWindowExW(0, PROGRESS_CLASSW, u"", WS_POPUP, 0, 0, 100, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(bar, nullptr);
    // result is what the message itself returns, mostly the value before the change; posAfter is
    // the position read back afterwards. Stepping by 20 from 45 in the range 10 to 50 gives 65,
    // which is 15 past the end, so the bar lands on 10 + 15 = 25.
    struct Case {
        UINT msg;
        WPARAM w;
        LPARAM l;
        LRESULT result;
        int posAfter;
    } cases[] = {
        {PBM_GETPOS, 0, 0, 0, 0},
        {PBM_SETPOS, 40, 0, 0, 40},
        {PBM_SETPOS, 150, 0, 40, 100},  // held to the range
        {PBM_SETRANGE, 0, MAKELPARAM(10, 50), MAKELRESULT(0, 100), 50},
        {PBM_SETPOS, 5, 0, 50, 10},
        {PBM_DELTAPOS, 15, 0, 10, 25},
        {PBM_SETSTEP, 20, 0, 10, 25},
        {PBM_STEPIT, 0, 0, 25, 45},
        {PBM_STEPIT, 0, 0, 45, 25},  // past the end it starts over
        {PBM_SETRANGE32, 0, 1000, MAKELRESULT(10, 50), 25},
        {PBM_GETRANGE, TRUE, 0, 0, 25},
        {PBM_GETRANGE, FALSE, 0, 1000, 25},
    };
    for (auto& c : cases) {
        EXPECT_EQ(SendMessageW(bar, c.msg, c.w, c.l), c.result) << c.msg << " " << c.w;
        EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), c.posAfter) << c.msg << " " << c.w;
    }
    // With a PBRANGE to fill, the same message delivers both limits at once; the rows above pass
    // none and get one limit as the result.
    PBRANGE range{};
    SendMessageW(bar, PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&range));
    EXPECT_EQ(range.iLow, 0);
    EXPECT_EQ(range.iHigh, 1000);
    EXPECT_TRUE(DestroyWindow(bar));
}

// Global because a window procedure has no captures, and atomic because the other thread reads it
// inside EchoProc.
std::atomic<HWND> g_mainWindow{nullptr};

LRESULT CALLBACK EchoProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    // The reply carries both who ran the procedure and what arrived: thread 12 with w = 3 answers
    // 12003.
    if (msg == WM_APP) return static_cast<LRESULT>(GetCurrentThreadId()) * 1000 + static_cast<LRESULT>(w);
    if (msg == WM_APP + 1) return SendMessageW(g_mainWindow, WM_APP, 7, 0) + 1;  // sends back while being sent to
    if (msg == WM_APP + 2) {
        // Puts the quit into the calling thread's queue, so the message must be handled on the
        // thread whose loop is to end.
        PostQuitMessage(42);
        return 0;
    }
    return DefWindowProcW(h, msg, w, l);
}

// Two windows of one class live on two threads, which shows where messages run and what a foreign
// thread may not do.
TEST_F(UserTest, SendAndPostAcrossThreads) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = EchoProc;
    wc.lpszClassName = u"PlenaroEcho";
    ASSERT_NE(RegisterClassExW(&wc), 0);
    EXPECT_EQ(RegisterClassExW(&wc), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
    g_mainWindow = CreateWindowExW(0, u"PlenaroEcho", u"main", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(g_mainWindow.load(), nullptr);

    std::atomic<HWND> other{nullptr};
    std::atomic<DWORD> otherThread{0};
    std::atomic<int> quitCode{0};
    std::thread t([&] {
        // Stored before the window handle, so a test thread that sees the handle can rely on the
        // id too.
        otherThread = GetCurrentThreadId();
        other = CreateWindowExW(0, u"PlenaroEcho", u"other", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        MSG m;
        // The cap ends the loop even if the quit message never comes, so the join cannot hang on a
        // steady stream of messages.
        int loops = 0;
        while (GetMessageW(&m, nullptr, 0, 0) && ++loops < 100000) DispatchMessageW(&m);
        // GetMessageW returns zero for WM_QUIT and leaves the exit code, 42 here, in wParam.
        quitCode = static_cast<int>(m.wParam);
        DestroyWindow(other);
    });
    for (int i = 0; i < 500 && !other; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_NE(other.load(), nullptr);
    EXPECT_EQ(SendMessageW(other, WM_APP, 3, 0), static_cast<LRESULT>(otherThread) * 1000 + 3);
    // The other thread sends back to this one while this one waits for it.
    EXPECT_EQ(SendMessageW(other, WM_APP + 1, 0, 0), static_cast<LRESULT>(GetCurrentThreadId()) * 1000 + 7 + 1);
    EXPECT_EQ(Text(other), u"other") << "WM_GETTEXT answered by the window's thread";
    EXPECT_TRUE(SetWindowTextW(other, u"renamed"));
    // Both the class name and the title are matched without regard to case.
    EXPECT_EQ(FindWindowW(u"plenaroecho", u"RENAMED"), other.load());
    // WM_SETTEXT carries a pointer that is only good while the sender waits, so it can be sent but
    // not posted.
    EXPECT_FALSE(PostMessageW(other, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"x")));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MESSAGE_SYNC_ONLY));
    EXPECT_FALSE(DestroyWindow(other)) << "only its own thread destroys it";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    ASSERT_TRUE(PostMessageW(other, WM_APP + 2, 0, 0));
    t.join();
    EXPECT_EQ(quitCode.load(), 42);
    EXPECT_FALSE(IsWindow(other));
    // The class can be unregistered only once no window of it is left, so this comes first.
    EXPECT_TRUE(DestroyWindow(g_mainWindow));
    EXPECT_TRUE(UnregisterClassW(u"PlenaroEcho", nullptr));
}

std::atomic<int> g_fired{0};
void CALLBACK CountTimer(HWND, UINT, UINT_PTR, DWORD) { ++g_fired; }

// Timers must follow the test clock and not real time, so no tick may come until the clock is
// advanced.
TEST_F(UserTest, TimersFollowTheTestClock) {
    SYSTEMTIME st{2026, 12, 6, 19, 9, 0, 0, 0};
    PlatTestSetLocalTime(&st);
    g_fired = 0;
    // Without a window the id passed in is ignored and a new one is returned; KillTimer needs that
    // one.
    UINT_PTR id = SetTimer(nullptr, 0, 1000, CountTimer);
    ASSERT_NE(id, 0u);
    MSG m;
    for (int i = 0; i < 5; ++i) {
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(g_fired.load(), 0) << "the frozen clock has not moved";
    PlatTestAdvanceClock(1000);
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    EXPECT_EQ(g_fired.load(), 1);
    PlatTestAdvanceClock(1000);
    // Looks at the second tick without removing or dispatching it, so it is still waiting when the
    // timer is killed.
    ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_TIMER, WM_TIMER, PM_NOREMOVE));
    EXPECT_EQ(m.wParam, id);
    EXPECT_TRUE(KillTimer(nullptr, id));
    // Killing the timer must also take back the tick that was due.
    EXPECT_FALSE(PeekMessageW(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
    EXPECT_FALSE(KillTimer(nullptr, id));
}

TEST_F(UserTest, ModelessDialogAndItemHelpers) {
    Template t = ProgressTemplate(false, u"Modeless");
    Progress p;
    p.caption = u"Modeless";
    p.message = u"m";
    p.cancel = u"Cancel";
    // Runs WM_INITDIALOG on this thread before it returns, so the record is already filled in.
    HWND dlg = CreateDialogIndirectParamW(nullptr, t.Get(), nullptr, ProgressProc, reinterpret_cast<LPARAM>(&p));
    ASSERT_NE(dlg, nullptr);
    EXPECT_FALSE(IsWindowVisible(dlg)) << "the template has no WS_VISIBLE";
    EXPECT_EQ(p.initThread.load(), static_cast<int>(GetCurrentThreadId()));
    EXPECT_EQ(GetDlgItem(dlg, 999), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CONTROL_ID_NOT_FOUND));
    // ShowWindow returns whether the window was visible before, hence FALSE and then TRUE for two
    // equal calls.
    EXPECT_FALSE(ShowWindow(dlg, SW_SHOW));
    EXPECT_TRUE(ShowWindow(dlg, SW_SHOW));
    EXPECT_TRUE(IsWindowVisible(dlg));
    // EnableWindow returns whether the window was disabled before. The second call also makes the
    // button usable for the click below.
    EXPECT_FALSE(EnableWindow(GetDlgItem(dlg, IDCANCEL), FALSE));
    EXPECT_TRUE(EnableWindow(GetDlgItem(dlg, IDCANCEL), TRUE)) << "it was disabled";
    // A click on Cancel reaches the dialog procedure as WM_COMMAND.
    SendMessageW(GetDlgItem(dlg, IDCANCEL), BM_CLICK, 0, 0);
    EXPECT_EQ(p.cancelThread.load(), static_cast<int>(GetCurrentThreadId()));
    // Succeeds because EndDialog, called by the click, did not destroy the modeless dialog.
    EXPECT_TRUE(DestroyWindow(dlg));
    EXPECT_FALSE(IsWindow(dlg));
}

INT_PTR CALLBACK PlainDialog(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG; }

TEST_F(UserTest, TemplateFontIsGivenToTheDialogAndItsControlsAndSetsTheBaseUnits) {
    // The test font's 9 points are 12 pixels: Latin letters 6 wide, cells 12 high.
    PlatTestUseFixedFont(TRUE);
    Template t(true, WS_POPUP | DS_SETFONT, u"Font", 100, 50);
    t.Item(WS_VISIBLE, 4, 8, 40, 12, 100, 0x82, nullptr, u"Text");
    HWND dlg = CreateDialogIndirectParamW(nullptr, t.Get(), nullptr, PlainDialog, 0);
    ASSERT_NE(dlg, nullptr);
    auto font = reinterpret_cast<HFONT>(SendMessageW(dlg, WM_GETFONT, 0, 0));
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(GetDlgItem(dlg, 100), WM_GETFONT, 0, 0)), font);
    LOGFONTW lf{};
    ASSERT_EQ(GetObjectW(font, sizeof lf, &lf), static_cast<int>(sizeof lf));
    // 9 points at 96 dots an inch are 9 * 96 / 72 = 12 pixels; the minus sign asks for character
    // height, not cell height.
    EXPECT_EQ(lf.lfHeight, -12);
    EXPECT_EQ(lf.lfWeight, 400);
    EXPECT_EQ(std::u16string(lf.lfFaceName), u"MS Shell Dlg");
    // Horizontal units are 6 / 4 of a pixel and vertical ones 12 / 8, so 4, 8, 44, 20 becomes 6,
    // 12, 66, 30.
    RECT r{4, 8, 44, 20};
    MapDialogRect(dlg, &r);
    EXPECT_EQ(r.left, 6);
    EXPECT_EQ(r.top, 12);
    EXPECT_EQ(r.right, 66);
    EXPECT_EQ(r.bottom, 30);
    RECT item;
    GetClientRect(GetDlgItem(dlg, 100), &item);
    EXPECT_EQ(item.right, 60);
    EXPECT_EQ(item.bottom, 18);
    // The dialog made the font, so the font goes with it.
    EXPECT_TRUE(DestroyWindow(dlg));
    // The stale handle is used on purpose: GetObjectW returns 0 for an object that no longer
    // exists.
    EXPECT_EQ(GetObjectW(font, sizeof lf, &lf), 0);
    PlatTestUseFixedFont(FALSE);
}

}  // namespace
