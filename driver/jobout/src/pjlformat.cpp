// PJL line formatting: CalcPri counts what a format produces, FormatPjlTextV formats with the
// platform's _vsnwprintf into a buffer sized from that count and converts the text to UTF-8.
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include <windows.h>
#include <wchar16.h>

#include "kelbrin_util.h"

#include "pjlcontext.h"

#pragma GCC visibility push(hidden)
#include "joblog.h"
#include "util_internal.h"
#pragma GCC visibility pop

namespace {

bool IsFlag(WCHAR c) { return c == u'-' || c == u'+' || c == u' ' || c == u'0' || c == u'#'; }
bool IsDigit(WCHAR c) { return c >= u'0' && c <= u'9'; }

long long Clamp(long long v) { return v > INT_MAX / 4 ? INT_MAX / 4 : v; }

// Reads a run of digits; stops growing at a bound so a huge width cannot overflow.
long long ReadNumber(LPCWSTR& p) {
    long long v = 0;
    while (IsDigit(*p)) {
        v = Clamp(v * 10 + (*p - u'0'));
        ++p;
    }
    return v;
}

}  // namespace

int KelbrinCalcPri(LPCWSTR fmt, va_list args) {
    if (!fmt) return 0;
    va_list ap;
    va_copy(ap, args);
    long long total = 0;
    LPCWSTR p = fmt;
    while (*p) {
        if (*p != u'%') {
            ++total;
            ++p;
            continue;
        }
        if (p[1] == u'%') {  // a literal percent sign takes no argument
            ++total;
            p += 2;
            continue;
        }
        LPCWSTR start = p++;
        std::string directive = "%";
        while (IsFlag(*p)) directive.push_back(static_cast<char>(*p++));
        long long width = 0;
        if (*p == u'*') {
            ++p;
            int w = va_arg(ap, int);  // a negative width means left-aligned: its size counts
            width = Clamp(w < 0 ? -static_cast<long long>(w) : w);
        } else {
            width = ReadNumber(p);
        }
        long long precision = -1;
        if (*p == u'.') {
            ++p;
            if (*p == u'*') {
                ++p;
                int pr = va_arg(ap, int);
                precision = pr < 0 ? -1 : pr;
            } else {
                precision = ReadNumber(p);
            }
        }
        // Size prefixes.
        bool wide64 = false, narrowText = false, wideText = false;
        for (;;) {
            if (*p == u'l' && p[1] == u'l') {
                wide64 = true;
                p += 2;
            } else if (*p == u'I' && p[1] == u'6' && p[2] == u'4') {
                wide64 = true;
                p += 3;
            } else if (*p == u'I' && p[1] == u'3' && p[2] == u'2') {
                p += 3;
            } else if (*p == u'I') {
                wide64 = sizeof(void*) == 8;
                ++p;
            } else if (*p == u'h') {
                narrowText = true;
                ++p;
            } else if (*p == u'l' || *p == u'w') {
                wideText = true;
                ++p;
            } else if (*p == u'L' || *p == u'j' || *p == u'z' || *p == u't') {
                if (*p != u'L') wide64 = true;
                ++p;
            } else {
                break;
            }
        }
        WCHAR conv = *p;
        long long len = 0;
        char num[8];
        switch (conv) {
        case u'd': case u'i': case u'u': case u'o': case u'x': case u'X': {
            std::string s = directive;
            if (precision >= 0) s += "." + std::to_string(precision);
            std::snprintf(num, sizeof num, "%s%c", wide64 ? "ll" : "", static_cast<char>(conv));
            s += num;
            int n = wide64 ? std::snprintf(nullptr, 0, s.c_str(), va_arg(ap, long long))
                           : std::snprintf(nullptr, 0, s.c_str(), va_arg(ap, int));
            len = n < 0 ? 0 : n;
            if (len < width) len = width;
            break;
        }
        case u'f': case u'e': case u'E': case u'g': case u'G': case u'a': case u'A': {
            std::string s = directive;
            if (precision >= 0) s += "." + std::to_string(precision);
            s.push_back(static_cast<char>(conv));
            int n = std::snprintf(nullptr, 0, s.c_str(), va_arg(ap, double));
            len = n < 0 ? 0 : n;
            if (len < width) len = width;
            break;
        }
        case u'c': case u'C':
            (void)va_arg(ap, int);
            len = width > 1 ? width : 1;
            break;
        case u's': case u'S': {
            // %s is wide text, %S (or %hs) narrow; a null text prints "(null)".
            bool narrow = (conv == u'S' && !wideText) || (conv == u's' && narrowText);
            const void* text = va_arg(ap, const void*);
            long long n;
            if (!text)
                n = 6;
            else if (narrow)
                n = static_cast<long long>(std::char_traits<char>::length(static_cast<const char*>(text)));
            else
                n = static_cast<long long>(std::char_traits<char16_t>::length(static_cast<const char16_t*>(text)));
            if (precision >= 0 && n > precision) n = precision;
            len = n < width ? width : n;
            break;
        }
        case u'p':
            (void)va_arg(ap, void*);
            len = static_cast<long long>(sizeof(void*) * 2);
            if (len < width) len = width;
            break;
        case u'n':
            (void)va_arg(ap, void*);
            break;
        default:
            // Not a directive the formatter knows (or the format ended): its characters stand as
            // they are and it takes no argument.
            len = p - start;
            total = Clamp(total + len);
            continue;
        }
        ++p;
        total = Clamp(total + len);
    }
    va_end(ap);
    return static_cast<int>(total);
}

int WINAPI CalcPri(LPCWSTR fmt, va_list args) { return KelbrinCalcPri(fmt, args); }

bool FormatPjlTextV(std::string* utf8, LPCWSTR fmt, va_list args) {
    if (!utf8 || !fmt) return false;
    utf8->clear();
    va_list count;
    va_copy(count, args);
    long long n = KelbrinCalcPri(fmt, count);
    va_end(count);
    // Two bytes a character and twice the counted length, as the stream writer has always had.
    size_t cch = static_cast<size_t>(2 * n + 2);
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::unique_ptr<WCHAR[]> buf(new (std::nothrow) WCHAR[cch]);
        if (!buf) {
            DebugLogW(u"FormatPjlTextV: no memory for %d characters\n", static_cast<int>(cch));
            return false;
        }
        va_list ap;
        va_copy(ap, args);
        int r = _vsnwprintf(buf.get(), cch - 1, fmt, ap);
        va_end(ap);
        if (r >= 0 && static_cast<size_t>(r) < cch - 1) {
            if (r == 0) return true;
            int bytes = WideCharToMultiByte(CP_UTF8, 0, buf.get(), r, nullptr, 0, nullptr, nullptr);
            if (bytes <= 0) return false;
            utf8->resize(static_cast<size_t>(bytes));
            WideCharToMultiByte(CP_UTF8, 0, buf.get(), r, utf8->data(), bytes, nullptr, nullptr);
            return true;
        }
        // The count fell short of what the formatter wrote: never cut a line, grow instead.
        cch *= 2;
    }
    return false;
}
