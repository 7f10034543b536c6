// Vandrel.exe run as a process on fresh machines through the layer's CreateProcessW, with
// vandrel.ini beside it: each exit code as GetExitCodeProcess gives it, and every port record the
// monitor keeps decoded by python's struct.
#include <windows.h>
#include <winspool.h>

#include <fstream>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "machine.h"
#include "port_record.h"
#include "process.h"

namespace fs = std::filesystem;

namespace {

// Each test writes vandrel.ini beside the program on the machine's drive C, runs the program to
// its end and compares the exit code with the expected one. What the run left behind is then read
// back, either as the number of ports the spooler lists or as the decoded record file of one port.
// The fixture installs the program before each test and offers the steps the tests share. Ini has
// to come before Run, and a record is found only if PortFileName escapes the name as the spooler
// does.
const std::string kGeneric = "[Generic Printer]\nPROTOCOL=RAW\nPORTNUMBER=9100\nSNMP=No\n";
// The keys of kGeneric without a section title, so a case can put its own title or a NAME line in
// front of them.
const std::string kRaw = "PROTOCOL=RAW\nPORTNUMBER=9100\nSNMP=No\n";

// The length is passed on both sides, so no terminating zero is counted. Text that needs more than
// 2048 units makes the conversion return 0 and the result empty.
std::u16string W(const std::string& utf8) {
    WCHAR buf[2048];
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), buf, 2048);
    return std::u16string(buf, n > 0 ? n : 0);
}

// The port file name the spooler keeps for a port name.
std::string PortFileName(const std::string& port) {
    std::string out;
    // The unsigned type keeps bytes above 127 valid for isalnum and keeps the table index below at
    // 0 to 15.
    for (unsigned char c : port) {
        bool keep = std::isalnum(c) || c == ' ' || c == '-' || c == '_' || c == '(' || c == ')';
        if (keep) {
            out += static_cast<char>(std::toupper(c));
        } else {
            out += '%';
            // High digit first: a dot is 0x2E, so 2 and then 14, which is E, follow the percent
            // sign.
            out += "0123456789ABCDEF"[c >> 4];
            out += "0123456789ABCDEF"[c & 15];
        }
    }
    return out + ".txt";
}

class VandrelRunTest : public plenaro_test::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        Install("Program Files/Qov");
    }
    // Vandrel.exe into a folder of drive C ('/' separated).
    void Install(const std::string& folder) {
        // Existing folders are no error here, and missing parents are made too, which the long
        // paths of ProgramPathLength need.
        fs::create_directories(DriveC(folder));
        fs::copy_file(plenaro_test::BinDir() / "Vandrel.exe", DriveC(folder) / "Vandrel.exe",
                      fs::copy_options::overwrite_existing);
    }
    void Ini(const std::string& text, const std::string& folder = "Program Files/Qov") {
        // The unnamed stream is closed at the end of this statement, so the whole text is on disk
        // before a process starts. An earlier ini in the folder is replaced, and binary mode keeps
        // the plain newline ends.
        std::ofstream(DriveC(folder) / "vandrel.ini", std::ios::binary) << text;
    }
    DWORD Run(const std::string& args, const std::string& program = "C:\\Program Files\\Qov\\Vandrel.exe") {
        // The program path holds blanks and must be quoted. The arguments are passed as they are,
        // so a value with a blank has to bring its own quotes.
        return plenaro_test::RunProcess(W("\"" + program + "\"" + (args.empty() ? "" : " " + args)));
    }
    fs::path PortFile(const std::string& port) { return Root() / "spool" / "ports" / PortFileName(port); }
    DWORD PortCount() {
        DWORD needed = 0, count = 0;
        // This call has no buffer and only asks for the size in bytes. The second call fills the
        // buffer and gives the count that is returned.
        EnumPortsW(nullptr, 1, nullptr, 0, &needed, &count);
        std::vector<BYTE> buf(needed);
        EXPECT_TRUE(EnumPortsW(nullptr, 1, buf.data(), needed, &needed, &count));
        return count;
    }
};

