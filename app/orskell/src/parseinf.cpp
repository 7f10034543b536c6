/*
 * Reads the INF through the Windows profile functions and narrows it step by step: a manufacturer
 * line gives a models section, the chosen model line an install section, and that one a data
 * section. ParseInf must succeed first, because it fills the members from which the later getters
 * start. Those members hold section names and chosen lines; other values are read from the file
 * again at each query. ReadValue and SectionLines fetch the text, ParseStringsSection replaces
 * %name% tokens in it, and InfField cuts out single fields.
 */
#include "parseinf.h"

#include <shlobj.h>
#include <winspool.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string TrimBlanks(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// At most max bytes, a double-byte character kept whole or left out.
std::string CutBytes(const std::string& s, size_t max) {
    if (s.size() <= max) return s;
    size_t i = 0;
    const char* p = s.c_str();
    while (p[i]) {
        size_t step = size_t(NextChar(p + i) - (p + i));
        // Stops before a character that would cross max: with max 5 and three double-byte
        // characters, i stays at 4 and the last character is left out whole.
        if (i + step > max) break;
        i += step;
    }
    return s.substr(0, i);
}

// A ';' outside double quotes starts a comment in an INF line or value.
std::string StripComment(const std::string& s) {
    bool quoted = false;
    const char* p = s.c_str();
    for (const char* q = p; *q; q = NextChar(q)) {
        if (NextChar(q) - q == 2) continue;
        if (*q == '"') quoted = !quoted;
        else if (*q == ';' && !quoted) {
            std::string cut = s.substr(0, size_t(q - p));
            while (!cut.empty() && IsBlank(cut.back())) cut.pop_back();
            return cut;
        }
    }
    return s;
}

// The lines of a section. A section that does not fit is read again into a larger buffer: a
// models section of a large INF holds far more than 32767 characters.
std::vector<std::string> SectionLines(const char* section, const std::string& inf) {
    std::vector<char> buf;
    DWORD n = 0;
    for (DWORD size = ORSKL_INF_SECTION_SIZE;; size *= 2) {
        buf.assign(size + 2, 0);
        n = GetPrivateProfileSectionA(section, buf.data(), size, inf.c_str());
        // A result of size - 2 is how the function reports a buffer that is too small, so the size
        // doubles and the section is read again. An exact fit looks the same and costs one extra
        // read. At 64 MiB the loop ends with what it has.
        if (n + 2 != size || size >= (64u << 20)) break;
    }
    std::vector<std::string> lines;
    for (DWORD i = 0; i < n && buf[i];) {
        size_t len = strnlen(&buf[i], n - i);
        lines.emplace_back(&buf[i], len);
        i += DWORD(len) + 1;
    }
    return lines;
}

// With keyMode the line is key = value: index -1 gives the key, 0 and up a comma field after the
// first equals sign. Without it the whole line is the list. For "M = INST, LPT\X" index 1 gives
// LPT\X. An absent field and one that is empty after trimming both return false with out empty.
// The cut flag limits the result to ORSKL_INF_FIELD_MAX bytes.
bool InfField(const char* line, int index, BOOL keyMode, std::string& out, bool cut) {
    out.clear();
    if (!line) return false;
    std::string value;
    if (keyMode) {
        const char* eq = nullptr;
        for (const char* p = line; *p; p = NextChar(p)) {
            if (NextChar(p) - p == 2) continue;
            if (*p == ';') return false;
            if (*p == '=') {
                eq = p;
                break;
            }
        }
        if (!eq) return false;
        if (index == -1) {
            value.assign(line, size_t(eq - line));
            index = 0;
            line = nullptr;
        } else {
            line = eq + 1;
        }
    }
    if (line) {
        // Commas split the value wherever they stand; quotes do not protect them.
        const char* start = line;
        int field = 0;
        const char* p = line;
        for (;; p = NextChar(p)) {
            // The end of the text counts as a last comma, so the final field is taken too; for
            // "a,b" index 2 reaches the end with field 1 and fails.
            bool end = !*p;
            if (end || (*p == ',' && NextChar(p) - p == 1)) {
                if (field == index) {
                    value.assign(start, size_t(p - start));
                    break;
                }
                if (end) return false;
                ++field;
                start = p + 1;
            }
        }
    }
    // Blanks go before the quotes, so blanks inside quotes stay. Quotes are then peeled in pairs
    // until none is left: a value of just two quotes ends up empty and returns false.
    std::string t = TrimBlanks(value);
    while (t.size() >= 2 && t.front() == '"' && t.back() == '"') t = t.substr(1, t.size() - 2);
    out = cut ? CutBytes(t, ORSKL_INF_FIELD_MAX) : t;
    return !out.empty();
}

