// Kernel basics: last error, handles and waits, events and mutexes, critical sections,
// the clock, version, names, environment, debug output.
#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <condition_variable>
#include <functional>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "core/core.h"
#include "internal/handles.h"
#include "internal/paths.h"
#include "internal/strings.h"
#include "plat/test_kernel.h"
#include "plat/testing.h"
#include "winbase.h"
#include "winerror.h"
#include "winreg.h"

namespace fs = std::filesystem;

namespace {

// Implements the process-wide basics of the Win32 API on POSIX and the C++ library. Clock,
// version, names, environment and debug text live in one Settings object behind a single lock, and
// test hooks change or reset it. Waitable objects override Wait and are reached through handles,
// while a map of weak pointers finds the named ones and lock files extend named mutexes to other
// processes. Failures are reported through this per-thread error value, so one thread's failure
// does not disturb another's.
thread_local DWORD t_lastError = 0;

constexpr ULONGLONG kTicksPerMs = 10000;
constexpr ULONGLONG kTicksPerSecond = 10000000;
// 100 ns intervals between 1601-01-01 and 1970-01-01.
constexpr ULONGLONG kUnixEpoch = 116444736000000000ULL;

// One instance per process, reached through S(). The mutex is not recursive: functions ending in
// Locked expect the caller to hold it, and functions that take it themselves must not be called
// while it is held.
struct Settings {
    std::mutex lock;
    bool frozen = false;
    ULONGLONG frozenLocal = 0;  // local time in 100 ns units since 1601, while frozen
    ULONGLONG frozenTick = 0;   // the tick count, which stops with the clock
    // Added to the real clock and tick count while the clock runs. A frozen clock has its advances
    // put straight into the frozen values as well, so this field is not added again when reading
    // those.
    ULONGLONG advanceMs = 0;
    bool biasSet = false;
    LONG bias = 0;
    DWORD major = 10, minor = 0, build = 19045;
    BYTE productType = VER_NT_WORKSTATION;
    bool versionRead = false;  // the machine's version file was read (or written) by this process
    std::u16string computer = u"PLENARO-PC";
    std::u16string user = u"User";
    // The environment is built on first use. Clearing this flag together with env makes the next
    // access rebuild the table from the current names.
    bool envSeeded = false;
    std::vector<std::pair<std::u16string, std::u16string>> env;
    std::string debugOutput;
    bool inherited = false;  // the host environment is the Windows one a parent process handed down
};

// A program started by a program of the layer gets the parent's Windows environment as its host
// environment; it is known by a Windows folder in SystemRoot.
bool HostEnvironmentIsWindows() {
    const char* root = std::getenv("SystemRoot");
    return root && std::isalpha(static_cast<unsigned char>(root[0])) && root[1] == ':' && root[2] == '\\';
}

// An inherited environment supplies the user and computer names, so a child program agrees with
// its parent. Missing or empty variables leave the defaults in place.
Settings* MakeSettings() {
    auto* s = new Settings;
    if (HostEnvironmentIsWindows()) {
        s->inherited = true;
        if (const char* u = std::getenv("USERNAME"); u && *u) s->user = plat::FromUtf8(u);
        if (const char* c = std::getenv("COMPUTERNAME"); c && *c) s->computer = plat::FromUtf8(c);
    }
    return s;
}

Settings& S() {
    // Built once, even when several threads arrive together, and never destroyed, so code that
    // runs during process exit can still use it.
    static Settings* s = MakeSettings();
    return *s;
}

// Fields are reset one by one because the object holds a mutex and cannot be assigned. A field
// added to Settings needs its default repeated here, or its value leaks from one test into the
// next.
void ResetKernel() {
    auto& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    s.frozen = false;
    s.frozenLocal = 0;
    s.frozenTick = 0;
    s.advanceMs = 0;
    s.biasSet = false;
    s.bias = 0;
    s.major = 10;
    s.minor = 0;
    s.build = 19045;
    s.productType = VER_NT_WORKSTATION;
    s.versionRead = false;
    s.computer = u"PLENARO-PC";
    s.user = u"User";
    s.envSeeded = false;
    s.env.clear();
    s.debugOutput.clear();
    // From here on the environment comes from the built-in table, even in a process that was
    // started with its parent's Windows variables.
    s.inherited = false;
}

// A test starts on a machine that already has its standard layout.
void ResetKernelAndMachine() {
    // The settings lock is released when this returns. MachineRoot asks for the user name, which
    // takes that lock again, and it must see the default user.
    ResetKernel();
    plat::ResetPathState();
    plat::MachineRoot();
}

[[maybe_unused]] const bool g_registered = [] {
    PlatRegisterResetHook(&ResetKernelAndMachine);
    return true;
}();

// Windows bias is UTC minus local time in minutes, the opposite sign of tm_gmtoff. A zone nine
// hours ahead has tm_gmtoff 32400 and gives -540.
LONG HostBias() {
    time_t now = time(nullptr);
    struct tm tmv;
    localtime_r(&now, &tmv);
    return static_cast<LONG>(-tmv.tm_gmtoff / 60);
}

LONG BiasLocked(Settings& s) { return s.biasSet ? s.bias : HostBias(); }

ULONGLONG MonotonicMs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<ULONGLONG>(ts.tv_sec) * 1000 + static_cast<ULONGLONG>(ts.tv_nsec) / 1000000;
}

ULONGLONG RealUtcNow() {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return kUnixEpoch + static_cast<ULONGLONG>(ts.tv_sec) * kTicksPerSecond + ts.tv_nsec / 100;
}

// Current UTC and local time in 100 ns units since 1601.
void Now(ULONGLONG* utc, ULONGLONG* local) {
    auto& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    // Signed, since zones east of UTC have a negative bias: -540 minutes is -324000000000 ticks.
    // Subtracting it from UTC moves local time nine hours ahead.
    LONGLONG biasTicks = static_cast<LONGLONG>(BiasLocked(s)) * 60 * static_cast<LONGLONG>(kTicksPerSecond);
    ULONGLONG u, l;
    if (s.frozen) {
        l = s.frozenLocal;
        // While frozen the local time is the fixed value and UTC is derived from it; while running
        // it is the other way round.
        u = l + biasTicks;
    } else {
        u = RealUtcNow() + s.advanceMs * kTicksPerMs;
        l = u - biasTicks;
    }
    if (utc) *utc = u;
    if (local) *local = l;
}

ULONGLONG ToU64(const FILETIME* ft) {
    // The high half is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined.
    return (static_cast<ULONGLONG>(ft->dwHighDateTime) << 32) | ft->dwLowDateTime;
}
void FromU64(ULONGLONG v, FILETIME* ft) {
    ft->dwLowDateTime = static_cast<DWORD>(v);
    ft->dwHighDateTime = static_cast<DWORD>(v >> 32);
}

