#pragma once
// An HTTP session with a device: one request at a time, watched for time-outs by a thread of its
// own that can also show a progress dialog with Cancel.
#include <windows.h>
#include <wininet.h>

#include <atomic>
#include <memory>

#include "framework.h"

class CKsvCmd;

// What the status callback and the transfer loops tell the watchdog. Words written by one thread
// and read by another are atomic.
struct CInternetSessionEx {
    std::atomic<DWORD> m_dwLastActivity{0};
    std::atomic<DWORD> m_dwLastStatus{0};
    std::atomic<DWORD> m_dwToSend{0};
    std::atomic<DWORD> m_dwSent{0};
    std::atomic<DWORD> m_dwToReceive{0};
    std::atomic<DWORD> m_dwReceived{0};
    std::atomic<bool> m_bSending{true};
    HINTERNET m_hSession = nullptr;
};

class CKsvNet : public CObject {
public:
    explicit CKsvNet(const char* server);
    CKsvNet(const CKsvNet&) = delete;
    CKsvNet& operator=(const CKsvNet&) = delete;
    ~CKsvNet() override;

    void Reset();
    void SetDefaults();
    BOOL OpenSession(WORD port);
    void CloseSession();
    BOOL SendRequest(DWORD method, const char* path, CKsvCmd* cmd);
    BOOL Read(void* buffer, DWORD size, DWORD* got);
    BOOL ReceiveXml(CKsvCmd* cmd);
    BOOL ReceiveToFile(const char* path, BOOL append);
    BOOL GetToFile(WORD port, const char* path, CKsvCmd* cmd, const char* filePath, BOOL append);
    BOOL PostCommand(WORD port, const char* path, CKsvCmd* cmd);
    void SetError(DWORD code) {
        DWORD expected = 0;
        m_dwLastError.compare_exchange_strong(expected, code);
    }

    // Watchdog side, each holding the lock.
    BOOL CheckTimeout();
    BOOL Cancel();
    int Progress();

    CString m_strServer;
    std::unique_ptr<CInternetSessionEx> m_pSession;
    HINTERNET m_hConnect = nullptr;
    HINTERNET m_hRequest = nullptr;
    CRITICAL_SECTION m_lock;
    std::atomic<HANDLE> m_hWatchdog{nullptr};
    DWORD m_nStatus = 0;
    DWORD m_nContentType = 0;
    DWORD m_nContentLength = 0;
    std::atomic<DWORD> m_dwLastError{0};
    CString m_strUserAgent;
    CString m_strUser;
    CString m_strPassword;
    BOOL m_bSecure = FALSE;
    DWORD m_dwRequestFlags = 0;
    DWORD m_dwAccessType = 0;
    DWORD m_dwConnectTimeout = 0;
    DWORD m_dwConnectRetries = 0;
    DWORD m_dwSendTimeout = 0;
    DWORD m_dwReceiveTimeout = 0;
    DWORD m_dwDialogDelay = 0;
    CString m_strDialogTitle;
    CString m_strDialogMessage;
    CString m_strDialogCancel;

private:
    void Receive(CMemXmlFile* memory, HANDLE file);
    void CloseInternetHandle();
    static DWORD WINAPI WatchdogThread(LPVOID self);
};

// What a reply's Content-Length and Content-Type values give: the length when it reads as a
// decimal number of 0 or more, and the type code of the whole value.
struct ReplyHeaderValues {
    bool hasLength;
    DWORD length;
    int type;
};
ReplyHeaderValues ReadReplyHeaders(const CString& contentLength, const CString& contentType);

// A raw header block without its Authorization lines, for the log.
CString WithoutAuthorization(const CString& block);

// The progress dialog the watchdog shows; returns when it closes.
void RunSessionDialog(CKsvNet* net);
