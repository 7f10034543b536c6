/*
 * Gives code written for Windows the kernel-level calls, constants and structs it expects, on top
 * of a layer that supplies the implementations elsewhere. Memory macros map to the C library and
 * the interlocked operations are inline compiler atomics. The remaining functions are exported
 * declarations with C linkage, which is why each text variant needs its own W or A name. Calls are
 * tied together by HANDLE values and by the last-error code: a function reports failure through
 * its result, and the caller then asks GetLastError for the reason. Structs that callers fill or
 * read by size are pinned by static assertions, so the basic types must keep their Windows widths.
 */
#pragma once
// Kernel basics, files, memory and profile files of the layer, with Windows' names and results.
#include <cstring>

#include "windef.h"
#include "winbase_message.h"
#include "winbase_actctx.h"

// ---- memory macros
#define ZeroMemory(dst, len) memset((dst), 0, (len))
// Source and destination must not overlap, because this is memcpy. Overlapping ranges need
// MoveMemory.
#define CopyMemory(dst, src, len) memcpy((dst), (src), (len))
#define MoveMemory(dst, src, len) memmove((dst), (src), (len))
// The length comes before the fill value here, the reverse of memset, so the macro swaps them.
// FillMemory(buf, 16, 0xFF) becomes memset(buf, 0xFF, 16). Lengths in this group are bytes, not
// elements, which matters for WCHAR buffers.
#define FillMemory(dst, len, fill) memset((dst), (fill), (len))
// The Rtl names are plain aliases with no parameter list. They expand to the macro name, which is
// then expanded again with the arguments that follow.
#define RtlZeroMemory ZeroMemory
#define RtlCopyMemory CopyMemory
#define RtlMoveMemory MoveMemory
#define RtlFillMemory FillMemory
// Windows promises these stores are never optimised away, even on a buffer about to die.
inline void* PlatSecureZero(void* dst, size_t len) {
    // Writing through a volatile pointer makes each store an observable effect, which the compiler
    // may not drop as it could a plain memset. The loop tests len before decrementing it, so a
    // length of 0 writes nothing and a length of 3 clears exactly p[0] to p[2].
    volatile unsigned char* p = static_cast<volatile unsigned char*>(dst);
    while (len--) *p++ = 0;
    return dst;
}
#define SecureZeroMemory(dst, len) PlatSecureZero((dst), (len))

// ---- waits
#define INFINITE 0xFFFFFFFF
// A wait on several handles reports which one ended it by adding its index to a base. With at most
// 64 handles, signalled results run from 0 to 63 and abandoned mutexes from 0x80 to 0xBF, so
// neither range meets WAIT_TIMEOUT (258) or WAIT_FAILED.
#define WAIT_OBJECT_0 0x00000000L
#define WAIT_ABANDONED 0x00000080L
#define WAIT_ABANDONED_0 0x00000080L
// Has the same bits as INFINITE, but the two never meet: one is a timeout passed in, the other a
// result handed back.
#define WAIT_FAILED ((DWORD)0xFFFFFFFF)
#ifndef WAIT_TIMEOUT
// Guarded because another header may already have defined it, as winerror.h does on Windows.
#define WAIT_TIMEOUT 258L
#endif
#define MAXIMUM_WAIT_OBJECTS 64

// ---- access rights and share modes
#define DELETE 0x00010000L
// The standard rights sit in bits 16 to 20, above the object-specific rights in the low 16 bits,
// so one mask can carry both kinds.
#define READ_CONTROL 0x00020000L
#define WRITE_DAC 0x00040000L
#define WRITE_OWNER 0x00080000L
// The right to wait on a handle. It is part of the event, mutex and semaphore ALL_ACCESS masks
// below, since such a handle is of little use without it.
#define SYNCHRONIZE 0x00100000L
#define STANDARD_RIGHTS_REQUIRED 0x000F0000L
// Read, write and execute share the same standard right. What tells the three apart is the
// object-specific bits added in masks such as FILE_GENERIC_READ.
#define STANDARD_RIGHTS_READ READ_CONTROL
#define STANDARD_RIGHTS_WRITE READ_CONTROL
#define STANDARD_RIGHTS_EXECUTE READ_CONTROL
#define STANDARD_RIGHTS_ALL 0x001F0000L
// The generic rights are the top four bits and stand for whole sets of specific rights. They are
// not the same values as FILE_GENERIC_READ and its siblings, so code that tests a mask must decide
// which form it holds.
#define GENERIC_READ 0x80000000L
#define GENERIC_WRITE 0x40000000L
#define GENERIC_EXECUTE 0x20000000L
#define GENERIC_ALL 0x10000000L
#define MAXIMUM_ALLOWED 0x02000000L

#define FILE_READ_DATA 0x0001
// The same bit means reading data on a file and listing entries on a directory. FILE_ADD_FILE
// shares its bit with FILE_WRITE_DATA in the same way.
#define FILE_LIST_DIRECTORY 0x0001
#define FILE_WRITE_DATA 0x0002
#define FILE_ADD_FILE 0x0002
#define FILE_APPEND_DATA 0x0004
#define FILE_READ_EA 0x0008
#define FILE_WRITE_EA 0x0010
#define FILE_EXECUTE 0x0020
#define FILE_READ_ATTRIBUTES 0x0080
#define FILE_WRITE_ATTRIBUTES 0x0100
// Works out to 0x1F01FF: 0x0F0000 for the required rights, 0x100000 for SYNCHRONIZE and 0x1FF for
// the nine file-specific bits.
#define FILE_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0x1FF)
// Comes to 0x120089. SYNCHRONIZE is included so that the handle can also be waited on.
#define FILE_GENERIC_READ (STANDARD_RIGHTS_READ | FILE_READ_DATA | FILE_READ_ATTRIBUTES | FILE_READ_EA | SYNCHRONIZE)
#define FILE_GENERIC_WRITE \
    (STANDARD_RIGHTS_WRITE | FILE_WRITE_DATA | FILE_WRITE_ATTRIBUTES | FILE_WRITE_EA | FILE_APPEND_DATA | SYNCHRONIZE)
