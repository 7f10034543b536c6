#pragma once
// COM base services the system uses: GUID creation and its text form.
#include "windef.h"

typedef const GUID& REFGUID;
typedef GUID IID;
typedef GUID CLSID;

extern "C" {
// A new random (version 4) GUID.
DECLSPEC_EXPORT HRESULT WINAPI CoCreateGuid(GUID* pguid);
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}": 39 characters with the terminator; 0 when cchMax is smaller.
DECLSPEC_EXPORT int WINAPI StringFromGUID2(REFGUID rguid, LPWSTR lpsz, int cchMax);
}
