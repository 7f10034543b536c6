// Device information sets over the device nodes the machine keeps where Windows keeps them:
// HKLM\SYSTEM\CurrentControlSet\Enum\<enumerator>\<device>\<instance>.
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "combaseapi.h"
#include "core/core.h"
#include "internal/strings.h"
#include "plat/test_setup.h"
#include "setup/inf.h"
#include "setupapi.h"
#include "windows.h"

namespace {

// Takes snapshots of the device nodes under this registry key and serves them through handles.
// GetClassDevs has Collect walk the key, keeps the nodes of the wanted class in a DevInfoSet and
// registers its pointer as the handle. Enumeration gives the caller a one-based position, which
// ElementOf later turns back into an element. Property calls then reopen that element's registry
// node, so values are read live while the list of nodes stays as it was when the set was made. A
// handle is valid until it is destroyed.
constexpr const char16_t* kEnum = u"SYSTEM\\CurrentControlSet\\Enum";

// Only the id and the class are cached; other properties are read from the registry on each
// request.
struct Element {
    std::u16string instanceId;  // enumerator\device\instance
    // All zero when the node has no ClassGUID text that can be parsed.
    GUID classGuid{};
};

// Callers hold positions into this vector, so elements must not be removed or reordered while the
// set lives.
struct DevInfoSet {
    std::vector<Element> elements;
};

// Guards the registry of live handles; take it around each use of Sets().
std::mutex g_lock;
// A function-local static is built on first use, so it doesn't depend on the initialisation order
// of other globals.
std::set<DevInfoSet*>& Sets() {
    static std::set<DevInfoSet*> s;
    return s;
}

// Lets an error path set the code and return FALSE in one statement.
BOOL Fail(DWORD e) {
    SetLastError(e);
    return FALSE;
}

// The handle is the set's address. It is looked up before anything reads through it, so
// INVALID_HANDLE_VALUE or a destroyed handle yields null.
DevInfoSet* SetOf(HDEVINFO h) {
    std::lock_guard<std::mutex> guard(g_lock);
    auto* s = static_cast<DevInfoSet*>(h);
    return Sets().count(s) ? s : nullptr;
}

// Accepts just the 38-character form with braces and with hyphens at 9, 14, 19 and 24; digits may
// be in either case. On false g may already hold some fields, which is why ClassOf resets it.
bool ParseGuid(std::u16string_view s, GUID& g) {
    if (s.size() != 38 || s[0] != u'{' || s[37] != u'}') return false;
    auto hex = [&](size_t at, size_t n, unsigned long long& v) {
        v = 0;
        for (size_t i = 0; i < n; ++i) {
            char16_t c = s[at + i];
            int d = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'a' && c <= u'f' ? c - u'a' + 10
                    : c >= u'A' && c <= u'F' ? c - u'A' + 10 : -1;
            // The -1 from the chain above marks a character that is no hex digit.
            if (d < 0) return false;
            v = v * 16 + static_cast<unsigned>(d);
        }
        return true;
    };
    if (s[9] != u'-' || s[14] != u'-' || s[19] != u'-' || s[24] != u'-') return false;
    unsigned long long v = 0;
    if (!hex(1, 8, v)) return false;
    g.Data1 = static_cast<DWORD>(v);
    if (!hex(10, 4, v)) return false;
    g.Data2 = static_cast<WORD>(v);
    if (!hex(15, 4, v)) return false;
    g.Data3 = static_cast<WORD>(v);
    if (!hex(20, 2, v)) return false;
    // The first two bytes of Data4 form the fourth group, at 20 and 22, ahead of the last hyphen.
    g.Data4[0] = static_cast<BYTE>(v);
    if (!hex(22, 2, v)) return false;
    g.Data4[1] = static_cast<BYTE>(v);
    for (int i = 0; i < 6; ++i) {
        // The last six bytes start at 25; for i = 5 this reads positions 35 and 36, just before
        // the closing brace.
        if (!hex(25 + 2 * i, 2, v)) return false;
        g.Data4[2 + i] = static_cast<BYTE>(v);
    }
    return true;
}

std::vector<std::u16string> SubKeys(HKEY key) {
    std::vector<std::u16string> out;
    WCHAR name[256];
    for (DWORD i = 0;; ++i) {
        // Reset on every pass because the call overwrites it with the length of the name found.
        // 256 leaves room for the longest key name, 255 characters, and its NUL.
        DWORD n = 256;
        // Any failure ends the list, not just the normal end of the keys.
        if (RegEnumKeyExW(key, i, name, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        out.emplace_back(name, n);
    }
    return out;
}

GUID ClassOf(HKEY node) {
    GUID g{};
    WCHAR buf[64];
    // The size is in bytes and becomes the stored length. A GUID text needs 39 characters with its
    // NUL, so a value too long for this buffer can't be one and gives the zero GUID.
    DWORD type = 0, size = sizeof buf;
    if (RegQueryValueExW(node, u"ClassGUID", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) == ERROR_SUCCESS &&
        type == REG_SZ && size >= 2) {
        // A registry string may be stored with or without its NUL, so trailing NULs are trimmed
        // before the exact length test in ParseGuid.
        std::u16string s(buf, size / 2);
        while (!s.empty() && s.back() == 0) s.pop_back();
        if (!ParseGuid(s, g)) g = GUID{};
    }
    return g;
}

// On true the caller owns key and must close it; on false there is nothing to close.
bool OpenNode(const std::u16string& instanceId, REGSAM access, HKEY& key) {
    std::u16string path = std::u16string(kEnum) + u"\\" + instanceId;
    return RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, access, &key) == ERROR_SUCCESS;
}

// Collects every node of the enumerator (or the one node of an instance id).
bool Collect(const std::u16string& enumerator, std::vector<Element>& out) {
    HKEY root;
    // Without the Enum key an unfiltered query succeeds with an empty set, but a filter that names
    // something fails.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kEnum, 0, KEY_READ, &root) != ERROR_SUCCESS) return enumerator.empty();
    std::vector<std::u16string> enumerators;
    size_t parts = 0;
    // The number of backslashes tells the filter's kind: none is an enumerator or no filter, two
    // is a full instance id such as ROOT\DEV\0000. Any other number is refused.
    for (char16_t c : enumerator) parts += c == u'\\';
    if (parts == 2) {
        HKEY node;
        bool ok = OpenNode(enumerator, KEY_READ, node);
        if (ok) {
            // The id is kept as the caller spelled it, not as the registry stores it.
            out.push_back({enumerator, ClassOf(node)});
            RegCloseKey(node);
        }
        RegCloseKey(root);
        return ok;
    }
    if (parts) {
        RegCloseKey(root);
        return false;
    }
    if (enumerator.empty()) {
        enumerators = SubKeys(root);
    } else {
        HKEY e;
        // Opened only to prove that it exists. The walk below skips keys it can't open, so a wrong
        // name would otherwise pass as an empty result.
        if (RegOpenKeyExW(root, enumerator.c_str(), 0, KEY_READ, &e) != ERROR_SUCCESS) {
            RegCloseKey(root);
            return false;
        }
        RegCloseKey(e);
        enumerators.push_back(enumerator);
    }
    for (const auto& en : enumerators) {
        HKEY e;
        // A key that can't be opened is passed over here and in the inner loops, so one bad node
        // doesn't fail the whole query.
        if (RegOpenKeyExW(root, en.c_str(), 0, KEY_READ, &e) != ERROR_SUCCESS) continue;
        for (const auto& dev : SubKeys(e)) {
            HKEY d;
            if (RegOpenKeyExW(e, dev.c_str(), 0, KEY_READ, &d) != ERROR_SUCCESS) continue;
            for (const auto& inst : SubKeys(d)) {
                HKEY node;
                if (RegOpenKeyExW(d, inst.c_str(), 0, KEY_READ, &node) != ERROR_SUCCESS) continue;
                // Joins the three key names into the id that OpenNode later appends to kEnum.
                out.push_back({en + u"\\" + dev + u"\\" + inst, ClassOf(node)});
                RegCloseKey(node);
            }
            RegCloseKey(d);
        }
        RegCloseKey(e);
    }
    RegCloseKey(root);
    return true;
}

// Failure is INVALID_HANDLE_VALUE, not null. A query that matches no node still returns a valid
// handle to an empty set.
HDEVINFO GetClassDevs(const GUID* classGuid, const std::u16string* enumerator, DWORD flags) {
    if (flags & DIGCF_DEVICEINTERFACE) {
        SetLastError(ERROR_INVALID_FLAGS);
        return INVALID_HANDLE_VALUE;
    }
    // Besides reporting the error, this keeps the memcmp below from a null GUID: it is reached
    // only when DIGCF_ALLCLASSES is absent.
    if (!classGuid && !(flags & DIGCF_ALLCLASSES)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    auto set = std::make_unique<DevInfoSet>();
    std::vector<Element> all;
    if (!Collect(enumerator ? *enumerator : std::u16string(), all)) {
        SetLastError(ERROR_INVALID_DATA);
        return INVALID_HANDLE_VALUE;
    }
    for (auto& e : all)
        if ((flags & DIGCF_ALLCLASSES) || memcmp(&e.classGuid, classGuid, sizeof(GUID)) == 0)
            set->elements.push_back(std::move(e));
    // Ownership passes from the unique_ptr to the registry; SetupDiDestroyDeviceInfoList deletes
    // the set.
    DevInfoSet* h = set.release();
    std::lock_guard<std::mutex> guard(g_lock);
    Sets().insert(h);
    SetLastError(NO_ERROR);
    return h;
}

// The element a SP_DEVINFO_DATA names in its set.
const Element* ElementOf(HDEVINFO h, PSP_DEVINFO_DATA data, DWORD& error) {
    DevInfoSet* set = SetOf(h);
    if (!set) {
        error = ERROR_INVALID_HANDLE;
        return nullptr;
    }
    // The size field must be filled in by the caller, for enumeration as well as for later calls.
    if (!data || data->cbSize != sizeof(SP_DEVINFO_DATA)) {
        error = ERROR_INVALID_USER_BUFFER;
        return nullptr;
    }
    // Positions are one-based, so Reserved = 3 names index 2; DevInst serves when Reserved is
    // zero. If both are zero the subtraction wraps to a huge number, which the range check below
    // rejects.
    size_t index = data->Reserved ? data->Reserved - 1 : data->DevInst - 1;
    if (index >= set->elements.size()) {
        error = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    return &set->elements[index];
}

// Links a property code to its registry value. The type is the one used for writing; reading
// reports whatever type is stored.
struct Property {
    const char16_t* value;
    DWORD type;
    bool settable;
};

// False for codes not in the table. GetProperty reports those as ERROR_INVALID_DATA, SetProperty
// as ERROR_INVALID_REG_PROPERTY.
bool PropertyOf(DWORD property, Property& p) {
    switch (property) {
        case SPDRP_DEVICEDESC: p = {u"DeviceDesc", REG_SZ, true}; return true;
        case SPDRP_HARDWAREID: p = {u"HardwareID", REG_MULTI_SZ, true}; return true;
        case SPDRP_COMPATIBLEIDS: p = {u"CompatibleIDs", REG_MULTI_SZ, true}; return true;
        case SPDRP_SERVICE: p = {u"Service", REG_SZ, true}; return true;
        case SPDRP_CLASS: p = {u"Class", REG_SZ, false}; return true;
        case SPDRP_CLASSGUID: p = {u"ClassGUID", REG_SZ, true}; return true;
        case SPDRP_DRIVER: p = {u"Driver", REG_SZ, true}; return true;
        case SPDRP_CONFIGFLAGS: p = {u"ConfigFlags", REG_DWORD, true}; return true;
        case SPDRP_MFG: p = {u"Mfg", REG_SZ, true}; return true;
        case SPDRP_FRIENDLYNAME: p = {u"FriendlyName", REG_SZ, true}; return true;
        default: return false;
    }
}

// These types need conversion in the ANSI calls; other data passes through byte for byte.
bool IsText(DWORD type) { return type == REG_SZ || type == REG_MULTI_SZ || type == REG_EXPAND_SZ; }

// Reads and converts the whole value before looking at the caller's buffer size, because the ANSI
// length is known only after conversion.
BOOL GetProperty(HDEVINFO h, PSP_DEVINFO_DATA data, DWORD property, PDWORD typeOut, PBYTE buffer, DWORD size,
                 PDWORD required, bool ansi) {
    DWORD error = 0;
    const Element* e = ElementOf(h, data, error);
    if (!e) return Fail(error);
    if (property >= SPDRP_MAXIMUM_PROPERTY) return Fail(ERROR_INVALID_REG_PROPERTY);
    if (!buffer && size) return Fail(ERROR_INVALID_USER_BUFFER);
    Property p;
    if (!PropertyOf(property, p)) return Fail(ERROR_INVALID_DATA);
    HKEY node;
    if (!OpenNode(e->instanceId, KEY_READ, node)) return Fail(ERROR_NO_SUCH_DEVINST);
    DWORD type = 0, n = 0;
    // The first query fetches the size and the second the data; an empty value needs no second
    // call.
    LSTATUS st = RegQueryValueExW(node, p.value, nullptr, &type, nullptr, &n);
    std::vector<BYTE> raw(n);
    if (st == ERROR_SUCCESS && n) st = RegQueryValueExW(node, p.value, nullptr, &type, raw.data(), &n);
    RegCloseKey(node);
    if (st != ERROR_SUCCESS) return Fail(ERROR_INVALID_DATA);  // an absent property
    // Cuts the vector to the length the second query reported.
    raw.resize(n);
    if (ansi && IsText(type)) {
        // Counts whole UTF-16 units, so an odd last byte is dropped.
        std::u16string w(raw.size() / 2, u'\0');
        if (!w.empty()) memcpy(w.data(), raw.data(), w.size() * 2);
        std::string a;
        // Each NUL-separated piece on its own, so a double-byte text never runs across one.
        size_t start = 0;
        // For A, NUL, B, NUL, NUL the pieces are A, B and two empty ones, and the result again has
        // five characters. The <= lets the empty piece after the last NUL end the loop at the
        // break.
        while (start <= w.size()) {
            size_t z = w.find(u'\0', start);
            std::u16string_view piece(w.data() + start, (z == std::u16string::npos ? w.size() : z) - start);
            a += plat::core::ToAnsi(piece);
            if (z == std::u16string::npos) break;
            a += '\0';
            start = z + 1;
        }
        raw.assign(a.begin(), a.end());
    }
    // Type and size are handed out before the buffer check, so a sizing call gets them although it
    // returns FALSE with ERROR_INSUFFICIENT_BUFFER.
    if (typeOut) *typeOut = type;
    if (required) *required = static_cast<DWORD>(raw.size());
    if (!buffer || size < raw.size()) return Fail(ERROR_INSUFFICIENT_BUFFER);
    if (!raw.empty()) memcpy(buffer, raw.data(), raw.size());
    SetLastError(NO_ERROR);
    return TRUE;
}

// Writes a property, or deletes it when buffer is null and size is zero.
BOOL SetProperty(HDEVINFO h, PSP_DEVINFO_DATA data, DWORD property, const BYTE* buffer, DWORD size, bool ansi) {
    DWORD error = 0;
    const Element* e = ElementOf(h, data, error);
    if (!e) return Fail(error);
    Property p;
    if (property >= SPDRP_MAXIMUM_PROPERTY || !PropertyOf(property, p) || !p.settable)
        return Fail(ERROR_INVALID_REG_PROPERTY);
    if (!buffer && size) return Fail(ERROR_INVALID_USER_BUFFER);
    // A DWORD property takes exactly four bytes; a deletion has no buffer and skips this check.
    if (p.type == REG_DWORD && buffer && size != sizeof(DWORD)) return Fail(ERROR_INVALID_DATA);
    std::vector<BYTE> bytes(buffer, buffer + size);
    if (ansi && IsText(p.type) && buffer) {
        std::u16string w;
        size_t start = 0;
        // The view covers the full size and doesn't stop at the first NUL, as a multi-string has
        // NULs between its entries.
        std::string_view a(reinterpret_cast<const char*>(buffer), size);
        while (start < a.size()) {
            size_t z = a.find('\0', start);
            std::string_view piece = a.substr(start, (z == std::string_view::npos ? a.size() : z) - start);
            w += plat::core::FromAnsi(piece);
            if (z == std::string_view::npos) break;
            // Each NUL found is copied, so the list keeps its separators and its terminator. A,
            // NUL, B, NUL, NUL becomes five UTF-16 units, ten bytes.
            w += u'\0';
            start = z + 1;
        }
        bytes.assign(reinterpret_cast<const BYTE*>(w.data()), reinterpret_cast<const BYTE*>(w.data() + w.size()));
    }
    HKEY node;
    if (!OpenNode(e->instanceId, KEY_SET_VALUE | KEY_READ, node)) return Fail(ERROR_NO_SUCH_DEVINST);
    LSTATUS st = buffer ? RegSetValueExW(node, p.value, 0, p.type, bytes.data(), static_cast<DWORD>(bytes.size()))
                        : RegDeleteValueW(node, p.value);
    RegCloseKey(node);
    // Deleting a value that isn't there counts as success, since the result is the same.
    if (!buffer && st == ERROR_FILE_NOT_FOUND) st = ERROR_SUCCESS;
    if (st != ERROR_SUCCESS) return Fail(static_cast<DWORD>(st));
    // The class is the one cached property, so the element and the caller's structure have to
    // follow the registry.
    if (property == SPDRP_CLASSGUID) {
        DevInfoSet* set = SetOf(h);
        // Uses the same index rule as ElementOf, which has already accepted this data above.
        Element& el = set->elements[data->Reserved ? data->Reserved - 1 : data->DevInst - 1];
        el.classGuid = GUID{};
        if (buffer) {
            // The bytes are UTF-16 here for both kinds of caller, because ANSI input was converted
            // before the write.
            std::u16string s(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2);
            while (!s.empty() && s.back() == 0) s.pop_back();
            ParseGuid(s, el.classGuid);
        }
        data->ClassGuid = el.classGuid;
    }
    SetLastError(NO_ERROR);
    return TRUE;
}

// Shared by the wide and ANSI calls; Char selects the CopyTextOut overload. The required size goes
// out before the null buffer is refused, so a sizing call still learns it.
template <class Char>
BOOL InstanceId(HDEVINFO h, PSP_DEVINFO_DATA data, Char* buffer, DWORD size, PDWORD required) {
    DWORD error = 0;
    const Element* e = ElementOf(h, data, error);
    if (!e) return Fail(error);
    if (!buffer && size) return Fail(ERROR_INVALID_USER_BUFFER);
    DWORD need = 0;
    plat::setup::CopyTextOut(e->instanceId, static_cast<Char*>(nullptr), 0, &need);
    if (required) *required = need;
    // Unlike the INF readers, asking for the size alone fails.
    if (!buffer) return Fail(ERROR_INSUFFICIENT_BUFFER);
    return plat::setup::CopyTextOut(e->instanceId, buffer, size, required);
}

}  // namespace

extern "C" {

HDEVINFO WINAPI SetupDiGetClassDevsW(const GUID* ClassGuid, PCWSTR Enumerator, HWND, DWORD Flags) {
    std::u16string e = Enumerator ? std::u16string(Enumerator) : std::u16string();
    return GetClassDevs(ClassGuid, Enumerator ? &e : nullptr, Flags);
}

HDEVINFO WINAPI SetupDiGetClassDevsA(const GUID* ClassGuid, PCSTR Enumerator, HWND, DWORD Flags) {
    std::u16string e = plat::core::FromAnsi(Enumerator);
    return GetClassDevs(ClassGuid, Enumerator ? &e : nullptr, Flags);
}

BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet) {
    DevInfoSet* s = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        auto it = Sets().find(static_cast<::DevInfoSet*>(DeviceInfoSet));
        // A second destroy of the same handle ends here, because the first one removed it from the
        // registry.
        if (it == Sets().end()) return Fail(ERROR_INVALID_HANDLE);
        s = *it;
        Sets().erase(it);
    }
    // Deleted after the lock is released; by then the handle can no longer be looked up.
    delete s;
    return TRUE;
}

// Callers count MemberIndex up from zero until ERROR_NO_MORE_ITEMS. The order is that of the
// registry walk and stays fixed for the life of the set.
BOOL WINAPI SetupDiEnumDeviceInfo(HDEVINFO DeviceInfoSet, DWORD MemberIndex, PSP_DEVINFO_DATA DeviceInfoData) {
    ::DevInfoSet* set = SetOf(DeviceInfoSet);
    if (!set) return Fail(ERROR_INVALID_HANDLE);
    if (!DeviceInfoData || DeviceInfoData->cbSize != sizeof(SP_DEVINFO_DATA)) return Fail(ERROR_INVALID_USER_BUFFER);
    if (MemberIndex >= set->elements.size()) return Fail(ERROR_NO_MORE_ITEMS);
    DeviceInfoData->ClassGuid = set->elements[MemberIndex].classGuid;
    // Stored plus one so that a zeroed structure names no element; ElementOf takes the one off
    // again.
    DeviceInfoData->DevInst = MemberIndex + 1;
    DeviceInfoData->Reserved = MemberIndex + 1;
    return TRUE;
}

BOOL WINAPI SetupDiGetDeviceInstanceIdW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                        PWSTR DeviceInstanceId, DWORD DeviceInstanceIdSize, PDWORD RequiredSize) {
    return InstanceId<char16_t>(DeviceInfoSet, DeviceInfoData, DeviceInstanceId, DeviceInstanceIdSize, RequiredSize);
}

BOOL WINAPI SetupDiGetDeviceInstanceIdA(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                        PSTR DeviceInstanceId, DWORD DeviceInstanceIdSize, PDWORD RequiredSize) {
    return InstanceId<char>(DeviceInfoSet, DeviceInfoData, DeviceInstanceId, DeviceInstanceIdSize, RequiredSize);
}

BOOL WINAPI SetupDiGetDeviceRegistryPropertyW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, DWORD Property,
                                              PDWORD PropertyRegDataType, PBYTE PropertyBuffer,
                                              DWORD PropertyBufferSize, PDWORD RequiredSize) {
    return GetProperty(DeviceInfoSet, DeviceInfoData, Property, PropertyRegDataType, PropertyBuffer,
                       PropertyBufferSize, RequiredSize, false);
}