#define FILE_GENERIC_EXECUTE (STANDARD_RIGHTS_EXECUTE | FILE_READ_ATTRIBUTES | FILE_EXECUTE | SYNCHRONIZE)

// A share mode of 0 allows no other open at all. The bits may be combined, and they say what other
// openers may do, not what this handle may do.
#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define FILE_SHARE_DELETE 0x00000004

// These are alternatives and not bits, so they must be compared for equality and never combined:
// CREATE_NEW | CREATE_ALWAYS is 3, which is OPEN_EXISTING.
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5

// Attributes use bits 0 to 14 and the FILE_FLAG values start at bit 21, so both fit together in
// the one dwFlagsAndAttributes argument of CreateFileW.
#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_HIDDEN 0x00000002
#define FILE_ATTRIBUTE_SYSTEM 0x00000004
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020
#define FILE_ATTRIBUTE_DEVICE 0x00000040
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100
#define FILE_ATTRIBUTE_SPARSE_FILE 0x00000200
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400
#define FILE_ATTRIBUTE_COMPRESSED 0x00000800
#define FILE_ATTRIBUTE_OFFLINE 0x00001000
#define FILE_ATTRIBUTE_NOT_CONTENT_INDEXED 0x00002000
#define FILE_ATTRIBUTE_ENCRYPTED 0x00004000
// Every bit is set, so a test such as attrs & FILE_ATTRIBUTE_DIRECTORY succeeds on it. Callers
// must compare with this value before looking at single attributes.
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)

// Has the same value as GENERIC_READ. CreateFileW tells them apart only by the argument they
// arrive in, so swapping the access and flags arguments compiles without complaint.
#define FILE_FLAG_WRITE_THROUGH 0x80000000
#define FILE_FLAG_OVERLAPPED 0x40000000
#define FILE_FLAG_NO_BUFFERING 0x20000000
#define FILE_FLAG_RANDOM_ACCESS 0x10000000
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000
#define FILE_FLAG_DELETE_ON_CLOSE 0x04000000
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000
#define FILE_FLAG_POSIX_SEMANTICS 0x01000000
#define FILE_FLAG_OPEN_REPARSE_POINT 0x00200000

#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2
// This can also be a genuine low half of a position beyond 4 GB, for example 0x1FFFFFFFF. A caller
// that may get there has to clear the last error first and check it afterwards, or use
// SetFilePointerEx. INVALID_FILE_SIZE has the same ambiguity.
#define INVALID_SET_FILE_POINTER ((DWORD)-1)
#define INVALID_FILE_SIZE ((DWORD)0xFFFFFFFF)

#define FILE_TYPE_UNKNOWN 0x0000
#define FILE_TYPE_DISK 0x0001
#define FILE_TYPE_CHAR 0x0002
#define FILE_TYPE_PIPE 0x0003

// Small negative numbers turned into DWORD, so this one is 0xFFFFFFF6. They are selectors for
// GetStdHandle and not handles themselves.
#define STD_INPUT_HANDLE ((DWORD)-10)
#define STD_OUTPUT_HANDLE ((DWORD)-11)
#define STD_ERROR_HANDLE ((DWORD)-12)

#define MOVEFILE_REPLACE_EXISTING 0x00000001
#define MOVEFILE_COPY_ALLOWED 0x00000002
#define MOVEFILE_DELAY_UNTIL_REBOOT 0x00000004
#define MOVEFILE_WRITE_THROUGH 0x00000008

#define DRIVE_UNKNOWN 0
// Differs from DRIVE_UNKNOWN: here the root path is known to be invalid, while 0 means the type
// could not be determined.
#define DRIVE_NO_ROOT_DIR 1
#define DRIVE_REMOVABLE 2
#define DRIVE_FIXED 3
#define DRIVE_REMOTE 4
#define DRIVE_CDROM 5
#define DRIVE_RAMDISK 6

#define FILE_CASE_SENSITIVE_SEARCH 0x00000001
#define FILE_CASE_PRESERVED_NAMES 0x00000002
#define FILE_UNICODE_ON_DISK 0x00000004
#define FILE_PERSISTENT_ACLS 0x00000008

typedef struct _OVERLAPPED {
    ULONG_PTR Internal;
    ULONG_PTR InternalHigh;
    // The two offset halves and the pointer occupy the same eight bytes, so setting one view
    // overwrites the other. A position of 0x100000010 is stored as Offset 0x10 and OffsetHigh 1.
    union {
        struct {
            DWORD Offset;
            DWORD OffsetHigh;
        };
        PVOID Pointer;
    };
    HANDLE hEvent;
} OVERLAPPED, *LPOVERLAPPED;

typedef struct _WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    // The high half comes first, so the pair can't be read as one 64-bit integer on a
    // little-endian machine. Widen the high half before shifting: 5 GB is nFileSizeHigh 1 and
    // nFileSizeLow 0x40000000.
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    WCHAR cFileName[MAX_PATH];
    // Room for an 8.3 name: eight characters, a dot, three more and the terminator make 13.
    WCHAR cAlternateFileName[14];
} WIN32_FIND_DATAW, *PWIN32_FIND_DATAW, *LPWIN32_FIND_DATAW;

typedef struct _WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    CHAR cFileName[MAX_PATH];
    CHAR cAlternateFileName[14];
} WIN32_FIND_DATAA, *PWIN32_FIND_DATAA, *LPWIN32_FIND_DATAA;
// 44 bytes of attributes, times, sizes and reserved fields, then 260 and 14 characters of two
// bytes give 44 + 520 + 28 = 592. The sum fails if WCHAR becomes four bytes wide, as wchar_t is on
// many other platforms.
static_assert(sizeof(WIN32_FIND_DATAW) == 592, "WIN32_FIND_DATAW layout");
// The fields add up to 44 + 260 + 14 = 318, and DWORD alignment pads that to 320.
static_assert(sizeof(WIN32_FIND_DATAA) == 320, "WIN32_FIND_DATAA layout");

