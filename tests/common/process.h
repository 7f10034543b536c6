#pragma once
// Programs of the machine run as processes through the layer's CreateProcessW, as a parent would.
#include <windows.h>

#include <string>

namespace plenaro_test {

// Starts the command line (in the folder when one is given); false with the last error on failure.
bool StartProcess(const std::u16string& cmd, PROCESS_INFORMATION& pi, LPCWSTR dir = nullptr);
// Waits for the end (20 s at most, a test failure otherwise), closes the handles: the exit code
// GetExitCodeProcess gives.
DWORD FinishProcess(PROCESS_INFORMATION& pi);
// Both; a failed start is a test failure.
DWORD RunProcess(const std::u16string& cmd, LPCWSTR dir = nullptr);

}  // namespace plenaro_test
