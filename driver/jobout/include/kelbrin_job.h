/*
 * Fixes the byte layout of a page buffer and declares the calls that work on pages and the print
 * stream. A buffer begins with a PageInfo, continues with a PageHeader and a packed bitmap header,
 * and the rows follow. Both sides must agree on every offset, so the fields have fixed widths and
 * static_asserts stop the build when one moves. InitializeImage and InitPjlCmd each take a spool
 * callback and a device handle; finished stream bytes go to that callback.
 */
#pragma once
// Job exports: page exchange, PJL layer, booklet.
#include <windows.h>

#include <cstddef>

// Device kinds of PageInfo.DevId.
#define PI_DEVID_FAX 1
#define PI_DEVID_TIF 3
#define PI_DEVID_PRI 11

// MultPagePrint value of a booklet page.
#define PH_MULTPAGE_BOOKLET 9

// Bytes of the record in front of the rows of a page buffer.
#define PAGE_RECORD_SIZE 702
// A 14-byte file header, a 40-byte information header and 8 bytes of palette.
#define PAGE_BITMAP_HEADER_SIZE 62

// Bitmap description carried in PageInfo (informational, fixed 32-bit layout).
struct PageBitmapDesc {
    INT32 bmType;
    INT32 bmWidth;
    INT32 bmHeight;
    INT32 bmWidthBytes;
    INT16 bmPlanes;
    INT16 bmBitsPixel;
    // A 32-bit integer where the Windows BITMAP has a pointer, so the structure stays 24 bytes in
    // 32-bit and 64-bit processes alike.
    INT32 bmBits;
};
static_assert(sizeof(PageBitmapDesc) == 24);

struct PageInfo {
    INT32 DevId;
    // Keeps iBmpHdr at offset 8.
    BYTE reserved1[4];
    PageBitmapDesc iBmpHdr;
    INT16 BmpRotate;
    INT16 dmLogPixels;
    WCHAR DriverName[46];
};
static_assert(sizeof(PageInfo) == 128);
static_assert(offsetof(PageInfo, iBmpHdr) == 8);
static_assert(offsetof(PageInfo, BmpRotate) == 32);
static_assert(offsetof(PageInfo, dmLogPixels) == 34);
static_assert(offsetof(PageInfo, DriverName) == 36);

// Counts of WCHARs, not bytes: 68 take 136 bytes, which puts UserPassword at 256 + 136 = 392.
// Changing either count shifts every field behind it.
#define PH_FAXUSERNAME_CHARS 68
#define PH_USERPASSWORD_CHARS 36

// Always 512 bytes. The reserved arrays hold the later fields at their offsets, so a new field
// should be carved out of one of them and not inserted between existing fields.
struct PageHeader {
    INT32 Length;
    INT16 Resolution;
    INT16 Width;
    INT16 Height;
    INT16 Coding;
    INT16 CopyNum;
    INT16 Paper;
    INT16 Orient;
    INT16 Casset;
    INT16 Collated;
    INT16 Priority;
    INT16 Outbin;
    INT16 PaperType;
    INT16 TonerSaving;
    INT16 OutputOder;
    INT16 Stack;
    INT16 Duplex;
    INT16 DuplexBinding;
    INT16 MultPagePrint;
    INT16 MultPageBorder;
    INT16 MultPageOrder;
    INT16 MultPageView;
    INT16 Zoom;
    INT16 ZoomOutputPaper;
    INT16 ZoomNumber;
    BYTE reserved1[4];
    INT16 Angle;
    INT16 Punch;
    INT16 PunchHoles;
    INT16 Staple;
    INT16 StaplePoint;
    INT16 SecurityPrint;
    INT16 IsSupportedPrinter;
    INT16 LetterHeadPageDuplex;
    INT16 SlowSpeedUI;
    INT16 SlowSpeed;
    INT16 DriverNupPJLCommandSend;
    // Covers offsets 78 to 151, so that FaxAuto lands on 152.
    BYTE reserved2[74];
    INT16 FaxAuto;
    INT16 reserved3;
    INT16 FaxTxDocList;
    BYTE reserved4[98];
    WCHAR FaxUserName[PH_FAXUSERNAME_CHARS];
    WCHAR UserPassword[PH_USERPASSWORD_CHARS];
    INT16 FaxBrowser;
    INT16 FaxItem;
    INT16 CRISSCROSS;
    INT16 reserved5;
    INT16 PrinterRotatePJLCommandSend;
    INT16 PageRotate180;
    BYTE reserved6[36];
};
static_assert(sizeof(PageHeader) == 512);
static_assert(offsetof(PageHeader, Resolution) == 4);
static_assert(offsetof(PageHeader, Coding) == 10);
static_assert(offsetof(PageHeader, MultPagePrint) == 38);
static_assert(offsetof(PageHeader, ZoomNumber) == 50);
static_assert(offsetof(PageHeader, Angle) == 56);
static_assert(offsetof(PageHeader, IsSupportedPrinter) == 68);
static_assert(offsetof(PageHeader, DriverNupPJLCommandSend) == 76);
static_assert(offsetof(PageHeader, FaxAuto) == 152);
static_assert(offsetof(PageHeader, FaxTxDocList) == 156);
static_assert(offsetof(PageHeader, FaxUserName) == 256);
static_assert(offsetof(PageHeader, UserPassword) == 392);
static_assert(offsetof(PageHeader, FaxBrowser) == 464);
static_assert(offsetof(PageHeader, CRISSCROSS) == 468);
static_assert(offsetof(PageHeader, PrinterRotatePJLCommandSend) == 472);
static_assert(offsetof(PageHeader, PageRotate180) == 474);

