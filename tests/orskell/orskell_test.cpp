#include "orskell_test.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "host.h"

#include "orskell.h"
#include "plat/test_kernel.h"

namespace orskell_test {

void MakeFolders(const std::string& folder) {
    for (size_t at = folder.find('\\', 3); at != std::string::npos; at = folder.find('\\', at + 1))
        CreateDirectoryA(folder.substr(0, at).c_str(), nullptr);
}

bool WriteWinFile(const std::string& path, const std::string& bytes) {
    MakeFolders(SplitFilePath(path.c_str(), ORSKL_PATH_FOLDER));
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    BOOL ok = bytes.empty() || WriteFile(h, bytes.data(), DWORD(bytes.size()), &written, nullptr);
    CloseHandle(h);
    return ok && written == bytes.size();
}

std::string ReadWinFile(const std::string& path) {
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
    std::string name = programName.empty() ? GetModulePath(nullptr, ORSKL_PATH_NAME) : programName;
    return std::string(temp) + name + ".log";
}

void EnableLog(const std::string& programName) { WriteWinFile(LogPath(programName), ""); }

std::vector<std::string> LogLines(const std::string& programName) {
    std::string text = ReadWinFile(LogPath(programName));
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (line.size() > 2 && line[0] == '[') {
            size_t close = line.find("] ");
            if (close != std::string::npos) line = line.substr(close + 2);
        }
        lines.push_back(line);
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
           "[QOV4410]\r\n"
           "CopyFiles=QOV_FILES,QOV_MONITOR_FILES,@QovHelp.chm\r\n"
           "DataSection=%DATA4410%\r\n"
           "LanguageMonitor=%QOV_MONITOR%\r\n"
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
           "QOV_MONITOR=\"Qov Language Monitor,QovLm.dll\"\r\n"
           "DISK=\"Qov MF driver disk\"\r\n";
}

std::string WithSection(const std::string& inf, const std::string& section, const std::string& body) {
    std::string header = "[" + section + "]\r\n";
    size_t at = inf.find(header);
    if (at == std::string::npos) return inf + "\r\n" + header + body;
    size_t start = at + header.size();
    size_t end = inf.find("\r\n[", start);
    end = end == std::string::npos ? inf.size() : end + 2;
    return inf.substr(0, start) + body + inf.substr(end);
}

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
    PlatTestSetVersion(major, minor, major == 5 ? 3790 : major == 6 && minor == 0 ? 6002 : 7601);
    (void)server;
}

}  // namespace orskell_test
