#pragma once
// The INF reader: the driver's manufacturer, models entry, install and data sections, and the
// values of their keys, read through the system's private-profile reader.
#include "orskell.h"

#define ORSKL_INF_SECTION_SIZE 32767
#define ORSKL_INF_VALUE_SIZE 4096
#define ORSKL_INF_FIELD_MAX 259

class CParseInf {
public:
    CParseInf() { Reset(); }
    void Reset();

    BOOL ParseInf(const char* infPath, DWORD osVer, const char* driverName);

    int GetSectionEntries(CStringArray& lines, const char* section, BOOL expand);
    BOOL GetEntry(const char* section, std::string& out, const char* key);
    BOOL GetOSVerSectionName(std::string& out, const char* base);
    std::string GetPrivateProfileStringParse(const char* section, const char* key, const char* def);
    std::string ParseStringsSection(const char* source);
    static BOOL GetInfField(const char* line, int index, BOOL keyMode, std::string& out);

    // Install-section keys and the hardware id.
    std::string GetDriverName();
    std::string GetDriverFile();
    BOOL GetLanguageMonitor(std::string& name, std::string& file);
    std::string GetLanguageMonitorName();
    int GetAddReg(CStringArray& sections);
    std::string GetHardwareID(const char* prefix);

    DWORD m_dwOSVer;
    std::string m_strInfPath;
    std::string m_strManufacturer;
    std::string m_strModels;
    std::string m_strInstallSection;
    std::string m_strDataSection;

private:
    std::string ReadValue(const char* section, const char* key, const char* def);
    std::string LanguageMonitorValue();
    std::string DirectoryOf(const std::string& name);
};
