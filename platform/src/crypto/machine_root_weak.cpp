// Where the simulated machine is until the files area's own definition is linked in beside it:
// weak, so that the strong definition wins in the same library.
#include <cstdlib>
#include <string>

#include "internal/paths.h"

namespace plat {

__attribute__((weak)) std::filesystem::path MachineRoot() {
    if (const char* root = std::getenv("PLATFORM_ROOT"); root && *root) return root;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : "/tmp") / ".local/share/plenaro/machine";
}

}  // namespace plat
