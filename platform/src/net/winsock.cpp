// Windows Sockets over host sockets. Destinations are limited to the loopback network:
// 255.255.255.255 goes to 127.255.255.255, anything outside 127.0.0.0/8 is refused before a
// packet can leave.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "net/host.h"
#include "net/names.h"
#include "net/state.h"
#include "plat/test_ext.h"
#include "plat/testing.h"

namespace plat::net {
namespace {

// What the layer knows about one open socket. Enter hands out copies, so a lasting change must be
// made to the entry in Sockets() under g_lock.
struct SocketInfo {
    int fd = -1;
    int type = 0;
    // Copy of SO_BROADCAST, kept here so that CheckDestination can refuse a broadcast without
    // asking the host.
    bool broadcast = false;
    // Last mode set through FIONBIO; TimeoutAware needs it to tell an empty non-blocking socket
    // from an expired time-out.
    bool nonBlocking = false;
    DWORD rcvTimeoMs = 0;
};

// Guards the startup count, the test hook and the socket table. It is not recursive, so Started,
// Lookup and what calls them must run without it. Calls that may wait, such as HostAccept,
// HostRecv and HostSelect, are made after it is released, or one blocked thread would hold up the
// others.
std::mutex g_lock;
int g_startups = 0;
int g_failStartup = 0;  // test hook: the error WSAStartup returns, 0 for none
// Table from socket number to host descriptor and state, built on first use. The caller holds
// g_lock.
std::map<SOCKET, SocketInfo>& Sockets() {
    static std::map<SOCKET, SocketInfo> sockets;
    return sockets;
}

// Socket numbers are the layer's own, kept below FD_SETSIZE so that every socket fits the C
// library's fd_set whatever host descriptor stands behind it. Called with the lock held.
SOCKET NewSocketNumber(int fd, int type) {
    // The lowest free number wins, so a closed number comes back soon: with 3 and 5 in use the
    // next is 4. When all are taken the descriptor stays open and the caller must close it.
    for (SOCKET n = 3; n < FD_SETSIZE; ++n) {
        if (Sockets().count(n)) continue;
        Sockets()[n] = SocketInfo{fd, type};
        return n;
    }
    return INVALID_SOCKET;
}

void ResetHook() {
    std::lock_guard<std::mutex> guard(g_lock);
    g_failStartup = 0;
}
[[maybe_unused]] const bool g_registered = (PlatRegisterResetHook(ResetHook), true);

uint32_t HostOrder(uint32_t net) { return ntohl(net); }

}  // namespace

bool Started() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_startups > 0;
}

bool CheckStarted() {
    if (Started()) return true;
    WSASetLastError(WSANOTINITIALISED);
    return false;
}

