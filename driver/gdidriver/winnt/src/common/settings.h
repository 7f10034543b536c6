/*
 * Fixes the byte layout of the driver's settings and declares the functions that fill, check,
 * convert and store them. One block, PrivateSettings, sits behind the Windows DEVMODEW in
 * DriverDevMode and behind the basic items in DriverSettings, so its bytes can pass between the
 * two unchanged, and static_asserts pin the offsets. The linking module has to call
 * UseSettingsModule first, because the lock, the instance handle and the behaviour switches come
 * from that call. Custom papers and the current printer's names live in process-wide g_ variables
 * that the paper and file functions share, so the order of calls matters.
 */
#pragma once
// The driver's settings model, shared by the user-interface module and the graphics module.
// The linking module chooses its differences with UseSettingsModule.
#include <windows.h>
#include <winspool.h>

#include <stddef.h>

// ---- Records (fixed byte layouts, stored and exchanged between the modules) ----

struct JobSettings {
    // These are 24 slots of four bytes, 96 in total. A field added in the middle would shift
    // everything behind it in records already saved, so order and size have to stay.
    LONG Copies;
    LONG Collate;
    LONG OriginalSize;
    LONG CustomPaperCount;
    DWORD CustomListPointer[2];  // a process-local address in the original layout; always written 0
    LONG Source;
    LONG OutputTray;
    LONG MediaType;
    LONG Orientation;
    LONG Shift;
    LONG OutputOrder;
    LONG OutputSizeDiffers;
    LONG OutputSize;
    LONG FitToPage;
    LONG Zoom;
    LONG PaintHost;
    LONG NotBlankPaperPrinting;
    LONG RotateSort;
    LONG GraphicEnhancedMode;
    LONG Cover;
    LONG CoverSource;
    LONG SavedOriginalSize;
    LONG SavedOrientation;
};

// The Reserved slots count in the layout like the named ones. Booklet, for example, is the tenth
// LONG, so it lies 9 * 4 = 36 bytes in, at 344 + 36 = 380 in the DEVMODE.
struct LayoutSettings {
    LONG Nup;
    LONG Reserved1;
    LONG PageOrder;
    LONG Reserved2;
    LONG Separator;
    LONG Reserved3[4];
    LONG Booklet;
    LONG BindingState;
    LONG Duplex;
    LONG BindingPosition;
    LONG MarginInch;
    LONG FrontMargin;
    LONG BackMargin;
    LONG Reserved4;
    LONG Rotate180;
    LONG Reserved5[2];
};

struct QualitySettings {
    LONG TonerSave;
    // Signed: ReadDitherContrast replaces it with a value from -127 to 127 when the printer has
    // one stored, and otherwise leaves it as it is.
    LONG Density;
    LONG SlowSpeed;
    LONG ResolutionIndex;
    LONG Reserved[3];
    LONG QualityCode;
};

struct DeviceOptions {
    LONG Reserved1;
    LONG ManualTray;
    LONG Cassette2;
    LONG Cassette3;
    LONG Cassette4;
    LONG Cassette5;
    LONG LargeCapacityCassette;
    LONG DuplexUnit;
    LONG Shift;
    LONG TwoBinTray;
    LONG Finisher;
    LONG PunchUnit;
    LONG OptionWord;
    LONG Reserved2;
    LONG RoofCassette;
    LONG Reserved3;
};

// Staple and punch use the same pattern of eight LONGs, so Punch starts 32 bytes after Staple: 520
// + 32 = 552 in the DEVMODE.
struct FinishingSettings {
    LONG Staple;
    LONG StaplePosition;
    LONG StapleUnitInch;
    LONG Reserved1;
    LONG StapleMarginInch;
    LONG StapleMargin1;
    LONG StapleMargin2;
    LONG Reserved2;
    LONG Punch;
    LONG PunchPosition;
    LONG PunchUnitInch;
    LONG Reserved3;
    LONG PunchMarginInch;
    LONG PunchMargin1;
    LONG PunchMargin2;
    LONG Reserved4;
};

struct FaxSettings {
    LONG Reserved1;
    LONG SendReport;
    LONG Reserved2[13];
    LONG TxDocList;
    LONG Browser;
    LONG Item;
};

