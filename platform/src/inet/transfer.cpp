/*
 * Carries one HTTP exchange on a libcurl multi handle that holds a single easy handle. Each public
 * step hands Drive a goal, and Drive runs libcurl until the goal is met, the exchange ends, or an
 * error, a time-out or a cancel stops it. The callbacks run inside those libcurl calls on the same
 * thread and set the flags and buffers that the goals test. Body bytes pass through one string per
 * direction, each with a read offset, and pausing libcurl holds back whichever side is ahead. The
 * steps belong in order: head, announced body, response head, response body.
 */
#include "inet/transfer.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include <wininet.h>

#include "plat/test_inet.h"
#include "winerror.h"

namespace plat::inet {
namespace {

const size_t kReceiveCap = 4u << 20;  // received bytes held before the sender is paused
const uint32_t kNoLimit = 0xFFFFFFFFu;

// A steady clock, so that setting the system time cannot trip or stretch a time-out.
uint64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Transfers may be created on several threads at once; call_once lets one of them initialise
// libcurl while the others wait.
void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

// The class keeps its libcurl handles as void pointers, so its header needs no curl include; E and
// M cast them back.
CURL* E(void* p) { return static_cast<CURL*>(p); }
CURLM* M(void* p) { return static_cast<CURLM*>(p); }

bool StartsWithNoCase(const std::string& s, const char* prefix) {
    size_t n = std::strlen(prefix);
    return s.size() >= n && strncasecmp(s.data(), prefix, n) == 0;
}

}  // namespace

// Sets every option and queues the exchange, but no traffic starts until the first Drive. libcurl
// refers to the two string lists, errorText_ and this object without copying them, so they must
// stay in place for as long as the easy handle lives.
Transfer::Transfer(TransferSetup setup) : setup_(std::move(setup)) {
    GlobalInit();
    multi_ = curl_multi_init();
    easy_ = curl_easy_init();
    CURL* e = E(easy_);
    curl_easy_setopt(e, CURLOPT_URL, setup_.url.c_str());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorText_);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // OnOpenSocket refuses other address families, so resolving to them would be wasted.
    curl_easy_setopt(e, CURLOPT_IPRESOLVE, static_cast<long>(CURL_IPRESOLVE_V4));
    for (auto& r : setup_.resolve) resolveList_ = curl_slist_append(static_cast<curl_slist*>(resolveList_), r.c_str());
    curl_easy_setopt(e, CURLOPT_RESOLVE, static_cast<curl_slist*>(resolveList_));
    // An empty proxy and no-proxy list keep libcurl away from the host's proxy variables.
    curl_easy_setopt(e, CURLOPT_PROXY, setup_.proxy.c_str());
    curl_easy_setopt(e, CURLOPT_NOPROXY, "");
    // Otherwise a proxy's reply to CONNECT would reach OnHeader and pass for the server's own
    // response head.
    curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION,
                     static_cast<long>(setup_.http10 ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1));
    // A redirect reaches the caller as the final response, with its 3xx status and headers.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!setup_.caFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, setup_.caFile.c_str());
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 256L * 1024);
    curl_easy_setopt(e, CURLOPT_UPLOAD_BUFFERSIZE, 512L * 1024);
    long connectMs = setup_.connectTimeoutMs == kNoLimit || setup_.connectTimeoutMs == 0
                         ? 0L
                         : static_cast<long>(setup_.connectTimeoutMs);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, connectMs);

    // With no post fields set, CURLOPT_POST takes the body from OnRead, and another verb then
    // replaces just the word in the request line. HEAD needs NOBODY, since under a mere custom
    // verb libcurl would wait for a body that does not come.
    if (setup_.hasBody) {
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(setup_.bodySize));
        curl_easy_setopt(e, CURLOPT_READFUNCTION, &Transfer::OnRead);
        curl_easy_setopt(e, CURLOPT_READDATA, this);
        if (setup_.verb != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, setup_.verb.c_str());
    } else if (setup_.verb == "GET") {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (setup_.verb == "HEAD") {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, setup_.verb.c_str());
    }
    for (auto& h : setup_.headers) headerList_ = curl_slist_append(static_cast<curl_slist*>(headerList_), h.c_str());
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(headerList_));

    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::OnWrite);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
    // libcurl calls the debug function only in verbose mode, and SendHead depends on OnDebug to
    // learn that the head went out.
    curl_easy_setopt(e, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(e, CURLOPT_DEBUGFUNCTION, &Transfer::OnDebug);
    curl_easy_setopt(e, CURLOPT_DEBUGDATA, this);
    curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &Transfer::OnPrereq);
    curl_easy_setopt(e, CURLOPT_PREREQDATA, this);
    curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, &Transfer::OnOpenSocket);
    curl_easy_setopt(e, CURLOPT_OPENSOCKETDATA, this);
    curl_multi_add_handle(M(multi_), e);
}

