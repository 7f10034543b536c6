// MultiByteToWideChar / WideCharToMultiByte for the code pages the system uses: the ANSI and
// OEM code page 932 and UTF-8. Both run from tables (CP932) or straight code (UTF-8): they sit
// on every path that turns a file name or a setting into text.
#include <climits>
#include <cstring>

#include "text/lasterror.h"
#include "text/text.h"
#include "windows.h"

namespace plat::text {
namespace {

enum class Page { Cp932, Utf8, Unknown };

// The symbolic code pages all lead to the same CP932 tables, so the host's own locale has no say
// in the result.
Page PageOf(UINT cp) {
    switch (cp) {
    case CP_ACP:
    case CP_OEMCP:
    case CP_MACCP:
    case CP_THREAD_ACP:
    case 932:
        return Page::Cp932;
    case CP_UTF8:
        return Page::Utf8;
    default:
        return Page::Unknown;
    }
}

// Finish turns these into a return value and a last error. Invalid arises only in strict
// conversions; the others put a substitute character in place of bad input.
enum class Status { Ok, Full, Invalid, TooLong };

// Output that either only counts (no buffer) or writes into a bounded buffer.
template <class T>
struct Out {
    // A null p selects counting. Otherwise p is the next free slot and end is one past the last,
    // and p moves forward as output is written.
    T* p;
    T* end;
    // Rises in both modes, so a sizing call and the writing call that follows it report the same
    // number. Code that writes through p directly must raise it as well.
    size_t count = 0;
    bool Put(T c) {
        if (p) {
            if (p == end) return false;
            *p++ = c;
        }
        ++count;
        return true;
    }
    // Takes both elements or neither. With one slot left it returns false and writes nothing, so a
    // surrogate pair or a two-byte character is never cut in half.
    bool Put2(T a, T b) {
        if (p) {
            if (end - p < 2) return false;
            p[0] = a;
            p[1] = b;
            p += 2;
        }
        count += 2;
        return true;
    }
    // SIZE_MAX while counting, so the ASCII runs below are then limited by the input alone.
    size_t Room() const { return p ? static_cast<size_t>(end - p) : SIZE_MAX; }
};

// ---- CP932 -> UTF-16

Status Cp932ToWide(const unsigned char* s, size_t n, bool strict, bool composite, Out<char16_t>& out) {
    // In single and pair, 0xFFFF means that there is no mapping. For a lead byte looked up in
    // single, it is the sign to try a pair.
    const Cp932Tables& t = Cp932();
    size_t i = 0;
    while (i < n) {
        // ASCII runs go straight through.
        size_t run = 0;
        size_t room = out.Room();
        while (i + run < n && s[i + run] < 0x80 && run < room) ++run;
        // A run of zero has two causes: the byte is not ASCII, or the buffer has no room. The
        // check after this block tells them apart; without it a full buffer would send ASCII into
        // the table lookup.
        if (run) {
            if (out.p) {
                for (size_t k = 0; k < run; ++k) out.p[k] = s[i + k];
                out.p += run;
            }
            out.count += run;
            i += run;
            continue;
        }
        if (i < n && s[i] < 0x80) return Status::Full;
        unsigned char b = s[i];
        char16_t c = t.single[b];
        if (c != 0xFFFF) {
            i += 1;
        } else if (i + 1 < n && IsCp932Trail(s[i + 1])) {
            // The index is the two-byte code itself: 82 A0 looks up entry 0x82A0. Both bytes are
            // consumed even if the pair has no mapping, which then yields one default character.
            c = t.pair[(b << 8) | s[i + 1]];
            i += 2;
        } else {
            // c is still 0xFFFF here, so the lone byte is handled as unmapped below. 83 20 gives
            // the default character and then a space.
            i += 1;  // a lead byte without its trail byte: the next byte stands on its own
        }
        if (c == 0xFFFF) {
            if (strict) return Status::Invalid;
            c = kCp932DefaultUnicode;
        }
        if (composite) {
            char16_t base, mark;
            // A character that splits takes two units of output, so a sizing call must use the
            // same flags as the writing call.
            if (Decompose(c, &base, &mark)) {
                if (!out.Put2(base, mark)) return Status::Full;
                continue;
            }
        }
        if (!out.Put(c)) return Status::Full;
    }
    return Status::Ok;
}

// ---- UTF-8 -> UTF-16 (each maximal ill-formed subsequence becomes one U+FFFD)

Status Utf8ToWide(const unsigned char* s, size_t n, bool strict, Out<char16_t>& out) {
    size_t i = 0;
    while (i < n) {
        unsigned char b = s[i];
        if (b < 0x80) {
            size_t run = 1;
            size_t room = out.Room();
            // The run starts at 1 because the current byte is known to be ASCII, so an empty room
            // has to be ruled out first.
            if (room == 0) return Status::Full;
            while (i + run < n && s[i + run] < 0x80 && run < room) ++run;
            if (out.p) {
                for (size_t k = 0; k < run; ++k) out.p[k] = s[i + k];
                out.p += run;
            }
            out.count += run;
            i += run;
            continue;
        }
        // need is the number of continuation bytes the first byte announces. lo and hi bound only
        // the first of them, where overlong forms, surrogates and values above U+10FFFF can be
        // told.
        size_t need;
        unsigned char lo = 0x80, hi = 0xBF;
        char32_t c;
        // C0 and C1 are left out because they could only begin overlong forms of ASCII. Like bare
        // continuation bytes and F5 to FF, they fall through to need = 0.
        if (b >= 0xC2 && b <= 0xDF) { need = 1; c = b & 0x1F; }
        else if (b >= 0xE0 && b <= 0xEF) {
            need = 2; c = b & 0x0F;
            // E0 followed by less than A0 would be an overlong form of a value below U+0800.
            if (b == 0xE0) lo = 0xA0;
            // ED followed by more than 9F would encode a surrogate, U+D800 to U+DFFF.
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3; c = b & 0x07;
            // F0 followed by less than 90 would be overlong, and F4 followed by more than 8F would
            // lie above U+10FFFF.
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        } else {
            need = 0; c = 0;
        }
        size_t got = 0;
        if (need) {
            while (got < need && i + 1 + got < n) {
                unsigned char x = s[i + 1 + got];
                if (got == 0 ? (x < lo || x > hi) : (x < 0x80 || x > 0xBF)) break;
                // Each continuation byte adds six bits: E3 81 82 goes from 0x3 to 0xC1 to 0x3042.
                c = (c << 6) | (x & 0x3F);
                ++got;
            }
        }
        if (!need || got < need) {
            if (strict) return Status::Invalid;
            if (!out.Put(u'\uFFFD')) return Status::Full;
            // Skips the first byte and the continuation bytes accepted so far, but not the byte
            // that broke the sequence, which is read again as a new start. E3 81 41 therefore
            // gives U+FFFD and then "A".
            i += 1 + got;
            continue;
        }
        i += 1 + need;
        if (c >= 0x10000) {
            // U+1F600 leaves 0xF600; its upper ten bits give D83D and its lower ten give DE00.
            c -= 0x10000;
            if (!out.Put2(static_cast<char16_t>(0xD800 + (c >> 10)), static_cast<char16_t>(0xDC00 + (c & 0x3FF))))
                return Status::Full;
        } else if (!out.Put(static_cast<char16_t>(c))) {
            return Status::Full;
        }
    }
    return Status::Ok;
}

// ---- UTF-16 -> UTF-8

Status WideToUtf8(const char16_t* s, size_t n, bool strict, Out<char>& out) {
    size_t i = 0;
    while (i < n) {
        char32_t c = s[i];
        if (c < 0x80) {
            size_t run = 1;
            size_t room = out.Room();
            if (room == 0) return Status::Full;
            while (i + run < n && s[i + run] < 0x80 && run < room) ++run;
            if (out.p) {
                for (size_t k = 0; k < run; ++k) out.p[k] = static_cast<char>(s[i + k]);
                out.p += run;
            }
            out.count += run;
            i += run;
            continue;
        }
        ++i;
        if (c >= 0xD800 && c <= 0xDFFF) {
            // A high surrogate counts only with a low one right after it. D83D DE00 joins to
            // U+1F600 and consumes two units.
            if (c <= 0xDBFF && i < n && s[i] >= 0xDC00 && s[i] <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (s[i] - 0xDC00);
                ++i;
            } else {
                if (strict) return Status::Invalid;
                // A lone surrogate becomes U+FFFD, three bytes in the output. The unit after it is
                // not consumed and is looked at on its own.
                c = 0xFFFD;
            }
        }
        char buf[4];
        size_t len;
        // This branch and the next write straight into the buffer when there is surely room.
        // Counting, a nearly full buffer and four-byte characters take the longer way through buf,
        // which must produce the same bytes.
        if (c < 0x800 && out.p && out.end - out.p >= 2) {
            out.p[0] = static_cast<char>(0xC0 | (c >> 6));
            out.p[1] = static_cast<char>(0x80 | (c & 0x3F));
            out.p += 2;
            out.count += 2;
            continue;
        }
        if (c >= 0x800 && c < 0x10000 && out.p && out.end - out.p >= 3) {
            out.p[0] = static_cast<char>(0xE0 | (c >> 12));
            out.p[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out.p[2] = static_cast<char>(0x80 | (c & 0x3F));
            out.p += 3;
            out.count += 3;
            continue;
        }
        if (c < 0x800) {
            buf[0] = static_cast<char>(0xC0 | (c >> 6));
            buf[1] = static_cast<char>(0x80 | (c & 0x3F));
            len = 2;
        } else if (c < 0x10000) {
            // U+3042 is split into 4, 6 and 6 bits and becomes E3 81 82.
            buf[0] = static_cast<char>(0xE0 | (c >> 12));
            buf[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            buf[2] = static_cast<char>(0x80 | (c & 0x3F));
            len = 3;
        } else {
            buf[0] = static_cast<char>(0xF0 | (c >> 18));
            buf[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            buf[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            buf[3] = static_cast<char>(0x80 | (c & 0x3F));
            len = 4;
        }
        if (out.p) {
            // The whole sequence must fit, so the output never ends inside a character. Characters
            // written earlier stay in the buffer although the call fails.
            if (static_cast<size_t>(out.end - out.p) < len) return Status::Full;
            std::memcpy(out.p, buf, len);
            out.p += len;
        }
        out.count += len;
    }
    return Status::Ok;
}

// ---- UTF-16 -> CP932
// Each UTF-16 unit maps on its own, so a surrogate pair becomes two default characters.

bool IsNonSpacing(char16_t c) {
    // Decides which units WideToCp932 treats as marks on the unit before them. U+3099 and U+309A
    // are the combining voiced and semi-voiced sound marks of kana.
    return (c >= 0x0300 && c <= 0x036F) || c == 0x3099 || c == 0x309A || (c >= 0x20D0 && c <= 0x20FF) ||
           (c >= 0xFE20 && c <= 0xFE2F);
}

// Characters CP932 does not hold that have a near twin it does: the JIS forms of the signs that
// CP932 keeps in their full-width forms (the wave dash above all, common in text from other
// systems). Only these; the yen sign and the overline do not become '\\' and '~', which would
// change what a path or a command means.
uint16_t BestFit(char16_t c) {
    switch (c) {
    case 0x00A2: return 0x8191;  // as U+FFE0
    case 0x00A3: return 0x8192;  // as U+FFE1
    case 0x00AC: return 0x81CA;  // as U+FFE2
    case 0x2016: return 0x8161;  // as U+2225
    case 0x2212: return 0x817C;  // as U+FF0D
    case 0x301C: return 0x8160;  // as U+FF5E
    // The same "no mapping" value as in the encode table, so the caller needs a single test after
    // both lookups.
    default: return 0xFFFF;
    }
}

// How WideToCp932 treats what has no direct code. compositeCheck is the WC_COMPOSITECHECK bit
// taken out of flags, as it is tested for each unit.
struct WideToCp932Options {
    uint16_t defaultCode;  // one byte, or lead << 8 | trail
    bool compositeCheck;
    DWORD flags;
};

Status WideToCp932(const char16_t* s, size_t n, const WideToCp932Options& o, bool* usedDefault, Out<char>& out) {
    const Cp932Tables& t = Cp932();
    // Codes below 0x100 are one byte; larger ones go out lead byte first, so 0x82A0 becomes 82 A0,
    // both or neither.
    auto put = [&](uint16_t code) {
        return code < 0x100 ? out.Put(static_cast<char>(code))
                            : out.Put2(static_cast<char>(code >> 8), static_cast<char>(code & 0xFF));
    };
    size_t i = 0;
    while (i < n) {
        char16_t c = s[i];
        // An ASCII letter with a mark behind it must stay out of the fast run, as the two may
        // compose into one character. For "cafe" followed by U+0301 the run takes "caf" and leaves
        // the "e" for the code below.
        if (c < 0x80 && !(o.compositeCheck && i + 1 < n && IsNonSpacing(s[i + 1]))) {
            size_t run = 1;
            size_t room = out.Room();
            if (room == 0) return Status::Full;
            while (i + run < n && s[i + run] < 0x80 && run < room &&
                   !(o.compositeCheck && i + run + 1 < n && IsNonSpacing(s[i + run + 1])))
                ++run;
            if (out.p) {
                for (size_t k = 0; k < run; ++k) out.p[k] = static_cast<char>(s[i + k]);
                out.p += run;
            }
            out.count += run;
            i += run;
            continue;
        }
        ++i;
        if (o.compositeCheck && i < n && IsNonSpacing(s[i])) {
            char16_t composed = Compose(c, s[i]);
            // The composed character is used only if CP932 has a code for it. Otherwise the flags
            // decide: WC_DEFAULTCHAR replaces base and mark with one default character, and
            // WC_DISCARDNS drops the marks and keeps the base. With neither, the base is encoded
            // now and the mark on its own in the next round.
            if (composed && t.encode[composed] != 0xFFFF) {
                ++i;
                if (!put(t.encode[composed])) return Status::Full;
                continue;
            }
            // Tested before WC_DISCARDNS, so it wins when both flags are given.
            if (o.flags & WC_DEFAULTCHAR) {
                ++i;
                *usedDefault = true;
                if (!put(o.defaultCode)) return Status::Full;
                continue;
            }
            if (o.flags & WC_DISCARDNS) {
                ++i;
                while (i < n && IsNonSpacing(s[i])) ++i;
            }
        }
        uint16_t code = t.encode[c];
        // The exact mapping comes first. A near twin does not count as a use of the default
        // character, so a caller who must notice every change has to pass WC_NO_BEST_FIT_CHARS.
        if (code == 0xFFFF && !(o.flags & WC_NO_BEST_FIT_CHARS)) code = BestFit(c);
        if (code == 0xFFFF) {
            *usedDefault = true;
            code = o.defaultCode;
        }
        if (!put(code)) return Status::Full;
    }
    return Status::Ok;
}

// Zero stands for failure, with the reason in the last error. A successful conversion leaves the
// last error alone and is never zero, since CheckedPage refuses empty input.
int Finish(Status st, size_t count) {
    switch (st) {
    case Status::Ok:
        // The count is a size_t, but the Windows functions return an int; a larger count is
        // reported as an error instead of being cut.
        if (count > INT_MAX) {
            SetLastErrorInternal(ERROR_ARITHMETIC_OVERFLOW);
            return 0;
        }
        return static_cast<int>(count);
    case Status::Full:
        SetLastErrorInternal(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    case Status::Invalid:
        SetLastErrorInternal(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    case Status::TooLong:
        break;
    }
    SetLastErrorInternal(ERROR_ARITHMETIC_OVERFLOW);
    return 0;
}

}  // namespace

std::u16string DecodeCp932(std::string_view s) {
    // One unit per byte is enough: without composite output each step consumes at least one byte
    // and writes one unit. The buffer cannot fill up and nothing is strict, so the status can be
    // ignored; resize then cuts the unused tail.
    std::u16string r(s.size(), u'\0');
    Out<char16_t> out{r.data(), r.data() + r.size()};
    Cp932ToWide(reinterpret_cast<const unsigned char*>(s.data()), s.size(), false, false, out);
    r.resize(out.count);
    return r;
}

std::string EncodeCp932(std::u16string_view s) {
    // No UTF-16 unit needs more than two bytes in CP932, so this size suffices for any input.
    std::string r(s.size() * 2, '\0');
    Out<char> out{r.data(), r.data() + r.size()};
    bool used = false;
    // Units without a code or a near twin become "?", and the caller is not told.
    WideToCp932(s.data(), s.size(), {'?', false, 0}, &used, out);
    r.resize(out.count);
    return r;
}

}  // namespace plat::text

using namespace plat::text;

namespace {

// The checks both conversions make first: the input and the output buffer (never the same memory),
// then the code page. Page::Unknown with the error set when one fails.
Page CheckedPage(UINT codePage, const void* in, int inLen, const void* out, int outLen) {
    // An input length of -1 means zero-terminated, while 0 and other negative lengths are refused.
    // The output pointer may be null only together with an output length of 0, which asks for the
    // size.
    if (!in || inLen == 0 || inLen < -1 || outLen < 0 || (outLen > 0 && !out) || (out && in == out)) {
        SetLastErrorInternal(ERROR_INVALID_PARAMETER);
        return Page::Unknown;
    }
    Page page = PageOf(codePage);
    if (page == Page::Unknown) SetLastErrorInternal(ERROR_INVALID_PARAMETER);
    return page;
}

}  // namespace

extern "C" int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                                          LPWSTR lpWideCharStr, int cchWideChar) {
    Page page = CheckedPage(CodePage, lpMultiByteStr, cbMultiByte, lpWideCharStr, cchWideChar);
    if (page == Page::Unknown) return 0;
    const DWORD known = MB_PRECOMPOSED | MB_COMPOSITE | MB_USEGLYPHCHARS | MB_ERR_INVALID_CHARS;
    // UTF-8 accepts no flag but MB_ERR_INVALID_CHARS. For CP932, precomposed and composite output
    // exclude each other.
    if ((page == Page::Utf8 && (dwFlags & ~MB_ERR_INVALID_CHARS)) || (dwFlags & ~known) ||
        ((dwFlags & MB_PRECOMPOSED) && (dwFlags & MB_COMPOSITE))) {
        SetLastErrorInternal(ERROR_INVALID_FLAGS);
        return 0;
    }
    // With -1 the terminator is part of the input, so "abc" returns 4. With an explicit length no
    // terminator is added, and the caller has to supply one.
    size_t n = cbMultiByte == -1 ? std::strlen(lpMultiByteStr) + 1 : static_cast<size_t>(cbMultiByte);
    // A length of 0 selects counting even if a buffer was passed, and that buffer is then not
    // touched.
    Out<char16_t> out{cchWideChar ? lpWideCharStr : nullptr, cchWideChar ? lpWideCharStr + cchWideChar : nullptr};
    const auto* s = reinterpret_cast<const unsigned char*>(lpMultiByteStr);
    bool strict = dwFlags & MB_ERR_INVALID_CHARS;
    Status st = page == Page::Utf8 ? Utf8ToWide(s, n, strict, out)
                                   : Cp932ToWide(s, n, strict, dwFlags & MB_COMPOSITE, out);
    return Finish(st, out.count);
}

extern "C" int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                                          LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                                          LPBOOL lpUsedDefaultChar) {
    Page page = CheckedPage(CodePage, lpWideCharStr, cchWideChar, lpMultiByteStr, cbMultiByte);
    if (page == Page::Unknown) return 0;
    size_t n = cchWideChar == -1 ? plat::text::Length16(lpWideCharStr) + 1 : static_cast<size_t>(cchWideChar);
    Out<char> out{cbMultiByte ? lpMultiByteStr : nullptr, cbMultiByte ? lpMultiByteStr + cbMultiByte : nullptr};
    if (page == Page::Utf8) {
        if (dwFlags & ~WC_ERR_INVALID_CHARS) {
            SetLastErrorInternal(ERROR_INVALID_FLAGS);
            return 0;
        }
        // These two arguments belong to the table conversion. UTF-8 has a form for every character
        // and uses U+FFFD for lone surrogates, so a call that passes either one is refused.
        if (lpDefaultChar || lpUsedDefaultChar) {
            SetLastErrorInternal(ERROR_INVALID_PARAMETER);
            return 0;
        }
        Status st = WideToUtf8(lpWideCharStr, n, dwFlags & WC_ERR_INVALID_CHARS, out);
        return Finish(st, out.count);
    }
    const DWORD known = WC_COMPOSITECHECK | WC_DISCARDNS | WC_SEPCHARS | WC_DEFAULTCHAR | WC_NO_BEST_FIT_CHARS;
    if (dwFlags & ~known) {
        SetLastErrorInternal(ERROR_INVALID_FLAGS);
        return 0;
    }
    WideToCp932Options o{'?', (dwFlags & WC_COMPOSITECHECK) != 0, dwFlags};
    if (lpDefaultChar) {
        auto d0 = static_cast<unsigned char>(lpDefaultChar[0]);
        // The second byte is read only when the first is not zero, so an empty string is not read
        // beyond its terminator.
        auto d1 = static_cast<unsigned char>(lpDefaultChar[0] ? lpDefaultChar[1] : 0);
        // Both bytes are taken only if they form a valid CP932 pair, such as 81 A1 giving 0x81A1.
        // In other cases the first byte alone is the default character.
        o.defaultCode = IsCp932Lead(d0) && IsCp932Trail(d1) ? static_cast<uint16_t>((d0 << 8) | d1) : d0;
    }
    bool used = false;
    Status st = WideToCp932(lpWideCharStr, n, o, &used, out);
    // Set even when the conversion ran out of buffer, and then it covers only the part converted
    // so far. The earlier returns for bad arguments or flags leave it unwritten.
    if (lpUsedDefaultChar) *lpUsedDefaultChar = used ? TRUE : FALSE;
    return Finish(st, out.count);
}
