// The registry. Each hive is one regedit-style UTF-8 text file under <root>/registry/, read
// again whenever it changed on disk and written after every change, under a lock file, so that
// the processes of one test see each other's writes.
#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

#include "core/core.h"
#include "internal/handles.h"
#include "internal/paths.h"
#include "internal/strings.h"
#include "plat/test_kernel.h"
#include "plat/testing.h"
#include "winbase.h"
#include "winerror.h"
#include "winreg.h"

using plat::core::CopyBytes;

namespace fs = std::filesystem;

namespace {

// One named entry of a key. The data is kept as raw bytes in the wide form: RegSetValueExA
// converts string types before storing them, and the A readers convert them back. Nothing
// guarantees that a string here has a terminator.
struct Value {
    // Empty for the key's default value, which the hive file writes as "@".
    std::u16string name;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

// Windows' limits: a tree 512 levels deep, key names of 255 characters, value names of 16,383.
constexpr size_t kMaxDepth = 512;
// Counted in UTF-16 units without a terminator, which is why RegEnumKeyExA gets by with a buffer
// of 256.
constexpr size_t kMaxKeyName = 255;
constexpr size_t kMaxValueName = 16383;

// A node that owns its whole subtree. Subkeys sit behind unique_ptr, so a Key* stays good while
// siblings are added, but it dies when the key is erased or the hive is read again. Hold such
// pointers only within one Session.
struct Key {
    std::u16string name;
    std::vector<Value> values;                            // in the order they were made
    std::map<std::u16string, std::unique_ptr<Key>> subkeys;  // by folded name: Windows' enumeration order

    Key() = default;
    Key(Key&&) = default;
    // Used when a hive is emptied or reset by assigning a fresh Key; the old tree is freed before
    // the new members move in.
    Key& operator=(Key&& other) noexcept {
        DropSubkeys();
        name = std::move(other.name);
        values = std::move(other.values);
        subkeys = std::move(other.subkeys);
        return *this;
    }
    ~Key() { DropSubkeys(); }

    // Frees the tree below without recursion, however deep it is.
    void DropSubkeys() noexcept {
        // Owns the keys still to be freed. Each key hands its children to this list before it is
        // destroyed, so its own destructor finds an empty map and the call depth stays constant
        // even for a chain of hundreds of levels.
        std::vector<std::unique_ptr<Key>> pending;
        for (auto& [folded, sub] : subkeys) pending.push_back(std::move(sub));
        subkeys.clear();
        while (!pending.empty()) {
            std::unique_ptr<Key> k = std::move(pending.back());
            pending.pop_back();
            for (auto& [folded, sub] : k->subkeys) pending.push_back(std::move(sub));
            k->subkeys.clear();
        }
    }
};

// Makes the lookup form of a key name, one UTF-16 unit at a time. Insertion, search and deletion
// in Key::subkeys must all go through it, or a key stored as "Software" would not be found as
// "SOFTWARE".
std::u16string Fold(std::u16string_view s) {
    std::u16string out(s);
    for (auto& c : out) c = plat::FoldName(c);
    return out;
}

// These numbers index kHiveNames and Registry::hives and are the bit positions in
// Session::changed_, so the names below must keep the same order.
enum HiveId { kHklm, kHkcu, kHku, kHiveCount };
// Each name serves twice: as the file name before ".reg" and as the first part of every full
// header, which ParseHive checks.
const char* const kHiveNames[kHiveCount] = {"HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER", "HKEY_USERS"};

// The cached tree of one hive file, with what is needed to tell whether the file has changed
// since.
struct Hive {
    Key root;
    // False forces Session::Root to read the file on the next use.
    bool loaded = false;
    struct stat seen {};  // the file as last read or written
    // Kept apart from the stat data so that a file appearing or vanishing also counts as a change.
    bool seenExists = false;
};

// The state shared by the whole process. Everything below the mutex is touched only while it is
// held, normally through a Session.
struct Registry {
    std::mutex lock;
    std::string rootDir;  // the machine's registry folder the hives belong to
    Hive hives[kHiveCount];
};
Registry& R() {
    // Allocated once and not freed, so it remains usable by code that runs while the process
    // exits.
    static auto* r = new Registry;
    return *r;
}

// Forgets the cached trees without touching the files. It takes the mutex itself, and that mutex
// is not recursive, so it must not be called by a thread that holds a Session.
void ResetRegistry() {
    auto& r = R();
    std::lock_guard<std::mutex> guard(r.lock);
    r.rootDir.clear();
    for (auto& h : r.hives) h = Hive();
}

// The initializer runs during static initialization, which hooks the reset in before main without
// any call from elsewhere.
[[maybe_unused]] const bool g_registered = [] {
    PlatRegisterResetHook(&ResetRegistry);
    return true;
}();

// ---- text form


std::string Quote(std::u16string_view s) {
    // Line breaks must be escaped because ParseHive splits the file into lines before it looks at
    // quotes. For example a\b becomes "a\\b" inside the quotes. ReadQuoted undoes each of these
    // escapes, so the two must change together.
    std::string out = "\"";
    for (char c : plat::ToUtf8(s)) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            // No digit count is needed: ReadQuoted takes exactly one character after the
            // backslash, so a digit following the zero stays a separate character.
            case '\0': out += "\\0"; break;
            default: out += c;
        }
    }
    return out + "\"";
}

// A string value whose bytes are UTF-16 units ending in exactly one terminator.
bool AsPlainText(const std::vector<BYTE>& d, std::u16string& text) {
    // A false result sends the value to the hex form in ValueLine. So "ab" with its terminator (6
    // bytes) is written as text, while the same two letters without one are written as
    // hex(1):61,00,62,00 and keep their 4 bytes.
    if (d.size() < 2 || d.size() % 2) return false;
    text.assign(d.size() / 2, u'\0');
    CopyBytes(text.data(), d.data(), d.size());
    if (text.back() != 0) return false;
    text.pop_back();
    // Text with a zero inside is left to the hex form too.
    return text.find(u'\0') == std::u16string::npos;
}

// Splits a list of zero-terminated texts closed by one more zero, and refuses whatever the
// "multi:" form could not give back in the same shape. On false the items may be half filled and
// must not be used.
bool AsMultiText(const std::vector<BYTE>& d, std::vector<std::u16string>& items) {
    if (d.size() < 2 || d.size() % 2) return false;
    std::u16string all(d.size() / 2, u'\0');
    CopyBytes(all.data(), d.data(), d.size());
    // ParseValue turns a bare "multi:" into this same single terminator, so the two bytes survive.
    // A list of two terminators fails the empty-item test below and is written in hex instead.
    if (all.size() == 1) return all[0] == 0;  // an empty list written as one terminator
    if (all.size() < 2 || all[all.size() - 1] != 0 || all[all.size() - 2] != 0) return false;
    // Drops the terminator of the list, so every item left ends in its own zero and the find below
    // cannot miss. For a,0,b,0,0 this leaves four units, giving "a" from 0 to 1 and "b" from 2 to
    // 3.
    all.resize(all.size() - 1);
    size_t i = 0;
    while (i < all.size()) {
        size_t j = all.find(u'\0', i);
        items.push_back(all.substr(i, j - i));
        i = j + 1;
    }
    for (const auto& it : items)
        if (it.empty()) return false;  // an empty item would end the list when read back
    return true;
}

// Two digits a byte with commas between, such as 0a,ff; empty data gives empty text, which
// ParseHex reads back as no bytes.
std::string HexBytes(const std::vector<BYTE>& d) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(d.size() * 3);
    for (size_t i = 0; i < d.size(); ++i) {
        if (i) out += ',';
        out += kDigits[d[i] >> 4];
        out += kDigits[d[i] & 0xF];
    }
    return out;
}

