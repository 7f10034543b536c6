// CParseInf over printer INFs written here: section variants by OS code, the models entry by
// its key, %name% from [Strings] and directory ids, CoreDriverSections, CopyFiles destinations,
// the key readers, and the log lines.
#include <winspool.h>

#include <gtest/gtest.h>

#include "orskell_test.h"
#include "parseinf.h"

namespace {

using orskell_test::HasLine;
using orskell_test::Joined;
using orskell_test::LogLines;
using orskell_test::PrinterInf;
using orskell_test::WithSection;

// In the variant table below, the Server 2003 and XP codes do not reach a .NTamd64.6.0 section,
// while the Vista and 7 codes prefer it.
const DWORD kSrv2003 = 0xE08, kXp = 0xA08, kVista = 0xA10, kSeven = 0xA30;
// 0x5C is also the ASCII backslash, so a scan that goes byte by byte would find a separator in the
// middle of this character.
const std::string kSo = "\x83\x5C";  // a CP932 character whose trail byte is 0x5C

// One CParseInf object serves every parse of a test, so each ParseInf call must replace or clear
// what the call before it left in the members.
class ParseInfTest : public plenaro_test::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        // The log file has to exist before OrskellLogOpen, which looks for it and otherwise leaves
        // the log off; the tests that read log lines depend on this order.
        orskell_test::EnableLog();
        OrskellLogOpen();
    }
    // Each INF under its own name: the profile reader keeps what it read of a file while it
    // looks unchanged.
    std::string Write(const std::string& bytes) {
        std::string path = "C:\\Drivers\\Qov\\Qov" + std::to_string(++count_) + ".inf";
        EXPECT_TRUE(orskell_test::WriteWinFile(path, bytes));
        return path;
    }
    // An empty driver name asks for the first usable model. The result members and getters of inf_
    // then describe this parse until the next one.
    BOOL Parse(const std::string& inf, DWORD os = kSeven, const char* driver = "") {
        return inf_.ParseInf(Write(inf).c_str(), os, driver);
    }
    std::vector<std::string> Log() { return LogLines(); }
    CParseInf inf_;
    int count_ = 0;
};

// Follows one INF through all stages: manufacturer line, models section for the OS code, first
// entry, install section, and the data section that the install section names.
TEST_F(ParseInfTest, PrinterInfFirstModel) {
    ASSERT_TRUE(Parse(PrinterInf()));
    EXPECT_EQ(inf_.m_strManufacturer, "Qov=QovModels,NTamd64,NTamd64.6.0");
    // The stored entry keeps the quotes around its key, whereas GetDriverName returns the key
    // without them.
    EXPECT_EQ(inf_.m_strModels, "\"Qov MF 4410\"=QOV4410, LPTENUM\\QovMF4410A1B2, USBPRINT\\QovMF4410A1B2");
    EXPECT_EQ(inf_.m_strInstallSection, "QOV4410");
    EXPECT_EQ(inf_.m_strDataSection, "QOV4410_DATA");
    EXPECT_EQ(inf_.GetDriverName(), "Qov MF 4410");
    EXPECT_EQ(inf_.GetDriverFile(), "Lumsey.dll");
    EXPECT_EQ(inf_.GetHardwareID("USBPRINT"), "USBPRINT\\QovMF4410A1B2");
    // Without an enumerator the first id comes back as the INF has it; with one, the part before
    // the backslash is replaced, so LPTENUM\QovMF4410A1B2 becomes USBPRINT\QovMF4410A1B2.
    EXPECT_EQ(inf_.GetHardwareID(nullptr), "LPTENUM\\QovMF4410A1B2");
    std::string name, file;
    EXPECT_TRUE(inf_.GetLanguageMonitor(name, file));
    EXPECT_EQ(name, "Qov Language Monitor");
    EXPECT_EQ(file, "QovLm.dll");
    EXPECT_EQ(inf_.GetLanguageMonitorName(), "Qov Language Monitor");
    CStringArray addReg;
    EXPECT_EQ(inf_.GetAddReg(addReg), 1);
    EXPECT_EQ(addReg, CStringArray{"QOV_ADDREG"});

    auto log = Log();
    // The lines are looked for one by one, so this pins their wording but not their order.
    for (const char* line : {
             "CParseInf::GetSectionEntries [Manufacturer]",
             "CParseInf::GetSectionEntries %QOV%=QovModels,NTamd64,NTamd64.6.0",
             "CParseInf::ParseStringsSection src=%QOV%=QovModels,NTamd64,NTamd64.6.0",
             "CParseInf::ParseStringsSection dst=Qov=QovModels,NTamd64,NTamd64.6.0",
             "CParseInf::GetOSVerSectionName pszSrc=QovModels, OSVer=0x00000a30",
             "CParseInf::GetOSVerSectionName [QovModels.NTamd64.6.0]",
             "CParseInf::GetEntry pszSection=QovModels.NTamd64.6.0, pszKey=",
             "CParseInf::ParseInf Manufacturer   = Qov=QovModels,NTamd64,NTamd64.6.0",
             "CParseInf::ParseInf Models         = \"Qov MF 4410\"=QOV4410, LPTENUM\\QovMF4410A1B2, "
             "USBPRINT\\QovMF4410A1B2",
             "CParseInf::ParseInf InstallSection = [QOV4410]",
             "CParseInf::GetPrivateProfileStringParse pszSection=QOV4410, pszKey=DataSection, pszDefault=",
             "CParseInf::GetPrivateProfileStringParse ret=QOV4410_DATA",
             "CParseInf::ParseInf DataSection    = [QOV4410_DATA]",
             "CParseInf::GetDriverFile ret=Lumsey.dll",
             "CParseInf::GetHardwareID ret=USBPRINT\\QovMF4410A1B2",
             "CParseInf::GetLanguageMonitor Name=Qov Language Monitor, DLL=QovLm.dll",
             "CParseInf::GetAddReg ret=1",
         })
        EXPECT_TRUE(HasLine(log, line)) << line << "\n" << Joined(log);
}

