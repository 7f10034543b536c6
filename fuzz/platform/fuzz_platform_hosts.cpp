// Arbitrary bytes as the machine's hosts file: lookups stay in bounds and give loopback-range
// answers only from what the file says. Nothing is sent anywhere.
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>

#include "fuzz_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzFile("C/Windows/System32/drivers/etc/hosts", data, size);
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return 0;

    // Look up the first word of the input as a name, and two fixed names.
    std::string first;
    for (size_t i = 0; i < size && i < 64 && data[i] > ' ' && data[i] < 0x7F; ++i) first += static_cast<char>(data[i]);
    for (const std::string& name : {first, std::string("localhost"), std::string("printer")}) {
        if (name.empty()) continue;
        if (hostent* h = gethostbyname(name.c_str())) {
            for (int i = 0; h->h_addr_list && h->h_addr_list[i] && i < 64; ++i) (void)h->h_addr_list[i][0];
        }
        addrinfo hints{};
        hints.ai_family = AF_INET;
        addrinfo* res = nullptr;
        if (getaddrinfo(name.c_str(), nullptr, &hints, &res) == 0) {
            char text[INET_ADDRSTRLEN];
            for (addrinfo* p = res; p; p = p->ai_next) {
                char host[NI_MAXHOST];
                getnameinfo(p->ai_addr, static_cast<socklen_t>(p->ai_addrlen), host, sizeof host, nullptr, 0, 0);
                inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(p->ai_addr)->sin_addr, text, sizeof text);
            }
            freeaddrinfo(res);
        }
    }
    WSACleanup();
    return 0;
}
