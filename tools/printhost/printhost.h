#pragma once
// The print host: plays an application and Windows around the printer driver. It installs the
// driver and a printer on a fresh machine, builds the DEVMODE as an application gets it, and
// prints pages (PBM or PNG pictures, or drawing scripts) through GDI's printer DC into a job.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace printhost {

// A picture as a device-independent bitmap: top row first, rows padded to 4 bytes.
struct Image {
    int width = 0;
    int height = 0;
    int bpp = 0;                     // 1, 4, 8, 24 or 32
    std::vector<uint8_t> bits;
    std::vector<RGBQUAD> palette;    // for bpp <= 8
    int Stride() const { return (width * bpp + 31) / 32 * 4; }
};

// Plain and raw PBM (P1, P4): black = palette entry 0. Pictures at most 32768 pixels a side.
bool ReadPbm(const uint8_t* data, size_t size, Image* out, std::string* error);
// PNG of any colour type and depth, as 1-bit (gray 1-bit), 8-bit gray or 24/32-bit colour.
bool ReadPng(const uint8_t* data, size_t size, Image* out, std::string* error);
// By content: PBM or PNG.
bool ReadImage(const uint8_t* data, size_t size, Image* out, std::string* error);
bool ReadImageFile(const std::string& path, Image* out, std::string* error);
// Draws the picture stretched to (x, y, w, h) with StretchDIBits and the ternary code.
bool DrawImage(HDC dc, const Image& img, long x, long y, long w, long h, DWORD rop, std::string* error);

// A drawing script: one command a line, device pixels of the logical page.
struct Command {
    std::string op;
    std::vector<long> n;       // numbers
    std::string text;          // text, font face or file name
    int line = 0;
};
struct Script {
    std::vector<Command> commands;
};
bool ParseScript(const std::string& text, Script* out, std::string* error);
// Draws the script's pages; "newpage" ends a page and starts the next, "reset" does the same with
// ResetDC (the job's DEVMODE again) between the two. FALSE at the first failure.
bool DrawScript(HDC dc, const Script& script, const std::string& baseFolder, std::string* error,
                const DEVMODEW* devmode = nullptr);

struct Field {
    std::string name;
    long value;
    bool raw = false;  // written into the merged DEVMODE as it stands, past the driver's checks
};
struct PrinterDataValue {
    std::u16string name;
    DWORD type;
    std::vector<uint8_t> bytes;
};
struct IniValue {
    std::u16string section, key, value;
};

struct Options {
    std::u16string printer = u"Qov Plenaro R2760";
    std::u16string port = u"IP_127.0.0.1";
    std::string stream;
    std::vector<std::string> inputs;
    std::vector<Field> fields;  // DEVMODE fields, public (dm...) and private by their names
    std::vector<PrinterDataValue> data;
    std::vector<IniValue> ini;
    bool abort = false;        // AbortDoc after the pages instead of EndDoc
    bool noDevMode = false;    // CreateDC without a DEVMODE: the printer's own
    std::u16string docName = u"printhost";
};

// UTF-8 text as UTF-16.
std::u16string Utf16(const std::string& s);

// printhost [options] -o STREAM INPUT...; FALSE with the reason for a bad command line.
bool ParseCommandLine(const std::vector<std::string>& args, Options* out, std::string* error);
std::string Usage();

// Installs the driver from the host's own folder and the printer, when the printer is absent;
// writes the printer data and ini values of the options.
bool Prepare(const Options& o, std::string* error);
// The DEVMODE an application gets: the driver's default with the options' fields merged.
bool BuildDevMode(const Options& o, std::vector<uint8_t>* dm, std::string* error);
// Prints the inputs as one job and writes its spooled bytes to the stream file; 0 when every
// call succeeded, else 1 with the reason.
int Print(const Options& o, std::string* error);

}  // namespace printhost
