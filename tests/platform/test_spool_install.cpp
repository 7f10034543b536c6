// Installing and removing printers, drivers and monitors through the spooler, with Windows'
// error codes, the ANSI forms, and the journal line of each change.
#include <windows.h>
#include <winspool.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "internal/strings.h"
#include "machine.h"

namespace fs = std::filesystem;

namespace {

std::string U(const std::u16string& s) { return plat::ToUtf8(s); }

// The tests share one pattern: put files on the machine's drive C through DriveC, call the spooler
// API, then check the return value, GetLastError, the files left on disk and sometimes the journal
// under Root(). AddDriver and AddPrinter leave the last error as the API set it, so a test must
// read it before its next API call.
class SpoolInstallTest : public plenaro_test::MachineTest {
protected:
    // The base SetUp has to come first, since the driver folder is asked of the machine it
    // prepares. The size passed is in bytes, as the spooler API counts: 260 characters of two
    // bytes are 520. A failure here is fatal and keeps the test body from running.
    void SetUp() override {
        MachineTest::SetUp();
        DWORD need = 0;
        ASSERT_TRUE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(dir_), sizeof dir_, &need));
    }
    // Puts a driver file into the folder GetPrinterDriverDirectory names.
    void Stage(const std::string& name, const std::string& text = "file") {
        // The temporary stream is closed at the end of the statement, so the file is complete on
        // disk before the next spooler call looks for it.
        std::ofstream(DriveC("Windows/System32/spool/drivers/x64") / name, std::ios::binary) << text;
    }
    // The last folder, 3, is the cVersion that AddDriver puts in its record. Installed files are
    // looked for here, staged ones a level above.
    fs::path Installed(const std::string& name) { return DriveC("Windows/System32/spool/drivers/x64/3") / name; }
    // Describes one driver of six files. A test that passes another config file gets a second
    // driver sharing the other five, which is what the removal test relies on. A null monitor
    // means the driver names no language monitor.
    BOOL AddDriver(const char16_t* name, const char16_t* monitor = nullptr, const char16_t* config = u"Jorrel.dll",
                   DWORD flags = APD_COPY_NEW_FILES) {
        // Zero initialization leaves the level 6 members that are not set below null or zero.
        DRIVER_INFO_6W d{};
        d.cVersion = 3;
        d.pName = const_cast<LPWSTR>(name);
        d.pEnvironment = const_cast<LPWSTR>(u"Windows x64");
        d.pDriverPath = const_cast<LPWSTR>(u"Lumsey.dll");
        d.pDataFile = const_cast<LPWSTR>(u"Qov.gpd");
        d.pConfigFile = const_cast<LPWSTR>(config);
        d.pHelpFile = const_cast<LPWSTR>(u"Qovhelp.chm");
        // A list of strings ended by an empty one. The literal's own terminator supplies the
        // second nul after Qovui.ini.
        d.pDependentFiles = const_cast<LPWSTR>(u"Qovres.dll\0Qovui.ini\0");
        d.pMonitorName = const_cast<LPWSTR>(monitor);
        return AddPrinterDriverExW(nullptr, 6, reinterpret_cast<LPBYTE>(&d), flags);
    }
    // Writes exactly the six names AddDriver lists by default. An install moves them away, so a
    // test must call this again before it installs a second driver that needs fresh copies.
    void StageAll() {
        for (const char* f : {"Lumsey.dll", "Qov.gpd", "Jorrel.dll", "Qovhelp.chm", "Qovres.dll", "Qovui.ini"}) Stage(f);
    }
    // Gives an open handle that the caller must pass to ClosePrinter, or null with the reason in
    // GetLastError.
    HANDLE AddPrinter(const char16_t* name, const char16_t* driver, const char16_t* port = u"FILE:") {
        PRINTER_INFO_2W p{};
        p.pPrinterName = const_cast<LPWSTR>(name);
        p.pDriverName = const_cast<LPWSTR>(driver);
        p.pPortName = const_cast<LPWSTR>(port);
        p.pPrintProcessor = const_cast<LPWSTR>(u"winprint");
        return AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&p));
    }
    // Reads the whole journal afresh on each call. If the file does not exist the result is empty,
    // so callers check the size before they index it.
    std::vector<std::string> Journal() {
        std::vector<std::string> lines;
        std::ifstream in(Root() / "spool" / "journal.txt");
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
    WCHAR dir_[MAX_PATH];
};

