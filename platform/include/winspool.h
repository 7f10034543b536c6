/*
 * Declares the spooler API through which a program finds printers, reads and changes their
 * settings, installs drivers and monitors, and sends print jobs. Most work goes through a handle
 * from OpenPrinterW or AddPrinterW that ends at ClosePrinter. The Level argument selects the
 * record a byte buffer holds, so level 2 with GetPrinterW means PRINTER_INFO_2W; nothing checks
 * the cast. A job runs StartDocPrinterW, then StartPagePrinter, WritePrinter and EndPagePrinter
 * for each page, then EndDocPrinter. The records must match Windows' 64-bit layout, which static
 * assertions check for some of them.
 */
#pragma once
// Print spooler subset: printers, drivers and printer data of the simulated machine.
#include "windef.h"
#include "winreg.h"
#include "securitybaseapi.h"

// Only pointers to these are used here, so a forward declaration is enough; code that reads a
// DEVMODE's fields needs its full definition.
struct _devicemodeW;
struct _devicemodeA;

#define PRINTER_ACCESS_ADMINISTER 0x00000004
#define PRINTER_ACCESS_USE 0x00000008
#define PRINTER_ACCESS_MANAGE_LIMITED 0x00000040
// The SERVER_ rights are for a handle to the print server, not to a printer. Their numbers overlap
// nothing in PRINTER_ACCESS, so mixing the two sets asks for the wrong right rather than failing
// to compile.
#define SERVER_ACCESS_ADMINISTER 0x00000001
#define SERVER_ACCESS_ENUMERATE 0x00000002
// Comes to 0xF000C: the standard rights plus administer and use. PRINTER_ACCESS_MANAGE_LIMITED is
// not part of it.
#define PRINTER_ALL_ACCESS (0x000F0000L | PRINTER_ACCESS_ADMINISTER | PRINTER_ACCESS_USE)
#define SERVER_ALL_ACCESS (0x000F0000L | SERVER_ACCESS_ADMINISTER | SERVER_ACCESS_ENUMERATE)
// Read, write and execute are all 0x20008, so a granted mask can't show which of the three was
// asked for. None of them includes PRINTER_ACCESS_ADMINISTER.
#define PRINTER_READ (0x00020000L | PRINTER_ACCESS_USE)
#define PRINTER_WRITE (0x00020000L | PRINTER_ACCESS_USE)
#define PRINTER_EXECUTE (0x00020000L | PRINTER_ACCESS_USE)

// The flags combine with OR: local printers and connections together are 0x2 | 0x4 = 0x6.
#define PRINTER_ENUM_DEFAULT 0x00000001
#define PRINTER_ENUM_LOCAL 0x00000002
#define PRINTER_ENUM_CONNECTIONS 0x00000004
#define PRINTER_ENUM_NAME 0x00000008
#define PRINTER_ENUM_REMOTE 0x00000010
#define PRINTER_ENUM_SHARED 0x00000020
#define PRINTER_ENUM_NETWORK 0x00000040
// This and the next two describe an entry in the Flags field of PRINTER_INFO_1, rather than
// choosing which printers to list.
#define PRINTER_ENUM_EXPAND 0x00004000
#define PRINTER_ENUM_CONTAINER 0x00008000
#define PRINTER_ENUM_ICON8 0x00800000

// Bits of the Attributes field: a shared local printer has 0x40 | 0x08 = 0x48. Test single bits,
// not the whole value.
#define PRINTER_ATTRIBUTE_QUEUED 0x00000001
#define PRINTER_ATTRIBUTE_DIRECT 0x00000002
#define PRINTER_ATTRIBUTE_DEFAULT 0x00000004
#define PRINTER_ATTRIBUTE_SHARED 0x00000008
#define PRINTER_ATTRIBUTE_NETWORK 0x00000010
#define PRINTER_ATTRIBUTE_HIDDEN 0x00000020
#define PRINTER_ATTRIBUTE_LOCAL 0x00000040
#define PRINTER_ATTRIBUTE_ENABLE_DEVQ 0x00000080
#define PRINTER_ATTRIBUTE_KEEPPRINTEDJOBS 0x00000100
#define PRINTER_ATTRIBUTE_DO_COMPLETE_FIRST 0x00000200
#define PRINTER_ATTRIBUTE_WORK_OFFLINE 0x00000400
#define PRINTER_ATTRIBUTE_ENABLE_BIDI 0x00000800
#define PRINTER_ATTRIBUTE_RAW_ONLY 0x00001000

