// Module state, the paper table, the settings record's defaults and the unit conversions.
#include <cstring>

#include "settings.h"

// Behaviour switches for the two modules that share the settings code. UseSettingsModule selects a
// set, and the flags then decide, for instance, whether paper names come from PrinterDB and
// whether BuildPaperTable queries the printer first. The values are positional, so a new field
// needs its place in both lists.
const SettingsModuleParams kUserInterfaceModule = {0x400, TRUE, TRUE, TRUE, TRUE, FALSE, FALSE, FALSE};
const SettingsModuleParams kGraphicsModule = {0x500, FALSE, FALSE, FALSE, FALSE, TRUE, TRUE, TRUE};

namespace {
// Starts at the user-interface set, so ModuleParams has a valid target even before
// UseSettingsModule runs.
const SettingsModuleParams* g_params = &kUserInterfaceModule;
HMODULE g_self = nullptr;
CRITICAL_SECTION g_moduleLock;
BOOL g_lockReady = FALSE;
WCHAR g_paperNames[PAPER_NAME_SLOTS][PAPER_NAME_CHARS];
// Zero means the names are not loaded yet; LoadPaperNames fills the cache once and then returns
// this count.
int g_paperNameCount = 0;
LONG g_countryCode = -1;

constexpr SHORT R(int v) { return static_cast<SHORT>(v); }
// Expands one paper into its portrait and landscape halves. Landscape swaps width and height and
// inverts the half flag. Sizes are tenths of a millimetre, then hundredths of an inch: 2160 x 2790
// and 850 x 1100. The sentinel -9999 repeats iw as the last landscape inch value; a single row
// overrides it, with 765 against 766.
constexpr PaperEntry Row(int code, int dm, int standard, int nameId, int bookletId, int w, int h, int iw, int ih,
                         int half, int iw2 = -9999) {
    return PaperEntry{R(code), R(dm), R(standard), 1, R(nameId), R(bookletId), R(w), R(h), R(iw), R(ih), R(iw),
                      R(ih), 18, 18, R(half ? 1 : 0), R(h), R(w), R(ih), R(iw), R(ih), R(iw2 == -9999 ? iw : iw2),
                      18, 18, R(half ? 0 : 1)};
}
}  // namespace

// The order is part of the contract: FillCustomRow takes rows 3, 4 and 6 as templates by position,
// and row 11 supplies the name id of custom papers. Code is the driver's own number and DmPaper
// the DEVMODE one, so code 0 is A4 with DmPaper 9.
const PaperEntry kFixedPapers[12] = {
    Row(3, 1, 1, 15001, 15201, 2160, 2790, 850, 1100, 0),
    Row(12, 6, 1, 15002, 15202, 1400, 2160, 550, 850, 1),
    Row(4, 5, 1, 15003, 15203, 2160, 3560, 850, 1400, 0),
    Row(6, 8, 1, 15005, 15205, 2970, 4200, 1168, 1653, 0),
    Row(0, 9, 1, 15006, 15206, 2100, 2970, 826, 1168, 0),
    Row(1, 11, 1, 15007, 15207, 1480, 2100, 582, 826, 0),
    Row(8, 12, 1, 15009, 15209, 2570, 3640, 1010, 1433, 0),
    Row(9, 13, 1, 15010, 15210, 1820, 2570, 716, 1010, 0),
    Row(20, 119, 0, 15021, 15221, 2700, 3900, 1062, 1534, 0),
    Row(21, 120, 0, 15022, 15222, 1950, 2700, 766, 1062, 0, 765),
    Row(10, 43, 0, 15013, 0, 1000, 1480, 392, 582, 0),
    Row(16, 256, 0, 15018, 0, 2100, 2970, 826, 1168, 0),
};