TEST_F(ParseInfTest, DriverNameSelectsTheEntryInAnyCase) {
    ASSERT_TRUE(Parse(PrinterInf(), kSeven, "qov mf 5520"));
    // The name comes back in the INF's spelling, not in that of the caller's argument.
    EXPECT_EQ(inf_.GetDriverName(), "Qov MF 5520");
    EXPECT_EQ(inf_.m_strInstallSection, "QOV5520");
    EXPECT_EQ(inf_.m_strDataSection, "QOV5520_DATA");
    EXPECT_EQ(inf_.GetHardwareID("USBPRINT"), "USBPRINT\\QovMF5520C3D4");
    std::string name, file;
    // This model names no language monitor: the reader returns FALSE, and the name-only reader
    // gives an empty string.
    EXPECT_FALSE(inf_.GetLanguageMonitor(name, file));
    EXPECT_EQ(inf_.GetLanguageMonitorName(), "");
    CStringArray addReg;
    EXPECT_EQ(inf_.GetAddReg(addReg), 0);

    EXPECT_FALSE(Parse(PrinterInf(), kSeven, "Qov MF 9999"));
    EXPECT_TRUE(HasLine(Log(), "CParseInf::ParseInf Error\t\"Not Models Entry\""));
    // A failed parse must not leave the entry of the successful parse before it, or a caller could
    // act on the wrong model.
    EXPECT_TRUE(inf_.m_strModels.empty());
}

// Which variant of a section is taken, by OS code and the sections the INF holds.
TEST_F(ParseInfTest, SectionVariantsByOsCode) {
    struct Case {
        DWORD os;
        std::vector<std::string> sections;  // variants present, each with its own entry
        std::string picked;                 // "" when none is found
    };
    // The search goes from the most specific name to the plain one. Vista and later try
    // M.NTamd64.6.0, then M.NTamd64, then M; Server 2003 starts at M.NTamd64. The last two rows
    // hold only sections that the code may not use, so nothing is picked.
    const Case cases[] = {
        {kSeven, {"M.NTamd64.6.0", "M.NTamd64", "M"}, "M.NTamd64.6.0"},
        {kVista, {"M.NTamd64.6.0", "M.NTamd64", "M"}, "M.NTamd64.6.0"},
        {kSrv2003, {"M.NTamd64.6.0", "M.NTamd64", "M"}, "M.NTamd64"},
        {kXp, {"M.NTamd64.6.0", "M"}, "M"},
        {kSeven, {"M.NTamd64", "M"}, "M.NTamd64"},
        {kSeven, {"M"}, "M"},
        {0xE30, {"M.NTamd64.6.0", "M"}, "M.NTamd64.6.0"},
        {kSrv2003, {"M.NTamd64.6.0"}, ""},
        {kSeven, {"M.NTx86", "M.NTia64"}, ""},
    };
    for (const auto& c : cases) {
        // The manufacturer line lists both decorations in every case, even where the sections are
        // absent, so the choice has to rest on the sections present.
        std::string inf = "[Manufacturer]\r\nQov=M,NTamd64,NTamd64.6.0\r\n[S]\r\nDriverFile=Lumsey.dll\r\n";
        // Each section's only entry has the section's own name as its key, so GetDriverName tells
        // which section was read.
        for (const auto& s : c.sections) inf += "[" + s + "]\r\n\"" + s + "\" = S, LPTENUM\\X\r\n";
        BOOL ok = Parse(inf, c.os);
        EXPECT_EQ(ok, c.picked.empty() ? FALSE : TRUE) << c.picked;
        if (ok) {
            EXPECT_EQ(inf_.GetDriverName(), c.picked) << c.os;
        } else {
            EXPECT_TRUE(HasLine(Log(), "CParseInf::GetOSVerSectionName Error\t\"Not Section\""));
        }
    }
}