// Bits that can be set together, so compare with & and not with ==.
#define PRINTER_STATUS_PAUSED 0x00000001
#define PRINTER_STATUS_ERROR 0x00000002
#define PRINTER_STATUS_OFFLINE 0x00000080

// Passed when a printer is opened. DesiredAccess has to name PRINTER_ACCESS_ADMINISTER if the
// handle will later change settings; a null record asks for ordinary use.
typedef struct _PRINTER_DEFAULTSW {
    LPWSTR pDatatype;
    struct _devicemodeW* pDevMode;
    DWORD DesiredAccess;
} PRINTER_DEFAULTSW, *PPRINTER_DEFAULTSW, *LPPRINTER_DEFAULTSW;

typedef struct _PRINTER_INFO_1W {
    DWORD Flags;
    LPWSTR pDescription;
    LPWSTR pName;
    LPWSTR pComment;
} PRINTER_INFO_1W, *PPRINTER_INFO_1W, *LPPRINTER_INFO_1W;

// The full level 2 record. Its strings, DEVMODE and security descriptor lie in the same caller's
// buffer behind the record, so the pointers die with that buffer and must not be freed one by one.
typedef struct _PRINTER_INFO_2W {
    LPWSTR pServerName;
    LPWSTR pPrinterName;
    LPWSTR pShareName;
    // A printer on several ports lists them here separated by commas.
    LPWSTR pPortName;
    LPWSTR pDriverName;
    LPWSTR pComment;
    LPWSTR pLocation;
    struct _devicemodeW* pDevMode;
    LPWSTR pSepFile;
    LPWSTR pPrintProcessor;
    LPWSTR pDatatype;
    LPWSTR pParameters;
    PSECURITY_DESCRIPTOR pSecurityDescriptor;
    DWORD Attributes;
    DWORD Priority;
    DWORD DefaultPriority;
    // StartTime and UntilTime are minutes after midnight UTC: 08:30 is 8 * 60 + 30 = 510.
    DWORD StartTime;
    DWORD UntilTime;
    DWORD Status;
    DWORD cJobs;
    DWORD AveragePPM;
} PRINTER_INFO_2W, *PPRINTER_INFO_2W, *LPPRINTER_INFO_2W;

// A short record for quick listing. The printer name comes first here, while level 2 starts with
// the server name, so one can't be read as the other.
typedef struct _PRINTER_INFO_4W {
    LPWSTR pPrinterName;
    LPWSTR pServerName;
    DWORD Attributes;
} PRINTER_INFO_4W, *PPRINTER_INFO_4W, *LPPRINTER_INFO_4W;

typedef struct _DRIVER_INFO_1W {
    LPWSTR pName;
} DRIVER_INFO_1W, *PDRIVER_INFO_1W, *LPDRIVER_INFO_1W;

// cVersion is 4 bytes and the next pointer needs 8-byte alignment, so pName sits at offset 8 and
// the record takes 48 bytes.
typedef struct _DRIVER_INFO_2W {
    DWORD cVersion;
    LPWSTR pName;
    LPWSTR pEnvironment;
    LPWSTR pDriverPath;
    LPWSTR pDataFile;
    LPWSTR pConfigFile;
} DRIVER_INFO_2W, *PDRIVER_INFO_2W, *LPDRIVER_INFO_2W;

// Starts with the level 2 fields in the same order, so the common part sits at the same offsets in
// both levels.
typedef struct _DRIVER_INFO_3W {
    DWORD cVersion;
    LPWSTR pName;
    LPWSTR pEnvironment;
    LPWSTR pDriverPath;
    LPWSTR pDataFile;
    LPWSTR pConfigFile;
    LPWSTR pHelpFile;
    // Several names in one block, each with its own terminator and one more at the end: "a.dll",
    // "b.dll" is a.dll\0b.dll\0\0. Code that stops at the first terminator sees just one file.
    LPWSTR pDependentFiles;
    // The language monitor of the driver, not the port monitor; null when the driver has none.
    LPWSTR pMonitorName;
    LPWSTR pDefaultDataType;
} DRIVER_INFO_3W, *PDRIVER_INFO_3W, *LPDRIVER_INFO_3W;

