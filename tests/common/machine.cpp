/*
 * Gives a test its own machine folder: SetUp makes one named after the running test and hands it
 * to PlatTestReset, DriveC builds paths below it, and TearDown deletes it unless
 * PLENARO_KEEP_MACHINE is set.
 */
#include "machine.h"

#include <cstdlib>
#include <random>

#include "plat/testing.h"

namespace plenaro_test {

std::filesystem::path MakeScratchDir(const std::string& tag) {
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto p = std::filesystem::temp_directory_path() /
                 ("plenaro-" + tag + "-" + std::to_string(rd()) + std::to_string(rd()));
        std::error_code ec;
        // create_directories answers true when it made a new folder, so a name that is already
        // taken counts as a failed attempt and the next round draws new random numbers.
        if (std::filesystem::create_directories(p, ec)) return p;
    }
    throw std::runtime_error("cannot make a scratch folder");
}

std::filesystem::path BinDir() {
#ifdef PLENARO_BIN_DIR
    return PLENARO_BIN_DIR;
#else
    return std::filesystem::current_path();
#endif
}

void MachineTest::SetUp() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root_ = MakeScratchDir(std::string(info ? info->name() : "test"));
    PlatTestReset(root_.c_str());
}

void MachineTest::TearDown() {
    if (!std::getenv("PLENARO_KEEP_MACHINE")) {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
}

std::filesystem::path MachineTest::DriveC(const std::string& rel) const {
    return rel.empty() ? root_ / "C" : root_ / "C" / rel;
}

}  // namespace plenaro_test