// Picks the readable form only when the data has the shape that form stands for; anything else
// falls to the hex form that carries the type number. A REG_DWORD of 3 bytes, for instance, is
// written as hex(4): with its three bytes, so no length is lost. ParseValue must know each form
// written here.
std::string ValueLine(const Value& v) {
    std::string line = v.name.empty() ? "@" : Quote(v.name);
    line += '=';
    std::u16string text;
    std::vector<std::u16string> items;
    if (v.type == REG_SZ && AsPlainText(v.data, text)) {
        line += Quote(text);
    } else if (v.type == REG_EXPAND_SZ && AsPlainText(v.data, text)) {
        line += "expand:" + Quote(text);
    } else if (v.type == REG_MULTI_SZ && AsMultiText(v.data, items)) {
        line += "multi:";
        for (size_t i = 0; i < items.size(); ++i) line += (i ? "," : "") + Quote(items[i]);
    } else if (v.type == REG_DWORD && v.data.size() == 4) {
        DWORD x;
        // Read in the machine's byte order: on a little-endian one the bytes 01 00 00 00 give
        // dword:00000001.
        CopyBytes(&x, v.data.data(), 4);
        char b[16];
        snprintf(b, sizeof b, "dword:%08x", x);
        line += b;
    } else if (v.type == REG_QWORD && v.data.size() == 8) {
        ULONGLONG x;
        CopyBytes(&x, v.data.data(), 8);
        char b[32];
        snprintf(b, sizeof b, "qword:%016llx", static_cast<unsigned long long>(x));
        line += b;
    } else if (v.type == REG_BINARY) {
        line += "hex:" + HexBytes(v.data);
    } else {
        char b[16];
        // The type is written in hexadecimal, and ParseValue reads it back that way; REG_NONE
        // gives hex(0):.
        snprintf(b, sizeof b, "hex(%x):", v.type);
        line += b + HexBytes(v.data);
    }
    return line;
}

// A header names the key by its full path while that is short; deeper, "[\N\name]" names a
// subkey of the key of level N above it (the hive's root is level 0), so the file stays linear
// in the size of the tree.
constexpr size_t kFullHeaderMax = 256;

// Walks the tree depth first with its own stack, writing each parent before its subkeys. A subkey
// gets a header even when it holds no values, since the header alone makes it exist when the file
// is read again.
void WriteHive(std::ostream& out, const Key& root, const std::string& hiveName) {
    // A key being visited and the subkey of it to write next.
    struct Frame {
        const Key* key;
        std::map<std::u16string, std::unique_ptr<Key>>::const_iterator next;
    };
    std::vector<Frame> stack{{&root, root.subkeys.begin()}};
    // The stack, names and fullLength grow and shrink together: entry n of each belongs to the key
    // of level n on the current path.
    std::vector<std::string> names{hiveName};
    std::vector<size_t> fullLength{hiveName.size()};
    auto values = [&](const Key& key) {
        for (const auto& v : key.values) out << ValueLine(v) << "\n";
        out << "\n";
    };
    // The root exists without being mentioned, so its header is needed only to carry values.
    if (!root.values.empty()) {
        out << "[" << hiveName << "]\n";
        values(root);
    }
    while (!stack.empty()) {
        Frame& top = stack.back();
        // All subkeys of this key are written; the next round goes on with its parent.
        if (top.next == top.key->subkeys.end()) {
            stack.pop_back();
            names.pop_back();
            fullLength.pop_back();
            continue;
        }
        const Key& sub = *top.next->second;
        // Must come before the push at the end of the loop, which may move the stack's storage and
        // leave top dangling. The reference sub stays good because the keys themselves do not
        // move.
        ++top.next;
        // With only the root on the stack this is 1, the level of the root's direct subkeys.
        size_t level = stack.size();  // of the subkey
        names.push_back(plat::ToUtf8(sub.name));
        // One more for the backslash. Lengths are in UTF-8 bytes, not in characters.
        fullLength.push_back(fullLength.back() + 1 + names.back().size());
        if (fullLength.back() <= kFullHeaderMax) {
            out << "[" << names[0];
            for (size_t i = 1; i < names.size(); ++i) out << "\\" << names[i];
            out << "]\n";
        } else {
            // Names the parent by its level: a key "x" at level 5 with a long path becomes [\4\x].
            // This relies on the depth-first order, because the header before it belongs to the
            // parent or to something below that parent, so ParseHive still has the right key at
            // chain[4].
            out << "[\\" << level - 1 << "\\" << names.back() << "]\n";
        }
        values(sub);
        stack.push_back({&sub, sub.subkeys.begin()});
    }
}

// Reads a quoted text at s[i] (just past the opening quote); i ends past the closing quote.
bool ReadQuoted(const std::string& s, size_t& i, std::string& out) {
    // Any escaped character other than n, r and 0 stands for itself, which covers the quote and
    // the backslash. False means the closing quote is missing; out then holds only what was read
    // so far.
    out.clear();
    while (i < s.size()) {
        char c = s[i++];
        if (c == '"') return true;
        if (c == '\\' && i < s.size()) {
            char e = s[i++];
            out += e == 'n' ? '\n' : e == 'r' ? '\r' : e == '0' ? '\0' : e;
        } else {
            out += c;
        }
    }
    return false;
}

std::vector<BYTE> Utf16Bytes(const std::u16string& s, bool terminator) {
    // The vector starts zeroed, so the terminator is simply the two bytes the copy leaves alone:
    // "a" gives 61 00 00 00.
    std::vector<BYTE> d((s.size() + (terminator ? 1 : 0)) * 2, 0);
    CopyBytes(d.data(), s.data(), s.size() * 2);
    return d;
}

// A hexadecimal number of at most maxDigits digits, all of the text; no exceptions on bad input.
bool HexNumber(std::string_view s, size_t maxDigits, ULONGLONG& out) {
    // The callers allow at most 16 digits, which is what fits the 64-bit result without losing
    // high bits. On false, out may hold a partial number.
    out = 0;
    if (s.empty() || s.size() > maxDigits) return false;
    for (char c : s) {
        unsigned d;
        if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
        else return false;
        // Shifts by one digit each time: "1f" gives 1, then 1 * 16 + 15 = 31.
        out = out << 4 | d;
    }
    return true;
}

// Bytes of one or two hexadecimal digits each, separated by commas and blanks.
bool ParseHex(std::string_view s, std::vector<BYTE>& out) {
    // Empty text is valid and means no bytes. On false, out keeps the bytes read before the bad
    // spot.
    out.clear();
    out.reserve(s.size() / 3 + 1);
    size_t i = 0;
    while (i < s.size()) {
        char c = s[i];
        if (c == ',' || c == ' ' || c == '\t') {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < s.size() && std::isxdigit(static_cast<unsigned char>(s[j]))) ++j;
        ULONGLONG b;
        // Fails on a character that is neither a digit nor a separator, where j has not moved, and
        // on a run of three or more digits.
        if (j == i || !HexNumber(s.substr(i, j - i), 2, b)) return false;
        out.push_back(static_cast<BYTE>(b));
        i = j;
    }
    return true;
}

// The reverse of ValueLine for one joined line. On false v may be half filled, so ParseHive throws
// it away.
bool ParseValue(const std::string& line, Value& v) {
    size_t i = 0;
    std::string name;
    if (line[0] == '@') {
        i = 1;
    } else if (line[0] == '"') {
        i = 1;
        if (!ReadQuoted(line, i, name)) return false;
    } else {
        return false;
    }
    if (i >= line.size() || line[i] != '=') return false;
    ++i;
    v.name = plat::FromUtf8(name);
    std::string rest = line.substr(i);
    std::string text;
    // Reads quoted texts separated by commas or blanks, starting at the given offset. No text at
    // all is a valid empty list.
    auto quotedList = [&](size_t from, std::vector<std::u16string>& items) {
        size_t k = from;
        while (k < rest.size()) {
            if (rest[k] == ',' || rest[k] == ' ') {
                ++k;
                continue;
            }
            if (rest[k] != '"') return false;
            ++k;
            if (!ReadQuoted(rest, k, text)) return false;
            items.push_back(plat::FromUtf8(text));
        }
        return true;
    };
    // A bare quoted text is a REG_SZ. The text form leaves the terminator out, so it is added back
    // here.
    if (!rest.empty() && rest[0] == '"') {
        size_t k = 1;
        if (!ReadQuoted(rest, k, text)) return false;
        v.type = REG_SZ;
        v.data = Utf16Bytes(plat::FromUtf8(text), true);
    } else if (rest.rfind("expand:\"", 0) == 0) {
        // The length of expand:" including the quote, as ReadQuoted starts just past it.
        size_t k = 8;
        if (!ReadQuoted(rest, k, text)) return false;
        v.type = REG_EXPAND_SZ;
        v.data = Utf16Bytes(plat::FromUtf8(text), true);
    } else if (rest.rfind("multi:", 0) == 0) {
        std::vector<std::u16string> items;
        if (!quotedList(6, items)) return false;
        // Each item gets its own zero and Utf16Bytes adds the one that closes the list: "a","b"
        // becomes a,0,b,0,0.
        std::u16string all;
        for (const auto& it : items) {
            all += it;
            all += u'\0';
        }
        v.type = REG_MULTI_SZ;
        v.data = Utf16Bytes(all, true);
    } else if (rest.rfind("dword:", 0) == 0) {
        ULONGLONG n;
        if (!HexNumber(rest.substr(6), 8, n)) return false;
        // At most 8 digits were accepted, so the narrowing loses nothing.
        DWORD x = static_cast<DWORD>(n);
        v.type = REG_DWORD;
        v.data.resize(4);
        CopyBytes(v.data.data(), &x, 4);
    } else if (rest.rfind("qword:", 0) == 0) {
        ULONGLONG x;
        if (!HexNumber(rest.substr(6), 16, x)) return false;
        v.type = REG_QWORD;
        v.data.resize(8);
        CopyBytes(v.data.data(), &x, 8);
    } else if (rest.rfind("hex:", 0) == 0) {
        v.type = REG_BINARY;
        return ParseHex(std::string_view(rest).substr(4), v.data);
    } else if (rest.rfind("hex(", 0) == 0) {
        // For "hex(2):" the bracket closes at 5, so the type is the one character at 4 and the
        // bytes start at 7.
        size_t close = rest.find("):");
        if (close == std::string::npos) return false;
        ULONGLONG t;
        if (!HexNumber(rest.substr(4, close - 4), 8, t)) return false;
        v.type = static_cast<DWORD>(t);
        return ParseHex(std::string_view(rest).substr(close + 2), v.data);
    } else {
        // Unknown forms, such as regedit's "-" for deletion, make ParseHive skip the line.
        return false;
    }
    return true;
}

