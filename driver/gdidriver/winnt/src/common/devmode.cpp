// The driver's DEVMODE: defaults, checks, merge, conversions to and from the settings record,
// size negotiation, and the document properties path without a sheet.
#include <wchar16.h>
#include <winddiui.h>

#include <cstring>

#include "settings.h"

namespace {

// BuildDefaultDevMode picks from this pair: index 0 gives 300, and a nonzero index gives 600.
const LONG kResolutions[2] = {300, 600};

bool In(LONG v, LONG lo, LONG hi) { return v >= lo && v <= hi; }
void Hold(LONG& v, LONG lo, LONG hi, LONG def) {
    if (!In(v, lo, hi)) v = def;
}
void Flag(LONG& v, LONG def = 0) { Hold(v, 0, 1, def); }

bool IsFixedCode(LONG code) {
    for (const auto& r : kFixedPapers)
        if (r.Code == code) return true;
    return false;
}

// OriginalSize, OutputSize and SavedOriginalSize.
void HoldPaperCode(LONG& v, LONG count, LONG invalid) {
    if (v == -1 || IsFixedCode(v) || count == 0) return;
    // The accepted custom codes run for count values from FIRST_CUSTOM_ID, so a count of 2 admits
    // FIRST_CUSTOM_ID and FIRST_CUSTOM_ID + 1. Other codes become the caller's invalid value,
    // which is -1 for OutputSize and a real paper code for the two original sizes.
    if (!In(v, FIRST_CUSTOM_ID, FIRST_CUSTOM_ID - 1 + count)) v = invalid;
}

// Text that has no terminator inside the field, or is longer than limit, is cleared as a whole
// rather than cut short, so a partial name or password cannot remain.
void HoldText(WCHAR* text, size_t field, size_t limit) {
    size_t n = wcsnlen(text, field);
    if (n == field || n > limit) std::memset(text, 0, field * sizeof(WCHAR));
}

// Staple or punch: the switch always, the rest only while it is on.
void HoldFinisher(LONG& on, LONG& position, LONG maxPosition, LONG& unitInch, LONG& marginInch, LONG& margin1,
                  LONG& margin2, bool us) {
    Flag(on);
    // While the switch is off the other fields keep whatever they hold, even values outside their
    // ranges.
    if (on != 1) return;
    Hold(position, 0, maxPosition, 1);
    Flag(unitInch, us ? 1 : 0);
    Flag(marginInch, us ? 1 : 0);
    // The limit depends on marginInch, so that flag has to be held first. The accepted margins are
    // 0..118 with the flag on and 0..300 with it off.
    LONG limit = marginInch ? 119 : 301;
    if (!In(margin1, 0, limit - 1)) margin1 = 0;
    if (!In(margin2, 0, limit - 1)) margin2 = 0;
}

// The values -4..-1 are the DMRES_ quality constants, not dots per inch, and pass through
// unchanged. Other values go to the closer of 300 and 600, and a tie goes up: 450 is 150 from both
// and becomes 600.
LONG NearestResolution(LONG v) {
    if (v == 300 || v == 600 || In(v, -4, -1)) return v;
    // The subtraction is done in 64 bits because the distance from a large negative LONG would
    // overflow 32.
    long long d300 = v > 300 ? static_cast<long long>(v) - 300 : 300 - static_cast<long long>(v);
    long long d600 = v > 600 ? static_cast<long long>(v) - 600 : 600 - static_cast<long long>(v);
    return d300 < d600 ? 300 : 600;
}

// Copies at most cap - 1 characters and zero-fills the rest, so dst ends up terminated. A null src
// gives an empty name. dst is cleared before src is read, so the two must not overlap.
void CopyName(WCHAR* dst, const WCHAR* src, size_t cap /* 32 */) {
    size_t n = src ? wcsnlen(src, cap - 1) : 0;
    std::memset(dst, 0, cap * sizeof(WCHAR));
    if (n) std::memcpy(dst, src, n * sizeof(WCHAR));
}

// Brings the binding state into the pair that fits the orientation: 0 or 1 for orientation 1, 2 or
// 3 for orientation 2. State 2 in portrait becomes 0, for example, and position becomes 1 when
// withPosition is set. A state already in the right pair leaves the position alone too.
void NormalizeBookletBinding(DriverDevMode* dm, bool withPosition) {
    LayoutSettings& l = dm->s.Layout;
    if (dm->s.Job.Orientation == 1) {
        if (l.BindingState == 2) {
            l.BindingState = 0;
            if (withPosition) l.BindingPosition = 1;
        } else if (l.BindingState == 3) {
            l.BindingState = 1;
            if (withPosition) l.BindingPosition = 2;
        }
    } else if (dm->s.Job.Orientation == 2) {
        if (l.BindingState == 0) {
            l.BindingState = 2;
            if (withPosition) l.BindingPosition = 0;
        } else if (l.BindingState == 1) {
            l.BindingState = 3;
            if (withPosition) l.BindingPosition = 3;
        }
    }
}

// The position in the table is the source index. An unknown bin gives index 0, whose bin 7 is
// DMBIN_AUTO, and known tells that case apart from a real match.
LONG BinToSourceIndex(LONG bin, bool* known) {
    static const LONG bins[8] = {7, 1, 3, 2, 257, 258, 4, 11};
    for (int i = 0; i < 8; ++i)
        if (bins[i] == bin) {
            if (known) *known = true;
            return i;
        }
    if (known) *known = false;
    return 0;
}

// Returns the row whose code equals id, or -1. The search stops at the table's capacity as well as
// at the live count.
int CustomRowOf(LONG id) {
    for (int i = 0; i < g_paperCount && i < PAPER_TABLE_ROWS; ++i)
        if (g_paperTable[i].Code == id) return i;
    return -1;
}

}  // namespace

// Decides whether dmDuplex from the application counts. With the UI flag set the document's own
// ApplicationDuplex decides, otherwise the Citrix flag does.
BOOL ApplicationDuplexSwitch(const DriverDevMode* dm) {
    return (GetUIOtherFlag() ? dm->s.Auth.ApplicationDuplex : GetCitrixFlag()) != 0;
}

// Returns a block the caller frees with LocalFree, or null on failure. The strings it points to
// lie in the same block, so they must not be used after that.
PRINTER_INFO_2W* GetPrinterInfo2(HANDLE printer) {
    DWORD needed = 0;
    if (!printer) return nullptr;
    // This call is expected to fail; it is made for the byte count it leaves in needed.
    GetPrinterW(printer, 2, nullptr, 0, &needed);
    if (!needed) return nullptr;
    auto* info = static_cast<PRINTER_INFO_2W*>(LocalAlloc(LPTR, needed));
    if (!info) return nullptr;
    if (!GetPrinterW(printer, 2, reinterpret_cast<LPBYTE>(info), needed, &needed)) {
        LocalFree(info);
        return nullptr;
    }
    return info;
}

