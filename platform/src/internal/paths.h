#pragma once
// Where the simulated machine lives on the host, and how Windows paths map into it.
#include <filesystem>
#include <string>
#include <string_view>

#include "windef.h"

namespace plat {

// The folder named by PLATFORM_ROOT (default ~/.local/share/plenaro/machine), created on first use
// with its standard layout.
std::filesystem::path MachineRoot();

// Maps a Windows path ("C:\Windows\System32\x.dll", "c:/x", "\\?\C:\x", relative to the current
// directory) to its host path inside the machine root, matching existing components
// case-insensitively. An empty path when the name cannot be mapped (bad drive, bad characters).
std::filesystem::path HostPath(std::u16string_view winPath);

// The same, with the Windows error when it cannot be mapped (ERROR_PATH_NOT_FOUND for a drive
// other than C: and Z:, ERROR_INVALID_NAME for characters Windows refuses in names).
DWORD MapPath(std::u16string_view winPath, std::filesystem::path& hostPath);

// The Windows path of a host path: "C:\..." inside drive C: of the machine, "Z:\..." (the host's
// root) for anything else.
std::u16string WinPath(const std::filesystem::path& hostPath);

// The absolute, normalised Windows form of a path ("." and ".." resolved, '/' as '\', the drive
// upper-cased), without touching the disk. False for forms the layer does not serve (UNC, devices).
bool FullWinPath(std::u16string_view winPath, std::u16string& full);

// ERROR_FILE_NOT_FOUND when the parent folder of a missing host path exists, else ERROR_PATH_NOT_FOUND.
DWORD MissingError(const std::filesystem::path& hostPath);

// The process's current directory, a full Windows path without a trailing backslash
// (except at a drive root).
std::u16string CurrentDirectory();
void SetCurrentDirectoryPath(const std::u16string& fullWinPath);

// Case folding for Windows names: ASCII, Latin-1, Greek, Cyrillic and the full-width Latin letters.
char16_t FoldName(char16_t c);
bool NamesEqual(std::u16string_view a, std::u16string_view b);

// Forgets the machine's layout and the current directory (the kernel's reset hook runs it).
void ResetPathState();

// Makes the folders of a user's profile in the machine (done for the current user on first use).
void EnsureProfileFolders(std::u16string_view userName);

}  // namespace plat
