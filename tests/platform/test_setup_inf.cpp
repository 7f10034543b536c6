// The INF reader of the setup services against the table of INF cases that
// tests/common/inf/make_inf_cases.py writes with python's codecs (ANSI, UTF-16LE, CP932).
#include <windows.h>
#include <setupapi.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host.h"
#include "internal/strings.h"
#include "machine.h"

namespace fs = std::filesystem;

namespace {

// INF text and table cells are held as UTF-8 in the tests, while the W functions take and give
// UTF-16; U and W convert between the two.
std::string U(const std::u16string& s) { return plat::ToUtf8(s); }
std::u16string W(const std::string& s) { return plat::FromUtf8(s); }

// Each test gets a fresh run of the generator into Fixtures on drive C. Write adds files to that
// same folder through the host path, and Open reaches them through the Windows path C:\Fixtures.
class InfTest : public plenaro_test::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        fs::path out = DriveC("Fixtures");
        // The quotes keep a host path with spaces as one argument, and the 2>&1 added below puts
        // python's error text into the log that is printed on failure.
        std::string cmd = "python3 " PLENARO_SOURCE_DIR "/tests/common/inf/make_inf_cases.py '" + out.string() + "'";
        std::string log;
        ASSERT_EQ(plenaro_test::RunCommand(cmd + " 2>&1", &log), 0) << log;
    }
    void Write(const std::string& name, const std::string& bytes) {
        // Binary mode keeps CR, LF and encoded bytes exactly as given. The stream is a temporary,
        // so the file is flushed and closed when the statement ends, before a test opens it.
        std::ofstream(DriveC("Fixtures") / name, std::ios::binary) << bytes;
    }
    HINF Open(const std::string& name, DWORD style = INF_STYLE_WIN4, UINT* line = nullptr) {
        return SetupOpenInfFileW(W("C:\\Fixtures\\" + name).c_str(), nullptr, style, line);
    }
};

// What a row of the table asks for, read through the W functions.
std::string Lookup(HINF inf, const std::string& section, const std::string& key, const std::string& field) {
    INFCONTEXT ctx;
    if (!SetupFindFirstLineW(inf, W(section).c_str(), W(key).c_str(), &ctx)) return "<none>";
    if (field == "count") return std::to_string(SetupGetFieldCount(&ctx));
    DWORD index = static_cast<DWORD>(std::stoul(field)), need = 0;
    // With no buffer the call succeeds and reports the size in characters, terminator included.
    // The value "x" gives need 2; the second call fills both, and the resize drops the terminator
    // so that the result compares as plain text.
    if (!SetupGetStringFieldW(&ctx, index, nullptr, 0, &need)) return "<none>";
    std::u16string buf(need, u'\0');
    if (!SetupGetStringFieldW(&ctx, index, buf.data(), need, nullptr)) return "<size protocol broken>";
    buf.resize(need - 1);
    return U(buf);
}

// Columns 0 to 4 of a row are the file, section, key, field and expected result. The field is a
// number or the word count, as Lookup takes it.
TEST_F(InfTest, EveryTableCaseInEveryEncoding) {
    std::ifstream table(DriveC("Fixtures/cases.tsv"));
    ASSERT_TRUE(table);
    std::string row, lastFile;
    HINF inf = INVALID_HANDLE_VALUE;
    int rows = 0;
    while (std::getline(table, row)) {
        std::vector<std::string> c;
        std::stringstream ss(row);
        // getline yields no part after a trailing tab, so a row that expects an empty value splits
        // into four parts. The padding below makes c[4] exist and compare as "".
        for (std::string part; std::getline(ss, part, '\t');) c.push_back(part);
        while (c.size() < 6) c.push_back("");
        // Neighbouring rows of the same file share one handle; it is closed and replaced only when
        // the file name changes. The last handle is closed after the loop.
        if (c[0] != lastFile) {
            if (inf != INVALID_HANDLE_VALUE) SetupCloseInfFile(inf);
            inf = Open(c[0]);
            ASSERT_NE(inf, INVALID_HANDLE_VALUE) << c[0] << " error " << std::hex << GetLastError();
            lastFile = c[0];
        }
        EXPECT_EQ(Lookup(inf, c[1], c[2], c[3]), c[4]) << c[0] << " [" << c[1] << "] " << c[2] << " field " << c[3];
        ++rows;
    }
    if (inf != INVALID_HANDLE_VALUE) SetupCloseInfFile(inf);
    // An empty table would otherwise pass without having compared anything.
    EXPECT_GT(rows, 0);
}