// Text comes back in the ANSI code page, and RequiredSize counts the converted bytes, not the
// stored ones.
BOOL WINAPI SetupDiGetDeviceRegistryPropertyA(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, DWORD Property,
                                              PDWORD PropertyRegDataType, PBYTE PropertyBuffer,
                                              DWORD PropertyBufferSize, PDWORD RequiredSize) {
    return GetProperty(DeviceInfoSet, DeviceInfoData, Property, PropertyRegDataType, PropertyBuffer,
                       PropertyBufferSize, RequiredSize, true);
}

BOOL WINAPI SetupDiSetDeviceRegistryPropertyW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, DWORD Property,
                                              const BYTE* PropertyBuffer, DWORD PropertyBufferSize) {
    return SetProperty(DeviceInfoSet, DeviceInfoData, Property, PropertyBuffer, PropertyBufferSize, false);
}

// Text is converted to UTF-16 before it is stored, so both variants leave the same kind of value
// in the registry.
BOOL WINAPI SetupDiSetDeviceRegistryPropertyA(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, DWORD Property,
                                              const BYTE* PropertyBuffer, DWORD PropertyBufferSize) {
    return SetProperty(DeviceInfoSet, DeviceInfoData, Property, PropertyBuffer, PropertyBufferSize, true);
}

