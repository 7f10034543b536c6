// HTTP exchanges with the device emulator on 127.0.0.1: the request as curl's own request and
// python's parsers see it, the reply as ElementTree reads it, the error codes, time-outs and log.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <atomic>
#include <set>
#include <thread>

#include <ksvcodec.h>

#include "emulator.h"
#include "host.h"
#include "httpxml_test.h"
#include "modules.h"

namespace {

namespace fs = std::filesystem;
using httpxml_test::ReadHostFile;
using httpxml_test::WriteHostFile;
using plenaro_test::Emulator;
using plenaro_test::RecordedRequest;

// The numbers passed to CmdAddElement and CmdFindFirst are places in this table: Request 0,
// Command 1, Password 2, Folder 3, Name 4. Moving an entry changes the meaning of the numbers in
// every test below.
const LPCSTR kTable[] = {"Request", "Command", "Password", "Folder", "Name", nullptr};
// The same names in the same order for the oracle, so that its dump numbers the tags as the
// library does. Change both lists together.
const char kTableList[] = "Request,Command,Password,Folder,Name";

// The loop variable must be unsigned: a signed 0xE6 would widen to ffffffe6 and be cut to "ff" by
// the three-byte buffer, where the unsigned one gives "e6".
std::string Hex(const std::string& bytes) {
    std::string h;
    for (unsigned char c : bytes) {
        char b[3];
        snprintf(b, sizeof b, "%02x", c);
        h += b;
    }
    return h;
}

// The code is handed to the shell between single quotes, so it must hold none itself; the callers
// use double quotes for Python's strings.
std::string Python(const std::string& code) {
    return plenaro_test::CommandOutputLine("python3 -c '" + code + "'");
}

class SessionTest : public httpxml_test::NetTest {
protected:
    SessionTest() : NetTest(kTable) {}
    // Expects the header exactly once, so a repeated one fails the test as well as a missing one.
    // A missing header gives an empty string, and the test goes on to its other checks.
    std::string Header(const RecordedRequest& r, const std::string& name) {
        auto v = r.Values(name);
        EXPECT_EQ(v.size(), 1u) << name;
        return v.empty() ? "" : v[0];
    }
};

TEST_F(SessionTest, PostCommandCarriesTheTreeAndBringsTheReplyBack) {
    // An indented reply with entities, attributes, an unknown and a mixed-case name.
    std::string reply =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Request result=\"0\">\r\n  <Folder id=\"1\">\r\n"
        "    <NAME>  \xE6\x96\x87\xE6\x9B\xB8 &amp; notes  </NAME>\r\n    <Size>12</Size>\r\n  </Folder>\r\n"
        "  <Folder id=\"2\"><Name>&lt;b&gt;</Name></Folder>\r\n</Request>\r\n";
    // Sent as hex so that the quotes, line ends and UTF-8 bytes need no escaping inside the
    // emulator's JSON.
    std::string hex = Hex(reply);
    Emulator emu;
    ASSERT_TRUE(emu.Start("{\"responses\": [{\"headers\": [[\"Content-Type\", \"text/xml\"]], \"body_hex\": \"" +
                          hex + "\"}]}"));
    // Opens Request, so the elements added before CmdCloseElement become its children. Their lines
    // in the dump begin with 2, followed by the tag number.
    x_.CmdOpenElement(cmd_, 0);
    x_.CmdAddElement(cmd_, 1, "LIST");
    x_.NodeSetEncrypted(x_.CmdAddElement(cmd_, 2, "s3cr3t-pw"), TRUE);
    // The blanks at both ends are there to be dropped: the dump of the sent body is later expected
    // to hold the text without them.
    x_.CmdAddElement(cmd_, 4, httpxml_test::Ansi("  文書 1  ").c_str());
    x_.CmdCloseElement(cmd_);
    // The colon in the password is deliberate. Basic credentials are split at the first colon, so
    // the decoded text must come back whole as user:pa:ss.
    x_.NetSetCredentials(net_, "user", "pa:ss");
    // The reply replaces the command's tree, but this value has to outlive the exchange.
    x_.CmdSetUserValue(cmd_, 77);
    ASSERT_TRUE(x_.NetPostCommand(net_, emu.Port(), "/ScanBox.cgi", cmd_)) << x_.NetGetLastError(net_);
    EXPECT_EQ(x_.NetGetStatusCode(net_), 200u);
    EXPECT_EQ(x_.NetGetContentType(net_), 2u);
    EXPECT_EQ(x_.NetGetContentLength(net_), reply.size());
    EXPECT_EQ(x_.CmdGetUserValue(cmd_), 77u);

    // The reply's tree, node by node, against ElementTree.
    auto replyFile = Root() / "reply.xml", replyDump = Root() / "reply.txt";
    WriteHostFile(replyFile, reply);
    ASSERT_EQ(httpxml_test::RunOracle("dump " + replyFile.string() + " " + replyDump.string() + " " + kTableList), 0);
    EXPECT_EQ(httpxml_test::DumpTree(x_, cmd_), ReadHostFile(replyDump));

    // The emulator records requests on its own side, so the test waits for the first one before
    // reading the list.
    ASSERT_TRUE(emu.WaitRequests(1));
    RecordedRequest r = emu.Requests().at(0);
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/ScanBox.cgi");
    EXPECT_EQ(r.version, "HTTP/1.0");
    EXPECT_EQ(Header(r, "Accept"), "application/*, text/*, image/*");
    EXPECT_EQ(Header(r, "User-Agent"), "KSVClient");
    EXPECT_EQ(Header(r, "Content-Type"), "application/xml");
    EXPECT_EQ(Header(r, "Content-Length"), std::to_string(r.body.size()));
    EXPECT_EQ(Header(r, "Host"), "127.0.0.1:" + std::to_string(emu.Port()));
    // Authorization read back by python's base64.
    std::string auth = Header(r, "Authorization");
    ASSERT_EQ(auth.rfind("Basic ", 0), 0u);
    // substr(6) skips the six characters of "Basic " and leaves the base64 text.
    EXPECT_EQ(Python("import base64; print(base64.b64decode(\"" + auth.substr(6) + "\").decode())"), "user:pa:ss");
    // The Date as email.utils reads it, within a few seconds of now, and its key text.
    std::string date = Header(r, "Date");
    // Prints three fields parted by blanks: the Unix time, the key text and the zone. The key text
    // is second, hour, month, year, day, minute, so 19 Dec 2026 05:50:06 gives 06051220261950.
    std::string parsed = Python("import email.utils; d = email.utils.parsedate_to_datetime(\"" + date +
                                "\"); print(int(d.timestamp()), d.strftime(\"%S%H%m%Y%d%M\"), d.tzname())");
    long long when = std::stoll(parsed.substr(0, parsed.find(' ')));
    // Thirty seconds leave room for the exchange and the helper processes while still catching a
    // Date in local time that is labelled GMT.
    EXPECT_LT(std::llabs(when - (long long)time(nullptr)), 30) << parsed;
    // The key text is 14 digits long: five fields of two digits and a year of four.
    std::string key = parsed.substr(parsed.find(' ') + 1, 14);
    EXPECT_NE(parsed.find("UTC"), std::string::npos) << parsed;

    // The body as ElementTree reads it; the flagged element deciphers under the Date's key text.
    auto body = Root() / "body.xml", out = Root() / "body.txt";
    WriteHostFile(body, r.body);
    ASSERT_EQ(httpxml_test::RunOracle("dump " + body.string() + " " + out.string() + " " + kTableList), 0);
    std::string tree = ReadHostFile(out);
    EXPECT_NE(tree.find("2\t1\t\tLIST\n"), std::string::npos) << tree;
    EXPECT_NE(tree.find("2\t4\t\t" + httpxml_test::Ansi("文書 1") + "\n"), std::string::npos) << tree;
    // The whole body is searched, not just the flagged element, so the plain password may not turn
    // up anywhere in it.
    EXPECT_EQ(r.body.find("s3cr3t"), std::string::npos);
    size_t at = tree.find("2\t2\t\t");
    ASSERT_NE(at, std::string::npos);
    // The prefix searched for is five characters long, three of them tabs, so the cipher text
    // starts at at + 5 and runs to the end of that line.
    std::string cipher = tree.substr(at + 5, tree.find('\n', at) - at - 5);
    HMODULE codec = LoadLibraryW(u"Hollant.dll");
    auto decrypt = plenaro_test::Proc<PFN_KSV_PASSWORD_A>(codec, "KsvPasswordDecryptWithDateA");
    auto release = plenaro_test::Proc<PFN_KSV_CODEC_FREE>(codec, "KsvCodecFree");
    ASSERT_TRUE(decrypt && release);
    LPSTR plain = nullptr;
    INT len = 0;
    // The key is rebuilt from the Date header alone. This shows that a receiver can decipher the
    // element with nothing but the request itself, so the header and the cipher must be made from
    // the same moment.
    ASSERT_EQ(decrypt(cipher.c_str(), INT(cipher.size()), key.c_str(), INT(key.size()), &plain, &len), 0) << cipher;
    // Going through c_str() ends the comparison at the first NUL, so NUL bytes counted in len do
    // not matter.
    EXPECT_STREQ(std::string(plain, size_t(len)).c_str(), "s3cr3t-pw");
    // The buffer came from the codec and goes back through the codec's own function, which must
    // happen before the library is unloaded.
    release(plain);
    FreeLibrary(codec);
}

TEST_F(SessionTest, RequestHeadersMatchCurlsOwnRequest) {
    Emulator emu;
    ASSERT_TRUE(emu.Start("{}"));
    x_.CmdAddElement(cmd_, 1, "x");
    // Only the request matters here. The default reply may hold no document, so 12031, the code an
    // empty reply gives, is accepted as well.
    ASSERT_TRUE(x_.NetPostCommand(net_, emu.Port(), "/ScanBox.cgi", cmd_) || x_.NetGetLastError(net_) == 12031);
    ASSERT_TRUE(emu.WaitRequests(1));
    RecordedRequest ours = emu.Requests().at(0);
    auto body = Root() / "body.bin";
    WriteHostFile(body, ours.body);
    // curl gets the same body, agent, Accept and Content-Type, but works out Host and
    // Content-Length itself, so those two are checked against an independent client. --noproxy
    // keeps a proxy set in the environment from changing the request.
    std::string curl = "curl -s -o /dev/null --max-time 10 --http1.0 --noproxy '*' -X POST -A KSVClient"
                       " -H 'Accept: application/*, text/*, image/*' -H 'Content-Type: application/xml'"
                       " --data-binary @" + body.string() + " http://127.0.0.1:" + std::to_string(emu.Port()) +
                       "/ScanBox.cgi";
    std::string curlOut;
    ASSERT_EQ(plenaro_test::RunCommand(curl, &curlOut), 0);
    ASSERT_TRUE(emu.WaitRequests(2));
    RecordedRequest theirs = emu.Requests().at(1);
    EXPECT_EQ(ours.method + " " + ours.target + " " + ours.version,
              theirs.method + " " + theirs.target + " " + theirs.version);
    auto lower = [](std::string s) {
        for (char& c : s) c = char(tolower(c));
        return s;
    };
    // A multiset ignores the order of the headers but still counts repeats, so a header sent twice
    // by one side shows up as a difference.
    std::multiset<std::string> a, b;
    // Date is left out on our side because curl sends none. Connection is left out on both sides,
    // and names are compared in lower case.
    for (const auto& [n, v] : ours.headers)
        if (lower(n) != "date" && lower(n) != "connection") a.insert(lower(n) + ": " + v);
    for (const auto& [n, v] : theirs.headers)
        if (lower(n) != "connection") b.insert(lower(n) + ": " + v);
    EXPECT_EQ(a, b);
    EXPECT_EQ(ours.body, theirs.body);
}

// Parameters, a tree and a file go out as one multipart body that python's email package reads
// under the Content-Type the request itself carried.
TEST_F(SessionTest, MultipartRequestReadsInTheEmailPackageUnderItsOwnContentType) {
    Emulator emu;
    ASSERT_TRUE(emu.Start("{\"responses\": [{\"body\": \"<Request><Name>ok</Name></Request>\"}]}"));
    // The data holds a line break followed by a line that looks like a multipart delimiter. A part
    // that was cut at such a line would come back shorter than the file.
    std::string jpeg = "\xFF\xD8\xFF\xE0 scan \r\n------Tarnsey\r\n";
    // The padding makes the file 300,000 bytes longer, so the upload is far more than a few small
    // writes.
    jpeg += std::string(300000, '\x5A');
    WriteHostFile(DriveC("scan.jpg"), jpeg);
    x_.CmdAddParam(cmd_, "Folder", httpxml_test::Ansi("受信 1").c_str());
    x_.CmdAddElement(cmd_, 4, "n");
    x_.CmdSetUploadFile(cmd_, "C:\\scan.jpg");
    ASSERT_TRUE(x_.NetPostCommand(net_, emu.Port(), "/ScanBox.cgi", cmd_)) << x_.NetGetLastError(net_);
    // The command was sent with "n" under tag 4, so reading "ok" there shows that the reply has
    // taken the place of the sent tree.
    EXPECT_STREQ(x_.NodeGetText(x_.CmdFindFirst(cmd_, 4)), "ok");
    ASSERT_TRUE(emu.WaitRequests(1));
    RecordedRequest r = emu.Requests().at(0);
    std::string type = Header(r, "Content-Type");
    EXPECT_EQ(type.rfind("multipart/form-data; boundary=", 0), 0u) << type;
    EXPECT_EQ(Header(r, "Content-Length"), std::to_string(r.body.size()));
    auto in = Root() / "wire.bin", out = Root() / "parts.txt";
    WriteHostFile(in, r.body);
    ASSERT_EQ(httpxml_test::RunOracle("multipart " + in.string() + " " + out.string() + " '" + type + "'"), 0);
    std::string parts = ReadHostFile(out);
    // The first line of the dump must be the parameter, which fixes its place ahead of the tree
    // and the file. Its value goes out in the ANSI code page, unlike the GET query, which is read
    // as UTF-8.
    EXPECT_EQ(parts.substr(0, parts.find('\n') + 1), "Folder|text/plain|None|" + Hex(httpxml_test::Ansi("受信 1")) + "\n");
    EXPECT_NE(parts.find("\ndatafile|application/xml|None|"), std::string::npos) << parts.substr(0, 400);
    // Compares the whole file as hex. The line breaks on both sides of the pattern rule out extra
    // bytes before or after the data.
    EXPECT_NE(parts.find("\nbinfile|image/jpeg|None|" + Hex(jpeg) + "\n"), std::string::npos);
    EXPECT_NE(parts.find("\nclosing-ok\n"), std::string::npos);
}

TEST_F(SessionTest, StatusAndEmptyRepliesGiveTheLibrarysCodes) {
    Emulator emu;
    ASSERT_TRUE(emu.Start("{\"routes\": {\"/missing\": [{\"status\": 404, \"body\": \"no\"}],"
                          " \"/empty\": [{\"body\": \"\"}],"
                          " \"/plain\": [{\"headers\": [[\"Content-Type\", \"text/xml; charset=UTF-8\"]], \"body\": \"<a/>\"}]}}"));
    x_.CmdAddElement(cmd_, 1, "x");
    // An HTTP error makes the call fail with 12152, yet the status of 404 stays readable from the
    // session.
    EXPECT_FALSE(x_.NetPostCommand(net_, emu.Port(), "/missing", cmd_));
    EXPECT_EQ(x_.NetGetLastError(net_), 12152u);
    EXPECT_EQ(x_.NetGetStatusCode(net_), 404u);
    EXPECT_FALSE(x_.NetPostCommand(net_, emu.Port(), "/empty", cmd_));
    // A reply with status 200 but no bytes is still a failure, with a code of its own that tells
    // it from an HTTP error.
    EXPECT_EQ(x_.NetGetLastError(net_), 12031u);
    x_.CmdAddElement(cmd_, 1, "x");
    EXPECT_TRUE(x_.NetPostCommand(net_, emu.Port(), "/plain", cmd_)) << x_.NetGetLastError(net_);
    EXPECT_EQ(x_.NetGetContentType(net_), 0u) << "a charset parameter makes the type unknown";
    // The name a is not in kTable, so its node carries the number -1, which is also the number to
    // search for.
    EXPECT_EQ(x_.NodeGetTag(x_.CmdFindFirst(cmd_, -1)), -1);
}

TEST_F(SessionTest, GetToFileWritesAndAppendsTheReply) {
    Emulator emu;
    // One listed response serves all three downloads below.
    ASSERT_TRUE(emu.Start("{\"responses\": [{\"body_size\": 200000}]}"));
    x_.CmdAddParam(cmd_, "id", "12");
    x_.CmdAddParam(cmd_, "name", httpxml_test::Ansi("文書 a&b").c_str());
    fs::path file = DriveC("page.tif");
    ASSERT_TRUE(x_.NetGetToFile(net_, emu.Port(), "/loadimg.cgi", cmd_, "C:\\page.tif", FALSE)) << x_.NetGetLastError(net_);
    std::string got = ReadHostFile(file);
    ASSERT_EQ(got.size(), 200000u);
    // The emulator fills the body with i % 251, so byte 997 must be 244. As 251 does not divide
    // the usual buffer sizes, a lost or repeated piece of 4096 bytes would shift the pattern by 80
    // and be seen.
    for (size_t i = 0; i < got.size(); i += 997) ASSERT_EQ((unsigned char)got[i], i % 251) << i;
    // TRUE appends, so the file grows to 2 * 200000 bytes; the FALSE that follows must cut it back
    // to a single reply.
    ASSERT_TRUE(x_.NetGetToFile(net_, emu.Port(), "/loadimg.cgi", cmd_, "C:\\page.tif", TRUE));
    EXPECT_EQ(fs::file_size(file), 400000u);
    ASSERT_TRUE(x_.NetGetToFile(net_, emu.Port(), "/loadimg.cgi", cmd_, "C:\\page.tif", FALSE));
    EXPECT_EQ(fs::file_size(file), 200000u);
    ASSERT_TRUE(emu.WaitRequests(1));
    RecordedRequest r = emu.Requests().at(0);
    EXPECT_EQ(r.method, "GET");
    std::string query = r.target.substr(r.target.find('?') + 1);
    EXPECT_EQ(r.target.substr(0, r.target.find('?')), "/loadimg.cgi");
    // parse_qsl splits at each bare &, so the one inside the value survives only if it was
    // escaped. It also decodes as UTF-8, so the ANSI parameter must have been converted on its way
    // into the query.
    EXPECT_EQ(Python("import urllib.parse; print(\"|\".join(k + \"=\" + v for k, v in urllib.parse.parse_qsl(\"" +
                     query + "\")))"),
              "id=12|name=文書 a&b");
    EXPECT_TRUE(r.Values("Content-Type").empty());
    EXPECT_TRUE(r.Values("Authorization").empty()) << "no user, no Authorization";
}

TEST_F(SessionTest, SilentDeviceIsAbortedByTheWatchdog) {
    Emulator emu;
    // The device stays silent for eight seconds and the test allows six, so a call that merely
    // waited for the late reply cannot pass.
    ASSERT_TRUE(emu.Start("{\"responses\": [{\"delay_ms\": 8000, \"body\": \"<a/>\"}]}"));
    x_.NetSetTimeouts(net_, 1000, 0, 1000, 500);
    x_.CmdAddElement(cmd_, 1, "x");
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(x_.NetPostCommand(net_, emu.Port(), "/ScanBox.cgi", cmd_));
    auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_EQ(x_.NetGetLastError(net_), 12002u);
    EXPECT_LT(took, std::chrono::seconds(6));
}

TEST_F(SessionTest, ListenerThatNeverAcceptsTimesOut) {
    Emulator emu;
    Emulator::Options o;
    // The listener never accepts, so no reply can ever come, and the call has to end by its own
    // time-outs with 12002.
    o.neverAccept = true;
    ASSERT_TRUE(emu.Start(o));
    x_.NetSetTimeouts(net_, 500, 1, 500, 500);
    x_.CmdAddElement(cmd_, 1, "x");
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(x_.NetPostCommand(net_, emu.Port(), "/ScanBox.cgi", cmd_));
    EXPECT_EQ(x_.NetGetLastError(net_), 12002u);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(8));
}

