// A small module for the loader tests. Its entry writes "attach <name> <instance>" and
// "detach <name> <instance>" lines to the file named by LDR_FIXTURE_LOG.
#include <cstdio>
#include <cstdlib>

#include <windows.h>

#ifndef FIXTURE_NAME
#define FIXTURE_NAME "fixture"
#endif
#ifndef FIXTURE_VALUE
#define FIXTURE_VALUE 1
#endif

namespace {
[[maybe_unused]] void Log(const char* what, void* instance) {
    const char* path = std::getenv("LDR_FIXTURE_LOG");
    if (!path) return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s %s %p\n", what, FIXTURE_NAME, instance);
        std::fclose(f);
    }
}
#ifdef FIXTURE_NESTED
HMODULE g_inner;
#endif
}  // namespace

DLLEXPORT int LdrValue() { return FIXTURE_VALUE; }

#ifdef FIXTURE_USES_PLAIN
extern "C" int LdrValue2();
DLLEXPORT int LdrNoMainValue() { return 100 + LdrValue2(); }
#endif

#ifndef FIXTURE_NO_MAIN
DLLEXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        Log("attach", instance);
        DisableThreadLibraryCalls(instance);
#ifdef FIXTURE_NESTED
        g_inner = LoadLibraryW(u"LdrPlain.dll");
        if (!g_inner) return FALSE;
#endif
#ifdef FIXTURE_FAILS
        return FALSE;
#endif
    } else if (reason == DLL_PROCESS_DETACH) {
        Log("detach", instance);
#ifdef FIXTURE_NESTED
        FreeLibrary(g_inner);
#endif
    }
    return TRUE;
}
#endif

#ifdef FIXTURE_BAD_IMPORT
extern "C" int LdrNowhere();  // defined by no module: the load fails
DLLEXPORT int LdrCallsNowhere() { return LdrNowhere(); }
#endif

#ifdef FIXTURE_EXPORTS_VALUE2
DLLEXPORT int LdrValue2() { return FIXTURE_VALUE; }
#endif
