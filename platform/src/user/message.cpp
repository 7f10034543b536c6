// Message queues per thread: posted and sent messages, WM_QUIT, timers, and the dispatch.
#include <algorithm>
#include <chrono>

#include "plat/testing.h"
#include "user/user.h"

namespace plat::user {
namespace {

// Keeps one Queue per thread in this map and moves messages from the posting and sending calls to
// the window procedures. Take, behind GetMessageW and PeekMessageW, serves sends from other
// threads first, then looks at posted messages, the quit flag, windows waiting to paint and
// timers. SendMessageW calls the procedure directly on the window's own thread; otherwise it
// queues the send and waits until ServeSent on that thread has stored a result. The recursive
// Lock() guards the queues and is let go around window procedures and timer callbacks, which may
// call back in here.
std::map<DWORD, std::unique_ptr<Queue>>& Queues() {
    static std::map<DWORD, std::unique_ptr<Queue>> queues;
    return queues;
}

// Starts at 1 because SetTimer returns zero for failure.
UINT_PTR g_nextTimer = 1;

bool QueueExists(DWORD thread) { return Queues().count(thread) != 0; }

// The Queue objects stay in the map, since a thread may still hold a reference from QueueOf or be
// waiting on its wake.
void ResetHook() {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    for (auto& [t, q] : Queues()) {
        q->posted.clear();
        q->timers.clear();
        q->quit = false;
    }
    g_nextTimer = 1;
}
[[maybe_unused]] const bool g_registered = (PlatRegisterResetHook(ResetHook), true);

// Zero for both bounds means no filter. Otherwise both ends count: 0x100 to 0x109 takes 0x109 but
// not 0x10A.
bool InRange(UINT m, UINT lo, UINT hi) { return (lo == 0 && hi == 0) || (m >= lo && m <= hi); }

bool IsDescendant(HWND ancestor, HWND h) {
    for (auto w = Find(h); w; w = Find(w->parent))
        if (w->parent == ancestor) return true;
    return false;
}

// A null filter takes everything, -1 takes only messages without a window, and a handle takes that
// window and its descendants.
bool ForWindow(HWND filter, HWND h) {
    if (!filter) return true;
    if (filter == reinterpret_cast<HWND>(-1)) return h == nullptr;
    return h == filter || IsDescendant(filter, h);
}

// Takes the next message for the current thread; with wait, blocks until there is one.
bool Take(LPMSG out, HWND filter, UINT lo, UINT hi, bool remove, bool wait) {
    // The wait below gives up one level of the recursive lock, so a caller must not hold it
    // already.
    std::unique_lock<std::recursive_mutex> guard(Lock());
    DWORD me = GetCurrentThreadId();
    for (;;) {
        ServeSent(guard);
        Queue& q = QueueOf(me);
        // The oldest match wins; messages that the filter passes over keep their place.
        for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
            if (!ForWindow(filter, it->hwnd) || !InRange(it->message, lo, hi)) continue;
            *out = *it;
            if (remove) q.posted.erase(it);
            return true;
        }
        // The quit flag counts only once no posted message matches. Post A, quit, post B: the loop
        // sees A, B, then WM_QUIT. The window filter does not apply to it.
        if (q.quit && InRange(WM_QUIT, lo, hi)) {
            *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0, GetTickCount(), {}};
            if (remove) q.quit = false;
            return true;
        }
        if (InRange(WM_PAINT, lo, hi)) {
            for (HWND h : AllWindows()) {
                auto w = Find(h);
                if (!w || w->thread != me || !w->paintQueued || w->noRedraw || !ForWindow(filter, h)) continue;
                if (!IsWindowVisible(h)) continue;
                *out = MSG{h, WM_PAINT, 0, 0, GetTickCount(), {}};
                if (remove) w->paintQueued = false;  // once per invalidation, even if not validated
                return true;
            }
        }
        ULONGLONG now = GetTickCount64();
        // Starts at the longest wait and is lowered below to the earliest ordinary timer.
        ULONGLONG next = now + 50;
        bool fired = false;
        for (auto it = q.timers.begin(); it != q.timers.end(); ++it) {
            // System timers run here whatever the filter, and never become messages.
            if (it->system && it->due <= now) {
                // Moved out and erased before the call, so it fires once and may set itself again.
                // The unlocked callback can change the list, hence the break after one.
                auto fire = std::move(it->fire);
                q.timers.erase(it);
                guard.unlock();
                if (fire) fire();
                guard.lock();
                fired = true;
                break;
            }
        }
        // The callback may have posted or invalidated something, which ranks before timers, so the
        // search starts over.
        if (fired) continue;
        for (auto& t : q.timers) {
            if (t.system) continue;
            if (t.due <= now && ForWindow(filter, t.hwnd) && InRange(WM_TIMER, lo, hi)) {
                *out = MSG{t.hwnd, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.proc), static_cast<DWORD>(now), {}};
                // Counted from now, not from the missed time, so late periods merge: due at 100
                // with elapse 50, taken at 230, gives one message and 280 as the next due time.
                if (remove) t.due = now + t.elapse;
                return true;
            }
            // An overdue timer that the filter excludes ends up here too and shortens the wait to
            // 1 ms.
            next = std::min(next, t.due);
        }
        if (!wait) return false;
        // The tick count may be a frozen test clock, so waits stay short and look again.
        auto ms = std::clamp<ULONGLONG>(next > now ? next - now : 1, 1, 50);
        q.wake.wait_for(guard, std::chrono::milliseconds(ms));
    }
}

