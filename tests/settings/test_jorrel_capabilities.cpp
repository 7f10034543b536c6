// DrvDeviceCapabilities of Jorrel.dll loaded from the driver folder: the paper table, custom
// papers from a DEVMODE and from the per-user file (written by python's configparser), bins.
#include <gtest/gtest.h>
#include <winspool.h>

#include <cstring>
#include <thread>
#include <vector>

#include "settings_fixture.h"

using namespace settings_test;

namespace {

// Asks the driver in two steps, as DeviceCapabilities callers do: a call without a buffer gives
// the count, a second call fills a buffer of that size. Caps opens and closes a printer handle
// around each query, and Names builds on it for the answers made of fixed-width text slots. The
// metric win.ini is in place before a test loads the DLL.
class JorrelCapsTest : public JorrelTest {
protected:
    void SetUp() override {
        JorrelTest::SetUp();
        Metric();
    }
    DWORD Caps(WORD cap, void* out = nullptr, DEVMODEW* dm = nullptr) {
        HANDLE h = Open(PRINTER_ACCESS_USE);
        DWORD r = caps_(h, const_cast<LPWSTR>(kPrinter), cap, out, dm);
        ClosePrinter(h);
        return r;
    }
    // The slot width is in characters, not bytes: the tests use 64 for paper names and 24 for bin
    // names.
    std::vector<std::u16string> Names(WORD cap, size_t slot, DEVMODEW* dm = nullptr) {
        DWORD n = Caps(cap, nullptr, dm);
        // Filled with '#' so that a name without its own terminator is noticed instead of being
        // ended by a stray zero. The extra character keeps the buffer from being empty when the
        // count is 0, since a null pointer would turn the second call into another count query.
        std::vector<char16_t> buf(n * slot + 1, u'#');
        EXPECT_EQ(Caps(cap, buf.data(), dm), n);
        std::vector<std::u16string> out;
        for (DWORD i = 0; i < n; ++i) {
            // Takes exactly one slot, so the search for the terminator cannot run into the next
            // name.
            std::u16string s(buf.data() + i * slot, slot);
            EXPECT_NE(s.find(u'\0'), std::u16string::npos) << "slot " << i << " not terminated";
            out.push_back(s.substr(0, s.find(u'\0')));
        }
        return out;
    }
    // The per-user file, as an outside program writes it.
    void WriteUserFile(const std::string& papers) {
        // The path comes from the "Settings" value, so a printer event must have run before this.
        auto path = UserFile();
        std::filesystem::create_directories(path.parent_path());
        // Rows are split at ';' and fields at ',', in the order name, width, height, metric, id,
        // so a name can hold neither sign, nor a single quote. "Card,1200,1800,0,257" as first row
        // gives CustomPaperName0, CustomPaperWidth0 and so on. Setting optionxform keeps the case
        // of the keys, which configparser would otherwise lower. NumCustomPapers counts the rows
        // given, including those the driver is expected to skip.
        Python(Root(),
               "import configparser, sys\n"
               "cp = configparser.ConfigParser()\n"
               "cp.optionxform = str\n"
               "cp['CustomPapers'] = {}\n"
               "rows = [r.split(',') for r in sys.argv[2].split(';') if r]\n"
               "cp['CustomPapers']['NumCustomPapers'] = str(len(rows))\n"
               "for i, (name, w, h, metric, pid) in enumerate(rows):\n"
               "    s = cp['CustomPapers']\n"
               "    s[f'CustomPaperName{i}'] = name\n"
               "    s[f'CustomPaperWidth{i}'] = w\n"
               "    s[f'CustomPaperHeight{i}'] = h\n"
               "    s[f'CustomMetric{i}'] = metric\n"
               "    s[f'CustomPaperID{i}'] = pid\n"
               "with open(sys.argv[1], 'w') as f:\n"
               "    cp.write(f)\n",
               "'" + path.string() + "' '" + papers + "'");
    }
};

TEST_F(JorrelCapsTest, PaperTable) {
    Load();
    std::vector<WORD> papers(Caps(DC_PAPERS));
    ASSERT_EQ(papers.size(), 11u);
    Caps(DC_PAPERS, papers.data());
    // The order matters, because ids, sizes and names are matched by index: index 4 is id 9, 2100
    // x 2970 and "A4 (210 x 297 mm)".
    EXPECT_EQ(papers, (std::vector<WORD>{1, 6, 5, 8, 9, 11, 12, 13, 119, 120, 43}));
    std::vector<POINT> sizes(Caps(DC_PAPERSIZE));
    Caps(DC_PAPERSIZE, sizes.data());
    // Sizes are in tenths of a millimetre. Letter is listed in whole millimetres, 2160 x 2790,
    // where an exact conversion of 8.5 x 11 inches would give 2159 x 2794.
    const LONG expect[11][2] = {{2160, 2790}, {1400, 2160}, {2160, 3560}, {2970, 4200}, {2100, 2970}, {1480, 2100},
                                {2570, 3640}, {1820, 2570}, {2700, 3900}, {1950, 2700}, {1000, 1480}};
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(sizes[i].x, expect[i][0]) << i;
        EXPECT_EQ(sizes[i].y, expect[i][1]) << i;
    }
    auto names = Names(DC_PAPERNAMES, 64);
    ASSERT_EQ(names.size(), 11u);
    EXPECT_EQ(names[0], u"Letter (8.5 x 11 in)");
    EXPECT_EQ(names[4], u"A4 (210 x 297 mm)");
    EXPECT_EQ(names[10], u"はがき (100 x 148 mm)");
    std::vector<char16_t> ready(64, u'#');
    EXPECT_EQ(Caps(DC_MEDIAREADY, ready.data()), 1u);
    EXPECT_EQ(std::u16string(ready.data()), u"A4 (210 x 297 mm)");
    // This character started as '#', so a zero shows that the driver writes beyond the text up to
    // the end of the slot.
    EXPECT_EQ(ready[63], u'\0');
}