// Creates a device node for tests, or rewrites these values on an existing one. Sets that are
// already open don't gain the node; a new query is needed to see it.
BOOL PlatTestAddDeviceNode(LPCWSTR instanceId, LPCWSTR hardwareIds, LPCWSTR classGuid, DWORD configFlags) {
    std::u16string id = instanceId ? std::u16string(instanceId) : std::u16string();
    size_t parts = 0;
    for (char16_t c : id) parts += c == u'\\';
    GUID g;
    // The id needs three non-empty parts. The count is tested first because front() and back()
    // must not be called on an empty string, which has no backslashes and stops there.
    if (parts != 2 || id.front() == u'\\' || id.back() == u'\\' || id.find(u"\\\\") != std::u16string::npos ||
        (classGuid && !ParseGuid(classGuid, g)))
        return Fail(ERROR_INVALID_PARAMETER);
    std::u16string path = std::u16string(kEnum) + u"\\" + id;
    HKEY node;
    // Creates the missing keys along the path and opens the node if it is already there.
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &node, nullptr) !=
        ERROR_SUCCESS)
        return Fail(ERROR_ACCESS_DENIED);
    // Measures the list up to its final NUL, which is added back below. For A, NUL, B, NUL, NUL, n
    // goes 0, 2, 4 and stops; with the added NUL, ten bytes are stored. A null list stores a
    // single NUL.
    size_t n = 0;
    if (hardwareIds)
        while (hardwareIds[n]) n += plat::Wcslen(hardwareIds + n) + 1;
    std::u16string multi = hardwareIds ? std::u16string(hardwareIds, n) : std::u16string();
    multi += u'\0';
    RegSetValueExW(node, u"HardwareID", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(multi.data()),
                   static_cast<DWORD>(multi.size() * 2));
    RegSetValueExW(node, u"ConfigFlags", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&configFlags), 4);
    if (classGuid) {
        std::u16string s(classGuid);
        // The stored size includes the NUL: 39 characters, 78 bytes.
        RegSetValueExW(node, u"ClassGUID", 0, REG_SZ, reinterpret_cast<const BYTE*>(s.c_str()),
                       static_cast<DWORD>((s.size() + 1) * 2));
    } else {
        // Clears a class left by an earlier call for the same id, so the node reads back with the
        // zero GUID.
        RegDeleteValueW(node, u"ClassGUID");
    }
    RegCloseKey(node);
    return TRUE;
}

}  // extern "C"
