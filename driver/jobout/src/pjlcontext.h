#pragma once
// The PJL context shared by the stream writer, the fax command block and the digest.
#include <windows.h>

#include <cstdarg>
#include <string>

#include "kelbrin_job.h"  // SPOOLCALLBACK, PageInfo, PageHeader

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
    DWORD cbSize;  // PJL_SPOOL_SIZE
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
    FAXPOOL fax;  // lpData from GlobalAlloc, released with GlobalFree
    SPOOLCALLBACK lpfnSpool;
    HANDLE PrtDev;
};

extern PJLCMD* g_pBkPjlCmd;

// Appends one line formatted from UTF-16 and written as UTF-8; FALSE when it cannot be added.
BOOL out_text(LPCWSTR fmt, ...);
// Appends bytes to the spool buffer (flushing it, or passing a larger block straight on, as needed).
BOOL out_binary(LPCVOID lpData, DWORD dwSize);
// Hands the buffered bytes to the callback and empties the buffer.
void FlushPjlCmd();
// Hands a caller's block to the callback outside the buffer, then zeroes it and its size.
void SendSpool(LPBYTE lpData, DWORD* pdwSize);
// Sends an encoded page file with its framing; its size, or 0 when it could not be read.
DWORD ReadFileSetPjlCmd(LPCWSTR lpFileName);
// The framing, the bytes and the closing bracket of one page's data already in memory.
DWORD SetPjlCmdData(const BYTE* lpData, DWORD dwSize);
// The text a value selects in a table ending with a null entry; the default entry when out of range.
LPCWSTR validateArrang(const LPCWSTR* table, int value, int defaultIndex);
// A text for a quoted PJL value: quotes and control characters become '?', at most maxChars.
std::u16string PjlQuotedText(LPCWSTR text, size_t maxChars);

// Formats a UTF-16 line (%d %x %X %c %s %f with flags and width, %% for a percent sign) and
// converts it to UTF-8. The working buffer is sized from CalcPri; false when it cannot be had.
bool FormatPjlTextV(std::string* utf8, LPCWSTR fmt, va_list args);
