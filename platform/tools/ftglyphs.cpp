// ftglyphs FONTFILE PIXELS TEXT: FreeType's monochrome bitmap of each character of a UTF-8
// text, one line a glyph: left top width rows advance(26.6) then the rows in hex.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    FT_Library lib;
    FT_Face face;
    if (FT_Init_FreeType(&lib) || FT_New_Face(lib, argv[1], 0, &face)) return 1;
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(std::atoi(argv[2])));
    std::string s = argv[3];
    for (size_t i = 0; i < s.size();) {
        unsigned char c = s[i];
        char32_t cp = c;
        int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        if (n > 1) cp = c & (0x3F >> (n - 1));
        for (int k = 1; k < n && i + k < s.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
        i += n;
        if (FT_Load_Char(face, cp, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME)) {
            FT_Done_Face(face);
            FT_Done_FreeType(lib);
            return 1;
        }
        FT_GlyphSlot g = face->glyph;
        std::printf("%d %d %u %u %ld", g->bitmap_left, g->bitmap_top, g->bitmap.width, g->bitmap.rows, g->advance.x);
        for (unsigned y = 0; y < g->bitmap.rows; ++y) {
            std::printf(" ");
            for (unsigned b = 0; b < (g->bitmap.width + 7) / 8; ++b) std::printf("%02x", g->bitmap.buffer[y * g->bitmap.pitch + b]);
        }
        std::printf("\n");
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return 0;
}
