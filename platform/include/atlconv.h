/*
 * Converts a null-terminated string once, in the constructor, and keeps the result inside the
 * object. The pointers handed out by the conversion operators belong to it, so one taken from a
 * temporary is dead after the full expression.
 */
#pragma once
// ATL's text conversion helpers between UTF-16 and the ANSI code page.
#include <string>

#include "windef.h"
#include "winnls.h"

class CW2A {
public:
    explicit CW2A(LPCWSTR text, UINT codePage = CP_ACP) {
        if (!text) return;
        // Length -1 makes the count include the terminator: "ab" gives n = 3, and the last resize
        // drops it to 2.
        int n = WideCharToMultiByte(codePage, 0, text, -1, nullptr, 0, nullptr, nullptr);
        if (n <= 0) return;
        text_.resize(static_cast<size_t>(n));
        WideCharToMultiByte(codePage, 0, text, -1, text_.data(), n, nullptr, nullptr);
        text_.resize(static_cast<size_t>(n) - 1);
    }
    operator LPSTR() { return text_.data(); }
    operator LPCSTR() const { return text_.c_str(); }

private:
    std::string text_;
};

class CA2W {
public:
    explicit CA2W(LPCSTR text, UINT codePage = CP_ACP) {
        if (!text) return;
        int n = MultiByteToWideChar(codePage, 0, text, -1, nullptr, 0);
        // A failed conversion leaves the text empty.
        if (n <= 0) return;
        text_.resize(static_cast<size_t>(n));
        MultiByteToWideChar(codePage, 0, text, -1, text_.data(), n);
        text_.resize(static_cast<size_t>(n) - 1);
    }
    operator LPWSTR() { return text_.data(); }
    operator LPCWSTR() const { return text_.c_str(); }

private:
    std::u16string text_;
};