// The working table: g_paperCount rows in use, followed by a row with Code -1 as end mark. Code
// that appends rows must move the mark along.
PaperEntry g_paperTable[PAPER_TABLE_ROWS];
int g_paperCount = 0;
// An entry with Id 0 ends the list, so it is zeroed before a shorter one is copied in.
CustomPaper g_customPapers[MAX_CUSTOM_PAPERS];
int g_customPaperCount = 0;
// Good for one table build: TakeDevModeCustomPapers sets it, and BuildPaperTable clears it on
// every way out.
BOOL g_customFromDevMode = FALSE;
// Read only when the flag below is set; AppendUserSizeRow takes the user-defined paper size from
// it.
BYTE g_lastCallerDevMode[DRIVER_DEVMODE_SIZE];
BOOL g_haveLastCallerDevMode = FALSE;
LONG g_lastOriginalSize = -1;
PrivateSettings g_lastDocSettings;
BOOL g_haveLastDocSettings = FALSE;
WCHAR g_printerDriverName[MAX_PATH], g_printerName[MAX_PATH], g_printerPortName[MAX_PATH];

// Has to run before the paper table is used. Null parameters select the user-interface set. A
// repeated call keeps the existing lock but resets the table to the fixed papers.
void UseSettingsModule(const SettingsModuleParams* params, HMODULE self) {
    g_params = params ? params : &kUserInterfaceModule;
    g_self = self;
    if (!g_lockReady) {
        InitializeCriticalSection(&g_moduleLock);
        g_lockReady = TRUE;
    }
    ResetFixedPaperTable();
}

void ReleaseSettingsModule() {
    if (g_lockReady) DeleteCriticalSection(&g_moduleLock);
    g_lockReady = FALSE;
}

const SettingsModuleParams& ModuleParams() { return *g_params; }
HMODULE SettingsModuleInstance() { return g_self; }
// Creates the lock on demand for a caller that comes before UseSettingsModule or after
// ReleaseSettingsModule.
CRITICAL_SECTION* ModuleLock() {
    if (!g_lockReady) {
        InitializeCriticalSection(&g_moduleLock);
        g_lockReady = TRUE;
    }
    return &g_moduleLock;
}

// Restores all 12 fixed rows, one more than BuildPaperTable starts from. The count alone cannot
// show that the table is untouched: 11 fixed papers and one custom paper also make 12, so the rows
// are compared too.
void ResetFixedPaperTable() {
    if (g_paperCount == 12 && std::memcmp(g_paperTable, kFixedPapers, sizeof kFixedPapers) == 0) return;
    std::memset(g_paperTable, 0, sizeof g_paperTable);
    std::memcpy(g_paperTable, kFixedPapers, sizeof kFixedPapers);
    g_paperTable[12].Code = -1;
    g_paperCount = 12;
}

// Within one entry call the ini files stay as they are: their values are read once per call.
namespace {
// Values remembered while a SettingsCallScope is open. Entries keep the section and key pointers
// rather than copies, so those strings must outlive the scope; the callers here pass literals.
struct IniMemo {
    int depth = 0;
    int usMeasure = -1;
    BOOL driverIniChecked = FALSE, driverIniExists = FALSE;
    struct Entry {
        LPCWSTR section, key;
        LONG def, value;
    } entries[48];
    int count = 0;
};
// One memo per thread, so it needs no lock and one thread's open call does not affect another's.
thread_local IniMemo t_memo;
}  // namespace

SettingsCallScope::SettingsCallScope() { ++t_memo.depth; }
// Scopes may nest. Only the outermost one clears the memo, so the next entry call sees changed ini
// files.
SettingsCallScope::~SettingsCallScope() {
    if (--t_memo.depth == 0) t_memo = IniMemo{};
}

// A missing iMeasure setting counts as US measure, because the default passed is 1.
BOOL IsUSMeasure() {
    if (t_memo.depth && t_memo.usMeasure >= 0) return t_memo.usMeasure;
    BOOL us = GetProfileIntW(u"intl", u"iMeasure", 1) == 1;
    if (t_memo.depth) t_memo.usMeasure = us;
    return us;
}