namespace {

// Copies the entry out under the lock, so the caller can work on it without holding g_lock. The
// copy goes stale if another thread closes or changes the socket meanwhile.
bool Lookup(SOCKET s, SocketInfo& info) {
    std::lock_guard<std::mutex> guard(g_lock);
    auto it = Sockets().find(s);
    if (it == Sockets().end()) return false;
    info = it->second;
    return true;
}

// Started and a socket of ours; sets the error otherwise.
bool Enter(SOCKET s, SocketInfo& info) {
    // Checked first, since after the last WSACleanup the table is empty and a number would report
    // WSAENOTSOCK instead of WSANOTINITIALISED.
    if (!CheckStarted()) return false;
    if (!Lookup(s, info)) {
        WSASetLastError(WSAENOTSOCK);
        return false;
    }
    return true;
}

int Fail(int err) {
    WSASetLastError(err);
    return SOCKET_ERROR;
}

// Takes an IPv4 address from the caller's buffer, leaving address and port in network byte order.
// A longer buffer is accepted; on failure out is untouched and err says why.
bool ReadV4(const sockaddr* name, int namelen, V4& out, int& err) {
    if (!name || namelen < static_cast<int>(sizeof(SOCKADDR_IN))) {
        err = WSAEFAULT;
        return false;
    }
    SOCKADDR_IN sin;
    std::memcpy(&sin, name, sizeof sin);
    if (sin.sin_family != AF_INET) {
        err = WSAEAFNOSUPPORT;
        return false;
    }
    out.addr = sin.sin_addr.s_addr;
    out.port = sin.sin_port;
    return true;
}

// Returns false only when the buffer is too small, and then writes nothing. A null name or length
// counts as success because the caller did not ask for the address.
bool WriteV4(V4 a, sockaddr* name, int* namelen) {
    if (!name || !namelen) return true;
    if (*namelen < static_cast<int>(sizeof(SOCKADDR_IN))) return false;
    SOCKADDR_IN sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = a.port;
    sin.sin_addr.s_addr = a.addr;
    std::memcpy(name, &sin, sizeof sin);
    *namelen = sizeof sin;
    return true;
}

// The loopback rule for a destination; maps the limited broadcast address.
int CheckDestination(const SocketInfo& info, V4& to) {
    uint32_t h = HostOrder(to.addr);
    if (h == INADDR_BROADCAST) {
        if (!info.broadcast) return WSAEACCES;
        to.addr = htonl(0x7fffffff);
        return 0;
    }
    if ((h >> 24) == 127) return 0;
    if (h == INADDR_ANY) return WSAEADDRNOTAVAIL;
    return WSAENETUNREACH;
}

int TimeoutAware(const SocketInfo& info, int err) {
    // A blocking socket whose receive time-out ran out reports WSAETIMEDOUT on Windows.
    if (err == WSAEWOULDBLOCK && !info.nonBlocking) return WSAETIMEDOUT;
    return err;
}

// fd_set is the C library's bit set over socket numbers; every number in it must be our socket.
std::vector<int> FdsOf(fd_set* set, std::map<int, SOCKET>& back, bool& bad) {
    std::vector<int> fds;
    if (!set) return fds;
    for (int n = 0; n < FD_SETSIZE; ++n) {
        if (!FD_ISSET(n, set)) continue;
        SocketInfo info;
        if (!Lookup(static_cast<SOCKET>(n), info)) {
            bad = true;
            continue;
        }
        fds.push_back(info.fd);
        back[info.fd] = static_cast<SOCKET>(n);
    }
    return fds;
}

// Rebuilds the caller's set from ready descriptors. Each must have come through FdsOf with the
// same map, because back[fd] on an unknown key would add an entry for socket 0.
void FillSet(fd_set* set, const std::vector<int>& ready, std::map<int, SOCKET>& back) {
    if (!set) return;
    FD_ZERO(set);
    for (int fd : ready) FD_SET(static_cast<int>(back[fd]), set);
}

}  // namespace
}  // namespace plat::net

using namespace plat::net;

extern "C" {

// The error stays in force for later WSAStartup calls until it is set to 0 or ResetHook runs.
void PlatTestFailWSAStartup(int error) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_failStartup = error;
}

int WINAPI WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData) {
    BYTE major = LOBYTE(wVersionRequested), minor = HIBYTE(wVersionRequested);
    {
        std::lock_guard<std::mutex> guard(g_lock);
        // Returned before the arguments are looked at and without counting a startup. The inner
        // block frees g_lock, which is taken again below.
        if (g_failStartup) return g_failStartup;
    }
    if (major < 1 || (major == 1 && minor < 1)) return WSAVERNOTSUPPORTED;
    if (!lpWSAData) return WSAEFAULT;
    // Requests of 2.2 or more get 2.2, lower ones get what they asked for: 1.1 gives 1.1, 2.0
    // gives 2.0, 3.0 gives 2.2.
    WORD version = (major > 2 || (major == 2 && minor >= 2)) ? MAKEWORD(2, 2) : wVersionRequested;
    std::memset(lpWSAData, 0, sizeof *lpWSAData);
    lpWSAData->wVersion = version;
    lpWSAData->wHighVersion = MAKEWORD(2, 2);
    std::strcpy(lpWSAData->szDescription, "WinSock 2.0");
    std::strcpy(lpWSAData->szSystemStatus, "Running");
    std::lock_guard<std::mutex> guard(g_lock);
    ++g_startups;
    return 0;
}

