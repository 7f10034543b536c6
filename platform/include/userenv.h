#pragma once
// A user's environment block and profile.
#include "windef.h"

#define PI_NOUI 0x00000001
#define PI_APPLYPOLICY 0x00000002

typedef struct _PROFILEINFOW {
    DWORD dwSize;
    DWORD dwFlags;
    LPWSTR lpUserName;
    LPWSTR lpProfilePath;
    LPWSTR lpDefaultPath;
    LPWSTR lpServerName;
    LPWSTR lpPolicyPath;
    HANDLE hProfile;
} PROFILEINFOW, *LPPROFILEINFOW;

extern "C" {
// A UTF-16 block "NAME=value\0...\0\0" for the token's user; freed with DestroyEnvironmentBlock.
DECLSPEC_EXPORT BOOL WINAPI CreateEnvironmentBlock(LPVOID* lpEnvironment, HANDLE hToken, BOOL bInherit);
DECLSPEC_EXPORT BOOL WINAPI DestroyEnvironmentBlock(LPVOID lpEnvironment);
// hProfile is the user's key under HKEY_USERS; UnloadUserProfile closes it.
DECLSPEC_EXPORT BOOL WINAPI LoadUserProfileW(HANDLE hToken, LPPROFILEINFOW lpProfileInfo);
DECLSPEC_EXPORT BOOL WINAPI UnloadUserProfile(HANDLE hToken, HANDLE hProfile);
}
#define PROFILEINFO PROFILEINFOW
#define LoadUserProfile LoadUserProfileW
