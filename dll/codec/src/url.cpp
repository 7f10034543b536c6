#include <cstdint>
#include <cstring>

#include "buffer.h"
#include "codecs.h"

namespace ksvcodec {

namespace {

// What each byte becomes: itself, "+" for the blank, else "%XX" in upper-case hexadecimal.
struct UrlTable {
    char text[256][4];
    uint8_t len[256];
    constexpr UrlTable() : text(), len() {
        const char hex[] = "0123456789ABCDEF";
        for (int c = 0; c < 256; ++c) {
            bool keep = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
                        c == '.' || c == '_';
            if (keep) {
                text[c][0] = char(c);
                len[c] = 1;
            } else if (c == ' ') {
                text[c][0] = '+';
                len[c] = 1;
            } else {
                text[c][0] = '%';
                text[c][1] = hex[c >> 4];
                text[c][2] = hex[c & 15];
                len[c] = 3;
            }
        }
    }
};
constexpr UrlTable kTable;
// Input bytes handled per step; the output of a step is at most three times as long, and each
// byte's four table bytes are stored whole (one beyond the longest form).
const size_t kStep = 64 * 1024;

}  // namespace

char* UrlEncode(const unsigned char* in, size_t inLen, int* outLen) {
    OutBuffer out(128);
    for (size_t start = 0; start < inLen; start += kStep) {
        size_t end = std::min(inLen, start + kStep);
        out.Reserve(3 * (end - start) + 1);
        char* o = out.Tail();
        char* const first = o;
        for (size_t i = start; i < end; ++i) {
            unsigned char c = in[i];
            std::memcpy(o, kTable.text[c], 4);
            o += kTable.len[c];
        }
        out.Commit(size_t(o - first));
    }
    return out.Release(outLen);
}

}  // namespace ksvcodec
