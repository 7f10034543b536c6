// GetLocaleInfo for the user locale (Japanese by default) and the COM GUID helpers.
#include <windows.h>
#include <combaseapi.h>

#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>

#include "plat/test_locale.h"
#include "plat/testing.h"

namespace {

// Answers locale queries from two built-in tables, Japanese and United States English, and makes
// and prints GUIDs. A query picks a table, lets a test override win for the user locale, copies
// the text while holding g_lock, and only then writes it out as characters or as a number. The
// test setters change the shared user locale and overrides, and the reset hook puts both back. The
// GUID functions share none of that state.
struct LocaleInfo {
    LCID lcid;
    std::map<LCTYPE, std::u16string> values;
};

// Everything except 0x0409 falls through to the Japanese table, so callers must reject unknown
// locales themselves.
LocaleInfo Known(LCID lcid) {
    if (lcid == 0x0409)
        return {0x0409,
                {{LOCALE_ILANGUAGE, u"0409"}, {LOCALE_SLANGUAGE, u"English (United States)"},
                 {LOCALE_SENGLANGUAGE, u"English"}, {LOCALE_SABBREVLANGNAME, u"ENU"}, {LOCALE_ICOUNTRY, u"1"},
                 {LOCALE_SCOUNTRY, u"United States"}, {LOCALE_SENGCOUNTRY, u"United States"},
                 {LOCALE_SLIST, u","}, {LOCALE_IMEASURE, u"1"}, {LOCALE_SDECIMAL, u"."}, {LOCALE_STHOUSAND, u","},
                 {LOCALE_IDEFAULTCODEPAGE, u"437"}, {LOCALE_IDEFAULTANSICODEPAGE, u"1252"},
                 {LOCALE_SISO639LANGNAME, u"en"}, {LOCALE_SISO3166CTRYNAME, u"US"}}};
    return {0x0411,
            {{LOCALE_ILANGUAGE, u"0411"}, {LOCALE_SLANGUAGE, u"日本語 (日本)"}, {LOCALE_SENGLANGUAGE, u"Japanese"},
             {LOCALE_SABBREVLANGNAME, u"JPN"}, {LOCALE_ICOUNTRY, u"81"}, {LOCALE_SCOUNTRY, u"日本"},
             {LOCALE_SENGCOUNTRY, u"Japan"}, {LOCALE_SLIST, u","}, {LOCALE_IMEASURE, u"0"},
             {LOCALE_SDECIMAL, u"."}, {LOCALE_STHOUSAND, u","}, {LOCALE_IDEFAULTCODEPAGE, u"932"},
             {LOCALE_IDEFAULTANSICODEPAGE, u"932"}, {LOCALE_SISO639LANGNAME, u"ja"},
             {LOCALE_SISO3166CTRYNAME, u"JP"}}};
}

std::mutex g_lock;
LocaleInfo g_user = Known(0x0411);
// An entry holding nullopt makes the type fail as unsupported; a type with no entry is answered
// from the table.
std::map<LCTYPE, std::optional<std::u16string>> g_overrides;

void ResetHook() {
    std::lock_guard<std::mutex> guard(g_lock);
    g_user = Known(0x0411);
    g_overrides.clear();
}
[[maybe_unused]] const bool g_registered = (PlatRegisterResetHook(ResetHook), true);

// Zero and both default constants mean the user locale, so there is no separate system locale.
bool IsUserLocale(LCID lcid, LCID user) {
    return lcid == LOCALE_USER_DEFAULT || lcid == LOCALE_SYSTEM_DEFAULT || lcid == 0 || lcid == user;
}

}  // namespace

