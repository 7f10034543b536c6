/*
 * Turns the bytes of an INF into text, and the text into sections of lines of fields. ParseInfText
 * works in two passes: the first joins continued lines and files them, still raw, under their
 * section; the second collects the [Strings] entries and then cuts the raw lines into fields. The
 * order matters because [Strings] may stand after the sections that use its keys. Section names
 * and string keys are stored folded, so a lookup has to fold its name too. The Tokenizer borrows
 * the InfFile being filled and reads its strings while lines are appended to its sections.
 */
#include "setup/inf.h"

#include "internal/strings.h"
#include "setupapi.h"
#include "text/text.h"

namespace plat::setup {

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// Holds a joined line between the two passes. The section is an index, not a pointer, because the
// sections vector still grows while these are collected.
struct RawLine {
    size_t section;
    std::u16string text;
    UINT number;
};

// The position of a continuation backslash: the last character outside quotes and before a
// comment that is not blank. npos when the line does not continue.
size_t ContinuationAt(std::u16string_view line) {
    bool quoted = false;
    size_t last = std::u16string_view::npos;
    for (size_t i = 0; i < line.size(); ++i) {
        char16_t c = line[i];
        // A doubled quote inside quotes toggles twice and leaves the state unchanged, which agrees
        // with how Tokenizer::Line reads it.
        if (c == u'"') {
            quoted = !quoted;
            last = i;
        } else if (!quoted && c == u';') {
            break;
        } else if (!IsBlank(c)) {
            last = i;
        }
    }
    if (quoted || last == std::u16string_view::npos || line[last] != u'\\') return std::u16string_view::npos;
    return last;
}

// Cuts one logical line into a key and fields. It keeps references to inf and folder, so both must
// outlive it.
class Tokenizer {
public:
    // Without splitting, commas belong to the one value and an '=' makes no key.
    Tokenizer(const InfFile& inf, const std::u16string& folder, bool substitute, bool split = true)
        : inf_(inf), folder_(folder), substitute_(substitute), split_(split) {}

    // Scans once, with cur as the field being built. For x = " a " , b the '=' turns x into the
    // key, the quotes protect both blanks around a, the blank before the comma is cut, and the
    // fields are " a " and "b".
    InfLine Line(std::u16string_view s) {
        InfLine line;
        std::u16string cur;
        size_t keep = 0;         // cur's length without the trailing blanks outside quotes
        bool started = false;    // something but leading blanks is in the field
        bool quoted = false;
        bool firstField = true;  // no comma yet: an '=' still makes a key
        bool any = false;        // the value has a character or a separator
        // Cuts the trailing blanks beyond keep, stores the field and resets the per-field state.
        // The field may be empty, so a,,b gives three fields.
        auto endField = [&]() {
            cur.resize(keep);
            line.fields.push_back(cur);
            cur.clear();
            keep = 0;
            started = false;
        };
        for (size_t i = 0; i < s.size(); ++i) {
            char16_t c = s[i];
            if (quoted) {
                if (c == u'"') {
                    if (i + 1 < s.size() && s[i + 1] == u'"') {
                        cur += u'"';
                        ++i;
                        keep = cur.size();
                    } else {
                        quoted = false;
                    }
                    continue;
                }
                if (c == u'%' && substitute_) {
                    i = Percent(s, i, cur);
                    keep = cur.size();
                    continue;
                }
                cur += c;
                keep = cur.size();
                continue;
            }
            if (c == u';') break;
            if (c == u'"') {
                quoted = true;
                started = any = true;
                // Blanks between earlier text and an opening quote become part of the value: a "b"
                // reads as a b.
                keep = cur.size();
                continue;
            }
            // Only the first '=' before a comma makes a key: a=b=c gives key a and value b=c, and
            // a,b=c gives the two fields a and b=c.
            if (c == u'=' && split_ && firstField && !line.hasKey) {
                cur.resize(keep);
                line.hasKey = true;
                line.key = cur;
                cur.clear();
                keep = 0;
                started = false;
                // The key does not count as a value. A bare key= therefore has no fields, while
                // key="" has one empty field.
                any = false;
                continue;
            }
            if (c == u',' && split_) {
                endField();
                firstField = false;
                // A separator promises one more field, so "a," gives a and an empty second field
                // even when nothing follows.
                any = true;
                continue;
            }
            if (IsBlank(c)) {
                // The blank is added without raising keep; later text raises keep past it,
                // otherwise endField cuts it off.
                if (started) cur += c;
                continue;
            }
            started = any = true;
            if (c == u'%' && substitute_) {
                // The replacement goes in as plain data and is not scanned again, so a comma or
                // quote in a string's value does not split the field.
                i = Percent(s, i, cur);
            } else {
                cur += c;
            }
            keep = cur.size();
        }
        if (any || started) endField();
        return line;
    }

private:
    // Replaces the token that starts at s[i]; gives the index of its last character.
    size_t Percent(std::u16string_view s, size_t i, std::u16string& out) {
        size_t close = s.find(u'%', i + 1);
        if (close == std::u16string_view::npos) {
            out += u'%';
            return i;
        }
        std::u16string_view name = s.substr(i + 1, close - i - 1);
        if (name.empty()) {
            out += u'%';  // %% is a literal percent sign
            return close;
        }
        // [Strings] is asked before the directory ids, so a string with the key 11 hides the
        // folder of id 11.
        auto it = inf_.strings.find(FoldInf(name));
        if (it != inf_.strings.end()) {
            out += it->second;
            return close;
        }
        // At most nine digits keep the id below 2^32, so the sum cannot overflow. %01% gives id 1,
        // the INF's own folder.
        bool digits = name.size() <= 9;
        for (char16_t c : name) digits = digits && c >= u'0' && c <= u'9';
        if (digits) {
            unsigned long id = 0;
            for (char16_t c : name) id = id * 10 + (c - u'0');
            std::u16string dir = DirectoryOfId(id, folder_);
            if (!dir.empty()) {
                out += dir;
                return close;
            }
        }
        out.append(s.substr(i, close - i + 1));  // undefined: stays as written
        return close;
    }

