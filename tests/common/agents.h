#pragma once
// Network peers the tests start on 127.0.0.1: a background host process, net-snmp's snmpd with
// a config of its own, and the python3 UDP responder of tests/nettrin.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace plenaro_test {

// A host program running in the background, its standard output and error in one file.
class BackgroundProcess {
public:
    BackgroundProcess() = default;
    ~BackgroundProcess() { Stop(); }
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    // argv[0] is looked up in PATH; env entries "NAME=value" are added to the environment.
    bool Start(const std::vector<std::string>& argv, const std::filesystem::path& output,
               const std::vector<std::string>& env = {});
    bool Running();
    // Ends the process (TERM, then KILL after 3 s) and reaps it.
    void Stop();
    // The output so far.
    std::string Output() const;
    // Waits (at most timeoutMs) until the output holds `text`; false when the process ended first.
    bool WaitForOutput(const std::string& text, int timeoutMs);

private:
    pid_t pid_ = -1;
    std::filesystem::path output_;
};

// A free UDP port on 127.0.0.1 at the time of asking.
int FreeUdpPort();

struct SnmpAgentConfig {
    std::string sysDescr = "Qov Plenaro R2760";
    std::string community = "public";
    std::vector<std::string> extraLines;  // more snmpd.conf lines
};

// net-snmp's snmpd on 127.0.0.1 at a free port, with only its own config file, its persistent
// files under a scratch folder, and no system service involved.
class SnmpAgent {
public:
    ~SnmpAgent();
    // Starts the agent; a failure (snmpd missing included) is a test failure.
    bool Start(const SnmpAgentConfig& config);
    int Port() const { return port_; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
    std::u16string AddressW() const;
    // snmpget's view, the second opinion: the output of snmpget -O<format> for one object
    // ("qv" value only, "qvx" strings as hex, "qvn" numeric OIDs), with its own scratch config.
    std::string SnmpGet(const std::string& version, const std::string& community, const std::string& oid,
                        const std::string& format = "qv") const;

private:
    std::filesystem::path dir_;
    int port_ = 0;
    BackgroundProcess process_;
};

}  // namespace plenaro_test
