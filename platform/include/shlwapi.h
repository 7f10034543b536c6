#pragma once
// File associations (HKEY_CLASSES_ROOT) and path helpers of the shell's light API.
#include "windef.h"

typedef DWORD ASSOCF;
#define ASSOCF_NONE 0x00000000
#define ASSOCF_INIT_NOREMAPCLSID 0x00000001
#define ASSOCF_INIT_BYEXENAME 0x00000002
#define ASSOCF_OPEN_BYEXENAME 0x00000002
#define ASSOCF_INIT_DEFAULTTOSTAR 0x00000004
#define ASSOCF_INIT_DEFAULTTOFOLDER 0x00000008
#define ASSOCF_NOUSERSETTINGS 0x00000010
#define ASSOCF_NOTRUNCATE 0x00000020
#define ASSOCF_VERIFY 0x00000040
#define ASSOCF_REMAPRUNDLL 0x00000080
#define ASSOCF_NOFIXUPS 0x00000100
#define ASSOCF_IGNOREBASECLASS 0x00000200
#define ASSOCF_INIT_IGNOREUNKNOWN 0x00000400

typedef enum {
    ASSOCSTR_COMMAND = 1,
    ASSOCSTR_EXECUTABLE,
    ASSOCSTR_FRIENDLYDOCNAME,
    ASSOCSTR_FRIENDLYAPPNAME,
    ASSOCSTR_NOOPEN,
    ASSOCSTR_SHELLNEWVALUE,
    ASSOCSTR_DDECOMMAND,
    ASSOCSTR_DDEIFEXEC,
    ASSOCSTR_DDEAPPLICATION,
    ASSOCSTR_DDETOPIC,
    ASSOCSTR_INFOTIP,
    ASSOCSTR_QUICKTIP,
    ASSOCSTR_TILEINFO,
    ASSOCSTR_CONTENTTYPE,
    ASSOCSTR_DEFAULTICON,
    ASSOCSTR_SHELLEXTENSION,
} ASSOCSTR;

extern "C" {
// The command or program associated with an extension (".txt") or a ProgID, for a verb
// ("open" when null). S_OK; S_FALSE with the size when pszOut is null; E_POINTER with the size
// when the buffer is too small and ASSOCF_NOTRUNCATE is set (else the text is cut);
// HRESULT_FROM_WIN32(ERROR_NO_ASSOCIATION) when nothing is registered.
DECLSPEC_EXPORT HRESULT WINAPI AssocQueryStringW(ASSOCF flags, ASSOCSTR str, LPCWSTR pszAssoc, LPCWSTR pszExtra,
                                                 LPWSTR pszOut, DWORD* pcchOut);

DECLSPEC_EXPORT BOOL WINAPI PathFileExistsW(LPCWSTR pszPath);
DECLSPEC_EXPORT BOOL WINAPI PathRemoveFileSpecW(LPWSTR pszPath);
DECLSPEC_EXPORT BOOL WINAPI PathAppendW(LPWSTR pszPath, LPCWSTR pszMore);
DECLSPEC_EXPORT LPWSTR WINAPI PathAddBackslashW(LPWSTR pszPath);
DECLSPEC_EXPORT LPWSTR WINAPI PathFindFileNameW(LPCWSTR pszPath);
DECLSPEC_EXPORT LPWSTR WINAPI PathFindExtensionW(LPCWSTR pszPath);
}

#define AssocQueryString AssocQueryStringW
#define PathFileExists PathFileExistsW
#define PathRemoveFileSpec PathRemoveFileSpecW
#define PathAppend PathAppendW
#define PathAddBackslash PathAddBackslashW
#define PathFindFileName PathFindFileNameW
#define PathFindExtension PathFindExtensionW
