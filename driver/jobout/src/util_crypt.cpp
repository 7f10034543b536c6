// GetMD5: RC4 over a short text with a key derived from the MD5 of the key text.
#include <cstring>

#include <windows.h>
#include <wincrypt.h>

#include "kelbrin_util.h"

#pragma GCC visibility push(hidden)
#include "joblog.h"
#include "util_internal.h"
#pragma GCC visibility pop

namespace {
// Encrypts a copy of the text in a local block: a hash of the key text yields the cipher key, and
// the result reaches the caller only when every step of that chain has succeeded. The block is
// wiped and the handles are released on success and failure alike.
constexpr size_t kTextMax = 32;

// The volatile pointer keeps the compiler from dropping writes to a buffer that is not read again.
void Wipe(void* p, size_t n) {
    volatile unsigned char* v = static_cast<volatile unsigned char*>(p);
    while (n--) *v++ = 0;
}
}  // namespace

BOOL WINAPI GetMD5(LPCSTR lpszKey, LPCSTR lpszText, LPBYTE lpOutput) {
    if (!lpszKey || !lpszText || !lpOutput) return FALSE;
    // Looking one byte past the limit is enough to tell 32 bytes from more.
    size_t cbText = strnlen(lpszText, kTextMax + 1);
    if (cbText > kTextMax) {
        DebugLogW(u"GetMD5: text longer than %d bytes\n", static_cast<int>(kTextMax));
        return FALSE;
    }
    HCRYPTPROV hProv = 0;
    if (!CryptAcquireContextW(&hProv, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT | CRYPT_MACHINE_KEYSET) &&
        !CryptAcquireContextW(&hProv, nullptr, nullptr, PROV_RSA_FULL, CRYPT_NEWKEYSET | CRYPT_MACHINE_KEYSET)) {
        DebugLogW(u"GetMD5: no crypto context (%x)\n", static_cast<int>(GetLastError()));
        return FALSE;
    }
    BOOL ok = FALSE;
    HCRYPTHASH hHash = 0;
    HCRYPTKEY hKey = 0;
    BYTE data[kTextMax] = {};
    // RC4 keeps the length, so lpOutput receives exactly cbText bytes, with no terminator.
    DWORD cb = static_cast<DWORD>(cbText);
    memcpy(data, lpszText, cbText);
    if (CryptCreateHash(hProv, CALG_MD5, 0, 0, &hHash) &&
        CryptHashData(hHash, reinterpret_cast<const BYTE*>(lpszKey), static_cast<DWORD>(strlen(lpszKey)), 0) &&
        CryptDeriveKey(hProv, CALG_RC4, hHash, CRYPT_EXPORTABLE, &hKey) &&
        CryptEncrypt(hKey, 0, TRUE, 0, data, &cb, sizeof data)) {
        memcpy(lpOutput, data, cb);
        ok = TRUE;
    } else {
        DebugLogW(u"GetMD5: cipher failed (%x)\n", static_cast<int>(GetLastError()));
    }
    DebugLogW(u"GetMD5 = %d\n", ok);
    Wipe(data, sizeof data);
    if (hKey) CryptDestroyKey(hKey);
    if (hHash) CryptDestroyHash(hHash);
    CryptReleaseContext(hProv, 0);
    return ok;
}