TEST_F(SpoolInstallTest, DriverFilesMoveIntoTheVersionFolder) {
    // The folder call spells DRIVERS in capitals, while the paths in the level 3 records further
    // down have it in lower case. Both comparisons are case-sensitive, so the two spellings have
    // to stay apart.
    EXPECT_EQ(std::u16string(dir_), u"C:\\Windows\\System32\\spool\\DRIVERS\\x64");
    char a[MAX_PATH];
    DWORD need = 0;
    ASSERT_TRUE(GetPrinterDriverDirectoryA(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(a), sizeof a, &need));
    EXPECT_STREQ(a, "C:\\Windows\\System32\\spool\\DRIVERS\\x64");
    // The buffer is null and its size zero as well, so this also fixes the order of checks: the
    // unknown environment is reported ahead of the missing room.
    EXPECT_FALSE(GetPrinterDriverDirectoryW(nullptr, const_cast<LPWSTR>(u"Windows 4.0"), 1, nullptr, 0, &need));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ENVIRONMENT));

    // A missing file changes nothing.
    StageAll();
    // Five of the six files are still staged. Lumsey.dll is the one examined afterwards: it must
    // be neither installed nor gone from the staging folder, so the complete set has to be checked
    // before the first move.
    fs::remove(DriveC("Windows/System32/spool/drivers/x64/Qovui.ini"));
    EXPECT_FALSE(AddDriver(u"Qov Model A"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(fs::exists(Installed("Lumsey.dll")));
    EXPECT_TRUE(fs::exists(DriveC("Windows/System32/spool/drivers/x64/Lumsey.dll")));
    // An unknown language monitor is refused.
    Stage("Qovui.ini");
    // All six files are staged again, which leaves the monitor name as the only reason to refuse.
    EXPECT_FALSE(AddDriver(u"Qov Model A", u"No Such Monitor"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_PRINT_MONITOR));

    ASSERT_TRUE(AddDriver(u"Qov Model A")) << GetLastError();
    for (const char* f : {"Lumsey.dll", "Qov.gpd", "Jorrel.dll", "Qovhelp.chm", "Qovres.dll", "Qovui.ini"}) {
        EXPECT_TRUE(fs::exists(Installed(f))) << f;
        EXPECT_FALSE(fs::exists(DriveC("Windows/System32/spool/drivers/x64") / f)) << f << " moved, not copied";
    }
    // Updating with the files already in place needs none staged.
    EXPECT_TRUE(AddDriver(u"Qov Model A"));

    // The enumeration at every level, in the ANSI form.
    for (DWORD level = 1; level <= 3; ++level) {
        DWORD count = 0;
        // The usual pair of calls: the first has no buffer, fails and reports the bytes required
        // in need, and the second gets a buffer of exactly that size.
        EXPECT_FALSE(EnumPrinterDriversA(nullptr, const_cast<LPSTR>("Windows x64"), level, nullptr, 0, &need, &count));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
        std::vector<BYTE> buf(need);
        ASSERT_TRUE(EnumPrinterDriversA(nullptr, const_cast<LPSTR>("Windows x64"), level, buf.data(), need, &need,
                                        &count));
        ASSERT_EQ(count, 1u);
        // A level 1 record holds only the name, while levels 2 and 3 both start with the version
        // and then the name. The level 2 type can therefore read the name of a level 3 record too.
        const char* name = level == 1 ? reinterpret_cast<DRIVER_INFO_1A*>(buf.data())->pName
                                      : reinterpret_cast<DRIVER_INFO_2A*>(buf.data())->pName;
        EXPECT_STREQ(name, "Qov Model A");
        if (level == 3) {
            auto* d = reinterpret_cast<DRIVER_INFO_3A*>(buf.data());
            EXPECT_STREQ(d->pHelpFile, "C:\\Windows\\System32\\spool\\drivers\\x64\\3\\Qovhelp.chm");
            // Stops at the nul that ends the last string, where the next byte is nul as well.
            // Adding 2 then takes both terminators into the copy.
            const char* end = d->pDependentFiles;
            while (end[0] || end[1]) ++end;
            std::string deps(static_cast<const char*>(d->pDependentFiles), end + 2);
            // The length must be given because the text has nuls inside it. The first path is 50
            // characters and a nul, 51 in all; the second is 49 characters and two nuls, 51 again,
            // which makes 102.
            EXPECT_EQ(deps,
                      std::string("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\Qovres.dll\0"
                                  "C:\\Windows\\System32\\spool\\drivers\\x64\\3\\Qovui.ini\0\0",
                                  102));
            // A driver installed without a monitor reports a null pointer here, not an empty
            // string.
            EXPECT_EQ(d->pMonitorName, nullptr);
        }
    }
    DWORD count = 0;
    EXPECT_FALSE(EnumPrinterDriversW(nullptr, nullptr, 4, nullptr, 0, &need, &count));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));
    // An environment with no drivers is a success with nothing to return, so even a zero-sized
    // buffer is enough.
    EXPECT_TRUE(EnumPrinterDriversW(nullptr, const_cast<LPWSTR>(u"Windows NT x86"), 1, nullptr, 0, &need, &count));
    EXPECT_EQ(count, 0u);
}

