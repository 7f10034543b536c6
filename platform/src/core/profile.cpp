// Profile (ini) files with Windows' reading rules: sections and keys without regard to case,
// names and values trimmed, one pair of quotes taken off a value, Windows' truncation results.
// A file is ANSI (code page 932) or UTF-16LE with a byte order mark; it is written back in the
// form it has, and a new file is ANSI.
#include <sys/stat.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "core/core.h"
#include "internal/paths.h"
#include "internal/strings.h"
#include "plat/test_files.h"
#include "plat/testing.h"
#include "winbase.h"
#include "winerror.h"
#include "winnls.h"

using plat::core::CopyBytes;

namespace fs = std::filesystem;

namespace {

// Serves the Windows profile calls from ini files held as lists of lines. A read loads the file
// through a cache checked against its stat data, finds section and key by classifying lines, and
// copies a Result out in wide or ANSI form. A write goes through Change, which loads, edits and
// saves while holding both the process lock and a lock file. Load and Save touch the cache without
// locking, so their callers must hold g_lock. ANSI entry points convert their arguments and join
// the wide path.
enum class Encoding { Ansi, Utf16, Utf8 };

// Lines are kept without their line ends. The defaults describe a missing file, which is why a new
// one is written as ANSI.
struct IniFile {
    bool exists = false;
    Encoding encoding = Encoding::Ansi;
    std::vector<std::u16string> lines;
};

std::mutex g_lock;  // one reader or writer of profile files at a time in this process

// Only spaces and tabs count as blank. The result is a view into the caller's text and must not
// outlive it.
std::u16string_view Trim(std::u16string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == u' ' || s[b] == u'\t')) ++b;
    while (e > b && (s[e - 1] == u' ' || s[e - 1] == u'\t')) --e;
    return s.substr(b, e - b);
}

// Used for the caller's default text, whose leading blanks are kept.
std::u16string_view TrimEnd(std::u16string_view s) {
    size_t e = s.size();
    while (e > 0 && (s[e - 1] == u' ' || s[e - 1] == u'\t')) --e;
    return s.substr(0, e);
}

// What one line of a profile file is.
struct Line {
    enum Kind { Blank, Comment, Section, Entry } kind;
    // Both views point into the line that was classified, so they die when that line is changed or
    // erased.
    std::u16string_view name;   // section name or key
    std::u16string_view value;  // an entry's value, trimmed
    // Key lookups pass over an entry without an equals sign, but whole-section reads still return
    // it.
    bool hasEquals = false;
};

// The first visible character decides the kind, so a semicolon before a bracket makes a comment.
// Only the first equals sign splits an entry: " Key = a=b " gives the name "Key" and the value
// "a=b".
Line Classify(std::u16string_view raw) {
    std::u16string_view t = Trim(raw);
    if (t.empty()) return {Line::Blank, {}, {}};
    if (t[0] == u';') return {Line::Comment, {}, {}};
    if (t[0] == u'[') {
        size_t close = t.find(u']');
        // Text after the closing bracket is ignored, so "[ Setup ] x" names "Setup". Without a
        // closing bracket the rest of the line is the name.
        std::u16string_view name = t.substr(1, close == std::u16string_view::npos ? std::u16string_view::npos : close - 1);
        return {Line::Section, Trim(name), {}};
    }
    size_t eq = t.find(u'=');
    if (eq == std::u16string_view::npos) return {Line::Entry, t, {}, false};
    return {Line::Entry, Trim(t.substr(0, eq)), Trim(t.substr(eq + 1)), true};
}

// A relative name means the Windows folder.
std::u16string ProfilePath(LPCWSTR fileName) {
    std::u16string name = fileName ? fileName : u"win.ini";
    // A drive letter or a leading slash makes a path absolute. Anything else, even with folders in
    // it, is put under the Windows folder: "app\a.ini" becomes "C:\Windows\app\a.ini".
    bool absolute = (name.size() >= 2 && name[1] == u':') || (!name.empty() && (name[0] == u'\\' || name[0] == u'/'));
    return absolute ? name : u"C:\\Windows\\" + name;
}

