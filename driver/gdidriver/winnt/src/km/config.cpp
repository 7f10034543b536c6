// The graphics module's own configuration routines: a document fitted to the installed options,
// the connection printer name, the shared-printer test and the ini switches.
#include <cstring>

#include "kelbrin.h"
#include "pdev.h"

// Fits a document's settings to the printer's stored options and answers small questions about its
// name, port and ini switches. ApplyStoredOptions must copy the options into the document before
// FitDocumentToOptions runs, since that routine judges every field by the document's own copy. The
// profile's shift flag and the fax limits are applied afterwards. Printer information blocks are
// released here with LocalFree, while the name returned by GetConnectionPrinterName belongs to the
// caller.
void ApplyStoredOptions(DriverDevMode* dm, LPCWSTR printerName, HANDLE printer) {
    DriverSettings rec;
    ReadStoredOrDefaultSettings(printerName, printer, &rec);
    dm->s.Options = rec.s.Options;
    FitDocumentToOptions(dm);
    if (GetProfileCount() > 0 && printer) {
        LONG index = GetProfileIndex(printer);
        if (index >= 0 && GetProfileShiftFlag(index) == 0) dm->s.Job.Shift = 0;
    }
    dm->s.CustomHttpPort = rec.s.CustomHttpPort;
    dm->s.HttpPort = rec.s.HttpPort;
    ClearUnsupportedFaxItems(dm, printer);
    SecureZeroMemory(&rec, sizeof rec);
}

// Returns TRUE only if a field really changed, so a second run on the same document returns FALSE.
BOOL FitDocumentToOptions(DriverDevMode* dm) {
    const DeviceOptions& o = dm->s.Options;
    JobSettings& j = dm->s.Job;
    LayoutSettings& l = dm->s.Layout;
    BOOL changed = FALSE;
    auto set = [&changed](LONG& field, LONG value) {
        if (field != value) {
            field = value;
            changed = TRUE;
        }
    };
    short& src = dm->dm.dmDefaultSource;
    // The numbering is crossed here: source 3 depends on Cassette2 and source 2 on Cassette3. The
    // cover source below uses its own codes, where 2 goes with Cassette2, so the two tests cannot
    // share a table.
    if ((src == 3 && !o.Cassette2) || (src == 2 && !o.Cassette3) || (src == 257 && !o.Cassette4) ||
        (src == 258 && !o.Cassette5) || (src == 11 && !o.LargeCapacityCassette) || (src == 259 && !o.RoofCassette)) {
        src = DMBIN_AUTO;
        changed = TRUE;
    }
    LONG cs = j.CoverSource;
    if ((cs == 2 && !o.Cassette2) || (cs == 3 && !o.Cassette3) || (cs == 4 && !o.Cassette4) ||
        (cs == 5 && !o.Cassette5) || (cs == 7 && !o.LargeCapacityCassette) || (cs == 8 && !o.RoofCassette))
        set(j.CoverSource, 6);
    // Booklet is cleared along with duplex because it needs the same unit.
    if (!o.DuplexUnit) {
        set(l.Duplex, 0);
        set(l.Booklet, 0);
    }
    // Without a finisher, shift and staple always go; the output tray choice survives only if the
    // two-bin tray is there.
    if (o.TwoBinTray && !o.Finisher) {
        set(j.Shift, 0);
        set(dm->s.Finishing.Staple, 0);
    } else if (!o.TwoBinTray && !o.Finisher) {
        set(j.OutputTray, 0);
        set(j.Shift, 0);
        set(dm->s.Finishing.Staple, 0);
    }
    if (o.Finisher) set(j.RotateSort, 0);
    if (!o.PunchUnit) set(dm->s.Finishing.Punch, 0);
    return changed;
}

BOOL ClearUnsupportedFaxItems(DriverDevMode* dm, HANDLE printer) {
    DWORD optional = 0;
    // Bit 0 of the optional functions keeps the fax items. A null printer or a failed query counts
    // as not having it, so the items are cleared.
    if (printer && GetOptionalFunction(printer, &optional) && (optional & 1)) return FALSE;
    BOOL changed = FALSE;
    if (dm->s.Fax.Item == 3 || dm->s.Fax.Item == 4) {
        dm->s.Fax.Item = 0;
        changed = TRUE;
    }
    if (dm->s.Fax.SendReport == 1) {
        dm->s.Fax.SendReport = 0;
        changed = TRUE;
    }
    return changed;
}


// Returns null for a printer without a server name, and also on failure. The caller frees a
// non-null result with LocalFree.
LPWSTR GetConnectionPrinterName(HANDLE printer) {
    PRINTER_INFO_2W* info = ReadPrinterInfo2(printer);
    if (!info || !info->pPrinterName) {
        LocalFree(info);
        return nullptr;
    }
    LPWSTR out = nullptr;
    LPCWSTR server = info->pServerName;
    if (server && server[0]) {
        if (server[0] == '\\' && server[1] == '\\' && ChkIPv4W(server + 2)) {
            // Counts the terminator, because lstrcpynW includes it in its limit.
            int n = lstrlenW(info->pPrinterName) + 1;
            out = static_cast<LPWSTR>(LocalAlloc(LPTR, n * sizeof(WCHAR)));
            if (out) lstrcpynW(out, info->pPrinterName, n);
        } else {
            DWORD type = 0, need = 0;
            // The first call has no buffer and serves only to learn the size in bytes.
            GetPrinterDataW(printer, const_cast<LPWSTR>(u"PrinterName_DrvPrinterEvent"), &type, nullptr, 0, &need);
            if (need >= sizeof(WCHAR)) {
                // LPTR zeroes the block, so the extra character ends the string even if the stored
                // value has no terminator.
                out = static_cast<LPWSTR>(LocalAlloc(LPTR, need + sizeof(WCHAR)));
                if (out && GetPrinterDataW(printer, const_cast<LPWSTR>(u"PrinterName_DrvPrinterEvent"), &type,
                                           reinterpret_cast<LPBYTE>(out), need, &need) != ERROR_SUCCESS) {
                    LocalFree(out);
                    out = nullptr;
                }
            }
        }
    }
    LocalFree(info);
    return out;
}

BOOL IsSharedPort(LPCWSTR port) { return port && port[0] == '\\' && port[1] == '\\'; }

BOOL IsSharedPrinterPort(HANDLE printer) {
    PRINTER_INFO_2W* info = ReadPrinterInfo2(printer);
    // A failed read gives a null block and counts as not shared.
    BOOL shared = info && IsSharedPort(info->pPortName);
    LocalFree(info);
    return shared;
}

// CoverBackSkipped in the page cycle acts only on the value 2.
LONG ReadNoBlankPaperOutMode() { return DriverIniInt(u"Paper", u"NoBlankPaperOutMode", 0); }

LONG GetProfileShiftFlag(LONG profileIndex) { return GetProfileUIFlag(profileIndex, u"Shift") ? 1 : 0; }

LONG ReadLandscapeBacksideReverse() {
    return DriverIniInt(u"LandscapeBacksideReverse", u"Enable", 0) ? 1 : 0;
}
