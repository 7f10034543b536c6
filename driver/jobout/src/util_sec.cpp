// ModSec: grants an account access rights on a file, folder or printer. The security functions
// are bound from advapi32.dll at run time, as on systems that may lack them.
#include <string>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <winspool.h>

#include "kelbrin_util.h"

#pragma GCC visibility push(hidden)
#include "joblog.h"
#include "util_internal.h"
#pragma GCC visibility pop

namespace {

// Sets an account's rights in the access list of a file, folder or printer. ModSec checks the
// kind, the arguments, the Windows version and that the object can be reached, then loads
// advapi32.dll, lets BindAll fill a SecurityFunctions table and passes it to GiveWritingAuthority.
// The pointers are good only while the library stays loaded, so FreeLibrary comes after the last
// call through them.
struct SecurityFunctions {
    decltype(&::LookupAccountNameW) pLookupAccountNameW = nullptr;
    decltype(&::EqualSid) pEqualSid = nullptr;
    decltype(&::DeleteAce) pDeleteAce = nullptr;
    decltype(&::GetNamedSecurityInfoW) pGetNamedSecurityInfoW = nullptr;
    decltype(&::GetExplicitEntriesFromAclW) pGetExplicitEntriesFromAclW = nullptr;
    decltype(&::BuildExplicitAccessWithNameW) pBuildExplicitAccessWithNameW = nullptr;
    decltype(&::SetEntriesInAclW) pSetEntriesInAclW = nullptr;
    decltype(&::SetNamedSecurityInfoW) pSetNamedSecurityInfoW = nullptr;
    decltype(&::ConvertSidToStringSidW) pConvertSidToStringSidW = nullptr;
    decltype(&::AllocateAndInitializeSid) pAllocateAndInitializeSid = nullptr;
};

// T is deduced from the field, so each pointer keeps the signature the Windows headers declare. A
// missing export leaves null in *fn and its name in the log.
template <class T>
bool Bind(HMODULE h, const char* name, T* fn) {
    *fn = ProcAs<T>(GetProcAddress(h, name));
    if (!*fn) DebugLogA("ModSec: %s missing\n", name);
    return *fn != nullptr;
}

bool BindAll(HMODULE h, SecurityFunctions* f) {
    bool ok = true;
    // Using &= instead of && tries each name even after a failure, so one run logs all that are
    // missing. A single missing name makes the result false, and ModSec then changes nothing.
    ok &= Bind(h, "LookupAccountNameW", &f->pLookupAccountNameW);
    ok &= Bind(h, "EqualSid", &f->pEqualSid);
    ok &= Bind(h, "DeleteAce", &f->pDeleteAce);
    ok &= Bind(h, "GetNamedSecurityInfoW", &f->pGetNamedSecurityInfoW);
    ok &= Bind(h, "GetExplicitEntriesFromAclW", &f->pGetExplicitEntriesFromAclW);
    ok &= Bind(h, "BuildExplicitAccessWithNameW", &f->pBuildExplicitAccessWithNameW);
    ok &= Bind(h, "SetEntriesInAclW", &f->pSetEntriesInAclW);
    ok &= Bind(h, "SetNamedSecurityInfoW", &f->pSetNamedSecurityInfoW);
    ok &= Bind(h, "ConvertSidToStringSidW", &f->pConvertSidToStringSidW);
    ok &= Bind(h, "AllocateAndInitializeSid", &f->pAllocateAndInitializeSid);
    return ok;
}

// Reads the object's access list, adds an entry for the account (inherited by sub-containers and
// objects) and writes it back.
BOOL GiveWritingAuthority(const SecurityFunctions& f, LPCWSTR object, LPCWSTR account, DWORD access,
                          SE_OBJECT_TYPE type) {
    // oldDacl will point into the memory of sd, so it is never freed by itself, and sd must live
    // until SetEntriesInAclW has read the old list.
    PACL oldDacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    DWORD rc = f.pGetNamedSecurityInfoW(const_cast<LPWSTR>(object), type, DACL_SECURITY_INFORMATION, nullptr,
                                        nullptr, &oldDacl, nullptr, &sd);
    if (rc != ERROR_SUCCESS) {
        DebugLogW(u"ModSec: GetNamedSecurityInfoW %d\n", static_cast<int>(rc));
        return FALSE;
    }
    EXPLICIT_ACCESS_W ea = {};
    // SET_ACCESS replaces the rights the account was granted before instead of adding to them: an
    // account with read access that is given only write ends up with write. Entries of other
    // accounts stay.
    f.pBuildExplicitAccessWithNameW(&ea, const_cast<LPWSTR>(account), access, SET_ACCESS,
                                    SUB_CONTAINERS_AND_OBJECTS_INHERIT);
    PACL newDacl = nullptr;
    rc = f.pSetEntriesInAclW(1, &ea, oldDacl, &newDacl);
    if (rc != ERROR_SUCCESS) {
        DebugLogW(u"ModSec: SetEntriesInAclW %d\n", static_cast<int>(rc));
        if (sd) LocalFree(sd);
        return FALSE;
    }
    // DACL_SECURITY_INFORMATION limits the write to the access list, so the owner, group and audit
    // list are passed as null and stay as they are.
    rc = f.pSetNamedSecurityInfoW(const_cast<LPWSTR>(object), type, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                  newDacl, nullptr);
    // Both blocks are freed before rc is tested, so the failure path needs no cleanup of its own.
    if (newDacl) LocalFree(newDacl);
    if (sd) LocalFree(sd);
    if (rc != ERROR_SUCCESS) {
        DebugLogW(u"ModSec: SetNamedSecurityInfoW %d\n", static_cast<int>(rc));
        return FALSE;
    }
    return TRUE;
}

// The first three characters serve as the volume root: C:\data\a.txt gives C:\. The object must
// therefore be a full path with a drive letter; anything shorter than three characters is refused.
bool OnNtfs(LPCWSTR object) {
    std::u16string name(object);
    if (name.size() < 3) return false;
    std::u16string root = name.substr(0, 3);
    WCHAR fs[MAX_PATH + 1] = {};
    if (!GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, nullptr, fs, MAX_PATH)) return false;
    return std::u16string(fs) == u"NTFS";
}

}  // namespace

