// The search agent's own pieces in process: the command-line tokenizer, strict decimals, the
// device order and look-up, the profile mutex name, replies parsed through the real Cadwick.dll,
// and the receive thread's queue over loopback sockets.
#include <gtest/gtest.h>

#include <string>

#include "brimmet.h"
#include "machine.h"

namespace {

// Checks the search agent's parsers and sockets by direct calls against literal results. The first
// tests need no set-up; those on the fixture start Winsock first, because they create CUDPXmlCom
// objects or bind sockets on 127.0.0.1. Table rows carry a flag next to a value, and the value is
// compared only where the flag says it was set. In the socket tests the order matters: bind, start
// receiving, send, then read with WaitData and drop the item with PopFront.
struct LineCase {
    const char16_t* line;
    BOOL ok;
    const char16_t* profile;
    BOOL hasP;
    WORD p;
    BOOL hasT;
    INT t;
};

// The rows fix the grammar. A later /F replaces an earlier one, so a trailing bare /F spoils a
// good line. A slash inside quotes is text, an unclosed quote runs to the end of the line, and
// blanks around values are optional. The letter F also counts as an option at the very start of
// the line, without its slash. A port is cut to 16 bits: 70000 - 65536 = 4464. 4294967297 does not
// fit an INT, so it counts as no port.
TEST(BrimmetCommandLine, Table) {
    const LineCase cases[] = {
        {u"", FALSE, u"", FALSE, 0, FALSE, 0},
        {u"/F", FALSE, u"", FALSE, 0, FALSE, 0},
        {u"/F   ", FALSE, u"", FALSE, 0, FALSE, 0},
        {u"/F \"\"", FALSE, u"", FALSE, 0, FALSE, 0},
        {u"/F \"   \"", FALSE, u"   ", FALSE, 0, FALSE, 0},
        {u"/F a.ini /F", FALSE, u"", FALSE, 0, FALSE, 0},
        {u"/F a.ini /F b.ini", TRUE, u"b.ini", FALSE, 0, FALSE, 0},
        {u"/F \"C:\\Setup Files/x\\list.ini\" /T 5", TRUE, u"C:\\Setup Files/x\\list.ini", FALSE, 0, TRUE, 5},
        {u"/F\"a b\"/T5", TRUE, u"a b", FALSE, 0, TRUE, 5},
        {u"/F \"a/b /T 5", TRUE, u"a/b /T 5", FALSE, 0, FALSE, 0},
        {u"F:\\x.ini", TRUE, u":\\x.ini", FALSE, 0, FALSE, 0},
        {u" F:\\x.ini", FALSE, u"", FALSE, 0, FALSE, 0},
        {u"/ F x", FALSE, u"", FALSE, 0, FALSE, 0},
        {u"/f x", FALSE, u"", FALSE, 0, FALSE, 0},
        {u"/F x /P 70000", TRUE, u"x", TRUE, 4464, FALSE, 0},
        {u"/F x /P 65536", TRUE, u"x", TRUE, 0, FALSE, 0},
        {u"/F x /P 0", TRUE, u"x", TRUE, 0, FALSE, 0},
        {u"/F x /P -5", TRUE, u"x", FALSE, 0, FALSE, 0},
        {u"/F x /P 12x", TRUE, u"x", FALSE, 0, FALSE, 0},
        {u"/F x /P +7 /P bad", TRUE, u"x", TRUE, 7, FALSE, 0},
        {u"/F x /P 4294967297", TRUE, u"x", FALSE, 0, FALSE, 0},
        {u"/F x /T 0", TRUE, u"x", FALSE, 0, TRUE, 0},
        {u"/F x /T 61", TRUE, u"x", FALSE, 0, TRUE, 61},
        {u"/F x /T -1", TRUE, u"x", FALSE, 0, FALSE, 0},
        {u"/F x /T 60", TRUE, u"x", FALSE, 0, TRUE, 60},
        {u"/F x /T \"9\"", TRUE, u"x", FALSE, 0, TRUE, 9},
        {u"/F x /T 1 2", TRUE, u"x", FALSE, 0, FALSE, 0},
        {u"/Q y /F\t\"x\"\t", TRUE, u"x", FALSE, 0, FALSE, 0},
    };
    for (const LineCase& c : cases) {
        // Names the failing row in the output. Narrowing unit by unit is enough because the lines
        // are plain ASCII.
        SCOPED_TRACE(std::string(c.line, c.line + std::char_traits<char16_t>::length(c.line)));
        BrimmetCommandLine out;
        EXPECT_EQ(ParseCommandLine(c.line, &out), c.ok);
        // The profile of a refused line is not compared, so the blanks listed for the quoted-blank
        // row are not a requirement.
        if (c.ok) {
            EXPECT_TRUE(out.profile == c.profile);
        }
        // Compared for refused lines as well, so both flags must be false there. A bad number does
        // not refuse the line; it just leaves the flag as it was, which is why "/P +7 /P bad"
        // still gives 7.
        EXPECT_EQ(out.hasSendPort, c.hasP);
        if (c.hasP) {
            EXPECT_EQ(out.sendPort, c.p);
        }
        // Times of 61 pass here: the parser checks the number's form, and DoGetServers is the one
        // expected to refuse 61.
        EXPECT_EQ(out.hasReceiveTimeout, c.hasT);
        if (c.hasT) {
            EXPECT_EQ(out.receiveTimeout, c.t);
        }
    }
}

// One optional sign and then digits, nothing else: blanks, fractions, hex and a second sign fail.
// Both ends of the INT range are accepted, and 2147483648, one above the top, is refused rather
// than wrapped.
TEST(BrimmetTexts, StrictDecimal) {
    struct {
        const char16_t* text;
        BOOL ok;
        INT value;
    } cases[] = {{u"0", TRUE, 0},           {u"-0", TRUE, 0},           {u"+12", TRUE, 12},
                 {u"2147483647", TRUE, INT(0x7FFFFFFF)}, {u"-2147483648", TRUE, INT(0x80000000u)},
                 {u"2147483648", FALSE, 0}, {u"99999999999999999999", FALSE, 0}, {u"", FALSE, 0},
                 {u"-", FALSE, 0},          {u" 1", FALSE, 0},          {u"1 ", FALSE, 0},
                 {u"1.5", FALSE, 0},        {u"0x10", FALSE, 0},        {u"--1", FALSE, 0}};
    for (const auto& c : cases) {
        INT v = 0;
        EXPECT_EQ(ParseStrictDecimal(c.text, &v), c.ok);
        if (c.ok) {
            EXPECT_EQ(v, c.value);
        }
    }
    // With both pointers null the call must return FALSE without writing a result.
    EXPECT_FALSE(ParseStrictDecimal(nullptr, nullptr));
}

CMfpAddr Addr(const char16_t* ip) {
    CMfpAddr a = {};
    lstrcpynW(a.IPv4, ip, 16);
    return a;
}

TEST(BrimmetTexts, SortAndFind) {
    CMfpAddrArray list = {Addr(u"192.168.1.20"), Addr(u"10.0.0.10"), Addr(u"192.168.1.3"), Addr(u"10.0.1.2"),
                          Addr(u"10.0.0.9"), Addr(u"ab.1")};
    CMfpProfile::SortAddresses(list);
    const char16_t* order[] = {u"ab.1", u"10.0.0.9", u"10.0.1.2", u"10.0.0.10", u"192.168.1.3", u"192.168.1.20"};
    for (size_t i = 0; i < list.size(); ++i) EXPECT_TRUE(std::u16string(list[i].IPv4) == order[i]) << i;
    // Indexes refer to the sorted list, and the look-up ignores case.
    EXPECT_EQ(CMfpProfile::FindAddress(list, Addr(u"AB.1")), 0);
    EXPECT_EQ(CMfpProfile::FindAddress(list, Addr(u"192.168.1.20")), 5);
    EXPECT_EQ(CMfpProfile::FindAddress(list, Addr(u"1.1.1.1")), -1);
    EXPECT_EQ(CMfpProfile::FindAddress(list, Addr(u"")), -1);
    // The colon, backslashes, blank and dot drop out, while the letters keep their case. A
    // backslash has a special meaning in a Windows mutex name.
    EXPECT_TRUE(CMfpProfile::MutexName(u"C:\\Setup Files\\list.ini") == u"CSetupFileslistini");
}

TEST(BrimmetTexts, Paths) {
    std::u16string folder = u"keep", name = u"keep", ext = u"keep";
    // An empty path leaves the outputs alone, so callers keep whatever they held before.
    SplitPath(u"", &folder, &name, &ext);
    EXPECT_TRUE(folder == u"keep");
    SplitPath(u"C:\\a b\\Brimmet.exe", &folder, &name, &ext);
    // The folder keeps its last backslash and the extension its dot, so joining the three parts
    // gives the path back.
    EXPECT_TRUE(folder == u"C:\\a b\\" && name == u"Brimmet" && ext == u".exe");
    // Without a backslash the drive colon ends the folder part.
    EXPECT_TRUE(GetPathFolder(u"C:x.ini") == u"C:");
    EXPECT_TRUE(GetPathFolder(u"") == u"");
    WCHAR message[64];
    // The first argument selects the wording and the second is appended as "#n"; here it is 0 and
    // no number appears. An unlisted first argument gives "Unknown error".
    CBSocketException(0x901, 0).GetErrorMessage(message, 64);
    EXPECT_TRUE(std::u16string(message) == u"SendDatagram timeout error");
    CBSocketException(0x200, 10048).GetErrorMessage(message, 64);
    EXPECT_TRUE(std::u16string(message) == u"Bind error #10048");
    CBSocketException(0x123, 5).GetErrorMessage(message, 64);
    EXPECT_TRUE(std::u16string(message) == u"Unknown error #5");
}

class BrimmetInProcess : public plenaro_test::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    }
    // Runs after the test body's sockets are destroyed, so they close while Winsock is still up.
    // The order mirrors SetUp.
    void TearDown() override {
        WSACleanup();
        MachineTest::TearDown();
    }
};