// Finds a direct subkey without regard to case, or makes it if asked. An existing key keeps the
// spelling it was created with. Neither the length of the name nor the depth is checked here, so
// the callers must do that first.
Key* Child(Key& k, std::u16string_view name, bool create) {
    std::u16string f = Fold(name);
    auto it = k.subkeys.find(f);
    if (it != k.subkeys.end()) return it->second.get();
    if (!create) return nullptr;
    auto nk = std::make_unique<Key>();
    nk->name = std::u16string(name);
    Key* raw = nk.get();
    k.subkeys.emplace(f, std::move(nk));
    return raw;
}

// Drops empty parts, so doubled and trailing backslashes do no harm: "a\\b\" gives a and b, and an
// empty path gives no parts.
std::vector<std::u16string> SplitPath(std::u16string_view p) {
    std::vector<std::u16string> parts;
    size_t i = 0;
    while (i <= p.size()) {
        size_t j = p.find(u'\\', i);
        if (j == std::u16string_view::npos) j = p.size();
        if (j > i) parts.emplace_back(p.substr(i, j - i));
        i = j + 1;
    }
    return parts;
}

// SplitPath cannot yield a name with a backslash, but a "[\N\name]" header can, since all after
// the second backslash is taken as one name.
bool ValidKeyName(std::u16string_view name) {
    return !name.empty() && name.size() <= kMaxKeyName && name.find(u'\\') == std::u16string_view::npos;
}

// Keys deeper than Windows allows, names longer than it allows and damaged lines are left out.
void ParseHive(const std::string& text, const char* hiveName, Key& root) {
    // Fills the given root, adding to what is there. A header creates its key at once, and a
    // header that comes again simply continues the same key.
    std::istringstream in(text);
    std::string line, pending;
    bool continuing = false;
    // Null after a header that was refused, so the values under it are skipped and do not land in
    // the key before.
    Key* cur = nullptr;
    std::vector<Key*> chain;  // the keys of the last header, from the root: chain[level]
    const std::u16string prefix = plat::FromUtf8(hiveName);
    while (std::getline(in, line)) {
        // Accepts files with Windows line ends, as getline cuts only at the line feed.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // a hex value may go on over lines ending in a backslash
        if (continuing) {
            size_t start = line.find_first_not_of(" \t");
            if (start != std::string::npos) pending.append(line, start, std::string::npos);
            if (!pending.empty() && pending.back() == '\\') {
                pending.pop_back();
                continue;
            }
            continuing = false;
            // The joined text now takes the place of the current line and goes through the checks
            // below like any other.
            line.swap(pending);
            pending.clear();
        } else if (!line.empty() && line.back() == '\\' && line.find("hex") != std::string::npos) {
            // Only a line that mentions hex is joined with the next; another line ending in a
            // backslash is taken as it stands.
            line.pop_back();
            pending.swap(line);
            continuing = true;
            continue;
        }
        if (line.empty() || line[0] == ';' || line.rfind("Windows Registry Editor", 0) == 0 ||
            line.rfind("REGEDIT4", 0) == 0)
            continue;
        if (line[0] == '[') {
            // The last bracket closes the header, so a key name may itself contain one.
            size_t close = line.rfind(']');
            cur = nullptr;
            if (close == std::string::npos) {
                // Without a known path, level headers that follow have nothing to hang from and
                // are skipped as well.
                chain.clear();
                continue;
            }
            std::string_view inside = std::string_view(line).substr(1, close - 1);
            if (!inside.empty() && inside[0] == '\\') {
                // "[\N\name]": a subkey of the key of level N of the header before
                size_t sep = inside.find('\\', 1);
                size_t level = 0;
                // One to four digits, which keeps the level small enough that the sum below cannot
                // overflow. In "\4\x" the second backslash is at 2, so there is one digit.
                bool ok = sep != std::string_view::npos && sep > 1 && sep - 1 <= 4;
                for (size_t i = 1; ok && i < sep; ++i) {
                    ok = inside[i] >= '0' && inside[i] <= '9';
                    level = level * 10 + static_cast<size_t>(inside[i] - '0');
                }
                std::u16string name = ok ? plat::FromUtf8(inside.substr(sep + 1)) : std::u16string();
                if (!ok || level >= chain.size() || level + 1 > kMaxDepth || !ValidKeyName(name)) {
                    // Cuts the path back so that the subkeys of a refused key are refused too. If
                    // [\4\name] is bad, only levels 0 to 4 remain, and a following [\5\y] finds no
                    // level 5; otherwise it would be attached to an unrelated older key.
                    chain.resize(std::min(chain.size(), level + 1));
                    continue;
                }
                // Leaves the branch of the previous header; the last entry is now the parent of
                // the new key.
                chain.resize(level + 1);
                cur = Child(*chain.back(), name, true);
                chain.push_back(cur);
                continue;
            }
            // Cleared before the checks, so a refused full header also disables the level headers
            // that rely on it.
            chain.clear();
            auto parts = SplitPath(plat::FromUtf8(inside));
            // The first part must be this hive's own name; it is not counted in the depth.
            if (parts.empty() || !plat::NamesEqual(parts[0], prefix) || parts.size() - 1 > kMaxDepth) continue;
            bool valid = true;
            // Every name is checked before the first key is made, so a bad header leaves no
            // half-built path behind.
            for (size_t k = 1; k < parts.size() && valid; ++k) valid = ValidKeyName(parts[k]);
            if (!valid) continue;
            // The chain gets one entry for each level as the path is walked, with the root at 0,
            // which is what later level headers index.
            cur = &root;
            chain.push_back(cur);
            for (size_t k = 1; k < parts.size(); ++k) {
                cur = Child(*cur, parts[k], true);
                chain.push_back(cur);
            }
            continue;
        }
        if (!cur) continue;
        Value v;
        if (!ParseValue(line, v) || v.name.size() > kMaxValueName) continue;
        // A value name that comes twice keeps its first position but takes the last data.
        auto it = std::find_if(cur->values.begin(), cur->values.end(),
                               [&](const Value& x) { return plat::NamesEqual(x.name, v.name); });
        if (it != cur->values.end())
            *it = std::move(v);
        else
            cur->values.push_back(std::move(v));
    }
}

// ---- hives on disk

fs::path HiveFile(const std::string& dir, int hive) { return fs::path(dir) / (std::string(kHiveNames[hive]) + ".reg"); }

