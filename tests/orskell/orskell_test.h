#pragma once
// Helpers of the registration program's tests: files of the simulated machine by their Windows
// paths, the program's log, and printer INFs written here in the form Windows printer INFs take.
#include <windows.h>

#include <string>
#include <vector>

#include "machine.h"

namespace orskell_test {

bool WriteWinFile(const std::string& path, const std::string& bytes);
// The file's bytes; "" when it cannot be read.
std::string ReadWinFile(const std::string& path);
bool WinFileExists(const std::string& path);

// %TEMP%\<name>.log for the program file name given (the running program when empty).
std::string LogPath(const std::string& programName = "");
// Creating the file switches the log on.
void EnableLog(const std::string& programName = "");
// The log's lines without their elapsed-seconds prefix and line break.
std::vector<std::string> LogLines(const std::string& programName = "");
// Whether some line equals the text / holds the text.
bool HasLine(const std::vector<std::string>& lines, const std::string& text);
bool HasLineWith(const std::vector<std::string>& lines, const std::string& text);
// The lines joined with '\n', for failure messages.
std::string Joined(const std::vector<std::string>& lines);

// A printer INF with two NTamd64 models (LPTENUM and USBPRINT ids), CopyFiles with @file,
// DestinationDirs 66000 and 66002, LanguageMonitor, AddReg and [Strings].
std::string PrinterInf();
// A section of an INF text replaced by the given body, or appended when missing.
std::string WithSection(const std::string& inf, const std::string& section, const std::string& body);

// The text (UTF-8) in the encoding python3's codecs give it ("cp932", "utf-16" with its BOM).
std::string Encode(const std::string& utf8, const std::string& codec);

// The OS code of each system the program knows: 5.2, 6.0, 6.1 and later; workstation or server.
void SetOs(DWORD major, DWORD minor, bool server = false);

// The printer INF and the files it names, in a folder of drive C.
bool LayDriverFolder(const std::string& folder);
// ConfigFlags of a device node (HKLM\SYSTEM\CurrentControlSet\Enum\<instance>); 0 when missing.
DWORD ConfigFlags(const std::u16string& instance);
// Local printers (name -> driver) and installed drivers and monitors, as the spooler lists them.
bool HasPrinter(const std::string& name);
std::string PrinterDriver(const std::string& printer);
std::string PrinterPort(const std::string& printer);
bool HasDriver(const std::string& name);
bool HasMonitor(const std::string& name);
// The help file of an installed driver ("" when none).
std::string HelpFileOf(const std::string& driver);
// Whether the file is registered for deletion at the next restart.
bool PendingDelete(const std::string& path);
// The staged oemNN.inf files of C:\Windows\INF.
std::vector<std::string> StagedInfs();

}  // namespace orskell_test
