// Jorrel.dll: the printer driver's user-interface module. Load and unload, printer events,
// device capabilities and the document properties without a sheet.
#include <combaseapi.h>
#include <wchar16.h>
#include <winddiui.h>

#include <cstring>

#include "settings.h"

namespace {

// Second reference the module takes on itself in DllMain under Windows NT 4. It raises the
// loader's count, so a single FreeLibrary by the host does not unload the DLL.
HMODULE g_selfReference = nullptr;

// Gets the message catalog's path by swapping the extension of the module's own file name. An
// unreadable or truncated path comes back as an empty string, which DllMain takes to mean that
// there is no catalog.
void OwnCatalogPath(HMODULE self, LPWSTR path) {
    DWORD n = GetModuleFileNameW(self, path, MAX_PATH);
    if (!n || n >= MAX_PATH) {
        path[0] = 0;
        return;
    }
    // A backslash clears the remembered dot, so a dot in a folder name is not taken for the
    // extension: C:\v1.2\Jorrel.dll becomes C:\v1.2\Jorrel.lrc. A file name without a dot leaves
    // the path unchanged.
    WCHAR* dot = nullptr;
    for (WCHAR* p = path; *p; ++p) {
        if (*p == u'.') dot = p;
        if (*p == u'\\') dot = nullptr;
    }
    if (dot && (dot - path) + 4 < MAX_PATH) wcscpy(dot, u".lrc");
}

// The printer name for the values the events write: at most 256 characters, cut before ",LocalsplOnly".
void EventPrinterName(LPCWSTR name, LPWSTR out /* 257 */) {
    // A null name becomes the empty string. The 257 includes the terminator, and that makes the
    // 514 bytes CommonEventSteps writes for this value.
    lstrcpynW(out, name ? name : u"", 257);
    for (WCHAR* p = out; *p; ++p) {
        // The comparison ignores case and covers the 13 characters of the suffix, so
        // "Office,LocalsplOnly" is cut to "Office" while other commas in a name are kept.
        if (*p == u',' && _wcsnicmp(p, u",LocalsplOnly", 13) == 0) {
            *p = 0;
            break;
        }
    }
}

// Stores a string value of a fixed size: the text is cut to leave room for a terminator, and the
// rest of the block is zeros. "bytes" must lie between 2 and the 514 of the buffer, because that
// many bytes are handed to the spooler whatever the text's length.
void WriteSz(HANDLE h, LPCWSTR value, LPCWSTR text, DWORD bytes) {
    BYTE buf[514] = {};
    size_t n = wcslen(text) * sizeof(WCHAR);
    if (n > bytes - sizeof(WCHAR)) n = bytes - sizeof(WCHAR);
    std::memcpy(buf, text, n);
    SetPrinterDataW(h, const_cast<LPWSTR>(value), REG_SZ, buf, bytes);
}

// Steps shared by the initialize and cache-refresh events. The handle must allow writing printer
// data. Each run stores a new settings file name made from the tick count, and DeletePrinterEvent
// later reads that value back to find the files to remove.
void CommonEventSteps(HANDLE h, LPCWSTR cutName) {
    WCHAR settings[25];
    wsprintfW(settings, u"%x.PKA", GetTickCount());
    WriteSz(h, u"Settings", settings, 50);
    WriteSz(h, u"PrinterName_DrvPrinterEvent", cutName, 514);
    // The ini value counts from 1 and the profile index from 0, so Default=1 selects index 0.
    // Zero, a negative number or a missing key leaves the profile alone.
    LONG def = DriverIniInt(u"MultiDevice", u"Default", 0);
    if (def > 0) SetProfileIndex(h, def - 1);
    CheckPortChange(h);
}

// Gives a local printer a GUID if it has none yet. Printers with a server name are left alone, and
// an existing GUID is kept because per-user registry keys are named after it. Failures are silent:
// the callers report success either way.
void EnsurePrinterGuid(LPCWSTR name) {
    HANDLE h = nullptr;
    PRINTER_DEFAULTSW def{nullptr, nullptr, PRINTER_ALL_ACCESS};
    if (!OpenPrinterW(const_cast<LPWSTR>(name), &h, &def)) return;
    PRINTER_INFO_2W* info = ReadPrinterInfo2(h);
    bool local = info && (!info->pServerName || !info->pServerName[0]);
    LocalFree(info);
    ClosePrinter(h);
    if (!local) return;
    WCHAR existing[260];
    if (GetPrinterGuid(name, existing) == ERROR_SUCCESS && existing[0]) return;
    GUID g;
    // The braced text form of a GUID takes 38 characters and a terminator, so 40 is enough.
    WCHAR text[40];
    if (CoCreateGuid(&g) != S_OK || !StringFromGUID2(g, text, 40)) return;
    SetPrinterGuid(name, text);
}

// Removes what the driver kept for a printer: each profile's paper file, the printer's key under
// Control\Print\Printers and the per-user keys named by its GUID. The result is FALSE only when
// the profile walk was cut short; failed deletions do not change it.
BOOL DeletePrinterEvent(LPCWSTR name, LPCWSTR cutName) {
    HANDLE h = nullptr;
    PRINTER_DEFAULTSW def{nullptr, nullptr, PRINTER_ALL_ACCESS};
    // One character longer than the 50 bytes WriteSz stores. The read below is limited to those 50
    // bytes, so the last element stays zero and terminates the name.
    WCHAR driver[MAX_PATH] = {}, settings[26] = {};
    // Stays true when the printer cannot be opened or queried, so the keys of all loaded users are
    // then cleaned instead of the current user's alone.
    bool local = true;
    if (OpenPrinterW(const_cast<LPWSTR>(name), &h, &def)) {
        if (PRINTER_INFO_2W* info = ReadPrinterInfo2(h)) {
            lstrcpynW(driver, info->pDriverName ? info->pDriverName : u"", MAX_PATH);
            local = !info->pServerName || !info->pServerName[0];
            LocalFree(info);
        }
        DWORD type = 0, needed = 0;
        if (GetPrinterDataW(h, const_cast<LPWSTR>(u"Settings"), &type, reinterpret_cast<LPBYTE>(settings),
                            sizeof settings - sizeof(WCHAR), &needed) != ERROR_SUCCESS ||
            type != REG_SZ)
            settings[0] = 0;
        ClosePrinter(h);
    }
    // The driver name becomes a folder name in the path below, so it has to be made fit for one
    // first.
    SanitizeFileName(driver);
    // Each user's custom paper file.
    BOOL walked = TRUE;
    HKEY list = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList", 0,
                      KEY_READ, &list) == ERROR_SUCCESS) {
        WCHAR win[MAX_PATH];
        UINT wn = GetWindowsDirectoryW(win, MAX_PATH);
        if (wn && wn < MAX_PATH) {
            // Keeps only the drive, such as "C:" from C:\Windows. The profile root is then
            // appended to it according to the Windows version.
            if (WCHAR* bs = const_cast<WCHAR*>(wcschr(win, u'\\'))) *bs = 0;
        } else {
            win[0] = 0;
        }
        OSVERSIONINFOW v{};
        v.dwOSVersionInfoSize = sizeof v;
        GetVersionExW(&v);
        for (DWORD i = 0;; ++i) {
            WCHAR sub[260];
            DWORD subLen = 260;
            LSTATUS rc = RegEnumKeyExW(list, i, sub, &subLen, nullptr, nullptr, nullptr, nullptr);
            if (rc == ERROR_NO_MORE_ITEMS) break;
            if (rc != ERROR_SUCCESS) {
                walked = FALSE;
                break;
            }
            // Only the last component of the profile path is used, so a REG_EXPAND_SZ value needs
            // no expansion: %SystemDrive%\Users\Ann yields "Ann".
            HKEY k = nullptr;
            WCHAR image[MAX_PATH] = {};
            DWORD type = 0, bytes = sizeof image - sizeof(WCHAR);
            bool ok = RegOpenKeyExW(list, sub, 0, KEY_READ, &k) == ERROR_SUCCESS &&
                      RegQueryValueExW(k, u"ProfileImagePath", nullptr, &type, reinterpret_cast<LPBYTE>(image),
                                       &bytes) == ERROR_SUCCESS &&
                      (type == REG_SZ || type == REG_EXPAND_SZ);
            if (k) RegCloseKey(k);
            const WCHAR* folder = image;
            for (const WCHAR* p = image; *p; ++p)
                if (*p == u'\\' || *p == u'/') folder = p + 1;
            // Any missing part would make a path to some other file, so the walk stops here and
            // the event reports FALSE. The settings name is the same for every profile, so a bad
            // one stops it at the first entry.
            if (!ok || !folder[0] || !win[0] || !IsSettingsFileName(settings)) {
                walked = FALSE;
                break;
            }
            WCHAR path[1000];
            wsprintfW(path, u"%s%s\\%s%s\\Qov\\%s\\%s", win,
                      v.dwMajorVersion >= 6 ? u"\\Users" : v.dwMajorVersion == 4 ? u"\\Winnt\\Profiles"
                                                                                 : u"\\Documents and Settings",
                      folder, v.dwMajorVersion >= 6 ? u"\\AppData\\Local" : u"\\Application Data", driver, settings);
            DeleteFileW(path);
        }
        RegCloseKey(list);
    }
    // The printer's own key, named only by a plain printer name.
    if (cutName[0] && !wcschr(cutName, u'\\')) {
        WCHAR key[400];
        wsprintfW(key, u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\%s", cutName);
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, key);
    }
    WCHAR guid[260];
    // The GUID completes the keys deleted below. Without this check an empty one would remove the
    // settings of all printers.
    if (GetPrinterGuid(name, guid) != ERROR_SUCCESS || !IsBracedGuid(guid)) return walked;
    WCHAR key[400];
    // A connection to a server's printer belongs to the current user, so only that user's key
    // goes. For a local printer every hive loaded under HKEY_USERS is visited.
    if (!local) {
        wsprintfW(key, u"Software\\Dorvane\\Printers\\%s", guid);
        RegDeleteTreeW(HKEY_CURRENT_USER, key);
        return walked;
    }
    // The deletions happen below the enumerated keys, so the index stays valid while the loop
    // runs.
    for (DWORD i = 0;; ++i) {
        WCHAR sub[260];
        DWORD subLen = 260;
        if (RegEnumKeyExW(HKEY_USERS, i, sub, &subLen, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        wsprintfW(key, u"%s\\Software\\Dorvane\\Printers\\%s", sub, guid);
        RegDeleteTreeW(HKEY_USERS, key);
    }
    return walked;
}

// Fills one fixed-size name slot of a caller's array. The whole slot is zeroed first, and at most
// "cut" characters, never more than cap - 1, are copied, so the text is always terminated. A null
// text leaves an empty slot.
void CopySlot(WCHAR* slot, size_t cap, LPCWSTR text, size_t cut) {
    std::memset(slot, 0, cap * sizeof(WCHAR));
    size_t n = text ? wcsnlen(text, cut < cap - 1 ? cut : cap - 1) : 0;
    if (n) std::memcpy(slot, text, n * sizeof(WCHAR));
}

}  // namespace