// Days since 1970-01-01 of a civil date and back (proleptic Gregorian).
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
    // Years are counted from March, so January and February belong to the year before and the leap
    // day falls at the very end. An era is 400 years, always 146097 days.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the number of days from 0000-03-01 to 1970-01-01. For 1601-01-01 the shifted year
    // is 1600, era 4, day of year 306, so 584388 + 306 - 719468 = -134774.
    return era * 146097 + static_cast<long long>(doe) - 719468;
}
void CivilFromDays(long long z, long long& y, unsigned& m, unsigned& d) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Removes the leap days before dividing by 365. For 1970-01-01 the day in the era is 135080,
    // which gives year 369 of era 4, that is 1969 counted from March; the month step below turns
    // it into January 1970.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp + (mp < 10 ? 3 : -9);
    y += m <= 2;
}
// Equals -134774. It converts between day counts from 1601, used by FILETIME, and counts from
// 1970, used by the two functions above.
const long long kDays1601 = DaysFromCivil(1601, 1, 1);

// Splits ticks into whole days and milliseconds within the day. Anything finer than a millisecond
// is dropped, so converting to SYSTEMTIME and back can lose up to 9999 ticks.
void TicksToSystemTime(ULONGLONG t, SYSTEMTIME* st) {
    ULONGLONG ms = t / kTicksPerMs;
    long long days = static_cast<long long>(ms / 86400000ULL);
    ULONGLONG inDay = ms % 86400000ULL;
    long long y;
    unsigned m, d;
    CivilFromDays(days + kDays1601, y, m, d);
    st->wYear = static_cast<WORD>(y);
    st->wMonth = static_cast<WORD>(m);
    st->wDay = static_cast<WORD>(d);
    // Sunday is 0 in SYSTEMTIME, so day 0 has to yield 1.
    st->wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday
    st->wHour = static_cast<WORD>(inDay / 3600000);
    st->wMinute = static_cast<WORD>(inDay / 60000 % 60);
    st->wSecond = static_cast<WORD>(inDay / 1000 % 60);
    st->wMilliseconds = static_cast<WORD>(inDay % 1000);
}

// Checks the fields before calculating and leaves *out untouched on failure. wDayOfWeek is not
// looked at. The upper year is the last whole one whose tick count stays below 2^63.
bool SystemTimeToTicks(const SYSTEMTIME* st, ULONGLONG* out) {
    static const unsigned char mdays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (st->wYear < 1601 || st->wYear > 30827 || st->wMonth < 1 || st->wMonth > 12 || st->wDay < 1 ||
        st->wHour > 23 || st->wMinute > 59 || st->wSecond > 59 || st->wMilliseconds > 999)
        return false;
    unsigned y = st->wYear;
    // Century years are leap years only when divisible by 400: 29 February is accepted in 2000 and
    // refused in 1900.
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    unsigned maxDay = mdays[st->wMonth - 1] + (st->wMonth == 2 && leap ? 1 : 0);
    if (st->wDay > maxDay) return false;
    long long days = DaysFromCivil(y, st->wMonth, st->wDay) - kDays1601;
    ULONGLONG ms = static_cast<ULONGLONG>(days) * 86400000ULL + st->wHour * 3600000ULL + st->wMinute * 60000ULL +
                   st->wSecond * 1000ULL + st->wMilliseconds;
    *out = ms * kTicksPerMs;
    return true;
}

// Both prefixes are dropped, so "Global\Job", "Local\Job" and "Job" lead to the same object. At
// most one prefix is removed.
std::u16string StripNamespace(std::u16string_view name) {
    for (std::u16string_view prefix : {u"Global\\", u"Local\\"})
        if (name.size() >= prefix.size() && plat::NamesEqual(name.substr(0, prefix.size()), prefix))
            return std::u16string(name.substr(prefix.size()));
    return std::u16string(name);
}

// ---- events and mutexes

struct NamedObject : plat::KernelObject {
    std::u16string name;
};

// m guards both flags. A manual event stays signaled until it is reset, while an automatic one is
// used up by the first wait that succeeds.
struct Event : NamedObject {
    std::mutex m;
    std::condition_variable cv;
    bool manual = false;
    bool signaled = false;

    DWORD Wait(DWORD ms) override {
        std::unique_lock<std::mutex> lk(m);
        auto ready = [&] { return signaled; };
        // INFINITE is the largest DWORD; passed on as a number it would end the wait after about
        // 49.7 days.
        if (ms == INFINITE)
            cv.wait(lk, ready);
        else if (!cv.wait_for(lk, std::chrono::milliseconds(ms), ready))
            return WAIT_TIMEOUT;
        // Cleared under the same lock that saw it set, so a single signal lets exactly one waiter
        // through.
        if (!manual) signaled = false;
        return WAIT_OBJECT_0;
    }
};

// Ownership has two levels. owner and count settle it between threads of this process; for a named
// mutex the winning thread then also takes a lock on a file, which settles it between processes.
// The outer level is always taken first.
struct Mutex : NamedObject {
    std::mutex m;
    std::condition_variable cv;
    std::thread::id owner;
    // Depth of nested waits by the owner; 0 means free, and owner has a meaning only above 0.
    unsigned count = 0;
    int lockFd = -1;  // named mutexes are also held across processes with a lock on a file
    int openFd = -1;  // held shared while this process has the name open, so others see it exists

    // Closing the descriptors drops their file locks. Without the shared one on openFd, other
    // processes no longer see this process as having the name open.
    ~Mutex() override {
        if (lockFd >= 0) close(lockFd);
        if (openFd >= 0) close(openFd);
    }

