/*
 * Runs IPv4 socket operations on the host's kernel while speaking Windows' numbers to the caller.
 * Arguments are translated on the way in by ToHost, HostFlags and OptName; a failing system call
 * has its errno turned by FromErrno into a Windows code, and 0 means success. Data comes back
 * through reference or pointer parameters. No state is kept between calls: the caller holds the
 * descriptor from HostSocket or HostAccept and has to give it to HostClose.
 */
#include "net/host.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

// Windows' values, repeated here because this file cannot see winsock2.h.
namespace {
// The k prefix is needed because cerrno defines the bare names, such as EINTR, as macros. The
// values leave this file as plain int results.
constexpr int kEINTR = 10004, kEACCES = 10013, kEFAULT = 10014, kEINVAL = 10022, kEMFILE = 10024,
              kEWOULDBLOCK = 10035, kEALREADY = 10037, kENOTSOCK = 10038,
              kEDESTADDRREQ = 10039, kEMSGSIZE = 10040, kEPROTOTYPE = 10041, kENOPROTOOPT = 10042,
              kEPROTONOSUPPORT = 10043, kESOCKTNOSUPPORT = 10044, kEOPNOTSUPP = 10045, kEAFNOSUPPORT = 10047,
              kEADDRINUSE = 10048, kEADDRNOTAVAIL = 10049, kENETDOWN = 10050, kENETUNREACH = 10051,
              kENETRESET = 10052, kECONNABORTED = 10053, kECONNRESET = 10054, kENOBUFS = 10055, kEISCONN = 10056,
              kENOTCONN = 10057, kESHUTDOWN = 10058, kETIMEDOUT = 10060, kECONNREFUSED = 10061,
              kEHOSTUNREACH = 10065;

// Several host errors can share one Windows code, so the mapping cannot be reversed. An errno
// without a case becomes kEINVAL, and so would 0, so call this only after a failure.
int FromErrno(int e) {
    switch (e) {
        case EINTR: return kEINTR;
        case EBADF: return kENOTSOCK;
        case EACCES: case EPERM: return kEACCES;
        case EFAULT: return kEFAULT;
        case EINVAL: return kEINVAL;
        case EMFILE: case ENFILE: return kEMFILE;
        // EWOULDBLOCK is the same number as EAGAIN on Linux, so a second case label for it would
        // not compile.
        case EAGAIN: return kEWOULDBLOCK;
        case EINPROGRESS: return kEWOULDBLOCK;  // a non-blocking connect under way
        case EALREADY: return kEALREADY;
        case ENOTSOCK: return kENOTSOCK;
        case EDESTADDRREQ: return kEDESTADDRREQ;
        case EMSGSIZE: return kEMSGSIZE;
        case EPROTOTYPE: return kEPROTOTYPE;
        case ENOPROTOOPT: return kENOPROTOOPT;
        case EPROTONOSUPPORT: return kEPROTONOSUPPORT;
        case ESOCKTNOSUPPORT: return kESOCKTNOSUPPORT;
        case EOPNOTSUPP: return kEOPNOTSUPP;
        case EAFNOSUPPORT: return kEAFNOSUPPORT;
        case EADDRINUSE: return kEADDRINUSE;
        case EADDRNOTAVAIL: return kEADDRNOTAVAIL;
        case ENETDOWN: return kENETDOWN;
        case ENETUNREACH: return kENETUNREACH;
        case ENETRESET: return kENETRESET;
        case ECONNABORTED: return kECONNABORTED;
        case ECONNRESET: case EPIPE: return kECONNRESET;
        case ENOBUFS: case ENOMEM: return kENOBUFS;
        case EISCONN: return kEISCONN;
        case ENOTCONN: return kENOTCONN;
        case ESHUTDOWN: return kESHUTDOWN;
        case ETIMEDOUT: return kETIMEDOUT;
        case ECONNREFUSED: return kECONNREFUSED;
        case EHOSTUNREACH: return kEHOSTUNREACH;
        default: return kEINVAL;
    }
}

// Neither direction swaps bytes: V4 and sockaddr_in both hold address and port in network order.
sockaddr_in ToHost(plat::net::V4 a) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = a.addr;
    sa.sin_port = a.port;
    return sa;
}

plat::net::V4 FromHost(const sockaddr_in& sa) { return {sa.sin_addr.s_addr, sa.sin_port}; }

// Translates bit by bit because the two systems number some flags differently: Windows'
// MSG_WAITALL is 0x8, Linux's is 0x100. Bits outside these four are dropped.
int HostFlags(int winFlags) {
    // Without this flag, sending on a stream whose peer has gone raises SIGPIPE, which ends the
    // process by default. With it the send fails with EPIPE, reported as kECONNRESET.
    int f = MSG_NOSIGNAL;
    if (winFlags & 0x1) f |= MSG_OOB;
    if (winFlags & 0x2) f |= MSG_PEEK;
    if (winFlags & 0x4) f |= MSG_DONTROUTE;
    if (winFlags & 0x8) f |= MSG_WAITALL;
    return f;
}