TEST_F(SessionTest, SelfSignedHttpsIsRefused) {
    fs::path cert = Root() / "cert.pem", key = Root() / "key.pem";
    ASSERT_TRUE(plenaro_test::MakeSelfSignedCertificate(cert, key));
    Emulator emu;
    Emulator::Options o;
    o.tlsCert = cert.string();
    o.tlsKey = key.string();
    ASSERT_TRUE(emu.Start(o));
    x_.NetSetSecure(net_, TRUE);
    x_.CmdAddElement(cmd_, 1, "x");
    EXPECT_FALSE(x_.NetPostCommand(net_, emu.Port(), "/ScanBox.cgi", cmd_));
    DWORD e = x_.NetGetLastError(net_);
    // The exact code is left open. It has to be in the WinINet range, which starts at 12000, and
    // must not be 12152, because that would mean an HTTP reply had been read over the refused
    // connection.
    EXPECT_GE(e, 12000u) << e;
    EXPECT_NE(e, 12152u);
}

TEST_F(SessionTest, ReplyHeldInMemoryIsCapped) {
    Emulator emu;
    // 67108865 is 64 * 1024 * 1024 + 1, one byte more than 64 MiB.
    ASSERT_TRUE(emu.Start("{\"responses\": [{\"body_size\": 67108865}]}"));
    x_.CmdAddElement(cmd_, 1, "x");
    EXPECT_FALSE(x_.NetPostCommand(net_, emu.Port(), "/ScanBox.cgi", cmd_));
    // 14 is the Windows code ERROR_OUTOFMEMORY, so an oversized reply is reported differently from
    // a network failure.
    EXPECT_EQ(x_.NetGetLastError(net_), 14u);
}

