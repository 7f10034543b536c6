#pragma once
// Packing of spooler records: a record array followed by its texts in one caller buffer.
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include <windows.h>

#include "spool/store.h"

namespace plat::spool {

// Lays out a record array followed by its texts, as the spooler returns them in one buffer.
class Packer {
public:
    Packer(LPBYTE buf, DWORD size, size_t fixed) : buf_(buf), size_(size), fixed_(fixed) {}
    size_t Needed() const { return fixed_ + texts_; }
    // First pass: count; second pass (after Begin): place.
    LPWSTR Text(const std::u16string& s, bool nullWhenEmpty = false) {
        if (nullWhenEmpty && s.empty()) return nullptr;
        size_t bytes = (s.size() + 1) * sizeof(WCHAR);
        if (!placing_) {
            texts_ += bytes;
            return nullptr;
        }
        auto* p = reinterpret_cast<LPWSTR>(buf_ + at_);
        std::memcpy(p, s.data(), s.size() * sizeof(WCHAR));
        p[s.size()] = 0;
        at_ += bytes;
        return p;
    }
    LPWSTR MultiText(const std::vector<std::u16string>& list) {
        std::u16string joined;
        for (auto& s : list) joined += s + u'\0';
        if (list.empty()) joined += u'\0';
        return Text(joined);  // a second terminator follows
    }
    // A block placed before the texts (call it first), kept 8-aligned.
    LPBYTE Blob(const std::vector<BYTE>& data) {
        if (data.empty()) return nullptr;
        size_t bytes = (data.size() + 7) & ~size_t(7);
        if (!placing_) {
            texts_ += bytes;
            return nullptr;
        }
        LPBYTE p = buf_ + at_;
        std::memcpy(p, data.data(), data.size());
        std::memset(p + data.size(), 0, bytes - data.size());
        at_ += bytes;
        return p;
    }
    bool Fits() const { return Needed() <= size_ && (buf_ || Needed() == 0); }
    void Begin() {
        placing_ = true;
        at_ = fixed_;
    }

private:
    LPBYTE buf_;
    DWORD size_;
    size_t fixed_;
    size_t texts_ = 0;
    size_t at_ = 0;
    bool placing_ = false;
};

// The size of a DRIVER_INFO_1W to _3W record, and one driver placed as one (rec null: count only).
size_t DriverLevelSize(DWORD level);
void PutDriver(Packer& pk, const Driver& d, DWORD level, LPBYTE rec);

// The ANSI form of records a W call packed: the same records, their texts (LPWSTR members at
// the offsets in strings, multi-strings at those in multi) as CP_ACP texts after them, and the
// members at the offsets in cleared left null.
BOOL ToAnsiRecords(const BYTE* wide, DWORD count, size_t recSize, std::initializer_list<size_t> strings,
                   std::initializer_list<size_t> multi, std::initializer_list<size_t> cleared, LPBYTE out,
                   DWORD cbBuf, LPDWORD pcbNeeded);

// The W form of an ANSI text argument (null stays null).
struct WideArg {
    explicit WideArg(LPCSTR s);
    LPWSTR get() { return null_ ? nullptr : text_.data(); }

private:
    std::u16string text_;
    bool null_;
};

}  // namespace plat::spool
