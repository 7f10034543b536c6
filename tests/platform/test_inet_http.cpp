// The internet session against the device emulator: requests as curl sends them, bodies streamed
// both ways, status and header queries, failures, time-outs, cancelling from another thread, the
// status notifications, Basic authentication, HTTPS certificate checks and the proxy settings.
#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "emulator.h"
#include "host.h"
#include "machine.h"
#include "plat/test_inet.h"

namespace {

using plenaro_test::Emulator;
using plenaro_test::RecordedRequest;
using Clock = std::chrono::steady_clock;

// Runs WinINet calls against an emulated device and compares what the caller gets with what the
// device recorded. A test starts an emulator with a JSON script of replies, opens a session, a
// connection and a request through the fixture, sends, and then reads status, headers and body.
// The three handles are fixture members which TearDown closes, so a test that closes them itself
// and goes on must clear or replace them. Requests are looked up in the emulator only after
// waiting for the expected number. The proxy tests add registry settings and several emulators to
// see which one a request reaches.
long long MsSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// Because 251 does not divide a power of two, equal-sized blocks start at different values: the
// block at 512 KiB begins with 200, not 0. A lost or swapped block therefore shows up in a
// comparison. The emulator's generated bodies are compared with the same sequence.
std::string Pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i % 251);
    return s;
}

// Owns one chain of session, connection and request, with helpers for the usual steps on it. The
// helpers work on the members, so a test has one current request at a time.
class InetTest : public plenaro_test::MachineTest {
protected:
    void TearDown() override {
        // The request goes first and the session last. Closing the session would close the other
        // two with it and leave their handles invalid for this loop.
        for (HINTERNET h : {request_, connect_, session_})
            if (h) InternetCloseHandle(h);
        plenaro_test::MachineTest::TearDown();
    }

    // Session, connection and request to the emulator; false when one of them fails.
    bool Open(unsigned short port, const char* verb, const char* object, DWORD flags = 0, const char* version = "HTTP/1.0",
              const char* user = nullptr, const char* password = nullptr, DWORD access = INTERNET_OPEN_TYPE_DIRECT,
              const char* server = "127.0.0.1") {
        // Each handle is stored as soon as it exists, so when a later step fails TearDown still
        // closes the earlier ones. Members from a previous call are overwritten without being
        // closed; a test that opens twice closes its session first.
        session_ = InternetOpenA("KSVClient", access, nullptr, nullptr, 0);
        if (!session_) return false;
        connect_ = InternetConnectA(session_, server, port, user, password, INTERNET_SERVICE_HTTP, 0, 1);
        if (!connect_) return false;
        request_ = HttpOpenRequestA(connect_, verb, object, version, nullptr, nullptr, flags, 1);
        return request_ != nullptr;
    }

    // Reads until a successful read returns no bytes, which marks the end of the body. On failure
    // it returns what had arrived and leaves the error in lastReadError_, so a test can check a
    // cut reply's size and error together. The loop is bounded so that a reply without an end
    // cannot hang the test.
    std::string ReadAll(HINTERNET h, DWORD chunk = 65536) {
        std::string out;
        std::vector<char> buf(chunk);
        for (int i = 0; i < 100000; ++i) {
            DWORD got = 0;
            if (!InternetReadFile(h, buf.data(), chunk, &got)) {
                lastReadError_ = GetLastError();
                return out;
            }
            if (got == 0) break;
            out.append(buf.data(), got);
        }
        lastReadError_ = 0;
        return out;
    }

    // The length after a successful query leaves out the terminator, and building the string from
    // it keeps zeros inside the value, which HTTP_QUERY_RAW_HEADERS needs. An error becomes text,
    // so a comparison shows its number.
    std::string Query(DWORD level, DWORD* index = nullptr) {
        char buf[4096];
        DWORD len = sizeof buf;
        if (!HttpQueryInfoA(request_, level, buf, &len, index)) return "<error " + std::to_string(GetLastError()) + ">";
        return std::string(buf, len);
    }

    // Announces the body size without passing any of the body. The caller must then write exactly
    // that many bytes with InternetWriteFile and finish with HttpEndRequestA before it asks for
    // the status.
    BOOL BeginStream(DWORD total) {
        INTERNET_BUFFERSA in{};
        in.dwStructSize = sizeof in;
        in.dwBufferTotal = total;
        return HttpSendRequestExA(request_, &in, nullptr, HSR_INITIATE, 1);
    }

    // The number flag makes the query write a DWORD instead of text. A failed query returns 0,
    // which is no HTTP status.
    DWORD StatusNumber() {
        DWORD status = 0, len = sizeof status;
        if (!HttpQueryInfoA(request_, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &len, nullptr)) return 0;
        return status;
    }

    HINTERNET session_ = nullptr, connect_ = nullptr, request_ = nullptr;
    // Error of the last ReadAll, or 0 when the body ended normally.
    DWORD lastReadError_ = 0;
};