TEST_F(SessionTest, StepByStepExchangeAndNullCommand) {
    Emulator emu;
    ASSERT_TRUE(emu.Start("{\"responses\": [{\"body\": \"hello\"}]}"));
    EXPECT_FALSE(x_.NetSendRequest(net_, 1, "/x", nullptr)) << "no open session";
    ASSERT_TRUE(x_.NetOpenSession(net_, emu.Port()));
    // The same call that failed above succeeds once a session is open. A null command is allowed
    // and simply adds nothing to the request.
    ASSERT_TRUE(x_.NetSendRequest(net_, 1, "/x", nullptr));
    char buf[16];
    DWORD got = 0;
    ASSERT_TRUE(x_.NetRead(net_, buf, sizeof buf, &got));
    EXPECT_EQ(std::string(buf, got), "hello");
    // The end of the reply is a read that succeeds with zero bytes. A caller's loop must therefore
    // stop on the count and not on the return value.
    ASSERT_TRUE(x_.NetRead(net_, buf, sizeof buf, &got));
    EXPECT_EQ(got, 0u);
    x_.NetCloseSession(net_);
    x_.NetReset(net_);
    EXPECT_EQ(x_.NetGetStatusCode(net_), 0u);
}

TEST_F(SessionTest, SessionsOnSeveralThreadsAtOnce) {
    Emulator emu;
    ASSERT_TRUE(emu.Start("{\"responses\": [{\"body\": \"<Request><Name>ok</Name></Request>\"}]}"));
    // Shared by the four workers, so it is atomic; the threads only count, and the test checks the
    // total after the joins.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // Each thread makes and deletes its own session and command. Only the function table
            // and the emulator are shared.
            HKSVNET net = x_.NetCreate("127.0.0.1");
            HKSVCMD cmd = x_.CmdCreate(kTable);
            for (int i = 0; i < 5; ++i) {
                x_.CmdAddElementInt(cmd, 4, i);
                // The text is looked at only after a successful post. It must be "ok" and not the
                // number just sent, which shows that each thread got its reply into its own tree.
                if (!x_.NetPostCommand(net, emu.Port(), "/ScanBox.cgi", cmd) ||
                    std::string(x_.NodeGetText(x_.CmdFindFirst(cmd, 4))) != "ok")
                    ++failures;
            }
            x_.CmdDelete(cmd);
            x_.NetDelete(net);
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    // Four threads with five posts each make 20. A request that was lost or sent twice would
    // change the count.
    EXPECT_EQ(emu.Requests().size(), 20u);
}

