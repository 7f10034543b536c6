// Dialogs from DLGTEMPLATE and DLGTEMPLATEEX records, the dialog procedure's default handling,
// the modal loop and the dialog item helpers.
#include <algorithm>
#include <cstring>
#include <string>

#include "user/user.h"

namespace plat::user {
namespace {

// Reads a template of at most limit bytes; a read past the end sets bad and gives zeros.
class Reader {
public:
    // Reading starts at offset 0, so assigning a fresh Reader over an old one rewinds it and
    // clears bad.
    Reader(const BYTE* base, size_t limit) : base_(base), limit_(limit) {}
    bool bad = false;
    // Fields are copied out with memcpy because a WORD or DWORD in a template need not sit on its
    // natural boundary.
    WORD Word() {
        WORD v = 0;
        if (!Room(2)) return 0;
        std::memcpy(&v, base_ + off_, 2);
        off_ += 2;
        return v;
    }
    DWORD Dword() {
        DWORD v = 0;
        if (!Room(4)) return 0;
        std::memcpy(&v, base_ + off_, 4);
        off_ += 4;
        return v;
    }
    BYTE Byte() {
        if (!Room(1)) return 0;
        return base_[off_++];
    }
    short Short() { return static_cast<short>(Word()); }
    std::u16string Text() {
        std::u16string s;
        // A read past the end returns 0 and so ends the string as a terminator would. The length
        // cap bounds the loop when limit is SIZE_MAX.
        for (WORD c; (c = Word()) != 0 && !bad && s.size() < 0x10000;) s += static_cast<char16_t>(c);
        return s;
    }
    // A leading 0xFFFF word marks an ordinal: FFFF 0080 gives id 0x80. The first word is only
    // peeked at, because otherwise it is already the first character of a string and Text() has to
    // read it again. A lone zero word gives an empty name.
    NameOrId Item() {
        NameOrId r;
        WORD first = 0;
        if (!Room(2)) return r;
        std::memcpy(&first, base_ + off_, 2);
        if (first == 0xFFFF) {
            off_ += 2;
            r.id = Word();
            r.isId = true;
        } else {
            r.name = Text();
        }
        return r;
    }
    // Rounds the offset from the template's start, not the address, up to a multiple of 4: 30
    // becomes 32, and 32 stays.
    void AlignDword() {
        size_t to = (off_ + 3) & ~size_t(3);
        if (Room(to - off_)) off_ = to;
    }
    // Points into the caller's template without copying, so the template has to outlive any use of
    // the pointer.
    const BYTE* Here() const { return base_ + off_; }
    void Skip(size_t n) {
        if (Room(n)) off_ += n;
    }

private:
    // Compares n with what is left instead of computing off_ + n, which could wrap when limit is
    // SIZE_MAX. Once bad is set it stays set and later reads give zeros, so a caller may read
    // several fields and test once.
    bool Room(size_t n) {
        if (bad || off_ > limit_ || n > limit_ - off_) {
            bad = true;
            return false;
        }
        return true;
    }
    const BYTE* base_;
    size_t limit_;
    size_t off_ = 0;
};

}  // namespace

// Fills d from either template layout. On false, d may hold the header and the items read so far.
// Item data pointers refer to tmpl itself, so tmpl must stay valid while d is used.
bool ParseDialogTemplate(const void* tmpl, size_t limit, DialogSpec& d) {
    Reader r(static_cast<const BYTE*>(tmpl), limit);
    d = DialogSpec{};
    WORD version = r.Word(), signature = r.Word();
    // In the plain layout these two words are the low and high halves of the style, so the
    // extended form is recognised only by this exact pair.
    bool ex = version == 1 && signature == 0xFFFF;
    WORD count;
    if (ex) {
        r.Dword();  // help id
        d.exStyle = r.Dword();
        d.style = r.Dword();
    } else {
        // Starts again from offset 0, since the four bytes just read as version and signature are
        // really the style.
        r = Reader(static_cast<const BYTE*>(tmpl), limit);
        d.style = r.Dword();
        d.exStyle = r.Dword();
    }
    count = r.Word();
    d.x = r.Short();
    d.y = r.Short();
    d.cx = r.Short();
    d.cy = r.Short();
    d.menu = r.Item();
    d.cls = r.Item();
    d.title = r.Text();
    // The font fields are present only with DS_SETFONT. Reading them without it would shift
    // everything that follows.
    if (d.style & DS_SETFONT) {
        d.pointSize = r.Word();
        if (ex) {
            d.weight = r.Word();
            d.italic = r.Byte();
            d.charset = r.Byte();
        }
        d.font = r.Text();
    }
    for (WORD i = 0; i < count; ++i) {
        // Items start on a DWORD boundary, and the strings or data before them can end anywhere.
        // Aligning before an item, not after it, means the last one needs no padding.
        r.AlignDword();
        ItemSpec it{};
        if (ex) {
            r.Dword();  // help id
            it.exStyle = r.Dword();
            it.style = r.Dword();
        } else {
            it.style = r.Dword();
            it.exStyle = r.Dword();
        }
        it.x = r.Short();
        it.y = r.Short();
        it.cx = r.Short();
        it.cy = r.Short();
        // The id is four bytes wide in the extended layout and two in the plain one.
        it.id = ex ? r.Dword() : r.Word();
        it.cls = r.Item();
        it.title = r.Item();
        WORD extra = r.Word();
        if (extra) {
            // The address has to be taken before Skip moves past the data.
            it.data = r.Here();
            r.Skip(extra);
        }
        // Tested for each item so that a truncated template with a large count stops at once and
        // no zero-filled item is added.
        if (r.bad) return false;
        d.ex = ex;
        d.items.push_back(std::move(it));
    }
    // Covers a template with no items, where the loop body never runs.
    d.ex = ex;
    return !r.bad;
}

namespace {

// Maps the predefined class ordinals to names. Null tells the caller to treat the value as an
// ordinary class atom.
const char16_t* PredefinedClass(WORD atom) {
    switch (atom) {
        case 0x80: return u"Button";
        case 0x81: return u"Edit";
        case 0x82: return u"Static";
        case 0x83: return u"ListBox";
        case 0x84: return u"ScrollBar";
        case 0x85: return u"ComboBox";
    }
    return nullptr;
}

// Adding div / 2 rounds non-negative values to the nearest pixel: 7 units at base 6 over 4 is
// 10.5, computed as (42 + 2) / 4 = 11.
int Scale(int units, int base, int div) { return (units * base + div / 2) / div; }


// The template's font at 96 dpi; null without one.
HFONT TemplateFont(const DialogSpec& d) {
    if (!(d.style & DS_SETFONT) || !d.pointSize) return nullptr;
    LOGFONTW lf{};
    // A negative height asks for character height rather than cell height. The 36 is half of 72,
    // for rounding: 8 points give (768 + 36) / 72 = 11, so -11.
    lf.lfHeight = -((d.pointSize * 96 + 36) / 72);
    lf.lfWeight = d.weight;
    lf.lfItalic = d.italic;
    lf.lfCharSet = d.charset;
    // One place is kept for the terminator, which the zeroed LOGFONTW already holds.
    size_t n = std::min<size_t>(d.font.size(), LF_FACESIZE - 1);
    std::copy_n(d.font.data(), n, lf.lfFaceName);
    return CreateFontIndirectW(&lf);
}

// Dialog base units: Windows' measure of the dialog's font (the average width of the 52 Latin
// letters, rounded, and the cell height); the system font's 8 x 16 without one. A font that
// cannot be measured is taken as 6 x 13 pixels for 8 points.
void BaseUnits(const DialogSpec& d, HFONT font, int& baseX, int& baseY) {
    baseX = 8;
    baseY = 16;
    if (!(d.style & DS_SETFONT) || !d.pointSize) return;
    // These estimates stay in force if any later step fails. For 9 points they are (54 + 4) / 8 =
    // 7 and (117 + 4) / 8 = 15.
    baseX = (6 * d.pointSize + 4) / 8;
    baseY = (13 * d.pointSize + 4) / 8;
    if (!font) return;
    HDC dc = CreateCompatibleDC(nullptr);
    // A null old means the font was not selected, so it guards both the measuring and the
    // restoring below.
    HGDIOBJ old = dc ? SelectObject(dc, font) : nullptr;
    TEXTMETRICW tm{};
    SIZE size{};
    static const char16_t kLetters[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    if (old && GetTextMetricsW(dc, &tm) && GetTextExtentPoint32W(dc, kLetters, 52, &size) && size.cx > 0 &&
        tm.tmHeight > 0) {
        // Dividing by 26 gives twice the average width, and adding 1 before halving rounds it. An
        // extent of 340 gives 13, then 14 / 2 = 7.
        baseX = (size.cx / 26 + 1) / 2;
        baseY = tm.tmHeight;
    }
    // The font has to leave the DC before it can be deleted, and TemplateBaseUnits deletes it
    // right after this call.
    if (old) SelectObject(dc, old);
    if (dc) DeleteDC(dc);
}

// Climbs the parent chain from h, so dlg itself counts as within. An unknown h gives false.
bool Within(HWND dlg, HWND h) {
    for (auto w = Find(h); w; w = Find(w->parent))
        if (w->hwnd == dlg) return true;
    return false;
}

// Looks at the window's own style bits only, not at its ancestors; Controls checks the containers
// on its way down.
bool Usable(HWND h) {
    auto w = Find(h);
    return w && (w->style & WS_VISIBLE) && !(w->style & WS_DISABLED);
}

// The dialog's controls in tab order, going into children that hold controls of their own
// (property pages inside a sheet).
void Controls(HWND parent, std::vector<HWND>& out) {
    // A container is replaced by its contents and never listed itself; a hidden or disabled one
    // drops its whole subtree. Other hidden or disabled controls are still listed, so callers
    // filter them with Usable.
    for (HWND c : ChildrenOf(parent)) {
        auto w = Find(c);
        if (!w) continue;
        if (w->exStyle & WS_EX_CONTROLPARENT) {
            if (Usable(c)) Controls(c, out);
            continue;
        }
        out.push_back(c);
    }
}

// With a message, the control can answer for that particular key; with null it describes itself in
// general.
UINT DlgCode(HWND h, MSG* m) { return static_cast<UINT>(SendMessageW(h, WM_GETDLGCODE, m ? m->wParam : 0, reinterpret_cast<LPARAM>(m))); }

bool IsPushButton(HWND h) {
    if (!IsClass(h, u"Button")) return false;
    // The button type is a number held in the low bits, not a set of flags, so it has to be masked
    // and compared whole.
    DWORD t = static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE)) & BS_TYPEMASK;
    return t == BS_PUSHBUTTON || t == BS_DEFPUSHBUTTON;
}

// Moves the focus as the dialog manager does: an edit gets all its text selected.
void FocusControl(HWND h) {
    SetFocus(h);
    if (DlgCode(h, nullptr) & DLGC_HASSETSEL) SendMessageW(h, EM_SETSEL, 0, -1);
}

// The command goes to the button's own parent, which may be a nested page rather than dlg, because
// Controls reaches into such pages. A disabled button sends nothing.
void ClickButton(HWND dlg, WORD id, HWND button) {
    if (button && !IsWindowEnabled(button)) return;
    HWND owner = button ? GetParent(button) : dlg;
    SendMessageW(owner ? owner : dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

// The control a mnemonic (the character after "&") chooses, with the control to focus.
HWND Mnemonic(HWND dlg, WCHAR c, HWND* focus) {
    std::vector<HWND> all;
    Controls(dlg, all);
    // Folds only a to z; other characters have to match exactly.
    auto up = [](WCHAR x) { return x >= u'a' && x <= u'z' ? static_cast<WCHAR>(x - 32) : x; };
    for (size_t i = 0; i < all.size(); ++i) {
        HWND h = all[i];
        if (!Usable(h) || !(IsClass(h, u"Button") || IsClass(h, u"Static"))) continue;
        // The SS_NOPREFIX bit has this meaning only for static controls, and Button uses the same
        // bit for a style of its own, hence the class test.
        if (static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE)) & SS_NOPREFIX && IsClass(h, u"Static")) continue;
        WCHAR text[256] = {};
        GetWindowTextW(h, text, 256);
        for (WCHAR* p = text; *p; ++p) {
            if (*p != u'&') continue;
            // A doubled ampersand is a literal one. In "Save && E&xit" the pair is stepped over
            // and x is the mnemonic.
            if (p[1] == u'&') {
                ++p;
                continue;
            }
            // The first real mnemonic decides for this control; later ampersands in its text are
            // not examined.
            if (up(p[1]) != up(c)) break;
            // A label cannot take the focus, so it passes its mnemonic to the next usable tab stop
            // after it. If there is none, the search ends here.
            if (IsClass(h, u"Static")) {
                for (size_t j = i + 1; j < all.size(); ++j)
                    if (Usable(all[j]) && (GetWindowLongW(all[j], GWL_STYLE) & WS_TABSTOP)) {
                        *focus = all[j];
                        return all[j];
                    }
                return nullptr;
            }
            *focus = h;
            return h;
        }
    }
    return nullptr;
}

}  // namespace

