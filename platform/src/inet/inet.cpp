// The internet library's handles, requests, headers and options over the libcurl exchange.
// Texts are kept in the ANSI code page as the A forms take them; the W forms convert.
#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>

#include "inet/objects.h"
#include "inet/proxy.h"
#include "internal/strings.h"
#include "net/names.h"
#include "plat/test_inet.h"
#include "plat/testing.h"

namespace plat::inet {
namespace {

// Serves the internet calls for both character forms: the exported functions turn their texts into
// ANSI strings and hand over to shared functions, which find the object behind a handle in one
// table. Sessions own options and proxy settings, connections the server and credentials, requests
// the headers and the current transfer; a child points strongly to its parent, the parent only
// weakly to the child. A request is either sent whole, or opened for streaming, written in parts
// and ended; reading and response queries are refused until a response has arrived. g_tableLock
// guards the table and the process-wide settings below, while each object has its own lock for its
// callback, options, children and transfer. Status callbacks run on the calling thread with none
// of these locks held.
std::mutex g_tableLock;
std::map<HINTERNET, std::shared_ptr<Object>> g_table;
// Value of the next handle. Register only ever raises it, by 4, so a closed handle's value does
// not come back for another object: the first handle is 0xCC0004, the second 0xCC0008.
UINT_PTR g_nextHandle = 0xCC0004;
// Copied into each session when it is opened. Changing a default later therefore affects new
// sessions, not the ones already open.
Options g_defaults;
DWORD g_connectedState = INTERNET_STATE_CONNECTED;
std::string g_trustedRoots;
// Kept apart from the reply's bytes because an empty reply is also a valid canned reply; the
// string alone could not tell "off" from "empty".
bool g_canned = false;
std::string g_cannedReply;

// Puts the process-wide settings back to their starting values between tests. The handle table and
// the handle counter are left alone, so handles opened before a reset stay valid and their values
// are not given out twice.
void ResetHook() {
    std::lock_guard<std::mutex> guard(g_tableLock);
    g_defaults = Options{};
    g_connectedState = INTERNET_STATE_CONNECTED;
    g_trustedRoots.clear();
    g_canned = false;
    g_cannedReply.clear();
}
// Registers the hook during static initialisation; the comma expression exists only to give the
// constant a value once the call has been made.
[[maybe_unused]] const bool g_registered = (PlatRegisterResetHook(ResetHook), true);

uint32_t ntohl_like(uint32_t net) {
    const auto* b = reinterpret_cast<const uint8_t*>(&net);
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

// Sets the last error and passes the result through, so that a failure is one return statement. T
// comes from the argument, which is why handle-returning callers write HINTERNET(nullptr) and not
// a bare nullptr.
template <class T>
T Fail(DWORD error, T result) {
    SetLastError(error);
    return result;
}

// Converts in two passes, one to measure and one to fill. A negative len means the text ends at
// its null; with an explicit length no terminator is needed, and embedded nulls are converted too.
// Null gives an empty string, and zero length returns early because the conversion call treats a
// length of 0 as an error.
std::string ToAnsi(LPCWSTR s, int len = -1) {
    if (!s) return {};
    if (len < 0) len = static_cast<int>(plat::Wcslen(s));
    if (len == 0) return {};
    int n = WideCharToMultiByte(CP_ACP, 0, s, len, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, s, len, out.data(), n, nullptr, nullptr);
    return out;
}

// Works from the string's size and not from a terminator, so nulls inside survive. QueryInfo
// depends on this for raw headers, whose lines are separated by nulls.
std::u16string ToWide(const std::string& s) {
    if (s.empty()) return {};
    int n = MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::u16string out(static_cast<size_t>(n), u'\0');
    MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
    return out;
}

// Makes a null argument equal to an empty one, so the shared functions test only for empty.
std::string Str(LPCSTR s) { return s ? s : ""; }

// Compares without regard to case, as HTTP header names require. The sizes are compared first, so
// a name never matches a longer one that merely starts with it.
bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Strips spaces and tabs only. A text of nothing else gives an empty string; the npos test is
// needed because substr would throw on that position.
std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// Returns a strong reference taken under the lock. The object therefore stays alive for the caller
// even if another thread closes the handle right afterwards.
std::shared_ptr<Object> Lookup(HINTERNET h) {
    std::lock_guard<std::mutex> guard(g_tableLock);
    auto it = g_table.find(h);
    return it == g_table.end() ? nullptr : it->second;
}

// Separates two failures: a handle that is not in the table, and a handle of another kind, such as
// a session where a request is wanted. The error variable is written only on failure.
template <class T>
std::shared_ptr<T> LookupAs(HINTERNET h, DWORD& error) {
    auto o = Lookup(h);
    if (!o) {
        error = ERROR_INVALID_HANDLE;
        return nullptr;
    }
    auto t = std::dynamic_pointer_cast<T>(o);
    if (!t) error = ERROR_INTERNET_INCORRECT_HANDLE_TYPE;
    return t;
}

// Makes the object reachable. The handle is stored in the object before the lock is released,
// since Notify and CloseObject read it from there. From here on the table's reference keeps the
// object alive until InternetCloseHandle erases it.
HINTERNET Register(const std::shared_ptr<Object>& o) {
    std::lock_guard<std::mutex> guard(g_tableLock);
    o->handle = reinterpret_cast<HINTERNET>(g_nextHandle);
    g_nextHandle += 4;
    g_table[o->handle] = o;
    return o->handle;
}

// A child takes its parent's callback and options at its creation, as Windows' handles do.
void Adopt(const std::shared_ptr<Object>& parent, const std::shared_ptr<Object>& child) {
    // Only the parent is locked: the child has not been registered yet, so no other thread can
    // reach it. Later changes of the parent's callback do not reach this child, while later option
    // changes do, through Subtree in SetOption.
    std::lock_guard<std::mutex> guard(parent->lock);
    child->parent = parent;
    child->callback = parent->callback;
    child->options = parent->options;
    parent->children.push_back(child);
}

// The callback is copied under the lock and called after it is released, because it may itself
// call functions that take this object's lock, such as setting a new callback; the mutex is not
// recursive. An object with context 0 gets no notifications at all.
void Notify(Object& o, DWORD status, LPVOID info, DWORD length) {
    INTERNET_STATUS_CALLBACK cb;
    {
        std::lock_guard<std::mutex> guard(o.lock);
        cb = o.callback;
    }
    if (cb && o.context) cb(o.handle, o.context, status, info, length);
}

// The callback takes a writable pointer, so it gets a copy and cannot change the caller's text.
// The length counts the terminating null, and the pointer is good only during the call.
void NotifyText(Object& o, DWORD status, const std::string& text) {
    std::string copy = text;
    Notify(o, status, copy.data(), static_cast<DWORD>(copy.size() + 1));
}

// Callbacks receive the count as a DWORD, so larger values are held at the maximum: 5000000000 is
// reported as 4294967295 and does not wrap round to a small number.
void NotifyCount(Object& o, DWORD status, uint64_t count) {
    DWORD n = static_cast<DWORD>(std::min<uint64_t>(count, 0xFFFFFFFFu));
    Notify(o, status, &n, sizeof n);
}

// The search starts at the object itself, so a session asked for its session finds itself. It ends
// with null when no object up the chain has the type.
template <class T>
std::shared_ptr<T> Ancestor(const std::shared_ptr<Object>& o) {
    for (auto p = o; p; p = p->parent)
        if (auto t = std::dynamic_pointer_cast<T>(p)) return t;
    return nullptr;
}

std::string Base64(const std::string& in) {
    static const char* const k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Whole groups of three bytes become four characters, 6 bits each; a remainder of one or two
    // bytes is padded with "=". The single byte "a" is 0x61, so v is 0x610000, the indexes are 24
    // and 16, and the result is "YQ==".
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        uint32_t v = uint8_t(in[i]) << 16 | uint8_t(in[i + 1]) << 8 | uint8_t(in[i + 2]);
        out += {k[v >> 18], k[(v >> 12) & 63], k[(v >> 6) & 63], k[v & 63]};
    }
    if (i + 1 == in.size()) {
        uint32_t v = uint8_t(in[i]) << 16;
        out += {k[v >> 18], k[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == in.size()) {
        uint32_t v = uint8_t(in[i]) << 16 | uint8_t(in[i + 1]) << 8;
        out += {k[v >> 18], k[(v >> 12) & 63], k[(v >> 6) & 63], '='};
    }
    return out;
}

// ---- request headers

const Header* FindHeader(const std::vector<Header>& list, const std::string& name) {
    for (auto& h : list)
        if (SameName(h.name, name)) return &h;
    return nullptr;
}

// Lines separated by CR, LF or both; each "Name: value".
DWORD AddHeaders(Request& r, const std::string& text, DWORD modifiers) {
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end;
        while (pos < text.size() && (text[pos] == '\r' || text[pos] == '\n')) ++pos;
        // Blank lines are passed over without an error, so a text may end in CR LF or hold empty
        // lines between headers.
        if (Trim(line).empty()) continue;
        // The first colon splits the line, so the value may hold more of them: "Host: a:80" gives
        // the name "Host" and the value "a:80".
        size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0) return ERROR_HTTP_INVALID_HEADER;
        Header h{Trim(line.substr(0, colon)), Trim(line.substr(colon + 1))};
        // A name with a space or tab inside is refused. Blanks round the name were trimmed above,
        // so "Accept : x" still passes.
        if (h.name.empty() || h.name.find_first_of(" \t") != std::string::npos) return ERROR_HTTP_INVALID_HEADER;
        auto it = std::find_if(r.headers.begin(), r.headers.end(), [&](const Header& x) { return SameName(x.name, h.name); });
        bool exists = it != r.headers.end();
        // The modifiers are tested in a fixed order, so when several are given, add-if-new wins
        // over replace, and replace over the coalescing ones. Where a name occurs more than once,
        // replacing and coalescing touch only its first occurrence.
        if (modifiers & HTTP_ADDREQ_FLAG_ADD_IF_NEW) {
            if (exists) return ERROR_HTTP_HEADER_ALREADY_EXISTS;
            r.headers.push_back(h);
        } else if (modifiers & HTTP_ADDREQ_FLAG_REPLACE) {
            if (exists) {
                // Replacing with an empty value removes the header; likewise, replace combined
                // with add puts in nothing when the value is empty and the header is absent.
                if (h.value.empty()) r.headers.erase(it);
                else it->value = h.value;
            } else if (modifiers & HTTP_ADDREQ_FLAG_ADD) {
                if (!h.value.empty()) r.headers.push_back(h);
            } else {
                return ERROR_HTTP_HEADER_NOT_FOUND;
            }
        } else if (modifiers & (HTTP_ADDREQ_FLAG_COALESCE_WITH_COMMA | HTTP_ADDREQ_FLAG_COALESCE_WITH_SEMICOLON)) {
            if (exists) it->value += ((modifiers & HTTP_ADDREQ_FLAG_COALESCE_WITH_COMMA) ? ", " : "; ") + h.value;
            else r.headers.push_back(h);
        } else {
            // Without a modifier that looks for an existing header, a second line of the same name
            // is added. SendRequest and SendEx pass plain add, so headers given there do not
            // displace those already on the request.
            r.headers.push_back(h);
        }
    }
    return 0;
}

// ---- sending

std::string HostPart(const std::string& host) { return host.find(':') != std::string::npos ? "[" + host + "]" : host; }

// Prepares one attempt: gathers the settings, resolves the name, checks the address, builds the
// header list and puts a new transfer on the request. Nothing is sent here; the caller goes on
// with SendHead. It is run again for a second attempt, so it must not change the request's own
// headers.
DWORD BuildTransfer(const std::shared_ptr<Request>& r, bool hasBody, uint64_t bodySize, std::shared_ptr<Transfer>& out) {
    auto conn = Ancestor<Connection>(r);
    auto session = Ancestor<Session>(r);
    if (!conn || !session) return ERROR_INTERNET_INCORRECT_HANDLE_STATE;
    bool secure = (r->flags & INTERNET_FLAG_SECURE) != 0;
    // Port 0 on a connection means the default of the scheme. The choice is made per request,
    // since one connection can carry both plain and secure requests.
    INTERNET_PORT port = conn->port ? conn->port : (secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT);

    TransferSetup s;
    // The path in a URL must begin with a slash: an empty object becomes "/", and "a.html" becomes
    // "/a.html".
    std::string object = r->object.empty() ? "/" : r->object;
    if (object[0] != '/') object = "/" + object;
    s.url = std::string(secure ? "https://" : "http://") + HostPart(conn->server) + ":" + std::to_string(port) + object;
    s.verb = r->verb;
    s.http10 = r->version == "HTTP/1.0";
    s.hasBody = hasBody;
    s.bodySize = bodySize;
    {
        std::lock_guard<std::mutex> guard(g_tableLock);
        // These settings are copied under the lock, so a reset or a change by another thread
        // cannot alter a transfer that is already being built.
        s.caFile = g_trustedRoots;
        s.canned = g_canned;
        s.cannedReply = g_cannedReply;
    }
    {
        std::lock_guard<std::mutex> guard(r->lock);
        // Option values are taken at this moment. Changing a timeout on the request affects its
        // next send, not a transfer that already exists.
        s.connectTimeoutMs = r->options.connectTimeout;
        s.connectRetries = r->options.connectRetries;
        s.sendTimeoutMs = r->options.sendTimeout;
        s.receiveTimeoutMs = r->options.receiveTimeout;
        s.dataSendTimeoutMs = r->options.dataSendTimeout;
        s.dataReceiveTimeoutMs = r->options.dataReceiveTimeout;
    }

    std::optional<ProxyServer> proxy = ChooseProxy(session->accessType, session->proxy, session->bypass, conn->server, secure);
    // With a proxy it is the proxy's name that is resolved and then checked, because that is the
    // machine the connection goes to; the target's name is left in the URL for the proxy.
    std::string nameToResolve = proxy ? proxy->host : conn->server;
    NotifyText(*r, INTERNET_STATUS_RESOLVING_NAME, nameToResolve);
    plat::net::HostEntry entry;
    // Resolving happens even when a canned reply is set, so such a test still needs a host name
    // that resolves to an address in 127.x.x.x.
    if (!plat::net::ResolveName(nameToResolve, entry) || entry.addrs.empty()) return ERROR_INTERNET_NAME_NOT_RESOLVED;
    std::string address = plat::net::FormatDotted(entry.addrs[0]);
    NotifyText(*r, INTERNET_STATUS_NAME_RESOLVED, address);
    // Nothing outside the loopback network is ever contacted.
    if ((ntohl_like(entry.addrs[0]) >> 24) != 127) return ERROR_INTERNET_CANNOT_CONNECT;
    if (proxy) {
        s.proxy = "http://" + HostPart(proxy->host) + ":" + std::to_string(proxy->port);
        // This is libcurl's "host:port:address" form. It ties the name to the address checked
        // above, so libcurl does not look the name up again and perhaps reach another one. The
        // port must equal the one in the proxy URL, or the entry would not apply.
        s.resolve.push_back(proxy->host + ":" + std::to_string(proxy->port) + ":" + address);
    } else {
        s.resolve.push_back(conn->server + ":" + std::to_string(port) + ":" + address);
    }

    for (auto& h : r->headers) {
        // Sending the caller's own length as well could put two differing Content-Length headers
        // on one request. Without a body the caller's header goes out as given.
        if (hasBody && SameName(h.name, "Content-Length")) continue;  // the announced size is sent instead
        // libcurl reads "Name:" as "drop this header" and "Name;" as an empty one.
        s.headers.push_back(h.value.empty() ? h.name + ";" : h.name + ": " + h.value);
    }
    bool callerAuth = FindHeader(r->headers, "Authorization") != nullptr;
    // Describes this attempt only, so it is cleared before the decision. ShouldAuthenticate reads
    // it to tell a first refusal from a refusal of the credentials.
    r->sentAuth = false;
    // Credentials are held back until a server has asked for Basic once on this connection; after
    // that every request on it sends them straight away. An Authorization header set by the caller
    // takes precedence over them.
    if (!callerAuth && !conn->user.empty() && conn->basicKnown) {
        s.headers.push_back("Authorization: Basic " + Base64(conn->user + ":" + conn->password));
        r->sentAuth = true;
    }
    // Nothing of libcurl's own besides Host and Content-Length.
    for (const char* own : {"Accept", "Expect", "Content-Type", "Proxy-Connection", "Transfer-Encoding", "Pragma"})
        if (!FindHeader(r->headers, own)) s.headers.push_back(std::string(own) + ":");

    // The request owns the transfer and the transfer owns this function. A strong reference here
    // would close that circle, and neither would ever be freed.
    std::weak_ptr<Request> weak = r;
    s.notify = [weak](uint32_t status, const std::string& info) {
        if (auto req = weak.lock()) NotifyText(*req, status, info);
    };
    auto t = std::make_shared<Transfer>(std::move(s));
    {
        // CloseObject reads the transfer under the same lock.
        std::lock_guard<std::mutex> guard(r->lock);
        r->transfer = t;
    }
    // Closes a gap with CloseObject, which sets the flag first and then looks for a transfer. Here
    // the transfer is stored first and the flag read second, so whatever the timing, at least one
    // side sees the other and cancels. Swapping the two steps would let a closed request run on.
    if (r->closed) t->Cancel();
    out = t;
    return 0;
}

// A server may send several WWW-Authenticate headers, one for each scheme, so all are looked at.
// The scheme must stand at the start of a value, in any case: "basic realm=x" counts, while Basic
// listed behind another scheme in the same value does not.
bool ChallengesBasic(const Transfer& t) {
    for (auto& line : t.ResponseHeaders()) {
        size_t colon = line.find(':');
        if (colon == std::string::npos || !SameName(Trim(line.substr(0, colon)), "WWW-Authenticate")) continue;
        std::string v = Trim(line.substr(colon + 1));
        if (v.size() >= 5 && strncasecmp(v.c_str(), "Basic", 5) == 0) return true;
    }
    return false;
}

// A 401 asking for Basic with credentials on the connection that this request did not send yet.
bool ShouldAuthenticate(const std::shared_ptr<Request>& r, const Transfer& t) {
    auto conn = Ancestor<Connection>(r);
    // The sentAuth test is what ends the exchange: once credentials have been sent and refused, a
    // second 401 is handed to the caller as the response and not answered with a third attempt.
    return t.Status() == HTTP_STATUS_DENIED && conn && !conn->user.empty() && !r->sentAuth &&
           !FindHeader(r->headers, "Authorization") && ChallengesBasic(t);
}

// A verb other than GET or HEAD counts as having a body even at size 0, so an empty POST is set up
// with a body of length 0. A GET has one only when the caller supplies data. The comparison is
// case-sensitive.
bool DefaultHasBody(const Request& r, uint64_t size) { return size > 0 || (r.verb != "GET" && r.verb != "HEAD"); }

// One full attempt, from a new transfer to the response head. Any step's error ends it at once and
// is returned as a code; the body stays unread for InternetReadFile.
DWORD SendOnce(const std::shared_ptr<Request>& r, const void* body, DWORD bodyLength) {
    std::shared_ptr<Transfer> t;
    // Cleared first, so that after a failed attempt the reads and response queries are refused and
    // do not answer from an earlier response.
    r->responded = false;
    if (DWORD e = BuildTransfer(r, DefaultHasBody(*r, bodyLength), bodyLength, t)) return e;
    if (DWORD e = t->SendHead()) return e;
    if (bodyLength)
        if (DWORD e = t->WriteBody(body, bodyLength)) return e;
    // The count covers the head as actually sent plus the body: a head of 120 bytes with 30 bytes
    // of data is reported as 150.
    NotifyCount(*r, INTERNET_STATUS_REQUEST_SENT, t->SentHead().size() + bodyLength);
    Notify(*r, INTERNET_STATUS_RECEIVING_RESPONSE, nullptr, 0);
    if (DWORD e = t->WaitResponse()) return e;
    NotifyCount(*r, INTERNET_STATUS_RESPONSE_RECEIVED, t->HeadBytesReceived());
    r->responded = true;
    return 0;
}

DWORD SendRequest(const std::shared_ptr<Request>& r, const std::string& headers, const void* body, DWORD bodyLength) {
    // A request opened by SendEx is still waiting for its body; sending now would replace the
    // transfer that InternetWriteFile writes to.
    if (r->streaming) return ERROR_INTERNET_INCORRECT_HANDLE_STATE;
    // Headers are added once, before the first attempt. Doing it inside SendOnce would repeat them
    // when the request goes out again with credentials.
    if (!headers.empty())
        if (DWORD e = AddHeaders(*r, headers, HTTP_ADDREQ_FLAG_ADD)) return e;
    if (DWORD e = SendOnce(r, body, bodyLength)) return e;
    // The whole body is still in the caller's buffer, so the request can simply be repeated.
    // Setting basicKnown makes BuildTransfer add the credentials this time. The second response is
    // final, even if it is another 401.
    if (ShouldAuthenticate(r, *r->transfer)) {
        Ancestor<Connection>(r)->basicKnown = true;
        return SendOnce(r, body, bodyLength);
    }
    return 0;
}


// ---- handles

std::vector<std::shared_ptr<Object>> Subtree(const std::shared_ptr<Object>& root) {
    std::vector<std::shared_ptr<Object>> out;
    std::vector<std::shared_ptr<Object>> stack{root};
    while (!stack.empty()) {
        auto o = stack.back();
        stack.pop_back();
        out.push_back(o);
        std::lock_guard<std::mutex> guard(o->lock);
        for (auto& w : o->children)
            if (auto c = w.lock()) stack.push_back(c);
    }
    std::reverse(out.begin(), out.end());  // children before their parents
    return out;
}

void CloseObject(const std::shared_ptr<Object>& o) {
    // The exchange lets exactly one caller through, so the notifications below come once even if
    // two threads close the same handle, or a parent and its child, together.
    if (o->closed.exchange(true)) return;
    std::shared_ptr<Transfer> t;
    {
        std::lock_guard<std::mutex> guard(o->lock);
        if (auto r = dynamic_cast<Request*>(o.get())) t = r->transfer;
    }
    if (t) {
        // Cancelling and notifying are done outside the lock, since the callback may use this
        // object again.
        t->Cancel();
        if (t->Connected()) {
            Notify(*o, INTERNET_STATUS_CLOSING_CONNECTION, nullptr, 0);
            Notify(*o, INTERNET_STATUS_CONNECTION_CLOSED, nullptr, 0);
        }
    }
    // The closing notice is the object's last from here and carries the handle's value.
    // InternetCloseHandle has already taken it out of the table, so a callback can compare it with
    // its own records but not use it in a call.
    HINTERNET h = o->handle;
    Notify(*o, INTERNET_STATUS_HANDLE_CLOSING, &h, sizeof h);
}

// ---- response and request header queries

const char* const kQueryNames[] = {
    "MIME-Version", "Content-Type", "Content-Transfer-Encoding", "Content-ID", "Content-Description",
    "Content-Length", "Content-Language", "Allow", "Public", "Date", "Expires", "Last-Modified", "Message-ID",
    "URI", "Derived-From", "Cost", "Link", "Pragma", nullptr, nullptr, nullptr, nullptr, nullptr, "Connection",
    "Accept", "Accept-Charset", "Accept-Encoding", "Accept-Language", "Authorization", "Content-Encoding",
    "Forwarded", "From", "If-Modified-Since", "Location", "Orig-URI", "Referer", "Retry-After", "Server", "Title",
    "User-Agent", "WWW-Authenticate", "Proxy-Authenticate", "Accept-Ranges", "Set-Cookie", "Cookie", nullptr,
    "Refresh", "Content-Disposition", "Age", "Cache-Control", "Content-Base", "Content-Location", "Content-MD5",
    "Content-Range", "ETag", "Host", "If-Match", "If-None-Match", "If-Range", "If-Unmodified-Since",
    "Max-Forwards", "Proxy-Authorization", "Range", "Transfer-Encoding", "Upgrade", "Vary", "Via", "Warning",
    "Expect", "Proxy-Connection", "Unless-Modified-Since"};

struct HeadView {
    std::string first;  // status line or request line
    std::vector<Header> headers;
};

// Lines without a colon are dropped, so a stray line in a head never becomes a header with an
// empty name. Order and duplicates are kept, which the index of a query relies on.
std::vector<Header> SplitLines(const std::vector<std::string>& lines) {
    std::vector<Header> out;
    for (auto& l : lines) {
        size_t colon = l.find(':');
        if (colon == std::string::npos) continue;
        out.push_back({Trim(l.substr(0, colon)), Trim(l.substr(colon + 1))});
    }
    return out;
}

// Gives either head in one shape. For request headers it shows what was really sent once there is
// a sent head, including lines libcurl wrote itself; before that it shows the headers gathered so
// far. Response headers need a finished response head, otherwise it fails with the wrong-state
// error.
bool ViewOf(Request& r, bool request, HeadView& v, DWORD& error) {
    std::shared_ptr<Transfer> t;
    {
        std::lock_guard<std::mutex> guard(r.lock);
        t = r.transfer;
    }
    if (request) {
        if (t && !t->SentHead().empty()) {
            std::vector<std::string> lines;
            const std::string& head = t->SentHead();
            size_t pos = 0;
            while (pos < head.size()) {
                size_t end = head.find("\r\n", pos);
                if (end == std::string::npos) end = head.size();
                lines.push_back(head.substr(pos, end - pos));
                // Steps over the CR LF. After a last line without one this lies beyond the end,
                // which simply ends the loop. The blank line that closes a head comes out as an
                // empty entry and is removed below.
                pos = end + 2;
            }
            while (!lines.empty() && lines.back().empty()) lines.pop_back();
            if (!lines.empty()) {
                v.first = lines[0];
                lines.erase(lines.begin());
            }
            v.headers = SplitLines(lines);
        } else {
            v.first = r.verb + " " + (r.object.empty() ? "/" : r.object) + " " + r.version;
            v.headers = r.headers;
        }
        return true;
    }
    if (!t || !r.responded) {
        error = ERROR_INTERNET_INCORRECT_HANDLE_STATE;
        return false;
    }
    v.first = t->StatusLine();
    v.headers = SplitLines(t->ResponseHeaders());
    return true;
}

// The text a query gives, in the ANSI code page; false with the error when there is none.
bool QueryText(Request& r, DWORD level, const std::string& customName, DWORD index, std::string& out, DWORD& error,
               bool& countsIndex) {
    DWORD info = level & HTTP_QUERY_HEADER_MASK;
    bool request = (level & HTTP_QUERY_FLAG_REQUEST_HEADERS) != 0;
    HeadView v;
    countsIndex = false;
    if (!ViewOf(r, request, v, error)) return false;
    // Takes the nth word of the first line, counted from 0, and for n = 2 the whole rest.
    // "HTTP/1.1 404 Not Found" gives "HTTP/1.1", "404" and "Not Found"; a status line without a
    // reason phrase gives an empty text, not an error. In a request line, word 2 is the version.
    auto token = [&](int n) -> std::string {
        size_t b = 0;
        for (int i = 0; i < n; ++i) {
            b = v.first.find(' ', b);
            if (b == std::string::npos) return {};
            ++b;
        }
        if (n == 2) return v.first.substr(b);
        size_t e = v.first.find(' ', b);
        return v.first.substr(b, e == std::string::npos ? std::string::npos : e - b);
    };
    switch (info) {
        case HTTP_QUERY_RAW_HEADERS_CRLF:
            out = v.first + "\r\n";
            for (auto& h : v.headers) out += h.name + ": " + h.value + "\r\n";
            out += "\r\n";
            return true;
        case HTTP_QUERY_RAW_HEADERS:
            // Each line ends in a null here. The terminator QueryInfo copies after the text adds
            // one more, so the caller's list ends in two nulls.
            out = v.first + '\0';
            for (auto& h : v.headers) out += h.name + ": " + h.value + '\0';
            return true;
        case HTTP_QUERY_STATUS_CODE:
        case HTTP_QUERY_STATUS_TEXT:
            // A request has no status, so this leaves the switch and ends below as "header not
            // found", the table having no name for these codes.
            if (request) break;
            out = token(info == HTTP_QUERY_STATUS_CODE ? 1 : 2);
            return true;
        case HTTP_QUERY_VERSION: out = request ? token(2) : token(0); return true;
        case HTTP_QUERY_REQUEST_METHOD:
            if (!request) break;
            out = token(0);
            return true;
    }
    // The query code is itself the index into the name table, so the table's order and its null
    // entries must stay as they are: code 0 is "MIME-Version", 1 is "Content-Type". The null
    // entries are codes answered in the switch above, which have no header of their own.
    std::string name;
    if (info == HTTP_QUERY_CUSTOM) name = customName;
    else if (info < ARRAYSIZE(kQueryNames) && kQueryNames[info]) name = kQueryNames[info];
    if (name.empty()) {
        // Known codes and an empty custom name report that no such header was found; codes beyond
        // the highest known one are refused as invalid queries.
        error = info <= HTTP_QUERY_MAX || info == HTTP_QUERY_CUSTOM ? ERROR_HTTP_HEADER_NOT_FOUND : ERROR_HTTP_INVALID_QUERY_REQUEST;
        return false;
    }
    // From here on the answer is one header among possibly several of the same name, so QueryInfo
    // may advance the caller's index. Whole heads and status parts leave it alone.
    countsIndex = true;
    DWORD seen = 0;
    bool coalesce = (level & HTTP_QUERY_FLAG_COALESCE) != 0;
    bool found = false;
    for (auto& h : v.headers) {
        if (!SameName(h.name, name)) continue;
        // Joining takes in every occurrence and ignores the index: two headers with the values "a"
        // and "b" give "a, b".
        if (coalesce) {
            out += (found ? ", " : "") + h.value;
            found = true;
            continue;
        }
        // The index counts only headers of this name, from 0. With three Set-Cookie headers, index
        // 1 gives the second, and index 3 fails as not found, which is how a caller's loop ends.
        if (seen++ == index) {
            out = h.value;
            return true;
        }
    }
    if (found) return true;
    error = ERROR_HTTP_HEADER_NOT_FOUND;
    return false;
}

// Finds the text first and then stores it as a number or a string of the wanted width. When the
// buffer is null or too small, the needed size in bytes goes into the length and the call fails,
// so the caller can allocate and ask again.
BOOL QueryInfo(HINTERNET hRequest, DWORD level, LPVOID buffer, LPDWORD length, LPDWORD index, bool wide) {
    DWORD error = 0;
    auto r = LookupAs<Request>(hRequest, error);
    if (!r) return Fail(error, FALSE);
    if (!length) return Fail(ERROR_INVALID_PARAMETER, FALSE);
    std::string custom;
    // For a custom query the buffer is both input and output: it brings the header's name and
    // later receives the value. The name must therefore be copied out before anything is written.
    if ((level & HTTP_QUERY_HEADER_MASK) == HTTP_QUERY_CUSTOM) {
        if (!buffer) return Fail(ERROR_INVALID_PARAMETER, FALSE);
        custom = wide ? ToAnsi(static_cast<LPCWSTR>(buffer)) : Str(static_cast<LPCSTR>(buffer));
    }
    std::string text;
    bool countsIndex = false;
    if (!QueryText(*r, level, custom, index ? *index : 0, text, error, countsIndex)) return Fail(error, FALSE);
    if (level & (HTTP_QUERY_FLAG_NUMBER | HTTP_QUERY_FLAG_NUMBER64)) {
        bool wide64 = (level & HTTP_QUERY_FLAG_NUMBER64) != 0;
        DWORD need = wide64 ? 8 : 4;
        std::string digits = Trim(text);
        if (digits.empty() || digits.size() > 20 || digits.find_first_not_of("0123456789") != std::string::npos)
            return Fail(ERROR_HTTP_INVALID_HEADER, FALSE);
        unsigned long long v = std::stoull(digits);
        // A value too large for 32 bits is refused instead of being cut down; the caller can ask
        // for the 64-bit form.
        if (!wide64 && v > 0xFFFFFFFFull) return Fail(ERROR_HTTP_INVALID_HEADER, FALSE);
        if (!buffer || *length < need) {
            *length = need;
            return Fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
        }
        if (wide64) {
            ULONGLONG n = v;
            std::memcpy(buffer, &n, 8);
        } else {
            DWORD n = static_cast<DWORD>(v);
            std::memcpy(buffer, &n, 4);
        }
        *length = need;
    } else if (level & HTTP_QUERY_FLAG_SYSTEMTIME) {
        return Fail(ERROR_HTTP_INVALID_QUERY_REQUEST, FALSE);
    } else if (wide) {
        std::u16string w = ToWide(text);
        // Sizes are in bytes. "OK" needs 6 with its terminator, and after success the length is 4,
        // without it.
        DWORD need = static_cast<DWORD>((w.size() + 1) * sizeof(WCHAR));
        if (!buffer || *length < need) {
            *length = need;
            return Fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
        }
        std::memcpy(buffer, w.c_str(), need);
        *length = need - sizeof(WCHAR);
    } else {
        DWORD need = static_cast<DWORD>(text.size() + 1);
        if (!buffer || *length < need) {
            *length = need;
            return Fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
        }
        std::memcpy(buffer, text.c_str(), need);
        *length = need - 1;
    }
    // The index moves on only after the value was delivered. A call that failed for lack of space
    // can thus be repeated and gets the same header, not the next one.
    if (index && countsIndex) ++*index;
    return TRUE;
}

// ---- options

DWORD* OptionField(Options& o, DWORD option) {
    switch (option) {
        case INTERNET_OPTION_CONNECT_TIMEOUT: return &o.connectTimeout;
        case INTERNET_OPTION_CONNECT_RETRIES: return &o.connectRetries;
        case INTERNET_OPTION_SEND_TIMEOUT: return &o.sendTimeout;
        case INTERNET_OPTION_RECEIVE_TIMEOUT: return &o.receiveTimeout;
        case INTERNET_OPTION_DATA_SEND_TIMEOUT: return &o.dataSendTimeout;
        case INTERNET_OPTION_DATA_RECEIVE_TIMEOUT: return &o.dataReceiveTimeout;
    }
    return nullptr;
}

// On failure the length is the needed size in bytes, with the terminator. On success it is the
// number of characters without it, in the wide form as well: "abc" needs 8 bytes and then reports
// 3.
BOOL PutString(const std::string& s, LPVOID buffer, LPDWORD length, bool wide) {
    if (wide) {
        std::u16string w = ToWide(s);
        DWORD need = static_cast<DWORD>((w.size() + 1) * sizeof(WCHAR));
        if (!buffer || *length < need) {
            *length = need;
            return Fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
        }
        std::memcpy(buffer, w.c_str(), need);
        *length = static_cast<DWORD>(w.size());
        return TRUE;
    }
    DWORD need = static_cast<DWORD>(s.size() + 1);
    if (!buffer || *length < need) {
        *length = need;
        return Fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
    }
    std::memcpy(buffer, s.c_str(), need);
    *length = need - 1;
    return TRUE;
}

// Fixed-size counterpart of PutString. A larger buffer is accepted, and the length is set to the
// size actually written.
BOOL PutValue(const void* value, DWORD size, LPVOID buffer, LPDWORD length) {
    if (!buffer || *length < size) {
        *length = size;
        return Fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
    }
    std::memcpy(buffer, value, size);
    *length = size;
    return TRUE;
}

BOOL QueryOption(HINTERNET h, DWORD option, LPVOID buffer, LPDWORD length, bool wide) {
    if (!length) return Fail(ERROR_INVALID_PARAMETER, FALSE);
    // The connected state belongs to the process, so the handle is not looked at, not even for
    // validity.
    if (option == INTERNET_OPTION_CONNECTED_STATE) {
        DWORD state;
        {
            std::lock_guard<std::mutex> guard(g_tableLock);
            state = g_connectedState;
        }
        return PutValue(&state, sizeof state, buffer, length);
    }
    std::shared_ptr<Object> o;
    if (h) {
        o = Lookup(h);
        if (!o) return Fail(ERROR_INVALID_HANDLE, FALSE);
    }
    // Without a handle the question is about the defaults. Only the DWORD options exist there;
    // names, URLs and the like need an object.
    if (!o) {
        std::lock_guard<std::mutex> guard(g_tableLock);
        if (DWORD* f = OptionField(g_defaults, option)) return PutValue(f, sizeof(DWORD), buffer, length);
        return Fail(ERROR_INTERNET_INCORRECT_HANDLE_TYPE, FALSE);
    }
    {
        std::unique_lock<std::mutex> guard(o->lock);
        if (DWORD* f = OptionField(o->options, option)) {
            // Copied so that the lock can be released before the caller's buffer is touched.
            DWORD v = *f;
            guard.unlock();
            return PutValue(&v, sizeof v, buffer, length);
        }
    }
    switch (option) {
        case INTERNET_OPTION_HANDLE_TYPE: return PutValue(&o->type, sizeof o->type, buffer, length);
        case INTERNET_OPTION_CONTEXT_VALUE: return PutValue(&o->context, sizeof o->context, buffer, length);
        case INTERNET_OPTION_PARENT_HANDLE: {
            HINTERNET p = o->parent ? o->parent->handle : nullptr;
            return PutValue(&p, sizeof p, buffer, length);
        }
        case INTERNET_OPTION_CALLBACK: {
            INTERNET_STATUS_CALLBACK cb;
            {
                std::lock_guard<std::mutex> guard(o->lock);
                cb = o->callback;
            }
            return PutValue(&cb, sizeof cb, buffer, length);
        }
        case INTERNET_OPTION_USER_AGENT:
            // Looks upwards, so a connection or a request also answers with its session's agent.
            // SetOption is stricter and accepts the agent only on the session itself.
            if (auto s = Ancestor<Session>(o)) return PutString(s->agent, buffer, length, wide);
            break;
        case INTERNET_OPTION_USERNAME:
        case INTERNET_OPTION_PASSWORD:
            if (auto c = Ancestor<Connection>(o))
                return PutString(option == INTERNET_OPTION_USERNAME ? c->user : c->password, buffer, length, wide);
            break;
        case INTERNET_OPTION_REQUEST_FLAGS:
        case INTERNET_OPTION_URL:
            if (auto r = std::dynamic_pointer_cast<Request>(o)) {
                if (option == INTERNET_OPTION_REQUEST_FLAGS) return PutValue(&r->flags, sizeof r->flags, buffer, length);
                // A request is created only beneath a connection and keeps its parent alive, so
                // this finds one.
                auto c = Ancestor<Connection>(o);
                bool secure = (r->flags & INTERNET_FLAG_SECURE) != 0;
                INTERNET_PORT port = c->port ? c->port : (secure ? 443 : 80);
                std::string url = std::string(secure ? "https://" : "http://") + c->server +
                                  (port == (secure ? 443 : 80) ? "" : ":" + std::to_string(port)) +
                                  (r->object.empty() || r->object[0] != '/' ? "/" : "") + r->object;
                return PutString(url, buffer, length, wide);
            }
            break;
        default: return Fail(ERROR_INTERNET_INVALID_OPTION, FALSE);
    }
    return Fail(ERROR_INTERNET_INCORRECT_HANDLE_TYPE, FALSE);
}

// Handles the process-wide state first, then the DWORD options, which may be set with or without a
// handle, and last those that need an object. A break in the switch means the option exists but
// the handle is of the wrong kind.
BOOL SetOption(HINTERNET h, DWORD option, LPVOID buffer, DWORD length, bool wide) {
    if (option == INTERNET_OPTION_CONNECTED_STATE) {
        if (!buffer) return Fail(ERROR_INVALID_PARAMETER, FALSE);
        if (length < sizeof(INTERNET_CONNECTED_INFO)) return Fail(ERROR_INTERNET_BAD_OPTION_LENGTH, FALSE);
        INTERNET_CONNECTED_INFO info;
        std::memcpy(&info, buffer, sizeof info);
        std::lock_guard<std::mutex> guard(g_tableLock);
        g_connectedState = info.dwConnectedState;
        return TRUE;
    }
    std::shared_ptr<Object> o;
    if (h) {
        o = Lookup(h);
        if (!o) return Fail(ERROR_INVALID_HANDLE, FALSE);
    }
    // The temporary is used only to ask whether this is a DWORD option; no shared data is read, so
    // no lock is needed yet.
    if (Options probe; OptionField(probe, option)) {
        if (!buffer) return Fail(ERROR_INVALID_PARAMETER, FALSE);
        if (length < sizeof(DWORD)) return Fail(ERROR_INTERNET_BAD_OPTION_LENGTH, FALSE);
        DWORD v;
        std::memcpy(&v, buffer, sizeof v);
        if (!o) {
            std::lock_guard<std::mutex> guard(g_tableLock);
            *OptionField(g_defaults, option) = v;
            return TRUE;
        }
        for (auto& x : Subtree(o)) {  // handles made from this one since follow it
            std::lock_guard<std::mutex> guard(x->lock);
            *OptionField(x->options, option) = v;
        }
        return TRUE;
    }
    if (!o) return Fail(ERROR_INTERNET_INCORRECT_HANDLE_TYPE, FALSE);
    switch (option) {
        case INTERNET_OPTION_CONTEXT_VALUE:
            if (!buffer || length < sizeof(DWORD_PTR)) return Fail(ERROR_INTERNET_BAD_OPTION_LENGTH, FALSE);
            std::memcpy(&o->context, buffer, sizeof(DWORD_PTR));
            return TRUE;
        case INTERNET_OPTION_USER_AGENT:
        case INTERNET_OPTION_USERNAME:
        case INTERNET_OPTION_PASSWORD: {
            if (!buffer) return Fail(ERROR_INVALID_PARAMETER, FALSE);
            std::string v = wide ? ToAnsi(static_cast<LPCWSTR>(buffer)) : Str(static_cast<LPCSTR>(buffer));
            if (option == INTERNET_OPTION_USER_AGENT) {
                auto s = std::dynamic_pointer_cast<Session>(o);
                if (!s) break;
                // OpenRequest copies the agent into a User-Agent header, so a change here shows
                // only in requests opened afterwards.
                s->agent = v;
                return TRUE;
            }
            // A new user name or password is used at the next send on this connection, because
            // BuildTransfer reads them afresh each time.
            auto c = std::dynamic_pointer_cast<Connection>(o);
            if (!c) break;
            (option == INTERNET_OPTION_USERNAME ? c->user : c->password) = v;
            return TRUE;
        }
        case INTERNET_OPTION_HANDLE_TYPE:
        case INTERNET_OPTION_PARENT_HANDLE:
        case INTERNET_OPTION_URL:
        case INTERNET_OPTION_REQUEST_FLAGS: return Fail(ERROR_INTERNET_OPTION_NOT_SETTABLE, FALSE);
        default: return Fail(ERROR_INTERNET_INVALID_OPTION, FALSE);
    }
    return Fail(ERROR_INTERNET_INCORRECT_HANDLE_TYPE, FALSE);
}

// ---- the calls shared by both character forms

HINTERNET Open(const std::string& agent, DWORD access, const std::string& proxy, const std::string& bypass, DWORD flags) {
    if (access != INTERNET_OPEN_TYPE_PRECONFIG && access != INTERNET_OPEN_TYPE_DIRECT &&
        access != INTERNET_OPEN_TYPE_PROXY && access != INTERNET_OPEN_TYPE_PRECONFIG_WITH_NO_AUTOPROXY)
        return Fail(ERROR_INVALID_PARAMETER, HINTERNET(nullptr));
    // Every call here completes before it returns, so an asynchronous session is refused at the
    // start and the caller does not wait for completion callbacks.
    if (flags & INTERNET_FLAG_ASYNC) return Fail(ERROR_NOT_SUPPORTED, HINTERNET(nullptr));
    // A named proxy is required for this access type; the other types accept an empty text.
    if (access == INTERNET_OPEN_TYPE_PROXY && proxy.empty()) return Fail(ERROR_INVALID_PARAMETER, HINTERNET(nullptr));
    auto s = std::make_shared<Session>();
    s->type = INTERNET_HANDLE_TYPE_INTERNET;
    s->agent = agent;
    s->accessType = access;
    s->proxy = proxy;
    s->bypass = bypass;
    {
        std::lock_guard<std::mutex> guard(g_tableLock);
        s->options = g_defaults;
    }
    HINTERNET h = Register(s);
    SetLastError(ERROR_SUCCESS);
    return h;
}

HINTERNET Connect(HINTERNET hInternet, const std::string& server, INTERNET_PORT port, const std::string& user,
                  const std::string& password, DWORD service, DWORD_PTR context) {
    DWORD error = 0;
    auto s = LookupAs<Session>(hInternet, error);
    if (!s) return Fail(error, HINTERNET(nullptr));
    if (service != INTERNET_SERVICE_HTTP) return Fail(ERROR_NOT_SUPPORTED, HINTERNET(nullptr));
    // Only the form of the arguments is checked. No name is resolved and no connection made until
    // a request is sent, so a wrong server name shows up there.
    if (server.empty()) return Fail(ERROR_INVALID_PARAMETER, HINTERNET(nullptr));
    auto c = std::make_shared<Connection>();
    c->type = INTERNET_HANDLE_TYPE_CONNECT_HTTP;
    c->server = server;
    c->port = port;
    c->user = user;
    c->password = password;
    c->context = context;
    // The order matters: Adopt supplies the callback, Register the handle, and only then can the
    // creation notice reach the callback with a usable handle. The context must be set before as
    // well, since Notify is silent without one.
    Adopt(s, c);
    HINTERNET h = Register(c);
    INTERNET_ASYNC_RESULT created{reinterpret_cast<DWORD_PTR>(h), 0};
    Notify(*c, INTERNET_STATUS_HANDLE_CREATED, &created, sizeof created);
    SetLastError(ERROR_SUCCESS);
    return h;
}

HINTERNET OpenRequest(HINTERNET hConnect, const std::string& verb, const std::string& object, const std::string& version,
                      const std::string& referrer, const std::vector<std::string>& accept, DWORD flags,
                      DWORD_PTR context) {
    DWORD error = 0;
    auto c = LookupAs<Connection>(hConnect, error);
    if (!c) return Fail(error, HINTERNET(nullptr));
    auto r = std::make_shared<Request>();
    r->type = INTERNET_HANDLE_TYPE_HTTP_REQUEST;
    r->verb = verb.empty() ? "GET" : verb;
    r->object = object;
    r->version = version.empty() ? "HTTP/1.1" : version;
    if (r->version != "HTTP/1.0" && r->version != "HTTP/1.1") return Fail(ERROR_INVALID_PARAMETER, HINTERNET(nullptr));
    // Blanks and line ends would break up the request line, in which verb, object and version are
    // separated by spaces. An object with a space must arrive already escaped, as in "a%20b".
    if (r->verb.find_first_of(" \t\r\n") != std::string::npos || object.find_first_of(" \t\r\n") != std::string::npos)
        return Fail(ERROR_INTERNET_INVALID_URL, HINTERNET(nullptr));
    r->flags = flags;
    r->context = context;
    if (!accept.empty()) {
        std::string list;
        // All accepted types go into one header: "text/html" and "image/png" become "text/html,
        // image/png".
        for (auto& a : accept) list += (list.empty() ? "" : ", ") + a;
        r->headers.push_back({"Accept", list});
    }
    if (!referrer.empty()) r->headers.push_back({"Referer", referrer});
    // The agent becomes an ordinary request header, which the caller can still replace or remove
    // through HttpAddRequestHeaders.
    if (auto s = Ancestor<Session>(c); s && !s->agent.empty()) r->headers.push_back({"User-Agent", s->agent});
    Adopt(c, r);
    HINTERNET h = Register(r);
    INTERNET_ASYNC_RESULT created{reinterpret_cast<DWORD_PTR>(h), 0};
    Notify(*r, INTERNET_STATUS_HANDLE_CREATED, &created, sizeof created);
    SetLastError(ERROR_SUCCESS);
    return h;
}

// Used by the calls that change or run a request. A handle closed earlier is no longer in the
// table and fails as invalid; the closed flag catches the case where another thread closes it just
// after the lookup.
std::shared_ptr<Request> LiveRequest(HINTERNET h, DWORD& error) {
    auto r = LookupAs<Request>(h, error);
    if (r && r->closed) {
        error = ERROR_INTERNET_OPERATION_CANCELLED;
        return nullptr;
    }
    return r;
}

BOOL AddRequestHeaders(HINTERNET h, const std::string& text, DWORD modifiers) {
    DWORD error = 0;
    auto r = LiveRequest(h, error);
    if (!r) return Fail(error, FALSE);
    if (text.empty()) return Fail(ERROR_INVALID_PARAMETER, FALSE);
    if (DWORD e = AddHeaders(*r, text, modifiers)) return Fail(e, FALSE);
    return TRUE;
}

BOOL Send(HINTERNET h, const std::string& headers, LPVOID body, DWORD bodyLength) {
    DWORD error = 0;
    auto r = LiveRequest(h, error);
    if (!r) return Fail(error, FALSE);
    // A length without data is refused before any header is added, so this failure leaves the
    // request unchanged.
    if (bodyLength && !body) return Fail(ERROR_INVALID_PARAMETER, FALSE);
    if (DWORD e = SendRequest(r, headers, body, bodyLength)) return Fail(e, FALSE);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// Sends the head and an optional first part of a body whose total size is announced now. The rest
// follows through InternetWriteFile, and EndRequest fetches the response. With a total of 100 and
// a first part of 40, the head announces 100 and the caller still has 60 to write.
BOOL SendEx(HINTERNET h, const std::string& headers, const void* first, DWORD firstLength, DWORD total) {
    DWORD error = 0;
    auto r = LiveRequest(h, error);
    if (!r) return Fail(error, FALSE);
    if (r->streaming) return Fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE, FALSE);
    if (firstLength > total || (firstLength && !first)) return Fail(ERROR_INVALID_PARAMETER, FALSE);
    if (!headers.empty())
        if (DWORD e = AddHeaders(*r, headers, HTTP_ADDREQ_FLAG_ADD)) return Fail(e, FALSE);
    std::shared_ptr<Transfer> t;
    r->responded = false;
    if (DWORD e = BuildTransfer(r, DefaultHasBody(*r, total), total, t)) return Fail(e, FALSE);
    if (DWORD e = t->SendHead()) return Fail(e, FALSE);
    if (firstLength)
        if (DWORD e = t->WriteBody(first, firstLength)) return Fail(e, FALSE);
    NotifyCount(*r, INTERNET_STATUS_REQUEST_SENT, t->SentHead().size() + firstLength);
    // Set only when everything before it succeeded. After a failure the request is not streaming
    // and can be sent again.
    r->streaming = true;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL EndRequest(HINTERNET h) {
    DWORD error = 0;
    auto r = LiveRequest(h, error);
    if (!r) return Fail(error, FALSE);
    if (!r->streaming) return Fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE, FALSE);
    // Cleared before waiting, so that a failed wait also ends the streaming state; otherwise every
    // later send on this request would be refused.
    r->streaming = false;
    auto t = r->transfer;
    Notify(*r, INTERNET_STATUS_RECEIVING_RESPONSE, nullptr, 0);
    if (DWORD e = t->WaitResponse()) return Fail(e, FALSE);
    NotifyCount(*r, INTERNET_STATUS_RESPONSE_RECEIVED, t->HeadBytesReceived());
    // Set before the check for credentials, so that after the retry error the 401 and its headers
    // can still be queried and its body read.
    r->responded = true;
    if (ShouldAuthenticate(r, *t)) {
        // The body is gone; as Windows does, the caller sends the request again.
        Ancestor<Connection>(r)->basicKnown = true;
        return Fail(ERROR_INTERNET_FORCE_RETRY, FALSE);
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// HTTP has no server text beyond the response itself, which the queries give.
template <class C>
BOOL NoResponseInfo(LPDWORD error, C* buffer, LPDWORD length) {
    if (!error || !length) return Fail(ERROR_INVALID_PARAMETER, FALSE);
    *error = 0;
    if (buffer && *length) buffer[0] = 0;
    *length = 0;
    return TRUE;
}

}  // namespace
}  // namespace plat::inet

using namespace plat::inet;

extern "C" {

void PlatTestTrustRootCertificates(const char* pemPath) {
    std::lock_guard<std::mutex> guard(g_tableLock);
    g_trustedRoots = pemPath ? pemPath : "";
}

// A null pointer switches canned replies off; a non-null pointer with size 0 switches them on with
// an empty reply. Too large a size is refused before the current setting is changed.
BOOL PlatTestInetCannedReply(const void* bytes, size_t size) {
    if (size > PLAT_TEST_CANNED_REPLY_MAX) return FALSE;
    std::lock_guard<std::mutex> guard(g_tableLock);
    g_canned = bytes != nullptr;
    g_cannedReply.assign(static_cast<const char*>(bytes ? bytes : ""), bytes ? size : 0);
    return TRUE;
}

HINTERNET WINAPI InternetOpenA(LPCSTR lpszAgent, DWORD dwAccessType, LPCSTR lpszProxy, LPCSTR lpszProxyBypass,
                               DWORD dwFlags) {
    return Open(Str(lpszAgent), dwAccessType, Str(lpszProxy), Str(lpszProxyBypass), dwFlags);
}

HINTERNET WINAPI InternetOpenW(LPCWSTR lpszAgent, DWORD dwAccessType, LPCWSTR lpszProxy, LPCWSTR lpszProxyBypass,
                               DWORD dwFlags) {
    return Open(ToAnsi(lpszAgent), dwAccessType, ToAnsi(lpszProxy), ToAnsi(lpszProxyBypass), dwFlags);
}

HINTERNET WINAPI InternetConnectA(HINTERNET hInternet, LPCSTR lpszServerName, INTERNET_PORT nServerPort,
                                  LPCSTR lpszUserName, LPCSTR lpszPassword, DWORD dwService, DWORD dwFlags,
                                  DWORD_PTR dwContext) {
    return Connect(hInternet, Str(lpszServerName), nServerPort, Str(lpszUserName), Str(lpszPassword), dwService,
                   dwContext);
}

HINTERNET WINAPI InternetConnectW(HINTERNET hInternet, LPCWSTR lpszServerName, INTERNET_PORT nServerPort,
                                  LPCWSTR lpszUserName, LPCWSTR lpszPassword, DWORD dwService, DWORD dwFlags,
                                  DWORD_PTR dwContext) {
    return Connect(hInternet, ToAnsi(lpszServerName), nServerPort, ToAnsi(lpszUserName), ToAnsi(lpszPassword),
                   dwService, dwContext);
}

HINTERNET WINAPI HttpOpenRequestA(HINTERNET hConnect, LPCSTR lpszVerb, LPCSTR lpszObjectName, LPCSTR lpszVersion,
                                  LPCSTR lpszReferrer, LPCSTR* lplpszAcceptTypes, DWORD dwFlags, DWORD_PTR dwContext) {
    std::vector<std::string> accept;
    // The list of types ends at its first null entry, and a null list means that no Accept header
    // is added.
    for (int i = 0; lplpszAcceptTypes && lplpszAcceptTypes[i] && i < 256; ++i) accept.push_back(lplpszAcceptTypes[i]);
    return OpenRequest(hConnect, Str(lpszVerb), Str(lpszObjectName), Str(lpszVersion), Str(lpszReferrer), accept,
                       dwFlags, dwContext);
}

HINTERNET WINAPI HttpOpenRequestW(HINTERNET hConnect, LPCWSTR lpszVerb, LPCWSTR lpszObjectName, LPCWSTR lpszVersion,
                                  LPCWSTR lpszReferrer, LPCWSTR* lplpszAcceptTypes, DWORD dwFlags,
                                  DWORD_PTR dwContext) {
    std::vector<std::string> accept;
    for (int i = 0; lplpszAcceptTypes && lplpszAcceptTypes[i] && i < 256; ++i) accept.push_back(ToAnsi(lplpszAcceptTypes[i]));
    return OpenRequest(hConnect, ToAnsi(lpszVerb), ToAnsi(lpszObjectName), ToAnsi(lpszVersion), ToAnsi(lpszReferrer),
                       accept, dwFlags, dwContext);
}

// A length of -1 means the text is null-terminated; any other length is taken as given, without
// looking for a terminator. Null gives an empty text, which the send calls treat as "no extra
// headers".
static std::string HeaderTextA(LPCSTR s, DWORD len) {
    if (!s) return {};
    return len == DWORD(-1) ? std::string(s) : std::string(s, len);
}

static std::string HeaderTextW(LPCWSTR s, DWORD len) {
    if (!s) return {};
    return ToAnsi(s, len == DWORD(-1) ? -1 : static_cast<int>(len));
}

BOOL WINAPI HttpAddRequestHeadersA(HINTERNET hRequest, LPCSTR lpszHeaders, DWORD dwHeadersLength, DWORD dwModifiers) {
    // Adding headers is this call's whole purpose, so null is an error here, unlike in the send
    // calls.
    if (!lpszHeaders) return Fail(ERROR_INVALID_PARAMETER, FALSE);
    return AddRequestHeaders(hRequest, HeaderTextA(lpszHeaders, dwHeadersLength), dwModifiers);
}

BOOL WINAPI HttpAddRequestHeadersW(HINTERNET hRequest, LPCWSTR lpszHeaders, DWORD dwHeadersLength, DWORD dwModifiers) {
    if (!lpszHeaders) return Fail(ERROR_INVALID_PARAMETER, FALSE);
    return AddRequestHeaders(hRequest, HeaderTextW(lpszHeaders, dwHeadersLength), dwModifiers);
}

BOOL WINAPI HttpSendRequestA(HINTERNET hRequest, LPCSTR lpszHeaders, DWORD dwHeadersLength, LPVOID lpOptional,
                             DWORD dwOptionalLength) {
    return Send(hRequest, HeaderTextA(lpszHeaders, dwHeadersLength), lpOptional, dwOptionalLength);
}

BOOL WINAPI HttpSendRequestW(HINTERNET hRequest, LPCWSTR lpszHeaders, DWORD dwHeadersLength, LPVOID lpOptional,
                             DWORD dwOptionalLength) {
    return Send(hRequest, HeaderTextW(lpszHeaders, dwHeadersLength), lpOptional, dwOptionalLength);
}

BOOL WINAPI HttpSendRequestExA(HINTERNET hRequest, LPINTERNET_BUFFERSA lpBuffersIn, LPINTERNET_BUFFERSA lpBuffersOut,
                               DWORD dwFlags, DWORD_PTR dwContext) {
    // Without a buffer structure the request goes out with no extra headers and an announced body
    // size of 0.
    if (!lpBuffersIn) return SendEx(hRequest, {}, nullptr, 0, 0);
    return SendEx(hRequest, HeaderTextA(lpBuffersIn->lpcszHeader, lpBuffersIn->lpcszHeader ? lpBuffersIn->dwHeadersLength : 0),
                  lpBuffersIn->lpvBuffer, lpBuffersIn->dwBufferLength, lpBuffersIn->dwBufferTotal);
}

BOOL WINAPI HttpSendRequestExW(HINTERNET hRequest, LPINTERNET_BUFFERSW lpBuffersIn, LPINTERNET_BUFFERSW lpBuffersOut,
                               DWORD dwFlags, DWORD_PTR dwContext) {
    if (!lpBuffersIn) return SendEx(hRequest, {}, nullptr, 0, 0);
    return SendEx(hRequest, HeaderTextW(lpBuffersIn->lpcszHeader, lpBuffersIn->lpcszHeader ? lpBuffersIn->dwHeadersLength : 0),
                  lpBuffersIn->lpvBuffer, lpBuffersIn->dwBufferLength, lpBuffersIn->dwBufferTotal);
}

BOOL WINAPI HttpEndRequestA(HINTERNET hRequest, LPINTERNET_BUFFERSA, DWORD, DWORD_PTR) { return EndRequest(hRequest); }
BOOL WINAPI HttpEndRequestW(HINTERNET hRequest, LPINTERNET_BUFFERSW, DWORD, DWORD_PTR) { return EndRequest(hRequest); }

// Valid only between HttpSendRequestEx and HttpEndRequest. The written count is set to 0 early, so
// it is right on the failures that follow, and it becomes the full number only after the whole
// part was accepted.
BOOL WINAPI InternetWriteFile(HINTERNET hFile, LPCVOID lpBuffer, DWORD dwNumberOfBytesToWrite,
                              LPDWORD lpdwNumberOfBytesWritten) {
    DWORD error = 0;
    auto r = LiveRequest(hFile, error);
    if (!r) return Fail(error, FALSE);
    if (!lpdwNumberOfBytesWritten || (dwNumberOfBytesToWrite && !lpBuffer)) return Fail(ERROR_INVALID_PARAMETER, FALSE);
    *lpdwNumberOfBytesWritten = 0;
    if (!r->streaming) return Fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE, FALSE);
    Notify(*r, INTERNET_STATUS_SENDING_REQUEST, nullptr, 0);
    if (DWORD e = r->transfer->WriteBody(lpBuffer, dwNumberOfBytesToWrite)) return Fail(e, FALSE);
    NotifyCount(*r, INTERNET_STATUS_REQUEST_SENT, dwNumberOfBytesToWrite);
    *lpdwNumberOfBytesWritten = dwNumberOfBytesToWrite;
    return TRUE;
}

BOOL WINAPI InternetReadFile(HINTERNET hFile, LPVOID lpBuffer, DWORD dwNumberOfBytesToRead,
                             LPDWORD lpdwNumberOfBytesRead) {
    DWORD error = 0;
    auto r = LiveRequest(hFile, error);
    if (!r) return Fail(error, FALSE);
    if (!lpdwNumberOfBytesRead || (dwNumberOfBytesToRead && !lpBuffer)) return Fail(ERROR_INVALID_PARAMETER, FALSE);
    *lpdwNumberOfBytesRead = 0;
    if (!r->responded) return Fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE, FALSE);
    auto t = r->transfer;
    // Decided before the read, because the read changes both values. The two notices are given
    // only when the buffered bytes do not cover the request and more may come: with 500 bytes
    // buffered, reading 200 is silent, while reading 800 from an unfinished body reports.
    bool network = t->Buffered() < dwNumberOfBytesToRead && !t->Finished();
    if (network) Notify(*r, INTERNET_STATUS_RECEIVING_RESPONSE, nullptr, 0);
    size_t got = 0;
    DWORD e = t->ReadBody(lpBuffer, dwNumberOfBytesToRead, got);
    if (network) NotifyCount(*r, INTERNET_STATUS_RESPONSE_RECEIVED, got);
    *lpdwNumberOfBytesRead = static_cast<DWORD>(got);
    if (e) return Fail(e, FALSE);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL WINAPI InternetQueryDataAvailable(HINTERNET hFile, LPDWORD lpdwNumberOfBytesAvailable, DWORD, DWORD_PTR) {
    DWORD error = 0;
    auto r = LiveRequest(hFile, error);
    if (!r) return Fail(error, FALSE);
    if (!lpdwNumberOfBytesAvailable) return Fail(ERROR_INVALID_PARAMETER, FALSE);
    if (!r->responded) return Fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE, FALSE);
    // Waits first, so that the number below reflects what has arrived. It is the amount buffered
    // now, not the length of the rest of the body.
    if (DWORD e = r->transfer->WaitData()) return Fail(e, FALSE);
    *lpdwNumberOfBytesAvailable = static_cast<DWORD>(std::min<size_t>(r->transfer->Buffered(), 0xFFFFFFFFu));
    return TRUE;
}

BOOL WINAPI HttpQueryInfoA(HINTERNET hRequest, DWORD dwInfoLevel, LPVOID lpBuffer, LPDWORD lpdwBufferLength,
                           LPDWORD lpdwIndex) {
    return QueryInfo(hRequest, dwInfoLevel, lpBuffer, lpdwBufferLength, lpdwIndex, false);
}

BOOL WINAPI HttpQueryInfoW(HINTERNET hRequest, DWORD dwInfoLevel, LPVOID lpBuffer, LPDWORD lpdwBufferLength,
                           LPDWORD lpdwIndex) {
    return QueryInfo(hRequest, dwInfoLevel, lpBuffer, lpdwBufferLength, lpdwIndex, true);
}

BOOL WINAPI InternetSetOptionA(HINTERNET hInternet, DWORD dwOption, LPVOID lpBuffer, DWORD dwBufferLength) {
    return SetOption(hInternet, dwOption, lpBuffer, dwBufferLength, false);
}

BOOL WINAPI InternetSetOptionW(HINTERNET hInternet, DWORD dwOption, LPVOID lpBuffer, DWORD dwBufferLength) {
    return SetOption(hInternet, dwOption, lpBuffer, dwBufferLength, true);
}

BOOL WINAPI InternetQueryOptionA(HINTERNET hInternet, DWORD dwOption, LPVOID lpBuffer, LPDWORD lpdwBufferLength) {
    return QueryOption(hInternet, dwOption, lpBuffer, lpdwBufferLength, false);
}

BOOL WINAPI InternetQueryOptionW(HINTERNET hInternet, DWORD dwOption, LPVOID lpBuffer, LPDWORD lpdwBufferLength) {
    return QueryOption(hInternet, dwOption, lpBuffer, lpdwBufferLength, true);
}

// Changes this handle only. Handles already made from it keep their callback, and those made later
// inherit the new one. The old callback is returned so that the caller can chain or restore it;
// since null is a possible old value, an invalid handle has its own return value.
INTERNET_STATUS_CALLBACK WINAPI InternetSetStatusCallback(HINTERNET hInternet, INTERNET_STATUS_CALLBACK lpfn) {
    auto o = Lookup(hInternet);
    if (!o) return Fail(ERROR_INVALID_HANDLE, INTERNET_INVALID_STATUS_CALLBACK);
    std::lock_guard<std::mutex> guard(o->lock);
    INTERNET_STATUS_CALLBACK old = o->callback;
    o->callback = lpfn;
    return old;
}

INTERNET_STATUS_CALLBACK WINAPI InternetSetStatusCallbackA(HINTERNET hInternet, INTERNET_STATUS_CALLBACK lpfn) {
    return InternetSetStatusCallback(hInternet, lpfn);
}

INTERNET_STATUS_CALLBACK WINAPI InternetSetStatusCallbackW(HINTERNET hInternet, INTERNET_STATUS_CALLBACK lpfn) {
    return InternetSetStatusCallback(hInternet, lpfn);
}

BOOL WINAPI InternetCloseHandle(HINTERNET hInternet) {
    auto o = Lookup(hInternet);
    if (!o) return Fail(ERROR_INVALID_HANDLE, FALSE);
    auto all = Subtree(o);  // a handle closes with the handles made from it
    {
        std::lock_guard<std::mutex> guard(g_tableLock);
        // The whole subtree leaves the table in one step before any object is closed. From then on
        // no new call can find these handles, not even one made from a closing callback.
        for (auto& x : all) g_table.erase(x->handle);
    }
    // Runs without the table lock, because the callbacks may call back in. Requests close before
    // their connection and connections before their session, so a callback hears of the children
    // first.
    for (auto& x : all) CloseObject(x);
    // The parent stays open, so its list is tidied here: this object's entry goes, and with it
    // those whose objects no longer exist. Without this a long-lived session would gather an entry
    // for each connection it ever had.
    if (o->parent) {
        std::lock_guard<std::mutex> guard(o->parent->lock);
        std::erase_if(o->parent->children, [&](const std::weak_ptr<Object>& w) {
            auto c = w.lock();
            return !c || c == o;
        });
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL WINAPI InternetGetLastResponseInfoA(LPDWORD lpdwError, LPSTR lpszBuffer, LPDWORD lpdwBufferLength) {
    return NoResponseInfo(lpdwError, lpszBuffer, lpdwBufferLength);
}

BOOL WINAPI InternetGetLastResponseInfoW(LPDWORD lpdwError, LPWSTR lpszBuffer, LPDWORD lpdwBufferLength) {
    return NoResponseInfo(lpdwError, lpszBuffer, lpdwBufferLength);
}

}  // extern "C"
