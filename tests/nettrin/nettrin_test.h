#pragma once
// Nettrin.dll as the driver gets it: copied into the machine's driver folder, loaded there by
// its full path and bound by name.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nettrin.h>

#include "agents.h"
#include "machine.h"

namespace nettrin_test {

struct Nettrin {
    HMODULE module = nullptr;
    PFN_SNMPOpenW open = nullptr;
    PFN_SNMPGetW get = nullptr;
    PFN_SNMPReleaseValueW release = nullptr;
    PFN_SNMPClose close = nullptr;
    PFN_SNMPSetRetryCount setRetries = nullptr;
    PFN_SNMPSetTimeOut setTimeout = nullptr;
    PFN_SNMPSetResponseWaitTime setWait = nullptr;
};

// Copies the module at `built` into the driver folder of the machine whose drive C: is at
// `driveC`, loads it there by its full Windows path and binds every export.
bool LoadNettrin(const std::filesystem::path& driveC, const std::filesystem::path& built, Nettrin& out);

// The python responder of this folder, started on 127.0.0.1 in one mode.
class Responder {
public:
    bool Start(const std::filesystem::path& scratch, const std::string& mode, const std::string& args = "");
    std::u16string Address() const;
    // The requests it reported, one line each.
    std::string Requests() { return process_.Output(); }

private:
    plenaro_test::BackgroundProcess process_;
    int port_ = 0;
};

// A fresh machine with the shipped Nettrin.dll loaded from its driver folder.
class NettrinTest : public plenaro_test::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        ASSERT_TRUE(LoadNettrin(DriveC(), NETTRIN_BUILT, n_)) << GetLastError();
    }
    void TearDown() override {
        if (n_.module) FreeLibrary(n_.module);
        MachineTest::TearDown();
    }
    Nettrin n_;
};

std::u16string Utf16(const std::string& utf8);
std::string Utf8(const std::u16string& text);

}  // namespace nettrin_test