// Bits for fPortType: a port that can be both read and written has 0x1 | 0x2 = 0x3.
#define PORT_TYPE_WRITE 0x0001
#define PORT_TYPE_READ 0x0002
#define PORT_TYPE_REDIRECTED 0x0004
#define PORT_TYPE_NET_ATTACHED 0x0008

typedef struct _PORT_INFO_1W {
    LPWSTR pName;
} PORT_INFO_1W, *PPORT_INFO_1W, *LPPORT_INFO_1W;
typedef struct _PORT_INFO_1A {
    LPSTR pName;
} PORT_INFO_1A, *PPORT_INFO_1A, *LPPORT_INFO_1A;

// Level 2 adds the monitor that serves the port and the PORT_TYPE bits to the bare name of level
// 1.
typedef struct _PORT_INFO_2W {
    LPWSTR pPortName;
    LPWSTR pMonitorName;
    LPWSTR pDescription;
    DWORD fPortType;
    DWORD Reserved;
} PORT_INFO_2W, *PPORT_INFO_2W, *LPPORT_INFO_2W;
typedef struct _PORT_INFO_2A {
    LPSTR pPortName;
    LPSTR pMonitorName;
    LPSTR pDescription;
    DWORD fPortType;
    DWORD Reserved;
} PORT_INFO_2A, *PPORT_INFO_2A, *LPPORT_INFO_2A;

typedef struct _MONITOR_INFO_1W {
    LPWSTR pName;
} MONITOR_INFO_1W, *PMONITOR_INFO_1W, *LPMONITOR_INFO_1W;
typedef struct _MONITOR_INFO_1A {
    LPSTR pName;
} MONITOR_INFO_1A, *PMONITOR_INFO_1A, *LPMONITOR_INFO_1A;

// pEnvironment names the platform the DLL is built for, such as "Windows x64".
typedef struct _MONITOR_INFO_2W {
    LPWSTR pName;
    LPWSTR pEnvironment;
    LPWSTR pDLLName;
} MONITOR_INFO_2W, *PMONITOR_INFO_2W, *LPMONITOR_INFO_2W;
typedef struct _MONITOR_INFO_2A {
    LPSTR pName;
    LPSTR pEnvironment;
    LPSTR pDLLName;
} MONITOR_INFO_2A, *PMONITOR_INFO_2A, *LPMONITOR_INFO_2A;

extern "C" {
// Usually called twice: first with no buffer, which fails with ERROR_INSUFFICIENT_BUFFER and sets
// pcbNeeded, then with that many bytes. pcReturned counts records, not bytes. The list can grow
// between the calls, so the second can fall short as well.
DECLSPEC_EXPORT BOOL WINAPI EnumPortsW(LPWSTR pName, DWORD Level, LPBYTE pPort, DWORD cbBuf, LPDWORD pcbNeeded,
                                       LPDWORD pcReturned);
// Fills the A records. The buffer type is the same as for EnumPortsW, so reading the result as
// PORT_INFO_2W compiles but gives garbled names.
DECLSPEC_EXPORT BOOL WINAPI EnumPortsA(LPSTR pName, DWORD Level, LPBYTE pPort, DWORD cbBuf, LPDWORD pcbNeeded,
                                       LPDWORD pcReturned);
DECLSPEC_EXPORT BOOL WINAPI EnumMonitorsW(LPWSTR pName, DWORD Level, LPBYTE pMonitor, DWORD cbBuf, LPDWORD pcbNeeded,
                                          LPDWORD pcReturned);
DECLSPEC_EXPORT BOOL WINAPI EnumMonitorsA(LPSTR pName, DWORD Level, LPBYTE pMonitor, DWORD cbBuf, LPDWORD pcbNeeded,
                                          LPDWORD pcReturned);
// The transceive interface of a port monitor, on a handle that OpenPrinterW gave for
// ",XcvMonitor <monitor>" or ",XcvPort <port>".
DECLSPEC_EXPORT BOOL WINAPI XcvDataW(HANDLE hXcv, LPCWSTR pszDataName, PBYTE pInputData, DWORD cbInputData,
                                     PBYTE pOutputData, DWORD cbOutputData, PDWORD pcbOutputNeeded, PDWORD pdwStatus);
}

// The level 1 record for StartDocPrinterW. pOutputFile is null unless the output should go to a
// file, and "RAW" as pDatatype marks bytes that are ready for the device.
typedef struct _DOC_INFO_1W {
    LPWSTR pDocName;
    LPWSTR pOutputFile;
    LPWSTR pDatatype;
} DOC_INFO_1W, *PDOC_INFO_1W, *LPDOC_INFO_1W;

