// IPv4 address and host-name helpers. The socket library is started for each call.
#include <cstring>
#include <string>

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include "kelbrin_util.h"

#pragma GCC visibility push(hidden)
#include "joblog.h"
#include "util_internal.h"
#pragma GCC visibility pop

namespace {

// Turns host names into IPv4 text and addresses back into names, using the ANSI socket functions
// with ToAnsi and ToWide at the edges. Each lookup keeps a SocketLibrary on the stack, directly or
// inside LocalAddress, so Winsock is up before the first socket call and is released on every
// return. Only a successful start is paired with WSACleanup.
struct SocketLibrary {
    bool ok;
    SocketLibrary() {
        WSADATA data;
        ok = WSAStartup(MAKEWORD(2, 2), &data) == 0;
        if (!ok) DebugLogW(u"WSAStartup failed\n");
    }
    ~SocketLibrary() {
        if (ok) WSACleanup();
    }
};

// Dotted text of the first IPv4 address of a host (the local host when name is empty).
bool ResolveFirstIPv4(const std::string& name, std::string* dotted) {
    std::string host = name;
    if (host.empty()) {
        char local[256] = {};
        // The last byte is held back so that the name stays terminated.
        if (gethostname(local, sizeof local - 1) != 0) return false;
        host = local;
    }
    hostent* he = gethostbyname(host.c_str());
    if (!he || he->h_addrtype != AF_INET || !he->h_addr_list || !he->h_addr_list[0]) return false;
    in_addr addr;
    // The address is copied out because the hostent belongs to Winsock and later calls may
    // overwrite it.
    memcpy(&addr, he->h_addr_list[0], sizeof addr);
    const char* text = inet_ntoa(addr);
    if (!text) return false;
    *dotted = text;
    return true;
}

std::string ToAnsi(LPCWSTR text) {
    if (!text || !text[0]) return {};
    int n = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, text, -1, out.data(), n, nullptr, nullptr);
    // The length -1 makes the count include the terminator, which is dropped here: "abc" gives 4
    // and is cut to 3.
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

bool ToWide(const std::string& text, LPWSTR buffer, int cch) {
    if (!buffer || cch <= 0) return false;
    int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    if (n <= 0 || n > cch) return false;
    return MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, buffer, cch) > 0;
}

}  // namespace

namespace {

BOOL LocalAddress(LPSTR lpBuffer) {
    if (!lpBuffer) return FALSE;
    // Loopback is written first, so a failed lookup returns FALSE but still leaves a valid
    // address.
    strcpy(lpBuffer, "127.0.0.1");
    SocketLibrary wsa;
    if (!wsa.ok) return FALSE;
    std::string dotted;
    // The longest dotted address has 15 characters, which with the terminator fills the 16 bytes
    // the caller must provide.
    if (!ResolveFirstIPv4({}, &dotted) || dotted.size() > 15) {
        DebugLogW(u"GetIPAdddress: local name not resolved\n");
        return FALSE;
    }
    strcpy(lpBuffer, dotted.c_str());
    return TRUE;
}

}  // namespace

BOOL WINAPI GetIPAdddress(LPSTR lpBuffer) {
    BOOL ok = LocalAddress(lpBuffer);
    DebugLogA("GetIPAdddress = %d %s\n", ok, lpBuffer ? lpBuffer : "");
    return ok;
}

BOOL WINAPI GetIPAdddressW(LPWSTR lpBuffer) {
    if (!lpBuffer) return FALSE;
    char ansi[16] = {};
    // The caller's buffer is taken to hold 128 characters. Unlike the ANSI variant, a failure
    // leaves it empty, not with the loopback address.
    if (!LocalAddress(ansi) || !ToWide(ansi, lpBuffer, 128)) {
        memset(lpBuffer, 0, 64 * sizeof(WCHAR));
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI GetPCIPAddressW(LPCWSTR lpszHost, LPWSTR lpBuffer, int cchBuffer) {
    if (!lpBuffer || cchBuffer <= 0) return FALSE;
    SocketLibrary wsa;
    if (!wsa.ok) return FALSE;
    std::string dotted;
    // A null or empty host asks for the local machine.
    if (!ResolveFirstIPv4(ToAnsi(lpszHost), &dotted)) {
        DebugLogW(u"GetPCIPAddressW(%s): not resolved\n", lpszHost ? lpszHost : u"");
        return FALSE;
    }
    // Converting into a local buffer first leaves the caller's untouched if the text does not fit.
    WCHAR wide[32] = {};
    if (!ToWide(dotted, wide, 32)) return FALSE;
    size_t n = std::char_traits<char16_t>::length(wide);
    if (n + 1 > static_cast<size_t>(cchBuffer)) return FALSE;
    memcpy(lpBuffer, wide, (n + 1) * sizeof(WCHAR));
    return TRUE;
}

BOOL WINAPI IPtoPCNameW(LPCWSTR lpszAddress, LPWSTR lpBuffer, int cchBuffer) {
    if (!lpszAddress || !lpBuffer || cchBuffer <= 0) return FALSE;
    SocketLibrary wsa;
    if (!wsa.ok) return FALSE;
    std::string address = ToAnsi(lpszAddress);
    sockaddr_in sa;
    memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    // The port has no effect on the result, as no service name is requested below.
    sa.sin_port = htons(27015);
    if (inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1) return FALSE;
    char host[NI_MAXHOST] = {};
    // NI_NAMEREQD makes an address without a name fail instead of returning its digits as text.
    if (getnameinfo(reinterpret_cast<sockaddr*>(&sa), sizeof sa, host, sizeof host, nullptr, 0, NI_NAMEREQD) != 0) {
        DebugLogW(u"IPtoPCNameW(%s): no name\n", lpszAddress);
        return FALSE;
    }
    return ToWide(host, lpBuffer, cchBuffer) ? TRUE : FALSE;
}
