#pragma once
// The code-page conversions: a size query, a buffer with room for one more unit, the conversion
// and a terminating zero unit. They return a result code; nothing here throws.
#include <windef.h>

namespace ksvcodec {

INT WideToBytes(UINT codePage, DWORD flags, LPCWSTR in, INT inLen, LPSTR* out, INT* outLen);
INT BytesToWide(UINT codePage, DWORD flags, LPCSTR in, INT inLen, LPWSTR* out, INT* outLen);

}  // namespace ksvcodec
