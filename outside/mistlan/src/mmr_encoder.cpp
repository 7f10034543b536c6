#include "mmr_encoder.h"

#include <array>
#include <cstring>
#include <new>
#include <utility>

namespace mistlan {

namespace {

struct Code {
    uint32_t bits;
    uint32_t len;
};

constexpr Code Bits(const char* s) {
    Code c{0, 0};
    for (; *s; ++s, ++c.len) c.bits = (c.bits << 1) | uint32_t(*s == '1');
    return c;
}

// Terminating codes, runs 0..63.
constexpr const char* kWhiteTerm[64] = {
    "00110101", "000111", "0111", "1000", "1011", "1100", "1110", "1111",
    "10011", "10100", "00111", "01000", "001000", "000011", "110100", "110101",
    "101010", "101011", "0100111", "0001100", "0001000", "0010111", "0000011", "0000100",
    "0101000", "0101011", "0010011", "0100100", "0011000", "00000010", "00000011", "00011010",
    "00011011", "00010010", "00010011", "00010100", "00010101", "00010110", "00010111", "00101000",
    "00101001", "00101010", "00101011", "00101100", "00101101", "00000100", "00000101", "00001010",
    "00001011", "01010010", "01010011", "01010100", "01010101", "00100100", "00100101", "01011000",
    "01011001", "01011010", "01011011", "01001010", "01001011", "00110010", "00110011", "00110100"};
constexpr const char* kBlackTerm[64] = {
    "0000110111", "010", "11", "10", "011", "0011", "0010", "00011",
    "000101", "000100", "0000100", "0000101", "0000111", "00000100", "00000111", "000011000",
    "0000010111", "0000011000", "0000001000", "00001100111", "00001101000", "00001101100",
    "00000110111", "00000101000", "00000010111", "00000011000", "000011001010", "000011001011",
    "000011001100", "000011001101", "000001101000", "000001101001", "000001101010", "000001101011",
    "000011010010", "000011010011", "000011010100", "000011010101", "000011010110", "000011010111",
    "000001101100", "000001101101", "000011011010", "000011011011", "000001010100", "000001010101",
    "000001010110", "000001010111", "000001100100", "000001100101", "000001010010", "000001010011",
    "000000100100", "000000110111", "000000111000", "000000100111", "000000101000", "000001011000",
    "000001011001", "000000101011", "000000101100", "000001011010", "000001100110", "000001100111"};
// Make-up codes, runs 64..1728 in steps of 64 (index 1..27).
constexpr const char* kWhiteMakeup[28] = {
    "", "11011", "10010", "010111", "0110111", "00110110", "00110111", "01100100",
    "01100101", "01101000", "01100111", "011001100", "011001101", "011010010", "011010011",
    "011010100", "011010101", "011010110", "011010111", "011011000", "011011001", "011011010",
    "011011011", "010011000", "010011001", "010011010", "011000", "010011011"};
constexpr const char* kBlackMakeup[28] = {
    "", "0000001111", "000011001000", "000011001001", "000001011011", "000000110011",
    "000000110100", "000000110101", "0000001101100", "0000001101101", "0000001001010",
    "0000001001011", "0000001001100", "0000001001101", "0000001110010", "0000001110011",
    "0000001110100", "0000001110101", "0000001110110", "0000001110111", "0000001010010",
    "0000001010011", "0000001010100", "0000001010101", "0000001011010", "0000001011011",
    "0000001100100", "0000001100101"};
// Make-up codes shared by both colours, runs 1792..2560 (index 28..40).
constexpr const char* kCommonMakeup[13] = {
    "00000001000", "00000001100", "00000001101", "000000010010", "000000010011",
    "000000010100", "000000010101", "000000010110", "000000010111", "000000011100",
    "000000011101", "000000011110", "000000011111"};

constexpr uint32_t kLongest = 2560;             // longest make-up code
constexpr uint32_t kTableRuns = kLongest + 64;  // runs coded by one table entry

constexpr Code Makeup(int colour, uint32_t index) {
    if (index >= 28) return Bits(kCommonMakeup[index - 28]);
    return Bits(colour ? kBlackMakeup[index] : kWhiteMakeup[index]);
}

// Whole code (make-up then terminating) of each run below kTableRuns, by colour (0 white, 1 black).
struct RunTable {
    std::array<Code, kTableRuns> run[2];
};

constexpr RunTable MakeRunTable() {
    RunTable t{};
    for (int colour = 0; colour < 2; ++colour) {
        for (uint32_t r = 0; r < kTableRuns; ++r) {
            Code term = Bits(colour ? kBlackTerm[r % 64] : kWhiteTerm[r % 64]);
            if (r < 64) {
                t.run[colour][r] = term;
            } else {
                Code mk = Makeup(colour, r / 64);
                t.run[colour][r] = Code{(mk.bits << term.len) | term.bits, mk.len + term.len};
            }
        }
    }
    return t;
}

constexpr RunTable kRuns = MakeRunTable();
constexpr Code kLongestCode = Bits("000000011111");

// Vertical mode codes by a1 - b1 + 3.
constexpr Code kVertical[7] = {Bits("0000010"), Bits("000010"), Bits("010"), Bits("1"),
                               Bits("011"),     Bits("000011"), Bits("0000011")};
constexpr Code kPass = Bits("0001");
constexpr Code kHorizontal = Bits("001");
constexpr Code kEol = Bits("000000000001");

constexpr size_t kSinkBytes = 256 * 1024;

}  // namespace

bool Sink::Init() {
    buf_.reset(new (std::nothrow) uint8_t[kSinkBytes]);
    cap_ = buf_ ? kSinkBytes : 0;
    return buf_ != nullptr;
}

void Sink::Put(const void* data, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (n > 0) {
        if (pos_ == cap_) Flush();
        size_t k = std::min(n, cap_ - pos_);
        std::memcpy(buf_.get() + pos_, p, k);
        pos_ += k;
        p += k;
        n -= k;
    }
}

bool Sink::Flush() {
    if (pos_ > 0) {
        if (!failed_ && !write_(file_, buf_.get(), DWORD(pos_))) failed_ = true;
        written_ += pos_;
        pos_ = 0;
    }
    return !failed_;
}

bool MmrEncoder::Init() {
    const size_t n = size_t(width_) + 4;
    lines_.reset(new (std::nothrow) int32_t[2 * n]);
    if (!lines_) return false;
    cur_ = lines_.get();
    ref_ = cur_ + n;
    // The line above the first row is white.
    ref_[0] = ref_[1] = ref_[2] = int32_t(width_);
    return true;
}

// The bit accumulator of one coding pass, kept in registers: whole 32-bit words go straight into
// the sink's buffer, which is handed to the callback only when full.
class BitWriter {
public:
    BitWriter(uint64_t acc, uint32_t nbits, Sink* sink) : acc_(acc), nbits_(nbits), sink_(sink) { Open(); }
    ~BitWriter() { sink_->Advance(size_t(p_ - start_)); }
    uint64_t Acc() const { return acc_; }
    uint32_t Bits() const { return nbits_; }

