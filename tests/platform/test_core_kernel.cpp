// Kernel basics: last error per thread, critical sections, events and mutexes, the test clock,
// version, names, environment, memory.
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "machine.h"
#include "plat/test_kernel.h"
#include "plat/testing.h"
#include "winbase.h"
#include "winerror.h"

namespace {

using plenaro_test::MachineTest;

// The fixture adds nothing of its own to MachineTest; the class gives these tests their suite
// name, and two child-process tests are selected by such names through --gtest_filter.
class CoreKernel : public MachineTest {};

TEST_F(CoreKernel, LastErrorIsPerThread) {
    SetLastError(5);
    // Starts at 1 so that the 0 expected below must have come from the new thread, whose last
    // error begins at zero. Its own 77 must not reach this thread, which still reads 5 after the
    // join.
    DWORD seen = 1;
    std::thread([&] {
        seen = GetLastError();
        SetLastError(77);
    }).join();
    EXPECT_EQ(seen, 0u);
    EXPECT_EQ(GetLastError(), 5u);
}

TEST_F(CoreKernel, CriticalSectionIsRecursiveAndExcludesOthers) {
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    // The owner's entry count goes 1, 2 with the Try call, then back to 1 and 0 with the two
    // leaves. Another thread is refused while the count is 2 and still at 1, so one leave per
    // entry is needed before the section is free.
    EnterCriticalSection(&cs);
    EXPECT_TRUE(TryEnterCriticalSection(&cs));  // the owner enters again
    BOOL otherGot = TRUE;
    std::thread([&] { otherGot = TryEnterCriticalSection(&cs); }).join();
    EXPECT_FALSE(otherGot);
    LeaveCriticalSection(&cs);
    std::thread([&] { otherGot = TryEnterCriticalSection(&cs); }).join();
    EXPECT_FALSE(otherGot);  // still held once
    LeaveCriticalSection(&cs);

    // A plain int on purpose of the check: four threads each add 10000, and the sum is exactly
    // 40000 if the section lets one thread at a time through the increment. With overlapping
    // entries, updates could be lost.
    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                EnterCriticalSection(&cs);
                ++counter;
                LeaveCriticalSection(&cs);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 40000);
    DeleteCriticalSection(&cs);
}

TEST_F(CoreKernel, EventsAndWaits) {
    // The second argument picks manual reset and the third the initial state: this event starts
    // unset and stays set once signalled, while autoReset starts set and is consumed by one
    // successful wait.
    HANDLE manual = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE autoReset = CreateEventW(nullptr, FALSE, TRUE, nullptr);
    ASSERT_NE(manual, nullptr);
    EXPECT_EQ(WaitForSingleObject(manual, 0), (DWORD)WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(autoReset, 0), (DWORD)WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(autoReset, 0), (DWORD)WAIT_TIMEOUT);  // reset by the wait
    HANDLE both[2] = {manual, autoReset};
    // Neither event is set here, since the earlier wait used up autoReset, so the call runs its
    // full 10 ms and times out.
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 10), (DWORD)WAIT_TIMEOUT);
    std::thread setter([&] {
        Sleep(20);
        SetEvent(autoReset);
    });
    // The result is WAIT_OBJECT_0 plus the index of the handle that ended the wait, here 1 for
    // autoReset. The 5000 ms are an upper bound; the setter signals after about 20 ms.
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 5000), WAIT_OBJECT_0 + 1);
    setter.join();
    SetEvent(manual);
    EXPECT_EQ(WaitForSingleObject(manual, 0), (DWORD)WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manual, 0), (DWORD)WAIT_OBJECT_0);  // stays set
    ResetEvent(manual);
    EXPECT_EQ(WaitForSingleObject(manual, 0), (DWORD)WAIT_TIMEOUT);
    EXPECT_TRUE(CloseHandle(manual));
    EXPECT_TRUE(CloseHandle(autoReset));
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);

    HANDLE named = CreateEventW(nullptr, TRUE, FALSE, u"Local\\PlenaroTestEvent");
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_SUCCESS);
    HANDLE again = CreateEventW(nullptr, TRUE, FALSE, u"PlenaroTestEvent");
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
    // Set through one handle and seen through the other, which shows that both refer to one
    // object.
    SetEvent(again);
    EXPECT_EQ(WaitForSingleObject(named, 0), (DWORD)WAIT_OBJECT_0);
    CloseHandle(named);
    CloseHandle(again);
}

