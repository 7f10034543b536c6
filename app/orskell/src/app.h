#pragma once
// The application object: command line, OS check, single-instance mutex and the three flows.
#include "parseinf.h"

class COrskellApp {
public:
    COrskellApp();
    // Start and end: takes the text after the program name, returns the result bits.
    DWORD Run(const char* cmdLine);

    BOOL InitInstance();
    DWORD ExitInstance();
    BOOL ParseCmdLine(const char* cmdLine);
    BOOL IsEnableOSVer();
    void Install();
    void Update();
    void Uninstall();

    HANDLE m_hMutex;
    DWORD m_dwResult;
    DWORD m_dwOSVer;
    DWORD m_dwMode;
    std::string m_strInfPath;
    std::string m_strPortName;
    std::string m_strPrinterName;
    std::string m_strDriverName;
    CParseInf m_ParseInf;

private:
    std::string m_strAppName;
    std::string m_strCmdLine;
    bool m_hasCmdLine = false;
    bool m_logOpened = false;
};