// The easy handle leaves the multi handle before either is freed, and the lists go after the
// handle that refers to them. No other thread may still be in Cancel, which uses multi_.
Transfer::~Transfer() {
    curl_multi_remove_handle(M(multi_), E(easy_));
    curl_easy_cleanup(E(easy_));
    curl_multi_cleanup(M(multi_));
    curl_slist_free_all(static_cast<curl_slist*>(headerList_));
    curl_slist_free_all(static_cast<curl_slist*>(resolveList_));
    if (cannedPeer_ >= 0) close(cannedPeer_);
}

// The flag is set before the wakeup, so a Drive roused from its poll finds it. curl_multi_wakeup
// may be called from another thread while the multi handle is in use.
void Transfer::Cancel() {
    cancelled_ = true;
    curl_multi_wakeup(M(multi_));
}

// The first error sticks: after a stored time-out, a later cancel still returns the time-out. A
// cancel that comes before any error overrides the code passed in.
uint32_t Transfer::Fail(uint32_t code) {
    if (cancelled_) code = ERROR_INTERNET_OPERATION_CANCELLED;
    if (!error_) error_ = code;
    return error_;
}

uint32_t Transfer::MapResult(int code) {
    switch (code) {
        case CURLE_OK: return 0;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return ERROR_INTERNET_NAME_NOT_RESOLVED;
        case CURLE_COULDNT_CONNECT: return ERROR_INTERNET_CANNOT_CONNECT;
        case CURLE_OPERATION_TIMEDOUT: return ERROR_INTERNET_TIMEOUT;
        // One libcurl code covers many certificate faults, so the TLS library's verify result
        // picks the closer error.
        case CURLE_PEER_FAILED_VERIFICATION: {
            long verify = 0;
            curl_easy_getinfo(E(easy_), CURLINFO_SSL_VERIFYRESULT, &verify);
            switch (verify) {
                case 9:   // not yet valid
                case 10:  // expired
                    return ERROR_INTERNET_SEC_CERT_DATE_INVALID;
                case 2:   // issuer certificate not found
                case 18:  // self-signed
                case 19:  // self-signed in the chain
                case 20:  // local issuer not found
                case 21:  // cannot verify the first certificate
                    return ERROR_INTERNET_INVALID_CA;
                case 23: return ERROR_INTERNET_SEC_CERT_REVOKED;
                case 62:  // host name mismatch
                case 64:  // IP address mismatch
                    return ERROR_INTERNET_SEC_CERT_CN_INVALID;
                default:
                    // libcurl's own name check leaves no verify code of its own, only its message.
                    if (std::strstr(errorText_, "name")) return ERROR_INTERNET_SEC_CERT_CN_INVALID;
                    return ERROR_INTERNET_SEC_INVALID_CERT;
            }
        }
        case CURLE_SSL_CONNECT_ERROR: return ERROR_INTERNET_SECURITY_CHANNEL_ERROR;
        case CURLE_GOT_NOTHING:
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_UNSUPPORTED_PROTOCOL: return ERROR_HTTP_INVALID_SERVER_RESPONSE;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR: return ERROR_INTERNET_CONNECTION_RESET;
        case CURLE_PARTIAL_FILE: return ERROR_INTERNET_CONNECTION_ABORTED;
        case CURLE_ABORTED_BY_CALLBACK: return ERROR_INTERNET_OPERATION_CANCELLED;
        case CURLE_URL_MALFORMAT: return ERROR_INTERNET_INVALID_URL;
        case CURLE_OUT_OF_MEMORY: return ERROR_NOT_ENOUGH_MEMORY;
        default: return ERROR_INTERNET_INTERNAL_ERROR;
    }
}

