// Arbitrary bytes as an INF file: open it, walk every section, line and field through the
// setup functions with small and exact buffers; every read stays inside its buffer.
#include <windows.h>
#include <setupapi.h>

#include "fuzz_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The reader keeps no state between opens: one machine serves every input.
    static const bool ready = (PlatTestReset(FuzzRoot().c_str()), true);
    (void)ready;
    {
        // The inner block closes the stream, so the bytes are flushed before the open below reads
        // them.
        std::ofstream out(FuzzRoot() / "C" / "fuzz.inf", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    UINT errorLine = 0;
    HINF inf = SetupOpenInfFileW(u"C:\\fuzz.inf", nullptr, INF_STYLE_OLDNT | INF_STYLE_WIN4, &errorLine);
    // A refused file is a valid outcome.
    if (inf == INVALID_HANDLE_VALUE) return 0;
    WCHAR section[300];
    for (UINT s = 0; s < 32 && SetupEnumInfSectionsW(inf, s, section, 300, nullptr); ++s) {
        INFCONTEXT ctx;
        bool more = SetupFindFirstLineW(inf, section, nullptr, &ctx);
        for (int line = 0; more && line < 64; ++line) {
            DWORD fields = SetupGetFieldCount(&ctx);
            // Field 0 is the line's key and the others count from 1, hence the <= on the count.
            for (DWORD f = 0; f <= fields && f < 8; ++f) {
                DWORD need = 0;
                // The size includes the terminating zero, so even an empty field needs 1.
                if (!SetupGetStringFieldW(&ctx, f, nullptr, 0, &need) || need == 0) std::abort();
                Guarded<WCHAR, 16> small;
                // Success must match the size exactly: 15 characters need 16 and fit, 16 need 17
                // and must fail.
                if (SetupGetStringFieldW(&ctx, f, small.data(), 16, nullptr) != (need <= 16)) std::abort();
                small.Check();
                Guarded<CHAR, 24> ansi;
                SetupGetStringFieldA(&ctx, f, ansi.data(), 24, nullptr);
                ansi.Check();
                INT v;
                SetupGetIntField(&ctx, f, &v);
                // Looks the line up again by its own key, for the first four lines only to limit
                // the searches; the bounds on need skip empty keys and keep the rest within key.
                if (f == 0 && line < 4 && need > 1 && need < 300) {
                    WCHAR key[300];
                    INFCONTEXT found;
                    SetupGetStringFieldW(&ctx, 0, key, 300, nullptr);
                    SetupFindFirstLineW(inf, section, key, &found);
                }
            }
            Guarded<WCHAR, 32> text;
            SetupGetLineTextW(&ctx, nullptr, nullptr, nullptr, text.data(), 32, nullptr);
            text.Check();
            INFCONTEXT next;
            // At the section's end this gives false, and the loop stops before ctx is used again.
            more = SetupFindNextLine(&ctx, &next);
            ctx = next;
        }
    }
    SetupCloseInfFile(inf);
    return 0;
}
