// Nettrin.dll against net-snmp's snmpd started on 127.0.0.1 with its own config; snmpget, the
// second opinion, says what the agent answers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "nettrin_test.h"

namespace {

using namespace nettrin_test;
using plenaro_test::SnmpAgent;
using plenaro_test::SnmpAgentConfig;

const char16_t kSysDescr[] = u"1.3.6.1.2.1.1.1.0";

class AgentTest : public NettrinTest {
protected:
    // Gives a session up to three tries of one second each, inside a total of five seconds, so a
    // slow agent start or a lost packet does not fail a test. A failed open is reported here but
    // still returned as null, so the caller has to stop before using it.
    HSNMPSESSION Open(WORD version, const SnmpAgent& agent, const char16_t* community = u"public") {
        HSNMPSESSION s = n_.open(version, agent.AddressW().c_str(), community);
        EXPECT_NE(s, nullptr) << GetLastError();
        if (s) {
            EXPECT_TRUE(n_.setTimeout(s, 1000));
            EXPECT_TRUE(n_.setRetries(s, 2));
            EXPECT_TRUE(n_.setWait(s, 5000));
        }
        return s;
    }
    // The bytes of snmpget's -Oqvx answer: hex pairs between the quotes.
    static std::string HexAnswer(const std::string& answer) {
        // With no quote both searches give npos, and with a single quote they give the same place;
        // a < b is false either way and the result is empty.
        size_t a = answer.find('"'), b = answer.rfind('"');
        std::string hex = a < b && b != std::string::npos ? answer.substr(a + 1, b - a - 1) : "";
        // Blanks and line breaks between the pairs are dropped before decoding, so a long answer
        // that snmpget wraps over several lines reads the same as a short one.
        std::string bytes, digits;
        for (char c : hex)
            if (isxdigit(static_cast<unsigned char>(c))) digits.push_back(c);
        // Two digits make one byte: "51 6F 76" becomes "516F76" and then "Qov". A lone last digit
        // is ignored.
        for (size_t i = 0; i + 1 < digits.size(); i += 2) bytes.push_back(static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16)));
        return bytes;
    }
};

struct AgentCase {
    const char* oid;
    WORD type;
    const char* snmpgetFormat;  // how snmpget gives the value to compare, "" for no comparison
};