template <class T>
T Fail(DWORD error, T value) {
    SetLastError(error);
    return value;
}

}  // namespace

// Creates the queue on first use. The reference outlives the lock taken here because the map owns
// each queue through a pointer and nothing here erases entries.
Queue& QueueOf(DWORD thread) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto& q = Queues()[thread];
    if (!q) q = std::make_unique<Queue>();
    return *q;
}

void Wake(DWORD thread) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    QueueOf(thread).wake.notify_all();
}

// Expects the caller's lock to be held and returns with it held again.
void ServeSent(std::unique_lock<std::recursive_mutex>& guard) {
    Queue& q = QueueOf(GetCurrentThreadId());
    while (!q.sent.empty()) {
        auto m = q.sent.front();
        // Taken off before delivery, so that a procedure which sends or pumps messages itself does
        // not run it a second time.
        q.sent.pop_front();
        guard.unlock();
        LRESULT r = Deliver(m->hwnd, m->msg, m->wParam, m->lParam);
        guard.lock();
        // The result is written before done, both under the lock, so a sender that sees done can
        // read it.
        m->result = r;
        m->done = true;
        QueueOf(m->sender).wake.notify_all();
    }
}

// Reads the procedure under the lock but calls it without, and answers 0 if the window is gone or
// has no procedure.
LRESULT Deliver(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    WNDPROC proc;
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        auto w = Find(hwnd);
        if (!w) return 0;
        proc = w->proc;
    }
    return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

}  // namespace plat::user

using namespace plat::user;

extern "C" {

LRESULT WINAPI SendMessageW(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto w = Find(hWnd);
    if (!w) {
        if (!IsWindow(hWnd)) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;  // a window of another program: nothing to run here
    }
    DWORD me = GetCurrentThreadId();
    if (w->thread == me) return Deliver(hWnd, msg, wParam, lParam);
    // Shared by the sender and the serving thread: the sender may give up while the procedure
    // still runs, and ServeSent then writes into an object that is still alive.
    auto m = std::make_shared<SentMessage>(SentMessage{hWnd, msg, wParam, lParam, 0, false, me});
    std::unique_lock<std::recursive_mutex> guard(Lock());
    Queue& target = QueueOf(w->thread);
    target.sent.push_back(m);
    target.wake.notify_all();
    for (;;) {
        ServeSent(guard);  // a thread waiting on a send still answers sends to itself
        if (m->done) return m->result;
        // Checked after done, so a procedure that destroys its own window still gets its result
        // back. A send not yet started is withdrawn here.
        if (!Find(hWnd)) {
            std::erase(QueueOf(w->thread).sent, m);
            return 0;
        }
        // The time limit makes the check for a destroyed window recur even if nobody signals.
        QueueOf(me).wake.wait_for(guard, std::chrono::milliseconds(50));
    }
}

BOOL WINAPI PostMessageW(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // These carry pointers to the caller's text, which might be gone by the time a posted message
    // is handled.
    if (msg == WM_SETTEXT || msg == WM_GETTEXT) return Fail(ERROR_MESSAGE_SYNC_ONLY, FALSE);
    if (!hWnd) return PostThreadMessageW(GetCurrentThreadId(), msg, wParam, lParam);
    auto w = Find(hWnd);
    if (!w) {
        if (!IsWindow(hWnd)) return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
        return TRUE;  // a window of another program
    }
    std::lock_guard<std::recursive_mutex> guard(Lock());
    Queue& q = QueueOf(w->thread);
    q.posted.push_back(MSG{hWnd, msg, wParam, lParam, GetTickCount(), {}});
    q.wake.notify_all();
    return TRUE;
}

BOOL WINAPI PostThreadMessageW(DWORD thread, UINT msg, WPARAM wParam, LPARAM lParam) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    // Another thread must already have a queue; the current one gets its own on demand.
    if (thread != GetCurrentThreadId() && !QueueExists(thread)) return Fail(ERROR_INVALID_THREAD_ID, FALSE);
    Queue& q = QueueOf(thread);
    q.posted.push_back(MSG{nullptr, msg, wParam, lParam, GetTickCount(), {}});
    q.wake.notify_all();
    return TRUE;
}

// Sets a flag instead of queueing, so two calls before it is taken give one WM_QUIT with the later
// code.
void WINAPI PostQuitMessage(int code) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    Queue& q = QueueOf(GetCurrentThreadId());
    q.quit = true;
    q.quitCode = code;
    q.wake.notify_all();
}