    // Waits for the lock file; false when the deadline passes.
    bool TakeFileLock(std::chrono::steady_clock::time_point deadline, bool infinite) {
        // flock has no timeout, so the lock is polled every 2 ms. The attempt comes before the
        // deadline test, which gives a wait of zero one real try.
        for (;;) {
            if (flock(lockFd, LOCK_EX | LOCK_NB) == 0) return true;
            if (!infinite && std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    DWORD Wait(DWORD ms) override {
        // One deadline covers both levels: time spent waiting for another thread is no longer
        // available for the file lock. For INFINITE the value is not used.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms == INFINITE ? 0 : ms);
        std::unique_lock<std::mutex> lk(m);
        auto self = std::this_thread::get_id();
        // The owner may wait again without blocking. Only the depth grows and the file is left
        // alone, so every such wait needs its own Release.
        if (count > 0 && owner == self) {
            ++count;
            return WAIT_OBJECT_0;
        }
        auto ready = [&] { return count == 0; };
        if (ms == INFINITE)
            cv.wait(lk, ready);
        else if (!cv.wait_until(lk, deadline, ready))
            return WAIT_TIMEOUT;
        owner = self;
        count = 1;
        if (lockFd >= 0) {
            // Claimed before m is let go, so other threads see count 1 and keep waiting on cv.
            // Holding m during the polling would keep them from reaching their own timeouts.
            lk.unlock();
            bool ok = TakeFileLock(deadline, ms == INFINITE);
            lk.lock();
            if (!ok) {
                // The other process kept the file too long: undo the claim and wake one thread,
                // which may still have time left to try.
                count = 0;
                owner = std::thread::id();
                cv.notify_one();
                return WAIT_TIMEOUT;
            }
            // The file keeps an owner mark: found set, its owner ended without releasing.
            char mark = 0;
            bool abandoned = pread(lockFd, &mark, 1, 0) == 1 && mark == '1';
            // Set on every take while the file lock is held. If the process dies the kernel drops
            // the lock but the byte stays, and that is how the next owner learns of it.
            if (pwrite(lockFd, "1", 1, 0) != 1) {
            }
            // The caller owns the mutex in this case as well and has to release it like any other.
            if (abandoned) return WAIT_ABANDONED;
        }
        return WAIT_OBJECT_0;
    }

    bool Release() {
        std::lock_guard<std::mutex> lk(m);
        // Only the owning thread may release; a free mutex or another thread's is refused with
        // nothing changed.
        if (count == 0 || owner != std::this_thread::get_id()) return false;
        if (--count == 0) {
            owner = std::thread::id();
            if (lockFd >= 0) {
                // The mark is cleared before the file is unlocked. In the opposite order another
                // process could take the lock in between and wrongly find the mutex abandoned.
                if (pwrite(lockFd, "0", 1, 0) != 1) {
                }
                flock(lockFd, LOCK_UN);
            }
            cv.notify_one();
        }
        return true;
    }
};

// count stays between 0 and maximum: CreateSemaphoreW checks the start, Wait takes one only when
// there is one, and ReleaseSemaphore refuses to go past the top.
struct Semaphore : NamedObject {
    std::mutex m;
    std::condition_variable cv;
    LONG count = 0;
    LONG maximum = 1;

    DWORD Wait(DWORD ms) override {
        std::unique_lock<std::mutex> lk(m);
        auto ready = [&] { return count > 0; };
        if (ms == INFINITE)
            cv.wait(lk, ready);
        else if (!cv.wait_for(lk, std::chrono::milliseconds(ms), ready))
            return WAIT_TIMEOUT;
        --count;
        return WAIT_OBJECT_0;
    }
};

// Guards the name table and the whole look-up-or-create sequence, so two threads asking for one
// new name end up with the same object.
std::mutex g_namesLock;
// Weak pointers leave lifetime to the handles. Once the last owner is gone the entry no longer
// locks and counts as absent; creating that name again overwrites it. All object kinds share this
// table.
std::map<std::u16string, std::weak_ptr<NamedObject>>& Names() {
    static auto* names = new std::map<std::u16string, std::weak_ptr<NamedObject>>;
    return *names;
}

std::u16string NameKey(std::u16string_view name) {
    std::u16string key = StripNamespace(name);
    for (auto& c : key) c = plat::FoldName(c);
    return key;
}

// init makes a new object of this process; it returns true when another process has the name open.
template <class T>
HANDLE CreateNamed(LPCWSTR lpName, const std::function<bool(T&)>& init, const std::function<void(T&)>& onOpen) {
    if (!lpName || !*lpName) {
        auto obj = std::make_shared<T>();
        init(*obj);
        SetLastError(ERROR_SUCCESS);
        return plat::NewHandle(obj);
    }
    std::lock_guard<std::mutex> guard(g_namesLock);
    std::u16string key = NameKey(lpName);
    auto& names = Names();
    if (auto it = names.find(key); it != names.end()) {
        if (auto existing = it->second.lock()) {
            auto typed = std::dynamic_pointer_cast<T>(existing);
            // The name belongs to a different kind of object, for example an event when a mutex
            // was asked for.
            if (!typed) {
                SetLastError(ERROR_INVALID_HANDLE);
                return nullptr;
            }
            onOpen(*typed);
            SetLastError(ERROR_ALREADY_EXISTS);
            return plat::NewHandle(typed);
        }
    }
    auto obj = std::make_shared<T>();
    // Must be set before init runs, since for mutexes init derives the lock file names from it.
    obj->name = key;
    bool elsewhere = init(*obj);
    names[key] = obj;
    HANDLE h = plat::NewHandle(obj);
    // Set after NewHandle, so nothing that ran while building the object can overwrite the answer
    // the caller reads.
    SetLastError(elsewhere ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
}

// Finds objects of this process only and never creates one. A missing name and a name of another
// kind give different errors, and OpenMutexW relies on the first to decide whether to look in
// other processes.
template <class T>
HANDLE OpenNamed(LPCWSTR lpName) {
    if (!lpName || !*lpName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(g_namesLock);
    auto& names = Names();
    auto it = names.find(NameKey(lpName));
    std::shared_ptr<NamedObject> existing = it == names.end() ? nullptr : it->second.lock();
    if (!existing) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    auto typed = std::dynamic_pointer_cast<T>(existing);
    if (!typed) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return plat::NewHandle(typed);
}

int OpenMutexLockFile(const std::u16string& key, const char* suffix = "");

// Whether another process has the named mutex open: it holds the open-file shared.
bool OpenElsewhere(int openFd) {
    if (openFd < 0) return false;
    // The exclusive lock fails as long as someone holds the file shared. Locks belong to the open
    // descriptor, so a second descriptor in this same process would conflict too; callers come
    // here only when the name is not open in this process.
    if (flock(openFd, LOCK_EX | LOCK_NB) == 0) {
        flock(openFd, LOCK_UN);
        return false;
    }
    return true;
}

// Makes the cross-process part of a named mutex of this process; true when it existed elsewhere.
bool AttachMutexFiles(Mutex& m) {
    m.lockFd = OpenMutexLockFile(m.name);
    m.openFd = OpenMutexLockFile(m.name, ".open");
    bool elsewhere = OpenElsewhere(m.openFd);
    // a name no process has open is a new mutex: an old owner mark means nothing
    if (!elsewhere && m.lockFd >= 0 && ftruncate(m.lockFd, 0) != 0) {
    }
    if (m.openFd >= 0) flock(m.openFd, LOCK_SH);
    return elsewhere;
}

// Creates the folders and the file as needed; mkdir failing because the folder exists is the
// normal case. Returns -1 when the file cannot be opened.
int OpenMutexLockFile(const std::u16string& key, const char* suffix) {
    fs::path dir = plat::MachineRoot() / "kernel";
    mkdir(dir.c_str(), 0700);
    dir /= "mutex";
    mkdir(dir.c_str(), 0700);
    std::string file;
    // Letters, digits, '-', '_' and '.' are kept and other bytes become a percent sign with two
    // hex digits, so a name with a slash or space stays one file name: "A B/1" gives "A%20B%2F1".
    for (unsigned char c : plat::ToUtf8(key)) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
            file += static_cast<char>(c);
        } else {
            char hex[4];
            snprintf(hex, sizeof hex, "%%%02X", c);
            file += hex;
        }
    }
    return open((dir / (file + suffix)).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
}


}  // namespace

namespace plat::core {

// Returns false and leaves *utc alone while the clock is the real one. The lock is limited to the
// inner block because Now takes it again and would otherwise block forever.
bool TestClockNow(FILETIME* utc) {
    {
        auto& s = S();
        std::lock_guard<std::mutex> guard(s.lock);
        if (!s.frozen && s.advanceMs == 0) return false;
    }
    ULONGLONG u;
    Now(&u, nullptr);
    FromU64(u, utc);
    return true;
}

std::u16string UserName() {
    auto& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.user;
}

std::u16string ComputerName() {
    auto& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.computer;
}

// The length rule behind many calls: on success the count without the terminator, otherwise the
// size needed with it and nothing written. "host" returns 4 for a buffer of 5, and 5 for a buffer
// of 4 or a null one.
DWORD CopyOut(std::u16string_view text, LPWSTR buffer, DWORD size) {
    if (!buffer || size <= text.size()) return static_cast<DWORD>(text.size() + 1);
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    return static_cast<DWORD>(text.size());
}

}  // namespace plat::core

namespace {

// Fills the table once and does nothing afterwards. An inherited environment is copied from the
// host; otherwise a fixed Windows set is built from the current user and computer names.
void SeedEnvLocked(Settings& s) {
    if (s.envSeeded) return;
    s.envSeeded = true;
    if (s.inherited) {
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            // The search starts at 1 because an entry may begin with '=': "=C:=C:\Work" keeps
            // "=C:" as its name.
            size_t eq = entry.find('=', 1);
            if (eq == std::string::npos) continue;
            std::string name = entry.substr(0, eq);
            // These steer the host side of the program and are kept out of what Windows callers
            // see.
            if (name == "PLATFORM_ROOT" || name == "LD_LIBRARY_PATH" || name.find("SAN_OPTIONS") != std::string::npos)
                continue;
            s.env.emplace_back(plat::FromUtf8(name), plat::FromUtf8(entry.substr(eq + 1)));
        }
        return;
    }
    const std::u16string profile = u"C:\\Users\\" + s.user;
    s.env = {
        {u"ALLUSERSPROFILE", u"C:\\ProgramData"},
        {u"APPDATA", profile + u"\\AppData\\Roaming"},
        {u"CommonProgramFiles", u"C:\\Program Files\\Common Files"},
        {u"COMPUTERNAME", s.computer},
        {u"ComSpec", u"C:\\Windows\\system32\\cmd.exe"},
        {u"HOMEDRIVE", u"C:"},
        {u"HOMEPATH", u"\\Users\\" + s.user},
        {u"LOCALAPPDATA", profile + u"\\AppData\\Local"},
        {u"NUMBER_OF_PROCESSORS", u"8"},
        {u"OS", u"Windows_NT"},
        {u"Path", u"C:\\Windows\\system32;C:\\Windows;C:\\Windows\\System32\\Wbem"},
        {u"PATHEXT", u".COM;.EXE;.BAT;.CMD"},
        {u"PROCESSOR_ARCHITECTURE", u"AMD64"},
        {u"ProgramData", u"C:\\ProgramData"},
        {u"ProgramFiles", u"C:\\Program Files"},
        {u"ProgramFiles(x86)", u"C:\\Program Files (x86)"},
        {u"PUBLIC", u"C:\\Users\\Public"},
        {u"SystemDrive", u"C:"},
        {u"SystemRoot", u"C:\\Windows"},
        {u"TEMP", profile + u"\\AppData\\Local\\Temp"},
        {u"TMP", profile + u"\\AppData\\Local\\Temp"},
        {u"USERDOMAIN", s.computer},
        {u"USERNAME", s.user},
        {u"USERPROFILE", profile},
        {u"windir", u"C:\\Windows"},
    };
}

// Linear search with the name comparison used for Windows names. The iterator is good only while
// the lock is held and the table is not changed.
std::vector<std::pair<std::u16string, std::u16string>>::iterator FindEnvLocked(Settings& s, std::u16string_view name) {
    return std::find_if(s.env.begin(), s.env.end(), [&](const auto& kv) { return plat::NamesEqual(kv.first, name); });
}

// One pass from left to right; text that came from a variable is not expanded again. "%%" encloses
// no name, so its characters are copied one by one.
std::u16string ExpandLocked(Settings& s, std::u16string_view src) {
    std::u16string out;
    size_t i = 0;
    while (i < src.size()) {
        if (src[i] == u'%') {
            size_t j = src.find(u'%', i + 1);
            if (j != std::u16string_view::npos && j > i + 1) {
                auto it = FindEnvLocked(s, src.substr(i + 1, j - i - 1));
                if (it != s.env.end()) {
                    out += it->second;
                    i = j + 1;
                    continue;
                }
                // unknown names stay as written, the closing percent may open the next one
                out.append(src.substr(i, j - i));
                // With x unknown, "%x%TEMP%" writes "%x" and goes on at the second percent, which
                // then opens "%TEMP%" and is expanded.
                i = j;
                continue;
            }
        }
        out += src[i++];
    }
    return out;
}

}  // namespace

namespace plat::core {
std::u16string GetEnv(std::u16string_view name, bool* found) {
    auto& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    SeedEnvLocked(s);
    auto it = FindEnvLocked(s, name);
    // Tells a variable that is set but empty from one that is missing, since both return an empty
    // string.
    if (found) *found = it != s.env.end();
    return it == s.env.end() ? std::u16string() : it->second;
}
}  // namespace plat::core

extern "C" {

// ---- last error, handles, waits

DWORD WINAPI GetLastError(void) { return t_lastError; }
void WINAPI SetLastError(DWORD dwErrCode) { t_lastError = dwErrCode; }

BOOL WINAPI CloseHandle(HANDLE hObject) {
    // the pseudo handles of the current process and thread
    if (hObject == reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)) ||
        hObject == reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2)))
        return TRUE;
    if (!hObject || !plat::ReleaseHandle(hObject)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI DuplicateHandle(HANDLE, HANDLE hSourceHandle, HANDLE, LPHANDLE lpTargetHandle, DWORD, BOOL,
                            DWORD dwOptions) {
    // The new handle refers to the same object, so a signal or a mutex release through one handle
    // is seen through the other. The process and access arguments have no effect.
    auto obj = plat::LookupHandle(hSourceHandle);
    if (!obj) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (lpTargetHandle) *lpTargetHandle = plat::NewHandle(obj);
    // Closed only after the new handle exists, so the object always has one holder.
    if (dwOptions & DUPLICATE_CLOSE_SOURCE) plat::ReleaseHandle(hSourceHandle);
    return TRUE;
}

DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    // The shared pointer keeps the object alive for the whole wait, even if another thread closes
    // the handle meanwhile.
    auto obj = plat::LookupHandle(hHandle);
    if (!obj) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    return obj->Wait(dwMilliseconds);
}

