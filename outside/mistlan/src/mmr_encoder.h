#pragma once
// Two-dimensional MMR coder of 1-bit rows (input bit 1 = white, most significant bit leftmost).
// Each row becomes a list of changing elements; the previous row's list is the reference line.
// Coded bits gather in a 64-bit accumulator and leave through the write callback in large blocks.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "mistlan.h"

namespace mistlan {

// Largest page side accepted, in pixels.
constexpr LONG kMaxSide = ENCODE_MAX_SIDE;

inline size_t RowBytes(uint32_t width) { return ((size_t(width) + 15) / 16) * 2; }

// Buffered output through the caller's write callback; remembers the first failure.
class Sink {
public:
    Sink(EncoderWriteCallback write, HANDLE file) : write_(write), file_(file) {}
    bool Init();
    // Room for at least n more bytes at Cursor().
    uint8_t* Reserve(size_t n) {
        if (cap_ - pos_ < n) Flush();
        return buf_.get() + pos_;
    }
    size_t Room() const { return cap_ - pos_; }
    void Advance(size_t n) { pos_ += n; }
    void Put(const void* data, size_t n);
    bool Flush();
    bool Failed() const { return failed_; }
    uint64_t Written() const { return written_ + pos_; }

private:
    EncoderWriteCallback write_;
    HANDLE file_;
    std::unique_ptr<uint8_t[]> buf_;
    size_t cap_ = 0;
    size_t pos_ = 0;
    uint64_t written_ = 0;
    bool failed_ = false;
};

class MmrEncoder {
public:
    MmrEncoder(uint32_t width, uint32_t height, Sink* sink) : width_(width), height_(height), sink_(sink) {}
    bool Init();
    // Codes up to count rows of RowBytes(width) bytes; returns the number taken (never past the height).
    uint32_t EncodeRows(const uint8_t* rows, uint32_t count);
    // White rows up to the page height, then the end-of-facsimile-block and the last byte.
    void Finish();
    uint32_t RowsDone() const { return done_; }

private:
    size_t Changes(const uint8_t* row, int32_t* out);
    void CodeRow(const int32_t* cur, const int32_t* ref);
    void CodeSameRow();
    void FlushBits();

    uint32_t width_;
    uint32_t height_;
    Sink* sink_;
    uint32_t done_ = 0;
    std::unique_ptr<int32_t[]> lines_;
    int32_t* cur_ = nullptr;
    int32_t* ref_ = nullptr;
    size_t refChanges_ = 0;
    uint64_t acc_ = 0;
    uint32_t nbits_ = 0;
};

}  // namespace mistlan