TEST_F(InfTest, AnsiFormsGiveCp932TextAndSizesInBytes) {
    HINF inf = SetupOpenInfFileA("C:\\Fixtures\\tricky_cp932.inf", nullptr, INF_STYLE_WIN4, nullptr);
    ASSERT_NE(inf, INVALID_HANDLE_VALUE);
    INFCONTEXT ctx;
    ASSERT_TRUE(SetupFindFirstLineA(inf, "Cases", "StrKey", &ctx));
    DWORD need = 0;
    ASSERT_TRUE(SetupGetStringFieldA(&ctx, 1, nullptr, 0, &need));
    std::string maker = "\x83\x52\x81\x5B\x83\x94\x8A\x94\x8E\xAE\x89\xEF\x8E\xD0";  // the maker in CP932
    // The size counts bytes, not characters: the 14 bytes of the maker plus the terminator give
    // 15.
    EXPECT_EQ(need, maker.size() + 1);
    std::string buf(need, '\0');
    // One byte less than the reported size must already fail, which shows that the terminator is
    // really part of need.
    EXPECT_FALSE(SetupGetStringFieldA(&ctx, 1, buf.data(), need - 1, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    ASSERT_TRUE(SetupGetStringFieldA(&ctx, 1, buf.data(), need, nullptr));
    EXPECT_EQ(std::string(buf.c_str()), maker);
    // A key given in CP932 finds the line.
    ASSERT_TRUE(SetupFindFirstLineA(inf, "Manufacturer", maker.c_str(), &ctx));
    char text[256];
    // The context names the line, so the INF, section and key arguments stay null. The text is 26
    // bytes long and need is 27.
    ASSERT_TRUE(SetupGetLineTextA(&ctx, nullptr, nullptr, nullptr, text, sizeof text, &need));
    EXPECT_STREQ(text, "Models,NTamd64,NTamd64.6.0");
    EXPECT_EQ(need, strlen(text) + 1);
    SetupCloseInfFile(inf);
}

TEST_F(InfTest, LinesCountsIndexesAndSections) {
    HINF inf = Open("tricky.inf");
    ASSERT_NE(inf, INVALID_HANDLE_VALUE);
    EXPECT_EQ(SetupGetLineCountW(inf, u"Models.NTamd64"), 2);
    // The count for an unknown section is -1, not 0, so callers can tell it from a section without
    // lines.
    EXPECT_EQ(SetupGetLineCountW(inf, u"NoSuch"), -1);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SECTION_NOT_FOUND));
    // The repeated [cases] block adds its line at the end of [Cases].
    LONG n = SetupGetLineCountW(inf, u"CASES");
    INFCONTEXT ctx;
    // Line indexes start at 0, so n - 1 is the last line and n is the first index refused below.
    ASSERT_TRUE(SetupGetLineByIndexW(inf, u"Cases", static_cast<DWORD>(n - 1), &ctx));
    WCHAR key[64];
    // Field 0 is the key; the values of a line start at field 1.
    ASSERT_TRUE(SetupGetStringFieldW(&ctx, 0, key, 64, nullptr));
    EXPECT_EQ(std::u16string(key), u"Repeated");
    EXPECT_FALSE(SetupGetLineByIndexW(inf, u"Cases", static_cast<DWORD>(n), &ctx));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_LINE_NOT_FOUND));

    // Walking a section line by line reaches every line once, then ERROR_LINE_NOT_FOUND.
    ASSERT_TRUE(SetupFindFirstLineW(inf, u"Cases", nullptr, &ctx));
    // A null key finds the first line of the section, so one line is already counted before the
    // loop begins.
    LONG walked = 1;
    INFCONTEXT next;
    // The result goes to a second context, so ctx still names the last line found when the call
    // fails.
    while (SetupFindNextLine(&ctx, &next)) {
        ctx = next;
        ++walked;
    }
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_LINE_NOT_FOUND));
    EXPECT_EQ(walked, n);

    // The sections in the order first written, each once.
    std::vector<std::u16string> names;
    WCHAR name[64];
    // The index grows until the call fails, and the error is read straight after that to prove the
    // list ended rather than broke. The repeated [cases] block must not show up as a sixth name.
    for (UINT i = 0; SetupEnumInfSectionsW(inf, i, name, 64, nullptr); ++i) names.push_back(name);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
    std::vector<std::u16string> want = {u"Version", u"Manufacturer", u"Models.NTamd64", u"Cases", u"Strings"};
    EXPECT_EQ(names, want);

    // SetupGetLineText by section and key.
    WCHAR text[128];
    // Without a context the line is found by INF, section and key instead.
    ASSERT_TRUE(SetupGetLineTextW(nullptr, inf, u"Cases", u"Quoted", text, 128, nullptr));
    EXPECT_EQ(std::u16string(text), u"a, b,c");
    EXPECT_FALSE(SetupGetLineTextW(nullptr, inf, u"Cases", u"Missing", text, 128, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_LINE_NOT_FOUND));
    SetupCloseInfFile(inf);
}

