// The PJL job stream as whole jobs write it into the spool callback.
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <functional>
#include <string>

#include "job_testhook.h"
#include "jobtest.h"
#include "kelbrin.h"
#include "machine.h"
#include "pjlcontext.h"
#include "plat/test_kernel.h"

using namespace jobtest;

namespace {

// A std::string and not a bare literal, so that ESC + "..." joins text instead of failing to
// compile as a sum of two pointers.
const std::string ESC = "\x1b";

// Encodes each UTF-16 unit by itself into one, two or three bytes, so it expects characters that
// fit in one unit. Example: U+7DCF is above 0x7FF and gives 0xE0|0x7 = E7, 0x80|0x37 = B7 and
// 0x80|0x0F = 8F, the bytes the computer name test spells out by hand.
std::string Utf8(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) {
        if (c < 0x80) {
            out.push_back((char)c);
        } else if (c < 0x800) {
            out.push_back((char)(0xC0 | (c >> 6)));
            out.push_back((char)(0x80 | (c & 0x3F)));
        } else {
            out.push_back((char)(0xE0 | (c >> 12)));
            out.push_back((char)(0x80 | ((c >> 6) & 0x3F)));
            out.push_back((char)(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// The environment lines of a job header, as this machine gives them.
std::string OutputPcLine() {
    // The size counts the terminator, so 15 units hold a name of at most 14 characters. A longer
    // name makes the call fail and the expected line becomes empty, which is also when the job
    // leaves the line out.
    WCHAR name[15] = {};
    DWORD n = 15;
    if (!GetComputerNameW(name, &n)) return "";
    // The name goes in as it is, without the replacement of characters that the job applies, so
    // this expectation holds for machine names that need none.
    return "@PJL SET OUTPUTPC = " + Utf8(std::u16string(name)) + "\r\n";
}
std::string SenderIpLine() {
    CHAR ip[64] = {};
    // No address means no expected line; the whole-header comparison then expects SENDERIP to be
    // missing.
    if (!GetIPAdddress(ip)) return "";
    return std::string("@PJL SET SENDERIP = ") + ip + "\r\n";
}

// The three parts BuildPageBuffer joins into one exchange buffer. The header repeats the size of
// the page, so a test that swaps the page must set header.Width and header.Height to match.
struct JobPage {
    PageInfo info;
    PageHeader header;
    Page page;
};

// Gives a 64 by 32 page whose header is filled from the page itself, hence the empty header first
// and the assignment after it. Passing PI_DEVID_FAX turns the job into a fax job, which changes
// the language line and the page data format.
JobPage SmallPage(int devId = 208) {
    JobPage s{DefaultInfo(devId), {}, BlockPage(64, 32, 7)};
    s.header = DefaultHeader(s.page);
    return s;
}

// Drives one job through the exchange: InitializeImage registers CaptureSpool with capture_ as its
// device handle, each XChgImage call delivers a page, and TerminateImage writes the end of the
// job. ParseStream then splits the captured bytes into text lines and page data for the checks.
// Open, Send and Close are the separate steps for tests that look between them; Run does all of
// them for one job.
class PjlJobTest : public plenaro_test::MachineTest {
protected:
    void TearDown() override {
        // Takes back a read failure that was requested but not used up, so that it cannot hit a
        // page of a later test.
        JobTestFailPageReads(0);
        // A context that remains while open_ is false belongs to a test that started its job
        // without Open, for example through InitPjlCmd, and stopped at a failed assertion. It has
        // to go, or the next test would start with a context already present.
        if (JobTestPjlContext() && !open_) EndPjlCmd();
        plenaro_test::MachineTest::TearDown();
    }

    // The assertion ends only this helper, not the calling test. open_ is set after it, so a
    // failed start leaves the flag false.
    void Open(LPCWSTR name = u"Quarterly report") {
        ASSERT_TRUE(InitializeImage(name, CaptureSpool, &capture_));
        open_ = true;
    }
    // Builds a fresh buffer for each call, so the same JobPage can be sent repeatedly. The result
    // is returned unchecked because some tests expect the exchange to refuse a page.
    BOOL Send(const JobPage& s) {
        auto buf = BuildPageBuffer(s.info, s.header, s.page);
        return XChgImage(buf.data(), (DWORD)buf.size());
    }
    // open_ is cleared only once TerminateImage has succeeded; after a failure TearDown still sees
    // the job as open and does not call EndPjlCmd itself.
    void Close() {
        ASSERT_TRUE(TerminateImage(nullptr));
        open_ = false;
    }
    // Runs a complete job and parses everything in capture_, not just the blocks of this job. A
    // test that calls it more than once must clear capture_.blocks in between, or the second parse
    // would also see the first job. Results of Send are not checked here; callers notice a lost
    // page by the number of parsed pages.
    ParsedStream Run(const std::vector<JobPage>& pages, LPCWSTR name = u"Quarterly report") {
        Open(name);
        for (const auto& p : pages) Send(p);
        Close();
        ParsedStream ps = ParseStream(capture_.All());
        EXPECT_TRUE(ps.ok) << ps.error;
        return ps;
    }

    // Its address is handed to the library as the spool device, so it has to outlive the job; as a
    // member it lasts until the test object is destroyed.
    Capture capture_;
    // True between a successful Open and a successful Close. Tests that call InitializeImage or
    // InitPjlCmd directly leave it false.
    bool open_ = false;
};

// Compares whole blocks byte for byte, so the order of the lines, the spaces in front of the equal
// signs and the line ends are all fixed here. A deliberate change to the header needs this text
// changed too.
TEST_F(PjlJobTest, FirstPageCarriesTheWholeHeaderAndASecondEqualPageOnlyItsData) {
    JobPage p = SmallPage();
    p.header.CopyNum = 2;
    p.header.IsSupportedPrinter = 1;
    // SECURITY is written only when IsSupportedPrinter is set as well, which is why both fields
    // are set.
    p.header.SecurityPrint = 1;
    SetText(p.header.FaxUserName, PH_FAXUSERNAME_CHARS, u"Taro");
    Open();
    ASSERT_TRUE(Send(p));
    ASSERT_TRUE(Send(p));
    Close();

    ASSERT_EQ(capture_.blocks.size(), 3u) << "one block per page, one for the end of the job";
    for (const auto& b : capture_.blocks) EXPECT_FALSE(b.empty());
    ParsedStream ps = ParseStream(capture_.All());
    ASSERT_TRUE(ps.ok) << ps.error;
    ASSERT_EQ(ps.pages.size(), 2u);
    // The data is taken from the parsed stream and put back into the expected text. The test
    // therefore pins the framing and the stated length, but not the compressed bytes themselves.
    const std::string data1(ps.pages[0].data.begin(), ps.pages[0].data.end());
    const std::string data2(ps.pages[1].data.begin(), ps.pages[1].data.end());

    const std::string first = ESC + "%-12345X@PJL \r\n"
                              "@PJL ENTER LANGUAGE = GDIP\r\n"
                              "@PJL SET SECURITY = ON\r\n"
                              "@PJL SET USERNAME = \"Taro\"\r\n"
                              "@PJL JOB NAME = \"Quarterly report\"\r\n"
                              "@PJL SET COPIES = 2\r\n"
                              "@PJL SET DUPLEX = OFF\r\n"
                              "@PJL SET FINISH = NONE\r\n"
                              "@PJL SET STACK       = OFF\r\n"
                              "@PJL SET RESOLUTION  = 600\r\n"
                              "@PJL SET ECONOMODE   = OFF\r\n"
                              "@PJL SET OUTPUTORDER = NORMAL\r\n"
                              "@PJL SET OUTBIN      = UPPER\r\n" +
                              OutputPcLine() + SenderIpLine() +
                              "@PJL SET IMAGEFORMAT = MMR\r\n"
                              "@PJL SET CRISSCROSS = OFF\r\n"
                              "@PJL SET INTRAY = AUTO\r\n"
                              "@PJL SET MEDIATYPE = PLAIN\r\n"
                              "@PJL SET PAPERWIDTH = 64\r\n"
                              "@PJL SET PAPERLENGTH = 32\r\n"
                              "@PJL SET ORIENTATION = PORTRAIT\r\n"
                              "@PJL SET PAPER = A4\r\n"
                              "@PJL SET GDILENGTH = " +
                              std::to_string(data1.size()) + "\r\nPICDATA[" + data1 + "]\r\n";
    // The second page has the same settings as the first, so just its length and data are
    // expected, with neither header nor settings lines.
    const std::string second = "@PJL SET GDILENGTH = " + std::to_string(data2.size()) + "\r\nPICDATA[" + data2 + "]\r\n";
    const std::string end = "@PJL EOJ\r\n" + ESC + "%-12345X";
    EXPECT_EQ(std::string(capture_.blocks[0].begin(), capture_.blocks[0].end()), first);
    EXPECT_EQ(std::string(capture_.blocks[1].begin(), capture_.blocks[1].end()), second);
    EXPECT_EQ(std::string(capture_.blocks[2].begin(), capture_.blocks[2].end()), end);
    // Without this check a machine name that cannot be read would drop the line from the expected
    // text unnoticed, and the comparison could pass without covering OUTPUTPC.
    EXPECT_FALSE(OutputPcLine().empty());
}

// Each page differs from the one before it in chosen fields, and the lines in front of it must
// name just those changes. Page duplex and slow speed are the exception: they are repeated for an
// unchanged page.
TEST_F(PjlJobTest, PageSettingsAreWrittenWhenTheyChange) {
    JobPage a = SmallPage();
    JobPage b = a;
    b.header.Paper = 3;  // LETTER, same pixels
    // Copied from b and not from a, so Paper stays 3 and the third page should show the new width
    // and length but no PAPER line.
    JobPage c = b;
    c.page = BlockPage(96, 40, 3);
    c.header.Width = 96;
    c.header.Height = 40;
    JobPage d = c;
    d.header.Casset = 2;
    d.header.PaperType = 2;
    d.header.Orient = 1;
    d.header.LetterHeadPageDuplex = 2;
    d.header.SlowSpeedUI = 1;
    d.header.SlowSpeed = 1;
    JobPage e = d;
    ParsedStream ps = Run({a, b, c, d, e});
    ASSERT_EQ(ps.pages.size(), 5u);
    // Returns the settings lines in front of page i. GDILENGTH is dropped because it comes with
    // each page. On page 0 the job header comes first, so lines are skipped until INTRAY; once s
    // holds that line, the rest is kept.
    auto settings = [&](int i) {
        std::vector<std::string> s;
        for (const auto& l : ps.pages[i].linesBefore)
            if (l.rfind("@PJL SET GDILENGTH", 0) != 0 && (i > 0 || l.rfind("@PJL SET INTRAY", 0) == 0 || !s.empty()))
                s.push_back(l);
        return s;
    };
    EXPECT_EQ(settings(0), (std::vector<std::string>{"@PJL SET INTRAY = AUTO\r\n", "@PJL SET MEDIATYPE = PLAIN\r\n",
                                                     "@PJL SET PAPERWIDTH = 64\r\n", "@PJL SET PAPERLENGTH = 32\r\n",
                                                     "@PJL SET ORIENTATION = PORTRAIT\r\n", "@PJL SET PAPER = A4\r\n"}));
    EXPECT_EQ(settings(1), (std::vector<std::string>{"@PJL SET PAPER = LETTER\r\n"}));
    EXPECT_EQ(settings(2), (std::vector<std::string>{"@PJL SET PAPERWIDTH = 96\r\n", "@PJL SET PAPERLENGTH = 40\r\n"}));
    EXPECT_EQ(settings(3), (std::vector<std::string>{"@PJL SET INTRAY = TRAY2\r\n", "@PJL SET MEDIATYPE = THICK\r\n",
                                                     "@PJL SET ORIENTATION = LANDSCAPE\r\n", "@PJL SET PAGEDUPLEX = ON\r\n",
                                                     "@PJL SET SLOWSPEED = ON\r\n"}));
    // Page e equals page d, yet both lines appear again: they are written whenever the page asks
    // for them, while tray, media type and orientation stay silent without a change.
    EXPECT_EQ(settings(4), (std::vector<std::string>{"@PJL SET PAGEDUPLEX = ON\r\n", "@PJL SET SLOWSPEED = ON\r\n"}));
    EXPECT_EQ(CountLines(ps.lines, "@PJL ENTER LANGUAGE"), 1);
}

// A raw -1 in these two fields suppresses the line, unlike other values outside the table, which
// fall back to a default: in the table test Casset 8 gives AUTO and Paper 24 gives A4.
TEST_F(PjlJobTest, ARawValueOfMinusOneOnTheFirstPageIsNotWritten) {
    JobPage a = SmallPage();
    a.header.Casset = -1;
    a.header.Paper = -1;
    ParsedStream ps = Run({a});
    ASSERT_EQ(ps.pages.size(), 1u);
    EXPECT_EQ(CountLines(ps.lines, "@PJL SET INTRAY"), 0);
    // The blank and equal sign belong to the prefix; without them PAPERWIDTH and PAPERLENGTH would
    // be counted as well.
    EXPECT_EQ(CountLines(ps.lines, "@PJL SET PAPER ="), 0);
    EXPECT_EQ(CountLines(ps.lines, "@PJL SET MEDIATYPE"), 1);
}

// One row of the value table: set changes a fresh default page, and the finished job is searched
// for prefix. Only fields that differ from the defaults need to be set.
struct TableCase {
    const char* name;
    std::function<void(JobPage&)> set;
    // Spaces matter. "@PJL SET STAPLE      =" leaves out STAPLEPOINT, while the shorter "@PJL SET
    // STAPLE" in the "staple off" row covers both lines.
    const char* prefix;    // start of the line
    const char* expected;  // its value, or nullptr when the line must be missing
};

TEST_F(PjlJobTest, ValueTablesDefaultsAndClamps) {
    // Rows come in groups that show a valid value, then one past the table and its fallback.
    // Staple 7 and -1 both count as stapling and give LEFT, and only 0 turns it off. BINDING needs
    // duplex together with staple or punch. Copies outside 1 to 999 become 1, so 999 stays and
    // 1000 does not. Collated jobs carry the count in QTY in place of COPIES.
    const std::vector<TableCase> cases = {
        {"security on", [](JobPage& p) { p.header.IsSupportedPrinter = 1; p.header.SecurityPrint = 1; }, "@PJL SET SECURITY", "ON"},
        {"security out of range", [](JobPage& p) { p.header.IsSupportedPrinter = 1; p.header.SecurityPrint = 5; }, "@PJL SET SECURITY", "OFF"},
        {"security without support", [](JobPage& p) { p.header.SecurityPrint = 1; }, "@PJL SET SECURITY", nullptr},
        {"duplex on", [](JobPage& p) { p.header.Duplex = 1; }, "@PJL SET DUPLEX", "ON"},
        {"duplex out of range", [](JobPage& p) { p.header.Duplex = 2; }, "@PJL SET DUPLEX", "OFF"},
        {"staple upper", [](JobPage& p) { p.header.Staple = 1; }, "@PJL SET STAPLE      =", "UPPER"},
        {"staple 7 is left", [](JobPage& p) { p.header.Staple = 7; }, "@PJL SET STAPLE      =", "LEFT"},
        {"staple 7 finish", [](JobPage& p) { p.header.Staple = 7; }, "@PJL SET FINISH", "STAPLE"},
        {"staple -1 is left", [](JobPage& p) { p.header.Staple = -1; }, "@PJL SET STAPLE      =", "LEFT"},
        {"staple off", [](JobPage& p) { p.header.Staple = 0; }, "@PJL SET STAPLE", nullptr},
        {"staple point", [](JobPage& p) { p.header.Staple = 2; p.header.StaplePoint = 2; }, "@PJL SET STAPLEPOINT", "UPPERRIGHT"},
        {"staple point default", [](JobPage& p) { p.header.Staple = 2; p.header.StaplePoint = 3; }, "@PJL SET STAPLEPOINT", "UPPERLEFT"},
        {"punch right", [](JobPage& p) { p.header.Punch = 4; }, "@PJL SET PUNCH      =", "RIGHT"},
        {"punch 5 is left", [](JobPage& p) { p.header.Punch = 5; }, "@PJL SET PUNCH      =", "LEFT"},
        {"punch finish", [](JobPage& p) { p.header.Punch = 1; }, "@PJL SET FINISH", "PUNCH"},
        {"punch holes 3", [](JobPage& p) { p.header.Punch = 1; p.header.PunchHoles = 1; }, "@PJL SET PUNCHHOLES", "3"},
        {"punch holes default", [](JobPage& p) { p.header.Punch = 1; p.header.PunchHoles = 2; }, "@PJL SET PUNCHHOLES", "2"},
        {"binding short", [](JobPage& p) { p.header.Duplex = 1; p.header.Staple = 1; p.header.DuplexBinding = 1; }, "@PJL SET BINDING", "SHORTEDGE"},
        {"binding default", [](JobPage& p) { p.header.Duplex = 1; p.header.Punch = 1; p.header.DuplexBinding = 4; }, "@PJL SET BINDING", "LONGEDGE"},
        {"binding needs a finish", [](JobPage& p) { p.header.Duplex = 1; p.header.DuplexBinding = 1; }, "@PJL SET BINDING", nullptr},
        {"binding needs duplex", [](JobPage& p) { p.header.Staple = 1; p.header.DuplexBinding = 1; }, "@PJL SET BINDING", nullptr},
        {"stack rotate", [](JobPage& p) { p.header.Stack = 2; }, "@PJL SET STACK", "ROTATE"},
        {"stack default", [](JobPage& p) { p.header.Stack = 3; }, "@PJL SET STACK", "OFF"},
        {"economode", [](JobPage& p) { p.header.TonerSaving = 1; }, "@PJL SET ECONOMODE", "ON"},
        {"output order", [](JobPage& p) { p.header.OutputOder = 1; }, "@PJL SET OUTPUTORDER", "REVERSE"},
        {"output order default", [](JobPage& p) { p.header.OutputOder = 2; }, "@PJL SET OUTPUTORDER", "NORMAL"},
        {"outbin lower", [](JobPage& p) { p.header.Outbin = 1; }, "@PJL SET OUTBIN", "LOWER"},
        {"outbin default", [](JobPage& p) { p.header.Outbin = -3; }, "@PJL SET OUTBIN", "UPPER"},
        {"crisscross", [](JobPage& p) { p.header.CRISSCROSS = 1; }, "@PJL SET CRISSCROSS", "ON"},
        {"intray large", [](JobPage& p) { p.header.Casset = 7; }, "@PJL SET INTRAY", "LARGETRAY"},
        {"intray default", [](JobPage& p) { p.header.Casset = 8; }, "@PJL SET INTRAY", "AUTO"},
        {"media envelope", [](JobPage& p) { p.header.PaperType = 5; }, "@PJL SET MEDIATYPE", "ENVELOPE"},
        {"media default", [](JobPage& p) { p.header.PaperType = 6; }, "@PJL SET MEDIATYPE", "PLAIN"},
        {"landscape", [](JobPage& p) { p.header.Orient = 1; }, "@PJL SET ORIENTATION", "LANDSCAPE"},
        {"orientation default", [](JobPage& p) { p.header.Orient = 2; }, "@PJL SET ORIENTATION", "PORTRAIT"},
        {"paper last", [](JobPage& p) { p.header.Paper = 23; }, "@PJL SET PAPER =", "KAKU2"},
        {"paper custom", [](JobPage& p) { p.header.Paper = 16; }, "@PJL SET PAPER =", "CUSTOM"},
        {"paper 18", [](JobPage& p) { p.header.Paper = 18; }, "@PJL SET PAPER =", "GOVERMENTLEGAL"},
        {"paper default", [](JobPage& p) { p.header.Paper = 24; }, "@PJL SET PAPER =", "A4"},
        {"page simplex", [](JobPage& p) { p.header.LetterHeadPageDuplex = 1; }, "@PJL SET PAGEDUPLEX", "OFF"},
        {"page duplex", [](JobPage& p) { p.header.LetterHeadPageDuplex = 2; }, "@PJL SET PAGEDUPLEX", "ON"},
        {"page duplex none", [](JobPage& p) { p.header.LetterHeadPageDuplex = 3; }, "@PJL SET PAGEDUPLEX", nullptr},
        {"slow speed", [](JobPage& p) { p.header.SlowSpeedUI = 1; p.header.SlowSpeed = 1; }, "@PJL SET SLOWSPEED", "ON"},
        {"slow speed default", [](JobPage& p) { p.header.SlowSpeedUI = 1; p.header.SlowSpeed = 2; }, "@PJL SET SLOWSPEED", "OFF"},
        {"slow speed hidden", [](JobPage& p) { p.header.SlowSpeed = 1; }, "@PJL SET SLOWSPEED", nullptr},
        {"copies 0", [](JobPage& p) { p.header.CopyNum = 0; }, "@PJL SET COPIES", "1"},
        {"copies 1000", [](JobPage& p) { p.header.CopyNum = 1000; }, "@PJL SET COPIES", "1"},
        {"copies 999", [](JobPage& p) { p.header.CopyNum = 999; }, "@PJL SET COPIES", "999"},
        {"collated", [](JobPage& p) { p.header.Collated = 1; p.header.CopyNum = 3; }, "@PJL SET QTY", "3"},
        {"collated 1000", [](JobPage& p) { p.header.Collated = 1; p.header.CopyNum = 1000; }, "@PJL SET QTY", "1"},
        {"collated no copies line", [](JobPage& p) { p.header.Collated = 1; }, "@PJL SET COPIES", nullptr},
        {"resolution 300", [](JobPage& p) { p.header.Resolution = 300; }, "@PJL SET RESOLUTION", "300"},
        {"resolution 500", [](JobPage& p) { p.header.Resolution = 500; }, "@PJL SET RESOLUTION", "600"},
        {"angle 90", [](JobPage& p) { p.header.Staple = 1; p.header.Angle = 90; }, "@PJL SET ANGLE", "90"},
        {"angle 45", [](JobPage& p) { p.header.Staple = 1; p.header.Angle = 45; }, "@PJL SET ANGLE", "0"},
        {"no angle without finish", [](JobPage& p) { p.header.Angle = 90; }, "@PJL SET ANGLE", nullptr},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        // Each row is a job of its own, and its output must not be mixed with that of the row
        // before.
        capture_.blocks.clear();
        JobPage p = SmallPage();
        tc.set(p);
        ParsedStream ps = Run({p});
        ASSERT_EQ(ps.pages.size(), 1u);
        if (tc.expected) {
            // The count comes first because FindValue alone would not reveal a line written twice.
            // This also means an ANGLE row may switch on staple or punch but not both, as each of
            // them adds its own ANGLE line.
            EXPECT_EQ(CountLines(ps.lines, tc.prefix), 1);
            EXPECT_EQ(FindValue(ps.lines, tc.prefix), tc.expected);
        } else {
            EXPECT_EQ(CountLines(ps.lines, tc.prefix), 0);
        }
    }
}

// The turn depends on BmpRotate and the paper, and wraps at 360 degrees. A left turn takes 90
// away, so 0 becomes 270 and 180 becomes 90; a right turn adds 90, so 270 becomes 0 and 180
// becomes 270. Both finishing blocks must show the same result, which catches a correction applied
// twice.
TEST_F(PjlJobTest, StapleAndPunchShareOneCorrectedAngle) {
    struct Case {
        INT16 rotate, paper, angle;
        const char* angleText;
    } cases[] = {
        {0, 0, 90, "90"},    // no turn
        {1, 0, 0, "270"},    // A4 portrait feed: turned left
        {1, 1, 270, "0"},    // A5: turned right
        {3, 0, 180, "270"},  // right
        {2, 0, 180, "90"},   // left
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rotate) + "/" + std::to_string(c.paper) + "/" + std::to_string(c.angle));
        capture_.blocks.clear();
        JobPage p = SmallPage();
        p.info.BmpRotate = c.rotate;
        p.header.Paper = c.paper;
        p.header.Angle = c.angle;
        p.header.Staple = 1;
        p.header.Punch = 2;
        ParsedStream ps = Run({p});
        ASSERT_EQ(ps.pages.size(), 1u);
        // The two ANGLE lines differ only in padding: the staple one has one more space before the
        // equal sign than the punch one. The exact spacing in each prefix is what tells them
        // apart.
        EXPECT_EQ(FindValue(ps.lines, "@PJL SET ANGLE       ="), c.angleText);
        EXPECT_EQ(FindValue(ps.lines, "@PJL SET ANGLE      ="), c.angleText);
        EXPECT_EQ(CountLines(ps.lines, "@PJL SET ANGLE"), 2);
        EXPECT_EQ(FindValue(ps.lines, "@PJL SET FINISH"), "BOTH");
        // The order of the finishing lines.
        std::string all;
        // Joined into one text because prefix searches cannot show that the lines follow each
        // other directly and in this order.
        for (const auto& l : ps.lines) all += l;
        EXPECT_NE(all.find(std::string("@PJL SET DUPLEX = OFF\r\n@PJL SET ANGLE       = ") + c.angleText +
                           "\r\n@PJL SET STAPLE      = UPPER\r\n@PJL SET STAPLEPOINT = UPPERLEFT\r\n"
                           "@PJL SET ANGLE      = " + c.angleText +
                           "\r\n@PJL SET PUNCH      = LOWER\r\n@PJL SET PUNCHHOLES = 2\r\n@PJL SET FINISH = BOTH\r\n"),
                  std::string::npos);
    }
}

// "OFFICE-PC-0042" has exactly 14 characters and is written; one more digit makes 15 and the line
// is left out, not shortened. A null line in a case stands for that missing line.
TEST_F(PjlJobTest, OutputPcNeedsANameOfAtMost14Characters) {
    struct Case {
        std::u16string name;
        const char* line;
    } cases[] = {
        {u"OFFICE-PC-0042", "@PJL SET OUTPUTPC = OFFICE-PC-0042\r\n"},
        {u"OFFICE-PC-00421", nullptr},
        {u"\u7DCF\u52D9PC", "@PJL SET OUTPUTPC = \xE7\xB7\x8F\xE5\x8B\x99PC\r\n"},
        // filtered like the job name
        {u"A\"B", "@PJL SET OUTPUTPC = A?B\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line ? c.line : "too long");
        capture_.blocks.clear();
        // Must come before Run, because the name is put into the job header while the job is being
        // written.
        PlatTestSetComputerName(c.name.c_str());
        ParsedStream ps = Run({SmallPage()});
        if (c.line)
            EXPECT_EQ(CountLines(ps.lines, c.line), 1);
        else
            EXPECT_EQ(CountLines(ps.lines, "@PJL SET OUTPUTPC"), 0);
    }
}

// A null name and an empty one both lead to the same default text. A name of 300 characters is cut
// to 256, and the quotes around it are extra.
TEST_F(PjlJobTest, JobNameDefaultsAndLimit) {
    ParsedStream ps = Run({SmallPage()}, nullptr);
    EXPECT_EQ(CountLines(ps.lines, "@PJL JOB NAME = \"non document name\"\r\n"), 1);
    capture_.blocks.clear();
    ps = Run({SmallPage()}, u"");
    EXPECT_EQ(CountLines(ps.lines, "@PJL JOB NAME = \"non document name\"\r\n"), 1);
    capture_.blocks.clear();
    std::u16string longName(300, u'n');
    ps = Run({SmallPage()}, longName.c_str());
    EXPECT_EQ(FindValue(ps.lines, "@PJL JOB NAME"), "\"" + std::string(256, 'n') + "\"");
    capture_.blocks.clear();
    ps = Run({SmallPage()}, u"\u5831\u544A\u66F8 2026");  // multi-byte characters reach the stream as UTF-8
    EXPECT_EQ(FindValue(ps.lines, "@PJL JOB NAME"), "\"" + Utf8(u"\u5831\u544A\u66F8 2026") + "\"");
}

// The same text goes in as job name and as user name, and both must come out with the quote, CR,
// LF, ESC and DEL each replaced by a question mark. The quote, CR and LF stand together and give
// the three marks after "Bad".
TEST_F(PjlJobTest, QuotedValuesCannotEndTheQuoteOrTheLine) {
    const std::u16string evil = u"Bad\"\r\n@PJL SET COPIES = 99\x1b%-12345X\x7f";
    JobPage p = SmallPage();
    p.header.IsSupportedPrinter = 1;
    SetText(p.header.FaxUserName, PH_FAXUSERNAME_CHARS, evil);
    ParsedStream ps = Run({p}, evil.c_str());
    ASSERT_EQ(ps.pages.size(), 1u);
    EXPECT_EQ(FindValue(ps.lines, "@PJL JOB NAME"), "\"Bad???@PJL SET COPIES = 99?%-12345X?\"");
    EXPECT_EQ(FindValue(ps.lines, "@PJL SET USERNAME"), "\"Bad???@PJL SET COPIES = 99?%-12345X?\"");
    // The words are still present inside the quoted values; what counts is that no line starts
    // with them.
    EXPECT_EQ(CountLines(ps.lines, "@PJL SET COPIES = 99"), 0);
    // The page data may hold the byte by chance; the text lines hold exactly the two of the job.
    std::string text;
    for (const auto& l : ps.lines) text += l;
    size_t escapes = 0;
    for (char ch : text) escapes += ch == '\x1b';
    // One escape opens the header and one closes the stream after EOJ; a third would have come
    // from the names.
    EXPECT_EQ(escapes, 2u);
}

// Both text fields are filled to their last character, leaving no terminator inside them. Reading
// must stop at the field size, or the following header words would show up at the end of the
// value.
TEST_F(PjlJobTest, UserNameAndPasswordAreReadWithinTheirFields) {
    JobPage p = SmallPage(PI_DEVID_FAX);
    p.header.IsSupportedPrinter = 1;
    p.header.FaxBrowser = 1;  // the word after the password field is not a terminator
    for (auto& ch : p.header.FaxUserName) ch = u'N';
    for (auto& ch : p.header.UserPassword) ch = u'P';
    std::u16string seen;
    // The lambda below captures nothing, so that it can be passed as a plain callback pointer.
    // What it needs travels through the device handle instead.
    struct Probe {
        Capture* capture;
        std::u16string* password;
    } probe{&capture_, &seen};
    auto spool = [](HANDLE dev, LPVOID data, DWORD size) {
        auto* pr = static_cast<Probe*>(dev);
        // The password does not show in the stream itself, so it is read from the context while
        // the job is running. Each callback with a context overwrites the copy.
        if (JobTestPjlContext()) *pr->password = JobTestPjlContext()->cUserPassword;
        CaptureSpool(pr->capture, data, size);
    };
    ASSERT_TRUE(InitializeImage(u"fields", spool, &probe));
    auto buf = BuildPageBuffer(p.info, p.header, p.page);
    EXPECT_TRUE(XChgImage(buf.data(), (DWORD)buf.size()));
    ASSERT_TRUE(TerminateImage(nullptr));
    ParsedStream ps = ParseStream(capture_.All());
    ASSERT_TRUE(ps.ok) << ps.error;
    EXPECT_EQ(FindValue(ps.lines, "@PJL SET USERNAME"), "\"" + std::string(PH_FAXUSERNAME_CHARS, 'N') + "\"");
    EXPECT_EQ(seen, std::u16string(PH_USERPASSWORD_CHARS, u'P'));
}

// Opening a job sends nothing: the header is written together with the first page. A job without
// pages therefore consists of the end block alone.
TEST_F(PjlJobTest, AnEmptyJobSendsOnlyTheEndOfJob) {
    Open();
    Close();
    ASSERT_EQ(capture_.blocks.size(), 1u);
    EXPECT_EQ(capture_.All(), "@PJL EOJ\r\n" + ESC + "%-12345X");
}

// Sends two fax pages of different size and checks the header order, the digest in front of the
// first page and the TIFF data of both.
TEST_F(PjlJobTest, FaxJobHeaderDigestAndTiffData) {
    JobPage p = SmallPage(PI_DEVID_FAX);
    p.header.IsSupportedPrinter = 1;
    p.header.FaxTxDocList = 1;
    SetText(p.header.FaxUserName, PH_FAXUSERNAME_CHARS, u"Hanako");
    SetText(p.header.UserPassword, PH_USERPASSWORD_CHARS, u"pw-1234");
    JobPage q = p;
    q.page = TextPage(300, 200, 5);
    q.header.Width = 300;
    q.header.Height = 200;
    Open(u"fax");
    // A fax command block held by the context goes into the header after the server id.
    const std::string block = "@PJL SET FAXNUMBER=0312345678\r\n";
    // This has to happen between Open, which creates the context, and the first Send, which writes
    // the header. The block has no terminating zero, so its length comes from cbUsed alone. GPTR
    // returns fixed memory, which is why the handle can be used as a pointer.
    JobTestPjlContext()->fax.lpData = static_cast<LPBYTE>(GlobalAlloc(GPTR, block.size()));
    std::memcpy(JobTestPjlContext()->fax.lpData, block.data(), block.size());
    JobTestPjlContext()->fax.cbUsed = JobTestPjlContext()->fax.cbSize = (DWORD)block.size();
    EXPECT_TRUE(Send(p));
    EXPECT_TRUE(Send(q));
    Close();
    ParsedStream ps = ParseStream(capture_.All());
    ASSERT_TRUE(ps.ok) << ps.error;
    ASSERT_EQ(ps.pages.size(), 2u);
    // The codec library beside the library makes the digest: the test needs it, and the line must be there.
    ASSERT_TRUE(std::filesystem::exists(std::filesystem::path(PLENARO_BIN_DIR) / "testbuild" / "Hollant.dll"));
    ASSERT_EQ(CountLines(ps.pages[0].linesBefore, "@PJL SET DIGEST="), 1);
    // The digest covers the password and the byte count of the first page's data, so the expected
    // value can only be computed after the stream has been parsed.
    EXPECT_EQ(FindValue(ps.pages[0].linesBefore, "@PJL SET DIGEST"),
              DigestOracle("pw-1234", (long long)ps.pages[0].data.size()));

    char serverId[16];
    // The server id is the service number padded with zeros to eight digits; 42, for instance,
    // would read 00000042.
    std::snprintf(serverId, sizeof(serverId), "%08u", (unsigned)GetServiceNo());
    std::string head;
    for (const auto& l : ps.pages[0].linesBefore) head += l;
    // rfind with position 0 tests whether head starts with this text. The remaining header lines
    // and page settings are not compared here.
    EXPECT_EQ(head.rfind(ESC + "%-12345X@PJL \r\n@PJL ENTER LANGUAGE = GDIF\r\n@PJL SET SECURITY = OFF\r\n"
                         "@PJL SET USERNAME = \"Hanako\"\r\n@PJL JOB NAME = \"fax\"\r\n@PJL SET FAXBROWSER=ON\r\n"
                         "@PJL SET FAXITEM=TX\r\n@PJL SET FAXTXDOC=ON\r\n@PJL SET FAXSERVERID=" +
                             std::string(serverId) + "\r\n" + block + "@PJL SET COPIES = 1\r\n",
                         0),
              0u)
        << head;
    EXPECT_EQ(CountLines(ps.lines, "@PJL ENTER LANGUAGE"), 1);
    // The digest goes only in front of the first page, after the page settings.
    EXPECT_EQ(CountLines(ps.pages[1].linesBefore, "@PJL SET DIGEST="), 0);
    const auto& before = ps.pages[0].linesBefore;
    // The length line must be the last one before the data, so the digest has to stand ahead of
    // it.
    EXPECT_EQ(before.back().rfind("@PJL SET GDILENGTH = ", 0), 0u);
    for (size_t i = 0; i < ps.pages.size(); ++i) {
        EXPECT_EQ(ps.pages[i].opener, "TIFDATA[");
        std::vector<Page> decoded;
        std::string error;
        ASSERT_TRUE(DecodeTiff(ps.pages[i].data, &decoded, &error)) << error;
        // Each page travels as a complete TIFF with a single image, not as part of one file for
        // the whole job. Comparing the decoded pixels with the page that was sent also shows that
        // the two were not swapped.
        ASSERT_EQ(decoded.size(), 1u);
        EXPECT_EQ(FirstDifference(i == 0 ? p.page : q.page, decoded[0]), "");
    }
}

// FaxBrowser 1 gives OFF and suppresses FAXITEM even though FaxItem is set; 0 brings the item
// back. FaxItem 2 then gives PUBLIC, and FAXTXDOC stays away.
TEST_F(PjlJobTest, FaxSimpleBrowserHasNoFaxItem) {
    JobPage p = SmallPage(PI_DEVID_FAX);
    p.header.FaxBrowser = 1;
    p.header.FaxItem = 1;
    ParsedStream ps = Run({p});
    EXPECT_EQ(FindValue(ps.lines, "@PJL SET FAXBROWSER"), "OFF");
    EXPECT_EQ(CountLines(ps.lines, "@PJL SET FAXITEM"), 0);
    EXPECT_EQ(CountLines(ps.lines, "@PJL SET FAXTXDOC"), 0);
    capture_.blocks.clear();
    p.header.FaxBrowser = 0;
    p.header.FaxItem = 2;
    ps = Run({p});
    EXPECT_EQ(FindValue(ps.lines, "@PJL SET FAXITEM"), "PUBLIC");
    EXPECT_EQ(CountLines(ps.lines, "@PJL SET FAXTXDOC"), 0);
}

// Calls the exported functions in the order a direct caller needs: InitPjlCmd, SetPjlCmd,
// SetPjlCmdHeader, SetPjlCmdEnd, FlushPjlCmd, EndPjlCmd. Before InitPjlCmd there is no context,
// and the header and end calls must report failure.
TEST_F(PjlJobTest, ExportsBuildAStreamWithoutTheExchange) {
    EXPECT_FALSE(SetPjlCmdHeader(10));
    EXPECT_FALSE(SetPjlCmdEnd());
    ASSERT_TRUE(InitPjlCmd(u"direct", CaptureSpool, &capture_));
    DWORD before = GetServiceNo();
    JobPage p = SmallPage();
    // A negative size is not written to the stream; the checks below expect the fallback of 4992
    // by 7040 instead.
    p.header.Width = -3;
    p.header.Height = -4;
    SetPjlCmd(&p.info, &p.header, TRUE);
    // One SetPjlCmd call uses up exactly one service number.
    EXPECT_EQ(GetServiceNo(), before + 1);
    EXPECT_TRUE(SetPjlCmdHeader(10));
    EXPECT_TRUE(SetPjlCmdEnd());
    FlushPjlCmd();
    EndPjlCmd();
    EXPECT_EQ(JobTestPjlContext(), nullptr);
    const std::string all = capture_.All();
    EXPECT_NE(all.find("@PJL ENTER LANGUAGE = GDIX\r\n"), std::string::npos);
    EXPECT_NE(all.find("@PJL SET PAPERWIDTH = 4992\r\n@PJL SET PAPERLENGTH = 7040\r\n"), std::string::npos);
    // SetPjlCmdHeader writes only the length and the opening of the data. No data is sent here, so
    // EOJ follows the bracket at once, and the stream is searched as plain text and not given to
    // ParseStream.
    EXPECT_NE(all.find("@PJL SET GDILENGTH = 10\r\nPICDATA[@PJL EOJ\r\n"), std::string::npos);
}

// Records the size and first byte of each block to show where the buffer is emptied and that the
// order of the data is kept.
TEST_F(PjlJobTest, SpoolBufferFlushesAndPassesLargeBlocksStraight) {
    struct Sizes {
        std::vector<DWORD> sizes;
        std::vector<uint8_t> first;
    } got;
    auto spool = [](HANDLE dev, LPVOID data, DWORD size) {
        auto* g = static_cast<Sizes*>(dev);
        g->sizes.push_back(size);
        g->first.push_back(*static_cast<uint8_t*>(data));
    };
    ASSERT_TRUE(InitPjlCmd(u"big", spool, &got));
    std::vector<uint8_t> small(10, 'a');
    std::vector<uint8_t> fits(PJL_SPOOL_SIZE - 5, 'b');
    // One byte more than the buffer can hold, so it has to go out as a block of its own after the
    // waiting bytes.
    std::vector<uint8_t> large(PJL_SPOOL_SIZE + 1, 'c');
    EXPECT_TRUE(out_binary(small.data(), (DWORD)small.size()));
    EXPECT_TRUE(got.sizes.empty());
    EXPECT_TRUE(out_binary(fits.data(), (DWORD)fits.size()));  // does not fit behind the 10 bytes
    EXPECT_TRUE(out_binary(large.data(), (DWORD)large.size()));
    FlushPjlCmd();
    FlushPjlCmd();  // an empty buffer sends nothing
    EndPjlCmd();
    // The 10 bytes wait until the second block arrives, since 10 + PJL_SPOOL_SIZE - 5 is 5 too
    // many. The second block must leave before the large one, and the large one arrives in one
    // piece. The two final flushes add no entry.
    EXPECT_EQ(got.sizes, (std::vector<DWORD>{10, PJL_SPOOL_SIZE - 5, PJL_SPOOL_SIZE + 1}));
    EXPECT_EQ(got.first, (std::vector<uint8_t>{'a', 'b', 'c'}));
}

// A failed page must not count as sent. If the context remembered its header or settings as
// written, the next page would go out without them and the printer would lack them for the whole
// job.
TEST_F(PjlJobTest, APageThatCannotBeReadLeavesTheNextPageOneHeaderAndAllItsSettings) {
    JobPage p = SmallPage();
    Open();
    // Makes one page read fail; the second Send of the same page then goes through normally.
    JobTestFailPageReads(1);
    EXPECT_FALSE(Send(p));
    EXPECT_TRUE(capture_.blocks.empty()) << "nothing of the lost page reaches the spooler";
    EXPECT_TRUE(Send(p));
    Close();
    ParsedStream ps = ParseStream(capture_.All());
    ASSERT_TRUE(ps.ok) << ps.error;
    ASSERT_EQ(ps.pages.size(), 1u);
    EXPECT_EQ(CountLines(ps.lines, "@PJL ENTER LANGUAGE"), 1);
    EXPECT_EQ(CountLines(ps.lines, "@PJL JOB NAME"), 1);
    // Exactly one of each: none would mean the lost page had already marked the setting as
    // written, two would mean its lines had stayed behind in the buffer.
    for (const char* setting : {"@PJL SET INTRAY", "@PJL SET MEDIATYPE", "@PJL SET PAPERWIDTH", "@PJL SET PAPERLENGTH",
                                "@PJL SET ORIENTATION", "@PJL SET PAPER ="})
        EXPECT_EQ(CountLines(ps.pages[0].linesBefore, setting), 1) << setting;
    // The failed page must clean up after itself as well, so no temporary job file may remain
    // under the test root.
    EXPECT_TRUE(JobTempFiles(Root()).empty());
}

}  // namespace
