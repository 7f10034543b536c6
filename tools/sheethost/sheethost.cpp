// sheethost: plays the print system around Jorrel.dll's property sheets. It installs the driver
// and the printer on the machine of PLATFORM_ROOT when they are missing, loads Jorrel.dll, opens
// the document (or device) sheet through compstui's CommonPropertySheetUIW and, without a script,
// shows every page in turn (a picture of the sheet for each with --png) and presses OK.
//
//   sheethost [--device] [--port P] [--ini FILE] [--devmode-in F] [--devmode-out F] [--script F]
//             [--png DIR]
//
// Each call of the sheet function is printed ("reason INIT 1" and so on), then "result N" (the
// Result compstui reports).
// A script holds one step a line: page N, click ID, check ID, uncheck ID, select ID VALUE,
// type ID TEXT, png NAME, ok, cancel; # starts a comment. Exit 0 when the sheet ended with OK.
#include <windows.h>
#include <commctrl.h>
#include <compstui.h>
#include <prsht.h>
#include <winddiui.h>
#include <winspool.h>
#include <wchar16.h>

#include <plat/png.h>
#include <plat/test_ext.h>
#include <plat/test_user.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

const char16_t kModel[] = u"Qov Plenaro R2760";
const char16_t kDriverDir[] = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3";

struct Options {
    bool device = false;
    // The port is used only when the printer has to be added. The file options may be host paths
    // or Windows paths, since each passes through WinPath before use.
    std::u16string port = u"LPT1:", ini, devmodeIn, devmodeOut, script, png;
};

// State shared by wWinMain and the callbacks. It is global because the callbacks' own parameter is
// taken up by the header meant for the driver.
struct Host {
    Options opt;
    PFNPROPSHEETUI sheet = nullptr;
    // compstui's real callback, saved by HostSheet at INIT and called by RecordPages.
    PFNCOMPROPSHEET compstui = nullptr;
    std::vector<int> templates;  // the pages in the order the sheet added them
    std::vector<std::u16string> steps;
    int pngCount = 0;
    // Set by a failed script step or picture. The run goes on, but the exit code becomes 4 even
    // when the sheet ended with OK.
    bool failed = false;
    bool ok = false;  // a page applied with OK: the sheet ended with OK
};
Host g_host;