// Finds the level and name that setsockopt and getsockopt need. The level is SOL_SOCKET unless a
// case replaces it, as NoDelay does. On false, name is left unset and must not be read.
bool OptName(plat::net::Opt opt, int& level, int& name) {
    using plat::net::Opt;
    level = SOL_SOCKET;
    switch (opt) {
        case Opt::Broadcast: name = SO_BROADCAST; return true;
        case Opt::ReuseAddr: name = SO_REUSEADDR; return true;
        case Opt::RcvBuf: name = SO_RCVBUF; return true;
        case Opt::SndBuf: name = SO_SNDBUF; return true;
        case Opt::KeepAlive: name = SO_KEEPALIVE; return true;
        case Opt::Error: name = SO_ERROR; return true;
        case Opt::Type: name = SO_TYPE; return true;
        case Opt::NoDelay: level = IPPROTO_TCP; name = TCP_NODELAY; return true;
        case Opt::RcvTimeoMs: name = SO_RCVTIMEO; return true;
        case Opt::SndTimeoMs: name = SO_SNDTIMEO; return true;
    }
    return false;
}
}  // namespace

namespace plat::net {

// Takes Windows' type numbers, 1 for stream and 2 for datagram. A protocol must be 0 or the one
// that belongs to the type: type 1 with IPPROTO_UDP gives kEPROTONOSUPPORT.
int HostSocket(int type, int protocol, int& fd) {
    int hostType = type == 1 ? SOCK_STREAM : type == 2 ? SOCK_DGRAM : -1;
    if (hostType < 0) return kESOCKTNOSUPPORT;
    if (protocol != 0 && !(type == 1 && protocol == IPPROTO_TCP) && !(type == 2 && protocol == IPPROTO_UDP))
        return kEPROTONOSUPPORT;
    // Protocol 0 is enough here, since the type already selects TCP or UDP. SOCK_CLOEXEC keeps the
    // descriptor from leaking into a program started with exec.
    fd = ::socket(AF_INET, hostType | SOCK_CLOEXEC, 0);
    return fd < 0 ? FromErrno(errno) : 0;
}

int HostClose(int fd) { return ::close(fd) == 0 ? 0 : FromErrno(errno); }

int HostBind(int fd, V4 local) {
    sockaddr_in sa = ToHost(local);
    return ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 ? 0 : FromErrno(errno);
}

// On a non-blocking socket a connect under way comes back as kEWOULDBLOCK, not 0. The caller can
// then wait for writability with HostSelect and read the outcome with Opt::Error.
int HostConnect(int fd, V4 remote) {
    sockaddr_in sa = ToHost(remote);
    return ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 ? 0 : FromErrno(errno);
}

int HostListen(int fd, int backlog) { return ::listen(fd, backlog) == 0 ? 0 : FromErrno(errno); }

// On failure newFd is -1 and peer keeps its old value. On success the caller owns newFd and must
// close it separately from the listening socket.
int HostAccept(int fd, int& newFd, V4& peer) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    newFd = ::accept4(fd, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_CLOEXEC);
    if (newFd < 0) return FromErrno(errno);
    peer = FromHost(sa);
    return 0;
}

