/*
 * Gives programs the Winsock types, constants and calls while sharing a process with the C
 * library's own socket functions. A program calls WSAStartup, makes a socket, binds or connects
 * it, moves data, then calls closesocket and WSACleanup. Most failures show as SOCKET_ERROR or
 * INVALID_SOCKET, with the reason left for WSAGetLastError. Addresses and ports inside the address
 * records are in network byte order, so values pass through htons and htonl on the way in.
 */
#pragma once
// Windows Sockets 2 subset: IPv4 datagram and stream sockets that reach only the loopback
// network, and name resolution from the machine's hosts file.
#include "windef.h"

// The C library that every C++ program here links declares select, gethostname, fd_set,
// timeval, u_long and socklen_t in headers the C++ library pulls in anyway. This header takes
// those definitions as they are (fd_set is a bit set over socket numbers, and the FD_* macros
// are the C library's), and routes select and gethostname to the layer by name. The other calls
// keep their Windows names in code but have their own link names, so they never replace the
// C library's functions that other libraries of the process use.
#include <sys/select.h>
#include <sys/time.h>
#include <sys/types.h>
#include <unistd.h>

// This must follow the system includes, or their own declaration of select would be renamed. It
// replaces each later use of the word, members included, and so also renames the declaration
// further down.
#define select plat_ws_select
#define gethostname plat_ws_gethostname
// The # keeps the argument as text and the two literals join: PLAT_WS(bind) gives the link name
// "plat_ws_bind".
#define PLAT_WS(name) __asm__("plat_ws_" #name)

// Unsigned, so a test such as s < 0 is never true; compare with INVALID_SOCKET.
typedef UINT_PTR SOCKET;
typedef USHORT ADDRESS_FAMILY;

#define INVALID_SOCKET ((SOCKET)(~0))
#define SOCKET_ERROR (-1)

#define AF_UNSPEC 0
#define AF_INET 2
#define AF_INET6 23
#define PF_INET AF_INET
#define PF_UNSPEC AF_UNSPEC

#define SOCK_STREAM 1
#define SOCK_DGRAM 2
#define SOCK_RAW 3

#define IPPROTO_IP 0
#define IPPROTO_ICMP 1
#define IPPROTO_TCP 6
#define IPPROTO_UDP 17

// The INADDR_ values are in host order: 0x7f000001 needs htonl before it goes into s_addr.
#define INADDR_ANY ((ULONG)0x00000000)
#define INADDR_LOOPBACK ((ULONG)0x7f000001)
#define INADDR_BROADCAST ((ULONG)0xffffffff)
#define INADDR_NONE 0xffffffff

#define SOL_SOCKET 0xffff
#define SO_DEBUG 0x0001
#define SO_ACCEPTCONN 0x0002
#define SO_REUSEADDR 0x0004
#define SO_KEEPALIVE 0x0008
#define SO_DONTROUTE 0x0010
#define SO_BROADCAST 0x0020
#define SO_LINGER 0x0080
#define SO_OOBINLINE 0x0100
#define SO_SNDBUF 0x1001
#define SO_RCVBUF 0x1002
#define SO_SNDTIMEO 0x1005
#define SO_RCVTIMEO 0x1006
#define SO_ERROR 0x1007
#define SO_TYPE 0x1008
// The complement of 0x0004, which is -5 as an int: an option number of its own, not a bit to
// combine.
#define SO_EXCLUSIVEADDRUSE ((int)(~SO_REUSEADDR))
#define TCP_NODELAY 0x0001

#define MSG_OOB 0x1
#define MSG_PEEK 0x2
#define MSG_DONTROUTE 0x4
#define MSG_WAITALL 0x8

// These are not bits: SD_RECEIVE | SD_SEND is 1, which is SD_SEND, so both directions need
// SD_BOTH.
#define SD_RECEIVE 0x00
#define SD_SEND 0x01
#define SD_BOTH 0x02

#define SOMAXCONN 0x7fffffff

#define IOCPARM_MASK 0x7f
#define IOC_IN 0x80000000
#define IOC_OUT 0x40000000
// Windows' values (its u_long is 32 bits).
#define FIONREAD ((long)0x4004667FL)
// The code packs IOC_IN, a 4-byte argument size, the letter 'f' (0x66) and the number 0x7E. Where
// long has 64 bits the value is positive, so it won't match a copy that went through a 32-bit
// signed type.
#define FIONBIO ((long)0x8004667EL)

