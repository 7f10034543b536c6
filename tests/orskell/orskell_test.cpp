/*
 * Prepares a machine for a test and reads back what happened to it. Before the code under test
 * runs, helpers lay out a driver folder with a sample INF, set the Windows version the machine
 * reports and start an empty log. Afterwards others read the log without its line prefixes and ask
 * the spooler, the registry and the INF folder what is there. Queries answer a failure with an
 * empty or false result and do not report it, so a test cannot tell "absent" from "could not be
 * read".
 */
#include "orskell_test.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include <winspool.h>

#include "host.h"

#include "orskell.h"
#include "plat/test_kernel.h"

namespace orskell_test {

// The search starts behind "C:\" and creates the part before each further backslash: "C:\a\b\"
// makes C:\a and then C:\a\b. Text after the last backslash is not created. Results are ignored
// because a folder that already exists also counts as a failure.
void MakeFolders(const std::string& folder) {
    for (size_t at = folder.find('\\', 3); at != std::string::npos; at = folder.find('\\', at + 1))
        CreateDirectoryA(folder.substr(0, at).c_str(), nullptr);
}

bool WriteWinFile(const std::string& path, const std::string& bytes) {
    MakeFolders(SplitFilePath(path.c_str(), ORSKL_PATH_FOLDER));
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    // Empty content skips the write; written stays 0 and still equals the size, so creating an
    // empty file counts as success.
    BOOL ok = bytes.empty() || WriteFile(h, bytes.data(), DWORD(bytes.size()), &written, nullptr);
    CloseHandle(h);
    return ok && written == bytes.size();
}

std::string ReadWinFile(const std::string& path) {
    // Sharing for writing lets a log be read while a program still holds it open. A missing file
    // and an empty one both give "", and WinFileExists tells them apart.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::string();
    std::string out;
    char buf[8192];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got) out.append(buf, got);
    CloseHandle(h);
    return out;
}

bool WinFileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string LogPath(const std::string& programName) {
    char temp[MAX_PATH + 1] = {};
    GetTempPathA(MAX_PATH, temp);
    // Without a name the log is that of the running program itself. The temp path already ends in
    // a backslash, so the name follows directly.
    std::string name = programName.empty() ? GetModulePath(nullptr, ORSKL_PATH_NAME) : programName;
    return std::string(temp) + name + ".log";
}

// Also empties a log left by an earlier step, so LogLines then returns only what was written
// since.
void EnableLog(const std::string& programName) { WriteWinFile(LogPath(programName), ""); }

std::vector<std::string> LogLines(const std::string& programName) {
    std::string text = ReadWinFile(LogPath(programName));
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        // Drops a bracketed prefix: "[12:00] Start" becomes "Start". A line that opens with a
        // bracket but has no "] " is kept whole.
        if (line.size() > 2 && line[0] == '[') {
            size_t close = line.find("] ");
            if (close != std::string::npos) line = line.substr(close + 2);
        }
        lines.push_back(line);
        // Steps over the line break. After a last line without one this lands beyond the end and
        // stops the loop; empty lines in between are kept.
        at = end + 2;
    }
    return lines;
}

bool HasLine(const std::vector<std::string>& lines, const std::string& text) {
    for (const auto& l : lines)
        if (l == text) return true;
    return false;
}

