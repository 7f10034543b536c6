/*
 * Carries a command to a device over WinINet and brings the reply back. OpenSession connects,
 * SendRequest sends and reads the status and headers, and Read, ReceiveXml or ReceiveToFile then
 * fetch the body; GetToFile and PostCommand run the whole sequence and close the session. Failures
 * inside GuardedCall end up in m_dwLastError, where the first nonzero code stays until a later
 * call clears it. SendRequest also starts a watchdog thread, which shares the session object under
 * m_lock and closes its root handle when the connection has been idle too long.
 */
#include "ksvnet.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "codec.h"
#include "debuglog.h"
#include "ksvcmd.h"

namespace {

const char kSource[] = "ksvnet";
constexpr DWORD kChunkMax = 512 * 1024;
constexpr DWORD kChunkUnknown = 64 * 1024;
// Replies announced with 1 to 65,535 bytes are dumped to the log; others are only counted.
constexpr DWORD kDumpBelow = 64 * 1024;

void Wipe(CString& s) {
    // Writing through a volatile pointer keeps the compiler from dropping the zeros as dead
    // stores; clear() alone only resets the length and leaves the characters in memory.
    volatile char* p = s.data();
    for (size_t i = 0; i < s.size(); ++i) p[i] = 0;
    s.clear();
}

[[noreturn]] void ThrowLastInternetError() {
    // A last error of 0 is replaced, because 0 in m_dwLastError means success.
    DWORD e = GetLastError();
    AfxThrowInternetException(e ? e : ERROR_INTERNET_INTERNAL_ERROR);
}

// WinINet passes back the session object given as context, and calls without one are ignored. Each
// notification restarts the idle time that CheckTimeout measures and records the phase that
// selects its limit.
void CALLBACK StatusCallback(HINTERNET, DWORD_PTR context, DWORD status, LPVOID, DWORD) {
    auto* ex = reinterpret_cast<CInternetSessionEx*>(context);
    if (!ex) return;
    ex->m_dwLastStatus = status;
    ex->m_dwLastActivity = GetTickCount();
    if (status == INTERNET_STATUS_RECEIVING_RESPONSE) ex->m_bSending = false;
}

// Both texts come from one clock reading, so header and key agree. The fixed English names keep
// the header independent of the locale. The key runs second, hour, month, year, day, minute: at
// 14:07:09 it starts with 0914 and ends with 07.
void DateTexts(CString* date, CString* key) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    SYSTEMTIME t;
    GetSystemTime(&t);
    char text[64];
    date->clear();
    // Guards the two table lookups; with a field out of range the date stays empty.
    if (t.wDayOfWeek < 7 && t.wMonth >= 1 && t.wMonth <= 12) {
        snprintf(text, sizeof text, "%s, %02u %s %04u %02u:%02u:%02u GMT", kDays[t.wDayOfWeek], t.wDay,
                 kMonths[t.wMonth - 1], t.wYear, t.wHour, t.wMinute, t.wSecond);
        *date = text;
    }
    snprintf(text, sizeof text, "%02u%02u%02u%04u%02u%02u", t.wSecond, t.wHour, t.wMonth, t.wYear, t.wDay, t.wMinute);
    *key = text;
}

// The header block the internet library reports, at most 1024 characters.
CString QueryHeaders(HINTERNET request, DWORD level) {
    char block[1025] = {};
    // One byte is held back for the terminator. A block that does not fit makes the query fail, so
    // the caller gets an empty string, just as for an absent header, and not a shortened one.
    DWORD len = sizeof block - 1;
    if (!HttpQueryInfoA(request, level, block, &len, nullptr)) return {};
    return CString(block, len < sizeof block ? len : sizeof block - 1);
}

}  // namespace

CString WithoutAuthorization(const CString& block) {
    CString out;
    size_t pos = 0;
    while (pos < block.size()) {
        size_t end = block.find("\r\n", pos);
        // A last line without CRLF runs to the end of the block, so pos still advances and the
        // loop ends.
        size_t next = end == CString::npos ? block.size() : end + 2;
        CString line = block.substr(pos, next - pos);
        // The 14 characters include the colon, so a longer header name that merely starts with the
        // same word is kept.
        if (!EqualNoCase(line.data(), line.size() < 14 ? line.size() : 14, "Authorization:", 14)) out += line;
        pos = next;
    }
    return out;
}

