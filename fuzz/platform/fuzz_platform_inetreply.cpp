// Arbitrary bytes as an HTTP server's reply, read through the internet API: status line, headers
// (raw, single, by index, as numbers), bodies of announced or unannounced length and chunked ones.
// The layer's canned-reply hook hands the bytes over a socket pair, so no server is reached.
// Input: one byte of switches, then the reply.
#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_machine.h"
#include "plat/test_inet.h"

namespace {

HINTERNET g_session = nullptr;

// The size protocol of HttpQueryInfoA: a query without room gives the size with the terminating
// zero, and a query with exactly that room gives the text and its length without it.
void QueryText(HINTERNET request, DWORD level, const char* custom) {
    char probe[64] = {};
    if (custom) std::strcpy(probe, custom);
    DWORD need = 0;
    if (HttpQueryInfoA(request, level, custom ? probe : nullptr, &need, nullptr)) std::abort();
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return;
    if (need == 0) std::abort();
    // A custom query's buffer holds the header's name on the way in.
    size_t room = std::max<size_t>(need, custom ? std::strlen(custom) + 1 : 0);
    std::vector<char> buf(room + 8, '\x5A');
    if (custom) std::strcpy(buf.data(), custom);
    DWORD len = need;
    if (!HttpQueryInfoA(request, level, buf.data(), &len, nullptr)) std::abort();
    if (len != need - 1 || buf[len] != 0) std::abort();
    for (size_t i = room; i < buf.size(); ++i)
        if (buf[i] != '\x5A') std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    PlatTestReset(FuzzRoot().c_str());
    g_session = InternetOpenA("fuzz", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    return g_session ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size - 1 > PLAT_TEST_CANNED_REPLY_MAX) return 0;
    const unsigned flags = data[0];
    // A HEAD goes without data: with data the layer reads it as a custom verb with a body.
    const bool head = flags & 1, http11 = flags & 2, post = (flags & 4) && !head, credentials = flags & 8;
    const DWORD piece = 1 + ((flags >> 4) & 7) * 97;  // reads of 1 to 680 bytes
    const bool available = flags & 0x80;
    if (!PlatTestInetCannedReply(data + 1, size - 1)) std::abort();

    HINTERNET connect = InternetConnectA(g_session, "127.0.0.1", 8080, credentials ? "user" : nullptr,
                                         credentials ? "secret" : nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    if (!connect) std::abort();
    HINTERNET request = HttpOpenRequestA(connect, head ? "HEAD" : post ? "POST" : "GET", "/reply.cgi",
                                         http11 ? "HTTP/1.1" : "HTTP/1.0", nullptr, nullptr, INTERNET_FLAG_RELOAD, 0);
    if (!request) std::abort();
    static const char body[] = "<Request/>";
    if (HttpSendRequestA(request, nullptr, 0, post ? const_cast<char*>(body) : nullptr, post ? sizeof body - 1 : 0)) {
        DWORD status = 0, len = sizeof status;
        HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &len, nullptr);
        for (DWORD level : {DWORD(HTTP_QUERY_RAW_HEADERS_CRLF), DWORD(HTTP_QUERY_RAW_HEADERS),
                            DWORD(HTTP_QUERY_STATUS_TEXT), DWORD(HTTP_QUERY_VERSION), DWORD(HTTP_QUERY_CONTENT_TYPE),
                            DWORD(HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_COALESCE)})
            QueryText(request, level, nullptr);
        QueryText(request, HTTP_QUERY_CUSTOM, "Transfer-Encoding");
        // Every Set-Cookie by index: the index moves by one per value found.
        for (DWORD index = 0, last = 0; index < 64; last = index) {
            char value[256];
            DWORD n = sizeof value;
            if (!HttpQueryInfoA(request, HTTP_QUERY_SET_COOKIE, value, &n, &index)) break;
            if (index != last + 1) std::abort();
        }
        // One Content-Length and no Transfer-Encoding: the body cannot be longer.
        ULONGLONG announced = 0;
        len = sizeof announced;
        bool hasLength =
            HttpQueryInfoA(request, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER64, &announced, &len, nullptr);
        char value[64] = {};
        DWORD valueLen = sizeof value, second = 1;
        if (hasLength && HttpQueryInfoA(request, HTTP_QUERY_CONTENT_LENGTH, value, &valueLen, &second)) hasLength = false;
        std::strcpy(value, "Transfer-Encoding");
        valueLen = sizeof value;
        if (hasLength && HttpQueryInfoA(request, HTTP_QUERY_CUSTOM, value, &valueLen, nullptr)) hasLength = false;

        std::vector<char> buf(piece + 8, '\x5A');
        size_t total = 0;
        for (int reads = 0; reads < 100000; ++reads) {
            if (available) {
                DWORD ready = 0;
                if (!InternetQueryDataAvailable(request, &ready, 0, 0)) break;
            }
            DWORD got = 0;
            if (!InternetReadFile(request, buf.data(), piece, &got)) break;
            if (got > piece) std::abort();
            for (size_t i = piece; i < buf.size(); ++i)
                if (buf[i] != '\x5A') std::abort();
            if (got == 0) break;
            total += got;
        }
        // No body byte comes from nowhere: not more than the reply held, none for HEAD, and not
        // past an announced length.
        if (total > size - 1) std::abort();
        if (head && total != 0) std::abort();
        if (hasLength && total > announced) std::abort();
    }
    InternetCloseHandle(request);
    InternetCloseHandle(connect);
    return 0;
}