bool HasLineWith(const std::vector<std::string>& lines, const std::string& text) {
    for (const auto& l : lines)
        if (l.find(text) != std::string::npos) return true;
    return false;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

// Two models that take different paths through an INF. QOV4410 names its data section through a
// string token, copies one file directly with "@", and has a language monitor, a help file and
// registry entries. QOV5520 names its data section literally and has none of those extras. The
// model lists appear twice, once plain and once for 6.0, with the same content, so either choice
// leads to the same install sections.
std::string PrinterInf() {
    return "; Qov MF printers, 64-bit\r\n"
           "[Version]\r\n"
           "Signature=\"$Windows NT$\"\r\n"
           "Provider=%QOV%\r\n"
           "ClassGUID={4D36E979-E325-11CE-BFC1-08002BE10318}\r\n"
           "Class=Printer\r\n"
           "DriverVer=12/01/2026,1.2.0.0\r\n"
           "\r\n"
           "[Manufacturer]\r\n"
           "%QOV%=QovModels,NTamd64,NTamd64.6.0\r\n"
           "\r\n"
           "[QovModels.NTamd64]\r\n"
           "\"Qov MF 4410\" = QOV4410, LPTENUM\\QovMF4410A1B2, USBPRINT\\QovMF4410A1B2\r\n"
           "\"Qov MF 5520\" = QOV5520, LPTENUM\\QovMF5520C3D4\r\n"
           "\r\n"
           "[QovModels.NTamd64.6.0]\r\n"
           "\"Qov MF 4410\" = QOV4410, LPTENUM\\QovMF4410A1B2, USBPRINT\\QovMF4410A1B2\r\n"
           "\"Qov MF 5520\" = QOV5520, LPTENUM\\QovMF5520C3D4\r\n"
           "\r\n"
           "[QOV4410]\r\n"
           "CopyFiles=QOV_FILES,QOV_MONITOR_FILES,@QovHelp.chm\r\n"
           "DataSection=%DATA4410%\r\n"
           "LanguageMonitor=Qov Language Monitor,QovLm.dll\r\n"
           "AddReg=QOV_ADDREG\r\n"
           "\r\n"
           "[QOV5520]\r\n"
           "CopyFiles=QOV_FILES\r\n"
           "DataSection=QOV5520_DATA\r\n"
           "\r\n"
           "[QOV4410_DATA]\r\n"
           "DriverFile=Lumsey.dll\r\n"
           "ConfigFile=Jorrel.dll\r\n"
           "DataFile=Qov4410.ini\r\n"
           "HelpFile=QovHelp.chm\r\n"
           "\r\n"
           "[QOV5520_DATA]\r\n"
           "DriverFile=Lumsey.dll\r\n"
           "ConfigFile=Jorrel.dll\r\n"
           "DataFile=Qov5520.ini\r\n"
           "\r\n"
           "[QOV_ADDREG]\r\n"
           "HKLM,\"SOFTWARE\\Qov\\MF\",Installed,0x00010001,1\r\n"
           "\r\n"
           "[DestinationDirs]\r\n"
           "DefaultDestDir=66000\r\n"
           "QOV_FILES=66000\r\n"
           "QOV_MONITOR_FILES=66002\r\n"
           "\r\n"
           "[QOV_FILES]\r\n"
           "Lumsey.dll\r\n"
           "Jorrel.dll\r\n"
           "Qov4410.ini\r\n"
           "Qov5520.ini\r\n"
           "\r\n"
           "[QOV_MONITOR_FILES]\r\n"
           "QovLm.dll\r\n"
           "\r\n"
           "[SourceDisksNames.amd64]\r\n"
           "1=%DISK%,,,\r\n"
           "\r\n"
           "[SourceDisksFiles.amd64]\r\n"
           "Lumsey.dll=1\r\n"
           "Jorrel.dll=1\r\n"
           "Qov4410.ini=1\r\n"
           "Qov5520.ini=1\r\n"
           "QovLm.dll=1\r\n"
           "QovHelp.chm=1\r\n"
           "\r\n"
           "[Strings]\r\n"
           "QOV=\"Qov\"\r\n"
           "DATA4410=\"QOV4410_DATA\"\r\n"
           "DISK=\"Qov MF driver disk\"\r\n";
}

// Replaces the body of a section, or appends the section when the INF has none. The body needs its
// own closing line break, since the next header follows it directly. The header is matched with
// its exact case.
std::string WithSection(const std::string& inf, const std::string& section, const std::string& body) {
    std::string header = "[" + section + "]\r\n";
    size_t at = inf.find(header);
    if (at == std::string::npos) return inf + "\r\n" + header + body;
    size_t start = at + header.size();
    size_t end = inf.find("\r\n[", start);
    // The two characters added are the line break before the next header, so what follows begins
    // at its "[". A blank line that separated the sections goes with the old body.
    end = end == std::string::npos ? inf.size() : end + 2;
    return inf.substr(0, start) + body + inf.substr(end);
}

// The text goes through a file so that the shell never sees its quotes or line breaks. Opening it
// with newline='' keeps each CRLF as it is; otherwise python would shorten it to LF before
// encoding.
std::string Encode(const std::string& utf8, const std::string& codec) {
    std::filesystem::path dir = plenaro_test::MakeScratchDir("orskell-encode");
    std::filesystem::path in = dir / "text.txt";
    {
        FILE* f = fopen(in.c_str(), "wb");
        if (!f) return std::string();
        fwrite(utf8.data(), 1, utf8.size(), f);
        fclose(f);
    }
    std::string bytes = plenaro_test::CommandOutput(
        "python3 -c \"import sys; sys.stdout.buffer.write(open(sys.argv[1], encoding='utf-8', newline='').read()"
        ".encode(sys.argv[2]))\" '" + in.string() + "' " + codec);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return bytes;
}

void SetOs(DWORD major, DWORD minor, bool server) {
    // Picks a build number to match: 5.x gives 3790, 6.0 gives 6002 and everything else, such as
    // 6.1, gives 7601.
    PlatTestSetVersion(major, minor, major == 5 ? 3790 : major == 6 && minor == 0 ? 6002 : 7601);
    PlatTestSetProductType(server ? VER_NT_SERVER : VER_NT_WORKSTATION);
}

// The write stands before "&& ok", so the remaining files are still laid after one has failed.
bool LayDriverFolder(const std::string& folder) {
    bool ok = WriteWinFile(folder + "\\QovMF.inf", PrinterInf());
    for (const char* file : {"Lumsey.dll", "Jorrel.dll", "Qov4410.ini", "Qov5520.ini", "QovLm.dll", "QovHelp.chm"})
        ok = WriteWinFile(folder + "\\" + file, std::string("Qov MF driver file ") + file + "\r\n") && ok;
    return ok;
}

DWORD ConfigFlags(const std::u16string& instance) {
    std::u16string key = u"SYSTEM\\CurrentControlSet\\Enum\\" + instance;
    DWORD value = 0, size = sizeof value;
    // A missing instance, a missing value and a value of another type all give 0, the same as
    // flags that are really 0.
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), u"ConfigFlags", RRF_RT_REG_DWORD, nullptr, &value, &size) !=
        ERROR_SUCCESS)
        return 0;
    return value;
}

