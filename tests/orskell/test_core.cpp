// The program's text and file utilities and its OS code.
#include <gtest/gtest.h>

#include "orskell.h"
#include "orskell_test.h"
#include "plat/test_kernel.h"

namespace {

using orskell_test::WriteWinFile;

// CP932 characters whose trail byte is 0x5C, the backslash's code.
const std::string kHyo = "\x95\x5C";  // 表
const std::string kSo = "\x83\x5C";   // ソ

struct SplitCase {
    const char* text;
    char separator;
    BOOL skipEmpty;
    std::vector<std::string> tokens;
};

TEST(SplitQuoted, Table) {
    // Separators between quotes belong to the token, and quotes around a whole token are removed.
    // A quote that opens inside a token stays as text but still shields the space: ab"cd ef"gh
    // becomes the single token ab"cd efgh. An unclosed quote runs to the end of the text. With
    // skipEmpty FALSE a lone "," gives two empty tokens, while empty text gives none.
    const SplitCase cases[] = {
        {"/I a.inf  /C", ' ', TRUE, {"/I", "a.inf", "/C"}},
        {"/I \"C:\\Program Files\\Qov\\a.inf\" /C", ' ', TRUE, {"/I", "C:\\Program Files\\Qov\\a.inf", "/C"}},
        {"a,,b", ',', TRUE, {"a", "b"}},
        {"a,,b", ',', FALSE, {"a", "", "b"}},
        {"\"a,b\",c", ',', TRUE, {"a,b", "c"}},
        {"  x\t ", ' ', TRUE, {"x"}},
        {"\"\"", ' ', TRUE, {}},
        {"\"\"", ' ', FALSE, {""}},
        {"\"\"\"x\"\"\"", ' ', TRUE, {"x"}},
        {"ab\"cd ef\"gh", ' ', TRUE, {"ab\"cd efgh"}},
        {"\"open quote a b", ' ', TRUE, {"open quote a b"}},
        {",", ',', FALSE, {"", ""}},
        {"", ' ', FALSE, {}},
    };
    for (const auto& c : cases) {
        // The entry already in the array shows that tokens are appended, and that the result
        // counts only the added ones: "a,,b" with empties kept returns 3 while the array holds 4.
        CStringArray out = {"kept"};
        int n = SplitQuoted(c.text, c.separator, c.skipEmpty, out);
        std::vector<std::string> expected = {"kept"};
        expected.insert(expected.end(), c.tokens.begin(), c.tokens.end());
        EXPECT_EQ(n, int(c.tokens.size())) << c.text;
        EXPECT_EQ(out, expected) << c.text;
    }
    CStringArray out;
    EXPECT_EQ(SplitQuoted(nullptr, ' ', TRUE, out), 0);
    // The byte just before the closing quote is 0x5C, the second half of a double-byte character.
    // Read as a backslash it could escape the quote and merge both tokens into one.
    EXPECT_EQ(SplitQuoted(("\"" + kHyo + " " + kSo + "\" x").c_str(), ' ', TRUE, out), 2);
    EXPECT_EQ(out[0], kHyo + " " + kSo);
}

TEST(SplitFilePath, PartsAndDoubleByteNames) {
    struct Case {
        std::string path;
        DWORD parts;
        std::string expected;
    };
    // The part flags combine, and 0 returns the path unchanged. The folder part keeps its closing
    // separator, or just "C:" when no slash follows the drive. Only a dot after the last separator
    // starts an extension, and the last such dot counts, so name.tar.gz splits into name.tar and
    // .gz.
    const Case cases[] = {
        {"C:\\dir\\name.ext", ORSKL_PATH_FOLDER, "C:\\dir\\"},
        {"C:\\dir\\name.ext", ORSKL_PATH_NAME, "name"},
        {"C:\\dir\\name.ext", ORSKL_PATH_EXT, ".ext"},
        {"C:\\dir\\name.ext", ORSKL_PATH_NAME | ORSKL_PATH_EXT, "name.ext"},
        {"C:\\dir\\name.ext", ORSKL_PATH_FOLDER | ORSKL_PATH_NAME, "C:\\dir\\name"},
        {"C:\\dir\\name.ext", 0, "C:\\dir\\name.ext"},
        {"C:\\a.b\\name", ORSKL_PATH_EXT, ""},
        {"C:\\a.b\\name", ORSKL_PATH_NAME, "name"},
        {"name.tar.gz", ORSKL_PATH_NAME, "name.tar"},
        {"name.tar.gz", ORSKL_PATH_EXT, ".gz"},
        {"name.tar.gz", ORSKL_PATH_FOLDER, ""},
        {"C:name.inf", ORSKL_PATH_FOLDER, "C:"},
        {"C:/dir/x.inf", ORSKL_PATH_NAME | ORSKL_PATH_EXT, "x.inf"},
        {"C:\\" + kHyo + "\\" + kSo + ".inf", ORSKL_PATH_FOLDER, "C:\\" + kHyo + "\\"},
        {"C:\\" + kHyo + "\\" + kSo + ".inf", ORSKL_PATH_NAME, kSo},
        {"C:\\dir\\" + kSo, ORSKL_PATH_NAME | ORSKL_PATH_EXT, kSo},
    };
    for (const auto& c : cases) EXPECT_EQ(SplitFilePath(c.path.c_str(), c.parts), c.expected) << c.path << " " << c.parts;
}

TEST(IsCommandSafeName, Refusals) {
    struct Case {
        std::string name;
        bool safe;
    };
    // Under the usual Windows argument rules a backslash before a closing quote escapes it, which
    // is why a name ending in one is refused while leading backslashes pass. The longest accepted
    // name has 259 bytes, the same limit the command line applies to printer names.
    const Case cases[] = {
        {"Qov MF 4410", true},
        {"FILE:", true},
        {"\\\\server\\share", true},
        {"", false},
        {"a\"b", false},
        {"tab\there", false},
        {"bell\x07", false},
        {"C:\\dir\\", false},
        {"name" + kSo, true},  // its last byte is a trail byte, not a backslash
        {std::string(259, 'n'), true},
        {std::string(260, 'n'), false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsCommandSafeName(c.name), c.safe) << c.name;
}

class CheckExistentFileTest : public plenaro_test::MachineTest {};

TEST_F(CheckExistentFileTest, ExistenceAndWriteAccess) {
    ASSERT_TRUE(WriteWinFile("C:\\Data\\a.inf", "x"));
    BOOL write = FALSE;
    EXPECT_TRUE(CheckExistentFile("C:\\Data\\a.inf"));
    EXPECT_TRUE(CheckExistentFile("C:\\Data\\a.inf", &write));
    EXPECT_TRUE(write);
    EXPECT_TRUE(CheckExistentFile("C:\\Data"));
    // Starting from TRUE shows that a missing file resets the flag instead of leaving the caller's
    // old value.
    write = TRUE;
    EXPECT_FALSE(CheckExistentFile("C:\\Data\\missing.inf", &write));
    EXPECT_FALSE(write);
    EXPECT_FALSE(CheckExistentFile(""));

    ASSERT_TRUE(SetFileAttributesA("C:\\Data\\a.inf", FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(CheckExistentFile("C:\\Data\\a.inf", &write));
    EXPECT_FALSE(write);
    // Held open by another writer that lets others only read.
    ASSERT_TRUE(WriteWinFile("C:\\Data\\b.chm", "x"));
    // The handle must stay open during the check: its share mode makes a second open for writing
    // fail although the attributes allow it.
    HANDLE h = CreateFileA("C:\\Data\\b.chm", GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CheckExistentFile("C:\\Data\\b.chm", &write));
    EXPECT_FALSE(write);
    CloseHandle(h);
}

class OsCodeTest : public plenaro_test::MachineTest {};

TEST_F(OsCodeTest, VersionsMapToCodesAndNames) {
    struct Case {
        DWORD major, minor;
        DWORD code;
        const char* name;
    };
    // Versions from 6.1 upwards share one code and one name, so 6.3 and 10.0 are reported as 7.
    const Case cases[] = {
        {5, 2, 0xA08, "XP x64 Edition"}, {6, 0, 0xA10, "Vista x64"}, {6, 1, 0xA30, "7 x64"},
        {6, 3, 0xA30, "7 x64"},          {10, 0, 0xA30, "7 x64"},
    };
    for (const auto& c : cases) {
        orskell_test::SetOs(c.major, c.minor);
        EXPECT_EQ(GetOsVersionCode(), c.code) << c.major << "." << c.minor;
        EXPECT_STREQ(OsVersionName(c.code), c.name);
    }
    // The server codes are the workstation codes plus 0x400, for example 0xA08 + 0x400 = 0xE08.
    EXPECT_STREQ(OsVersionName(0xE08), "Server 2003 x64");
    EXPECT_STREQ(OsVersionName(0xE10), "Server 2008 x64");
    EXPECT_STREQ(OsVersionName(0xE30), "Server 2008 R2 x64");
    // An unknown code gives an empty string, not a null pointer. 0xA00 is what the three
    // workstation codes have in common, and it names no system by itself.
    EXPECT_STREQ(OsVersionName(0), "");
    EXPECT_STREQ(OsVersionName(0xA00), "");
}

}  // namespace
