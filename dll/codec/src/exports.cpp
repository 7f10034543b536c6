// The exports of Hollant.dll. Each checks its arguments, runs the codec and turns whatever the codec
// raises into a result code, so that no exception leaves the library.
#include <windows.h>

#include <cstdlib>
#include <new>

#include <ksvcodec.h>

#include "charset.h"
#include "codecs.h"
#include "crypto.h"
#include "exceptions.h"
#include "password.h"

using namespace ksvcodec;

namespace {

// Runs work and maps what it throws to a result code. A failure without a handler of its own, such
// as the std::length_error of a result that is too long, ends in the last one as KSVCODEC_ERROR.
template <class Work>
INT Guarded(Work work) {
    try {
        return work();
    } catch (const InvalidPassword&) {
        return KSVCODEC_ERROR_INVALID_PASSWORD;
    } catch (const MD5Exception&) {
        return KSVCODEC_ERROR_MD5_CRYPT_FAILURE;
    } catch (const std::bad_alloc&) {
        return KSVCODEC_ERROR_ALLOCATE_FAILURE;
    } catch (...) {
        return KSVCODEC_ERROR;
    }
}

// Runs a codec that makes a new buffer and gives its length: both go to the caller, or none when it
// raises.
template <class Unit, class Make>
INT Hand(Unit** out, INT* outLen, Make make) {
    return Guarded([&] {
        int len = 0;
        // make runs before either out parameter is written, so a throw leaves *out as the caller
        // had it.
        Unit* result = make(&len);
        *out = result;
        *outLen = len;
        return KSVCODEC_SUCCESS;
    });
}

// A length from outside: negative ones are refused, and a text is needed behind a non-zero one.
inline bool BadInput(const void* in, INT inLen) { return inLen < 0 || (!in && inLen > 0); }

// The common form of the conversions and byte codecs: outLen 0 first; an empty input gives 0 at once.
template <class In, class Out, class Work>
INT Convert(const In* in, INT inLen, Out** out, INT* outLen, Work work) {
    // outLen is tested before the other arguments because it is cleared before they are looked at.
    if (!outLen) return KSVCODEC_ERROR;
    *outLen = 0;
    // This comes before the test of out, so an empty input succeeds even with a null out. *out is
    // not written then, and a caller who frees it afterwards must have set it to null first.
    if (inLen == 0) return KSVCODEC_SUCCESS;
    if (!out || BadInput(in, inLen)) return KSVCODEC_ERROR;
    return work();
}

// Serves the 8-bit password exports in both directions. Unlike in Convert, an empty input goes on:
// an empty password is enciphered to a cipher text of the usual length, while an empty cipher text
// is refused by Decipher as an invalid password.
INT PasswordA(KeyForm form, bool encipher, LPCSTR in, INT inLen, LPCSTR keyText, INT keyTextLen, LPSTR* out,
              INT* outLen) {
    if (!outLen) return KSVCODEC_ERROR;
    *outLen = 0;
    if (!out || BadInput(in, inLen) || BadInput(keyText, keyTextLen)) return KSVCODEC_ERROR;
    // Whatever CheckPassword finds becomes one code here; KsvIsValidPasswordA passes on the exact
    // cause.
    if (encipher && CheckPassword(reinterpret_cast<const unsigned char*>(in), size_t(inLen)) != KSVCODEC_SUCCESS)
        return KSVCODEC_ERROR_INVALID_PASSWORD;
    return Hand(out, outLen, [&](int* len) {
        return encipher ? Encipher(form, in, size_t(inLen), keyText, size_t(keyTextLen), len)
                        : Decipher(form, in, size_t(inLen), keyText, size_t(keyTextLen), len);
    });
}

// Clears the text before freeing it, because free alone may leave it readable in the heap. len
// must be the length that came with the buffer.
void FreeSecret(char* p, INT len) {
    if (!p) return;
    Wipe(p, size_t(len));
    std::free(p);
}

// The UTF-16 forms run through the 8-bit one: both texts become UTF-8, PasswordA does the work and
// its result is widened again. The key is therefore formed from the UTF-8 bytes of the key text,
// and the 8-bit exports match these when they are given UTF-8.
INT PasswordW(KeyForm form, bool encipher, LPCWSTR in, INT inLen, LPCWSTR keyText, INT keyTextLen, LPWSTR* out,
              INT* outLen) {
    if (!outLen) return KSVCODEC_ERROR;
    *outLen = 0;
    if (!out || BadInput(in, inLen) || BadInput(keyText, keyTextLen)) return KSVCODEC_ERROR;
    // Each accepted unit is ASCII and becomes one UTF-8 byte, so the length limit still holds
    // after the conversion.
    if (encipher && KsvIsValidPasswordW(in, inLen) != KSVCODEC_SUCCESS) return KSVCODEC_ERROR_INVALID_PASSWORD;
    // Starting from null lets the cleanup below run however far the steps got. An empty text also
    // leaves its pointer null with length 0, which PasswordA accepts.
    LPSTR in8 = nullptr, key8 = nullptr, result8 = nullptr;
    INT in8Len = 0, key8Len = 0, result8Len = 0;
    INT rc = KsvWCSToUTF8(in, inLen, &in8, &in8Len);
    if (rc == KSVCODEC_SUCCESS) rc = KsvWCSToUTF8(keyText, keyTextLen, &key8, &key8Len);
    if (rc == KSVCODEC_SUCCESS) rc = PasswordA(form, encipher, in8, in8Len, key8, key8Len, &result8, &result8Len);
    if (rc == KSVCODEC_SUCCESS) {
        LPWSTR wide = nullptr;
        INT wideLen = 0;
        // The text is widened into locals, so after a failure here *out is unwritten and *outLen
        // still 0.
        rc = KsvUTF8ToWCS(result8, result8Len, &wide, &wideLen);
        if (rc == KSVCODEC_SUCCESS) {
            *out = wide;
            *outLen = wideLen;
        }
    }
    // Reached on success and failure alike; when deciphering, result8 holds the plain password.
    FreeSecret(in8, in8Len);
    FreeSecret(key8, key8Len);
    FreeSecret(result8, result8Len);
    return rc;
}

// The byte codecs: the common checks, then codec(bytes, size, &len) makes the result.
template <class Codec>
INT Bytes(LPCSTR in, INT inLen, LPSTR* out, INT* outLen, Codec codec) {
    // Convert has already settled null, negative and empty inputs, so codec gets at least one byte
    // and the cast to size_t keeps the value.
    return Convert(in, inLen, out, outLen, [&] {
        return Hand(out, outLen,
                    [&](int* len) { return codec(reinterpret_cast<const unsigned char*>(in), size_t(inLen), len); });
    });
}

// A conversion of 8-bit text through UTF-16: toWide, then fromWide.
INT ThroughWide(LPCSTR in, INT inLen, LPSTR* out, INT* outLen, INT(WINAPI* toWide)(LPCSTR, INT, LPWSTR*, INT*),
                INT(WINAPI* fromWide)(LPCWSTR, INT, LPSTR*, INT*)) {
    return Convert(in, inLen, out, outLen, [&] {
        LPWSTR wide = nullptr;
        INT wideLen = 0;
        INT rc = toWide(in, inLen, &wide, &wideLen);
        if (rc == KSVCODEC_SUCCESS) rc = fromWide(wide, wideLen, out, outLen);
        // A failed toWide leaves wide null, which free accepts; otherwise the intermediate text is
        // released whether or not fromWide succeeded.
        std::free(wide);
        return rc;
    });
}

// RC4 under the MD5 of the key: the checks, then crypt(data, size, key, size, &len) makes the result.
template <class Crypt>
INT Md5Crypt(const BYTE* data, INT dataLen, const BYTE* key, INT keyLen, BYTE** out, INT* outLen, Crypt crypt) {
    // Convert is not used here: empty data still goes through the cipher, and *outLen is not
    // cleared, so on failure it keeps the caller's value.
    if (!out || !outLen || BadInput(data, dataLen) || BadInput(key, keyLen)) return KSVCODEC_ERROR;
    return Hand(out, outLen, [&](int* len) { return crypt(data, size_t(dataLen), key, size_t(keyLen), len); });
}

// The unit type picks the CheckPassword overload. An empty password is valid, even as a null
// pointer.
template <class Unit>
INT IsValid(const Unit* password, INT len) {
    if (BadInput(password, len)) return KSVCODEC_ERROR;
    return Guarded([&] { return CheckPassword(password, size_t(len)); });
}

}  // namespace