// Gives the units CreateDialogFrom would use for the same template, without creating a window; the
// font lives only for the measurement.
void TemplateBaseUnits(const DialogSpec& d, int& baseX, int& baseY) {
    HFONT font = TemplateFont(d);
    BaseUnits(d, font, baseX, baseY);
    if (font) DeleteObject(font);
}

// Builds the window hidden, adds the controls, sends WM_INITDIALOG and only then shows it. Returns
// null if parsing or creation fails, or if the dialog is destroyed on the way. With modal set, the
// dialog is shown even when its template lacks WS_VISIBLE.
HWND CreateDialogFrom(HINSTANCE instance, const void* tmpl, size_t limit, HWND owner, DLGPROC proc, LPARAM param,
                      bool modal, const std::function<void(DialogSpec&)>& adjust) {
    DialogSpec d;
    if (!tmpl || !ParseDialogTemplate(tmpl, limit, d)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Runs before the font, units and position are derived, so changes made to the spec take
    // effect in all of them.
    if (adjust) adjust(d);
    HFONT font = TemplateFont(d);
    int baseX, baseY;
    BaseUnits(d, font, baseX, baseY);
    // May point into d.cls.name, so d must not change before CreateWindowExW has used it.
    LPCWSTR cls = d.cls.isId ? MAKEINTATOM(d.cls.id) : (d.cls.name.empty() ? u"#32770" : d.cls.name.c_str());
    // Holds visibility back until the controls exist and WM_INITDIALOG has run.
    DWORD style = d.style & ~static_cast<DWORD>(WS_VISIBLE);
    DWORD exStyle = d.exStyle;
    // Lets Controls descend into this dialog when it is nested in another one.
    if (d.style & DS_CONTROL) exStyle |= WS_EX_CONTROLPARENT;
    // Horizontal units are quarters of the base width and vertical units eighths of the base
    // height. At 6 x 13, a size of 50 x 14 units becomes 75 x 23 pixels.
    int x = Scale(d.x, baseX, 4), y = Scale(d.y, baseY, 8), cx = Scale(d.cx, baseX, 4), cy = Scale(d.cy, baseY, 8);
    // Centres on the owner, or on the screen without one. An owner spanning 100 to 500 and a width
    // of 200 give x = 100 + (400 - 200) / 2 = 200.
    if ((d.style & DS_CENTER) && !(d.style & WS_CHILD)) {
        RECT r{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        if (owner) GetWindowRect(owner, &r);
        x = r.left + (r.right - r.left - cx) / 2;
        y = r.top + (r.bottom - r.top - cy) / 2;
    }
    HWND dlg = CreateWindowExW(exStyle, cls, d.title.c_str(), style, x, y, cx, cy, owner, nullptr, instance, nullptr);
    if (!dlg) {
        // No window record holds the font yet, so it is released here. Once dialogFont is set
        // below, this function no longer deletes it.
        if (font) DeleteObject(font);
        return nullptr;
    }
    auto w = Find(dlg);
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        // EndDialog and MapDialogRect refuse a window without this flag.
        w->dialog = true;
        w->baseX = baseX;
        w->baseY = baseY;
        w->dialogFont = font;
    }
    if (font) SendMessageW(dlg, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    // Installed before the controls are created, so messages that their creation sends to the
    // dialog can reach proc.
    SetWindowLongPtrW(dlg, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
    HWND focus = nullptr;
    for (auto& it : d.items) {
        // Declared outside the branch so that the pointer in itemCls stays valid through
        // CreateWindowExW.
        std::u16string clsName;
        LPCWSTR itemCls;
        if (it.cls.isId) {
            itemCls = PredefinedClass(it.cls.id);
            if (!itemCls) itemCls = MAKEINTATOM(it.cls.id);
        } else {
            clsName = it.cls.name;
            itemCls = clsName.c_str();
        }
        // An ordinal title names a resource, not text, so the control starts with an empty
        // caption.
        std::u16string text = it.title.isId ? u"" : it.title.name;
        HWND c = CreateWindowExW(it.exStyle, itemCls, text.c_str(), it.style | WS_CHILD, Scale(it.x, baseX, 4),
                                 Scale(it.y, baseY, 8), Scale(it.cx, baseX, 4), Scale(it.cy, baseY, 8), dlg,
                                 reinterpret_cast<HMENU>(static_cast<UINT_PTR>(it.id)), instance,
                                 const_cast<BYTE*>(it.data));
        // One failed control cancels the whole dialog unless DS_NOFAILCREATE is set, in which case
        // that control is just left out.
        if (!c && !(d.style & DS_NOFAILCREATE)) {
            DestroyWindow(dlg);
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        if (!c) continue;
        if (font) SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        // The first default push button wins, with 0 standing for none yet. The class test matters
        // because other classes use these low style bits differently.
        if (IsClass(c, u"Button") && (it.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON && !w->defId)
            w->defId = static_cast<int>(it.id);
        if (!focus && (it.style & WS_TABSTOP) && !(it.style & WS_DISABLED)) focus = c;
    }
    // Messages sent during control creation may have destroyed the dialog; the same test follows
    // WM_INITDIALOG.
    if (!Find(dlg)) return nullptr;
    LRESULT setFocus = SendMessageW(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(focus), param);
    if (!Find(dlg)) return nullptr;
    // A zero answer from WM_INITDIALOG means the procedure placed the focus itself. The control is
    // looked up again because the handler may have destroyed it, and a child dialog does not take
    // the focus.
    if (setFocus && focus && Find(focus) && !(d.style & WS_CHILD)) FocusControl(focus);
    if ((d.style & WS_VISIBLE) || modal) {
        // EndDialog may already have been called from WM_INITDIALOG, and such a dialog must not
        // appear.
        if (!w->modalEnded) ShowWindow(dlg, SW_SHOW);
    }
    return dlg;
}

// Disables the owner, creates the dialog, runs the loop until EndDialog sets modalEnded, then
// destroys the window. Returns EndDialog's result, or -1 if creation failed or the loop stopped
// without it.
INT_PTR DialogBoxFrom(HINSTANCE instance, const void* tmpl, size_t limit, HWND parent, DLGPROC proc, LPARAM param) {
    // The owner of a modal dialog is the top-level window of the window given.
    if (parent && (GetWindowLongW(parent, GWL_STYLE) & WS_CHILD)) parent = GetAncestor(parent, GA_ROOT);
    // Remembered so that an owner which was already disabled, for example by another modal dialog,
    // is not enabled at the end.
    bool ownerWasEnabled = parent && IsWindowEnabled(parent);
    if (ownerWasEnabled) EnableWindow(parent, FALSE);
    HWND dlg = CreateDialogFrom(instance, tmpl, limit, parent, proc, param, true);
    if (!dlg) {
        if (ownerWasEnabled) EnableWindow(parent, TRUE);
        return -1;
    }
    auto w = Find(dlg);
    // The first callback tells the loop when to stop. The second cancels the dialog: the procedure
    // gets an IDCANCEL command first, and EndDialog is forced only if that did not end it.
    RunModal(dlg, [&] { return w->modalEnded.load(); }, [&] {
        SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dlg, IDCANCEL)));
        if (Find(dlg) && !w->modalEnded) EndDialog(dlg, IDCANCEL);
    });
    INT_PTR result = w->modalEnded ? w->modalResult : -1;
    // Comes before the dialog is destroyed, because Windows cannot hand activation back to a
    // disabled owner.
    if (ownerWasEnabled) EnableWindow(parent, TRUE);
    if (Find(dlg)) DestroyWindow(dlg);
    return result;
}

// The template of a module's dialog resource; null with the resource functions' last error.
LPCDLGTEMPLATEW LoadDialogTemplate(HINSTANCE instance, LPCWSTR name) {
    HRSRC res = FindResourceW(instance, name, RT_DIALOG);
    if (!res) return nullptr;
    HGLOBAL data = LoadResource(instance, res);
    // Shorter than the smallest DLGTEMPLATE (18 bytes): not a template.
    if (!data || SizeofResource(instance, res) < 18) {
        // A failed LoadResource has left its own error, so one is set only for a resource that is
        // too short.
        if (data) SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    return static_cast<LPCDLGTEMPLATEW>(LockResource(data));
}

}  // namespace plat::user

using namespace plat::user;

extern "C" {

HWND WINAPI CreateDialogIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW tmpl, HWND parent, DLGPROC proc,
                                       LPARAM param) {
    // This call carries no template length, so SIZE_MAX stands in for one and the template has to
    // be complete and well formed.
    return CreateDialogFrom(instance, tmpl, SIZE_MAX, parent, proc, param, false);
}

INT_PTR WINAPI DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW tmpl, HWND parent, DLGPROC proc,
                                       LPARAM param) {
    return DialogBoxFrom(instance, tmpl, SIZE_MAX, parent, proc, param);
}

HWND WINAPI CreateDialogParamW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param) {
    LPCDLGTEMPLATEW tmpl = LoadDialogTemplate(instance, name);
    return tmpl ? CreateDialogIndirectParamW(instance, tmpl, parent, proc, param) : nullptr;
}