// Files read lately, by host path, while they stay as they were on disk (readers of large
// setup files ask for many keys one by one).
struct Cached {
    // Taken from the open descriptor before the content was read, and compared on the next load.
    struct stat st;
    IniFile file;
};
std::map<std::string, Cached>& Cache() {
    static auto* cache = new std::map<std::string, Cached>;
    return *cache;
}

// When set, Load also caches files that changed only moments ago.
bool g_keepFresh = false;

void ResetProfiles() {
    std::lock_guard<std::mutex> guard(g_lock);
    Cache().clear();
    g_keepFresh = false;
}

[[maybe_unused]] const bool g_registered = [] {
    PlatRegisterResetHook(&ResetProfiles);
    return true;
}();

// The change time too: writes under a frozen test clock all carry one modification time.
bool Unchanged(const struct stat& a, const struct stat& b) {
    // The inode matters because Save replaces a file by renaming a new one over it, which can
    // leave size and times looking alike.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Lines end in CR LF, LF or a lone CR.
std::vector<std::u16string> SplitLines(const std::u16string& text) {
    // "a", CR LF, CR LF, "b" gives three lines, the middle one empty. A line end at the very end
    // of the text adds no further line.
    std::vector<std::u16string> lines;
    size_t i = 0;
    while (i < text.size()) {
        size_t j = text.find_first_of(u"\r\n", i);
        if (j == std::u16string::npos) j = text.size();
        lines.push_back(text.substr(i, j - i));
        i = j + 1;
        // The LF of a CR LF pair is skipped here, or every such pair would produce an extra empty
        // line.
        if (j < text.size() && text[j] == u'\r' && i < text.size() && text[i] == u'\n') ++i;
    }
    return lines;
}

// Returns a copy, so a caller can edit the lines without touching the cache. A path that cannot be
// mapped or opened gives an empty file with exists false, and no error is set here.
IniFile Load(const std::u16string& winPath) {
    IniFile f;
    fs::path host;
    if (plat::MapPath(winPath, host) != ERROR_SUCCESS) return f;
    int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        Cache().erase(host.native());
        return f;
    }
    struct stat st;
    // The stat comes before the read: if the file changes in between, the stored data is already
    // out of date and the next load reads again.
    bool haveStat = fstat(fd, &st) == 0;
    if (haveStat) {
        auto it = Cache().find(host.native());
        if (it != Cache().end() && Unchanged(it->second.st, st)) {
            close(fd);
            return it->second.file;
        }
    }
    std::string bytes;
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) bytes.append(buf, static_cast<size_t>(n));
    close(fd);
    f.exists = true;
    std::u16string text;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
        f.encoding = Encoding::Utf16;
        // A trailing odd byte is dropped: 7 bytes are the mark plus two whole characters.
        text.resize((bytes.size() - 2) / 2);
        CopyBytes(text.data(), bytes.data() + 2, text.size() * 2);
    } else if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        f.encoding = Encoding::Utf8;
        text = plat::FromUtf8(std::string_view(bytes).substr(3));
    } else {
        // Without a byte order mark the bytes are taken as ANSI, even if they happen to be valid
        // UTF-8.
        text = plat::core::FromAnsi(bytes);
    }
    f.lines = SplitLines(text);
    // a file changed in the same tick as this read could change again unseen: not kept
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    // Milliseconds since the last change. Changed at 5.990 s and read at 6.005 s gives 1000 - 985
    // = 15, too recent to be cached.
    long long ageMs = (now.tv_sec - st.st_ctim.tv_sec) * 1000LL + (now.tv_nsec - st.st_ctim.tv_nsec) / 1000000;
    if (haveStat && (ageMs > 20 || g_keepFresh)) {
        // Once more than 64 files are held the whole cache is emptied, which bounds it without
        // tracking use.
        if (Cache().size() > 64) Cache().clear();
        Cache()[host.native()] = Cached{st, f};
    }
    return f;
}

