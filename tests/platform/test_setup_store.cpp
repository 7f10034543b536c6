// Staging INFs in the driver store (SetupCopyOEMInf, SetupUninstallOEMInf), the device nodes
// and the SetupDi functions over them, and SETUPAPI.DLL as its users bind it.
#include <windows.h>
#include <setupapi.h>

#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host.h"
#include "internal/strings.h"
#include "machine.h"
#include "modules.h"
#include "plat/test_loader.h"
#include "plat/test_setup.h"
#include "spool/store.h"

namespace fs = std::filesystem;

namespace {

std::string U(const std::u16string& s) { return plat::ToUtf8(s); }

// The provider is the only part that varies, so different providers give different bytes and the
// same provider gives identical ones. The staging tests rely on both.
std::string Inf(const std::string& provider) {
    return "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=Printer\r\nProvider=" + provider + "\r\n";
}

// Paths given to Write are relative to drive C of the test machine, and its missing folders are
// created. Stage runs the copy on Windows paths, and Read and Record then look at the result from
// the host side.
class StoreTest : public plenaro_test::MachineTest {
protected:
    void Write(const std::string& rel, const std::string& bytes) {
        fs::create_directories(DriveC(rel).parent_path());
        std::ofstream(DriveC(rel), std::ios::binary) << bytes;
    }
    // A file that cannot be opened reads as "", the same as an empty one.
    std::string Read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Stages with style 0; the staged path, or "" with the error.
    std::string Stage(const std::u16string& path, DWORD style = 0, DWORD* error = nullptr) {
        // The buffer starts zeroed, so a call that fails without writing a path gives "", while
        // one that fails but reports an existing copy still gives that copy's path.
        WCHAR out[MAX_PATH] = {};
        BOOL ok = SetupCopyOEMInfW(path.c_str(), nullptr, SPOST_PATH, style, out, MAX_PATH, nullptr, nullptr);
        // The error is taken before the conversion below can change it. After a success it is set
        // to 0, as GetLastError has no meaning then.
        if (error) *error = ok ? 0 : GetLastError();
        return U(out);
    }
    // The staged package's record, read by python's configparser.
    std::string Record(const std::string& staged, const std::string& key) {
        // configparser lowercases option names by default; optionxform=str keeps them as written,
        // so the record's own spelling of the key is tested too. Reading with utf-16 takes the
        // byte order from the mark at the start of the file.
        return plenaro_test::CommandOutputLine(
            "python3 -c \"import configparser,sys; c=configparser.ConfigParser(); c.optionxform=str; "
            "c.read(sys.argv[1], encoding='utf-16'); print(c['Package'][sys.argv[2]])\" '" +
            DriveC("Windows/INF/" + staged).string() + "' " + key);
    }
};

TEST_F(StoreTest, StagesLowestFreeNumberAndFindsIdenticalCopies) {
    Write("Drivers/A/qov.inf", Inf("A"));
    Write("Drivers/B/qov.inf", Inf("B"));
    Write("Drivers/C/copy.inf", Inf("A"));
    EXPECT_EQ(Stage(u"C:\\Drivers\\A\\qov.inf"), "C:\\Windows\\INF\\oem0.inf");
    EXPECT_EQ(Read(DriveC("Windows/INF/oem0.inf")), Inf("A"));
    // The same file name with other bytes is another package: content decides, not the name.
    EXPECT_EQ(Stage(u"C:\\Drivers\\B\\qov.inf"), "C:\\Windows\\INF\\oem1.inf");
    // Same bytes under another name and folder: the same package, no new copy.
    EXPECT_EQ(Stage(u"C:\\Drivers\\C\\copy.inf"), "C:\\Windows\\INF\\oem0.inf");
    EXPECT_FALSE(fs::exists(DriveC("Windows/INF/oem2.inf")));
    // Each package keeps the name and folder it came with (the last staging of it).
    EXPECT_EQ(Record("oem1.pnf", "OriginalInfName"), "qov.inf");
    EXPECT_EQ(Record("oem1.pnf", "OriginalPath"), "C:\\Drivers\\B");
    EXPECT_EQ(Record("oem0.pnf", "OriginalInfName"), "copy.inf");
    // A freed number is taken again first.
    ASSERT_TRUE(SetupUninstallOEMInfW(u"oem0.inf", 0, nullptr));
    EXPECT_FALSE(fs::exists(DriveC("Windows/INF/oem0.inf")));
    EXPECT_FALSE(fs::exists(DriveC("Windows/INF/oem0.pnf")));
    Write("Drivers/D/d.inf", Inf("D"));
    EXPECT_EQ(Stage(u"C:\\Drivers\\D\\d.inf"), "C:\\Windows\\INF\\oem0.inf");
}

TEST_F(StoreTest, QueryStylesReportWithoutCopying) {
    Write("Drivers/A/qov.inf", Inf("A"));
    Write("Drivers/B/new.inf", Inf("B"));
    ASSERT_EQ(Stage(u"C:\\Drivers\\A\\qov.inf"), "C:\\Windows\\INF\\oem0.inf");
    // The two styles together ask only whether the INF is staged. SP_COPY_NOOVERWRITE alone still
    // stages a new one, as the end of this test shows.
    const DWORD query = SP_COPY_NOOVERWRITE | SP_COPY_REPLACEONLY;
    DWORD error = 0;
    // Staged already: the existing copy's path, with ERROR_FILE_EXISTS, as the A form reports it too.
    EXPECT_EQ(Stage(u"C:\\Drivers\\A\\qov.inf", query, &error), "C:\\Windows\\INF\\oem0.inf");
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_EXISTS));
    char a[MAX_PATH] = {};
    PSTR part = nullptr;
    // part must point at the file name inside the output buffer, and both outputs must be filled
    // although the call returns FALSE.
    EXPECT_FALSE(SetupCopyOEMInfA("C:\\Drivers\\A\\qov.inf", nullptr, SPOST_PATH, query, a, MAX_PATH, nullptr, &part));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    EXPECT_STREQ(a, "C:\\Windows\\INF\\oem0.inf");
    EXPECT_STREQ(part, "oem0.inf");
    // Not staged: nothing reported, nothing copied.
    EXPECT_EQ(Stage(u"C:\\Drivers\\B\\new.inf", query, &error), "");
    // Only the failure is fixed here, not its code. The empty path from Stage shows that the
    // output buffer was left untouched.
    EXPECT_NE(error, 0u);
    EXPECT_FALSE(fs::exists(DriveC("Windows/INF/oem1.inf")));
    EXPECT_EQ(Stage(u"C:\\Drivers\\B\\new.inf", SP_COPY_NOOVERWRITE, &error), "C:\\Windows\\INF\\oem1.inf");
    EXPECT_EQ(error, 0u);
}

