// The localisation catalogue, the text lookup order, label decorations, decimal texts and the
// combo value tables.
#include <wchar16.h>

#include <cstring>

#include "settings.h"

namespace {
// A plain pointer without ownership: setting another catalogue does not free the old one, and
// FreeLrcCatalog does not reset it. Clear it before freeing the catalogue it points to.
LrcCatalog* g_catalog = nullptr;
HMODULE g_resourceModule = nullptr;

// Copies the bytes because a section can start at any offset, aligned or not.
DWORD Word(const BYTE* p) {
    DWORD v;
    std::memcpy(&v, p, 4);
    return v;
}

int Bits(DWORD v) {
    int n = 0;
    // Each step clears the lowest set bit, so the loop runs once per set bit.
    for (; v; v &= v - 1) ++n;
    return n;
}

// Only ASCII letters change. For any other character Upper and Lower return the same value, and
// FormatLrcLabel then looks for just that one.
WCHAR Upper(WCHAR c) { return c >= u'a' && c <= u'z' ? static_cast<WCHAR>(c - 32) : c; }
WCHAR Lower(WCHAR c) { return c >= u'A' && c <= u'Z' ? static_cast<WCHAR>(c + 32) : c; }
}  // namespace

LrcCatalog* CurrentCatalog() { return g_catalog; }
void SetCurrentCatalog(LrcCatalog* c) { g_catalog = c; }
void SetResourceModule(HMODULE m) { g_resourceModule = m; }
HMODULE ResourceModule() { return g_resourceModule; }

// Checks the whole image before copying it, so that FindLrcString can later walk the entries
// without bounds checks. An image with a header and no payload is accepted; its StringSection
// stays 0 and every lookup in it misses.
LrcCatalog* ParseLrcImage(const BYTE* data, DWORD size) {
    if (size < sizeof(LrcHeader)) {
        SetLastError(ERROR_HANDLE_EOF);
        return nullptr;
    }
    LrcHeader h;
    std::memcpy(&h, data, sizeof h);
    // The declared payload must fill the rest of the image exactly, and a payload needs at least
    // one section bit.
    if (std::memcmp(h.Magic, "ZTQW", 4) != 0 || h.FirstSection != sizeof(LrcHeader) ||
        static_cast<unsigned long long>(h.PayloadSize) + sizeof(LrcHeader) != size || (h.PayloadSize && !h.SectionMask))
        return nullptr;
    DWORD stringSection = 0;
    if (size > sizeof(LrcHeader)) {
        // Sections back to back, one per mask bit; sums are taken in 64 bits.
        unsigned long long pos = sizeof(LrcHeader), left = h.PayloadSize;
        DWORD mask = h.SectionMask;
        int walked = 0;
        bool found = false;
        while (mask) {
            if (pos + 12 > size) break;
            DWORD type = Word(data + pos), hs = Word(data + pos + 4), ds = Word(data + pos + 8);
            unsigned long long take = static_cast<unsigned long long>(hs) + ds;
            // A section must name exactly one type bit. The minimum sizes make every pass advance.
            if (take > left || hs < 16 || ds < 1 || Bits(type) != 1) break;
            if (type == 1) {
                if (hs < sizeof(LrcSection)) break;
                LrcSection sec;
                std::memcpy(&sec, data + pos, sizeof sec);
                // An image whose strings need a charset without an installed font is refused as a
                // whole.
                if (!IsCharsetInstalled(sec.Charset) || sec.One != 1 || sec.EntryCount == 0) break;
                if (!found) {
                    stringSection = static_cast<DWORD>(pos);
                    found = true;
                }
            }
            // A repeated or unannounced type clears no bit but still counts in walked. With mask 5
            // and sections of types 1, 1 and 4 the mask reaches 0, but walked is 3 against 2 bits,
            // so the image fails.
            mask &= ~type;
            left -= take;
            pos += take;
            ++walked;
        }
        // Every break above leaves the loop with mask still nonzero, so this one test also catches
        // all of those cases.
        if (mask || walked != Bits(h.SectionMask) || left != 0 || !found) {
            SetLastError(ERROR_HANDLE_EOF);
            return nullptr;
        }
        LrcSection sec;
        std::memcpy(&sec, data + stringSection, sizeof sec);
        unsigned long long at = stringSection + static_cast<unsigned long long>(sec.HeaderSize);
        unsigned long long end = at + sec.DataSize;
        for (DWORD i = 0; i < sec.EntryCount; ++i) {
            if (at + sizeof(LrcStringEntry) > end) {
                SetLastError(ERROR_HANDLE_EOF);
                return nullptr;
            }
            LrcStringEntry e;
            std::memcpy(&e, data + at, sizeof e);
            // Text is counted in bytes of UTF-16, so its size must be even. The prefix needs two
            // bytes because FormatLrcLabel reads a character from it.
            if (e.TextSize == 0 || (e.TextSize & 1) || e.PrefixSize < 2 ||
                at + sizeof e + e.PrefixSize + e.TextSize > end) {
                SetLastError(ERROR_HANDLE_EOF);
                return nullptr;
            }
            at += sizeof e + e.PrefixSize + e.TextSize;
        }
        // The entries must fill the section's data exactly; left-over bytes are an error like
        // missing ones.
        if (at != end) {
            SetLastError(ERROR_HANDLE_EOF);
            return nullptr;
        }
    }
    auto* c = static_cast<LrcCatalog*>(LocalAlloc(LPTR, sizeof(LrcCatalog)));
    BYTE* image = static_cast<BYTE*>(LocalAlloc(LPTR, size));
    if (!c || !image) {
        // LocalFree accepts null, so it does not matter which of the two allocations failed.
        LocalFree(c);
        LocalFree(image);
        return nullptr;
    }
    // The catalogue keeps its own copy, so the caller may free data right after the call, as
    // OpenLrcCatalog does.
    std::memcpy(image, data, size);
    c->Image = image;
    c->Size = size;
    c->StringSection = stringSection;
    return c;
}