// Bits of the Status field in the job records; a job may be spooling and printing at once, 0x08 |
// 0x10 = 0x18.
#define JOB_STATUS_PAUSED 0x00000001
#define JOB_STATUS_ERROR 0x00000002
#define JOB_STATUS_DELETING 0x00000004
#define JOB_STATUS_SPOOLING 0x00000008
#define JOB_STATUS_PRINTING 0x00000010
#define JOB_STATUS_OFFLINE 0x00000020
#define JOB_STATUS_PAPEROUT 0x00000040
#define JOB_STATUS_PRINTED 0x00000080
#define JOB_STATUS_DELETED 0x00000100
#define JOB_STATUS_USER_INTERVENTION 0x00000400
#define JOB_STATUS_COMPLETE 0x00001000

typedef struct _JOB_INFO_1W {
    DWORD JobId;
    LPWSTR pPrinterName;
    LPWSTR pMachineName;
    LPWSTR pUserName;
    LPWSTR pDocument;
    LPWSTR pDatatype;
    // When this text is not null it takes the place of the Status bits, so check it first.
    LPWSTR pStatus;
    DWORD Status;
    DWORD Priority;
    DWORD Position;
    DWORD TotalPages;
    DWORD PagesPrinted;
    SYSTEMTIME Submitted;
} JOB_INFO_1W, *PJOB_INFO_1W, *LPJOB_INFO_1W;

// Not an extension of level 1: the first five fields agree, but then pNotifyName stands where
// level 1 has pDatatype. A cast between the two levels reads the wrong strings.
typedef struct _JOB_INFO_2W {
    DWORD JobId;
    LPWSTR pPrinterName;
    LPWSTR pMachineName;
    LPWSTR pUserName;
    LPWSTR pDocument;
    LPWSTR pNotifyName;
    LPWSTR pDatatype;
    LPWSTR pPrintProcessor;
    LPWSTR pParameters;
    LPWSTR pDriverName;
    struct _devicemodeW* pDevMode;
    LPWSTR pStatus;
    PSECURITY_DESCRIPTOR pSecurityDescriptor;
    DWORD Status;
    DWORD Priority;
    DWORD Position;
    DWORD StartTime;
    DWORD UntilTime;
    DWORD TotalPages;
    DWORD Size;
    // In UTC; convert it before showing it as local time.
    SYSTEMTIME Submitted;
    DWORD Time;
    DWORD PagesPrinted;
} JOB_INFO_2W, *PJOB_INFO_2W, *LPJOB_INFO_2W;

extern "C" {
// The handle keeps the access asked for in pDefault, so a later call that needs more has to open
// the printer again. On success the caller owns the handle and passes it to ClosePrinter.
DECLSPEC_EXPORT BOOL WINAPI OpenPrinterW(LPWSTR pPrinterName, LPHANDLE phPrinter, LPPRINTER_DEFAULTSW pDefault);
DECLSPEC_EXPORT BOOL WINAPI ClosePrinter(HANDLE hPrinter);
// Uses the same two-call size query as EnumPortsW, but for one record, so no count comes back.
DECLSPEC_EXPORT BOOL WINAPI GetPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD cbBuf, LPDWORD pcbNeeded);
// Level 2 only: the printer's fields and, when pDevMode is given, its default DEVMODE.
DECLSPEC_EXPORT BOOL WINAPI SetPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD Command);
DECLSPEC_EXPORT BOOL WINAPI GetPrinterDriverW(HANDLE hPrinter, LPWSTR pEnvironment, DWORD Level, LPBYTE pDriverInfo,
                                              DWORD cbBuf, LPDWORD pcbNeeded);
// Name and Level depend on Flags. An empty result is a success with pcReturned at 0, so test the
// count before reading the first record.
DECLSPEC_EXPORT BOOL WINAPI EnumPrintersW(DWORD Flags, LPWSTR Name, DWORD Level, LPBYTE pPrinterEnum, DWORD cbBuf,
                                          LPDWORD pcbNeeded, LPDWORD pcReturned);