struct AuthUserInfo {
    // The lengths count WCHARs of two bytes. 68 of them take 136 bytes, which puts UserName at 136
    // and Text3 at 272.
    WCHAR Text1[68];
    WCHAR UserName[68];
    WCHAR Text3[32];
};

struct AuthUserBlock {
    AuthUserInfo Info;
    // SetPrinterDataToRegistry blanks this in the copy it writes, and ReadStoredSettings blanks it
    // again after reading, so a stored record never supplies it. There it can only come from the
    // GetAuthUserInfo call that follows.
    WCHAR Password[36];
    LONG SecurityPrint;
    LONG ApplicationDuplex;
};

struct CustomPaper {
    LONG Id;
    LONG Metric;
    LONG Width;
    LONG Height;
    // ReadCustomPapers fills at most 31 characters, so the last one stays zero. An empty name
    // marks the end of the list for WriteCustomPapers.
    WCHAR Name[32];
};

// Each further paper would add 80 bytes to PrivateSettings and so to both outer records, which
// breaks the size asserts and the fit with saved data.
#define MAX_CUSTOM_PAPERS 50
// The range 257 to 306 holds 306 - 257 + 1 = 50 ids, one for each of MAX_CUSTOM_PAPERS.
#define FIRST_CUSTOM_ID 257
#define LAST_CUSTOM_ID 306

// The private blocks from JobSettings on: the same bytes in the DEVMODE and in DriverSettings.
struct PrivateSettings {
    // The seven blocks take 96 + 80 + 32 + 64 + 64 + 72 + 416 = 824 bytes. The next four members
    // add 24 and the papers 50 * 80 = 4000, which gives the asserted 4848.
    JobSettings Job;
    LayoutSettings Layout;
    QualitySettings Quality;
    DeviceOptions Options;
    FinishingSettings Finishing;
    FaxSettings Fax;
    AuthUserBlock Auth;
    LONG CustomHttpPort;
    LONG HttpPort;
    LONG CustomPaperCount;
    // These twelve bytes bring Papers to its fixed place: 1080 + 4 + 12 = 1096 in the DEVMODE.
    BYTE Reserved[12];
    CustomPaper Papers[MAX_CUSTOM_PAPERS];
};

// Ten LONGs, 40 bytes, stand in front of the shared block. Priority, ItemCode, Collate and
// ReverseOrder also have slots in DriverDevMode, but in another order, so this part cannot be
// copied across as bytes.
struct BasicItems {
    LONG PaperIndex;
    LONG SourceIndex;
    LONG Landscape;
    LONG Copies;
    LONG Collate;
    LONG ResolutionIndex;
    LONG Priority;
    LONG ItemCode;
    LONG ReverseOrder;
    LONG Reserved;
};

// This is the record stored as kPrinterData. It is written and accepted only at its full 4888
// bytes, so a change of size makes ReadStoredSettings reject what was saved before.
struct DriverSettings {
    BasicItems Basic;
    PrivateSettings s;
};

// The public DEVMODEW takes 220 bytes and the seven LONGs behind it 28, so the shared block starts
// at 248 and the whole is 5096 bytes.
struct DriverDevMode {
    DEVMODEW dm;
    LONG Reserved;
    LONG Priority;
    LONG ItemCode;
    LONG Collate;
    LONG ReverseOrder;
    LONG CountryCode;
    LONG PrivateSize;
    PrivateSettings s;
};

// The bytes behind the public part: 5096 - 220 = 4876. No static_assert covers this number, so it
// has to be changed by hand together with DRIVER_DEVMODE_SIZE.
#define DRIVER_PRIVATE_SIZE 4876
#define DRIVER_DEVMODE_SIZE 5096
#define DRIVER_SETTINGS_SIZE 4888

// The row is 24 SHORTs. The nine members from Width to HalfFlag appear again in the same order
// with the Land prefix, so a value and its Land twin are nine SHORTs apart. No value can exceed
// 32767.
struct PaperEntry {
    SHORT Code;
    SHORT DmPaper;
    SHORT Standard;
    SHORT One;
    SHORT NameId;
    SHORT BookletNameId;
    SHORT Width;
    SHORT Height;
    SHORT InchWidth;
    SHORT InchHeight;
    SHORT InchWidth2;
    SHORT InchHeight2;
    SHORT Margin1;
    SHORT Margin2;
    SHORT HalfFlag;
    SHORT LandWidth;
    SHORT LandHeight;
    SHORT LandInchWidth;
    SHORT LandInchHeight;
    SHORT LandInchWidth2;
    SHORT LandInchHeight2;
    SHORT LandMargin1;
    SHORT LandMargin2;
    SHORT LandHalfFlag;
};