DWORD WINAPI WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds) {
    if (nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS || !lpHandles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::vector<std::shared_ptr<plat::KernelObject>> objs;
    // Every handle is resolved before the first wait, so a bad one fails the call without having
    // taken anything.
    for (DWORD i = 0; i < nCount; ++i) {
        auto obj = plat::LookupHandle(lpHandles[i]);
        if (!obj) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        objs.push_back(obj);
    }
    auto start = std::chrono::steady_clock::now();
    // One time budget for the whole call: with 100 ms given and 30 spent on the first object, the
    // next may wait 70. It stops at 0 and does not go negative.
    auto remaining = [&]() -> DWORD {
        if (dwMilliseconds == INFINITE) return INFINITE;
        auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        return spent.count() >= dwMilliseconds ? 0 : static_cast<DWORD>(dwMilliseconds - spent.count());
    };
    if (bWaitAll) {
        for (auto& obj : objs) {
            DWORD r = obj->Wait(remaining());
            if (r != WAIT_OBJECT_0 && r != WAIT_ABANDONED) return r == WAIT_FAILED ? WAIT_FAILED : WAIT_TIMEOUT;
        }
        return WAIT_OBJECT_0;
    }
    for (;;) {
        for (DWORD i = 0; i < nCount; ++i) {
            // A wait of zero takes the object at once if it is free, so the lowest ready index
            // wins and the objects after it are not touched.
            DWORD r = objs[i]->Wait(0);
            if (r == WAIT_OBJECT_0) return WAIT_OBJECT_0 + i;
            if (r == WAIT_ABANDONED) return WAIT_ABANDONED_0 + i;
            if (r == WAIT_FAILED) return WAIT_FAILED;
        }
        if (remaining() == 0) return WAIT_TIMEOUT;
        // The objects have separate condition variables and nothing wakes a thread for several of
        // them, so they are polled about once per millisecond.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName) {
    return CreateNamed<Event>(
        lpName,
        [&](Event& e) {
            // Runs only for a new event. Opening an existing name ignores both arguments and
            // leaves its kind and state as they are.
            e.manual = bManualReset != FALSE;
            e.signaled = bInitialState != FALSE;
            return false;
        },
        [](Event&) {});
}

HANDLE WINAPI CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG lInitialCount, LONG lMaximumCount, LPCWSTR lpName) {
    if (lMaximumCount <= 0 || lInitialCount < 0 || lInitialCount > lMaximumCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return CreateNamed<Semaphore>(
        lpName,
        [&](Semaphore& s) {
            s.count = lInitialCount;
            s.maximum = lMaximumCount;
            return false;
        },
        [](Semaphore&) {});
}

BOOL WINAPI ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LPLONG lpPreviousCount) {
    auto s = plat::LookupHandleAs<Semaphore>(hSemaphore);
    if (!s) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (lReleaseCount <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> lk(s->m);
    // Written as a difference so that the sum cannot overflow. With maximum 5 and count 3,
    // releasing 3 is refused as a whole and the count stays 3.
    if (lReleaseCount > s->maximum - s->count) {
        SetLastError(ERROR_TOO_MANY_POSTS);
        return FALSE;
    }
    if (lpPreviousCount) *lpPreviousCount = s->count;
    s->count += lReleaseCount;
    // Several units may have been added, so more than one waiter may be able to go on; those that
    // find none go back to waiting.
    s->cv.notify_all();
    return TRUE;
}

HANDLE WINAPI OpenEventW(DWORD, BOOL, LPCWSTR lpName) { return OpenNamed<Event>(lpName); }

BOOL WINAPI SetEvent(HANDLE hEvent) {
    auto e = plat::LookupHandleAs<Event>(hEvent);
    if (!e) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> lk(e->m);
    e->signaled = true;
    // A manual event lets every waiter pass, an automatic one only a single waiter. Without a
    // waiter the flag stays set and the next wait succeeds at once.
    if (e->manual)
        e->cv.notify_all();
    else
        e->cv.notify_one();
    return TRUE;
}

BOOL WINAPI ResetEvent(HANDLE hEvent) {
    auto e = plat::LookupHandleAs<Event>(hEvent);
    if (!e) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> lk(e->m);
    e->signaled = false;
    return TRUE;
}

BOOL WINAPI PulseEvent(HANDLE hEvent) {
    if (!SetEvent(hEvent)) return FALSE;
    std::this_thread::yield();
    return ResetEvent(hEvent);
}

// The mutex is made free and taken in a second step, so this call reads the last error CreateNamed
// left to see whether it is new.
HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL bInitialOwner, LPCWSTR lpName) {
    HANDLE h = CreateNamed<Mutex>(
        lpName, [&](Mutex& m) { return m.name.empty() ? false : AttachMutexFiles(m); }, [](Mutex&) {});
    // a mutex that existed already is opened, not taken
    if (h && bInitialOwner && GetLastError() != ERROR_ALREADY_EXISTS) {
        // An ordinary wait also takes the file lock and writes the owner mark. The name table is
        // unlocked by now, so a delay here does not hold up other names. The error is set again
        // afterwards to keep the result "newly created".
        WaitForSingleObject(h, INFINITE);
        SetLastError(ERROR_SUCCESS);
    }
    return h;
}

HANDLE WINAPI OpenMutexW(DWORD, BOOL, LPCWSTR lpName) {
    if (HANDLE h = OpenNamed<Mutex>(lpName)) return h;
    if (GetLastError() != ERROR_FILE_NOT_FOUND) return nullptr;
    // not open in this process: maybe in another one
    std::lock_guard<std::mutex> guard(g_namesLock);
    std::u16string key = NameKey(lpName);
    // Opening creates the file if it was not there, so existence of the file says nothing; the
    // shared lock on it is what counts. The probe is closed before the real descriptors are
    // opened.
    int probe = OpenMutexLockFile(key, ".open");
    bool elsewhere = OpenElsewhere(probe);
    if (probe >= 0) close(probe);
    if (!elsewhere) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    auto m = std::make_shared<Mutex>();
    m->name = key;
    AttachMutexFiles(*m);
    // Registered here so that later opens in this process share this object, and with it the
    // thread ownership.
    Names()[key] = m;
    return plat::NewHandle(m);
}

BOOL WINAPI ReleaseMutex(HANDLE hMutex) {
    auto m = plat::LookupHandleAs<Mutex>(hMutex);
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!m->Release()) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    return TRUE;
}