// Save puts a new file in place by rename, so the inode helps to show a change that size and time
// alone might hide.
bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_ino == b.st_ino && a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Holds the registry for one operation: the process lock and the machine's lock file.
class Session {
public:
    // The mutex comes first, then the file lock. The mutex is not recursive, so code holding a
    // Session must not call a Reg function that opens its own; functions built on others, such as
    // RegGetValueW, therefore hold none themselves.
    explicit Session(bool writing) : guard_(R().lock) {
        fs::path dir = plat::MachineRoot() / "registry";
        auto& r = R();
        // The machine's folder has moved, so the cached trees belong to another registry and are
        // dropped.
        if (r.rootDir != dir.native()) {
            r.rootDir = dir.native();
            for (auto& h : r.hives) h = Hive();
        }
        // A separate file is locked because Save replaces the hive files: a lock on one of those
        // would stay with the old inode and no longer keep others out.
        fd_ = open((dir / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // Readers share the lock. A writer holds it alone from reading the hive until it is saved,
        // so changes made by other processes in between are not overwritten.
        if (fd_ >= 0) flock(fd_, writing ? LOCK_EX : LOCK_SH);
    }
    ~Session() {
        // Runs while both locks are still held: the file lock is released below, and the mutex
        // only when guard_ is destroyed after this body.
        if (changed_) Save();
        if (fd_ >= 0) {
            flock(fd_, LOCK_UN);
            close(fd_);
        }
    }
    // Gives the current tree of a hive, reading the file only if it differs from what was last
    // seen. Within one Session a second call finds the same file and returns the same tree, so
    // unsaved changes and earlier Key pointers stay good.
    Key& Root(int hive) {
        auto& h = R().hives[hive];
        fs::path file = HiveFile(R().rootDir, hive);
        struct stat st;
        bool exists = stat(file.c_str(), &st) == 0;
        if (!h.loaded || exists != h.seenExists || (exists && !SameFile(st, h.seen))) {
            // A hive without a file is an empty one.
            h.root = Key();
            if (exists) {
                std::ifstream in(file, std::ios::binary);
                std::stringstream ss;
                ss << in.rdbuf();
                ParseHive(ss.str(), kHiveNames[hive], h.root);
            }
            h.loaded = true;
            h.seenExists = exists;
            // Remembers the state from before the reading, so a file replaced later shows up as
            // different.
            if (exists) h.seen = st;
        }
        return h.root;
    }
    // Marks a hive for saving at the end of the Session. Root must have been called for it in this
    // Session, or an outdated tree would be written over the file.
    void Changed(int hive) { changed_ |= 1u << hive; }

private:
    // Writes each marked hive as a whole to a ".new" file and renames it over the old one, so that
    // whoever opens the hive sees either the old text or the new one, not a mixture.
    void Save() {
        for (int hive = 0; hive < kHiveCount; ++hive) {
            if (!(changed_ & (1u << hive))) continue;
            auto& h = R().hives[hive];
            std::ostringstream out;
            out << "Windows Registry Editor Version 5.00\n\n";
            WriteHive(out, h.root, kHiveNames[hive]);
            fs::path file = HiveFile(R().rootDir, hive);
            fs::path tmp = file;
            tmp += ".new";
            int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd < 0) continue;
            std::string text = out.str();
            // A short write counts as failure, so a truncated text does not replace the hive.
            bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
            close(fd);
            if (ok && rename(tmp.c_str(), file.c_str()) == 0) {
                // Records our own file as seen, which spares the next Root from parsing what is
                // already in memory.
                struct stat st;
                if (stat(file.c_str(), &st) == 0) {
                    h.seen = st;
                    h.seenExists = true;
                }
            } else {
                unlink(tmp.c_str());
            }
        }
    }
    std::lock_guard<std::mutex> guard_;
    int fd_ = -1;
    // One bit for each HiveId: 1 for kHklm, 2 for kHkcu, 4 for kHku.
    unsigned changed_ = 0;
};

// ---- keys

// Where a key lives: a hive and the names from its root.
struct Place {
    int hive;
    // Spelled as the caller gave them; Child folds them when it searches.
    std::vector<std::u16string> path;
};

// What a key handle refers to. It holds paths and no Key pointer, so it survives a re-read of the
// hive and the deletion of the key; each operation walks the paths again and reports
// ERROR_KEY_DELETED if nothing is found.
struct KeyObject : plat::KernelObject {
    // HKCR keys look in the user's classes first, then the machine's; writes go to the last.
    std::vector<Place> places;
    bool implicitRoot = false;  // opened as a predefined root itself: exists even while empty
};

// The predefined keys are sign-extended 32-bit values, as on 64-bit Windows.
bool IsPredefined(HKEY h) {
    // Accepts both the zero-extended and the sign-extended form, for example 0x80000002 and
    // 0xFFFFFFFF80000002.
    auto v = static_cast<uint64_t>(reinterpret_cast<ULONG_PTR>(h));
    uint64_t low = v & 0xFFFFFFFFu, high = v >> 32;
    return low >= 0x80000000u && low <= 0x80000005u && (high == 0 || high == 0xFFFFFFFFu);
}

// Translates a predefined key into hive paths. The order matters for HKCR: lookups try the user's
// classes first, and new keys go to the last place, the machine's.
std::vector<Place> PredefinedPlaces(HKEY h) {
    if (!IsPredefined(h)) return {};
    auto v = reinterpret_cast<ULONG_PTR>(h) & 0xFFFFFFFF;
    switch (v) {
        case 0x80000000:
            return {Place{kHkcu, {u"Software", u"Classes"}}, Place{kHklm, {u"Software", u"Classes"}}};
        case 0x80000001: return {Place{kHkcu, {}}};
        case 0x80000002: return {Place{kHklm, {}}};
        case 0x80000003: return {Place{kHku, {}}};
        case 0x80000005:
            return {Place{kHklm, {u"System", u"CurrentControlSet", u"Hardware Profiles", u"Current"}}};
        // 0x80000004 passes IsPredefined but has no place, so PlacesOf fails and the calls that
        // use it answer ERROR_INVALID_HANDLE.
        default: return {};
    }
}

// The first step of nearly all operations: turns either kind of handle into a private copy of its
// places. It needs no Session, since it does not look at the hives.
bool PlacesOf(HKEY h, std::vector<Place>& places) {
    if (IsPredefined(h)) {
        places = PredefinedPlaces(h);
        return !places.empty();
    }
    auto k = plat::LookupHandleAs<KeyObject>(h);
    if (!k) return false;
    places = k->places;
    return true;
}

// An empty path gives the root itself. With create set, all missing levels are made, and the
// caller must have checked the depth and must mark the hive as changed.
Key* Walk(Key& root, const std::vector<std::u16string>& path, bool create) {
    Key* cur = &root;
    for (const auto& p : path) {
        cur = Child(*cur, p, create);
        if (!cur) return nullptr;
    }
    return cur;
}

// Appends the subkey to each place, so HKCR with "x" becomes Software\Classes\x in both the user's
// and the machine's hive.
std::vector<Place> Below(const std::vector<Place>& places, const std::vector<std::u16string>& sub) {
    std::vector<Place> out = places;
    for (auto& p : out) p.path.insert(p.path.end(), sub.begin(), sub.end());
    return out;
}

// The first place where the key exists.
Key* FindKey(Session& s, const std::vector<Place>& places, int* hive = nullptr) {
    for (const auto& p : places) {
        if (Key* k = Walk(s.Root(p.hive), p.path, false)) {
            // Tells a caller about to write which hive to mark as changed; it is left alone when
            // nothing is found.
            if (hive) *hive = p.hive;
            return k;
        }
    }
    return nullptr;
}

// Checks and splits a subkey argument. Null and empty text both give no parts, meaning the key
// itself; a leading backslash is refused, while doubled and trailing ones vanish in SplitPath.
LSTATUS CheckSubKey(LPCWSTR sub, std::vector<std::u16string>& parts) {
    parts.clear();
    if (!sub) return ERROR_SUCCESS;
    std::u16string_view v(sub);
    if (!v.empty() && v[0] == u'\\') return ERROR_BAD_PATHNAME;
    parts = SplitPath(v);
    for (const auto& p : parts)
        if (p.size() > kMaxKeyName) return ERROR_INVALID_PARAMETER;
    return ERROR_SUCCESS;
}

// A predefined root, or a handle opened as one: such a key exists even with nothing stored.
bool Implicit(HKEY h) {
    if (IsPredefined(h)) return true;
    auto k = plat::LookupHandleAs<KeyObject>(h);
    return k && k->implicitRoot;
}

HKEY NewKeyHandle(std::vector<Place> places, bool implicitRoot = false) {
    auto k = std::make_shared<KeyObject>();
    k->places = std::move(places);
    k->implicitRoot = implicitRoot;
    return static_cast<HKEY>(plat::NewHandle(k));
}

// Linear search that ignores case. The pointer is good only until the key's values are added to or
// removed.
Value* FindValue(Key& k, std::u16string_view name) {
    for (auto& v : k.values)
        if (plat::NamesEqual(v.name, name)) return &v;
    return nullptr;
}

// For HKCR: a value is looked up in the first place where the key has it.
Value* FindValueIn(Session& s, const std::vector<Place>& places, std::u16string_view name, bool& keyFound) {
    // Lets the caller tell a missing key (ERROR_KEY_DELETED) from a key without this value
    // (ERROR_FILE_NOT_FOUND).
    keyFound = false;
    for (const auto& p : places) {
        if (Key* k = Walk(s.Root(p.hive), p.path, false)) {
            keyFound = true;
            if (Value* v = FindValue(*k, name)) return v;
        }
    }
    return nullptr;
}

// The size protocol shared by the query and enumeration calls. Without a buffer it reports only
// the size; a buffer that is too small stays untouched and the needed size is reported. For 6
// bytes of data and a buffer of 4, the size becomes 6 and the result is ERROR_MORE_DATA. The type
// is given in all these cases.
LSTATUS GiveData(const std::vector<BYTE>& data, DWORD type, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    if (lpType) *lpType = type;
    if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
    if (!lpcbData) return ERROR_SUCCESS;
    DWORD need = static_cast<DWORD>(data.size());
    if (!lpData) {
        *lpcbData = need;
        return ERROR_SUCCESS;
    }
    if (*lpcbData < need) {
        *lpcbData = need;
        return ERROR_MORE_DATA;
    }
    if (need) CopyBytes(lpData, data.data(), need);
    *lpcbData = need;
    return ERROR_SUCCESS;
}

// The types whose data the A functions convert between ANSI and UTF-16; other data passes through
// byte for byte.
bool IsStringType(DWORD t) { return t == REG_SZ || t == REG_EXPAND_SZ || t == REG_MULTI_SZ; }

// The subkey names of a key as seen through all its places (HKCR merges), in Windows' order.
std::vector<std::u16string> SubkeyNames(Session& s, const std::vector<Place>& places, bool& found) {
    // Keyed by folded name, which both sorts the names and merges the same key from two places.
    // emplace keeps the first entry, so the spelling in the user's classes wins.
    std::map<std::u16string, std::u16string> names;
    found = false;
    for (const auto& p : places) {
        if (Key* k = Walk(s.Root(p.hive), p.path, false)) {
            found = true;
            for (const auto& [f, sub] : k->subkeys) names.emplace(f, sub->name);
        }
    }
    std::vector<std::u16string> out;
    for (auto& [f, n] : names) out.push_back(n);
    return out;
}

// Collects the values seen through all places, where one from an earlier place hides one of the
// same name from a later place. The pointers lead into the hive trees and are good only while the
// Session is held.
std::vector<const Value*> ValuesOf(Session& s, const std::vector<Place>& places, bool& found) {
    std::vector<const Value*> out;
    found = false;
    for (const auto& p : places) {
        if (Key* k = Walk(s.Root(p.hive), p.path, false)) {
            found = true;
            for (const auto& v : k->values) {
                bool dup = std::any_of(out.begin(), out.end(), [&](const Value* x) { return plat::NamesEqual(x->name, v.name); });
                if (!dup) out.push_back(&v);
            }
        }
    }
    return out;
}

// Works on whole UTF-16 units, so an odd last byte is left out.
std::vector<BYTE> WideToAnsiData(const std::vector<BYTE>& d) {
    std::u16string w(d.size() / 2, u'\0');
    CopyBytes(w.data(), d.data(), w.size() * 2);
    std::string a = plat::core::ToAnsi(w);
    return std::vector<BYTE>(a.begin(), a.end());
}

// Passes the length explicitly, so the zeros between the items of a REG_MULTI_SZ do not end the
// text. The caller must use the size of the result, not cb.
std::vector<BYTE> AnsiToWideData(const BYTE* data, DWORD cb) {
    std::u16string w = plat::core::FromAnsi(std::string_view(reinterpret_cast<const char*>(data), cb));
    std::vector<BYTE> out(w.size() * 2);
    CopyBytes(out.data(), w.data(), out.size());
    return out;
}

// Holds the wide copy of an ANSI argument and keeps null distinct from empty, which matters to
// callees such as RegDeleteTreeW. As a temporary it lives until the end of the full expression,
// long enough for the call it is passed to.
struct WideArg {
    std::u16string text;
    bool null;
    explicit WideArg(LPCSTR s) : text(plat::core::FromAnsi(s)), null(!s) {}
    LPCWSTR get() const { return null ? nullptr : text.c_str(); }
};

}  // namespace