struct PrinterDBEntry {
    WCHAR Name[64];
    LONG Values[5];
    BYTE Reserved[12];
};

// The pointer has to be eight bytes wide for the asserted layout: 4 + 4 + 8 puts Protocol at 16. A
// build with four-byte pointers would stop at the assert.
struct SupportedPrinterQuery {
    DWORD Tag;
    DWORD Reserved1;
    LPCWSTR PrinterName;
    WORD Protocol;
    WORD SSL;
    DWORD Reserved2;
};

struct RegistUserInfoHeader {
    DWORD Unused;
    DWORD FirstOffset;
    DWORD TotalBytes;
    DWORD Count;
};

struct RegistUserInfoRecord {
    DWORD Size;
    WCHAR PortName[260];
    // This holds 64 characters while AuthUserBlock::Password holds 36, so copying from one to the
    // other needs a length limit.
    WCHAR Password[64];
    AuthUserInfo Info;
};

struct LrcHeader {
    BYTE Magic[4];
    BYTE Version[4];
    BYTE Reserved[128];
    DWORD FirstSection;
    DWORD PayloadSize;
    DWORD SectionMask;
    DWORD Reserved2;
};

struct LrcSection {
    DWORD Type;
    DWORD HeaderSize;
    DWORD DataSize;
    DWORD Reserved;
    DWORD Charset;
    DWORD One;
    DWORD EntryCount;
};

// Members run from wide to narrow and fill twelve bytes without padding. The WORD sizes limit the
// prefix and the text to 65535 each.
struct LrcStringEntry {
    DWORD Id;
    WORD Kind;
    BYTE Flags;
    BYTE Reserved;
    WORD PrefixSize;
    WORD TextSize;
};

static_assert(sizeof(DEVMODEW) == 220);
static_assert(sizeof(JobSettings) == 96 && sizeof(LayoutSettings) == 80 && sizeof(QualitySettings) == 32);
static_assert(sizeof(DeviceOptions) == 64 && sizeof(FinishingSettings) == 64 && sizeof(FaxSettings) == 72);
static_assert(sizeof(AuthUserInfo) == 336 && sizeof(AuthUserBlock) == 416);
static_assert(offsetof(AuthUserInfo, UserName) == 136 && offsetof(AuthUserInfo, Text3) == 272);
static_assert(sizeof(CustomPaper) == 80 && sizeof(PaperEntry) == 48 && sizeof(PrinterDBEntry) == 160);
static_assert(sizeof(PrivateSettings) == 4848);
static_assert(sizeof(DriverDevMode) == DRIVER_DEVMODE_SIZE && sizeof(DriverSettings) == DRIVER_SETTINGS_SIZE);
static_assert(offsetof(DriverDevMode, Priority) == 224 && offsetof(DriverDevMode, PrivateSize) == 244);
static_assert(offsetof(DriverDevMode, s.Job) == 248 && offsetof(DriverDevMode, s.Job.CustomListPointer) == 264);
static_assert(offsetof(DriverDevMode, s.Job.SavedOrientation) == 340 && offsetof(DriverDevMode, s.Layout) == 344);
static_assert(offsetof(DriverDevMode, s.Layout.Booklet) == 380 && offsetof(DriverDevMode, s.Layout.Rotate180) == 412);
static_assert(offsetof(DriverDevMode, s.Quality) == 424 && offsetof(DriverDevMode, s.Quality.QualityCode) == 452);
static_assert(offsetof(DriverDevMode, s.Options) == 456 && offsetof(DriverDevMode, s.Options.OptionWord) == 504);
static_assert(offsetof(DriverDevMode, s.Options.RoofCassette) == 512 && offsetof(DriverDevMode, s.Finishing) == 520);
static_assert(offsetof(DriverDevMode, s.Finishing.Punch) == 552 && offsetof(DriverDevMode, s.Fax) == 584);
static_assert(offsetof(DriverDevMode, s.Fax.SendReport) == 588 && offsetof(DriverDevMode, s.Fax.Item) == 652);
static_assert(offsetof(DriverDevMode, s.Auth) == 656 && offsetof(DriverDevMode, s.Auth.Password) == 992);
static_assert(offsetof(DriverDevMode, s.Auth.SecurityPrint) == 1064 && offsetof(DriverDevMode, s.CustomHttpPort) == 1072);
static_assert(offsetof(DriverDevMode, s.CustomPaperCount) == 1080 && offsetof(DriverDevMode, s.Papers) == 1096);
// A private field lies 208 bytes further on in DriverDevMode than in DriverSettings, because 248 -
// 40 = 208. Layout shows it with 344 and 136, Papers with 1096 and 888.
static_assert(offsetof(DriverSettings, s.Job) == 40 && offsetof(DriverSettings, s.Layout) == 136);
static_assert(offsetof(DriverSettings, s.Quality) == 216 && offsetof(DriverSettings, s.Options) == 248);
static_assert(offsetof(DriverSettings, s.Finishing) == 312 && offsetof(DriverSettings, s.Fax) == 376);
static_assert(offsetof(DriverSettings, s.Auth) == 448 && offsetof(DriverSettings, s.CustomHttpPort) == 864);
static_assert(offsetof(DriverSettings, s.CustomPaperCount) == 872 && offsetof(DriverSettings, s.Papers) == 888);
static_assert(sizeof(SupportedPrinterQuery) == 24 && offsetof(SupportedPrinterQuery, Protocol) == 16);
static_assert(sizeof(RegistUserInfoRecord) == 988 && offsetof(RegistUserInfoRecord, Password) == 524);
static_assert(offsetof(RegistUserInfoRecord, Info) == 652 && sizeof(RegistUserInfoHeader) == 16);
static_assert(sizeof(LrcHeader) == 152 && offsetof(LrcHeader, FirstSection) == 136);
static_assert(sizeof(LrcSection) == 28 && sizeof(LrcStringEntry) == 12);

