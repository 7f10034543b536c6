// The formatters: user32's wsprintf family (no floating point, 1024 characters at most) and
// the CRT's counted and length-only formatters, with Windows' meanings of the directives:
// in the wide functions %s and %c take wide text and %S and %C narrow (code page 932) text,
// in the narrow functions the reverse; h always means narrow, l and w wide; l on an integer
// is 32 bits as LONG is.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "text/text.h"
#include "wchar16.h"
#include "windows.h"

namespace plat::text {
namespace {

// The dialect Format follows. Wsprintf prints o, n and the floating type letters as plain text and
// reads no argument for them; Crt also knows the + and space flags, * and more size prefixes.
enum class Mode { Wsprintf, Crt };

// A bounded output that keeps counting when it is full. Callers compare len with cap to detect
// truncation, and a null buf with cap 0 turns a run into pure measurement. No terminator is
// written here.
template <class C>
struct Sink {
    C* buf;
    size_t cap;      // units that may be written
    size_t len = 0;  // units produced, also past cap
    void Put(C c) {
        if (len < cap) buf[len] = c;
        ++len;
    }
    void Repeat(C c, size_t n) {
        for (size_t i = 0; i < n; ++i) Put(c);
    }
    template <class S>
    void Ascii(const S* s, size_t n) {
        for (size_t i = 0; i < n; ++i) Put(static_cast<C>(static_cast<unsigned char>(s[i])));
    }
};

// Wrapped in a struct so that it can go to the argument readers by reference: where va_list is an
// array type it would decay to a pointer as a parameter. The readers must advance the same list
// that Format goes on reading.
struct Args {
    va_list ap;
};

struct Directive {
    bool left = false, plus = false, space = false, alt = false, zero = false;
    bool altOnZero = false;  // wsprintf's "#" prefixes 0x to a zero too; the CRT's does not
    int width = 0;
    // -1 means not given, which differs from 0: an integer then gets at least one digit and may be
    // zero padded, while %.0d prints no digit for the value zero.
    int precision = -1;
    enum Size { None, Short, Char, Long, LongLong, Ptr, WideSz, LongDouble } size = None;
};

template <class C>
void Pad(Sink<C>& out, const Directive& sp, size_t len, C fill = C(' ')) {
    if (sp.width > 0 && static_cast<size_t>(sp.width) > len) out.Repeat(fill, sp.width - len);
}

// Collects the digits lowest first, then prints prefix, padding and digits in the order the flags
// ask for. %08d with -42 has nd 2 and total 3, so the sign comes first, five zeros follow and the
// result is -0000042.
template <class C>
void Integer(Sink<C>& out, const Directive& sp, char type, uint64_t magnitude, bool negative) {
    char digits[72];
    size_t nd = 0;
    unsigned base = type == 'o' ? 8 : (type == 'x' || type == 'X' || type == 'p') ? 16 : 10;
    const char* set = (type == 'X' || type == 'p') ? "0123456789ABCDEF" : "0123456789abcdef";
    for (uint64_t v = magnitude; v; v /= base) digits[nd++] = set[v % base];
    size_t minDigits = sp.precision < 0 ? 1 : static_cast<size_t>(sp.precision);
    if (sp.precision > 64) minDigits = 64;  // bounded: no directive may grow a number without end
    bool octalPrefix = type == 'o' && sp.alt;
    // The octal # adds a zero only if the precision has not already made one: 8 prints as 010
    // under %#o and as 0010 under %#.4o.
    if (octalPrefix && nd >= minDigits) minDigits = nd + 1;
    while (nd < minDigits) digits[nd++] = '0';
    char prefix[2];
    size_t np = 0;
    if (negative) prefix[np++] = '-';
    else if (sp.plus && (type == 'd' || type == 'i')) prefix[np++] = '+';
    else if (sp.space && (type == 'd' || type == 'i')) prefix[np++] = ' ';
    // np is set rather than added to, which works because hexadecimal values arrive unsigned and
    // take none of the sign branches above.
    if (sp.alt && (type == 'x' || type == 'X') && (magnitude || sp.altOnZero)) {
        prefix[0] = '0';
        prefix[1] = type;
        np = 2;
    }
    size_t total = np + nd;
    // An explicit precision turns zero padding off: %08.3d of 5 gives five spaces and 005.
    bool zeroPad = sp.zero && !sp.left && sp.precision < 0;
    if (!sp.left && !zeroPad) Pad(out, sp, total);
    out.Ascii(prefix, np);
    if (zeroPad) Pad(out, sp, total, C('0'));
    for (size_t i = nd; i-- > 0;) out.Put(static_cast<C>(digits[i]));
    if (sp.left) Pad(out, sp, total);
}

// Text of the other width: a narrow (CP932) argument for a wide output and the reverse.
template <class C, class S>
std::basic_string<C> Convert(const S* s, int precision) {
    // The precision is tested before the unit is read, so a text without a terminator can be
    // passed if the precision stays within its length.
    size_t n = 0;
    if (precision < 0) {
        while (s[n]) ++n;
    } else {
        while (n < static_cast<size_t>(precision) && s[n]) ++n;
    }
    if constexpr (sizeof(C) == sizeof(S)) {
        return std::basic_string<C>(reinterpret_cast<const C*>(s), n);
    } else if constexpr (sizeof(S) == 1) {
        // A precision that stops between a lead and a trail byte leaves the lead byte out
        // (and never looks past the precision for the trail byte).
        if (precision >= 0 && n == static_cast<size_t>(precision)) {
            // The walk starts at the front because a trail byte can have the value of a lead byte,
            // so the last byte alone does not tell. With precision 3 over the bytes 82 A0 82 A2, k
            // stops at 2 and one character is decoded.
            size_t k = 0;
            while (k < n) {
                bool lead = IsCp932Lead(static_cast<unsigned char>(s[k]));
                if (lead && k + 1 == n) break;
                k += lead ? 2 : 1;
            }
            n = k;
        }
        return DecodeCp932(std::string_view(reinterpret_cast<const char*>(s), n));
    } else {
        // The precision counts bytes of the output: a double-byte character that would pass it
        // is left out whole.
        std::string r = EncodeCp932(std::u16string_view(reinterpret_cast<const char16_t*>(s), n));
        // The source was already limited to precision units, but one unit may encode to two bytes.
        // With precision 3 and two double-byte characters r has 4 bytes, the second step would
        // reach 4, and k stays at 2.
        if (precision >= 0 && r.size() > static_cast<size_t>(precision)) {
            size_t k = 0;
            while (k < r.size()) {
                size_t step = IsCp932Lead(static_cast<unsigned char>(r[k])) && k + 1 < r.size() ? 2 : 1;
                if (k + step > static_cast<size_t>(precision)) break;
                k += step;
            }
            r.resize(k);
        }
        return std::basic_string<C>(r.begin(), r.end());
    }
}

// The zero flag pads text with zeros too, except when it is left-aligned, where spaces follow it.
template <class C>
void Text(Sink<C>& out, const Directive& sp, const C* s, size_t n) {
    C fill = sp.zero && !sp.left ? C('0') : C(' ');
    if (!sp.left) Pad(out, sp, n, fill);
    for (size_t i = 0; i < n; ++i) out.Put(s[i]);
    if (sp.left) Pad(out, sp, n);
}

// Brings the argument to the output's width, then pads it. A null pointer prints as (null), and
// the precision cuts that as well: %.3s gives (nu.
template <class C>
void String(Sink<C>& out, const Directive& sp, const void* arg, bool wideArg) {
    static const char null[] = "(null)";
    std::basic_string<C> text;
    if (!arg) {
        text = Convert<C>(null, sp.precision);
    } else if (wideArg) {
        text = Convert<C>(static_cast<const char16_t*>(arg), sp.precision);
    } else {
        text = Convert<C>(static_cast<const char*>(arg), sp.precision);
    }
    Text(out, sp, text.data(), text.size());
}

// A character of value zero still counts as one unit of output, so the converting branches put a
// single NUL where the conversion would give an empty text.
template <class C>
void Character(Sink<C>& out, const Directive& sp, int value, bool wideArg) {
    std::basic_string<C> text;
    if (wideArg) {
        char16_t c = static_cast<char16_t>(value);
        if constexpr (sizeof(C) == 2) text.assign(1, c);
        else text = Convert<C>(std::u16string(1, c).c_str(), -1);
        if (text.empty()) text.assign(1, C(0));
    } else {
        char c = static_cast<char>(value);
        if constexpr (sizeof(C) == 1) text.assign(1, c);
        else text = c ? DecodeCp932(std::string_view(&c, 1)) : std::u16string(1, u'\0');
    }
    Directive s2 = sp;
    s2.zero = false;
    Text(out, s2, text.data(), text.size());
}

// Rebuilds the directive as a format for the host's snprintf, with width and precision passed
// through *. All five flags, %*.*, the type and the terminator take 11 characters, so fmt has
// room.
template <class C>
void Floating(Sink<C>& out, const Directive& sp, char type, double v) {
    char fmt[32];
    size_t k = 0;
    fmt[k++] = '%';
    if (sp.left) fmt[k++] = '-';
    if (sp.plus) fmt[k++] = '+';
    if (sp.space) fmt[k++] = ' ';
    if (sp.alt) fmt[k++] = '#';
    if (sp.zero) fmt[k++] = '0';
    fmt[k++] = '*';
    fmt[k++] = '.';
    fmt[k++] = '*';
    fmt[k++] = type;
    fmt[k] = 0;
    // Bounds the output: the largest double has 309 digits before the point, so with 350 decimals
    // the number itself stays below 700 characters.
    int precision = sp.precision < 0 ? 6 : (sp.precision > 350 ? 350 : sp.precision);
    int width = sp.width > 4096 ? 4096 : sp.width;
    char small[128];
    // n is the full length even when small was too short, so a result of 128 characters or more is
    // printed again into a string of the right size.
    int n = std::snprintf(small, sizeof small, fmt, width, precision, v);
    if (n < 0) return;
    if (static_cast<size_t>(n) < sizeof small) {
        out.Ascii(small, n);
        return;
    }
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), fmt, width, precision, v);
    out.Ascii(big.data(), n);
}

