// A copy of the library loaded from a folder of the machine with an MLOG folder beside it: the log
// of a whole job holds neither the user name nor the password of the page header, nor the digest.
// This program does not link the library, so every call runs in the loaded copy.
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <vector>
#include <string>

#include "jobtest.h"
#include "kelbrin_job.h"
#include "machine.h"
#include "modules.h"

using namespace jobtest;

namespace {

class LibraryCopyTest : public plenaro_test::MachineTest {};

// Every log file as text (the files are UTF-16LE; the markers are ASCII).
std::string LogText(const std::filesystem::path& folder) {
    std::string text;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        auto bytes = ReadFileBytes(e.path());
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) text.push_back(bytes[i + 1] ? '?' : (char)bytes[i]);
    }
    return text;
}

// The forms in which a UTF-16 text would show in the log: plain, and in a hex dump as the bytes
// ("4D 00 61 00 ") or the character column ("M a "), a window of five characters at least.
std::vector<std::string> LogForms(const std::string& marker) {
    std::vector<std::string> forms{marker};
    for (size_t i = 0; i + 5 <= marker.size(); ++i) {
        std::string hex, chars;
        for (size_t k = i; k < i + 5; ++k) {
            char b[8];
            std::snprintf(b, sizeof(b), "%02X 00 ", (unsigned char)marker[k]);
            hex += b;
            chars += marker[k];
            chars += ' ';
        }
        forms.push_back(hex.substr(0, hex.size() - 1));
        forms.push_back(chars.substr(0, chars.size() - 1));
    }
    return forms;
}

TEST_F(LibraryCopyTest, LogOfAJobHoldsNoCredentials) {
    const auto folder = DriveC("Program Files/Qov/Kelbrin");
    std::filesystem::create_directories(folder / "MLOG");
    // The codec library too: without it there would be no digest to look for.
    for (const char* name : {"Kelbrin.dll", "Mistlan.dll", "Hollant.dll"}) plenaro_test::CopyBuiltModule(name, folder);

    HMODULE lib = LoadLibraryW(u"C:\\Program Files\\Qov\\Kelbrin\\Kelbrin.dll");
    ASSERT_NE(lib, nullptr) << GetLastError();
    auto init = plenaro_test::Proc<decltype(&InitializeImage)>(lib, "InitializeImage");
    auto xchg = plenaro_test::Proc<decltype(&XChgImage)>(lib, "XChgImage");
    auto term = plenaro_test::Proc<decltype(&TerminateImage)>(lib, "TerminateImage");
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
        digest = text;
        ASSERT_EQ(digest.size(), 64u) << "the codec library beside the copy makes the digest";
        // The name stands in its own line only, the password nowhere.
        const std::string stream = capture.All();
        const std::string line = "@PJL SET USERNAME = \"" + user + "\"\r\n";
        const size_t at = stream.find(line);
        EXPECT_NE(at, std::string::npos);
        EXPECT_EQ(stream.find(user, at + line.size()), std::string::npos);
        EXPECT_EQ(stream.find(user), at + line.size() - user.size() - 3);
        EXPECT_EQ(stream.find(password), std::string::npos);
    }
    FreeLibrary(lib);

    size_t logs = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder / "MLOG")) logs += e.is_regular_file();
    ASSERT_GT(logs, 0u) << "the copy did not log: the test would prove nothing";
    const std::string log = LogText(folder / "MLOG");
    EXPECT_NE(log.find("InitializeImage"), std::string::npos);
    std::vector<std::string> markers{user, password};
    markers.emplace_back(digest.begin(), digest.end());
    for (const auto& marker : markers) {
        for (const auto& form : LogForms(marker)) EXPECT_EQ(log.find(form), std::string::npos) << form;
        EXPECT_FALSE(TreeContains(folder / "MLOG", marker)) << "as single bytes: " << marker;
    }
}

}  // namespace
