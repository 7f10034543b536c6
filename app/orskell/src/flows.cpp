/*
 * Runs the program from the mutex to the exit code. Run calls InitInstance, which goes through the
 * checks in order and starts one flow, and then ExitInstance, whatever the outcome was. The steps
 * report through m_dwResult, to which bits are added and never removed, so the exit code shows how
 * far a run got. The flows rely on m_ParseInf having parsed the INF and on m_dwOSVer and m_dwMode
 * being set.
 */
#include "app.h"
#include "setupinf.h"
#include "setupprt.h"

DWORD COrskellApp::Run(const char* cmdLine) {
    m_strCmdLine = cmdLine ? cmdLine : "";
    m_hasCmdLine = cmdLine != nullptr;
    InitInstance();
    return ExitInstance();
}

BOOL COrskellApp::InitInstance() {
    m_strAppName = GetModulePath(nullptr, ORSKL_PATH_NAME);
    m_hMutex = CreateMutexA(nullptr, TRUE, m_strAppName.c_str());
    // GetLastError has to come straight after CreateMutexA, before another call can overwrite it.
    // A failed creation and a running instance give the same result bit.
    if (!m_hMutex || GetLastError() == ERROR_ALREADY_EXISTS) {
        m_dwResult |= ORSKL_RESULT_ALREADY_RUNNING;
        return FALSE;
    }
    OrskellLogOpen();
    m_logOpened = true;
    m_dwOSVer = GetOsVersionCode();
    if (!IsEnableOSVer()) {
        m_dwResult |= ORSKL_RESULT_OS_OR_START_FAILED;
        return FALSE;
    }
    if (!ParseCmdLine(m_hasCmdLine ? m_strCmdLine.c_str() : nullptr)) {
        m_dwResult |= ORSKL_RESULT_BAD_COMMAND_LINE;
        return FALSE;
    }
    if (!m_ParseInf.ParseInf(m_strInfPath.c_str(), m_dwOSVer, m_strDriverName.c_str())) {
        m_dwResult |= ORSKL_RESULT_BAD_INF;
        return FALSE;
    }
    // ParseCmdLine has let through exactly one flow bit, so the last branch can only be an
    // uninstall.
    if (m_dwMode & ORSKL_MODE_INSTALL) Install();
    else if (m_dwMode & ORSKL_MODE_UPDATE) Update();
    else Uninstall();
    return FALSE;
}

DWORD COrskellApp::ExitInstance() {
    if (m_hMutex) {
        ReleaseMutex(m_hMutex);
        CloseHandle(m_hMutex);
        m_hMutex = nullptr;
    }
    if (m_logOpened) OrskellLog("ExitCode     = 0x%08x\r\n", m_dwResult);
    return m_dwResult;
}

void COrskellApp::Install() {
    CSetupInf setup(m_dwOSVer);
    OrskellLog("COrskellApp::Install Start\r\n");
    CSetupPrt printer(m_dwOSVer);
    printer.DeleteDriverStore(m_strInfPath.c_str());
    setup.SetPnPReinstall(m_ParseInf.GetHardwareID("USBPRINT").c_str());

    // With ORSKL_MODE_INF, OS code 0x208 copies the INF first, as 0x208 & 0x210 is 0x200; 0x210
    // and 0x230 pass the Vista test and go straight to the printer command. ORSKL_MODE_COPYINFONLY
    // copies whatever the OS code and ends there.
    if ((m_dwMode & ORSKL_MODE_COPYINFONLY) ||
        ((m_dwMode & ORSKL_MODE_INF) && !ORSKL_OS_IS_VISTA_OR_LATER(m_dwOSVer))) {
        OrskellLog("COrskellApp::Install INF\r\n");
        BOOL copied = setup.CopyInf(m_strInfPath.c_str());
        m_dwResult |= copied ? ORSKL_RESULT_INF_COPIED : ORSKL_RESULT_INF_COPY_FAILED;
        if (m_dwMode & ORSKL_MODE_COPYINFONLY) {
            OrskellLog("COrskellApp::Install End ORSKL_MODE_COPYINFONLY ret=%d\r\n", copied);
            setup.Release();
            return;
        }
    }

    BOOL started = printer.CommandInstall(&m_ParseInf, m_strPortName.c_str(), m_strPrinterName.c_str());
    if (started) {
        m_dwResult |= ORSKL_RESULT_INF_COPIED;
        // The monitor and AddReg bits say that the INF names such entries, not that they were
        // installed. With both, a start adds 0x1 + 0x10 + 0x100 + 0x1000 + 0x10000 = 0x11111.
        if (!m_ParseInf.GetLanguageMonitorName().empty()) m_dwResult |= ORSKL_RESULT_MONITOR_NAMED;
        CStringArray addReg;
        if (m_ParseInf.GetAddReg(addReg) > 0) m_dwResult |= ORSKL_RESULT_ADDREG_NAMED;
        m_dwResult |= ORSKL_RESULT_INSTALL_STARTED | ORSKL_RESULT_PRINTER_STARTED;
    } else {
        m_dwResult |= ORSKL_RESULT_OS_OR_START_FAILED;
    }
    OrskellLog("COrskellApp::Install End ret=%d\r\n", started);
    setup.Release();
}