// Variadic calls promote short and char to int, so these are read as int and then cut: %hd of
// 65535 gives -1. Long takes the default branch, because a host long may have 64 bits.
template <class C>
int64_t SignedArg(Args& a, Directive::Size size) {
    switch (size) {
    case Directive::LongLong: return va_arg(a.ap, long long);
    case Directive::Ptr: return va_arg(a.ap, intptr_t);
    case Directive::Short: return static_cast<short>(va_arg(a.ap, int));
    case Directive::Char: return static_cast<signed char>(va_arg(a.ap, int));
    default: return va_arg(a.ap, int);
    }
}

template <class C>
uint64_t UnsignedArg(Args& a, Directive::Size size) {
    switch (size) {
    case Directive::LongLong: return va_arg(a.ap, unsigned long long);
    case Directive::Ptr: return va_arg(a.ap, uintptr_t);
    case Directive::Short: return static_cast<unsigned short>(va_arg(a.ap, unsigned));
    case Directive::Char: return static_cast<unsigned char>(va_arg(a.ap, unsigned));
    default: return va_arg(a.ap, unsigned);
    }
}

// Walks the format once. A directive is parsed in the order flags, width, precision, size, type,
// and its arguments are read in that order too, so a * width comes before a * precision and both
// before the value. Reading an argument with the wrong type would put the later ones out of step.
template <class C>
void Format(Sink<C>& out, const C* f, Args& a, Mode mode) {
    const bool wide = sizeof(C) == 2;
    const bool crt = mode == Mode::Crt;
    while (*f) {
        if (*f != C('%')) {
            out.Put(*f++);
            continue;
        }
        ++f;
        Directive sp;
        sp.altOnZero = !crt;
        for (;; ++f) {
            if (*f == C('-')) sp.left = true;
            else if (*f == C('#')) sp.alt = true;
            else if (*f == C('0')) sp.zero = true;
            else if (crt && *f == C('+')) sp.plus = true;
            else if (crt && *f == C(' ')) sp.space = true;
            else break;
        }
        if (crt && *f == C('*')) {
            ++f;
            sp.width = va_arg(a.ap, int);
            if (sp.width < 0) {
                sp.left = true;
                // The negative of INT32_MIN does not fit an int, so the largest width stands in
                // for it.
                sp.width = sp.width == INT32_MIN ? INT32_MAX : -sp.width;
            }
        } else {
            while (*f >= C('0') && *f <= C('9')) {
                // Tested before multiplying, so the value ends at 999999 at most and cannot
                // overflow; further digits are consumed and ignored.
                if (sp.width < 100000) sp.width = sp.width * 10 + (*f - C('0'));
                ++f;
            }
        }
        if (*f == C('.')) {
            ++f;
            sp.precision = 0;
            if (crt && *f == C('*')) {
                ++f;
                sp.precision = va_arg(a.ap, int);
                if (sp.precision < 0) sp.precision = -1;
            } else {
                while (*f >= C('0') && *f <= C('9')) {
                    if (sp.precision < 100000) sp.precision = sp.precision * 10 + (*f - C('0'));
                    ++f;
                }
            }
        }
        if (*f == C('h')) {
            ++f;
            sp.size = Directive::Short;
            if (crt && *f == C('h')) { ++f; sp.size = Directive::Char; }
        } else if (*f == C('l')) {
            ++f;
            sp.size = Directive::Long;
            if (*f == C('l')) { ++f; sp.size = Directive::LongLong; }
        } else if (*f == C('w')) {
            ++f;
            sp.size = Directive::WideSz;
        } else if (*f == C('I')) {
            if (f[1] == C('6') && f[2] == C('4')) { f += 3; sp.size = Directive::LongLong; }
            else if (f[1] == C('3') && f[2] == C('2')) { f += 3; sp.size = Directive::None; }
            else { ++f; sp.size = Directive::Ptr; }
        } else if (crt && (*f == C('z') || *f == C('t'))) {
            ++f;
            sp.size = Directive::Ptr;
        } else if (crt && *f == C('j')) {
            ++f;
            sp.size = Directive::LongLong;
        } else if (crt && *f == C('L')) {
            ++f;
            sp.size = Directive::LongDouble;
        }
        C t = *f;
        // Leaves the loop when the format ends inside a directive: 100% prints 100.
        if (!t) break;
        ++f;
        switch (t) {
        case C('d'):
        case C('i'): {
            int64_t v = SignedArg<C>(a, sp.size);
            // Negated as unsigned because the smallest 64-bit integer has no positive counterpart;
            // its magnitude, 2 to the 63rd, fits only the unsigned type.
            uint64_t m = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
            Integer(out, sp, 'd', m, v < 0);
            break;
        }
        case C('u'):
        case C('x'):
        case C('X'):
        case C('o'):
            if (t == C('o') && !crt) {
                out.Put(t);
                break;
            }
            Integer(out, sp, static_cast<char>(t), UnsignedArg<C>(a, sp.size), false);
            break;
        case C('p'): {
            // Pointers print in uppercase with a fixed number of digits, 16 where a pointer has 8
            // bytes. The precision also disables the zero flag, so extra width is filled with
            // spaces.
            Directive p = sp;
            p.precision = 2 * sizeof(void*);
            p.alt = false;
            Integer(out, p, 'p', reinterpret_cast<uintptr_t>(va_arg(a.ap, void*)), false);
            break;
        }
        case C('c'):
        case C('C'): {
            // Without h, l or w the comparison makes lowercase follow the output and uppercase the
            // other width. In a narrow output wide is false, so c compares true with false and
            // reads narrow, while C compares false with false and reads wide.
            bool wideArg = sp.size == Directive::Short ? false
                         : (sp.size == Directive::Long || sp.size == Directive::WideSz) ? true
                         : ((t == C('c')) == wide);
            Character(out, sp, va_arg(a.ap, int), wideArg);
            break;
        }
        case C('s'):
        case C('S'): {
            bool wideArg = sp.size == Directive::Short ? false
                         : (sp.size == Directive::Long || sp.size == Directive::WideSz) ? true
                         : ((t == C('s')) == wide);
            String(out, sp, va_arg(a.ap, const void*), wideArg);
            break;
        }
        case C('f'):
        case C('F'):
        case C('e'):
        case C('E'):
        case C('g'):
        case C('G'):
        case C('a'):
        case C('A'):
            if (!crt) {
                out.Put(t);
                break;
            }
            Floating(out, sp, static_cast<char>(t), va_arg(a.ap, double));
            break;
        case C('n'):
            // Writing through %n is refused, as the CRT does by default; its argument is skipped.
            if (crt) (void)va_arg(a.ap, void*);
            else out.Put(t);
            break;
        default:
            out.Put(t);  // "%%" and anything unknown: the character itself
            break;
        }
    }
}

