#include <cstdint>
#include <cstring>

#include "buffer.h"
#include "codecs.h"

namespace ksvcodec {

namespace {

struct Entity {
    char c;
    const char* text;
    size_t len;
};
constexpr Entity kEntities[] = {
    {'&', "&amp;", 5}, {'<', "&lt;", 4}, {'>', "&gt;", 4}, {'"', "&quot;", 6}, {'\'', "&apos;", 6},
};

// What each byte becomes: "&#x%X;" for the controls, the blank and 0x7F, its entity for the five
// characters of the table, else itself.
struct XmlTable {
    char text[256][8];
    uint8_t len[256];
    constexpr XmlTable() : text(), len() {
        const char hex[] = "0123456789ABCDEF";
        for (int c = 0; c < 256; ++c) {
            int n = 0;
            if ((c >= 0x01 && c <= 0x20) || c == 0x7F) {
                text[c][n++] = '&';
                text[c][n++] = '#';
                text[c][n++] = 'x';
                if (c >= 0x10) text[c][n++] = hex[c >> 4];
                text[c][n++] = hex[c & 15];
                text[c][n++] = ';';
            } else {
                const char* entity = nullptr;
                for (const auto& e : kEntities)
                    if (e.c == char(c)) entity = e.text;
                if (entity) {
                    while (entity[n]) {
                        text[c][n] = entity[n];
                        ++n;
                    }
                } else {
                    text[c][n++] = char(c);
                }
            }
            len[c] = uint8_t(n);
        }
    }
};
constexpr XmlTable kEncodeTable;

int DigitValue(unsigned char c, int base) {
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else return -1;
    return v < base ? v : -1;
}

// A numeric reference "&#ddd;" or "&#xhh;" (p..end spans "&" to ";"); its value saturates at the
// largest 32-bit number, as a 32-bit unsigned conversion does.
bool NumericValue(const unsigned char* p, const unsigned char* end, uint32_t* value) {
    if (end - p < 4 || p[1] != '#') return false;
    int base = 10;
    const unsigned char* d = p + 2;
    if (*d == 'x') {
        base = 16;
        ++d;
    }
    const unsigned char* last = end - 1;  // the ";"
    if (d == last) return false;
    uint64_t v = 0;
    for (; d < last; ++d) {
        int digit = DigitValue(*d, base);
        if (digit < 0) return false;
        v = v * uint64_t(base) + uint64_t(digit);
        if (v > 0xFFFFFFFFu) v = 0x100000000u;
    }
    *value = v > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(v);
    return true;
}

}  // namespace

XMLEscapeCodec::XMLEscapeCodec() : impl_(std::make_shared<PImpl>()) {}

// No byte grows to more than six ("&quot;", "&#x1F;").
char* XMLEscapeCodec::Encode(const unsigned char* in, size_t inLen, int* outLen) {
    return EncodeByTable(kEncodeTable, 6, 512, in, inLen, outLen);
}

char* XMLEscapeCodec::Decode(const unsigned char* in, size_t inLen, int* outLen) {
    OutBuffer out(512);
    out.Reserve(inLen);
    const char* text = reinterpret_cast<const char*>(in);
    size_t copied = 0;        // bytes before this are in the output
    size_t ref = SIZE_MAX;    // start of the open reference
    for (size_t i = 0; i < inLen; ++i) {
        unsigned char c = in[i];
        if (c == '&') {
            out.Append(text + copied, i - copied);
            copied = i;
            ref = i;
        } else if (c == ';' && ref != SIZE_MAX) {
            const unsigned char* begin = in + ref;
            const unsigned char* end = in + i + 1;
            size_t len = size_t(end - begin);
            uint32_t value;
            bool replaced = true;
            if (NumericValue(begin, end, &value)) {
                // The value's bytes, most significant first, without leading zero bytes; 0 is one zero byte.
                char bytes[4];
                int n = 0;
                for (int shift = 24; shift >= 0; shift -= 8)
                    if ((value >> shift) || shift == 0 || n) bytes[n++] = char(value >> shift);
                out.Append(bytes, size_t(n));
            } else {
                replaced = false;
                for (const auto& e : kEntities)
                    if (len == e.len && std::memcmp(begin, e.text, len) == 0) {
                        out.Put(e.c);
                        replaced = true;
                        break;
                    }
            }
            if (!replaced) out.Append(text + ref, len);
            copied = i + 1;
            ref = SIZE_MAX;
        }
    }
    out.Append(text + copied, inLen - copied);
    return out.Release(outLen);
}

}  // namespace ksvcodec