// Has the same leading fields, in the same order, as the find-data structs, without the reserved
// fields and names.
typedef struct _WIN32_FILE_ATTRIBUTE_DATA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
} WIN32_FILE_ATTRIBUTE_DATA, *LPWIN32_FILE_ATTRIBUTE_DATA;

// The level tells GetFileAttributesExW what its untyped output pointer refers to:
// GetFileExInfoStandard means a WIN32_FILE_ATTRIBUTE_DATA. The second enumerator is only the upper
// bound.
typedef enum _GET_FILEEX_INFO_LEVELS { GetFileExInfoStandard, GetFileExMaxInfoLevel } GET_FILEEX_INFO_LEVELS;

// ---- critical sections
typedef struct _RTL_CRITICAL_SECTION {
    // Callers treat these fields as private. The section has to be initialised before its first
    // use, stay at one address while in use, and be deleted only when no thread holds or awaits
    // it. A byte copy is not a second lock.
    PVOID DebugInfo;
    LONG LockCount;
    LONG RecursionCount;
    HANDLE OwningThread;
    HANDLE LockSemaphore;  // the layer's lock object
    ULONG_PTR SpinCount;
} CRITICAL_SECTION, *PCRITICAL_SECTION, *LPCRITICAL_SECTION, RTL_CRITICAL_SECTION;

// ---- version
#define VER_PLATFORM_WIN32s 0
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2
#define VER_NT_WORKSTATION 0x0000001
#define VER_NT_DOMAIN_CONTROLLER 0x0000002
#define VER_NT_SERVER 0x0000003

typedef struct _OSVERSIONINFOW {
    // The caller sets this before calling GetVersionExW, because the size is how the callee learns
    // which struct it was given: 276 means the short form and 284 the extended one.
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
} OSVERSIONINFOW, *POSVERSIONINFOW, *LPOSVERSIONINFOW;

// Repeats the fields of OSVERSIONINFOW in the same order before adding its own, so a pointer to it
// can be cast for GetVersionExW. A field inserted in one struct must go into the other too.
typedef struct _OSVERSIONINFOEXW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
} OSVERSIONINFOEXW, *POSVERSIONINFOEXW, *LPOSVERSIONINFOEXW;

typedef struct _OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
} OSVERSIONINFOA, *POSVERSIONINFOA, *LPOSVERSIONINFOA;

typedef struct _OSVERSIONINFOEXA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
} OSVERSIONINFOEXA, *POSVERSIONINFOEXA, *LPOSVERSIONINFOEXA;
// 20 bytes of DWORDs and 128 two-byte characters make 276, and the extended tail of three WORDs
// and two BYTEs adds 8. The narrow pair below is 20 + 128 = 148 and again 8 more.
static_assert(sizeof(OSVERSIONINFOW) == 276 && sizeof(OSVERSIONINFOEXW) == 284, "OSVERSIONINFOW layout");
static_assert(sizeof(OSVERSIONINFOA) == 148 && sizeof(OSVERSIONINFOEXA) == 156, "OSVERSIONINFOA layout");

// Neither this nor UNLEN counts the terminator, so buffers need 16 and 257 characters.
#define MAX_COMPUTERNAME_LENGTH 15
#define UNLEN 256

// ---- memory
#define GMEM_FIXED 0x0000
// Without this bit the block is fixed, and its handle is the memory address. With it the handle
// must go through GlobalLock to get a pointer. GMEM_FIXED is 0, so it can be recognised only by
// this bit being clear.
#define GMEM_MOVEABLE 0x0002
#define GMEM_NOCOMPACT 0x0010
#define GMEM_NODISCARD 0x0020
#define GMEM_ZEROINIT 0x0040
#define GMEM_MODIFY 0x0080
#define GMEM_DISCARDABLE 0x0100
#define GMEM_SHARE 0x2000
#define GMEM_DDESHARE 0x2000
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)
// The LMEM values equal their GMEM counterparts, so both families read a flag word alike.
#define LMEM_FIXED 0x0000
#define LMEM_MOVEABLE 0x0002
#define LMEM_ZEROINIT 0x0040
#define LHND (LMEM_MOVEABLE | LMEM_ZEROINIT)
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)

#define HEAP_NO_SERIALIZE 0x00000001
#define HEAP_GENERATE_EXCEPTIONS 0x00000004
#define HEAP_ZERO_MEMORY 0x00000008
#define HEAP_REALLOC_IN_PLACE_ONLY 0x00000010

// ---- events and mutexes
#define EVENT_MODIFY_STATE 0x0002
#define EVENT_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0x3)
#define MUTEX_MODIFY_STATE 0x0001
#define MUTEX_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0x1)
// Bits for a combined flags word. CreateEventW and CreateEventA take the same two choices as
// separate BOOL arguments instead.
#define CREATE_EVENT_MANUAL_RESET 0x00000001
#define CREATE_EVENT_INITIAL_SET 0x00000002

// ---- threads and semaphores
typedef DWORD(WINAPI* PTHREAD_START_ROUTINE)(LPVOID lpThreadParameter);
typedef PTHREAD_START_ROUTINE LPTHREAD_START_ROUTINE;
#ifndef STILL_ACTIVE
// GetExitCodeThread gives this while the thread is running. A thread that really exits with 259
// looks the same, so waiting on the handle is the reliable test for its end.
#define STILL_ACTIVE 259L
#endif
#ifndef CREATE_SUSPENDED
#define CREATE_SUSPENDED 0x00000004
#endif
// Changes the meaning of dwStackSize in CreateThread from the amount committed at the start to the
// amount reserved.
#define STACK_SIZE_PARAM_IS_A_RESERVATION 0x00010000
#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_IDLE (-15)
#define THREAD_PRIORITY_TIME_CRITICAL 15
// Lies far outside the valid range of -15 to 15, so GetThreadPriority can report failure without
// hiding a real priority. Zero would not do, since it is THREAD_PRIORITY_NORMAL.
#define THREAD_PRIORITY_ERROR_RETURN (0x7FFFFFFF)
#define TLS_OUT_OF_INDEXES ((DWORD)0xFFFFFFFF)
#define SEMAPHORE_MODIFY_STATE 0x0002
#define SEMAPHORE_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0x3)

