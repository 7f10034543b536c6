#pragma once
// String resources of a module (user32's LoadString).
#include "windef.h"

extern "C" {
// cchBufferMax 0: *lpBuffer receives a read-only pointer to the text (not terminated) and the
// result is its length.
DECLSPEC_EXPORT int WINAPI LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax);
}
#define LoadString LoadStringW

// Bitmaps from a module's RT_BITMAP resources or from .bmp files.
#define IMAGE_BITMAP 0
#define IMAGE_ICON 1
#define IMAGE_CURSOR 2
#define LR_DEFAULTCOLOR 0x0000
#define LR_MONOCHROME 0x0001
#define LR_LOADFROMFILE 0x0010
#define LR_LOADTRANSPARENT 0x0020
#define LR_DEFAULTSIZE 0x0040
#define LR_CREATEDIBSECTION 0x2000
#define LR_SHARED 0x8000

extern "C" {
DECLSPEC_EXPORT HANDLE WINAPI LoadImageW(HINSTANCE hInst, LPCWSTR name, UINT type, int cx, int cy, UINT fuLoad);
DECLSPEC_EXPORT HBITMAP WINAPI LoadBitmapW(HINSTANCE hInstance, LPCWSTR lpBitmapName);
}
#define LoadImage LoadImageW
#define LoadBitmap LoadBitmapW
