/*
 * Installs, updates and removes a printer driver with its printers, language monitor and help
 * file. Installing and updating build a command line for rundll32, and removing the staged package
 * builds one for pnputil; these go through Execute, which waits for the program to end. The
 * removals call the spooler directly, with List fetching its records in two calls. Printers have
 * to go before their driver, because the spooler refuses to delete a driver in use. Shared files
 * are deleted only after their owner is gone and the remaining drivers or monitors have been
 * searched for them.
 */
#include "setupprt.h"

#include <shellapi.h>
#include <winspool.h>

#include <cstring>
#include <vector>

#include "setupinf.h"

namespace {

// Drops the folder, so that the same file compares equal wherever it is listed: C:\a\x.chm gives
// x.chm.
std::string FileNameOf(const std::string& path) {
    return SplitFilePath(path.c_str(), ORSKL_PATH_NAME | ORSKL_PATH_EXT);
}

// A file name alone: no folder, drive or parent part.
bool IsBareFileName(const char* name) {
    // The two dot names contain no separator but stand for folders, so they are refused by name.
    if (!name || !*name || strcmp(name, ".") == 0 || strcmp(name, "..") == 0) return false;
    for (const char* p = name; *p; p = NextChar(p))
        if (NextChar(p) - p == 1 && (*p == '\\' || *p == '/' || *p == ':')) return false;
    return true;
}

// The spooler's A functions take writable texts.
std::vector<char> Text(const std::string& s) { return std::vector<char>(s.c_str(), s.c_str() + s.size() + 1); }

// A spooler enumeration: the size query, then the records.
struct Listing {
    // Tells an empty list from a failed query when needed is 0: with nothing to list, the size
    // query itself succeeds.
    BOOL first = FALSE;  // the size query's result
    BOOL ok = FALSE;
    DWORD needed = 0, count = 0;
    // Holds the records and also the texts their pointers lead to, so it must outlive any use of
    // either.
    std::vector<BYTE> buf;
};

// The first call asks for the size, the second fills the buffer. If the list grows in between, the
// second call fails and ok stays FALSE.
template <class Call>
Listing List(Call call) {
    Listing l;
    l.first = call(nullptr, 0, &l.needed, &l.count);
    if (l.needed == 0) return l;
    l.buf.resize(l.needed);
    l.ok = call(l.buf.data(), l.needed, &l.needed, &l.count);
    // A count of 0 keeps loops over the records from reading a buffer that was not filled.
    if (!l.ok) l.count = 0;
    return l;
}

// Level 3 is asked for because its records carry the help file and the dependent files, which the
// callers search.
Listing Drivers(char* env) {
    return List([env](LPBYTE b, DWORD n, LPDWORD needed, LPDWORD count) {
        return EnumPrinterDriversA(nullptr, env, 3, b, n, needed, count);
    });
}

}  // namespace

// The spooler keeps drivers and monitors per environment, so the methods here work on the x64 ones
// alone.
std::string CSetupPrt::GetEnvironment() {
    const char* env = "Windows x64";
    OrskellLog("CSetupPrt::GetEnvironment ret=%s\r\n", env);
    return env;
}

// TRUE means that the program was started, not that it succeeded: its exit code is not read. The
// wait has no time limit, so the caller is held until the program ends.
BOOL CSetupPrt::Execute(const char* program, const std::string& parameters, ULONG mask, DWORD& error) {
    // By full path: the shell would look in this program's own folder first.
    char system[MAX_PATH + 1] = {};
    UINT n = GetSystemDirectoryA(system, MAX_PATH);
    std::string file = n && n < MAX_PATH ? std::string(system) + "\\" + program : std::string(program);
    SHELLEXECUTEINFOA info = {};
    info.cbSize = sizeof info;
    info.fMask = mask;
    info.lpFile = file.c_str();
    info.lpParameters = parameters.c_str();
    info.nShow = SW_HIDE;
    BOOL started = ShellExecuteExA(&info);
    if (started) {
        // The handle is filled in only if the mask has SEE_MASK_NOCLOSEPROCESS, and it can be null
        // even then, in which case there is nothing to wait for.
        if (info.hProcess) {
            WaitForSingleObject(info.hProcess, INFINITE);
            CloseHandle(info.hProcess);
        }
        error = 0;
    } else {
        error = GetLastError();
    }
    return started;
}