#pragma pack(push, 1)
// Bitmap file header, information header and the two palette entries, as one 62-byte block.
struct PageBitmapHeader {
    BYTE bfType[2];        // "BM"
    // Sits at offset 2 only because of the one-byte packing; default alignment would move it to 4.
    // For 1000 bytes of rows it holds 1062.
    UINT32 bfSize;         // row bytes + 62
    UINT16 bfReserved1;
    UINT16 bfReserved2;
    UINT32 bfOffBits;      // 62
    UINT32 biSize;         // 40
    INT32 biWidth;
    INT32 biHeight;
    UINT16 biPlanes;
    UINT16 biBitCount;
    UINT32 biCompression;
    UINT32 biSizeImage;
    INT32 biXPelsPerMeter;
    INT32 biYPelsPerMeter;
    UINT32 biClrUsed;
    UINT32 biClrImportant;
    // Two four-byte palette entries, which bring the header from 54 to 62 bytes.
    BYTE bmiColors[8];     // black, then white
};
#pragma pack(pop)
static_assert(sizeof(PageBitmapHeader) == PAGE_BITMAP_HEADER_SIZE);
static_assert(offsetof(PageBitmapHeader, biSize) == 14);
static_assert(offsetof(PageBitmapHeader, bmiColors) == 54);

// Offsets of the parts of a page buffer.
#define PAGE_INFO_OFFSET 0
#define PAGE_HEADER_OFFSET 128
#define PAGE_BITMAP_OFFSET 640
// These checks tie the literal offsets to the structures: 128 + 512 = 640, and 640 + 62 = 702,
// where the rows begin.
static_assert(PAGE_HEADER_OFFSET == sizeof(PageInfo));
static_assert(PAGE_BITMAP_OFFSET == sizeof(PageInfo) + sizeof(PageHeader));
static_assert(PAGE_RECORD_SIZE == PAGE_BITMAP_OFFSET + sizeof(PageBitmapHeader));

// Takes dwSize bytes of finished stream; PrtDev is the caller's handle given to InitializeImage.
typedef void (WINAPI *SPOOLCALLBACK)(HANDLE PrtDev, LPVOID lpData, DWORD dwSize);

// Declared by name only, since the exports below use these types solely through pointers.
struct INIPORT;
struct BookletPageNode;

extern "C" {
// Page exchange.
DLLEXPORT BOOL WINAPI InitializeImage(LPCWSTR lpDocName, SPOOLCALLBACK lpfnSpool, HANDLE PrtDev);
DLLEXPORT BOOL WINAPI XChgImage(LPBYTE pBuffer, DWORD cBuf);
DLLEXPORT BOOL WINAPI TerminateImage(LPWSTR lpDigest);

// PJL layer.
DLLEXPORT BOOL WINAPI InitPjlCmd(LPCWSTR lpDocName, SPOOLCALLBACK lpfnSpool, HANDLE PrtDev);
DLLEXPORT void WINAPI EndPjlCmd();
// The page information is read-only here, but the header is not const, so a caller should not
// count on it being unchanged afterwards. RotateLeftRightAngle has the same arrangement.
DLLEXPORT void WINAPI SetPjlCmd(const PageInfo* pInfo, PageHeader* pHeader, BOOL bGdix);
DLLEXPORT void WINAPI ClearPjlCmd();
DLLEXPORT BOOL WINAPI SetPjlCmdHeader(DWORD dwLength);
DLLEXPORT BOOL WINAPI SetPjlCmdEnd();
DLLEXPORT DWORD WINAPI GetServiceNo();

// Booklet imposition and 90-degree rotation.
DLLEXPORT DWORD WINAPI BookletSend(INIPORT* pIniPort, DWORD dwTotalPages);
DLLEXPORT DWORD WINAPI SendBookletData(INIPORT* pIniPort, BookletPageNode* pFirst, BookletPageNode* pSecond,
                                       DWORD dwSide, DWORD dwSides);
DLLEXPORT void WINAPI AllDeleteBookFileList(INIPORT* pIniPort);
DLLEXPORT BOOL WINAPI Rotate180(HANDLE hSource, HANDLE hTarget, LPBYTE lpWork, LPBYTE lpWork2, DWORD dwBlockSize);
DLLEXPORT void WINAPI RotateLeftRightOut(INIPORT* pIniPort, LPVOID pRotateState, LPBYTE lpDest, LONG lRows);
DLLEXPORT void WINAPI RotateLeftRightAngle(const PageInfo* pInfo, PageHeader* pHeader);
}