// One command handle serves parsing and request building, and is released at the end through the
// same function table that made it.
TEST_F(BrimmetInProcess, ParseReplyThroughCadwick) {
    CUDPXmlCom com;
    HKSVCMD cmd = com.Functions().CmdCreate(ServerSearchTagTable);
    ASSERT_TRUE(cmd);
    // This reply covers three rules at once: a tab in a value becomes a blank, an unknown tag is
    // skipped, and the absent HTTP port comes out as 80.
    const std::string ok =
        "<SERVERRESPONSE><COM>GETSERVERS</COM><DETAILS><IP4ADRS>10.0.0.1</IP4ADRS><HWNAME>a\tb</HWNAME>"
        "<HTTPS>8443</HTTPS><OTHER>x</OTHER></DETAILS></SERVERRESPONSE>";
    CMfpAddr addr;
    ASSERT_TRUE(com.ParseReply(ok.data(), DWORD(ok.size()), cmd, &addr));
    EXPECT_TRUE(std::u16string(addr.IPv4) == u"10.0.0.1");
    EXPECT_TRUE(std::u16string(addr.MachineName) == u"a b");
    EXPECT_EQ(addr.HTTP, 80);
    EXPECT_EQ(addr.HTTPS, 8443);
    // Refused in turn: no DETAILS, no enclosing SERVERRESPONSE, no XML, and DETAILS ahead of COM.
    // The last has the needed parts, so their order counts.
    for (const std::string& bad : {std::string("<SERVERRESPONSE><COM>GETSERVERS</COM></SERVERRESPONSE>"),
                                  std::string("<DETAILS><IP4ADRS>1</IP4ADRS></DETAILS>"), std::string("<<"),
                                  std::string("<SERVERRESPONSE><DETAILS><IP4ADRS>1</IP4ADRS></DETAILS><COM>GETSERVERS</COM>"
                                              "</SERVERRESPONSE>")}) {
        EXPECT_FALSE(com.ParseReply(bad.data(), DWORD(bad.size()), cmd, &addr)) << bad;
    }
    DWORD length = 0;
    BYTE* request = com.BuildRequest(cmd, "127.0.0.1", 61001, &length);
    ASSERT_TRUE(request);
    // Built from the returned length, so no terminator is needed. The caller owns the buffer and
    // frees it with delete[].
    std::string text(reinterpret_cast<char*>(request), length);
    delete[] request;
    EXPECT_NE(text.find("<PORT>61001</PORT>"), std::string::npos) << text;
    com.Functions().CmdDelete(cmd);
}