// Besides returning the block, which the caller must free, this refreshes the global driver,
// printer and port names. When the printer can't be read those globals keep their earlier values.
PRINTER_INFO_2W* ReadPrinterInfo2(HANDLE printer) {
    PRINTER_INFO_2W* info = GetPrinterInfo2(printer);
    if (!info) return nullptr;
    lstrcpynW(g_printerDriverName, info->pDriverName ? info->pDriverName : u"", MAX_PATH);
    lstrcpynW(g_printerName, info->pPrinterName ? info->pPrinterName : u"", MAX_PATH);
    lstrcpynW(g_printerPortName, info->pPortName ? info->pPortName : u"", MAX_PATH);
    return info;
}

// Rewrites the public DEVMODE and the few private fields that sit outside s. It leaves out->s
// alone, which lets SettingsToDevMode fill s first and call this last.
BOOL BuildDefaultDevMode(DriverDevMode* out, int paperIndex, int sourceIndex, BOOL landscape, LONG copies,
                         BOOL collate, int resolutionIndex, int priorityIndex, int itemIndex, BOOL reverse,
                         LPCWSTR deviceName) {
    const SettingsModuleParams& p = ModuleParams();
    WCHAR keepName[CCHDEVICENAME];
    // The name lies inside the structure cleared next, so it is saved here in case the caller gave
    // none.
    std::memcpy(keepName, out->dm.dmDeviceName, sizeof keepName);
    std::memset(&out->dm, 0, sizeof out->dm);
    if (p.DeviceNameFromCaller) {
        if (deviceName) CopyName(out->dm.dmDeviceName, deviceName, CCHDEVICENAME);
        else std::memcpy(out->dm.dmDeviceName, keepName, sizeof keepName);
    } else {
        CopyName(out->dm.dmDeviceName, u"Dorvane Printer", CCHDEVICENAME);
    }
    DEVMODEW& d = out->dm;
    d.dmSpecVersion = DM_SPECVERSION;
    d.dmDriverVersion = p.DriverVersion;
    d.dmSize = sizeof(DEVMODEW);
    d.dmDriverExtra = DRIVER_PRIVATE_SIZE;
    d.dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | DM_DEFAULTSOURCE | DM_PRINTQUALITY | DM_DUPLEX |
                 DM_FORMNAME;
    d.dmOrientation = landscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
    // An index outside the table falls back to the locale's default paper before it is used as a
    // row number.
    if (paperIndex < 0 || paperIndex >= g_paperCount) paperIndex = FindPaperIndex(LocaleDefaultPaperCode());
    const PaperEntry& row = g_paperTable[paperIndex];
    d.dmPaperSize = row.DmPaper;
    // Codes from DMPAPER_USER up have no size that an application could know from the code, so
    // width and length are written out for the chosen orientation.
    if (row.DmPaper >= DMPAPER_USER) {
        LONG w, h;
        GetPaperSize(paperIndex, d.dmOrientation, &w, &h);
        d.dmPaperWidth = static_cast<short>(w);
        d.dmPaperLength = static_cast<short>(h);
    }
    d.dmScale = 100;
    d.dmCopies = static_cast<short>(copies);
    d.dmDefaultSource = static_cast<short>(SourceIndexToBin(sourceIndex));
    LONG res = kResolutions[resolutionIndex == 0 ? 0 : 1];
    d.dmPrintQuality = d.dmYResolution = static_cast<short>(res);
    d.dmLogPixels = static_cast<WORD>(res);
    d.dmColor = DMCOLOR_MONOCHROME;
    d.dmDuplex = DMDUP_SIMPLEX;
    d.dmTTOption = DMTT_BITMAP;
    d.dmCollate = collate ? 1 : 0;
    CopyName(d.dmFormName, CachedPaperName(paperIndex), CCHFORMNAME);
    d.dmICMMethod = DMICMMETHOD_NONE;
    // Groups 3 and 4 are the same ones DevModeToSettings uses to turn these values back into
    // indexes.
    out->Priority = IndexToDevModeValue(3, priorityIndex);
    out->ItemCode = IndexToDevModeValue(4, itemIndex);
    out->Collate = collate ? 1 : 0;
    out->ReverseOrder = reverse ? 1 : 0;
    LONG country = GetCountryCode();
    out->CountryCode = country;
    out->PrivateSize = DRIVER_PRIVATE_SIZE;
    return TRUE;
}