TEST_F(AgentTest, ValuesOfEachKindAsSnmpgetSeesThem) {
    SnmpAgent agent;
    SnmpAgentConfig config;
    // Quotes and Japanese letters make the description a test of the text conversion too. It is
    // compared through snmpget's hex form, where quotes inside the value cannot be mistaken for
    // the ones around the answer.
    config.sysDescr = "Qov Plenaro R2760 \"SV6\" プリンタ";
    config.extraLines = {"sysServices 72", "sysObjectID .1.3.6.1.4.1.99999.7"};
    ASSERT_TRUE(agent.Start(config));
    // The format is empty for uptime and the traffic counters, because they move on between the
    // module's query and snmpget's; for those only the type and the sign are checked.
    const AgentCase cases[] = {
        {"1.3.6.1.2.1.1.1.0", SNMP_TYPE_OCTETSTRING, "qvx"},
        {"1.3.6.1.2.1.1.2.0", SNMP_TYPE_OID, "qvn"},
        {"1.3.6.1.2.1.1.7.0", SNMP_TYPE_INTEGER, "qv"},
        {"1.3.6.1.2.1.1.3.0", SNMP_TYPE_TIMETICKS, ""},
        {"1.3.6.1.2.1.2.2.1.5.1", SNMP_TYPE_GAUGE32, "qv"},
        {"1.3.6.1.2.1.4.20.1.1.127.0.0.1", SNMP_TYPE_IPADDRESS, "qv"},
        {"1.3.6.1.2.1.11.1.0", SNMP_TYPE_COUNTER32, ""},
        {"1.3.6.1.2.1.31.1.1.1.6.1", SNMP_TYPE_COUNTER64, ""},
    };
    for (WORD version : {WORD(SNMP_VERSION_1), WORD(SNMP_VERSION_2C)}) {
        HSNMPSESSION s = Open(version, agent);
        ASSERT_NE(s, nullptr);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.oid) + " v" + std::to_string(version));
            SNMPVALUEW v;
            std::u16string oid = Utf16(c.oid);
            BOOL ok = n_.get(s, oid.c_str(), &v);
            if (version == SNMP_VERSION_1 && c.type == SNMP_TYPE_COUNTER64) {
                // v1 has no 64-bit counters: the agent answers noSuchName, as snmpget shows.
                EXPECT_FALSE(ok);
                // Read before SnmpGet runs, since that call may change the thread's last error.
                EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_FOUND));
                EXPECT_NE(agent.SnmpGet("1", "public", c.oid).find("noSuchName"), std::string::npos);
                continue;
            }
            ASSERT_TRUE(ok) << GetLastError();
            EXPECT_EQ(v.wType, c.type);
            // Relies on SNMP_VERSION_1 being zero: any other version is asked as 2c.
            std::string want = *c.snmpgetFormat ? agent.SnmpGet(version ? "2c" : "1", "public", c.oid, c.snmpgetFormat) : "";
            if (c.type == SNMP_TYPE_OCTETSTRING) {
                ASSERT_NE(v.pszText, nullptr);
                EXPECT_EQ(Utf8(v.pszText), HexAnswer(want));
                EXPECT_EQ(std::u16string(v.pszText), u"Qov Plenaro R2760 \"SV6\" プリンタ");
            } else if (c.type == SNMP_TYPE_OID) {
                ASSERT_NE(v.pszText, nullptr);
                // snmpget's numeric form starts with a dot and the module's text does not, so one
                // is added before comparing.
                EXPECT_EQ("." + Utf8(v.pszText), want);
            } else if (c.type == SNMP_TYPE_IPADDRESS) {
                ASSERT_NE(v.pszText, nullptr);
                EXPECT_EQ(Utf8(v.pszText), want);
            } else if (*c.snmpgetFormat) {
                // Plain numbers travel in llValue alone, and the text pointer has to stay null.
                EXPECT_EQ(v.pszText, nullptr);
                EXPECT_EQ(std::to_string(v.llValue), want);
            } else {
                EXPECT_GE(v.llValue, 0);
            }
            n_.release(&v);
            // Release also resets the pointer, so the structure no longer refers to freed text.
            EXPECT_EQ(v.pszText, nullptr);
        }
        EXPECT_TRUE(n_.close(s));
    }
}

TEST_F(AgentTest, DescriptionOf128CharactersComesWhole) {
    SnmpAgent agent;
    SnmpAgentConfig config;
    // The last 28 characters differ from the first 100, so a lost or damaged tail shows in the
    // comparison as well as in the length.
    config.sysDescr = std::string(100, 'D') + std::string(28, 'x');
    ASSERT_TRUE(agent.Start(config));
    // Proves first that the agent itself sends all 128 characters; a shorter text further down can
    // then only come from the module.
    ASSERT_EQ(HexAnswer(agent.SnmpGet("2c", "public", "1.3.6.1.2.1.1.1.0", "qvx")), config.sysDescr);
    for (WORD version : {WORD(SNMP_VERSION_1), WORD(SNMP_VERSION_2C)}) {
        HSNMPSESSION s = Open(version, agent);
        SNMPVALUEW v;
        ASSERT_TRUE(n_.get(s, kSysDescr, &v)) << GetLastError();
        EXPECT_EQ(v.wType, SNMP_TYPE_OCTETSTRING);
        EXPECT_EQ(std::u16string(v.pszText).size(), 128u);
        EXPECT_EQ(Utf8(v.pszText), config.sysDescr);
        n_.release(&v);
        n_.close(s);
    }
}