extern "C" {

// Attach order matters: UseSettingsModule sets up the lock and the fixed paper table, then the
// string source is chosen, and only then can LoadPaperNames read one localized name per table row.
// Detach releases the string sources and deletes the lock last.
DECLSPEC_EXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        UseSettingsModule(&kUserInterfaceModule, instance);
        OSVERSIONINFOW v{};
        v.dwOSVersionInfoSize = sizeof v;
        WCHAR self[MAX_PATH];
        if (GetVersionExW(&v) && v.dwMajorVersion == 4 && GetModuleFileNameW(instance, self, MAX_PATH))
            g_selfReference = LoadLibraryW(self);
        WCHAR lrc[MAX_PATH];
        OwnCatalogPath(instance, lrc);
        SetCurrentCatalog(lrc[0] ? OpenLrcCatalog(lrc) : nullptr);
        // The resource DLL is loaded only when the catalog could not be opened.
        if (!CurrentCatalog()) {
            WCHAR path[MAX_PATH];
            MakeModulePath(u"Rendolf.dll", path);
            SetResourceModule(LoadLibraryW(path));
        }
        LoadPaperNames();
        GetCountryCode();
    } else if (reason == DLL_PROCESS_DETACH) {
        if (ResourceModule()) FreeLibrary(ResourceModule());
        SetResourceModule(nullptr);
        FreeLrcCatalog(CurrentCatalog());
        SetCurrentCatalog(nullptr);
        ReleaseSettingsModule();
    }
    return TRUE;
}