// Repairs the DEVMODE in place and returns FALSE for what it does not repair: a wrong header or
// private size, a paper count out of range or in disagreement, or a bad custom paper id. After
// FALSE the block may already be partly changed, so DocumentPropertiesNoUI rebuilds it from a
// settings record.
BOOL ValidateDevMode(DriverDevMode* dm) {
    const SettingsModuleParams& p = ModuleParams();
    DEVMODEW& d = dm->dm;
    // This comes first because a block with smaller sizes would not hold the fields checked below.
    if (d.dmSize < sizeof(DEVMODEW) || d.dmDriverExtra < DRIVER_PRIVATE_SIZE ||
        (d.dmDriverVersion != 0x400 && d.dmDriverVersion != 0x500) || d.dmSpecVersion != DM_SPECVERSION)
        return FALSE;
    if (d.dmOrientation != 1 && d.dmOrientation != 2) d.dmOrientation = 1;
    bool us = IsUSMeasure();
    {
        const PaperEntry* found = nullptr;
        for (const auto& r : kFixedPapers)
            if (r.DmPaper == d.dmPaperSize) found = &r;
        // A fixed paper other than DMPAPER_USER needs no repair. The next branch is therefore
        // reached only for DMPAPER_USER itself, and the last one only for codes missing from the
        // fixed list.
        if (found && d.dmPaperSize != DMPAPER_USER) {
        } else if (found) {
            // A user-defined size that exactly equals one of the first eleven fixed papers,
            // upright or turned, is renamed to that paper.
            if (p.MapUserPaperSize) {
                for (int i = 0; i < 11; ++i) {
                    const PaperEntry& r = kFixedPapers[i];
                    if ((r.Width == d.dmPaperWidth && r.Height == d.dmPaperLength) ||
                        (r.LandWidth == d.dmPaperWidth && r.LandHeight == d.dmPaperLength)) {
                        d.dmPaperSize = r.DmPaper;
                        break;
                    }
                }
            }
        } else {
            // The count is checked before it is used to build the range of valid ids. A bad count
            // fails the whole block, while a bad paper id is replaced by Letter or A4.
            LONG count = dm->s.Job.CustomPaperCount;
            if (!In(count, 0, MAX_CUSTOM_PAPERS)) return FALSE;
            if (!In(d.dmPaperSize, FIRST_CUSTOM_ID, FIRST_CUSTOM_ID - 1 + count))
                d.dmPaperSize = us ? DMPAPER_LETTER : DMPAPER_A4;
        }
    }
    // These are the bins BinToSourceIndex knows, plus 259.
    switch (d.dmDefaultSource) {
        case 1: case 2: case 3: case 4: case 7: case 11: case 257: case 258: case 259: break;
        default: d.dmDefaultSource = DMBIN_AUTO;
    }
    if (d.dmCollate != 0 && d.dmCollate != 1) d.dmCollate = 0;
    if (!In(d.dmScale, 25, 400)) d.dmScale = 100;
    if (!In(d.dmCopies, 1, 999)) d.dmCopies = 1;
    // With the switch on, each axis is rounded by itself and the DMRES_ constants survive. With it
    // off, both axes and dmLogPixels get one value, and anything but 300 or -2 becomes 600. A
    // quality of 360 thus ends as 300 in the first case and 600 in the second.
    if (p.NearestResolution) {
        d.dmPrintQuality = static_cast<short>(NearestResolution(d.dmPrintQuality));
        d.dmYResolution = static_cast<short>(NearestResolution(d.dmYResolution));
    } else {
        LONG q = d.dmPrintQuality == 300 || d.dmPrintQuality == 600 || In(d.dmPrintQuality, -4, -1) ? d.dmPrintQuality : 600;
        q = q == 300 || q == -2 ? 300 : 600;
        d.dmPrintQuality = d.dmYResolution = static_cast<short>(q);
        d.dmLogPixels = static_cast<WORD>(q);
    }
    d.dmColor = DMCOLOR_MONOCHROME;
    if (!In(d.dmDuplex, 1, 3)) d.dmDuplex = 1;
    d.dmTTOption = DMTT_BITMAP;

    // The private fields below are read by fixed layout, so a different recorded size ends the
    // check here.
    if (dm->PrivateSize != DRIVER_PRIVATE_SIZE) return FALSE;
    JobSettings& j = dm->s.Job;
    Hold(j.Copies, 1, 999, 1);
    Flag(j.Collate);
    // The count has to be in range before HoldPaperCode uses it for the three paper codes.
    if (!In(j.CustomPaperCount, 0, MAX_CUSTOM_PAPERS)) return FALSE;
    LONG def = us ? 3 : 0;
    HoldPaperCode(j.OriginalSize, j.CustomPaperCount, def);
    // These bytes are cleared wherever the private settings are checked, merged or converted here,
    // so an old value does not travel with the DEVMODE.
    std::memset(j.CustomListPointer, 0, sizeof j.CustomListPointer);
    Hold(j.Source, 0, 8, 0);
    Flag(j.OutputTray);
    Hold(j.MediaType, 0, 5, 0);
    Hold(j.Orientation, 1, 2, 1);
    Flag(j.Shift);
    // The two order fields are reset together; otherwise ReverseOrder could stay on while
    // OutputOrder has gone back to 0.
    if (!In(j.OutputOrder, 0, 1)) {
        j.OutputOrder = 0;
        dm->ReverseOrder = 0;
    }
    Flag(j.OutputSizeDiffers);
    HoldPaperCode(j.OutputSize, j.CustomPaperCount, -1);
    Flag(j.FitToPage);
    // This runs after both sizes are held, so that the zoom is computed from repaired codes, and
    // before the range check, so that a computed zoom outside 250..4000 also falls to 1000.
    if (p.RecomputeZoom && j.FitToPage == 1) j.Zoom = FitZoom(j.OriginalSize, j.OutputSize);
    Hold(j.Zoom, 250, 4000, 1000);
    Flag(j.PaintHost);
    Flag(j.NotBlankPaperPrinting);
    Flag(j.RotateSort);
    Flag(j.GraphicEnhancedMode);
    Flag(j.Cover);
    HoldPaperCode(j.SavedOriginalSize, j.CustomPaperCount, def);
    // The fallback is the orientation held above, not a fixed value, so both fields then agree.
    if (!In(j.SavedOrientation, 1, 2)) j.SavedOrientation = j.Orientation;

    LayoutSettings& l = dm->s.Layout;
    Hold(l.Nup, 0, 17, 0);
    if (l.Nup != 0) {
        Hold(l.PageOrder, 0, 3, 0);
        Flag(l.Separator);
    }
    Flag(l.Duplex);
    // A booklet is kept only together with Nup 1, duplex, fit to page and a differing output size.
    // The test relies on those four having been held already. With Booklet 2 and Duplex 0, for
    // example, Booklet becomes 0.
    if (!In(l.Booklet, 0, 17) ||
        (l.Booklet && !(l.Nup == 1 && l.Duplex == 1 && j.FitToPage == 1 && j.OutputSizeDiffers == 1)))
        l.Booklet = 0;
    Hold(l.BindingState, 0, 3, 0);
    Flag(l.MarginInch, us ? 1 : 0);
    // These are the limits HoldFinisher uses: 0..118 or 0..300. The back margin is checked only
    // when duplex is on.
    LONG marginLimit = l.MarginInch ? 119 : 301;
    if (!In(l.FrontMargin, 0, marginLimit - 1)) l.FrontMargin = 0;
    if (l.Duplex == 1 && !In(l.BackMargin, 0, marginLimit - 1)) l.BackMargin = 0;
    // Orientation, binding state and booklet are all held by now, so the swap works on valid
    // values.
    if (p.NormalizeBookletBinding && l.Booklet != 0) NormalizeBookletBinding(dm, true);

    QualitySettings& q = dm->s.Quality;
    Flag(q.TonerSave);
    Hold(q.Density, -50, 50, 0);
    Hold(q.ResolutionIndex, 0, 3, 3);
    // Code 11 is valid although it lies outside the run 0..3; MergeDevModeFields accepts the same
    // set for ItemCode.
    if (!(In(q.QualityCode, 0, 3) || q.QualityCode == 11)) q.QualityCode = 1;

    DeviceOptions& o = dm->s.Options;
    Flag(o.ManualTray, 1);
    const struct {
        LONG* v;
        LPCWSTR key;
    } options[] = {{&o.Cassette2, u"Cassette2"}, {&o.Cassette3, u"Cassette3"}, {&o.Cassette4, u"Cassette4"},
                   {&o.LargeCapacityCassette, u"LargeCapacityCassette"}, {&o.DuplexUnit, u"DuplexUnit"},
                   {&o.Shift, u"Shift"}, {&o.TwoBinTray, u"2BinTray"}, {&o.Finisher, u"Finisher"},
                   {&o.PunchUnit, u"PunchUnit"}};
    // The ini file is asked only for an option whose value is neither 0 nor 1, so a valid 0 in the
    // DEVMODE wins over the file. A nonzero ini value counts as 1.
    for (auto& opt : options)
        if (!In(*opt.v, 0, 1)) *opt.v = DriverIniInt(u"DeviceOption", opt.key, 0) ? 1 : 0;

    FinishingSettings& f = dm->s.Finishing;
    HoldFinisher(f.Staple, f.StaplePosition, 5, f.StapleUnitInch, f.StapleMarginInch, f.StapleMargin1,
                 f.StapleMargin2, us);
    HoldFinisher(f.Punch, f.PunchPosition, 6, f.PunchUnitInch, f.PunchMarginInch, f.PunchMargin1, f.PunchMargin2,
                 us);

    AuthUserBlock& a = dm->s.Auth;
    // The first number is the field's length and the second the longest text allowed. A
    // 64-character user name stays, and one of 65 characters is cleared.
    HoldText(a.Info.Text1, 68, 64);
    HoldText(a.Info.UserName, 68, 64);
    HoldText(a.Info.Text3, 32, 30);
    HoldText(a.Password, 36, 32);
    Flag(a.SecurityPrint);
    Flag(dm->s.CustomHttpPort);
    // The port is looked at only while the custom port switch is on.
    if (dm->s.CustomHttpPort == 1) Hold(dm->s.HttpPort, 0, 65535, 80);

    // The paper count is stored twice and both copies must agree. The range test also bounds the
    // loop that indexes Papers.
    if (!In(dm->s.CustomPaperCount, 0, MAX_CUSTOM_PAPERS) || dm->s.CustomPaperCount != j.CustomPaperCount) return FALSE;
    for (LONG i = 0; i < dm->s.CustomPaperCount; ++i)
        if (!In(dm->s.Papers[i].Id, FIRST_CUSTOM_ID, LAST_CUSTOM_ID)) return FALSE;
    return TRUE;
}

