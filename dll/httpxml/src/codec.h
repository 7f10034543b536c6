#pragma once
// The application object: the codec library it loads at attach and the eight functions it binds.
#include <windows.h>

#include <ksvcodec.h>

#include "framework.h"

class CHttpXmlApp {
public:
    ~CHttpXmlApp();
    BOOL InitInstance(HINSTANCE instance);
    int ExitInstance();

    HINSTANCE m_hInstance = nullptr;
    HMODULE m_hCodec = nullptr;
    PFN_KSV_BYTES_TO_BYTES m_pfnXMLDecode = nullptr;
    PFN_KSV_BYTES_TO_BYTES m_pfnXMLEncode = nullptr;
    PFN_KSV_BYTES_TO_BYTES m_pfnURLEncode = nullptr;
    PFN_KSV_BYTES_TO_BYTES m_pfnBase64Encode = nullptr;
    PFN_KSV_PASSWORD_A m_pfnPasswordEncryptWithDateA = nullptr;
    PFN_KSV_BYTES_TO_BYTES m_pfnUTF8ToMBCS = nullptr;
    PFN_KSV_BYTES_TO_BYTES m_pfnMBCSToUTF8 = nullptr;
    PFN_KSV_CODEC_FREE m_pfnCodecFree = nullptr;
};

CHttpXmlApp& TheApp();

enum CodecFunction { CODEC_XML_DECODE, CODEC_XML_ENCODE, CODEC_URL_ENCODE, CODEC_BASE64_ENCODE, CODEC_UTF8_TO_MBCS,
                     CODEC_MBCS_TO_UTF8 };

// Runs one of the byte-to-byte codec functions. On failure the codec's code is logged under the
// function's name with the caller's source and line, and *code receives it; the result is then empty.
bool CodecConvert(CodecFunction f, const char* in, size_t len, CString* out, int* code);
// The same, raising an invalid-argument failure when the codec fails.
CString CodecConvertOrThrow(CodecFunction f, const char* in, size_t len, const char* source, int line);
CString CodecEncryptWithDateOrThrow(const CString& plain, const CString& keyText, const char* source, int line);
const char* CodecFunctionName(CodecFunction f);
