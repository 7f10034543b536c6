// Spooler lookups and printer data: Windows' size-query protocols and errors.
#include <windows.h>
#include <winspool.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "machine.h"
#include "plat/test_ext.h"

namespace {

// Checks the spooler calls for printers, drivers and printer data against one seeded printer,
// Office MFP, and its driver. Most lookups are made in steps: a call without a buffer gives the
// size needed, a call one byte short must fail in the same way, and a call with the exact size
// must succeed without writing further. Printer and driver calls report errors through
// GetLastError, while the printer data calls return the error code itself. Tests get their handles
// from Open() and close them on their own.
class SpoolTest : public plenaro_test::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        ASSERT_TRUE(PlatTestAddDriver(u"Office MFP Driver", u"Lumsey.dll", u"Jorrel.dll", u"Office.gpd", u"Office.chm"));
        ASSERT_TRUE(PlatTestAddPrinter(u"Office MFP", u"Office MFP Driver", nullptr, u"IP_192.168.10.20"));
    }
    // With access 0 the defaults are left out altogether, which gives a handle that can read but
    // not change printer data. A failed open is recorded as a test failure and the null handle is
    // returned, so callers that go on will fail at their next call.
    HANDLE Open(const char16_t* name, DWORD access = 0) {
        PRINTER_DEFAULTSW defaults{nullptr, nullptr, access};
        HANDLE h = nullptr;
        EXPECT_TRUE(OpenPrinterW(const_cast<LPWSTR>(name), &h, access ? &defaults : nullptr)) << GetLastError();
        return h;
    }
    // Turns a null pointer into visible text, since building a string from null is undefined; a
    // missing field then fails its comparison instead of ending the test run.
    static std::u16string S(LPCWSTR s) { return s ? std::u16string(s) : u"(null)"; }
};