// The flags tell which phase the exchange is in, and with it the limit that counts. With a limit
// of 30000 and the last activity at 1000, the time-out comes once the clock passes 31000.
bool Transfer::TimedOut() {
    if (!connected_) return false;  // libcurl's connect time-out covers this phase
    uint32_t limit;
    if (!headOut_) limit = setup_.sendTimeoutMs;
    else if (setup_.hasBody && uploaded_ < setup_.bodySize && !readPaused_) limit = setup_.dataSendTimeoutMs;
    else if (!headDone_) limit = setup_.receiveTimeoutMs;
    else limit = setup_.dataReceiveTimeoutMs;
    if (limit == kNoLimit || limit == 0) return false;
    return NowMs() - lastActivityMs_ > limit;
}

// Putting the easy handle back starts the exchange afresh with the same options. Drive does this
// only when no connection was made, so no body byte has been taken yet and the upload buffer needs
// no rewind.
void Transfer::Restart() {
    curl_multi_remove_handle(M(multi_), E(easy_));
    finished_ = false;
    result_ = CURLE_OK;
    headOut_ = connected_ = headDone_ = false;
    sentHead_.clear();
    curl_multi_add_handle(M(multi_), E(easy_));
}

// Returns 0 also when the exchange ends cleanly short of the goal, so callers whose goal must be
// met check it again afterwards.
uint32_t Transfer::Drive(const std::function<bool()>& done) {
    // Time the caller spends between steps does not count as idle time.
    lastActivityMs_ = NowMs();
    for (;;) {
        if (cancelled_) return Fail(ERROR_INTERNET_OPERATION_CANCELLED);
        if (error_) return error_;
        if (done() || finished_) return 0;
        int running = 0;
        curl_multi_perform(M(multi_), &running);
        int queued = 0;
        while (CURLMsg* m = curl_multi_info_read(M(multi_), &queued)) {
            if (m->msg != CURLMSG_DONE) continue;
            finished_ = true;
            // The result is copied here because the message is gone once Restart removes the
            // handle.
            result_ = m->data.result;
        }
        if (cancelled_) return Fail(ERROR_INTERNET_OPERATION_CANCELLED);
        if (finished_ && result_ != CURLE_OK) {
            // Only a failure before the connection stood is tried again, and a refused address is
            // not, as it would be refused again. With connectRetries at 5 there are up to six
            // attempts; 0xFFFFFFFF means no retry.
            bool connectFailure = !connected_ && !refused_ &&
                                  (result_ == CURLE_COULDNT_CONNECT || result_ == CURLE_OPERATION_TIMEDOUT);
            if (connectFailure && attempts_ < setup_.connectRetries && setup_.connectRetries != kNoLimit) {
                ++attempts_;
                Restart();
                continue;
            }
            // A step whose goal was reached before the failure succeeds; the next one reports it.
            uint32_t e = Fail(refused_ ? ERROR_INTERNET_CANNOT_CONNECT : MapResult(result_));
            return done() ? 0 : e;
        }
        if (done() || finished_) return 0;
        if (TimedOut()) return Fail(ERROR_INTERNET_TIMEOUT);
        // The 50 ms cap makes the loop return to TimedOut even when no socket stirs.
        curl_multi_poll(M(multi_), nullptr, 0, 50, nullptr);
    }
}

uint32_t Transfer::SendHead() {
    if (uint32_t e = Drive([&] { return headOut_; })) return e;
    if (!headOut_ && finished_) return Fail(ERROR_HTTP_INVALID_SERVER_RESPONSE);
    return 0;
}

