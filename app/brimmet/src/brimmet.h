#pragma once
// Brimmet.exe, the network device search agent: command line, device list ini file, UDP sockets
// with a receive thread, and the discovery exchange over Cadwick.dll.
#include <windows.h>
#include <winsock2.h>

#include <atomic>
#include <string>
#include <vector>

#include "cadwick.h"

// ---- framework exceptions (thrown by pointer, deleted by the catcher)
class CException {
public:
    virtual ~CException() = default;
    virtual const char* GetClassName() const { return "CException"; }
    // The number of the log's exception line.
    virtual int GetLogCode() const { return 0; }
    virtual BOOL GetErrorMessage(LPWSTR text, UINT max) const;
    void Delete() { delete this; }
};
class CMemoryException : public CException {
public:
    const char* GetClassName() const override { return "CMemoryException"; }
    int GetLogCode() const override { return 14; }
};
class CFileException : public CException {
public:
    explicit CFileException(LONG osError) : m_lOsError(osError) {}
    const char* GetClassName() const override { return "CFileException"; }
    int GetLogCode() const override { return int(m_lOsError); }
    LONG m_lOsError;
};
class CInvalidArgException : public CException {
public:
    const char* GetClassName() const override { return "CInvalidArgException"; }
};
class CResourceException : public CException {
public:
    const char* GetClassName() const override { return "CResourceException"; }
};

class CBSocketException : public CException {
public:
    CBSocketException(int operation, int error) : m_nOperation(operation), m_nError(error) {}
    const char* GetClassName() const override { return "CBSocketException"; }
    int GetLogCode() const override { return m_nError ? m_nError : m_nOperation; }
    BOOL GetErrorMessage(LPWSTR text, UINT max) const override;
    int m_nOperation;
    int m_nError;
};
// Throws a CBSocketException with the thread's Windows Sockets error.
[[noreturn]] void ThrowSocketException(int operation);

// ---- the device list
struct CMfpAddr {
    WCHAR IPv4[16];
    WCHAR IPv6[40];
    WCHAR MachineName[44];
    WCHAR NetBIOSName[16];
    WCHAR RomVersion[20];
    WORD HTTP;
    WORD HTTPS;
};
static_assert(sizeof(CMfpAddr) == (16 + 40 + 44 + 16 + 20) * 2 + 4, "UTF-16 field capacities");
using CMfpAddrArray = std::vector<CMfpAddr>;

struct SearchSettings {
    WORD SendPort;
    WORD ReceivePort;
    INT SendTimeout;
    INT ReceiveTimeout;
};

// ---- text helpers
BOOL ParseStrictDecimal(LPCWSTR text, INT* value);
std::u16string FormatDecimal(INT value);
void SplitPath(const std::u16string& path, std::u16string* folder, std::u16string* name, std::u16string* ext);
std::u16string GetPathFolder(const std::u16string& path);
std::u16string GetModuleFolder(HMODULE module);

// The command line after the program name.
struct BrimmetCommandLine {
    std::u16string profile;  // F
    BOOL hasSendPort = FALSE;
    WORD sendPort = 0;  // P, kept as 16 bits
    BOOL hasReceiveTimeout = FALSE;
    INT receiveTimeout = 0;  // T
};
// Cuts the text into options; FALSE when F is missing or empty.
BOOL ParseCommandLine(LPCWSTR text, BrimmetCommandLine* out);

// ---- the ini file
class CMfpProfile {
public:
    CMfpProfile() = default;
    ~CMfpProfile();
    CMfpProfile(const CMfpProfile&) = delete;
    CMfpProfile& operator=(const CMfpProfile&) = delete;

