// Global, local and heap memory. Each block carries a header with its size, so that sizes can
// be asked and foreign pointers refused instead of freed.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "winbase.h"
#include "winerror.h"

namespace {

// Provides the Windows global, local and heap calls on top of malloc. Each block starts with a
// header, and the address after it is entered in a set of live blocks that HeaderOf checks before
// it trusts a pointer. Global and local calls share one implementation, which adds a handle table
// for movable blocks; heap calls use the same block helpers under another magic number, so neither
// family accepts the other's pointers. Where both locks are needed, g_lock is taken before
// g_liveLock.
constexpr uint32_t kGlobalMagic = 0x474C4F42;  // 'GLOB'
constexpr uint32_t kHeapMagic = 0x48454150;    // 'HEAP'

struct alignas(16) Header {
    size_t size;
    uint32_t magic;
    uint32_t flags;
};
static_assert(sizeof(Header) == 16, "payload stays 16-byte aligned");

// Every block this layer handed out, so that a pointer it did not make is refused without
// being read.
std::mutex g_liveLock;
// The set is never destroyed, so blocks can still be freed while static objects are being torn
// down.
std::unordered_set<const void*>& Live() {
    static auto* live = new std::unordered_set<const void*>;
    return *live;
}

// Only the exact start of a payload is found, so a pointer into the middle of a block gives null,
// as does one of the other family. The lock is released before the header is read, so the caller
// must make sure nobody frees the block meanwhile.
Header* HeaderOf(const void* payload, uint32_t magic) {
    if (!payload) return nullptr;
    {
        std::lock_guard<std::mutex> guard(g_liveLock);
        if (!Live().count(payload)) return nullptr;
    }
    auto* h = reinterpret_cast<Header*>(const_cast<char*>(static_cast<const char*>(payload)) - sizeof(Header));
    return h->magic == magic ? h : nullptr;
}

// Takes a null header so that a failed allocation can pass straight through.
void* Track(Header* h) {
    if (!h) return nullptr;
    std::lock_guard<std::mutex> guard(g_liveLock);
    Live().insert(h + 1);
    return h + 1;
}

void Untrack(const void* payload) {
    std::lock_guard<std::mutex> guard(g_liveLock);
    Live().erase(payload);
}

void* NewBlock(size_t size, bool zero, uint32_t magic, uint32_t flags) {
    // Limiting the size to half the range keeps the sum with the header from wrapping. A size of
    // zero still gives a real, non-null block.
    if (size > (SIZE_MAX >> 1)) return nullptr;
    auto* h = static_cast<Header*>(zero ? calloc(1, sizeof(Header) + size) : malloc(sizeof(Header) + size));
    if (!h) return nullptr;
    h->size = size;
    h->magic = magic;
    h->flags = flags;
    return Track(h);
}

void FreeBlock(Header* h) {
    // The address must leave the set before free, or another thread could be given it by malloc
    // and have its new entry erased here.
    Untrack(h + 1);
    h->magic = 0;
    free(h);
}

// On failure the old block stays valid and tracked, so the caller may keep using it.
void* ResizeBlock(Header* h, size_t size, bool zero) {
    size_t old = h->size;
    // realloc may release the old address to another thread, so it is untracked first.
    Untrack(h + 1);
    auto* n = static_cast<Header*>(realloc(h, sizeof(Header) + size));
    if (!n) {
        Track(h);
        return nullptr;
    }
    // realloc leaves added bytes undefined. Growing from 10 to 16 clears bytes 10 to 15.
    if (zero && size > old) memset(reinterpret_cast<char*>(n + 1) + old, 0, size - old);
    n->size = size;
    return Track(n);
}

// A movable block: the handle names this record, GlobalLock gives the memory.
struct Movable {
    // The payload address, which may change on reallocation while the handle stays the same.
    void* data;
    unsigned locks;
};
// Guards the handle table, its records and g_nextMovable.
std::mutex g_lock;
std::unordered_map<void*, Movable>& Movables() {
    static auto* m = new std::unordered_map<void*, Movable>;
    return *m;
}
// Movable handles are made-up numbers, not addresses, and must not be dereferenced.
uintptr_t g_nextMovable = 0x5000000;

HGLOBAL Alloc(UINT flags, SIZE_T bytes) {
    void* data = NewBlock(bytes, (flags & GMEM_ZEROINIT) != 0, kGlobalMagic, flags);
    if (!data) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // A fixed block has no record; its payload address is its handle.
    if (!(flags & GMEM_MOVEABLE)) return data;
    std::lock_guard<std::mutex> guard(g_lock);
    void* handle;
    // Handles run 0x5000000, 0x5000008 and so on, skipping those still in use.
    do {
        handle = reinterpret_cast<void*>(g_nextMovable);
        g_nextMovable += 8;
    } while (Movables().count(handle));
    Movables()[handle] = Movable{data, 0};
    return handle;
}

// The memory behind a handle (movable or fixed), or null with ERROR_INVALID_HANDLE.
void* DataOf(HGLOBAL h, Movable** movable) {
    // Stays null for a fixed block, which is how callers tell the two kinds apart. The record may
    // be used only while g_lock is held.
    if (movable) *movable = nullptr;
    auto it = Movables().find(h);
    if (it != Movables().end()) {
        if (movable) *movable = &it->second;
        return it->second.data;
    }
    return HeaderOf(h, kGlobalMagic) ? h : nullptr;
}

// Null means success, also for a null handle; a refused handle is given back to the caller.
HGLOBAL Free(HGLOBAL h) {
    if (!h) return nullptr;
    std::lock_guard<std::mutex> guard(g_lock);
    auto it = Movables().find(h);
    void* data = h;
    if (it != Movables().end()) {
        data = it->second.data;
        Movables().erase(it);
    }
    Header* hdr = HeaderOf(data, kGlobalMagic);
    if (!hdr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return h;
    }
    FreeBlock(hdr);
    return nullptr;
}

LPVOID Lock(HGLOBAL h) {
    std::lock_guard<std::mutex> guard(g_lock);
    Movable* m;
    void* data = DataOf(h, &m);
    if (!data) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Fixed blocks are not counted.
    if (m) ++m->locks;
    return data;
}

BOOL Unlock(HGLOBAL h) {
    std::lock_guard<std::mutex> guard(g_lock);
    Movable* m;
    void* data = DataOf(h, &m);
    if (!data) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // TRUE means locks remain. After two locks the first unlock gives TRUE, the second FALSE with
    // NO_ERROR, which tells it from a bad handle.
    if (m && m->locks > 0 && --m->locks > 0) return TRUE;
    SetLastError(NO_ERROR);
    return FALSE;
}

// Zero can be an empty block or a failure; only a failure sets the last error here.
SIZE_T Size(HGLOBAL h) {
    std::lock_guard<std::mutex> guard(g_lock);
    void* data = DataOf(h, nullptr);
    if (!data) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return HeaderOf(data, kGlobalMagic)->size;
}

HGLOBAL ReAlloc(HGLOBAL h, SIZE_T bytes, UINT flags) {
    std::lock_guard<std::mutex> guard(g_lock);
    Movable* m;
    void* data = DataOf(h, &m);
    if (!data) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    Header* hdr = HeaderOf(data, kGlobalMagic);
    // Modifying changes the discardable flag alone and ignores the byte count.
    if (flags & GMEM_MODIFY) {
        hdr->flags = (hdr->flags & ~GMEM_DISCARDABLE) | (flags & GMEM_DISCARDABLE);
        return h;
    }
    // a fixed block may move only when the caller allows it
    if (!m && !(flags & GMEM_MOVEABLE) && bytes > hdr->size) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    void* fresh = ResizeBlock(hdr, bytes, (flags & GMEM_ZEROINIT) != 0);
    if (!fresh) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (m) {
        // Pointers from earlier Lock calls may be stale after this; the handle is not.
        m->data = fresh;
        return h;
    }
    return fresh;
}

std::mutex g_heapLock;
uintptr_t g_nextHeap = 0x6000000;
// Lies below the first created heap, 0x6000010, so the two never compare equal.
const HANDLE kProcessHeap = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x5FFFFF0));

}  // namespace

