// Address and host-name helpers over the layer's loopback-only name table.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <windows.h>

#include "kelbrin_util.h"
#include "machine.h"
#include "plat/test_ext.h"

namespace fs = std::filesystem;

namespace {

// Looks up addresses and names through a small hosts file that SetUp writes to the simulated
// drive, so the answers are fixed. The tests also pin down what each helper leaves in the caller's
// buffer when it fails, which differs from helper to helper.
class UtilNet : public plenaro_test::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        fs::create_directories(DriveC("Windows/System32/drivers/etc"));
        std::ofstream(DriveC("Windows/System32/drivers/etc/hosts")) << "127.0.0.7 printhost\n127.0.0.9 scanhost\n";
    }
};

TEST_F(UtilNet, LocalAddress) {
    char a[16] = {};
    EXPECT_TRUE(GetIPAdddress(a));
    EXPECT_STREQ(a, "127.0.0.1");
    WCHAR w[128];
    EXPECT_TRUE(GetIPAdddressW(w));
    EXPECT_EQ(std::u16string(w), u"127.0.0.1");
}

TEST_F(UtilNet, SocketLibraryFailing) {
    PlatTestFailWSAStartup(10091);  // WSASYSNOTREADY
    char a[16];
    memset(a, 'x', sizeof a);
    EXPECT_FALSE(GetIPAdddress(a));
    // Despite the failure the narrow version writes the loopback address, so callers must go by
    // the return value.
    EXPECT_STREQ(a, "127.0.0.1");
    WCHAR w[128];
    for (auto& c : w) c = u'x';
    EXPECT_FALSE(GetIPAdddressW(w));
    // The wide version instead clears at least the first 64 characters.
    for (int i = 0; i < 64; ++i) EXPECT_EQ(w[i], 0) << i;
    WCHAR buf[32] = u"untouched";
    EXPECT_FALSE(GetPCIPAddressW(u"printhost", buf, 32));
    EXPECT_EQ(std::u16string(buf), u"untouched");
}

TEST_F(UtilNet, HostAddressesAndNames) {
    WCHAR buf[32] = u"untouched";
    EXPECT_TRUE(GetPCIPAddressW(u"printhost", buf, 32));
    EXPECT_EQ(std::u16string(buf), u"127.0.0.7");
    // A null or empty host name means the local machine.
    EXPECT_TRUE(GetPCIPAddressW(nullptr, buf, 32));
    EXPECT_EQ(std::u16string(buf), u"127.0.0.1");
    EXPECT_TRUE(GetPCIPAddressW(u"", buf, 32));
    EXPECT_EQ(std::u16string(buf), u"127.0.0.1");
    // Ten units are nine letters and the terminator; the marker is restored to show that a failed
    // lookup leaves the buffer alone.
    std::char_traits<char16_t>::copy(buf, u"untouched", 10);
    EXPECT_FALSE(GetPCIPAddressW(u"nosuchhost", buf, 32));
    EXPECT_EQ(std::u16string(buf), u"untouched");
    // Too small for "127.0.0.7" and its terminator.
    EXPECT_FALSE(GetPCIPAddressW(u"printhost", buf, 9));
    EXPECT_EQ(std::u16string(buf), u"untouched");

    WCHAR name[64] = {};
    EXPECT_TRUE(IPtoPCNameW(u"127.0.0.9", name, 64));
    EXPECT_EQ(std::u16string(name), u"scanhost");
    // A well-formed address without an entry fails just like text that is no address.
    EXPECT_FALSE(IPtoPCNameW(u"127.0.0.200", name, 64));
    EXPECT_FALSE(IPtoPCNameW(u"not an address", name, 64));
}

}  // namespace
