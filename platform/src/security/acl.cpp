// Access control lists: the ACE calls and the explicit-entry functions.
#include <windows.h>
#include <aclapi.h>

#include <cstring>

#include "internal/strings.h"
#include "security/acl.h"

namespace plat::sec {
namespace {

// Points into the caller's list instead of copying, so a view is good only until the list is
// changed or freed.
struct AceView {
    BYTE* at;
    WORD size;
};

// The ACEs of a list in place; false when the list is malformed.
bool Walk(const ACL* acl, std::vector<AceView>& out) {
    out.clear();
    if (!acl || (acl->AclRevision != ACL_REVISION && acl->AclRevision != ACL_REVISION_DS) || acl->AclSize < sizeof(ACL))
        return false;
    auto* base = reinterpret_cast<BYTE*>(const_cast<ACL*>(acl));
    size_t pos = sizeof(ACL);
    // Checks that each header and its stated size fit within AclSize before stepping on. The body
    // is not examined, so callers that need a mask and SID must check for them, as ReadAcl does.
    for (WORD i = 0; i < acl->AceCount; ++i) {
        if (pos + sizeof(ACE_HEADER) > acl->AclSize) return false;
        ACE_HEADER h;
        std::memcpy(&h, base + pos, sizeof h);
        if (h.AceSize < sizeof(ACE_HEADER) || pos + h.AceSize > acl->AclSize) return false;
        out.push_back({base + pos, h.AceSize});
        pos += h.AceSize;
    }
    return true;
}

// Since ACEs are packed behind the header, this is also the offset where the next one goes. One
// ACE for a 12-byte SID gives 8 + 8 + 12 = 28.
size_t InUse(const std::vector<AceView>& v) {
    size_t n = sizeof(ACL);
    for (auto& a : v) n += a.size;
    return n;
}

}  // namespace

// Stricter than Walk: each ACE must hold a mask and a complete, valid SID. A failure part way
// leaves the entries read so far in out, so ignore out when the result is false.
bool ReadAcl(const ACL* acl, std::vector<Ace>& out) {
    out.clear();
    std::vector<AceView> views;
    if (!Walk(acl, views)) return false;
    for (auto& v : views) {
        Ace a;
        ACE_HEADER h;
        std::memcpy(&h, v.at, sizeof h);
        a.type = h.AceType;
        a.flags = h.AceFlags;
        // The smallest readable ACE has 4 bytes of header, 4 of mask and the 8 fixed bytes of a
        // SID. Checking this first lets ValidSid and SidLength read the SID's first bytes within
        // the ACE.
        if (v.size < 8 + 8) return false;
        std::memcpy(&a.mask, v.at + 4, 4);
        if (!ValidSid(v.at + 8) || 8 + SidLength(v.at + 8) > v.size) return false;
        a.sid = SidOf(v.at + 8);
        out.push_back(std::move(a));
    }
    return true;
}

size_t AclBytes(const std::vector<Ace>& aces) {
    size_t n = sizeof(ACL);
    for (auto& a : aces) n += 8 + a.sid.size();
    return n;
}

// The buffer must hold AclBytes(aces) bytes. Sizes and counts are narrowed to 16 bits, so the
// caller must keep the total at or below 0xffff. The revision written is ACL_REVISION, whatever
// list the entries came from.
void WriteAcl(const std::vector<Ace>& aces, void* where) {
    auto* base = static_cast<BYTE*>(where);
    ACL h{ACL_REVISION, 0, static_cast<WORD>(AclBytes(aces)), static_cast<WORD>(aces.size()), 0};
    std::memcpy(base, &h, sizeof h);
    size_t pos = sizeof(ACL);
    for (auto& a : aces) {
        ACE_HEADER ah{a.type, a.flags, static_cast<WORD>(8 + a.sid.size())};
        std::memcpy(base + pos, &ah, sizeof ah);
        std::memcpy(base + pos + 4, &a.mask, 4);
        std::memcpy(base + pos + 8, a.sid.data(), a.sid.size());
        pos += 8 + a.sid.size();
    }
}

// The caller owns the block and releases it with LocalFree; null means the allocation failed.
PACL LocalAcl(const std::vector<Ace>& aces) {
    void* p = LocalAlloc(LPTR, AclBytes(aces));
    if (p) WriteAcl(aces, p);
    return static_cast<PACL>(p);
}

}  // namespace plat::sec

