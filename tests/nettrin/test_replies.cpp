// Nettrin.dll against a python3 responder that answers with crafted replies, good and bad, and
// decodes the client's requests with its own BER code; plus the calls' argument checks.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "host.h"
#include "nettrin_test.h"

namespace {

using namespace nettrin_test;

const char16_t kOid[] = u"1.3.6.1.2.1.1.1.0";

class RepliesTest : public NettrinTest {
protected:
    // The default times keep failing cases short: two tries of 300 ms end after about 600 ms, well
    // inside the total of 2000. Tests about timing pass their own values. As in the agent tests, a
    // failed open comes back as null.
    HSNMPSESSION Open(const Responder& r, WORD version = SNMP_VERSION_2C, DWORD perTry = 300, DWORD retries = 1,
                      DWORD wait = 2000) {
        HSNMPSESSION s = n_.open(version, r.Address().c_str(), u"public");
        EXPECT_NE(s, nullptr) << GetLastError();
        if (s) {
            EXPECT_TRUE(n_.setTimeout(s, perTry));
            EXPECT_TRUE(n_.setRetries(s, retries));
            EXPECT_TRUE(n_.setWait(s, wait));
        }
        return s;
    }
};

// One reply and the result it must give. For mode "value" the arguments are the BER tag and the
// content bytes, both in hex; a missing second part means a value of length zero.
struct ReplyCase {
    const char* name;
    const char* mode;
    const char* args;
    BOOL ok;
    DWORD error;      // when not ok
    WORD type;        // when ok
    LONGLONG number;  // when ok and a number
    const char16_t* text;  // when ok and a text
};

// Worked examples: "42 0186a0" is a gauge of 0x0186a0 = 100000. In "06 2b06010401c31f0307" the
// byte 2b is 43 = 1*40+3, giving 1.3, and c3 1f is 67*128+31 = 8607. The largest counter64 has all
// 64 bits set and so reads as -1 in the signed llValue. Text is tried with bytes that are valid
// UTF-8 and with bytes that are only valid in code page 932; zeros at the end are dropped, but one
// in the middle is an error.
const ReplyCase kCases[] = {
    {"utf8 text", "value", "04 51c3a46f", TRUE, 0, SNMP_TYPE_OCTETSTRING, 0, u"Q\u00e4o"},
    {"cp932 text", "value", "04 8376838a8393835e", TRUE, 0, SNMP_TYPE_OCTETSTRING, 0, u"プリンタ"},
    {"trailing zero dropped", "value", "04 4142430000", TRUE, 0, SNMP_TYPE_OCTETSTRING, 0, u"ABC"},
    {"empty text", "value", "04", TRUE, 0, SNMP_TYPE_OCTETSTRING, 0, u""},
    {"embedded zero refused", "value", "04 41004243", FALSE, ERROR_NO_UNICODE_TRANSLATION, 0, 0, nullptr},
    {"text of no code page", "value", "04 41812042", FALSE, ERROR_NO_UNICODE_TRANSLATION, 0, 0, nullptr},
    {"cut double-byte character", "value", "04 414281", FALSE, ERROR_NO_UNICODE_TRANSLATION, 0, 0, nullptr},
    {"integer -1", "value", "02 ff", TRUE, 0, SNMP_TYPE_INTEGER, -1, nullptr},
    {"integer max", "value", "02 7fffffff", TRUE, 0, SNMP_TYPE_INTEGER, 2147483647, nullptr},
    {"integer past 32 bits", "value", "02 0080000000", FALSE, ERROR_INVALID_DATA, 0, 0, nullptr},
    {"integer without bytes", "value", "02", FALSE, ERROR_INVALID_DATA, 0, 0, nullptr},
    {"counter32 max", "value", "41 00ffffffff", TRUE, 0, SNMP_TYPE_COUNTER32, 4294967295LL, nullptr},
    {"counter32 negative", "value", "41 ff", FALSE, ERROR_INVALID_DATA, 0, 0, nullptr},
    {"counter32 past 32 bits", "value", "41 0100000000", FALSE, ERROR_INVALID_DATA, 0, 0, nullptr},
    {"gauge32", "value", "42 0186a0", TRUE, 0, SNMP_TYPE_GAUGE32, 100000, nullptr},
    {"timeticks", "value", "43 64", TRUE, 0, SNMP_TYPE_TIMETICKS, 100, nullptr},
    {"counter64 max", "value", "46 00ffffffffffffffff", TRUE, 0, SNMP_TYPE_COUNTER64, -1, nullptr},
    {"counter64 ten bytes", "value", "46 0000ffffffffffffffff", FALSE, ERROR_INVALID_DATA, 0, 0, nullptr},
    {"ip address", "value", "40 c0a80a01", TRUE, 0, SNMP_TYPE_IPADDRESS, 0, u"192.168.10.1"},
    {"ip address of 3 bytes", "value", "40 c0a80a", FALSE, ERROR_INVALID_DATA, 0, 0, nullptr},
    {"object identifier", "value", "06 2b06010401c31f0307", TRUE, 0, SNMP_TYPE_OID, 0, u"1.3.6.1.4.1.8607.3.7"},
    {"object identifier cut", "value", "06 2b0601048f", FALSE, ERROR_INVALID_DATA, 0, 0, nullptr},
    {"opaque", "value", "44 9f780441200000", TRUE, 0, SNMP_TYPE_OPAQUE, 0, u"9F 78 04 41 20 00 00"},
    {"nsap address", "value", "45 4901", TRUE, 0, SNMP_TYPE_NSAPADDRESS, 0, u"49 01"},
    {"null", "value", "05", TRUE, 0, SNMP_TYPE_NULL, 0, nullptr},
    {"bit string not known", "value", "03 0100", FALSE, ERROR_NOT_SUPPORTED, 0, 0, nullptr},
    {"noSuchObject", "value", "80", FALSE, ERROR_NOT_FOUND, 0, 0, nullptr},
    {"noSuchInstance", "value", "81", FALSE, ERROR_NOT_FOUND, 0, 0, nullptr},
    {"endOfMibView", "value", "82", FALSE, ERROR_NOT_FOUND, 0, 0, nullptr},
    {"error noSuchName", "error", "2", FALSE, ERROR_NOT_FOUND, 0, 0, nullptr},
    {"error tooBig", "error", "1", FALSE, ERROR_GEN_FAILURE, 0, 0, nullptr},
    {"error genErr", "error", "5", FALSE, ERROR_GEN_FAILURE, 0, 0, nullptr},
    {"foreign replies skipped", "foreign", "", TRUE, 0, SNMP_TYPE_OCTETSTRING, 0, u"ok"},
    {"garbage skipped", "garbage", "", TRUE, 0, SNMP_TYPE_OCTETSTRING, 0, u"ok"},
    {"only garbage", "garbage-only", "", FALSE, ERROR_INVALID_DATA, 0, 0, nullptr},
    {"truncated", "truncated", "", FALSE, ERROR_INVALID_DATA, 0, 0, nullptr},
    {"another object", "wrong-oid", "", FALSE, ERROR_INVALID_DATA, 0, 0, nullptr},
    {"two bindings", "two-bindings", "", FALSE, ERROR_INVALID_DATA, 0, 0, nullptr},
    {"answer to the retry", "late", "", TRUE, 0, SNMP_TYPE_OCTETSTRING, 0, u"ok"},
    {"silent", "silent", "", FALSE, ERROR_TIMEOUT, 0, 0, nullptr},
};

TEST_F(RepliesTest, EachReplyFormGivesItsResult) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // A new responder for each case, so no late or repeated packet of one case can reach the
        // next.
        Responder r;
        ASSERT_TRUE(r.Start(Root(), c.mode, c.args));
        HSNMPSESSION s = Open(r);
        ASSERT_NE(s, nullptr);
        SNMPVALUEW v;
        // Filled with junk so that the zero type and null pointer expected after a failure must
        // have been written by get, and were not there by chance.
        std::memset(&v, 0xCC, sizeof v);
        BOOL ok = n_.get(s, kOid, &v);
        // Taken at once, before the checks below can make calls that change it.
        DWORD err = GetLastError();
        EXPECT_EQ(ok, c.ok) << err;
        if (!ok) {
            EXPECT_EQ(err, c.error);
            EXPECT_EQ(v.wType, 0);
            EXPECT_EQ(v.pszText, nullptr);
        } else {
            EXPECT_EQ(v.wType, c.type);
            if (c.text) {
                ASSERT_NE(v.pszText, nullptr);
                EXPECT_EQ(std::u16string(v.pszText), std::u16string(c.text));
            } else {
                EXPECT_EQ(v.pszText, nullptr);
                EXPECT_EQ(v.llValue, c.number);
            }
        }
        // Runs after failures too: a refused reply must leave a structure that can be released.
        n_.release(&v);
        EXPECT_TRUE(n_.close(s));
    }
}

