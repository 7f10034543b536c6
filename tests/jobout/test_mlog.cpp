// The MLOG debug log of a copy of the library placed in the test's machine (never in build/bin,
// where every test's copy would start logging).
#include <gtest/gtest.h>

#include <windows.h>
#include <wchar16.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "kelbrin_util.h"
#include "pjlcontext.h"
#include "host.h"
#include "jobtest.h"
#include "machine.h"
#include "modules.h"
#include "plat/test_kernel.h"

namespace fs = std::filesystem;

namespace {

// The first call measures and the second fills. The length is passed explicitly, so no terminator
// is counted, and an empty string gives an empty result.
std::string Utf8(const std::u16string& s) {
    int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// Binary mode keeps each CR LF as it is on disk. A file that cannot be opened reads as empty.
std::string ReadBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Takes the bytes as UTF-16 units in the machine's own order, so it suits a little-endian host. An
// odd last byte is dropped.
std::u16string ReadUtf16(const fs::path& p) {
    std::string bytes = ReadBytes(p);
    std::u16string out(bytes.size() / 2, u'\0');
    memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

using plenaro_test::Proc;

// The library copy is loaded by Load() and not by SetUp, so that each test can arrange the folder,
// user name, clock and old files first. The tests then cause log lines through exports that have
// little other effect and read the file back.
class Mlog : public jobtest::LoadedCopyTest {
protected:
    void SetUp() override {
        LoadedCopyTest::SetUp();
        // A fixed clock makes the file name and the line prefix predictable: 18 December 2026 at
        // noon, with all smaller units zero.
        SYSTEMTIME st = {};
        st.wYear = 2026;
        st.wMonth = 12;
        st.wDay = 18;
        st.wHour = 12;
        PlatTestSetLocalTime(&st);
    }
    void Load() {
        // A fatal assertion in a helper only returns from that helper, so without this wrapper the
        // lookups below would go on with no library loaded.
        ASSERT_NO_FATAL_FAILURE(LoadCopy());
        // The functions are looked up by name in the loaded copy, so the calls reach the library
        // whose folder the test controls.
        freeBlock_ = Proc<void (*)(FAXPOOL*)>(lib_, "FreePjlCmdFAXBuffer");
        loadMyF_ = Proc<HMODULE (*)(LPCWSTR)>(lib_, "LoadLibraryMyF");
        limits_ = Proc<void (*)(DWORD, DWORD)>(lib_, "KelbrinTestSetLogLimits");
        ASSERT_TRUE(freeBlock_ && loadMyF_ && limits_);
    }
    // One log line "FreePjlCmdFAXBuffer: no block".
    void OneLine() { freeBlock_(nullptr); }
    fs::path MlogDir() const { return folder_ / "MLOG"; }
    std::string Program() const {
        WCHAR path[MAX_PATH] = {};
        DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
        return Utf8(std::u16string(path, n));
    }
    // Takes the part between the last backslash and the last dot: "C:\x\a.b.exe" gives "a.b".
    // Without a backslash, npos + 1 wraps to 0 and the whole name is used.
    std::string ProgramBase() const {
        std::string p = Program();
        p = p.substr(p.find_last_of('\\') + 1);
        return p.substr(0, p.find_last_of('.') == std::string::npos ? p.size() : p.find_last_of('.'));
    }
    // The default date is the day set in SetUp; a test that moves the clock must pass its own.
    fs::path LogFile(const std::string& date = "20261218") const {
        return MlogDir() / ("Kelbrin Call " + ProgramBase() + " " + date + ".LOG");
    }
    // Splits at CR LF. "a\r\n" gives one line, not a second empty one, while an unfinished last
    // line is kept, so "a\r\nb" gives two. A missing file gives none.
    std::vector<std::string> Lines() const {
        std::string text = Utf8(ReadUtf16(LogFile()));
        std::vector<std::string> lines;
        size_t pos = 0;
        while (pos < text.size()) {
            size_t end = text.find("\r\n", pos);
            if (end == std::string::npos) {
                lines.push_back(text.substr(pos));
                break;
            }
            lines.push_back(text.substr(pos, end - pos));
            pos = end + 2;
        }
        return lines;
    }
    void (*freeBlock_)(FAXPOOL*) = nullptr;
    HMODULE (*loadMyF_)(LPCWSTR) = nullptr;
    void (*limits_)(DWORD, DWORD) = nullptr;
};

TEST_F(Mlog, NothingWithoutTheFolder) {
    Load();
    // Drops what loading wrote to the debugger output, so that the check below sees only the
    // effect of the one line.
    PlatTestClearDebugOutput();
    OneLine();
    EXPECT_FALSE(fs::exists(MlogDir()));
    EXPECT_EQ(std::string(PlatTestDebugOutput()).find("Kelbrin:"), std::string::npos);
}

TEST_F(Mlog, PlainFileNamedMlogDoesNotSwitchItOn) {
    { std::ofstream(MlogDir()) << "x"; }
    Load();
    PlatTestClearDebugOutput();
    OneLine();
    EXPECT_TRUE(fs::is_regular_file(MlogDir()));
    EXPECT_EQ(ReadBytes(MlogDir()), "x");
    EXPECT_EQ(std::string(PlatTestDebugOutput()).find("Kelbrin:"), std::string::npos);
}

TEST_F(Mlog, StartsAtTheFirstLineAfterTheFolderAppears) {
    Load();
    OneLine();  // no folder yet: nothing
    fs::create_directory(MlogDir());
    PlatTestClearDebugOutput();
    OneLine();
    ASSERT_TRUE(fs::exists(LogFile())) << "expected " << LogFile();
    auto lines = Lines();
    // Exactly two: the start line and the line that caused it. The line from before the folder
    // existed is not held back and written later.
    ASSERT_EQ(lines.size(), 2u);
    const std::string prefix = "20261218 12:00:00:000[User] - ";
    EXPECT_EQ(lines[0], prefix + "Start LogOut - Call Module=" + Program());
    EXPECT_EQ(lines[1], prefix + "FreePjlCmdFAXBuffer: no block");
    // The same lines go to the debugger output, after the module name.
    std::string dbg = PlatTestDebugOutput();
    EXPECT_NE(dbg.find("Kelbrin:" + prefix + "Start LogOut - Call Module="), std::string::npos) << dbg;
    EXPECT_NE(dbg.find("Kelbrin:" + prefix + "FreePjlCmdFAXBuffer: no block\r\n"), std::string::npos) << dbg;
}

TEST_F(Mlog, Utf16LinesWithoutByteOrderMark) {
    fs::create_directory(MlogDir());
    PlatTestSetUserName(u"\u5c71\u7530");
    Load();
    OneLine();
    // Puts characters outside ASCII into the message as well as into the user name.
    loadMyF_(u"\u65e5\u672c.dll");
    // python3 decodes the file as UTF-16LE: no BOM, every line has the prefix and ends in CR LF.
    std::string script =
        "import re,sys\n"
        "b=open(sys.argv[1],'rb').read()\n"
        "t=b.decode('utf-16-le')\n"
        "assert not t.startswith('\\ufeff'), 'BOM'\n"
        "assert t.endswith('\\r\\n'), 'end'\n"
        "lines=t.split('\\r\\n')[:-1]\n"
        "assert '\\n' not in ''.join(lines) and '\\r' not in ''.join(lines), 'bare line end'\n"
        "for l in lines:\n"
        "  assert re.match(r'^\\d{8} \\d\\d:\\d\\d:\\d\\d:\\d{3}\\[\\u5c71\\u7530\\] - ', l), l\n"
        "assert any('\\u65e5\\u672c.dll' in l for l in lines), 'text'\n"
        "print('OK', len(lines))\n";
    fs::path py = Root() / "check.py";
    { std::ofstream(py) << script; }
    // The error stream is joined to the output, so a failed Python assertion appears in the test's
    // message.
    std::string out = plenaro_test::CommandOutput("python3 '" + py.string() + "' '" + LogFile().string() + "' 2>&1");
    // The line count follows "OK ", so only the first three characters are compared.
    EXPECT_EQ(out.substr(0, 3), "OK ") << out;
}

TEST_F(Mlog, AnsiLinesAreConvertedFromTheCodePage) {
    fs::create_directory(MlogDir());
    Load();
    auto chk = Proc<BOOL (*)(LPCSTR)>(lib_, "ChkIPv4");
    ASSERT_NE(chk, nullptr);
    chk("\x93\xfa\x96\x7b.1");  // two characters in code page 932
    auto lines = Lines();
    ASSERT_FALSE(lines.empty());
    // The expected bytes are the UTF-8 form of the same two characters, followed by the ASCII rest
    // unchanged. The 0 is the call's result for text that is no address.
    EXPECT_NE(lines.back().find("] - ChkIPv4(\xe6\x97\xa5\xe6\x9c\xac.1) = 0"), std::string::npos) << lines.back();
}

// The fax command block is personal data: the log gets its length and its destination groups only.
TEST_F(Mlog, FaxBlockGoesInAsItsLengthAndGroupsOnly) {
    fs::create_directory(MlogDir());
    Load();
    auto init = Proc<BOOL (*)(LPCWSTR, SPOOLCALLBACK, HANDLE)>(lib_, "InitPjlCmd");
    auto end = Proc<void (*)()>(lib_, "EndPjlCmd");
    auto hand = Proc<BOOL (*)(LPBYTE, DWORD)>(lib_, "SetPjlFaxCmd");
    ASSERT_TRUE(init && end && hand);
    ASSERT_TRUE(init(u"doc", nullptr, nullptr));
    const std::string block =
        "@PJL SET FAXTXREPORT = ON\r\n@PJL SET COVERPAGE = ON\r\n@PJL SET COVERSUBJECT = Zq7Subject\r\n"
        "@PJL SET FAXNUMBER=0311112222:Zq7Taro/Zq7Yamada,0455556666\r\n"
        "@PJL SET MAILADDRESS=TO:zq7a@example.jp,zq7b@example.jp,CC:zq7c@example.jp,BCC:zq7d@example.jp\r\n"
        "@PJL SET AFAXNUMBER=001,002\r\n";
    // The export takes a pointer to writable bytes, so the constant text is copied first.
    std::vector<BYTE> data(block.begin(), block.end());
    ASSERT_TRUE(hand(data.data(), (DWORD)data.size()));
    end();
    std::string all;
    for (const auto& line : Lines()) all += line + "\n";
    // The five groups are FAXNUMBER, TO, CC, BCC and AFAXNUMBER. Several addresses in one group
    // count once, and the report and cover page settings do not count.
    EXPECT_NE(all.find("] - SetPjlFaxCmd: " + std::to_string(block.size()) + " bytes, 5 destination groups\n"),
              std::string::npos)
        << all;
    // The last entry is "0311", the start of the first fax number, as a hex dump would show it;
    // the others would appear as plain text.
    for (const char* secret : {"Zq7", "zq7", "0311112222", "0455556666", "001,002", "30 33 31 31"})
        EXPECT_EQ(all.find(secret), std::string::npos) << secret;
}

// The page record is dumped 16 bytes a line, hex then the printable characters.
// While logging is off, a job call looks for the folder once: a folder made during the call
// starts the log from the next call on, or at once for a line of another thread.
TEST_F(Mlog, AJobCallLooksForTheFolderOnce) {
    Load();
    auto init = Proc<BOOL (WINAPI *)(LPCWSTR, SPOOLCALLBACK, HANDLE)>(lib_, "InitializeImage");
    auto xchg = Proc<BOOL (WINAPI *)(LPBYTE, DWORD)>(lib_, "XChgImage");
    auto term = Proc<BOOL (WINAPI *)(LPWSTR)>(lib_, "TerminateImage");
    ASSERT_TRUE(init && xchg && term);
    // The callback is a plain function pointer, so its lambda cannot capture; static variables can
    // be reached without a capture.
    static fs::path dir;
    static void (*oneLine)(FAXPOOL*);
    static int calls;
    // Assigned here and not in the declarations, because a static initialiser runs only once and a
    // repeated run would keep the old folder and function.
    dir = MlogDir();
    oneLine = freeBlock_;
    calls = 0;
    SPOOLCALLBACK spool = [](HANDLE, LPVOID, DWORD) {
        // Only the first block makes the folder and writes the two lines; later blocks are just
        // counted.
        if (calls++) return;
        fs::create_directory(dir);
        oneLine(nullptr);                                // this call found no folder: not logged
        std::thread([] { oneLine(nullptr); }).join();  // another thread's line starts the log
    };
    jobtest::Page page = jobtest::BlankPage(64, 8);
    auto buf = jobtest::BuildPageBuffer(jobtest::DefaultInfo(), jobtest::DefaultHeader(page), page);
    ASSERT_TRUE(init(u"doc", spool, nullptr));
    ASSERT_TRUE(xchg(buf.data(), (DWORD)buf.size()));
    // Without a callback no folder would have been made, and the checks below would have nothing
    // to show.
    ASSERT_GT(calls, 0);
    ASSERT_TRUE(term(nullptr));
    ASSERT_TRUE(init(u"doc", nullptr, nullptr));  // the next job logs
    ASSERT_TRUE(term(nullptr));
    auto lines = Lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_NE(lines[0].find("Start LogOut - Call Module="), std::string::npos);
    EXPECT_TRUE(lines[1].ends_with("] - FreePjlCmdFAXBuffer: no block")) << lines[1];
    int noBlock = 0, inits = 0;
    for (const auto& l : lines) {
        noBlock += l.ends_with("] - FreePjlCmdFAXBuffer: no block");
        inits += l.ends_with("] - InitializeImage");
    }
    // The one line is the other thread's; the callback's own line on the job's thread is absent.
    EXPECT_EQ(noBlock, 1);
    // Only the second job's call is logged, as the first ran before the folder existed.
    EXPECT_EQ(inits, 1);
}

TEST_F(Mlog, HexDumpOfThePageRecord) {
    fs::create_directory(MlogDir());
    Load();
    auto init = Proc<BOOL (WINAPI *)(LPCWSTR, SPOOLCALLBACK, HANDLE)>(lib_, "InitializeImage");
    auto xchg = Proc<BOOL (WINAPI *)(LPBYTE, DWORD)>(lib_, "XChgImage");
    auto term = Proc<BOOL (WINAPI *)(LPWSTR)>(lib_, "TerminateImage");
    ASSERT_TRUE(init && xchg && term);
    jobtest::Page page = jobtest::BlankPage(80, 4);  // bmWidth "P\0\0\0"
    PageInfo info = jobtest::DefaultInfo();
    info.DevId = 0x44434241;  // "ABCD", a kind that takes the printer path
    // Three bytes outside printable ASCII and one inside it, to test the text column at its edges.
    const BYTE reserved[4] = {0x7F, 0x80, 0xFF, '%'};
    memcpy(info.reserved1, reserved, 4);
    info.iBmpHdr.bmType = 0x0A0D5445;   // "ET\r\n"
    auto buf = jobtest::BuildPageBuffer(info, jobtest::DefaultHeader(page), page);
    ASSERT_TRUE(init(u"doc", nullptr, nullptr));
    // The result is not checked, because the test is only about what the call logs.
    xchg(buf.data(), (DWORD)buf.size());
    term(nullptr);
    auto lines = Lines();
    size_t at = 0;
    while (at < lines.size() && !lines[at].ends_with("] - PageInfo(128)")) ++at;
    // The caption must be followed by at least one dump line.
    ASSERT_LT(at + 1, lines.size());
    auto body = [&](size_t i) { return lines[i].substr(lines[i].find("] - ") + 4); };
    // Fields appear in memory order, low byte first: DevId 0x44434241 gives 41 42 43 44, bmType
    // 0x0A0D5445 gives 45 54 0D 0A, and width 80 gives 50 00 00 00. Unprintable bytes become
    // blanks, which keeps the text column 16 characters wide.
    EXPECT_EQ(body(at + 1), "41 42 43 44 7F 80 FF 25 45 54 0D 0A 50 00 00 00 ABCD   %ET  P   ");
    size_t header = at;
    while (header < lines.size() && !lines[header].ends_with("] - PageHeader+464(48)")) ++header;
    EXPECT_LT(header, lines.size()) << "the record after the user name and password fields";
}

TEST_F(Mlog, UserNameThatCannotBeHadIsHyphens) {
    fs::create_directory(MlogDir());
    PlatTestSetUserName(u"AVeryLongUserNameOfMoreThan29Chars");
    Load();
    OneLine();
    auto lines = Lines();
    ASSERT_FALSE(lines.empty());
    // The name of 34 characters is replaced as a whole by ten hyphens, not cut to fit.
    EXPECT_NE(lines.back().find("[----------] - FreePjlCmdFAXBuffer"), std::string::npos) << lines.back();
}

TEST_F(Mlog, LongMessageIsCutAndKeepsItsLineEnd) {
    fs::create_directory(MlogDir());
    Load();
    std::u16string name(3000, u'n');
    loadMyF_(name.c_str());
    auto lines = Lines();
    // The start line, the cut message and at least one line after it. If the cut had taken the
    // line end too, the next line would have run on into this one.
    ASSERT_GE(lines.size(), 3u);
    const std::string& line = lines[1];
    size_t msg = line.find("] - ");
    ASSERT_NE(msg, std::string::npos);
    // The text is all ASCII, so its UTF-8 size equals its character count; 4 is the length of "] -
    // ".
    EXPECT_EQ(line.size() - msg - 4, 1023u) << "1024 characters with the line feed";
    EXPECT_EQ(line.substr(msg + 4, 15), "LoadLibraryMyF(");
}

TEST_F(Mlog, CapCutsBackToTheLastBytesEndingWithTheNewLine) {
    fs::create_directory(MlogDir());
    Load();
    // The first value is the size at which the file is cut, the second the size it is cut back to,
    // both in bytes.
    limits_(4096, 2048);
    OneLine();
    std::uintmax_t small = fs::file_size(LogFile());
    EXPECT_LT(small, 4096u);
    // A file at the cap, then one line more.
    {
        std::ofstream out(LogFile(), std::ios::binary | std::ios::trunc);
        // 2048 letters of two bytes each make exactly 4096 bytes, the cap set above.
        for (int i = 0; i < 2048; ++i) out.write("A\0", 2);
    }
    OneLine();
    // The new line is counted within the 2048 bytes, not added on top of them.
    EXPECT_EQ(fs::file_size(LogFile()), 2048u);
    std::u16string text = ReadUtf16(LogFile());
    const std::u16string tail = u"] - FreePjlCmdFAXBuffer: no block\r\n";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    // Shows that older text still stands before the new line and that the cut fell between whole
    // UTF-16 units; a cut at an odd byte would read as 0x4100 here.
    EXPECT_EQ(text[0], u'A');
    // Below the cap nothing is cut.
    OneLine();
    EXPECT_GT(fs::file_size(LogFile()), 2048u);
    limits_(0, 0);
}

// Sets a file's last-write time to a local date and time of the layer's clock.
void SetLocalWriteTime(const std::u16string& path, WORD y, WORD m, WORD d, WORD h, WORD min) {
    SYSTEMTIME st = {};
    st.wYear = y;
    st.wMonth = m;
    st.wDay = d;
    st.wHour = h;
    st.wMinute = min;
    FILETIME local, utc;
    ASSERT_TRUE(SystemTimeToFileTime(&st, &local));
    // The time is given as local but SetFileTime takes UTC, so it is converted before use.
    ASSERT_TRUE(LocalFileTimeToFileTime(&local, &utc));
    // OPEN_EXISTING means that the caller must have created the file already.
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(SetFileTime(f, nullptr, nullptr, &utc));
    CloseHandle(f);
}

// Age is counted in calendar days against the clock of SetUp: 18 minus 8 is 10 and the file goes,
// whatever its hour, while 18 minus 9 is 9 and it stays.
TEST_F(Mlog, StartPrunesFilesTenOrMoreDaysOld) {
    fs::create_directory(MlogDir());
    struct Seed {
        const char* name;
        WORD y, m, d, h, min;
        bool kept;
    } seeds[] = {
        {"Kelbrin Call other 20261208.LOG", 2026, 12, 8, 12, 0, false},   // 10 days
        {"Kelbrin Call other 20261208b.LOG", 2026, 12, 8, 23, 59, false}, // 10 calendar days, 9.5 by the hour
        {"Kelbrin Call other 20261209.LOG", 2026, 12, 9, 0, 1, true},     // 9 days
        {"Kelbrin Call other 20261101.log", 2026, 11, 1, 8, 0, false},    // case of the extension does not matter
        {"Other Call other 20261101.LOG", 2026, 11, 1, 8, 0, true},       // another module's file
        {"Kelbrin notes 20261101.txt", 2026, 11, 1, 8, 0, true},          // not a log file
    };
    for (const auto& s : seeds) {
        { std::ofstream(MlogDir() / s.name) << "x"; }
        // The same folder as MlogDir(), written as the path that the Windows calls take. The seed
        // names are ASCII, so each char widens directly.
        std::u16string win = u"C:\\Program Files\\Qov\\Job\\MLOG\\";
        for (const char* p = s.name; *p; ++p) win.push_back(static_cast<char16_t>(*p));
        // The stream above is closed by its block first, since a later flush would replace the
        // time set here.
        SetLocalWriteTime(win, s.y, s.m, s.d, s.h, s.min);
    }
    Load();
    // Pruning happens when the log starts, so this first line triggers it, and the seeds have to
    // be in place before it.
    OneLine();
    for (const auto& s : seeds) EXPECT_EQ(fs::exists(MlogDir() / s.name), s.kept) << s.name;
    EXPECT_TRUE(fs::exists(LogFile()));
}

TEST_F(Mlog, CurrentFileIsNeverPruned) {
    // A clock years ahead of the files' real write times: only the current file survives.
    SYSTEMTIME st = {};
    st.wYear = 2040;
    st.wMonth = 3;
    st.wDay = 4;
    st.wHour = 5;
    PlatTestSetLocalTime(&st);
    fs::create_directory(MlogDir());
    { std::ofstream(MlogDir() / "Kelbrin Call other 20261218.LOG") << "x"; }
    Load();
    OneLine();
    // The file name follows the moved clock, 4 March 2040, so the default date does not apply.
    EXPECT_TRUE(fs::exists(LogFile("20400304")));
    EXPECT_FALSE(fs::exists(MlogDir() / "Kelbrin Call other 20261218.LOG"));
}

}  // namespace
