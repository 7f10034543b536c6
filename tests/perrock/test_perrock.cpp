// Perrock.dll as the driver gets it: copied into the machine's driver folder with a Perrock.ini
// beside it, loaded there by its full path and bound by name.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

#include <perrock.h>

#include "host.h"
#include "machine.h"
#include "modules.h"
#include "plat/test_kernel.h"

namespace {

using plenaro_test::Proc;

// Runs the library through its exports by name and compares results, last errors and output
// buffers with settings written for each case. A fixture test normally writes the ini first and
// then calls Load, which copies the library into the machine's drive C, loads it and stores the
// bound functions in p_. The test bodies then call only through p_, and TearDown releases the
// module. Failing calls are checked as closely as successful ones, since they must also leave
// zeroed output behind. The export test at the end needs no machine and reads the built files
// directly.
const char16_t kPassword[] = u"Pa55-w0rd!";

// Everything starts as null, so TearDown can tell whether a module was loaded, and supportedEx
// stays null when the loaded build does not export it.
struct Perrock {
    HMODULE module = nullptr;
    PFN_GetAuthenticationUserInfoW userInfo = nullptr;
    PFN_GetUserPasswordW password = nullptr;
    PFN_IsSupportedPrinterExW supportedEx = nullptr;
    PFN_IsSupportedPrinterW supported = nullptr;
    PFN_GetPrinterAddressW address = nullptr;
};

class PerrockTest : public plenaro_test::MachineTest {
protected:
    // The host path of the folder that Load names in Windows form. The two spellings must stay in
    // step, or LoadLibraryW would look where nothing was copied.
    std::filesystem::path Folder() const { return DriveC("Windows/System32/spool/drivers/x64/3"); }

    // Takes the path of a built library, so that a test can put another build in place under the
    // same name. The copy is always called Perrock.dll, whichever build it came from.
    void Load(const char* built = PERROCK_BUILT) {
        std::filesystem::create_directories(Folder());
        std::filesystem::copy_file(built, Folder() / "Perrock.dll", std::filesystem::copy_options::overwrite_existing);
        p_.module = LoadLibraryW(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\Perrock.dll");
        ASSERT_NE(p_.module, nullptr) << GetLastError();
        p_.userInfo = Proc<PFN_GetAuthenticationUserInfoW>(p_.module, "GetAuthenticationUserInfoW");
        p_.password = Proc<PFN_GetUserPasswordW>(p_.module, "GetUserPasswordW");
        p_.supportedEx = Proc<PFN_IsSupportedPrinterExW>(p_.module, "IsSupportedPrinterExW");
        p_.supported = Proc<PFN_IsSupportedPrinterW>(p_.module, "IsSupportedPrinterW");
        p_.address = Proc<PFN_GetPrinterAddressW>(p_.module, "GetPrinterAddressW");
        // supportedEx is left out here because one build does not have it; tests that use it check
        // it themselves.
        ASSERT_TRUE(p_.userInfo && p_.password && p_.supported && p_.address);
    }

    // Perrock.ini as UTF-16LE with a byte-order mark.
    void WriteIni(const std::u16string& text) {
        // WriteIni usually runs before Load, so it cannot count on the folder being there.
        std::filesystem::create_directories(Folder());
        std::ofstream out(Folder() / "Perrock.ini", std::ios::binary | std::ios::trunc);
        out.write("\xFF\xFE", 2);
        // The units are written as they lie in memory, two bytes each, which gives little-endian
        // text on a little-endian host.
        out.write(reinterpret_cast<const char*>(text.data()), static_cast<std::streamsize>(text.size() * 2));
    }

    // The module is freed before the base class does its own teardown. The null check covers a
    // test whose load failed.
    void TearDown() override {
        if (p_.module) FreeLibrary(p_.module);
        MachineTest::TearDown();
    }

    Perrock p_;
};

// Each section serves a different outcome: "Office 1" has every key, "Plain" is switched off but
// has an address and a user, "Anyone" lacks protocol, SSL, password and address, and "NoUser" has
// a LoginName but no UserName. Several tests depend on the absent keys, so adding one changes
// their results.
const std::u16string kIni =
    u"[Office 1]\r\nSupported=1\r\nProtocol=5\r\nSSL=1\r\nAddress=127.0.0.1:16161\r\n"
    u"LoginName=tkato\r\nUserName=加藤 太郎\r\nGroupName=営業部\r\nPassword=Pa55-w0rd!\r\n"
    u"[Plain]\r\nSupported=0\r\nAddress=printer.local\r\nUserName=x\r\nPassword=y\r\n"
    u"[Anyone]\r\nSupported=1\r\nUserName=u\r\n"
    u"[NoUser]\r\nSupported=1\r\nLoginName=nobody\r\n";

TEST_F(PerrockTest, UserInfoFillsTheRecordAtItsOffsets) {
    WriteIni(kIni);
    Load();
    AuthUserInfo info;
    // Filled with a non-zero pattern so that the zero bytes checked below can only come from the
    // call.
    std::memset(&info, 0xCC, sizeof info);
    ASSERT_TRUE(p_.userInfo(u"Office 1", &info)) << GetLastError();
    // Read as raw bytes to pin the layout itself: texts start at 0, 136 and 272 and the record's
    // checked part ends at 336. That gives 68, 68 and 32 UTF-16 units.
    const auto* bytes = reinterpret_cast<const BYTE*>(&info);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(bytes)), u"tkato");
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(bytes + 136)), u"加藤 太郎");
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(bytes + 272)), u"営業部");
    // Everything after each text is zero.
    for (size_t i = 5 * 2; i < 136; ++i) EXPECT_EQ(bytes[i], 0) << i;
    // The user name is five units with its space, so its tail starts at 136 + 10 = 146.
    for (size_t i = 136 + 5 * 2; i < 272; ++i) EXPECT_EQ(bytes[i], 0) << i;
    // Three units of group name end at 278; the remaining 58 bytes must be zero.
    for (size_t i = 272 + 3 * 2; i < 336; ++i) EXPECT_EQ(bytes[i], 0) << i;
}

