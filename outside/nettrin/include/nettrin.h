#pragma once
// Nettrin.dll: an SNMP v1/v2c GET client over Windows Sockets.
//
// Callers load the module by its full path and bind these functions by name; the typedefs
// below are the pointer types to bind them with.
//
// Value types in SNMPValueW.wType (8..12 carry text at pszText, below 8 a number at llValue):
//   0 NULL              llValue 0
//   1 INTEGER           llValue signed 32-bit value
//   2 Counter32         llValue unsigned
//   3 Gauge32           llValue unsigned (also Unsigned32)
//   4 TimeTicks         llValue hundredths of a second
//   5 Counter64         llValue unsigned 64-bit (v2c only)
//   8 OCTET STRING      text: UTF-8 when the bytes are valid UTF-8, else code page 932;
//                       bytes valid in neither, or a zero byte before the end, are refused
//                       (zero bytes at the very end are dropped: devices often send one)
//   9 OBJECT IDENTIFIER text: dotted decimal, no leading dot ("1.3.6.1.4.1.8072")
//   10 IpAddress        text: dotted quad
//   11 Opaque           text: upper-case hexadecimal pairs separated by blanks
//   12 NsapAddress      text: as Opaque
//
// Time: each try waits SNMPSetTimeOut milliseconds (default 1000) for the reply and is repeated
// SNMPSetRetryCount times more (default 1) with the same request id, so a late reply to an
// earlier try still counts; SNMPSetResponseWaitTime caps the whole get (default 3000 ms,
// 0 = no cap beyond the tries).
//
// Results and last errors of SNMPGetW (FALSE):
//   ERROR_INVALID_HANDLE     not an open session
//   ERROR_INVALID_PARAMETER  null record, OID text that is not 2..128 dotted arcs below 2^32
//   ERROR_TIMEOUT            no reply for this request within the time (replies with another
//                            request id, version, community or PDU type are skipped)
//   ERROR_INVALID_DATA       only malformed datagrams came back, or the reply with our request
//                            id is malformed (names another object, bad value encoding)
//   ERROR_NOT_FOUND          error status noSuchName, or the value noSuchObject,
//                            noSuchInstance or endOfMibView
//   ERROR_GEN_FAILURE        any other non-zero error status
//   ERROR_NO_UNICODE_TRANSLATION  an OCTET STRING that is no text (see above)
//   ERROR_NOT_SUPPORTED      a value type not listed above
//   WSA error                the socket failed (WSAENETUNREACH for an address off loopback)
// On FALSE the record is zeroed; SNMPReleaseValueW may be called on it either way.
#include <windows.h>

#define SNMP_TYPE_NULL 0
#define SNMP_TYPE_INTEGER 1
#define SNMP_TYPE_COUNTER32 2
#define SNMP_TYPE_GAUGE32 3
#define SNMP_TYPE_TIMETICKS 4
#define SNMP_TYPE_COUNTER64 5
#define SNMP_TYPE_OCTETSTRING 8
#define SNMP_TYPE_OID 9
#define SNMP_TYPE_IPADDRESS 10
#define SNMP_TYPE_OPAQUE 11
#define SNMP_TYPE_NSAPADDRESS 12

#define SNMP_VERSION_1 0
#define SNMP_VERSION_2C 1

// Longest OCTET STRING value handed out, in bytes (longer replies are refused as malformed).
#define SNMP_MAX_OCTETS 4096

typedef struct SNMPValueW {
    WORD wType;
    WORD wReserved[3];
    LONGLONG llValue;
    LPWSTR pszText;  // released by SNMPReleaseValueW
} SNMPVALUEW, *LPSNMPVALUEW;
static_assert(sizeof(SNMPVALUEW) == 24, "SNMP value record is 24 bytes");
static_assert(offsetof(SNMPVALUEW, llValue) == 8, "number at byte 8");
static_assert(offsetof(SNMPVALUEW, pszText) == 16, "text pointer at byte 16");

typedef HANDLE HSNMPSESSION;

// wVersion 0 = v1, 1 = v2c; pszAddress "IPv4-or-host[:port]" (port 161 when none); the
// community as UTF-16, sent as UTF-8 (at most 255 bytes). NULL on failure with the last error.
typedef HSNMPSESSION(WINAPI* PFN_SNMPOpenW)(WORD wVersion, LPCWSTR pszAddress, LPCWSTR pszCommunity);
typedef BOOL(WINAPI* PFN_SNMPGetW)(HSNMPSESSION hSession, LPCWSTR pszOid, LPSNMPVALUEW pValue);
typedef void(WINAPI* PFN_SNMPReleaseValueW)(LPSNMPVALUEW pValue);
typedef BOOL(WINAPI* PFN_SNMPClose)(HSNMPSESSION hSession);
// Retries 0..100; time-out 1..600000 ms; response wait 0..600000 ms. Out of range: FALSE,
// ERROR_INVALID_PARAMETER, the setting unchanged.
typedef BOOL(WINAPI* PFN_SNMPSetRetryCount)(HSNMPSESSION hSession, DWORD dwCount);
typedef BOOL(WINAPI* PFN_SNMPSetTimeOut)(HSNMPSESSION hSession, DWORD dwMilliseconds);
typedef BOOL(WINAPI* PFN_SNMPSetResponseWaitTime)(HSNMPSESSION hSession, DWORD dwMilliseconds);

#ifdef NETTRIN_EXPORTS
extern "C" {
DECLSPEC_EXPORT HSNMPSESSION WINAPI SNMPOpenW(WORD wVersion, LPCWSTR pszAddress, LPCWSTR pszCommunity);
DECLSPEC_EXPORT BOOL WINAPI SNMPGetW(HSNMPSESSION hSession, LPCWSTR pszOid, LPSNMPVALUEW pValue);
DECLSPEC_EXPORT void WINAPI SNMPReleaseValueW(LPSNMPVALUEW pValue);
DECLSPEC_EXPORT BOOL WINAPI SNMPClose(HSNMPSESSION hSession);
DECLSPEC_EXPORT BOOL WINAPI SNMPSetRetryCount(HSNMPSESSION hSession, DWORD dwCount);
DECLSPEC_EXPORT BOOL WINAPI SNMPSetTimeOut(HSNMPSESSION hSession, DWORD dwMilliseconds);
#ifndef NETTRIN_NO_RESPONSE_WAIT_TIME
DECLSPEC_EXPORT BOOL WINAPI SNMPSetResponseWaitTime(HSNMPSESSION hSession, DWORD dwMilliseconds);
#endif
}
#endif