LrcCatalog* OpenLrcCatalog(LPCWSTR path) {
    HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return nullptr;
    DWORD high = 0;
    DWORD size = GetFileSize(f, &high);
    // Files above 64 MB are refused before anything is allocated.
    if (size == INVALID_FILE_SIZE || high || size > 64u * 1024 * 1024) {
        CloseHandle(f);
        return nullptr;
    }
    // An empty file still gets a one-byte buffer, so that it is turned down by ParseLrcImage and
    // not taken for a failed allocation.
    BYTE* buf = static_cast<BYTE*>(LocalAlloc(LPTR, size ? size : 1));
    DWORD got = 0;
    bool ok = buf && ReadFile(f, buf, size, &got, nullptr) && got == size;
    CloseHandle(f);
    LrcCatalog* c = ok ? ParseLrcImage(buf, size) : nullptr;
    if (!ok) SetLastError(ERROR_HANDLE_EOF);
    LocalFree(buf);
    return c;
}

void FreeLrcCatalog(LrcCatalog* c) {
    if (!c) return;
    LocalFree(c->Image);
    LocalFree(c);
}

// Builds the label shown for an entry; the caller frees it with LocalFree. With kind 5, flags 1
// and 4 and the accelerator "o", the text "Open", a tab and "Ctrl+O" becomes "&Open...", the tab
// and "Ctrl+O".
LPWSTR FormatLrcLabel(const LrcStringEntry* e, const BYTE* prefix, const BYTE* textBytes) {
    size_t units = e->TextSize / 2;
    // Every decoration (blank, "...", ":", "(&X)") and the terminator fit.
    auto* out = static_cast<LPWSTR>(LocalAlloc(LPTR, (units + 12) * sizeof(WCHAR)));
    if (!out) {
        SetLastError(ERROR_OUTOFMEMORY);
        return nullptr;
    }
    WCHAR* text = static_cast<WCHAR*>(LocalAlloc(LPTR, (units + 1) * sizeof(WCHAR)));
    if (!text) {
        LocalFree(out);
        SetLastError(ERROR_OUTOFMEMORY);
        return nullptr;
    }
    // Copied so that the characters are aligned and followed by a terminator; the bytes in the
    // image guarantee neither.
    std::memcpy(text, textBytes, units * sizeof(WCHAR));
    size_t len = wcsnlen(text, units);
    WCHAR accel;
    std::memcpy(&accel, prefix, sizeof accel);
    size_t labelEnd = len;
    // For this kind the label ends at the first tab. The rest is appended unchanged, after the
    // decorations.
    if (e->Kind == 5)
        for (size_t i = 0; i < len; ++i)
            if (text[i] == u'\t') {
                labelEnd = i;
                break;
            }
    bool wanted = (e->Flags & 1) && accel;
    WCHAR up = Upper(accel), low = Lower(accel);
    // An upper-case match is preferred: if one occurs anywhere in the label, lower-case ones are
    // passed over. "Reset" with "T" has none and becomes "Rese&t".
    bool lowOk = wanted && !(e->Flags & 0x10);
    for (size_t i = 0; wanted && i < labelEnd; ++i) {
        // A label that brings its own "&" gets no second mark, neither inside nor at the end.
        if (text[i] == u'&') wanted = false;
        if (text[i] == up) lowOk = false;
    }
    size_t o = 0;
    bool placed = false;
    for (size_t i = 0; i < labelEnd; ++i) {
        if (wanted && !placed && !(e->Flags & 0x10) && (text[i] == up || (lowOk && text[i] == low))) {
            out[o++] = u'&';
            placed = true;
        }
        out[o++] = text[i];
    }
    // Reached when the accelerator is not in the label or flag 0x10 forbids marking it there:
    // "Print" with "P" and 0x10 becomes "Print(&P)".
    if (wanted && !placed) {
        out[o++] = u'(';
        out[o++] = u'&';
        out[o++] = up;
        out[o++] = u')';
    }
    // The order is fixed: blank, dots, colon. Flags 8 and 2 together give "Name :".
    if (e->Flags & 8) out[o++] = u' ';
    if (e->Flags & 4) {
        out[o++] = u'.';
        out[o++] = u'.';
        out[o++] = u'.';
    }
    if (e->Flags & 2) out[o++] = u':';
    for (size_t i = labelEnd; i < len; ++i) out[o++] = text[i];
    out[o] = 0;
    LocalFree(text);
    return out;
}

