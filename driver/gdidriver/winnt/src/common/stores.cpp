// Printer data values, the driver ini and profile ini files, and the per-user custom paper file.
#include <wchar16.h>

#include <cstring>

#include "settings.h"

namespace {

// Each kind is stored as two values, a DWORD with the size and the binary data itself.
// PrinterDataKind is the index into both tables, so their order has to match the enum.
const WCHAR* const kSizeNames[10] = {u"TTFontSubTableSize", u"TrayFormSize",      u"PrinterDataSize",
                                     u"PrinterDBSize",      u"PrinterDbgDataSize", u"CustomPaperDataSize",
                                     u"DitherBaseSize",     u"DitherContrastSize", u"CountryCodeSize",
                                     u"UserInfoDataSize"};
const WCHAR* const kDataNames[10] = {u"TTFontSubTable", u"TrayFormTable", u"PrinterData",   u"PrinterDB",
                                     u"PrinterDbgData", u"CustomPaperData", u"DitherBase", u"DitherContrast",
                                     u"CountryCode",    u"UserInfoData"};

// The driver's ini file is looked for beside the loaded module. The path buffer must hold MAX_PATH
// characters.
void IniPath(LPWSTR path) { MakeModulePath(u"Sarvik.ini", path); }

}  // namespace

// Reads the size value first, allocates that much and then reads the data into it. Data longer
// than the recorded size makes the second call fail, and the result is null.
void* GetPrinterDataFromRegistry(HANDLE printer, int kind, DWORD* outSize) {
    if (outSize) *outSize = 0;
    if (kind < 0 || kind > 9 || !printer) return nullptr;
    DWORD size = 0, type = 0, needed = 0;
    if (GetPrinterDataW(printer, const_cast<LPWSTR>(kSizeNames[kind]), &type, reinterpret_cast<LPBYTE>(&size),
                        sizeof size, &needed) != ERROR_SUCCESS ||
        size == 0)
        return nullptr;
    // LPTR clears the block, so the rest is zero when the stored data is shorter than the recorded
    // size.
    void* block = LocalAlloc(LPTR, size);
    if (!block) return nullptr;
    if (GetPrinterDataW(printer, const_cast<LPWSTR>(kDataNames[kind]), &type, static_cast<LPBYTE>(block), size,
                        &needed) != ERROR_SUCCESS) {
        LocalFree(block);
        return nullptr;
    }
    // Reports the bytes that really arrived rather than the recorded size. ReadStoredSettings
    // relies on this to notice a short record.
    if (outSize) *outSize = needed;
    return block;
}

// Writes the size and then the data, and skips the data when the size could not be written. TRUE
// means that both were stored.
BOOL SetPrinterDataToRegistry(HANDLE printer, const void* data, DWORD size, int kind) {
    if (kind < 0 || kind > 9 || !printer || !data) return FALSE;
    const void* write = data;
    DriverSettings copy;
    if (kind == kPrinterData) {
        // A settings record is taken only at exactly 4888 bytes, because the copy below reads that
        // many from data whatever the caller passed as size.
        if (size != sizeof(DriverSettings)) return FALSE;
        std::memcpy(&copy, data, sizeof copy);
        // The password is blanked in a local copy, so the caller's record keeps it while the
        // registry never receives it.
        SecureZeroMemory(copy.s.Auth.Password, sizeof copy.s.Auth.Password);
        write = &copy;
    }
    BOOL ok = SetPrinterDataW(printer, const_cast<LPWSTR>(kSizeNames[kind]), REG_DWORD,
                              reinterpret_cast<LPBYTE>(&size), sizeof size) == ERROR_SUCCESS &&
              SetPrinterDataW(printer, const_cast<LPWSTR>(kDataNames[kind]), REG_BINARY,
                              static_cast<LPBYTE>(const_cast<void*>(write)), size) == ERROR_SUCCESS;
    // SecureZeroMemory is used because a plain memset on a local about to go out of scope may be
    // optimised away.
    SecureZeroMemory(&copy, sizeof copy);
    return ok;
}

