/*
 * Runs host programs as background children whose output goes to a file that the tests can poll.
 * SnmpAgent builds on this: it writes a config for a free port into a scratch folder, starts snmpd
 * there and waits for its version line, after which SnmpGet can query it. The state that ties
 * BackgroundProcess together is pid_, which is positive while a child is still to be reaped and -1
 * once Running or Stop has collected it.
 */
#include "agents.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "host.h"
#include "machine.h"

extern char** environ;

namespace plenaro_test {

// An earlier child is stopped first, so that one object never holds two. The argument and
// environment arrays point into strings owned by argv and envStore, which have to stay alive and
// unmoved until the spawn call returns.
bool BackgroundProcess::Start(const std::vector<std::string>& argv, const std::filesystem::path& output,
                              const std::vector<std::string>& env) {
    Stop();
    output_ = output;
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e) envStore.emplace_back(*e);
    for (auto& e : env) envStore.push_back(e);
    std::vector<char*> envp;
    // The pointers are taken only after envStore is complete, since a growing vector would move
    // its strings.
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Descriptor 2 copies 1, so this has to come after 1 was opened on the output file. Sharing
    // one open file keeps both streams at a common write position.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    pid_ = pid;
    return true;
}

// Asking also reaps: with WNOHANG waitpid gives 0 while the child runs and its pid once it has
// ended. The pid is then forgotten, because the system may give the number to another process that
// Stop would signal.
bool BackgroundProcess::Running() {
    if (pid_ <= 0) return false;
    int status;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

void BackgroundProcess::Stop() {
    if (!Running()) return;
    kill(pid_, SIGTERM);
    // At most 300 turns of 10 ms, about 3 s. Running() reaps the child as soon as it ends, so a
    // quick exit does not use up the whole wait.
    for (int i = 0; i < 300 && Running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (Running()) {
        kill(pid_, SIGKILL);
        int status;
        waitpid(pid_, &status, 0);
    }
    pid_ = -1;
}

std::string BackgroundProcess::Output() const {
    std::ifstream in(output_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool BackgroundProcess::WaitForOutput(const std::string& text, int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (Output().find(text) != std::string::npos) return true;
        // The output is read once more because the text may have been written between the read
        // above and the end of the process.
        if (!Running()) return Output().find(text) != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Binding with port 0 lets the system choose, and getsockname tells which port it took. The socket
// is closed before returning, so the port is not reserved; 0 means failure.
int FreeUdpPort() {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

SnmpAgent::~SnmpAgent() {
    // Stopped here and not left to the member's destructor, which would run only after the folder
    // had been removed under a running agent.
    process_.Stop();
    if (!dir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
}

std::u16string SnmpAgent::AddressW() const {
    std::string a = Address();
    // Widening byte by byte is enough, as the address holds only digits, dots and a colon.
    return std::u16string(a.begin(), a.end());
}

bool SnmpAgent::Start(const SnmpAgentConfig& config) {
    std::string ignored;
    if (RunCommand("command -v snmpd >/dev/null 2>&1", &ignored) != 0) {
        ADD_FAILURE() << "snmpd is not installed (scripts/setup installs it)";
        return false;
    }
    if (dir_.empty()) dir_ = MakeScratchDir("snmpd");
    std::filesystem::create_directories(dir_ / "persist");
    // A port taken between asking and binding makes snmpd end at once: try a few.
    for (int attempt = 0; attempt < 5; ++attempt) {
        port_ = FreeUdpPort();
        std::ofstream conf(dir_ / "snmpd.conf", std::ios::trunc);
        conf << "agentaddress udp:127.0.0.1:" << port_ << "\n"
             << "rocommunity " << config.community << " 127.0.0.1\n"
             << "sysDescr " << config.sysDescr << "\n";
        for (auto& l : config.extraLines) conf << l << "\n";
        // Closing writes out the buffered lines, so snmpd finds the whole config when it starts.
        conf.close();
        // "-f" keeps snmpd in the foreground, so the spawned pid stays that of the agent, and
        // "-Lo" logs to standard output, where WaitForOutput looks.
        std::vector<std::string> argv = {"snmpd", "-C", "-c", (dir_ / "snmpd.conf").string(), "-f", "-Lo",
                                         "-p", (dir_ / "snmpd.pid").string(), "-m", "", "-M",
                                         (dir_ / "mibs").string(), "-I", "-smux"};
        std::vector<std::string> env = {"SNMP_PERSISTENT_DIR=" + (dir_ / "persist").string(),
                                        "SNMPCONFPATH=" + (dir_ / "noconf").string(), "MIBS="};
        if (!process_.Start(argv, dir_ / "snmpd.log", env)) {
            ADD_FAILURE() << "snmpd did not start";
            return false;
        }
        // The version line comes once the agent listens.
        if (process_.WaitForOutput("NET-SNMP version", 10000) && process_.Running()) return true;
        process_.Stop();
    }
    ADD_FAILURE() << "snmpd did not come up:\n" << process_.Output();
    return false;
}

// Errors are joined to the output, so a timeout message comes back as the result and shows up in
// the comparison. With 2 s per try and one retry, a silent agent costs about 4 s.
std::string SnmpAgent::SnmpGet(const std::string& version, const std::string& community, const std::string& oid,
                               const std::string& format) const {
    std::string d = dir_.string();
    std::string cmd = "env SNMPCONFPATH='" + d + "/noconf' SNMP_PERSISTENT_DIR='" + d +
                      "/persist-get' MIBS= snmpget -m '' -M '" + d + "/mibs' -t 2 -r 1 -v " + version + " -c '" +
                      community + "' -O" + format + " " + Address() + " " + oid + " 2>&1";
    return CommandOutputLine(cmd);
}

}  // namespace plenaro_test
