#pragma once
// The PNG writer under PlatSaveBitmapPng and PlatSaveWindowPng.
#include <windows.h>

#include <cstddef>

namespace plat::gdi {

// Writes width x height pixels of 32 bits (blue, green, red, unused), rows top first and stride
// bytes apart, as an 8-bit RGB PNG file. ERROR_SUCCESS, or the error of the failed step.
DWORD WritePng(LPCWSTR path, int width, int height, const BYTE* bgrx, std::ptrdiff_t stride);

}  // namespace plat::gdi