TEST_F(VandrelRunTest, GenericProfileMakesTheIpPort) {
    Ini(kGeneric);
    // A failed run ends the test here, before a record that may not exist is decoded.
    ASSERT_EQ(Run("--ip4 192.168.0.10"), 0u);
    auto r = plenaro_test::DecodePortRecord(PortFile("IP_192.168.0.10"));
    EXPECT_EQ(r["size"], "964");
    EXPECT_EQ(r["name"], "IP_192.168.0.10");
    EXPECT_EQ(r["version"], "1");
    EXPECT_EQ(r["protocol"], "1");
    EXPECT_EQ(r["cbSize"], "964");
    EXPECT_EQ(r["host"], "192.168.0.10");
    EXPECT_EQ(r["ip"], "192.168.0.10");
    EXPECT_EQ(r["portNumber"], "9100");
    // The profile says SNMP=No and names neither queue nor community, so these fields stay at zero
    // or empty.
    EXPECT_EQ(r["snmpEnabled"], "0");
    EXPECT_EQ(r["queue"], "");
    EXPECT_EQ(r["community"], "");
    EXPECT_EQ(r["clean"], "1");
}

// The table fixes what the exit codes mean: 3 for duplicate sections, 4 for a refused command
// line, 5 for a profile that cannot be used and 6 for no ini. The command line is judged first, so
// a bad host gives 4 even without an ini. A faulty section gives 5 even when the device does not
// ask for it.
TEST_F(VandrelRunTest, ProfilesAndCommandLines) {
    // There is no Generic Printer section here, so an unknown device has nothing to fall back on
    // and ends with 5. The NAME pattern turns the host office-mfp into PR_office-mfp.
    const std::string lpr =
        "[Model L]\nNAME=PR_%HOST%\nPROTOCOL=LPR\nLPRQUEUE=lp\nDOUBLESPOOL=Yes\nPORTNUMBER=515\nSNMP=Yes\n"
        "COMMUNITYNAME=Comm_1\nSNMPDEVINDEX=2\n";
    // Model A has no port number, community or device index, so 9101, public and 5 must come from
    // [DEFAULT]. Its queue and double spooling do not reach the record of a RAW port.
    const std::string defaults =
        "[DEFAULT]\nPROTOCOL=RAW\nSNMP=No\nPORTNUMBER=9101\nCOMMUNITYNAME=public\nSNMPDEVINDEX=5\n"
        "[Model A]\nPROTOCOL=RAW\nSNMP=No\nDOUBLESPOOL=Yes\nLPRQUEUE=ignored\n";
    // Only the fields listed in record are compared. A successful case must list name or host,
    // because the record file is looked up by one of them.
    struct Case {
        const char* what;
        std::string ini;  // empty: no ini beside the program
        std::string args;
        DWORD code;
        std::map<std::string, std::string> record;  // with code 0: fields of the new port's record
    } cases[] = {
        {"LPR profile", lpr, "--name office-mfp --device \"model l\"", 0,
         {{"name", "PR_office-mfp"}, {"protocol", "2"}, {"host", "office-mfp"}, {"ip", ""}, {"queue", "lp"},
          {"doubleSpool", "1"}, {"portNumber", "515"}, {"snmpEnabled", "1"}, {"community", "Comm_1"}, {"snmpDevIndex", "2"}}},
        {"[DEFAULT] fallbacks", defaults, "--ip4 10.1.2.3 --device \"Model A\" -r 1.00", 0,
         {{"name", "IP_10.1.2.3"}, {"portNumber", "9101"}, {"community", "public"}, {"snmpDevIndex", "5"},
          {"queue", ""}, {"doubleSpool", "0"}}},
        {"unknown device takes Generic Printer", kGeneric + lpr, "--ip4=10.0.0.7 --device Other", 0,
         {{"name", "IP_10.0.0.7"}, {"portNumber", "9100"}}},
        {"name wins over ip4", kGeneric, "--ip4 10.0.0.8 -nmfp-8", 0, {{"name", "mfp-8"}, {"host", "mfp-8"}, {"ip", ""}}},
        {"not an IPv4 address, a host", lpr, "--name 192.168.0.256 --device \"Model L\"", 0,
         {{"name", "PR_192.168.0.256"}, {"host", "192.168.0.256"}, {"ip", ""}}},
        {"host of 48 characters", kGeneric, "--name " + std::string(48, 'h'), 0, {{"host", std::string(48, 'h')}}},
        {"host of 49 characters", kGeneric, "--name " + std::string(49, 'h'), 4, {}},
        {"no option", kGeneric, "", 4, {}},
        {"positional argument", kGeneric, "192.168.0.10", 4, {}},
        {"positional after options", kGeneric, "--ip4 192.168.0.10 extra", 4, {}},
        {"option twice", kGeneric, "--ip4 192.168.0.10 --ip4 192.168.0.11", 4, {}},
        {"unknown option", kGeneric, "--ip4 192.168.0.10 --port 9100", 4, {}},
        {"host with a blank", kGeneric, "--name \"office mfp\"", 4, {}},
        {"host with a leading hyphen", kGeneric, "--name=-mfp", 4, {}},
        {"option without value", kGeneric, "--ip4", 4, {}},
        {"port named after a host with a digit first", kGeneric, "--name 3rd-floor", 5, {}},
        {"no profile and no Generic Printer", lpr, "--ip4 10.0.0.9 --device Other", 5, {}},
        {"bad port name", "[Generic Printer]\nNAME=%HOST%\n" + kRaw, "--ip4 10.0.0.9", 5, {}},
        {"unpaired percent", "[Generic Printer]\nNAME=A%B\n" + kRaw, "--ip4 10.0.0.9", 5, {}},
        {"bad protocol", "[Generic Printer]\nPROTOCOL=raw\nPORTNUMBER=9100\nSNMP=No\n", "--ip4 10.0.0.9", 5, {}},
        {"missing PROTOCOL", "[Generic Printer]\nPORTNUMBER=9100\nSNMP=No\n", "--ip4 10.0.0.9", 5, {}},
        {"missing SNMP", "[Generic Printer]\nPROTOCOL=RAW\nPORTNUMBER=9100\n", "--ip4 10.0.0.9", 5, {}},
        {"missing port number", "[Generic Printer]\nPROTOCOL=RAW\nSNMP=No\n", "--ip4 10.0.0.9", 5, {}},
        {"port number out of range", "[Generic Printer]\nPROTOCOL=RAW\nPORTNUMBER=70000\nSNMP=No\n", "--ip4 10.0.0.9", 5, {}},
        {"missing LPRQUEUE", "[Generic Printer]\nPROTOCOL=LPR\nDOUBLESPOOL=No\nSNMP=No\n", "--ip4 10.0.0.9", 5, {}},
        {"bad queue", "[Generic Printer]\nPROTOCOL=LPR\nLPRQUEUE=queue-1\nDOUBLESPOOL=No\nSNMP=No\n", "--ip4 10.0.0.9", 5, {}},
        {"bad community", "[Generic Printer]\nPROTOCOL=RAW\nPORTNUMBER=9100\nSNMP=Yes\nCOMMUNITYNAME=1pub\n",
         "--ip4 10.0.0.9", 5, {}},
        {"another section fails", kGeneric + "[Broken]\nPROTOCOL=TCP\nSNMP=No\n", "--ip4 10.0.0.9", 5, {}},
        {"duplicate sections", kGeneric + "[Model B]\n" + kRaw + "[Generic Printer]\n" + kRaw, "--ip4 10.0.0.9", 3, {}},
        {"no ini", "", "--ip4 10.0.0.9", 6, {}},
        {"bad host before the ini", "", "--name \"a b\"", 4, {}},
    };
    // The checks in the loop are EXPECTs under a trace, so a failing case is reported by its text
    // and the later cases still run.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Ports of the case before would otherwise stay and upset the count below.
        fs::remove_all(Root() / "spool");
        // A case with an empty ini text must find no file at all. Removing a file that is not
        // there is no error.
        fs::remove(DriveC("Program Files/Qov/vandrel.ini"));
        if (!c.ini.empty()) Ini(c.ini);
        EXPECT_EQ(Run(c.args), c.code) << c.args;
        // Three ports are there before the program runs, so a success makes four and a refusal
        // leaves three.
        EXPECT_EQ(PortCount(), c.code == 0 ? 4u : 3u) << "a port only on success";
        if (c.code != 0) continue;
        // Without a name in the case the port is expected to be named after the host, as for the
        // host of 48 characters.
        auto name = c.record.count("name") ? c.record.at("name") : c.record.at("host");
        auto r = plenaro_test::DecodePortRecord(PortFile(name));
        EXPECT_EQ(r["clean"], "1");
        EXPECT_EQ(r["cbSize"], "964");
        for (auto& [k, v] : c.record) EXPECT_EQ(r[k], v) << k;
    }
}

