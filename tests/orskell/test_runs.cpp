// Orskell.exe run as a process on fresh machines through the layer's CreateProcessW, with the
// layer's rundll32 and pnputil stand-ins in System32: each result as GetExitCodeProcess gives it
// whole, the effects through the spooler's enumerations, the INF folder and the registry, and
// the lines of %TEMP%\Orskell.log.
#include <winspool.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "orskell_test.h"
#include "plat/test_setup.h"
#include "process.h"

namespace {

namespace fs = std::filesystem;
using orskell_test::HasLine;
using orskell_test::HasLineWith;
using orskell_test::Joined;

// All runs work from this INF in the driver folder that SetUp lays down; its path has no spaces,
// so it goes on the command line unquoted.
const std::string kInf = "C:\\Drivers\\Qov\\QovMF.inf";
// The first two nodes share the model's hardware id and the third has another, so the flag checks
// can tell the node that should be marked from those that should not.
const char16_t* kDriverless = u"USBPRINT\\QovMF4410A1B2\\7&1a2b3c&0&USB001";
const char16_t* kInstalled = u"USBPRINT\\QovMF4410A1B2\\7&4d5e6f&0&USB002";
const char16_t* kOther = u"USBPRINT\\QovMF9999\\7&7a8b9c&0&USB003";

// Turns ANSI text into the UTF-16 that RunProcess takes. The length is passed explicitly, so no
// terminator is counted. Text that needs more than 4096 units makes the conversion return 0, and
// the result is then empty.
std::u16string W(const std::string& ansi) {
    WCHAR buf[4096];
    int n = MultiByteToWideChar(CP_ACP, 0, ansi.data(), int(ansi.size()), buf, 4096);
    return std::u16string(buf, n > 0 ? size_t(n) : 0);
}

class OrskellRunTest : public plenaro_test::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        fs::create_directories(DriveC("Program Files/Qov"));
        // The program goes into the machine's own drive, under a folder with a space in its name,
        // which is why Run puts the path in quotes.
        fs::copy_file(plenaro_test::BinDir() / "Orskell.exe", DriveC("Program Files/Qov/Orskell.exe"));
        ASSERT_TRUE(orskell_test::LayDriverFolder("C:\\Drivers\\Qov"));
        // The log is named after the program that writes it, here Orskell.exe and not the test
        // binary, and the file must be there before the process starts.
        orskell_test::EnableLog("Orskell");
    }
    // Starts the program, takes its exit code and then reads the log, so log_ belongs to the
    // latest call. Checks on a run's lines must come before the next Run.
    DWORD Run(const std::string& args) {
        DWORD code = plenaro_test::RunProcess(W("\"C:\\Program Files\\Qov\\Orskell.exe\"" + (args.empty() ? "" : " " + args)));
        log_ = orskell_test::LogLines("Orskell");
        return code;
    }
    std::vector<std::string> log_;
};

