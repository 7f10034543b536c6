// Security of named objects (files and folders, printers), kept in <root>/security/ as one
// readable file per object:
//   Object=C:\ProgramData\Folder
//   Owner=S-1-5-32-544
//   ALLOW 0x001f01ff 0x13 S-1-5-18      (kind, access mask, ACE flags, SID)
// An object without a file has the default list of its kind.
#include <windows.h>
#include <aclapi.h>
#include <winspool.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "internal/paths.h"
#include "internal/strings.h"
#include "security/acl.h"
#include "spool/store.h"

namespace fs = std::filesystem;
using namespace plat::sec;

namespace {

// Reads and changes the owner and access list of named files and printers, and picks the owner and
// list back out of a finished descriptor. Locate checks that the object exists and derives the
// path of its text file; Load fills a Descriptor from that file or from the defaults. The getter
// packs the requested parts into one block. The setter alters only the requested parts and hands
// the whole Descriptor to Save, so Load has to run first or the untouched parts would be lost.
struct Descriptor {
    Sid owner;
    // Kept apart from an empty dacl because the two mean opposites: a null list grants everyone
    // everything, an empty one grants nobody anything.
    bool nullDacl = false;
    bool protectedDacl = false;
    std::vector<Ace> dacl;
};

// The parse result is dropped, so pass only literals that are known to be well-formed SIDs.
Sid S(const char16_t* text) {
    Sid s;
    ParseStringSid(text, s);
    return s;
}

// The else branch can assume a printer because Locate refuses other object types before Load is
// called.
Descriptor Defaults(SE_OBJECT_TYPE type) {
    Descriptor d;
    d.owner = S(u"S-1-5-32-544");
    if (type == SE_FILE_OBJECT) {
        // The three bits are 0x10, 0x01 and 0x02, which add up to the 0x13 seen in the stored
        // files.
        const BYTE inherited = INHERITED_ACE | OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
        d.dacl = {{ACCESS_ALLOWED_ACE_TYPE, inherited, 0x001F01FF, S(u"S-1-5-18")},
                  {ACCESS_ALLOWED_ACE_TYPE, inherited, 0x001F01FF, S(u"S-1-5-32-544")},
                  {ACCESS_ALLOWED_ACE_TYPE, inherited, 0x001200A9, S(u"S-1-5-32-545")}};
    } else {
        d.dacl = {{ACCESS_ALLOWED_ACE_TYPE, 0, PRINTER_ALL_ACCESS, S(u"S-1-5-18")},
                  {ACCESS_ALLOWED_ACE_TYPE, 0, PRINTER_ALL_ACCESS, S(u"S-1-5-32-544")},
                  {ACCESS_ALLOWED_ACE_TYPE, 0, 0x00020000 | PRINTER_ACCESS_USE, S(u"S-1-1-0")}};
    }
    return d;
}

// Turns a folded key into a flat file name by percent-escaping each UTF-8 byte outside A-Z, 0-9,
// '-', '_' and space. C:\DATA becomes C%3A%5CDATA.txt, so separators never create subfolders. The
// escape character itself is escaped too, which keeps different keys in different files.
std::string FileName(const std::u16string& key) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // The bytes must be unsigned: a negative char would make c >> 4 index before the start of the
    // digit table.
    for (unsigned char c : plat::ToUtf8(key)) {
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == ' ') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out + ".txt";
}

