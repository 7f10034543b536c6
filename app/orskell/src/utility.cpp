/*
 * Holds the text, path, version and log helpers that the rest of the program shares. Strings are
 * in the system's ANSI code page, so the scanners step with NextChar and never take the second
 * byte of a double-byte character for a quote, dot or backslash. The path getters report failure
 * as an empty string. OrskellLogOpen has to run before log lines can appear.
 */
#include <shlobj.h>

#include <cstdarg>
#include <cstring>

#include "debuglog.h"
#include "orskell.h"

// Stays put at the end of the text. A lead byte directly before the terminator counts as one byte,
// so the step cannot jump over the end.
const char* NextChar(const char* p) {
    if (!*p) return p;
    if (IsDBCSLeadByte(static_cast<BYTE>(*p)) && p[1]) return p + 2;
    return p + 1;
}

namespace {

bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Trims white space first and quotes second, then clears token for the next piece. An empty piece
// is dropped or kept as skipEmpty says, and only kept ones are counted.
void EndToken(std::string& token, BOOL skipEmpty, CStringArray& tokens, int& count) {
    size_t b = 0, e = token.size();
    while (b < e && IsWhite(token[b])) ++b;
    while (e > b && IsWhite(token[e - 1])) --e;
    while (b < e && token[b] == '"') ++b;
    while (e > b && token[e - 1] == '"') --e;
    std::string t = token.substr(b, e - b);
    token.clear();
    if (skipEmpty && t.empty()) return;
    tokens.push_back(std::move(t));
    ++count;
}

}  // namespace

// Separators inside quotes do not split: "a,b",c at a comma gives a,b and c. Tokens are appended
// to what the array already holds, and the return value counts just the new ones. For a,,b the
// count is 2 with skipEmpty and 3 without.
int SplitQuoted(const char* text, char separator, BOOL skipEmpty, CStringArray& tokens) {
    if (!text || !*text) return 0;
    int count = 0;
    bool quoted = false;
    std::string token;
    for (const char* p = text; *p;) {
        const char* next = NextChar(p);
        char c = *p;
        if (next - p == 2) {
            token.append(p, 2);
        } else if (quoted) {
            if (c == '"') quoted = false;
            else token += c;
        } else if (c == separator) {
            EndToken(token, skipEmpty, tokens, count);
        } else {
            token += c;
            if (c == '"') quoted = true;
        }
        p = next;
    }
    EndToken(token, skipEmpty, tokens, count);
    return count;
}

BOOL CheckExistentFile(const char* path, BOOL* writeAccess) {
    if (writeAccess) *writeAccess = FALSE;
    if (!path || !*path) return FALSE;
    if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) return FALSE;
    if (writeAccess) {
        // Opening for writing is the real test, as it also fails on access rights and on files in
        // use. OPEN_EXISTING leaves the contents alone.
        HANDLE h = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                               nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
            *writeAccess = TRUE;
        }
    }
    return TRUE;
}

// A trail byte 0x5C of a double-byte character is no folder separator.
std::string SplitFilePath(const char* path, DWORD parts) {
    if (!path) return std::string();
    // With none of the three part flags set, the path comes back whole.
    if (!(parts & (ORSKL_PATH_FOLDER | ORSKL_PATH_NAME | ORSKL_PATH_EXT))) return path;
    size_t nameAt = 0;
    // Covers a drive without a backslash: in C:x.inf the name starts at index 2.
    if (path[0] && path[1] == ':' && !IsDBCSLeadByte(static_cast<BYTE>(path[0]))) nameAt = 2;
    for (const char* p = path; *p; p = NextChar(p))
        if (*p == '\\' || *p == '/') nameAt = size_t(p - path) + 1;
    size_t len = strlen(path);
    size_t extAt = len;
    // The search starts at the name, so a dot in a folder does not count, and the last dot wins:
    // C:\d.1\a.b.txt splits into C:\d.1\, a.b and .txt.
    for (const char* p = path + nameAt; *p; p = NextChar(p))
        if (*p == '.') extAt = size_t(p - path);
    std::string out;
    if (parts & ORSKL_PATH_FOLDER) out.append(path, nameAt);
    if (parts & ORSKL_PATH_NAME) out.append(path + nameAt, extAt - nameAt);
    if (parts & ORSKL_PATH_EXT) out.append(path + extAt, len - extAt);
    return out;
}

std::string GetModulePath(HMODULE module, DWORD parts) {
    char own[MAX_PATH + 1] = {};
    DWORD n = GetModuleFileNameA(module, own, MAX_PATH);
    // A length of MAX_PATH means the path was cut off, and a cut path is treated as a failure.
    if (n == 0 || n >= MAX_PATH) return std::string();
    return SplitFilePath(own, parts);
}

std::string GetSpecialFolderPath(int folder) {
    char path[MAX_PATH + 1] = {};
    if (!SHGetSpecialFolderPathA(nullptr, path, folder, FALSE)) return std::string();
    return path;
}

bool IsCommandSafeName(const std::string& name) {
    if (name.empty() || name.size() > ORSKL_MAX_NAME) return false;
    const char* last = nullptr;
    for (const char* p = name.c_str(); *p; p = NextChar(p)) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7F || c == '"') return false;
        last = p;
    }
    // A final backslash would escape the closing quote of the command. As the second byte of a
    // double-byte character it is harmless and accepted.
    return !(last && *last == '\\' && NextChar(last) - last == 1);
}

// Returns 0 if the version cannot be read. Versions other than 5.2 and 6.0 all get ORSKL_OS_NT61,
// so later systems count as that one.
DWORD GetOsVersionCode() {
    OSVERSIONINFOA plain = {};
    plain.dwOSVersionInfoSize = sizeof plain;
    if (!GetVersionExA(&plain)) return 0;
    OSVERSIONINFOEXA ex = {};
    ex.dwOSVersionInfoSize = sizeof ex;
    if (!GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&ex))) return 0;
    DWORD code = ORSKL_OS_NT | ORSKL_OS_X64;
    if (ex.wProductType != VER_NT_WORKSTATION) code |= ORSKL_OS_SERVER;
    if (plain.dwMajorVersion == 5 && plain.dwMinorVersion == 2) code |= ORSKL_OS_NT52;
    else if (plain.dwMajorVersion == 6 && plain.dwMinorVersion == 0) code |= ORSKL_OS_NT60;
    else code |= ORSKL_OS_NT61;
    return code;
}

// Matches whole codes, so a code with any other bit set gives the empty text, never null.
const char* OsVersionName(DWORD code) {
    switch (code) {
    case 0xA08: return "XP x64 Edition";
    case 0xE08: return "Server 2003 x64";
    case 0xA10: return "Vista x64";
    case 0xE10: return "Server 2008 x64";
    case 0xA30: return "7 x64";
    case 0xE30: return "Server 2008 R2 x64";
    default: return "";
    }
}

void OrskellLogOpen() {
    DebugLogSetup(GetModuleHandleA(nullptr), kDebugLogProgram);
    DebugLogOpen();
    DebugLogBanner(nullptr);
}

// Callers' arguments are evaluated even while the log is off; only the formatting is skipped.
void OrskellLog(const char* format, ...) {
    if (!DebugLogIsOn()) return;
    va_list args;
    va_start(args, format);
    DebugLogPrintV(TRUE, format, args);
    va_end(args);
}

void OrskellLogError(const char* where, const char* message) {
    OrskellLog("%s Error\t\"%s\"\r\n", where, message);
}