// Error codes (WSAGetLastError).
#define WSABASEERR 10000
#define WSAEINTR 10004L
#define WSAEBADF 10009L
#define WSAEACCES 10013L
#define WSAEFAULT 10014L
#define WSAEINVAL 10022L
#define WSAEMFILE 10024L
// On a non-blocking socket this means "not ready yet", not a broken connection; wait with select
// and try again.
#define WSAEWOULDBLOCK 10035L
#define WSAEINPROGRESS 10036L
#define WSAEALREADY 10037L
#define WSAENOTSOCK 10038L
#define WSAEDESTADDRREQ 10039L
#define WSAEMSGSIZE 10040L
#define WSAEPROTOTYPE 10041L
#define WSAENOPROTOOPT 10042L
#define WSAEPROTONOSUPPORT 10043L
#define WSAESOCKTNOSUPPORT 10044L
#define WSAEOPNOTSUPP 10045L
#define WSAEPFNOSUPPORT 10046L
#define WSAEAFNOSUPPORT 10047L
#define WSAEADDRINUSE 10048L
#define WSAEADDRNOTAVAIL 10049L
#define WSAENETDOWN 10050L
#define WSAENETUNREACH 10051L
#define WSAENETRESET 10052L
#define WSAECONNABORTED 10053L
#define WSAECONNRESET 10054L
#define WSAENOBUFS 10055L
#define WSAEISCONN 10056L
#define WSAENOTCONN 10057L
#define WSAESHUTDOWN 10058L
#define WSAETIMEDOUT 10060L
#define WSAECONNREFUSED 10061L
#define WSAENAMETOOLONG 10063L
#define WSAEHOSTDOWN 10064L
#define WSAEHOSTUNREACH 10065L
#define WSASYSNOTREADY 10091L
#define WSAVERNOTSUPPORTED 10092L
#define WSANOTINITIALISED 10093L
#define WSAEPROCLIM 10067L
#define WSAHOST_NOT_FOUND 11001L
#define WSATRY_AGAIN 11002L
#define WSANO_RECOVERY 11003L
#define WSANO_DATA 11004L
#define WSATYPE_NOT_FOUND 10109L

typedef struct in_addr {
    union {
        struct { UCHAR s_b1, s_b2, s_b3, s_b4; } S_un_b;
        struct { USHORT s_w1, s_w2; } S_un_w;
        ULONG S_addr;
    } S_un;
} IN_ADDR, *PIN_ADDR, *LPIN_ADDR;
// A plain text macro: a.s_addr becomes a.S_un.S_addr, and other code that uses the word after this
// include is rewritten too.
#define s_addr S_un.S_addr
#define s_net S_un.S_un_b.s_b1
#define s_host S_un.S_un_b.s_b2
#define s_lh S_un.S_un_b.s_b3
#define s_impno S_un.S_un_b.s_b4
static_assert(sizeof(IN_ADDR) == 4, "in_addr is 4 bytes");

typedef struct sockaddr {
    ADDRESS_FAMILY sa_family;
    CHAR sa_data[14];
} SOCKADDR, *PSOCKADDR, *LPSOCKADDR;
static_assert(sizeof(SOCKADDR) == 16, "sockaddr is 16 bytes");

// The generic sockaddr pointer of bind and connect is cast from this. sin_zero pads 2 + 2 + 4
// bytes up to sockaddr's 16.
typedef struct sockaddr_in {
    ADDRESS_FAMILY sin_family;
    USHORT sin_port;
    IN_ADDR sin_addr;
    CHAR sin_zero[8];
} SOCKADDR_IN, *PSOCKADDR_IN, *LPSOCKADDR_IN;
static_assert(sizeof(SOCKADDR_IN) == 16, "sockaddr_in is 16 bytes");
static_assert(offsetof(SOCKADDR_IN, sin_addr) == 4, "sin_addr at 4");

// 2 + 6 + 8 + 112 bytes make 128, and the LONGLONG gives the alignment that larger address types
// need.
typedef struct sockaddr_storage {
    ADDRESS_FAMILY ss_family;
    CHAR __ss_pad1[6];
    LONGLONG __ss_align;
    CHAR __ss_pad2[112];
} SOCKADDR_STORAGE, *PSOCKADDR_STORAGE;
static_assert(sizeof(SOCKADDR_STORAGE) == 128, "sockaddr_storage is 128 bytes");

// Both lists end with a null pointer. Entries of h_addr_list are h_length raw address bytes, not
// text.
typedef struct hostent {
    char* h_name;
    char** h_aliases;
    short h_addrtype;
    short h_length;
    char** h_addr_list;
} HOSTENT, *PHOSTENT, *LPHOSTENT;
#define h_addr h_addr_list[0]

typedef struct timeval TIMEVAL, *PTIMEVAL, *LPTIMEVAL;

struct linger {
    USHORT l_onoff;
    USHORT l_linger;
};