// ---- The linking module's differences ----

struct SettingsModuleParams {
    WORD DriverVersion;          // dmDriverVersion of the default DEVMODE
    BOOL MapUserPaperSize;       // ValidateDevMode maps dmPaperSize 256 onto a fixed row by its size
    BOOL NearestResolution;      // unknown resolutions go to the nearest table value (else 600, then the rule)
    BOOL RecomputeZoom;          // ValidateDevMode recomputes Zoom from FitToPage
    BOOL NormalizeBookletBinding;
    // GetProfileIniPath tests this switch too: when it is set, a profile file name is read into 64
    // characters instead of MAX_PATH.
    BOOL PaperNamesFromPrinterDB;  // dmFormName from "PrinterDB" (else the paper-name cache)
    BOOL DeviceNameFromCaller;     // BuildDefaultDevMode takes dmDeviceName from its caller
    BOOL PaperTableReadsPrinter;   // BuildPaperTable reads the printer's level-2 information itself
};
extern const SettingsModuleParams kUserInterfaceModule;
extern const SettingsModuleParams kGraphicsModule;
// Called by the linking module at load: its differences and its own instance handle.
void UseSettingsModule(const SettingsModuleParams* params, HMODULE self);
// Called at unload: deletes the module lock.
void ReleaseSettingsModule();
const SettingsModuleParams& ModuleParams();
HMODULE SettingsModuleInstance();
// It guards the path cache in MakeModulePath and the writing of the printer GUID. The thread that
// owns a critical section may enter it again, so a holder can still call MakeModulePath.
CRITICAL_SECTION* ModuleLock();

// Held by each entry point for its call: the ini values it reads are read once in the call.
struct SettingsCallScope {
    SettingsCallScope();
    ~SettingsCallScope();
    // A copy would run the destructor a second time for a single constructor call, so copying is
    // ruled out.
    SettingsCallScope(const SettingsCallScope&) = delete;
    SettingsCallScope& operator=(const SettingsCallScope&) = delete;
};

// ---- Paper table, defaults, unit conversions ----

