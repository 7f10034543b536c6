// Feature matrices, availability checks and the constraint rules the property pages run.
#include <cstring>

#include "settings.h"

namespace {

// One paper code with its flags. Columns are counted from 1 by the callers, so column 5 is f[4].
struct PaperRow {
    LONG code;
    BYTE f[17];
};
// Columns 1 to 4 tell which sources can feed the paper, 5 duplex, 7 the output tray, 8 shift, 11
// to 13 staple, 14 and 15 punch, 16 rotate sort and 17 duplex from a cassette. Row 16 answers for
// all custom sizes. A code without a row, such as 11, gets 0 everywhere.
const PaperRow kPaperMatrix[] = {
    {3, {1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
    {12, {1, 1, 0, 0, 0, 1, 1, 1, 1, 0, 1, 0, 1, 0, 0, 0, 0}},
    {4, {1, 1, 1, 0, 1, 1, 1, 1, 1, 0, 1, 1, 0, 1, 0, 0, 1}},
    {6, {1, 1, 1, 0, 1, 1, 1, 1, 1, 0, 1, 1, 0, 1, 0, 0, 1}},
    {0, {1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
    {1, {1, 1, 1, 0, 1, 1, 1, 1, 1, 0, 1, 0, 1, 0, 0, 1, 0}},
    {8, {1, 1, 1, 0, 1, 1, 1, 1, 1, 0, 1, 1, 0, 1, 0, 0, 1}},
    {9, {1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1}},
    {20, {1, 1, 1, 0, 1, 1, 1, 1, 1, 0, 1, 1, 0, 1, 0, 0, 1}},
    {21, {1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
    {10, {1, 1, 0, 0, 0, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
    {16, {1, 1, 0, 0, 1, 1, 1, 1, 1, 0, 1, 1, 0, 0, 0, 0, 0}},
};
// One row for each media type, with columns 1 to 5, 7 and 8 used as in the paper matrix. Row 0
// permits everything, which is why rules can settle a conflict by setting the media type to 0.
const BYTE kMediaMatrix[4][10] = {
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    {1, 1, 0, 0, 0, 1, 0, 1, 1, 0},
    {1, 1, 0, 0, 0, 1, 0, 1, 1, 0},
    {1, 1, 0, 0, 0, 1, 0, 1, 1, 0},
};
// Indexed by booklet code 1 to 16; entry 0 only keeps the index aligned with the code.
const LONG kBookletPapers[17] = {-1, 3, 12, 4, 11, 6, 0, 1, 2, 8, 9, 14, 13, 18, 19, 20, 21};
// Booklet codes RulePaperSize accepts; through the table above they stand for papers 3, 4, 6, 0,
// 1, 8, 9, 20 and 21.
const LONG kOfferedBooklets[] = {1, 3, 5, 6, 7, 9, 10, 15, 16};

// Every assignment counts as a change only when the value differs.
struct Change {
    // An int so that the result of a nested rule can be or-ed in and reported as one.
    int changed = 0;
    void Set(LONG& field, LONG value) {
        if (field != value) {
            field = value;
            changed = 1;
        }
    }
};

bool IsCustom(LONG code) { return code > 256; }

void CustomSize(LONG code, LONG* w, LONG* h) { GetPaperSize(FindPaperIndex(code), 1, w, h); }

// Standard papers pass at once, since the matrix already answers for them. Both limits are
// included, and width and height are not swapped to make a sheet fit.
bool CustomWithin(LONG code, LONG wlo, LONG whi, LONG hlo, LONG hhi) {
    if (!IsCustom(code)) return true;
    LONG w, h;
    CustomSize(code, &w, &h);
    return w >= wlo && w <= whi && h >= hlo && h <= hhi;
}

// Sets the printed size; true when it changed.
bool SetPrintedSize(DriverSettings* s, LONG code, Change& c) {
    // With an output size set, that is the sheet printed on, and the original size is left alone.
    LONG& field = s->s.Job.OutputSize != -1 ? s->s.Job.OutputSize : s->s.Job.OriginalSize;
    if (field == code) return false;
    c.Set(field, code);
    return true;
}

// RulePaperSize runs only after a real change. It calls no other rule, so this cannot recurse.
void ResetPrintedSize(DriverSettings* s, Change& c) {
    if (SetPrintedSize(s, GetDefaultPaperCode(), c)) c.changed |= RulePaperSize(s);
}

// States 0 and 1 belong to orientation 1, states 2 and 3 to orientation 2; positions 1 and 2
// therefore yield the first pair, 0 and 3 the second.
void BindingStateFromPosition(DriverSettings* s, Change& c) {
    static const LONG states[4] = {2, 0, 1, 3};
    LONG p = s->s.Layout.BindingPosition;
    c.Set(s->s.Layout.BindingState, p >= 0 && p <= 3 ? states[p] : 0);
}

// Staple goes off before the position is chosen, because DefaultStaplePosition falls back to
// another position only while Staple is 0. RepairPunch depends on the same order.
void RepairStaple(DriverSettings* s, Change& c) {
    if (!IsStapleAllowed(s)) {
        c.Set(s->s.Finishing.Staple, 0);
        c.Set(s->s.Finishing.StaplePosition, DefaultStaplePosition(s));
    }
}

void RepairPunch(DriverSettings* s, Change& c) {
    if (!IsPunchAllowed(s)) {
        c.Set(s->s.Finishing.Punch, 0);
        c.Set(s->s.Finishing.PunchPosition, DefaultPunchPosition(s));
    }
}

void FixPageOrder(DriverSettings* s, Change& c) {
    if (!IsPageOrderValid(s)) c.Set(s->s.Layout.PageOrder, s->s.Job.Orientation == 1 ? 0 : 1);
}

// Swaps the state for its partner in the other orientation, 0 with 2 and 1 with 3. The position is
// then set by the inverse of the table in BindingStateFromPosition, so both fields stay in step:
// state 0 becomes 2 with position 0.
void FixBindingState(DriverSettings* s, Change& c) {
    if (IsBindingStateValid(s)) return;
    LONG st = s->s.Layout.BindingState;
    LONG ns = st == 0 ? 2 : st == 1 ? 3 : st == 3 ? 1 : 0;
    c.Set(s->s.Layout.BindingState, ns);
    c.Set(s->s.Layout.BindingPosition, ns == 1 ? 2 : ns == 2 ? 0 : ns == 3 ? 3 : 1);
}

}  // namespace

// An unknown paper or column counts as not permitted. A custom code such as 300 is looked up as
// 16, so its column 3 gives 0 and cassettes 1 to 5 cannot feed it.
LONG PaperFeature(LONG paperCode, int column) {
    if (column < 1 || column > 17) return 0;
    LONG code = IsCustom(paperCode) ? 16 : paperCode;
    for (const auto& r : kPaperMatrix)
        if (r.code == code) return r.f[column - 1];
    return 0;
}

LONG MediaFeature(LONG media, int column) {
    if (media < 0 || media > 3 || column < 1 || column > 10) return 0;
    return kMediaMatrix[media][column - 1];
}

// The columns have the same meaning in the paper and media matrices, so one mapping serves both.
// An unknown source is treated like source 0.
int SourceColumn(LONG source) {
    if (source == 0) return 2;
    if (source >= 1 && source <= 5) return 3;
    if (source == 6) return 1;
    if (source == 7 || source == 8) return 4;
    return 2;
}

LONG BookletToPaperCode(LONG booklet) { return booklet >= 1 && booklet <= 16 ? kBookletPapers[booklet] : -1; }

// Inverse of BookletToPaperCode, with 0, meaning no booklet, for a paper not in the table.
LONG PaperToBookletCode(LONG paper) {
    for (LONG b = 1; b <= 16; ++b)
        if (kBookletPapers[b] == paper) return b;
    return 0;
}

// An output size counts only while OutputSizeDiffers is 1, so that flag must be brought up to date
// before a check that uses this result. An OutputSize of -1 means none is set.
LONG EffectivePaperCode(const DriverSettings* s) {
    const JobSettings& j = s->s.Job;
    return j.OutputSizeDiffers == 1 && j.OutputSize != -1 ? j.OutputSize : j.OriginalSize;
}

// Offers 3 for US measure and 0 otherwise, but 3 only if the combo table lists it.
LONG GetDefaultPaperCode() {
    LONG code = IsUSMeasure() ? 3 : 0;
    const BYTE* table = GetComboValueTable(1107);
    if (!table) return 0;
    WORD n = static_cast<WORD>(table[0] | (table[1] << 8));
    for (WORD i = 0; i < n; ++i) {
        LONG v;
        // The table starts with a two-byte count, low byte first; entries of 8 bytes begin at
        // offset 4 with the value in their second half. Entry 2 thus has its value at 4 + 16 + 4 =
        // 24.
        std::memcpy(&v, table + 4 + 8 * i + 4, 4);
        if (v == code) return code;
    }
    return 0;
}

// Nup values 1 and 5 place the pages on a sheet turned against them, so the staple and punch
// checks must use this and not the page orientation.
LONG GetSheetOrientation(const DriverSettings* s) {
    LONG n = s->s.Layout.Nup, o = s->s.Job.Orientation;
    if (n == 1 || n == 5) return o == 1 ? 2 : 1;
    return o;
}

// Zoom is in thousandths. The smaller ratio is taken so that the page fits both ways: from 2100 x
// 2970 to 1480 x 2100 the height gives 707 and the width 704, so the result is 704. Without two
// sizes it is 1000.
LONG FitZoom(LONG a, LONG b) {
    if (a == -1 || b == -1) return 1000;
    LONG wa, ha, wb, hb;
    GetPaperSize(FindPaperIndex(a), 1, &wa, &ha);
    GetPaperSize(FindPaperIndex(b), 1, &wb, &hb);
    // A size of 0 cannot scale anything.
    if (wa <= 0 || ha <= 0) return 1000;
    LONG zh = static_cast<LONG>(static_cast<long long>(hb) * 1000 / ha);
    LONG zw = static_cast<LONG>(static_cast<long long>(wb) * 1000 / wa);
    return zh < zw ? zh : zw;
}

// Column 17 has a say only for papers that a cassette can feed and that can be duplexed. Others
// get 1 here because columns 3 and 5 already refuse them. Paper 1 has both columns set but 0 in
// column 17, so it cannot be duplexed from a cassette.
LONG IsCassetteDuplexAllowed(LONG paperCode) {
    if (PaperFeature(paperCode, 3) && PaperFeature(paperCode, 5)) return PaperFeature(paperCode, 17);
    return 1;
}

static LONG SourceAllowed(const DriverSettings* s, LONG source) {
    LONG paper = EffectivePaperCode(s);
    LONG r = PaperFeature(paper, SourceColumn(source));
    // Sources 0 and 6 are exempt from the cassette rule for duplex.
    if (r == 1 && s->s.Layout.Duplex == 1 && source != 0 && source != 6) r = IsCassetteDuplexAllowed(paper);
    return r;
}

LONG IsSourceAllowed(const DriverSettings* s) { return SourceAllowed(s, s->s.Job.Source); }
LONG IsCoverSourceAllowed(const DriverSettings* s) { return SourceAllowed(s, s->s.Job.CoverSource); }

LONG IsDuplexAllowed(const DriverSettings* s) {
    LONG paper = EffectivePaperCode(s);
    if (!PaperFeature(paper, 5)) return 0;
    if (!CustomWithin(paper, 1480, 2970, 1820, 4200)) return 0;
    // Papers 1 and 12 cannot combine duplex with shift or staple. IsShiftAllowed and
    // StapleAllowedAt refuse the reverse, so whichever setting a rule tests first is the one that
    // gives way.
    if ((paper == 1 || paper == 12) && (s->s.Job.Shift == 1 || s->s.Finishing.Staple == 1)) return 0;
    LONG src = s->s.Job.Source;
    if (src != 0 && src != 6) return IsCassetteDuplexAllowed(paper);
    return 1;
}

LONG IsShiftAllowed(const DriverSettings* s) {
    LONG paper = EffectivePaperCode(s);
    if (!PaperFeature(paper, 8)) return 0;
    if (!CustomWithin(paper, 1820, 2970, 1820, 4200)) return 0;
    if ((paper == 1 || paper == 12) && s->s.Layout.Duplex == 1) return 0;
    return 1;
}

// Takes the position as an argument so that DefaultStaplePosition can try one that is not set yet.
static LONG StapleAllowedAt(const DriverSettings* s, LONG position) {
    LONG paper = EffectivePaperCode(s);
    bool portrait = GetSheetOrientation(s) == 1;
    // Turning the sheet swaps columns 12 and 13. Paper 4 has 1 and 0 there, so with a portrait
    // sheet it accepts position 3 but neither 4 nor 5.
    int column = position == 3 ? (portrait ? 12 : 13) : position == 4 || position == 5 ? (portrait ? 13 : 12) : 11;
    if (!PaperFeature(paper, column)) return 0;
    if (!CustomWithin(paper, 1820, 2970, 1820, 4200)) return 0;
    if ((paper == 1 || paper == 12) && s->s.Layout.Duplex == 1) return 0;
    return 1;
}

LONG IsStapleAllowed(const DriverSettings* s) { return StapleAllowedAt(s, s->s.Finishing.StaplePosition); }

// Positions 1 to 3 are looked up in columns 14 and 15, which swap with the sheet's orientation.
// Positions 4 to 6 fit a single paper each way, 3 or 11, and PunchPaperCode must name the same
// ones.
static LONG PunchAllowedAt(const DriverSettings* s, LONG position) {
    LONG paper = EffectivePaperCode(s);
    bool portrait = GetSheetOrientation(s) == 1;
    LONG r;
    if (position == 1 || position == 3) r = PaperFeature(paper, portrait ? 15 : 14);
    else if (position == 2) r = PaperFeature(paper, portrait ? 14 : 15);
    else if (position == 4 || position == 6) r = paper == (portrait ? 3 : 11);
    else if (position == 5) r = paper == (portrait ? 11 : 3);
    else r = PaperFeature(paper, 14);
    if (!r) return 0;
    return CustomWithin(paper, 1820, 2970, 1820, 4200) ? 1 : 0;
}

LONG IsPunchAllowed(const DriverSettings* s) { return PunchAllowedAt(s, s->s.Finishing.PunchPosition); }

LONG IsRotateSortAllowed(const DriverSettings* s) {
    LONG paper = EffectivePaperCode(s);
    if (!PaperFeature(paper, 16)) return 0;
    if (s->s.Layout.Duplex == 1) return IsCassetteDuplexAllowed(paper);
    return 1;
}

// Binds only while a booklet is chosen; without one, each state passes.
LONG IsBindingStateValid(const DriverSettings* s) {
    if (s->s.Layout.Booklet == 0) return 1;
    LONG st = s->s.Layout.BindingState, o = s->s.Job.Orientation;
    if (st == 0 || st == 1) return o == 1;
    if (st == 2 || st == 3) return o == 2;
    return 0;
}

// Only Nup 1 ties the page order to the orientation: orders 0 and 2 need orientation 1, order 1
// needs orientation 2.
LONG IsPageOrderValid(const DriverSettings* s) {
    if (s->s.Layout.Nup != 1) return 1;
    LONG p = s->s.Layout.PageOrder, o = s->s.Job.Orientation;
    if (p == 0 || p == 2) return o == 1;
    if (p == 1) return o == 2;
    return 0;
}

// Follows the binding edge but stays in the current group, 1 and 2 or 3 to 5: on edge 2 these give
// 2 or 5. With Staple on, a refused position is still returned, so that the caller can change the
// paper to suit it.
LONG DefaultStaplePosition(const DriverSettings* s) {
    LONG cur = s->s.Finishing.StaplePosition;
    LONG b = s->s.Layout.BindingPosition;
    bool one = cur == 1 || cur == 2;
    LONG pos = b == 0 ? (one ? cur : 3) : b == 1 ? (one ? 1 : 4) : b == 2 ? (one ? 2 : 5) : 1;
    if (s->s.Finishing.Staple == 0 && !StapleAllowedAt(s, pos)) pos = b == 2 ? 2 : 1;
    return pos;
}

// Keeps the group, 1 to 3 or 4 to 6, while following the binding edge. With Punch off, a refused
// position gives way to an alternative if that one is permitted: edge 0, old position 5 and paper
// 0 first give 5, which is refused, and then 1.
LONG DefaultPunchPosition(const DriverSettings* s) {
    LONG cur = s->s.Finishing.PunchPosition;
    LONG b = s->s.Layout.BindingPosition;
    bool three = cur >= 4 && cur <= 6;
    LONG pos = b == 0 ? (three ? 5 : 2) : b == 1 ? (three ? 4 : 1) : b == 2 ? (three ? 6 : 3) : b == 3 ? 2 : 1;
    if (s->s.Finishing.Punch == 0 && !PunchAllowedAt(s, pos)) {
        LONG alt = b == 0 || b == 3 ? 1 : b == 1 || b == 2 ? 2 : pos;
        if (PunchAllowedAt(s, alt)) pos = alt;
    }
    return pos;
}

LONG PunchPaperCode(const DriverSettings* s) {
    LONG p = s->s.Finishing.PunchPosition;
    bool portrait = GetSheetOrientation(s) == 1;
    if (p == 4 || p == 6) return portrait ? 3 : 11;
    if (p == 5) return portrait ? 11 : 3;
    return GetDefaultPaperCode();
}

// Takes away what the installed hardware cannot do, before or apart from any paper check.
int RuleInstalledOptions(DriverSettings* s) {
    if (!s) return 0;
    Change c;
    const DeviceOptions& o = s->s.Options;
    // Sources 0, 1, 6 and 8 do not depend on an option here, which makes 0 and 6 usable as
    // replacements.
    auto missing = [&](LONG src) {
        return (src == 2 && !o.Cassette2) || (src == 3 && !o.Cassette3) || (src == 4 && !o.Cassette4) ||
               (src == 5 && !o.Cassette5) || (src == 7 && !o.LargeCapacityCassette);
    };
    if (missing(s->s.Job.Source)) c.Set(s->s.Job.Source, 0);
    if (missing(s->s.Job.CoverSource)) c.Set(s->s.Job.CoverSource, 6);
    if (!o.DuplexUnit) {
        c.Set(s->s.Layout.Duplex, 0);
        c.Set(s->s.Layout.Booklet, 0);
    }
    // A two-bin tray alone keeps the tray choice but loses shift and staple; with neither unit the
    // tray choice goes too. A finisher keeps all three and rules out rotate sort instead.
    if (o.TwoBinTray && !o.Finisher) {
        c.Set(s->s.Job.Shift, 0);
        c.Set(s->s.Finishing.Staple, 0);
    } else if (!o.TwoBinTray && !o.Finisher) {
        c.Set(s->s.Job.OutputTray, 0);
        c.Set(s->s.Job.Shift, 0);
        c.Set(s->s.Finishing.Staple, 0);
    }
    if (o.Finisher) c.Set(s->s.Job.RotateSort, 0);
    if (!o.PunchUnit) {
        c.Set(s->s.Finishing.Punch, 0);
        c.Set(s->s.Finishing.PunchPosition, DefaultPunchPosition(s));
    }
    return c.changed;
}

// Bit 0 of the optional function keeps the settings as they are. Without a printer handle, or if
// the value cannot be read, the bit counts as unset.
int RuleFaxItems(DriverSettings* s, HANDLE printer) {
    if (!s) return 0;
    DWORD bits = 0;
    if (printer && GetOptionalFunction(printer, &bits) && (bits & 1)) return 0;
    Change c;
    if (s->s.Fax.Item == 3 || s->s.Fax.Item == 4) c.Set(s->s.Fax.Item, 0);
    if (s->s.Fax.SendReport == 1) c.Set(s->s.Fax.SendReport, 0);
    return c.changed;
}

// Cassette n on needs every cassette below it and excludes the large-capacity feeder; off takes
// the cassettes above it away.
static int RuleCassette(DriverSettings* s, int n) {
    if (!s) return 0;
    Change c;
    DeviceOptions& o = s->s.Options;
    // Indexed by cassette number, so n must be 2 to 5. Switching 4 on also sets 2 and 3; switching
    // it off clears 5.
    LONG* cassettes[6] = {nullptr, nullptr, &o.Cassette2, &o.Cassette3, &o.Cassette4, &o.Cassette5};
    if (*cassettes[n]) {
        for (int k = 2; k < n; ++k) c.Set(*cassettes[k], 1);
        c.Set(o.LargeCapacityCassette, 0);
    } else {
        for (int k = n + 1; k <= 5; ++k) c.Set(*cassettes[k], 0);
    }
    return c.changed;
}

int RuleCassette3(DriverSettings* s) { return RuleCassette(s, 3); }
int RuleCassette4(DriverSettings* s) { return RuleCassette(s, 4); }
int RuleCassette5(DriverSettings* s) { return RuleCassette(s, 5); }

// Rechecks what depends on the printed paper, in an order where earlier results feed later checks.
// Many rules end here after changing a size.
int RulePaperSize(DriverSettings* s) {
    if (!s) return 0;
    Change c;
    JobSettings& j = s->s.Job;
    LayoutSettings& l = s->s.Layout;
    // Must come first, because EffectivePaperCode and with it the checks below read this flag.
    c.Set(j.OutputSizeDiffers, j.OutputSize != -1 || l.Booklet != 0 ? 1 : 0);
    LONG paper = EffectivePaperCode(s);
    if (j.FitToPage == 1) c.Set(j.Zoom, FitZoom(j.OriginalSize, j.OutputSize));
    else if (j.OutputSize != -1) c.Set(j.Zoom, 1000);
    // The source yields before duplex is tested. With paper 1, source 1 and duplex on, the source
    // becomes 0, and duplex can then stay.
    if (!IsSourceAllowed(s)) c.Set(j.Source, 0);
    if (j.Cover && (!IsSourceAllowed(s) || !IsCoverSourceAllowed(s))) {
        c.Set(j.Cover, 0);
        c.Set(j.CoverSource, 6);
    }
    // Several pages per sheet and booklets need a standard sheet, and an output size only goes
    // with them when the page is fitted to it.
    if ((IsCustom(j.OriginalSize) && j.OutputSize == -1) || IsCustom(j.OutputSize) ||
        (j.OutputSize != -1 && j.FitToPage == 0)) {
        c.Set(l.Nup, 0);
        c.Set(l.Separator, 0);
        c.Set(l.Booklet, 0);
    }
    if (!IsDuplexAllowed(s)) c.Set(l.Duplex, 0);
    bool bookletSheet = false;
    for (LONG b : kOfferedBooklets)
        if (BookletToPaperCode(b) == paper) bookletSheet = true;
    // The sheet must be an offered booklet size and, when fed from a cassette, one that can be
    // duplexed from there.
    bool usable = bookletSheet && (j.Source == 0 || j.Source == 6 || IsCassetteDuplexAllowed(paper));
    if (j.Cover || !usable) {
        c.Set(l.Booklet, 0);
        c.Set(j.OutputSizeDiffers, j.OutputSize != -1 ? 1 : 0);
    } else if (l.Booklet != 0) {
        // The booklet code follows the paper, not the other way round as in RuleBooklet.
        c.Set(l.Booklet, PaperToBookletCode(paper));
    }
    if (!PaperFeature(EffectivePaperCode(s), 7)) c.Set(j.OutputTray, 0);
    if (!IsRotateSortAllowed(s)) c.Set(j.RotateSort, 0);
    // Comes after duplex was settled: with paper 1 and both duplex and shift on, duplex has
    // already gone off, so shift stays.
    if (!IsShiftAllowed(s)) c.Set(j.Shift, 0);
    RepairStaple(s, c);
    RepairPunch(s, c);
    return c.changed;
}

// The binding is corrected first, because the default staple and punch positions are derived from
// BindingPosition.
int RuleOrientation(DriverSettings* s) {
    if (!s) return 0;
    Change c;
    FixBindingState(s, c);
    FixPageOrder(s, c);
    RepairStaple(s, c);
    RepairPunch(s, c);
    return c.changed;
}

int RuleZoom(DriverSettings* s) {
    if (!s) return 0;
    Change c;
    JobSettings& j = s->s.Job;
    if (j.FitToPage == 1) {
        c.Set(j.Zoom, FitZoom(j.OriginalSize, j.OutputSize));
        return c.changed;
    }
    c.Set(j.Zoom, 1000);
    if (j.OutputSize != -1) {
        c.Set(s->s.Layout.Nup, 0);
        c.Set(s->s.Layout.Separator, 0);
    }
    // A booklet relies on fitting to the page, which RuleBooklet switches on.
    c.Set(s->s.Layout.Booklet, 0);
    return c.changed;
}

// The chosen source wins here, and paper, media type and rotate sort give way to it; RuleMedia
// settles the same conflict in favour of the media.
int RuleSource(DriverSettings* s) {
    if (!s) return 0;
    Change c;
    if (!IsSourceAllowed(s)) ResetPrintedSize(s, c);
    if (!MediaFeature(s->s.Job.MediaType, SourceColumn(s->s.Job.Source))) c.Set(s->s.Job.MediaType, 0);
    if (s->s.Job.Source != 0) c.Set(s->s.Job.RotateSort, 0);
    return c.changed;
}

int RuleMedia(DriverSettings* s) {
    if (!s) return 0;
    Change c;
    JobSettings& j = s->s.Job;
    // Source 0 uses column 2, which is 1 in all four media rows.
    if (!MediaFeature(j.MediaType, SourceColumn(j.Source))) c.Set(j.Source, 0);
    if (j.MediaType != 0) {
        c.Set(j.Cover, 0);
        c.Set(j.CoverSource, 6);
    }
    if (!MediaFeature(j.MediaType, 5)) {
        c.Set(s->s.Layout.Duplex, 0);
        c.Set(s->s.Layout.Booklet, 0);
    }
    if (s->s.Options.TwoBinTray == 1 && !MediaFeature(j.MediaType, 7)) c.Set(j.OutputTray, 0);
    if (!MediaFeature(j.MediaType, 8)) c.Set(j.Shift, 0);
    if (j.MediaType != 0) {
        c.Set(s->s.Finishing.Staple, 0);
        c.Set(s->s.Finishing.StaplePosition, DefaultStaplePosition(s));
        c.Set(s->s.Finishing.Punch, 0);
        c.Set(s->s.Finishing.PunchPosition, DefaultPunchPosition(s));
        c.Set(j.RotateSort, 0);
    }
    return c.changed;
}

int RuleCover(DriverSettings* s) {
    if (!s) return 0;
    Change c;
    JobSettings& j = s->s.Job;
    if (j.Cover) {
        c.Set(s->s.Layout.Booklet, 0);
        c.Set(j.RotateSort, 0);
        c.Set(s->s.Layout.Nup, 0);
        c.Set(s->s.Layout.Separator, 0);
        c.Set(j.MediaType, 0);
        if (!IsCoverSourceAllowed(s)) SetPrintedSize(s, GetDefaultPaperCode(), c);
    } else {
        c.Set(j.CoverSource, 6);
    }
    // Reports a change for any settings passed in, whether or not a field was altered; only a null
    // pointer gives 0.
    return 1;
}

int RuleNup(DriverSettings* s) {
    if (!s) return 0;
    Change c;
    JobSettings& j = s->s.Job;
    LayoutSettings& l = s->s.Layout;
    FixPageOrder(s, c);
    if (l.Nup != 0) {
        // Kept to tell below whether a size really changed and the paper rule has to run.
        LONG out = j.OutputSize, orig = j.OriginalSize;
        if (j.FitToPage == 0) {
            // RulePaperSize would clear Nup again for an output size without fitting or for a
            // custom sheet, so both are removed before it is called.
            c.Set(j.Zoom, 1000);
            c.Set(j.OutputSize, -1);
        }
        c.Set(j.Cover, 0);
        c.Set(j.CoverSource, 6);
        if (j.OutputSize == -1 && IsCustom(j.OriginalSize)) c.Set(j.OriginalSize, GetDefaultPaperCode());
        if (IsCustom(j.OutputSize)) c.Set(j.OutputSize, GetDefaultPaperCode());
        if (j.OutputSize != out || j.OriginalSize != orig) c.changed |= RulePaperSize(s);
    } else {
        c.Set(l.Separator, 0);
    }
    // Only Nup 1 goes with a booklet.
    if (l.Nup != 1) c.Set(l.Booklet, 0);
    RepairStaple(s, c);
    RepairPunch(s, c);
    return c.changed;
}

int RuleDuplex(DriverSettings* s) {
    if (!s) return 0;
    Change c;
    if (s->s.Layout.Duplex == 0) {
        c.Set(s->s.Layout.Booklet, 0);
        return c.changed;
    }
    // Several duplex copies need collating; RuleCollate applies the same bond from the other side
    // and drops duplex.
    if (s->s.Job.Copies >= 2) c.Set(s->s.Job.Collate, 1);
    if (!IsDuplexAllowed(s)) ResetPrintedSize(s, c);
    if (!MediaFeature(s->s.Job.MediaType, 5)) c.Set(s->s.Job.MediaType, 0);
    if (!IsRotateSortAllowed(s)) c.Set(s->s.Job.RotateSort, 0);
    return c.changed;
}

int RuleBooklet(DriverSettings* s) {
    if (!s || s->s.Layout.Booklet == 0) return 0;
    Change c;
    JobSettings& j = s->s.Job;
    c.Set(j.Cover, 0);
    c.Set(j.CoverSource, 6);
    c.Set(j.FitToPage, 1);
    // Has to precede FixPageOrder, which checks the order only for Nup 1. FitToPage is likewise
    // set early, or RulePaperSize would drop the booklet because of its output size.
    c.Set(s->s.Layout.Nup, 1);
    FixPageOrder(s, c);
    FixBindingState(s, c);
    c.Set(s->s.Finishing.Staple, 0);
    c.Set(s->s.Finishing.StaplePosition, DefaultStaplePosition(s));
    c.Set(s->s.Finishing.Punch, 0);
    c.Set(s->s.Finishing.PunchPosition, DefaultPunchPosition(s));
    LONG sheet = BookletToPaperCode(s->s.Layout.Booklet);
    if (sheet != j.OutputSize) {
        c.Set(j.OutputSize, sheet);
        c.Set(j.OutputSizeDiffers, 1);
        // May still turn the booklet off if the sheet is not an offered size or the source cannot
        // serve it.
        c.changed |= RulePaperSize(s);
    }
    return c.changed;
}

int RuleBindingPosition(DriverSettings* s) {
    if (!s) return 0;
    Change c;
    BindingStateFromPosition(s, c);
    // The position leads, so the page is turned to match it; this happens only with a booklet
    // chosen.
    if (!IsBindingStateValid(s)) c.Set(s->s.Job.Orientation, s->s.Job.Orientation == 1 ? 2 : 1);
    FixPageOrder(s, c);
    FinishingSettings& f = s->s.Finishing;
    // Neither staple nor punch has a position for this edge, so both go off.
    if (s->s.Layout.BindingPosition == 3) {
        c.Set(f.Staple, 0);
        c.Set(f.StaplePosition, DefaultStaplePosition(s));
        c.Set(f.Punch, 0);
        c.Set(f.PunchPosition, DefaultPunchPosition(s));
        return c.changed;
    }
    bool sized = false;
    c.Set(f.StaplePosition, DefaultStaplePosition(s));
    // An active staple or punch is kept by changing the paper. Punch comes second, so its paper
    // wins, and the single RulePaperSize run afterwards removes whatever that paper refuses.
    if (f.Staple == 1 && !IsStapleAllowed(s)) sized |= SetPrintedSize(s, GetDefaultPaperCode(), c);
    c.Set(f.PunchPosition, DefaultPunchPosition(s));
    if (f.Punch == 1 && !IsPunchAllowed(s)) sized |= SetPrintedSize(s, PunchPaperCode(s), c);
    if (sized) c.changed |= RulePaperSize(s);
    return c.changed;
}

// Acts only when collating is off, and removes what depends on it: stapling, and duplex for more
// than one copy.
int RuleCollate(DriverSettings* s) {
    if (!s || s->s.Job.Collate != 0) return 0;
    Change c;
    if (s->s.Job.Copies > 1 && s->s.Layout.Duplex == 1) {
        c.Set(s->s.Layout.Duplex, 0);
        c.Set(s->s.Layout.Booklet, 0);
    }
    c.Set(s->s.Finishing.Staple, 0);
    c.Set(s->s.Finishing.StaplePosition, DefaultStaplePosition(s));
    return c.changed;
}

// Rotate sort wins over cover, shift, source and media; RuleCover, RuleShift and RuleSource clear
// it in return.
int RuleRotateSort(DriverSettings* s) {
    if (!s || s->s.Job.RotateSort != 1) return 0;
    Change c;
    JobSettings& j = s->s.Job;
    c.Set(j.Cover, 0);
    c.Set(j.CoverSource, 6);
    c.Set(j.Shift, 0);
    c.Set(j.Source, 0);
    c.Set(j.MediaType, 0);
    if (!IsRotateSortAllowed(s)) ResetPrintedSize(s, c);
    return c.changed;
}

// Shift and staple exclude each other, and the one just switched on wins; RuleStaple is the
// counterpart.
int RuleShift(DriverSettings* s) {
    if (!s || s->s.Job.Shift != 1) return 0;
    Change c;
    c.Set(s->s.Job.RotateSort, 0);
    c.Set(s->s.Finishing.Staple, 0);
    c.Set(s->s.Finishing.StaplePosition, DefaultStaplePosition(s));
    if (!MediaFeature(s->s.Job.MediaType, 8)) c.Set(s->s.Job.MediaType, 0);
    if (!IsShiftAllowed(s)) ResetPrintedSize(s, c);
    return c.changed;
}

int RuleOutputTray(DriverSettings* s) {
    if (!s) return 0;
    Change c;
    if (s->s.Options.TwoBinTray == 1 && !MediaFeature(s->s.Job.MediaType, 7)) c.Set(s->s.Job.MediaType, 0);
    // Each matrix row has 1 in column 7, so only a paper without a row, such as 11, is replaced.
    if (!PaperFeature(EffectivePaperCode(s), 7)) ResetPrintedSize(s, c);
    return c.changed;
}

int RuleStaple(DriverSettings* s) {
    if (!s || s->s.Finishing.Staple != 1) return 0;
    Change c;
    JobSettings& j = s->s.Job;
    FinishingSettings& f = s->s.Finishing;
    LayoutSettings& l = s->s.Layout;
    c.Set(j.MediaType, 0);
    c.Set(l.Booklet, 0);
    c.Set(j.Collate, 1);
    c.Set(j.Shift, 0);
    LONG p = f.StaplePosition, b = l.BindingPosition;
    // Positions 1 and 2 each touch two binding edges, while 3, 4 and 5 belong to one.
    bool fits = (p == 1 && (b == 0 || b == 1)) || (p == 2 && (b == 0 || b == 2)) || (p == 3 && b == 0) ||
                (p == 4 && b == 1) || (p == 5 && b == 2);
    if (!fits) {
        // Moves the binding to an edge the staple touches: position 1 goes to edge 0 when bound on
        // 3, otherwise to 1.
        LONG nb = p == 1 ? (b == 3 ? 0 : 1) : p == 2 ? (b == 3 ? 0 : 2) : p == 3 ? 0 : p == 4 ? 1 : p == 5 ? 2 : 1;
        c.Set(l.BindingPosition, nb);
        BindingStateFromPosition(s, c);
        c.Set(f.PunchPosition, DefaultPunchPosition(s));
        if (!IsPunchAllowed(s)) {
            LONG pp = f.PunchPosition;
            // Positions 4 to 6 become 1 to 3 on the same edge, so that a usable position is left
            // once punch is off.
            c.Set(f.PunchPosition, pp == 4 ? 1 : pp == 5 ? 2 : pp == 6 ? 3 : pp >= 1 && pp <= 3 ? pp : 1);
            c.Set(f.Punch, 0);
        }
    }
    // If the paper is already the default, nothing changes and RulePaperSize is not run.
    if (!IsStapleAllowed(s) && SetPrintedSize(s, GetDefaultPaperCode(), c)) {
        c.Set(f.PunchPosition, DefaultPunchPosition(s));
        c.changed |= RulePaperSize(s);
    }
    return c.changed;
}

int RulePunch(DriverSettings* s) {
    if (!s || s->s.Finishing.Punch != 1) return 0;
    Change c;
    FinishingSettings& f = s->s.Finishing;
    LayoutSettings& l = s->s.Layout;
    c.Set(s->s.Job.MediaType, 0);
    c.Set(l.Booklet, 0);
    LONG p = f.PunchPosition;
    // Edge each punch position needs; -1 marks an unknown position, which is then bound on edge 1.
    LONG need = p == 1 || p == 4 ? 1 : p == 2 || p == 5 ? 0 : p == 3 || p == 6 ? 2 : -1;
    if (need < 0 || l.BindingPosition != need) {
        c.Set(l.BindingPosition, p == 2 || p == 5 ? 0 : p == 3 || p == 6 ? 2 : 1);
        BindingStateFromPosition(s, c);
        c.Set(f.StaplePosition, DefaultStaplePosition(s));
        // Moving the binding for the punch may leave no permitted staple position, and then the
        // staple is given up.
        if (!IsStapleAllowed(s)) c.Set(f.Staple, 0);
    }
    // Positions 4 to 6 ask for their own paper here, the others for the default one.
    if (!IsPunchAllowed(s) && SetPrintedSize(s, PunchPaperCode(s), c)) c.changed |= RulePaperSize(s);
    return c.changed;
}
