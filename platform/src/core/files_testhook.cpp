// Short writes and read counts for tests of callers that must survive a full disk.
#include "core/files_testhook.h"

#include <atomic>

#include "plat/test_files.h"
#include "plat/testing.h"

namespace {

std::atomic<DWORD> g_shortWriteIn{0};  // writes left until the short one, 0 off
std::atomic<ULONGLONG> g_readCalls{0};

void Reset() {
    g_shortWriteIn = 0;
    g_readCalls = 0;
}

[[maybe_unused]] const bool g_registered = (PlatRegisterResetHook(Reset), true);

}  // namespace

namespace plat::core {

DWORD TestWriteLimit(DWORD requested) {
    DWORD left = g_shortWriteIn.load();
    while (left != 0 && !g_shortWriteIn.compare_exchange_weak(left, left - 1)) {
    }
    if (left != 1 || requested == 0) return requested;
    return requested / 2 < requested - 1 ? requested / 2 : requested - 1;
}

void CountRead() { ++g_readCalls; }

}  // namespace plat::core

extern "C" void PlatTestShortWrite(DWORD nth) { g_shortWriteIn = nth; }

extern "C" ULONGLONG PlatTestReadCalls(void) { return g_readCalls.load(); }
