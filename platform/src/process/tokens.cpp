// Access tokens, impersonation, the console session and the user's environment and profile.
#include <windows.h>
#include <userenv.h>
#include <wtsapi32.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "internal/paths.h"
#include "internal/strings.h"
#include "plat/test_ext.h"
#include "plat/test_kernel.h"
#include "plat/testing.h"
#include "process/objects.h"

namespace plat::proc {
namespace {

std::mutex g_lock;
std::optional<std::u16string> g_consoleUser;  // unset: the machine's user
// Tells apart the two meanings of an empty g_consoleUser: false means no test has chosen, so the
// machine's user is at the console; true means a test has put nobody there.
bool g_consoleSet = false;
// Null means the thread acts as the process. Being per thread, impersonation on one thread never
// shows in another.
thread_local std::shared_ptr<TokenObject> t_impersonation;

void ResetHook() {
    std::lock_guard<std::mutex> guard(g_lock);
    g_consoleUser.reset();
    g_consoleSet = false;
    t_impersonation.reset();
}
[[maybe_unused]] const bool g_registered = (PlatRegisterResetHook(ResetHook), true);

std::u16string UserName() {
    WCHAR name[UNLEN + 2] = {};
    DWORD size = UNLEN + 1;
    if (!GetUserNameW(name, &size)) return u"User";
    return name;
}

std::u16string ConsoleUser(bool& someone) {
    std::lock_guard<std::mutex> guard(g_lock);
    someone = true;
    if (g_consoleSet) {
        someone = g_consoleUser.has_value();
        return g_consoleUser.value_or(u"");
    }
    std::u16string me = UserName();
    // A process running as SYSTEM is a service, not the person at the desktop, so the default
    // console user is then User.
    return EqualsNoCase(me, u"SYSTEM") ? u"User" : me;
}

std::shared_ptr<TokenObject> Token(HANDLE h) { return LookupHandleAs<TokenObject>(h); }

bool Fail(DWORD err) {
    SetLastError(err);
    return false;
}

}  // namespace

// The name alone decides the account: SYSTEM gives session 0, where services live, and every other
// name gets a SID derived from it and session 1, the console session that
// WTSGetActiveConsoleSessionId reports.
Identity IdentityOfUser(const std::u16string& user) {
    Identity id;
    if (EqualsNoCase(user, u"SYSTEM")) {
        id.sid = sec::SystemSid();
        id.user = u"SYSTEM";
        id.session = 0;
    } else {
        id.sid = sec::UserSid(user);
        id.user = user;
        id.session = 1;
    }
    return id;
}

// Asked afresh on each call rather than stored, so it follows a change of the user name.
Identity ProcessIdentity() { return IdentityOfUser(UserName()); }

Identity CallerIdentity() {
    if (t_impersonation) return t_impersonation->id;
    return ProcessIdentity();
}

std::shared_ptr<TokenObject> MakeToken(const Identity& id, TOKEN_TYPE type, SECURITY_IMPERSONATION_LEVEL level,
                                       DWORD access) {
    auto t = std::make_shared<TokenObject>();
    t->id = id;
    t->type = type;
    t->level = level;
    t->access = access;
    return t;
}

}  // namespace plat::proc

using namespace plat::proc;

namespace {

std::u16string ProfileFolder(const Identity& id) {
    if (plat::sec::IsSystem(id.sid)) return u"C:\\Windows\\system32\\config\\systemprofile";
    return u"C:\\Users\\" + id.user;
}

// Loaded profiles: the HKEY_USERS key of each, as LoadUserProfile hands it out.
std::mutex g_profileLock;
std::vector<HKEY> g_profiles;

}  // namespace

extern "C" {

void PlatTestSetRunAsSystem(BOOL system) { PlatTestSetUserName(system ? u"SYSTEM" : u"User"); }

// A null or empty name means nobody is logged on, which makes WTSQueryUserToken fail with
// ERROR_NO_TOKEN.
void PlatTestSetConsoleUser(LPCWSTR user) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_consoleSet = true;
    if (user && *user) g_consoleUser = std::u16string(user);
    else g_consoleUser.reset();
}

