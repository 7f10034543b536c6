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

}  // namespace

// No byte grows to more than three ("%XX").
char* UrlEncode(const unsigned char* in, size_t inLen, int* outLen) {
    return EncodeByTable(kTable, 3, 128, in, inLen, outLen);
}

}  // namespace ksvcodec