// A null destination sends to the connected peer. A stream may take fewer bytes than len, so the
// caller has to look at sent, which is written only on success.
int HostSend(int fd, const void* data, int len, int flags, const V4* to, int& sent) {
    ssize_t n;
    if (to) {
        sockaddr_in sa = ToHost(*to);
        n = ::sendto(fd, data, static_cast<size_t>(len), HostFlags(flags), reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    } else {
        n = ::send(fd, data, static_cast<size_t>(len), HostFlags(flags));
    }
    if (n < 0) return FromErrno(errno);
    sent = static_cast<int>(n);
    return 0;
}

// Uses recvmsg because its msg_flags tell whether a datagram was cut off. A got of 0 means an
// orderly end on a stream, but can be an empty datagram on a datagram socket.
int HostRecv(int fd, void* data, int len, int flags, V4* from, int& got) {
    sockaddr_in sa{};
    iovec iov{data, static_cast<size_t>(len)};
    msghdr msg{};
    msg.msg_name = &sa;
    msg.msg_namelen = sizeof sa;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    ssize_t n = ::recvmsg(fd, &msg, HostFlags(flags) & ~MSG_NOSIGNAL);
    if (n < 0) return FromErrno(errno);
    // Set before the truncation check, so both results reach the caller: a 100-byte datagram read
    // into 64 bytes gives got = 64 together with kEMSGSIZE.
    got = static_cast<int>(n);
    if (from) *from = FromHost(sa);
    // A datagram larger than the buffer: Windows fills the buffer and reports WSAEMSGSIZE.
    if (msg.msg_flags & MSG_TRUNC) return kEMSGSIZE;
    return 0;
}

int HostShutdown(int fd, int how) {
    int h = how == 0 ? SHUT_RD : how == 1 ? SHUT_WR : how == 2 ? SHUT_RDWR : -1;
    if (h < 0) return kEINVAL;
    return ::shutdown(fd, h) == 0 ? 0 : FromErrno(errno);
}

// Puts the three lists one after another into a single poll array and afterwards walks it in the
// same order. A descriptor in two lists has two entries and can count twice. On a time-out all
// lists end up empty and count is 0; on an error they stay as they were.
int HostSelect(std::vector<int>& readable, std::vector<int>& writable, std::vector<int>& failed, int timeoutMs,
               int& count) {
    std::vector<pollfd> fds;
    auto add = [&](const std::vector<int>& v, short ev) {
        for (int fd : v) fds.push_back({fd, ev, 0});
    };
    add(readable, POLLIN);
    add(writable, POLLOUT);
    add(failed, POLLPRI);
    int n;
    // Only an unlimited wait restarts after a signal. Restarting a limited one would begin its
    // full time again, so that case returns kEINTR.
    do {
        n = ::poll(fds.data(), fds.size(), timeoutMs);
    } while (n < 0 && errno == EINTR && timeoutMs < 0);
    if (n < 0) return FromErrno(errno);
    // Shared by the keep calls below, which must follow the order of the add calls. With readable
    // {5, 7} and writable {5}, the writable pass starts at index 2.
    size_t i = 0;
    count = 0;
    auto keep = [&](std::vector<int>& v, short mask) {
        std::vector<int> ready;
        for (size_t k = 0; k < v.size(); ++k, ++i) {
            // The index still advances, as the loop header does that, so later entries stay
            // matched to their descriptors.
            if (fds[i].revents & (POLLNVAL)) continue;
            if (fds[i].revents & mask) ready.push_back(v[k]);
        }
        count += static_cast<int>(ready.size());
        v = std::move(ready);
    };
    // Hang-up and error count as readable because a receive then returns at once, with end of
    // stream or the error.
    keep(readable, POLLIN | POLLHUP | POLLERR);
    keep(writable, POLLOUT | POLLERR);
    keep(failed, POLLPRI);
    return 0;
}

int HostSetOpt(int fd, Opt opt, int value) {
    int level, name;
    if (!OptName(opt, level, name)) return kENOPROTOOPT;
    if (opt == Opt::RcvTimeoMs || opt == Opt::SndTimeoMs) {
        // Splits milliseconds into seconds and microseconds: 1500 becomes 1 s and 500000 us. Zero
        // means no time limit.
        timeval tv{value / 1000, (value % 1000) * 1000};
        return ::setsockopt(fd, level, name, &tv, sizeof tv) == 0 ? 0 : FromErrno(errno);
    }
    return ::setsockopt(fd, level, name, &value, sizeof value) == 0 ? 0 : FromErrno(errno);
}

// Reverses the translations of HostSetOpt, and leaves value alone if the system call fails.
int HostGetOpt(int fd, Opt opt, int& value) {
    int level, name;
    if (!OptName(opt, level, name)) return kENOPROTOOPT;
    if (opt == Opt::RcvTimeoMs || opt == Opt::SndTimeoMs) {
        timeval tv{};
        socklen_t len = sizeof tv;
        if (::getsockopt(fd, level, name, &tv, &len) != 0) return FromErrno(errno);
        value = static_cast<int>(tv.tv_sec * 1000 + tv.tv_usec / 1000);
        return 0;
    }
    socklen_t len = sizeof value;
    if (::getsockopt(fd, level, name, &value, &len) != 0) return FromErrno(errno);
    if (opt == Opt::Type) value = value == SOCK_STREAM ? 1 : value == SOCK_DGRAM ? 2 : value;
    // The pending error is an errno and needs translating too. Zero is left out because FromErrno
    // would turn "no error" into kEINVAL.
    if (opt == Opt::Error && value) value = FromErrno(value);
    return 0;
}

// Reads the flags first so that the other status flags survive the change.
int HostSetNonBlocking(int fd, bool on) {
    int fl = ::fcntl(fd, F_GETFL);
    if (fl < 0) return FromErrno(errno);
    fl = on ? (fl | O_NONBLOCK) : (fl & ~O_NONBLOCK);
    return ::fcntl(fd, F_SETFL, fl) == 0 ? 0 : FromErrno(errno);
}

// Reads into a local, so count changes only on success.
int HostBytesReadable(int fd, int& count) {
    int n = 0;
    if (::ioctl(fd, FIONREAD, &n) != 0) return FromErrno(errno);
    count = n;
    return 0;
}

int HostSockName(int fd, V4& local) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return FromErrno(errno);
    local = FromHost(sa);
    return 0;
}

// Fails with kENOTCONN when the socket has no peer.
int HostPeerName(int fd, V4& remote) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return FromErrno(errno);
    remote = FromHost(sa);
    return 0;
}

}  // namespace plat::net