// Brings headers into a form in which two requests compare equal whatever the order of the headers
// or the case of their names. Values stay untouched and repeated headers stay repeated.
std::vector<std::string> HeaderLines(const RecordedRequest& r) {
    std::vector<std::string> out;
    for (auto& [n, v] : r.headers) {
        std::string name = n;
        // The cast to unsigned char is needed because tolower is undefined for negative values
        // other than EOF.
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        out.push_back(name + ": " + v);
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(InetTest, RequestCarriesWhatCurlSendsForTheSameHeadersAndBody) {
    Emulator emu;
    ASSERT_TRUE(emu.Start(R"({"responses":[{"headers":[["Content-Type","text/xml"]],"body":"<ok/>"}]})"));
    ASSERT_TRUE(Open(emu.Port(), "POST", "/ScanBox.cgi", INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE));
    const std::string date = "Sat, 19 Dec 2026 04:22:10 GMT";
    // The session's agent string already gave the request a User-Agent, so adding it as new is
    // refused; the result is ignored on purpose, and the header must still go out only once. A
    // length of -1 means that the text is zero-terminated.
    for (const std::string& h : std::vector<std::string>{"Accept: application/*, text/*, image/*", "User-Agent: KSVClient",
                                                          "Date: " + date, "Content-Type: text/xml; charset=utf-8"})
        HttpAddRequestHeadersA(request_, (h + "\r\n").c_str(), DWORD(-1), HTTP_ADDREQ_FLAG_ADD_IF_NEW);
    std::string body = "<?xml version=\"1.0\"?><ScanBox><Command>LIST</Command></ScanBox>";
    ASSERT_TRUE(HttpSendRequestA(request_, nullptr, 0, body.data(), static_cast<DWORD>(body.size())));
    EXPECT_EQ(StatusNumber(), 200u);
    EXPECT_EQ(ReadAll(request_), "<ok/>");

    auto bodyFile = Root() / "body.xml";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // curl reads it.
    std::ofstream(bodyFile, std::ios::binary) << body;
    // The -0 option makes curl speak HTTP/1.0 like the request above, --noproxy keeps proxy
    // variables out, and --data-binary posts the file byte for byte. The date is the same fixed
    // string on both sides, since a clock would make the headers differ.
    std::string cmd = "curl -s -0 -o /dev/null --noproxy '*' -H 'Accept: application/*, text/*, image/*' "
                      "-H 'User-Agent: KSVClient' -H 'Date: " + date + "' -H 'Content-Type: text/xml; charset=utf-8' "
                      "--data-binary @" + bodyFile.string() + " http://127.0.0.1:" + std::to_string(emu.Port()) +
                      "/ScanBox.cgi";
    std::string curlOut;
    ASSERT_EQ(plenaro_test::RunCommand(cmd, &curlOut), 0);
    ASSERT_TRUE(emu.WaitRequests(2));
    auto reqs = emu.Requests();
    ASSERT_EQ(reqs.size(), 2u);
    // The first request was answered before curl started, so the order in the record is certain.
    const RecordedRequest& ours = reqs[0];
    const RecordedRequest& curls = reqs[1];
    EXPECT_EQ(ours.method + " " + ours.target + " " + ours.version, "POST /ScanBox.cgi HTTP/1.0");
    EXPECT_EQ(ours.method + " " + ours.target + " " + ours.version,
              curls.method + " " + curls.target + " " + curls.version);
    EXPECT_EQ(HeaderLines(ours), HeaderLines(curls));
    EXPECT_EQ(ours.body, body);
    EXPECT_EQ(ours.Values("Content-Length"), std::vector<std::string>{std::to_string(body.size())});
    for (const char* once : {"Host", "Accept", "User-Agent", "Content-Type", "Date"})
        EXPECT_EQ(ours.Values(once).size(), 1u) << once;
    // Headers that an HTTP client may add by itself; none of them may appear here.
    for (const char* never : {"Expect", "Transfer-Encoding", "Pragma", "Connection", "Proxy-Connection"})
        EXPECT_TRUE(ours.Values(never).empty()) << never;

    // What the request reports of itself is what went out.
    EXPECT_EQ(Query(HTTP_QUERY_RAW_HEADERS_CRLF | HTTP_QUERY_FLAG_REQUEST_HEADERS), ours.head);
}

TEST_F(InetTest, AGetWithoutCallerHeadersCarriesOnlyHostAndTheAgent) {
    Emulator emu;
    ASSERT_TRUE(emu.Start(R"({"responses":[{"body":"x"}]})"));
    ASSERT_TRUE(Open(emu.Port(), "GET", "/loadimg.cgi?id=3", 0, "HTTP/1.1"));
    ASSERT_TRUE(HttpSendRequestA(request_, nullptr, 0, nullptr, 0));
    EXPECT_EQ(ReadAll(request_), "x");
    ASSERT_TRUE(emu.WaitRequests(1));
    auto r = emu.Requests().at(0);
    EXPECT_EQ(r.method + " " + r.target + " " + r.version, "GET /loadimg.cgi?id=3 HTTP/1.1");
    // The Host value carries the port because it is not the default one for HTTP.
    EXPECT_EQ(HeaderLines(r), (std::vector<std::string>{"host: 127.0.0.1:" + std::to_string(emu.Port()),
                                                         "user-agent: KSVClient"}));
}

TEST_F(InetTest, StreamedBodyOfAnnouncedSizeAndLargeReplyArriveWhole) {
    const size_t up = 6u << 20, down = 20u << 20;
    Emulator emu;
    ASSERT_TRUE(emu.Start(R"({"responses":[{"body_size":)" + std::to_string(down) + "}]}"));
    ASSERT_TRUE(Open(emu.Port(), "POST", "/upload"));
    std::string body = Pattern(up);
    ASSERT_TRUE(BeginStream(static_cast<DWORD>(up)));
    // Sends 6 MiB as twelve blocks of 512 KiB; the minimum would shorten the last block if the
    // size were not a multiple.
    for (size_t off = 0; off < up; off += 512 * 1024) {
        DWORD n = static_cast<DWORD>(std::min<size_t>(512 * 1024, up - off)), written = 0;
        ASSERT_TRUE(InternetWriteFile(request_, body.data() + off, n, &written)) << GetLastError();
        ASSERT_EQ(written, n);
    }
    DWORD extra = 0;
    // The announced total is already used up, so one more byte is refused. The refusal must not
    // spoil the request, which is completed normally right after.
    EXPECT_FALSE(InternetWriteFile(request_, "x", 1, &extra)) << "more than announced";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    ASSERT_TRUE(HttpEndRequestA(request_, nullptr, 0, 1)) << GetLastError();
    EXPECT_EQ(StatusNumber(), 200u);
    DWORD length = 0, len = sizeof length;
    ASSERT_TRUE(HttpQueryInfoA(request_, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &length, &len, nullptr));
    EXPECT_EQ(length, down);
    std::string reply = ReadAll(request_, 512 * 1024);
    EXPECT_EQ(lastReadError_, 0u);
    EXPECT_EQ(reply.size(), down);
    // Compared as a plain truth value, so a mismatch does not print 20 MiB of content.
    EXPECT_TRUE(reply == Pattern(down));

    ASSERT_TRUE(emu.WaitRequests(1));
    auto r = emu.Requests().at(0);
    EXPECT_EQ(r.Values("Content-Length"), std::vector<std::string>{std::to_string(up)});
    EXPECT_EQ(r.body.size(), up);
    EXPECT_TRUE(r.body == body);
    // With the size known beforehand the body goes out under Content-Length and needs no chunked
    // coding.
    EXPECT_TRUE(r.Values("Transfer-Encoding").empty());
    EXPECT_TRUE(r.Values("Expect").empty());
}

TEST_F(InetTest, EndingAStreamedRequestEarlyIsRefused) {
    Emulator emu;
    ASSERT_TRUE(emu.Start("{}"));
    ASSERT_TRUE(Open(emu.Port(), "POST", "/upload"));
    ASSERT_TRUE(BeginStream(10));
    DWORD written = 0;
    ASSERT_TRUE(InternetWriteFile(request_, "12345", 5, &written));
    // Only 5 of the 10 announced bytes were written, so the request cannot be completed.
    EXPECT_FALSE(HttpEndRequestA(request_, nullptr, 0, 1));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_INCORRECT_HANDLE_STATE));
}

