// Every text the sheets can show, from Jorrel.dll's string table and its templates, has a real
// glyph in IPA P Gothic (the face "MS UI Gothic" and "MS Shell Dlg" are drawn with): FreeType,
// not the layer, finds each character in the font and renders it with ink.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <set>
#include <sstream>

#include "host.h"
#include "settings_fixture.h"

using namespace settings_test;

namespace {

const char kFace[] = "/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf";

class GlyphTest : public JorrelTest {};

// Collects the texts first, each paired with the string or template id it came from, so that a
// failure can name its source.
TEST_F(GlyphTest, EveryTextOfTheSheetsHasIpaGlyphs) {
    Load(false);
    std::vector<std::pair<std::string, std::u16string>> texts;
    // String ids are 16 bits wide, so this tries each possible one; absent and empty strings
    // return 0 and are skipped.
    for (UINT id = 0; id < 65536; ++id) {
        WCHAR buf[1024];
        if (LoadStringW(jorrel_, id, buf, 1024) > 0) texts.emplace_back("string " + std::to_string(id), buf);
    }
    // A lower bound, so that the test cannot pass by having found next to nothing to check.
    ASSERT_GT(texts.size(), 240u);
    // Only the templates listed here are checked; a new dialog needs its id added.
    for (int tmpl : {101, 102, 103, 104, 105, 106, 107, 108, 110, 111, 112, 114, 117, 118, 120, 121, 122, 123}) {
        HRSRC r = FindResourceW(jorrel_, MAKEINTRESOURCEW(tmpl), RT_DIALOG);
        ASSERT_NE(r, nullptr) << tmpl;
        auto* p = static_cast<const char*>(LockResource(LoadResource(jorrel_, r)));
        auto file = Root() / "dlg.bin";
        FILE* f = fopen(file.c_str(), "wb");
        fwrite(p, 1, SizeofResource(jorrel_, r), f);
        fclose(f);
        std::string out = plenaro_test::CommandOutput(std::string("python3 '") + PLENARO_SOURCE_DIR +
                                                      "/tests/um/dlgtemplate.py' '" + file.string() + "'");
        std::istringstream lines(out);
        std::string line;
        while (std::getline(lines, line)) {
            // Only what follows the first bar is text: "a|b|c" would give "b|c". Lines without a
            // bar, or with nothing after it, are dropped.
            size_t bar = line.find('|');
            if (bar != std::string::npos && bar + 1 < line.size())
                texts.emplace_back("template " + std::to_string(tmpl), Utf16(line.substr(bar + 1)));
        }
    }
    FT_Library lib;
    FT_Face face;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    ASSERT_EQ(FT_New_Face(lib, kFace, 0, &face), 0) << kFace;
    FT_Set_Pixel_Sizes(face, 0, 12);
    std::set<char32_t> missing;
    size_t characters = 0;
    for (auto& [where, text] : texts) {
        for (size_t i = 0; i < text.size(); ++i) {
            char32_t c = text[i];
            // Joins a surrogate pair and steps over its second half: D842 DF9F becomes 0x10000 +
            // 0x10800 + 0x39F = U+20B9F.
            if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
            // Blanks have no ink by nature, and an ampersand in a dialog text normally marks the
            // access key.
            if (c == u' ' || c == u'\t' || c == u'\n' || c == u'&') continue;
            ++characters;
            FT_UInt glyph = FT_Get_Char_Index(face, c);
            bool ink = false;
            // Index 0 is the font's missing-glyph shape, which may well have ink, so it must be
            // ruled out before rendering. FT_Load_Glyph returns 0 on success.
            if (glyph && !FT_Load_Glyph(face, glyph, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME)) {
                const FT_Bitmap& b = face->glyph->bitmap;
                // The bitmap packs eight pixels into a byte and pitch is the row length in bytes,
                // so one nonzero byte is enough to prove ink.
                for (unsigned y = 0; y < b.rows && !ink; ++y)
                    for (int x = 0; x < b.pitch && !ink; ++x) ink = b.buffer[y * b.pitch + x] != 0;
            }
            // A character is reported once, for the first text that has it.
            if (!ink && !missing.count(c)) {
                missing.insert(c);
                ADD_FAILURE() << where << ": U+" << std::hex << static_cast<unsigned>(c) << " has no glyph in " << kFace;
            }
        }
    }
    EXPECT_GT(characters, 3000u);
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
}

}  // namespace
