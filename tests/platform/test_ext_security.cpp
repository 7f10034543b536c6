// Accounts, SIDs, access lists and the access store of named objects.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <winspool.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "internal/strings.h"
#include "machine.h"
#include "plat/test_ext.h"
#include "plat/test_kernel.h"

namespace {

// Checks how accounts, SIDs and access lists behave, first on their own and then through the
// access list of a real folder and printer. SidText and Entries turn SIDs and lists into plain
// values, so a test can compare a whole list, order included, with one literal. Accounts, printers
// and folders are set up on the test machine before the calls that look them up. What the API
// allocates belongs to the test: LocalFree for converted SIDs, new lists and descriptors, FreeSid
// for a SID from AllocateAndInitializeSid.
std::u16string SidText(PSID sid) {
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text)) return u"?";
    std::u16string s = text;
    LocalFree(text);
    return s;
}

// The defaulted comparison covers type, flags, mask and SID, so two vectors of entries are equal
// only if they also agree in order.
struct Entry {
    BYTE type;
    BYTE flags;
    DWORD mask;
    std::u16string sid;
    bool operator==(const Entry&) const = default;
};

// Walks the list by index and keeps its order. The SIDs are copied out as text, so the result
// stays valid after the list is freed or edited.
std::vector<Entry> Entries(PACL acl) {
    std::vector<Entry> out;
    ACL_SIZE_INFORMATION info{};
    EXPECT_TRUE(GetAclInformation(acl, &info, sizeof info, AclSizeInformation));
    for (DWORD i = 0; i < info.AceCount; ++i) {
        LPVOID ace = nullptr;
        EXPECT_TRUE(GetAce(acl, i, &ace));
        // Allowed and denied entries share one layout of header, mask and inline SID, so this cast
        // reads both. Object entries are laid out differently and would be misread.
        auto* a = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        // SidStart is only the first DWORD of a SID stored in place, so its address is what serves
        // as the SID pointer.
        out.push_back({a->Header.AceType, a->Header.AceFlags, a->Mask, SidText(&a->SidStart)});
    }
    return out;
}

class SecurityTest : public plenaro_test::MachineTest {};

