// Tokens, impersonation, the console session's user token and the user's environment block.
#include <windows.h>
#include <sddl.h>
#include <userenv.h>
#include <wtsapi32.h>

#include <algorithm>
#include <string>
#include <vector>

#include "internal/strings.h"
#include "machine.h"
#include "plat/test_ext.h"
#include "plat/test_kernel.h"

namespace {

// Checks which user a token stands for, and how that changes with impersonation, the SYSTEM
// account and the user at the console. UserOf and DwordInfo read a token, and the tests compare
// the results before and after switching state. The account the process runs as and the console
// user are set through the PlatTest calls, and asking for the console user's token succeeds only
// while the caller counts as SYSTEM. Order therefore matters: a token is fetched first, and
// impersonating or leaving SYSTEM comes after. The remaining tests use such tokens to build an
// environment block and to load a profile.
class SessionTest : public plenaro_test::MachineTest {
protected:
    // Gives the user as domain\name, or ? if the SID has no account. The size query is checked on
    // the way, so each use also tests that a null buffer fails and reports the length needed.
    static std::u16string UserOf(HANDLE token) {
        DWORD len = 0;
        EXPECT_FALSE(GetTokenInformation(token, TokenUser, nullptr, 0, &len));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
        std::vector<BYTE> buf(len);
        EXPECT_TRUE(GetTokenInformation(token, TokenUser, buf.data(), len, &len));
        // The SID lies inside buf, so the buffer has to stay alive until the lookup is done.
        PSID sid = reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid;
        WCHAR name[64], domain[64];
        DWORD cn = 64, cd = 64;
        SID_NAME_USE use;
        if (!LookupAccountSidW(nullptr, sid, name, &cn, domain, &cd, &use)) return u"?";
        return std::u16string(domain) + u"\\" + name;
    }
    // Only for classes whose value is exactly four bytes, such as the type, level or session; the
    // length check catches any other.
    static DWORD DwordInfo(HANDLE token, TOKEN_INFORMATION_CLASS cls) {
        DWORD v = 0, len = 0;
        EXPECT_TRUE(GetTokenInformation(token, cls, &v, sizeof v, &len));
        EXPECT_EQ(len, sizeof v);
        return v;
    }
};

TEST_F(SessionTest, ProcessTokenIsTheMachinesUser) {
    PlatTestSetComputerName(u"OFFICE-PC7");
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    EXPECT_EQ(UserOf(token), u"OFFICE-PC7\\User");
    EXPECT_EQ(DwordInfo(token, TokenType), static_cast<DWORD>(TokenPrimary));
    // An ordinary process sits in the console session, 1. The same query gives 0 once the process
    // runs as SYSTEM.
    EXPECT_EQ(DwordInfo(token, TokenSessionId), 1u);
    DWORD v, len;
    EXPECT_FALSE(GetTokenInformation(token, TokenImpersonationLevel, &v, sizeof v, &len))
        << "a primary token has no impersonation level";
    CloseHandle(token);
    EXPECT_FALSE(OpenProcessToken(reinterpret_cast<HANDLE>(0x1234), TOKEN_QUERY, &token));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(SessionTest, ThreadTokenOnlyWhileImpersonating) {
    HANDLE token = nullptr;
    // A thread has no token of its own until it impersonates. That is reported as ERROR_NO_TOKEN;
    // there is no fallback to the process token.
    EXPECT_FALSE(OpenThreadToken(GetCurrentThread(), TOKEN_ALL_ACCESS, TRUE, &token));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_TOKEN));
    // Puts an impersonation copy of the process token on this thread, so the user stays the same
    // and only the token type differs.
    ASSERT_TRUE(ImpersonateSelf(SecurityImpersonation));
    ASSERT_TRUE(OpenThreadToken(GetCurrentThread(), TOKEN_ALL_ACCESS, TRUE, &token));
    EXPECT_EQ(DwordInfo(token, TokenType), static_cast<DWORD>(TokenImpersonation));
    EXPECT_EQ(DwordInfo(token, TokenImpersonationLevel), static_cast<DWORD>(SecurityImpersonation));
    // This test sets no computer name, so only the part after the backslash is compared.
    EXPECT_EQ(UserOf(token).substr(UserOf(token).find(u'\\') + 1), u"User");

