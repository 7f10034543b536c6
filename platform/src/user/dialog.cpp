// Dialogs from DLGTEMPLATE and DLGTEMPLATEEX records, the dialog procedure's default handling,
// the modal loop and the dialog item helpers.
#include <cstring>

#include "user/user.h"

namespace plat::user {
namespace {

// A name or an ordinal, as templates hold them.
struct NameOrId {
    std::u16string name;
    WORD id = 0;
    bool isId = false;
    bool empty() const { return !isId && name.empty(); }
};

class Reader {
public:
    explicit Reader(const BYTE* base) : base_(base) {}
    WORD Word() {
        WORD v;
        std::memcpy(&v, base_ + off_, 2);
        off_ += 2;
        return v;
    }
    DWORD Dword() {
        DWORD v;
        std::memcpy(&v, base_ + off_, 4);
        off_ += 4;
        return v;
    }
    short Short() { return static_cast<short>(Word()); }
    std::u16string Text() {
        std::u16string s;
        for (WORD c; (c = Word()) != 0 && s.size() < 0x10000;) s += static_cast<char16_t>(c);
        return s;
    }
    NameOrId Item() {
        NameOrId r;
        WORD first;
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
    void AlignDword() { off_ = (off_ + 3) & ~size_t(3); }
    const BYTE* Here() const { return base_ + off_; }
    void Skip(size_t n) { off_ += n; }

private:
    const BYTE* base_;
    size_t off_ = 0;
};

struct ItemSpec {
    DWORD style, exStyle, id;
    short x, y, cx, cy;
    NameOrId cls, title;
    const BYTE* data = nullptr;
};

struct DialogSpec {
    DWORD style, exStyle;
    short x, y, cx, cy;
    NameOrId menu, cls;
    std::u16string title, font;
    WORD pointSize = 0;
    std::vector<ItemSpec> items;
};

DialogSpec Parse(const void* tmpl) {
    Reader r(static_cast<const BYTE*>(tmpl));
    DialogSpec d{};
    WORD version = r.Word(), signature = r.Word();
    bool ex = version == 1 && signature == 0xFFFF;
    WORD count;
    if (ex) {
        r.Dword();  // help id
        d.exStyle = r.Dword();
        d.style = r.Dword();
    } else {
        r = Reader(static_cast<const BYTE*>(tmpl));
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
    if (d.style & DS_SETFONT) {
        d.pointSize = r.Word();
        if (ex) {
            r.Word();  // weight
            r.Skip(2);  // italic, charset
        }
        d.font = r.Text();
    }
    for (WORD i = 0; i < count; ++i) {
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
        it.id = ex ? r.Dword() : r.Word();
        it.cls = r.Item();
        it.title = r.Item();
        WORD extra = r.Word();
        if (extra) {
            it.data = r.Here();
            r.Skip(extra);
        }
        d.items.push_back(std::move(it));
    }
    return d;
}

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

int Scale(int units, int base, int div) { return (units * base + div / 2) / div; }

HWND Create(HINSTANCE instance, LPCDLGTEMPLATEW tmpl, HWND owner, DLGPROC proc, LPARAM param, bool modal) {
    if (!tmpl) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    DialogSpec d = Parse(tmpl);
    // Dialog base units of the template's font (6 x 13 pixels for 8 points), or the system font's.
    int baseX = 8, baseY = 16;
    if (d.style & DS_SETFONT) {
        baseX = (6 * d.pointSize + 4) / 8;
        baseY = (13 * d.pointSize + 4) / 8;
    }
    LPCWSTR cls = d.cls.isId ? MAKEINTATOM(d.cls.id) : (d.cls.name.empty() ? u"#32770" : d.cls.name.c_str());
    DWORD style = d.style & ~static_cast<DWORD>(WS_VISIBLE);
    HWND parent = owner;
    HWND dlg = CreateWindowExW(d.exStyle, cls, d.title.c_str(), style, Scale(d.x, baseX, 4), Scale(d.y, baseY, 8),
                               Scale(d.cx, baseX, 4), Scale(d.cy, baseY, 8), parent, nullptr, instance, nullptr);
    if (!dlg) return nullptr;
    auto w = Find(dlg);
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        w->dialog = true;
        w->baseX = baseX;
        w->baseY = baseY;
    }
    SetWindowLongPtrW(dlg, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
    HWND focus = nullptr;
    for (auto& it : d.items) {
        std::u16string clsName;
        LPCWSTR itemCls;
        if (it.cls.isId) {
            itemCls = PredefinedClass(it.cls.id);
            if (!itemCls) itemCls = MAKEINTATOM(it.cls.id);
        } else {
            clsName = it.cls.name;
            itemCls = clsName.c_str();
        }
        std::u16string text = it.title.isId ? u"" : it.title.name;
        HWND c = CreateWindowExW(it.exStyle, itemCls, text.c_str(), it.style | WS_CHILD, Scale(it.x, baseX, 4),
                                 Scale(it.y, baseY, 8), Scale(it.cx, baseX, 4), Scale(it.cy, baseY, 8), dlg,
                                 reinterpret_cast<HMENU>(static_cast<UINT_PTR>(it.id)), instance,
                                 const_cast<BYTE*>(it.data));
        if (!c && !(d.style & DS_NOFAILCREATE)) {
            DestroyWindow(dlg);
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        if (c && !focus && (it.style & WS_TABSTOP)) focus = c;
    }
    SendMessageW(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(focus), param);
    if (!Find(dlg)) return nullptr;
    if ((d.style & WS_VISIBLE) || modal) {
        if (!w->modalEnded) ShowWindow(dlg, SW_SHOW);
    }
    return dlg;
}

// The template of a module's dialog resource; null with the resource functions' last error.
LPCDLGTEMPLATEW FromResource(HINSTANCE instance, LPCWSTR name) {
    HRSRC res = FindResourceW(instance, name, RT_DIALOG);
    if (!res) return nullptr;
    HGLOBAL data = LoadResource(instance, res);
    // Shorter than the smallest DLGTEMPLATE (18 bytes): not a template.
    if (!data || SizeofResource(instance, res) < 18) {
        if (data) SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    return static_cast<LPCDLGTEMPLATEW>(LockResource(data));
}

bool Within(HWND dlg, HWND h) {
    for (auto w = Find(h); w; w = Find(w->parent))
        if (w->hwnd == dlg) return true;
    return false;
}

}  // namespace
}  // namespace plat::user

using namespace plat::user;

extern "C" {

HWND WINAPI CreateDialogIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW tmpl, HWND parent, DLGPROC proc,
                                       LPARAM param) {
    return Create(instance, tmpl, parent, proc, param, false);
}

INT_PTR WINAPI DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW tmpl, HWND parent, DLGPROC proc,
                                       LPARAM param) {
    bool ownerWasEnabled = parent && IsWindowEnabled(parent);
    if (ownerWasEnabled) EnableWindow(parent, FALSE);
    HWND dlg = Create(instance, tmpl, parent, proc, param, true);
    if (!dlg) {
        if (ownerWasEnabled) EnableWindow(parent, TRUE);
        return -1;
    }
    auto w = Find(dlg);
    for (int guard = 0; !w->modalEnded; ++guard) {
        MSG m;
        if (!GetMessageW(&m, nullptr, 0, 0)) {
            PostQuitMessage(static_cast<int>(m.wParam));  // the loop above this one ends too
            break;
        }
        if (!IsDialogMessageW(dlg, &m)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        if (!Find(dlg)) break;
    }
    INT_PTR result = w->modalEnded ? w->modalResult : -1;
    if (ownerWasEnabled) EnableWindow(parent, TRUE);
    if (Find(dlg)) DestroyWindow(dlg);
    return result;
}

HWND WINAPI CreateDialogParamW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param) {
    LPCDLGTEMPLATEW tmpl = FromResource(instance, name);
    return tmpl ? CreateDialogIndirectParamW(instance, tmpl, parent, proc, param) : nullptr;
}

INT_PTR WINAPI DialogBoxParamW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param) {
    LPCDLGTEMPLATEW tmpl = FromResource(instance, name);
    return tmpl ? DialogBoxIndirectParamW(instance, tmpl, parent, proc, param) : -1;
}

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

LRESULT WINAPI DefDlgProcW(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtrW(hDlg, DWLP_DLGPROC));
    SetLastError(ERROR_SUCCESS);
    if (proc) {
        SetWindowLongPtrW(hDlg, DWLP_MSGRESULT, 0);
        INT_PTR handled = proc(hDlg, msg, wParam, lParam);
        if (handled) {
            if (msg == WM_INITDIALOG) return handled;
            return Find(hDlg) ? GetWindowLongPtrW(hDlg, DWLP_MSGRESULT) : 0;
        }
    }
    switch (msg) {
        case WM_CLOSE:
            SendMessageW(hDlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(hDlg, IDCANCEL)));
            return 0;
        case WM_INITDIALOG:
        case WM_COMMAND: return 0;
    }
    return DefWindowProcW(hDlg, msg, wParam, lParam);
}

