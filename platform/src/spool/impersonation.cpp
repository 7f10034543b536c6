// spoolss.dll's switch between the printing client and the spooler itself.
#include <windows.h>
#include <winsplp.h>

#include <mutex>
#include <set>

#include "plat/test_ext.h"
#include "plat/testing.h"

namespace {

// Issues a new token on each revert and takes it back on the matching impersonation, counting both
// for tests to read. One lock guards the counters, the outstanding tokens and the next token
// value.
std::mutex g_lock;
LONG g_reverts = 0, g_impersonations = 0;
std::set<HANDLE> g_tokens;
UINT_PTR g_next = 0x30010;

void ResetHook() {
    std::lock_guard<std::mutex> guard(g_lock);
    g_reverts = g_impersonations = 0;
    g_tokens.clear();
}
[[maybe_unused]] const bool g_registered = (PlatRegisterResetHook(ResetHook), true);

}  // namespace

extern "C" {

HANDLE WINAPI RevertToPrinterSelf(void) {
    std::lock_guard<std::mutex> guard(g_lock);
    ++g_reverts;
    HANDLE token = reinterpret_cast<HANDLE>(g_next);
    // ResetHook leaves this value alone, so a token kept from before a reset does not match a
    // later one.
    g_next += 4;
    g_tokens.insert(token);
    return token;
}

BOOL WINAPI ImpersonatePrinterClient(HANDLE hToken) {
    std::lock_guard<std::mutex> guard(g_lock);
    // The erase both checks and spends the token, so using it a second time fails.
    if (!g_tokens.erase(hToken)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    ++g_impersonations;
    return TRUE;
}

void PlatTestGetPrinterImpersonation(LONG* reverts, LONG* impersonations, BOOL* runningAsSelf) {
    std::lock_guard<std::mutex> guard(g_lock);
    if (reverts) *reverts = g_reverts;
    if (impersonations) *impersonations = g_impersonations;
    if (runningAsSelf) *runningAsSelf = !g_tokens.empty();
}

}  // extern "C"