// Works on a copy, so the caller's list keeps its position and the caller still ends it. The
// result is the full length, which may exceed cap.
template <class C>
size_t Run(C* buf, size_t cap, const C* fmt, va_list ap, Mode mode) {
    Sink<C> out{buf, cap};
    Args a;
    va_copy(a.ap, ap);
    Format(out, fmt, a, mode);
    va_end(a.ap);
    return out.len;
}

constexpr size_t kWsprintfMax = 1024;

// No size is passed, so the caller must have room for the result, up to 1024 units with the
// terminator. Longer text is cut without an error.
template <class C>
int Wsprintf(C* buf, const C* fmt, va_list ap) {
    if (!buf || !fmt) return 0;
    size_t len = Run(buf, kWsprintfMax - 1, fmt, ap, Mode::Wsprintf);
    if (len > kWsprintfMax - 1) len = kWsprintfMax - 1;
    buf[len] = 0;
    return static_cast<int>(len);
}

// Terminates only if room is left. With count 5, "hell" returns 4 and is terminated, "hello"
// returns 5 without a terminator, and "hello!" returns -1 with five characters stored. A null
// buffer with count 0 measures the text.
template <class C>
int Counted(C* buf, size_t count, const C* fmt, va_list ap) {
    if (!fmt || (!buf && count)) {
        errno = EINVAL;
        return -1;
    }
    size_t len = Run(buf, count, fmt, ap, Mode::Crt);
    if (!buf) return len > INT_MAX ? -1 : static_cast<int>(len);
    if (len < count) {
        buf[len] = 0;
        return static_cast<int>(len);
    }
    if (len == count && len <= INT_MAX) return static_cast<int>(len);
    return -1;
}

