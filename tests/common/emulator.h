#pragma once
// Starts the device emulator (tools/emulator/emulator.py) on 127.0.0.1 for one test and reads back
// the requests it recorded.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace plenaro_test {

struct RecordedRequest {
    std::string head;  // request line and headers as received, with the empty line
    std::string method, target, version;
    std::vector<std::pair<std::string, std::string>> headers;  // in order, names as sent
    std::string body;
    // Every value of a header (names compared without case).
    std::vector<std::string> Values(const std::string& name) const;
};

class Emulator {
public:
    struct Options {
        std::string script = "{}";  // the JSON script (see emulator.py)
        std::string tlsCert, tlsKey;  // host paths: serve HTTPS with this certificate
        bool neverAccept = false;
    };
    Emulator() = default;
    ~Emulator() { Stop(); }
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    // Starts it and waits (at most 10 s) for its port; false when it did not come up.
    bool Start(const Options& options);
    bool Start(const std::string& script) {
        Options o;
        o.script = script;
        return Start(o);
    }
    void Stop();
    unsigned short Port() const { return port_; }
    // The requests recorded so far, in arrival order.
    std::vector<RecordedRequest> Requests() const;
    // Waits (at most timeoutMs) until at least n requests are recorded.
    bool WaitRequests(size_t n, int timeoutMs = 5000) const;
    const std::filesystem::path& Folder() const { return folder_; }

private:
    int pid_ = -1;
    unsigned short port_ = 0;
    std::filesystem::path folder_;
};

// Makes a self-signed certificate for "localhost" and 127.0.0.1 with openssl; false on failure.
bool MakeSelfSignedCertificate(const std::filesystem::path& cert, const std::filesystem::path& key);

}  // namespace plenaro_test