    HANDLE primary = nullptr;
    // Duplicating can change the type: a primary token comes out of an impersonation token.
    ASSERT_TRUE(DuplicateTokenEx(token, MAXIMUM_ALLOWED, nullptr, SecurityIdentification, TokenPrimary, &primary));
    EXPECT_EQ(DwordInfo(primary, TokenType), static_cast<DWORD>(TokenPrimary));
    HANDLE raised = nullptr;
    // A copy may not have a higher level than its source. Delegation is above the impersonation
    // level this token was opened with, so the request is refused.
    EXPECT_FALSE(DuplicateTokenEx(token, 0, nullptr, SecurityDelegation, TokenImpersonation, &raised));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_IMPERSONATION_LEVEL));
    CloseHandle(primary);
    CloseHandle(token);

    // Closing the token handle above did not end the impersonation; only this call takes the token
    // off the thread.
    ASSERT_TRUE(RevertToSelf());
    EXPECT_FALSE(OpenThreadToken(GetCurrentThread(), TOKEN_ALL_ACCESS, TRUE, &token));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_TOKEN));
}

TEST_F(SessionTest, ConsoleUserTokenOnlyForTheSystemAccount) {
    EXPECT_EQ(WTSGetActiveConsoleSessionId(), 1u);
    HANDLE token = nullptr;
    // Session 1 exists, but the caller is an ordinary user, and that alone is enough to refuse the
    // token.
    EXPECT_FALSE(WTSQueryUserToken(1, &token));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRIVILEGE_NOT_HELD));

    PlatTestSetRunAsSystem(TRUE);
    WCHAR name[64];
    DWORD size = 64;
    ASSERT_TRUE(GetUserNameW(name, &size));
    EXPECT_EQ(std::u16string(name), u"SYSTEM");
    HANDLE self = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &self));
    EXPECT_EQ(UserOf(self), u"NT AUTHORITY\\SYSTEM");
    // SYSTEM runs in session 0, while the token fetched below belongs to the user in session 1.
    EXPECT_EQ(DwordInfo(self, TokenSessionId), 0u);
    CloseHandle(self);

    ASSERT_TRUE(WTSQueryUserToken(1, &token)) << GetLastError();
    EXPECT_EQ(UserOf(token).substr(UserOf(token).find(u'\\') + 1), u"User") << "default: the machine's user";
    EXPECT_EQ(DwordInfo(token, TokenType), static_cast<DWORD>(TokenPrimary));
    EXPECT_EQ(DwordInfo(token, TokenSessionId), 1u);
    CloseHandle(token);

    // The console user is looked up at the time of the query, so a new token has to be fetched to
    // see the change.
    PlatTestSetConsoleUser(u"Taro");
    ASSERT_TRUE(WTSQueryUserToken(1, &token));
    EXPECT_EQ(UserOf(token).substr(UserOf(token).find(u'\\') + 1), u"Taro");
    CloseHandle(token);
    // The caller is still SYSTEM, so the error is now about the session having no user and not
    // about a missing privilege.
    EXPECT_FALSE(WTSQueryUserToken(2, &token));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_TOKEN));
    PlatTestSetConsoleUser(nullptr);
    EXPECT_FALSE(WTSQueryUserToken(1, &token));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_TOKEN)) << "nobody is logged on";

    // A SYSTEM process impersonating a user is no longer the system account.
    PlatTestSetConsoleUser(u"Taro");
    // The token must be fetched before impersonating, because the same query is refused
    // afterwards: the thread's token counts, not that of the process.
    ASSERT_TRUE(WTSQueryUserToken(1, &token));
    ASSERT_TRUE(ImpersonateLoggedOnUser(token));
    HANDLE other = nullptr;
    EXPECT_FALSE(WTSQueryUserToken(1, &other));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRIVILEGE_NOT_HELD));
    // Without this the thread would go on acting as Taro after the test has ended.
    RevertToSelf();
    CloseHandle(token);
}