// ---- critical sections

struct CsLock {
    std::recursive_timed_mutex m;
};

// Fetches the lock stored in LockSemaphore. A section that was only zero-filled works too, as the
// first user creates the lock; the field must be null or a lock made here.
static CsLock* CsOf(LPCRITICAL_SECTION cs) {
    auto* slot = reinterpret_cast<CsLock* volatile*>(&cs->LockSemaphore);
    CsLock* lock = __atomic_load_n(slot, __ATOMIC_ACQUIRE);
    if (lock) return lock;
    // used without InitializeCriticalSection: make its lock once
    auto* fresh = new CsLock;
    CsLock* expected = nullptr;
    // If two threads get here together, one exchange succeeds. The loser finds the winner's
    // pointer in expected, deletes its own lock and uses that one.
    if (__atomic_compare_exchange_n(slot, &expected, fresh, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) return fresh;
    delete fresh;
    return expected;
}

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION cs) {
    cs->DebugInfo = nullptr;
    // LockCount keeps this value from then on; entering and leaving track only the owner and the
    // recursion depth.
    cs->LockCount = -1;
    cs->RecursionCount = 0;
    cs->OwningThread = nullptr;
    cs->SpinCount = 0;
    cs->LockSemaphore = new CsLock;
}

BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD dwSpinCount) {
    InitializeCriticalSection(cs);
    cs->SpinCount = dwSpinCount;
    return TRUE;
}