TEST_F(CoreKernel, NamedMutexOwnership) {
    // Created owned, so the count is 1 and the wait below makes it 2. Two releases succeed and the
    // third fails with ERROR_NOT_OWNER.
    HANDLE m = CreateMutexW(nullptr, TRUE, u"PlenaroTestMutex");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(WaitForSingleObject(m, 0), (DWORD)WAIT_OBJECT_0);  // recursive for its owner
    // Both start with the value the test must not see: 0 equals WAIT_OBJECT_0 and TRUE would mean
    // a release by a thread that is not the owner.
    DWORD other = 0;
    BOOL released = TRUE;
    std::thread([&] {
        other = WaitForSingleObject(m, 10);
        released = ReleaseMutex(m);
    }).join();
    EXPECT_EQ(other, (DWORD)WAIT_TIMEOUT);
    EXPECT_FALSE(released);
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_FALSE(ReleaseMutex(m));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_OWNER);
    // With the count back at zero another thread can take the mutex. It releases before it ends,
    // as a thread that ends while owning a mutex leaves it abandoned.
    std::thread([&] {
        other = WaitForSingleObject(m, 1000);
        ReleaseMutex(m);
    }).join();
    EXPECT_EQ(other, (DWORD)WAIT_OBJECT_0);
    HANDLE opened = OpenMutexW(SYNCHRONIZE, FALSE, u"PlenaroTestMutex");
    EXPECT_NE(opened, nullptr);
    // Opening does not create: an unknown name gives null and ERROR_FILE_NOT_FOUND, where
    // CreateMutexW would have made a new mutex.
    EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, u"NoSuchMutex"), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
    CloseHandle(opened);
    CloseHandle(m);
}

TEST_F(CoreKernel, TestClockAndTimeConversions) {
    // The fields are year, month, day of week, day, hour, minute, second, millisecond. The day of
    // week is given as 0, yet 5 is read back, so it is worked out from the date and not taken from
    // the caller.
    SYSTEMTIME set = {2025, 2, 0, 28, 23, 59, 58, 500};
    // The bias is in minutes and UTC is local time plus bias: 23:59 with -540 gives 14:59, hence
    // the hour 14 from GetSystemTime below.
    PlatTestSetTimeZoneBias(-540);
    PlatTestSetLocalTime(&set);
    SYSTEMTIME now;
    GetLocalTime(&now);
    EXPECT_EQ(now.wYear, 2025);
    EXPECT_EQ(now.wMonth, 2);
    EXPECT_EQ(now.wDay, 28);
    EXPECT_EQ(now.wDayOfWeek, 5);  // a Friday
    EXPECT_EQ(now.wSecond, 58);
    EXPECT_EQ(now.wMilliseconds, 500);
    GetSystemTime(&now);
    EXPECT_EQ(now.wHour, 14);  // JST is nine hours ahead
    DWORD tick = GetTickCount();
    Sleep(30);
    EXPECT_EQ(GetTickCount(), tick) << "the tick count stops with the clock";
    // 23:59:58.500 on 28 February plus 2000 ms is 00:00:00.500 on 1 March, as 2025 is no leap
    // year. One step thus carries through second, minute, hour, day and month.
    PlatTestAdvanceClock(2000);
    EXPECT_EQ(GetTickCount() - tick, 2000u);
    GetLocalTime(&now);
    EXPECT_EQ(now.wMonth, 3);
    EXPECT_EQ(now.wDay, 1);
    EXPECT_EQ(now.wHour, 0);
    EXPECT_EQ(now.wSecond, 0);

    TIME_ZONE_INFORMATION tz;
    EXPECT_EQ(GetTimeZoneInformation(&tz), (DWORD)TIME_ZONE_ID_UNKNOWN);
    EXPECT_EQ(tz.Bias, -540);
    EXPECT_EQ(std::u16string(tz.StandardName), u"Tokyo Standard Time");

    // UTC is 15:00 on 28 February and local is midnight on 1 March, so the converted value falls
    // on day 1 and compares later than utc. Converting back must give the very same ticks.
    FILETIME utc, local, back;
    GetSystemTimeAsFileTime(&utc);
    ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
    SYSTEMTIME st;
    ASSERT_TRUE(FileTimeToSystemTime(&local, &st));
    EXPECT_EQ(st.wDay, 1);
    ASSERT_TRUE(LocalFileTimeToFileTime(&local, &back));
    EXPECT_EQ(CompareFileTime(&utc, &back), 0);
    EXPECT_EQ(CompareFileTime(&utc, &local), -1);

    // known points: the epoch of FILETIME and of Unix
    SYSTEMTIME epoch = {1970, 1, 0, 1, 0, 0, 0, 0};
    FILETIME ft;
    ASSERT_TRUE(SystemTimeToFileTime(&epoch, &ft));
    // FILETIME counts 100 ns ticks from 1601: 11644473600 seconds up to 1970, times 10000000. The
    // high half is widened before the shift, as shifting a 32-bit value by 32 is undefined.
    EXPECT_EQ(((ULONGLONG)ft.dwHighDateTime << 32 | ft.dwLowDateTime), 116444736000000000ULL);
    ft = {0, 0};
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
    EXPECT_EQ(st.wYear, 1601);
    EXPECT_EQ(st.wDayOfWeek, 1);
    // 29 February is refused in 2023 and accepted in 2024, so the day is checked against the month
    // and year, not just against 31.
    SYSTEMTIME bad = {2023, 2, 0, 29, 0, 0, 0, 0};
    EXPECT_FALSE(SystemTimeToFileTime(&bad, &ft));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
    SYSTEMTIME leap = {2024, 2, 0, 29, 0, 0, 0, 0};
    EXPECT_TRUE(SystemTimeToFileTime(&leap, &ft));
    // This sets the top bit of the 64-bit value, which is outside the range FileTimeToSystemTime
    // accepts.
    ft.dwHighDateTime = 0x80000000;
    EXPECT_FALSE(FileTimeToSystemTime(&ft, &st));
}

