// ModSec: an access entry for an account on a file or a printer, read back through the layer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <windows.h>
#include <aclapi.h>
#include <winspool.h>

#include "kelbrin_util.h"
#include "machine.h"
#include "plat/test_ext.h"
#include "plat/test_kernel.h"

namespace fs = std::filesystem;

namespace {

// The rights of the account's explicit entry in the object's access list, or 0.
DWORD RightsOf(LPCWSTR object, SE_OBJECT_TYPE type, const std::u16string& account, DWORD* inheritance = nullptr) {
    // Reads the object's access list, turns it into explicit entries and compares their accounts
    // with the one asked for. A failed read, an object without a list and an account without an
    // entry all give 0, so callers cannot tell these cases apart.
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetNamedSecurityInfoW(const_cast<LPWSTR>(object), type, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &sd) != ERROR_SUCCESS)
        return 0;
    ULONG count = 0;
    PEXPLICIT_ACCESS_W entries = nullptr;
    DWORD rights = 0;
    if (dacl && GetExplicitEntriesFromAclW(dacl, &count, &entries) == ERROR_SUCCESS) {
        for (ULONG i = 0; i < count; ++i) {
            const TRUSTEE_W& t = entries[i].Trustee;
            std::u16string name;
            // An entry may identify its account by name or by SID; a SID is looked up so that both
            // can be compared as names. If that lookup fails, the name stays empty and does not
            // match.
            if (t.TrusteeForm == TRUSTEE_IS_NAME && t.ptstrName) {
                name = t.ptstrName;
            } else if (t.TrusteeForm == TRUSTEE_IS_SID && t.ptstrName) {
                WCHAR n[256] = {}, d[256] = {};
                DWORD cn = 256, cd = 256;
                SID_NAME_USE use;
                if (LookupAccountSidW(nullptr, reinterpret_cast<PSID>(t.ptstrName), n, &cn, d, &cd, &use)) name = n;
            }
            // Entries that deny access are passed over. If several match, the last one counts.
            if (name == account && entries[i].grfAccessMode != DENY_ACCESS) {
                rights = entries[i].grfAccessPermissions;
                if (inheritance) *inheritance = entries[i].grfInheritance;
            }
        }
        LocalFree(entries);
    }
    // dacl points into this descriptor, so it is not freed on its own and must not be used after
    // this.
    LocalFree(sd);
    return rights;
}

class Sec : public plenaro_test::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        // ModSec is given accounts by name, so this one has to exist before a test grants it
        // rights.
        ASSERT_TRUE(PlatTestAddAccount(u"JobUser", u"S-1-5-21-1000-2000-3000-1101", FALSE));
    }
};

TEST_F(Sec, GrantsRightsOnAFolder) {
    fs::create_directories(DriveC("Shared"));
    EXPECT_TRUE(ModSec(u"C:\\Shared", u"JobUser", GENERIC_ALL, MODSEC_FILE));
    DWORD inheritance = 0;
    EXPECT_EQ(RightsOf(u"C:\\Shared", SE_FILE_OBJECT, u"JobUser", &inheritance), static_cast<DWORD>(GENERIC_ALL));
    // Both inheritance bits must be set, so that folders and files below receive the entry too.
    EXPECT_EQ(inheritance & SUB_CONTAINERS_AND_OBJECTS_INHERIT, static_cast<DWORD>(SUB_CONTAINERS_AND_OBJECTS_INHERIT));
}

TEST_F(Sec, GrantsRightsOnAPrinter) {
    ASSERT_TRUE(PlatTestAddPrinter(u"Qov Printer", u"Qov Driver", u"Lumsey.dll", u"LPT1:"));
    // Everyone is a well-known group and needs no account of its own here.
    EXPECT_TRUE(ModSec(u"Qov Printer", u"Everyone", PRINTER_ALL_ACCESS, MODSEC_PRINTER));
    EXPECT_EQ(RightsOf(u"Qov Printer", SE_PRINTER, u"Everyone"), static_cast<DWORD>(PRINTER_ALL_ACCESS));
    EXPECT_FALSE(ModSec(u"No Such Printer", u"Everyone", PRINTER_ALL_ACCESS, MODSEC_PRINTER));
}

TEST_F(Sec, RefusesWhatItCannotDo) {
    { std::ofstream(DriveC("file.txt")) << "x"; }
    // Another object kind touches nothing.
    EXPECT_FALSE(ModSec(u"C:\\file.txt", u"JobUser", GENERIC_ALL, 2));
    // Shows that the refused call left no entry for the account behind.
    EXPECT_EQ(RightsOf(u"C:\\file.txt", SE_FILE_OBJECT, u"JobUser"), 0u);
    EXPECT_FALSE(ModSec(u"C:\\missing.txt", u"Users", GENERIC_ALL, MODSEC_FILE));
    // Here the file exists and the account does not, the other way a grant can fail.
    EXPECT_FALSE(ModSec(u"C:\\file.txt", u"NoSuchAccount", GENERIC_ALL, MODSEC_FILE));
    // Before Windows NT 5.0.
    PlatTestSetVersion(4, 0, 1381);
    // The file is still there, so a missing object cannot be what makes this call fail.
    EXPECT_FALSE(ModSec(u"C:\\file.txt", u"Users", GENERIC_ALL, MODSEC_FILE));
}

}  // namespace
