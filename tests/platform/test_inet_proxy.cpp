// Proxy bypass entries: the wildcard match of ProxyOverride names against python's fnmatch, and
// patterns crafted to make a backtracking match take exponential time.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <wininet.h>

#include "host.h"
#include "inet/proxy.h"

namespace {

using plat::inet::WildcardMatch;

TEST(InetProxy, WildcardCases) {
    struct Case {
        const char* pattern;
        const char* subject;
        bool match;
    } const cases[] = {
        {"", "", true},
        {"", "a", false},
        {"*", "", true},
        {"*", "printer.local", true},
        {"**", "x", true},
        {"127.0.0.*", "127.0.0.1", true},
        {"127.0.0.*", "127.0.1.1", false},
        {"*.Example.COM", "dev.example.com", true},
        {"*.example.com", "example.com", false},
        {"a*b*c", "abc", true},
        {"a*b*c", "aXbYc", true},
        {"a*b*c", "aXbYcZ", false},
        {"a*b", "abab", true},
        {"a*ab", "aab", true},
        {"*ab", "aab", true},
        {"host?", "host?", true},
        {"host?", "hostA", false},
        {"exact", "EXACT", true},
        {"exact", "exac", false},
        {"*x", "xxxxy", false},
    };
    for (const auto& c : cases) EXPECT_EQ(WildcardMatch(c.pattern, c.subject), c.match) << c.pattern << " / " << c.subject;
}

// Random patterns over a small alphabet with many stars, against fnmatch with case folded ('?'
// and '[' never occur, as they are plain characters here but not to fnmatch).
TEST(InetProxy, WildcardAgreesWithFnmatch) {
    std::mt19937 rng(9);
    const char alphabet[] = "aAb.*";
    std::vector<std::pair<std::string, std::string>> pairs;
    for (int i = 0; i < 400; ++i) {
        std::string p, s;
        for (int n = rng() % 9; n > 0; --n) p += alphabet[rng() % 5];
        for (int n = rng() % 11; n > 0; --n) s += alphabet[rng() % 4];
        pairs.emplace_back(p, s);
    }
    std::ostringstream script;
    script << "import fnmatch\nfor p, s in [";
    for (auto& [p, s] : pairs) script << "('" << p << "','" << s << "'),";
    script << "]:\n    print(1 if fnmatch.fnmatchcase(s.lower(), p.lower()) else 0, end='')\n";
    auto path = std::filesystem::temp_directory_path() / ("plenaro_fnmatch_" + std::to_string(rng()) + ".py");
    std::ofstream(path) << script.str();
    std::string expected = plenaro_test::CommandOutputLine("python3 " + path.string());
    std::filesystem::remove(path);
    ASSERT_EQ(expected.size(), pairs.size()) << expected;
    for (size_t i = 0; i < pairs.size(); ++i)
        EXPECT_EQ(WildcardMatch(pairs[i].first, pairs[i].second), expected[i] == '1')
            << "'" << pairs[i].first << "' / '" << pairs[i].second << "'";
}

// "*a*a*...*a*b" against a run of 'a's: a recursive match tries every way to split the run among
// the stars, far beyond any time limit; a single pass is done at once.
TEST(InetProxy, CraftedOverrideIsMatchedAtOnce) {
    std::string pattern;
    for (int i = 0; i < 60; ++i) pattern += "*a";
    pattern += "*b";
    std::string subject(190, 'a');
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(WildcardMatch(pattern, subject));
    EXPECT_TRUE(WildcardMatch(pattern, subject + "b"));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));

    // The same entry in a bypass list, through the choice of proxy.
    auto chosen = plat::inet::ChooseProxy(INTERNET_OPEN_TYPE_PROXY, "127.0.0.1:8080", "*.example.com;" + pattern, subject, false);
    ASSERT_TRUE(chosen.has_value()) << "not bypassed: the proxy is used";
    EXPECT_EQ(chosen->port, 8080);
    EXPECT_FALSE(plat::inet::ChooseProxy(INTERNET_OPEN_TYPE_PROXY, "127.0.0.1:8080", pattern, subject + "b", false));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
}

}  // namespace
