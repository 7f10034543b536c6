// Page exchange: the three job exports and the job state behind them.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "job_records.h"
#include "job_testhook.h"
#include "joblog.h"
#include "kelbrin_job.h"
#include "kelbrin_util.h"
#include "mistlan.h"
#include "pjlcontext.h"

IMGXCHG* g_pBkImgXChg = nullptr;

namespace {

int g_nFailPageReads = 0;

INIJOB* NewJob(INIPORT* port) {
    auto* job = static_cast<INIJOB*>(std::calloc(1, sizeof(INIJOB)));
    if (!job) return nullptr;
    job->pIniPort = port;
    job->hTiffFile = job->hTempFile = job->h180RFile = job->hMmrFile = INVALID_HANDLE_VALUE;
    return job;
}

void FreeWorkBuffer(INIJOB* job) {
    std::free(job->pBitMap);
    job->pBitMap = nullptr;
}

// The page record in the log, without the bytes of the user name and password fields.
void LogPageRecord(const BYTE* pBuffer) {
    DebugLogDump("PageInfo", pBuffer + PAGE_INFO_OFFSET, sizeof(PageInfo));
    const BYTE* h = pBuffer + PAGE_HEADER_OFFSET;
    DebugLogDump("PageHeader", h, offsetof(PageHeader, FaxUserName));
    DebugLogDump("PageHeader+464", h + offsetof(PageHeader, FaxBrowser), sizeof(PageHeader) - offsetof(PageHeader, FaxBrowser));
}

// The record must describe the rows that follow it: refuse anything that would divide by zero or
// make the encoder read past the buffer.
bool PageIsConsistent(const PageHeader& h, DWORD cBuf) {
    if (h.Width <= 0 || h.Height <= 0) return false;
    if (h.Length < PAGE_BITMAP_HEADER_SIZE) return false;
    ULONGLONG rowBytes = (ULONGLONG)cBuf - PAGE_RECORD_SIZE;
    if (rowBytes != (ULONGLONG)(DWORD)h.Length - PAGE_BITMAP_HEADER_SIZE) return false;
    return rowBytes >= (ULONGLONG)PageWidthBytes(h.Width) * (ULONGLONG)h.Height;
}

void EncodeRows(INIJOB* job, LPBYTE rows, LONG count) {
    if (count <= 0) return;
    if (job->info.DevId == PI_DEVID_FAX || job->info.DevId == PI_DEVID_TIF)
        TiffEncodeOut(job->TiffState, rows, count);
    else
        FaxEncodeOut(job->MmrState, rows, count);
}

// Drops whatever a failed page left open; the job goes on with the next page.
void AbandonPage(INIJOB* job) {
    FreeWorkBuffer(job);
    CloseAndDeleteJobFile(&job->hTempFile, job->szTempFileName);
    CloseAndDeleteJobFile(&job->hMmrFile, job->szMmrFileName);
    if (job->info.DevId != PI_DEVID_TIF) CloseAndDeleteJobFile(&job->hTiffFile, job->szTiffFileName);
}

BOOL StoreBookletPage(INIJOB* job, const BYTE* rows, DWORD rowBytes) {
    auto* node = static_cast<BookletPageNode*>(std::calloc(1, sizeof(BookletPageNode)));
    if (!node) {
        DebugLogW(u"XChgImage: no booklet node\n");
        AllDeleteBookFileList(job->pIniPort);
        return FALSE;
    }
    node->dwTag = BOOKLET_NODE_TAG;
    node->dwSize = sizeof(BookletPageNode);
    node->PageNo = job->TotalPages;
    node->PageSize = job->PageSize;
    node->info = job->info;
    node->header = job->header;
    node->hFile = CreateJobTempFile(u"Tif", nullptr, node->szBookFileName);
    if (node->hFile == INVALID_HANDLE_VALUE) {
        std::free(node);
        AllDeleteBookFileList(job->pIniPort);
        return FALSE;
    }
    node->pNext = job->pBookFileList;
    job->pBookFileList = node;
    job->pCurBookFile = node;
    WriteJobFile(node->hFile, &job->bmp, sizeof(PageBitmapHeader));
    WriteJobFile(node->hFile, rows, rowBytes);
    CloseJobFile(&node->hFile);
    return FALSE;  // taken, nothing sent yet
}

}  // namespace

DWORD PageBlockSize(DWORD widthBytes, SHORT coding) {
    if (widthBytes == 0) return 0;
    if (coding == 2) return widthBytes * (0x20000 / widthBytes) * 128;
    return widthBytes * (0x1000000 / widthBytes);
}

void WINAPI JobTestFailPageReads(int count) { g_nFailPageReads = count; }

PJLCMD* WINAPI JobTestPjlContext() { return g_pBkPjlCmd; }

DWORD SendEncodedPage(const PageInfo* pInfo, PageHeader* pHeader, LPCWSTR lpFileName) {
    LPBYTE data = nullptr;
    DWORD size = 0;
    BOOL loaded = LoadJobFile(lpFileName, &data, &size);
    if (g_nFailPageReads > 0) {
        --g_nFailPageReads;
        loaded = FALSE;
    }
    if (!loaded || size == 0) {
        std::free(data);
        DebugLogW(u"SendEncodedPage: page file not read, page not sent\n");
        return 0;
    }
    SetPjlCmd(pInfo, pHeader, FALSE);
    DWORD sent = SetPjlCmdData(data, size);
    std::free(data);
    return sent;
}

