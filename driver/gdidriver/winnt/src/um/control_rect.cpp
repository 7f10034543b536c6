// The [UI] ControlRect texts of the driver ini: "left,top,width,height".
#include <wchar16.h>

#include "control_rect.h"

namespace {

// One number as _wtoi reads it (blanks, a sign, digits up to the first other character), held to
// the 32-bit range instead of wrapping.
LONG ReadNumber(LPCWSTR& p) {
    while (*p == u' ' || *p == u'\t') ++p;
    bool negative = false;
    if (*p == u'+' || *p == u'-') negative = *p++ == u'-';
    long long v = 0;
    for (; *p >= u'0' && *p <= u'9'; ++p)
        if (v <= 0x80000000LL) v = v * 10 + (*p - u'0');
    if (negative) v = -v;
    if (v > 0x7fffffffLL) v = 0x7fffffffLL;
    if (v < -0x80000000LL) v = -0x80000000LL;
    return static_cast<LONG>(v);
}

}  // namespace

void ParseControlRect(LPCWSTR text, ControlRect* out) {
    LONG* fields[] = {&out->Left, &out->Top, &out->Width, &out->Height};
    LPCWSTR p = text ? text : u"";
    for (LONG* f : fields) {
        *f = ReadNumber(p);
        while (*p && *p != u',') ++p;
        if (*p == u',') ++p;
    }
}