// The whole life of the driver on one machine: install, update, removal.
TEST_F(OrskellRunTest, InstallUpdateAndRemove) {
    // The id lists are double-null-terminated: the literal's written \0 ends the last id and its
    // implied null ends the list. This node has no class and starts with the flag 0x2.
    ASSERT_TRUE(PlatTestAddDeviceNode(kDriverless, u"USBPRINT\\QovMF4410A1B2\0QovMF4410A1B2\0", nullptr, 0x2));
    ASSERT_TRUE(PlatTestAddDeviceNode(kInstalled, u"USBPRINT\\QovMF4410A1B2\0",
                                      u"{4d36e979-e325-11ce-bfc1-08002be10318}", 0));
    ASSERT_TRUE(PlatTestAddDeviceNode(kOther, u"USBPRINT\\QovMF9999\0", nullptr, 0));

    // The mode logged for these switches is 0x5. With the 0x3 logged for /I and /U together in
    // EdgeCases, that makes /I 0x1, /U 0x2 and /C 0x4.
    EXPECT_EQ(Run("/I " + kInf + " /C"), 0x11111u) << Joined(log_);
    EXPECT_EQ(orskell_test::PrinterDriver("Qov MF 4410"), "Qov MF 4410");
    EXPECT_EQ(orskell_test::PrinterPort("Qov MF 4410"), "FILE:");
    EXPECT_TRUE(orskell_test::HasDriver("Qov MF 4410"));
    EXPECT_TRUE(orskell_test::HasMonitor("Qov Language Monitor"));
    EXPECT_TRUE(orskell_test::WinFileExists("C:\\Windows\\System32\\QovLm.dll"));
    EXPECT_EQ(orskell_test::StagedInfs().size(), 1u);
    // 0x402 is the 0x2 the node started with plus 0x400 from the install, so the old flag has to
    // survive.
    EXPECT_EQ(orskell_test::ConfigFlags(kDriverless), 0x402u) << "only the driverless node";
    EXPECT_EQ(orskell_test::ConfigFlags(kInstalled), 0u);
    EXPECT_EQ(orskell_test::ConfigFlags(kOther), 0u);
    for (const char* line : {
             "COrskellApp::IsEnableOSVer OS Version   = 7 x64",
             "COrskellApp::ParseCmdLine  Install Mode = 0x00000005",
             "COrskellApp::Install Start",
             "CSetupPrt::DeleteDriverStore not found OEM inf ret=0",
             "CSetupInf::SetPnPReinstall ret=1, iDetectCnt=1, iReinstCnt=1",
             "CSetupPrt::CommandInstall Command=printui.dll,PrintUIEntry /z /if /b \"Qov MF 4410\" /f "
             "\"C:\\Drivers\\Qov\\QovMF.inf\" /r \"FILE:\" /m \"Qov MF 4410\"",
             "CSetupPrt::CommandInstall ret=1, errcode=0",
             "COrskellApp::Install End ret=1",
             "ExitCode     = 0x00011111",
         })
        EXPECT_TRUE(HasLine(log_, line)) << line << "\n" << Joined(log_);
    EXPECT_FALSE(HasLine(log_, "COrskellApp::Install INF")) << "no INF copy step on Windows 7";

    // The update first deletes the staged package through pnputil and then adds the driver again,
    // so one staged INF must remain, not two and not none.
    EXPECT_EQ(Run("/A " + kInf), 0x1000000u) << Joined(log_);
    EXPECT_TRUE(HasLineWith(log_, "CSetupPrt::DeleteDriverStore Command=-f -d \"oem"));
    EXPECT_TRUE(HasLine(log_, "CSetupPrt::CommandUpdate Command=printui.dll,PrintUIEntry /ia /f "
                              "\"C:\\Drivers\\Qov\\QovMF.inf\" /m \"Qov MF 4410\""));
    EXPECT_TRUE(orskell_test::HasDriver("Qov MF 4410"));
    EXPECT_EQ(orskell_test::StagedInfs().size(), 1u) << "staged again by the update";

    // 0x4448 is the 0x4440 of a plain /U plus 0x8, the same bit that /U with /L returns alone in
    // EdgeCases.
    EXPECT_EQ(Run("/U " + kInf + " /C"), 0x4448u) << Joined(log_);
    EXPECT_FALSE(orskell_test::HasPrinter("Qov MF 4410"));
    EXPECT_TRUE(HasLineWith(log_, "CSetupPrt::UninstallPrinter DeletePrinter pPrinterName=Qov MF 4410, ret=1, errcode="));
    EXPECT_FALSE(orskell_test::HasDriver("Qov MF 4410"));
    EXPECT_FALSE(orskell_test::HasMonitor("Qov Language Monitor"));
    EXPECT_FALSE(orskell_test::WinFileExists("C:\\Windows\\System32\\QovLm.dll"));
    EXPECT_TRUE(orskell_test::StagedInfs().empty()) << "the staged package went with pnputil";
    for (const char* line : {
             "CSetupPrt::UninstallPrinterDriverEx DeletePrinterDriverEx() ",
             "CSetupPrt::UninstallLanguageMonitor ret=1, errcode=0",
             "CSetupInf::RemoveInfNT NT is not supported.(ret=0)",
             "COrskellApp::Uninstall End ret=0",
             "ExitCode     = 0x00004448",
         })
        EXPECT_TRUE(HasLine(log_, line)) << line << "\n" << Joined(log_);
}

