// The progress dialog of a session (template 2000): message, progress bar 2001 and Cancel.
#include "ksvnet.h"

#include <vector>

#include "codec.h"

#if __has_include(<commctrl.h>)
#include <commctrl.h>
#endif

#if defined(PBM_SETPOS) && defined(PBM_SETRANGE) && defined(DWLP_USER) && defined(DS_SETFONT) && \
    defined(DS_MODALFRAME) && defined(SS_LEFT) && defined(BS_PUSHBUTTON)

namespace {

constexpr UINT_PTR kTimer = 1;
constexpr int kMessageId = 2000;
constexpr int kProgressId = 2001;

class DialogTemplate {
public:
    void Word(WORD w) {
        bytes_.push_back(BYTE(w));
        bytes_.push_back(BYTE(w >> 8));
    }
    void Dword(DWORD d) {
        Word(WORD(d));
        Word(WORD(d >> 16));
    }
    void Text(const char16_t* s) {
        do Word(*s);
        while (*s++);
    }
    void Align() {
        while (bytes_.size() % 4) bytes_.push_back(0);
    }
    void Item(DWORD style, short x, short y, short cx, short cy, WORD id, WORD atom, const char16_t* cls,
              const char16_t* text) {
        Align();
        Dword(style | WS_CHILD | WS_VISIBLE);
        Dword(0);
        Word(WORD(x));
        Word(WORD(y));
        Word(WORD(cx));
        Word(WORD(cy));
        Word(id);
        if (cls) {
            Text(cls);
        } else {
            Word(0xFFFF);
            Word(atom);
        }
        Text(text);
        Word(0);
    }
    const BYTE* Data() {
        // DLGTEMPLATE is read from a DWORD-aligned address.
        aligned_.assign((bytes_.size() + 3) / 4, 0);
        memcpy(aligned_.data(), bytes_.data(), bytes_.size());
        return reinterpret_cast<const BYTE*>(aligned_.data());
    }
    std::vector<BYTE> bytes_;
    std::vector<DWORD> aligned_;
};

// Dialog 2000: 195 x 80 units, "MS Shell Dlg" 9, a popup with caption and modal frame.
const DLGTEMPLATE* SessionTemplate() {
    static DialogTemplate t = [] {
        DialogTemplate d;
        d.Dword(DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION);
        d.Dword(0);
        d.Word(3);
        d.Word(0);
        d.Word(0);
        d.Word(195);
        d.Word(80);
        d.Word(0);  // no menu
        d.Word(0);  // the standard class
        d.Text(u"");
        d.Word(9);
        d.Text(u"MS Shell Dlg");
        d.Item(BS_PUSHBUTTON | WS_TABSTOP, 70, 60, 50, 14, IDCANCEL, 0x0080, nullptr, u"Cancel");
        d.Item(0, 10, 45, 175, 8, kProgressId, 0, u"msctls_progress32", u"");
        d.Item(SS_LEFT, 10, 10, 175, 30, kMessageId, 0x0082, nullptr, u"");
        return d;
    }();
    return reinterpret_cast<const DLGTEMPLATE*>(t.Data());
}

std::u16string Wide(const CString& s) {
    if (s.empty()) return {};
    int n = MultiByteToWideChar(CP_ACP, 0, s.data(), int(s.size()), nullptr, 0);
    std::u16string w(size_t(n > 0 ? n : 0), u'\0');
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, s.data(), int(s.size()), w.data(), n);
    return w;
}

INT_PTR CALLBACK SessionDlgProc(HWND dlg, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* net = reinterpret_cast<CKsvNet*>(GetWindowLongPtrW(dlg, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG: {
        net = reinterpret_cast<CKsvNet*>(lParam);
        SetWindowLongPtrW(dlg, DWLP_USER, LONG_PTR(lParam));
        SetWindowTextW(dlg, Wide(net->m_strDialogTitle).c_str());
        SetDlgItemTextW(dlg, kMessageId, Wide(net->m_strDialogMessage).c_str());
        HWND cancel = GetDlgItem(dlg, IDCANCEL);
        if (net->m_strDialogCancel.empty()) {
            EnableWindow(cancel, FALSE);
            ShowWindow(cancel, SW_HIDE);
        } else {
            SetWindowTextW(cancel, Wide(net->m_strDialogCancel).c_str());
        }
        SendDlgItemMessageW(dlg, kProgressId, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
        SetTimer(dlg, kTimer, 100, nullptr);
        return TRUE;
    }
    case WM_TIMER:
        if (wParam != kTimer || !net) break;
        if (net->CheckTimeout()) {
            KillTimer(dlg, kTimer);
            EndDialog(dlg, IDOK);
        } else {
            SendDlgItemMessageW(dlg, kProgressId, PBM_SETPOS, WPARAM(net->Progress()), 0);
        }
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDCANCEL && net) {
            if (net->Cancel()) {
                KillTimer(dlg, kTimer);
                EndDialog(dlg, IDCANCEL);
            }
            return TRUE;
        }
        break;
    }
    return FALSE;
}

}  // namespace

void RunSessionDialog(CKsvNet* net) {
    INT_PTR r = DialogBoxIndirectParamW(TheApp().m_hInstance, SessionTemplate(), nullptr, SessionDlgProc, LPARAM(net));
    // Without a dialog the watch goes on as the dialog's timer would keep it.
    if (r == -1)
        while (!net->CheckTimeout()) Sleep(100);
}

#else

// Built without the window system: the watch the dialog's timer would keep, without a window.
void RunSessionDialog(CKsvNet* net) {
    while (!net->CheckTimeout()) Sleep(100);
}

#endif