// Writes the whole file again from its lines. Every line, the last included, ends in CR LF, so
// other line ends are normalised by any change.
bool Save(const std::u16string& winPath, const IniFile& f) {
    fs::path host;
    DWORD err = plat::MapPath(winPath, host);
    if (err != ERROR_SUCCESS) {
        SetLastError(err);
        return false;
    }
    std::u16string text;
    for (const auto& l : f.lines) text += l + u"\r\n";
    std::string bytes;
    if (f.encoding == Encoding::Utf16) {
        // The mark has to be written back, or the next load would take the text for ANSI.
        bytes = "\xFF\xFE";
        bytes.append(reinterpret_cast<const char*>(text.data()), text.size() * 2);
    } else if (f.encoding == Encoding::Utf8) {
        bytes = "\xEF\xBB\xBF" + plat::ToUtf8(text);
    } else {
        bytes = plat::core::ToAnsi(text);
    }
    // Dropped before anything is written, so that whatever happens below, the next load looks at
    // the disk.
    Cache().erase(host.native());
    struct stat old;
    bool replacing = stat(host.c_str(), &old) == 0;
    // rename asks for write permission on the folder, not on the file it replaces, so a read-only
    // file has to be refused explicitly.
    if (replacing && (S_ISDIR(old.st_mode) || !(old.st_mode & S_IWUSR))) {  // a folder or a read-only file
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    // The new text goes to a file of its own beside the old one and replaces it whole, so a
    // reader sees the old file or the new one, never a part, and a full disk leaves the old.
    std::string tmpl = (host.parent_path() / ("." + host.filename().string() + ".XXXXXX")).string();
    // mkostemp writes the chosen name into tmpl, which the later steps use. The file is in the
    // same folder because rename cannot cross file systems.
    int fd = mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) {
        SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED);
        return false;
    }
    // Valid only while fd is open; the failure paths after close clean up by themselves.
    auto fail = [&](DWORD error) {
        close(fd);
        unlink(tmpl.c_str());
        SetLastError(error);
        return false;
    };
    size_t done = 0;
    // write may take only part of the data, so the loop goes on from what is done. An interrupted
    // call is repeated, and a result of zero counts as an error because retrying it might never
    // end.
    while (done < bytes.size()) {
        ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return fail(w < 0 && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) ? ERROR_DISK_FULL
                                                                                                : ERROR_WRITE_FAULT);
        done += static_cast<size_t>(w);
    }
    // mkostemp creates the file for its owner alone, so the old file's permission bits are carried
    // over.
    if (replacing) fchmod(fd, old.st_mode & 07777);
    FILETIME now;
    // Under a test clock the modification time is set to the clock's time, and the access time is
    // left as it is.
    if (plat::core::TestClockNow(&now)) {
        struct timespec times[2] = {{0, UTIME_OMIT}, plat::core::ToTimespec(now)};
        futimens(fd, times);
    }
    // Some file systems report a write error only at close, so this is checked while the old file
    // is still in place.
    if (close(fd) != 0) {
        unlink(tmpl.c_str());
        SetLastError(ERROR_WRITE_FAULT);
        return false;
    }
    // the file's other attributes (hidden, system) go with its text
    if (replacing) {
        // Stored on the temporary file before the rename, so the new text does not appear without
        // them. A plain normal or archive file needs nothing stored.
        DWORD attributes = plat::core::AttributesOf(host, old);
        if (attributes != FILE_ATTRIBUTE_NORMAL && attributes != FILE_ATTRIBUTE_ARCHIVE)
            plat::core::StoreAttributes(tmpl, attributes);
    }
    if (rename(tmpl.c_str(), host.c_str()) != 0) {
        unlink(tmpl.c_str());
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    return true;
}

