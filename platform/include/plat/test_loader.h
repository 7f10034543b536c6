#pragma once
// Test hooks of the module loader: make a library or one of its functions missing.
// PlatTestReset clears them.
#include "windef.h"

extern "C" {
// LoadLibrary of this file name ("Hollant.dll", any case, any folder) fails with ERROR_MOD_NOT_FOUND.
DECLSPEC_EXPORT void PlatTestMakeLibraryMissing(LPCWSTR fileName);
// GetProcAddress of this function of this library fails with ERROR_PROC_NOT_FOUND.
DECLSPEC_EXPORT void PlatTestMakeProcMissing(LPCWSTR fileName, LPCSTR procName);
DECLSPEC_EXPORT void PlatTestClearLoaderHooks(void);
}
