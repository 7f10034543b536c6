/*
 * Declares three groups of setup functions: reading INF files, staging them under the Windows INF
 * folder, and walking device nodes in the registry. INF reading starts with an open handle, finds
 * a line into an INFCONTEXT, then takes fields from that context until the handle is closed.
 * Device work follows the same shape: a set is created, its members are enumerated into
 * SP_DEVINFO_DATA records, and these records select the node whose properties are read or written.
 * Functions that take strings come as wide and ANSI pairs, chosen by UNICODE at the end.
 */
#pragma once
// Setup services (SETUPAPI.DLL): the INF reader, staging of OEM INFs and the device
// information functions over the machine's device nodes.
#include "windef.h"
#include "winerror.h"

// HINF and HDEVINFO are the same untyped pointer, so the compiler does not notice when one is
// passed for the other. Each has its own closing function.
typedef PVOID HINF;
typedef PVOID HDEVINFO;

// A position in an open INF, filled in by the find and get-line functions and not meant to be
// built by callers. It owns nothing and can be copied freely, but it is useless once its HINF is
// closed.
typedef struct _INFCONTEXT {
    PVOID Inf;
    PVOID CurrentInf;
    UINT Section;
    UINT Line;
} INFCONTEXT, *PINFCONTEXT;
// Two 8-byte pointers and two 4-byte indexes make 24, so this holds only for 64-bit builds.
static_assert(sizeof(INFCONTEXT) == 24, "INFCONTEXT layout");

// The caller must set cbSize to sizeof(SP_DEVINFO_DATA) before passing the record to
// SetupDiEnumDeviceInfo; a wrong size makes the call fail.
typedef struct _SP_DEVINFO_DATA {
    DWORD cbSize;
    GUID ClassGuid;
    DWORD DevInst;
    ULONG_PTR Reserved;
} SP_DEVINFO_DATA, *PSP_DEVINFO_DATA;
// 4 bytes of cbSize and 16 of ClassGuid put DevInst at 20; it ends at 24, where the 8-byte
// Reserved is already aligned, giving 32 without padding.
static_assert(sizeof(SP_DEVINFO_DATA) == 32, "SP_DEVINFO_DATA layout");
static_assert(__builtin_offsetof(SP_DEVINFO_DATA, DevInst) == 20, "SP_DEVINFO_DATA layout");

// The style bits name the kinds of INF the caller accepts and can be combined; a file of another
// kind is refused with ERROR_WRONG_INF_STYLE.
#define INF_STYLE_NONE 0x00000000
#define INF_STYLE_OLDNT 0x00000001
#define INF_STYLE_WIN4 0x00000002
#define INF_STYLE_CACHE_ENABLE 0x00000010
#define INF_STYLE_CACHE_DISABLE 0x00000020

// Tells SetupCopyOEMInf how to read OEMSourceMediaLocation: not given, a folder path or a URL.
// These are plain values, not bits.
#define SPOST_NONE 0
#define SPOST_PATH 1
#define SPOST_URL 2

#define SP_COPY_DELETESOURCE 0x0000001
// Copies only if the file is already there, the reverse of SP_COPY_NOOVERWRITE, which leaves an
// existing file alone.
#define SP_COPY_REPLACEONLY 0x0000002
#define SP_COPY_NEWER 0x0000004
#define SP_COPY_NOOVERWRITE 0x0000008
#define SP_COPY_NODECOMP 0x0000010
#define SP_COPY_LANGUAGEAWARE 0x0000020
#define SP_COPY_SOURCE_ABSOLUTE 0x0000040
#define SP_COPY_SOURCEPATH_ABSOLUTE 0x0000080
#define SP_COPY_FORCE_IN_USE 0x0000200
#define SP_COPY_OEMINF_CATALOG_ONLY 0x0040000

// Removes a staged INF even when devices still use it; without this flag such a removal fails with
// ERROR_INF_IN_USE_BY_DEVICES.
#define SUOI_FORCEDELETE 0x00000001

#define DIGCF_DEFAULT 0x00000001
#define DIGCF_PRESENT 0x00000002
// Ignores the class GUID, and so also reaches nodes that have no ClassGUID value because no driver
// is installed for them yet.
#define DIGCF_ALLCLASSES 0x00000004
#define DIGCF_PROFILE 0x00000008
#define DIGCF_DEVICEINTERFACE 0x00000010

