/*
 * Declares the binary layouts of security identifiers, access control lists, self-relative
 * descriptors and token data, with the functions that build and read them. An identifier is made
 * or looked up first, then copied into access entries appended to a list that InitializeAcl has
 * prepared; the descriptor readers go the other way, from a descriptor to its list or owner. The
 * token functions decide which identity a thread runs under and report the user behind a token.
 * Many structures are variable in length, so sizeof gives only their smallest form and buffers
 * must be sized from the actual identifier.
 */
#pragma once
// Security identifiers, access control lists and access tokens.
#include "windef.h"

typedef DWORD ACCESS_MASK, *PACCESS_MASK;
// PSID and PSECURITY_DESCRIPTOR are both untyped pointers, so the compiler accepts one in place of
// the other, and accepts a PACL for either.
typedef PVOID PSID;
typedef PVOID PSECURITY_DESCRIPTOR;
typedef DWORD SECURITY_INFORMATION, *PSECURITY_INFORMATION;
typedef WORD SECURITY_DESCRIPTOR_CONTROL, *PSECURITY_DESCRIPTOR_CONTROL;

typedef struct _SID_IDENTIFIER_AUTHORITY {
    BYTE Value[6];
} SID_IDENTIFIER_AUTHORITY, *PSID_IDENTIFIER_AUTHORITY;

// SubAuthority is declared with one element but runs on for SubAuthorityCount elements. The real
// length is 8 + 4 * SubAuthorityCount: S-1-5-32-544 has two sub-authorities, hence 16 bytes, while
// sizeof(SID) is 12.
typedef struct _SID {
    BYTE Revision;
    BYTE SubAuthorityCount;
    SID_IDENTIFIER_AUTHORITY IdentifierAuthority;
    DWORD SubAuthority[1];
} SID, *PISID;
static_assert(sizeof(SID) == 12, "SID with one sub-authority is 12 bytes");

#define SID_REVISION 1
#define SID_MAX_SUB_AUTHORITIES 15
// The header before the sub-authorities is 8 bytes, so the largest identifier takes 8 + 15 * 4 =
// 68 bytes; a buffer of this size holds any valid one.
#define SECURITY_MAX_SID_SIZE (8 + SID_MAX_SUB_AUTHORITIES * 4)

// These expand to brace lists, so they can only initialise a SID_IDENTIFIER_AUTHORITY, not be
// assigned to one. The six bytes are big-endian: the number in the text form is the last byte, as
// the 5 of S-1-5.
#define SECURITY_NULL_SID_AUTHORITY {0, 0, 0, 0, 0, 0}
#define SECURITY_WORLD_SID_AUTHORITY {0, 0, 0, 0, 0, 1}
#define SECURITY_LOCAL_SID_AUTHORITY {0, 0, 0, 0, 0, 2}
#define SECURITY_CREATOR_SID_AUTHORITY {0, 0, 0, 0, 0, 3}
#define SECURITY_NT_AUTHORITY {0, 0, 0, 0, 0, 5}

// A RID means something only under its authority: value 0 is Everyone under the world authority
// (S-1-1-0) but Creator Owner under the creator authority (S-1-3-0). Text forms are decimal, so
// 0x12 appears as S-1-5-18.
#define SECURITY_WORLD_RID 0x00000000L
#define SECURITY_LOCAL_SYSTEM_RID 0x00000012L
#define SECURITY_LOCAL_SERVICE_RID 0x00000013L
#define SECURITY_NETWORK_SERVICE_RID 0x00000014L
#define SECURITY_BUILTIN_DOMAIN_RID 0x00000020L
#define SECURITY_CREATOR_OWNER_RID 0x00000000L
// Alias RIDs follow SECURITY_BUILTIN_DOMAIN_RID as a second sub-authority: 0x20 and 0x220 give
// S-1-5-32-544 for the administrators.
#define DOMAIN_ALIAS_RID_ADMINS 0x00000220L
#define DOMAIN_ALIAS_RID_USERS 0x00000221L
#define DOMAIN_ALIAS_RID_GUESTS 0x00000222L

typedef enum _SID_NAME_USE {
    SidTypeUser = 1,
    SidTypeGroup,
    SidTypeDomain,
    SidTypeAlias,
    SidTypeWellKnownGroup,
    SidTypeDeletedAccount,
    SidTypeInvalid,
    SidTypeUnknown,
    SidTypeComputer,
    SidTypeLabel
} SID_NAME_USE, *PSID_NAME_USE;