namespace plat::core {

// Adds one rename, or a deletion if the target is empty, to the list that PlatTestReboot carries
// out. On failure it returns false with the last error set. It goes through the public functions,
// so the caller must not hold a Session.
bool RecordPendingRename(const std::u16string& from, const std::u16string& to, bool replace) {
    HKEY k;
    LSTATUS st = RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0,
                                 nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
    if (st != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(st));
        return false;
    }
    std::vector<BYTE> old(0);
    DWORD cb = 0, type = 0;
    // Asks for the size first. A missing value, or one of another type, means starting a new list.
    if (RegQueryValueExW(k, u"PendingFileRenameOperations", nullptr, &type, nullptr, &cb) == ERROR_SUCCESS &&
        type == REG_MULTI_SZ) {
        old.resize(cb);
        RegQueryValueExW(k, u"PendingFileRenameOperations", nullptr, &type, old.data(), &cb);
        old.resize(cb);
    }
    std::u16string list(old.size() / 2, u'\0');
    CopyBytes(list.data(), old.data(), list.size() * 2);
    // pairs of texts (an empty target for a deletion) and one more terminator at the end
    if (!list.empty() && list.back() == 0) list.pop_back();
    list += u"\\??\\" + from;
    list += u'\0';
    if (!to.empty()) list += (replace ? u"!\\??\\" : u"\\??\\") + to;
    list += u'\0';
    // The first zero ended the target, this one ends the list.
    list += u'\0';
    st = RegSetValueExW(k, u"PendingFileRenameOperations", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(list.data()),
                        static_cast<DWORD>(list.size() * 2));
    RegCloseKey(k);
    if (st != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(st));
        return false;
    }
    return true;
}

}  // namespace plat::core

extern "C" {

// Plays the part of a restart: the stored computer name takes effect, then the renames and
// deletions put off by RecordPendingRename are done in the order they were recorded.
void PlatTestReboot(void) {
    HKEY k;
    // the computer name set for the next start takes effect
    WCHAR name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    // In bytes, not characters, as the registry functions count data.
    DWORD cbName = sizeof name, nameType = 0;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName",
                     u"ComputerName", RRF_RT_REG_SZ, &nameType, name, &cbName) == ERROR_SUCCESS &&
        name[0])
        PlatTestSetComputerName(name);
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_ALL_ACCESS,
                      &k) != ERROR_SUCCESS)
        return;
    DWORD cb = 0, type = 0;
    if (RegQueryValueExW(k, u"PendingFileRenameOperations", nullptr, &type, nullptr, &cb) != ERROR_SUCCESS) {
        RegCloseKey(k);
        return;
    }
    // One unit more than needed, so an odd byte count still fits and the buffer is never empty.
    std::u16string list(cb / 2 + 1, u'\0');
    RegQueryValueExW(k, u"PendingFileRenameOperations", nullptr, &type, reinterpret_cast<BYTE*>(list.data()), &cb);
    // Removed before the work starts, so each entry is tried once and a failing one does not come
    // back at the next restart.
    RegDeleteValueW(k, u"PendingFileRenameOperations");
    RegCloseKey(k);
    // pairs of source and target; an empty target deletes, a '!' lets the target be replaced
    std::vector<std::u16string> items;
    size_t i = 0;
    // Cuts the spare unit off again, or it would read as one more item.
    list.resize(cb / 2);
    // Empty items must be kept here, because an empty target means deletion. Source a to delete,
    // then b to c, gives the items a, "", b, c, "": two pairs and the end mark.
    while (i < list.size()) {
        size_t j = list.find(u'\0', i);
        if (j == std::u16string::npos) j = list.size();
        items.push_back(list.substr(i, j - i));
        i = j + 1;
    }
    auto strip = [](std::u16string s) {
        if (s.rfind(u"\\??\\", 0) == 0) s.erase(0, 4);
        return s;
    };
    // Takes an item only together with its partner, so the lone end mark is not read as a source.
    for (size_t p = 0; p + 1 < items.size(); p += 2) {
        if (items[p].empty()) break;
        std::u16string from = strip(items[p]);
        std::u16string to = items[p + 1];
        if (to.empty()) {
            // DeleteFileW does not remove a directory, so that is tried next.
            if (!DeleteFileW(from.c_str())) RemoveDirectoryW(from.c_str());
            continue;
        }
        // The mark must go before strip is called, which looks for the prefix at the very start.
        bool replace = to[0] == u'!';
        if (replace) to.erase(0, 1);
        MoveFileExW(from.c_str(), strip(to).c_str(), MOVEFILE_COPY_ALLOWED | (replace ? MOVEFILE_REPLACE_EXISTING : 0));
    }
}

