// pnputil: lists, adds and deletes the driver packages staged in the INF folder.
#include <setupapi.h>

#include "standins.h"

namespace standins {

namespace {

std::u16string Lower(std::u16string s) {
    for (auto& c : s) c = (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
    return s;
}

std::u16string Profile(const std::u16string& file, const char16_t* section, const char16_t* key) {
    WCHAR buf[1024];
    GetPrivateProfileStringW(section, key, u"", buf, 1024, file.c_str());
    return buf;
}

std::u16string InfValue(HINF inf, const char16_t* key) {
    INFCONTEXT ctx;
    WCHAR buf[1024];
    if (!SetupFindFirstLineW(inf, u"Version", key, &ctx)) return {};
    std::u16string out;
    for (DWORD i = 1, n = SetupGetFieldCount(&ctx); i <= n; ++i) {
        if (!SetupGetStringFieldW(&ctx, i, buf, 1024, nullptr)) break;
        out += (i > 1 ? u" " : u"") + std::u16string(buf);
    }
    return out;
}

DWORD Enumerate(std::u16string& out) {
    out += u"PnP Utility\r\n\r\n";
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW(u"C:\\Windows\\INF\\oem*.inf", &fd);
    std::vector<std::u16string> names;
    if (find != INVALID_HANDLE_VALUE) {
        do names.push_back(fd.cFileName);
        while (FindNextFileW(find, &fd));
        FindClose(find);
    }
    for (const auto& name : names) {
        std::u16string path = u"C:\\Windows\\INF\\" + name;
        std::u16string record = path.substr(0, path.size() - 4) + u".pnf";
        HINF inf = SetupOpenInfFileW(path.c_str(), nullptr, INF_STYLE_WIN4, nullptr);
        std::u16string provider, cls, version;
        if (inf != INVALID_HANDLE_VALUE) {
            provider = InfValue(inf, u"Provider");
            cls = InfValue(inf, u"Class");
            version = InfValue(inf, u"DriverVer");
            SetupCloseInfFile(inf);
        }
        out += u"Published Name:     " + Lower(name) + u"\r\n";
        out += u"Original Name:      " + Profile(record, u"Package", u"OriginalInfName") + u"\r\n";
        out += u"Provider Name:      " + provider + u"\r\n";
        out += u"Class Name:         " + cls + u"\r\n";
        out += u"Driver Version:     " + version + u"\r\n\r\n";
    }
    return 0;
}

DWORD Add(const std::u16string& inf, std::u16string& out) {
    WCHAR full[MAX_PATH * 2], published[MAX_PATH];
    PWSTR file = nullptr;
    if (!GetFullPathNameW(inf.c_str(), MAX_PATH * 2, full, nullptr)) return GetLastError();
    if (!SetupCopyOEMInfW(full, nullptr, SPOST_PATH, 0, published, MAX_PATH, nullptr, &file)) {
        DWORD e = GetLastError();
        out += u"Adding the driver package failed.\r\n";
        return e;
    }
    out += u"Driver package added successfully.\r\nPublished Name:     " + std::u16string(file) + u"\r\n";
    return 0;
}

DWORD Delete(const std::u16string& name, bool force, std::u16string& out) {
    if (!SetupUninstallOEMInfW(name.c_str(), force ? SUOI_FORCEDELETE : 0, nullptr)) {
        DWORD e = GetLastError();
        out += e == ERROR_INF_IN_USE_BY_DEVICES
                   ? u"Deleting the driver package failed: one or more devices are presently installed using the "
                     u"specified INF.\r\n"
                   : u"Deleting the driver package failed.\r\n";
        return e;
    }
    out += u"Driver package deleted successfully.\r\n";
    return 0;
}

}  // namespace

DWORD PnpUtil(const std::vector<std::u16string>& args, std::u16string& out) {
    enum class Op { None, Enum, Add, Delete } op = Op::None;
    std::u16string target;
    bool force = false;
    for (size_t i = 0; i < args.size(); ++i) {
        std::u16string a = Lower(args[i]);
        Op next = Op::None;
        if (a == u"-e" || a == u"/enum-drivers") next = Op::Enum;
        else if (a == u"-a" || a == u"/add-driver") next = Op::Add;
        else if (a == u"-d" || a == u"/delete-driver") next = Op::Delete;
        else if (a == u"-f" || a == u"/force") {
            force = true;
            continue;
        } else {
            op = Op::None;
            break;
        }
        if (op != Op::None) {
            op = Op::None;  // one operation a run
            break;
        }
        op = next;
        if (op == Op::Add || op == Op::Delete) {
            if (i + 1 >= args.size()) {
                op = Op::None;
                break;
            }
            target = args[++i];
        }
    }
    if (op == Op::None || (force && op != Op::Delete)) {
        out += u"PnP Utility\r\n\r\nUsage: pnputil [-e | -a <INF> | [-f] -d <oemNN.inf>]\r\n";
        return ERROR_INVALID_PARAMETER;
    }
    if (op == Op::Enum) return Enumerate(out);
    if (op == Op::Add) return Add(target, out);
    return Delete(target, force, out);
}

}  // namespace standins
