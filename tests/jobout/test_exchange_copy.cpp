// A copy of the library loaded from a folder of the machine with an MLOG folder beside it: the log
// of a whole job holds neither the user name nor the password of the page header, nor the digest.
// This program does not link the library, so every call runs in the loaded copy.
#include <windows.h>

#include <filesystem>
#include <string>

#include "jobtest.h"
#include "kelbrin_job.h"
#include "machine.h"

using namespace jobtest;

namespace {

class LibraryCopyTest : public plenaro_test::MachineTest {};

std::string AsUtf16(const std::string& ascii) {
    std::string out;
    for (char c : ascii) {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

TEST_F(LibraryCopyTest, LogOfAJobHoldsNoCredentials) {
    const auto folder = DriveC("Program Files/Qov/Kelbrin");
    std::filesystem::create_directories(folder / "MLOG");
    for (const char* name : {"Kelbrin.dll", "Mistlan.dll", "Hollant.dll"})
        if (std::filesystem::exists(plenaro_test::BinDir() / name))
            std::filesystem::copy_file(plenaro_test::BinDir() / name, folder / name);

    HMODULE lib = LoadLibraryW(u"C:\\Program Files\\Qov\\Kelbrin\\Kelbrin.dll");
    ASSERT_NE(lib, nullptr) << GetLastError();
    auto init = reinterpret_cast<decltype(&InitializeImage)>(GetProcAddress(lib, "InitializeImage"));
    auto xchg = reinterpret_cast<decltype(&XChgImage)>(GetProcAddress(lib, "XChgImage"));
    auto term = reinterpret_cast<decltype(&TerminateImage)>(GetProcAddress(lib, "TerminateImage"));
    ASSERT_TRUE(init && xchg && term);

    const std::string user = "MarkerUser4711", password = "MarkerPass0815";
    std::u16string digest;
    for (int devId : {208, PI_DEVID_FAX}) {
        Capture capture;
        Page page = TextPage(512, 256, 6);
        PageHeader h = DefaultHeader(page);
        h.IsSupportedPrinter = 1;
        SetText(h.FaxUserName, PH_FAXUSERNAME_CHARS, std::u16string(user.begin(), user.end()));
        SetText(h.UserPassword, PH_USERPASSWORD_CHARS, std::u16string(password.begin(), password.end()));
        auto buf = BuildPageBuffer(DefaultInfo(devId), h, page);
        ASSERT_TRUE(init(u"credentials", CaptureSpool, &capture));
        EXPECT_TRUE(xchg(buf.data(), (DWORD)buf.size()));
        EXPECT_TRUE(xchg(buf.data(), (DWORD)buf.size()));
        WCHAR text[65] = {};
        ASSERT_TRUE(term(text));
        if (text[0]) digest = text;
        EXPECT_NE(capture.All().find("@PJL SET USERNAME = \"" + user + "\"\r\n"), std::string::npos);
    }
    FreeLibrary(lib);

    size_t logs = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder / "MLOG")) logs += e.is_regular_file();
    ASSERT_GT(logs, 0u) << "the copy did not log: the test would prove nothing";
    for (const auto& marker : {user, password}) {
        EXPECT_FALSE(TreeContains(folder / "MLOG", marker)) << marker;
        EXPECT_FALSE(TreeContains(folder / "MLOG", AsUtf16(marker))) << marker;
    }
    if (!digest.empty()) {
        std::string ascii(digest.begin(), digest.end());
        EXPECT_FALSE(TreeContains(folder / "MLOG", AsUtf16(ascii)));
        EXPECT_FALSE(TreeContains(folder / "MLOG", ascii));
    }
}

}  // namespace
