// Profile files: Windows' reading rules as a table of cases, truncation results, writing and
// deleting, and the two file forms (ANSI code page 932 and UTF-16LE with a byte order mark).
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "machine.h"
#include "plat/test_files.h"
#include "winbase.h"
#include "winerror.h"

namespace {

using plenaro_test::MachineTest;
namespace fs = std::filesystem;

class CoreProfile : public MachineTest {
protected:
    void Put(const std::string& rel, const std::string& bytes) {
        std::ofstream(DriveC(rel), std::ios::binary) << bytes;
    }
    std::string Slurp(const std::string& rel) {
        std::ifstream in(DriveC(rel), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::u16string Get(const char16_t* app, const char16_t* key, const char16_t* def, DWORD size = 256,
                       const char16_t* file = u"C:\\ProgramData\\t.ini") {
        std::u16string buf(size + 4, u'#');
        DWORD n = GetPrivateProfileStringW(app, key, def, buf.data(), size, file);
        last_ = n;
        return buf.substr(0, n);
    }
    DWORD last_ = 0;
};

// Encodes UTF-8 text with python3's codec (the oracle for the file bytes).
std::string Encode(const std::string& utf8, const char* codec) {
    std::string cmd = std::string("python3 -c \"import sys; sys.stdout.buffer.write(sys.argv[1].encode('") + codec +
                      "'))\" '" + utf8 + "'";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    EXPECT_EQ(pclose(p), 0);
    return out;
}

const char kSample[] =
    "; a comment line\r\n"
    "[General]\r\n"
    "Name = Plenaro MFP  \r\n"
    "  Padded  =  both sides\t\r\n"
    "Quoted=\"  kept inside  \"\r\n"
    "Single='one'\r\n"
    "Half=\"open\r\n"
    "Mixed=\"a'\r\n"
    "Twice=\"\"x\"\"\r\n"
    "Empty=\r\n"
    "NoEquals\r\n"
    "Number=42\r\n"
    "Negative=-7\r\n"
    "Hex=0x1F\r\n"
    "Junk=12abc\r\n"
    "Word=abc\r\n"
    "Equals=a=b\r\n"
    "[ spaced section ]\r\n"
    "k=v\r\n"
    "[general]\r\n"
    "Name=second section of the same name\r\n"
    "Only=in second\r\n";

TEST_F(CoreProfile, ReadingRules) {
    Put("ProgramData/t.ini", kSample);
    struct Case {
        const char16_t* app;
        const char16_t* key;
        const char16_t* def;
        std::u16string expected;
    } cases[] = {
        {u"General", u"Name", u"d", u"Plenaro MFP"},           // value trimmed
        {u"GENERAL", u"name", u"d", u"Plenaro MFP"},           // names without regard to case
        {u"  General ", u" Name ", u"d", u"Plenaro MFP"},      // names asked for are trimmed too
        {u"General", u"Padded", u"d", u"both sides"},
        {u"General", u"Quoted", u"d", u"  kept inside  "},      // one pair of quotes taken off
        {u"General", u"Single", u"d", u"one"},
        {u"General", u"Half", u"d", u"\"open"},                 // a lone quote stays
        {u"General", u"Mixed", u"d", u"\"a'"},                  // quotes must match
        {u"General", u"Twice", u"d", u"\"x\""},                 // only one pair
        {u"General", u"Empty", u"d", u""},                      // present but empty: not the default
        {u"General", u"NoEquals", u"d", u"d"},                  // a line without '=' is no key
        {u"General", u"Equals", u"d", u"a=b"},                  // the first '=' splits
        {u"General", u"Missing", u"dflt", u"dflt"},
        {u"General", u"Missing", u"dflt  \t", u"dflt"},         // the default loses trailing blanks
        {u"General", u"Missing", u"  lead", u"  lead"},         // but not leading ones
        {u"General", u"Missing", nullptr, u""},                 // a null default is empty
        {u"spaced section", u"k", u"d", u"v"},
        {u"General", u"Only", u"d", u"d"},                      // only the first section of a name counts
        {u"NoSection", u"Name", u"d", u"d"},
        {u"General", u"; a comment line", u"d", u"d"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Get(c.app, c.key, c.def), c.expected)
            << std::string(c.app, c.app + std::u16string(c.app).size()) << "/"
            << std::string(c.key, c.key + std::u16string(c.key).size());
        EXPECT_EQ(last_, c.expected.size());
    }
}

TEST_F(CoreProfile, IntegerValues) {
    Put("ProgramData/t.ini", kSample);
    struct Case {
        const char16_t* key;
        INT def;
        UINT expected;
    } cases[] = {
        {u"Number", 5, 42u},
        {u"Negative", 5, static_cast<UINT>(-7)},
        {u"Hex", 5, 31u},
        {u"Junk", 5, 12u},   // digits up to the first other character
        {u"Word", 5, 0u},    // no digits at all: zero
        {u"Empty", 5, 5u},   // nothing written: the default
        {u"Missing", -3, static_cast<UINT>(-3)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetPrivateProfileIntW(u"General", c.key, c.def, u"C:\\ProgramData\\t.ini"), c.expected)
            << std::string(c.key, c.key + std::u16string(c.key).size());
}

TEST_F(CoreProfile, TruncationResults) {
    Put("ProgramData/t.ini", "[A]\r\nkey=abcdef\r\nk2=x\r\n[BB]\r\n[CCC]\r\n");
    // a value cut to size-1 returns size-1
    EXPECT_EQ(Get(u"A", u"key", u"", 4), u"abc");
    EXPECT_EQ(last_, 3u);
    EXPECT_EQ(Get(u"A", u"key", u"", 7), u"abcdef");
    EXPECT_EQ(Get(u"A", u"key", u"", 6), u"abcde");
    EXPECT_EQ(Get(u"A", u"missing", u"default", 4), u"def");
    EXPECT_EQ(Get(u"A", u"key", u"", 0), u"");

    // the section names: "A\0BB\0CCC\0\0" needs 11
    EXPECT_EQ(Get(nullptr, nullptr, nullptr, 11), std::u16string(u"A\0BB\0CCC\0", 9));
    EXPECT_EQ(last_, 9u);
    std::u16string buf(16, u'#');
    DWORD n = GetPrivateProfileSectionNamesW(buf.data(), 8, u"C:\\ProgramData\\t.ini");
    EXPECT_EQ(n, 6u);  // size-2
    EXPECT_EQ(buf.substr(0, 8), std::u16string(u"A\0BB\0C\0\0", 8));
    // the keys of a section in the same form
    EXPECT_EQ(Get(u"a", nullptr, nullptr, 64), std::u16string(u"key\0k2\0", 7));
    buf.assign(16, u'#');
    n = GetPrivateProfileStringW(u"A", nullptr, nullptr, buf.data(), 5, u"C:\\ProgramData\\t.ini");
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(buf.substr(0, 5), std::u16string(u"key\0\0", 5));
    // an empty list
    buf.assign(16, u'#');
    EXPECT_EQ(GetPrivateProfileStringW(u"BB", nullptr, nullptr, buf.data(), 16, u"C:\\ProgramData\\t.ini"), 0u);
    EXPECT_EQ(buf.substr(0, 2), std::u16string(u"\0\0", 2));

    // the section's lines
    buf.assign(32, u'#');
    n = GetPrivateProfileSectionW(u"A", buf.data(), 32, u"C:\\ProgramData\\t.ini");
    EXPECT_EQ(buf.substr(0, n + 1), std::u16string(u"key=abcdef\0k2=x\0\0", 17));
    n = GetPrivateProfileSectionW(u"A", buf.data(), 8, u"C:\\ProgramData\\t.ini");
    EXPECT_EQ(n, 6u);
    EXPECT_EQ(buf.substr(0, 8), std::u16string(u"key=ab\0\0", 8));

    // the ANSI form counts bytes the same way
    char a[16];
    EXPECT_EQ(GetPrivateProfileStringA("A", "key", "", a, 4, "C:\\ProgramData\\t.ini"), 3u);
    EXPECT_STREQ(a, "abc");
    EXPECT_EQ(GetPrivateProfileSectionNamesA(a, 8, "C:\\ProgramData\\t.ini"), 6u);
    EXPECT_EQ(std::string(a, 8), std::string("A\0BB\0C\0\0", 8));
}

TEST_F(CoreProfile, MissingFileGivesTheDefault) {
    EXPECT_EQ(Get(u"A", u"b", u"dflt", 64, u"C:\\ProgramData\\none.ini"), u"dflt");
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GetPrivateProfileIntW(u"A", u"b", 9, u"C:\\ProgramData\\none.ini"), 9u);
    EXPECT_EQ(Get(nullptr, nullptr, nullptr, 64, u"C:\\ProgramData\\none.ini"), u"");
}

TEST_F(CoreProfile, WritingAndDeleting) {
    const char16_t* file = u"C:\\ProgramData\\w.ini";
    ASSERT_TRUE(WritePrivateProfileStringW(u"Sec", u"Key", u"value", file));
    ASSERT_TRUE(WritePrivateProfileStringW(u"Sec", u"Other", u"2", file));
    ASSERT_TRUE(WritePrivateProfileStringW(u"Second", u"A", u"b", file));
    ASSERT_TRUE(WritePrivateProfileStringW(u"sec", u"KEY", u"changed", file));  // same key, its spelling kept
    EXPECT_EQ(Slurp("ProgramData/w.ini"), "[Sec]\r\nKey=changed\r\nOther=2\r\n[Second]\r\nA=b\r\n");
    // a null value deletes the key, a null key the section
    ASSERT_TRUE(WritePrivateProfileStringW(u"Sec", u"Other", nullptr, file));
    ASSERT_TRUE(WritePrivateProfileStringW(u"Sec", u"NotThere", nullptr, file));
    EXPECT_EQ(Slurp("ProgramData/w.ini"), "[Sec]\r\nKey=changed\r\n[Second]\r\nA=b\r\n");
    ASSERT_TRUE(WritePrivateProfileStringW(u"Sec", nullptr, nullptr, file));
    EXPECT_EQ(Slurp("ProgramData/w.ini"), "[Second]\r\nA=b\r\n");
    // a whole section at once
    ASSERT_TRUE(WritePrivateProfileSectionW(u"Second", u"x=1\0 y = 2 \0", file));
    EXPECT_EQ(Slurp("ProgramData/w.ini"), "[Second]\r\nx=1\r\ny=2\r\n");
    ASSERT_TRUE(WritePrivateProfileSectionW(u"Third", u"z=3\0", file));
    EXPECT_EQ(Get(u"Third", u"z", u"", 64, file), u"3");
    // a key added to a section goes after its last entry, not after blank lines
    Put("ProgramData/w.ini", "[S]\r\na=1\r\n\r\n[T]\r\nb=2\r\n");
    ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"c", u"3", file));
    EXPECT_EQ(Slurp("ProgramData/w.ini"), "[S]\r\na=1\r\nc=3\r\n\r\n[T]\r\nb=2\r\n");
    // the folder must exist
    EXPECT_FALSE(WritePrivateProfileStringW(u"S", u"c", u"3", u"C:\\NoDir\\w.ini"));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(WritePrivateProfileStringW(nullptr, u"c", u"3", file));
}

TEST_F(CoreProfile, RelativeNamesAndWinIni) {
    ASSERT_TRUE(WritePrivateProfileStringW(u"Devices", u"Plenaro", u"winspool,Ne00:", u"plenaro.ini"));
    EXPECT_TRUE(fs::exists(DriveC("Windows/plenaro.ini")));
    ASSERT_TRUE(WriteProfileStringW(u"windows", u"Device", u"Plenaro MFP,winspool,Ne00:"));
    EXPECT_EQ(Slurp("Windows/win.ini"), "[windows]\r\nDevice=Plenaro MFP,winspool,Ne00:\r\n");
    WCHAR buf[64];
    DWORD n = GetProfileStringW(u"Windows", u"device", u"", buf, 64);
    EXPECT_EQ(std::u16string(buf, n), u"Plenaro MFP,winspool,Ne00:");
    EXPECT_EQ(GetProfileIntW(u"windows", u"none", 4), 4u);
}

TEST_F(CoreProfile, Cp932FilesReadAndWriteInTheirForm) {
    // "[設定]\r\n名前=複合機\r\n" in code page 932 (python's codec)
    std::string ansi = Encode("[\xE8\xA8\xAD\xE5\xAE\x9A]\r\n\xE5\x90\x8D\xE5\x89\x8D=\xE8\xA4\x87\xE5\x90\x88\xE6\xA9\x9F\r\n"
                              "\xE8\xA1\xA8=\xE3\x82\xBD\r\n",
                              "cp932");
    Put("ProgramData/j.ini", ansi);
    const char16_t* file = u"C:\\ProgramData\\j.ini";
    EXPECT_EQ(Get(u"\u8a2d\u5b9a", u"\u540d\u524d", u"", 64, file), u"\u8907\u5408\u6a5f");
    // a trail byte 0x5C (the characters U+8868 and U+30BD) is not a backslash
    EXPECT_EQ(Get(u"\u8a2d\u5b9a", u"\u8868", u"", 64, file), u"\u30bd");
    char a[64];
    DWORD n = GetPrivateProfileStringA(Encode("\xE8\xA8\xAD\xE5\xAE\x9A", "cp932").c_str(),
                                       Encode("\xE5\x90\x8D\xE5\x89\x8D", "cp932").c_str(), "", a, 64,
                                       "C:\\ProgramData\\j.ini");
    EXPECT_EQ(std::string(a, n), Encode("\xE8\xA4\x87\xE5\x90\x88\xE6\xA9\x9F", "cp932"));
    // the ANSI form keeps double-byte characters whole when it must cut: 5 bytes leave room for 2 characters
    n = GetPrivateProfileStringA(Encode("\xE8\xA8\xAD\xE5\xAE\x9A", "cp932").c_str(),
                                 Encode("\xE5\x90\x8D\xE5\x89\x8D", "cp932").c_str(), "", a, 6, "C:\\ProgramData\\j.ini");
    EXPECT_EQ(std::string(a, n), Encode("\xE8\xA4\x87\xE5\x90\x88", "cp932"));
    // written back in code page 932
    ASSERT_TRUE(WritePrivateProfileStringW(u"\u8a2d\u5b9a", u"\u8272", u"\u767d\u9ed2", file));
    EXPECT_EQ(Slurp("ProgramData/j.ini"), ansi + Encode("\xE8\x89\xB2=\xE7\x99\xBD\xE9\xBB\x92\r\n", "cp932"));
    // a new file is ANSI too
    ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"k", u"\u3042", u"C:\\ProgramData\\new.ini"));
    EXPECT_EQ(Slurp("ProgramData/new.ini"), "[S]\r\nk=" + Encode("\xE3\x81\x82", "cp932") + "\r\n");
}

