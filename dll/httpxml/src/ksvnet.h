#pragma once
// An HTTP session with a device: one request at a time, watched for time-outs.
#include <atomic>

#include "framework.h"

class CKsvCmd;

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

    CString m_strServer;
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
};