// Property codes, not registry value names. Their registry types differ: the hardware and
// compatible ids are REG_MULTI_SZ, the config flags REG_DWORD and the descriptive names REG_SZ.
#define SPDRP_DEVICEDESC 0x00000000
#define SPDRP_HARDWAREID 0x00000001
#define SPDRP_COMPATIBLEIDS 0x00000002
#define SPDRP_SERVICE 0x00000004
#define SPDRP_CLASS 0x00000007
#define SPDRP_CLASSGUID 0x00000008
#define SPDRP_DRIVER 0x00000009
#define SPDRP_CONFIGFLAGS 0x0000000A
#define SPDRP_MFG 0x0000000B
#define SPDRP_FRIENDLYNAME 0x0000000C
// An upper bound for checking codes, not a property itself.
#define SPDRP_MAXIMUM_PROPERTY 0x00000025

// Bits of the ConfigFlags value of a node. To change one, read the value through
// SPDRP_CONFIGFLAGS, alter the bit and write the whole DWORD back, or the other bits are lost.
#define CONFIGFLAG_DISABLED 0x00000001
#define CONFIGFLAG_REMOVED 0x00000002
#define CONFIGFLAG_MANUAL_INSTALL 0x00000004
#define CONFIGFLAG_IGNORE_BOOT_LC 0x00000008
#define CONFIGFLAG_NET_BOOT 0x00000010
#define CONFIGFLAG_REINSTALL 0x00000020
#define CONFIGFLAG_FAILEDINSTALL 0x00000040
#define CONFIGFLAG_CANTSTOPACHILD 0x00000080
#define CONFIGFLAG_OKREMOVEROM 0x00000100
#define CONFIGFLAG_NOREMOVEEXIT 0x00000200
#define CONFIGFLAG_FINISH_INSTALL 0x00000400

// The setup errors: customer bit and error severity over the facility-less code.
#define APPLICATION_ERROR_MASK 0x20000000
// Combined with the mask above it gives codes from 0xE0000000 up: ERROR_LINE_NOT_FOUND is
// 0xE0000102. They must be kept as unsigned 32-bit values, since they are negative when read as a
// LONG.
#define ERROR_SEVERITY_ERROR 0xC0000000
#define ERROR_EXPECTED_SECTION_NAME (APPLICATION_ERROR_MASK | ERROR_SEVERITY_ERROR | 0)
#define ERROR_BAD_SECTION_NAME_LINE (APPLICATION_ERROR_MASK | ERROR_SEVERITY_ERROR | 1)
#define ERROR_SECTION_NAME_TOO_LONG (APPLICATION_ERROR_MASK | ERROR_SEVERITY_ERROR | 2)
#define ERROR_GENERAL_SYNTAX (APPLICATION_ERROR_MASK | ERROR_SEVERITY_ERROR | 3)
#define ERROR_WRONG_INF_STYLE (APPLICATION_ERROR_MASK | ERROR_SEVERITY_ERROR | 0x100)
#define ERROR_SECTION_NOT_FOUND (APPLICATION_ERROR_MASK | ERROR_SEVERITY_ERROR | 0x101)
#define ERROR_LINE_NOT_FOUND (APPLICATION_ERROR_MASK | ERROR_SEVERITY_ERROR | 0x102)
#define ERROR_CLASS_MISMATCH (APPLICATION_ERROR_MASK | ERROR_SEVERITY_ERROR | 0x201)
#define ERROR_INVALID_REG_PROPERTY (APPLICATION_ERROR_MASK | ERROR_SEVERITY_ERROR | 0x209)
#define ERROR_NO_SUCH_DEVINST (APPLICATION_ERROR_MASK | ERROR_SEVERITY_ERROR | 0x20B)
#define ERROR_INF_IN_USE_BY_DEVICES (APPLICATION_ERROR_MASK | ERROR_SEVERITY_ERROR | 0x23D)