static LONG Clamp(LONG v, LONG low, LONG high) { return v < low ? low : v > high ? high : v; }
// Tenths of a millimetre to hundredths of an inch, rounded, then limited to the range. For 2100:
// 2100000 / 254 is 8267, plus 5 is 8272, and a tenth of that is 827. The 64-bit product cannot
// overflow.
LONG MmToInch(LONG value, LONG low, LONG high) {
    return Clamp(static_cast<LONG>((static_cast<long long>(value) * 1000 / 254 + 5) / 10), low, high);
}
// The reverse conversion, with 50 added for rounding: 850 gives 215950 / 100, that is 2159. Letter
// width therefore comes out one below the 2160 of the fixed table.
LONG InchToMm(LONG value, LONG low, LONG high) {
    return Clamp(static_cast<LONG>((static_cast<long long>(value) * 254 + 50) / 100), low, high);
}

// Returns the last code that parsed correctly, or -1 if there was none. An empty text or one with
// a non-digit leaves the old value in place.
LONG GetCountryCode() {
    WCHAR buf[16];
    if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, buf, 16) > 0) {
        LONG v = 0;
        BOOL ok = buf[0] != 0;
        for (int i = 0; buf[i]; ++i) {
            // Testing v before the multiplication keeps the sum far below the LONG limit, however
            // many digits follow.
            if (buf[i] < u'0' || buf[i] > u'9' || v > 100000) {
                ok = FALSE;
                break;
            }
            v = v * 10 + (buf[i] - u'0');
        }
        if (ok) g_countryCode = v;
    }
    return g_countryCode;
}

// Inside a scope the file is looked for once, which lets DriverIniInt skip reading when it is
// absent.
static BOOL DriverIniExists() {
    IniMemo& m = t_memo;
    if (m.depth && m.driverIniChecked) return m.driverIniExists;
    WCHAR path[MAX_PATH];
    MakeModulePath(u"Sarvik.ini", path);
    BOOL exists = GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
    if (m.depth) {
        m.driverIniExists = exists;
        m.driverIniChecked = TRUE;
    }
    return exists;
}

// The default is part of the lookup, because a missing key returns it: the same key asked with
// another default must not get the remembered answer. Outside a scope each call reads the file.
LONG DriverIniInt(LPCWSTR section, LPCWSTR key, LONG def) {
    IniMemo& m = t_memo;
    if (m.depth)
        for (int i = 0; i < m.count; ++i)
            if (m.entries[i].def == def && !lstrcmpiW(m.entries[i].section, section) && !lstrcmpiW(m.entries[i].key, key))
                return m.entries[i].value;
    WCHAR path[MAX_PATH];
    MakeModulePath(u"Sarvik.ini", path);
    LONG v = m.depth && !DriverIniExists() ? def : static_cast<LONG>(GetPrivateProfileIntW(section, key, def, path));
    // When all 48 entries are taken the value is still returned, just not remembered.
    if (m.depth && m.count < 48) m.entries[m.count++] = {section, key, def, v};
    return v;
}

LONG ReadNotBlankPaperPrinting() {
    if (!DriverIniExists()) return 0;
    return DriverIniInt(u"RegEntry", u"NotBlankPaperPrinting", 0);
}

// Letter (code 3) for US measure, otherwise A4 (code 0). This is a paper code, not a table row.
LONG LocaleDefaultPaperCode() { return IsUSMeasure() ? 3 : 0; }

// ---- Paper names ----

