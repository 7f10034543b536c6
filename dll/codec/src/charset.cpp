/*
 * Each direction calls the Windows converter twice with the same arguments, first for the size and
 * then for the data. The out parameters are written after both calls succeed, and the caller then
 * owns a malloc buffer.
 */
#include "charset.h"

#include <windows.h>

#include <cstdlib>

#include <ksvcodec.h>

namespace ksvcodec {

INT WideToBytes(UINT codePage, DWORD flags, LPCWSTR in, INT inLen, LPSTR* out, INT* outLen) {
    int size = WideCharToMultiByte(codePage, flags, in, inLen, nullptr, 0, nullptr, nullptr);
    // Zero is the converter's failure value; an inLen of 0 ends here too, because the API rejects
    // it.
    if (size <= 0 || size == INT32_MAX) return KSVCODEC_ERROR;
    auto* buffer = static_cast<char*>(std::malloc(size_t(size) + 1));
    if (!buffer) return KSVCODEC_ERROR_ALLOCATE_FAILURE;
    int done = WideCharToMultiByte(codePage, flags, in, inLen, buffer, size, nullptr, nullptr);
    if (done <= 0 || done > size) {
        std::free(buffer);
        return KSVCODEC_ERROR;
    }
    // For a counted input the converter adds no terminator, so it is set here and left out of
    // outLen.
    buffer[done] = '\0';
    *out = buffer;
    *outLen = done;
    return KSVCODEC_SUCCESS;
}

INT BytesToWide(UINT codePage, DWORD flags, LPCSTR in, INT inLen, LPWSTR* out, INT* outLen) {
    int size = MultiByteToWideChar(codePage, flags, in, inLen, nullptr, 0);
    if (size <= 0 || size == INT32_MAX) return KSVCODEC_ERROR;
    // The size counts WCHAR units, not bytes.
    auto* buffer = static_cast<WCHAR*>(std::malloc((size_t(size) + 1) * sizeof(WCHAR)));
    if (!buffer) return KSVCODEC_ERROR_ALLOCATE_FAILURE;
    int done = MultiByteToWideChar(codePage, flags, in, inLen, buffer, size);
    if (done <= 0 || done > size) {
        std::free(buffer);
        return KSVCODEC_ERROR;
    }
    buffer[done] = u'\0';
    *out = buffer;
    *outLen = done;
    return KSVCODEC_SUCCESS;
}

}  // namespace ksvcodec
