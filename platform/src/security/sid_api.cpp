// SID and account functions.
#include <windows.h>
#include <sddl.h>

#include <cstdlib>
#include <cstring>

#include "internal/strings.h"
#include "security/accounts.h"

using namespace plat::sec;

namespace {
// Copies a text into a caller buffer with the account functions' size protocol.
bool PutName(const std::u16string& s, LPWSTR buf, LPDWORD cch, bool& fits) {
    // False means only that there is no size pointer; a short buffer returns true and is reported
    // through fits.
    if (!cch) return false;
    // The count must exceed the length to leave room for the NUL. For a five-character name the
    // size reported on failure is 6, with the NUL, while the count after success is 5, without it.
    if (!buf || *cch <= s.size()) {
        *cch = static_cast<DWORD>(s.size() + 1);
        // The flag is only ever cleared, so the caller starts it at true and can share it between
        // several calls.
        fits = false;
        return true;
    }
    std::memcpy(buf, s.c_str(), (s.size() + 1) * sizeof(WCHAR));
    *cch = static_cast<DWORD>(s.size());
    return true;
}
}  // namespace

extern "C" {

// The SID comes from calloc, so it must be released with FreeSid and not with LocalFree.
BOOL WINAPI AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY pIdentifierAuthority, BYTE nSubAuthorityCount,
                                     DWORD s0, DWORD s1, DWORD s2, DWORD s3, DWORD s4, DWORD s5, DWORD s6, DWORD s7,
                                     PSID* pSid) {
    // Eight is the limit because the signature carries exactly eight sub-authority values.
    if (!pIdentifierAuthority || !pSid || nSubAuthorityCount == 0 || nSubAuthorityCount > 8) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD subs[8] = {s0, s1, s2, s3, s4, s5, s6, s7};
    // One byte of revision, one of count, six of authority, then four per sub-authority: two of
    // them make 16 bytes.
    size_t len = 8 + 4 * nSubAuthorityCount;
    auto* p = static_cast<BYTE*>(std::calloc(1, len));
    if (!p) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    p[0] = SID_REVISION;
    p[1] = nSubAuthorityCount;
    std::memcpy(p + 2, pIdentifierAuthority->Value, 6);
    // Only the first nSubAuthorityCount values are stored; the other arguments are ignored.
    std::memcpy(p + 8, subs, 4 * nSubAuthorityCount);
    *pSid = p;
    return TRUE;
}

// Null is the success result of this API, and a null argument is harmless because free ignores it.
PVOID WINAPI FreeSid(PSID pSid) {
    std::free(pSid);
    return nullptr;
}

BOOL WINAPI IsValidSid(PSID pSid) { return ValidSid(pSid); }
DWORD WINAPI GetLengthSid(PSID pSid) { return static_cast<DWORD>(SidLength(pSid)); }

BOOL WINAPI EqualSid(PSID pSid1, PSID pSid2) {
    // The error is cleared first so that FALSE can be told apart: ERROR_SUCCESS means two
    // different SIDs, ERROR_INVALID_SID a malformed one.
    SetLastError(ERROR_SUCCESS);
    if (!ValidSid(pSid1) || !ValidSid(pSid2)) {
        SetLastError(ERROR_INVALID_SID);
        return FALSE;
    }
    size_t n = SidLength(pSid1);
    // Comparing the lengths first keeps memcmp from reading past the shorter SID.
    return n == SidLength(pSid2) && std::memcmp(pSid1, pSid2, n) == 0;
}

BOOL WINAPI CopySid(DWORD nDestinationSidLength, PSID pDestinationSid, PSID pSourceSid) {
    if (!ValidSid(pSourceSid)) {
        SetLastError(ERROR_INVALID_SID);
        return FALSE;
    }
    size_t n = SidLength(pSourceSid);
    // Nothing is written when the buffer is too small, and the needed size isn't returned; callers
    // get it from GetLengthSid.
    if (!pDestinationSid || nDestinationSidLength < n) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(pDestinationSid, pSourceSid, n);
    return TRUE;
}

BOOL WINAPI ConvertSidToStringSidW(PSID Sid, LPWSTR* StringSid) {
    if (!StringSid) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!ValidSid(Sid)) {
        SetLastError(ERROR_INVALID_SID);
        return FALSE;
    }
    std::u16string s = SidString(Sid);
    // The caller owns the string and frees it with LocalFree; the extra character is the NUL.
    auto* out = static_cast<LPWSTR>(LocalAlloc(LPTR, (s.size() + 1) * sizeof(WCHAR)));
    if (!out) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    std::memcpy(out, s.c_str(), (s.size() + 1) * sizeof(WCHAR));
    *StringSid = out;
    return TRUE;
}

