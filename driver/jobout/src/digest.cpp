// The digest of a job: the codec library's string-key password cipher over the job's password,
// keyed by the decimal text of a length. The codec library is loaded for each digest.
#include <cstring>
#include <string>

#include <windows.h>

#include "kelbrin_util.h"

#include "job_lock.h"
#include "pjlcontext.h"

#pragma GCC visibility push(hidden)
#include "joblog.h"
#include "util_internal.h"
#pragma GCC visibility pop

namespace {

// Computes a job's digest by encrypting the password held in the PJL context, with a length in
// decimal as the key. Both exports take the job lock and share one worker, which loads the codec
// library, calls it and unloads it again; the wide export then widens the ANSI result. Local
// copies of the password and digest are overwritten before they go out of use.
typedef int (*PFNKSVPASSWORDENCRYPT)(const char* password, int passwordLength, const char* keyText, int keyLength,
                                     char** result, int* resultLength);
typedef void (*PFNKSVCODECFREE)(void* buffer);

LPCWSTR ResultName(int code) {
    switch (code) {
    case 0: return u"KSVCODEC_SUCCESS";
    case 1: return u"KSVCODEC_ERROR_ALLOCATE_FAILURE";
    case 30: return u"KSVCODEC_ERROR_INVALID_PASSWORD";
    case 100: return u"KSVCODEC_ERROR_MD5_CRYPT_FAILURE";
    case 999: return u"KSVCODEC_ERROR";
    default: return u"unknown result";
    }
}

// Writing through a volatile pointer keeps the compiler from dropping stores to memory that is not
// read again.
void Wipe(void* p, size_t n) {
    volatile unsigned char* v = static_cast<volatile unsigned char*>(p);
    while (n--) *v++ = 0;
}

}  // namespace

namespace {

// Callers must hold the job lock. FALSE means only that the context or the library was not
// available; a failing codec code leaves the buffer as it was.
BOOL DigestA(LPSTR lpBuffer, int cbBuffer, int nDataLength) {
    PJLCMD* ctx = KelbrinPjlContext();
    if (!ctx) {
        DebugLogW(u"GetDigestA2: no PJL context\n");
        return FALSE;
    }
    // The password in the ANSI code page, within its field.
    const WCHAR* pw = ctx->cUserPassword;
    int cchPw = 0;
    while (cchPw < PJL_PASSWORD_MAX && pw[cchPw]) ++cchPw;
    // Leaves room for two ANSI bytes per character and a terminator.
    char password[PJL_PASSWORD_MAX * 2 + 1] = {};
    // WideCharToMultiByte rejects a length of 0, so an empty password skips the call and is passed
    // on with length 0.
    int cbPw = cchPw ? WideCharToMultiByte(CP_ACP, 0, pw, cchPw, password, PJL_PASSWORD_MAX * 2, nullptr, nullptr) : 0;
    if (cbPw < 0) cbPw = 0;
    password[cbPw] = 0;

    // A length of 1234 becomes the four-character key "1234".
    std::string keyText = std::to_string(nDataLength);

    HMODULE hCodec = KelbrinLoadLibraryMyF(u"Hollant.dll");
    if (!hCodec) {
        DebugLogW(u"GetDigestA2: codec library not loaded\n");
        Wipe(password, sizeof password);
        return FALSE;
    }
    auto pfnEncrypt = ProcAs<PFNKSVPASSWORDENCRYPT>(GetProcAddress(hCodec, "KsvPasswordEncryptWithStringA"));
    auto pfnFree = ProcAs<PFNKSVCODECFREE>(GetProcAddress(hCodec, "KsvCodecFree"));
    if (!pfnEncrypt || !pfnFree) {
        DebugLogW(u"GetDigestA2: codec functions missing\n");
        FreeLibrary(hCodec);
        Wipe(password, sizeof password);
        return TRUE;
    }
    char* result = nullptr;
    int resultLength = 0;
    int code = pfnEncrypt(password, cbPw, keyText.c_str(), static_cast<int>(keyText.size()), &result, &resultLength);
    DebugLogW(u"GetDigestA2: %s\n", ResultName(code));
    if (code == 0 && result && lpBuffer && cbBuffer > 0) {
        // Copies at most cbBuffer bytes and adds no terminator, so the caller must provide one.
        int n = resultLength < cbBuffer ? resultLength : cbBuffer;
        if (n > 0) memcpy(lpBuffer, result, static_cast<size_t>(n));
    }
    if (result) {
        // The result is wiped while it is still allocated, then released by the codec's own
        // function, which must happen before the library is unloaded.
        if (resultLength > 0) Wipe(result, static_cast<size_t>(resultLength));
        pfnFree(result);
    }
    FreeLibrary(hCodec);
    Wipe(password, sizeof password);
    return TRUE;
}

}  // namespace

BOOL WINAPI GetDigestA2(LPSTR lpBuffer, int cbBuffer, int nDataLength) {
    JobLock lock;
    if (!lock.Held()) return FALSE;
    DebugLogW(u"GetDigestA2(length %d)\n", nDataLength);
    return DigestA(lpBuffer, cbBuffer, nDataLength);
}

BOOL WINAPI GetDigest2(LPWSTR lpBuffer, int cchBuffer, int nDataLength) {
    JobLock lock;
    if (!lock.Held()) return FALSE;
    DebugLogW(u"GetDigest2(length %d)\n", nDataLength);
    if (nDataLength < 2) return FALSE;
    char digest[65] = {};
    // Passing 64 of the 65 zeroed bytes keeps a terminator behind even the longest digest.
    BOOL ok = DigestA(digest, 64, nDataLength);
    int len = static_cast<int>(strnlen(digest, 64));
    // The count is the smallest of the buffer size, 64 and the digest length: 24 digest bytes and
    // room for 64 give 24. No terminator is written, so the caller's buffer should be zeroed
    // beforehand.
    int n = cchBuffer < 64 ? cchBuffer : 64;
    if (len < n) n = len;
    if (lpBuffer && n > 0) MultiByteToWideChar(CP_ACP, 0, digest, n, lpBuffer, n);
    Wipe(digest, sizeof digest);
    return ok;
}
