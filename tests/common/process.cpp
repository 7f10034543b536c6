/*
 * Starts a command line as a process and collects its exit code; RunProcess joins the two steps
 * and returns 0xDEADDEAD when the start fails.
 */
#include "process.h"

#include <gtest/gtest.h>

namespace plenaro_test {

bool StartProcess(const std::u16string& cmd, PROCESS_INFORMATION& pi, LPCWSTR dir) {
    // CreateProcessW may write into its command line buffer, so it gets a copy and the caller's
    // string stays as it was.
    std::u16string line = cmd;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    pi = PROCESS_INFORMATION{};
    return CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, dir, &si, &pi);
}

DWORD FinishProcess(PROCESS_INFORMATION& pi) {
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 20000), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
}

DWORD RunProcess(const std::u16string& cmd, LPCWSTR dir) {
    PROCESS_INFORMATION pi{};
    bool started = StartProcess(cmd, pi, dir);
    EXPECT_TRUE(started) << "CreateProcessW failed: " << GetLastError();
    return started ? FinishProcess(pi) : 0xDEADDEAD;
}

}  // namespace plenaro_test
