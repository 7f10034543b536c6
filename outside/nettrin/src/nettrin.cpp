// Nettrin.dll exports: sessions and the GET exchange over a connected UDP socket.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "ber.h"
#include "nettrin.h"

namespace {

using Clock = std::chrono::steady_clock;

// Keeps a table of SNMP sessions behind numeric handles and runs one blocking GET per call over a
// UDP socket opened for that call. Opening checks the arguments, starts Winsock, resolves the
// agent and stores the session; a get borrows the session through a counted guard, encodes the
// request, resends it until a matching reply or the time limit, and copies the result out for the
// caller to release. One mutex covers the table, the use counts and the handle counter, and it
// isn't held during network traffic. Settings are atomics, so they can change while a get runs.
constexpr DWORD kMaxRetries = 100, kMaxMilliseconds = 600000;
constexpr size_t kMaxCommunity = 255, kMaxAddress = 1024;
// Datagrams looked at per get: a flood of strays cannot keep a get busy beyond this.
constexpr int kMaxDatagrams = 4096;

// With these defaults a get sends at most twice, waits 1000 ms after each send, and so gives up
// after about 2000 ms, inside the 3000 ms limit for the whole get.
struct Session {
    int version = 0;
    std::string community;
    SOCKADDR_IN agent{};
    std::atomic<DWORD> retries{1}, timeoutMs{1000}, waitMs{3000};
    // Set only after WSAStartup succeeds, so the destructor's WSACleanup stays paired with it even
    // when opening fails halfway.
    bool started = false;

    ~Session() {
        // The community is the agent's read password: no copy outlives the session.
        if (!community.empty()) SecureZeroMemory(community.data(), community.size());
        if (started) WSACleanup();
    }
};

std::mutex g_lock;
// An entry that is closed while users is above zero stays in the table until the last get leaves,
// so the session pointer remains valid for those gets.
struct Entry {
    Session* session;
    int users;  // gets running on it, under g_lock
    bool closed;
};
// Call with g_lock held; neither the map nor its entries have any other protection.
std::map<HSNMPSESSION, Entry>& Sessions() {
    static std::map<HSNMPSESSION, Entry> sessions;
    return sessions;
}
std::atomic<uint32_t> g_nextId{0};
// Handles are numbers, never reused in the process, so a closed handle stays invalid.
uintptr_t g_lastHandle = 0x5000;  // under g_lock

// A session in use: a get still running on another thread keeps it until it returns.
class Use {
public:
    explicit Use(HSNMPSESSION h) : handle_(h) {
        std::lock_guard<std::mutex> guard(g_lock);
        auto it = Sessions().find(h);
        // A closed entry counts as unknown, so no new get can join a session that is only waiting
        // for its last user.
        if (it != Sessions().end() && !it->second.closed) {
            ++it->second.users;
            session_ = it->second.session;
        }
    }
    ~Use() {
        if (!session_) return;
        Session* gone = nullptr;
        {
            std::lock_guard<std::mutex> guard(g_lock);
            // The lookup can't miss: this object still counts as a user, and SNMPClose erases an
            // entry only at zero users.
            auto it = Sessions().find(handle_);
            if (--it->second.users == 0 && it->second.closed) {
                gone = it->second.session;
                Sessions().erase(it);
            }
        }
        // Runs after the lock is released, so WSACleanup in the destructor doesn't hold up other
        // sessions.
        delete gone;
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    // Null when the handle was refused; test the object as a bool before using either operator.
    Session* operator->() const { return session_; }
    Session& operator*() const { return *session_; }
    explicit operator bool() const { return session_ != nullptr; }

private:
    HSNMPSESSION handle_;
    Session* session_ = nullptr;
};

// Hands out successive numbers from a process-wide counter, with the top bit cleared so that the
// id is never negative as an INTEGER.
int32_t NewRequestId() {
    uint32_t id = g_nextId.fetch_add(1);
    if (id == 0) {
        // First use: start somewhere unpredictable so two processes rarely share ids.
        uint32_t seed = static_cast<uint32_t>(Clock::now().time_since_epoch().count()) ^ GetCurrentProcessId();
        // The first caller drew 0 and left the counter at 1. If another thread has drawn a number
        // since, the exchange fails and the counter simply runs on unseeded; the ids remain
        // distinct either way.
        uint32_t expected = 1;
        g_nextId.compare_exchange_strong(expected, seed | 1);
        id = g_nextId.fetch_add(1);
    }
    return static_cast<int32_t>(id & 0x7FFFFFFF);
}

// "host[:port]": the port is the decimal after the last colon.
bool ParseAddress(LPCWSTR text, SOCKADDR_IN& out, DWORD& err) {
    // Every syntax refusal below reports this code; only a failed name lookup replaces it.
    err = ERROR_INVALID_PARAMETER;
    std::string host;
    for (size_t i = 0; text[i]; ++i) {
        // Accepts only 0x21 to 0x7E, so the narrowing cast loses nothing; spaces and non-ASCII
        // host names are refused.
        if (i >= kMaxAddress || text[i] > 0x7E || text[i] <= 0x20) return false;
        host.push_back(static_cast<char>(text[i]));
    }
    unsigned port = 161;
    size_t colon = host.rfind(':');
    if (colon != std::string::npos) {
        std::string digits = host.substr(colon + 1);
        // Five digits at most keep the sum at 99999 or below, so it can't overflow before the
        // range check. "00161" is accepted as 161, "65536" is not.
        if (digits.empty() || digits.size() > 5) return false;
        port = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return false;
            port = port * 10 + static_cast<unsigned>(c - '0');
        }
        if (port == 0 || port > 65535) return false;
        host.resize(colon);
    }
    if (host.empty()) return false;
    ADDRINFOA hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    ADDRINFOA* found = nullptr;
    if (int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found); rc != 0 || !found) {
        err = rc ? static_cast<DWORD>(rc) : static_cast<DWORD>(WSAHOST_NOT_FOUND);
        return false;
    }
    // The AF_INET hint makes the result a SOCKADDR_IN, which is what this size relies on. Only the
    // first address found is used.
    std::memcpy(&out, found->ai_addr, sizeof out);
    freeaddrinfo(found);
    // Must follow the copy, which overwrites the whole structure including the port.
    out.sin_port = htons(static_cast<USHORT>(port));
    return true;
}

