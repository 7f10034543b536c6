/*
 * Loads SETUPAPI.DLL at run time and uses it to stage a driver INF, to find the staged copy of
 * one, and to flag USB printer nodes that have no driver yet so that Windows finishes their
 * installation. The constructor loads the library and fills the function pointers. The methods
 * check the pointers they depend on, so a missing library or export ends in FALSE or an empty
 * path. SetPnPReinstall walks the device nodes and hands the matching ones to SetConfigFlags.
 * Release drops the library and its pointers together, and the destructor runs it.
 */
#include "setupinf.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// A null module gives a null pointer without a lookup, and GetProcAddress gives null for an
// unknown name, so one null test covers both cases. T is not checked against the real export; a
// wrong signature would still bind and fail at the call.
template <class T>
T Bind(HMODULE module, const char* name) {
    return module ? reinterpret_cast<T>(reinterpret_cast<void (*)()>(GetProcAddress(module, name))) : nullptr;
}

// The log's %08x reads an unsigned int, so a 64-bit address has to be narrowed before it is
// passed. 0x00007FFB12345678 is logged as 0x12345678.
template <class T>
unsigned Low32(T p) {
    return unsigned(reinterpret_cast<uintptr_t>(reinterpret_cast<const void*>(p)) & 0xFFFFFFFFu);
}

bool IsNullGuid(const GUID& g) {
    const BYTE* b = reinterpret_cast<const BYTE*>(&g);
    for (size_t i = 0; i < sizeof g; ++i)
        if (b[i]) return false;
    return true;
}

}  // namespace

CSetupInf::CSetupInf(DWORD osVer)
    : m_dwOSVer(osVer),
      m_hSetupapiDLL(nullptr),
      m_pfnSetupCopyOEMInf(nullptr),
      m_pfnSetupDiGetClassDevs(nullptr),
      m_pfnSetupDiDestroyDeviceInfoList(nullptr),
      m_pfnSetupDiEnumDeviceInfo(nullptr),
      m_pfnSetupDiGetDeviceRegistryProperty(nullptr),
      m_pfnSetupDiSetDeviceRegistryProperty(nullptr) {
    m_hSetupapiDLL = LoadLibraryA("SETUPAPI.DLL");
    if (m_hSetupapiDLL) {
        m_pfnSetupCopyOEMInf = Bind<PFN_SetupCopyOEMInfA>(m_hSetupapiDLL, "SetupCopyOEMInfA");
        m_pfnSetupDiGetClassDevs = Bind<PFN_SetupDiGetClassDevsA>(m_hSetupapiDLL, "SetupDiGetClassDevsA");
        m_pfnSetupDiDestroyDeviceInfoList =
            Bind<PFN_SetupDiDestroyDeviceInfoList>(m_hSetupapiDLL, "SetupDiDestroyDeviceInfoList");
        m_pfnSetupDiEnumDeviceInfo = Bind<PFN_SetupDiEnumDeviceInfo>(m_hSetupapiDLL, "SetupDiEnumDeviceInfo");
        m_pfnSetupDiGetDeviceRegistryProperty =
            Bind<PFN_SetupDiGetDeviceRegistryPropertyA>(m_hSetupapiDLL, "SetupDiGetDeviceRegistryPropertyA");
        m_pfnSetupDiSetDeviceRegistryProperty =
            Bind<PFN_SetupDiSetDeviceRegistryPropertyA>(m_hSetupapiDLL, "SetupDiSetDeviceRegistryPropertyA");
    }
    OrskellLog("CSetupInf::CSetupInf m_hSetupapiDLL=0x%08x\r\n", Low32(m_hSetupapiDLL));
    OrskellLog("CSetupInf::CSetupInf m_pfnSetupCopyOEMInf=0x%08x\r\n", Low32(m_pfnSetupCopyOEMInf));
    OrskellLog("CSetupInf::CSetupInf m_pfnSetupDiGetClassDevs=0x%08x, \r\n", Low32(m_pfnSetupDiGetClassDevs));
    OrskellLog("CSetupInf::CSetupInf m_pfnSetupDiDestroyDeviceInfoList=0x%08x\r\n",
               Low32(m_pfnSetupDiDestroyDeviceInfoList));
    OrskellLog("CSetupInf::CSetupInf m_pfnSetupDiEnumDeviceInfo=0x%08x\r\n", Low32(m_pfnSetupDiEnumDeviceInfo));
    OrskellLog("CSetupInf::CSetupInf m_pfnSetupDiGetDeviceRegistryProperty=0x%08xx\r\n",
               Low32(m_pfnSetupDiGetDeviceRegistryProperty));
    OrskellLog("CSetupInf::CSetupInf m_pfnSetupDiSetDeviceRegistryProperty=0x%08xx\r\n",
               Low32(m_pfnSetupDiSetDeviceRegistryProperty));
}