TEST_F(SessionTest, SettersAndResetReachTheRequest) {
    Emulator emu;
    ASSERT_TRUE(emu.Start("{\"responses\": [{\"body\": \"<a/>\"}]}"));
    x_.NetSetUserAgent(net_, "Scanner/2");
    // The user decides: with an empty name the password is not sent either.
    x_.NetSetCredentials(net_, "", "ignored");
    x_.NetSetAccessType(net_, 1);
    // Leaves 7 as the last access type given, and the post below still has to go through.
    x_.NetSetAccessType(net_, 7);
    x_.CmdAddElement(cmd_, 1, "x");
    ASSERT_TRUE(x_.NetPostCommand(net_, emu.Port(), "/a", cmd_)) << x_.NetGetLastError(net_);
    x_.NetReset(net_);
    EXPECT_EQ(x_.NetGetStatusCode(net_), 0u);
    // An empty agent brings back the default KSVClient, as the second request shows.
    x_.NetSetUserAgent(net_, "");
    x_.CmdAddElement(cmd_, 1, "x");
    ASSERT_TRUE(x_.NetPostCommand(net_, emu.Port(), "/b", cmd_));
    ASSERT_TRUE(emu.WaitRequests(2));
    auto r = emu.Requests();
    EXPECT_EQ(Header(r[0], "User-Agent"), "Scanner/2");
    EXPECT_TRUE(r[0].Values("Authorization").empty()) << "an empty user sends no Authorization";
    EXPECT_EQ(Header(r[1], "User-Agent"), "KSVClient");
    // Both within a few seconds: one Date form.
    EXPECT_EQ(Header(r[1], "Date").size(), std::string("Sat, 19 Dec 2026 05:50:06 GMT").size());
}

