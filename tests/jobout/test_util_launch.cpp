// Programs started in the user's session: real processes of the host, copied into the machine as
// ".exe" files (coreutils' true, false and sleep stand in for the system's programs).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <windows.h>

#include "kelbrin_util.h"
#include "machine.h"
#include "plat/test_ext.h"
#include "plat/test_kernel.h"

namespace fs = std::filesystem;

namespace {

// Starts small host programs under Windows paths and judges the launch helpers by what those
// programs do: their exit codes, the time they take and which window ends up in front. SetUp
// provides the programs, and ExitCodeOf covers the whole life of one process, from start to closed
// handle. The simulated system account, console user, version and windows steer the helpers into
// their different ways of starting a program.
class Launch : public plenaro_test::MachineTest {
protected:
    void SetUp() override {
        // The base class goes first, since DriveC below relies on the machine it sets up.
        MachineTest::SetUp();
        fs::create_directories(DriveC("Tools"));
        for (const char* tool : {"true", "false", "sleep"}) {
            fs::path host = fs::path("/bin") / tool;
            // Falls back to the second folder when the first does not have the tool.
            if (!fs::exists(host)) host = fs::path("/usr/bin") / tool;
            fs::copy_file(host, DriveC("Tools") / (std::string(tool) + ".exe"));
        }
    }
    DWORD ExitCodeOf(LPCWSTR cmd) {
        HANDLE h = nullptr;
        EXPECT_TRUE(LaunchProcess_0(cmd, &h));
        // 0xFFFFFFFF stands for no exit code; it differs from the 0 and 1 the tests expect, so a
        // failed start cannot pass.
        if (!h) return 0xFFFFFFFF;
        EXPECT_EQ(WaitForSingleObject(h, 10000), WAIT_OBJECT_0);
        DWORD code = 0xFFFFFFFF;
        EXPECT_TRUE(GetExitCodeProcess(h, &code));
        // The handle from LaunchProcess_0 belongs to the caller, who has to close it.
        CloseHandle(h);
        return code;
    }
};

TEST_F(Launch, StartsTheProgramAndHandsBackItsProcess) {
    EXPECT_EQ(ExitCodeOf(u"C:\\Tools\\true.exe"), 0u);
    // false ends with 1, so the code proves that the quoted path was split from its argument and
    // the right program ran.
    EXPECT_EQ(ExitCodeOf(u"\"C:\\Tools\\false.exe\" --ignored"), 1u);
}

TEST_F(Launch, WaitsForTheEndWhenAsked) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(LaunchProcess(u"C:\\Tools\\sleep.exe 0.4", TRUE));
    auto waited = std::chrono::steady_clock::now() - start;
    // The program sleeps 400 ms; the bound of 350 leaves room for timer inaccuracy.
    EXPECT_GE(waited, std::chrono::milliseconds(350)) << "the argument reached the program and was waited for";
    EXPECT_TRUE(LaunchProcess(u"C:\\Tools\\true.exe", FALSE));
}

TEST_F(Launch, MissingProgramFails) {
    // Starts as a non-null value to show that a failed launch resets the handle.
    HANDLE h = reinterpret_cast<HANDLE>(1);
    EXPECT_FALSE(LaunchProcess_0(u"C:\\Tools\\nothere.exe", &h));
    EXPECT_EQ(h, nullptr);
    EXPECT_FALSE(LaunchProcess(u"C:\\Tools\\nothere.exe", TRUE));
    EXPECT_FALSE(LaunchProcess(u"", TRUE));
    EXPECT_FALSE(LaunchProcess(nullptr, TRUE));
}

TEST_F(Launch, AsTheConsoleUserWhenRunningAsSystem) {
    PlatTestSetRunAsSystem(TRUE);
    EXPECT_EQ(ExitCodeOf(u"C:\\Tools\\true.exe"), 0u);
    // Nobody at the console: the caller's own token is taken instead.
    PlatTestSetConsoleUser(nullptr);
    EXPECT_EQ(ExitCodeOf(u"C:\\Tools\\true.exe"), 0u);
}

TEST_F(Launch, OnWindows2000ThroughTheShellsToken) {
    PlatTestSetVersion(5, 0, 2195);
    // Supplies the shell process whose token is used on version 5.0.
    PlatTestAddProcessEntry(u"Explorer.EXE", u"User");
    EXPECT_EQ(ExitCodeOf(u"C:\\Tools\\true.exe"), 0u);
}

TEST_F(Launch, ForegroundWindow) {
    HWND other = PlatTestAddWindow(u"OtherClass", u"Other", 100, 101);
    HWND mine = PlatTestAddWindow(u"MyClass", u"Mine", 200, 201);
    ASSERT_TRUE(other && mine);
    // Another window is put in front first, so that the change by SetForegroundWindow2 can be
    // seen.
    SetForegroundWindow(other);
    SetForegroundWindow2(mine);
    EXPECT_EQ(GetForegroundWindow(), mine);
}

TEST_F(Launch, BrowserWindowIsBroughtToTheFront) {
    fs::copy_file(DriveC("Tools/true.exe"), DriveC("Tools/iexplore.exe"));
    // Both windows agree in everything but the title, so only the title can select the right one.
    HWND plain = PlatTestAddWindow(u"IEFrame", u"Some other page - Windows Internet Explorer", 300, 301);
    HWND page = PlatTestAddWindow(u"IEFrame", u"QUORRIN - Windows Internet Explorer", 300, 301);
    ASSERT_TRUE(plain && page);
    LunchProcessActive(u"C:\\Tools\\iexplore.exe", u"http://127.0.0.1/");
    EXPECT_TRUE(PlatTestIsTopmost(page));
    EXPECT_FALSE(PlatTestIsTopmost(plain));
    EXPECT_EQ(GetForegroundWindow(), page);
}

TEST_F(Launch, OtherProgramWithoutWindowIsJustStarted) {
    HWND before = PlatTestAddWindow(u"X", u"X", 1, 2);
    SetForegroundWindow(before);
    LunchProcessActive(u"C:\\Tools\\true.exe", u"arg");
    // With no window to bring forward, the one in front must stay there.
    EXPECT_EQ(GetForegroundWindow(), before);
}

}  // namespace