// The printer data calls return an error code, where 0 is success, unlike the BOOL calls around
// them. A buffer that is too small gives ERROR_MORE_DATA here.
DECLSPEC_EXPORT DWORD WINAPI GetPrinterDataW(HANDLE hPrinter, LPWSTR pValueName, LPDWORD pType, LPBYTE pData,
                                             DWORD nSize, LPDWORD pcbNeeded);
// Takes the key under the printer's data as well as the value name, which the call above has no
// argument for.
DECLSPEC_EXPORT DWORD WINAPI GetPrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName, LPDWORD pType,
                                               LPBYTE pData, DWORD nSize, LPDWORD pcbNeeded);
// Type takes the REG_ numbers from winreg.h, and cbData counts bytes, including the terminator of
// a string.
DECLSPEC_EXPORT DWORD WINAPI SetPrinterDataW(HANDLE hPrinter, LPWSTR pValueName, DWORD Type, LPBYTE pData,
                                             DWORD cbData);
DECLSPEC_EXPORT DWORD WINAPI SetPrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName, DWORD Type,
                                               LPBYTE pData, DWORD cbData);
DECLSPEC_EXPORT DWORD WINAPI DeletePrinterDataW(HANDLE hPrinter, LPWSTR pValueName);
DECLSPEC_EXPORT DWORD WINAPI DeletePrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName);
// Jobs: a document's bytes go into the job's file in the machine's spooler state.
DECLSPEC_EXPORT DWORD WINAPI StartDocPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pDocInfo);
// Belongs between StartDocPrinterW and EndDocPrinter, and each start needs its EndPagePrinter.
DECLSPEC_EXPORT BOOL WINAPI StartPagePrinter(HANDLE hPrinter);
DECLSPEC_EXPORT BOOL WINAPI EndPagePrinter(HANDLE hPrinter);
// pcWritten tells how many bytes were taken. Check it along with the BOOL before moving on in the
// data.
DECLSPEC_EXPORT BOOL WINAPI WritePrinter(HANDLE hPrinter, LPVOID pBuf, DWORD cbBuf, LPDWORD pcWritten);
// Ends the job normally; AbortPrinter drops it instead. Without either, the document stays open on
// the handle.
DECLSPEC_EXPORT BOOL WINAPI EndDocPrinter(HANDLE hPrinter);
DECLSPEC_EXPORT BOOL WINAPI AbortPrinter(HANDLE hPrinter);
// JobId is the nonzero number that StartDocPrinterW returned. A job that has finished may be gone,
// so failure here is an ordinary case.
DECLSPEC_EXPORT BOOL WINAPI GetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD cbBuf,
                                    LPDWORD pcbNeeded);
}

// The short names stand for the wide versions whether or not UNICODE is defined, so narrow strings
// need the A name written out. As plain macros they also rename class members called GetPrinter or
// GetJob in code that includes this header.
#define OpenPrinter OpenPrinterW
#define GetPrinter GetPrinterW
#define SetPrinter SetPrinterW
#define GetPrinterDriver GetPrinterDriverW
#define EnumPrinters EnumPrintersW
#define GetPrinterData GetPrinterDataW
#define GetPrinterDataEx GetPrinterDataExW
#define SetPrinterData SetPrinterDataW
#define SetPrinterDataEx SetPrinterDataExW
#define EnumPorts EnumPortsW
#define EnumMonitors EnumMonitorsW
#define XcvData XcvDataW
#define PORT_INFO_1 PORT_INFO_1W
#define PORT_INFO_2 PORT_INFO_2W
#define MONITOR_INFO_1 MONITOR_INFO_1W
#define MONITOR_INFO_2 MONITOR_INFO_2W
#define PRINTER_DEFAULTS PRINTER_DEFAULTSW
#define StartDocPrinter StartDocPrinterW
#define GetJob GetJobW
#define DOC_INFO_1 DOC_INFO_1W
#define JOB_INFO_1 JOB_INFO_1W
#define JOB_INFO_2 JOB_INFO_2W
#define PRINTER_INFO_1 PRINTER_INFO_1W
#define PRINTER_INFO_2 PRINTER_INFO_2W
#define PRINTER_INFO_4 PRINTER_INFO_4W
// Records without a line in this list are written with their suffix, as DRIVER_INFO_6W is.
#define DRIVER_INFO_1 DRIVER_INFO_1W
#define DRIVER_INFO_2 DRIVER_INFO_2W
#define DRIVER_INFO_3 DRIVER_INFO_3W

