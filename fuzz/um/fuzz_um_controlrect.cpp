// [UI] ControlRect texts of the driver ini: four numbers read as _wtoi reads them, each held to
// 32 bits; checked against a plain reference reading of the same text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "control_rect.h"

namespace {

long long Reference(const std::vector<char16_t>& t, size_t& at) {
    while (at < t.size() && (t[at] == u' ' || t[at] == u'\t')) ++at;
    bool neg = false;
    if (at < t.size() && (t[at] == u'+' || t[at] == u'-')) neg = t[at++] == u'-';
    long long v = 0;
    bool big = false;
    for (; at < t.size() && t[at] >= u'0' && t[at] <= u'9'; ++at) {
        v = v * 10 + (t[at] - u'0');
        if (v > 0x80000000LL) big = true, v = 0x80000000LL;
    }
    if (neg) v = -v;
    if (big) v = neg ? -0x80000000LL : 0x7fffffffLL;
    if (v > 0x7fffffffLL) v = 0x7fffffffLL;
    while (at < t.size() && t[at] != u',') ++at;
    if (at < t.size()) ++at;
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<char16_t> text(size / 2);
    std::memcpy(text.data(), data, text.size() * 2);
    for (auto& c : text)
        if (!c) c = u' ';
    std::vector<char16_t> z(text);
    z.push_back(0);
    ControlRect r{};
    ParseControlRect(z.data(), &r);
    size_t at = 0;
    const LONG got[] = {r.Left, r.Top, r.Width, r.Height};
    for (LONG g : got)
        if (Reference(text, at) != g) std::abort();
    return 0;
}