TEST_F(CoreProfile, Utf16FilesWithByteOrderMark) {
    std::string wide = "\xFF\xFE" + Encode("[S]\r\nName=\xE8\xA4\x87\xE5\x90\x88\xE6\xA9\x9F \xF0\x9F\x98\x80\r\n", "utf-16-le");
    Put("ProgramData/u.ini", wide);
    const char16_t* file = u"C:\\ProgramData\\u.ini";
    EXPECT_EQ(Get(u"s", u"name", u"", 64, file), u"\u8907\u5408\u6a5f \U0001F600");
    ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"Added", u"\u00e9", file));
    EXPECT_EQ(Slurp("ProgramData/u.ini"),
              "\xFF\xFE" + Encode("[S]\r\nName=\xE8\xA4\x87\xE5\x90\x88\xE6\xA9\x9F \xF0\x9F\x98\x80\r\nAdded=\xC3\xA9\r\n",
                                  "utf-16-le"));
}

}  // namespace

namespace {

TEST_F(CoreProfile, ChangesOnDiskAreSeenAtOnce) {
    Put("ProgramData/c.ini", "[S]\r\nk=one\r\n");
    Sleep(50);  // old enough to be kept between reads
    for (const char* v : {"one", "two", "six"}) {
        Put("ProgramData/c.ini", std::string("[S]\r\nk=") + v + "\r\n");  // same size each time
        std::u16string got = Get(u"S", u"k", u"", 64, u"C:\\ProgramData\\c.ini");
        EXPECT_EQ(got, std::u16string(v, v + 3));
        EXPECT_EQ(Get(u"S", u"k", u"", 64, u"C:\\ProgramData\\c.ini"), got);
    }
    ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"k", u"ten", u"C:\\ProgramData\\c.ini"));
    EXPECT_EQ(Get(u"S", u"k", u"", 64, u"C:\\ProgramData\\c.ini"), u"ten");
}

