// printhost: prints PBM or PNG pages and drawing scripts through the printer driver into a job
// stream file, as an application and Windows would.
#include <windows.h>

#include <cstdio>

#include "printhost.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    std::vector<std::string> args;
    for (int i = 1; i < __argc; ++i) {
        const WCHAR* w = __wargv[i];
        int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
        std::string s(n > 0 ? n - 1 : 0, '\0');
        if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
        args.push_back(s);
    }
    printhost::Options options;
    std::string error;
    if (!printhost::ParseCommandLine(args, &options, &error)) {
        std::fprintf(stderr, "printhost: %s\n%s", error.c_str(), printhost::Usage().c_str());
        return 2;
    }
    int rc = printhost::Print(options, &error);
    if (rc) std::fprintf(stderr, "printhost: %s\n", error.c_str());
    return rc;
}