// Shared by the three setters; max itself is allowed. Zero is refused only for the time per try,
// because zero retries means a single send and a zero overall wait means no overall limit.
bool SetSetting(HSNMPSESSION h, DWORD value, DWORD max, std::atomic<DWORD> Session::*field) {
    Use s(h);
    if (!s) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (value > max || (field == &Session::timeoutMs && value == 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    ((*s).*field).store(value);
    return true;
}

// Closes the socket on every way out of Exchange, including an exception.
struct Socket {
    SOCKET s = INVALID_SOCKET;
    ~Socket() {
        if (s != INVALID_SOCKET) closesocket(s);
    }
};

// The exchange: 0 with the reply's value, or the error the get reports.
DWORD Exchange(const Session& session, const nettrin::Oid& oid, nettrin::Value& value) {
    int32_t id = NewRequestId();
    // Encoded once and resent unchanged with the same id, so a late reply to an earlier send still
    // completes the get.
    std::vector<uint8_t> request = nettrin::EncodeGetRequest(session.version, session.community, id, oid);
    Socket sock;
    sock.s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (sock.s == INVALID_SOCKET) return static_cast<DWORD>(WSAGetLastError());
    // Connected: the kernel passes on only datagrams from the agent's address and port.
    if (connect(sock.s, reinterpret_cast<const sockaddr*>(&session.agent), sizeof session.agent) != 0)
        return static_cast<DWORD>(WSAGetLastError());

    // Read once, so a setter called during this get affects only later ones. With 5 retries, 1000
    // ms per try and a 3000 ms wait, the six tries would need 6000 ms but are cut off at 3000.
    const DWORD tries = session.retries.load() + 1, perTry = session.timeoutMs.load(), wait = session.waitMs.load();
    const auto start = Clock::now();
    const auto end = wait ? start + std::chrono::milliseconds(wait) : Clock::time_point::max();
    // Larger than any UDP payload over IPv4, so a reply isn't cut short.
    std::vector<char> buf(65536);
    bool garbage = false;
    int seen = 0;
    // The datagram count runs across all tries and isn't reset by a resend.
    for (DWORD t = 0; t < tries && Clock::now() < end && seen < kMaxDatagrams; ++t) {
        if (send(sock.s, reinterpret_cast<const char*>(request.data()), static_cast<int>(request.size()), 0) < 0) {
            int err = WSAGetLastError();
            // A connected UDP socket can report here the ICMP answer to an earlier send. It isn't
            // final: the try still waits its full time, which gives an agent that is starting up a
            // chance.
            if (err != WSAECONNRESET && err != WSAECONNREFUSED) return static_cast<DWORD>(err);
        }
        const auto tryEnd = std::min(end, Clock::now() + std::chrono::milliseconds(perTry));
        while (seen < kMaxDatagrams) {
            auto now = Clock::now();
            if (now >= tryEnd) break;
            auto us = std::chrono::duration_cast<std::chrono::microseconds>(tryEnd - now).count();
            // Splits the time left into whole seconds and the rest: 1250000 microseconds become 1
            // s and 250000.
            timeval tv{static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
            // Rebuilt on each pass because select overwrites the set.
            fd_set read;
            FD_ZERO(&read);
            FD_SET(static_cast<int>(sock.s), &read);
            int ready = select(0, &read, nullptr, nullptr, &tv);
            if (ready < 0) return static_cast<DWORD>(WSAGetLastError());
            if (ready == 0) break;
            int got = recv(sock.s, buf.data(), static_cast<int>(buf.size()), 0);
            // Failed receives count too, so a run of ICMP errors is bounded like a run of strays.
            ++seen;
            if (got < 0) {
                int err = WSAGetLastError();
                // Nothing listens at the agent's port yet (an ICMP answer): keep to the time.
                if (err == WSAECONNRESET || err == WSAECONNREFUSED || err == WSAEMSGSIZE) continue;
                return static_cast<DWORD>(err);
            }
            // Its value pointer refers into buf, so it has to be converted before the next recv.
            nettrin::Reply reply;
            switch (nettrin::DecodeReply(reinterpret_cast<const uint8_t*>(buf.data()), static_cast<size_t>(got),
                                         session.version, session.community, id, reply)) {
                // These continue statements belong to the inner loop: the get goes on listening in
                // the same try without sending again.
                case nettrin::ReplyKind::Garbage: garbage = true; continue;
                case nettrin::ReplyKind::Foreign: continue;
                // The id is ours, so this ends the get at once instead of waiting for another
                // reply.
                case nettrin::ReplyKind::Faulty: return ERROR_INVALID_DATA;
                case nettrin::ReplyKind::Good: return nettrin::ConvertReply(reply, oid, value);
            }
        }
    }
    // Tells an agent that answered only with unreadable data from one that gave no usable answer
    // at all.
    return garbage ? ERROR_INVALID_DATA : ERROR_TIMEOUT;
}

// Allocates on the process heap, where SNMPReleaseValueW frees it. An empty text still gets a
// block of one terminator, so null means only that memory ran out.
LPWSTR CopyText(const std::u16string& text) {
    size_t bytes = (text.size() + 1) * sizeof(WCHAR);
    auto* p = static_cast<LPWSTR>(HeapAlloc(GetProcessHeap(), 0, bytes));
    if (p) {
        std::memcpy(p, text.data(), text.size() * sizeof(WCHAR));
        p[text.size()] = 0;
    }
    return p;
}

}  // namespace

extern "C" {

HSNMPSESSION WINAPI SNMPOpenW(WORD wVersion, LPCWSTR pszAddress, LPCWSTR pszCommunity) {
    try {
        if ((wVersion != SNMP_VERSION_1 && wVersion != SNMP_VERSION_2C) || !pszAddress || !pszCommunity) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        auto session = std::make_unique<Session>();
        session->version = wVersion;
        int len = lstrlenW(pszCommunity);
        if (len > 0) {
            // The length passed excludes the terminator, so need does too. The limit is in UTF-8
            // bytes: 130 characters of two bytes make 260 and are refused.
            int need = WideCharToMultiByte(CP_UTF8, 0, pszCommunity, len, nullptr, 0, nullptr, nullptr);
            if (need <= 0 || static_cast<size_t>(need) > kMaxCommunity) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return nullptr;
            }
            session->community.assign(static_cast<size_t>(need), '\0');
            WideCharToMultiByte(CP_UTF8, 0, pszCommunity, len, session->community.data(), need, nullptr, nullptr);
        }
        WSADATA data;
        if (int rc = WSAStartup(MAKEWORD(2, 2), &data)) {
            SetLastError(static_cast<DWORD>(rc));
            return nullptr;
        }
        session->started = true;
        DWORD err;
        if (!ParseAddress(pszAddress, session->agent, err)) {
            // Destroyed before the error is set, since WSACleanup could change the last error.
            session.reset();
            SetLastError(err);
            return nullptr;
        }
        std::lock_guard<std::mutex> guard(g_lock);
        // The first handle is 0x5004.
        auto handle = reinterpret_cast<HSNMPSESSION>(g_lastHandle += 4);
        Sessions()[handle] = Entry{session.release(), 0, false};
        SetLastError(ERROR_SUCCESS);
        return handle;
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

BOOL WINAPI SNMPGetW(HSNMPSESSION hSession, LPCWSTR pszOid, LPSNMPVALUEW pValue) {
    // Cleared before any check, so after a failure the caller can still pass the record to
    // SNMPReleaseValueW.
    if (pValue) std::memset(pValue, 0, sizeof *pValue);
    try {
        Use session(hSession);
        if (!session) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        nettrin::Oid oid;
        // 1400 leaves room for the longest OID without leading zeros: a leading dot, a one-digit
        // first arc, 127 arcs of ten digits and 127 dots make 1399.
        if (!pValue || !pszOid || lstrlenW(pszOid) > 1400 || !nettrin::ParseOidText(pszOid, oid)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        nettrin::Value value;
        if (DWORD err = Exchange(*session, oid, value)) {
            SetLastError(err);
            return FALSE;
        }
        // The text is copied before type and number are stored, so running out of memory leaves
        // the record zeroed.
        if (value.hasText && !(pValue->pszText = CopyText(value.text))) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return FALSE;
        }
        pValue->wType = value.type;
        pValue->llValue = value.number;
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    } catch (const std::bad_alloc&) {
        if (pValue) SNMPReleaseValueW(pValue);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}

// Clearing the record after the free makes a second call on it harmless.
void WINAPI SNMPReleaseValueW(LPSNMPVALUEW pValue) {
    if (!pValue) return;
    if (pValue->pszText) HeapFree(GetProcessHeap(), 0, pValue->pszText);
    std::memset(pValue, 0, sizeof *pValue);
}

// Doesn't wait for running gets: with users left it only marks the entry, and the last Use to end
// deletes the session. A second close of the same handle fails.
BOOL WINAPI SNMPClose(HSNMPSESSION hSession) {
    Session* gone = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        auto it = Sessions().find(hSession);
        if (it == Sessions().end() || it->second.closed) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        it->second.closed = true;
        if (it->second.users == 0) {
            gone = it->second.session;
            Sessions().erase(it);
        }
    }
    delete gone;
    return TRUE;
}

BOOL WINAPI SNMPSetRetryCount(HSNMPSESSION hSession, DWORD dwCount) {
    return SetSetting(hSession, dwCount, kMaxRetries, &Session::retries);
}

BOOL WINAPI SNMPSetTimeOut(HSNMPSESSION hSession, DWORD dwMilliseconds) {
    return SetSetting(hSession, dwMilliseconds, kMaxMilliseconds, &Session::timeoutMs);
}

#ifndef NETTRIN_NO_RESPONSE_WAIT_TIME
// Zero lifts the overall limit, leaving the retries and the time per try to end the get.
BOOL WINAPI SNMPSetResponseWaitTime(HSNMPSESSION hSession, DWORD dwMilliseconds) {
    return SetSetting(hSession, dwMilliseconds, kMaxMilliseconds, &Session::waitMs);
}
#endif

}  // extern "C"
