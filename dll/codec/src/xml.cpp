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
const Entity kEntities[] = {
    {'&', "&amp;", 5}, {'<', "&lt;", 4}, {'>', "&gt;", 4}, {'"', "&quot;", 6}, {'\'', "&apos;", 6},
};

inline bool NeedsReference(unsigned char c) { return (c >= 0x01 && c <= 0x20) || c == 0x7F; }
inline bool IsEntityChar(unsigned char c) { return c == '&' || c == '<' || c == '>' || c == '"' || c == '\''; }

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

char* XMLEscapeCodec::Encode(const unsigned char* in, size_t inLen, int* outLen) {
    static const char kHex[] = "0123456789ABCDEF";
    OutBuffer out(512);
    out.Reserve(inLen + inLen / 8);
    size_t i = 0;
    while (i < inLen) {
        size_t run = i;
        while (run < inLen && !NeedsReference(in[run]) && !IsEntityChar(in[run])) ++run;
        if (run > i) {
            out.Append(reinterpret_cast<const char*>(in + i), run - i);
            i = run;
            continue;
        }
        unsigned char c = in[i++];
        if (NeedsReference(c)) {
            char ref[6] = {'&', '#', 'x'};
            size_t n = 3;
            if (c >= 0x10) ref[n++] = kHex[c >> 4];
            ref[n++] = kHex[c & 15];
            ref[n++] = ';';
            out.Append(ref, n);
        } else {
            for (const auto& e : kEntities)
                if (e.c == char(c)) {
                    out.Append(e.text, e.len);
                    break;
                }
        }
    }
    return out.Release(outLen);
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
