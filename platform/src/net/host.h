#pragma once
// The host side of the socket layer: real IPv4 sockets, with Windows' error codes as results.
// Addresses and ports are in network byte order. Nothing here checks destinations; the
// Windows-facing side does that before any call.
#include <cstdint>
#include <vector>

namespace plat::net {

struct V4 {
    uint32_t addr = 0;  // network order
    uint16_t port = 0;  // network order
};

enum class Opt { Broadcast, ReuseAddr, RcvTimeoMs, SndTimeoMs, RcvBuf, SndBuf, KeepAlive, NoDelay, Error, Type };

// Each returns 0 or a WSA error code.
int HostSocket(int type, int protocol, int& fd);
int HostClose(int fd);
int HostBind(int fd, V4 local);
int HostConnect(int fd, V4 remote);
int HostListen(int fd, int backlog);
int HostAccept(int fd, int& newFd, V4& peer);
// timedOut tells a receive time-out apart from a non-blocking socket with nothing to read.
int HostSend(int fd, const void* data, int len, int flags, const V4* to, int& sent);
int HostRecv(int fd, void* data, int len, int flags, V4* from, int& got);
int HostShutdown(int fd, int how);
// Waits on the descriptors (timeoutMs < 0: no limit); the vectors keep only the ready ones.
int HostSelect(std::vector<int>& readable, std::vector<int>& writable, std::vector<int>& failed, int timeoutMs,
               int& count);
int HostSetOpt(int fd, Opt opt, int value);
int HostGetOpt(int fd, Opt opt, int& value);
int HostSetNonBlocking(int fd, bool on);
int HostBytesReadable(int fd, int& count);
int HostSockName(int fd, V4& local);
int HostPeerName(int fd, V4& remote);

}  // namespace plat::net