TEST_F(BrimmetInProcess, DoGetServersRefusesBadSettings) {
    CUDPXmlCom com;
    CMfpAddrArray list;
    // A new object's settings are not usable until filled in; the result is 3, the same as for a
    // bad value.
    EXPECT_EQ(com.DoGetServers(list), 3);
    com.SendPort = com.ReceivePort = 61000;
    com.SendTimeout = 1;
    com.ReceiveTimeout = 61;
    EXPECT_EQ(com.DoGetServers(list), 3);
    EXPECT_TRUE(list.empty());
}

TEST_F(BrimmetInProcess, QueueKeepsEveryDatagramInOrder) {
    CUBSocket receiver;
    WORD port = 0;
    // Tries 47100 to 47199 and stops at the first port that binds, so a port in use elsewhere does
    // not fail the test.
    for (WORD p = 47100; p < 47200 && !port; ++p)
        if (receiver.Create("127.0.0.1", CUBSocket::FLAG_BIND, p)) port = p;
    ASSERT_NE(port, 0);
    ASSERT_TRUE(receiver.StartReceiving(1));
    SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
    SOCKADDR_IN to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = inet_addr("127.0.0.1");
    // Gives the receive thread time to start; the later pause lets the datagrams arrive before the
    // first read, so they have to wait in the queue.
    Sleep(50);
    // The last one has zero length, which UDP does deliver. It must not come out as an item: the
    // third WaitData returns null.
    for (const char* d : {"one", "two", ""}) sendto(s, d, int(strlen(d)), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    closesocket(s);
    Sleep(100);
    DWORD length = 0;
    const BYTE* a = receiver.WaitData(&length);
    ASSERT_TRUE(a);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(a), length), "one");
    // The text was copied out before this call, so the pointer from WaitData is not used after its
    // item is dropped.
    EXPECT_TRUE(receiver.PopFront());
    const BYTE* b = receiver.WaitData(&length);
    ASSERT_TRUE(b);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b), length), "two");
    EXPECT_TRUE(receiver.PopFront());
    DWORD start = GetTickCount();
    EXPECT_FALSE(receiver.WaitData(&length));
    EXPECT_EQ(length, 0u);
    // The wait must end by itself. Unsigned subtraction stays right even if the tick count wraps
    // between the two readings.
    EXPECT_LT(GetTickCount() - start, 2500u);
    EXPECT_FALSE(receiver.PopFront());
    EXPECT_EQ(receiver.ThreadResult(), 1);
    // A further wait after the thread's result is known must also return empty-handed instead of
    // hanging.
    EXPECT_FALSE(receiver.WaitData(&length));
}

TEST_F(BrimmetInProcess, BindOnBusyPortFails) {
    CUBSocket a, b;
    WORD port = 0;
    for (WORD p = 47300; p < 47400 && !port; ++p)
        if (a.Create("127.0.0.1", CUBSocket::FLAG_BIND, p)) port = p;
    ASSERT_NE(port, 0);
    // The first socket still holds the port here, so a second bind to the same address and port
    // has to fail.
    EXPECT_FALSE(b.Create("127.0.0.1", CUBSocket::FLAG_BIND, port));
    EXPECT_FALSE(b.Create(nullptr, 0, port));
}

}  // namespace
