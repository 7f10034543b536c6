#pragma once
// The text area sets the thread's last error through the kernel's own SetLastError.
#include "windef.h"

extern "C" DECLSPEC_EXPORT void WINAPI SetLastError(DWORD dwErrCode);
extern "C" DECLSPEC_EXPORT DWORD WINAPI GetLastError(void);

namespace plat::text {
inline void SetLastErrorInternal(DWORD e) { SetLastError(e); }
}  // namespace plat::text
