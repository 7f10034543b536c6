// ShellExecuteEx of programs of the machine, and the version a test sets kept in the machine.
#include <windows.h>
#include <shellapi.h>

#include <fstream>
#include <string>

#include "internal/strings.h"
#include "machine.h"
#include "plat/test_ext.h"
#include "plat/test_kernel.h"
#include "process.h"

namespace fs = std::filesystem;

namespace {

// Starts programs of the machine through ShellExecuteExA and ShellExecuteExW and checks the
// process handle, exit code, error codes and message boxes that come back. SetUp copies the
// ext_child helper into the machine's System32 as tool.exe, names a report file for it in the
// environment and installs a responder that records the text of each message box in boxes_. A test
// then makes its calls and compares boxes_ and the text from Report() with what it expects. The
// last test sets a Windows version and product type and reads them back both through GetVersionExA
// and from the machine's version file.
class ShellExecTest : public plenaro_test::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        fs::create_directories(DriveC("Windows/System32"));
        fs::copy_file(fs::path(PLENARO_BIN_DIR) / "ext_child", DriveC("Windows/System32/tool.exe"),
                      fs::copy_options::overwrite_existing);
        out_ = Root() / "child-report.txt";
        ASSERT_TRUE(SetEnvironmentVariableW(u"EXT_CHILD_OUT", plat::FromUtf8(out_.string()).c_str()));
        // The lambda captures nothing so that it can be passed as a plain function pointer; the
        // fixture reaches it through the last argument.
        PlatTestSetMessageBoxResponder(
            [](HWND, LPCWSTR text, LPCWSTR, UINT, void* self) {
                static_cast<ShellExecTest*>(self)->boxes_.push_back(plat::ToUtf8(text));
                return IDOK;
            },
            this);
    }
    void TearDown() override {
        // The responder holds a pointer to this fixture, so it has to go before the fixture does.
        PlatTestSetMessageBoxResponder(nullptr, nullptr);
        SetEnvironmentVariableW(u"EXT_CHILD_OUT", nullptr);
        MachineTest::TearDown();
    }
    // Gives an empty string when the report does not exist, so a child that never wrote one shows
    // up as a failed find.
    std::string Report() {
        std::ifstream in(out_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    fs::path out_;
    std::vector<std::string> boxes_;
};

TEST_F(ShellExecTest, ProgramFoundByNameWithItsProcessHandle) {
    SHELLEXECUTEINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    // Neither folder nor extension is given and the case differs, so the lookup itself has to
    // arrive at tool.exe.
    info.lpFile = "TOOL";
    info.lpParameters = "--exit 0x1000040 \"a b\"";
    info.nShow = SW_HIDE;
    ASSERT_TRUE(ShellExecuteExA(&info));
    EXPECT_GT(reinterpret_cast<INT_PTR>(info.hInstApp), 32);
    ASSERT_NE(info.hProcess, nullptr);
    // The exit code and the report are complete only once the child has ended, so the wait comes
    // before both.
    ASSERT_EQ(WaitForSingleObject(info.hProcess, 20000), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    // The low byte alone would be 0x40.
    EXPECT_EQ(code, 0x1000040u) << "the full code, not its low byte";
    CloseHandle(info.hProcess);
    std::string r = Report();
    EXPECT_NE(r.find("argv=--exit\nargv=0x1000040\nargv=a b\n"), std::string::npos) << r;
    EXPECT_TRUE(boxes_.empty());

    // Without NOCLOSEPROCESS the handle is closed for the caller.
    SHELLEXECUTEINFOW w{};
    w.cbSize = sizeof w;
    w.lpFile = u"C:\\Windows\\System32\\tool.exe";
    w.lpVerb = u"open";
    ASSERT_TRUE(ShellExecuteExW(&w));
    EXPECT_EQ(w.hProcess, nullptr);
}

TEST_F(ShellExecTest, FailuresWithAndWithoutTheErrorBox) {
    struct Case {
        const char16_t* file;
        const char16_t* verb;
        DWORD error;
        INT_PTR code;
    } cases[] = {
        {u"nosuchtool", nullptr, ERROR_FILE_NOT_FOUND, SE_ERR_FNF},
        {u"C:\\NoFolder\\x.exe", nullptr, ERROR_PATH_NOT_FOUND, SE_ERR_PNF},
        {u"C:\\Windows\\System32\\tool.exe", u"print", ERROR_NO_ASSOCIATION, SE_ERR_NOASSOC},
    };
    for (const auto& c : cases) {
        for (ULONG mask : {static_cast<ULONG>(SEE_MASK_FLAG_NO_UI | SEE_MASK_NOCLOSEPROCESS),
                           static_cast<ULONG>(SEE_MASK_NOCLOSEPROCESS)}) {
            // Each case runs twice, so the boxes of the previous call must not be counted for this
            // one.
            boxes_.clear();
            SHELLEXECUTEINFOW w{};
            w.cbSize = sizeof w;
            w.fMask = mask;
            w.lpFile = c.file;
            w.lpVerb = c.verb;
            EXPECT_FALSE(ShellExecuteExW(&w));
            EXPECT_EQ(GetLastError(), c.error) << plat::ToUtf8(c.file);
            EXPECT_EQ(reinterpret_cast<INT_PTR>(w.hInstApp), c.code);
            EXPECT_EQ(w.hProcess, nullptr);
            EXPECT_EQ(boxes_.size(), (mask & SEE_MASK_FLAG_NO_UI) ? 0u : 1u);
        }
    }
    // A file that is no program opens only through an association.
    std::ofstream(DriveC("Windows/System32/notes.txt")) << "text";
    SHELLEXECUTEINFOW w{};
    w.cbSize = sizeof w;
    w.fMask = SEE_MASK_FLAG_NO_UI;
    w.lpFile = u"C:\\Windows\\System32\\notes.txt";
    EXPECT_FALSE(ShellExecuteExW(&w));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_ASSOCIATION));
    // Only the size changes from the call before, so the different error comes from the size
    // check.
    w.cbSize = 8;
    EXPECT_FALSE(ShellExecuteExW(&w));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(ShellExecTest, VersionAndProductTypeAreKeptInTheMachine) {
    OSVERSIONINFOEXA v{};
    // The size of the EX structure is what asks for the extra fields, wProductType among them.
    v.dwOSVersionInfoSize = sizeof v;
    ASSERT_TRUE(GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&v)));
    EXPECT_EQ(v.wProductType, VER_NT_WORKSTATION);
    PlatTestSetVersion(5, 2, 3790);
    PlatTestSetProductType(VER_NT_SERVER);
    ASSERT_TRUE(GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&v)));
    EXPECT_EQ(v.dwMajorVersion, 5u);
    EXPECT_EQ(v.dwMinorVersion, 2u);
    EXPECT_EQ(v.wProductType, VER_NT_SERVER);
    std::ifstream in(Root() / "system" / "version.txt");
    std::string line;
    std::getline(in, line);
    // The last number is the product type: VER_NT_SERVER is 3.
    EXPECT_EQ(line, "5 2 3790 3") << "what a program started now reads";
}

}  // namespace