typedef struct _TIME_ZONE_INFORMATION {
    // Minutes to add to local time to get UTC, so zones west of Greenwich are positive. The bias
    // for the current season is added on top: 300 with a DaylightBias of -60 gives 240, four hours
    // behind UTC.
    LONG Bias;
    WCHAR StandardName[32];
    SYSTEMTIME StandardDate;
    LONG StandardBias;
    WCHAR DaylightName[32];
    SYSTEMTIME DaylightDate;
    LONG DaylightBias;
} TIME_ZONE_INFORMATION, *PTIME_ZONE_INFORMATION, *LPTIME_ZONE_INFORMATION;
// Three LONGs (12), two names of 32 two-byte characters (128) and two 16-byte SYSTEMTIMEs (32)
// make 172. It holds only while LONG is four bytes, even where the platform's long is eight.
static_assert(sizeof(TIME_ZONE_INFORMATION) == 172, "TIME_ZONE_INFORMATION layout");
#define TIME_ZONE_ID_INVALID ((DWORD)0xFFFFFFFF)
// A successful result for a zone without daylight saving. Failure is TIME_ZONE_ID_INVALID, so
// testing the result for zero would be wrong.
#define TIME_ZONE_ID_UNKNOWN 0
#define TIME_ZONE_ID_STANDARD 1
#define TIME_ZONE_ID_DAYLIGHT 2

extern "C" {

// ---- threads (waitable; the handle is signalled when the thread ends), thread-local slots, semaphores
DECLSPEC_EXPORT HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize,
                                           LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                                           DWORD dwCreationFlags, LPDWORD lpThreadId);
// The compiler may drop whatever follows a call to this, so the implementation must never return.
[[noreturn]] DECLSPEC_EXPORT void WINAPI ExitThread(DWORD dwExitCode);
DECLSPEC_EXPORT BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode);
// Starts a thread created with CREATE_SUSPENDED. The result is the previous suspend count, so 1
// means the thread now runs, and 0xFFFFFFFF means failure.
DECLSPEC_EXPORT DWORD WINAPI ResumeThread(HANDLE hThread);
DECLSPEC_EXPORT DWORD WINAPI GetThreadId(HANDLE Thread);
DECLSPEC_EXPORT BOOL WINAPI SetThreadPriority(HANDLE hThread, int nPriority);
DECLSPEC_EXPORT int WINAPI GetThreadPriority(HANDLE hThread);
DECLSPEC_EXPORT DWORD WINAPI TlsAlloc(void);
DECLSPEC_EXPORT BOOL WINAPI TlsFree(DWORD dwTlsIndex);
// Null is both the failure result and a legitimate stored value, and a slot starts as null in each
// thread. Only the last error tells the cases apart.
DECLSPEC_EXPORT LPVOID WINAPI TlsGetValue(DWORD dwTlsIndex);
DECLSPEC_EXPORT BOOL WINAPI TlsSetValue(DWORD dwTlsIndex, LPVOID lpTlsValue);
DECLSPEC_EXPORT HANDLE WINAPI CreateSemaphoreW(LPSECURITY_ATTRIBUTES lpSemaphoreAttributes, LONG lInitialCount,
                                               LONG lMaximumCount, LPCWSTR lpName);
DECLSPEC_EXPORT HANDLE WINAPI CreateSemaphoreA(LPSECURITY_ATTRIBUTES lpSemaphoreAttributes, LONG lInitialCount,
                                               LONG lMaximumCount, LPCSTR lpName);
// If the release would push the count above the maximum given at creation, the call fails and the
// count stays as it was. With a count of 2 and a maximum of 3, releasing 2 adds nothing.
DECLSPEC_EXPORT BOOL WINAPI ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LPLONG lpPreviousCount);

// ---- last error, handles, waits
DECLSPEC_EXPORT DWORD WINAPI GetLastError(void);
// The code belongs to the calling thread. Read it straight after the failing call, because a later
// call, even a successful one, may replace it.
DECLSPEC_EXPORT void WINAPI SetLastError(DWORD dwErrCode);
// Not for every HANDLE: search handles go to FindClose and activation contexts to ReleaseActCtx.
DECLSPEC_EXPORT BOOL WINAPI CloseHandle(HANDLE hObject);
DECLSPEC_EXPORT BOOL WINAPI DuplicateHandle(HANDLE hSourceProcessHandle, HANDLE hSourceHandle,
                                            HANDLE hTargetProcessHandle, LPHANDLE lpTargetHandle,
                                            DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwOptions);
#define DUPLICATE_CLOSE_SOURCE 0x00000001
// Makes DuplicateHandle ignore dwDesiredAccess. It can be combined with DUPLICATE_CLOSE_SOURCE,
// which closes the source handle even when the duplication fails.
#define DUPLICATE_SAME_ACCESS 0x00000002
DECLSPEC_EXPORT DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
// With bWaitAll false the result gives the lowest index among the signalled handles, so a busy
// handle early in the array can starve later ones.
DECLSPEC_EXPORT DWORD WINAPI WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll,
                                                    DWORD dwMilliseconds);

// A manual-reset event stays set until ResetEvent and lets all waiters through, while an
// auto-reset one releases a single waiter and clears itself. If the name already exists, the
// existing event is returned and the last error is ERROR_ALREADY_EXISTS. Failure is null, unlike
// CreateFileW.
DECLSPEC_EXPORT HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset,
                                           BOOL bInitialState, LPCWSTR lpName);
DECLSPEC_EXPORT HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset,
                                           BOOL bInitialState, LPCSTR lpName);