// Lays the caller's marked public fields over out, then replaces out's private settings with the
// caller's. In prompt mode the public values are first written into in->s, so in is changed as
// well. It returns TRUE even when it does nothing, as for a null input or a call without
// DM_IN_BUFFER.
BOOL MergeDevModeFields(DWORD fMode, DriverDevMode* out, DriverDevMode* in) {
    if (!out || !in || in->dm.dmSize != sizeof(DEVMODEW) || in->dm.dmDriverExtra != DRIVER_PRIVATE_SIZE ||
        !(fMode & DM_IN_BUFFER))
        return TRUE;
    const bool prompt = (fMode & DM_IN_PROMPT) != 0;
    DEVMODEW& o = out->dm;
    DEVMODEW& i = in->dm;
    o.dmFields &= ~DM_TTOPTION;
    CopyName(o.dmDeviceName, i.dmDeviceName, CCHDEVICENAME);
    if (i.dmFields & DM_PAPERSIZE) {
        // Codes 256..305 are taken without a lookup. Any other code must be in the paper table, or
        // out keeps the paper it had.
        if (In(i.dmPaperSize, 256, 305)) {
            o.dmPaperSize = i.dmPaperSize;
            if (prompt) in->s.Job.OriginalSize = in->s.Job.SavedOriginalSize = i.dmPaperSize;
        } else {
            for (int r = 0; r < g_paperCount && r < PAPER_TABLE_ROWS; ++r) {
                if (g_paperTable[r].DmPaper != i.dmPaperSize) continue;
                o.dmPaperSize = i.dmPaperSize;
                // An OriginalSize of -1 is kept here, whereas the branch above overwrites it.
                if (prompt && in->s.Job.OriginalSize != -1)
                    in->s.Job.OriginalSize = in->s.Job.SavedOriginalSize = g_paperTable[r].Code;
                break;
            }
        }
    }
    if (i.dmFields & DM_PAPERLENGTH) o.dmPaperLength = i.dmPaperLength;
    if (i.dmFields & DM_PAPERWIDTH) o.dmPaperWidth = i.dmPaperWidth;
    // This follows the copying of length and width, so for a custom paper in the table the table's
    // size replaces what the caller sent.
    if (o.dmPaperSize > DMPAPER_USER) {
        int row = CustomRowOf(o.dmPaperSize);
        if (row >= 0) {
            LONG w, h;
            GetPaperSize(row, i.dmOrientation == 2 ? 2 : 1, &w, &h);
            o.dmPaperWidth = static_cast<short>(w);
            o.dmPaperLength = static_cast<short>(h);
        }
    } else if (o.dmPaperSize == DMPAPER_USER) {
        // For a user-defined size the document's last original size is tried first, provided it
        // was a custom paper and the caller has custom papers. Without a matching row the caller's
        // dimensions are taken, whether or not their field bits are set.
        int row = g_lastOriginalSize > DMPAPER_USER && in->s.Job.CustomPaperCount > 0 ? CustomRowOf(g_lastOriginalSize) : -1;
        if (row >= 0) {
            o.dmPaperWidth = g_paperTable[row].Width;
            o.dmPaperLength = g_paperTable[row].Height;
        } else {
            o.dmPaperLength = i.dmPaperLength;
            o.dmPaperWidth = i.dmPaperWidth;
        }
    }
    if (i.dmFields & DM_FORMNAME) CopyName(o.dmFormName, i.dmFormName, CCHFORMNAME);
    if (i.dmFields & DM_DEFAULTSOURCE) {
        bool known = false;
        LONG index = BinToSourceIndex(i.dmDefaultSource, &known);
        o.dmDefaultSource = static_cast<short>(known ? i.dmDefaultSource : DMBIN_AUTO);
        if (prompt) in->s.Job.Source = index;
    }
    if (i.dmFields & DM_PRINTQUALITY) {
        // 300 and DMRES_LOW (-2) give 300, and everything else gives 600, so 400 becomes 600.
        LONG q = i.dmPrintQuality == 300 || i.dmPrintQuality == -2 ? 300 : 600;
        o.dmPrintQuality = o.dmYResolution = static_cast<short>(q);
        o.dmLogPixels = static_cast<WORD>(q);
        // The private resolution index is 1 for 300 and 3 for 600, unlike the 0 and 1 used for the
        // basic settings.
        if (prompt) in->s.Quality.ResolutionIndex = q == 300 ? 1 : 3;
        // A separate vertical resolution is considered only when the print quality is marked too,
        // because it refines the value just set for both axes.
        if (i.dmFields & DM_YRESOLUTION) {
            LONG y = i.dmYResolution == 300 || i.dmYResolution == -2 ? 300 : 600;
            o.dmYResolution = static_cast<short>(y);
        }
    }
    if (i.dmFields & DM_COPIES) {
        o.dmCopies = i.dmCopies < 1 ? 1 : i.dmCopies;
        if (prompt) in->s.Job.Copies = o.dmCopies;
    }
    if (i.dmFields & DM_COLLATE) o.dmCollate = i.dmCollate;
    if (i.dmFields & DM_ORIENTATION) {
        o.dmOrientation = i.dmOrientation == 2 ? 2 : 1;
        if (prompt) {
            in->s.Job.Orientation = o.dmOrientation;
            // With Nup 1 the page orders 0 and 2 belong to portrait, 1 and 3 to landscape. Turning
            // a portrait document with order 2 to landscape therefore sets order 1.
            LONG& order = in->s.Layout.PageOrder;
            if (in->s.Layout.Nup == 1) {
                if (o.dmOrientation == 1 && (order == 1 || order == 3)) order = 0;
                if (o.dmOrientation == 2 && (order == 0 || order == 2)) order = 1;
            }
        }
    }
    // When the private part is not of this layout the merge ends with the public fields. The last
    // document settings are then not updated either.
    if (in->PrivateSize != DRIVER_PRIVATE_SIZE) return TRUE;
    out->PrivateSize = DRIVER_PRIVATE_SIZE;
    // From here the private fields outside s are taken one by one, each with its own fallback.
    out->Collate = In(in->Collate, 0, 1) ? in->Collate : 0;
    if (o.dmFields & DM_COLLATE) {
        short c = i.dmCollate == 0 || i.dmCollate == 1 ? i.dmCollate : 0;
        o.dmCollate = c;
        if (prompt) in->Collate = c;
    }
    out->ReverseOrder = In(in->ReverseOrder, 0, 1) ? in->ReverseOrder : 0;
    out->Priority = In(in->Priority, 0, 2) ? in->Priority : 1;
    out->ItemCode = In(in->ItemCode, 0, 3) || in->ItemCode == 11 ? in->ItemCode : 0;

    if (i.dmFields & DM_DUPLEX) {
        o.dmDuplex = i.dmDuplex;
        LayoutSettings& l = in->s.Layout;
        // With the switch on, dmDuplex drives the layout: 2 or 3 turns duplex on, and other values
        // become 1 and turn it off. With it off, a prompt forces dmDuplex to simplex and leaves
        // the layout's Duplex as it was.
        if (ApplicationDuplexSwitch(in)) {
            if (i.dmDuplex == 2 || i.dmDuplex == 3) {
                l.Duplex = 1;
            } else {
                i.dmDuplex = 1;
                l.Duplex = 0;
            }
            if (l.Booklet) {
                NormalizeBookletBinding(in, false);
            } else if (l.Duplex) {
                // Works out which pair of binding positions, 0 and 3 or 1 and 2, matches the
                // requested edge. Portrait with long edge (2) and Nup 0 gives topBottom false, so
                // position 0 becomes 1 and 3 becomes 2. Nup 1 or 5 reverses the outcome.
                // DocumentPropertiesNoUI does the reverse mapping at its end.
                bool portrait = i.dmOrientation != 2;
                bool shortEdge = i.dmDuplex == 3;
                bool nupTurns = !(l.Nup == 1 || l.Nup == 5);
                bool topBottom = (portrait == shortEdge) ? nupTurns : !nupTurns;
                if (topBottom) {
                    if (l.BindingPosition == 1) l.BindingPosition = 0;
                    else if (l.BindingPosition == 2) l.BindingPosition = 3;
                } else {
                    if (l.BindingPosition == 0) l.BindingPosition = 1;
                    else if (l.BindingPosition == 3) l.BindingPosition = 2;
                }
            }
            // The value is copied again because the branch above may have changed it to 1.
            o.dmDuplex = i.dmDuplex;
        } else if (prompt) {
            i.dmDuplex = o.dmDuplex = 1;
            if (l.Booklet) NormalizeBookletBinding(in, true);
        }
    }
    // The copy has to come after the prompt, duplex and booklet changes, which were made in in->s.
    // Changes from here on go to out alone.
    std::memcpy(&out->s, &in->s, sizeof out->s);
    std::memset(out->s.Job.CustomListPointer, 0, sizeof out->s.Job.CustomListPointer);
    JobSettings& j = out->s.Job;
    j.SavedOriginalSize = j.OriginalSize;
    j.SavedOrientation = j.Orientation;
    // The index is derived again from the merged quality because the copy just brought in the
    // caller's index, which was not updated outside prompt mode.
    if (i.dmFields & DM_PRINTQUALITY) {
        switch (o.dmPrintQuality) {
            case 200: case 203: out->s.Quality.ResolutionIndex = 0; break;
            case 300: out->s.Quality.ResolutionIndex = 1; break;
            case 400: case 406: out->s.Quality.ResolutionIndex = 2; break;
            case 600: out->s.Quality.ResolutionIndex = 3; break;
        }
    }
    // Computed last because both paper codes are now final.
    if (j.FitToPage == 1) j.Zoom = FitZoom(j.OriginalSize, j.OutputSize);
    // This setting is read afresh rather than taken from the caller's DEVMODE.
    j.NotBlankPaperPrinting = ReadNotBlankPaperPrinting() ? 1 : 0;
    g_lastDocSettings = out->s;
    g_haveLastDocSettings = TRUE;
    return TRUE;
}