namespace {

std::vector<BYTE> Printers(DWORD& count) {
    DWORD needed = 0;
    count = 0;
    // The first call only asks for the size. With no printers needed stays 0, the second call is
    // skipped and the count is 0.
    EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
    std::vector<BYTE> buf(needed);
    if (needed && !EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, buf.data(), needed, &needed, &count)) count = 0;
    return buf;
}

// The result and the strings it refers to lie inside buf, so they are valid only as long as the
// caller keeps that buffer. Names are compared with their case.
const PRINTER_INFO_2A* FindPrinter(const std::vector<BYTE>& buf, DWORD count, const std::string& name) {
    auto* p = reinterpret_cast<const PRINTER_INFO_2A*>(buf.data());
    for (DWORD i = 0; i < count; ++i)
        if (p[i].pPrinterName && name == p[i].pPrinterName) return &p[i];
    return nullptr;
}

}  // namespace

bool HasPrinter(const std::string& name) {
    DWORD count = 0;
    auto buf = Printers(count);
    return FindPrinter(buf, count, name) != nullptr;
}

std::string PrinterDriver(const std::string& printer) {
    DWORD count = 0;
    auto buf = Printers(count);
    const PRINTER_INFO_2A* p = FindPrinter(buf, count, printer);
    // The name is copied into the returned string before buf goes out of scope.
    return p && p->pDriverName ? p->pDriverName : "";
}

