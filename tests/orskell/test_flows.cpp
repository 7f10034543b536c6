// The three flows in the test's own process on systems a process test cannot be: 64-bit
// Windows Server 2003 and XP, Vista, server products, and a setup library without a function.
// rundll32 and pnputil are the layer's stand-ins, started as processes.
#include <winspool.h>

#include <gtest/gtest.h>

#include "app.h"
#include "orskell_test.h"
#include "plat/test_kernel.h"
#include "plat/test_loader.h"
#include "plat/test_setup.h"

namespace {

using orskell_test::HasLine;
using orskell_test::HasLineWith;
using orskell_test::Joined;

// The path holds no space, so the tests can put it into a command without quotes.
const char* kInf = "C:\\Drivers\\Qov\\QovMF.inf";
const char16_t* kNode = u"USBPRINT\\QovMF4410A1B2\\7&1&0&USB001";

// Each test runs whole commands against one simulated machine and judges them by the returned
// bits, the log and what is left on the machine. Printers, drivers and files stay between the runs
// of a test, so a later command meets what an earlier one installed.
class FlowTest : public plenaro_test::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        ASSERT_TRUE(orskell_test::LayDriverFolder("C:\\Drivers\\Qov"));
        orskell_test::EnableLog();
    }
    // Every call uses a new COrskellApp, as a new start of the program would, and then reloads
    // log_ from the log file. Checks on log_ therefore have to follow the run they are about.
    DWORD Run(const std::string& cmd) {
        COrskellApp app;
        DWORD bits = app.Run(cmd.c_str());
        log_ = orskell_test::LogLines();
        return bits;
    }
    // Counts exact matches, for checks that need a number or an absence and not just one hit.
    int Count(const std::string& line) {
        int n = 0;
        for (const auto& l : log_) n += l == line;
        return n;
    }
    std::vector<std::string> log_;
};

TEST_F(FlowTest, Server2003CopiesTheInfAndStartsNoPnputil) {
    orskell_test::SetOs(5, 2, true);
    // The hardware id list is a multi-string: the written \0 ends the id, and the literal's own
    // terminator ends the list.
    ASSERT_TRUE(PlatTestAddDeviceNode(kNode, u"USBPRINT\\QovMF4410A1B2\0", nullptr, 0));
    // The two steps this system lacks log ret=0, yet the install still returns 0x11111, so an
    // unsupported step does not count as a failure.
    EXPECT_EQ(Run(std::string("/I ") + kInf + " /C"), 0x11111u) << Joined(log_);
    EXPECT_TRUE(HasLine(log_, "COrskellApp::IsEnableOSVer OS Version   = Server 2003 x64"));
    EXPECT_TRUE(HasLine(log_, "CSetupPrt::DeleteDriverStore not supported OS ret=0"));
    EXPECT_TRUE(HasLine(log_, "CSetupPrt::SetPnPReinstall not supported OS ret=0"));
    EXPECT_TRUE(HasLine(log_, "COrskellApp::Install INF"));
    EXPECT_TRUE(HasLine(log_, "CSetupInf::CopyInf ret=1"));
    EXPECT_EQ(Count("CSetupInf::CSetupInf m_hSetupapiDLL=0x00000000"), 0);
    EXPECT_EQ(orskell_test::ConfigFlags(kNode), 0u) << "not flagged before Windows 7";
    EXPECT_TRUE(orskell_test::HasPrinter("Qov MF 4410"));
}