// Returns -1 on error, which a plain truth test would take for a message. With wait set, Take
// comes back only with a message.
BOOL WINAPI GetMessageW(LPMSG msg, HWND hWnd, UINT lo, UINT hi) {
    if (!msg) return Fail(ERROR_INVALID_PARAMETER, -1);
    if (hWnd && hWnd != reinterpret_cast<HWND>(-1) && !Find(hWnd)) return Fail(ERROR_INVALID_WINDOW_HANDLE, -1);
    Take(msg, hWnd, lo, hi, true, true);
    return msg->message != WM_QUIT;
}

BOOL WINAPI PeekMessageW(LPMSG msg, HWND hWnd, UINT lo, UINT hi, UINT remove) {
    if (!msg) return Fail(ERROR_INVALID_PARAMETER, FALSE);
    return Take(msg, hWnd, lo, hi, (remove & PM_REMOVE) != 0, false);
}

// A key press returns TRUE even when it yields no character. The character message goes to the
// back of the queue.
BOOL WINAPI TranslateMessage(const MSG* msg) {
    if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
    WCHAR c = TranslatedChar(static_cast<UINT>(msg->wParam));
    if (c && msg->hwnd)
        PostMessageW(msg->hwnd, msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR, c, msg->lParam);
    return TRUE;
}

LRESULT WINAPI DispatchMessageW(const MSG* msg) {
    if (!msg) return 0;
    // Take put the callback into lParam; it is called directly, so the timer needs no window.
    if (msg->message == WM_TIMER && msg->lParam) {
        reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
        return 0;
    }
    if (!msg->hwnd) return 0;
    return Deliver(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

}  // extern "C"

namespace plat::user {

void SetSystemTimer(HWND h, UINT_PTR id, UINT elapse, std::function<void()> fire) {
    auto w = Find(h);
    if (!w) return;
    std::lock_guard<std::recursive_mutex> guard(Lock());
    Queue& q = QueueOf(w->thread);
    std::erase_if(q.timers, [&](const Timer& t) { return t.hwnd == h && t.id == id; });
    q.timers.push_back(Timer{h, id, std::max<UINT>(elapse, 1), nullptr, GetTickCount64() + elapse, true, std::move(fire)});
    q.wake.notify_all();
}

void KillSystemTimer(HWND h, UINT_PTR id) {
    auto w = Find(h);
    if (!w) return;
    std::lock_guard<std::recursive_mutex> guard(Lock());
    Queue& q = QueueOf(w->thread);
    // The system test spares an application timer with the same id.
    std::erase_if(q.timers, [&](const Timer& t) { return t.hwnd == h && t.id == id && t.system; });
}

}  // namespace plat::user

extern "C" {

UINT_PTR WINAPI SetTimer(HWND hWnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
    DWORD thread = GetCurrentThreadId();
    if (hWnd) {
        auto w = Find(hWnd);
        if (!w) return Fail(ERROR_INVALID_WINDOW_HANDLE, UINT_PTR(0));
        thread = w->thread;
    }
    elapse = std::clamp<UINT>(elapse, 10, 0x7FFFFFFF);  // USER_TIMER_MINIMUM .. USER_TIMER_MAXIMUM
    std::lock_guard<std::recursive_mutex> guard(Lock());
    Queue& q = QueueOf(thread);
    // Without a window the caller's id is ignored and a new one is handed out.
    if (!hWnd) id = g_nextTimer++;
    // Setting the same window and id again replaces the timer and restarts its period.
    std::erase_if(q.timers, [&](const Timer& t) { return t.hwnd == hWnd && t.id == id && !t.system; });
    q.timers.push_back(Timer{hWnd, id, elapse, proc, GetTickCount64() + elapse, false});
    q.wake.notify_all();
    // A window timer with id 0 is stored as 0 but reported as 1, since zero means failure.
    return hWnd ? (id ? id : 1) : id;
}

BOOL WINAPI KillTimer(HWND hWnd, UINT_PTR id) {
    DWORD thread = GetCurrentThreadId();
    if (hWnd) {
        auto w = Find(hWnd);
        if (!w) return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
        thread = w->thread;
    }
    std::lock_guard<std::recursive_mutex> guard(Lock());
    Queue& q = QueueOf(thread);
    size_t before = q.timers.size();
    std::erase_if(q.timers, [&](const Timer& t) { return t.hwnd == hWnd && t.id == id && !t.system; });
    // WM_TIMER messages put into the queue by a post go too, even if no timer turns out to exist.
    std::erase_if(q.posted, [&](const MSG& m) { return m.message == WM_TIMER && m.hwnd == hWnd && m.wParam == id; });
    if (q.timers.size() == before) return Fail(ERROR_INVALID_PARAMETER, FALSE);
    return TRUE;
}

}  // extern "C"
