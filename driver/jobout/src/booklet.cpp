// Booklet imposition (pairing, merge, 180-degree turn of even sides) and the 90-degree turn rules.
#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "job_records.h"
#include "joblog.h"
#include "kelbrin_job.h"
#include "mistlan.h"
#include "pjlcontext.h"

namespace {

constexpr std::array<BYTE, 256> MakeBitReversal() {
    std::array<BYTE, 256> t{};
    for (int i = 0; i < 256; ++i) {
        int r = 0;
        for (int b = 0; b < 8; ++b)
            if (i & (1 << b)) r |= 0x80 >> b;
        t[i] = (BYTE)r;
    }
    return t;
}
constexpr std::array<BYTE, 256> kBitReversal = MakeBitReversal();

// +1 a right turn, -1 a left turn, 0 none.
int TurnDirection(const PageInfo* info, const PageHeader* header) {
    switch (info->BmpRotate) {
        case 0:
            return 0;
        case 1:
            return (header->Paper == 1 || header->Paper == 9 || header->Paper == 12) ? 1 : -1;
        case 3:
            return 1;
        default:
            return -1;
    }
}

BookletPageNode* FindPage(INIJOB* job, DWORD pageNo) {
    for (BookletPageNode* n = job->pBookFileList; n; n = n->pNext)
        if (n->PageNo == pageNo) return n;
    return nullptr;
}

HANDLE OpenPageFile(BookletPageNode* node) {
    return CreateFileW(node->szBookFileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

void WINAPI RotateLeftRightAngle(const PageInfo* pInfo, PageHeader* pHeader) {
    int dir = TurnDirection(pInfo, pHeader);
    if (dir > 0) {
        int a = pHeader->Angle + 90;
        pHeader->Angle = (SHORT)(a >= 360 ? 0 : a);
    } else if (dir < 0) {
        pHeader->Angle = (SHORT)(pHeader->Angle == 0 ? 270 : pHeader->Angle - 90);
    }
}

void WINAPI RotateLeftRightOut(INIPORT* pIniPort, LPVOID pRotateState, LPBYTE lpDest, LONG lRows) {
    if (!pIniPort || !pIniPort->pIniJob) return;
    INIJOB* job = pIniPort->pIniJob;
    int dir = TurnDirection(&job->info, &job->header);
    if (dir > 0)
        RotateOut(pRotateState, lpDest, lRows);
    else if (dir < 0)
        LeftRotateOut(pRotateState, lpDest, lRows);
}

BOOL WINAPI Rotate180(HANDLE hSource, HANDLE hTarget, LPBYTE lpWork, LPBYTE lpWork2, DWORD dwBlockSize) {
    if (!lpWork || !lpWork2 || dwBlockSize == 0) return FALSE;
    DWORD size = GetFileSize(hSource, nullptr);
    if (size == INVALID_FILE_SIZE) size = 0;
    SetFilePointer(hTarget, 0, nullptr, FILE_BEGIN);
    DWORD pos = size;
    while (pos > 0) {
        DWORD n = std::min(dwBlockSize, pos);
        pos -= n;
        SetFilePointer(hSource, (LONG)pos, nullptr, FILE_BEGIN);
        ReadJobFile(hSource, lpWork, n);
        for (DWORD i = 0; i < n; ++i) lpWork2[i] = kBitReversal[lpWork[n - 1 - i]];
        WriteJobFile(hTarget, lpWork2, n);
    }
    return TRUE;
}

void WINAPI AllDeleteBookFileList(INIPORT* pIniPort) {
    if (!pIniPort || !pIniPort->pIniJob) return;
    INIJOB* job = pIniPort->pIniJob;
    BookletPageNode* n = job->pBookFileList;
    while (n) {
        BookletPageNode* next = n->pNext;
        CloseAndDeleteJobFile(&n->hFile, n->szBookFileName);
        std::free(n);
        n = next;
    }
    job->pBookFileList = nullptr;
    job->pCurBookFile = nullptr;
}

DWORD WINAPI SendBookletData(INIPORT* pIniPort, BookletPageNode* pFirst, BookletPageNode* pSecond, DWORD dwSide,
                             DWORD dwSides) {
    if (!pIniPort || !pIniPort->pIniJob || !pFirst) {
        DebugLogW(u"SendBookletData: side %d has no first page\n", (int)dwSide);
        return 0;
    }
    INIJOB* job = pIniPort->pIniJob;
    BookletPageNode* A = pFirst;
    BookletPageNode* B = pSecond;
    DWORD result = 0;
    LPBYTE work1 = nullptr, work2 = nullptr;
    HANDLE hA = INVALID_HANDLE_VALUE, hB = INVALID_HANDLE_VALUE;
    BYTE bmp[PAGE_BITMAP_HEADER_SIZE];
    bool encoding = false;

    job->hTempFile = CreateJobTempFile(u"Tmp", nullptr, job->szTempFileName);
    job->h180RFile = CreateJobTempFile(u"18R", nullptr, job->sz180RFileName);
    if (job->hTempFile == INVALID_HANDLE_VALUE || job->h180RFile == INVALID_HANDLE_VALUE) goto done;

    if (A->info.BmpRotate != 0) {
        std::swap(A->header.Width, A->header.Height);
        job->header.Width = A->header.Width;
        job->header.Height = A->header.Height;
    }
    {
        const LONG width = A->header.Width, height = A->header.Height;
        if (width <= 0 || height <= 0) goto done;
        job->WidthBytes = PageWidthBytes(width);
        job->BlockSize = std::min(PageBlockSize(job->WidthBytes, A->header.Coding), A->PageSize);
        if (job->BlockSize == 0) goto done;
        const DWORD bufSize = std::max(job->BlockSize, job->WidthBytes);
        work1 = static_cast<LPBYTE>(std::calloc(1, bufSize));
        work2 = static_cast<LPBYTE>(std::calloc(1, bufSize));
        if (!work1 || !work2) goto done;

        job->hMmrFile = CreateJobTempFile(u"Mmr", nullptr, job->szMmrFileName);
        if (job->hMmrFile == INVALID_HANDLE_VALUE) goto done;
        std::memset(job->MmrState, 0, sizeof(job->MmrState));
        FaxEncodeInit(job->MmrState, width, height, 255, A->header.Coding, A->header.Resolution, JobEncoderWrite,
                      JobEncoderRead, JobEncoderSeek, job->hMmrFile);
        encoding = true;

        hA = OpenPageFile(A);
        if (hA == INVALID_HANDLE_VALUE) goto done;
        ReadJobFile(hA, bmp, sizeof(bmp));
        if (B) {
            if (B->PageSize != A->PageSize) {
                DebugLogW(u"SendBookletData: pages %d and %d differ in size\n", (int)A->PageNo, (int)B->PageNo);
                goto done;
            }
            hB = OpenPageFile(B);
            if (hB == INVALID_HANDLE_VALUE) goto done;
            ReadJobFile(hB, bmp, sizeof(bmp));
        }

        // White is 1: ANDing keeps what either page printed.
        for (DWORD consumed = 0; consumed < A->PageSize;) {
            DWORD n = std::min(job->BlockSize, A->PageSize - consumed);
            ReadJobFile(hA, work1, n);
            if (B) {
                ReadJobFile(hB, work2, n);
                for (DWORD i = 0; i < n; ++i) work1[i] &= work2[i];
            }
            WriteJobFile(job->hTempFile, work1, n);
            WriteJobFile(job->h180RFile, work1, n);
            consumed += n;
        }

        if (dwSide % 2 == 0 && job->header.Orient == 0)
            Rotate180(job->hTempFile, job->h180RFile, work1, work2, job->BlockSize);

        const LONG rowsPerStep = std::max<LONG>(1, (LONG)(job->BlockSize / job->WidthBytes));
        SetFilePointer(job->h180RFile, 0, nullptr, FILE_BEGIN);
        if (A->info.BmpRotate != 0) {
            BYTE rotState[ROTATE_STATE_SIZE] = {};
            RotateInit(rotState, height, width, JobEncoderRead, JobEncoderSeek, job->h180RFile);
            for (LONG doneRows = 0; doneRows < height;) {
                LONG n = std::min(rowsPerStep, height - doneRows);
                RotateLeftRightOut(pIniPort, rotState, work1, n);
                FaxEncodeOut(job->MmrState, work1, n);
                doneRows += n;
            }
        } else {
            for (LONG doneRows = 0; doneRows < height;) {
                LONG n = std::min(rowsPerStep, height - doneRows);
                ReadJobFile(job->h180RFile, work1, (DWORD)n * job->WidthBytes);
                FaxEncodeOut(job->MmrState, work1, n);
                doneRows += n;
            }
        }
        CloseAndDeleteJobFile(&job->hTempFile, job->szTempFileName);
        CloseAndDeleteJobFile(&job->h180RFile, job->sz180RFileName);

        FaxEncodeFree(job->MmrState);
        encoding = false;
        CloseJobFile(&job->hMmrFile);
        result = SendEncodedPage(&job->info, &job->header, job->szMmrFileName);
        DebugLogW(u"SendBookletData: side %d of %d, %d bytes\n", (int)dwSide, (int)dwSides, (int)result);
    }

done:
    if (encoding) FaxEncodeFree(job->MmrState);
    CloseJobFile(&hA);
    CloseJobFile(&hB);
    CloseAndDeleteJobFile(&job->hTempFile, job->szTempFileName);
    CloseAndDeleteJobFile(&job->h180RFile, job->sz180RFileName);
    CloseAndDeleteJobFile(&job->hMmrFile, job->szMmrFileName);
    std::free(work1);
    std::free(work2);
    return result;
}

DWORD WINAPI BookletSend(INIPORT* pIniPort, DWORD dwTotalPages) {
    if (!pIniPort || !pIniPort->pIniJob) return 0;
    INIJOB* job = pIniPort->pIniJob;
    const DWORD T = dwTotalPages;
    const DWORD M = (T + 3) / 4 * 4;
    const DWORD S = T == 1 ? 1 : M / 2;
    DWORD last = 0;
    for (DWORD k = 1; k <= S; ++k) {
        BookletPageNode* first = FindPage(job, k);
        DWORD second = M - k + 1;
        BookletPageNode* partner = second <= T ? FindPage(job, second) : nullptr;
        last = SendBookletData(pIniPort, first, partner, k, S);
        if (last == 0) break;
    }
    AllDeleteBookFileList(pIniPort);
    return last;
}
