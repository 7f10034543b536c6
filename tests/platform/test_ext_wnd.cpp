// The headless window list: lookups, the foreground window and its lock, message boxes.
#include <windows.h>

#include <string>
#include <vector>

#include "machine.h"
#include "plat/test_ext.h"

namespace {

// Checks window lookups, foreground changes, topmost state and message boxes against windows that
// the tests seed themselves. PlatTestAddWindow takes class, title, process id and thread id and
// returns the handle that the Windows calls must then find and describe. Enumeration results come
// back through callbacks that get their target in the LPARAM, and message boxes go to a responder
// that gets its record through a context pointer.
class WndTest : public plenaro_test::MachineTest {};

// Returning TRUE keeps the enumeration going, so the vector ends up with every window in the order
// listed.
BOOL CALLBACK Collect(HWND h, LPARAM lp) {
    reinterpret_cast<std::vector<HWND>*>(lp)->push_back(h);
    return TRUE;
}

// Returning FALSE ends the enumeration, and EnumWindows then returns FALSE itself.
BOOL CALLBACK StopAtFirst(HWND h, LPARAM lp) {
    *reinterpret_cast<HWND*>(lp) = h;
    return FALSE;
}

TEST_F(WndTest, SeededWindowsAreFoundAndDescribed) {
    HWND browser = PlatTestAddWindow(u"IEFrame", u"Quorrin - Device Page", 4100, 4104);
    HWND other = PlatTestAddWindow(u"MemoPad", u"memo.txt - Memo", 5200, 5204);
    HWND second = PlatTestAddWindow(u"MemoPadChild", u"", 5200, 5204);
    std::vector<HWND> all;
    EXPECT_TRUE(EnumWindows(Collect, reinterpret_cast<LPARAM>(&all)));
    // Windows are expected in the order they were added.
    EXPECT_EQ(all, (std::vector<HWND>{browser, other, second}));
    HWND first = nullptr;
    EXPECT_FALSE(EnumWindows(StopAtFirst, reinterpret_cast<LPARAM>(&first)));
    EXPECT_EQ(first, browser);

    std::vector<HWND> ofThread;
    EXPECT_TRUE(EnumThreadWindows(5204, Collect, reinterpret_cast<LPARAM>(&ofThread)));
    EXPECT_EQ(ofThread, (std::vector<HWND>{other, second}));
    EXPECT_FALSE(EnumThreadWindows(9999, Collect, reinterpret_cast<LPARAM>(&ofThread))) << "a thread without windows";

    EXPECT_EQ(FindWindowW(u"iexplore_none", nullptr), nullptr);
    // Class and title are matched without case, a null argument matches anything, and when both
    // are given both must fit.
    EXPECT_EQ(FindWindowW(u"ieframe", nullptr), browser);
    EXPECT_EQ(FindWindowW(nullptr, u"MEMO.TXT - MEMO"), other);
    EXPECT_EQ(FindWindowW(u"MemoPad", u"other"), nullptr);

    WCHAR text[64];
    EXPECT_EQ(GetClassNameW(browser, text, 64), 7);
    EXPECT_EQ(std::u16string(text), u"IEFrame");
    // A buffer of 4 holds three characters and the closing null, so the name is cut to IEF and 3
    // is returned.
    EXPECT_EQ(GetClassNameW(browser, text, 4), 3);
    EXPECT_EQ(std::u16string(text), u"IEF");
    EXPECT_EQ(GetWindowTextW(browser, text, 64), 21);
    EXPECT_EQ(std::u16string(text), u"Quorrin - Device Page");
    EXPECT_EQ(GetWindowTextLengthW(other), 15);
    DWORD pid = 0;
    EXPECT_EQ(GetWindowThreadProcessId(other, &pid), 5204u);
    EXPECT_EQ(pid, 5200u);

    PlatTestRemoveWindow(other);
    // From here on the handle is dead, and calls on it must fail with their own error.
    EXPECT_FALSE(IsWindow(other));
    EXPECT_EQ(GetClassNameW(other, text, 64), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_TRUE(IsWindow(GetDesktopWindow()));
}

// The sequence the job library uses to bring a window of another program to the front.
TEST_F(WndTest, ForegroundLockGivesWayToAttachedInputOrZeroTimeout) {
    HWND busy = PlatTestAddWindow(u"Busy", u"another program", 7000, 7004);
    HWND target = PlatTestAddWindow(u"IEFrame", u"target", 8000, 8004);
    ASSERT_TRUE(SetForegroundWindow(busy)) << "nothing is in front yet";
    EXPECT_EQ(GetForegroundWindow(), busy);
    EXPECT_FALSE(SetForegroundWindow(target)) << "another program holds the foreground";

    // Kept so that the setting can be put back after the switch.
    DWORD timeout = 0;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &timeout, 0));
    EXPECT_EQ(timeout, 200000u);
    DWORD me = GetCurrentThreadId();
    ASSERT_TRUE(AttachThreadInput(me, 7004, TRUE));
    ASSERT_TRUE(SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, nullptr, SPIF_SENDCHANGE));
    // The attachment and the zero timeout are both in force here; the refusal above came with
    // neither.
    EXPECT_TRUE(SetForegroundWindow(target));
    // For this setting the pointer argument is the value itself and not an address, which is why
    // nullptr above meant zero.
    ASSERT_TRUE(SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, reinterpret_cast<PVOID>(static_cast<UINT_PTR>(timeout)),
                                      SPIF_SENDCHANGE));
    EXPECT_TRUE(AttachThreadInput(me, 7004, FALSE));
    EXPECT_FALSE(AttachThreadInput(me, 7004, FALSE)) << "already detached";
    // The target stays in front after the timeout is restored and the input detached.
    EXPECT_EQ(GetForegroundWindow(), target);
    DWORD now = 1;
    SystemParametersInfoW(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &now, 0);
    EXPECT_EQ(now, 200000u);

    EXPECT_FALSE(AttachThreadInput(me, me, TRUE));
    EXPECT_FALSE(AttachThreadInput(me, 123456, TRUE)) << "no such thread";
    EXPECT_FALSE(SetForegroundWindow(reinterpret_cast<HWND>(0x5)));
}

