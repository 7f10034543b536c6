#pragma once
// Hollant.dll, the codec library: code-page conversions, Base64, URL and XML escaping, the password
// cipher and an MD5-keyed RC4 cipher. Every export allocates its result and hands it over; give it
// back with KsvCodecFree. Lengths are 32-bit counts (bytes for 8-bit text and buffers, UTF-16 units
// for UTF-16 text); a negative length is refused. Text results carry one zero unit beyond the
// reported length; Base64 and RC4 results are not terminated.
#include <windef.h>

#define KSVCODEC_SUCCESS 0
#define KSVCODEC_ERROR_ALLOCATE_FAILURE 1
#define KSVCODEC_ERROR_INVALID_PASSWORD 30
#define KSVCODEC_ERROR_PASSWORD_TOO_LONG 31
#define KSVCODEC_ERROR_PASSWORD_NOT_ASCII 32
#define KSVCODEC_ERROR_MD5_CRYPT_FAILURE 100
#define KSVCODEC_ERROR 999

// Longest password the cipher takes, in bytes or UTF-16 units.
#define KSVCODEC_PASSWORD_MAX 32
// Length of a cipher text in characters.
#define KSVCODEC_CIPHER_TEXT_LENGTH 64

extern "C" {
DECLSPEC_EXPORT INT WINAPI KsvPasswordEncryptWithDateA(LPCSTR password, INT passwordLen, LPCSTR keyText, INT keyTextLen,
                                                       LPSTR* out, INT* outLen);
DECLSPEC_EXPORT INT WINAPI KsvPasswordEncryptWithDateW(LPCWSTR password, INT passwordLen, LPCWSTR keyText,
                                                       INT keyTextLen, LPWSTR* out, INT* outLen);
DECLSPEC_EXPORT INT WINAPI KsvPasswordEncryptWithStringA(LPCSTR password, INT passwordLen, LPCSTR keyText,
                                                         INT keyTextLen, LPSTR* out, INT* outLen);
DECLSPEC_EXPORT INT WINAPI KsvPasswordEncryptWithStringW(LPCWSTR password, INT passwordLen, LPCWSTR keyText,
                                                         INT keyTextLen, LPWSTR* out, INT* outLen);
DECLSPEC_EXPORT INT WINAPI KsvPasswordDecryptWithDateA(LPCSTR cipherText, INT cipherTextLen, LPCSTR keyText,
                                                       INT keyTextLen, LPSTR* out, INT* outLen);
DECLSPEC_EXPORT INT WINAPI KsvPasswordDecryptWithDateW(LPCWSTR cipherText, INT cipherTextLen, LPCWSTR keyText,
                                                       INT keyTextLen, LPWSTR* out, INT* outLen);
DECLSPEC_EXPORT INT WINAPI KsvPasswordDecryptWithStringA(LPCSTR cipherText, INT cipherTextLen, LPCSTR keyText,
                                                         INT keyTextLen, LPSTR* out, INT* outLen);
DECLSPEC_EXPORT INT WINAPI KsvPasswordDecryptWithStringW(LPCWSTR cipherText, INT cipherTextLen, LPCWSTR keyText,
                                                         INT keyTextLen, LPWSTR* out, INT* outLen);
DECLSPEC_EXPORT INT WINAPI KsvIsValidPasswordA(LPCSTR password, INT passwordLen);
DECLSPEC_EXPORT INT WINAPI KsvIsValidPasswordW(LPCWSTR password, INT passwordLen);

DECLSPEC_EXPORT INT WINAPI KsvWCSToMBCS(LPCWSTR in, INT inLen, LPSTR* out, INT* outLen);
DECLSPEC_EXPORT INT WINAPI KsvWCSToUTF8(LPCWSTR in, INT inLen, LPSTR* out, INT* outLen);
DECLSPEC_EXPORT INT WINAPI KsvMBCSToWCS(LPCSTR in, INT inLen, LPWSTR* out, INT* outLen);
DECLSPEC_EXPORT INT WINAPI KsvUTF8ToWCS(LPCSTR in, INT inLen, LPWSTR* out, INT* outLen);
DECLSPEC_EXPORT INT WINAPI KsvMBCSToUTF8(LPCSTR in, INT inLen, LPSTR* out, INT* outLen);
DECLSPEC_EXPORT INT WINAPI KsvUTF8ToMBCS(LPCSTR in, INT inLen, LPSTR* out, INT* outLen);

DECLSPEC_EXPORT INT WINAPI KsvBase64Encode(LPCSTR in, INT inLen, LPSTR* out, INT* outLen);
DECLSPEC_EXPORT INT WINAPI KsvURLEncode(LPCSTR in, INT inLen, LPSTR* out, INT* outLen);
DECLSPEC_EXPORT INT WINAPI KsvXMLEncode(LPCSTR in, INT inLen, LPSTR* out, INT* outLen);
DECLSPEC_EXPORT INT WINAPI KsvXMLDecode(LPCSTR in, INT inLen, LPSTR* out, INT* outLen);

DECLSPEC_EXPORT INT WINAPI KsvMD5Encrypt(const BYTE* data, INT dataLen, const BYTE* key, INT keyLen, BYTE** out,
                                         INT* outLen);
DECLSPEC_EXPORT INT WINAPI KsvMD5Decrypt(const BYTE* data, INT dataLen, const BYTE* key, INT keyLen, BYTE** out,
                                         INT* outLen);

DECLSPEC_EXPORT void WINAPI KsvCodecFree(void* buffer);
}

// The exports' types, for callers that bind them by name.
typedef INT(WINAPI* PFN_KSV_PASSWORD_A)(LPCSTR, INT, LPCSTR, INT, LPSTR*, INT*);
typedef INT(WINAPI* PFN_KSV_PASSWORD_W)(LPCWSTR, INT, LPCWSTR, INT, LPWSTR*, INT*);
typedef INT(WINAPI* PFN_KSV_IS_VALID_PASSWORD_A)(LPCSTR, INT);
typedef INT(WINAPI* PFN_KSV_IS_VALID_PASSWORD_W)(LPCWSTR, INT);
typedef INT(WINAPI* PFN_KSV_WIDE_TO_BYTES)(LPCWSTR, INT, LPSTR*, INT*);
typedef INT(WINAPI* PFN_KSV_BYTES_TO_WIDE)(LPCSTR, INT, LPWSTR*, INT*);
typedef INT(WINAPI* PFN_KSV_BYTES_TO_BYTES)(LPCSTR, INT, LPSTR*, INT*);
typedef INT(WINAPI* PFN_KSV_MD5_CRYPT)(const BYTE*, INT, const BYTE*, INT, BYTE**, INT*);
typedef void(WINAPI* PFN_KSV_CODEC_FREE)(void*);
