#pragma once
// Cadwick.dll loaded once per fuzz process, as its users load it.
#include <windows.h>

#include <cstdlib>

#include <cadwick.h>

#include "../codec/fuzz_machine.h"

inline const HttpXmlFunctionTable& Cadwick() {
    static HttpXmlFunctionTable table = [] {
        FuzzMachine();
        HttpXmlFunctionTable t{};
        HMODULE m = LoadLibraryW(u"Cadwick.dll");
        if (!m) abort();
        auto get = reinterpret_cast<PFN_GetHTTPXML>(reinterpret_cast<void (*)()>(GetProcAddress(m, "GetHTTPXML")));
        if (!get || !get(&t, sizeof t)) abort();
        return t;
    }();
    return table;
}