DECLSPEC_EXPORT BOOL WINAPI DrvConvertDevMode(LPWSTR pPrinterName, PDEVMODEW pdmIn, PDEVMODEW pdmOut, PLONG pcbNeeded,
                                              DWORD fMode) {
    // Keeps ini values in memory for this call, so repeated lookups on this thread agree and do
    // not read the file again.
    SettingsCallScope scope;
    // Only the driver-default request runs under the module lock; the other modes go straight to
    // the conversion.
    if (fMode != CDM_DRIVER_DEFAULT) return ConvertDevMode(pPrinterName, pdmIn, pdmOut, pcbNeeded, fMode);
    EnterCriticalSection(ModuleLock());
    BOOL r = ConvertDevMode(pPrinterName, pdmIn, pdmOut, pcbNeeded, fMode);
    LeaveCriticalSection(ModuleLock());
    return r;
}

DECLSPEC_EXPORT BOOL WINAPI DrvPrinterEvent(LPWSTR pPrinterName, INT DriverEvent, DWORD Flags, LPARAM lParam) {
    SettingsCallScope scope;
    WCHAR cut[257];
    EventPrinterName(pPrinterName, cut);
    switch (DriverEvent) {
        case PRINTER_EVENT_INITIALIZE: {
            HANDLE h = nullptr;
            PRINTER_DEFAULTSW def{nullptr, nullptr, PRINTER_ALL_ACCESS};
            if (OpenPrinterW(pPrinterName, &h, &def)) {
                DriverSettings rec;
                // With neither stored nor default settings to read, -1 marks the original size as
                // unset before the record is written back.
                if (!ReadStoredOrDefaultSettings(pPrinterName, h, &rec)) rec.s.Job.OriginalSize = -1;
                SetPrinterDataToRegistry(h, &rec, sizeof rec, kPrinterData);
                // The record is wiped once written, so a copy of the settings does not linger on
                // the stack.
                SecureZeroMemory(&rec, sizeof rec);
                CommonEventSteps(h, cut);
                ClosePrinter(h);
            }
            EnsurePrinterGuid(pPrinterName);
            return TRUE;
        }
        case PRINTER_EVENT_CACHE_REFRESH: {
            HMODULE spoolss = LoadLibraryW(u"spoolss.dll");
            using Revert_t = HANDLE(WINAPI*)();
            using Impersonate_t = BOOL(WINAPI*)(HANDLE);
            auto revert = spoolss ? reinterpret_cast<Revert_t>(
                                        reinterpret_cast<void (*)()>(GetProcAddress(spoolss, "RevertToPrinterSelf")))
                                  : nullptr;
            auto impersonate = spoolss ? reinterpret_cast<Impersonate_t>(reinterpret_cast<void (*)()>(
                                             GetProcAddress(spoolss, "ImpersonatePrinterClient")))
                                       : nullptr;
            // Both functions are needed: reverting without a way back would leave the thread
            // running under the spooler's identity.
            if (!revert || !impersonate) {
                if (spoolss) FreeLibrary(spoolss);
                return FALSE;
            }
            HANDLE token = revert();
            HANDLE h = nullptr;
            // Running as the spooler, the handle may change the printer's data.
            PRINTER_DEFAULTSW def{nullptr, nullptr, PRINTER_ALL_ACCESS};
            if (OpenPrinterW(pPrinterName, &h, &def)) {
                CommonEventSteps(h, cut);
                ClosePrinter(h);
            }
            // The client's identity is restored before the library holding the function is freed,
            // and also when the printer could not be opened.
            if (token) impersonate(token);
            FreeLibrary(spoolss);
            EnsurePrinterGuid(pPrinterName);
            return TRUE;
        }
        case PRINTER_EVENT_ADD_CONNECTION:
            EnsurePrinterGuid(pPrinterName);
            return TRUE;
        case PRINTER_EVENT_DELETE:
            return DeletePrinterEvent(pPrinterName, cut);
        default:
            return TRUE;
    }
}

