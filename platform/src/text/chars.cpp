// user32's character stepping and case functions, and kernel32's lstr* functions.
#include <cstring>

#include "text/lasterror.h"
#include "text/text.h"
#include "windows.h"

using namespace plat::text;

namespace {
// A pointer argument whose bits above the low 16 are all zero carries a character, not an address:
// 0x0061 passes, 0x10000 does not. Null passes too, so the case functions map it as character 0
// and hand back null without reading memory.
bool IsIntResource(const void* p) { return (reinterpret_cast<uintptr_t>(p) >> 16) == 0; }
bool Lead(char c) { return IsCp932Lead(static_cast<unsigned char>(c)); }

// Applies f in place to single bytes and steps over two-byte characters. This matters because a
// trail byte may look like a letter: in 83 61 the 0x61 would turn into 0x41 and make another
// character.
template <class F>
void MapNarrow(LPSTR s, size_t n, F f) {
    for (size_t i = 0; i < n; ++i) {
        // A lead byte that is last in the range or stands before a zero byte forms no pair. It
        // goes to f alone, which leaves it as it is since f changes ASCII letters only.
        if (Lead(s[i]) && i + 1 < n && s[i + 1]) {
            ++i;  // the trail byte of a pair is never a letter
            continue;
        }
        s[i] = f(s[i]);
    }
}
char UpperA(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
char LowerA(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
}  // namespace

// Stays put on the terminator. A lead byte directly before the terminator counts as one byte, so a
// step cannot jump over the end of the string.
extern "C" LPSTR WINAPI CharNextA(LPCSTR p) {
    if (!*p) return const_cast<LPSTR>(p);
    if (Lead(*p) && p[1]) return const_cast<LPSTR>(p + 2);
    return const_cast<LPSTR>(p + 1);
}

// Walks forward from start, because the byte before cur may be a trail byte or a character of its
// own and its value does not tell which. With 83 41 42 and cur at the 42, the first step already
// reaches cur, so the result is start. The cost grows with the distance from start.
extern "C" LPSTR WINAPI CharPrevA(LPCSTR start, LPCSTR cur) {
    if (cur <= start) return const_cast<LPSTR>(start);
    LPCSTR p = start;
    while (true) {
        LPCSTR next = CharNextA(p);
        // next equals p only on the terminator, which ends the walk when the string is shorter
        // than cur suggests.
        if (next >= cur || next == p) return const_cast<LPSTR>(p);
        p = next;
    }
}

extern "C" LPSTR WINAPI CharNextExA(WORD CodePage, LPCSTR p, DWORD dwFlags) {
    if (CodePage == CP_UTF8) {
        if (!*p) return const_cast<LPSTR>(p);
        // Continuation bytes have the form 10xxxxxx, so E3 81 82 is passed in one call. The
        // terminator does not have that form and ends the loop.
        ++p;
        while ((static_cast<unsigned char>(*p) & 0xC0) == 0x80) ++p;
        return const_cast<LPSTR>(p);
    }
    return CharNextA(p);
}

extern "C" LPSTR WINAPI CharPrevExA(WORD CodePage, LPCSTR start, LPCSTR cur, DWORD dwFlags) {
    if (CodePage != CP_UTF8) return CharPrevA(start, cur);
    if (cur <= start) return const_cast<LPSTR>(start);
    // UTF-8 can be walked backwards, unlike CP932, since a continuation byte is known by its top
    // bits. The walk stops at start even if that is a continuation byte.
    --cur;
    while (cur > start && (static_cast<unsigned char>(*cur) & 0xC0) == 0x80) --cur;
    return const_cast<LPSTR>(cur);
}

extern "C" LPWSTR WINAPI CharNextW(LPCWSTR p) { return const_cast<LPWSTR>(*p ? p + 1 : p); }
extern "C" LPWSTR WINAPI CharPrevW(LPCWSTR start, LPCWSTR cur) {
    return const_cast<LPWSTR>(cur > start ? cur - 1 : start);
}

extern "C" LPWSTR WINAPI CharUpperW(LPWSTR s) {
    // The single-character form: 0x0061 comes back as 0x0041 in the pointer value.
    if (IsIntResource(s)) return reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(Upper(static_cast<WCHAR>(reinterpret_cast<uintptr_t>(s)))));
    for (LPWSTR p = s; *p; ++p) *p = Upper(*p);
    return s;
}
extern "C" LPWSTR WINAPI CharLowerW(LPWSTR s) {
    if (IsIntResource(s)) return reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(Lower(static_cast<WCHAR>(reinterpret_cast<uintptr_t>(s)))));
    for (LPWSTR p = s; *p; ++p) *p = Lower(*p);
    return s;
}
extern "C" DWORD WINAPI CharUpperBuffW(LPWSTR s, DWORD n) {
    if (!s) return 0;
    // Goes by the count alone, so a zero unit does not end the work.
    for (DWORD i = 0; i < n; ++i) s[i] = Upper(s[i]);
    return n;
}
extern "C" DWORD WINAPI CharLowerBuffW(LPWSTR s, DWORD n) {
    if (!s) return 0;
    for (DWORD i = 0; i < n; ++i) s[i] = Lower(s[i]);
    return n;
}
extern "C" LPSTR WINAPI CharUpperA(LPSTR s) {
    // The cast through unsigned char keeps a byte of 0x80 or more from being sign-extended into
    // the returned pointer.
    if (IsIntResource(s)) return reinterpret_cast<LPSTR>(static_cast<uintptr_t>(static_cast<unsigned char>(UpperA(static_cast<char>(reinterpret_cast<uintptr_t>(s))))));
    MapNarrow(s, std::strlen(s), UpperA);
    return s;
}
extern "C" LPSTR WINAPI CharLowerA(LPSTR s) {
    if (IsIntResource(s)) return reinterpret_cast<LPSTR>(static_cast<uintptr_t>(static_cast<unsigned char>(LowerA(static_cast<char>(reinterpret_cast<uintptr_t>(s))))));
    MapNarrow(s, std::strlen(s), LowerA);
    return s;
}
extern "C" DWORD WINAPI CharUpperBuffA(LPSTR s, DWORD n) {
    if (!s) return 0;
    MapNarrow(s, n, UpperA);
    return n;
}
extern "C" DWORD WINAPI CharLowerBuffA(LPSTR s, DWORD n) {
    if (!s) return 0;
    MapNarrow(s, n, LowerA);
    return n;
}
// Upper case means that a different lower-case form exists, so digits and kana are neither upper
// nor lower.
extern "C" BOOL WINAPI IsCharUpperW(WCHAR c) { return Lower(c) != c ? TRUE : FALSE; }
extern "C" BOOL WINAPI IsCharLowerW(WCHAR c) { return Upper(c) != c ? TRUE : FALSE; }

