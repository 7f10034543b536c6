#pragma once
// Helpers of the graphics module's drawing tests: 1-bit pages, the default halftone, PBM files
// for netpbm and python oracles.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engtest.h"
#include "halftone.h"
#include "ternary.h"

namespace kmtest {

// Black pixels of (x0, y0, w, h) in 1-bit rows of `stride` bytes (white = 1).
inline LONG BlackPixels(const std::vector<BYTE>& bits, LONG stride, LONG x0, LONG y0, LONG w, LONG h) {
    LONG n = 0;
    for (LONG y = y0; y < y0 + h; ++y)
        for (LONG x = x0; x < x0 + w; ++x) n += !((bits[y * stride + x / 8] >> (7 - x % 8)) & 1);
    return n;
}

// A 1-bit page, top row first, white = 1, rows padded to 32 bits.
struct Page {
    LONG cx, cy, stride;
    std::vector<BYTE> bits;
    ROPDEST d{};
    Page(LONG w, LONG h, BYTE fill = 0xFF) : cx(w), cy(h), stride(((w + 31) / 32) * 4), bits(stride * h, fill) {
        d = {bits.data(), cx, cy, stride};
    }
    Page(const Page& o) : cx(o.cx), cy(o.cy), stride(o.stride), bits(o.bits) { d = {bits.data(), cx, cy, stride}; }
    int Pixel(LONG x, LONG y) const { return (bits[y * stride + x / 8] >> (7 - x % 8)) & 1; }
    LONG Blacks(LONG x0, LONG y0, LONG w, LONG h) const { return BlackPixels(bits, stride, x0, y0, w, h); }
    // The pixels of (x0, y0, w, h) as a PBM (1 = black).
    std::vector<BYTE> Pbm(LONG x0, LONG y0, LONG w, LONG h) const {
        std::string head = "P4\n" + std::to_string(w) + " " + std::to_string(h) + "\n";
        std::vector<BYTE> out(head.begin(), head.end());
        LONG rb = (w + 7) / 8;
        for (LONG y = 0; y < h; ++y) {
            std::vector<BYTE> row(rb, 0);
            for (LONG x = 0; x < w; ++x)
                if (!Pixel(x0 + x, y0 + y)) row[x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
            out.insert(out.end(), row.begin(), row.end());
        }
        return out;
    }
};

inline HALFTONESTATE DefaultHalftone() {
    HALFTONESTATE h{};
    BuildHalftone(&h, nullptr, 0, 0);
    return h;
}

// Pixels (1 = black) of a P4 PBM; empty when it is not one.
struct Pbm {
    LONG w = 0, h = 0;
    std::vector<BYTE> black;  // w * h, row by row
};
inline Pbm ReadPbm(const std::vector<BYTE>& f) {
    Pbm p;
    size_t i = 0;
    auto token = [&]() {
        while (i < f.size() && (isspace(f[i]) || f[i] == '#')) {
            if (f[i] == '#')
                while (i < f.size() && f[i] != '\n') ++i;
            else
                ++i;
        }
        std::string t;
        while (i < f.size() && !isspace(f[i])) t += static_cast<char>(f[i++]);
        return t;
    };
    if (token() != "P4") return p;
    p.w = std::stol(token());
    p.h = std::stol(token());
    ++i;
    LONG rb = (p.w + 7) / 8;
    if (f.size() < i + static_cast<size_t>(rb) * p.h) return Pbm{};
    for (LONG y = 0; y < p.h; ++y)
        for (LONG x = 0; x < p.w; ++x) p.black.push_back((f[i + y * rb + x / 8] >> (7 - x % 8)) & 1);
    return p;
}

// Runs a python oracle of this folder with its arguments; its exit code, with what it said
// added to the failure.
inline int Oracle(const std::string& script, const std::string& args) {
    std::string said;
    int rc = plenaro_test::RunCommand("python3 " PLENARO_SOURCE_DIR "/tests/km/" + script + " " + args + " 2>&1", &said);
    if (rc) ADD_FAILURE() << script << ": " << said;
    return rc;
}

}  // namespace kmtest