// A template that cannot be loaded gives -1, the same answer as a dialog that cannot be created.
INT_PTR WINAPI DialogBoxParamW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param) {
    LPCDLGTEMPLATEW tmpl = LoadDialogTemplate(instance, name);
    return tmpl ? DialogBoxIndirectParamW(instance, tmpl, parent, proc, param) : -1;
}

// Records the result and hides the window but does not destroy it. DialogBoxFrom does that after
// its loop; a modeless dialog stays in existence, hidden.
BOOL WINAPI EndDialog(HWND hDlg, INT_PTR result) {
    auto w = Find(hDlg);
    if (!w || !w->dialog) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        w->modalEnded = true;
        w->modalResult = result;
    }
    ShowWindow(hDlg, SW_HIDE);
    PostMessageW(hDlg, WM_NULL, 0, 0);  // wakes the modal loop
    return TRUE;
}

// Offers the message to the dialog procedure first. A nonzero return ends the matter, with the
// answer taken from DWLP_MSGRESULT or, for the messages listed, from the return value itself.
// Otherwise the defaults below apply, and then DefWindowProcW.
LRESULT WINAPI DefDlgProcW(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtrW(hDlg, DWLP_DLGPROC));
    SetLastError(ERROR_SUCCESS);
    if (proc) {
        // Cleared so that a procedure which sets no result answers 0 instead of an earlier
        // message's value. A nested message to the same dialog clears it too, so a procedure
        // should set its result last, just before returning.
        SetWindowLongPtrW(hDlg, DWLP_MSGRESULT, 0);
        INT_PTR handled = proc(hDlg, msg, wParam, lParam);
        if (handled) {
            switch (msg) {  // these answer with the procedure's own result
                case WM_INITDIALOG:
                case WM_CTLCOLORSTATIC:
                case WM_CTLCOLORBTN:
                case WM_CTLCOLORDLG:
                case WM_CTLCOLOREDIT:
                case WM_CTLCOLORLISTBOX: return handled;
            }
            // The procedure may have destroyed the dialog while handling the message.
            return Find(hDlg) ? GetWindowLongPtrW(hDlg, DWLP_MSGRESULT) : 0;
        }
    }
    auto w = Find(hDlg);
    switch (msg) {
        case WM_CLOSE:
            // Closing is turned into a Cancel command, so the dialog procedure decides whether the
            // dialog ends. Nothing is destroyed here.
            SendMessageW(hDlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(hDlg, IDCANCEL)));
            return 0;
        case DM_GETDEFID:
            // The id is in the low word and DC_HASDEFID in the high one. A plain 0 makes
            // IsDialogMessageW fall back to IDOK.
            if (w && w->defId) return MAKELONG(w->defId, DC_HASDEFID);
            return 0;
        case DM_SETDEFID:
            if (w) w->defId = static_cast<int>(wParam);
            return TRUE;
        case WM_NEXTDLGCTL: {
            // With lParam nonzero, wParam is the window to focus; with zero it is a direction,
            // nonzero meaning the previous tab stop.
            HWND to = lParam ? reinterpret_cast<HWND>(wParam) : GetNextDlgTabItem(hDlg, GetFocus(), wParam != 0);
            if (to) FocusControl(to);
            return 0;
        }
        case WM_SETFOCUS:
            // Focus given to the dialog itself is passed on to the remembered control. The
            // comparison with hDlg keeps this from sending the focus back to the dialog.
            if (w && w->lastFocus && Find(w->lastFocus) && w->lastFocus != hDlg) SetFocus(w->lastFocus);
            return 0;
        case WM_INITDIALOG:
        case WM_COMMAND:
        case WM_NOTIFY: return 0;
        case WM_ERASEBKGND: {
            auto dc = reinterpret_cast<HDC>(wParam);
            // Asks through the dialog's own window procedure, so the dialog procedure can supply a
            // brush as its return value.
            auto b = reinterpret_cast<HBRUSH>(SendMessageW(hDlg, WM_CTLCOLORDLG, wParam, reinterpret_cast<LPARAM>(hDlg)));
            RECT r;
            GetClientRect(hDlg, &r);
            FillRect(dc, &r, b ? b : GetSysColorBrush(COLOR_BTNFACE));
            return TRUE;
        }
    }
    return DefWindowProcW(hDlg, msg, wParam, lParam);
}

