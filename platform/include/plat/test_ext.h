#pragma once
// Test hooks of the sockets, spooler, session, process, access-rights and window pieces.
// Everything set here is cleared by PlatTestReset.
#include "../windef.h"

typedef int (*PlatMessageBoxResponder)(HWND hWnd, LPCWSTR text, LPCWSTR caption, UINT type, void* context);

extern "C" {
// Sockets: WSAStartup returns this error (0: works again).
DECLSPEC_EXPORT void PlatTestFailWSAStartup(int error);

// Spooler: a driver of the "Windows x64" environment; file names without a folder are placed in
// C:\Windows\System32\spool\drivers\x64\3\. Null files stay empty.
DECLSPEC_EXPORT BOOL PlatTestAddDriver(LPCWSTR driver, LPCWSTR driverFile, LPCWSTR configFile, LPCWSTR dataFile,
                                       LPCWSTR helpFile);
// A local printer; with a driver file the driver is added too when it is not installed yet.
DECLSPEC_EXPORT BOOL PlatTestAddPrinter(LPCWSTR printer, LPCWSTR driver, LPCWSTR driverPath, LPCWSTR port);
DECLSPEC_EXPORT BOOL PlatTestRemovePrinter(LPCWSTR printer);
// Spooler: opening a port monitor or port with SERVER_ACCESS_ADMINISTER fails with
// ERROR_ACCESS_DENIED, as for a user without administrator rights.
DECLSPEC_EXPORT void PlatTestRefuseServerAdminister(BOOL refuse);
// Spooler: every XcvDataW call answers this status (0: the monitors answer again).
DECLSPEC_EXPORT void PlatTestFailXcvData(DWORD status);
// Makes the printer a connection to a printer of the server "\\\\host" (null or empty: local again).
DECLSPEC_EXPORT BOOL PlatTestSetPrinterServer(LPCWSTR printer, LPCWSTR server);
// spoolss.dll's RevertToPrinterSelf and ImpersonatePrinterClient: how often each was called and
// whether the caller runs as the spooler (reverted, not yet impersonating again).
DECLSPEC_EXPORT void PlatTestGetPrinterImpersonation(LONG* reverts, LONG* impersonations, BOOL* runningAsSelf);

// Sessions: the process runs as the local system account (its tokens and user name are SYSTEM's);
// FALSE gives it back to the default user "User".
DECLSPEC_EXPORT void PlatTestSetRunAsSystem(BOOL system);
// The user logged on at the console session (default: the machine's user); null: nobody.
DECLSPEC_EXPORT void PlatTestSetConsoleUser(LPCWSTR user);
// Adds a process entry to the process list (for instance the shell "explorer.exe") run by the
// user; returns its process id.
DECLSPEC_EXPORT DWORD PlatTestAddProcessEntry(LPCWSTR exeName, LPCWSTR user);

// Program entry: the process's command line as GetCommandLine, __argc, __argv and __wargv give it
// (for a program's entry called inside a test; null: back to the host arguments).
DECLSPEC_EXPORT void PlatTestSetCommandLine(LPCWSTR commandLine);

// Access rights: an account of the machine (user or group) with its string SID.
DECLSPEC_EXPORT BOOL PlatTestAddAccount(LPCWSTR name, LPCWSTR stringSid, BOOL group);

// Windows: a top-level window with its class, title and owning process and thread.
DECLSPEC_EXPORT HWND PlatTestAddWindow(LPCWSTR className, LPCWSTR title, DWORD processId, DWORD threadId);
DECLSPEC_EXPORT void PlatTestRemoveWindow(HWND hWnd);
// Message boxes are answered by the responder (null: IDOK for every box).
DECLSPEC_EXPORT void PlatTestSetMessageBoxResponder(PlatMessageBoxResponder responder, void* context);
// Whether SetWindowPos last put the window among the topmost ones (HWND_TOPMOST).
DECLSPEC_EXPORT BOOL PlatTestIsTopmost(HWND hWnd);
// GetActiveWindow answers this window (null: none); GetParent(child) answers parent.
DECLSPEC_EXPORT void PlatTestSetActiveWindow(HWND hWnd);
DECLSPEC_EXPORT void PlatTestSetWindowParent(HWND child, HWND parent);
}
