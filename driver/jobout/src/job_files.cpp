// Temporary files of a job and the file callbacks of the encoder.
#include <windows.h>
#include <shlobj.h>

#include <cstdlib>
#include <cstring>

#include "job_records.h"
#include "joblog.h"

namespace {

// Counts UTF-16 units up to the terminator, without it; s must not be null.
size_t Len(LPCWSTR s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

bool IsFolder(LPCWSTR path) {
    DWORD attr = GetFileAttributesW(path);
    return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

// Tries the common application data folder on Windows 6 and later, and takes the temporary path
// when any step of that fails. lpFolder must hold MAX_PATH characters. Either way the name ends in
// a backslash.
BOOL InitalizePortMonTempFolder(LPWSTR lpFolder) {
    lpFolder[0] = 0;
    OSVERSIONINFOW vi = {};
    vi.dwOSVersionInfoSize = sizeof(vi);
    if (GetVersionExW(&vi) && vi.dwMajorVersion >= 6) {
        WCHAR folder[MAX_PATH] = {};
        if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, folder)) && folder[0]) {
            size_t n = Len(folder);
            if (folder[n - 1] != u'\\' && n + 1 < MAX_PATH) {
                folder[n] = u'\\';
                folder[n + 1] = 0;
            }
            // The second check covers a folder that another process made between the first check
            // and the creation.
            if (IsFolder(folder) || CreateDirectoryW(folder, nullptr) || IsFolder(folder)) {
                std::memcpy(lpFolder, folder, (Len(folder) + 1) * sizeof(WCHAR));
                return TRUE;
            }
        }
    }
    DWORD n = GetTempPathW(MAX_PATH, lpFolder);
    // A result of MAX_PATH or more is the size needed, not a length, and the buffer then holds no
    // usable path.
    if (n == 0 || n >= MAX_PATH) {
        lpFolder[0] = 0;
        return FALSE;
    }
    return TRUE;
}

HANDLE CreateJobTempFile(LPCWSTR lpPrefix, LPCWSTR lpExt, LPWSTR lpName) {
    lpName[0] = 0;
    WCHAR folder[MAX_PATH];
    if (!InitalizePortMonTempFolder(folder)) {
        DebugLogW(u"CreateJobTempFile: no temporary folder\n");
        return INVALID_HANDLE_VALUE;
    }
    // With 0 as the number, the call picks an unused name and creates an empty file to claim it.
    if (GetTempFileNameW(folder, lpPrefix, 0, lpName) == 0) {
        DebugLogW(u"CreateJobTempFile: no name for %s (%d)\n", lpPrefix, (int)GetLastError());
        lpName[0] = 0;
        return INVALID_HANDLE_VALUE;
    }
    if (lpExt) {
        // The claimed .tmp file would stay behind once the name changes. For ab12.tmp and tif, n
        // is 8 and positions 5 to 7 are replaced, so lpExt needs three characters and no dot.
        DeleteFileW(lpName);
        size_t n = Len(lpName);
        if (n >= 3) std::memcpy(lpName + n - 3, lpExt, 3 * sizeof(WCHAR));
    }
    // Share mode 0 keeps out every other open, so LoadJobFile can read this file by name only
    // after the handle is closed.
    HANDLE h = CreateFileW(lpName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DebugLogW(u"CreateJobTempFile: cannot create %s (%d)\n", lpName, (int)GetLastError());
        // Only without lpExt can the claimed file still exist here.
        if (!lpExt) DeleteFileW(lpName);
        lpName[0] = 0;
    }
    return h;
}

// Null and INVALID_HANDLE_VALUE both count as closed, so a repeated call does nothing.
void CloseJobFile(HANDLE* phFile) {
    if (*phFile != INVALID_HANDLE_VALUE && *phFile != nullptr) CloseHandle(*phFile);
    *phFile = INVALID_HANDLE_VALUE;
}

// The close must come first: a file opened unshared cannot be deleted while its handle is open.
void CloseAndDeleteJobFile(HANDLE* phFile, LPWSTR lpName) {
    CloseJobFile(phFile);
    if (lpName && lpName[0]) {
        DeleteFileW(lpName);
        lpName[0] = 0;
    }
}

BOOL ReadJobFile(HANDLE hFile, LPVOID lpBuffer, DWORD cb) {
    auto* p = static_cast<BYTE*>(lpBuffer);
    DWORD total = 0;
    while (total < cb) {
        DWORD done = 0;
        // Zero bytes means end of file; without this test the loop would never end. If 60 of 100
        // bytes arrive, the last 40 become white and the result is FALSE.
        if (!ReadFile(hFile, p + total, cb - total, &done, nullptr) || done == 0) break;
        total += done;
    }
    // White is 1: bytes a short read did not deliver must not show stale memory on the page.
    if (total < cb) std::memset(p + total, 0xFF, cb - total);
    return total == cb;
}