DECLSPEC_EXPORT HANDLE WINAPI OpenEventW(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName);
DECLSPEC_EXPORT BOOL WINAPI SetEvent(HANDLE hEvent);
DECLSPEC_EXPORT BOOL WINAPI ResetEvent(HANDLE hEvent);
// Wakes only the threads waiting at that moment and leaves the event reset, so a thread that
// arrives just afterwards misses it.
DECLSPEC_EXPORT BOOL WINAPI PulseEvent(HANDLE hEvent);
DECLSPEC_EXPORT HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner,
                                           LPCWSTR lpName);
DECLSPEC_EXPORT HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner,
                                           LPCSTR lpName);
DECLSPEC_EXPORT HANDLE WINAPI OpenMutexW(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName);
// Only the owning thread may release, once for each successful wait, because ownership is counted.
DECLSPEC_EXPORT BOOL WINAPI ReleaseMutex(HANDLE hMutex);

// ---- critical sections
DECLSPEC_EXPORT void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
DECLSPEC_EXPORT BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION lpCriticalSection,
                                                                  DWORD dwSpinCount);
DECLSPEC_EXPORT void WINAPI EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
// Returns at once with FALSE if another thread holds the section. On TRUE the caller owns it and
// owes one LeaveCriticalSection, just as after EnterCriticalSection.
DECLSPEC_EXPORT BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
DECLSPEC_EXPORT void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
DECLSPEC_EXPORT void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection);

// ---- interlocked operations
inline LONG InterlockedIncrement(LONG volatile* p) { return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST); }
// Returns the value after the change, so of several threads dropping references exactly one sees 0
// and may free the object.
inline LONG InterlockedDecrement(LONG volatile* p) { return __atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST); }
inline LONG InterlockedExchange(LONG volatile* p, LONG v) { return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST); }
// Returns the value before the change, unlike the increment and decrement: with 5 stored and v of
// 3 it returns 5 and leaves 8.
inline LONG InterlockedExchangeAdd(LONG volatile* p, LONG v) { return __atomic_fetch_add(p, v, __ATOMIC_SEQ_CST); }
inline LONG InterlockedCompareExchange(LONG volatile* p, LONG exchange, LONG comparand) {
    // On a mismatch the builtin writes the value it found into comparand, and on a match comparand
    // already equals it, so both paths leave the old value there. The false asks for the strong
    // form. A weak one could fail spuriously and still return the comparand, which callers read as
    // success.
    __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    // The caller detects success by comparing this with the comparand it passed. With 7 stored,
    // (9, 7) returns 7 and stores 9. With 8 stored it returns 8 and changes nothing.
    return comparand;
}
inline PVOID InterlockedExchangePointer(PVOID volatile* p, PVOID v) {
    return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST);
}
inline PVOID InterlockedCompareExchangePointer(PVOID volatile* p, PVOID exchange, PVOID comparand) {
    // Works as in the LONG version. Since comparand is a by-value parameter, the builtin's write
    // to it does not reach the caller's variable.
    __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}

// ---- time
DECLSPEC_EXPORT void WINAPI Sleep(DWORD dwMilliseconds);
// Wraps to 0 after about 49.7 days. Subtracting unsigned values still gives the right interval
// across the wrap: 0x10 - 0xFFFFFFF0 is 0x20, or 32 ms. Comparing two readings with < does not.
DECLSPEC_EXPORT DWORD WINAPI GetTickCount(void);
DECLSPEC_EXPORT ULONGLONG WINAPI GetTickCount64(void);
DECLSPEC_EXPORT BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount);
// Counts per second, the divisor for differences between two QueryPerformanceCounter readings:
// 5000 counts at 1000000 per second are 5 ms.
DECLSPEC_EXPORT BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency);
DECLSPEC_EXPORT void WINAPI GetLocalTime(LPSYSTEMTIME lpSystemTime);
DECLSPEC_EXPORT void WINAPI GetSystemTime(LPSYSTEMTIME lpSystemTime);
DECLSPEC_EXPORT void WINAPI GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime);
DECLSPEC_EXPORT BOOL WINAPI FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime);
DECLSPEC_EXPORT BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime);
DECLSPEC_EXPORT BOOL WINAPI FileTimeToLocalFileTime(const FILETIME* lpFileTime, LPFILETIME lpLocalFileTime);
DECLSPEC_EXPORT BOOL WINAPI LocalFileTimeToFileTime(const FILETIME* lpLocalFileTime, LPFILETIME lpFileTime);
// Gives -1, 0 or 1. The order is that of the full 64-bit times, so the high halves decide before
// the low ones.
DECLSPEC_EXPORT LONG WINAPI CompareFileTime(const FILETIME* lpFileTime1, const FILETIME* lpFileTime2);
DECLSPEC_EXPORT DWORD WINAPI GetTimeZoneInformation(LPTIME_ZONE_INFORMATION lpTimeZoneInformation);

// ---- system information
DECLSPEC_EXPORT BOOL WINAPI GetVersionExW(LPOSVERSIONINFOW lpVersionInformation);
DECLSPEC_EXPORT BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA lpVersionInformation);
DECLSPEC_EXPORT DWORD WINAPI GetVersion(void);
// nSize goes in as the buffer's capacity in characters and comes back as the length without the
// terminator. It must be reset before the variable is used for another call.
DECLSPEC_EXPORT BOOL WINAPI GetComputerNameW(LPWSTR lpBuffer, LPDWORD nSize);
DECLSPEC_EXPORT BOOL WINAPI GetComputerNameA(LPSTR lpBuffer, LPDWORD nSize);
DECLSPEC_EXPORT BOOL WINAPI SetComputerNameW(LPCWSTR lpComputerName);
DECLSPEC_EXPORT BOOL WINAPI SetComputerNameA(LPCSTR lpComputerName);
// Here the returned count includes the terminator, unlike GetComputerNameW.
DECLSPEC_EXPORT BOOL WINAPI GetUserNameW(LPWSTR lpBuffer, LPDWORD pcbBuffer);
DECLSPEC_EXPORT BOOL WINAPI GetUserNameA(LPSTR lpBuffer, LPDWORD pcbBuffer);
DECLSPEC_EXPORT DWORD WINAPI GetCurrentProcessId(void);
DECLSPEC_EXPORT DWORD WINAPI GetCurrentThreadId(void);
DECLSPEC_EXPORT void WINAPI OutputDebugStringW(LPCWSTR lpOutputString);
DECLSPEC_EXPORT void WINAPI OutputDebugStringA(LPCSTR lpOutputString);
// The product is held in 64 bits before the division and the result is rounded, not truncated: 11
// * 96 / 72 is 14.67 and gives 15. A zero denominator or an overflow gives -1, which can also be a
// real result.
DECLSPEC_EXPORT int WINAPI MulDiv(int nNumber, int nNumerator, int nDenominator);

