#pragma once
// Access control lists as lists of entries, and their binary form.
#include <vector>

#include "security/accounts.h"

namespace plat::sec {

struct Ace {
    BYTE type = ACCESS_ALLOWED_ACE_TYPE;
    BYTE flags = 0;
    DWORD mask = 0;
    Sid sid;
};

// False for a malformed list.
bool ReadAcl(const ACL* acl, std::vector<Ace>& out);
size_t AclBytes(const std::vector<Ace>& aces);
// Writes the list into memory of at least AclBytes() bytes.
void WriteAcl(const std::vector<Ace>& aces, void* where);
// A new list in memory from LocalAlloc.
PACL LocalAcl(const std::vector<Ace>& aces);

}  // namespace plat::sec