// size includes the terminator, so "hello" fits in 6 but not in 5. A result that does not fit
// leaves an empty string, not a cut one, and sets ERANGE.
template <class C>
int Secure(C* buf, size_t size, const C* fmt, va_list ap) {
    if (!buf || !size || !fmt) {
        if (buf && size) buf[0] = 0;
        errno = EINVAL;
        return -1;
    }
    size_t len = Run(buf, size - 1, fmt, ap, Mode::Crt);
    if (len >= size || len > INT_MAX) {
        buf[0] = 0;
        errno = ERANGE;
        return -1;
    }
    buf[len] = 0;
    return static_cast<int>(len);
}

// cap 0 keeps Put from touching the null buffer. The length leaves out the terminator, so a caller
// that allocates from it must add one.
template <class C>
int Length(const C* fmt, va_list ap) {
    if (!fmt) {
        errno = EINVAL;
        return -1;
    }
    size_t len = Run(static_cast<C*>(nullptr), 0, fmt, ap, Mode::Crt);
    return len > INT_MAX ? -1 : static_cast<int>(len);
}

}  // namespace
}  // namespace plat::text

using namespace plat::text;

// Forms a whole function body: it needs a last named parameter called fmt, declares the ap that
// the call uses, and holds the result in r so that va_end runs before the return.
#define VARIADIC(call)   \
    va_list ap;          \
    va_start(ap, fmt);   \
    int r = call;        \
    va_end(ap);          \
    return r