uint32_t Transfer::WriteBody(const void* data, size_t n) {
    if (error_) return error_;
    // With a bodySize of 10 and 6 bytes written, a piece of 5 is turned away whole. This error is
    // not stored, so a fitting piece may still follow.
    if (!setup_.hasBody || BodyWritten() + n > setup_.bodySize) return ERROR_INVALID_PARAMETER;
    if (n == 0) return 0;
    if (phead_ == pending_.size()) {
        pending_.clear();
        phead_ = 0;
    }
    pending_.append(static_cast<const char*>(data), n);
    if (readPaused_) {
        readPaused_ = false;
        curl_easy_pause(E(easy_), CURLPAUSE_CONT);
    }
    uint32_t e = Drive([&] { return phead_ == pending_.size(); });
    if (finished_ && !error_) {  // the server answered before taking the whole body
        // Bytes libcurl did not take are counted as sent, so BodyWritten can still reach bodySize
        // and WaitResponse accept the body. If it took 10 of a 40-byte piece, the other 30 are
        // added here.
        uploaded_ += pending_.size() - phead_;
        pending_.clear();
        phead_ = 0;
    }
    return e;
}

uint32_t Transfer::WaitResponse() {
    if (headDone_) return 0;
    if (error_) return error_;
    // Not stored as an error either: the caller can write the rest and call again.
    if (setup_.hasBody && BodyWritten() < setup_.bodySize) return ERROR_INTERNET_INCORRECT_HANDLE_STATE;
    if (readPaused_) {  // the last piece went out with the pause still set
        readPaused_ = false;
        curl_easy_pause(E(easy_), CURLPAUSE_CONT);
    }
    if (uint32_t e = Drive([&] { return headDone_; })) return e;
    if (!headDone_) return Fail(ERROR_HTTP_INVALID_SERVER_RESPONSE);
    return 0;
}

uint32_t Transfer::ReadBody(void* data, size_t n, size_t& got) {
    got = 0;
    char* out = static_cast<char*>(data);
    for (;;) {
        size_t take = std::min(n - got, Buffered());
        std::memcpy(out + got, rbuf_.data() + rhead_, take);
        rhead_ += take;
        got += take;
        // Bytes already read are dropped when the buffer runs empty or the offset passes the cap,
        // so small reads do not shift the string each time.
        if (rhead_ == rbuf_.size()) {
            rbuf_.clear();
            rhead_ = 0;
        } else if (rhead_ > kReceiveCap) {
            rbuf_.erase(0, rhead_);
            rhead_ = 0;
        }
        if (got == n) return 0;
        // The buffer is empty here. Bytes already copied are returned as a short success, and the
        // next call reports the error; success with got at 0, for a nonzero n, is the end of the
        // body.
        if (error_ || finished_) return got ? 0 : error_;
        if (writePaused_ && Buffered() < kReceiveCap / 2) {
            // The flag is cleared first, because unpausing may run OnWrite before it returns, and
            // OnWrite may set it again.
            writePaused_ = false;
            curl_easy_pause(E(easy_), CURLPAUSE_CONT);
            continue;
        }
        // A pause also ends the wait, since a paused transfer brings no more bytes until it is
        // resumed.
        uint32_t e = Drive([&] { return Buffered() > 0 || writePaused_; });
        if (e == ERROR_INTERNET_OPERATION_CANCELLED) return e;  // a close fails the call, read bytes or not
        if (e && Buffered() == 0) return got ? 0 : e;
    }
}

uint32_t Transfer::WaitData() {
    if (Buffered() > 0 || finished_) return 0;
    if (writePaused_) {
        writePaused_ = false;
        curl_easy_pause(E(easy_), CURLPAUSE_CONT);
    }
    uint32_t e = Drive([&] { return Buffered() > 0 || writePaused_; });
    return Buffered() > 0 ? 0 : e;
}

