/*
 * Broadcasts a search request over UDP, gathers replies for a set time and writes the devices that
 * answered to an ini file. RunBrimmet starts Winsock and calls Flow, which parses the command
 * line, takes a per-program mutex, loads the settings through CMfpProfile and hands them to
 * CUDPXmlCom. DoGetServers works with two CUBSocket objects: one sends, while the other's thread
 * queues datagrams that the calling thread parses and removes. A critical section guards that
 * queue and an event wakes its reader. Failures travel as exceptions thrown by pointer and end up
 * as exit codes.
 */
#include "brimmet.h"

#include <algorithm>
#include <memory>
#include <new>

#include "debuglog.h"

// ---- log lines

void LogProcessError(const char* source, int line, const char* message) {
    if (!DebugLogIsOn()) return;
    DebugLogPrint(FALSE, "%s(%d) : Process Error\r\n", source, line);
    if (message) DebugLogPrint(FALSE, "Message: %s\r\n", message);
}

void LogSystemError(const char* source, int line, DWORD code) {
    if (!DebugLogIsOn()) return;
    DebugLogPrint(FALSE, "%s(%d) : System Error(%d)\r\n", source, line, int(code));
    DebugLogPrint(FALSE, "Message: %s\r\n", DebugLogSystemMessage(code).c_str());
}

// Takes the text from the virtual GetErrorMessage and converts it to the ANSI code page for the
// log. A class without a text of its own is logged with an empty message. The exception stays the
// caller's to delete.
void LogException(const char* source, int line, const CException* e) {
    if (!DebugLogIsOn() || !e) return;
    WCHAR wide[2049] = {};
    std::string message;
    if (e->GetErrorMessage(wide, 2049) && wide[0]) {
        // The first call only measures. With a length of -1 the count includes the terminator, so
        // 1 means an empty text.
        int n = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
        if (n > 1) {
            message.assign(size_t(n), '\0');
            WideCharToMultiByte(CP_ACP, 0, wide, -1, message.data(), n, nullptr, nullptr);
            // Drops the terminator that the conversion wrote into the string, so that size()
            // matches the visible text.
            message.resize(size_t(n - 1));
        }
    }
    DebugLogException(e->GetClassName(), DWORD(e->GetLogCode()), message.c_str(), line, source);
}

// ---- exceptions

BOOL CException::GetErrorMessage(LPWSTR text, UINT max) const {
    // Leaves a valid empty string even though there is no message, so a caller that ignores the
    // result can still print the buffer.
    if (text && max) text[0] = 0;
    return FALSE;
}