HWND WINAPI GetNextDlgTabItem(HWND hDlg, HWND hCtl, BOOL previous) {
    std::vector<HWND> all;
    Controls(hDlg, all);
    std::vector<HWND> stops;
    // hCtl is kept even if it is not a usable tab stop, because its position is where the search
    // starts.
    for (HWND h : all)
        if ((Usable(h) && (GetWindowLongW(h, GWL_STYLE) & WS_TABSTOP)) || h == hCtl) stops.push_back(h);
    if (stops.empty()) return nullptr;
    auto it = std::find(stops.begin(), stops.end(), hCtl);
    // Without hCtl in the list, the start is chosen so that one step lands on the proper end. With
    // three stops, forward goes from 2 to (2 + 1) % 3 = 0, and backward from 0 to (0 + 3 - 1) % 3
    // = 2.
    size_t n = stops.size(), i = it == stops.end() ? (previous ? 0 : n - 1) : static_cast<size_t>(it - stops.begin());
    for (size_t k = 1; k <= n; ++k) {
        size_t j = previous ? (i + n - k) % n : (i + k) % n;
        // The last round comes back to the start, so a lone stop is returned as its own neighbour.
        if (stops[j] != hCtl || k == n) return stops[j];
    }
    return hCtl;
}

HWND WINAPI GetNextDlgGroupItem(HWND hDlg, HWND hCtl, BOOL previous) {
    std::vector<HWND> all;
    Controls(hDlg, all);
    auto it = std::find(all.begin(), all.end(), hCtl);
    if (it == all.end()) return nullptr;
    size_t i = static_cast<size_t>(it - all.begin());
    // the group: from the control with WS_GROUP at or before it to the next one
    size_t start = i;
    while (start > 0 && !(GetWindowLongW(all[start], GWL_STYLE) & WS_GROUP)) --start;
    // One past the group's last control.
    size_t end = i + 1;
    while (end < all.size() && !(GetWindowLongW(all[end], GWL_STYLE) & WS_GROUP)) ++end;
    size_t n = end - start;
    for (size_t k = 1; k < n; ++k) {
        // Wraps inside the group. With start 3 and n 3, forward from 5 gives 3 + (2 + 1) % 3 = 3,
        // and backward from 3 gives 3 + (0 + 2) % 3 = 5.
        size_t j = start + (previous ? (i - start + n - k) % n : (i - start + k) % n);
        if (Usable(all[j])) return all[j];
    }
    return hCtl;
}