typedef struct _SID_AND_ATTRIBUTES {
    PSID Sid;
    DWORD Attributes;
} SID_AND_ATTRIBUTES, *PSID_AND_ATTRIBUTES;

// Only the header of the list; the entries follow it directly in the same buffer. AclSize is the
// size of the whole buffer, free space included, and as a WORD it keeps a list below 64 KiB.
typedef struct _ACL {
    BYTE AclRevision;
    BYTE Sbz1;
    WORD AclSize;
    WORD AceCount;
    WORD Sbz2;
} ACL, *PACL;
static_assert(sizeof(ACL) == 8, "ACL header is 8 bytes");

// AceSize is the distance in bytes to the next entry, which is how a list of entries with
// different lengths is walked.
typedef struct _ACE_HEADER {
    BYTE AceType;
    BYTE AceFlags;
    WORD AceSize;
} ACE_HEADER, *PACE_HEADER;

// SidStart is the first word of an identifier stored in place, so its address is used as the PSID.
// An entry takes sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid: 12 - 4 + 16 = 24 bytes
// for S-1-5-32-544.
typedef struct _ACCESS_ALLOWED_ACE {
    ACE_HEADER Header;
    ACCESS_MASK Mask;
    DWORD SidStart;
} ACCESS_ALLOWED_ACE, *PACCESS_ALLOWED_ACE;
typedef struct _ACCESS_DENIED_ACE {
    ACE_HEADER Header;
    ACCESS_MASK Mask;
    DWORD SidStart;
} ACCESS_DENIED_ACE, *PACCESS_DENIED_ACE;
static_assert(sizeof(ACCESS_ALLOWED_ACE) == 12, "ACE with its first SID word is 12 bytes");

#define ACL_REVISION 2
#define ACL_REVISION_DS 4
#define ACCESS_ALLOWED_ACE_TYPE 0x0
#define ACCESS_DENIED_ACE_TYPE 0x1
#define OBJECT_INHERIT_ACE 0x1
#define CONTAINER_INHERIT_ACE 0x2
#define NO_PROPAGATE_INHERIT_ACE 0x4
#define INHERIT_ONLY_ACE 0x8
#define INHERITED_ACE 0x10
// The union of the five flags above: 1 + 2 + 4 + 8 + 0x10 = 0x1F.
#define VALID_INHERIT_FLAGS 0x1F

typedef enum _ACL_INFORMATION_CLASS { AclRevisionInformation = 1, AclSizeInformation } ACL_INFORMATION_CLASS;
typedef struct _ACL_REVISION_INFORMATION {
    DWORD AclRevision;
} ACL_REVISION_INFORMATION;
typedef struct _ACL_SIZE_INFORMATION {
    DWORD AceCount;
    DWORD AclBytesInUse;
    DWORD AclBytesFree;
} ACL_SIZE_INFORMATION, *PACL_SIZE_INFORMATION;

// Self-relative security descriptor: offsets from its start, 0 when absent.
typedef struct _SECURITY_DESCRIPTOR_RELATIVE {
    BYTE Revision;
    BYTE Sbz1;
    SECURITY_DESCRIPTOR_CONTROL Control;
    DWORD Owner;
    DWORD Group;
    DWORD Sacl;
    DWORD Dacl;
} SECURITY_DESCRIPTOR_RELATIVE, *PISECURITY_DESCRIPTOR_RELATIVE;
static_assert(sizeof(SECURITY_DESCRIPTOR_RELATIVE) == 20, "self-relative descriptor header is 20 bytes");

#define SECURITY_DESCRIPTOR_REVISION 1
#define SE_OWNER_DEFAULTED 0x0001
#define SE_GROUP_DEFAULTED 0x0002
// Distinguishes a missing list from a null one: with this bit set and a Dacl offset of 0, the
// descriptor has a null DACL, which grants everyone full access, whereas a list with no entries
// grants nothing.
#define SE_DACL_PRESENT 0x0004
#define SE_DACL_DEFAULTED 0x0008
#define SE_SACL_PRESENT 0x0010
#define SE_DACL_AUTO_INHERITED 0x0400
#define SE_DACL_PROTECTED 0x1000
#define SE_SELF_RELATIVE 0x8000

#define OWNER_SECURITY_INFORMATION 0x00000001L
#define GROUP_SECURITY_INFORMATION 0x00000002L
#define DACL_SECURITY_INFORMATION 0x00000004L
#define SACL_SECURITY_INFORMATION 0x00000008L
#define PROTECTED_DACL_SECURITY_INFORMATION 0x80000000L
#define UNPROTECTED_DACL_SECURITY_INFORMATION 0x20000000L

