#pragma once
// What compstui needs of the property sheets: pages whose copy has room behind the caller's
// record (for the PSPINFO it places there).
#include <commctrl.h>

#include <cstddef>

namespace plat::user {
HPROPSHEETPAGE CreatePageWithTrailer(LPCPROPSHEETPAGEW psp, size_t trailer);
// The bytes just behind the page's copy of its record (dwSize bytes from its start).
BYTE* PageTrailer(HPROPSHEETPAGE page);
PROPSHEETPAGEW* PageRecord(HPROPSHEETPAGE page);
}  // namespace plat::user