TEST_F(PerrockTest, UserInfoFailures) {
    // Long1 and Long3 are one character over the limits of 64 and 30, while Edge meets all three
    // limits exactly.
    WriteIni(kIni + u"[Long1]\r\nSupported=1\r\nUserName=u\r\nLoginName=" + std::u16string(65, u'l') +
             u"\r\n[Long3]\r\nSupported=1\r\nUserName=u\r\nGroupName=" + std::u16string(31, u'g') +
             u"\r\n[Edge]\r\nSupported=1\r\nLoginName=" + std::u16string(64, u'l') + u"\r\nUserName=" +
             std::u16string(64, u'u') + u"\r\nGroupName=" + std::u16string(30, u'g') + u"\r\n");
    Load();
    // "Plain" has a user name, so its result shows that the Supported switch decides first. A null
    // and an empty printer name are both parameter errors, not unknown printers.
    struct {
        const char16_t* printer;
        DWORD error;
    } cases[] = {
        {u"Plain", ERROR_NOT_SUPPORTED},      {u"NoUser", ERROR_NO_SUCH_USER},
        {u"Elsewhere", ERROR_INVALID_PRINTER_NAME}, {u"", ERROR_INVALID_PARAMETER},
        {nullptr, ERROR_INVALID_PARAMETER},   {u"Long1", ERROR_INVALID_DATA},
        {u"Long3", ERROR_INVALID_DATA},
    };
    AuthUserInfo info;
    for (const auto& c : cases) {
        // A null name cannot be made into a string, so it gets a label. Narrowing each unit to a
        // char is enough for these ASCII names.
        SCOPED_TRACE(c.printer ? std::string(c.printer, c.printer + std::char_traits<char16_t>::length(c.printer)) : "(null)");
        // Refilled for each case, or the zeros left by the previous failure would hide a call that
        // clears nothing.
        std::memset(&info, 0xCC, sizeof info);
        EXPECT_FALSE(p_.userInfo(c.printer, &info));
        EXPECT_EQ(GetLastError(), c.error);
        // A failed call must zero the whole record, so no partly filled texts remain, even when
        // only the last text was too long.
        for (BYTE b : std::string_view(reinterpret_cast<const char*>(&info), sizeof info)) ASSERT_EQ(b, 0);
    }
    EXPECT_FALSE(p_.userInfo(u"Office 1", nullptr));
    // Texts exactly at their limits fit.
    ASSERT_TRUE(p_.userInfo(u"Edge", &info));
    // Building the string stops at the first zero, so a size of 64 also shows that the terminator
    // follows the full text.
    EXPECT_EQ(std::u16string(info.LoginName).size(), 64u);
    EXPECT_EQ(std::u16string(info.UserName).size(), 64u);
    EXPECT_EQ(std::u16string(info.GroupName).size(), 30u);
}