// Repairs the caller's DEVMODE if needed, rebuilds the paper table for this printer and then
// answers from both. The module lock must be held, since shared tables are rewritten. For list
// queries a null output pointer yields just the count, which lets a caller size its buffer.
static DWORD DeviceCapabilities(HANDLE hPrinter, PWSTR pDeviceName, WORD iDevCap, PVOID pvOutput, PDEVMODEW pDevMode) {
    auto* dm = reinterpret_cast<DriverDevMode*>(pDevMode);
    if (dm) {
        if (dm->dm.dmSize < sizeof(DEVMODEW) || dm->dm.dmDriverExtra < DRIVER_PRIVATE_SIZE) return GDI_ERROR;
        // A DEVMODE that is large enough but fails validation is overwritten in the caller's
        // buffer with the stored settings, or with defaults when none are stored.
        if (!ValidateDevMode(dm)) {
            DriverSettings* stored = ReadStoredSettings(pDeviceName, hPrinter);
            DriverSettings rec;
            if (!stored) SetDefaultSettings(&rec);
            SettingsToDevMode(dm, stored ? stored : &rec);
            if (stored) {
                SecureZeroMemory(stored, sizeof *stored);
                LocalFree(stored);
            }
        }
    }
    LocalFree(ReadPrinterInfo2(hPrinter));
    DriverSettings table;
    SetDefaultSettings(&table);
    // Must come before BuildPaperTable, which prefers papers taken from a DEVMODE to the printer's
    // list and clears that preference when it is done.
    if (dm) TakeDevModeCustomPapers(dm);
    BuildPaperTable(pDeviceName, hPrinter, &table);
    if (!g_haveLastDocSettings) {
        if (DriverSettings* stored = ReadStoredSettings(pDeviceName, hPrinter)) {
            g_lastDocSettings = stored->s;
            g_haveLastDocSettings = TRUE;
            SecureZeroMemory(stored, sizeof *stored);
            LocalFree(stored);
        }
    }
    LoadPaperNames();
    static thread_local DriverDevMode built;
    // Without a DEVMODE the answers come from one built from the defaults. The last document's
    // settings are saved around the conversion and put back, so a mere query cannot replace them.
    if (!dm) {
        bool had = g_haveLastDocSettings;
        PrivateSettings keep = g_lastDocSettings;
        std::memset(&built, 0, sizeof built);
        built.dm.dmDriverExtra = DRIVER_PRIVATE_SIZE;
        DriverSettings rec;
        SetDefaultSettings(&rec);
        SettingsToDevMode(&built, &rec);
        built.dm.dmFields |= DM_YRESOLUTION;
        if (had) g_lastDocSettings = keep;
        dm = &built;
    }
    const DeviceOptions& o = g_lastDocSettings.Options;
    switch (iDevCap) {
        case DC_FIELDS: return dm->dm.dmFields;
        case DC_PAPERS:
            if (pvOutput)
                for (int i = 0; i < g_paperCount; ++i) static_cast<WORD*>(pvOutput)[i] = static_cast<WORD>(g_paperTable[i].DmPaper);
            return static_cast<DWORD>(g_paperCount);
        case DC_PAPERSIZE:
            if (pvOutput)
                for (int i = 0; i < g_paperCount; ++i)
                    static_cast<POINT*>(pvOutput)[i] = POINT{g_paperTable[i].Width, g_paperTable[i].Height};
            return static_cast<DWORD>(g_paperCount);
        case DC_PAPERNAMES:
            if (pvOutput) {
                WCHAR sep = LocaleDecimalSeparator(), mm[16], in[16];
                LoadLocalizedString(11002, mm, 16);
                LoadLocalizedString(11003, in, 16);
                for (int i = 0; i < g_paperCount; ++i) {
                    WCHAR* slot = static_cast<WCHAR*>(pvOutput) + 64 * i;
                    const PaperEntry& row = g_paperTable[i];
                    // Codes above DMPAPER_USER (256) are custom papers, named from g_customPapers.
                    // The user-size row has code 256 itself and takes the other branch, with a
                    // localized name.
                    if (row.Code > DMPAPER_USER) {
                        const CustomPaper* p = nullptr;
                        for (int k = 0; k < MAX_CUSTOM_PAPERS && g_customPapers[k].Id; ++k)
                            if (g_customPapers[k].Id == row.Code) {
                                p = &g_customPapers[k];
                                break;
                            }
                        if (!p) {
                            CopySlot(slot, 64, u"CUSTOM?", 64);
                            continue;
                        }
                        WCHAR label[64], text[128];
                        // A nonzero Metric goes with inches here, just as AppendCustomPapers
                        // converts such sizes with InchToMm.
                        FormatPaperSizeLabelWith(label, 64, p->Metric != 0, p->Width, p->Height, sep,
                                                 p->Metric ? in : mm);
                        WCHAR name[33];
                        lstrcpynW(name, p->Name, 33);
                        wsprintfW(text, u"%s %s", name, label);
                        // Name and size label together are cut to 32 characters, though the slot
                        // holds 64, so a long name can push its label out.
                        CopySlot(slot, 64, text, 32);
                    } else {
                        CopySlot(slot, 64, GetLocalizedString(row.NameId), 63);
                    }
                }
            }
            return static_cast<DWORD>(g_paperCount);
        // Tenths of a millimetre, width in the low word: 90 x 140 mm here and 297 x 420 mm below.
        // The same limits clamp custom sizes when the paper table is built.
        case DC_MINEXTENT: return static_cast<DWORD>(MAKELONG(900, 1400));
        case DC_MAXEXTENT: return static_cast<DWORD>(MAKELONG(2970, 4200));
        case DC_BINS:
        case DC_BINNAMES: {
            // "index" is the source index used by SourceIndexToBin in papers.cpp, so index 6 is
            // bin 4 in both places. Change the two lists together.
            const struct {
                LONG bin, index, installed;
            } bins[] = {{7, 0, 1},
                        {4, 6, 1},
                        {1, 1, 1},
                        {3, 2, o.Cassette2},
                        {2, 3, o.Cassette3},
                        {257, 4, o.Cassette4},
                        {258, 5, o.Cassette5},
                        {11, 7, o.LargeCapacityCassette}};
            DWORD n = 0;
            static const LONG names[8] = {11750, 11752, 11753, 11754, 11755, 11756, 11751, 11757};
            for (auto& b : bins) {
                // Bins that are not installed are skipped without a gap. With Cassette2 as the
                // only option the list is 7, 4, 1, 3 and the count 4. Both queries share this
                // loop, so the i-th name belongs to the i-th bin.
                if (!b.installed) continue;
                if (pvOutput) {
                    if (iDevCap == DC_BINS) static_cast<WORD*>(pvOutput)[n] = static_cast<WORD>(b.bin);
                    else CopySlot(static_cast<WCHAR*>(pvOutput) + 24 * n, 24, GetLocalizedString(names[b.index]), 23);
                }
                ++n;
            }
            return n;
        }
        case DC_DUPLEX:
        case DC_TRUETYPE:
        case DC_EMF_COMPLIANT:
        case DC_COLLATE:
        case DC_PRINTRATEUNIT: return 1;
        case DC_SIZE: return sizeof(DEVMODEW);
        case DC_EXTRA: return DRIVER_PRIVATE_SIZE;
        case DC_VERSION: return DM_SPECVERSION;
        case DC_DRIVER: return 0x500;
        case DC_ENUMRESOLUTIONS:
            if (pvOutput) {
                LONG* r = static_cast<LONG*>(pvOutput);
                // Each resolution is an x and y pair, so the buffer needs four LONGs for a count
                // of 2.
                r[0] = r[1] = 600;
                r[2] = r[3] = 300;
            }
            return 2;
        case DC_ORIENTATION: return 90;
        case DC_COPIES: return 999;
        case DC_MEDIAREADY:
            if (pvOutput) {
                int row = FindPaperIndex(LocaleDefaultPaperCode());
                CopySlot(static_cast<WCHAR*>(pvOutput), 64, GetLocalizedString(g_paperTable[row].NameId), 63);
            }
            return 1;
        case DC_FILEDEPENDENCIES:
        case DC_STAPLE:
        case DC_COLORDEVICE: return 0;
        default: return GDI_ERROR;
    }
}