// Returns a new string to be freed with LocalFree, or null on a miss. A miss also sets Missed,
// which shows up in GetLrcVersionText, unless NoMissMark is set.
LPWSTR FindLrcString(LrcCatalog* c, DWORD id) {
    if (!c || !c->StringSection) {
        if (c && !c->NoMissMark) c->Missed = TRUE;
        return nullptr;
    }
    LrcSection sec;
    std::memcpy(&sec, c->Image + c->StringSection, sizeof sec);
    size_t at = c->StringSection + sec.HeaderSize;
    for (DWORD i = 0; i < sec.EntryCount; ++i) {
        LrcStringEntry e;
        std::memcpy(&e, c->Image + at, sizeof e);
        // The first entry with the id wins; its prefix and text follow the entry header directly.
        if (e.Id == id) return FormatLrcLabel(&e, c->Image + at + sizeof e, c->Image + at + sizeof e + e.PrefixSize);
        at += sizeof e + e.PrefixSize + e.TextSize;
    }
    if (!c->NoMissMark) c->Missed = TRUE;
    return nullptr;
}

LPWSTR GetLrcVersionText(LrcCatalog* c) {
    auto* out = static_cast<LPWSTR>(LocalAlloc(LPTR, 32 * sizeof(WCHAR)));
    if (!out) return nullptr;
    if (!c) {
        wcscpy(out, u"-");
        return out;
    }
    const BYTE* v = c->Image + 4;
    wsprintfW(out, u"%u.%u.%u.%u%s", v[0], v[1], v[2], v[3], c->Missed ? u" !" : u"");
    return out;
}

