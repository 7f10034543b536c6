// The module queries from many threads while other threads load and unload shared objects
// (iconv loading its converters, plain dlopen): nothing may hang or give a wrong answer.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <iconv.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <wchar16.h>
#include <windows.h>

#include "machine.h"

namespace {

using LoaderThreads = plenaro_test::MachineTest;

// Converters glibc loads as modules of their own.
const char* const kCharsets[] = {"EUC-JP", "SHIFT_JIS", "ISO-8859-2", "ISO-8859-5", "KOI8-R", "CP1251",
                                 "BIG5",   "GBK",       "EUC-KR",     "UTF-7",      "IBM037", "ISO-8859-7",
                                 "CP1252", "EUC-TW",    "ISO-2022-JP", "TIS-620"};

// Six threads query LdrPlain.dll while four load and unload other modules, 200 rounds each. Wrong
// answers go into an atomic counter that is checked once at the end, and finished counts the
// threads that ran to their end, so a hang shows up as a count that stays below ten.
TEST_F(LoaderThreads, QueriesRunBesideDlopenWithoutDeadlock) {
    constexpr int kRounds = 200;
    constexpr int kQueryThreads = 6, kLoadThreads = 4;
    std::atomic<int> finished{0}, wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kQueryThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                HMODULE h = LoadLibraryW(u"LdrPlain.dll");
                WCHAR path[MAX_PATH];
                if (!h || GetModuleFileNameW(h, path, MAX_PATH) == 0 || !GetProcAddress(h, "LdrValue")) ++wrong;
                // This thread still holds its reference from LoadLibraryW, so the lookup by name
                // must give the same handle whatever the other threads free.
                if (GetModuleHandleW(u"LdrPlain.dll") != h) ++wrong;
                // The flags make the second argument an address inside the module and leave the
                // reference count alone, so self needs no FreeLibrary.
                HMODULE self = nullptr;
                if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                        reinterpret_cast<LPCWSTR>(&LoadLibraryW), &self) ||
                    !self)
                    ++wrong;
                if (GetModuleFileNameW(nullptr, path, MAX_PATH) == 0) ++wrong;
                if (h) FreeLibrary(h);
                if ((i + t) % 16 == 0) GetModuleHandleW(u"nosuch.dll");
            }
            ++finished;
        });
    }
    for (int t = 0; t < kLoadThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                // Thread t takes entry (4i + t) % 16, so each thread cycles through four
                // converters of its own: thread 1 opens 1, 5, 9, 13, then 1 again.
                const char* cs = kCharsets[(i * kLoadThreads + t) % (sizeof kCharsets / sizeof *kCharsets)];
                iconv_t cd = iconv_open("UTF-8", cs);
                // A converter that is not installed is skipped and does not count as wrong.
                if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
                if (void* dl = dlopen(LDR_OTHER_PATH, RTLD_NOW | RTLD_LOCAL)) dlclose(dl);
            }
            ++finished;
        });
    }
    // A deadlock cannot be joined: give the threads a bounded time, then end the process.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (finished < kQueryThreads + kLoadThreads && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (finished < kQueryThreads + kLoadThreads) {
        std::fprintf(stderr, "loader threads hang: %d of %d finished\n", finished.load(), kQueryThreads + kLoadThreads);
        std::fflush(stderr);
        // _exit runs no destructors, so the threads still joinable do not end in std::terminate.
        // It does not flush stdio either, hence the fflush before it.
        _exit(1);
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