// Counterpart of SettingsToDevMode. The basic items are always filled, but the private settings
// only when the private size matches. Otherwise s->s keeps its old content, so the record should
// hold sensible values beforehand.
void DevModeToSettings(const DriverDevMode* dm, DriverSettings* s) {
    BasicItems& b = s->Basic;
    b.PaperIndex = DevModeValueToIndex(0, dm->dm.dmPaperSize);
    b.SourceIndex = DevModeValueToIndex(1, dm->dm.dmDefaultSource);
    b.Landscape = dm->dm.dmOrientation == 2;
    b.Copies = dm->dm.dmCopies;
    b.Collate = dm->Collate != 0;
    b.ReverseOrder = dm->ReverseOrder != 0;
    b.ResolutionIndex = DevModeValueToIndex(2, dm->dm.dmPrintQuality);
    if (dm->PrivateSize == DRIVER_PRIVATE_SIZE) {
        b.Priority = DevModeValueToIndex(3, dm->Priority);
        b.ItemCode = DevModeValueToIndex(4, dm->ItemCode);
        // The changes are made in a copy because dm is the caller's and const.
        PrivateSettings copy = dm->s;
        copy.Job.NotBlankPaperPrinting = ReadNotBlankPaperPrinting() ? 1 : 0;
        std::memset(copy.Job.CustomListPointer, 0, sizeof copy.Job.CustomListPointer);
        s->s = copy;
    }
}