namespace {

// Maps the operation codes passed to ThrowSocketException to the words used in the log. The upper
// digits pick the call and a last digit of 1 marks its timeout, as with 0x900 and 0x901.
const char* SocketOperationName(int operation) {
    switch (operation) {
    case 0x100: return "Create";
    case 0x200: return "Bind";
    case 0x300: return "Listen";
    case 0x400: return "Accept";
    case 0x500: return "Connect";
    case 0x600: return "Receive";
    case 0x601: return "Receive timeout";
    case 0x700: return "Send";
    case 0x701: return "Send timeout";
    case 0x800: return "ReceiveDatagram";
    case 0x801: return "ReceiveDatagram timeout";
    case 0x900: return "SendDatagram";
    case 0x901: return "SendDatagram timeout";
    case 0xA00: return "GetPerrName";
    case 0xB00: return "GetSockName";
    case 0xC00: return "GetHosyByName";
    case 0xD00: return "GetHostByAddr";
    case 0xE00: return "GetLocalHostName";
    case 0xF00: return "Close";
    default: return "Unknown";
    }
}

std::u16string Widen(const char* text) {
    std::u16string out;
    // The cast to unsigned char prevents sign extension: byte 0xE9 becomes 0x00E9 and not 0xFFE9.
    // Null gives an empty string.
    for (; text && *text; ++text) out += char16_t(static_cast<unsigned char>(*text));
    return out;
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f'; }

}  // namespace

BOOL CBSocketException::GetErrorMessage(LPWSTR text, UINT max) const {
    if (!text || max == 0) return FALSE;
    WCHAR buffer[256];
    std::u16string name = Widen(SocketOperationName(m_nOperation));
    // The number is left out when Winsock reported none. Operation 0x200 with error 10048 reads
    // "Bind error #10048".
    if (m_nError) wsprintfW(buffer, u"%s error #%d", name.c_str(), m_nError);
    else wsprintfW(buffer, u"%s error", name.c_str());
    // Cuts the text to max characters including the terminator, so a short caller buffer gets a
    // shortened but terminated message.
    lstrcpynW(text, buffer, int(max));
    return TRUE;
}

// Reads the Winsock error at once, before another call on this thread can replace it. The object
// is on the heap, and whoever catches it must call Delete.
void ThrowSocketException(int operation) { throw new CBSocketException(operation, WSAGetLastError()); }

// ---- text helpers

// Values beyond 32 bits are not numbers.
BOOL ParseStrictDecimal(LPCWSTR text, INT* value) {
    // Accepts one optional sign followed by digits and nothing else: blanks, an empty text or a
    // lone sign are refused. On FALSE the caller's value is left untouched.
    if (!text) return FALSE;
    size_t i = 0;
    bool negative = false;
    if (text[0] == u'-' || text[0] == u'+') {
        negative = text[0] == u'-';
        i = 1;
    }
    if (!text[i]) return FALSE;
    long long v = 0;
    for (; text[i]; ++i) {
        if (text[i] < u'0' || text[i] > u'9') return FALSE;
        v = v * 10 + (text[i] - u'0');
        // Checked at each digit, so the 64-bit sum cannot overflow however long the text is. The
        // limit is one above the largest INT to let the magnitude of -2147483648 through.
        if (v > 0x80000000LL) return FALSE;
    }
    if (negative) v = -v;
    // With the sign applied, 2147483648 is refused here while -2147483648 has passed.
    if (v > 0x7FFFFFFFLL) return FALSE;
    if (value) *value = INT(v);
    return TRUE;
}

std::u16string FormatDecimal(INT value) {
    WCHAR buffer[16];
    // The longest result, -2147483648, takes 11 characters and a terminator, which fits the 16.
    wsprintfW(buffer, u"%d", value);
    return buffer;
}

void SplitPath(const std::u16string& path, std::u16string* folder, std::u16string* name, std::u16string* ext) {
    // An empty path leaves the outputs as they were. Any output pointer may be null when the
    // caller does not want that part.
    if (path.empty()) return;
    size_t slash = path.find_last_of(u"\\/");
    // The file name starts after the last slash of either kind. Without a slash, a drive prefix
    // still counts as folder, so "C:a.ini" splits into "C:" and "a.ini".
    size_t start = slash == std::u16string::npos ? (path.size() >= 2 && path[1] == u':' ? 2 : 0) : slash + 1;
    std::u16string file = path.substr(start);
    // Searched in the file part only, so a dot in a folder name is no extension. "C:\x.y\a.b.ini"
    // gives folder "C:\x.y\", name "a.b" and extension ".ini": the folder keeps its slash and the
    // extension its dot.
    size_t dot = file.find_last_of(u'.');
    if (folder) *folder = path.substr(0, start);
    if (name) *name = dot == std::u16string::npos ? file : file.substr(0, dot);
    if (ext) *ext = dot == std::u16string::npos ? std::u16string() : file.substr(dot);
}

std::u16string GetPathFolder(const std::u16string& path) {
    if (path.empty()) return path;
    std::u16string folder;
    SplitPath(path, &folder, nullptr, nullptr);
    return folder;
}

std::u16string GetModuleFolder(HMODULE module) {
    WCHAR file[260] = {};
    DWORD n = GetModuleFileNameW(module, file, 260);
    // A count of 260 means the path was cut to fit the buffer. An empty result is returned then,
    // rather than a folder taken from half a path.
    if (n == 0 || n >= 260) return {};
    return GetPathFolder(std::u16string(file, n));
}

BOOL ParseCommandLine(LPCWSTR text, BrimmetCommandLine* out) {
    std::u16string line = text ? text : u"";
    std::vector<std::u16string> tokens(1);
    bool quoted = false;
    // Cuts at each slash outside quotes; the quotes stay in the token for now. The text /F"C:\a
    // b\l.ini" /P61000 gives an empty token, then F"C:\a b\l.ini" with a trailing blank, then
    // P61000.
    for (char16_t c : line) {
        if (c == u'"') quoted = !quoted;
        if (c == u'/' && !quoted) tokens.emplace_back();
        else tokens.back() += c;
    }
    for (const std::u16string& token : tokens) {
        // Skips the empty piece before a leading slash, and a slash followed by a blank. The
        // letters are matched in upper case only, and a repeated option overwrites the earlier
        // one.
        if (token.empty() || IsBlank(token[0])) continue;
        std::u16string value = token.substr(1);
        // Trims blanks first and quotes second. The order matters: quotes are only reached once
        // the blanks around them are gone, and blanks inside the quotes survive as part of the
        // value.
        size_t b = 0, e = value.size();
        while (b < e && IsBlank(value[b])) ++b;
        while (e > b && IsBlank(value[e - 1])) --e;
        while (b < e && value[b] == u'"') ++b;
        while (e > b && value[e - 1] == u'"') --e;
        value = value.substr(b, e - b);
        INT number = 0;
        switch (token[0]) {
        case u'F':
            out->profile = value;
            break;
        case u'P':
            // A value that is no number, or is negative, leaves the option unset, so the setting
            // from the ini file stays in force.
            if (ParseStrictDecimal(value.c_str(), &number) && number >= 0) {
                // The number is cut to 16 bits, so 65536 arrives as 0, which Flow treats as no
                // port given.
                out->hasSendPort = TRUE;
                out->sendPort = WORD(number);
            }
            break;
        case u'T':
            if (ParseStrictDecimal(value.c_str(), &number) && number >= 0) {
                out->hasReceiveTimeout = TRUE;
                out->receiveTimeout = number;
            }
            break;
        default:
            break;
        }
    }
    // a value of blanks inside quotes names no file either
    bool blank = std::all_of(out->profile.begin(), out->profile.end(), IsBlank);
    // all_of is true for an empty range, so a command line without F fails here as well.
    return blank ? FALSE : TRUE;
}

// ---- the ini file

namespace {

const WCHAR kApplication[] = u"Application";

std::u16string AddressSection(int index) {
    WCHAR section[32];
    // Gives "Address0", "Address1" and so on, one ini section per device.
    wsprintfW(section, u"%s%d", u"Address", index);
    return section;
}

}  // namespace

CMfpProfile::~CMfpProfile() {
    if (m_hMutex) CloseHandle(m_hMutex);
}

// A backslash has a special meaning in the name of a kernel object, so the path cannot be used as
// it is. "C:\My List\a.ini" becomes "CMyListaini". Paths that differ only in the removed
// characters share one mutex.
std::u16string CMfpProfile::MutexName(const std::u16string& path) {
    std::u16string name;
    for (char16_t c : path)
        if (c != u':' && c != u'\\' && c != u'.' && c != u' ') name += c;
    return name;
}

// Must succeed before any other member that touches the file, since those use the path and the
// mutex set here. A second Open without a Close in between is refused like an empty path.
void CMfpProfile::Open(const std::u16string& path) {
    if (path.empty() || !m_strPath.empty()) {
        LogProcessError("mfpprofile", __LINE__, nullptr);
        throw new CInvalidArgException;
    }
    if (!m_hMutex) {
        m_hMutex = CreateMutexW(nullptr, FALSE, MutexName(path).c_str());
        if (!m_hMutex) {
            LogSystemError("mfpprofile", __LINE__, GetLastError());
            throw new CResourceException;
        }
    }
    // Set last, so a failed mutex leaves the object closed. Close clears only this path; the mutex
    // handle stays until the destructor.
    m_strPath = path;
}

// Guards the file against other processes that use the same mutex name. Each Lock needs its Unlock
// on the same thread, on the error paths too, because a Windows mutex belongs to the thread that
// took it.
void CMfpProfile::Lock() { WaitForSingleObject(m_hMutex, INFINITE); }
void CMfpProfile::Unlock() { ReleaseMutex(m_hMutex); }

void CMfpProfile::ReadSettings(SearchSettings* settings) {
    Lock();
    const WCHAR* path = m_strPath.c_str();
    // A missing key reads as 0, which the checks below turn into the default.
    settings->SendPort = WORD(GetPrivateProfileIntW(kApplication, u"SendPort", 0, path));
    settings->ReceivePort = WORD(GetPrivateProfileIntW(kApplication, u"ReceivePort", 0, path));
    settings->SendTimeout = INT(GetPrivateProfileIntW(kApplication, u"SendTimeout", 0, path));
    settings->ReceiveTimeout = INT(GetPrivateProfileIntW(kApplication, u"ReceiveTimeout", 0, path));
    Unlock();
    // Values out of range are replaced and then saved, so the file ends up with usable settings. A
    // SendTimeout of 90 becomes 3, and all four keys are written back.
    bool replaced = false;
    auto port = [&](WORD& v) {
        if (v == 0) {
            v = 61000;
            replaced = true;
        }
    };
    auto seconds = [&](INT& v) {
        if (v < 1 || v > 60) {
            v = 3;
            replaced = true;
        }
    };
    port(settings->SendPort);
    port(settings->ReceivePort);
    seconds(settings->SendTimeout);
    seconds(settings->ReceiveTimeout);
    // Comes after Unlock, as WriteSettings takes the lock itself. It can throw CFileException, so
    // even reading settings fails when the file cannot be written.
    if (replaced) WriteSettings(*settings);
}

namespace {

// A key the file would not take is a file failure.
void WriteKey(const std::u16string& section, const WCHAR* key, const std::u16string& value, const std::u16string& path) {
    if (!WritePrivateProfileStringW(section.c_str(), key, value.c_str(), path.c_str())) {
        // Fetched before logging, since the calls made for the log may change the last error. The
        // same number becomes the exception's log code.
        DWORD error = GetLastError();
        LogSystemError("mfpprofile", __LINE__, error);
        throw new CFileException(LONG(error));
    }
}

}  // namespace

void CMfpProfile::WriteSettings(const SearchSettings& settings) {
    Lock();
    try {
        WriteKey(kApplication, u"SendPort", FormatDecimal(settings.SendPort), m_strPath);
        WriteKey(kApplication, u"ReceivePort", FormatDecimal(settings.ReceivePort), m_strPath);
        WriteKey(kApplication, u"SendTimeout", FormatDecimal(settings.SendTimeout), m_strPath);
        WriteKey(kApplication, u"ReceiveTimeout", FormatDecimal(settings.ReceiveTimeout), m_strPath);
    } catch (...) {
        Unlock();
        throw;
    }
    Unlock();
}

void CMfpProfile::WriteAddress(const CMfpAddr& addr, int index) {
    // Runs under the lock that WriteAddressList holds. Status 1 marks the section as a filled
    // entry, in contrast to the 0 of WriteListEnd.
    std::u16string section = AddressSection(index);
    WriteKey(section, u"Status", u"1", m_strPath);
    WriteKey(section, u"IPv4", addr.IPv4, m_strPath);
    WriteKey(section, u"IPv6", addr.IPv6, m_strPath);
    WriteKey(section, u"MachineName", addr.MachineName, m_strPath);
    WriteKey(section, u"NetBIOSName", addr.NetBIOSName, m_strPath);
    WriteKey(section, u"RomVersion", addr.RomVersion, m_strPath);
    WriteKey(section, u"HTTP", FormatDecimal(addr.HTTP), m_strPath);
    WriteKey(section, u"HTTPS", FormatDecimal(addr.HTTPS), m_strPath);
}

// Marks the end of the list in the section after the last entry. Two devices fill Address0 and
// Address1, and Address2 gets Status 0; an empty list puts it in Address0. Later sections left by
// a longer earlier list are not removed.
void CMfpProfile::WriteListEnd(int count) { WriteKey(AddressSection(count), u"Status", u"0", m_strPath); }

void CMfpProfile::WriteAddressList(const CMfpAddrArray& list) {
    Lock();
    try {
        for (size_t i = 0; i < list.size(); ++i) WriteAddress(list[i], int(i));
        WriteListEnd(int(list.size()));
    } catch (...) {
        Unlock();
        throw;
    }
    Unlock();
}

int CMfpProfile::FindAddress(const CMfpAddrArray& list, const CMfpAddr& addr) {
    // An entry without an IPv4 text matches nothing, not even another empty one. The search is
    // linear and returns the index of the first match, or -1.
    if (!addr.IPv4[0]) return -1;
    for (size_t i = 0; i < list.size(); ++i)
        if (lstrcmpiW(list[i].IPv4, addr.IPv4) == 0) return int(i);
    return -1;
}

void CMfpProfile::SortAddresses(CMfpAddrArray& list) {
    // The IPv4 texts are unique, so any correct sort gives the one order.
    std::sort(list.begin(), list.end(), [](const CMfpAddr& a, const CMfpAddr& b) {
        int la = lstrlenW(a.IPv4), lb = lstrlenW(b.IPv4);
        if (la != lb) return la < lb;
        for (int i = 0; i < la; ++i)
            if (a.IPv4[i] != b.IPv4[i]) return WORD(a.IPv4[i]) < WORD(b.IPv4[i]);
        // Equal texts must compare as not less in both directions, as std::sort requires.
        return false;
    });
}

// ---- sockets

CBSocket::~CBSocket() {
    if (m_hSocket != INVALID_SOCKET) closesocket(m_hSocket);
}

// The buffer must hold kDatagramMax bytes. Waiting at most a second lets the receive loop look at
// its deadline regularly.
int CBSocket::ReceiveDatagram(char* buffer, SOCKADDR_IN* from) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(m_hSocket, &readable);
    timeval wait = {1, 0};
    // Only a result of 0, the timeout, returns here. A failed select goes on to recvfrom, whose
    // error is then thrown.
    if (select(int(m_hSocket) + 1, &readable, nullptr, nullptr, &wait) == 0) return 0;
    int size = sizeof(SOCKADDR_IN);
    int got = recvfrom(m_hSocket, buffer, int(kDatagramMax), 0, reinterpret_cast<sockaddr*>(from), &size);
    if (got == SOCKET_ERROR) ThrowSocketException(0x800);
    return got;
}