// [M.NTamd64] has a header but no entry, so the search must go on to [M] instead of ending there
// with no model.
TEST_F(ParseInfTest, EmptyVariantCountsAsMissing) {
    std::string inf = "[Manufacturer]\r\nQov=M,NTamd64\r\n[M.NTamd64]\r\n; only a comment\r\n\r\n"
                      "[M]\r\nBase = S\r\n[S]\r\nDriverFile=Lumsey.dll\r\n";
    ASSERT_TRUE(Parse(inf));
    EXPECT_EQ(inf_.GetDriverName(), "Base");
}

TEST_F(ParseInfTest, ManufacturersWithoutTheEntryArePassedOver) {
    // The walk meets a manufacturer without a models section, a line with neither key nor value,
    // and one whose section lacks the wanted model. None of them may end the search before Qov is
    // reached.
    std::string inf = "[Manufacturer]\r\nNoSection=Missing\r\n=\r\nOther=OtherModels\r\nQov=QovModels\r\n"
                      "[OtherModels]\r\nOther 1 = O1\r\n[QovModels]\r\nQov 1 = Q1\r\n"
                      "[O1]\r\nDriverFile=o.dll\r\n[Q1]\r\nDriverFile=q.dll\r\n";
    ASSERT_TRUE(Parse(inf, kSeven, "QOV 1"));
    EXPECT_EQ(inf_.m_strManufacturer, "Qov=QovModels");
    EXPECT_EQ(inf_.GetDriverFile(), "q.dll");
    // With no name asked for, any entry will do, so the same INF now stops at Other, whose section
    // exists.
    ASSERT_TRUE(Parse(inf));
    EXPECT_EQ(inf_.m_strManufacturer, "Other=OtherModels") << "first manufacturer with a models section";
}

TEST_F(ParseInfTest, FailuresAndTheirLines) {
    struct Case {
        std::string inf;
        std::string line;  // "" when no error line of its own
    };
    const std::string mfg = "[Manufacturer]\r\nQov=M\r\n";
    // The first three cases stop before the driver file is read. In the last two DriverFile comes
    // out empty: the fourth has none, and the fifth has it only in the install section, which is
    // not consulted once DataSection=D is given.
    const Case cases[] = {
        {"[Version]\r\nClass=Printer\r\n", "CParseInf::ParseInf Error\t\"Not Manufacturer Section\""},
        {mfg + "[M]\r\nModel = NoSuchSection\r\n", "CParseInf::ParseInf Error\t\"Not Install Section\""},
        {mfg + "[M]\r\nModel\r\n", "CParseInf::ParseInf Error\t\"Not Install Section\""},
        {mfg + "[M]\r\nModel = S\r\n[S]\r\nDataFile=x.ini\r\n", ""},
        {mfg + "[M]\r\nModel = S\r\n[S]\r\nDataSection=D\r\nDriverFile=in-install.dll\r\n[D]\r\nDataFile=x\r\n", ""},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(Parse(c.inf)) << c.inf;
        auto log = Log();
        if (!c.line.empty()) {
            EXPECT_TRUE(HasLine(log, c.line)) << c.line << "\n" << Joined(log);
        } else {
            // No line of its own after the driver file's.
            while (!log.empty() && log.back().empty()) log.pop_back();
            // Trailing empty lines are dropped first, so that back() is the last written line. It
            // shows that the empty driver file was the last thing the parse logged.
            ASSERT_FALSE(log.empty());
            EXPECT_EQ(log.back(), "CParseInf::GetDriverFile ret=") << Joined(log);
        }
    }
    EXPECT_FALSE(inf_.ParseInf("C:\\Drivers\\none.inf", kSeven, ""));
}