// ---- ANSI records and the installation of printers, drivers and monitors.
typedef struct _PRINTER_DEFAULTSA {
    // Apart from character width, the A records keep the field order of their W partners, so only
    // the type behind the pointers changes.
    LPSTR pDatatype;
    struct _devicemodeA* pDevMode;
    DWORD DesiredAccess;
} PRINTER_DEFAULTSA, *PPRINTER_DEFAULTSA, *LPPRINTER_DEFAULTSA;

typedef struct _PRINTER_INFO_2A {
    LPSTR pServerName;
    LPSTR pPrinterName;
    LPSTR pShareName;
    LPSTR pPortName;
    LPSTR pDriverName;
    LPSTR pComment;
    LPSTR pLocation;
    struct _devicemodeA* pDevMode;
    LPSTR pSepFile;
    LPSTR pPrintProcessor;
    LPSTR pDatatype;
    LPSTR pParameters;
    PSECURITY_DESCRIPTOR pSecurityDescriptor;
    DWORD Attributes;
    DWORD Priority;
    DWORD DefaultPriority;
    DWORD StartTime;
    DWORD UntilTime;
    DWORD Status;
    DWORD cJobs;
    DWORD AveragePPM;
} PRINTER_INFO_2A, *PPRINTER_INFO_2A, *LPPRINTER_INFO_2A;
// 13 pointers of 8 bytes and 8 DWORDs give 104 + 32 = 136. A 32-bit build would get 84 and stop
// here.
static_assert(sizeof(PRINTER_INFO_2A) == 136 && sizeof(PRINTER_INFO_2W) == 136, "PRINTER_INFO_2 layout");

typedef struct _DRIVER_INFO_1A {
    LPSTR pName;
} DRIVER_INFO_1A, *PDRIVER_INFO_1A, *LPDRIVER_INFO_1A;

typedef struct _DRIVER_INFO_2A {
    DWORD cVersion;
    LPSTR pName;
    LPSTR pEnvironment;
    LPSTR pDriverPath;
    LPSTR pDataFile;
    LPSTR pConfigFile;
} DRIVER_INFO_2A, *PDRIVER_INFO_2A, *LPDRIVER_INFO_2A;

typedef struct _DRIVER_INFO_3A {
    DWORD cVersion;
    LPSTR pName;
    LPSTR pEnvironment;
    LPSTR pDriverPath;
    LPSTR pDataFile;
    LPSTR pConfigFile;
    LPSTR pHelpFile;
    LPSTR pDependentFiles;
    LPSTR pMonitorName;
    LPSTR pDefaultDataType;
} DRIVER_INFO_3A, *PDRIVER_INFO_3A, *LPDRIVER_INFO_3A;
// cVersion with its padding takes 8 bytes and nine pointers take 72, together 80.
static_assert(sizeof(DRIVER_INFO_3A) == 80 && sizeof(DRIVER_INFO_3W) == 80, "DRIVER_INFO_3 layout");

// Level 6 keeps the level 3 fields in front and adds the older driver names, date, version and
// maker, so code for the shared fields can serve both.
typedef struct _DRIVER_INFO_6W {
    DWORD cVersion;
    LPWSTR pName;
    LPWSTR pEnvironment;
    LPWSTR pDriverPath;
    LPWSTR pDataFile;
    LPWSTR pConfigFile;
    LPWSTR pHelpFile;
    LPWSTR pDependentFiles;
    LPWSTR pMonitorName;
    LPWSTR pDefaultDataType;
    // A block of strings with a second terminator at the end, built like pDependentFiles.
    LPWSTR pszzPreviousNames;
    FILETIME ftDriverDate;
    DWORDLONG dwlDriverVersion;
    LPWSTR pszMfgName;
    LPWSTR pszOEMUrl;
    LPWSTR pszHardwareID;
    LPWSTR pszProvider;
} DRIVER_INFO_6W, *PDRIVER_INFO_6W, *LPDRIVER_INFO_6W;

