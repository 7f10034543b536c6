// rundll32.exe's printer-setup entry and pnputil.exe on fresh machines: run as processes from
// the system folder (exit codes through GetExitCodeProcess) and in-process for their output;
// effects seen through the spooler's enumerations, the INF folder and the package records.
#include <windows.h>
#include <setupapi.h>
#include <winspool.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "host.h"
#include "internal/strings.h"
#include "machine.h"
#include "plat/test_kernel.h"
#include "process.h"
#include "standins.h"

namespace fs = std::filesystem;

namespace {

std::string U(const std::u16string& s) { return plat::ToUtf8(s); }
std::u16string W(const std::string& s) { return plat::FromUtf8(s); }

// The complete install command. The printer, port and model in it are the ones the checks expect,
// and one test swaps the port for an unknown one.
const char* const kInstall =
    "printui.dll,PrintUIEntry /z /if /b \"Qov Office\" /f \"C:\\Drivers\\Qov\\printer.inf\" /r \"FILE:\" /m \"Qov Model A\"";

// Inside the tests a plain Rundll32 or PnpUtil is the member that starts the program and returns
// its exit code; with standins:: in front it is the function called directly. The enumeration
// helpers turn the spooler's records into strings, so that a test can compare a complete list at
// once.
class StandInTest : public plenaro_test::MachineTest {
protected:
    // Has python write the INF and the driver files anew into Drivers/Qov. One test calls it again
    // midway to get the unedited files back. The script's error output goes into the log too and
    // is shown when it fails.
    void SetUp() override {
        MachineTest::SetUp();
        std::string log;
        ASSERT_EQ(plenaro_test::RunCommand("python3 " PLENARO_SOURCE_DIR "/tests/common/inf/make_inf_cases.py '" +
                                               DriveC("Drivers/Qov").string() + "' 2>&1",
                                           &log),
                  0)
            << log;
        ASSERT_TRUE(fs::exists(DriveC("Windows/System32/rundll32.exe"))) << "laid into every machine";
        ASSERT_TRUE(fs::exists(DriveC("Windows/System32/pnputil.exe")));
    }
    DWORD Rundll32(const std::string& args) {
        return plenaro_test::RunProcess(W("C:\\Windows\\System32\\rundll32.exe " + args));
    }
    DWORD PnpUtil(const std::string& args) {
        return plenaro_test::RunProcess(W("C:\\Windows\\System32\\pnputil.exe " + args));
    }
    // Runs in-process because a started program hands back only its exit code, not its text. The
    // code is optional here.
    std::string PnpOutput(const std::string& args, DWORD* code = nullptr) {
        std::u16string out;
        DWORD c = standins::PnpUtil(standins::SplitArguments(W(args)), out);
        if (code) *code = c;
        return U(out);
    }
    // The first call has no buffer and only reports the size needed. The names point into the
    // buffer, so they are copied into strings before it goes. A failing second call gives an empty
    // list.
    std::vector<std::string> Drivers() {
        DWORD need = 0, count = 0;
        EnumPrinterDriversA(nullptr, nullptr, 3, nullptr, 0, &need, &count);
        std::vector<BYTE> buf(need);
        std::vector<std::string> out;
        if (!EnumPrinterDriversA(nullptr, nullptr, 3, buf.data(), need, &need, &count)) return out;
        for (DWORD i = 0; i < count; ++i) out.push_back(reinterpret_cast<DRIVER_INFO_3A*>(buf.data())[i].pName);
        return out;
    }
    // Joins name, driver and port with bars, so one comparison checks all three and also that
    // there is no further printer.
    std::vector<std::string> Printers() {
        DWORD need = 0, count = 0;
        EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &need, &count);
        std::vector<BYTE> buf(need);
        std::vector<std::string> out;
        if (!EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, buf.data(), need, &need, &count)) return out;
        for (DWORD i = 0; i < count; ++i) {
            auto& p = reinterpret_cast<PRINTER_INFO_2A*>(buf.data())[i];
            out.push_back(std::string(p.pPrinterName) + "|" + p.pDriverName + "|" + p.pPortName);
        }
        return out;
    }
    bool MonitorInstalled(const std::u16string& name) {
        DWORD need = 0, count = 0;
        EnumMonitorsW(nullptr, 2, nullptr, 0, &need, &count);
        std::vector<BYTE> buf(need);
        if (!EnumMonitorsW(nullptr, 2, buf.data(), need, &need, &count)) return false;
        // The comparison below is by content, since one side is a std::u16string; the pointer
        // itself is not what is compared.
        for (DWORD i = 0; i < count; ++i)
            if (reinterpret_cast<MONITOR_INFO_2W*>(buf.data())[i].pName == name) return true;
        return false;
    }
    // The folder of the installed driver files. Files that merely wait for installation lie one
    // level higher, in x64.
    fs::path Installed(const std::string& name) { return DriveC("Windows/System32/spool/drivers/x64/3") / name; }
};