void WINAPI EnterCriticalSection(LPCRITICAL_SECTION cs) {
    CsOf(cs)->m.lock();
    // Written after the lock is held, so only the holder changes these fields.
    // LeaveCriticalSection depends on them to recognize the owner.
    cs->OwningThread = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(GetCurrentThreadId()));
    ++cs->RecursionCount;
}

BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION cs) {
    if (!CsOf(cs)->m.try_lock()) return FALSE;
    cs->OwningThread = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(GetCurrentThreadId()));
    ++cs->RecursionCount;
    return TRUE;
}

void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION cs) {
    // leaving a section this thread does not hold would corrupt the lock: ignore it
    if (cs->OwningThread != reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(GetCurrentThreadId())) ||
        cs->RecursionCount <= 0)
        return;
    // Updated before the unlock, since the next thread may write the same fields as soon as the
    // lock is free. A nested leave lowers the depth and keeps the owner.
    if (--cs->RecursionCount == 0) cs->OwningThread = nullptr;
    CsOf(cs)->m.unlock();
}

void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION cs) {
    delete static_cast<CsLock*>(cs->LockSemaphore);
    // With the field null again, a later use makes a new lock through CsOf.
    cs->LockSemaphore = nullptr;
    cs->OwningThread = nullptr;
    cs->RecursionCount = 0;
}

// ---- time

void WINAPI Sleep(DWORD dwMilliseconds) {
    if (dwMilliseconds == INFINITE) {
        for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
}

ULONGLONG WINAPI GetTickCount64(void) {
    auto& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    // A frozen clock returns the stored count, which moves only through PlatTestAdvanceClock; a
    // running one includes the advances made so far.
    return s.frozen ? s.frozenTick : MonotonicMs() + s.advanceMs;
}

// The low 32 bits, so the value wraps to 0 about every 49.7 days.
DWORD WINAPI GetTickCount(void) { return static_cast<DWORD>(GetTickCount64()); }

BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Counts units of 100 ns, matching the fixed frequency of 10000000 per second. It follows the
    // host's monotonic clock and is unaffected by freezing or advancing the test clock.
    lpPerformanceCount->QuadPart = static_cast<LONGLONG>(ts.tv_sec) * 10000000 + ts.tv_nsec / 100;
    return TRUE;
}

BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency) {
    lpFrequency->QuadPart = 10000000;
    return TRUE;
}

void WINAPI GetLocalTime(LPSYSTEMTIME st) {
    ULONGLONG local;
    Now(nullptr, &local);
    TicksToSystemTime(local, st);
}

void WINAPI GetSystemTime(LPSYSTEMTIME st) {
    ULONGLONG utc;
    Now(&utc, nullptr);
    TicksToSystemTime(utc, st);
}

void WINAPI GetSystemTimeAsFileTime(LPFILETIME ft) {
    ULONGLONG utc;
    Now(&utc, nullptr);
    FromU64(utc, ft);
}

BOOL WINAPI FileTimeToSystemTime(const FILETIME* ft, LPSYSTEMTIME st) {
    // Values with the top bit set are refused, as they would be negative when read as a signed
    // 64-bit time.
    if (!ft || !st || (ft->dwHighDateTime & 0x80000000u)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    TicksToSystemTime(ToU64(ft), st);
    return TRUE;
}

BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* st, LPFILETIME ft) {
    ULONGLONG t;
    if (!st || !ft || !SystemTimeToTicks(st, &t)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    FromU64(t, ft);
    return TRUE;
}

// Local time is UTC minus the bias, so -540 adds nine hours. The bias is today's, whatever date
// the file time holds; LocalFileTimeToFileTime adds the same value back.
BOOL WINAPI FileTimeToLocalFileTime(const FILETIME* ft, LPFILETIME local) {
    auto& s = S();
    LONGLONG bias;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        bias = static_cast<LONGLONG>(BiasLocked(s)) * 60 * static_cast<LONGLONG>(kTicksPerSecond);
    }
    FromU64(ToU64(ft) - bias, local);
    return TRUE;
}

BOOL WINAPI LocalFileTimeToFileTime(const FILETIME* local, LPFILETIME ft) {
    auto& s = S();
    LONGLONG bias;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        bias = static_cast<LONGLONG>(BiasLocked(s)) * 60 * static_cast<LONGLONG>(kTicksPerSecond);
    }
    FromU64(ToU64(local) + bias, ft);
    return TRUE;
}

LONG WINAPI CompareFileTime(const FILETIME* a, const FILETIME* b) {
    ULONGLONG x = ToU64(a), y = ToU64(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

DWORD WINAPI GetTimeZoneInformation(LPTIME_ZONE_INFORMATION tz) {
    if (!tz) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return TIME_ZONE_ID_INVALID;
    }
    // Zeroes the changeover dates and the tails of the name arrays, so the names copied below need
    // no terminator of their own.
    memset(tz, 0, sizeof *tz);
    auto& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    tz->Bias = BiasLocked(s);
    // the machine keeps no daylight saving rules: one standard time
    const std::u16string name = tz->Bias == -540 ? u"Tokyo Standard Time" : u"Standard Time";
    std::copy(name.begin(), name.end(), tz->StandardName);
    std::copy(name.begin(), name.end(), tz->DaylightName);
    return TIME_ZONE_ID_UNKNOWN;
}

// Freezes the clock at the given local time. A null or invalid time changes nothing.
void PlatTestSetLocalTime(const SYSTEMTIME* localTime) {
    ULONGLONG t;
    if (!localTime || !SystemTimeToTicks(localTime, &t)) return;
    auto& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    // The tick count is captured at the first freeze only, so setting another date later does not
    // make it jump.
    if (!s.frozen) s.frozenTick = MonotonicMs() + s.advanceMs;
    s.frozen = true;
    s.frozenLocal = t;
}

void PlatTestAdvanceClock(ULONGLONG milliseconds) {
    auto& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    // Works in both states. With the clock frozen at 10:00:00, an advance of 1500 ms adds 15000000
    // ticks to the local time and 1500 to the tick count.
    s.advanceMs += milliseconds;
    if (s.frozen) {
        s.frozenLocal += milliseconds * kTicksPerMs;
        s.frozenTick += milliseconds;
    }
}

void PlatTestSetTimeZoneBias(LONG biasMinutes) {
    auto& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    s.biasSet = true;
    // While the clock is frozen its local time stays put and a new bias shifts UTC instead.
    s.bias = biasMinutes;
}

// ---- system information

extern "C++" {
namespace {
struct VersionValues {
    DWORD major, minor, build;
    BYTE productType;
};

// The version a test set is kept in the machine, so the programs it starts see it too.
std::filesystem::path VersionFile() { return plat::MachineRoot() / "system" / "version.txt"; }

// Reads the version file once per process and then answers from memory. A missing file, or one
// without four numbers, leaves the defaults.
VersionValues CurrentVersion() {
    auto& s = S();
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (s.versionRead) return {s.major, s.minor, s.build, s.productType};
    }
    std::filesystem::path file = VersionFile();  // outside the lock: the machine root asks for the user
    FILE* f = fopen(file.c_str(), "r");
    unsigned long a = 0, b = 0, c = 0, p = 0;
    bool got = f && fscanf(f, "%lu %lu %lu %lu", &a, &b, &c, &p) == 4;
    if (f) fclose(f);
    std::lock_guard<std::mutex> guard(s.lock);
    // The lock was not held during the read, so another thread may have stored a version
    // meanwhile; that newer value is kept.
    if (!s.versionRead && got) {
        s.major = static_cast<DWORD>(a);
        s.minor = static_cast<DWORD>(b);
        s.build = static_cast<DWORD>(c);
        s.productType = static_cast<BYTE>(p);
    }
    s.versionRead = true;
    return {s.major, s.minor, s.build, s.productType};
}

// Writes the four numbers in the order CurrentVersion scans them. The values in memory change even
// when the file cannot be written, so this process sees them in either case.
void StoreVersion(const VersionValues& v) {
    std::filesystem::path file = VersionFile();
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (FILE* f = fopen(file.c_str(), "w")) {
        fprintf(f, "%lu %lu %lu %u\n", static_cast<unsigned long>(v.major), static_cast<unsigned long>(v.minor),
                static_cast<unsigned long>(v.build), static_cast<unsigned>(v.productType));
        fclose(f);
    }
    auto& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    s.major = v.major;
    s.minor = v.minor;
    s.build = v.build;
    s.productType = v.productType;
    s.versionRead = true;
}
}  // namespace
}