// Takes a name through the size query, the real lookup and then back from SID to name. The added
// account and the computer name come first because the expected domains and SIDs depend on them.
TEST_F(SecurityTest, AccountsByNameAndBySid) {
    PlatTestSetComputerName(u"OFFICE-PC7");
    ASSERT_TRUE(PlatTestAddAccount(u"PrintOperators", u"S-1-5-21-1-2-3-1105", TRUE));
    struct Case {
        const char16_t* name;
        const char16_t* sid;  // null: unknown
        const char16_t* domain;
        SID_NAME_USE use;
    } cases[] = {
        {u"SYSTEM", u"S-1-5-18", u"NT AUTHORITY", SidTypeWellKnownGroup},
        {u"Administrators", u"S-1-5-32-544", u"BUILTIN", SidTypeAlias},
        {u"builtin\\users", u"S-1-5-32-545", u"BUILTIN", SidTypeAlias},
        {u"Everyone", u"S-1-1-0", u"", SidTypeWellKnownGroup},
        {u"User", u"S-1-5-21-3623811015-3361044348-30300820-1001", u"OFFICE-PC7", SidTypeUser},
        {u"OFFICE-PC7\\User", u"S-1-5-21-3623811015-3361044348-30300820-1001", u"OFFICE-PC7", SidTypeUser},
        {u"PrintOperators", u"S-1-5-21-1-2-3-1105", u"OFFICE-PC7", SidTypeAlias},
        {u"OTHER-PC\\User", nullptr, nullptr, SidTypeUser},
        {u"Nobody", nullptr, nullptr, SidTypeUser},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(plat::ToUtf8(c.name));
        // Zero sizes with null buffers make the first call a pure size query, which must fail even
        // for a known name.
        DWORD cbSid = 0, cchDomain = 0;
        SID_NAME_USE use;
        EXPECT_FALSE(LookupAccountNameW(nullptr, c.name, nullptr, &cbSid, nullptr, &cchDomain, &use));
        // An unknown name is reported before any buffer matters. OTHER-PC\User belongs here
        // although User exists, because the domain prefix has to match too.
        if (!c.sid) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NONE_MAPPED));
            continue;
        }
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
        // The size query counts the terminator and the successful call does not: BUILTIN gives 8
        // here and 7 below, and the empty domain of Everyone gives 1 and then 0.
        EXPECT_EQ(cchDomain, plat::Wcslen(c.domain) + 1);
        std::vector<BYTE> sid(cbSid);
        std::vector<WCHAR> domain(cchDomain);
        ASSERT_TRUE(LookupAccountNameW(nullptr, c.name, sid.data(), &cbSid, domain.data(), &cchDomain, &use));
        EXPECT_EQ(cchDomain, plat::Wcslen(c.domain)) << "without the terminator on success";
        EXPECT_EQ(std::u16string(domain.data()), c.domain);
        EXPECT_EQ(use, c.use);
        EXPECT_EQ(SidText(sid.data()), c.sid);

        WCHAR name[64], dom[64];
        // Two characters are too few for any known name in the table; the shortest, User, needs
        // five with its terminator.
        DWORD cn = 2, cd = 64;
        EXPECT_FALSE(LookupAccountSidW(nullptr, sid.data(), name, &cn, dom, &cd, &use));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
        // Both counts are in and out values that the failed call may have changed, so they are set
        // again to the real buffer sizes.
        cn = 64, cd = 64;
        ASSERT_TRUE(LookupAccountSidW(nullptr, sid.data(), name, &cn, dom, &cd, &use));
        std::u16string shown = c.name;
        EXPECT_TRUE(plat::EqualsNoCase(shown.substr(shown.find(u'\\') + 1), name));
    }
    PSID sid = nullptr;
    // A well-formed SID converts whether or not an account has it; only the lookup needs one. The
    // buffers are large enough, so the failure can only mean that nothing is mapped.
    ASSERT_TRUE(ConvertStringSidToSidW(u"S-1-5-21-9-9-9-500", &sid));
    WCHAR name[64], dom[64];
    DWORD cn = 64, cd = 64;
    SID_NAME_USE use;
    EXPECT_FALSE(LookupAccountSidW(nullptr, sid, name, &cn, dom, &cd, &use));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NONE_MAPPED));
    LocalFree(sid);
}

TEST_F(SecurityTest, SidsFromAuthoritiesAndTexts) {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID admins = nullptr;
    // The count of 2 says how many of the eight values belong to the SID; the remaining zeros just
    // fill the parameter list.
    ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                         &admins));
    // A SID takes 8 bytes plus 4 for each subauthority, so two of them give 8 + 2 * 4 = 16.
    EXPECT_EQ(GetLengthSid(admins), 16u);
    EXPECT_EQ(SidText(admins), u"S-1-5-32-544");
    // The full text, the SDDL alias BA and a lower-case prefix must all produce the same binary
    // SID.
    for (const char16_t* text : {u"S-1-5-32-544", u"BA", u"s-1-5-32-544"}) {
        SCOPED_TRACE(plat::ToUtf8(text));
        PSID other = nullptr;
        ASSERT_TRUE(ConvertStringSidToSidW(text, &other));
        EXPECT_TRUE(EqualSid(admins, other));
        LocalFree(other);
    }
    PSID users = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidW(u"S-1-5-32-545", &users));
    EXPECT_FALSE(EqualSid(admins, users));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << "different SIDs are not an error";
    LocalFree(users);
    // This SID came from AllocateAndInitializeSid and therefore goes to FreeSid, unlike the
    // converted ones, which go to LocalFree.
    FreeSid(admins);
    // Covers missing parts, a wrong revision or prefix, and stray dashes. The last two are range
    // limits: 4294967296 is one more than a 32-bit subauthority can hold, and the long text has 16
    // subauthorities where 15 is the maximum.
    for (const char16_t* bad : {u"", u"S-1", u"S-2-5-18", u"S-1-5-", u"X-1-5-18", u"S-1-5-18-", u"S-1-5-4294967296",
                                u"S-1-5-1-2-3-4-5-6-7-8-9-10-11-12-13-14-15-16"}) {
        SCOPED_TRACE(plat::ToUtf8(bad));
        PSID sid = nullptr;
        EXPECT_FALSE(ConvertStringSidToSidW(bad, &sid));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_SID));
    }
}