TEST_F(InetTest, StatusAndHeaderQueriesFollowTheSizeProtocol) {
    Emulator emu;
    ASSERT_TRUE(emu.Start(R"({"responses":[{"status":404,"headers":[["Content-Type","text/xml; charset=Shift_JIS"],
        ["X-Box","one"],["X-Box","two"]],"body":"missing"}]})"));
    ASSERT_TRUE(Open(emu.Port(), "POST", "/ScanBox.cgi"));
    DWORD early = 0, earlyLen = sizeof early;
    // Nothing has been sent yet, so there is no status to ask for, and the call reports the wrong
    // state instead of a missing header.
    EXPECT_FALSE(HttpQueryInfoA(request_, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &early, &earlyLen, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_INCORRECT_HANDLE_STATE));
    ASSERT_TRUE(HttpSendRequestA(request_, nullptr, 0, nullptr, 0));

    EXPECT_EQ(StatusNumber(), 404u);
    EXPECT_EQ(Query(HTTP_QUERY_STATUS_CODE), "404");
    EXPECT_EQ(Query(HTTP_QUERY_STATUS_TEXT), "Not Found");
    EXPECT_EQ(Query(HTTP_QUERY_VERSION), "HTTP/1.1");
    EXPECT_EQ(Query(HTTP_QUERY_CONTENT_TYPE), "text/xml; charset=Shift_JIS");
    // The script names no length; the reply carries one for the seven bytes of "missing".
    EXPECT_EQ(Query(HTTP_QUERY_CONTENT_LENGTH), "7");
    EXPECT_EQ(Query(HTTP_QUERY_LOCATION), "<error 12150>");
    EXPECT_EQ(Query(HTTP_QUERY_RAW_HEADERS_CRLF),
              "HTTP/1.1 404 Not Found\r\nContent-Type: text/xml; charset=Shift_JIS\r\nX-Box: one\r\nX-Box: two\r\n"
              "Content-Length: 7\r\n\r\n");
    std::string raw = Query(HTTP_QUERY_RAW_HEADERS);
    // The literal ends with a written zero and the compiler's own. Taking one off the size keeps
    // the written one, so the reported length covers the zero after the last header but not the
    // one that ends the list.
    const char rawWant[] = "HTTP/1.1 404 Not Found\0Content-Type: text/xml; charset=Shift_JIS\0X-Box: one\0"
                           "X-Box: two\0Content-Length: 7\0";
    EXPECT_EQ(raw, std::string(rawWant, sizeof rawWant - 1)) << "each header ends with a zero, the list with another";

    // A custom header by name, each occurrence by index, then not found.
    DWORD index = 0;
    // The buffer carries the header's name in and its value out, so name and length must be set
    // again before each query. The index picks the occurrence and moves on after a hit: 0 finds
    // "one" and becomes 1, 1 finds "two", and the next query finds nothing. The lower-case name
    // shows that case does not matter.
    char name[64] = "x-box";
    DWORD len = sizeof name;
    ASSERT_TRUE(HttpQueryInfoA(request_, HTTP_QUERY_CUSTOM, name, &len, &index));
    EXPECT_EQ(std::string(name, len), "one");
    EXPECT_EQ(index, 1u);
    std::strcpy(name, "X-Box");
    len = sizeof name;
    ASSERT_TRUE(HttpQueryInfoA(request_, HTTP_QUERY_CUSTOM, name, &len, &index));
    EXPECT_EQ(std::string(name, len), "two");
    std::strcpy(name, "X-Box");
    len = sizeof name;
    EXPECT_FALSE(HttpQueryInfoA(request_, HTTP_QUERY_CUSTOM, name, &len, &index));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HTTP_HEADER_NOT_FOUND));

    // Too small a buffer gives the size with the terminator, in bytes for both forms.
    char small[4];
    // The value has 27 characters. A failed query asks for room with the terminator, 28 bytes or
    // 56 in the wide form, while a successful one reports 54 bytes without it.
    len = sizeof small;
    EXPECT_FALSE(HttpQueryInfoA(request_, HTTP_QUERY_CONTENT_TYPE, small, &len, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(len, 28u);
    len = 0;
    EXPECT_FALSE(HttpQueryInfoW(request_, HTTP_QUERY_CONTENT_TYPE, nullptr, &len, nullptr));
    EXPECT_EQ(len, 56u);
    std::vector<WCHAR> wide(len / 2);
    ASSERT_TRUE(HttpQueryInfoW(request_, HTTP_QUERY_CONTENT_TYPE, wide.data(), &len, nullptr));
    EXPECT_EQ(len, 54u);
    EXPECT_EQ(std::u16string(wide.data()), u"text/xml; charset=Shift_JIS");
    DWORD number = 0;
    // A number needs a whole DWORD, so two bytes are too few and the length comes back as 4.
    // Asking for a number from a header that holds text is a different error.
    len = 2;
    EXPECT_FALSE(HttpQueryInfoA(request_, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &number, &len, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(len, 4u);
    len = sizeof number;
    EXPECT_FALSE(HttpQueryInfoA(request_, HTTP_QUERY_CONTENT_TYPE | HTTP_QUERY_FLAG_NUMBER, &number, &len, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HTTP_INVALID_HEADER));
    // The queries, failed ones included, must leave the body unread and complete.
    EXPECT_EQ(ReadAll(request_), "missing");
}

TEST_F(InetTest, RequestHeaderModifiers) {
    Emulator emu;
    ASSERT_TRUE(emu.Start("{}"));
    ASSERT_TRUE(Open(emu.Port(), "GET", "/"));
    auto add = [&](const char* text, DWORD flags) { return HttpAddRequestHeadersA(request_, text, DWORD(-1), flags); };
    // Reads the whole request head, so every step below also checks the headers it should have
    // left alone.
    auto headers = [&] { return Query(HTTP_QUERY_RAW_HEADERS_CRLF | HTTP_QUERY_FLAG_REQUEST_HEADERS); };
    // The rows run in order on one request, and each "after" is the state the next row starts
    // from, so rows cannot be moved or removed singly. Replacing finds "X-A" under the name "x-a"
    // and keeps the old spelling, replacing with an empty value deletes the header, and one call
    // may add several lines. A row that fails leaves the headers as they were.
    struct Case {
        const char* text;
        DWORD flags;
        DWORD error;  // 0: succeeds
        const char* after;
    } cases[] = {
        {"X-A: 1\r\n", HTTP_ADDREQ_FLAG_ADD_IF_NEW, 0, "User-Agent: KSVClient\r\nX-A: 1\r\n"},
        {"X-A: 2\r\n", HTTP_ADDREQ_FLAG_ADD_IF_NEW, ERROR_HTTP_HEADER_ALREADY_EXISTS, "User-Agent: KSVClient\r\nX-A: 1\r\n"},
        {"User-Agent: Other\r\n", HTTP_ADDREQ_FLAG_ADD_IF_NEW, ERROR_HTTP_HEADER_ALREADY_EXISTS,
         "User-Agent: KSVClient\r\nX-A: 1\r\n"},
        {"x-a: 3", HTTP_ADDREQ_FLAG_REPLACE, 0, "User-Agent: KSVClient\r\nX-A: 3\r\n"},
        {"X-B: 1", HTTP_ADDREQ_FLAG_REPLACE, ERROR_HTTP_HEADER_NOT_FOUND, "User-Agent: KSVClient\r\nX-A: 3\r\n"},
        {"X-B: 1", HTTP_ADDREQ_FLAG_REPLACE | HTTP_ADDREQ_FLAG_ADD, 0, "User-Agent: KSVClient\r\nX-A: 3\r\nX-B: 1\r\n"},
        {"X-A:", HTTP_ADDREQ_FLAG_REPLACE, 0, "User-Agent: KSVClient\r\nX-B: 1\r\n"},
        {"X-B: 2", HTTP_ADDREQ_FLAG_COALESCE_WITH_COMMA, 0, "User-Agent: KSVClient\r\nX-B: 1, 2\r\n"},
        {"X-C: a\r\nX-C: b\r\n", HTTP_ADDREQ_FLAG_ADD, 0, "User-Agent: KSVClient\r\nX-B: 1, 2\r\nX-C: a\r\nX-C: b\r\n"},
        {"no colon here", HTTP_ADDREQ_FLAG_ADD, ERROR_HTTP_INVALID_HEADER,
         "User-Agent: KSVClient\r\nX-B: 1, 2\r\nX-C: a\r\nX-C: b\r\n"},
    };
    for (auto& c : cases) {
        BOOL ok = add(c.text, c.flags);
        EXPECT_EQ(ok, c.error == 0) << c.text;
        if (!ok) {
            EXPECT_EQ(GetLastError(), c.error) << c.text;
        }
        // The expected text is completed with the request line in front and the blank line that
        // ends the head.
        EXPECT_EQ(headers(), std::string("GET / HTTP/1.0\r\n") + c.after + "\r\n") << c.text;
    }
    // A line break inside a value starts a header of its own; it cannot slip into the request line.
    ASSERT_TRUE(add("X-D: x\rInjected: y", HTTP_ADDREQ_FLAG_ADD));
    ASSERT_TRUE(HttpSendRequestA(request_, nullptr, 0, nullptr, 0));
    ASSERT_TRUE(emu.WaitRequests(1));
    auto r = emu.Requests().at(0);
    EXPECT_EQ(r.Values("X-C"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(r.Values("Injected"), std::vector<std::string>{"y"});
    EXPECT_EQ(r.Values("X-D"), std::vector<std::string>{"x"});
}

TEST_F(InetTest, EmptyCutAndMissingReplies) {
    Emulator emu;
    // The "/cut" route announces 100000 bytes and stops after 1000, while "/open" gives no length,
    // so only the closing of the connection marks its end.
    ASSERT_TRUE(emu.Start(R"({"routes":{"/empty":[{"body":""}],"/none":[{"close_without_reply":true}],
        "/cut":[{"body_size":100000,"cut_after":1000}],"/open":[{"body":"until close","content_length":null}]}})"));
    // A cut body shows up only while reading: the send succeeds, the 1000 bytes are delivered, and
    // then the read fails. Without an announced length the same closing is a normal end, with the
    // 11 bytes of "until close".
    struct Case {
        const char* path;
        DWORD sendError;  // 0: the send works
        size_t bodySize;
        DWORD readError;
    } cases[] = {
        {"/empty", 0, 0, 0},
        {"/none", ERROR_HTTP_INVALID_SERVER_RESPONSE, 0, 0},
        {"/cut", 0, 1000, ERROR_INTERNET_CONNECTION_ABORTED},
        {"/open", 0, 11, 0},
    };
    for (auto& c : cases) {
        ASSERT_TRUE(Open(emu.Port(), "GET", c.path));
        BOOL sent = HttpSendRequestA(request_, nullptr, 0, nullptr, 0);
        EXPECT_EQ(sent, c.sendError == 0) << c.path;
        if (!sent) {
            EXPECT_EQ(GetLastError(), c.sendError) << c.path;
        } else {
            EXPECT_EQ(ReadAll(request_).size(), c.bodySize) << c.path;
            EXPECT_EQ(lastReadError_, c.readError) << c.path;
        }
        // Closing the session closes the connection and the request too, so all three members are
        // cleared to keep TearDown from closing them again.
        InternetCloseHandle(session_);
        session_ = connect_ = request_ = nullptr;
    }
}

TEST_F(InetTest, FailuresBeforeAnyExchange) {
    std::string out;
    // Each row fails at a different point: looking up the name, reaching an address outside the
    // machine, and connecting to a local port without a listener.
    struct Case {
        const char* server;
        unsigned short port;
        DWORD error;
    } cases[] = {
        {"no-such-device.invalid", 80, ERROR_INTERNET_NAME_NOT_RESOLVED},
        {"10.20.30.40", 80, ERROR_INTERNET_CANNOT_CONNECT},  // outside loopback: refused here
        {"127.0.0.1", 1, ERROR_INTERNET_CANNOT_CONNECT},     // nobody listens
    };
    for (auto& c : cases) {
        ASSERT_TRUE(Open(c.port, "GET", "/", 0, "HTTP/1.0", nullptr, nullptr, INTERNET_OPEN_TYPE_DIRECT, c.server));
        DWORD retries = 0;
        // A new session retries five times by default; with none, each row makes a single attempt
        // and stays well inside the time limit below.
        ASSERT_TRUE(InternetSetOptionA(request_, INTERNET_OPTION_CONNECT_RETRIES, &retries, sizeof retries));
        auto start = Clock::now();
        EXPECT_FALSE(HttpSendRequestA(request_, nullptr, 0, nullptr, 0)) << c.server;
        EXPECT_EQ(GetLastError(), c.error) << c.server;
        EXPECT_LT(MsSince(start), 5000) << c.server;
        InternetCloseHandle(session_);
        session_ = connect_ = request_ = nullptr;
    }
    // A handle value that was never given out is refused before any connection is tried.
    EXPECT_EQ(InternetConnectA(reinterpret_cast<HINTERNET>(0x1234), "127.0.0.1", 80, nullptr, nullptr,
                               INTERNET_SERVICE_HTTP, 0, 0),
              nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(InetTest, ConnectAndReceiveTimeOutsEndTheCall) {
    Emulator silent, slow;
    Emulator::Options never;
    // This emulator never accepts a connection, so the attempt to connect can only end through the
    // time-out.
    never.neverAccept = true;
    ASSERT_TRUE(silent.Start(never));
    ASSERT_TRUE(slow.Start(R"({"responses":[{"delay_ms":4000,"body":"late"}]})"));

    ASSERT_TRUE(Open(silent.Port(), "GET", "/"));
    DWORD timeout = 300, retries = 1;
    // The options are set on the session after the connection and the request were opened, and
    // must still apply to that request.
    ASSERT_TRUE(InternetSetOptionA(session_, INTERNET_OPTION_CONNECT_TIMEOUT, &timeout, sizeof timeout));
    ASSERT_TRUE(InternetSetOptionA(session_, INTERNET_OPTION_CONNECT_RETRIES, &retries, sizeof retries));
    auto start = Clock::now();
    EXPECT_FALSE(HttpSendRequestA(request_, nullptr, 0, nullptr, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_TIMEOUT));
    // One retry means two attempts, 2 × 300 = 600 ms. The lower bound leaves some room for timer
    // inaccuracy and still rules out a single attempt.
    EXPECT_GE(MsSince(start), 550) << "two attempts of 300 ms";
    EXPECT_LT(MsSince(start), 3000);
    InternetCloseHandle(session_);

    ASSERT_TRUE(Open(slow.Port(), "GET", "/"));
    timeout = 500;
    // This time the option is set on the connection, again with the request already open.
    ASSERT_TRUE(InternetSetOptionA(connect_, INTERNET_OPTION_RECEIVE_TIMEOUT, &timeout, sizeof timeout));
    start = Clock::now();
    EXPECT_FALSE(HttpSendRequestA(request_, nullptr, 0, nullptr, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_TIMEOUT));
    // The limit lies below the reply's delay of 4000 ms, so the call cannot have ended by waiting
    // for the reply.
    EXPECT_LT(MsSince(start), 3000);
}

TEST_F(InetTest, ClosingFromAnotherThreadFailsTheBlockedCall) {
    Emulator emu;
    ASSERT_TRUE(emu.Start(R"({"routes":{"/wait":[{"delay_ms":8000}],
        "/slow":[{"body_size":100000,"chunk_size":1000,"chunk_delay_ms":200}]}})"));
    // The session handle closes while the request waits for its reply (as a watchdog would).
    ASSERT_TRUE(Open(emu.Port(), "GET", "/wait"));
    // Written by the worker threads and read here, hence atomic. The result starts as TRUE so that
    // only a call that really failed passes the check.
    std::atomic<DWORD> error{0};
    std::atomic<BOOL> result{TRUE};
    auto start = Clock::now();
    std::thread caller([&] {
        result = HttpSendRequestA(request_, nullptr, 0, nullptr, 0);
        // The last error belongs to the thread that made the call, so it must be fetched here and
        // not after the join.
        error = GetLastError();
    });
    // Once the emulator has the request, the other thread is waiting for the delayed reply, so the
    // close hits a call in progress.
    ASSERT_TRUE(emu.WaitRequests(1));
    EXPECT_TRUE(InternetCloseHandle(session_));
    caller.join();
    EXPECT_FALSE(result.load());
    EXPECT_EQ(error.load(), static_cast<DWORD>(ERROR_INTERNET_OPERATION_CANCELLED));
    // Half of the scripted delay of 8000 ms: the call must have been woken by the close and not by
    // the reply.
    EXPECT_LT(MsSince(start), 4000);
    EXPECT_FALSE(InternetCloseHandle(request_)) << "it closed with its session";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // Every handle of this chain is closed, so the members are cleared before the next part opens
    // new ones.
    session_ = connect_ = request_ = nullptr;

    // The request handle itself closes during a slow read.
    ASSERT_TRUE(Open(emu.Port(), "GET", "/slow"));
    ASSERT_TRUE(HttpSendRequestA(request_, nullptr, 0, nullptr, 0));
    start = Clock::now();
    std::thread reader([&] {
        // The buffer takes the whole body, which arrives as 100 pieces 200 ms apart, about 20
        // seconds, so the read is still busy when the handle closes.
        std::vector<char> buf(100000);
        DWORD got = 0;
        result = InternetReadFile(request_, buf.data(), 100000, &got);
        error = GetLastError();
    });
    // Gives the reader time to enter the read; there is no new request here that could be waited
    // for.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(InternetCloseHandle(request_));
    reader.join();
    // Cleared only after the join, because the reader thread uses the member. The session and
    // connection remain for TearDown.
    request_ = nullptr;
    EXPECT_FALSE(result.load());
    EXPECT_EQ(error.load(), static_cast<DWORD>(ERROR_INTERNET_OPERATION_CANCELLED));
    EXPECT_LT(MsSince(start), 4000);
}

// What the status callback saw. The two lists grow together, so one index describes the same
// notification in both, and the lock covers both.
struct Seen {
    std::mutex lock;
    std::vector<DWORD> statuses;
    std::vector<std::string> texts;
};
// The callback is a plain function, so it reaches the test's record through this pointer. While it
// is null, notifications are ignored.
Seen* g_seen = nullptr;

// Takes only notifications with context 7, the value the callback test gives to its connection and
// request, so the session's own are left out.
void CALLBACK Record(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
    if (context != 7 || !g_seen) return;
    std::lock_guard<std::mutex> guard(g_seen->lock);
    g_seen->statuses.push_back(status);
    // The info pointer is read as text only for these four statuses. The others store an empty
    // string, which keeps the two lists in step.
    bool text = status == INTERNET_STATUS_RESOLVING_NAME || status == INTERNET_STATUS_NAME_RESOLVED ||
                status == INTERNET_STATUS_CONNECTING_TO_SERVER || status == INTERNET_STATUS_CONNECTED_TO_SERVER;
    g_seen->texts.push_back(text && info ? static_cast<const char*>(info) : "");
}

TEST_F(InetTest, StatusCallbackSequence) {
    Emulator emu;
    ASSERT_TRUE(emu.Start(R"({"responses":[{"body":"hello"}]})"));
    Seen seen;
    g_seen = &seen;
    session_ = InternetOpenA("KSVClient", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    ASSERT_EQ(InternetSetStatusCallback(session_, Record), nullptr);
    // Setting a callback returns the previous one: null the first time, Record the second.
    EXPECT_EQ(InternetSetStatusCallback(session_, Record), Record);
    connect_ = InternetConnectA(session_, "localhost", emu.Port(), nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 7);
    request_ = HttpOpenRequestA(connect_, "POST", "/x", "HTTP/1.0", nullptr, nullptr, 0, 7);
    ASSERT_TRUE(HttpSendRequestA(request_, nullptr, 0, const_cast<char*>("abc"), 3));
    EXPECT_EQ(ReadAll(request_), "hello");
    // The request and the connection are closed while the record is still attached, because their
    // closing notifications are part of the expected sequence.
    EXPECT_TRUE(InternetCloseHandle(request_));
    EXPECT_TRUE(InternetCloseHandle(connect_));
    request_ = connect_ = nullptr;
    // Detached before the record is read and before it goes out of scope; TearDown still closes
    // the session, on which the callback remains set.
    g_seen = nullptr;
    // Reads that wait for the network add 40/41 pairs before the closing ones.
    std::vector<DWORD> want = {60, 60, 10, 11, 20, 21, 30, 31, 40, 41};
    // The ten fixed entries at the start and the four at the end must not overlap, so at least 14
    // are needed before the lists are cut up.
    ASSERT_GE(seen.statuses.size(), want.size() + 4);
    EXPECT_EQ(std::vector<DWORD>(seen.statuses.begin(), seen.statuses.begin() + want.size()), want);
    EXPECT_EQ(std::vector<DWORD>(seen.statuses.end() - 4, seen.statuses.end()), (std::vector<DWORD>{50, 51, 70, 70}));
    for (size_t i = want.size(); i + 4 < seen.statuses.size(); i += 2)
        EXPECT_EQ(seen.statuses[i] * 100 + seen.statuses[i + 1], 4041u) << i;
    // Entries 0 and 1 come from creating the connection and the request. The name resolution
    // follows with the host name, then the address found, and the connection attempt names that
    // address.
    EXPECT_EQ(seen.texts[2], "localhost");
    EXPECT_EQ(seen.texts[3], "127.0.0.1");
    EXPECT_EQ(seen.texts[4], "127.0.0.1");
    EXPECT_EQ(InternetSetStatusCallback(reinterpret_cast<HINTERNET>(0x99), Record), INTERNET_INVALID_STATUS_CALLBACK);
}

TEST_F(InetTest, BasicAuthenticationAnswersAChallengeWithTheConnectionsCredentials) {
    Emulator emu;
    ASSERT_TRUE(emu.Start(R"({"responses":[{"basic":{"user":"admin","password":"p:ss w0rd"},"body":"in"}]})"));
    ASSERT_TRUE(Open(emu.Port(), "POST", "/ScanBox.cgi", 0, "HTTP/1.0", "admin", "p:ss w0rd"));
    ASSERT_TRUE(HttpSendRequestA(request_, nullptr, 0, const_cast<char*>("<a/>"), 4));
    EXPECT_EQ(StatusNumber(), 200u);
    EXPECT_EQ(ReadAll(request_), "in");
    ASSERT_TRUE(emu.WaitRequests(2));
    auto reqs = emu.Requests();
    // One send by the caller produced two requests: one without credentials, and a second after
    // the challenge.
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_TRUE(reqs[0].Values("Authorization").empty()) << "nothing before the challenge";
    // The expected value is computed outside the tested code. The password contains a colon and a
    // space, so only the first colon separates it from the user name.
    std::string expected = "Basic " + plenaro_test::CommandOutputLine(
                                          "python3 -c \"import base64;print(base64.b64encode(b'admin:p:ss w0rd').decode())\"");
    EXPECT_EQ(reqs[1].Values("Authorization"), std::vector<std::string>{expected});
    // The repeated request must carry the body again, not just the headers.
    EXPECT_EQ(reqs[1].body, "<a/>");

    // The next request of the connection carries them at once; a streamed one too.
    InternetCloseHandle(request_);
    // A new request on the same connection, since the accepted credentials are remembered there
    // and not in the request.
    request_ = HttpOpenRequestA(connect_, "POST", "/ScanBox.cgi", "HTTP/1.0", nullptr, nullptr, 0, 1);
    ASSERT_TRUE(BeginStream(4));
    DWORD written = 0;
    ASSERT_TRUE(InternetWriteFile(request_, "<b/>", 4, &written));
    ASSERT_TRUE(HttpEndRequestA(request_, nullptr, 0, 1));
    EXPECT_EQ(StatusNumber(), 200u);
    ASSERT_TRUE(emu.WaitRequests(3));
    // The third entry is the streamed request itself, so it carried the credentials without
    // another challenge.
    EXPECT_EQ(emu.Requests().at(2).Values("Authorization"), std::vector<std::string>{expected});
}

TEST_F(InetTest, StreamedRequestAskedForCredentialsIsToBeSentAgain) {
    Emulator emu;
    ASSERT_TRUE(emu.Start(R"({"responses":[{"basic":{"user":"u","password":"p"},"body":"in"}]})"));
    ASSERT_TRUE(Open(emu.Port(), "POST", "/x", 0, "HTTP/1.0", "u", "p"));
    // The body of a streamed request is not repeated by the library. The first round ends with
    // ERROR_INTERNET_FORCE_RETRY, and the caller must go through begin, write and end again on the
    // same handle; the second round then carries the credentials.
    for (int attempt = 0; attempt < 2; ++attempt) {
        ASSERT_TRUE(BeginStream(2));
        DWORD written = 0;
        ASSERT_TRUE(InternetWriteFile(request_, "ab", 2, &written));
        BOOL ended = HttpEndRequestA(request_, nullptr, 0, 1);
        if (attempt == 0) {
            EXPECT_FALSE(ended);
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_FORCE_RETRY));
        } else {
            EXPECT_TRUE(ended);
        }
    }
    EXPECT_EQ(StatusNumber(), 200u);
    EXPECT_EQ(ReadAll(request_), "in");
}

TEST_F(InetTest, NoCredentialsLeaveTheChallengeToTheCaller) {
    Emulator emu;
    ASSERT_TRUE(emu.Start(R"({"responses":[{"basic":{"user":"u","password":"p"}}]})"));
    ASSERT_TRUE(Open(emu.Port(), "GET", "/"));
    // A reply with status 401 is still a completed exchange, so the send succeeds and the caller
    // reads the challenge from the headers.
    ASSERT_TRUE(HttpSendRequestA(request_, nullptr, 0, nullptr, 0));
    EXPECT_EQ(StatusNumber(), 401u);
    EXPECT_EQ(Query(HTTP_QUERY_WWW_AUTHENTICATE), "Basic realm=\"device\"");
    ASSERT_TRUE(emu.WaitRequests(1));
    // Without credentials there is nothing to try again with, so only one request goes out.
    EXPECT_EQ(emu.Requests().size(), 1u);
}

TEST_F(InetTest, SelfSignedHttpsIsRefusedUnlessItsRootIsTrusted) {
    auto cert = Root() / "device.crt", key = Root() / "device.key";
    ASSERT_TRUE(plenaro_test::MakeSelfSignedCertificate(cert, key));
    Emulator emu;
    Emulator::Options o;
    o.script = R"({"responses":[{"body":"secret"}]})";
    o.tlsCert = cert.string();
    o.tlsKey = key.string();
    ASSERT_TRUE(emu.Start(o));
    // The connection uses the name "localhost" instead of the default address; the certificate
    // matches it, as the successful request further down shows.
    ASSERT_TRUE(Open(emu.Port(), "GET", "/", INTERNET_FLAG_SECURE, "HTTP/1.0", nullptr, nullptr,
                     INTERNET_OPEN_TYPE_DIRECT, "localhost"));
    EXPECT_FALSE(HttpSendRequestA(request_, nullptr, 0, nullptr, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_INVALID_CA));
    // The flags that would skip checks change nothing.
    InternetCloseHandle(request_);
    request_ = HttpOpenRequestA(connect_, "GET", "/", "HTTP/1.0", nullptr, nullptr,
                                INTERNET_FLAG_SECURE | INTERNET_FLAG_IGNORE_CERT_CN_INVALID |
                                    INTERNET_FLAG_IGNORE_CERT_DATE_INVALID, 1);
    EXPECT_FALSE(HttpSendRequestA(request_, nullptr, 0, nullptr, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_INVALID_CA));

    // The request that was just refused is sent again unchanged. Trust added later applies to it,
    // and a failed send leaves its handle usable.
    PlatTestTrustRootCertificates(cert.c_str());
    ASSERT_TRUE(HttpSendRequestA(request_, nullptr, 0, nullptr, 0)) << GetLastError();
    EXPECT_EQ(ReadAll(request_), "secret");
    InternetCloseHandle(session_);
    session_ = connect_ = request_ = nullptr;

    // Trusted, but the name does not match the certificate.
    std::filesystem::create_directories(DriveC("Windows/System32/drivers/etc"));
    // The name is mapped to the local machine through the hosts file of the test's own drive. Its
    // directories are created first because the stream would not create them.
    std::ofstream(DriveC("Windows/System32/drivers/etc/hosts")) << "127.0.0.1 device.example\n";
    ASSERT_TRUE(Open(emu.Port(), "GET", "/", INTERNET_FLAG_SECURE, "HTTP/1.0", nullptr, nullptr,
                     INTERNET_OPEN_TYPE_DIRECT, "device.example"));
    EXPECT_FALSE(HttpSendRequestA(request_, nullptr, 0, nullptr, 0));
    // The trusted root is accepted, and the name mismatch is reported with an error of its own.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_SEC_CERT_CN_INVALID));
}

// Adds the registry side of the proxy settings, and a request helper that starts with a fresh
// session each time.
class ProxyTest : public InetTest {
protected:
    // Writes all three values on every call, so nothing from an earlier setting remains.
    void SetProxy(DWORD enable, const std::string& server, const std::string& override_) {
        HKEY key;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings",
                                  0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExW(key, u"ProxyEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&enable), sizeof enable);
        // Widens byte by byte, which is right only for ASCII text such as the addresses used here.
        std::u16string s(server.begin(), server.end()), o(override_.begin(), override_.end());
        // The size is given in bytes and includes the terminating zero, hence one more character,
        // times two.
        RegSetValueExW(key, u"ProxyServer", 0, REG_SZ, reinterpret_cast<const BYTE*>(s.c_str()),
                       static_cast<DWORD>((s.size() + 1) * 2));
        RegSetValueExW(key, u"ProxyOverride", 0, REG_SZ, reinterpret_cast<const BYTE*>(o.c_str()),
                       static_cast<DWORD>((o.size() + 1) * 2));
        RegCloseKey(key);
    }
    // Performs one complete GET. The reply is read and dropped, because the tests judge by which
    // emulator recorded the request.
    void Get(unsigned short port, DWORD access, const char* server = "127.0.0.1") {
        ASSERT_TRUE(Open(port, "GET", "/dev", 0, "HTTP/1.0", nullptr, nullptr, access, server));
        ASSERT_TRUE(HttpSendRequestA(request_, nullptr, 0, nullptr, 0)) << GetLastError();
        ReadAll(request_);
        InternetCloseHandle(session_);
        session_ = connect_ = request_ = nullptr;
    }
};

TEST_F(ProxyTest, PreconfiguredProxyComesFromTheRegistryNeverFromTheEnvironment) {
    Emulator device, proxy, envProxy;
    ASSERT_TRUE(device.Start(R"({"responses":[{"body":"device"}]})"));
    ASSERT_TRUE(proxy.Start(R"({"responses":[{"body":"proxy"}]})"));
    ASSERT_TRUE(envProxy.Start(R"({"responses":[{"body":"env"}]})"));
    std::string envUrl = "http://127.0.0.1:" + std::to_string(envProxy.Port());
    // Every variable points to an emulator that must stay unused, so a look at the environment
    // would leave a trace there.
    for (const char* v : {"http_proxy", "HTTP_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"}) setenv(v, envUrl.c_str(), 1);
    // An exclusion list could keep local addresses away from that proxy and hide the very use this
    // test looks for.
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");

    Get(device.Port(), INTERNET_OPEN_TYPE_PRECONFIG);  // no settings: direct
    SetProxy(0, "127.0.0.1:" + std::to_string(proxy.Port()), "");
    Get(device.Port(), INTERNET_OPEN_TYPE_PRECONFIG);  // switched off: direct
    // A list by scheme: plain HTTP must take the first entry. The entry for HTTPS leads to a port
    // where nobody listens, so picking it would fail the request.
    SetProxy(1, "http=127.0.0.1:" + std::to_string(proxy.Port()) + ";https=127.0.0.1:1", "");
    Get(device.Port(), INTERNET_OPEN_TYPE_PRECONFIG);  // through the proxy
    Get(device.Port(), INTERNET_OPEN_TYPE_DIRECT);
    SetProxy(1, "127.0.0.1:" + std::to_string(proxy.Port()), "<local>;127.0.0.*");
    Get(device.Port(), INTERNET_OPEN_TYPE_PRECONFIG);  // bypassed
    Get(device.Port(), INTERNET_OPEN_TYPE_PRECONFIG, "localhost");  // <local>: a name without a dot
    // The environment belongs to the whole process, so the variables are removed again before
    // other tests run.
    for (const char* v : {"http_proxy", "HTTP_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"}) unsetenv(v);

    EXPECT_TRUE(device.WaitRequests(5));
    // Six requests were made and one of them went to the proxy, which answered it itself, so the
    // device saw five.
    EXPECT_EQ(device.Requests().size(), 5u);
    ASSERT_TRUE(proxy.WaitRequests(1));
    auto viaProxy = proxy.Requests();
    ASSERT_EQ(viaProxy.size(), 1u);
    // A proxy is sent the full address, because the path alone would not tell it which server is
    // meant.
    EXPECT_EQ(viaProxy[0].target, "http://127.0.0.1:" + std::to_string(device.Port()) + "/dev");
    EXPECT_TRUE(viaProxy[0].Values("Proxy-Connection").empty());
    EXPECT_TRUE(envProxy.Requests().empty());
}

TEST_F(InetTest, OptionsAndConnectedState) {
    session_ = InternetOpenW(u"KSVClient", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    ASSERT_NE(session_, nullptr);
    // The set values differ from the initial ones, so a value that was not stored or not handed on
    // cannot pass unnoticed.
    struct Case {
        DWORD option, initial, set;
    } cases[] = {
        {INTERNET_OPTION_CONNECT_TIMEOUT, 60000, 10000},    {INTERNET_OPTION_CONNECT_RETRIES, 5, 0},
        {INTERNET_OPTION_CONTROL_SEND_TIMEOUT, 30000, 60000}, {INTERNET_OPTION_DATA_SEND_TIMEOUT, 30000, 60000},
        {INTERNET_OPTION_CONTROL_RECEIVE_TIMEOUT, 30000, 60000}, {INTERNET_OPTION_DATA_RECEIVE_TIMEOUT, 30000, 60000},
    };
    for (auto& c : cases) {
        DWORD v = 0, len = sizeof v;
        ASSERT_TRUE(InternetQueryOptionA(session_, c.option, &v, &len)) << c.option;
        EXPECT_EQ(v, c.initial) << c.option;
        ASSERT_TRUE(InternetSetOptionA(session_, c.option, const_cast<DWORD*>(&c.set), sizeof(DWORD)));
        // A length other than that of a DWORD is refused. The value set just before must survive,
        // which the connection opened below confirms.
        EXPECT_FALSE(InternetSetOptionA(session_, c.option, const_cast<DWORD*>(&c.set), 2));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_BAD_OPTION_LENGTH));
    }
    // Opened after the session's options were changed, so that it has new values to take over.
    connect_ = InternetConnectW(session_, u"127.0.0.1", 80, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 1);
    for (auto& c : cases) {
        DWORD v = 0, len = sizeof v;
        ASSERT_TRUE(InternetQueryOptionA(connect_, c.option, &v, &len));
        EXPECT_EQ(v, c.set) << "a connection takes its session's values";
    }
    // A length of 2 is too small for the type. The failed query puts the needed 4 into the same
    // variable, which the next call then uses.
    DWORD type = 0, len = 2;
    EXPECT_FALSE(InternetQueryOptionA(connect_, INTERNET_OPTION_HANDLE_TYPE, &type, &len));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(len, 4u);
    ASSERT_TRUE(InternetQueryOptionA(connect_, INTERNET_OPTION_HANDLE_TYPE, &type, &len));
    EXPECT_EQ(type, static_cast<DWORD>(INTERNET_HANDLE_TYPE_CONNECT_HTTP));
    WCHAR agent[32];
    // The wide query also counts in bytes, so the size of the whole array is passed and not its
    // number of characters.
    len = sizeof agent;
    ASSERT_TRUE(InternetQueryOptionW(session_, INTERNET_OPTION_USER_AGENT, agent, &len));
    EXPECT_EQ(std::u16string(agent), u"KSVClient");
    DWORD bogus = 0;
    len = sizeof bogus;
    EXPECT_FALSE(InternetQueryOptionA(session_, 9999, &bogus, &len));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_INVALID_OPTION));

    DWORD state = 0;
    len = sizeof state;
    // This option belongs to no session, so it is used with a null handle.
    ASSERT_TRUE(InternetQueryOptionA(nullptr, INTERNET_OPTION_CONNECTED_STATE, &state, &len));
    EXPECT_EQ(state, static_cast<DWORD>(INTERNET_STATE_CONNECTED));
    // Setting the state takes a structure of state and flags, while the query returns just a
    // DWORD.
    INTERNET_CONNECTED_INFO info{INTERNET_STATE_DISCONNECTED_BY_USER, 0};
    ASSERT_TRUE(InternetSetOptionA(nullptr, INTERNET_OPTION_CONNECTED_STATE, &info, sizeof info));
    ASSERT_TRUE(InternetQueryOptionA(nullptr, INTERNET_OPTION_CONNECTED_STATE, &state, &len));
    EXPECT_EQ(state, static_cast<DWORD>(INTERNET_STATE_DISCONNECTED_BY_USER));
    // The state is not tied to a handle, so closing the session would not bring it back; it is set
    // to connected again here.
    info = {INTERNET_STATE_CONNECTED, 0};
    ASSERT_TRUE(InternetSetOptionA(nullptr, INTERNET_OPTION_CONNECTED_STATE, &info, sizeof info));
}

}  // namespace
