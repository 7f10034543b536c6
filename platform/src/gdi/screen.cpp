// The screen device context and the fonts installed on the machine (settable by tests).
#include <windows.h>

#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "gdi.h"
#include "gdi/text.h"
#include "plat/test_gdi.h"
#include "plat/testing.h"

namespace {

// Hands out made-up HDC values for the screen and answers font enumeration from a list that tests
// can replace. A screen DC is nothing but a number in g_dcs: OpenDisplayDc adds it, IsScreenDc
// looks it up and CloseDisplayDc takes it out. The font list starts from InstalledFaces and is
// rebuilt by the reset hook, which leaves open DCs known. g_lock guards both the list and the set,
// and is not held while EnumFontFamiliesExW calls back.
struct Font {
    std::u16string face;
    BYTE charset;
};

// The faces the layer can draw, each with the character sets it covers.
std::vector<Font> DefaultFonts() {
    std::vector<Font> fonts;
    for (const auto& [face, charset] : plat::gdi::text::InstalledFaces()) fonts.push_back({face, charset});
    return fonts;
}

std::mutex g_lock;
std::vector<Font> g_fonts = DefaultFonts();
std::set<HDC> g_dcs;
UINT_PTR g_nextDc = 0x20010;

void ResetHook() {
    std::lock_guard<std::mutex> guard(g_lock);
    g_fonts = DefaultFonts();
}
[[maybe_unused]] const bool g_registered = (PlatRegisterResetHook(ResetHook), true);

HDC NewDc() {
    std::lock_guard<std::mutex> guard(g_lock);
    HDC h = reinterpret_cast<HDC>(g_nextDc);
    // Values climb and do not return after DropDc, so a closed handle is not mistaken for a newer
    // DC: 0x20010, 0x20014, 0x20018.
    g_nextDc += 4;
    g_dcs.insert(h);
    return h;
}

bool KnownDc(HDC h) {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_dcs.count(h) != 0;
}

bool DropDc(HDC h) {
    std::lock_guard<std::mutex> guard(g_lock);
    // False when the handle is not in the set, which includes a second close of the same DC.
    return g_dcs.erase(h) != 0;
}

}  // namespace

extern "C" {

void PlatTestClearFonts(void) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_fonts.clear();
}

void PlatTestAddFont(LPCWSTR face, BYTE charset) {
    std::lock_guard<std::mutex> guard(g_lock);
    if (face) g_fonts.push_back({face, charset});
}

int WINAPI EnumFontFamiliesExW(HDC hdc, LPLOGFONTW lpLogfont, FONTENUMPROCW lpProc, LPARAM lParam, DWORD) {
    if ((!KnownDc(hdc) && !plat::gdi::DcOf(hdc)) || !lpLogfont || !lpProc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The callback may itself open a DC or enumerate fonts; g_lock is not recursive, so the loop
    // works on a copy.
    std::vector<Font> fonts;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        fonts = g_fonts;
    }
    std::u16string face(lpLogfont->lfFaceName, lpLogfont->lfFaceName + LF_FACESIZE);
    // A name may fill all LF_FACESIZE units with no terminator, so it is read by range and then
    // cut at the first zero.
    face = face.substr(0, face.find(u'\0'));
    // Remains 1 when no font matches, so a caller learns of an empty result only from its callback
    // not running.
    int result = 1;
    std::set<std::u16string> seen;
    for (const auto& f : fonts) {
        if (lpLogfont->lfCharSet != DEFAULT_CHARSET && f.charset != lpLogfont->lfCharSet) continue;
        if (!face.empty() && lstrcmpiW(face.c_str(), f.face.c_str()) != 0) continue;
        // Every set of a named family; without a name, each family once.
        if (face.empty() && lpLogfont->lfCharSet == DEFAULT_CHARSET && !seen.insert(f.face).second) continue;
        ENUMLOGFONTEXW elf{};
        elf.elfLogFont.lfHeight = 16;
        elf.elfLogFont.lfWeight = 400;
        elf.elfLogFont.lfCharSet = f.charset;
        // One unit less than the array; the zeroed struct supplies the terminator.
        size_t n = std::min<size_t>(f.face.size(), LF_FACESIZE - 1);
        std::memcpy(elf.elfLogFont.lfFaceName, f.face.data(), n * sizeof(WCHAR));
        std::memcpy(elf.elfFullName, f.face.data(), n * sizeof(WCHAR));
        TEXTMETRICW tm{};
        tm.tmHeight = 16;
        tm.tmWeight = 400;
        if (auto real = plat::gdi::text::Realize(elf.elfLogFont)) tm = real->tm;
        // Set after the copy from Realize, which would otherwise overwrite the charset being
        // enumerated.
        tm.tmCharSet = f.charset;
        elf.elfLogFont.lfPitchAndFamily = static_cast<BYTE>((tm.tmPitchAndFamily & 0xF0) |
                                                            ((tm.tmPitchAndFamily & TMPF_FIXED_PITCH) ? VARIABLE_PITCH : FIXED_PITCH));
        result = lpProc(&elf.elfLogFont, &tm, TRUETYPE_FONTTYPE, lParam);
        if (!result) break;
    }
    return result;
}

}  // extern "C"

namespace plat::gdi {

bool IsDisplayDriver(LPCWSTR driver) {
    if (!driver) return false;
    std::u16string d = driver;
    for (auto& c : d) c = (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
    return d == u"DISPLAY";
}

HDC OpenDisplayDc() { return NewDc(); }

bool CloseDisplayDc(HDC hdc) { return DropDc(hdc); }

bool IsScreenDc(HDC hdc) { return KnownDc(hdc); }

}  // namespace plat::gdi

