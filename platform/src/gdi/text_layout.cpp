// DrawText's layout: mnemonic prefixes, hard and soft line breaks (at spaces, and between
// full-width characters except before closing marks), tabs, ellipses, alignment and the
// rectangle DT_CALCRECT gives.
#include <algorithm>

#include "gdi/text.h"
#include "winuser_text.h"

namespace plat::gdi::text {
namespace {

bool FullWidthChar(char32_t c) {
    if (c < 0x1100) return false;
    if (c >= 0xFF61 && c <= 0xFFDC) return false;
    if (c >= 0xFFE8 && c <= 0xFFEE) return false;
    return true;
}

// Marks a Japanese line never starts with, and openings it never ends with.
bool NoBreakBefore(char16_t c) {
    static const char16_t kClose[] = u"、。，．・：；？！ー’”）〕］｝〉》」』】ゝゞヽヾぁぃぅぇぉっゃゅょァィゥェォッャュョ,.)]}!?:;";
    return std::char_traits<char16_t>::find(kClose, std::size(kClose) - 1, c) != nullptr;
}
bool NoBreakAfter(char16_t c) {
    static const char16_t kOpen[] = u"‘“（〔［｛〈《「『【([{";
    return std::char_traits<char16_t>::find(kOpen, std::size(kOpen) - 1, c) != nullptr;
}

struct Para {
    std::u16string text;
    std::vector<int> orig;   // index in the caller's text of each unit
    std::vector<bool> mark;  // units underlined as a mnemonic
};

struct Measurer {
    Face& f;
    bool tabs;
    int tabWidth;
    // Advance of unit i at pen position x of its line; the second unit of a pair is 0.
    int At(const std::u16string& s, int i, int x, int* units) const {
        char32_t c = CodePoint(s.data(), static_cast<int>(s.size()), i, units);
        if (c == u'\t' && tabs) return tabWidth - (x % tabWidth);
        return f.Advance(c);
    }
    int Widths(const std::u16string& s, std::vector<int>& dx) const {
        dx.assign(s.size(), 0);
        int x = 0;
        for (int i = 0; i < static_cast<int>(s.size());) {
            int units;
            int a = At(s, i, x, &units);
            dx[i] = a;
            x += a;
            i += units;
        }
        return x;
    }
};

struct Piece {
    int begin, end;   // units of the paragraph
    bool last;        // ends its paragraph
};

// Soft line breaks of a paragraph for a width.
std::vector<Piece> Wrap(const Para& p, const Measurer& m, int avail, UINT format) {
    const std::u16string& s = p.text;
    int n = static_cast<int>(s.size());
    std::vector<Piece> out;
    bool cjk = !(format & DT_NOFULLWIDTHCHARBREAK);
    auto breakBefore = [&](int i) {
        if (i <= 0 || i >= n) return false;
        char16_t a = s[i - 1], b = s[i];
        if (b == u' ') return false;
        if (a == u' ' || a == u'\t') return true;
        if (!cjk || !(FullWidthChar(a) || FullWidthChar(b))) return false;
        if (b >= 0xDC00 && b < 0xE000) return false;  // inside a surrogate pair
        return !NoBreakBefore(b) && !NoBreakAfter(a);
    };
    int start = 0;
    while (start < n) {
        int x = 0, lastBreak = -1, i = start;
        bool overflow = false;
        int end = n;
        while (i < n) {
            if (i > start && breakBefore(i)) {
                if (overflow) {
                    end = i;
                    break;
                }
                lastBreak = i;
            }
            int units;
            int a = m.At(s, i, x, &units);
            if (i > start && s[i] != u' ' && x + a > avail) {
                if (lastBreak > start) {
                    end = lastBreak;
                    break;
                }
                if ((format & DT_EDITCONTROL) || (cjk && FullWidthChar(s[i]))) {
                    end = i;
                    break;
                }
                overflow = true;  // a word wider than the line stays whole
            }
            x += a;
            i += units;
        }
        if (i >= n) end = n;
        int trimmed = end;
        if (end < n)
            while (trimmed > start && s[trimmed - 1] == u' ') --trimmed;
        out.push_back({start, trimmed, end == n});
        start = end;
        while (start < n && s[start] == u' ' && end < n) ++start;
    }
    if (out.empty()) out.push_back({0, 0, true});
    return out;
}

// Cuts a line to `avail` with "..." at its end, or in the middle keeping the part from the last
// backslash on (path ellipsis). `keep` maps each unit of the result to the line's unit (-1 for
// the dots).
void Ellipsize(const Measurer& m, std::u16string& s, std::vector<int>& keep, int avail, bool path) {
    std::vector<int> dx;
    const std::u16string dots = u"...";
    int dotsW = m.Widths(dots, dx);
    size_t slash = path ? s.rfind(u'\\') : std::u16string::npos;
    std::u16string head = slash == std::u16string::npos ? s : s.substr(0, slash);
    std::u16string tail = slash == std::u16string::npos ? u"" : s.substr(slash);
    int tailW = m.Widths(tail, dx);
    m.Widths(head, dx);
    int k = 0, w = 0;
    for (int i = 0; i < static_cast<int>(head.size());) {
        int units = (head[i] >= 0xD800 && head[i] < 0xDC00 && i + 1 < static_cast<int>(head.size())) ? 2 : 1;
        if (w + dx[i] + dotsW + tailW > avail) break;
        w += dx[i];
        i += units;
        k = i;
    }
    std::vector<int> map;
    for (int i = 0; i < k; ++i) map.push_back(i);
    for (int i = 0; i < 3; ++i) map.push_back(-1);
    for (size_t i = 0; i < tail.size(); ++i) map.push_back(static_cast<int>(slash + i));
    s = head.substr(0, k) + dots + tail;
    keep = map;
}

}  // namespace

Layout LayOut(Face& f, const char16_t* s, int n, const RECT& rcIn, UINT format, const Margins& marginsIn) {
    Layout out;
    // GDI's coordinates have 27 bits; holding them there keeps every sum below in range.
    auto hold = [](LONG v) { return std::clamp<LONG>(v, -(1 << 27), 1 << 27); };
    RECT rc{hold(rcIn.left), hold(rcIn.top), hold(rcIn.right), hold(rcIn.bottom)};
    Margins margins{hold(marginsIn.left), hold(marginsIn.right), std::clamp(marginsIn.tabLength, 0, 1 << 12)};
    if (!s) n = 0;
    if (n < 0) n = static_cast<int>(std::char_traits<char16_t>::length(s));
    int tabChars = margins.tabLength > 0 ? margins.tabLength : 8;
    if (format & DT_TABSTOP) {
        tabChars = (format >> 8) & 0xFF;
        if (!tabChars) tabChars = 8;
        format &= ~(DT_CALCRECT | DT_EXTERNALLEADING | DT_INTERNAL | DT_NOCLIP | DT_NOPREFIX);
    }
    Measurer m{f, (format & DT_EXPANDTABS) != 0, std::max<int>(1, tabChars * f.tm.tmAveCharWidth)};
    bool single = format & DT_SINGLELINE;
    bool prefixes = !(format & DT_NOPREFIX);

    // Paragraphs, with prefixes taken out.
    std::vector<Para> paras(1);
    for (int i = 0; i < n; ++i) {
        char16_t c = s[i];
        if (!single && (c == u'\r' || c == u'\n')) {
            if (c == u'\r' && i + 1 < n && s[i + 1] == u'\n') ++i;
            paras.emplace_back();
            continue;
        }
        if (prefixes && c == u'&') {
            if (i + 1 >= n) continue;  // a lone prefix at the end shows nothing
            char16_t next = s[i + 1];
            if (next == u'&') {
                ++i;
            } else if (!single && (next == u'\r' || next == u'\n')) {
                continue;
            } else {
                ++i;
                paras.back().text.push_back(next);
                paras.back().orig.push_back(i);
                paras.back().mark.push_back(!(format & DT_HIDEPREFIX));
                continue;
            }
        }
        paras.back().text.push_back(c);
        paras.back().orig.push_back(i);
        paras.back().mark.push_back(false);
    }

    int availLeft = rc.left + margins.left, availRight = rc.right - margins.right;
    int avail = availRight - availLeft;
    bool wrap = (format & DT_WORDBREAK) && !single;
    LONG lineH = f.tm.tmHeight + ((format & DT_EXTERNALLEADING) ? f.tm.tmExternalLeading : 0);
    int maxW = 0;
    std::u16string modified;
    int copied = 0;  // units of the caller's text already in `modified`
    for (const Para& p : paras) {
        std::vector<Piece> pieces = wrap ? Wrap(p, m, avail, format) : std::vector<Piece>{{0, static_cast<int>(p.text.size()), true}};
        for (const Piece& pc : pieces) {
            Line line;
            line.text = p.text.substr(pc.begin, pc.end - pc.begin);
            std::vector<int> keep(line.text.size());
            for (size_t i = 0; i < keep.size(); ++i) keep[i] = static_cast<int>(i);
            line.width = m.Widths(line.text, line.dx);
            bool path = format & DT_PATH_ELLIPSIS;
            bool cut = line.width > avail &&
                       (path || (format & DT_WORD_ELLIPSIS) || ((format & DT_END_ELLIPSIS) && pc.last));
            if (cut && !line.text.empty()) {
                Ellipsize(m, line.text, keep, avail, path);
                line.width = m.Widths(line.text, line.dx);
                out.ellipsized = true;
                // The caller's text as shown: up to the last unit kept before the dots, the dots,
                // and the kept tail of a path.
                size_t d = 0;
                while (d < keep.size() && keep[d] >= 0) ++d;
                int headEnd = d > 0 ? p.orig[pc.begin + keep[d - 1]] + 1 : p.orig[pc.begin];
                int lineEnd = p.orig[pc.end - 1] + 1;
                modified.append(s + copied, s + std::max(copied, headEnd));
                modified += u"...";
                if (d + 3 < keep.size()) modified.append(s + p.orig[pc.begin + keep[d + 3]], s + lineEnd);
                copied = lineEnd;
            }
            for (size_t i = 0; i < keep.size(); ++i)
                if (keep[i] >= 0 && p.mark[pc.begin + keep[i]]) line.underlines.push_back(static_cast<int>(i));
            maxW = std::max(maxW, line.width);
            out.lines.push_back(std::move(line));
        }
    }
    if (out.ellipsized) {
        if (copied < n) modified.append(s + copied, s + n);
        out.modified = modified;
    }

    // Positions.
    int top = rc.top;
    if (single) {
        if (format & DT_BOTTOM)
            top = rc.bottom - lineH;
        else if (format & DT_VCENTER)
            top = rc.top + (rc.bottom - rc.top - lineH) / 2;
    }
    for (size_t k = 0; k < out.lines.size(); ++k) {
        Line& l = out.lines[k];
        l.y = top + static_cast<int>(k) * lineH;
        if (format & DT_CENTER)
            l.x = (availLeft + availRight - l.width) / 2;
        else if (format & DT_RIGHT)
            l.x = availRight - l.width;
        else
            l.x = availLeft;
    }
    int textH = static_cast<int>(out.lines.size()) * lineH;
    out.height = single && (format & (DT_BOTTOM | DT_VCENTER)) ? top - rc.top + textH : textH;
    out.calc = rc;
    out.calc.right = rc.left + maxW + margins.left + margins.right;
    out.calc.bottom = rc.top + textH;
    out.lengthDrawn = n;
    if ((format & DT_EDITCONTROL) && !(format & DT_CALCRECT)) {
        // A multi-line edit control shows no partly visible last line.
        while (out.lines.size() > 1 && out.lines.back().y + lineH > rc.bottom) out.lines.pop_back();
    }
    return out;
}

}  // namespace plat::gdi::text