// The second ini asks for port 9200, so a run that replaced the record would show both in its
// bytes and in portNumber.
TEST_F(VandrelRunTest, SamePortTwiceKeepsTheFirst) {
    Ini(kGeneric);
    ASSERT_EQ(Run("--ip4 192.168.0.20"), 0u);
    std::ifstream first(PortFile("IP_192.168.0.20"), std::ios::binary);
    // The bytes are copied out before the next run, so the later comparison is with the first
    // state of the file.
    std::string before((std::istreambuf_iterator<char>(first)), {});
    Ini("[Generic Printer]\nPROTOCOL=RAW\nPORTNUMBER=9200\nSNMP=No\n");
    EXPECT_EQ(Run("--ip4 192.168.0.20"), 2u);
    EXPECT_EQ(Run("--name ip_192.168.0.20 --ip4 10.0.0.1"), 2u) << "port names compare without case";
    std::ifstream after(PortFile("IP_192.168.0.20"), std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after)), {}), before);
    EXPECT_EQ(plenaro_test::DecodePortRecord(PortFile("IP_192.168.0.20"))["portNumber"], "9100");
}

// Three processes are started before the first is waited for, so they compete for the same name.
// Each round uses a new host, because the port of the round before still exists and would give 2
// to all three.
TEST_F(VandrelRunTest, TwoProcessesAddingOnePort) {
    Ini(kGeneric);
    for (int round = 0; round < 4; ++round) {
        std::string host = "198.51.100." + std::to_string(round);
        std::vector<PROCESS_INFORMATION> procs(3);
        for (auto& pi : procs)
            ASSERT_TRUE(plenaro_test::StartProcess(W("\"C:\\Program Files\\Qov\\Vandrel.exe\" --ip4 " + host), pi));
        // Which process wins is not fixed, so the codes are compared without order: one 0 and two
        // 2.
        std::multiset<DWORD> codes;
        for (auto& pi : procs) codes.insert(plenaro_test::FinishProcess(pi));
        EXPECT_EQ(codes, (std::multiset<DWORD>{0, 2, 2})) << host;
        // The record must also be readable after the race and hold the host all three asked for.
        EXPECT_EQ(plenaro_test::DecodePortRecord(PortFile("IP_" + host))["host"], host);
    }
}