void PlatTestSetVersion(DWORD major, DWORD minor, DWORD build) {
    // Read first, so that changing the version numbers keeps the product type;
    // PlatTestSetProductType does the reverse.
    VersionValues v = CurrentVersion();
    StoreVersion({major, minor, build, v.productType});
}

void PlatTestSetProductType(BYTE productType) {
    VersionValues v = CurrentVersion();
    StoreVersion({v.major, v.minor, v.build, productType});
}

BOOL PlatTestSetComputerName(LPCWSTR name) {
    // A control character in the name would reach logs and job streams as it is.
    for (LPCWSTR p = name; p && *p; ++p) {
        if (*p < 0x20 || (*p >= 0x7F && *p <= 0x9F)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
    }
    auto& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    s.computer = name ? name : u"PLENARO-PC";
    // The name is part of the environment table, so the table is dropped and rebuilt on next use.
    // Variables set by the program before this point are lost with it.
    s.envSeeded = false;
    s.env.clear();
    return TRUE;
}

void PlatTestSetUserName(LPCWSTR name) {
    {
        auto& s = S();
        std::lock_guard<std::mutex> guard(s.lock);
        s.user = name ? name : u"User";
        s.envSeeded = false;
        s.env.clear();
    }
    // Called after the block has released the settings lock.
    plat::EnsureProfileFolders(name ? name : u"User");
}

extern "C++" {
namespace {
// The A and W records differ only in the width of szCSDVersion.
template <class Info, class InfoEx>
BOOL FillVersion(Info* info) {
    // The caller's size field selects the short or the extended record; another size is refused,
    // since writing by the wrong layout could run past the caller's memory.
    if (!info || (info->dwOSVersionInfoSize != sizeof(Info) && info->dwOSVersionInfoSize != sizeof(InfoEx))) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    DWORD size = info->dwOSVersionInfoSize;
    // Clears what follows the size field, up to the size the caller declared, so fields not set
    // below read as zero.
    memset(reinterpret_cast<BYTE*>(info) + sizeof(DWORD), 0, size - sizeof(DWORD));
    VersionValues v = CurrentVersion();
    info->dwMajorVersion = v.major;
    info->dwMinorVersion = v.minor;
    info->dwBuildNumber = v.build;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    if (size == sizeof(InfoEx)) reinterpret_cast<InfoEx*>(info)->wProductType = v.productType;
    return TRUE;
}
}  // namespace
}

BOOL WINAPI GetVersionExW(LPOSVERSIONINFOW info) { return FillVersion<OSVERSIONINFOW, OSVERSIONINFOEXW>(info); }

BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA info) { return FillVersion<OSVERSIONINFOA, OSVERSIONINFOEXA>(info); }

DWORD WINAPI GetVersion(void) {
    VersionValues v = CurrentVersion();
    // Major version in the lowest byte, minor in the next and build in the upper half: 10.0.19045
    // gives 0x4A65000A. The build is masked to 15 bits, leaving the top bit clear.
    return (v.build & 0x7FFF) << 16 | (v.minor & 0xFF) << 8 | (v.major & 0xFF);
}

BOOL WINAPI GetComputerNameW(LPWSTR lpBuffer, LPDWORD nSize) {
    if (!nSize) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::u16string name = plat::core::ComputerName();
    // nSize holds the capacity on entry. On failure it becomes the size needed with the
    // terminator, on success the length without it: a ten-character name gives 11 or 10.
    if (!lpBuffer || *nSize <= name.size()) {
        *nSize = static_cast<DWORD>(name.size() + 1);
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return FALSE;
    }
    std::copy(name.begin(), name.end(), lpBuffer);
    lpBuffer[name.size()] = 0;
    *nSize = static_cast<DWORD>(name.size());
    return TRUE;
}