size_t Transfer::OnRead(char* buf, size_t size, size_t n, void* self) {
    auto* t = static_cast<Transfer*>(self);
    size_t room = size * n;
    size_t avail = t->pending_.size() - t->phead_;
    if (avail == 0) {
        // To libcurl 0 means the end of the body, so it is returned only once all announced bytes
        // are out; before that an empty buffer pauses the upload.
        if (t->uploaded_ >= t->setup_.bodySize) return 0;
        t->readPaused_ = true;
        return CURL_READFUNC_PAUSE;
    }
    size_t take = std::min(room, avail);
    std::memcpy(buf, t->pending_.data() + t->phead_, take);
    t->phead_ += take;
    t->uploaded_ += take;
    t->lastActivityMs_ = NowMs();
    return take;
}

size_t Transfer::OnWrite(char* buf, size_t size, size_t n, void* self) {
    auto* t = static_cast<Transfer*>(self);
    if (t->cancelled_) return CURL_WRITEFUNC_ERROR;
    // On a pause libcurl keeps this chunk and delivers it again later, so it must not be appended
    // here. The test comes before the append, so the buffer can exceed the cap by one chunk.
    if (t->Buffered() >= kReceiveCap) {
        t->writePaused_ = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    t->rbuf_.append(buf, size * n);
    t->lastActivityMs_ = NowMs();
    return size * n;
}

size_t Transfer::OnHeader(char* buf, size_t size, size_t n, void* self) {
    auto* t = static_cast<Transfer*>(self);
    size_t len = size * n;
    t->headBytes_ += len;
    t->lastActivityMs_ = NowMs();
    std::string line(buf, len);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    // Each status line starts a new head. After "HTTP/1.1 100 Continue" the blank line leaves
    // headDone_ unset, as 100 is below 200; a following "HTTP/1.1 200 OK" drops the interim
    // headers, and its blank line completes the head.
    if (StartsWithNoCase(line, "HTTP/")) {
        t->statusLine_ = line;
        t->responseHeaders_.clear();
        size_t sp = line.find(' ');
        t->status_ = sp == std::string::npos ? 0 : std::atoi(line.c_str() + sp + 1);
    } else if (line.empty()) {
        if (t->status_ >= 200) t->headDone_ = true;
    } else if ((line[0] == ' ' || line[0] == '\t') && !t->responseHeaders_.empty()) {
        t->responseHeaders_.back() += line;  // a folded continuation line
    } else {
        t->responseHeaders_.push_back(line);
    }
    return len;
}

int Transfer::OnDebug(void*, int type, char* data, size_t size, void* self) {
    auto* t = static_cast<Transfer*>(self);
    if (type != CURLINFO_HEADER_OUT) return 0;
    if (size >= 8 && std::memcmp(data, "CONNECT ", 8) == 0) return 0;  // the tunnel request to a proxy
    t->sentHead_.append(data, size);
    t->headOut_ = true;
    t->lastActivityMs_ = NowMs();
    return 0;
}

int Transfer::OnPrereq(void* self, char* primaryIp, char*, int, int localPort) {
    auto* t = static_cast<Transfer*>(self);
    // The canned reply must be waiting before the request goes out; a failure here aborts the
    // exchange, which MapResult reports as cancelled.
    if (t->setup_.canned && !t->ServeCanned(localPort)) return CURL_PREREQFUNC_ABORT;
    // From here on TimedOut applies and a failure is no longer retried.
    t->connected_ = true;
    t->lastActivityMs_ = NowMs();
    if (t->setup_.notify) {
        t->setup_.notify(INTERNET_STATUS_CONNECTED_TO_SERVER, primaryIp ? primaryIp : "");
        t->setup_.notify(INTERNET_STATUS_SENDING_REQUEST, "");
    }
    return CURL_PREREQFUNC_OK;
}

int Transfer::OnOpenSocket(void* self, int purpose, void* address) {
    auto* t = static_cast<Transfer*>(self);
    auto* a = static_cast<curl_sockaddr*>(address);
    // libcurl reports a bad socket as a failed connection; refused_ lets Drive tell this from a
    // real one and skip the retries.
    if (purpose != CURLSOCKTYPE_IPCXN || a->family != AF_INET) {
        t->refused_ = true;
        return CURL_SOCKET_BAD;
    }
    sockaddr_in sin;
    std::memcpy(&sin, &a->addr, sizeof sin);
    uint32_t host = ntohl(sin.sin_addr.s_addr);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &sin.sin_addr, text, sizeof text);
    if ((host >> 24) != 127) {  // loopback only: nothing leaves the machine
        t->refused_ = true;
        return CURL_SOCKET_BAD;
    }
    if (t->setup_.notify) t->setup_.notify(INTERNET_STATUS_CONNECTING_TO_SERVER, text);
    if (t->setup_.canned) return CannedSocket(a);
    return socket(a->family, a->socktype, a->protocol);
}

