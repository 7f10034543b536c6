#include "buffer.h"
#include "codecs.h"

namespace ksvcodec {

namespace {
inline bool Unreserved(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '.' ||
           c == '_';
}
const char kHex[] = "0123456789ABCDEF";
}  // namespace

char* UrlEncode(const unsigned char* in, size_t inLen, int* outLen) {
    OutBuffer out(128);
    out.Reserve(inLen + inLen / 2);
    size_t i = 0;
    while (i < inLen) {
        size_t run = i;
        while (run < inLen && Unreserved(in[run])) ++run;
        if (run > i) {
            out.Append(reinterpret_cast<const char*>(in + i), run - i);
            i = run;
            continue;
        }
        unsigned char c = in[i++];
        if (c == ' ') {
            out.Put('+');
        } else {
            const char esc[3] = {'%', kHex[c >> 4], kHex[c & 15]};
            out.Append(esc, 3);
        }
    }
    return out.Release(outLen);
}

}  // namespace ksvcodec