// Fills the private settings first and the public part last. A null s gives a default public part
// and leaves out->s as it was. A given s is changed too: its saved size and orientation are set to
// the current ones.
BOOL SettingsToDevMode(DriverDevMode* out, DriverSettings* s) {
    LoadPaperNames();
    if (!s)
        return BuildDefaultDevMode(out, FindPaperIndex(LocaleDefaultPaperCode()), 0, FALSE, 1, FALSE, 1, 1, 0, FALSE);
    s->s.Job.SavedOriginalSize = s->s.Job.OriginalSize;
    s->s.Job.SavedOrientation = s->s.Job.Orientation;
    // The private blocks up to the HTTP port pair; the custom papers below.
    std::memcpy(&out->s, &s->s, offsetof(PrivateSettings, CustomPaperCount));
    std::memset(out->s.Job.CustomListPointer, 0, sizeof out->s.Job.CustomListPointer);
    // The length stops before the custom papers, so those of the remembered settings keep their
    // earlier content.
    std::memcpy(&g_lastDocSettings, &out->s, offsetof(PrivateSettings, CustomPaperCount));
    g_haveLastDocSettings = TRUE;
    LONG n = s->s.Job.CustomPaperCount;
    out->s.CustomPaperCount = n;
    std::memset(out->s.Reserved, 0, sizeof out->s.Reserved);
    // dmDriverExtra is read before BuildDefaultDevMode sets it, so the caller must have filled it
    // in; otherwise the paper list is not written. The list is cleared first so that entries past
    // n are zero.
    if (In(n, 0, MAX_CUSTOM_PAPERS) && out->dm.dmDriverExtra >= DRIVER_PRIVATE_SIZE) {
        std::memset(out->s.Papers, 0, sizeof out->s.Papers);
        std::memcpy(out->s.Papers, s->s.Papers, n * sizeof(CustomPaper));
    }
    const BasicItems& b = s->Basic;
    // The index must lie within both the loaded names and the paper table, otherwise the locale's
    // default paper is used.
    int paper = b.PaperIndex >= 0 && b.PaperIndex < LoadPaperNames() && b.PaperIndex < g_paperCount
                    ? b.PaperIndex
                    : FindPaperIndex(LocaleDefaultPaperCode());
    int source = b.SourceIndex > 8 ? 8 : b.SourceIndex;
    // Copies are clamped to the nearest bound here, so 1200 becomes 999, whereas ValidateDevMode
    // would make it 1.
    LONG copies = b.Copies < 1 ? 1 : b.Copies > 999 ? 999 : b.Copies;
    int res = b.ResolutionIndex == 0 || b.ResolutionIndex == 1 ? b.ResolutionIndex : 1;
    int prio = In(b.Priority, 0, 2) ? b.Priority : 1;
    int item = b.ItemCode == 0 || b.ItemCode == 1 ? b.ItemCode : 0;
    return BuildDefaultDevMode(out, paper, source, b.Landscape == 1, copies, b.Collate == 1, res, prio, item,
                               b.ReverseOrder == 1);
}

// The target's header must be set beforehand: its dmSize and dmDriverExtra say how much room each
// part has. From a source of 220 + 1000 bytes to a target of 188 + 8, it copies 188 public and 8
// private bytes and returns 196.
DWORD CopyDevModeParts(const DEVMODEW* from, DEVMODEW* to) {
    WORD version = to->dmDriverVersion, size = to->dmSize, extra = to->dmDriverExtra;
    WORD pub = from->dmSize < size ? from->dmSize : size;
    WORD priv = from->dmDriverExtra < extra ? from->dmDriverExtra : extra;
    std::memmove(to, from, pub);
    // The public copy has overwritten these three header fields with the source's, so the target's
    // own values are put back.
    to->dmDriverVersion = version;
    to->dmSize = size;
    to->dmDriverExtra = extra;
    // Each side's private part starts after its own public part, so the offsets differ when the
    // two sizes do.
    std::memmove(reinterpret_cast<BYTE*>(to) + size, reinterpret_cast<const BYTE*>(from) + from->dmSize, priv);
    return static_cast<DWORD>(pub) + priv;
}

// Without a reference the smaller total is copied as one run of bytes. With one, the target's
// header is built from the smaller public and the smaller private size, and each part is copied
// separately.
BOOL CopyDevMode(const DEVMODEW* from, const DEVMODEW* reference, DEVMODEW* to) {
    if (!from || !to) return FALSE;
    if (!reference) {
        DWORD ft = static_cast<DWORD>(from->dmSize) + from->dmDriverExtra;
        DWORD tt = static_cast<DWORD>(to->dmSize) + to->dmDriverExtra;
        DWORD n = ft < tt ? ft : tt;
        WORD fromSize = from->dmSize;
        std::memmove(to, from, n);
        // The header describes what was copied.
        if (n >= 72) {
            // The sizes are set to fit the n bytes copied. A source of 220 + 100 bytes in a target
            // of 250 gives dmSize 220 and dmDriverExtra 30; in a target of 200 it gives 200 and 0.
            to->dmSize = static_cast<WORD>(fromSize < n ? fromSize : n);
            to->dmDriverExtra = static_cast<WORD>(n - to->dmSize);
        }
        return n != 0;
    }
    // The version travels with the part it describes: dmSpecVersion with the public size and
    // dmDriverVersion with the private size. On equal sizes the reference is taken.
    const DEVMODEW* smallSize = from->dmSize < reference->dmSize ? from : reference;
    const DEVMODEW* smallExtra = from->dmDriverExtra < reference->dmDriverExtra ? from : reference;
    to->dmSpecVersion = smallSize->dmSpecVersion;
    to->dmSize = smallSize->dmSize;
    to->dmDriverVersion = smallExtra->dmDriverVersion;
    to->dmDriverExtra = smallExtra->dmDriverExtra;
    return CopyDevModeParts(from, to) != 0;
}