BOOL WINAPI InitializeImage(LPCWSTR lpDocName, SPOOLCALLBACK lpfnSpool, HANDLE PrtDev) {
    DebugLogW(u"InitializeImage\n");
    if (IMGXCHG* x = g_pBkImgXChg) {
        // The previous job was not terminated: it goes on.
        if (!x->pIniPort) x->pIniPort = static_cast<INIPORT*>(std::calloc(1, sizeof(INIPORT)));
        if (x->pIniPort && !x->pIniPort->pIniJob) x->pIniPort->pIniJob = NewJob(x->pIniPort);
        if (x->pIniPort && x->pIniPort->pIniJob) {
            INIJOB* job = x->pIniPort->pIniJob;
            FreeWorkBuffer(job);
            CloseAndDeleteJobFile(&job->hTempFile, job->szTempFileName);
        }
        x->dwFirstPageSize = 0;
        return TRUE;
    }
    auto* x = static_cast<IMGXCHG*>(std::calloc(1, sizeof(IMGXCHG)));
    auto* port = static_cast<INIPORT*>(std::calloc(1, sizeof(INIPORT)));
    INIJOB* job = port ? NewJob(port) : nullptr;
    if (!x || !port || !job || !InitPjlCmd(lpDocName, lpfnSpool, PrtDev)) {
        std::free(job);
        std::free(port);
        std::free(x);
        g_pBkImgXChg = nullptr;
        return FALSE;
    }
    port->pIniJob = job;
    x->pIniPort = port;
    g_pBkImgXChg = x;
    return TRUE;
}