void CBSocket::SendDatagram(const void* data, int length, const SOCKADDR_IN& to, int timeout) {
    fd_set writable;
    FD_ZERO(&writable);
    FD_SET(m_hSocket, &writable);
    timeval wait = {timeout, 0};
    // The timeout is in seconds and counts the wait for the socket to become writable, not for any
    // answer. It has its own operation code, so the log tells it from a failed send.
    if (select(int(m_hSocket) + 1, nullptr, &writable, nullptr, &wait) == 0) ThrowSocketException(0x901);
    if (sendto(m_hSocket, static_cast<const char*>(data), length, 0, reinterpret_cast<const sockaddr*>(&to),
               sizeof to) == SOCKET_ERROR)
        ThrowSocketException(0x900);
}

void CBSocket::ResolveHostAddress(const char* host, SOCKADDR_IN* addr) {
    hostent* h = gethostbyname(host);
    // Only the first IPv4 address of the host is used, so on a machine with several adapters the
    // resolver's order decides.
    if (!h || h->h_addrtype != AF_INET || !h->h_addr_list || !h->h_addr_list[0]) ThrowSocketException(0xC00);
    memset(addr, 0, sizeof *addr);
    addr->sin_family = AF_INET;
    memcpy(&addr->sin_addr, h->h_addr_list[0], sizeof addr->sin_addr);
}