// Writers of one profile file in other processes wait for this: a lock on a file beside it.
class FileLock {
public:
    // The lock needs a file of its own: Save replaces the profile file, so a lock on that one
    // would stay with the old inode and not stop the next writer. If the path cannot be mapped or
    // the lock file opened, the object holds no lock and the caller carries on.
    explicit FileLock(const std::u16string& winPath) {
        fs::path host;
        if (plat::MapPath(winPath, host) != ERROR_SUCCESS) return;
        fs::path lock = host.parent_path() / ("." + host.filename().string() + ".lock");
        fd_ = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0) return;
        // Start and length stay zero, which covers the whole file. These locks belong to the
        // process and do not hold back its other threads; g_lock does that.
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        // Waits until the other process lets go, and starts again if a signal interrupts the wait.
        while (fcntl(fd_, F_SETLKW, &fl) != 0 && errno == EINTR) {
        }
    }
    ~FileLock() {
        if (fd_ >= 0) close(fd_);  // closing drops the lock
    }
    // A copy would close the same descriptor a second time.
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_ = -1;
};

// The lines [begin, end) of the first section of that name (begin is its header); nullopt when missing.
std::optional<std::pair<size_t, size_t>> FindSection(const IniFile& f, std::u16string_view name) {
    for (size_t i = 0; i < f.lines.size(); ++i) {
        Line l = Classify(f.lines[i]);
        if (l.kind != Line::Section || !plat::NamesEqual(l.name, Trim(name))) continue;
        size_t end = i + 1;
        while (end < f.lines.size() && Classify(f.lines[end]).kind != Line::Section) ++end;
        return std::make_pair(i, end);
    }
    return std::nullopt;
}

// The index returned counts from the start of the file, not of the section, and holds until lines
// are inserted or erased. Of duplicate keys the first wins.
std::optional<size_t> FindKey(const IniFile& f, std::pair<size_t, size_t> sec, std::u16string_view key) {
    for (size_t i = sec.first + 1; i < sec.second; ++i) {
        Line l = Classify(f.lines[i]);
        if (l.kind == Line::Entry && l.hasEquals && plat::NamesEqual(l.name, Trim(key))) return i;
    }
    return std::nullopt;
}

// Both ends must carry the same quote, and only one pair goes. A lone quote character is shorter
// than two and stays.
std::u16string Unquote(std::u16string_view v) {
    if (v.size() >= 2 && (v[0] == u'"' || v[0] == u'\'') && v.back() == v[0]) return std::u16string(v.substr(1, v.size() - 2));
    return std::u16string(v);
}

// The result of a read, before it is copied out in the W or A form.
struct Result {
    bool list = false;  // a list of names (double terminator) rather than one text
    std::u16string text;
    std::vector<std::u16string> items;
};

