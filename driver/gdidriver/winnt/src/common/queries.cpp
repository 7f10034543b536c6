// Device queries through the outside authentication library (Perrock.dll) and SNMP client
// (Nettrin.dll), the registered users of a port, and the port check.
#include <wchar16.h>

#include <cstring>

#include "settings.h"

namespace {

// The SNMP client's value record: type at 0, number at 8, text at 16.
struct SnmpValue {
    WORD Type;
    WORD Reserved1;
    DWORD Reserved2;
    LONGLONG Number;
    // Memory of the client, so GetSysDescr copies the text out before it hands the record back
    // through SNMPReleaseValueW.
    LPWSTR Text;
};
// The library fills this record by position: 2 + 2 + 4 bytes put Number at 8, and its 8 bytes put
// Text at 16. A changed field type or packing must stop the build here.
static_assert(sizeof(SnmpValue) == 24 && offsetof(SnmpValue, Text) == 16);

using GetAuthenticationUserInfoW_t = BOOL(WINAPI*)(LPCWSTR, AuthUserInfo*);
using GetUserPasswordW_t = BOOL(WINAPI*)(LPCWSTR, LPCWSTR, LPWSTR, DWORD, DWORD*);
using IsSupportedPrinterExW_t = BOOL(WINAPI*)(SupportedPrinterQuery*);
using IsSupportedPrinterW_t = BOOL(WINAPI*)(LPCWSTR);
using GetPrinterAddressW_t = BOOL(WINAPI*)(LPCWSTR, LPWSTR, DWORD, DWORD*);
using SNMPOpenW_t = HANDLE(WINAPI*)(WORD, LPCWSTR, LPCWSTR);
using SNMPGetW_t = BOOL(WINAPI*)(HANDLE, LPCWSTR, SnmpValue*);
using SNMPReleaseValueW_t = void(WINAPI*)(SnmpValue*);
using SNMPClose_t = void(WINAPI*)(HANDLE);
using SNMPSet_t = BOOL(WINAPI*)(HANDLE, DWORD);

// Gives null both for a library that did not load and for a missing export, so callers load, bind
// everything and then test the pointers once.
template <class T>
T Bind(HMODULE m, const char* name) {
    return m ? reinterpret_cast<T>(reinterpret_cast<void (*)()>(GetProcAddress(m, name))) : nullptr;
}

// The library beside the calling module, by its full path.
HMODULE LoadBeside(LPCWSTR file) {
    WCHAR path[MAX_PATH];
    MakeModulePath(file, path);
    return LoadLibraryW(path);
}

// Looks at no more than cap characters, so text need not be terminated. With cap 128, a text of
// 127 characters passes and one of 128 fails.
BOOL Terminated(const WCHAR* text, size_t cap) { return wcsnlen(text, cap) < cap; }

}  // namespace

// Works in two steps: the first call yields the user, and the UserName it returned is the key for
// the password call. Info is written before the password is known, so the block is complete only
// when the result is nonzero.
BOOL GetAuthUserInfo(LPCWSTR printerName, AuthUserBlock* block) {
    HMODULE m = LoadBeside(u"Perrock.dll");
    auto info = Bind<GetAuthenticationUserInfoW_t>(m, "GetAuthenticationUserInfoW");
    auto pass = Bind<GetUserPasswordW_t>(m, "GetUserPasswordW");
    BOOL ok = FALSE;
    if (info && pass && block) {
        AuthUserInfo got{};
        if (info(printerName, &got)) {
            // The texts come from outside, so each gets a terminator at a fixed index before it is
            // used as a string.
            got.Text1[67] = got.UserName[67] = got.Text3[31] = 0;
            block->Info = got;
            WCHAR pw[36] = {};
            DWORD out = 0;
            // The size passed is in bytes, 72 for the 36 characters.
            ok = pass(printerName, block->Info.UserName, pw, sizeof pw, &out);
            if (ok) {
                pw[35] = 0;
                std::memcpy(block->Password, pw, sizeof pw);
            }
            // Wipes the stack copy after success and failure alike; a plain memset before the end
            // of scope could be optimised away. The copy in the block is left to the caller.
            SecureZeroMemory(pw, sizeof pw);
        }
    }
    // Comes after the last call, because the bound pointers lead into this module.
    if (m) FreeLibrary(m);
    return ok;
}

// Prefers the extended query, which also takes protocol and SSL values from the profile. The plain
// one is used when that export is missing, the printer does not open or it has no profile index.
// Once the extended query has been asked, its answer stands, even a FALSE.
BOOL IsAuthSupported(LPCWSTR printerName) {
    HMODULE m = LoadBeside(u"Perrock.dll");
    if (!m) return FALSE;
    BOOL answer = FALSE;
    bool asked = false;
    if (auto ex = Bind<IsSupportedPrinterExW_t>(m, "IsSupportedPrinterExW")) {
        HANDLE h = nullptr;
        PRINTER_DEFAULTSW def{nullptr, nullptr, PRINTER_ACCESS_USE};
        if (OpenPrinterW(const_cast<LPWSTR>(printerName), &h, &def)) {
            LONG n = GetProfileIndex(h);
            if (n >= 0) {
                SupportedPrinterQuery q{7, 0, printerName,
                                        static_cast<WORD>(GetProfileFunctionValue(n, u"Protocol", 7)),
                                        static_cast<WORD>(GetProfileFunctionValue(n, u"SSL", 0)), 0};
                answer = ex(&q);
                asked = true;
            }
            ClosePrinter(h);
        }
    }
    if (!asked) {
        auto plain = Bind<IsSupportedPrinterW_t>(m, "IsSupportedPrinterW");
        answer = plain ? plain(printerName) : FALSE;
    }
    FreeLibrary(m);
    // Turns whatever nonzero value the library returned into exactly TRUE.
    return answer ? TRUE : FALSE;
}

