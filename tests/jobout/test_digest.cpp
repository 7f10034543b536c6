// The digest, from a copy of the library placed in the test's machine, with and without the codec
// library beside it. The oracle: python3's hashlib over the key material, and the codec itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <windows.h>

#include "kelbrin_util.h"
#include "host.h"
#include "jobtest.h"
#include "machine.h"
#include "modules.h"
#include "pjlcontext.h"
#include "plat/test_kernel.h"
#include "plat/test_loader.h"

namespace fs = std::filesystem;

namespace {

using plenaro_test::CommandOutputLine;
using plenaro_test::Proc;

std::string Narrow(const WCHAR* w) {
    std::string s;
    for (; *w; ++w) s.push_back(static_cast<char>(*w));
    return s;
}

typedef BOOL (WINAPI *PFNINIT)(LPCWSTR, SPOOLCALLBACK, HANDLE);
typedef void (WINAPI *PFNEND)();
typedef BOOL (WINAPI *PFNDIGEST2)(LPWSTR, int, int);
typedef BOOL (WINAPI *PFNDIGESTA2)(LPSTR, int, int);

class Digest : public jobtest::LoadedCopyTest {
protected:
    void TearDown() override {
        if (lib_ && end_) end_();
        LoadedCopyTest::TearDown();
    }
    void WithCodecBeside() { plenaro_test::CopyBuiltModule("Hollant.dll", folder_); }
    void Load() {
        ASSERT_NO_FATAL_FAILURE(LoadCopy());
        init_ = Proc<PFNINIT>(lib_, "InitPjlCmd");
        end_ = Proc<PFNEND>(lib_, "EndPjlCmd");
        digest2_ = Proc<PFNDIGEST2>(lib_, "GetDigest2");
        digestA2_ = Proc<PFNDIGESTA2>(lib_, "GetDigestA2");
        ASSERT_TRUE(init_ && end_ && digest2_ && digestA2_);
    }
    void Open(const std::u16string& password = u"") {
        ASSERT_TRUE(init_(u"doc", nullptr, nullptr));
        // The copy's own context.
        auto context = Proc<PJLCMD* (WINAPI *)()>(lib_, "JobTestPjlContext");
        ASSERT_NE(context, nullptr);
        PJLCMD* ctx = context();
        ASSERT_NE(ctx, nullptr);
        std::char_traits<char16_t>::copy(ctx->cUserPassword, password.c_str(), password.size() + 1);
    }
    std::string Digest2(int length) {
        WCHAR buf[65] = {};
        EXPECT_TRUE(digest2_(buf, 64, length));
        return Narrow(buf);
    }
    PFNINIT init_ = nullptr;
    PFNEND end_ = nullptr;
    PFNDIGEST2 digest2_ = nullptr;
    PFNDIGESTA2 digestA2_ = nullptr;
};

// Key material of the string form: key prefix, key text, key suffix; the key's first half is its MD5.
std::string KeyHalfHex(const std::string& keyText) {
    return CommandOutputLine("python3 -c \"import hashlib,sys;print(hashlib.md5(('Pelvorn'+sys.argv[1]+'9461').encode())"
               ".hexdigest().upper())\" " + keyText);
}

// The digest as python's hashlib and the cipher's rule give it, for passwords up to the field's
// 32 characters and lengths of several digits; a negative length is the text of a signed number.
TEST_F(Digest, MatchesTheOracle) {
    WithCodecBeside();
    Load();
    struct Case {
        std::u16string password;
        std::string ascii;
        int length;
    } cases[] = {
        {u"", "", 1234},
        {u"", "", 2},
        {u"pw12", "pw12", 77},
        {u"secret", "secret", 5000},
        {u"0123456789abcdef0123456789ABCDEF", "0123456789abcdef0123456789ABCDEF", 4392960},
        {u"p w-1", "p w-1", 2147483647},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ascii + " " + std::to_string(c.length));
        Open(c.password);
        EXPECT_EQ(Digest2(c.length), jobtest::DigestOracle(c.ascii, c.length));
        char a[65] = {};
        EXPECT_TRUE(digestA2_(a, 64, -c.length));
        EXPECT_EQ(std::string(a), jobtest::DigestOracle(c.ascii, -(long long)c.length));
        end_();
    }
}

TEST_F(Digest, BufferLimitsAndShortLengths) {
    WithCodecBeside();
    Load();
    Open();
    WCHAR w[65];
    for (auto& c : w) c = u'x';
    EXPECT_FALSE(digest2_(w, 64, 1));
    for (auto c : w) EXPECT_EQ(c, u'x') << "length 1 leaves the buffer as it was";
    WCHAR small[65] = {};
    EXPECT_TRUE(digest2_(small, 10, 300));
    EXPECT_EQ(Narrow(small), KeyHalfHex("300").substr(0, 10));
    char a[16];
    memset(a, 'x', sizeof a);
    EXPECT_TRUE(digestA2_(a, 8, 300));
    EXPECT_EQ(std::string(a, 8), KeyHalfHex("300").substr(0, 8));
    EXPECT_EQ(a[8], 'x');
}

TEST_F(Digest, NoContextNoDigest) {
    WithCodecBeside();
    Load();
    char a[65] = {};
    EXPECT_FALSE(digestA2_(a, 64, 100));
    WCHAR w[65] = {};
    EXPECT_FALSE(digest2_(w, 64, 100));
}

TEST_F(Digest, CodecThatCannotBeLoaded) {
    // Not beside the library, not in the system folder, and not to be found by its plain name.
    PlatTestMakeLibraryMissing(u"Hollant.dll");
    Load();
    Open();
    WCHAR w[65] = {};
    EXPECT_FALSE(digest2_(w, 64, 100));
    EXPECT_EQ(w[0], 0);
}

TEST_F(Digest, CodecFromTheSystemFolder) {
    plenaro_test::CopyBuiltModule("Hollant.dll", DriveC("Windows/System32"));
    Load();
    Open();
    EXPECT_EQ(Digest2(100).substr(0, 32), KeyHalfHex("100"));
}

TEST_F(Digest, CodecWithoutTheCipherGivesNoText) {
    WithCodecBeside();
    PlatTestMakeProcMissing(u"Hollant.dll", "KsvPasswordEncryptWithStringA");
    Load();
    Open();
    WCHAR w[65] = {};
    EXPECT_TRUE(digest2_(w, 64, 100));
    EXPECT_EQ(w[0], 0);
}

TEST_F(Digest, NeitherPasswordNorDigestReachesTheLog) {
    WithCodecBeside();
    fs::create_directory(folder_ / "MLOG");
    Load();
    PlatTestClearDebugOutput();
    Open(u"Zq7Marker");
    std::string d = Digest2(4321);
    ASSERT_EQ(d.size(), 64u);
    std::string logged;
    for (const auto& e : fs::directory_iterator(folder_ / "MLOG")) {
        std::ifstream in(e.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) logged.push_back(bytes[i]);  // the ASCII of UTF-16LE
    }
    ASSERT_FALSE(logged.empty());
    EXPECT_NE(logged.find("KSVCODEC_SUCCESS"), std::string::npos) << "the result code is logged by name";
    EXPECT_EQ(logged.find("Zq7Marker"), std::string::npos);
    EXPECT_EQ(logged.find(d.substr(0, 16)), std::string::npos);
    EXPECT_EQ(logged.find(d.substr(32, 16)), std::string::npos);
    std::string dbg = PlatTestDebugOutput();
    EXPECT_EQ(dbg.find("Zq7Marker"), std::string::npos);
    EXPECT_EQ(dbg.find(d.substr(0, 16)), std::string::npos);
}

}  // namespace