TEST_F(PerrockTest, PasswordForTheUserOnly) {
    // The buffer below holds 36 characters with the terminator, so 35 is the longest password that
    // fits and 36 is one too many.
    WriteIni(kIni + u"[Long]\r\nSupported=1\r\nUserName=u\r\nPassword=" + std::u16string(36, u'p') +
             u"\r\n[Fits]\r\nSupported=1\r\nUserName=u\r\nPassword=" + std::u16string(35, u'p') + u"\r\n");
    Load();
    WCHAR buf[36];
    DWORD out = 0;
    // The buffer size is in bytes, 36 * 2 = 72, but the returned length is in characters without
    // the terminator, here 10.
    ASSERT_TRUE(p_.password(u"Office 1", u"加藤 太郎", buf, 72, &out)) << GetLastError();
    EXPECT_EQ(std::u16string(buf), kPassword);
    EXPECT_EQ(out, 10u);
    ASSERT_TRUE(p_.password(u"Fits", u"U", buf, 72, &out));  // user names compare without case
    EXPECT_EQ(out, 35u);
    // An empty user is merely a user that does not match, while a null one is a parameter error.
    // "Plain" is asked for its own user and still refuses, because support is checked ahead of the
    // user.
    struct {
        const char16_t* printer;
        const char16_t* user;
        DWORD error;
    } cases[] = {
        {u"Office 1", u"someone else", ERROR_NO_SUCH_USER},
        {u"Office 1", u"", ERROR_NO_SUCH_USER},
        {u"Anyone", u"u", ERROR_NO_SUCH_USER},  // no password stored
        {u"Plain", u"x", ERROR_NOT_SUPPORTED},
        {u"Long", u"u", ERROR_INSUFFICIENT_BUFFER},
        {u"Elsewhere", u"u", ERROR_INVALID_PRINTER_NAME},
        {u"Office 1", nullptr, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        // Both outputs get non-zero values first, so the checks below prove that the failing call
        // cleared them.
        std::memset(buf, 0x55, sizeof buf);
        out = 7;
        EXPECT_FALSE(p_.password(c.printer, c.user, buf, 72, &out));
        EXPECT_EQ(GetLastError(), c.error);
        // With a null user only the result and the error are checked, not the outputs.
        if (c.user) {
            for (WCHAR ch : buf) EXPECT_EQ(ch, 0);
            EXPECT_EQ(out, 0u);
        }
    }
    // One byte cannot hold even a terminator, and this counts as a bad parameter rather than a
    // short buffer.
    EXPECT_FALSE(p_.password(u"Office 1", u"加藤 太郎", buf, 1, &out));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(p_.password(u"Office 1", u"加藤 太郎", nullptr, 72, &out));
}

TEST_F(PerrockTest, SupportQueries) {
    WriteIni(kIni);
    Load();
    // Load accepts a library without this function, so it must be checked before the calls below.
    ASSERT_NE(p_.supportedEx, nullptr);
    // The requested protocol bits must be non-zero and lie within the stored ones. With 5 stored,
    // 1, 4 and 5 pass, but 7 leaves 7 & ~5 = 2 and fails. SSL must match the stored value when
    // there is one.
    struct {
        DWORD version;
        const char16_t* printer;
        WORD protocol, ssl;
        BOOL result;
        DWORD error;
    } cases[] = {
        {7, u"Office 1", 5, 1, TRUE, ERROR_SUCCESS},
        {7, u"Office 1", 1, 1, TRUE, ERROR_SUCCESS},
        {7, u"Office 1", 4, 1, TRUE, ERROR_SUCCESS},
        {7, u"Office 1", 7, 1, FALSE, ERROR_NOT_SUPPORTED},  // bit 2 is not accepted
        {7, u"Office 1", 0, 1, FALSE, ERROR_NOT_SUPPORTED},
        {7, u"Office 1", 5, 0, FALSE, ERROR_NOT_SUPPORTED},
        {7, u"Anyone", 7, 0, TRUE, ERROR_SUCCESS},  // no Protocol or SSL: any
        {7, u"Anyone", 0xFFFF, 9, TRUE, ERROR_SUCCESS},
        {7, u"Plain", 7, 0, FALSE, ERROR_NOT_SUPPORTED},
        {7, u"Elsewhere", 7, 0, FALSE, ERROR_INVALID_PRINTER_NAME},
        {6, u"Office 1", 5, 1, FALSE, ERROR_INVALID_PARAMETER},
        {7, nullptr, 5, 1, FALSE, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        SupportedPrinterQuery q = {};
        q.dwVersion = c.version;
        q.pPrinterName = c.printer;
        q.Protocol = c.protocol;
        q.SSL = c.ssl;
        // The successful rows expect ERROR_SUCCESS, so a call that leaves the last error alone
        // would fail here.
        SetLastError(12345);
        EXPECT_EQ(p_.supportedEx(&q), c.result) << c.protocol << " " << c.ssl;
        EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_FALSE(p_.supportedEx(nullptr));
    // The short form takes only a name, so protocol and SSL play no part in its answer.
    EXPECT_TRUE(p_.supported(u"Office 1"));
    EXPECT_TRUE(p_.supported(u"office 1"));  // section names compare without case
    EXPECT_FALSE(p_.supported(u"Plain"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SUPPORTED));
    EXPECT_FALSE(p_.supported(u"Elsewhere"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PRINTER_NAME));
}

TEST_F(PerrockTest, PrinterAddress) {
    // 255 characters and a terminator fill the 256-character buffer exactly, and one more does not
    // fit. Neither section has a Supported key, so an address does not depend on it.
    WriteIni(kIni + u"[Max]\r\nAddress=" + std::u16string(255, u'a') + u"\r\n[Over]\r\nAddress=" +
             std::u16string(256, u'a') + u"\r\n");
    Load();
    WCHAR buf[256];
    DWORD out = 0;
    // This size is in characters, unlike the byte count that the password function takes.
    ASSERT_TRUE(p_.address(u"Office 1", buf, 256, &out));
    EXPECT_EQ(std::u16string(buf), u"127.0.0.1:16161");
    EXPECT_EQ(out, 15u);
    ASSERT_TRUE(p_.address(u"Plain", buf, 256, &out));  // an address without authentication
    EXPECT_EQ(std::u16string(buf), u"printer.local");
    ASSERT_TRUE(p_.address(u"Max", buf, 256, &out));
    EXPECT_EQ(out, 255u);
    // The address of "Office 1" has 15 characters and needs 16 with its terminator, so a size of
    // 15 is one short. A known printer without an address gives ERROR_NOT_FOUND, distinct from an
    // unknown printer.
    struct {
        const char16_t* printer;
        DWORD cch;
        DWORD error;
    } cases[] = {
        {u"Over", 256, ERROR_INSUFFICIENT_BUFFER}, {u"Office 1", 15, ERROR_INSUFFICIENT_BUFFER},
        {u"Anyone", 256, ERROR_NOT_FOUND},         {u"Elsewhere", 256, ERROR_INVALID_PRINTER_NAME},
        {u"Office 1", 0, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        buf[0] = u'z';
        EXPECT_FALSE(p_.address(c.printer, buf, c.cch, &out));
        EXPECT_EQ(GetLastError(), c.error);
        // A size of zero leaves no room to write even a terminator, so the buffer is not examined
        // then.
        if (c.cch) {
            EXPECT_EQ(buf[0], 0);
        }
    }
}

TEST_F(PerrockTest, WithoutIniNothingIsSupported) {
    // No WriteIni here: the library must still load, and then treats each name as an unknown
    // printer.
    Load();
    AuthUserInfo info;
    EXPECT_FALSE(p_.supported(u"Office 1"));
    EXPECT_FALSE(p_.userInfo(u"Office 1", &info));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PRINTER_NAME));
}

TEST_F(PerrockTest, CallsFromManyThreadsAgree) {
    WriteIni(kIni);
    Load();
    // The threads only count bad rounds, and the single check is made after they have finished.
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                AuthUserInfo info;
                WCHAR pw[36], addr[256];
                DWORD out;
                SupportedPrinterQuery q = {7, 0, u"Office 1", 5, 1, {}};
                // The order matters: the password call uses the user name that userInfo has just
                // filled in, and && stops the round before a failed step's output is used.
                bool ok = p_.userInfo(u"Office 1", &info) && std::u16string(info.UserName) == u"加藤 太郎" &&
                          p_.password(u"Office 1", info.UserName, pw, 72, &out) && std::u16string(pw) == kPassword &&
                          p_.supportedEx(&q) && !p_.supported(u"Plain") && p_.address(u"Office 1", addr, 256, &out);
                if (!ok) ++bad;
            }
        });
    }
    // The threads hold references to locals of this test, so all must end before it returns.
    for (auto& t : threads) t.join();
    EXPECT_EQ(bad.load(), 0);
}