BOOL WriteJobFile(HANDLE hFile, LPCVOID lpBuffer, DWORD cb) {
    DWORD done = 0;
    if (!WriteFile(hFile, lpBuffer, cb, &done, nullptr)) {
        DebugLogW(u"WriteJobFile: %d of %d bytes written (%d)\n", (int)done, (int)cb, (int)GetLastError());
        return FALSE;
    }
    if (done != cb) {
        DebugLogW(u"WriteJobFile: short write, %d of %d bytes\n", (int)done, (int)cb);
        // WriteFile reported success, so the reason must be set here, after logging, for StepError
        // to find.
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }
    return TRUE;
}

namespace {
// The reason of the encoder's last failed write: the encoder goes on to seek, which sets the last error anew.
thread_local DWORD t_dwEncoderWriteError = NO_ERROR;
}  // namespace

// Call it right after the failed step, before another system call replaces the last error.
DWORD StepError(DWORD dwFallback) {
    DWORD e = GetLastError();
    return e != NO_ERROR ? e : dwFallback;
}

DWORD EncoderError(int rc) {
    switch (rc) {
        case ENCODE_OK: return NO_ERROR;
        case ENCODE_ERROR_MEMORY: return ERROR_NOT_ENOUGH_MEMORY;
        case ENCODE_ERROR_WRITE: {
            DWORD e = t_dwEncoderWriteError != NO_ERROR ? t_dwEncoderWriteError : StepError(ERROR_WRITE_FAULT);
            // Cleared once reported, so that a later write failure cannot return this old reason.
            t_dwEncoderWriteError = NO_ERROR;
            return e;
        }
        case ENCODE_ERROR_READ: return StepError(ERROR_READ_FAULT);
        case ENCODE_ERROR_SEEK: return StepError(ERROR_SEEK);
        default: return ERROR_INVALID_DATA;
    }
}

// The encoder's own rule: a new start on a live block drops the unfinished page; a start it
// refuses (no size) leaves the block empty and writes nothing.
void DiscardTiffEncoder(LPVOID pState) {
    TiffEncodeInit(pState, 0, 0, 255, ENCODE_CODING_MMR, 0, JobEncoderWrite, JobEncoderRead, JobEncoderSeek,
                   INVALID_HANDLE_VALUE);
}

void DiscardFaxEncoder(LPVOID pState) {
    FaxEncodeInit(pState, 0, 0, 255, ENCODE_CODING_MMR, 0, JobEncoderWrite, JobEncoderRead, JobEncoderSeek,
                  INVALID_HANDLE_VALUE);
}

void NoteJobError(INIJOB* job, DWORD dwError) {
    // A first error of 112 stays when 29 follows. A zero code is stored as a write fault, since
    // NO_ERROR here means no failure yet.
    if (job && job->dwJobError == NO_ERROR) job->dwJobError = dwError != NO_ERROR ? dwError : ERROR_WRITE_FAULT;
}

BOOL LoadJobFile(LPCWSTR lpName, LPBYTE* ppData, DWORD* pcb) {
    *ppData = nullptr;
    *pcb = 0;
    HANDLE h = CreateFileW(lpName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return FALSE;
    DWORD size = GetFileSize(h, nullptr);
    if (size == INVALID_FILE_SIZE) {
        CloseHandle(h);
        return FALSE;
    }
    // An empty file still gets a block, so success always hands the caller a pointer to free.
    LPBYTE data = static_cast<LPBYTE>(std::malloc(size ? size : 1));
    if (!data) {
        CloseHandle(h);
        return FALSE;
    }
    DWORD total = 0;
    while (total < size) {
        DWORD done = 0;
        if (!ReadFile(h, data + total, size - total, &done, nullptr) || done == 0) break;
        total += done;
    }
    CloseHandle(h);
    // Unlike ReadJobFile, a short read is not padded but fails, and the outputs stay null and
    // zero.
    if (total != size) {
        std::free(data);
        return FALSE;
    }
    *ppData = data;
    *pcb = size;
    return TRUE;
}

BOOL WINAPI JobEncoderWrite(HANDLE hFile, LPCVOID lpBuffer, DWORD cb) {
    if (WriteJobFile(hFile, lpBuffer, cb)) return TRUE;
    // Saved per thread for EncoderError, which the encoder's caller reaches only later.
    t_dwEncoderWriteError = StepError(ERROR_WRITE_FAULT);
    return FALSE;
}

BOOL WINAPI JobEncoderRead(HANDLE hFile, LPVOID lpBuffer, DWORD cb) { return ReadJobFile(hFile, lpBuffer, cb); }

LONG WINAPI JobEncoderSeek(HANDLE hFile, LONG lDistance, DWORD dwOrigin) {
    // A failed seek returns INVALID_SET_FILE_POINTER, which becomes -1 as a LONG.
    return (LONG)SetFilePointer(hFile, lDistance, nullptr, dwOrigin);
}