extern "C" int WINAPI wvsprintfW(LPWSTR buf, LPCWSTR fmt, va_list ap) { return Wsprintf(buf, fmt, ap); }
extern "C" int WINAPI wvsprintfA(LPSTR buf, LPCSTR fmt, va_list ap) { return Wsprintf(buf, fmt, ap); }
extern "C" int WINAPIV wsprintfW(LPWSTR buf, LPCWSTR fmt, ...) { VARIADIC(Wsprintf(buf, fmt, ap)); }
extern "C" int WINAPIV wsprintfA(LPSTR buf, LPCSTR fmt, ...) { VARIADIC(Wsprintf(buf, fmt, ap)); }

extern "C" int _vsnwprintf(WCHAR* buf, size_t count, const WCHAR* fmt, va_list ap) { return Counted(buf, count, fmt, ap); }
extern "C" int _snwprintf(WCHAR* buf, size_t count, const WCHAR* fmt, ...) { VARIADIC(Counted(buf, count, fmt, ap)); }
extern "C" int _vsnprintf(char* buf, size_t count, const char* fmt, va_list ap) { return Counted(buf, count, fmt, ap); }
extern "C" int _snprintf(char* buf, size_t count, const char* fmt, ...) { VARIADIC(Counted(buf, count, fmt, ap)); }
extern "C" int vswprintf_s(WCHAR* buf, size_t size, const WCHAR* fmt, va_list ap) { return Secure(buf, size, fmt, ap); }
extern "C" int swprintf_s(WCHAR* buf, size_t size, const WCHAR* fmt, ...) { VARIADIC(Secure(buf, size, fmt, ap)); }
extern "C" int vsprintf_s(char* buf, size_t size, const char* fmt, va_list ap) { return Secure(buf, size, fmt, ap); }
extern "C" int sprintf_s(char* buf, size_t size, const char* fmt, ...) { VARIADIC(Secure(buf, size, fmt, ap)); }
extern "C" int _vscwprintf(const WCHAR* fmt, va_list ap) { return Length(fmt, ap); }
extern "C" int _scwprintf(const WCHAR* fmt, ...) { VARIADIC(Length(fmt, ap)); }
extern "C" int _vscprintf(const char* fmt, va_list ap) { return Length(fmt, ap); }
extern "C" int _scprintf(const char* fmt, ...) { VARIADIC(Length(fmt, ap)); }

