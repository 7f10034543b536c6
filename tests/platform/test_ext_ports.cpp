// Ports and port monitors of the spooler: the new machine's state, the enumerations with their
// size protocol, and the Standard TCP/IP monitor's transceive interface.
#include <windows.h>
#include <winspool.h>
#include <tcpxcv.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "internal/strings.h"
#include "machine.h"
#include "plat/test_ext.h"
#include "port_record.h"

namespace fs = std::filesystem;

namespace {

// Checks the port and monitor enumerations, in wide and ANSI form, and the transceive interface
// through which Standard TCP/IP ports are added. Enumerate takes a listing call through its size
// protocol, OpenXcv yields a transceive handle, Record builds a valid port record and AddPort
// sends it and returns the monitor's status. Tests then look at the result from two sides: the
// enumeration, and the files under spool/ports and spool/monitors below Root(). The later tests
// break one input at a time, and the last one races threads for a single name.
class PortsTest : public plenaro_test::MachineTest {
protected:
    // The enumeration through its size protocol: a size query, one byte short, then the full buffer.
    template <class F>
    std::vector<BYTE> Enumerate(F call, DWORD& count) {
        // The count starts at 7 so that the zero expected after the size query can only come from
        // the call. The listing must not be empty: with a needed size of 0 the query would have
        // nothing to refuse, and needed - 1 below would wrap around.
        DWORD needed = 0, returned = 7;
        EXPECT_FALSE(call(nullptr, 0, &needed, &returned));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
        EXPECT_EQ(returned, 0u);
        // Sixteen spare bytes of 0xEE lie behind the needed size, and the first of them must
        // survive the successful call. The call is told of exactly needed bytes, so a write there
        // would go beyond what it was given.
        std::vector<BYTE> buf(needed + 16, 0xEE);
        DWORD again = 0;
        EXPECT_FALSE(call(buf.data(), needed - 1, &again, &returned));
        EXPECT_EQ(again, needed);
        EXPECT_TRUE(call(buf.data(), needed, &again, &returned)) << GetLastError();
        EXPECT_EQ(buf[needed], 0xEE) << "nothing written past the needed size";
        count = returned;
        // Shrinking a vector doesn't reallocate it, and returning it hands over the same storage.
        // Both matter, because the records in the buffer hold pointers to strings in that same
        // buffer; a byte copy elsewhere would leave them pointing at freed memory.
        buf.resize(needed);
        return buf;
    }
    HANDLE OpenXcv(const std::u16string& name, DWORD access = SERVER_ACCESS_ADMINISTER) {
        PRINTER_DEFAULTSW defaults{nullptr, nullptr, access};
        // OpenPrinterW takes a writable name, so it gets a copy. On failure the result is null and
        // no other API call follows, which lets the caller still read the reason from
        // GetLastError.
        std::u16string n = name;
        HANDLE h = nullptr;
        if (!OpenPrinterW(n.data(), &h, &defaults)) return nullptr;
        return h;
    }
    static PORT_DATA_1 Record(const std::u16string& name, const std::u16string& host, DWORD protocol = 1) {
        // The zeroed record supplies the terminators, as the copies below take characters only,
        // two bytes each. Name and host must therefore be shorter than their arrays. The address
        // field holds 16 characters, so the host is cut to 15 there to keep a closing zero.
        PORT_DATA_1 d{};
        std::memcpy(d.sztPortName, name.data(), name.size() * 2);
        std::memcpy(d.sztHostAddress, host.data(), host.size() * 2);
        std::memcpy(d.sztIPAddress, host.data(), std::min<size_t>(host.size(), 15) * 2);
        d.dwVersion = 1;
        d.dwProtocol = protocol;
        d.cbSize = sizeof d;
        d.dwPortNumber = 9100;
        return d;
    }
    static DWORD AddPort(HANDLE h, const void* data, DWORD size) {
        // Two results are kept apart: XcvDataW returns TRUE when the command reached the monitor,
        // and status tells what the monitor made of it. Both outputs start at 77, so the zero for
        // needed and a zero status must have been written by the call.
        DWORD needed = 77, status = 77;
        EXPECT_TRUE(XcvDataW(h, u"AddPort", static_cast<PBYTE>(const_cast<void*>(data)), size, nullptr, 0, &needed,
                             &status));
        EXPECT_EQ(needed, 0u);
        return status;
    }
    // Takes the file name in its stored form: upper case, with characters such as the colon, dot
    // and slash written as percent codes. LPT1: is thus LPT1%3A.txt, while a space stays as it is.
    fs::path PortFile(const std::string& fileName) { return Root() / "spool" / "ports" / fileName; }
    static std::string Slurp(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(PortsTest, NewMachineHasTheLocalPortsAndBothMonitors) {
    DWORD n = 0;
    auto buf = Enumerate([](LPBYTE b, DWORD cb, LPDWORD need, LPDWORD ret) { return EnumPortsW(nullptr, 2, b, cb, need, ret); }, n);
    ASSERT_EQ(n, 3u);
    auto* p2 = reinterpret_cast<PORT_INFO_2W*>(buf.data());
    std::vector<std::u16string> names;
    for (DWORD i = 0; i < n; ++i) {
        names.push_back(p2[i].pPortName);
        EXPECT_EQ(std::u16string(p2[i].pMonitorName), u"Local Port");
        EXPECT_EQ(std::u16string(p2[i].pDescription), u"Local Port");
        EXPECT_TRUE(p2[i].fPortType & PORT_TYPE_WRITE);
        // The fixed-size records come first and their strings after them. With three ports no name
        // may start before byte 3 * sizeof(PORT_INFO_2W), or it would overlap the array.
        EXPECT_GE(reinterpret_cast<LPBYTE>(p2[i].pPortName), buf.data() + 3 * sizeof(PORT_INFO_2W));
    }
    EXPECT_EQ(names, (std::vector<std::u16string>{u"COM1:", u"FILE:", u"LPT1:"}));

    buf = Enumerate([](LPBYTE b, DWORD cb, LPDWORD need, LPDWORD ret) { return EnumPortsA(nullptr, 1, b, cb, need, ret); }, n);
    ASSERT_EQ(n, 3u);
    EXPECT_STREQ(reinterpret_cast<PORT_INFO_1A*>(buf.data())[1].pName, "FILE:");

    buf = Enumerate([](LPBYTE b, DWORD cb, LPDWORD need, LPDWORD ret) { return EnumMonitorsW(nullptr, 2, b, cb, need, ret); }, n);
    ASSERT_EQ(n, 2u);
    auto* m2 = reinterpret_cast<MONITOR_INFO_2W*>(buf.data());
    EXPECT_EQ(std::u16string(m2[0].pName), u"Local Port");
    EXPECT_EQ(std::u16string(m2[1].pName), u"Standard TCP/IP Port");
    EXPECT_EQ(std::u16string(m2[1].pEnvironment), u"Windows x64");
    EXPECT_EQ(std::u16string(m2[1].pDLLName), u"tcpmon.dll");

    buf = Enumerate([](LPBYTE b, DWORD cb, LPDWORD need, LPDWORD ret) { return EnumMonitorsA(nullptr, 1, b, cb, need, ret); }, n);
    ASSERT_EQ(n, 2u);
    EXPECT_STREQ(reinterpret_cast<MONITOR_INFO_1A*>(buf.data())[1].pName, "Standard TCP/IP Port");

    // Readable files, one per port and per monitor.
    EXPECT_NE(Slurp(PortFile("LPT1%3A.txt")).find("Name=LPT1:\n"), std::string::npos);
    EXPECT_NE(Slurp(Root() / "spool" / "monitors" / "STANDARD TCP%2FIP PORT.txt").find("Driver=tcpmon.dll"),
              std::string::npos);
}

TEST_F(PortsTest, EnumerationErrors) {
    DWORD needed = 0, returned = 0;
    BYTE buf[4096];
    // The lambdas capture nothing, so they convert to plain function pointers and one loop can
    // serve both enumerations. Each tells the API of 4096 bytes, the true size of buf, so that a
    // short buffer can't be the cause of a refusal.
    struct Case {
        BOOL (*call)(DWORD level, LPBYTE b, LPDWORD need, LPDWORD ret, bool server);
        const char* what;
    };
    auto ports = [](DWORD level, LPBYTE b, LPDWORD need, LPDWORD ret, bool server) {
        std::u16string s = u"\\\\ELSEWHERE";
        return EnumPortsW(server ? s.data() : nullptr, level, b, 4096, need, ret);
    };
    auto monitors = [](DWORD level, LPBYTE b, LPDWORD need, LPDWORD ret, bool server) {
        char s[] = "\\\\ELSEWHERE";
        return EnumMonitorsA(server ? s : nullptr, level, b, 4096, need, ret);
    };
    for (Case c : {Case{ports, "ports"}, Case{monitors, "monitors"}}) {
        SCOPED_TRACE(c.what);
        // Levels 0 and 3 lie just outside the accepted 1 and 2. The successful call at the end of
        // the loop shows that the same buffer and pointers are good, which leaves the changed
        // argument as the cause of each error.
        for (DWORD level : {0u, 3u}) {
            EXPECT_FALSE(c.call(level, buf, &needed, &returned, false));
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));
        }
        EXPECT_FALSE(c.call(1, buf, &needed, &returned, true));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
        EXPECT_FALSE(c.call(1, buf, nullptr, &returned, false));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        EXPECT_TRUE(c.call(1, buf, &needed, &returned, false));
    }
}

TEST_F(PortsTest, TransceiveOpens) {
    // Names match in any case, but the form is strict: an empty server part, a comma, the keyword,
    // one space and the object. Without the space, as in the last entry, the keyword isn't
    // recognised and the name is refused like an unknown port.
    struct Case {
        std::u16string name;
        DWORD error;  // 0: opens
    } cases[] = {
        {u",XcvMonitor Standard TCP/IP Port", 0},
        {u",XcvMonitor standard tcp/ip port", 0},
        {u",XcvMonitor Local Port", 0},
        {u",XcvPort LPT1:", 0},
        {u",XcvPort lpt1:", 0},
        {u",XcvMonitor No Such Monitor", ERROR_INVALID_PRINTER_NAME},
        {u",XcvPort LPT9:", ERROR_INVALID_PRINTER_NAME},
        {u"\\\\ELSEWHERE,XcvMonitor Standard TCP/IP Port", ERROR_INVALID_PRINTER_NAME},
        {u",XcvMonitorStandard TCP/IP Port", ERROR_INVALID_PRINTER_NAME},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(plat::ToUtf8(c.name));
        SetLastError(0);
        HANDLE h = OpenXcv(c.name);
        if (c.error) {
            EXPECT_EQ(h, nullptr);
            EXPECT_EQ(GetLastError(), c.error);
            continue;
        }
        ASSERT_NE(h, nullptr);
        DWORD needed = 0;
        EXPECT_FALSE(GetPrinterW(h, 2, nullptr, 0, &needed)) << "not a printer handle";
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        EXPECT_TRUE(ClosePrinter(h));
        // The first close ends the handle, so closing it again must fail and not succeed silently.
        EXPECT_FALSE(ClosePrinter(h));
    }

    // The refusal stays in force until it is switched off below, so both opens in between run
    // under it. The first asks to administer the server and fails at once; the second asks only to
    // enumerate, opens, and is stopped later by AddPort. The last open shows that the refusal is
    // gone.
    PlatTestRefuseServerAdminister(TRUE);
    SetLastError(0);
    EXPECT_EQ(OpenXcv(u",XcvMonitor Standard TCP/IP Port"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // Without asking to administer it opens, but may not add a port.
    HANDLE h = OpenXcv(u",XcvMonitor Standard TCP/IP Port", SERVER_ACCESS_ENUMERATE);
    ASSERT_NE(h, nullptr);
    PORT_DATA_1 d = Record(u"IP_10.1.2.3", u"10.1.2.3");
    EXPECT_EQ(AddPort(h, &d, sizeof d), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    ClosePrinter(h);
    PlatTestRefuseServerAdminister(FALSE);
    EXPECT_NE(h = OpenXcv(u",XcvMonitor Standard TCP/IP Port"), nullptr);
    ClosePrinter(h);
}

TEST_F(PortsTest, AddPortKeepsTheRecordAndRefusesADuplicate) {
    HANDLE h = OpenXcv(u",XcvMonitor Standard TCP/IP Port");
    ASSERT_NE(h, nullptr);
    PORT_DATA_1 d = Record(u"IP_192.0.2.7", u"192.0.2.7", PROTOCOL_LPR_TYPE);
    // Sizes are in bytes: "lp" is 2 characters of 2 bytes, so 4, and "public" is 6, so 12. The
    // terminators are already there from the zeroed record.
    std::memcpy(d.sztQueue, u"lp", 4);
    std::memcpy(d.sztSNMPCommunity, u"public", 12);
    d.dwDoubleSpool = 1;
    d.dwSNMPEnabled = 1;
    d.dwSNMPDevIndex = 3;
    d.dwPortNumber = 515;
    EXPECT_EQ(AddPort(h, &d, sizeof d), 0u);

    DWORD n = 0;
    auto buf = Enumerate([](LPBYTE b, DWORD cb, LPDWORD need, LPDWORD ret) { return EnumPortsW(nullptr, 2, b, cb, need, ret); }, n);
    // Three ports exist from the start and one was added. The list is ordered by name, so the new
    // port stands between FILE: and LPT1:, at index 2.
    ASSERT_EQ(n, 4u);
    auto* p2 = reinterpret_cast<PORT_INFO_2W*>(buf.data());
    EXPECT_EQ(std::u16string(p2[2].pPortName), u"IP_192.0.2.7");
    EXPECT_EQ(std::u16string(p2[2].pMonitorName), u"Standard TCP/IP Port");

    fs::path file = PortFile("IP_192%2E0%2E2%2E7.txt");
    std::string text = Slurp(file);
    for (const char* line : {"Protocol=LPR\n", "HostAddress=192.0.2.7\n", "PortNumber=515\n", "Queue=lp\n",
                             "DoubleSpool=1\n", "SNMPEnabled=1\n", "SNMPCommunity=public\n", "SNMPDevIndex=3\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // The file carries the port twice, as readable lines and as the binary record, and both are
    // checked. The protocol shows the difference: the text says LPR, the record holds the number
    // 2.
    auto rec = plenaro_test::DecodePortRecord(file);
    EXPECT_EQ(rec["size"], "964");
    EXPECT_EQ(rec["name"], "IP_192.0.2.7");
    EXPECT_EQ(rec["host"], "192.0.2.7");
    EXPECT_EQ(rec["ip"], "192.0.2.7");
    EXPECT_EQ(rec["queue"], "lp");
    EXPECT_EQ(rec["community"], "public");
    EXPECT_EQ(rec["protocol"], "2");
    EXPECT_EQ(rec["portNumber"], "515");
    EXPECT_EQ(rec["doubleSpool"], "1");
    EXPECT_EQ(rec["snmpDevIndex"], "3");
    EXPECT_EQ(rec["clean"], "1");

    // The same name in any case: 183, and the first port stays as it was.
    PORT_DATA_1 again = Record(u"ip_192.0.2.7", u"other-host");
    EXPECT_EQ(AddPort(h, &again, sizeof again), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    PORT_DATA_1 local = Record(u"lpt1:", u"other-host");
    // LPT1: belongs to the local monitor, yet its name is taken for the TCP/IP monitor as well:
    // port names are unique across monitors, not within one.
    EXPECT_EQ(AddPort(h, &local, sizeof local), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(Slurp(file), text);
    // A larger input keeps its first 964 bytes as the record.
    std::vector<BYTE> big(2000, 0xAB);
    // The valid record is laid over the start of a 2000-byte buffer, and the remaining 1036 bytes
    // keep the filler 0xAB. The record's own cbSize still says 964, so only the input size given
    // to the call is larger.
    PORT_DATA_1 other = Record(u"Office MFP", u"mfp.example");
    std::memcpy(big.data(), &other, sizeof other);
    EXPECT_EQ(AddPort(h, big.data(), static_cast<DWORD>(big.size())), 0u);
    EXPECT_EQ(plenaro_test::DecodePortRecord(PortFile("OFFICE MFP.txt"))["host"], "mfp.example");
    ClosePrinter(h);
}

// The longest names in characters of three UTF-8 bytes each: every one is kept as its own port.
TEST_F(PortsTest, LongNonAsciiPortNamesAreKept) {
    HANDLE h = OpenXcv(u",XcvMonitor Standard TCP/IP Port");
    ASSERT_NE(h, nullptr);
    // 63 characters of three bytes make 189 bytes of UTF-8, and percent codes for each byte would
    // make 567, more than common file systems allow in one name. The names a and b differ only in
    // the last character, a and c only in the first, so cutting off either end would make two of
    // them collide.
    std::u16string a(MAX_PORTNAME_LEN - 1, u'\u7BAB'), b = a, c = a;
    b.back() = u'\u7BAC';
    c[0] = u'\u7BAC';
    for (const auto& name : {a, b, c}) {
        PORT_DATA_1 d = Record(name, u"192.0.2.9");
        EXPECT_EQ(AddPort(h, &d, sizeof d), 0u);
    }
    PORT_DATA_1 again = Record(b, u"other-host");
    EXPECT_EQ(AddPort(h, &again, sizeof again), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    DWORD n = 0;
    auto buf = Enumerate([](LPBYTE p, DWORD cb, LPDWORD need, LPDWORD ret) { return EnumPortsW(nullptr, 1, p, cb, need, ret); }, n);
    // Three ports from the start plus the three long ones. The set is then asked for each name,
    // and a count of 3 means that all of them came back whole and distinct.
    ASSERT_EQ(n, 6u);
    std::set<std::u16string> names;
    for (DWORD i = 0; i < n; ++i) names.insert(reinterpret_cast<PORT_INFO_1W*>(buf.data())[i].pName);
    EXPECT_EQ(names.count(a) + names.count(b) + names.count(c), 3u);
    for (const auto& e : fs::directory_iterator(Root() / "spool" / "ports"))
        EXPECT_LE(e.path().filename().string().size(), 200u) << e.path();
    ClosePrinter(h);
}

TEST_F(PortsTest, AddPortChecksItsRecord) {
    HANDLE h = OpenXcv(u",XcvMonitor Standard TCP/IP Port");
    ASSERT_NE(h, nullptr);
    // Every case starts from the same valid record and spoils one thing. The first two leave the
    // record alone and change only the input size; 963 is one byte short of a full record. The
    // "without end" cases fill the whole array, so no terminator is left inside it.
    struct Case {
        const char* what;
        void (*spoil)(PORT_DATA_1&);
        DWORD size;
    } cases[] = {
        {"short input", [](PORT_DATA_1&) {}, 963},
        {"no input", [](PORT_DATA_1&) {}, 0},
        {"cbSize", [](PORT_DATA_1& d) { d.cbSize = 963; }, 964},
        {"version", [](PORT_DATA_1& d) { d.dwVersion = 2; }, 964},
        {"protocol 0", [](PORT_DATA_1& d) { d.dwProtocol = 0; }, 964},
        {"protocol 3", [](PORT_DATA_1& d) { d.dwProtocol = 3; }, 964},
        {"empty name", [](PORT_DATA_1& d) { d.sztPortName[0] = 0; }, 964},
        {"name without end", [](PORT_DATA_1& d) { std::fill(std::begin(d.sztPortName), std::end(d.sztPortName), u'A'); }, 964},
        {"empty host", [](PORT_DATA_1& d) { d.sztHostAddress[0] = 0; }, 964},
        {"host without end", [](PORT_DATA_1& d) { std::fill(std::begin(d.sztHostAddress), std::end(d.sztHostAddress), u'h'); }, 964},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PORT_DATA_1 d = Record(u"IP_10.0.0.1", u"10.0.0.1");
        c.spoil(d);
        EXPECT_EQ(AddPort(h, c.size ? &d : nullptr, c.size), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    // The cases share one name, so a single missing file shows that none of the refused records
    // left a port behind.
    EXPECT_FALSE(fs::exists(PortFile("IP_10%2E0%2E0%2E1.txt")));

    DWORD status = 0, needed = 0;
    // An unknown command is the monitor's answer, not a failed call: XcvDataW returns TRUE and
    // status carries the error. Command names are case-sensitive, unlike monitor names, so
    // "addport" is refused too.
    for (const char16_t* cmd : {u"DeletePort", u"MonitorUI", u"GetConfigInfo", u"addport", u""}) {
        EXPECT_TRUE(XcvDataW(h, cmd, nullptr, 0, nullptr, 0, &needed, &status));
        EXPECT_EQ(status, static_cast<DWORD>(ERROR_NOT_SUPPORTED)) << plat::ToUtf8(cmd);
    }
    // With no place for the status the call itself fails and the reason is in GetLastError. The
    // same holds below for the closed handle.
    EXPECT_FALSE(XcvDataW(h, u"AddPort", nullptr, 0, nullptr, 0, &needed, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    ClosePrinter(h);
    EXPECT_FALSE(XcvDataW(h, u"AddPort", nullptr, 0, nullptr, 0, &needed, &status));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    // The local monitor and a port's handle take no TCP/IP record.
    for (const char16_t* name : {u",XcvMonitor Local Port", u",XcvPort COM1:"}) {
        HANDLE other = OpenXcv(name);
        ASSERT_NE(other, nullptr);
        PORT_DATA_1 d = Record(u"IP_10.0.0.2", u"10.0.0.2");
        EXPECT_EQ(AddPort(other, &d, sizeof d), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
        ClosePrinter(other);
    }
}

TEST_F(PortsTest, OneOfManyThreadsAddingOneNameGetsIt) {
    for (int round = 0; round < 10; ++round) {
        // A fresh name for each round, since the port of an earlier round still exists and would
        // turn all six attempts into duplicates.
        std::u16string name = u"IP_198.51.100." + plat::FromUtf8(std::to_string(round));
        std::atomic<int> added{0}, exists{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 6; ++t)
            threads.emplace_back([&, t] {
                HANDLE h = OpenXcv(u",XcvMonitor Standard TCP/IP Port");
                // Odd threads use the name with IP_ and even ones with ip_, three each. Both
                // spellings mean the same port, so one thread of the six may succeed and the other
                // five must be told that it exists.
                PORT_DATA_1 d = Record(t % 2 ? name : plat::FromUtf8("ip_198.51.100." + std::to_string(round)), u"198.51.100.1");
                DWORD status = 0, needed = 0;
                XcvDataW(h, u"AddPort", reinterpret_cast<PBYTE>(&d), sizeof d, nullptr, 0, &needed, &status);
                if (status == 0) ++added;
                else if (status == ERROR_ALREADY_EXISTS) ++exists;
                ClosePrinter(h);
            });
        // The threads hold references to name, round and the counters, so they must end before the
        // counters are read and before the round's variables go away.
        for (auto& t : threads) t.join();
        EXPECT_EQ(added, 1);
        EXPECT_EQ(exists, 5);
    }
}

}  // namespace