BOOL WINAPI ModSec(LPCWSTR lpszObject, LPCWSTR lpszAccount, DWORD dwAccess, int nKind) {
    DebugLogW(u"ModSec(%s, %s, %x, %d)\n", lpszObject ? lpszObject : u"", lpszAccount ? lpszAccount : u"",
              static_cast<int>(dwAccess), nKind);
    if (nKind != MODSEC_FILE && nKind != MODSEC_PRINTER) return FALSE;
    if (!lpszObject || !lpszAccount) return FALSE;
    OSVERSIONINFOW vi = {};
    vi.dwOSVersionInfoSize = sizeof vi;
    // GetVersionExW needs the structure size set beforehand. Major version 5 is Windows 2000, the
    // oldest system accepted.
    if (!GetVersionExW(&vi) || vi.dwPlatformId != VER_PLATFORM_WIN32_NT || vi.dwMajorVersion < 5) return FALSE;
    if (nKind == MODSEC_FILE) {
        if (GetFileAttributesW(lpszObject) == INVALID_FILE_ATTRIBUTES || !OnNtfs(lpszObject)) {
            DebugLogW(u"ModSec: %s missing or not on NTFS\n", lpszObject);
            return FALSE;
        }
    } else {
        HANDLE hPrinter = nullptr;
        // Opening only proves that the printer exists. The handle is closed at once because the
        // security calls work by name.
        if (!OpenPrinterW(const_cast<LPWSTR>(lpszObject), &hPrinter, nullptr)) {
            DebugLogW(u"ModSec: printer %s not opened\n", lpszObject);
            return FALSE;
        }
        ClosePrinter(hPrinter);
    }
    HMODULE hAdvapi = LoadLibraryW(u"advapi32.dll");
    if (!hAdvapi) return FALSE;
    SecurityFunctions f;
    BOOL ok = FALSE;
    // A failed bind leaves ok at FALSE, and the library is released on both paths.
    if (BindAll(hAdvapi, &f))
        ok = GiveWritingAuthority(f, lpszObject, lpszAccount, dwAccess, nKind == MODSEC_FILE ? SE_FILE_OBJECT : SE_PRINTER);
    FreeLibrary(hAdvapi);
    return ok;
}