// Options and access rights are ignored. For HKCR the new handle keeps both places even if the key
// exists in only one, so a key made later in the other is seen through it. After the first check,
// every failure leaves the result null.
LSTATUS WINAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, REGSAM, PHKEY phkResult) {
    if (!phkResult) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    std::vector<Place> places;
    if (!PlacesOf(hKey, places)) return ERROR_INVALID_HANDLE;
    std::vector<std::u16string> sub;
    // ERROR_SUCCESS is 0, so the branch is taken only for an error.
    if (LSTATUS st = CheckSubKey(lpSubKey, sub)) return st;
    auto target = Below(places, sub);
    {
        // Scoped so that the locks are released before the handle is made.
        Session s(false);
        // every place of a predefined root exists implicitly
        bool rootOfHive = sub.empty() && Implicit(hKey);
        if (!rootOfHive && !FindKey(s, target)) return ERROR_FILE_NOT_FOUND;
    }
    *phkResult = NewKeyHandle(std::move(target), sub.empty() && Implicit(hKey));
    return ERROR_SUCCESS;
}

// Gives a predefined key back as it is when no subkey is named; RegCloseKey accepts such a handle
// and does nothing.
LSTATUS WINAPI RegOpenKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult) {
    if (!phkResult) return ERROR_INVALID_PARAMETER;
    if ((!lpSubKey || !*lpSubKey) && IsPredefined(hKey)) {
        *phkResult = hKey;
        return ERROR_SUCCESS;
    }
    return RegOpenKeyExW(hKey, lpSubKey, 0, KEY_ALL_ACCESS, phkResult);
}

// Class, options, access rights and security are ignored. An empty subkey opens the key itself,
// while a null one is refused.
LSTATUS WINAPI RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, LPWSTR, DWORD, REGSAM, const LPSECURITY_ATTRIBUTES,
                               PHKEY phkResult, LPDWORD lpdwDisposition) {
    if (!phkResult || !lpSubKey) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    std::vector<Place> places;
    if (!PlacesOf(hKey, places)) return ERROR_INVALID_HANDLE;
    std::vector<std::u16string> sub;
    if (LSTATUS st = CheckSubKey(lpSubKey, sub)) return st;
    auto target = Below(places, sub);
    // no key deeper than Windows' 512 levels
    for (const auto& p : target)
        if (p.path.size() > kMaxDepth) return ERROR_INVALID_PARAMETER;
    DWORD disposition = REG_OPENED_EXISTING_KEY;
    {
        // Exclusive even if the key turns out to exist, so that no other process can create or
        // delete it between the check and the creation.
        Session s(true);
        // Searches all places, so an HKCR key present only in the user's classes is opened and not
        // made again in the machine's.
        if (!FindKey(s, target) && !(sub.empty() && Implicit(hKey))) {
            // A handle whose own key was deleted must not bring it back by creating something
            // below it.
            if (!Implicit(hKey) && !FindKey(s, places)) return ERROR_KEY_DELETED;
            const Place& where = target.back();  // HKCR makes new keys in the machine's classes
            // Makes the missing levels on the way too: "A\B\C" also creates A and B.
            Walk(s.Root(where.hive), where.path, true);
            s.Changed(where.hive);
            disposition = REG_CREATED_NEW_KEY;
        }
    }
    if (lpdwDisposition) *lpdwDisposition = disposition;
    *phkResult = NewKeyHandle(std::move(target), sub.empty() && Implicit(hKey));
    return ERROR_SUCCESS;
}

LSTATUS WINAPI RegCreateKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult) {
    if (!phkResult) return ERROR_INVALID_PARAMETER;
    if ((!lpSubKey || !*lpSubKey) && IsPredefined(hKey)) {
        *phkResult = hKey;
        return ERROR_SUCCESS;
    }
    // RegCreateKeyExW refuses a null subkey, so null becomes empty text here.
    return RegCreateKeyExW(hKey, lpSubKey ? lpSubKey : u"", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, phkResult, nullptr);
}

// Predefined keys are constants and own nothing, so closing them succeeds without effect.
LSTATUS WINAPI RegCloseKey(HKEY hKey) {
    if (IsPredefined(hKey)) return ERROR_SUCCESS;
    if (!plat::LookupHandleAs<KeyObject>(hKey)) return ERROR_INVALID_HANDLE;
    plat::ReleaseHandle(hKey);
    return ERROR_SUCCESS;
}

// Only checks the handle: each changing call saves its hive when its Session ends, so nothing
// waits to be flushed.
LSTATUS WINAPI RegFlushKey(HKEY hKey) {
    std::vector<Place> places;
    return PlacesOf(hKey, places) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

// A null name means the default value. The missing key is reported before the missing value,
// except for a predefined root, which counts as existing even while empty.
LSTATUS WINAPI RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData,
                                LPDWORD lpcbData) {
    std::vector<Place> places;
    if (!PlacesOf(hKey, places)) return ERROR_INVALID_HANDLE;
    if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
    Session s(false);
    bool keyFound;
    Value* v = FindValueIn(s, places, lpValueName ? lpValueName : u"", keyFound);
    if (!keyFound && !Implicit(hKey)) return ERROR_KEY_DELETED;
    if (!v) return ERROR_FILE_NOT_FOUND;
    return GiveData(v->data, v->type, lpType, lpData, lpcbData);
}

LSTATUS WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData,
                                LPDWORD lpcbData) {
    std::vector<Place> places;
    if (!PlacesOf(hKey, places)) return ERROR_INVALID_HANDLE;
    if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
    std::u16string name = plat::core::FromAnsi(lpValueName);
    Session s(false);
    bool keyFound;
    Value* v = FindValueIn(s, places, name, keyFound);
    if (!keyFound && !Implicit(hKey)) return ERROR_KEY_DELETED;
    if (!v) return ERROR_FILE_NOT_FOUND;
    // Converted before the size is compared, so the caller's sizes count ANSI bytes.
    if (IsStringType(v->type)) return GiveData(WideToAnsiData(v->data), v->type, lpType, lpData, lpcbData);
    return GiveData(v->data, v->type, lpType, lpData, lpcbData);
}

// Writes to the first place where the key exists. An HKCR key present in the user's classes is
// therefore changed there, and the machine's copy only if the user has none.
LSTATUS WINAPI RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData, DWORD cbData) {
    std::vector<Place> places;
    if (!PlacesOf(hKey, places)) return ERROR_INVALID_HANDLE;
    if (!lpData && cbData) return ERROR_NOACCESS;
    if (lpValueName && plat::Wcslen(lpValueName) > kMaxValueName) return ERROR_INVALID_PARAMETER;
    Session s(true);
    int hive = places.back().hive;
    Key* k = FindKey(s, places, &hive);
    // A predefined root may have nothing stored yet, so its path is made in the last place, whose
    // hive was set above. Any other missing key was deleted.
    if (!k && Implicit(hKey)) k = Walk(s.Root(places.back().hive), places.back().path, true);
    if (!k) return ERROR_KEY_DELETED;
    std::u16string name = lpValueName ? lpValueName : u"";
    Value* v = FindValue(*k, name);
    if (!v) {
        k->values.push_back(Value{name, 0, {}});
        // Taken after the push, which may move the existing values.
        v = &k->values.back();
    }
    v->type = dwType;
    // Stored exactly as given, even a string without a terminator; RegGetValueW adds one when
    // reading.
    v->data.assign(lpData, lpData + cbData);
    s.Changed(hive);
    return ERROR_SUCCESS;
}

// String data is converted and its size taken from the result; other types and null data go on
// unchanged.
LSTATUS WINAPI RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                              DWORD cbData) {
    WideArg name(lpValueName);
    if (IsStringType(dwType) && lpData) {
        std::vector<BYTE> w = AnsiToWideData(lpData, cbData);
        return RegSetValueExW(hKey, name.get(), Reserved, dwType, w.data(), static_cast<DWORD>(w.size()));
    }
    return RegSetValueExW(hKey, name.get(), Reserved, dwType, lpData, cbData);
}