DriverSettings* ReadStoredSettings(LPCWSTR printerName, HANDLE printer) {
    DWORD size = 0;
    void* block = GetPrinterDataFromRegistry(printer, kPrinterData, &size);
    // Only a whole record of the right size is used.
    if (!block || size != sizeof(DriverSettings)) {
        // LocalFree ignores null, so one branch serves both the missing block and the block of the
        // wrong size.
        LocalFree(block);
        return nullptr;
    }
    auto* s = static_cast<DriverSettings*>(block);
    // The user's identity is never taken from the stored record. It is cleared here and filled
    // from GetAuthUserInfo below, so without a printer name it stays blank.
    std::memset(&s->s.Auth.Info, 0, sizeof s->s.Auth.Info);
    SecureZeroMemory(s->s.Auth.Password, sizeof s->s.Auth.Password);
    // An address saved by another process means nothing in this one.
    std::memset(s->s.Job.CustomListPointer, 0, sizeof s->s.Job.CustomListPointer);
    // The result is ignored on purpose of the return value: the stored settings are handed back
    // whether or not the user could be determined.
    if (printerName) GetAuthUserInfo(printerName, &s->s.Auth);
    return s;
}

BOOL ReadStoredOrDefaultSettings(LPCWSTR printerName, HANDLE printer, DriverSettings* out) {
    DriverSettings* stored = printer ? ReadStoredSettings(printerName, printer) : nullptr;
    if (!stored) {
        SetDefaultSettings(out);
        return FALSE;
    }
    *out = *stored;
    // The block may hold a password from GetAuthUserInfo, so it is wiped before it goes back to
    // the heap. The caller's copy in out still has it.
    SecureZeroMemory(stored, sizeof *stored);
    LocalFree(stored);
    return TRUE;
}

void ReadDitherContrast(LPCWSTR, HANDLE printer, DriverSettings* s) {
    DWORD size = 0;
    BYTE* b = static_cast<BYTE*>(GetPrinterDataFromRegistry(printer, kDitherContrast, &size));
    // The first byte is a sign bit with a seven-bit amount, not two's complement: 0x05 gives 5,
    // 0x85 gives -5 and 0x80 gives 0. A missing value leaves Density unchanged.
    if (b && size >= 1 && s) s->s.Quality.Density = (b[0] & 0x80) ? -(b[0] & 0x7f) : (b[0] & 0x7f);
    LocalFree(b);
}

BOOL SetPrinterGuid(LPCWSTR printerName, LPCWSTR guid) {
    EnterCriticalSection(ModuleLock());
    HANDLE h = nullptr;
    // Writing printer data needs administrative access to the printer, so the open fails for an
    // ordinary user and the function returns FALSE.
    PRINTER_DEFAULTSW def{nullptr, nullptr, PRINTER_ALL_ACCESS};
    BOOL ok = FALSE;
    if (OpenPrinterW(const_cast<LPWSTR>(printerName), &h, &def)) {
        // The byte count includes the terminator: a braced GUID of 38 characters is stored as 39 *
        // 2 = 78 bytes. guid must not be null.
        ok = SetPrinterDataW(h, const_cast<LPWSTR>(u"PrinterGUID"), REG_SZ,
                             reinterpret_cast<LPBYTE>(const_cast<LPWSTR>(guid)),
                             static_cast<DWORD>((wcslen(guid) + 1) * sizeof(WCHAR))) == ERROR_SUCCESS;
        ClosePrinter(h);
    }
    LeaveCriticalSection(ModuleLock());
    return ok;
}

DWORD GetPrinterGuid(LPCWSTR printerName, LPWSTR buffer) {
    buffer[0] = 0;
    HANDLE h = nullptr;
    PRINTER_DEFAULTSW def{nullptr, nullptr, PRINTER_ACCESS_USE};
    if (!OpenPrinterW(const_cast<LPWSTR>(printerName), &h, &def)) return GetLastError();
    DWORD type = 0, needed = 0;
    // The buffer is 260 characters, and one is held back so that there is room for a terminator.
    DWORD rc = GetPrinterDataW(h, const_cast<LPWSTR>(u"PrinterGUID"), &type, reinterpret_cast<LPBYTE>(buffer),
                               520 - sizeof(WCHAR), &needed);
    ClosePrinter(h);
    if (rc != ERROR_SUCCESS) {
        buffer[0] = 0;
        return rc;
    }
    // Registry text need not end in a zero, so one is set behind the received characters, at index
    // 259 at most. 78 bytes give index 39, while the full 518 bytes give 259.
    buffer[needed / sizeof(WCHAR) < 259 ? needed / sizeof(WCHAR) : 259] = 0;
    return ERROR_SUCCESS;
}