extern "C" {

// Overrides set earlier survive a change of locale; only the reset clears them.
BOOL PlatTestSetUserLocale(LCID lcid) {
    if (lcid != 0x0411 && lcid != 0x0409) return FALSE;
    std::lock_guard<std::mutex> guard(g_lock);
    g_user = Known(lcid);
    return TRUE;
}

// A null value makes later queries for the type fail, while an empty string is a valid answer of
// length zero.
void PlatTestSetLocaleValue(DWORD lcType, LPCWSTR value) {
    std::lock_guard<std::mutex> guard(g_lock);
    if (value) g_overrides[lcType] = std::u16string(value);
    else g_overrides[lcType] = std::nullopt;
}

int WINAPI GetLocaleInfoW(LCID Locale, LCTYPE LCType, LPWSTR lpLCData, int cchData) {
    // A null buffer is accepted only with a size of zero, which asks for the needed length.
    if (cchData < 0 || (cchData && !lpLCData)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Tables and overrides are keyed by the bare type, so the flag bits must go before the lookup.
    LCTYPE type = LCType & ~(LOCALE_NOUSEROVERRIDE | LOCALE_RETURN_NUMBER);
    std::u16string text;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        // An unknown locale briefly gets the Japanese table here, but the next check refuses it
        // before the table is used.
        LocaleInfo info = IsUserLocale(Locale, g_user.lcid) ? g_user : Known(Locale == 0x0409 ? 0x0409 : 0x0411);
        if (Locale != 0x0409 && Locale != 0x0411 && !IsUserLocale(Locale, g_user.lcid)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        auto o = g_overrides.find(type);
        // With Japanese as the user locale, a query for 0x0409 skips the overrides and reads the
        // plain table.
        if (IsUserLocale(Locale, g_user.lcid) && o != g_overrides.end()) {
            if (!o->second) {
                SetLastError(ERROR_INVALID_FLAGS);
                return 0;
            }
            text = *o->second;
        } else {
            auto v = info.values.find(type);
            if (v == info.values.end()) {
                SetLastError(ERROR_INVALID_FLAGS);
                return 0;
            }
            text = v->second;
        }
    }
    if (LCType & LOCALE_RETURN_NUMBER) {
        // The value as a DWORD in the buffer, which counts two characters.
        DWORD n = 0;
        for (char16_t c : text) {
            if (c < u'0' || c > u'9') {
                SetLastError(ERROR_INVALID_FLAGS);
                return 0;
            }
            // "932" builds up as 9, 93, 932.
            n = n * 10 + (c - u'0');
        }
        // The language identifier is written in hexadecimal: "0411" must give 0x0411 (1041), not
        // 411.
        if (type == LOCALE_ILANGUAGE) n = static_cast<DWORD>(std::stoul(std::string(text.begin(), text.end()), nullptr, 16));
        if (cchData == 0) return 2;
        if (cchData < 2) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        std::memcpy(lpLCData, &n, sizeof n);
        return 2;
    }
    // The count includes the terminator, so "932" needs 4.
    int need = static_cast<int>(text.size()) + 1;
    if (cchData == 0) return need;
    if (cchData < need) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(lpLCData, text.c_str(), need * sizeof(WCHAR));
    return need;
}

HRESULT WINAPI CoCreateGuid(GUID* pguid) {
    if (!pguid) return E_INVALIDARG;
    // One random device serves all threads, and the mutex keeps their draws apart.
    static std::mutex m;
    static std::random_device rd;
    BYTE b[16];
    {
        std::lock_guard<std::mutex> guard(m);
        for (int i = 0; i < 16; i += 4) {
            unsigned v = rd();
            std::memcpy(b + i, &v, 4);
        }
    }
    std::memcpy(pguid, b, 16);
    // The top four bits become the version, 4 for random: 0xABCD turns into 0x4BCD.
    pguid->Data3 = static_cast<WORD>((pguid->Data3 & 0x0fff) | 0x4000);
    // The top two bits become binary 10, the standard variant: 0xFF turns into 0xBF.
    pguid->Data4[0] = static_cast<BYTE>((pguid->Data4[0] & 0x3f) | 0x80);
    return S_OK;
}

int WINAPI StringFromGUID2(REFGUID rguid, LPWSTR lpsz, int cchMax) {
    // 32 hex digits, 4 hyphens, 2 braces and the terminator make 39.
    if (!lpsz || cchMax < 39) return 0;
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", rguid.Data1, rguid.Data2,
                  rguid.Data3, rguid.Data4[0], rguid.Data4[1], rguid.Data4[2], rguid.Data4[3], rguid.Data4[4],
                  rguid.Data4[5], rguid.Data4[6], rguid.Data4[7]);
    for (int i = 0; i < 39; ++i) lpsz[i] = static_cast<WCHAR>(buf[i]);
    return 39;
}

}  // extern "C"
