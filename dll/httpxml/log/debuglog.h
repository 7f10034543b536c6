#pragma once
// The module debug log: a text file that logging modules append to only when it already exists.
// Each module that links this library has its own log state; DebugLogSetup names the module and
// the variant once, at attach.
#include <windows.h>

#include <cstdarg>
#include <string>

enum DebugLogPlace {
    DEBUGLOG_BESIDE_MODULE,  // <module folder>\<module name>.log
    DEBUGLOG_TEMP_FOLDER,    // <temporary folder>\<module name>.log
};

enum DebugLogCharset {
    DEBUGLOG_ANSI,   // lines in the ANSI code page
    DEBUGLOG_UTF16,  // lines as UTF-16LE
};

struct DebugLogVariant {
    DebugLogPlace place;
    DebugLogCharset charset;
    DWORD cutSize;  // a file longer than this is emptied when the switch is evaluated; 0: never
    BOOL writeTest = TRUE;               // the switch also asks that the file may be written
    DWORD maxPath = MAX_PATH;            // a longer path leaves the log off
    const char* bannerRule = " ========== ";
};

// The library's own form: beside the module, ANSI, emptied past 10 MiB.
extern const DebugLogVariant kDebugLogModule;
// The registration program's: the temporary folder, on when the file exists, never emptied.
extern const DebugLogVariant kDebugLogProgram;

void DebugLogSetup(HMODULE module, const DebugLogVariant& variant);

// Evaluates the switch: on only while the file exists and may be written.
BOOL DebugLogOpen();
BOOL DebugLogIsOn();

// Appends the bytes as they are, then that many line breaks.
void DebugLogWrite(const void* bytes, DWORD count, int lineBreaks);
void DebugLogPrint(BOOL prefix, const char* format, ...) __attribute__((format(printf, 2, 3)));
void DebugLogPrintV(BOOL prefix, const char* format, va_list args);
void DebugLogPrintW(BOOL prefix, const WCHAR* format, ...);
void DebugLogBanner(const char* name);
void DebugLogSystemError(const char* name, DWORD code, int line);
void DebugLogError(const char* function, int line, DWORD code, const char* source);
void DebugLogProcessError(int line, const char* message);
// An exception's line: its class name and code, and its own message when it has one.
void DebugLogException(const char* className, DWORD code, const char* message, int line, const char* source);

// The system's text for an error code without its line break; empty when it has none.
std::string DebugLogSystemMessage(DWORD code);

// The elapsed-seconds prefix counts from now.
void DebugLogResetOrigin();
// The log file's path ("" before the first evaluation or when it has none).
const char* DebugLogPath();
