#include "ksvnet.h"

#include "debuglog.h"
#include "ksvcmd.h"

CKsvNet::CKsvNet(const char* server) : m_strServer(server ? server : "") { SetDefaults(); }

CKsvNet::~CKsvNet() { CloseSession(); }

void CKsvNet::SetDefaults() {
    m_nStatus = 0;
    m_nContentType = 0;
    m_nContentLength = 0;
    m_dwLastError = 0;
    m_strUserAgent = "KSVClient";
    m_strUser.clear();
    m_strPassword.clear();
    m_bSecure = FALSE;
    m_dwRequestFlags = 0x84000000;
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
    CloseSession();
    SetDefaults();
}

// The HTTP exchange needs the system's internet library, which is not part of this build yet.
BOOL CKsvNet::OpenSession(WORD port) {
    m_dwLastError = 0;
    SetError(ERROR_CALL_NOT_IMPLEMENTED);
    return FALSE;
}

void CKsvNet::CloseSession() {}

BOOL CKsvNet::SendRequest(DWORD method, const char* path, CKsvCmd* cmd) {
    m_dwLastError = 0;
    SetError(ERROR_CALL_NOT_IMPLEMENTED);
    return FALSE;
}

BOOL CKsvNet::Read(void* buffer, DWORD size, DWORD* got) {
    if (got) *got = 0;
    m_dwLastError = 0;
    SetError(ERROR_CALL_NOT_IMPLEMENTED);
    return FALSE;
}

BOOL CKsvNet::ReceiveXml(CKsvCmd* cmd) {
    m_dwLastError = 0;
    SetError(ERROR_CALL_NOT_IMPLEMENTED);
    return FALSE;
}

BOOL CKsvNet::ReceiveToFile(const char* path, BOOL append) {
    m_dwLastError = 0;
    SetError(ERROR_CALL_NOT_IMPLEMENTED);
    return FALSE;
}

BOOL CKsvNet::GetToFile(WORD port, const char* path, CKsvCmd* cmd, const char* filePath, BOOL append) {
    if (!OpenSession(port)) return FALSE;
    CloseSession();
    return FALSE;
}

BOOL CKsvNet::PostCommand(WORD port, const char* path, CKsvCmd* cmd) {
    if (!OpenSession(port)) return FALSE;
    CloseSession();
    return FALSE;
}