TEST_F(RepliesTest, RequestsReadByAnotherDecoder) {
    Responder r;
    // In this mode the first request gets no answer, which forces one retry and lets the log show
    // whether the retry repeats the request.
    ASSERT_TRUE(r.Start(Root(), "late"));
    for (WORD version : {WORD(SNMP_VERSION_1), WORD(SNMP_VERSION_2C)}) {
        HSNMPSESSION s = n_.open(version, r.Address().c_str(), u"public");
        ASSERT_TRUE(n_.setTimeout(s, 300));
        SNMPVALUEW v;
        // The numbers sit where the base-128 encoding changes length: 128 is the first to need two
        // bytes, 16383 the last, 16384 the first to need three, and 4294967295 needs five. The
        // leading dot is accepted and is not part of what is sent.
        EXPECT_TRUE(n_.get(s, u".1.3.6.1.4.1.4294967295.0.128.16383.16384", &v)) << GetLastError();
        n_.release(&v);
        n_.close(s);
    }
    std::string log = r.Requests();
    // The first try went unanswered, the retry carried the same id; then one for v2c.
    std::vector<std::string> lines;
    // Stepping on by one moves the search past the match just found; the cut at the line break
    // leaves one request in each entry.
    for (size_t p = 0; (p = log.find("request ", p)) != std::string::npos; ++p)
        lines.push_back(log.substr(p, log.find('\n', p) - p));
    ASSERT_EQ(lines.size(), 3u) << log;
    // Takes what follows "key=" up to the next blank, or to the end of the line when the field is
    // the last one. The key has to be present in the line.
    auto field = [](const std::string& line, const std::string& key) {
        size_t p = line.find(key + "=") + key.size() + 1;
        return line.substr(p, line.find(' ', p) - p);
    };
    // On the wire v1 is written as 0 and v2c as 1.
    EXPECT_EQ(field(lines[0], "version"), "0");
    EXPECT_EQ(field(lines[2], "version"), "1");
    // The same id lets an answer to either try be accepted; a new call needs a new id so that an
    // old answer cannot be taken for its own.
    EXPECT_EQ(field(lines[0], "id"), field(lines[1], "id"));
    EXPECT_NE(field(lines[1], "id"), field(lines[2], "id"));
    for (auto& l : lines) {
        EXPECT_EQ(field(l, "community"), "public");
        EXPECT_EQ(field(l, "oid"), "1.3.6.1.4.1.4294967295.0.128.16383.16384");
        EXPECT_EQ(field(l, "pdu"), "A0");
    }
}