// The INF must have been parsed before, since the model and the INF path come from parseInf and an
// empty one is refused. With model "ABC 100" and both names null, the command gets /b "ABC 100",
// /r "FILE:" and /m "ABC 100".
BOOL CSetupPrt::CommandInstall(CParseInf* parseInf, const char* portName, const char* printerName) {
    if (!parseInf) {
        OrskellLog("CSetupPrt::CommandInstall pParseInf is NULL ret=%d\r\n", 0);
        return FALSE;
    }
    std::string model = parseInf->GetDriverName();
    std::string printer = printerName && *printerName ? printerName : model;
    std::string port = portName && *portName ? portName : "FILE:";
    // Every text goes inside double quotes of the command.
    if (!IsCommandSafeName(printer) || !IsCommandSafeName(port) || !IsCommandSafeName(model) ||
        !IsCommandSafeName(parseInf->m_strInfPath)) {
        OrskellLog("CSetupPrt::CommandInstall Invalid Name ret=%d\r\n", 0);
        return FALSE;
    }
    char command[4 * MAX_PATH + 128];
    snprintf(command, sizeof command, "printui.dll,PrintUIEntry /z /if /b \"%s\" /f \"%s\" /r \"%s\" /m \"%s\"",
             printer.c_str(), parseInf->m_strInfPath.c_str(), port.c_str(), model.c_str());
    OrskellLog("CSetupPrt::CommandInstall Command=%s\r\n", command);
    DWORD error = 0;
    BOOL started = Execute("rundll32.exe", command, SEE_MASK_NOCLOSEPROCESS, error);
    OrskellLog("CSetupPrt::CommandInstall ret=%d, errcode=%d\r\n", started, int(error));
    return started;
}

// Adds the driver of the INF without creating a printer. The staged package of the same INF is
// taken out first.
BOOL CSetupPrt::CommandUpdate(CParseInf* parseInf) {
    if (!parseInf) {
        OrskellLog("CSetupPrt::CommandUpdate pParseInf is NULL ret=%d\r\n", 0);
        return FALSE;
    }
    std::string model = parseInf->GetDriverName();
    std::string help;
    GetHelpPath(model.c_str(), help);
    BOOL writable = FALSE;
    // A help file that cannot be opened for writing, such as one in use, stops the update before
    // anything has been changed. A missing help file does not.
    if (!help.empty() && CheckExistentFile(help.c_str(), &writable) && !writable) {
        OrskellLog("CSetupPrt::CommandUpdate CheckExistentFile bWriteAccess=%d\r\n", 0);
        return FALSE;
    }
    // The result is ignored, because an INF that was never staged is no reason to stop.
    DeleteDriverStore(parseInf->m_strInfPath.c_str());
    if (!IsCommandSafeName(model) || !IsCommandSafeName(parseInf->m_strInfPath)) {
        OrskellLog("CSetupPrt::CommandUpdate Invalid Name ret=%d\r\n", 0);
        return FALSE;
    }
    char command[2 * MAX_PATH + 64];
    snprintf(command, sizeof command, "printui.dll,PrintUIEntry /ia /f \"%s\" /m \"%s\"",
             parseInf->m_strInfPath.c_str(), model.c_str());
    OrskellLog("CSetupPrt::CommandUpdate Command=%s\r\n", command);
    DWORD error = 0;
    BOOL started = Execute("rundll32.exe", command, SEE_MASK_NOCLOSEPROCESS, error);
    OrskellLog("CSetupPrt::CommandUpdate ret=%d, errcode=%d\r\n", started, int(error));
    return started;
}

