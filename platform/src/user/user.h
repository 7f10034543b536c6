#pragma once
// The window system's objects: classes, windows and the message queue of each thread.
#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace plat::user {

struct WindowClass {
    std::u16string name;
    WNDPROC proc = nullptr;
    int clsExtra = 0, wndExtra = 0;
    HINSTANCE instance = nullptr;
    UINT style = 0;
    bool system = false;
};

struct Window {
    HWND hwnd = nullptr;
    std::shared_ptr<WindowClass> cls;
    WNDPROC proc = nullptr;
    HWND parent = nullptr, owner = nullptr;
    std::vector<HWND> children;
    LONG_PTR id = 0, userData = 0;
    DWORD style = 0, exStyle = 0;
    HINSTANCE instance = nullptr;
    std::u16string text;
    RECT rect{};
    DWORD thread = 0;
    std::vector<BYTE> extra;
    bool destroying = false;
    // dialogs
    bool dialog = false;
    std::atomic<bool> modalEnded{false};
    INT_PTR modalResult = 0;
    int baseX = 6, baseY = 13;  // dialog base units in pixels
    // control state (progress bar and buttons)
    int low = 0, high = 100, pos = 0, step = 10;
    int check = 0;
};

struct SentMessage {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result = 0;
    bool done = false;
    DWORD sender = 0;
};

struct Timer {
    HWND hwnd;
    UINT_PTR id;
    UINT elapse;
    TIMERPROC proc;
    ULONGLONG due;
};

struct Queue {
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<SentMessage>> sent;
    std::vector<Timer> timers;
    bool quit = false;
    int quitCode = 0;
    std::condition_variable_any wake;
};

// One lock for the whole window system: windows, classes and queues.
std::recursive_mutex& Lock();
std::shared_ptr<Window> Find(HWND h);
// The queue of a thread, made on first use.
Queue& QueueOf(DWORD thread);
void Wake(DWORD thread);
std::shared_ptr<WindowClass> FindClass(LPCWSTR name);
void RegisterSystemClasses();

// Runs sent messages waiting for the current thread; the lock is held on entry and on return.
// No window procedure ever runs with the lock held.
void ServeSent(std::unique_lock<std::recursive_mutex>& guard);
LRESULT Deliver(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// For the window list: windows of this process.
bool IsLocal(HWND h);
int LocalText(HWND h, LPWSTR out, int max);
int LocalTextLength(HWND h);
int LocalClassName(HWND h, LPWSTR out, int max);
DWORD LocalThread(HWND h);

// Control window procedures.
LRESULT CALLBACK StaticProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ButtonProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ProgressProc(HWND, UINT, WPARAM, LPARAM);

}  // namespace plat::user