namespace {
PrinterDBEntry g_dbNames[PAPER_NAME_SLOTS];
int g_dbNameCount = 0;
const PrinterDBEntry kBuiltInDb[12] = {
    {u"ﾚﾀｰ(8.5×11in)", {216, 279, 216, 279, 0}, {}}, {u"ﾘｰｶﾞﾙ(8.5×14in)", {216, 356, 216, 356, 0}, {}},
    {u"A3(297×420mm)", {420, 297, 420, 297, 0}, {}}, {u"A4(210×297mm)", {297, 210, 297, 210, 0}, {}},
    {u"A5(148×210mm)", {148, 210, 148, 210, 0}, {}}, {u"A6(105×148mm)", {148, 105, 148, 105, 0}, {}},
    {u"B4(257×364mm)", {364, 257, 364, 257, 0}, {}}, {u"B5(182×257mm)", {257, 182, 257, 182, 0}, {}},
    {u"はがき(100×148mm)", {148, 100, 148, 100, 0}, {}}, {u"DL(110×220mm)", {220, 110, 220, 110, 0}, {}},
    {u"COM10(4.125×9.5in)", {105, 241, 105, 241, 0}, {}}, {u"", {0, 0, 0, 0, 0}, {}},
};
// The paper code of each built-in name (-1: a paper without a fixed row).
const LONG kBuiltInDbCodes[11] = {3, 4, 6, 0, 1, -1, 8, 9, 10, -1, -1};
}  // namespace

// The graphics module's paper names: "PrinterDB" of the printer, else the built-in table.
void LoadPrinterDBNames(HANDLE printer) {
    DWORD size = 0;
    std::memset(g_dbNames, 0, sizeof g_dbNames);
    void* db = printer ? GetPrinterDataFromRegistry(printer, kPrinterDB, &size) : nullptr;
    // Only whole entries are used: a partial one at the end is dropped by the division, and the
    // count is limited to the slots. Each name is then terminated by force, since the stored data
    // may not do so.
    if (db && size >= sizeof(PrinterDBEntry)) {
        g_dbNameCount = static_cast<int>(size / sizeof(PrinterDBEntry));
        if (g_dbNameCount > PAPER_NAME_SLOTS) g_dbNameCount = PAPER_NAME_SLOTS;
        std::memcpy(g_dbNames, db, g_dbNameCount * sizeof(PrinterDBEntry));
        for (int i = 0; i < g_dbNameCount; ++i) g_dbNames[i].Name[63] = 0;
    } else {
        // Each built-in name goes to the row of its own paper.
        for (int row = 0; row < 12; ++row)
            for (int e = 0; e < 11; ++e)
                if (kBuiltInDbCodes[e] >= 0 && kFixedPapers[row].Code == kBuiltInDbCodes[e]) g_dbNames[row] = kBuiltInDb[e];
        // All 12 rows count, even those without a built-in name. Code 20, for example, keeps the
        // empty name left by the clearing above.
        g_dbNameCount = 12;
    }
    LocalFree(db);
}

// Names are loaded by row, so the paper table must be filled first; with an empty table nothing is
// cached and a later call can try again. String ids are 2000 plus the paper code, such as 2003 for
// Letter.
int LoadPaperNames() {
    if (ModuleParams().PaperNamesFromPrinterDB) {
        if (!g_dbNameCount) LoadPrinterDBNames(nullptr);
        return g_dbNameCount;
    }
    if (g_paperNameCount) return g_paperNameCount;
    if (g_paperCount <= 0) return 0;
    int n = g_paperCount < PAPER_NAME_SLOTS ? g_paperCount : PAPER_NAME_SLOTS;
    for (int i = 0; i < n; ++i) LoadLocalizedString(2000 + g_paperTable[i].Code, g_paperNames[i], PAPER_NAME_CHARS);
    g_paperNameCount = n;
    return n;
}

// A row outside the loaded names gives an empty string, never null, so callers can use the result
// directly.
const WCHAR* CachedPaperName(int row) {
    if (ModuleParams().PaperNamesFromPrinterDB) return row >= 0 && row < g_dbNameCount ? g_dbNames[row].Name : u"";
    return row >= 0 && row < g_paperNameCount ? g_paperNames[row] : u"";
}

const WCHAR* PaperNameCacheSlots() { return &g_paperNames[0][0]; }

