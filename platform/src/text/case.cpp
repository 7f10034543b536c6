// Case mapping of UTF-16 units for CharUpperW, CharLowerW and the case-blind compares.
// The table is the host's Unicode simple case mapping (the C.UTF-8 locale), limited to
// mappings that stay inside the BMP and are one unit to one unit, as Windows' tables are.
#include <locale.h>
#include <wctype.h>

#include <memory>

#include "text/text.h"

namespace plat::text {
namespace {

struct CaseTables {
    char16_t upper[65536];
    char16_t lower[65536];
};

std::unique_ptr<CaseTables> Build() {
    auto t = std::make_unique<CaseTables>();
    locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    for (unsigned c = 0; c < 65536; ++c) {
        t->upper[c] = t->lower[c] = static_cast<char16_t>(c);
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        if (loc) {
            wint_t u = towupper_l(static_cast<wint_t>(c), loc);
            wint_t l = towlower_l(static_cast<wint_t>(c), loc);
            if (u < 0x10000 && !(u >= 0xD800 && u <= 0xDFFF)) t->upper[c] = static_cast<char16_t>(u);
            if (l < 0x10000 && !(l >= 0xD800 && l <= 0xDFFF)) t->lower[c] = static_cast<char16_t>(l);
        } else if (c >= 'a' && c <= 'z') {
            t->upper[c] = static_cast<char16_t>(c - 32);
        } else if (c >= 'A' && c <= 'Z') {
            t->lower[c] = static_cast<char16_t>(c + 32);
        }
    }
    if (loc) freelocale(loc);
    return t;
}

const CaseTables& Tables() {
    static std::unique_ptr<CaseTables> t = Build();
    return *t;
}

}  // namespace

char16_t Upper(char16_t c) {
    if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
    return Tables().upper[c];
}

char16_t Lower(char16_t c) {
    if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
    return Tables().lower[c];
}

}  // namespace plat::text