// ---- environment
DECLSPEC_EXPORT DWORD WINAPI GetEnvironmentVariableW(LPCWSTR lpName, LPWSTR lpBuffer, DWORD nSize);
// The result is the length without the terminator if the value fits, and the needed size with it
// if not, so a result of at least nSize means try again with more room. 0 means missing or empty,
// and the last error decides.
DECLSPEC_EXPORT DWORD WINAPI GetEnvironmentVariableA(LPCSTR lpName, LPSTR lpBuffer, DWORD nSize);
// A null lpValue removes the variable, whereas an empty string is still a value.
DECLSPEC_EXPORT BOOL WINAPI SetEnvironmentVariableW(LPCWSTR lpName, LPCWSTR lpValue);
DECLSPEC_EXPORT BOOL WINAPI SetEnvironmentVariableA(LPCSTR lpName, LPCSTR lpValue);
DECLSPEC_EXPORT DWORD WINAPI ExpandEnvironmentStringsW(LPCWSTR lpSrc, LPWSTR lpDst, DWORD nSize);
DECLSPEC_EXPORT DWORD WINAPI ExpandEnvironmentStringsA(LPCSTR lpSrc, LPSTR lpDst, DWORD nSize);
DECLSPEC_EXPORT LPWSTR WINAPI GetEnvironmentStringsW(void);
// Takes the block from GetEnvironmentStringsW, which has to be released through this call and no
// other.
DECLSPEC_EXPORT BOOL WINAPI FreeEnvironmentStringsW(LPWSTR penv);

// ---- memory
DECLSPEC_EXPORT HGLOBAL WINAPI GlobalAlloc(UINT uFlags, SIZE_T dwBytes);
// On failure the result is null and the old block stays valid and owned by the caller. Assigning
// the result straight over the only copy of the handle would leak it.
DECLSPEC_EXPORT HGLOBAL WINAPI GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags);
// Returns null on success and the handle itself on failure, the reverse of the usual test.
// LocalFree does the same.
DECLSPEC_EXPORT HGLOBAL WINAPI GlobalFree(HGLOBAL hMem);
DECLSPEC_EXPORT LPVOID WINAPI GlobalLock(HGLOBAL hMem);
// FALSE is also the normal answer when the lock count reaches 0, so failure shows only in the last
// error.
DECLSPEC_EXPORT BOOL WINAPI GlobalUnlock(HGLOBAL hMem);
DECLSPEC_EXPORT SIZE_T WINAPI GlobalSize(HGLOBAL hMem);
DECLSPEC_EXPORT HGLOBAL WINAPI GlobalHandle(LPCVOID pMem);
DECLSPEC_EXPORT HLOCAL WINAPI LocalAlloc(UINT uFlags, SIZE_T uBytes);
DECLSPEC_EXPORT HLOCAL WINAPI LocalReAlloc(HLOCAL hMem, SIZE_T uBytes, UINT uFlags);
DECLSPEC_EXPORT HLOCAL WINAPI LocalFree(HLOCAL hMem);
DECLSPEC_EXPORT LPVOID WINAPI LocalLock(HLOCAL hMem);
DECLSPEC_EXPORT BOOL WINAPI LocalUnlock(HLOCAL hMem);
DECLSPEC_EXPORT SIZE_T WINAPI LocalSize(HLOCAL hMem);
DECLSPEC_EXPORT HANDLE WINAPI GetProcessHeap(void);
DECLSPEC_EXPORT HANDLE WINAPI HeapCreate(DWORD flOptions, SIZE_T dwInitialSize, SIZE_T dwMaximumSize);
DECLSPEC_EXPORT BOOL WINAPI HeapDestroy(HANDLE hHeap);
DECLSPEC_EXPORT LPVOID WINAPI HeapAlloc(HANDLE hHeap, DWORD dwFlags, SIZE_T dwBytes);
DECLSPEC_EXPORT LPVOID WINAPI HeapReAlloc(HANDLE hHeap, DWORD dwFlags, LPVOID lpMem, SIZE_T dwBytes);
// The block must go back to the heap it came from. Heap, Global and Local blocks are not
// interchangeable.
DECLSPEC_EXPORT BOOL WINAPI HeapFree(HANDLE hHeap, DWORD dwFlags, LPVOID lpMem);
DECLSPEC_EXPORT SIZE_T WINAPI HeapSize(HANDLE hHeap, DWORD dwFlags, LPCVOID lpMem);

// ---- files
DECLSPEC_EXPORT HANDLE WINAPI CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                          LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                                          DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
// Failure is INVALID_HANDLE_VALUE and not null, so a plain null test would take a failed open for
// a good handle.
DECLSPEC_EXPORT HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                          LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                                          DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
// Reaching the end of a file is a success with a byte count of 0, so a read loop has to check both
// the result and the count.
DECLSPEC_EXPORT BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                                     LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped);
DECLSPEC_EXPORT BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                                      LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped);
// Without lpDistanceToMoveHigh the distance is a signed 32-bit number. With it, the two halves
// form one signed 64-bit distance, and the high half of the new position is written back there.
DECLSPEC_EXPORT DWORD WINAPI SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                                            DWORD dwMoveMethod);
DECLSPEC_EXPORT BOOL WINAPI SetFilePointerEx(HANDLE hFile, LARGE_INTEGER liDistanceToMove,
                                             PLARGE_INTEGER lpNewFilePointer, DWORD dwMoveMethod);
