#pragma once
// Changes to the print system: the printer-setup entry run by rundll32 installs and updates,
// the spooler removes printers, driver and language monitor, pnputil the staged driver package.
#include "parseinf.h"

class CSetupPrt {
public:
    explicit CSetupPrt(DWORD osVer) : m_dwOSVer(osVer) {}

    BOOL CommandInstall(CParseInf* parseInf, const char* portName, const char* printerName);
    BOOL CommandUpdate(CParseInf* parseInf);
    BOOL UninstallPrinter(const char* name);
    BOOL UninstallPrinterDriverEx(const char* name);
    BOOL UninstallLanguageMonitor(const char* name, const char* dllName);
    BOOL GetHelpPath(const char* name, std::string& helpPath);
    BOOL GetHelpPathFromDependentFiles(const char* dependentFiles, std::string& helpPath);
    BOOL DeleteDriverStore(const char* infPath);
    std::string GetEnvironment();

    DWORD m_dwOSVer;

private:
    // Starts a program of the system folder through the shell and waits for its end.
    BOOL Execute(const char* program, const std::string& parameters, ULONG mask, DWORD& error);
    bool DriverListsFile(const std::string& file);
    bool MonitorUsesFile(const std::string& file);
};
