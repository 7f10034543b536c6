/*
 * Declares a class that owns one loaded copy of the setup library and the function pointers taken
 * from it. The pointers are valid from construction until Release, and any of them may be null.
 */
#pragma once
// The setup library, bound by name at run time: the staged copy of the INF, staging it, and the
// configuration flags of the device's USB printer nodes.
#include <setupapi.h>

#include "orskell.h"

// These signatures must match the library's exports by hand, calling convention included, since a
// lookup by name checks no types.
typedef BOOL(WINAPI* PFN_SetupCopyOEMInfA)(PCSTR, PCSTR, DWORD, DWORD, PSTR, DWORD, PDWORD, PSTR*);
typedef HDEVINFO(WINAPI* PFN_SetupDiGetClassDevsA)(const GUID*, PCSTR, HWND, DWORD);
typedef BOOL(WINAPI* PFN_SetupDiDestroyDeviceInfoList)(HDEVINFO);
typedef BOOL(WINAPI* PFN_SetupDiEnumDeviceInfo)(HDEVINFO, DWORD, PSP_DEVINFO_DATA);
typedef BOOL(WINAPI* PFN_SetupDiGetDeviceRegistryPropertyA)(HDEVINFO, PSP_DEVINFO_DATA, DWORD, PDWORD, PBYTE, DWORD,
                                                             PDWORD);
typedef BOOL(WINAPI* PFN_SetupDiSetDeviceRegistryPropertyA)(HDEVINFO, PSP_DEVINFO_DATA, DWORD, const BYTE*, DWORD);

class CSetupInf {
public:
    explicit CSetupInf(DWORD osVer);
    ~CSetupInf() { Release(); }
    // A copy would hold the same module handle, and both destructors would free it.
    CSetupInf(const CSetupInf&) = delete;
    CSetupInf& operator=(const CSetupInf&) = delete;
    void Release();

    BOOL SetPnPReinstall(const char* hardwareId);
    // Adds bits to a node's stored flags and clears none.
    BOOL SetConfigFlags(HDEVINFO set, PSP_DEVINFO_DATA element, DWORD bits);
    std::string GetSystemInfPath(const char* infPath);
    BOOL CopyInf(const char* infPath);
    BOOL RemoveInf(const char* infPath);

    DWORD m_dwOSVer;
    HMODULE m_hSetupapiDLL;
    PFN_SetupCopyOEMInfA m_pfnSetupCopyOEMInf;
    PFN_SetupDiGetClassDevsA m_pfnSetupDiGetClassDevs;
    PFN_SetupDiDestroyDeviceInfoList m_pfnSetupDiDestroyDeviceInfoList;
    PFN_SetupDiEnumDeviceInfo m_pfnSetupDiEnumDeviceInfo;
    PFN_SetupDiGetDeviceRegistryPropertyA m_pfnSetupDiGetDeviceRegistryProperty;
    PFN_SetupDiSetDeviceRegistryPropertyA m_pfnSetupDiSetDeviceRegistryProperty;
};
