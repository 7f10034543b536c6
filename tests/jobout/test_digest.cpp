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

TEST_F(Digest, EmptyPasswordGivesTheKey) {
    WithCodecBeside();
    Load();
    Open();
    std::string d = Digest2(1234);
    ASSERT_EQ(d.size(), 64u);
    EXPECT_EQ(d.substr(0, 32), KeyHalfHex("1234"));
    // The second half is the first XOR one mask byte.
    std::string check = CommandOutputLine("python3 -c \"import sys;d=bytes.fromhex(sys.argv[1]);"
                            "print(len({a^b for a,b in zip(d[:16],d[16:])}))\" " + d);
    EXPECT_EQ(check, "1");
    EXPECT_NE(Digest2(1235), d);
    // A negative length is the text of a signed number (GetDigest2 refuses it, the ANSI form not).
    char a[65] = {};
    EXPECT_TRUE(digestA2_(a, 64, -7));
    EXPECT_EQ(std::string(a).substr(0, 32), KeyHalfHex("-7"));
}

TEST_F(Digest, PasswordIsXoredWithTheKey) {
    WithCodecBeside();
    Load();
    Open();
    std::string key = Digest2(5000);
    end_();
    Open(u"secret");
    std::string withPassword = Digest2(5000);
    std::string plain = CommandOutputLine("python3 -c \"import sys;a=bytes.fromhex(sys.argv[1]);b=bytes.fromhex(sys.argv[2]);"
                            "print(bytes(x^y for x,y in zip(a,b)).hex())\" " + key + " " + withPassword);
    EXPECT_EQ(plain, std::string("736563726574") + std::string(52, '0'));
}

TEST_F(Digest, MatchesTheCodecExport) {
    WithCodecBeside();
    Load();
    Open(u"pw12");
    std::string ours = Digest2(77);
    HMODULE codec = LoadLibraryW(u"C:\\Program Files\\Qov\\Job\\Hollant.dll");
    ASSERT_NE(codec, nullptr);
    typedef int (*PFNENC)(const char*, int, const char*, int, char**, int*);
    typedef void (*PFNFREE)(void*);
    auto enc = Proc<PFNENC>(codec, "KsvPasswordEncryptWithStringA");
    auto fre = Proc<PFNFREE>(codec, "KsvCodecFree");
    ASSERT_TRUE(enc && fre);
    char* out = nullptr;
    int outLen = 0;
    ASSERT_EQ(enc("pw12", 4, "77", 2, &out, &outLen), 0);
    EXPECT_EQ(ours, std::string(out, outLen));
    fre(out);
    FreeLibrary(codec);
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