// FALSE means the message is not for this dialog and the caller should dispatch it. TRUE means it
// was used as a dialog key or already dispatched here, so the caller must not dispatch it again.
BOOL WINAPI IsDialogMessageW(HWND hDlg, LPMSG msg) {
    if (!msg || !Find(hDlg) || !Within(hDlg, msg->hwnd)) return FALSE;
    HWND focus = GetFocus();
    if (!focus || !Within(hDlg, focus)) focus = nullptr;
    UINT code = focus ? DlgCode(focus, msg) : 0;
    if (msg->message == WM_KEYDOWN) {
        switch (msg->wParam) {
            case VK_TAB:
                // Leaving the switch this way sends the key on to the normal dispatch at the end,
                // so the control receives it.
                if (code & (DLGC_WANTTAB | DLGC_WANTMESSAGE)) break;
                if (HWND next = GetNextDlgTabItem(hDlg, focus, GetKeyState(VK_SHIFT) < 0)) FocusControl(next);
                return TRUE;
            case VK_LEFT:
            case VK_UP:
            case VK_RIGHT:
            case VK_DOWN: {
                if (!focus || (code & (DLGC_WANTARROWS | DLGC_WANTMESSAGE))) break;
                bool back = msg->wParam == VK_LEFT || msg->wParam == VK_UP;
                HWND next = GetNextDlgGroupItem(hDlg, focus, back);
                if (next && next != focus) {
                    SetFocus(next);
                    // Arrowing onto a radio button also selects it. An automatic one is clicked
                    // and checks itself; for a plain one only the command is sent, leaving the
                    // checking to the parent.
                    if (DlgCode(next, nullptr) & DLGC_RADIOBUTTON) {
                        DWORD t = static_cast<DWORD>(GetWindowLongW(next, GWL_STYLE)) & BS_TYPEMASK;
                        if (t == BS_AUTORADIOBUTTON) SendMessageW(next, BM_CLICK, 0, 0);
                        else ClickButton(hDlg, static_cast<WORD>(GetDlgCtrlID(next)), next);
                    }
                }
                return TRUE;
            }
            case VK_RETURN: {
                if (code & (DLGC_WANTALLKEYS | DLGC_WANTMESSAGE)) break;
                // A focused push button takes Enter ahead of the default button.
                if (focus && IsPushButton(focus)) {
                    ClickButton(hDlg, static_cast<WORD>(GetDlgCtrlID(focus)), focus);
                    return TRUE;
                }
                LRESULT def = SendMessageW(hDlg, DM_GETDEFID, 0, 0);
                WORD id = HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK;
                HWND button = GetDlgItem(hDlg, id);
                // A disabled default button swallows Enter. A missing one does not: the command
                // still goes out, with a null handle.
                if (button && !IsWindowEnabled(button)) return TRUE;
                SendMessageW(hDlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
                return TRUE;
            }
            case VK_ESCAPE: {
                if (code & (DLGC_WANTALLKEYS | DLGC_WANTMESSAGE)) break;
                HWND button = GetDlgItem(hDlg, IDCANCEL);
                SendMessageW(hDlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(button));
                return TRUE;
            }
        }
    }
    if (msg->message == WM_CHAR || msg->message == WM_SYSCHAR) {
        WCHAR c = static_cast<WCHAR>(msg->wParam);
        // A control that wants characters, such as an edit, keeps plain typing. Alt combinations
        // arrive as WM_SYSCHAR and try the mnemonics regardless.
        bool wantsChars = msg->message == WM_CHAR && (code & (DLGC_WANTCHARS | DLGC_WANTMESSAGE));
        if (!wantsChars && c > u' ') {
            HWND target = nullptr;
            if (HWND h = Mnemonic(hDlg, c, &target)) {
                if (IsClass(h, u"Button")) {
                    DWORD t = static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE)) & BS_TYPEMASK;
                    if (t == BS_GROUPBOX) {
                        // A group box cannot be operated itself, so the focus moves to the tab
                        // stop after it.
                        if (HWND next = GetNextDlgTabItem(hDlg, h, FALSE)) FocusControl(next);
                    } else {
                        // Push buttons are clicked without an explicit focus change here; check
                        // boxes and radio buttons take the focus first.
                        if (t != BS_PUSHBUTTON && t != BS_DEFPUSHBUTTON) SetFocus(h);
                        SendMessageW(h, BM_CLICK, 0, 0);
                    }
                } else {
                    FocusControl(target);
                }
                return TRUE;
            }
            if (msg->message == WM_SYSCHAR) return TRUE;
        }
        // Enter, Escape and Tab were handled as keys
        if (!wantsChars && (c == u'\r' || c == 0x1B || c == u'\t')) return TRUE;
    }
    TranslateMessage(msg);
    DispatchMessageW(msg);
    return TRUE;
}