TEST_F(SpoolInstallTest, PrintersOnInstalledDriversAndPorts) {
    StageAll();
    ASSERT_TRUE(AddDriver(u"Qov Model A"));
    struct Case {
        const char16_t* name;
        const char16_t* driver;
        const char16_t* port;
        DWORD error;
    } refused[] = {
        {u"P", u"No Such Driver", u"FILE:", ERROR_UNKNOWN_PRINTER_DRIVER},
        {u"P", u"Qov Model A", u"NOPORT:", ERROR_UNKNOWN_PORT},
        {u"P", u"Qov Model A", u"", ERROR_UNKNOWN_PORT},
        {u"", u"Qov Model A", u"FILE:", ERROR_INVALID_PRINTER_NAME},
        {u"a\\b", u"Qov Model A", u"FILE:", ERROR_INVALID_PRINTER_NAME},
        {u"a,b", u"Qov Model A", u"FILE:", ERROR_INVALID_PRINTER_NAME},
    };
    // Every row has one thing wrong and the rest valid, so the error can have only one cause. The
    // handle is null each time and there is nothing to close.
    for (const auto& c : refused) {
        EXPECT_EQ(AddPrinter(c.name, c.driver, c.port), nullptr) << U(c.name);
        EXPECT_EQ(GetLastError(), c.error) << U(c.name);
    }
    HANDLE h = AddPrinter(u"Qov Office", u"Qov Model A");
    ASSERT_NE(h, nullptr) << GetLastError();
    ClosePrinter(h);
    // Printer names are compared without regard to case, so this is the printer just added.
    EXPECT_EQ(AddPrinter(u"QOV OFFICE", u"Qov Model A"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRINTER_ALREADY_EXISTS));
    // A second printer may share the driver. It sits on another port and later gives the
    // enumeration two records to return.
    ASSERT_NE(h = AddPrinter(u"Qov Second", u"Qov Model A", u"LPT1:"), nullptr);
    ClosePrinter(h);

    // The environment in Name is ignored by a local enumeration; the ANSI records carry the names.
    DWORD need = 0, count = 0;
    EnumPrintersA(PRINTER_ENUM_LOCAL, const_cast<LPSTR>("Windows x64"), 2, nullptr, 0, &need, &count);
    ASSERT_GT(need, 0u);
    std::vector<BYTE> buf(need);
    ASSERT_TRUE(EnumPrintersA(PRINTER_ENUM_LOCAL, const_cast<LPSTR>("Windows x64"), 2, buf.data(), need, &need, &count));
    ASSERT_EQ(count, 2u);
    auto* p = reinterpret_cast<PRINTER_INFO_2A*>(buf.data());
    // Sorted before comparing, so the test does not depend on the order of enumeration. The driver
    // name below can be read from either record, as both printers use the same driver.
    std::vector<std::string> names{p[0].pPrinterName, p[1].pPrinterName};
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Qov Office", "Qov Second"}));
    EXPECT_STREQ(p[0].pDriverName, "Qov Model A");
    EXPECT_EQ(p[0].Attributes & PRINTER_ATTRIBUTE_LOCAL, static_cast<DWORD>(PRINTER_ATTRIBUTE_LOCAL));

    // Deleting needs administration rights.
    PRINTER_DEFAULTSA use{nullptr, nullptr, PRINTER_ACCESS_USE};
    // Opening with use rights succeeds; the refusal comes only when DeletePrinter looks at the
    // access this handle was opened with.
    ASSERT_TRUE(OpenPrinterA(const_cast<LPSTR>("Qov Office"), &h, &use));
    EXPECT_FALSE(DeletePrinter(h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    ClosePrinter(h);
    PRINTER_DEFAULTSA all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterA(const_cast<LPSTR>("Qov Office"), &h, &all));
    EXPECT_TRUE(DeletePrinter(h));
    // The handle outlives its printer: a second delete complains of the printer name, not of the
    // handle, and the handle still has to be closed.
    EXPECT_FALSE(DeletePrinter(h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
    ClosePrinter(h);
    EXPECT_FALSE(OpenPrinterA(const_cast<LPSTR>("Qov Office"), &h, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
}

TEST_F(SpoolInstallTest, DriverRemovalKeepsFilesOthersList) {
    StageAll();
    ASSERT_TRUE(AddDriver(u"Qov Model A"));
    StageAll();
    // The first install moved its files, so a full set was staged again. Model B lists Other.dll
    // in place of Jorrel.dll, which leaves Jorrel.dll to Model A alone and five files common to
    // both.
    fs::remove(DriveC("Windows/System32/spool/drivers/x64/Jorrel.dll"));
    Stage("Other.dll");
    ASSERT_TRUE(AddDriver(u"Qov Model B", nullptr, u"Other.dll", APD_COPY_ALL_FILES));
    HANDLE h = AddPrinter(u"Qov Office", u"Qov Model A");
    ASSERT_NE(h, nullptr);
    LPWSTR env = const_cast<LPWSTR>(u"Windows x64");
    // The printer made above still uses Model A, so the driver cannot go, whatever the file option
    // says.
    EXPECT_FALSE(DeletePrinterDriverExW(nullptr, env, const_cast<LPWSTR>(u"Qov Model A"), DPD_DELETE_UNUSED_FILES, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRINTER_DRIVER_IN_USE));
    ASSERT_TRUE(DeletePrinter(h));
    ClosePrinter(h);
    // Model A was installed as version 3. Asking for version 2 finds no such driver and leaves the
    // installed one for the deletion below.
    EXPECT_FALSE(DeletePrinterDriverExW(nullptr, env, const_cast<LPWSTR>(u"Qov Model A"), DPD_DELETE_SPECIFIC_VERSION, 2));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_PRINTER_DRIVER));
    // Through the function as the registration program finds it.
    using DeleteEx = BOOL(WINAPI*)(LPSTR, LPSTR, LPSTR, DWORD, DWORD);
    // GetModuleHandle does not load anything, so the module must already be present in the
    // process. It adds no reference either, and nothing has to be freed.
    HMODULE spool = GetModuleHandleA("winspool.drv");
    ASSERT_NE(spool, nullptr);
    // The step through void (*)() keeps compilers from warning about a cast between unlike
    // function types.
    auto deleteEx = reinterpret_cast<DeleteEx>(reinterpret_cast<void (*)()>(GetProcAddress(spool, "DeletePrinterDriverExA")));
    ASSERT_NE(deleteEx, nullptr);
    ASSERT_TRUE(deleteEx(nullptr, const_cast<LPSTR>("Windows x64"), const_cast<LPSTR>("Qov Model A"),
                         DPD_DELETE_UNUSED_FILES, 0));
    EXPECT_FALSE(fs::exists(Installed("Jorrel.dll"))) << "only Model A listed it";
    EXPECT_TRUE(fs::exists(Installed("Lumsey.dll"))) << "Model B lists it too";
    EXPECT_TRUE(fs::exists(Installed("Qovhelp.chm")));
    EXPECT_FALSE(deleteEx(nullptr, const_cast<LPSTR>("Windows x64"), const_cast<LPSTR>("Qov Model A"),
                          DPD_DELETE_UNUSED_FILES, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_PRINTER_DRIVER));
    // Without the file option every file stays.
    ASSERT_TRUE(DeletePrinterDriverA(nullptr, const_cast<LPSTR>("Windows x64"), const_cast<LPSTR>("Qov Model B")));
    // No remaining driver lists Other.dll now, yet it stays because this call did not ask for
    // files to be deleted.
    EXPECT_TRUE(fs::exists(Installed("Other.dll")));

    auto lines = Journal();
    // Fatal, since the first and last lines are read directly below.
    ASSERT_GE(lines.size(), 4u);
    // The first change was the first AddDriver, whose default APD_COPY_NEW_FILES is the 0x8 shown
    // here.
    EXPECT_EQ(lines[0], "AddPrinterDriverEx driver=Qov Model A environment=Windows x64 level=6 flags=0x8 result=0");
    // A refused change is written too: 3001 is ERROR_PRINTER_DRIVER_IN_USE from the attempt made
    // while the printer existed.
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "DeletePrinterDriverEx driver=Qov Model A environment=Windows x64 flags=0x1 version=0 "
                        "result=3001"),
              lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "DeletePrinter printer=Qov Office result=0"), lines.end());
    EXPECT_EQ(lines.back(), "DeletePrinterDriver driver=Qov Model B environment=Windows x64 flags=0x0 version=0 result=0");
}

