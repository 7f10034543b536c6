// File associations from HKEY_CLASSES_ROOT and the path helpers.
#include <windows.h>
#include <shlwapi.h>

#include <fstream>
#include <string>

#include "internal/strings.h"
#include "machine.h"
#include "modules.h"

namespace {

// Checks how a file extension or class name is resolved to a program, and how the path helpers
// treat Windows paths. SetUp writes a small set of associations: an extension's default value
// names a class, and the class holds one command per verb. The association tests then query that
// set with different verbs and buffer sizes. The path helpers are tested on text alone, except for
// the existence check, which needs real files on the machine's drive.
class AssocTest : public plenaro_test::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        Default(u".txt", u"txtfile");
        Default(u"txtfile\\shell\\open\\command", u"\"C:\\Program Files\\Editor\\edit.exe\" \"%1\"");
        Default(u"txtfile\\shell\\print\\command", u"\"C:\\Program Files\\Editor\\edit.exe\" /p \"%1\"");
        Default(u".pic", u"picfile");
        // Stored as REG_EXPAND_SZ, so the query has to replace %SystemRoot% before returning the
        // path.
        Default(u"picfile\\shell\\open\\command", u"%SystemRoot%\\system32\\paint.exe \"%1\"", REG_EXPAND_SZ);
        Default(u".view", u"viewfile");
        // Unquoted, with a space in the path and no extension. Cutting at the first space would
        // give C:\Program, so the right answer depends on the file view.exe created below.
        Default(u"viewfile\\shell\\open\\command", u"C:\\Program Files\\Viewer\\view %1");
        Default(u".log", u"memo.exe %1", REG_SZ, u"\\shell\\open\\command");  // a shell key on the extension itself
        // The default value of the shell key names the verb to use when the caller gives none;
        // here that is opennew and not open.
        Default(u"HTTP\\shell", u"opennew");
        Default(u"HTTP\\shell\\opennew\\command", u"\"C:\\Program Files\\Browser\\browse.exe\" -nohome");
        // This class is never written, so the extension leads nowhere and must count as having no
        // association.
        Default(u".dangling", u"nosuchclass");
        std::filesystem::create_directories(DriveC("Program Files/Viewer"));
        std::ofstream(DriveC("Program Files/Viewer/view.exe")) << "x";
    }
    static void Default(const std::u16string& key, const std::u16string& value, DWORD type = REG_SZ,
                        const std::u16string& sub = u"") {
        plenaro_test::SetClassesDefault(key + sub, value, type);
    }
};