// The length is passed explicitly, so no terminator is counted and an empty string gives an empty
// result.
std::string Utf8(const std::u16string& s) {
    int n = WideCharToMultiByte(CP_UTF8, 0, s.c_str(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, s.c_str(), static_cast<int>(s.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// A host path ("/tmp/x") as the layer names it ("Z:\tmp\x"); Windows paths stay as they are.
std::u16string WinPath(const std::u16string& p) {
    if (p.empty() || p[0] != u'/') return p;
    std::u16string out = u"Z:" + p;
    for (auto& c : out)
        if (c == u'/') c = u'\\';
    return out;
}

// The folder of the running program without a trailing backslash; callers add their own.
std::u16string OwnFolder() {
    WCHAR path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::u16string s(path, n);
    return s.substr(0, s.find_last_of(u'\\'));
}

// Succeeds only when the whole file was read. An empty file counts as success and leaves out
// empty.
bool ReadFileBytes(const std::u16string& path, std::vector<BYTE>& out) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD size = GetFileSize(f, nullptr), got = 0;
    out.resize(size);
    bool ok = size == 0 || (ReadFile(f, out.data(), size, &got, nullptr) && got == size);
    CloseHandle(f);
    return ok;
}

// Replaces an existing file; a short write counts as failure.
bool WriteFileBytes(const std::u16string& path, const void* data, DWORD size) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD put = 0;
    bool ok = WriteFile(f, data, size, &put, nullptr) && put == size;
    CloseHandle(f);
    return ok;
}

// Copies the files on each run, over those already there, so an installed printer also gets the
// current driver. The printer itself is added only when it cannot be opened; an existing one keeps
// its port.
bool Install() {
    std::u16string own = OwnFolder(), dir = kDriverDir;
    // CreateDirectory makes one level at a time, so the path is built from the top. Searching from
    // index 3 skips the drive root: the first folder made is C:\Windows, the next
    // C:\Windows\System32. Folders that exist simply fail to be made, which does no harm.
    for (size_t at = dir.find(u'\\', 3); at != std::u16string::npos; at = dir.find(u'\\', at + 1))
        CreateDirectoryW(dir.substr(0, at).c_str(), nullptr);
    CreateDirectoryW(dir.c_str(), nullptr);
    for (const char16_t* file : {u"Jorrel.dll", u"Rendolf.dll"}) {
        std::u16string from = own + u"\\" + file, to = dir + u"\\" + file;
        // Only Jorrel.dll is required; a failed copy of the other file is passed over.
        if (!CopyFileW(from.c_str(), to.c_str(), FALSE) && file[0] == u'J') {
            std::fprintf(stderr, "sheethost: cannot copy %s (%u)\n", Utf8(from).c_str(), GetLastError());
            return false;
        }
    }
    if (!g_host.opt.ini.empty()) {
        // The target name is fixed, whatever the given file is called.
        std::u16string to = dir + u"\\Sarvik.ini";
        if (!CopyFileW(WinPath(g_host.opt.ini).c_str(), to.c_str(), FALSE)) {
            std::fprintf(stderr, "sheethost: cannot copy the ini file (%u)\n", GetLastError());
            return false;
        }
    }
    HANDLE h = nullptr;
    PRINTER_DEFAULTSW def{nullptr, nullptr, PRINTER_ACCESS_USE};
    // Opening the printer is the test for its presence.
    if (OpenPrinterW(const_cast<LPWSTR>(kModel), &h, &def)) {
        ClosePrinter(h);
        return true;
    }
    std::u16string driverPath = dir + u"\\Jorrel.dll";
    if (!PlatTestAddPrinter(kModel, kModel, driverPath.c_str(), g_host.opt.port.c_str())) {
        std::fprintf(stderr, "sheethost: cannot add the printer (%u)\n", GetLastError());
        return false;
    }
    return true;
}

const char* ReasonName(WORD r) {
    switch (r) {
        case PROPSHEETUI_REASON_INIT: return "INIT";
        case PROPSHEETUI_REASON_GET_INFO_HEADER: return "GET_INFO_HEADER";
        case PROPSHEETUI_REASON_DESTROY: return "DESTROY";
        case PROPSHEETUI_REASON_SET_RESULT: return "SET_RESULT";
        default: return "OTHER";
    }
}

// Between compstui and the driver at INIT: notes each page's template as it goes by.
LONG_PTR CALLBACK RecordPages(HANDLE h, UINT function, LPARAM l1, LPARAM l2) {
    if (function == CPSFUNC_ADD_PROPSHEETPAGEW && l1) {
        auto* p = reinterpret_cast<const PROPSHEETPAGEW*>(l1);
        // A template may be a resource number or a pointer; only numbers can be noted. The list
        // index is later used as the page index, so the order of adding matters.
        if (IS_INTRESOURCE(p->pszTemplate))
            g_host.templates.push_back(static_cast<int>(reinterpret_cast<ULONG_PTR>(p->pszTemplate)));
    }
    return g_host.compstui(h, function, l1, l2);
}

// Stands in for the driver's sheet function when compstui calls. During INIT it swaps in
// RecordPages, so the pages the driver adds pass through it; the other reasons go to the driver
// unaltered.
LONG CALLBACK HostSheet(PPROPSHEETUI_INFO info, LPARAM lParam) {
    if (info && info->Reason == PROPSHEETUI_REASON_INIT) {
        g_host.compstui = info->pfnComPropSheet;
        info->pfnComPropSheet = RecordPages;
    }
    LONG r = g_host.sheet(info, lParam);
    // Puts compstui's own pointer back before returning, so the replacement lasts only for the
    // driver's INIT call.
    if (info && info->Reason == PROPSHEETUI_REASON_INIT) info->pfnComPropSheet = g_host.compstui;
    // Result is read after the driver's call, and OK here is what wWinMain later needs for exit
    // code 0.
    if (info && info->Reason == PROPSHEETUI_REASON_SET_RESULT && lParam &&
        reinterpret_cast<SETRESULT_INFO*>(lParam)->Result == CPSUI_OK)
        g_host.ok = true;
    if (info && info->Reason == PROPSHEETUI_REASON_SET_RESULT && lParam)
        std::printf("reason SET_RESULT %ld %ld\n", static_cast<long>(reinterpret_cast<SETRESULT_INFO*>(lParam)->Result),
                    static_cast<long>(r));
    else
        std::printf("reason %s %ld\n", info ? ReasonName(info->Reason) : "none", static_cast<long>(r));
    // Redirected output is buffered; flushing gets each reason out before the next call.
    std::fflush(stdout);
    return r;
}

HWND CurrentPage(HWND sheet) { return reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0)); }