    void Open(const std::u16string& path);  // throws CInvalidArgException
    void Close() { m_strPath.clear(); }
    void ReadSettings(SearchSettings* settings);
    void WriteSettings(const SearchSettings& settings);
    void WriteAddressList(const CMfpAddrArray& list);
    static int FindAddress(const CMfpAddrArray& list, const CMfpAddr& addr);
    static void SortAddresses(CMfpAddrArray& list);
    // The profile mutex's name for a path.
    static std::u16string MutexName(const std::u16string& path);

private:
    void WriteAddress(const CMfpAddr& addr, int index);
    void WriteListEnd(int count);
    void Lock();
    void Unlock();
    std::u16string m_strPath;
    HANDLE m_hMutex = nullptr;
};

// ---- sockets
class CBSocket {
public:
    CBSocket() = default;
    virtual ~CBSocket();
    CBSocket(const CBSocket&) = delete;
    CBSocket& operator=(const CBSocket&) = delete;
    // 0 when nothing arrived within a second; throws 0x800 on a failed receive.
    int ReceiveDatagram(char* buffer, SOCKADDR_IN* from);
    void SendDatagram(const void* data, int length, const SOCKADDR_IN& to, int timeout);
    static void ResolveHostAddress(const char* host, SOCKADDR_IN* addr);

protected:
    SOCKET m_hSocket = INVALID_SOCKET;
};

constexpr DWORD kDatagramMax = 8192;
constexpr size_t kQueueMax = 4096;

class CUBSocket : public CBSocket {
public:
    enum { FLAG_BIND = 1, FLAG_SEND = 2, FLAG_BROADCAST = 4 };
    CUBSocket();
    ~CUBSocket() override;

    BOOL Create(const char* address, int flags, WORD port);
    void Close();
    static void GetLocalAddressText(std::string* text);
    BOOL Broadcast(const void* data, int length, int timeout);

    // Starts the receive thread; FALSE when it could not be started.
    BOOL StartReceiving(int timeout);
    const BYTE* WaitData(DWORD* length);
    BOOL PopFront();
    void ClearQueue();
    // Waits until the receive thread has ended, dropping what it queued.
    void DrainUntilEnd();
    // 0 when the thread ended by a socket failure.
    int ThreadResult() const { return m_threadResult.load(); }
    WORD Port() const { return m_nPort; }

private:
    static DWORD WINAPI ReceiveThread(LPVOID param);
    DWORD Receive();

    WORD m_nPort = 0;
    int m_nTimeout = 0;
    std::atomic<bool> m_receiving{false};
    std::atomic<int> m_threadResult{1};
    HANDLE m_hThread = nullptr;
    std::vector<BYTE*> m_blocks;
    std::vector<DWORD> m_lengths;
    size_t m_head = 0;  // the oldest entry; entries before it are gone
    DWORD m_dropped = 0;
    HANDLE m_hDataEvent = nullptr;
    CRITICAL_SECTION m_lock;
};

// ---- the discovery exchange
extern const LPCSTR ServerSearchTagTable[];

class CUDPXmlCom {
public:
    CUDPXmlCom();  // throws CResourceException when Cadwick.dll cannot be bound
    ~CUDPXmlCom();
    CUDPXmlCom(const CUDPXmlCom&) = delete;
    CUDPXmlCom& operator=(const CUDPXmlCom&) = delete;

    int DoGetServers(CMfpAddrArray& list);
    BYTE* BuildRequest(HKSVCMD cmd, const char* address, WORD port, DWORD* length);
    BOOL ParseReply(const void* data, DWORD length, HKSVCMD cmd, CMfpAddr* addr);
    const HttpXmlFunctionTable& Functions() const { return m_functions; }

    WORD SendPort = 0;
    WORD ReceivePort = 0;
    INT SendTimeout = 0;
    INT ReceiveTimeout = 0;

private:
    HMODULE m_hLibrary = nullptr;
    HttpXmlFunctionTable m_functions;
};

// ---- log lines of the program
void LogProcessError(const char* source, int line, const char* message);
void LogSystemError(const char* source, int line, DWORD code);
void LogException(const char* source, int line, const CException* e);

// The whole run of the program; its result is the exit code.
int RunBrimmet(LPCWSTR commandLine);