// Accepts only a value of type REG_DWORD with exactly four bytes. On FALSE, out is left untouched,
// so callers must not read it then.
static BOOL ReadDword(HANDLE printer, LPCWSTR name, DWORD* out) {
    DWORD type = 0, needed = 0, v = 0;
    if (!printer || GetPrinterDataW(printer, const_cast<LPWSTR>(name), &type, reinterpret_cast<LPBYTE>(&v), sizeof v,
                                    &needed) != ERROR_SUCCESS ||
        type != REG_DWORD || needed != 4)
        return FALSE;
    *out = v;
    return TRUE;
}

LONG GetProfileIndex(HANDLE printer) {
    DWORD v;
    return ReadDword(printer, u"ProfileIndex", &v) ? static_cast<LONG>(v) : -1;
}

BOOL SetProfileIndex(HANDLE printer, LONG n) {
    // Valid indexes run from 0 to the count minus one: with Count=3, 2 is accepted and 3 refused.
    // A count of 0 refuses each index.
    if (n < 0 || n >= GetProfileCount()) return FALSE;
    DWORD v = static_cast<DWORD>(n);
    return SetPrinterDataW(printer, const_cast<LPWSTR>(u"ProfileIndex"), REG_DWORD, reinterpret_cast<LPBYTE>(&v),
                           sizeof v) == ERROR_SUCCESS;
}

LONG GetProfileCount() { return DriverIniInt(u"MultiDevice", u"Count", 0); }

BOOL GetMultiDeviceString(LONG n, LPCWSTR stem, LPWSTR buffer, DWORD size) {
    if (!buffer || !size) return FALSE;
    buffer[0] = 0;
    if (n < 0) return FALSE;
    WCHAR key[64], path[MAX_PATH];
    // Indexes count from 0 but the ini keys from 1, so index 0 with the stem "Profile" reads
    // "Profile1". The stem must be short enough for key to hold it together with the number.
    wsprintfW(key, u"%s%d", stem, n + 1);
    IniPath(path);
    GetPrivateProfileStringW(u"MultiDevice", key, u"", buffer, size, path);
    return buffer[0] != 0;
}

void GetProfileIniPath(LONG n, LPWSTR buffer) {
    WCHAR name[MAX_PATH];
    DWORD cap = ModuleParams().PaperNamesFromPrinterDB ? 64 : MAX_PATH;
    // A negative index or a profile without a file name falls back to the driver's own ini file,
    // so buffer receives a path either way.
    if (n >= 0 && GetMultiDeviceString(n, u"Profile", name, cap)) MakeModulePath(name, buffer);
    else IniPath(buffer);
}

LONG GetProfileUIFlag(LONG n, LPCWSTR key) {
    WCHAR path[MAX_PATH];
    GetProfileIniPath(n, path);
    // Any nonzero number becomes 1, and a missing key gives 0.
    return GetPrivateProfileIntW(u"UI", key, 0, path) ? 1 : 0;
}

LONG GetProfileFunctionValue(LONG n, LPCWSTR key, LONG def) {
    WCHAR path[MAX_PATH];
    GetProfileIniPath(n, path);
    // The default applies when the key is missing. The index is handled as in GetProfileIniPath,
    // so -1 reads the driver's ini.
    return static_cast<LONG>(GetPrivateProfileIntW(u"Function", key, def, path));
}

LONG GetCitrixFlag() { return DriverIniInt(u"Citrix", u"FCitrix", 0); }
LONG GetUIOtherFlag() { return DriverIniInt(u"UI", u"Other", 0); }

// Tests whether one of the comma-separated items is the beginning of text, ignoring case. With the
// list "6.1,10", the text "10.0" fails on the first item and matches the second. Blanks around a
// comma belong to the item and are compared too.
BOOL MatchListPrefix(LPCWSTR list, LPCWSTR text) {
    if (!list || !text) return FALSE;
    size_t textLen = wcslen(text);
    for (LPCWSTR item = list;;) {
        LPCWSTR end = item;
        while (*end && *end != u',') ++end;
        size_t n = static_cast<size_t>(end - item);
        // An empty item would be a prefix of everything: it matches nothing.
        if (n && n <= textLen && _wcsnicmp(item, text, n) == 0) return TRUE;
        // This test comes after the comparison so that the last item, which has no comma behind
        // it, is compared as well.
        if (!*end) return FALSE;
        item = end + 1;
    }
}