TEST_F(JorrelCapsTest, ScalarAnswers) {
    Load();
    // The extents pack the width into the low word and the height into the high word: 2970 | (4200
    // << 16) is 297 x 420 mm. DC_SIZE and DC_EXTRA add up to the 5096 bytes used for DEVMODE
    // buffers here. Capabilities the driver does not answer, such as 999, give GDI_ERROR.
    const struct {
        WORD cap;
        DWORD answer;
    } cases[] = {{DC_FIELDS, 0x13703},       {DC_MINEXTENT, 900 | (1400u << 16)}, {DC_MAXEXTENT, 2970 | (4200u << 16)},
                 {DC_DUPLEX, 1},             {DC_TRUETYPE, 1},                    {DC_EMF_COMPLIANT, 1},
                 {DC_COLLATE, 1},            {DC_PRINTRATEUNIT, 1},               {DC_SIZE, 220},
                 {DC_EXTRA, 4876},           {DC_VERSION, 0x401},                 {DC_DRIVER, 0x500},
                 {DC_ORIENTATION, 90},       {DC_COPIES, 999},                    {DC_FILEDEPENDENCIES, 0},
                 {DC_STAPLE, 0},             {DC_COLORDEVICE, 0},                 {DC_NUP, GDI_ERROR},
                 {DC_MEDIATYPES, GDI_ERROR}, {999, GDI_ERROR}};
    for (auto& c : cases) EXPECT_EQ(Caps(c.cap), c.answer) << c.cap;
    // Two resolutions come back as x and y pairs, so the buffer needs four values.
    LONG res[4] = {};
    EXPECT_EQ(Caps(DC_ENUMRESOLUTIONS, res), 2u);
    EXPECT_EQ(res[0], 600);
    EXPECT_EQ(res[1], 600);
    EXPECT_EQ(res[2], 300);
    EXPECT_EQ(res[3], 300);
    std::vector<BYTE> small(5096);
    auto* dm = reinterpret_cast<DEVMODEW*>(small.data());
    dm->dmSize = 220;
    // One byte less than the driver's 4876. The buffer itself has full size, so it is the stated
    // size that gets the DEVMODE turned down.
    dm->dmDriverExtra = 4875;
    EXPECT_EQ(Caps(DC_PAPERS, nullptr, dm), GDI_ERROR);
}

