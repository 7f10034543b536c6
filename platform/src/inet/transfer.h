#pragma once
// One HTTP exchange over libcurl, driven on the caller's thread step by step (send the head,
// write body pieces, wait for the response head, read the body), so that the internet API can
// stream both ways. Cancel may come from any thread and ends the step under way at once.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace plat::inet {

struct TransferSetup {
    std::string url;                   // scheme://host:port/object
    std::vector<std::string> resolve;  // "host:port:address" entries: the only names libcurl may use
    std::string verb;
    bool http10 = false;
    std::vector<std::string> headers;  // every header line to send, besides Host and Content-Length
    std::string proxy;                 // "http://host:port" or empty for a direct connection
    std::string caFile;                // trusted roots (PEM); empty: the host's default store
    bool hasBody = false;              // a body of bodySize bytes (Content-Length) follows the head
    uint64_t bodySize = 0;
    // Milliseconds without progress; 0 and 0xFFFFFFFF are no limit. The control limits hold for the
    // request head and the wait for the response head, the data limits for the bodies.
    uint32_t connectTimeoutMs = 60000, connectRetries = 5;
    uint32_t sendTimeoutMs = 30000, receiveTimeoutMs = 30000, dataSendTimeoutMs = 30000, dataReceiveTimeoutMs = 30000;
    // Status notifications the exchange itself sees: connecting (20, with the address), connected
    // (21, with the address) and sending (30).
    std::function<void(uint32_t status, const std::string& info)> notify;
    // A test's canned reply: the connection's far end is the layer's own and holds these bytes,
    // then ends; what the request sends is dropped. No server is reached.
    bool canned = false;
    std::string cannedReply;
};

class Transfer {
public:
    explicit Transfer(TransferSetup setup);
    ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // Each returns 0 or a WinINet error code; after a failure every later step returns it again.
    uint32_t SendHead();                             // connects and sends the request head
    uint32_t WriteBody(const void* data, size_t n);  // more of the announced body
    uint32_t WaitResponse();                         // waits for the final response head
    uint32_t ReadBody(void* data, size_t n, size_t& got);  // fills unless the body ends first
    uint32_t WaitData();                                   // until some body is buffered or it ended
    size_t Buffered() const { return rbuf_.size() - rhead_; }

    // Any thread.
    void Cancel();

    uint64_t BodyWritten() const { return uploaded_ + pending_.size() - phead_; }
    bool Connected() const { return connected_; }
    bool Finished() const { return finished_; }
    int Status() const { return status_; }
    // Final response: its status line and header lines, without line ends.
    const std::string& StatusLine() const { return statusLine_; }
    const std::vector<std::string>& ResponseHeaders() const { return responseHeaders_; }
    // The request head as it went out, byte for byte.
    const std::string& SentHead() const { return sentHead_; }
    uint64_t HeadBytesReceived() const { return headBytes_; }

private:
    uint32_t Drive(const std::function<bool()>& done);
    uint32_t Fail(uint32_t code);
    uint32_t MapResult(int code);
    bool TimedOut();
    void Restart();

    static size_t OnRead(char* buf, size_t size, size_t n, void* self);
    static size_t OnWrite(char* buf, size_t size, size_t n, void* self);
    static size_t OnHeader(char* buf, size_t size, size_t n, void* self);
    static int OnDebug(void* easy, int type, char* data, size_t size, void* self);
    static int OnPrereq(void* self, char* primaryIp, char* localIp, int primaryPort, int localPort);
    static int OnOpenSocket(void* self, int purpose, void* address);
    static int CannedSocket(void* address);
    bool ServeCanned(int localPort);

    TransferSetup setup_;
    void* multi_ = nullptr;
    void* easy_ = nullptr;
    void* headerList_ = nullptr;
    void* resolveList_ = nullptr;
    std::atomic<bool> cancelled_{false};
    uint32_t error_ = 0;
    bool finished_ = false;
    int result_ = 0;
    unsigned attempts_ = 0;

    std::atomic<bool> connected_{false};
    bool headOut_ = false, headDone_ = false, refused_ = false;
    std::string pending_;  // body bytes written but not yet taken by libcurl
    size_t phead_ = 0;
    uint64_t uploaded_ = 0;
    bool readPaused_ = false;
    std::string rbuf_;  // body bytes received but not yet read
    size_t rhead_ = 0;
    bool writePaused_ = false;
    int status_ = 0;
    std::string statusLine_;
    std::vector<std::string> responseHeaders_;
    std::string sentHead_;
    uint64_t headBytes_ = 0;
    uint64_t lastActivityMs_ = 0;
    char errorText_[256] = {};  // libcurl's message of the last failure (CURL_ERROR_SIZE)
    int cannedPeer_ = -1;       // the far end of a canned reply's connection
};

}  // namespace plat::inet