TEST_F(CoreKernel, RealClockWithoutTestSettings) {
    SYSTEMTIME st;
    // No test time is set in this test, so the year must agree with the host's clock. tm_year
    // counts from 1900.
    GetSystemTime(&st);
    time_t t = time(nullptr);
    struct tm g;
    gmtime_r(&t, &g);
    EXPECT_EQ(st.wYear, g.tm_year + 1900);
}

TEST_F(CoreKernel, VersionAndNames) {
    OSVERSIONINFOEXW v = {};
    // The caller states the structure's size first, which is how the call tells the plain form
    // from the extended one. A size that fits neither, such as 12 below, makes it fail.
    v.dwOSVersionInfoSize = sizeof v;
    ASSERT_TRUE(GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&v)));
    EXPECT_EQ(v.dwMajorVersion, 10u);
    EXPECT_EQ(v.dwMinorVersion, 0u);
    EXPECT_EQ(v.dwBuildNumber, 19045u);
    EXPECT_EQ(v.dwPlatformId, (DWORD)VER_PLATFORM_WIN32_NT);
    // Replaces the default 10.0.19045 checked above; the A form must report the new values too.
    PlatTestSetVersion(6, 1, 7601);
    OSVERSIONINFOA a = {};
    a.dwOSVersionInfoSize = sizeof a;
    ASSERT_TRUE(GetVersionExA(&a));
    EXPECT_EQ(a.dwMajorVersion, 6u);
    EXPECT_EQ(a.dwBuildNumber, 7601u);
    OSVERSIONINFOW bad = {};
    bad.dwOSVersionInfoSize = 12;
    EXPECT_FALSE(GetVersionExW(&bad));

    WCHAR buf[64];
    // On input the count is the buffer's capacity in characters. GetComputerNameW returns the
    // length without the terminator, 10 for PLENARO-PC, but on failure the size needed with it,
    // 11.
    DWORD n = 64;
    ASSERT_TRUE(GetComputerNameW(buf, &n));
    EXPECT_EQ(std::u16string(buf, n), u"PLENARO-PC");
    n = 10;  // room for 9 characters and the terminator: not enough
    EXPECT_FALSE(GetComputerNameW(buf, &n));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_BUFFER_OVERFLOW);
    EXPECT_EQ(n, 11u);
    n = 64;
    ASSERT_TRUE(GetUserNameW(buf, &n));
    EXPECT_EQ(std::u16string(buf), u"User");
    EXPECT_EQ(n, 5u);  // with the terminator
    // User takes 4 characters and a terminator, so a capacity of 4 is one short. Unlike the
    // computer name, the count includes the terminator on success as well, so it is 5 either way.
    n = 4;
    EXPECT_FALSE(GetUserNameW(buf, &n));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(n, 5u);
    // A new user name also brings the profile's folders into being on drive C, and a new computer
    // name shows up in COMPUTERNAME, as the next checks require.
    PlatTestSetUserName(u"Hanako");
    PlatTestSetComputerName(u"OFFICE-7");
    n = 64;
    ASSERT_TRUE(GetUserNameW(buf, &n));
    EXPECT_EQ(std::u16string(buf), u"Hanako");
    EXPECT_TRUE(std::filesystem::is_directory(DriveC("Users/Hanako/AppData/Local/Temp")));
    n = GetEnvironmentVariableW(u"COMPUTERNAME", buf, 64);
    EXPECT_EQ(std::u16string(buf, n), u"OFFICE-7");
    // A name with a control character is refused and the name stays.
    for (const char16_t* bad : {u"OFF\nICE", u"A\rB", u"\x1B[2J", u"TAB\t", u"DEL\x7F", u"C1\x85"}) {
        // Cleared in each round so that a code left by the previous name cannot satisfy the check.
        SetLastError(0);
        EXPECT_FALSE(PlatTestSetComputerName(bad));
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
    }
    n = 64;
    ASSERT_TRUE(GetComputerNameW(buf, &n));
    EXPECT_EQ(std::u16string(buf), u"OFFICE-7");
    EXPECT_TRUE(PlatTestSetComputerName(u"\u7DCF\u52D9-PC"));
    n = 64;
    ASSERT_TRUE(GetComputerNameW(buf, &n));
    EXPECT_EQ(std::u16string(buf), u"\u7DCF\u52D9-PC");
    // SetComputerName: Windows' standard set and length; the name takes effect at the next start.
    struct NameCase {
        const char16_t* name;
        bool ok;
    } names[] = {
        {u"OFFICE-PC_7", true}, {u"a!@#$%^&')(.-_{}~", false}, {u"!@#$%^&')(.-_{}", true},
        {u"123456789012345", true}, {u"1234567890123456", false}, {u"", false},
        {u"OFFICE PC", false}, {u"OFF\nICE", false}, {u"A*B", false}, {u"A/B", false}, {u"A\\B", false},
        {u"A\"B", false}, {u"A,B", false}, {u"A:B", false}, {u"\u7DCF\u52D9", true},
    };
    // The limit is 15 characters: fifteen digits pass and sixteen fail. The 15 permitted signs
    // pass on their own, while the longer row with a letter and a tilde has 17 characters. The
    // empty name is refused as well.
    for (const auto& c : names) {
        // The trace text narrows each UTF-16 unit to a char, so names outside ASCII come out
        // garbled there; the value under test is not touched.
        SCOPED_TRACE(std::string(c.name, c.name + std::u16string(c.name).size()));
        SetLastError(0);
        EXPECT_EQ(SetComputerNameW(c.name), c.ok ? TRUE : FALSE);
        if (!c.ok) EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
    }
    EXPECT_FALSE(SetComputerNameW(nullptr));
    // Replaces the pending name left by the last accepted row of the table. GetComputerNameW keeps
    // giving the active name until PlatTestReboot makes NEXT-PC the current one.
    ASSERT_TRUE(SetComputerNameA("NEXT-PC"));
    n = 64;
    ASSERT_TRUE(GetComputerNameW(buf, &n));
    EXPECT_EQ(std::u16string(buf), u"\u7DCF\u52D9-PC");
    PlatTestReboot();
    n = 64;
    ASSERT_TRUE(GetComputerNameW(buf, &n));
    EXPECT_EQ(std::u16string(buf), u"NEXT-PC");
    EXPECT_NE(GetCurrentProcessId(), 0u);
    DWORD other = 0;
    std::thread([&] { other = GetCurrentThreadId(); }).join();
    EXPECT_NE(other, GetCurrentThreadId());
}

