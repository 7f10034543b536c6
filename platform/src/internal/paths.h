#pragma once
// Where the simulated machine lives on the host, and how Windows paths map into it.
#include <filesystem>
#include <string_view>

namespace plat {

// The folder named by PLATFORM_ROOT (default ~/.local/share/plenaro/machine), created on first use
// with its standard layout.
std::filesystem::path MachineRoot();

// Maps a Windows path ("C:\Windows\System32\x.dll", "c:/x", "\\?\C:\x", relative to the current
// directory) to its host path inside the machine root, matching existing components
// case-insensitively. An empty path when the name cannot be mapped (bad drive, bad characters).
std::filesystem::path HostPath(std::u16string_view winPath);

// The Windows path of a host path inside the machine root ("C:\..."); empty when outside it.
std::u16string WinPath(const std::filesystem::path& hostPath);

}  // namespace plat