CUBSocket::CUBSocket() {
    // Manual reset: once the thread sets it at its end, later waits return at once until
    // StartReceiving resets it.
    m_hDataEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    InitializeCriticalSection(&m_lock);
}

CUBSocket::~CUBSocket() {
    // Never outlive a running thread, whatever path brought us here.
    if (m_hThread) {
        // The thread works on this object's socket, queue and lock, so they may go only after it
        // has ended. The wait is bounded in practice by the receive timeout.
        WaitForSingleObject(m_hThread, INFINITE);
        CloseHandle(m_hThread);
    }
    Close();
    ClearQueue();
    if (m_hDataEvent) CloseHandle(m_hDataEvent);
    DeleteCriticalSection(&m_lock);
}

// Reports failure by FALSE and throws nothing to the caller, which lets DoGetServers try one port
// after another. Closing and clearing first makes the object reusable, but ClearQueue takes no
// lock, so no receive thread may be running.
BOOL CUBSocket::Create(const char* address, int flags, WORD port) {
    // Also kept for a sending socket, which is not bound to it: Broadcast uses it as the
    // destination port.
    m_nPort = port;
    Close();
    ClearQueue();
    try {
        if (flags & FLAG_BIND) {
            m_hSocket = socket(AF_INET, SOCK_DGRAM, 0);
            if (m_hSocket == INVALID_SOCKET) ThrowSocketException(0x100);
            SOCKADDR_IN local = {};
            local.sin_family = AF_INET;
            local.sin_port = htons(port);
            // Without an address the socket listens on all local interfaces.
            local.sin_addr.s_addr = address && *address ? inet_addr(address) : htonl(INADDR_ANY);
            if (bind(m_hSocket, reinterpret_cast<const sockaddr*>(&local), sizeof local) == SOCKET_ERROR)
                ThrowSocketException(0x200);
        } else if (flags & FLAG_SEND) {
            m_hSocket = socket(AF_INET, SOCK_DGRAM, 0);
            if (m_hSocket == INVALID_SOCKET) ThrowSocketException(0x100);
            if (flags & FLAG_BROADCAST) {
                BOOL on = TRUE;
                // Winsock refuses a send to the broadcast address unless this option is set.
                setsockopt(m_hSocket, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof on);
            }
        } else {
            return FALSE;
        }
        return TRUE;
    } catch (CException* e) {
        LogException("udpsock", __LINE__, e);
        e->Delete();
        Close();
        return FALSE;
    }
}