BOOL IsListedSystemVersion(LPCWSTR text) {
    WCHAR path[MAX_PATH], list[1024];
    IniPath(path);
    // A missing key yields an empty list, which matches nothing.
    GetPrivateProfileStringW(u"OptionalFunction", u"IsSystemVersion6", u"", list, 1024, path);
    return MatchListPrefix(list, text);
}

BOOL GetConfiguredPort(HANDLE printer, LPWSTR buffer) {
    buffer[0] = 0;
    DWORD type = 0, needed = 0;
    // One character more than is read below, and cleared, so the text is terminated even if the
    // stored value fills all 256.
    WCHAR tmp[257] = {};
    // The value name must stay spelled as it is, since it has to match the one under which the
    // port is stored.
    if (!printer || GetPrinterDataW(printer, const_cast<LPWSTR>(u"ConfiguratedPort"), &type,
                                    reinterpret_cast<LPBYTE>(tmp), 256 * sizeof(WCHAR), &needed) != ERROR_SUCCESS ||
        type != REG_SZ)
        return FALSE;
    size_t n = wcsnlen(tmp, needed / sizeof(WCHAR));
    // 255 characters are the most that fit the caller's 256 with a terminator. A longer port name
    // is refused rather than cut, as a shortened one would name another port.
    if (n >= 256) return FALSE;
    std::memcpy(buffer, tmp, n * sizeof(WCHAR));
    buffer[n] = 0;
    return TRUE;
}

BOOL GetOptionalFunction(HANDLE printer, DWORD* out) { return ReadDword(printer, u"OptionalFunction", out); }

// Puts fileName into the folder of the loaded module. If the module path is unknown, too long or
// has no folder, or if the result would not fit, the bare name is returned instead. buffer is
// emptied before fileName is read, so the two must not overlap.
void MakeModulePath(LPCWSTR fileName, LPWSTR buffer) {
    // A loaded module keeps its path: asked once.
    static WCHAR cached[MAX_PATH];
    // The cached path belongs to one module handle and is fetched again when the handle changes.
    // These statics are read and written only under the module lock.
    static DWORD cachedLen = 0;
    static HMODULE cachedFor = nullptr;
    static bool known = false;
    WCHAR self[MAX_PATH];
    DWORD n;
    EnterCriticalSection(ModuleLock());
    if (!known || cachedFor != SettingsModuleInstance()) {
        cachedLen = GetModuleFileNameW(SettingsModuleInstance(), cached, MAX_PATH);
        cachedFor = SettingsModuleInstance();
        known = true;
    }
    n = cachedLen;
    // The path is copied out under the lock, and the cutting below works on this private copy. The
    // extra one brings the terminator along.
    if (n && n < MAX_PATH) std::memcpy(self, cached, (n + 1) * sizeof(WCHAR));
    LeaveCriticalSection(ModuleLock());
    buffer[0] = 0;
    // GetModuleFileNameW returns 0 on failure and the full buffer size when the path was cut, so
    // neither result can be used as a path.
    if (n == 0 || n >= MAX_PATH) {
        lstrcpynW(buffer, fileName, MAX_PATH);
        return;
    }
    WCHAR* slash = nullptr;
    for (WCHAR* p = self; *p; ++p)
        if (*p == u'\\' || *p == u'/') slash = p;
    if (!slash) {
        lstrcpynW(buffer, fileName, MAX_PATH);
        return;
    }
    // Cuts behind the last separator and keeps the separator itself, so the file name can be
    // appended directly.
    slash[1] = 0;
    // A sum of 259 still fits with its terminator, 260 does not.
    if (wcslen(self) + wcslen(fileName) >= MAX_PATH) {
        lstrcpynW(buffer, fileName, MAX_PATH);
        return;
    }
    wcscpy(buffer, self);
    wcscat(buffer, fileName);
}

void SanitizeFileName(LPWSTR text) {
    // Replaces in place, so the length stays the same: "A/B" becomes "A_B". The loop stops before
    // the terminator, which matters because wcschr would find that zero in its own string.
    for (; text && *text; ++text)
        if (wcschr(u"/:*?\"<>|\\", *text)) *text = u'_';
}

