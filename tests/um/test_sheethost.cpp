// sheethost end to end: it installs the driver and the printer on the test's machine, opens each
// sheet through the layer's compstui, and prints the sheet function's call order; OK, Cancel and
// pages never shown, scripted changes, and the DEVMODE and printer data they leave (read by the
// python decoder of the record layouts).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "host.h"
#include "machine.h"
#include "settings_fixture.h"

using namespace settings_test;

namespace {

class SheetHostTest : public plenaro_test::MachineTest {
protected:
    struct Run {
        int exit = -1;
        std::string out;
    };
    Run Host(const std::string& args, const std::string& script = "") {
        std::string cmd = "PLATFORM_ROOT='" + Root().string() + "' '" + (plenaro_test::BinDir() / "sheethost").string() +
                          "' " + args;
        if (!script.empty()) {
            auto path = Root() / ("script" + std::to_string(++scripts_) + ".txt");
            std::ofstream(path) << script;
            cmd += " --script '" + path.string() + "'";
        }
        Run r;
        r.exit = plenaro_test::RunCommand(cmd + " 2>&1", &r.out);
        return r;
    }
    std::string File(const std::string& name, const std::string& text) {
        auto path = Root() / name;
        std::ofstream(path, std::ios::binary) << text;
        return "'" + path.string() + "'";
    }
    Fields DevMode(const std::string& name) {
        std::ifstream in(Root() / name, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes.size(), 5096u);
        return Decode(Root(), "devmode", bytes.data(), bytes.size());
    }
    static std::string Reasons(const std::string& out) {
        std::istringstream lines(out);
        std::string line, r;
        while (std::getline(lines, line))
            if (line.rfind("reason ", 0) == 0 || line.rfind("result ", 0) == 0) r += line + "\n";
        return r;
    }
    // The PNG files of a folder, each read by the python PNG reader: name -> "W H" and how many
    // colours it holds ("bad: ..." when the reader refused it).
    std::map<std::string, std::pair<std::string, size_t>> Pictures(const std::filesystem::path& dir) {
        std::map<std::string, std::pair<std::string, size_t>> found;
        for (const auto& e : std::filesystem::directory_iterator(dir)) {
            if (e.path().extension() != ".png") continue;
            std::istringstream lines(plenaro_test::CommandOutput(
                "python3 " PLENARO_SOURCE_DIR "/tests/platform/helpers/png_read.py '" + e.path().string() + "'"));
            std::string size, row;
            std::getline(lines, size);
            std::set<std::string> colours;
            while (std::getline(lines, row))
                for (size_t i = 0; i + 6 <= row.size(); i += 6) colours.insert(row.substr(i, 6));
            found[e.path().filename().string()] = {size, colours.size()};
        }
        return found;
    }
    int scripts_ = 0;
};

const char kOpening[] = "reason INIT 1\nreason GET_INFO_HEADER 1\n";

TEST_F(SheetHostTest, EveryPageShownThenOk) {
    Run r = Host("--devmode-out '" + (Root() / "out.bin").string() + "' --png '" + (Root() / "pics").string() + "'");
    EXPECT_EQ(r.exit, 0) << r.out;
    // One picture of the whole sheet for each page, all of one size, none of them blank.
    EXPECT_NE(r.out.find("pictures 4\n"), std::string::npos) << r.out;
    auto pics = Pictures(Root() / "pics");
    ASSERT_EQ(pics.size(), 4u);
    for (const auto& [name, pic] : pics) {
        SCOPED_TRACE(name);
        EXPECT_EQ(name.rfind("doc-1", 0), 0u);
        EXPECT_EQ(pic.first, pics.begin()->second.first);
        EXPECT_EQ(pic.first.rfind("bad", 0), std::string::npos);
        EXPECT_GT(pic.second, 5u);
    }
    // Every page was shown, so every page applies.
    EXPECT_EQ(Reasons(r.out), std::string(kOpening) +
                                  "reason SET_RESULT 1 1\nreason SET_RESULT 1 1\nreason SET_RESULT 1 1\n"
                                  "reason SET_RESULT 1 1\nreason DESTROY 1\nresult 1\n");
    Fields f = DevMode("out.bin");
    EXPECT_EQ(f["dmSize"], "220");
    EXPECT_EQ(f["dmDriverExtra"], "4876");
    EXPECT_EQ(f["dmPrintQuality"], "600");
}

TEST_F(SheetHostTest, CancelAndPagesNeverShown) {
    // Cancel: no page applies and nothing is set.
    Run r = Host("", "cancel\n");
    EXPECT_EQ(r.exit, 1) << r.out;
    EXPECT_EQ(Reasons(r.out), std::string(kOpening) + "reason DESTROY 1\nresult 1\n");
    // OK at once: only the first page was ever made, so only it applies.
    r = Host("", "ok\n");
    EXPECT_EQ(r.exit, 0) << r.out;
    EXPECT_EQ(Reasons(r.out), std::string(kOpening) + "reason SET_RESULT 1 1\nreason DESTROY 1\nresult 1\n");
    // Two of the four pages shown.
    r = Host("", "page 2\nok\n");
    EXPECT_EQ(Reasons(r.out),
              std::string(kOpening) + "reason SET_RESULT 1 1\nreason SET_RESULT 1 1\nreason DESTROY 1\nresult 1\n");
    // A script that stops without OK or Cancel: the layer ends the sheet as Cancel.
    r = Host("", "page 1\n");
    EXPECT_EQ(r.exit, 1) << r.out;
    EXPECT_EQ(Reasons(r.out), std::string(kOpening) + "reason DESTROY 1\nresult 1\n");
}

TEST_F(SheetHostTest, ScriptedChangesReachTheDevMode) {
    std::string out = (Root() / "out.bin").string();
    Run r = Host("--devmode-out '" + out + "'", "click 1110\npage 2\nselect 1206 1\npage 1\nclick 1161\nok\n");
    ASSERT_EQ(r.exit, 0) << r.out;
    Fields f = DevMode("out.bin");
    EXPECT_EQ(f["dmOrientation"], "2");
    EXPECT_EQ(f["Job.Orientation"], "2");
    EXPECT_EQ(f["Quality.ResolutionIndex"], "1");
    EXPECT_EQ(f["dmPrintQuality"], "300");
    // Cancel after the same changes leaves the defaults.
    r = Host("--devmode-out '" + out + "'", "click 1110\ncancel\n");
    ASSERT_EQ(r.exit, 1) << r.out;
    EXPECT_EQ(DevMode("out.bin")["dmOrientation"], "1");
}

TEST_F(SheetHostTest, IniPortAndInputDevMode) {
    std::string ini = File("Sarvik.ini", "[UI]\r\nOther=1\r\n");
    std::string out = (Root() / "out.bin").string();
    Run r = Host("--ini " + ini + " --port FILE: --devmode-out '" + out + "'");
    ASSERT_EQ(r.exit, 0) << r.out;
    size_t applied = 0;
    for (size_t at = 0; (at = r.out.find("reason SET_RESULT 1", at)) != std::string::npos; ++at) ++applied;
    EXPECT_EQ(applied, 5u);  // the Other page too
    Fields f = DevMode("out.bin");
    EXPECT_EQ(f["Job.Zoom"], "1000");
    EXPECT_EQ(f["Layout.Nup"], "0");
    // The DEVMODE just written goes back in: the sheet starts from it.
    r = Host("--devmode-in '" + out + "' --devmode-out '" + (Root() / "again.bin").string() + "'",
             "click 1110\nok\n");
    ASSERT_EQ(r.exit, 0) << r.out;
    EXPECT_EQ(DevMode("again.bin")["dmOrientation"], "2");
    r = Host("--devmode-in '" + (Root() / "again.bin").string() + "' --devmode-out '" + out + "'", "ok\n");
    EXPECT_EQ(DevMode("out.bin")["dmOrientation"], "2");
}

TEST_F(SheetHostTest, DeviceSheetStoresTheOptions) {
    Run r = Host("--device --png '" + Root().string() + "'", "check 1304\npng\nok\n");
    ASSERT_EQ(r.exit, 0) << r.out;
    auto pics = Pictures(Root());
    ASSERT_EQ(pics.size(), 1u);
    EXPECT_EQ(pics.begin()->first.rfind("dev-1", 0), 0u);
    EXPECT_EQ(Reasons(r.out), std::string(kOpening) + "reason SET_RESULT 1 1\nreason DESTROY 1\nresult 1\n");
    HANDLE h = nullptr;
    PRINTER_DEFAULTSW def{nullptr, nullptr, PRINTER_ACCESS_USE};
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Qov Plenaro R2760"), &h, &def));
    DWORD type = 0, needed = 0;
    std::vector<BYTE> rec(4888);
    ASSERT_EQ(GetPrinterDataW(h, const_cast<LPWSTR>(u"PrinterData"), &type, rec.data(), 4888, &needed), ERROR_SUCCESS);
    ClosePrinter(h);
    Fields f = Decode(Root(), "settings", rec.data(), rec.size());
    EXPECT_EQ(f["Options.Cassette3"], "1");
    EXPECT_EQ(f["Options.Cassette2"], "1");
    // Cancel on the device sheet applies nothing, so nothing reaches the record.
    r = Host("--device", "uncheck 1304\ncancel\n");
    EXPECT_EQ(r.exit, 1) << r.out;
    EXPECT_EQ(Reasons(r.out), std::string(kOpening) + "reason DESTROY 1\nresult 1\n");
}

TEST_F(SheetHostTest, BadArguments) {
    EXPECT_EQ(Host("--nonsense").exit, 2);
    EXPECT_EQ(Host("--port").exit, 2);
    EXPECT_EQ(Host("--devmode-in '" + (Root() / "missing.bin").string() + "'").exit, 2);
}

}  // namespace