// size holds the buffer's length on entry. On success, and when the 3.51 or default case finds the
// buffer too small, it is set to the length used or needed. The mode chooses between conversion to
// the target's own layout, to the 3.51 layout, and a driver default.
BOOL ConvertDevMode(LPWSTR printerName, PDEVMODEW in, PDEVMODEW out, PLONG size, DWORD mode) {
    if (!size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    switch (mode) {
        case CDM_CONVERT:
            // out is read before it is written: its header has to name the wanted layout already.
            if (!out || !in || *size < static_cast<LONG>(out->dmSize) + out->dmDriverExtra) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return FALSE;
            }
            CopyDevModeParts(in, out);
            *size = static_cast<LONG>(out->dmSize) + out->dmDriverExtra;
            return TRUE;
        case CDM_CONVERT351:
            // The needed 196 bytes are the 188 public and 8 private bytes set below.
            if (!out || *size < 196) {
                *size = 196;
                SetLastError(ERROR_INSUFFICIENT_BUFFER);
                return FALSE;
            }
            if (!in) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return FALSE;
            }
            // CopyDevModeParts takes its limits from these fields and keeps them. dmSpecVersion is
            // not kept by it, so it is set after the copy.
            out->dmDriverVersion = 0x350;
            out->dmSize = 188;
            out->dmDriverExtra = 8;
            CopyDevModeParts(in, out);
            out->dmSpecVersion = 0x320;
            *size = 196;
            return TRUE;
        case CDM_DRIVER_DEFAULT: {
            if (!out || *size < DRIVER_DEVMODE_SIZE) {
                *size = DRIVER_DEVMODE_SIZE;
                SetLastError(ERROR_INSUFFICIENT_BUFFER);
                return FALSE;
            }
            HANDLE h = nullptr;
            if (!OpenPrinterW(printerName, &h, nullptr)) {
                SetLastError(ERROR_INVALID_DATA);
                return FALSE;
            }
            DriverSettings rec;
            SetDefaultSettings(&rec);
            // The caller's custom papers are taken before BuildPaperTable runs, and only from a
            // block with exactly this layout.
            if (in && in->dmDriverExtra == DRIVER_PRIVATE_SIZE && in->dmSize == sizeof(DEVMODEW))
                TakeDevModeCustomPapers(reinterpret_cast<const DriverDevMode*>(in));
            // Called for the global printer names it refreshes. The block itself is not needed,
            // and LocalFree accepts a null result.
            LocalFree(ReadPrinterInfo2(h));
            BuildPaperTable(printerName, h, &rec);
            auto* dm = reinterpret_cast<DriverDevMode*>(out);
            // SettingsToDevMode tests this field before it writes the custom papers, and the
            // caller's buffer may not have it set.
            dm->dm.dmDriverExtra = DRIVER_PRIVATE_SIZE;
            SettingsToDevMode(dm, &rec);
            ClosePrinter(h);
            *size = DRIVER_DEVMODE_SIZE;
            return TRUE;
        }
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
    }
}

// optionsOnly takes the device options and HTTP port pair from the stored record and keeps the
// rest of s. Without it the split is reversed. Defaults stand in when nothing is stored.
void MergeStoredSettings(DriverSettings* s, LPCWSTR printerName, HANDLE printer, BOOL optionsOnly) {
    DriverSettings* stored = ReadStoredSettings(printerName, printer);
    DriverSettings defaults;
    if (!stored) {
        SetDefaultSettings(&defaults);
    }
    const DriverSettings& src = stored ? *stored : defaults;
    if (optionsOnly) {
        s->s.Options = src.s.Options;
        s->s.CustomHttpPort = src.s.CustomHttpPort;
        s->s.HttpPort = src.s.HttpPort;
    } else {
        // These are put aside because the assignment below replaces the whole record.
        DeviceOptions keep = s->s.Options;
        LONG custom = s->s.CustomHttpPort, port = s->s.HttpPort;
        *s = src;
        s->s.Options = keep;
        s->s.CustomHttpPort = custom;
        s->s.HttpPort = port;
    }
    if (stored) {
        // The record contains the password, so it is wiped before its memory is released.
        // SecureZeroMemory is not optimised away as a plain memset could be.
        SecureZeroMemory(stored, sizeof *stored);
        LocalFree(stored);
    }
}

// Looks for a parent of the thread's active window whose title ends in one of the Paint suffixes.
// The active window's own title is not tested.
BOOL IsPaintHost() {
    HWND w = GetActiveWindow();
    if (!w) return FALSE;
    static const WCHAR* const suffixes[] = {u" - ペイント", u" - ﾍﾟｲﾝﾄ", u" - Paint"};
    for (HWND p = GetParent(w); p; p = GetParent(p)) {
        WCHAR title[261] = {};
        int n = GetWindowTextW(p, title, 261);
        for (const WCHAR* s : suffixes) {
            int k = static_cast<int>(wcslen(s));
            // The length test keeps title + n - k from pointing before the buffer when the title
            // is shorter than the suffix.
            if (n >= k && wcscmp(title + n - k, s) == 0) return TRUE;
        }
    }
    return FALSE;
}

// Returns 1 when stored user data was cleared or replaced by a different registered user,
// otherwise 0. The last path returns 0 even when it copies new data.
LONG RefreshAuthUserInfo(LPCWSTR printerName, DriverDevMode* dm) {
    AuthUserBlock& a = dm->s.Auth;
    if (!IsAuthSupported(printerName)) {
        // Without support for authentication the block is cleared only if it holds a user name, so
        // a second call returns 0.
        if (a.Info.UserName[0]) {
            std::memset(&a.Info, 0, sizeof a.Info);
            SecureZeroMemory(a.Password, sizeof a.Password);
            a.SecurityPrint = 0;
            return 1;
        }
        return 0;
    }
    AuthUserInfo info{};
    WCHAR password[64] = {};
    if (GetRegisteredUser(printerName, &info, password)) {
        password[35] = 0;
        LONG changed = 0;
        if (wcscmp(info.UserName, a.Info.UserName) != 0 || wcsncmp(password, a.Password, 36) != 0) {
            a.Info = info;
            std::memset(a.Password, 0, sizeof a.Password);
            // A length of 33 includes the terminator, so at most 32 characters are kept, the limit
            // ValidateDevMode allows.
            lstrcpynW(a.Password, password, 33);
            changed = 1;
        }
        SecureZeroMemory(password, sizeof password);
        return changed;
    }
    // The call works on a copy, so if it fails the DEVMODE keeps its data.
    AuthUserBlock copy = a;
    if (GetAuthUserInfo(printerName, &copy)) {
        a.Info = copy.Info;
        std::memcpy(a.Password, copy.Password, sizeof a.Password);
    }
    SecureZeroMemory(&copy, sizeof copy);
    return 0;
}

