// Printer events of Jorrel.dll: the printer data they keep, the spooler's impersonation around a
// cache refresh, the printer GUID, and what printer deletion removes.
#include <gtest/gtest.h>
#include <winspool.h>

#include <cstring>
#include <regex>

#include "plat/test_ext.h"
#include "plat/test_loader.h"
#include "settings_fixture.h"

using namespace settings_test;
namespace fs = std::filesystem;

namespace {

// Sends printer events to the DLL and checks the traces they leave: values in the printer's data,
// registry keys and per-user files. Event raises one event, Data and Text read the printer data
// back, and MakeKey and Exists prepare and inspect the registry. INITIALIZE has to come before the
// deletion tests, because it stores the file name under "Settings" and the GUID that deletion
// works from.
class JorrelEventTest : public JorrelTest {
protected:
    BOOL Event(int event, const char16_t* name = kPrinter) {
        return event_(const_cast<LPWSTR>(name), event, 0, 0);
    }
    // Some values are stored at a fixed size with the text in front: "Qov Printer" has 11
    // characters in a value of 514 bytes. Cutting at the first NUL drops the rest; without a NUL
    // the whole value is returned, and an absent value gives an empty string.
    std::u16string Text(const char16_t* value) {
        DWORD type = 0;
        auto v = Data(value, &type);
        std::u16string s(reinterpret_cast<const char16_t*>(v.data()), v.size() / 2);
        return s.substr(0, s.find(u'\0'));
    }
    // Any failure to open counts as absent, not only a missing key.
    static bool Exists(HKEY root, const char16_t* key) {
        HKEY h = nullptr;
        if (RegOpenKeyExW(root, key, 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
        RegCloseKey(h);
        return true;
    }
    // Creates missing parent keys as well, and opens the key if it already exists. A value name
    // needs a non-null text with it. The byte count includes the terminator, hence the + 1 before
    // doubling.
    static void MakeKey(HKEY root, const char16_t* key, const char16_t* value = nullptr, const char16_t* text = nullptr) {
        HKEY h = nullptr;
        ASSERT_EQ(RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr), ERROR_SUCCESS);
        if (value)
            RegSetValueExW(h, value, 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(text),
                           static_cast<DWORD>((std::u16string(text).size() + 1) * 2));
        RegCloseKey(h);
    }
};

TEST_F(JorrelEventTest, InitializeWritesTheRecordAndTheEventValues) {
    Metric();
    Load();
    // The name carries a spooler suffix after the comma. The driver has to cut it off, as the
    // stored PrinterName_DrvPrinterEvent shows below.
    ASSERT_TRUE(Event(PRINTER_EVENT_INITIALIZE, u"Qov Printer,LocalsplOnly"));
    DWORD type = 0;
    auto size = Data(u"PrinterDataSize", &type);
    ASSERT_EQ(type, static_cast<DWORD>(REG_DWORD));
    DWORD n;
    std::memcpy(&n, size.data(), 4);
    EXPECT_EQ(n, 4888u);
    auto rec = Data(u"PrinterData", &type);
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    ASSERT_EQ(rec.size(), 4888u);
    Fields f = Decode(Root(), "settings", rec.data(), rec.size());
    EXPECT_EQ(f["Job.OriginalSize"], "-1");
    EXPECT_EQ(f["Basic.PaperIndex"], "4");
    EXPECT_EQ(f["Basic.ResolutionIndex"], "1");
    EXPECT_EQ(f["HttpPort"], "80");
    EXPECT_EQ(f["Auth.PasswordBytes"], std::string(144, '0'));
    EXPECT_TRUE(std::regex_match(Utf8(Text(u"Settings")), std::regex("[0-9a-f]{1,8}\\.PKA")));
    EXPECT_EQ(Data(u"Settings", &type).size(), 50u);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(Text(u"PrinterName_DrvPrinterEvent"), u"Qov Printer");
    EXPECT_EQ(Data(u"PrinterName_DrvPrinterEvent").size(), 514u);
    // The third group starts with 4 and the fourth with 8, 9, A or B, which is the form of a
    // random (version 4) GUID.
    EXPECT_TRUE(std::regex_match(Utf8(Text(u"PrinterGUID")),
                                 std::regex("\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}")));
    EXPECT_EQ(Text(u"ConfiguratedPort"), u"IP_127.0.0.1");
    auto opt = Data(u"OptionalFunction", &type);
    ASSERT_EQ(opt.size(), 4u);
    EXPECT_EQ(opt[0], 0);  // no SNMP library beside the driver
    EXPECT_TRUE(Data(u"ProfileIndex", &type).empty());
    // A second event keeps the GUID and the stored record.
    std::u16string guid = Text(u"PrinterGUID");
    // Offset 40 of the record is Job.Copies, as the decoder confirms below. The changed count
    // marks the record: if the second event rebuilt it from the defaults, the 5 would be lost.
    LONG copies = 5;
    std::memcpy(rec.data() + 40, &copies, 4);
    SetData(u"PrinterData", REG_BINARY, rec.data(), 4888);
    ASSERT_TRUE(Event(PRINTER_EVENT_INITIALIZE));
    EXPECT_EQ(Text(u"PrinterGUID"), guid);
    Fields g = Decode(Root(), "settings", Data(u"PrinterData").data(), 4888);
    EXPECT_EQ(g["Job.Copies"], "5");
}

TEST_F(JorrelEventTest, ProfileIndexFromTheDriverIni) {
    // The ini counts devices from 1 and the stored index from 0, so Default=2 of 3 gives 1.
    // Default=0 names no device and Default=2 of 1 lies past the end; in both cases nothing is
    // written.
    const struct {
        const char* ini;
        int expect;  // -1: none written
    } cases[] = {{"[MultiDevice]\r\nDefault=0\r\nCount=2\r\n", -1},
                 {"[MultiDevice]\r\nDefault=2\r\nCount=1\r\n", -1},
                 {"[MultiDevice]\r\nDefault=2\r\nCount=3\r\n", 1}};
    Load();
    for (auto& c : cases) {
        HANDLE h = Open();
        // Removes what an earlier round may have stored, so that an empty result means this event
        // wrote nothing.
        DeletePrinterDataW(h, const_cast<LPWSTR>(u"ProfileIndex"));
        ClosePrinter(h);
        // Written after Load and before each event, so the event has to read the ini anew rather
        // than rely on what was there at load time.
        DriverIni(c.ini);
        ASSERT_TRUE(Event(PRINTER_EVENT_INITIALIZE));
        DWORD type = 0;
        auto v = Data(u"ProfileIndex", &type);
        if (c.expect < 0) {
            EXPECT_TRUE(v.empty()) << c.ini;
        } else {
            ASSERT_EQ(v.size(), 4u) << c.ini;
            EXPECT_EQ(v[0], c.expect) << c.ini;
        }
    }
}

TEST_F(JorrelEventTest, CacheRefreshRunsAsTheSpooler) {
    Load();
    ASSERT_TRUE(Event(PRINTER_EVENT_CACHE_REFRESH));
    LONG reverts = 0, impersonations = 0;
    // Starts as TRUE so that the FALSE expected below must come from the call. One revert matched
    // by one impersonation means the caller's identity is back in force when the event returns.
    BOOL self = TRUE;
    PlatTestGetPrinterImpersonation(&reverts, &impersonations, &self);
    EXPECT_EQ(reverts, 1);
    EXPECT_EQ(impersonations, 1);
    EXPECT_FALSE(self);
    EXPECT_FALSE(Text(u"Settings").empty());
    EXPECT_TRUE(Data(u"PrinterData").empty());  // only INITIALIZE writes the record
    EXPECT_FALSE(Text(u"PrinterGUID").empty());
}

TEST_F(JorrelEventTest, CacheRefreshWithoutSpoolssFails) {
    Load();
    PlatTestMakeLibraryMissing(u"spoolss.dll");
    EXPECT_FALSE(Event(PRINTER_EVENT_CACHE_REFRESH));
    // The missing value shows that the event gives up before it writes its data, not halfway
    // through.
    EXPECT_TRUE(Data(u"Settings").empty());
}

TEST_F(JorrelEventTest, ConnectionPrintersGetNoGuid) {
    Load();
    AddPrinter(u"\\\\server\\Shared", u"IP_127.0.0.1");
    ASSERT_TRUE(PlatTestSetPrinterServer(u"\\\\server\\Shared", u"\\\\server"));
    // The event succeeds for a connection and merely skips the GUID. The same event on the local
    // printer writes one.
    EXPECT_TRUE(Event(PRINTER_EVENT_ADD_CONNECTION, u"\\\\server\\Shared"));
    EXPECT_TRUE(Data(u"PrinterGUID", nullptr, u"\\\\server\\Shared").empty());
    EXPECT_TRUE(Event(PRINTER_EVENT_ADD_CONNECTION));
    EXPECT_FALSE(Text(u"PrinterGUID").empty());
    EXPECT_TRUE(Event(PRINTER_EVENT_CONFIGURATION_CHANGE));
}

TEST_F(JorrelEventTest, DeleteRemovesUserFilesAndKeys) {
    Load();
    ASSERT_TRUE(Event(PRINTER_EVENT_INITIALIZE));
    fs::path file = UserFile();
    WriteFile(file, "[CustomPapers]\r\nNumCustomPapers=0\r\n");
    // Read before the deletion, because the printer's data goes with its key.
    std::u16string guid = Text(u"PrinterGUID");
    // Deletion finds users through the profile list: the SID names the subkey of HKEY_USERS, and
    // ProfileImagePath gives the folder that holds the user's file.
    MakeKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\S-1-5-21-1",
            u"ProfileImagePath", u"C:\\Users\\User");
    // The printer key gets a subkey because a plain RegDeleteKey refuses a key that has children;
    // the whole tree has to go.
    MakeKey(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\Qov Printer\\PrinterDriverData");
    std::u16string userKey = u"S-1-5-21-1\\Software\\Dorvane\\Printers\\" + guid;
    std::u16string otherKey = u"S-1-5-21-1\\Software\\Dorvane\\Printers\\{00000000-0000-4000-8000-000000000000}";
    MakeKey(HKEY_USERS, userKey.c_str());
    MakeKey(HKEY_USERS, otherKey.c_str());
    EXPECT_TRUE(Event(PRINTER_EVENT_DELETE));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(Exists(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\Qov Printer"));
    EXPECT_FALSE(Exists(HKEY_USERS, userKey.c_str()));
    // Only the key with this printer's GUID may go; another printer's settings under the same user
    // stay.
    EXPECT_TRUE(Exists(HKEY_USERS, otherKey.c_str()));
}

TEST_F(JorrelEventTest, DeleteStopsAtAProfileWithoutPath) {
    Load();
    ASSERT_TRUE(Event(PRINTER_EVENT_INITIALIZE));
    fs::path file = UserFile();
    WriteFile(file, "[CustomPapers]\r\n");
    // This profile has no ProfileImagePath. It is created first and also sorts before S-1-5-21-1,
    // so the walk reaches it before the user whose file exists; the event then fails and that file
    // stays.
    MakeKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\S-1-5-18");
    MakeKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\S-1-5-21-1",
            u"ProfileImagePath", u"C:\\Users\\User");
    EXPECT_FALSE(Event(PRINTER_EVENT_DELETE));
    EXPECT_TRUE(fs::exists(file));
}

TEST_F(JorrelEventTest, DeleteWithAForeignSettingsValueTouchesNoFile) {
    Load();
    ASSERT_TRUE(Event(PRINTER_EVENT_INITIALIZE));
    // A file outside the folder of the per-user files, named through "Settings".
    fs::path victim = DriveC("Users/User/AppData/Local/Qov/victim.txt");
    WriteFile(victim, "keep");
    const char16_t evil[] = u"..\\victim.txt";
    // sizeof counts the terminator: 14 characters, 28 bytes.
    SetData(u"Settings", REG_SZ, evil, sizeof evil);
    // The same profile entry as in the deletion that succeeds, so a missing profile cannot be the
    // reason for the failure expected below.
    MakeKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\S-1-5-21-1",
            u"ProfileImagePath", u"C:\\Users\\User");
    EXPECT_FALSE(Event(PRINTER_EVENT_DELETE));
    EXPECT_TRUE(fs::exists(victim));
}

}  // namespace
