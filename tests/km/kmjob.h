#pragma once
// The graphics module's tests: a fresh machine with the driver installed by the print host, jobs
// printed through it, their pages decoded by libtiff, and pictures compared pixel by pixel.
#include <windows.h>
#include <winddi.h>

#include <filesystem>
#include <string>
#include <vector>

#include "jobtest.h"
#include "machine.h"
#include "printhost.h"

namespace kmjob {

using jobtest::Page;

// A4 at 600 dpi: the sheet's bitmap and where the printable area's origin lands on it.
constexpr int kA4Width = 4992, kA4Height = 7040, kA4X = 124, kA4Y = 120;

struct Job {
    int rc = -1;
    std::string error;
    std::string stream;
    jobtest::ParsedStream parsed;
    std::vector<Page> pages;  // decoded with libtiff
    std::string decodeError;
};

class KmTest : public plenaro_test::MachineTest {
protected:
    void SetUp() override;
    std::filesystem::path Scratch() const { return scratch_; }
    std::filesystem::path DriverDir() const { return DriveC("Windows/System32/spool/drivers/x64/3"); }
    // Writes a file in the scratch folder; its path.
    std::string Write(const std::string& name, const std::string& bytes) const;
    std::string WritePbm(const std::string& name, const Page& page) const;
    // Prints the inputs with the options (the stream goes to the scratch folder).
    Job Print(const std::vector<std::string>& inputs, printhost::Options o = {});
    // The driver installed, as the print host leaves it.
    void Install(printhost::Options o = {});
    std::filesystem::path scratch_;
};

// A page of the given size with numbered blocks, different by seed.
Page Pattern(int width, int height, uint32_t seed);
// `page` drawn onto a white sheet at (x, y).
Page OnSheet(const Page& page, int width, int height, int x, int y);
// Runs python3 with a script; its standard output, or the error in *error.
std::string Python(const std::filesystem::path& scratch, const std::string& script, const std::string& args,
                   int* rc);

}  // namespace kmjob