// The pointers lead into the unloaded library, so they are cleared along with the handle. After
// this the methods stop at their null tests, and a second call does nothing.
void CSetupInf::Release() {
    if (m_hSetupapiDLL) FreeLibrary(m_hSetupapiDLL);
    m_hSetupapiDLL = nullptr;
    m_pfnSetupCopyOEMInf = nullptr;
    m_pfnSetupDiGetClassDevs = nullptr;
    m_pfnSetupDiDestroyDeviceInfoList = nullptr;
    m_pfnSetupDiEnumDeviceInfo = nullptr;
    m_pfnSetupDiGetDeviceRegistryProperty = nullptr;
    m_pfnSetupDiSetDeviceRegistryProperty = nullptr;
}

// TRUE needs at least one matching node and a successful write for every match. Two matches with
// one failed write leave detected at 2 and flagged at 1, which gives FALSE; no match at all gives
// FALSE too.
BOOL CSetupInf::SetPnPReinstall(const char* hardwareId) {
    if (!ORSKL_OS_IS_7_OR_LATER(m_dwOSVer)) {
        OrskellLog("CSetupPrt::SetPnPReinstall not supported OS ret=%d\r\n", 0);
        return FALSE;
    }
    if (!m_pfnSetupDiGetClassDevs || !m_pfnSetupDiDestroyDeviceInfoList || !m_pfnSetupDiEnumDeviceInfo ||
        !m_pfnSetupDiGetDeviceRegistryProperty || !hardwareId || !*hardwareId) {
        OrskellLog("CSetupInf::SetPnPReinstall Invalid ret=%d\r\n", 0);
        return FALSE;
    }
    int detected = 0, flagged = 0;
    // Without DIGCF_PRESENT the set also holds printers that are not plugged in at the moment.
    HDEVINFO set = m_pfnSetupDiGetClassDevs(nullptr, "USBPRINT", nullptr, DIGCF_ALLCLASSES);
    if (set && set != INVALID_HANDLE_VALUE) {
        SP_DEVINFO_DATA element = {};
        // The enumeration rejects a structure whose cbSize is not set.
        element.cbSize = sizeof element;
        for (DWORD index = 0; m_pfnSetupDiEnumDeviceInfo(set, index, &element); ++index) {
            DWORD size = 0;
            // With no buffer this call just reports the size needed. A size of 0 means the node
            // has no hardware ids to compare.
            m_pfnSetupDiGetDeviceRegistryProperty(set, &element, SPDRP_HARDWAREID, nullptr, nullptr, 0, &size);
            if (size == 0) continue;
            // The two extra zero bytes end the list of texts even if the stored value lacks its
            // terminator, so the walk below cannot leave the buffer.
            std::vector<BYTE> ids(size + 2, 0);
            if (!m_pfnSetupDiGetDeviceRegistryProperty(set, &element, SPDRP_HARDWAREID, nullptr, ids.data(), size,
                                                       nullptr))
                continue;
            for (const char* id = reinterpret_cast<const char*>(ids.data()); *id; id += strlen(id) + 1) {
                if (lstrcmpiA(id, hardwareId) != 0) continue;
                // A node with a setup class has its driver already.
                if (!IsNullGuid(element.ClassGuid)) continue;
                ++detected;
                if (SetConfigFlags(set, &element, CONFIGFLAG_FINISH_INSTALL)) ++flagged;
            }
        }
        m_pfnSetupDiDestroyDeviceInfoList(set);
    }
    BOOL result = flagged > 0 && flagged == detected ? TRUE : FALSE;
    OrskellLog("CSetupInf::SetPnPReinstall ret=%d, iDetectCnt=%d, iReinstCnt=%d\r\n", result, detected, flagged);
    return result;
}