TEST_F(SpoolTest, OpenFindsPrintersWithoutCase) {
    HANDLE h = nullptr;
    EXPECT_FALSE(OpenPrinterW(const_cast<LPWSTR>(u"No Such Printer"), &h, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
    EXPECT_EQ(h, nullptr);
    h = Open(u"office mfp");
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(ClosePrinter(h));
    // The handle is already closed, so the second close has to be refused.
    EXPECT_FALSE(ClosePrinter(h));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(SpoolTest, GetPrinterLevelsFollowTheSizeProtocol) {
    HANDLE h = Open(u"Office MFP");
    for (DWORD level : {1u, 2u, 4u}) {
        SCOPED_TRACE(level);
        DWORD needed = 0;
        EXPECT_FALSE(GetPrinterW(h, level, nullptr, 0, &needed));
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
        ASSERT_GT(needed, 0u);
        // The 16 extra bytes hold a known pattern, so a write past the size passed in can be seen
        // at buf[needed].
        std::vector<BYTE> buf(needed + 16, 0xCC);
        DWORD again = 0;
        // One byte too few must fail like no buffer at all and still report the full size.
        EXPECT_FALSE(GetPrinterW(h, level, buf.data(), needed - 1, &again));
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
        EXPECT_EQ(again, needed);
        ASSERT_TRUE(GetPrinterW(h, level, buf.data(), needed, &again));
        EXPECT_EQ(buf[needed], 0xCC) << "nothing written past the size asked for";
        if (level == 1) {
            auto* p = reinterpret_cast<PRINTER_INFO_1W*>(buf.data());
            EXPECT_EQ(S(p->pName), u"Office MFP");
            // The description joins printer name, driver name and a last part that is empty here,
            // hence the comma at the end.
            EXPECT_EQ(S(p->pDescription), u"Office MFP,Office MFP Driver,");
        } else if (level == 2) {
            auto* p = reinterpret_cast<PRINTER_INFO_2W*>(buf.data());
            EXPECT_EQ(p->pServerName, nullptr);
            EXPECT_EQ(S(p->pPrinterName), u"Office MFP");
            EXPECT_EQ(S(p->pDriverName), u"Office MFP Driver");
            EXPECT_EQ(S(p->pPortName), u"IP_192.168.10.20");
            EXPECT_EQ(S(p->pPrintProcessor), u"winprint");
            EXPECT_EQ(S(p->pDatatype), u"RAW");
            EXPECT_TRUE(p->Attributes & PRINTER_ATTRIBUTE_LOCAL);
        } else {
            auto* p = reinterpret_cast<PRINTER_INFO_4W*>(buf.data());
            EXPECT_EQ(S(p->pPrinterName), u"Office MFP");
            EXPECT_EQ(p->pServerName, nullptr);
        }
    }
    DWORD needed = 0;
    // Level 3 is refused as a level, before any question of buffer size.
    EXPECT_FALSE(GetPrinterW(h, 3, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_LEVEL);
    ClosePrinter(h);
}

TEST_F(SpoolTest, DriverLevelsGiveInstalledFilePaths) {
    HANDLE h = Open(u"Office MFP");
    // The driver was added with bare file names; the lookup has to put this folder in front of
    // each.
    const std::u16string folder = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\";
    for (DWORD level : {1u, 2u, 3u}) {
        SCOPED_TRACE(level);
        DWORD needed = 0;
        EXPECT_FALSE(GetPrinterDriverW(h, nullptr, level, nullptr, 0, &needed));
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
        std::vector<BYTE> buf(needed);
        ASSERT_TRUE(GetPrinterDriverW(h, nullptr, level, buf.data(), needed, &needed));
        if (level == 1) {
            EXPECT_EQ(S(reinterpret_cast<DRIVER_INFO_1W*>(buf.data())->pName), u"Office MFP Driver");
            continue;
        }
        // Level 2 can be read through the level 3 structure because both begin with the same
        // fields, up to pConfigFile. The help file and the dependent files lie beyond that and may
        // be read at level 3 only.
        auto* d = reinterpret_cast<DRIVER_INFO_3W*>(buf.data());
        EXPECT_EQ(d->cVersion, 3u);
        EXPECT_EQ(S(d->pName), u"Office MFP Driver");
        EXPECT_EQ(S(d->pEnvironment), u"Windows x64");
        EXPECT_EQ(S(d->pDriverPath), folder + u"Lumsey.dll");
        EXPECT_EQ(S(d->pConfigFile), folder + u"Jorrel.dll");
        EXPECT_EQ(S(d->pDataFile), folder + u"Office.gpd");
        if (level == 3) {
            EXPECT_EQ(S(d->pHelpFile), folder + u"Office.chm");
            ASSERT_NE(d->pDependentFiles, nullptr);
            // The list is a run of strings closed by an extra null, so an empty list is a valid
            // pointer to a null character and not a null pointer.
            EXPECT_EQ(d->pDependentFiles[0], 0) << "an empty list of dependent files";
        }
    }
    DWORD needed = 0;
    // The driver is installed for Windows x64, so asking for another environment finds none.
    EXPECT_FALSE(GetPrinterDriverW(h, const_cast<LPWSTR>(u"Windows NT x86"), 2, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), ERROR_UNKNOWN_PRINTER_DRIVER);
    EXPECT_FALSE(GetPrinterDriverW(h, nullptr, 4, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_LEVEL);
    ClosePrinter(h);

    // A printer can be added under a driver name that was never installed. It opens as usual, and
    // only the driver lookup fails.
    ASSERT_TRUE(PlatTestAddPrinter(u"Orphan", u"Missing Driver", nullptr, u"LPT1:"));
    h = Open(u"Orphan");
    EXPECT_FALSE(GetPrinterDriverW(h, nullptr, 2, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), ERROR_UNKNOWN_PRINTER_DRIVER);
    ClosePrinter(h);
}

TEST_F(SpoolTest, PrinterDataTypesAndTheMoreDataProtocol) {
    // This handle was opened without asking for rights. It stays open to read, later on, what the
    // admin handle writes.
    HANDLE user = Open(u"Office MFP");
    DWORD one = 1;
    EXPECT_EQ(SetPrinterDataW(user, const_cast<LPWSTR>(u"Copies"), REG_DWORD, reinterpret_cast<LPBYTE>(&one), 4),
              static_cast<DWORD>(ERROR_ACCESS_DENIED))
        << "changing printer data takes the administer right";

    HANDLE admin = Open(u"Office MFP", PRINTER_ALL_ACCESS);
    // sizeof counts the closing null too: 38 characters and the null make 39, or 78 bytes, and all
    // 78 are stored and expected back.
    const char16_t guid[] = u"{6C1B2D4E-0000-4000-8000-0000000000A1}";
    std::vector<BYTE> block(4888);
    // The bytes run through all 256 values before repeating (byte 37 is 259 mod 256, or 3), so
    // lost or shifted data would not compare equal.
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<BYTE>(i * 7);
    DWORD forty = 40;
    ASSERT_EQ(SetPrinterDataW(admin, const_cast<LPWSTR>(u"PrinterGUID"), REG_SZ,
                              reinterpret_cast<LPBYTE>(const_cast<char16_t*>(guid)), sizeof guid),
              static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_EQ(SetPrinterDataW(admin, const_cast<LPWSTR>(u"PrinterData"), REG_BINARY, block.data(), 4888),
              static_cast<DWORD>(ERROR_SUCCESS));
    // The Ex call names its key. The two calls above have no key parameter, and the cases below
    // find their values under PrinterDriverData.
    ASSERT_EQ(SetPrinterDataExW(admin, u"PrinterDriverData\\Fax", u"Limit", REG_DWORD, reinterpret_cast<LPBYTE>(&forty), 4),
              static_cast<DWORD>(ERROR_SUCCESS));
    ClosePrinter(admin);

    // The first name is in lower case although it was stored as PrinterGUID, so value names must
    // match without case. The DWORD 40 is expected as its little-endian bytes 40, 0, 0, 0.
    struct Case {
        const char16_t* key;
        const char16_t* name;
        DWORD type;
        std::vector<BYTE> data;
    } cases[] = {
        {u"PrinterDriverData", u"printerguid", REG_SZ, std::vector<BYTE>(reinterpret_cast<const BYTE*>(guid), reinterpret_cast<const BYTE*>(guid) + sizeof guid)},
        {u"PrinterDriverData", u"PrinterData", REG_BINARY, block},
        {u"PrinterDriverData\\Fax", u"Limit", REG_DWORD, {40, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
        DWORD type = 0, needed = 0;
        // Even without a buffer the call has to give both the size and the type.
        EXPECT_EQ(GetPrinterDataExW(user, c.key, c.name, &type, nullptr, 0, &needed), static_cast<DWORD>(ERROR_MORE_DATA));
        EXPECT_EQ(needed, c.data.size());
        EXPECT_EQ(type, c.type);
        // One byte more than needed, as a guard that must keep its 0xEE.
        std::vector<BYTE> buf(needed + 1, 0xEE);
        // The call overwrites needed, and the next one passes it as the buffer size, so a short
        // read must report the full size and not the size it was given. For the DWORD it gets 3
        // and must answer 4.
        EXPECT_EQ(GetPrinterDataExW(user, c.key, c.name, &type, buf.data(), needed - 1, &needed),
                  static_cast<DWORD>(ERROR_MORE_DATA));
        ASSERT_EQ(GetPrinterDataExW(user, c.key, c.name, &type, buf.data(), needed, &needed),
                  static_cast<DWORD>(ERROR_SUCCESS));
        EXPECT_TRUE(std::equal(c.data.begin(), c.data.end(), buf.begin()));
        EXPECT_EQ(buf[needed], 0xEE);
        // GetPrinterDataW cannot name a key, so only values under PrinterDriverData can be read
        // with it.
        if (std::u16string(c.key) == u"PrinterDriverData") {
            std::vector<BYTE> same(needed);
            ASSERT_EQ(GetPrinterDataW(user, const_cast<LPWSTR>(c.name), &type, same.data(), needed, &needed),
                      static_cast<DWORD>(ERROR_SUCCESS));
            EXPECT_EQ(same, c.data);
        }
    }
    DWORD needed = 0;
    EXPECT_EQ(GetPrinterDataW(user, const_cast<LPWSTR>(u"Missing"), nullptr, nullptr, 0, &needed),
              static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // A key that does not exist gives the same error as a missing value.
    EXPECT_EQ(GetPrinterDataExW(user, u"NoKey", u"Limit", nullptr, nullptr, 0, &needed),
              static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(GetPrinterDataW(nullptr, const_cast<LPWSTR>(u"Limit"), nullptr, nullptr, 0, &needed),
              static_cast<DWORD>(ERROR_INVALID_HANDLE));
    ClosePrinter(user);

    // The state is a readable file of the machine.
    std::ifstream in(Root() / "spool" / "printers" / "OFFICE MFP.txt");
    std::stringstream text;
    text << in.rdbuf();
    // The %00 is the stored closing null, written out as text.
    EXPECT_NE(text.str().find("PrinterGUID=REG_SZ:{6C1B2D4E-0000-4000-8000-0000000000A1}%00"), std::string::npos)
        << text.str();
    // The value stands in the section of its own key, and 40 is written as hex 0x00000028.
    EXPECT_NE(text.str().find("[PrinterDriverData\\Fax]\nLimit=REG_DWORD:0x00000028"), std::string::npos);
}

TEST_F(SpoolTest, DeletedDataIsGone) {
    HANDLE h = Open(u"Office MFP", PRINTER_ALL_ACCESS);
    DWORD v = 5;
    ASSERT_EQ(SetPrinterDataW(h, const_cast<LPWSTR>(u"Tray"), REG_DWORD, reinterpret_cast<LPBYTE>(&v), 4), 0u);
    EXPECT_EQ(DeletePrinterDataW(h, const_cast<LPWSTR>(u"Tray")), 0u);
    // A second delete finds nothing, which shows that the first one really removed the value.
    EXPECT_EQ(DeletePrinterDataW(h, const_cast<LPWSTR>(u"Tray")), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    DWORD needed;
    EXPECT_EQ(GetPrinterDataW(h, const_cast<LPWSTR>(u"Tray"), nullptr, nullptr, 0, &needed),
              static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    ClosePrinter(h);
}

TEST_F(SpoolTest, EnumPrintersLevelsAndSizes) {
    ASSERT_TRUE(PlatTestAddPrinter(u"Back Office", u"Office MFP Driver", nullptr, u"IP_10.0.0.9"));
    ASSERT_TRUE(PlatTestAddPrinter(u"Zeta Fax", u"Office MFP Driver", nullptr, u"IP_10.0.0.10"));
    for (DWORD level : {1u, 2u, 4u}) {
        SCOPED_TRACE(level);
        // The count starts at 7 so that the zero checked below can only come from the call.
        DWORD needed = 0, count = 7;
        EXPECT_FALSE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, level, nullptr, 0, &needed, &count));
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
        EXPECT_EQ(count, 0u);
        std::vector<BYTE> buf(needed);
        ASSERT_TRUE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, level, buf.data(), needed, &needed, &count));
        ASSERT_EQ(count, 3u);
        std::vector<std::u16string> names;
        for (DWORD i = 0; i < count; ++i) {
            // The buffer begins with an array of structures whose element size depends on the
            // level, so the index must be applied after the cast.
            if (level == 1) names.push_back(S(reinterpret_cast<PRINTER_INFO_1W*>(buf.data())[i].pName));
            if (level == 2) names.push_back(S(reinterpret_cast<PRINTER_INFO_2W*>(buf.data())[i].pPrinterName));
            if (level == 4) names.push_back(S(reinterpret_cast<PRINTER_INFO_4W*>(buf.data())[i].pPrinterName));
        }
        // Sorting keeps the test independent of the order in which printers are listed.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::u16string>{u"Back Office", u"Office MFP", u"Zeta Fax"}));
    }
    DWORD needed = 0, count = 9;
    // With nothing to list no room is needed, so the call succeeds even without a buffer and sets
    // the count to 0.
    EXPECT_TRUE(EnumPrintersW(PRINTER_ENUM_CONNECTIONS, nullptr, 2, nullptr, 0, &needed, &count));
    EXPECT_EQ(count, 0u);
    EXPECT_FALSE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 5, nullptr, 0, &needed, &count));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_LEVEL);
}

TEST_F(SpoolTest, ARemovedPrinterFailsOnItsOpenHandle) {
    HANDLE h = Open(u"Office MFP");
    ASSERT_TRUE(PlatTestRemovePrinter(u"Office MFP"));
    DWORD needed = 0;
    EXPECT_FALSE(GetPrinterW(h, 2, nullptr, 0, &needed));
    // The handle itself is still accepted; it is the printer behind it that can no longer be
    // found, so the error is about the name.
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
    ClosePrinter(h);
}

}  // namespace