HANDLE WINAPI GetCurrentProcess(void) { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)); }
HANDLE WINAPI GetCurrentThread(void) { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2)); }

BOOL WINAPI OpenProcessToken(HANDLE ProcessHandle, DWORD DesiredAccess, PHANDLE TokenHandle) {
    if (!TokenHandle) return Fail(ERROR_INVALID_PARAMETER);
    *TokenHandle = nullptr;
    auto st = ProcessOf(ProcessHandle);
    if (!st) return Fail(ERROR_INVALID_HANDLE);
    // For this process the identity is asked now, since Self leaves its own unset; for others it
    // is the one recorded at launch or by PlatTestAddProcessEntry.
    Identity id = st->self ? ProcessIdentity() : st->identity;
    *TokenHandle = plat::NewHandle(MakeToken(id, TokenPrimary, SecurityAnonymous, DesiredAccess));
    return TRUE;
}

BOOL WINAPI OpenThreadToken(HANDLE ThreadHandle, DWORD DesiredAccess, BOOL OpenAsSelf, PHANDLE TokenHandle) {
    if (!TokenHandle) return Fail(ERROR_INVALID_PARAMETER);
    *TokenHandle = nullptr;
    // Only the calling thread's pseudo handle is accepted, because the t_impersonation of another
    // thread cannot be reached from here.
    if (ThreadHandle != GetCurrentThread()) return Fail(ERROR_INVALID_HANDLE);
    if (!t_impersonation) return Fail(ERROR_NO_TOKEN);
    auto t = MakeToken(t_impersonation->id, TokenImpersonation, t_impersonation->level, DesiredAccess);
    *TokenHandle = plat::NewHandle(t);
    return TRUE;
}

BOOL WINAPI ImpersonateSelf(SECURITY_IMPERSONATION_LEVEL ImpersonationLevel) {
    if (ImpersonationLevel < SecurityAnonymous || ImpersonationLevel > SecurityDelegation)
        return Fail(ERROR_BAD_IMPERSONATION_LEVEL);
    // Copies the process's identity, not the one the thread may be impersonating now.
    t_impersonation = MakeToken(ProcessIdentity(), TokenImpersonation, ImpersonationLevel, TOKEN_ALL_ACCESS);
    return TRUE;
}

BOOL WINAPI ImpersonateLoggedOnUser(HANDLE hToken) {
    auto t = Token(hToken);
    if (!t) return Fail(ERROR_INVALID_HANDLE);
    // The thread gets a token of its own, so closing hToken later does not affect it. A primary
    // token has no impersonation level that counts and is treated as SecurityImpersonation; an
    // impersonation token keeps its level.
    t_impersonation = MakeToken(t->id, TokenImpersonation,
                                t->type == TokenPrimary ? SecurityImpersonation : t->level, TOKEN_ALL_ACCESS);
    return TRUE;
}

BOOL WINAPI RevertToSelf(void) {
    t_impersonation.reset();
    return TRUE;
}

