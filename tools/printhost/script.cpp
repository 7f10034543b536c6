// Drawing scripts of the print host: one command a line, device pixels of the logical page.
//   pen WIDTH R G B [STYLE]        brush R G B | brush hatch STYLE R G B | brush null
//   rop2 CODE                      textcolor R G B     bkmode 1|2
//   rect L T R B                   ellipse L T R B     patblt X Y W H ROP3
//   line X1 Y1 X2 Y2               polyline X Y ...    polygon X Y ...     bezier X Y ... (3n+1 points)
//   font HEIGHT FACE...            text X Y TEXT...    image X Y [W H [ROP3]] FILE
//   newpage                        reset (a new page, with ResetDC between the two)
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>

#include "printhost.h"

namespace printhost {

namespace {

// Puts the script line number in front of the reason and returns false, so callers can write
// "return Fail(...)". A null error pointer is allowed, and the message is then dropped.
bool Fail(std::string* error, int line, const std::string& why) {
    if (error) *error = "line " + std::to_string(line) + ": " + why;
    return false;
}

// The shape of one command, used by ParseScript to tell numbers from text. maxNumbers also marks
// where a text begins: "text 10 20 300 dpi" takes two numbers and keeps "300 dpi" as the text,
// although 300 would parse as a number too.
struct CommandForm {
    const char* op;
    int minNumbers;
    int maxNumbers;  // -1: any count
    bool text;       // a text follows the numbers
};
// DrawScript indexes the numbers without checking their count, so it depends on these limits and
// on the extra checks in ParseScript. A new command needs a row here and a branch there.
const CommandForm kForms[] = {
    {"pen", 4, 5, false},      {"brush", 0, 4, true},    {"rop2", 1, 1, false},   {"textcolor", 3, 3, false},
    {"bkmode", 1, 1, false},   {"rect", 4, 4, false},    {"ellipse", 4, 4, false}, {"patblt", 5, 5, false},
    {"line", 4, 4, false},     {"polyline", 4, -1, false}, {"polygon", 6, -1, false}, {"bezier", 8, -1, false},
    {"font", 1, 1, true},      {"text", 2, 2, true},     {"image", 2, 5, true},    {"newpage", 0, 0, false},
    {"reset", 0, 0, false},
};

// Linear search by exact, case-sensitive name; null means an unknown command.
const CommandForm* Find(const std::string& op) {
    for (const auto& s : kForms)
        if (op == s.op) return &s;
    return nullptr;
}

// Accepts a word only when the whole of it is a number, and leaves *v alone otherwise. Base 0 lets
// raster codes be written in hex: 0x00CC0020 is 13369376. It also makes a leading zero octal, so
// 010 is 8.
bool ParseNumber(const std::string& word, long* v) {
    if (word.empty() || word.size() > 12) return false;
    char* end = nullptr;
    long x = std::strtol(word.c_str(), &end, 0);
    if (*end || x < -1000000 || x > 0x7FFFFFFF) return false;
    *v = x;
    return true;
}

// GDI objects selected by a script, deleted when it ends.
struct Objects {
    HDC dc;
    HGDIOBJ pen = nullptr, brush = nullptr, font = nullptr;
    HGDIOBJ oldPen = nullptr, oldBrush = nullptr, oldFont = nullptr;
    explicit Objects(HDC d) : dc(d) {}
    // Selects the new object before deleting the one it replaces, because GDI objects must not be
    // deleted while selected in a DC.
    void Select(HGDIOBJ& slot, HGDIOBJ& old, HGDIOBJ obj) {
        HGDIOBJ prev = SelectObject(dc, obj);
        // Only the first object replaced is the DC's own. Later ones were made by the script and
        // are deleted through the slot.
        if (!old) old = prev;
        if (slot) DeleteObject(slot);
        slot = obj;
    }
    // The DC's own objects go back first, which frees the script's objects for deletion. This runs
    // on each early return of DrawScript as well.
    ~Objects() {
        if (oldPen) SelectObject(dc, oldPen);
        if (oldBrush) SelectObject(dc, oldBrush);
        if (oldFont) SelectObject(dc, oldFont);
        for (HGDIOBJ o : {pen, brush, font})
            if (o) DeleteObject(o);
    }
};

// Pairs the numbers up as x, y. A lone last number would be dropped, but ParseScript refuses odd
// counts for the commands that come here.
std::vector<POINT> Points(const std::vector<long>& n) {
    std::vector<POINT> pts;
    for (size_t i = 0; i + 1 < n.size(); i += 2) pts.push_back(POINT{static_cast<LONG>(n[i]), static_cast<LONG>(n[i + 1])});
    return pts;
}

// Expects 2, 4 or 5 numbers, as ParseScript ensures. Without W and H the picture keeps its own
// size, one picture pixel to one device unit.
bool DrawImageCommand(HDC dc, const Command& c, const std::string& base, std::string* error) {
    std::string path = c.text;
    // A path starting with a slash is absolute; others are taken from the base folder.
    if (!path.empty() && path[0] != '/') path = base + "/" + path;
    Image img;
    std::string why;
    if (!ReadImageFile(path, &img, &why)) return Fail(error, c.line, why);
    long w = c.n.size() >= 4 ? c.n[2] : img.width, h = c.n.size() >= 4 ? c.n[3] : img.height;
    // The optional fifth number is passed on as the ternary raster code.
    DWORD rop = c.n.size() >= 5 ? static_cast<DWORD>(c.n[4]) : SRCCOPY;
    if (!DrawImage(dc, img, c.n[0], c.n[1], w, h, rop, &why)) return Fail(error, c.line, why);
    return true;
}

}  // namespace

// Collects the commands in a local script and moves it to *out only after the last line has
// passed, so a failed parse leaves the caller's script as it was.
bool ParseScript(const std::string& text, Script* out, std::string* error) {
    Script s;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // getline removes only the line feed, so a script with CRLF line ends still has the
        // carriage return here.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Words with their start positions.
        std::vector<std::pair<size_t, std::string>> words;
        // The start position of each word is kept so that a text can later be cut from the line
        // itself, with its inner spacing intact.
        for (size_t i = 0; i < line.size();) {
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
            size_t j = i;
            while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
            if (j > i) words.emplace_back(i, line.substr(i, j - i));
            i = j;
        }
        // Blank lines and comments are skipped after being counted, so reported numbers match the
        // file.
        if (words.empty() || words[0].second[0] == '#') continue;
        Command c;
        c.line = number;
        c.op = words[0].second;
        const CommandForm* form = Find(c.op);
        if (!form) return Fail(error, number, "unknown command " + c.op);
        size_t w = 1;
        // The brush keyword stands before its numbers, so it is taken here; otherwise it would
        // stop the number loop at once.
        if (c.op == "brush" && w < words.size() && (words[w].second == "hatch" || words[w].second == "null"))
            c.text = words[w++].second;
        for (; w < words.size(); ++w) {
            long v;
            // Once the command has all its numbers, the next word belongs to the text even if it
            // looks like a number.
            if (form->maxNumbers >= 0 && static_cast<int>(c.n.size()) == form->maxNumbers) break;
            if (!ParseNumber(words[w].second, &v)) break;
            c.n.push_back(v);
        }
        if (w < words.size()) {
            // The table lets a brush have a text, but its keyword is already consumed, so a word
            // left over is an error for it too.
            if (!form->text || c.op == "brush") return Fail(error, number, "unexpected " + words[w].second);
            c.text = line.substr(words[w].first);
        }
        int count = static_cast<int>(c.n.size());
        if (count < form->minNumbers) return Fail(error, number, "too few numbers for " + c.op);
        if (form->text && c.op != "brush" && c.text.empty()) return Fail(error, number, c.op + " needs a text");
        if ((c.op == "polyline" || c.op == "polygon") && count % 2) return Fail(error, number, "odd coordinate count");
        // A curve has one start point and three more for each segment. Eight numbers are 4 points
        // and pass, (4 - 1) % 3 = 0; ten are 5 points and fail, (5 - 1) % 3 = 1.
        if (c.op == "bezier" && (count % 2 || (count / 2 - 1) % 3)) return Fail(error, number, "bezier needs 3n+1 points");
        if (c.op == "brush" && !((c.text.empty() && count == 3) || (c.text == "hatch" && count == 4) ||
                                 (c.text == "null" && count == 0)))
            return Fail(error, number, "brush needs R G B, hatch STYLE R G B or null");
        // Three numbers would be a width without a height.
        if (c.op == "image" && count != 2 && count != 4 && count != 5)
            return Fail(error, number, "image X Y [W H [ROP3]] FILE");
        s.commands.push_back(std::move(c));
    }
    *out = std::move(s);
    return true;
}

