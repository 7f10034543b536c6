#pragma once
// One call at a time into the job state of the process. A second thread waits until the call in
// progress is over; a job call made from inside the spool callback is refused with ERROR_BUSY,
// since it would change or free the job under the call that runs the callback.
#include <windows.h>

#include "kelbrin_job.h"

#pragma GCC visibility push(hidden)
class JobLock {
public:
    JobLock();
    ~JobLock();
    JobLock(const JobLock&) = delete;
    JobLock& operator=(const JobLock&) = delete;
    bool Held() const { return held_; }

private:
    bool held_ = false;
};

// Calls the spool callback; job calls it makes meanwhile are refused.
void CallSpoolCallback(SPOOLCALLBACK lpfnSpool, HANDLE PrtDev, LPVOID lpData, DWORD dwSize);
#pragma GCC visibility pop