BOOL WINAPI DuplicateTokenEx(HANDLE hExistingToken, DWORD dwDesiredAccess, LPSECURITY_ATTRIBUTES lpTokenAttributes,
                             SECURITY_IMPERSONATION_LEVEL ImpersonationLevel, TOKEN_TYPE TokenType,
                             PHANDLE phNewToken) {
    if (!phNewToken) return Fail(ERROR_INVALID_PARAMETER);
    *phNewToken = nullptr;
    auto t = Token(hExistingToken);
    if (!t) return Fail(ERROR_INVALID_HANDLE);
    if (TokenType != TokenPrimary && TokenType != TokenImpersonation) return Fail(ERROR_INVALID_PARAMETER);
    // Levels rise from anonymous (0) through identification (1) and impersonation (2) to
    // delegation (3). An identification token asked for at impersonation level is refused below,
    // since 2 > 1. Primary sources skip that second test: OpenProcessToken and WTSQueryUserToken
    // give them SecurityAnonymous, so it would refuse every higher level.
    if (ImpersonationLevel < SecurityAnonymous || ImpersonationLevel > SecurityDelegation)
        return Fail(ERROR_BAD_IMPERSONATION_LEVEL);
    // An impersonation token cannot be raised above its own level.
    if (t->type == TokenImpersonation && ImpersonationLevel > t->level) return Fail(ERROR_BAD_IMPERSONATION_LEVEL);
    DWORD access = dwDesiredAccess ? dwDesiredAccess : t->access;
    *phNewToken = plat::NewHandle(MakeToken(t->id, TokenType, ImpersonationLevel, access));
    return TRUE;
}

BOOL WINAPI GetTokenInformation(HANDLE TokenHandle, TOKEN_INFORMATION_CLASS TokenInformationClass,
                                LPVOID TokenInformation, DWORD TokenInformationLength, PDWORD ReturnLength) {
    auto t = Token(TokenHandle);
    if (!t) return Fail(ERROR_INVALID_HANDLE);
    if (!ReturnLength) return Fail(ERROR_INVALID_PARAMETER);
    // Serves the fixed-size classes. The needed size is stored even when the buffer is missing or
    // too small, so a caller can ask once for the size and again for the data.
    auto put = [&](const void* data, DWORD size) -> BOOL {
        *ReturnLength = size;
        if (!TokenInformation || TokenInformationLength < size) return Fail(ERROR_INSUFFICIENT_BUFFER);
        std::memcpy(TokenInformation, data, size);
        return TRUE;
    };
    switch (TokenInformationClass) {
        case TokenUser: {
            // The SID's bytes follow the TOKEN_USER in the same buffer. On a 64-bit build, with a
            // 16-byte TOKEN_USER and a 28-byte SID, 44 bytes are needed and the SID starts at
            // offset 16.
            DWORD size = static_cast<DWORD>(sizeof(TOKEN_USER) + t->id.sid.size());
            *ReturnLength = size;
            if (!TokenInformation || TokenInformationLength < size) return Fail(ERROR_INSUFFICIENT_BUFFER);
            auto* base = static_cast<BYTE*>(TokenInformation);
            std::memcpy(base + sizeof(TOKEN_USER), t->id.sid.data(), t->id.sid.size());
            // The SID pointer leads into the caller's own buffer, so the result is valid only
            // while that buffer stays where it is. The structure is copied in with memcpy because
            // the buffer need not be aligned for a TOKEN_USER.
            TOKEN_USER tu{{base + sizeof(TOKEN_USER), 0}};
            std::memcpy(base, &tu, sizeof tu);
            return TRUE;
        }
        case TokenType: {
            DWORD v = t->type;
            return put(&v, sizeof v);
        }
        case TokenImpersonationLevel: {
            if (t->type != TokenImpersonation) return Fail(ERROR_INVALID_PARAMETER);
            DWORD v = t->level;
            return put(&v, sizeof v);
        }
        case TokenSessionId: {
            DWORD v = t->id.session;
            return put(&v, sizeof v);
        }
        case TokenElevation: {
            TOKEN_ELEVATION v{plat::sec::IsSystem(t->id.sid) ? 1u : 0u};
            return put(&v, sizeof v);
        }
        default: return Fail(ERROR_INVALID_PARAMETER);
    }
}

DWORD WINAPI WTSGetActiveConsoleSessionId(void) { return 1; }