TEST_F(WndTest, TopmostIsRecorded) {
    HWND w = PlatTestAddWindow(u"IEFrame", u"t", 1, 2);
    EXPECT_FALSE(PlatTestIsTopmost(w));
    EXPECT_TRUE(SetWindowPos(w, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
    EXPECT_TRUE(PlatTestIsTopmost(w));
    // SWP_NOZORDER makes the call ignore HWND_TOPMOST, so it only has to succeed.
    EXPECT_TRUE(SetWindowPos(w, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE));
    EXPECT_TRUE(SetWindowPos(w, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
    EXPECT_FALSE(PlatTestIsTopmost(w));
    EXPECT_FALSE(SetWindowPos(reinterpret_cast<HWND>(0x5), HWND_TOPMOST, 0, 0, 0, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

// Holds copies of the strings, so they can be checked after the message box call has returned.
struct Seen {
    std::u16string text, caption;
    UINT type = 0;
    int calls = 0;
};

// Answers IDNO, which differs from the IDOK given without a responder, so the result shows who
// answered.
int Answer(HWND, LPCWSTR text, LPCWSTR caption, UINT type, void* ctx) {
    auto* s = static_cast<Seen*>(ctx);
    s->text = text;
    s->caption = caption;
    s->type = type;
    ++s->calls;
    return IDNO;
}

TEST_F(WndTest, MessageBoxesGoToTheResponder) {
    EXPECT_EQ(MessageBoxW(nullptr, u"Application error.", u"Scanner", MB_OK), IDOK);
    Seen seen;
    PlatTestSetMessageBoxResponder(Answer, &seen);
    EXPECT_EQ(MessageBoxW(GetDesktopWindow(), u"Delete?", u"Box", MB_YESNO | MB_TOPMOST), IDNO);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.text, u"Delete?");
    EXPECT_EQ(seen.caption, u"Box");
    EXPECT_EQ(seen.type, static_cast<UINT>(MB_YESNO | MB_TOPMOST));
    // The responder's answer is passed on as it is, even though an MB_OK box has no such button.
    EXPECT_EQ(MessageBoxW(nullptr, u"x", nullptr, MB_OK), IDNO);
    EXPECT_EQ(seen.caption, u"Error") << "a box without a caption is titled Error";
}

}  // namespace
