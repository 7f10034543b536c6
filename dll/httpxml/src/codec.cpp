/*
 * Loads the codec DLL, binds its exports by name into the application object, and wraps them so
 * that callers get a CString instead of a raw buffer. InitInstance has to succeed first; before
 * that, and after ExitInstance has cleared the pointers, converting non-empty text fails. The
 * wrappers copy the codec's buffer and return it through the codec's own free function.
 * CodecConvert reports failure by its return value, while the two OrThrow functions raise an
 * exception.
 */
#include "codec.h"

#include <cstring>

#include "debuglog.h"

namespace {


// The cast goes through void (*)() so that a FARPROC can become a function type with other
// parameters. T must be the exact type of the member behind slot, because void* no longer carries
// it.
template <class T>
void Store(void* slot, FARPROC p) {
    *static_cast<T*>(slot) = reinterpret_cast<T>(reinterpret_cast<void (*)()>(p));
}

}  // namespace

CHttpXmlApp& TheApp() {
    static CHttpXmlApp app;
    return app;
}

CHttpXmlApp::~CHttpXmlApp() = default;

BOOL CHttpXmlApp::InitInstance(HINSTANCE instance) {
    m_hInstance = instance;
    DebugLogSetup(instance, kDebugLogModule);
    if (DebugLogOpen()) {
        char own[MAX_PATH + 1] = {};
        DWORD n = GetModuleFileNameA(instance, own, MAX_PATH);
        // A return value of MAX_PATH means the path was cut, so the name is left empty then. A
        // path C:\app\httpxml.dll ends up as httpxml.
        CString name(own, n < MAX_PATH ? n : 0);
        size_t slash = name.find_last_of("\\/");
        if (slash != CString::npos) name.erase(0, slash + 1);
        size_t dot = name.find_last_of('.');
        if (dot != CString::npos) name.resize(dot);
        DebugLogBanner(name.c_str());
    }

    char own[MAX_PATH + 1] = {};
    DWORD n = GetModuleFileNameA(instance, own, MAX_PATH);
    if (n > 0 && n < MAX_PATH) {
        CString folder(own, n);
        size_t slash = folder.find_last_of("\\/");
        folder.resize(slash == CString::npos ? 0 : slash + 1);
        if (!folder.empty()) m_hCodec = LoadLibraryA((folder + "Hollant.dll").c_str());
    }
    if (!m_hCodec) m_hCodec = LoadLibraryA("Hollant.dll");
    if (!m_hCodec) {
        DebugLogSystemError("Hollant.dll", GetLastError(), __LINE__);
        return FALSE;
    }

    // The two flags choose the function type for Store; both false means a byte-to-byte function.
    // An export with another signature needs a flag and a branch of its own.
    struct {
        const char* name;
        void* slot;
        bool password;
        bool release;
    } const bindings[] = {
        {"KsvXMLDecode", &m_pfnXMLDecode, false, false},
        {"KsvXMLEncode", &m_pfnXMLEncode, false, false},
        {"KsvURLEncode", &m_pfnURLEncode, false, false},
        {"KsvBase64Encode", &m_pfnBase64Encode, false, false},
        {"KsvPasswordEncryptWithDateA", &m_pfnPasswordEncryptWithDateA, true, false},
        {"KsvUTF8ToMBCS", &m_pfnUTF8ToMBCS, false, false},
        {"KsvMBCSToUTF8", &m_pfnMBCSToUTF8, false, false},
        {"KsvCodecFree", &m_pfnCodecFree, false, true},
    };
    for (const auto& b : bindings) {
        FARPROC p = GetProcAddress(m_hCodec, b.name);
        // One missing export fails the whole set-up. m_hCodec stays set in that case, and
        // ExitInstance frees it.
        if (!p) {
            DebugLogSystemError(b.name, GetLastError(), __LINE__);
            return FALSE;
        }
        if (b.password) Store<PFN_KSV_PASSWORD_A>(b.slot, p);
        else if (b.release) Store<PFN_KSV_CODEC_FREE>(b.slot, p);
        else Store<PFN_KSV_BYTES_TO_BYTES>(b.slot, p);
    }
    return TRUE;
}

int CHttpXmlApp::ExitInstance() {
    // A null handle is skipped, so this also works after InitInstance failed early. The pointers
    // are cleared because they would otherwise lead into unloaded code, and the wrappers test them
    // before a call.
    if (m_hCodec) FreeLibrary(m_hCodec);
    m_hCodec = nullptr;
    m_pfnXMLDecode = m_pfnXMLEncode = m_pfnURLEncode = m_pfnBase64Encode = nullptr;
    m_pfnUTF8ToMBCS = m_pfnMBCSToUTF8 = nullptr;
    m_pfnPasswordEncryptWithDateA = nullptr;
    m_pfnCodecFree = nullptr;
    return 0;
}