int WINAPI WSACleanup(void) {
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_startups == 0) {
        SetLastError(WSANOTINITIALISED);
        return SOCKET_ERROR;
    }
    if (--g_startups == 0) {
        // Only the cleanup that matches the last open startup closes what the program left open;
        // earlier ones just count down.
        for (auto& [s, info] : Sockets()) HostClose(info.fd);
        Sockets().clear();
    }
    return 0;
}

// Windows keeps one last error per thread for sockets and everything else.
int WINAPI WSAGetLastError(void) { return static_cast<int>(GetLastError()); }
void WINAPI WSASetLastError(int iError) { SetLastError(static_cast<DWORD>(iError)); }

SOCKET WINAPI socket(int af, int type, int protocol) {
    if (!CheckStarted()) return INVALID_SOCKET;
    if (af != AF_INET) {
        WSASetLastError(WSAEAFNOSUPPORT);
        return INVALID_SOCKET;
    }
    int fd = -1;
    if (int err = HostSocket(type, protocol, fd)) {
        WSASetLastError(err);
        return INVALID_SOCKET;
    }
    std::lock_guard<std::mutex> guard(g_lock);
    SOCKET s = NewSocketNumber(fd, type);
    // The host socket exists already, so with no number left it must be closed here or it would
    // leak.
    if (s == INVALID_SOCKET) {
        HostClose(fd);
        WSASetLastError(WSAEMFILE);
    }
    return s;
}

int WINAPI closesocket(SOCKET s) {
    SocketInfo info;
    if (!Enter(s, info)) return SOCKET_ERROR;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        // Dropped from the table before the host closes it, so the number no longer leads to a
        // descriptor the host may hand out again.
        Sockets().erase(s);
    }
    if (int err = HostClose(info.fd)) return Fail(err);
    return 0;
}

int WINAPI bind(SOCKET s, const struct sockaddr* name, int namelen) {
    SocketInfo info;
    if (!Enter(s, info)) return SOCKET_ERROR;
    V4 local;
    int err;
    if (!ReadV4(name, namelen, local, err)) return Fail(err);
    // The simulated machine has no address but loopback.
    uint32_t h = ntohl(local.addr);
    if (h != INADDR_ANY && (h >> 24) != 127) return Fail(WSAEADDRNOTAVAIL);
    if ((err = HostBind(info.fd, local))) return Fail(err);
    return 0;
}

int WINAPI connect(SOCKET s, const struct sockaddr* name, int namelen) {
    SocketInfo info;
    if (!Enter(s, info)) return SOCKET_ERROR;
    V4 remote;
    int err;
    if (!ReadV4(name, namelen, remote, err)) return Fail(err);
    if ((err = CheckDestination(info, remote))) return Fail(err);
    if ((err = HostConnect(info.fd, remote))) return Fail(err);
    return 0;
}

int WINAPI listen(SOCKET s, int backlog) {
    SocketInfo info;
    if (!Enter(s, info)) return SOCKET_ERROR;
    if (info.type != SOCK_STREAM) return Fail(WSAEOPNOTSUPP);
    // SOMAXCONN asks for the largest queue and is not a length to pass on, so 128 is used for it;
    // other values go through unchanged.
    if (int err = HostListen(info.fd, backlog == SOMAXCONN ? 128 : backlog)) return Fail(err);
    return 0;
}

