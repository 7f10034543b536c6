#pragma once
// Terminal services: the console session and the token of the user logged on there.
#include "windef.h"

#define WTS_CURRENT_SERVER_HANDLE ((HANDLE)NULL)
#define WTS_CURRENT_SESSION ((DWORD)-1)

extern "C" {
DECLSPEC_EXPORT DWORD WINAPI WTSGetActiveConsoleSessionId(void);
// Only the local system account may ask (ERROR_PRIVILEGE_NOT_HELD otherwise).
DECLSPEC_EXPORT BOOL WINAPI WTSQueryUserToken(ULONG SessionId, PHANDLE phToken);
}