TEST_F(AssocTest, ExecutableAndCommandForExtensionAndVerb) {
    const HRESULT none = HRESULT_FROM_WIN32(ERROR_NO_ASSOCIATION);
    // A null verb asks for the default one, and a null result marks a query that must fail, for
    // which only the return code is compared.
    struct Case {
        ASSOCSTR what;
        const char16_t* assoc;
        const char16_t* verb;
        HRESULT hr;
        const char16_t* result;
    } cases[] = {
        {ASSOCSTR_EXECUTABLE, u".txt", u"open", S_OK, u"C:\\Program Files\\Editor\\edit.exe"},
        {ASSOCSTR_EXECUTABLE, u".TXT", nullptr, S_OK, u"C:\\Program Files\\Editor\\edit.exe"},
        {ASSOCSTR_COMMAND, u".txt", u"print", S_OK, u"\"C:\\Program Files\\Editor\\edit.exe\" /p \"%1\""},
        {ASSOCSTR_EXECUTABLE, u".pic", u"open", S_OK, u"C:\\Windows\\system32\\paint.exe"},
        {ASSOCSTR_EXECUTABLE, u".view", u"open", S_OK, u"C:\\Program Files\\Viewer\\view.exe"},
        {ASSOCSTR_EXECUTABLE, u".log", u"open", S_OK, u"memo.exe"},
        {ASSOCSTR_EXECUTABLE, u"HTTP", nullptr, S_OK, u"C:\\Program Files\\Browser\\browse.exe"},
        {ASSOCSTR_COMMAND, u"txtfile", u"open", S_OK, u"\"C:\\Program Files\\Editor\\edit.exe\" \"%1\""},
        {ASSOCSTR_EXECUTABLE, u".txt", u"edit", none, nullptr},
        {ASSOCSTR_EXECUTABLE, u".unknown", u"open", none, nullptr},
        {ASSOCSTR_EXECUTABLE, u".dangling", u"open", none, nullptr},
        {ASSOCSTR_EXECUTABLE, u".", u"open", none, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(plat::ToUtf8(c.assoc));
        WCHAR out[MAX_PATH] = {};
        DWORD cch = MAX_PATH;
        EXPECT_EQ(AssocQueryStringW(ASSOCF_NOTRUNCATE, c.what, c.assoc, c.verb, out, &cch), c.hr);
        if (c.result) {
            EXPECT_EQ(std::u16string(out), c.result);
            // Here the count includes the terminator on success, so memo.exe gives 9.
            EXPECT_EQ(cch, plat::Wcslen(c.result) + 1);
        }
    }
}

TEST_F(AssocTest, SizeProtocol) {
    const std::u16string full = u"C:\\Program Files\\Editor\\edit.exe";
    DWORD cch = 0;
    // Without a buffer the call only measures: S_FALSE and 33 characters, 32 for the path and one
    // for the terminator.
    EXPECT_EQ(AssocQueryStringW(0, ASSOCSTR_EXECUTABLE, u".txt", nullptr, nullptr, &cch), S_FALSE);
    EXPECT_EQ(cch, full.size() + 1);
    WCHAR small[8];
    cch = 8;
    EXPECT_EQ(AssocQueryStringW(ASSOCF_NOTRUNCATE, ASSOCSTR_EXECUTABLE, u".txt", nullptr, small, &cch), E_POINTER);
    EXPECT_EQ(cch, full.size() + 1);
    // The failed call left 33 in cch. Passing that on would claim more room than the 8 characters
    // in small and let the next call write past its end.
    cch = 8;
    EXPECT_EQ(AssocQueryStringW(0, ASSOCSTR_EXECUTABLE, u".txt", nullptr, small, &cch), S_OK);
    // Eight characters hold seven of text and the terminator, so the result is C:\Prog.
    EXPECT_EQ(std::u16string(small), full.substr(0, 7)) << "without the flag the text is cut";
    EXPECT_EQ(AssocQueryStringW(0, ASSOCSTR_EXECUTABLE, u".txt", nullptr, small, nullptr), E_INVALIDARG);
}

TEST(ShellPaths, HelpersOnWindowsPaths) {
    // An extension is looked for only in the last part of the path, so the dot in dir.d does not
    // count, and file.tar.gz gives .gz. A root has nothing to remove and reports FALSE, while a
    // bare file name becomes empty and reports TRUE.
    struct Case {
        const char16_t* path;
        const char16_t* name;
        const char16_t* ext;
        const char16_t* parent;  // after PathRemoveFileSpecW
        BOOL removed;
    } cases[] = {
        {u"C:\\Program Files\\Tool\\run.exe", u"run.exe", u".exe", u"C:\\Program Files\\Tool", TRUE},
        {u"C:\\file.tar.gz", u"file.tar.gz", u".gz", u"C:\\", TRUE},
        {u"C:\\dir.d\\noext", u"noext", u"", u"C:\\dir.d", TRUE},
        {u"C:\\", u"C:\\", u"", u"C:\\", FALSE},
        {u"name.txt", u"name.txt", u".txt", u"", TRUE},
        {u"\\top", u"top", u"", u"\\", TRUE},
        {u"C:\\Tool\\", u"Tool\\", u"", u"C:\\Tool", TRUE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(plat::ToUtf8(c.path));
        EXPECT_EQ(std::u16string(PathFindFileNameW(c.path)), c.name);
        EXPECT_EQ(std::u16string(PathFindExtensionW(c.path)), c.ext);
        WCHAR buf[MAX_PATH];
        // PathRemoveFileSpecW cuts the text in place, so it gets a copy; the extra 1 brings the
        // terminator along.
        std::char_traits<char16_t>::copy(buf, c.path, plat::Wcslen(c.path) + 1);
        EXPECT_EQ(PathRemoveFileSpecW(buf), c.removed);
        EXPECT_EQ(std::u16string(buf), c.parent);
    }
    WCHAR buf[MAX_PATH] = u"C:\\Data";
    // The leading backslash of the added part does not restart at the root or double the
    // separator.
    ASSERT_TRUE(PathAppendW(buf, u"\\sub\\file.ini"));
    EXPECT_EQ(std::u16string(buf), u"C:\\Data\\sub\\file.ini");
    // MAX_PATH letters leave no room even for their own terminator, so the append must fail and
    // leave the earlier path as it was.
    std::u16string longName(MAX_PATH, u'a');
    EXPECT_FALSE(PathAppendW(buf, longName.c_str())) << "the buffer holds MAX_PATH characters";
    EXPECT_EQ(std::u16string(buf), u"C:\\Data\\sub\\file.ini");
}

class PathExistsTest : public plenaro_test::MachineTest {};

TEST_F(PathExistsTest, FilesAndFoldersOfTheMachine) {
    std::filesystem::create_directories(DriveC("ProgramData/Office"));
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // checks run.
    std::ofstream(DriveC("ProgramData/Office/a.ini")) << "x";
    EXPECT_TRUE(PathFileExistsW(u"C:\\ProgramData\\Office"));
    // Folders and file name differ in case from what was created, and the lookup must still find
    // the file.
    EXPECT_TRUE(PathFileExistsW(u"c:\\programdata\\office\\A.INI"));
    EXPECT_FALSE(PathFileExistsW(u"C:\\ProgramData\\Office\\b.ini"));
    EXPECT_FALSE(PathFileExistsW(u""));
}

}  // namespace