using namespace plat::sec;

namespace {

// Appends behind the last ACE without sorting, so a denial added after a grant stays after it. The
// list is changed only once the checks have passed.
BOOL AddAce(PACL pAcl, DWORD rev, BYTE type, DWORD flags, DWORD mask, PSID pSid) {
    std::vector<AceView> views;
    if (!Walk(pAcl, views)) {
        SetLastError(ERROR_INVALID_ACL);
        return FALSE;
    }
    if (!ValidSid(pSid) || (flags & ~VALID_INHERIT_FLAGS)) {
        SetLastError(!ValidSid(pSid) ? ERROR_INVALID_SID : ERROR_INVALID_FLAGS);
        return FALSE;
    }
    size_t used = InUse(views), need = 8 + SidLength(pSid);
    // AclSize is the capacity set by InitializeAcl, and the list does not grow. The count test
    // keeps the 16-bit AceCount from wrapping to 0.
    if (used + need > pAcl->AclSize || pAcl->AceCount == 0xffff) {
        SetLastError(ERROR_ALLOTTED_SPACE_EXCEEDED);
        return FALSE;
    }
    auto* at = reinterpret_cast<BYTE*>(pAcl) + used;
    ACE_HEADER h{type, static_cast<BYTE>(flags), static_cast<WORD>(need)};
    std::memcpy(at, &h, sizeof h);
    std::memcpy(at + 4, &mask, 4);
    std::memcpy(at + 8, pSid, SidLength(pSid));
    pAcl->AceCount++;
    // The revision can rise but not fall: adding with ACL_REVISION to an ACL_REVISION_DS list
    // leaves it at ACL_REVISION_DS.
    if (rev > pAcl->AclRevision) pAcl->AclRevision = static_cast<BYTE>(rev);
    return TRUE;
}

// The SID a trustee names; 0 or an error code.
DWORD TrusteeSid(const TRUSTEE_W& t, Sid& out) {
    if (t.pMultipleTrustee || t.MultipleTrusteeOperation != NO_MULTIPLE_TRUSTEE) return ERROR_INVALID_PARAMETER;
    if (t.TrusteeForm == TRUSTEE_IS_SID) {
        // In this form ptstrName holds a SID pointer, not text.
        if (!ValidSid(t.ptstrName)) return ERROR_INVALID_SID;
        out = SidOf(t.ptstrName);
        return 0;
    }
    if (t.TrusteeForm != TRUSTEE_IS_NAME || !t.ptstrName) return ERROR_INVALID_PARAMETER;
    std::u16string name = t.ptstrName;
    // This name stands for the user running the process and is matched case-sensitively, unlike
    // account names.
    if (name == u"CURRENT_USER") {
        WCHAR user[UNLEN + 2] = {};
        DWORD size = UNLEN + 1;
        if (!GetUserNameW(user, &size)) return ERROR_NONE_MAPPED;
        name = user;
    }
    Account a;
    // Uses AccountByName and not UserSid, so an unknown name is reported as an error instead of
    // creating an account.
    if (!AccountByName(name, a)) return ERROR_NONE_MAPPED;
    out = a.sid;
    return 0;
}

}  // namespace

