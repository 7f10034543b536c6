#pragma once
// The byte codecs behind the exports: Base64, the URL encoder and the XML escape codec. Each takes
// the input and its length and returns a buffer for KsvCodecFree, terminated beyond its length.
// They throw std::bad_alloc when memory runs out and std::length_error when a result cannot be
// counted in 32 bits.
#include <cstddef>
#include <memory>

namespace ksvcodec {

class Base64Encodor {
public:
    Base64Encodor(const unsigned char* in, size_t inLen);
    char* Encode(int* outLen);

private:
    struct PImpl;
    std::shared_ptr<PImpl> impl_;
};

char* UrlEncode(const unsigned char* in, size_t inLen, int* outLen);

class XMLEscapeCodec {
public:
    XMLEscapeCodec();
    char* Encode(const unsigned char* in, size_t inLen, int* outLen);
    char* Decode(const unsigned char* in, size_t inLen, int* outLen);

private:
    struct PImpl {};
    std::shared_ptr<PImpl> impl_;
};

}  // namespace ksvcodec