extern "C" {

HGLOBAL WINAPI GlobalAlloc(UINT uFlags, SIZE_T dwBytes) { return Alloc(uFlags, dwBytes); }
HGLOBAL WINAPI GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags) { return ReAlloc(hMem, dwBytes, uFlags); }
HGLOBAL WINAPI GlobalFree(HGLOBAL hMem) { return Free(hMem); }
LPVOID WINAPI GlobalLock(HGLOBAL hMem) { return Lock(hMem); }
BOOL WINAPI GlobalUnlock(HGLOBAL hMem) { return Unlock(hMem); }
SIZE_T WINAPI GlobalSize(HGLOBAL hMem) { return Size(hMem); }

HGLOBAL WINAPI GlobalHandle(LPCVOID pMem) {
    std::lock_guard<std::mutex> guard(g_lock);
    // Movable blocks are searched first: their payload is also a live block, so the check below
    // would return the address instead of the handle.
    for (auto& [handle, m] : Movables())
        if (m.data == pMem) return handle;
    if (HeaderOf(pMem, kGlobalMagic)) return const_cast<LPVOID>(pMem);
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

HLOCAL WINAPI LocalAlloc(UINT uFlags, SIZE_T uBytes) { return Alloc(uFlags, uBytes); }
HLOCAL WINAPI LocalReAlloc(HLOCAL hMem, SIZE_T uBytes, UINT uFlags) { return ReAlloc(hMem, uBytes, uFlags); }
HLOCAL WINAPI LocalFree(HLOCAL hMem) { return Free(hMem); }
LPVOID WINAPI LocalLock(HLOCAL hMem) { return Lock(hMem); }
BOOL WINAPI LocalUnlock(HLOCAL hMem) { return Unlock(hMem); }
SIZE_T WINAPI LocalSize(HLOCAL hMem) { return Size(hMem); }

HANDLE WINAPI GetProcessHeap(void) { return kProcessHeap; }

// A heap is only a distinct number; blocks do not record which heap they came from.
HANDLE WINAPI HeapCreate(DWORD, SIZE_T, SIZE_T) {
    std::lock_guard<std::mutex> guard(g_heapLock);
    g_nextHeap += 16;
    return reinterpret_cast<HANDLE>(g_nextHeap);
}

BOOL WINAPI HeapDestroy(HANDLE hHeap) { return hHeap && hHeap != kProcessHeap; }

LPVOID WINAPI HeapAlloc(HANDLE hHeap, DWORD dwFlags, SIZE_T dwBytes) {
    if (!hHeap) return nullptr;
    void* p = NewBlock(dwBytes, (dwFlags & HEAP_ZERO_MEMORY) != 0, kHeapMagic, 0);
    if (!p) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return p;
}

LPVOID WINAPI HeapReAlloc(HANDLE hHeap, DWORD dwFlags, LPVOID lpMem, SIZE_T dwBytes) {
    Header* h = HeaderOf(lpMem, kHeapMagic);
    if (!hHeap || !h) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // An in-place request may shrink a block but not grow it.
    if ((dwFlags & HEAP_REALLOC_IN_PLACE_ONLY) && dwBytes > h->size) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    void* p = ResizeBlock(h, dwBytes, (dwFlags & HEAP_ZERO_MEMORY) != 0);
    if (!p) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return p;
}

BOOL WINAPI HeapFree(HANDLE hHeap, DWORD, LPVOID lpMem) {
    // Freeing null succeeds, even before the heap handle is checked.
    if (!lpMem) return TRUE;
    Header* h = HeaderOf(lpMem, kHeapMagic);
    if (!hHeap || !h) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    FreeBlock(h);
    return TRUE;
}

SIZE_T WINAPI HeapSize(HANDLE hHeap, DWORD, LPCVOID lpMem) {
    Header* h = HeaderOf(lpMem, kHeapMagic);
    if (!hHeap || !h) {
        SetLastError(ERROR_INVALID_PARAMETER);
        // Zero is a valid block size, so failure needs another value.
        return static_cast<SIZE_T>(-1);
    }
    return h->size;
}

}  // extern "C"