// Returns the DEVMODE size for a size query, -1 for a buffer that is too small, and 1 on success.
// The input is checked or rebuilt, the base settings are loaded, and the input is merged over
// them. The duplex field is then derived from the result.
LONG DocumentPropertiesNoUI(DOCUMENTPROPERTYHEADER* h) {
    h->cbOut = DRIVER_DEVMODE_SIZE;
    if (h->fMode == 0 || !h->pdmOut) return DRIVER_DEVMODE_SIZE;
    auto* out = reinterpret_cast<DriverDevMode*>(h->pdmOut);
    bool same = h->pdmIn == h->pdmOut;
    // The input is worked on in a copy of its own: nothing past its dmSize + dmDriverExtra is read,
    // and a failing input is rebuilt there.
    static thread_local BYTE inBuf[DRIVER_DEVMODE_SIZE];
    DriverDevMode* in = nullptr;
    DWORD inTotal = 0;
    if (h->pdmIn) {
        inTotal = static_cast<DWORD>(h->pdmIn->dmSize) + h->pdmIn->dmDriverExtra;
        // When one buffer serves as input and output, the full result is written over it, so it
        // must have full length.
        if (same && inTotal < DRIVER_DEVMODE_SIZE) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return -1;
        }
        // Zeroing first means a short input is followed by zeros rather than bytes from an earlier
        // call on this thread.
        std::memset(inBuf, 0, sizeof inBuf);
        std::memcpy(inBuf, h->pdmIn, inTotal < DRIVER_DEVMODE_SIZE ? inTotal : DRIVER_DEVMODE_SIZE);
        in = reinterpret_cast<DriverDevMode*>(inBuf);
    }
    LPCWSTR name = h->pszPrinterName;
    PRINTER_INFO_2W* info = ReadPrinterInfo2(h->hPrinter);
    // Fills rec from the first source that works: the printer's own DEVMODE if it passes
    // ValidateDevMode, then the stored record, then the defaults.
    auto source = [&](DriverSettings* rec) {
        if (info && info->pDevMode) {
            static thread_local BYTE pd[DRIVER_DEVMODE_SIZE];
            DWORD t = static_cast<DWORD>(info->pDevMode->dmSize) + info->pDevMode->dmDriverExtra;
            std::memset(pd, 0, sizeof pd);
            std::memcpy(pd, info->pDevMode, t < DRIVER_DEVMODE_SIZE ? t : DRIVER_DEVMODE_SIZE);
            auto* dm = reinterpret_cast<DriverDevMode*>(pd);
            if (ValidateDevMode(dm)) {
                // The defaults go in first because DevModeToSettings does not fill every field.
                SetDefaultSettings(rec);
                DevModeToSettings(dm, rec);
                return;
            }
        }
        if (DriverSettings* stored = ReadStoredSettings(name, h->hPrinter)) {
            *rec = *stored;
            SecureZeroMemory(stored, sizeof *stored);
            LocalFree(stored);
            return;
        }
        SetDefaultSettings(rec);
    };
    DriverSettings rec;
    if (in && !ValidateDevMode(in)) {
        source(&rec);
        in->dm.dmDriverExtra = DRIVER_PRIVATE_SIZE;
        SettingsToDevMode(in, &rec);
        // With a shared buffer the repaired input is also the base of the output, since
        // SettingsToDevMode is skipped for it below.
        if (same) std::memcpy(out, in, DRIVER_DEVMODE_SIZE);
    }
    if (in && !same) {
        std::memcpy(g_lastCallerDevMode, in, DRIVER_DEVMODE_SIZE);
        g_haveLastCallerDevMode = TRUE;
    }
    if (h->fMode & (DM_UPDATE | DM_COPY)) {
        source(&rec);
        ReadDitherContrast(name, h->hPrinter, &rec);
        rec.s.Job.PaintHost = IsPaintHost() ? 1 : 0;
        if (in && !same) TakeDevModeCustomPapers(in);
        // MergeDevModeFields uses this to find the dimensions of a user-defined size, so it is set
        // before the merge.
        g_lastOriginalSize = rec.s.Job.OriginalSize;
        // The table must be ready before the next calls, which look up papers and their sizes in
        // it.
        BuildPaperTable(name, h->hPrinter, &rec);
        if (!same) {
            out->dm.dmDriverExtra = DRIVER_PRIVATE_SIZE;
            SettingsToDevMode(out, &rec);
        }
        // in is the private copy, so what the merge changes in it does not reach the caller's
        // input. A null in makes the merge do nothing.
        MergeDevModeFields(h->fMode, out, in);
        DevModeToSettings(out, &rec);
        RefreshAuthUserInfo(name, out);
    }
    // Released only now because the source lambda reads the printer's DEVMODE from it.
    LocalFree(info);
    // dmDuplex is set again from the layout, reversing the mapping in MergeDevModeFields. Portrait
    // with position 0 and Nup 0 gives 3 (short edge), with Nup 1 it gives 2 (long edge), and a
    // booklet gives 3. Without the switch or without duplex it is 1.
    if (ApplicationDuplexSwitch(out) && out->s.Layout.Duplex == 1) {
        const LayoutSettings& l = out->s.Layout;
        bool nup = l.Nup == 1 || l.Nup == 5;
        short orient = out->dm.dmOrientation;
        short d;
        if (l.Booklet) d = 3;
        else if (l.BindingPosition == 0 || l.BindingPosition == 3)
            d = orient == 1 ? (nup ? 2 : 3) : orient == 2 ? (nup ? 3 : 2) : 3;
        else
            d = orient == 1 ? (nup ? 3 : 2) : orient == 2 ? (nup ? 2 : 3) : 2;
        out->dm.dmDuplex = d;
    } else {
        out->dm.dmDuplex = 1;
    }
    if (GetCitrixFlag()) {
        // Under Citrix the private source index overrides the bin in the public field; an index
        // outside 0..8 leaves that field as it is.
        LONG src = out->s.Job.Source;
        // The roof cassette (index 8) has no entry of the source table; its bin is 259.
        if (In(src, 0, 7)) out->dm.dmDefaultSource = static_cast<short>(SourceIndexToBin(src));
        else if (src == 8) out->dm.dmDefaultSource = 259;
    }
    // The copy lives as long as the thread and may hold a password, so it is wiped before
    // returning.
    SecureZeroMemory(inBuf, sizeof inBuf);
    return 1;
}