// Takes the driver's name, not a printer's, and deletes each local printer that uses it. If the
// first of three cannot be opened, the other two are still tried and the result is FALSE; a failed
// DeletePrinter ends the loop at once.
BOOL CSetupPrt::UninstallPrinter(const char* name) {
    if (!name) {
        OrskellLog("CSetupPrt::UninstallPrinter pszName is NULL ret=%d\r\n", 0);
        return FALSE;
    }
    OrskellLog("CSetupPrt::UninstallPrinter pszName=%s\r\n", name);
    std::string env = GetEnvironment();
    std::vector<char> e = Text(env);
    char* envText = e.data();
    Listing l = List([envText](LPBYTE b, DWORD n, LPDWORD needed, LPDWORD count) {
        return EnumPrintersA(PRINTER_ENUM_LOCAL, envText, 2, b, n, needed, count);
    });
    if (l.needed == 0) {
        OrskellLog("CSetupPrt::UninstallPrinter EnumPrinters Error ret=%d, errorcode=%d\r\n", l.first,
                   int(GetLastError()));
        // With no printers at all the size query succeeds, so this returns TRUE: there was nothing
        // to remove.
        return l.first;
    }
    DWORD error = 0;
    bool unopened = false;
    BOOL result = l.ok;
    if (result) {
        auto* printers = reinterpret_cast<PRINTER_INFO_2A*>(l.buf.data());
        for (DWORD i = 0; i < l.count && result; ++i) {
            const PRINTER_INFO_2A& p = printers[i];
            if (!p.pDriverName || !p.pPrinterName || strcmp(p.pDriverName, name) != 0) continue;
            HANDLE printer = nullptr;
            // DeletePrinter works only on a handle opened with administrative access, which the
            // default rights do not give.
            PRINTER_DEFAULTSA defaults = {nullptr, nullptr, PRINTER_ALL_ACCESS};
            if (!OpenPrinterA(p.pPrinterName, &printer, &defaults)) {
                // The removal fails once the others were tried: the driver would stay in use.
                unopened = true;
                OrskellLog("CSetupPrt::UninstallPrinter OpenPrinter pPrinterName=%s, errcode=%d\r\n", p.pPrinterName,
                           int(GetLastError()));
                continue;
            }
            result = DeletePrinter(printer);
            // Read before ClosePrinter, which could replace the error.
            error = GetLastError();
            ClosePrinter(printer);
            OrskellLog("CSetupPrt::UninstallPrinter DeletePrinter pPrinterName=%s, ret=%d, errcode=%d\r\n",
                       p.pPrinterName, result, int(error));
        }
        if (unopened) result = FALSE;
    }
    OrskellLog("CSetupPrt::UninstallPrinter ret=%d, errcode=%d\r\n", result, int(error));
    return result;
}

// Searches the help file and dependent files of every listed driver by name, ignoring case and
// folder. Called once the driver is deleted, so that its own entry no longer counts.
bool CSetupPrt::DriverListsFile(const std::string& file) {
    std::string env = GetEnvironment();
    std::vector<char> e = Text(env);
    Listing l = Drivers(e.data());
    auto* drivers = reinterpret_cast<DRIVER_INFO_3A*>(l.buf.data());
    std::string name = FileNameOf(file);
    for (DWORD i = 0; i < l.count; ++i) {
        if (drivers[i].pHelpFile && lstrcmpiA(FileNameOf(drivers[i].pHelpFile).c_str(), name.c_str()) == 0) return true;
        // The files are texts laid end to end, and an empty one closes the list: "a.dll", "b.chm",
        // "".
        for (const char* d = drivers[i].pDependentFiles; d && *d; d += strlen(d) + 1)
            if (lstrcmpiA(FileNameOf(d).c_str(), name.c_str()) == 0) return true;
    }
    return false;
}