// The null arguments choose the kind of read: no section lists the section names, no key lists the
// keys of a section, and both together fetch one value or the default.
Result ReadString(LPCWSTR app, LPCWSTR key, LPCWSTR def, LPCWSTR file) {
    std::lock_guard<std::mutex> guard(g_lock);
    IniFile f = Load(ProfilePath(file));
    Result r;
    if (!app) {
        r.list = true;
        for (const auto& raw : f.lines) {
            Line l = Classify(raw);
            if (l.kind == Line::Section) r.items.emplace_back(l.name);
        }
    } else if (!key) {
        r.list = true;
        if (auto sec = FindSection(f, app))
            for (size_t i = sec->first + 1; i < sec->second; ++i) {
                Line l = Classify(f.lines[i]);
                if (l.kind == Line::Entry && l.hasEquals) r.items.emplace_back(l.name);  // a line without '=' is no key
            }
    } else {
        std::optional<size_t> at;
        // If the first section of that name lacks the key, a later section of the same name is not
        // tried.
        if (auto sec = FindSection(f, app)) at = FindKey(f, *sec, key);
        if (at)
            r.text = Unquote(Classify(f.lines[*at]).value);
        else
            r.text = std::u16string(TrimEnd(def ? std::u16string_view(def) : std::u16string_view()));
    }
    // A missing file still yields the default or an empty list; only the last error tells the
    // caller about it.
    SetLastError(f.exists ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
    return r;
}

// Rebuilds each entry as name=value with the blanks around both removed. Quotes stay on here,
// unlike in a read of a single key, and comments and blank lines are left out.
std::vector<std::u16string> ReadSection(LPCWSTR app, LPCWSTR file) {
    std::lock_guard<std::mutex> guard(g_lock);
    IniFile f = Load(ProfilePath(file));
    std::vector<std::u16string> lines;
    if (auto sec = FindSection(f, app ? app : u""))
        for (size_t i = sec->first + 1; i < sec->second; ++i) {
            Line l = Classify(f.lines[i]);
            if (l.kind != Line::Entry) continue;
            lines.push_back(l.hasEquals ? std::u16string(l.name) + u"=" + std::u16string(l.value) : std::u16string(l.name));
        }
    SetLastError(f.exists ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
    return lines;
}

// Copies one text: cut to size-1 when it does not fit.
template <class C>
DWORD CopyText(const std::basic_string<C>& s, C* buf, DWORD size, size_t cut) {
    // The cut must be below size so that the terminator has room.
    if (!buf || size == 0) return 0;
    size_t n = std::min<size_t>(s.size(), cut);
    std::copy(s.begin(), s.begin() + static_cast<long>(n), buf);
    buf[n] = 0;
    // The terminator is not counted: "hello" into a buffer of 4 stores "hel" and returns 3.
    return static_cast<DWORD>(n);
}

// Copies a list of names, each ended by a terminator and the list by one more; when it does
// not fit, as much as fits in size-2 and two terminators, returning size-2.
template <class C>
DWORD CopyList(const std::vector<std::basic_string<C>>& items, C* buf, DWORD size,
               size_t (*safeCut)(const std::basic_string<C>&, size_t)) {
    if (!buf || size == 0) return 0;
    // "ab" and "c" are joined into 5 characters, a terminator after each, and the closing
    // terminator makes 6.
    std::basic_string<C> all;
    for (const auto& it : items) {
        all += it;
        all += C(0);
    }
    // An empty list still gets both terminators when there is room, so a caller that walks the
    // list stops at once.
    if (items.empty()) {
        buf[0] = 0;
        if (size > 1) buf[1] = 0;
        return 0;
    }
    if (all.size() + 1 <= size) {
        std::copy(all.begin(), all.end(), buf);
        buf[all.size()] = 0;
        return static_cast<DWORD>(all.size());
    }
    if (size < 2) {
        buf[0] = 0;
        return 0;
    }
    // With the 6 characters above and a size of 5, the cut is 3: "ab" and its terminator are
    // copied, two zeros follow, and 3 is returned.
    size_t n = safeCut(all, size - 2);
    std::copy(all.begin(), all.begin() + static_cast<long>(n), buf);
    // safeCut may stop short of size - 2. The gap is filled with zeros, though the count returned
    // stays size - 2.
    for (size_t i = n; i < size; ++i) buf[i] = 0;
    return size - 2;
}

size_t WideCut(const std::u16string&, size_t max) { return max; }

// An ANSI cut keeps double-byte characters whole.
size_t AnsiCut(const std::string& s, size_t max) {
    // The walk has to start at the beginning, because the second byte of a character can look like
    // a lead byte. Two double-byte characters with a limit of 3 are cut at 2.
    size_t i = 0;
    while (i < s.size()) {
        // A lead byte at the end of the text or before a terminator counts alone, so the step
        // never swallows the end of a list item.
        size_t step = IsDBCSLeadByte(static_cast<BYTE>(s[i])) && i + 1 < s.size() && s[i + 1] != 0 ? 2 : 1;
        if (i + step > max) break;
        i += step;
    }
    return i;
}

DWORD GiveW(const Result& r, LPWSTR buf, DWORD size) {
    if (r.list) return CopyList<char16_t>(r.items, buf, size, WideCut);
    // Size zero is handled apart because size - 1 would wrap to a huge number.
    return CopyText<char16_t>(r.text, buf, size, size ? size - 1 : 0);
}

// The text is converted before it is measured, so sizes and results count bytes, not characters.
DWORD GiveA(const Result& r, LPSTR buf, DWORD size) {
    if (r.list) {
        std::vector<std::string> items;
        for (const auto& it : r.items) items.push_back(plat::core::ToAnsi(it));
        return CopyList<char>(items, buf, size, AnsiCut);
    }
    std::string text = plat::core::ToAnsi(r.text);
    return CopyText<char>(text, buf, size, size ? AnsiCut(text, size - 1) : 0);
}

// Reads leading digits and stops at the first other character: "12abc" gives 12 and "abc" gives 0.
// The default is used only for empty text.
UINT ParseInt(const std::u16string& s, INT def) {
    std::u16string_view t = Trim(s);
    if (t.empty()) return static_cast<UINT>(def);
    size_t i = 0;
    bool negative = false;
    // The index moves past either sign, but only a minus is remembered.
    if (t[i] == u'-' || t[i] == u'+') negative = t[i++] == u'-';
    unsigned base = 10;
    // Needs a character after the zero, so a plain "0" stays decimal.
    if (i + 1 < t.size() && t[i] == u'0' && (t[i + 1] == u'x' || t[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    UINT v = 0;
    for (; i < t.size(); ++i) {
        char16_t c = t[i];
        unsigned d;
        if (c >= u'0' && c <= u'9') d = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f') d = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F') d = c - u'A' + 10;
        else break;
        // "0x1F" runs 1, then 1 * 16 + 15 = 31. Values too large for 32 bits wrap around.
        v = v * base + d;
    }
    // Negation in unsigned arithmetic: "-5" gives 4294967291, which reads as -5 when cast to INT.
    return negative ? 0u - v : v;
}

// Every change of a profile file goes through here: load, change, save.
template <class F>
BOOL Change(LPCWSTR file, F change) {
    // The file is loaded only after both locks are held, so an edit just made by another process
    // is not overwritten with older lines. Both are held until Save has returned.
    std::lock_guard<std::mutex> guard(g_lock);
    std::u16string path = ProfilePath(file);
    FileLock lock(path);
    IniFile f = Load(path);
    // The callback returns false when it left the lines alone. Deleting a missing key therefore
    // succeeds without writing, and creates no file.
    if (!change(f)) return TRUE;  // nothing to change
    return Save(path, f) ? TRUE : FALSE;
}

// Only the key is trimmed; the value is written as given, and no quotes are added.
std::u16string EntryLine(std::u16string_view key, std::u16string_view value) {
    return std::u16string(Trim(key)) + u"=" + std::u16string(value);
}

// Keeps null apart from empty text, since null selects another operation in the wide functions.
// The pointer from get is valid only while this object lives.
struct WideArg {
    std::u16string text;
    bool null;
    explicit WideArg(LPCSTR s) : text(plat::core::FromAnsi(s)), null(!s) {}
    LPCWSTR get() const { return null ? nullptr : text.c_str(); }
};

}  // namespace

extern "C" {

// Affects loads from now on; entries already cached stay.
void PlatTestProfileKeepFresh(BOOL keep) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_keepFresh = keep != FALSE;
}

DWORD WINAPI GetPrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault, LPWSTR lpReturnedString,
                                      DWORD nSize, LPCWSTR lpFileName) {
    DWORD err;
    Result r = ReadString(lpAppName, lpKeyName, lpDefault, lpFileName);
    // Saved so that nothing done while copying out can replace the result of the read.
    err = GetLastError();
    DWORD n = GiveW(r, lpReturnedString, nSize);
    SetLastError(err);
    return n;
}

DWORD WINAPI GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault, LPSTR lpReturnedString,
                                      DWORD nSize, LPCSTR lpFileName) {
    WideArg app(lpAppName), key(lpKeyName), def(lpDefault), file(lpFileName);
    Result r = ReadString(app.get(), key.get(), def.get(), file.get());
    DWORD err = GetLastError();
    DWORD n = GiveA(r, lpReturnedString, nSize);
    SetLastError(err);
    return n;
}

UINT WINAPI GetPrivateProfileIntW(LPCWSTR lpAppName, LPCWSTR lpKeyName, INT nDefault, LPCWSTR lpFileName) {
    // Null names would turn the read into a list, which has no text to parse.
    if (!lpAppName || !lpKeyName) return static_cast<UINT>(nDefault);
    // The empty default lets ParseInt treat a missing key like an empty value, so both give
    // nDefault.
    Result r = ReadString(lpAppName, lpKeyName, u"", lpFileName);
    return ParseInt(r.text, nDefault);
}

UINT WINAPI GetPrivateProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName, INT nDefault, LPCSTR lpFileName) {
    WideArg app(lpAppName), key(lpKeyName), file(lpFileName);
    return GetPrivateProfileIntW(app.get(), key.get(), nDefault, file.get());
}

