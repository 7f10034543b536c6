// Booklet imposition (pairing, merge, 180-degree turn of even sides) and the 90-degree turn rules.
#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "job_lock.h"
#include "job_records.h"
#include "joblog.h"
#include "kelbrin_job.h"
#include "mistlan.h"
#include "pjlcontext.h"

namespace {

// Turns the booklet pages collected on disk into printed sides and sends them. The pairing walks
// the job's page list and names up to two pages for a side; their bitmaps are merged into
// temporary files, turned by 180 degrees on even portrait-coded sides (Orient 0), turned by 90
// degrees where the record asks for it, then encoded into another file and sent. Handles, file
// names, encoder state and block sizes live in the shared job, so sides are made one at a time
// under the job lock. Once the pairing ends, the collected pages are deleted whether or not they
// were sent.
constexpr std::array<BYTE, 256> MakeBitReversal() {
    std::array<BYTE, 256> t{};
    for (int i = 0; i < 256; ++i) {
        int r = 0;
        // Bit b moves to bit 7 - b: 0x06 has bits 1 and 2 set, which gives 0x40 | 0x20 = 0x60.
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
            // Here the paper code decides as well. Width and Height play no part, so callers may
            // swap them before the turn without changing its direction.
            return (header->Paper == 1 || header->Paper == 9 || header->Paper == 12) ? 1 : -1;
        case 3:
            return 1;
        default:
            return -1;
    }
}

// The list is built newest first, so this walks back from the last page stored. Null means that no
// page with this number was collected.
BookletPageNode* FindPage(INIJOB* job, DWORD pageNo) {
    for (BookletPageNode* n = job->pBookFileList; n; n = n->pNext)
        if (n->PageNo == pageNo) return n;
    return nullptr;
}

// The page's file was closed after it was stored, so it is reopened by name. The caller must close
// the handle.
HANDLE OpenPageFile(BookletPageNode* node) {
    return CreateFileW(node->szBookFileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

void WINAPI RotateLeftRightAngle(const PageInfo* pInfo, PageHeader* pHeader) {
    int dir = TurnDirection(pInfo, pHeader);
    if (dir > 0) {
        int a = pHeader->Angle + 90;
        // A right turn from 270 gives 360, which is stored as 0; a left turn from 0 wraps to 270.
        // Multiples of 90 therefore stay within 0 to 270.
        pHeader->Angle = (SHORT)(a >= 360 ? 0 : a);
    } else if (dir < 0) {
        pHeader->Angle = (SHORT)(pHeader->Angle == 0 ? 270 : pHeader->Angle - 90);
    }
}

// Without a turn this returns ENCODE_OK and leaves lpDest untouched, so callers check BmpRotate
// first and read the rows themselves when it is 0. The same records must be passed for all blocks
// of a page, since they select the rotator.
int TurnRows(const PageInfo* pInfo, const PageHeader* pHeader, LPVOID pRotateState, LPBYTE lpDest, LONG lRows) {
    int dir = TurnDirection(pInfo, pHeader);
    if (dir > 0) return RotateOut(pRotateState, lpDest, lRows);
    if (dir < 0) return LeftRotateOut(pRotateState, lpDest, lRows);
    return ENCODE_OK;
}

void WINAPI RotateLeftRightOut(INIPORT* pIniPort, LPVOID pRotateState, LPBYTE lpDest, LONG lRows) {
    JobLock lock;
    if (!lock.Held() || !pIniPort || !pIniPort->pIniJob) return;
    INIJOB* job = pIniPort->pIniJob;
    // The direction comes from the records of the job's current page. The encoder code is dropped,
    // so the caller gets no word of a failed step.
    TurnRows(&job->info, &job->header, pRotateState, lpDest, lRows);
}

BOOL WINAPI Rotate180(HANDLE hSource, HANDLE hTarget, LPBYTE lpWork, LPBYTE lpWork2, DWORD dwBlockSize) {
    if (!lpWork || !lpWork2 || dwBlockSize == 0) return FALSE;
    DWORD size = GetFileSize(hSource, nullptr);
    if (size == INVALID_FILE_SIZE) size = 0;
    // The target is overwritten from its start but not truncated. A target that is already as long
    // as the source, as in MakeSide, ends up holding just the turned image.
    SetFilePointer(hTarget, 0, nullptr, FILE_BEGIN);
    DWORD pos = size;
    BOOL whole = TRUE;
    // Blocks are taken from the end of the source and written forwards. With 10 bytes and a block
    // of 4, the reads cover bytes 6 to 9, 2 to 5, then 0 to 1.
    while (pos > 0) {
        DWORD n = std::min(dwBlockSize, pos);
        pos -= n;
        SetFilePointer(hSource, (LONG)pos, nullptr, FILE_BEGIN);
        // A failed read is remembered but does not stop the loop, so the target keeps its full
        // length while the result becomes FALSE.
        if (!ReadJobFile(hSource, lpWork, n)) whole = FALSE;
        // Reversing the byte order alone would leave each group of eight dots mirrored; the table
        // also reverses the dots within the byte.
        for (DWORD i = 0; i < n; ++i) lpWork2[i] = kBitReversal[lpWork[n - 1 - i]];
        if (!WriteJobFile(hTarget, lpWork2, n)) return FALSE;
    }
    return whole;
}

// SendSides calls this while its caller already holds the job lock, so the lock must admit the
// same thread again; otherwise the pages would stay in the list.
void WINAPI AllDeleteBookFileList(INIPORT* pIniPort) {
    JobLock lock;
    if (!lock.Held() || !pIniPort || !pIniPort->pIniJob) return;
    INIJOB* job = pIniPort->pIniJob;
    BookletPageNode* n = job->pBookFileList;
    while (n) {
        // The link is read before the node is freed, because it lies inside the node.
        BookletPageNode* next = n->pNext;
        CloseAndDeleteJobFile(&n->hFile, n->szBookFileName);
        std::free(n);
        n = next;
    }
    job->pBookFileList = nullptr;
    // This pointer refers to a node of the same list and would dangle if it were kept.
    job->pCurBookFile = nullptr;
}

namespace {

// One side into the "Mmr" file and out with its framing; the side's encoded size, or 0 and the
// reason in *pError. The side is turned by its own first page's records, and its page settings are
// that page's.
DWORD MakeSide(INIJOB* job, BookletPageNode* A, BookletPageNode* B, DWORD dwSide, DWORD dwSides, DWORD* pError) {
    DWORD result = 0;
    DWORD err = NO_ERROR;
    LPBYTE work1 = nullptr, work2 = nullptr;
    HANDLE hA = INVALID_HANDLE_VALUE, hB = INVALID_HANDLE_VALUE;
    BYTE bmp[PAGE_BITMAP_HEADER_SIZE];
    bool encoding = false;
    // Both records are copies, so the swap below and the changes made while sending leave the
    // collected page as it was.
    PageInfo info = A->info;
    PageHeader header = A->header;
    int rc = ENCODE_OK;

    SetLastError(NO_ERROR);
    job->hTempFile = CreateJobTempFile(u"Tmp", nullptr, job->szTempFileName);
    job->h180RFile = CreateJobTempFile(u"18R", nullptr, job->sz180RFileName);
    if (job->hTempFile == INVALID_HANDLE_VALUE || job->h180RFile == INVALID_HANDLE_VALUE) {
        err = StepError(ERROR_CANNOT_MAKE);
        goto done;
    }
    // From here on Width and Height describe the side as it will be encoded, after the 90-degree
    // turn.
    if (info.BmpRotate != 0) std::swap(header.Width, header.Height);
    {
        // These constants sit in an inner block so that goto done leaves their scope; C++ forbids
        // jumping forward past an initialisation within the same scope.
        const LONG width = header.Width, height = header.Height;
        if (width <= 0 || height <= 0) {
            err = ERROR_INVALID_DATA;
            goto done;
        }
        job->WidthBytes = PageWidthBytes(width);
        // With 312 bytes per row and 3511 rows, the page size of 1095432 is normally below the
        // block limit, so the whole page becomes one block.
        job->BlockSize = std::min(PageBlockSize(job->WidthBytes, header.Coding), A->PageSize);
        // A block of 0 would never advance the merge loop below.
        if (job->BlockSize == 0) {
            err = ERROR_INVALID_DATA;
            goto done;
        }
        // A page smaller than one row makes BlockSize less than WidthBytes, yet the row loops
        // still handle at least one full row at a time.
        const DWORD bufSize = std::max(job->BlockSize, job->WidthBytes);
        work1 = static_cast<LPBYTE>(std::calloc(1, bufSize));
        work2 = static_cast<LPBYTE>(std::calloc(1, bufSize));
        if (!work1 || !work2) {
            err = ERROR_NOT_ENOUGH_MEMORY;
            goto done;
        }

        job->hMmrFile = CreateJobTempFile(u"Mmr", nullptr, job->szMmrFileName);
        if (job->hMmrFile == INVALID_HANDLE_VALUE) {
            err = StepError(ERROR_CANNOT_MAKE);
            goto done;
        }
        std::memset(job->MmrState, 0, sizeof(job->MmrState));
        rc = FaxEncodeInit(job->MmrState, width, height, 255, header.Coding, header.Resolution, JobEncoderWrite,
                           JobEncoderRead, JobEncoderSeek, job->hMmrFile);
        if (rc != ENCODE_OK) {
            err = EncoderError(rc);
            goto done;
        }
        // From this point until FaxEncodeFree is called, a failure must also discard the encoder.
        encoding = true;

        hA = OpenPageFile(A);
        if (hA == INVALID_HANDLE_VALUE) {
            err = StepError(ERROR_FILE_NOT_FOUND);
            goto done;
        }
        // Skips the bitmap header stored in front of the rows; PageSize counts only the rows.
        ReadJobFile(hA, bmp, sizeof(bmp));
        if (B) {
            // The merge reads equal blocks from both files, so the pages must have the same number
            // of row bytes.
            if (B->PageSize != A->PageSize) {
                DebugLogW(u"SendBookletData: pages %d and %d differ in size\n", (int)A->PageNo, (int)B->PageNo);
                err = ERROR_INVALID_DATA;
                goto done;
            }
            hB = OpenPageFile(B);
            if (hB == INVALID_HANDLE_VALUE) {
                err = StepError(ERROR_FILE_NOT_FOUND);
                goto done;
            }
            ReadJobFile(hB, bmp, sizeof(bmp));
        }

        // White is 1: ANDing keeps what either page printed.
        for (DWORD consumed = 0; consumed < A->PageSize;) {
            DWORD n = std::min(job->BlockSize, A->PageSize - consumed);
            ReadJobFile(hA, work1, n);
            if (B) {
                ReadJobFile(hB, work2, n);
                // For example, 0xF7 & 0xFE = 0xF6 keeps the black dot of each page.
                for (DWORD i = 0; i < n; ++i) work1[i] &= work2[i];
            }
            // Both files get the merged side because encoding reads h180RFile in either case; when
            // a turn is due, Rotate180 overwrites it from the first file.
            if (!WriteJobFile(job->hTempFile, work1, n) || !WriteJobFile(job->h180RFile, work1, n)) {
                err = StepError(ERROR_WRITE_FAULT);
                goto done;
            }
            consumed += n;
        }

        if (dwSide % 2 == 0 && header.Orient == 0 &&
            !Rotate180(job->hTempFile, job->h180RFile, work1, work2, job->BlockSize)) {
            err = StepError(ERROR_WRITE_FAULT);
            goto done;
        }

        // Without the minimum of 1, a block shorter than a row would give 0 rows per step and the
        // loops would never end.
        const LONG rowsPerStep = std::max<LONG>(1, (LONG)(job->BlockSize / job->WidthBytes));
        SetFilePointer(job->h180RFile, 0, nullptr, FILE_BEGIN);
        SetLastError(NO_ERROR);
        if (info.BmpRotate != 0) {
            BYTE rotState[ROTATE_STATE_SIZE] = {};
            // The rotator reads the unturned image, so it gets the swapped dimensions in reverse
            // order: height is the source width here.
            rc = RotateInit(rotState, height, width, JobEncoderRead, JobEncoderSeek, job->h180RFile);
            for (LONG doneRows = 0; rc == ENCODE_OK && doneRows < height;) {
                LONG n = std::min(rowsPerStep, height - doneRows);
                rc = TurnRows(&info, &header, rotState, work1, n);
                if (rc == ENCODE_OK) rc = FaxEncodeOut(job->MmrState, work1, n);
                doneRows += n;
            }
        } else {
            for (LONG doneRows = 0; rc == ENCODE_OK && doneRows < height;) {
                LONG n = std::min(rowsPerStep, height - doneRows);
                if (!ReadJobFile(job->h180RFile, work1, (DWORD)n * job->WidthBytes)) {
                    err = StepError(ERROR_READ_FAULT);
                    goto done;
                }
                rc = FaxEncodeOut(job->MmrState, work1, n);
                doneRows += n;
            }
        }
        if (rc != ENCODE_OK) {
            err = EncoderError(rc);
            goto done;
        }
        // The cleanup at done repeats these calls, so they must tolerate files that are already
        // closed and deleted.
        CloseAndDeleteJobFile(&job->hTempFile, job->szTempFileName);
        CloseAndDeleteJobFile(&job->h180RFile, job->sz180RFileName);

        // Cleared before the call so that done does not discard an encoder that FaxEncodeFree has
        // already ended, even if that call fails.
        encoding = false;
        SetLastError(NO_ERROR);
        rc = FaxEncodeFree(job->MmrState);
        if (rc != ENCODE_OK) {
            err = EncoderError(rc);
            goto done;
        }
        // The encoder must be finished and its file closed first, since SendEncodedPage loads the
        // side by name.
        CloseJobFile(&job->hMmrFile);
        result = SendEncodedPage(&info, &header, job->szMmrFileName);
        if (result == 0) err = StepError(ERROR_READ_FAULT);
        DebugLogW(u"SendBookletData: side %d of %d, %d bytes\n", (int)dwSide, (int)dwSides, (int)result);
    }

done:
    if (encoding) DiscardFaxEncoder(job->MmrState);
    CloseJobFile(&hA);
    CloseJobFile(&hB);
    CloseAndDeleteJobFile(&job->hTempFile, job->szTempFileName);
    CloseAndDeleteJobFile(&job->h180RFile, job->sz180RFileName);
    CloseAndDeleteJobFile(&job->hMmrFile, job->szMmrFileName);
    std::free(work1);
    std::free(work2);
    // A result of 0 is the failure signal, so the caller is given a real error code even if no
    // step recorded one.
    if (result == 0) {
        DebugLogW(u"SendBookletData: side %d of %d not sent (%d)\n", (int)dwSide, (int)dwSides, (int)err);
        *pError = err != NO_ERROR ? err : ERROR_WRITE_FAULT;
    }
    return result;
}

// Pairs the collected pages as sides (page numbers counted from the first collected page) and
// sends them; the size of the last side, 0 and the reason when a side failed.
DWORD SendSides(INIPORT* pIniPort, DWORD dwLastPage, DWORD* pError) {
    INIJOB* job = pIniPort->pIniJob;
    DWORD first = dwLastPage;
    for (BookletPageNode* n = job->pBookFileList; n; n = n->pNext)
        if (n->PageNo >= 1 && n->PageNo < first) first = n->PageNo;
    if (first == 0 || dwLastPage < first) first = 1;
    // Page numbers run through the whole job, so a booklet may start later: pages 3 to 7 give base
    // 2 and T = 5.
    const DWORD base = first - 1;
    const DWORD T = dwLastPage - base;
    // T = 5 rounds up to M = 8 and S = 4 sides: 1 with blank 8, 2 with blank 7, 3 with blank 6,
    // and 4 with 5. A single page makes just one side.
    const DWORD M = (T + 3) / 4 * 4;
    const DWORD S = T == 1 ? 1 : M / 2;
    DWORD last = 0;
    for (DWORD k = 1; k <= S; ++k) {
        BookletPageNode* A = FindPage(job, base + k);
        DWORD second = M - k + 1;
        // Numbers above T are the blank pages added by rounding up. A null B leaves its half of
        // the side white.
        BookletPageNode* B = second <= T ? FindPage(job, base + second) : nullptr;
        if (!A) {
            DebugLogW(u"SendBookletData: side %d has no first page\n", (int)k);
            *pError = ERROR_INVALID_DATA;
            last = 0;
        } else {
            last = MakeSide(job, A, B, k, S, pError);
        }
        // The first failed side ends the booklet: sides already sent stay sent, and the remaining
        // pages are dropped below.
        if (last == 0) break;
    }
    AllDeleteBookFileList(pIniPort);
    return last;
}

}  // namespace

// Sends one side that the caller has paired and leaves both nodes in the list. pSecond may be
// null, dwSide decides the 180-degree turn by being even, and dwSides is only logged.
DWORD WINAPI SendBookletData(INIPORT* pIniPort, BookletPageNode* pFirst, BookletPageNode* pSecond, DWORD dwSide,
                             DWORD dwSides) {
    JobLock lock;
    if (!lock.Held()) return 0;
    if (!pIniPort || !pIniPort->pIniJob || !pFirst) {
        DebugLogW(u"SendBookletData: side %d has no first page\n", (int)dwSide);
        return 0;
    }
    DWORD err = NO_ERROR;
    DWORD result = MakeSide(pIniPort->pIniJob, pFirst, pSecond, dwSide, dwSides, &err);
    if (result == 0) SetLastError(err);
    return result;
}

// dwTotalPages is the number of the last page, not a count, when the collected pages start after
// page 1. The list is empty afterwards, even when a side failed.
DWORD WINAPI BookletSend(INIPORT* pIniPort, DWORD dwTotalPages) {
    JobLock lock;
    if (!lock.Held() || !pIniPort || !pIniPort->pIniJob) return 0;
    DWORD err = NO_ERROR;
    DWORD last = SendSides(pIniPort, dwTotalPages, &err);
    if (last == 0) SetLastError(err);
    return last;
}

// Takes no lock and checks no pointers: XChgImage and TerminateImage hold the lock and have a job.
// A failure is noted in the job, so that TerminateImage can report it at the end.
BOOL SendCollectedBooklet(INIPORT* pIniPort) {
    INIJOB* job = pIniPort->pIniJob;
    DWORD lastPage = 0;
    for (BookletPageNode* n = job->pBookFileList; n; n = n->pNext) lastPage = std::max(lastPage, n->PageNo);
    DWORD err = NO_ERROR;
    if (lastPage != 0 && SendSides(pIniPort, lastPage, &err) != 0) return TRUE;
    AllDeleteBookFileList(pIniPort);
    NoteJobError(job, err);
    return FALSE;
}