// Falls back in steps when the code is unknown: the row with code 0, the locale default's place in
// the fixed table, then row 0. An unknown code thus normally gives the A4 row, even under US
// measure. Callers use the result as an index without a check.
int FindPaperIndex(LONG paperCode) {
    for (int i = 0; i < g_paperCount && i < PAPER_TABLE_ROWS; ++i)
        if (g_paperTable[i].Code == paperCode) return i;
    for (int i = 0; i < g_paperCount && i < PAPER_TABLE_ROWS; ++i)
        if (g_paperTable[i].Code == 0) return i;
    LONG def = LocaleDefaultPaperCode();
    for (int i = 0; i < 12; ++i)
        if (kFixedPapers[i].Code == def) return i;
    return 0;
}

void GetPaperSize(int row, LONG orientation, LONG* width, LONG* height) {
    // A bad row or an orientation other than 1 (portrait) or 2 (landscape) gives the portrait size
    // of the locale's default paper.
    if (row < 0 || row >= g_paperCount || row >= PAPER_TABLE_ROWS || (orientation != 1 && orientation != 2)) {
        const PaperEntry& d = g_paperTable[FindPaperIndex(LocaleDefaultPaperCode())];
        *width = d.Width;
        *height = d.Height;
        return;
    }
    const PaperEntry& e = g_paperTable[row];
    *width = orientation == 1 ? e.Width : e.LandWidth;
    *height = orientation == 1 ? e.Height : e.LandHeight;
}

// Bin numbers by source index. DevModeValueToIndex spells out the reverse in its kind 1, so a
// change here is needed there too.
static const LONG kSourceBins[8] = {7, 1, 3, 2, 257, 258, 4, 11};

LONG SourceIndexToBin(LONG index) { return index >= 0 && index < 8 ? kSourceBins[index] : 15; }

// Turns a DEVMODE number into a list index, with a fallback for unknown input. The kind numbers do
// not match those of IndexToDevModeValue: paper is 0 here and 2 there, source is 1 here and 0
// there, while 3 and 4 agree.
LONG DevModeValueToIndex(int kind, LONG value) {
    switch (kind) {
        case 0:
            // Matches the DEVMODE paper number, not the driver's code: value 9 finds the A4 row.
            // An unknown value ends at the A4 row as well.
            for (int i = 0; i < g_paperCount && i < PAPER_TABLE_ROWS; ++i)
                if (g_paperTable[i].DmPaper == value) return i;
            for (int i = 0; i < g_paperCount && i < PAPER_TABLE_ROWS; ++i)
                if (g_paperTable[i].Code == 0) return i;
            return FindPaperIndex(LocaleDefaultPaperCode());
        case 1:
            switch (value) {
                case 1: return 1;
                case 2: return 3;
                case 3: return 2;
                case 4: return 6;
                case 11: return 7;
                case 257: return 4;
                case 258: return 5;
                default: return 0;
            }
        case 2: return value == 300 ? 0 : 1;
        case 3: return value == 0 ? 2 : value == 2 ? 0 : 1;
        case 4: return value == 1 || value == 2 || value == 3 ? value : value == 11 ? 4 : 0;
        default: return 0;
    }
}

LONG IndexToDevModeValue(int kind, LONG index) {
    // Guards the two kinds that read the paper table; an index outside it gives 0.
    bool row = index >= 0 && index < g_paperCount && index < PAPER_TABLE_ROWS;
    switch (kind) {
        case 0: return SourceIndexToBin(index);
        case 1: return index;
        case 2: return row ? g_paperTable[index].DmPaper : 0;
        case 3: return index == 0 ? 2 : index == 2 ? 0 : 1;
        case 4: return index == 1 || index == 2 || index == 3 ? index : index == 4 ? 11 : 0;
        case 5: return row ? g_paperTable[index].Code : 0;
        default: return 0;
    }
}

// ---- Defaults ----