// Fills buffer in either case, with the device's address or with the loopback address, so the
// return value is the only way to tell them apart. The buffer needs room for 256 characters.
BOOL GetDeviceAddress(LPCWSTR printerName, LPWSTR buffer) {
    HMODULE m = LoadBeside(u"Perrock.dll");
    auto addr = Bind<GetPrinterAddressW_t>(m, "GetPrinterAddressW");
    BOOL ok = FALSE;
    if (addr) {
        WCHAR tmp[257] = {};
        DWORD out = 0;
        // An unterminated or empty answer counts as failure even if the library reported success.
        ok = addr(printerName, tmp, 256, &out) && Terminated(tmp, 256) && tmp[0];
        if (ok) wcscpy(buffer, tmp);
    }
    if (m) FreeLibrary(m);
    if (!ok) wcscpy(buffer, u"127.0.0.1");
    return ok;
}

// Runs one SNMP session: open, apply the stored settings, get one value, release it, close. The
// buffer needs 128 characters and holds an empty text whenever the result is FALSE.
BOOL GetSysDescr(HANDLE printer, LPCWSTR address, LPWSTR buffer) {
    buffer[0] = 0;
    HMODULE m = LoadBeside(u"Nettrin.dll");
    auto open = Bind<SNMPOpenW_t>(m, "SNMPOpenW");
    auto get = Bind<SNMPGetW_t>(m, "SNMPGetW");
    auto release = Bind<SNMPReleaseValueW_t>(m, "SNMPReleaseValueW");
    auto close = Bind<SNMPClose_t>(m, "SNMPClose");
    auto wait = Bind<SNMPSet_t>(m, "SNMPSetResponseWaitTime");
    auto retry = Bind<SNMPSet_t>(m, "SNMPSetRetryCount");
    auto timeout = Bind<SNMPSet_t>(m, "SNMPSetTimeOut");
    // The retry and timeout setters may be missing, since the loop below skips a null one; the
    // other five functions are required.
    if (!open || !get || !release || !close || !wait) {
        if (m) FreeLibrary(m);
        return FALSE;
    }
    WCHAR community[128] = u"public";
    DWORD type = 0, needed = 0;
    WCHAR stored[128] = {};
    // The size offered is one character short of the array, so the zeroed last element ends the
    // text even if the stored data has no terminator. A value that is too long, empty or of
    // another type leaves the default community in place.
    if (GetPrinterDataW(printer, const_cast<LPWSTR>(u"SNMPCommunity"), &type, reinterpret_cast<LPBYTE>(stored),
                        sizeof stored - sizeof(WCHAR), &needed) == ERROR_SUCCESS &&
        type == REG_SZ && stored[0])
        wcscpy(community, stored);
    BOOL ok = FALSE;
    HANDLE session = open(1, address, community);
    if (session) {
        const struct {
            LPCWSTR name;
            SNMPSet_t set;
        } settings[] = {{u"SNMPRetryCount", retry}, {u"SNMPTimeout", timeout}, {u"SNMPResponseWaitTime", wait}};
        // Must run before the request. A setting is applied only if it is stored as a four-byte
        // REG_DWORD; otherwise the session keeps the client's own value.
        for (auto& st : settings) {
            DWORD v = 0;
            if (st.set && GetPrinterDataW(printer, const_cast<LPWSTR>(st.name), &type, reinterpret_cast<LPBYTE>(&v),
                                          sizeof v, &needed) == ERROR_SUCCESS &&
                type == REG_DWORD && needed == 4)
                st.set(session, v);
        }
        SnmpValue value{};
        if (get(session, u"1.3.6.1.2.1.1.1.0", &value)) {
            // A text without a terminator within 128 characters is too long to take.
            if (value.Type >= 8 && value.Type <= 12 && value.Text && Terminated(value.Text, 128)) {
                wcscpy(buffer, value.Text);
                ok = TRUE;
            }
            // Needed after each successful get, also when the text was refused, and only once the
            // text has been copied.
            release(&value);
        }
        close(session);
    }
    FreeLibrary(m);
    return ok;
}

