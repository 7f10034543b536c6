#pragma once
// The library's debug log (written only while a folder "MLOG" exists beside the library).
#include <windows.h>

// One line from a UTF-16 format (%d %x %X %s %c and widths, as the platform's formatter).
void DebugLogW(LPCWSTR fmt, ...);
// One line from an ANSI format; the text is converted to UTF-16 for the file.
void DebugLogA(LPCSTR fmt, ...);
// A heading "label(count)" and 16 bytes a line, hex then printable characters.
void DebugLogDump(LPCSTR label, const void* data, int count);
// A job call of this thread begins or ends: while logging is off, the folder is looked for once
// per call instead of at every line (a call logs many).
void DebugLogCallBegin();
void DebugLogCallEnd();
