#pragma once
// The library's own calls between its parts. Hidden, so that they always bind inside this copy of
// the library, even in a process that has another copy loaded.
#include <windows.h>

#include <cstdarg>

#pragma GCC visibility push(hidden)
HMODULE KelbrinLoadLibraryMyF(LPCWSTR lpFileName);
LPVOID KelbrinMemAlloc(SIZE_T cbSize);
void KelbrinMemFree(LPVOID* lppMem);
int KelbrinCalcPri(LPCWSTR fmt, va_list args);
// The PJL context of the open job, or null.
struct PJLCMD* KelbrinPjlContext();
#pragma GCC visibility pop

// A function found with GetProcAddress, as its own type.
template <class T>
T ProcAs(FARPROC proc) {
    return reinterpret_cast<T>(reinterpret_cast<void (*)()>(proc));
}