std::string PrinterPort(const std::string& printer) {
    DWORD count = 0;
    auto buf = Printers(count);
    const PRINTER_INFO_2A* p = FindPrinter(buf, count, printer);
    return p && p->pPortName ? p->pPortName : "";
}

bool HasDriver(const std::string& name) {
    DWORD needed = 0, count = 0;
    // A writable array, because the call takes its environment name as a non-const pointer.
    char env[] = "Windows x64";
    EnumPrinterDriversA(nullptr, env, 1, nullptr, 0, &needed, &count);
    std::vector<BYTE> buf(needed);
    if (!needed || !EnumPrinterDriversA(nullptr, env, 1, buf.data(), needed, &needed, &count)) return false;
    auto* d = reinterpret_cast<const DRIVER_INFO_1A*>(buf.data());
    for (DWORD i = 0; i < count; ++i)
        if (d[i].pName && name == d[i].pName) return true;
    return false;
}

bool HasMonitor(const std::string& name) {
    DWORD needed = 0, count = 0;
    EnumMonitorsA(nullptr, 1, nullptr, 0, &needed, &count);
    std::vector<BYTE> buf(needed);
    if (!needed || !EnumMonitorsA(nullptr, 1, buf.data(), needed, &needed, &count)) return false;
    auto* m = reinterpret_cast<const MONITOR_INFO_1A*>(buf.data());
    for (DWORD i = 0; i < count; ++i)
        if (m[i].pName && name == m[i].pName) return true;
    return false;
}

std::string HelpFileOf(const std::string& driver) {
    DWORD needed = 0, count = 0;
    char env[] = "Windows x64";
    // Level 3 is asked for because level 1 carries only the driver's name. An unknown driver and a
    // driver without a help file both give "".
    EnumPrinterDriversA(nullptr, env, 3, nullptr, 0, &needed, &count);
    std::vector<BYTE> buf(needed);
    if (!needed || !EnumPrinterDriversA(nullptr, env, 3, buf.data(), needed, &needed, &count)) return "";
    auto* d = reinterpret_cast<const DRIVER_INFO_3A*>(buf.data());
    for (DWORD i = 0; i < count; ++i)
        if (d[i].pName && driver == d[i].pName) return d[i].pHelpFile ? d[i].pHelpFile : "";
    return "";
}

bool PendingDelete(const std::string& path) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return false;
    DWORD type = 0, size = 0;
    std::string list;
    if (RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, &type, nullptr, &size) == ERROR_SUCCESS && size) {
        // Sized by the first query and then filled as raw bytes, because the value holds many
        // zero-terminated names in a row that must stay together.
        list.resize(size);
        RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, &type, reinterpret_cast<BYTE*>(list.data()), &size);
    }
    RegCloseKey(key);
    // Pairs of names: "\??\<path>" and "" for a deletion.
    for (size_t at = 0; at < list.size();) {
        std::string name = list.c_str() + at;
        at += name.size() + 1;
        std::string target = at < list.size() ? std::string(list.c_str() + at) : std::string();
        at += target.size() + 1;
        // An empty name in first place is the end of the list, not a pair.
        if (name.empty()) break;
        if (name.rfind("\\??\\", 0) == 0) name = name.substr(4);
        // Only an empty target means deletion; a pair with a target is a rename and does not
        // count. The case of the path is ignored, as Windows does for file names.
        if (target.empty() && lstrcmpiA(name.c_str(), path.c_str()) == 0) return true;
    }
    return false;
}

// Gives bare file names without the folder, in the order the search returns them, so a test should
// not depend on their order. No match at all gives an empty list.
std::vector<std::string> StagedInfs() {
    std::vector<std::string> out;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA("C:\\Windows\\INF\\oem*.inf", &fd);
    if (h == INVALID_HANDLE_VALUE) return out;
    do out.push_back(fd.cFileName);
    while (FindNextFileA(h, &fd));
    FindClose(h);
    return out;
}


}  // namespace orskell_test