TEST_F(SpoolInstallTest, LanguageMonitors) {
    MONITOR_INFO_2A m{const_cast<LPSTR>("Qov Language Monitor"), const_cast<LPSTR>("Windows x64"),
                      const_cast<LPSTR>("Qovlm.dll")};
    EXPECT_FALSE(AddMonitorA(nullptr, 2, reinterpret_cast<LPBYTE>(&m)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND)) << "the DLL must be in the system folder";
    std::ofstream(DriveC("Windows/System32/Qovlm.dll")) << "not a module: never loaded";
    ASSERT_TRUE(AddMonitorA(nullptr, 2, reinterpret_cast<LPBYTE>(&m)));
    EXPECT_FALSE(AddMonitorA(nullptr, 2, reinterpret_cast<LPBYTE>(&m)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRINT_MONITOR_ALREADY_INSTALLED));
    // The monitor is already installed and the level is wrong. The level error must win, so it is
    // checked before the name.
    EXPECT_FALSE(AddMonitorA(nullptr, 1, reinterpret_cast<LPBYTE>(&m)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));

    DWORD need = 0, count = 0;
    EnumMonitorsW(nullptr, 2, nullptr, 0, &need, &count);
    std::vector<BYTE> buf(need);
    ASSERT_TRUE(EnumMonitorsW(nullptr, 2, buf.data(), need, &need, &count));
    bool listed = false;
    // Other monitors, such as Local Port, may be listed as well, so the new one is searched for
    // and not expected at a fixed index.
    for (DWORD i = 0; i < count; ++i) {
        auto& e = reinterpret_cast<MONITOR_INFO_2W*>(buf.data())[i];
        listed |= std::u16string(e.pName) == u"Qov Language Monitor" && std::u16string(e.pDLLName) == u"Qovlm.dll";
    }
    EXPECT_TRUE(listed);

    StageAll();
    // The driver now refers to the monitor, and that alone makes the deletion below fail. Once the
    // driver is removed, the same deletion succeeds.
    ASSERT_TRUE(AddDriver(u"Qov Model A", u"Qov Language Monitor"));
    LPSTR env = const_cast<LPSTR>("Windows x64");
    EXPECT_FALSE(DeleteMonitorA(nullptr, env, const_cast<LPSTR>("Qov Language Monitor")));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRINT_MONITOR_IN_USE));
    EXPECT_FALSE(DeleteMonitorA(nullptr, env, const_cast<LPSTR>("Local Port")));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRINT_MONITOR_IN_USE)) << "its ports use it";
    ASSERT_TRUE(DeletePrinterDriverA(nullptr, env, const_cast<LPSTR>("Qov Model A")));
    EXPECT_TRUE(DeleteMonitorA(nullptr, env, const_cast<LPSTR>("Qov Language Monitor")));
    EXPECT_FALSE(DeleteMonitorA(nullptr, env, const_cast<LPSTR>("Qov Language Monitor")));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_PRINT_MONITOR));
    EXPECT_TRUE(fs::exists(DriveC("Windows/System32/Qovlm.dll"))) << "the spooler leaves the file";
}