DWORD WINAPI GetPrivateProfileSectionW(LPCWSTR lpAppName, LPWSTR lpReturnedString, DWORD nSize, LPCWSTR lpFileName) {
    Result r;
    r.list = true;
    r.items = ReadSection(lpAppName, lpFileName);
    DWORD err = GetLastError();
    DWORD n = GiveW(r, lpReturnedString, nSize);
    SetLastError(err);
    return n;
}

DWORD WINAPI GetPrivateProfileSectionA(LPCSTR lpAppName, LPSTR lpReturnedString, DWORD nSize, LPCSTR lpFileName) {
    WideArg app(lpAppName), file(lpFileName);
    Result r;
    r.list = true;
    r.items = ReadSection(app.get(), file.get());
    DWORD err = GetLastError();
    DWORD n = GiveA(r, lpReturnedString, nSize);
    SetLastError(err);
    return n;
}

DWORD WINAPI GetPrivateProfileSectionNamesW(LPWSTR lpszReturnBuffer, DWORD nSize, LPCWSTR lpFileName) {
    // A null section name selects the list of sections, and the other two arguments are then not
    // looked at.
    return GetPrivateProfileStringW(nullptr, nullptr, nullptr, lpszReturnBuffer, nSize, lpFileName);
}

DWORD WINAPI GetPrivateProfileSectionNamesA(LPSTR lpszReturnBuffer, DWORD nSize, LPCSTR lpFileName) {
    return GetPrivateProfileStringA(nullptr, nullptr, nullptr, lpszReturnBuffer, nSize, lpFileName);
}