#define PAPER_TABLE_ROWS 63
// 62 equals the 12 fixed papers plus the 50 custom ones. The table itself has one row more, 63,
// and AppendUserSizeRow is the function that adds a row beyond those two groups.
#define PAPER_NAME_SLOTS 62
#define PAPER_NAME_CHARS 80
extern const PaperEntry kFixedPapers[12];
extern PaperEntry g_paperTable[PAPER_TABLE_ROWS];
extern int g_paperCount;
// ReadCustomPapers fills this buffer from the user's file and WriteCustomPapers saves from it, so
// a change meant for the file has to be made here first.
extern CustomPaper g_customPapers[MAX_CUSTOM_PAPERS];
extern int g_customPaperCount;
// While this is TRUE, ReadCustomPapers still returns the file's papers but leaves g_customPapers
// and g_customPaperCount alone.
extern BOOL g_customFromDevMode;
extern BYTE g_lastCallerDevMode[DRIVER_DEVMODE_SIZE];
extern BOOL g_haveLastCallerDevMode;
extern LONG g_lastOriginalSize;
extern PrivateSettings g_lastDocSettings;
extern BOOL g_haveLastDocSettings;
// GetUserSettingsFilePath names its folder after the driver and opens the printer by
// g_printerName, and it fails while that name is empty. The names therefore have to be set, for
// example by ReadPrinterInfo2, before custom papers are read or written.
extern WCHAR g_printerDriverName[MAX_PATH], g_printerName[MAX_PATH], g_printerPortName[MAX_PATH];

void ResetFixedPaperTable();
BOOL IsUSMeasure();
LONG MmToInch(LONG value, LONG low, LONG high);
LONG InchToMm(LONG value, LONG low, LONG high);
LONG GetCountryCode();
LONG ReadNotBlankPaperPrinting();
LONG LocaleDefaultPaperCode();
int LoadPaperNames();
const WCHAR* CachedPaperName(int row);
// The cache's slots as they are stored: PAPER_NAME_SLOTS names of 160 bytes each.
const WCHAR* PaperNameCacheSlots();
int FindPaperIndex(LONG paperCode);
void GetPaperSize(int row, LONG orientation, LONG* width, LONG* height);
LONG DevModeValueToIndex(int kind, LONG value);
LONG IndexToDevModeValue(int kind, LONG index);
LONG SourceIndexToBin(LONG index);
void SetDefaultSettings(DriverSettings* s);
void SetPaperPageDefaults(DriverSettings* s);
void SetLayoutPageDefaults(DriverSettings* s);
void SetQualityPageDefaults(DriverSettings* s);
void SetOutputPageDefaults(DriverSettings* s);
void SetDeviceOptionDefaults(DriverSettings* s);
void BuildPaperTable(LPCWSTR printerName, HANDLE printer, DriverSettings* s);
void AppendCustomPapers(DriverSettings* s);
void AppendUserSizeRow(DriverSettings* s);
// Uses a DEVMODE's own custom papers for the next paper table build (1..50 of them).
BOOL TakeDevModeCustomPapers(const DriverDevMode* dm);

// ---- DEVMODE ----

BOOL BuildDefaultDevMode(DriverDevMode* out, int paperIndex, int sourceIndex, BOOL landscape, LONG copies,
                         BOOL collate, int resolutionIndex, int priorityIndex, int itemIndex, BOOL reverse,
                         LPCWSTR deviceName = nullptr);
BOOL ValidateDevMode(DriverDevMode* dm);
BOOL MergeDevModeFields(DWORD fMode, DriverDevMode* out, DriverDevMode* in);
void DevModeToSettings(const DriverDevMode* dm, DriverSettings* s);
BOOL SettingsToDevMode(DriverDevMode* out, DriverSettings* s);
DWORD CopyDevModeParts(const DEVMODEW* from, DEVMODEW* to);
BOOL CopyDevMode(const DEVMODEW* from, const DEVMODEW* reference, DEVMODEW* to);
BOOL ConvertDevMode(LPWSTR printerName, PDEVMODEW in, PDEVMODEW out, PLONG size, DWORD mode);
LONG DocumentPropertiesNoUI(struct _DOCUMENTPROPERTYHEADER* header);
void MergeStoredSettings(DriverSettings* s, LPCWSTR printerName, HANDLE printer, BOOL optionsOnly);
LONG RefreshAuthUserInfo(LPCWSTR printerName, DriverDevMode* dm);
BOOL IsPaintHost();
BOOL ApplicationDuplexSwitch(const DriverDevMode* dm);
// Reads PRINTER_INFO_2 into a new block (free with LocalFree); remembers the names for the process.
PRINTER_INFO_2W* ReadPrinterInfo2(HANDLE printer);
// The same without touching the process's name slots.
PRINTER_INFO_2W* GetPrinterInfo2(HANDLE printer);