TEST_F(SpoolInstallTest, ThreadsAddingOnePrinterNameGetItOnce) {
    StageAll();
    ASSERT_TRUE(AddDriver(u"Qov Model A"));
    std::atomic<int> added{0}, exists{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        // Capturing by reference is sound because all threads are joined before these locals go
        // away. The last error is kept per thread, so each thread reads the result of its own
        // call.
        threads.emplace_back([&] {
            HANDLE h = AddPrinter(u"Qov Office", u"Qov Model A");
            if (h) {
                ++added;
                ClosePrinter(h);
            } else if (GetLastError() == ERROR_PRINTER_ALREADY_EXISTS) {
                ++exists;
            }
        });
    }
    for (auto& t : threads) t.join();
    // One success and seven duplicates account for all 8 threads. A call that failed with any
    // other error would be counted in neither and leave the second number short.
    EXPECT_EQ(added.load(), 1);
    EXPECT_EQ(exists.load(), 7);
}

}  // namespace

namespace {

TEST_F(SpoolInstallTest, AnsiFormsOfTheInstallCalls) {
    StageAll();
    DRIVER_INFO_3A d{};
    d.cVersion = 3;
    d.pName = const_cast<LPSTR>("Qov \x83\x82\x83\x66\x83\x8B");  // a Japanese model name in CP932
    d.pDriverPath = const_cast<LPSTR>("Lumsey.dll");
    d.pDataFile = const_cast<LPSTR>("Qov.gpd");
    d.pConfigFile = const_cast<LPSTR>("Jorrel.dll");
    // The written nul and the literal's own one end the list after a single name. With no help
    // file set, this driver needs just four of the staged files.
    d.pDependentFiles = const_cast<LPSTR>("Qovres.dll\0");
    ASSERT_TRUE(AddPrinterDriverExA(nullptr, 3, reinterpret_cast<LPBYTE>(&d), APD_COPY_ALL_FILES));
    // The record is only a level 3 one, so the level has to be refused before anything is read
    // from it as level 8.
    EXPECT_FALSE(AddPrinterDriverExA(nullptr, 8, reinterpret_cast<LPBYTE>(&d), 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));
    PRINTER_INFO_2A p{};
    p.pPrinterName = const_cast<LPSTR>("\x83\x76\x83\x8A\x83\x93\x83\x5E\x83\x5C");  // ends in a 0x5C trail byte
    p.pDriverName = d.pName;
    p.pPortName = const_cast<LPSTR>("FILE:");
    // Byte 0x5C alone is a backslash, which printer names may not contain. The name is accepted
    // only if it is checked as characters and not byte by byte.
    HANDLE h = AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&p));
    ASSERT_NE(h, nullptr) << GetLastError();
    DWORD need = 0;
    GetPrinterW(h, 2, nullptr, 0, &need);
    std::vector<BYTE> buf(need);
    ASSERT_TRUE(GetPrinterW(h, 2, buf.data(), need, &need));
    // Read back in the wide form to show the conversion: the last pair, 0x83 0x5C, has become the
    // single character U+30BD.
    EXPECT_EQ(std::u16string(reinterpret_cast<PRINTER_INFO_2W*>(buf.data())->pPrinterName), u"\u30D7\u30EA\u30F3\u30BF\u30BD");
    EXPECT_EQ(std::u16string(reinterpret_cast<PRINTER_INFO_2W*>(buf.data())->pDriverName), u"Qov \u30E2\u30C7\u30EB");
    ClosePrinter(h);
}

}  // namespace