BOOL WINAPI WTSQueryUserToken(ULONG SessionId, PHANDLE phToken) {
    if (!phToken) return Fail(ERROR_INVALID_PARAMETER);
    *phToken = nullptr;
    // The thread's identity is tested, so a SYSTEM service that is impersonating a user must call
    // RevertToSelf first.
    if (!plat::sec::IsSystem(CallerIdentity().sid)) return Fail(ERROR_PRIVILEGE_NOT_HELD);
    bool someone = false;
    std::u16string user = ConsoleUser(someone);
    if (SessionId != WTSGetActiveConsoleSessionId() || !someone) return Fail(ERROR_NO_TOKEN);
    Identity id = IdentityOfUser(user);
    id.session = SessionId;
    *phToken = plat::NewHandle(MakeToken(id, TokenPrimary, SecurityAnonymous, TOKEN_ALL_ACCESS));
    return TRUE;
}

// Builds the block in layers, inherited entries first, then machine-wide values, then the token's
// own, so that the later layer wins: an inherited USERNAME gives way to that of hToken. Without a
// token the user values stay as inherited, or absent.
BOOL WINAPI CreateEnvironmentBlock(LPVOID* lpEnvironment, HANDLE hToken, BOOL bInherit) {
    if (!lpEnvironment) return Fail(ERROR_INVALID_PARAMETER);
    *lpEnvironment = nullptr;
    std::shared_ptr<TokenObject> t;
    if (hToken) {
        t = Token(hToken);
        if (!t) return Fail(ERROR_INVALID_HANDLE);
    }
    // Later entries replace earlier ones of the same name (names compare without case).
    std::vector<std::pair<std::u16string, std::u16string>> vars;
    auto set = [&](const std::u16string& name, const std::u16string& value) {
        for (auto& v : vars)
            if (plat::EqualsNoCase(v.first, name)) {
                v.second = value;
                return;
            }
        vars.emplace_back(name, value);
    };
    if (bInherit) {
        if (LPWSTR env = GetEnvironmentStringsW()) {
            for (LPWSTR p = env; *p; p += plat::Wcslen(p) + 1) {
                std::u16string entry = p;
                auto eq = entry.find(u'=', 1);
                if (entry[0] == u'=' || eq == std::u16string::npos) continue;  // per-drive folders
                set(entry.substr(0, eq), entry.substr(eq + 1));
            }
            FreeEnvironmentStringsW(env);
        }
    }
    WCHAR computer[MAX_PATH + 1] = {};
    DWORD size = MAX_PATH;
    if (!GetComputerNameW(computer, &size)) computer[0] = 0;
    set(u"ALLUSERSPROFILE", u"C:\\ProgramData");
    set(u"ProgramData", u"C:\\ProgramData");
    set(u"ProgramFiles", u"C:\\Program Files");
    set(u"PUBLIC", u"C:\\Users\\Public");
    set(u"SystemDrive", u"C:");
    set(u"SystemRoot", u"C:\\Windows");
    set(u"windir", u"C:\\Windows");
    set(u"OS", u"Windows_NT");
    set(u"COMPUTERNAME", computer);
    if (t) {
        // For a user Ann, USERPROFILE is C:\Users\Ann and HOMEPATH is that without its first two
        // characters, \Users\Ann, because HOMEDRIVE holds the C: part. SYSTEM goes by its network
        // name, the computer name followed by $.
        std::u16string profile = ProfileFolder(t->id);
        set(u"USERNAME", plat::sec::IsSystem(t->id.sid) ? std::u16string(computer) + u"$" : t->id.user);
        set(u"USERDOMAIN", plat::sec::IsSystem(t->id.sid) ? u"NT AUTHORITY" : std::u16string(computer));
        set(u"USERPROFILE", profile);
        set(u"HOMEDRIVE", u"C:");
        set(u"HOMEPATH", profile.substr(2));
        set(u"APPDATA", profile + u"\\AppData\\Roaming");
        set(u"LOCALAPPDATA", profile + u"\\AppData\\Local");
        set(u"TEMP", profile + u"\\AppData\\Local\\Temp");
        set(u"TMP", profile + u"\\AppData\\Local\\Temp");
    }
    // Windows keeps a block sorted by name without regard to case. set has already made the names
    // unique, so their order is fully determined.
    std::sort(vars.begin(), vars.end(), [](auto& a, auto& b) {
        return std::lexicographical_compare(a.first.begin(), a.first.end(), b.first.begin(), b.first.end(),
                                            [](char16_t x, char16_t y) { return plat::FoldAscii(x) < plat::FoldAscii(y); });
    });
    // Each entry ends in a NUL and one more closes the block: A=1 and B=2 take 4 + 4 + 1 = 9
    // characters, 18 bytes.
    std::u16string block;
    for (auto& [n, v] : vars) block += n + u"=" + v + u'\0';
    block += u'\0';
    if (vars.empty()) block += u'\0';
    // The caller owns the block; it comes from malloc because DestroyEnvironmentBlock releases it
    // with free.
    auto* out = static_cast<char16_t*>(std::malloc(block.size() * sizeof(char16_t)));
    if (!out) return Fail(ERROR_NOT_ENOUGH_MEMORY);
    std::memcpy(out, block.data(), block.size() * sizeof(char16_t));
    *lpEnvironment = out;
    return TRUE;
}

