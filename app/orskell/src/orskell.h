#pragma once
// Orskell.exe, the printer registration program: its constants and the small text and file
// utilities every class of the program uses. ANSI throughout: texts are bytes in the ANSI code page.
#include <windows.h>

#include <string>
#include <vector>

// Mode bits, set by the command line.
#define ORSKL_MODE_INSTALL 0x1
#define ORSKL_MODE_UNINSTALL 0x2
#define ORSKL_MODE_INF 0x4
#define ORSKL_MODE_COPYINFONLY 0x8
#define ORSKL_MODE_UPDATE 0x10

// Result bits: the process exit code.
#define ORSKL_RESULT_INF_COPIED 0x1
#define ORSKL_RESULT_INF_COPY_FAILED 0x2
#define ORSKL_RESULT_INF_NOT_REMOVED 0x8
#define ORSKL_RESULT_INSTALL_STARTED 0x10
#define ORSKL_RESULT_DRIVER_REMOVED 0x40
#define ORSKL_RESULT_DRIVER_NOT_REMOVED 0x80
#define ORSKL_RESULT_PRINTER_STARTED 0x100
#define ORSKL_RESULT_PRINTERS_DELETED 0x400
#define ORSKL_RESULT_PRINTERS_NOT_DELETED 0x800
#define ORSKL_RESULT_MONITOR_NAMED 0x1000
#define ORSKL_RESULT_MONITOR_REMOVED 0x4000
#define ORSKL_RESULT_MONITOR_NOT_REMOVED 0x8000
#define ORSKL_RESULT_ADDREG_NAMED 0x10000
#define ORSKL_RESULT_BAD_COMMAND_LINE 0x100000
#define ORSKL_RESULT_BAD_INF 0x200000
#define ORSKL_RESULT_ALREADY_RUNNING 0x400000
#define ORSKL_RESULT_OS_OR_START_FAILED 0x800000
#define ORSKL_RESULT_UPDATE_STARTED 0x1000000
#define ORSKL_RESULT_UPDATE_FAILED 0x2000000

// OS code bits.
#define ORSKL_OS_NT52 0x08
#define ORSKL_OS_NT60 0x10
#define ORSKL_OS_NT61 0x30
#define ORSKL_OS_NT 0x200
#define ORSKL_OS_SERVER 0x400
#define ORSKL_OS_X64 0x800
#define ORSKL_OS_IS_VISTA_OR_LATER(code) (((code) & 0x210) == 0x210)
#define ORSKL_OS_IS_7_OR_LATER(code) (((code) & 0x230) == 0x230)
#define ORSKL_OS_IS_X64_VISTA_OR_LATER(code) (((code) & 0xA10) == 0xA10)

// Parts of a path for SplitFilePath.
#define ORSKL_PATH_FOLDER 0x1
#define ORSKL_PATH_NAME 0x2
#define ORSKL_PATH_EXT 0x4

// The longest printer, port or model name the printer-setup commands take.
#define ORSKL_MAX_NAME 259

typedef std::vector<std::string> CStringArray;

// Appends the tokens of the text, split at the separator outside double quotes, to the array.
int SplitQuoted(const char* text, char separator, BOOL skipEmpty, CStringArray& tokens);
// True when the path exists; with writeAccess, whether an existing file opens for writing.
BOOL CheckExistentFile(const char* path, BOOL* writeAccess = nullptr);
std::string SplitFilePath(const char* path, DWORD parts);
std::string GetModulePath(HMODULE module, DWORD parts);
std::string GetSpecialFolderPath(int folder);
// The byte after the character at p, a double-byte character taken whole.
const char* NextChar(const char* p);
// Whether a name can stand inside the double quotes of a printer-setup command: not empty,
// at most 259 characters, no double quote or control character, no trailing backslash.
bool IsCommandSafeName(const std::string& name);

// The OS code of the running system (0 when the version query fails) and its name ("" when it
// is no code of the program's systems).
DWORD GetOsVersionCode();
const char* OsVersionName(DWORD code);

// Log lines: every one with the elapsed-seconds prefix.
void OrskellLogOpen();
void OrskellLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "<where> Error\t\"<message>\"".
void OrskellLogError(const char* where, const char* message);