// ---- canned replies: a loopback listener of our own is the server, and it answers every
// connection with the canned bytes and then the end.

namespace {

// Guards the listener and its address, which all transfers in the process share. The first canned
// exchange creates the listener, and it then stays open.
std::mutex g_cannedLock;
int g_listener = -1;
sockaddr_in g_listenerAt{};
const int kCannedRoom = 4 * PLAT_TEST_CANNED_REPLY_MAX;

}  // namespace

// The socket libcurl connects, pointed at the listener instead of the address it resolved.
int Transfer::CannedSocket(void* address) {
    auto* a = static_cast<curl_sockaddr*>(address);
    std::lock_guard<std::mutex> guard(g_cannedLock);
    if (g_listener < 0) {
        int l = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof at;
        // The port is left at 0, so the kernel picks a free one and getsockname reads it back. On
        // failure g_listener stays -1 and the next canned exchange tries again.
        if (l < 0 || bind(l, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || listen(l, 16) != 0 ||
            getsockname(l, reinterpret_cast<sockaddr*>(&at), &len) != 0) {
            if (l >= 0) close(l);
            return CURL_SOCKET_BAD;
        }
        g_listener = l;
        g_listenerAt = at;
    }
    // libcurl connects to whatever address this structure holds when the callback returns.
    std::memcpy(&a->addr, &g_listenerAt, sizeof g_listenerAt);
    a->addrlen = sizeof g_listenerAt;
    int s = socket(a->family, a->socktype, a->protocol);
    // Set before the connect, because TCP settles its window scaling during the handshake.
    if (s >= 0) setsockopt(s, SOL_SOCKET, SO_RCVBUF, &kCannedRoom, sizeof kCannedRoom);
    return s;
}

// Once libcurl is connected: takes that connection off the listener and answers it.
bool Transfer::ServeCanned(int localPort) {
    std::lock_guard<std::mutex> guard(g_cannedLock);
    pollfd p{g_listener, POLLIN, 0};
    // The kernel completes a connection before accept is called, so it should already be queued;
    // the second's wait is an upper bound.
    if (g_listener < 0 || poll(&p, 1, 1000) != 1) return false;
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    int server = accept4(g_listener, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
    if (server < 0) return false;
    if (ntohs(peer.sin_port) != localPort) {  // another thread's connection: one at a time only
        close(server);
        return false;
    }
    setsockopt(server, SOL_SOCKET, SO_SNDBUF, &kCannedRoom, sizeof kCannedRoom);
    // The hook caps the reply to fit the buffers; a write never waits all the same.
    fcntl(server, F_SETFL, O_NONBLOCK);
    const std::string& reply = setup_.cannedReply;
    for (size_t done = 0; done < reply.size();) {
        ssize_t n = write(server, reply.data() + done, reply.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    // Ends the reply for libcurl but leaves the receiving side open for the request still to come.
    shutdown(server, SHUT_WR);
    // The socket is kept, since closing it with request bytes unread would reset the connection
    // and could cost libcurl the reply. It goes when another connection replaces it or in the
    // destructor.
    if (cannedPeer_ >= 0) close(cannedPeer_);
    cannedPeer_ = server;
    return true;
}

}  // namespace plat::inet