extern "C" {
// ---- INF files
DECLSPEC_EXPORT HINF WINAPI SetupOpenInfFileW(PCWSTR FileName, PCWSTR InfClass, DWORD InfStyle, PUINT ErrorLine);
// Failure is INVALID_HANDLE_VALUE, not null, so a null test misses it. ErrorLine helps to locate a
// syntax error in the file.
DECLSPEC_EXPORT HINF WINAPI SetupOpenInfFileA(PCSTR FileName, PCSTR InfClass, DWORD InfStyle, PUINT ErrorLine);
// Ends the life of every INFCONTEXT taken from this handle, so it belongs after the last field has
// been read.
DECLSPEC_EXPORT void WINAPI SetupCloseInfFile(HINF InfHandle);
// A null Key finds the first line of the section whatever its key, which is the usual start of a
// loop continued with SetupFindNextLine.
DECLSPEC_EXPORT BOOL WINAPI SetupFindFirstLineW(HINF InfHandle, PCWSTR Section, PCWSTR Key, PINFCONTEXT Context);
DECLSPEC_EXPORT BOOL WINAPI SetupFindFirstLineA(HINF InfHandle, PCSTR Section, PCSTR Key, PINFCONTEXT Context);
// ContextIn and ContextOut may be the same record, so a loop can advance in place. FALSE marks the
// end of the section.
DECLSPEC_EXPORT BOOL WINAPI SetupFindNextLine(PINFCONTEXT ContextIn, PINFCONTEXT ContextOut);
// Skips lines until one has the given key, which matters because an INF section may repeat a key.
DECLSPEC_EXPORT BOOL WINAPI SetupFindNextMatchLineW(PINFCONTEXT ContextIn, PCWSTR Key, PINFCONTEXT ContextOut);
DECLSPEC_EXPORT BOOL WINAPI SetupFindNextMatchLineA(PINFCONTEXT ContextIn, PCSTR Key, PINFCONTEXT ContextOut);
// Index is zero-based within the section, so valid values run from 0 to the line count minus 1.
DECLSPEC_EXPORT BOOL WINAPI SetupGetLineByIndexW(HINF InfHandle, PCWSTR Section, DWORD Index, PINFCONTEXT Context);
DECLSPEC_EXPORT BOOL WINAPI SetupGetLineByIndexA(HINF InfHandle, PCSTR Section, DWORD Index, PINFCONTEXT Context);
DECLSPEC_EXPORT LONG WINAPI SetupGetLineCountW(HINF InfHandle, PCWSTR Section);
DECLSPEC_EXPORT LONG WINAPI SetupGetLineCountA(HINF InfHandle, PCSTR Section);
// The key is not counted: for "a = b, c" the result is 2, and the fields are read with indexes 1
// and 2.
DECLSPEC_EXPORT DWORD WINAPI SetupGetFieldCount(PINFCONTEXT Context);
// Field 0 is the key and values start at 1. ReturnBufferSize and RequiredSize count characters,
// including the terminating null, so the value "abc" needs 4.
DECLSPEC_EXPORT BOOL WINAPI SetupGetStringFieldW(PINFCONTEXT Context, DWORD FieldIndex, PWSTR ReturnBuffer,
                                                 DWORD ReturnBufferSize, PDWORD RequiredSize);
DECLSPEC_EXPORT BOOL WINAPI SetupGetStringFieldA(PINFCONTEXT Context, DWORD FieldIndex, PSTR ReturnBuffer,
                                                 DWORD ReturnBufferSize, PDWORD RequiredSize);
// Fails when the field is not a number, so a FALSE result has to be told apart from a stored zero
// by the return value, not by IntegerValue.
DECLSPEC_EXPORT BOOL WINAPI SetupGetIntField(PINFCONTEXT Context, DWORD FieldIndex, PINT IntegerValue);
// The line is named in one of two ways: by Context alone, or, when Context is null, by InfHandle,
// Section and Key together.
DECLSPEC_EXPORT BOOL WINAPI SetupGetLineTextW(PINFCONTEXT Context, HINF InfHandle, PCWSTR Section, PCWSTR Key,
                                              PWSTR ReturnBuffer, DWORD ReturnBufferSize, PDWORD RequiredSize);
DECLSPEC_EXPORT BOOL WINAPI SetupGetLineTextA(PINFCONTEXT Context, HINF InfHandle, PCSTR Section, PCSTR Key,
                                              PSTR ReturnBuffer, DWORD ReturnBufferSize, PDWORD RequiredSize);
// The name of the section at Index (in the order first written); ERROR_NO_MORE_ITEMS past the last.
DECLSPEC_EXPORT BOOL WINAPI SetupEnumInfSectionsW(HINF InfHandle, UINT Index, PWSTR Buffer, UINT Size,
                                                  UINT* SizeNeeded);
// Size and SizeNeeded count characters of the converted name, which can exceed the wide count when
// the code page uses several bytes for a character.
DECLSPEC_EXPORT BOOL WINAPI SetupEnumInfSectionsA(HINF InfHandle, UINT Index, PSTR Buffer, UINT Size,
                                                  UINT* SizeNeeded);
// The folder a file list section copies to: its [DestinationDirs] entry (a directory id and an
// optional subfolder), else DefaultDestDir, else the system folder. With a context, the section
// of its line; with neither, DefaultDestDir.
DECLSPEC_EXPORT BOOL WINAPI SetupGetTargetPathW(HINF InfHandle, PINFCONTEXT InfContext, PCWSTR Section,
                                                PWSTR ReturnBuffer, DWORD ReturnBufferSize, PDWORD RequiredSize);
DECLSPEC_EXPORT BOOL WINAPI SetupGetTargetPathA(HINF InfHandle, PINFCONTEXT InfContext, PCSTR Section,
                                                PSTR ReturnBuffer, DWORD ReturnBufferSize, PDWORD RequiredSize);

// ---- staged OEM INFs (C:\Windows\INF\oemNN.inf)
DECLSPEC_EXPORT BOOL WINAPI SetupCopyOEMInfW(PCWSTR SourceInfFileName, PCWSTR OEMSourceMediaLocation,
                                             DWORD OEMSourceMediaType, DWORD CopyStyle, PWSTR DestinationInfFileName,
                                             DWORD DestinationInfFileNameSize, PDWORD RequiredSize,
                                             PWSTR* DestinationInfFileNameComponent);
// The new oemNN.inf name is chosen during the copy, so a caller that wants to uninstall later must
// keep it. DestinationInfFileNameComponent points into the DestinationInfFileName buffer and has
// no storage of its own.
DECLSPEC_EXPORT BOOL WINAPI SetupCopyOEMInfA(PCSTR SourceInfFileName, PCSTR OEMSourceMediaLocation,
                                             DWORD OEMSourceMediaType, DWORD CopyStyle, PSTR DestinationInfFileName,
                                             DWORD DestinationInfFileNameSize, PDWORD RequiredSize,
                                             PSTR* DestinationInfFileNameComponent);
// Takes the bare staged name such as "oem3.inf", without a folder, and not the name the INF had at
// its source. Reserved must be null.
DECLSPEC_EXPORT BOOL WINAPI SetupUninstallOEMInfW(PCWSTR InfFileName, DWORD Flags, PVOID Reserved);
DECLSPEC_EXPORT BOOL WINAPI SetupUninstallOEMInfA(PCSTR InfFileName, DWORD Flags, PVOID Reserved);

// ---- device information sets over HKLM\SYSTEM\CurrentControlSet\Enum
DECLSPEC_EXPORT HDEVINFO WINAPI SetupDiGetClassDevsW(const GUID* ClassGuid, PCWSTR Enumerator, HWND hwndParent,
                                                     DWORD Flags);
// Failure is INVALID_HANDLE_VALUE rather than null. ClassGuid may be null only together with
// DIGCF_ALLCLASSES; Enumerator can narrow the set to one branch such as "USBPRINT".
DECLSPEC_EXPORT HDEVINFO WINAPI SetupDiGetClassDevsA(const GUID* ClassGuid, PCSTR Enumerator, HWND hwndParent,
                                                     DWORD Flags);
// Frees the set and everything in it, so SP_DEVINFO_DATA records taken from it no longer select
// anything.
DECLSPEC_EXPORT BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet);
// Called with MemberIndex 0, 1, 2 and so on until it fails with ERROR_NO_MORE_ITEMS; another error
// means the walk was cut short, not finished.
DECLSPEC_EXPORT BOOL WINAPI SetupDiEnumDeviceInfo(HDEVINFO DeviceInfoSet, DWORD MemberIndex,
                                                  PSP_DEVINFO_DATA DeviceInfoData);