// Finds the page by comparing window handles, since the list holds only template numbers in page
// order. Gives 0 when no page matches.
int CurrentTemplate(HWND sheet) {
    HWND page = CurrentPage(sheet);
    for (size_t i = 0; i < g_host.templates.size(); ++i)
        if (reinterpret_cast<HWND>(SendMessageW(sheet, PSM_INDEXTOHWND, i, 0)) == page) return g_host.templates[i];
    return 0;
}

// The sheet window with all its children as a PNG file.
bool SaveWindowPicture(HWND sheet, const std::u16string& path) { return PlatSaveWindowPng(sheet, path.c_str()) != FALSE; }

// Does nothing without --png, so a script with png steps also runs without a picture folder. A
// failed picture is noted in g_host.failed and does not stop the run.
void Picture(HWND sheet, const std::u16string& name) {
    if (g_host.opt.png.empty()) return;
    std::u16string path = WinPath(g_host.opt.png) + u"\\" + name + u".png";
    if (!SaveWindowPicture(sheet, path)) {
        std::fprintf(stderr, "sheethost: no picture %s (%u)\n", Utf8(path).c_str(), GetLastError());
        g_host.failed = true;
        return;
    }
    ++g_host.pngCount;
}

// The default picture name, made from the sheet kind and the template number: template 101 of the
// document sheet would give "doc-101".
std::u16string PageName(HWND sheet) {
    WCHAR n[40];
    wsprintfW(n, u"%s-%d", g_host.opt.device ? u"dev" : u"doc", CurrentTemplate(sheet));
    return n;
}