// Reads the raw value through RegQueryValueExW, expands variables if wanted, checks the resulting
// type against the flags and then applies the size protocol.
LSTATUS WINAPI RegGetValueW(HKEY hkey, LPCWSTR lpSubKey, LPCWSTR lpValue, DWORD dwFlags, LPDWORD pdwType,
                            PVOID pvData, LPDWORD pcbData) {
    if ((pvData && !pcbData) || !(dwFlags & RRF_RT_ANY)) return ERROR_INVALID_PARAMETER;
    // Replaced by a handle of our own only if a subkey is named; opened records that, so the
    // caller's handle is not closed.
    HKEY k = hkey;
    bool opened = false;
    if (lpSubKey && *lpSubKey) {
        if (LSTATUS st = RegOpenKeyExW(hkey, lpSubKey, 0, KEY_QUERY_VALUE, &k)) return st;
        opened = true;
    }
    DWORD type = 0, cb = 0;
    LSTATUS st = RegQueryValueExW(k, lpValue, nullptr, &type, nullptr, &cb);
    std::vector<BYTE> data;
    if (st == ERROR_SUCCESS) {
        data.resize(cb);
        // The two calls are separate Sessions, so the value may change between them; the data is
        // cut to the size the second one reports.
        st = RegQueryValueExW(k, lpValue, nullptr, &type, data.data(), &cb);
        data.resize(cb);
    }
    if (opened) RegCloseKey(k);
    auto zero = [&] {
        if ((dwFlags & RRF_ZEROONFAILURE) && pvData && pcbData) memset(pvData, 0, *pcbData);
    };
    if (st != ERROR_SUCCESS) {
        zero();
        return st;
    }
    // Done before the type check: an expanded value counts as REG_SZ, so it passes RRF_RT_REG_SZ,
    // and RRF_RT_REG_EXPAND_SZ alone matches only together with RRF_NOEXPAND.
    if (type == REG_EXPAND_SZ && !(dwFlags & RRF_NOEXPAND)) {
        std::u16string text(data.size() / 2, u'\0');
        CopyBytes(text.data(), data.data(), text.size() * 2);
        while (!text.empty() && text.back() == 0) text.pop_back();
        // The count includes the terminator, so the expanded data ends with one.
        DWORD need = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
        std::u16string out(need, u'\0');
        ExpandEnvironmentStringsW(text.c_str(), out.data(), need);
        data.assign(reinterpret_cast<BYTE*>(out.data()), reinterpret_cast<BYTE*>(out.data()) + need * 2);
        type = REG_SZ;
    }
    DWORD allowed = 0;
    switch (type) {
        case REG_NONE: allowed = RRF_RT_REG_NONE; break;
        case REG_SZ: allowed = RRF_RT_REG_SZ; break;
        case REG_EXPAND_SZ: allowed = RRF_RT_REG_EXPAND_SZ; break;
        case REG_BINARY: allowed = RRF_RT_REG_BINARY; break;
        case REG_DWORD: allowed = RRF_RT_REG_DWORD; break;
        case REG_MULTI_SZ: allowed = RRF_RT_REG_MULTI_SZ; break;
        case REG_QWORD: allowed = RRF_RT_REG_QWORD; break;
        default: allowed = 0;
    }
    // A type without a flag of its own gets through only when the caller accepts all types.
    if ((dwFlags & RRF_RT_ANY) != RRF_RT_ANY && !(dwFlags & allowed)) {
        zero();
        return ERROR_UNSUPPORTED_TYPE;
    }
    // a string that was stored without its terminator is given with one
    if (IsStringType(type)) {
        // Completes a half unit first: 61 00 62 becomes 61 00 62 00, and then the terminator is
        // added.
        if (data.size() % 2) data.push_back(0);
        if (data.size() < 2 || data[data.size() - 1] != 0 || data[data.size() - 2] != 0) {
            data.push_back(0);
            data.push_back(0);
        }
    }
    if (pdwType) *pdwType = type;
    st = GiveData(data, type, nullptr, static_cast<LPBYTE>(pvData), pcbData);
    if (st != ERROR_SUCCESS) zero();
    return st;
}

// Reads the default value of a key or of a subkey. The stored type is not checked or reported.
LSTATUS WINAPI RegQueryValueW(HKEY hKey, LPCWSTR lpSubKey, LPWSTR lpData, PLONG lpcbData) {
    HKEY k = hKey;
    bool opened = false;
    if (lpSubKey && *lpSubKey) {
        if (LSTATUS st = RegOpenKeyExW(hKey, lpSubKey, 0, KEY_QUERY_VALUE, &k)) return st;
        opened = true;
    }
    DWORD type = 0, cb = 0;
    std::vector<BYTE> data;
    LSTATUS st = RegQueryValueExW(k, u"", nullptr, &type, nullptr, &cb);
    if (st == ERROR_SUCCESS) {
        data.resize(cb);
        st = RegQueryValueExW(k, u"", nullptr, &type, data.data(), &cb);
    } else if (st == ERROR_FILE_NOT_FOUND) {
        // a key without a default value reads as an empty text
        data.assign(2, 0);
        st = ERROR_SUCCESS;
    }
    if (opened) RegCloseKey(k);
    if (st != ERROR_SUCCESS) return st;
    if (!lpcbData) return lpData ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    DWORD size = static_cast<DWORD>(*lpcbData);
    st = GiveData(data, REG_SZ, nullptr, reinterpret_cast<LPBYTE>(lpData), &size);
    *lpcbData = static_cast<LONG>(size);
    return st;
}

// Sets the default value, creating the subkey if needed. The size argument is ignored; the length
// comes from the text with its terminator, so "ab" stores (2 + 1) * 2 = 6 bytes.
LSTATUS WINAPI RegSetValueW(HKEY hKey, LPCWSTR lpSubKey, DWORD dwType, LPCWSTR lpData, DWORD) {
    if (dwType != REG_SZ || !lpData) return ERROR_INVALID_PARAMETER;
    HKEY k = hKey;
    bool opened = false;
    if (lpSubKey && *lpSubKey) {
        if (LSTATUS st = RegCreateKeyExW(hKey, lpSubKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr)) return st;
        opened = true;
    }
    LSTATUS st = RegSetValueExW(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(lpData),
                                static_cast<DWORD>((plat::Wcslen(lpData) + 1) * 2));
    if (opened) RegCloseKey(k);
    return st;
}

// Removes the value from the first place that has it and stops there. Through HKCR, a machine
// value of the same name hidden until then becomes visible.
LSTATUS WINAPI RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
    std::vector<Place> places;
    if (!PlacesOf(hKey, places)) return ERROR_INVALID_HANDLE;
    Session s(true);
    std::u16string name = lpValueName ? lpValueName : u"";
    bool keyFound = false;
    for (const auto& p : places) {
        Key* k = Walk(s.Root(p.hive), p.path, false);
        if (!k) continue;
        keyFound = true;
        auto it = std::find_if(k->values.begin(), k->values.end(),
                               [&](const Value& v) { return plat::NamesEqual(v.name, name); });
        if (it != k->values.end()) {
            k->values.erase(it);
            s.Changed(p.hive);
            return ERROR_SUCCESS;
        }
    }
    return keyFound || Implicit(hKey) ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
}

LSTATUS WINAPI RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) { return RegDeleteValueW(hKey, WideArg(lpValueName).get()); }

// Shared by the key and tree deletions. Only a null subkey with tree set empties the key and keeps
// it; an empty text names the key itself, which is then removed.
static LSTATUS DeleteKey(HKEY hKey, LPCWSTR lpSubKey, bool tree) {
    std::vector<Place> places;
    if (!PlacesOf(hKey, places)) return ERROR_INVALID_HANDLE;
    std::vector<std::u16string> sub;
    if (LSTATUS st = CheckSubKey(lpSubKey, sub)) return st;
    Session s(true);
    if (tree && !lpSubKey) {
        // the key stays; its values and subkeys go
        bool found = false;
        // Empties the key in every place, unlike the removal below, which stops at the first.
        for (const auto& p : places) {
            Key* k = Walk(s.Root(p.hive), p.path, false);
            if (!k) continue;
            found = true;
            k->values.clear();
            k->subkeys.clear();
            s.Changed(p.hive);
        }
        return found || Implicit(hKey) ? ERROR_SUCCESS : ERROR_KEY_DELETED;
    }
    for (const auto& p : Below(places, sub)) {
        if (p.path.empty()) return ERROR_ACCESS_DENIED;  // the root of a hive
        // A key is removed from its parent's map, so the walk stops one level above it.
        std::vector<std::u16string> parentPath(p.path.begin(), p.path.end() - 1);
        Key* parent = Walk(s.Root(p.hive), parentPath, false);
        if (!parent) continue;
        auto it = parent->subkeys.find(Fold(p.path.back()));
        if (it == parent->subkeys.end()) continue;
        // A plain deletion refuses a key that still has subkeys.
        if (!tree && !it->second->subkeys.empty()) return ERROR_ACCESS_DENIED;
        parent->subkeys.erase(it);
        s.Changed(p.hive);
        // Only the first place that has the key loses it; through HKCR a copy in the machine's
        // classes can still be seen.
        return ERROR_SUCCESS;
    }
    return ERROR_FILE_NOT_FOUND;
}