void CUBSocket::Close() {
    if (m_hSocket != INVALID_SOCKET) closesocket(m_hSocket);
    m_hSocket = INVALID_SOCKET;
}

void CUBSocket::GetLocalAddressText(std::string* text) {
    char name[260] = {};
    if (gethostname(name, sizeof name) == SOCKET_ERROR) ThrowSocketException(0xE00);
    SOCKADDR_IN addr;
    ResolveHostAddress(name, &addr);
    *text = inet_ntoa(addr.sin_addr);
}

BOOL CUBSocket::Broadcast(const void* data, int length, int timeout) {
    try {
        SOCKADDR_IN to = {};
        to.sin_family = AF_INET;
        to.sin_port = htons(m_nPort);
        to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
        SendDatagram(data, length, to, timeout);
        DebugLogPrint(FALSE, "Send(port=%d, size=%d)\r\n", int(m_nPort), length);
        DebugLogWrite(data, DWORD(length), 1);
        return TRUE;
    } catch (CException* e) {
        LogException("udpsock", __LINE__, e);
        e->Delete();
        return FALSE;
    }
}

// Needs a socket already bound by Create. The result starts at 1 and falls to 0 only if the thread
// fails.
BOOL CUBSocket::StartReceiving(int timeout) {
    m_nTimeout = timeout;
    m_threadResult = 1;
    ResetEvent(m_hDataEvent);
    // Set before the thread runs, so that WaitData never waits for a thread that has ended.
    m_receiving = true;
    m_hThread = CreateThread(nullptr, 0, ReceiveThread, this, 0, nullptr);
    if (!m_hThread) {
        m_receiving = false;
        return FALSE;
    }
    return TRUE;
}

DWORD WINAPI CUBSocket::ReceiveThread(LPVOID param) { return static_cast<CUBSocket*>(param)->Receive(); }

DWORD CUBSocket::Receive() {
    Sleep(10);
    DebugLogPrint(TRUE, "Begin receiving(port=%d, timeout=%d)\r\n", int(m_nPort), m_nTimeout);
    int result = 1;
    char* buffer = nullptr;
    try {
        buffer = new (std::nothrow) char[kDatagramMax];
        if (!buffer) throw new CMemoryException;
        DWORD start = GetTickCount();
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFF00 to
        // 0x00000100 is 0x200, or 512 ms. The deadline is tested between receives, each of which
        // may wait a second, so the loop can run up to about a second longer.
        while (DWORD(GetTickCount() - start) < DWORD(m_nTimeout) * 1000u) {
            SOCKADDR_IN from;
            int got;
            try {
                got = ReceiveDatagram(buffer, &from);
            } catch (CBSocketException* e) {
                // An oversized datagram is dropped; only a real failure ends the collection.
                if (e->m_nError != WSAEMSGSIZE) throw;
                LogException("udpsock", __LINE__, e);
                e->Delete();
                continue;
            }
            // Nothing arrived within the second, or the datagram was empty; either way the
            // deadline is looked at again.
            if (got <= 0) continue;
            // The receive buffer is reused for the next datagram, so the queue gets a copy of
            // exactly the received size.
            BYTE* block = new (std::nothrow) BYTE[size_t(got)];
            if (!block) throw new CMemoryException;
            memcpy(block, buffer, size_t(got));
            bool queued = false;
            EnterCriticalSection(&m_lock);
            try {
                // The difference is the number of entries still waiting, since those before m_head
                // are gone. With 4096 entries of at most 8192 bytes the waiting data stays within
                // 32 MB; beyond that datagrams are counted as dropped and receiving goes on.
                if (m_blocks.size() - m_head < kQueueMax) {
                    m_blocks.push_back(block);
                    m_lengths.push_back(DWORD(got));
                    queued = true;
                }
            } catch (const std::bad_alloc&) {
            }
            LeaveCriticalSection(&m_lock);
            if (!queued) {
                delete[] block;
                ++m_dropped;
            }
            // Wakes a reader that is waiting at this moment. If the reader is between its queue
            // check and its wait, the block is found on a later pulse or on the final SetEvent.
            PulseEvent(m_hDataEvent);
            if (DebugLogIsOn()) {
                DebugLogPrint(TRUE, "Receive(%dbytes)\r\n", got);
                DebugLogWrite(buffer, DWORD(got), 0);
            }
        }
        if (m_dropped) DebugLogPrint(TRUE, "Dropped(%ludatagrams)\r\n", static_cast<unsigned long>(m_dropped));
        DebugLogPrint(TRUE, "End receiving\r\n");
    } catch (CException* e) {
        LogException("udpsock", __LINE__, e);
        e->Delete();
        result = 0;
    }
    delete[] buffer;
    // The order of these three steps matters. The result is stored before the flag falls, because
    // DoGetServers reads it once WaitData returns null. The event comes last and stays set, so a
    // reader woken by it finds the flag already false.
    m_threadResult = result;
    m_receiving = false;
    SetEvent(m_hDataEvent);
    return DWORD(result);
}