void SetPaperPageDefaults(DriverSettings* s) {
    JobSettings& j = s->s.Job;
    j.Copies = 1;
    j.OriginalSize = g_paperTable[FindPaperIndex(LocaleDefaultPaperCode())].Code;
    j.Source = 0;
    j.MediaType = 0;
    j.Orientation = 1;
    j.OutputSizeDiffers = 0;
    j.OutputSize = -1;
    j.FitToPage = 0;
    j.Zoom = 1000;
    j.Cover = 0;
    j.CoverSource = 6;
}

void SetLayoutPageDefaults(DriverSettings* s) {
    // Everything not set below is zero after this, so a new layout field defaults to zero.
    std::memset(&s->s.Layout, 0, sizeof s->s.Layout);
    s->s.Layout.BindingPosition = 1;
    s->s.Layout.MarginInch = IsUSMeasure();
}

void SetQualityPageDefaults(DriverSettings* s) {
    s->s.Quality.ResolutionIndex = 3;
    s->s.Quality.TonerSave = 0;
    s->s.Job.GraphicEnhancedMode = 0;
    // Any nonzero ini value counts as on, and the record holds just 0 or 1.
    s->s.Quality.SlowSpeed = DriverIniInt(u"RegEntry", u"SlowSpeed", 0) ? 1 : 0;
}

void SetOutputPageDefaults(DriverSettings* s) {
    s->s.Job.Collate = 0;
    s->s.Job.OutputTray = 0;
    s->s.Job.Shift = 0;
    s->s.Job.RotateSort = 0;
    FinishingSettings& f = s->s.Finishing;
    f.Staple = 0;
    f.StaplePosition = 1;
    f.StapleUnitInch = IsUSMeasure();
    f.Punch = 0;
    f.PunchPosition = 1;
    f.PunchUnitInch = IsUSMeasure();
}

// Options come from the DeviceOption section of the driver's ini file. With no file or no keys,
// only the manual tray is present and no optional cassette or finisher.
void SetDeviceOptionDefaults(DriverSettings* s) {
    DeviceOptions& o = s->s.Options;
    std::memset(&o, 0, sizeof o);
    o.ManualTray = 1;
    auto on = [](LPCWSTR key) { return DriverIniInt(u"DeviceOption", key, 0) != 0; };
    // Cassettes stack, so a higher one brings those below it: Cassette3=1 alone also sets
    // Cassette2. The large-capacity cassette is tested first, brings just Cassette2 and hides the
    // Cassette3 and Cassette4 keys.
    if (on(u"LargeCapacityCassette")) {
        o.LargeCapacityCassette = o.Cassette2 = 1;
    } else if (on(u"Cassette4")) {
        o.Cassette2 = o.Cassette3 = o.Cassette4 = 1;
    } else if (on(u"Cassette3")) {
        o.Cassette2 = o.Cassette3 = 1;
    } else if (on(u"Cassette2")) {
        o.Cassette2 = 1;
    }
    if (on(u"RoofCassette")) o.RoofCassette = 1;
    if (on(u"DuplexUnit")) o.DuplexUnit = 1;
    // The punch unit needs the finisher and sets both. The two-bin tray counts only when neither
    // of them is configured.
    if (on(u"PunchUnit")) {
        o.Finisher = o.PunchUnit = 1;
    } else if (on(u"Finisher")) {
        o.Finisher = 1;
    } else if (on(u"2BinTray")) {
        o.TwoBinTray = 1;
    }
    o.OptionWord = 16;
}

// Clears the record, then lets each page fill its part. The default paper is looked up in the
// current paper table, so the stored row belongs to the table as it was at this call.
void SetDefaultSettings(DriverSettings* s) {
    std::memset(s, 0, sizeof *s);
    BasicItems& b = s->Basic;
    b.PaperIndex = FindPaperIndex(LocaleDefaultPaperCode());
    b.Copies = 1;
    b.ResolutionIndex = 1;
    b.Priority = 1;
    SetPaperPageDefaults(s);
    SetLayoutPageDefaults(s);
    SetQualityPageDefaults(s);
    SetOutputPageDefaults(s);
    SetDeviceOptionDefaults(s);
    s->s.Job.NotBlankPaperPrinting = ReadNotBlankPaperPrinting() ? 1 : 0;
    s->s.HttpPort = 80;
}

