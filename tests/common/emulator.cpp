/*
 * Runs the python emulator as a child process and learns its port from the first line it prints
 * into a pipe. Start writes the script into a scratch folder, and the recorded requests are read
 * back from numbered files under "record" in the same folder. Stop ends the child and deletes that
 * folder, so Requests and WaitRequests have to be called before it.
 */
#include "emulator.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "host.h"
#include "machine.h"

extern char** environ;

namespace plenaro_test {
namespace {

// A file that cannot be opened gives an empty string, not an error.
std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool SameNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    // The casts keep bytes from 0x80 up from becoming negative, for which tolower is undefined.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// The head is kept as received and parsed from that copy; the body is not interpreted.
RecordedRequest Parse(std::string head, std::string body) {
    RecordedRequest r;
    r.head = std::move(head);
    r.body = std::move(body);
    std::istringstream lines(r.head);
    std::string line;
    bool first = true;
    while (std::getline(lines, line)) {
        // getline removes only the line feed, so the carriage return has to go before the test for
        // the empty line that ends the headers.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) break;
        if (first) {
            std::istringstream parts(line);
            parts >> r.method >> r.target >> r.version;
            first = false;
            continue;
        }
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        r.headers.emplace_back(line.substr(0, colon), value);
    }
    return r;
}

}  // namespace

// Repeated headers give one entry each in the order received; an absent one gives an empty list.
std::vector<std::string> RecordedRequest::Values(const std::string& name) const {
    std::vector<std::string> out;
    for (auto& [n, v] : headers)
        if (SameNoCase(n, name)) out.push_back(v);
    return out;
}

bool Emulator::Start(const Options& options) {
    Stop();
    folder_ = MakeScratchDir("emulator");
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before python starts.
    std::ofstream(folder_ / "script.json") << options.script;
    std::string script = std::string(PLENARO_SOURCE_DIR) + "/tools/emulator/emulator.py";
    std::vector<std::string> args = {"python3", script, "--record", (folder_ / "record").string(), "--script",
                                     (folder_ / "script.json").string()};
    if (!options.tlsCert.empty()) args.insert(args.end(), {"--tls", options.tlsCert, options.tlsKey});
    if (options.neverAccept) args.push_back("--never-accept");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2];
    if (pipe(out) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid;
    int rc = posix_spawnp(&pid, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to give up its write end, or a child that dies early would never show as end
    // of file and the loop below would wait out its 10 s.
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        return false;
    }
    pid_ = pid;
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The port may arrive in pieces, so reading goes on until a line feed. The poll of 100 ms lets
    // the deadline be checked while nothing comes.
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[64];
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    port_ = static_cast<unsigned short>(std::atoi(line.c_str()));
    // A child that printed nothing, or no number, parses as 0, which counts as not started; Stop
    // then reaps it and removes the folder.
    if (port_ == 0) {
        Stop();
        return false;
    }
    return true;
}

void Emulator::Stop() {
    // The test matters beyond a repeated Stop: kill with -1 would signal every process the user
    // may signal.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status;
        waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    port_ = 0;
    if (!folder_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
        folder_.clear();
    }
}

std::vector<RecordedRequest> Emulator::Requests() const {
    std::vector<RecordedRequest> out;
    // A request counts once its ".done" file exists, and the first missing number ends the list:
    // with 0 and 1 done, two requests are returned even if the head of 2 is already there.
    for (int n = 0;; ++n) {
        auto base = folder_ / "record" / std::to_string(n);
        if (!std::filesystem::exists(base.string() + ".done")) break;
        out.push_back(Parse(ReadFile(base.string() + ".head"), ReadFile(base.string() + ".body")));
    }
    return out;
}

bool Emulator::WaitRequests(size_t n, int timeoutMs) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (int i = 0; i < 10000; ++i) {
        // Numbers start at 0, so waiting for three requests means waiting for "2.done".
        if (std::filesystem::exists(folder_ / "record" / (std::to_string(n ? n - 1 : 0) + ".done"))) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The key is written without a passphrase, so a server can load it unattended. Both the name and
// the address are listed as alternative names, so clients may connect by either. What openssl
// prints is collected and dropped; only its exit code decides.
bool MakeSelfSignedCertificate(const std::filesystem::path& cert, const std::filesystem::path& key) {
    std::string out;
    std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost -addext "
                      "subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout '" + key.string() + "' -out '" +
                      cert.string() + "' 2>&1";
    return RunCommand(cmd, &out) == 0;
}

}  // namespace plenaro_test
