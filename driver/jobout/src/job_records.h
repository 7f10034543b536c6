#pragma once
// The job state behind the page exchange: exchange, port record, job record, booklet nodes.
#include <windows.h>

#include <cstddef>

#include "kelbrin_job.h"
#include "mistlan.h"

#define BOOKLET_NODE_TAG 0x5450424B  // 'K','B','P','T' in memory order

struct BookletPageNode {
    DWORD dwTag;
    DWORD dwSize;
    BookletPageNode* pNext;
    DWORD PageNo;
    DWORD PageSize;
    HANDLE hFile;
    WCHAR szBookFileName[MAX_PATH];
    PageInfo info;
    PageHeader header;
};
static_assert(offsetof(BookletPageNode, pNext) == 8);
static_assert(offsetof(BookletPageNode, szBookFileName) == 32);
static_assert(sizeof(void*) != 8 || sizeof(BookletPageNode) == 1192);

struct INIJOB {
    INIPORT* pIniPort;
    DWORD PageSize;
    DWORD TotalPages;
    DWORD BlockSize;
    DWORD WidthBytes;
    BookletPageNode* pBookFileList;
    BookletPageNode* pCurBookFile;
    HANDLE hTiffFile;
    HANDLE hTempFile;
    HANDLE h180RFile;
    HANDLE hMmrFile;
    WCHAR szTiffFileName[MAX_PATH];
    WCHAR szTempFileName[MAX_PATH];
    WCHAR sz180RFileName[MAX_PATH];
    WCHAR szMmrFileName[MAX_PATH];
    LPBYTE pBitMap;
    BYTE TiffState[TIFF_ENCODE_STATE_SIZE];
    BYTE MmrState[FAX_ENCODE_STATE_SIZE];
    PageInfo info;
    PageHeader header;
    PageBitmapHeader bmp;
    // The multi-page file of TIFF-device pages, apart from hTiffFile so that a fax page of the same
    // job never takes its place.
    HANDLE hTifJobFile;
    WCHAR szTifJobFileName[MAX_PATH];
    DWORD dwTifJobPages;  // pages whole in that file
    BOOL bTifJobDamaged;  // a failed page left the file's page chain unsound: it is not sent
    // The first failure of a page whose result comes only with TerminateImage (TIFF-device pages,
    // booklet pages and sides); TerminateImage reports it.
    DWORD dwJobError;
};

struct INIPORT {
    INIJOB* pIniJob;
    DWORD dwKind;
};

struct IMGXCHG {
    INIPORT* pIniPort;
    DWORD dwFirstPageSize;
};

#pragma GCC visibility push(hidden)
extern IMGXCHG* g_pBkImgXChg;
#pragma GCC visibility pop

// Row length of a page of the given width: whole 16-bit words.
inline DWORD PageWidthBytes(LONG width) { return (DWORD)(((width + 15) / 16) * 2); }

// About 16 MiB in whole rows (the Coding 2 rule differs), never below one row.
DWORD PageBlockSize(DWORD widthBytes, SHORT coding);

// Temporary files of a job (job_files.cpp).
// The folder for temporary files into a MAX_PATH buffer; FALSE (and an empty name) when none.
BOOL InitalizePortMonTempFolder(LPWSTR lpFolder);
// A fresh temporary file with the prefix, opened for reading and writing, unshared; with lpExt the
// name's last three characters become that extension. INVALID_HANDLE_VALUE on failure (no file left).
HANDLE CreateJobTempFile(LPCWSTR lpPrefix, LPCWSTR lpExt, LPWSTR lpName);
// Closes the handle if open and deletes the file if named; both are reset.
void CloseAndDeleteJobFile(HANDLE* phFile, LPWSTR lpName);
void CloseJobFile(HANDLE* phFile);
// Reads cb bytes; missing bytes of a short read are white (0xFF). TRUE when all were read.
BOOL ReadJobFile(HANDLE hFile, LPVOID lpBuffer, DWORD cb);
// Writes cb bytes; FALSE with the reason in the last error when not all were written (a short
// write is ERROR_DISK_FULL).
BOOL WriteJobFile(HANDLE hFile, LPCVOID lpBuffer, DWORD cb);
// Reads the whole file into a new block (free with std::free); FALSE when it cannot be opened or read.
BOOL LoadJobFile(LPCWSTR lpName, LPBYTE* ppData, DWORD* pcb);

// Callbacks handed to the encoder.
BOOL WINAPI JobEncoderWrite(HANDLE hFile, LPCVOID lpBuffer, DWORD cb);
BOOL WINAPI JobEncoderRead(HANDLE hFile, LPVOID lpBuffer, DWORD cb);
LONG WINAPI JobEncoderSeek(HANDLE hFile, LONG lDistance, DWORD dwOrigin);

// The reason of a failed step: the thread's last error, or the fallback when none was set.
DWORD StepError(DWORD dwFallback);
// The reason of an encoder or rotator result other than ENCODE_OK.
DWORD EncoderError(int rc);
// Drops the page an encoder state block holds, without writing anything more to its file.
void DiscardTiffEncoder(LPVOID pState);
void DiscardFaxEncoder(LPVOID pState);
// Keeps the first failure of the job for TerminateImage.
void NoteJobError(INIJOB* job, DWORD dwError);
// The next rows of a page turned by 90 degrees in the direction its own records give; an encoder result.
int TurnRows(const PageInfo* pInfo, const PageHeader* pHeader, LPVOID pRotateState, LPBYTE lpDest, LONG lRows);
// Sends the booklet pages collected so far as sides; FALSE (the reason noted in the job) when a side failed.
BOOL SendCollectedBooklet(INIPORT* pIniPort);

// Sends an encoded page file after its page settings: the settings are written only once the file
// has been read, so a page that cannot be sent leaves the stream and the last-sent values as they were.
DWORD SendEncodedPage(const PageInfo* pInfo, PageHeader* pHeader, LPCWSTR lpFileName);
