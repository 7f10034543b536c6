// The progress dialog of a session (dialog 2000): message, progress bar 2001 and Cancel.
#include "ksvnet.h"

#include <commctrl.h>

#include "codec.h"

namespace {

constexpr UINT_PTR kTimer = 1;
// Dialog 2000 of the module's resources (cadwick.rc) and its items.
constexpr WORD kDialogId = 2000;
constexpr int kMessageId = 2000;
constexpr int kProgressId = 2001;

// Converts from the ANSI code page in two calls, the first only for the size. Lengths are passed
// explicitly, so no terminator is counted, and a failed conversion gives an empty string.
std::u16string Wide(const CString& s) {
    if (s.empty()) return {};
    int n = MultiByteToWideChar(CP_ACP, 0, s.data(), int(s.size()), nullptr, 0);
    std::u16string w(size_t(n > 0 ? n : 0), u'\0');
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, s.data(), int(s.size()), w.data(), n);
    return w;
}

INT_PTR CALLBACK SessionDlgProc(HWND dlg, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null until WM_INITDIALOG has stored the pointer, and messages can arrive before that; hence
    // the tests of net below.
    auto* net = reinterpret_cast<CKsvNet*>(GetWindowLongPtrW(dlg, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG: {
        net = reinterpret_cast<CKsvNet*>(lParam);
        SetWindowLongPtrW(dlg, DWLP_USER, LONG_PTR(lParam));
        SetWindowTextW(dlg, Wide(net->m_strDialogTitle).c_str());
        SetDlgItemTextW(dlg, kMessageId, Wide(net->m_strDialogMessage).c_str());
        HWND cancel = GetDlgItem(dlg, IDCANCEL);
        if (net->m_strDialogCancel.empty()) {
            // Disabled as well as hidden, because a button that is only hidden can still be
            // reached from the keyboard.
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
        // The timer drives the session's watch as well as the bar: a true result ends the dialog
        // with IDOK, otherwise the bar moves to the current progress.
        if (net->CheckTimeout()) {
            KillTimer(dlg, kTimer);
            EndDialog(dlg, IDOK);
        } else {
            SendDlgItemMessageW(dlg, kProgressId, PBM_SETPOS, WPARAM(net->Progress()), 0);
        }
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDCANCEL && net) {
            // Cancel may refuse; then the dialog and its timer carry on as before.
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

// Blocks until the dialog procedure ends the dialog, so net has to stay valid for the whole call.
void RunSessionDialog(CKsvNet* net) {
    INT_PTR r = DialogBoxParamW(TheApp().m_hInstance, MAKEINTRESOURCEW(kDialogId), nullptr, SessionDlgProc, LPARAM(net));
    // Without a dialog the watch goes on as the dialog's timer would keep it.
    if (r == -1)
        while (!net->CheckTimeout()) Sleep(100);
}
