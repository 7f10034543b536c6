/*
 * Wraps a std::u16string so that it can be passed wherever a wide C string is expected, through
 * implicit conversions both ways. Null pointers given as text count as empty text, so callers need
 * not test for them. GetBuffer and ReleaseBuffer form a pair: between them the length covers the
 * whole buffer, not the text written into it.
 */
#pragma once
// ATL's wide string, as much of it as the programs use: a value type over UTF-16 text whose
// comparisons, searches and replacements are ordinal, with CompareNoCase folding as _wcsicmp does.
#include <string>

#include "atlconv.h"
#include "wchar16.h"
#include "windef.h"

class CStringW {
public:
    CStringW() = default;
    CStringW(LPCWSTR text) : s_(text ? text : u"") {}
    CStringW(LPCWSTR text, int length) : s_(text ? std::u16string(text, static_cast<size_t>(length)) : u"") {}
    CStringW(const std::u16string& text) : s_(text) {}

    int GetLength() const { return static_cast<int>(s_.size()); }
    bool IsEmpty() const { return s_.empty(); }
    void Empty() { s_.clear(); }
    LPCWSTR GetString() const { return s_.c_str(); }
    // The pointer stays valid only until the string is next changed or destroyed.
    operator LPCWSTR() const { return s_.c_str(); }
    WCHAR GetAt(int i) const { return s_[static_cast<size_t>(i)]; }
    WCHAR operator[](int i) const { return GetAt(i); }

    // Compares up to the first null unit, whereas operator== between two CStringW compares the
    // full stored lengths.
    int Compare(LPCWSTR other) const { return wcscmp(s_.c_str(), other ? other : u""); }
    int CompareNoCase(LPCWSTR other) const { return _wcsicmp(s_.c_str(), other ? other : u""); }
    bool operator==(const CStringW& o) const { return s_ == o.s_; }
    bool operator==(LPCWSTR o) const { return Compare(o) == 0; }
    bool operator<(const CStringW& o) const { return s_ < o.s_; }

    CStringW& operator+=(const CStringW& o) { s_ += o.s_; return *this; }
    CStringW& operator+=(LPCWSTR o) { s_ += o ? o : u""; return *this; }
    CStringW& operator+=(WCHAR c) { s_ += c; return *this; }
    friend CStringW operator+(CStringW a, const CStringW& b) { return a += b; }
    friend CStringW operator+(CStringW a, LPCWSTR b) { return a += b; }
    friend CStringW operator+(LPCWSTR a, const CStringW& b) { return CStringW(a) += b; }

    int Find(LPCWSTR sub, int start = 0) const {
        // A start past the end finds nothing and gives -1.
        size_t at = s_.find(sub ? sub : u"", static_cast<size_t>(start));
        return at == std::u16string::npos ? -1 : static_cast<int>(at);
    }
    int Find(WCHAR c, int start = 0) const {
        size_t at = s_.find(c, static_cast<size_t>(start));
        return at == std::u16string::npos ? -1 : static_cast<int>(at);
    }
    // A negative n gives an empty string, and one beyond the length gives the whole text.
    CStringW Left(int n) const { return CStringW(s_.substr(0, static_cast<size_t>(n < 0 ? 0 : n))); }
    CStringW Mid(int first) const { return first >= GetLength() ? CStringW() : CStringW(s_.substr(static_cast<size_t>(first))); }
    // Every occurrence of old, left to right; the number replaced.
    int Replace(LPCWSTR oldText, LPCWSTR newText) {
        // Copies are taken first, so either argument may point into this very string.
        std::u16string from = oldText ? oldText : u"", to = newText ? newText : u"";
        if (from.empty()) return 0;
        int count = 0;
        // The search resumes behind the inserted text, so replacing "a" by "aa" in "aa" ends with
        // "aaaa" and a count of 2.
        for (size_t at = s_.find(from); at != std::u16string::npos; at = s_.find(from, at + to.size())) {
            s_.replace(at, from.size(), to);
            ++count;
        }
        return count;
    }
    // A buffer of at least minLength units (and the terminator) that ReleaseBuffer takes back.
    LPWSTR GetBuffer(int minLength) {
        // Only ever grows, filling with null units; longer text keeps its length.
        if (static_cast<size_t>(minLength) > s_.size()) s_.resize(static_cast<size_t>(minLength));
        return s_.data();
    }
    // Without a length, the text is cut at the first null: after GetBuffer(260) and writing "abc",
    // the length falls from 260 to 3.
    void ReleaseBuffer(int newLength = -1) { s_.resize(newLength < 0 ? wcslen(s_.c_str()) : static_cast<size_t>(newLength)); }

private:
    std::u16string s_;
};