BOOL CSetupPrt::UninstallPrinterDriverEx(const char* name) {
    if (!name) {
        OrskellLog("CSetupPrt::UninstallPrinterDriverEx pszName is NULL ret=%d\r\n", 0);
        return FALSE;
    }
    OrskellLog("CSetupPrt::UninstallPrinterDriverEx pszName=%s\r\n", name);
    std::string help;
    // Must come before the deletion, because the spooler forgets the help path along with the
    // driver.
    GetHelpPath(name, help);
    std::string env = GetEnvironment();
    std::vector<char> e = Text(env), n = Text(name);
    typedef BOOL(WINAPI * PFN_DeletePrinterDriverExA)(LPSTR, LPSTR, LPSTR, DWORD, DWORD);
    // Takes no reference on the module, so there is nothing to free afterwards.
    HMODULE spooler = GetModuleHandleA("winspool.drv");
    auto deleteEx = spooler ? reinterpret_cast<PFN_DeletePrinterDriverExA>(reinterpret_cast<void (*)()>(
                                  GetProcAddress(spooler, "DeletePrinterDriverExA")))
                            : nullptr;
    BOOL result;
    if (deleteEx) {
        OrskellLog("CSetupPrt::UninstallPrinterDriverEx DeletePrinterDriverEx() \r\n");
        // The spooler deletes the driver's files that no other driver uses.
        result = deleteEx(nullptr, e.data(), n.data(), DPD_DELETE_UNUSED_FILES, 0);
    } else {
        OrskellLog("CSetupPrt::UninstallPrinterDriverEx DeletePrinterDriver() \r\n");
        result = DeletePrinterDriverA(nullptr, e.data(), n.data());
    }
    DWORD error = result ? 0 : GetLastError();
    if (result) {
        OrskellLog("CSetupPrt::UninstallPrinterDriverEx CheckExistentFile\r\n");
        // A help file another driver still lists stays.
        if (!help.empty() && CheckExistentFile(help.c_str()) && !DriverListsFile(help)) {
            // A read-only file could not be deleted, so the attribute goes first.
            BOOL r = SetFileAttributesA(help.c_str(), FILE_ATTRIBUTE_NORMAL);
            OrskellLog("CSetupPrt::UninstallPrinterDriverEx SetFileAttributes ret=%d, errcode=%d\r\n", r,
                       int(r ? 0 : GetLastError()));
            // A null target means deletion, here at the next restart, so a help file that is open
            // now does not get in the way. Failure is logged but leaves the result as it is.
            r = MoveFileExA(help.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
            OrskellLog("CSetupPrt::UninstallPrinterDriverEx MoveFileEx ret=%d, errcode=%d\r\n", r,
                       int(r ? 0 : GetLastError()));
        }
    } else if (error == ERROR_UNKNOWN_PRINTER_DRIVER) {
        // A driver the spooler does not know counts as removed, so running the removal twice
        // succeeds.
        result = TRUE;
    }
    OrskellLog("CSetupPrt::UninstallPrinterDriverEx ret=%d, errcode=%d\r\n", result, int(error));
    return result;
}

// Expects a bare file name, which is compared without case against the DLL names of the installed
// monitors.
bool CSetupPrt::MonitorUsesFile(const std::string& file) {
    Listing l = List([](LPBYTE b, DWORD n, LPDWORD needed, LPDWORD count) {
        return EnumMonitorsA(nullptr, 2, b, n, needed, count);
    });
    if (l.needed && !l.ok) return true;  // not known: the file stays
    auto* monitors = reinterpret_cast<MONITOR_INFO_2A*>(l.buf.data());
    for (DWORD i = 0; i < l.count; ++i)
        if (monitors[i].pDLLName && lstrcmpiA(FileNameOf(monitors[i].pDLLName).c_str(), file.c_str()) == 0) return true;
    return false;
}

// The monitor is deleted before its DLL, since the spooler lists and may have loaded that file
// until then. The result covers the monitor alone; what happens to the DLL is just logged.
BOOL CSetupPrt::UninstallLanguageMonitor(const char* name, const char* dllName) {
    if (!name) {
        OrskellLog("CSetupPrt::UninstallLanguageMonitor pszName is NULL  ret=%d\r\n", 0);
        return FALSE;
    }
    OrskellLog("CSetupPrt::UninstallLanguageMonitor pszName =%s\r\n", name);
    std::string env = GetEnvironment();
    std::vector<char> e = Text(env), n = Text(name);
    BOOL deleted = DeleteMonitorA(nullptr, e.data(), n.data());
    DWORD error = deleted ? 0 : GetLastError();
    // An unknown monitor counts as removed, so a DLL left behind by an earlier run is still dealt
    // with below.
    BOOL result = deleted || error == ERROR_UNKNOWN_PRINT_MONITOR ? TRUE : FALSE;
    if (!dllName) {
        OrskellLog("CSetupPrt::UninstallLanguageMonitor pszDLLName is NULL  ret=%d\r\n", result);
    } else if (result) {
        // Only a file of the system folder that no monitor still loads.
        if (!IsBareFileName(dllName) || MonitorUsesFile(dllName)) {
            OrskellLog("CSetupPrt::UninstallLanguageMonitor File Kept pszDLLName =%s\r\n", dllName);
        } else {
            char system[4096] = {};
            UINT len = GetSystemDirectoryA(system, sizeof system);
            std::string path = len && len < sizeof system ? std::string(system) + "\\" + dllName : std::string();
            OrskellLog("CSetupPrt::UninstallLanguageMonitor File Delete pszDLLName =%s\r\n", path.c_str());
            // Keeps an error of an earlier call out of the log line when the path is empty and no
            // deletion is tried.
            SetLastError(0);
            BOOL r = path.empty() ? FALSE : DeleteFileA(path.c_str());
            OrskellLog("CSetupPrt::UninstallLanguageMonitor File Delete ret=%d, errcode=%d\r\n", r, int(GetLastError()));
        }
    }
    OrskellLog("CSetupPrt::UninstallLanguageMonitor ret=%d, errcode=%d\r\n", result, int(error));
    return result;
}

// The result says whether the drivers could be listed, not whether a help file was found; callers
// test helpPath for that. It should come in empty, since an old value is not cleared and would end
// the search at the first matching driver.
BOOL CSetupPrt::GetHelpPath(const char* name, std::string& helpPath) {
    if (!name) {
        OrskellLog("CSetupPrt::GetHelpPath pszName is NULL ret=%d\r\n", 0);
        return FALSE;
    }
    OrskellLog("CSetupPrt::GetHelpPath pszName=%s\r\n", name);
    std::string env = GetEnvironment();
    std::vector<char> e = Text(env);
    Listing l = Drivers(e.data());
    if (l.needed == 0) {
        OrskellLog("CSetupPrt::GetHelpPath EnumPrinterDrivers Error ret=%d, errorcode=%d\r\n", l.first,
                   int(GetLastError()));
        return l.first;
    }
    BOOL result = l.ok;
    auto* drivers = reinterpret_cast<DRIVER_INFO_3A*>(l.buf.data());
    for (DWORD i = 0; i < l.count; ++i) {
        const DRIVER_INFO_3A& d = drivers[i];
        OrskellLog("CSetupPrt::GetHelpPath pName=%s\r\n", d.pName ? d.pName : "");
        if (!d.pName || strcmp(d.pName, name) != 0) continue;
        // The driver's own help file entry wins; the dependent files are searched only when it is
        // missing or empty.
        if (d.pHelpFile && *d.pHelpFile) helpPath = d.pHelpFile;
        else GetHelpPathFromDependentFiles(d.pDependentFiles, helpPath);
        // Several records can carry the same driver name, so the search goes on until one yields a
        // path.
        if (!helpPath.empty()) break;
    }
    OrskellLog("CSetupPrt::GetHelpPath strHelpPath=%s\r\n", helpPath.c_str());
    return result;
}

// Takes the first dependent file with the extension .chm in any case. From "a.dll", "b.CHM",
// "c.chm" it picks b.CHM; with no match helpPath is left as it was.
BOOL CSetupPrt::GetHelpPathFromDependentFiles(const char* dependentFiles, std::string& helpPath) {
    if (!dependentFiles) {
        OrskellLog("CSetupPrt::GetHelpPathFromDependentFiles pszpDependentFiles is NULL ret=%d\r\n", 0);
        return FALSE;
    }
    for (const char* work = dependentFiles; *work; work += strlen(work) + 1) {
        OrskellLog("CSetupPrt::GetHelpPathFromDependentFiles pWork=%s\r\n", work);
        if (lstrcmpiA(SplitFilePath(work, ORSKL_PATH_EXT).c_str(), ".chm") == 0) {
            helpPath = work;
            OrskellLog("CSetupPrt::GetHelpPathFromDependentFiles strHelpPath=%s\r\n", helpPath.c_str());
            return TRUE;
        }
    }
    OrskellLog("CSetupPrt::GetHelpPathFromDependentFiles strHelpPath=%s\r\n", helpPath.c_str());
    return FALSE;
}

BOOL CSetupPrt::DeleteDriverStore(const char* infPath) {
    if (!infPath) {
        OrskellLog("CSetupPrt::DeleteDriverStore pszInfPath is NULL ret=%d\r\n", 0);
        return FALSE;
    }
    if (!ORSKL_OS_IS_VISTA_OR_LATER(m_dwOSVer)) {
        OrskellLog("CSetupPrt::DeleteDriverStore not supported OS ret=%d\r\n", 0);
        return FALSE;
    }
    CSetupInf setup(m_dwOSVer);
    std::string staged = setup.GetSystemInfPath(infPath);
    if (staged.empty()) {
        OrskellLog("CSetupPrt::DeleteDriverStore not found OEM inf ret=%d\r\n", 0);
        return FALSE;
    }
    // The TRUE makes the copy fail if the target exists, so this fills in the staged INF only
    // where the file is missing.
    CopyFileA(infPath, staged.c_str(), TRUE);
    // pnputil wants the published name without its folder: C:\Windows\INF\oem12.inf becomes -f -d
    // "oem12.inf".
    std::string params = "-f -d \"" + SplitFilePath(staged.c_str(), ORSKL_PATH_NAME | ORSKL_PATH_EXT) + "\"";
    OrskellLog("CSetupPrt::DeleteDriverStore Command=%s\r\n", params.c_str());
    DWORD error = 0;
    BOOL started = Execute("pnputil.exe", params, SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI, error);
    OrskellLog("CSetupPrt::DeleteDriverStore ret=%d, errcode=%d\r\n", started, int(error));
    return started;
}