TEST_F(FlowTest, VistaRemovesTheStagedPackageButFlagsNoNode) {
    orskell_test::SetOs(6, 0);
    ASSERT_TRUE(PlatTestAddDeviceNode(kNode, u"USBPRINT\\QovMF4410A1B2\0", nullptr, 0));
    // Nothing is staged before the first install, so the removal step finds no package and logs
    // ret=0 without changing the result.
    EXPECT_EQ(Run(std::string("/I ") + kInf + " /C"), 0x11111u) << Joined(log_);
    EXPECT_TRUE(HasLine(log_, "COrskellApp::IsEnableOSVer OS Version   = Vista x64"));
    EXPECT_TRUE(HasLine(log_, "CSetupPrt::SetPnPReinstall not supported OS ret=0"));
    EXPECT_FALSE(HasLine(log_, "COrskellApp::Install INF")) << "no copy step on Vista";
    EXPECT_TRUE(HasLine(log_, "CSetupPrt::DeleteDriverStore not found OEM inf ret=0"));
    // Two bindings: the flow's and DeleteDriverStore's.
    EXPECT_EQ(Count("CSetupInf::CSetupInf m_pfnSetupDiGetClassDevs=0x00000000, "), 0);
    int bindings = 0;
    // The logged handle value is not known beforehand, so the lines are matched by their
    // beginning; rfind with position 0 succeeds only at the start of the line.
    for (const auto& l : log_) bindings += l.rfind("CSetupInf::CSetupInf m_hSetupapiDLL=", 0) == 0;
    EXPECT_EQ(bindings, 2);
    EXPECT_EQ(orskell_test::ConfigFlags(kNode), 0u);

    // Installed once: the second install removes the staged package with pnputil first.
    EXPECT_EQ(Run(std::string("/I ") + kInf + " /C"), 0x11111u);
    // The number in the staged file's name is left open, so only the text up to "oem" is compared.
    EXPECT_TRUE(HasLineWith(log_, "CSetupPrt::DeleteDriverStore Command=-f -d \"oem")) << Joined(log_);
    EXPECT_TRUE(HasLine(log_, "CSetupPrt::DeleteDriverStore ret=1, errcode=0"));
}

TEST_F(FlowTest, ServerProductsAndTheirNames) {
    struct Case {
        DWORD major, minor;
        const char* name;
    };
    // Nothing is installed before these runs and all three return 0x8, so the systems differ here
    // only in the name that is logged. Server 10.0 gets the name of 6.1, as the workstation
    // versions do.
    for (const Case& c : {Case{6, 0, "Server 2008 x64"}, Case{6, 1, "Server 2008 R2 x64"}, Case{10, 0, "Server 2008 R2 x64"}}) {
        orskell_test::SetOs(c.major, c.minor, true);
        EXPECT_EQ(Run("/U " + std::string(kInf) + " /L"), 0x8u);
        EXPECT_TRUE(HasLine(log_, std::string("COrskellApp::IsEnableOSVer OS Version   = ") + c.name)) << c.name;
    }
}

TEST_F(FlowTest, SetupLibraryWithoutAFunction) {
    orskell_test::SetOs(10, 0);
    ASSERT_TRUE(PlatTestAddDeviceNode(kNode, u"USBPRINT\\QovMF4410A1B2\0", nullptr, 0));
    // The CSetupInf constructor looks up the functions and logs the ones it lacks, so the hook has
    // to be in place before Run creates the object. Without this function only the flagging of the
    // node drops out, and the install completes.
    PlatTestMakeProcMissing(u"SETUPAPI.DLL", "SetupDiEnumDeviceInfo");
    EXPECT_EQ(Run(std::string("/I ") + kInf), 0x11111u) << Joined(log_);
    EXPECT_TRUE(HasLine(log_, "CSetupInf::CSetupInf m_pfnSetupDiEnumDeviceInfo=0x00000000"));
    EXPECT_TRUE(HasLine(log_, "CSetupInf::SetPnPReinstall Invalid ret=0"));
    EXPECT_EQ(orskell_test::ConfigFlags(kNode), 0u);

    // The first hook is cleared so that the second half lacks SetupCopyOEMInfA alone. The system
    // changes to 5.2 because the INF copy step runs there; unlike the flagging step, its failure
    // ends the install.
    PlatTestClearLoaderHooks();
    PlatTestMakeProcMissing(u"SETUPAPI.DLL", "SetupCopyOEMInfA");
    orskell_test::SetOs(5, 2);
    EXPECT_EQ(Run(std::string("/I ") + kInf + " /L"), 0x2u) << "the copy step fails, nothing is installed";
    EXPECT_TRUE(HasLine(log_, "CSetupInf::CopyInf ret=0"));
    EXPECT_TRUE(HasLine(log_, "COrskellApp::Install End ORSKL_MODE_COPYINFONLY ret=0"));
}

