// CParseInf over the table of tricky INF cases that python writes with the results of Windows'
// documented INF syntax. Rows the table marks as read otherwise by a profile reader
// (continuation, repeated sections, quoted commas, %%, "" in quotes) give the program's own
// reading, written here; every other row gives the documented result.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "host.h"
#include "orskell_test.h"
#include "parseinf.h"

namespace {

std::string Ansi(const std::string& utf8) {
    WCHAR wide[8192];
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), wide, 8192);
    char out[16384];
    int m = WideCharToMultiByte(CP_ACP, 0, wide, n, out, sizeof out, nullptr, nullptr);
    return std::string(out, m > 0 ? size_t(m) : 0);
}

struct Row {
    std::string file, section, key, field, expected, departs;
};

class InfCasesTest : public plenaro_test::MachineTest {
protected:
    std::vector<Row> Rows() {
        std::filesystem::path dir = DriveC("Fixtures");
        std::filesystem::create_directories(dir);
        std::string out;
        EXPECT_EQ(plenaro_test::RunCommand("python3 '" PLENARO_SOURCE_DIR "/tests/common/inf/make_inf_cases.py' '" +
                                               dir.string() + "'",
                                           &out),
                  0);
        std::ifstream tsv(dir / "cases.tsv");
        std::vector<Row> rows;
        for (std::string line; std::getline(tsv, line);) {
            std::vector<std::string> f;
            std::stringstream ss(line);
            for (std::string cell; std::getline(ss, cell, '\t');) f.push_back(cell);
            while (f.size() < 6) f.push_back("");
            rows.push_back({f[0], Ansi(f[1]), Ansi(f[2]), f[3], Ansi(f[4]), f[5]});
        }
        return rows;
    }
};

TEST_F(InfCasesTest, EachRow) {
    // The program's reading where a profile reader departs from INF syntax: the profile line is
    // cut at commas whatever the quotes, keeps "" and %% as they stand, takes a continued line's
    // backslash as text and reads the first of two sections of one name.
    const std::map<std::string, std::string> own = {
        {"Cases|Quoted|1", "\"a"},
        {"Cases|Quoted|2", "b\""},
        {"Cases|QuoteInQuote|1", "say \"\"hi\"\""},
        {"Cases|Continued|1", "first"},
        {"Cases|Continued|2", "\\"},
        {"Cases|Percent|1", "100%%"},
        {"Cases|StrComma|1", "p"},
        {"Cases|Repeated|1", "<none>"},
    };
    auto rows = Rows();
    ASSERT_GT(rows.size(), 40u);
    int checked = 0;
    for (const Row& r : rows) {
        if (r.field == "count") continue;
        CParseInf inf;
        inf.m_strInfPath = "C:\\Fixtures\\" + r.file;
        std::string line, got = "<none>";
        if (inf.GetEntry(r.section.c_str(), line, r.key.c_str())) {
            std::string field;
            int index = std::stoi(r.field) - 1;
            if (CParseInf::GetInfField(line.c_str(), index, TRUE, field) || r.expected.empty()) got = field;
        }
        std::string where = r.file + " [" + r.section + "] " + r.key + " field " + r.field;
        if (r.departs.empty()) {
            // Folder names compare as Windows compares them.
            EXPECT_EQ(lstrcmpiA(got.c_str(), r.expected.c_str()), 0) << where << ": " << got << " / " << r.expected;
        } else {
            auto it = own.find(r.section + "|" + r.key + "|" + r.field);
            ASSERT_NE(it, own.end()) << where << " departs (" << r.departs << ") and has no reading here: " << got;
            EXPECT_EQ(got, it->second) << where << " (" << r.departs << ")";
        }
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

}  // namespace