DECLSPEC_EXPORT DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh);
DECLSPEC_EXPORT BOOL WINAPI GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize);
// Cuts or extends the file at the current position, so a seek normally comes first.
DECLSPEC_EXPORT BOOL WINAPI SetEndOfFile(HANDLE hFile);
DECLSPEC_EXPORT BOOL WINAPI FlushFileBuffers(HANDLE hFile);
DECLSPEC_EXPORT BOOL WINAPI GetFileTime(HANDLE hFile, LPFILETIME lpCreationTime, LPFILETIME lpLastAccessTime,
                                        LPFILETIME lpLastWriteTime);
// A null pointer leaves that one time as it is, which allows a single time to be changed.
DECLSPEC_EXPORT BOOL WINAPI SetFileTime(HANDLE hFile, const FILETIME* lpCreationTime,
                                        const FILETIME* lpLastAccessTime, const FILETIME* lpLastWriteTime);
DECLSPEC_EXPORT DWORD WINAPI GetFileType(HANDLE hFile);
DECLSPEC_EXPORT HANDLE WINAPI GetStdHandle(DWORD nStdHandle);
DECLSPEC_EXPORT BOOL WINAPI DeleteFileW(LPCWSTR lpFileName);
DECLSPEC_EXPORT BOOL WINAPI DeleteFileA(LPCSTR lpFileName);
DECLSPEC_EXPORT BOOL WINAPI MoveFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName);
DECLSPEC_EXPORT BOOL WINAPI MoveFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName);
// Without MOVEFILE_REPLACE_EXISTING an existing target makes the move fail, and without
// MOVEFILE_COPY_ALLOWED so does a move of a file to another volume.
DECLSPEC_EXPORT BOOL WINAPI MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags);
DECLSPEC_EXPORT BOOL WINAPI MoveFileExA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, DWORD dwFlags);
DECLSPEC_EXPORT BOOL WINAPI CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists);
DECLSPEC_EXPORT BOOL WINAPI CopyFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, BOOL bFailIfExists);
DECLSPEC_EXPORT BOOL WINAPI CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);
DECLSPEC_EXPORT BOOL WINAPI CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);
DECLSPEC_EXPORT BOOL WINAPI RemoveDirectoryW(LPCWSTR lpPathName);
DECLSPEC_EXPORT BOOL WINAPI RemoveDirectoryA(LPCSTR lpPathName);
DECLSPEC_EXPORT DWORD WINAPI GetFileAttributesW(LPCWSTR lpFileName);
DECLSPEC_EXPORT DWORD WINAPI GetFileAttributesA(LPCSTR lpFileName);
DECLSPEC_EXPORT BOOL WINAPI GetFileAttributesExW(LPCWSTR lpFileName, GET_FILEEX_INFO_LEVELS fInfoLevelId,
                                                 LPVOID lpFileInformation);
DECLSPEC_EXPORT BOOL WINAPI SetFileAttributesW(LPCWSTR lpFileName, DWORD dwFileAttributes);
DECLSPEC_EXPORT BOOL WINAPI SetFileAttributesA(LPCSTR lpFileName, DWORD dwFileAttributes);
// Opens the search and delivers the first match in the same call, so a loop must use the data
// before calling FindNextFileW. Nothing found is INVALID_HANDLE_VALUE.
DECLSPEC_EXPORT HANDLE WINAPI FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData);
DECLSPEC_EXPORT HANDLE WINAPI FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData);
// FALSE ends the loop. ERROR_NO_MORE_FILES is the normal end, and another code means the listing
// is incomplete.
DECLSPEC_EXPORT BOOL WINAPI FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData);
DECLSPEC_EXPORT BOOL WINAPI FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData);
DECLSPEC_EXPORT BOOL WINAPI FindClose(HANDLE hFindFile);
// Works on the text of the path and does not need the file to exist. lpFilePart receives a pointer
// into lpBuffer, so it is valid only as long as that buffer.
DECLSPEC_EXPORT DWORD WINAPI GetFullPathNameW(LPCWSTR lpFileName, DWORD nBufferLength, LPWSTR lpBuffer,
                                              LPWSTR* lpFilePart);
DECLSPEC_EXPORT DWORD WINAPI GetFullPathNameA(LPCSTR lpFileName, DWORD nBufferLength, LPSTR lpBuffer,
                                              LPSTR* lpFilePart);
DECLSPEC_EXPORT DWORD WINAPI GetLongPathNameW(LPCWSTR lpszShortPath, LPWSTR lpszLongPath, DWORD cchBuffer);
DECLSPEC_EXPORT DWORD WINAPI GetShortPathNameW(LPCWSTR lpszLongPath, LPWSTR lpszShortPath, DWORD cchBuffer);
DECLSPEC_EXPORT DWORD WINAPI GetCurrentDirectoryW(DWORD nBufferLength, LPWSTR lpBuffer);
DECLSPEC_EXPORT DWORD WINAPI GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer);
DECLSPEC_EXPORT BOOL WINAPI SetCurrentDirectoryW(LPCWSTR lpPathName);
DECLSPEC_EXPORT BOOL WINAPI SetCurrentDirectoryA(LPCSTR lpPathName);
DECLSPEC_EXPORT DWORD WINAPI GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer);
DECLSPEC_EXPORT DWORD WINAPI GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer);
// With uUnique 0 a free number is found and the file is created to claim it, so the caller has to
// delete it later. Any other number only forms the name, with no check. The output buffer must
// hold MAX_PATH characters.
DECLSPEC_EXPORT UINT WINAPI GetTempFileNameW(LPCWSTR lpPathName, LPCWSTR lpPrefixString, UINT uUnique,
                                             LPWSTR lpTempFileName);