// The null arguments choose the edit: a null key removes the section, a null string removes the
// key, and otherwise the key is set.
BOOL WINAPI WritePrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpString, LPCWSTR lpFileName) {
    if (!lpAppName) {
        if (!lpKeyName && !lpString) return TRUE;  // a flush: nothing is held back
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return Change(lpFileName, [&](IniFile& f) {
        auto sec = FindSection(f, lpAppName);
        if (!lpKeyName) {  // the whole section goes
            if (!sec) return false;
            // Takes the header and everything up to the next header, comments and blank lines
            // included.
            f.lines.erase(f.lines.begin() + static_cast<long>(sec->first), f.lines.begin() + static_cast<long>(sec->second));
            return true;
        }
        if (!lpString) {  // the key goes
            if (!sec) return false;
            auto at = FindKey(f, *sec, lpKeyName);
            if (!at) return false;
            f.lines.erase(f.lines.begin() + static_cast<long>(*at));
            return true;
        }
        if (!sec) {
            // a new section goes at the end, after the last line that says something
            while (!f.lines.empty() && Trim(f.lines.back()).empty()) f.lines.pop_back();
            f.lines.push_back(u"[" + std::u16string(Trim(lpAppName)) + u"]");
            f.lines.push_back(EntryLine(lpKeyName, lpString));
            return true;
        }
        // EntryLine builds a new string before the assignment, so the name can be read from the
        // very line being replaced. A later duplicate of the key stays as it is.
        if (auto at = FindKey(f, *sec, lpKeyName)) {
            // the key keeps the spelling it has in the file
            f.lines[*at] = EntryLine(Classify(f.lines[*at]).name, lpString);
            return true;
        }
        // Steps back over blank lines so the new key joins the others and the gap before the next
        // section stays. With the header on 2, keys on 3 and 4, a blank on 5 and the next header
        // on 6, it goes in at 5.
        size_t insert = sec->second;
        while (insert > sec->first + 1 && Trim(f.lines[insert - 1]).empty()) --insert;
        f.lines.insert(f.lines.begin() + static_cast<long>(insert), EntryLine(lpKeyName, lpString));
        return true;
    });
}

BOOL WINAPI WritePrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString, LPCSTR lpFileName) {
    WideArg app(lpAppName), key(lpKeyName), value(lpString), file(lpFileName);
    return WritePrivateProfileStringW(app.get(), key.get(), value.get(), file.get());
}