// Runs one step on the page shown at that moment. "select 1005 2" splits into the command "select"
// and the rest "1005 2", from which the control ID 1005 and the value 2 are read. Returns false
// for an unknown command, a control missing from the page or a value missing from the list.
bool RunStep(HWND sheet, const std::u16string& line) {
    std::u16string cmd = line.substr(0, line.find(u' '));
    std::u16string rest = line.size() > cmd.size() ? line.substr(cmd.size() + 1) : u"";
    int id = _wtoi(rest.c_str());
    HWND page = CurrentPage(sheet);
    // Looked up for each step, but only the control commands use it; page, png, ok and cancel work
    // without one.
    HWND item = page ? GetDlgItem(page, id) : nullptr;
    if (cmd == u"page") {
        SendMessageW(sheet, PSM_SETCURSEL, static_cast<WPARAM>(id), 0);
    } else if (cmd == u"click" || cmd == u"check" || cmd == u"uncheck") {
        if (!item) return false;
        if (cmd != u"click") {
            bool on = cmd == u"check";
            // A click toggles the box, so one that already has the wanted state must be left
            // alone. That counts as success.
            if ((IsDlgButtonChecked(page, id) == BST_CHECKED) == on) return true;
        }
        SendMessageW(item, BM_CLICK, 0, 0);
    } else if (cmd == u"select") {
        if (!item) return false;
        LONG value = _wtoi(rest.substr(rest.find(u' ') + 1).c_str());
        int n = static_cast<int>(SendMessageW(item, CB_GETCOUNT, 0, 0));
        int at = -1;
        // The value is compared with the item data, not with the position or label. If several
        // items carry it, the last one is chosen.
        for (int i = 0; i < n; ++i)
            if (static_cast<LONG>(SendMessageW(item, CB_GETITEMDATA, i, 0)) == value) at = i;
        if (at < 0) return false;
        SendMessageW(item, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
        // CB_SETCURSEL does not notify the parent, so the selection change is sent by hand;
        // without it the page would not learn of the choice.
        SendMessageW(page, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(item));
    } else if (cmd == u"type") {
        if (!item) return false;
        SetFocus(item);
        // Selects the whole content, so that typing replaces the old text instead of adding to it.
        SendMessageW(item, EM_SETSEL, 0, -1);
        PlatTestType(rest.substr(rest.find(u' ') + 1).c_str());
    } else if (cmd == u"png") {
        Picture(sheet, rest.empty() ? PageName(sheet) : rest);
    } else if (cmd == u"ok") {
        PropSheet_PressButton(sheet, PSBTN_OK);
    } else if (cmd == u"cancel") {
        PropSheet_PressButton(sheet, PSBTN_CANCEL);
    } else {
        return false;
    }
    PlatTestPump();
    return true;
}

// Called when the sheet's modal loop has nothing to do: runs the script (or the tour of the
// pages), ending with OK or Cancel. FALSE gives the sheet up.
BOOL Responder(HWND modal, void*) {
    // The script or tour is run once. If the sheet is still open and asks again, FALSE is the
    // answer.
    static bool done = false;
    if (done) return FALSE;
    done = true;
    HWND sheet = modal;
    if (g_host.opt.script.empty()) {
        for (size_t i = 0; i < g_host.templates.size(); ++i) {
            RunStep(sheet, u"page " + std::u16string(1, static_cast<char16_t>(u'0' + i)));
            Picture(sheet, PageName(sheet));
        }
        RunStep(sheet, u"ok");
        return TRUE;
    }
    // A failed step is reported and the next one still runs, so one run can show several failures.
    // The first ok or cancel ends the script, and later steps are not run; a script with neither
    // ends in FALSE.
    for (const std::u16string& step : g_host.steps) {
        if (!RunStep(sheet, step)) {
            std::fprintf(stderr, "sheethost: step failed: %s\n", Utf8(step).c_str());
            g_host.failed = true;
        }
        if (step == u"ok" || step == u"cancel") return TRUE;
    }
    return FALSE;
}

// Fills g_host.steps with one UTF-16 string for each line that is neither empty nor a comment.
// Trailing spaces are removed but leading ones are not, so the # of a comment must be the first
// character.
bool ReadScript() {
    std::vector<BYTE> bytes;
    if (!ReadFileBytes(WinPath(g_host.opt.script), bytes)) return false;
    std::string text(bytes.begin(), bytes.end());
    size_t at = 0;
    // The last line needs no line feed. For "ok\n" the first pass ends at 2 and sets at to 3, the
    // second finds an empty line and sets at to 4, which ends the loop.
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        at = end + 1;
        if (line.empty() || line[0] == '#') continue;
        int n = MultiByteToWideChar(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), nullptr, 0);
        std::u16string w(static_cast<size_t>(n), u'\0');
        MultiByteToWideChar(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), w.data(), n);
        g_host.steps.push_back(w);
    }
    return true;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: sheethost [--device] [--port P] [--ini FILE] [--devmode-in F] [--devmode-out F] "
                 "[--script F] [--png DIR]\n");
    // The exit code for a bad command line, passed on by wWinMain.
    return 2;
}

}  // namespace

