// Module resources: FindResource, LoadResource, SizeofResource, LockResource and LoadString over
// the images that modules register (format: tools/rc/plenaro_rc.py).
#include <dlfcn.h>

#include <cstring>
#include <map>
#include <mutex>

#include "plat/resources.h"
#include "text/lasterror.h"
#include "windows.h"

using plat::text::SetLastErrorInternal;

namespace {

// Read in place from the image behind its 8-byte header (tag and entry count), so the five 4-byte
// fields must keep this order and stay 20 bytes without padding. A set top bit in type or name
// means the rest is the offset of a string in the image; otherwise the value is a number.
struct Entry {
    DWORD type, name, language, offset, size;
};

// Registration keeps the pointer without copying the bytes, so the image must stay mapped until it
// is unregistered.
struct Image {
    const BYTE* data = nullptr;
    size_t size = 0;
};

std::mutex g_lock;
// The function-local static is built on first use, so a registration made during static
// initialisation finds a ready map. Callers hold g_lock.
std::map<HMODULE, Image>& Images() {
    static std::map<HMODULE, Image> m;
    return m;
}

// The load base reported by dladdr is the map key, so a lookup succeeds only for a handle with
// that same value.
HMODULE ModuleOf(const void* address) {
    Dl_info info;
    if (!address || !dladdr(address, &info) || !info.dli_fbase) return nullptr;
    return static_cast<HMODULE>(info.dli_fbase);
}

HMODULE Resolve(HMODULE h) { return h ? h : GetModuleHandleW(nullptr); }

bool Lookup(HMODULE h, Image& out) {
    std::lock_guard<std::mutex> guard(g_lock);
    auto it = Images().find(Resolve(h));
    if (it == Images().end()) return false;
    out = it->second;
    return true;
}

DWORD Count(const Image& im) {
    DWORD n;
    std::memcpy(&n, im.data + 4, 4);
    return n;
}

const Entry* EntryAt(const Image& im, DWORD i) { return reinterpret_cast<const Entry*>(im.data + 8) + i; }

// An id or name of the image against the caller's MAKEINTRESOURCE value or name (case-insensitive).
bool Matches(const Image& im, DWORD stored, LPCWSTR wanted) {
    // An integer resource is a small number stored in the pointer itself, so it must be compared
    // here and not dereferenced below.
    if (IS_INTRESOURCE(wanted)) return !(stored & 0x80000000u) && stored == static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(wanted));
    if (!(stored & 0x80000000u)) {
        // "#123" names the number 123, as on Windows.
        if (wanted[0] != u'#') return false;
        DWORD v = 0;
        for (LPCWSTR p = wanted + 1; *p; ++p) {
            if (*p < u'0' || *p > u'9') return false;
            v = v * 10 + (*p - u'0');
        }
        return v == stored;
    }
    // Compares UTF-16LE text up to a shared terminator. The bounds test stops a string that runs
    // off the image, and a shorter wanted name ends the loop at its own terminator. Case is folded
    // for a to z alone.
    size_t at = stored & 0x7fffffffu;
    for (size_t i = 0;; ++i, at += 2) {
        if (at + 2 > im.size) return false;
        char16_t c = static_cast<char16_t>(im.data[at] | (im.data[at + 1] << 8));
        char16_t w = wanted[i];
        auto up = [](char16_t x) { return x >= u'a' && x <= u'z' ? static_cast<char16_t>(x - 32) : x; };
        if (up(c) != up(w)) return false;
        if (!c) return true;
    }
}

