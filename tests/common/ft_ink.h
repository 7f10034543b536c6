#pragma once
// FreeType's own monochrome glyph bitmaps of a text, from the plat_ftglyphs tool (FreeType alone,
// not the layer): each inked pixel of the run drawn from pen x0 on baseline `base`, the pen moving
// by the hinted advances, at a given em in pixels.
#include <sstream>
#include <string>

#include "host.h"
#include "machine.h"

namespace plenaro_test {

// Calls ink(x, y) for each set pixel; the number of glyphs, or -1 when the tool fails.
template <class Ink>
int FreeTypeInk(const std::string& utf8, long x0, long base, int pixels, const char* font, Ink ink) {
    std::string out;
    if (RunCommand((BinDir() / "plat_ftglyphs").string() + " " + font + " " + std::to_string(pixels) + " '" + utf8 + "'",
                   &out) != 0)
        return -1;
    std::istringstream in(out);
    std::string line;
    long pen = x0 * 64;
    int glyphs = 0;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        long left, top, gw, rows, adv;
        ls >> left >> top >> gw >> rows >> adv;
        long gx = (pen + 32) / 64;
        for (long r = 0; r < rows; ++r) {
            std::string hex;
            ls >> hex;
            for (long c = 0; c < gw; ++c)
                if (std::stoi(hex.substr((c / 8) * 2, 2), nullptr, 16) & (0x80 >> (c % 8))) ink(gx + left + c, base - top + r);
        }
        pen += adv;
        ++glyphs;
    }
    return glyphs;
}

}  // namespace plenaro_test