TEST_F(FlowTest, SetupLibraryMissing) {
    orskell_test::SetOs(10, 0);
    PlatTestMakeLibraryMissing(u"SETUPAPI.DLL");
    // On 10.0 the install completes without the library: node flagging and the search for a staged
    // package both give ret=0 and are passed over.
    EXPECT_EQ(Run(std::string("/I ") + kInf), 0x11111u) << Joined(log_);
    // The lines are compared whole, so the trailing comma with its space and the trailing x are
    // part of the expected text.
    for (const char* line : {"CSetupInf::CSetupInf m_hSetupapiDLL=0x00000000",
                             "CSetupInf::CSetupInf m_pfnSetupCopyOEMInf=0x00000000",
                             "CSetupInf::CSetupInf m_pfnSetupDiGetClassDevs=0x00000000, ",
                             "CSetupInf::CSetupInf m_pfnSetupDiDestroyDeviceInfoList=0x00000000",
                             "CSetupInf::CSetupInf m_pfnSetupDiEnumDeviceInfo=0x00000000",
                             "CSetupInf::CSetupInf m_pfnSetupDiGetDeviceRegistryProperty=0x00000000x",
                             "CSetupInf::CSetupInf m_pfnSetupDiSetDeviceRegistryProperty=0x00000000x",
                             "CSetupInf::SetPnPReinstall Invalid ret=0",
                             "CSetupPrt::DeleteDriverStore not found OEM inf ret=0"})
        EXPECT_EQ(Count(line) > 0, true) << line << "\n" << Joined(log_);
}

TEST_F(FlowTest, SecondInstanceChangesNothing) {
    // The mutex carries the module's file name without folder or extension, taken from the test
    // program itself since the code runs in its process. Holding it makes the run below find an
    // instance already active and return 0x400000.
    HANDLE held = CreateMutexA(nullptr, TRUE, GetModulePath(nullptr, ORSKL_PATH_NAME).c_str());
    ASSERT_NE(held, nullptr);
    // The log is compared byte for byte around the run, so even a single added line would show.
    std::string before = orskell_test::ReadWinFile(orskell_test::LogPath());
    COrskellApp app;
    EXPECT_EQ(app.Run((std::string("/I ") + kInf).c_str()), 0x400000u);
    EXPECT_EQ(orskell_test::ReadWinFile(orskell_test::LogPath()), before) << "nothing logged";
    EXPECT_FALSE(orskell_test::HasPrinter("Qov MF 4410"));
    ReleaseMutex(held);
    CloseHandle(held);
}

// Where the removal and the update were mended: files another driver or monitor still uses stay.
TEST_F(FlowTest, HelpFileListedByAnotherDriverStays) {
    orskell_test::SetOs(10, 0);
    // Replacing this section makes the 5520 model list the same QovHelp.chm as the 4410, which
    // gives one file two owners.
    std::string inf = orskell_test::WithSection(orskell_test::PrinterInf(), "QOV5520_DATA",
                                                "DriverFile=Lumsey.dll\r\nConfigFile=Jorrel.dll\r\n"
                                                "DataFile=Qov5520.ini\r\nHelpFile=QovHelp.chm\r\n");
    ASSERT_TRUE(orskell_test::WriteWinFile(kInf, inf));
    const std::string i = std::string("/I ") + kInf, u = std::string("/U ") + kInf;
    ASSERT_EQ(Run(i), 0x11111u);
    // The second install needs /D to choose the other model and /P to give its printer a name of
    // its own. Both installs are asserted because the removals below mean nothing unless both
    // drivers exist.
    ASSERT_EQ(Run(i + " /D \"Qov MF 5520\" /P Other"), 0x111u);
    std::string help = orskell_test::HelpFileOf("Qov MF 4410");
    // An empty name must stop the test here, since two empty names would pass the comparison
    // below.
    ASSERT_FALSE(help.empty());
    EXPECT_EQ(orskell_test::HelpFileOf("Qov MF 5520"), help) << "both drivers list one file";

    // Without /D the command removes the 4410 driver. The help file must be neither deleted nor
    // queued for the next restart, because the 5520 driver still lists it.
    EXPECT_EQ(Run(u), 0x4440u) << Joined(log_);
    EXPECT_TRUE(HasLine(log_, "CSetupPrt::GetHelpPath strHelpPath=" + help));
    EXPECT_FALSE(HasLineWith(log_, "CSetupPrt::UninstallPrinterDriverEx MoveFileEx")) << Joined(log_);
    EXPECT_FALSE(orskell_test::PendingDelete(help));

    // The last driver that lists it takes the file with it.
    EXPECT_EQ(Run(u + " /D \"Qov MF 5520\""), 0x440u) << Joined(log_);
    EXPECT_FALSE(orskell_test::WinFileExists(help));
    EXPECT_FALSE(orskell_test::HasDriver("Qov MF 5520"));
}