TEST_F(JorrelCapsTest, BinsFollowTheInstalledOptions) {
    Load();
    std::vector<WORD> bins(Caps(DC_BINS));
    Caps(DC_BINS, bins.data());
    EXPECT_EQ(bins, (std::vector<WORD>{7, 4, 1}));
    EXPECT_EQ(Names(DC_BINNAMES, 24), (std::vector<std::u16string>{u"自動選択", u"手差しトレイ", u"カセット1"}));
}

TEST_F(JorrelCapsTest, BinsWithCassettesTwoAndThree) {
    // The ini is written before the event runs. Cassette3 alone is set, yet two bins are expected
    // on top of the standard three.
    DriverIni("[DeviceOption]\r\nCassette3=1\r\n");
    Load();
    ASSERT_TRUE(event_(const_cast<LPWSTR>(kPrinter), PRINTER_EVENT_INITIALIZE, 0, 0));
    std::vector<WORD> bins(Caps(DC_BINS));
    ASSERT_EQ(bins.size(), 5u);
    Caps(DC_BINS, bins.data());
    EXPECT_EQ(bins, (std::vector<WORD>{7, 4, 1, 3, 2}));
    // Index 4 is bin id 2, so the id is not the cassette number in the name.
    EXPECT_EQ(Names(DC_BINNAMES, 24)[4], u"カセット3");
}

