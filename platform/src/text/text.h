#pragma once
// What the text area shares inside the layer: the CP932 tables, UTF-8 and case folding.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace plat::text {

constexpr char16_t kCp932DefaultUnicode = u'\u30FB';  // what undefined CP932 input decodes to

inline bool IsCp932Lead(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
inline bool IsCp932Trail(unsigned char b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

struct Cp932Tables {
    // single[b]: the character of a single byte, 0xFFFF for a lead byte.
    char16_t single[256];
    // pair[(lead << 8) | trail]: the character of a double-byte pair, 0xFFFF when undefined.
    char16_t pair[65536];
    // encode[c]: the CP932 bytes of c (one byte when < 0x100, lead << 8 | trail otherwise);
    // 0xFFFF when CP932 cannot hold c. encode[0] is 0.
    uint16_t encode[65536];
};
// Built once, from glibc's iconv "CP932", with the single bytes that Windows adds.
const Cp932Tables& Cp932();

// CP932 -> UTF-16 without flags: undefined input becomes U+30FB.
std::u16string DecodeCp932(std::string_view s);
// UTF-16 -> CP932 without flags: what CP932 cannot hold becomes '?'.
std::string EncodeCp932(std::u16string_view s);

// Full simple case mapping of a UTF-16 unit (as Windows' CharUpperW / CharLowerW).
char16_t Upper(char16_t c);
char16_t Lower(char16_t c);

}  // namespace plat::text

namespace plat::text {
// Kana with a combining voiced or semi-voiced sound mark (U+3099, U+309A) and their
// precomposed forms, for WC_COMPOSITECHECK and MB_COMPOSITE.
char16_t Compose(char16_t base, char16_t mark);  // 0 when the pair has no precomposed form
bool Decompose(char16_t c, char16_t* base, char16_t* mark);

inline size_t Length16(const char16_t* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}
}  // namespace plat::text