// Walks the records of a RegistUserInfo value and takes the first whose port name matches exactly,
// case included. The password buffer needs 64 characters; info and password stay untouched when
// FALSE is returned.
BOOL FindRegisteredUser(const BYTE* value, DWORD size, LPCWSTR port, AuthUserInfo* info, LPWSTR password) {
    if (!value || size < sizeof(RegistUserInfoHeader)) return FALSE;
    RegistUserInfoHeader hdr;
    // Header and records are copied out because their offsets in the byte buffer need not be
    // aligned.
    std::memcpy(&hdr, value, sizeof hdr);
    // Added in 64 bits: as 32-bit numbers, 0xFFFFFFF0 + 0x20 would wrap to 0x10 and pass for a
    // small end. The end is then capped at the bytes really present.
    unsigned long long end = static_cast<unsigned long long>(hdr.FirstOffset) + hdr.TotalBytes;
    if (end > size) end = size;
    unsigned long long pos = hdr.FirstOffset;
    for (DWORD i = 0; i < hdr.Count; ++i) {
        if (pos + sizeof(RegistUserInfoRecord) > end) return FALSE;
        RegistUserInfoRecord rec;
        std::memcpy(&rec, value + pos, sizeof rec);
        // A size below the structure's would make the next record overlap this one, and 0 would
        // read the same record again. Such damage ends the search, while a mere unterminated text
        // below only skips its record.
        if (rec.Size < sizeof(RegistUserInfoRecord) || pos + rec.Size > end) return FALSE;
        if (Terminated(rec.PortName, 260) && Terminated(rec.Password, 64) && wcscmp(rec.PortName, port) == 0) {
            rec.Info.Text1[67] = rec.Info.UserName[67] = rec.Info.Text3[31] = 0;
            *info = rec.Info;
            wcscpy(password, rec.Password);
            SecureZeroMemory(&rec, sizeof rec);
            return TRUE;
        }
        pos += rec.Size;
    }
    return FALSE;
}

// Finds the printer's current port, then searches the user list stored with the printer for it.
BOOL GetRegisteredUser(LPCWSTR printerName, AuthUserInfo* info, LPWSTR password) {
    HANDLE h = nullptr;
    PRINTER_DEFAULTSW def{nullptr, nullptr, PRINTER_ACCESS_USE};
    if (!OpenPrinterW(const_cast<LPWSTR>(printerName), &h, &def)) return FALSE;
    BOOL ok = FALSE;
    PRINTER_INFO_2W* pi = ReadPrinterInfo2(h);
    // The limit matches both the local array and the 260 characters of a record's PortName.
    if (pi && pi->pPortName && wcslen(pi->pPortName) < 260) {
        WCHAR port[260];
        wcscpy(port, pi->pPortName);
        DWORD type = 0, needed = 0;
        // Asks for the size only; a missing value leaves needed at 0 and the search is skipped.
        GetPrinterDataW(h, const_cast<LPWSTR>(u"RegistUserInfo"), &type, nullptr, 0, &needed);
        if (needed) {
            BYTE* buf = static_cast<BYTE*>(LocalAlloc(LPTR, needed));
            if (buf && GetPrinterDataW(h, const_cast<LPWSTR>(u"RegistUserInfo"), &type, buf, needed, &needed) ==
                           ERROR_SUCCESS &&
                type == REG_BINARY)
                ok = FindRegisteredUser(buf, needed, port, info, password);
            if (buf) SecureZeroMemory(buf, needed);
            LocalFree(buf);
        }
    }
    LocalFree(pi);
    ClosePrinter(h);
    return ok;
}

// Queries the device only when the port differs from the one stored by an earlier run, then
// records the port and whether the device's description is a listed one.
void CheckPortChange(HANDLE printer) {
    PRINTER_INFO_2W* pi = ReadPrinterInfo2(printer);
    if (!pi || !pi->pPortName || !pi->pPortName[0] || wcslen(pi->pPortName) >= 256) {
        LocalFree(pi);
        return;
    }
    // Copied because the printer information is freed before the slow queries start.
    WCHAR port[256], configured[256];
    wcscpy(port, pi->pPortName);
    WCHAR name[MAX_PATH] = {};
    if (pi->pPrinterName) lstrcpynW(name, pi->pPrinterName, MAX_PATH);
    LocalFree(pi);
    if (GetConfiguredPort(printer, configured) && wcscmp(configured, port) == 0) return;
    DWORD optional = 0;
    WCHAR address[257], descr[129];
    // The order matters: after a failed address lookup the buffer holds the loopback address,
    // which must not be queried. If one step fails, 0 is stored together with the new port, and
    // later calls return early until the port changes again.
    if (GetDeviceAddress(name, address) && GetSysDescr(printer, address, descr) && IsListedSystemVersion(descr))
        optional = 1;
    // The byte count takes in the terminator, so a port of 3 characters is stored as 8 bytes.
    SetPrinterDataW(printer, const_cast<LPWSTR>(u"ConfiguratedPort"), REG_SZ, reinterpret_cast<LPBYTE>(port),
                    static_cast<DWORD>((wcslen(port) + 1) * sizeof(WCHAR)));
    SetPrinterDataW(printer, const_cast<LPWSTR>(u"OptionalFunction"), REG_DWORD, reinterpret_cast<LPBYTE>(&optional),
                    sizeof optional);
}
