/*
 * Gates a run before any flow starts: the OS code must have a name, and the command line must name
 * exactly one flow and an existing INF. InitInstance stores m_dwOSVer, calls IsEnableOSVer and
 * then ParseCmdLine, which leaves its findings in the mode bits and strings that the flows read.
 * Nothing is cleared first, so a second call would add to the values of the first.
 */
#include "app.h"

COrskellApp::COrskellApp()
    : m_hMutex(nullptr), m_dwResult(0), m_dwOSVer(0), m_dwMode(0) {}

BOOL COrskellApp::IsEnableOSVer() {
    const char* name = OsVersionName(m_dwOSVer);
    if (!*name) {
        OrskellLogError("COrskellApp::IsEnableOSVer", "The check of the OS version");
        return FALSE;
    }
    OrskellLog("COrskellApp::IsEnableOSVer OS Version   = %s\r\n", name);
    return TRUE;
}

BOOL COrskellApp::ParseCmdLine(const char* cmdLine) {
    if (!cmdLine) {
        OrskellLogError("COrskellApp::ParseCmdLine", "CommadLine is NULL");
        return FALSE;
    }
    OrskellLog("COrskellApp::ParseCmdLine  Commad Line  = %s\r\n", cmdLine);
    CStringArray tokens;
    if (SplitQuoted(cmdLine, ' ', TRUE, tokens) == 0) return FALSE;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const std::string& t = tokens[i];
        // The letter after the slash decides alone and in either case, so /i and /Install both
        // mean I. Other tokens that no switch has taken are skipped.
        if (t.size() < 2 || t[0] != '/') continue;
        char letter = char(t[1] >= 'a' && t[1] <= 'z' ? t[1] - 'a' + 'A' : t[1]);
        std::string* value = nullptr;
        DWORD bit = 0;
        switch (letter) {
        case 'I': value = &m_strInfPath; bit = ORSKL_MODE_INSTALL; break;
        case 'U': value = &m_strInfPath; bit = ORSKL_MODE_UNINSTALL; break;
        case 'A': value = &m_strInfPath; bit = ORSKL_MODE_UPDATE; break;
        case 'O': value = &m_strPortName; break;
        case 'P': value = &m_strPrinterName; break;
        case 'D': value = &m_strDriverName; break;
        case 'C': m_dwMode |= ORSKL_MODE_INF; continue;
        case 'L': m_dwMode |= ORSKL_MODE_COPYINFONLY; continue;
        default: continue;
        }
        // A value switch as the last token changes nothing, not even its mode bit. The next token
        // is taken whatever it holds: in "/O /P x" the port name becomes /P.
        if (i + 1 >= tokens.size()) continue;
        *value = tokens[++i];
        m_dwMode |= bit;
    }
    OrskellLog("COrskellApp::ParseCmdLine  Install Mode = 0x%08x\r\n", m_dwMode);
    OrskellLog("COrskellApp::ParseCmdLine  Inf Path     = %s\r\n", m_strInfPath.c_str());
    OrskellLog("COrskellApp::ParseCmdLine  Port Name    = %s\r\n", m_strPortName.c_str());
    OrskellLog("COrskellApp::ParseCmdLine  Printer Name = %s\r\n", m_strPrinterName.c_str());
    OrskellLog("COrskellApp::ParseCmdLine  Driver Name  = %s\r\n", m_strDriverName.c_str());
    // /I, /U and /A share one path member, so two of them cannot be served: /I a.inf /U b.inf
    // gives 0x1 | 0x2 = 0x3, which equals no single flow bit and is refused.
    DWORD flow = m_dwMode & (ORSKL_MODE_INSTALL | ORSKL_MODE_UNINSTALL | ORSKL_MODE_UPDATE);
    if (flow != ORSKL_MODE_INSTALL && flow != ORSKL_MODE_UNINSTALL && flow != ORSKL_MODE_UPDATE) {
        OrskellLogError("COrskellApp::ParseCmdLine", "Install Mode Error");
        return FALSE;
    }
    // Printer and port names go inside the quotes of the printer-setup command.
    if (!m_strPrinterName.empty() && !IsCommandSafeName(m_strPrinterName)) {
        OrskellLogError("COrskellApp::ParseCmdLine", "Printer Name Error");
        return FALSE;
    }
    if (!m_strPortName.empty() && !IsCommandSafeName(m_strPortName)) {
        OrskellLogError("COrskellApp::ParseCmdLine", "Port Name Error");
        return FALSE;
    }
    if (!CheckExistentFile(m_strInfPath.c_str())) {
        OrskellLogError("COrskellApp::ParseCmdLine", "Inf Not Found");
        return FALSE;
    }
    return TRUE;
}