// The stored name of an object (upper-cased where Windows ignores case) and the file that holds it;
// 0 or the error the named-object functions return.
DWORD Locate(LPCWSTR name, SE_OBJECT_TYPE type, std::u16string& shown, fs::path& file) {
    if (!name || !*name) return ERROR_INVALID_PARAMETER;
    std::u16string key;
    if (type == SE_FILE_OBJECT) {
        std::u16string full;
        if (!plat::FullWinPath(name, full)) return ERROR_INVALID_NAME;
        while (full.size() > 3 && full.back() == u'\\') full.pop_back();
        fs::path host = plat::HostPath(full);
        std::error_code ec;
        // Rights can be read or set only for a file or folder that exists, even if a security file
        // for its path is still there.
        if (host.empty() || !fs::exists(host, ec)) return host.empty() ? ERROR_PATH_NOT_FOUND : plat::MissingError(host);
        // The spelling is kept for the readable Object= line; only the key that names the file is
        // folded.
        shown = full;
        for (char16_t c : full) key += plat::FoldName(c);
        file = plat::MachineRoot() / "security" / "file" / FileName(key);
        return 0;
    }
    if (type == SE_PRINTER) {
        plat::spool::Printer p;
        // The spooler lock is held until this branch returns, covering the lookup and the use of
        // its result.
        std::lock_guard<std::recursive_mutex> guard(plat::spool::Lock());
        if (!plat::spool::FindPrinter(name, p)) return ERROR_INVALID_PRINTER_NAME;
        shown = p.name;
        // The key comes from the name in the printer record, not from the argument, so whatever
        // spelling FindPrinter accepts leads to the same file.
        for (char16_t c : p.name) key += plat::FoldName(c);
        file = plat::MachineRoot() / "security" / "printer" / FileName(key);
        return 0;
    }
    return ERROR_INVALID_PARAMETER;
}

// Returns false only for an entry that can't be parsed. A file that can't be opened counts as no
// file and leaves the defaults.
bool Load(const fs::path& file, SE_OBJECT_TYPE type, Descriptor& d) {
    d = Defaults(type);
    std::ifstream in(file, std::ios::binary);
    if (!in) return true;
    // Once a file exists its entries replace the default list, so a file without ALLOW or DENY
    // lines means an empty list. The default owner stays until an Owner line is read.
    d.dacl.clear();
    std::string line;
    while (std::getline(in, line)) {
        // The stream is binary, so the carriage return of a file saved with Windows line ends has
        // to be removed here.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ';') continue;
        // Lines that match none of these forms, Object= among them, are skipped.
        if (line.rfind("Owner=", 0) == 0) {
            ParseStringSid(plat::FromUtf8(line.substr(6)), d.owner);
        } else if (line == "Dacl=NULL") {
            d.nullDacl = true;
        } else if (line == "Protected=1") {
            d.protectedDacl = true;
        } else if (line.rfind("ALLOW ", 0) == 0 || line.rfind("DENY ", 0) == 0) {
            std::istringstream f(line);
            std::string kind, mask, flags, sid;
            f >> kind >> mask >> flags >> sid;
            Ace a;
            a.type = kind == "DENY" ? ACCESS_DENIED_ACE_TYPE : ACCESS_ALLOWED_ACE_TYPE;
            // std::stoul accepts the 0x prefix in base 16 and throws on a missing or non-numeric
            // field. That fails the whole load, so a list is never used with an entry left out.
            try {
                a.mask = static_cast<DWORD>(std::stoul(mask, nullptr, 16));
                a.flags = static_cast<BYTE>(std::stoul(flags, nullptr, 16));
            } catch (...) {
                return false;
            }
            if (!ParseStringSid(plat::FromUtf8(sid), a.sid)) return false;
            d.dacl.push_back(std::move(a));
        }
    }
    return true;
}

// Writes the complete state in the form Load reads. The two flag lines appear only when set, since
// Load starts both flags at false.
bool Save(const fs::path& file, const std::u16string& shown, const Descriptor& d) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    std::string t = "; access rights of an object of the simulated machine\nObject=" + plat::ToUtf8(shown) + "\n";
    t += "Owner=" + plat::ToUtf8(SidString(d.owner.data())) + "\n";
    if (d.protectedDacl) t += "Protected=1\n";
    if (d.nullDacl) t += "Dacl=NULL\n";
    for (auto& a : d.dacl) {
        char buf[64];
        // The longest prefix, such as "ALLOW 0x001f01ff 0x13 ", takes 22 characters, so 64 is
        // ample; the SID is appended outside the buffer.
        std::snprintf(buf, sizeof buf, "%s 0x%08x 0x%02x ", a.type == ACCESS_DENIED_ACE_TYPE ? "DENY" : "ALLOW", a.mask,
                      a.flags);
        t += buf + plat::ToUtf8(SidString(a.sid.data())) + "\n";
    }
    // The text goes to a neighbouring .new file and is then renamed over the old one, so a failed
    // open or write leaves the previous rights in place.
    fs::path tmp = file;
    tmp += ".new";
    {
        // The inner scope closes and flushes the stream before the rename.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!(out << t)) return false;
    }
    fs::rename(tmp, file, ec);
    return !ec;
}