// The two versions report a missing object differently: v1 fails the whole request with
// noSuchName, while v2c succeeds and marks the binding with an exception. The module has to turn
// both into ERROR_NOT_FOUND.
TEST_F(AgentTest, UnknownObjectsAreNotFoundInBothVersions) {
    SnmpAgent agent;
    ASSERT_TRUE(agent.Start({}));
    struct {
        const char* oid;
        const char* v2cAnswer;
    } cases[] = {
        {"1.3.6.1.2.1.1.1.1", "No Such Instance"},
        {"1.3.6.1.2.1.99.0", "No Such Object"},
        {"1.3.6.1.4.1.99999.1.0", "No Such Object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.oid);
        EXPECT_NE(agent.SnmpGet("2c", "public", c.oid).find(c.v2cAnswer), std::string::npos);
        EXPECT_NE(agent.SnmpGet("1", "public", c.oid).find("noSuchName"), std::string::npos);
        for (WORD version : {WORD(SNMP_VERSION_1), WORD(SNMP_VERSION_2C)}) {
            HSNMPSESSION s = Open(version, agent);
            SNMPVALUEW v;
            std::u16string oid = Utf16(c.oid);
            EXPECT_FALSE(n_.get(s, oid.c_str(), &v));
            EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_FOUND));
            // v was never initialised, so these values show that get fills the structure even when
            // it fails, which is what makes the release below valid.
            EXPECT_EQ(v.wType, 0);
            EXPECT_EQ(v.pszText, nullptr);
            n_.release(&v);
            n_.close(s);
        }
    }
}

TEST_F(AgentTest, WrongCommunityTimesOutWithinTheSetTimes) {
    SnmpAgentConfig config;
    config.community = "s3cret";
    SnmpAgent agent;
    ASSERT_TRUE(agent.Start(config));
    // Shows that the agent is up and answers its own community, so the timeouts below come from
    // the wrong name and not from a dead agent.
    EXPECT_NE(agent.SnmpGet("2c", "s3cret", "1.3.6.1.2.1.1.1.0").find("Qov Plenaro R2760"), std::string::npos);
    for (WORD version : {WORD(SNMP_VERSION_1), WORD(SNMP_VERSION_2C)}) {
        HSNMPSESSION s = n_.open(version, agent.AddressW().c_str(), u"public");
        ASSERT_NE(s, nullptr);
        // One retry means two tries, 300 ms together. The total of 1000 ms is longer than that, so
        // the tries decide how long the call takes and not the cap.
        ASSERT_TRUE(n_.setTimeout(s, 150));
        ASSERT_TRUE(n_.setRetries(s, 1));
        ASSERT_TRUE(n_.setWait(s, 1000));
        SNMPVALUEW v;
        auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(n_.get(s, kSysDescr, &v));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_TIMEOUT));
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        // Two tries of 150 ms; far below what the default times would take.
        EXPECT_GE(ms, 250);
        // The lower bound sits 50 ms under the nominal 300 for timer rounding; the upper one
        // leaves room for a busy machine.
        EXPECT_LT(ms, 2500);
        n_.close(s);
        // The right community on the same agent answers.
        s = n_.open(version, agent.AddressW().c_str(), u"s3cret");
        ASSERT_TRUE(n_.get(s, kSysDescr, &v)) << GetLastError();
        n_.release(&v);
        n_.close(s);
    }
}

// Even-numbered threads share one v2c session and odd ones open a v1 session of their own, so
// concurrent gets on one handle run beside gets, opens and closes on others. A reply handed to the
// wrong caller or a lost one would show up as a bad count.
TEST_F(AgentTest, GetsFromManyThreadsOnOneSessionAndOnTheirOwn) {
    SnmpAgent agent;
    ASSERT_TRUE(agent.Start({}));
    HSNMPSESSION shared = Open(SNMP_VERSION_2C, agent);
    ASSERT_NE(shared, nullptr);
    std::atomic<int> good{0}, bad{0};
    std::vector<std::thread> threads;
    std::u16string address = agent.AddressW();
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            HSNMPSESSION own = (t % 2) ? n_.open(SNMP_VERSION_1, address.c_str(), u"public") : nullptr;
            for (int i = 0; i < 10; ++i) {
                SNMPVALUEW v;
                // The threads only count; the totals are judged after the join, where 8 threads of
                // 10 gets have to give 80 good results.
                if (n_.get(own ? own : shared, kSysDescr, &v) && v.pszText &&
                    std::u16string(v.pszText) == u"Qov Plenaro R2760")
                    ++good;
                else
                    ++bad;
                n_.release(&v);
            }
            if (own) n_.close(own);
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(good.load(), 80);
    EXPECT_EQ(bad.load(), 0);
    // The shared session may be closed only now, when no thread can still be using it.
    EXPECT_TRUE(n_.close(shared));
}

}  // namespace