TEST_F(ParseInfTest, StringsAndDirectoryIds) {
    ASSERT_TRUE(Parse(WithSection(PrinterInf(), "Strings",
                                  "QOV=\"Qov\"\r\nDATA4410=\"QOV4410_DATA\"\r\nA=\"%B%\"\r\nB=\"bee\"\r\n")));
    struct Case {
        const char* source;
        const char* expected;
    };
    // The expected folders are asked of the system instead of being spelled out, so the rows hold
    // wherever it places them.
    char win[MAX_PATH], sys[MAX_PATH], driver[MAX_PATH];
    GetWindowsDirectoryA(win, MAX_PATH);
    GetSystemDirectoryA(sys, MAX_PATH);
    DWORD needed = 0;
    // GetPrinterDriverDirectoryA takes the environment name as a non-const string, hence an array
    // and not a literal.
    char env[] = "Windows x64";
    ASSERT_TRUE(GetPrinterDriverDirectoryA(nullptr, env, 1, reinterpret_cast<LPBYTE>(driver), MAX_PATH, &needed));
    CreateDirectoryA("C:\\Windows\\Fonts", nullptr);
    // 0x14 is 20 in decimal, the same number as the %20% row below.
    std::string fonts = GetSpecialFolderPath(0x14);
    ASSERT_FALSE(fonts.empty());
    // Expansion is a single pass in which names match in any case. What cannot be resolved stays
    // with its percent signs: an unknown name, the unhandled id 12, a lone percent, or an empty
    // pair. In a%%b%QOV% the empty pair is kept and the scan still goes on to expand %QOV%.
    const std::pair<std::string, std::string> cases[] = {
        {"%QOV% MF", "Qov MF"},
        {"%qov%-%QOV%", "Qov-Qov"},
        {"%A%", "%B%"},  // a value is not expanded again
        {"%10%\\INF", std::string(win) + "\\INF"},
        {"%25%", win},
        {"%11%", sys},
        {"%66002%\\QovLm.dll", std::string(sys) + "\\QovLm.dll"},
        {"%66000%\\sub", std::string(driver) + "\\sub"},
        {"%20%", fonts},
        {"%12%\\x", "%12%\\x"},
        {"%UNDEFINED%", "%UNDEFINED%"},
        {"100%%", "100%%"},
        {"a%%b%QOV%", "a%%bQov"},
        {"%QOV", "%QOV"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(inf_.ParseStringsSection(c.first.c_str()), c.second) << c.first;
    auto log = Log();
    EXPECT_TRUE(HasLine(log, "CParseInf::ParseStringsSection not found str=12"));
    EXPECT_TRUE(HasLine(log, "CParseInf::ParseStringsSection strDir=" + std::string(driver)));
    // Compared without regard to case, because Windows paths may differ in case and still name the
    // same folder.
    EXPECT_EQ(lstrcmpiA(driver, "C:\\Windows\\System32\\spool\\drivers\\x64"), 0) << driver;
}

TEST_F(ParseInfTest, DataSectionFromStringsTakenAsWritten) {
    // %DATA% becomes MODEL_DATA, and exactly that section is read. The OS variants tried for
    // models sections do not apply here, although [MODEL_DATA.NTamd64] exists with a different
    // driver file.
    std::string inf = "[Manufacturer]\r\nQov=M\r\n[M]\r\nModel = S\r\n[S]\r\nDataSection=%DATA%\r\n"
                      "[MODEL_DATA.NTamd64]\r\nDriverFile=variant.dll\r\n[MODEL_DATA]\r\nDriverFile=plain.dll\r\n"
                      "[Strings]\r\nDATA=MODEL_DATA\r\n";
    ASSERT_TRUE(Parse(inf));
    EXPECT_EQ(inf_.m_strDataSection, "MODEL_DATA");
    EXPECT_EQ(inf_.GetDriverFile(), "plain.dll");
}

TEST_F(ParseInfTest, CoreDriverSectionsFallback) {
    // [S] stands last in the text, so the line each case appends belongs to the install section.
    const std::string head = "[Manufacturer]\r\nQov=M\r\n[M]\r\nModel = S\r\n[UNIDRV_DATA]\r\nDriverFile=UNIDRV.DLL\r\n"
                             "HelpFile=UNIDRV.HLP\r\n[OTHER]\r\nDriverFile=other.dll\r\n[S]\r\n";
    struct Case {
        std::string core;
        std::string driverFile;
    };
    // The third field of each item names a section to take DriverFile from. In the third case
    // NOSUCH has none, so OTHER is taken before UNIDRV_DATA is reached. The fourth item has only
    // two fields and yields nothing, so the parse fails. In the last case the install section's
    // own DriverFile wins over the core section.
    const Case cases[] = {
        {"CoreDriverSections=\"{D20EA372-DD35-4950-9ED8-A6335AFE79F0},UNIDRV.OEM,UNIDRV_DATA\"", "UNIDRV.DLL"},
        {"CoreDriverSections={D20EA372-DD35-4950-9ED8-A6335AFE79F0},UNIDRV.OEM,UNIDRV_DATA", "UNIDRV.DLL"},
        {"CoreDriverSections=\"{G},A,NOSUCH\",\"{G},B,OTHER\",\"{G},C,UNIDRV_DATA\"", "other.dll"},
        {"CoreDriverSections=\"{G},UNIDRV_DATA\"", ""},
        {"CoreDriverSections=\"{G},UNIDRV.OEM,UNIDRV_DATA\"\r\nDriverFile=own.dll", "own.dll"},
    };
    for (const auto& c : cases) {
        BOOL ok = Parse(head + c.core + "\r\n");
        EXPECT_EQ(ok, c.driverFile.empty() ? FALSE : TRUE) << c.core;
        if (ok) EXPECT_EQ(inf_.GetDriverFile(), c.driverFile) << c.core;
    }
}

TEST_F(ParseInfTest, CopyFilesDestinations) {
    const std::string head = "[Manufacturer]\r\nQov=M\r\n[M]\r\nModel = S\r\n[S]\r\nDriverFile=Lumsey.dll\r\n";
    struct Case {
        std::string copyFiles, dirs;
        bool ok;
        // The CopyFiles item that the error line must name, with its @ where it has one.
        std::string refused;
    };
    // An item takes the DestinationDirs entry of its own name, and DefaultDestDir only without
    // one: Files1=11 passes although the default is bad. A bare 66000 passes, while 66000,Color
    // with its subfolder is refused. With no entry at all the item passes, and an empty item
    // between commas is skipped. %DIR% becomes 66000 through [Strings] and passes, but %66000% is
    // refused.
    const Case cases[] = {
        {"@Lumsey.dll", "DefaultDestDir=66000", true, ""},
        {"@Lumsey.dll", "DefaultDestDir=66000,Color", false, "@Lumsey.dll"},
        {"Files1,Files2", "Files1=66000\r\nFiles2=66000,Color", false, "Files2"},
        {"Files1,,Files2", "Files1=66000\r\nFiles2=66002", true, ""},
        {"Files1", "", true, ""},
        {"Files1", "DefaultDestDir=%66000%", false, "Files1"},
        {"Files1", "Files1=11\r\nDefaultDestDir=bad", true, ""},
        {"Files1", "DefaultDestDir=bad", false, "Files1"},
        {"Files1", "Files1=%DIR%", true, ""},
    };
    for (const auto& c : cases) {
        // CopyFiles has to come directly after head, while [S] is still the open section.
        std::string inf = head + "CopyFiles=" + c.copyFiles + "\r\n[DestinationDirs]\r\n" + c.dirs +
                          "\r\n[Strings]\r\nDIR=\"66000\"\r\n";
        EXPECT_EQ(Parse(inf), c.ok ? TRUE : FALSE) << c.copyFiles << " / " << c.dirs;
        if (!c.ok)
            EXPECT_TRUE(HasLine(Log(), "CParseInf::ParseInf DependentFiles Error Key=" + c.refused)) << c.copyFiles;
    }
}

TEST_F(ParseInfTest, KeyReaders) {
    const std::string head = "[Manufacturer]\r\nQov=M\r\n[M]\r\n";
    {
        // The entry has no id field, so the hardware id is empty. In A,,B the empty item is
        // neither stored nor counted, which gives 2.
        ASSERT_TRUE(Parse(head + "Model A = MODEL_A\r\n[MODEL_A]\r\nDriverFile=a.dll\r\nAddReg=A,,B\r\n"));
        EXPECT_EQ(inf_.GetHardwareID("USBPRINT"), "");
        CStringArray regs;
        EXPECT_EQ(inf_.GetAddReg(regs), 2);
        EXPECT_EQ(regs, (CStringArray{"A", "B"}));
    }
    {
        // The two readers differ on purpose of lookup: LanguageMonitor is found in the data
        // section here, whereas AddReg is read from the install section alone and gives 0.
        ASSERT_TRUE(Parse(head + "Model A = MODEL_A, QovMFA\r\n[MODEL_A]\r\nDataSection=D\r\n"
                                 "[D]\r\nDriverFile=a.dll\r\nAddReg=R\r\nLanguageMonitor=\"Data Monitor,dm.dll\"\r\n"));
        EXPECT_EQ(inf_.GetHardwareID("USBPRINT"), "QovMFA") << "no backslash: unchanged";
        CStringArray regs;
        EXPECT_EQ(inf_.GetAddReg(regs), 0) << "the data section is not consulted";
        std::string name, file;
        EXPECT_TRUE(inf_.GetLanguageMonitor(name, file));
        EXPECT_EQ(name + "|" + file, "Data Monitor|dm.dll");
    }
    {
        ASSERT_TRUE(Parse(head + "Model A = MODEL_A, LPTENUM\\\r\n[MODEL_A]\r\nDriverFile=a.dll\r\n"
                                 "LanguageMonitor=Name Only\r\n"));
        EXPECT_EQ(inf_.GetHardwareID("USBPRINT"), "LPTENUM\\") << "nothing after the backslash";
        std::string name, file;
        // FALSE means that name and file were not both found; the name is filled in all the same,
        // so a caller must check the result before using the file.
        EXPECT_FALSE(inf_.GetLanguageMonitor(name, file));
        EXPECT_EQ(name, "Name Only");
        EXPECT_EQ(inf_.GetLanguageMonitorName(), "Name Only");
    }
    {
        // The first backslash lies inside quotes, so the split falls on the one after them, and
        // the whole quoted part gives way to USBPRINT.
        ASSERT_TRUE(Parse(head + "Model A = MODEL_A, \"LPT\\ENUM\"\\Dev\r\n[MODEL_A]\r\nDriverFile=a.dll\r\n"
                                 "LanguageMonitor=\",only-file.dll\"\r\n"));
        EXPECT_EQ(inf_.GetHardwareID("USBPRINT"), "USBPRINT\\Dev") << "a quoted backslash does not split";
        EXPECT_EQ(inf_.GetLanguageMonitorName(), ",only-file.dll") << "an empty name part keeps the value";
    }
    {
        // Shift-JIS: the trail byte 0x5C of the first character is no backslash.
        ASSERT_TRUE(Parse(head + "Model A = MODEL_A, Q" + kSo + "\\Dev1\r\n[MODEL_A]\r\nDriverFile=a.dll\r\n"));
        // The bytes before Dev1 end in 0x5C 0x5C. A split at the first, which belongs to the
        // character, would give a second backslash before Dev1.
        EXPECT_EQ(inf_.GetHardwareID("USBPRINT"), "USBPRINT\\Dev1");
    }
}

// GetInfField is static and works on one line of text, so these cases need neither a machine nor
// an INF.
TEST(GetInfField, Fields) {
    struct Case {
        const char* line;
        // -1 asks for the key before the equals sign; 0 and up count the comma-separated fields
        // after it.
        int index;
        // FALSE treats the line as a bare list without a key, so field 0 starts at the first
        // character.
        BOOL keyMode;
        BOOL found;
        std::string field;
    };
    const std::string longField(300, 'f');
    const std::string longLine = "key = " + longField;
    // Quotes around a key are stripped, but they do not protect commas: field 0 of "a,b",c is "a
    // with its opening quote, and field 1 is b with the closing one. A semicolon before the equals
    // sign means no key, yet in a value it is kept. Only the first equals sign splits. An empty
    // key or field counts as not found, and a field is cut at 259 characters.
    const Case cases[] = {
        {"Model A = MODEL_A, LPTENUM\\X", -1, TRUE, TRUE, "Model A"},
        {"Model A = MODEL_A, LPTENUM\\X", 0, TRUE, TRUE, "MODEL_A"},
        {"Model A = MODEL_A, LPTENUM\\X", 1, TRUE, TRUE, "LPTENUM\\X"},
        {"Model A = MODEL_A, LPTENUM\\X", 2, TRUE, FALSE, ""},
        {"\"Model A\" = x", -1, TRUE, TRUE, "Model A"},
        {"\"\"\"Model\"\"\" = x", -1, TRUE, TRUE, "Model"},
        {"\"\" = x", -1, TRUE, FALSE, ""},
        {"no equals", -1, TRUE, FALSE, ""},
        {"a;b = c", -1, TRUE, FALSE, ""},
        {"a = b;c", 0, TRUE, TRUE, "b;c"},
        {"k = \"a,b\",c", 0, TRUE, TRUE, "\"a"},
        {"k = \"a,b\",c", 1, TRUE, TRUE, "b\""},
        {"Name,file.dll", 0, FALSE, TRUE, "Name"},
        {"Name,file.dll", 1, FALSE, TRUE, "file.dll"},
        {"a = b = c", 0, TRUE, TRUE, "b = c"},
        {"k = , x", 0, TRUE, FALSE, ""},
        {"\t k \t= v", -1, TRUE, TRUE, "k"},
        {longLine.c_str(), 0, TRUE, TRUE, std::string(259, 'f')},
    };
    for (const auto& c : cases) {
        // The old content shows that a failed call empties the output instead of leaving it
        // untouched.
        std::string out = "old";
        EXPECT_EQ(CParseInf::GetInfField(c.line, c.index, c.keyMode, out), c.found) << c.line << " " << c.index;
        EXPECT_EQ(out, c.field) << c.line << " " << c.index;
    }
}

// Where the system's reading is mended.
TEST_F(ParseInfTest, CommentsAfterValuesAndLines) {
    // Comments stand behind values in each section that the parse goes through, [Strings]
    // included. An unquoted semicolon ends the value, so DriverFile must come out as Lumsey.dll
    // without the space before the comment.
    std::string inf = "[Manufacturer]\r\nQov=M ; maker\r\n[M]\r\nModel A = S, LPTENUM\\Dev ; the first model\r\n"
                      "[S]\r\nDriverFile=Lumsey.dll ; graphics\r\nDataFile=\"a;b.ini\"\r\n"
                      "LanguageMonitor=%MON% ; monitor\r\n[Strings]\r\nMON=\"Qov Monitor,QovLm.dll\" ; name,file\r\n";
    ASSERT_TRUE(Parse(inf));
    EXPECT_EQ(inf_.GetDriverFile(), "Lumsey.dll");
    EXPECT_EQ(inf_.GetHardwareID("USBPRINT"), "USBPRINT\\Dev");
    EXPECT_EQ(inf_.GetPrivateProfileStringParse("S", "DataFile", ""), "a;b.ini") << "quoted ';' is text";
    std::string name, file;
    EXPECT_TRUE(inf_.GetLanguageMonitor(name, file));
    EXPECT_EQ(name + "|" + file, "Qov Monitor|QovLm.dll");
    auto log = Log();
    EXPECT_TRUE(HasLine(log, "CParseInf::GetSectionEntries Model A=S, LPTENUM\\Dev ; the first model"))
        << "the raw line is logged";
}

TEST_F(ParseInfTest, KeysComparedInFull) {
    // The two keys agree in their first 127 characters and differ in the 128th. A comparison that
    // stopped at 127 would take SA for both, and would also accept the bare prefix, which has to
    // be refused.
    std::string common(127, 'K');
    std::string inf = "[Manufacturer]\r\nQov=M\r\n[M]\r\n" + common + "A = SA\r\n" + common + "B = SB\r\n" +
                      "[SA]\r\nDriverFile=a.dll\r\n[SB]\r\nDriverFile=b.dll\r\n";
    ASSERT_TRUE(Parse(inf, kSeven, (common + "B").c_str()));
    EXPECT_EQ(inf_.GetDriverFile(), "b.dll");
    EXPECT_FALSE(Parse(inf, kSeven, common.c_str()));
}

TEST_F(ParseInfTest, ModelsSectionLargerThanOneSectionRead) {
    std::string inf = "[Manufacturer]\r\nQov=M\r\n[M]\r\n";
    // The names run from Qov MF 1000 to Qov MF 3499, and the wanted entry stands behind them all,
    // so a reader that kept only the first part of the section would miss it.
    for (int i = 0; i < 2500; ++i) inf += "\"Qov MF " + std::to_string(1000 + i) + "\" = S, LPTENUM\\QovMF" + std::to_string(i) + "\r\n";
    inf += "\"Qov MF Last\" = LAST, LPTENUM\\QovMFLast\r\n[S]\r\nDriverFile=s.dll\r\n[LAST]\r\nDriverFile=last.dll\r\n";
    // Keeps the test meaningful if the constant grows: the INF must stay larger than two such
    // reads.
    ASSERT_GT(inf.size(), 2u * ORSKL_INF_SECTION_SIZE);
    ASSERT_TRUE(Parse(inf, kSeven, "Qov MF Last"));
    EXPECT_EQ(inf_.GetDriverFile(), "last.dll");
    EXPECT_EQ(inf_.GetHardwareID("USBPRINT"), "USBPRINT\\QovMFLast");
}

// Model names end up in quotes on the printui command line, as in /m "Qov MF 4410". An inner quote
// would end the argument early, and a backslash at the end would escape the closing quote.
TEST_F(ParseInfTest, ModelNamesThatCannotStandInQuotesAreRefused) {
    const std::string names[] = {"Qov \"MF\" 4410", "Qov\tMF", "Qov MF\\", std::string(260, 'M')};
    for (const auto& name : names) {
        std::string inf = "[Manufacturer]\r\nQov=M\r\n[M]\r\n" + name + " = S\r\n[S]\r\nDriverFile=a.dll\r\n";
        EXPECT_FALSE(Parse(inf)) << name;
        EXPECT_TRUE(HasLine(Log(), "CParseInf::ParseInf Error\t\"Invalid Model Name\"")) << name;
    }
    // 259 characters is the longest name accepted; the 260 in the list above is the first length
    // refused.
    std::string ok = "[Manufacturer]\r\nQov=M\r\n[M]\r\n" + std::string(259, 'M') + " = S\r\n[S]\r\nDriverFile=a.dll\r\n";
    EXPECT_TRUE(Parse(ok));
}

// The same INF as CP932 and as UTF-16LE with its BOM, from python's codecs.
TEST_F(ParseInfTest, JapaneseNamesInCp932AndUtf16) {
    // Both 表 and ソ have 0x5C as their trail byte in CP932, so the model name and the hardware id
    // also test that characters are not split.
    const std::string text = "[Manufacturer]\r\n%MFG%=QovModels,NTamd64\r\n[QovModels.NTamd64]\r\n"
                             "\"Qov 複合機 表示ソフト\" = QOVJ, USBPRINT\\Qov表示ソ1\r\n"
                             "[QOVJ]\r\nDriverFile=Lumsey.dll\r\nLanguageMonitor=\"%MON%,QovLm.dll\"\r\n"
                             "[Strings]\r\nMFG=\"キュオブ\"\r\nMON=\"Qov 言語モニター\"\r\n";
    const std::string model = orskell_test::Encode("Qov 複合機 表示ソフト", "cp932");
    // An empty string would ask for the first model and let the lookup by name pass without being
    // tested.
    ASSERT_FALSE(model.empty());
    for (const char* codec : {"cp932", "utf-16"}) {
        std::string bytes = orskell_test::Encode(text, codec);
        ASSERT_FALSE(bytes.empty()) << codec;
        // The name is given in CP932 for both files, and the results are expected in CP932 too, so
        // callers do not see which encoding the INF had.
        ASSERT_TRUE(inf_.ParseInf(Write(bytes).c_str(), kSeven, model.c_str())) << codec;
        EXPECT_EQ(inf_.GetDriverName(), model) << codec;
        EXPECT_EQ(inf_.m_strManufacturer, orskell_test::Encode("キュオブ=QovModels,NTamd64", "cp932")) << codec;
        // The INF has USBPRINT here, so the id must get the other enumerator while the backslash
        // byte inside 表 is left alone.
        EXPECT_EQ(inf_.GetHardwareID("LPTENUM"), orskell_test::Encode("LPTENUM\\Qov表示ソ1", "cp932")) << codec;
        EXPECT_EQ(inf_.GetLanguageMonitorName(), orskell_test::Encode("Qov 言語モニター", "cp932")) << codec;
    }
}

}  // namespace
