/*
 * Declares a subset of the CryptoAPI whose calls form a chain of handles. CryptAcquireContext
 * yields a provider, CryptCreateHash opens a hash on it, CryptHashData feeds that hash, and
 * CryptDeriveKey turns it into a key for CryptEncrypt and CryptDecrypt. New handles come back
 * through pointer parameters, while the BOOL result tells success from failure. Provider, hash and
 * key each have their own release call, and the provider goes last.
 */
#pragma once
// Crypto service: the RSA full provider type with the base and enhanced providers, MD5 hashes and
// RC4 keys derived from them. Handles are plain numbers as on Windows.
#include "windef.h"
#include "winerror.h"

// All three handle types are the same pointer-sized integer, so the compiler accepts a hash where
// a key is expected. Check the argument order by hand.
typedef ULONG_PTR HCRYPTPROV;
typedef ULONG_PTR HCRYPTKEY;
typedef ULONG_PTR HCRYPTHASH;
typedef unsigned int ALG_ID;

#define PROV_RSA_FULL 1

// The W names use u"" because WCHAR is char16_t here; an L"" literal has type wchar_t and would
// not convert to LPCWSTR.
#define MS_DEF_PROV_A "Microsoft Base Cryptographic Provider v1.0"
#define MS_DEF_PROV_W u"Microsoft Base Cryptographic Provider v1.0"
#define MS_ENHANCED_PROV_A "Microsoft Enhanced Cryptographic Provider v1.0"
#define MS_ENHANCED_PROV_W u"Microsoft Enhanced Cryptographic Provider v1.0"
#define MS_STRONG_PROV_A "Microsoft Strong Cryptographic Provider"
#define MS_STRONG_PROV_W u"Microsoft Strong Cryptographic Provider"
#ifdef UNICODE
#define MS_DEF_PROV MS_DEF_PROV_W
#define MS_ENHANCED_PROV MS_ENHANCED_PROV_W
#define MS_STRONG_PROV MS_STRONG_PROV_W
#else
#define MS_DEF_PROV MS_DEF_PROV_A
#define MS_ENHANCED_PROV MS_ENHANCED_PROV_A
#define MS_STRONG_PROV MS_STRONG_PROV_A
#endif

// CryptAcquireContext flags
#define CRYPT_VERIFYCONTEXT 0xF0000000u
#define CRYPT_NEWKEYSET 0x00000008u
#define CRYPT_DELETEKEYSET 0x00000010u
#define CRYPT_MACHINE_KEYSET 0x00000020u
#define CRYPT_SILENT 0x00000040u

// Algorithm identifiers
#define ALG_CLASS_ANY (0)
// An ALG_ID packs the class from bit 13 up, the type from bit 9 up and the SID in the low bits. A
// SID identifies an algorithm only together with its class and type.
#define ALG_CLASS_DATA_ENCRYPT (3 << 13)
#define ALG_CLASS_HASH (4 << 13)
#define ALG_TYPE_ANY (0)
#define ALG_TYPE_BLOCK (3 << 9)
#define ALG_TYPE_STREAM (4 << 9)
#define ALG_SID_MD5 3
#define ALG_SID_SHA1 4
#define ALG_SID_RC2 2
#define ALG_SID_RC4 1
// 4 << 13 is 0x8000, so with SID 3 this is 0x8003. CALG_RC4 is 0x6000 | 0x0800 | 1 = 0x6801.
#define CALG_MD5 (ALG_CLASS_HASH | ALG_TYPE_ANY | ALG_SID_MD5)
#define CALG_SHA1 (ALG_CLASS_HASH | ALG_TYPE_ANY | ALG_SID_SHA1)
#define CALG_RC2 (ALG_CLASS_DATA_ENCRYPT | ALG_TYPE_BLOCK | ALG_SID_RC2)
#define CALG_RC4 (ALG_CLASS_DATA_ENCRYPT | ALG_TYPE_STREAM | ALG_SID_RC4)

// CryptGetHashParam parameters
#define HP_ALGID 0x0001
#define HP_HASHVAL 0x0002
#define HP_HASHSIZE 0x0004

// CryptDeriveKey flags; the key length in bits goes in the upper 16 bits (0: the provider's default)
#define CRYPT_EXPORTABLE 0x00000001u
// A 128-bit key request is 128 << 16 = 0x00800000, combined by OR with these low flags.
#define CRYPT_USER_PROTECTED 0x00000002u
#define CRYPT_CREATE_SALT 0x00000004u
#define CRYPT_UPDATE_KEY 0x00000008u
#define CRYPT_NO_SALT 0x00000010u

extern "C" {
DECLSPEC_EXPORT BOOL WINAPI CryptAcquireContextW(HCRYPTPROV* phProv, LPCWSTR szContainer, LPCWSTR szProvider,
                                                 DWORD dwProvType, DWORD dwFlags);
DECLSPEC_EXPORT BOOL WINAPI CryptAcquireContextA(HCRYPTPROV* phProv, LPCSTR szContainer, LPCSTR szProvider,
                                                 DWORD dwProvType, DWORD dwFlags);
DECLSPEC_EXPORT BOOL WINAPI CryptReleaseContext(HCRYPTPROV hProv, DWORD dwFlags);

DECLSPEC_EXPORT BOOL WINAPI CryptCreateHash(HCRYPTPROV hProv, ALG_ID Algid, HCRYPTKEY hKey, DWORD dwFlags,
                                            HCRYPTHASH* phHash);
DECLSPEC_EXPORT BOOL WINAPI CryptHashData(HCRYPTHASH hHash, const BYTE* pbData, DWORD dwDataLen, DWORD dwFlags);
// By the Windows contract pdwDataLen is read as the buffer size and rewritten as the byte count,
// so set it again before each call. Reading HP_HASHVAL finishes the hash, after which it takes no
// more data.
DECLSPEC_EXPORT BOOL WINAPI CryptGetHashParam(HCRYPTHASH hHash, DWORD dwParam, BYTE* pbData, DWORD* pdwDataLen,
                                              DWORD dwFlags);
DECLSPEC_EXPORT BOOL WINAPI CryptDestroyHash(HCRYPTHASH hHash);

DECLSPEC_EXPORT BOOL WINAPI CryptDeriveKey(HCRYPTPROV hProv, ALG_ID Algid, HCRYPTHASH hBaseData, DWORD dwFlags,
                                           HCRYPTKEY* phKey);
// Works in place: pdwDataLen gives the plaintext length and dwBufLen the room in pbData, which
// matters when a block cipher pads the last block.
DECLSPEC_EXPORT BOOL WINAPI CryptEncrypt(HCRYPTKEY hKey, HCRYPTHASH hHash, BOOL Final, DWORD dwFlags, BYTE* pbData,
                                         DWORD* pdwDataLen, DWORD dwBufLen);
DECLSPEC_EXPORT BOOL WINAPI CryptDecrypt(HCRYPTKEY hKey, HCRYPTHASH hHash, BOOL Final, DWORD dwFlags, BYTE* pbData,
                                         DWORD* pdwDataLen);
DECLSPEC_EXPORT BOOL WINAPI CryptDestroyKey(HCRYPTKEY hKey);
}

#ifdef UNICODE
#define CryptAcquireContext CryptAcquireContextW
#else
#define CryptAcquireContext CryptAcquireContextA
#endif