    const InfFile& inf_;
    const std::u16string& folder_;
    bool substitute_;
    bool split_;
};

// A [Strings] line: the key, then the rest of the line as one text (commas belong to it).
bool StringsEntry(std::u16string_view s, std::u16string& key, std::u16string& value) {
    // Substitution is off in both tokenizers here, so neither object is read. They only give the
    // reference members something to bind to.
    static const InfFile none;
    static const std::u16string noFolder;
    Tokenizer plain(none, noFolder, false);
    // The key part ends at the first '=' outside quotes.
    bool quoted = false;
    size_t eq = std::u16string_view::npos;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == u'"') quoted = !quoted;
        else if (!quoted && s[i] == u';') break;
        else if (!quoted && s[i] == u'=') {
            eq = i;
            break;
        }
    }
    if (eq == std::u16string_view::npos) return false;
    InfLine k = plain.Line(s.substr(0, eq));
    key = k.fields.empty() ? std::u16string() : k.fields[0];
    // With splitting off there is at most one field: Hello, "World" becomes the single text Hello,
    // World.
    Tokenizer whole(none, noFolder, false, false);
    InfLine v = whole.Line(s.substr(eq + 1));
    value = v.fields.empty() ? std::u16string() : v.fields[0];
    return !key.empty();
}

}  // namespace

// Works on one UTF-16 unit at a time, so the length stays the same. Names stored in the maps and
// names looked up must both pass through here, or the lookup misses.
std::u16string FoldInf(std::u16string_view s) {
    std::u16string r(s);
    for (auto& c : r) c = plat::text::Upper(c);
    return r;
}

// The pointer leads into the sections vector and is valid only until a section is added.
const InfSection* InfFile::Find(std::u16string_view name) const {
    auto it = byName.find(FoldInf(name));
    return it == byName.end() ? nullptr : &sections[it->second];
}

std::u16string DecodeInfBytes(std::string_view bytes) {
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        std::u16string out;
        out.reserve(bytes.size() / 2);
        // The low byte comes first: 42 30 gives U+3042. An odd byte at the end is dropped.
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            out += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                         (static_cast<unsigned char>(bytes[i + 1]) << 8));
        return out;
    }
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") return FromUtf8(bytes.substr(3));
    return plat::text::DecodeCp932(bytes);
}

// Only id 1 depends on infFolder; the other folders are fixed. Percent and TargetPath both take
// the empty result as the sign of an unknown id.
std::u16string DirectoryOfId(unsigned long id, const std::u16string& infFolder) {
    const std::u16string win = u"C:\\Windows", sys = win + u"\\System32";
    switch (id) {
        case 1: return infFolder;
        case 10: case 25: return win;
        case 11: case 66002: return sys;
        case 12: return sys + u"\\drivers";
        case 17: return win + u"\\INF";
        case 18: return win + u"\\Help";
        case 20: return win + u"\\Fonts";
        case 21: return sys + u"\\viewers";
        case 23: case 66003: return sys + u"\\spool\\drivers\\color";
        case 24: case 30: return u"C:\\";
        case 50: return win + u"\\System";
        case 51: return sys + u"\\spool";
        case 52: return sys + u"\\spool\\drivers";
        case 55: case 66001: return sys + u"\\spool\\prtprocs\\x64";
        case 66000: return sys + u"\\spool\\DRIVERS\\x64";
        case 16422: return u"C:\\Program Files";
        case 16427: return u"C:\\Program Files\\Common Files";
        default: return {};
    }
}

