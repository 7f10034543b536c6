#pragma once
// MachineTest gives every test a fresh, empty simulated machine.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace plenaro_test {

// A new empty folder under the host's temporary folder; removed by the caller.
std::filesystem::path MakeScratchDir(const std::string& tag);

// The folder holding the built modules and test programs.
std::filesystem::path BinDir();

class MachineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Host folder of the simulated machine for this test.
    const std::filesystem::path& Root() const { return root_; }
    // Host path of a file of drive C: ("Windows/System32" and the like, '/' separated).
    std::filesystem::path DriveC(const std::string& rel = "") const;

private:
    std::filesystem::path root_;
};

}  // namespace plenaro_test
