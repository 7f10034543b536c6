/*
 * Declares the address-information record, its flags and error names, and the functions that turn
 * host and service names into socket addresses and back. A lookup yields a linked list, which the
 * caller walks through ai_next and then releases.
 */
#pragma once
// Protocol-independent name resolution (IPv4 only) and address text conversions.
#include "winsock2.h"

#define AI_PASSIVE 0x00000001
#define AI_CANONNAME 0x00000002
#define AI_NUMERICHOST 0x00000004
#define AI_NUMERICSERV 0x00000008

#define NI_NOFQDN 0x01
#define NI_NUMERICHOST 0x02
#define NI_NAMEREQD 0x04
#define NI_NUMERICSERV 0x08
#define NI_DGRAM 0x10
#define NI_MAXHOST 1025
#define NI_MAXSERV 32

#define INET_ADDRSTRLEN 22
#define INET6_ADDRSTRLEN 65

#define EAI_AGAIN WSATRY_AGAIN
#define EAI_BADFLAGS WSAEINVAL
#define EAI_FAIL WSANO_RECOVERY
#define EAI_FAMILY WSAEAFNOSUPPORT
#define EAI_MEMORY WSA_NOT_ENOUGH_MEMORY
#define EAI_NONAME WSAHOST_NOT_FOUND
#define EAI_SERVICE WSATYPE_NOT_FOUND
#define EAI_SOCKTYPE WSAESOCKTNOSUPPORT
#define WSA_NOT_ENOUGH_MEMORY 8L

typedef struct addrinfo {
    int ai_flags;
    int ai_family;
    int ai_socktype;
    int ai_protocol;
    size_t ai_addrlen;
    char* ai_canonname;
    struct sockaddr* ai_addr;
    struct addrinfo* ai_next;
} ADDRINFOA, *PADDRINFOA;

extern "C" {
DECLSPEC_EXPORT INT WINAPI getaddrinfo(PCSTR pNodeName, PCSTR pServiceName, const ADDRINFOA* pHints, PADDRINFOA* ppResult) PLAT_WS(getaddrinfo);
// Takes the head of the list from getaddrinfo and releases every node, so nodes must not be freed
// singly or used afterwards.
DECLSPEC_EXPORT void WINAPI freeaddrinfo(PADDRINFOA pAddrInfo) PLAT_WS(freeaddrinfo);
DECLSPEC_EXPORT INT WINAPI getnameinfo(const SOCKADDR* pSockaddr, socklen_t SockaddrLength, PCHAR pNodeBuffer,
                                       DWORD NodeBufferSize, PCHAR pServiceBuffer, DWORD ServiceBufferSize, INT Flags) PLAT_WS(getnameinfo);
DECLSPEC_EXPORT INT WINAPI inet_pton(INT Family, PCSTR pszAddrString, PVOID pAddrBuf) PLAT_WS(inet_pton);
DECLSPEC_EXPORT PCSTR WINAPI inet_ntop(INT Family, const VOID* pAddr, PSTR pStringBuf, size_t StringBufSize) PLAT_WS(inet_ntop);
}