TEST_F(JorrelCapsTest, CustomPapersOfTheDevMode) {
    Load();
    LONG size = 5096;
    std::vector<BYTE> buf(5096);
    auto* dm = reinterpret_cast<DEVMODEW*>(buf.data());
    ASSERT_TRUE(convert_(const_cast<LPWSTR>(kPrinter), nullptr, dm, &size, CDM_DRIVER_DEFAULT));
    // Lays out one custom paper as the DEVMODE stores it: four 4-byte numbers and 32 characters,
    // 80 bytes together. A changed field would shift the second paper.
    struct Paper {
        LONG id, metric, w, h;
        char16_t name[32];
    };
    const Paper papers[2] = {{257, 0, 2000, 3000, u"Wide"}, {258, 1, 850, 1100, u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcd"}};
    // The paper records begin at byte 1096 of the DEVMODE, one after the other.
    std::memcpy(buf.data() + 1096, papers, sizeof papers);
    LONG two = 2;
    // The value 2 has to be in place at both offsets, 260 and 1080, before the driver is asked.
    std::memcpy(buf.data() + 260, &two, 4);
    std::memcpy(buf.data() + 1080, &two, 4);
    std::vector<WORD> ids(Caps(DC_PAPERS, nullptr, dm));
    // 11 papers of the fixed table plus the two from the DEVMODE, which follow at indexes 11 and
    // 12.
    ASSERT_EQ(ids.size(), 13u);
    Caps(DC_PAPERS, ids.data(), dm);
    EXPECT_EQ(ids[11], 257);
    EXPECT_EQ(ids[12], 258);
    std::vector<POINT> sizes(13);
    Caps(DC_PAPERSIZE, sizes.data(), dm);
    EXPECT_EQ(sizes[11].x, 2000);
    EXPECT_EQ(sizes[11].y, 3000);
    // Metric 1 means hundredths of an inch, while the answer is in tenths of a millimetre: 850 x
    // 2.54 = 2159 and 1100 x 2.54 = 2794. The first paper has metric 0 and passes unchanged.
    EXPECT_EQ(sizes[12].x, 2159);
    EXPECT_EQ(sizes[12].y, 2794);
    // The second name has 30 letters; with the blank and the opening bracket it reaches 32
    // characters, which leaves no room for the size.
    auto names = Names(DC_PAPERNAMES, 64, dm);
    EXPECT_EQ(names[11], u"Wide [200.0x300.0 mm]");
    // Name, blank and label cut to 32 characters.
    EXPECT_EQ(names[12], u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcd [");
}

TEST_F(JorrelCapsTest, CustomPapersOfThePerUserFile) {
    Load();
    // Must come before WriteUserFile, which finds its path through the "Settings" value.
    ASSERT_TRUE(event_(const_cast<LPWSTR>(kPrinter), PRINTER_EVENT_INITIALIZE, 0, 0));
    // The third paper repeats an id and the fourth has none of the custom range: both skipped.
    WriteUserFile("Card,1200,1800,0,257;Inch,400,800,1,258;Again,1000,1500,0,257;Bad,1000,1500,0,400;Last,3000,4300,0,259");
    auto names = Names(DC_PAPERNAMES, 64);
    // 11 fixed papers plus three of the five rows. Of the two rows with id 257 the first one,
    // Card, is kept.
    ASSERT_EQ(names.size(), 14u);
    EXPECT_EQ(names[11], u"Card [120.0x180.0 mm]");
    EXPECT_EQ(names[12], u"Inch [4.00x8.00 in]");
    EXPECT_EQ(names[13], u"Last [300.0x430.0 mm]");
    std::vector<POINT> sizes(14);
    Caps(DC_PAPERSIZE, sizes.data());
    // Given in hundredths of an inch: 400 x 2.54 = 1016 and 800 x 2.54 = 2032.
    EXPECT_EQ(sizes[12].x, 1016);
    EXPECT_EQ(sizes[12].y, 2032);
    // Metric sizes are held to the limits too.
    EXPECT_EQ(sizes[13].x, 2970);
    // The file asks for 3000 x 4300 and the answer is cut to the DC_MAXEXTENT values, while the
    // name checked above still shows 300.0x430.0.
    EXPECT_EQ(sizes[13].y, 4200);
}

// Six threads mix queries with and without custom papers, so a table shared between calls would
// show up as a wrong count or a wrong id.
TEST_F(JorrelCapsTest, ConcurrentQueriesSeeWholeTables) {
    Load();
    LONG size = 5096;
    std::vector<BYTE> withPapers(5096);
    auto* dm = reinterpret_cast<DEVMODEW*>(withPapers.data());
    ASSERT_TRUE(convert_(const_cast<LPWSTR>(kPrinter), nullptr, dm, &size, CDM_DRIVER_DEFAULT));
    LONG two = 2, ids[2] = {257, 258};
    std::memcpy(withPapers.data() + 260, &two, 4);
    std::memcpy(withPapers.data() + 1080, &two, 4);
    for (int i = 0; i < 2; ++i) {
        // Each record is 80 bytes long, with the id at its start, the width at byte 8 and the
        // height at byte 12.
        std::memcpy(withPapers.data() + 1096 + 80 * i, &ids[i], 4);
        LONG w = 2000, h = 3000;
        std::memcpy(withPapers.data() + 1096 + 80 * i + 8, &w, 4);
        std::memcpy(withPapers.data() + 1096 + 80 * i + 12, &h, 4);
    }
    // One counter per thread, so the threads need no lock; the result is read only after the
    // joins.
    std::vector<int> bad(6, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            HANDLE h = Open(PRINTER_ACCESS_USE);
            for (int i = 0; i < 30; ++i) {
                std::vector<BYTE> mine = withPapers;
                // Even and odd threads start on opposite kinds and switch on each round, so
                // queries expecting 13 and 11 papers are likely to overlap.
                bool custom = (i + t) % 2 == 0;
                DEVMODEW* d = custom ? reinterpret_cast<DEVMODEW*>(mine.data()) : nullptr;
                WORD papers[64] = {};
                DWORD n = caps_(h, const_cast<LPWSTR>(kPrinter), DC_PAPERS, papers, d);
                // The last custom id is checked as well as the count, to catch a table of the
                // right length whose end is not filled.
                if (n != (custom ? 13u : 11u) || papers[0] != 1 || (custom && papers[12] != 258)) ++bad[t];
            }
            ClosePrinter(h);
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(bad, std::vector<int>(6, 0));
}

}  // namespace