void COrskellApp::Update() {
    OrskellLog("COrskellApp::Update Start\r\n");
    CSetupPrt printer(m_dwOSVer);
    BOOL started = printer.CommandUpdate(&m_ParseInf);
    m_dwResult |= started ? ORSKL_RESULT_UPDATE_STARTED : ORSKL_RESULT_UPDATE_FAILED;
    OrskellLog("COrskellApp::Update End ret=%d\r\n", started);
}

void COrskellApp::Uninstall() {
    CSetupInf setup(m_dwOSVer);
    OrskellLog("COrskellApp::Uninstall Start\r\n");
    CSetupPrt printer(m_dwOSVer);
    BOOL last = FALSE;
    // The order matters: the spooler refuses to delete a driver that a printer still uses, and a
    // monitor that a driver still uses. A failure with the printers or the driver therefore ends
    // the flow at once.
    if (!(m_dwMode & ORSKL_MODE_COPYINFONLY)) {
        std::string model = m_ParseInf.GetDriverName();
        BOOL r = printer.UninstallPrinter(model.c_str());
        if (!r) {
            m_dwResult |= ORSKL_RESULT_PRINTERS_NOT_DELETED;
            OrskellLog("COrskellApp::Uninstall End UninstallPrinter Error ret=%d\r\n", r);
            setup.Release();
            return;
        }
        m_dwResult |= ORSKL_RESULT_PRINTERS_DELETED;
        Sleep(100);
        last = printer.UninstallPrinterDriverEx(model.c_str());
        if (!last) {
            m_dwResult |= ORSKL_RESULT_DRIVER_NOT_REMOVED;
            OrskellLog("COrskellApp::Uninstall End UninstallPrinterDriver Error ret=%d\r\n", 0);
            setup.Release();
            return;
        }
        m_dwResult |= ORSKL_RESULT_DRIVER_REMOVED;
        printer.DeleteDriverStore(m_strInfPath.c_str());
        std::string monitor, file;
        // An INF without a complete monitor entry sets neither monitor bit, and last keeps the
        // TRUE of the driver removal.
        if (m_ParseInf.GetLanguageMonitor(monitor, file)) {
            last = printer.UninstallLanguageMonitor(monitor.c_str(), file.c_str());
            m_dwResult |= last ? ORSKL_RESULT_MONITOR_REMOVED : ORSKL_RESULT_MONITOR_NOT_REMOVED;
        }
    }
    if (m_dwMode & (ORSKL_MODE_COPYINFONLY | ORSKL_MODE_INF)) {
        OrskellLog("COrskellApp::Uninstall INF\r\n");
        last = setup.RemoveInf(m_strInfPath.c_str());
        m_dwResult |= ORSKL_RESULT_INF_NOT_REMOVED;
    }
    OrskellLog("COrskellApp::Uninstall End ret=%d\r\n", last);
    setup.Release();
}