// ---- Stores ----

enum PrinterDataKind { kTTFontSub, kTrayForm, kPrinterData, kPrinterDB, kPrinterDbg, kCustomPaperData,
                       // The enumerators run from 0 to 9 and index the two name tables in
                       // stores.cpp directly. A new or moved kind needs the same change in both
                       // tables and in the range checks there.
                       kDitherBase, kDitherContrast, kCountryCodeData, kUserInfoData };
// The caller owns the returned block and releases it with LocalFree. Null stands for a bad kind, a
// null handle, a missing value or a failed read, and size is then 0.
void* GetPrinterDataFromRegistry(HANDLE printer, int kind, DWORD* size = nullptr);
BOOL SetPrinterDataToRegistry(HANDLE printer, const void* data, DWORD size, int kind);
// The caller has to wipe the record before LocalFree, as ReadStoredOrDefaultSettings does, since
// it may hold a password filled in after the read.
DriverSettings* ReadStoredSettings(LPCWSTR printerName, HANDLE printer);
// The stored record copied out (the read block wiped and freed), else the defaults; TRUE when stored.
BOOL ReadStoredOrDefaultSettings(LPCWSTR printerName, HANDLE printer, DriverSettings* out);
void ReadDitherContrast(LPCWSTR printerName, HANDLE printer, DriverSettings* s);
BOOL SetPrinterGuid(LPCWSTR printerName, LPCWSTR guid);
// This returns a Win32 error code, so 0 means success, whereas SetPrinterGuid returns TRUE for
// success. On failure the buffer is an empty string.
DWORD GetPrinterGuid(LPCWSTR printerName, LPWSTR buffer /* 520 bytes */);
// The index counts from 0, and -1 means that none is stored. The profile functions accept -1 and
// then use the driver's own ini file.
LONG GetProfileIndex(HANDLE printer);
BOOL SetProfileIndex(HANDLE printer, LONG n);
LONG GetProfileCount();
// The size counts characters, not bytes, and a longer value is cut to fit. FALSE covers a missing
// key and an empty value alike.
BOOL GetMultiDeviceString(LONG n, LPCWSTR stem, LPWSTR buffer, DWORD size);
void GetProfileIniPath(LONG n, LPWSTR buffer);
LONG GetProfileUIFlag(LONG n, LPCWSTR key);
LONG GetProfileFunctionValue(LONG n, LPCWSTR key, LONG def);
LONG GetCitrixFlag();
LONG GetUIOtherFlag();
LONG DriverIniInt(LPCWSTR section, LPCWSTR key, LONG def);
BOOL MatchListPrefix(LPCWSTR list, LPCWSTR text);
BOOL IsListedSystemVersion(LPCWSTR text);
BOOL GetConfiguredPort(HANDLE printer, LPWSTR buffer /* 256 */);
BOOL GetOptionalFunction(HANDLE printer, DWORD* out);
void MakeModulePath(LPCWSTR fileName, LPWSTR buffer /* 260 */);
void SanitizeFileName(LPWSTR text);
// The call has side effects: it creates the folders of the path when they are missing, even if it
// then fails because no file name is stored. The buffer is written only on success.
BOOL GetUserSettingsFilePath(LPWSTR buffer /* 1000 */);
BOOL IsSettingsFileName(LPCWSTR name);
BOOL IsBracedGuid(LPCWSTR text);
// Null means that the file gives no usable count or could not be read, while a count of 0 gives an
// empty list that still has to be released with LocalFree.
CustomPaper* ReadCustomPapers(int* count);
BOOL WriteCustomPapers(int count);

// ---- Rules ----

