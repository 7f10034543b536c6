#pragma once
// Text on memory, window and screen DCs: fonts realized once per LOGFONT (FreeType faces, or
// the layer's own test font of fixed metrics), DrawText's layout, glyph runs drawn into 32-bpp
// pixels, and the record of drawn texts that tests read.
#include <windows.h>

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "eng/engine.h"

namespace plat::gdi::text {

// The test font's face name; every other face comes from a font file.
inline constexpr char16_t kFixedFace[] = u"Plenaro Test Fixed";

// A glyph as a coverage mask, one byte a pixel (0 or 1), placed relative to the pen on the
// baseline.
struct Glyph {
    int left = 0, top = 0;  // offset of the mask's top-left from the pen position on the baseline
    int width = 0, height = 0;
    int advance = 0;
    std::vector<BYTE> mask;
};

class Face {
public:
    ~Face();
    TEXTMETRICW tm{};
    std::u16string name;  // the face actually drawn
    LOGFONTW lf{};
    int underlinePos = 0, underlineSize = 1;  // below the baseline, in pixels
    int strikePos = 0, strikeSize = 1;        // above the baseline
    bool fixed = false;

    // Advance of a code point in pixels, and its glyph; both cached for the life of the face.
    int Advance(char32_t c);
    const Glyph& GlyphOf(char32_t c);

private:
    friend std::shared_ptr<Face> Realize(const LOGFONTW& lf);
    std::mutex lock_;
    void* ft_ = nullptr;  // FT_Face
    bool synthBold_ = false;
    std::unordered_map<char32_t, int> advances_;
    std::unordered_map<char32_t, std::unique_ptr<Glyph>> glyphs_;
    int AdvanceLocked(char32_t c);
    Glyph& Load(char32_t c);
};

// The realized font for a LOGFONT (shared, cached); null only when no font file is on the machine.
std::shared_ptr<Face> Realize(const LOGFONTW& lf);
// The LOGFONT of a stock font object (SYSTEM_FONT, DEFAULT_GUI_FONT, ...).
LOGFONTW StockLogFont(int stock);
// The faces there are (font files on the machine, and the test font), each with its character
// sets.
std::vector<std::pair<std::u16string, BYTE>> InstalledFaces();
// True while the dialog faces and the stock fonts map to the test font.
bool FixedFontInUse();

// One code point of a UTF-16 run: its value and how many units it takes.
char32_t CodePoint(const char16_t* s, int n, int i, int* units);
// Widths of a run: each unit's advance (the second unit of a pair gets 0), their sum returned.
int Advances(Face& f, const char16_t* s, int n, std::vector<int>* out);

// The surface texts are painted on, with the palette colours are found in; nothing is painted
// without one.
struct Pixels {
    SURFOBJ* so = nullptr;
    const eng::Palette* palette = nullptr;
};

// A run of glyphs with its cell's top-left at (x, y) in surface pixels, each unit advanced by
// `dx` (or the font's own advances), painted in `color` inside `clip` (surface pixels). Underline
// and strikeout lines of the font are drawn too; `underlines` names units underlined alone (the
// mnemonics); `glyphs` false draws only those.
struct Run {
    const char16_t* s = nullptr;
    int n = 0;
    int x = 0, y = 0;
    const int* dx = nullptr;
    COLORREF color = 0;
    const std::vector<int>* underlines = nullptr;
    bool glyphs = true;
};
void DrawRun(Pixels& px, Face& f, const Run& run, const RECT& clip);
void FillRect(Pixels& px, const RECT& r, COLORREF color, const RECT& clip);

// DrawText's layout of a text in a rectangle.
struct Line {
    std::u16string text;   // what is drawn, prefixes taken out and ellipses put in
    std::vector<int> dx;   // advance of each unit (tabs expanded)
    int x = 0, y = 0;      // the cell's top-left, in the rectangle's coordinates
    int width = 0;
    std::vector<int> underlines;  // units of `text` underlined as mnemonics
};
struct Layout {
    std::vector<Line> lines;
    int height = 0;    // the return value
    RECT calc{};       // the rectangle DT_CALCRECT gives
    std::u16string modified;  // the text as DT_MODIFYSTRING leaves it, when an ellipsis was put in
    bool ellipsized = false;
    int lengthDrawn = 0;      // units of the input laid out (DRAWTEXTPARAMS.uiLengthDrawn)
};
struct Margins {
    int left = 0, right = 0, tabLength = 0;  // tabLength in average character widths, 0 = 8
};
Layout LayOut(Face& f, const char16_t* s, int n, const RECT& rc, UINT format, const Margins& m);

// The record of drawn texts.
struct Drawn {
    HWND hwnd = nullptr;
    HDC hdc = nullptr;
    RECT rect{};
    std::u16string text, face;
    UINT format = 0;
    int kind = 0;  // 0 TextOut / ExtTextOut, 1 DrawText
    LONG height = 0;
    COLORREF color = 0;
};
void Record(Drawn d);

}  // namespace plat::gdi::text