// The name the machine takes at its next start, kept where Windows keeps it.
BOOL WINAPI SetComputerNameW(LPCWSTR lpComputerName) {
    // Null and empty names both arrive as length 0 and are refused. The name in use does not
    // change; only the registry value is written.
    size_t n = lpComputerName ? plat::Wcslen(lpComputerName) : 0;
    bool ok = n > 0 && n <= MAX_COMPUTERNAME_LENGTH;
    // Windows' standard set: letters, digits and ! @ # $ % ^ & ' ) ( . - _ { } ~
    for (size_t i = 0; ok && i < n; ++i) {
        char16_t c = lpComputerName[i];
        // The 16 is the length of the character list and must change with it.
        bool ascii = c < 0x80 && (isalnum(static_cast<int>(c)) || std::char_traits<char>::find("!@#$%^&')(.-_{}~", 16,
                                                                                             static_cast<char>(c)));
        // Above ASCII, letters from 0xC0 on are allowed except the multiplication and division
        // signs, 0xD7 and 0xF7; 0x80 to 0xBF are refused.
        ok = ascii || c >= 0x100 || (c >= 0xC0 && c != 0xD7 && c != 0xF7);
    }
    if (!ok) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    HKEY key = nullptr;
    LSTATUS st = RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName", 0,
                                 nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
    if (st == ERROR_SUCCESS) {
        // The registry takes a size in bytes with the terminator included, so a three-letter name
        // is stored as 8 bytes.
        st = RegSetValueExW(key, u"ComputerName", 0, REG_SZ, reinterpret_cast<const BYTE*>(lpComputerName),
                            static_cast<DWORD>((n + 1) * sizeof(WCHAR)));
        RegCloseKey(key);
    }
    if (st != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(st));
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI SetComputerNameA(LPCSTR lpComputerName) {
    if (!lpComputerName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return SetComputerNameW(plat::core::FromAnsi(lpComputerName).c_str());
}

BOOL WINAPI GetUserNameW(LPWSTR lpBuffer, LPDWORD pcbBuffer) {
    if (!pcbBuffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::u16string name = plat::core::UserName();
    // Follows GetComputerNameW but with a different error code, and the count includes the
    // terminator on success as well: "User" gives 5 either way.
    if (!lpBuffer || *pcbBuffer <= name.size()) {
        *pcbBuffer = static_cast<DWORD>(name.size() + 1);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::copy(name.begin(), name.end(), lpBuffer);
    lpBuffer[name.size()] = 0;
    *pcbBuffer = static_cast<DWORD>(name.size() + 1);  // this one counts the terminator
    return TRUE;
}

DWORD WINAPI GetCurrentProcessId(void) { return static_cast<DWORD>(getpid()); }
DWORD WINAPI GetCurrentThreadId(void) { return static_cast<DWORD>(syscall(SYS_gettid)); }

constexpr size_t kDebugOutputCap = 1 << 20;

void WINAPI OutputDebugStringW(LPCWSTR s) {
    if (!s) return;
    std::string text = plat::ToUtf8(s);
    auto& st = S();
    std::lock_guard<std::mutex> guard(st.lock);
    st.debugOutput += text;
    // Only the last lines are kept: a long-running process must not grow with its output.
    if (st.debugOutput.size() > kDebugOutputCap) {
        // Cuts back to three quarters of the 1 MiB limit, about 786432 bytes, so a busy program
        // does not shift the buffer on every call.
        size_t cut = st.debugOutput.size() - kDebugOutputCap * 3 / 4;
        size_t line = st.debugOutput.find('\n', cut);
        // Cutting after the next line break makes the kept text begin with a whole line; without
        // one it begins at the cut itself.
        st.debugOutput.erase(0, line == std::string::npos ? cut : line + 1);
    }
}

const char* PlatTestDebugOutput(void) {
    // The copy belongs to the calling thread, so the pointer stays good while others write output,
    // until this thread calls again.
    static thread_local std::string copy;
    auto& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    copy = s.debugOutput;
    return copy.c_str();
}

void PlatTestClearDebugOutput(void) {
    auto& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    s.debugOutput.clear();
}

// Multiplies in 64 bits, where the product of two ints always fits, and rounds to the nearest
// value. A return of -1 marks a zero denominator or an overflow, but can also be a true result.
int WINAPI MulDiv(int nNumber, int nNumerator, int nDenominator) {
    if (nDenominator == 0) return -1;
    long long product = static_cast<long long>(nNumber) * nNumerator;
    // Widened before the sign change, because negating the smallest int overflows.
    long long half = (nDenominator < 0 ? -static_cast<long long>(nDenominator) : nDenominator) / 2;
    bool negative = (product < 0) != (nDenominator < 0);
    long long absProduct = product < 0 ? -product : product;
    long long absDen = nDenominator < 0 ? -static_cast<long long>(nDenominator) : nDenominator;
    // Rounds on absolute values and restores the sign afterwards, so halves move away from zero: 7
    // * 1 / 2 is (7 + 1) / 2 = 4, and -7 * 1 / 2 is -4.
    long long q = (absProduct + half) / absDen;
    if (negative) q = -q;
    if (q > 0x7FFFFFFF || q < -0x7FFFFFFFLL - 1) return -1;
    return static_cast<int>(q);
}

// ---- environment

DWORD WINAPI GetEnvironmentVariableW(LPCWSTR lpName, LPWSTR lpBuffer, DWORD nSize) {
    if (!lpName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    bool found = false;
    std::u16string value = plat::core::GetEnv(lpName, &found);
    if (!found) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    DWORD r = plat::core::CopyOut(value, lpBuffer, nSize);
    // A variable that is set but empty also returns 0, so the error is cleared to tell it from a
    // missing one.
    if (r == 0) SetLastError(ERROR_SUCCESS);
    return r;
}

BOOL WINAPI SetEnvironmentVariableW(LPCWSTR lpName, LPCWSTR lpValue) {
    // An equals sign in the name would make the "name=value" lines of the environment block
    // ambiguous.
    if (!lpName || !*lpName || std::u16string_view(lpName).find(u'=') != std::u16string_view::npos) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    SeedEnvLocked(s);
    auto it = FindEnvLocked(s, lpName);
    // A null value removes the variable, and removing one that does not exist also succeeds. An
    // empty string is stored as a value.
    if (!lpValue) {
        if (it != s.env.end()) s.env.erase(it);
        return TRUE;
    }
    if (it != s.env.end())
        it->second = lpValue;
    else
        s.env.emplace_back(lpName, lpValue);
    return TRUE;
}

DWORD WINAPI ExpandEnvironmentStringsW(LPCWSTR lpSrc, LPWSTR lpDst, DWORD nSize) {
    if (!lpSrc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string out;
    {
        auto& s = S();
        std::lock_guard<std::mutex> guard(s.lock);
        SeedEnvLocked(s);
        out = ExpandLocked(s, lpSrc);
    }
    // Counts the terminator whether or not the text fitted, unlike GetEnvironmentVariableW, so
    // success is recognized by the result not exceeding nSize.
    DWORD need = static_cast<DWORD>(out.size() + 1);
    if (lpDst && nSize >= need) {
        std::copy(out.begin(), out.end(), lpDst);
        lpDst[out.size()] = 0;
    }
    return need;
}

LPWSTR WINAPI GetEnvironmentStringsW(void) {
    std::vector<std::pair<std::u16string, std::u16string>> env;
    {
        auto& s = S();
        std::lock_guard<std::mutex> guard(s.lock);
        SeedEnvLocked(s);
        // Copied under the lock, so sorting and building the block work on a stable table without
        // holding up other threads.
        env = s.env;
    }
    // Ordered by name regardless of case; a name that is the beginning of another comes first.
    std::sort(env.begin(), env.end(), [](const auto& a, const auto& b) {
        size_t n = std::min(a.first.size(), b.first.size());
        for (size_t i = 0; i < n; ++i) {
            char16_t x = plat::FoldName(a.first[i]), y = plat::FoldName(b.first[i]);
            if (x != y) return x < y;
        }
        return a.first.size() < b.first.size();
    });
    std::u16string block;
    for (const auto& [k, v] : env) {
        block += k + u"=" + v;
        block += u'\0';
    }
    block += u'\0';
    // The block ends with an empty string: two variables give "A=1", null, "B=2", null, null. With
    // no variables a second null is added so that it still ends in two.
    if (env.empty()) block += u'\0';
    // The caller owns this array and hands it back to FreeEnvironmentStringsW, whose delete[]
    // matches this new[].
    auto* out = new WCHAR[block.size()];
    std::copy(block.begin(), block.end(), out);
    return out;
}

BOOL WINAPI FreeEnvironmentStringsW(LPWSTR penv) {
    delete[] penv;
    return TRUE;
}

}  // extern "C"