// Reads the flags, adds the bits and writes them back, so that bits already stored survive: 0x1
// stored and 0x400 asked for gives 0x401. If the read fails, nothing is written.
BOOL CSetupInf::SetConfigFlags(HDEVINFO set, PSP_DEVINFO_DATA element, DWORD bits) {
    if (!m_pfnSetupDiGetDeviceRegistryProperty || !m_pfnSetupDiSetDeviceRegistryProperty || !set ||
        set == INVALID_HANDLE_VALUE || !element) {
        OrskellLog("CSetupInf::SetConfigFlags Invalid ret=%d\r\n", 0);
        return FALSE;
    }
    DWORD flags = 0;
    BOOL result = FALSE;
    if (m_pfnSetupDiGetDeviceRegistryProperty(set, element, SPDRP_CONFIGFLAGS, nullptr, reinterpret_cast<PBYTE>(&flags),
                                              sizeof flags, nullptr)) {
        flags |= bits;
        result = m_pfnSetupDiSetDeviceRegistryProperty(set, element, SPDRP_CONFIGFLAGS,
                                                       reinterpret_cast<const BYTE*>(&flags), sizeof flags);
    }
    OrskellLog("CSetupInf::SetConfigFlags ret=%d\r\n", result);
    return result;
}

std::string CSetupInf::GetSystemInfPath(const char* infPath) {
    std::string result;
    if (!infPath) {
        OrskellLog("CSetupInf::GetSystemInfPathNT pszInfPath is NULL.(ret=%d)\r\n", 0);
    } else {
        OrskellLog("CSetupInf::GetSystemInfPathNT pszInfPath = %s\r\n", infPath);
        if (m_pfnSetupCopyOEMInf) {
            char staged[MAX_PATH + 1] = {};
            // Used as a lookup: with SP_COPY_NOOVERWRITE an INF that is already staged is not
            // copied again, yet the call still fills in its path while reporting failure. The
            // return value is therefore ignored and the text in staged decides; it stays empty
            // when there is no staged copy.
            m_pfnSetupCopyOEMInf(infPath, nullptr, SPOST_PATH, SP_COPY_REPLACEONLY | SP_COPY_NOOVERWRITE, staged,
                                 MAX_PATH, nullptr, nullptr);
            DWORD err = GetLastError();
            OrskellLog("CSetupInf::GetSystemInfPathNT ret=%s, errcode=%d\r\n", staged, int(err));
            result = staged;
        }
    }
    OrskellLog("CSetupInf::GetSystemInfPath ret=%s\r\n", result.c_str());
    return result;
}

BOOL CSetupInf::CopyInf(const char* infPath) {
    BOOL result = FALSE;
    if (!infPath) {
        OrskellLog("CSetupInf::CopyInfNT pszInfPath is NULL.(ret=%d)\r\n", 0);
    } else {
        OrskellLog("CSetupInf::CopyInfNT pszInfPath = %s\r\n", infPath);
        if (m_pfnSetupCopyOEMInf) result = m_pfnSetupCopyOEMInf(infPath, nullptr, SPOST_PATH, 0, nullptr, 0, nullptr, nullptr);
        OrskellLog("CSetupInf::CopyInfNT ret=%d, errcode=%d\r\n", result, int(GetLastError()));
    }
    OrskellLog("CSetupInf::CopyInf ret=%d\r\n", result);
    return result;
}

// Removes nothing and returns FALSE for any path. The staged package is taken out by
// CSetupPrt::DeleteDriverStore, which runs pnputil.
BOOL CSetupInf::RemoveInf(const char* infPath) {
    if (!infPath) OrskellLog("CSetupInf::RemoveInfNT pszInfPath is NULL.(ret=%d)\r\n", 0);
    else OrskellLog("CSetupInf::RemoveInfNT NT is not supported.(ret=%d)\r\n", 0);
    OrskellLog("CSetupInf::RemoveInf ret=%d\r\n", 0);
    return FALSE;
}