// The four names differ, so each process has to succeed. With the three ports of a fresh machine
// the count must be 7, and an addition lost to another process would lower it.
TEST_F(VandrelRunTest, ProcessesAddingDifferentPortsAtOnce) {
    Ini(kGeneric);
    std::vector<PROCESS_INFORMATION> procs(4);
    for (size_t i = 0; i < procs.size(); ++i)
        ASSERT_TRUE(plenaro_test::StartProcess(W("\"C:\\Program Files\\Qov\\Vandrel.exe\" --ip4 203.0.113." + std::to_string(i)), procs[i]));
    for (auto& pi : procs) EXPECT_EQ(plenaro_test::FinishProcess(pi), 0u);
    EXPECT_EQ(PortCount(), 3u + procs.size());
}

TEST_F(VandrelRunTest, ProgramPathLength) {
    // 259 characters are accepted, 260 are not.
    std::string folder259 = "Program Files/" + std::string(120, 'p') + "/" + std::string(109, 'q');
    std::string win259 = "C:\\Program Files\\" + std::string(120, 'p') + "\\" + std::string(109, 'q') + "\\Vandrel.exe";
    ASSERT_EQ(win259.size(), 259u);
    std::string folder260 = folder259 + "r";
    std::string win260 = "C:\\Program Files\\" + std::string(120, 'p') + "\\" + std::string(109, 'q') + "r\\Vandrel.exe";
    // Both folders get the program and an ini, so the refusal of the longer path comes from its
    // length and not from a missing file, which would give 6.
    for (auto& f : {folder259, folder260}) {
        Install(f);
        Ini(kGeneric, f);
    }
    // With its terminating zero this path fills the 260 units of MAX_PATH exactly.
    EXPECT_EQ(Run("--ip4 10.2.5.9", win259), 0u);
    EXPECT_EQ(Run("--ip4 10.2.6.0", win260), 4u);
}

TEST_F(VandrelRunTest, BareProgramNameReadsTheIniOfTheCurrentDirectory) {
    fs::create_directories(DriveC("Setup"));
    // Only the ini goes into this folder; the program stays where SetUp put it.
    Ini(kGeneric, "Setup");
    // The program is named without a folder from here on, so the current directory decides which
    // ini is found.
    ASSERT_TRUE(SetCurrentDirectoryW(u"C:\\Setup"));
    EXPECT_EQ(plenaro_test::RunProcess(u"Vandrel.exe --ip4 10.3.0.1"), 0u);
    ASSERT_TRUE(SetCurrentDirectoryW(u"C:\\Program Files"));
    EXPECT_EQ(plenaro_test::RunProcess(u"Vandrel.exe --ip4 10.3.0.2"), 6u) << "no ini in C:\\Program Files";
}

}  // namespace
