// Sockets and name resolution: loopback only, names from the machine's hosts file.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "machine.h"
#include "plat/test_ext.h"
#include "plat/test_kernel.h"

namespace {

// Runs the socket calls over loopback and checks name lookups against a hosts file that the tests
// write. The fixture holds one startup during a test, while NetStartup stands outside it because
// it needs a process with none in effect. Sockets are bound to port 0 and PortOf asks which port
// was given, so no fixed port can clash. Readable waits with a limit before a receive, so a lost
// datagram fails the test instead of hanging it. Name tests set the computer name or hosts file
// first and then compare the lookup functions with one table.
class NetTest : public plenaro_test::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    }
    void TearDown() override {
        // Cleanup succeeds once per startup in effect, so the loop also undoes startups made by a
        // test. One left over would break NetStartup, which expects calls to fail at first.
        while (WSACleanup() == 0) {
        }
        MachineTest::TearDown();
    }
    // Replaces the whole hosts file. The temporary stream closes at the end of its statement, so
    // the text is complete on disk before the next lookup.
    void WriteHosts(const std::string& text) {
        auto dir = DriveC("Windows/System32/drivers/etc");
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "hosts", std::ios::binary) << text;
    }
    static SOCKADDR_IN Addr(const char* dotted, USHORT port) {
        SOCKADDR_IN a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = inet_addr(dotted);
        return a;
    }
    // Returns the port in host order. A socket that has no port yet is expected to give 0 rather
    // than an error, and the test on refused destinations builds on that.
    static USHORT PortOf(SOCKET s) {
        SOCKADDR_IN a{};
        int len = sizeof a;
        EXPECT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&a), &len), 0);
        return ntohs(a.sin_port);
    }
    // A UDP socket bound to the address with a port the host picks.
    static SOCKET BoundUdp(const char* dotted) {
        SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        EXPECT_NE(s, INVALID_SOCKET);
        SOCKADDR_IN a = Addr(dotted, 0);
        EXPECT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        return s;
    }
    // Waits at most the time for the socket to become readable.
    static int Readable(SOCKET s, int ms) {
        // select overwrites the set with its result, so a new one is built for each call.
        fd_set set;
        FD_ZERO(&set);
        FD_SET(s, &set);
        // The time is split into seconds and microseconds: 2050 ms would become 2 s and 50000 us.
        timeval tv{ms / 1000, (ms % 1000) * 1000};
        // Gives 1 when readable, 0 after the time-out and SOCKET_ERROR on failure. Winsock ignores
        // the first argument, so 0 will do.
        return select(0, &set, nullptr, nullptr, &tv);
    }
    static std::string Dotted(const hostent* h, int i) {
        IN_ADDR a;
        // The list holds char pointers, so the four bytes are copied instead of being read through
        // a cast pointer. inet_ntoa returns a shared buffer, and the std::string result copies it
        // at once.
        std::memcpy(&a, h->h_addr_list[i], 4);
        return inet_ntoa(a);
    }
};