// The setting of a caller that alone changes its files: a file read just after a change is kept,
// the layer's own writes still show, and turning it off forgets what was read.
TEST_F(CoreProfile, FreshFilesKeptOnRequestStillShowTheLayersWrites) {
    const char16_t* file = u"C:\\ProgramData\\f.ini";
    PlatTestKeepFreshProfiles(TRUE);
    Put("ProgramData/f.ini", "[S]\r\nk=one\r\n");
    EXPECT_EQ(Get(u"S", u"k", u"", 64, file), u"one");
    ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"k", u"two", file));
    EXPECT_EQ(Get(u"S", u"k", u"", 64, file), u"two");
    EXPECT_EQ(Get(u"S", u"k", u"", 64, file), u"two");
    Put("ProgramData/f.ini", "[S]\r\nk=six\r\n");  // same size, maybe the same tick
    PlatTestKeepFreshProfiles(FALSE);
    EXPECT_EQ(Get(u"S", u"k", u"", 64, file), u"six");
}

}  // namespace

namespace {

// Random files of the characters that matter to the reader: whatever they hold, every read
// stays inside the caller's buffer and ends with its terminators.
TEST_F(CoreProfile, ArbitraryContentStaysInsideTheBuffers) {
    const char alphabet[] = "[]=;\"' \t\r\nabAB\x81\x5c\x95\xe0\xff\xfe\x00";
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (int round = 0; round < 200; ++round) {
        std::string bytes;
        if (round % 3 == 0) bytes = "\xFF\xFE";
        size_t len = next() % 200;
        for (size_t i = 0; i < len; ++i) bytes += alphabet[next() % (sizeof alphabet - 1)];
        Put("ProgramData/r.ini", bytes);
        for (DWORD size : {1u, 2u, 3u, 7u, 64u}) {
            std::u16string w(size + 8, u'#');
            DWORD n = GetPrivateProfileStringW(nullptr, nullptr, nullptr, w.data(), size, u"C:\\ProgramData\\r.ini");
            ASSERT_LE(n, size);
            ASSERT_EQ(w[size], u'#');
            n = GetPrivateProfileStringW(u"a", u"b", u"default", w.data(), size, u"C:\\ProgramData\\r.ini");
            ASSERT_LT(n, size);
            ASSERT_EQ(w[n], 0);
            ASSERT_EQ(w[size], u'#');
            n = GetPrivateProfileSectionW(u"a", w.data(), size, u"C:\\ProgramData\\r.ini");
            ASSERT_LE(n, size);
            ASSERT_EQ(w[size], u'#');
            std::string a(size + 8, '#');
            n = GetPrivateProfileStringA("a", nullptr, nullptr, a.data(), size, "C:\\ProgramData\\r.ini");
            ASSERT_LE(n, size);
            ASSERT_EQ(a[size], '#');
            n = GetPrivateProfileStringA("A", "B", "", a.data(), size, "C:\\ProgramData\\r.ini");
            ASSERT_LT(n, size);
            ASSERT_EQ(a[n], 0);
            ASSERT_EQ(a[size], '#');
        }
        ASSERT_TRUE(WritePrivateProfileStringW(u"a", u"b", u"c", u"C:\\ProgramData\\r.ini"));
        WCHAR v[8];
        EXPECT_EQ(GetPrivateProfileStringW(u"a", u"b", u"", v, 8, u"C:\\ProgramData\\r.ini"), 1u) << round;
    }
}

}  // namespace

