/*
 * Simulates the account database of one machine and converts SIDs between text and binary form.
 * Lookups by name or SID scan a list that AllAccounts rebuilds on each call from fixed system
 * accounts, the current user and the entries in g_added. UserSid and the test call
 * PlatTestAddAccount extend g_added, and the reset hook empties it. g_lock guards g_added and
 * g_nextRid; because AllAccounts takes it, no caller may hold it when starting a lookup.
 */
#include "security/accounts.h"

#include <cstring>
#include <mutex>

#include "internal/strings.h"
#include "plat/test_ext.h"
#include "plat/testing.h"

namespace plat::sec {
namespace {

std::mutex g_lock;
std::vector<Account> g_added;  // accounts tests added and users made on demand
// Starts at 1002 because AllAccounts gives 1001 to the current user.
DWORD g_nextRid = 1002;

void ResetHook() {
    std::lock_guard<std::mutex> guard(g_lock);
    g_added.clear();
    g_nextRid = 1002;
}
// The comma expression registers the hook during static initialisation; the bool exists just to
// carry that call.
[[maybe_unused]] const bool g_registered = (PlatRegisterResetHook(ResetHook), true);

// The machine's own domain part of local user SIDs.
const char16_t* kMachinePrefix = u"S-1-5-21-3623811015-3361044348-30300820-";

std::u16string ComputerName() {
    WCHAR name[MAX_PATH + 1] = {};
    DWORD size = MAX_PATH;
    if (!GetComputerNameW(name, &size)) return u"PLENARO-PC";
    return std::u16string(name, size);
}

std::u16string CurrentUserName() {
    WCHAR name[UNLEN + 2] = {};
    DWORD size = UNLEN + 1;
    // On success the size from GetUserNameW counts the terminator, so the string is built up to
    // the null instead of from size.
    if (!GetUserNameW(name, &size)) return u"User";
    return std::u16string(name);
}

// Ignores the parse result, so pass well-formed text; text that does not split into valid parts
// yields an empty SID.
Sid FromText(std::u16string_view text) {
    Sid s;
    ParseStringSid(text, s);
    return s;
}

std::vector<Account> AllAccounts() {
    std::u16string machine = ComputerName();
    std::vector<Account> list = {
        {u"SYSTEM", u"NT AUTHORITY", FromText(u"S-1-5-18"), SidTypeWellKnownGroup},
        {u"LOCAL SERVICE", u"NT AUTHORITY", FromText(u"S-1-5-19"), SidTypeWellKnownGroup},
        {u"NETWORK SERVICE", u"NT AUTHORITY", FromText(u"S-1-5-20"), SidTypeWellKnownGroup},
        {u"Administrators", u"BUILTIN", FromText(u"S-1-5-32-544"), SidTypeAlias},
        {u"Users", u"BUILTIN", FromText(u"S-1-5-32-545"), SidTypeAlias},
        {u"Guests", u"BUILTIN", FromText(u"S-1-5-32-546"), SidTypeAlias},
        {u"Everyone", u"", FromText(u"S-1-1-0"), SidTypeWellKnownGroup},
        {u"CREATOR OWNER", u"", FromText(u"S-1-3-0"), SidTypeWellKnownGroup},
    };
    std::u16string user = CurrentUserName();
    // A process running as SYSTEM must resolve to S-1-5-18, so it gets no second entry as a local
    // user.
    if (!EqualsNoCase(user, u"SYSTEM"))
        list.push_back({user, machine, FromText(std::u16string(kMachinePrefix) + u"1001"), SidTypeUser});
    std::lock_guard<std::mutex> guard(g_lock);
    for (auto a : g_added) {
        // The machine name is filled into the copy, not into g_added, so stored accounts follow
        // the current computer name.
        if (a.domain.empty() && a.use != SidTypeWellKnownGroup) a.domain = machine;
        list.push_back(a);
    }
    return list;
}

}  // namespace

bool ValidSid(const void* p) {
    if (!p) return false;
    auto* s = static_cast<const BYTE*>(p);
    return s[0] == SID_REVISION && s[1] <= SID_MAX_SUB_AUTHORITIES;
}

// A SID is 8 fixed bytes plus 4 per sub-authority: S-1-5-18 takes 12 bytes, S-1-5-32-544 takes 16.
// An invalid SID gives 0.
size_t SidLength(const void* p) { return ValidSid(p) ? 8 + 4 * static_cast<const BYTE*>(p)[1] : 0; }

Sid SidOf(const void* p) {
    auto* s = static_cast<const BYTE*>(p);
    return Sid(s, s + SidLength(p));
}

// Splits the text at dashes into numbers, decimal or with an 0x prefix, then packs them. When a
// sub-authority exceeds 32 bits the result is false but out has already been overwritten, so use
// out only on success.
bool ParseStringSid(std::u16string_view text, Sid& out) {
    if (text.size() < 4 || (text[0] != u'S' && text[0] != u's') || text[1] != u'-') return false;
    std::vector<unsigned long long> parts;
    size_t i = 2;
    // The bound includes text.size() so that a trailing dash starts one more, empty part, which is
    // then refused.
    while (i <= text.size()) {
        unsigned long long v = 0;
        size_t start = i;
        bool hex = i + 1 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X');
        if (hex) i += 2, start = i;
        while (i < text.size() && text[i] != u'-') {
            char16_t c = text[i];
            int d = (c >= u'0' && c <= u'9') ? c - u'0'
                    : hex && (FoldAscii(c) >= u'A' && FoldAscii(c) <= u'F') ? FoldAscii(c) - u'A' + 10
                                                                             : -1;
            if (d < 0) return false;
            v = v * (hex ? 16 : 10) + d;
            // Testing after each digit caps the value at 48 bits, the width of the authority, and
            // keeps the next multiplication from overflowing.
            if (v > 0xffffffffffffull) return false;
            ++i;
        }
        if (i == start) return false;
        parts.push_back(v);
        ++i;
    }
    // Revision, authority, then 1 to 15 sub-authorities.
    if (parts.size() < 3 || parts.size() > 2 + SID_MAX_SUB_AUTHORITIES || parts[0] != 1) return false;
    out.assign(8 + 4 * (parts.size() - 2), 0);
    out[0] = SID_REVISION;
    out[1] = static_cast<BYTE>(parts.size() - 2);
    // The authority is stored high byte first, so 5 becomes 0 0 0 0 0 5, while the sub-authorities
    // below keep the machine's byte order.
    for (int k = 0; k < 6; ++k) out[2 + k] = static_cast<BYTE>(parts[1] >> (8 * (5 - k)));
    for (size_t k = 2; k < parts.size(); ++k) {
        if (parts[k] > 0xffffffffull) return false;
        DWORD sub = static_cast<DWORD>(parts[k]);
        std::memcpy(&out[8 + 4 * (k - 2)], &sub, 4);
    }
    return true;
}

// Reads the bytes without checking them, so the caller must pass a valid SID. Authorities of 2^32
// and above are printed as 0x with 12 hex digits, which ParseStringSid accepts back.
std::u16string SidString(const void* sid) {
    auto* s = static_cast<const BYTE*>(sid);
    unsigned long long auth = 0;
    for (int k = 0; k < 6; ++k) auth = (auth << 8) | s[2 + k];
    std::string out = "S-1-";
    if (auth >= (1ull << 32)) {
        char buf[24];
        std::snprintf(buf, sizeof buf, "0x%012llX", auth);
        out += buf;
    } else {
        out += std::to_string(auth);
    }
    for (int k = 0; k < s[1]; ++k) {
        DWORD sub;
        std::memcpy(&sub, s + 8 + 4 * k, 4);
        out += "-" + std::to_string(sub);
    }
    return FromUtf8(out);
}

bool AccountByName(std::u16string_view name, Account& out) {
    std::u16string_view domain, account = name;
    bool qualified = false;
    if (auto slash = name.find(u'\\'); slash != std::u16string_view::npos) {
        domain = name.substr(0, slash);
        account = name.substr(slash + 1);
        qualified = true;
    }
    for (auto& a : AllAccounts()) {
        if (!EqualsNoCase(a.name, account)) continue;
        // A dot as the domain matches any account whose domain is not empty. Without a domain the
        // first name match wins, so built-in accounts come before added ones.
        if (qualified && !EqualsNoCase(a.domain, domain) && !(domain == u"." && !a.domain.empty())) continue;
        out = a;
        return true;
    }
    return false;
}

bool AccountBySid(const Sid& sid, Account& out) {
    for (auto& a : AllAccounts())
        if (a.sid == sid) {
            out = a;
            return true;
        }
    return false;
}

Sid UserSid(std::u16string_view userName) {
    Account a;
    // The lookup must finish before the lock is taken, since it locks the same non-recursive
    // mutex.
    if (AccountByName(userName, a)) return a.sid;
    std::lock_guard<std::mutex> guard(g_lock);
    Account made{std::u16string(userName), u"", FromText(std::u16string(kMachinePrefix) + FromUtf8(std::to_string(g_nextRid++))),
                 SidTypeUser};
    g_added.push_back(made);
    return made.sid;
}

Sid SystemSid() { return FromText(u"S-1-5-18"); }
bool IsSystem(const Sid& sid) { return sid == SystemSid(); }

PSID LocalSid(const Sid& sid) {
    void* p = LocalAlloc(LPTR, sid.size());
    if (p) std::memcpy(p, sid.data(), sid.size());
    return p;
}

}  // namespace plat::sec

extern "C" BOOL PlatTestAddAccount(LPCWSTR name, LPCWSTR stringSid, BOOL group) {
    using namespace plat::sec;
    Sid sid;
    if (!name || !*name || !stringSid || !ParseStringSid(stringSid, sid)) return FALSE;
    std::lock_guard<std::mutex> guard(g_lock);
    // Duplicates are not rejected. An added "Users" is hidden from a plain lookup by the built-in
    // one, but can be found when qualified with the machine name.
    g_added.push_back({name, u"", sid, group ? SidTypeAlias : SidTypeUser});
    return TRUE;
}