// Returns the oldest block without removing it. The block still belongs to the queue and is valid
// until PopFront; new arrivals may move the vector but not the block. Null means the thread has
// ended, or was never started, and nothing is left.
const BYTE* CUBSocket::WaitData(DWORD* length) {
    for (;;) {
        // Read before the queue: a thread seen ended has queued all it ever will.
        bool ended = !m_receiving.load();
        EnterCriticalSection(&m_lock);
        if (m_head < m_blocks.size()) {
            const BYTE* block = m_blocks[m_head];
            *length = m_lengths[m_head];
            LeaveCriticalSection(&m_lock);
            return block;
        }
        LeaveCriticalSection(&m_lock);
        // Uses the value read at the top, not the flag as it is now. A thread that queued its last
        // block after the check above would otherwise lose it; this way the loop makes another
        // round.
        if (ended) {
            *length = 0;
            return nullptr;
        }
        WaitForSingleObject(m_hDataEvent, INFINITE);
    }
}

// Frees the oldest block, so a pointer obtained from WaitData must not be used afterwards. Returns
// FALSE on an empty queue.
BOOL CUBSocket::PopFront() {
    EnterCriticalSection(&m_lock);
    BOOL had = m_head < m_blocks.size();
    if (had) {
        delete[] m_blocks[m_head];
        m_blocks[m_head] = nullptr;
        // Advancing an index avoids shifting the vector at each removal. With three blocks m_head
        // goes 1, 2, 3; at 3 it equals the size, and both vectors are emptied and the index starts
        // again at 0.
        if (++m_head == m_blocks.size()) {
            m_blocks.clear();
            m_lengths.clear();
            m_head = 0;
        }
    }
    LeaveCriticalSection(&m_lock);
    return had;
}

void CUBSocket::ClearQueue() {
    // Starts at m_head because PopFront has already freed the blocks before it. Takes no lock, so
    // it is for times when no receive thread runs.
    for (size_t i = m_head; i < m_blocks.size(); ++i) delete[] m_blocks[i];
    m_blocks.clear();
    m_lengths.clear();
    m_head = 0;
}

void CUBSocket::DrainUntilEnd() {
    // Without a thread there is nothing to wait for. Otherwise this can take as long as the rest
    // of the receive timeout.
    if (!m_hThread) return;
    DWORD length;
    while (WaitData(&length)) PopFront();
}

// ---- the discovery exchange

const LPCSTR ServerSearchTagTable[] = {"SERVERRESPONSE", "COM",  "DETAILS",       "IP4ADRS", "IP6ADRS",
                                       "HTTP",           "HTTPS", "HWNAME",       "NETBIOS", "ROMREV",
                                       "SERVERREQUEST",  "PARAM", "RESPTYPE",     "PORT",    nullptr};

CUDPXmlCom::CUDPXmlCom() {
    memset(&m_functions, 0, sizeof m_functions);
    // Tries the copy beside the program first, then the bare name through the system's library
    // search.
    std::u16string own = GetModuleFolder(nullptr) + u"Cadwick.dll";
    m_hLibrary = LoadLibraryW(own.c_str());
    if (!m_hLibrary) m_hLibrary = LoadLibraryW(u"Cadwick.dll");
    const char* failed = nullptr;
    if (!m_hLibrary) {
        failed = "Cadwick.dll";
    } else {
        auto get = reinterpret_cast<PFN_GetHTTPXML>(reinterpret_cast<void*>(GetProcAddress(m_hLibrary, "GetHTTPXML")));
        if (!get || !get(&m_functions, sizeof m_functions)) failed = "GetHTTPXML";
    }
    if (failed) {
        LogProcessError("udpxml", __LINE__, failed);
        // The destructor does not run for an object whose constructor throws, so the library must
        // be released here.
        if (m_hLibrary) FreeLibrary(m_hLibrary);
        m_hLibrary = nullptr;
        throw new CResourceException;
    }
}

CUDPXmlCom::~CUDPXmlCom() {
    if (m_hLibrary) FreeLibrary(m_hLibrary);
}

// Returns a new[] block that the caller must free with delete[], or null on failure, in which case
// length is not set.
BYTE* CUDPXmlCom::BuildRequest(HKSVCMD cmd, const char* address, WORD port, DWORD* length) {
    const HttpXmlFunctionTable& f = m_functions;
    f.CmdReset(cmd);
    // The numbers are indexes into ServerSearchTagTable. The body is a SERVERREQUEST (10) with COM
    // (1) set to GETSERVERS and a PARAM (11) that holds RESPTYPE (12), IP4ADRS (3) and PORT (13),
    // the place where devices are to send their replies.
    if (f.CmdOpenElement(cmd, 10)) {
        f.CmdAddElement(cmd, 1, "GETSERVERS");
        if (f.CmdOpenElement(cmd, 11)) {
            f.CmdAddElement(cmd, 12, "RESPONSEDIRECT");
            f.CmdAddElement(cmd, 3, address);
            f.CmdAddElementInt(cmd, 13, INT(port));
            f.CmdCloseElement(cmd);
        }
        f.CmdCloseElement(cmd);
    }
    BYTE* block = nullptr;
    if (f.CmdBuildXmlBody(cmd)) {
        DWORD size = f.CmdGetBodyLength(cmd);
        block = new (std::nothrow) BYTE[size ? size : 1];
        DWORD got = 0;
        if (block && f.CmdReadBody(cmd, block, size, &got)) {
            *length = got;
        } else {
            delete[] block;
            block = nullptr;
        }
        f.CmdCloseBody(cmd);
    }
    // Clears the command again, as DoGetServers goes on to parse the replies with the same handle.
    f.CmdReset(cmd);
    return block;
}