    void Put(uint32_t code, uint32_t len) {
        acc_ = (acc_ << len) | code;
        nbits_ += len;
        if (nbits_ >= 32) {
            nbits_ -= 32;
            if (end_ - p_ < 4) Spill();
            const uint32_t word = __builtin_bswap32(uint32_t(acc_ >> nbits_));
            std::memcpy(p_, &word, 4);
            p_ += 4;
        }
    }
    void Put(const Code& c) { Put(c.bits, c.len); }
    void PutRun(int colour, uint32_t run) {
        while (run >= kTableRuns) {
            Put(kLongestCode);
            run -= kLongest;
        }
        Put(kRuns.run[colour][run]);
    }

private:
    void Open() {
        start_ = p_ = sink_->Reserve(4);
        end_ = start_ + sink_->Room();
    }
    __attribute__((noinline)) void Spill() {
        sink_->Advance(size_t(p_ - start_));
        sink_->Flush();
        Open();
    }

    uint64_t acc_;
    uint32_t nbits_;
    Sink* sink_;
    uint8_t* start_;
    uint8_t* p_;
    uint8_t* end_;
};

// The set bits of d (bit 63 = pixel base) as ascending pixel positions. Taken from the low end,
// which keeps the loop's own dependency to one instruction, and stored back to front.
inline int32_t* Positions(uint64_t d, int32_t base, int32_t* o) {
    int32_t* const end = o + __builtin_popcountll(d);
    int32_t* e = end;
    const int32_t top = base + 63;
    while (d) {
        *--e = top - __builtin_ctzll(d);
        d &= d - 1;
    }
    return end;
}

// Positions where the colour changes, scanning 64 pixels at a time; the line before pixel 0 is
// white. Writes the positions and three sentinels equal to the width.
size_t MmrEncoder::Changes(const uint8_t* row, int32_t* out) {
    const uint32_t words = width_ / 64;
    const uint32_t rest = width_ % 64;
    uint64_t prev = 0;  // last pixel of the previous word, 1 = black
    int32_t* o = out;
    for (uint32_t k = 0; k < words; ++k) {
        uint64_t v;
        std::memcpy(&v, row + size_t(k) * 8, 8);
        v = ~__builtin_bswap64(v);
        uint64_t d = v ^ ((v >> 1) | (prev << 63));
        prev = v & 1;
        o = Positions(d, int32_t(k * 64), o);
    }
    if (rest) {
        uint64_t v = 0;
        const uint8_t* p = row + size_t(words) * 8;
        const uint32_t bytes = (rest + 7) / 8;
        for (uint32_t b = 0; b < bytes; ++b) v |= uint64_t(p[b]) << (56 - 8 * b);
        v = ~v;
        uint64_t d = (v ^ ((v >> 1) | (prev << 63))) & ~(~0ull >> rest);
        o = Positions(d, int32_t(words * 64), o);
    }
    o[0] = o[1] = o[2] = int32_t(width_);
    return size_t(o - out);
}

void MmrEncoder::CodeRow(const int32_t* c, const int32_t* r) {
    BitWriter out(acc_, nbits_, sink_);
    const int32_t w = int32_t(width_);
    int32_t a0 = -1;  // the imaginary white element before the row
    size_t i = 0;     // next change of the coding line: a1; its parity is the colour at a0
    size_t j = 0;     // first change of the reference line right of a0
    for (;;) {
        const uint32_t colour = i & 1;
        while (r[j] <= a0) ++j;
        // b1 changes to the colour opposite a0's: even entries turn black, odd ones white.
        const size_t jb = j + ((j & 1) != colour);
        const int32_t b1 = r[jb];
        const int32_t b2 = r[jb + 1];
        const int32_t a1 = c[i];
        if (b2 < a1) {
            out.Put(kPass);
            a0 = b2;
            continue;
        }
        const int32_t d = a1 - b1;
        if (d >= -3 && d <= 3) {
            out.Put(kVertical[d + 3]);
            a0 = a1;
            ++i;
        } else {
            const int32_t a2 = c[i + 1];
            out.Put(kHorizontal);
            out.PutRun(int(colour), uint32_t(a1 - (a0 < 0 ? 0 : a0)));
            out.PutRun(int(colour ^ 1), uint32_t(a2 - a1));
            a0 = a2;
            i += 2;
        }
        if (a0 >= w) break;
    }
    acc_ = out.Acc();
    nbits_ = out.Bits();
}

// A row equal to the one above codes as one V0 per changing element and one for the end.
void MmrEncoder::CodeSameRow() {
    BitWriter out(acc_, nbits_, sink_);
    size_t ones = refChanges_ + 1;
    for (; ones >= 32; ones -= 32) out.Put(0xFFFFFFFFu, 32);
    if (ones) out.Put((1u << ones) - 1, uint32_t(ones));
    acc_ = out.Acc();
    nbits_ = out.Bits();
}

uint32_t MmrEncoder::EncodeRows(const uint8_t* rows, uint32_t count) {
    if (count > height_ - done_) count = height_ - done_;
    const size_t stride = RowBytes(width_);
    for (uint32_t n = 0; n < count; ++n) {
        const uint8_t* row = rows + size_t(n) * stride;
        // Only the row before in the same call is known to be still there.
        if (n > 0 && std::memcmp(row, row - stride, stride) == 0) {
            CodeSameRow();
            continue;
        }
        refChanges_ = Changes(row, cur_);
        CodeRow(cur_, ref_);
        std::swap(cur_, ref_);
    }
    done_ += count;
    return count;
}

void MmrEncoder::FlushBits() {
    while (nbits_ >= 8) {
        nbits_ -= 8;
        const uint8_t b = uint8_t(acc_ >> nbits_);
        sink_->Put(&b, 1);
    }
    if (nbits_ > 0) {
        const uint8_t b = uint8_t(acc_ << (8 - nbits_));
        sink_->Put(&b, 1);
        nbits_ = 0;
    }
}

void MmrEncoder::Finish() {
    while (done_ < height_) {
        cur_[0] = cur_[1] = cur_[2] = int32_t(width_);
        CodeRow(cur_, ref_);
        std::swap(cur_, ref_);
        refChanges_ = 0;
        ++done_;
    }
    {
        BitWriter out(acc_, nbits_, sink_);
        out.Put(kEol);
        out.Put(kEol);
        acc_ = out.Acc();
        nbits_ = out.Bits();
    }
    FlushBits();
}

}  // namespace mistlan
