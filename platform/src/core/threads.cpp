// Threads as waitable kernel objects, and thread-local slots.
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "internal/handles.h"
#include "winbase.h"
#include "winerror.h"

namespace {

// The state behind a thread handle, shared by the running thread and the users of the handle. One
// condition variable serves three waits (started, suspendCount reaching 0, done), so changes are
// announced with notify_all: waking a single waiter could pick one whose condition still does not
// hold.
struct ThreadObject : plat::KernelObject {
    std::mutex m;
    std::condition_variable cv;
    bool started = false;
    bool done = false;
    DWORD suspendCount = 0;
    DWORD exitCode = STILL_ACTIVE;
    DWORD tid = 0;
    int priority = THREAD_PRIORITY_NORMAL;

    DWORD Wait(DWORD ms) override {
        std::unique_lock<std::mutex> lk(m);
        auto ready = [&] { return done; };
        // INFINITE has to be tested first, because taken as a number of milliseconds it would be a
        // finite wait of about 49.7 days. A wait of 0 ms just polls. done is not reset, so waiting
        // on a finished thread succeeds at once.
        if (ms == INFINITE)
            cv.wait(lk, ready);
        else if (!cv.wait_for(lk, std::chrono::milliseconds(ms), ready))
            return WAIT_TIMEOUT;
        return WAIT_OBJECT_0;
    }
};

// ExitThread unwinds to the start of a thread made by CreateThread.
struct ThreadExit {
    DWORD code;
};
// Tells ExitThread that the lambda in CreateThread is at the base of this stack to catch a
// ThreadExit.
thread_local bool t_madeByCreateThread = false;

// Sets the last error here, so callers just return their own failure value.
std::shared_ptr<ThreadObject> ThreadOf(HANDLE h) {
    auto t = plat::LookupHandleAs<ThreadObject>(h);
    if (!t) SetLastError(ERROR_INVALID_HANDLE);
    return t;
}

// Thread-local slots: a slot number is handed out once until freed; values live per thread.
constexpr DWORD kTlsSlots = 1088;
std::mutex g_tlsLock;
// Allocated once and not freed, so threads still running during static destruction can use it.
// Callers hold g_tlsLock.
std::vector<bool>& TlsUsed() {
    static auto* used = new std::vector<bool>(kTlsSlots, false);
    return *used;
}
std::vector<unsigned>& TlsGeneration() {
    static auto* gen = new std::vector<unsigned>(kTlsSlots, 0);
    return *gen;
}
// generation is the slot's number at the time of the store. It starts at 0 while TlsAlloc raises a
// slot to 1 on first use, so a thread that stored nothing reads null.
struct TlsValue {
    LPVOID value = nullptr;
    unsigned generation = 0;
};
thread_local TlsValue t_tls[kTlsSlots];

}  // namespace

extern "C" {

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                           DWORD dwCreationFlags, LPDWORD lpThreadId) {
    if (!lpStartAddress) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto t = std::make_shared<ThreadObject>();
    t->suspendCount = (dwCreationFlags & CREATE_SUSPENDED) ? 1 : 0;
    try {
        // The lambda keeps its own shared_ptr, so the object survives a handle that is closed
        // while the thread runs.
        std::thread([t, lpStartAddress, lpParameter] {
            {
                // The id is published before the suspension wait. With CREATE_SUSPENDED the count
                // is 1 and the thread stays here until ResumeThread brings it to 0.
                std::unique_lock<std::mutex> lk(t->m);
                t->tid = static_cast<DWORD>(syscall(SYS_gettid));
                t->started = true;
                t->cv.notify_all();
                t->cv.wait(lk, [&] { return t->suspendCount == 0; });
            }
            t_madeByCreateThread = true;
            DWORD code;
            try {
                code = lpStartAddress(lpParameter);
            } catch (const ThreadExit& e) {
                code = e.code;
            }
            // Code and flag change under one lock, so a waiter woken by done finds the final exit
            // code.
            std::lock_guard<std::mutex> lk(t->m);
            t->exitCode = code;
            t->done = true;
            t->cv.notify_all();
        }).detach();
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    {
        // Returns for a suspended thread too, since started is set before that thread blocks.
        // After this tid is fixed, which is why GetThreadId reads it without the lock.
        std::unique_lock<std::mutex> lk(t->m);
        t->cv.wait(lk, [&] { return t->started; });
    }
    if (lpThreadId) *lpThreadId = t->tid;
    return plat::NewHandle(t);
}

void WINAPI ExitThread(DWORD dwExitCode) {
    if (t_madeByCreateThread) throw ThreadExit{dwExitCode};
    pthread_exit(nullptr);
}

BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
    auto t = ThreadOf(hThread);
    if (!t) return FALSE;
    std::lock_guard<std::mutex> lk(t->m);
    if (lpExitCode) *lpExitCode = t->exitCode;
    return TRUE;
}