typedef struct _DRIVER_INFO_6A {
    DWORD cVersion;
    LPSTR pName;
    LPSTR pEnvironment;
    LPSTR pDriverPath;
    LPSTR pDataFile;
    LPSTR pConfigFile;
    LPSTR pHelpFile;
    LPSTR pDependentFiles;
    LPSTR pMonitorName;
    LPSTR pDefaultDataType;
    LPSTR pszzPreviousNames;
    FILETIME ftDriverDate;
    DWORDLONG dwlDriverVersion;
    LPSTR pszMfgName;
    LPSTR pszOEMUrl;
    LPSTR pszHardwareID;
    LPSTR pszProvider;
} DRIVER_INFO_6A, *PDRIVER_INFO_6A, *LPDRIVER_INFO_6A;
// The 80 bytes of level 3, then 8 for the previous names, 8 for the date, 8 for the version and
// four pointers: 80 + 24 + 32 = 136.
static_assert(sizeof(DRIVER_INFO_6W) == 136 && sizeof(DRIVER_INFO_6A) == 136, "DRIVER_INFO_6 layout");

// Level 8 adds, among others, the INF the driver was installed from.
typedef struct _DRIVER_INFO_8W {
    // The fields down to pszProvider repeat level 6 in order, so the additions begin at offset
    // 136.
    DWORD cVersion;
    LPWSTR pName;
    LPWSTR pEnvironment;
    LPWSTR pDriverPath;
    LPWSTR pDataFile;
    LPWSTR pConfigFile;
    LPWSTR pHelpFile;
    LPWSTR pDependentFiles;
    LPWSTR pMonitorName;
    LPWSTR pDefaultDataType;
    LPWSTR pszzPreviousNames;
    FILETIME ftDriverDate;
    DWORDLONG dwlDriverVersion;
    LPWSTR pszMfgName;
    LPWSTR pszOEMUrl;
    LPWSTR pszHardwareID;
    LPWSTR pszProvider;
    LPWSTR pszPrintProcessor;
    LPWSTR pszVendorSetup;
    LPWSTR pszzColorProfiles;
    LPWSTR pszInfPath;
    // Four bytes of padding follow this DWORD, because the next field is a pointer.
    DWORD dwPrinterDriverAttributes;
    LPWSTR pszzCoreDriverDependencies;
    FILETIME ftMinInboxDriverVerDate;
    DWORDLONG dwlMinInboxDriverVerVersion;
} DRIVER_INFO_8W, *PDRIVER_INFO_8W, *LPDRIVER_INFO_8W;
// 136 shared bytes, four pointers (32), the padded attributes (8), one pointer, a date and a
// version (24) add up to 200. A field added or moved changes the offsets that callers compiled
// against.
static_assert(sizeof(DRIVER_INFO_8W) == 200, "DRIVER_INFO_8 layout");

// AddPrinterDriverEx file copy flags.
#define APD_STRICT_UPGRADE 0x00000001
// The strict flags make the call fail when a file would be replaced the wrong way; the copy flags
// choose which files are copied.
#define APD_STRICT_DOWNGRADE 0x00000002
#define APD_COPY_ALL_FILES 0x00000004
#define APD_COPY_NEW_FILES 0x00000008
// Goes together with one of the other copy flags, for example 0x10 | 0x04 = 0x14, and makes the
// record's full paths the source of the files.
#define APD_COPY_FROM_DIRECTORY 0x00000010
// DeletePrinterDriverEx flags.
#define DPD_DELETE_UNUSED_FILES 0x00000001
// Needed for dwVersionFlag to count in the DeletePrinterDriverEx calls.
#define DPD_DELETE_SPECIFIC_VERSION 0x00000002
// Stricter than DPD_DELETE_UNUSED_FILES: the deletion fails if one of the files is in use by
// another driver.
#define DPD_DELETE_ALL_FILES 0x00000004