// ---- lstr*: a null string is empty for lengths and orders before every other string.

extern "C" int WINAPI lstrlenW(LPCWSTR s) { return s ? static_cast<int>(Length16(s)) : 0; }
extern "C" int WINAPI lstrlenA(LPCSTR s) { return s ? static_cast<int>(std::strlen(s)) : 0; }

extern "C" LPWSTR WINAPI lstrcpyW(LPWSTR d, LPCWSTR s) {
    if (!d || !s) return nullptr;
    size_t n = Length16(s);
    // The length is taken before the move and the terminator goes along; memmove allows the two
    // ranges to overlap.
    std::memmove(d, s, (n + 1) * sizeof(WCHAR));
    return d;
}
extern "C" LPSTR WINAPI lstrcpyA(LPSTR d, LPCSTR s) {
    if (!d || !s) return nullptr;
    std::memmove(d, s, std::strlen(s) + 1);
    return d;
}
namespace {
// At most max - 1 characters and the terminator.
template <class Char>
Char* CopyN(Char* d, const Char* s, int max) {
    if (!d || !s) return nullptr;
    // Without room for even a terminator, d is left untouched. With max 5, "abcdefg" becomes
    // "abcd" and a terminator.
    if (max <= 0) return d;
    int i = 0;
    for (; i < max - 1 && s[i]; ++i) d[i] = s[i];
    d[i] = 0;
    return d;
}
}  // namespace
extern "C" LPWSTR WINAPI lstrcpynW(LPWSTR d, LPCWSTR s, int max) { return CopyN(d, s, max); }
extern "C" LPSTR WINAPI lstrcpynA(LPSTR d, LPCSTR s, int max) { return CopyN(d, s, max); }
extern "C" LPWSTR WINAPI lstrcatW(LPWSTR d, LPCWSTR s) {
    if (!d || !s) return nullptr;
    // The caller must provide room for both strings and one terminator; no size is known here.
    lstrcpyW(d + Length16(d), s);
    return d;
}
extern "C" LPSTR WINAPI lstrcatA(LPSTR d, LPCSTR s) {
    if (!d || !s) return nullptr;
    lstrcpyA(d + std::strlen(d), s);
    return d;
}

namespace {
// Orders by unit value, after upper-casing when fold is set, and not by any language's rules:
// folded "a" (0x41) comes before "_" (0x5F).
int Compare(LPCWSTR a, LPCWSTR b, bool fold) {
    if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
    for (;; ++a, ++b) {
        WCHAR x = fold ? Upper(*a) : *a, y = fold ? Upper(*b) : *b;
        if (x != y) return x < y ? -1 : 1;
        if (!x) return 0;
    }
}
int CompareA(LPCSTR a, LPCSTR b, bool fold) {
    if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
    // Decoding first lets the folding reach two-byte letters, such as the full-width Latin ones.
    // The null check must come before it, as a null pointer cannot be decoded.
    std::u16string x = DecodeCp932(a), y = DecodeCp932(b);
    return Compare(x.c_str(), y.c_str(), fold);
}
}  // namespace

extern "C" int WINAPI lstrcmpW(LPCWSTR a, LPCWSTR b) { return Compare(a, b, false); }
extern "C" int WINAPI lstrcmpiW(LPCWSTR a, LPCWSTR b) { return Compare(a, b, true); }
extern "C" int WINAPI lstrcmpA(LPCSTR a, LPCSTR b) { return CompareA(a, b, false); }
extern "C" int WINAPI lstrcmpiA(LPCSTR a, LPCSTR b) { return CompareA(a, b, true); }