DECLSPEC_EXPORT UINT WINAPI GetTempFileNameA(LPCSTR lpPathName, LPCSTR lpPrefixString, UINT uUnique,
                                             LPSTR lpTempFileName);
// Takes the buffer before the size, the opposite of GetCurrentDirectoryW and GetTempPathW.
DECLSPEC_EXPORT UINT WINAPI GetWindowsDirectoryW(LPWSTR lpBuffer, UINT uSize);
DECLSPEC_EXPORT UINT WINAPI GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize);
DECLSPEC_EXPORT UINT WINAPI GetSystemDirectoryW(LPWSTR lpBuffer, UINT uSize);
DECLSPEC_EXPORT UINT WINAPI GetSystemDirectoryA(LPSTR lpBuffer, UINT uSize);
DECLSPEC_EXPORT UINT WINAPI GetSystemWindowsDirectoryW(LPWSTR lpBuffer, UINT uSize);
DECLSPEC_EXPORT BOOL WINAPI GetVolumeInformationW(LPCWSTR lpRootPathName, LPWSTR lpVolumeNameBuffer,
                                                  DWORD nVolumeNameSize, LPDWORD lpVolumeSerialNumber,
                                                  LPDWORD lpMaximumComponentLength, LPDWORD lpFileSystemFlags,
                                                  LPWSTR lpFileSystemNameBuffer, DWORD nFileSystemNameSize);
DECLSPEC_EXPORT UINT WINAPI GetDriveTypeW(LPCWSTR lpRootPathName);
DECLSPEC_EXPORT BOOL WINAPI GetDiskFreeSpaceExW(LPCWSTR lpDirectoryName, PULARGE_INTEGER lpFreeBytesAvailableToCaller,
                                                PULARGE_INTEGER lpTotalNumberOfBytes,
                                                PULARGE_INTEGER lpTotalNumberOfFreeBytes);
// Sizes in bytes are products of these outputs and need 64-bit arithmetic: 8 sectors * 512 bytes *
// 2000000 clusters is 8192000000, more than a DWORD holds.
DECLSPEC_EXPORT BOOL WINAPI GetDiskFreeSpaceW(LPCWSTR lpRootPathName, LPDWORD lpSectorsPerCluster,
                                              LPDWORD lpBytesPerSector, LPDWORD lpNumberOfFreeClusters,
                                              LPDWORD lpTotalNumberOfClusters);
DECLSPEC_EXPORT UINT WINAPI GetDriveTypeA(LPCSTR lpRootPathName);

// ---- profile files
DECLSPEC_EXPORT DWORD WINAPI GetPrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault,
                                                      LPWSTR lpReturnedString, DWORD nSize, LPCWSTR lpFileName);
// A null key lists the section's key names and a null section lists the section names, each ended
// by a NUL with one more NUL after the last. A result that doesn't fit is cut, and the returned
// count is then nSize - 1, or nSize - 2 for a list.
DECLSPEC_EXPORT DWORD WINAPI GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault,
                                                      LPSTR lpReturnedString, DWORD nSize, LPCSTR lpFileName);
// The default is signed but the result is unsigned, so a default of -1 comes back as 0xFFFFFFFF
// and has to be cast before a comparison with 0.
DECLSPEC_EXPORT UINT WINAPI GetPrivateProfileIntW(LPCWSTR lpAppName, LPCWSTR lpKeyName, INT nDefault,
                                                  LPCWSTR lpFileName);
DECLSPEC_EXPORT UINT WINAPI GetPrivateProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName, INT nDefault,
                                                  LPCSTR lpFileName);
DECLSPEC_EXPORT DWORD WINAPI GetPrivateProfileSectionW(LPCWSTR lpAppName, LPWSTR lpReturnedString, DWORD nSize,
                                                       LPCWSTR lpFileName);
DECLSPEC_EXPORT DWORD WINAPI GetPrivateProfileSectionA(LPCSTR lpAppName, LPSTR lpReturnedString, DWORD nSize,
                                                       LPCSTR lpFileName);
DECLSPEC_EXPORT DWORD WINAPI GetPrivateProfileSectionNamesW(LPWSTR lpszReturnBuffer, DWORD nSize,
                                                            LPCWSTR lpFileName);
DECLSPEC_EXPORT DWORD WINAPI GetPrivateProfileSectionNamesA(LPSTR lpszReturnBuffer, DWORD nSize, LPCSTR lpFileName);
// A null lpString deletes the key, and a null lpKeyName deletes the whole section, so a null that
// slips through is destructive.
DECLSPEC_EXPORT BOOL WINAPI WritePrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpString,
                                                       LPCWSTR lpFileName);
DECLSPEC_EXPORT BOOL WINAPI WritePrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString,
                                                       LPCSTR lpFileName);
// Replaces everything in the section. lpString is a run of key=value strings, each ended by a NUL,
// with a further NUL closing the list.
DECLSPEC_EXPORT BOOL WINAPI WritePrivateProfileSectionW(LPCWSTR lpAppName, LPCWSTR lpString, LPCWSTR lpFileName);
DECLSPEC_EXPORT BOOL WINAPI WritePrivateProfileSectionA(LPCSTR lpAppName, LPCSTR lpString, LPCSTR lpFileName);
// Takes no file name, because this family works on the shared win.ini settings rather than on a
// file the caller picks.
DECLSPEC_EXPORT DWORD WINAPI GetProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault,
                                               LPWSTR lpReturnedString, DWORD nSize);
DECLSPEC_EXPORT UINT WINAPI GetProfileIntW(LPCWSTR lpAppName, LPCWSTR lpKeyName, INT nDefault);
DECLSPEC_EXPORT BOOL WINAPI WriteProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpString);

}  // extern "C"