BOOL WINAPI XChgImage(LPBYTE pBuffer, DWORD cBuf) {
    IMGXCHG* x = g_pBkImgXChg;
    if (!x || !x->pIniPort || !x->pIniPort->pIniJob) {
        DebugLogW(u"XChgImage: no job\n");
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!pBuffer || cBuf < PAGE_RECORD_SIZE) {
        DebugLogW(u"XChgImage: buffer of %d bytes refused\n", (int)cBuf);
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    PageHeader given;
    std::memcpy(&given, pBuffer + PAGE_HEADER_OFFSET, sizeof(given));
    if (!PageIsConsistent(given, cBuf)) {
        DebugLogW(u"XChgImage: page record and buffer disagree (%d x %d, Length %d, cBuf %d)\n", (int)given.Width,
                  (int)given.Height, (int)given.Length, (int)cBuf);
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    LogPageRecord(pBuffer);

    INIJOB* job = x->pIniPort->pIniJob;
    std::memcpy(&job->info, pBuffer + PAGE_INFO_OFFSET, sizeof(PageInfo));
    std::memcpy(&job->header, pBuffer + PAGE_HEADER_OFFSET, sizeof(PageHeader));
    std::memcpy(&job->bmp, pBuffer + PAGE_BITMAP_OFFSET, sizeof(PageBitmapHeader));
    job->PageSize = cBuf - PAGE_RECORD_SIZE;
    const LPBYTE rows = pBuffer + PAGE_RECORD_SIZE;
    const DWORD rowBytes = job->PageSize;
    const LONG devId = job->info.DevId;
    const bool faxOrTif = devId == PI_DEVID_FAX || devId == PI_DEVID_TIF;
    // Only printer pages are collected for a booklet; a fax or TIFF page is always encoded at once.
    const bool booklet = job->header.MultPagePrint == PH_MULTPAGE_BOOKLET && !faxOrTif;
    const bool rotate = !booklet && job->info.BmpRotate != 0;
    const DWORD srcWidthBytes = PageWidthBytes(job->header.Width);
    const LONG srcHeight = job->header.Height;

    if (!booklet) {
        if (rotate) {
            std::swap(job->header.Width, job->header.Height);
            job->hTempFile = CreateJobTempFile(u"Rot", nullptr, job->szTempFileName);
            if (job->hTempFile == INVALID_HANDLE_VALUE) return FALSE;
        }
        job->WidthBytes = PageWidthBytes(job->header.Width);
        job->BlockSize = std::max(PageBlockSize(job->WidthBytes, job->header.Coding), job->PageSize);
        job->pBitMap = static_cast<LPBYTE>(std::calloc(1, std::max(job->BlockSize, rowBytes)));
        if (!job->pBitMap) {
            AbandonPage(job);
            return FALSE;
        }
    }

    ++job->TotalPages;
    job->header.Coding = 1;

    const LONG width = job->header.Width, height = job->header.Height;
    const SHORT coding = job->header.Coding, resolution = job->header.Resolution;
    if (booklet) return StoreBookletPage(job, rows, rowBytes);

    if (devId == PI_DEVID_FAX || devId == PI_DEVID_TIF) {
        // A fax page starts a file of its own; the pages of a TIFF job go on in the one file.
        if (devId == PI_DEVID_FAX)
            job->hTiffFile = CreateJobTempFile(u"Fax", u"ttt", job->szTiffFileName);
        else if (job->hTiffFile == INVALID_HANDLE_VALUE)
            job->hTiffFile = CreateJobTempFile(u"Tif", u"tif", job->szTiffFileName);
        if (job->hTiffFile == INVALID_HANDLE_VALUE) {
            AbandonPage(job);
            return FALSE;
        }
        std::memset(job->TiffState, 0, sizeof(job->TiffState));
        TiffEncodeInit(job->TiffState, width, height, 255, coding, resolution, JobEncoderWrite, JobEncoderRead,
                       JobEncoderSeek, job->hTiffFile);
    } else {
        job->hMmrFile = CreateJobTempFile(u"Mmr", nullptr, job->szMmrFileName);
        if (job->hMmrFile == INVALID_HANDLE_VALUE) {
            AbandonPage(job);
            return FALSE;
        }
        std::memset(job->MmrState, 0, sizeof(job->MmrState));
        FaxEncodeInit(job->MmrState, width, height, 255, coding, resolution, JobEncoderWrite, JobEncoderRead,
                      JobEncoderSeek, job->hMmrFile);
    }

    if (rotate) {
        WriteJobFile(job->hTempFile, rows, (DWORD)(srcWidthBytes * srcHeight));
        BYTE rotState[ROTATE_STATE_SIZE] = {};
        SetFilePointer(job->hTempFile, 0, nullptr, FILE_BEGIN);
        RotateInit(rotState, height, width, JobEncoderRead, JobEncoderSeek, job->hTempFile);
        const LONG rowsPerBlock = std::max<LONG>(1, (LONG)(job->BlockSize / job->WidthBytes));
        for (LONG done = 0; done < height;) {
            LONG n = std::min(rowsPerBlock, height - done);
            RotateLeftRightOut(x->pIniPort, rotState, job->pBitMap, n);
            EncodeRows(job, job->pBitMap, n);
            done += n;
        }
        CloseAndDeleteJobFile(&job->hTempFile, job->szTempFileName);
    } else {
        std::memcpy(job->pBitMap, rows, rowBytes);
        EncodeRows(job, job->pBitMap, height);
        job->BlockSize = std::min(job->BlockSize, job->PageSize);
    }

    if (devId == PI_DEVID_FAX) {
        TiffEncodeFree(job->TiffState);
        CloseJobFile(&job->hTiffFile);
    } else if (devId == PI_DEVID_TIF) {
        TiffEncodeFree(job->TiffState);
    } else {
        FaxEncodeFree(job->MmrState);
        CloseJobFile(&job->hMmrFile);
    }
    FreeWorkBuffer(job);

    if (devId == PI_DEVID_TIF) {
        // The TIFF device gets the whole file at the end of the job and nothing before it.
        ClearPjlCmd();
        FlushPjlCmd();
        return FALSE;
    }

    LPWSTR sentName = devId == PI_DEVID_FAX ? job->szTiffFileName : job->szMmrFileName;
    DWORD size = SendEncodedPage(&job->info, &job->header, sentName);
    if (size != 0 && x->dwFirstPageSize == 0) x->dwFirstPageSize = size;
    DeleteFileW(sentName);
    sentName[0] = 0;
    FlushPjlCmd();
    return size != 0 ? TRUE : FALSE;
}

BOOL WINAPI TerminateImage(LPWSTR lpDigest) {
    IMGXCHG* x = g_pBkImgXChg;
    if (!x) {
        DebugLogW(u"TerminateImage: no job\n");
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    INIPORT* port = x->pIniPort;
    INIJOB* job = port ? port->pIniJob : nullptr;
    if (job) {
        FreeWorkBuffer(job);
        CloseAndDeleteJobFile(&job->hTempFile, job->szTempFileName);
        if (job->TotalPages > 0) {
            if (job->info.DevId == PI_DEVID_TIF) {
                CloseJobFile(&job->hTiffFile);
                LPBYTE data = nullptr;
                DWORD size = 0;
                if (job->szTiffFileName[0] && LoadJobFile(job->szTiffFileName, &data, &size) && size > 0)
                    SendSpool(data, &size);
                std::free(data);
            } else if (job->info.DevId != PI_DEVID_FAX && job->header.MultPagePrint == PH_MULTPAGE_BOOKLET) {
                BookletSend(port, job->TotalPages);
            }
        }
        CloseAndDeleteJobFile(&job->hTiffFile, job->szTiffFileName);
        CloseAndDeleteJobFile(&job->hMmrFile, job->szMmrFileName);
        CloseAndDeleteJobFile(&job->h180RFile, job->sz180RFileName);
        AllDeleteBookFileList(port);
        std::free(job);
        port->pIniJob = nullptr;
    }
    SetPjlCmdEnd();
    FlushPjlCmd();
    if (lpDigest) GetDigest2(lpDigest, 64, (int)x->dwFirstPageSize);
    EndPjlCmd();
    std::free(port);
    std::free(x);
    g_pBkImgXChg = nullptr;
    return TRUE;
}