bool IsDecimal(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

void CParseInf::Reset() {
    m_dwOSVer = 0;
    m_strInfPath.clear();
    m_strManufacturer.clear();
    m_strModels.clear();
    m_strInstallSection.clear();
    m_strDataSection.clear();
}

BOOL CParseInf::GetInfField(const char* line, int index, BOOL keyMode, std::string& out) {
    return InfField(line, index, keyMode, out, true) ? TRUE : FALSE;
}

std::string CParseInf::ReadValue(const char* section, const char* key, const char* def) {
    std::vector<char> buf(ORSKL_INF_VALUE_SIZE + 1, 0);
    GetPrivateProfileStringA(section, key, def, buf.data(), ORSKL_INF_VALUE_SIZE, m_strInfPath.c_str());
    std::string value(buf.data());
    // A semicolon may belong to a quoted value or start a comment, and the profile function has
    // already removed the outer quotes that would tell. In the raw line, "a;b.dll" ; x gives
    // a;b.dll.
    if (value.find(';') == std::string::npos) return value;
    // The profile reader keeps a comment as part of the value: take the line as written.
    for (const std::string& line : SectionLines(section, m_strInfPath)) {
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string name = TrimBlanks(line.substr(0, eq));
        if (lstrcmpiA(name.c_str(), TrimBlanks(key).c_str()) != 0) continue;
        std::string raw = TrimBlanks(StripComment(line.substr(eq + 1)));
        if (raw.size() >= 2 && (raw[0] == '"' || raw[0] == '\'') && raw.back() == raw[0])
            raw = raw.substr(1, raw.size() - 2);
        return CutBytes(raw, ORSKL_INF_VALUE_SIZE - 1);
    }
    return value;
}

int CParseInf::GetSectionEntries(CStringArray& lines, const char* section, BOOL expand) {
    lines.clear();
    if (!section) return 0;
    OrskellLog("CParseInf::GetSectionEntries [%s]\r\n", section);
    for (const std::string& raw : SectionLines(section, m_strInfPath)) {
        OrskellLog("CParseInf::GetSectionEntries %s\r\n", raw.c_str());
        std::string line = StripComment(raw);
        if (line.empty()) continue;
        lines.push_back(expand ? ParseStringsSection(line.c_str()) : line);
    }
    return int(lines.size());
}

BOOL CParseInf::GetEntry(const char* section, std::string& out, const char* key) {
    OrskellLog("CParseInf::GetEntry pszSection=%s, pszKey=%s\r\n", section ? section : "", key ? key : "");
    out.clear();
    CStringArray lines;
    // Expanded before the search, so a key written as %name% is compared by its text from the
    // Strings section, without regard to case.
    GetSectionEntries(lines, section, TRUE);
    for (const std::string& line : lines) {
        // Without a key the first line is taken; that is how a command line without /D ends up
        // with the first model.
        if (!key || !*key) {
            out = line;
            break;
        }
        // The whole key: a long key never matches by its first 127 characters.
        std::string lineKey;
        if (!InfField(line.c_str(), -1, TRUE, lineKey, false)) continue;
        if (lstrcmpiA(lineKey.c_str(), key) == 0) {
            out = line;
            break;
        }
    }
    OrskellLog("CParseInf::GetEntry ret=%s\r\n", out.c_str());
    return out.empty() ? FALSE : TRUE;
}

BOOL CParseInf::GetOSVerSectionName(std::string& out, const char* base) {
    out.clear();
    if (!base) return FALSE;
    OrskellLog("CParseInf::GetOSVerSectionName pszSrc=%s, OSVer=0x%08x\r\n", base, m_dwOSVer);
    // The most specific name comes first. For base M and OS code 0xA10 the search goes
    // M.NTamd64.6.0, M.NTamd64, M; a code that lacks one of those bits starts at M.NTamd64.
    std::vector<std::string> names;
    if (ORSKL_OS_IS_X64_VISTA_OR_LATER(m_dwOSVer)) names.push_back(std::string(base) + ".NTamd64.6.0");
    names.push_back(std::string(base) + ".NTamd64");
    names.push_back(base);
    for (const std::string& name : names) {
        // Any character at all: a section that exists but is empty counts as missing.
        std::vector<char> buf(ORSKL_INF_SECTION_SIZE + 2, 0);
        if (GetPrivateProfileSectionA(name.c_str(), buf.data(), ORSKL_INF_SECTION_SIZE, m_strInfPath.c_str()) > 0) {
            out = name;
            OrskellLog("CParseInf::GetOSVerSectionName [%s]\r\n", out.c_str());
            return TRUE;
        }
    }
    OrskellLogError("CParseInf::GetOSVerSectionName", "Not Section");
    return FALSE;
}

std::string CParseInf::GetPrivateProfileStringParse(const char* section, const char* key, const char* def) {
    if (!section || !key || !def) return std::string();
    OrskellLog("CParseInf::GetPrivateProfileStringParse pszSection=%s, pszKey=%s, pszDefault=%s\r\n", section, key,
               def);
    std::string value = ReadValue(section, key, def);
    // A value equal to the default counts as missing, and the sections named in CoreDriverSections
    // are then tried in their order until one has the key.
    if (value == def) {
        std::string core = ReadValue(section, "CoreDriverSections", "");
        if (!core.empty()) {
            CStringArray groups;
            // ReadValue drops the outermost quotes, which breaks the grouping: "g,a,S1","h,b,S2"
            // arrives as g,a,S1","h,b,S2. Putting them back protects the commas inside each group
            // again, and the third field, S1 and then S2, is the section to read.
            SplitQuoted(("\"" + core + "\"").c_str(), ',', TRUE, groups);
            for (const std::string& group : groups) {
                CStringArray fields;
                if (SplitQuoted(group.c_str(), ',', TRUE, fields) < 3) continue;
                std::string found = ReadValue(fields[2].c_str(), key, "");
                if (!found.empty()) {
                    value = found;
                    break;
                }
            }
        }
    }
    value = ParseStringsSection(value.c_str());
    OrskellLog("CParseInf::GetPrivateProfileStringParse ret=%s\r\n", value.c_str());
    return value;
}

std::string CParseInf::DirectoryOf(const std::string& name) {
    // A name that does not start with a number gives 0 and falls to the default branch, whose
    // empty text tells the caller that there is no such directory.
    unsigned long id = strtoul(name.c_str(), nullptr, 10);
    char path[MAX_PATH + 1] = {};
    switch (id) {
    case 10:
    case 25: {
        UINT n = GetWindowsDirectoryA(path, MAX_PATH);
        return n && n < MAX_PATH ? std::string(path) : std::string();
    }
    case 11:
    case 66002: {
        UINT n = GetSystemDirectoryA(path, MAX_PATH);
        return n && n < MAX_PATH ? std::string(path) : std::string();
    }
    case 20:
        return GetSpecialFolderPath(CSIDL_FONTS);
    case 66000: {
        DWORD needed = 0;
        char env[] = "Windows x64";
        if (!GetPrinterDriverDirectoryA(nullptr, env, 1, reinterpret_cast<LPBYTE>(path), MAX_PATH, &needed))
            return std::string();
        return path;
    }
    default:
        return std::string();
    }
}

std::string CParseInf::ParseStringsSection(const char* source) {
    std::string result = source ? source : "";
    if (result.empty()) return result;
    // Names are collected before anything is replaced, so a token that first appears inside a
    // replacement is left as it is. Two percent signs in a row name nothing and are passed over;
    // one without a partner ends the search.
    std::vector<std::string> names;
    for (size_t at = 0;;) {
        size_t open = result.find('%', at);
        if (open == std::string::npos) break;
        size_t close = result.find('%', open + 1);
        if (close == std::string::npos) break;
        if (close > open + 1) names.push_back(result.substr(open + 1, close - open - 1));
        at = close + 1;
    }
    OrskellLog("CParseInf::ParseStringsSection src=%s\r\n", source);
    // The search goes on behind the inserted text, so a value that contains its own token cannot
    // loop forever.
    auto replaceAll = [&result](const std::string& token, const std::string& with) {
        for (size_t at = result.find(token); at != std::string::npos; at = result.find(token, at + with.size()))
            result.replace(at, token.size(), with);
    };
    for (const std::string& name : names) {
        std::string token = "%" + name + "%";
        // Strings wins over the directory numbers: %11% is the system directory when Strings has
        // no 11. An empty string there counts as undefined, and a token that neither source knows
        // stays in the text.
        std::string value = ReadValue("Strings", name.c_str(), "");
        if (!value.empty()) {
            replaceAll(token, value);
            continue;
        }
        std::string dir = DirectoryOf(name);
        if (!dir.empty()) {
            OrskellLog("CParseInf::ParseStringsSection strDir=%s\r\n", dir.c_str());
            replaceAll(token, dir);
        } else {
            OrskellLog("CParseInf::ParseStringsSection not found str=%s\r\n", name.c_str());
        }
    }
    OrskellLog("CParseInf::ParseStringsSection dst=%s\r\n", result.c_str());
    return result;
}

BOOL CParseInf::ParseInf(const char* infPath, DWORD osVer, const char* driverName) {
    Reset();
    m_strInfPath = infPath ? infPath : "";
    m_dwOSVer = osVer;

    CStringArray manufacturers;
    if (GetSectionEntries(manufacturers, "Manufacturer", TRUE) == 0) {
        OrskellLogError("CParseInf::ParseInf", "Not Manufacturer Section");
        return FALSE;
    }
    // The first manufacturer whose models section has the wanted entry wins. A line without a
    // field after the equals sign, or without a section for this system, is passed over and is not
    // an error.
    for (const std::string& line : manufacturers) {
        std::string base, models, entry;
        if (!GetInfField(line.c_str(), 0, TRUE, base)) continue;
        if (!GetOSVerSectionName(models, base.c_str())) continue;
        if (GetEntry(models.c_str(), entry, driverName)) {
            m_strModels = entry;
            m_strManufacturer = line;
            break;
        }
    }
    if (m_strModels.empty()) {
        OrskellLogError("CParseInf::ParseInf", "Not Models Entry");
        return FALSE;
    }
    OrskellLog("CParseInf::ParseInf Manufacturer   = %s\r\n", m_strManufacturer.c_str());
    OrskellLog("CParseInf::ParseInf Models         = %s\r\n", m_strModels.c_str());

    // The model name goes inside the quotes of the printer-setup command.
    std::string model;
    // Taken uncut, so that a name too long for the command is refused by its full length.
    InfField(m_strModels.c_str(), -1, TRUE, model, false);
    if (!IsCommandSafeName(model)) {
        OrskellLogError("CParseInf::ParseInf", "Invalid Model Name");
        return FALSE;
    }

    std::string installBase;
    GetInfField(m_strModels.c_str(), 0, TRUE, installBase);
    if (installBase.empty() || !GetOSVerSectionName(m_strInstallSection, installBase.c_str())) {
        OrskellLogError("CParseInf::ParseInf", "Not Install Section");
        return FALSE;
    }
    OrskellLog("CParseInf::ParseInf InstallSection = [%s]\r\n", m_strInstallSection.c_str());

    std::string data = GetPrivateProfileStringParse(m_strInstallSection.c_str(), "DataSection", "");
    m_strDataSection = data.empty() ? m_strInstallSection : ParseStringsSection(data.c_str());
    OrskellLog("CParseInf::ParseInf DataSection    = [%s]\r\n", m_strDataSection.c_str());

    std::string copyFiles = GetPrivateProfileStringParse(m_strInstallSection.c_str(), "CopyFiles", "");
    if (!copyFiles.empty()) {
        CStringArray items;
        SplitQuoted(copyFiles.c_str(), ',', TRUE, items);
        for (const std::string& item : items) {
            std::string dest;
            // An item with @ is a single file, not a section, so it has no DestinationDirs key of
            // its own and takes DefaultDestDir. A missing destination is accepted; 11 passes,
            // while 11,sub is not purely digits and makes ParseInf fail.
            if (item[0] != '@') dest = GetPrivateProfileStringParse("DestinationDirs", item.c_str(), "");
            if (dest.empty()) dest = GetPrivateProfileStringParse("DestinationDirs", "DefaultDestDir", "");
            if (!dest.empty() && !IsDecimal(dest)) {
                OrskellLog("CParseInf::ParseInf DependentFiles Error Key=%s\r\n", item.c_str());
                return FALSE;
            }
        }
    }
    return GetDriverFile().empty() ? FALSE : TRUE;
}

std::string CParseInf::GetDriverName() {
    std::string name;
    GetInfField(m_strModels.c_str(), -1, TRUE, name);
    OrskellLog("CParseInf::GetDriverName ret=%s\r\n", name.c_str());
    return name;
}

std::string CParseInf::GetDriverFile() {
    std::string file = GetPrivateProfileStringParse(m_strDataSection.c_str(), "DriverFile", "");
    OrskellLog("CParseInf::GetDriverFile ret=%s\r\n", file.c_str());
    return file;
}

std::string CParseInf::LanguageMonitorValue() {
    std::string value = GetPrivateProfileStringParse(m_strInstallSection.c_str(), "LanguageMonitor", "");
    if (value.empty()) value = GetPrivateProfileStringParse(m_strDataSection.c_str(), "LanguageMonitor", "");
    return value;
}

BOOL CParseInf::GetLanguageMonitor(std::string& name, std::string& file) {
    name.clear();
    file.clear();
    std::string value = LanguageMonitorValue();
    if (value.empty()) return FALSE;
    GetInfField(value.c_str(), 0, FALSE, name);
    GetInfField(value.c_str(), 1, FALSE, file);
    OrskellLog("CParseInf::GetLanguageMonitor Name=%s, DLL=%s\r\n", name.c_str(), file.c_str());
    // Removal needs both parts, so a name without a file is FALSE here, while
    // GetLanguageMonitorName still returns the name.
    return !name.empty() && !file.empty();
}

std::string CParseInf::GetLanguageMonitorName() {
    std::string result = LanguageMonitorValue();
    std::string field;
    // If the first field is empty the whole value is returned instead, so Install counts a monitor
    // as named as soon as the entry holds text.
    if (!result.empty() && GetInfField(result.c_str(), 0, FALSE, field)) result = field;
    OrskellLog("CParseInf::GetLanguageMonitorName ret=%s\r\n", result.c_str());
    return result;
}

int CParseInf::GetAddReg(CStringArray& sections) {
    sections.clear();
    std::string value = GetPrivateProfileStringParse(m_strInstallSection.c_str(), "AddReg", "");
    if (!value.empty()) SplitQuoted(value.c_str(), ',', TRUE, sections);
    OrskellLog("CParseInf::GetAddReg ret=%d\r\n", int(sections.size()));
    return int(sections.size());
}

// Field 1 of the model line is the hardware ID. The part before its first backslash outside quotes
// is replaced by prefix: LPTENUM\ABC with USBPRINT gives USBPRINT\ABC. Without such a backslash,
// or with nothing after it, the ID stays as written.
std::string CParseInf::GetHardwareID(const char* prefix) {
    std::string id;
    GetInfField(m_strModels.c_str(), 1, TRUE, id);
    std::string result = id;
    if (prefix && !id.empty()) {
        bool quoted = false;
        for (const char* p = id.c_str(); *p; p = NextChar(p)) {
            // In some ANSI code pages, 932 among them, the second byte of a character can be 0x5C,
            // the code of the backslash, and must not be taken for one.
            if (NextChar(p) - p == 2) continue;
            if (*p == '"') quoted = !quoted;
            else if (*p == '\\' && !quoted) {
                if (p[1]) result = std::string(prefix) + "\\" + (p + 1);
                break;
            }
        }
    }
    OrskellLog("CParseInf::GetHardwareID ret=%s\r\n", result.c_str());
    return result;
}