static int OwnString(DWORD id, LPWSTR buffer, int capacity) {
    // LoadStringW treats a capacity of 0 as a request for a pointer to the resource, not as an
    // empty buffer, so it must not get that far.
    if (capacity <= 0) return 0;
    buffer[0] = 0;
    return LoadStringW(SettingsModuleInstance(), id, buffer, capacity);
}

// The result lives in a per-thread buffer that the next call on the same thread overwrites, so
// copy it to keep it. With a catalogue set, a miss falls back to the module's own strings, and
// g_resourceModule is not asked.
LPCWSTR GetLocalizedString(DWORD id) {
    static thread_local WCHAR result[2000];
    result[0] = 0;
    WCHAR tmp[1001];
    if (LrcCatalog* c = g_catalog) {
        if (id == 12300) {
            LPWSTR v = GetLrcVersionText(c);
            wsprintfW(result, u"Language %s", v ? v : u"");
            LocalFree(v);
            return result;
        }
        // Misses are expected here because of the fallback, so they must not mark the catalogue.
        // The flag stays set afterwards.
        c->NoMissMark = TRUE;
        if (LPWSTR t = FindLrcString(c, id)) {
            lstrcpynW(result, t, 2000);
            LocalFree(t);
            return result;
        }
        OwnString(id, tmp, 1001);
        lstrcpynW(result, tmp, 2000);
        return result;
    }
    if (g_resourceModule) LoadStringW(g_resourceModule, id, tmp, 1001);
    else OwnString(id, tmp, 1001);
    if (id == 12300) wsprintfW(result, u"Language -%s", tmp);
    else lstrcpynW(result, tmp, 2000);
    return result;
}

int LoadLocalizedString(DWORD id, LPWSTR buffer, int capacity) {
    if (!buffer || capacity <= 0) return 0;
    if (!g_catalog && !g_resourceModule) {
        // Read with the string table's own limit, then kept within the caller's capacity.
        WCHAR tmp[128];
        OwnString(id, tmp, 128);
        lstrcpynW(buffer, tmp, capacity);
        return lstrlenW(buffer);
    }
    lstrcpynW(buffer, GetLocalizedString(id), capacity);
    return lstrlenW(buffer);
}

BOOL IsCharsetInstalled(DWORD charset) {
    HDC dc = GetDC(nullptr);
    // Without a screen device context nothing can be tested, and the charset counts as installed.
    if (!dc) return TRUE;
    LOGFONTW lf{};
    lf.lfCharSet = static_cast<BYTE>(charset);
    BOOL found = FALSE;
    EnumFontFamiliesExW(
        dc, &lf,
        [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM p) -> int {
            *reinterpret_cast<BOOL*>(p) = TRUE;
            // One font is enough; returning 0 stops the enumeration.
            return 0;
        },
        reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, dc);
    // lfCharSet holds one byte, so a larger value would have been tested as another charset, 384
    // as 128 for instance. The range check rejects it.
    return found && charset <= 255;
}

static WCHAR DecimalSeparator() {
    WCHAR sep[8];
    GetProfileStringW(u"intl", u"sDecimal", u".", sep, 8);
    return sep[0] ? sep[0] : u'.';
}

// Sizes come in hundredths with inch set and in tenths otherwise. With a point as separator, 850
// by 1100 gives "8.50x11.00" and 2100 by 2970 without inch gives "210.0x297.0", each followed by
// the unit and put in brackets.
void FormatPaperSizeLabelWith(LPWSTR buffer, int capacity, BOOL inch, LONG width, LONG height, WCHAR separator,
                              LPCWSTR unit) {
    WCHAR sep[2] = {separator, 0};
    WCHAR body[96];
    LONG d = inch ? 100 : 10;
    wsprintfW(body, inch ? u"%d%s%02dx%d%s%02d %s" : u"%d%s%dx%d%s%d %s", width / d, sep, width % d, height / d, sep,
              height % d, unit);
    WCHAR full[100];
    wsprintfW(full, u"[%s]", body);
    lstrcpynW(buffer, full, capacity);
}