// The id is the node's path below Enum, such as "USBPRINT\Model\7&1&0&USB001"; its sizes are in
// characters.
DECLSPEC_EXPORT BOOL WINAPI SetupDiGetDeviceInstanceIdW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                                        PWSTR DeviceInstanceId, DWORD DeviceInstanceIdSize,
                                                        PDWORD RequiredSize);
DECLSPEC_EXPORT BOOL WINAPI SetupDiGetDeviceInstanceIdA(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                                        PSTR DeviceInstanceId, DWORD DeviceInstanceIdSize,
                                                        PDWORD RequiredSize);
// Unlike the instance id call, sizes here are in bytes: a wide string of 3 characters needs (3 +
// 1) * 2 = 8. A node lacking the property makes the call fail, which is ordinary for devices
// without a driver.
DECLSPEC_EXPORT BOOL WINAPI SetupDiGetDeviceRegistryPropertyW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                                              DWORD Property, PDWORD PropertyRegDataType,
                                                              PBYTE PropertyBuffer, DWORD PropertyBufferSize,
                                                              PDWORD RequiredSize);
DECLSPEC_EXPORT BOOL WINAPI SetupDiGetDeviceRegistryPropertyA(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                                              DWORD Property, PDWORD PropertyRegDataType,
                                                              PBYTE PropertyBuffer, DWORD PropertyBufferSize,
                                                              PDWORD RequiredSize);