// Null entries remove the section with its header, while an empty list keeps the header and clears
// the entries.
static BOOL WriteSection(LPCWSTR lpAppName, const std::vector<std::u16string>* entries, LPCWSTR lpFileName) {
    if (!lpAppName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return Change(lpFileName, [&](IniFile& f) {
        auto sec = FindSection(f, lpAppName);
        if (!entries) {
            if (!sec) return false;
            f.lines.erase(f.lines.begin() + static_cast<long>(sec->first), f.lines.begin() + static_cast<long>(sec->second));
            return true;
        }
        std::vector<std::u16string> body;
        for (const auto& e : *entries) {
            // Only entries are taken over, so a header inside the supplied text cannot start
            // another section.
            Line l = Classify(e);
            if (l.kind == Line::Entry) body.push_back(l.hasEquals ? EntryLine(l.name, l.value) : std::u16string(l.name));
        }
        if (!sec) {
            while (!f.lines.empty() && Trim(f.lines.back()).empty()) f.lines.pop_back();
            f.lines.push_back(u"[" + std::u16string(Trim(lpAppName)) + u"]");
            f.lines.insert(f.lines.end(), body.begin(), body.end());
            return true;
        }
        // the entries of the section are replaced; its comments and blank lines at the end stay
        size_t end = sec->second;
        while (end > sec->first + 1 && Trim(f.lines[end - 1]).empty()) --end;
        // The + 1 keeps the header line, with the spelling it has in the file.
        f.lines.erase(f.lines.begin() + static_cast<long>(sec->first) + 1, f.lines.begin() + static_cast<long>(end));
        f.lines.insert(f.lines.begin() + static_cast<long>(sec->first) + 1, body.begin(), body.end());
        return true;
    });
}

BOOL WINAPI WritePrivateProfileSectionW(LPCWSTR lpAppName, LPCWSTR lpString, LPCWSTR lpFileName) {
    if (!lpString) return WriteSection(lpAppName, nullptr, lpFileName);
    std::vector<std::u16string> entries;
    // The input is a run of terminated strings closed by an empty one. Each step skips a string
    // and its terminator, so "a=1", "b=2" and the empty string give two entries.
    for (LPCWSTR p = lpString; *p; p += plat::Wcslen(p) + 1) entries.emplace_back(p);
    return WriteSection(lpAppName, &entries, lpFileName);
}

BOOL WINAPI WritePrivateProfileSectionA(LPCSTR lpAppName, LPCSTR lpString, LPCSTR lpFileName) {
    WideArg app(lpAppName), file(lpFileName);
    if (!lpString) return WriteSection(app.get(), nullptr, file.get());
    std::vector<std::u16string> entries;
    // Split into strings before conversion, because a single conversion would end at the first
    // terminator.
    for (LPCSTR p = lpString; *p; p += strlen(p) + 1) entries.push_back(plat::core::FromAnsi(p));
    return WriteSection(app.get(), &entries, file.get());
}

DWORD WINAPI GetProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault, LPWSTR lpReturnedString,
                               DWORD nSize) {
    // The bare name is resolved by ProfilePath to the file in the Windows folder.
    return GetPrivateProfileStringW(lpAppName, lpKeyName, lpDefault, lpReturnedString, nSize, u"win.ini");
}

UINT WINAPI GetProfileIntW(LPCWSTR lpAppName, LPCWSTR lpKeyName, INT nDefault) {
    return GetPrivateProfileIntW(lpAppName, lpKeyName, nDefault, u"win.ini");
}

BOOL WINAPI WriteProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpString) {
    return WritePrivateProfileStringW(lpAppName, lpKeyName, lpString, u"win.ini");
}

}  // extern "C"
