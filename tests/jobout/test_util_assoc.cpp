// The executable of a file extension through HKEY_CLASSES_ROOT.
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

// Registers an extension in two steps, from the extension to a class name and from there to its
// open command, and expects GetExecutable to follow both and return the bare program path.
class UtilAssoc : public plenaro_test::MachineTest {};

TEST_F(UtilAssoc, ExecutableOfAnExtension) {
    SetClassesDefault(u".qdoc", u"Qov.Document");
    // The path contains a space, so the quotes, not the first space, mark its end.
    SetClassesDefault(u"Qov.Document\\shell\\open\\command", u"\"C:\\Viewer\\Doc View.exe\" \"%1\"");
    WCHAR buf[MAX_PATH] = {};
    EXPECT_TRUE(GetExecutable(u".qdoc", buf));
    EXPECT_EQ(std::u16string(buf), u"C:\\Viewer\\Doc View.exe");
    // Cleared so that the first result cannot pass for the second.
    memset(buf, 0, sizeof buf);
    EXPECT_TRUE(GetExecutable(u"qdoc", buf));
    EXPECT_EQ(std::u16string(buf), u"C:\\Viewer\\Doc View.exe");
    EXPECT_FALSE(GetExecutable(u".", buf));
    EXPECT_FALSE(GetExecutable(u"", buf));
    EXPECT_FALSE(GetExecutable(nullptr, buf));
    EXPECT_FALSE(GetExecutable(u".none", buf));
}

}  // namespace