#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128
// The 64-bit layout: the two counts come before the texts.
typedef struct WSAData {
    // The major version is in the low byte: 0x0102 is version 2.1.
    WORD wVersion;
    WORD wHighVersion;
    unsigned short iMaxSockets;
    unsigned short iMaxUdpDg;
    char* lpVendorInfo;
    char szDescription[WSADESCRIPTION_LEN + 1];
    char szSystemStatus[WSASYS_STATUS_LEN + 1];
} WSADATA, *LPWSADATA;

extern "C" {
// Returns the error code itself, since WSAGetLastError can't be relied on before startup succeeds.
// Pair each success with one WSACleanup.
DECLSPEC_EXPORT int WINAPI WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData);
DECLSPEC_EXPORT int WINAPI WSACleanup(void);
DECLSPEC_EXPORT int WINAPI WSAGetLastError(void);
DECLSPEC_EXPORT void WINAPI WSASetLastError(int iError);

DECLSPEC_EXPORT SOCKET WINAPI socket(int af, int type, int protocol) PLAT_WS(socket);
DECLSPEC_EXPORT int WINAPI closesocket(SOCKET s) PLAT_WS(closesocket);
DECLSPEC_EXPORT int WINAPI bind(SOCKET s, const struct sockaddr* name, int namelen) PLAT_WS(bind);
DECLSPEC_EXPORT int WINAPI connect(SOCKET s, const struct sockaddr* name, int namelen) PLAT_WS(connect);
DECLSPEC_EXPORT int WINAPI listen(SOCKET s, int backlog) PLAT_WS(listen);
DECLSPEC_EXPORT SOCKET WINAPI accept(SOCKET s, struct sockaddr* addr, int* addrlen) PLAT_WS(accept);
// A stream socket may take fewer than len bytes, so loop on the returned count.
DECLSPEC_EXPORT int WINAPI send(SOCKET s, const char* buf, int len, int flags) PLAT_WS(send);
// On a stream, 0 means that the peer closed its sending side.
DECLSPEC_EXPORT int WINAPI recv(SOCKET s, char* buf, int len, int flags) PLAT_WS(recv);
DECLSPEC_EXPORT int WINAPI sendto(SOCKET s, const char* buf, int len, int flags, const struct sockaddr* to, int tolen) PLAT_WS(sendto);
DECLSPEC_EXPORT int WINAPI recvfrom(SOCKET s, char* buf, int len, int flags, struct sockaddr* from, int* fromlen) PLAT_WS(recvfrom);
DECLSPEC_EXPORT int WINAPI shutdown(SOCKET s, int how) PLAT_WS(shutdown);
// The sets are overwritten with the ready sockets, so refill them before each call. Socket numbers
// must stay below FD_SETSIZE, because the set is indexed by them.
DECLSPEC_EXPORT int WINAPI select(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, const struct timeval* timeout);
DECLSPEC_EXPORT int WINAPI setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen) PLAT_WS(setsockopt);
DECLSPEC_EXPORT int WINAPI getsockopt(SOCKET s, int level, int optname, char* optval, int* optlen) PLAT_WS(getsockopt);
// argp uses the C library's u_long, which can be wider than the 4 bytes named in the request code;
// pass a real u_long, not a cast DWORD pointer.
DECLSPEC_EXPORT int WINAPI ioctlsocket(SOCKET s, long cmd, u_long* argp) PLAT_WS(ioctlsocket);
DECLSPEC_EXPORT int WINAPI getsockname(SOCKET s, struct sockaddr* name, int* namelen) PLAT_WS(getsockname);
DECLSPEC_EXPORT int WINAPI getpeername(SOCKET s, struct sockaddr* name, int* namelen) PLAT_WS(getpeername);

DECLSPEC_EXPORT int WINAPI gethostname(char* name, int namelen);
// The result belongs to the library and a later lookup may overwrite it, so copy what is needed.
DECLSPEC_EXPORT struct hostent* WINAPI gethostbyname(const char* name) PLAT_WS(gethostbyname);
DECLSPEC_EXPORT struct hostent* WINAPI gethostbyaddr(const char* addr, int len, int type) PLAT_WS(gethostbyaddr);
DECLSPEC_EXPORT ULONG WINAPI inet_addr(const char* cp) PLAT_WS(inet_addr);
DECLSPEC_EXPORT char* WINAPI inet_ntoa(struct in_addr in) PLAT_WS(inet_ntoa);

// On a little-endian machine port 80, 0x0050, becomes 0x5000, which lies in memory as 00 50.
DECLSPEC_EXPORT USHORT WINAPI htons(USHORT hostshort) PLAT_WS(htons);
DECLSPEC_EXPORT USHORT WINAPI ntohs(USHORT netshort) PLAT_WS(ntohs);
DECLSPEC_EXPORT ULONG WINAPI htonl(ULONG hostlong) PLAT_WS(htonl);
DECLSPEC_EXPORT ULONG WINAPI ntohl(ULONG netlong) PLAT_WS(ntohl);
}

