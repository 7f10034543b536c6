/*
 * Joins a kana letter with a combining voiced (U+3099) or semi-voiced (U+309A) mark into one
 * character, and splits such a character again. Both directions search the same generated list of
 * pairs, so what one composes the other takes apart.
 */
#include "text/text.h"

namespace plat::text {
namespace {

struct Pair {
    char16_t base, mark, composed;
};

// Hiragana first; katakana are the same letters 0x60 higher, plus the few only katakana have.
constexpr char16_t kVoicedHiragana[] = {0x304B, 0x304D, 0x304F, 0x3051, 0x3053, 0x3055, 0x3057, 0x3059,
                                        0x305B, 0x305D, 0x305F, 0x3061, 0x3064, 0x3066, 0x3068, 0x306F,
                                        0x3072, 0x3075, 0x3078, 0x307B};
constexpr char16_t kSemiVoicedHiragana[] = {0x306F, 0x3072, 0x3075, 0x3078, 0x307B};

// In the regular rows the voiced letter follows its base by one and the semi-voiced by two: 0x306F
// gives 0x3070 and 0x3071. Pairs outside those rows are listed singly.
template <class F>
void ForEachPair(F f) {
    for (char16_t b : kVoicedHiragana) {
        f(Pair{b, 0x3099, static_cast<char16_t>(b + 1)});
        f(Pair{static_cast<char16_t>(b + 0x60), 0x3099, static_cast<char16_t>(b + 0x61)});
    }
    for (char16_t b : kSemiVoicedHiragana) {
        f(Pair{b, 0x309A, static_cast<char16_t>(b + 2)});
        f(Pair{static_cast<char16_t>(b + 0x60), 0x309A, static_cast<char16_t>(b + 0x62)});
    }
    f(Pair{0x3046, 0x3099, 0x3094});
    f(Pair{0x309D, 0x3099, 0x309E});
    f(Pair{0x30A6, 0x3099, 0x30F4});
    f(Pair{0x30EF, 0x3099, 0x30F7});
    f(Pair{0x30F0, 0x3099, 0x30F8});
    f(Pair{0x30F1, 0x3099, 0x30F9});
    f(Pair{0x30F2, 0x3099, 0x30FA});
    f(Pair{0x30FD, 0x3099, 0x30FE});
}

}  // namespace

// Returns 0 when the two do not combine.
char16_t Compose(char16_t base, char16_t mark) {
    if ((mark != 0x3099 && mark != 0x309A) || base < 0x3040 || base > 0x30FF) return 0;
    char16_t r = 0;
    ForEachPair([&](const Pair& p) {
        if (p.base == base && p.mark == mark) r = p.composed;
    });
    return r;
}

// base and mark are written only when c is found; otherwise they keep their values.
bool Decompose(char16_t c, char16_t* base, char16_t* mark) {
    if (c < 0x3040 || c > 0x30FF) return false;
    bool found = false;
    ForEachPair([&](const Pair& p) {
        if (p.composed == c) {
            *base = p.base;
            *mark = p.mark;
            found = true;
        }
    });
    return found;
}

}  // namespace plat::text