WCHAR LocaleDecimalSeparator() { return DecimalSeparator(); }

void FormatPaperSizeLabel(LPWSTR buffer, int capacity, BOOL inch, LONG width, LONG height) {
    WCHAR unit[16];
    LoadLocalizedString(inch ? 11003 : 11002, unit, 16);
    FormatPaperSizeLabelWith(buffer, capacity, inch, width, height, DecimalSeparator(), unit);
}

// Returns the number scaled by ten to the power of decimals. With two decimals and a point as
// separator, "8.5" gives 850 and "8.567" gives 856, cut and not rounded. An empty text gives 0.
BOOL ParseDecimalText(LPCWSTR text, LONG* value, int decimals) {
    WCHAR sep = DecimalSeparator();
    unsigned long long v = 0;
    bool after = false;
    int taken = 0;
    // This pass checks every character first, because the second one stops at the last wanted
    // decimal and would miss a bad character behind it.
    for (LPCWSTR p = text; *p; ++p) {
        if (*p == sep) {
            after = true;
            continue;
        }
        if (*p < u'0' || *p > u'9') return FALSE;
    }
    after = false;
    for (LPCWSTR p = text; *p; ++p) {
        if (*p == sep) {
            after = true;
            continue;
        }
        if (after) {
            if (taken >= decimals) break;
            ++taken;
        }
        v = v * 10 + (*p - u'0');
        if (v > 0x7fffffffull) return FALSE;
    }
    // Missing decimals are filled up with zeros, under the same limit as the digits.
    for (; taken < decimals; ++taken) {
        v *= 10;
        if (v > 0x7fffffffull) return FALSE;
    }
    *value = static_cast<LONG>(v);
    return TRUE;
}

// Filters in place what stands before the caret and leaves the rest as it is. For "1a2.5" with the
// caret at 2 the "a" goes, the caret moves to 1, the text is "12.5" and the result is FALSE.
BOOL FilterDecimalText(LPWSTR text, int* caret) {
    WCHAR sep = DecimalSeparator();
    int len = lstrlenW(text);
    int c = *caret < 0 ? 0 : *caret > len ? len : *caret;
    bool sepSeen = false;
    // A separator behind the caret already counts, so a second one typed in front of it is
    // dropped.
    for (int i = c; i < len; ++i)
        if (text[i] == sep) sepSeen = true;
    BOOL clean = TRUE;
    int o = 0;
    int newCaret = c;
    for (int i = 0; i < len; ++i) {
        WCHAR ch = text[i];
        if (i < c) {
            bool digit = ch >= u'0' && ch <= u'9';
            if (!digit && !(ch == sep && !sepSeen)) {
                --newCaret;
                clean = FALSE;
                continue;
            }
            if (ch == sep) sepSeen = true;
        }
        text[o++] = ch;
    }
    text[o] = 0;
    *caret = newCaret;
    return clean;
}