SOCKET WINAPI accept(SOCKET s, struct sockaddr* addr, int* addrlen) {
    SocketInfo info;
    if (!Enter(s, info)) return INVALID_SOCKET;
    // Checked before HostAccept, since a connection taken from the queue could not be put back. It
    // also lets the result of WriteV4 be ignored below.
    if (addr && (!addrlen || *addrlen < static_cast<int>(sizeof(SOCKADDR_IN)))) {
        WSASetLastError(WSAEFAULT);
        return INVALID_SOCKET;
    }
    int fd;
    V4 peer;
    if (int err = HostAccept(info.fd, fd, peer)) {
        WSASetLastError(err);
        return INVALID_SOCKET;
    }
    WriteV4(peer, addr, addrlen);
    std::lock_guard<std::mutex> guard(g_lock);
    SOCKET ns = NewSocketNumber(fd, SOCK_STREAM);
    if (ns == INVALID_SOCKET) {
        HostClose(fd);
        WSASetLastError(WSAEMFILE);
    }
    return ns;
}

int WINAPI send(SOCKET s, const char* buf, int len, int flags) {
    SocketInfo info;
    if (!Enter(s, info)) return SOCKET_ERROR;
    // A null buffer is accepted for a zero length; recv, sendto and recvfrom follow the same rule.
    if (len < 0 || (!buf && len > 0)) return Fail(WSAEFAULT);
    int sent = 0;
    if (int err = HostSend(info.fd, buf, len, flags, nullptr, sent)) return Fail(err);
    return sent;
}

int WINAPI recv(SOCKET s, char* buf, int len, int flags) {
    SocketInfo info;
    if (!Enter(s, info)) return SOCKET_ERROR;
    if (len < 0 || (!buf && len > 0)) return Fail(WSAEFAULT);
    int got = 0;
    if (int err = HostRecv(info.fd, buf, len, flags, nullptr, got)) return Fail(TimeoutAware(info, err));
    return got;
}

int WINAPI sendto(SOCKET s, const char* buf, int len, int flags, const struct sockaddr* to, int tolen) {
    SocketInfo info;
    if (!Enter(s, info)) return SOCKET_ERROR;
    if (len < 0 || (!buf && len > 0)) return Fail(WSAEFAULT);
    int sent = 0;
    // A stream socket ignores to, as its peer was settled by connect, which checks it, or by
    // accept.
    if (!to || info.type == SOCK_STREAM) {
        // Without a destination a datagram socket must be connected; the host's missing-address
        // error becomes WSAENOTCONN.
        if (int err = HostSend(info.fd, buf, len, flags, nullptr, sent)) return Fail(err == WSAEDESTADDRREQ ? WSAENOTCONN : err);
        return sent;
    }
    V4 dest;
    int err;
    if (!ReadV4(to, tolen, dest, err)) return Fail(err);
    if ((err = CheckDestination(info, dest))) return Fail(err);
    if ((err = HostSend(info.fd, buf, len, flags, &dest, sent))) return Fail(err);
    return sent;
}

int WINAPI recvfrom(SOCKET s, char* buf, int len, int flags, struct sockaddr* from, int* fromlen) {
    SocketInfo info;
    if (!Enter(s, info)) return SOCKET_ERROR;
    if (len < 0 || (!buf && len > 0)) return Fail(WSAEFAULT);
    if (from && (!fromlen || *fromlen < static_cast<int>(sizeof(SOCKADDR_IN)))) return Fail(WSAEFAULT);
    int got = 0;
    V4 peer;
    int err = HostRecv(info.fd, buf, len, flags, &peer, got);
    // The datagram was longer than the buffer: the call fails, yet the program still learns the
    // sender.
    if (err == WSAEMSGSIZE) {
        WriteV4(peer, from, fromlen);
        return Fail(err);
    }
    if (err) return Fail(TimeoutAware(info, err));
    if (info.type == SOCK_DGRAM) WriteV4(peer, from, fromlen);
    return got;
}

