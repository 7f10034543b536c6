// Replies handed over by the canned-reply hook (the fuzz target's way in): chunked and announced
// bodies, a reply cut short, headers by index, and the hook's own limits.
#include <windows.h>
#include <wininet.h>

#include <string>

#include "machine.h"
#include "plat/test_inet.h"

namespace {

// Feeds canned reply bytes to the HTTP client calls and checks what a caller gets back: whether
// the send succeeds, the status, the raw headers, the body and the error that ends a read. SetUp
// opens one session that each Get in a test shares, and TearDown closes it before the machine goes
// away. Get hands the reply to the hook first, then connects, sends, queries and reads, and closes
// its own request and connection.
class InetReplyTest : public plenaro_test::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        session_ = InternetOpenA("test", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
        ASSERT_NE(session_, nullptr);
    }
    void TearDown() override {
        InternetCloseHandle(session_);
        MachineTest::TearDown();
    }
    // Sends a GET with the reply canned; the body read in pieces of `piece` bytes, the error of a
    // failed read.
    struct Result {
        BOOL sent = FALSE;
        DWORD sendError = 0, status = 0, readError = 0;
        std::string body, headers;
    };
    // The default piece of 3 is smaller than most bodies here, so "hello" takes at least two reads
    // and the reader must keep its place between calls, also across chunk borders.
    Result Get(const std::string& reply, const char* version = "HTTP/1.1", size_t piece = 3) {
        Result r;
        EXPECT_TRUE(PlatTestInetCannedReply(reply.data(), reply.size()));
        HINTERNET c = InternetConnectA(session_, "127.0.0.1", 8080, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
        HINTERNET q = HttpOpenRequestA(c, "GET", "/x", version, nullptr, nullptr, INTERNET_FLAG_RELOAD, 0);
        r.sent = HttpSendRequestA(q, nullptr, 0, nullptr, 0);
        if (!r.sent) r.sendError = GetLastError();
        if (r.sent) {
            DWORD len = sizeof r.status;
            HttpQueryInfoA(q, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &r.status, &len, nullptr);
            char raw[1024] = {};
            len = sizeof raw;
            // On success the length comes back without the terminating null, so the assigned
            // string holds the header text alone.
            if (HttpQueryInfoA(q, HTTP_QUERY_RAW_HEADERS_CRLF, raw, &len, nullptr)) r.headers.assign(raw, len);
            std::string buf(piece, '\0');
            // The bound ends the test even if the reads never report an end.
            for (int i = 0; i < 100000; ++i) {
                DWORD got = 0;
                if (!InternetReadFile(q, buf.data(), DWORD(piece), &got)) {
                    r.readError = GetLastError();
                    break;
                }
                // A successful read of zero bytes is the end of the body. A failed read leaves the
                // loop above with its error, and the bytes gathered so far stay in the result.
                if (got == 0) break;
                r.body.append(buf.data(), got);
            }
        }
        InternetCloseHandle(q);
        InternetCloseHandle(c);
        return r;
    }
    HINTERNET session_ = nullptr;
};

TEST_F(InetReplyTest, BodiesOfEveryKind) {
    struct Case {
        const char* name;
        std::string reply;
        DWORD status;
        std::string body;
        DWORD readError;
    } const cases[] = {
        {"announced", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloEXTRA", 200, "hello", 0},
        {"unannounced", "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n<a>b</a>", 200, "<a>b</a>", 0},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n3;ext=1\r\n ab\r\n0\r\n\r\n", 200,
         "hello ab", 0},
        {"cut short", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort", 200, "short",
         DWORD(ERROR_INTERNET_CONNECTION_ABORTED)},
        {"after 100 Continue", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 404 Not Found\r\nContent-Length: 2\r\n\r\nno", 404,
         "no", 0},
    };
    // In the chunked case the sizes 5 and 3 give "hello" and " ab", joined to "hello ab"; the
    // ";ext=1" after a size is skipped.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Result r = Get(c.reply);
        ASSERT_TRUE(r.sent) << r.sendError;
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, c.body);
        EXPECT_EQ(r.readError, c.readError);
    }
    // The raw headers run from the status line through the blank line, and the chunk framing stays
    // out of them.
    Result r = Get("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nX-A: 1\r\n\r\n0\r\n\r\n");
    EXPECT_EQ(r.headers, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nX-A: 1\r\n\r\n");
}

TEST_F(InetReplyTest, ReplyThatIsNoHttpFails) {
    Result r = Get("not a status line\r\n\r\n");
    EXPECT_FALSE(r.sent);
    EXPECT_EQ(r.sendError, DWORD(ERROR_HTTP_INVALID_SERVER_RESPONSE));
    r = Get("");
    EXPECT_FALSE(r.sent);
}

TEST_F(InetReplyTest, HookLimits) {
    std::string big(PLAT_TEST_CANNED_REPLY_MAX + 1, 'x');
    EXPECT_FALSE(PlatTestInetCannedReply(big.data(), big.size()));
    // A reply of the largest size arrives whole.
    std::string head = "HTTP/1.0 200 OK\r\n\r\n";
    // The head takes 19 bytes, so head and body together are exactly the maximum.
    std::string body(PLAT_TEST_CANNED_REPLY_MAX - head.size(), 'b');
    // One odd byte in the middle shows pieces that arrive out of place, which a uniform body would
    // hide.
    body[body.size() / 2] = 'm';
    Result r = Get(head + body, "HTTP/1.0", 4096);
    ASSERT_TRUE(r.sent) << r.sendError;
    EXPECT_EQ(r.body.size(), body.size());
    // Compared as a bool so that a failure doesn't print both bodies.
    EXPECT_TRUE(r.body == body);
    EXPECT_TRUE(PlatTestInetCannedReply(nullptr, 0));
}

}  // namespace
