#pragma once
// The text and loader areas set the thread's last error through the kernel's SetLastError.
#include "windows.h"

namespace plat::text {
inline void SetLastErrorInternal(DWORD e) { SetLastError(e); }
}  // namespace plat::text