// PropertyBufferSize is in bytes and must include the terminators: a REG_MULTI_SZ ends with an
// extra empty string. A null buffer with size 0 clears the property.
DECLSPEC_EXPORT BOOL WINAPI SetupDiSetDeviceRegistryPropertyW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                                              DWORD Property, const BYTE* PropertyBuffer,
                                                              DWORD PropertyBufferSize);
DECLSPEC_EXPORT BOOL WINAPI SetupDiSetDeviceRegistryPropertyA(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                                              DWORD Property, const BYTE* PropertyBuffer,
                                                              DWORD PropertyBufferSize);
}

#ifdef UNICODE
// A plain name must resolve the same way as the string types around it, so a new pair needs a line
// in both branches; otherwise the name is undefined in one kind of build.
#define SetupOpenInfFile SetupOpenInfFileW
#define SetupFindFirstLine SetupFindFirstLineW
#define SetupFindNextMatchLine SetupFindNextMatchLineW
#define SetupGetLineByIndex SetupGetLineByIndexW
#define SetupGetLineCount SetupGetLineCountW
#define SetupGetStringField SetupGetStringFieldW
#define SetupGetLineText SetupGetLineTextW
#define SetupEnumInfSections SetupEnumInfSectionsW
#define SetupGetTargetPath SetupGetTargetPathW
#define SetupCopyOEMInf SetupCopyOEMInfW
#define SetupUninstallOEMInf SetupUninstallOEMInfW
#define SetupDiGetClassDevs SetupDiGetClassDevsW
#define SetupDiGetDeviceInstanceId SetupDiGetDeviceInstanceIdW
#define SetupDiGetDeviceRegistryProperty SetupDiGetDeviceRegistryPropertyW
#define SetupDiSetDeviceRegistryProperty SetupDiSetDeviceRegistryPropertyW
#else
// Without UNICODE the same names lead to the ANSI functions; code that needs wide strings whatever
// the setting should call the W names directly.
#define SetupOpenInfFile SetupOpenInfFileA
#define SetupFindFirstLine SetupFindFirstLineA
#define SetupFindNextMatchLine SetupFindNextMatchLineA
#define SetupGetLineByIndex SetupGetLineByIndexA
#define SetupGetLineCount SetupGetLineCountA
#define SetupGetStringField SetupGetStringFieldA
#define SetupGetLineText SetupGetLineTextA
#define SetupEnumInfSections SetupEnumInfSectionsA
#define SetupGetTargetPath SetupGetTargetPathA
#define SetupCopyOEMInf SetupCopyOEMInfA
#define SetupUninstallOEMInf SetupUninstallOEMInfA
#define SetupDiGetClassDevs SetupDiGetClassDevsA
#define SetupDiGetDeviceInstanceId SetupDiGetDeviceInstanceIdA
#define SetupDiGetDeviceRegistryProperty SetupDiGetDeviceRegistryPropertyA
#define SetupDiSetDeviceRegistryProperty SetupDiSetDeviceRegistryPropertyA
#endif