BOOL WINAPI DestroyEnvironmentBlock(LPVOID lpEnvironment) {
    if (!lpEnvironment) return Fail(ERROR_INVALID_PARAMETER);
    std::free(lpEnvironment);
    return TRUE;
}

BOOL WINAPI LoadUserProfileW(HANDLE hToken, LPPROFILEINFOW lpProfileInfo) {
    auto t = Token(hToken);
    if (!t) return Fail(ERROR_INVALID_HANDLE);
    if (!lpProfileInfo || lpProfileInfo->dwSize != sizeof(PROFILEINFOW) || !lpProfileInfo->lpUserName)
        return Fail(ERROR_INVALID_PARAMETER);
    // Loading another user's profile takes the backup and restore rights of the system account.
    if (!plat::sec::IsSystem(CallerIdentity().sid)) return Fail(ERROR_PRIVILEGE_NOT_HELD);
    // The SYSTEM profile lies under C:\Windows and gets no user folders.
    if (!plat::sec::IsSystem(t->id.sid)) plat::EnsureProfileFolders(t->id.user);
    // The profile's handle is the user's registry hive under HKEY_USERS.
    HKEY hive = nullptr;
    // Opens the key if it is there and creates it if not, so a profile can be loaded more than
    // once; each load is listed and needs its own unload.
    LSTATUS rc = RegCreateKeyExW(HKEY_USERS, plat::sec::SidString(t->id.sid.data()).c_str(), 0, nullptr, 0,
                                 KEY_ALL_ACCESS, nullptr, &hive, nullptr);
    if (rc != ERROR_SUCCESS) return Fail(static_cast<DWORD>(rc));
    std::lock_guard<std::mutex> guard(g_profileLock);
    g_profiles.push_back(hive);
    lpProfileInfo->hProfile = hive;
    return TRUE;
}

BOOL WINAPI UnloadUserProfile(HANDLE hToken, HANDLE hProfile) {
    if (!Token(hToken)) return Fail(ERROR_INVALID_HANDLE);
    {
        std::lock_guard<std::mutex> guard(g_profileLock);
        // Taking the handle off the list under the lock lets just one unload of it succeed; a
        // repeat, or a key that LoadUserProfileW did not hand out, gives ERROR_INVALID_HANDLE and
        // never reaches RegCloseKey.
        auto it = std::find(g_profiles.begin(), g_profiles.end(), static_cast<HKEY>(hProfile));
        if (it == g_profiles.end()) return Fail(ERROR_INVALID_HANDLE);
        g_profiles.erase(it);
    }
    RegCloseKey(static_cast<HKEY>(hProfile));
    return TRUE;
}

}  // extern "C"
