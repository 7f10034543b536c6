// CP932 tables, read once from glibc's iconv "CP932" (not "SHIFT_JIS": that one maps 0x5C
// and 0x7E to the yen sign and the overline, where Windows keeps ASCII).
//
// Where Windows, glibc and python's cp932 codec differ, this table follows Windows:
// - the single bytes 0x80, 0xA0, 0xFD, 0xFE, 0xFF decode to U+0080, U+F8F0, U+F8F1..U+F8F3
//   and encode back (glibc rejects them; python agrees with Windows);
// - characters held twice (NEC row 13, NEC-selected IBM extensions at 0xED/0xEE, IBM extensions
//   at 0xFA..0xFC) encode to the JIS X 0208 code first, then NEC row 13, then the IBM
//   extensions; the NEC-selected codes only decode (glibc agrees, python picks 0xED/0xEE);
// - U+00A5, U+203E and U+2014 are not held by CP932 and encode to the default character
//   (glibc maps them one way to 0x5C, 0x7E and 0x815C; python refuses them). The few one-way
//   mappings python makes (U+00A2, U+00A3, U+00AC, U+2016, U+2212, U+301C) are kept as
//   best fit in the encoder, off with WC_NO_BEST_FIT_CHARS.
#include <iconv.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "text/text.h"

namespace plat::text {
namespace {

// One character (or an error) of one iconv call; 0xFFFF when glibc does not define the input.
char16_t DecodeOne(iconv_t cd, const unsigned char* in, size_t n) {
    char inbuf[2];
    std::memcpy(inbuf, in, n);
    char out[8];
    char* ip = inbuf;
    char* op = out;
    size_t il = n, ol = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0 || op - out != 2) return 0xFFFF;
    return static_cast<char16_t>(static_cast<unsigned char>(out[0]) | (static_cast<unsigned char>(out[1]) << 8));
}

// Encoding precedence among duplicates: lower rank wins.
int LeadRank(unsigned lead) {
    if (lead == 0xED || lead == 0xEE) return 2;  // NEC-selected IBM extensions: decode only
    if (lead >= 0xFA) return 1;
    return 0;
}

std::unique_ptr<Cp932Tables> Build() {
    auto t = std::make_unique<Cp932Tables>();
    std::fill(std::begin(t->pair), std::end(t->pair), 0xFFFF);
    std::fill(std::begin(t->encode), std::end(t->encode), 0xFFFF);
    iconv_t cd = iconv_open("UTF-16LE", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv has no CP932");
    for (unsigned b = 0; b < 256; ++b) {
        unsigned char in = static_cast<unsigned char>(b);
        t->single[b] = IsCp932Lead(in) ? 0xFFFF : DecodeOne(cd, &in, 1);
    }
    t->single[0x80] = 0x0080;
    t->single[0xA0] = 0xF8F0;
    t->single[0xFD] = 0xF8F1;
    t->single[0xFE] = 0xF8F2;
    t->single[0xFF] = 0xF8F3;
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
        if (!IsCp932Lead(static_cast<unsigned char>(lead))) continue;
        for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
            if (!IsCp932Trail(static_cast<unsigned char>(trail))) continue;
            unsigned char in[2] = {static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)};
            t->pair[(lead << 8) | trail] = DecodeOne(cd, in, 2);
        }
    }
    iconv_close(cd);

    for (unsigned b = 0; b < 256; ++b)
        if (t->single[b] != 0xFFFF) t->encode[t->single[b]] = static_cast<uint16_t>(b);
    for (int rank = 0; rank <= 2; ++rank) {
        for (unsigned code = 0x8140; code <= 0xFCFC; ++code) {
            char16_t c = t->pair[code];
            if (c == 0xFFFF || LeadRank(code >> 8) != rank || t->encode[c] != 0xFFFF) continue;
            t->encode[c] = static_cast<uint16_t>(code);
        }
    }
    return t;
}

}  // namespace

const Cp932Tables& Cp932() {
    static std::unique_ptr<Cp932Tables> tables = Build();
    return *tables;
}

}  // namespace plat::text