DWORD WINAPI ResumeThread(HANDLE hThread) {
    auto t = ThreadOf(hThread);
    if (!t) return static_cast<DWORD>(-1);
    std::lock_guard<std::mutex> lk(t->m);
    DWORD previous = t->suspendCount;
    // A count of 1 drops to 0, wakes the thread and returns 1; a count of 0 stays 0 and returns 0.
    if (t->suspendCount > 0 && --t->suspendCount == 0) t->cv.notify_all();
    return previous;
}

DWORD WINAPI GetThreadId(HANDLE Thread) {
    auto t = ThreadOf(Thread);
    return t ? t->tid : 0;
}

BOOL WINAPI SetThreadPriority(HANDLE hThread, int nPriority) {
    if (hThread == reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2))) return TRUE;  // the current thread
    auto t = ThreadOf(hThread);
    if (!t) return FALSE;
    std::lock_guard<std::mutex> lk(t->m);
    t->priority = nPriority;
    return TRUE;
}

int WINAPI GetThreadPriority(HANDLE hThread) {
    if (hThread == reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2))) return THREAD_PRIORITY_NORMAL;
    auto t = ThreadOf(hThread);
    if (!t) return THREAD_PRIORITY_ERROR_RETURN;
    std::lock_guard<std::mutex> lk(t->m);
    return t->priority;
}

DWORD WINAPI TlsAlloc(void) {
    std::lock_guard<std::mutex> guard(g_tlsLock);
    auto& used = TlsUsed();
    for (DWORD i = 0; i < kTlsSlots; ++i) {
        if (!used[i]) {
            used[i] = true;
            ++TlsGeneration()[i];  // values left from an earlier use of the slot read as null
            return i;
        }
    }
    SetLastError(ERROR_NO_MORE_ITEMS);
    return TLS_OUT_OF_INDEXES;
}

BOOL WINAPI TlsFree(DWORD dwTlsIndex) {
    std::lock_guard<std::mutex> guard(g_tlsLock);
    if (dwTlsIndex >= kTlsSlots || !TlsUsed()[dwTlsIndex]) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    TlsUsed()[dwTlsIndex] = false;
    return TRUE;
}

LPVOID WINAPI TlsGetValue(DWORD dwTlsIndex) {
    unsigned generation;
    {
        std::lock_guard<std::mutex> guard(g_tlsLock);
        if (dwTlsIndex >= kTlsSlots || !TlsUsed()[dwTlsIndex]) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        generation = TlsGeneration()[dwTlsIndex];
    }
    // Clearing the error lets a caller tell a stored null from a failed call.
    SetLastError(ERROR_SUCCESS);
    const TlsValue& v = t_tls[dwTlsIndex];
    // If a slot was allocated, set, freed and allocated again, its generation went from 1 to 2,
    // and the value stored under 1 reads as null.
    return v.generation == generation ? v.value : nullptr;
}

BOOL WINAPI TlsSetValue(DWORD dwTlsIndex, LPVOID lpTlsValue) {
    unsigned generation;
    {
        std::lock_guard<std::mutex> guard(g_tlsLock);
        if (dwTlsIndex >= kTlsSlots || !TlsUsed()[dwTlsIndex]) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        generation = TlsGeneration()[dwTlsIndex];
    }
    t_tls[dwTlsIndex] = TlsValue{lpTlsValue, generation};
    return TRUE;
}

}  // extern "C"
