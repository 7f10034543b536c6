#pragma once
// The growing output buffer of the codecs. It lives on the C heap because the caller gives it back
// through KsvCodecFree. Growth doubles (at least by the codec's minimum step) so that the cost of an
// encoding stays linear; a result longer than a 32-bit count can say is refused.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

namespace ksvcodec {

class OutBuffer {
public:
    explicit OutBuffer(size_t minStep) : minStep_(minStep) {}
    OutBuffer(const OutBuffer&) = delete;
    OutBuffer& operator=(const OutBuffer&) = delete;
    ~OutBuffer() { std::free(data_); }

    // Room for `more` bytes beyond the used ones (and the terminator).
    void Reserve(size_t more) {
        if (more > size_t(INT_MAX) - used_) throw std::length_error("result too long");
        size_t need = used_ + more + 1;
        if (need <= capacity_) return;
        size_t grown = capacity_ + std::max(minStep_, capacity_);
        size_t cap = std::max(need, grown);
        void* p = std::realloc(data_, cap);
        if (!p) throw std::bad_alloc();
        data_ = static_cast<char*>(p);
        capacity_ = cap;
    }
    void Put(char c) {
        if (used_ + 1 >= capacity_) Reserve(1);
        data_[used_++] = c;
    }
    void Append(const char* p, size_t n) {
        Reserve(n);
        std::memcpy(data_ + used_, p, n);
        used_ += n;
    }
    // Writes behind the used bytes; Commit(n) then counts them.
    char* Tail() { return data_ + used_; }
    void Commit(size_t n) { used_ += n; }
    size_t Used() const { return used_; }

    // Hands the buffer over, terminated with a zero byte that is not counted.
    char* Release(int* length) {
        Reserve(0);
        data_[used_] = '\0';
        *length = int(used_);
        char* p = data_;
        data_ = nullptr;
        used_ = capacity_ = 0;
        return p;
    }

private:
    char* data_ = nullptr;
    size_t used_ = 0;
    size_t capacity_ = 0;
    size_t minStep_;
};

// Writes each input byte as its entry of a table: text[c] is copied whole (its full width, so each
// step reserves the slack behind the longest form), len[c] says how many of its bytes count. The
// input goes in steps of 64 KiB so that a reservation stays small.
template <class Table>
char* EncodeByTable(const Table& table, size_t longest, size_t minStep, const unsigned char* in, size_t inLen,
                    int* outLen) {
    const size_t kStep = 64 * 1024;
    const size_t width = sizeof table.text[0];
    OutBuffer out(minStep);
    for (size_t start = 0; start < inLen; start += kStep) {
        size_t end = std::min(inLen, start + kStep);
        out.Reserve(longest * (end - start) + width - longest);
        char* o = out.Tail();
        char* const first = o;
        for (size_t i = start; i < end; ++i) {
            unsigned char c = in[i];
            std::memcpy(o, table.text[c], width);
            o += table.len[c];
        }
        out.Commit(size_t(o - first));
    }
    return out.Release(outLen);
}

}  // namespace ksvcodec
