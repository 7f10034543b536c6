// Commands built from the input (parameters, elements, an upload file and its range) and framed
// for USB: the body read back is as long as announced, and Content-Length counts what follows
// the empty line.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

#include "fuzz_cadwick.h"

namespace {

// Turns fuzz bytes into a command, frames it as a USB request and checks what is read back. The
// first byte holds the flags and the second the number of operations; the rest feeds the
// operations, the upload file and its range. The command must be complete before
// CmdBuildUsbRequest, is then read in chunks, and is deleted last.
const LPCSTR kTable[] = {"Request", "Folder", "Name", nullptr};

// Walks over the fuzzer's bytes without owning them. Past the end Byte gives 0, so readers need no
// check of their own.
struct Input {
    const uint8_t* p;
    size_t n;
    uint8_t Byte() {
        if (!n) return 0;
        --n;
        return *p++;
    }
    std::string Text() {
        // One byte sets a length of 0 to 23. Zero bytes are used up but left out, so c_str() later
        // passes on the whole text.
        size_t len = Byte() % 24;
        std::string s;
        while (len-- && n) {
            char c = char(Byte());
            if (c) s += c;
        }
        return s;
    }
};

const char kUpload[] = "C:\\fuzz_upload.bin";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const HttpXmlFunctionTable& x = Cadwick();
    Input in{data, size};
    HKSVCMD cmd = x.CmdCreate(kTable);
    uint8_t flags = in.Byte();
    int ops = in.Byte() % 16;
    for (int i = 0; i < ops && in.n; ++i) {
        uint8_t op = in.Byte();
        switch (op % 5) {
        case 0: x.CmdAddParam(cmd, in.Text().c_str(), in.Text().c_str()); break;
        // The index runs from 0 to 3, and 3 is the place of kTable's closing null, so a tag beyond
        // the names is tried too: op 16 gives case 1 with index 3.
        case 1: x.CmdOpenElement(cmd, op / 5 % 4); break;
        case 2: x.CmdAddElement(cmd, op / 5 % 4, in.Text().c_str()); break;
        case 3: x.CmdCloseElement(cmd); break;
        case 4: x.NodeSetAttributes(x.CmdAddElementHex(cmd, 1, op * 0x01010101u, op), in.Text().c_str()); break;
        }
    }
    if (flags & 1) {
        static std::string host;
        if (host.empty()) {
            char root[4096];
            DWORD n = GetEnvironmentVariableA("PLATFORM_ROOT", root, sizeof root);
            // The host path of the file that kUpload names on the simulated C: drive. It is worked
            // out once, while the file is rewritten on each run that uses it.
            host = std::string(root, n) + "/C/fuzz_upload.bin";
        }
        std::ofstream f(host, std::ios::binary | std::ios::trunc);
        std::string bytes = in.Text();
        f.write(bytes.data(), std::streamsize(bytes.size()));
        f.close();
        x.CmdSetUploadFile(cmd, (flags & 2) ? "C:\\fuzz_upload.JPG" : kUpload);
        x.CmdSetUploadRange(cmd, in.Byte() % 8, in.Byte() % 8);
    }
    bool escape = flags & 4;
    DWORD method = (flags >> 3) & 1;
    if (x.CmdBuildUsbRequest(cmd, method, "/ScanBox.cgi", escape)) {
        DWORD total = x.CmdGetBodyLength(cmd);
        std::string body;
        char chunk[97];
        // Chunks are 1 to 16 bytes, since flags >> 4 is at most 15. The guard ends the loop if the
        // reads never reach total.
        for (int guard = 0; guard < 100000 && body.size() < total; ++guard) {
            DWORD got = 0;
            if (!x.CmdReadBody(cmd, chunk, 1 + (flags >> 4) % 96, &got)) abort();
            if (!got) break;
            body.append(chunk, got);
        }
        if (body.size() != total) abort();
        std::string esc = "\x1b%12345X\r\n";
        if (escape) {
            // Requiring room for two sequences keeps one copy from passing as both start and end,
            // and keeps the subtraction below from wrapping.
            if (body.compare(0, esc.size(), esc) != 0 || body.size() < 2 * esc.size()) abort();
            if (body.compare(body.size() - esc.size(), esc.size(), esc) != 0) abort();
            body = body.substr(esc.size(), body.size() - 2 * esc.size());
        }
        if (method == 0) {
            size_t end = body.find("\r\n\r\n");
            const char head[] = "POST /ScanBox.cgi USB\r\nContent-Length: ";
            if (end == std::string::npos || body.compare(0, sizeof head - 1, head) != 0) abort();
            // sizeof head - 1 leaves out the terminator, so parsing starts at the first digit of
            // the length.
            unsigned long length = strtoul(body.c_str() + sizeof head - 1, nullptr, 10);
            // The 4 is the size of the two line breaks that end the header: 60 bytes with end at
            // 46 must announce 10.
            if (length != body.size() - end - 4) abort();
        } else if (body != "GET /ScanBox.cgi USB\r\n") {
            abort();
        }
    } else if (x.CmdGetLastError(cmd) == 0) {
        // A refused build must leave an error code behind.
        abort();
    }
    x.CmdDelete(cmd);
    return 0;
}
