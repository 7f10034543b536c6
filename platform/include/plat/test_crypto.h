#pragma once
// Test hooks of the crypto service. PlatTestReset clears them.
#include "windef.h"

#define PLAT_CRYPTO_FAIL_ALWAYS 0xFFFFFFFFu

extern "C" {
// Makes calls of the named function fail with `error` as last error: the first `skip` calls made
// after this run as usual, the next `times` calls (PLAT_CRYPTO_FAIL_ALWAYS: all later ones) fail
// without doing anything. Names are the functions' names without the A/W ending:
// "CryptAcquireContext", "CryptReleaseContext", "CryptCreateHash", "CryptHashData",
// "CryptGetHashParam", "CryptDestroyHash", "CryptDeriveKey", "CryptEncrypt", "CryptDecrypt",
// "CryptDestroyKey". A new rule for a name replaces the old one.
DECLSPEC_EXPORT void PlatTestCryptoFail(const char* function, DWORD error, DWORD skip, DWORD times);
// Calls of the named function since the last reset, failed ones included.
DECLSPEC_EXPORT DWORD PlatTestCryptoCalls(const char* function);
// Contexts, hashes and keys that are open now.
DECLSPEC_EXPORT DWORD PlatTestCryptoOpenHandles(void);
// The provider that a null provider name selects (null: the base provider).
DECLSPEC_EXPORT void PlatTestCryptoSetDefaultProvider(const WCHAR* provider);
}