BOOL WINAPI ConvertStringSidToSidW(LPCWSTR StringSid, PSID* Sid) {
    if (!StringSid || !Sid) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The two-letter names of well-known accounts are accepted as Windows does.
    static const struct { const char16_t* alias; const char16_t* sid; } kAliases[] = {
        {u"SY", u"S-1-5-18"}, {u"BA", u"S-1-5-32-544"}, {u"BU", u"S-1-5-32-545"},
        {u"BG", u"S-1-5-32-546"}, {u"WD", u"S-1-1-0"}, {u"CO", u"S-1-3-0"},
        {u"LS", u"S-1-5-19"}, {u"NS", u"S-1-5-20"},
    };
    // Works on a copy that an alias can replace. The loop needs no break: a replaced text starts
    // with S-1- and can't match another two-letter alias.
    std::u16string text = StringSid;
    for (auto& a : kAliases)
        if (plat::EqualsNoCase(text, a.alias)) text = a.sid;
    // Qualified because the parameter Sid hides the type of the same name.
    plat::sec::Sid sid;
    if (!ParseStringSid(text, sid)) {
        SetLastError(ERROR_INVALID_SID);
        return FALSE;
    }
    *Sid = LocalSid(sid);
    if (!*Sid) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    return TRUE;
}

// Looks the name up in the local account table whatever system name is given. Both buffers are
// checked before either is written, so one failing call reports both required sizes.
BOOL WINAPI LookupAccountNameW(LPCWSTR lpSystemName, LPCWSTR lpAccountName, PSID Sid, LPDWORD cbSid,
                               LPWSTR ReferencedDomainName, LPDWORD cchReferencedDomainName, PSID_NAME_USE peUse) {
    if (!lpAccountName || !cbSid || !cchReferencedDomainName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Account a;
    if (!AccountByName(lpAccountName, a)) {
        SetLastError(ERROR_NONE_MAPPED);
        return FALSE;
    }
    bool fits = true;
    // The SID size is in bytes, while the domain size below is in characters and must also cover
    // the NUL.
    if (!Sid || *cbSid < a.sid.size()) fits = false;
    std::u16string domain = a.domain;
    DWORD cch = *cchReferencedDomainName;
    if (!ReferencedDomainName || cch <= domain.size()) fits = false;
    if (!fits) {
        *cbSid = static_cast<DWORD>(a.sid.size());
        *cchReferencedDomainName = static_cast<DWORD>(domain.size() + 1);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(Sid, a.sid.data(), a.sid.size());
    *cbSid = static_cast<DWORD>(a.sid.size());
    // Copies the NUL as well, but the count returned next leaves it out.
    std::memcpy(ReferencedDomainName, domain.c_str(), (domain.size() + 1) * sizeof(WCHAR));
    *cchReferencedDomainName = static_cast<DWORD>(domain.size());
    if (peUse) *peUse = a.use;
    return TRUE;
}

BOOL WINAPI LookupAccountSidW(LPCWSTR lpSystemName, PSID Sid, LPWSTR Name, LPDWORD cchName,
                              LPWSTR ReferencedDomainName, LPDWORD cchReferencedDomainName, PSID_NAME_USE peUse) {
    if (!ValidSid(Sid)) {
        SetLastError(ERROR_INVALID_SID);
        return FALSE;
    }
    if (!cchName || !cchReferencedDomainName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Account a;
    if (!AccountBySid(SidOf(Sid), a)) {
        SetLastError(ERROR_NONE_MAPPED);
        return FALSE;
    }
    // Both sizes are judged before any copying, so a short domain buffer doesn't leave a name
    // behind without its domain.
    bool nameFits = Name && *cchName > a.name.size();
    bool domainFits = ReferencedDomainName && *cchReferencedDomainName > a.domain.size();
    if (!nameFits || !domainFits) {
        *cchName = static_cast<DWORD>(a.name.size() + 1);
        *cchReferencedDomainName = static_cast<DWORD>(a.domain.size() + 1);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // PutName needs this flag, but the checks above already ensure that both texts fit.
    bool fits = true;
    PutName(a.name, Name, cchName, fits);
    PutName(a.domain, ReferencedDomainName, cchReferencedDomainName, fits);
    if (peUse) *peUse = a.use;
    return TRUE;
}

}  // extern "C"