extern "C" {

// Nothing is set up at load: the cipher's values are read when a key is first formed, and crypto
// handles live for one call.
DECLSPEC_EXPORT BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

// The Date and String forms differ in the key they build: String appends the key suffix, and each
// has its own mask. A cipher text must therefore be deciphered with the form that made it. The key
// text is taken as plain bytes; neither form checks that it looks like a date.
INT WINAPI KsvPasswordEncryptWithDateA(LPCSTR password, INT passwordLen, LPCSTR keyText, INT keyTextLen, LPSTR* out,
                                       INT* outLen) {
    return PasswordA(KeyForm::Date, true, password, passwordLen, keyText, keyTextLen, out, outLen);
}
INT WINAPI KsvPasswordEncryptWithDateW(LPCWSTR password, INT passwordLen, LPCWSTR keyText, INT keyTextLen,
                                       LPWSTR* out, INT* outLen) {
    return PasswordW(KeyForm::Date, true, password, passwordLen, keyText, keyTextLen, out, outLen);
}
INT WINAPI KsvPasswordEncryptWithStringA(LPCSTR password, INT passwordLen, LPCSTR keyText, INT keyTextLen,
                                         LPSTR* out, INT* outLen) {
    return PasswordA(KeyForm::String, true, password, passwordLen, keyText, keyTextLen, out, outLen);
}
INT WINAPI KsvPasswordEncryptWithStringW(LPCWSTR password, INT passwordLen, LPCWSTR keyText, INT keyTextLen,
                                         LPWSTR* out, INT* outLen) {
    return PasswordW(KeyForm::String, true, password, passwordLen, keyText, keyTextLen, out, outLen);
}
// Deciphering gives one byte for two hex digits, and *outLen counts the zero padding as well.
// "abc" enciphered and deciphered comes back as three letters followed by zeros up to
// KSVCODEC_PASSWORD_MAX, so the text ends at the first zero.
INT WINAPI KsvPasswordDecryptWithDateA(LPCSTR cipherText, INT cipherTextLen, LPCSTR keyText, INT keyTextLen,
                                       LPSTR* out, INT* outLen) {
    return PasswordA(KeyForm::Date, false, cipherText, cipherTextLen, keyText, keyTextLen, out, outLen);
}
INT WINAPI KsvPasswordDecryptWithDateW(LPCWSTR cipherText, INT cipherTextLen, LPCWSTR keyText, INT keyTextLen,
                                       LPWSTR* out, INT* outLen) {
    return PasswordW(KeyForm::Date, false, cipherText, cipherTextLen, keyText, keyTextLen, out, outLen);
}
INT WINAPI KsvPasswordDecryptWithStringA(LPCSTR cipherText, INT cipherTextLen, LPCSTR keyText, INT keyTextLen,
                                         LPSTR* out, INT* outLen) {
    return PasswordA(KeyForm::String, false, cipherText, cipherTextLen, keyText, keyTextLen, out, outLen);
}
INT WINAPI KsvPasswordDecryptWithStringW(LPCWSTR cipherText, INT cipherTextLen, LPCWSTR keyText, INT keyTextLen,
                                         LPWSTR* out, INT* outLen) {
    return PasswordW(KeyForm::String, false, cipherText, cipherTextLen, keyText, keyTextLen, out, outLen);
}

// The result is a code to compare with KSVCODEC_SUCCESS, not a truth value.
INT WINAPI KsvIsValidPasswordA(LPCSTR password, INT passwordLen) {
    return IsValid(reinterpret_cast<const unsigned char*>(password), passwordLen);
}
INT WINAPI KsvIsValidPasswordW(LPCWSTR password, INT passwordLen) { return IsValid(password, passwordLen); }

// CP_ACP is the system's ANSI code page, so the same text can give other bytes on another machine.
// Characters the page lacks are replaced without a report, since no used-default flag is asked
// for.
INT WINAPI KsvWCSToMBCS(LPCWSTR in, INT inLen, LPSTR* out, INT* outLen) {
    return Convert(in, inLen, out, outLen,
                   [&] { return WideToBytes(CP_ACP, WC_COMPOSITECHECK | WC_SEPCHARS, in, inLen, out, outLen); });
}
// The composite flags used for the ANSI page are not allowed with CP_UTF8, hence the 0. It also
// means that a lone surrogate is replaced rather than refused.
INT WINAPI KsvWCSToUTF8(LPCWSTR in, INT inLen, LPSTR* out, INT* outLen) {
    return Convert(in, inLen, out, outLen, [&] { return WideToBytes(CP_UTF8, 0, in, inLen, out, outLen); });
}
INT WINAPI KsvMBCSToWCS(LPCSTR in, INT inLen, LPWSTR* out, INT* outLen) {
    return Convert(in, inLen, out, outLen,
                   [&] { return BytesToWide(CP_ACP, MB_PRECOMPOSED, in, inLen, out, outLen); });
}
// With flags 0 malformed UTF-8 is replaced by U+FFFD instead of failing the call.
INT WINAPI KsvUTF8ToWCS(LPCSTR in, INT inLen, LPWSTR* out, INT* outLen) {
    return Convert(in, inLen, out, outLen, [&] { return BytesToWide(CP_UTF8, 0, in, inLen, out, outLen); });
}
INT WINAPI KsvMBCSToUTF8(LPCSTR in, INT inLen, LPSTR* out, INT* outLen) {
    return ThroughWide(in, inLen, out, outLen, KsvMBCSToWCS, KsvWCSToUTF8);
}
// The second step can lose characters that the ANSI code page does not have.
INT WINAPI KsvUTF8ToMBCS(LPCSTR in, INT inLen, LPSTR* out, INT* outLen) {
    return ThroughWide(in, inLen, out, outLen, KsvUTF8ToWCS, KsvWCSToMBCS);
}

// The encoder is a temporary, but Release has detached the buffer by then, so destroying the
// encoder does not free the result.
INT WINAPI KsvBase64Encode(LPCSTR in, INT inLen, LPSTR* out, INT* outLen) {
    return Bytes(in, inLen, out, outLen,
                 [](const unsigned char* p, size_t n, int* len) { return Base64Encodor(p, n).Encode(len); });
}
INT WINAPI KsvURLEncode(LPCSTR in, INT inLen, LPSTR* out, INT* outLen) {
    return Bytes(in, inLen, out, outLen, UrlEncode);
}
INT WINAPI KsvXMLEncode(LPCSTR in, INT inLen, LPSTR* out, INT* outLen) {
    return Bytes(in, inLen, out, outLen,
                 [](const unsigned char* p, size_t n, int* len) { return XMLEscapeCodec().Encode(p, n, len); });
}
INT WINAPI KsvXMLDecode(LPCSTR in, INT inLen, LPSTR* out, INT* outLen) {
    return Bytes(in, inLen, out, outLen,
                 [](const unsigned char* p, size_t n, int* len) { return XMLEscapeCodec().Decode(p, n, len); });
}

// The result is raw bytes with no terminator, so *outLen is what tells its end.
INT WINAPI KsvMD5Encrypt(const BYTE* data, INT dataLen, const BYTE* key, INT keyLen, BYTE** out, INT* outLen) {
    return Md5Crypt(data, dataLen, key, keyLen, out, outLen, Md5Encrypt);
}
INT WINAPI KsvMD5Decrypt(const BYTE* data, INT dataLen, const BYTE* key, INT keyLen, BYTE** out, INT* outLen) {
    return Md5Crypt(data, dataLen, key, keyLen, out, outLen, Md5Decrypt);
}

// Buffers must come back here rather than go to the caller's own free, which may belong to another
// C runtime. Null does nothing.
void WINAPI KsvCodecFree(void* buffer) { std::free(buffer); }

}  // extern "C"