LONG PaperFeature(LONG paperCode, int column);
LONG MediaFeature(LONG media, int column);
int SourceColumn(LONG source);
LONG BookletToPaperCode(LONG booklet);
LONG PaperToBookletCode(LONG paper);
LONG EffectivePaperCode(const DriverSettings* s);
LONG GetDefaultPaperCode();
LONG GetSheetOrientation(const DriverSettings* s);
LONG FitZoom(LONG a, LONG b);
LONG IsSourceAllowed(const DriverSettings* s);
LONG IsCoverSourceAllowed(const DriverSettings* s);
LONG IsDuplexAllowed(const DriverSettings* s);
LONG IsShiftAllowed(const DriverSettings* s);
LONG IsStapleAllowed(const DriverSettings* s);
LONG IsPunchAllowed(const DriverSettings* s);
LONG IsRotateSortAllowed(const DriverSettings* s);
LONG IsBindingStateValid(const DriverSettings* s);
LONG IsPageOrderValid(const DriverSettings* s);
LONG IsCassetteDuplexAllowed(LONG paperCode);
LONG DefaultStaplePosition(const DriverSettings* s);
LONG DefaultPunchPosition(const DriverSettings* s);
LONG PunchPaperCode(const DriverSettings* s);
// The functions above from EffectivePaperCode on take their settings as const and only answer a
// question. The Rule functions take them writable, so a caller that must keep its values has to
// pass a copy.
int RuleInstalledOptions(DriverSettings* s);
int RuleFaxItems(DriverSettings* s, HANDLE printer);
int RuleCassette3(DriverSettings* s);
int RuleCassette4(DriverSettings* s);
int RuleCassette5(DriverSettings* s);
int RulePaperSize(DriverSettings* s);
int RuleOrientation(DriverSettings* s);
int RuleZoom(DriverSettings* s);
int RuleSource(DriverSettings* s);
int RuleMedia(DriverSettings* s);
int RuleCover(DriverSettings* s);
int RuleNup(DriverSettings* s);
int RuleDuplex(DriverSettings* s);
int RuleBooklet(DriverSettings* s);
int RuleBindingPosition(DriverSettings* s);
int RuleCollate(DriverSettings* s);
int RuleRotateSort(DriverSettings* s);
int RuleShift(DriverSettings* s);
int RuleOutputTray(DriverSettings* s);
int RuleStaple(DriverSettings* s);
int RulePunch(DriverSettings* s);

// ---- Device queries ----

BOOL GetAuthUserInfo(LPCWSTR printerName, AuthUserBlock* block);
BOOL IsAuthSupported(LPCWSTR printerName);
BOOL GetDeviceAddress(LPCWSTR printerName, LPWSTR buffer /* 256 */);
BOOL GetSysDescr(HANDLE printer, LPCWSTR address, LPWSTR buffer /* 128 */);
// The password buffer needs 64 characters, so the 36 of AuthUserBlock::Password cannot be passed
// here directly.
BOOL GetRegisteredUser(LPCWSTR printerName, AuthUserInfo* info, LPWSTR password /* 64 */);
BOOL FindRegisteredUser(const BYTE* value, DWORD size, LPCWSTR port, AuthUserInfo* info, LPWSTR password);
void CheckPortChange(HANDLE printer);

// ---- Catalogue and texts ----

struct LrcCatalog {
    BYTE* Image;
    DWORD Size;
    DWORD StringSection;  // offset of the string section's header
    BOOL Missed;
    BOOL NoMissMark;
};
LrcCatalog* OpenLrcCatalog(LPCWSTR path);
LrcCatalog* ParseLrcImage(const BYTE* data, DWORD size);
void FreeLrcCatalog(LrcCatalog* c);
LrcCatalog* CurrentCatalog();
void SetCurrentCatalog(LrcCatalog* c);
void SetResourceModule(HMODULE m);
HMODULE ResourceModule();
LPWSTR FindLrcString(LrcCatalog* c, DWORD id);
LPWSTR FormatLrcLabel(const LrcStringEntry* e, const BYTE* prefix, const BYTE* text);
LPWSTR GetLrcVersionText(LrcCatalog* c);
LPCWSTR GetLocalizedString(DWORD id);
int LoadLocalizedString(DWORD id, LPWSTR buffer, int capacity);
BOOL IsCharsetInstalled(DWORD charset);
void FormatPaperSizeLabel(LPWSTR buffer, int capacity, BOOL inch, LONG width, LONG height);
// The same with the separator and unit text given (callers labelling many papers read them once).
void FormatPaperSizeLabelWith(LPWSTR buffer, int capacity, BOOL inch, LONG width, LONG height, WCHAR separator,
                              LPCWSTR unit);
WCHAR LocaleDecimalSeparator();
BOOL ParseDecimalText(LPCWSTR text, LONG* value, int decimals);
BOOL FilterDecimalText(LPWSTR text, int* caret);
const BYTE* GetComboValueTable(int controlId);
int GetComboIndexForValue(int controlId, LONG value);
void FreeGlobalPtr(void** p);