const char* CodecFunctionName(CodecFunction f) {
    switch (f) {
    case CODEC_XML_DECODE: return "KsvXMLDecode";
    case CODEC_XML_ENCODE: return "KsvXMLEncode";
    case CODEC_URL_ENCODE: return "KsvURLEncode";
    case CODEC_BASE64_ENCODE: return "KsvBase64Encode";
    case CODEC_UTF8_TO_MBCS: return "KsvUTF8ToMBCS";
    case CODEC_MBCS_TO_UTF8: return "KsvMBCSToUTF8";
    }
    return nullptr;
}

bool CodecConvert(CodecFunction f, const char* in, size_t len, CString* out, int* code) {
    CHttpXmlApp& app = TheApp();
    PFN_KSV_BYTES_TO_BYTES fn = nullptr;
    switch (f) {
    case CODEC_XML_DECODE: fn = app.m_pfnXMLDecode; break;
    case CODEC_XML_ENCODE: fn = app.m_pfnXMLEncode; break;
    case CODEC_URL_ENCODE: fn = app.m_pfnURLEncode; break;
    case CODEC_BASE64_ENCODE: fn = app.m_pfnBase64Encode; break;
    case CODEC_UTF8_TO_MBCS: fn = app.m_pfnUTF8ToMBCS; break;
    case CODEC_MBCS_TO_UTF8: fn = app.m_pfnMBCSToUTF8; break;
    }
    // Both outputs are set before the checks, so the early returns leave them defined.
    out->clear();
    *code = 0;
    // Empty input succeeds without calling the codec, even when none is bound.
    if (len == 0) return true;
    if (!fn || !app.m_pfnCodecFree) {
        *code = KSVCODEC_ERROR;
        return false;
    }
    // The codec takes the length as an INT, which a larger size would not fit.
    if (len > 0x7FFFFFFF) {
        *code = KSVCODEC_ERROR;
        return false;
    }
    LPSTR result = nullptr;
    INT resultLen = 0;
    int rc = fn(in, INT(len), &result, &resultLen);
    // Success without a buffer, or with length 0, is still success; the output just stays empty.
    if (rc == KSVCODEC_SUCCESS && result && resultLen > 0) {
        // The copy can run out of memory, and the codec's buffer must be released before the
        // exception moves on.
        try {
            out->assign(result, size_t(resultLen));
        } catch (...) {
            app.m_pfnCodecFree(result);
            throw;
        }
    }
    if (result) app.m_pfnCodecFree(result);
    *code = rc;
    return rc == KSVCODEC_SUCCESS;
}

CString CodecConvertOrThrow(CodecFunction f, const char* in, size_t len, const char* source, int line) {
    CString out;
    int code = 0;
    if (!CodecConvert(f, in, len, &out, &code)) {
        DebugLogError(CodecFunctionName(f), line, DWORD(code), source);
        // The two exception types become 14 and 160 in ErrorCodeFromException, so lack of memory
        // stays distinct from refused input.
        if (code == KSVCODEC_ERROR_ALLOCATE_FAILURE) AfxThrowMemoryException();
        AfxThrowInvalidArgException();
    }
    return out;
}

CString CodecEncryptWithDateOrThrow(const CString& plain, const CString& keyText, const char* source, int line) {
    CHttpXmlApp& app = TheApp();
    if (!app.m_pfnPasswordEncryptWithDateA || !app.m_pfnCodecFree) AfxThrowInvalidArgException();
    LPSTR result = nullptr;
    INT resultLen = 0;
    int rc = app.m_pfnPasswordEncryptWithDateA(plain.c_str(), INT(plain.size()), keyText.c_str(), INT(keyText.size()),
                                               &result, &resultLen);
    CString out;
    if (rc == KSVCODEC_SUCCESS && result && resultLen > 0) out.assign(result, size_t(resultLen));
    // Freed before the status is tested, so a buffer that came with a failure code is released
    // too.
    if (result) app.m_pfnCodecFree(result);
    if (rc != KSVCODEC_SUCCESS) {
        DebugLogError("KsvPasswordEncryptWithDateA", line, DWORD(rc), source);
        AfxThrowInvalidArgException();
    }
    return out;
}
