// Renames and deletions waiting for the next restart.
#include "core/core.h"
#include "winbase.h"
#include "winerror.h"

namespace plat::core {

bool RecordPendingRename(const std::u16string&, const std::u16string&, bool) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return false;
}

}  // namespace plat::core

extern "C" void PlatTestReboot(void) {}