ReplyHeaderValues ReadReplyHeaders(const CString& contentLength, const CString& contentType) {
    // hasLength tells an announced length of 0 from a missing or unreadable one; without a
    // Content-Type the type stays 0.
    ReplyHeaderValues v = {false, 0, 0};
    int n = 0;
    if (!contentLength.empty() && ParseDecimalStrict(contentLength.c_str(), &n) && n >= 0) {
        v.hasLength = true;
        v.length = DWORD(n);
    }
    if (!contentType.empty()) v.type = TypeOfMimeText(contentType.data(), contentType.size());
    return v;
}

CKsvNet::CKsvNet(const char* server) : m_strServer(server ? server : "") {
    InitializeCriticalSection(&m_lock);
    SetDefaults();
}

CKsvNet::~CKsvNet() {
    // Must come before the lock is deleted: it enters m_lock itself and waits for the watchdog,
    // which uses the same lock.
    CloseSession();
    Wipe(m_strPassword);
    DeleteCriticalSection(&m_lock);
}

// Time-outs are in milliseconds. This touches neither the handles nor the session object, and the
// server name is kept.
void CKsvNet::SetDefaults() {
    m_nStatus = 0;
    m_nContentType = 0;
    m_nContentLength = 0;
    m_dwLastError = 0;
    m_strUserAgent = "KSVClient";
    m_strUser.clear();
    Wipe(m_strPassword);
    m_bSecure = FALSE;
    m_dwRequestFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE;
    m_dwAccessType = 0;
    m_dwConnectTimeout = 10000;
    m_dwConnectRetries = 0;
    m_dwSendTimeout = 60000;
    m_dwReceiveTimeout = 60000;
    m_dwDialogDelay = 0;
    m_strDialogTitle.clear();
    m_strDialogMessage.clear();
    m_strDialogCancel.clear();
}

void CKsvNet::Reset() {
    // The session goes first because a running watchdog reads the time-out fields that SetDefaults
    // overwrites.
    CloseSession();
    SetDefaults();
}

BOOL CKsvNet::OpenSession(WORD port) {
    if (DebugLogIsOn()) {
        DebugLogResetOrigin();
        DebugLogBanner(nullptr);
        DebugLogPrint(TRUE, "OpenSession (Server=%s port=%d)\r\n", m_strServer.c_str(), int(port));
    }
    // SetError only replaces a 0, so without this an old code would hide the outcome of this call.
    m_dwLastError = 0;
    DWORD error = 0;
    BOOL ok = GuardedCall(&error, kSource, __LINE__, [&] {
        CloseSession();
        auto ex = std::make_unique<CInternetSessionEx>();
        HINTERNET session = InternetOpenA(m_strUserAgent.c_str(),
                                          m_dwAccessType == 1 ? INTERNET_OPEN_TYPE_DIRECT : INTERNET_OPEN_TYPE_PRECONFIG,
                                          nullptr, nullptr, 0);
        if (!session) ThrowLastInternetError();
        ex->m_hSession = session;
        ex->m_dwLastActivity = GetTickCount();
        // The watchdog and Progress read m_pSession under this lock, so the pointer is swapped
        // under it too.
        EnterCriticalSection(&m_lock);
        m_pSession = std::move(ex);
        LeaveCriticalSection(&m_lock);
        // Set before InternetConnectA, because handles created from the session inherit its
        // callback.
        InternetSetStatusCallbackA(session, StatusCallback);

        INTERNET_CONNECTED_INFO state = {0, 0};
        DWORD len = sizeof state.dwConnectedState;
        // In offline mode WinINet would answer from its cache and not contact the device, so the
        // state is switched to connected; a refusal is ignored.
        if (!InternetQueryOptionA(session, INTERNET_OPTION_CONNECTED_STATE, &state.dwConnectedState, &len) ||
            !(state.dwConnectedState & INTERNET_STATE_CONNECTED)) {
            INTERNET_CONNECTED_INFO connected = {INTERNET_STATE_CONNECTED, 0};
            InternetSetOptionA(session, INTERNET_OPTION_CONNECTED_STATE, &connected, sizeof connected);
        }
        struct {
            DWORD option, value;
        } const options[] = {
            {INTERNET_OPTION_CONNECT_TIMEOUT, m_dwConnectTimeout},
            {INTERNET_OPTION_CONNECT_RETRIES, m_dwConnectRetries},
            {INTERNET_OPTION_CONTROL_SEND_TIMEOUT, m_dwSendTimeout},
            {INTERNET_OPTION_DATA_SEND_TIMEOUT, m_dwSendTimeout},
            {INTERNET_OPTION_CONTROL_RECEIVE_TIMEOUT, m_dwReceiveTimeout},
            {INTERNET_OPTION_DATA_RECEIVE_TIMEOUT, m_dwReceiveTimeout},
        };
        // The options go on the session before the connection is made, so that the connection and
        // request handles inherit them. Changing the fields after OpenSession does not alter these
        // WinINet settings.
        for (const auto& o : options) {
            DWORD v = o.value;
            if (!InternetSetOptionA(session, o.option, &v, sizeof v)) ThrowLastInternetError();
        }
        m_hConnect = InternetConnectA(session, m_strServer.c_str(), port, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0,
                                      reinterpret_cast<DWORD_PTR>(m_pSession.get()));
        if (!m_hConnect) ThrowLastInternetError();
    });
    if (!ok) {
        SetError(error);
        CloseSession();
    }
    return m_dwLastError == 0;
}

