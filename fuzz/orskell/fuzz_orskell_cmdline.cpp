// Arbitrary text as the command line: SplitQuoted gives tokens without quotes at their ends,
// and ParseCmdLine accepts only one flow with an existing INF and names that can stand in the
// printer-setup command's quotes.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "app.h"
#include "fuzz_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool machine = [] {
        PlatTestReset(FuzzRoot().c_str());
        FuzzFileNoReset("C/a.inf", reinterpret_cast<const uint8_t*>("[Manufacturer]\r\n"), 16);
        return true;
    }();
    (void)machine;
    if (size < 1) return 0;
    char separator = (data[0] & 1) ? ',' : ' ';
    BOOL skip = (data[0] & 2) ? TRUE : FALSE;
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    text = text.substr(0, text.find('\0'));

    CStringArray tokens = {"kept"};
    int n = SplitQuoted(text.c_str(), separator, skip, tokens);
    if (n < 0 || size_t(n) + 1 != tokens.size() || tokens[0] != "kept") std::abort();
    for (size_t i = 1; i < tokens.size(); ++i) {
        const std::string& t = tokens[i];
        if (skip && t.empty()) std::abort();
        // White space goes before quotes, so only quotes never stand at the ends.
        if (!t.empty() && (t.front() == '"' || t.back() == '"')) std::abort();
        if (t.size() > text.size()) std::abort();
    }

    COrskellApp app;
    if (app.ParseCmdLine(text.c_str())) {
        DWORD flow = app.m_dwMode & 0x13;
        if (flow != 0x1 && flow != 0x2 && flow != 0x10) std::abort();
        if (!app.m_strPrinterName.empty() && !IsCommandSafeName(app.m_strPrinterName)) std::abort();
        if (!app.m_strPortName.empty() && !IsCommandSafeName(app.m_strPortName)) std::abort();
        if (!CheckExistentFile(app.m_strInfPath.c_str())) std::abort();
    }
    return 0;
}
