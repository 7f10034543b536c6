/*
 * Declares the calls that read and replace the security of named objects, and the ones that turn
 * an access list into explicit entries and back. An edit runs through them in order: get the
 * object's list, build entries, merge them into a new list, set that list on the object. The
 * functions have C linkage and only wide forms, and the macros at the end map the plain names to
 * those.
 */
#pragma once
// Named-object security (files and printers) and access entry lists.
#include "accctrl.h"

extern "C" {
DECLSPEC_EXPORT DWORD WINAPI GetNamedSecurityInfoW(LPCWSTR pObjectName, SE_OBJECT_TYPE ObjectType,
                                                   SECURITY_INFORMATION SecurityInfo, PSID* ppsidOwner,
                                                   PSID* ppsidGroup, PACL* ppDacl, PACL* ppSacl,
                                                   PSECURITY_DESCRIPTOR* ppSecurityDescriptor);
// Here the name is a writable LPWSTR, while the getter takes LPCWSTR, so a string literal or const
// path must be copied or cast first.
DECLSPEC_EXPORT DWORD WINAPI SetNamedSecurityInfoW(LPWSTR pObjectName, SE_OBJECT_TYPE ObjectType,
                                                   SECURITY_INFORMATION SecurityInfo, PSID psidOwner, PSID psidGroup,
                                                   PACL pDacl, PACL pSacl);
DECLSPEC_EXPORT DWORD WINAPI GetExplicitEntriesFromAclW(PACL pacl, PULONG pcCountOfExplicitEntries,
                                                        PEXPLICIT_ACCESS_W* pListOfExplicitEntries);
DECLSPEC_EXPORT void WINAPI BuildExplicitAccessWithNameW(PEXPLICIT_ACCESS_W pExplicitAccess, LPWSTR pTrusteeName,
                                                         DWORD AccessPermissions, ACCESS_MODE AccessMode,
                                                         DWORD Inheritance);
// The merged list comes back through NewAcl as a separate list, so OldAcl is not edited in place.
DECLSPEC_EXPORT DWORD WINAPI SetEntriesInAclW(ULONG cCountOfExplicitEntries, PEXPLICIT_ACCESS_W pListOfExplicitEntries,
                                              PACL OldAcl, PACL* NewAcl);
}
#define GetNamedSecurityInfo GetNamedSecurityInfoW
#define SetNamedSecurityInfo SetNamedSecurityInfoW
#define GetExplicitEntriesFromAcl GetExplicitEntriesFromAclW
#define BuildExplicitAccessWithName BuildExplicitAccessWithNameW
#define SetEntriesInAcl SetEntriesInAclW