extern "C" {
// The handle has no character width, so it also works with the W calls that have no A partner
// here, such as GetPrinterW.
DECLSPEC_EXPORT BOOL WINAPI OpenPrinterA(LPSTR pPrinterName, LPHANDLE phPrinter, LPPRINTER_DEFAULTSA pDefault);
DECLSPEC_EXPORT BOOL WINAPI EnumPrintersA(DWORD Flags, LPSTR Name, DWORD Level, LPBYTE pPrinterEnum, DWORD cbBuf,
                                          LPDWORD pcbNeeded, LPDWORD pcReturned);
// Level 2: a local printer on an installed driver and an existing port; the handle has all access.
DECLSPEC_EXPORT HANDLE WINAPI AddPrinterW(LPWSTR pName, DWORD Level, LPBYTE pPrinter);
// Returns a handle, not a BOOL: null is failure, and on success it must go to ClosePrinter or it
// leaks.
DECLSPEC_EXPORT HANDLE WINAPI AddPrinterA(LPSTR pName, DWORD Level, LPBYTE pPrinter);
// Needs a handle with administer access, and the handle still has to be closed afterwards. Jobs in
// the queue can delay the actual removal.
DECLSPEC_EXPORT BOOL WINAPI DeletePrinter(HANDLE hPrinter);
// The folder the files of a new driver are put in before AddPrinterDriver(Ex) takes them.
DECLSPEC_EXPORT BOOL WINAPI GetPrinterDriverDirectoryW(LPWSTR pName, LPWSTR pEnvironment, DWORD Level,
                                                       LPBYTE pDriverDirectory, DWORD cbBuf, LPDWORD pcbNeeded);
// The buffer receives a plain path string, not a record, yet cbBuf and pcbNeeded still count
// bytes.
DECLSPEC_EXPORT BOOL WINAPI GetPrinterDriverDirectoryA(LPSTR pName, LPSTR pEnvironment, DWORD Level,
                                                       LPBYTE pDriverDirectory, DWORD cbBuf, LPDWORD pcbNeeded);
// Levels 3 and 6.
DECLSPEC_EXPORT BOOL WINAPI AddPrinterDriverW(LPWSTR pName, DWORD Level, LPBYTE pDriverInfo);
DECLSPEC_EXPORT BOOL WINAPI AddPrinterDriverA(LPSTR pName, DWORD Level, LPBYTE pDriverInfo);
// The Ex form lets the caller choose the copying rule with the APD_ flags; the plain form has no
// argument for it.
DECLSPEC_EXPORT BOOL WINAPI AddPrinterDriverExW(LPWSTR pName, DWORD Level, LPBYTE pDriverInfo, DWORD dwFileCopyFlags);
DECLSPEC_EXPORT BOOL WINAPI AddPrinterDriverExA(LPSTR pName, DWORD Level, LPBYTE pDriverInfo, DWORD dwFileCopyFlags);
// A driver that a printer still uses can't be removed, so delete the printers first. This form
// drops the registration and leaves the driver's files in place.
DECLSPEC_EXPORT BOOL WINAPI DeletePrinterDriverW(LPWSTR pName, LPWSTR pEnvironment, LPWSTR pDriverName);
DECLSPEC_EXPORT BOOL WINAPI DeletePrinterDriverA(LPSTR pName, LPSTR pEnvironment, LPSTR pDriverName);
// dwDeleteFlag takes the DPD_ bits and decides what happens to the files.
DECLSPEC_EXPORT BOOL WINAPI DeletePrinterDriverExW(LPWSTR pName, LPWSTR pEnvironment, LPWSTR pDriverName,
                                                   DWORD dwDeleteFlag, DWORD dwVersionFlag);
DECLSPEC_EXPORT BOOL WINAPI DeletePrinterDriverExA(LPSTR pName, LPSTR pEnvironment, LPSTR pDriverName,
                                                   DWORD dwDeleteFlag, DWORD dwVersionFlag);
// Levels 1 to 3.
DECLSPEC_EXPORT BOOL WINAPI EnumPrinterDriversW(LPWSTR pName, LPWSTR pEnvironment, DWORD Level, LPBYTE pDriverInfo,
                                                DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned);
// Follows the size query of EnumPortsW and fills DRIVER_INFO_ records of the A kind.
DECLSPEC_EXPORT BOOL WINAPI EnumPrinterDriversA(LPSTR pName, LPSTR pEnvironment, DWORD Level, LPBYTE pDriverInfo,
                                                DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned);
// Level 2: the monitor's DLL must be in the system folder; it is not loaded.
DECLSPEC_EXPORT BOOL WINAPI AddMonitorW(LPWSTR pName, DWORD Level, LPBYTE pMonitors);
DECLSPEC_EXPORT BOOL WINAPI AddMonitorA(LPSTR pName, DWORD Level, LPBYTE pMonitors);
// pName is the server, null for the local machine; the monitor to remove is the third argument.
// Swapping the two still compiles.
DECLSPEC_EXPORT BOOL WINAPI DeleteMonitorW(LPWSTR pName, LPWSTR pEnvironment, LPWSTR pMonitorName);
DECLSPEC_EXPORT BOOL WINAPI DeleteMonitorA(LPSTR pName, LPSTR pEnvironment, LPSTR pMonitorName);
}