// Works in a fixed order: options and script, installation, loading, the sheet, then the results.
// Exit code 2 means bad options or input files, 3 a failed installation, load, printer open or
// DEVMODE write, 4 a failed step or picture, and 1 a sheet that did not end with OK.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    Options& o = g_host.opt;
    for (int i = 1; i < __argc; ++i) {
        std::u16string a = __wargv[i];
        // Takes the next argument as the option's value. The index is captured by reference, so
        // the loop then skips that argument; an option at the end without a value is refused.
        auto value = [&](std::u16string& into) {
            if (i + 1 >= __argc) return false;
            into = __wargv[++i];
            return true;
        };
        bool ok = true;
        if (a == u"--device") o.device = true;
        else if (a == u"--port") ok = value(o.port);
        else if (a == u"--ini") ok = value(o.ini);
        else if (a == u"--devmode-in") ok = value(o.devmodeIn);
        else if (a == u"--devmode-out") ok = value(o.devmodeOut);
        else if (a == u"--script") ok = value(o.script);
        else if (a == u"--png") ok = value(o.png);
        else ok = false;
        if (!ok) return Usage();
    }
    // Read before Install, so an unreadable script changes nothing on the machine.
    if (!o.script.empty() && !ReadScript()) {
        std::fprintf(stderr, "sheethost: cannot read the script\n");
        return 2;
    }
    if (!o.png.empty()) CreateDirectoryW(WinPath(o.png).c_str(), nullptr);
    if (!Install()) return 3;
    std::u16string jorrelPath = std::u16string(kDriverDir) + u"\\Jorrel.dll";
    // Loads the installed copy from the driver folder, not the one beside the program, so Install
    // has to come first.
    HMODULE jorrel = LoadLibraryW(jorrelPath.c_str());
    HMODULE compstui = LoadLibraryW(u"compstui.dll");
    using Sheet_t = LONG(WINAPI*)(HWND, PFNPROPSHEETUI, LPARAM, LPDWORD);
    auto common = compstui ? reinterpret_cast<Sheet_t>(
                                 reinterpret_cast<void (*)()>(GetProcAddress(compstui, "CommonPropertySheetUIW")))
                           : nullptr;
    g_host.sheet = jorrel ? reinterpret_cast<PFNPROPSHEETUI>(reinterpret_cast<void (*)()>(GetProcAddress(
                                jorrel, o.device ? "DrvDevicePropertySheets" : "DrvDocumentPropertySheets")))
                          : nullptr;
    if (!g_host.sheet || !common) {
        std::fprintf(stderr, "sheethost: cannot load the driver or compstui (%u)\n", GetLastError());
        return 3;
    }
    HANDLE printer = nullptr;
    PRINTER_DEFAULTSW def{nullptr, nullptr, PRINTER_ALL_ACCESS};
    if (!OpenPrinterW(const_cast<LPWSTR>(kModel), &printer, &def)) return 3;
    // Both buffers must outlive the call to common, because the header holds plain pointers into
    // them.
    std::vector<BYTE> in, out(5096);
    DOCUMENTPROPERTYHEADER doc{sizeof doc, 0, printer, const_cast<LPWSTR>(kModel), nullptr,
                               reinterpret_cast<PDEVMODEW>(out.data()), static_cast<DWORD>(out.size()),
                               DM_IN_PROMPT | DM_OUT_BUFFER};
    DEVICEPROPERTYHEADER dev{sizeof dev, 0, printer, const_cast<LPWSTR>(kModel)};
    if (!o.devmodeIn.empty()) {
        // A file shorter than the public DEVMODEW part is refused, since its fields could not all
        // be read.
        if (!ReadFileBytes(WinPath(o.devmodeIn), in) || in.size() < sizeof(DEVMODEW)) {
            std::fprintf(stderr, "sheethost: cannot read the DEVMODE\n");
            return 2;
        }
        doc.pdmIn = reinterpret_cast<PDEVMODEW>(in.data());
        doc.fMode |= DM_IN_BUFFER;
    } else {
        // The driver's defaults, as DocumentProperties gives them to an application.
        auto* o2 = reinterpret_cast<DEVMODEW*>(out.data());
        // The public and driver parts together fill the buffer's 5096 bytes. DM_IN_BUFFER stays
        // off here, so no input DEVMODE is announced.
        o2->dmSize = sizeof(DEVMODEW);
        o2->dmDriverExtra = 5096 - sizeof(DEVMODEW);
    }
    // Must be set before common is called: that call runs the modal sheet and returns only after
    // it has ended.
    PlatTestSetModalResponder(Responder, nullptr);
    DWORD result = 0;
    // HostSheet is passed where the driver's function would go, and the parameter is the header
    // for the chosen kind of sheet.
    LONG r = common(nullptr, HostSheet, o.device ? reinterpret_cast<LPARAM>(&dev) : reinterpret_cast<LPARAM>(&doc),
                    &result);
    std::printf("result %lu\n", static_cast<unsigned long>(result));
    // Applies to the document sheet only. The full 5096-byte buffer is written, whatever sizes the
    // DEVMODE in it states and however the sheet ended.
    if (!o.device && !o.devmodeOut.empty() &&
        !WriteFileBytes(WinPath(o.devmodeOut), out.data(), static_cast<DWORD>(out.size())))
        return 3;
    if (!o.png.empty()) std::printf("pictures %d\n", g_host.pngCount);
    ClosePrinter(printer);
    FreeLibrary(compstui);
    // g_host.sheet points into this library, so it may be unloaded only after the sheet has ended.
    FreeLibrary(jorrel);
    // Tested first, so a failed step or picture outweighs an OK.
    if (g_host.failed) return 4;
    return r >= 0 && g_host.ok ? 0 : 1;
}