TEST_F(InfTest, NextMatchLineAndKeylessLines) {
    Write("files.inf",
          "[Version]\r\nSignature=\"$Windows NT$\"\r\n[Files]\r\nA.dll\r\nB.dll , 1\r\nA.dll\r\n"
          "[Numbers]\r\nHex = 0x1F\r\nDec = 42\r\nBad = 4x\r\n");
    HINF inf = Open("files.inf");
    ASSERT_NE(inf, INVALID_HANDLE_VALUE);
    INFCONTEXT ctx, next;
    // A line without a key is found by its one value.
    ASSERT_TRUE(SetupFindFirstLineW(inf, u"Files", u"a.dll", &ctx));
    EXPECT_EQ(ctx.Line, 0u);
    ASSERT_TRUE(SetupFindNextMatchLineW(&ctx, u"A.DLL", &next));
    EXPECT_EQ(next.Line, 2u);
    EXPECT_FALSE(SetupFindNextMatchLineW(&next, u"A.DLL", &ctx));
    EXPECT_FALSE(SetupFindFirstLineW(inf, u"Files", u"B.dll", &ctx)) << "two values and no key: no key";
    INT v = 0;
    ASSERT_TRUE(SetupFindFirstLineW(inf, u"Numbers", u"Hex", &ctx));
    ASSERT_TRUE(SetupGetIntField(&ctx, 1, &v));
    // The 0x prefix is read as hexadecimal: 0x1F is 16 + 15 = 31.
    EXPECT_EQ(v, 31);
    ASSERT_TRUE(SetupFindFirstLineW(inf, u"Numbers", u"Dec", &ctx));
    ASSERT_TRUE(SetupGetIntField(&ctx, 1, &v));
    EXPECT_EQ(v, 42);
    ASSERT_TRUE(SetupFindFirstLineW(inf, u"Numbers", u"Bad", &ctx));
    // Digits followed by other text are refused as a whole; "4x" does not give 4.
    EXPECT_FALSE(SetupGetIntField(&ctx, 1, &v));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
    // The line has a single value, so field 2 lies beyond its end, which is a different error from
    // a value that cannot be read.
    EXPECT_FALSE(SetupGetStringFieldW(&ctx, 2, nullptr, 0, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    SetupCloseInfFile(inf);
}

TEST_F(InfTest, OpenFailures) {
    struct Case {
        const char* name;
        std::string bytes;
        DWORD style;
        DWORD error;
        UINT line;
    } cases[] = {
        {"before.inf", "; fine\r\nKey = value\r\n[Version]\r\n", INF_STYLE_WIN4, ERROR_EXPECTED_SECTION_NAME, 2},
        {"open.inf", "[Version]\r\nSignature=\"$Windows NT$\"\r\n[Broken\r\n", INF_STYLE_WIN4,
         ERROR_BAD_SECTION_NAME_LINE, 3},
        {"long.inf", "[" + std::string(256, 'S') + "]\r\n", INF_STYLE_OLDNT, ERROR_SECTION_NAME_TOO_LONG, 1},
        {"nosig.inf", "[Version]\r\nClass=Printer\r\n", INF_STYLE_WIN4, ERROR_WRONG_INF_STYLE, 0},
    };
    for (const auto& c : cases) {
        Write(c.name, c.bytes);
        // No case expects 99, so a match proves that the failing call wrote the line number, even
        // when that is 0.
        UINT line = 99;
        EXPECT_EQ(Open(c.name, c.style, &line), INVALID_HANDLE_VALUE) << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
        EXPECT_EQ(line, c.line) << c.name;
    }
    // Without the Windows 4 style the signature is not asked for.
    HINF inf = Open("nosig.inf", INF_STYLE_OLDNT);
    EXPECT_NE(inf, INVALID_HANDLE_VALUE);
    SetupCloseInfFile(inf);
    // A missing file in an existing folder and a missing folder are told apart by their errors.
    EXPECT_EQ(Open("missing.inf"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(SetupOpenInfFileW(u"C:\\NoFolder\\x.inf", nullptr, INF_STYLE_WIN4, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    // A class asked for must be the INF's class.
    EXPECT_EQ(SetupOpenInfFileW(u"C:\\Fixtures\\printer.inf", u"Net", INF_STYLE_WIN4, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_MISMATCH));
    inf = SetupOpenInfFileW(u"C:\\Fixtures\\printer.inf", u"printer", INF_STYLE_WIN4, nullptr);
    EXPECT_NE(inf, INVALID_HANDLE_VALUE);
    SetupCloseInfFile(inf);
    // A plain name is looked for in the INF folder.
    fs::create_directories(DriveC("Windows/INF"));
    fs::copy_file(DriveC("Fixtures/printer.inf"), DriveC("Windows/INF/plain.inf"));
    inf = SetupOpenInfFileW(u"plain.inf", nullptr, INF_STYLE_WIN4, nullptr);
    EXPECT_NE(inf, INVALID_HANDLE_VALUE);
    SetupCloseInfFile(inf);
    // Closed and unknown handles are refused, not followed.
    INFCONTEXT ctx;
    EXPECT_FALSE(SetupFindFirstLineW(inf, u"Version", nullptr, &ctx));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(InfTest, LineEndsAndContinuationEdges) {
    // Lone CR and LF line ends; a continued line whose next line is the last; a backslash in
    // quotes is no continuation; the directory of the INF itself is %01%.
    Write("ends.inf",
          "[Version]\rSignature=\"$Windows NT$\"\n[S]\r\nA = 1, \\\r\n 2\r\nB = \"ends\\\"\r\nC = x\r\n"
          "D = %01%\\f\r\nE = last, \\");
    HINF inf = Open("ends.inf");
    ASSERT_NE(inf, INVALID_HANDLE_VALUE);
    // The two physical lines join into "1, 2", so the second value is found on the same line.
    EXPECT_EQ(Lookup(inf, "S", "A", "2"), "2");
    EXPECT_EQ(Lookup(inf, "S", "B", "1"), "ends\\");
    // C is still a line of its own, which shows that the backslash inside the quotes of B did not
    // pull it in.
    EXPECT_EQ(Lookup(inf, "S", "C", "1"), "x");
    EXPECT_EQ(Lookup(inf, "S", "D", "1"), "C:\\Fixtures\\f");
    EXPECT_EQ(Lookup(inf, "S", "E", "1"), "last");
    // The comma before the final backslash opens a second, empty value, so the count is 2 although
    // the file ends there.
    EXPECT_EQ(Lookup(inf, "S", "E", "count"), "2");
    SetupCloseInfFile(inf);
}

}  // namespace