// A negative language accepts the first entry whose type and name match. The two flags record how
// far the search got, which selects the error code.
const Entry* Find(HMODULE h, LPCWSTR type, LPCWSTR name, int language) {
    Image im;
    if (!Lookup(h, im)) {
        SetLastErrorInternal(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    bool typeSeen = false, nameSeen = false;
    const Entry* first = nullptr;
    for (DWORD i = 0; i < Count(im); ++i) {
        const Entry* e = EntryAt(im, i);
        if (!Matches(im, e->type, type)) continue;
        typeSeen = true;
        if (!Matches(im, e->name, name)) continue;
        nameSeen = true;
        if (language < 0 || e->language == static_cast<DWORD>(language)) return e;
        if (!first) first = e;
    }
    // FindResourceEx falls back to the neutral language and then to any, as Windows does.
    if (language >= 0 && first) {
        // This needs a second pass because an exact match may come after a neutral one. With
        // entries for 1033 and 0, a request for 1031 gets 0; with 1033 and 1041 it gets 1033, the
        // first seen.
        for (DWORD i = 0; i < Count(im); ++i) {
            const Entry* e = EntryAt(im, i);
            if (Matches(im, e->type, type) && Matches(im, e->name, name) && e->language == 0) return e;
        }
        return first;
    }
    SetLastErrorInternal(!typeSeen ? ERROR_RESOURCE_TYPE_NOT_FOUND
                                   : !nameSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_LANG_NOT_FOUND);
    return nullptr;
}

// The module whose image holds this entry.
bool Owner(HRSRC res, Image& out) {
    std::lock_guard<std::mutex> guard(g_lock);
    auto p = reinterpret_cast<const BYTE*>(res);
    for (auto& [h, im] : Images()) {
        // A resource handle is the address of an Entry, so it must fall inside a table and on an
        // entry boundary: offset 48 gives (48 - 8) % 20 = 0 and is entry 2.
        if (p >= im.data + 8 && p + sizeof(Entry) <= im.data + 8 + sizeof(Entry) * Count(im) &&
            (p - im.data - 8) % sizeof(Entry) == 0) {
            out = im;
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" {

// Checks the table and the data ranges before storing anything, because later lookups use them
// unchecked. A refused image is dropped silently and shows up as ERROR_RESOURCE_DATA_NOT_FOUND on
// lookup. Registering a module again replaces its image.
void PlatRegisterModuleResources(const void* inModule, const void* image, size_t size) {
    auto data = static_cast<const BYTE*>(image);
    if (!data || size < 8 || std::memcmp(data, "PRS1", 4) != 0) return;
    DWORD n;
    std::memcpy(&n, data + 4, 4);
    if (8 + static_cast<size_t>(n) * sizeof(Entry) > size) return;
    for (DWORD i = 0; i < n; ++i) {
        const Entry* e = reinterpret_cast<const Entry*>(data + 8) + i;
        // Subtracting keeps the sum from wrapping: in a 100-byte image, offset 90 with size 20
        // fails because 20 > 10.
        if (e->offset > size || e->size > size - e->offset) return;
    }
    HMODULE h = ModuleOf(inModule);
    if (!h) return;
    std::lock_guard<std::mutex> guard(g_lock);
    Images()[h] = Image{data, size};
}

void PlatUnregisterModuleResources(const void* image) {
    std::lock_guard<std::mutex> guard(g_lock);
    for (auto it = Images().begin(); it != Images().end(); ++it) {
        if (it->second.data == image) {
            Images().erase(it);
            return;
        }
    }
}

HRSRC WINAPI FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType) {
    if (!lpName || !lpType) {
        SetLastErrorInternal(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return (HRSRC)Find(hModule, lpType, lpName, -1);
}

HRSRC WINAPI FindResourceExW(HMODULE hModule, LPCWSTR lpType, LPCWSTR lpName, WORD wLanguage) {
    if (!lpName || !lpType) {
        SetLastErrorInternal(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return (HRSRC)Find(hModule, lpType, lpName, wLanguage);
}

// The returned handle is the data address itself, so LockResource passes it through and
// FreeResource has nothing to release. The owner is found from hResInfo, not from hModule.
HGLOBAL WINAPI LoadResource(HMODULE hModule, HRSRC hResInfo) {
    Image im;
    if (!hResInfo || !Owner(hResInfo, im)) {
        SetLastErrorInternal(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    auto e = reinterpret_cast<const Entry*>(hResInfo);
    return (HGLOBAL)(im.data + e->offset);
}

LPVOID WINAPI LockResource(HGLOBAL hResData) { return hResData; }

BOOL WINAPI FreeResource(HGLOBAL) { return FALSE; }

DWORD WINAPI SizeofResource(HMODULE hModule, HRSRC hResInfo) {
    Image im;
    if (!hResInfo || !Owner(hResInfo, im)) {
        SetLastErrorInternal(ERROR_RESOURCE_DATA_NOT_FOUND);
        return 0;
    }
    return reinterpret_cast<const Entry*>(hResInfo)->size;
}

int WINAPI LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax) {
    if (!lpBuffer) {
        SetLastErrorInternal(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Strings are stored in blocks of 16, numbered from 1: id 37 is in block 3, at index 5.
    const Entry* e = Find(hInstance, RT_STRING, MAKEINTRESOURCEW((uID >> 4) + 1), -1);
    const char16_t* text = nullptr;
    WORD len = 0;
    if (e) {
        Image im;
        Lookup(hInstance, im);
        const BYTE* p = im.data + e->offset;
        const BYTE* end = p + e->size;
        // Strings are packed as a length word and that many UTF-16 units, so the earlier ones must
        // be stepped over to reach the wanted slot. A length that passes the end of the block
        // stops the walk.
        for (UINT k = 0; k <= (uID & 15) && p + 2 <= end; ++k) {
            WORD n = static_cast<WORD>(p[0] | (p[1] << 8));
            if (p + 2 + 2 * static_cast<size_t>(n) > end) break;
            if (k == (uID & 15)) {
                text = reinterpret_cast<const char16_t*>(p + 2);
                len = n;
            }
            p += 2 + 2 * static_cast<size_t>(n);
        }
    }
    // With a zero size, lpBuffer is really the address of a pointer, which receives the text
    // inside the image. That text has no terminator, so the caller needs the returned length.
    if (cchBufferMax == 0) {
        *reinterpret_cast<const char16_t**>(lpBuffer) = text;
        return text ? len : 0;
    }
    if (!text || !len) {
        lpBuffer[0] = 0;
        if (!e) SetLastErrorInternal(ERROR_RESOURCE_NAME_NOT_FOUND);
        return 0;
    }
    // Leaves room for the terminator, which the result does not count: 10 characters into a buffer
    // of 5 store and return 4.
    int n = len < cchBufferMax - 1 ? len : cchBufferMax - 1;
    std::memcpy(lpBuffer, text, n * sizeof(WCHAR));
    lpBuffer[n] = 0;
    return n;
}

}  // extern "C"
