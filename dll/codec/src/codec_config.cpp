#include "codec_config.h"

#include <windows.h>

namespace ksvcodec {

namespace {

const char kDefaultPrefix[] = "Pelvorn";
const char kDefaultSuffix[] = "9461";
const uint8_t kDefaultDateMask = 0x5C;
const uint8_t kDefaultStringMask = 0x36;

}  // namespace

CipherConfig ReadCipherConfig() {
    CipherConfig config{kDefaultPrefix, kDefaultSuffix, kDefaultDateMask, kDefaultStringMask};
    return config;
}

const CipherConfig& GetCipherConfig() {
    static const CipherConfig config = ReadCipherConfig();
    return config;
}

}  // namespace ksvcodec
