#pragma once
// Security identifiers as text ("S-1-5-32-544"); results are freed with LocalFree.
#include "securitybaseapi.h"

extern "C" {
DECLSPEC_EXPORT BOOL WINAPI ConvertSidToStringSidW(PSID Sid, LPWSTR* StringSid);
DECLSPEC_EXPORT BOOL WINAPI ConvertStringSidToSidW(LPCWSTR StringSid, PSID* Sid);
}
#define ConvertSidToStringSid ConvertSidToStringSidW
#define ConvertStringSidToSid ConvertStringSidToSidW