namespace {

// A device's text in the field, cut to its longest; control characters become blanks so that no
// reply can add a line to the ini file.
void TakeText(LPCSTR text, WCHAR* field, int longest) {
    // The field must have room for longest characters plus a terminator, as with 15 for the 16 of
    // IPv4. A missing or empty text leaves it empty.
    field[0] = 0;
    if (!text || !*text) return;
    int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (n <= 1) return;
    std::vector<WCHAR> wide(static_cast<size_t>(n));
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), n);
    // n counts the terminator, so n - 1 is the text's length. A name of 50 characters with a
    // longest of 40 keeps its first 40.
    int len = std::min(n - 1, longest);
    for (int i = 0; i < len; ++i) field[i] = wide[size_t(i)] < 0x20 || wide[size_t(i)] == 0x7F ? u' ' : wide[size_t(i)];
    field[len] = 0;
}

}  // namespace

// Checks the reply step by step: root SERVERRESPONSE, a COM reading GETSERVERS, then DETAILS,
// whose children fill the entry. On FALSE the entry may be partly filled and is not to be used.
BOOL CUDPXmlCom::ParseReply(const void* data, DWORD length, HKSVCMD cmd, CMfpAddr* addr) {
    const HttpXmlFunctionTable& f = m_functions;
    memset(addr, 0, sizeof *addr);
    // Defaults for a device that names no ports; a port text that is no number falls back to them
    // too.
    addr->HTTP = 80;
    addr->HTTPS = 443;
    if (!f.CmdParseXml(cmd, data, length)) {
        LogProcessError("udpxml", __LINE__, nullptr);
        return FALSE;
    }
    // A document with another root is passed over without a log line, unlike the failures below.
    if (!f.CmdFindFirst(cmd, 0)) return FALSE;
    HXMLNODE com = f.CmdFindNext(cmd, 1);
    if (!com) {
        LogProcessError("udpxml", __LINE__, "COM");
        return FALSE;
    }
    LPCSTR comText = f.NodeGetText(com);
    if (!comText || strcmp(comText, "GETSERVERS") != 0) {
        LogProcessError("udpxml", __LINE__, "GETSERVERS");
        return FALSE;
    }
    HXMLNODE details = f.CmdFindNext(cmd, 2);
    if (!details) {
        LogProcessError("udpxml", __LINE__, "DETAILS");
        return FALSE;
    }
    for (DWORD i = 0;; ++i) {
        HXMLNODE child = f.NodeGetChild(details, i);
        if (!child) break;
        INT number = 0;
        switch (f.NodeGetTag(child)) {
        case 3: TakeText(f.NodeGetText(child), addr->IPv4, 15); break;
        case 4: TakeText(f.NodeGetText(child), addr->IPv6, 39); break;
        case 7: TakeText(f.NodeGetText(child), addr->MachineName, 40); break;
        case 8: TakeText(f.NodeGetText(child), addr->NetBIOSName, 15); break;
        case 9: TakeText(f.NodeGetText(child), addr->RomVersion, 16); break;
        case 5: addr->HTTP = f.NodeGetTextInt(child, &number) ? WORD(number) : WORD(80); break;
        case 6: addr->HTTPS = f.NodeGetTextInt(child, &number) ? WORD(number) : WORD(443); break;
        // Unknown children are ignored, so additional elements do not spoil a reply.
        default: break;
        }
    }
    // The IPv4 text is the key for finding duplicates and for sorting, so a reply without one is
    // refused.
    return addr->IPv4[0] ? TRUE : FALSE;
}

// Returns 0 when the search ran to its end, even if no device answered, 3 for unusable settings or
// a failed search, and 4 without the library. Devices found before a failure may remain in the
// list.
int CUDPXmlCom::DoGetServers(CMfpAddrArray& list) {
    if (!m_hLibrary) return 4;
    if (SendPort == 0 || ReceivePort == 0 || SendTimeout < 1 || SendTimeout > 60 || ReceiveTimeout < 1 ||
        ReceiveTimeout > 60) {
        DebugLogPrint(FALSE, "DoGetServers send=%d:%d recv=%d:%d\r\n", int(SendPort), SendTimeout, int(ReceivePort),
                      ReceiveTimeout);
        return 3;
    }
    const HttpXmlFunctionTable& f = m_functions;
    // Stays 3 until the whole exchange has succeeded, so each early return in the lambda below
    // counts as a failure.
    int result = 3;
    HKSVCMD cmd = nullptr;
    BYTE* request = nullptr;
    // Declared outside the lambda so that the clean-up at the end can reach the sockets, the
    // request and the command however the lambda is left.
    std::unique_ptr<CUBSocket> receiver, sender;
    auto run = [&]() {
        receiver = std::make_unique<CUBSocket>();
        sender = std::make_unique<CUBSocket>();
        std::string local;
        CUBSocket::GetLocalAddressText(&local);
        WORD replyPort = 0;
        // Tries up to ten ports in a row, as another program may hold the first. From 61000 these
        // are 61000 to 61009. From 65530 the sum wraps after 65535: 0 is skipped and 1, 2 and 3
        // follow. The port that could be bound is the one named in the request.
        for (int i = 0; i < 10 && !replyPort; ++i) {
            WORD port = WORD(ReceivePort + i);
            if (port && receiver->Create(local.c_str(), CUBSocket::FLAG_BIND, port)) replyPort = port;
        }
        if (!replyPort) return;
        if (!sender->Create(nullptr, CUBSocket::FLAG_SEND | CUBSocket::FLAG_BROADCAST, SendPort)) return;
        cmd = f.CmdCreate(ServerSearchTagTable);
        if (!cmd) return;
        DWORD length = 0;
        request = BuildRequest(cmd, local.c_str(), replyPort, &length);
        if (!request) return;
        // Receiving starts before the request goes out, so early replies fall within the time
        // window.
        if (!receiver->StartReceiving(ReceiveTimeout)) return;
        if (!sender->Broadcast(request, int(length), SendTimeout)) {
            receiver->DrainUntilEnd();
            return;
        }
        delete[] request;
        // Set to null because the clean-up below deletes the request again.
        request = nullptr;
        for (;;) {
            DWORD size = 0;
            const BYTE* datagram = receiver->WaitData(&size);
            if (!datagram) break;
            CMfpAddr addr;
            // The first reply with a given IPv4 text wins; repeats from the same device are
            // dropped.
            if (ParseReply(datagram, size, cmd, &addr) && CMfpProfile::FindAddress(list, addr) < 0) list.push_back(addr);
            // Only after parsing, since this frees the datagram.
            receiver->PopFront();
        }
        // A receive that failed leaves the list incomplete.
        result = receiver->ThreadResult() ? 0 : 3;
        receiver->Close();
        sender->Close();
    };
    try {
        run();
    } catch (CException* e) {
        LogException("udpxml", __LINE__, e);
        e->Delete();
        result = 3;
    } catch (const std::bad_alloc&) {
        CMemoryException memory;
        LogException("udpxml", __LINE__, &memory);
        result = 3;
    }
    // After an exception the thread may still be receiving; this waits for it and discards what it
    // queued. After a normal run it returns at once.
    if (receiver) receiver->DrainUntilEnd();
    delete[] request;
    if (cmd) f.CmdDelete(cmd);
    return result;
}