extern "C" {

// Writes just the header; the bytes behind it keep their old contents and count as free space.
BOOL WINAPI InitializeAcl(PACL pAcl, DWORD nAclLength, DWORD dwAclRevision) {
    if (!pAcl || nAclLength < sizeof(ACL) || nAclLength > 0xffff ||
        (dwAclRevision != ACL_REVISION && dwAclRevision != ACL_REVISION_DS)) {
        SetLastError(nAclLength < sizeof(ACL) ? ERROR_INSUFFICIENT_BUFFER : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The capacity is rounded down to a multiple of 4, so a 30-byte buffer gives a 28-byte list.
    // The minimum of 8 is unaffected.
    ACL h{static_cast<BYTE>(dwAclRevision), 0, static_cast<WORD>(nAclLength & ~3u), 0, 0};
    std::memcpy(pAcl, &h, sizeof h);
    return TRUE;
}

// Uses the strict ReadAcl, so a list that GetAce can walk may still be invalid here. No error code
// is set by this function.
BOOL WINAPI IsValidAcl(PACL pAcl) {
    std::vector<Ace> aces;
    return ReadAcl(pAcl, aces);
}

BOOL WINAPI AddAccessAllowedAceEx(PACL pAcl, DWORD dwAceRevision, DWORD AceFlags, DWORD AccessMask, PSID pSid) {
    return AddAce(pAcl, dwAceRevision, ACCESS_ALLOWED_ACE_TYPE, AceFlags, AccessMask, pSid);
}

BOOL WINAPI AddAccessAllowedAce(PACL pAcl, DWORD dwAceRevision, DWORD AccessMask, PSID pSid) {
    return AddAce(pAcl, dwAceRevision, ACCESS_ALLOWED_ACE_TYPE, 0, AccessMask, pSid);
}

BOOL WINAPI AddAccessDeniedAceEx(PACL pAcl, DWORD dwAceRevision, DWORD AceFlags, DWORD AccessMask, PSID pSid) {
    return AddAce(pAcl, dwAceRevision, ACCESS_DENIED_ACE_TYPE, AceFlags, AccessMask, pSid);
}

BOOL WINAPI GetAce(PACL pAcl, DWORD dwAceIndex, LPVOID* pAce) {
    std::vector<AceView> views;
    if (!pAce || !Walk(pAcl, views) || dwAceIndex >= views.size()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *pAce = views[dwAceIndex].at;
    return TRUE;
}

BOOL WINAPI DeleteAce(PACL pAcl, DWORD dwAceIndex) {
    std::vector<AceView> views;
    if (!Walk(pAcl, views) || dwAceIndex >= views.size()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    BYTE* at = views[dwAceIndex].at;
    WORD size = views[dwAceIndex].size;
    BYTE* end = reinterpret_cast<BYTE*>(pAcl) + InUse(views);
    // Closes the gap with memmove because the ranges may overlap. With ACEs of 20, 24 and 20
    // bytes, deleting index 1 moves the 20 bytes at offset 52 to 28, then clears offsets 48 to 71.
    // AclSize stays the same, so the space can be used again.
    std::memmove(at, at + size, static_cast<size_t>(end - (at + size)));
    std::memset(end - size, 0, size);
    pAcl->AceCount--;
    return TRUE;
}

BOOL WINAPI GetAclInformation(PACL pAcl, LPVOID pAclInformation, DWORD nAclInformationLength,
                              ACL_INFORMATION_CLASS dwAclInformationClass) {
    std::vector<AceView> views;
    if (!Walk(pAcl, views)) {
        SetLastError(ERROR_INVALID_ACL);
        return FALSE;
    }
    if (dwAclInformationClass == AclSizeInformation) {
        if (!pAclInformation || nAclInformationLength < sizeof(ACL_SIZE_INFORMATION)) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        // The subtraction cannot go below zero, because Walk has already shown that the ACEs fit
        // in AclSize.
        ACL_SIZE_INFORMATION info{static_cast<DWORD>(views.size()), static_cast<DWORD>(InUse(views)),
                                  static_cast<DWORD>(pAcl->AclSize - InUse(views))};
        std::memcpy(pAclInformation, &info, sizeof info);
        return TRUE;
    }
    if (dwAclInformationClass == AclRevisionInformation) {
        if (!pAclInformation || nAclInformationLength < sizeof(ACL_REVISION_INFORMATION)) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        ACL_REVISION_INFORMATION info{pAcl->AclRevision};
        std::memcpy(pAclInformation, &info, sizeof info);
        return TRUE;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

void WINAPI BuildExplicitAccessWithNameW(PEXPLICIT_ACCESS_W pExplicitAccess, LPWSTR pTrusteeName,
                                         DWORD AccessPermissions, ACCESS_MODE AccessMode, DWORD Inheritance) {
    if (!pExplicitAccess) return;
    pExplicitAccess->grfAccessPermissions = AccessPermissions;
    pExplicitAccess->grfAccessMode = AccessMode;
    pExplicitAccess->grfInheritance = Inheritance;
    pExplicitAccess->Trustee.pMultipleTrustee = nullptr;
    pExplicitAccess->Trustee.MultipleTrusteeOperation = NO_MULTIPLE_TRUSTEE;
    pExplicitAccess->Trustee.TrusteeForm = TRUSTEE_IS_NAME;
    pExplicitAccess->Trustee.TrusteeType = TRUSTEE_IS_UNKNOWN;
    // Keeps the pointer, not the text, so the name must outlive the structure's use. It is
    // resolved to a SID later, when SetEntriesInAclW calls TrusteeSid.
    pExplicitAccess->Trustee.ptstrName = pTrusteeName;
}

// Builds a new list and leaves OldAcl untouched; a null OldAcl counts as empty. Entries are
// applied in order, each seeing the result of the ones before. One bad entry fails the whole call,
// and since allocation comes last there is nothing to release.
DWORD WINAPI SetEntriesInAclW(ULONG cCountOfExplicitEntries, PEXPLICIT_ACCESS_W pListOfExplicitEntries, PACL OldAcl,
                              PACL* NewAcl) {
    if (!NewAcl || (cCountOfExplicitEntries && !pListOfExplicitEntries)) return ERROR_INVALID_PARAMETER;
    *NewAcl = nullptr;
    std::vector<Ace> old;
    if (OldAcl && !ReadAcl(OldAcl, old)) return ERROR_INVALID_ACL;
    std::vector<Ace> explicitAces, inherited;
    // Inherited ACEs are set aside here, so no mode below can change or remove them.
    for (auto& a : old) (a.flags & INHERITED_ACE ? inherited : explicitAces).push_back(a);

    for (ULONG i = 0; i < cCountOfExplicitEntries; ++i) {
        const EXPLICIT_ACCESS_W& e = pListOfExplicitEntries[i];
        if (e.grfAccessMode == NOT_USED_ACCESS) continue;
        if (e.grfAccessMode == SET_AUDIT_SUCCESS || e.grfAccessMode == SET_AUDIT_FAILURE)
            return ERROR_INVALID_PARAMETER;  // audit entries belong to the system list
        Sid sid;
        if (DWORD err = TrusteeSid(e.Trustee, sid)) return err;
        // Masks out INHERITED_ACE so that a new ACE is not taken for an inherited one when the
        // list is processed again.
        BYTE flags = static_cast<BYTE>(e.grfInheritance & (VALID_INHERIT_FLAGS & ~INHERITED_ACE));
        auto dropAll = [&](std::vector<Ace>& v) {
            std::erase_if(v, [&](const Ace& a) { return a.sid == sid; });
        };
        // Adds rights to an ACE with the same type, SID and flags: granting 1 and then 4 leaves
        // one ACE with mask 5. Different flags need a separate ACE, because the rights would
        // otherwise spread to other child objects.
        auto merge = [&](BYTE type) {
            for (auto& a : explicitAces)
                if (a.type == type && a.sid == sid && a.flags == flags) {
                    a.mask |= e.grfAccessPermissions;
                    return;
                }
            explicitAces.push_back({type, flags, e.grfAccessPermissions, sid});
        };
        switch (e.grfAccessMode) {
            case GRANT_ACCESS: merge(ACCESS_ALLOWED_ACE_TYPE); break;
            case SET_ACCESS:
                // Replaces whatever explicit ACEs the SID had, denials included. A plain grant, by
                // contrast, leaves an existing denial in place.
                dropAll(explicitAces);
                explicitAces.push_back({ACCESS_ALLOWED_ACE_TYPE, flags, e.grfAccessPermissions, sid});
                break;
            case DENY_ACCESS: merge(ACCESS_DENIED_ACE_TYPE); break;
            case REVOKE_ACCESS: dropAll(explicitAces); break;
            default: return ERROR_INVALID_PARAMETER;
        }
    }
    // Canonical order: explicit denials, explicit grants, then the inherited entries as they were.
    std::vector<Ace> result;
    for (auto& a : explicitAces)
        if (a.type == ACCESS_DENIED_ACE_TYPE) result.push_back(a);
    for (auto& a : explicitAces)
        if (a.type != ACCESS_DENIED_ACE_TYPE) result.push_back(a);
    result.insert(result.end(), inherited.begin(), inherited.end());
    // The list size is a 16-bit field, so a larger total would be cut short when WriteAcl stores
    // it.
    if (AclBytes(result) > 0xffff) return ERROR_INVALID_PARAMETER;
    *NewAcl = LocalAcl(result);
    return *NewAcl ? ERROR_SUCCESS : ERROR_NOT_ENOUGH_MEMORY;
}

// Returns one LocalAlloc block with the entry array first and the SIDs behind it. The trustees
// point into that block, so a single LocalFree releases everything and the SIDs must not be freed
// separately.
DWORD WINAPI GetExplicitEntriesFromAclW(PACL pacl, PULONG pcCountOfExplicitEntries,
                                        PEXPLICIT_ACCESS_W* pListOfExplicitEntries) {
    if (!pcCountOfExplicitEntries || !pListOfExplicitEntries) return ERROR_INVALID_PARAMETER;
    *pcCountOfExplicitEntries = 0;
    *pListOfExplicitEntries = nullptr;
    std::vector<Ace> aces;
    if (!ReadAcl(pacl, aces)) return ERROR_INVALID_ACL;
    // An empty list is a success with a count of 0 and a null pointer, so there is nothing to
    // free.
    if (aces.empty()) return ERROR_SUCCESS;
    // One entry per ACE, in the list's order, so an index here is the ACE's index.
    size_t bytes = aces.size() * sizeof(EXPLICIT_ACCESS_W);
    for (auto& a : aces) bytes += a.sid.size();
    // LPTR zeroes the block, which leaves the multiple-trustee fields null and
    // NO_MULTIPLE_TRUSTEE, as TrusteeSid requires if the entries are passed back to
    // SetEntriesInAclW.
    auto* block = static_cast<BYTE*>(LocalAlloc(LPTR, bytes));
    if (!block) return ERROR_NOT_ENOUGH_MEMORY;
    auto* list = reinterpret_cast<EXPLICIT_ACCESS_W*>(block);
    BYTE* sids = block + aces.size() * sizeof(EXPLICIT_ACCESS_W);
    for (size_t i = 0; i < aces.size(); ++i) {
        std::memcpy(sids, aces[i].sid.data(), aces[i].sid.size());
        EXPLICIT_ACCESS_W& e = list[i];
        e.grfAccessPermissions = aces[i].mask;
        // Any type other than a denial is reported as a grant.
        e.grfAccessMode = aces[i].type == ACCESS_DENIED_ACE_TYPE ? DENY_ACCESS : GRANT_ACCESS;
        e.grfInheritance = aces[i].flags & VALID_INHERIT_FLAGS;
        e.Trustee.TrusteeForm = TRUSTEE_IS_SID;
        e.Trustee.TrusteeType = TRUSTEE_IS_UNKNOWN;
        e.Trustee.ptstrName = reinterpret_cast<LPWSTR>(sids);
        // Moves to the free space for the next SID; the byte total above counted these same
        // lengths, so the last one ends at the end of the block.
        sids += aces[i].sid.size();
    }
    *pcCountOfExplicitEntries = static_cast<ULONG>(aces.size());
    *pListOfExplicitEntries = list;
    return ERROR_SUCCESS;
}

}  // extern "C"