int WINAPI shutdown(SOCKET s, int how) {
    SocketInfo info;
    if (!Enter(s, info)) return SOCKET_ERROR;
    if (int err = HostShutdown(info.fd, how)) return Fail(err);
    return 0;
}

int WINAPI select(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, const struct timeval* timeout) {
    if (!CheckStarted()) return SOCKET_ERROR;
    std::map<int, SOCKET> back;
    bool bad = false;
    auto r = FdsOf(readfds, back, bad), w = FdsOf(writefds, back, bad), e = FdsOf(exceptfds, back, bad);
    if (bad) return Fail(WSAENOTSOCK);
    if (r.empty() && w.empty() && e.empty()) return Fail(WSAEINVAL);
    // Stays -1 for a null timeout; a given one ends up zero or more, so the two cannot be
    // confused.
    int ms = -1;
    if (timeout) {
        if (timeout->tv_sec < 0 || timeout->tv_usec < 0) return Fail(WSAEINVAL);
        // Microseconds round up, so a short wait does not turn into a poll: 1 s and 1 us give 1000
        // + 1 = 1001 ms, while 0 and 0 stay 0. The sum is 64-bit and then capped to fit an int.
        long long total = static_cast<long long>(timeout->tv_sec) * 1000 + (timeout->tv_usec + 999) / 1000;
        ms = total > 0x7fffffff ? 0x7fffffff : static_cast<int>(total);
    }
    int count = 0;
    if (int err = HostSelect(r, w, e, ms, count)) return Fail(err);
    // Reached only on success, so after an error the caller's sets are unchanged. r, w and e now
    // hold what HostSelect left in them.
    FillSet(readfds, r, back);
    FillSet(writefds, w, back);
    FillSet(exceptfds, e, back);
    return count;
}

int WINAPI setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen) {
    SocketInfo info;
    if (!Enter(s, info)) return SOCKET_ERROR;
    if (!optval) return Fail(WSAEFAULT);
    int value = 0;
    // A longer option is read by its first four bytes; one to three bytes give just the first,
    // taken unsigned, so 0xFF becomes 255 and not -1.
    if (optlen >= 4) std::memcpy(&value, optval, 4);
    else if (optlen >= 1) value = static_cast<unsigned char>(optval[0]);  // BOOL options may be one byte
    else return Fail(WSAEFAULT);
    Opt opt;
    if (level == SOL_SOCKET) {
        switch (optname) {
            case SO_BROADCAST: opt = Opt::Broadcast; break;
            case SO_REUSEADDR: opt = Opt::ReuseAddr; break;
            case SO_RCVTIMEO: opt = Opt::RcvTimeoMs; break;
            case SO_SNDTIMEO: opt = Opt::SndTimeoMs; break;
            case SO_RCVBUF: opt = Opt::RcvBuf; break;
            case SO_SNDBUF: opt = Opt::SndBuf; break;
            case SO_KEEPALIVE: opt = Opt::KeepAlive; break;
            case SO_EXCLUSIVEADDRUSE: return 0;
            default: return Fail(WSAENOPROTOOPT);
        }
    } else if (level == IPPROTO_TCP && optname == TCP_NODELAY) {
        if (info.type != SOCK_STREAM) return Fail(WSAENOPROTOOPT);
        opt = Opt::NoDelay;
    } else {
        return Fail(WSAENOPROTOOPT);
    }
    if (opt == Opt::Broadcast) value = value != 0;
    if (int err = HostSetOpt(info.fd, opt, value)) return Fail(err);
    std::lock_guard<std::mutex> guard(g_lock);
    // Looked up again because info is a copy and the lock was free during the host call; a socket
    // closed meanwhile is left alone.
    auto it = Sockets().find(s);
    if (it != Sockets().end()) {
        if (opt == Opt::Broadcast) it->second.broadcast = value != 0;
        if (opt == Opt::RcvTimeoMs) it->second.rcvTimeoMs = static_cast<DWORD>(value);
    }
    return 0;
}