bool ParseInfText(std::u16string_view text, const std::u16string& infFolder, InfFile& out, DWORD& error,
                  UINT& errorLine) {
    std::vector<RawLine> raw;
    // The largest size_t means that no section header has been read yet; content at that point is
    // an error.
    size_t current = static_cast<size_t>(-1);
    size_t pos = 0;
    UINT number = 0;
    // Gives the next physical line without its ending and counts it, blank ones included, so error
    // lines match an editor's. CR LF counts as one ending, a lone CR or LF as one too.
    auto nextPhysical = [&](std::u16string_view& line) {
        if (pos >= text.size()) return false;
        size_t end = text.find_first_of(u"\r\n", pos);
        if (end == std::u16string_view::npos) end = text.size();
        line = text.substr(pos, end - pos);
        pos = end;
        if (pos < text.size() && text[pos] == u'\r') {
            ++pos;
            if (pos < text.size() && text[pos] == u'\n') ++pos;
        } else if (pos < text.size()) {
            ++pos;
        }
        ++number;
        return true;
    };
    std::u16string_view line;
    while (nextPhysical(line)) {
        size_t start = 0;
        while (start < line.size() && IsBlank(line[start])) ++start;
        if (start == line.size() || line[start] == u';') continue;
        if (line[start] == u'[') {
            size_t close = line.find(u']', start + 1);
            if (close == std::u16string_view::npos) {
                error = ERROR_BAD_SECTION_NAME_LINE;
                errorLine = number;
                return false;
            }
            std::u16string_view name = line.substr(start + 1, close - start - 1);
            while (!name.empty() && IsBlank(name.front())) name.remove_prefix(1);
            while (!name.empty() && IsBlank(name.back())) name.remove_suffix(1);
            if (name.size() > 255) {
                error = ERROR_SECTION_NAME_TOO_LONG;
                errorLine = number;
                return false;
            }
            std::u16string folded = FoldInf(name);
            // A section written twice is one section: later lines are added to the first, which
            // keeps its first spelling.
            auto it = out.byName.find(folded);
            if (it == out.byName.end()) {
                out.sections.push_back(InfSection{std::u16string(name), {}});
                it = out.byName.emplace(folded, out.sections.size() - 1).first;
            }
            current = it->second;
            continue;
        }
        if (current == static_cast<size_t>(-1)) {
            error = ERROR_EXPECTED_SECTION_NAME;
            errorLine = number;
            return false;
        }
        UINT first = number;
        std::u16string logical(line.substr(start));
        // The test runs again on the joined text, so quotes stay tracked across the join. The next
        // physical line is taken whatever it holds, even a [header]. The loop ends at the latest
        // when the text runs out.
        for (size_t cut = ContinuationAt(logical); cut != std::u16string::npos; cut = ContinuationAt(logical)) {
            // Drops the backslash together with the blanks or comment behind it; otherwise the
            // comment would swallow the appended line.
            logical.resize(cut);
            std::u16string_view next;
            if (!nextPhysical(next)) break;
            logical.append(next);
        }
        raw.push_back({current, std::move(logical), first});
    }

    const InfSection* strings = out.Find(u"Strings");
    size_t stringsIndex = strings ? out.byName[FoldInf(u"Strings")] : static_cast<size_t>(-1);
    for (const auto& r : raw) {
        if (r.section != stringsIndex) continue;
        std::u16string key, value;
        // emplace keeps the first value when a key is defined twice.
        if (StringsEntry(r.text, key, value)) out.strings.emplace(FoldInf(key), value);
    }
    // [Strings] lines also stay readable as ordinary lines of their section, but with their %
    // tokens as written.
    Tokenizer expand(out, infFolder, true), plain(out, infFolder, false);
    for (const auto& r : raw) {
        InfLine l = (r.section == stringsIndex ? plain : expand).Line(r.text);
        // A line can end up empty, such as a lone backslash before a blank line. Dropping it means
        // line indexes count only lines with content.
        if (!l.hasKey && l.fields.empty()) continue;
        out.sections[r.section].lines.push_back(std::move(l));
    }
    return true;
}

}  // namespace plat::setup