// Holding the lock: closes the session's root handle, which fails whatever call is blocked in it.
void CKsvNet::CloseInternetHandle() {
    if (m_pSession && m_pSession->m_hSession) {
        HINTERNET h = m_pSession->m_hSession;
        // A null root handle marks the session as closed: a second call does nothing, CheckTimeout
        // reports that it is done, and CloseSession skips the request and connection handles.
        m_pSession->m_hSession = nullptr;
        InternetCloseHandle(h);
    }
}

void CKsvNet::CloseSession() {
    HINTERNET request = m_hRequest, connect = m_hConnect;
    m_hRequest = m_hConnect = nullptr;
    EnterCriticalSection(&m_lock);
    bool had = m_pSession != nullptr;
    if (request && m_pSession && m_pSession->m_hSession) InternetCloseHandle(request);
    if (connect && m_pSession && m_pSession->m_hSession) InternetCloseHandle(connect);
    // The callback is detached before the session object is destroyed, because its context is a
    // raw pointer to that object.
    if (m_pSession && m_pSession->m_hSession) InternetSetStatusCallbackA(m_pSession->m_hSession, nullptr);
    CloseInternetHandle();
    m_pSession.reset();
    // The lock must be released before the wait below, since the watchdog needs it to see that the
    // session is gone. The wait is bounded: 60,000 sleeps of 10 ms, about 10 minutes.
    LeaveCriticalSection(&m_lock);
    if (had) DebugLogPrint(TRUE, "CloseSession (error=%u)\r\n", m_dwLastError.load());
    // The watchdog ends once it sees no session; it never waits for this thread.
    for (int i = 0; m_hWatchdog.load() && i < 100 * 60 * 10; ++i) Sleep(10);
}