TEST_F(CoreKernel, Environment) {
    WCHAR buf[MAX_PATH];
    // Variable names match without regard to case, here and for MyVar below. On success the result
    // is the length without the terminator.
    DWORD n = GetEnvironmentVariableW(u"userprofile", buf, MAX_PATH);
    EXPECT_EQ(std::u16string(buf, n), u"C:\\Users\\User");
    EXPECT_EQ(GetEnvironmentVariableW(u"USERPROFILE", buf, 5), 14u);  // the size needed with the terminator
    EXPECT_EQ(GetEnvironmentVariableW(u"NO_SUCH_VAR", buf, MAX_PATH), 0u);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ENVVAR_NOT_FOUND);
    ASSERT_TRUE(SetEnvironmentVariableW(u"MyVar", u"v1"));
    n = GetEnvironmentVariableW(u"MYVAR", buf, MAX_PATH);
    EXPECT_EQ(std::u16string(buf, n), u"v1");
    // Known names are replaced, while an unknown %NOPE% and the lone percent sign stay as written.
    // Unlike GetEnvironmentVariableW, the returned count includes the terminator on success.
    n = ExpandEnvironmentStringsW(u"%SystemRoot%\\x;%myvar%;%NOPE%;50%", buf, MAX_PATH);
    EXPECT_EQ(std::u16string(buf), u"C:\\Windows\\x;v1;%NOPE%;50%");
    EXPECT_EQ(n, std::u16string(buf).size() + 1);
    // C:\Windows has 10 characters, so 11 are needed. The buffer holds 3, and the return value
    // reports the need.
    EXPECT_EQ(ExpandEnvironmentStringsW(u"%windir%", buf, 3), 11u);
    // A null value removes the variable; the lookup that follows finds nothing. An equals sign
    // inside a name is refused, as it separates name from value in the block.
    ASSERT_TRUE(SetEnvironmentVariableW(u"MyVar", nullptr));
    EXPECT_EQ(GetEnvironmentVariableW(u"MyVar", buf, MAX_PATH), 0u);
    EXPECT_FALSE(SetEnvironmentVariableW(u"A=B", u"x"));

    LPWSTR block = GetEnvironmentStringsW();
    bool sawWindir = false;
    // The block is a run of zero-terminated NAME=value strings closed by an empty one. Each step
    // skips a string and its terminator, and the loop stops at the empty string.
    for (LPWSTR p = block; *p; p += std::u16string(p).size() + 1)
        if (std::u16string(p) == u"windir=C:\\Windows") sawWindir = true;
    EXPECT_TRUE(sawWindir);
    FreeEnvironmentStringsW(block);
}

