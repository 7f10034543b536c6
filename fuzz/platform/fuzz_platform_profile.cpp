// Arbitrary bytes as an ini file: every read stays inside its buffer and terminates it.
#include <windows.h>

#include "fuzz_machine.h"
#include "plat/test_files.h"

namespace {

template <size_t N>
void ReadAll(LPCWSTR file, DWORD size) {
    Guarded<WCHAR, N> names;
    DWORD n = GetPrivateProfileSectionNamesW(names.data(), size, file);
    names.Check();
    if (n >= size && size > 0) std::abort();

    // Walk the first few sections of the list the call gave.
    const WCHAR* p = names.data();
    for (int i = 0; i < 4 && n && p < names.data() + n && *p; ++i) {
        Guarded<WCHAR, N> section, keys, value;
        DWORD s = GetPrivateProfileSectionW(p, section.data(), size, file);
        section.Check();
        DWORD k = GetPrivateProfileStringW(p, nullptr, u"", keys.data(), size, file);
        keys.Check();
        if ((size > 0 && (s >= size || k >= size))) std::abort();
        if (k && keys.data()[0]) {
            DWORD v = GetPrivateProfileStringW(p, keys.data(), u"dflt", value.data(), size, file);
            value.Check();
            if (size > 0 && (v >= size || value.data()[v] != 0)) std::abort();
            GetPrivateProfileIntW(p, keys.data(), 7, file);
        }
        while (*p) ++p;
        ++p;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzFile("C/fuzz.ini", data, size);
    // Only this input changes the file: each read need not parse it again.
    PlatTestKeepFreshProfiles(TRUE);
    const DWORD small = size ? data[0] % 9 : 0;
    ReadAll<8>(u"C:\\fuzz.ini", small);
    ReadAll<512>(u"C:\\fuzz.ini", 512);

    Guarded<CHAR, 64> ansi;
    GetPrivateProfileStringA(nullptr, nullptr, "", ansi.data(), 64, "C:\\fuzz.ini");
    ansi.Check();
    if (ansi.data()[0]) {
        Guarded<CHAR, 64> keys;
        GetPrivateProfileStringA(ansi.data(), nullptr, "", keys.data(), 64, "C:\\fuzz.ini");
        keys.Check();
    }

    // A write keeps the file readable.
    WritePrivateProfileStringW(u"Fuzz", u"Key", u"Value", u"C:\\fuzz.ini");
    Guarded<WCHAR, 16> back;
    GetPrivateProfileStringW(u"Fuzz", u"Key", u"", back.data(), 16, u"C:\\fuzz.ini");
    back.Check();
    return 0;
}