// Tokens.
#define TOKEN_ASSIGN_PRIMARY 0x0001
#define TOKEN_DUPLICATE 0x0002
#define TOKEN_IMPERSONATE 0x0004
#define TOKEN_QUERY 0x0008
#define TOKEN_QUERY_SOURCE 0x0010
#define TOKEN_ADJUST_PRIVILEGES 0x0020
#define TOKEN_ADJUST_GROUPS 0x0040
#define TOKEN_ADJUST_DEFAULT 0x0080
#define TOKEN_ADJUST_SESSIONID 0x0100
// 0x01FF joins the nine token rights above; 0x000F0000 adds the standard rights.
#define TOKEN_ALL_ACCESS (0x000F0000L | 0x01FF)
#define TOKEN_READ (0x00020000L | TOKEN_QUERY)
#define TOKEN_WRITE (0x00020000L | TOKEN_ADJUST_PRIVILEGES | TOKEN_ADJUST_GROUPS | TOKEN_ADJUST_DEFAULT)
#define TOKEN_EXECUTE 0x00020000L
#define MAXIMUM_ALLOWED_TOKEN 0x02000000L

typedef enum _TOKEN_TYPE { TokenPrimary = 1, TokenImpersonation } TOKEN_TYPE, *PTOKEN_TYPE;
typedef enum _SECURITY_IMPERSONATION_LEVEL {
    SecurityAnonymous,
    SecurityIdentification,
    SecurityImpersonation,
    SecurityDelegation
} SECURITY_IMPERSONATION_LEVEL, *PSECURITY_IMPERSONATION_LEVEL;
// Values count up from 1, so TokenElevation is 20; a name inserted in the middle would shift every
// later class.
typedef enum _TOKEN_INFORMATION_CLASS {
    TokenUser = 1,
    TokenGroups,
    TokenPrivileges,
    TokenOwner,
    TokenPrimaryGroup,
    TokenDefaultDacl,
    TokenSource,
    TokenType,
    TokenImpersonationLevel,
    TokenStatistics,
    TokenRestrictedSids,
    TokenSessionId,
    TokenGroupsAndPrivileges,
    TokenSessionReference,
    TokenSandBoxInert,
    TokenAuditPolicy,
    TokenOrigin,
    TokenElevationType,
    TokenLinkedToken,
    TokenElevation,
} TOKEN_INFORMATION_CLASS, *PTOKEN_INFORMATION_CLASS;

typedef struct _TOKEN_USER {
    SID_AND_ATTRIBUTES User;
} TOKEN_USER, *PTOKEN_USER;
typedef struct _TOKEN_ELEVATION {
    DWORD TokenIsElevated;
} TOKEN_ELEVATION, *PTOKEN_ELEVATION;

extern "C" {
// Takes at most eight sub-authorities, though an identifier may hold 15; values beyond
// nSubAuthorityCount are ignored. The result is released with FreeSid, not LocalFree.
DECLSPEC_EXPORT BOOL WINAPI AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY pIdentifierAuthority,
                                                     BYTE nSubAuthorityCount, DWORD nSubAuthority0,
                                                     DWORD nSubAuthority1, DWORD nSubAuthority2, DWORD nSubAuthority3,
                                                     DWORD nSubAuthority4, DWORD nSubAuthority5, DWORD nSubAuthority6,
                                                     DWORD nSubAuthority7, PSID* pSid);
DECLSPEC_EXPORT PVOID WINAPI FreeSid(PSID pSid);
DECLSPEC_EXPORT BOOL WINAPI EqualSid(PSID pSid1, PSID pSid2);
DECLSPEC_EXPORT BOOL WINAPI IsValidSid(PSID pSid);
DECLSPEC_EXPORT DWORD WINAPI GetLengthSid(PSID pSid);
DECLSPEC_EXPORT BOOL WINAPI CopySid(DWORD nDestinationSidLength, PSID pDestinationSid, PSID pSourceSid);