// ---- the application

namespace {

// Turns the outcome into the exit code: 0 for success, 4 for memory or file failures, 3 for other
// exceptions, or the result of DoGetServers.
int Flow(LPCWSTR commandLine) {
    int exitCode = 0;
    HANDLE instance = nullptr;
    bool owned = false;
    try {
        BrimmetCommandLine options;
        if (!ParseCommandLine(commandLine, &options)) {
            LogProcessError("BrimmetEXE", __LINE__, "F");
            throw new CInvalidArgException;
        }
        WCHAR module[260] = {};
        GetModuleFileNameW(nullptr, module, 260);
        std::u16string name;
        SplitPath(module, nullptr, &name, nullptr);
        // Named after the program file without folder and extension, so copies under the same name
        // exclude each other, whatever their options.
        instance = CreateMutexW(nullptr, FALSE, name.c_str());
        if (!instance) {
            LogSystemError("BrimmetEXE", __LINE__, GetLastError());
            throw new CResourceException;
        }
        DWORD taken = WaitForSingleObject(instance, 0);
        // An abandoned mutex means its last owner ended without releasing it; ownership passes to
        // this process all the same. Any other result means another instance is at work.
        if (taken != WAIT_OBJECT_0 && taken != WAIT_ABANDONED) {
            // A second instance does no search of its own: it waits until the running one is done
            // and then reports 0, without using its own options.
            WaitForSingleObject(instance, INFINITE);
            ReleaseMutex(instance);
            exitCode = 0;
        } else {
            // Tells the code at the end that the mutex must still be released if an exception cuts
            // this branch short.
            owned = true;
            CMfpProfile profile;
            profile.Open(options.profile);
            SearchSettings settings;
            profile.ReadSettings(&settings);
            // The command line overrides the file for this run only, as the settings are not
            // written again after this. Values out of range are ignored.
            if (options.hasSendPort && options.sendPort) settings.SendPort = options.sendPort;
            if (options.hasReceiveTimeout && options.receiveTimeout >= 1 && options.receiveTimeout <= 60)
                settings.ReceiveTimeout = options.receiveTimeout;
            CMfpAddrArray list;
            {
                // The inner block ends the object's life here, which unloads the library before
                // the list is written.
                CUDPXmlCom com;
                com.SendPort = settings.SendPort;
                com.ReceivePort = settings.ReceivePort;
                com.SendTimeout = settings.SendTimeout;
                com.ReceiveTimeout = settings.ReceiveTimeout;
                exitCode = com.DoGetServers(list);
            }
            // A failed search leaves the list already in the file untouched.
            if (exitCode == 0) {
                CMfpProfile::SortAddresses(list);
                profile.WriteAddressList(list);
            }
            // Released only after the list is written, so a waiting instance returns once the new
            // list is in the file.
            ReleaseMutex(instance);
            owned = false;
            profile.Close();
        }
    } catch (CException* e) {
        LogException("BrimmetEXE", __LINE__, e);
        // Both the log line and the type test need the object, so Delete comes last.
        bool memoryOrFile = dynamic_cast<CMemoryException*>(e) || dynamic_cast<CFileException*>(e);
        exitCode = memoryOrFile ? 4 : 3;
        e->Delete();
    } catch (const std::bad_alloc&) {
        CMemoryException memory;
        LogException("BrimmetEXE", __LINE__, &memory);
        exitCode = 4;
    }
    if (owned) ReleaseMutex(instance);
    if (instance) CloseHandle(instance);
    return exitCode;
}

}  // namespace

int RunBrimmet(LPCWSTR commandLine) {
    DebugLogSetup(GetModuleHandleW(nullptr), kDebugLogModule);
    DebugLogOpen();
    DebugLogBanner("");
    WSADATA data;
    // Must succeed before any socket call. The log is opened earlier so that a failure here can be
    // recorded.
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        LogSystemError("BrimmetEXE", __LINE__, GetLastError());
        return 4;
    }
    int exitCode = Flow(commandLine);
    // By now the sockets are gone, as they are destroyed within Flow.
    WSACleanup();
    return exitCode;
}