// ---- Working paper table ----

BOOL TakeDevModeCustomPapers(const DriverDevMode* dm) {
    // The private part has to be present before its count can be read. A count outside 1 to
    // MAX_CUSTOM_PAPERS returns FALSE and leaves the shared list untouched.
    if (!dm || dm->dm.dmDriverExtra < DRIVER_PRIVATE_SIZE) return FALSE;
    LONG n = dm->s.Job.CustomPaperCount;
    if (n < 1 || n > MAX_CUSTOM_PAPERS) return FALSE;
    std::memset(g_customPapers, 0, sizeof g_customPapers);
    std::memcpy(g_customPapers, dm->s.Papers, n * sizeof(CustomPaper));
    g_customPaperCount = n;
    g_customFromDevMode = TRUE;
    return TRUE;
}

// Builds a row for a free size from the closest wider fixed paper. Callers limit the size first,
// so it fits a SHORT.
static void FillCustomRow(PaperEntry& row, LONG id, LONG width, LONG height) {
    // Up to 2100 wide uses the A4 row, up to 2570 the B4 row and anything wider the A3 row. A
    // width of 2160 therefore starts from B4. Fields not set below keep the template's values.
    int base = width > kFixedPapers[6].Width ? 3 : width > kFixedPapers[4].Width ? 6 : 4;
    row = kFixedPapers[base];
    row.Code = row.DmPaper = static_cast<SHORT>(id);
    row.Standard = 0;
    row.NameId = kFixedPapers[11].NameId;
    row.Width = row.LandHeight = static_cast<SHORT>(width);
    row.Height = row.LandWidth = static_cast<SHORT>(height);
    // Inch sizes are rounded down to a multiple of 8: a width of 2100 gives 826, then 824, and a
    // height of 2970 gives 1169, then 1168.
    SHORT iw = static_cast<SHORT>((width * 100 / 254) & ~7), ih = static_cast<SHORT>((height * 100 / 254) & ~7);
    row.InchWidth = row.LandInchHeight = iw;
    row.InchHeight = row.LandInchWidth = ih;
    row.InchWidth2 = row.InchHeight2 = row.LandInchWidth2 = row.LandInchHeight2 = -1;
    row.Margin1 = row.Margin2 = row.LandMargin1 = row.LandMargin2 = 18;
    row.HalfFlag = 0;
    row.LandHalfFlag = 1;
}

void AppendUserSizeRow(DriverSettings*) {
    if (!g_haveLastCallerDevMode) return;
    const DriverDevMode* dm = reinterpret_cast<const DriverDevMode*>(g_lastCallerDevMode);
    // Needs two free places, one for the row and one for the end mark that moves behind it.
    if (dm->dm.dmPaperSize != DMPAPER_USER || g_paperCount >= PAPER_TABLE_ROWS - 1) return;
    FillCustomRow(g_paperTable[g_paperCount], DMPAPER_USER, Clamp(dm->dm.dmPaperWidth, 900, 2970),
                  Clamp(dm->dm.dmPaperLength, 1400, 4200));
    ++g_paperCount;
    g_paperTable[g_paperCount].Code = -1;
}