TEST_F(StoreTest, OutputBufferAndFailures) {
    Write("Drivers/A/qov.inf", Inf("A"));
    WCHAR small[8];
    DWORD need = 0;
    // Eight characters cannot hold the path, so the call fails but still reports the full size.
    EXPECT_FALSE(SetupCopyOEMInfW(u"C:\\Drivers\\A\\qov.inf", nullptr, SPOST_PATH, 0, small, 8, &need, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(need, 24u);  // C:\Windows\INF\oem0.inf and its terminator
    // A null buffer of size 0 is no error: the call succeeds and reports the size. It is still 24,
    // because the same bytes do not take a second number.
    EXPECT_TRUE(SetupCopyOEMInfW(u"C:\\Drivers\\A\\qov.inf", nullptr, SPOST_PATH, 0, nullptr, 0, &need, nullptr));
    EXPECT_EQ(need, 24u);
    // The missing folder and the missing file have different errors; C:\Drivers\A exists because
    // qov.inf was written there.
    EXPECT_FALSE(SetupCopyOEMInfW(u"C:\\NoFolder\\none.inf", nullptr, SPOST_PATH, 0, nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_FALSE(SetupCopyOEMInfW(u"C:\\Drivers\\A\\none.inf", nullptr, SPOST_PATH, 0, nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    Write("Drivers/bad.inf", "no section\r\n");
    // An INF that cannot be parsed is not staged, and the caller gets the parser's own error.
    EXPECT_FALSE(SetupCopyOEMInfW(u"C:\\Drivers\\bad.inf", nullptr, SPOST_PATH, 0, nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_EXPECTED_SECTION_NAME));
    // SP_COPY_DELETESOURCE removes the source once staged.
    Write("Drivers/gone.inf", Inf("gone"));
    EXPECT_TRUE(SetupCopyOEMInfW(u"C:\\Drivers\\gone.inf", nullptr, SPOST_PATH, SP_COPY_DELETESOURCE, nullptr, 0,
                                 nullptr, nullptr));
    EXPECT_FALSE(fs::exists(DriveC("Drivers/gone.inf")));
    // Uninstall takes only a staged package's file name.
    EXPECT_FALSE(SetupUninstallOEMInfW(u"C:\\Windows\\INF\\oem0.inf", 0, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(SetupUninstallOEMInfW(u"oem7.inf", 0, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(StoreTest, PackageInUseStaysUnlessForced) {
    Write("Drivers/A/qov.inf", Inf("A"));
    ASSERT_EQ(Stage(u"C:\\Drivers\\A\\qov.inf"), "C:\\Windows\\INF\\oem0.inf");
    plat::spool::Driver d;
    d.name = u"Qov Model A";
    d.driverPath = u"Lumsey.dll";
    // A saved driver whose infPath names the staged copy is what makes the package count as in
    // use.
    d.infPath = u"C:\\Windows\\INF\\oem0.inf";
    ASSERT_TRUE(plat::spool::SaveDriver(d));
    EXPECT_FALSE(SetupUninstallOEMInfA("oem0.inf", 0, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INF_IN_USE_BY_DEVICES));
    EXPECT_TRUE(fs::exists(DriveC("Windows/INF/oem0.inf")));
    // The forced call also uses capitals, so the name must match the lower-case file without
    // regard to case.
    EXPECT_TRUE(SetupUninstallOEMInfA("OEM0.INF", SUOI_FORCEDELETE, nullptr));
    EXPECT_FALSE(fs::exists(DriveC("Windows/INF/oem0.inf")));
}

TEST_F(StoreTest, ThreadsStagingAtOnceGetDistinctNumbers) {
    const int n = 8;
    for (int i = 0; i < n; ++i) Write("Drivers/" + std::to_string(i) + ".inf", Inf("P" + std::to_string(i)));
    // The vector has its full size before the threads start, and each thread writes only its own
    // element, so no lock is needed and nothing moves under them.
    std::vector<std::string> got(n);
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i)
        threads.emplace_back([&, i] { got[i] = Stage(plat::FromUtf8("C:\\Drivers\\" + std::to_string(i) + ".inf")); });
    for (auto& t : threads) t.join();
    // The set merges equal paths, and failed stagings would all merge into one "", so eight
    // distinct entries mean eight different results.
    std::set<std::string> distinct(got.begin(), got.end());
    EXPECT_EQ(distinct.size(), static_cast<size_t>(n));
    // Which thread gets which number is open, but together they must fill oem0 to oem7 without a
    // gap.
    for (int i = 0; i < n; ++i) EXPECT_TRUE(distinct.count("C:\\Windows\\INF\\oem" + std::to_string(i) + ".inf"));
}

// The same class as the binary GUID in the class filter test below, in the text form that a device
// node takes.
const char16_t* const kPrinterClass = u"{4d36e979-e325-11ce-bfc1-08002be10318}";

class DeviceTest : public StoreTest {};

TEST_F(DeviceTest, NodesWithAndWithoutDriver) {
    // The ids form a multi-string: each ends in \0, and the literal's own terminator adds the
    // closing one. This node gets no class and therefore counts as driverless below.
    ASSERT_TRUE(PlatTestAddDeviceNode(u"USBPRINT\\QovModelA12\\7&1&0&USB001", u"USBPRINT\\QovModelA12\0QovModelA12\0",
                                      nullptr, 0));
    ASSERT_TRUE(PlatTestAddDeviceNode(u"USBPRINT\\QovModelA12\\7&2&0&USB002", u"USBPRINT\\QovModelA12\0", kPrinterClass,
                                      CONFIGFLAG_FAILEDINSTALL));
    ASSERT_TRUE(PlatTestAddDeviceNode(u"LPTENUM\\QovModelA12\\1&1", u"LPTENUM\\QovModelA12\0", nullptr, 0));
    // An instance path needs three parts, enumerator, device and instance; this one has only two.
    EXPECT_FALSE(PlatTestAddDeviceNode(u"USBPRINT\\bad", u"x\0", nullptr, 0));

    // With no class GUID, DIGCF_ALLCLASSES is required. The enumerator name then narrows the set
    // to two of the three nodes.
    HDEVINFO set = SetupDiGetClassDevsA(nullptr, "USBPRINT", nullptr, DIGCF_ALLCLASSES);
    ASSERT_NE(set, INVALID_HANDLE_VALUE);
    SP_DEVINFO_DATA data{};
    // The size must be set before the first call, because a record of another size is refused, as
    // shown further down.
    data.cbSize = sizeof data;
    std::vector<std::string> ids;
    int driverless = 0;
    DWORD i = 0;
    for (; SetupDiEnumDeviceInfo(set, i, &data); ++i) {
        static const GUID none{};
        // A node without a class comes back with an all-zero ClassGuid.
        driverless += memcmp(&data.ClassGuid, &none, sizeof none) == 0;
        DWORD need = 0, type = 0;
        // Unlike SetupGetStringField, the size query here returns FALSE with
        // ERROR_INSUFFICIENT_BUFFER and still sets need, in bytes.
        EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyA(set, &data, SPDRP_HARDWAREID, &type, nullptr, 0, &need));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
        std::vector<BYTE> buf(need);
        ASSERT_TRUE(SetupDiGetDeviceRegistryPropertyA(set, &data, SPDRP_HARDWAREID, &type, buf.data(), need, &need));
        EXPECT_EQ(type, static_cast<DWORD>(REG_MULTI_SZ));
        // Reading the buffer as a C string stops at the first terminator, so only the first id is
        // kept. That is why both nodes give the same text although one has two ids.
        ids.push_back(reinterpret_cast<const char*>(buf.data()));
        EXPECT_EQ(buf.back(), 0);
    }
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
    EXPECT_EQ(i, 2u) << "only the USBPRINT nodes";
    EXPECT_EQ(driverless, 1);
    EXPECT_EQ(ids, (std::vector<std::string>{"USBPRINT\\QovModelA12", "USBPRINT\\QovModelA12"}));

    // The first node's multi-string in full, and its instance id.
    ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 0, &data));
    BYTE buf[128];
    DWORD need = 0;
    ASSERT_TRUE(SetupDiGetDeviceRegistryPropertyW(set, &data, SPDRP_HARDWAREID, nullptr, buf, sizeof buf, &need));
    // need is in bytes, and two bytes make one char16_t. The expected value needs its explicit
    // length, since the constructor would otherwise stop at the first null: 20 + 1 + 11 + 1 + 1 =
    // 34 characters.
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(buf), need / 2),
              std::u16string(u"USBPRINT\\QovModelA12\0QovModelA12\0\0", 34));
    char id[128];
    ASSERT_TRUE(SetupDiGetDeviceInstanceIdA(set, &data, id, sizeof id, nullptr));
    EXPECT_STREQ(id, "USBPRINT\\QovModelA12\\7&1&0&USB001");

    // An absent property, a wrong record size, a property that cannot be set.
    EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyA(set, &data, SPDRP_FRIENDLYNAME, nullptr, buf, sizeof buf, &need));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
    SP_DEVINFO_DATA wrong = data;
    // Both the property read and the enumeration compare cbSize with the size they expect before
    // they use the record.
    wrong.cbSize = 28;
    EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyA(set, &wrong, SPDRP_HARDWAREID, nullptr, buf, sizeof buf, &need));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));
    EXPECT_FALSE(SetupDiEnumDeviceInfo(set, 0, &wrong));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));
    DWORD flags = 0;
    EXPECT_FALSE(SetupDiSetDeviceRegistryPropertyA(set, &data, SPDRP_CLASS, reinterpret_cast<BYTE*>(&flags), 4));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_REG_PROPERTY));

    // ConfigFlags read, ORed, written back: the node in the registry has the bit.
    ASSERT_TRUE(SetupDiGetDeviceRegistryPropertyA(set, &data, SPDRP_CONFIGFLAGS, nullptr,
                                                  reinterpret_cast<BYTE*>(&flags), 4, nullptr));
    // ORing keeps the bits already set, as a write replaces the whole value.
    flags |= CONFIGFLAG_FINISH_INSTALL;
    ASSERT_TRUE(SetupDiSetDeviceRegistryPropertyA(set, &data, SPDRP_CONFIGFLAGS, reinterpret_cast<BYTE*>(&flags), 4));
    // ConfigFlags takes a full DWORD; a size of 2 is refused and must leave the stored value as it
    // is.
    EXPECT_FALSE(SetupDiSetDeviceRegistryPropertyA(set, &data, SPDRP_CONFIGFLAGS, reinterpret_cast<BYTE*>(&flags), 2));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
    // Destroying the set twice must give an error, so the handle is checked before anything behind
    // it is used.
    EXPECT_FALSE(SetupDiDestroyDeviceInfoList(set));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    HKEY key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Enum\\USBPRINT\\QovModelA12\\7&1&0&USB001",
                            0, KEY_READ, &key),
              ERROR_SUCCESS);
    DWORD value = 0, size = 4, type = 0;
    ASSERT_EQ(RegQueryValueExW(key, u"ConfigFlags", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    // The node was added with flags 0, so exactly this one bit is expected. The refused two-byte
    // write came after the good one and would show here had it changed anything.
    EXPECT_EQ(value, static_cast<DWORD>(CONFIGFLAG_FINISH_INSTALL));
    // A node added without a class has no ClassGUID value at all, rather than an empty one.
    EXPECT_NE(RegQueryValueExW(key, u"ClassGUID", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    RegCloseKey(key);
}

TEST_F(DeviceTest, ClassFilterAndUnknownEnumerator) {
    ASSERT_TRUE(PlatTestAddDeviceNode(u"USBPRINT\\A\\1", u"USBPRINT\\A\0", kPrinterClass, 0));
    ASSERT_TRUE(PlatTestAddDeviceNode(u"USBPRINT\\B\\1", u"USBPRINT\\B\0", nullptr, 0));
    GUID printer = {0x4d36e979, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
    // Without DIGCF_ALLCLASSES the class GUID filters the set, so only node A is found and index 1
    // is already past the end.
    HDEVINFO set = SetupDiGetClassDevsW(&printer, u"USBPRINT", nullptr, DIGCF_PRESENT);
    ASSERT_NE(set, INVALID_HANDLE_VALUE);
    // The braces set cbSize, the first member, and zero the rest.
    SP_DEVINFO_DATA data{sizeof(SP_DEVINFO_DATA)};
    EXPECT_TRUE(SetupDiEnumDeviceInfo(set, 0, &data));
    EXPECT_EQ(memcmp(&data.ClassGuid, &printer, sizeof printer), 0);
    EXPECT_FALSE(SetupDiEnumDeviceInfo(set, 1, &data));
    SetupDiDestroyDeviceInfoList(set);
    EXPECT_EQ(SetupDiGetClassDevsA(nullptr, "NOSUCHENUM", nullptr, DIGCF_ALLCLASSES), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
    // Neither a class nor DIGCF_ALLCLASSES is given, so nothing says what to list. This is a
    // parameter error, unlike the unknown enumerator above.
    EXPECT_EQ(SetupDiGetClassDevsA(nullptr, "USBPRINT", nullptr, 0), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(DeviceTest, BoundByNameAsItsUsersBindIt) {
    HMODULE setupapi = LoadLibraryA("SETUPAPI.DLL");
    ASSERT_NE(setupapi, nullptr);
    for (const char* name : {"SetupCopyOEMInfA", "SetupDiGetClassDevsA", "SetupDiDestroyDeviceInfoList",
                             "SetupDiEnumDeviceInfo", "SetupDiGetDeviceRegistryPropertyA",
                             "SetupDiSetDeviceRegistryPropertyA", "SetupOpenInfFileW", "SetupUninstallOEMInfA"})
        EXPECT_NE(GetProcAddress(setupapi, name), nullptr) << name;
    // The function disappears for a module that is already loaded: the handle from before the call
    // no longer finds it, while the other exports stay.
    PlatTestMakeProcMissing(u"setupapi.dll", "SetupDiEnumDeviceInfo");
    EXPECT_EQ(GetProcAddress(setupapi, "SetupDiEnumDeviceInfo"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    EXPECT_NE(GetProcAddress(setupapi, "SetupDiGetClassDevsA"), nullptr);
    // The reference is given back first, so the load below starts without this test holding the
    // module.
    FreeLibrary(setupapi);
    PlatTestMakeLibraryMissing(u"SETUPAPI.DLL");
    EXPECT_EQ(LoadLibraryA("SETUPAPI.DLL"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

}  // namespace
