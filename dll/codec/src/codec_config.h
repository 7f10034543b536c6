#pragma once
// The password cipher's key values. They must equal the device's. They are a setting of the
// machine, read once when the cipher first needs them:
//   HKEY_LOCAL_MACHINE\SOFTWARE\Qov\Hollant
//     "KeyPrefix"  REG_SZ     7 ASCII letters
//     "KeySuffix"  REG_SZ     4 decimal digits
//     "DateMask"   REG_DWORD  0..255, the mask of the Date forms
//     "StringMask" REG_DWORD  0..255, the mask of the String forms
// A value that is missing or not of that form falls back to the device's value: "Pelvorn",
// "9461", 0x5C and 0x36.
#include <cstdint>
#include <string>

namespace ksvcodec {

struct CipherConfig {
    std::string keyPrefix;
    std::string keySuffix;
    uint8_t dateMask;
    uint8_t stringMask;
};

// The values in force for the life of the library.
const CipherConfig& GetCipherConfig();
// Reads the setting now (the cached values above are read this way once).
CipherConfig ReadCipherConfig();

}  // namespace ksvcodec
