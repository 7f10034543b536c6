// Jorrel.dll with the outside libraries beside it, end to end: the port check reads the system
// description from a real snmpd on 127.0.0.1 through Nettrin.dll and sets "OptionalFunction";
// Perrock.dll gives the user of the document's authentication.
#include <gtest/gtest.h>
#include <winspool.h>

#include <cstring>
#include <fstream>

#include "agents.h"
#include "modules.h"
#include "settings_fixture.h"

using namespace settings_test;
namespace fs = std::filesystem;

namespace {

// Puts Nettrin.dll, Perrock.dll and their settings beside the driver before a test loads it. A
// typical test starts an SNMP agent, names its address in Perrock.ini, fires a printer event and
// reads the result from the "OptionalFunction" value.
class JorrelDeviceTest : public JorrelTest {
protected:
    void SetUp() override {
        JorrelTest::SetUp();
        Metric();
        plenaro_test::CopyBuiltModule("Nettrin.dll", DriverDir());
        plenaro_test::CopyBuiltModule("Perrock.dll", DriverDir());
        // A comma-separated list. The tests expect the upper-case entry to match "Qov Plenaro
        // R2760 V6.10 build 3", so neither case nor the text after it counts, and they expect the
        // empty first entry not to match everything.
        DriverIni("[OptionalFunction]\r\nIsSystemVersion6=,QOV PLENARO R2760 V6,Other\r\n");
        // Keep failing queries short.
        SetDword(u"SNMPTimeout", 300);
        SetDword(u"SNMPRetryCount", 0);
        SetDword(u"SNMPResponseWaitTime", 600);
    }
    // Replaces the whole file, so settings of an earlier call do not linger.
    void PerrockIni(const std::string& body) { WriteFile(DriverDir() / "Perrock.ini", body); }
    void PointAt(const plenaro_test::SnmpAgent& agent) {
        // The section name has to equal the printer name in kPrinter.
        PerrockIni("[Qov Printer]\r\nSupported=1\r\nAddress=" + agent.Address() + "\r\n");
    }
    DWORD Optional() {
        auto v = Data(u"OptionalFunction");
        // A missing value fails here, so the 0 returned for it cannot pass for a stored 0.
        EXPECT_EQ(v.size(), 4u);
        DWORD d = 0;
        if (v.size() == 4) std::memcpy(&d, v.data(), 4);
        return d;
    }
    BOOL Event(int e) { return event_(const_cast<LPWSTR>(kPrinter), e, 0, 0); }
    void SetPort(const char16_t* port) {
        HANDLE h = Open();
        DWORD needed = 0;
        // Called for the size alone. The full record is read first because SetPrinterW at level 2
        // takes all the settings, not just the port.
        GetPrinterW(h, 2, nullptr, 0, &needed);
        std::vector<BYTE> info(needed);
        ASSERT_TRUE(GetPrinterW(h, 2, info.data(), needed, &needed));
        // Only the pointer is replaced, so the caller's string must stay alive until SetPrinterW
        // returns.
        reinterpret_cast<PRINTER_INFO_2W*>(info.data())->pPortName = const_cast<LPWSTR>(port);
        ASSERT_TRUE(SetPrinterW(h, 2, info.data(), 0));
        ClosePrinter(h);
    }
};

TEST_F(JorrelDeviceTest, OptionalFunctionFromTheSystemDescription) {
    plenaro_test::SnmpAgent agent;
    ASSERT_TRUE(agent.Start({"Qov Plenaro R2760 V6.10 build 3", "public", {}}));
    // Asks the agent directly for its system description first, so that a wrong value later points
    // to the driver and not to a silent agent.
    EXPECT_NE(agent.SnmpGet("2c", "public", "1.3.6.1.2.1.1.1.0").find("\"Qov Plenaro R2760 V6.10 build 3\""),
              std::string::npos);
    PointAt(agent);
    Load();
    ASSERT_TRUE(Event(PRINTER_EVENT_INITIALIZE));
    EXPECT_EQ(Optional(), 1u);
    // The same port again: no new query, the value stays although the agent is gone.
    agent.~SnmpAgent();
    // Builds a new, unstarted agent in the same storage, because the destructor runs once more
    // when the test ends.
    new (&agent) plenaro_test::SnmpAgent();
    ASSERT_TRUE(Event(PRINTER_EVENT_INITIALIZE));
    EXPECT_EQ(Optional(), 1u);
    // A new port is checked again at the next refresh: now nobody answers.
    SetPort(u"IP_127.0.0.2");
    ASSERT_TRUE(Event(PRINTER_EVENT_CACHE_REFRESH));
    EXPECT_EQ(Optional(), 0u);
}

TEST_F(JorrelDeviceTest, DescriptionsThatDoNotQualify) {
    const struct {
        const char* descr;
        const char* community;  // the printer's "SNMPCommunity", null: default
    } cases[] = {{"Qov Plenaro R2760 V5.02", nullptr},
                 {"Qov Plenaro R2760 V6.10", "private"},
                 {nullptr, nullptr}};  // 128 characters
    for (auto& c : cases) {
        plenaro_test::SnmpAgent agent;
        // The prefix has 20 characters, so 108 more make 128. It begins with the wanted text,
        // which leaves the length as the reason to refuse it.
        std::string descr = c.descr ? c.descr : "Qov Plenaro R2760 V6" + std::string(108, 'x');
        ASSERT_TRUE(agent.Start({descr, "public", {}}));
        // snmpget sees the whole 128 characters: the driver, not the agent, turns it down.
        if (!c.descr) EXPECT_NE(agent.SnmpGet("1", "public", "1.3.6.1.2.1.1.1.0").find("\"" + descr + "\""), std::string::npos);
        PointAt(agent);
        if (c.community) {
            std::u16string w = Utf16(c.community);
            // Counts bytes with the terminator: "private" has 7 characters, so (7 + 1) * 2 = 16.
            SetData(u"SNMPCommunity", REG_SZ, w.c_str(), static_cast<DWORD>((w.size() + 1) * 2));
        }
        HANDLE h = Open();
        // Makes the driver treat the port as unchecked. Otherwise the second and third rounds
        // would find the same port, send no query, and just read the 0 left by the first.
        DeletePrinterDataW(h, const_cast<LPWSTR>(u"ConfiguratedPort"));
        ClosePrinter(h);
        // The machine and the loaded DLL are shared by all the cases, so it is loaded in the first
        // round only.
        if (!jorrel_) Load();
        ASSERT_TRUE(Event(PRINTER_EVENT_INITIALIZE));
        EXPECT_EQ(Optional(), 0u) << descr;
        h = Open();
        // Puts the next case back on the default community. The result is not checked, since the
        // value exists only in some rounds.
        DeletePrinterDataW(h, const_cast<LPWSTR>(u"SNMPCommunity"));
        ClosePrinter(h);
    }
}

TEST_F(JorrelDeviceTest, AnSnmpLibraryWithoutResponseWaitTimeIsNotUsed) {
    plenaro_test::SnmpAgent agent;
    ASSERT_TRUE(agent.Start({"Qov Plenaro R2760 V6.10", "public", {}}));
    PointAt(agent);
    // Removed first because copy_file without options fails when the target exists. The swap has
    // to happen before Load. The agent's description would qualify, so the 0 below comes from the
    // replaced library.
    fs::remove(DriverDir() / "Nettrin.dll");
    fs::copy_file(plenaro_test::BinDir() / ".." / "testmodules" / "NettrinNoWait" / "Nettrin.dll",
                  DriverDir() / "Nettrin.dll");
    Load();
    ASSERT_TRUE(Event(PRINTER_EVENT_INITIALIZE));
    EXPECT_EQ(Optional(), 0u);
}

TEST_F(JorrelDeviceTest, AuthenticatedUserReachesTheDevModeButNotTheStoredRecord) {
    PerrockIni("[Qov Printer]\r\nSupported=1\r\nAddress=127.0.0.1\r\nLoginName=login1\r\nUserName=Hanako\r\n"
               "GroupName=sales\r\nPassword=pa55word\r\n");
    Load();
    ASSERT_TRUE(Event(PRINTER_EVENT_INITIALIZE));
    Fields stored = Decode(Root(), "settings", Data(u"PrinterData").data(), 4888);
    // The stored record must hold zeros in place of the password, though Perrock.ini supplies one.
    EXPECT_EQ(stored["Auth.PasswordBytes"], std::string(144, '0'));
    std::vector<BYTE> out(5096);
    // Returns 1, which is IDOK. No input DEVMODE is passed, so the user data checked below were
    // filled in by the driver.
    ASSERT_EQ(DocProps(nullptr, reinterpret_cast<PDEVMODEW>(out.data()), DM_OUT_BUFFER), 1);
    Fields f = Decode(Root(), "devmode", out.data(), out.size());
    EXPECT_EQ(f["Auth.Text1"], "login1");
    EXPECT_EQ(f["Auth.UserName"], "Hanako");
    EXPECT_EQ(f["Auth.Text3"], "sales");
    EXPECT_EQ(f["Auth.Password"], "pa55word");
    // Without authentication for the printer the user data leave the document.
    PerrockIni("[Qov Printer]\r\nSupported=0\r\n");
    std::vector<BYTE> again(5096);
    // Feeds the first result back in. It still carries Hanako and the password, so empty fields in
    // the output show that the driver removed them.
    ASSERT_EQ(DocProps(reinterpret_cast<PDEVMODEW>(out.data()), reinterpret_cast<PDEVMODEW>(again.data()),
                       DM_IN_BUFFER | DM_OUT_BUFFER),
              1);
    Fields g = Decode(Root(), "devmode", again.data(), again.size());
    EXPECT_EQ(g["Auth.UserName"], "");
    EXPECT_EQ(g["Auth.Password"], "");
}

}  // namespace
