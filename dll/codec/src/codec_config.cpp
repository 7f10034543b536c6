/*
 * Loads the cipher's key texts and masks from the registry over built-in defaults.
 * ReadCipherConfig starts from the full set of defaults and replaces a field when its value reads
 * and validates, so one bad value leaves the others in force. GetCipherConfig keeps its first
 * result, so a later registry change does not reach it.
 */
#include "codec_config.h"

#include <windows.h>

#include <string>

namespace ksvcodec {

namespace {

// The device's values: the library falls back on them when the machine has no setting.
const char kDefaultPrefix[] = "Pelvorn";
const char kDefaultSuffix[] = "9461";
const uint8_t kDefaultDateMask = 0x5C;
const uint8_t kDefaultStringMask = 0x36;

const WCHAR kSettingKey[] = u"SOFTWARE\\Qov\\Hollant";

// A REG_SZ value of ASCII characters, at most 64 of them.
bool ReadText(HKEY key, LPCWSTR name, std::string* out) {
    DWORD type = 0, size = 0;
    // 130 bytes are 64 characters and a terminator.
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ ||
        size > 130)
        return false;
    WCHAR buffer[66] = {};
    // One unit less than the buffer holds is offered, so a zero stays behind a value stored
    // without a terminator.
    DWORD got = sizeof buffer - sizeof(WCHAR);
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &got) != ERROR_SUCCESS ||
        type != REG_SZ)
        return false;
    std::string text;
    for (DWORD i = 0; i < got / sizeof(WCHAR) && buffer[i]; ++i) {
        if (buffer[i] >= 0x80) return false;
        text.push_back(char(buffer[i]));
    }
    *out = text;
    return true;
}

// A number above 0xFF is refused rather than cut to a byte. On failure *out is untouched, which
// lets the caller's default stand.
bool ReadMask(HKEY key, LPCWSTR name, uint8_t* out) {
    DWORD type = 0, value = 0, size = sizeof value;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof value || value > 0xFF)
        return false;
    *out = uint8_t(value);
    return true;
}

bool AllOf(const std::string& s, size_t length, bool (*pred)(char)) {
    if (s.size() != length) return false;
    for (char c : s)
        if (!pred(c)) return false;
    return true;
}
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

CipherConfig ReadCipherConfig() {
    CipherConfig config{kDefaultPrefix, kDefaultSuffix, kDefaultDateMask, kDefaultStringMask};
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSettingKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return config;
    std::string text;
    // ReadText sets text on success, and the && keeps a failed read from testing what an earlier
    // one left there.
    if (ReadText(key, u"KeyPrefix", &text) && AllOf(text, 7, IsLetter)) config.keyPrefix = text;
    if (ReadText(key, u"KeySuffix", &text) && AllOf(text, 4, IsDigit)) config.keySuffix = text;
    ReadMask(key, u"DateMask", &config.dateMask);
    ReadMask(key, u"StringMask", &config.stringMask);
    RegCloseKey(key);
    return config;
}

const CipherConfig& GetCipherConfig() {
    // The language runs this initialisation once even when threads arrive together.
    static const CipherConfig config = ReadCipherConfig();
    return config;
}

}  // namespace ksvcodec