// Adds one row per valid custom paper, then the user-defined size. With a record given, the
// accepted papers are also copied into it without gaps. If none was accepted, the record's own
// paper list is not touched.
void AppendCustomPapers(DriverSettings* s) {
    CustomPaper taken[MAX_CUSTOM_PAPERS] = {};
    int n = 0;
    bool seen[LAST_CUSTOM_ID - FIRST_CUSTOM_ID + 1] = {};
    // Stops two rows short of the end, which leaves room for the user-size row and the end mark.
    for (int i = 0; i < MAX_CUSTOM_PAPERS && g_paperCount < PAPER_TABLE_ROWS - 2; ++i) {
        const CustomPaper& p = g_customPapers[i];
        if (p.Id == 0) break;
        // An id outside the custom range, or one already taken, cannot name a row: skipped.
        if (p.Id < FIRST_CUSTOM_ID || p.Id > LAST_CUSTOM_ID || seen[p.Id - FIRST_CUSTOM_ID]) continue;
        seen[p.Id - FIRST_CUSTOM_ID] = true;
        // Entries with Metric set hold hundredths of an inch and are converted; the others are
        // already tenths of a millimetre. Either way the width ends up within 900 to 2970.
        LONG w = p.Metric ? InchToMm(p.Width, 900, 2970) : Clamp(p.Width, 900, 2970);
        LONG h = p.Metric ? InchToMm(p.Height, 1400, 4200) : Clamp(p.Height, 1400, 4200);
        FillCustomRow(g_paperTable[g_paperCount], p.Id, w, h);
        ++g_paperCount;
        taken[n++] = p;
    }
    // Closes the table here, since AppendUserSizeRow may return without adding anything. If it
    // does add a row, it overwrites this mark and sets a new one.
    g_paperTable[g_paperCount].Code = -1;
    if (s) {
        s->s.Job.CustomPaperCount = n;
        std::memset(s->s.Job.CustomListPointer, 0, sizeof s->s.Job.CustomListPointer);
    }
    AppendUserSizeRow(s);
    if (s && n) {
        s->s.CustomPaperCount = n;
        std::memset(s->s.Papers, 0, sizeof s->s.Papers);
        std::memcpy(s->s.Papers, taken, n * sizeof(CustomPaper));
    }
}

// Rebuilds the table from the fixed papers and the custom ones. Papers taken from a DEVMODE win
// over the printer's list. Without a printer handle the list already in memory is used. Shared
// state changes throughout, so DrvDeviceCapabilities calls this under the module lock.
void BuildPaperTable(LPCWSTR printerName, HANDLE printer, DriverSettings* s) {
    std::memset(g_paperTable, 0, sizeof g_paperTable);
    std::memcpy(g_paperTable, kFixedPapers, sizeof kFixedPapers);
    // The last fixed row serves custom papers as a name source and is not offered itself, so the
    // table starts with 11 rows and the first added paper takes its place.
    g_paperTable[11].Code = -1;
    g_paperCount = 11;
    if (s) {
        s->s.Job.CustomPaperCount = 0;
        std::memset(s->s.Job.CustomListPointer, 0, sizeof s->s.Job.CustomListPointer);
    }
    if (printer) {
        bool haveInfo = true;
        if (ModuleParams().PaperTableReadsPrinter) {
            PRINTER_INFO_2W* info = ReadPrinterInfo2(printer);
            haveInfo = info != nullptr;
            LocalFree(info);
        }
        int count = 0;
        // If the printer cannot be queried its list counts as empty, though papers from a DEVMODE
        // are still used.
        CustomPaper* list = haveInfo ? ReadCustomPapers(&count) : nullptr;
        if (g_customFromDevMode) {
            if (s) s->s.Job.CustomPaperCount = g_customPaperCount;
        } else if (list && count > 0) {
            std::memset(g_customPapers, 0, sizeof g_customPapers);
            std::memcpy(g_customPapers, list, count * sizeof(CustomPaper));
            g_customPaperCount = count;
        } else {
            // With no custom papers from either source the old list is cleared, so another
            // printer's papers cannot stay behind. Returning here also skips the user-size row.
            std::memset(g_customPapers, 0, sizeof g_customPapers);
            g_customPaperCount = 0;
            LocalFree(list);
            g_customFromDevMode = FALSE;
            return;
        }
        LocalFree(list);
    }
    AppendCustomPapers(s);
    g_customFromDevMode = FALSE;
}
