// Host names and addresses for the socket layer, from the simulated machine only.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "net/names.h"
#include "net/state.h"

using namespace plat::net;

namespace {

// gethostbyname and gethostbyaddr give one result per thread, valid until the next call.
struct HostentStore {
    // These members own the data that h points to; the two pointer vectors hold addresses inside
    // aliases and addrs.
    std::string name;
    std::vector<std::string> aliases;
    std::vector<char*> aliasPtrs;
    std::vector<uint32_t> addrs;
    std::vector<char*> addrPtrs;
    hostent h{};

    // Copies the entry first and takes pointers afterwards, since assigning a string or vector can
    // move its storage. The returned pointer refers to this object, so the next Fill on the same
    // thread overwrites the result.
    hostent* Fill(const HostEntry& e) {
        name = e.name;
        aliases = e.aliases;
        addrs = e.addrs;
        aliasPtrs.clear();
        for (auto& a : aliases) aliasPtrs.push_back(a.data());
        // Callers find the end of this list, and of the address list below, by the null pointer.
        aliasPtrs.push_back(nullptr);
        addrPtrs.clear();
        for (auto& a : addrs) addrPtrs.push_back(reinterpret_cast<char*>(&a));
        addrPtrs.push_back(nullptr);
        h.h_name = name.data();
        h.h_aliases = aliasPtrs.data();
        h.h_addrtype = AF_INET;
        h.h_length = 4;
        h.h_addr_list = addrPtrs.data();
        return &h;
    }
};
thread_local HostentStore t_hostent;
thread_local char t_ntoa[16];

// Accepts decimal port numbers only; a service name such as "http" stops strtol early and fails. A
// null or empty service succeeds with port 0. The result is in network order.
bool ParseService(PCSTR service, USHORT& portNet) {
    portNet = 0;
    if (!service || !*service) return true;
    char* end = nullptr;
    long v = std::strtol(service, &end, 10);
    // Text too large for a long is clamped by strtol to its largest value, so the range test
    // rejects that too.
    if (*end || v < 0 || v > 65535) return false;
    portNet = htons(static_cast<u_short>(v));
    return true;
}

}  // namespace

