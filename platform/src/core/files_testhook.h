#pragma once
// The file functions' side of the hooks in plat/test_files.h.
#include "windef.h"

namespace plat::core {
// The bytes this WriteFile may write: all of them unless it is the short write a test asked for.
DWORD TestWriteLimit(DWORD requested);
void CountRead();
}  // namespace plat::core