BOOL IsSettingsFileName(LPCWSTR name) {
    size_t n = wcslen(name);
    // The form is one to eight lowercase hexadecimal digits followed by ".PKA" in capitals.
    // "1a2f.PKA" passes, "1A2F.PKA" does not, and a name with a path separator is refused.
    if (n < 5 || n > 12 || wcscmp(name + n - 4, u".PKA") != 0) return FALSE;
    for (size_t i = 0; i < n - 4; ++i)
        if (!((name[i] >= u'0' && name[i] <= u'9') || (name[i] >= u'a' && name[i] <= u'f'))) return FALSE;
    return TRUE;
}

BOOL IsBracedGuid(LPCWSTR t) {
    if (!t || wcslen(t) != 38 || t[0] != u'{' || t[37] != u'}') return FALSE;
    for (int i = 1; i < 37; ++i) {
        // The groups have 8, 4, 4, 4 and 12 digits. Behind the opening brace this puts the dashes
        // at 1 + 8 = 9, then at 14, 19 and 24.
        bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        WCHAR c = t[i];
        bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (dash ? c != u'-' : !hex) return FALSE;
    }
    return TRUE;
}

// Chooses a base folder, adds a subfolder named after the driver, creates what is missing and
// appends the file name stored with the printer. The base is the local application data folder,
// else one under the user profile, else one on the Windows drive.
BOOL GetUserSettingsFilePath(LPWSTR buffer) {
    const DWORD cap = 1000;
    WCHAR path[1000];
    path[0] = 0;
    if (!GetEnvironmentVariableW(u"LOCALAPPDATA", path, 600) || !path[0]) {
        if (GetEnvironmentVariableW(u"USERPROFILE", path, 600) && path[0]) {
            wcscat(path, u"\\Application Data");
        } else {
            WCHAR win[MAX_PATH];
            UINT n = GetWindowsDirectoryW(win, MAX_PATH);
            if (!n || n >= MAX_PATH) return FALSE;
            WCHAR* bs = const_cast<WCHAR*>(wcschr(win, u'\\'));
            // Keeps only the drive, so "C:\Windows" becomes "C:".
            if (bs) *bs = 0;
            wcscpy(path, win);
            wcscat(path, u"\\Program Files");
        }
    }
    WCHAR driver[MAX_PATH];
    // The cleaning works in place, so it is done on a copy and the global driver name stays as it
    // was.
    lstrcpynW(driver, g_printerDriverName, MAX_PATH);
    SanitizeFileName(driver);
    // 5 covers "\Qov\". The 20 is room for the file part, which needs at most 14: a backslash,
    // twelve characters and the terminator.
    if (wcslen(path) + 5 + wcslen(driver) + 20 >= cap) return FALSE;
    wcscat(path, u"\\Qov\\");
    wcscat(path, driver);
    // Every folder of the path, from the first level down.
    DWORD attrs = GetFileAttributesW(path);
    bool present = attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY);
    for (WCHAR* p = path; *p && !present; ++p) {
        // Skips a leading backslash and the one behind a drive letter, since "C:" is not a folder
        // to create.
        if (*p != u'\\' || p == path || p[-1] == u':') continue;
        *p = 0;
        // The path is cut at this backslash for the call, so each parent is created before its
        // child. A folder that already exists counts as success.
        if (!CreateDirectoryW(path, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            *p = u'\\';
            return FALSE;
        }
        *p = u'\\';
    }
    // The loop stops at backslashes and so creates only the parents. The last folder has none
    // behind it and is created here.
    if (!present && !CreateDirectoryW(path, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return FALSE;
    HANDLE h = nullptr;
    PRINTER_DEFAULTSW def{nullptr, nullptr, PRINTER_ACCESS_USE};
    if (!g_printerName[0] || !OpenPrinterW(g_printerName, &h, &def)) return FALSE;
    // Cleared and read with one character less than its size, so the text is always terminated.
    WCHAR name[26] = {};
    DWORD type = 0, needed = 0;
    DWORD rc = GetPrinterDataW(h, const_cast<LPWSTR>(u"Settings"), &type, reinterpret_cast<LPBYTE>(name),
                               sizeof name - sizeof(WCHAR), &needed);
    ClosePrinter(h);
    // The value names a file in that folder only when it has the form the driver writes.
    if (rc != ERROR_SUCCESS || type != REG_SZ || !IsSettingsFileName(name)) return FALSE;
    wcscat(path, u"\\");
    wcscat(path, name);
    wcscpy(buffer, path);
    return TRUE;
}

namespace {

// The [CustomPapers] section read in one pass, each key taken as GetPrivateProfileString takes
// it: names without case, blanks trimmed, one pair of quotes stripped, the first of a repeated key.
struct PaperKeys {
    // The pointers refer to the section buffer, so this record is usable only while that buffer is
    // allocated.
    const WCHAR* count = nullptr;
    size_t countLen = 0;
    // Indexed by stem and then by paper number. Null means that the key is absent, while a pointer
    // with length 0 means that the key has an empty value.
    const WCHAR* field[5][MAX_CUSTOM_PAPERS] = {};
    size_t len[5][MAX_CUSTOM_PAPERS] = {};
};

// ReadCustomPapers addresses these by position: 0 name, 1 height, 2 width, 3 metric, 4 id.
// Reordering them would swap the fields of each paper.
const WCHAR* const kPaperStems[5] = {u"CustomPaperName", u"CustomPaperHeight", u"CustomPaperWidth", u"CustomMetric",
                                     u"CustomPaperID"};

// Moves both ends inwards; e points behind the last character. Text made of blanks alone ends with
// b equal to e.
void Trim(const WCHAR*& b, const WCHAR*& e) {
    while (b < e && (*b == u' ' || *b == u'\t')) ++b;
    while (e > b && (e[-1] == u' ' || e[-1] == u'\t')) --e;
}

void ScanPaperKeys(const WCHAR* section, PaperKeys& keys) {
    // The section is a run of zero-terminated lines closed by an empty one, so stepping over a
    // terminator reaches the next line.
    for (const WCHAR* line = section; *line; line += wcslen(line) + 1) {
        const WCHAR* eq = wcschr(line, u'=');
        if (!eq) continue;
        const WCHAR *kb = line, *ke = eq, *vb = eq + 1, *ve = vb + wcslen(vb);
        Trim(kb, ke);
        Trim(vb, ve);
        // At least two characters are required, or a lone quote would count as both the opening
        // and the closing one. Trimming comes first, so blanks inside the quotes are kept.
        if (ve - vb >= 2 && ((*vb == u'"' && ve[-1] == u'"') || (*vb == u'\'' && ve[-1] == u'\''))) {
            ++vb;
            --ve;
        }
        size_t kn = static_cast<size_t>(ke - kb);
        if (kn == 15 && _wcsnicmp(kb, u"NumCustomPapers", 15) == 0) {
            if (!keys.count) keys.count = vb, keys.countLen = static_cast<size_t>(ve - vb);
            continue;
        }
        for (int f = 0; f < 5; ++f) {
            size_t sn = wcslen(kPaperStems[f]);
            // Only one or two characters may follow the stem. "CustomPaperID12" has a stem of 13
            // and a length of 15, which leaves the number 12.
            if (kn <= sn || kn > sn + 2 || _wcsnicmp(kb, kPaperStems[f], sn) != 0) continue;
            const WCHAR* d = kb + sn;
            // A leading zero is refused in a two-digit number, so "07" is not taken as a second
            // spelling of 7.
            if (d[0] < u'0' || d[0] > u'9' || (kn == sn + 2 && (d[0] == u'0' || d[1] < u'0' || d[1] > u'9'))) break;
            int i = kn == sn + 1 ? d[0] - u'0' : (d[0] - u'0') * 10 + (d[1] - u'0');
            // Numbers from 50 to 99 can be parsed but have no slot, and a slot already filled
            // keeps its first value.
            if (i < MAX_CUSTOM_PAPERS && !keys.field[f][i]) {
                keys.field[f][i] = vb;
                keys.len[f][i] = static_cast<size_t>(ve - vb);
            }
            break;
        }
    }
}

// GetPrivateProfileInt's reading of a value.
LONG ProfileInt(const WCHAR* v, size_t n, LONG def) {
    if (!v) return def;
    bool neg = n && *v == u'-';
    long long r = 0;
    // Reading stops at the first character that is not a digit, so "12mm" gives 12 and an empty
    // value gives 0. The mask keeps 32 bits, so "4294967297" gives 1 and r cannot overflow.
    for (size_t i = neg ? 1 : 0; i < n && v[i] >= u'0' && v[i] <= u'9'; ++i) r = (r * 10 + (v[i] - u'0')) & 0xffffffffll;
    return static_cast<LONG>(static_cast<DWORD>(neg ? -r : r));
}

}  // namespace

CustomPaper* ReadCustomPapers(int* count) {
    *count = 0;
    WCHAR path[1000];
    if (!GetUserSettingsFilePath(path)) return nullptr;
    WCHAR* section = nullptr;
    // The buffer grows by four from 16384 to 4194304 characters, five attempts in all.
    for (DWORD cap = 16384; cap <= (1u << 22); cap *= 4) {
        section = static_cast<WCHAR*>(LocalAlloc(LPTR, cap * sizeof(WCHAR)));
        if (!section) return nullptr;
        // The call returns the capacity minus two when the section did not fit, so only a smaller
        // result is known to be complete.
        if (GetPrivateProfileSectionW(u"CustomPapers", section, cap, path) < cap - 2) break;
        LocalFree(section);
        section = nullptr;
    }
    if (!section) return nullptr;
    auto* keys = static_cast<PaperKeys*>(LocalAlloc(LPTR, sizeof(PaperKeys)));
    if (!keys) {
        LocalFree(section);
        return nullptr;
    }
    ScanPaperKeys(section, *keys);
    // A missing count gives -1, so no list is built and the result is null.
    LONG n = ProfileInt(keys->count, keys->countLen, -1);
    CustomPaper* list = nullptr;
    if (n >= 0) {
        if (n > MAX_CUSTOM_PAPERS) n = MAX_CUSTOM_PAPERS;
        list = static_cast<CustomPaper*>(LocalAlloc(LPTR, sizeof(CustomPaper) * MAX_CUSTOM_PAPERS));
    }
    for (LONG i = 0; list && i < n; ++i) {
        // A missing name becomes "0", and missing numbers become -1 below. At most 31 characters
        // are copied into the cleared record, which leaves the terminator in place.
        size_t len = keys->field[0][i] ? (keys->len[0][i] < 31 ? keys->len[0][i] : 31) : 1;
        std::memcpy(list[i].Name, keys->field[0][i] ? keys->field[0][i] : u"0", len * sizeof(WCHAR));
        list[i].Height = ProfileInt(keys->field[1][i], keys->len[1][i], -1);
        list[i].Width = ProfileInt(keys->field[2][i], keys->len[2][i], -1);
        list[i].Metric = ProfileInt(keys->field[3][i], keys->len[3][i], -1);
        list[i].Id = ProfileInt(keys->field[4][i], keys->len[4][i], -1);
    }
    LocalFree(keys);
    LocalFree(section);
    if (!list) return nullptr;
    // A DEVMODE's papers taken for this build stay in the buffer.
    if (!g_customFromDevMode) {
        // Clearing the whole buffer first removes papers of an earlier, longer list, which
        // WriteCustomPapers would otherwise take for valid rows.
        std::memset(g_customPapers, 0, sizeof g_customPapers);
        std::memcpy(g_customPapers, list, n * sizeof(CustomPaper));
        g_customPaperCount = n;
    }
    *count = n;
    return list;
}

BOOL WriteCustomPapers(int count) {
    WCHAR path[1000];
    if (!GetUserSettingsFilePath(path)) return FALSE;
    if (count > MAX_CUSTOM_PAPERS) count = MAX_CUSTOM_PAPERS;
    int written = 0;
    for (int i = 0; i < MAX_CUSTOM_PAPERS && written < count; ++i) {
        const CustomPaper& p = g_customPapers[i];
        // The rows are saved without gaps, so the first empty name ends the list even when count
        // is larger.
        if (!p.Name[0]) break;
        WCHAR key[40], value[40], name[32];
        lstrcpynW(name, p.Name, 32);
        wsprintfW(key, u"CustomPaperName%d", written);
        WritePrivateProfileStringW(u"CustomPapers", key, name, path);
        const struct {
            LPCWSTR stem;
            LONG v;
        } fields[] = {{u"CustomPaperHeight", p.Height}, {u"CustomPaperWidth", p.Width},
                      {u"CustomMetric", p.Metric}, {u"CustomPaperID", p.Id}};
        for (auto& f : fields) {
            wsprintfW(key, u"%s%d", f.stem, written);
            wsprintfW(value, u"%d", f.v);
            WritePrivateProfileStringW(u"CustomPapers", key, value, path);
        }
        ++written;
    }
    WCHAR num[16];
    // The count is written last and gives the rows really saved, not the number asked for. Keys of
    // higher rows may remain in the file, but ReadCustomPapers stops at this count.
    wsprintfW(num, u"%d", written);
    return WritePrivateProfileStringW(u"CustomPapers", u"NumCustomPapers", num, path);
}
