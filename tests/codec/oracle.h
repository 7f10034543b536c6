#pragma once
// Runs outside tools (python3, openssl) as oracles: the input goes in through a file, the output
// comes back as bytes. A tool that is missing or fails makes the caller's test fail.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "machine.h"

namespace codec_test {

inline void WriteFile(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream f(p, std::ios::binary);
    f.write(bytes.data(), std::streamsize(bytes.size()));
}

inline std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Runs `command` (a shell command line) with stdin from `input`; *ok tells whether it exited 0.
inline std::string RunWithInput(const std::string& command, const std::string& input, bool* ok) {
    auto dir = plenaro_test::MakeScratchDir("oracle");
    WriteFile(dir / "in", input);
    std::string line = command + " < '" + (dir / "in").string() + "' > '" + (dir / "out").string() + "' 2> '" +
                       (dir / "err").string() + "'";
    int rc = std::system(line.c_str());
    std::string out = ReadFile(dir / "out");
    if (rc != 0) {
        ADD_FAILURE() << "oracle failed (" << rc << "): " << command << "\n" << ReadFile(dir / "err");
    }
    if (ok) *ok = rc == 0;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return out;
}

// Runs a python3 script that reads its input from sys.stdin.buffer.
inline std::string Python(const std::string& script, const std::string& input, bool* ok = nullptr) {
    auto dir = plenaro_test::MakeScratchDir("oracle-py");
    WriteFile(dir / "script.py", script);
    std::string out = RunWithInput("python3 '" + (dir / "script.py").string() + "'", input, ok);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return out;
}

inline std::string Hex(const void* data, size_t size) {
    static const char kHex[] = "0123456789abcdef";
    const auto* p = static_cast<const uint8_t*>(data);
    std::string s;
    for (size_t i = 0; i < size; ++i) {
        s.push_back(kHex[p[i] >> 4]);
        s.push_back(kHex[p[i] & 15]);
    }
    return s;
}
inline std::string Hex(const std::string& s) { return Hex(s.data(), s.size()); }

inline std::string Unhex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// RC4 of `data` under `keyHex` by openssl (cipher rc4 for 16-byte keys, rc4-40 for 5-byte keys).
inline std::string OpensslRc4(const std::string& keyHex, const std::string& data) {
    const char* cipher = keyHex.size() == 10 ? "-rc4-40" : "-rc4";
    return RunWithInput(std::string("openssl enc ") + cipher + " -K " + keyHex +
                            " -nosalt -provider legacy -provider default",
                        data, nullptr);
}

inline std::string RandomBytes(std::mt19937& rng, size_t n) {
    std::string s(n, '\0');
    for (auto& c : s) c = char(rng() & 0xFF);
    return s;
}

// Inputs framed for one python run: 4-byte little-endian length, then the bytes.
inline std::string Frame(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& s : items) {
        uint32_t n = uint32_t(s.size());
        for (int k = 0; k < 4; ++k) out.push_back(char((n >> (8 * k)) & 0xFF));
        out += s;
    }
    return out;
}
inline std::vector<std::string> Unframe(const std::string& in) {
    std::vector<std::string> items;
    size_t pos = 0;
    while (pos + 4 <= in.size()) {
        uint32_t n = 0;
        for (int k = 0; k < 4; ++k) n |= uint32_t(uint8_t(in[pos + k])) << (8 * k);
        pos += 4;
        items.push_back(in.substr(pos, n));
        pos += n;
    }
    return items;
}
// Python side of the framing.
inline const char* kPythonFraming = R"(
import sys, struct
def items():
    data = sys.stdin.buffer.read()
    pos = 0
    while pos + 4 <= len(data):
        n, = struct.unpack_from('<I', data, pos)
        pos += 4
        yield data[pos:pos + n]
        pos += n
def put(b):
    sys.stdout.buffer.write(struct.pack('<I', len(b)) + b)
)";

}  // namespace codec_test