BOOL WINAPI IsDialogMessageW(HWND hDlg, LPMSG msg) {
    if (!msg || !Find(hDlg) || !Within(hDlg, msg->hwnd)) return FALSE;
    if (msg->message == WM_KEYDOWN && (msg->wParam == 0x1B || msg->wParam == 0x0D)) {  // Escape, Enter
        WORD id = msg->wParam == 0x1B ? IDCANCEL : IDOK;
        SendMessageW(hDlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(hDlg, id)));
        return TRUE;
    }
    DispatchMessageW(msg);
    return TRUE;
}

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
        if (text && max > 0) text[0] = 0;
        return 0;
    }
    return static_cast<UINT>(GetWindowTextW(c, text, max));
}

LRESULT WINAPI SendDlgItemMessageW(HWND hDlg, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND c = GetDlgItem(hDlg, id);
    return c ? SendMessageW(c, msg, wParam, lParam) : 0;
}

BOOL WINAPI MapDialogRect(HWND hDlg, LPRECT rect) {
    auto w = Find(hDlg);
    if (!w || !w->dialog) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (!rect) return FALSE;
    rect->left = Scale(rect->left, w->baseX, 4);
    rect->right = Scale(rect->right, w->baseX, 4);
    rect->top = Scale(rect->top, w->baseY, 8);
    rect->bottom = Scale(rect->bottom, w->baseY, 8);
    return TRUE;
}

}  // extern "C"
