// Page exchange: the three job exports and the job state behind them.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "job_lock.h"
#include "job_records.h"
#include "joblog.h"
#include "kelbrin_job.h"
#include "kelbrin_util.h"
#include "mistlan.h"
#include "pjlcontext.h"
#include "test_settings.h"

IMGXCHG* g_pBkImgXChg = nullptr;

namespace {

INIJOB* NewJob(INIPORT* port) {
    auto* job = static_cast<INIJOB*>(std::calloc(1, sizeof(INIJOB)));
    if (!job) return nullptr;
    job->pIniPort = port;
    job->hTiffFile = job->hTempFile = job->h180RFile = job->hMmrFile = job->hTifJobFile = INVALID_HANDLE_VALUE;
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

int EncodeRows(INIJOB* job, LPBYTE rows, LONG count) {
    if (count <= 0) return ENCODE_OK;
    if (job->info.DevId == PI_DEVID_FAX || job->info.DevId == PI_DEVID_TIF)
        return TiffEncodeOut(job->TiffState, rows, count);
    return FaxEncodeOut(job->MmrState, rows, count);
}

// Drops whatever a failed page left open; the job goes on with the next page.
void AbandonPage(INIJOB* job) {
    FreeWorkBuffer(job);
    CloseAndDeleteJobFile(&job->hTempFile, job->szTempFileName);
    CloseAndDeleteJobFile(&job->hMmrFile, job->szMmrFileName);
    CloseAndDeleteJobFile(&job->hTiffFile, job->szTiffFileName);
}

bool ReadAt(HANDLE h, DWORD pos, void* buf, DWORD cb) {
    DWORD done = 0;
    return SetFilePointer(h, (LONG)pos, nullptr, FILE_BEGIN) == pos && ReadFile(h, buf, cb, &done, nullptr) &&
           done == cb;
}

// A TIFF-device page that failed: its bytes are cut off the job's file, and the page chain ends
// again after the pages that are whole (the failed page may have been linked, or half linked,
// behind the last of them). If that cannot be made sure, the file is not sent at the end.
void CutFailedTiffPage(INIJOB* job, DWORD dwPageStart) {
    HANDLE h = job->hTifJobFile;
    if (h == INVALID_HANDLE_VALUE) return;
    const DWORD lastError = GetLastError();
    bool sound = SetFilePointer(h, (LONG)dwPageStart, nullptr, FILE_BEGIN) == dwPageStart && SetEndOfFile(h);
    if (sound && job->dwTifJobPages > 0) {
        // The next-IFD field of the last whole page: the header's field, then each IFD's.
        DWORD linkPos = 4;
        BYTE v[4];
        for (DWORD page = 0; sound && page < job->dwTifJobPages; ++page) {
            sound = ReadAt(h, linkPos, v, 4);
            DWORD ifd = v[0] | v[1] << 8 | v[2] << 16 | (DWORD)v[3] << 24;
            BYTE n[2];
            sound = sound && ifd > linkPos && ifd + 2 <= dwPageStart && ReadAt(h, ifd, n, 2);
            if (!sound) break;
            linkPos = ifd + 2 + 12 * (DWORD)(n[0] | n[1] << 8);
            sound = linkPos + 4 <= dwPageStart;
        }
        const BYTE zero[4] = {};
        sound = sound && SetFilePointer(h, (LONG)linkPos, nullptr, FILE_BEGIN) == linkPos &&
                WriteJobFile(h, zero, 4);
    }
    if (!sound) job->bTifJobDamaged = TRUE;
    SetLastError(lastError);
}

BOOL StoreBookletPage(INIJOB* job, const BYTE* rows, DWORD rowBytes) {
    auto* node = static_cast<BookletPageNode*>(std::calloc(1, sizeof(BookletPageNode)));
    if (!node) {
        DebugLogW(u"XChgImage: no booklet node\n");
        AllDeleteBookFileList(job->pIniPort);
        NoteJobError(job, ERROR_NOT_ENOUGH_MEMORY);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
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
        DWORD err = StepError(ERROR_CANNOT_MAKE);
        std::free(node);
        AllDeleteBookFileList(job->pIniPort);
        NoteJobError(job, err);
        SetLastError(err);
        return FALSE;
    }
    if (!WriteJobFile(node->hFile, &job->bmp, sizeof(PageBitmapHeader)) || !WriteJobFile(node->hFile, rows, rowBytes)) {
        // A page that is not whole on disk is not collected; TerminateImage reports it.
        DWORD err = StepError(ERROR_WRITE_FAULT);
        CloseAndDeleteJobFile(&node->hFile, node->szBookFileName);
        std::free(node);
        NoteJobError(job, err);
        SetLastError(err);
        return FALSE;
    }
    CloseJobFile(&node->hFile);
    node->pNext = job->pBookFileList;
    job->pBookFileList = node;
    job->pCurBookFile = node;
    SetLastError(NO_ERROR);
    return FALSE;  // taken, nothing sent yet
}

// Encodes the rows of a printer, fax or TIFF-device page into its file; NO_ERROR when the whole
// page is in the file, else the reason (and the encoder's page dropped).
DWORD EncodePage(INIJOB* job, const BYTE* rows, DWORD srcWidthBytes, LONG srcHeight, bool rotate) {
    const LONG devId = job->info.DevId;
    const LONG width = job->header.Width, height = job->header.Height;
    const SHORT coding = job->header.Coding, resolution = job->header.Resolution;
    const bool tiff = devId == PI_DEVID_FAX || devId == PI_DEVID_TIF;
    LPVOID state = tiff ? (LPVOID)job->TiffState : (LPVOID)job->MmrState;
    SetLastError(NO_ERROR);
    int rc;
    if (devId == PI_DEVID_FAX) {
        job->hTiffFile = CreateJobTempFile(u"Fax", u"ttt", job->szTiffFileName);
        if (job->hTiffFile == INVALID_HANDLE_VALUE) return StepError(ERROR_CANNOT_MAKE);
        std::memset(job->TiffState, 0, sizeof(job->TiffState));
        rc = TiffEncodeInit(job->TiffState, width, height, 255, coding, resolution, JobEncoderWrite, JobEncoderRead,
                            JobEncoderSeek, job->hTiffFile);
    } else if (devId == PI_DEVID_TIF) {
        // The pages of a TIFF-device job go on in one file; the state block keeps the encoder's
        // note of where the page chain ends, so a page never walks the pages before it.
        if (job->hTifJobFile == INVALID_HANDLE_VALUE) {
            job->hTifJobFile = CreateJobTempFile(u"Tif", u"tif", job->szTifJobFileName);
            if (job->hTifJobFile == INVALID_HANDLE_VALUE) return StepError(ERROR_CANNOT_MAKE);
            std::memset(job->TiffState, 0, sizeof(job->TiffState));
        }
        rc = TiffEncodeInit(job->TiffState, width, height, 255, coding, resolution, JobEncoderWrite, JobEncoderRead,
                            JobEncoderSeek, job->hTifJobFile);
    } else {
        job->hMmrFile = CreateJobTempFile(u"Mmr", nullptr, job->szMmrFileName);
        if (job->hMmrFile == INVALID_HANDLE_VALUE) return StepError(ERROR_CANNOT_MAKE);
        std::memset(job->MmrState, 0, sizeof(job->MmrState));
        rc = FaxEncodeInit(job->MmrState, width, height, 255, coding, resolution, JobEncoderWrite, JobEncoderRead,
                           JobEncoderSeek, job->hMmrFile);
    }
    if (rc != ENCODE_OK) return EncoderError(rc);

    DWORD err = NO_ERROR;
    if (rotate) {
        if (!WriteJobFile(job->hTempFile, rows, srcWidthBytes * (DWORD)srcHeight)) {
            err = StepError(ERROR_WRITE_FAULT);
        } else {
            BYTE rotState[ROTATE_STATE_SIZE] = {};
            rc = RotateInit(rotState, height, width, JobEncoderRead, JobEncoderSeek, job->hTempFile);
            const LONG rowsPerBlock = std::max<LONG>(1, (LONG)(job->BlockSize / job->WidthBytes));
            for (LONG done = 0; rc == ENCODE_OK && done < height;) {
                LONG n = std::min(rowsPerBlock, height - done);
                rc = TurnRows(&job->info, &job->header, rotState, job->pBitMap, n);
                if (rc == ENCODE_OK) rc = EncodeRows(job, job->pBitMap, n);
                done += n;
            }
            // The rotator holds memory only while rows are left; hand out the rest if a step failed.
            if (rc != ENCODE_OK) err = EncoderError(rc);
            CloseAndDeleteJobFile(&job->hTempFile, job->szTempFileName);
        }
    } else {
        std::memcpy(job->pBitMap, rows, job->PageSize);
        rc = EncodeRows(job, job->pBitMap, height);
        if (rc != ENCODE_OK) err = EncoderError(rc);
        job->BlockSize = std::min(job->BlockSize, job->PageSize);
    }
    if (err != NO_ERROR) {
        tiff ? DiscardTiffEncoder(state) : DiscardFaxEncoder(state);
        return err;
    }
    SetLastError(NO_ERROR);
    rc = tiff ? TiffEncodeFree(state) : FaxEncodeFree(state);
    if (rc != ENCODE_OK) return EncoderError(rc);
    if (devId == PI_DEVID_FAX) CloseJobFile(&job->hTiffFile);
    if (!tiff) CloseJobFile(&job->hMmrFile);
    return NO_ERROR;
}

}  // namespace

DWORD PageBlockSize(DWORD widthBytes, SHORT coding) {
    if (widthBytes == 0) return 0;
    if (g_cbTestBlockLimit != 0) return widthBytes * std::max<DWORD>(1, g_cbTestBlockLimit / widthBytes);
    if (coding == 2) return widthBytes * (0x20000 / widthBytes) * 128;
    return widthBytes * (0x1000000 / widthBytes);
}

int g_nTestFailPageReads = 0;
DWORD g_cbTestBlockLimit = 0;

DWORD SendEncodedPage(const PageInfo* pInfo, PageHeader* pHeader, LPCWSTR lpFileName) {
    LPBYTE data = nullptr;
    DWORD size = 0;
    BOOL loaded = LoadJobFile(lpFileName, &data, &size);
    if (g_nTestFailPageReads > 0) {
        --g_nTestFailPageReads;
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
    JobLock lock;
    if (!lock.Held()) return FALSE;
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
    JobLock lock;
    if (!lock.Held()) return FALSE;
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

    // Booklet pages collected so far go out before a page that cannot join them (a plain page, or
    // a booklet page of another size), so no side is lost.
    if (job->pBookFileList && (!booklet || job->pBookFileList->PageSize != job->PageSize)) {
        DebugLogW(u"XChgImage: collected booklet sent before page %d\n", (int)job->TotalPages + 1);
        SendCollectedBooklet(x->pIniPort);
    }

    if (!booklet) {
        if (rotate) {
            std::swap(job->header.Width, job->header.Height);
            job->hTempFile = CreateJobTempFile(u"Rot", nullptr, job->szTempFileName);
            if (job->hTempFile == INVALID_HANDLE_VALUE) {
                SetLastError(StepError(ERROR_CANNOT_MAKE));
                return FALSE;
            }
        }
        job->WidthBytes = PageWidthBytes(job->header.Width);
        job->BlockSize = std::max(PageBlockSize(job->WidthBytes, job->header.Coding), job->PageSize);
        job->pBitMap = static_cast<LPBYTE>(std::calloc(1, std::max(job->BlockSize, rowBytes)));
        if (!job->pBitMap) {
            AbandonPage(job);
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return FALSE;
        }
    }

    ++job->TotalPages;
    job->header.Coding = 1;
    if (booklet) return StoreBookletPage(job, rows, rowBytes);

    DWORD tifStart = 0;
    if (devId == PI_DEVID_TIF && job->hTifJobFile != INVALID_HANDLE_VALUE) tifStart = GetFileSize(job->hTifJobFile, nullptr);
    DWORD err = EncodePage(job, rows, srcWidthBytes, srcHeight, rotate);
    if (err != NO_ERROR) {
        // Nothing of a page that is not whole in its file goes out.
        DebugLogW(u"XChgImage: page %d not encoded whole (%d), not sent\n", (int)job->TotalPages, (int)err);
        if (devId == PI_DEVID_TIF) {
            CutFailedTiffPage(job, tifStart);
            NoteJobError(job, err);
        }
        AbandonPage(job);
        SetLastError(err);
        return FALSE;
    }
    FreeWorkBuffer(job);

    if (devId == PI_DEVID_TIF) {
        ++job->dwTifJobPages;
        // The TIFF device gets the whole file at the end of the job and nothing before it.
        ClearPjlCmd();
        FlushPjlCmd();
        SetLastError(NO_ERROR);
        return FALSE;
    }

    LPWSTR sentName = devId == PI_DEVID_FAX ? job->szTiffFileName : job->szMmrFileName;
    DWORD size = SendEncodedPage(&job->info, &job->header, sentName);
    err = size != 0 ? NO_ERROR : StepError(ERROR_READ_FAULT);
    if (size != 0 && x->dwFirstPageSize == 0) x->dwFirstPageSize = size;
    DeleteFileW(sentName);
    sentName[0] = 0;
    FlushPjlCmd();
    SetLastError(err);
    return size != 0 ? TRUE : FALSE;
}

BOOL WINAPI TerminateImage(LPWSTR lpDigest) {
    JobLock lock;
    if (!lock.Held()) return FALSE;
    IMGXCHG* x = g_pBkImgXChg;
    if (!x) {
        DebugLogW(u"TerminateImage: no job\n");
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    INIPORT* port = x->pIniPort;
    INIJOB* job = port ? port->pIniJob : nullptr;
    DWORD err = NO_ERROR;
    if (job) {
        FreeWorkBuffer(job);
        CloseAndDeleteJobFile(&job->hTempFile, job->szTempFileName);
        if (job->hTifJobFile != INVALID_HANDLE_VALUE) {
            // The TIFF-device pages, whatever kind of page came last.
            CloseJobFile(&job->hTifJobFile);
            LPBYTE data = nullptr;
            DWORD size = 0;
            if (job->bTifJobDamaged) {
                DebugLogW(u"TerminateImage: TIFF file not sound, not sent\n");
            } else if (LoadJobFile(job->szTifJobFileName, &data, &size)) {
                if (size > 0) SendSpool(data, &size);
            } else {
                NoteJobError(job, StepError(ERROR_READ_FAULT));
                DebugLogW(u"TerminateImage: TIFF file not read, not sent\n");
            }
            std::free(data);
        }
        if (job->pBookFileList) SendCollectedBooklet(port);
        CloseAndDeleteJobFile(&job->hTifJobFile, job->szTifJobFileName);
        CloseAndDeleteJobFile(&job->hTiffFile, job->szTiffFileName);
        CloseAndDeleteJobFile(&job->hMmrFile, job->szMmrFileName);
        CloseAndDeleteJobFile(&job->h180RFile, job->sz180RFileName);
        AllDeleteBookFileList(port);
        err = job->dwJobError;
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
    if (err != NO_ERROR) {
        // The job is over either way; a page or side that could not be written whole is reported.
        DebugLogW(u"TerminateImage: a page of the job was not sent whole (%d)\n", (int)err);
        SetLastError(err);
        return FALSE;
    }
    return TRUE;
}