TEST_F(CoreKernel, DebugOutputIsCaptured) {
    // Starts from an empty capture, so that the exact comparison below sees nothing but these two
    // strings. They come back joined and in UTF-8: U+3042 becomes E3 81 82.
    PlatTestClearDebugOutput();
    OutputDebugStringW(u"one \u3042\n");
    OutputDebugStringW(u"two\n");
    EXPECT_STREQ(PlatTestDebugOutput(), "one \xE3\x81\x82\ntwo\n");
    PlatTestClearDebugOutput();
    EXPECT_STREQ(PlatTestDebugOutput(), "");
    // Bounded: after far more than it keeps, the last whole lines stay.
    for (int i = 0; i < 60000; ++i) {
        // Each line is 47 to 51 bytes long, about 3 million in all, which is well past the 1 MiB
        // upper bound checked below.
        std::u16string line = u"line " + std::u16string(40, u'x');
        for (char c : std::to_string(i)) line += static_cast<char16_t>(c);
        OutputDebugStringW((line + u"\n").c_str());
    }
    std::string kept = PlatTestDebugOutput();
    EXPECT_LE(kept.size(), 1u << 20);
    EXPECT_GE(kept.size(), 512u << 10);
    // The last "line " must start exactly one full final line, 51 bytes, before the end: number
    // 59999 is there whole with nothing after it. The next check asks that the kept text begins at
    // a line start, so trimming did not cut a line in two.
    EXPECT_EQ(kept.rfind("line "), kept.size() - std::string("line " + std::string(40, 'x') + "59999\n").size());
    EXPECT_EQ(kept.compare(0, 5, "line "), 0);
    PlatTestClearDebugOutput();
}

TEST_F(CoreKernel, GlobalLocalAndHeapMemory) {
    // GPTR is fixed and zeroed memory: the handle is itself the pointer, so locking returns the
    // same value.
    HGLOBAL fixed = GlobalAlloc(GPTR, 100);
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(GlobalLock(fixed), fixed);
    EXPECT_EQ(GlobalSize(fixed), 100u);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(static_cast<BYTE*>(fixed)[i], 0);
    EXPECT_EQ(GlobalFree(fixed), nullptr);

    // GHND is movable, so the handle is not the address, and the data is reached through
    // GlobalLock.
    HGLOBAL movable = GlobalAlloc(GHND, 10);
    ASSERT_NE(movable, nullptr);
    auto* p = static_cast<char*>(GlobalLock(movable));
    ASSERT_NE(p, nullptr);
    EXPECT_NE(static_cast<void*>(p), movable);
    memcpy(p, "123456789", 10);
    // FALSE with NO_ERROR is the good outcome here: the lock count has dropped to zero. The order
    // in the condition matters, as the error is read after the unlock.
    EXPECT_TRUE(GlobalUnlock(movable) == FALSE && GetLastError() == NO_ERROR);
    // Done while unlocked, since growing may move the block; the pointer is fetched again
    // afterwards. The ten bytes written stay and the added ones are zero, which byte 19 shows.
    movable = GlobalReAlloc(movable, 20, GMEM_ZEROINIT);
    ASSERT_NE(movable, nullptr);
    p = static_cast<char*>(GlobalLock(movable));
    EXPECT_STREQ(p, "123456789");
    EXPECT_EQ(p[19], 0);
    EXPECT_EQ(GlobalHandle(p), movable);
    EXPECT_EQ(GlobalSize(movable), 20u);
    GlobalUnlock(movable);
    EXPECT_EQ(GlobalFree(movable), nullptr);
    int onStack = 0;
    EXPECT_EQ(GlobalFree(&onStack), &onStack);  // not ours: refused, not freed

    HLOCAL l = LocalAlloc(LPTR, 8);
    EXPECT_EQ(LocalSize(l), 8u);
    EXPECT_EQ(LocalFree(l), nullptr);

    HANDLE heap = GetProcessHeap();
    auto* h = static_cast<BYTE*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, 16));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(HeapSize(heap, 0, h), 16u);
    h[0] = 7;
    h = static_cast<BYTE*>(HeapReAlloc(heap, HEAP_ZERO_MEMORY, h, 64));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h[0], 7);
    EXPECT_EQ(h[63], 0);
    // Growing from 64 to 128 without moving is refused. A failed HeapReAlloc leaves the old block
    // valid, so h is still the one to free.
    EXPECT_EQ(HeapReAlloc(heap, HEAP_REALLOC_IN_PLACE_ONLY, h, 128), nullptr);
    EXPECT_TRUE(HeapFree(heap, 0, h));
    EXPECT_TRUE(HeapFree(heap, 0, nullptr));
    EXPECT_EQ(MulDiv(10, 3, 4), 8);  // 7.5 rounds away from zero
    EXPECT_EQ(MulDiv(-10, 3, 4), -8);
    // Division by zero is reported as -1 and does not trap. The same value can be a genuine
    // quotient, so it is no sure sign of an error.
    EXPECT_EQ(MulDiv(1, 1, 0), -1);
}

}  // namespace

