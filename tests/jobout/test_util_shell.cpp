// Browser and association lookups through HKEY_CLASSES_ROOT, and the documents folder.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include <windows.h>
#include <winspool.h>

#include "kelbrin_util.h"
#include "machine.h"
#include "modules.h"
#include "plat/test_ext.h"

namespace fs = std::filesystem;

namespace {

using plenaro_test::SetClassesDefault;

class UtilShell : public plenaro_test::MachineTest {};

TEST_F(UtilShell, DefaultBrowserFromTheOpenVerb) {
    // The buffer starts as "x", so the zero check below proves that a failed lookup empties it
    // instead of leaving the caller's old text.
    WCHAR buf[MAX_PATH] = u"x";
    EXPECT_FALSE(GetDefBrowser(buf));
    EXPECT_EQ(buf[0], 0);
    SetClassesDefault(u"HTTP\\shell\\open\\command", u"\"C:\\Program Files\\Quorrin\\quorrin.exe\" -osint -url \"%1\"");
    EXPECT_TRUE(GetDefBrowser(buf));
    EXPECT_EQ(std::u16string(buf), u"C:\\PROGRAM FILES\\QUORRIN\\QUORRIN.EXE");
}

TEST_F(UtilShell, DefaultBrowserFromTheNamedVerbWithoutQuotes) {
    // The default value of shell names the verb to read, so browse wins although open is
    // registered as well. The browse path has ".exe" in a folder name too, so the cut drops
    // ".bak\view.exe -new %1".
    SetClassesDefault(u"HTTP\\shell", u"browse");
    SetClassesDefault(u"HTTP\\shell\\open\\command", u"C:\\Other\\other.exe %1");
    SetClassesDefault(u"HTTP\\shell\\browse\\command", u"C:\\Tools\\view.exe.bak\\view.exe -new %1");
    WCHAR buf[MAX_PATH];
    EXPECT_TRUE(GetDefBrowser(buf));
    EXPECT_EQ(std::u16string(buf), u"C:\\TOOLS\\VIEW.EXE");  // cut after the first ".EXE"
    // An empty default counts as no verb name, and the lookup falls back to open.
    SetClassesDefault(u"HTTP\\shell", u"");
    EXPECT_TRUE(GetDefBrowser(buf));
    EXPECT_EQ(std::u16string(buf), u"C:\\OTHER\\OTHER.EXE");
}

TEST_F(UtilShell, DocumentsFolder) {
    char buf[MAX_PATH] = {};
    ASSERT_TRUE(GetMyDocumentFolder(buf));
    EXPECT_STRCASEEQ(buf, "C:\\Users\\User\\Documents");
}

}  // namespace