LSTATUS WINAPI RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) {
    if (!lpSubKey) return ERROR_INVALID_PARAMETER;
    return DeleteKey(hKey, lpSubKey, false);
}
LSTATUS WINAPI RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) {
    if (!lpSubKey) return ERROR_INVALID_PARAMETER;
    return RegDeleteKeyW(hKey, WideArg(lpSubKey).get());
}
LSTATUS WINAPI RegDeleteKeyExW(HKEY hKey, LPCWSTR lpSubKey, REGSAM, DWORD) { return RegDeleteKeyW(hKey, lpSubKey); }
LSTATUS WINAPI RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey) { return DeleteKey(hKey, lpSubKey, true); }
// WideArg keeps a null subkey null, which here means emptying the key and not deleting it.
LSTATUS WINAPI RegDeleteTreeA(HKEY hKey, LPCSTR lpSubKey) { return RegDeleteTreeW(hKey, WideArg(lpSubKey).get()); }

// The index refers to the merged, sorted list, built anew on each call, so creating or deleting
// subkeys between calls shifts the positions.
LSTATUS WINAPI RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD, LPWSTR lpClass,
                             LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
    if (!lpName || !lpcchName) return ERROR_INVALID_PARAMETER;
    std::vector<Place> places;
    if (!PlacesOf(hKey, places)) return ERROR_INVALID_HANDLE;
    Session s(false);
    bool found;
    auto names = SubkeyNames(s, places, found);
    if (!found && !Implicit(hKey)) return ERROR_KEY_DELETED;
    if (dwIndex >= names.size()) return ERROR_NO_MORE_ITEMS;
    const auto& n = names[dwIndex];
    // The size passed in counts the terminator and the one given back does not: "Software" needs
    // room for 9 and reports 8.
    if (*lpcchName <= n.size()) return ERROR_MORE_DATA;
    std::copy(n.begin(), n.end(), lpName);
    lpName[n.size()] = 0;
    *lpcchName = static_cast<DWORD>(n.size());
    if (lpClass && lpcchClass && *lpcchClass) *lpClass = 0;
    if (lpcchClass) *lpcchClass = 0;
    // No write times are stored, so the current time is given.
    if (lpftLastWriteTime) GetSystemTimeAsFileTime(lpftLastWriteTime);
    return ERROR_SUCCESS;
}

LSTATUS WINAPI RegEnumKeyW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, DWORD cchName) {
    // A copy, because the length written back has nowhere to go in this older form.
    DWORD n = cchName;
    return RegEnumKeyExW(hKey, dwIndex, lpName, &n, nullptr, nullptr, nullptr, nullptr);
}

LSTATUS WINAPI RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD, LPSTR lpClass,
                             LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
    if (!lpName || !lpcchName) return ERROR_INVALID_PARAMETER;
    // Room for the longest key name of 255 units and its terminator.
    WCHAR wide[256];
    DWORD n = 256;
    LSTATUS st = RegEnumKeyExW(hKey, dwIndex, wide, &n, nullptr, nullptr, nullptr, lpftLastWriteTime);
    if (st != ERROR_SUCCESS) return st;
    std::string a = plat::core::ToAnsi(std::u16string_view(wide, n));
    // Compared after conversion, since the ANSI length in bytes may differ from the wide length.
    if (*lpcchName <= a.size()) return ERROR_MORE_DATA;
    CopyBytes(lpName, a.c_str(), a.size() + 1);
    *lpcchName = static_cast<DWORD>(a.size());
    if (lpClass && lpcchClass && *lpcchClass) *lpClass = 0;
    if (lpcchClass) *lpcchClass = 0;
    return ERROR_SUCCESS;
}

// Does the work of both enumeration calls; ansi decides how lpValueName is written, whether its
// length counts bytes or UTF-16 units, and whether string data is converted.
static LSTATUS EnumValue(HKEY hKey, DWORD dwIndex, bool ansi, void* lpValueName, LPDWORD lpcchValueName,
                         LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    if (!lpValueName || !lpcchValueName) return ERROR_INVALID_PARAMETER;
    if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
    std::vector<Place> places;
    if (!PlacesOf(hKey, places)) return ERROR_INVALID_HANDLE;
    Session s(false);
    bool found;
    auto values = ValuesOf(s, places, found);
    if (!found && !Implicit(hKey)) return ERROR_KEY_DELETED;
    if (dwIndex >= values.size()) return ERROR_NO_MORE_ITEMS;
    const Value& v = *values[dwIndex];
    std::vector<BYTE> data = ansi && IsStringType(v.type) ? WideToAnsiData(v.data) : v.data;
    if (ansi) {
        std::string a = plat::core::ToAnsi(v.name);
        if (*lpcchValueName <= a.size()) return ERROR_MORE_DATA;
        CopyBytes(lpValueName, a.c_str(), a.size() + 1);
        *lpcchValueName = static_cast<DWORD>(a.size());
    } else {
        if (*lpcchValueName <= v.name.size()) return ERROR_MORE_DATA;
        auto* out = static_cast<LPWSTR>(lpValueName);
        std::copy(v.name.begin(), v.name.end(), out);
        out[v.name.size()] = 0;
        *lpcchValueName = static_cast<DWORD>(v.name.size());
    }
    // The name is already written at this point, so a data buffer that is too small gives
    // ERROR_MORE_DATA with the name filled in.
    return GiveData(data, v.type, lpType, lpData, lpcbData);
}

LSTATUS WINAPI RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName, LPDWORD,
                             LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    return EnumValue(hKey, dwIndex, false, lpValueName, lpcchValueName, lpType, lpData, lpcbData);
}

LSTATUS WINAPI RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName, LPDWORD,
                             LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    return EnumValue(hKey, dwIndex, true, lpValueName, lpcchValueName, lpType, lpData, lpcbData);
}

// Sums up the key as seen through all its places. Name lengths are in UTF-16 units without a
// terminator, so a caller must add one for its buffer; data lengths are in bytes.
LSTATUS WINAPI RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD, LPDWORD lpcSubKeys,
                                LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                                LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                                PFILETIME lpftLastWriteTime) {
    std::vector<Place> places;
    if (!PlacesOf(hKey, places)) return ERROR_INVALID_HANDLE;
    Session s(false);
    bool found, foundValues;
    auto names = SubkeyNames(s, places, found);
    // Walks the same places as SubkeyNames under the same Session, so checking found alone is
    // enough.
    auto values = ValuesOf(s, places, foundValues);
    if (!found && !Implicit(hKey)) return ERROR_KEY_DELETED;
    DWORD maxSub = 0, maxName = 0, maxData = 0;
    for (const auto& n : names) maxSub = std::max<DWORD>(maxSub, static_cast<DWORD>(n.size()));
    for (const Value* v : values) {
        maxName = std::max<DWORD>(maxName, static_cast<DWORD>(v->name.size()));
        maxData = std::max<DWORD>(maxData, static_cast<DWORD>(v->data.size()));
    }
    if (lpClass && lpcchClass && *lpcchClass) *lpClass = 0;
    if (lpcchClass) *lpcchClass = 0;
    if (lpcSubKeys) *lpcSubKeys = static_cast<DWORD>(names.size());
    if (lpcbMaxSubKeyLen) *lpcbMaxSubKeyLen = maxSub;
    if (lpcbMaxClassLen) *lpcbMaxClassLen = 0;
    if (lpcValues) *lpcValues = static_cast<DWORD>(values.size());
    if (lpcbMaxValueNameLen) *lpcbMaxValueNameLen = maxName;
    if (lpcbMaxValueLen) *lpcbMaxValueLen = maxData;
    if (lpcbSecurityDescriptor) *lpcbSecurityDescriptor = 0;
    if (lpftLastWriteTime) GetSystemTimeAsFileTime(lpftLastWriteTime);
    return ERROR_SUCCESS;
}

LSTATUS WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult) {
    return RegOpenKeyExW(hKey, WideArg(lpSubKey).get(), ulOptions, samDesired, phkResult);
}
LSTATUS WINAPI RegOpenKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult) {
    return RegOpenKeyW(hKey, WideArg(lpSubKey).get(), phkResult);
}
LSTATUS WINAPI RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR, DWORD dwOptions, REGSAM samDesired,
                               const LPSECURITY_ATTRIBUTES sa, PHKEY phkResult, LPDWORD lpdwDisposition) {
    return RegCreateKeyExW(hKey, WideArg(lpSubKey).get(), Reserved, nullptr, dwOptions, samDesired, sa, phkResult,
                           lpdwDisposition);
}
LSTATUS WINAPI RegCreateKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult) {
    return RegCreateKeyW(hKey, WideArg(lpSubKey).get(), phkResult);
}

}  // extern "C"