// This uses TEST rather than the fixture, whose SetUp would already have started the sockets.
TEST(NetStartup, CallsFailUntilStartedAndCountStartups) {
    EXPECT_EQ(socket(AF_INET, SOCK_DGRAM, 0), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    EXPECT_EQ(gethostbyname("localhost"), nullptr);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);

    WSADATA data;
    // A refused version does not count as a startup: two successes follow, and two cleanups are
    // enough to end them.
    EXPECT_EQ(WSAStartup(MAKEWORD(1, 0), &data), WSAVERNOTSUPPORTED);
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    EXPECT_EQ(data.wVersion, MAKEWORD(2, 2));
    ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
    // The reported version follows the request of this call, even with 2.2 already in effect.
    EXPECT_EQ(data.wVersion, MAKEWORD(1, 1));
    EXPECT_EQ(WSACleanup(), 0);
    SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
    EXPECT_NE(s, INVALID_SOCKET) << "one startup is still in effect";
    EXPECT_EQ(WSACleanup(), 0);
    EXPECT_EQ(socket(AF_INET, SOCK_DGRAM, 0), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    // The variable still holds the old number, but the final cleanup has made it invalid.
    EXPECT_EQ(closesocket(s), SOCKET_ERROR) << "the last cleanup closed the socket";
}

TEST_F(NetTest, StartupCanBeMadeToFail) {
    PlatTestFailWSAStartup(WSASYSNOTREADY);
    WSADATA data;
    EXPECT_EQ(WSAStartup(MAKEWORD(2, 2), &data), WSASYSNOTREADY);
    // The failure stays set until it is cleared with 0. The startup that succeeds next is the
    // second in effect, and the loop in TearDown undoes it.
    PlatTestFailWSAStartup(0);
    EXPECT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
}

TEST_F(NetTest, HostNameIsTheComputerName) {
    PlatTestSetComputerName(u"OFFICE-PC7");
    char name[64];
    ASSERT_EQ(gethostname(name, sizeof name), 0);
    EXPECT_STREQ(name, "OFFICE-PC7");
    // The name has 10 characters and needs 11 bytes with its terminator, so 5 are too few and the
    // call must fail instead of cutting it.
    char small[5];
    EXPECT_EQ(gethostname(small, sizeof small), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
}

TEST_F(NetTest, NamesResolveFromTheHostsFileAndLoopback) {
    PlatTestSetComputerName(u"OFFICE-PC7");
    // The lines cover comments, several blanks, a tab, a name listed twice, an IPv6 address and an
    // address that cannot be parsed.
    WriteHosts("# hosts of the machine\n"
               "192.168.10.20   mfp-east  mfp-east.office.example   # the printer\n"
               "  10.0.0.5\tbackup\n"
               "10.0.0.6 backup\n"
               "::1 ipv6-only\n"
               "not-an-address broken\n");
    // The canonical name is the first one on the hosts line, even when an alias in other letter
    // case was asked for. The name backup stands on two lines, so it yields two addresses in file
    // order. A name with just an IPv6 or unreadable address counts as not found.
    struct Case {
        const char* name;
        const char* first;  // null: not found
        const char* canonical;
        int count;
    } cases[] = {
        {"mfp-east", "192.168.10.20", "mfp-east", 1},
        {"MFP-EAST.office.example", "192.168.10.20", "mfp-east", 1},
        {"backup", "10.0.0.5", "backup", 2},
        {"localhost", "127.0.0.1", "localhost", 1},
        {"office-pc7", "127.0.0.1", "OFFICE-PC7", 1},
        {"10.1.2.3", "10.1.2.3", "10.1.2.3", 1},
        {"ipv6-only", nullptr, nullptr, 0},
        {"broken", nullptr, nullptr, 0},
        {"www.example.com", nullptr, nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The result belongs to the socket library and is not freed here, unlike the getaddrinfo
        // list below.
        hostent* h = gethostbyname(c.name);
        addrinfo hints{};
        hints.ai_family = AF_INET;
        // Fixing the socket type gives one entry per address, so the list length can be compared
        // with the same count as the host entry.
        hints.ai_socktype = SOCK_DGRAM;
        hints.ai_flags = AI_CANONNAME;
        addrinfo* ai = nullptr;
        int rc = getaddrinfo(c.name, "9100", &hints, &ai);
        if (!c.first) {
            EXPECT_EQ(h, nullptr);
            // getaddrinfo ran after gethostbyname, so this error value has to hold after both
            // calls.
            EXPECT_EQ(WSAGetLastError(), WSAHOST_NOT_FOUND);
            EXPECT_EQ(rc, EAI_NONAME);
            EXPECT_EQ(ai, nullptr);
            // There is no list to free and no entry to read for a name that was not found.
            continue;
        }
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->h_addrtype, AF_INET);
        EXPECT_EQ(h->h_length, 4);
        EXPECT_STREQ(h->h_name, c.canonical);
        EXPECT_EQ(Dotted(h, 0), c.first);
        int n = 0;
        while (h->h_addr_list[n]) ++n;
        EXPECT_EQ(n, c.count);
        ASSERT_EQ(rc, 0);
        ASSERT_NE(ai, nullptr);
        EXPECT_STREQ(ai->ai_canonname, c.canonical);
        EXPECT_EQ(ai->ai_socktype, SOCK_DGRAM);
        SOCKADDR_IN sin;
        // The length is checked first because the copy below reads that many bytes.
        ASSERT_EQ(ai->ai_addrlen, sizeof sin);
        std::memcpy(&sin, ai->ai_addr, sizeof sin);
        EXPECT_EQ(ntohs(sin.sin_port), 9100);
        char text[INET_ADDRSTRLEN];
        EXPECT_STREQ(inet_ntop(AF_INET, &sin.sin_addr, text, sizeof text), c.first);
        int m = 0;
        for (addrinfo* p = ai; p; p = p->ai_next) ++m;
        EXPECT_EQ(m, c.count);
        freeaddrinfo(ai);
    }
}

TEST_F(NetTest, GetaddrinfoFlagsAndErrors) {
    addrinfo hints{};
    hints.ai_flags = AI_PASSIVE;
    hints.ai_family = AF_INET;
    addrinfo* ai = nullptr;
    // With no node name, AI_PASSIVE asks for an address to bind to, which is the wildcard address.
    ASSERT_EQ(getaddrinfo(nullptr, "5000", &hints, &ai), 0);
    SOCKADDR_IN sin;
    std::memcpy(&sin, ai->ai_addr, sizeof sin);
    EXPECT_EQ(sin.sin_addr.s_addr, htonl(INADDR_ANY));
    freeaddrinfo(ai);

    hints.ai_flags = AI_NUMERICHOST;
    // AI_NUMERICHOST forbids lookups, so even localhost is refused while an address in text form
    // is accepted.
    EXPECT_EQ(getaddrinfo("localhost", nullptr, &hints, &ai), EAI_NONAME);
    EXPECT_EQ(getaddrinfo("127.0.0.9", nullptr, &hints, &ai), 0);
    freeaddrinfo(ai);
    hints.ai_flags = 0;
    hints.ai_family = AF_INET6;
    EXPECT_EQ(getaddrinfo("localhost", nullptr, &hints, &ai), EAI_FAMILY);
    hints.ai_family = AF_INET;
    // The host is fine here, so the error must point to the unknown service name.
    EXPECT_EQ(getaddrinfo("localhost", "http-ish", &hints, &ai), EAI_SERVICE);
}

TEST_F(NetTest, AddressesResolveBackToNames) {
    PlatTestSetComputerName(u"OFFICE-PC7");
    WriteHosts("192.168.10.20 mfp-east.office.example mfp-east\n");
    // Loopback maps to the computer name, not to localhost, and a hosts address maps to the first
    // name on its line.
    struct Case {
        const char* addr;
        const char* name;  // null: no name
    } cases[] = {
        {"127.0.0.1", "OFFICE-PC7"},
        {"192.168.10.20", "mfp-east.office.example"},
        {"10.9.9.9", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.addr);
        ULONG a = inet_addr(c.addr);
        // The address goes in as four raw bytes in network order, which is how inet_addr returned
        // it.
        hostent* h = gethostbyaddr(reinterpret_cast<const char*>(&a), 4, AF_INET);
        SOCKADDR_IN sin = Addr(c.addr, 27015);
        char node[NI_MAXHOST], serv[NI_MAXSERV];
        int rc = getnameinfo(reinterpret_cast<sockaddr*>(&sin), sizeof sin, node, sizeof node, serv, sizeof serv,
                             NI_NAMEREQD | NI_NUMERICSERV);
        if (!c.name) {
            EXPECT_EQ(h, nullptr);
            EXPECT_EQ(WSAGetLastError(), WSAHOST_NOT_FOUND);
            EXPECT_EQ(rc, EAI_NONAME);
            // The same address without NI_NAMEREQD must succeed, so the earlier failure came from
            // the flag and not from the address.
            ASSERT_EQ(getnameinfo(reinterpret_cast<sockaddr*>(&sin), sizeof sin, node, sizeof node, nullptr, 0, 0), 0);
            EXPECT_STREQ(node, c.addr) << "without NI_NAMEREQD the address text stands in";
            continue;
        }
        ASSERT_NE(h, nullptr);
        EXPECT_STREQ(h->h_name, c.name);
        ASSERT_EQ(rc, 0);
        EXPECT_STREQ(node, c.name);
        EXPECT_STREQ(serv, "27015");
    }
    SOCKADDR_IN sin = Addr("192.168.10.20", 0);
    char node[NI_MAXHOST];
    // NI_NOFQDN keeps just the host part, so mfp-east.office.example is cut at its first dot.
    ASSERT_EQ(getnameinfo(reinterpret_cast<sockaddr*>(&sin), sizeof sin, node, sizeof node, nullptr, 0, NI_NOFQDN), 0);
    EXPECT_STREQ(node, "mfp-east");
    char tiny[4];
    // Four bytes cannot hold the name, and the call has to say so instead of returning a cut one.
    EXPECT_NE(getnameinfo(reinterpret_cast<sockaddr*>(&sin), sizeof sin, tiny, sizeof tiny, nullptr, 0, 0), 0);
}

// inet_addr and inet_pton checked against the C library's parser as python3 exposes it.
TEST_F(NetTest, AddressTextMatchesPython) {
    const char* texts[] = {"127.0.0.1", "1.2.3", "1.2", "16909060", "0x7f.1", "010.0.0.1", "0x7F000001",
                           "255.255.255.255", "1.2.3.4.5", "256.1.1.1", "1.2.3.", "", "a.b.c.d", "1..2.3",
                           "1.2.3.0x100", "0.0.0.0", "08.1.1.1"};
    std::string script = "import socket,struct\nfor t in [";
    for (auto* t : texts) script += "'" + std::string(t) + "',";
    script += "]:\n"
              "  try: print(struct.unpack('<I', socket.inet_aton(t))[0] if t else 'bad')\n"
              "  except OSError: print('bad')\n";
    auto file = Root() / "oracle.py";
    std::ofstream(file) << script;
    FILE* p = popen(("python3 " + file.string()).c_str(), "r");
    ASSERT_NE(p, nullptr);
    for (auto* t : texts) {
        char line[64] = {};
        // The script prints one line per text in the same order, so a missing line would shift the
        // later answers; the test stops there instead.
        ASSERT_NE(fgets(line, sizeof line, p), nullptr) << "python3 gave no answer for " << t;
        std::string want(line);
        want.erase(want.find_last_not_of("\r\n") + 1);
        ULONG got = inet_addr(t);
        if (want == "bad") {
            EXPECT_EQ(got, INADDR_NONE) << t;
        } else {
            EXPECT_EQ(std::to_string(got), want) << t;
        }
    }
    pclose(p);

    IN_ADDR a;
    EXPECT_EQ(inet_pton(AF_INET, "192.168.0.1", &a), 1);
    EXPECT_EQ(a.s_addr, inet_addr("192.168.0.1"));
    EXPECT_EQ(inet_pton(AF_INET, "1.2.3", &a), 0) << "inet_pton takes four decimal parts only";
    EXPECT_EQ(inet_pton(AF_INET, "010.0.0.1", &a), 1);
    EXPECT_EQ(a.s_addr, inet_addr("10.0.0.1"));
    // An unsupported family gives -1 and sets an error, while text that is no address gives 0.
    EXPECT_EQ(inet_pton(AF_INET6, "::1", &a), -1);
    EXPECT_EQ(WSAGetLastError(), WSAEAFNOSUPPORT);
}

TEST_F(NetTest, UdpDatagramOnLoopbackWithBoundedSelect) {
    SOCKET rx = BoundUdp("127.0.0.1");
    SOCKET tx = socket(AF_INET, SOCK_DGRAM, 0);
    USHORT port = PortOf(rx);
    ASSERT_NE(port, 0);
    EXPECT_LT(rx, static_cast<SOCKET>(FD_SETSIZE)) << "every socket fits an fd_set";

    EXPECT_EQ(Readable(rx, 50), 0) << "nothing sent yet: select times out";
    SOCKADDR_IN to = Addr("127.0.0.1", port);
    const char msg[] = "<?xml version=\"1.0\"?><search/>";
    // The size includes the terminating zero, so the receiver expects that byte too.
    ASSERT_EQ(sendto(tx, msg, sizeof msg, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), (int)sizeof msg);
    ASSERT_EQ(Readable(rx, 2000), 1);
    char buf[8192];
    SOCKADDR_IN from{};
    int fromLen = sizeof from;
    ASSERT_EQ(recvfrom(rx, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLen), (int)sizeof msg);
    EXPECT_EQ(std::memcmp(buf, msg, sizeof msg), 0);
    EXPECT_EQ(from.sin_addr.s_addr, inet_addr("127.0.0.1"));
    // The sender was not bound; its first sendto gave it a port, and the datagram must carry that
    // one.
    EXPECT_EQ(ntohs(from.sin_port), PortOf(tx));

    // A datagram larger than the buffer: the buffer is filled and the call reports WSAEMSGSIZE.
    ASSERT_EQ(sendto(tx, msg, sizeof msg, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), (int)sizeof msg);
    ASSERT_EQ(Readable(rx, 2000), 1);
    char small[5];
    // The part that does not fit is discarded with the datagram. The queue is therefore empty
    // again, which the time-out check below needs.
    EXPECT_EQ(recvfrom(rx, small, sizeof small, 0, nullptr, nullptr), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEMSGSIZE);
    EXPECT_EQ(std::memcmp(small, msg, sizeof small), 0);

    // The receive time-out.
    DWORD ms = 100;
    // Winsock takes this time-out as a DWORD of milliseconds, not as a timeval.
    ASSERT_EQ(setsockopt(rx, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms), 0);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(recvfrom(rx, buf, sizeof buf, 0, nullptr, nullptr), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    // Non-blocking mode and the pending byte count.
    u_long on = 1;
    // In non-blocking mode the receive below returns at once with WSAEWOULDBLOCK, although the 100
    // ms time-out is still set.
    ASSERT_EQ(ioctlsocket(rx, FIONBIO, &on), 0);
    EXPECT_EQ(recv(rx, buf, sizeof buf, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    ASSERT_EQ(sendto(tx, "abc", 3, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 3);
    ASSERT_EQ(Readable(rx, 2000), 1);
    u_long pending = 0;
    ASSERT_EQ(ioctlsocket(rx, FIONREAD, &pending), 0);
    EXPECT_EQ(pending, 3u);

    EXPECT_EQ(closesocket(rx), 0);
    // No socket was opened since the first close, so the number cannot have been given to another
    // one.
    EXPECT_EQ(closesocket(rx), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    closesocket(tx);
}

TEST_F(NetTest, BroadcastGoesToLoopbackBroadcastAndNeedsTheOption) {
    // Bound to the wildcard address so that it also receives datagrams sent to a broadcast
    // address.
    SOCKET rx = BoundUdp("0.0.0.0");
    USHORT port = PortOf(rx);
    SOCKET tx = socket(AF_INET, SOCK_DGRAM, 0);
    SOCKADDR_IN to = Addr("255.255.255.255", port);
    // Without SO_BROADCAST the send must fail; the same call succeeds once the option is set
    // below.
    EXPECT_EQ(sendto(tx, "x", 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEACCES);

    BOOL on = TRUE;
    ASSERT_EQ(setsockopt(tx, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof on), 0);
    BOOL got = FALSE;
    int len = sizeof got;
    ASSERT_EQ(getsockopt(tx, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<char*>(&got), &len), 0);
    EXPECT_EQ(got, TRUE);
    ASSERT_EQ(sendto(tx, "hello", 5, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 5);
    ASSERT_EQ(Readable(rx, 2000), 1);
    char buf[16];
    EXPECT_EQ(recvfrom(rx, buf, sizeof buf, 0, nullptr, nullptr), 5);
    EXPECT_EQ(std::memcmp(buf, "hello", 5), 0);
    closesocket(tx);
    closesocket(rx);
}

TEST_F(NetTest, DestinationsOutsideLoopbackAreRefusedBeforeSending) {
    struct Case {
        const char* addr;
        int error;
    } cases[] = {
        {"192.168.0.255", WSAENETUNREACH},
        {"8.8.8.8", WSAENETUNREACH},
        {"10.0.0.1", WSAENETUNREACH},
        {"224.0.0.1", WSAENETUNREACH},
        {"0.0.0.0", WSAEADDRNOTAVAIL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.addr);
        SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
        BOOL on = TRUE;
        setsockopt(s, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof on);
        SOCKADDR_IN to = Addr(c.addr, 9);
        EXPECT_EQ(sendto(s, "x", 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), SOCKET_ERROR);
        EXPECT_EQ(WSAGetLastError(), c.error);
        // A socket that sent anything would have been given a local port.
        EXPECT_EQ(PortOf(s), 0) << "nothing left the socket";
        // A stream socket must be refused with the same error at connect, so the rule does not
        // depend on the protocol.
        SOCKET t = socket(AF_INET, SOCK_STREAM, 0);
        EXPECT_EQ(connect(t, reinterpret_cast<sockaddr*>(&to), sizeof to), SOCKET_ERROR);
        EXPECT_EQ(WSAGetLastError(), c.error);
        closesocket(t);
        closesocket(s);
    }
    SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
    // The rule covers local addresses too: binding to one outside loopback fails even before a
    // destination is named.
    SOCKADDR_IN local = Addr("192.168.1.10", 0);
    EXPECT_EQ(bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEADDRNOTAVAIL);
    closesocket(s);
}

TEST_F(NetTest, TcpStreamOnLoopback) {
    SOCKET server = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    SOCKADDR_IN a = Addr("127.0.0.1", 0);
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(server, SOMAXCONN), 0);
    SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    SOCKADDR_IN to = Addr("127.0.0.1", PortOf(server));
    // Connect completes while the connection waits in the listen queue, so one thread can play
    // both sides and accept afterwards.
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    // A listening socket becomes readable when a connection is waiting, so the accept below does
    // not block.
    ASSERT_EQ(Readable(server, 2000), 1);
    SOCKADDR_IN peer{};
    int len = sizeof peer;
    SOCKET conn = accept(server, reinterpret_cast<sockaddr*>(&peer), &len);
    ASSERT_NE(conn, INVALID_SOCKET);
    EXPECT_EQ(peer.sin_addr.s_addr, inet_addr("127.0.0.1"));
    ASSERT_EQ(send(client, "@PJL\r\n", 6, 0), 6);
    ASSERT_EQ(Readable(conn, 2000), 1);
    char buf[16];
    ASSERT_EQ(recv(conn, buf, sizeof buf, 0), 6);
    EXPECT_EQ(std::memcmp(buf, "@PJL\r\n", 6), 0);
    // This closes just the sending direction. The end of the stream makes the other side readable,
    // and its receive then returns 0 bytes.
    EXPECT_EQ(shutdown(client, SD_SEND), 0);
    ASSERT_EQ(Readable(conn, 2000), 1);
    EXPECT_EQ(recv(conn, buf, sizeof buf, 0), 0) << "the peer's end of stream";
    for (SOCKET s : {conn, client, server}) closesocket(s);
}

TEST_F(NetTest, SelectRefusesWhatIsNotASocket) {
    fd_set set;
    FD_ZERO(&set);
    // A zero time makes select check once and return without waiting.
    timeval tv{0, 0};
    EXPECT_EQ(select(0, &set, nullptr, nullptr, &tv), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL) << "no socket in any set";
    FD_SET(1, &set);  // standard output, not a socket of ours
    // The descriptor is open in the process, but it did not come from socket or accept, so it must
    // be refused.
    EXPECT_EQ(select(0, &set, nullptr, nullptr, &tv), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
}

}  // namespace
