/*
 * Points the layer at a given host folder, then runs the registered hooks in order of registration
 * so that modules forget what they remember.
 */
#include "plat/testing.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

namespace {
std::mutex g_lock;
// Made on first use, so static initialisers in other files can register hooks.
std::vector<void (*)()>& Hooks() {
    static std::vector<void (*)()> hooks;
    return hooks;
}
}  // namespace

extern "C" void PlatRegisterResetHook(void (*hook)()) {
    std::lock_guard<std::mutex> guard(g_lock);
    Hooks().push_back(hook);
}

extern "C" void PlatTestReset(const char* hostRoot) {
    std::filesystem::create_directories(hostRoot);
    setenv("PLATFORM_ROOT", hostRoot, 1);
    std::vector<void (*)()> hooks;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        // Copied, so that hooks run without g_lock held.
        hooks = Hooks();
    }
    for (auto hook : hooks) hook();
}
