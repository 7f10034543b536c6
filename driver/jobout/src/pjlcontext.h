#pragma once
// The PJL context shared by the stream writer, the fax command block and the digest.
#include <windows.h>

#include <cstdarg>
#include <string>

// Callback that takes dwSize bytes of finished stream; PrtDev is the caller's opaque handle.
typedef void (WINAPI *SPOOLCALLBACK)(HANDLE PrtDev, LPVOID lpData, DWORD dwSize);

// A fax command block: cbUsed bytes of UTF-8 text (no terminator) in a block of cbSize bytes.
struct FAXPOOL {
    DWORD cbUsed;
    DWORD cbSize;
    LPBYTE lpData;
};

#define PJL_SPOOL_SIZE 0x6400000
#define PJL_JOBNAME_MAX 256
#define PJL_PASSWORD_MAX 64

struct PJLSPOOL {
    LPBYTE lpData;
    DWORD cbUsed;
};

struct PJLCMD {
    // Last-sent page values, -1 when the context is made.
    SHORT sLastOrient;
    SHORT sLastPaper;
    SHORT sLastWidth;
    SHORT sLastHeight;
    SHORT sLastCasset;
    SHORT sLastPaperType;
    WCHAR szJobName[PJL_JOBNAME_MAX + 1];
    INT nLanguage;    // 0 printer, 1 fax, 2 TIFF device, 3 GDIX
    INT nFaxBrowser;  // 1 when the header's FaxBrowser is nonzero
    WCHAR cUserPassword[PJL_PASSWORD_MAX + 1];
    INT nPagesSent;
    PJLSPOOL spool;
    FAXPOOL fax;
    SPOOLCALLBACK lpfnSpool;
    HANDLE PrtDev;
};

extern PJLCMD* g_pBkPjlCmd;

// Formats a UTF-16 line (%d %x %X %c %s %f with flags and width, %% for a percent sign) and
// converts it to UTF-8. The working buffer is sized from CalcPri; false when it cannot be had.
bool FormatPjlTextV(std::string* utf8, LPCWSTR fmt, va_list args);
