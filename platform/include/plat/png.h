#pragma once
// Pictures of windows and bitmaps as PNG files (8-bit RGB), written through the layer's file
// functions: a short write or a full disk fails the call with the file's error, and no part of a
// picture is left behind.
#include "../windef.h"

extern "C" {
// The window with all its visible children, painted as PrintWindow paints it.
DECLSPEC_EXPORT BOOL WINAPI PlatSaveWindowPng(HWND hWnd, LPCWSTR path);
// A bitmap as GetDIBits gives it in 32 bits a pixel.
DECLSPEC_EXPORT BOOL WINAPI PlatSaveBitmapPng(HBITMAP hbm, LPCWSTR path);
}