// Searches direct children only, unlike Controls, and returns the first match if an id is
// repeated.
HWND WINAPI GetDlgItem(HWND hDlg, int id) {
    auto w = Find(hDlg);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    std::lock_guard<std::recursive_mutex> guard(Lock());
    for (HWND c : w->children)
        if (auto cw = Find(c); cw && static_cast<int>(cw->id) == id) return c;
    SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
    return nullptr;
}

int WINAPI GetDlgCtrlID(HWND hWnd) {
    auto w = Find(hWnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return static_cast<int>(w->id);
}

BOOL WINAPI SetDlgItemTextW(HWND hDlg, int id, LPCWSTR text) {
    HWND c = GetDlgItem(hDlg, id);
    return c ? SetWindowTextW(c, text) : FALSE;
}

UINT WINAPI GetDlgItemTextW(HWND hDlg, int id, LPWSTR text, int max) {
    HWND c = GetDlgItem(hDlg, id);
    if (!c) {
        // Leaves an empty string rather than the buffer's old contents when the control is
        // missing.
        if (text && max > 0) text[0] = 0;
        return 0;
    }
    return static_cast<UINT>(GetWindowTextW(c, text, max));
}

// A missing control gives 0, which cannot be told apart from a control that answered 0.
LRESULT WINAPI SendDlgItemMessageW(HWND hDlg, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND c = GetDlgItem(hDlg, id);
    return c ? SendMessageW(c, msg, wParam, lParam) : 0;
}

BOOL WINAPI CheckDlgButton(HWND hDlg, int id, UINT check) {
    HWND c = GetDlgItem(hDlg, id);
    if (!c) return FALSE;
    SendMessageW(c, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT WINAPI IsDlgButtonChecked(HWND hDlg, int id) {
    HWND c = GetDlgItem(hDlg, id);
    return c ? static_cast<UINT>(SendMessageW(c, BM_GETCHECK, 0, 0)) : 0;
}

// Walks the ids from first to last, skipping missing ones. A check outside the range clears all of
// them. The result is TRUE if at least one control was found.
BOOL WINAPI CheckRadioButton(HWND hDlg, int first, int last, int check) {
    bool any = false;
    for (int id = first; id <= last; ++id) {
        HWND c = GetDlgItem(hDlg, id);
        if (!c) continue;
        any = true;
        SendMessageW(c, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    return any;
}

BOOL WINAPI SetDlgItemInt(HWND hDlg, int id, UINT value, BOOL isSigned) {
    // The same bits print differently: 0xFFFFFFFF becomes "-1" when signed and "4294967295" when
    // not.
    std::string s = isSigned ? std::to_string(static_cast<int>(value)) : std::to_string(value);
    std::u16string t(s.begin(), s.end());
    return SetDlgItemTextW(hDlg, id, t.c_str());
}

// Returns 0 on failure, so only translated tells a failed reading from a real zero. Blanks around
// the number are accepted; other trailing text, as in "12a", is not.
UINT WINAPI GetDlgItemInt(HWND hDlg, int id, BOOL* translated, BOOL isSigned) {
    if (translated) *translated = FALSE;
    WCHAR text[64] = {};
    if (!GetDlgItem(hDlg, id)) return 0;
    GetDlgItemTextW(hDlg, id, text, 64);
    const WCHAR* p = text;
    while (*p == u' ' || *p == u'\t') ++p;
    bool negative = false;
    if (isSigned && *p == u'-') {
        negative = true;
        ++p;
    }
    if (*p < u'0' || *p > u'9') return 0;
    unsigned long long v = 0;
    for (; *p >= u'0' && *p <= u'9'; ++p) {
        v = v * 10 + (*p - u'0');
        // Testing after each digit also keeps v small enough that the next multiplication by 10
        // fits in 64 bits.
        if (v > 0xFFFFFFFFull) return 0;  // too large: not translated
    }
    while (*p == u' ' || *p == u'\t') ++p;
    if (*p) return 0;
    // The negative range reaches one further, so -2147483648 is accepted while 2147483648 is not.
    if (isSigned && (negative ? v > 0x80000000ull : v > 0x7FFFFFFFull)) return 0;
    if (translated) *translated = TRUE;
    // Negated in 64 bits and then narrowed: "-5" returns 0xFFFFFFFB, which the caller casts back
    // to int.
    return negative ? static_cast<UINT>(-static_cast<long long>(v)) : static_cast<UINT>(v);
}

BOOL WINAPI MapDialogRect(HWND hDlg, LPRECT rect) {
    auto w = Find(hDlg);
    if (!w || !w->dialog) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (!rect) return FALSE;
    // Edges are scaled separately, so a width may differ by a pixel from scaling the width itself.
    // At base 6, edges 1 and 2 become 2 and 3, while a width of 1 alone scales to 2.
    rect->left = Scale(rect->left, w->baseX, 4);
    rect->right = Scale(rect->right, w->baseX, 4);
    rect->top = Scale(rect->top, w->baseY, 8);
    rect->bottom = Scale(rect->bottom, w->baseY, 8);
    return TRUE;
}

}  // extern "C"