// Must run before any entry is added. nAclLength has to cover the header plus every planned entry:
// one entry for S-1-5-32-544 needs 8 + 24 = 32 bytes.
DECLSPEC_EXPORT BOOL WINAPI InitializeAcl(PACL pAcl, DWORD nAclLength, DWORD dwAclRevision);
DECLSPEC_EXPORT BOOL WINAPI IsValidAcl(PACL pAcl);
DECLSPEC_EXPORT BOOL WINAPI AddAccessAllowedAceEx(PACL pAcl, DWORD dwAceRevision, DWORD AceFlags, DWORD AccessMask,
                                                  PSID pSid);
DECLSPEC_EXPORT BOOL WINAPI AddAccessAllowedAce(PACL pAcl, DWORD dwAceRevision, DWORD AccessMask, PSID pSid);
// Appends at the end like the allowing variants and does not reorder. Entries are evaluated in
// list order, so denying ones must be added before the allowing ones they should override.
DECLSPEC_EXPORT BOOL WINAPI AddAccessDeniedAceEx(PACL pAcl, DWORD dwAceRevision, DWORD AceFlags, DWORD AccessMask,
                                                 PSID pSid);
// Gives a pointer into the list itself, not a copy; it goes stale once DeleteAce moves the
// entries.
DECLSPEC_EXPORT BOOL WINAPI GetAce(PACL pAcl, DWORD dwAceIndex, LPVOID* pAce);
// Later entries move down by one index, so a loop that deletes should run from the last index to
// the first.
DECLSPEC_EXPORT BOOL WINAPI DeleteAce(PACL pAcl, DWORD dwAceIndex);
DECLSPEC_EXPORT BOOL WINAPI GetAclInformation(PACL pAcl, LPVOID pAclInformation, DWORD nAclInformationLength,
                                              ACL_INFORMATION_CLASS dwAclInformationClass);
// Check lpbDaclPresent before using pDacl, which is meaningful only when it is TRUE. The list
// returned lies inside the descriptor and must not be freed on its own.
DECLSPEC_EXPORT BOOL WINAPI GetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR pSecurityDescriptor, LPBOOL lpbDaclPresent,
                                                      PACL* pDacl, LPBOOL lpbDaclDefaulted);
DECLSPEC_EXPORT BOOL WINAPI GetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR pSecurityDescriptor, PSID* pOwner,
                                                       LPBOOL lpbOwnerDefaulted);

// Usually called twice: the first call with zero sizes fails with ERROR_INSUFFICIENT_BUFFER and
// fills in both lengths. cbSid counts bytes, the domain length counts characters.
DECLSPEC_EXPORT BOOL WINAPI LookupAccountNameW(LPCWSTR lpSystemName, LPCWSTR lpAccountName, PSID Sid, LPDWORD cbSid,
                                               LPWSTR ReferencedDomainName, LPDWORD cchReferencedDomainName,
                                               PSID_NAME_USE peUse);
DECLSPEC_EXPORT BOOL WINAPI LookupAccountSidW(LPCWSTR lpSystemName, PSID Sid, LPWSTR Name, LPDWORD cchName,
                                              LPWSTR ReferencedDomainName, LPDWORD cchReferencedDomainName,
                                              PSID_NAME_USE peUse);

// Gives the calling thread a token of its own, which OpenThreadToken needs to succeed;
// RevertToSelf takes it away again and should follow on every path.
DECLSPEC_EXPORT BOOL WINAPI ImpersonateSelf(SECURITY_IMPERSONATION_LEVEL ImpersonationLevel);
DECLSPEC_EXPORT BOOL WINAPI ImpersonateLoggedOnUser(HANDLE hToken);
DECLSPEC_EXPORT BOOL WINAPI RevertToSelf(void);
DECLSPEC_EXPORT BOOL WINAPI DuplicateTokenEx(HANDLE hExistingToken, DWORD dwDesiredAccess,
                                             LPSECURITY_ATTRIBUTES lpTokenAttributes,
                                             SECURITY_IMPERSONATION_LEVEL ImpersonationLevel, TOKEN_TYPE TokenType,
                                             PHANDLE phNewToken);
// For TokenUser the SID pointer in the result points into the same buffer, so the buffer must
// outlive its use and be larger than sizeof(TOKEN_USER).
DECLSPEC_EXPORT BOOL WINAPI GetTokenInformation(HANDLE TokenHandle, TOKEN_INFORMATION_CLASS TokenInformationClass,
                                                LPVOID TokenInformation, DWORD TokenInformationLength,
                                                PDWORD ReturnLength);
}

// Bound to the wide functions whether or not UNICODE is defined; there are no ANSI variants here.
#define LookupAccountName LookupAccountNameW
#define LookupAccountSid LookupAccountSidW