TEST_F(StandInTest, InstallsPrinterDriverMonitorAndStagesTheInf) {
    ASSERT_EQ(Rundll32(kInstall), 0u);
    EXPECT_EQ(Printers(), std::vector<std::string>{"Qov Office|Qov Model A|FILE:"});
    EXPECT_EQ(Drivers(), std::vector<std::string>{"Qov Model A"});
    for (const char* f : {"Lumsey.dll", "Jorrel.dll", "QovModel.gpd", "Qovhelp.chm"}) EXPECT_TRUE(fs::exists(Installed(f))) << f;
    EXPECT_TRUE(fs::exists(DriveC("Windows/System32/Qovlm.dll"))) << "MONITOR_FILES go to 66002";
    EXPECT_TRUE(MonitorInstalled(u"Qov Language Monitor"));
    // The driver's record: help file, monitor and the staged INF it came from.
    DWORD need = 0, count = 0;
    EnumPrinterDriversW(nullptr, nullptr, 3, nullptr, 0, &need, &count);
    std::vector<BYTE> buf(need);
    ASSERT_TRUE(EnumPrinterDriversW(nullptr, nullptr, 3, buf.data(), need, &need, &count));
    // The first record is enough: Drivers() above has shown that there is exactly one.
    auto* d = reinterpret_cast<DRIVER_INFO_3W*>(buf.data());
    EXPECT_EQ(U(d->pHelpFile), "C:\\Windows\\System32\\spool\\drivers\\x64\\3\\Qovhelp.chm");
    EXPECT_EQ(U(d->pMonitorName), "Qov Language Monitor");
    // Published names are numbered from 0, and this is the first package on a fresh machine.
    EXPECT_TRUE(fs::exists(DriveC("Windows/INF/oem0.inf")));
    std::string list = PnpOutput("-e");
    EXPECT_NE(list.find("Published Name:     oem0.inf\r\nOriginal Name:      printer.inf\r\nProvider Name:      Qov\r\n"
                        "Class Name:         Printer\r\nDriver Version:     12/01/2026 1.0.0.0"),
              std::string::npos)
        << list;
    // The package is in use by the driver: kept without -f, removed with it.
    EXPECT_EQ(PnpUtil("-d oem0.inf"), static_cast<DWORD>(ERROR_INF_IN_USE_BY_DEVICES));
    EXPECT_TRUE(fs::exists(DriveC("Windows/INF/oem0.inf")));
    // Removes only the package. The driver and the printer stay, as the two refusals that follow
    // show.
    EXPECT_EQ(PnpUtil("-f -d \"oem0.inf\""), 0u);
    EXPECT_FALSE(fs::exists(DriveC("Windows/INF/oem0.inf")));

    // The same printer again is refused; /dl and /dd take it all away again.
    EXPECT_EQ(Rundll32(kInstall), static_cast<DWORD>(ERROR_PRINTER_ALREADY_EXISTS));
    // A driver cannot go while a printer uses it, so /dl has to come before /dd. The name may
    // follow its switch directly, as in /n"Qov Office", or after a space.
    EXPECT_EQ(Rundll32("printui.dll,PrintUIEntry /dd /m \"Qov Model A\""), static_cast<DWORD>(ERROR_PRINTER_DRIVER_IN_USE));
    EXPECT_EQ(Rundll32("printui.dll,PrintUIEntry /dl /n\"Qov Office\""), 0u);
    EXPECT_EQ(Rundll32("printui.dll,PrintUIEntry /dd /m \"Qov Model A\" /h x64 /v \"Type 3 - User Mode\""), 0u);
    EXPECT_TRUE(Printers().empty());
    EXPECT_TRUE(Drivers().empty());
    EXPECT_FALSE(fs::exists(Installed("Lumsey.dll")));
    // The printer is already gone, so the same deletion now fails by its name.
    EXPECT_EQ(Rundll32("printui.dll,PrintUIEntry /dl /n \"Qov Office\""), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
}

// The INF normally gives the monitor's name and its DLL as two fields. Here both sit in one field,
// first as a quoted text and then through a string that contains the comma, and the install must
// end up the same.
TEST_F(StandInTest, MonitorGivenAsOneFieldIsSplitAtItsComma) {
    const char* const forms[] = {"LanguageMonitor=\"Qov Language Monitor,Qovlm.dll\"",
                                 "LanguageMonitor=%OneMonitor%"};
    for (const char* form : forms) {
        SCOPED_TRACE(form);
        fs::path inf = DriveC("Drivers/Qov/printer.inf");
        // Binary both ways, so the line ends stay CR LF; the search for the [Strings] line depends
        // on them.
        std::ifstream in(inf, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        size_t at = text.find("LanguageMonitor=%MonitorName%,Qovlm.dll");
        ASSERT_NE(at, std::string::npos);
        text.replace(at, strlen("LanguageMonitor=%MonitorName%,Qovlm.dll"), form);
        // Searched for after the replacement, which may have moved everything behind it.
        at = text.find("[Strings]\r\n");
        ASSERT_NE(at, std::string::npos);
        // The string is added for both forms, though only the second refers to it.
        text.insert(at + strlen("[Strings]\r\n"), "OneMonitor=\"Qov Language Monitor,Qovlm.dll\"\r\n");
        std::ofstream(inf, std::ios::binary | std::ios::trunc) << text;
        ASSERT_EQ(Rundll32(kInstall), 0u);
        EXPECT_TRUE(MonitorInstalled(u"Qov Language Monitor"));
        EXPECT_EQ(Printers(), std::vector<std::string>{"Qov Office|Qov Model A|FILE:"});
        EXPECT_EQ(Rundll32("printui.dll,PrintUIEntry /dl /n \"Qov Office\""), 0u);
        EXPECT_EQ(Rundll32("printui.dll,PrintUIEntry /dd /m \"Qov Model A\""), 0u);
        // The monitor is still there after /dd. If it stayed, the next form would find it
        // installed without having done anything.
        ASSERT_TRUE(DeleteMonitorW(nullptr, nullptr, const_cast<LPWSTR>(u"Qov Language Monitor")));
        // The generator has to bring back the original LanguageMonitor line, or the next round
        // would not find the text it replaces.
        SetUp();  // the fixtures again for the next form
    }
}

TEST_F(StandInTest, MissingFileChangesNothing) {
    // The help file is only one of several files to copy. The install must notice its absence
    // before it has copied, staged or registered anything.
    fs::remove(DriveC("Drivers/Qov/Qovhelp.chm"));
    EXPECT_EQ(Rundll32(kInstall), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(Printers().empty());
    EXPECT_TRUE(Drivers().empty());
    EXPECT_FALSE(MonitorInstalled(u"Qov Language Monitor"));
    EXPECT_FALSE(fs::exists(DriveC("Windows/INF/oem0.inf")));
    EXPECT_FALSE(fs::exists(DriveC("Windows/System32/Qovlm.dll")));
    // One level above the folder of Installed(): a file left here would show an install that
    // stopped halfway.
    EXPECT_FALSE(fs::exists(DriveC("Windows/System32/spool/drivers/x64/Lumsey.dll")));
    // An unknown port is found before anything changes as well.
    fs::copy_file(DriveC("Drivers/Qov/Jorrel.dll"), DriveC("Drivers/Qov/Qovhelp.chm"));
    // With some file under the help file's name again, nothing is missing any more and the port is
    // the only thing wrong.
    std::string noPort = kInstall;
    // The 5 is the length of "FILE:", which occurs in the command only as the port.
    noPort.replace(noPort.find("FILE:"), 5, "NOPORT:");
    EXPECT_EQ(Rundll32(noPort), static_cast<DWORD>(ERROR_UNKNOWN_PORT));
    EXPECT_TRUE(Drivers().empty());
    EXPECT_FALSE(fs::exists(DriveC("Windows/INF/oem0.inf")));
}

TEST_F(StandInTest, ModelsSectionByTheManufacturerDecorations) {
    // Model B is only in [Qov.NTamd64.6.0]: Windows 6.0 and later take that section, 5.2 takes
    // [Qov.NTamd64], which lacks it.
    const std::string modelB =
        "printui.dll,PrintUIEntry /ia /f \"C:\\Drivers\\Qov\\printer.inf\" /m \"Qov Model B\"";
    // The version that fails comes first, and the driver list is checked to be empty, so the later
    // success cannot stem from this run.
    PlatTestSetVersion(5, 2, 3790);
    EXPECT_EQ(Rundll32(modelB), static_cast<DWORD>(ERROR_UNKNOWN_PRINTER_DRIVER));
    EXPECT_TRUE(Drivers().empty());
    PlatTestSetVersion(6, 0, 6002);
    EXPECT_EQ(Rundll32(modelB), 0u);
    EXPECT_EQ(Drivers(), std::vector<std::string>{"Qov Model B"});
    // /ia again updates the driver: the files are copied again and one package stays staged.
    EXPECT_EQ(Rundll32(modelB), 0u);
    EXPECT_EQ(Drivers(), std::vector<std::string>{"Qov Model B"});
    // A second copy of the same package would have been published as oem1.inf; the update has to
    // find the one already staged.
    EXPECT_FALSE(fs::exists(DriveC("Windows/INF/oem1.inf")));
    EXPECT_FALSE(MonitorInstalled(u"Qov Language Monitor")) << "Model B names no monitor";
}

TEST_F(StandInTest, ArgumentErrors) {
    // The order of the checks shows where two things are wrong. Two actions with the absent x.inf
    // give the parameter error, not the file error, and /h ia64 is refused before the unknown
    // driver M is looked for. The entry point's name is matched with regard to case, so
    // "printuientry" is not found.
    struct Case {
        const char* args;
        DWORD code;
    } cases[] = {
        {"printui.dll,PrintUIEntry", ERROR_INVALID_PARAMETER},
        {"printui.dll,PrintUIEntry /if /f", ERROR_INVALID_PARAMETER},
        {"printui.dll,PrintUIEntry /if /ia /f x.inf /m M", ERROR_INVALID_PARAMETER},
        {"printui.dll,PrintUIEntry /ia /f C:\\Drivers\\Qov\\printer.inf /m M /k", ERROR_INVALID_PARAMETER},
        {"printui.dll,PrintUIEntry /ia /m M", ERROR_INVALID_PARAMETER},
        {"printui.dll,PrintUIEntry /ia /f C:\\Drivers\\none.inf /m M", ERROR_FILE_NOT_FOUND},
        {"printui.dll,PrintUIEntry /ia /f C:\\Drivers\\Qov\\printer.inf /m \"No Model\"", ERROR_UNKNOWN_PRINTER_DRIVER},
        {"printui.dll,PrintUIEntry /dd /m M /h ia64", ERROR_INVALID_ENVIRONMENT},
        {"printui.dll,PrintUIEntry /dd /m M", ERROR_UNKNOWN_PRINTER_DRIVER},
        {"shell32.dll,Control_RunDLL", ERROR_MOD_NOT_FOUND},
        {"printui.dll,printuientry /dl /n x", ERROR_PROC_NOT_FOUND},
        {"", ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) EXPECT_EQ(standins::Rundll32(W(c.args)), c.code) << c.args;
    // Getting as far as the unknown driver shows that the four switches in front were accepted and
    // that /mM was read as the model M.
    EXPECT_EQ(Rundll32("printui.dll,PrintUIEntry /q /u /y /Z /dd /mM"), static_cast<DWORD>(ERROR_UNKNOWN_PRINTER_DRIVER));
    // In turn: no action, an unknown switch, -a without a file, -f without a deletion, two
    // actions, and -d without a name.
    for (const char* bad : {"", "-x", "-a", "-f -e", "-e -a x.inf", "-d"}) {
        DWORD code = 0;
        PnpOutput(bad, &code);
        EXPECT_EQ(code, static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << bad;
    }
    // The long spelling of -d. Nothing is staged on this machine, so no such package exists.
    EXPECT_EQ(PnpUtil("/delete-driver oem9.inf"), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(StandInTest, PnpUtilAddsListsAndDeletes) {
    std::string out = PnpOutput("/add-driver C:\\Drivers\\Qov\\printer.inf");
    EXPECT_NE(out.find("Published Name:     oem0.inf"), std::string::npos) << out;
    EXPECT_EQ(PnpUtil("-a C:\\Drivers\\Qov\\tricky.inf"), 0u);
    // Succeeds without staging a second copy; the listing below therefore has no oem2.inf.
    EXPECT_EQ(PnpUtil("-a C:\\Drivers\\Qov\\printer.inf"), 0u) << "the same package again";
    out = PnpOutput("/enum-drivers");
    // The text runs across the line end, so it ties the published name to the original name of the
    // same package.
    EXPECT_NE(out.find("oem0.inf\r\nOriginal Name:      printer.inf"), std::string::npos) << out;
    EXPECT_NE(out.find("oem1.inf\r\nOriginal Name:      tricky.inf"), std::string::npos) << out;
    EXPECT_EQ(out.find("oem2.inf"), std::string::npos) << out;
    // No -f is needed, unlike after a printer install: packages added this way have no driver
    // installed from them.
    EXPECT_EQ(PnpUtil("-d oem1.inf"), 0u) << "no driver uses it";
    EXPECT_FALSE(fs::exists(DriveC("Windows/INF/oem1.inf")));
    EXPECT_EQ(PnpUtil("-a C:\\Drivers\\Qov\\missing.inf"), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

}  // namespace