// The header of a self-relative descriptor; false, with the error set, for any other.
bool ReadRelativeHeader(PSECURITY_DESCRIPTOR sd, SECURITY_DESCRIPTOR_RELATIVE* h) {
    // Copied instead of cast, so the caller's pointer needs no particular alignment.
    std::memcpy(h, sd, sizeof *h);
    // An absolute descriptor holds pointers where this form holds offsets, so its fields can't be
    // read through this struct.
    if (h->Revision != SECURITY_DESCRIPTOR_REVISION || !(h->Control & SE_SELF_RELATIVE)) {
        SetLastError(ERROR_INVALID_SECURITY_DESCR);
        return false;
    }
    return true;
}

}  // namespace

extern "C" {

DWORD WINAPI GetNamedSecurityInfoW(LPCWSTR pObjectName, SE_OBJECT_TYPE ObjectType, SECURITY_INFORMATION SecurityInfo,
                                   PSID* ppsidOwner, PSID* ppsidGroup, PACL* ppDacl, PACL* ppSacl,
                                   PSECURITY_DESCRIPTOR* ppSecurityDescriptor) {
    // Outputs are cleared before the first check, so every error return leaves them null.
    if (ppsidOwner) *ppsidOwner = nullptr;
    if (ppsidGroup) *ppsidGroup = nullptr;
    if (ppDacl) *ppDacl = nullptr;
    if (ppSacl) *ppSacl = nullptr;
    if (ppSecurityDescriptor) *ppSecurityDescriptor = nullptr;
    // The part pointers point into the descriptor block, so a caller who doesn't take the block
    // could never free them.
    if (!ppSecurityDescriptor && (ppsidOwner || ppsidGroup || ppDacl || ppSacl)) return ERROR_INVALID_PARAMETER;
    if (SecurityInfo & SACL_SECURITY_INFORMATION) return ERROR_PRIVILEGE_NOT_HELD;
    std::u16string shown;
    fs::path file;
    if (DWORD err = Locate(pObjectName, ObjectType, shown, file)) return err;
    Descriptor d;
    if (!Load(file, ObjectType, d)) return ERROR_INVALID_SECURITY_DESCR;
    // With no outputs requested, the call only checks that the object exists and its file is
    // readable.
    if (!ppSecurityDescriptor) return ERROR_SUCCESS;

    bool wantOwner = SecurityInfo & OWNER_SECURITY_INFORMATION;
    bool wantGroup = SecurityInfo & GROUP_SECURITY_INFORMATION;
    bool wantDacl = SecurityInfo & DACL_SECURITY_INFORMATION;
    // The group isn't part of the stored state; this fixed SID is reported for every object.
    Sid group = S(u"S-1-5-18");
    // The parts follow the 20-byte header in the order owner, group, list. With a 16-byte owner
    // and a 12-byte group, they start at 20, 36 and 48. Offset 0 marks an absent part, which is
    // unambiguous because the header lies there.
    size_t size = sizeof(SECURITY_DESCRIPTOR_RELATIVE);
    size_t ownerAt = 0, groupAt = 0, daclAt = 0;
    if (wantOwner) ownerAt = size, size += d.owner.size();
    if (wantGroup) groupAt = size, size += group.size();
    if (wantDacl && !d.nullDacl) daclAt = size, size += AclBytes(d.dacl);
    // One allocation holds everything. The caller releases it with LocalFree and must not free the
    // part pointers separately.
    auto* block = static_cast<BYTE*>(LocalAlloc(LPTR, size));
    if (!block) return ERROR_NOT_ENOUGH_MEMORY;
    SECURITY_DESCRIPTOR_RELATIVE h{};
    h.Revision = SECURITY_DESCRIPTOR_REVISION;
    h.Control = SE_SELF_RELATIVE;
    // A null list sets the present bit but keeps offset 0; that pair tells it apart from a list
    // that wasn't requested.
    if (wantDacl) h.Control |= SE_DACL_PRESENT | (d.protectedDacl ? SE_DACL_PROTECTED : 0);
    h.Owner = static_cast<DWORD>(ownerAt);
    h.Group = static_cast<DWORD>(groupAt);
    h.Dacl = static_cast<DWORD>(daclAt);
    std::memcpy(block, &h, sizeof h);
    if (ownerAt) std::memcpy(block + ownerAt, d.owner.data(), d.owner.size());
    if (groupAt) std::memcpy(block + groupAt, group.data(), group.size());
    if (daclAt) WriteAcl(d.dacl, block + daclAt);
    if (ppsidOwner && ownerAt) *ppsidOwner = block + ownerAt;
    if (ppsidGroup && groupAt) *ppsidGroup = block + groupAt;
    if (ppDacl && daclAt) *ppDacl = reinterpret_cast<PACL>(block + daclAt);
    *ppSecurityDescriptor = block;
    return ERROR_SUCCESS;
}

DWORD WINAPI SetNamedSecurityInfoW(LPWSTR pObjectName, SE_OBJECT_TYPE ObjectType, SECURITY_INFORMATION SecurityInfo,
                                   PSID psidOwner, PSID psidGroup, PACL pDacl, PACL pSacl) {
    if (SecurityInfo & SACL_SECURITY_INFORMATION) return ERROR_PRIVILEGE_NOT_HELD;
    std::u16string shown;
    fs::path file;
    if (DWORD err = Locate(pObjectName, ObjectType, shown, file)) return err;
    Descriptor d;
    // A file that can't be parsed blocks changes as well, so its contents are never overwritten by
    // a partial reading.
    if (!Load(file, ObjectType, d)) return ERROR_INVALID_SECURITY_DESCR;
    if (SecurityInfo & OWNER_SECURITY_INFORMATION) {
        if (!ValidSid(psidOwner)) return ERROR_INVALID_OWNER;
        d.owner = SidOf(psidOwner);
    }
    if (SecurityInfo & DACL_SECURITY_INFORMATION) {
        if (pDacl) {
            std::vector<Ace> aces;
            if (!ReadAcl(pDacl, aces)) return ERROR_INVALID_ACL;
            d.dacl = std::move(aces);
            d.nullDacl = false;
        } else {
            d.dacl.clear();
            d.nullDacl = true;  // no list: everyone has every right
        }
        // The protection bits count only together with DACL_SECURITY_INFORMATION; if both are
        // given, the unprotected one wins because it is tested last.
        if (SecurityInfo & PROTECTED_DACL_SECURITY_INFORMATION) d.protectedDacl = true;
        if (SecurityInfo & UNPROTECTED_DACL_SECURITY_INFORMATION) d.protectedDacl = false;
    }
    return Save(file, shown, d) ? ERROR_SUCCESS : ERROR_CANTWRITE;
}

// The returned list points into the caller's descriptor and lives only as long as it does. Present
// with a null pointer means a null list.
BOOL WINAPI GetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR pSecurityDescriptor, LPBOOL lpbDaclPresent, PACL* pDacl,
                                      LPBOOL lpbDaclDefaulted) {
    if (!pSecurityDescriptor || !lpbDaclPresent || !pDacl || !lpbDaclDefaulted) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    SECURITY_DESCRIPTOR_RELATIVE h;
    if (!ReadRelativeHeader(pSecurityDescriptor, &h)) return FALSE;
    *lpbDaclPresent = (h.Control & SE_DACL_PRESENT) != 0;
    *lpbDaclDefaulted = (h.Control & SE_DACL_DEFAULTED) != 0;
    *pDacl = h.Dacl ? reinterpret_cast<PACL>(static_cast<BYTE*>(pSecurityDescriptor) + h.Dacl) : nullptr;
    return TRUE;
}

// A descriptor without an owner is still a success and yields a null pointer.
BOOL WINAPI GetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR pSecurityDescriptor, PSID* pOwner,
                                       LPBOOL lpbOwnerDefaulted) {
    if (!pSecurityDescriptor || !pOwner || !lpbOwnerDefaulted) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    SECURITY_DESCRIPTOR_RELATIVE h;
    if (!ReadRelativeHeader(pSecurityDescriptor, &h)) return FALSE;
    *pOwner = h.Owner ? static_cast<BYTE*>(pSecurityDescriptor) + h.Owner : nullptr;
    *lpbOwnerDefaulted = (h.Control & SE_OWNER_DEFAULTED) != 0;
    return TRUE;
}

}  // extern "C"
