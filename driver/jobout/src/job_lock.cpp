// The lock of the job state and the mark of a running spool callback.
#include "job_lock.h"

#include <mutex>

#pragma GCC visibility push(hidden)
#include "joblog.h"
#pragma GCC visibility pop

namespace {

std::mutex g_jobMutex;
thread_local int t_depth = 0;          // job calls of this thread that hold the lock, nested
thread_local bool t_inCallback = false;

}  // namespace

JobLock::JobLock() {
    if (t_inCallback) {
        SetLastError(ERROR_BUSY);
        return;
    }
    if (t_depth == 0) {
        g_jobMutex.lock();
        DebugLogCallBegin();
    }
    ++t_depth;
    held_ = true;
}

JobLock::~JobLock() {
    if (held_ && --t_depth == 0) {
        DebugLogCallEnd();
        g_jobMutex.unlock();
    }
}

void CallSpoolCallback(SPOOLCALLBACK lpfnSpool, HANDLE PrtDev, LPVOID lpData, DWORD dwSize) {
    const bool outer = t_inCallback;
    t_inCallback = true;
    lpfnSpool(PrtDev, lpData, dwSize);
    t_inCallback = outer;
}
