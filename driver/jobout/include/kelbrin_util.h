#pragma once
// Fax command block and digest, utility exports.
#include <windows.h>
#include <cstdarg>

extern "C" {
// The digest of a job as ANSI text (at most cbBuffer bytes, no terminator added beyond them).
DLLEXPORT BOOL WINAPI GetDigestA2(LPSTR lpBuffer, int cbBuffer, int nDataLength);
// The same as UTF-16 (at most cchBuffer characters); FALSE without touching the buffer below length 2.
DLLEXPORT BOOL WINAPI GetDigest2(LPWSTR lpBuffer, int cchBuffer, int nDataLength);
// Dotted text of the local host's first IPv4 address ("127.0.0.1" written first).
DLLEXPORT BOOL WINAPI GetIPAdddress(LPSTR lpBuffer);
// Number of characters that formatting fmt with args produces.
DLLEXPORT int WINAPI CalcPri(LPCWSTR fmt, va_list args);
// Loads a library from this library's folder, else the system folder, else by plain name.
DLLEXPORT HMODULE WINAPI LoadLibraryMyF(LPCWSTR lpFileName);
}