namespace {
struct ComboEntry {
    LONG textId, value;
};
struct ComboTable {
    // The second id is 0 when only one control uses the table.
    int ids[2];
    const ComboEntry* entries;
    WORD count;
};
// The order of entries is the order of items in the combo box, since GetComboIndexForValue returns
// the position. With 11 entries this is the longest table and sets the size of g_tableBytes.
const ComboEntry kPaper[] = {{15001, 3}, {15002, 12}, {15003, 4},  {15005, 6},  {15006, 0}, {15007, 1},
                             {15009, 8}, {15010, 9},  {15021, 20}, {15022, 21}, {15013, 10}};
const ComboEntry kSource[] = {{11750, 0}, {11752, 1}, {11753, 2}, {11754, 3},
                              {11755, 4}, {11756, 5}, {11751, 6}, {11757, 7}};
const ComboEntry kMedia[] = {{11700, 0}, {11701, 2}, {11702, 1}, {11703, 3}};
const ComboEntry kNup[] = {{11800, 0}, {11801, 1}, {11802, 3}, {11803, 5}};
const ComboEntry kBooklet[] = {{15200, 0}, {15201, 1}, {15203, 3},  {15205, 5},  {15206, 6},
                               {15207, 7}, {15209, 9}, {15210, 10}, {15221, 15}, {15222, 16}};
const ComboEntry kBinding[] = {{11850, 0}, {11851, 1}, {11852, 2}, {11853, 3}};
const ComboEntry kResolution[] = {{11901, 1}, {11903, 3}};
const ComboEntry kTrayTwoBin[] = {{11950, 0}, {11951, 1}};
const ComboEntry kTray[] = {{11952, 0}, {11953, 1}};
const ComboEntry kStaple[] = {{12000, 1}, {12001, 2}, {12002, 3}, {12003, 4}, {12004, 5}};
const ComboEntry kPunch[] = {{12050, 2}, {12052, 1}, {12054, 3}};
#define TABLE(a, b, e) {{a, b}, e, static_cast<WORD>(sizeof(e) / sizeof(e[0]))}
const ComboTable kTables[] = {TABLE(1107, 1118, kPaper),     TABLE(1122, 0, kSource),   TABLE(1124, 0, kMedia),
                              TABLE(1154, 0, kNup),          TABLE(1163, 0, kBooklet),  TABLE(1165, 0, kBinding),
                              TABLE(1206, 0, kResolution),   TABLE(1252, 0, kTrayTwoBin), TABLE(1273, 0, kTray),
                              TABLE(1263, 0, kStaple),       TABLE(1267, 0, kPunch)};
// Each table takes four leading bytes, the first holding the count, and then up to 11 entries of 8
// bytes. A longer table needs more room here.
BYTE g_tableBytes[sizeof(kTables) / sizeof(kTables[0])][4 + 8 * 11];
}  // namespace

const BYTE* GetComboValueTable(int controlId) {
    for (size_t t = 0; t < sizeof(kTables) / sizeof(kTables[0]); ++t) {
        const ComboTable& tb = kTables[t];
        // The test of the second id for zero keeps a control id of 0 from matching a table that
        // has only one control.
        if (controlId != tb.ids[0] && (controlId != tb.ids[1] || !tb.ids[1])) continue;
        BYTE* b = g_tableBytes[t];
        // A zero count means the table has not been filled yet, so the entries are copied on the
        // first request only. The caller gets a pointer to static storage and must not free it.
        if (b[0] == 0 && b[1] == 0) {
            std::memcpy(b + 4, tb.entries, tb.count * sizeof(ComboEntry));
            b[0] = static_cast<BYTE>(tb.count);
        }
        return b;
    }
    return nullptr;
}

int GetComboIndexForValue(int controlId, LONG value) {
    for (const auto& tb : kTables) {
        if (controlId != tb.ids[0] && (controlId != tb.ids[1] || !tb.ids[1])) continue;
        for (int i = 0; i < tb.count; ++i)
            if (tb.entries[i].value == value) return i;
        // Custom papers follow the 11 built-in ones, so the second custom paper has index 12. The
        // list ends at the first Id of 0.
        if (controlId == 1107 || controlId == 1118)
            for (int i = 0; i < MAX_CUSTOM_PAPERS && g_customPapers[i].Id; ++i)
                if (g_customPapers[i].Id == value) return tb.count + i;
        // An unknown value selects the first item; the result cannot be told from a real match at
        // index 0.
        return 0;
    }
    return 0;
}

// Clears the caller's pointer after freeing, so a second call on the same variable does nothing.
void FreeGlobalPtr(void** p) {
    if (p && *p) {
        GlobalFree(*p);
        *p = nullptr;
    }
}