// The answers rebuild the process-wide paper table: one query at a time, so that concurrent
// callers never see a table another caller is building.
DECLSPEC_EXPORT DWORD WINAPI DrvDeviceCapabilities(HANDLE hPrinter, PWSTR pDeviceName, WORD iDevCap, PVOID pvOutput,
                                                   PDEVMODEW pDevMode) {
    SettingsCallScope scope;
    EnterCriticalSection(ModuleLock());
    DWORD r = DeviceCapabilities(hPrinter, pDeviceName, iDevCap, pvOutput, pDevMode);
    LeaveCriticalSection(ModuleLock());
    return r;
}

DECLSPEC_EXPORT BOOL WINAPI DevQueryPrintEx(PDEVQUERYPRINT_INFO) { return TRUE; }

// Succeeds when a level 1 request names a printer that opens with full access. Anything else sets
// ERROR_INVALID_DATA, replacing the error OpenPrinterW left.
DECLSPEC_EXPORT BOOL WINAPI DrvUpgradePrinter(DWORD Level, LPBYTE pDriverUpgradeInfo) {
    auto* info = reinterpret_cast<DRIVER_UPGRADE_INFO_1*>(pDriverUpgradeInfo);
    HANDLE h = nullptr;
    PRINTER_DEFAULTSW def{nullptr, nullptr, PRINTER_ALL_ACCESS};
    if (Level == 1 && info && info->pPrinterName && OpenPrinterW(info->pPrinterName, &h, &def)) {
        ClosePrinter(h);
        return TRUE;
    }
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
}

}  // extern "C"