// Cadwick.dll in a folder of its own beside an existing Cadwick.log, so its log is on.
class SessionLogTest : public httpxml_test::CopiedCadwickTest {
protected:
    void SetUp() override {
        CopiedCadwickTest::SetUp();
        // Has to come before Load, because the module looks for the file while it loads.
        WriteHostFile(LogFile(), "");
        Load();
    }
};

TEST_F(SessionLogTest, ExchangeIsLoggedWithoutSecrets) {
    HttpXmlFunctionTable& x = x_;
    Emulator emu;
    ASSERT_TRUE(emu.Start("{\"responses\": [{\"body\": \"<Request><Name>reply-text</Name></Request>\"}]}"));
    HKSVNET net = x.NetCreate("127.0.0.1");
    HKSVCMD cmd = x.CmdCreate(kTable);
    // Three different values follow three routes into the request: the credentials in a header,
    // the flagged element in cipher form and the last element as plain body text. None of them may
    // be logged.
    x.NetSetCredentials(net, "someone", "pw-secret-1");
    x.NodeSetEncrypted(x.CmdAddElement(cmd, 2, "plain-secret-2"), TRUE);
    x.CmdAddElement(cmd, 4, "body-secret-3");
    ASSERT_TRUE(x.NetPostCommand(net, emu.Port(), "/ScanBox.cgi", cmd)) << x.NetGetLastError(net);
    x.NetDelete(net);
    x.CmdDelete(cmd);
    std::string log = Log();
    // The lines are searched for one by one, so their order is not checked. The Host line must
    // appear with its address masked, and the reply's tree is logged although the sent one is not.
    for (const char* line : {"OpenSession (Server=127.0.0.1 port=", "OpenRequest (HTTP)\r\n", "SendRequest\r\n",
                             "Host: ***.***.***.***\r\n", "Cache-Control: no-cache\r\n\r\n", "bytes Sent\r\n",
                             "ReceiveResponse\r\n", "TAG=Name(4) Text=reply-text\r\n", "CloseSession (error=0)\r\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    // The elapsed-seconds prefix counts from the opening of the session.
    size_t open = log.find("] OpenSession");
    ASSERT_NE(open, std::string::npos);
    // The position found is the closing bracket, so rfind steps back to the opening one of the
    // same entry. "[0.0" means that less than a tenth of a second had passed.
    EXPECT_EQ(log.substr(log.rfind('[', open), 4), "[0.0") << log.substr(log.rfind('[', open), 20);
    // The values are searched for without their closing digits, so a shortened copy is found too.
    // The header's name must be missing as well, not just its value.
    for (const char* secret : {"pw-secret", "plain-secret", "body-secret", "Authorization", "c29tZW9uZT"})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret << "\n" << log;
}

// Only a reply announced below 64 KiB is written into the log as it came; a longer or
// unannounced one leaves a count line per piece.
TEST_F(SessionLogTest, ReplyBytesOnlyWhenAnnouncedBelowSixtyFourKibibytes) {
    // 70000 lies above the limit of 65536 bytes, and the short text is far below it.
    std::string small = "small-reply-bytes", big = std::string(70000, 'q');
    Emulator emu;
    ASSERT_TRUE(emu.Start("{\"routes\": {\"/small\": [{\"body\": \"" + small + "\"}],"
                          " \"/big\": [{\"body\": \"" + big + "\"}],"
                          " \"/unannounced\": [{\"body\": \"" + small + "-unannounced\", \"content_length\": null}]}}"));
    HKSVNET net = x_.NetCreate("127.0.0.1");
    HKSVCMD cmd = x_.CmdCreate(kTable);
    // The count lines read as bytes in this piece, then bytes so far and bytes announced. The
    // unannounced reply is 17 + 12 = 29 characters long and has no announced length, which gives
    // 29(29/0).
    struct Case {
        const char* path;
        const char* count;  // the count line expected, or null when the bytes are dumped
    } const cases[] = {{"/small", nullptr}, {"/big", "70000(70000/70000) bytes Received"},
                       {"/unannounced", "29(29/0) bytes Received"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The log grows from case to case, so its size beforehand marks where the lines of this
        // exchange begin.
        size_t before = Log().size();
        ASSERT_TRUE(x_.NetGetToFile(net, emu.Port(), c.path, cmd, "C:\\reply.bin", FALSE)) << x_.NetGetLastError(net);
        std::string part = Log().substr(before);
        if (!c.count) {
            EXPECT_NE(part.find(small), std::string::npos) << part;
            // The two forms exclude each other: a reply that is dumped leaves no count line, and
            // one that is counted leaves none of its bytes.
            EXPECT_EQ(part.find("bytes Received"), std::string::npos) << part;
        } else {
            EXPECT_NE(part.find(c.count), std::string::npos) << part;
            // Four letters are enough to find even a small part of the long reply in the log.
            EXPECT_EQ(part.find("qqqq"), std::string::npos);
            EXPECT_EQ(part.find(small), std::string::npos) << part;
        }
    }
    x_.NetDelete(net);
    x_.CmdDelete(cmd);
}

}  // namespace
