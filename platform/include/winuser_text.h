#pragma once
// Text services of user32 and kernel32's lstr* functions: DBCS-aware character stepping (code page
// 932), case mapping, and the wsprintf formatters.
#include <cstdarg>

#include "windef.h"

extern "C" {
DECLSPEC_EXPORT LPSTR WINAPI CharNextA(LPCSTR lpsz);
DECLSPEC_EXPORT LPSTR WINAPI CharPrevA(LPCSTR lpszStart, LPCSTR lpszCurrent);
DECLSPEC_EXPORT LPSTR WINAPI CharNextExA(WORD CodePage, LPCSTR lpCurrentChar, DWORD dwFlags);
DECLSPEC_EXPORT LPSTR WINAPI CharPrevExA(WORD CodePage, LPCSTR lpStart, LPCSTR lpCurrentChar, DWORD dwFlags);
DECLSPEC_EXPORT LPWSTR WINAPI CharNextW(LPCWSTR lpsz);
DECLSPEC_EXPORT LPWSTR WINAPI CharPrevW(LPCWSTR lpszStart, LPCWSTR lpszCurrent);

// A pointer whose high word is zero is one character, converted and returned in the pointer.
DECLSPEC_EXPORT LPWSTR WINAPI CharUpperW(LPWSTR lpsz);
DECLSPEC_EXPORT LPWSTR WINAPI CharLowerW(LPWSTR lpsz);
DECLSPEC_EXPORT DWORD WINAPI CharUpperBuffW(LPWSTR lpsz, DWORD cchLength);
DECLSPEC_EXPORT DWORD WINAPI CharLowerBuffW(LPWSTR lpsz, DWORD cchLength);
DECLSPEC_EXPORT LPSTR WINAPI CharUpperA(LPSTR lpsz);
DECLSPEC_EXPORT LPSTR WINAPI CharLowerA(LPSTR lpsz);
DECLSPEC_EXPORT DWORD WINAPI CharUpperBuffA(LPSTR lpsz, DWORD cchLength);
DECLSPEC_EXPORT DWORD WINAPI CharLowerBuffA(LPSTR lpsz, DWORD cchLength);
DECLSPEC_EXPORT BOOL WINAPI IsCharUpperW(WCHAR ch);
DECLSPEC_EXPORT BOOL WINAPI IsCharLowerW(WCHAR ch);

DECLSPEC_EXPORT int WINAPI lstrlenW(LPCWSTR lpString);
DECLSPEC_EXPORT int WINAPI lstrlenA(LPCSTR lpString);
DECLSPEC_EXPORT LPWSTR WINAPI lstrcpyW(LPWSTR lpString1, LPCWSTR lpString2);
DECLSPEC_EXPORT LPSTR WINAPI lstrcpyA(LPSTR lpString1, LPCSTR lpString2);
// Copies at most iMaxLength - 1 characters and always terminates (iMaxLength counts the terminator).
DECLSPEC_EXPORT LPWSTR WINAPI lstrcpynW(LPWSTR lpString1, LPCWSTR lpString2, int iMaxLength);
DECLSPEC_EXPORT LPSTR WINAPI lstrcpynA(LPSTR lpString1, LPCSTR lpString2, int iMaxLength);
DECLSPEC_EXPORT LPWSTR WINAPI lstrcatW(LPWSTR lpString1, LPCWSTR lpString2);
DECLSPEC_EXPORT LPSTR WINAPI lstrcatA(LPSTR lpString1, LPCSTR lpString2);
DECLSPEC_EXPORT int WINAPI lstrcmpW(LPCWSTR lpString1, LPCWSTR lpString2);
DECLSPEC_EXPORT int WINAPI lstrcmpA(LPCSTR lpString1, LPCSTR lpString2);
DECLSPEC_EXPORT int WINAPI lstrcmpiW(LPCWSTR lpString1, LPCWSTR lpString2);
DECLSPEC_EXPORT int WINAPI lstrcmpiA(LPCSTR lpString1, LPCSTR lpString2);

// At most 1024 characters with the terminator; the count written without it. Directives:
// %d %i %u %x %X %c %C %s %S %p %%, flags - # 0, width and precision, sizes h l I64 (l is 32 bits);
// %s and %c take the function's own text width, %S and %C the other one, hs/hc narrow, ls/lc wide.
// There is no floating point; an unknown directive prints its character.
DECLSPEC_EXPORT int WINAPIV wsprintfW(LPWSTR lpOut, LPCWSTR lpFmt, ...);
DECLSPEC_EXPORT int WINAPIV wsprintfA(LPSTR lpOut, LPCSTR lpFmt, ...);
DECLSPEC_EXPORT int WINAPI wvsprintfW(LPWSTR lpOut, LPCWSTR lpFmt, va_list arglist);
DECLSPEC_EXPORT int WINAPI wvsprintfA(LPSTR lpOut, LPCSTR lpFmt, va_list arglist);
}

// DrawText.
#define DT_TOP 0x00000000
#define DT_LEFT 0x00000000
#define DT_CENTER 0x00000001
#define DT_RIGHT 0x00000002
#define DT_VCENTER 0x00000004
#define DT_BOTTOM 0x00000008
#define DT_WORDBREAK 0x00000010
#define DT_SINGLELINE 0x00000020
#define DT_EXPANDTABS 0x00000040
#define DT_TABSTOP 0x00000080
#define DT_NOCLIP 0x00000100
#define DT_EXTERNALLEADING 0x00000200
#define DT_CALCRECT 0x00000400
#define DT_NOPREFIX 0x00000800
#define DT_INTERNAL 0x00001000
#define DT_EDITCONTROL 0x00002000
#define DT_PATH_ELLIPSIS 0x00004000
#define DT_END_ELLIPSIS 0x00008000
#define DT_MODIFYSTRING 0x00010000
#define DT_RTLREADING 0x00020000
#define DT_WORD_ELLIPSIS 0x00040000
#define DT_NOFULLWIDTHCHARBREAK 0x00080000
#define DT_HIDEPREFIX 0x00100000
#define DT_PREFIXONLY 0x00200000

typedef struct tagDRAWTEXTPARAMS {
    UINT cbSize;
    int iTabLength;
    int iLeftMargin;
    int iRightMargin;
    UINT uiLengthDrawn;
} DRAWTEXTPARAMS, *LPDRAWTEXTPARAMS;

extern "C" {
// The height of the text drawn (from the rectangle's top to the text's bottom with DT_VCENTER or
// DT_BOTTOM), 0 on failure. DT_MODIFYSTRING may write up to four units past cchText.
DECLSPEC_EXPORT int WINAPI DrawTextW(HDC hdc, LPCWSTR lpchText, int cchText, LPRECT lprc, UINT format);
DECLSPEC_EXPORT int WINAPI DrawTextExW(HDC hdc, LPWSTR lpchText, int cchText, LPRECT lprc, UINT format,
                                       LPDRAWTEXTPARAMS lpdtp);
DECLSPEC_EXPORT int WINAPI DrawTextA(HDC hdc, LPCSTR lpchText, int cchText, LPRECT lprc, UINT format);
}
#define DrawText DrawTextW
#define DrawTextEx DrawTextExW
