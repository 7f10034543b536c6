/*
 * Prints input files through printhost and turns the resulting stream back into bitmaps. Write and
 * WritePbm put inputs into the scratch folder made by SetUp; Print takes such paths, parses the
 * stream it gets and decodes the page blocks in order. Pattern and OnSheet draw pictures to print
 * or compare with, and Python runs a script as an independent check.
 */
#include "kmjob.h"

#include <fstream>
#include <random>

#include "host.h"

namespace kmjob {

void KmTest::SetUp() {
    MachineTest::SetUp();
    scratch_ = Root() / "scratch";
    std::filesystem::create_directories(scratch_);
}

std::string KmTest::Write(const std::string& name, const std::string& bytes) const {
    auto p = scratch_ / name;
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its path is returned.
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
}

std::string KmTest::WritePbm(const std::string& name, const Page& page) const {
    std::string out = "P4\n" + std::to_string(page.width) + " " + std::to_string(page.height) + "\n";
    // Rows are padded to whole bytes: 10 pixels take 2 bytes, and the 6 spare bits stay 0.
    size_t rb = static_cast<size_t>((page.width + 7) / 8);
    for (int y = 0; y < page.height; ++y)
        for (size_t i = 0; i < rb; ++i) {
            uint8_t b = 0;
            for (int k = 0; k < 8; ++k) {
                int x = static_cast<int>(i * 8) + k;
                if (x < page.width && page.Pixel(x, y)) b |= static_cast<uint8_t>(0x80 >> k);
            }
            out += static_cast<char>(b);
        }
    return Write(name, out);
}

void KmTest::Install(printhost::Options o) {
    std::string error;
    ASSERT_TRUE(printhost::Prepare(o, &error)) << error;
}

Job KmTest::Print(const std::vector<std::string>& inputs, printhost::Options o) {
    Job j;
    // Static, so the count runs on across tests and two prints in one test never share a stream
    // file.
    static int n = 0;
    o.stream = (scratch_ / ("stream" + std::to_string(++n) + ".bin")).string();
    o.inputs = inputs;
    j.rc = printhost::Print(o, &j.error);
    auto bytes = jobtest::ReadFileBytes(o.stream);
    j.stream.assign(bytes.begin(), bytes.end());
    j.parsed = jobtest::ParseStream(j.stream);
    for (const auto& block : j.parsed.pages) {
        // A value that is missing gives 0 through atoi, which is what triggers the fallback below.
        int w = std::atoi(jobtest::FindValue(block.linesBefore, "@PJL SET PAPERWIDTH").c_str());
        int h = std::atoi(jobtest::FindValue(block.linesBefore, "@PJL SET PAPERLENGTH").c_str());
        if (!w || !h) {  // settings unchanged since the page before
            w = j.pages.empty() ? 0 : j.pages.back().width;
            h = j.pages.empty() ? 0 : j.pages.back().height;
        }
        Page p;
        // The first block that fails ends the loop. The pages before it are kept, so pages can be
        // shorter than parsed.pages, with decodeError telling why.
        if (!jobtest::DecodeMmr(block.data, w, h, &p, &j.decodeError)) break;
        j.pages.push_back(std::move(p));
    }
    return j;
}

Page Pattern(int width, int height, uint32_t seed) {
    Page p = jobtest::BlankPage(width, height);
    // The standard fixes the output of mt19937, and plain remainders are used on it, so a seed
    // gives the same picture everywhere. Width and height must be above 0.
    std::mt19937 rng(seed);
    for (int k = 0; k < 40; ++k) {
        int x0 = static_cast<int>(rng() % width), y0 = static_cast<int>(rng() % height);
        int w = 1 + static_cast<int>(rng() % 90), h = 1 + static_cast<int>(rng() % 90);
        for (int y = y0; y < y0 + h && y < height; ++y)
            for (int x = x0; x < x0 + w && x < width; ++x) p.SetBlack(x, y);
    }
    // A frame, so that cuts and shifts show.
    for (int x = 0; x < width; ++x) p.SetBlack(x, 0), p.SetBlack(x, height - 1);
    for (int y = 0; y < height; ++y) p.SetBlack(0, y), p.SetBlack(width - 1, y);
    return p;
}

Page OnSheet(const Page& page, int width, int height, int x0, int y0) {
    Page s = jobtest::BlankPage(width, height);
    // Black pixels that land outside the sheet are dropped, so negative offsets crop the page:
    // with x0 = -5 its first five columns vanish.
    for (int y = 0; y < page.height; ++y)
        for (int x = 0; x < page.width; ++x)
            if (page.Pixel(x, y) && x + x0 >= 0 && x + x0 < width && y + y0 >= 0 && y + y0 < height)
                s.SetBlack(x + x0, y + y0);
    return s;
}

std::string Python(const std::filesystem::path& scratch, const std::string& script, const std::string& args,
                   int* rc) {
    auto file = scratch / "oracle.py";
    std::ofstream(file) << script;
    std::string out;
    *rc = plenaro_test::RunCommand("python3 " + file.string() + " " + args + " 2>&1", &out);
    return out;
}

}  // namespace kmjob
