#include <windows.h>

#pragma GCC visibility push(hidden)
#include "module.h"

namespace {
HMODULE g_hKelbrin = nullptr;
}

void SetKelbrinModule(HMODULE hModule) { g_hKelbrin = hModule; }

HMODULE KelbrinModule() {
    if (!g_hKelbrin) {
        // Linked at build time (no DllMain call): find ourselves by an address inside the library.
        HMODULE h = nullptr;
        if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                               reinterpret_cast<LPCWSTR>(&KelbrinModule), &h))
            g_hKelbrin = h;
    }
    return g_hKelbrin;
}
#pragma GCC visibility pop
