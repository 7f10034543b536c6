#pragma once
// Mistlan.dll: MMR (ITU-T T.6) page encoder, multi-page TIFF writer and 90-degree rotator for
// 1-bit rows (most significant bit leftmost, 1 = white, rows of ((width + 15) / 16) * 2 bytes).
// All file access goes through the caller's callbacks on the caller's file handle.
#include <windows.h>

// Writes cb bytes; TRUE when all were written.
typedef BOOL (WINAPI *EncoderWriteCallback)(HANDLE hFile, LPCVOID lpBuffer, DWORD cb);
// Reads cb bytes; TRUE when all were read.
typedef BOOL (WINAPI *EncoderReadCallback)(HANDLE hFile, LPVOID lpBuffer, DWORD cb);
// Moves the file position (origin 0 begin, 1 current, 2 end); returns the new position.
typedef LONG (WINAPI *EncoderSeekCallback)(HANDLE hFile, LONG lDistance, DWORD dwOrigin);

// Caller-owned state blocks, zeroed before the first init call.
#define TIFF_ENCODE_STATE_SIZE 1976
#define FAX_ENCODE_STATE_SIZE 984
#define ROTATE_STATE_SIZE 48

#define ENCODE_CODING_MMR 1

// Results of every call: 0 when it did all it was asked, else one of these.
#define ENCODE_OK 0
#define ENCODE_ERROR_PARAMETER 1  // null pointer, size zero, negative or above ENCODE_MAX_SIDE, coding not MMR
#define ENCODE_ERROR_MEMORY 2
#define ENCODE_ERROR_WRITE 3      // the write callback failed; later calls of the page do nothing
#define ENCODE_ERROR_READ 4       // the read callback failed or read short; missing bytes are white
#define ENCODE_ERROR_SEEK 5       // the seek callback failed or gave an unexpected position
#define ENCODE_ERROR_ROWS 6       // more rows than the page has left: those that fit were taken
#define ENCODE_ERROR_STATE 7      // no page started on this state block
#define ENCODE_ERROR_FORMAT 8     // the file to append to is not a TIFF file this writer can extend

// Largest width or height accepted, in pixels.
#define ENCODE_MAX_SIDE 1048576

// Conventions of the encoder calls:
// - fill is the value of the caller's padding bits beyond the width (255: white). Padding bits
//   are never coded, so any value is accepted.
// - sCoding must be ENCODE_CODING_MMR; other codings are refused.
// - The rows of a page may come in any number of Out calls. Rows past the page height are
//   ignored (ENCODE_ERROR_ROWS); rows missing at the Free call are coded as white, so the
//   data always holds the height given to the Init call.
// - The MMR data of a page ends with the end-of-facsimile-block, zero bits filling its last byte.
// - A second Init on a live block discards the unfinished page and starts anew.
// - The TIFF writer takes the file from its end: an empty file gets the header, a file holding
//   pages from this writer gets the next page linked after its last one. sResolution (dots per
//   inch) must be positive there; the MMR data ignores it. A page whose data could not all be
//   written is left out of the page chain, so the file stays readable.
// - The rotator needs the whole source within reach of the seek callback (below 2 GiB) and
//   reads it in bands of whole rows; bytes it cannot read are white
//   (ENCODE_ERROR_READ). Rows asked for past the turned height are not written (ENCODE_ERROR_ROWS).
//   Between calls it holds memory only while a page is handed out a few rows at a time: a cache
//   of at most 1 MiB, released with the last row or by the next RotateInit on the block.

extern "C" {
// Starts a TIFF page (coding 1 = T.6) in the file; called again on the same file, it appends the
// next page of a multi-page TIFF. fill is the value the caller passes as 255.
DLLEXPORT int WINAPI TiffEncodeInit(LPVOID pState, LONG lWidth, LONG lHeight, BYTE fill, SHORT sCoding,
                                    SHORT sResolution, EncoderWriteCallback pfnWrite,
                                    EncoderReadCallback pfnRead, EncoderSeekCallback pfnSeek, HANDLE hFile);
DLLEXPORT int WINAPI TiffEncodeOut(LPVOID pState, LPBYTE lpRows, LONG lRows);
DLLEXPORT int WINAPI TiffEncodeFree(LPVOID pState);

// Raw MMR data of one page into the file.
DLLEXPORT int WINAPI FaxEncodeInit(LPVOID pState, LONG lWidth, LONG lHeight, BYTE fill, SHORT sCoding,
                                   SHORT sResolution, EncoderWriteCallback pfnWrite,
                                   EncoderReadCallback pfnRead, EncoderSeekCallback pfnSeek, HANDLE hFile);
DLLEXPORT int WINAPI FaxEncodeOut(LPVOID pState, LPBYTE lpRows, LONG lRows);
DLLEXPORT int WINAPI FaxEncodeFree(LPVOID pState);

// Prepares a 90-degree turn of the raw 1-bit image in the file: the turned image is lRotHeight
// rows (= source width) of lRotWidth pixels (= source height).
DLLEXPORT int WINAPI RotateInit(LPVOID pState, LONG lRotHeight, LONG lRotWidth, EncoderReadCallback pfnRead,
                                EncoderSeekCallback pfnSeek, HANDLE hFile);
// The next lRows rows of the image turned right (clockwise).
DLLEXPORT int WINAPI RotateOut(LPVOID pState, LPBYTE lpDest, LONG lRows);
// The next lRows rows of the image turned left (counter-clockwise).
DLLEXPORT int WINAPI LeftRotateOut(LPVOID pState, LPBYTE lpDest, LONG lRows);
}