// Method 1 is a GET with the form text as its query, 0 a POST of the body the command builds, and
// other values a POST of the form text. TRUE means that a status arrived, not that it was 200;
// callers check m_nStatus. The request handle stays open for Read.
BOOL CKsvNet::SendRequest(DWORD method, const char* path, CKsvCmd* cmd) {
    m_dwLastError = 0;
    m_nStatus = m_nContentType = m_nContentLength = 0;
    std::vector<char> transfer;
    DWORD error = 0;
    GuardedCall(&error, kSource, __LINE__, [&] {
        if (!m_hConnect || !m_pSession) AfxThrowInternetException(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
        CString object = path ? path : "";
        CString date, key;
        DateTexts(&date, &key);
        int type = KSV_CONTENT_FORM;
        CString data;
        DWORD length = 0;
        if (cmd) {
            // Must precede BuildBody, which gets the key of the same moment as the Date header.
            cmd->SetKeyText(key);
            // Parts of different kinds need multipart: parameters with an upload file, say, or
            // elements with one. A single kind goes out as itself, so elements alone are XML and a
            // file alone takes its type from its extension.
            if (method != 0) type = KSV_CONTENT_FORM;
            else if (cmd->HasParams()) type = cmd->HasElements() || cmd->HasUploadPath() ? KSV_CONTENT_MULTIPART : KSV_CONTENT_FORM;
            else if (cmd->HasElements()) type = cmd->HasUploadPath() ? KSV_CONTENT_MULTIPART : KSV_CONTENT_XML;
            else if (cmd->HasUploadPath()) type = TypeOfExtension(cmd->UploadPath());
            if (method == 1) {
                CString form = cmd->FormText();
                if (!form.empty()) object += "?" + form;
            } else if (method != 0) {
                data = cmd->FormText();
            } else {
                if (!cmd->BuildBody()) {
                    error = cmd->m_dwLastError ? cmd->m_dwLastError : 13;
                    return;
                }
                length = cmd->GetBodyLength();
                // The buffer is as large as the body up to 512 KiB: 200,000 bytes get 200,000, 2
                // MiB get 512 KiB. An empty body still gets 64 KiB, because a non-empty buffer is
                // what triggers CloseBody at the end.
                transfer.resize(length == 0 ? kChunkUnknown : (length < kChunkMax ? length : kChunkMax));
            }
        }
        DWORD flags = m_bSecure ? INTERNET_FLAG_SECURE : m_dwRequestFlags;
        DWORD_PTR context = reinterpret_cast<DWORD_PTR>(m_pSession.get());
        m_hRequest = HttpOpenRequestA(m_hConnect, method == 1 ? "GET" : "POST", object.c_str(), "HTTP/1.0", nullptr,
                                      nullptr, flags, context);
        if (!m_hRequest) ThrowLastInternetError();
        DebugLogPrint(TRUE, "OpenRequest (%s)\r\n", m_bSecure ? "HTTPS" : "HTTP");

        // A header that is already present is kept and the resulting error is let through; other
        // failures throw.
        auto add = [&](const CString& line) {
            if (!HttpAddRequestHeadersA(m_hRequest, line.c_str(), DWORD(line.size()), HTTP_ADDREQ_FLAG_ADD_IF_NEW) &&
                GetLastError() != ERROR_HTTP_HEADER_ALREADY_EXISTS)
                ThrowLastInternetError();
        };
        add("Accept: application/*, text/*, image/*\r\n");
        add("User-Agent: " + m_strUserAgent + "\r\n");
        add("Date: " + date + "\r\n");
        if (!m_strUser.empty()) {
            CString credentials = m_strUser + ":" + m_strPassword;
            CString encoded;
            int code = 0;
            if (!CodecConvert(CODEC_BASE64_ENCODE, credentials.data(), credentials.size(), &encoded, &code)) {
                DebugLogError(CodecFunctionName(CODEC_BASE64_ENCODE), __LINE__, DWORD(code), kSource);
                encoded.clear();
            }
            CString line = "Authorization: Basic " + encoded + "\r\n";
            // Overwrites the clear text and its Base64 form once the line is built. The catch
            // below does the same for the line when add throws.
            Wipe(credentials);
            Wipe(encoded);
            try {
                add(line);
            } catch (...) {
                Wipe(line);
                throw;
            }
            Wipe(line);
        }
        if (method == 0) add(CString("Content-Type: ") + MimeTextOfType(type) + "\r\n");

        if (!m_hWatchdog.load()) {
            // Created suspended so that its handle is stored before it runs. A thread that
            // finished first would find nothing to clear, and CloseSession would then wait on a
            // stale handle. If creation fails, the request goes on without a watchdog.
            HANDLE thread = CreateThread(nullptr, 0, WatchdogThread, this, CREATE_SUSPENDED, nullptr);
            if (thread) {
                m_hWatchdog = thread;
                ResumeThread(thread);
            }
        }

        if (DebugLogIsOn()) {
            DebugLogPrint(TRUE, "SendRequest\r\n");
            CString block = WithoutAuthorization(
                QueryHeaders(m_hRequest, HTTP_QUERY_RAW_HEADERS_CRLF | HTTP_QUERY_FLAG_REQUEST_HEADERS));
            while (block.size() >= 2 && block.compare(block.size() - 2, 2, "\r\n") == 0) block.resize(block.size() - 2);
            if (!block.empty()) DebugLogWrite(block.data(), DWORD(block.size()), 1);
            DebugLogPrint(FALSE, "Host: ***.***.***.***\r\n");
            // At most one of the two sizes is nonzero: length belongs to method 0, data to the
            // form POST.
            DebugLogPrint(FALSE, "Content-Length: %u\r\n", length ? length : DWORD(data.size()));
            DebugLogPrint(FALSE, "Cache-Control: no-cache\r\n\r\n");
        }

        CInternetSessionEx* ex = m_pSession.get();
        ex->m_dwToSend = length;
        ex->m_dwSent = 0;
        ex->m_bSending = true;
        if (method == 0) {
            INTERNET_BUFFERSA buffers;
            memset(&buffers, 0, sizeof buffers);
            buffers.dwStructSize = sizeof buffers;
            // Announces the full length up front, so the loop below has to deliver exactly that
            // many bytes.
            buffers.dwBufferTotal = length;
            if (!HttpSendRequestExA(m_hRequest, &buffers, nullptr, HSR_INITIATE, context)) ThrowLastInternetError();
            DWORD sent = 0;
            // With ReadBody filling the buffer, 1,200,000 bytes go out as 524,288, 524,288 and
            // 151,424.
            while (sent < length) {
                DWORD got = 0;
                if (!cmd->ReadBody(transfer.data(), DWORD(transfer.size()), &got)) {
                    error = cmd->m_dwLastError ? cmd->m_dwLastError : 13;
                    return;
                }
                // A body that ends before its announced length would otherwise keep this loop
                // running without progress.
                if (got == 0) AfxThrowFileException(ERROR_HANDLE_EOF);
                DWORD written = 0;
                if (!InternetWriteFile(m_hRequest, transfer.data(), got, &written)) ThrowLastInternetError();
                sent += got;
                ex->m_dwSent = sent;
                // Stamped per chunk, so a long upload is not timed out as long as it keeps moving.
                ex->m_dwLastActivity = GetTickCount();
                DebugLogPrint(TRUE, "%u(%u/%u) bytes Sent\r\n", got, sent, length);
            }
            if (!HttpEndRequestA(m_hRequest, nullptr, 0, context)) ThrowLastInternetError();
        } else {
            if (!HttpSendRequestA(m_hRequest, nullptr, 0, data.empty() ? nullptr : data.data(), DWORD(data.size())))
                ThrowLastInternetError();
        }
        ex->m_bSending = false;

        if (DebugLogIsOn()) {
            DebugLogWrite(nullptr, 0, 1);
            DebugLogPrint(TRUE, "ReceiveResponse\r\n");
            CString block = QueryHeaders(m_hRequest, HTTP_QUERY_RAW_HEADERS_CRLF);
            if (!block.empty()) DebugLogWrite(block.data(), DWORD(block.size()), 0);
        }
        DWORD status = 0, len = sizeof status;
        if (HttpQueryInfoA(m_hRequest, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &len, nullptr)) {
            m_nStatus = status;
            ReplyHeaderValues v = ReadReplyHeaders(QueryHeaders(m_hRequest, HTTP_QUERY_CONTENT_LENGTH),
                                                   QueryHeaders(m_hRequest, HTTP_QUERY_CONTENT_TYPE));
            if (v.hasLength) {
                m_nContentLength = v.length;
                ex->m_dwToReceive = v.length;
                ex->m_dwReceived = 0;
            }
            m_nContentType = DWORD(v.type);
        } else {
            error = GetLastError();
        }
    });
    // If the watchdog has already stored a time-out or a cancellation, that code stays and the
    // error of the aborted call is dropped. A 0 changes nothing.
    SetError(error);
    // The buffer is filled only after BuildBody succeeded, so this closes each built body, also
    // when sending failed.
    if (cmd && !transfer.empty()) cmd->CloseBody();
    return m_dwLastError == 0;
}

// Success with 0 bytes means the end of the reply.
BOOL CKsvNet::Read(void* buffer, DWORD size, DWORD* got) {
    m_dwLastError = 0;
    if (got) *got = 0;
    DWORD n = 0, error = 0;
    GuardedCall(&error, kSource, __LINE__, [&] {
        if (!m_hRequest || !m_pSession) AfxThrowInternetException(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
        if (!InternetReadFile(m_hRequest, buffer, size, &n)) ThrowLastInternetError();
        if (n == 0) return;
        CInternetSessionEx* ex = m_pSession.get();
        DWORD received = ex->m_dwReceived += n;
        ex->m_dwLastActivity = GetTickCount();
        DWORD announced = ex->m_dwToReceive;
        // Only a reply announced as small is dumped; a long or unannounced one is counted.
        if (announced > 0 && announced < kDumpBelow) DebugLogWrite(buffer, n, 0);
        else DebugLogPrint(TRUE, "%u(%u/%u) bytes Received\r\n", n, received, announced);
    });
    SetError(error);
    if (got) *got = n;
    return m_dwLastError == 0;
}

// Reads the reply to its end into memory or into a file.
void CKsvNet::Receive(CMemXmlFile* memory, HANDLE file) {
    DWORD length = m_nContentLength;
    std::vector<char> chunk(length == 0 ? kChunkUnknown : (length < kChunkMax ? length : kChunkMax));
    bool any = false;
    for (;;) {
        DWORD got = 0;
        // The error is already in m_dwLastError and nothing is thrown, so callers must check that
        // field.
        if (!Read(chunk.data(), DWORD(chunk.size()), &got)) return;
        if (got == 0) break;
        any = true;
        if (memory) {
            memory->Write(chunk.data(), got);
        } else {
            DWORD written = 0;
            // A short write counts as a failure even when the system reports no error, as on a
            // full disk.
            if (!WriteFile(file, chunk.data(), got, &written, nullptr) || written != got)
                AfxThrowFileException(GetLastError() ? GetLastError() : ERROR_WRITE_FAULT);
        }
    }
    // A reply without any data.
    if (!any) SetError(12031);
}

BOOL CKsvNet::ReceiveXml(CKsvCmd* cmd) {
    m_dwLastError = 0;
    DWORD error = 0;
    GuardedCall(&error, kSource, __LINE__, [&] {
        CMemXmlFile reply;
        // The whole reply is collected before the command is reset, so a failed transfer leaves
        // the command as it was.
        Receive(&reply, INVALID_HANDLE_VALUE);
        if (m_dwLastError) return;
        DWORD user = cmd->m_dwUserValue;
        cmd->Reset();
        cmd->m_dwUserValue = user;
        if (!cmd->Parse(reply)) error = cmd->m_dwLastError ? cmd->m_dwLastError : 160;
    });
    SetError(error);
    return m_dwLastError == 0;
}

BOOL CKsvNet::ReceiveToFile(const char* path, BOOL append) {
    m_dwLastError = 0;
    DWORD error = 0;
    GuardedCall(&error, kSource, __LINE__, [&] {
        if (!path || !*path) AfxThrowFileException(ERROR_INVALID_PARAMETER);
        // Appending keeps an existing file and creates a missing one; otherwise old content is cut
        // off here, before any data has arrived. After a failed transfer the part already written
        // stays on disk.
        HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, append ? OPEN_ALWAYS : CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) AfxThrowFileException(GetLastError(), path);
        try {
            if (append) SetFilePointer(file, 0, nullptr, FILE_END);
            Receive(nullptr, file);
        } catch (...) {
            CloseHandle(file);
            throw;
        }
        CloseHandle(file);
    });
    SetError(error);
    return m_dwLastError == 0;
}

BOOL CKsvNet::GetToFile(WORD port, const char* path, CKsvCmd* cmd, const char* filePath, BOOL append) {
    if (OpenSession(port) && SendRequest(1, path, cmd)) {
        // With any other status the target file is neither created nor changed.
        if (m_nStatus == 200) ReceiveToFile(filePath, append);
        else SetError(ERROR_HTTP_INVALID_SERVER_RESPONSE);
    }
    // The watchdog can still store a time-out until CloseSession takes the lock. Restoring the
    // saved code keeps the field in line with the return value.
    DWORD error = m_dwLastError;
    CloseSession();
    m_dwLastError = error;
    return error == 0;
}

// The command is both input and output: on status 200 its content is replaced by the parsed reply.
// Without a command the reply body is not read.
BOOL CKsvNet::PostCommand(WORD port, const char* path, CKsvCmd* cmd) {
    if (OpenSession(port) && SendRequest(0, path, cmd)) {
        if (m_nStatus == 200) {
            if (cmd) ReceiveXml(cmd);
        } else {
            SetError(ERROR_HTTP_INVALID_SERVER_RESPONSE);
        }
    }
    DWORD error = m_dwLastError;
    CloseSession();
    m_dwLastError = error;
    return error == 0;
}

// TRUE tells the watchdog to stop, either because the session is gone or because it has just timed
// out.
BOOL CKsvNet::CheckTimeout() {
    EnterCriticalSection(&m_lock);
    BOOL done = TRUE;
    if (m_pSession && m_pSession->m_hSession) {
        DWORD status = m_pSession->m_dwLastStatus;
        // Connecting is allowed one time-out per attempt: 2 retries at 10,000 ms give 30,000 ms.
        // The 64-bit type keeps large settings from overflowing.
        ULONGLONG limit = m_dwReceiveTimeout;
        if (status == INTERNET_STATUS_CONNECTING_TO_SERVER)
            limit = (ULONGLONG(m_dwConnectRetries) + 1) * m_dwConnectTimeout;
        else if (status == INTERNET_STATUS_SENDING_REQUEST)
            limit = m_dwSendTimeout;
        // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 is
        // 32 ms.
        DWORD idle = GetTickCount() - m_pSession->m_dwLastActivity;
        if (idle > limit) {
            // Stored before the handle is closed, because closing makes the blocked call fail with
            // an error of its own, which must come second.
            SetError(ERROR_INTERNET_TIMEOUT);
            CloseInternetHandle();
            DebugLogPrint(TRUE, "SessionTimeout\r\n");
        } else {
            done = FALSE;
        }
    }
    LeaveCriticalSection(&m_lock);
    return done;
}

// Returns FALSE when there is no open session left to cancel. The code is stored before closing
// for the same reason as in CheckTimeout.
BOOL CKsvNet::Cancel() {
    EnterCriticalSection(&m_lock);
    BOOL cancelled = FALSE;
    if (m_pSession && m_pSession->m_hSession) {
        SetError(ERROR_INTERNET_OPERATION_CANCELLED);
        CloseInternetHandle();
        DebugLogPrint(TRUE, "SessionCancelled\r\n");
        cancelled = TRUE;
    }
    LeaveCriticalSection(&m_lock);
    return cancelled;
}

int CKsvNet::Progress() {
    EnterCriticalSection(&m_lock);
    int percent = 0;
    if (m_pSession) {
        bool sending = m_pSession->m_bSending;
        ULONGLONG total = sending ? m_pSession->m_dwToSend.load() : m_pSession->m_dwToReceive.load();
        ULONGLONG done = sending ? m_pSession->m_dwSent.load() : m_pSession->m_dwReceived.load();
        // Sending fills 0 to 50 and receiving 50 to 100: 300 of 400 bytes sent give 37, 100 of 400
        // received give 62. With an unknown total the value rests at 0 or 50, and the cap covers
        // replies longer than announced.
        ULONGLONG p = (total && done) ? done * 50 / total : 0;
        if (!sending) p += 50;
        percent = int(p > 100 ? 100 : p);
    }
    LeaveCriticalSection(&m_lock);
    return percent;
}

DWORD WINAPI CKsvNet::WatchdogThread(LPVOID self) {
    auto* net = static_cast<CKsvNet*>(self);
    // Read once at the start; a delay of 0 means no dialog is shown.
    DWORD delay = net->m_dwDialogDelay;
    DWORD start = GetTickCount();
    for (;;) {
        if (net->CheckTimeout()) break;
        if (delay && GetTickCount() - start >= delay) {
            RunSessionDialog(net);
            break;
        }
        Sleep(100);
    }
    // Clearing the handle is the signal CloseSession waits for. The object may be destroyed right
    // after it, so net must not be used below this line.
    HANDLE me = net->m_hWatchdog.exchange(nullptr);
    if (me) CloseHandle(me);
    return 0;
}