namespace {

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// A list of names as GetPrivateProfileString gives it (terminated texts, one more at the end).
std::vector<std::string> Names(const char16_t* app, const char16_t* file) {
    std::u16string buf(1 << 16, u'\0');
    DWORD n = GetPrivateProfileStringW(app, nullptr, nullptr, buf.data(), static_cast<DWORD>(buf.size()), file);
    std::vector<std::string> out;
    for (size_t i = 0; i < n; i += std::u16string(buf.data() + i).size() + 1)
        out.emplace_back(buf.begin() + i, buf.begin() + i + std::u16string(buf.data() + i).size());
    return out;
}

// Windows reads a lone CR as a line end, and a line without '=' is neither a key nor listed.
TEST_F(CoreProfile, LoneCrEndsALineAndBareLinesAreNoKeys) {
    Put("ProgramData/cr.ini", "[A]\ra=1\rbare line\r\nb=2\n[B]\r\rc=3\r");
    const char16_t* file = u"C:\\ProgramData\\cr.ini";
    struct Case {
        const char16_t* app;
        const char16_t* key;
        const char16_t* expected;
    } cases[] = {
        {u"A", u"a", u"1"}, {u"A", u"b", u"2"}, {u"B", u"c", u"3"}, {u"A", u"bare line", u"dflt"}, {u"A", u"c", u"dflt"},
    };
    for (const auto& c : cases) EXPECT_EQ(Get(c.app, c.key, u"dflt", 64, file), c.expected);
    EXPECT_EQ(Names(nullptr, file), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(Names(u"A", file), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(GetPrivateProfileIntW(u"A", u"bare line", 7, file), 7u);
    // writing that name adds a key; the bare line stays as it was
    ASSERT_TRUE(WritePrivateProfileStringW(u"A", u"bare line", u"now", file));
    EXPECT_EQ(Get(u"A", u"bare line", u"dflt", 64, file), u"now");
    EXPECT_EQ(Slurp("ProgramData/cr.ini"), "[A]\r\na=1\r\nbare line\r\nb=2\r\nbare line=now\r\n[B]\r\n\r\nc=3\r\n");
}

// Writes replace the file whole: the old file keeps its permissions, no temporary file stays.
TEST_F(CoreProfile, WritesReplaceTheFileWhole) {
    Put("ProgramData/p.ini", "[S]\r\nk=1\r\n");
    fs::permissions(DriveC("ProgramData/p.ini"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"k", u"2", u"C:\\ProgramData\\p.ini"));
    EXPECT_EQ(Slurp("ProgramData/p.ini"), "[S]\r\nk=2\r\n");
    EXPECT_EQ(fs::status(DriveC("ProgramData/p.ini")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    for (const auto& e : fs::directory_iterator(DriveC("ProgramData"))) {
        std::string name = e.path().filename().string();
        EXPECT_TRUE(name == "p.ini" || name == ".p.ini.lock") << name;
    }
    // hidden stays hidden; a read-only file is not written
    ASSERT_TRUE(SetFileAttributesW(u"C:\\ProgramData\\p.ini", FILE_ATTRIBUTE_HIDDEN));
    ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"k", u"3", u"C:\\ProgramData\\p.ini"));
    EXPECT_EQ(GetFileAttributesW(u"C:\\ProgramData\\p.ini"), (DWORD)FILE_ATTRIBUTE_HIDDEN);
    ASSERT_TRUE(SetFileAttributesW(u"C:\\ProgramData\\p.ini", FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(WritePrivateProfileStringW(u"S", u"k", u"4", u"C:\\ProgramData\\p.ini"));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
    EXPECT_EQ(Slurp("ProgramData/p.ini"), "[S]\r\nk=3\r\n");
}

// Keys each writer adds to one section of one file.
void WriteKeys(const char* tag, int count, const char16_t* file) {
    for (int i = 0; i < count; ++i) {
        std::u16string key = Wide(std::string(tag) + std::to_string(i));
        if (!WritePrivateProfileStringW(u"Shared", key.c_str(), Wide(std::to_string(i * 7)).c_str(), file)) _exit(3);
    }
}

TEST_F(CoreProfile, TwoProcessesWritingOneFileLoseNoKey) {
    const char16_t* file = u"C:\\ProgramData\\both.ini";
    std::string seed = "[Shared]\r\n";
    for (int i = 0; i < 50; ++i) seed += "base" + std::to_string(i) + "=" + std::to_string(i) + "\r\n";
    Put("ProgramData/both.ini", seed);
    constexpr int kKeys = 300;
    std::fflush(nullptr);
    // The reader: keys that exist never read as the default, and a key once seen stays.
    pid_t reader = fork();
    ASSERT_GE(reader, 0);
    const fs::path done = Root() / "writers-done";
    if (reader == 0) {
        std::vector<bool> seen(2 * kKeys, false);
        // until the writers are done, at most 2000 rounds or a minute
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (int round = 0; round < 2000 && !fs::exists(done) && std::chrono::steady_clock::now() < deadline; ++round) {
            for (int i = 0; i < 50; ++i) {
                WCHAR buf[32];
                std::u16string key = Wide("base" + std::to_string(i));
                DWORD n = GetPrivateProfileStringW(u"Shared", key.c_str(), u"missing", buf, 32, file);
                if (std::u16string(buf, n) != Wide(std::to_string(i))) _exit(4);
            }
            for (int k = 0; k < 2 * kKeys; k += 13) {
                std::u16string key = Wide(std::string(k < kKeys ? "a" : "b") + std::to_string(k % kKeys));
                bool there = GetPrivateProfileIntW(u"Shared", key.c_str(), -1, file) != static_cast<UINT>(-1);
                if (seen[k] && !there) _exit(5);
                seen[k] = seen[k] || there;
            }
        }
        _exit(0);
    }
    pid_t writers[2];
    for (int w = 0; w < 2; ++w) {
        writers[w] = fork();
        ASSERT_GE(writers[w], 0);
        if (writers[w] == 0) {
            WriteKeys(w == 0 ? "a" : "b", kKeys, file);
            _exit(0);
        }
    }
    for (pid_t pid : {writers[0], writers[1], reader}) {
        if (pid == reader) std::ofstream{done};
        int status = -1;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "process " << pid << " status " << status;
    }
    std::vector<std::string> names = Names(u"Shared", file);
    EXPECT_EQ(names.size(), 50u + 2 * kKeys);
    for (int i = 0; i < kKeys; ++i) {
        for (const char* tag : {"a", "b"}) {
            std::u16string key = Wide(tag + std::to_string(i));
            EXPECT_EQ(GetPrivateProfileIntW(u"Shared", key.c_str(), -1, file), static_cast<UINT>(i * 7)) << tag << i;
        }
    }
}

TEST_F(CoreProfile, ThreadsWritingOneFileLoseNoKey) {
    const char16_t* file = u"C:\\ProgramData\\threads.ini";
    std::vector<std::thread> threads;
    std::atomic<int> failed{0};
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 60; ++i) {
                std::u16string key = Wide("t" + std::to_string(t) + "_" + std::to_string(i));
                std::u16string app = Wide("S" + std::to_string(i % 3));
                if (!WritePrivateProfileStringW(app.c_str(), key.c_str(), u"v", file)) ++failed;
                WCHAR buf[8];
                if (GetPrivateProfileStringW(app.c_str(), key.c_str(), u"", buf, 8, file) != 1) ++failed;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failed.load(), 0);
    size_t total = 0;
    for (const char16_t* app : {u"S0", u"S1", u"S2"}) total += Names(app, file).size();
    EXPECT_EQ(total, 6u * 60u);
}

}  // namespace
