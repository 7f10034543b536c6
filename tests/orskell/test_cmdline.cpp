// The command line: switches, values, mode checks and the refused names, with the log lines.
#include <gtest/gtest.h>

#include "app.h"
#include "orskell_test.h"

namespace {

using orskell_test::HasLine;
using orskell_test::Joined;

// The tests call ParseCmdLine directly instead of Run, with one INF whose path holds a space and
// one whose path does not.
class CmdLineTest : public plenaro_test::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        ASSERT_TRUE(orskell_test::WriteWinFile("C:\\Drivers\\Qov MF\\a.inf", orskell_test::PrinterInf()));
        ASSERT_TRUE(orskell_test::WriteWinFile("C:\\Drivers\\b.inf", orskell_test::PrinterInf()));
        // The log file has to exist before OrskellLogOpen runs, because its presence is what turns
        // logging on; the log checks below depend on that order.
        orskell_test::EnableLog();
        OrskellLogOpen();
    }
};

// The state expected after one ParseCmdLine call. A refused command is checked member by member
// too, so its row still lists the mode bits and texts gathered before the refusal.
struct Case {
    std::string cmd;
    BOOL ok;
    DWORD mode;
    std::string inf, port, printer, driver;
    std::string error;  // the error message logged, "" when none
};

TEST_F(CmdLineTest, Table) {
    const std::string a = "C:\\Drivers\\Qov MF\\a.inf", b = "C:\\Drivers\\b.inf";
    const std::string qa = "\"" + a + "\"";
    // Mode bits add up: /I is 0x1, /U 0x2, /C 0x4, /L 0x8 and /A 0x10, so /A with /L and /C gives
    // 0x10 + 0x8 + 0x4 = 0x1C. Exactly one of /I, /U and /A must be present: /I with /U gives 0x3
    // and fails, as does /C /L with 0xC. A value switch takes the next token whatever it looks
    // like, so in "/O /P x" the port is "/P" and x is ignored. A repeated /I keeps the last path.
    const Case cases[] = {
        {"/I " + qa + " /C", TRUE, 0x5, a, "", "", "", ""},
        {"/i " + qa, TRUE, 0x1, a, "", "", "", ""},
        {"/Install " + qa + " /copy", TRUE, 0x5, a, "", "", "", ""},
        {"/U " + b + " /L", TRUE, 0xA, b, "", "", "", ""},
        {"/A " + b + " /L /C", TRUE, 0x1C, b, "", "", "", ""},
        {"/I " + b + " /O /P x", TRUE, 0x1, b, "/P", "", "", ""},
        {"/I " + b + " /P \"Qov MF 4410 (Office)\" /O IP_127.0.0.1 /D \"qov mf 5520\"", TRUE, 0x1, b,
         "IP_127.0.0.1", "Qov MF 4410 (Office)", "qov mf 5520", ""},
        {"-I " + b + " I " + b, FALSE, 0x0, "", "", "", "", "Install Mode Error"},
        {"/I", FALSE, 0x0, "", "", "", "", "Install Mode Error"},
        {"/I " + b + " /U " + b, FALSE, 0x3, b, "", "", "", "Install Mode Error"},
        {"/I " + b + " /A " + qa, FALSE, 0x11, a, "", "", "", "Install Mode Error"},
        {"/I C:\\Drivers\\missing.inf", FALSE, 0x1, "C:\\Drivers\\missing.inf", "", "", "", "Inf Not Found"},
        {"/C /L", FALSE, 0xC, "", "", "", "", "Install Mode Error"},
        {"/I " + b + " /X /Y z", TRUE, 0x1, b, "", "", "", ""},
        {"/I " + b + " /I " + qa, TRUE, 0x1, a, "", "", "", ""},
        {"/I " + b + " /P \"bad\"\"name\"", FALSE, 0x1, b, "", "bad\"name", "", "Printer Name Error"},
        {"/I " + b + " /P C:\\dir\\", FALSE, 0x1, b, "", "C:\\dir\\", "", "Printer Name Error"},
        {"/I " + b + " /P " + std::string(260, 'p'), FALSE, 0x1, b, "", std::string(260, 'p'), "",
         "Printer Name Error"},
        {"/I " + b + " /P " + std::string(259, 'p'), TRUE, 0x1, b, "", std::string(259, 'p'), "", ""},
        {"/I " + b + " /O \"a\tb\"", FALSE, 0x1, b, "a\tb", "", "", "Port Name Error"},
        {"/I " + b + " /O " + std::string(300, 'o'), FALSE, 0x1, b, std::string(300, 'o'), "", "", "Port Name Error"},
    };
    for (const auto& c : cases) {
        COrskellApp app;
        EXPECT_EQ(app.ParseCmdLine(c.cmd.c_str()), c.ok) << c.cmd;
        EXPECT_EQ(app.m_dwMode, c.mode) << c.cmd;
        EXPECT_EQ(app.m_strInfPath, c.inf) << c.cmd;
        EXPECT_EQ(app.m_strPortName, c.port) << c.cmd;
        EXPECT_EQ(app.m_strPrinterName, c.printer) << c.cmd;
        EXPECT_EQ(app.m_strDriverName, c.driver) << c.cmd;
        auto log = orskell_test::LogLines();
        // HasLine compares whole lines, so the spelling and padding here must match the program's
        // log text to the letter.
        EXPECT_TRUE(HasLine(log, "COrskellApp::ParseCmdLine  Commad Line  = " + c.cmd)) << Joined(log);
        char mode[64];
        snprintf(mode, sizeof mode, "COrskellApp::ParseCmdLine  Install Mode = 0x%08x", unsigned(c.mode));
        EXPECT_TRUE(HasLine(log, mode)) << c.cmd;
        EXPECT_TRUE(HasLine(log, "COrskellApp::ParseCmdLine  Inf Path     = " + c.inf)) << c.cmd;
        EXPECT_TRUE(HasLine(log, "COrskellApp::ParseCmdLine  Port Name    = " + c.port)) << c.cmd;
        EXPECT_TRUE(HasLine(log, "COrskellApp::ParseCmdLine  Printer Name = " + c.printer)) << c.cmd;
        EXPECT_TRUE(HasLine(log, "COrskellApp::ParseCmdLine  Driver Name  = " + c.driver)) << c.cmd;
        while (!log.empty() && log.back().empty()) log.pop_back();
        // The last line tells the outcome. The five value lines are written for refused commands
        // as well, and an error message comes after them; on success the driver name stays last.
        if (c.error.empty())
            EXPECT_EQ(log.back(), "COrskellApp::ParseCmdLine  Driver Name  = " + c.driver) << c.cmd;
        else
            EXPECT_EQ(log.back(), "COrskellApp::ParseCmdLine Error\t\"" + c.error + "\"") << c.cmd;
    }
}

// A command without tokens is refused right after its text is logged, with neither value lines nor
// an error message. The quoted empty string belongs here because its one token is empty and gets
// dropped.
TEST_F(CmdLineTest, NoTokensAndNoText) {
    for (const char* cmd : {"", "   ", "\"\""}) {
        COrskellApp app;
        EXPECT_FALSE(app.ParseCmdLine(cmd)) << cmd;
        auto log = orskell_test::LogLines();
        while (!log.empty() && log.back().empty()) log.pop_back();
        EXPECT_EQ(log.back(), std::string("COrskellApp::ParseCmdLine  Commad Line  = ") + cmd) << "nothing after it";
    }
    // A null pointer is told apart from empty text: it has an error message of its own.
    COrskellApp app;
    EXPECT_FALSE(app.ParseCmdLine(nullptr));
    auto log = orskell_test::LogLines();
    EXPECT_TRUE(HasLine(log, "COrskellApp::ParseCmdLine Error\t\"CommadLine is NULL\""));
}

}  // namespace