// count limits the text and size the buffer. For "hello", size 4 with _TRUNCATE stores "hel" and
// returns -1; size 4 with count 5 stores an empty string and sets ERANGE; size 10 with count 3
// stores "hel" and returns -1.
extern "C" int _vsnwprintf_s(WCHAR* buf, size_t size, size_t count, const WCHAR* fmt, va_list ap) {
    if (!buf || !size || !fmt) {
        errno = EINVAL;
        return -1;
    }
    if (count == _TRUNCATE || count >= size) {
        size_t len = Run(buf, size - 1, fmt, ap, Mode::Crt);
        if (len < size) {
            buf[len] = 0;
            return static_cast<int>(len);
        }
        if (count == _TRUNCATE) {
            buf[size - 1] = 0;
            return -1;
        }
        buf[0] = 0;
        errno = ERANGE;
        return -1;
    }
    // count is below size here, so buf[count] lies inside the buffer and can take the terminator.
    size_t len = Run(buf, count, fmt, ap, Mode::Crt);
    if (len > count) {
        buf[count] = 0;
        return -1;
    }
    buf[len] = 0;
    return static_cast<int>(len);
}
extern "C" int _snwprintf_s(WCHAR* buf, size_t size, size_t count, const WCHAR* fmt, ...) {
    VARIADIC(_vsnwprintf_s(buf, size, count, fmt, ap));
}