// The Parts' cases of the command line and the flows, each on a fresh machine.
TEST_F(OrskellRunTest, EdgeCases) {
    struct Case {
        std::string args;
        DWORD bits;
        std::vector<std::string> lines;
        bool printer;  // "Qov MF 4410" installed afterwards
    };
    const std::string bad = "C:\\Drivers\\Qov\\bad.inf";
    ASSERT_TRUE(orskell_test::WriteWinFile(bad, "[Version]\r\nClass=Printer\r\n"));
    // 0x100000 answers a refused command line, a missing INF included, and 0x200000 an INF that
    // exists but does not parse or lacks the model. The doubled quotes put real quotes into the
    // printer name, which is refused. Removal on a fresh machine still gives 0x4440: errors 1797
    // (unknown driver) and 3000 (unknown monitor) count as already removed.
    const Case cases[] = {
        {"", 0x100000, {"COrskellApp::ParseCmdLine  Commad Line  = ", "ExitCode     = 0x00100000"}, false},
        {"/I", 0x100000, {"COrskellApp::ParseCmdLine Error\t\"Install Mode Error\""}, false},
        {"/I " + kInf + " /U " + kInf, 0x100000, {"COrskellApp::ParseCmdLine  Install Mode = 0x00000003"}, false},
        {"/I C:\\Drivers\\missing.inf", 0x100000, {"COrskellApp::ParseCmdLine Error\t\"Inf Not Found\""}, false},
        {"-I " + kInf, 0x100000, {"COrskellApp::ParseCmdLine Error\t\"Install Mode Error\""}, false},
        {"/I " + bad, 0x200000, {"CParseInf::ParseInf Error\t\"Not Manufacturer Section\""}, false},
        {"/I " + kInf + " /D \"Qov MF 9999\"", 0x200000, {"CParseInf::ParseInf Error\t\"Not Models Entry\""}, false},
        {"/I " + kInf + " /P \"Qov \"\"MF\"\" 4410\"", 0x100000, {"COrskellApp::ParseCmdLine Error\t\"Printer Name Error\""},
         false},
        {"/I " + kInf + " /L", 0x1, {"COrskellApp::Install End ORSKL_MODE_COPYINFONLY ret=1"}, false},
        {"/U " + kInf + " /L", 0x8, {"CSetupInf::RemoveInf ret=0", "COrskellApp::Uninstall End ret=0"}, false},
        {"/U " + kInf, 0x4440, {"CSetupPrt::UninstallPrinterDriverEx ret=1, errcode=1797",
                               "CSetupPrt::UninstallLanguageMonitor ret=1, errcode=3000"}, false},
        {"/Install " + kInf + " /d \"qov mf 4410\"", 0x11111, {"CParseInf::GetDriverName ret=Qov MF 4410"}, true},
    };
    for (const auto& c : cases) {
        // Called by hand to get a fresh machine for each case. The framework's own SetUp is
        // matched by the first TearDown here, and its final TearDown by the last SetUp.
        TearDown();
        SetUp();
        // bad.inf was on the machine just torn down, so it has to be written again for each case.
        ASSERT_TRUE(orskell_test::WriteWinFile(bad, "[Version]\r\nClass=Printer\r\n"));
        EXPECT_EQ(Run(c.args), c.bits) << c.args << "\n" << Joined(log_);
        for (const auto& line : c.lines) EXPECT_TRUE(HasLine(log_, line)) << c.args << ": " << line << "\n" << Joined(log_);
        EXPECT_EQ(orskell_test::HasPrinter("Qov MF 4410"), c.printer) << c.args;
    }
}

TEST_F(OrskellRunTest, PrinterAndPortNamesAndOtherPrinters) {
    EXPECT_EQ(Run("/I " + kInf + " /P \"Qov MF 4410 (2F Office)\" /O LPT1:"), 0x11111u) << Joined(log_);
    EXPECT_EQ(orskell_test::PrinterDriver("Qov MF 4410 (2F Office)"), "Qov MF 4410");
    EXPECT_EQ(orskell_test::PrinterPort("Qov MF 4410 (2F Office)"), "LPT1:");
    // A second printer on the same driver, so that the removal below has more than one to find.
    EXPECT_EQ(Run("/I " + kInf + " /P Second"), 0x11111u);
    EXPECT_EQ(Run("/I " + kInf + " /D \"Qov MF 5520\" /P Other"), 0x111u) << "no monitor or AddReg for this model";
    // Stops here if the printer is missing or has the wrong driver, since the later checks that it
    // survives would then prove nothing.
    ASSERT_EQ(orskell_test::PrinterDriver("Other"), "Qov MF 5520");

    // /U is given no printer name: it removes the printers that use the INF's first model,
    // whatever they are called, and leaves the one on Qov MF 5520.
    EXPECT_EQ(Run("/U " + kInf), 0x4440u) << Joined(log_);
    EXPECT_TRUE(HasLineWith(log_, "CSetupPrt::UninstallPrinter DeletePrinter pPrinterName=Qov MF 4410 (2F Office), ret=1,"));
    EXPECT_TRUE(HasLineWith(log_, "CSetupPrt::UninstallPrinter DeletePrinter pPrinterName=Second, ret=1,"));
    EXPECT_FALSE(HasLineWith(log_, "CSetupPrt::UninstallPrinter DeletePrinter pPrinterName=Other"));
    EXPECT_FALSE(orskell_test::HasPrinter("Second"));
    EXPECT_TRUE(orskell_test::HasPrinter("Other")) << "another driver's printer stays";
    EXPECT_TRUE(orskell_test::HasDriver("Qov MF 5520"));
    EXPECT_FALSE(orskell_test::HasDriver("Qov MF 4410"));
}

TEST_F(OrskellRunTest, SecondInstanceWhileTheFirstRuns) {
    // The test process holds the mutex that the program uses to detect another instance, which
    // takes the place of a first copy still running.
    HANDLE held = CreateMutexA(nullptr, TRUE, "Orskell");
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(Run("/I " + kInf), 0x400000u);
    // The refused instance writes not even a banner; the one empty line allowed for is what
    // reading an empty file may give.
    EXPECT_TRUE(log_.empty() || (log_.size() == 1 && log_[0].empty())) << Joined(log_);
    EXPECT_FALSE(orskell_test::HasPrinter("Qov MF 4410"));
    ReleaseMutex(held);
    // Closing the last handle destroys the named mutex, so the next run can create it anew and
    // install as usual.
    CloseHandle(held);
    EXPECT_EQ(Run("/I " + kInf), 0x11111u);
}

}  // namespace
