#pragma once
// Shared helpers of the job output tests: page builders, a capturing spool callback, a parser of
// the PJL job stream, and outside oracles (libtiff to decode MMR and TIFF, netpbm to turn pages).
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "kelbrin_job.h"
#include "machine.h"

namespace jobtest {

// A 1-bit page as the library takes it: rows of ((width + 15) / 16) * 2 bytes, MSB leftmost, 1 = white.
struct Page {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rows;

    int WidthBytes() const { return ((width + 15) / 16) * 2; }
    bool Pixel(int x, int y) const {  // true = black
        return !(rows[(size_t)y * WidthBytes() + x / 8] & (0x80 >> (x % 8)));
    }
    void SetBlack(int x, int y) { rows[(size_t)y * WidthBytes() + x / 8] &= (uint8_t)~(0x80 >> (x % 8)); }
};

Page BlankPage(int width, int height);
// Lines of small glyph-like blobs on white, like a page of text.
Page TextPage(int width, int height, uint32_t seed = 1);
// An ordered dither of a diagonal gray ramp: many short runs.
Page DitherPage(int width, int height);
// Black and white alternating at every pixel.
Page CheckerPage(int width, int height);
// Random black rectangles, each page different by seed.
Page BlockPage(int width, int height, uint32_t seed);

// The first difference of two pages' pixels ("" when equal, sizes included).
std::string FirstDifference(const Page& want, const Page& got);
// The pixelwise AND of two pages' blacks... (white is 1: a byte-wise AND of the rows).
Page MergePages(const Page& a, const Page& b);

// Defaults of a printer page as the graphics module hands it over.
PageInfo DefaultInfo(int devId = 208);
PageHeader DefaultHeader(const Page& page);
// The whole buffer for XChgImage: record, bitmap header and rows (Length and the sizes filled in).
std::vector<uint8_t> BuildPageBuffer(const PageInfo& info, PageHeader header, const Page& page);
void SetText(WCHAR* field, size_t chars, const std::u16string& text);

// Capturing spool callback: pass a Capture* as PrtDev.
struct Capture {
    std::vector<std::vector<uint8_t>> blocks;
    std::string All() const;
};
void WINAPI CaptureSpool(HANDLE PrtDev, LPVOID lpData, DWORD dwSize);

// The job stream split into its text lines (with their CR LF) and page data blocks.
struct PageBlock {
    std::string opener;                 // "PICDATA[" or "TIFDATA["
    std::vector<std::string> linesBefore;  // the lines written since the previous block
    std::vector<uint8_t> data;
};
struct ParsedStream {
    bool ok = false;
    std::string error;
    std::vector<std::string> lines;  // every text line in order
    std::vector<PageBlock> pages;
    std::vector<std::string> trailer;  // lines after the last block
};
ParsedStream ParseStream(const std::string& stream);
// The value after "name" (the text after '=' and blanks, without CR LF) in lines, or "" when missing.
std::string FindValue(const std::vector<std::string>& lines, const std::string& prefix);
int CountLines(const std::vector<std::string>& lines, const std::string& prefix);

// Decodes raw MMR (ITU-T T.6) data of a page with libtiff; false and a message on failure.
bool DecodeMmr(const std::vector<uint8_t>& mmr, int width, int height, Page* out, std::string* error);
// The raw T.6 strip that libtiff's own G4 encoder writes for the page (as WhiteIsZero).
bool EncodeG4WithLibtiff(const Page& page, std::vector<uint8_t>* raw, std::string* error);
// Decodes every page of a TIFF file in memory with libtiff (one strip, T.6, WhiteIsZero).
bool DecodeTiff(const std::vector<uint8_t>& tiff, std::vector<Page>* pages, std::string* error);
// Writes bytes to a host file.
void WriteFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path);
// Turns a page with netpbm's pamflip ("-cw", "-ccw", "-r180").
bool Pamflip(const Page& page, const std::string& how, const std::filesystem::path& scratch, Page* out,
             std::string* error);

// The digest of a job, as python's hashlib and the cipher's rule give it: the 32-byte key is the MD5
// of "Pelvorn" + decimal length + "9461" and that MD5 XOR the string mask 0x36; the password,
// padded with zero bytes to 32, XOR the key, as 64 upper-case hexadecimal digits.
std::string DigestOracle(const std::string& password, long long length);

// Files below a host folder whose names begin with one of the job's temporary prefixes.
std::vector<std::filesystem::path> JobTempFiles(const std::filesystem::path& folder);
// True when the bytes appear anywhere in the file or folder tree.
bool TreeContains(const std::filesystem::path& root, const std::string& bytes);

// A copy of the test build of the library in C:\Program Files\Qov\Job of a fresh machine (never in build/bin, where
// every test's copy would start logging), loaded by its Windows path and freed at the end.
class LoadedCopyTest : public plenaro_test::MachineTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Loads the copy into lib_; the loader maps the Windows path into the machine.
    void LoadCopy();
    std::filesystem::path folder_;  // the copy's host folder
    HMODULE lib_ = nullptr;
};

}  // namespace jobtest
