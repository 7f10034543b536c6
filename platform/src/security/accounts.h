#pragma once
// Accounts of the simulated machine and the binary SIDs that name them.
#include <string>
#include <string_view>
#include <vector>

#include <windows.h>

namespace plat::sec {

using Sid = std::vector<BYTE>;

bool ValidSid(const void* p);
size_t SidLength(const void* p);
Sid SidOf(const void* p);  // copy of a valid SID
bool ParseStringSid(std::u16string_view text, Sid& out);
std::u16string SidString(const void* sid);

struct Account {
    std::u16string name, domain;
    Sid sid;
    SID_NAME_USE use = SidTypeUser;
};

// "name" or "DOMAIN\name", case-insensitive.
bool AccountByName(std::u16string_view name, Account& out);
bool AccountBySid(const Sid& sid, Account& out);
// The SID of a local user name; a user the machine does not know yet gets a new local account.
Sid UserSid(std::u16string_view userName);
Sid SystemSid();
bool IsSystem(const Sid& sid);
// Copy of the SID in memory from LocalAlloc (freed with LocalFree) or null.
PSID LocalSid(const Sid& sid);

}  // namespace plat::sec