namespace {

// The other process of NamedMutexAcrossProcesses: run only when that test starts it.
TEST_F(CoreKernel, MutexHolderInAnotherProcess) {
    // In an ordinary run the variable is not set and the test skips itself; RunMutexChild sets it
    // together with the root and result paths.
    const char* mode = std::getenv("PLENARO_MUTEX_CHILD");
    if (!mode) GTEST_SKIP() << "started by NamedMutexAcrossProcesses";
    PlatTestReset(std::getenv("PLENARO_MUTEX_ROOT"));  // the machine of the test that started this one
    HANDLE opened = OpenMutexW(SYNCHRONIZE, FALSE, u"Global\\PlenaroCrossProcess");
    // Taken at once, as the CreateMutexW below sets the last error anew. The 0 stands for a
    // successful open.
    DWORD openError = opened ? 0 : GetLastError();
    // made owned: it exists already, so it is opened without being taken
    HANDLE m = CreateMutexW(nullptr, TRUE, u"Global\\PlenaroCrossProcess");
    ASSERT_NE(m, nullptr);
    DWORD createError = GetLastError();
    // The busy case expects a timeout, so it waits briefly; the other modes expect to get the
    // mutex, and 5000 ms is just their limit.
    DWORD r = WaitForSingleObject(m, std::string(mode) == "expect-busy" ? 100 : 5000);
    // "take-and-end" ends owning it, without a release
    if (r == WAIT_OBJECT_0 && std::string(mode) != "take-and-end") ReleaseMutex(m);
    // Closing a handle does not release ownership, so in the "take-and-end" mode the mutex is
    // still owned when the process ends.
    CloseHandle(m);
    if (opened) CloseHandle(opened);
    // the results go back through a file, as the exit code of a test program says little
    std::ofstream(std::getenv("PLENARO_MUTEX_RESULT")) << r << " " << openError << " " << createError;
}

// Runs MutexHolderInAnotherProcess in a process of its own on this machine; its result line.
std::string RunMutexChild(const std::filesystem::path& root, const char* mode) {
    // The file lies under the test's own root, and both processes get its path from here. If the
    // child writes nothing, the line read back is empty and the caller's comparison fails.
    std::string result = (root / "child-result").string();
    // The link to this test program is resolved here, before the shell starts, because inside the
    // shell /proc/self would mean the shell. The filter limits the child to the one test.
    std::string cmd = "PLENARO_MUTEX_ROOT='" + root.string() + "' PLENARO_MUTEX_CHILD=" + mode +
                      " PLENARO_MUTEX_RESULT='" + result + "' '" +
                      std::filesystem::read_symlink("/proc/self/exe").string() +
                      "' --gtest_filter=CoreKernel.MutexHolderInAnotherProcess >/dev/null 2>&1";
    // A skipped test also exits with 0, so success here does not prove that the child did its
    // work; the result line does.
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(result);
    std::string line;
    std::getline(in, line);
    return line;
}

TEST_F(CoreKernel, NamedMutexAcrossProcesses) {
    HANDLE m = CreateMutexW(nullptr, TRUE, u"Global\\PlenaroCrossProcess");
    ASSERT_NE(m, nullptr);
    // The line holds the wait result, the open error and the create error. "258 0 183" means
    // WAIT_TIMEOUT, opened, and ERROR_ALREADY_EXISTS; "0 0 183" differs in that the wait got the
    // mutex.
    auto run = [&](const char* mode) { return RunMutexChild(Root(), mode); };
    // held here: the other process finds it, opens it, and waits in vain
    EXPECT_EQ(run("expect-busy"), "258 0 183");
    ASSERT_TRUE(ReleaseMutex(m));
    EXPECT_EQ(run("expect-free"), "0 0 183");
    CloseHandle(m);
    // once no process has it open, the name is new again
    HANDLE again = CreateMutexW(nullptr, TRUE, u"Global\\PlenaroCrossProcess");
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_SUCCESS);
    EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, u"NobodyHasThis"), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
    ReleaseMutex(again);
    CloseHandle(again);
}