TEST_F(PerrockTest, PasswordStaysInTheIni) {
    WriteIni(kIni);
    // Cleared before Load, so that output from the library's loading is searched as well as output
    // from the call.
    PlatTestClearDebugOutput();
    Load();
    WCHAR pw[36];
    DWORD out;
    ASSERT_TRUE(p_.password(u"Office 1", u"加藤 太郎", pw, 72, &out));
    EXPECT_EQ(std::string(PlatTestDebugOutput()).find("Pa55"), std::string::npos);
    const std::string utf8 = "Pa55-w0rd!";
    // The same ten characters as 20 raw bytes, to find the password where it is stored as wide
    // text.
    const std::string utf16(reinterpret_cast<const char*>(kPassword), utf8.size() * 2);
    for (auto& e : std::filesystem::recursive_directory_iterator(Root())) {
        // The ini is the one place where the password belongs; every other regular file under the
        // root is searched, including the copied library.
        if (!e.is_regular_file() || e.path().filename() == "Perrock.ini") continue;
        std::ifstream in(e.path(), std::ios::binary);
        std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(data.find(utf8), std::string::npos) << e.path();
        EXPECT_EQ(data.find(utf16), std::string::npos) << e.path();
    }
}

TEST_F(PerrockTest, TestBuildLacksOnlyTheExtendedQuery) {
    WriteIni(kIni);
    Load(PERROCK_NOEX_BUILT);
    // Load must succeed although this one function cannot be bound, and the plain query must still
    // work.
    EXPECT_EQ(p_.supportedEx, nullptr);
    EXPECT_TRUE(p_.supported(u"Office 1"));
}

TEST(PerrockExports, OnlyItsOwnInterface) {
    using plenaro_test::DefinedExports;
    // The names come back as one string with a space after each, so an extra export fails the
    // comparison just as an absent one does.
    EXPECT_EQ(DefinedExports(PERROCK_BUILT),
              "GetAuthenticationUserInfoW GetPrinterAddressW GetUserPasswordW IsSupportedPrinterExW IsSupportedPrinterW ");
    EXPECT_EQ(DefinedExports(PERROCK_NOEX_BUILT),
              "GetAuthenticationUserInfoW GetPrinterAddressW GetUserPasswordW IsSupportedPrinterW ");
}

}  // namespace