// Runs the commands in order on a DC whose page is already open: the first StartPage and the last
// EndPage are left to the caller. A failure stops at that command, and what was drawn before it
// stays.
bool DrawScript(HDC dc, const Script& script, const std::string& base, std::string* error, const DEVMODEW* devmode) {
    Objects objs(dc);
    auto color = [](const std::vector<long>& n, size_t at) {
        // Only the low byte of each component counts: 256 becomes 0 and -1 becomes 255.
        return RGB(n[at] & 0xFF, n[at + 1] & 0xFF, n[at + 2] & 0xFF);
    };
    for (const Command& c : script.commands) {
        const auto& n = c.n;
        BOOL ok = TRUE;
        if (c.op == "pen") {
            HPEN p = CreatePen(n.size() > 4 ? static_cast<int>(n[4]) : PS_SOLID, static_cast<int>(n[0]), color(n, 1));
            if (!p) return Fail(error, c.line, "CreatePen failed");
            objs.Select(objs.pen, objs.oldPen, p);
        } else if (c.op == "brush") {
            HBRUSH b = c.text == "null" ? nullptr
                       : c.text == "hatch" ? CreateHatchBrush(static_cast<int>(n[0]), color(n, 1))
                                           : CreateSolidBrush(color(n, 0));
            // The stock brush is not the script's to delete, so it is selected directly and the
            // slot is left empty. The previous brush is deleted only after it has left the DC.
            if (c.text == "null") {
                HGDIOBJ prev = SelectObject(dc, GetStockObject(NULL_BRUSH));
                if (!objs.oldBrush) objs.oldBrush = prev;
                if (objs.brush) DeleteObject(objs.brush);
                objs.brush = nullptr;
                continue;
            }
            if (!b) return Fail(error, c.line, "cannot make the brush");
            objs.Select(objs.brush, objs.oldBrush, b);
        } else if (c.op == "rop2") {
            SetROP2(dc, static_cast<int>(n[0]));
        } else if (c.op == "textcolor") {
            SetTextColor(dc, color(n, 0));
        } else if (c.op == "bkmode") {
            SetBkMode(dc, static_cast<int>(n[0]));
        } else if (c.op == "rect") {
            ok = Rectangle(dc, n[0], n[1], n[2], n[3]);
        } else if (c.op == "ellipse") {
            ok = Ellipse(dc, n[0], n[1], n[2], n[3]);
        } else if (c.op == "patblt") {
            ok = PatBlt(dc, n[0], n[1], n[2], n[3], static_cast<DWORD>(n[4]));
        } else if (c.op == "line") {
            ok = MoveToEx(dc, n[0], n[1], nullptr) && LineTo(dc, n[2], n[3]);
        } else if (c.op == "polyline") {
            auto p = Points(n);
            ok = Polyline(dc, p.data(), static_cast<int>(p.size()));
        } else if (c.op == "polygon") {
            auto p = Points(n);
            ok = Polygon(dc, p.data(), static_cast<int>(p.size()));
        } else if (c.op == "bezier") {
            auto p = Points(n);
            ok = PolyBezier(dc, p.data(), static_cast<DWORD>(p.size()));
        } else if (c.op == "font") {
            // A positive height is the cell height, a negative one the character height. Longer
            // face names are cut to 31 characters and the terminator.
            LOGFONTW lf{};
            lf.lfHeight = static_cast<LONG>(n[0]);
            lf.lfWeight = FW_NORMAL;
            lf.lfCharSet = DEFAULT_CHARSET;
            std::u16string face = Utf16(c.text);
            lstrcpynW(lf.lfFaceName, face.c_str(), LF_FACESIZE);
            HFONT f = CreateFontIndirectW(&lf);
            if (!f) return Fail(error, c.line, "CreateFontIndirect failed");
            objs.Select(objs.font, objs.oldFont, f);
        } else if (c.op == "text") {
            std::u16string t = Utf16(c.text);
            ok = TextOutW(dc, n[0], n[1], t.c_str(), static_cast<int>(t.size()));
        } else if (c.op == "image") {
            // The error already carries its line number, so it is passed up unchanged.
            if (!DrawImageCommand(dc, c, base, error)) return false;
        } else if (c.op == "newpage") {
            // Both calls report failure as zero or less, so a plain test for nonzero would accept
            // errors.
            if (EndPage(dc) <= 0 || StartPage(dc) <= 0) return Fail(error, c.line, "new page failed");
        } else if (c.op == "reset") {
            if (!devmode) return Fail(error, c.line, "reset needs the job's DEVMODE");
            // ResetDC is not allowed inside a page, so it has to come after EndPage and before
            // StartPage.
            if (EndPage(dc) <= 0 || !ResetDCW(dc, devmode) || StartPage(dc) <= 0)
                return Fail(error, c.line, "reset failed");
        }
        if (!ok) return Fail(error, c.line, c.op + " failed");
    }
    return true;
}

}  // namespace printhost