// A process that ended owning the mutex lets the next waiter in with WAIT_ABANDONED, once.
TEST_F(CoreKernel, NamedMutexAbandonedByItsProcess) {
    // Created without ownership, so the child can take it. The handle stays open here to keep the
    // mutex alive after the child has ended.
    HANDLE m = CreateMutexW(nullptr, FALSE, u"Global\\PlenaroCrossProcess");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(RunMutexChild(Root(), "take-and-end"), "0 0 183");
    // WAIT_ABANDONED still grants ownership, so a release must follow. The mark is then gone, and
    // the next wait gives a plain WAIT_OBJECT_0.
    EXPECT_EQ(WaitForSingleObject(m, 5000), (DWORD)WAIT_ABANDONED);
    ASSERT_TRUE(ReleaseMutex(m));
    EXPECT_EQ(WaitForSingleObject(m, 5000), (DWORD)WAIT_OBJECT_0);
    ASSERT_TRUE(ReleaseMutex(m));
    CloseHandle(m);
}

TEST_F(CoreKernel, WaitForAllObjects) {
    // Both are manual-reset, one set and one not. Waiting for all must time out although a is
    // ready, and succeeds once b is set too.
    HANDLE a = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    HANDLE b = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE both[2] = {a, b};
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 20), (DWORD)WAIT_TIMEOUT);
    SetEvent(b);
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 1000), (DWORD)WAIT_OBJECT_0);
    EXPECT_EQ(WaitForMultipleObjects(0, both, TRUE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
    // The first handle is signalled, yet the call fails: one bad handle spoils the whole wait,
    // even when waiting for any.
    HANDLE bad[2] = {a, reinterpret_cast<HANDLE>(0x7777)};
    EXPECT_EQ(WaitForMultipleObjects(2, bad, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
    CloseHandle(a);
    CloseHandle(b);
}

}  // namespace

namespace {

// The other process of EnvironmentHandedDownToAChild: no fresh machine, it runs as started.
TEST(CoreKernelChild, ReportsItsEnvironment) {
    const char* result = std::getenv("PLENARO_ENV_RESULT");
    if (!result) GTEST_SKIP() << "started by EnvironmentHandedDownToAChild";
    WCHAR value[64] = {}, user[64] = {};
    // n and tn are lengths without the terminator, whereas GetUserNameW counts it, hence the un -
    // 1 when the strings are built.
    DWORD n = GetEnvironmentVariableW(u"Handed", value, 64);
    DWORD un = 64;
    GetUserNameW(user, &un);
    WCHAR temp[MAX_PATH];
    DWORD tn = GetTempPathW(MAX_PATH, temp);
    std::ofstream(result) << n << " " << std::string(value, value + n) << " " << std::string(user, user + un - 1) << " "
                          << std::string(temp, temp + tn);
}

TEST_F(CoreKernel, EnvironmentHandedDownToAChild) {
    std::string result = (Root() / "env-result").string();
    // env -i empties the environment, so the child sees just the variables listed here. USERNAME
    // must turn up as the user name and TMP as the temporary folder.
    std::string cmd = "env -i PLATFORM_ROOT='" + Root().string() + "' 'SystemRoot=C:\\Windows' USERNAME=Taro Handed=yes "
                      "'TMP=C:\\Windows\\Temp' PLENARO_ENV_RESULT='" + result + "' '" +
                      std::filesystem::read_symlink("/proc/self/exe").string() +
                      "' --gtest_filter=CoreKernelChild.ReportsItsEnvironment >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(result);
    std::string line;
    std::getline(in, line);
    // 3 is the length of "yes". GetTempPathW adds the closing backslash that TMP lacks.
    EXPECT_EQ(line, "3 yes Taro C:\\Windows\\Temp\\");
}

}  // namespace

namespace {

// Reports its result twice, through the pointer and as the exit code, so a test can check both
// that the argument arrived and that the return value is kept.
DWORD WINAPI Doubler(LPVOID p) {
    auto* v = static_cast<int*>(p);
    *v *= 2;
    return static_cast<DWORD>(*v);
}

// ExitThread does not return, so no return statement is needed, and 77 becomes the exit code as if
// it had been returned.
DWORD WINAPI Leaver(LPVOID) {
    ExitThread(77);
}

TEST_F(CoreKernel, ThreadsAreWaitableAndGiveTheirExitCode) {
    // Lives on this stack while the thread writes to it, so the test must wait for the thread
    // before it reads or reuses the value. 21 doubled gives 42 in both places.
    int value = 21;
    DWORD tid = 0;
    HANDLE t = CreateThread(nullptr, 0, Doubler, &value, 0, &tid);
    ASSERT_NE(t, nullptr);
    EXPECT_NE(tid, 0u);
    EXPECT_NE(tid, GetCurrentThreadId());
    EXPECT_EQ(GetThreadId(t), tid);
    ASSERT_EQ(WaitForSingleObject(t, 5000), (DWORD)WAIT_OBJECT_0);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_EQ(value, 42);
    CloseHandle(t);

    // made suspended: nothing runs before ResumeThread
    value = 5;
    t = CreateThread(nullptr, 0, Doubler, &value, CREATE_SUSPENDED, nullptr);
    // A timeout is the expected result: the thread is suspended, its code reads STILL_ACTIVE and
    // the value is still 5.
    EXPECT_EQ(WaitForSingleObject(t, 30), (DWORD)WAIT_TIMEOUT);
    ASSERT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, (DWORD)STILL_ACTIVE);
    EXPECT_EQ(value, 5);
    // ResumeThread returns the suspend count from before the call: 1 means that this call let the
    // thread run.
    EXPECT_EQ(ResumeThread(t), 1u);
    EXPECT_EQ(WaitForSingleObject(t, 5000), (DWORD)WAIT_OBJECT_0);
    EXPECT_EQ(value, 10);
    CloseHandle(t);

    t = CreateThread(nullptr, 0, Leaver, nullptr, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(t, 5000), (DWORD)WAIT_OBJECT_0);
    GetExitCodeThread(t, &code);
    EXPECT_EQ(code, 77u);
    CloseHandle(t);
    EXPECT_FALSE(GetExitCodeThread(t, &code));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
}

TEST_F(CoreKernel, ThreadLocalSlots) {
    DWORD slot = TlsAlloc();
    ASSERT_NE(slot, TLS_OUT_OF_INDEXES);
    EXPECT_EQ(TlsGetValue(slot), nullptr);
    int mine = 1, theirs = 2;
    ASSERT_TRUE(TlsSetValue(slot, &mine));
    // Starts as a non-null pointer, so the null expected later must come from the other thread's
    // own empty slot. What that thread stores must not replace &mine here.
    LPVOID seenThere = &theirs;
    std::thread([&] {
        seenThere = TlsGetValue(slot);
        TlsSetValue(slot, &theirs);
    }).join();
    EXPECT_EQ(seenThere, nullptr);
    EXPECT_EQ(TlsGetValue(slot), &mine);
    ASSERT_TRUE(TlsFree(slot));
    EXPECT_FALSE(TlsFree(slot));
    DWORD again = TlsAlloc();
    // The system may hand out another index, so the check for a clean slot applies just when the
    // same one comes back.
    if (again == slot) {
        EXPECT_EQ(TlsGetValue(again), nullptr);  // nothing left from the slot's last use
    }
    TlsFree(again);
}

TEST_F(CoreKernel, Semaphores) {
    // Starts at 1 with a maximum of 2: the first wait takes the count to 0 and the second finds
    // nothing.
    HANDLE s = CreateSemaphoreW(nullptr, 1, 2, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(WaitForSingleObject(s, 0), (DWORD)WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(s, 0), (DWORD)WAIT_TIMEOUT);
    LONG previous = -1;
    // Adds 2 to a count of 0 and reports the earlier 0. One more would make 3, past the maximum,
    // and is refused without changing the count: two waits then pass and the third times out.
    ASSERT_TRUE(ReleaseSemaphore(s, 2, &previous));
    EXPECT_EQ(previous, 0);
    EXPECT_FALSE(ReleaseSemaphore(s, 1, nullptr));  // past the maximum
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_TOO_MANY_POSTS);
    EXPECT_EQ(WaitForSingleObject(s, 0), (DWORD)WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(s, 0), (DWORD)WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(s, 0), (DWORD)WAIT_TIMEOUT);
    CloseHandle(s);
    // An initial count of 3 above the maximum of 2 is refused, and no handle is made.
    EXPECT_EQ(CreateSemaphoreW(nullptr, 3, 2, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
}

}  // namespace