extern "C" {

// The buffer must also hold the terminator: a 5-character name needs namelen of at least 6.
// Nothing is written on failure.
int WINAPI gethostname(char* name, int namelen) {
    if (!CheckStarted()) return SOCKET_ERROR;
    std::string local = LocalHostName();
    if (!name || namelen <= static_cast<int>(local.size())) {
        WSASetLastError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    std::memcpy(name, local.c_str(), local.size() + 1);
    return 0;
}

// A null name is looked up as an empty one, which ResolveName answers with the local machine. The
// result lives in the thread's t_hostent; the caller must not free it.
struct hostent* WINAPI gethostbyname(const char* name) {
    if (!CheckStarted()) return nullptr;
    HostEntry e;
    if (!ResolveName(name ? name : "", e)) {
        WSASetLastError(WSAHOST_NOT_FOUND);
        return nullptr;
    }
    return t_hostent.Fill(e);
}

struct hostent* WINAPI gethostbyaddr(const char* addr, int len, int type) {
    if (!CheckStarted()) return nullptr;
    if (!addr || len < 4) {
        WSASetLastError(WSAEFAULT);
        return nullptr;
    }
    if (type != AF_INET) {
        WSASetLastError(WSAEAFNOSUPPORT);
        return nullptr;
    }
    uint32_t a;
    // Copied bytewise because addr is a char pointer and need not be aligned for a 32-bit read.
    std::memcpy(&a, addr, 4);
    HostEntry e;
    if (!ResolveAddress(a, e)) {
        WSASetLastError(WSAHOST_NOT_FOUND);
        return nullptr;
    }
    return t_hostent.Fill(e);
}

// Uses the lenient parser, so short, octal and hex forms are accepted, unlike in inet_pton.
ULONG WINAPI inet_addr(const char* cp) {
    uint32_t a;
    if (!cp || !ParseDotted(cp, a)) return INADDR_NONE;
    return a;
}

char* WINAPI inet_ntoa(struct in_addr in) {
    std::string s = FormatDotted(in.s_addr);
    std::memcpy(t_ntoa, s.c_str(), s.size() + 1);
    return t_ntoa;
}

// Checks the arguments, settles on a list of addresses, then builds one node per address. Errors
// are both returned and stored as the thread's last error. The result pointer is cleared first and
// set only once the whole list exists; the caller releases it with freeaddrinfo.
INT WINAPI getaddrinfo(PCSTR pNodeName, PCSTR pServiceName, const ADDRINFOA* pHints, PADDRINFOA* ppResult) {
    if (ppResult) *ppResult = nullptr;
    if (!Started()) {
        WSASetLastError(WSANOTINITIALISED);
        return WSANOTINITIALISED;
    }
    auto fail = [](int err) {
        WSASetLastError(err);
        return err;
    };
    if (!ppResult || (!pNodeName && !pServiceName)) return fail(WSAHOST_NOT_FOUND);
    int flags = pHints ? pHints->ai_flags : 0;
    int family = pHints ? pHints->ai_family : AF_UNSPEC;
    int socktype = pHints ? pHints->ai_socktype : 0;
    int protocol = pHints ? pHints->ai_protocol : 0;
    if (family != AF_UNSPEC && family != AF_INET) return fail(WSAEAFNOSUPPORT);
    if (socktype != 0 && socktype != SOCK_STREAM && socktype != SOCK_DGRAM) return fail(WSAESOCKTNOSUPPORT);
    USHORT port;
    if (!ParseService(pServiceName, port)) return fail(WSATYPE_NOT_FOUND);

    HostEntry e;
    if (!pNodeName || !*pNodeName) {
        e.addrs.push_back((flags & AI_PASSIVE) ? htonl(INADDR_ANY) : htonl(INADDR_LOOPBACK));
    } else if (flags & AI_NUMERICHOST) {
        uint32_t a;
        // Strict parsing: "10.1" fails here, although ResolveName would take it as 10.0.0.1.
        if (!ParseDotted(pNodeName, a, true)) return fail(WSAHOST_NOT_FOUND);
        e.name = pNodeName;
        e.addrs.push_back(a);
    } else if (!ResolveName(pNodeName, e)) {
        return fail(WSAHOST_NOT_FOUND);
    }

    ADDRINFOA* head = nullptr;
    // Points at the link to fill next, so nodes are appended in address order without a special
    // case for the first.
    ADDRINFOA** tail = &head;
    for (uint32_t a : e.addrs) {
        // Zeroed memory leaves ai_next and ai_canonname null, which freeaddrinfo relies on to walk
        // and free the list.
        auto* ai = static_cast<ADDRINFOA*>(std::calloc(1, sizeof(ADDRINFOA)));
        auto* sin = static_cast<SOCKADDR_IN*>(std::calloc(1, sizeof(SOCKADDR_IN)));
        if (!ai || !sin) {
            // One of the two may have succeeded, and free accepts null. This pair is not linked
            // yet, so freeaddrinfo(head) releases only the earlier nodes.
            std::free(ai);
            std::free(sin);
            freeaddrinfo(head);
            return fail(WSA_NOT_ENOUGH_MEMORY);
        }
        sin->sin_family = AF_INET;
        sin->sin_port = port;
        sin->sin_addr.s_addr = a;
        ai->ai_family = AF_INET;
        ai->ai_socktype = socktype;
        ai->ai_protocol = protocol;
        ai->ai_addrlen = sizeof(SOCKADDR_IN);
        ai->ai_addr = reinterpret_cast<sockaddr*>(sin);
        // Only the first node carries the canonical name, so this must run before the node is
        // linked and head stops being null. strdup gives memory that free can release.
        if (!head && (flags & AI_CANONNAME) && !e.name.empty()) ai->ai_canonname = strdup(e.name.c_str());
        *tail = ai;
        tail = &ai->ai_next;
    }
    *ppResult = head;
    return 0;
}

void WINAPI freeaddrinfo(PADDRINFOA pAddrInfo) {
    while (pAddrInfo) {
        // Read before the node is freed. A null argument is an empty list and does nothing.
        ADDRINFOA* next = pAddrInfo->ai_next;
        std::free(pAddrInfo->ai_canonname);
        std::free(pAddrInfo->ai_addr);
        std::free(pAddrInfo);
        pAddrInfo = next;
    }
}

// Fills the node text, the service text or both; a null buffer skips that half. The node is
// written first, so it may already be filled when the service buffer proves too small.
INT WINAPI getnameinfo(const SOCKADDR* pSockaddr, socklen_t SockaddrLength, PCHAR pNodeBuffer, DWORD NodeBufferSize,
                       PCHAR pServiceBuffer, DWORD ServiceBufferSize, INT Flags) {
    if (!Started()) {
        WSASetLastError(WSANOTINITIALISED);
        return WSANOTINITIALISED;
    }
    auto fail = [](int err) {
        WSASetLastError(err);
        return err;
    };
    if (!pSockaddr || SockaddrLength < static_cast<int>(sizeof(SOCKADDR_IN))) return fail(WSAEFAULT);
    if (pSockaddr->sa_family != AF_INET) return fail(WSAEAFNOSUPPORT);
    if (!pNodeBuffer && !pServiceBuffer) return fail(WSAHOST_NOT_FOUND);
    // Requiring a name and asking for the numeric form contradict each other.
    if ((Flags & NI_NAMEREQD) && (Flags & NI_NUMERICHOST)) return fail(WSAEINVAL);
    SOCKADDR_IN sin;
    std::memcpy(&sin, pSockaddr, sizeof sin);
    if (pNodeBuffer) {
        std::string text;
        HostEntry e;
        if (!(Flags & NI_NUMERICHOST) && ResolveAddress(sin.sin_addr.s_addr, e)) {
            text = e.name;
            // Keeps the part before the first dot: "pc.home.lan" becomes "pc". Without a dot, find
            // gives npos and substr keeps the whole name.
            if (Flags & NI_NOFQDN) text = text.substr(0, text.find('.'));
        } else if (Flags & NI_NAMEREQD) {
            return fail(WSAHOST_NOT_FOUND);
        } else {
            text = FormatDotted(sin.sin_addr.s_addr);
        }
        // A size equal to the text length also fails, as the terminator needs one more byte.
        if (NodeBufferSize <= text.size()) return fail(WSAEFAULT);
        std::memcpy(pNodeBuffer, text.c_str(), text.size() + 1);
    }
    if (pServiceBuffer) {
        // The port is always given as a decimal number; no service names are looked up.
        std::string text = std::to_string(ntohs(sin.sin_port));
        if (ServiceBufferSize <= text.size()) return fail(WSAEFAULT);
        std::memcpy(pServiceBuffer, text.c_str(), text.size() + 1);
    }
    return 0;
}

// Returns 1 on success, 0 for text that is not a four-part decimal address and -1 for bad
// arguments. Only the -1 cases set the last error.
INT WINAPI inet_pton(INT Family, PCSTR pszAddrString, PVOID pAddrBuf) {
    if (Family != AF_INET) {
        WSASetLastError(WSAEAFNOSUPPORT);
        return -1;
    }
    if (!pszAddrString || !pAddrBuf) {
        WSASetLastError(WSAEFAULT);
        return -1;
    }
    uint32_t a;
    if (!ParseDotted(pszAddrString, a, true)) return 0;
    std::memcpy(pAddrBuf, &a, 4);
    return 1;
}

PCSTR WINAPI inet_ntop(INT Family, const VOID* pAddr, PSTR pStringBuf, size_t StringBufSize) {
    if (Family != AF_INET) {
        WSASetLastError(WSAEAFNOSUPPORT);
        return nullptr;
    }
    if (!pAddr || !pStringBuf) {
        WSASetLastError(WSAEFAULT);
        return nullptr;
    }
    uint32_t a;
    std::memcpy(&a, pAddr, 4);
    std::string s = FormatDotted(a);
    if (StringBufSize <= s.size()) {
        WSASetLastError(WSAEINVAL);
        return nullptr;
    }
    std::memcpy(pStringBuf, s.c_str(), s.size() + 1);
    return pStringBuf;
}

}  // extern "C"