// The entry modes against one starting list: explicit A and B, and an inherited entry for A.
TEST_F(SecurityTest, SetEntriesInAclModes) {
    PSID a = nullptr, b = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidW(u"S-1-5-32-545", &a));
    ASSERT_TRUE(ConvertStringSidToSidW(u"S-1-1-0", &b));
    std::vector<BYTE> buf(256);
    auto* old = reinterpret_cast<PACL>(buf.data());
    // The size given here must match the buffer, since the adding calls rely on it to know how
    // much room is left.
    ASSERT_TRUE(InitializeAcl(old, 256, ACL_REVISION));
    // The three masks are separate bits, so a merged or moved entry can be recognised by its mask.
    // Explicit entries come before the inherited one, which is the order the expected lists keep.
    ASSERT_TRUE(AddAccessAllowedAceEx(old, ACL_REVISION, 0, 0x1, a));
    ASSERT_TRUE(AddAccessAllowedAceEx(old, ACL_REVISION, CONTAINER_INHERIT_ACE, 0x2, b));
    ASSERT_TRUE(AddAccessAllowedAceEx(old, ACL_REVISION, INHERITED_ACE, 0x4, a));
    const BYTE A = ACCESS_ALLOWED_ACE_TYPE, D = ACCESS_DENIED_ACE_TYPE;
    // Flag 2 is container inheritance, 3 adds object inheritance, and 0x10 marks an inherited
    // entry. Granting 0x8 to A without inheritance turns 0x1 into 0x9 in the entry with equal
    // flags; with flags 3 nothing matches, so a new entry goes in ahead of the inherited one. The
    // inherited 0x4 survives every mode.
    struct Case {
        const char* what;
        ACCESS_MODE mode;
        PSID who;
        DWORD mask, inherit;
        std::vector<Entry> want;
    } cases[] = {
        {"grant merges", GRANT_ACCESS, a, 0x8, NO_INHERITANCE,
         {{A, 0, 0x9, u"S-1-5-32-545"}, {A, 2, 0x2, u"S-1-1-0"}, {A, 0x10, 0x4, u"S-1-5-32-545"}}},
        {"grant with other inheritance adds", GRANT_ACCESS, a, 0x8, SUB_CONTAINERS_AND_OBJECTS_INHERIT,
         {{A, 0, 0x1, u"S-1-5-32-545"}, {A, 2, 0x2, u"S-1-1-0"}, {A, 3, 0x8, u"S-1-5-32-545"}, {A, 0x10, 0x4, u"S-1-5-32-545"}}},
        {"set replaces the explicit ones", SET_ACCESS, a, 0x10, SUB_CONTAINERS_AND_OBJECTS_INHERIT,
         {{A, 2, 0x2, u"S-1-1-0"}, {A, 3, 0x10, u"S-1-5-32-545"}, {A, 0x10, 0x4, u"S-1-5-32-545"}}},
        {"deny goes first", DENY_ACCESS, b, 0x1, NO_INHERITANCE,
         {{D, 0, 0x1, u"S-1-1-0"}, {A, 0, 0x1, u"S-1-5-32-545"}, {A, 2, 0x2, u"S-1-1-0"}, {A, 0x10, 0x4, u"S-1-5-32-545"}}},
        {"revoke drops the explicit ones", REVOKE_ACCESS, a, 0, NO_INHERITANCE,
         {{A, 2, 0x2, u"S-1-1-0"}, {A, 0x10, 0x4, u"S-1-5-32-545"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPLICIT_ACCESS_W e{};
        e.grfAccessPermissions = c.mask;
        e.grfAccessMode = c.mode;
        e.grfInheritance = c.inherit;
        e.Trustee.TrusteeForm = TRUSTEE_IS_SID;
        // With TRUSTEE_IS_SID the name field carries a SID pointer, not a string, hence the cast.
        e.Trustee.ptstrName = static_cast<LPWSTR>(c.who);
        PACL result = nullptr;
        // The call builds a new list and leaves the old one alone, which is why the cases can
        // share one starting list.
        ASSERT_EQ(SetEntriesInAclW(1, &e, old, &result), static_cast<DWORD>(ERROR_SUCCESS));
        EXPECT_EQ(Entries(result), c.want);
        LocalFree(result);
    }
    EXPLICIT_ACCESS_W e{};
    // The helper only stores the name. It is resolved inside SetEntriesInAclW, so that is where an
    // unknown account shows up, with no list produced.
    BuildExplicitAccessWithNameW(&e, const_cast<LPWSTR>(u"Nobody"), 1, GRANT_ACCESS, NO_INHERITANCE);
    PACL result = nullptr;
    EXPECT_EQ(SetEntriesInAclW(1, &e, old, &result), static_cast<DWORD>(ERROR_NONE_MAPPED));
    EXPECT_EQ(result, nullptr);

    // DeleteAce keeps the rest in order and frees the room.
    ACL_SIZE_INFORMATION before{}, after{};
    ASSERT_TRUE(GetAclInformation(old, &before, sizeof before, AclSizeInformation));
    // This edits the shared list in place and so has to follow the cases above.
    ASSERT_TRUE(DeleteAce(old, 0));
    ASSERT_TRUE(GetAclInformation(old, &after, sizeof after, AclSizeInformation));
    EXPECT_EQ(after.AceCount, 2u);
    // The removed entry took 24 bytes: 4 for the header, 4 for the mask and 16 for a SID with two
    // subauthorities.
    EXPECT_EQ(after.AclBytesInUse, before.AclBytesInUse - 24);
    EXPECT_EQ(after.AclBytesFree, before.AclBytesFree + 24);
    EXPECT_EQ(Entries(old)[0], (Entry{A, 2, 0x2, u"S-1-1-0"}));
    // Two entries are left at indexes 0 and 1, so index 2 is just past the end.
    EXPECT_FALSE(DeleteAce(old, 2));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    LocalFree(a);
    LocalFree(b);
}

// What the access-rights function of the job library does: read the list, add an entry for an
// account, write it back, and find it on the next read.
TEST_F(SecurityTest, AccessEntryAddedAndReadBack) {
    // The folder and the printer must exist first, because reading the security of a missing
    // object fails.
    std::filesystem::create_directories(DriveC("ProgramData/Office Data"));
    ASSERT_TRUE(PlatTestAddPrinter(u"Office MFP", u"Office MFP Driver", u"Lumsey.dll", u"LPT1:"));
    // The objects are named in lower case, and the folder with a trailing backslash, while the
    // store file has the name in upper case without that backslash. Colon and backslash appear as
    // %3A and %5C; the space stays.
    struct Case {
        const char16_t* object;
        SE_OBJECT_TYPE type;
        DWORD inherit;
        BYTE aceFlags;
        const char* file;
    } cases[] = {
        {u"c:\\programdata\\office data\\", SE_FILE_OBJECT, SUB_CONTAINERS_AND_OBJECTS_INHERIT, 3,
         "security/file/C%3A%5CPROGRAMDATA%5COFFICE DATA.txt"},
        {u"office mfp", SE_PRINTER, NO_INHERITANCE, 0, "security/printer/OFFICE MFP.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(plat::ToUtf8(c.object));
        PACL dacl = nullptr;
        PSECURITY_DESCRIPTOR sd = nullptr;
        // The list returned points into the descriptor, so it is only usable until sd is freed and
        // is never freed itself.
        ASSERT_EQ(GetNamedSecurityInfoW(c.object, c.type, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr, &sd),
                  static_cast<DWORD>(ERROR_SUCCESS));
        ASSERT_NE(dacl, nullptr);
        ULONG count = 0;
        PEXPLICIT_ACCESS_W list = nullptr;
        ASSERT_EQ(GetExplicitEntriesFromAclW(dacl, &count, &list), static_cast<DWORD>(ERROR_SUCCESS));
        EXPECT_EQ(count, 3u) << "the default list of the kind";
        LocalFree(list);

        EXPLICIT_ACCESS_W e{};
        // SET_ACCESS replaces explicit entries the account already has, which is what lets the
        // count below be exactly one.
        BuildExplicitAccessWithNameW(&e, const_cast<LPWSTR>(u"Users"), GENERIC_ALL, SET_ACCESS, c.inherit);
        PACL updated = nullptr;
        ASSERT_EQ(SetEntriesInAclW(1, &e, dacl, &updated), static_cast<DWORD>(ERROR_SUCCESS));
        ASSERT_EQ(SetNamedSecurityInfoW(const_cast<LPWSTR>(c.object), c.type, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                        updated, nullptr),
                  static_cast<DWORD>(ERROR_SUCCESS));
        LocalFree(updated);
        LocalFree(sd);

        ASSERT_EQ(GetNamedSecurityInfoW(c.object, c.type, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr, &sd),
                  static_cast<DWORD>(ERROR_SUCCESS));
        // Both flags start at the opposite of the usual answer, so present can only be TRUE if the
        // call wrote it.
        BOOL present = FALSE, defaulted = TRUE;
        PACL same = nullptr;
        ASSERT_TRUE(GetSecurityDescriptorDacl(sd, &present, &same, &defaulted));
        EXPECT_TRUE(present);
        EXPECT_EQ(same, dacl);
        ASSERT_EQ(GetExplicitEntriesFromAclW(dacl, &count, &list), static_cast<DWORD>(ERROR_SUCCESS));
        PSID users = nullptr;
        ASSERT_TRUE(ConvertStringSidToSidW(u"S-1-5-32-545", &users));
        int found = 0;
        for (ULONG i = 0; i < count; ++i) {
            // The form is tested first because ptstrName may be used as a SID only when the
            // trustee is given as one.
            if (list[i].Trustee.TrusteeForm != TRUSTEE_IS_SID || !EqualSid(list[i].Trustee.ptstrName, users)) continue;
            // Inherited entries for Users are not touched by SET_ACCESS and must not be counted.
            if (list[i].grfInheritance & INHERITED_ACCESS_ENTRY) continue;
            ++found;
            // The list stores only allow or deny entries, so an entry written with SET_ACCESS
            // reads back as GRANT_ACCESS.
            EXPECT_EQ(list[i].grfAccessMode, GRANT_ACCESS);
            EXPECT_EQ(list[i].grfAccessPermissions, static_cast<DWORD>(GENERIC_ALL));
            EXPECT_EQ(list[i].grfInheritance, c.inherit);
        }
        EXPECT_EQ(found, 1);
        LocalFree(users);
        LocalFree(list);
        LocalFree(sd);

        std::ifstream in(Root() / c.file);
        ASSERT_TRUE(in) << "the store keeps one readable file per object";
        std::stringstream text;
        text << in.rdbuf();
        char line[64];
        // GENERIC_ALL is stored as it was given, 0x10000000. The flags are 0x03 for the folder and
        // 0x00 for the printer.
        std::snprintf(line, sizeof line, "ALLOW 0x10000000 0x%02x S-1-5-32-545", c.aceFlags);
        EXPECT_NE(text.str().find(line), std::string::npos) << text.str();
    }
}

TEST_F(SecurityTest, NamedObjectsMustExist) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    // Only the last part of this path is missing, which gives a different error from the next
    // call, where the parent folders are missing as well. These functions return the error
    // directly instead of through GetLastError.
    EXPECT_EQ(GetNamedSecurityInfoW(u"C:\\ProgramData\\Missing", SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                    nullptr, &dacl, nullptr, &sd),
              static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(GetNamedSecurityInfoW(u"C:\\No\\Such\\Folder", SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                    &dacl, nullptr, &sd),
              static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(GetNamedSecurityInfoW(u"No Printer", SE_PRINTER, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                    nullptr, &sd),
              static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
    // Here the object type is refused, not the name.
    EXPECT_EQ(GetNamedSecurityInfoW(u"MACHINE\\SOFTWARE", SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                    &dacl, nullptr, &sd),
              static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // The failed calls must leave both pointers null, so there is nothing to free.
    EXPECT_EQ(dacl, nullptr);
    EXPECT_EQ(sd, nullptr);
}

}  // namespace
