#pragma once
// The fuzz targets run on a simulated machine of their own in the host's temporary folder.
#include <cstdlib>
#include <string>

#include "plat/testing.h"

inline void FuzzMachine() {
    static bool done = false;
    if (done) return;
    done = true;
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/plenaro-fuzz-XXXXXX";
    if (char* dir = mkdtemp(templ.data())) PlatTestReset(dir);
}
