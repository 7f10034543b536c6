#pragma once
// Fax command block and digest, utility exports.
#include <windows.h>
#include <cstdarg>

// A fax command block (layout in the library's PJL context header): used bytes, size, data.
struct FAXPOOL;

// One destination of a fax command: UTF-16 texts, each terminated within its field.
struct FaxAddressEntry {
    WCHAR szShortCode[9];     // short entry code, sent for kinds 4 to 7
    WCHAR szAddress[51];      // fax number or mail address, sent for kinds 0 to 3
    WCHAR szFirstName[51];
    WCHAR szSecondName[31];
};
static_assert(sizeof(FaxAddressEntry) == 284, "FaxAddressEntry is 284 bytes");
static_assert(offsetof(FaxAddressEntry, szAddress) == 18, "address at 18");
static_assert(offsetof(FaxAddressEntry, szFirstName) == 120, "first name at 120");
static_assert(offsetof(FaxAddressEntry, szSecondName) == 222, "second name at 222");

// Destination kinds of SetPjlCmdFAXParam.
#define FAXDEST_NUMBER 0
#define FAXDEST_MAIL_TO 1
#define FAXDEST_MAIL_CC 2
#define FAXDEST_MAIL_BCC 3
#define FAXDEST_SHORT_NUMBER 4
#define FAXDEST_SHORT_MAIL_TO 5
#define FAXDEST_SHORT_MAIL_CC 6
#define FAXDEST_SHORT_MAIL_BCC 7
// Flags of SetPjlCmdFAXParam.
#define FAXPARAM_FIRST 0x1
#define FAXPARAM_LAST 0x4

// Object kinds of ModSec.
#define MODSEC_FILE 0
#define MODSEC_PRINTER 1