TEST_F(RepliesTest, ResponseWaitTimeCapsAllTries) {
    Responder r;
    ASSERT_TRUE(r.Start(Root(), "silent"));
    // The cap of 300 ms is shorter than even the first try of 500 ms, so the call has to end in
    // the middle of a try and not only between two.
    HSNMPSESSION s = Open(r, SNMP_VERSION_2C, 500, 20, 300);
    SNMPVALUEW v;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(n_.get(s, kOid, &v));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_TIMEOUT));
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(ms, 3000);  // 21 tries of 500 ms would take 10 s
    EXPECT_GE(ms, 250);
    n_.close(s);
}

// Address and community are checked when the session is opened, not at the first get. A wrong form
// gives ERROR_INVALID_PARAMETER, while a well-formed name that cannot be resolved gives the
// resolver's own error.
TEST_F(RepliesTest, OpenRefusesBadArguments) {
    struct {
        WORD version;
        const char16_t* address;
        const char16_t* community;
        DWORD error;
    } cases[] = {
        {2, u"127.0.0.1", u"public", ERROR_INVALID_PARAMETER},
        {0, nullptr, u"public", ERROR_INVALID_PARAMETER},
        {0, u"127.0.0.1", nullptr, ERROR_INVALID_PARAMETER},
        {0, u"", u"public", ERROR_INVALID_PARAMETER},
        {0, u":161", u"public", ERROR_INVALID_PARAMETER},
        {0, u"127.0.0.1:", u"public", ERROR_INVALID_PARAMETER},
        {0, u"127.0.0.1:0", u"public", ERROR_INVALID_PARAMETER},
        {0, u"127.0.0.1:65536", u"public", ERROR_INVALID_PARAMETER},
        {0, u"127.0.0.1:16x", u"public", ERROR_INVALID_PARAMETER},
        {0, u"127.0.0.1 ", u"public", ERROR_INVALID_PARAMETER},
        {0, u"プリンタ", u"public", ERROR_INVALID_PARAMETER},
        {1, u"no-such-host.invalid", u"public", WSAHOST_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address ? Utf8(c.address) : "(null)");
        // Cleared so that the same code left by the previous case cannot satisfy this one.
        SetLastError(0);
        EXPECT_EQ(n_.open(c.version, c.address, c.community), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
    // 256 characters is one too many; after the pop_back below, 255 are accepted.
    std::u16string longCommunity(256, u'c');
    EXPECT_EQ(n_.open(1, u"127.0.0.1", longCommunity.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    // Names, the default port, an empty community and the longest one open.
    for (const char16_t* address : {u"localhost", u"127.0.0.1", u"localhost:16161"}) {
        HSNMPSESSION s = n_.open(1, address, u"");
        EXPECT_NE(s, nullptr) << Utf8(address);
        EXPECT_TRUE(n_.close(s));
    }
    longCommunity.pop_back();
    HSNMPSESSION s = n_.open(1, u"127.0.0.1", longCommunity.c_str());
    EXPECT_NE(s, nullptr);
    EXPECT_TRUE(n_.close(s));
}

TEST_F(RepliesTest, GetAndSettersRefuseBadArguments) {
    Responder r;
    ASSERT_TRUE(r.Start(Root(), "value", "04 6f6b"));
    HSNMPSESSION s = Open(r);
    SNMPVALUEW v;
    // Besides plain syntax errors these break the rules of object identifiers: at least two
    // numbers, a first number of at most 2, a second below 40 when the first is 0 or 1, and
    // nothing above 32 bits, which 4294967296 exceeds by one.
    for (const char16_t* oid : {u"", u".", u"1", u"1.", u"1..3", u"3.1", u"1.40", u"1.3.6.x", u"1.3.-6",
                                u"1.3.4294967296", u" 1.3.6"}) {
        SCOPED_TRACE(Utf8(oid));
        EXPECT_FALSE(n_.get(s, oid, &v));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    }
    // Two numbers and 127 more make 129, one above the 128 that SNMP allows.
    std::u16string tooMany = u"1.3";
    for (int i = 0; i < 127; ++i) tooMany += u".1";
    EXPECT_FALSE(n_.get(s, tooMany.c_str(), &v));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(n_.get(s, nullptr, &v));
    EXPECT_FALSE(n_.get(s, kOid, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));

    // Retries end at 100 and both times at 600000 ms. Zero is refused for the time of one try but
    // accepted for the other two settings.
    EXPECT_FALSE(n_.setRetries(s, 101));
    EXPECT_FALSE(n_.setTimeout(s, 0));
    EXPECT_FALSE(n_.setTimeout(s, 600001));
    EXPECT_FALSE(n_.setWait(s, 600001));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_TRUE(n_.setRetries(s, 0));
    EXPECT_TRUE(n_.setWait(s, 0));
    // Follows the refused and the zero settings on purpose: the session still works, so a wait
    // time of 0 does not act as a limit that has already run out.
    ASSERT_TRUE(n_.get(s, kOid, &v)) << GetLastError();
    EXPECT_EQ(std::u16string(v.pszText), u"ok");
    n_.release(&v);
    n_.release(nullptr);

    EXPECT_TRUE(n_.close(s));
    // A closed session stays invalid.
    EXPECT_FALSE(n_.get(s, kOid, &v));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(n_.close(s));
    EXPECT_FALSE(n_.setRetries(s, 1));
    EXPECT_FALSE(n_.setTimeout(nullptr, 1));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    // A value that no open ever returned has to be turned down as a handle, not followed as a
    // pointer.
    EXPECT_FALSE(n_.get(reinterpret_cast<HSNMPSESSION>(0x1234), kOid, &v));
}

TEST_F(RepliesTest, AddressOffLoopbackIsRefusedBeforeSending) {
    // The address is well formed, so open succeeds without contacting anyone; the refusal comes
    // only when get tries to reach it.
    HSNMPSESSION s = n_.open(1, u"192.0.2.1", u"public");
    ASSERT_NE(s, nullptr);
    SNMPVALUEW v;
    EXPECT_FALSE(n_.get(s, kOid, &v));
    EXPECT_EQ(GetLastError(), DWORD(WSAENETUNREACH));
    n_.close(s);
}

TEST_F(RepliesTest, CloseWhileAnotherThreadWaits) {
    Responder r;
    ASSERT_TRUE(r.Start(Root(), "silent"));
    // No retries and a single try of 400 ms, so the waiter is still inside get when the close
    // comes after 100 ms.
    HSNMPSESSION s = Open(r, SNMP_VERSION_2C, 400, 0, 400);
    // Starts as TRUE so that the final check fails if the waiter never stored its result.
    BOOL ok = TRUE;
    DWORD err = 0;
    std::thread waiter([&] {
        SNMPVALUEW v;
        ok = n_.get(s, kOid, &v);
        // The last error belongs to each thread, so it has to be read here, and before release can
        // change it.
        err = GetLastError();
        n_.release(&v);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(n_.close(s));
    // Close does not cut the wait short: the get runs to its own timeout. The join also makes ok
    // and err readable from this thread.
    waiter.join();
    EXPECT_FALSE(ok);
    EXPECT_EQ(err, DWORD(ERROR_TIMEOUT));
}

TEST(NettrinExports, OnlyItsOwnInterface) {
    using plenaro_test::DefinedExports;
    // The whole list is compared as one string, so an extra export fails the test just as a
    // missing one does.
    EXPECT_EQ(DefinedExports(NETTRIN_BUILT),
              "SNMPClose SNMPGetW SNMPOpenW SNMPReleaseValueW SNMPSetResponseWaitTime SNMPSetRetryCount SNMPSetTimeOut ");
    EXPECT_EQ(DefinedExports(NETTRIN_NOWAIT_BUILT),
              "SNMPClose SNMPGetW SNMPOpenW SNMPReleaseValueW SNMPSetRetryCount SNMPSetTimeOut ");
}

// Built on MachineTest directly, because NettrinTest's SetUp would load the full module into the
// driver folder first.
class NoWaitTest : public plenaro_test::MachineTest {};

TEST_F(NoWaitTest, TestBuildLacksOnlyTheResponseWaitTime) {
    Nettrin n;
    ASSERT_TRUE(LoadNettrin(DriveC(), NETTRIN_NOWAIT_BUILT, n));
    EXPECT_EQ(n.setWait, nullptr);
    HSNMPSESSION s = n.open(1, u"127.0.0.1", u"public");
    EXPECT_NE(s, nullptr);
    EXPECT_TRUE(n.close(s));
    // No fixture owns this module, so the test frees it itself before the machine is torn down.
    FreeLibrary(n.module);
}

}  // namespace
