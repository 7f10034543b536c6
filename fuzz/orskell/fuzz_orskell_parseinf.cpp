// Arbitrary bytes as a driver name (the first line) and an INF (the rest, ANSI or UTF-16 with its
// byte-order mark) for each OS code: ParseInf accepts or refuses it, and what it accepts gives a
// model name that can stand in the printer-setup command's quotes and a driver file.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "fuzz_machine.h"
#include "plat/test_files.h"
#include "parseinf.h"

namespace {

void CheckField(const std::string& s) {
    if (s.size() > ORSKL_INF_FIELD_MAX) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The profile reader keeps each file as it read it, so that the many reads of one input cost
    // one parse; two names by turns keep its cache from growing (a growing cache would make
    // libFuzzer look for leaks after every input).
    static const bool machine = [] {
        PlatTestReset(FuzzRoot().c_str());
        PlatTestKeepFreshProfiles(TRUE);
        return true;
    }();
    (void)machine;
    static unsigned counter = 0;
    unsigned slot = counter++ % 2;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    size_t nl = bytes.find('\n');
    std::string driver = nl == std::string::npos ? std::string() : bytes.substr(0, nl);
    driver = driver.substr(0, driver.find('\0'));
    std::string inf = nl == std::string::npos ? bytes : bytes.substr(nl + 1);
    std::string name = "d" + std::to_string(slot) + ".inf";
    FuzzFileNoReset("C/" + name, reinterpret_cast<const uint8_t*>(inf.data()), inf.size());

    static const DWORD codes[] = {0xA08, 0xE08, 0xA10, 0xE10, 0xA30, 0xE30};
    DWORD os = codes[size % 6];
    CParseInf parser;
    std::string path = "C:\\" + name;
    if (parser.ParseInf(path.c_str(), os, driver.c_str())) {
        std::string model = parser.GetDriverName();
        if (!IsCommandSafeName(model)) std::abort();
        if (parser.m_strInstallSection.empty() || parser.m_strDataSection.empty()) std::abort();
        if (parser.GetDriverFile().empty()) std::abort();
        if (parser.GetHardwareID("USBPRINT").size() > ORSKL_INF_FIELD_MAX + 9) std::abort();
        std::string monitor, file;
        if (parser.GetLanguageMonitor(monitor, file) && (monitor.empty() || file.empty())) std::abort();
        CheckField(monitor);
        CheckField(file);
        parser.GetLanguageMonitorName();
        CStringArray regs;
        if (parser.GetAddReg(regs) != int(regs.size())) std::abort();
        for (const auto& r : regs)
            if (r.empty()) std::abort();
    }
    return 0;
}