extern "C" {
// ---- Fax command block
DLLEXPORT BOOL WINAPI CreatePjlCmdFAXBuffer(FAXPOOL* lpFaxpool, DWORD dwSize);
DLLEXPORT void WINAPI FreePjlCmdFAXBuffer(FAXPOOL* lpFaxpool);
DLLEXPORT void WINAPI ClearPjlCmdFAXBuffer(FAXPOOL* lpFaxpool);
// Report 0 ON / 1 OFF; file format 0 TIFF, 1 TIFF-S, 2 PDF; cover page 0 off. Bytes appended.
DLLEXPORT int WINAPI SetPjlCmdFAX(FAXPOOL* lpFaxpool, int nReport, int nFileFormat, int nCoverPage,
                                  int nCoverPageNo, LPCWSTR lpszSubject, LPCWSTR lpszComment);
// Destinations of one kind from entries[*lpIndex] to entries[nCount - 1]. Bytes appended.
DLLEXPORT int WINAPI SetPjlCmdFAXParam(FAXPOOL* lpFaxpool, int nKind, const FaxAddressEntry* lpEntries,
                                       int nCount, int* lpIndex, DWORD dwFlags, BOOL bWithNames);
// Hands a copy of the block's bytes to the PJL context (written into the next job header).
DLLEXPORT BOOL WINAPI SetPjlFaxCmd(LPBYTE lpData, DWORD dwSize);
// Formats a UTF-16 line and appends it as UTF-8. Bytes appended.
DLLEXPORT int WINAPIV out_text_calc(FAXPOOL* lpFaxpool, LPCWSTR fmt, ...);

// ---- Digest
// The digest of a job as ANSI text (at most cbBuffer bytes, no terminator added beyond them).
DLLEXPORT BOOL WINAPI GetDigestA2(LPSTR lpBuffer, int cbBuffer, int nDataLength);
// The same as UTF-16 (at most cchBuffer characters); FALSE without touching the buffer below length 2.
DLLEXPORT BOOL WINAPI GetDigest2(LPWSTR lpBuffer, int cchBuffer, int nDataLength);

// ---- Memory and folders
DLLEXPORT LPVOID WINAPI kMemAlloc(SIZE_T cbSize);
DLLEXPORT void WINAPI kMemFree(LPVOID* lppMem);
DLLEXPORT BOOL WINAPI MakeFolder(LPCWSTR lpszFolder);
// Folder (260), base name (256), extension (256) of the calling program; 0 when all copies succeeded.
DLLEXPORT int WINAPI GetCurrentFolderAndModuleName(LPWSTR lpszFolder, LPWSTR lpszName, LPWSTR lpszExt);
DLLEXPORT int WINAPI SetLastDelimiterA(LPSTR lpszPath);
DLLEXPORT int WINAPI SetLastDelimiterW(LPWSTR lpszPath);
DLLEXPORT LPSTR WINAPI strLeft(LPCSTR lpszText, LPSTR lpszBuffer, int nLength);
DLLEXPORT BOOL WINAPI GetMyDocumentFolder(LPSTR lpszBuffer);
DLLEXPORT DWORD WINAPI GetFileDataLength(LPCWSTR lpszFile);

// ---- IPv4 addresses and host names
// Dotted text of the local host's first IPv4 address ("127.0.0.1" written first).
DLLEXPORT BOOL WINAPI GetIPAdddress(LPSTR lpBuffer);
DLLEXPORT BOOL WINAPI GetIPAdddressW(LPWSTR lpBuffer);
DLLEXPORT BOOL WINAPI GetPCIPAddressW(LPCWSTR lpszHost, LPWSTR lpBuffer, int cchBuffer);
DLLEXPORT BOOL WINAPI IPtoPCNameW(LPCWSTR lpszAddress, LPWSTR lpBuffer, int cchBuffer);
DLLEXPORT BOOL WINAPI ChkIPv4W(LPCWSTR lpszText);
DLLEXPORT BOOL WINAPI ChkIPv4(LPCSTR lpszText);

// ---- Text conversions (ANSI is the system's code page)
DLLEXPORT int WINAPI UTF16toSJIS(LPCWSTR lpszText, LPSTR lpBuffer, int cbBuffer);
DLLEXPORT int WINAPI SJIStoUTF16(LPCSTR lpszText, LPWSTR lpBuffer, int cchBuffer);
DLLEXPORT int WINAPI SJIStoUTF8(LPCSTR lpszText, LPSTR lpBuffer, int cbBuffer);
DLLEXPORT int WINAPI UTF16toUTF8(LPCWSTR lpszText, LPSTR lpBuffer, int cbBuffer);
DLLEXPORT int WINAPI UTF8toUTF16(LPCSTR lpszText, LPWSTR lpBuffer, int cchBuffer);

// ---- Programs in the user's session
DLLEXPORT BOOL WINAPI LaunchProcess_0(LPCWSTR lpszCommandLine, HANDLE* lphProcess);
DLLEXPORT BOOL WINAPI LaunchProcess(LPCWSTR lpszCommandLine, BOOL bWait);
DLLEXPORT void WINAPI LunchProcessActive(LPCWSTR lpszProgram, LPCWSTR lpszArgument);
DLLEXPORT BOOL WINAPI SetForegroundWindow2(HWND hWnd);

// ---- Cipher: RC4 keyed by the MD5 of the key; the text is at most 32 bytes.
DLLEXPORT BOOL WINAPI GetMD5(LPCSTR lpszKey, LPCSTR lpszText, LPBYTE lpOutput);

// ---- Browser, file association and library loading
DLLEXPORT BOOL WINAPI GetDefBrowser(LPWSTR lpBuffer);
DLLEXPORT BOOL WINAPI GetExecutable(LPCWSTR lpszExtension, LPWSTR lpBuffer);
// Loads a library from this library's folder, else the system folder, else by plain name.
DLLEXPORT HMODULE WINAPI LoadLibraryMyF(LPCWSTR lpFileName);
DLLEXPORT HMODULE WINAPI pridrvLoadLibrary(LPCWSTR lpszPrinter, LPCWSTR lpFileName);
DLLEXPORT BOOL WINAPI pridrvGetPrinterDriverFolder(LPCWSTR lpszPrinter, LPWSTR lpBuffer);
// The printer data value as text; the buffer holds MAX_PATH characters (a longer value fails).
DLLEXPORT BOOL WINAPI pridrvGetPrinterGUID(LPCWSTR lpszPrinter, LPCWSTR lpszValueName, LPWSTR lpBuffer);

// ---- Formatted length
// Number of characters that formatting fmt with args produces.
DLLEXPORT int WINAPI CalcPri(LPCWSTR fmt, va_list args);

// ---- Access rights: kind 0 file or folder, 1 printer.
DLLEXPORT BOOL WINAPI ModSec(LPCWSTR lpszObject, LPCWSTR lpszAccount, DWORD dwAccess, int nKind);
}
