// The port setup command's parts in one process: the address and field checks against python's
// oracles, the profile reading and lookup, the PORT_DATA_1 record decoded by python's struct,
// the failure texts, the handle owner and the exit code of a refused monitor open.
#include <windows.h>
#include <winspool.h>
#include <tcpxcv.h>

#include <boost/program_options/errors.hpp>

#include <fstream>
#include <functional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "command_line.h"
#include "exceptions.h"
#include "host.h"
#include "machine.h"
#include "plat/test_ext.h"
#include "port_config.h"
#include "port_data.h"
#include "port_record.h"
#include "tcpip_server.h"

namespace fs = std::filesystem;
using namespace Vandrel;
using namespace Vandrel::PortConfig;

namespace {

// The converter is a temporary that lives until the end of the statement, so the CStringW copies
// the text before its buffer goes. Passing c_str() means a text ends at its first NUL; no case
// here holds one.
CStringW W(const std::string& utf8) { return CStringW(CA2W(utf8.c_str(), CP_UTF8)); }
std::string U(const CStringW& s) { return std::string(CW2A(s.GetString(), CP_UTF8)); }

class VandrelTest : public plenaro_test::MachineTest {
protected:
    // vandrel.ini in C:\Tools with the given text (ANSI bytes).
    CStringW Ini(const std::string& text) {
        // An existing folder is no error, so a test may call Ini once per case; opening the stream
        // then truncates the file and each case replaces the one before.
        fs::create_directories(DriveC("Tools"));
        // The stream is a temporary, closed and flushed at the end of this statement, so the text
        // is on disk before the path is returned. Binary mode keeps the \n and \r\n of each case
        // as written.
        std::ofstream(DriveC("Tools/vandrel.ini"), std::ios::binary) << text;
        return u"C:\\Tools\\vandrel.ini";
    }
    // The factory dies with this statement while the returned manager lives on in the test.
    boost::shared_ptr<manager> Profiles(const std::string& text) { return manager_factory_with_ini_file(Ini(text)).create(); }
};

TEST_F(VandrelTest, AddressChecksAgreeWithPython) {
    // The repeated letters put the whole length at 48, 49, 255 and 256. The dotted pairs come to
    // 48 (23+1+24) and 49 (24+1+24) again, so a limit on the whole text can be told from a limit
    // on one label.
    std::vector<std::string> texts = {
        "192.168.0.10", "0.0.0.0", "255.255.255.255", "256.1.1.1", "192.168.0.256", "01.2.3.4", "1.2.3", "1.2.3.4.",
        ".1.2.3.4", "1..2.3", "1.2.3.4.5", "249.250.199.100", "10.0.0.09", " 1.2.3.4", "1.2.3.4 ", "1.2.3.-4",
        "office-mfp", "a", "a-", "-a", "a_b", "_a", "a.b.c", "a..b", "a.", "3rd-floor", "MFP_01.example", "a b",
        "\xEF\xBC\x91.2.3.4", "caf\xC3\xA9", "x\xEF\xBC\xA1", "%HOST%", "", ".", "1.2.3.4a", "a.-b", "a.b-.c",
        std::string(48, 'h'), std::string(49, 'h'), std::string(255, 'a'), std::string(256, 'a'),
        std::string(23, 'a') + "." + std::string(24, 'b'), std::string(24, 'a') + "." + std::string(24, 'b'),
    };
    // A fixed seed, and plain remainders instead of a distribution class, give the same texts with
    // every standard library, so a mismatch can be reproduced.
    std::mt19937 rng(20261219);
    // Digits fill 40 of the 59 places and dots 4, so that many texts come near an address; a
    // uniform alphabet would give mostly plain refusals.
    const std::string alphabet = "0123456789012345678901234567890123456789....abcxyzABZ--__ %";
    for (int i = 0; i < 3000; ++i) {
        std::string t;
        // One text in ten may reach 70 characters, past the 48 and 49 tried above; the others stop
        // at 18. The length is at least 1, since the empty text is already in the fixed list.
        size_t len = 1 + rng() % (i % 10 == 0 ? 70 : 18);
        for (size_t k = 0; k < len; ++k) t += alphabet[rng() % alphabet.size()];
        texts.push_back(t);
    }
    for (int i = 0; i < 200; ++i) {  // dotted quads around the octet limits
        std::string t;
        for (int k = 0; k < 4; ++k) {
            if (k) t += '.';
            int pick = static_cast<int>(rng() % 6);
            // One octet in six gets a leading zero, such as 07; one in six falls in 245 to 259, on
            // both sides of 255; the rest fall in 0 to 299.
            t += pick == 0 ? "0" + std::to_string(rng() % 10) : std::to_string(pick == 1 ? 245 + rng() % 15 : rng() % 300);
        }
        texts.push_back(t);
    }
    fs::path input = Root() / "hosts.hex";
    {
        // The inner block closes the file, so all lines are on disk before python opens it.
        std::ofstream out(input);
        for (auto& t : texts) {
            // Hex keeps blanks and non-ASCII bytes intact and the list at one line per text; the
            // empty text becomes an empty line and still counts. The unsigned char matters: the
            // byte C3 gives the indexes 12 and 3, where a negative char would index before the
            // table.
            for (unsigned char c : t) out << "0123456789abcdef"[c >> 4] << "0123456789abcdef"[c & 15];
            out << "\n";
        }
    }
    std::istringstream oracle(plenaro_test::CommandOutput("python3 '" PLENARO_SOURCE_DIR "/tests/vandrel/host_oracle.py' '" +
                                                          input.string() + "'"));
    size_t checked = 0;
    for (auto& t : texts) {
        std::string expected;
        // Texts and answers are paired by position alone, so a missing line has to end the test
        // here.
        ASSERT_TRUE(std::getline(oracle, expected)) << "the oracle stopped at " << checked;
        CStringW w = W(t);
        // One digit per check, in the order address, host name, either: a text that passes only
        // the first and the third reads 101. The first operand is a string so that + appends; the
        // casts keep the later digits from being added as integers.
        std::string ours = std::string(1, '0' + is_ipv4_address(w)) + char('0' + is_host_name(w)) + char('0' + is_host_address(w));
        EXPECT_EQ(ours, expected) << "'" << t << "'";
        ++checked;
    }
    EXPECT_EQ(checked, texts.size());
}

TEST_F(VandrelTest, FieldChecks) {
    // The checks share one signature, so a single table of function pointers serves all three. The
    // two long community names are 33 and 32 characters, the first length refused and the last
    // accepted.
    struct Case {
        bool (*check)(const CStringW&);
        const char* text;
        bool ok;
    } cases[] = {
        {is_yes_no, "Yes", true}, {is_yes_no, "No", true}, {is_yes_no, "yes", false}, {is_yes_no, "", false},
        {is_valid_community, "public", true}, {is_valid_community, "Pub_1.x", true},
        {is_valid_community, "1public", false}, {is_valid_community, "_x", false}, {is_valid_community, "pub-lic", false},
        {is_valid_community, "", false}, {is_valid_community, "a23456789012345678901234567890123", false},
        {is_valid_community, "a2345678901234567890123456789012", true},
        {is_valid_community, "a\xEF\xBC\x91", true},  // a full-width digit is a digit of the wide class
        {is_valid_community, "\xC3\xA9t\xC3\xA9", false},
        {is_valid_queue_name, "lp", true}, {is_valid_queue_name, "queue-1", false}, {is_valid_queue_name, "", false},
        {is_valid_queue_name, "PASSTHRU.1", true},
    };
    for (const auto& c : cases) EXPECT_EQ(c.check(W(c.text)), c.ok) << c.text;

    // A name begins with a letter, which rules out %HOST% alone and 3rd-floor. Percent signs must
    // come as a pair: one or three are refused, and what stands between two is not held to the
    // usual characters, as A%!#%B shows. The last two rows are 63 and 64 characters long.
    struct Name {
        const char* name;
        bool ok;
    } names[] = {
        {"IP_10.1.2.3", true}, {"PR_%HOST%", true}, {"%HOST%", false}, {"A%B", false}, {"A%B%C%", false},
        {"A%!#%B", true}, {"Port 1: x-y.z", true}, {"3rd-floor", false}, {"a/b", false}, {"a,b", false}, {"", false},
        {"A23456789012345678901234567890123456789012345678901234567890123", true},
        {"A234567890123456789012345678901234567890123456789012345678901234", false},
    };
    for (const auto& n : names) {
        config c;
        c.name = W(n.name);
        EXPECT_EQ(is_valid_port_name(c), n.ok) << n.name;
    }
}

TEST_F(VandrelTest, ProfilesWithDefaultsAndLookups) {
    // Model A leaves out PORTNUMBER and so shows the fallback to [DEFAULT]; its own DOUBLESPOOL
    // must still be ignored. ABC and abc load side by side without a duplicate failure, although
    // the lookup below takes no notice of case.
    auto m = Profiles(
        "[DEFAULT]\r\nPROTOCOL=RAW\r\nSNMP=No\r\nPORTNUMBER=9100\r\nDOUBLESPOOL=Yes\r\nLPRQUEUE=lp\r\n"
        "COMMUNITYNAME=public\r\nSNMPDEVINDEX=4\r\n"
        "[Model A]\r\nPROTOCOL=RAW\r\nSNMP=No\r\nDOUBLESPOOL=No\r\n"
        "[Model L]\r\nNAME=PR_%HOST%\r\nPROTOCOL=LPR\r\nSNMP=Yes\r\nPORTNUMBER=515\r\n"
        "[ABC]\r\nPROTOCOL=RAW\r\nPORTNUMBER=1\r\nSNMP=No\r\n"
        "[abc]\r\nPROTOCOL=RAW\r\nPORTNUMBER=2\r\nSNMP=No\r\n");
    // The next line dereferences the result of find without testing for the end, so a missing
    // profile must stop the test first.
    ASSERT_TRUE(m->has_printer(u"model a"));
    config a = m->find(u"Model A")->second;
    EXPECT_EQ(a.port_number, 9100) << "from [DEFAULT]";
    EXPECT_TRUE(a.double_spool.IsEmpty()) << "a raw profile reads no DOUBLESPOOL";
    EXPECT_TRUE(a.lpr_queue.IsEmpty());
    EXPECT_EQ(U(a.community_name), "public");
    EXPECT_EQ(a.snmp_dev_index, 4);
    EXPECT_TRUE(a.name.IsEmpty());
    // The LPR profile does read DOUBLESPOOL and LPRQUEUE, here from [DEFAULT], while its own port
    // 515 wins over the default 9100.
    config l = m->find(u"Model L")->second;
    EXPECT_EQ(U(l.double_spool), "Yes");
    EXPECT_EQ(U(l.lpr_queue), "lp");
    EXPECT_EQ(l.port_number, 515);
    EXPECT_EQ(m->find(u"Abc")->second.port_number, 1) << "upper case sorts first";
    EXPECT_FALSE(m->has_printer(u"Model B"));

    struct Port {
        const char* device;
        const char* host;
        const char* name;  // null: refused
        const char* ip;
    } ports[] = {
        {"Model A", "10.1.2.3", "IP_10.1.2.3", "10.1.2.3"},
        {"Model A", "office-mfp", "office-mfp", ""},
        {"Model A", "3rd-floor", nullptr, nullptr},
        {"Model A", "192.168.0.256", nullptr, nullptr},  // named after the host, which begins with a digit
        {"Model L", "192.168.0.256", "PR_192.168.0.256", ""},
        {"Model L", "office-mfp", "PR_office-mfp", ""},
        {"Model L", "10.0.0.1", "PR_10.0.0.1", "10.0.0.1"},
        {"Model B", "10.0.0.1", nullptr, nullptr},
    };
    for (const auto& p : ports) {
        SCOPED_TRACE(std::string(p.device) + " " + p.host);
        if (!p.name) {
            EXPECT_THROW(m->port_config(W(p.device), W(p.host)), invalid_port_config);
            continue;
        }
        config c;
        ASSERT_NO_THROW(c = m->port_config(W(p.device), W(p.host)));
        EXPECT_EQ(U(c.name), p.name);
        EXPECT_EQ(U(c.host_name), p.host);
        EXPECT_EQ(U(c.ip_address), p.ip);
    }
}

TEST_F(VandrelTest, BadProfilesFailTheirCheck) {
    const std::string raw = "PROTOCOL=RAW\nPORTNUMBER=9100\nSNMP=No\n";
    // Each bad row departs from an accepted profile in one respect. A raw profile needs
    // PORTNUMBER, an LPR one does not, but needs a queue and DOUBLESPOOL. COMMUNITYNAME=1abc fails
    // only with SNMP=Yes. [DEFAULT] must be a complete profile itself. In the last two rows a bad
    // B is reported before the repeated A, and the repeat shows only when B is good.
    struct Case {
        std::string ini;
        const char* section;  // the section the failure names; null: accepted
        bool duplicate = false;
    } cases[] = {
        {"[M]\n" + raw, nullptr},
        {"[M]\nPROTOCOL=raw\nPORTNUMBER=9100\nSNMP=No\n", "M"},
        {"[M]\nPORTNUMBER=9100\nSNMP=No\n", "M"},
        {"[M]\nPROTOCOL=RAW\nPORTNUMBER=9100\n", "M"},
        {"[M]\nPROTOCOL=RAW\nSNMP=No\n", "M"},
        {"[M]\nPROTOCOL=RAW\nPORTNUMBER=abc\nSNMP=No\n", "M"},
        {"[M]\nPROTOCOL=RAW\nPORTNUMBER=65536\nSNMP=No\n", "M"},
        {"[M]\nPROTOCOL=RAW\nPORTNUMBER=-1\nSNMP=No\n", "M"},
        {"[M]\nPROTOCOL=RAW\nPORTNUMBER=65535\nSNMP=No\n", nullptr},
        {"[M]\nNAME=%HOST%\n" + raw, "M"},
        {"[M]\nNAME=A%B\n" + raw, "M"},
        {"[M]\nPROTOCOL=RAW\nPORTNUMBER=9100\nSNMP=Yes\nCOMMUNITYNAME=1abc\n", "M"},
        {"[M]\nPROTOCOL=RAW\nPORTNUMBER=9100\nSNMP=Yes\nCOMMUNITYNAME=Comm_1\n", nullptr},
        {"[M]\nPROTOCOL=RAW\nPORTNUMBER=9100\nSNMP=No\nCOMMUNITYNAME=1abc\n", nullptr},
        {"[M]\nPROTOCOL=LPR\nLPRQUEUE=queue-1\nDOUBLESPOOL=No\nSNMP=No\n", "M"},
        {"[M]\nPROTOCOL=LPR\nDOUBLESPOOL=No\nSNMP=No\n", "M"},
        {"[M]\nPROTOCOL=LPR\nLPRQUEUE=lp\nSNMP=No\n", "M"},
        {"[M]\nPROTOCOL=LPR\nLPRQUEUE=lp\nDOUBLESPOOL=No\nSNMP=No\n", nullptr},
        {"[DEFAULT]\nPORTNUMBER=9100\n[M]\nPROTOCOL=RAW\nSNMP=No\n", "DEFAULT"},
        {"[A]\n" + raw + "[B]\nPROTOCOL=X\n[A]\n" + raw, "B"},
        {"[A]\n" + raw + "[B]\n" + raw + "[A]\n" + raw, "A", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ini);
        // Built outside the try block: a bad profile must surface in create(), while the
        // constructor fails only for a missing file, as the end of this test checks.
        manager_factory_with_ini_file factory(Ini(c.ini));
        if (!c.section) {
            EXPECT_NO_THROW(factory.create());
            continue;
        }
        try {
            factory.create();
            ADD_FAILURE() << "accepted";
        } catch (const duplicate_port_config& e) {
            EXPECT_TRUE(c.duplicate);
            // A search, not an equality, because the message begins with the source file and line.
            // The spelling is that of the thrown text, which FailureTexts compares in full.
            EXPECT_NE(std::string(e.what()).find(std::string("dublicate port config.:printer(") + c.section + ")"), std::string::npos);
        } catch (const invalid_port_config& e) {
            EXPECT_FALSE(c.duplicate);
            EXPECT_NE(std::string(e.what()).find(std::string("invalid port config.:printer(") + c.section + ")"), std::string::npos)
                << e.what();
        }
    }
    EXPECT_THROW(manager_factory_with_ini_file(u"C:\\Tools\\none.ini"), missing_config_ini_file);
}

TEST_F(VandrelTest, ProfileReadersGrowTheirBuffers) {
    // The names alone come to 3490 characters, 3610 with a terminator each, and the values run
    // from 1500 to 1619. A reader that stopped at a small fixed buffer would lose sections or
    // return a shortened value.
    std::string ini;
    std::vector<std::string> names;
    for (int i = 0; i < 120; ++i) {
        names.push_back("Model number " + std::to_string(i) + " of the series");
        ini += "[" + names.back() + "]\nNAME=" + std::string(1500 + i, 'n') + "\n";
    }
    CStringW path = Ini(ini);
    auto sections = profile_section_names(path);
    // Stops before the loop below, which indexes sections by the size of names; the comparison
    // also fixes that sections come in file order.
    ASSERT_EQ(sections.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(U(sections[i]), names[i]);
    EXPECT_EQ(profile_string(path, W(names[7]), u"NAME", u"").GetLength(), 1507);
    EXPECT_EQ(U(profile_string(path, W(names[7]), u"MISSING", u"fallback")), "fallback");
}

TEST_F(VandrelTest, IniPathBesideTheProgram) {
    // The relative paths below resolve against this folder, so ..\Tools becomes C:\Tools.
    ASSERT_TRUE(SetCurrentDirectoryW(u"C:\\Windows"));
    EXPECT_EQ(U(ini_file_path(u"C:\\Program Files\\Qov\\Vandrel.exe")), "C:\\Program Files\\Qov\\vandrel.ini");
    EXPECT_EQ(U(ini_file_path(u"Vandrel.exe")), "C:\\Windows\\vandrel.ini") << "no folder: the current directory";
    EXPECT_EQ(U(ini_file_path(u"..\\Tools\\Vandrel")), "C:\\Tools\\vandrel.ini");
    // 3 for the drive, 244 for the folder and 12 for \Vandrel.exe make 259, the most that fits
    // MAX_PATH with its terminator. The insert at index 3 lengthens the folder by one, to 260. The
    // ini name is as long as the program's, so the result does not change the sum.
    std::u16string longPath = u"C:\\" + std::u16string(244, u'd') + u"\\Vandrel.exe";  // 259 characters
    ASSERT_EQ(longPath.size(), 259u);
    EXPECT_NO_THROW(ini_file_path(longPath.c_str()));
    longPath.insert(3, u"d");
    EXPECT_THROW(ini_file_path(longPath.c_str()), Vandrel::invalid_argument);
    EXPECT_THROW(ini_file_path(nullptr), Vandrel::invalid_argument);
    // The pair holds the absolute path and its last part; x\.. is folded as text, so no folder x
    // has to exist.
    auto [full, file] = full_path(u"x\\..\\y.ini");
    EXPECT_EQ(U(full), "C:\\Windows\\y.ini");
    EXPECT_EQ(U(file), "y.ini");
}

TEST_F(VandrelTest, CommandLineParse) {
    // Refusals come in two stages. The parser rejects bad syntax: unknown, repeated or valueless
    // options and loose arguments, including a quoted empty one and anything after --. A line it
    // accepts can still fail in read_arguments for want of a usable host. When both are given,
    // --name wins over --ip4.
    struct Case {
        const char16_t* cmd;
        bool ok;
        const char* host;  // with ok: read_arguments' host, null: refused there
    } cases[] = {
        {u"--ip4 192.168.0.10", true, "192.168.0.10"},
        {u"--ip4=192.168.0.10", true, "192.168.0.10"},
        {u"--ip 192.168.0.10", true, "192.168.0.10"},  // a prefix of the option
        {u"-nmfp01 --ip4 10.0.0.1", true, "mfp01"},
        {u"--name=mfp01 -r 1.20 --device \"Qov Plenaro R2760\"", true, "mfp01"},
        {u"--ip4 01.2.3.4", true, "01.2.3.4"},  // a host name, as labels of digits
        {u"", true, nullptr},
        {u"--rom 1.0", true, nullptr},
        {u"--name \"a b\"", true, nullptr},
        {u"--name=-mfp", true, nullptr},
        {u"--name -mfp", true, nullptr},  // the next argument is the value, and no host
        {u"--ip4 10.0.0.1 --", true, "10.0.0.1"},
        {u"192.168.0.10", false, nullptr},
        {u"--ip4 10.0.0.1 extra", false, nullptr},
        {u"--ip4 10.0.0.1 --ip4 10.0.0.2", false, nullptr},
        {u"--port 9100", false, nullptr},
        {u"--ip4", false, nullptr},
        {u"-- --ip4 10.0.0.1", false, nullptr},
        {u"\"\"", false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(U(c.cmd));
        if (!c.ok) {
            EXPECT_THROW(parse_command_line(c.cmd), Vandrel::invalid_argument);
            continue;
        }
        boost::program_options::variables_map vm;
        ASSERT_NO_THROW(vm = parse_command_line(c.cmd));
        if (!c.host) {
            EXPECT_THROW(read_arguments(vm), Vandrel::invalid_argument);
            continue;
        }
        command_arguments args = read_arguments(vm);
        EXPECT_EQ(U(args.host), c.host);
    }
    // U+8868 ends in the byte 0x5C in the ANSI code page; the quote after it still closes the value.
    auto vm = parse_command_line(u"--device \"\u8868\" --ip4 10.0.0.1");
    EXPECT_EQ(std::u16string(read_arguments(vm).device.GetString()), u"\u8868");
    // The version stays text; as a number it would lose its trailing zeros.
    EXPECT_EQ(U(read_arguments(parse_command_line(u"--ip4 10.0.0.1 --rom 2.00")).rom), "2.00");
}

TEST_F(VandrelTest, PortRecordDecodedByPython) {
    struct Case {
        config c;
        const char* protocol;
        const char* doubleSpool;
        const char* snmp;
        std::string community;  // as it lands in the record
    };
    config raw;
    raw.name = u"IP_192.168.1.5";
    raw.protocol = u"RAW";
    raw.port_number = 9100;
    raw.snmp = u"No";
    // An address fills both fields. The lpr case below has a host name and leaves ip_address
    // empty, and the record must show the same.
    raw.host_name = raw.ip_address = u"192.168.1.5";
    config lpr;
    lpr.name = u"PR_office-mfp";
    lpr.protocol = u"LPR";
    lpr.port_number = 515;
    lpr.double_spool = u"Yes";
    lpr.lpr_queue = u"lp";
    lpr.snmp = u"Yes";
    lpr.community_name = u"public";
    lpr.snmp_dev_index = 2;
    lpr.host_name = u"office-mfp";
    config longCommunity = raw;
    // 40 characters go in and 32 are expected back, so an overlong community is cut and still
    // terminated, not spilled into the next field.
    longCommunity.community_name = W(std::string(40, 'c'));  // not checked while SNMP is "No"
    for (const Case& k : {Case{raw, "1", "0", "0", ""}, Case{lpr, "2", "1", "1", "public"},
                          Case{longCommunity, "1", "0", "0", std::string(32, 'c')}}) {
        port_data record(k.c);
        // The size of PORT_DATA_1, which the record must also carry in its own cbSize field.
        ASSERT_EQ(record.size(), 964u);
        fs::path file = Root() / "record.txt";
        {
            // One line of 1928 hex digits, two per byte. The block closes the file before the
            // decoder reads it.
            std::ofstream out(file);
            out << "PortData1=";
            for (DWORD i = 0; i < record.size(); ++i)
                out << "0123456789abcdef"[record.data()[i] >> 4] << "0123456789abcdef"[record.data()[i] & 15];
            out << "\n";
        }
        auto r = plenaro_test::DecodePortRecord(file);
        SCOPED_TRACE(U(k.c.name));
        EXPECT_EQ(r["name"], U(k.c.name));
        EXPECT_EQ(r["version"], "1");
        EXPECT_EQ(r["protocol"], k.protocol);
        EXPECT_EQ(r["cbSize"], "964");
        EXPECT_EQ(r["reserved"], "0");
        EXPECT_EQ(r["host"], U(k.c.host_name));
        EXPECT_EQ(r["community"], k.community);
        EXPECT_EQ(r["doubleSpool"], k.doubleSpool);
        EXPECT_EQ(r["queue"], U(k.c.lpr_queue));
        EXPECT_EQ(r["ip"], U(k.c.ip_address));
        EXPECT_EQ(r["portNumber"], std::to_string(k.c.port_number));
        EXPECT_EQ(r["snmpEnabled"], k.snmp);
        EXPECT_EQ(r["snmpDevIndex"], std::to_string(k.c.snmp_dev_index));
        EXPECT_EQ(r["clean"], "1") << "zero tails, reserved bytes and padding";
    }
}

TEST_F(VandrelTest, FailureTexts) {
    // The first group is the bare file name, as a folder separator would not match; the second is
    // everything after the fixed text. The line number is matched but not captured, so edits to
    // this file do not break the cases.
    std::regex form(R"(([A-Za-z_]+\.cpp)\(\d+\):Vandrel exception:(.*))");
    // The macro expands inside these lambdas, so the file named in the message is this one.
    struct Case {
        std::function<void()> raise;
        // In ANSI bytes: U+8868 is expected as 95 5C, its form in the code page, and an empty host
        // still prints as host().
        std::string message;
    } cases[] = {
        {[] { VANDREL_THROW(add_port_failure, u"10.0.0.1", u"IP_10.0.0.1"); }, "add port failed.:host(10.0.0.1)printer(IP_10.0.0.1)"},
        {[] { VANDREL_THROW(duplicate_port, u"h", u"P"); }, "attempt to add duplicate port.:host(h)printer(P)"},
        {[] { VANDREL_THROW(Vandrel::invalid_argument); }, "invalid argument"},
        {[] { VANDREL_THROW(open_port_monitor_failure, u"", u"Standard TCP/IP Port"); },
         "open standard tcp/ip port monitor server failed.:host()printer(Standard TCP/IP Port)"},
        {[] { VANDREL_THROW(duplicate_port_config, u"Model A"); }, "dublicate port config.:printer(Model A)"},
        {[] { VANDREL_THROW(invalid_port_config, u"\u8868"); }, "invalid port config.:printer(\x95\x5C)"},
        {[] { VANDREL_THROW(missing_config_ini_file, u"C:\\x\\vandrel.ini"); }, "missing config ini file.:file(C:\\x\\vandrel.ini)"},
    };
    for (const auto& c : cases) {
        try {
            c.raise();
            ADD_FAILURE() << "nothing thrown";
        } catch (const std::domain_error& e) {
            std::smatch m;
            std::string what = e.what();
            // Later lines read the groups of m, which are filled only by a match.
            ASSERT_TRUE(std::regex_match(what, m, form)) << what;
            EXPECT_EQ(m[1].str(), "test_checks.cpp");
            EXPECT_EQ(m[2].str(), c.message);
        }
    }
    try {
        // The failure is raised inside full_path, so the message names port_config.cpp, and the
        // type is Orbek's exception, not one of the domain errors above. The size is the 0 that
        // the system call returned.
        full_path(u"");
        ADD_FAILURE() << "a path the system cannot make absolute";
    } catch (const Orbek::exception& e) {
        EXPECT_TRUE(std::regex_search(std::string(e.what()), std::regex(R"(^port_config\.cpp\(\d+\):Orbek exception:GetFullPathName failed\.:path\(\)size\(0\)$)")))
            << std::string(e.what()).substr(0, 80);
    }
}

TEST_F(VandrelTest, ServerOwnsItsHandle) {
    // Declared outside the block so that the handle's value can still be tested after the server
    // is gone.
    HANDLE first = nullptr;
    {
        standard_tcpip_server server;
        first = server.handle();
        ASSERT_NE(first, nullptr);
        PRINTER_DEFAULTSW defaults{nullptr, nullptr, SERVER_ACCESS_ADMINISTER};
        // A leading comma means the local machine. The string is a mutable variable because
        // OpenPrinterW takes a non-const pointer.
        std::u16string name = u",XcvMonitor Standard TCP/IP Port";
        HANDLE second = nullptr;
        ASSERT_TRUE(OpenPrinterW(name.data(), &second, &defaults));
        // The server takes ownership of the handle here, so the test must not close it itself.
        server.reset(second);
        // ClosePrinter serves as the probe: it fails on a handle that is already closed.
        EXPECT_FALSE(ClosePrinter(first)) << "the replaced handle was closed";
        server.reset(second);
        EXPECT_EQ(server.handle(), second) << "the same handle stays open";
        // Lets the check after the block test the destructor with the handle owned last.
        first = second;
    }
    EXPECT_FALSE(ClosePrinter(first)) << "closed with its last owner";
    // Comes last, because both opens above need the administer right.
    PlatTestRefuseServerAdminister(TRUE);
    EXPECT_THROW(standard_tcpip_server(), open_port_monitor_failure);
}

TEST_F(VandrelTest, EntryEndsWithTheExitCodeOfTheFailure) {
    // None of the commands below gives --device, so the run that succeeds has found this profile
    // without being told its name.
    Ini("[Generic Printer]\nPROTOCOL=RAW\nPORTNUMBER=9100\nSNMP=No\n");
    auto run = [](const char16_t* cmd) {
        PlatTestSetCommandLine(cmd);
        std::u16string args = GetCommandLineW();
        // Six characters are skipped, .exe, the quote and the blank, which leaves what Windows
        // passes to wWinMain: --ip4 192.168.0.10. This relies on each command quoting its program
        // path.
        args = args.substr(args.find(u".exe\"") + 6);
        return wWinMain(nullptr, nullptr, args.data(), SW_SHOWDEFAULT);
    };
    PlatTestRefuseServerAdminister(TRUE);
    EXPECT_EQ(run(u"\"C:\\Tools\\Vandrel.exe\" --ip4 192.168.0.10"), 7) << "the monitor refuses to be administered";
    // The refused run must leave no port behind; the file name spells each dot as %2E.
    EXPECT_FALSE(fs::exists(Root() / "spool" / "ports" / "IP_192%2E168%2E0%2E10.txt"));
    PlatTestRefuseServerAdminister(FALSE);
    EXPECT_EQ(run(u"\"C:\\Tools\\Vandrel.exe\" --ip4 192.168.0.10"), 0);
    // The same command again: the run before added the port, so this one reports a duplicate.
    EXPECT_EQ(run(u"\"C:\\Tools\\Vandrel.exe\" --ip4 192.168.0.10"), 2);
    EXPECT_EQ(run(u"\"C:\\Tools\\Vandrel.exe\" --ip4 192.168.0.10 x"), 4);
    // Only the program's folder differs in kind: no vandrel.ini was written to C:\Other, and the
    // file is looked for beside the program.
    EXPECT_EQ(run(u"\"C:\\Other\\Vandrel.exe\" --ip4 192.168.0.11"), 6);
    PlatTestFailXcvData(ERROR_INVALID_PARAMETER);
    EXPECT_EQ(run(u"\"C:\\Tools\\Vandrel.exe\" --ip4 192.168.0.12"), 1) << "the monitor refuses the record";
    PlatTestFailXcvData(ERROR_ALREADY_EXISTS);
    // The run before failed and added nothing for this host, so the 2 comes from the monitor's own
    // error, which ends in the same code as a duplicate found beforehand.
    EXPECT_EQ(run(u"\"C:\\Tools\\Vandrel.exe\" --ip4 192.168.0.12"), 2);
    // The simulated failure and the command line are set for the process, so both are put back
    // before the test ends.
    PlatTestFailXcvData(0);
    PlatTestSetCommandLine(nullptr);
}

}  // namespace