TEST_F(SessionTest, EnvironmentBlockOfTheUser) {
    PlatTestSetComputerName(u"OFFICE-PC7");
    // Set in the process only, so finding it in a block shows that the process environment was
    // merged in.
    ASSERT_TRUE(SetEnvironmentVariableW(u"EXT_INHERITED", u"yes"));
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, &token));
    for (BOOL inherit : {FALSE, TRUE}) {
        SCOPED_TRACE(inherit);
        LPVOID env = nullptr;
        ASSERT_TRUE(CreateEnvironmentBlock(&env, token, inherit));
        std::vector<std::u16string> entries;
        // The block is a run of terminated strings closed by an empty one, as in A=1, B=2 and then
        // a lone terminator. Each step skips the text and its terminator. The entries are copied
        // because the block is destroyed right after.
        for (auto* p = static_cast<const char16_t*>(env); *p; p += plat::Wcslen(p) + 1) entries.push_back(p);
        ASSERT_TRUE(DestroyEnvironmentBlock(env));
        auto has = [&](const std::u16string& e) { return std::find(entries.begin(), entries.end(), e) != entries.end(); };
        EXPECT_TRUE(has(u"USERNAME=User"));
        EXPECT_TRUE(has(u"USERPROFILE=C:\\Users\\User"));
        EXPECT_TRUE(has(u"TEMP=C:\\Users\\User\\AppData\\Local\\Temp"));
        EXPECT_TRUE(has(u"COMPUTERNAME=OFFICE-PC7"));
        EXPECT_TRUE(has(u"SystemRoot=C:\\Windows"));
        EXPECT_EQ(has(u"EXT_INHERITED=yes"), inherit == TRUE);
        // Comparing neighbours is enough to prove the whole order. The names are cut at the equals
        // sign first, since that character sorts after digits: on full entries TEMP1=x would come
        // before TEMP=x, although the name TEMP is the smaller. The strict comparison also rules
        // out two names that differ only in case.
        for (size_t i = 1; i < entries.size(); ++i) {
            std::u16string a = entries[i - 1].substr(0, entries[i - 1].find(u'=')),
                           b = entries[i].substr(0, entries[i].find(u'='));
            for (auto& c : a) c = plat::FoldAscii(c);
            for (auto& c : b) c = plat::FoldAscii(c);
            EXPECT_LT(a, b) << "sorted by name without case";
        }
    }
    CloseHandle(token);
    // A null value removes the variable, so it does not leak into later tests in this process.
    SetEnvironmentVariableW(u"EXT_INHERITED", nullptr);
}

TEST_F(SessionTest, UserProfileLoadsForTheSystemAccount) {
    // Both settings have to be in place before the token query, which needs a SYSTEM caller and a
    // logged-on user.
    PlatTestSetConsoleUser(u"Guest2");
    PlatTestSetRunAsSystem(TRUE);
    HANDLE token = nullptr;
    ASSERT_TRUE(WTSQueryUserToken(1, &token));
    PROFILEINFOW info{};
    info.dwSize = sizeof info;
    // The token already identifies the user, yet the name in the structure is still required.
    EXPECT_FALSE(LoadUserProfileW(token, &info)) << "no user name";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    info.lpUserName = const_cast<LPWSTR>(u"Guest2");
    ASSERT_TRUE(LoadUserProfileW(token, &info)) << GetLastError();
    EXPECT_NE(info.hProfile, nullptr);
    EXPECT_TRUE(std::filesystem::is_directory(DriveC("Users/Guest2")));
    // The handle is the user's hive: values written there land under HKEY_USERS\<SID>.
    DWORD one = 1;
    ASSERT_EQ(RegSetValueExW(static_cast<HKEY>(info.hProfile), u"Seen", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4),
              ERROR_SUCCESS);
    // Large enough for any user: a SID is at most 8 + 15 * 4 = 68 bytes, and the structure ahead
    // of it adds 16 on a 64-bit build.
    BYTE tu[128];
    DWORD len = 0;
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, tu, sizeof tu, &len));
    LPWSTR sid = nullptr;
    ASSERT_TRUE(ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(tu)->User.Sid, &sid));
    HKEY hive = nullptr;
    // Opens the hive by its SID text and not through hProfile, so the value is read back along a
    // different path from the one that wrote it.
    EXPECT_EQ(RegOpenKeyExW(HKEY_USERS, sid, 0, KEY_READ, &hive), ERROR_SUCCESS);
    DWORD got = 0, size = sizeof got;
    EXPECT_EQ(RegQueryValueExW(hive, u"Seen", nullptr, nullptr, reinterpret_cast<BYTE*>(&got), &size), ERROR_SUCCESS);
    EXPECT_EQ(got, 1u);
    RegCloseKey(hive);
    LocalFree(sid);
    EXPECT_TRUE(UnloadUserProfile(token, info.hProfile));
    // The first unload used up the profile handle, so repeating it must fail.
    EXPECT_FALSE(UnloadUserProfile(token, info.hProfile));

    PlatTestSetRunAsSystem(FALSE);
    // The token is still open and the user name is still set, so the refusal can only come from
    // the caller no longer being SYSTEM.
    EXPECT_FALSE(LoadUserProfileW(token, &info));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRIVILEGE_NOT_HELD));
    CloseHandle(token);
}

}  // namespace