TEST_F(FlowTest, MonitorFileKeptUnlessABareNameNoMonitorUses) {
    orskell_test::SetOs(10, 0);
    struct Case {
        std::string file;
        std::string path;  // where the file stands
        bool deleted;
    };
    // A relative name counts from System32, so ..\Fonts\keep.dll means C:\Windows\Fonts\keep.dll.
    // Names with a folder in them are kept wherever they lead, and a bare name is kept when a
    // registered monitor uses the file.
    const Case cases[] = {
        {"QovLm.dll", "C:\\Windows\\System32\\QovLm.dll", true},
        {"localspl.dll", "C:\\Windows\\System32\\localspl.dll", false},  // the Local Port monitor's
        {"..\\Fonts\\keep.dll", "C:\\Windows\\Fonts\\keep.dll", false},
        {"C:\\Data\\keep.dll", "C:\\Data\\keep.dll", false},
    };
    for (const auto& c : cases) {
        std::string inf = orskell_test::WithSection(orskell_test::PrinterInf(), "QOV4410",
                                                    "CopyFiles=QOV_FILES\r\nDataSection=QOV4410_DATA\r\n"
                                                    "LanguageMonitor=Qov Language Monitor," + c.file + "\r\n");
        ASSERT_TRUE(orskell_test::WriteWinFile(kInf, inf));
        // No install comes first: the removal takes the monitor's file name from the INF, so it is
        // enough that the file stands at its place.
        ASSERT_TRUE(orskell_test::WriteWinFile(c.path, "monitor"));
        EXPECT_EQ(Run(std::string("/U ") + kInf), 0x4440u) << c.file << "\n" << Joined(log_);
        EXPECT_EQ(!orskell_test::WinFileExists(c.path), c.deleted) << c.file;
        EXPECT_EQ(HasLineWith(log_, "CSetupPrt::UninstallLanguageMonitor File Kept"), !c.deleted) << c.file;
    }
}

TEST_F(FlowTest, UpdateRefusedWhileTheHelpFileIsReadOnly) {
    orskell_test::SetOs(10, 0);
    ASSERT_EQ(Run(std::string("/I ") + kInf), 0x11111u);
    std::string help = orskell_test::HelpFileOf("Qov MF 4410");
    // The read-only attribute makes CheckExistentFile report the file as present but not writable,
    // and that answer stops the update.
    ASSERT_TRUE(SetFileAttributesA(help.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(Run(std::string("/A ") + kInf + " /L"), 0x2000000u) << Joined(log_);
    EXPECT_TRUE(HasLine(log_, "CSetupPrt::CommandUpdate CheckExistentFile bWriteAccess=0"));
    // The access check has to come before both commands; otherwise a refused update could already
    // have removed the staged package of the driver in use.
    EXPECT_FALSE(HasLineWith(log_, "CSetupPrt::DeleteDriverStore Command=")) << "no pnputil";
    EXPECT_FALSE(HasLineWith(log_, "CSetupPrt::CommandUpdate Command=")) << "no rundll32";
    // Clearing the attribute and repeating the same command shows that the refusal left the
    // machine in a state that can still be updated: the result changes from 0x2000000 to
    // 0x1000000.
    ASSERT_TRUE(SetFileAttributesA(help.c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(Run(std::string("/A ") + kInf + " /L"), 0x1000000u);
}

}  // namespace