int WINAPI getsockopt(SOCKET s, int level, int optname, char* optval, int* optlen) {
    SocketInfo info;
    if (!Enter(s, info)) return SOCKET_ERROR;
    if (!optval || !optlen || *optlen < 4) return Fail(WSAEFAULT);
    Opt opt;
    if (level != SOL_SOCKET) return Fail(WSAENOPROTOOPT);
    switch (optname) {
        case SO_BROADCAST: opt = Opt::Broadcast; break;
        case SO_REUSEADDR: opt = Opt::ReuseAddr; break;
        case SO_RCVTIMEO: opt = Opt::RcvTimeoMs; break;
        case SO_SNDTIMEO: opt = Opt::SndTimeoMs; break;
        case SO_RCVBUF: opt = Opt::RcvBuf; break;
        case SO_SNDBUF: opt = Opt::SndBuf; break;
        case SO_ERROR: opt = Opt::Error; break;
        case SO_TYPE: opt = Opt::Type; break;
        default: return Fail(WSAENOPROTOOPT);
    }
    int value = 0;
    if (int err = HostGetOpt(info.fd, opt, value)) return Fail(err);
    if (opt == Opt::Broadcast || opt == Opt::ReuseAddr) value = value != 0;
    std::memcpy(optval, &value, 4);
    *optlen = 4;
    return 0;
}

int WINAPI ioctlsocket(SOCKET s, long cmd, u_long* argp) {
    SocketInfo info;
    if (!Enter(s, info)) return SOCKET_ERROR;
    if (!argp) return Fail(WSAEFAULT);
    if (cmd == FIONBIO) {
        bool on = *argp != 0;
        if (int err = HostSetNonBlocking(info.fd, on)) return Fail(err);
        std::lock_guard<std::mutex> guard(g_lock);
        auto it = Sockets().find(s);
        // Recorded after the host has switched, so that TimeoutAware and the host agree on the
        // mode.
        if (it != Sockets().end()) it->second.nonBlocking = on;
        return 0;
    }
    if (cmd == FIONREAD) {
        int n = 0;
        if (int err = HostBytesReadable(info.fd, n)) return Fail(err);
        *argp = static_cast<u_long>(n);
        return 0;
    }
    return Fail(WSAEINVAL);
}

int WINAPI getsockname(SOCKET s, struct sockaddr* name, int* namelen) {
    SocketInfo info;
    if (!Enter(s, info)) return SOCKET_ERROR;
    if (!name || !namelen) return Fail(WSAEFAULT);
    V4 local;
    if (int err = HostSockName(info.fd, local)) return Fail(err);
    if (!WriteV4(local, name, namelen)) return Fail(WSAEFAULT);
    return 0;
}

int WINAPI getpeername(SOCKET s, struct sockaddr* name, int* namelen) {
    SocketInfo info;
    if (!Enter(s, info)) return SOCKET_ERROR;
    if (!name || !namelen) return Fail(WSAEFAULT);
    V4 remote;
    if (int err = HostPeerName(info.fd, remote)) return Fail(err);
    if (!WriteV4(remote, name, namelen)) return Fail(WSAEFAULT);
    return 0;
}

// v is widened to int before the shift, so the cast must drop the upper bits: 0x1234 gives
// 0x123412, then 0x3412.
USHORT WINAPI htons(USHORT v) { return static_cast<USHORT>((v << 8) | (v >> 8)); }
USHORT WINAPI ntohs(USHORT v) { return htons(v); }
// Reverses the four bytes, so 0x7f000001 becomes 0x0100007f; a second swap restores the value,
// which is why ntohl can call it.
ULONG WINAPI htonl(ULONG v) { return ((v & 0xff) << 24) | ((v & 0xff00) << 8) | ((v >> 8) & 0xff00) | (v >> 24); }
ULONG WINAPI ntohl(ULONG v) { return htonl(v); }

}  // extern "C"
